"""What a lost create takes for its own, judged by the settings it sent, under the real terraform
against the fake cloud.

- Every listed type is made with its settings off their defaults while each create's answer is
  lost after the cloud acted: the object it made agrees with every setting as the cloud shows it,
  so the types whose name the cloud keeps unique keep it (tainted) and the others offer it for
  import; none is lost for a setting read in the wrong place.
- Another workspace in the same account makes the same kinds (without a name the cloud keeps
  unique) with other settings while this workspace's requests are cut before the cloud acts:
  none of its objects is offered as this create's. A kind whose create sends nothing that tells
  the objects apart (a route table) offers the other's table, and says that it may be another
  configuration's.
- Another workspace holds, for every type whose name the cloud keeps unique, one name with the
  settings this workspace sends and one with another description: each create of those names is
  refused, and the advice judges the holder as a lost create's judgement does: the one that
  agrees is offered with its own import ID, the other is named as another configuration's, with
  the setting, and never offered.
"""

import time

import harness

# The objects the creates below stand on, made first.
PREREQUISITES = """
provider "skelvane" {}

variable "ssl_certificate_id" {
  type = string
}

resource "skelvane_private_lan" "pre" {
  private_lan_name = "agrlan"
  cidr_block       = "192.168.40.0/24"
}

resource "skelvane_vpn_gateway" "pre" {
  name       = "agrvgw"
  network_id = skelvane_private_lan.pre.network_id
  ip_address = "192.168.40.2"
}

resource "skelvane_customer_gateway" "pre" {
  name       = "agrcgw"
  ip_address = "198.51.100.40"
  type       = "L2TPv3 / IPsec"
}

resource "skelvane_dns_zone" "pre" {
  name = "agree.test"
}
"""

