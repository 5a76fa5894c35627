"""The demo stack (examples/demo) under the real terraform, against the local fake cloud.

What scripts/demo runs, kept true by CI: the demo's configuration, copied as it stands, is
applied, planned again with no changes and destroyed. The fake's delays are 0. The TRACE log may
hold no error, no consistency warning and no secret.
"""

import glob
import json
import os

import harness

DEMO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                        "demo")


def demo_files():
    """Every file of the demo's folder, by name."""
    files = {}
    for path in sorted(glob.glob(os.path.join(DEMO_DIR, "*.tf"))):
        with open(path) as f:
            files[os.path.basename(path)] = f.read()
    return files


class DemoTest(harness.TerraformTestCase):
    def test_apply_plan_destroy(self):
        files = demo_files()
        self.assertIn("main.tf", files)
        with harness.fake_cloud(self.scratch_dir()) as fc:
            env = fc.env()
            ws = self.workspace(harness._env_dir("SKELVANE_E2E_PLUGIN_DIR"), files=files,
                                trace=True, env=env)

            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Apply complete!", r.stdout)
            outputs = {k: v["value"] for k, v in
                       json.loads(self.run_ok(ws, "output", "-json").stdout)
                       .items()}
            instance = self.attributes(ws, "skelvane_instance.demo")
            address = self.attributes(ws, "skelvane_elastic_ip.demo")
            # The server runs from the image found, on the elastic IP, in the group that the rule
            # opens, with the key pair.
            self.assertEqual(outputs["instance_id"], instance["id"])
            self.assertEqual(outputs["public_ip"], address["public_ip"])
            self.assertTrue(outputs["private_ip"])
            servers = self.cloud_objects(fc, "instances", "instance_id")
            server = servers[instance["id"]]
            self.assertEqual(server["state"], "running")
            self.assertEqual(server["image_id"],
                             self.attributes(ws, "data.skelvane_image.ubuntu")["image_id"])
            self.assertEqual(server["key_name"],
                             self.attributes(ws, "skelvane_key_pair.demo")["key_name"])
            group = self.attributes(ws, "skelvane_security_group.demo")["group_name"]
            self.assertEqual(server["security_groups"], [group])
            rules = self.cloud_objects(fc, "security_groups", "group_name")[group]["rules"]
            self.assertEqual([(r["in_out"], r["ip_protocol"], r["from_port"], r["to_port"],
                               r["ip_ranges"]) for r in rules],
                             [("IN", "TCP", 22, 22, ["0.0.0.0/0"])])
            # The data volume serves the server.
            volume = self.cloud_objects(fc, "volumes", "volume_id")[outputs["volume_id"]]
            self.assertEqual(volume["status"], "in-use")
            self.assertEqual([a["instance_id"] for a in volume["attachments"]], [instance["id"]])

            # Planned again: nothing to change.
            self.plan_exit(ws, 0)

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(ws.state()["resources"], [])
            self.assertEqual(self.cloud_objects(fc, "instances", "instance_id"), {})
            self.assertEqual(self.cloud_objects(fc, "security_groups", "group_name"), {})
            self.assertEqual(self.cloud_objects(fc, "volumes", "volume_id"), {})

            self.assertCleanLog(ws)
            log = ws.trace_log()
            self.assertNotIn(env["SKELVANE_SECRET_ACCESS_KEY"], log)


if __name__ == "__main__":
    harness.main()
