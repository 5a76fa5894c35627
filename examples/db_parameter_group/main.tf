# A parameter group for MySQL 8.0 databases: more connections at once, and a larger buffer pool
# that takes effect at the next reboot of each database that uses the group.
terraform {
  required_providers {
    skelvane = {
      source = "skelvane/skelvane"
    }
  }
}

provider "skelvane" {}

resource "skelvane_db_parameter_group" "example" {
  name        = "webdb"
  family      = "mysql8.0"
  description = "web databases"

  parameter {
    name  = "max_connections"
    value = "500"
  }

  parameter {
    name         = "innodb_buffer_pool_size"
    value        = "268435456"
    apply_method = "pending-reboot"
  }
}

output "parameter_group_name" {
  value = skelvane_db_parameter_group.example.id
}
