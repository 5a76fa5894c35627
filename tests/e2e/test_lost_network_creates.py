"""Creates whose answer is lost, of types whose cloud chooses the ID, under the real terraform,
against the fake cloud.

An object is the create's own only on proof: the name it sent (one the cloud keeps unique), held
after the request and by no object before it. The named private LAN and the balancer are proven
so: they stay in the state, tainted, and the next apply replaces them. An unnamed LAN is known by
nothing but likeness, and the account holds another configuration's LAN of the same block: its
lost create keeps nothing in the state, and the error names the LAN new since the request with
the import command that adopts it. The other configuration's LAN survives every apply.

The types without a name (elastic IP, network interface, route table, NAT table, DHCP config,
DHCP option set, VPN connection, SSL certificate, DevOps runner registration, and a server and a
volume made without one) list what their create could have made before and after it: each lost
answer names the one object made, with its import command, and the state keeps none of them; a
type that names nothing, or keeps what it found, fails.

A name is proof only with every setting the create sent: where another workspace makes a LAN
and a router of the same names (with another description) while this one's creates are held and
then lost, this one keeps nothing and names the other's objects as maybe another
configuration's; the other's survive every apply. A success answer (an empty 200) to a create
refused because another balancer holds the name keeps nothing either. A Ctrl-C while the cloud
has made a named LAN and a route table but holds their answers ends with the LAN proven (kept,
tainted) and the table named with its import command; the same apply then converges.
"""

import time

import harness

ELB = """
resource "skelvane_elb" "e" {
  elb_name          = "gelb1"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""

UNNAMED_LAN = """
resource "skelvane_private_lan" "%s" {
  cidr_block        = "192.168.50.0/24"
  availability_zone = "east-11"
}
"""

A = """
provider "skelvane" {}

resource "skelvane_private_lan" "named" {
  private_lan_name = "flan1"
  cidr_block       = "192.168.10.0/24"
}
""" + UNNAMED_LAN % "lan" + ELB

B = 'provider "skelvane" {}\n' + UNNAMED_LAN % "lan"

# The types without a name, each with the fault that loses its create's answer after the cloud
# acted: (resource type, create action, the fake's section, its ID field, fault).
UNNAMED = [
    ("skelvane_elastic_ip", "AllocateAddress", "addresses", "address",
     {"kind": "error", "status": 500}),
    ("skelvane_network_interface", "CreateNetworkInterface", "network_interfaces",
     "network_interface_id", {"kind": "server", "status": 503}),
    ("skelvane_route_table", "CreateRouteTable", "route_tables", "route_table_id",
     {"kind": "drop"}),
    ("skelvane_nat_table", "UlmixCreateNatTable", "nat_tables", "nat_table_id",
     {"kind": "empty", "status": 200}),
    ("skelvane_dhcp_config", "UlmixCreateDhcpConfig", "dhcp_configs", "dhcp_config_id",
     {"kind": "malformed", "status": 200}),
    ("skelvane_dhcp_option", "CreateDhcpOptions", "dhcp_options", "dhcp_options_id",
     {"kind": "server", "status": 500}),
    ("skelvane_vpn_connection", "CreateVpnConnection", "vpn_connections", "vpn_connection_id",
     {"kind": "drop"}),
    ("skelvane_ssl_certificate", "UploadSslCertificate", "ssl_certificates", "fqdn_id",
     {"kind": "drop"}),
    ("skelvane_instance", "RunInstances", "instances", "instance_id",
     {"kind": "empty", "status": 500}),
    ("skelvane_volume", "CreateVolume", "volumes", "volume_id", {"kind": "error", "status": 500}),
    # A registration is imported by its runner's name and its ID.
    ("skelvane_devops_runner_registration", "RegisterRunner", "devops_runner_registrations",
     lambda o: "%s_%s" % (o["runnerName"], o["registrationId"]), {"kind": "drop"}),
]

UNNAMED_CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  private_lan_name = "sevenlan"
  cidr_block       = "192.168.60.0/24"
}

resource "skelvane_vpn_gateway" "g" {
  name       = "sevenvgw"
  network_id = skelvane_private_lan.l.network_id
  ip_address = "192.168.60.10"
}

resource "skelvane_customer_gateway" "c" {
  name                = "sevencgw"
  ip_address          = "198.51.100.60"
  lan_side_cidr_block = "192.168.0.0/24"
}

resource "skelvane_elastic_ip" "x" {
  ip_type           = false
  availability_zone = "east-11"
}

resource "skelvane_network_interface" "x" {
  network_id = skelvane_private_lan.l.network_id
}

resource "skelvane_route_table" "x" {}

resource "skelvane_nat_table" "x" {}

resource "skelvane_dhcp_config" "x" {}

resource "skelvane_dhcp_option" "x" {
  domain_name = "example.test"
}

resource "skelvane_vpn_connection" "x" {
  type                = "IPsec"
  vpn_gateway_id      = skelvane_vpn_gateway.g.vpn_gateway_id
  customer_gateway_id = skelvane_customer_gateway.c.customer_gateway_id
}

resource "skelvane_instance" "x" {
  image_id = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_volume" "x" {
  size = 100
}

resource "skelvane_ssl_certificate" "x" {
  certificate = "-----BEGIN CERTIFICATE-----\\nlost\\n-----END CERTIFICATE-----\\n"
  key         = "-----BEGIN PRIVATE KEY-----\\nlost\\n-----END PRIVATE KEY-----\\n"
}

resource "skelvane_devops_runner" "r" {
  name          = "sevenrun"
  instance_type = "c-small"
}

resource "skelvane_devops_runner_parameter_group" "g" {
  name = "sevenrpg"
}

resource "skelvane_devops_runner_registration" "x" {
  runner_name          = skelvane_devops_runner.r.name
  gitlab_url           = "https://gitlab.example.com"
  parameter_group_name = skelvane_devops_runner_parameter_group.g.name
  token                = "glrt-seven0123456789abcdef"
}
"""