LISTED = PREREQUISITES + """
resource "skelvane_private_lan" "t" {
  private_lan_name  = "agrt1"
  cidr_block        = "192.168.41.0/24"
  availability_zone = "east-11"
  accounting_type   = "1"
  description       = "agreed lan"
}

resource "skelvane_router" "t" {
  name            = "agrr1"
  type            = "medium"
  accounting_type = "1"
  description     = "agreed router"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_vpn_gateway" "t" {
  name            = "agrv1"
  type            = "medium"
  accounting_type = "1"
  description     = "agreed gateway"
  network_id      = skelvane_private_lan.pre.network_id
  ip_address      = "192.168.40.3"
}

resource "skelvane_customer_gateway" "t" {
  name                = "agrc1"
  ip_address          = "198.51.100.41"
  lan_side_ip_address = "192.168.41.1"
  lan_side_cidr_block = "192.168.41.0/24"
  description         = "agreed cgw"
}

resource "skelvane_multi_ip_address_group" "t" {
  name              = "agrm1"
  availability_zone = "east-11"
  description       = "agreed group"
  ip_address_count  = 3
}

resource "skelvane_elb" "t" {
  elb_name                                    = "agre1"
  availability_zone                           = "east-11"
  accounting_type                             = "1"
  network_volume                              = 20
  protocol                                    = "HTTP"
  lb_port                                     = 80
  instance_port                               = 8080
  description                                 = "agreed elb"
  balancing_type                              = 2
  health_check_target                         = "HTTP:8080"
  health_check_interval                       = 10
  unhealthy_threshold                         = 3
  health_check_path                           = "/up"
  health_check_expectation_http_code          = ["2xx"]
  session_stickiness_policy_enable            = true
  session_stickiness_policy_method            = "2"
  session_stickiness_policy_expiration_period = 60
  sorry_page_enable                           = true
  sorry_page_redirect_url                     = "https://sorry.agree.test/"
  network_interface {
    network_id     = "net-COMMON_GLOBAL"
    is_vip_network = true
  }
}

resource "skelvane_dns_record" "t" {
  zone_id        = skelvane_dns_zone.pre.id
  name           = "www"
  type           = "A"
  record         = "192.0.2.41"
  ttl            = 300
  comment        = "agreed record"
  set_identifier = "agrs1"
  weighted_routing_policy {
    weight = 5
  }
}

resource "skelvane_elastic_ip" "t" {
  ip_type           = false
  availability_zone = "east-11"
}

resource "skelvane_network_interface" "t" {
  network_id  = skelvane_private_lan.pre.network_id
  description = "agreed nic"
  ip_address  = "192.168.40.20"
}

resource "skelvane_remote_access_vpn_gateway" "t" {
  name               = "agrra1"
  type               = "medium"
  accounting_type    = "1"
  description        = "agreed ra"
  pool_network_cidr  = "172.16.41.0/24"
  ssl_certificate_id = var.ssl_certificate_id
  cipher_suite       = ["AES256-GCM-SHA384", "AES128-GCM-SHA256"]
  network_interface {
    network_id = skelvane_private_lan.pre.network_id
    ip_address = "192.168.40.30"
  }
}

resource "skelvane_vpn_connection" "t" {
  type                                                 = "L2TPv3 / IPsec"
  vpn_gateway_id                                       = skelvane_vpn_gateway.pre.id
  customer_gateway_id                                  = skelvane_customer_gateway.pre.id
  ipsec_config_encryption_algorithm                    = "AES256"
  ipsec_config_hash_algorithm                          = "SHA256"
  ipsec_config_pre_shared_key                          = "agreedkey1"
  ipsec_config_internet_key_exchange                   = "IKEv2"
  ipsec_config_internet_key_exchange_lifetime          = 3600
  ipsec_config_encapsulating_security_payload_lifetime = 1800
  ipsec_config_diffie_hellman_group                    = 14
  tunnel_type                                          = "L2TPv3"
  tunnel_mode                                          = "Unmanaged"
  tunnel_encapsulation                                 = "UDP"
  tunnel_id                                            = "11"
  tunnel_peer_id                                       = "12"
  tunnel_session_id                                    = "13"
  tunnel_peer_session_id                               = "14"
  tunnel_source_port                                   = "1701"
  tunnel_destination_port                              = "1702"
  mtu                                                  = "1400"
  description                                          = "agreed link"
}

resource "skelvane_dhcp_option" "t" {
  default_router       = "192.168.40.1"
  domain_name          = "agree.test"
  domain_name_servers  = ["192.0.2.1", "192.0.2.2"]
  ntp_servers          = ["192.0.2.3"]
  netbios_name_servers = ["192.0.2.4"]
  netbios_node_type    = "2"
  lease_time           = "3600"
}

resource "skelvane_route_table" "t" {}

resource "skelvane_nat_table" "t" {}

resource "skelvane_dhcp_config" "t" {}
"""

# Each listed type: its create action, the fake's section and ID field, and whether the name it
# sends is one the cloud keeps unique (None: either way).
TYPES = [
    ("skelvane_private_lan", "UlmixCreatePrivateLan", "private_lans", "network_id", True),
    ("skelvane_router", "UlmixCreateRouter", "routers", "router_id", True),
    ("skelvane_vpn_gateway", "CreateVpnGateway", "vpn_gateways", "vpn_gateway_id", True),
    ("skelvane_customer_gateway", "CreateCustomerGateway", "customer_gateways",
     "customer_gateway_id", True),
    ("skelvane_multi_ip_address_group", "CreateMultiIpAddressGroup", "multi_ip_address_groups",
     "multi_ip_address_group_id", True),
    ("skelvane_elb", "UlmixCreateElasticLoadBalancer", "elastic_load_balancers", "elb_id", True),
    ("skelvane_dns_record", "ChangeResourceRecordSets", "dns_record_sets", "set_identifier", True),
    ("skelvane_elastic_ip", "AllocateAddress", "addresses", "address", False),
    ("skelvane_network_interface", "CreateNetworkInterface", "network_interfaces",
     "network_interface_id", False),
    ("skelvane_remote_access_vpn_gateway", "CreateRemoteAccessVpnGateway",
     "remote_access_vpn_gateways", "remote_access_vpn_gateway_id", None),
    ("skelvane_vpn_connection", "CreateVpnConnection", "vpn_connections", "vpn_connection_id",
     False),
    ("skelvane_dhcp_option", "CreateDhcpOptions", "dhcp_options", "dhcp_options_id", False),
    ("skelvane_route_table", "CreateRouteTable", "route_tables", "route_table_id", False),
    ("skelvane_nat_table", "UlmixCreateNatTable", "nat_tables", "nat_table_id", False),
    ("skelvane_dhcp_config", "UlmixCreateDhcpConfig", "dhcp_configs", "dhcp_config_id", False),
]

