"""skelvane_volume under the real terraform, against the local fake cloud.

One workspace walks two volumes through their lives: one made for an instance (named by the
configuration) and one attached nowhere (named by the cloud). Create, a no-op plan, an in-place
change of accounting type, name and description, a move to another instance together with
growth (and growth of the unattached volume), a detach behind Terraform's back (attached
again), a smaller size refused when applied (never at plan time), a replacement by a new disk
type and one asked for with -replace, both with a configured size below the one in the state,
an import by name and destroy. The instances are made through the fake cloud's control path. The TRACE log may hold
no error (but the refused plan's own) and no consistency warning.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_volume" "v" {
  volume_id       = "%(name)s"
  size            = %(size)d
  instance_id     = "%(instance)s"
  accounting_type = "%(accounting)s"
  %(extra)s
}

resource "skelvane_volume" "free" {
  size = %(free_size)d
}
"""

IMPORTED = """
resource "skelvane_volume" "imp" {
  volume_id = "seeded1"
  size      = 200
}
"""

# The request members of the volume calls (the rest is the protocol's own).
MEMBERS = ("VolumeId", "Size", "InstanceId", "InstanceUniqueId", "DiskType", "AccountingType",
           "Description", "Attribute", "Value", "UlmixReboot", "Agreement")

REFUSED = "could not resize volume because it is smaller than current size"


def config(name="e2evol1", size=100, instance="web1", accounting="2",
           extra='description = "first"', free_size=100):
    return CONFIG % dict(name=name, size=size, instance=instance, accounting=accounting,
                         extra=extra, free_size=free_size)


