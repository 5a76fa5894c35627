"""A renamed gateway or router is the same neighbour: under the real terraform, against the fake
cloud.

A VPN connection names its VPN gateway and its customer gateway by name, a web proxy names its
router by name. Renaming the three neighbours (each renames in place) is one apply that sends the
three renames and nothing for the connection or the proxy (no replacement, no tunnel taken
down): both record the new names under the same IDs and the next plan is empty. Around it: an
import after the rename plans nothing; a name that another gateway or router holds is a move,
whose replacement the plan shows (with the neighbour's ID it looked up); a move by ID plans the
replacement at once; the destroy leaves nothing in the cloud.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "lan" {
  private_lan_name = "proxylan"
  cidr_block       = "192.168.50.0/24"
}

resource "skelvane_vpn_gateway" "a" {
  name = "%(vgw)s"
}

resource "skelvane_vpn_gateway" "b" {
  name = "vgwb"
}

resource "skelvane_customer_gateway" "a" {
  name       = "%(cgw)s"
  ip_address = "198.51.100.20"
  type       = "IPsec"
}

resource "skelvane_vpn_connection" "c" {
  type                  = "IPsec"
  %(conn_by)s
  customer_gateway_name = skelvane_customer_gateway.a.name
}

resource "skelvane_router" "a" {
  name = "%(rtr)s"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.lan.network_id
    ip_address = "192.168.50.1"
  }
}

resource "skelvane_router" "b" {
  name = "rtrb"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.lan.network_id
    ip_address = "192.168.50.2"
  }
}

resource "skelvane_web_proxy" "p" {
  %(proxy_by)s
  listen_interface_network_id = skelvane_private_lan.lan.network_id
  listen_port                 = "8080"
}
"""

CONN = "skelvane_vpn_connection.c"
PROXY = "skelvane_web_proxy.p"
# Each way the connection and the proxy may name their neighbour ("a" or "b").
BY_NAME = ("vpn_gateway_name = skelvane_vpn_gateway.%s.name",
           "router_name = skelvane_router.%s.name")
BY_ID = ("vpn_gateway_id = skelvane_vpn_gateway.%s.vpn_gateway_id",
         "router_id = skelvane_router.%s.id")


def config(vgw="vgwa", cgw="cgwa", rtr="rtra", on="a", by=BY_NAME):
    return CONFIG % dict(vgw=vgw, cgw=cgw, rtr=rtr, conn_by=by[0] % on, proxy_by=by[1] % on)


