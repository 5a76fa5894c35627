# Docker settings for the jobs of runner registrations that name this group.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_devops_runner_parameter_group" "example" {
  name              = "docker-ruby"
  description       = "Ruby jobs"
  docker_image      = "ruby:3.3"
  docker_privileged = false
  docker_shm_size   = 268435456
  docker_volume     = ["/cache", "/certs/client"]

  docker_extra_host {
    host_name  = "registry.internal"
    ip_address = "192.168.10.20"
  }
}
