"""skelvane_security_group_rule under the real terraform, against the local fake cloud.

One workspace walks a rule shared by two security groups through create, a no-op plan, a move to
other groups in place, the rule taken off its second group behind Terraform's back (drift, put
back in place), a second rule whose create fails on one of its three groups (the cloud keeps
nothing of it, the state neither), an import by import string, a port range the plan refuses at
the attribute, a delete whose revoke is refused for good (it ends at once) and destroy. The groups
are skelvane_security_group resources of the same configuration. The TRACE log may hold no error
(but the injected ones, in logs of their own) and no consistency warning.
"""

import harness

GROUPS = ("sga", "sgb", "sgc")

GROUPS_TF = "".join("""
resource "skelvane_security_group" "%s" {
  group_name        = "%s"
  availability_zone = "east-11"
}
""" % (g, g) for g in GROUPS)

RULE = """
resource "skelvane_security_group_rule" "r" {
  security_group_names = [%(names)s]
  protocol             = "TCP"
  from_port            = 443
  to_port              = 443
  cidr_ip              = "0.0.0.0/0"
  description          = "https"
}
"""

SECOND = """
resource "skelvane_security_group_rule" "p" {
  security_group_names = [skelvane_security_group.sga.group_name,
                          skelvane_security_group.sgb.group_name,
                          skelvane_security_group.sgc.group_name]
  type                 = "OUT"
  protocol             = "ICMP"
  cidr_ip              = "10.1.0.0/16"
}
"""

IMPORTED = """
resource "skelvane_security_group_rule" "imp" {
  security_group_names = [skelvane_security_group.sga.group_name]
  protocol             = "UDP"
  from_port            = 53
  to_port              = 53
  cidr_ip              = "10.0.0.0/8"
  description          = "dns"
}
"""

# A range the configuration alone shows the cloud refuses: its end lies below its start.
PORTS = """resource "skelvane_security_group_rule" "ports" {
  security_group_names = [skelvane_security_group.sga.group_name]
  protocol             = "TCP"
  from_port            = %s
  to_port              = 22
  cidr_ip              = "10.2.0.0/16"
}
"""
BELOW = "Invalid port range: to_port (22) is below from_port (500)"

REFUSED = "Client.InvalidParameterLimitExceeded.IpPermissions"
DENIED = "Client.UnauthorizedOperation"
RULE_ACTIONS = ("AuthorizeSecurityGroupIngress", "RevokeSecurityGroupIngress")


def config(*names, extra=""):
    refs = ", ".join("skelvane_security_group.%s.group_name" % n for n in names)
    return 'provider "skelvane" {}\n' + GROUPS_TF + RULE % dict(names=refs) + extra


