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

Then, made before the old object goes (create_before_destroy): a LAN whose new object needs the
old one's name waits for its end and is made, removing nothing; a group, whose name is its ID,
cannot stand beside the old one: its create is refused, and the advice says why and what to do.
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


# Made before the old object goes (create_before_destroy): a LAN whose name the cloud keeps
# unique while its ID is the cloud's, and a group whose name is its ID.
CBD_CONFIG = harness.short_timeouts("""
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  private_lan_name = "cbdlan"
  cidr_block       = "10.93.0.0/24"
  lifecycle {
    create_before_destroy = true
  }
}

resource "skelvane_security_group" "g" {
  group_name        = "cbdgrp"
  availability_zone = "east-11"
  lifecycle {
    create_before_destroy = true
  }
}
""")


def names(entry, value):
    return any(v == value for _, v in entry.get("params") or [])


class MadeBeforeTheOldGoesTest(harness.TerraformTestCase):
    def test_a_replacement_made_first_waits_for_the_name_of_an_object_on_its_way_out(self):
        """After a stopped destroy, the LAN made before the old one goes waits for the old one's
        end, which holds its name, then makes it, and removes nothing; the group, whose name is
        its ID, cannot be made beside the old one: its create is refused while the old one holds
        the name, saying why, and the next apply makes it."""
        delays = {"private_lan_delete": LONG, "security_group_delete": LONG}
        with harness.fake_cloud(self.scratch_dir(), config={"delays": delays}) as fc:
            env = dict(fc.env(), SKELVANE_WAITER_PAUSE_MS="200")
            ws = self.provider_workspace(CBD_CONFIG, env=env)
            self.run_ok(ws, "apply", "-auto-approve")
            old_lan = self.attributes(ws, "skelvane_private_lan.l")["id"]

            def removing(log):
                return all(any(e["action"] == a for e in log)
                           for a in ("UlmixDeletePrivateLan", "DeleteSecurityGroup")) and any(
                    e["action"] == "UlmixDescribePrivateLans" and names(e, old_lan) and
                    e["seq"] > min(x["seq"] for x in log if x["action"] == "UlmixDeletePrivateLan")
                    for e in log)
            back = self.own_log(ws, ".stop")
            r = self.run_until(ws, fc, ["destroy", "-auto-approve"],
                               (removing, lambda running: running.interrupt()))
            back()
            self.assertEqual(r.returncode, 1, str(r))
            changes = self.plan_changes(ws)
            self.assertEqual({a: changes[a]["actions"] for a in changes},
                             {"skelvane_private_lan.l": ["create", "delete"],
                              "skelvane_security_group.g": ["create", "delete"]})

            # The LAN's create lists the LANs of its name, finds the old one on its way out and
            # waits: the cloud's removal then ends.
            self.clear_requests(fc)
            back = self.own_log(ws, ".cbd")
            r = self.run_until(
                ws, fc, ["apply", "-auto-approve"],
                (lambda log: any(e["action"] == "UlmixDescribePrivateLans" and names(e, "cbdlan")
                                 for e in log),
                 lambda running: fc.control("POST", "/_fake/settle")))
            back()
            self.assertEqual(r.returncode, 1, str(r))
            log = self.request_log(fc)
            self.assertEqual([e["action"] for e in log if e["action"] in (
                "UlmixCreatePrivateLan", "UlmixDeletePrivateLan")], ["UlmixCreatePrivateLan"])
            lan = self.attributes(ws, "skelvane_private_lan.l")
            self.assertNotEqual(lan["id"], old_lan)
            self.assertEqual(sorted(self.cloud_objects(fc, "private_lans", "network_id")),
                             [lan["id"]])
            said = " ".join(r.stderr.split())
            self.assertIn("cbdgrp", said)
            self.assertIn("is removing it (\"deleting\")", said)
            self.assertIn("create_before_destroy", said)
            self.assertEqual([e["action"] for e in log if e["action"] == "DeleteSecurityGroup"],
                             [])

            # The old group's removal has ended: the next apply makes it. (Removals short again,
            # for the destroy at the end.)
            fc.control("POST", "/_fake/config", {"delays": {k: 0 for k in delays}})
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
