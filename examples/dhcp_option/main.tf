# A DHCP option set: the gateway, name servers and lease time that a router's DHCP gives its
# clients when its network interface names the set.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_dhcp_option" "example" {
  default_router      = "192.168.10.1"
  domain_name         = "office.example"
  domain_name_servers = ["192.168.10.2", "192.168.10.3"]
  ntp_servers         = ["192.168.10.2"]
  lease_time          = "86400"
}

output "dhcp_option_id" {
  value = skelvane_dhcp_option.example.dhcp_option_id
}
