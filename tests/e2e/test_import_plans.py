"""Plans after an import tell the truth: what they show is what the apply does.

- A secret the update takes in place (DB and NAS passwords, a DevOps parameter group's
  sensitive setting), added to an imported object weeks after the import, is an update that
  sends it: the modify carries the new value. An imported remote-access VPN gateway's users
  (whose passwords the cloud never reports) are removed and added again by the first apply, and
  a user's new password later is one removal and one addition that carries it.
- A load balancer whose DNS name is a host name (no address to tell its version by) imported
  with its configured `ip_version = "v6"` is not replaced for the default the import's read
  filled in: the version is recorded, nothing is sent.
- A key pair and a customer gateway imported with a `public_key` / `type` known only after the
  apply (from terraform_data) that contradicts what the cloud reports: the plan replaces them,
  and the apply does so (no "inconsistent final plan").
- `user_data` added to an imported server is recorded without a call, and the plan says so in a
  warning naming it.
"""

import base64
import hashlib
import hmac

import harness

KEY_A, _ = harness.ssh_line("imports-a")
KEY_A = base64.b64encode(KEY_A.encode()).decode()
KEY_B, _ = harness.ssh_line("imports-b")
KEY_B = base64.b64encode(KEY_B.encode()).decode()

COMPUTING = """
provider "skelvane" {}

resource "skelvane_load_balancer" "lb" {
  load_balancer_name = "implb"
  load_balancer_port = 80
  instance_port      = 80
  ip_version         = "v6"
}

resource "skelvane_instance" "s" {
  instance_id = "imp1"
  image_id    = "1001"
  %(user_data)s
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_key_pair" "k" {
  key_name   = "impkey"
  public_key = %(key)s
}

resource "skelvane_customer_gateway" "g" {
  name                = "impcgw"
  ip_address          = "198.51.100.41"
  lan_side_cidr_block = "192.168.41.0/24"
  type                = %(type)s
}
%(more)s
"""

# Values known only once the apply has made them.
LATER = """
resource "terraform_data" "key" {
  input = "%s"
}

resource "terraform_data" "type" {
  input = "L2TPv3 / IPsec"
}
""" % KEY_B

IMPORTS = """
import {
  to = skelvane_load_balancer.lb
  id = "implb_80_80"
}

import {
  to = skelvane_instance.s
  id = "imp1"
}

import {
  to = skelvane_key_pair.k
  id = "impkey"
}

import {
  to = skelvane_customer_gateway.g
  id = "%s"
}
"""

PASSWORDS = """
provider "skelvane" {}

resource "skelvane_db_instance" "db" {
  identifier        = "impdb"
  instance_class    = "db.small"
  engine            = "MySQL"
  username          = "admin"
  allocated_storage = 20
  %(db)s
}

resource "skelvane_nas_instance" "n" {
  identifier        = "impnas"
  allocated_storage = 100
  protocol          = "cifs"
  master_username   = "admin"
  %(nas)s
}

resource "skelvane_devops_parameter_group" "pg" {
  name = "imppg"
  parameter {
    name  = "gitlab_email_from"
    value = "gitlab@example.com"
  }
  %(smtp)s
}

resource "skelvane_private_lan" "l" {
  cidr_block = "192.168.30.0/24"
}

resource "skelvane_remote_access_vpn_gateway" "r" {
  name               = "ravimp"
  cipher_suite       = ["AES256-GCM-SHA384"]
  pool_network_cidr  = "172.16.0.0/24"
  ssl_certificate_id = "ssl-1"
  network_interface {
    network_id = skelvane_private_lan.l.network_id
    ip_address = "192.168.30.5"
  }
  user {
    name     = "alice"
    password = "%(vpn)s"
  }
}
"""

PASSWORD_IMPORTS = """
import {
  to = skelvane_db_instance.db
  id = "impdb"
}

import {
  to = skelvane_nas_instance.n
  id = "impnas"
}

import {
  to = skelvane_devops_parameter_group.pg
  id = "imppg"
}

import {
  to = skelvane_remote_access_vpn_gateway.r
  id = "%s"
}
"""

SMTP = """sensitive_parameter {
    name  = "smtp_password"
    value = "%s"
  }"""


def passwords(given, vpn):
    """The configuration with `given` as every secret but the VPN user's (none: left out)."""
    return PASSWORDS % dict(db='password = "%s"' % given if given else "",
                            nas='master_user_password = "%s"' % given if given else "",
                            smtp=SMTP % given if given else "", vpn=vpn)


BUILTIN = 'provider["terraform.io/builtin/terraform"]'


def recorded_warning(attribute):
    return 'Warning: The value of "%s" is recorded without reaching the cloud' % attribute


