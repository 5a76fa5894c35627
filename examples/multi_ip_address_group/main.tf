# Secures three IP addresses in one availability zone as a group that servers can join.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_multi_ip_address_group" "example" {
  name              = "webgroup"
  availability_zone = "east-11"
  ip_address_count  = 3
  description       = "addresses of the web servers"
}

output "ip_addresses" {
  value = skelvane_multi_ip_address_group.example.ip_addresses
}
