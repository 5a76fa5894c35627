"""Configurations that Terraform generates (`plan -generate-config-out`) over import blocks, as a
user adopting existing objects gets them, under the real terraform against the local fake cloud.

Objects made by one configuration are imported into another workspace that holds only import
blocks: a public elastic IP, a DNS zone, a web proxy and a VPN connection (each of the last two
names a neighbour both by ID and by name).

- The generated file needs only what the types' docs pages (Import) say to do by hand: one side
  of each name/ID pair removed. The elastic IP's `ip_type` is written as `false` (the address is
  public), never `null`; the zone's `name_servers` are its own and plan nothing.
- After those edits the import applies and the next plan shows no changes, with no consistency
  warning in the TRACE log (a public address imported with `ip_type = false` used to plan null).
- Once the zone is gone from the cloud, the generated `name_servers` line fails neither the plan
  (it warns: an apply that creates the zone refuses the list) nor `terraform destroy`.
"""

import os
import re

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_elastic_ip" "eip" {
  ip_type           = false
  availability_zone = "east-11"
}

resource "skelvane_dns_zone" "zone" {
  name = "gen.example.org"
}

resource "skelvane_router" "rt" {
  name = "genrt"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_web_proxy" "proxy" {
  router_id   = skelvane_router.rt.id
  listen_port = "8080"
}

resource "skelvane_vpn_gateway" "gw" {
  name = "genvgw"
}

resource "skelvane_customer_gateway" "cgw" {
  ip_address = "198.51.100.9"
}

resource "skelvane_vpn_connection" "vpn" {
  type                = "IPsec"
  vpn_gateway_id      = skelvane_vpn_gateway.gw.id
  customer_gateway_id = skelvane_customer_gateway.cgw.id
}
"""

# Address -> the attribute of the made object that is its import ID (docs: Import).
IMPORTED = {
    "skelvane_elastic_ip.eip": "id",
    "skelvane_dns_zone.zone": "name",
    "skelvane_web_proxy.proxy": "router_id",
    "skelvane_vpn_connection.vpn": "id",
}

# The name/ID pairs whose both sides a generated configuration holds: the Import sections say to
# keep one of them.
PAIRS = {"router_id", "router_name", "vpn_gateway_id", "vpn_gateway_name"}


class GeneratedConfigTest(harness.TerraformTestCase):
    def test_generated_configuration_plans_clean_after_the_documented_edits(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            made = self.provider_workspace(CONFIG, env=fc.env())
            self.run_ok(made, "apply", "-auto-approve")
            blocks = ""
            for address, key in IMPORTED.items():
                blocks += 'import {\n  to = %s\n  id = "%s"\n}\n' % (
                    address, self.attributes(made, address)[key])
            ws = self.provider_workspace('provider "skelvane" {}\n' + blocks, env=fc.env())

            # The generated file fails only on the pairs (both sides written, which conflict).
            r = self.run_fails(ws, "plan", "-generate-config-out=gen.tf")
            errors = re.findall(r'Error: (.*)', r.stderr)
            conflicting = set(re.findall(r'Conflicting configuration arguments: "(\w+)"',
                                         r.stderr))
            self.assertEqual(conflicting, PAIRS, r.stderr)
            self.assertTrue(all(e.startswith("Conflicting configuration") for e in errors),
                            errors)
            path = os.path.join(ws.dir, "gen.tf")
            with open(path) as f:
                generated = f.read()
            self.assertRegex(generated, r"\n\s*ip_type\s*= false\n")
            self.assertRegex(generated, r"\n\s*name_servers\s*= \[")

            # The hand edits the docs pages name: keep the ID side of each pair.
            edited = re.sub(r"\n\s*(router_name|vpn_gateway_name)\s*=.*", "", generated)
            with open(path, "w") as f:
                f.write(edited)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("4 imported, 0 added, 0 changed, 0 destroyed", r.stdout)
            self.plan_exit(ws, 0)
            self.assertEqual(ws.consistency_warnings(), [], "consistency warnings")

            # The zone gone from the cloud: its generated name_servers line only warns.
            fc.control("DELETE", "/_fake/objects/hosted_zones/gen.example.org")
            r = self.plan_exit(ws, 2)
            self.assertIn("name_servers is filled by the service and never sent", r.stdout)
            self.run_ok(ws, "destroy", "-auto-approve")
            for address in IMPORTED:
                self.assertIsNone(self.state_instance(ws, address), address)
            self.assertEqual(ws.consistency_warnings(), [], "consistency warnings")


if __name__ == "__main__":
    harness.main()
