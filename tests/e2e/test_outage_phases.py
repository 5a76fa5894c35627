"""An endpoint's outage met as a phase of Terraform's command starts.

Terraform starts a fresh plugin for each phase: what the plugin of one learnt of the endpoint (it
answered) holds for the next, through the run's shared folder, and what an earlier run proves
comes from the state, whose objects keep where they were found. A plan that meets an outage as it
starts still gives the endpoint up after its short budget, but says that the state shows it
answered before and may be down, not that its setting is most likely wrong. A create whose
connection is refused in the apply phase, after the plan phase had answers, sent nothing: it waits
the outage out, as the reads do, and goes once.
"""

import base64
import time

import harness

# A bound far from what the plan takes now (the budget's 10 s, and a plugin's start) and short of
# the outage's end (25 s): the plan gave the endpoint up, it did not wait the outage out.
BOUND = 25

# What the plugin logs at each pause of a call.
PAUSE = "again, attempt "


def keys(*names):
    return 'provider "skelvane" {}\n' + "".join("""
resource "skelvane_key_pair" "%(n)s" {
  key_name   = "phase%(n)s1"
  public_key = "%(key)s"
}
""" % dict(n=n, key=base64.b64encode(harness.ssh_line("phase" + n)[0].encode()).decode())
        for n in names)


class OutagePhasesTest(harness.TerraformTestCase):
    def test_an_outage_as_a_plan_starts_is_told_from_what_the_state_proves(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(keys("a", "b"), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            fc.control("POST", "/_fake/outage", {"seconds": 25})
            self.assertTrue(fc.refuses_connections(), "the outage did not begin")
            started = time.monotonic()
            r = ws.run("plan", "-input=false")
            self.assertLess(time.monotonic() - started, BOUND, "the plan waited the outage out")
            self.assertEqual(r.returncode, 1, str(r))
            errors = " ".join(r.stderr.split())
            for n in "ab":
                self.assertIn("with skelvane_key_pair.%s," % n, errors)
            self.assertEqual(errors.count(
                "It has not answered this run, but the state holds objects made there: it answered "
                "before, and may be down. Run again later; if it stays so, check the settings that "
                "name it."), 2, errors)
            self.assertNotIn("most likely wrong", errors)

    def test_a_create_whose_connection_is_refused_in_an_outage_waits_it_out(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(keys("x"), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.write_main_tf(ws, keys("x", "y"))
            self.clear_requests(fc)
            # The plan phase's read of x is held a moment; as it is, the fake goes away, answers
            # that read, and refuses connections for 20 s: the apply phase's plugin, started
            # after, finds no connection for y's create.
            fc.control("POST", "/_fake/faults", {
                "action": "DescribeKeyPairs", "kind": "delay", "delay": 1.5,
                "with": {"KeyName.1": "phasex1"}})

            def read_held(_):
                return fc.control("GET", "/_fake/faults") == {"faults": []}

            def go_away(_):
                fc.control("POST", "/_fake/outage", {"seconds": 20, "drain": True})

            r = self.run_until(ws, fc, ["apply", "-auto-approve"], (read_held, go_away))
            self.assertEqual(r.returncode, 0, str(r))
            created = [p["KeyName"] for p in self.requests(fc, "ImportKeyPair")]
            self.assertEqual(created, ["phasey1"])
            paused = [l for l in ws.trace_log().splitlines()
                      if PAUSE in l and "ImportKeyPair" in l]
            self.assertTrue(paused, "the create met no refused connection")
            for line in paused:
                self.assertIn("sending computing/ImportKeyPair again", line)
                self.assertIn("it answered this run before: an outage", line)
            self.plan_exit(ws, 0)


if __name__ == "__main__":
    harness.main()
