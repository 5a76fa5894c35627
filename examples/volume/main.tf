# A data disk for an existing server: created attached to it, grown later by raising `size`,
# moved to another server by changing `instance_id`.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "instance_id" {
  description = "Name (instance ID) of the server the volume serves."
  type        = string
  default     = "web1"
}

resource "skelvane_volume" "example" {
  volume_id       = "webdata1"
  size            = 100
  disk_type       = "Flash Storage"
  instance_id     = var.instance_id
  accounting_type = "2"
  description     = "web server data"

  timeouts {
    update = "30m"
  }
}

output "volume_id" {
  value = skelvane_volume.example.volume_id
}