class VolumeTest(harness.TerraformTestCase):
    def volume_calls(self, fc):
        """The volume calls but describes since the last look, as (action, params), and clears
        the log."""
        out = [(e["action"], {k: v for k, v in e["params"] if k.startswith(MEMBERS)})
               for e in self.request_log(fc)
               if "Volume" in e["action"] and e["action"] != "DescribeVolumes"]
        self.clear_requests(fc)
        return out

    def volumes(self, fc):
        return self.cloud_objects(fc, "volumes", "volume_id")

    def apply(self, ws, main_tf, summary):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for name in ("web1", "web2"):
                fc.control("POST", "/_fake/objects/instances", {"instance_id": name})
            ws = self.provider_workspace(config(), env=fc.env())

            # Create: the named volume for web1 (in use), the other for no instance (available,
            # named by the cloud).
            self.run_ok(ws, "apply", "-auto-approve")
            calls = sorted(self.volume_calls(fc), key=lambda c: c[1].get("VolumeId", ""))
            self.assertEqual([c[0] for c in calls], ["CreateVolume", "CreateVolume"])
            self.assertEqual(calls[0][1], {"VolumeId": "", "Size": "100", "DiskType": "3",
                                           "AccountingType": "2", "Description": ""})
            self.assertEqual(calls[1][1], {"VolumeId": "e2evol1", "Size": "100",
                                           "DiskType": "3", "AccountingType": "2",
                                           "Description": "first", "InstanceId": "web1"})
            v = self.attributes(ws, "skelvane_volume.v")
            self.assertEqual((v["id"], v["volume_id"], v["size"], v["disk_type"],
                              v["instance_id"], v["accounting_type"], v["description"]),
                             ("e2evol1", "e2evol1", 100, "High-Speed Storage A", "web1", "2",
                              "first"))
            free = self.attributes(ws, "skelvane_volume.free")
            self.assertTrue(free["id"])
            self.assertEqual(free["volume_id"], free["id"])
            self.assertEqual(self.volumes(fc)[free["id"]]["status"], "available")
            self.assertEqual(self.volumes(fc)["e2evol1"]["status"], "in-use")
            self.plan_exit(ws, 0)

            # Accounting type, name and description in place, in that order; the description
            # goes to the new name.
            self.apply(ws, config(name="e2evol2", accounting="1", extra='description = "second"'),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.volume_calls(fc), [
                ("ModifyVolumeAttribute", {"VolumeId": "e2evol1", "Attribute": "accountingType",
                                           "Value": "1"}),
                ("ModifyVolumeAttribute", {"VolumeId": "e2evol1", "Attribute": "volumeName",
                                           "Value": "e2evol2"}),
                ("ModifyVolumeAttribute", {"VolumeId": "e2evol2", "Attribute": "description",
                                           "Value": "second"}),
            ])
            v = self.attributes(ws, "skelvane_volume.v")
            self.assertEqual((v["id"], v["accounting_type"], v["description"]),
                             ("e2evol2", "1", "second"))
            self.plan_exit(ws, 0)

            # Grown to 300 and moved from web1 to web2 in one apply; the unattached volume grows
            # to 200. The cloud grows by 100 a request.
            self.apply(ws, config(name="e2evol2", size=300, instance="web2", accounting="1",
                                  extra='description = "second"', free_size=200),
                       "Resources: 0 added, 2 changed, 0 destroyed.")
            calls = self.volume_calls(fc)
            mine = [c for c in calls if c[1]["VolumeId"] == "e2evol2"]
            self.assertEqual(mine, [
                ("ExtendVolumeSize", {"VolumeId": "e2evol2", "UlmixReboot": "true"}),
                ("ExtendVolumeSize", {"VolumeId": "e2evol2", "UlmixReboot": "true"}),
                ("DetachVolume", {"VolumeId": "e2evol2", "InstanceId": "web1",
                                  "Agreement": "true"}),
                ("AttachVolume", {"VolumeId": "e2evol2", "InstanceId": "web2"}),
            ])
            self.assertEqual([c for c in calls if c not in mine],
                             [("ExtendVolumeSize", {"VolumeId": free["id"],
                                                    "UlmixReboot": "true"})])
            vols = self.volumes(fc)
            self.assertEqual((vols["e2evol2"]["size"], vols["e2evol2"]["status"],
                              [a["instance_id"] for a in vols["e2evol2"]["attachments"]]),
                             (300, "in-use", ["web2"]))
            self.assertEqual(vols[free["id"]]["size"], 200)
            v = self.attributes(ws, "skelvane_volume.v")
            self.assertEqual((v["size"], v["instance_id"]), (300, "web2"))
            self.plan_exit(ws, 0)

            # Detached behind Terraform's back: the refresh shows it, the apply attaches again.
            fc.control("POST", "/_fake/objects/volumes/e2evol2",
                       {"attachments": [], "status": "available"})
            r = self.plan_exit(ws, 2)
            self.assertIn('instance_id     = "web2"', r.stdout)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.volume_calls(fc), [
                ("AttachVolume", {"VolumeId": "e2evol2", "InstanceId": "web2"})])
            self.assertEqual(self.attributes(ws, "skelvane_volume.v")["instance_id"], "web2")
            self.plan_exit(ws, 0)

            # A smaller size is planned as an update and refused when applied; nothing is sent.
            smaller = config(name="e2evol2", size=200, instance="web2", accounting="1",
                             extra='description = "second"', free_size=200)
            self.write_main_tf(ws, smaller)
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn(REFUSED, r.stderr)
            self.assertEqual(self.volume_calls(fc), [])
            self.assertEqual(self.attributes(ws, "skelvane_volume.v")["size"], 300)

            # A new disk type replaces the volume, also with a size below the one in the state:
            # detached and deleted, then created anew.
            flash = config(name="e2evol2", size=200, instance="web2", accounting="1",
                           extra='description = "second"\n  disk_type = "Flash Storage"',
                           free_size=200)
            r = self.apply(ws, flash, "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertIn("# forces replacement", r.stdout)
            calls = self.volume_calls(fc)
            self.assertEqual([c[0] for c in calls],
                             ["DetachVolume", "DeleteVolume", "CreateVolume"])
            self.assertEqual(calls[0][1]["InstanceId"], "web2")
            self.assertEqual((calls[2][1]["DiskType"], calls[2][1]["Size"]), ("5", "200"))
            self.assertEqual(self.attributes(ws, "skelvane_volume.v")["disk_type"], "Flash Storage")
            self.plan_exit(ws, 0)

            # Grown outside Terraform, then replaced on request: -replace is never blocked.
            fc.control("POST", "/_fake/objects/volumes/e2evol2", {"size": 400})
            r = self.run_ok(ws, "apply", "-auto-approve", "-replace=skelvane_volume.v")
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            calls = self.volume_calls(fc)
            self.assertEqual([c[0] for c in calls],
                             ["DetachVolume", "DeleteVolume", "CreateVolume"])
            self.assertEqual(calls[2][1]["Size"], "200")
            self.assertEqual(self.volumes(fc)["e2evol2"]["size"], 200)
            self.plan_exit(ws, 0)

            # A disk type the table does not name is refused by the plan, with the names.
            self.write_main_tf(ws, flash.replace("Flash Storage", "Tape"))
            r = self.run_fails(ws, "plan")
            self.assertIn('expected disk_type to be one of [Standard Storage', r.stderr)
            self.assertEqual(self.volume_calls(fc), [])
            self.write_main_tf(ws, flash)

            # Import by name: an unattached volume made elsewhere.
            fc.control("POST", "/_fake/objects/volumes",
                       {"volume_id": "seeded1", "size": 200, "description": "made elsewhere"})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_volume.imp", "seeded1")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_volume.imp")
            self.assertEqual((imp["id"], imp["volume_id"], imp["size"], imp["description"],
                              imp["disk_type"], imp["instance_id"], imp["instance_unique_id"]),
                             ("seeded1", "seeded1", 200, "made elsewhere",
                              "High-Speed Storage A", None, None))

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.volumes(fc), {})
            self.assertIsNone(self.state_instance(ws, "skelvane_volume.v"))
            errors = [l for l in ws.log_errors()
                      if REFUSED not in l and "expected disk_type" not in l]
            self.assertEqual(errors, [], "errors in the TRACE log")
            self.assertEqual(ws.consistency_warnings(), [], "consistency warnings in the log")


if __name__ == "__main__":
    harness.main()