# The import ID of a balancer names its listener.
SUFFIX = {"skelvane_elb": "_HTTP_80_8080", "skelvane_dns_record": "_%s_www"}

# Each type whose name the cloud keeps unique, for the advice on a name another workspace holds:
# (type, noun, the setting a holder shows otherwise, a configuration of the name @N@ with the
# text @D@ in that setting, the import ID's suffix after the holder's ID).
NAMED = [
    ("skelvane_private_lan", "private LAN", "description", """
resource "skelvane_private_lan" "@N@" {
  private_lan_name = "@N@"
  cidr_block       = "192.168.42.0/24"
  description      = "@D@"
}
""", ""),
    ("skelvane_router", "router", "description", """
resource "skelvane_router" "@N@" {
  name        = "@N@"
  description = "@D@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
""", ""),
    ("skelvane_vpn_gateway", "VPN gateway", "description", """
resource "skelvane_vpn_gateway" "@N@" {
  name        = "@N@"
  description = "@D@"
}
""", ""),
    ("skelvane_customer_gateway", "customer gateway", "description", """
resource "skelvane_customer_gateway" "@N@" {
  name        = "@N@"
  ip_address  = "198.51.100.42"
  description = "@D@"
}
""", ""),
    ("skelvane_multi_ip_address_group", "multi IP address group", "description", """
resource "skelvane_multi_ip_address_group" "@N@" {
  name              = "@N@"
  availability_zone = "east-11"
  description       = "@D@"
  ip_address_count  = 2
}
""", ""),
    ("skelvane_elb", "elastic load balancer", "description", """
resource "skelvane_elb" "@N@" {
  elb_name          = "@N@"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 8080
  description       = "@D@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
""", "_HTTP_80_8080"),
    ("skelvane_dns_record", "record set", "comment", """
resource "skelvane_dns_record" "@N@" {
  zone_id        = "@Z@"
  name           = "www"
  type           = "A"
  record         = "192.0.2.42"
  comment        = "@D@"
  set_identifier = "@N@"
  weighted_routing_policy {
    weight = 5
  }
}
""", "_@Z@_www"),
]


def named_configuration(zone, descriptions):
    """Every type of NAMED twice, under the names <prefix>a and <prefix>c (prefix "dup" and the
    type's row number), with the descriptions `descriptions` gives for "a" and "c"."""
    out = ['provider "skelvane" {}\n']
    for i, (_, _, _, block, _) in enumerate(NAMED):
        for tag in ("a", "c"):
            out.append(block.replace("@N@", "dup%d%s" % (i, tag))
                       .replace("@D@", descriptions[tag]).replace("@Z@", zone))
    return "".join(out)


NOTHING_TELLS = "The create sends nothing that tells its object from another configuration's"


def flat(text):
    """`text` with its lines (terraform wraps its diagnostics) joined by single spaces."""
    return " ".join(text.split())


def ids(fc, section, field):
    return {o[field] for o in fc.control("GET", "/_fake/state")[section]}


