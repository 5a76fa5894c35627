"""Terraform's rules that the framework keeps for every type, seen through real resource types.

- An optional+computed block that the configuration leaves out keeps what the read found: a
  bucket without `versioning` plans nothing, also once its block is removed.
- An unset optional text inside a block and the empty text are one value: a remote-access VPN
  gateway user with `description = ""` plans nothing.
- A value on a computed-only attribute is refused at validate, with its path.
- An integer beyond its API member's range is refused at plan, never sent cut down.
- A validator never quotes a sensitive value: it says its length.
- A write-only secret that forces new (never returned by the service) over the null an import
  leaves is recorded in place, not replaced, and without a call to the cloud, and the plan warns
  that it is; one added later to an object Terraform made is a change like any other (a
  replacement where the argument forces new). test_import_plans.py has the rest.
- After an import a write-only value that what the cloud reports contradicts is no recording: a
  key pair whose fingerprint is another key's, a customer gateway "L2TPv3 / IPsec" with a LAN-side
  CIDR block, are replaced.
- After an import "static" stands for the address the cloud reports; the next change carries
  "static" into the state and into what is sent, so no later plan updates the interfaces.
- An empty text that the update acts on reaches it: both SSL policy keys emptied take the policy
  off a load balancer and a listener.
- A failed update keeps a password change planned, and the next modify sends it.
- A refused secret shows only by its length, where the value stands; a fraction given to an
  integer is told a whole number is expected.
"""

import base64
import os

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


def ssh_key(seed):
    """A base64 OpenSSH public key, as the key pair takes it, and its MD5 fingerprint."""
    line, fingerprint = harness.ssh_line(seed)
    return base64.b64encode(line.encode()).decode(), fingerprint


KEY_A, FINGERPRINT_A = ssh_key("rules-a")
KEY_B, _ = ssh_key("rules-b")

KEY_AND_GATEWAY = """
provider "skelvane" {}

resource "skelvane_key_pair" "k" {
  key_name   = "rulesimport"
  public_key = "%(key)s"
}

resource "skelvane_customer_gateway" "g" {
  name                = "rulescgw"
  ip_address          = "198.51.100.40"
  lan_side_cidr_block = "192.168.40.0/24"
  %(type)s
}
"""

SERVER = """
provider "skelvane" {}

resource "skelvane_instance" "s" {
  instance_id = "rules1"
  image_id    = "1001"
  description = "%(description)s"
  %(more)s

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
    ip_address = "static"
  }
  %(lan)s
}
"""

SSL_POLICY = """
provider "skelvane" {}

resource "skelvane_load_balancer" "lb" {
  load_balancer_name = "rulesssl"
  load_balancer_port = 80
  instance_port      = 80
  %(policy)s
}

resource "skelvane_load_balancer_listener" "l" {
  load_balancer_name = skelvane_load_balancer.lb.load_balancer_name
  load_balancer_port = 8080
  instance_port      = 8080
  %(policy)s
}
"""

PASSWORDS = """
provider "skelvane" {}

resource "skelvane_db_instance" "db" {
  identifier        = "rulespw"
  instance_class    = "db.small"
  engine            = "MySQL"
  username          = "admin"
  password          = "%(password)s"
  allocated_storage = 20
}

resource "skelvane_nas_instance" "n" {
  identifier           = "nasrulespw"
  allocated_storage    = 100
  protocol             = "cifs"
  master_username      = "admin"
  master_user_password = "%(password)s"
}
"""

SHORT_SECRET = """
provider "skelvane" {}

variable "server_password" {
  type      = string
  sensitive = true
  default   = "%s"
}

resource "skelvane_instance" "s" {
  image_id = "1001"
  admin    = "administrator"
  password = var.server_password
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""

FRACTION = """
provider "skelvane" {}

resource "skelvane_load_balancer" "lb" {
  load_balancer_name = "rulesfrac"
  load_balancer_port = 80
  instance_port      = 80
  healthy_threshold  = 2.5
}
"""

RUNNER_GROUP = """
provider "skelvane" {}

