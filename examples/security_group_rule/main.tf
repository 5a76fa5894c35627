# Lets HTTPS in from anywhere on two security groups with one rule.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_security_group" "front" {
  group_name        = "webfront"
  availability_zone = "east-11"
  description       = "web front ends"
}

resource "skelvane_security_group" "back" {
  group_name        = "webback"
  availability_zone = "east-11"
  description       = "web back ends"
}

# Named by reference, so that Terraform makes the groups before the rule.
resource "skelvane_security_group_rule" "https" {
  security_group_names = [
    skelvane_security_group.front.group_name,
    skelvane_security_group.back.group_name,
  ]
  type                 = "IN"
  protocol             = "TCP"
  from_port            = 443
  to_port              = 443
  cidr_ip              = "0.0.0.0/0"
  description          = "https from anywhere"
}
