"""skelvane_route_table under the real terraform, against the local fake cloud.

The table is created with routes to an address, a network ID and a LAN name (every target sent,
the unset ones empty), planned again with no changes, changed in place (removed routes and a
route whose target moved are deleted before the new ones are created), made to forget a route
added behind Terraform's back, replaced, imported and
destroyed. The TRACE log may hold no error, no consistency warning and no secret.
"""

import harness

TABLE = """
provider "skelvane" {}

resource "skelvane_route_table" "t" {
%s}
"""

ROUTE = """  route {
    cidr_block = "%s"
    %s = "%s"
  }
"""

# The members the signature adds to every request.
SIGNING = {"AccessKeyId", "Signature", "SignatureMethod", "SignatureVersion", "Timestamp"}


def table(*routes):
    return TABLE % "".join(ROUTE % r for r in routes)


FIRST = table(("10.10.0.0/16", "ip_address", "192.168.0.254"),
              ("10.20.0.0/16", "network_id", "net-COMMON_PRIVATE"),
              ("10.30.0.0/16", "network_name", "lanone"))
SECOND = table(("10.10.0.0/16", "network_id", "net-COMMON_GLOBAL"),
               ("10.30.0.0/16", "network_name", "lanone"),
               ("10.40.0.0/16", "ip_address", "192.168.0.253"))


def routes_of(attrs):
    return {r["cidr_block"]: (r["ip_address"], r["network_id"], r["network_name"])
            for r in attrs["route"]}


class RouteTableTest(harness.TerraformTestCase):
    def tables(self, fc):
        return self.cloud_objects(fc, "route_tables", "route_table_id")

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            # The LAN the routes name: the cloud refuses a route to a network no LAN holds.
            fc.control("POST", "/_fake/objects/private_lans",
                       {"network_id": "net-lanone", "private_lan_name": "lanone",
                        "cidr_block": "10.30.0.0/24"})
            env = fc.env()
            ws = self.provider_workspace(FIRST, env=env)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            (created,) = self.requests(fc, "CreateRouteTable")
            self.assertEqual(set(created) - SIGNING, {"Action", "Version"})
            sent = {c["DestinationCidrBlock"]: (c["IpAddress"], c["NetworkId"], c["NetworkName"])
                    for c in self.requests(fc, "CreateRoute")}
            self.assertEqual(sent, {"10.10.0.0/16": ("192.168.0.254", "", ""),
                                    "10.20.0.0/16": ("", "net-COMMON_PRIVATE", ""),
                                    "10.30.0.0/16": ("", "", "lanone")})
            attrs = self.attributes(ws, "skelvane_route_table.t")
            self.assertEqual(attrs["route_table_id"], attrs["id"])
            self.assertEqual(routes_of(attrs),
                             {"10.10.0.0/16": ("192.168.0.254", None, None),
                              "10.20.0.0/16": (None, "net-COMMON_PRIVATE", None),
                              "10.30.0.0/16": (None, None, "lanone")})
            self.plan_exit(ws, 0)

            # In place: the dropped route and the one whose target moved go first.
            self.clear_requests(fc)
            self.write_main_tf(ws, SECOND)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            calls = [(e["action"], dict(e["params"]).get("DestinationCidrBlock"))
                     for e in self.request_log(fc) if e["action"] in ("DeleteRoute", "CreateRoute")]
            self.assertEqual(sorted(calls[:2]), [("DeleteRoute", "10.10.0.0/16"),
                                                 ("DeleteRoute", "10.20.0.0/16")])
            self.assertEqual(sorted(calls[2:]), [("CreateRoute", "10.10.0.0/16"),
                                                 ("CreateRoute", "10.40.0.0/16")])
            attrs = self.attributes(ws, "skelvane_route_table.t")
            cloud = {r["destination_cidr_block"]: r["network_id"]
                     for r in self.tables(fc)[attrs["id"]]["routes"]}
            self.assertEqual(cloud, {"10.10.0.0/16": "net-COMMON_GLOBAL",
                                     "10.30.0.0/16": "net-lanone", "10.40.0.0/16": ""})
            self.plan_exit(ws, 0)

            # A route added behind Terraform's back is read by its network ID and deleted.
            routes = self.tables(fc)[attrs["id"]]["routes"]
            fc.control("POST", "/_fake/objects/route_tables/%s" % attrs["id"], {"routes": routes + [
                {"destination_cidr_block": "10.50.0.0/16", "ip_address": "",
                 "network_id": "net-COMMON_GLOBAL", "network_name": ""}]})
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            self.assertEqual([c["DestinationCidrBlock"] for c in self.requests(fc, "DeleteRoute")],
                             ["10.50.0.0/16"])
            self.assertEqual(self.requests(fc, "CreateRoute"), [])

            # Replaced on demand (no argument forces it): a new table with the same routes.
            r = self.run_ok(ws, "apply", "-auto-approve", "-replace=skelvane_route_table.t")
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            replaced = self.attributes(ws, "skelvane_route_table.t")
            self.assertEqual(list(self.tables(fc)), [replaced["id"]])
            self.assertNotEqual(replaced["id"], attrs["id"])
            self.assertEqual(routes_of(replaced), routes_of(attrs))

            # Import by table ID: its routes come back with the network ID and the LAN name the
            # answer holds, so a configuration that names the LAN either way plans nothing.
            seeded = fc.control("POST", "/_fake/objects/route_tables", {"routes": [
                {"destination_cidr_block": "10.60.0.0/16", "ip_address": "",
                 "network_id": "net-COMMON_PRIVATE", "network_name": ""},
                {"destination_cidr_block": "10.70.0.0/16", "ip_address": "",
                 "network_id": "net-lanone", "network_name": "lanone"}]})
            ws.write("imported.tf", 'resource "skelvane_route_table" "imp" {\n'
                                    '  route {\n    cidr_block = "10.60.0.0/16"\n'
                                    '    network_id = "net-COMMON_PRIVATE"\n  }\n'
                                    '  route {\n    cidr_block = "10.70.0.0/16"\n'
                                    '    network_name = "lanone"\n  }\n}\n')
            r = self.run_ok(ws, "import", "skelvane_route_table.imp", seeded["route_table_id"])
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_route_table.imp")
            self.assertEqual(routes_of(imp), {"10.60.0.0/16": (None, "net-COMMON_PRIVATE", None),
                                              "10.70.0.0/16": (None, "net-lanone", "lanone")})
            self.plan_exit(ws, 0)

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.tables(fc), {})
            self.assertCleanLog(ws)
            self.assertNotIn(env["SKELVANE_SECRET_ACCESS_KEY"], ws.trace_log())


if __name__ == "__main__":
    harness.main()
