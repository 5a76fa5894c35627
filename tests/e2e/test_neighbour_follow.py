"""A neighbour renamed in one run is followed in any later run, on any machine, from what
Terraform keeps and hands back (the state, the private data) and the cloud alone; nothing one
configuration did ever steers another's. Under the real terraform, against the fake cloud.

- Two workspaces of one user on one machine (one HOME): "stg" renames its group; "dev" then makes
  a new group under the freed name, with a rule on it (another rule, and the same one as stg's).
  dev's rule stays dev's, kept, taken out of the configuration (the port closes on dev's group)
  and destroyed; stg's rule stays on stg's renamed group; every plan afterwards is empty. And a
  rule of dev's on stg's group, which stg renames: nothing links the names, so dev's plan takes
  the group as gone and says so.
- Renamed back, the other name reused: workspace "a" renames its group b1 -> b2 -> b1; workspace
  "b" then makes a group b2 with the same rule; both rules stay on their own groups. And in one
  configuration, a new group made under the name another one left, with the same rule: each rule
  stays on its own group.
- A rename that the run did not take its dependents along with (-target, a Ctrl-C as the renames
  go out, the renames' answers lost), then the full apply of the same state on another machine: a
  security group's rule (kept, and one taken out of the configuration), a server's volume and,
  after a -target rename, a balancer's listener (kept, and one taken out) converge, the next plan
  is empty, and nothing of another workspace on the same account changes. What is taken out of
  the configuration is read before its neighbour (as Terraform may read it): its delete at the
  apply follows the rename the plan's reads learnt; a saved plan's apply, which reads nothing,
  refuses the delete and says what to do, and the plain apply after it converges.

Every command runs with a HOME of its own (another machine's, a CI runner's), which stays empty.
"""

import os
import tempfile
import time

import harness

GROUP_RULE = """
provider "skelvane" {}

resource "skelvane_security_group" "g" {
  group_name        = "%(group)s"
  availability_zone = "east-11"
}
%(rule)s
"""

RULE = """
resource "skelvane_security_group_rule" "r" {
  security_group_names = [skelvane_security_group.g.group_name]
  protocol             = "TCP"
  from_port            = %(port)d
  to_port              = %(port)d
  cidr_ip              = "%(cidr)s"
}
"""


def group_rule(group, port=None, cidr=None):
    return GROUP_RULE % dict(group=group,
                             rule="" if port is None else RULE % dict(port=port, cidr=cidr))


# The workspace whose neighbours are renamed behind its dependents' backs: two groups, each with a
# rule (the first kept, the second taken out of the configuration in the next run), a server with
# a volume, and (`balancers`) two balancers with a further listener each (likewise). The second
# group and balancer wait for the group "fslow", whose read the next run's refresh holds: the
# rule and the listener taken out of the configuration, which wait for nothing, are read first,
# before the run has read where their neighbours went.
MISSED = """
provider "skelvane" {}

resource "skelvane_security_group" "slow" {
  group_name        = "fslow"
  availability_zone = "east-11"
}

resource "skelvane_security_group" "kept" {
  group_name        = "%(kept)s"
  availability_zone = "east-11"
}

resource "skelvane_security_group" "dropped" {
  group_name        = "%(dropped)s"
  availability_zone = "east-11"
  depends_on        = [skelvane_security_group.slow]
}

resource "skelvane_security_group_rule" "kept" {
  security_group_names = [skelvane_security_group.kept.group_name]
  protocol             = "TCP"
  from_port            = 8080
  to_port              = 8080
  cidr_ip              = "10.3.0.0/16"
}
%(dropped_rule)s
resource "skelvane_instance" "web" {
  instance_id = "%(server)s"
  image_id    = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_volume" "v" {
  volume_id   = "fdata"
  size        = 100
  instance_id = skelvane_instance.web.instance_id
}
%(balancers)s
"""

DROPPED_RULE = """
resource "skelvane_security_group_rule" "dropped" {
  security_group_names = [skelvane_security_group.dropped.group_name]
  protocol             = "TCP"
  from_port            = 9090
  to_port              = 9090
  cidr_ip              = "10.4.0.0/16"
}
"""

