# A hosted GitLab instance with its firewall group and parameter group, backed up nightly.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "root_password" {
  type      = string
  sensitive = true
}

resource "skelvane_devops_firewall_group" "example" {
  name              = "gitlab-fw"
  availability_zone = "east-11"

  rule {
    protocol = "TCP"
    port     = 443
    cidr_ip  = "203.0.113.0/24"
  }
}

resource "skelvane_devops_parameter_group" "example" {
  name = "gitlab-settings"

  parameter {
    name  = "gitlab_email_from"
    value = "gitlab@example.com"
  }
}

resource "skelvane_devops_instance" "example" {
  instance_id           = "gitlab"
  instance_type         = "c-large"
  firewall_group_name   = skelvane_devops_firewall_group.example.name
  parameter_group_name  = skelvane_devops_parameter_group.example.name
  disk_size             = 100
  availability_zone     = "east-11"
  initial_root_password = var.root_password
  to                    = "ops@example.com"

  timeouts {
    create = "90m"
  }
}

output "gitlab_url" {
  value = skelvane_devops_instance.example.gitlab_url
}
