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

A Ctrl-C while no write is on the wire, in waits: five servers that the cloud keeps starting,
then the same five being deleted. Each error keeps its own text and says that the stop came
while no write was on the wire, where the server is (kept in the state under its ID, tainted
after its create) and what the next apply or destroy does with it; the destroy after it does so.
"""

import json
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

SERVERS = """
provider "skelvane" {}

resource "skelvane_instance" "web" {
  count           = 5
  instance_id     = "waitweb${count.index}"
  image_id        = "1001"
  accounting_type = "1"

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""

LONG = 600  # seconds: longer than any run; each passing state ends by a settle


def waiting(log, write):
    """The servers each of whose `write` (RunInstances, TerminateInstances) a describe naming it
    has followed: its wait has begun."""
    sent = {}
    for e in log:
        params = dict(e["params"])
        if e["action"] == write:
            sent.setdefault(params.get("InstanceId") or params.get("InstanceId.1"), e["seq"])
    return {i for i, seq in sent.items() if any(
        e["action"] == "DescribeInstances" and e["seq"] > seq and
        dict(e["params"]).get("InstanceId.1") == i for e in log)}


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
                                 r"The object is kept in the state as \"%s\", tainted: the next "
                                 r"apply replaces it"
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

    def test_a_stop_in_the_waits_of_five_creates_and_five_deletes(self):
        with harness.fake_cloud(self.scratch_dir(),
                                config={"delays": {"instance_start": LONG}}) as fc:
            ws = self.provider_workspace(SERVERS, env=dict(fc.env(),
                                                           SKELVANE_WAITER_PAUSE_MS="200"))
            servers = ["skelvane_instance.web[%d]" % i for i in range(5)]
            interrupt = lambda running: running.interrupt()  # noqa: E731
            r = self.run_until(ws, fc, ["apply", "-auto-approve", "-json", "-parallelism=5"],
                               (lambda log: len(waiting(log, "RunInstances")) == 5, interrupt))
            self.assertEqual(r.returncode, 1, str(r))
            said = {d["address"]: d for d in diagnostics(r)}
            state = {i["index_key"]: i for res in ws.state()["resources"]
                     for i in res["instances"]}
            for n, address in enumerate(servers):
                with self.subTest(address):
                    self.assertEqual(state[n]["status"], "tainted")
                    ident = state[n]["attributes"]["id"]
                    self.assertEqual(ident, "waitweb%d" % n)
                    detail = " ".join(said[address]["detail"].split())
                    # The system's own text stays; the rule's follows it.
                    self.assertIn("request cancelled while waiting", said[address]["summary"])
                    self.assertIn("The stop came while this create had no write on the wire (it "
                                  "was waiting, pausing or reading), and ended it there. The "
                                  'object is kept in the state as "%s", tainted: the next apply '
                                  "replaces it" % ident, detail)

            # The servers start; their deletes are cut in the waits for their end.
            fc.control("POST", "/_fake/settle")
            fc.control("POST", "/_fake/config", {"delays": {"instance_terminate": LONG}})
            self.clear_requests(fc)
            r = self.run_until(ws, fc, ["destroy", "-auto-approve", "-json", "-parallelism=5"],
                               (lambda log: len(waiting(log, "TerminateInstances")) == 5,
                                interrupt))
            self.assertEqual(r.returncode, 1, str(r))
            # Terraform's machine-readable view names no address beside a delete's error: each
            # is found by the ID its detail names.
            said = {re.search(r'"(waitweb\d)"', d["detail"]).group(1): d
                    for d in diagnostics(r) if "waitweb" in d["detail"]}
            for n, address in enumerate(servers):
                with self.subTest(address):
                    detail = " ".join(said["waitweb%d" % n]["detail"].split())
                    self.assertIn("request cancelled while waiting",
                                  said["waitweb%d" % n]["summary"])
                    self.assertIn("The stop came while this delete had no write on the wire (it "
                                  "was waiting, pausing or reading), and ended it there. The "
                                  'object stays in the state as "waitweb%d": the next apply or '
                                  "destroy that removes it reads it first, forgets it if it is "
                                  "gone, and deletes it otherwise." % n, detail)
            self.assertEqual(len(ws.state()["resources"][0]["instances"]), 5)

            # As said: the next destroy finds them on their way out, and they go.
            fc.control("POST", "/_fake/settle")
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.cloud_objects(fc, "instances", "instance_id"), {})
            self.assertEqual(ws.state()["resources"], [])


def diagnostics(r):
    """The error diagnostics of a run with `-json`: each with its summary, detail and address."""
    out = []
    for line in r.stdout.splitlines():
        try:
            message = json.loads(line)
        except ValueError:
            continue
        diag = message.get("diagnostic") or {}
        if message.get("type") == "diagnostic" and diag.get("severity") == "error":
            out.append({"summary": diag.get("summary", ""), "detail": diag.get("detail", ""),
                        "address": diag.get("address")})
    return out

if __name__ == "__main__":
    harness.main()
