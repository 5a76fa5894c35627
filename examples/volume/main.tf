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
  description = "The instance ID of the existing server the volume serves (a skelvane_instance's instance_id)."
  type        = string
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
