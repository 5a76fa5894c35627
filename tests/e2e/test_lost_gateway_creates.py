"""Routers and gateways whose create answer is lost, under the real terraform, against the fake
cloud.

The cloud chooses the IDs of routers, VPN gateways, customer gateways and remote-access VPN
gateways, so no ID is known before the call. The cloud makes each object and the answer never
arrives (a 5xx answer sent after the work). An object is the create's own only on proof: the
name it sent, which the cloud keeps unique, held after the request and by no object before it.
The named router, VPN gateway and customer gateway are proven so: they stay in the state,
tainted, and the next apply replaces them. An unnamed router or VPN gateway, and a remote-access
gateway (whose names the cloud does not keep unique: a second gateway of a name is made), prove
nothing: the state keeps none of them, and the error names each with the command that imports it.

The cloud here answers a describe by an unknown name with not-found codes of its own spelling:
the listings that decide which object is whose never hang on guessing such a code.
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
  %(named)s
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""

VPN_GATEWAY = """
resource "skelvane_vpn_gateway" "%(key)s" {
  %(named)s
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

# Not-found codes of names, answered in another spelling than the one each describe's member
# suggests.
RESPELT = {
    "Client.InvalidParameterNotFound.PrivateLanName": "Client.InvalidParameterNotFound.PrivateLan",
    "Client.InvalidParameterNotFound.RouterName": "Client.InvalidParameterNotFound.Router",
    "Client.InvalidParameterNotFound.VpnGatewayName":
        "Client.InvalidParameterNotFound.UlmixVpnGatewayName",
    "Client.InvalidParameterNotFound.UlmixCustomerGatewayName":
        "Client.InvalidParameterNotFound.CustomerGatewayName",
}

# Kind: (resource type, the create action, the fake's section, its ID field, its name field).
KINDS = {
    "router": ("skelvane_router", "UlmixCreateRouter", "routers", "router_id", "router_name"),
    "vpn": ("skelvane_vpn_gateway", "CreateVpnGateway", "vpn_gateways", "vpn_gateway_id",
            "vpn_gateway_name"),
    "customer": ("skelvane_customer_gateway", "CreateCustomerGateway", "customer_gateways",
                 "customer_gateway_id", "customer_gateway_name"),
    "remote": ("skelvane_remote_access_vpn_gateway", "CreateRemoteAccessVpnGateway",
               "remote_access_vpn_gateways", "remote_access_vpn_gateway_id", "name"),
}
TEMPLATES = {"router": ROUTER, "vpn": VPN_GATEWAY, "customer": CUSTOMER_GATEWAY,
             "remote": REMOTE_ACCESS}

# (kind, resource name, the object's name ("" for none), IP suffix, whether its name proves it).
RESOURCES = [
    ("router", "router1", "lostrou1", "11", True),
    ("router", "router0", "", "12", False),
    ("vpn", "vpn1", "lostvpn1", "13", True),
    ("vpn", "vpn0", "", "14", False),
    ("customer", "customer1", "lostcus1", "15", True),
    ("remote", "remote1", "lostrem1", "16", False),
]


def config():
    text = CONFIG
    for kind, key, name, ip, _ in RESOURCES:
        named = 'name = "%s"' % name if name else ""
        text += TEMPLATES[kind] % dict(key=key, name=name, named=named, ip=ip)
    return text


def address(kind, key):
    return "%s.%s" % (KINDS[kind][0], key)


class LostGatewayCreateTest(harness.TerraformTestCase):
    def cloud(self, fc):
        """Every router and gateway in the cloud: (kind, name, ID), sorted."""
        state = fc.control("GET", "/_fake/state")
        return sorted((kind, o[name], o[ident])
                      for kind, (_, _, section, ident, name) in KINDS.items()
                      for o in state[section])

    def test_a_lost_answer_keeps_only_what_the_name_proves(self):
        with harness.fake_cloud(self.scratch_dir(), harness.certificates("ssl-1")) as fc:
            fc.control("POST", "/_fake/config", {"respelt_codes": RESPELT})
            ws = self.provider_workspace(config(), env=fc.env())
            for kind, count in (("router", 2), ("vpn", 2), ("customer", 1), ("remote", 1)):
                fc.control("POST", "/_fake/faults", {"action": KINDS[kind][1], "kind": "server",
                                                     "after": True, "count": count})
            r = self.run_fails(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            made = {(k, n): i for k, n, i in self.cloud(fc)}
            self.assertEqual(len(made), len(RESOURCES))
            errors = " ".join(r.stderr.split())
            for kind, key, name, _, proven in RESOURCES:
                with self.subTest(key):
                    inst = self.state_instance(ws, address(kind, key))
                    ident = made[(kind, name)]
                    command = "`terraform import <ADDRESS> %s`" % ident
                    if proven:
                        self.assertEqual((inst["status"], inst["attributes"]["id"]),
                                         ("tainted", ident))
                        self.assertNotIn(command, errors)
                    else:
                        self.assertIsNone(inst)
                        self.assertIn(command, errors)

            # What nothing proved is the user's to import; here it goes behind Terraform's back.
            # The next apply replaces what the names proved and makes the others: one object of
            # each in the cloud, every one of them in the state, and the plan after it empty.
            for kind, key, name, _, proven in RESOURCES:
                if not proven:
                    fc.control("DELETE", "/_fake/objects/%s/%s" % (KINDS[kind][2],
                                                                  made[(kind, name)]))
            open(ws.log_path, "w").close()
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 6 added, 0 changed, 3 destroyed.", r.stdout)
            held = sorted((kind, name, self.attributes(ws, address(kind, key))["id"])
                          for kind, key, name, _, _ in RESOURCES)
            self.assertEqual(held, self.cloud(fc))
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=10")
            self.assertEqual(self.cloud(fc), [])
            self.assertCleanLog(ws)

    def test_a_gateway_of_a_name_another_holds_is_made(self):
        """The cloud does not keep remote-access gateway names unique (nothing picks a gateway by
        its name): the apply run again after a lost create makes a second gateway of the name,
        another workspace's gateway of the name is a third, and each configuration keeps its own
        and plans nothing; the one the lost create made is left over, as its error said."""
        name = "officegw1"
        with harness.fake_cloud(self.scratch_dir(), harness.certificates("ssl-1")) as fc:
            def gateways():
                return sorted(g["remote_access_vpn_gateway_id"] for g in
                              fc.control("GET", "/_fake/state")["remote_access_vpn_gateways"]
                              if g["name"] == name)

            def own(ws):
                return self.attributes(ws, address("remote", "office"))["id"]
            gateway = REMOTE_ACCESS % dict(key="office", name=name, ip="21")
            a = self.provider_workspace(CONFIG + gateway, env=fc.env())
            fc.control("POST", "/_fake/faults", {"action": "CreateRemoteAccessVpnGateway",
                                                 "kind": "server", "after": True})
            r = self.run_fails(a, "apply", "-auto-approve")
            [left] = gateways()
            self.assertIn("`terraform import <ADDRESS> %s`" % left,
                          " ".join(r.stderr.split()))
            self.assertIsNone(self.state_instance(a, address("remote", "office")))

            open(a.log_path, "w").close()
            self.run_ok(a, "apply", "-auto-approve")
            self.assertEqual(gateways(), sorted([left, own(a)]))
            b = self.provider_workspace(
                CONFIG.replace("lostgwlan", "lostgwlanb").replace("192.168.40.", "192.168.41.")
                + gateway.replace("192.168.40.", "192.168.41."), env=fc.env())
            self.run_ok(b, "apply", "-auto-approve")
            self.assertEqual(gateways(), sorted([left, own(a), own(b)]))
            self.plan_exit(a, 0)
            self.plan_exit(b, 0)

            self.run_ok(b, "destroy", "-auto-approve")
            self.plan_exit(a, 0)
            self.run_ok(a, "destroy", "-auto-approve")
            self.assertEqual(gateways(), [left])
            self.assertCleanLog(a)
            self.assertCleanLog(b)


if __name__ == "__main__":
    harness.main()
