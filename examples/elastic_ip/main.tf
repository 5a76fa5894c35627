# Allocates a public address and a private one in an availability zone.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_elastic_ip" "public" {
  ip_type           = false
  availability_zone = "east-11"
  description       = "web front"
}

resource "skelvane_elastic_ip" "private" {
  ip_type           = true
  availability_zone = "east-11"
}

output "public_ip" {
  value = skelvane_elastic_ip.public.public_ip
}

output "private_ip" {
  value = skelvane_elastic_ip.private.private_ip
}
