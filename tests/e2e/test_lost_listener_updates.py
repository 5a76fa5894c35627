"""A listener's port change that fails never loses the listener: under the real terraform, against
the fake cloud with injected faults.

A load balancer listener, an elastic load balancer and another one's listener are each read by
their ports (and protocol), which an update changes in place. Their ports change in one apply while each
update call fails:

  lost     the cloud changes the ports and the answer is lost ("after": a 5xx answer, a cut
           connection): the apply fails, but the state already follows each listener to its new
           ports (and its ID, which holds them);
  refused  the cloud refuses the change (a 400 answer): the state keeps the ports the listener
           has, so that the next refresh finds it where it is instead of dropping it.

After each, one apply with no faults ends with exactly the configured listeners in the cloud,
every one in the state under the ID of its ports, and a plan with no changes.

A later step that fails leaves each one in the state too: the listeners' ports, the instance
ports and the health checks change in one apply, the port changes take and every health check
answers a server error once. The state follows each listener to the ports the cloud holds (what reached the cloud is
recorded), so that the refresh finds every balancer instead of reporting it deleted; the next
apply sends the health checks alone. A listener whose instance port moves behind Terraform's back
is found by what the cloud keys it by and its port reported as drift. A destroy then leaves
nothing behind.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_load_balancer" "lb" {
  load_balancer_name = "weblb"
  load_balancer_port    = 80
  instance_port         = %(iport)d
  health_check_interval = %(interval)d
}

resource "skelvane_load_balancer_listener" "l" {
  load_balancer_name    = skelvane_load_balancer.lb.id
  load_balancer_port    = %(port)d
  instance_port         = %(iport)d
  health_check_interval = %(interval)d
}

resource "skelvane_elb" "e" {
  elb_name          = "gelb1"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = %(elb_port)d
  instance_port     = %(iport)d
  health_check_interval = %(interval)d
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_elb" "f" {
  elb_name          = "gelb2"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_elb_listener" "el" {
  elb_id                = skelvane_elb.f.id
  protocol              = "HTTP"
  lb_port               = %(port)d
  instance_port         = %(iport)d
  health_check_interval = %(interval)d
}
"""

# step -> (the listeners' port, the elastic balancer's own port)
PORTS = {"base": (8080, 80), "lost": (8081, 81), "refused": (8082, 82), "later": (8083, 83)}
# step -> (the instance port of the balancers' and listeners' own listeners, the health checks'
# interval)
LATER = {"later": (81, 10)}

LOST = [{"action": "UpdateLoadBalancer", "kind": "server", "after": True},
        {"action": "UlmixModifyElasticLoadBalancerAttributes", "kind": "drop", "after": True,
         "count": 2}]
# The port changes take; each health check after them fails once with a server error: the
# balancer's and both elastic ones', then the listener's.
SERVER_ERROR = {"kind": "error", "status": 500, "code": "Server.InternalError"}
LATER_FAILS = [dict(SERVER_ERROR, action="ConfigureHealthCheck", **{"with": {
                   "LoadBalancerPort": "80"}}),
               dict(SERVER_ERROR, action="UlmixConfigureElasticLoadBalancerHealthCheck", count=2)]
LISTENER_FAILS = [dict(SERVER_ERROR, action="ConfigureHealthCheck", **{"with": {
                      "LoadBalancerPort": "8083"}})]
# What the later step's port changes leave each listener at, once they took: (attribute, port).
MOVED = {"skelvane_elb.e": ("lb_port", 83), "skelvane_elb_listener.el": ("lb_port", 8083),
         "skelvane_load_balancer_listener.l": ("load_balancer_port", 8083)}
REFUSED = [{"action": "UpdateLoadBalancer", "kind": "error", "status": 400,
            "code": "Client.InvalidParameterValue.LoadBalancerPort"},
           {"action": "UlmixModifyElasticLoadBalancerAttributes", "kind": "error", "status": 400,
            "code": "Client.InvalidParameterValue.ElasticLoadBalancerPort", "count": 2}]


def configuration(step):
    port, elb_port = PORTS[step]
    iport, interval = LATER.get(step, (80, 5))
    return CONFIG % {"port": port, "elb_port": elb_port, "iport": iport, "interval": interval}


