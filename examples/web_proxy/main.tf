# A web proxy on a router, listening on the router's private LAN interface.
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

resource "skelvane_router" "example" {
  name = "edge"

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.lan.network_id
    ip_address = "192.168.10.1"
  }
}

resource "skelvane_web_proxy" "example" {
  router_id                   = skelvane_router.example.id
  listen_interface_network_id = skelvane_private_lan.lan.network_id
  listen_port                 = "8080"
  name_server                 = "192.168.10.53"
  description                 = "proxy for the backend"
}
