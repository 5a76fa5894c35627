"""The DevOps instance, firewall group, parameter group and backup rule under the real
terraform, against the local fake cloud.

One workspace walks a GitLab stack through create, a no-op plan, an instance update of several
kinds at once, firewall rules edited with a rename, a parameter group updated while settings
(a secret among them) are managed outside Terraform, a backup rule renamed, a replacement, all
four deleted behind Terraform's back, imports and destroy; its TRACE log holds no error, no
consistency warning and no password. A second workspace collects the refusals: the plan-time
checks, a disk that would shrink and a setting the service does not know.
"""

import json

import harness

# The private LAN the configurations name (made outside this configuration): the cloud refuses a
# network no LAN holds.
LAN = {"seed": {"private_lans": [{"network_id": "net-e2e", "cidr_block": "10.1.0.0/24"}]}}

ROOT_PASSWORD = "Root-E2E-Secret-1"
SMTP_PASSWORD = "Smtp-E2E-Secret-2"
OUTSIDE_SECRET = "Outside-E2E-Secret-3"
LDAP_PASSWORD = "Ldap-E2E-Secret-4"
SECRETS = (ROOT_PASSWORD, SMTP_PASSWORD, OUTSIDE_SECRET, LDAP_PASSWORD)

STACK = """
provider "skelvane" {}

resource "skelvane_devops_firewall_group" "fw" {
  name              = "%(fw)s"
  availability_zone = "east-11"
  %(rules)s
}

resource "skelvane_devops_parameter_group" "pg" {
  name        = "e2e-pg"
  description = "%(pg_description)s"

  parameter {
    name  = "gitlab_email_from"
    value = "gitlab@example.com"
  }

  sensitive_parameter {
    name  = "smtp_password"
    value = "%(smtp)s"
  }

  sensitive_parameter {
    name  = "ldap_servers_password"
    value = "%(ldap)s"
  }
}

resource "skelvane_devops_instance" "gl" {
  instance_id           = "e2e-gl"
  instance_type         = "%(type)s"
  firewall_group_name   = skelvane_devops_firewall_group.fw.name
  parameter_group_name  = skelvane_devops_parameter_group.pg.name
  disk_size             = %(disk)d
  availability_zone     = "%(zone)s"
  initial_root_password = "%(root)s"
  %(instance_extra)s
}

resource "skelvane_devops_backup_rule" "br" {
  name        = "%(br)s"
  instance_id = skelvane_devops_instance.gl.instance_id
}
"""

SSH = """
  rule {
    protocol = "TCP"
    port     = 22
    cidr_ip  = "10.0.0.0/16"
  }"""
HTTPS = """
  rule {
    protocol    = "TCP"
    port        = 443
    cidr_ip     = "203.0.113.0/24"
    description = "%s"
  }"""

IMPORTED = """
resource "skelvane_devops_firewall_group" "imp" {
  name = "imp-fw"
}

resource "skelvane_devops_parameter_group" "imp" {
  name = "imp-pg"
}

resource "skelvane_devops_instance" "imp" {
  instance_id           = "imp-gl"
  instance_type         = "c-large"
  firewall_group_name   = skelvane_devops_firewall_group.imp.name
  parameter_group_name  = skelvane_devops_parameter_group.imp.name
  disk_size             = 100
  initial_root_password = "%s"
}

resource "skelvane_devops_backup_rule" "imp" {
  name        = "imp-br"
  instance_id = skelvane_devops_instance.imp.instance_id
}
""" % ROOT_PASSWORD

# The calls that change something (reads and waits left out).
CHANGES = {"CreateFirewallGroup", "UpdateFirewallGroup", "DeleteFirewallGroup",
           "AuthorizeFirewallRules", "RevokeFirewallRules", "CreateInstance", "UpdateInstance",
           "DeleteInstance", "ExtendDisk", "UpdateNetworkInterface", "SetupAlert",
           "CreateParameterGroup", "UpdateParameterGroup", "DeleteParameterGroup",
           "CreateBackupRule", "UpdateBackupRule", "DeleteBackupRule"}


