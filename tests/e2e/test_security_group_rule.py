"""skelvane_security_group_rule under the real terraform, against the local fake cloud.

One workspace walks a rule shared by two security groups through create, a no-op plan, a move to
other groups in place, the rule taken off its second group behind Terraform's back (drift, put
back in place), a second rule whose create fails on one group (the cloud keeps nothing of it, the
state neither), an import by import string and destroy. The groups come from the fake's control
path. The TRACE log may hold no error (but the injected one) and no consistency warning.
"""

import os

import harness

RULE = """
resource "skelvane_security_group_rule" "r" {
  security_group_names = %(names)s
  protocol             = "TCP"
  from_port            = 443
  to_port              = 443
  cidr_ip              = "0.0.0.0/0"
  description          = "https"
}
"""

SECOND = """
resource "skelvane_security_group_rule" "p" {
  security_group_names = ["sga", "sgb", "sgc"]
  type                 = "OUT"
  protocol             = "ICMP"
  cidr_ip              = "10.1.0.0/16"
}
"""

IMPORTED = """
resource "skelvane_security_group_rule" "imp" {
  security_group_names = ["sga"]
  protocol             = "UDP"
  from_port            = 53
  to_port              = 53
  cidr_ip              = "10.0.0.0/8"
  description          = "dns"
}
"""

GROUPS = ("sga", "sgb", "sgc")
REFUSED = "Client.InvalidParameterLimitExceeded.IpPermissions"


def rule(names):
    return "provider \"skelvane\" {}\n" + RULE % dict(names='["%s"]' % '", "'.join(names))


