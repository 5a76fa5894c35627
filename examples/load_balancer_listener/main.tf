# A second listener on a load balancer: port 8080 of the balancer to port 80 of the servers,
# open to one network only. Naming the balancer by its id replaces the listener together with
# the balancer (a new policy_type or ip_version).
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_load_balancer" "example" {
  load_balancer_name = "weblb"
  load_balancer_port = 80
  instance_port      = 80
}

resource "skelvane_load_balancer_listener" "admin" {
  load_balancer_name = skelvane_load_balancer.example.id
  load_balancer_port = 8080
  instance_port      = 80
  filter             = ["192.0.2.0"]
  filter_type        = "1"
}

output "listener_id" {
  value = skelvane_load_balancer_listener.admin.id
}
