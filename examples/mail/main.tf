# A sending domain with DKIM signing and an address of it; the DKIM tokens are to be published
# as CNAME records in the domain's DNS.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_mevra_domain_identity" "example" {
  domain = "mail.example.com"
}

resource "skelvane_mevra_domain_dkim" "example" {
  domain = skelvane_mevra_domain_identity.example.domain
}

resource "skelvane_mevra_email_identity" "ops" {
  email = "ops@mail.example.com"
}

output "dkim_tokens" {
  value = skelvane_mevra_domain_dkim.example.dkim_tokens
}
