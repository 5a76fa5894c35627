# A route table with static routes to an address, the common private network and a private LAN,
# attached to a router.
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

resource "skelvane_route_table" "example" {
  route {
    cidr_block = "10.10.0.0/16"
    ip_address = "192.168.10.254"
  }
  route {
    cidr_block = "10.20.0.0/16"
    network_id = "net-COMMON_PRIVATE"
  }
  route {
    cidr_block   = "10.30.0.0/16"
    network_name = skelvane_private_lan.lan.private_lan_name
  }
}

resource "skelvane_router" "example" {
  name           = "edge"
  route_table_id = skelvane_route_table.example.id

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.lan.network_id
    ip_address = "192.168.10.1"
  }
}
