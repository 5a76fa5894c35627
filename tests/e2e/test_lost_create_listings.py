"""What the creates of the listed types read to prove their objects, under the real terraform,
against the fake cloud.

A kind without a name is listed once per apply, before its first create; a lost create's
candidates are then the objects new since that listing that no answer of the same apply named:
the ones the other creates made are never offered for import. A kind whose describe takes the
unique name is listed by that name alone, and the cloud's answer that no object holds it counts
as "none" in whatever spelling its code comes. A named kind whose describe takes no name (the
multi-IP address group) is listed once per apply too, and its name still proves a lost create's
object.
"""


import harness

# The kinds without a name: (resource type, create action, describe action, the describe's ID
# members, the fake's section, its ID field, the resource's arguments).
UNNAMED = [
    ("skelvane_route_table", "CreateRouteTable", "DescribeRouteTables", ("RouteTableId",),
     "route_tables", "route_table_id", ""),
    ("skelvane_nat_table", "UlmixCreateNatTable", "UlmixDescribeNatTables", ("NatTableId",),
     "nat_tables", "nat_table_id", ""),
    ("skelvane_elastic_ip", "AllocateAddress", "DescribeAddresses",
     ("PublicIp", "AllocationId", "PrivateIpAddress"), "addresses", "address",
     'ip_type = false\n  availability_zone = "east-11"'),
    ("skelvane_network_interface", "CreateNetworkInterface", "DescribeNetworkInterfaces",
     ("NetworkInterfaceId",), "network_interfaces", "network_interface_id",
     "network_id = skelvane_private_lan.l.network_id"),
    ("skelvane_dhcp_config", "UlmixCreateDhcpConfig", "UlmixDescribeDhcpConfigs",
     ("DhcpConfigId",), "dhcp_configs", "dhcp_config_id", ""),
    ("skelvane_dhcp_option", "CreateDhcpOptions", "DescribeDhcpOptions", ("DhcpOptionsId",),
     "dhcp_options", "dhcp_options_id", 'domain_name = "example.test"'),
]

UNNAMED_CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  private_lan_name = "onceperrun"
  cidr_block       = "192.168.80.0/24"
}
""" + "".join("""
resource "%s" "t" {
  count = 4
  %s
}
""" % (type_, arguments) for type_, _, _, _, _, _, arguments in UNNAMED)

# The named kinds, each describe's name member, and the not-found code of a name spelt the way
# another cloud front might: (describe action, name member, the fake's code, respelt code).
NAMED = [
    ("UlmixDescribePrivateLans", "PrivateLanName", None, None),
    ("UlmixDescribeRouters", "RouterName", "Client.InvalidParameterNotFound.RouterName",
     "Client.InvalidParameter.NotFound.router_name"),
    ("DescribeVpnGateways", "UlmixVpnGatewayName",
     "Client.InvalidParameterNotFound.VpnGatewayName",
     "Client.InvalidParameterNotFound.UlmixVpnGatewayName"),
    ("DescribeCustomerGateways", "UlmixCustomerGatewayName",
     "Client.InvalidParameterNotFound.UlmixCustomerGatewayName",
     "Client.InvalidParameterNotFound.CustomerGatewayName"),
    ("UlmixDescribeElasticLoadBalancers", "ElasticLoadBalancers.ElasticLoadBalancerName",
     "Client.InvalidParameterNotFound.ElasticLoadBalancer",
     "Client.InvalidParameterNotFound.ElasticLoadBalancerName"),
]

NAMED_CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  private_lan_name = "costlan"
  cidr_block       = "192.168.70.0/24"
}

resource "skelvane_router" "r" {
  name = "costrtr"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_vpn_gateway" "g" {
  name       = "costvgw"
  network_id = skelvane_private_lan.l.network_id
  ip_address = "192.168.70.10"
}

resource "skelvane_customer_gateway" "c" {
  name                = "costcgw"
  ip_address          = "198.51.100.70"
  lan_side_cidr_block = "192.168.0.0/24"
}

resource "skelvane_elb" "e" {
  elb_name          = "costelb"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""


def keys(entry):
    """The parameters a logged request carried."""
    return {k for k, _ in entry["params"]}


class LostCreateListingTest(harness.TerraformTestCase):
    def test_an_unnamed_kind_is_listed_once_and_the_answered_are_no_candidates(self):
        seed = {section: [{}, {}] for _, _, _, _, section, _, _ in UNNAMED}
        with harness.fake_cloud(self.scratch_dir(), config={"seed": seed}) as fc:
            seeded = fc.control("GET", "/_fake/state")
            ws = self.provider_workspace(UNNAMED_CONFIG, env=fc.env())
            self.run_ok(ws, "plan", "-out=tfplan")
            # The third create of each kind loses its answer after the cloud acted; one create
            # runs at a time, so that the third comes after two that were answered.
            for _, action, _, _, _, _, _ in UNNAMED:
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "delay",
                                                     "delay": 0, "count": 2})
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "drop",
                                                     "after": True})
            fc.control("DELETE", "/_fake/requests")
            r = self.run_fails(ws, "apply", "-parallelism=1", "tfplan")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []}, r.stderr)
            log = self.request_log(fc)
            state = fc.control("GET", "/_fake/state")
            for type_, _, describe, id_members, section, ident, _ in UNNAMED:
                with self.subTest(type_):
                    old = {o[ident] for o in seeded[section]}
                    made = {o[ident] for o in state[section]} - old
                    kept = {i["attributes"]["id"] for r in ws.state()["resources"]
                            if r["type"] == type_ for i in r["instances"]}
                    self.assertEqual(len(made), 4, made)
                    self.assertEqual(len(kept), 3, kept)
                    self.assertTrue(kept <= made)
                    # The one no answer named, never the answered ones nor the account's own.
                    self.assertEqual(harness.offered_imports(r.stderr, type_), sorted(made - kept))
                    # Every object listed once before the first create and once after the lost
                    # answer; the rest by ID.
                    whole = [e for e in log if e.get("action") == describe and
                             not any(k.startswith(id_members) for k in keys(e))]
                    self.assertEqual(len(whole), 2, "listings of every %s" % type_)

    def test_a_named_kind_is_listed_by_its_name_in_any_spelling_of_none(self):
        respelt = {code: other for _, _, code, other in NAMED if code}
        with harness.fake_cloud(self.scratch_dir(),
                                config={"respelt_codes": respelt}) as fc:
            ws = self.provider_workspace(NAMED_CONFIG, env=fc.env())
            self.run_ok(ws, "plan", "-out=tfplan")
            fc.control("DELETE", "/_fake/requests")
            # The customer gateway's answer is lost after the cloud acted: its name proves it.
            fc.control("POST", "/_fake/faults", {"action": "CreateCustomerGateway",
                                                 "kind": "drop", "after": True})
            r = self.run_fails(ws, "apply", "tfplan")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []}, r.stderr)
            for address in ("skelvane_private_lan.l", "skelvane_router.r",
                            "skelvane_vpn_gateway.g", "skelvane_elb.e"):
                self.assertIsNone(self.state_instance(ws, address).get("status"), address)
            [cgw] = fc.control("GET", "/_fake/state")["customer_gateways"]
            kept = self.state_instance(ws, "skelvane_customer_gateway.c")
            self.assertEqual(kept["status"], "tainted")
            self.assertEqual(kept["attributes"]["id"], cgw["customer_gateway_id"])
            log = self.request_log(fc)
            for describe, name_member, _, other in NAMED:
                with self.subTest(describe):
                    calls = [e for e in log if e.get("action") == describe]
                    self.assertTrue(calls)
                    for e in calls:
                        self.assertTrue(keys(e) - {"Action", "Version", "AccessKeyId",
                                                   "SignatureMethod", "SignatureVersion",
                                                   "Signature", "Timestamp"},
                                        "a describe of every object: %r" % e["params"])
                    if other:
                        self.assertIn(other, [e.get("code") for e in calls])
                        self.assertTrue(any(name_member + ".1" in keys(e) for e in calls))

    def test_a_named_kind_whose_describe_takes_no_name_is_listed_once(self):
        seed = {"multi_ip_address_groups": [{"name": "seed%d" % i} for i in range(3)]}
        config = """