BALANCERS = """
resource "skelvane_load_balancer" "kept" {
  load_balancer_name = "%(lb_kept)s"
  load_balancer_port = 80
  instance_port      = 80
}

resource "skelvane_load_balancer" "dropped" {
  load_balancer_name = "%(lb_dropped)s"
  load_balancer_port = 80
  instance_port      = 80
  depends_on         = [skelvane_security_group.slow]
}

resource "skelvane_load_balancer_listener" "kept" {
  load_balancer_name = skelvane_load_balancer.kept.load_balancer_name
  load_balancer_port = 8080
  instance_port      = 80
}
%(dropped_listener)s
"""

DROPPED_LISTENER = """
resource "skelvane_load_balancer_listener" "dropped" {
  load_balancer_name = skelvane_load_balancer.dropped.load_balancer_name
  load_balancer_port = 8081
  instance_port      = 80
}
"""

BEFORE = dict(kept="fkept1", dropped="fdrop1", server="fweb1", lb_kept="flbk1", lb_dropped="flbd1")
AFTER = dict(kept="fkept2", dropped="fdrop2", server="fweb2", lb_kept="flbk2", lb_dropped="flbd2")

# The rename calls, each by the parameters that carry the new name.
RENAMES = [("UpdateSecurityGroup", "GroupNameUpdate", ("kept", "dropped")),
           ("ModifyInstanceAttribute", "Value", ("server",)),
           ("UpdateLoadBalancer", "LoadBalancerNameUpdate", ("lb_kept", "lb_dropped"))]


def missed(names, balancers, dropped):
    """The MISSED workspace under `names`; `dropped`: the dependents the next run takes out of
    the configuration are gone from it."""
    values = dict(names, dropped_rule="" if dropped else DROPPED_RULE)
    values["balancers"] = "" if not balancers else BALANCERS % dict(
        names, dropped_listener="" if dropped else DROPPED_LISTENER)
    return MISSED % values


def rules(cloud):
    """Group name -> its rules as (port, address range)."""
    return {g["group_name"]: sorted((r["from_port"], c) for r in g["rules"] for c in r["ip_ranges"])
            for g in cloud["security_groups"]}


def listeners(cloud):
    """Balancer name -> its listeners' balancer ports."""
    return {b["name"]: sorted(x["lb_port"] for x in b["listeners"])
            for b in cloud["load_balancers"]}


def attached(cloud):
    """Volume name -> the servers it is attached to."""
    return {v["volume_id"]: [a["instance_id"] for a in v["attachments"]] for v in cloud["volumes"]}


