"""An endpoint that takes requests and answers none is one outage for the whole plan.

The fake holds every answer (POST /_fake/outage "hold": the connection, the TLS handshake and the
request go through, nothing comes back), as a stalled balancer or a proxy that hangs does. A plan
of 50 key pairs, each read given one minute, ends within about that minute at any -parallelism:
the reads queued behind the first ones learn from them that the endpoint has been silent for as
long as they could wait, and are not sent. Each resource's error says the cloud took the request
and did not answer, and what to check. Answers held for less than the reads' time lose nothing.
A destroy that reads nothing first (-refresh=false) sends one wave of deletes: once those have
waited in vain to their deadline, the others are not sent.
"""

import base64
import os
import shutil
import threading
import time

import harness

COUNT = 50
# One read's time, and a bound well under two of them: the reads waiting one after the other
# would take 5 (at -parallelism=10) or 2 (at 30) minutes.
READ = 60
BOUND = 100


def keys(count, delete=None, read=READ):
    return 'provider "skelvane" {}\n' + "".join("""
resource "skelvane_key_pair" "k%(n)d" {
  key_name   = "held%(n)03d"
  public_key = "%(key)s"
  timeouts {
    read = "%(read)ds"%(delete)s
  }
}
""" % dict(n=n, key=base64.b64encode(harness.ssh_line("held%d" % n)[0].encode()).decode(),
           read=read, delete='\n    delete = "%ds"' % delete if delete else "")
        for n in range(count))


class HeldAnswersTest(harness.TerraformTestCase):
    def test_a_plan_against_held_answers_ends_within_one_read_deadline(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = {10: self.provider_workspace(keys(COUNT), env=fc.env())}
            self.run_ok(ws[10], "apply", "-auto-approve", "-parallelism=30")
            ws[30] = self.provider_workspace(keys(COUNT), env=fc.env())
            shutil.copy(os.path.join(ws[10].dir, "terraform.tfstate"), ws[30].dir)
            accepted = fc.control("GET", "/_fake/connections")["accepted"]
            fc.control("POST", "/_fake/outage", {"seconds": 600, "kind": "hold"})
            results, took = {}, {}

            def plan(parallelism):
                started = time.monotonic()
                results[parallelism] = ws[parallelism].run(
                    "plan", "-input=false", "-parallelism=%d" % parallelism)
                took[parallelism] = time.monotonic() - started

            plans = [threading.Thread(target=plan, args=(p,)) for p in ws]
            for t in plans:
                t.start()
            for t in plans:
                t.join()
            fc.control("POST", "/_fake/outage", {"seconds": 0, "kind": "hold"})
            # Only the reads under way when the silence began went out, each on a connection of
            # its own; the others were not sent.
            opened = fc.control("GET", "/_fake/connections")["accepted"] - accepted
            # (Each call of the control path since the first count is a connection too: three.)
            self.assertLessEqual(opened, sum(ws) + 3, opened)
            for parallelism, r in results.items():
                with self.subTest(parallelism=parallelism):
                    self.assertEqual(r.returncode, 1, str(r))
                    self.assertLess(took[parallelism], BOUND, "each read waited a deadline")
                    errors = " ".join(r.stderr.split())
                    for n in range(COUNT):
                        self.assertIn("with skelvane_key_pair.k%d," % n, errors)
                    # One cause, whether the read went out or not.
                    taken = errors.count("The cloud took the request and did not answer")
                    unsent = errors.count(
                        "(it took their requests and answered none), longer than this call "
                        "could wait")
                    self.assertEqual(taken + unsent, COUNT, errors)
                    self.assertLessEqual(taken, parallelism)
                    self.assertEqual(errors.count("a proxy, a balancer"), COUNT)

    def test_a_destroy_that_reads_nothing_first_sends_no_wave_after_one_waited_in_vain(self):
        # Each delete waits 10 s, and on for its answer (a write on the wire is carried on); what
        # settles its unknown outcome reads, within the 20 s a read may wait from the silence's
        # start. Waves of ten, one after the other, would take 20 s each.
        count, delete, read, bound = 25, 10, 20, 40
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(keys(count, delete, read), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=25")
            accepted = fc.control("GET", "/_fake/connections")["accepted"]
            fc.control("POST", "/_fake/outage", {"seconds": 600, "kind": "hold"})
            started = time.monotonic()
            r = ws.run("destroy", "-auto-approve", "-refresh=false", "-parallelism=10")
            took = time.monotonic() - started
            fc.control("POST", "/_fake/outage", {"seconds": 0, "kind": "hold"})
            self.assertEqual(r.returncode, 1, str(r))
            # Only the first wave went out, each on a connection of its own (and the control
            # path's three calls since the first count).
            opened = fc.control("GET", "/_fake/connections")["accepted"] - accepted
            self.assertLessEqual(opened, 10 + 3, "a wave went out after the first waited in vain")
            self.assertLess(took, bound, "each wave of deletes waited its deadline")
            errors = " ".join(r.stderr.split())
            self.assertEqual(errors.count("Error: failed deleting"), count, errors)
            unknown = errors.count("whether the request took effect is unknown")
            self.assertLessEqual(unknown, 10, errors)
            self.assertEqual(errors.count("Nothing was sent"), count - unknown, errors)
            # Every key pair stays in the state: the next destroy reads each one first.
            self.assertEqual(len(ws.state()["resources"]), count)

    def test_answers_held_for_less_than_the_reads_time_lose_nothing(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(keys(20), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=20")
            fc.control("POST", "/_fake/outage", {"seconds": 20, "kind": "hold"})
            self.plan_exit(ws, 0)
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
