"""skelvane_network_interface under the real terraform, against the local fake cloud.

One workspace walks an interface through create without an address (the state keeps none,
private_ip shows the assigned one, and the next plan is empty), an in-place change of
description and address ("static" stays as written), the address removed again (an update
that asks for an automatic one), a replacement by a new LAN, an import and
destroy. Each create, address change and delete pauses before it asks for the LAN's routers (30
seconds against the cloud; the fake cloud's environment caps the pause at nothing, as it settles
at once). The TRACE log may hold no error and no consistency warning.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_network_interface" "n" {
  network_id  = "%(network)s"
  description = "%(description)s"
  %(address)s
}
"""

IMPORTED = """
resource "skelvane_network_interface" "imp" {
  network_id = "net-e2e1"
}
"""


def config(network="net-e2e1", description="first", address=""):
    return CONFIG % dict(network=network, description=description, address=address)


class NetworkInterfaceTest(harness.TerraformTestCase):
    def interfaces(self, fc):
        return self.cloud_objects(fc, "network_interfaces", "network_interface_id")

    def resource(self, ws, name):
        return self.attributes(ws, "skelvane_network_interface." + name)

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for lan in ("net-e2e1", "net-e2e2"):
                fc.control("POST", "/_fake/objects/private_lans",
                           {"network_id": lan, "cidr_block": "192.168.0.0/24"})
            ws = self.provider_workspace(config(), env=fc.env())

            # Without an address the cloud assigns one, shown as private_ip; unset members go
            # out empty.
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Apply complete! Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            n = self.resource(ws, "n")
            self.assertEqual((n["network_interface_id"], n["network_id"], n["description"]),
                             (n["id"], "net-e2e1", "first"))
            self.assertTrue(n["private_ip"])
            self.assertIsNone(n["ip_address"])
            (sent,) = self.requests(fc, "CreateNetworkInterface")
            self.assertEqual((sent["UlmixNetworkId"], sent["IpAddress"], sent["Description"],
                              sent["Placement.AvailabilityZone"]), ("net-e2e1", "", "first", ""))
            self.assertTrue(self.requests(fc, "UlmixDescribePrivateLans"))

            # The unset address converges: nothing to change.
            r = self.plan_exit(ws, 0)
            self.assertIn("No changes.", r.stdout)
            self.assertEqual(self.requests(fc, "ModifyNetworkInterfaceAttribute"), [])

            # Description and address change in place, in that order; "static" stays as written.
            self.write_main_tf(ws, config(description="second", address='ip_address = "static"'))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            first, second = self.requests(fc, "ModifyNetworkInterfaceAttribute")
            self.assertEqual((first.get("Description"), first.get("IpAddress")), ("second", None))
            self.assertEqual((second.get("IpAddress"), second.get("Description")),
                             ("static", None))
            changed = self.resource(ws, "n")
            self.assertEqual((changed["ip_address"], changed["private_ip"],
                              changed["description"]), ("static", n["private_ip"], "second"))
            self.plan_exit(ws, 0)

            # The address removed: an update that sends an empty one (the cloud's choice again).
            self.clear_requests(fc)
            self.write_main_tf(ws, config(description="second"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn('- ip_address', r.stdout)
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            (sent,) = self.requests(fc, "ModifyNetworkInterfaceAttribute")
            self.assertEqual(sent.get("IpAddress"), "")
            self.assertIsNone(self.resource(ws, "n")["ip_address"])
            self.plan_exit(ws, 0)

            # A new LAN replaces the interface.
            self.write_main_tf(ws, config(network="net-e2e2"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            replaced = self.resource(ws, "n")
            self.assertEqual(list(self.interfaces(fc)), [replaced["id"]])
            self.assertEqual(replaced["network_id"], "net-e2e2")

            # Import by ID: the address is the reported one, in private_ip; a configuration
            # without ip_address plans nothing.
            fc.control("POST", "/_fake/objects/network_interfaces",
                       {"network_id": "net-e2e1", "ip_address": "192.168.0.77",
                        "network_interface_id": "interface-e2e00001"})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_network_interface.imp", "interface-e2e00001")
            self.assertIn("Import successful!", r.stdout)
            imp = self.resource(ws, "imp")
            self.assertEqual((imp["id"], imp["network_id"], imp["ip_address"], imp["private_ip"]),
                             ("interface-e2e00001", "net-e2e1", None, "192.168.0.77"))
            self.plan_exit(ws, 0)

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.interfaces(fc), {})
            self.assertTrue(self.requests(fc, "DeleteNetworkInterface"))

            self.assertCleanLog(ws)

    def test_refused_description(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(description="あ" * 501), env=fc.env())
            r = self.run_fails(ws, "validate")
            self.assertIn("expected length of description to be in the range (0 - 500), got " +
                          "あ" * 501, r.stderr)


if __name__ == "__main__":
    harness.main()