resource "skelvane_devops_runner_parameter_group" "g" {
  name = "rulespg"
  %s
}
"""

EXTRA_HOST = """docker_extra_host {
    host_name  = "registry.internal"
    ip_address = "192.168.10.20"
  }"""

DOCS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                     "docs", "resources"))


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
            # Terraform takes the kept block from what it knows as a computed attribute.
            self.assertCleanLog(ws)

    def test_empty_text_in_a_set_member_settles(self):
        with harness.fake_cloud(self.scratch_dir(), harness.certificates("ssl-1")) as fc:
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
            self.assertIn('The value of "initial_root_password" is recorded without reaching the '
                          "cloud", r.stdout)
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("0 added, 1 changed, 0 destroyed", r.stdout)
            self.assertEqual([c["action"] for c in self.request_log(fc)
                              if not c["action"].startswith(("Describe", "Get", "List"))], [])
            self.plan_exit(ws, 0)
            self.assertNotIn("Root-Pw-12345", ws.trace_log())

    def test_write_only_values_added_later_are_changes(self):
        """User data added to a server Terraform made forces a new server that gets it; the
        multi-IP user data, which changes in place, is planned in place."""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            server = lambda more: SERVER % dict(description="d", more=more, lan="")
            ws = self.provider_workspace(server(""), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.write_main_tf(ws, server('user_data = "#!/bin/sh\\necho later\\n"'))
            r = self.plan_exit(ws, 2)
            self.assertIn("# forces replacement", r.stdout)
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("1 added, 0 changed, 1 destroyed", r.stdout)
            (run,) = self.requests(fc, "RunInstances")
            self.assertEqual(run["UserData"], base64.b64encode(b"#!/bin/sh\necho later\n").decode())
            self.plan_exit(ws, 0)
            self.write_main_tf(ws, server('user_data = "#!/bin/sh\\necho later\\n"\n'
                                          '  multi_ip_address_configuration_user_data = "vip"'))
            r = self.plan_exit(ws, 2)
            self.assertIn("0 to add, 1 to change, 0 to destroy", r.stdout)
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertCleanLog(ws)

    def test_imported_write_only_values_the_cloud_contradicts_replace(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            config = lambda key, type_: KEY_AND_GATEWAY % dict(key=key, type=type_)
            ws = self.provider_workspace(config(KEY_A, 'type = "IPsec"'), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.attributes(ws, "skelvane_key_pair.k")["fingerprint"],
                             FINGERPRINT_A)
            gateway = self.attributes(ws, "skelvane_customer_gateway.g")["id"]
            self.run_ok(ws, "state", "rm", "skelvane_key_pair.k", "skelvane_customer_gateway.g")
            self.run_ok(ws, "import", "skelvane_key_pair.k", "rulesimport")
            self.run_ok(ws, "import", "skelvane_customer_gateway.g", gateway)
            # Another key than the registered one, and a type the LAN side rules out: replaced.
            self.write_main_tf(ws, config(KEY_B, 'type = "L2TPv3 / IPsec"'))
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_key_pair.k must be replaced", r.stdout)
            self.assertIn("skelvane_customer_gateway.g must be replaced", r.stdout)
            # The registered key and a type the cloud cannot tell: recorded, nothing sent.
            self.write_main_tf(ws, config(KEY_A, 'type = "IPsec VTI"'))
            r = self.plan_exit(ws, 2)
            self.assertNotIn("must be replaced", r.stdout)
            self.assertIn("0 to add, 2 to change, 0 to destroy", r.stdout)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.writes(fc), [])
            self.plan_exit(ws, 0)
            # The recorded key is the key pair's: another one replaces it.
            self.write_main_tf(ws, config(KEY_B, 'type = "IPsec VTI"'))
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_key_pair.k must be replaced", r.stdout)
            self.run_ok(ws, "destroy", "-auto-approve")

    def test_static_after_an_import_follows_the_configuration(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/objects/instances", {"instance_id": "rules1"})
            fc.control("POST", "/_fake/objects/private_lans",
                       {"network_id": "net-ruleslan", "private_lan_name": "ruleslan",
                        "cidr_block": "192.168.50.0/24"})
            server = lambda description, lan="": SERVER % dict(description=description, more="",
                                                               lan=lan)
            ws = self.provider_workspace(server(""), env=fc.env())
            self.run_ok(ws, "import", "skelvane_instance.s", "rules1")
            self.plan_exit(ws, 0)
            # An unrelated change carries "static": stored, and no interface update (a restart).
            self.clear_requests(fc)
            self.write_main_tf(ws, server("changed"))
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.requests(fc, "UlmixUpdateInstanceNetworkInterfaces"), [])
            nics = {n["network_id"]: n["ip_address"]
                    for n in self.attributes(ws, "skelvane_instance.s")["network_interface"]}
            self.assertEqual(nics["net-COMMON_PRIVATE"], "static")
            self.plan_exit(ws, 0)
            # A LAN added: the interfaces go out as configured, the private one as "static".
            self.clear_requests(fc)
            self.write_main_tf(ws, server("changed", lan='network_interface {\n'
                                                         '    network_id = "net-ruleslan"\n  }'))
            self.run_ok(ws, "apply", "-auto-approve")
            (update,) = self.requests(fc, "UlmixUpdateInstanceNetworkInterfaces")
            sent = {update[k]: update.get(k[:-len("NetworkId")] + "IpAddress", "")
                    for k in update if k.endswith(".NetworkId")}
            self.assertEqual(sent, {"net-COMMON_GLOBAL": "", "net-COMMON_PRIVATE": "static",
                                    "net-ruleslan": ""})
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")

    def test_emptied_ssl_policy_is_taken_off(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(SSL_POLICY % dict(policy='ssl_policy_id = "1"'),
                                         env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.attributes(ws, "skelvane_load_balancer.lb")["ssl_policy_name"],
                             "Standard Security Policy (ECDHE-RSA)")
            self.plan_exit(ws, 0)
            # From the ID to another policy's name: the ID beside it is the cloud's to say, not
            # the stale "1"; only the name is sent.
            self.write_main_tf(ws, SSL_POLICY % dict(
                policy='ssl_policy_name = "Legacy Compatible Policy"'))
            changes = self.plan_changes(ws)
            for address in ("skelvane_load_balancer.lb", "skelvane_load_balancer_listener.l"):
                self.assertTrue(changes[address]["after_unknown"].get("ssl_policy_id"), address)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(
                sorted((q["LoadBalancerPort"], q.get("SSLPolicyId"), q.get("SSLPolicyName")) for q
                       in self.requests(fc, "UlmixSetLoadBalancerSSLPoliciesOfListener")),
                [("80", None, "Legacy Compatible Policy"),
                 ("8080", None, "Legacy Compatible Policy")])
            self.assertEqual(self.attributes(ws, "skelvane_load_balancer.lb")["ssl_policy_id"], "2")
            self.plan_exit(ws, 0)
            # One key emptied alone keeps the policy (it names it both ways): nothing to do.
            self.write_main_tf(ws, SSL_POLICY % dict(policy='ssl_policy_id = ""'))
            self.plan_exit(ws, 0)
            self.write_main_tf(ws, SSL_POLICY % dict(policy='ssl_policy_id = ""\n'
                                                            '  ssl_policy_name = ""'))
            r = self.plan_exit(ws, 2)
            self.assertIn("0 to add, 2 to change, 0 to destroy", r.stdout)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(
                sorted(q["LoadBalancerPort"] for q in
                       self.requests(fc, "UlmixUnsetLoadBalancerSSLPoliciesOfListener")),
                ["80", "8080"])
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertCleanLog(ws)

    def test_a_failed_update_keeps_the_password_change(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(PASSWORDS % dict(password="First-Pw-123"), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.write_main_tf(ws, PASSWORDS % dict(password="Second-Pw-456"))
            for action in ("ModifyDBInstance", "ModifyNASInstance"):
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "error",
                                                     "status": 400, "code": "InvalidParameter"})
            self.run_fails(ws, "apply", "-auto-approve")
            r = self.plan_exit(ws, 2)
            self.assertIn("0 to add, 2 to change, 0 to destroy", r.stdout)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            # The fake masks the password in its log: that it goes out is what shows here.
            for action in ("ModifyDBInstance", "ModifyNASInstance"):
                (modify,) = self.requests(fc, action)
                self.assertIn("MasterUserPassword", modify)
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertNotIn("Second-Pw-456", ws.trace_log())

    def test_messages_show_secrets_by_length_and_ask_for_whole_numbers(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            outs = []
            for secret in ("32", "6-"):
                ws = self.provider_workspace(SHORT_SECRET % secret, env=fc.env())
                r = self.run_fails(ws, "plan")
                outs.append(r.stdout + r.stderr)
                self.assertIn("expected length of password to be in the range (6 - 32), got "
                              "(sensitive value of length 2)", outs[-1])
            # One message for both secrets of one length.
            self.assertEqual(*[[l for l in o.splitlines() if "sensitive value" in l]
                               for o in outs])
            ws = self.provider_workspace(FRACTION, env=fc.env())
            r = self.run_fails(ws, "validate")
            self.assertIn("expected healthy_threshold to be a whole number, got 2.5",
                          r.stdout + r.stderr)
            self.assertEqual(self.request_log(fc), [])

    def test_removing_the_last_extra_host_keeps_it_as_documented(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(RUNNER_GROUP % EXTRA_HOST, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.write_main_tf(ws, RUNNER_GROUP % "")
            self.plan_exit(ws, 0)
            self.assertEqual(
                self.attributes(ws, "skelvane_devops_runner_parameter_group.g")["docker_extra_host"],
                [{"host_name": "registry.internal", "ip_address": "192.168.10.20"}])
            with open(os.path.join(DOCS, "devops_runner_parameter_group.md")) as f:
                page = " ".join(f.read().split())
            self.assertIn("removing the last block keeps the hosts", page)
            self.run_ok(ws, "destroy", "-auto-approve")

if __name__ == "__main__":
    harness.main()
