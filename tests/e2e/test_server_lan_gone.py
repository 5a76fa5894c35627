"""A server whose private LAN is gone, under the real terraform, against the local fake cloud.

A server on two private LANs, the second with a router on it. The first LAN is deleted behind
Terraform's back (the cloud refuses a describe that names it among others): a replacement of the
server goes on, its delete waiting for the router of the LAN that is still there, and the new
server stands on what the configuration names now. A server on a network that no LAN holds is
refused by the cloud's create, and nothing is kept. A delete whose look-up of the routers fails
leaves the server running. Then the second LAN goes too, and a destroy deletes the server. The
TRACE log may hold no error (but the refusals, in logs of their own) and no consistency warning.
"""

import harness

LAN_A = """
resource "skelvane_private_lan" "a" {
  private_lan_name = "gonea"
  cidr_block       = "10.81.0.0/24"
}
"""

LAN_B = """
provider "skelvane" {}

resource "skelvane_private_lan" "b" {
  private_lan_name = "stayb"
  cidr_block       = "10.82.0.0/24"
}

resource "skelvane_router" "r" {
  name = "goner"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.b.network_id
  }
}
"""

SERVER = """
resource "skelvane_instance" "%s" {
  instance_id = "%s"
  image_id    = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
%s}
"""

ON = """  network_interface {
    network_id = %s
  }
"""

A = "skelvane_private_lan.a.network_id"
B = "skelvane_private_lan.b.network_id"


def server(address, name, *networks):
    return SERVER % (address, name, "".join(ON % n for n in networks))


class ServerLanGoneTest(harness.TerraformTestCase):
    def servers(self, fc):
        return self.cloud_objects(fc, "instances", "instance_id")

    def test_replace_and_destroy(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(LAN_B + LAN_A + server("s", "lango", A, B), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            lan_a = self.attributes(ws, "skelvane_private_lan.a")["network_id"]
            lan_b = self.attributes(ws, "skelvane_private_lan.b")["network_id"]
            router = self.attributes(ws, "skelvane_router.r")["id"]
            first = self.attributes(ws, "skelvane_instance.s")["unique_id"]
            self.assertEqual(sorted(n["network_id"] for n in
                                    self.servers(fc)["lango"]["network_interfaces"]),
                             sorted(["net-COMMON_GLOBAL", lan_a, lan_b]))
            self.plan_exit(ws, 0)

            # The first LAN goes behind Terraform's back: the plan forgets it, and the server is
            # replaced by one on what the configuration names now. The delete of the old one goes
            # on: the gone LAN has no routers, and the router of the one still there is waited
            # for.
            fc.control("DELETE", "/_fake/objects/private_lans/" + lan_a)
            self.write_main_tf(ws, LAN_B + server("s", "lango", B))
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve", "-replace=skelvane_instance.s")
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.assertNotEqual(self.attributes(ws, "skelvane_instance.s")["unique_id"], first)
            self.assertEqual(sorted(n["network_id"] for n in
                                    self.servers(fc)["lango"]["network_interfaces"]),
                             sorted(["net-COMMON_GLOBAL", lan_b]))
            asked = [sorted(v for k, v in p.items() if k.startswith("NetworkId."))
                     for p in self.requests(fc, "UlmixDescribePrivateLans")]
            self.assertIn(sorted([lan_a, lan_b]), asked)
            self.assertIn([lan_b], asked)
            self.assertIn(router, [p.get("RouterId.1")
                                   for p in self.requests(fc, "UlmixDescribeRouters")])
            self.plan_exit(ws, 0)

            back = self.own_log(ws, ".refused")
            try:
                # A server on a network that no LAN holds: the cloud refuses its create, and the
                # state keeps nothing of it.
                self.write_main_tf(ws, LAN_B + server("s", "lango", B) +
                                   server("nope", "langonope", '"net-NOPE"'))
                r = self.run_fails(ws, "apply", "-auto-approve")
                self.assertIn("Client.InvalidParameterNotFound.NetworkId", r.stderr)
                self.assertIn("'net-NOPE' does not exist", r.stderr)
                self.assertIsNone(self.state_instance(ws, "skelvane_instance.nope"))
                self.assertEqual(list(self.servers(fc)), ["lango"])
                self.write_main_tf(ws, LAN_B + server("s", "lango", B))
                self.plan_exit(ws, 0)

                # A look-up of the routers refused for good fails the delete before the server
                # is stopped.
                fc.control("POST", "/_fake/faults",
                           {"action": "UlmixDescribePrivateLans", "kind": "error",
                            "status": 403, "code": "Client.UnauthorizedOperation",
                            "with": {"NetworkId.1": lan_b}, "count": 1})
                self.clear_requests(fc)
                r = self.run_fails(ws, "destroy", "-auto-approve", "-refresh=false",
                                   "-target=skelvane_instance.s")
                self.assertIn("failed deleting for get router list error", r.stderr)
                self.assertEqual(self.requests(fc, "StopInstances"), [])
                self.assertEqual(self.servers(fc)["lango"]["state"], "running")
            finally:
                back()
                fc.control("DELETE", "/_fake/faults")

            # The second LAN goes too: the destroy deletes the server, and the router.
            fc.control("DELETE", "/_fake/objects/private_lans/" + lan_b)
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.servers(fc), {})
            self.assertEqual(self.cloud_objects(fc, "routers", "router_id"), {})
            self.assertCleanLog(ws)

if __name__ == "__main__":
    harness.main()