provider "skelvane" {}

resource "skelvane_multi_ip_address_group" "g" {
  count             = 4
  name              = "grp${count.index}"
  availability_zone = "jp-east-11"
  ip_address_count  = 1
}
"""
        with harness.fake_cloud(self.scratch_dir(), config={"seed": seed}) as fc:
            ws = self.provider_workspace(config, env=fc.env())
            self.run_ok(ws, "plan", "-out=tfplan")
            # The third create loses its answer after the cloud acted; one at a time.
            fc.control("POST", "/_fake/faults", {"action": "CreateMultiIpAddressGroup",
                                                 "kind": "delay", "delay": 0, "count": 2})
            fc.control("POST", "/_fake/faults", {"action": "CreateMultiIpAddressGroup",
                                                 "kind": "drop", "after": True})
            fc.control("DELETE", "/_fake/requests")
            r = self.run_fails(ws, "apply", "-parallelism=1", "tfplan")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []}, r.stderr)
            groups = fc.control("GET", "/_fake/state")["multi_ip_address_groups"]
            made = {g["name"]: g["multi_ip_address_group_id"] for g in groups
                    if g["name"].startswith("grp")}
            self.assertEqual(len(made), 4, made)
            # Its name proves the lost create's group: kept, tainted; the others as made.
            states = {i["attributes"]["name"]: (i["attributes"]["id"], i.get("status"))
                      for res in ws.state()["resources"] if res["type"] ==
                      "skelvane_multi_ip_address_group" for i in res["instances"]}
            self.assertEqual(sorted(states), sorted(made))
            self.assertEqual({name: id_ for name, (id_, _) in states.items()}, made)
            self.assertEqual(sorted(status for _, status in states.values() if status),
                             ["tainted"])
            # Every group listed once before the first create and once after the lost answer;
            # the rest by ID.
            whole = [e for e in self.request_log(fc) if
                     e.get("action") == "DescribeMultiIpAddressGroups" and
                     not any(k.startswith("MultiIpAddressGroupId") for k in keys(e))]
            self.assertEqual(len(whole), 2)


if __name__ == "__main__":
    harness.main()
