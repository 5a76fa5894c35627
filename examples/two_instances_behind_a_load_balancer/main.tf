# Two web servers behind one load balancer: HTTP on port 80, checked on port 80, with a sorry
# page while neither server answers.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "image_id" {
  description = "The OS image of the servers (see the skelvane_image data source)."
  type        = string
  default     = "1001"
}

variable "key_name" {
  description = "A registered key pair (see the skelvane_key_pair resource)."
  type        = string
}

resource "skelvane_instance" "web" {
  count         = 2
  instance_id   = "web${count.index + 1}"
  image_id      = var.image_id
  key_name      = var.key_name
  instance_type = "mini"

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
  }
}

resource "skelvane_load_balancer" "web" {
  load_balancer_name  = "weblb"
  load_balancer_port  = 80
  instance_port       = 80
  instances           = skelvane_instance.web[*].instance_id
  health_check_target = "TCP:80"

  sorry_page_enable      = true
  sorry_page_status_code = 503
}

output "dns_name" {
  value = skelvane_load_balancer.web.dns_name
}