def stack(**changes):
    values = dict(fw="e2e-fw", rules=SSH + HTTPS % "office", pg_description="", type="c-large",
                  disk=100, zone="east-11", root=ROOT_PASSWORD, smtp=SMTP_PASSWORD, ldap=LDAP_PASSWORD,
                  instance_extra='to = "ops@example.com"', br="e2e-br")
    values.update(changes)
    return STACK % values


class DevOpsTest(harness.TerraformTestCase):
    def changes(self, fc, *actions):
        """(action, path, body) of the changing calls since the last look (only `actions` when
        given), and clears the log."""
        log = self.request_log(fc)
        self.clear_requests(fc)
        wanted = set(actions) or CHANGES
        out = []
        for e in log:
            if e["action"] in wanted:
                body = json.loads(e["body"]) if e["body"] else None
                query = "".join("?%s=%s" % tuple(p) for p in e["params"])
                out.append((e["action"], e["path"] + query, body))
        return out

    def state(self, fc, kind, key):
        return self.cloud_objects(fc, kind, key)

    def apply(self, ws, main_tf, summary):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def test_stack_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir(), config=LAN) as fc:
            ws = self.provider_workspace(stack(), env=fc.env())

            # Create: the rules after the group settled, the configured settings right after
            # the group, the alert address after the instance runs, the rule named again.
            self.run_ok(ws, "apply", "-auto-approve")
            calls = self.changes(fc)
            by_action = {}
            for action, path, body in calls:
                by_action.setdefault(action, []).append((path, body))
            self.assertEqual(by_action["CreateFirewallGroup"],
                             [("/v1/firewallGroups", {"firewallGroupName": "e2e-fw",
                                                      "availabilityZone": "east-11",
                                                      "description": ""})])
            (path, body), = by_action["AuthorizeFirewallRules"]
            self.assertEqual(path, "/v1/firewallGroups/e2e-fw/rules")
            self.assertCountEqual(body["rules"], [
                {"cidrIp": "10.0.0.0/16", "port": 22, "protocol": "TCP"},
                {"cidrIp": "203.0.113.0/24", "description": "office", "port": 443,
                 "protocol": "TCP"}])
            self.assertEqual(by_action["UpdateParameterGroup"], [
                ("/v1/parameterGroups/e2e-pg", {
                    "changedParameterGroupName": "e2e-pg", "description": "",
                    "parameters": {"gitlab_email_from": "gitlab@example.com",
                                   "ldap_servers_password": "****",
                                   "smtp_password": "****"}})])
            (path, body), = by_action["CreateInstance"]
            self.assertEqual(body["initialRootPassword"], "****")
            self.assertNotIn("networkConfig", body)
            self.assertEqual(by_action["SetupAlert"],
                             [("/v1/instances/e2e-gl:setupAlert", {"to": "ops@example.com"})])
            self.assertEqual(by_action["UpdateBackupRule"],
                             [("/v1/backupRules/e2e-br",
                               {"changedBackupRuleName": "e2e-br", "description": ""})])
            self.assertNotIn("UpdateInstance", by_action)
            self.assertNotIn("UpdateFirewallGroup", by_action)
            gl = self.attributes(ws, "skelvane_devops_instance.gl")
            self.assertEqual((gl["id"], gl["disk_size"], gl["gitlab_url"], gl["to"]),
                             ("e2e-gl", 100, "https://e2e-gl.gitlab.devops.example",
                              "ops@example.com"))
            fw = self.attributes(ws, "skelvane_devops_firewall_group.fw")
            self.assertEqual(sorted(r["port"] for r in fw["rule"]), [22, 443])
            self.assertTrue(all(r["id"] for r in fw["rule"]))
            br = self.attributes(ws, "skelvane_devops_backup_rule.br")
            self.assertEqual(br["backup_time"], "0 3 * * *")
            self.plan_exit(ws, 0)

            # The instance changes in several ways at once: settings, two disk steps, the
            # network, the alert address, in this order.
            extra = ('description = "team"\n  network_id = "net-e2e"\n'
                     '  private_address = "10.1.0.5/24"\n  to = "dev@example.com"')
            self.apply(ws, stack(type="e-large", disk=300, instance_extra=extra),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.changes(fc), [
                ("UpdateInstance", "/v1/instances/e2e-gl",
                 {"description": "team", "firewallGroupName": "e2e-fw",
                  "instanceType": "e-large"}),
                ("ExtendDisk", "/v1/instances/e2e-gl:extendDisk", None),
                ("ExtendDisk", "/v1/instances/e2e-gl:extendDisk", None),
                ("UpdateNetworkInterface", "/v1/instances/e2e-gl:updateNetworkInterface",
                 {"networkConfig": {"networkId": "net-e2e", "privateAddress": "10.1.0.5/24"}}),
                ("SetupAlert", "/v1/instances/e2e-gl:setupAlert", {"to": "dev@example.com"}),
            ])
            inst = self.state(fc, "devops_instances", "instanceId")["e2e-gl"]
            self.assertEqual((inst["instanceType"], inst["diskSize"], inst["description"],
                              inst["networkConfig"]["networkId"]),
                             ("e-large", 300, "team", "net-e2e"))
            self.plan_exit(ws, 0)
            base = dict(type="e-large", disk=300, instance_extra=extra)

            # Settings managed outside Terraform: a secret and a plain setting nobody configured,
            # beside the configured secrets the service masks. A description change sends none of
            # them, so all stay as they are.
            fc.control("POST", "/_fake/objects/devops_parameter_groups/e2e-pg", {"settings": {
                "gitlab_email_from": "gitlab@example.com", "smtp_password": SMTP_PASSWORD,
                "ldap_servers_password": LDAP_PASSWORD, "ldap_servers_password_2": OUTSIDE_SECRET,
                "ldap_servers_host": "ldap.outside"}})
            self.plan_exit(ws, 0)
            self.apply(ws, stack(pg_description="settings", **base),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.changes(fc), [
                ("UpdateParameterGroup", "/v1/parameterGroups/e2e-pg",
                 {"changedParameterGroupName": "e2e-pg", "description": "settings"})])
            pg = fc.control("GET", "/_fake/state")["devops_parameter_groups"][0]
            self.assertEqual(pg["settings"], {
                "gitlab_email_from": "gitlab@example.com", "smtp_password": "********",
                "ldap_servers_password": "********", "ldap_servers_password_2": "********",
                "ldap_servers_host": "ldap.outside"})
            # A configured setting changed outside shows in the plan and goes back alone.
            fc.control("POST", "/_fake/objects/devops_parameter_groups/e2e-pg", {"settings": {
                "gitlab_email_from": "other@example.com", "smtp_password": SMTP_PASSWORD,
                "ldap_servers_password": LDAP_PASSWORD, "ldap_servers_password_2": OUTSIDE_SECRET,
                "ldap_servers_host": "ldap.outside"}})
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_devops_parameter_group.pg will be updated in-place", r.stdout)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.apply(ws, stack(pg_description="settings", **base),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.changes(fc), [
                ("UpdateParameterGroup", "/v1/parameterGroups/e2e-pg",
                 {"changedParameterGroupName": "e2e-pg", "description": "settings",
                  "parameters": {"gitlab_email_from": "gitlab@example.com"}})])
            self.plan_exit(ws, 0)
            base["pg_description"] = "settings"

            # Rules: the HTTPS rule edited (revoked under its old ID, authorized anew) and the
            # group renamed after the rule calls; the instance follows the new name, and sends
            # nothing for it (the cloud carried the rename over).
            # The group takes a while to settle, so the revoked-wait and the applied-wait poll.
            old_ids = {r["port"]: r["id"] for r in
                       self.attributes(ws, "skelvane_devops_firewall_group.fw")["rule"]}
            fc.control("POST", "/_fake/config", {"delays": {"devops_firewall": 0.6}})
            self.apply(ws, stack(fw="e2e-fw2", rules=SSH + HTTPS % "vpn", **base),
                       "Resources: 0 added, 2 changed, 0 destroyed.")
            fc.control("POST", "/_fake/config", {"delays": {"devops_firewall": 0}})
            calls = self.changes(fc)
            self.assertEqual([c[0] for c in calls], ["RevokeFirewallRules",
                                                     "AuthorizeFirewallRules",
                                                     "UpdateFirewallGroup"])
            self.assertEqual(calls[0][1], "/v1/firewallGroups/e2e-fw/rules?ids=%s" % old_ids[443])
            self.assertEqual(calls[1][2], {"rules": [{"cidrIp": "203.0.113.0/24",
                                                      "description": "vpn", "port": 443,
                                                      "protocol": "TCP"}]})
            self.assertEqual(calls[2][1:], ("/v1/firewallGroups/e2e-fw",
                                            {"changedFirewallGroupName": "e2e-fw2",
                                             "description": ""}))
            fw = self.attributes(ws, "skelvane_devops_firewall_group.fw")
            self.assertEqual(fw["id"], "e2e-fw2")
            new_ids = {r["port"]: r["id"] for r in fw["rule"]}
            self.assertEqual(new_ids[22], old_ids[22])
            self.assertNotEqual(new_ids[443], old_ids[443])
            self.plan_exit(ws, 0)
            base.update(fw="e2e-fw2", rules=SSH + HTTPS % "vpn")

            # The backup rule renamed in place: keyed by its old name, the ID follows.
            self.apply(ws, stack(br="e2e-br2", **base),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.changes(fc), [
                ("UpdateBackupRule", "/v1/backupRules/e2e-br",
                 {"changedBackupRuleName": "e2e-br2", "description": ""})])
            self.assertEqual(self.attributes(ws, "skelvane_devops_backup_rule.br")["id"],
                             "e2e-br2")
            self.plan_exit(ws, 0)
            base["br"] = "e2e-br2"

            # Another parameter group never replaces the instance: the plan updates it in place
            # (it is not applied here; test_devops_edges.py follows a rename and a switch).
            self.write_main_tf(ws, stack(**base).replace(
                "parameter_group_name  = skelvane_devops_parameter_group.pg.name",
                'parameter_group_name  = "other-pg"'))
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_devops_instance.gl will be updated in-place", r.stdout)
            self.assertRegex(r.stdout, r"parameter_group_name\s+= \"e2e-pg\" -> \"other-pg\"\n")

            # A new zone replaces the instance: deleted (and waited out), then made anew. The
            # service takes a while each way, so both waits poll, and the gone-wait polls on
            # through a cut connection and an error answer (no refresh, so the reads of the
            # waits are the ones that meet them).
            fc.control("POST", "/_fake/config", {"delays": {"devops_instance": 0.6,
                                                            "devops_instance_delete": 0.6}})
            # The delete first reads the instance's state (the provider's read before every
            # delete of a kind with a removal state, then the type's own look, since a run cut
            # short may have left it changing): those reads are marked, and the faults meet the
            # wait after the delete.
            fc.control("POST", "/_fake/faults", {"action": "GetInstance", "kind": "delay",
                                                 "delay": 0, "count": 2})
            for kind in ("drop", "error"):
                fc.control("POST", "/_fake/faults", {"action": "GetInstance", "kind": kind,
                                                     "count": 1})
            self.write_main_tf(ws, stack(zone="east-12", **base))
            r = self.run_ok(ws, "apply", "-auto-approve", "-refresh=false")
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.assertIn("# forces replacement", r.stdout)
            # By arrival (the reads follow one another): the delete, the wait's reads that met
            # both faults, a read after them (the wait went on), then the new instance.
            log = self.request_log(fc)
            seq = {a: [e["seq"] for e in log if e["action"] == a]
                   for a in ("DeleteInstance", "CreateInstance")}
            looked = [e for e in log if e["fault"] == "delay"]
            faulted = [e for e in log if e["fault"] in ("drop", "error")]
            self.assertEqual([(e["action"], e["fault"]) for e in faulted],
                             [("GetInstance", "drop"), ("GetInstance", "error")])
            self.assertLess(looked[-1]["seq"], seq["DeleteInstance"][0])
            self.assertLess(seq["DeleteInstance"][0], faulted[0]["seq"])
            self.assertTrue([e for e in log if e["action"] == "GetInstance" and not e["fault"]
                             and faulted[-1]["seq"] < e["seq"] < seq["CreateInstance"][0]],
                            "the wait did not read on after the faults")
            calls = self.changes(fc)
            self.assertEqual([c[0] for c in calls],
                             ["DeleteInstance", "CreateInstance", "SetupAlert"])
            self.assertEqual(calls[1][2]["availabilityZone"], "east-12")
            self.assertEqual(calls[1][2]["diskSize"], 300)
            fc.control("POST", "/_fake/config", {"delays": {"devops_instance": 0,
                                                            "devops_instance_delete": 0}})
            self.plan_exit(ws, 0)
            base["zone"] = "east-12"

            # All four deleted behind Terraform's back: the refresh forgets them, the plan
            # makes them again.
            for kind, name in (("devops_backup_rules", "e2e-br2"),
                               ("devops_instances", "e2e-gl"),
                               ("devops_parameter_groups", "e2e-pg"),
                               ("devops_firewall_groups", "e2e-fw2")):
                fc.control("DELETE", "/_fake/objects/%s/%s" % (kind, name))
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 4 to add, 0 to change, 0 to destroy.", r.stdout)
            for address in ("skelvane_devops_instance.gl", "skelvane_devops_firewall_group.fw",
                            "skelvane_devops_parameter_group.pg",
                            "skelvane_devops_backup_rule.br"):
                self.assertIn(address + " will be created", r.stdout)
            self.apply(ws, stack(**base), "Resources: 4 added, 0 changed, 0 destroyed.")
            self.plan_exit(ws, 0)

            # Imports by ID fill what the service knows; the password and the secret settings are
            # not read back.
            fc.control("POST", "/_fake/objects/devops_firewall_groups", {
                "firewallGroupName": "imp-fw",
                "rules": [{"protocol": "TCP", "port": 443, "cidrIp": "192.0.2.0/24"}]})
            fc.control("POST", "/_fake/objects/devops_parameter_groups", {
                "parameterGroupName": "imp-pg", "description": "imported",
                "settings": {"ldap_enabled": "true"}})
            fc.control("POST", "/_fake/objects/devops_instances", {
                "instanceId": "imp-gl", "firewallGroupName": "imp-fw",
                "parameterGroupName": "imp-pg"})
            fc.control("POST", "/_fake/objects/devops_backup_rules", {
                "backupRuleName": "imp-br", "instanceId": "imp-gl", "description": "imported"})
            ws.write("imported.tf", IMPORTED)
            for address, ident in (("skelvane_devops_firewall_group.imp", "imp-fw"),
                                   ("skelvane_devops_parameter_group.imp", "imp-pg"),
                                   ("skelvane_devops_instance.imp", "imp-gl"),
                                   ("skelvane_devops_backup_rule.imp", "imp-br")):
                r = self.run_ok(ws, "import", address, ident)
                self.assertIn("Import successful!", r.stdout)
            fw = self.attributes(ws, "skelvane_devops_firewall_group.imp")
            self.assertEqual([(r["protocol"], r["port"], r["cidr_ip"]) for r in fw["rule"]],
                             [("TCP", 443, "192.0.2.0/24")])
            pg = self.attributes(ws, "skelvane_devops_parameter_group.imp")
            self.assertEqual((pg["description"], pg["parameter"]),
                             ("imported", [{"name": "ldap_enabled", "value": "true"}]))
            gl = self.attributes(ws, "skelvane_devops_instance.imp")
            self.assertEqual((gl["instance_type"], gl["disk_size"], gl["firewall_group_name"]),
                             ("c-large", 100, "imp-fw"))
            self.assertIn(gl.get("initial_root_password"), (None, ""))
            br = self.attributes(ws, "skelvane_devops_backup_rule.imp")
            self.assertEqual((br["instance_id"], br["description"]), ("imp-gl", "imported"))
            self.clear_requests(fc)

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            dump = fc.control("GET", "/_fake/state")
            for kind in ("devops_instances", "devops_firewall_groups",
                         "devops_parameter_groups", "devops_backup_rules"):
                self.assertEqual(dump[kind], [], kind)
            self.assertCleanLog(ws)
            log = ws.trace_log()
            for secret in SECRETS:
                self.assertNotIn(secret, log)
            self.assertNotIn(OUTSIDE_SECRET, json.dumps(self.request_log(fc)))

    def test_refusals(self):
        with harness.fake_cloud(self.scratch_dir(), config=LAN) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_devops_instance" "bad" {
  instance_id           = "%s"
  instance_type         = "c-large"
  firewall_group_name   = "fw_1"
  parameter_group_name  = "pg"
  disk_size             = 150
  initial_root_password = "%s"
  private_address       = "10.0.0.5"
  description           = "%s"
}

