"""A private LAN renamed under the types that name it by its name, with the real terraform
against the local fake cloud.

A server, a router, a NAT table, an elastic load balancer, a web proxy, a VPN gateway and a
route table each name the LAN `dblan` by `skelvane_private_lan.db.private_lan_name`. Renaming
the LAN to `dblan2` is one apply that sends the rename and nothing for the interfaces or routes
(no server restart, no replacement, no route deleted and made again, the server's addresses and a
DNS record made of one kept): every type records the new name and the next plan is empty. Around
it: an import after the rename plans nothing; moving the interfaces and the route to another LAN
still reaches the cloud (in place where the type can; where the network forces a new object, the
plan looks the name up and shows the replacement); a proxy moved by the LAN's ID sends only the
ID, and its LAN renamed while the proxy changes too is recorded under the new name with no
consistency warning; the destroy takes everything down.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "db" {
  private_lan_name = "%(db)s"
  cidr_block       = "192.168.40.0/24"
}

resource "skelvane_private_lan" "other" {
  private_lan_name = "%(other)s"
  cidr_block       = "192.168.41.0/24"
}
%(extra)s
resource "skelvane_instance" "web" {
  instance_id = "web1"
  image_id    = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_name = skelvane_private_lan.%(instance)s.private_lan_name
  }
}

# The server's address, which a rename of its LAN keeps.
resource "skelvane_dns_zone" "z" {
  name = "lanrename.example"
}

resource "skelvane_dns_record" "web" {
  zone_id = skelvane_dns_zone.z.id
  name    = "web"
  type    = "A"
  record  = skelvane_instance.web.public_ip
}

resource "skelvane_router" "r" {
  name = "rtr1"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_name = skelvane_private_lan.%(router)s.private_lan_name
  }
}

resource "skelvane_nat_table" "t" {
  snat {
    rule_number                     = "1"
    protocol                        = "ALL"
    source_address                  = "192.168.40.10"
    outbound_interface_network_name = skelvane_private_lan.%(nat)s.private_lan_name
  }
}

resource "skelvane_elb" "e" {
  elb_name          = "dbelb"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  instances         = []
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_name   = skelvane_private_lan.%(elb)s.private_lan_name
    is_vip_network = false
  }
}

resource "skelvane_web_proxy" "p" {
  router_id                     = skelvane_router.r.id
  %(proxy_by)s
  listen_port                   = "8080"
  %(proxy_note)s
}

resource "skelvane_vpn_gateway" "gw" {
  name         = "dbvgw"
  network_name = %(vpn_network)s
%(vpn_after)s}

resource "skelvane_route_table" "rt" {
  route {
    cidr_block = "10.10.0.0/16"
    ip_address = "192.168.40.254"
  }
  route {
    cidr_block   = "10.30.0.0/16"
    network_name = skelvane_private_lan.%(routes)s.private_lan_name
  }
}
"""


def lan_names(attrs, block, key="network_name"):
    return sorted(e[key] for e in attrs[block] if e.get(key))


# Per type: its address, how its import ID comes from the state, the LAN names its state holds,
# and the calls that change its interfaces (or replace it).
TYPES = {
    "instance": ("skelvane_instance.web", lambda a: a["id"],
                 lambda a: lan_names(a, "network_interface"),
                 {"UlmixUpdateInstanceNetworkInterfaces", "RunInstances", "TerminateInstances",
                  "StopInstances"}),
    "router": ("skelvane_router.r", lambda a: a["id"],
               lambda a: lan_names(a, "network_interface"),
               {"UlmixUpdateRouterNetworkInterfaces", "UlmixCreateRouter", "UlmixDeleteRouter"}),
    "nat": ("skelvane_nat_table.t", lambda a: a["id"],
            lambda a: lan_names(a, "snat", "outbound_interface_network_name"),
            {"UlmixCreateNatRule", "UlmixDeleteNatRule", "UlmixReplaceNatRule",
             "UlmixCreateNatTable"}),
    "elb": ("skelvane_elb.e", lambda a: "%s_HTTP_80_80" % a["id"],
            lambda a: lan_names(a, "network_interface"),
            {"UlmixCreateElasticLoadBalancer", "UlmixDeleteElasticLoadBalancer"}),
    "proxy": ("skelvane_web_proxy.p", lambda a: a["id"],
              lambda a: [a["listen_interface_network_name"]],
              {"UlmixModifyWebProxyAttribute", "UlmixCreateWebProxy", "UlmixDeleteWebProxy"}),
    "vpn": ("skelvane_vpn_gateway.gw", lambda a: a["id"],
            lambda a: [a["network_name"]],
            {"UlmixUpdateVpnGatewayNetworkInterfaces", "CreateVpnGateway", "DeleteVpnGateway"}),
    "routes": ("skelvane_route_table.rt", lambda a: a["id"],
               lambda a: lan_names(a, "route"),
               {"CreateRoute", "DeleteRoute", "CreateRouteTable", "DeleteRouteTable"}),
}
# The types whose network forces a new object: a move to another LAN replaces them.
FORCE_NEW = ("elb", "vpn")


