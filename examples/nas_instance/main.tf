# A CIFS file server of 500 GB on a private LAN of its own, open to the office network.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "nas_password" {
  type      = string
  sensitive = true
}

resource "skelvane_private_lan" "files" {
  private_lan_name  = "nasfiles"
  cidr_block        = "10.0.0.0/24"
  availability_zone = "east-11"
}

resource "skelvane_nas_security_group" "office" {
  group_name        = "nasoffice"
  availability_zone = "east-11"

  rule {
    cidr_ip = "192.0.2.0/24"
  }
}

resource "skelvane_nas_instance" "example" {
  identifier                     = "files001"
  allocated_storage              = 500
  protocol                       = "cifs"
  master_username                = "admin"
  master_user_password           = var.nas_password
  availability_zone              = "east-11"
  description                    = "office files"
  nas_security_group_name        = skelvane_nas_security_group.office.group_name
  network_id                     = skelvane_private_lan.files.network_id
  private_ip_address             = "10.0.0.5"
  private_ip_address_subnet_mask = "/24"
}

output "nas_public_ip_address" {
  value = skelvane_nas_instance.example.public_ip_address
}
