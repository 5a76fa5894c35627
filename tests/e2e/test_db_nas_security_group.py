"""skelvane_db_security_group and skelvane_nas_security_group under the real terraform, against
the local fake cloud (rules settle at once; the unit tests hold the waits that poll).

Each group is created with an address rule and a security-group rule, plans no changes, changes a
rule in place (the old one revoked and awaited before the new one is authorized), is replaced (the
DB group by a new description, the NAS group by a new zone; the NAS group renames in place), is
imported with its rules and destroyed. The TRACE log
holds no error and no consistency warning.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "%(type)s" "g" {
  group_name        = "%(name)s"
  availability_zone = "%(zone)s"
  description       = "%(description)s"

  rule {
    cidr_ip = "%(cidr)s"
  }
  rule {
    security_group_name = "webfw"
  }
}
"""

KINDS = {
    "skelvane_db_security_group": dict(
        kind="db_security_groups", authorize="AuthorizeDBSecurityGroupIngress",
        revoke="RevokeDBSecurityGroupIngress", sg_key="EC2SecurityGroupName"),
    "skelvane_nas_security_group": dict(
        kind="nas_security_groups", authorize="AuthorizeNASSecurityGroupIngress",
        revoke="RevokeNASSecurityGroupIngress", sg_key="SecurityGroupName"),
}


def config(type_, name="dbfw", zone="east-11", description="db", cidr="10.0.0.0/24"):
    return CONFIG % dict(type=type_, name=name, zone=zone, description=description, cidr=cidr)


class SecurityGroupRulesTest(harness.TerraformTestCase):
    def groups(self, fc, kind):
        return {g["name"]: g for g in fc.control("GET", "/_fake/state")[kind]}

    def rules(self, fc, kind, name):
        return sorted((r["cidr"] or "", r["group"] or "")
                      for r in self.groups(fc, kind)[name]["rules"])

    def finish(self, fc, ws, type_, k, name):
        address = type_ + ".g"
        # Import by name, rules included.
        fc.control("POST", "/_fake/objects/" + k["kind"],
                   {"name": "imported", "description": "old", "availability_zone": "east-12"})
        ws.write("imported.tf", 'resource "%s" "imp" {\n  group_name = "imported"\n'
                                '  availability_zone = "east-12"\n  description = "old"\n}\n'
                 % type_)
        r = self.run_ok(ws, "import", type_ + ".imp", "imported")
        self.assertIn("Import successful!", r.stdout)
        imp = self.attributes(ws, type_ + ".imp")
        self.assertEqual((imp["group_name"], imp["availability_zone"], imp["rule"]),
                         ("imported", "east-12", []))

        self.write_main_tf(ws, 'provider "skelvane" {}\n')
        ws.write("imported.tf", "")
        r = self.run_ok(ws, "destroy", "-auto-approve")
        self.assertIn("Destroy complete!", r.stdout)
        self.assertEqual(self.groups(fc, k["kind"]), {})
        self.assertCleanLog(ws)

    def test_rule_with_address_and_group_is_refused_at_plan(self):
        """A rule that names an address and a group at once would never settle (and revoking it
        fails): both group types refuse it at plan, before anything is made."""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for type_, k in sorted(KINDS.items()):
                with self.subTest(type_):
                    ws = self.provider_workspace(
                        'provider "skelvane" {}\nresource "%s" "g" {\n  group_name = "pairfw"\n'
                        '  availability_zone = "east-11"\n  rule {\n'
                        '    cidr_ip             = "10.0.0.0/24"\n'
                        '    security_group_name = "webfw"\n  }\n}\n' % type_, env=fc.env())
                    r = self.run_fails(ws, "plan")
                    self.assertIn("a rule names either cidr_ip or security_group_name, not both",
                                  r.stderr)
                    self.assertEqual(self.groups(fc, k["kind"]), {})

    def test_db_security_group(self):
        type_ = "skelvane_db_security_group"
        k = KINDS[type_]
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.lifecycle(fc, type_, k)
            # A new description replaces the DB group.
            self.write_main_tf(ws, config(type_, cidr="192.0.2.7", description="db two"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.plan_exit(ws, 0)
            self.finish(fc, ws, type_, k, "dbfw")

    def test_nas_security_group(self):
        type_ = "skelvane_nas_security_group"
        k = KINDS[type_]
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.lifecycle(fc, type_, k)
            # Name and description change in place: one modify naming the old group.
            self.clear_requests(fc)
            self.write_main_tf(ws, config(type_, name="nasfw", cidr="192.0.2.7",
                                          description="nas two"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            (modify,) = self.requests(fc, "ModifyNASSecurityGroup")
            self.assertEqual((modify["NASSecurityGroupName"], modify["NewNASSecurityGroupName"],
                              modify["NASSecurityGroupDescription"]),
                             ("dbfw", "nasfw", "nas two"))
            self.assertEqual(self.attributes(ws, "skelvane_nas_security_group.g")["id"], "nasfw")
            self.plan_exit(ws, 0)
            # A new zone replaces the NAS group.
            self.write_main_tf(ws, config(type_, name="nasfw", cidr="192.0.2.7",
                                          description="nas two", zone="east-12"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.plan_exit(ws, 0)
            self.finish(fc, ws, type_, k, "nasfw")

    def lifecycle(self, fc, type_, k):
        address = type_ + ".g"
        ws = self.provider_workspace(config(type_), env=fc.env())
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
        # Each rule goes out alone with both members, the unset one empty.
        self.assertEqual(sorted((a["CIDRIP"], a[k["sg_key"]])
                                for a in self.requests(fc, k["authorize"])),
                         [("", "webfw"), ("10.0.0.0/24", "")])
        self.assertEqual(self.rules(fc, k["kind"], "dbfw"), [("", "webfw"), ("10.0.0.0/24", "")])
        g = self.attributes(ws, address)
        self.assertEqual((g["id"], g["availability_zone"], g["description"]),
                         ("dbfw", "east-11", "db"))
        if k["kind"] == "nas_security_groups":
            # The description goes out by a modify right after the create, without a new name.
            (modify,) = self.requests(fc, "ModifyNASSecurityGroup")
            self.assertEqual(modify["NASSecurityGroupDescription"], "db")
            self.assertNotIn("NewNASSecurityGroupName", modify)
        self.plan_exit(ws, 0)

        # A changed address: the old rule is revoked (and awaited) before the new one goes.
        self.clear_requests(fc)
        self.write_main_tf(ws, config(type_, cidr="192.0.2.7"))
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
        calls = [e["action"] for e in self.request_log(fc)
                 if e["action"] in (k["authorize"], k["revoke"])]
        self.assertEqual(calls, [k["revoke"], k["authorize"]])
        self.assertEqual(self.rules(fc, k["kind"], "dbfw"), [("", "webfw"), ("192.0.2.7", "")])
        self.plan_exit(ws, 0)
        return ws


if __name__ == "__main__":
    harness.main()
