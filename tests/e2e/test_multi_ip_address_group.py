"""skelvane_multi_ip_address_group under the real terraform, against the local fake cloud.

One workspace walks a group through create, a no-op plan, an in-place change of name,
description and address count (the last addresses released, the last one first), a count
increase, a replacement by a new zone, an import and
destroy. A second workspace collects the validation failures. The TRACE log may hold no error
and no consistency warning.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_multi_ip_address_group" "g" {
  name              = "%(name)s"
  availability_zone = "%(zone)s"
  ip_address_count  = %(count)d
  %(description)s
}
%(extra)s
"""

IMPORTED = """
resource "skelvane_multi_ip_address_group" "imp" {
  name              = "seeded"
  availability_zone = "jp-east-12"
  ip_address_count  = 2
}
"""


def config(name="group1", zone="jp-east-11", count=3, description='description = "web group"',
           extra=""):
    return CONFIG % dict(name=name, zone=zone, count=count, description=description, extra=extra)


class MultiIpAddressGroupTest(harness.TerraformTestCase):
    def groups(self, fc):
        return self.cloud_objects(fc, "multi_ip_address_groups", "multi_ip_address_group_id")

    def resource(self, ws, name):
        return self.attributes(ws, "skelvane_multi_ip_address_group." + name)

    def rewrite(self, ws, **kwargs):
        self.write_main_tf(ws, config(**kwargs))

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(), env=fc.env())

            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Apply complete! Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            g = self.resource(ws, "g")
            self.assertEqual((g["name"], g["description"], g["ip_address_count"]),
                             ("group1", "web group", 3))
            self.assertEqual(len(g["ip_addresses"]), 3)
            self.assertEqual(g["subnet_mask"], "255.255.255.0")
            self.assertTrue(g["default_gateway"].endswith(".1"), g["default_gateway"])
            (sent,) = self.requests(fc, "CreateMultiIpAddressGroup")
            self.assertEqual((sent["MultiIpAddressGroupName"], sent["IpAddressCount"],
                              sent["Placement.AvailabilityZone"], sent["Description"]),
                             ("group1", "3", "jp-east-11", "web group"))

            r = self.plan_exit(ws, 0)
            self.assertIn("No changes.", r.stdout)

            # Name, description and a lower count change in place, in that order; the last
            # address goes.
            self.clear_requests(fc)
            self.rewrite(ws, name="group2", count=2, description="")
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            actions = [e["action"] for e in self.request_log(fc)
                       if e["action"] != "DescribeMultiIpAddressGroups"]
            self.assertEqual(actions, ["ModifyMultiIpAddressGroupAttribute",
                                       "ModifyMultiIpAddressGroupAttribute",
                                       "ReleaseMultiIpAddresses"])
            (release,) = self.requests(fc, "ReleaseMultiIpAddresses")
            self.assertEqual(release["IpAddress.1"], g["ip_addresses"][-1])
            self.assertNotIn("IpAddress.2", release)
            changed = self.resource(ws, "g")
            self.assertEqual((changed["name"], changed["description"] or "",
                              changed["ip_addresses"]), ("group2", "", g["ip_addresses"][:2]))
            self.assertEqual(self.groups(fc)[g["id"]]["description"], "")

            # A higher count asks for the difference.
            self.rewrite(ws, name="group2", count=4, description="")
            self.run_ok(ws, "apply", "-auto-approve")
            (increase,) = self.requests(fc, "IncreaseMultiIpAddressCount")
            self.assertEqual(increase["IpAddressCount"], "2")
            self.assertEqual(len(self.resource(ws, "g")["ip_addresses"]), 4)

            # A new zone replaces the group.
            self.rewrite(ws, name="group2", zone="jp-east-12", count=4, description="")
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            new_id = self.resource(ws, "g")["id"]
            self.assertEqual(list(self.groups(fc)), [new_id])

            # Import by ID.
            fc.control("POST", "/_fake/objects/multi_ip_address_groups",
                       {"name": "seeded", "ip_address_count": 2,
                        "availability_zone": "jp-east-12"})
            (seeded,) = [i for i, v in self.groups(fc).items() if v["name"] == "seeded"]
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_multi_ip_address_group.imp", seeded)
            self.assertIn("Import successful!", r.stdout)
            imp = self.resource(ws, "imp")
            self.assertEqual((imp["id"], imp["name"], imp["availability_zone"],
                              imp["ip_address_count"], len(imp["ip_addresses"])),
                             (seeded, "seeded", "jp-east-12", 2, 2))

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.groups(fc), {})

            self.assertCleanLog(ws)

    def test_refused_configurations(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_multi_ip_address_group" "bad" {
  name              = "ab_c"
  availability_zone = "jp-east-11"
  ip_address_count  = 0
  description       = "%s"
}

resource "skelvane_multi_ip_address_group" "long" {
  name              = "abcdefghijklmnop"
  availability_zone = "jp-east-11"
  ip_address_count  = 1
}
""" % ("x" * 501), env=fc.env())
            r = self.run_fails(ws, "validate")
            for message in (
                    "invalid value for name (Enter the name within 1-15 characters "
                    "[0-9a-zA-Z].)",
                    "expected ip_address_count to be at least (1), got 0",
                    "expected length of name to be in the range (1 - 15), got "
                    "abcdefghijklmnop",
                    "expected length of description to be in the range (0 - 500)"):
                self.assertIn(message, r.stderr)
            self.assertEqual(self.requests(fc, "CreateMultiIpAddressGroup"), [])


if __name__ == "__main__":
    harness.main()
