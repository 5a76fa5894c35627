# A load balancer for web servers: HTTP on port 80 to port 80 of the servers, least-connection
# balancing, an HTTP health check and sticky sessions.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "instances" {
  description = "The instance IDs behind the load balancer."
  type        = list(string)
  default     = []
}

resource "skelvane_load_balancer" "example" {
  load_balancer_name    = "weblb"
  load_balancer_port    = 80
  instance_port         = 80
  balancing_type        = 2
  instances             = var.instances
  health_check_target   = "HTTP:80"
  health_check_interval = 30
  unhealthy_threshold   = 3
  healthy_threshold     = 2
  network_volume        = 100

  session_stickiness_policy_enable            = true
  session_stickiness_policy_expiration_period = 10
}

output "dns_name" {
  value = skelvane_load_balancer.example.dns_name
}
