# A bucket with versioning and a policy that lets anyone read its objects.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_storage_bucket" "example" {
  bucket = "example-assets"

  versioning {
    enabled = true
  }

  policy = jsonencode({
    Version = "2012-10-17"
    Statement = [{
      Sid       = "PublicRead"
      Effect    = "Allow"
      Principal = "*"
      Action    = ["s3:GetObject"]
      Resource  = ["arn:aws:s3:::example-assets/*"]
    }]
  })
}
