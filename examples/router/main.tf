# A router between the common global network and a private LAN.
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
  name        = "edge"
  description = "edge router"

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.lan.network_id
    ip_address = "192.168.10.1"
  }
}

output "public_ip_address" {
  value = skelvane_router.example.public_ip_address
}
