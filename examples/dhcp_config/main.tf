# A DHCP configuration: a pool of addresses to lease and a fixed address for one machine. A
# router hands it out on a LAN when its network interface names the configuration.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_dhcp_config" "example" {
  ipaddress_pool {
    ipaddress_pool_start       = "192.168.10.100"
    ipaddress_pool_stop        = "192.168.10.199"
    ipaddress_pool_description = "office clients"
  }

  static_mapping {
    static_mapping_ipaddress   = "192.168.10.20"
    static_mapping_macaddress  = "02:00:5e:10:00:20"
    static_mapping_description = "printer"
  }
}

output "dhcp_config_id" {
  value = skelvane_dhcp_config.example.dhcp_config_id
}
