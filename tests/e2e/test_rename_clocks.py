"""Which renames a rule follows when the machines of a team that share one state have clocks
minutes apart (within the 15 minutes the cloud's signature check accepts, so that everything else
works on them): what orders a group's rename and a rule's choice of the group's name is the
cloud's clock (every answer's Date) and what the runs knew, never a machine's own clock. One
machine's plugin runs under libfaketime, 10 minutes behind or ahead; each case is checked against
the cloud's permissions as well as the plans. Under the real terraform, against the fake cloud.

- A rule made on the name a group left: the rule stays on the group that holds the name now, and
  the renamed group keeps its own rule, whichever machine's clock is off; taken out of the
  configuration, the rule closes its port on its own group; imported, it stays where it is.
- A rule made before its group's rename by -target: the next full apply follows the rename and
  sends nothing, whichever machine's clock is off.
- The rename and the rule's choice within one second of the cloud's clock, by runs that did not
  read each other: nothing tells which came first, so nothing is moved, changed or deleted; the
  apply says so and how to settle it, and the import it names settles it.
"""

import harness

RULE_PORT, RULE_CIDR = 22, "10.0.0.0/8"
# The cloud applies every change of a group for this long, and the provider waits for it.
APPLYING = 1.2

# Every apply first changes the group "slow", which everything waits for: what the apply then
# does happens more than a second after its plugin started, when the plugin's clock is the
# machine's (libfaketime moves it a second after the start; a shorter process never sees it).
SLOW = """
resource "skelvane_security_group" "slow" {
  group_name        = "slow"
  availability_zone = "east-11"
  description       = "step %(step)d"
}
"""

GROUP = """
resource "skelvane_security_group" "%(address)s" {
  group_name        = "%(name)s"
  availability_zone = "east-11"
  depends_on        = [skelvane_security_group.slow]
}
"""

RULE = """
resource "skelvane_security_group_rule" "%(address)s" {
  security_group_names = [skelvane_security_group.%(group)s.group_name]
  protocol             = "TCP"
  from_port            = %(port)d
  to_port              = %(port)d
  cidr_ip              = "%(cidr)s"
  depends_on           = [skelvane_security_group.slow]
}
"""


def config(step, groups, rules=()):
    """At `step`, groups (address, name) and, on each, the same rule (address, group address)."""
    return 'provider "skelvane" {}\n' + SLOW % dict(step=step) + "".join(
        [GROUP % dict(address=a, name=n) for a, n in groups] +
        [RULE % dict(address=a, group=g, port=RULE_PORT, cidr=RULE_CIDR) for a, g in rules])


def rules(fc):
    """Group name -> its rules as (port, address range), the group "slow" aside."""
    return {g["group_name"]: sorted((r["from_port"], c) for r in g["rules"] for c in r["ip_ranges"])
            for g in fc.control("GET", "/_fake/state")["security_groups"]
            if g["group_name"] != "slow"}


RULE_HELD = [(RULE_PORT, RULE_CIDR)]


