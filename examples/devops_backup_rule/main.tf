# Nightly backups of an existing DevOps instance; the service sets the time.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_devops_backup_rule" "example" {
  name        = "nightly"
  instance_id = "gitlab"
  description = "GitLab backups"
}

output "backup_time" {
  value = skelvane_devops_backup_rule.example.backup_time
}
