"""DevOps firewall groups and their rules. A group is named by the caller; it is
"APPLYING" after every change and "APPLIED" after the delay `devops_firewall`.
Added rules are "APPLYING", then "APPLIED"; revoked ones are "REVOKING" and gone
after the same delay. A group that does not exist answers
"Client.InvalidParameterNotFound.FirewallGroup" (404); one that an instance
uses is not deleted ("Client.Inoperable.FirewallGroup.InUse"), and a rename
carries its instances along."""

import itertools

from cloud import passing
from cloud.core import ApiError
from cloud.rest import RestFamily
from cloud.devops.common import body, text, view

FAMILY = RestFamily("devops_firewall_groups", delays={"devops_firewall": 0.0})
GROUPS = FAMILY.kind("devops_firewall_groups", id_field="firewallGroupName",
                     not_found="FirewallGroup")
RULE_IDS = itertools.count(1)


def settle(group):
    """The group and its rules once the change is applied."""
    group["state"] = "APPLIED"
    group["rules"] = [dict(r, state="APPLIED") for r in group["rules"]
                      if r["state"] != "REVOKING"]


def applied(group):
    settle(group)
    return "APPLIED"


# The states the cloud reports for a group: a change is taken in any of them, and a delete of a
# group being deleted starts its removal again.
passing.declare(GROUPS, "state", settled=("APPLIED",), passing={
    "APPLYING": (applied, ()),
    "DELETING": (None, ()),
}, refusal="Client.Inoperable.FirewallGroup", status=409)


def changed(state, group):
    group["state"] = "APPLYING"
    state.schedule(group, "devops_firewall", settle)
    return {"firewallGroup": view(group)}


@FAMILY.route("POST", "/v1/firewallGroups")
def create_firewall_group(state, req, region):
    doc = body(req)
    name = text(doc, "firewallGroupName", required=True)
    table = state.table("devops_firewall_groups")
    if name in table:
        raise ApiError("Client.InvalidParameterDuplicate.FirewallGroupName",
                       "The firewall group %s already exists." % name, 409)
    group = {"firewallGroupName": name, "availabilityZone": text(doc, "availabilityZone") or
             region + "a", "description": text(doc, "description") or "", "region": region,
             "rules": [], "state": "APPLYING"}
    table[name] = group
    return changed(state, group)


@FAMILY.route("GET", "/v1/firewallGroups")
def list_firewall_groups(state, req, region):
    return {"firewallGroups": [view(g) for g in state.table("devops_firewall_groups").values()]}


@FAMILY.route("GET", "/v1/firewallGroups/{FirewallGroupName}")
def get_firewall_group(state, req, region):
    return {"firewallGroup": view(state.find("devops_firewall_groups",
                                             req.label("FirewallGroupName")))}


@FAMILY.route("PUT", "/v1/firewallGroups/{FirewallGroupName}")
def update_firewall_group(state, req, region):
    table = state.table("devops_firewall_groups")
    group = state.find("devops_firewall_groups", req.label("FirewallGroupName"))
    doc = body(req)
    new_name = text(doc, "changedFirewallGroupName")
    if new_name is not None and new_name != group["firewallGroupName"]:
        if new_name in table:
            raise ApiError("Client.InvalidParameterDuplicate.FirewallGroupName",
                           "The firewall group %s already exists." % new_name, 409)
        for inst in state.table("devops_instances").where(
                lambda i: i["firewallGroupName"] == group["firewallGroupName"]):
            inst["firewallGroupName"] = new_name
        del table[group["firewallGroupName"]]
        group["firewallGroupName"] = new_name
        table[new_name] = group
    if text(doc, "description") is not None:
        group["description"] = doc["description"]
    return changed(state, group)


@FAMILY.route("DELETE", "/v1/firewallGroups/{FirewallGroupName}")
def delete_firewall_group(state, req, region):
    group = state.find("devops_firewall_groups", req.label("FirewallGroupName"))
    users = [i["instanceId"] for i in state.table("devops_instances").scan()
             if i["firewallGroupName"] == group["firewallGroupName"]]
    if users:
        raise ApiError("Client.Inoperable.FirewallGroup.InUse",
                       "The firewall group %s is used by %s."
                       % (group["firewallGroupName"], ", ".join(users)), 409)
    group["state"] = "DELETING"
    state.schedule(group, "devops_firewall", {}, remove=True)
    return {"firewallGroup": view(group)}


@FAMILY.route("POST", "/v1/firewallGroups/{FirewallGroupName}/rules")
def authorize_firewall_rules(state, req, region):
    group = state.find("devops_firewall_groups", req.label("FirewallGroupName"))
    rules = body(req).get("rules")
    if not isinstance(rules, list):
        raise ApiError("Client.InvalidParameter", "The parameter rules is required.")
    for rule in rules:
        if not isinstance(rule, dict) or not rule.get("protocol") or not rule.get("cidrIp"):
            raise ApiError("Client.InvalidParameter", "A rule needs a protocol and a cidrIp.")
        port = rule.get("port")
        if port is not None and (not isinstance(port, int) or not 0 <= port <= 65535):
            raise ApiError("Client.InvalidParameter", "The port %r is not valid." % (port,))
        group["rules"].append({"id": str(next(RULE_IDS)), "protocol": rule["protocol"],
                               "port": port, "cidrIp": rule["cidrIp"],
                               "description": rule.get("description") or "",
                               "state": "APPLYING"})
    return changed(state, group)


@FAMILY.route("DELETE", "/v1/firewallGroups/{FirewallGroupName}/rules")
def revoke_firewall_rules(state, req, region):
    group = state.find("devops_firewall_groups", req.label("FirewallGroupName"))
    ids = req.arg("ids")
    if ids is None:
        raise ApiError("Client.InvalidParameter", "The parameter ids is required.")
    wanted = {i for i in ids.split(",") if i}
    known = {r["id"] for r in group["rules"]}
    if wanted - known:
        raise ApiError("Client.InvalidParameterNotFound.Rule",
                       "No rule %s." % ",".join(sorted(wanted - known)), 404)
    for rule in group["rules"]:
        if rule["id"] in wanted:
            rule["state"] = "REVOKING"
    return changed(state, group)


@GROUPS.seeder
def seed_firewall_group(state, spec, region):
    name = spec.pop("firewallGroupName", "fw-seeded")
    group = {"firewallGroupName": name, "availabilityZone": region + "a", "description": "",
             "region": region, "rules": [], "state": "APPLIED"}
    state.table("devops_firewall_groups")[name] = group
    for rule in spec.pop("rules", []):
        group["rules"].append(dict({"id": str(next(RULE_IDS)), "port": None, "description": "",
                                    "state": "APPLIED"}, **rule))
    return group
