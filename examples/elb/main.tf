# An elastic load balancer for web servers on the common global network: HTTP on port 80 to
# port 80 of the servers with an HTTP health check, and a second listener for an admin port.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "instances" {
  description = "The instance names behind the load balancer."
  type        = list(string)
  default     = []
}

resource "skelvane_elb" "web" {
  elb_name          = "webelb"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  balancing_type    = 2
  instances         = var.instances

  health_check_target                = "HTTP:80"
  health_check_path                  = "/health"
  health_check_expectation_http_code = ["2xx", "3xx"]
  health_check_interval              = 30

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_elb_listener" "admin" {
  elb_id        = skelvane_elb.web.id
  protocol      = "TCP"
  lb_port       = 8080
  instance_port = 8080
  instances     = var.instances
}

output "dns_name" {
  value = skelvane_elb.web.dns_name
}