class SecurityGroupRuleTest(harness.TerraformTestCase):
    def rule_calls(self, fc):
        """The authorize and revoke calls since the last look, as (action, group, code)."""
        out = [(e["action"], dict(e["params"]).get("GroupName"), e["code"])
               for e in self.request_log(fc) if e["action"] in RULE_ACTIONS]
        self.clear_requests(fc)
        return out

    def cidrs(self, fc):
        """Group name -> the address ranges of its rules."""
        return {name: sorted(c for r in g["rules"] for c in r["ip_ranges"])
                for name, g in self.cloud_objects(fc, "security_groups", "group_name").items()}

    def apply(self, ws, main_tf, summary):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config("sga", "sgb"), env=fc.env())

            # Create: one request per group, the rule on both.
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(sorted(self.rule_calls(fc)),
                             [("AuthorizeSecurityGroupIngress", "sga", None),
                              ("AuthorizeSecurityGroupIngress", "sgb", None)])
            self.assertEqual(self.cidrs(fc), {"sga": ["0.0.0.0/0"], "sgb": ["0.0.0.0/0"],
                                              "sgc": []})
            attrs = self.attributes(ws, "skelvane_security_group_rule.r")
            self.assertRegex(attrs["id"], r"^sgrule-\d+$")
            self.assertEqual((attrs["security_group_names"], attrs["type"], attrs["protocol"],
                              attrs["from_port"], attrs["to_port"], attrs["description"]),
                             (["sga", "sgb"], "IN", "TCP", 443, 443, "https"))
            first_id = attrs["id"]
            self.plan_exit(ws, 0)

            # Moved from sga, sgb to sgb, sgc in place: sgc gets it before sga loses it.
            self.apply(ws, config("sgb", "sgc"), "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.rule_calls(fc), [("AuthorizeSecurityGroupIngress", "sgc", None),
                                                   ("RevokeSecurityGroupIngress", "sga", None)])
            self.assertEqual(self.cidrs(fc), {"sga": [], "sgb": ["0.0.0.0/0"],
                                              "sgc": ["0.0.0.0/0"]})
            attrs = self.attributes(ws, "skelvane_security_group_rule.r")
            self.assertEqual(attrs["security_group_names"], ["sgb", "sgc"])
            self.assertNotEqual(attrs["id"], first_id)
            self.plan_exit(ws, 0)

            # Taken off the second group behind Terraform's back: the plan puts it back there.
            fc.control("POST", "/_fake/objects/security_groups/sgc", {"rules": []})
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.assertIn('+ "sgc"', r.stdout)
            self.apply(ws, config("sgb", "sgc"), "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.rule_calls(fc), [("AuthorizeSecurityGroupIngress", "sgc", None)])
            self.assertEqual(self.cidrs(fc)["sgc"], ["0.0.0.0/0"])
            self.plan_exit(ws, 0)

            # A second rule on three groups, one of which refuses it: the groups that got it lose
            # it again and the state does not hold the rule. Its own log: it holds the failure.
            fc.control("POST", "/_fake/faults",
                       {"action": "AuthorizeSecurityGroupIngress", "kind": "error",
                        "status": 400, "code": REFUSED, "count": 1})
            self.write_main_tf(ws, config("sgb", "sgc", extra=SECOND))
            main_log, ws.log_path = ws.log_path, ws.log_path + ".failed"
            r = self.run_fails(ws, "apply", "-auto-approve")
            failed = ws.trace_log().splitlines()
            ws.log_path = main_log
            self.assertIn("failed creating securityGroup rule: ", r.stderr)
            self.assertIn(REFUSED, r.stderr)
            calls = self.rule_calls(fc)
            self.assertEqual(len([c for c in calls if c[2] == REFUSED]), 1, calls)
            for group in GROUPS:
                added = calls.count(("AuthorizeSecurityGroupIngress", group, None))
                taken_off = calls.count(("RevokeSecurityGroupIngress", group, None))
                self.assertEqual(added, taken_off, (group, calls))
            self.assertNotIn("10.1.0.0/16", sum(self.cidrs(fc).values(), []))
            self.assertIsNone(self.state_instance(ws, "skelvane_security_group_rule.p"))
            self.assertEqual([l for l in failed if "[ERROR]" in l and REFUSED not in l
                              and "failed creating securityGroup rule" not in l], [])
            self.assertEqual([l for l in failed
                              if any(p in l for p in harness.CONSISTENCY_PHRASES)], [])
            # Without the fault the same apply makes it.
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.cidrs(fc)["sga"], ["10.1.0.0/16"])
            self.plan_exit(ws, 0)

            # Import by import string: the read fills the description and gives the rule its ID.
            sga = self.cloud_objects(fc, "security_groups", "group_name")["sga"]
            fc.control("POST", "/_fake/objects/security_groups/sga", {"rules": sga["rules"] + [
                {"ip_protocol": "UDP", "in_out": "IN", "from_port": 53, "to_port": 53,
                 "ip_ranges": ["10.0.0.0/8"], "groups": [], "description": "dns",
                 "added": "2026-01-01T00:00:00Z"}]})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_security_group_rule.imp",
                            "IN_UDP_53_53_10.0.0.0/8_sga")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_security_group_rule.imp")
            self.assertRegex(imp["id"], r"^sgrule-\d+$")
            self.assertEqual((imp["security_group_names"], imp["protocol"], imp["from_port"],
                              imp["to_port"], imp["cidr_ip"], imp["description"]),
                             (["sga"], "UDP", 53, 53, "10.0.0.0/8", "dns"))
            self.plan_exit(ws, 0)

            # A port range whose end lies below its start: the plan refuses it, at to_port, and
            # nothing is sent. A start known only once another resource is applied plans; the
            # apply's own plan, made once it is known, refuses it before any request. Its own
            # log: it holds the refusal.
            self.rule_calls(fc)
            main_log, ws.log_path = ws.log_path, ws.log_path + ".ports"
            try:
                ws.write("ports.tf", PORTS % "500")
                r = self.run_fails(ws, "plan")
                self.assertIn(BELOW, r.stderr)
                self.assertIn('on ports.tf line 5, in resource "skelvane_security_group_rule" '
                              '"ports":', r.stderr)
                self.assertRegex(r.stderr, r"5: +to_port += 22")
                ws.write("ports.tf", 'resource "terraform_data" "start" {\n  input = 500\n}\n' +
                         PORTS % "terraform_data.start.output")
                r = self.run_ok(ws, "plan")
                self.assertIn("skelvane_security_group_rule.ports will be created", r.stdout)
                r = self.run_fails(ws, "apply", "-auto-approve")
            finally:
                ws.log_path = main_log
            self.assertIn(BELOW, r.stderr)
            self.assertEqual(self.rule_calls(fc), [])
            self.assertNotIn("10.2.0.0/16", sum(self.cidrs(fc).values(), []))
            ws.write("ports.tf", "")
            ws.forget("terraform_data.start")

            # A revoke refused for good ends the delete at once: no group's revoke goes twice,
            # and the rule stays in the state. Its own log: it holds the refusal.
            self.rule_calls(fc)
            fc.control("POST", "/_fake/faults",
                       {"action": "RevokeSecurityGroupIngress", "kind": "error", "status": 403,
                        "code": DENIED, "count": None})
            main_log, ws.log_path = ws.log_path, ws.log_path + ".denied"
            try:
                r = self.run_fails(ws, "destroy", "-auto-approve",
                                   "-target=skelvane_security_group_rule.p")
            finally:
                ws.log_path = main_log
                fc.control("DELETE", "/_fake/faults")
            self.assertIn("failed deleting securityGroup rule: ", r.stderr)
            self.assertIn(DENIED, r.stderr)
            revokes = [c for c in self.rule_calls(fc) if c[0] == "RevokeSecurityGroupIngress"]
            self.assertTrue(revokes)
            self.assertEqual(sorted(revokes), sorted(set(revokes)), "a revoke went again")
            self.assertIsNotNone(self.state_instance(ws, "skelvane_security_group_rule.p"))
            self.assertEqual(self.cidrs(fc)["sga"], ["10.0.0.0/8", "10.1.0.0/16"])

            # Destroy: every rule is revoked by its own resource before its groups go.
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            revoked = sorted(c[1] for c in self.rule_calls(fc)
                             if c[0] == "RevokeSecurityGroupIngress" and c[2] is None)
            self.assertEqual(revoked, ["sga", "sga", "sgb", "sgb", "sgc", "sgc"])
            self.assertEqual(self.cloud_objects(fc, "security_groups", "group_name"), {})
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
