# Uploads a server certificate with its private key and the certificate of the authority that
# issued it. The key is read from a file and never shown by Terraform.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "certificate_dir" {
  description = "Folder holding server.crt, server.key and ca.crt (PEM)."
  type        = string
  default     = "./certs"
}

resource "skelvane_ssl_certificate" "example" {
  certificate = file("${var.certificate_dir}/server.crt")
  key         = file("${var.certificate_dir}/server.key")
  ca          = file("${var.certificate_dir}/ca.crt")
  description = "www front"
}

output "fqdn" {
  value = skelvane_ssl_certificate.example.fqdn
}

output "fqdn_id" {
  value = skelvane_ssl_certificate.example.fqdn_id
}