class LostCreateSettingsTest(harness.TerraformTestCase):
    def certificate(self, fc):
        return fc.control("POST", "/_fake/objects/ssl_certificates",
                          {"fqdn": "agree.example.jp"})["fqdn_id"]

    def test_each_type_s_lost_create_agrees_with_what_it_made(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            cert = "-var=ssl_certificate_id=" + self.certificate(fc)
            ws = self.provider_workspace(PREREQUISITES, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve", cert)
            zone = self.attributes(ws, "skelvane_dns_zone.pre")["id"]
            before = {t: ids(fc, section, field) for t, _, section, field, _ in TYPES}
            for _, action, _, _, _ in TYPES:
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "error",
                                                     "status": 500, "after": True})
            self.write_main_tf(ws, LISTED)
            r = self.run_fails(ws, "apply", "-auto-approve", "-parallelism=16", cert)
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []}, r.stderr)
            text = flat(r.stderr)
            for type_, _, section, field, named in TYPES:
                with self.subTest(type_):
                    [made] = ids(fc, section, field) - before[type_]
                    kept = self.state_instance(ws, type_ + ".t")
                    offered = harness.offered_imports(r.stderr, type_)
                    suffix = SUFFIX.get(type_, "")
                    suffix = suffix % zone if "%s" in suffix else suffix
                    if named or (named is None and kept is not None):
                        self.assertIsNotNone(kept, "its object %s was not kept" % made)
                        self.assertEqual(kept["status"], "tainted")
                        self.assertEqual(kept["attributes"]["id"], made)
                    else:
                        self.assertIsNone(kept)
                        self.assertEqual(offered, [made + suffix])
            self.assertIn("agrees with every setting the create sent", text)
            self.assertIn(NOTHING_TELLS, text)
            self.assertIn("may have made it while this request waited for its answer", text)

    def test_another_workspace_s_objects_are_no_cut_create_s(self):
        setup = """
provider "skelvane" {}

resource "skelvane_private_lan" "pre" {
  private_lan_name = "colan"
  cidr_block       = "192.168.45.0/24"
}

resource "skelvane_vpn_gateway" "pre" {
  name       = "covgw"
  network_id = skelvane_private_lan.pre.network_id
  ip_address = "192.168.45.2"
}

resource "skelvane_customer_gateway" "pre" {
  name       = "cocgw"
  ip_address = "198.51.100.45"
}
"""
        colleague = """
provider "skelvane" {}

resource "skelvane_network_interface" "t" {
  network_id  = "%(lan)s"
  description = "%(who)s"
}

resource "skelvane_dhcp_option" "t" {
  domain_name = "%(who)s.test"
}

resource "skelvane_vpn_connection" "t" {
  type                = "IPsec"
  vpn_gateway_id      = "%(vgw)s"
  customer_gateway_id = "%(cgw)s"
  description         = "%(who)s"
}

resource "skelvane_elastic_ip" "t" {
  ip_type           = false
  availability_zone = "%(zone)s"
}

resource "skelvane_route_table" "t" {}
"""
        # (type, create action, describe action, the describe's ID member, fake's section, ID).
        kinds = [
            ("skelvane_network_interface", "CreateNetworkInterface", "DescribeNetworkInterfaces",
             "NetworkInterfaceId.1", "network_interfaces", "network_interface_id"),
            ("skelvane_dhcp_option", "CreateDhcpOptions", "DescribeDhcpOptions",
             "DhcpOptionsId.1", "dhcp_options", "dhcp_options_id"),
            ("skelvane_vpn_connection", "CreateVpnConnection", "DescribeVpnConnections",
             "VpnConnectionId.1", "vpn_connections", "vpn_connection_id"),
            ("skelvane_elastic_ip", "AllocateAddress", "DescribeAddresses", "PublicIp.1",
             "addresses", "address"),
            ("skelvane_route_table", "CreateRouteTable", "DescribeRouteTables", "RouteTableId.1",
             "route_tables", "route_table_id"),
        ]
        with harness.fake_cloud(self.scratch_dir()) as fc:
            pre = self.provider_workspace(setup, env=fc.env())
            self.run_ok(pre, "apply", "-auto-approve")
            shared = {"lan": self.attributes(pre, "skelvane_private_lan.pre")["network_id"],
                      "vgw": self.attributes(pre, "skelvane_vpn_gateway.pre")["id"],
                      "cgw": self.attributes(pre, "skelvane_customer_gateway.pre")["id"]}
            a = self.provider_workspace(colleague % dict(shared, who="a", zone="east-11"),
                                        env=fc.env())
            b = self.provider_workspace(colleague % dict(shared, who="b", zone="east-12"),
                                        env=fc.env())
            before = {t: ids(fc, section, field) for t, _, _, _, section, field in kinds}
            # A's creates reach the cloud, which holds each until B's read of its own object of
            # the kind, and then cuts it before acting: A's outcome is unknown, and only B's
            # objects are new.
            for _, create, describe, member, _, _ in kinds:
                fc.control("POST", "/_fake/faults", {
                    "action": create, "kind": "drop", "delay": 60,
                    "until": {"action": describe, "with": {member: None}}})
            running = a.start("apply", "-auto-approve", "-parallelism=10")
            while fc.control("GET", "/_fake/faults")["faults"] and not running.done():
                time.sleep(0.05)
            self.run_ok(b, "apply", "-auto-approve", "-parallelism=10")
            r = running.wait(timeout=120)
            self.assertEqual(r.returncode, 1, str(r))
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            text = flat(r.stderr)
            for type_, _, _, _, section, field in kinds:
                with self.subTest(type_):
                    [theirs] = ids(fc, section, field) - before[type_]
                    self.assertEqual(self.attributes(b, type_ + ".t")["id"], theirs)
                    self.assertIsNone(self.state_instance(a, type_ + ".t"))
                    if type_ == "skelvane_route_table":
                        self.assertEqual(harness.offered_imports(r.stderr, type_), [theirs])
                    else:
                        self.assertEqual(harness.offered_imports(r.stderr, type_), [])
                        self.assertNotIn(theirs, text)
            self.assertIn("No such object is listed that was not listed before the request", text)
            self.assertIn(NOTHING_TELLS, text)
            # B's objects stand as B made them.
            self.plan_exit(b, 0)
            self.assertCleanLog(b)


    def test_a_name_another_workspace_holds_is_offered_only_where_the_holder_agrees(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            zone = self.provider_workspace('provider "skelvane" {}\n\n'
                                           'resource "skelvane_dns_zone" "z" {\n'
                                           '  name = "dup.test"\n}\n', env=fc.env())
            self.run_ok(zone, "apply", "-auto-approve")
            zone_id = self.attributes(zone, "skelvane_dns_zone.z")["id"]
            theirs = self.provider_workspace(
                named_configuration(zone_id, {"a": "same", "c": "theirs"}), env=fc.env())
            self.run_ok(theirs, "apply", "-auto-approve", "-parallelism=16")
            ws = self.provider_workspace(
                named_configuration(zone_id, {"a": "same", "c": "ours"}), env=fc.env())
            r = self.run_fails(ws, "apply", "-auto-approve", "-parallelism=16")
            text = flat(r.stderr)
            for i, (type_, noun, setting, _, suffix) in enumerate(NAMED):
                with self.subTest(type_):
                    name = "set identifier" if type_ == "skelvane_dns_record" else "name"
                    agreeing = self.attributes(theirs, "%s.dup%da" % (type_, i))["id"]
                    other = self.attributes(theirs, "%s.dup%dc" % (type_, i))["id"]
                    for tag in ("a", "c"):
                        self.assertIsNone(self.state_instance(ws, "%s.dup%d%s" % (type_, i, tag)))
                    self.assertIn('The %s "dup%da" is held by the %s "%s", which may belong to '
                                  "another configuration" % (name, i, noun, agreeing), text)
                    self.assertIn('The %s "dup%dc" is held by the %s "%s", which shows %s '
                                  "otherwise than this create sent it: it is another "
                                  "configuration's, not this resource's, so it is not offered "
                                  "for import." % (name, i, noun, other, setting), text)
                    self.assertEqual(harness.offered_imports(r.stderr, type_),
                                     [agreeing + suffix.replace("@Z@", zone_id)])
            # The holders stand as their configuration made them.
            self.plan_exit(theirs, 0)

if __name__ == "__main__":
    harness.main()
