"""Imports of the network and load-balancer types under the real terraform, against the local
fake cloud: every object is applied from a configuration, dropped from the state, imported again
with the ID its docs page gives (import blocks), and the plan of the same configuration then
shows no change: nothing the user just imported is replaced.

The configuration holds what used to plan a replacement after an import: a load balancer (its IP
version) with a listener, an elastic load balancer on a private LAN (its interfaces) with a
listener (both with an empty server list), a VPN gateway given by its LAN's name with a route table (associated already: an apply
must not associate it again), a customer gateway of type "IPsec VTI" (a type the service does
not report), and an IPsec connection without a tunnel (its MTU) naming both gateways by name.
"""

import re

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "lan" {
  private_lan_name = "implan"
  cidr_block       = "192.168.30.0/24"
}

resource "skelvane_load_balancer" "lb" {
  load_balancer_name = "implb"
  load_balancer_port = 80
  instance_port      = 80
}

resource "skelvane_load_balancer_listener" "lbl" {
  load_balancer_name = skelvane_load_balancer.lb.id
  load_balancer_port = 8080
  instance_port      = 80
}

resource "skelvane_elb" "e" {
  elb_name          = "impelb"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  instances         = []
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id     = skelvane_private_lan.lan.network_id
    ip_address     = "192.168.30.10"
    is_vip_network = false
    system_ip_addresses {
      system_ip_address = "192.168.30.11"
    }
    system_ip_addresses {
      system_ip_address = "192.168.30.12"
    }
  }
}

resource "skelvane_elb_listener" "el" {
  elb_id        = skelvane_elb.e.id
  protocol      = "TCP"
  lb_port       = 8080
  instance_port = 8080
  instances     = []
}

resource "skelvane_route_table" "rt" {
  route {
    cidr_block = "10.10.0.0/16"
    ip_address = "192.168.30.254"
  }
}

resource "skelvane_vpn_gateway" "gw" {
  name           = "impvgw"
  network_name   = skelvane_private_lan.lan.private_lan_name
  ip_address     = "192.168.30.5"
  route_table_id = skelvane_route_table.rt.id
}

resource "skelvane_customer_gateway" "vti" {
  name                = "impvti"
  ip_address          = "198.51.100.31"
  lan_side_cidr_block = "192.168.1.0/24"
  type                = "IPsec VTI"
}

resource "skelvane_customer_gateway" "cg" {
  name                = "impcgw"
  ip_address          = "198.51.100.30"
  lan_side_cidr_block = "192.168.0.0/24"
}

resource "skelvane_vpn_connection" "c" {
  type                        = "IPsec"
  vpn_gateway_name            = skelvane_vpn_gateway.gw.name
  customer_gateway_name       = skelvane_customer_gateway.cg.name
  ipsec_config_pre_shared_key = "imp-pre-shared-key"
}
"""

# Each address with its import ID, as the type's docs page gives it, from the state.
IMPORT_IDS = {
    "skelvane_load_balancer.lb": lambda a: "%s_80_80" % a["load_balancer_name"],
    "skelvane_load_balancer_listener.lbl": lambda a: a["id"],
    "skelvane_elb.e": lambda a: "%s_HTTP_80_80" % a["id"],
    "skelvane_elb_listener.el": lambda a: a["id"],
    "skelvane_vpn_gateway.gw": lambda a: a["id"],
    "skelvane_customer_gateway.vti": lambda a: a["id"],
    "skelvane_customer_gateway.cg": lambda a: a["id"],
    "skelvane_vpn_connection.c": lambda a: a["id"],
}


class NetworkImportTest(harness.TerraformTestCase):
    def test_imports_plan_nothing(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(CONFIG, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.plan_exit(ws, 0)

            ids = {address: make(self.attributes(ws, address))
                   for address, make in IMPORT_IDS.items()}
            self.assertEqual(ids["skelvane_elb_listener.el"],
                             ids["skelvane_elb.e"].replace("_HTTP_80_80", "_TCP_8080_8080"))
            self.assertEqual(ids["skelvane_load_balancer_listener.lbl"], "implb_8080_80")
            for address in IMPORT_IDS:
                self.run_ok(ws, "state", "rm", address)
            # A DNS name that is no address tells no IP version: the configured one is recorded.
            fc.control("POST", "/_fake/objects/load_balancers/implb",
                       {"dns_name": "implb.lb.example"})
            ws.write("imports.tf", "".join('import {\n  to = %s\n  id = "%s"\n}\n' % (a, i)
                                           for a, i in ids.items()))

            # The plan imports each object and replaces nothing; it changes nothing but the
            # values the service never reports, which it records in place from the configuration
            # (the customer gateway's type; the balancer's IP version unless its default was
            # taken at the import already).
            r = self.plan_exit(ws, 2)
            self.assertRegex(r.stdout, r"Plan: %d to import, 0 to add, [12] to change, "
                                       r"0 to destroy\." % len(IMPORT_IDS))
            self.assertRegex(r.stdout, r'\+ type += "IPsec VTI"')
            updated = re.findall(r"# (\S+) will be updated in-place", r.stdout)
            self.assertLessEqual(set(updated), {"skelvane_customer_gateway.vti",
                                                "skelvane_load_balancer.lb"})
            self.assertNotIn("must be replaced", r.stdout)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            # Recording them asks nothing of the cloud.
            self.assertEqual(self.requests(fc, "UlmixModifyCustomerGatewayAttribute"), [])
            self.assertEqual(self.requests(fc, "UpdateLoadBalancer"), [])
            ws.write("imports.tf", "")
            self.plan_exit(ws, 0)
            # What the service never reports is the configuration's, recorded by the import's apply.
            self.assertEqual(self.attributes(ws, "skelvane_customer_gateway.vti")["type"],
                             "IPsec VTI")
            self.assertEqual(self.attributes(ws, "skelvane_load_balancer.lb")["ip_version"], "v4")

            # An apply after the import associates no route table again.
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.requests(fc, "UlmixAssociateRouteTableWithVpnGateway"), [])

            self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=10")
            self.assertEqual(ws.state()["resources"], [])
            # An empty server list configured over the null an import left is one value: the
            # plan keeps the null, which Terraform tolerates from a legacy-type-system provider.
            self.assertEqual(ws.log_errors(), [])
            self.assertEqual([p for p in ws.consistency_problems()
                              if not p.startswith("- .instances: planned value cty.NullVal")], [])


if __name__ == "__main__":
    harness.main()
