"""A security group renamed under its rules, whichever way and in whichever run the rename lands:
under the real terraform, against the fake cloud.

The race without a fault: groups "rrweb" and "rrapp1", a rule that lets TCP 8443 in from anywhere
on both. One apply renames "rrapp1" to "rrapp2" and takes the rule off it, while the group is busy
("applying") with another change, so that the rule's update finds the group under its old name
and waits for it, and the rename lands during that wait. The fake's controls make the race happen
every time: every change stays "applying" until the test settles it, and the rename is held until
the rule has looked the group up under its old name. After the apply (which may fail, saying why)
the port is revoked in the cloud, or the next plan shows the change: never "No changes" while
"rrapp2" still lets 8443 in. Then an apply converges. Two ways into the wait:

  the group's second rule removed in the same apply: its revoke leaves the group "applying" and
    the rules take turns on the group, so the first rule waits for the group behind it. A
    change of "rrweb"'s description, which the first rule depends on, keeps that rule from
    starting until the second one is gone;
  the group "applying" already when the apply starts (the plain case: rename and drop alone).

A rename the rules did not see: the cloud renames the group and the group's state takes the new
name, but the rules that name it (on the group, on "rrweb" letting the group in, and on both
groups) are not applied: the group renamed by `apply -target`, by an apply stopped with Ctrl-C
while the rename is on the wire, or by an apply whose rename answer is lost. Then a full apply
converges, each rule followed to the group's new name. Converged:
an empty plan, the cloud holds exactly the configured rules (nothing left behind under either
name), the state names the groups as the cloud does, and a destroy leaves no group. The TRACE log
of the steps after the rename holds no error and no consistency warning.
"""

import json
import re

import harness

GROUPS = """
provider "skelvane" {}

resource "skelvane_security_group" "web" {
  group_name        = "rrweb"
  availability_zone = "east-11"
  description       = "%(web_description)s"
}

resource "skelvane_security_group" "app" {
  group_name        = "%(app)s"
  availability_zone = "east-11"
}
"""

OPEN = """
resource "skelvane_security_group_rule" "open" {
  security_group_names = [%s]
  protocol             = "TCP"
  from_port            = 8443
  to_port              = 8443
  cidr_ip              = "0.0.0.0/0"
}
"""

SSH = """
resource "skelvane_security_group_rule" "ssh" {
  security_group_names = [skelvane_security_group.app.group_name]
  protocol             = "TCP"
  from_port            = 22
  to_port              = 22
  cidr_ip              = "10.0.0.0/8"
}
"""

FROM_APP = """
resource "skelvane_security_group_rule" "from_app" {
  security_group_names       = [skelvane_security_group.web.group_name]
  protocol                   = "TCP"
  from_port                  = 5432
  to_port                    = 5432
  source_security_group_name = skelvane_security_group.app.group_name
}
"""

# A module that puts a rule on the group it is given.
NET = """
variable "group" {
  type = string
}

resource "skelvane_security_group_rule" "web" {
  security_group_names = [var.group]
  protocol             = "TCP"
  from_port            = 8443
  to_port              = 8443
  cidr_ip              = "0.0.0.0/0"
  description          = "https"
}
"""

HOLD = 8  # seconds: how long the cloud holds the rename's answer, well within a stop's budget

BOTH = "skelvane_security_group.web.group_name, skelvane_security_group.app.group_name"
WEB = "skelvane_security_group.web.group_name"


def race_config(app, names, second, web_description="web"):
    return (GROUPS % dict(app=app, web_description=web_description) + OPEN % names +
            (SSH if second else ""))


def missed_config(app):
    return GROUPS % dict(app=app, web_description="web") + OPEN % BOTH + SSH + FROM_APP


# The rules the cloud must hold once a rename the rules missed has converged, by group: (port,
# source), the source an address range or a group's name.
MISSED_CONVERGED = {"rrweb": [(5432, "rrapp2"), (8443, "0.0.0.0/0")],
                    "rrapp2": [(22, "10.0.0.0/8"), (8443, "0.0.0.0/0")]}
