# A firewall group that admits HTTPS and SSH from the office and ping from one host.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_devops_firewall_group" "example" {
  name              = "gitlab-fw"
  availability_zone = "east-11"
  description       = "GitLab access"

  rule {
    protocol    = "TCP"
    port        = 443
    cidr_ip     = "203.0.113.0/24"
    description = "office https"
  }

  rule {
    protocol    = "TCP"
    port        = 22
    cidr_ip     = "203.0.113.0/24"
    description = "office ssh"
  }

  rule {
    protocol = "ICMP"
    cidr_ip  = "203.0.113.10"
  }
}
