# Lets HTTPS in from anywhere on two existing security groups with one rule.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "security_group_names" {
  description = "Names of the existing security groups that get the rule."
  type        = list(string)
  default     = ["webfront", "webback"]
}

resource "skelvane_security_group_rule" "https" {
  security_group_names = var.security_group_names
  type                 = "IN"
  protocol             = "TCP"
  from_port            = 443
  to_port              = 443
  cidr_ip              = "0.0.0.0/0"
  description          = "https from anywhere"
}
