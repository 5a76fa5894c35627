"""skelvane_private_lan and skelvane_router under the real terraform, against the local fake cloud.

The LAN walks through create with only its block (name and zone come from the cloud), an empty
plan, in-place changes (one modify request each, name first), a replacement by a new zone, an
import and destroy. The router sits on the common global
network and on a LAN named both by ID and by name (one key, taken once: a second take of it
would hang), converges with the DHCP default, changes in place, is replaced,
imported and destroyed; its route table and NAT table, deleted behind its
back, are made and associated again in one apply. The TRACE log may hold no error and no
consistency warning.
"""

import harness

LAN = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  cidr_block = "%(cidr)s"
  %(extra)s
}
"""

ROUTER = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  cidr_block       = "192.168.10.0/24"
  private_lan_name = "lanone"
}

resource "skelvane_router" "r" {
  name        = "%(name)s"
  description = "%(description)s"
  type        = "%(type)s"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.l.network_id
    ip_address = "192.168.10.1"
  }
  network_interface {
    network_name = skelvane_private_lan.l.private_lan_name
    dhcp         = false
  }
}
"""


def router_config(name="rtrone", description="first", type_="small"):
    return ROUTER % dict(name=name, description=description, type=type_)


class PrivateLanTest(harness.TerraformTestCase):
    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(LAN % dict(cidr="192.168.0.0/24", extra=""),
                                         env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            (sent,) = self.requests(fc, "UlmixCreatePrivateLan")
            self.assertEqual((sent["AccountingType"], sent["AvailabilityZone"],
                              sent["Description"], sent["PrivateLanName"]), ("2", "", "", ""))
            lan = self.attributes(ws, "skelvane_private_lan.l")
            self.assertEqual((lan["network_id"], lan["cidr_block"]), (lan["id"], "192.168.0.0/24"))
            self.assertTrue(lan["private_lan_name"] and lan["availability_zone"])
            self.plan_exit(ws, 0)

            # Name, block and description change in place, one request each, in that order.
            self.clear_requests(fc)
            self.write_main_tf(ws, LAN % dict(cidr="192.168.1.0/24", extra='''
  private_lan_name = "lantwo"
  description      = "second"'''))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            self.assertEqual([(m["NetworkId"], m["Attribute"], m["Value"])
                              for m in self.requests(fc, "UlmixModifyPrivateLanAttribute")],
                             [(lan["id"], "privateLanName", "lantwo"),
                              (lan["id"], "cidrBlock", "192.168.1.0/24"),
                              (lan["id"], "description", "second")])
            self.plan_exit(ws, 0)

            # A zone change replaces the LAN.
            self.write_main_tf(ws, LAN % dict(cidr="192.168.1.0/24", extra='''
  private_lan_name  = "lantwo"
  description       = "second"
  availability_zone = "east-12b"'''))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            replaced = self.attributes(ws, "skelvane_private_lan.l")
            self.assertNotEqual(replaced["id"], lan["id"])

            # Import by network ID.
            fc.control("POST", "/_fake/objects/private_lans",
                       {"network_id": "net-imp1", "cidr_block": "10.1.0.0/24"})
            ws.write("imported.tf", 'resource "skelvane_private_lan" "imp" {\n'
                                    '  cidr_block = "10.1.0.0/24"\n}\n')
            r = self.run_ok(ws, "import", "skelvane_private_lan.imp", "net-imp1")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_private_lan.imp")
            self.assertEqual((imp["network_id"], imp["cidr_block"]), ("net-imp1", "10.1.0.0/24"))

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.cloud_objects(fc, "private_lans", "network_id"), {})
            self.assertCleanLog(ws)


