# Looks up the ID of a standard image by its name.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

data "skelvane_image" "ubuntu" {
  image_name = "Ubuntu Server 22.04 LTS"
  owner      = "durozuzura"
}

output "image_id" {
  value = data.skelvane_image.ubuntu.image_id
}