# A LAN that a step makes, under another provider configuration (another plugin process), in the
# same apply that moves neighbours onto it by name; a key pair the gateway waits for.
NEW_LAN = """
provider "skelvane" {
  alias = "other"
}

resource "skelvane_private_lan" "new" {
  provider         = skelvane.other
  private_lan_name = "newlan"
  cidr_block       = "192.168.42.0/24"
}

resource "skelvane_key_pair" "gate" {
  key_name   = "gatekey"
  public_key = base64encode("%s")
}
""" % harness.ssh_line("gate")[0]


def config(db="dblan", other="otherlan", proxy_by_id=False, extra="", vpn_network=None,
           vpn_after="", proxy_note=None, **lans):
    proxy = lans.get("proxy", "db")
    proxy_by = ("listen_interface_network_id = skelvane_private_lan.%s.network_id" % proxy
                if proxy_by_id else
                "listen_interface_network_name = skelvane_private_lan.%s.private_lan_name" % proxy)
    vpn_network = vpn_network or "skelvane_private_lan.%s.private_lan_name" % lans.get("vpn", "db")
    note = 'description                   = "%s"' % proxy_note if proxy_note else ""
    return CONFIG % dict({kind: lans.get(kind, "db") for kind in TYPES}, db=db, other=other,
                         proxy_by=proxy_by, extra=extra, vpn_network=vpn_network,
                         vpn_after=vpn_after, proxy_note=note)


