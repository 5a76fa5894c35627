"""The run after an interrupted one, and a create that meets a transient answer, under the real
terraform against the local fake cloud.

One workspace, each interrupt one SIGINT (one Ctrl-C) while the fake holds an object in a passing
state (long delays; the next run's wait ends with a settle of the fake, never a sleep):

1. apply, interrupted while the DB instance is still "creating": the instance is kept tainted;
2. apply again: the tainted instance's delete waits until it is available (the cloud refuses a
   delete before), and the new one is made. In the same apply a server is made whose steps after
   RunInstances meet a throttled modify and a describe answered 503, then throttled: the create
   goes on (the server is not tainted), the modify going again, the read polling through;
3. destroy, interrupted while the volume is "detaching" and the DB instance "deleting";
4. destroy again: the volume's delete waits until it is detached, without a second detach, and
   the DB instance's until it is gone; interrupted then while the server is "shutting-down";
5. destroy again: the server's delete waits until it is gone, with no stop request.

And a stop during a settle pause (the 30 s pause before a network interface's create, left whole):
the run ends long before the pause would have, having made nothing.
"""

import time

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_db_instance" "db" {
  identifier        = "passdb"
  instance_class    = "db.small"
  engine            = "MySQL"
  username          = "admin"
  password          = "Pass-Secret-42"
  allocated_storage = 20
  apply_immediately = true
}
"""

SERVER = """
resource "skelvane_instance" "web" {
  instance_id     = "passweb1"
  image_id        = "1001"
  accounting_type = "1"
  description     = "made through a throttle"

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_volume" "v" {
  volume_id   = "passvol1"
  size        = 100
  instance_id = skelvane_instance.web.instance_id
}
"""

LONG = 600  # seconds: longer than any run; each passing state ends by a settle

NIC = """
provider "skelvane" {}

