"""skelvane_elb and skelvane_elb_listener under the real terraform, against the local fake cloud.

One workspace walks a balancer on the common network and on a private LAN named by its name
(with two system addresses) and a further listener on it through create (while another balancer
with the same ports exists already, which must not be taken for the new one), a no-op plan,
in-place changes (servers registered and deregistered, health check, description, name and network
volume of the balancer; protocol and port of the listener, whose ID follows), a replacement by a
new zone, the listener's port and then the balancer deleted behind Terraform's back (each
re-created as planned), an import of both
types and destroy, which leaves the other balancer alone. A second workspace collects the refusals:
the validators at plan time, and a balancer without a name, which nothing could tell apart from
the other balancers and which is refused before anything is created. The TRACE log may hold no
error, no consistency warning and no secret.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "lan" {
  cidr_block       = "192.168.20.0/24"
  private_lan_name = "elblan"
}

resource "skelvane_elb" "e" {
  elb_name          = "%(name)s"
  availability_zone = "%(zone)s"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_name   = skelvane_private_lan.lan.private_lan_name
    ip_address     = "192.168.20.10"
    is_vip_network = false
    system_ip_addresses {
      system_ip_address = "192.168.20.11"
    }
    system_ip_addresses {
      system_ip_address = "192.168.20.12"
    }
  }
  %(elb)s
}

resource "skelvane_elb_listener" "l" {
  elb_id        = skelvane_elb.e.id
  instance_port = 8080
  %(listener)s
}
"""

IMPORTED = """
resource "skelvane_elb" "imp" {
  # The zone differs from the cloud's: the plan replaces the balancer, and the new one needs a
  # name.
  elb_name          = "seeded1"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 8080
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_elb_listener" "limp" {
  elb_id        = "%(elb_id)s"
  protocol      = "HTTP"
  lb_port       = 80
  instance_port = 8080
}
"""

CHANGES = ("UlmixCreateElasticLoadBalancer", "UlmixRegisterPortWithElasticLoadBalancer",
           "UlmixModifyElasticLoadBalancerAttributes", "UlmixUpdateElasticLoadBalancer",
           "UlmixConfigureElasticLoadBalancerHealthCheck",
           "UlmixRegisterInstancesWithElasticLoadBalancer",
           "UlmixDeregisterInstancesFromElasticLoadBalancer", "UlmixDeleteElasticLoadBalancer")
PROTOCOL = ("Action", "Version", "AccessKeyId", "SignatureVersion", "SignatureMethod",
            "Signature", "Timestamp")


def config(zone="east-11", elb="", listener='protocol = "TCP"\n  lb_port = 8081',
           name="e2eelb"):
    return CONFIG % dict(zone=zone, elb=elb, listener=listener, name=name)


