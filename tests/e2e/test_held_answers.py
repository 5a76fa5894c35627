"""An endpoint that takes requests and answers none is one outage for the whole plan.

The fake holds every answer (POST /_fake/outage "hold": the connection, the TLS handshake and the
request go through, nothing comes back), as a stalled balancer or a proxy that hangs does. A plan
of 50 key pairs, each read given one minute, ends within about that minute at any -parallelism:
the reads queued behind the first ones learn from them that the endpoint has been silent for as
long as they could wait, and are not sent. Each resource's error says the cloud took the request
and did not answer, and what to check. Answers held for less than the reads' time lose nothing.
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


def keys(count):
    return 'provider "skelvane" {}\n' + "".join("""
resource "skelvane_key_pair" "k%(n)d" {
  key_name   = "held%(n)03d"
  public_key = "%(key)s"
  timeouts {
    read = "%(read)ds"
  }
}
""" % dict(n=n, key=base64.b64encode(harness.ssh_line("held%d" % n)[0].encode()).decode(),
           read=READ) for n in range(count))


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

    def test_answers_held_for_less_than_the_reads_time_lose_nothing(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(keys(20), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=20")
            fc.control("POST", "/_fake/outage", {"seconds": 20, "kind": "hold"})
            self.plan_exit(ws, 0)
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