class LanRenameTest(harness.TerraformTestCase):
    def actions(self, fc):
        return {e["action"] for e in self.request_log(fc)}

    def assertNames(self, ws, want, kinds=TYPES):
        for kind in kinds:
            address, _, names, _ = TYPES[kind]
            self.assertEqual(names(self.attributes(ws, address)), [want[kind]], kind)

    def test_rename_sends_only_the_rename(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.plan_exit(ws, 0)
            lan_id = self.attributes(ws, "skelvane_private_lan.db")["network_id"]

            # The rename: planned in place for every type, applied as the LAN's rename alone. The
            # server stays on its LAN: its addresses stay known, and the record made of one
            # stays as it is.
            self.write_main_tf(ws, config(db="dblan2"))
            changes = self.plan_changes(ws)
            self.assertEqual(sorted(a for a, c in changes.items() if c["actions"] == ["update"]),
                             sorted(["skelvane_private_lan.db"] +
                                    [address for address, _, _, _ in TYPES.values()]))
            self.assertEqual(changes["skelvane_dns_record.web"]["actions"], ["no-op"])
            server = changes["skelvane_instance.web"]
            for key in ("public_ip", "private_ip"):
                self.assertNotIn(key, server["after_unknown"])
                self.assertEqual(server["after"][key], server["before"][key])
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 0 added, 8 changed, 0 destroyed.", r.stdout)
            sent = self.actions(fc)
            self.assertEqual(len(self.requests(fc, "UlmixModifyPrivateLanAttribute")), 1)
            for kind, (_, _, _, changes) in TYPES.items():
                self.assertEqual(sent & changes, set(), kind)
            self.assertNames(ws, {kind: "dblan2" for kind in TYPES})
            self.assertEqual(self.attributes(ws, "skelvane_vpn_gateway.gw")["network_id"], lan_id)
            self.assertEqual(
                self.attributes(ws, "skelvane_web_proxy.p")["listen_interface_network_id"], lan_id)
            self.plan_exit(ws, 0)
            self.assertCleanLog(ws)

            # Imported again after the rename, every object is the one the configuration names.
            ids = {address: make(self.attributes(ws, address))
                   for address, make, _, _ in TYPES.values()}
            for address in ids:
                self.run_ok(ws, "state", "rm", address)
            ws.write("imports.tf", "".join('import {\n  to = %s\n  id = "%s"\n}\n' % (a, i)
                                           for a, i in ids.items()))
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertNotIn("destroyed", r.stdout.replace("0 destroyed", ""))
            sent = self.actions(fc)
            for kind, (_, _, _, changes) in TYPES.items():
                self.assertEqual(sent & changes, set(), kind)
            ws.write("imports.tf", "")
            self.plan_exit(ws, 0)

            # Another LAN is a real change: it reaches the cloud, in place where it can.
            moved = {kind: "other" for kind in TYPES if kind not in FORCE_NEW}
            self.write_main_tf(ws, config(db="dblan2", **moved))
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            # The server moves to another LAN: its addresses may change, so the record made of
            # one is made again.
            self.assertIn("Resources: 1 added, 5 changed, 1 destroyed.", r.stdout)
            sent = self.actions(fc)
            for action in ("UlmixUpdateInstanceNetworkInterfaces",
                           "UlmixUpdateRouterNetworkInterfaces", "UlmixCreateNatRule"):
                self.assertIn(action, sent)
            # The route is made again on the other LAN; the one by address stays.
            self.assertEqual([p["DestinationCidrBlock"] for p in self.requests(fc, "DeleteRoute")],
                             ["10.30.0.0/16"])
            self.assertEqual([(p["DestinationCidrBlock"], p["NetworkName"])
                              for p in self.requests(fc, "CreateRoute")],
                             [("10.30.0.0/16", "otherlan")])
            self.assertEqual([p["Value"] for p in self.requests(fc, "UlmixModifyWebProxyAttribute")],
                             ["otherlan"])
            self.assertNames(ws, {kind: "otherlan" for kind in moved}, kinds=moved)
            self.plan_exit(ws, 0)

            # Where the network forces a new object, a name that another LAN holds plans the
            # replacement, which the apply makes.
            self.write_main_tf(ws, config(db="dblan2", **{kind: "other" for kind in TYPES}))
            changes = self.plan_changes(ws)
            self.assertEqual({a: (c["actions"], c.get("replace_paths"))
                              for a, c in changes.items() if c["actions"] != ["no-op"]},
                             {"skelvane_elb.e": (["delete", "create"], [["network_interface"]]),
                              "skelvane_vpn_gateway.gw": (["delete", "create"],
                                                          [["network_name"]])})
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 2 added, 0 changed, 2 destroyed.", r.stdout)
            self.assertNames(ws, {"elb": "otherlan", "vpn": "otherlan"}, kinds=FORCE_NEW)
            self.plan_exit(ws, 0)

            # That LAN renamed too, then everything destroyed: nothing is left.
            everything_other = {kind: "other" for kind in TYPES}
            self.write_main_tf(ws, config(db="dblan2", other="otherlan2", **everything_other))
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 0 added, 8 changed, 0 destroyed.", r.stdout)
            sent = self.actions(fc)
            for kind, (_, _, _, changes) in TYPES.items():
                self.assertEqual(sent & changes, set(), kind)
            self.assertNames(ws, {kind: "otherlan2" for kind in TYPES})
            self.plan_exit(ws, 0)

            # The proxy moved back by the LAN's ID: only the ID is sent, the name is read back.
            self.write_main_tf(ws, config(db="dblan2", other="otherlan2", proxy_by_id=True,
                                          **dict(everything_other, proxy="db")))
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertEqual([(p["Attribute"], p["Value"])
                              for p in self.requests(fc, "UlmixModifyWebProxyAttribute")],
                             [("listenInterface.NetworkId", lan_id)])
            self.assertNames(ws, {"proxy": "dblan2"}, kinds=["proxy"])
            self.plan_exit(ws, 0)

            # Its LAN renamed while the proxy changes too: the name beside the configured ID is
            # the read's to say (the plan cannot promise the old one), and the apply records the
            # new one.
            self.write_main_tf(ws, config(db="dblan3", other="otherlan2", proxy_by_id=True,
                                          proxy_note="moved",
                                          **dict(everything_other, proxy="db")))
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertNames(ws, {"proxy": "dblan3"}, kinds=["proxy"])
            self.plan_exit(ws, 0)
            # The only consistency problem is the balancer's empty server list over the null its
            # import left (one value, which Terraform tolerates from a legacy-type-system
            # provider).
            self.assertEqual([p for p in ws.consistency_problems()
                              if not p.startswith("- .instances: planned value cty.NullVal")], [])
            self.assertEqual(ws.log_errors(), [])

            # A name that no LAN holds (misspelt): the plan takes it for a rename in this apply;
            # the apply finds the gateway's LAN not renamed and no LAN under the name, says so,
            # and sends nothing.
            self.write_main_tf(ws, config(db="dblan3", other="otherlan2", proxy_by_id=True,
                                          proxy_note="moved", vpn_network='"otherlan9"',
                                          **dict(everything_other, proxy="db")))
            self.clear_requests(fc)
            r = self.run_fails(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn('"network_name" names no skelvane_private_lan: none holds the name '
                          '"otherlan9"', r.stderr)
            self.assertEqual(self.actions(fc) & TYPES["vpn"][3], set())

            # The server and the gateway moved by name to a LAN that the same apply makes, under
            # another provider configuration: no LAN holds the name when the plan asks, so it is
            # a rename there, and the apply's own plans agree (Terraform refuses an apply whose
            # final plan differs), in the other plugin process too. The gateway names the LAN by
            # text and waits only for a key pair, whose create the fake holds until the LAN's
            # create has landed; the LAN's read after its create is held until the gateway's
            # apply reads the gateway: the gateway is planned while the cloud holds the new name
            # and the LAN's apply has not returned. The apply makes the LAN, sends nothing for
            # the two and says that the next plan shows the move, which the next apply makes.
            onto_new = dict(everything_other, proxy="db", instance="new")
            self.write_main_tf(ws, config(db="dblan3", other="otherlan2", proxy_by_id=True,
                                          extra=NEW_LAN, proxy_note="moved", vpn_network='"newlan"',
                                          vpn_after="  depends_on = [skelvane_key_pair.gate]\n",
                                          **onto_new))
            changes = self.plan_changes(ws)
            self.assertEqual({a: c["actions"] for a, c in changes.items()
                              if c["actions"] != ["no-op"]},
                             {"skelvane_private_lan.new": ["create"],
                              "skelvane_key_pair.gate": ["create"],
                              "skelvane_instance.web": ["update"],
                              "skelvane_vpn_gateway.gw": ["update"]})
            self.clear_requests(fc)
            lan_read = {"action": "UlmixDescribePrivateLans", "with": {"NetworkId.1": None}}
            fc.control("POST", "/_fake/faults", {"action": "ImportKeyPair", "kind": "delay",
                                                 "delay": 60, "until": lan_read})
            fc.control("POST", "/_fake/faults", dict(lan_read, kind="delay", delay=60,
                                                     until="DescribeVpnGateways"))
            # Without a refresh, the LAN's read is the first read by a network ID.
            r = self.run_fails(ws, "apply", "-auto-approve", "-refresh=false", "-parallelism=10")
            self.assertEqual(fc.control("GET", "/_fake/faults")["faults"], [])
            self.assertNotIn("inconsistent final plan", r.stdout + r.stderr)
            self.assertNotIn("bug in the provider", r.stdout + r.stderr)
            self.assertEqual(r.stderr.count(
                "names another object than the one the resource is on"), 2, r.stderr)
            sent = self.actions(fc)
            self.assertIn("UlmixCreatePrivateLan", sent)
            self.assertEqual(sent & (TYPES["instance"][3] | TYPES["vpn"][3]), set())
            changes = self.plan_changes(ws)
            self.assertEqual(changes["skelvane_vpn_gateway.gw"]["replace_paths"],
                             [["network_name"]])
            self.assertEqual(changes["skelvane_instance.web"]["actions"], ["update"])
            self.assertTrue(changes["skelvane_instance.web"]["after_unknown"].get("private_ip"))
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("UlmixUpdateInstanceNetworkInterfaces", self.actions(fc))
            self.assertNames(ws, {"instance": "newlan", "vpn": "newlan"},
                             kinds=["instance", "vpn"])
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=10")
            self.assertEqual(ws.state()["resources"], [])


if __name__ == "__main__":
    harness.main()
