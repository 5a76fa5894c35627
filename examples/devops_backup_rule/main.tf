# Nightly backups of an existing DevOps instance; the service sets the time.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "instance_id" {
  description = "The instance ID of the existing DevOps instance to back up (a skelvane_devops_instance's instance_id)."
  type        = string
}

resource "skelvane_devops_backup_rule" "example" {
  name        = "nightly"
  instance_id = var.instance_id
  description = "GitLab backups"
}

output "backup_time" {
  value = skelvane_devops_backup_rule.example.backup_time
}
