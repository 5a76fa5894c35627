"""Terraform's rules that the framework keeps for every type, seen through real resource types.

- An optional+computed block that the configuration leaves out keeps what the read found: a
  bucket without `versioning` plans nothing, also once its block is removed.
- An unset optional text inside a block and the empty text are one value: a remote-access VPN
  gateway user with `description = ""` plans nothing.
- A value on a computed-only attribute is refused at validate, with its path.
- An integer beyond its API member's range is refused at plan, never sent cut down.
- A validator never quotes a sensitive value: it says its length.
- A write-only secret (never returned by the service) over the null an import leaves is recorded
  in place, not replaced, and without a call to the cloud.
"""

import harness

BUCKET = """
provider "skelvane" {}

resource "skelvane_storage_bucket" "b" {
  bucket = "rules-bucket"
  %s
}
"""

REMOTE_ACCESS = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  cidr_block = "192.168.30.0/24"
}

resource "skelvane_remote_access_vpn_gateway" "r" {
  name               = "ravrules"
  cipher_suite       = ["AES256-GCM-SHA384"]
  pool_network_cidr  = "172.16.1.0/24"
  ssl_certificate_id = "ssl-1"
  network_interface {
    network_id = skelvane_private_lan.l.network_id
    ip_address = "192.168.30.5"
  }
  user {
    name        = "carol"
    password    = "Carols-Pw-1"
    description = ""
  }
}
"""

COMPUTED_ONLY = """
provider "skelvane" {}

resource "skelvane_load_balancer" "lb" {
  load_balancer_name = "ruleslb"
  load_balancer_port = 80
  instance_port      = 80
  dns_name           = "x"
}
"""

SECRET_TOO_LONG = """
provider "skelvane" {}

variable "nas_password" {
  type      = string
  sensitive = true
  default   = "%s"
}

resource "skelvane_nas_instance" "n" {
  identifier           = "nasrules"
  allocated_storage    = 100
  protocol             = "CIFS"
  master_username      = "admin"
  master_user_password = var.nas_password
}
"""

LONG_PASSWORD = "SECRETPW" * 16 + "X"  # 129 characters, one beyond the limit

OUT_OF_RANGE = """
provider "skelvane" {}

resource "skelvane_db_instance" "db" {
  identifier        = "rulesdb"
  instance_class    = "db.small"
  engine            = "MySQL"
  username          = "admin"
  password          = "Db-Pw-123"
  allocated_storage = 20
  port              = 4294967297
}
"""

DEVOPS_IMPORTED = """
provider "skelvane" {}

resource "skelvane_devops_instance" "imp" {
  instance_id           = "rules-gl"
  instance_type         = "c-large"
  firewall_group_name   = "rules-fw"
  parameter_group_name  = "rules-pg"
  disk_size             = 100
  initial_root_password = "Root-Pw-12345"
}
"""


class FrameworkRulesTest(harness.TerraformTestCase):
    def test_bucket_without_versioning_settles(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(BUCKET % "", env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.attributes(ws, "skelvane_storage_bucket.b")["versioning"],
                             [{"enabled": False}])
            self.plan_exit(ws, 0)
            # Configured, then removed: the block keeps what the service reports, nothing is sent.
            self.write_main_tf(ws, BUCKET % "versioning {\n    enabled = true\n  }")
            self.run_ok(ws, "apply", "-auto-approve")
            self.clear_requests(fc)
            self.write_main_tf(ws, BUCKET % "")
            self.plan_exit(ws, 0)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("0 added, 0 changed, 0 destroyed", r.stdout)
            self.assertEqual(self.requests(fc, "PutBucketVersioning"), [])
            self.assertEqual(self.attributes(ws, "skelvane_storage_bucket.b")["versioning"],
                             [{"enabled": True}])
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertOnlyKeptBlockWarnings(ws, "versioning")

    def test_empty_text_in_a_set_member_settles(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(REMOTE_ACCESS, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertCleanLog(ws)

    def test_refusals_point_at_attributes_and_hide_secrets(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(COMPUTED_ONLY, env=fc.env())
            r = self.run_fails(ws, "validate")
            out = r.stdout + r.stderr
            self.assertIn("Value for unconfigurable attribute", out)
            self.assertIn('Can\'t configure a value for "dns_name"', out)
            self.assertIn('dns_name           = "x"', out)  # Terraform points at the line

            # Validated with the variable's value during the plan (validate sees it unknown).
            ws = self.provider_workspace(SECRET_TOO_LONG % LONG_PASSWORD, env=fc.env())
            r = self.run_fails(ws, "plan")
            out = r.stdout + r.stderr
            self.assertIn("expected length of master_user_password to be in the range (1 - 128), "
                          "got (sensitive value of length 129)", out)
            self.assertNotIn("SECRETPW", out)

            ws = self.provider_workspace(OUT_OF_RANGE, env=fc.env())
            r = self.run_fails(ws, "plan")
            out = r.stdout + r.stderr
            self.assertIn("Value out of range", out)
            self.assertIn("expected port to be in the range (-2147483648 - 2147483647), got "
                          "4294967297", out)
            self.assertEqual(self.request_log(fc), [])

    def test_write_only_secret_is_recorded_after_import(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/objects/devops_firewall_groups",
                       {"firewallGroupName": "rules-fw"})
            fc.control("POST", "/_fake/objects/devops_parameter_groups",
                       {"parameterGroupName": "rules-pg"})
            fc.control("POST", "/_fake/objects/devops_instances", {
                "instanceId": "rules-gl", "firewallGroupName": "rules-fw",
                "parameterGroupName": "rules-pg"})
            ws = self.provider_workspace(DEVOPS_IMPORTED, env=fc.env())
            r = self.run_ok(ws, "import", "skelvane_devops_instance.imp", "rules-gl")
            self.assertIn("Import successful!", r.stdout)
            r = self.plan_exit(ws, 2)
            self.assertNotIn("must be replaced", r.stdout)
            self.assertIn("1 to change, 0 to destroy", r.stdout)
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("0 added, 1 changed, 0 destroyed", r.stdout)
            self.assertEqual([c["action"] for c in self.request_log(fc)
                              if not c["action"].startswith(("Describe", "Get", "List"))], [])
            self.plan_exit(ws, 0)
            self.assertNotIn("Root-Pw-12345", ws.trace_log())


if __name__ == "__main__":
    harness.main()
