"""The private-network example (examples/private_network) under the real terraform, against the
local fake cloud: applied with -parallelism=10 (the router and the server take the LAN's lock at
the same time, and the router waits for its NAT table), planned again with no changes and
destroyed with -parallelism=10, once with the fake's delays at 0 and once with its state delays
on. The TRACE log may hold no error, no consistency warning and no secret.
"""

import glob
import os

import harness

EXAMPLE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                           "private_network")


def example_files():
    files = {}
    for path in sorted(glob.glob(os.path.join(EXAMPLE_DIR, "*.tf"))):
        with open(path) as f:
            files[os.path.basename(path)] = f.read()
    return files


class PrivateNetworkTest(harness.TerraformTestCase):
    def test_apply_plan_destroy(self):
        files = example_files()
        self.assertIn("main.tf", files)
        with harness.fake_cloud(self.scratch_dir()) as fc:
            env = fc.env()
            ws = self.workspace(harness._env_dir("SKELVANE_E2E_PLUGIN_DIR"), files=files,
                                trace=True, env=env)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 4 added, 0 changed, 0 destroyed.", r.stdout)

            lan = self.attributes(ws, "skelvane_private_lan.lan")
            nat = self.attributes(ws, "skelvane_nat_table.nat")
            router = self.attributes(ws, "skelvane_router.gateway")
            server = self.attributes(ws, "skelvane_instance.server")
            # The router joins the LAN and the internet and uses the NAT table.
            self.assertEqual(router["nat_table_id"], nat["id"])
            self.assertTrue(router["nat_table_association_id"])
            cloud_router = self.cloud_objects(fc, "routers", "router_id")[router["id"]]
            self.assertEqual(sorted(n["network_id"] for n in cloud_router["interfaces"]),
                             sorted(["net-COMMON_GLOBAL", lan["network_id"]]))
            rules = self.cloud_objects(fc, "nat_tables", "nat_table_id")[nat["id"]]["rules"]
            self.assertEqual(sorted((x["natType"], x["translation"]["address"] if x["translation"]
                                     else x["source"]["address"]) for x in rules),
                             [("dnat", "192.168.10.10"), ("snat", "192.168.10.10")])
            # The server sits on the LAN only, at the address the NAT rules name.
            (nic,) = server["network_interface"]
            self.assertEqual((nic["network_id"], nic["ip_address"]),
                             (lan["network_id"], "192.168.10.10"))
            self.assertEqual(self.cloud_objects(fc, "instances", "instance_id")[server["id"]]
                             ["state"], "running")

            self.plan_exit(ws, 0)

            r = self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=10")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(ws.state()["resources"], [])
            for kind, key in (("private_lans", "network_id"), ("nat_tables", "nat_table_id"),
                              ("routers", "router_id"), ("instances", "instance_id")):
                self.assertEqual(self.cloud_objects(fc, kind, key), {}, kind)
            self.assertCleanLog(ws)
            self.assertNotIn(env["SKELVANE_SECRET_ACCESS_KEY"], ws.trace_log())

    def test_with_state_delays(self):
        """The same with the fake's state delays on (routers, servers and the LAN take 2 to 3
        seconds per change): a server's delete waits for the routers of its LAN while the router
        is deleted beside it, a router that is gone ends that wait, and the LAN's delete waits
        until the LAN is gone."""
        delays = {"router_create": 2, "router_modify": 2, "router_delete": 3,
                  "instance_start": 2, "instance_stop": 2, "instance_terminate": 3,
                  "private_lan_create": 2, "private_lan_delete": 2}
        with harness.fake_cloud(self.scratch_dir(), config={"delays": delays}) as fc:
            # Short timeouts: a wait for the wrong state fails within them, plainly.
            files = {n: harness.short_timeouts(t) for n, t in example_files().items()}
            ws = self.workspace(harness._env_dir("SKELVANE_E2E_PLUGIN_DIR"), files=files,
                                trace=True, env=dict(fc.env(), SKELVANE_WAITER_PAUSE_MS="500"))
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 4 added, 0 changed, 0 destroyed.", r.stdout)
            self.plan_exit(ws, 0)
            r = self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=10")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(ws.state()["resources"], [])
            # The LAN's delete has waited until the cloud no longer lists it.
            self.assertEqual(self.cloud_objects(fc, "private_lans", "network_id"), {})
            fc.control("POST", "/_fake/settle")
            for kind, key in (("routers", "router_id"), ("instances", "instance_id")):
                self.assertEqual(self.cloud_objects(fc, kind, key), {}, kind)
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
