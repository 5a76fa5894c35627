# A NAT table that lets a server on a private LAN out to the internet and forwards SSH to it,
# attached to the router between the LAN and the common global network.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_private_lan" "lan" {
  private_lan_name = "backend"
  cidr_block       = "192.168.10.0/24"
}

resource "skelvane_nat_table" "example" {
  snat {
    rule_number                   = "1"
    description                   = "server out"
    protocol                      = "ALL"
    source_address                = "192.168.10.10"
    outbound_interface_network_id = "net-COMMON_GLOBAL"
  }
  dnat {
    rule_number                  = "1"
    description                  = "ssh in"
    protocol                     = "TCP"
    destination_port             = 10022
    translation_address          = "192.168.10.10"
    translation_port             = 22
    inbound_interface_network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_router" "example" {
  name         = "edge"
  nat_table_id = skelvane_nat_table.example.id

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.lan.network_id
    ip_address = "192.168.10.1"
  }
}