MISSED_STATE = {"open": (["rrweb", "rrapp2"], ""), "ssh": (["rrapp2"], ""),
                "from_app": (["rrweb"], "rrapp2")}


def rules(fc):
    """Group name -> its rules as sorted (port, source)."""
    return {g["group_name"]: sorted(
                [(r["from_port"], c) for r in g["rules"] for c in r["ip_ranges"]] +
                [(r["from_port"], x["group_name"]) for r in g["rules"] for x in r["groups"]])
            for g in fc.control("GET", "/_fake/state")["security_groups"]}


def describes(log, group):
    """The request log's describes of `group` alone, as its entries."""
    return [e for e in log if e["action"] == "DescribeSecurityGroups" and
            dict(e["params"]).get("GroupName.1") == group and
            "GroupName.2" not in dict(e["params"])]


def revoked(log, port):
    return any(e["action"] == "RevokeSecurityGroupIngress" and
               dict(e["params"]).get("IpPermissions.1.FromPort") == str(port) for e in log)


def updated(log, group):
    return any(e["action"] == "UpdateSecurityGroup" and dict(e["params"]).get("GroupName") == group
               for e in log)


def settle_all(fc):
    """Changes from now on are applied at once, and every change under way is applied now."""
    fc.control("POST", "/_fake/config", {"delays": {"security_group_apply": 0}})
    fc.control("POST", "/_fake/settle")


def words(text):
    """`text` with every run of white space one space."""
    return re.sub(r"\s+", " ", text)


# The import command an advice gives: its address (a placeholder such as <ADDRESS>, or one) and
# the import ID, quoted or not.
IMPORT = re.compile(r'terraform import (<[^>]+>|\S+) "?([^"\s]+)"?')


