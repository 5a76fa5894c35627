"""The VPN resource types under the real terraform, against the local fake cloud.

Each type walks through create, a plan with no changes, an in-place change (where it has one),
a replacement, a deletion behind Terraform's back (the refresh forgets it, the plan creates it
again), an import and destroy, with the TRACE log free of errors and consistency warnings.

- skelvane_customer_gateway: the type the cloud does not report is kept as written or inferred
  from the LAN-side block; a create sends the name and description once more.
"""

import harness

CUSTOMER_GATEWAY = """
provider "skelvane" {}

resource "skelvane_customer_gateway" "c" {
  ip_address          = "%(ip)s"
  lan_side_cidr_block = "192.168.0.0/24"
  %(extra)s
}
"""


class CustomerGatewayTest(harness.TerraformTestCase):
    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(CUSTOMER_GATEWAY % dict(ip="198.51.100.10", extra='''
  name        = "office"
  description = "first"'''), env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            (sent,) = self.requests(fc, "CreateCustomerGateway")
            self.assertEqual((sent["IpAddress"], sent["UlmixCustomerGatewayName"],
                              sent["UlmixLanSideIpAddress"]), ("198.51.100.10", "office", ""))
            self.assertNotIn("Type", sent)
            # The create sends the name, then the description, once more.
            self.assertEqual([(m["Attribute"], m["Value"])
                              for m in self.requests(fc, "UlmixModifyCustomerGatewayAttribute")],
                             [("ulmixCustomerGatewayName", "office"),
                              ("ulmixCustomerGatewayDescription", "first")])
            gw = self.attributes(ws, "skelvane_customer_gateway.c")
            self.assertEqual((gw["customer_gateway_id"], gw["type"]), (gw["id"], "IPsec"))
            self.plan_exit(ws, 0)

            # The description changes in place, one request.
            self.clear_requests(fc)
            self.write_main_tf(ws, CUSTOMER_GATEWAY % dict(ip="198.51.100.10", extra='''
  name        = "office"
  description = "second"'''))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            self.assertEqual([(m["Attribute"], m["Value"])
                              for m in self.requests(fc, "UlmixModifyCustomerGatewayAttribute")],
                             [("ulmixCustomerGatewayDescription", "second")])
            self.plan_exit(ws, 0)

            # A configured type stays as written; a new address replaces the gateway.
            self.write_main_tf(ws, CUSTOMER_GATEWAY % dict(ip="198.51.100.11", extra='''
  name        = "office"
  type        = "IPsec VTI"'''))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            replaced = self.attributes(ws, "skelvane_customer_gateway.c")
            self.assertNotEqual(replaced["id"], gw["id"])
            self.assertEqual(replaced["type"], "IPsec VTI")
            self.plan_exit(ws, 0)

            # Deleted behind Terraform's back: the refresh forgets it, the plan creates it again.
            fc.control("DELETE", "/_fake/objects/customer_gateways/%s" % replaced["id"])
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_customer_gateway.c will be created", r.stdout)

            # Import by ID: without a LAN-side block the type is taken for L2TPv3 / IPsec.
            seeded = fc.control("POST", "/_fake/objects/customer_gateways",
                                {"ip_address": "203.0.113.77"})
            ws.write("imported.tf", 'resource "skelvane_customer_gateway" "imp" {\n'
                                    '  ip_address = "203.0.113.77"\n}\n')
            r = self.run_ok(ws, "import", "skelvane_customer_gateway.imp",
                            seeded["customer_gateway_id"])
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_customer_gateway.imp")
            self.assertEqual((imp["ip_address"], imp["type"]), ("203.0.113.77", "L2TPv3 / IPsec"))

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.cloud_objects(fc, "customer_gateways", "customer_gateway_id"),
                             {})
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
