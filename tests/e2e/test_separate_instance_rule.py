"""skelvane_separate_instance_rule under the real terraform, against the local fake cloud.

One workspace walks a rule through create with instances, a no-op plan, an in-place change of
description, name and members in one apply, every member deregistered behind Terraform's back
(registered again), a move of the members from instance IDs to unique IDs, a replacement by a new zone, an import by name and
destroy. A second workspace collects the validation failures. The TRACE log may hold no error
and no consistency warning.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_separate_instance_rule" "r" {
  name              = "%(name)s"
  availability_zone = "%(zone)s"
  %(members)s
  %(description)s
}
"""

# The request members of the rule calls (the rest is the protocol's own).
MEMBERS = ("SeparateInstanceRule", "Instance", "Placement")

IMPORTED = """
resource "skelvane_separate_instance_rule" "imp" {
  name              = "seeded1"
  availability_zone = "east-12"
}
"""


def config(name="e2erule1", zone="east-11", members='instance_id = ["web1", "web2"]',
           description='description = "first"'):
    return CONFIG % dict(name=name, zone=zone, members=members, description=description)


class SeparateInstanceRuleTest(harness.TerraformTestCase):
    def rule_calls(self, fc):
        """The rule calls since the last look, as (action, params), and clears the log."""
        out = [(e["action"], {k: v for k, v in e["params"] if k.startswith(MEMBERS)})
               for e in self.request_log(fc)
               if "SeparateInstanceRule" in e["action"] and "Describe" not in e["action"]]
        self.clear_requests(fc)
        return out

    def rules(self, fc):
        return self.cloud_objects(fc, "separate_instance_rules", "name")

    def resource(self, ws, name="r"):
        return self.attributes(ws, "skelvane_separate_instance_rule." + name)

    def apply(self, ws, main_tf, summary):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for name in ("web1", "web2", "web3"):
                fc.control("POST", "/_fake/objects/instances", {"instance_id": name})
            uid1 = next(i["unique_id"] for i in fc.control("GET", "/_fake/state")["instances"]
                        if i["instance_id"] == "web1")
            ws = self.provider_workspace(config(), env=fc.env())

            # Create: the members travel in the create request itself.
            self.run_ok(ws, "apply", "-auto-approve")
            ((action, sent),) = self.rule_calls(fc)
            self.assertEqual(action, "UlmixCreateSeparateInstanceRule")
            self.assertEqual((sent["SeparateInstanceRuleName"],
                              sent["SeparateInstanceRuleDescription"],
                              sent["Placement.AvailabilityZone"],
                              sorted([sent["InstanceId.1"], sent["InstanceId.2"]])),
                             ("e2erule1", "first", "east-11", ["web1", "web2"]))
            self.assertNotIn("InstanceUniqueId.1", sent)
            r = self.resource(ws)
            self.assertEqual((r["id"], r["name"], r["description"], r["availability_zone"],
                              sorted(r["instance_id"])),
                             ("e2erule1", "e2erule1", "first", "east-11", ["web1", "web2"]))
            self.plan_exit(ws, 0)

            # Description removed, renamed and members changed in one apply: description, then
            # the rename, then the member calls under the new name.
            self.apply(ws, config(name="e2erule2", members='instance_id = ["web2", "web3"]',
                                  description=""),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.rule_calls(fc), [
                ("UlmixUpdateSeparateInstanceRule",
                 {"SeparateInstanceRuleName": "e2erule1",
                  "SeparateInstanceRuleDescriptionUpdate": ""}),
                ("UlmixUpdateSeparateInstanceRule",
                 {"SeparateInstanceRuleName": "e2erule1",
                  "SeparateInstanceRuleNameUpdate": "e2erule2"}),
                ("UlmixDeregisterInstancesFromSeparateInstanceRule",
                 {"SeparateInstanceRuleName": "e2erule2", "InstanceId.1": "web1"}),
                ("UlmixRegisterInstancesWithSeparateInstanceRule",
                 {"SeparateInstanceRuleName": "e2erule2", "InstanceId.1": "web3"}),
            ])
            self.assertEqual(self.resource(ws)["id"], "e2erule2")
            self.assertEqual(sorted(m[0] for m in self.rules(fc)["e2erule2"]["members"]),
                             ["web2", "web3"])
            self.plan_exit(ws, 0)

            # Every member deregistered behind Terraform's back: the refresh empties the set, and
            # the apply registers them again.
            fc.control("POST", "/_fake/objects/separate_instance_rules/e2erule2", {"members": []})
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.apply(ws, config(name="e2erule2", members='instance_id = ["web2", "web3"]',
                                  description=""),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            ((action, sent),) = self.rule_calls(fc)
            self.assertEqual((action, sorted(v for k, v in sent.items() if k.startswith("Inst"))),
                             ("UlmixRegisterInstancesWithSeparateInstanceRule", ["web2", "web3"]))
            self.plan_exit(ws, 0)

            # Members moved from instance IDs to unique IDs: out by name, in by unique ID.
            self.apply(ws, config(name="e2erule2", members='instance_unique_id = ["%s"]' % uid1,
                                  description=""),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            calls = self.rule_calls(fc)
            self.assertEqual([c[0] for c in calls],
                             ["UlmixDeregisterInstancesFromSeparateInstanceRule",
                              "UlmixRegisterInstancesWithSeparateInstanceRule"])
            self.assertEqual(sorted(v for k, v in calls[0][1].items() if k.startswith("Inst")),
                             ["web2", "web3"])
            self.assertEqual(calls[1][1], {"SeparateInstanceRuleName": "e2erule2",
                                           "InstanceUniqueId.1": uid1})
            self.assertEqual(self.resource(ws)["instance_unique_id"], [uid1])
            self.plan_exit(ws, 0)

            # A new zone replaces the rule.
            r = self.apply(ws, config(name="e2erule2", zone="east-12",
                                      members='instance_unique_id = ["%s"]' % uid1,
                                      description=""),
                           "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertIn("# forces replacement", r.stdout)
            self.assertEqual([c[0] for c in self.rule_calls(fc)],
                             ["UlmixDeleteSeparateInstanceRule",
                              "UlmixCreateSeparateInstanceRule"])
            self.assertEqual(self.rules(fc)["e2erule2"]["availability_zone"], "east-12")

            # Import by name: the members come back as instance IDs.
            fc.control("POST", "/_fake/objects/separate_instance_rules",
                       {"name": "seeded1", "description": "made elsewhere",
                        "availability_zone": "east-12", "instance_ids": ["web1", "web3"]})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_separate_instance_rule.imp", "seeded1")
            self.assertIn("Import successful!", r.stdout)
            imp = self.resource(ws, "imp")
            self.assertEqual((imp["id"], imp["name"], imp["description"],
                              imp["availability_zone"], sorted(imp["instance_id"])),
                             ("seeded1", "seeded1", "made elsewhere", "east-12",
                              ["web1", "web3"]))

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.rules(fc), {})
            self.assertCleanLog(ws)

    def test_refused_configurations(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_separate_instance_rule" "hyphen" {
  name              = "ab-c"
  availability_zone = "east-11"
  instance_id       = ["web-1"]
}

resource "skelvane_separate_instance_rule" "empty" {
  name              = ""
  availability_zone = "east-11"
  description       = "%s"
}

resource "skelvane_separate_instance_rule" "both" {
  name               = "both1"
  availability_zone  = "east-11"
  instance_id        = ["web1"]
  instance_unique_id = ["u-1"]
}
""" % ("あ" * 41), env=fc.env())
            r = self.run_fails(ws, "validate")
            pattern = "(Enter the name within 1-15 characters [0-9a-zA-Z].)"
            for message in (
                    "invalid value for name " + pattern,
                    "expected length of name to be in the range (1 - 15), got ",
                    "expected length of description to be in the range (0 - 40), got " +
                    "あ" * 41,
                    "conflicts with instance_unique_id",
                    "conflicts with instance_id"):
                self.assertIn(message, r.stderr)
            # "ab-c" and "" break the name's pattern, "web-1" the instance name's.
            self.assertEqual(r.stderr.count("invalid value for name"), 2, r.stderr)
            self.assertIn("invalid value for instance_id", r.stderr)
            self.assertEqual(self.rule_calls(fc), [])


if __name__ == "__main__":
    harness.main()