class GroupRenameRulesTest(harness.TerraformTestCase):
    def test_the_rename_lands_while_the_rule_waits_for_the_group(self):
        for second in (True, False):
            what = "its second rule removed" if second else "the group busy already"
            with self.subTest(what), harness.fake_cloud(self.scratch_dir()) as fc:
                # Waits poll twice a second (the fake keeps a change "applying" until the test
                # settles it, so a wait meets the change in progress whatever the pause).
                env = dict(fc.env(), SKELVANE_WAITER_PAUSE_MS="500")
                ws = self.provider_workspace(race_config("rrapp1", BOTH, second), env=env)
                self.run_ok(ws, "apply", "-auto-approve")
                fc.control("POST", "/_fake/settle")
                self.plan_exit(ws, 0)

                fc.control("POST", "/_fake/config", {"delays": {"security_group_apply": 600}})
                # The rename waits until the rule has described the group under its old name
                # twice after the rename came (its look-up, and a poll of its wait).
                rename = fc.control("POST", "/_fake/faults", {
                    "action": "UpdateSecurityGroup", "with": {"GroupName": "rrapp1"},
                    "kind": "delay", "delay": 60,
                    "until": {"action": "DescribeSecurityGroups",
                              "with": {"GroupName.1": "rrapp1"}, "count": 2}})

                def rename_came(log):
                    queued = fc.control("GET", "/_fake/faults")["faults"]
                    return rename["id"] not in [f["id"] for f in queued]

                steps = []
                if second:
                    # rrweb's change holds the first rule back until the second one's revoke
                    # left rrapp1 "applying" and the rename came: then rrweb (its change sent,
                    # its wait polling) is applied.
                    self.write_main_tf(ws, race_config("rrapp2", WEB, False, "web2"))
                    steps.append((lambda log: revoked(log, 22) and updated(log, "rrweb") and
                                  rename_came(log),
                                  lambda running: fc.control(
                                      "POST", "/_fake/objects/security_groups/rrweb",
                                      {"status": "applied"})))
                else:
                    self.write_main_tf(ws, race_config("rrapp2", WEB, False))
                    fc.control("POST", "/_fake/objects/security_groups/rrapp1",
                               {"status": "applying"})
                # Once anything waits for the group under its new name, everything is applied.
                steps.append((lambda log: describes(log, "rrapp2"),
                              lambda running: settle_all(fc)))
                self.clear_requests(fc)
                put_back = self.own_log(ws, ".race")
                try:
                    raced = self.run_until(ws, fc, ("apply", "-auto-approve"), *steps)
                finally:
                    put_back()
                    settle_all(fc)

                # The race was met: the rule looked the group up under its old name after the
                # rename came, and the rename landed.
                log = self.request_log(fc)
                renamed = [e for e in log if e["action"] == "UpdateSecurityGroup" and
                           dict(e["params"]).get("GroupNameUpdate") == "rrapp2"]
                self.assertEqual(len(renamed), 1, str(raced))
                self.assertTrue([e for e in describes(log, "rrapp1")
                                 if e["seq"] > renamed[0]["seq"]],
                                "the rule never looked for the group while it was renamed")
                self.assertEqual(sorted(rules(fc)), ["rrapp2", "rrweb"])

                # The port is revoked, or the plan shows that it will be.
                if (8443, "0.0.0.0/0") in rules(fc)["rrapp2"]:
                    r = ws.run("plan", "-detailed-exitcode")
                    self.assertEqual(
                        r.returncode, 2,
                        "rrapp2 still lets TCP 8443 in from 0.0.0.0/0, and the plan after the "
                        "apply that took the rule off it shows no change:\n%s\nthe apply: %s"
                        % (r, raced))
                self.run_ok(ws, "apply", "-auto-approve")
                self.assertEqual(rules(fc), {"rrweb": [(8443, "0.0.0.0/0")], "rrapp2": []})
                self.assertEqual(self.attributes(ws, "skelvane_security_group_rule.open")
                                 ["security_group_names"], ["rrweb"])
                self.plan_exit(ws, 0)
                self.run_ok(ws, "destroy", "-auto-approve")
                self.assertEqual(rules(fc), {})
                self.assertCleanLog(ws)

    def rename(self, ws, fc, way):
        """Renames the group rrapp1 to rrapp2 so that the rules' applies do not run."""
        # A minute after the rules chose the group's name, as another run's rename comes: the
        # cloud's clock tells which came first (a -target run knows nothing of the rules).
        fc.control("POST", "/_fake/config", {"clock": {"advance": 60}})
        if way == "-target":
            self.run_ok(ws, "apply", "-auto-approve", "-target=skelvane_security_group.app")
        elif way == "Ctrl-C":
            # The cloud renames the group as it answers, seconds after the rename came; one
            # Ctrl-C once it came: the provider waits for the answer.
            fc.control("POST", "/_fake/faults",
                       {"action": "UpdateSecurityGroup", "kind": "delay", "delay": HOLD})
            r = self.run_until(ws, fc, ("apply", "-auto-approve"),
                               (lambda log: not fc.control("GET", "/_fake/faults")["faults"],
                                lambda running: running.interrupt()))
            self.assertNotEqual(r.returncode, 0, str(r))
        else:
            fc.control("POST", "/_fake/faults",
                       {"action": "UpdateSecurityGroup", "kind": "server", "after": True})
            self.run_fails(ws, "apply", "-auto-approve")

    def test_a_rename_the_rules_missed_then_a_full_apply(self):
        for way in ("-target", "Ctrl-C", "a lost answer"):
            with self.subTest(way), harness.fake_cloud(self.scratch_dir()) as fc:
                ws = self.provider_workspace(missed_config("rrapp1"), env=fc.env())
                self.run_ok(ws, "apply", "-auto-approve")
                self.plan_exit(ws, 0)

                self.write_main_tf(ws, missed_config("rrapp2"))
                put_back = self.own_log(ws, ".rename")
                try:
                    self.rename(ws, fc, way)
                finally:
                    put_back()
                self.assertEqual(sorted(rules(fc)), ["rrapp2", "rrweb"])
                self.assertEqual(self.attributes(ws, "skelvane_security_group_rule.ssh")
                                 ["security_group_names"], ["rrapp1"], "the rules saw the rename")

                # The full apply finds every rule under the group's new name: it converges.
                put_back = self.own_log(ws, ".full")
                try:
                    self.run_ok(ws, "apply", "-auto-approve")
                finally:
                    put_back()
                self.plan_exit(ws, 0)
                self.assertEqual(rules(fc), MISSED_CONVERGED)
                for name, (groups, source) in MISSED_STATE.items():
                    attrs = self.attributes(ws, "skelvane_security_group_rule." + name)
                    self.assertEqual((attrs["security_group_names"],
                                      attrs["source_security_group_name"] or ""), (groups, source),
                                     name)
                self.run_ok(ws, "destroy", "-auto-approve")
                self.assertEqual(rules(fc), {})
                self.assertCleanLog(ws)

    def test_a_rule_already_in_the_group_is_named_with_its_import(self):
        """Nothing links a rule the cloud holds to the configuration (another configuration's,
        or one a lost state left): the create that meets exactly this rule in the group fails,
        saying so with the import command for the address `terraform state list` shows (here
        inside a module), and the import it gives adopts the rule."""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            main_tf = (GROUPS % dict(app="rrapp1", web_description="web") +
                       'module "net" {\n  source = "./net"\n'
                       '  group  = skelvane_security_group.web.group_name\n}\n')
            ws = self.provider_workspace(main_tf, env=fc.env(), files={
                "net/main.tf": harness.REQUIRED_PROVIDERS + NET})
            self.run_ok(ws, "get")
            self.run_ok(ws, "apply", "-auto-approve", "-target=skelvane_security_group.web")
            fc.control("POST", "/_fake/objects/security_groups/rrweb", {"rules": [
                {"ip_protocol": "TCP", "in_out": "IN", "from_port": 8443, "to_port": 8443,
                 "ip_ranges": ["0.0.0.0/0"], "groups": [], "description": "https",
                 "added": "2026-01-01T00:00:00Z"}]})
            address = "module.net.skelvane_security_group_rule.web"

            self.clear_requests(fc)
            put_back = self.own_log(ws, ".held")
            try:
                r = self.run_fails(ws, "apply", "-auto-approve", "-json")
            finally:
                put_back()
            (diag,) = [m["diagnostic"] for m in map(json.loads, r.stdout.splitlines())
                       if m.get("diagnostic", {}).get("severity") == "error"]
            detail = words(diag["detail"])
            self.assertEqual(diag["address"], address)
            self.assertIn("Client.InvalidParameterDuplicate.IpPermissions", diag["summary"])
            for said in ('The security group "rrweb" already holds exactly this rule',
                         "may be another configuration's",
                         "Only if it is this configuration's",
                         "as `terraform state list` shows addresses",
                         "module.<MODULE>.skelvane_security_group_rule.<NAME>"):
                self.assertIn(said, detail)
            found = IMPORT.search(detail)
            self.assertEqual(found.group(2), "IN_TCP_8443_8443_0.0.0.0/0_rrweb", detail)
            self.assertEqual([(e["action"], e["code"]) for e in self.writes(fc)
                              if "SecurityGroupIngress" in e["action"]],
                             [("AuthorizeSecurityGroupIngress",
                               "Client.InvalidParameterDuplicate.IpPermissions")])
            self.assertIsNone(self.state_instance(ws, address))

            self.run_ok(ws, "import", address, found.group(2))
            self.assertIn(address, self.run_ok(ws, "state", "list").stdout.split())
            self.plan_exit(ws, 0)
            self.assertEqual(rules(fc), {"rrweb": [(8443, "0.0.0.0/0")], "rrapp1": []})
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(rules(fc), {})
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
