"""The VPN resource types under the real terraform, against the local fake cloud.

Each type walks through create, a plan with no changes, an in-place change (where it has one),
a replacement, an import and destroy, with the TRACE log free of errors and consistency warnings.

- skelvane_customer_gateway: the type the cloud does not report is kept as written or inferred
  from the LAN-side block; a create sends the name and description once more.
- skelvane_vpn_gateway: on a private LAN named both by ID and by name (one key, taken once: a
  second take would hang), with the address left to the cloud (it converges: no interface update
  is planned), then set (one interface update).
- skelvane_vpn_connection: between the two, with a configured pre-shared key and with one the
  cloud chooses; neither key ever reaches the TRACE log.
- skelvane_remote_access_vpn_gateway: users applied by difference (a changed password is one
  removal and one addition), the CA certificate set and removed; passwords never reach the log;
  created beside a VPN gateway on the same LAN, the two taking the LAN's key in turn.
"""

import harness

CUSTOMER_GATEWAY = """
provider "skelvane" {}

resource "skelvane_customer_gateway" "c" {
  ip_address          = "%(ip)s"
  lan_side_cidr_block = "192.168.0.0/24"
  %(extra)s
}
"""


class CustomerGatewayTest(harness.TerraformTestCase):
    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(CUSTOMER_GATEWAY % dict(ip="198.51.100.10", extra='''
  name        = "office"
  description = "first"'''), env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            (sent,) = self.requests(fc, "CreateCustomerGateway")
            self.assertEqual((sent["IpAddress"], sent["UlmixCustomerGatewayName"],
                              sent["UlmixLanSideIpAddress"]), ("198.51.100.10", "office", ""))
            self.assertNotIn("Type", sent)
            # The create sends the name, then the description, once more.
            self.assertEqual([(m["Attribute"], m["Value"])
                              for m in self.requests(fc, "UlmixModifyCustomerGatewayAttribute")],
                             [("ulmixCustomerGatewayName", "office"),
                              ("ulmixCustomerGatewayDescription", "first")])
            gw = self.attributes(ws, "skelvane_customer_gateway.c")
            self.assertEqual((gw["customer_gateway_id"], gw["type"]), (gw["id"], "IPsec"))
            self.plan_exit(ws, 0)

            # The description changes in place, one request.
            self.clear_requests(fc)
            self.write_main_tf(ws, CUSTOMER_GATEWAY % dict(ip="198.51.100.10", extra='''
  name        = "office"
  description = "second"'''))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            self.assertEqual([(m["Attribute"], m["Value"])
                              for m in self.requests(fc, "UlmixModifyCustomerGatewayAttribute")],
                             [("ulmixCustomerGatewayDescription", "second")])
            self.plan_exit(ws, 0)

            # A configured type stays as written; a new address replaces the gateway.
            self.write_main_tf(ws, CUSTOMER_GATEWAY % dict(ip="198.51.100.11", extra='''
  name        = "office"
  type        = "IPsec VTI"'''))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            replaced = self.attributes(ws, "skelvane_customer_gateway.c")
            self.assertNotEqual(replaced["id"], gw["id"])
            self.assertEqual(replaced["type"], "IPsec VTI")
            self.plan_exit(ws, 0)

            # Import by ID: the cloud does not report the type, so the import leaves it empty
            # (the configuration's is recorded by the next apply, without a replacement).
            seeded = fc.control("POST", "/_fake/objects/customer_gateways",
                                {"ip_address": "203.0.113.77"})
            ws.write("imported.tf", 'resource "skelvane_customer_gateway" "imp" {\n'
                                    '  ip_address = "203.0.113.77"\n}\n')
            r = self.run_ok(ws, "import", "skelvane_customer_gateway.imp",
                            seeded["customer_gateway_id"])
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_customer_gateway.imp")
            self.assertEqual((imp["ip_address"], imp["type"]), ("203.0.113.77", None))

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.cloud_objects(fc, "customer_gateways", "customer_gateway_id"),
                             {})
            self.assertCleanLog(ws)


