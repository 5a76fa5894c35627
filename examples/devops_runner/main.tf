# A DevOps Runner for GitLab runner jobs; register it with a GitLab instance through
# skelvane_devops_runner_registration (see ../devops_runner_registration).
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_devops_runner" "example" {
  name              = "ci-runner"
  instance_type     = "c-small"
  availability_zone = "east-11"
  concurrent        = 4
  description       = "runs the CI jobs"
}

output "public_ip_address" {
  value = skelvane_devops_runner.example.public_ip_address
}

output "system_id" {
  value = skelvane_devops_runner.example.system_id
}
