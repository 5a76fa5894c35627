# A private LAN; routers and instances attach to it by its network ID.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_private_lan" "example" {
  private_lan_name = "backend"
  cidr_block       = "192.168.10.0/24"
  description      = "backend network"
}

output "network_id" {
  value = skelvane_private_lan.example.network_id
}