resource "skelvane_devops_firewall_group" "bad" {
  name = "fw"

  rule {
    protocol = "tcp"
    port     = 80
    cidr_ip  = "10.0.0.1/16"
  }
}

resource "skelvane_devops_parameter_group" "bad" {
  name = "%s"

  parameter {
    name  = "smtp_password"
    value = "x"
  }

  sensitive_parameter {
    name  = "ldap_enabled"
    value = "true"
  }
}
""" % ("a" * 31, ROOT_PASSWORD, "あ" * 256, "p" * 64), env=fc.env())
            r = self.run_fails(ws, "validate")
            text = " ".join(r.stderr.split())
            for message in (
                    "expected length of instance_id to be in the range (1 - 30), got " + "a" * 31,
                    "invalid value for firewall_group_name (Enter a name within 1-63 "
                    "alphanumeric lowercase characters and hyphens. Hyphens cannot be used at "
                    "the beginning or end.)",
                    "expected disk_size to be divisible by 100",
                    "expected length of description to be in the range (0 - 255)",
                    "expected length of name to be in the range (1 - 63), got " + "p" * 64,
                    '"tcp" is neither "TCP" nor "ICMP".',
                    "80 is neither 22 nor 443.",
                    '"10.0.0.1/16" is not a valid CIDR block; did you mean "10.0.0.0/16"?',
                    '"10.0.0.1/16" is not a valid IPAddress',
                    '"smtp_password" has a sensitive value. use "sensitive_parameter" instead.',
                    'found misuse of "sensitive_parameter" for "ldap_enabled". use "parameter" '
                    "instead."):
                self.assertIn(message, text)
            self.assertIn("wrong value", text)
            self.assertIn("private_address", text)

            # A disk that would shrink fails the plan; a setting the service does not know fails
            # the apply, naming it, and leaves the group's other settings alone.
            self.write_main_tf(ws, stack(rules="", instance_extra=""))
            self.run_ok(ws, "apply", "-auto-approve")
            self.write_main_tf(ws, stack(rules="", instance_extra="", disk=200))
            self.run_ok(ws, "apply", "-auto-approve")
            self.write_main_tf(ws, stack(rules="", instance_extra="", disk=100))
            r = self.run_fails(ws, "plan")
            self.assertIn("new disk size value must be greater than or equal to old value 200",
                          " ".join(r.stderr.split()))
            self.write_main_tf(ws, stack(rules="", instance_extra="", disk=200).replace(
                '"gitlab_email_from"', '"gitlab_emial_from"'))
            self.clear_requests(fc)
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn('failed to update a DevOps parameter group: the service knows no '
                          'parameter "gitlab_emial_from"', " ".join(r.stderr.split()))
            self.assertEqual(self.changes(fc, "UpdateParameterGroup"), [])
            for secret in SECRETS:
                self.assertNotIn(secret, ws.trace_log() + r.stdout + r.stderr)


if __name__ == "__main__":
    harness.main()
