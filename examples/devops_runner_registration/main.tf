# A DevOps Runner with a Docker parameter group, registered with a GitLab instance. The runner
# authentication token comes from GitLab (Settings > CI/CD > Runners) and is never shown.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "gitlab_url" {
  description = "URL of the GitLab instance the runner takes jobs from."
  type        = string
  default     = "https://gitlab.example.com"
}

variable "gitlab_runner_token" {
  description = "A runner authentication token of that GitLab (glrt-...)."
  type        = string
  sensitive   = true
}

resource "skelvane_devops_runner" "example" {
  name              = "ci-runner"
  instance_type     = "c-small"
  availability_zone = "east-11"
  concurrent        = 4
  description       = "runs the CI jobs"
}

resource "skelvane_devops_runner_parameter_group" "example" {
  name          = "docker-ruby"
  description   = "Ruby jobs"
  docker_image  = "ruby:3.3"
  docker_volume = ["/cache"]

  docker_extra_host {
    host_name  = "registry.internal"
    ip_address = "192.168.10.20"
  }
}

resource "skelvane_devops_runner_registration" "example" {
  runner_name          = skelvane_devops_runner.example.name
  gitlab_url           = var.gitlab_url
  parameter_group_name = skelvane_devops_runner_parameter_group.example.name
  token                = var.gitlab_runner_token
}

output "runner_public_ip_address" {
  value = skelvane_devops_runner.example.public_ip_address
}

output "registration_id" {
  value = skelvane_devops_runner_registration.example.id
}
