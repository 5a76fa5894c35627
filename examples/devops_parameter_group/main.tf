# GitLab settings: the mail sender, one LDAP server and the SMTP account's password.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "smtp_password" {
  type      = string
  sensitive = true
}

resource "skelvane_devops_parameter_group" "example" {
  name        = "gitlab-settings"
  description = "mail and LDAP"

  parameter {
    name  = "gitlab_email_from"
    value = "gitlab@example.com"
  }

  parameter {
    name  = "ldap_enabled"
    value = "true"
  }

  parameter {
    name  = "ldap_servers_host"
    value = "ldap.example.com"
  }

  parameter {
    name  = "ldap_servers_port"
    value = "636"
  }

  sensitive_parameter {
    name  = "smtp_password"
    value = var.smtp_password
  }
}
