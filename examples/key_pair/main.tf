# Registers your own SSH public key with the cloud. The key is passed Base64-encoded.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "public_key_file" {
  description = "Path of the OpenSSH public key to register."
  type        = string
  default     = "~/.ssh/id_ed25519.pub"
}

resource "skelvane_key_pair" "example" {
  key_name    = "examplekey"
  public_key  = filebase64(pathexpand(var.public_key_file))
  description = "key of the operations team"
}

output "fingerprint" {
  value = skelvane_key_pair.example.fingerprint
}
