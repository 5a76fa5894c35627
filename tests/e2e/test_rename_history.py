"""A group's renames that its rules missed (each by -target) stay with the group's entry in the
state through what Terraform users do with a state, and where they cannot, the warning says why
and what to run. Under the real terraform, against the fake cloud.

- Kept: through a `terraform state mv` of the group, and through another -target apply that
  changes something else of it. The next full apply follows with nothing sent for the rule.
- Cut short: the group imported again (`state rm` and `import`: its renames before are another
  state's), renamed more often than it keeps (a rule made on one of the newest names still
  follows), and a second Ctrl-C during another change of it (Terraform then keeps the group's
  state without what the provider keeps with it). The plan says which, and that removing the rule
  from the state and importing it from where it is settles it; done, the plan is empty.
"""

import time

import harness

PORT, CIDR = 22, "10.0.0.0/8"

GROUP = """
resource "skelvane_security_group" "%(address)s" {
  group_name        = "%(name)s"
  availability_zone = "east-11"
  description       = "%(description)s"
}
"""

RULE = """
resource "skelvane_security_group_rule" "%(address)s" {
  security_group_names = [skelvane_security_group.%(group)s.group_name]
  protocol             = "TCP"
  from_port            = %(port)d
  to_port              = %(port)d
  cidr_ip              = "%(cidr)s"
}
"""

# A rule's own port, by its address.
PORTS = {"r1": PORT, "r2": PORT + 1}


def config(name, rules=("r1",), address="g", description="app"):
    return ('provider "skelvane" {}\n' + GROUP % dict(address=address, name=name,
                                                      description=description) +
            "".join(RULE % dict(address=r, group=address, port=PORTS[r], cidr=CIDR)
                    for r in rules))


def rules(fc):
    """Group name -> its rules' ports."""
    return {g["group_name"]: sorted(r["from_port"] for r in g["rules"])
            for g in fc.control("GET", "/_fake/state")["security_groups"]}


# What the plugin logs once a stop meets the group's change on the wire.
WAITING = "the stop came while computing UpdateSecurityGroup was on the wire"


def import_id(rule, group):
    return "IN_TCP_%d_%d_%s_%s" % (PORTS[rule], PORTS[rule], CIDR, group)