class RenameClocksTest(harness.TerraformTestCase):
    def setUp(self):
        self.step = 0

    def workspace(self, fc):
        fc.control("POST", "/_fake/config", {"delays": {"security_group_apply": APPLYING}})
        return self.provider_workspace(config(0, []), env=dict(
            fc.env(), SKELVANE_WAITER_PAUSE_MS="200"))

    def on(self, ws, offset, *args, code=0):
        """`terraform <args>` from the machine whose clock is `offset` seconds off."""
        r = ws.run(*args, env=ws.machine(offset))
        self.assertEqual(r.returncode, code, str(r))
        return r

    def apply(self, ws, offset, groups, rules_on, *args, code=0):
        """An apply of the next step's configuration from the machine `offset`."""
        self.step += 1
        self.write_main_tf(ws, config(self.step, groups, rules_on))
        return self.on(ws, offset, "apply", "-auto-approve", *args, code=code)

    def plan_empty(self, ws, *machines):
        for machine in machines:
            self.on(ws, machine, "plan", "-detailed-exitcode")

    def named(self, ws, address):
        return self.attributes(ws, "skelvane_security_group_rule." + address)[
            "security_group_names"]

    def pass_time(self, fc, seconds=20):
        """Time passes between two runs, on the cloud's clock too."""
        fc.control("POST", "/_fake/config", {"clock": {"advance": seconds}})

    def test_a_rule_made_on_the_name_a_group_left(self):
        for what, renamer, maker in (("the maker's clock 10 minutes behind", 0, -600),
                                     ("the renamer's clock 10 minutes ahead", 600, 0)):
            with self.subTest(what), harness.fake_cloud(self.scratch_dir()) as fc:
                ws = self.workspace(fc)
                self.apply(ws, 0, [("g", "phi")], [("r1", "g")])
                self.apply(ws, renamer, [("g", "chi")], [("r1", "g")])
                self.pass_time(fc)
                # The new group under the freed name, with the same rule, made by a run that reads
                # nothing of the renamed group: only the cloud's clock orders the two.
                both = [("g", "chi"), ("h", "phi")]
                self.apply(ws, maker, both, [("r1", "g"), ("r2", "h")],
                           "-target=skelvane_security_group_rule.r2")
                self.pass_time(fc)
                self.plan_empty(ws, 0)
                self.assertEqual(rules(fc), {"chi": RULE_HELD, "phi": RULE_HELD})
                self.assertEqual((self.named(ws, "r1"), self.named(ws, "r2")), (["chi"], ["phi"]))
                if renamer:
                    # Imported where it is, it stays there, on every machine.
                    self.on(ws, 0, "state", "rm", "skelvane_security_group_rule.r2")
                    self.on(ws, renamer, "import", "skelvane_security_group_rule.r2",
                            "IN_TCP_%d_%d_%s_phi" % (RULE_PORT, RULE_PORT, RULE_CIDR))
                    self.plan_empty(ws, 0, renamer)
                    self.assertEqual(self.named(ws, "r2"), ["phi"])
                # Taken out of the configuration: the port closes on its own group alone.
                self.apply(ws, maker, both, [("r1", "g")])
                self.assertEqual(rules(fc), {"chi": RULE_HELD, "phi": []})
                self.plan_empty(ws, 0, renamer, maker)
                self.on(ws, 0, "destroy", "-auto-approve")
                self.assertEqual(rules(fc), {})
                self.assertCleanLog(ws)

    def test_a_rule_made_before_its_groups_rename_by_target(self):
        for what, maker, renamer in (("the maker's clock 10 minutes ahead", 600, 0),
                                     ("the renamer's clock 10 minutes behind", 0, -600)):
            with self.subTest(what), harness.fake_cloud(self.scratch_dir()) as fc:
                ws = self.workspace(fc)
                self.apply(ws, maker, [("g", "phi")], [("r1", "g")])
                self.pass_time(fc)
                self.apply(ws, renamer, [("g", "chi")], [("r1", "g")],
                           "-target=skelvane_security_group.g")
                self.assertEqual(self.named(ws, "r1"), ["phi"], "the rule saw the rename")
                self.pass_time(fc)
                self.clear_requests(fc)
                # The rule follows its group: nothing to send for it.
                self.on(ws, 0, "apply", "-auto-approve")
                self.assertEqual(self.writes(fc), [])
                self.assertEqual(rules(fc), {"chi": RULE_HELD})
                self.assertEqual(self.named(ws, "r1"), ["chi"])
                self.plan_empty(ws, 0, maker, renamer)
                self.on(ws, 0, "destroy", "-auto-approve")
                self.assertEqual(rules(fc), {})
                self.assertCleanLog(ws)

    def test_a_rename_and_a_choice_within_one_second_of_the_clouds_clock(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/config", {"clock": {"frozen": True}})
            ws = self.workspace(fc)
            self.apply(ws, 0, [("g", "phi")], [("r1", "g")])
            self.apply(ws, 0, [("g", "chi")], [("r1", "g")], "-target=skelvane_security_group.g")
            self.clear_requests(fc)
            r = self.on(ws, 0, "apply", "-auto-approve", code=1)
            said = " ".join((r.stdout + r.stderr).split())
            self.assertIn('"security_group_names" names "phi": cannot tell whether it follows the '
                          'rename to "chi"', said)
            self.assertIn("terraform import", said)
            self.assertEqual(self.writes(fc), [])
            self.assertEqual(rules(fc), {"chi": RULE_HELD})
            # The import it names settles it: from where the cloud holds the rule.
            self.on(ws, 0, "state", "rm", "skelvane_security_group_rule.r1")
            self.on(ws, 0, "import", "skelvane_security_group_rule.r1",
                    "IN_TCP_%d_%d_%s_chi" % (RULE_PORT, RULE_PORT, RULE_CIDR))
            self.plan_empty(ws, 0)
            self.on(ws, 0, "destroy", "-auto-approve")
            self.assertEqual(rules(fc), {})


if __name__ == "__main__":
    harness.main()
