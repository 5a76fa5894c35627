"""skelvane_load_balancer and skelvane_load_balancer_listener under the real terraform, against
the local fake cloud.

One workspace walks two balancers and a listener on the first through create (servers
registered, the health check always sent), a no-op plan, in-place changes (servers registered
and deregistered, the health check, network volume and filter of the balancer; the port, the
balancing type and the sorry page of the listener, whose ID follows the port), a listener moved
to the other balancer (replaced), a balancer replaced by its policy type,
 an import of both types and destroy. A second
workspace collects the refusals at plan time: the validators and a listener whose policy type
is not its balancer's. The TRACE log may hold no error, no consistency warning and no secret.
A third runs examples/load_balancer_listener: a listener deleted behind Terraform's back, and a
balancer replaced together with the listener that names it by its id.
"""

import os

import harness


def example_main_tf(folder):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                        folder, "main.tf")
    with open(path) as f:
        return f.read()

CONFIG = """
provider "skelvane" {}

resource "skelvane_load_balancer" "lb" {
  load_balancer_name = "e2elb1"
  load_balancer_port = 80
  instance_port      = 80
  %(lb)s
}

resource "skelvane_load_balancer" "other" {
  load_balancer_name = "e2elb2"
  load_balancer_port = 443
  instance_port      = 443
}

resource "skelvane_load_balancer_listener" "l" {
  load_balancer_name = %(target)s.load_balancer_name
  instance_port      = 80
  %(listener)s
}
"""

IMPORTED = """
resource "skelvane_load_balancer" "imp" {
  load_balancer_name = "seeded1"
  load_balancer_port = 80
  instance_port      = 8080
}

resource "skelvane_load_balancer_listener" "limp" {
  load_balancer_name = "seeded2"
  load_balancer_port = 80
  instance_port      = 8080
}
"""

CHANGES = ("CreateLoadBalancer", "RegisterPortWithLoadBalancer", "UpdateLoadBalancer",
           "UpdateLoadBalancerOption", "RegisterInstancesWithLoadBalancer",
           "DeregisterInstancesFromLoadBalancer", "ConfigureHealthCheck",
           "SetFilterForLoadBalancer", "DeleteLoadBalancer",
           "SetLoadBalancerListenerSSLCertificate", "UnsetLoadBalancerListenerSSLCertificate",
           "UlmixSetLoadBalancerSSLPoliciesOfListener",
           "UlmixUnsetLoadBalancerSSLPoliciesOfListener")
PROTOCOL = ("Action", "Version", "AccessKeyId", "SignatureVersion", "SignatureMethod",
            "Signature", "Timestamp")


def config(lb="", listener="load_balancer_port = 8080",
           target="skelvane_load_balancer.lb"):
    return CONFIG % dict(lb=lb, listener=listener, target=target)


