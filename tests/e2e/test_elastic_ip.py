"""skelvane_elastic_ip under the real terraform, against the local fake cloud.

One workspace walks a public and a private address through create (a description goes out after
the allocation, none without one), a no-op plan, an in-place description removal, a replacement
by a new zone, a release made behind Terraform's back, an import of a private address and
destroy. The TRACE log may hold no error and no consistency warning.
"""

import re

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_elastic_ip" "pub" {
  ip_type           = false
  availability_zone = "jp-east-11"
  %(pub_description)s
}

resource "skelvane_elastic_ip" "priv" {
  ip_type           = true
  availability_zone = "%(priv_zone)s"
}
%(extra)s
"""

IMPORTED = """
resource "skelvane_elastic_ip" "imp" {
  ip_type           = true
  availability_zone = "jp-east-12"
  description       = "made elsewhere"
}
"""


def config(pub_description='description = "web front"', priv_zone="jp-east-11", extra=""):
    return CONFIG % dict(pub_description=pub_description, priv_zone=priv_zone, extra=extra)


class ElasticIpTest(harness.TerraformTestCase):
    def addresses(self, fc):
        return self.cloud_objects(fc, "addresses", "address")

    def resource(self, ws, name):
        return self.attributes(ws, "skelvane_elastic_ip." + name)

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(), env=fc.env())

            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Apply complete! Resources: 2 added, 0 changed, 0 destroyed.", r.stdout)
            pub, priv = self.resource(ws, "pub"), self.resource(ws, "priv")
            # Only the member of the address's kind is set; the other stays empty.
            self.assertEqual((pub["ip_type"], pub["public_ip"], pub["private_ip"] or ""),
                             (False, pub["id"], ""))
            self.assertEqual((priv["ip_type"], priv["private_ip"], priv["public_ip"] or ""),
                             (True, priv["id"], ""))
            self.assertTrue(priv["id"].startswith("10."), priv["id"])
            self.assertEqual(pub["description"], "web front")
            allocations = sorted((a["UlmixPrivateIp"], a["Placement.AvailabilityZone"])
                                 for a in self.requests(fc, "AllocateAddress"))
            self.assertEqual(allocations, [("false", "jp-east-11"), ("true", "jp-east-11")])
            self.assertTrue(all("Description" not in a
                                for a in self.requests(fc, "AllocateAddress")))
            # Only the address with a description is modified, through the public member.
            (modify,) = self.requests(fc, "UlmixModifyAddressAttribute")
            self.assertEqual(modify, {**modify, "PublicIp": pub["id"], "Attribute": "description",
                                      "Value": "web front"})
            # The private address is described through the private member.
            described = self.requests(fc, "DescribeAddresses")
            self.assertIn(priv["id"], [q.get("PrivateIpAddress.1") for q in described])

            r = self.plan_exit(ws, 0)
            self.assertIn("No changes.", r.stdout)

            # Removing the description clears it in place with an empty value.
            self.clear_requests(fc)
            self.write_main_tf(ws, config(pub_description=""))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            (modify,) = self.requests(fc, "UlmixModifyAddressAttribute")
            self.assertEqual((modify["PublicIp"], modify["Value"]), (pub["id"], ""))
            self.assertEqual(self.addresses(fc)[pub["id"]]["description"], "")

            # A new zone replaces the private address; the old one is released by its member.
            self.clear_requests(fc)
            self.write_main_tf(ws, config(pub_description="", priv_zone="jp-east-12"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            (release,) = self.requests(fc, "ReleaseAddress")
            self.assertEqual(release.get("PrivateIpAddress"), priv["id"])
            self.assertNotIn("PublicIp", release)
            new_priv = self.resource(ws, "priv")
            self.assertEqual(self.addresses(fc)[new_priv["id"]]["availability_zone"],
                             "jp-east-12")

            # Released behind Terraform's back: the refresh forgets it, the plan allocates again.
            fc.control("DELETE", "/_fake/objects/addresses/%s" % pub["id"])
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_elastic_ip.pub will be created", r.stdout)
            self.assertIn("Plan: 1 to add, 0 to change, 0 to destroy.", r.stdout)

            # Import of a private address: the describe answer fills ip_type and private_ip.
            fc.control("POST", "/_fake/objects/addresses",
                       {"private": True, "availability_zone": "jp-east-12",
                        "address": "10.9.9.9", "description": "made elsewhere"})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_elastic_ip.imp", "10.9.9.9")
            self.assertIn("Import successful!", r.stdout)
            imp = self.resource(ws, "imp")
            self.assertEqual((imp["id"], imp["ip_type"], imp["private_ip"], imp["public_ip"] or "",
                              imp["availability_zone"], imp["description"]),
                             ("10.9.9.9", True, "10.9.9.9", "", "jp-east-12", "made elsewhere"))

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.addresses(fc), {})

            self.assertCleanLog(ws)

    def test_refused_description_and_lost_allocation(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_elastic_ip" "long" {
  ip_type           = false
  availability_zone = "jp-east-11"
  description       = "%s"
}
""" % ("あ" * 41), env=fc.env())
            r = self.run_fails(ws, "validate")
            self.assertIn("expected length of description to be in the range (0 - 40), got " +
                          "あ" * 41, r.stderr)

            # An allocation whose answer is lost fails the apply and records nothing.
            self.write_main_tf(ws, config(pub_description=""))
            fc.control("POST", "/_fake/faults", {"action": "AllocateAddress", "kind": "drop"})
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn("failed creating elastic ip: ", r.stderr)
            ids = [res["instances"][0]["attributes"]["id"]
                   for res in (ws.state() or {"resources": []})["resources"]]
            self.assertNotIn("", ids)

    def test_an_internal_error_after_the_cloud_acted(self):
        """An allocation that the cloud carried out and answered with 400 "InternalError": a
        server that failed inside proves nothing about what it did, at any status. The error
        names the address with its import command, the state keeps nothing and nothing is sent
        twice; imported as told, the address plans no change and the cloud holds one."""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_elastic_ip" "ip" {
  ip_type           = false
  availability_zone = "jp-east-11"
  description       = "after an internal error"
}
""", env=fc.env())
            fc.control("POST", "/_fake/faults", {
                "action": "AllocateAddress", "kind": "error", "status": 400,
                "code": "InternalError", "message": "We encountered an internal error.",
                "after": True})
            r = self.run_fails(ws, "apply", "-auto-approve")
            [address] = self.addresses(fc)
            text = " ".join(w for w in r.stderr.split() if w != "\u2502")
            self.assertIn("InternalError", text)
            self.assertIn("terraform import <ADDRESS> %s`" % address, text)
            self.assertEqual(len(self.requests(fc, "AllocateAddress")), 1)
            self.assertIsNone(self.state_instance(ws, "skelvane_elastic_ip.ip"))

            self.run_ok(ws, "import", "skelvane_elastic_ip.ip", address)
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            self.assertEqual(list(self.addresses(fc)), [address])
            self.assertEqual(len(self.requests(fc, "AllocateAddress")), 1)
            self.assertEqual(self.resource(ws, "ip")["description"], "after an internal error")


    def test_a_sibling_still_on_the_wire_when_the_wait_ends_is_never_offered(self):
        """Twenty addresses at once: one allocation's answer is lost after the cloud acted, and
        a sibling's is held (the cloud made its address at once) beyond the time a lost create
        waits for the run's creates on the wire (its cleanup budget, 15 s). Its listing shows
        both new addresses, and which is whose no answer can tell yet: the error names them
        apart, says that another create of this run had not been answered when the wait ended,
        and offers neither. The sibling's answer then lands in the state as its own; the one no
        resource holds is the lost create's, and imported as told the plan is empty."""
        hold = 25  # seconds: beyond the 15 s a lost create waits, well within the apply
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_elastic_ip" "ip" {
  count             = 20
  ip_type           = false
  availability_zone = "jp-east-11"
}
""", env=fc.env())
            # The first allocation acts and loses its answer once the second has arrived, which
            # the cloud carries out at once and answers `hold` seconds later.
            fc.control("POST", "/_fake/faults", {
                "action": "AllocateAddress", "kind": "error", "status": 500, "after": True,
                "until": "AllocateAddress", "delay": 60})
            fc.control("POST", "/_fake/faults", {
                "action": "AllocateAddress", "kind": "delay", "after": True, "delay": hold})
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            made = set(self.addresses(fc))
            self.assertEqual(len(made), 20)
            held = {i["index_key"]: i["attributes"]["id"]
                    for res in ws.state()["resources"] for i in res["instances"]}
            [lost] = [n for n in range(20) if n not in held]
            [mine] = made - set(held.values())
            text = " ".join(w for w in r.stderr.split() if w not in ("\u2502", "\u2577",
                                                                      "\u2575"))
            self.assertIn("with skelvane_elastic_ip.ip[%d]," % lost, text)
            self.assertEqual(text.count("Error: failed"), 1, text)
            # Named apart: its own address and the sibling's, which landed in the state as the
            # sibling's.
            self.assertRegex(text, r'Listed, new since the request and alike: "[^"]+", "[^"]+"\. '
                                   r"Another create of this run had not been answered when the "
                                   r"wait ended, and it may have made any of them, so none is "
                                   r"offered for import\.")
            said = re.search(r'alike: "([^"]+)", "([^"]+)"\.', text).groups()
            self.assertIn(mine, said)
            [sibling] = set(said) - {mine}
            self.assertIn(sibling, held.values())
            self.assertEqual(harness.offered_imports(r.stderr, "skelvane_elastic_ip"), [])

            # Once the run has ended, the one no resource holds is the lost create's.
            self.run_ok(ws, "import", "skelvane_elastic_ip.ip[%d]" % lost, mine)
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(list(self.addresses(fc)), [])

if __name__ == "__main__":
    harness.main()