class NeighbourFollowTest(harness.TerraformTestCase):
    def home(self):
        """A HOME of its own (another machine's), checked to be empty when the test ends."""
        home = tempfile.mkdtemp(prefix="skelvane-home-", dir=self.scratch_dir())
        self.addCleanup(lambda: self.assertEqual(
            [os.path.join(d, f) for d, _, files in os.walk(home) for f in files], [],
            "files written under HOME"))
        return home

    def run_on(self, ws, home, *args, ok=True):
        r = ws.run(*args, env={"HOME": home})
        if ok is not None:
            self.assertEqual(r.returncode, 0 if ok else 1, str(r))
        return r

    def plan_empty(self, ws, home):
        r = ws.run("plan", "-detailed-exitcode", env={"HOME": home})
        self.assertEqual(r.returncode, 0, str(r))

    def test_two_workspaces_of_one_user_on_one_machine(self):
        home = self.home()
        for same in (False, True):
            with self.subTest("the same rule" if same else "another rule"), \
                    harness.fake_cloud(self.scratch_dir()) as fc:
                stg = self.provider_workspace(group_rule("snapp", 5432, "10.0.0.0/8"),
                                              env=fc.env())
                self.run_on(stg, home, "apply", "-auto-approve")
                self.write_main_tf(stg, group_rule("snapp2", 5432, "10.0.0.0/8"))
                self.run_on(stg, home, "apply", "-auto-approve")
                dev_rule = (5432, "10.0.0.0/8") if same else (22, "10.1.0.0/16")
                dev = self.provider_workspace(group_rule("snapp", *dev_rule), env=fc.env())
                self.run_on(dev, home, "apply", "-auto-approve")
                stg_rules = {"snapp2": [(5432, "10.0.0.0/8")]}
                for ws in (dev, stg):
                    self.plan_empty(ws, home)
                self.assertEqual(rules(fc.control("GET", "/_fake/state")),
                                 dict(stg_rules, snapp=[dev_rule]))
                self.assertEqual(self.attributes(dev, "skelvane_security_group_rule.r")
                                 ["security_group_names"], ["snapp"])
                # Taken out of dev's configuration: the port closes on dev's group alone.
                self.write_main_tf(dev, group_rule("snapp"))
                self.run_on(dev, home, "apply", "-auto-approve")
                self.assertEqual(rules(fc.control("GET", "/_fake/state")),
                                 dict(stg_rules, snapp=[]))
                for ws in (dev, stg):
                    self.plan_empty(ws, home)
                # Made again and destroyed with dev.
                self.write_main_tf(dev, group_rule("snapp", *dev_rule))
                self.run_on(dev, home, "apply", "-auto-approve")
                self.run_on(dev, home, "destroy", "-auto-approve")
                self.assertEqual(rules(fc.control("GET", "/_fake/state")), stg_rules)
                self.plan_empty(stg, home)
                self.run_on(stg, home, "destroy", "-auto-approve")
                self.assertCleanLog(dev)
                self.assertCleanLog(stg)

    def test_a_rule_on_a_group_another_configuration_renamed(self):
        """dev's rule names stg's group by its name; stg renames the group. Nothing in dev's state
        links the two names, and the cloud cannot tell a renamed group from a gone one: dev's
        plan takes the group as gone, says so, and plans the rule anew, and the apply's error
        names the group it cannot find. stg's own rule is never touched."""
        home = self.home()
        dev_rule = RULE.replace("[skelvane_security_group.g.group_name]", '["snr"]')
        with harness.fake_cloud(self.scratch_dir()) as fc:
            stg = self.provider_workspace(group_rule("snr", 5432, "10.0.0.0/8"), env=fc.env())
            self.run_on(stg, home, "apply", "-auto-approve")
            dev = self.provider_workspace('provider "skelvane" {}\n' + dev_rule % dict(
                port=22, cidr="10.1.0.0/16"), env=fc.env())
            self.run_on(dev, home, "apply", "-auto-approve")
            self.write_main_tf(stg, group_rule("snr2", 5432, "10.0.0.0/8"))
            self.run_on(stg, home, "apply", "-auto-approve")
            r = dev.run("plan", "-detailed-exitcode", env={"HOME": home})
            self.assertEqual(r.returncode, 2, str(r))
            said = " ".join(r.stdout.split() + r.stderr.split())
            self.assertIn('"security_group_names" names "snr", which no skelvane_security_group '
                          'holds now', said)
            self.assertIn("must be replaced", said)
            r = self.run_on(dev, home, "apply", "-auto-approve", ok=False)
            self.assertIn("The specified SecurityGroup 'snr' does not exist",
                          " ".join(r.stderr.split()))
            self.assertEqual(rules(fc.control("GET", "/_fake/state"))["snr2"],
                             [(22, "10.1.0.0/16"), (5432, "10.0.0.0/8")])
            self.plan_empty(stg, home)
            self.run_on(stg, home, "destroy", "-auto-approve")

    def test_a_group_renamed_back_and_its_other_name_reused(self):
        home = self.home()
        with harness.fake_cloud(self.scratch_dir()) as fc:
            a = self.provider_workspace(group_rule("snb1", 8080, "10.2.0.0/16"), env=fc.env())
            self.run_on(a, home, "apply", "-auto-approve")
            for name in ("snb2", "snb1"):
                self.write_main_tf(a, group_rule(name, 8080, "10.2.0.0/16"))
                self.run_on(a, home, "apply", "-auto-approve")
            b = self.provider_workspace(group_rule("snb2", 8080, "10.2.0.0/16"), env=fc.env())
            self.run_on(b, home, "apply", "-auto-approve")
            both = {"snb1": [(8080, "10.2.0.0/16")], "snb2": [(8080, "10.2.0.0/16")]}
            for ws in (a, b):
                self.plan_empty(ws, home)
            self.assertEqual(rules(fc.control("GET", "/_fake/state")), both)
            for ws, group in ((a, "snb1"), (b, "snb2")):
                self.assertEqual(self.attributes(ws, "skelvane_security_group_rule.r")
                                 ["security_group_names"], [group])
            self.run_on(a, home, "destroy", "-auto-approve")
            self.assertEqual(rules(fc.control("GET", "/_fake/state")),
                             {"snb2": [(8080, "10.2.0.0/16")]})
            self.plan_empty(b, home)
            self.run_on(b, home, "destroy", "-auto-approve")
            self.assertCleanLog(a)

    def test_a_group_made_under_the_name_another_group_of_the_configuration_left(self):
        """The rule made after the rename under the old name is on the new group: its state chose
        the name after the rename, which it never follows."""
        home = self.home()
        two = GROUP_RULE + """
resource "skelvane_security_group" "new" {
  group_name        = "snc1"
  availability_zone = "east-11"
}

resource "skelvane_security_group_rule" "new" {
  security_group_names = [skelvane_security_group.new.group_name]
  protocol             = "TCP"
  from_port            = 8080
  to_port              = 8080
  cidr_ip              = "10.5.0.0/16"
}
"""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(group_rule("snc1", 8080, "10.5.0.0/16"), env=fc.env())
            self.run_on(ws, home, "apply", "-auto-approve")
            self.write_main_tf(ws, group_rule("snc2", 8080, "10.5.0.0/16"))
            self.run_on(ws, home, "apply", "-auto-approve")
            self.write_main_tf(ws, two % dict(group="snc2", rule=RULE % dict(
                port=8080, cidr="10.5.0.0/16")))
            self.run_on(ws, home, "apply", "-auto-approve")
            self.plan_empty(ws, self.home())
            self.assertEqual(rules(fc.control("GET", "/_fake/state")),
                             {"snc1": [(8080, "10.5.0.0/16")], "snc2": [(8080, "10.5.0.0/16")]})
            for address, group in (("skelvane_security_group_rule.r", "snc2"),
                                   ("skelvane_security_group_rule.new", "snc1")):
                self.assertEqual(self.attributes(ws, address)["security_group_names"], [group])
            self.run_on(ws, home, "destroy", "-auto-approve")
            self.assertEqual(fc.control("GET", "/_fake/state")["security_groups"], [])

    def test_a_rename_its_dependents_missed_then_a_full_apply_on_another_machine(self):
        for fault in ("target", "stop", "lost"):
            with self.subTest(fault), harness.fake_cloud(self.scratch_dir()) as fc:
                balancers = fault == "target"
                # Another configuration on the same account, which nothing here may touch.
                other = self.provider_workspace(group_rule("fother", 8080, "10.3.0.0/16"),
                                                env=fc.env())
                self.run_on(other, self.home(), "apply", "-auto-approve")
                ws = self.provider_workspace(missed(BEFORE, balancers, False), env=fc.env())
                self.run_on(ws, self.home(), "apply", "-auto-approve")
                self.write_main_tf(ws, missed(AFTER, balancers, False))
                # The run that misses the dependents fails or stops: its log is its own.
                main_log, ws.log_path = ws.log_path, ws.log_path + "." + fault
                self.miss(ws, fc, fault)
                ws.log_path = main_log
                renamed = {g["group_name"] for g in fc.control("GET", "/_fake/state")[
                    "security_groups"]}
                self.assertTrue({"fkept2", "fdrop2"} <= renamed, renamed)
                # The next full apply, from another machine, with the second rule and listener
                # taken out of the configuration (read before their neighbours).
                self.write_main_tf(ws, missed(AFTER, balancers, True))
                slow = {"action": "DescribeSecurityGroups", "kind": "delay", "delay": 2,
                        "count": 1, "with": {"GroupName.1": "fslow"}}
                if fault == "target":
                    # A saved plan applied on yet another machine: the apply reads nothing, so
                    # it cannot tell where the rule's group went, and deletes nothing.
                    fc.control("POST", "/_fake/faults", slow)
                    self.run_on(ws, self.home(), "plan", "-out=missed.tfplan")
                    saved_log, ws.log_path = ws.log_path, ws.log_path + ".saved"
                    r = self.run_on(ws, self.home(), "apply", "missed.tfplan", ok=False)
                    ws.log_path = saved_log
                    self.assertIn("no object holds the name", r.stderr)
                    self.assertIn("without a saved plan", " ".join(r.stderr.split()))
                    self.assertEqual(rules(fc.control("GET", "/_fake/state"))["fdrop2"],
                                     [(9090, "10.4.0.0/16")])
                fc.control("POST", "/_fake/faults", slow)
                self.run_on(ws, self.home(), "apply", "-auto-approve")
                self.assertEqual(fc.control("GET", "/_fake/faults")["faults"], [])
                self.plan_empty(ws, self.home())
                cloud = fc.control("GET", "/_fake/state")
                self.assertEqual(rules(cloud), {"fkept2": [(8080, "10.3.0.0/16")], "fdrop2": [],
                                                "fslow": [], "fother": [(8080, "10.3.0.0/16")]})
                self.assertEqual(attached(cloud), {"fdata": ["fweb2"]})
                if balancers:
                    self.assertEqual(listeners(cloud), {"flbk2": [80, 8080], "flbd2": [80]})
                self.assertEqual(self.attributes(ws, "skelvane_security_group_rule.kept")
                                 ["security_group_names"], ["fkept2"])
                self.plan_empty(other, self.home())
                self.run_on(ws, self.home(), "destroy", "-auto-approve")
                cloud = fc.control("GET", "/_fake/state")
                self.assertEqual(rules(cloud), {"fother": [(8080, "10.3.0.0/16")]})
                self.assertEqual(cloud["volumes"], [])
                self.assertEqual(cloud["load_balancers"], [])
                self.run_on(other, self.home(), "destroy", "-auto-approve")
                self.assertCleanLog(ws)

    def miss(self, ws, fc, fault):
        """The renames of AFTER applied without their dependents: by -target, or a full apply
        stopped by a Ctrl-C once the renames are on the wire, or one whose renames' answers are
        lost (the cloud renames, the answer is a server error)."""
        home = self.home()
        # A minute after the dependents chose their names, as another run's renames come: the
        # cloud's clock tells which came first (within one of its seconds only what the runs knew
        # could, and this one knows nothing of the dependents).
        fc.control("POST", "/_fake/config", {"clock": {"advance": 60}})
        if fault == "target":
            targets = ["skelvane_security_group.kept", "skelvane_security_group.dropped",
                       "skelvane_instance.web", "skelvane_load_balancer.kept",
                       "skelvane_load_balancer.dropped"]
            self.run_on(ws, home, "apply", "-auto-approve", *["-target=" + t for t in targets])
            return
        for action, parameter, keys in RENAMES[:2]:
            for key in keys:
                spec = {"kind": "delay", "delay": 4} if fault == "stop" else {
                    "kind": "error", "status": 500, "code": "InternalError", "after": True}
                fc.control("POST", "/_fake/faults", dict(
                    spec, action=action, count=1, **{"with": {parameter: AFTER[key]}}))
        if fault == "lost":
            self.run_on(ws, home, "apply", "-auto-approve", ok=False)
        else:
            running = ws.start("apply", "-auto-approve", env={"HOME": home})
            deadline = time.monotonic() + 60
            while (not running.done() and time.monotonic() < deadline
                   and fc.control("GET", "/_fake/faults")["faults"]):
                time.sleep(0.05)
            self.assertFalse(running.done(), "the apply ended before its renames were held")
            running.interrupt()
            running.wait(timeout=120)
        self.assertEqual(fc.control("GET", "/_fake/faults")["faults"], [])


if __name__ == "__main__":
    harness.main()
