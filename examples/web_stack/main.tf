# A small web stack: a server with its database, a DNS zone with a record for the server's
# address, and a bucket for the site's assets.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "key_name" {
  description = "A registered key pair (see the skelvane_key_pair resource)."
  type        = string
}

variable "db_password" {
  type      = string
  sensitive = true
}

resource "skelvane_instance" "web" {
  instance_id   = "web1"
  image_id      = "1001"
  key_name      = var.key_name
  instance_type = "mini"

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
  }
}

resource "skelvane_db_security_group" "web" {
  group_name        = "webdbfw"
  availability_zone = "east-11"

  rule {
    cidr_ip = "10.0.0.0/8"
  }
}

resource "skelvane_db_instance" "web" {
  identifier             = "webdb"
  instance_class         = "db.large8"
  engine                 = "MySQL"
  engine_version         = "8.0.33"
  username               = "admin"
  password               = var.db_password
  allocated_storage      = 50
  availability_zone      = "east-11"
  db_security_group_name = skelvane_db_security_group.web.group_name
}

resource "skelvane_dns_zone" "site" {
  name = "example.com"
}

resource "skelvane_dns_record" "www" {
  zone_id = skelvane_dns_zone.site.id
  name    = "www"
  type    = "A"
  record  = skelvane_instance.web.public_ip
  ttl     = 300
}

resource "skelvane_storage_bucket" "assets" {
  bucket = "example-com-assets"
}

output "site" {
  value = "http://www.${skelvane_dns_zone.site.name}/"
}

output "db_address" {
  value = skelvane_db_instance.web.address
}
