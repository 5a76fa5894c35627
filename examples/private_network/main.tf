# A private network: a private LAN, a router between it and the common global network with a NAT
# table (the server reaches the internet through the router, and SSH on the router's public
# address reaches the server), and a server that sits on the LAN only.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "image_id" {
  description = "The OS image of the server (see the skelvane_image data source)."
  type        = string
  default     = "1001"
}

locals {
  server_ip  = "192.168.10.10"
  gateway_ip = "192.168.10.1"
}

resource "skelvane_private_lan" "lan" {
  private_lan_name = "backend"
  cidr_block       = "192.168.10.0/24"
  description      = "backend network"
}

resource "skelvane_nat_table" "nat" {
  snat {
    rule_number                   = "1"
    description                   = "server out"
    protocol                      = "ALL"
    source_address                = local.server_ip
    outbound_interface_network_id = "net-COMMON_GLOBAL"
  }
  dnat {
    rule_number                  = "1"
    description                  = "ssh in"
    protocol                     = "TCP"
    destination_port             = 10022
    translation_address          = local.server_ip
    translation_port             = 22
    inbound_interface_network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_router" "gateway" {
  name         = "gateway"
  description  = "between the backend network and the internet"
  nat_table_id = skelvane_nat_table.nat.id

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.lan.network_id
    ip_address = local.gateway_ip
    dhcp       = false
  }
}

resource "skelvane_instance" "server" {
  instance_id   = "backend1"
  image_id      = var.image_id
  instance_type = "mini"
  description   = "server on the backend network"

  network_interface {
    network_id = skelvane_private_lan.lan.network_id
    ip_address = local.server_ip
  }
}

output "ssh_address" {
  description = "SSH reaches the server on port 10022 of this address."
  value       = skelvane_router.gateway.public_ip_address
}
