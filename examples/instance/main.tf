# A server on the common global and private networks, with a key pair and its first-boot script.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "image_id" {
  description = "The OS image of the server (see the skelvane_image data source)."
  type        = string
  default     = "1001"
}

variable "key_name" {
  description = "A registered key pair (see the skelvane_key_pair resource)."
  type        = string
}

resource "skelvane_instance" "example" {
  instance_id   = "example1"
  image_id      = var.image_id
  key_name      = var.key_name
  instance_type = "mini"
  description   = "example server"
  user_data     = "#!/bin/sh\necho hello > /tmp/hello\n"

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
  }
}

output "public_ip" {
  value = skelvane_instance.example.public_ip
}
