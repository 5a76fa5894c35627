# A NAS security group that admits one office network and the servers of the computing
# security group "webfw", made here.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_security_group" "web" {
  group_name        = "webfw"
  availability_zone = "east-11"
  description       = "web servers"
}

resource "skelvane_nas_security_group" "example" {
  group_name        = "nasfw"
  availability_zone = "east-11"
  description       = "office and web servers"

  rule {
    cidr_ip = "192.0.2.0/24"
  }

  rule {
    security_group_name = skelvane_security_group.web.group_name
  }
}

output "security_group_name" {
  value = skelvane_nas_security_group.example.id
}
