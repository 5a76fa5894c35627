"""skelvane_web_proxy under the real terraform, against the local fake cloud.

A proxy on a router (named by ID) is created with every member sent (the unset ones empty) and
both members of each pair read back, planned again with no changes, changed in place (one modify
request per attribute in a fixed order, each followed by a wait for the router), moved to another
router (a replacement), imported by its router's ID,
moved to networks named by what is known only in the apply (a new LAN's ID, a name made of it: the
other member of the pair is unknown in the plan, one apply does it), moved by name to a LAN that
the same apply replaces (the ID beside the name is not the one the LAN has at plan time) and
destroyed. The TRACE log may hold no error, no consistency warning and no secret.
"""

import harness

ROUTERS = """
provider "skelvane" {}

resource "skelvane_router" "a" {
  name = "rtra"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
  }
}

resource "skelvane_router" "b" {
  name = "rtrb"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""

PROXY = ROUTERS + """
%(lans)s

resource "skelvane_web_proxy" "p" {
  router_id                   = skelvane_router.%(router)s.id
  %(listen)s
  listen_port                 = "%(port)s"
  name_server                 = "%(dns)s"
  description                 = "%(description)s"
}
"""


# Two LANs, each made in the step that first names it; the name of "m" as the proxy gives it is
# known only once the LAN's ID is.
LAN_L = """
resource "skelvane_private_lan" "l" {
  private_lan_name = "proxylana"
  cidr_block       = "192.168.60.0/24"
}
"""
LAN_M = """
resource "skelvane_private_lan" "m" {
  private_lan_name = "proxylanb"
  cidr_block       = "192.168.61.0/24"
}
"""
# LAN "l" again, in another zone: the apply replaces it, and its ID changes.
LAN_L_ELSEWHERE = LAN_L.replace('cidr_block       = "192.168.60.0/24"',
                                'cidr_block        = "192.168.60.0/24"\n  availability_zone = "jp-east-1b"')
LATE_NAME = ('"${skelvane_private_lan.m.private_lan_name}'
             '${substr(skelvane_private_lan.m.network_id, 0, 0)}"')


def proxy(router="a", port="8080", dns="192.168.0.53", description="first",
          listen='listen_interface_network_id = "net-COMMON_PRIVATE"', lans=""):
    return PROXY % dict(router=router, port=port, dns=dns, description=description,
                        listen=listen, lans=lans)


class WebProxyTest(harness.TerraformTestCase):
    def proxies(self, fc):
        return self.cloud_objects(fc, "web_proxies", "router_id")

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            env = fc.env()
            ws = self.provider_workspace(proxy(), env=env)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 3 added, 0 changed, 0 destroyed.", r.stdout)
            router_a = self.attributes(ws, "skelvane_router.a")["id"]
            (sent,) = self.requests(fc, "UlmixCreateWebProxy")
            self.assertEqual({k: v for k, v in sent.items() if k[0].isupper() and k not in (
                "Action", "Version", "AccessKeyId", "Signature", "SignatureMethod",
                "SignatureVersion", "Timestamp")},
                {"RouterId": router_a, "RouterName": "", "Description": "first",
                 "ListenInterface.NetworkId": "net-COMMON_PRIVATE",
                 "ListenInterface.NetworkName": "", "ListenPort": "8080",
                 "BypassInterface.NetworkId": "", "BypassInterface.NetworkName": "",
                 "Option.NameServer": "192.168.0.53"})
            attrs = self.attributes(ws, "skelvane_web_proxy.p")
            self.assertEqual((attrs["id"], attrs["router_id"], attrs["router_name"]),
                             (router_a, router_a, "rtra"))
            self.assertEqual(attrs["listen_interface_network_name"], "")
            self.plan_exit(ws, 0)

            # In place, in the fixed order: name server, description, port.
            self.clear_requests(fc)
            self.write_main_tf(ws, proxy(port="3128", dns="192.168.0.54", description="second"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            calls = [(e["action"], dict(e["params"]).get("Attribute"))
                     for e in self.request_log(fc)
                     if e["action"] in ("UlmixModifyWebProxyAttribute", "UlmixDescribeRouters")]
            # Each modification is followed by the wait for the router (the refresh of the
            # routers comes before).
            first = calls.index(("UlmixModifyWebProxyAttribute", "option-nameServer"))
            self.assertEqual(calls[first:first + 6], [
                ("UlmixModifyWebProxyAttribute", "option-nameServer"), ("UlmixDescribeRouters", None),
                ("UlmixModifyWebProxyAttribute", "description"), ("UlmixDescribeRouters", None),
                ("UlmixModifyWebProxyAttribute", "listenPort"), ("UlmixDescribeRouters", None)])
            self.assertEqual(self.proxies(fc)[router_a]["listen_port"], "3128")
            self.plan_exit(ws, 0)

            # Another router replaces the proxy: it leaves router a and comes to router b.
            self.write_main_tf(ws, proxy(router="b", port="3128", dns="192.168.0.54",
                                         description="second"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            router_b = self.attributes(ws, "skelvane_router.b")["id"]
            self.assertEqual(list(self.proxies(fc)), [router_b])
            self.assertEqual(self.attributes(ws, "skelvane_web_proxy.p")["router_name"], "rtrb")
            self.plan_exit(ws, 0)

            # Import by the router's ID.
            self.run_ok(ws, "state", "rm", "skelvane_web_proxy.p")
            r = self.run_ok(ws, "import", "skelvane_web_proxy.p", router_b)
            self.assertIn("Import successful!", r.stdout)
            imported = self.attributes(ws, "skelvane_web_proxy.p")
            self.assertEqual((imported["router_id"], imported["listen_port"],
                              imported["name_server"]), (router_b, "3128", "192.168.0.54"))
            self.plan_exit(ws, 0)

            # The listen and bypass networks by the ID of a LAN made in the same apply: the
            # names beside them are not known until then, and one apply does it, sending the
            # IDs alone.
            on_b = dict(router="b", port="3128", dns="192.168.0.54", description="second")
            by_id = ("listen_interface_network_id = skelvane_private_lan.l.network_id\n"
                     "  bypass_interface_network_id = skelvane_private_lan.l.network_id")
            self.write_main_tf(ws, proxy(listen=by_id, lans=LAN_L, **on_b))
            changes = self.plan_changes(ws)["skelvane_web_proxy.p"]
            for key in ("listen_interface_network_name", "bypass_interface_network_name"):
                self.assertTrue(changes["after_unknown"].get(key), key)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            lan_l = self.attributes(ws, "skelvane_private_lan.l")["network_id"]
            self.assertEqual([(q["Attribute"], q["Value"])
                              for q in self.requests(fc, "UlmixModifyWebProxyAttribute")],
                             [("listenInterface.NetworkId", lan_l),
                              ("bypassInterface.NetworkId", lan_l)])
            attrs = self.attributes(ws, "skelvane_web_proxy.p")
            self.assertEqual((attrs["listen_interface_network_name"],
                              attrs["bypass_interface_network_name"]), ("proxylana", "proxylana"))
            self.plan_exit(ws, 0)

            # The listen network by a name not known at plan time: the ID beside it is not
            # either, and only the name is sent.
            late = ("listen_interface_network_name = " + LATE_NAME +
                    "\n  bypass_interface_network_id = skelvane_private_lan.l.network_id")
            self.write_main_tf(ws, proxy(listen=late, lans=LAN_L + LAN_M, **on_b))
            changes = self.plan_changes(ws)["skelvane_web_proxy.p"]
            self.assertTrue(changes["after_unknown"].get("listen_interface_network_id"))
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            lan_m = self.attributes(ws, "skelvane_private_lan.m")["network_id"]
            self.assertEqual([(q["Attribute"], q["Value"])
                              for q in self.requests(fc, "UlmixModifyWebProxyAttribute")],
                             [("listenInterface.NetworkName", "proxylanb")])
            self.assertEqual(self.attributes(ws, "skelvane_web_proxy.p")[
                "listen_interface_network_id"], lan_m)
            self.plan_exit(ws, 0)

            # The listen network by the name of a LAN that the same apply replaces: the plan
            # cannot promise the ID the LAN holds now, and one apply takes the new LAN's.
            moved = ("listen_interface_network_name = skelvane_private_lan.l.private_lan_name"
                     "\n  bypass_interface_network_id = skelvane_private_lan.m.network_id")
            self.write_main_tf(ws, proxy(listen=moved, lans=LAN_L_ELSEWHERE + LAN_M, **on_b))
            changes = self.plan_changes(ws)
            self.assertEqual(changes["skelvane_private_lan.l"]["actions"], ["delete", "create"])
            self.assertTrue(changes["skelvane_web_proxy.p"]["after_unknown"].get(
                "listen_interface_network_id"))
            self.run_ok(ws, "apply", "-auto-approve")
            lan_l = self.attributes(ws, "skelvane_private_lan.l")["network_id"]
            attrs = self.attributes(ws, "skelvane_web_proxy.p")
            self.assertEqual((attrs["listen_interface_network_id"],
                              attrs["listen_interface_network_name"]), (lan_l, "proxylana"))
            self.plan_exit(ws, 0)

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.proxies(fc), {})
            self.assertCleanLog(ws)
            self.assertNotIn(env["SKELVANE_SECRET_ACCESS_KEY"], ws.trace_log())


if __name__ == "__main__":
    harness.main()