class LoadBalancerTest(harness.TerraformTestCase):
    def changes(self, fc):
        """The changing calls since the last look, as (action, members) in order; clears the
        log. Describes are left out."""
        log = self.request_log(fc)
        self.clear_requests(fc)
        return [(e["action"], {k: v for k, v in e["params"] if k not in PROTOCOL})
                for e in log if e["action"] in CHANGES]

    def balancers(self, fc):
        return self.cloud_objects(fc, "load_balancers", "name")

    def apply(self, ws, main_tf, summary):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def assertNoSecret(self, ws):
        self.assertNotIn("FAKESECRETKEY", ws.trace_log())

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for name in ("web1", "web2", "web3"):
                fc.control("POST", "/_fake/objects/instances", {"instance_id": name})
            lb = 'instances = ["web1", "web2"]'
            ws = self.provider_workspace(config(lb=lb), env=fc.env())

            # Create: the balancer with its one listener, its servers and its health check; the
            # listener's port pair, then its health check.
            self.run_ok(ws, "apply", "-auto-approve")
            changes = self.changes(fc)
            hc = {"HealthCheck.Interval": "5", "HealthCheck.Target": "ICMP",
                  "HealthCheck.UnhealthyThreshold": "1", "HealthCheck.HealthyThreshold": "1"}
            self.assertIn(("CreateLoadBalancer", {
                "LoadBalancerName": "e2elb1", "AccountingType": "2", "IpVersion": "v4",
                "PolicyType": "standard", "NetworkVolume": "10",
                "Listeners.member.1.BalancingType": "1", "Listeners.member.1.InstancePort": "80",
                "Listeners.member.1.LoadBalancerPort": "80"}), changes)
            lb1 = [c for c in changes if c[1].get("LoadBalancerName") == "e2elb1"]
            self.assertEqual([a for a, _ in lb1], [
                "CreateLoadBalancer", "RegisterInstancesWithLoadBalancer", "ConfigureHealthCheck",
                "RegisterPortWithLoadBalancer", "ConfigureHealthCheck"])
            self.assertEqual(sorted(v for k, v in lb1[1][1].items() if "InstanceId" in k),
                             ["web1", "web2"])
            self.assertEqual(lb1[4][1], dict(hc, LoadBalancerName="e2elb1",
                                             LoadBalancerPort="8080", InstancePort="80"))
            a = self.attributes(ws, "skelvane_load_balancer.lb")
            self.assertEqual((a["id"], sorted(a["instances"]), a["health_check_interval"],
                              a["policy_type"], a["accounting_type"]),
                             ("e2elb1", ["web1", "web2"], 5, "standard", "2"))
            self.assertTrue(a["dns_name"])
            l = self.attributes(ws, "skelvane_load_balancer_listener.l")
            self.assertEqual((l["id"], l["policy_type"]), ("e2elb1_8080_80", "standard"))
            self.plan_exit(ws, 0)

            # In place: servers registered and deregistered, health check, network volume and
            # filter of the balancer; the listener's port, balancing type and sorry page.
            lb = ('instances = ["web2", "web3"]\n  health_check_interval = 30\n'
                  '  network_volume = 100\n  filter = ["192.0.2.1"]\n  filter_type = "1"')
            listener = ('load_balancer_port = 8081\n  balancing_type = 2\n'
                        '  sorry_page_enable = true\n  sorry_page_status_code = 503')
            self.apply(ws, config(lb=lb, listener=listener),
                       "Resources: 0 added, 2 changed, 0 destroyed.")
            changes = self.changes(fc)
            self.assertIn(("UpdateLoadBalancer", {"LoadBalancerName": "e2elb1",
                                                  "NetworkVolumeUpdate": "100"}), changes)
            self.assertIn(("RegisterInstancesWithLoadBalancer", {
                "LoadBalancerName": "e2elb1", "LoadBalancerPort": "80", "InstancePort": "80",
                "Instances.member.1.InstanceId": "web3"}), changes)
            self.assertIn(("DeregisterInstancesFromLoadBalancer", {
                "LoadBalancerName": "e2elb1", "LoadBalancerPort": "80", "InstancePort": "80",
                "Instances.member.1.InstanceId": "web1"}), changes)
            self.assertIn(("SetFilterForLoadBalancer", {
                "LoadBalancerName": "e2elb1", "LoadBalancerPort": "80", "InstancePort": "80",
                "FilterType": "1", "IPAddresses.member.1.IPAddress": "192.0.2.1",
                "IPAddresses.member.1.AddOnFilter": "true"}), changes)
            listener_calls = [c for c in changes if c[1].get("LoadBalancerPort") in ("8081", None)
                              and c[0] != "UpdateLoadBalancer" or "ListenerUpdate.Listener."
                              "LoadBalancerPort" in c[1]]
            self.assertEqual(listener_calls, [
                ("UpdateLoadBalancer", {"LoadBalancerName": "e2elb1",
                                        "ListenerUpdate.LoadBalancerPort": "8080",
                                        "ListenerUpdate.InstancePort": "80",
                                        "ListenerUpdate.Listener.LoadBalancerPort": "8081",
                                        "ListenerUpdate.Listener.BalancingType": "2"}),
                ("UpdateLoadBalancerOption", {"LoadBalancerName": "e2elb1",
                                              "LoadBalancerPort": "8081", "InstancePort": "80",
                                              "SorryPageUpdate.Enable": "true",
                                              "SorryPageUpdate.StatusCode": "503"}),
            ])
            self.assertEqual(self.attributes(ws, "skelvane_load_balancer_listener.l")["id"],
                             "e2elb1_8081_80")
            cloud = self.balancers(fc)["e2elb1"]
            self.assertEqual(sorted((x["lb_port"], x["balancing_type"])
                                    for x in cloud["listeners"]), [(80, 1), (8081, 2)])
            self.assertEqual(cloud["listeners"][0]["instances"], ["web2", "web3"])
            self.plan_exit(ws, 0)

            # The listener moves to the other balancer: it is replaced.
            moved = config(lb=lb, listener=listener, target="skelvane_load_balancer.other")
            r = self.apply(ws, moved, "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertIn("# forces replacement", r.stdout)
            self.assertEqual(self.attributes(ws, "skelvane_load_balancer_listener.l")["id"],
                             "e2elb2_8081_80")
            self.assertEqual([x["lb_port"] for x in self.balancers(fc)["e2elb1"]["listeners"]],
                             [80])
            self.clear_requests(fc)
            self.plan_exit(ws, 0)

            # A new policy type replaces the balancer.
            r = self.apply(ws, config(lb=lb + '\n  policy_type = "ats"', listener=listener,
                                      target="skelvane_load_balancer.other"),
                           "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertIn("# forces replacement", r.stdout)
            changes = self.changes(fc)
            self.assertEqual([a for a, _ in changes][:2], ["DeleteLoadBalancer",
                                                          "CreateLoadBalancer"])
            self.assertEqual(changes[1][1]["PolicyType"], "ats")
            self.assertEqual(self.balancers(fc)["e2elb1"]["policy_type"], "ats")
            self.plan_exit(ws, 0)

            # Import by name and ports.
            for name in ("seeded1", "seeded2"):
                fc.control("POST", "/_fake/objects/load_balancers",
                           {"name": name, "lb_port": 80, "instance_port": 8080})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_load_balancer.imp", "seeded1_80_8080")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_load_balancer.imp")
            self.assertEqual((imp["id"], imp["load_balancer_name"], imp["load_balancer_port"],
                              imp["instance_port"], imp["accounting_type"],
                              imp["health_check_target"], imp["policy_type"]),
                             ("seeded1", "seeded1", 80, 8080, "2", "TCP:8080", "standard"))
            r = self.run_fails(ws, "import", "skelvane_load_balancer_listener.limp", "seeded2_80")
            self.assertIn('unexpected format of import string ("seeded2_80"), expected '
                          'LBNAME_LBPORT_INSTANCEPORT: invalid parts', r.stderr)
            self.run_ok(ws, "import", "skelvane_load_balancer_listener.limp", "seeded2_80_8080")
            limp = self.attributes(ws, "skelvane_load_balancer_listener.limp")
            self.assertEqual((limp["id"], limp["load_balancer_name"], limp["load_balancer_port"],
                              limp["instance_port"], limp["policy_type"]),
                             ("seeded2_80_8080", "seeded2", 80, 8080, "standard"))

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.balancers(fc), {})
            # The one error is the refused import string's.
            self.assertEqual([e for e in ws.log_errors()
                              if 'import string ("seeded2_80")' not in e], [])
            self.assertEqual(ws.consistency_warnings(), [])
            self.assertNoSecret(ws)

    def test_listeners_follow_their_balancer(self):
        """examples/load_balancer_listener: a listener deleted outside Terraform is gone (the
        plan creates it again); a new policy type replaces the balancer and the listener that
        names it by its id, both in the cloud and in the state afterwards; a listener that names
        the balancer by its name is not replaced with it, so the balancer's delete is refused
        and nothing is lost."""
        main_tf = example_main_tf("load_balancer_listener")
        self.assertIn("skelvane_load_balancer.example.id", main_tf)
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.workspace(harness._env_dir("SKELVANE_E2E_PLUGIN_DIR"),
                                files={"main.tf": main_tf}, trace=True, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)

            lb = self.balancers(fc)["weblb"]
            fc.control("POST", "/_fake/objects/load_balancers/weblb",
                       {"listeners": [x for x in lb["listeners"] if x["lb_port"] == 80]})
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_load_balancer_listener.admin will be created", r.stdout)
            self.assertIn("Plan: 1 to add, 0 to change, 0 to destroy.", r.stdout)
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)

            ats = main_tf.replace("instance_port      = 80\n}",
                                  'instance_port      = 80\n  policy_type        = "ats"\n}', 1)
            self.assertNotEqual(ats, main_tf)
            ws.write("main.tf", ats)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 2 added, 0 changed, 2 destroyed.", r.stdout)
            cloud = self.balancers(fc)["weblb"]
            self.assertEqual((cloud["policy_type"], sorted(x["lb_port"] for x in cloud["listeners"])),
                             ("ats", [80, 8080]))
            self.assertEqual(self.attributes(ws, "skelvane_load_balancer_listener.admin")
                             ["policy_type"], "ats")
            self.plan_exit(ws, 0)

            by_name = ats.replace("skelvane_load_balancer.example.id",
                                  "skelvane_load_balancer.example.load_balancer_name")
            ws.write("main.tf", by_name.replace('"ats"', '"standard"'))
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn('load balancer "weblb" still has the listeners weblb_8080_80', r.stderr)
            cloud = self.balancers(fc)["weblb"]
            self.assertEqual((cloud["policy_type"], sorted(x["lb_port"] for x in cloud["listeners"])),
                             ("ats", [80, 8080]))
            self.assertEqual(self.attributes(ws, "skelvane_load_balancer.example")["policy_type"],
                             "ats")
            self.attributes(ws, "skelvane_load_balancer_listener.admin")

            ws.write("main.tf", ats)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.balancers(fc), {})

    def test_refused_at_plan_time(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_load_balancer" "bad" {
  load_balancer_name    = "lb-%s"
  load_balancer_port    = 0
  instance_port         = 80
  network_volume        = 50
  health_check_interval = 301
  balancing_type        = 3
  policy_type           = "ATS"
}