class LostListenerUpdateTest(harness.TerraformTestCase):
    def ports_in_cloud(self, fc):
        """(the balancers' listener ports, the elastic balancers' listener ports by name)."""
        state = fc.control("GET", "/_fake/state")
        lbs = [sorted(x["lb_port"] for x in b["listeners"]) for b in state["load_balancers"]]
        elbs = {e["name"]: sorted(x["elb_port"] for x in e["listeners"])
                for e in state["elastic_load_balancers"]}
        return lbs, elbs

    def ids(self, ws):
        return (self.attributes(ws, "skelvane_load_balancer_listener.l")["id"],
                self.attributes(ws, "skelvane_elb_listener.el")["id"],
                self.attributes(ws, "skelvane_elb.e")["lb_port"])

    def assert_at(self, ws, fc, step):
        port, elb_port = PORTS[step]
        elb = self.attributes(ws, "skelvane_elb.f")["id"]
        self.assertEqual(self.ports_in_cloud(fc),
                         ([[80, port]], {"gelb1": [elb_port], "gelb2": [80, port]}))
        self.assertEqual(self.ids(ws), ("weblb_%d_80" % port, "%s_HTTP_%d_80" % (elb, port),
                                        elb_port))

    def fail_step(self, ws, fc, step, faults):
        self.write_main_tf(ws, configuration(step))
        for fault in faults:
            fc.control("POST", "/_fake/faults", fault)
        self.run_fails(ws, "apply", "-auto-approve")
        self.assertEqual(fc.control("GET", "/_fake/faults")["faults"], [])
        open(ws.log_path, "w").close()   # the failed apply logged its errors; the rest may not

    def test_a_failed_port_change_keeps_every_listener(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(configuration("base"), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.assert_at(ws, fc, "base")

            # The ports move, the answers are lost: the state follows each listener already,
            # and the next apply has nothing to send.
            self.fail_step(ws, fc, "lost", LOST)
            self.assert_at(ws, fc, "lost")
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual([e["action"] for e in self.writes(fc)], [])
            self.assert_at(ws, fc, "lost")
            self.plan_exit(ws, 0)

            # Refused: the listeners keep their ports in the cloud and in the state, and the next
            # apply changes them in place (nothing made again).
            self.fail_step(ws, fc, "refused", REFUSED)
            self.assertEqual(self.ports_in_cloud(fc),
                             ([[80, 8081]], {"gelb1": [81], "gelb2": [80, 8081]}))
            lb_id, elb_listener_id, elb_port = self.ids(ws)
            self.assertEqual((lb_id, elb_listener_id.split("_", 1)[1], elb_port),
                             ("weblb_8081_80", "HTTP_8081_80", 81))
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(sorted({e["action"] for e in self.writes(fc)}),
                             ["UlmixModifyElasticLoadBalancerAttributes", "UpdateLoadBalancer"])
            self.assert_at(ws, fc, "refused")
            self.plan_exit(ws, 0)

            # A later step fails: every balancer and listener stays in the state at the instance
            # port the cloud holds. The balancer's failure holds back the listener that names it,
            # whose own health check fails in the apply after.
            for faults, addresses in ((LATER_FAILS, ("skelvane_load_balancer.lb", "skelvane_elb.e",
                                                     "skelvane_elb_listener.el")),
                                      (LISTENER_FAILS, ("skelvane_load_balancer_listener.l",))):
                self.fail_step(ws, fc, "later", faults)
                # Recorded by the failed apply, and found there by the refresh.
                for refresh in ((), ("apply", "-refresh-only", "-auto-approve")):
                    if refresh:
                        self.run_ok(ws, *refresh)
                    for address in addresses:
                        held = self.attributes(ws, address)
                        self.assertEqual(held["instance_port"], 81, (address, refresh))
                        if address in MOVED:
                            name, port = MOVED[address]
                            self.assertEqual(held[name], port, (address, refresh))
            state = fc.control("GET", "/_fake/state")
            self.assertEqual(sorted(x["instance_port"] for b in state["load_balancers"]
                                    for x in b["listeners"]), [81, 81])
            self.assertEqual(sorted(x["instance_port"] for e in state["elastic_load_balancers"]
                                    for x in e["listeners"]), [80, 81, 81])
            self.assertEqual(self.attributes(ws, "skelvane_load_balancer_listener.l")["id"],
                             "weblb_8083_81")
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual([e["action"] for e in self.writes(fc)], ["ConfigureHealthCheck"])
            self.plan_exit(ws, 0)

            # Drift: every listener's instance port moved behind Terraform's back. The refresh
            # finds each by what the cloud keys it by and reports the port the cloud holds; the
            # next apply moves each back in place.
            state = fc.control("GET", "/_fake/state")
            for kind, key, rows in (("load_balancers", "name", state["load_balancers"]),
                                    ("elastic_load_balancers", "elb_id",
                                     state["elastic_load_balancers"])):
                for row in rows:
                    for x in row["listeners"]:
                        if x["instance_port"] == 81:
                            x["instance_port"] = 83
                    fc.control("POST", "/_fake/objects/%s/%s" % (kind, row[key]),
                               {"listeners": row["listeners"]})
            self.run_ok(ws, "apply", "-refresh-only", "-auto-approve")
            for address in ("skelvane_load_balancer.lb", "skelvane_load_balancer_listener.l",
                            "skelvane_elb.e", "skelvane_elb_listener.el"):
                self.assertEqual(self.attributes(ws, address)["instance_port"], 83, address)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(sorted(e["action"] for e in self.writes(fc)), [
                "UlmixModifyElasticLoadBalancerAttributes"] * 2 + ["UpdateLoadBalancer"] * 2)
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.ports_in_cloud(fc), ([], {}))
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
