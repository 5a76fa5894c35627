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
  description = "Names (instance IDs) of the servers to keep apart."
  type        = set(string)
  default     = ["web1", "web2"]
}

resource "skelvane_separate_instance_rule" "example" {
  name              = "webapart"
  availability_zone = "east-11"
  instance_id       = var.instance_ids
  description       = "web servers on separate hosts"
}
