# The demo: a key pair with a description and an image looked up by name and owner. Credentials,
# region and endpoint come from the environment (SKELVANE_ACCESS_KEY_ID,
# SKELVANE_SECRET_ACCESS_KEY, SKELVANE_DEFAULT_REGION).
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_key_pair" "demo" {
  key_name    = "demokey01"
  public_key  = base64encode("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICqXUWw1S2iEjNvY9UoiagpVsh7ROOIHrWxcu5wAqlrq demo@example")
  description = "demo key"
}

data "skelvane_image" "ubuntu" {
  image_name = "Ubuntu Server 22.04 LTS"
  owner      = "durozuzura"
}

output "key_fingerprint" {
  value = skelvane_key_pair.demo.fingerprint
}

output "image_id" {
  value = data.skelvane_image.ubuntu.image_id
}