resource "skelvane_load_balancer_listener" "bad" {
  load_balancer_name  = "web01"
  load_balancer_port  = 80
  instance_port       = 80
  filter_type         = "3"
  unhealthy_threshold = 11
  session_stickiness_policy_expiration_period = 2
}
""" % ("a" * 13), env=fc.env())
            r = self.run_fails(ws, "validate")
            for message in (
                    "expected length of load_balancer_name to be in the range (1 - 15), got lb-" +
                    "a" * 13,
                    "invalid value for load_balancer_name (Enter the load_balancer_name within "
                    "1-15 characters [0-9a-zA-Z].)",
                    "expected load_balancer_port to be in the range (1 - 65535), got 0",
                    "expected network_volume to be one of [10 20 30 40 100 200 300 400 500 600 "
                    "700 800 900 1000 1100 1200 1300 1400 1500 1600 1700 1800 1900 2000], got 50",
                    "expected health_check_interval to be in the range (5 - 300), got 301",
                    "expected balancing_type to be one of [1 2], got 3",
                    "expected policy_type to be one of [standard ats], got ATS",
                    "expected filter_type to be one of [1 2], got 3",
                    "expected unhealthy_threshold to be in the range (1 - 10), got 11",
                    "expected session_stickiness_policy_expiration_period to be in the range "
                    "(3 - 60), got 2"):
                self.assertIn(message, r.stderr)

            # A listener must take its balancer's policy type: a configured other one fails the
            # plan, before anything is registered.
            fc.control("POST", "/_fake/objects/load_balancers",
                       {"name": "atslb", "lb_port": 80, "instance_port": 80})
            fc.control("POST", "/_fake/objects/load_balancers/atslb", {"policy_type": "ats"})
            self.write_main_tf(ws, """
provider "skelvane" {}

resource "skelvane_load_balancer_listener" "l" {
  load_balancer_name = "atslb"
  load_balancer_port = 8080
  instance_port      = 80
  policy_type        = "standard"
}
""")
            r = self.run_fails(ws, "plan")
            self.assertIn('policy_type "standard" differs from the policy type "ats" of load '
                          'balancer "atslb"', r.stderr)
            self.assertEqual(self.changes(fc), [])
            self.assertNoSecret(ws)


if __name__ == "__main__":
    harness.main()
