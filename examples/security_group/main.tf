# A firewall group for web servers that keeps the larger activity log. Its rules are managed
# with skelvane_security_group_rule; destroying the group revokes any rules it still holds.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_security_group" "example" {
  group_name        = "webfw"
  availability_zone = "east-11"
  description       = "web servers"
  log_limit         = 100000

  timeouts {
    delete = "15m"
  }
}

output "security_group_name" {
  value = skelvane_security_group.example.id
}
