"""A Ctrl-C while creates are on the wire, under the real terraform against the fake cloud.

The cloud holds the answers of four creates that are under way at once: a named private LAN,
and three kinds that no name proves, a route table, an elastic IP and a DNS record set without a
set identifier (the cloud chooses one, and the change's answer does not carry it: the listing
after the change finds it). It makes each object only when it answers, some seconds after the
request came, so that a create cut at the stop would leave nothing to find and the next apply
would make a second object (or be refused the LAN's name). One Ctrl-C once all four requests
have arrived: the provider waits for each answer (the writes on the wire are carried on to
their answers), settles what each made, keeps every object in the state, and the same apply then
ends with exactly one object of each kind in the cloud, and a plan with no changes.
"""

import re
import time

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "named" {
  private_lan_name = "wirelan1"
  cidr_block       = "192.168.80.0/24"
}

resource "skelvane_route_table" "t" {}

resource "skelvane_elastic_ip" "ip" {
  ip_type           = false
  availability_zone = "east-11"
}

resource "skelvane_dns_record" "www" {
  zone_id = "wire.example"
  name    = "www"
  type    = "A"
  record  = "192.0.2.80"
}
"""

# What each create is and where the fake keeps what it makes: (address, create action, the fake's
# section, its ID field).
CREATES = [
    ("skelvane_private_lan.named", "UlmixCreatePrivateLan", "private_lans", "network_id"),
    ("skelvane_route_table.t", "CreateRouteTable", "route_tables", "route_table_id"),
    ("skelvane_elastic_ip.ip", "AllocateAddress", "addresses", "address"),
    ("skelvane_dns_record.www", "ChangeResourceRecordSets", "dns_record_sets", "set_identifier"),
]

HOLD = 8  # seconds: how long the cloud holds each answer, well within the stop's budget


class InterruptedWritesTest(harness.TerraformTestCase):
    def apply_stopped_while_held(self, ws, fc, actions, hold):
        """An apply with one Ctrl-C once the cloud holds the answer of each of `actions` for
        `hold` seconds; its Result."""
        for action in actions:
            fc.control("POST", "/_fake/faults", {"action": action, "kind": "delay",
                                                 "delay": hold})
        running = ws.start("apply", "-auto-approve")
        # A fault is taken as its request arrives: once none is queued, every create is held,
        # each gone out whole before its answer was held.
        while not running.done() and fc.control("GET", "/_fake/faults")["faults"]:
            time.sleep(0.05)
        self.assertFalse(running.done(), "the apply ended before its creates were held")
        running.interrupt()
        return running.wait(timeout=120)

    def test_a_stop_while_creates_are_on_the_wire_then_the_same_apply(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/objects/hosted_zones", {"name": "wire.example"})
            ws = self.provider_workspace(CONFIG, env=fc.env())
            r = self.apply_stopped_while_held(ws, fc, [a for _, a, _, _ in CREATES], HOLD)
            # Each error says what the stop waited for, how long, and what came of it; the log
            # says when each wait began and when it ended; nothing shows a credential.
            said = " ".join(r.stderr.split())
            log = ws.trace_log()
            for address, action, _, _ in CREATES:
                service = "dns" if action == "ChangeResourceRecordSets" else "computing"
                what = "%s %s" % (service, action)
                self.assertIn("the stop came while %s was on the wire: waiting up to 15 s for its "
                              "answer" % what, log)
                self.assertRegex(log, r"the wait for the answer to %s ended after [0-9.]+ s: the "
                                 r"answer came \(HTTP 200\)" % what)
                if re.search(re.escape(address) + ": Creation complete", r.stdout):
                    continue  # its closing read outlasts the stop: no error to tell it in
                self.assertRegex(said, r"The stop came while %s was on the wire; the provider "
                                 r"waited [0-9.]+ s for its answer: the answer came \(HTTP 200\)\. "
                                 r"The object is kept in the state as \"%s\"\."
                                 % (what, self.attributes(ws, address)["id"]))
            self.assertNotIn("FAKESECRETKEY", log + r.stdout + r.stderr)
            self.assertIsNone(harness.UNMASKED_SIGNING_FIELD.search(log))
            self.assertNotIn("terraform import", r.stderr, str(r))
            for address, _, kind, key in CREATES:
                made = list(self.cloud_objects(fc, kind, key))
                self.assertEqual(len(made), 1, "%s: %s" % (address, made))
                self.assertEqual(self.attributes(ws, address)["id"], made[0], address)

            r = self.run_ok(ws, "apply", "-auto-approve")
            for address, _, kind, key in CREATES:
                made = list(self.cloud_objects(fc, kind, key))
                self.assertEqual(len(made), 1, "%s: %s" % (address, made))
                self.assertEqual(self.attributes(ws, address)["id"], made[0], address)
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            for address, _, kind, key in CREATES:
                self.assertEqual(self.cloud_objects(fc, kind, key), {}, address)

    def test_a_stop_whose_write_gets_no_answer_in_time(self):
        # The cloud holds the answer longer than the stop waits (15 s): the error says the stop
        # waited, that no answer came and that the outcome is unknown, with what to do about it;
        # the log says when the wait and the listing after it began and ended.
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace('provider "skelvane" {}\n\n'
                                         'resource "skelvane_route_table" "t" {}\n', env=fc.env())
            r = self.apply_stopped_while_held(ws, fc, ["CreateRouteTable"], 25)
            self.assertNotEqual(r.returncode, 0, str(r))
            said = " ".join(r.stderr.split())
            self.assertRegex(said, r"The stop came while computing CreateRouteTable was on the "
                             r"wire; the provider waited [0-9.]+ s for its answer: none came "
                             r"within 15 s, so whether the request took effect is unknown\.")
            self.assertIn("Nothing proves which object it made", said)
            log = ws.trace_log()
            for line in (r"the stop came while computing CreateRouteTable was on the wire: "
                         r"waiting up to 15 s for its answer",
                         r"the wait for the answer to computing CreateRouteTable ended after "
                         r"[0-9.]+ s: none came within 15 s",
                         r"after the stop, listing what the create of a route table whose answer "
                         r"was lost made, for up to 15 s",
                         r"the listing after the lost create of a route table ended after "
                         r"[0-9.]+ s: [0-9]+ listed"):
                self.assertRegex(log, line)
            self.assertIsNone(self.state_instance(ws, "skelvane_route_table.t"))
            self.assertNotIn("FAKESECRETKEY", log + r.stdout + r.stderr)
            self.assertIsNone(harness.UNMASKED_SIGNING_FIELD.search(log))


if __name__ == "__main__":
    harness.main()
