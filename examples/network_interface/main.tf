# Adds a network interface to a private LAN; the address is assigned by DHCP unless given.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "network_id" {
  description = "ID of the private LAN to create the interface in."
  type        = string
}

resource "skelvane_network_interface" "example" {
  network_id  = var.network_id
  description = "backend interface"
}

output "private_ip" {
  value = skelvane_network_interface.example.private_ip
}
