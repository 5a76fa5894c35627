"""A mistyped setting under the real terraform: a plan ends soon and says what to fix.

What no attempt within the run changes ends a plan's reads at once, with the advice on the
setting: a domain that does not resolve (SKELVANE_API_DOMAIN), a trust store that lacks the
cloud's authority (SSL_CERT_FILE). A connection that an endpoint or a proxy that has not answered
the plugin yet cannot take (SKELVANE_API_DOMAIN, https_proxy naming a port where nothing listens)
ends them after a few attempts within a short budget, naming the host, the port and the setting;
the other reads of the plan learn it from the first and do not try again. Each plan ends long
before the reads' timeout (5 minutes), whose end the reads waited for before.

What may pass still goes on, in the same course: an endpoint that answered and then went away
for longer than that budget (the fake stopped and started again on its port, its state kept) is
an outage, and the refresh goes on through it; three throttles in a row ("SlowDown", 503) pass.
"""

import base64
import time

import harness



def keys(in_order):
    """Three key pairs; `in_order`: each depends on the one before, so that a plan under
    -parallelism=1 reads them in that order (and stops at the first that fails)."""
    return 'provider "skelvane" {}\n' + "".join("""
resource "skelvane_key_pair" "%(n)s" {
  key_name   = "reach%(n)s1"
  public_key = "%(key)s"%(after)s
}
""" % dict(n=n, key=base64.b64encode(harness.ssh_line("reach" + n)[0].encode()).decode(),
           after="\n  depends_on = [skelvane_key_pair.%s]" % before if before and in_order else "")
        for n, before in (("a", None), ("b", "a"), ("c", "b")))


BUCKET = """
provider "skelvane" {}

resource "skelvane_storage_bucket" "b" {
  bucket = "reach-slowed"
}
"""

# A bound far from what the reads take now (a few seconds to the budget's 10 s), and short of the
# reads' timeout that they waited for before: never a tight one.
BOUND = 150

# What the plugin logs at each pause of a read.
PAUSE = "again, attempt "


class UnreachableSettingsTest(harness.TerraformTestCase):
    def plan_fails(self, ws, env):
        """The plan's error, folded, and the pauses its reads logged."""
        logged = len(ws.trace_log())
        started = time.monotonic()
        r = ws.run("plan", "-input=false", "-parallelism=1", env=env)
        took = time.monotonic() - started
        self.assertEqual(r.returncode, 1, str(r))
        self.assertLess(took, BOUND, "the plan waited for the reads' timeout")
        return (" ".join(r.stderr.split()),
                [l for l in ws.trace_log()[logged:].splitlines() if PAUSE in l])

    def test_a_wrong_setting_ends_the_plan_soon_and_says_what_to_fix(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(keys(in_order=False), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            closed = self.closed_port()
            endpoint = "https://jp-east-1.computing.api.localhost:%d/api/" % closed
            cases = [
                # (what, settings, what the error says, whether the first read pauses)
                ("an API domain naming a closed port",
                 {"SKELVANE_API_DOMAIN": "localhost:%d" % closed},
                 ["Nothing was sent: %s could not be reached (the connection was refused) in "
                  % endpoint, "and it has not answered this run",
                  'the API domain "localhost:%d" (the environment variable SKELVANE_API_DOMAIN)'
                  % closed, "given up: it could not be reached in "], True),
                ("an API domain that does not resolve",
                 {"SKELVANE_API_DOMAIN": "nosuch.invalid"},
                 ["could not be reached (its host name jp-east-1.computing.api.nosuch.invalid "
                  "does not resolve)",
                  'the API domain "nosuch.invalid" (the environment variable '
                  "SKELVANE_API_DOMAIN)"], False),
                ("a trust store that lacks the cloud's authority",
                 {"SSL_CERT_FILE": "/etc/ssl/certs/ca-certificates.crt"},
                 ['showed the certificate "CN=localhost", issued by "CN=fakecloud test CA", '
                  "which could not be verified (unable to get local issuer certificate)",
                  "the file that SSL_CERT_FILE names, /etc/ssl/certs/ca-certificates.crt"],
                 False),
                ("an API domain whose host the cloud's certificate does not name",
                 {"SKELVANE_API_DOMAIN": "other.localhost:%d" % fc.port},
                 ['jp-east-1.computing.api.other.localhost showed the certificate "CN=localhost", '
                  'issued by "CN=fakecloud test CA", which does not name that host',
                  'the API domain "other.localhost:%d" (the environment variable '
                  "SKELVANE_API_DOMAIN)" % fc.port], False),
                ("a proxy on a closed port",
                 {"https_proxy": "http://127.0.0.1:%d" % closed},
                 ["Nothing was sent: the proxy http://127.0.0.1:%d (from the environment variable "
                  "https_proxy), through which the call to https://jp-east-1.computing.api."
                  % closed, "could not be reached (the connection was refused) in ",
                  "Check the proxy's host and port in https_proxy", "NO_PROXY"], True),
            ]
            for what, env, said, pauses in cases:
                with self.subTest(what):
                    self.clear_requests(fc)
                    errors, paused = self.plan_fails(ws, env)
                    for part in said:
                        self.assertIn(part, errors)
                    # Each key pair's read fails with it.
                    for n in "abc":
                        self.assertIn('with skelvane_key_pair.%s' % n, errors)
                    # Only the first read tries again, and only within the budget: the others,
                    # one after the other, learn from it. What no attempt changes is not tried
                    # again at all.
                    self.assertEqual(bool(paused), pauses, paused)
                    self.assertLessEqual(len(paused), 6, paused)
                    for line in paused:
                        self.assertIn("it has not answered this run yet", line)
                    self.assertEqual(self.request_log(fc), [])

    def test_an_endpoint_that_answered_and_went_away_is_an_outage_the_refresh_goes_through(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(keys(in_order=True), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.clear_requests(fc)
            # The second read is held on the wire when the fake goes away: its connection is cut,
            # and the fake refuses connections for longer than an endpoint that never answered
            # gets.
            fc.control("POST", "/_fake/faults", {"action": "DescribeKeyPairs", "kind": "delay",
                                                 "delay": 3, "with": {"KeyName.1": "reachb1"}})

            def first_read_answered(log):
                return any(e["action"] == "DescribeKeyPairs" for e in log)

            def go_away(_):
                fc.control("POST", "/_fake/outage", {"seconds": 15})

            r = self.run_until(ws, fc, ["plan", "-input=false", "-parallelism=1",
                                        "-detailed-exitcode"], (first_read_answered, go_away))
            self.assertEqual(r.returncode, 0, str(r))
            paused = [l for l in ws.trace_log().splitlines() if PAUSE in l]
            self.assertTrue([l for l in paused if "it answered this run before: an outage"
                             in l], paused)
            self.assertEqual([l for l in paused if "has not answered" in l], [])
            read = [p.get("KeyName.1") for p in self.requests(fc, "DescribeKeyPairs")]
            self.assertIn("reachc1", read)

    def test_a_plan_goes_through_three_throttles(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(BUCKET, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            fc.control("POST", "/_fake/faults", {
                "action": "GetBucketVersioning", "kind": "error", "status": 503,
                "code": "SlowDown", "message": "Please reduce your request rate.", "count": 3})
            self.plan_exit(ws, 0)
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            slowed = [l for l in ws.trace_log().splitlines()
                      if PAUSE in l and "the answer was HTTP 503 SlowDown" in l]
            self.assertEqual(len(slowed), 3, slowed)
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