VPN_GATEWAY = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  cidr_block       = "192.168.10.0/24"
  private_lan_name = "vpnlan"
}

resource "skelvane_vpn_gateway" "g" {
  name         = "%(name)s"
  description  = "%(description)s"
  network_id   = skelvane_private_lan.l.network_id
  network_name = skelvane_private_lan.l.private_lan_name
  %(extra)s
}
"""


def vpn_gateway_config(name="vgwone", description="first", extra=""):
    return VPN_GATEWAY % dict(name=name, description=description, extra=extra)


class VpnGatewayTest(harness.TerraformTestCase):
    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(vpn_gateway_config(), env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 2 added, 0 changed, 0 destroyed.", r.stdout)
            lan = self.attributes(ws, "skelvane_private_lan.l")["network_id"]
            (sent,) = self.requests(fc, "CreateVpnGateway")
            self.assertEqual((sent["UlmixNetwork.NetworkId"], sent["UlmixNetwork.IpAddress"],
                              sent["UlmixVpnGatewayType"], sent["AccountingType"]),
                             (lan, "", "small", "2"))
            self.assertNotIn("UlmixNetwork.NetworkName", sent)
            gw = self.attributes(ws, "skelvane_vpn_gateway.g")
            self.assertEqual((gw["vpn_gateway_id"], gw["network_name"], gw["network_id"]),
                             (gw["id"], "vpnlan", lan))
            self.assertTrue(gw["public_ip_address"])
            # The address the cloud chose is kept: nothing to change, no interface update.
            self.assertTrue(gw["ip_address"].startswith("192.168.10."))
            self.plan_exit(ws, 0)
            self.assertEqual(self.requests(fc, "UlmixUpdateVpnGatewayNetworkInterfaces"), [])

            # Description, name and the address change in place, in that order.
            self.clear_requests(fc)
            self.write_main_tf(ws, vpn_gateway_config(name="vgwtwo", description="second",
                                                      extra='ip_address = "192.168.10.20"'))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            self.assertEqual([(m["Attribute"], m["Value"])
                              for m in self.requests(fc, "UlmixModifyVpnGatewayAttribute")],
                             [("ulmixVpnGatewayDescription", "second"),
                              ("ulmixVpnGatewayName", "vgwtwo")])
            (nics,) = self.requests(fc, "UlmixUpdateVpnGatewayNetworkInterfaces")
            self.assertEqual((nics["NetworkInterface.1.NetworkId"],
                              nics["NetworkInterface.1.IsOutsideNetwork"],
                              nics["NetworkInterface.2.NetworkId"],
                              nics["NetworkInterface.2.NetworkName"],
                              nics["NetworkInterface.2.IpAddress"]),
                             ("net-COMMON_GLOBAL", "true", lan, "vpnlan", "192.168.10.20"))
            self.assertEqual(self.attributes(ws, "skelvane_vpn_gateway.g")["ip_address"],
                             "192.168.10.20")
            self.plan_exit(ws, 0)

            # A zone change replaces the gateway.
            self.write_main_tf(ws, vpn_gateway_config(
                name="vgwtwo", description="second",
                extra='ip_address = "192.168.10.20"\n  availability_zone = "east-12b"'))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            replaced = self.attributes(ws, "skelvane_vpn_gateway.g")
            self.assertNotEqual(replaced["id"], gw["id"])
            self.plan_exit(ws, 0)

            # A security group removed behind Terraform's back shows in the plan; once the
            # configuration drops it too, nothing is left to do.
            fc.control("POST", "/_fake/objects/security_groups", {"group_name": "fw1"})
            zone = 'ip_address = "192.168.10.20"\n  availability_zone = "east-12b"'
            self.write_main_tf(ws, vpn_gateway_config(name="vgwtwo", description="second",
                                                      extra=zone + '\n  security_group = "fw1"'))
            self.run_ok(ws, "apply", "-auto-approve")
            fc.control("POST", "/_fake/objects/vpn_gateways/%s" % replaced["id"],
                       {"security_groups": []})
            r = self.plan_exit(ws, 2)
            self.assertRegex(r.stdout, r'\+ security_group += "fw1"')
            self.write_main_tf(ws, vpn_gateway_config(name="vgwtwo", description="second",
                                                      extra=zone))
            self.plan_exit(ws, 0)

            # Import by ID.
            seeded = fc.control("POST", "/_fake/objects/vpn_gateways",
                                {"vpn_gateway_name": "vgwimp"})
            ws.write("imported.tf", 'resource "skelvane_vpn_gateway" "imp" {\n'
                                    '  name = "vgwimp"\n}\n')
            r = self.run_ok(ws, "import", "skelvane_vpn_gateway.imp", seeded["vpn_gateway_id"])
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_vpn_gateway.imp")
            self.assertEqual((imp["name"], imp["type"], imp["accounting_type"]),
                             ("vgwimp", "small", "2"))
            self.assertTrue(imp["public_ip_address"])

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.cloud_objects(fc, "vpn_gateways", "vpn_gateway_id"), {})
            self.assertCleanLog(ws)


VPN_GATEWAY_TABLES = """
provider "skelvane" {}

