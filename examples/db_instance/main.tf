# A MySQL database reachable from the web servers' network, with its own parameter group, and
# a read replica of it. Everything it needs is made here, so it applies on a fresh account
# (an instance restored from a DB snapshot, `snapshot_identifier`, would need a snapshot that
# already exists: no resource makes one).
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

variable "db_password" {
  type      = string
  sensitive = true
}

resource "skelvane_db_security_group" "web" {
  group_name        = "webdbfw"
  availability_zone = "east-11"

  rule {
    cidr_ip = "10.0.0.0/24"
  }
}

resource "skelvane_db_parameter_group" "web" {
  name   = "webdbparams"
  family = "mysql8.0"

  parameter {
    name  = "max_connections"
    value = "300"
  }
}

resource "skelvane_db_instance" "example" {
  identifier              = "webdb"
  instance_class          = "db.large8"
  engine                  = "MySQL"
  engine_version          = "8.0.33"
  username                = "admin"
  password                = var.db_password
  allocated_storage       = 50
  availability_zone       = "east-11"
  db_security_group_name  = skelvane_db_security_group.web.group_name
  parameter_group_name    = skelvane_db_parameter_group.web.name
  backup_retention_period = 7
  backup_window           = "17:00-17:30"
  maintenance_window      = "Sun:18:00-Sun:19:00"
  apply_immediately       = true
}

resource "skelvane_db_instance" "replica" {
  identifier          = "webdbro"
  instance_class      = "db.large8"
  replicate_source_db = skelvane_db_instance.example.identifier
}

output "db_address" {
  value = skelvane_db_instance.example.address
}
