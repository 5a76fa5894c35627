"""A renamed neighbour is the same neighbour: under the real terraform, against the fake cloud.

Each case renames one object that another one names (a security group that a rule is on or lets
in, or that a server and a router are in; a server that a volume is attached to). The service carries the rename over to what hangs on
the object (a renamed group keeps its rules, a renamed server its volumes), so the one apply that
renames sends nothing but the rename (and what the plan asked for: a new source group forces a
new rule), the next plan is empty, and the cloud still holds the neighbour where it was. Then the neighbour is imported again under the new name (a plan with no
changes) and everything is destroyed. The TRACE log may hold no error and no consistency warning.

A neighbour renamed in the same apply that takes it out of the configuration is still the same
neighbour: the relation is taken off it under its new name (a rule dropped from a group leaves no
port open there), and a relation that cannot be taken off fails the apply and stays planned.
"""

import harness

GROUPS = """
provider "skelvane" {}

resource "skelvane_security_group" "app" {
  group_name        = "%(app)s"
  availability_zone = "east-11"
}

resource "skelvane_security_group" "web" {
  group_name        = "%(web)s"
  availability_zone = "east-11"
}

resource "skelvane_security_group_rule" "r" {
  security_group_names       = [skelvane_security_group.app.group_name]
  source_security_group_name = skelvane_security_group.web.group_name
  protocol                   = "TCP"
  from_port                  = 8080
  to_port                    = 8080
}
"""

# A rule on two groups; the apply that renames one takes the rule off it. The rule's update
# depends on the group, so the rename lands first: the worst order for the rule.
RULE_ON_TWO = """
provider "skelvane" {}

resource "skelvane_security_group" "web" {
  group_name        = "rrweb"
  availability_zone = "east-11"
}

resource "skelvane_security_group" "app" {
  group_name        = "%(app)s"
  availability_zone = "east-11"
}

resource "skelvane_security_group_rule" "r" {
  security_group_names = [%(names)s]
  protocol             = "TCP"
  from_port            = 8443
  to_port              = 8443
  cidr_ip              = "0.0.0.0/0"
  depends_on           = [skelvane_security_group.app]
}
"""

# A DB or NAS security group with a rule that lets a computing group in (or none): whether the
# cloud renames the rule with the group is its switch "security_group_rename_ingress".
INGRESS = """
provider "skelvane" {}

resource "skelvane_security_group" "app" {
  group_name        = "%(app)s"
  availability_zone = "east-11"
}

resource "skelvane_%(kind)s_security_group" "g" {
  group_name        = "rr%(kind)s"
  availability_zone = "east-11"
  rule {
    cidr_ip = "10.8.0.0/24"
  }
  %(rule)s
  depends_on = [skelvane_security_group.app]
}
"""
LETS_APP_IN = "rule {\n    security_group_name = skelvane_security_group.app.group_name\n  }"

BOTH = "skelvane_security_group.web.group_name, skelvane_security_group.app.group_name"
WEB = "skelvane_security_group.web.group_name"

SERVER = """
provider "skelvane" {}

resource "skelvane_instance" "web" {
  instance_id = "%(server)s"
  image_id    = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_volume" "v" {
  volume_id   = "data1"
  size        = 100
  instance_id = skelvane_instance.web.instance_id
}
"""