class ImportPlansTest(harness.TerraformTestCase):
    def test_computing_imports_plan_what_the_apply_does(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            config = lambda key, type_, user_data="", more="": COMPUTING % dict(
                key=key, type=type_, user_data=user_data, more=more)
            ws = self.provider_workspace(config('"%s"' % KEY_A, '"IPsec"'), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            gateway = self.attributes(ws, "skelvane_customer_gateway.g")["id"]
            # The balancer's DNS name becomes a host name: the cloud no longer shows its version.
            fc.control("POST", "/_fake/objects/load_balancers/implb",
                       {"dns_name": "implb.lb.example.test"})
            self.run_ok(ws, "state", "rm", "skelvane_load_balancer.lb", "skelvane_instance.s",
                        "skelvane_key_pair.k", "skelvane_customer_gateway.g")

            self.write_main_tf(ws, config("terraform_data.key.output",
                                          "terraform_data.type.output",
                                          more=LATER + IMPORTS % gateway))
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_key_pair.k must be replaced", r.stdout)
            self.assertIn("skelvane_customer_gateway.g must be replaced", r.stdout)
            self.assertNotIn("skelvane_load_balancer.lb must be replaced", r.stdout)
            self.assertIn("skelvane_load_balancer.lb will be updated in-place", r.stdout)
            self.assertIn(recorded_warning("ip_version"), r.stdout)
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("4 added, 1 changed, 2 destroyed", r.stdout)
            sent = self.writes(fc)
            self.assertEqual([c for c in sent if "LoadBalancer" in c["action"] or
                              "Instance" in c["action"]], [])
            (registered,) = [c["params"] for c in sent if c["action"] == "ImportKeyPair"]
            self.assertEqual(dict(registered)["PublicKeyMaterial"], KEY_B)
            self.assertEqual(self.attributes(ws, "skelvane_load_balancer.lb")["ip_version"], "v6")
            self.assertEqual(self.attributes(ws, "skelvane_customer_gateway.g")["type"],
                             "L2TPv3 / IPsec")
            self.plan_exit(ws, 0)

            # Long after the import, user data added to the imported server: recorded without a
            # call, and the plan says so.
            self.write_main_tf(ws, config("terraform_data.key.output",
                                          "terraform_data.type.output",
                                          user_data='user_data = "#!/bin/sh\\necho hi\\n"',
                                          more=LATER + IMPORTS % gateway))
            r = self.plan_exit(ws, 2)
            self.assertIn("0 to add, 1 to change, 0 to destroy", r.stdout)
            self.assertIn(recorded_warning("user_data"), r.stdout)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn(recorded_warning("user_data"), r.stdout)
            self.assertEqual(self.writes(fc), [])
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            # Terraform's own provider of terraform_data has no configuration schema to attach.
            self.assertEqual([l for l in ws.log_errors() if BUILTIN not in l], [])
            self.assertEqual(ws.consistency_warnings(), [])

    def test_a_password_added_after_an_import_is_sent(self):
        with harness.fake_cloud(self.scratch_dir(), harness.certificates("ssl-1")) as fc:
            key = fc.control("GET", "/_fake/digest_key")["key"].encode()
            digest = lambda text: hmac.new(key, text.encode(), hashlib.sha256).hexdigest()
            # The keyed digest of the secret `name` in each logged call of `action`.
            def sent(action, name):
                return [dict(e["digests"]).get(name)
                        for e in self.request_log(fc) if e["action"] == action]
            ws = self.provider_workspace(passwords("First-Pw-123", "First-Pw-123"), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            gateway = self.attributes(ws, "skelvane_remote_access_vpn_gateway.r")["id"]
            imported = ["skelvane_db_instance.db", "skelvane_nas_instance.n",
                        "skelvane_devops_parameter_group.pg", "skelvane_remote_access_vpn_gateway.r"]
            self.run_ok(ws, "state", "rm", *imported)
            # Imported with a configuration that gives no password (the VPN user's is required):
            # nothing to change but the gateway's user, whose password the cloud never reports,
            # removed and added again; then nothing, for as many plans as it takes.
            self.write_main_tf(ws, passwords(None, "First-Pw-123") + PASSWORD_IMPORTS % gateway)
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 4 to import, 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.assertIn("skelvane_remote_access_vpn_gateway.r will be updated in-place", r.stdout)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            removed = lambda: [c["RemoteUser.1.UserName"]
                               for c in self.requests(fc, "DeleteRemoteAccessVpnGatewayUsers")]
            self.assertEqual(removed(), ["alice"])
            self.assertEqual(sent("CreateRemoteAccessVpnGatewayUsers", "RemoteUser.1.Password"),
                             [digest("First-Pw-123")])
            self.assertEqual(sent("UpdateParameterGroup", "smtp_password"), [])
            self.plan_exit(ws, 0)
            self.run_ok(ws, "apply", "-refresh-only", "-auto-approve")
            self.plan_exit(ws, 0)

            self.write_main_tf(ws, passwords("Second-Pw-456", "Second-Pw-456") +
                               PASSWORD_IMPORTS % gateway)
            r = self.plan_exit(ws, 2)
            self.assertIn("0 to add, 4 to change, 0 to destroy", r.stdout)
            self.assertNotIn("must be replaced", r.stdout)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            # The log masks secrets and keeps their keyed digests.
            for action, name in (("ModifyDBInstance", "MasterUserPassword"),
                                 ("ModifyNASInstance", "MasterUserPassword"),
                                 ("UpdateParameterGroup", "smtp_password"),
                                 ("CreateRemoteAccessVpnGatewayUsers", "RemoteUser.1.Password")):
                self.assertEqual(sent(action, name), [digest("Second-Pw-456")], action)
            self.assertEqual(removed(), ["alice"])
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertOnlyStateFunctionWarnings(ws, "engine")
            log = ws.trace_log()
            for secret in ("First-Pw-123", "Second-Pw-456"):
                self.assertNotIn(secret, log)


if __name__ == "__main__":
    harness.main()
