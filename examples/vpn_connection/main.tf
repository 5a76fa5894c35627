# An L2TPv3 tunnel over IPsec between a VPN gateway and a customer gateway, the pre-shared key
# chosen by the cloud.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_vpn_gateway" "gw" {
  name = "vgw2"
}

resource "skelvane_customer_gateway" "branch" {
  name       = "branch"
  ip_address = "198.51.100.20"
  type       = "L2TPv3 / IPsec"
}

resource "skelvane_vpn_connection" "example" {
  type                    = "L2TPv3 / IPsec"
  vpn_gateway_name        = skelvane_vpn_gateway.gw.name
  customer_gateway_name   = skelvane_customer_gateway.branch.name
  tunnel_type             = "L2TPv3"
  tunnel_mode             = "Unmanaged"
  tunnel_encapsulation    = "UDP"
  tunnel_id               = "1"
  tunnel_peer_id          = "2"
  tunnel_session_id       = "10"
  tunnel_peer_session_id  = "20"
  tunnel_source_port      = "1701"
  tunnel_destination_port = "1701"
  mtu                     = "1400"
  description             = "branch link"
}
