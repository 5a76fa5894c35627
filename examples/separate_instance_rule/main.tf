# Keeps two servers on different hosts, so that one host failing takes down only one of them.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "instance_ids" {
  description = "The instance IDs of two existing servers to keep apart (each a skelvane_instance's instance_id)."
  type        = set(string)
}

resource "skelvane_separate_instance_rule" "example" {
  name              = "webapart"
  availability_zone = "east-11"
  instance_id       = var.instance_ids
  description       = "web servers on separate hosts"
}
