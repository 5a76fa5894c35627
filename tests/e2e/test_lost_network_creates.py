"""Private LANs and elastic load balancers whose create answer is lost, under the real terraform,
against the fake cloud.

The cloud chooses the IDs of both, so no ID is known before the call. The cloud makes each object
and the answer never arrives: the provider finds the object that this call made (a LAN by its
name, or without one the LAN of its block that the listing before the create did not hold; the
balancer by its name), keeps it in the state, and the apply fails with the resources tainted. The
next apply, the faults gone, replaces them: exactly one object of each in the cloud, every one of
them in the state, and the plan after it empty. A LAN not found after its create is kept under an
ID that stands for the create, which the next read resolves.
"""

import harness

ELB = """
resource "skelvane_elb" "%s" {
  elb_name          = "%s"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "named" {
  private_lan_name = "flan1"
  cidr_block       = "192.168.10.0/24"
}

resource "skelvane_private_lan" "unnamed" {
  cidr_block = "192.168.20.0/24"
}
""" + ELB % ("e", "gelb1")

THIRD = """
resource "skelvane_private_lan" "third" {
  cidr_block = "192.168.30.0/24"
}
""" + ELB % ("e2", "gelb2")

ADDRESSES = ("skelvane_private_lan.named", "skelvane_private_lan.unnamed", "skelvane_elb.e")


class LostNetworkCreateTest(harness.TerraformTestCase):
    def cloud(self, fc):
        """The LANs this test makes (by block) and the balancers (by name): their IDs."""
        state = fc.control("GET", "/_fake/state")
        lans = sorted((lan["cidr_block"], lan["network_id"]) for lan in state["private_lans"]
                      if lan["cidr_block"].startswith("192.168."))
        elbs = sorted((e["name"], e["elb_id"]) for e in state["elastic_load_balancers"])
        return lans, elbs

    def recorded(self, ws):
        """The IDs the state holds, as cloud() lists them, and each resource's status."""
        named, unnamed, elb = (self.state_instance(ws, a) for a in ADDRESSES)
        for address, inst in zip(ADDRESSES, (named, unnamed, elb)):
            self.assertIsNotNone(inst, address + " is not in the state")
        ids = ([("192.168.10.0/24", named["attributes"]["id"]),
                ("192.168.20.0/24", unnamed["attributes"]["id"])],
               [("gelb1", elb["attributes"]["id"])])
        return ids, [i.get("status") for i in (named, unnamed, elb)]

    def test_a_lost_answer_taints_and_the_next_apply_replaces(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(CONFIG, env=fc.env())
            # One LAN's connection is cut with the request read (on a connection its listing
            # used before: it must not be sent again), the other's answer is a 5xx.
            for kind in ("drop", "server"):
                fc.control("POST", "/_fake/faults", {"action": "UlmixCreatePrivateLan",
                                                     "kind": kind, "after": True})
            fc.control("POST", "/_fake/faults", {"action": "UlmixCreateElasticLoadBalancer",
                                                 "kind": "server", "after": True})
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn("failed creating private_lan: ", r.stderr)
            self.assertIn("failed creating elb: ", r.stderr)
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            ids, status = self.recorded(ws)
            self.assertEqual(status, ["tainted"] * 3)
            self.assertEqual(ids, self.cloud(fc))
            self.assertEqual([len(x) for x in ids], [2, 1])

            # The faults are gone: one apply replaces the three, nothing is made twice or left
            # behind, and the plan after it is empty.
            open(ws.log_path, "w").close()
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 3 added, 0 changed, 3 destroyed.", r.stdout)
            ids, status = self.recorded(ws)
            self.assertEqual(status, [None] * 3)
            self.assertEqual(ids, self.cloud(fc))
            self.plan_exit(ws, 0)

            # A LAN and a balancer are made, but neither the answers nor the listings after them
            # arrive: the state keeps IDs standing for the creates (naming what was listed before
            # them: nothing), and the next apply's refresh finds what each made, which is
            # replaced.
            self.write_main_tf(ws, CONFIG + THIRD)
            for action in ("UlmixCreatePrivateLan", "UlmixCreateElasticLoadBalancer"):
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "server",
                                                     "after": True})
            for action in ("UlmixDescribePrivateLans", "UlmixDescribeElasticLoadBalancers"):
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "delay",
                                                     "delay": 0})
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "server"})
            self.run_fails(ws, "apply", "-auto-approve", "-refresh=false")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            for address in ("skelvane_private_lan.third", "skelvane_elb.e2"):
                inst = self.state_instance(ws, address)
                self.assertEqual((inst["status"], inst["attributes"]["id"]),
                                 ("tainted", "unconfirmed-create"), address)
            lans, elbs = self.cloud(fc)
            [lan] = [i for c, i in lans if c == "192.168.30.0/24"]
            [elb] = [i for n, i in elbs if n == "gelb2"]
            open(ws.log_path, "w").close()
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("skelvane_private_lan.third: Destroying... [id=%s]" % lan, r.stdout)
            self.assertIn("skelvane_elb.e2: Destroying... [id=%s]" % elb, r.stdout)
            self.assertIn("Resources: 2 added, 0 changed, 2 destroyed.", r.stdout)
            now = {a: self.attributes(ws, a)["id"]
                   for a in ("skelvane_private_lan.third", "skelvane_elb.e2")}
            self.assertEqual(self.cloud(fc), (
                sorted(ids[0] + [("192.168.30.0/24", now["skelvane_private_lan.third"])]),
                sorted(ids[1] + [("gelb2", now["skelvane_elb.e2"])])))
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.cloud(fc), ([], []))
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