class GatewayRouterRenameTest(harness.TerraformTestCase):
    def sent(self, fc):
        """(action, attribute, value) of each change request since the last look, sorted."""
        return sorted((e["action"], dict(e["params"]).get("Attribute", ""),
                       dict(e["params"]).get("Value", "")) for e in self.writes(fc))

    def neighbours(self, ws):
        """The connection's gateways and the proxy's router as the state records them."""
        c, p = self.attributes(ws, CONN), self.attributes(ws, PROXY)
        return {"conn": c["id"], "proxy": p["id"],
                "vgw": (c["vpn_gateway_id"], c["vpn_gateway_name"]),
                "cgw": (c["customer_gateway_id"], c["customer_gateway_name"]),
                "rtr": (p["router_id"], p["router_name"])}

    def ids(self, ws, which):
        return {"vgw": self.attributes(ws, "skelvane_vpn_gateway." + which)["vpn_gateway_id"],
                "cgw": self.attributes(ws, "skelvane_customer_gateway.a")["customer_gateway_id"],
                "rtr": self.attributes(ws, "skelvane_router." + which)["id"]}

    def test_renamed_neighbours_send_only_their_renames(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.plan_exit(ws, 0)
            before = self.neighbours(ws)
            a = self.ids(ws, "a")

            # The three renames: planned in place, applied as the renames alone.
            self.write_main_tf(ws, config(vgw="vgwa2", cgw="cgwa2", rtr="rtra2"))
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 0 to add, 5 to change, 0 to destroy.", r.stdout)
            self.writes(fc)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 0 added, 5 changed, 0 destroyed.", r.stdout)
            self.assertEqual(self.sent(fc), [
                ("UlmixModifyCustomerGatewayAttribute", "ulmixCustomerGatewayName", "cgwa2"),
                ("UlmixModifyRouterAttribute", "routerName", "rtra2"),
                ("UlmixModifyVpnGatewayAttribute", "ulmixVpnGatewayName", "vgwa2")])
            self.assertEqual(self.neighbours(ws), dict(
                before, vgw=(a["vgw"], "vgwa2"), cgw=(a["cgw"], "cgwa2"), rtr=(a["rtr"], "rtra2")))
            self.plan_exit(ws, 0)
            self.assertCleanLog(ws)

            # Imported again after the renames, both are what the configuration names.
            for address in (CONN, PROXY):
                self.run_ok(ws, "state", "rm", address)
            ws.write("imports.tf", "".join('import {\n  to = %s\n  id = "%s"\n}\n' % (address, i)
                                           for address, i in ((CONN, before["conn"]),
                                                              (PROXY, before["proxy"]))))
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 2 imported, 0 added, 0 changed, 0 destroyed.", r.stdout)
            self.assertEqual(self.sent(fc), [])
            ws.write("imports.tf", "")
            self.plan_exit(ws, 0)

            # A name that another gateway or router holds: the plan looks it up and shows both
            # replacements, forced by the name; the apply moves them.
            renamed = dict(vgw="vgwa2", cgw="cgwa2", rtr="rtra2")
            self.write_main_tf(ws, config(on="b", **renamed))
            b = self.ids(ws, "b")
            changes = self.plan_changes(ws)
            for address, key in ((CONN, "vpn_gateway_name"), (PROXY, "router_name")):
                self.assertEqual(changes[address]["actions"], ["delete", "create"], address)
                self.assertEqual(changes[address]["replace_paths"], [[key]], address)
            self.writes(fc)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 2 added, 0 changed, 2 destroyed.", r.stdout)
            made = sorted((e["action"], dict(e["params"]).get("UlmixVpnGatewayName"),
                           dict(e["params"]).get("RouterName")) for e in self.writes(fc)
                          if e["action"] in ("CreateVpnConnection", "UlmixCreateWebProxy"))
            self.assertEqual(made, [("CreateVpnConnection", "vgwb", None),
                                    ("UlmixCreateWebProxy", None, "rtrb")])
            self.assertEqual(self.neighbours(ws)["vgw"], (b["vgw"], "vgwb"))
            self.assertEqual(self.neighbours(ws)["rtr"], (b["rtr"], "rtrb"))
            self.plan_exit(ws, 0)

            # Back by ID: another ID is another object, whose replacement the plan shows.
            self.write_main_tf(ws, config(on="a", by=BY_ID, **renamed))
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 2 to add, 0 to change, 2 to destroy.", r.stdout)
            self.writes(fc)
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertLessEqual({"CreateVpnConnection", "DeleteVpnConnection",
                                  "UlmixCreateWebProxy", "UlmixDeleteWebProxy"},
                                 {action for action, _, _ in self.sent(fc)})
            self.assertEqual(self.neighbours(ws)["vgw"], (a["vgw"], "vgwa2"))
            self.assertEqual(self.neighbours(ws)["rtr"], (a["rtr"], "rtra2"))
            self.plan_exit(ws, 0)
            self.assertCleanLog(ws)

            self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=10")
            self.assertEqual(ws.state()["resources"], [])
            cloud = fc.control("GET", "/_fake/state")
            for kind in ("vpn_connections", "web_proxies", "vpn_gateways", "customer_gateways",
                         "routers", "private_lans"):
                self.assertEqual(cloud.get(kind, []), [], kind)


if __name__ == "__main__":
    harness.main()
