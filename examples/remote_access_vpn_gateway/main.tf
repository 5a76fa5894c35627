# Remote users into a private LAN.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "ssl_certificate_id" {
  type = string
}

variable "alice_password" {
  type      = string
  sensitive = true
}

resource "skelvane_private_lan" "lan" {
  private_lan_name = "office"
  cidr_block       = "192.168.20.0/24"
}

resource "skelvane_remote_access_vpn_gateway" "example" {
  name               = "remote1"
  cipher_suite       = ["ECDHE-RSA-AES256-GCM-SHA384"]
  pool_network_cidr  = "172.16.0.0/24"
  ssl_certificate_id = var.ssl_certificate_id

  network_interface {
    network_id = skelvane_private_lan.lan.network_id
    ip_address = "192.168.20.5"
  }

  user {
    name        = "alice"
    password    = var.alice_password
    description = "operations"
  }
}

output "client_config" {
  # The client file can carry the gateway's TLS key.
  value     = skelvane_remote_access_vpn_gateway.example.client_config
  sensitive = true
}
