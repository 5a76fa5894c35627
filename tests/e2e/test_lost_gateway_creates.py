"""Routers and gateways whose create answer is lost, under the real terraform, against the fake
cloud.

The cloud chooses the IDs of routers, VPN gateways, customer gateways and remote-access VPN
gateways, so no ID is known before the call. The cloud makes each object and the answer never
arrives (a 5xx answer sent after the work): the provider finds the object that this call made
(the one of its name that the listing before the create did not hold), keeps it in the state, and
the apply fails with the resources tainted. The next apply, the faults gone, replaces them:
exactly one object of each in the cloud, every one of them in the state, and the plan after it
empty. An object not found after its create (the listing after it fails too) is kept under an ID
that stands for the create, which the next refresh resolves to the object it made.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  private_lan_name = "lostgwlan"
  cidr_block       = "192.168.40.0/24"
}
"""

ROUTER = """
resource "skelvane_router" "%(key)s" {
  name = "%(name)s"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""

VPN_GATEWAY = """
resource "skelvane_vpn_gateway" "%(key)s" {
  name       = "%(name)s"
  network_id = skelvane_private_lan.l.network_id
  ip_address = "192.168.40.%(ip)s"
}
"""

CUSTOMER_GATEWAY = """
resource "skelvane_customer_gateway" "%(key)s" {
  name                = "%(name)s"
  ip_address          = "198.51.100.%(ip)s"
  lan_side_cidr_block = "192.168.0.0/24"
}
"""

REMOTE_ACCESS = """
resource "skelvane_remote_access_vpn_gateway" "%(key)s" {
  name               = "%(name)s"
  cipher_suite       = ["AES256-GCM-SHA384"]
  pool_network_cidr  = "172.16.%(ip)s.0/24"
  ssl_certificate_id = "ssl-1"
  network_interface {
    network_id = skelvane_private_lan.l.network_id
    ip_address = "192.168.40.%(ip)s"
  }
  user {
    name     = "alice"
    password = "Alices-Pw-1"
  }
}
"""

# Kind: (resource type, the create action, the describe action, the fake's section, its ID
# field, its name field).
KINDS = {
    "router": ("skelvane_router", "UlmixCreateRouter", "UlmixDescribeRouters", "routers",
               "router_id", "router_name"),
    "vpn": ("skelvane_vpn_gateway", "CreateVpnGateway", "DescribeVpnGateways", "vpn_gateways",
            "vpn_gateway_id", "vpn_gateway_name"),
    "customer": ("skelvane_customer_gateway", "CreateCustomerGateway",
                 "DescribeCustomerGateways", "customer_gateways", "customer_gateway_id",
                 "customer_gateway_name"),
    "remote": ("skelvane_remote_access_vpn_gateway", "CreateRemoteAccessVpnGateway",
               "DescribeRemoteAccessVpnGateways", "remote_access_vpn_gateways",
               "remote_access_vpn_gateway_id", "name"),
}
TEMPLATES = {"router": ROUTER, "vpn": VPN_GATEWAY, "customer": CUSTOMER_GATEWAY,
             "remote": REMOTE_ACCESS}

FIRST = {kind: ("lost%s1" % kind[:3], "1%d" % n) for n, kind in enumerate(KINDS)}
# The second round leaves the VPN gateway out: the first round covers its lookup by name.
SECOND = {kind: ("lost%s2" % kind[:3], "2%d" % n) for n, kind in enumerate(KINDS) if kind != "vpn"}


def config(*rounds):
    text = CONFIG
    for suffix, names in zip(("1", "2"), rounds):
        for kind, (name, ip) in names.items():
            text += TEMPLATES[kind] % dict(key=kind + suffix, name=name, ip=ip)
    return text


class LostGatewayCreateTest(harness.TerraformTestCase):
    def cloud(self, fc):
        """Every router and gateway in the cloud: (kind, name, ID), sorted."""
        state = fc.control("GET", "/_fake/state")
        return sorted((kind, o[name], o[ident])
                      for kind, (_, _, _, section, ident, name) in KINDS.items()
                      for o in state[section])

    def recorded(self, ws, *rounds):
        """What the state holds of `rounds`, as cloud() lists it, and each one's status."""
        held, status = [], []
        for suffix, names in zip(("1", "2"), rounds):
            for kind, (name, _) in names.items():
                address = "%s.%s%s" % (KINDS[kind][0], kind, suffix)
                inst = self.state_instance(ws, address)
                self.assertIsNotNone(inst, address + " is not in the state")
                held.append((kind, name, inst["attributes"]["id"]))
                status.append((address, inst.get("status")))
        return sorted(held), status

    def test_a_lost_answer_taints_and_the_next_apply_replaces(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(FIRST), env=fc.env())
            for kind in KINDS.values():
                fc.control("POST", "/_fake/faults", {"action": kind[1], "kind": "server",
                                                     "after": True})
            self.run_fails(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            held, status = self.recorded(ws, FIRST)
            self.assertEqual({s for _, s in status}, {"tainted"}, status)
            self.assertEqual(held, self.cloud(fc))
            self.assertEqual(len(held), len(KINDS))

            # The faults are gone: one apply replaces the four, nothing is made twice or left
            # behind, and the plan after it is empty.
            open(ws.log_path, "w").close()
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 4 added, 0 changed, 4 destroyed.", r.stdout)
            first, status = self.recorded(ws, FIRST)
            self.assertEqual({s for _, s in status}, {None}, status)
            self.assertEqual(first, self.cloud(fc))
            self.plan_exit(ws, 0)

            # The objects are made, but neither the answers nor the listings after them arrive
            # (the listing before each create passes): the state keeps IDs standing for the
            # creates, and the next apply's refresh finds what each made, which is replaced. The
            # remote-access gateways are listed all at once, the one of the first round with
            # them.
            self.write_main_tf(ws, config(FIRST, SECOND))
            for kind in SECOND:
                _, create, describe = KINDS[kind][:3]
                fc.control("POST", "/_fake/faults", {"action": create, "kind": "server",
                                                     "after": True})
                fc.control("POST", "/_fake/faults", {"action": describe, "kind": "delay",
                                                     "delay": 0})
                fc.control("POST", "/_fake/faults", {"action": describe, "kind": "server"})
            self.run_fails(ws, "apply", "-auto-approve", "-refresh=false", "-parallelism=10")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            made = {}
            for kind, (name, _) in SECOND.items():
                address = "%s.%s2" % (KINDS[kind][0], kind)
                inst = self.state_instance(ws, address)
                self.assertEqual(inst["status"], "tainted", address)
                self.assertTrue(inst["attributes"]["id"].startswith("unconfirmed-create"),
                                (address, inst["attributes"]["id"]))
                [made[kind]] = [i for k, n, i in self.cloud(fc) if (k, n) == (kind, name)]
            open(ws.log_path, "w").close()
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            for kind, ident in made.items():
                self.assertIn("%s.%s2: Destroying... [id=%s]" % (KINDS[kind][0], kind, ident),
                              r.stdout)
            self.assertIn("Resources: 3 added, 0 changed, 3 destroyed.", r.stdout)
            held, status = self.recorded(ws, FIRST, SECOND)
            self.assertEqual({s for _, s in status}, {None}, status)
            self.assertEqual(held, self.cloud(fc))
            self.assertEqual(len(held), len(FIRST) + len(SECOND))
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=10")
            self.assertEqual(self.cloud(fc), [])
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
