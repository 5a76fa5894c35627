"""Objects on their way out, under the real terraform against the local fake cloud.

A server, a private LAN and a security group, their removals long (each ends with a settle of
the fake, never a sleep):

1. destroy, one SIGINT once each delete has been sent and its wait has begun: the three stay in
   the state, and the cloud goes on removing them ("shutting-down", "deleting");
2. the plan of the same configuration is the truth: each is replaced (the configuration's object
   will be made anew), never "No changes";
3. the apply waits for each old object's end, sending nothing to remove it again, then makes the
   new one under the same name; the next plan is empty;
4. destroy, stopped the same way, and destroy again: it finishes the removals with nothing sent
   twice, and the cloud holds none of them.
"""

import harness

CONFIG = harness.short_timeouts("""
provider "skelvane" {}

resource "skelvane_instance" "s" {
  instance_id = "leavesrv"
  image_id    = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_private_lan" "l" {
  private_lan_name = "leavelan"
  cidr_block       = "10.91.0.0/24"
}

resource "skelvane_security_group" "g" {
  group_name        = "leavegrp"
  availability_zone = "east-11"
}
""")

LONG = 600  # seconds: longer than any run; each removal ends by a settle

ADDRESSES = ("skelvane_instance.s", "skelvane_private_lan.l", "skelvane_security_group.g")
# Per resource: the call that removes it and the describe that reads it.
CALLS = {"skelvane_instance.s": ("TerminateInstances", "DescribeInstances"),
         "skelvane_private_lan.l": ("UlmixDeletePrivateLan", "UlmixDescribePrivateLans"),
         "skelvane_security_group.g": ("DeleteSecurityGroup", "DescribeSecurityGroups")}


def count(log, action):
    return sum(1 for e in log if e["action"] == action)


def waiting(log):
    """Every removal was sent and its object read again after it (the delete's wait began)."""
    for remove, describe in CALLS.values():
        sent = [e["seq"] for e in log if e["action"] == remove]
        if not sent or not any(e["action"] == describe and e["seq"] > sent[0] for e in log):
            return False
    return True


def read_twice(log):
    """Each object was read twice (the refresh, then the delete's wait), or a removal went."""
    return (all(count(log, describe) >= 2 for _, describe in CALLS.values())
            or any(count(log, remove) for remove, _ in CALLS.values()))


class LeavingObjectsTest(harness.TerraformTestCase):
    def removal_states(self, fc):
        state = fc.control("GET", "/_fake/state")
        return sorted([o["state"] for o in state["instances"]] +
                      [o["state"] for o in state["private_lans"]] +
                      [o["status"] for o in state["security_groups"]])

    def stopped_destroy(self, ws, fc, log):
        self.clear_requests(fc)
        back = self.own_log(ws, log)  # the stop's errors are logged apart
        r = self.run_until(ws, fc, ["destroy", "-auto-approve"],
                           (waiting, lambda running: running.interrupt()))
        back()
        self.assertEqual(r.returncode, 1, str(r))
        self.assertEqual(sorted("%s.%s" % (x["type"], x["name"]) for x in ws.state()["resources"]),
                         sorted(ADDRESSES), str(r))
        self.assertEqual(self.removal_states(fc), ["deleting", "deleting", "shutting-down"])

    def test_a_stopped_destroy_then_plan_apply_and_destroy(self):
        delays = {"instance_terminate": LONG, "private_lan_delete": LONG,
                  "security_group_delete": LONG}
        with harness.fake_cloud(self.scratch_dir(), config={"delays": delays}) as fc:
            env = dict(fc.env(), SKELVANE_WAITER_PAUSE_MS="200")
            ws = self.provider_workspace(CONFIG, env=env)
            settle = lambda running: fc.control("POST", "/_fake/settle")  # noqa: E731
            self.run_ok(ws, "apply", "-auto-approve")
            first = self.attributes(ws, "skelvane_instance.s")["unique_id"]

            # 1, 2. The plan after the stopped destroy replaces each of the three.
            self.stopped_destroy(ws, fc, ".stop1")
            changes = self.plan_changes(ws)
            self.assertEqual({a: changes[a]["actions"] for a in ADDRESSES},
                             {a: ["delete", "create"] for a in ADDRESSES})

            # 3. The apply waits for each end, sends no removal again, and makes the three anew.
            self.clear_requests(fc)
            r = self.run_until(ws, fc, ["apply", "-auto-approve"], (read_twice, settle))
            self.assertRunOk(r)
            self.assertIn("3 added, 0 changed, 3 destroyed", r.stdout)
            log = self.request_log(fc)
            for remove, _ in CALLS.values():
                self.assertEqual(count(log, remove), 0, remove)
            for make in ("RunInstances", "UlmixCreatePrivateLan", "CreateSecurityGroup"):
                self.assertEqual(count(log, make), 1, make)
            self.assertNotEqual(self.attributes(ws, "skelvane_instance.s")["unique_id"], first)
            self.assertEqual(self.removal_states(fc), ["applied", "available", "running"])
            self.plan_exit(ws, 0)

            # 4. A destroy stopped the same way; the destroy after it finishes the removals.
            self.stopped_destroy(ws, fc, ".stop2")
            self.clear_requests(fc)
            r = self.run_until(ws, fc, ["destroy", "-auto-approve"], (read_twice, settle))
            self.assertRunOk(r)
            self.assertEqual(self.writes(fc), [])
            self.assertEqual(ws.state()["resources"], [])
            self.assertEqual(self.removal_states(fc), [])
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
