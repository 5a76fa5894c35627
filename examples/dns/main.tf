# A hosted zone with a record for a web server and the zone's own address.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_dns_zone" "example" {
  name    = "example.com"
  comment = "the public zone"
}

resource "skelvane_dns_record" "www" {
  zone_id = skelvane_dns_zone.example.id
  name    = "www"
  type    = "A"
  record  = "192.0.2.10"
  ttl     = 300
}

resource "skelvane_dns_record" "apex" {
  zone_id = skelvane_dns_zone.example.id
  name    = "@"
  type    = "A"
  record  = "192.0.2.10"
}

output "name_servers" {
  value = skelvane_dns_zone.example.name_servers
}