class RouterTest(harness.TerraformTestCase):
    def routers(self, fc):
        return self.cloud_objects(fc, "routers", "router_id")

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(router_config(), env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 2 added, 0 changed, 0 destroyed.", r.stdout)
            (sent,) = self.requests(fc, "UlmixCreateRouter")
            self.assertEqual((sent["RouterName"], sent["Type"], sent["AccountingType"],
                              sent["AvailabilityZone"]), ("rtrone", "small", "2", ""))
            self.assertNotIn("SecurityGroup.1", sent)
            router = self.attributes(ws, "skelvane_router.r")
            self.assertEqual(router["router_id"], router["id"])
            nics = {(n["network_id"], n["network_name"]): n for n in router["network_interface"]}
            lan = self.attributes(ws, "skelvane_private_lan.l")["network_id"]
            self.assertEqual(set(nics), {("net-COMMON_GLOBAL", None), (lan, None),
                                         (None, "lanone")})
            self.assertTrue(nics[("net-COMMON_GLOBAL", None)]["dhcp"])
            self.assertFalse(nics[(None, "lanone")]["dhcp"])
            # The DHCP default converges with what the read records.
            self.plan_exit(ws, 0)
            # Imported again, its LAN interfaces hold both the ID and the name, and the address
            # the cloud gave: the interface written by name without an address is that
            # interface, nothing is replaced.
            self.run_ok(ws, "state", "rm", "skelvane_router.r")
            self.run_ok(ws, "import", "skelvane_router.r", router["id"])
            imported = self.attributes(ws, "skelvane_router.r")
            self.assertEqual(sorted(n["ip_address"] for n in imported["network_interface"]
                                    if n["network_name"] == "lanone"),
                             ["192.168.10.1", "192.168.10.200"])
            self.plan_exit(ws, 0)

            # Description, name and type change in place, in that order.
            self.clear_requests(fc)
            self.write_main_tf(ws, router_config(name="rtrtwo", description="second",
                                                 type_="medium"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            self.assertEqual([(m["Attribute"], m["Value"])
                              for m in self.requests(fc, "UlmixModifyRouterAttribute")],
                             [("description", "second"), ("routerName", "rtrtwo"),
                              ("type", "medium")])
            self.plan_exit(ws, 0)

            # A zone change replaces the router.
            ws.write("zone.tf", "")
            self.write_main_tf(ws, router_config(name="rtrtwo", description="second",
                                                 type_="medium").replace(
                'type        = "medium"',
                'type        = "medium"\n  availability_zone = "east-12b"'))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            replaced = self.attributes(ws, "skelvane_router.r")
            self.assertEqual(list(self.routers(fc)), [replaced["id"]])

            # Import by router ID.
            seeded = fc.control("POST", "/_fake/objects/routers", {"router_name": "rtrimp"})
            rid = next(i for i in self.routers(fc) if i != replaced["id"])
            ws.write("imported.tf", 'resource "skelvane_router" "imp" {\n'
                                    '  network_interface {\n'
                                    '    network_id = "net-COMMON_GLOBAL"\n  }\n}\n')
            r = self.run_ok(ws, "import", "skelvane_router.imp", rid)
            self.assertIn("Import successful!", r.stdout)
            self.assertEqual(self.attributes(ws, "skelvane_router.imp")["name"], "rtrimp")

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.routers(fc), {})
            self.assertCleanLog(ws)

    def test_security_group_drift(self):
        """A group removed behind Terraform's back shows in the plan and is set again; once the
        configuration drops it too, nothing is left to do; a deregister of a group that is no
        longer there (the state not refreshed) is done."""
        grouped = """
provider "skelvane" {}

resource "skelvane_router" "g" {
  name = "rtrfw"
  %s
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/objects/security_groups", {"group_name": "fw1"})
            ws = self.provider_workspace(grouped % 'security_group = "fw1"', env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            rid = self.attributes(ws, "skelvane_router.g")["id"]
            self.assertEqual(self.routers(fc)[rid]["security_groups"], ["fw1"])
            self.plan_exit(ws, 0)

            def drop_out_of_band():
                fc.control("POST", "/_fake/objects/routers/%s" % rid, {"security_groups": []})

            drop_out_of_band()
            r = self.plan_exit(ws, 2)
            self.assertRegex(r.stdout, r'\+ security_group += "fw1"')
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.routers(fc)[rid]["security_groups"], ["fw1"])
            self.plan_exit(ws, 0)

            drop_out_of_band()
            self.write_main_tf(ws, grouped % "")
            self.plan_exit(ws, 0)

            self.write_main_tf(ws, grouped % 'security_group = "fw1"')
            self.run_ok(ws, "apply", "-auto-approve")
            drop_out_of_band()
            self.write_main_tf(ws, grouped % "")
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve", "-refresh=false")
            self.assertEqual(len(self.requests(fc, "UlmixDeregisterRoutersFromSecurityGroup")), 1)
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")


TABLES = """
provider "skelvane" {}

resource "skelvane_route_table" "t" {}

resource "skelvane_nat_table" "n" {}

resource "skelvane_router" "r" {
  name           = "rtrtables"
  route_table_id = skelvane_route_table.t.id
  nat_table_id   = skelvane_nat_table.n.id
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""


class TablesGoneUnderARouterTest(harness.TerraformTestCase):
    """A route table or NAT table deleted behind Terraform's back takes its association with it
    (the service refuses to delete a table in use): one apply makes the table again and
    associates it afresh, sending nothing else, and the next plan is empty."""

    def test_tables_deleted_out_of_band(self):
        cases = [("skelvane_route_table.t", "route_tables", "route_table_id",
                  ["CreateRouteTable", "AssociateRouteTable"]),
                 ("skelvane_nat_table.n", "nat_tables", "nat_table_id",
                  ["UlmixCreateNatTable", "UlmixAssociateNatTable"])]
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(TABLES, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            for address, kind, attribute, sent in cases:
                with self.subTest(kind):
                    gone = self.attributes(ws, address)["id"]
                    fc.control("DELETE", "/_fake/objects/%s/%s" % (kind, gone))
                    self.clear_requests(fc)
                    r = self.run_ok(ws, "apply", "-auto-approve")
                    self.assertIn("Resources: 1 added, 1 changed, 0 destroyed.", r.stdout)
                    self.assertEqual([(e["action"], e["code"]) for e in self.writes(fc)],
                                     [(action, None) for action in sent])
                    made = self.attributes(ws, address)["id"]
                    router = self.attributes(ws, "skelvane_router.r")
                    self.assertEqual(router[attribute], made)
                    self.assertEqual(self.cloud_objects(fc, "routers", "router_id")
                                     [router["id"]][attribute], made)
                    self.plan_exit(ws, 0)
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            for kind, key in (("routers", "router_id"), ("route_tables", "route_table_id"),
                              ("nat_tables", "nat_table_id")):
                self.assertEqual(self.cloud_objects(fc, kind, key), {}, kind)
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