MEMBERS = """
provider "skelvane" {}

resource "skelvane_security_group" "app" {
  group_name        = "%(app)s"
  availability_zone = "east-11"
}

resource "skelvane_instance" "web" {
  instance_id    = "web1"
  image_id       = "1001"
  security_group = skelvane_security_group.app.group_name
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}

resource "skelvane_router" "r" {
  name           = "rtr1"
  security_group = skelvane_security_group.app.group_name
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""


def group_members(state):
    """Server or router name -> its security groups."""
    return dict([(i["instance_id"], i["security_groups"]) for i in state["instances"]] +
                [(r["router_name"], r["security_groups"]) for r in state["routers"]])


def group_rules(state):
    """Group name -> its rules as (port, source group)."""
    return {g["group_name"]: [(r["from_port"], x["group_name"])
                              for r in g["rules"] for x in r["groups"]]
            for g in state["security_groups"]}


def group_ranges(state):
    """Group name -> its rules as (port, address range)."""
    return {g["group_name"]: [(r["from_port"], c) for r in g["rules"] for c in r["ip_ranges"]]
            for g in state["security_groups"]}


def ingress_rules(state):
    """DB and NAS security group name -> what its rules let in (an address or a group)."""
    return {g["name"]: sorted(r["cidr"] or r["group"] for r in g["rules"])
            for kind in ("db_security_groups", "nas_security_groups") for g in state[kind]}


def volume_holders(state):
    """Volume name -> the servers it is attached to."""
    return {v["volume_id"]: [a["instance_id"] for a in v["attachments"]] for v in state["volumes"]}


# Per case: the configuration before and after the rename, the apply's summary, the one change
# request it sends (action, object), the cloud afterwards, and the neighbour's address and ID
# for the import.
CASES = [
    dict(what="the group a rule is on", config=GROUPS,
         before=dict(app="appfw", web="webfw"), after=dict(app="appfw2", web="webfw"),
         summary="Resources: 0 added, 2 changed, 0 destroyed.",
         sent=[("UpdateSecurityGroup", "appfw")],
         cloud=group_rules, held={"appfw2": [(8080, "webfw")], "webfw": []},
         neighbour="skelvane_security_group_rule.r",
         import_id="IN_TCP_8080_8080_webfw_appfw2"),
    # The source group forces a new rule: Terraform takes the old one off before the rename and
    # makes the new one after it.
    dict(what="the group a rule lets in", config=GROUPS,
         before=dict(app="appfw", web="webfw"), after=dict(app="appfw", web="webfw2"),
         summary="Resources: 1 added, 1 changed, 1 destroyed.",
         sent=[("RevokeSecurityGroupIngress", "appfw"), ("UpdateSecurityGroup", "webfw"),
               ("AuthorizeSecurityGroupIngress", "appfw")],
         cloud=group_rules, held={"appfw": [(8080, "webfw2")], "webfw2": []},
         neighbour="skelvane_security_group_rule.r",
         import_id="IN_TCP_8080_8080_webfw2_appfw"),
    # Renamed and dropped from the rule in one apply: the rule is taken off the group under its
    # new name, and no group the configuration no longer names lets 8443 in.
    dict(what="the group a rule is taken off", config=RULE_ON_TWO,
         before=dict(app="rrapp1", names=BOTH), after=dict(app="rrapp2", names=WEB),
         summary="Resources: 0 added, 2 changed, 0 destroyed.",
         sent=[("UpdateSecurityGroup", "rrapp1"), ("RevokeSecurityGroupIngress", "rrapp2")],
         cloud=group_ranges, held={"rrweb": [(8443, "0.0.0.0/0")], "rrapp2": []},
         neighbour="skelvane_security_group_rule.r",
         import_id="IN_TCP_8443_8443_0.0.0.0/0_rrweb"),
    # The DB and NAS groups' rules that let a renamed group in: where the cloud carries the
    # rename over, the rule is the same rule (nothing sent for it), and one taken off goes under
    # the new name; where it keeps the old name, the rule moves.
    dict(what="the group a DB group's rule lets in, the rename carried",
         config=INGRESS, switches={"security_group_rename_ingress": "carry"},
         before=dict(app="rrapp1", kind="db", rule=LETS_APP_IN),
         after=dict(app="rrapp2", kind="db", rule=LETS_APP_IN),
         summary="Resources: 0 added, 2 changed, 0 destroyed.",
         sent=[("UpdateSecurityGroup", "rrapp1")],
         cloud=ingress_rules, held={"rrdb": ["10.8.0.0/24", "rrapp2"]},
         neighbour="skelvane_db_security_group.g", import_id="rrdb"),
    dict(what="the group a DB group's rule lets in, the old name kept",
         config=INGRESS, before=dict(app="rrapp1", kind="db", rule=LETS_APP_IN),
         after=dict(app="rrapp2", kind="db", rule=LETS_APP_IN),
         summary="Resources: 0 added, 2 changed, 0 destroyed.",
         sent=[("UpdateSecurityGroup", "rrapp1"), ("RevokeDBSecurityGroupIngress", "rrapp1"),
               ("AuthorizeDBSecurityGroupIngress", "rrapp2")],
         cloud=ingress_rules, held={"rrdb": ["10.8.0.0/24", "rrapp2"]},
         neighbour="skelvane_db_security_group.g", import_id="rrdb"),
    dict(what="the group a NAS group's rule is taken off, the rename carried",
         config=INGRESS, switches={"security_group_rename_ingress": "carry"},
         before=dict(app="rrapp1", kind="nas", rule=LETS_APP_IN),
         after=dict(app="rrapp2", kind="nas", rule=""),
         summary="Resources: 0 added, 2 changed, 0 destroyed.",
         sent=[("UpdateSecurityGroup", "rrapp1"), ("RevokeNASSecurityGroupIngress", "rrapp2")],
         cloud=ingress_rules, held={"rrnas": ["10.8.0.0/24"]},
         neighbour="skelvane_nas_security_group.g", import_id="rrnas"),
    # The server and the router keep the renamed group: nothing is sent to put them in it.
    dict(what="the group a server and a router are in", config=MEMBERS,
         before=dict(app="appfw"), after=dict(app="appfw2"),
         summary="Resources: 0 added, 3 changed, 0 destroyed.",
         sent=[("UpdateSecurityGroup", "appfw")],
         cloud=group_members, held={"web1": ["appfw2"], "rtr1": ["appfw2"]},
         neighbour="skelvane_instance.web", import_id="web1"),
    dict(what="the server a volume is attached to", config=SERVER,
         before=dict(server="web1"), after=dict(server="web01"),
         summary="Resources: 0 added, 2 changed, 0 destroyed.",
         sent=[("ModifyInstanceAttribute", "web1")],
         cloud=volume_holders, held={"data1": ["web01"]},
         neighbour="skelvane_volume.v", import_id="data1"),
]

# The request member that names the object each change request is about.
NAMED_BY = {"UpdateSecurityGroup": "GroupName", "AuthorizeSecurityGroupIngress": "GroupName",
            "RevokeSecurityGroupIngress": "GroupName", "ModifyInstanceAttribute": "InstanceId",
            "AuthorizeDBSecurityGroupIngress": "EC2SecurityGroupName",
            "RevokeDBSecurityGroupIngress": "EC2SecurityGroupName",
            "RevokeNASSecurityGroupIngress": "SecurityGroupName"}


class NeighbourRenameTest(harness.TerraformTestCase):
    def changes(self, fc):
        """The calls since the last look that change the cloud, as (action, object, code)."""
        return [(e["action"], dict(e["params"]).get(NAMED_BY.get(e["action"], ""), ""), e["code"])
                for e in self.writes(fc)]

    def test_renames(self):
        for case in CASES:
            with self.subTest(case["what"]), harness.fake_cloud(self.scratch_dir()) as fc:
                if "switches" in case:
                    fc.control("POST", "/_fake/config", {"switches": case["switches"]})
                ws = self.provider_workspace(case["config"] % case["before"], env=fc.env())
                self.run_ok(ws, "apply", "-auto-approve")
                self.plan_exit(ws, 0)
                self.clear_requests(fc)

                # The rename: one apply, nothing sent but the rename, the next plan empty.
                self.write_main_tf(ws, case["config"] % case["after"])
                r = self.run_ok(ws, "apply", "-auto-approve")
                self.assertIn(case["summary"], r.stdout)
                self.assertEqual(self.changes(fc),
                                 [(action, name, None) for action, name in case["sent"]])
                self.assertEqual(case["cloud"](fc.control("GET", "/_fake/state")), case["held"])
                self.plan_exit(ws, 0)

                # Imported again under the new name: nothing to change.
                self.run_ok(ws, "state", "rm", case["neighbour"])
                self.run_ok(ws, "import", case["neighbour"], case["import_id"])
                self.plan_exit(ws, 0)
                self.assertEqual(self.changes(fc), [])

                r = self.run_ok(ws, "destroy", "-auto-approve")
                self.assertIn("Destroy complete!", r.stdout)
                state = fc.control("GET", "/_fake/state")
                for kind in ("security_groups", "instances", "volumes", "routers"):
                    self.assertEqual(state[kind], [], kind)
                self.assertCleanLog(ws)

    def test_a_rule_the_renamed_group_keeps_stays_planned(self):
        """The revoke on the renamed group refused: the apply fails, the state names the group
        as the cloud does now (the rule is still on it), so the next plan still takes it off,
        and the next apply does."""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(RULE_ON_TWO % dict(app="rrapp1", names=BOTH),
                                         env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            fc.control("POST", "/_fake/faults", {
                "action": "RevokeSecurityGroupIngress", "kind": "error", "status": 400,
                "code": "Client.UnauthorizedOperation", "count": 1})
            self.write_main_tf(ws, RULE_ON_TWO % dict(app="rrapp2", names=WEB))
            main_log, ws.log_path = ws.log_path, ws.log_path + ".refused"
            r = self.run_fails(ws, "apply", "-auto-approve")
            ws.log_path = main_log
            self.assertIn("failed deleting securityGroup rule: ", r.stderr)
            self.assertEqual(group_ranges(fc.control("GET", "/_fake/state"))["rrapp2"],
                             [(8443, "0.0.0.0/0")])
            self.assertEqual(self.attributes(ws, "skelvane_security_group_rule.r")
                             ["security_group_names"], ["rrweb", "rrapp2"])
            for refresh in ("-refresh=false", "-refresh=true"):
                change = self.plan_changes(ws, refresh)["skelvane_security_group_rule.r"]
                self.assertEqual((change["actions"], change["after"]["security_group_names"]),
                                 (["update"], ["rrweb"]), refresh)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.changes(fc), [("RevokeSecurityGroupIngress", "rrapp2", None)])
            self.assertEqual(group_ranges(fc.control("GET", "/_fake/state")),
                             {"rrweb": [(8443, "0.0.0.0/0")], "rrapp2": []})
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(fc.control("GET", "/_fake/state")["security_groups"], [])
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
