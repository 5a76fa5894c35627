# A VPN gateway on a private LAN, with a VPN connection to the office's own device.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "pre_shared_key" {
  type      = string
  sensitive = true
}

resource "skelvane_private_lan" "lan" {
  private_lan_name = "vpnlan"
  cidr_block       = "192.168.10.0/24"
}

resource "skelvane_vpn_gateway" "example" {
  name        = "vgw1"
  description = "office VPN"
  network_id  = skelvane_private_lan.lan.network_id
  ip_address  = "192.168.10.5"
}

resource "skelvane_customer_gateway" "office" {
  name                = "office"
  ip_address          = "198.51.100.10"
  lan_side_cidr_block = "192.168.0.0/24"
}

resource "skelvane_vpn_connection" "office" {
  type                        = "IPsec"
  vpn_gateway_id              = skelvane_vpn_gateway.example.id
  customer_gateway_id         = skelvane_customer_gateway.office.id
  ipsec_config_pre_shared_key = var.pre_shared_key
}

output "public_ip_address" {
  value = skelvane_vpn_gateway.example.public_ip_address
}