class ElbTest(harness.TerraformTestCase):
    def changes(self, fc):
        """The changing calls since the last look, as (action, members) in order; clears the
        log."""
        log = self.request_log(fc)
        self.clear_requests(fc)
        return [(e["action"], {k: v for k, v in e["params"] if k not in PROTOCOL})
                for e in log if e["action"] in CHANGES]

    def balancers(self, fc):
        return self.cloud_objects(fc, "elastic_load_balancers", "name")

    def assertNoSecret(self, ws):
        self.assertNotIn("FAKESECRETKEY", ws.trace_log())

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for name in ("web1", "web2", "web3"):
                fc.control("POST", "/_fake/objects/instances", {"instance_id": name})
            # A balancer of someone else's on the same protocol and ports.
            fc.control("POST", "/_fake/objects/elastic_load_balancers",
                       {"name": "other", "elb_port": 80, "instance_port": 80, "protocol": "HTTP"})
            other = self.balancers(fc)["other"]
            elb = 'instances = ["web1", "web2"]'
            ws = self.provider_workspace(config(elb=elb), env=fc.env())

            # Create: the balancer, found by its name; then its settings, servers and the
            # listener's port registration and settings.
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 3 added, 0 changed, 0 destroyed.", r.stdout)
            e = self.attributes(ws, "skelvane_elb.e")
            # The LAN's interface as configured: by name, with its address and system addresses.
            (on_lan,) = [n for n in e["network_interface"] if n["network_name"]]
            self.assertEqual((on_lan["network_name"], on_lan["network_id"], on_lan["ip_address"],
                              on_lan["is_vip_network"],
                              sorted(x["system_ip_address"]
                                     for x in on_lan["system_ip_addresses"])),
                             ("elblan", None, "192.168.20.10", False,
                              ["192.168.20.11", "192.168.20.12"]))
            lan = self.attributes(ws, "skelvane_private_lan.lan")["network_id"]
            self.assertEqual(sorted(n["network_id"]
                                    for n in self.balancers(fc)["e2eelb"]["interfaces"]),
                             sorted(["net-COMMON_GLOBAL", lan]))
            self.assertNotEqual(e["id"], other["elb_id"])
            self.assertEqual(e["id"], self.balancers(fc)["e2eelb"]["elb_id"])
            self.assertEqual((e["elb_id"], e["elb_name"], sorted(e["instances"]), e["version"],
                              e["accounting_type"], e["network_volume"]),
                             (e["id"], "e2eelb", ["web1", "web2"], "1.1", "2", 10))
            self.assertTrue(e["dns_name"])
            # The balancers of its name listed before the create (none: the cloud's not-found)
            # and after it (the answer holds no ID: the name proves the new one); never every
            # balancer.
            described = [p.get("ElasticLoadBalancers.ElasticLoadBalancerName.1")
                         for p in self.requests(fc, "UlmixDescribeElasticLoadBalancers")
                         if not any("ElasticLoadBalancerId" in k for k in p)]
            self.assertEqual(described[:2], ["e2eelb", "e2eelb"])
            changes = self.changes(fc)
            self.assertEqual([c for c in changes
                              if c[1].get("ElasticLoadBalancerId") == other["elb_id"]], [])
            self.assertEqual(self.balancers(fc)["other"], other)
            (registered,) = [m for a, m in changes
                             if a == "UlmixRegisterInstancesWithElasticLoadBalancer"]
            self.assertEqual((registered["ElasticLoadBalancerId"], registered["Protocol"],
                              sorted(v for k, v in registered.items() if "InstanceId" in k)),
                             (e["id"], "HTTP", ["web1", "web2"]))
            l = self.attributes(ws, "skelvane_elb_listener.l")
            self.assertEqual(l["id"], "%s_TCP_8081_8080" % e["id"])
            self.assertEqual((l["health_check_target"], l["balancing_type"]), ("ICMP", 1))
            self.plan_exit(ws, 0)
            # Imported again: the LAN's interface holds its ID and its name, so the block that
            # names it by name is that interface and nothing is replaced.
            self.run_ok(ws, "state", "rm", "skelvane_elb.e")
            self.run_ok(ws, "import", "skelvane_elb.e", "%s_HTTP_80_80" % e["id"])
            (on_lan,) = [n for n in self.attributes(ws, "skelvane_elb.e")["network_interface"]
                         if n["network_name"]]
            self.assertEqual((on_lan["network_name"], on_lan["network_id"]), ("elblan", lan))
            self.plan_exit(ws, 0)

            # In place: servers registered and deregistered, the health check, description and
            # network volume of the balancer; protocol and port of the listener.
            elb = ('instances = ["web2", "web3"]\n  health_check_interval = 30\n'
                   '  description = "web"\n  network_volume = 20')
            listener = ('protocol = "HTTP"\n  lb_port = 8082\n'
                        '  health_check_target = "HTTP:8080"\n'
                        '  health_check_path = "/up"\n'
                        '  health_check_expectation_http_code = ["2xx", "3xx"]')
            self.write_main_tf(ws, config(elb=elb, listener=listener, name="e2eelb2"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 2 changed, 0 destroyed.", r.stdout)
            changes = self.changes(fc)
            named = {"ElasticLoadBalancerId": e["id"], "Protocol": "HTTP",
                     "ElasticLoadBalancerPort": "80", "InstancePort": "80"}
            self.assertIn(("UlmixRegisterInstancesWithElasticLoadBalancer",
                           dict(named, **{"Instances.member.1.InstanceId": "web3"})), changes)
            self.assertIn(("UlmixDeregisterInstancesFromElasticLoadBalancer",
                           dict(named, **{"Instances.member.1.InstanceId": "web1"})), changes)
            self.assertIn(("UlmixUpdateElasticLoadBalancer", {
                "ElasticLoadBalancerId": e["id"], "AccountingTypeUpdate": "2",
                "ElasticLoadBalancerNameUpdate": "e2eelb2", "NetworkVolumeUpdate": "20"}), changes)
            (moved,) = [m for a, m in changes if a == "UlmixModifyElasticLoadBalancerAttributes"
                        and m["InstancePort"] == "8080"]
            self.assertEqual((moved["Protocol"], moved["ElasticLoadBalancerPort"]), ("TCP", "8081"))
            (hc,) = [m for a, m in changes if a == "UlmixConfigureElasticLoadBalancerHealthCheck"
                     and m["InstancePort"] == "8080"]
            self.assertEqual((hc["Protocol"], hc["ElasticLoadBalancerPort"], hc["HealthCheck.Path"],
                              sorted(v for k, v in hc.items() if "HttpCode" in k)),
                             ("HTTP", "8082", "/up", ["2xx", "3xx"]))
            self.assertEqual(self.attributes(ws, "skelvane_elb_listener.l")["id"],
                             "%s_HTTP_8082_8080" % e["id"])
            cloud = self.balancers(fc)["e2eelb2"]
            self.assertEqual(sorted((x["protocol"], x["elb_port"]) for x in cloud["listeners"]),
                             [("HTTP", 80), ("HTTP", 8082)])
            self.assertEqual(sorted(i["id"] for i in cloud["listeners"][0]["instances"]),
                             ["web2", "web3"])
            self.assertEqual(self.attributes(ws, "skelvane_elb.e")["description"], "web")
            self.plan_exit(ws, 0)

            # Another zone replaces the balancer, and with it the listener on it.
            self.write_main_tf(ws, config(zone="east-12", elb=elb, listener=listener,
                                          name="e2eelb2"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 2 added, 0 changed, 2 destroyed.", r.stdout)
            replaced = self.attributes(ws, "skelvane_elb.e")
            self.assertNotEqual(replaced["id"], e["id"])
            self.assertEqual(replaced["availability_zone"], "east-12")
            self.assertEqual(sorted(self.balancers(fc)), ["e2eelb2", "other"])
            self.clear_requests(fc)
            self.plan_exit(ws, 0)

            # The listener's port deleted behind Terraform's back: the listener is gone (its
            # port's not-found code), the plan creates it again and nothing else.
            cloud = self.balancers(fc)["e2eelb2"]
            port = self.attributes(ws, "skelvane_elb_listener.l")["lb_port"]
            fc.control("POST", "/_fake/objects/elastic_load_balancers/%s" % replaced["id"],
                       {"listeners": [x for x in cloud["listeners"] if x["elb_port"] != port]})
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_elb_listener.l will be created", r.stdout)
            self.assertIn("Plan: 1 to add, 0 to change, 0 to destroy.", r.stdout)
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)

            # Deleted behind Terraform's back: the refresh forgets both, the plan creates both.
            fc.control("DELETE", "/_fake/objects/elastic_load_balancers/%s" % replaced["id"])
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_elb.e will be created", r.stdout)
            self.assertIn("Plan: 2 to add, 0 to change, 0 to destroy.", r.stdout)

            # Import by balancer ID, protocol and ports.
            ids = {}
            for name in ("seeded1", "seeded2"):
                fc.control("POST", "/_fake/objects/elastic_load_balancers",
                           {"name": name, "elb_port": 80, "instance_port": 8080,
                            "protocol": "HTTP"})
                ids[name] = self.balancers(fc)[name]["elb_id"]
            ws.write("imported.tf", IMPORTED % dict(elb_id=ids["seeded2"]))
            r = self.run_ok(ws, "import", "skelvane_elb.imp", ids["seeded1"] + "_HTTP_80_8080")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_elb.imp")
            self.assertEqual((imp["id"], imp["elb_id"], imp["elb_name"], imp["protocol"],
                              imp["lb_port"], imp["instance_port"]),
                             (ids["seeded1"], ids["seeded1"], "seeded1", "HTTP", 80, 8080))
            r = self.run_fails(ws, "import", "skelvane_elb_listener.limp", ids["seeded2"] + "_80")
            self.assertIn('unexpected format of import string ("%s_80"), expected '
                          'ELBID_PROTOCOL_LBPORT_INSTANCEPORT: invalid parts' % ids["seeded2"],
                          r.stderr)
            limp_id = ids["seeded2"] + "_HTTP_80_8080"
            self.run_ok(ws, "import", "skelvane_elb_listener.limp", limp_id)
            limp = self.attributes(ws, "skelvane_elb_listener.limp")
            self.assertEqual((limp["id"], limp["elb_id"], limp["protocol"], limp["lb_port"]),
                             (limp_id, ids["seeded2"], "HTTP", 80))

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            # Someone else's balancer stays as it was.
            self.assertEqual(list(self.balancers(fc)), ["other"])
            self.assertEqual([e for e in ws.log_errors()
                              if 'import string ("%s_80")' % ids["seeded2"] not in e], [])
            self.assertEqual(ws.consistency_warnings(), [])
            self.assertNoSecret(ws)

    def test_lan_addresses_the_cloud_gives_after_an_import(self):
        """A LAN interface written without addresses gets them from the cloud; imported again,
        the balancer holds them, and the block without them is still that interface."""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_private_lan" "lan" {
  cidr_block       = "192.168.30.0/24"
  private_lan_name = "addrlan"
}

resource "skelvane_elb" "e" {
  elb_name          = "addrelb"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_name   = skelvane_private_lan.lan.private_lan_name
    is_vip_network = false
  }
}
""", env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            elb_id = self.attributes(ws, "skelvane_elb.e")["id"]
            self.run_ok(ws, "state", "rm", "skelvane_elb.e")
            self.run_ok(ws, "import", "skelvane_elb.e", "%s_HTTP_80_80" % elb_id)
            (on_lan,) = [n for n in self.attributes(ws, "skelvane_elb.e")["network_interface"]
                         if n["network_name"]]
            self.assertEqual((on_lan["ip_address"], sorted(x["system_ip_address"]
                                                           for x in on_lan["system_ip_addresses"])),
                             ("192.168.30.100", ["192.168.30.101", "192.168.30.102"]))
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertCleanLog(ws)

    def test_refusals(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_elb" "bad" {
  elb_name                = "elb-%s"
  availability_zone       = "east-11"
  protocol                = "http"
  lb_port                 = 0
  instance_port           = 80
  network_volume          = 50
  health_check_path       = "index.html"
  sorry_page_redirect_url = "ftp://example.com"
  description             = "%s"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
    system_ip_addresses {
      system_ip_address = "10.0.0.2"
    }
  }
}

resource "skelvane_elb_listener" "bad" {
  elb_id                           = "elb-1"
  protocol                         = "TCP"
  lb_port                          = 80
  instance_port                    = 70000
  balancing_type                   = 3
  session_stickiness_policy_method = "3"
  health_check_interval            = 4
  session_stickiness_policy_expiration_period = 2
  health_check_expectation_http_code = ["1xx", "2xx", "3xx", "4xx", "5xx", "6xx"]
}
""" % ("a" * 13, "\u3042" * 501), env=fc.env())
            r = self.run_fails(ws, "validate")
            for message in (
                    "expected length of elb_name to be in the range (1 - 15), got elb-" + "a" * 13,
                    "invalid value for elb_name (Enter the elb_name within 1-15 characters "
                    "[0-9a-zA-Z].)",
                    "expected protocol to be one of [TCP UDP HTTP HTTPS], got http",
                    "expected lb_port to be in the range (1 - 65535), got 0",
                    "expected network_volume to be one of [10 20 30 40 100 200 300 400 500], "
                    "got 50",
                    "invalid value for health_check_path (Enter the health_check_path within "
                    "0-255 ASCII characters)",
                    "invalid value for sorry_page_redirect_url (Invalid format for a "
                    "sorry_page_redirect_url)",
                    "expected length of description to be in the range (0 - 500)",
                    "system_ip_addresses",
                    "expected instance_port to be in the range (1 - 65535), got 70000",
                    "expected balancing_type to be one of [1 2], got 3",
                    "expected session_stickiness_policy_method to be one of [1 2], got 3",
                    "expected health_check_interval to be in the range (5 - 300), got 4",
                    "expected session_stickiness_policy_expiration_period to be in the range "
                    "(3 - 1440), got 2",
                    "health_check_expectation_http_code"):
                self.assertIn(message, r.stderr)

            # Without a name nothing could tell the new balancer from another one with the same
            # ports: the plan refuses it, at the attribute, and says why; nothing is sent.
            fc.control("POST", "/_fake/objects/elastic_load_balancers",
                       {"name": "other", "elb_port": 80, "instance_port": 80, "protocol": "HTTP"})
            unnamed = """
provider "skelvane" {}

%s
resource "skelvane_elb" "e" {%s
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""
            self.write_main_tf(ws, unnamed % ("", ""))
            self.clear_requests(fc)
            for command in (("plan",), ("apply", "-auto-approve")):
                r = self.run_fails(ws, *command)
                self.assertIn('The argument "elb_name" is required to create this object', r.stderr)
                self.assertIn("Set elb_name: the cloud answers a create without the balancer's ID, "
                              "and the new balancer is found by its name", " ".join(r.stderr.split()))
                self.assertIn("with skelvane_elb.e", r.stderr)
                self.assertNotIn("failed creating", r.stderr)
                self.assertEqual(self.writes(fc), [], command)
            self.assertIsNone(self.state_instance(ws, "skelvane_elb.e"))
            self.assertEqual(list(self.balancers(fc)), ["other"])
            # A name known only once another resource is applied plans, and the apply creates
            # the balancer under it.
            self.write_main_tf(ws, unnamed % (
                'resource "terraform_data" "name" {\n  input = "later01"\n}\n',
                "\n  elb_name          = terraform_data.name.output"))
            r = self.run_ok(ws, "plan")
            self.assertRegex(r.stdout, r"\+ elb_name +?= \(known after apply\)")
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.attributes(ws, "skelvane_elb.e")["elb_name"], "later01")
            self.assertEqual(sorted(self.balancers(fc)), ["later01", "other"])
            self.assertNoSecret(ws)


if __name__ == "__main__":
    harness.main()