resource "skelvane_route_table" "a" {}

resource "skelvane_route_table" "b" {}

resource "skelvane_vpn_gateway" "g" {
  name           = "vgwrtb"
  route_table_id = skelvane_route_table.%s.id
}
"""


class VpnGatewayRouteTableTest(harness.TerraformTestCase):
    """A VPN gateway moved to another route table (one replace request, the new association
    planned as unknown, not promised as the old one), then that table deleted behind its back,
    which takes the association along: one apply makes the table again and associates it afresh.
    Each time the next plan is empty."""

    def changes(self, fc):
        return [(e["action"], e["code"]) for e in self.writes(fc)]

    def test_table_moved_and_deleted_out_of_band(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(VPN_GATEWAY_TABLES % "a", env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            self.clear_requests(fc)

            self.write_main_tf(ws, VPN_GATEWAY_TABLES % "b")
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            self.assertEqual(self.changes(fc),
                             [("UlmixReplaceRouteTableAssociationWithVpnGateway", None)])
            self.plan_exit(ws, 0)

            table = self.attributes(ws, "skelvane_route_table.b")["id"]
            fc.control("DELETE", "/_fake/objects/route_tables/%s" % table)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 1 changed, 0 destroyed.", r.stdout)
            self.assertEqual(self.changes(fc), [("CreateRouteTable", None),
                                                ("UlmixAssociateRouteTableWithVpnGateway", None)])
            gw = self.attributes(ws, "skelvane_vpn_gateway.g")
            self.assertEqual(gw["route_table_id"],
                             self.attributes(ws, "skelvane_route_table.b")["id"])
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.cloud_objects(fc, "vpn_gateways", "vpn_gateway_id"), {})
            self.assertCleanLog(ws)


VPN_CONNECTION = """
provider "skelvane" {}

resource "skelvane_vpn_gateway" "g" {
  name = "vgwconn"
}

resource "skelvane_customer_gateway" "c" {
  name       = "office"
  ip_address = "198.51.100.20"
}

# A configured key, both gateways named as the resources know them.
resource "skelvane_vpn_connection" "v" {
  type                        = "IPsec"
  vpn_gateway_id              = skelvane_vpn_gateway.g.id
  customer_gateway_name       = skelvane_customer_gateway.c.name
  ipsec_config_pre_shared_key = "%(key)s"
  description                 = "%(description)s"
}

