# The demo: a small web server stack. A key pair for SSH, a server started from the Ubuntu image
# that the image look-up finds, reachable at an elastic IP on its global interface and on the
# common private network, in a security group that lets SSH in, with a data volume attached.
# Credentials, region and endpoint come from the environment (SKELVANE_ACCESS_KEY_ID,
# SKELVANE_SECRET_ACCESS_KEY, SKELVANE_DEFAULT_REGION, SKELVANE_API_DOMAIN).
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "availability_zone" {
  description = "The availability zone of the server, its address and its security group."
  type        = string
  default     = "east-11"
}

resource "skelvane_key_pair" "demo" {
  key_name    = "demokey01"
  public_key  = base64encode("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICqXUWw1S2iEjNvY9UoiagpVsh7ROOIHrWxcu5wAqlrq demo@example")
  description = "demo key"
}

data "skelvane_image" "ubuntu" {
  image_name = "Ubuntu Server 22.04 LTS"
  owner      = "durozuzura"
}

resource "skelvane_security_group" "demo" {
  group_name        = "demofw"
  availability_zone = var.availability_zone
  description       = "demo web server"
}

resource "skelvane_security_group_rule" "ssh" {
  security_group_names = [skelvane_security_group.demo.group_name]
  type                 = "IN"
  protocol             = "TCP"
  from_port            = 22
  to_port              = 22
  cidr_ip              = "0.0.0.0/0"
  description          = "ssh from anywhere"
}

resource "skelvane_elastic_ip" "demo" {
  ip_type           = false
  availability_zone = var.availability_zone
  description       = "demo web server"
}

resource "skelvane_instance" "demo" {
  instance_id       = "demoweb1"
  image_id          = data.skelvane_image.ubuntu.image_id
  key_name          = skelvane_key_pair.demo.key_name
  instance_type     = "mini"
  availability_zone = var.availability_zone
  security_group    = skelvane_security_group.demo.group_name
  description       = "demo web server"

  # The server's interfaces: the global one with the elastic IP, and the common private one.
  network_interface {
    network_id = "net-COMMON_GLOBAL"
    ip_address = skelvane_elastic_ip.demo.public_ip
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
  }
}

# A data disk for the server, attached to it. The server is named by its `id`, so that a
# replaced or renamed server gets its disk back in the same apply.
resource "skelvane_volume" "data" {
  volume_id   = "demodata1"
  size        = 100
  instance_id = skelvane_instance.demo.id
  description = "demo web server data"
}

output "instance_id" {
  value = skelvane_instance.demo.id
}

output "public_ip" {
  value = skelvane_instance.demo.public_ip
}

output "private_ip" {
  value = skelvane_instance.demo.private_ip
}

output "volume_id" {
  value = skelvane_volume.data.volume_id
}

output "image_id" {
  value = data.skelvane_image.ubuntu.image_id
}

output "key_fingerprint" {
  value = skelvane_key_pair.demo.fingerprint
}
