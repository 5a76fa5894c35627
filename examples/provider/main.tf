# The provider alone: its six settings, here all taken from the environment
# (SKELVANE_ACCESS_KEY_ID, SKELVANE_SECRET_ACCESS_KEY, SKELVANE_DEFAULT_REGION, ...).
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}