# A key the cloud chooses, over an L2TPv3 tunnel.
resource "skelvane_vpn_connection" "w" {
  type                 = "L2TPv3 / IPsec"
  vpn_gateway_name     = skelvane_vpn_gateway.g.name
  customer_gateway_id  = skelvane_customer_gateway.c.id
  tunnel_type          = "L2TPv3"
  tunnel_mode          = "Managed"
  tunnel_encapsulation = "IP"
  mtu                  = "1400"
}
"""
KEY = "Kq7vTz2pWm9xRb4n"


class VpnConnectionTest(harness.TerraformTestCase):
    def assertNoKeyInLog(self, ws, *keys):
        log = ws.trace_log()
        for key in keys:
            self.assertTrue(key)
            self.assertNotIn(key, log, "a pre-shared key in the TRACE log")

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(VPN_CONNECTION % dict(key=KEY, description="first"),
                                         env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 4 added, 0 changed, 0 destroyed.", r.stdout)
            sent = {c["Type"]: c for c in self.requests(fc, "CreateVpnConnection")}
            gw = self.attributes(ws, "skelvane_vpn_gateway.g")
            self.assertEqual((sent["IPsec"]["VpnGatewayId"],
                              sent["IPsec"]["UlmixCustomerGatewayName"]), (gw["id"], "office"))
            self.assertNotIn("UlmixTunnel.Type", sent["IPsec"])
            tunnel = sent["L2TPv3 / IPsec"]
            self.assertEqual((tunnel["UlmixVpnGatewayName"], tunnel["UlmixTunnel.Mode"],
                              tunnel["UlmixVpnConnectionMtu"]), ("vgwconn", "Managed", "1400"))
            self.assertNotIn("UlmixTunnel.TunnelId", tunnel)
            v = self.attributes(ws, "skelvane_vpn_connection.v")
            w = self.attributes(ws, "skelvane_vpn_connection.w")
            self.assertEqual((v["vpn_connection_id"], v["ipsec_config_pre_shared_key"],
                              v["vpn_gateway_id"], v["customer_gateway_name"]),
                             (v["id"], KEY, gw["id"], "office"))
            self.assertEqual((w["vpn_gateway_name"], w["tunnel_mode"], w["mtu"]),
                             ("vgwconn", "Managed", "1400"))
            # The key the cloud chose is recorded.
            chosen = w["ipsec_config_pre_shared_key"]
            self.assertTrue(chosen)
            self.plan_exit(ws, 0)

            # Every attribute replaces the connection.
            self.write_main_tf(ws, VPN_CONNECTION % dict(key=KEY, description="second"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            replaced = self.attributes(ws, "skelvane_vpn_connection.v")
            self.assertNotEqual(replaced["id"], v["id"])
            self.plan_exit(ws, 0)

            # Import by ID: the gateways come back by ID, the key as the cloud reports it.
            seeded = fc.control("POST", "/_fake/objects/vpn_connections",
                                {"vpn_gateway_id": gw["id"],
                                 "customer_gateway_id": w["customer_gateway_id"]})
            ws.write("imported.tf", 'resource "skelvane_vpn_connection" "imp" {\n'
                                    '  type = "IPsec"\n}\n')
            r = self.run_ok(ws, "import", "skelvane_vpn_connection.imp",
                            seeded["vpn_connection_id"])
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_vpn_connection.imp")
            self.assertEqual((imp["vpn_gateway_id"], imp["customer_gateway_id"], imp["type"]),
                             (gw["id"], w["customer_gateway_id"], "IPsec"))
            imported_key = imp["ipsec_config_pre_shared_key"]

            # The imported connection names its gateways in no reference, so Terraform would
            # delete them beside it, and a gateway's delete that came first would be refused
            # while the connection still stands: it goes first, as a configuration that names
            # them would order it.
            self.run_ok(ws, "destroy", "-auto-approve", "-target=skelvane_vpn_connection.imp")
            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.cloud_objects(fc, "vpn_connections", "vpn_connection_id"), {})
            self.assertCleanLog(ws)
            self.assertNoKeyInLog(ws, KEY, chosen, imported_key)


REPLACED_GATEWAY = """
provider "skelvane" {}

resource "skelvane_vpn_gateway" "g" {
  name = "vgwrep"
}

