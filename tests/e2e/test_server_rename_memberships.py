"""A renamed server keeps its places: under the real terraform, against the fake cloud.

A server is a member, by its name, of a load balancer, a load-balancer listener, an elastic load
balancer and a separate-instance rule. The server is renamed by reference, so every member set
changes from the old name to the new one in the same apply, after the server's rename. Whether
the cloud carries the rename into these lists or takes the server out of them is not written
down; the fake does either (its switch "instance_rename_memberships"), and the provider holds
both ways: one apply, the server a member everywhere under its new name, the next plan empty.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_instance" "web" {
  instance_id = "%(server)s"
  image_id    = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_instance" "db" {
  instance_id = "db1"
  image_id    = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

locals {
  servers = [skelvane_instance.web.instance_id%(db)s]
}

resource "skelvane_load_balancer" "lb" {
  load_balancer_name = "lb1"
  load_balancer_port = 80
  instance_port      = 80
  instances          = local.servers
}

resource "skelvane_load_balancer_listener" "l" {
  load_balancer_name = skelvane_load_balancer.lb.load_balancer_name
  load_balancer_port = 8080
  instance_port      = 8080
  instances          = local.servers
}

resource "skelvane_elb" "e" {
  elb_name          = "elb1"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  instances         = local.servers
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_separate_instance_rule" "apart" {
  name              = "apart"
  availability_zone = "east-11"
  instance_id       = local.servers
}
"""

# The lists the server is in, as memberships() names them.
LISTS = ("lb lb1:80", "lb lb1:8080", "elb elb1:80", "rule apart")


def memberships(state):
    """Each list of members, by a name for it, with the member names sorted."""
    out = {}
    for b in state["load_balancers"]:
        for x in b["listeners"]:
            out["lb %s:%d" % (b["name"], x["lb_port"])] = sorted(x["instances"])
    for e in state["elastic_load_balancers"]:
        for x in e["listeners"]:
            out["elb %s:%d" % (e["name"], x["elb_port"])] = sorted(i["id"] for i in x["instances"])
    for r in state["separate_instance_rules"]:
        out["rule " + r["name"]] = sorted(m[0] for m in r["members"])
    return out


def sent(entry):
    """A change call as (action, the list it names, the server names it carries)."""
    params = dict(entry["params"])
    names = sorted(v for k, v in params.items()
                   if k.startswith("InstanceId.") or k.endswith(".InstanceId"))
    where = (params.get("LoadBalancerName") or params.get("ElasticLoadBalancerId")
             or params.get("SeparateInstanceRuleName") or params.get("InstanceId"))
    if entry["action"].endswith("InstancesWithLoadBalancer") or \
            entry["action"].endswith("InstancesFromLoadBalancer"):
        where = "%s:%s" % (where, params.get("LoadBalancerPort"))
    return (entry["action"], where, names)


class ServerRenameMembershipTest(harness.TerraformTestCase):
    def test_a_renamed_server_keeps_every_membership(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            both = ", skelvane_instance.db.instance_id"
            ws = self.provider_workspace(CONFIG % {"server": "web1", "db": both}, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            elb_id = self.attributes(ws, "skelvane_elb.e")["id"]
            self.clear_requests(fc)

            # Carried by the cloud: the rename is all that goes out. Carried away: each list gets
            # the new name registered, and nothing is deregistered (the old name is gone).
            for mode, old, new, extra in (
                    ("carry", "web1", "web2", []),
                    ("drop", "web2", "web3", [
                        ("RegisterInstancesWithLoadBalancer", "lb1:80", ["web3"]),
                        ("RegisterInstancesWithLoadBalancer", "lb1:8080", ["web3"]),
                        ("UlmixRegisterInstancesWithElasticLoadBalancer", elb_id, ["web3"]),
                        ("UlmixRegisterInstancesWithSeparateInstanceRule", "apart", ["web3"])])):
                with self.subTest(mode):
                    fc.control("POST", "/_fake/config",
                               {"switches": {"instance_rename_memberships": mode}})
                    self.write_main_tf(ws, CONFIG % {"server": new, "db": both})
                    r = self.run_ok(ws, "apply", "-auto-approve")
                    self.assertIn("Resources: 0 added, 5 changed, 0 destroyed.", r.stdout)
                    calls = [sent(e) for e in self.writes(fc)]
                    self.assertEqual(calls[0], ("ModifyInstanceAttribute", old, []))
                    self.assertEqual(sorted(calls[1:]), sorted(extra))
                    held = memberships(fc.control("GET", "/_fake/state"))
                    self.assertEqual(held, {k: sorted(["db1", new]) for k in LISTS})
                    self.plan_exit(ws, 0)
                    for address in ("skelvane_load_balancer.lb",
                                    "skelvane_load_balancer_listener.l", "skelvane_elb.e"):
                        self.assertEqual(sorted(self.attributes(ws, address)["instances"]),
                                         ["db1", new], address)
                    self.assertEqual(sorted(self.attributes(
                        ws, "skelvane_separate_instance_rule.apart")["instance_id"]),
                        ["db1", new])
                    self.clear_requests(fc)

            # The deregistrations of db1 reach the cloud but their answers are lost (the
            # listener's waits for its balancer, which fails first): the next apply sends only
            # what is left, the listener's, and the plan after it is empty.
            for action in ("DeregisterInstancesFromLoadBalancer",
                           "UlmixDeregisterInstancesFromElasticLoadBalancer",
                           "UlmixDeregisterInstancesFromSeparateInstanceRule"):
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "server",
                                                     "after": True, "count": None})
            self.write_main_tf(ws, CONFIG % {"server": "web3", "db": ""})
            self.run_fails(ws, "apply", "-auto-approve")
            fc.control("DELETE", "/_fake/faults")
            self.clear_requests(fc)
            open(ws.log_path, "w").close()
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual([sent(e) for e in self.writes(fc)],
                             [("DeregisterInstancesFromLoadBalancer", "lb1:8080", ["db1"])])
            self.assertEqual(memberships(fc.control("GET", "/_fake/state")),
                             {k: ["web3"] for k in LISTS})
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve")
            state = fc.control("GET", "/_fake/state")
            for kind in ("instances", "load_balancers", "elastic_load_balancers",
                         "separate_instance_rules"):
                self.assertEqual(state[kind], [], kind)
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