class RenameHistoryTest(harness.TerraformTestCase):
    def renamed_by_target(self, fc, ws, *names, rules_on=("r1",)):
        """The group renamed to each of `names` in turn, by -target (the rules read nothing),
        each a few seconds after the run before, on the cloud's clock too (which alone tells
        these renames and the rules' choices apart)."""
        for name in names:
            fc.control("POST", "/_fake/config", {"clock": {"advance": 5}})
            self.write_main_tf(ws, config(name, rules_on))
            self.run_ok(ws, "apply", "-auto-approve", "-target=skelvane_security_group.g")

    def wait_for(self, done, running=None):
        """Until `done()` (a minute at most), while `running` (if given) runs."""
        deadline = time.monotonic() + 60
        while not done():
            self.assertFalse(running and running.done(), "the command ended first")
            self.assertLess(time.monotonic(), deadline, "still not so after a minute")
            time.sleep(0.05)

    def named(self, ws, rule):
        return self.attributes(ws, "skelvane_security_group_rule." + rule)["security_group_names"]

    def test_kept_through_a_state_mv_and_another_change_of_the_group(self):
        for way in ("state mv", "another -target apply"):
            with self.subTest(way), harness.fake_cloud(self.scratch_dir()) as fc:
                ws = self.provider_workspace(config("hx0"), env=fc.env())
                self.run_ok(ws, "apply", "-auto-approve")
                self.renamed_by_target(fc, ws, "hx1")
                address = "g"
                if way == "state mv":
                    address = "moved"
                    self.run_ok(ws, "state", "mv", "skelvane_security_group.g",
                                "skelvane_security_group.moved")
                    self.write_main_tf(ws, config("hx1", address=address))
                else:
                    self.write_main_tf(ws, config("hx1", description="web"))
                    self.run_ok(ws, "apply", "-auto-approve", "-target=skelvane_security_group.g")
                self.clear_requests(fc)
                self.run_ok(ws, "apply", "-auto-approve")
                self.assertEqual(self.writes(fc), [], "sent for a rule that follows its group")
                self.assertEqual(self.named(ws, "r1"), ["hx1"])
                self.assertEqual(rules(fc), {"hx1": [PORT]})
                self.plan_exit(ws, 0)
                self.run_ok(ws, "destroy", "-auto-approve")
                self.assertEqual(rules(fc), {})
                self.assertCleanLog(ws)

    def test_cut_short_the_plan_says_why_and_what_to_run(self):
        for way, why in (("imported", "keeps start at its import"),
                         ("renamed more often than it keeps",
                          "keeps start after its oldest were cut (it keeps the 16 newest)"),
                         ("a second Ctrl-C", "keeps start anew: its entry in the state came back without "
                          "what this provider keeps")):
            with self.subTest(way), harness.fake_cloud(self.scratch_dir()) as fc:
                ws = self.provider_workspace(config("hc0"), env=fc.env())
                self.run_ok(ws, "apply", "-auto-approve")
                now, kept = "hc1", ("r1",)
                if way == "imported":
                    self.renamed_by_target(fc, ws, now)
                    self.run_ok(ws, "state", "rm", "skelvane_security_group.g")
                    self.run_ok(ws, "import", "skelvane_security_group.g", now)
                elif way == "a second Ctrl-C":
                    self.renamed_by_target(fc, ws, now)
                    # Another change of the group, done by the cloud at once and its answer held
                    # longer than any run: a stop waits for it, and the second Ctrl-C ends
                    # that wait. Terraform keeps the group's state as it was, without its private
                    # data; the change is in the cloud, so its configuration stays.
                    self.write_main_tf(ws, config(now, description="web"))
                    fc.control("POST", "/_fake/faults", {
                        "action": "UpdateSecurityGroup", "kind": "delay", "after": True,
                        "delay": 600, "with": {"GroupDescriptionUpdate": "web"}})
                    running = ws.start("apply", "-auto-approve", "-target=skelvane_security_group.g")
                    self.wait_for(lambda: not fc.control("GET", "/_fake/faults")["faults"], running)
                    running.interrupt()
                    self.wait_for(lambda: WAITING in ws.trace_log(), running)
                    running.interrupt()
                    self.assertNotEqual(running.wait(timeout=120).returncode, 0)
                    group = self.state_instance(ws, "skelvane_security_group.g")
                    self.assertEqual(group["attributes"]["description"], "app")
                    self.assertFalse(group.get("private"), "Terraform kept the private data")
                    # The cloud does the change as it takes the call: the next plan reads it.
                    self.wait_for(lambda: self.cloud_objects(fc, "security_groups", "group_name")
                                  [now]["description"] == "web")
                else:
                    # A second rule, made on the third name: among the newest, it follows.
                    self.renamed_by_target(fc, ws, "hc1", "hc2", "hc3")
                    kept = ("r1", "r2")
                    self.write_main_tf(ws, config("hc3", kept))
                    self.run_ok(ws, "apply", "-auto-approve",
                                "-target=skelvane_security_group_rule.r2")
                    names = ["hc%d" % i for i in range(4, 19)]
                    self.renamed_by_target(fc, ws, *names, rules_on=kept)
                    now = names[-1]
                r = self.run_ok(ws, "plan")
                said = " ".join(r.stdout.split())
                self.assertIn('"security_group_names" names "hc0", which no '
                              'skelvane_security_group holds now', said)
                self.assertIn('The renames the skelvane_security_group "%s" %s' % (now, why), said)
                self.assertIn("terraform state rm", said)
                self.assertIn("terraform import", said)
                if "r2" in kept:
                    self.assertEqual(self.plan_changes(ws).get(
                        "skelvane_security_group_rule.r2", {}).get("actions", ["no-op"]),
                        ["no-op"])
                # As it says: the rule imported from where it is.
                self.run_ok(ws, "state", "rm", "skelvane_security_group_rule.r1")
                self.run_ok(ws, "import", "skelvane_security_group_rule.r1", import_id("r1", now))
                self.plan_exit(ws, 0)
                self.assertEqual(rules(fc), {now: sorted(PORTS[r] for r in kept)})
                self.run_ok(ws, "destroy", "-auto-approve")
                self.assertEqual(rules(fc), {})


if __name__ == "__main__":
    harness.main()