class SecurityGroupRuleTest(harness.TerraformTestCase):
    def run_ok(self, ws, *args):
        r = ws.run(*args)
        self.assertRunOk(r)
        return r

    def calls(self, fc):
        """The authorize and revoke calls since the last look, as (action, group, code), and
        clears the log."""
        out = [(e["action"], dict(e["params"]).get("GroupName"), e["code"])
               for e in fc.control("GET", "/_fake/requests")["requests"]
               if e["action"] in ("AuthorizeSecurityGroupIngress", "RevokeSecurityGroupIngress")]
        fc.control("DELETE", "/_fake/requests")
        return out

    def cidrs(self, fc):
        """Group name -> the address ranges of its rules."""
        return {g["group_name"]: sorted(c for r in g["rules"] for c in r["ip_ranges"])
                for g in fc.control("GET", "/_fake/state")["security_groups"]}

    def resource(self, ws, name="r"):
        for r in ws.state()["resources"]:
            if r["type"] == "skelvane_security_group_rule" and r["name"] == name:
                return r["instances"][0]
        return None

    def apply(self, ws, main_tf, summary):
        ws.write("main.tf", harness.REQUIRED_PROVIDERS + main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def no_changes(self, ws):
        r = ws.run("plan", "-detailed-exitcode")
        self.assertEqual(r.returncode, 0, str(r))

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for name in GROUPS:
                fc.control("POST", "/_fake/objects/security_groups", {"group_name": name})
            ws = self.provider_workspace(rule(["sga", "sgb"]), env=fc.env())

            # Create: one request per group, the rule on both.
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(sorted(self.calls(fc)),
                             [("AuthorizeSecurityGroupIngress", "sga", None),
                              ("AuthorizeSecurityGroupIngress", "sgb", None)])
            self.assertEqual(self.cidrs(fc), {"sga": ["0.0.0.0/0"], "sgb": ["0.0.0.0/0"],
                                              "sgc": []})
            attrs = self.resource(ws)["attributes"]
            self.assertRegex(attrs["id"], r"^sgrule-\d+$")
            self.assertEqual((attrs["security_group_names"], attrs["type"], attrs["protocol"],
                              attrs["from_port"], attrs["to_port"], attrs["description"]),
                             (["sga", "sgb"], "IN", "TCP", 443, 443, "https"))
            first_id = attrs["id"]
            self.no_changes(ws)

            # Moved from sga, sgb to sgb, sgc in place: sgc gets it before sga loses it.
            self.apply(ws, rule(["sgb", "sgc"]), "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.calls(fc), [("AuthorizeSecurityGroupIngress", "sgc", None),
                                              ("RevokeSecurityGroupIngress", "sga", None)])
            self.assertEqual(self.cidrs(fc), {"sga": [], "sgb": ["0.0.0.0/0"],
                                              "sgc": ["0.0.0.0/0"]})
            attrs = self.resource(ws)["attributes"]
            self.assertEqual(attrs["security_group_names"], ["sgb", "sgc"])
            self.assertNotEqual(attrs["id"], first_id)
            self.no_changes(ws)

            # Taken off the second group behind Terraform's back: the plan puts it back there.
            fc.control("POST", "/_fake/objects/security_groups/sgc", {"rules": []})
            r = ws.run("plan", "-detailed-exitcode")
            self.assertEqual(r.returncode, 2, str(r))
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.assertIn('+ "sgc"', r.stdout)
            self.apply(ws, rule(["sgb", "sgc"]), "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.calls(fc), [("AuthorizeSecurityGroupIngress", "sgc", None)])
            self.assertEqual(self.cidrs(fc)["sgc"], ["0.0.0.0/0"])
            self.no_changes(ws)

            # A second rule on three groups, one of which refuses it: the groups that got it lose
            # it again and the state does not hold the rule. Its own log: it holds the failure.
            fc.control("POST", "/_fake/faults",
                       {"action": "AuthorizeSecurityGroupIngress", "kind": "error",
                        "status": 400, "code": REFUSED, "count": 1})
            ws.write("main.tf", harness.REQUIRED_PROVIDERS + rule(["sgb", "sgc"]) + SECOND)
            main_log, ws.log_path = ws.log_path, ws.log_path + ".failed"
            r = ws.run("apply", "-auto-approve")
            failed_log, ws.log_path = ws.log_path, main_log
            self.assertEqual(r.returncode, 1, str(r))
            self.assertIn("failed creating securityGroup rule: ", r.stderr)
            self.assertIn(REFUSED, r.stderr)
            calls = self.calls(fc)
            refused = [c for c in calls if c[2] == REFUSED]
            self.assertEqual(len(refused), 1, calls)
            for group in GROUPS:
                added = calls.count(("AuthorizeSecurityGroupIngress", group, None))
                taken_off = calls.count(("RevokeSecurityGroupIngress", group, None))
                self.assertEqual(added, taken_off, (group, calls))
            self.assertNotIn("10.1.0.0/16", sum(self.cidrs(fc).values(), []))
            self.assertIsNone(self.resource(ws, "p"))
            with open(failed_log) as f:
                log = f.read().splitlines()
            self.assertEqual([l for l in log if "[ERROR]" in l and REFUSED not in l
                              and "failed creating securityGroup rule" not in l], [])
            self.assertEqual([l for l in log if any(p in l for p in harness.CONSISTENCY_PHRASES)],
                             [])
            # Without the fault the same apply makes it.
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.cidrs(fc)["sga"], ["10.1.0.0/16"])
            self.no_changes(ws)

            # Import by import string: the read fills the description and gives the rule its ID.
            sga = next(g for g in fc.control("GET", "/_fake/state")["security_groups"]
                       if g["group_name"] == "sga")
            fc.control("POST", "/_fake/objects/security_groups/sga", {"rules": sga["rules"] + [
                {"ip_protocol": "UDP", "in_out": "IN", "from_port": 53, "to_port": 53,
                 "ip_ranges": ["10.0.0.0/8"], "groups": [], "description": "dns",
                 "added": "2026-01-01T00:00:00Z"}]})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_security_group_rule.imp",
                            "IN_UDP_53_53_10.0.0.0/8_sga")
            self.assertIn("Import successful!", r.stdout)
            imp = self.resource(ws, "imp")["attributes"]
            self.assertRegex(imp["id"], r"^sgrule-\d+$")
            self.assertEqual((imp["security_group_names"], imp["protocol"], imp["from_port"],
                              imp["to_port"], imp["cidr_ip"], imp["description"]),
                             (["sga"], "UDP", 53, 53, "10.0.0.0/8", "dns"))
            self.no_changes(ws)

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            left = self.cidrs(fc)
            self.assertEqual(left, {"sga": [], "sgb": [], "sgc": []})
            self.assertCleanLog(ws)
            if os.path.exists(failed_log):
                os.remove(failed_log)


if __name__ == "__main__":
    harness.main()