def flat(text):
    """`text` with its lines (terraform wraps its diagnostics) joined by single spaces."""
    return " ".join(text.split())


class LostNetworkCreateTest(harness.TerraformTestCase):
    def lans(self, fc):
        """The IDs of the fake's private LANs of the block both configurations ask for."""
        return sorted(lan["network_id"] for lan in fc.control("GET", "/_fake/state")["private_lans"]
                      if lan["cidr_block"] == "192.168.50.0/24")

    def test_a_lost_create_takes_only_what_its_name_proves(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            a = self.provider_workspace(A, env=fc.env())
            b = self.provider_workspace(B, env=fc.env())
            # A's unnamed LAN: the connection is cut before the cloud acts. The named LAN and the
            # balancer are made and their answers lost (a 5xx after the work).
            fc.control("POST", "/_fake/faults", {"action": "UlmixCreatePrivateLan", "kind": "drop",
                                                 "with": {"CidrBlock": "192.168.50.0/24"}})
            fc.control("POST", "/_fake/faults", {"action": "UlmixCreatePrivateLan",
                                                 "kind": "server", "after": True,
                                                 "with": {"PrivateLanName": "flan1"}})
            fc.control("POST", "/_fake/faults", {"action": "UlmixCreateElasticLoadBalancer",
                                                 "kind": "server", "after": True})
            r = self.run_fails(a, "apply", "-auto-approve")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            self.assertIn("No such object is listed that was not listed before the request",
                          flat(r.stderr))
            self.assertEqual(self.lans(fc), [])
            self.assertIsNone(self.state_instance(a, "skelvane_private_lan.lan"))
            for address in ("skelvane_private_lan.named", "skelvane_elb.e"):
                self.assertEqual(self.state_instance(a, address)["status"], "tainted", address)

            # B makes its LAN of the same block.
            self.run_ok(b, "apply", "-auto-approve")
            [theirs] = self.lans(fc)

            # A's next apply replaces what its names proved; its unnamed LAN is made, and the
            # answer lost after the cloud acted: the error names A's new LAN, never B's. The fault
            # takes the unnamed LAN's create alone: the named LAN's comes in the same apply, before
            # or after it as the machine schedules them.
            fc.control("POST", "/_fake/faults", {"action": "UlmixCreatePrivateLan",
                                                 "kind": "error", "status": 500, "after": True,
                                                 "with": {"CidrBlock": "192.168.50.0/24"}})
            r = self.run_fails(a, "apply", "-auto-approve")
            for address in ("skelvane_private_lan.named", "skelvane_elb.e"):
                self.assertIn(address + ": Destruction complete", r.stdout)
                self.assertIsNone(self.state_instance(a, address).get("status"), address)
            [ours] = [i for i in self.lans(fc) if i != theirs]
            self.assertEqual(harness.offered_imports(r.stderr, "skelvane_private_lan"), [ours])
            self.assertNotIn(theirs, r.stderr)
            self.assertIsNone(self.state_instance(a, "skelvane_private_lan.lan"))
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})

            # B's LAN survives, unchanged; A imports its own as the error says, and converges.
            self.plan_exit(b, 0)
            self.run_ok(a, "import", "skelvane_private_lan.lan", ours)
            self.plan_exit(a, 0)
            self.run_ok(a, "destroy", "-auto-approve")
            self.assertEqual(self.lans(fc), [theirs])
            self.assertCleanLog(b)

    def test_the_types_without_a_name_name_what_their_lost_create_made(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(UNNAMED_CONFIG, env=fc.env())
            for _, action, _, _, fault in UNNAMED:
                fc.control("POST", "/_fake/faults", dict(fault, action=action, after=True))
            r = self.run_fails(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []}, r.stderr)
            state = fc.control("GET", "/_fake/state")
            for type_, action, section, ident, _ in UNNAMED:
                with self.subTest(type_):
                    made = [ident(o) if callable(ident) else o[ident] for o in state[section]]
                    self.assertEqual(len(made), 1, made)
                    self.assertEqual(harness.offered_imports(r.stderr, type_), made)
                    self.assertIsNone(self.state_instance(ws, type_ + ".x"))

    def test_another_workspace_s_create_during_a_lost_one_is_never_taken(self):
        two = """
provider "skelvane" {}

resource "skelvane_private_lan" "t" {
  private_lan_name = "shr1"
  cidr_block       = "192.168.50.0/24"
  description      = "%(who)s"
}

resource "skelvane_router" "t" {
  name        = "shrr1"
  description = "%(who)s"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            # A makes its router after its LAN: the read of the new LAN (by its ID) is the first
            # of its kind after B's create, before the router's create reads the common network
            # (a LAN too) by its ID.
            a = self.provider_workspace(two.replace(
                'resource "skelvane_router" "t" {',
                'resource "skelvane_router" "t" {\n  depends_on = [skelvane_private_lan.t]')
                % {"who": "a"}, env=fc.env())
            b = self.provider_workspace(two % {"who": "b"}, env=fc.env())
            # B's creates reach the cloud, which holds them until A's read after its own create,
            # and then drops them unanswered: the cloud never acts on B's.
            for create, read in (("UlmixCreatePrivateLan", "UlmixDescribePrivateLans"),
                                 ("UlmixCreateRouter", "UlmixDescribeRouters")):
                ident = "NetworkId.1" if read == "UlmixDescribePrivateLans" else "RouterId.1"
                fc.control("POST", "/_fake/faults", {
                    "action": create, "kind": "drop", "with": {"Description": "b"},
                    "until": {"action": read, "with": {ident: None}}, "delay": 60})
            running = b.start("apply", "-auto-approve")
            # A applies once the cloud holds both of B's creates (their faults are taken).
            while fc.control("GET", "/_fake/faults")["faults"] and not running.done():
                time.sleep(0.05)
            self.run_ok(a, "apply", "-auto-approve")
            r = running.wait(timeout=120)
            self.assertEqual(r.returncode, 1, str(r))
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            lan = self.attributes(a, "skelvane_private_lan.t")["id"]
            router = self.attributes(a, "skelvane_router.t")["id"]
            text = flat(r.stderr)
            for type_, ident, noun, name in (("skelvane_private_lan", lan, "private LAN", "shr1"),
                                              ("skelvane_router", router, "router", "shrr1")):
                self.assertIsNone(self.state_instance(b, type_ + ".t"), type_)
                # A's object appeared after B's listing and shows another description: it is
                # not B's create's, and is not offered for import.
                self.assertIn('The name "%s" is now held by the %s "%s", which appeared after the '
                              "listing made before this create's request and is not this "
                              "create's: it shows description otherwise than this create sent it"
                              % (name, noun, ident), text)
                self.assertEqual(harness.offered_imports(r.stderr, type_), [])
            # B's next apply is refused on the names, and says who holds them: A's objects show
            # another description, so they are named as another configuration's and never
            # offered; they stand unchanged.
            r = self.run_fails(b, "apply", "-auto-approve")
            for noun, name, ident in (("private LAN", "shr1", lan), ("router", "shrr1", router)):
                self.assertIn('The name "%s" is held by the %s "%s", which shows description '
                              "otherwise than this create sent it: it is another "
                              "configuration's, not this resource's, so it is not offered for "
                              "import." % (name, noun, ident), flat(r.stderr))
            self.assertNotIn("terraform import <ADDRESS> ", r.stderr)
            self.plan_exit(a, 0)
            self.assertEqual(sorted(self.cloud_objects(fc, "private_lans", "network_id")), [lan])
            self.assertEqual(sorted(self.cloud_objects(fc, "routers", "router_id")), [router])

    def test_a_holder_that_contradicts_the_configuration_is_never_offered(self):
        # Another configuration holds "advlan" (another block) and "advelb" (listening on 8080)
        # before this one's first apply; "lostlan" and "lostelb" it makes after this one's
        # creates of them were cut before the cloud acted. Each create of this configuration is
        # refused on its name, and its advice names the holder as another configuration's, with
        # the setting it shows otherwise, and offers no import (no ID built from this
        # configuration's ports either).
        config = """
