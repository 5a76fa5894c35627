"""skelvane_security_group under the real terraform, against the local fake cloud.

One workspace walks a group through create (the log limit always set after it), a no-op plan,
in-place changes of description and log limit, a rename that moves the ID, a replacement by a
new zone that first revokes the rules the group holds,
an import by name and destroy. A second workspace collects the validation failures. The TRACE
log may hold no error and no consistency warning.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_security_group" "g" {
  group_name        = "%(name)s"
  availability_zone = "%(zone)s"
  %(extra)s
}
"""

IMPORTED = """
resource "skelvane_security_group" "imp" {
  group_name        = "seeded1"
  availability_zone = "jp-east-1a"
  description       = "made elsewhere"
}
"""

# The request members of the group calls (the rest is the protocol's own).
MEMBERS = ("Group", "Placement", "IpPermissions")
CHANGES = ("CreateSecurityGroup", "UpdateSecurityGroup", "DeleteSecurityGroup",
           "RevokeSecurityGroupIngress")


def config(name="e2efw1", zone="east-11", extra=""):
    return CONFIG % dict(name=name, zone=zone, extra=extra)


class SecurityGroupTest(harness.TerraformTestCase):
    def changes(self, fc):
        """The changing group calls since the last look, as (action, members), and clears the
        log; the describes of the waits and reads are left out."""
        log = self.request_log(fc)
        self.clear_requests(fc)
        return [(e["action"], {k: v for k, v in e["params"] if k.startswith(MEMBERS)})
                for e in log if e["action"] in CHANGES]

    def groups(self, fc):
        return self.cloud_objects(fc, "security_groups", "group_name")

    def apply(self, ws, main_tf, summary):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(), env=fc.env())

            # Create: an unset description goes out empty; the log limit follows at its default.
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.changes(fc), [
                ("CreateSecurityGroup", {"GroupName": "e2efw1", "GroupDescription": "",
                                         "Placement.AvailabilityZone": "east-11"}),
                ("UpdateSecurityGroup", {"GroupName": "e2efw1", "GroupLogLimitUpdate": "1000"}),
            ])
            g = self.attributes(ws, "skelvane_security_group.g")
            self.assertEqual((g["id"], g["group_name"], g["availability_zone"], g["log_limit"],
                              g["revoke_rules_on_delete"]),
                             ("e2efw1", "e2efw1", "east-11", 1000, True))
            self.assertIn(g["description"], ("", None))  # unset stays unset
            self.plan_exit(ws, 0)

            # Description and log limit change in place, one request each, in that order.
            extra = 'description = "web servers"\n  log_limit = 100000'
            self.apply(ws, config(extra=extra), "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.changes(fc), [
                ("UpdateSecurityGroup", {"GroupName": "e2efw1",
                                         "GroupDescriptionUpdate": "web servers"}),
                ("UpdateSecurityGroup", {"GroupName": "e2efw1", "GroupLogLimitUpdate": "100000"}),
            ])
            self.assertEqual((self.groups(fc)["e2efw1"]["description"],
                              self.groups(fc)["e2efw1"]["log_limit"]), ("web servers", 100000))
            self.plan_exit(ws, 0)

            # A rename in place: the ID follows the name.
            r = self.apply(ws, config(name="e2efw2", extra=extra),
                           "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.changes(fc), [
                ("UpdateSecurityGroup", {"GroupName": "e2efw1", "GroupNameUpdate": "e2efw2"}),
            ])
            self.assertEqual(self.attributes(ws, "skelvane_security_group.g")["id"], "e2efw2")
            self.assertEqual(list(self.groups(fc)), ["e2efw2"])
            self.plan_exit(ws, 0)

            # A new zone replaces the group; the rules it holds are revoked first.
            fc.control("POST", "/_fake/objects/security_groups/e2efw2", {"rules": [
                {"ip_protocol": "TCP", "in_out": "IN", "from_port": 22, "to_port": 22,
                 "ip_ranges": ["10.0.0.0/8"], "groups": [], "description": "ssh",
                 "added": "2026-12-17T00:00:00Z"}]})
            r = self.apply(ws, config(name="e2efw2", zone="east-12", extra=extra),
                           "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertIn("# forces replacement", r.stdout)
            self.assertEqual(self.changes(fc), [
                ("RevokeSecurityGroupIngress",
                 {"GroupName": "e2efw2", "IpPermissions.1.IpProtocol": "TCP",
                  "IpPermissions.1.InOut": "IN", "IpPermissions.1.FromPort": "22",
                  "IpPermissions.1.ToPort": "22",
                  "IpPermissions.1.IpRanges.1.CidrIp": "10.0.0.0/8"}),
                ("DeleteSecurityGroup", {"GroupName": "e2efw2"}),
                ("CreateSecurityGroup", {"GroupName": "e2efw2", "GroupDescription": "web servers",
                                         "Placement.AvailabilityZone": "east-12"}),
                ("UpdateSecurityGroup", {"GroupName": "e2efw2", "GroupLogLimitUpdate": "100000"}),
            ])
            self.assertEqual(self.groups(fc)["e2efw2"]["availability_zone"], "east-12")
            self.assertEqual(self.groups(fc)["e2efw2"]["rules"], [])
            self.plan_exit(ws, 0)

            # Import by name fills every attribute the cloud knows.
            fc.control("POST", "/_fake/objects/security_groups",
                       {"group_name": "seeded1", "description": "made elsewhere"})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_security_group.imp", "seeded1")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_security_group.imp")
            self.assertEqual((imp["id"], imp["group_name"], imp["description"],
                              imp["availability_zone"], imp["log_limit"]),
                             ("seeded1", "seeded1", "made elsewhere", "jp-east-1a", 1000))
            self.clear_requests(fc)

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.groups(fc), {})
            self.assertCountEqual(self.changes(fc), [("DeleteSecurityGroup", {"GroupName": "seeded1"}),
                                                     ("DeleteSecurityGroup", {"GroupName": "e2efw2"})])
            self.assertCleanLog(ws)

    def test_refused_configurations(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_security_group" "hyphen" {
  group_name        = "ab-c"
  availability_zone = "east-11"
  log_limit         = 500
}

resource "skelvane_security_group" "long" {
  group_name        = "%s"
  availability_zone = "east-11"
  description       = "%s"
}

resource "skelvane_security_group" "fits" {
  group_name        = "abc"
  availability_zone = "east-11"
  description       = "%s"
  log_limit         = 100000
}
""" % ("a" * 16, "あ" * 41, "あ" * 40), env=fc.env())
            r = self.run_fails(ws, "validate")
            for message in (
                    "invalid value for group_name (Enter the group_name within 1-15 characters "
                    "[0-9a-zA-Z].)",
                    "expected length of group_name to be in the range (1 - 15), got " + "a" * 16,
                    "expected log_limit to be one of [1000 100000], got 500",
                    "expected length of description to be in the range (0 - 40), got " +
                    "あ" * 41):
                self.assertIn(message, r.stderr)
            self.assertEqual(r.stderr.count("Error: "), 4, r.stderr)
            self.assertEqual(self.changes(fc), [])


if __name__ == "__main__":
    harness.main()