resource "skelvane_network_interface" "n" {
  network_id = "net-pause1"
}
"""
PAUSE = 30  # seconds: the settle pause before a network interface's create

# A wait for the wrong state fails within the resources' short timeouts, plainly.
CONFIG, SERVER = harness.short_timeouts(CONFIG), harness.short_timeouts(SERVER)


def count(log, action):
    return sum(1 for e in log if e["action"] == action)


def after(log, first, then):
    """Whether a call of `then` arrived after a call of `first`."""
    seqs = [e["seq"] for e in log if e["action"] == first]
    return bool(seqs) and any(e["action"] == then and e["seq"] > seqs[0] for e in log)


def looked_twice(describe, refused):
    """The delete has described its object twice (its own look, then its wait's poll) without
    sending the call the cloud refuses in the passing state; or it sent that call."""
    return lambda log: count(log, describe) >= 2 or count(log, refused) > 0


class NextRunTest(harness.TerraformTestCase):
    def test_interrupted_runs_then_the_same_command(self):
        delays = {"db_instance_create": LONG}
        with harness.fake_cloud(self.scratch_dir(), config={"delays": delays}) as fc:
            env = dict(fc.env(), SKELVANE_WAITER_PAUSE_MS="200")
            ws = self.provider_workspace(CONFIG, env=env)
            settle = lambda running: fc.control("POST", "/_fake/settle")  # noqa: E731
            interrupt = lambda running: running.interrupt()  # noqa: E731

            # 1. The create's wait is cut: the instance is kept, tainted, still "creating".
            r = self.run_until(ws, fc, ["apply", "-auto-approve"],
                               (lambda log: after(log, "CreateDBInstance", "DescribeDBInstances"),
                                interrupt))
            self.assertEqual(r.returncode, 1, str(r))
            self.assertEqual(self.state_instance(ws, "skelvane_db_instance.db")["status"],
                             "tainted")
            (db,) = self.cloud_objects(fc, "db_instances", "identifier").values()
            self.assertEqual(db["status"], "creating")

            # 2. The delete waits for "available" before it is sent. The server's create meets
            # a throttled modify, and a read answered 503 and then throttled.
            fc.control("POST", "/_fake/config", {"delays": {"db_instance_create": 0}})
            self.write_main_tf(ws, CONFIG + SERVER)
            for fault in ({"action": "ModifyInstanceAttribute", "kind": "error", "status": 400,
                           "code": "Throttling", "message": "Rate exceeded."},
                          {"action": "DescribeInstanceAttribute", "kind": "server"},
                          {"action": "DescribeInstanceAttribute", "kind": "error", "status": 400,
                           "code": "Throttling", "message": "Rate exceeded."}):
                fc.control("POST", "/_fake/faults", fault)
            self.clear_requests(fc)
            r = self.run_until(ws, fc, ["apply", "-auto-approve", "-refresh=false"],
                               (looked_twice("DescribeDBInstances", "DeleteDBInstance"), settle))
            self.assertRunOk(r)
            self.assertIn("3 added, 0 changed, 1 destroyed", r.stdout)
            self.assertIsNone(self.state_instance(ws, "skelvane_instance.web").get("status"))
            log = self.request_log(fc)
            modifies = [dict(e["params"]) for e in log if e["action"] == "ModifyInstanceAttribute"]
            self.assertEqual([m["Attribute"] for m in modifies],
                             ["accountingType", "accountingType", "description", "instanceType"])
            self.assertEqual(count(log, "RunInstances"), 1)
            self.assertEqual(count(log, "TerminateInstances"), 0)
            self.assertEqual(fc.control("GET", "/_fake/faults")["faults"], [])

            # 3. Cut while the volume detaches and the DB instance is deleted.
            fc.control("POST", "/_fake/config", {"delays": {
                "volume_detach": LONG, "db_instance_delete": LONG, "instance_terminate": LONG}})
            self.clear_requests(fc)
            r = self.run_until(
                ws, fc, ["destroy", "-auto-approve"],
                (lambda log: (after(log, "DetachVolume", "DescribeVolumes")
                              and after(log, "DeleteDBInstance", "DescribeDBInstances")),
                 interrupt))
            self.assertEqual(r.returncode, 1, str(r))
            states = {k: o["status"]
                      for k, o in self.cloud_objects(fc, "volumes", "volume_id").items()}
            self.assertEqual(states, {"passvol1": "detaching"})

            # 4. Both deletes wait out the passing states; then cut while the server
            # terminates.
            self.clear_requests(fc)
            volume_and_db = lambda log: (  # noqa: E731
                looked_twice("DescribeVolumes", "DetachVolume")(log)
                and looked_twice("DescribeDBInstances", "DeleteDBInstance")(log))
            r = self.run_until(
                ws, fc, ["destroy", "-auto-approve", "-refresh=false"],
                (volume_and_db, settle),
                # Once the DB instance's delete has ended: its wait's last poll may come after
                # the server's terminate.
                (lambda log, running: after(log, "TerminateInstances", "DescribeInstances") and
                 "skelvane_db_instance.db: Destruction complete" in running.output_so_far(),
                 interrupt))
            self.assertEqual(r.returncode, 1, str(r))
            log = self.request_log(fc)
            self.assertEqual(count(log, "DetachVolume"), 0)
            self.assertEqual(count(log, "DeleteDBInstance"), 0)
            self.assertEqual(count(log, "DeleteVolume"), 1)
            self.assertEqual([(r["type"], r["name"]) for r in ws.state()["resources"]],
                             [("skelvane_instance", "web")])
            (server,) = self.cloud_objects(fc, "instances", "instance_id").values()
            self.assertEqual(server["state"], "shutting-down")

            # 5. The server's delete waits until it is gone; nothing else is sent.
            self.clear_requests(fc)
            r = self.run_until(ws, fc, ["destroy", "-auto-approve", "-refresh=false"],
                               (looked_twice("DescribeInstances", "StopInstances"), settle))
            self.assertRunOk(r)
            self.assertEqual(self.writes(fc), [])
            self.assertEqual(self.cloud_objects(fc, "instances", "instance_id"), {})
            self.assertEqual(ws.state()["resources"], [])

    def test_a_stop_ends_a_settle_pause(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/objects/private_lans",
                       {"network_id": "net-pause1", "private_lan_name": "pause1",
                        "cidr_block": "192.168.60.0/24"})
            env = fc.env()
            env.pop("SKELVANE_SETTLE_PAUSE_MS")
            ws = self.provider_workspace(NIC, env=env)
            stopped = []

            def interrupt(running):
                stopped.append(time.monotonic())
                running.interrupt()

            # The LAN's lock is taken (its describe); the pause comes next.
            r = self.run_until(ws, fc, ["apply", "-auto-approve"],
                               (lambda log: count(log, "UlmixDescribePrivateLans") > 0,
                                interrupt))
            ended = time.monotonic()
            self.assertEqual(r.returncode, 1, str(r))
            self.assertEqual(len(stopped), 1, str(r))
            self.assertLess(ended - stopped[0], PAUSE, "the stop waited for the pause")
            self.assertEqual(count(self.request_log(fc), "CreateNetworkInterface"), 0)
            self.assertIsNone(self.state_instance(ws, "skelvane_network_interface.n"))


if __name__ == "__main__":
    harness.main()
