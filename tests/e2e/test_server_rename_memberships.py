"""A renamed or replaced server keeps its places: under the real terraform, against the fake.

A server is a member, by its name, of a load balancer, a load-balancer listener, an elastic load
balancer and a separate-instance rule, and holds a volume. The server is named by reference to
its `id`, so every member set changes from the old name to the new one in the same apply, after
the server's rename. Whether the cloud carries the rename into these lists or takes the server
out of them is not written down; the fake does either (its switch
"instance_rename_memberships"), and the provider holds both ways: one apply, the server a member
everywhere under its new name, the next plan empty. A server replaced under the same name (a new
image) comes back outside every list and without its volume (its termination took it out): the
reference is unknown in the plan, and each neighbour's update compares the configuration with
what the cloud holds, so one apply puts it back everywhere. A server renamed and taken out of the
lists in the same apply is deregistered under its new name.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_instance" "web" {
  instance_id = "%(server)s"
  image_id    = "%(image)s"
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
  servers = %(servers)s
}

resource "skelvane_volume" "data" {
  volume_id   = "data1"
  size        = 100
  instance_id = skelvane_instance.web.id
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
BOTH = "[skelvane_instance.web.id, skelvane_instance.db.instance_id]"
# db1 alone, the lists still depending on the server (its rename goes first).
DB_ONLY = "concat([skelvane_instance.db.instance_id], slice([skelvane_instance.web.id], 0, 0))"


def config(server, servers=BOTH, image="1001"):
    return CONFIG % {"server": server, "servers": servers, "image": image}


def holder(state):
    """The server the volume is attached to, or None."""
    (vol,) = state["volumes"]
    return vol["attachments"][0]["instance_id"] if vol["attachments"] else None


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
            ws = self.provider_workspace(config("web1"), env=fc.env())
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
                    self.write_main_tf(ws, config(new))
                    r = self.run_ok(ws, "apply", "-auto-approve")
                    self.assertIn("Resources: 0 added, 6 changed, 0 destroyed.", r.stdout)
                    calls = [sent(e) for e in self.writes(fc)]
                    self.assertEqual(calls[0], ("ModifyInstanceAttribute", old, []))
                    self.assertEqual(sorted(calls[1:]), sorted(extra))
                    cloud = fc.control("GET", "/_fake/state")
                    self.assertEqual(memberships(cloud), {k: sorted(["db1", new]) for k in LISTS})
                    self.assertEqual(holder(cloud), new)
                    self.plan_exit(ws, 0)
                    for address in ("skelvane_load_balancer.lb",
                                    "skelvane_load_balancer_listener.l", "skelvane_elb.e"):
                        self.assertEqual(sorted(self.attributes(ws, address)["instances"]),
                                         ["db1", new], address)
                    self.assertEqual(sorted(self.attributes(
                        ws, "skelvane_separate_instance_rule.apart")["instance_id"]),
                        ["db1", new])
                    self.clear_requests(fc)

            # Replaced under the same name: its termination took web3 out of every list and
            # detached the volume; the one apply registers it again everywhere and attaches the
            # volume, and the next plan is empty.
            self.write_main_tf(ws, config("web3", image="1002"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 5 changed, 1 destroyed.", r.stdout)
            again = [sent(e) for e in self.writes(fc)
                     if "egister" in e["action"] or e["action"].endswith("Volume")]
            self.assertEqual(sorted(again), sorted([
                ("AttachVolume", "web3", []),
                ("RegisterInstancesWithLoadBalancer", "lb1:80", ["web3"]),
                ("RegisterInstancesWithLoadBalancer", "lb1:8080", ["web3"]),
                ("UlmixRegisterInstancesWithElasticLoadBalancer", elb_id, ["web3"]),
                ("UlmixRegisterInstancesWithSeparateInstanceRule", "apart", ["web3"])]))
            cloud = fc.control("GET", "/_fake/state")
            self.assertEqual(memberships(cloud), {k: ["db1", "web3"] for k in LISTS})
            self.assertEqual(holder(cloud), "web3")
            self.plan_exit(ws, 0)

            # Renamed and taken out of every list in the same apply, the rename carried into the
            # lists: web4 is deregistered under its new name. The deregistrations reach the cloud
            # but their answers are lost (the listener's waits for its balancer, which fails
            # first): the next apply sends only what is left, the listener's, and the plan after
            # it is empty.
            fc.control("POST", "/_fake/config",
                       {"switches": {"instance_rename_memberships": "carry"}})
            for action in ("DeregisterInstancesFromLoadBalancer",
                           "UlmixDeregisterInstancesFromElasticLoadBalancer",
                           "UlmixDeregisterInstancesFromSeparateInstanceRule"):
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "server",
                                                     "after": True, "count": None})
            self.write_main_tf(ws, config("web4", servers=DB_ONLY, image="1002"))
            self.run_fails(ws, "apply", "-auto-approve")
            fc.control("DELETE", "/_fake/faults")
            self.clear_requests(fc)
            open(ws.log_path, "w").close()
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual([sent(e) for e in self.writes(fc)],
                             [("DeregisterInstancesFromLoadBalancer", "lb1:8080", ["web4"])])
            cloud = fc.control("GET", "/_fake/state")
            self.assertEqual(memberships(cloud), {k: ["db1"] for k in LISTS})
            self.assertEqual(holder(cloud), "web4")
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve")
            state = fc.control("GET", "/_fake/state")
            for kind in ("instances", "volumes", "load_balancers", "elastic_load_balancers",
                         "separate_instance_rules"):
                self.assertEqual(state[kind], [], kind)
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