resource "skelvane_customer_gateway" "c" {
  name       = "branch"
  ip_address = "%s"
}

resource "skelvane_vpn_connection" "v" {
  type                = "IPsec"
  vpn_gateway_id      = skelvane_vpn_gateway.g.id
  customer_gateway_id = skelvane_customer_gateway.c.id
}
"""


class CustomerGatewayUnderAConnectionTest(harness.TerraformTestCase):
    """The service sets a customer gateway up, and takes a deleted one (and its name) away, a
    while after the request: a VPN connection on a gateway still pending is refused, and so is a
    new gateway under the name of one still being deleted. A new address replaces the gateway and
    the connection on it in one apply: the delete waits until the old gateway is gone, the create
    until the new one is no longer pending; each request goes out once."""

    def test_replaced_in_one_apply(self):
        delays = {"customer_gateway_create": 1.5, "customer_gateway_delete": 1.5}
        with harness.fake_cloud(self.scratch_dir(), config={"delays": delays}) as fc:
            env = dict(fc.env(), SKELVANE_WAITER_PAUSE_MS="500")
            ws = self.provider_workspace(REPLACED_GATEWAY % "198.51.100.30", env=env)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 3 added, 0 changed, 0 destroyed.", r.stdout)
            first = self.attributes(ws, "skelvane_customer_gateway.c")["id"]
            self.plan_exit(ws, 0)

            self.clear_requests(fc)
            self.write_main_tf(ws, REPLACED_GATEWAY % "198.51.100.31")
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 2 added, 0 changed, 2 destroyed.", r.stdout)
            changes = [(e["action"], e["code"]) for e in self.writes(fc)]
            self.assertEqual(sorted(changes),
                             [("CreateCustomerGateway", None), ("CreateVpnConnection", None),
                              ("DeleteCustomerGateway", None), ("DeleteVpnConnection", None),
                              ("UlmixModifyCustomerGatewayAttribute", None)])
            gw = self.attributes(ws, "skelvane_customer_gateway.c")
            self.assertNotEqual(gw["id"], first)
            self.assertEqual(self.attributes(ws, "skelvane_vpn_connection.v")
                             ["customer_gateway_id"], gw["id"])
            self.plan_exit(ws, 0)

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.cloud_objects(fc, "customer_gateways", "customer_gateway_id"),
                             {})
            self.assertCleanLog(ws)


REMOTE_ACCESS = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  cidr_block = "192.168.20.0/24"
}

# On the same LAN, created at the same time: the two creates take the LAN's key in turn.
resource "skelvane_vpn_gateway" "g" {
  name       = "vgwra"
  network_id = skelvane_private_lan.l.network_id
  ip_address = "192.168.20.6"
}

resource "skelvane_remote_access_vpn_gateway" "r" {
  name               = "ravone"
  cipher_suite       = ["AES256-GCM-SHA384"]
  pool_network_cidr  = "%(pool)s"
  ssl_certificate_id = "ssl-1"
  %(extra)s
  network_interface {
    network_id = skelvane_private_lan.l.network_id
    ip_address = "192.168.20.5"
  }
  user {
    name     = "alice"
    password = "%(alice)s"
  }
  user {
    name        = "bob"
    password    = "Bobs-Pw-1"
    description = "ops"
  }
}
"""


def remote_access_config(pool="172.16.0.0/24", extra="", alice="Alices-Pw-1"):
    return REMOTE_ACCESS % dict(pool=pool, extra=extra, alice=alice)


