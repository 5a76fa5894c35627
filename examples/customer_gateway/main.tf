# The customer's end of a VPN connection.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_customer_gateway" "example" {
  name                = "office"
  description         = "head office router"
  ip_address          = "198.51.100.10"
  lan_side_ip_address = "192.168.0.1"
  lan_side_cidr_block = "192.168.0.0/24"
  type                = "IPsec"
}