resource "skelvane_private_lan" "%(name)s" {
  private_lan_name = "%(name)s"
  cidr_block       = "192.168.%(block)s.0/24"
}

resource "skelvane_elb" "%(elb)s" {
  elb_name          = "%(elb)s"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = %(port)s
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""
        theirs, ours = {"block": 80, "port": 8080}, {"block": 81, "port": 80}
        fresh, lost = {"name": "advlan", "elb": "advelb"}, {"name": "lostlan", "elb": "lostelb"}
        provider = 'provider "skelvane" {}\n'
        with harness.fake_cloud(self.scratch_dir()) as fc:
            other = self.provider_workspace(provider + config % dict(fresh, **theirs),
                                            env=fc.env())
            self.run_ok(other, "apply", "-auto-approve")
            ws = self.provider_workspace(provider + config % dict(fresh, **ours) +
                                         config % dict(lost, **ours), env=fc.env())
            for action, name in (("UlmixCreatePrivateLan", {"PrivateLanName": "lostlan"}),
                                 ("UlmixCreateElasticLoadBalancer",
                                  {"ElasticLoadBalancerName": "lostelb"})):
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "drop",
                                                     "with": name})
            first = self.run_fails(ws, "apply", "-auto-approve")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            self.write_main_tf(other, provider + config % dict(fresh, **theirs) +
                               config % dict(lost, **theirs))
            self.run_ok(other, "apply", "-auto-approve")
            second = self.run_fails(ws, "apply", "-auto-approve")
            rows = [("skelvane_private_lan.advlan", "private LAN", "advlan", "cidr_block", False),
                    ("skelvane_elb.advelb", "elastic load balancer", "advelb", "instance_port",
                     False),
                    ("skelvane_private_lan.lostlan", "private LAN", "lostlan", "cidr_block", True),
                    ("skelvane_elb.lostelb", "elastic load balancer", "lostelb", "instance_port",
                     True)]
            for address, noun, name, setting, after_lost in rows:
                with self.subTest(address):
                    held = self.attributes(other, address)["id"]
                    for r in (second,) if after_lost else (first, second):
                        self.assertIn('The name "%s" is held by the %s "%s", which shows %s '
                                      "otherwise than this create sent it: it is another "
                                      "configuration's, not this resource's, so it is not "
                                      "offered for import." % (name, noun, held, setting),
                                      flat(r.stderr))
                    self.assertIsNone(self.state_instance(ws, address))
            for r in (first, second):
                self.assertNotIn("terraform import <ADDRESS> ", r.stderr)
            # The lost creates made nothing, and said that nothing new was listed.
            self.assertIn("No such object is listed that was not listed before the request",
                          flat(first.stderr))
            self.plan_exit(other, 0)
            self.assertEqual(len(self.cloud_objects(fc, "private_lans", "network_id")), 2)
            self.assertEqual(len(self.cloud_objects(fc, "elastic_load_balancers", "name")), 2)

    def test_an_empty_success_to_a_refused_named_create_keeps_nothing(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            b = self.provider_workspace('provider "skelvane" {}\n' + ELB, env=fc.env())
            self.run_ok(b, "apply", "-auto-approve")
            theirs = self.attributes(b, "skelvane_elb.e")["id"]
            a = self.provider_workspace('provider "skelvane" {}\n' + ELB.replace(
                'lb_port           = 80', 'lb_port           = 80\n  description = "a"'),
                env=fc.env())
            # The cloud refuses A's create (the name is taken), but its answer is an empty 200.
            fc.control("POST", "/_fake/faults", {"action": "UlmixCreateElasticLoadBalancer",
                                                 "kind": "empty", "status": 200, "after": True})
            r = self.run_fails(a, "apply", "-auto-approve")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            self.assertIn('the cloud answered success, but the name "gelb1" was held before',
                          flat(r.stderr))
            self.assertIn('is held by the elastic load balancer "%s"' % theirs, flat(r.stderr))
            self.assertIsNone(self.state_instance(a, "skelvane_elb.e"))
            self.assertEqual([o["elb_id"] for o in self.cloud_objects(fc, "elastic_load_balancers", "name").values()], [theirs])
            self.plan_exit(b, 0)
            self.run_ok(a, "destroy", "-auto-approve")
            self.assertEqual([o["elb_id"] for o in self.cloud_objects(fc, "elastic_load_balancers", "name").values()], [theirs])

    def test_a_stop_during_held_creates_then_the_same_apply(self):
        config = """
provider "skelvane" {}

resource "skelvane_private_lan" "named" {
  private_lan_name = "stopl1"
  cidr_block       = "192.168.70.0/24"
}

resource "skelvane_route_table" "x" {}
"""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config, env=fc.env())
            # The cloud makes both at once and holds their answers; Ctrl-C comes meanwhile.
            for action in ("UlmixCreatePrivateLan", "CreateRouteTable"):
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "server",
                                                     "after": True, "delay": 8})
            running = ws.start("apply", "-auto-approve")
            while not running.done():
                state = fc.control("GET", "/_fake/state")
                if state["private_lans"] and state["route_tables"]:
                    break
                time.sleep(0.05)
            running.interrupt()
            r = running.wait(timeout=120)
            self.assertEqual(r.returncode, 1, str(r))
            [lan] = self.cloud_objects(fc, "private_lans", "network_id")
            [table] = self.cloud_objects(fc, "route_tables", "route_table_id")
            self.assertEqual(self.state_instance(ws, "skelvane_private_lan.named")["status"],
                             "tainted")
            self.assertEqual(self.attributes(ws, "skelvane_private_lan.named")["id"], lan)
            self.assertIsNone(self.state_instance(ws, "skelvane_route_table.x"))
            self.assertEqual(harness.offered_imports(r.stderr, "skelvane_route_table"), [table])

            # The same apply again, after importing the table as the error says: the LAN is
            # replaced, the table kept, and nothing is left over.
            self.run_ok(ws, "import", "skelvane_route_table.x", table)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("1 added, 0 changed, 1 destroyed", r.stdout)
            self.assertEqual(len(self.cloud_objects(fc, "private_lans", "network_id")), 1)
            self.assertEqual(list(self.cloud_objects(fc, "route_tables", "route_table_id")),
                             [table])
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")


if __name__ == "__main__":
    harness.main()