class RemoteAccessVpnGatewayTest(harness.TerraformTestCase):
    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir(), harness.certificates("ssl-1", "ca-1")) as fc:
            ws = self.provider_workspace(remote_access_config(), env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 3 added, 0 changed, 0 destroyed.", r.stdout)
            lan = self.attributes(ws, "skelvane_private_lan.l")["network_id"]
            (sent,) = self.requests(fc, "CreateRemoteAccessVpnGateway")
            self.assertEqual((sent["NetworkInterface.1.NetworkId"], sent["AccountingType"],
                              sent["CipherSuite.1"]), (lan, "2", "AES256-GCM-SHA384"))
            self.assertNotIn("CACertificateId", sent)
            self.assertEqual(sorted(u["RemoteUser.1.UserName"]
                                    for u in self.requests(fc, "CreateRemoteAccessVpnGatewayUsers")),
                             ["alice", "bob"])
            gw = self.attributes(ws, "skelvane_remote_access_vpn_gateway.r")
            self.assertEqual(gw["remote_access_vpn_gateway_id"], gw["id"])
            self.assertEqual(gw["network_interface"],
                             [{"network_id": lan, "ip_address": "192.168.20.5"}])
            self.assertTrue(gw["client_config"])
            # The client file can carry a TLS key: sensitive in the state and in plans.
            self.assertIn([{"type": "get_attr", "value": "client_config"}],
                          self.state_instance(ws, "skelvane_remote_access_vpn_gateway.r")
                          ["sensitive_attributes"])
            self.assertNotIn(gw["client_config"], r.stdout)
            self.plan_exit(ws, 0)

            # Alice's new password is one removal and one addition; a CA certificate is set.
            self.clear_requests(fc)
            self.write_main_tf(ws, remote_access_config(extra='ca_certificate_id = "ca-1"',
                                                        alice="Alices-Pw-2"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            self.assertEqual([m["RemoteUser.1.UserName"]
                              for m in self.requests(fc, "DeleteRemoteAccessVpnGatewayUsers")],
                             ["alice"])
            self.assertEqual([m["RemoteUser.1.UserName"]
                              for m in self.requests(fc, "CreateRemoteAccessVpnGatewayUsers")],
                             ["alice"])
            (ca,) = self.requests(fc, "SetRemoteAccessVpnGatewayCACertificate")
            self.assertEqual(ca["CACertificateId"], "ca-1")
            self.plan_exit(ws, 0)

            # The CA certificate removed: unset.
            self.clear_requests(fc)
            self.write_main_tf(ws, remote_access_config(alice="Alices-Pw-2"))
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(len(self.requests(fc, "UnsetRemoteAccessVpnGatewayCACertificate")), 1)
            self.plan_exit(ws, 0)

            # A new pool replaces the gateway.
            self.write_main_tf(ws, remote_access_config(pool="172.16.1.0/24",
                                                        alice="Alices-Pw-2"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            replaced = self.attributes(ws, "skelvane_remote_access_vpn_gateway.r")
            self.assertNotEqual(replaced["id"], gw["id"])
            self.plan_exit(ws, 0)

            # Import by ID.
            seeded = fc.control("POST", "/_fake/objects/remote_access_vpn_gateways",
                                {"name": "ravimp"})
            ws.write("imported.tf", 'resource "skelvane_remote_access_vpn_gateway" "imp" {\n'
                                    '  cipher_suite       = ["AES256-GCM-SHA384"]\n'
                                    '  pool_network_cidr  = "192.168.254.0/24"\n'
                                    '  ssl_certificate_id = "ssl-seeded"\n'
                                    '  network_interface {}\n}\n')
            r = self.run_ok(ws, "import", "skelvane_remote_access_vpn_gateway.imp",
                            seeded["remote_access_vpn_gateway_id"])
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_remote_access_vpn_gateway.imp")
            self.assertEqual((imp["name"], imp["pool_network_cidr"]),
                             ("ravimp", "192.168.254.0/24"))

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.cloud_objects(fc, "remote_access_vpn_gateways",
                                                "remote_access_vpn_gateway_id"), {})
            self.assertEqual(self.cloud_objects(fc, "vpn_gateways", "vpn_gateway_id"), {})
            self.assertCleanLog(ws)
            log = ws.trace_log()
            for password in ("Alices-Pw-1", "Alices-Pw-2", "Bobs-Pw-1"):
                self.assertNotIn(password, log)


if __name__ == "__main__":
    harness.main()
