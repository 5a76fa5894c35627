"""Security groups: groups with ingress rules whose changes become applied after a delay, the
registration of instances, routers and VPN gateways, and the activity log. A group is named by
its GroupName. Membership has one truth: the member's own list of group names (instances,
routers and VPN gateways each keep theirs, which their families read and write at create and
modify time); the group's member lists are derived from them."""

import ipaddress

from cloud import passing
from cloud.computing.instances import instances_of
from cloud.core import (DEFAULT_ACCOUNT, ApiError, Family, Form, duplicate, invalid, missing,
                        not_found, now_text)

FAMILY = Family("securitygroups", delays={
    "security_group_apply": 0.0,   # applying -> applied, after every change of a group
    "security_group_delete": 0.0,  # deleting -> gone (then "Client.InvalidParameterNotFound.SecurityGroup")
}, switches={
    # Whether a group's rename reaches the DB and NAS security groups' rules that name it:
    # "keep" (they keep the name they were given) or "carry" (under the new name).
    "security_group_rename_ingress": ("keep", "carry"),
})
GROUPS = FAMILY.kind("security_groups", id_field="group_name", not_found="SecurityGroup")

# The states the cloud reports for a group: every change is taken while one is applied, and a
# delete once more on a group being deleted changes nothing.
passing.declare(GROUPS, "status", settled=("applied",), passing={
    "applying": ("applied", ()),
    "deleting": (None, ()),
}, refusal="Client.Inoperable.SecurityGroup")


PROTOCOLS = ("ANY", "TCP", "UDP", "ICMP", "SSH", "HTTP", "HTTPS", "RDP", "GRE", "ESP", "AH",
             "VRRP", "L2TP", "ICMPv6-all")
WITH_PORTS = ("TCP", "UDP")
DEFAULT_LOG_LIMIT = 1000
DEFAULT_RULE_LIMIT = 100


# The kinds whose objects keep their own list of group names.
MEMBER_KINDS = ("instances", "routers", "vpn_gateways")


def members_of(state, kind, grp):
    return state.table(kind).where(lambda m: grp["group_name"] in m["security_groups"])


def group(state, form):
    return state.find("security_groups", form.required("GroupName"))


def changed(state, grp, what):
    """Every change is applied by the service after a while; the log keeps it."""
    grp["status"] = "applying"
    state.schedule(grp, "security_group_apply", {"status": "applied"})
    grp["log"].append("%s %s %s" % (now_text(), grp["group_name"], what))


def name_param(form, key):
    name = form.required(key)
    if not name:
        raise invalid(key, name)
    return name


@FAMILY.action("CreateSecurityGroup")
def create_security_group(state, form, region):
    name = name_param(form, "GroupName")
    if name in state.table("security_groups"):
        raise duplicate("GroupName", name, "security group")
    grp = {"group_name": name, "description": form.get("GroupDescription", ""),
           "status": "applying", "owner_id": DEFAULT_ACCOUNT,
           "availability_zone": form.get("Placement.AvailabilityZone") or region + "a",
           "log_limit": DEFAULT_LOG_LIMIT, "rule_limit": DEFAULT_RULE_LIMIT,
           "log_filter_net_bios": False, "log_filter_broadcast": False,
           "rules": [], "log": []}
    state.table("security_groups")[name] = grp
    changed(state, grp, "created")
    return {"return": True}


@FAMILY.action("UpdateSecurityGroup")
def update_security_group(state, form, region):
    grp = group(state, form)
    if form.has("GroupNameUpdate"):
        new = name_param(form, "GroupNameUpdate")
        if new != grp["group_name"]:
            if new in state.table("security_groups"):
                raise duplicate("GroupNameUpdate", new, "security group")
            rename_everywhere(state, grp, new)
    if form.has("GroupDescriptionUpdate"):
        grp["description"] = form.get("GroupDescriptionUpdate")
    for key, field in (("GroupLogLimitUpdate", "log_limit"),
                       ("GroupRuleLimitUpdate", "rule_limit")):
        value = form.integer(key)
        if value is not None:
            if value < 0:
                raise invalid(key, value)
            if field == "rule_limit" and value < len(rule_entries(grp)):
                raise invalid(key, value, "The group holds more rules.")
            grp[field] = value
    for key, field in (("GroupLogFilterNetBios", "log_filter_net_bios"),
                       ("GroupLogFilterBroadcast", "log_filter_broadcast")):
        value = form.boolean(key)
        if value is not None:
            grp[field] = value
    changed(state, grp, "updated")
    return {"return": True}


def rename_everywhere(state, grp, new):
    old = grp["group_name"]
    state.rename("security_groups", grp, new)
    for kind in MEMBER_KINDS:
        for member in state.table(kind).where(lambda m: old in m["security_groups"]):
            member["security_groups"] = [new if g == old else g
                                         for g in member["security_groups"]]
    for other in state.table("security_groups").where(
            lambda o: any(g["group_name"] == old for r in o["rules"] for g in r["groups"])):
        for rule in other["rules"]:
            for g in rule["groups"]:
                if g["group_name"] == old:
                    g["group_name"] = new
    # The DB and NAS security groups' rules that name the group, where the switch says so.
    if state.switches.get("security_group_rename_ingress") == "carry":
        for kind in ("db_security_groups", "nas_security_groups"):
            for other in (state.tables.get(kind) or {}).values():
                for rule in other["rules"]:
                    if rule["group"] == old:
                        rule["group"] = new


@FAMILY.action("DeleteSecurityGroup")
def delete_security_group(state, form, region):
    grp = group(state, form)
    if grp["status"] != "deleting":
        grp["status"] = "deleting"
        state.schedule(grp, "security_group_delete", {}, remove=True)
    return {"return": True}


@FAMILY.on_remove("security_groups")
def forget_group(state, grp):
    name = grp["group_name"]
    for kind in MEMBER_KINDS:
        for member in state.table(kind).where(lambda m: name in m["security_groups"]):
            member["security_groups"].remove(name)


# ---- rules

def parse_rules(state, form, with_description):
    """The IpPermissions.n records of an authorize or revoke request."""
    rules = []
    for n, perm in enumerate(form.record_list("IpPermissions"), 1):
        key = "IpPermissions.%d." % n
        protocol = perm.get("IpProtocol")
        if protocol is None:
            raise missing(key + "IpProtocol")
        if protocol not in PROTOCOLS:
            raise invalid(key + "IpProtocol", protocol)
        in_out = perm.get("InOut") or "IN"
        if in_out not in ("IN", "OUT"):
            raise invalid(key + "InOut", in_out)
        from_port, to_port = perm.integer("FromPort"), perm.integer("ToPort")
        if protocol in WITH_PORTS:
            if from_port is None:
                raise missing(key + "FromPort")
            if to_port is None:
                to_port = from_port
            for name, port in (("FromPort", from_port), ("ToPort", to_port)):
                if not 1 <= port <= 65535:
                    raise invalid(key + name, port)
            if to_port < from_port:
                raise invalid(key + "ToPort", to_port, "ToPort is below FromPort.")
        elif from_port is not None or to_port is not None:
            raise invalid(key + "FromPort", from_port, "Ports go with TCP and UDP only.")
        ranges = []
        for m, r in enumerate(perm.record_list("IpRanges"), 1):
            cidr = r.get("CidrIp")
            try:
                ipaddress.ip_network(cidr or "", strict=False)
            except ValueError:
                raise invalid("%sIpRanges.%d.CidrIp" % (key, m), cidr)
            ranges.append(cidr)
        groups = []
        for m, g in enumerate(perm.record_list("Groups"), 1):
            name = g.get("GroupName")
            if not name:
                raise missing("%sGroups.%d.GroupName" % (key, m))
            state.find("security_groups", name)
            groups.append(name)
        if not ranges and not groups:
            raise missing(key + "IpRanges")
        rules.append({"ip_protocol": protocol, "in_out": in_out, "from_port": from_port,
                      "to_port": to_port, "ip_ranges": ranges, "groups": groups,
                      "description": perm.get("Description", "") if with_description else ""})
    if not rules:
        raise missing("IpPermissions")
    return rules


def rule_key(rule):
    return (rule["ip_protocol"], rule["in_out"], rule["from_port"], rule["to_port"])


def rule_entries(grp):
    """One entry per source (a range or a group) of every rule: what the rule limit counts."""
    return [(rule_key(r), "ip", c) for r in grp["rules"] for c in r["ip_ranges"]] + \
           [(rule_key(r), "group", g["group_name"]) for r in grp["rules"] for g in r["groups"]]


@FAMILY.action("AuthorizeSecurityGroupIngress")
def authorize_ingress(state, form, region):
    grp = group(state, form)
    existing = set(rule_entries(grp))
    for new in parse_rules(state, form, True):
        added = [(rule_key(new), "ip", c) for c in new["ip_ranges"]] + \
                [(rule_key(new), "group", g) for g in new["groups"]]
        for entry in added:
            if entry in existing:
                raise duplicate("IpPermissions", "%s %s %s" % (new["in_out"], new["ip_protocol"],
                                                               entry[2]), "rule")
            existing.add(entry)
        grp["rules"].append({
            "ip_protocol": new["ip_protocol"], "in_out": new["in_out"],
            "from_port": new["from_port"], "to_port": new["to_port"],
            "ip_ranges": new["ip_ranges"],
            "groups": [{"group_name": g, "user_id": DEFAULT_ACCOUNT} for g in new["groups"]],
            "description": new["description"], "added": now_text()})
    if len(existing) > grp["rule_limit"]:
        raise invalid("IpPermissions", len(existing),
                      "The security group '%s' may hold %d rules."
                      % (grp["group_name"], grp["rule_limit"]))
    changed(state, grp, "rules authorized")
    return {"return": True}


@FAMILY.action("RevokeSecurityGroupIngress")
def revoke_ingress(state, form, region):
    grp = group(state, form)
    for gone in parse_rules(state, form, False):
        for kind, source in [("ip", c) for c in gone["ip_ranges"]] + \
                            [("group", g) for g in gone["groups"]]:
            for rule in grp["rules"]:
                if rule_key(rule) != rule_key(gone):
                    continue
                if kind == "ip" and source in rule["ip_ranges"]:
                    rule["ip_ranges"].remove(source)
                    break
                names = [g["group_name"] for g in rule["groups"]]
                if kind == "group" and source in names:
                    del rule["groups"][names.index(source)]
                    break
            else:
                # The service names the ingress, not the member, when the rule is absent.
                raise not_found("SecurityGroupIngress", "%s %s %s" % (
                    gone["in_out"], gone["ip_protocol"], source))
        grp["rules"] = [r for r in grp["rules"] if r["ip_ranges"] or r["groups"]]
    changed(state, grp, "rules revoked")
    return {"return": True}


# ---- description

def describe_rule(rule):
    return {"ipProtocol": rule["ip_protocol"], "fromPort": rule["from_port"],
            "toPort": rule["to_port"], "inOut": rule["in_out"],
            "groups": [{"userId": g["user_id"], "groupName": g["group_name"]}
                       for g in rule["groups"]],
            "ipRanges": [{"cidrIp": c} for c in rule["ip_ranges"]],
            "description": rule["description"], "addDatetime": rule["added"]}


def describe_group(state, grp):
    members = [i for i in state.table("instances").scan()
               if grp["group_name"] in i["security_groups"]]
    return {"ownerId": grp["owner_id"], "groupName": grp["group_name"],
            "groupDescription": grp["description"], "groupStatus": grp["status"],
            "ipPermissions": [describe_rule(r) for r in grp["rules"]],
            "instancesSet": [{"instanceId": i["instance_id"]} for i in members],
            "instanceUniqueIdsSet": [{"instanceUniqueId": i["unique_id"]} for i in members],
            "groupRuleLimit": grp["rule_limit"], "groupLogLimit": grp["log_limit"],
            "groupLogFilterNetBios": grp["log_filter_net_bios"],
            "groupLogFilterBroadcast": grp["log_filter_broadcast"],
            "availabilityZone": grp["availability_zone"],
            "routerSet": [{"routerId": r["router_id"], "routerName": r["router_name"]}
                          for r in members_of(state, "routers", grp)],
            "vpnGatewaySet": [{"vpnGatewayId": v["vpn_gateway_id"],
                               "ulmixVpnGatewayName": v["vpn_gateway_name"]}
                              for v in members_of(state, "vpn_gateways", grp)]}


@FAMILY.action("DescribeSecurityGroups")
def describe_security_groups(state, form, region):
    # A name that is not (or no longer) there answers with the not-found code.
    found = state.described(form, "GroupName", "security_groups", {
        "group-name": lambda g: g["group_name"], "description": lambda g: g["description"]})
    return {"securityGroupInfo": [describe_group(state, g) for g in found]}


@FAMILY.action("DescribeSecurityActivities")
def describe_security_activities(state, form, region):
    grp = group(state, form)
    lines = grp["log"]
    if not form.boolean("Range.All"):
        start = form.integer("Range.StartNumber", 1)
        end = form.integer("Range.EndNumber", len(lines))
        if start < 1 or end < start:
            raise invalid("Range.StartNumber", start)
        lines = lines[start - 1:end]
    return {"groupName": grp["group_name"], "log": "".join(line + "\n" for line in lines)}


# ---- registrations

@FAMILY.action("RegisterInstancesWithSecurityGroup")
def register_instances(state, form, region):
    grp = group(state, form)
    out = []
    for inst in instances_of(state, form):
        if grp["group_name"] not in inst["security_groups"]:
            inst["security_groups"].append(grp["group_name"])
        out.append({"instanceId": inst["instance_id"]})
    changed(state, grp, "instances registered")
    return {"instancesSet": out}


@FAMILY.action("DeregisterInstancesFromSecurityGroup")
def deregister_instances(state, form, region):
    # The group need not be known here: an instance may name a group from its run.
    name = form.required("GroupName")
    out = []
    for inst in instances_of(state, form):
        if name not in inst["security_groups"]:
            raise ApiError("Client.InvalidParameterNotFound.SecurityGroup",
                           "The instance '%s' is not in the security group '%s'."
                           % (inst["instance_id"], name))
        inst["security_groups"].remove(name)
        out.append({"instanceId": inst["instance_id"]})
    grp = state.table("security_groups").get(name)
    if grp is not None:
        changed(state, grp, "instances deregistered")
    return {"instancesSet": out, "return": True}


def members(state, form, key, id_member, name_member, kind, id_field, name_field):
    """The routers or VPN gateways that the numbered members of `key` name, by ID or name."""
    out = []
    for n, entry in enumerate(form.record_list(key), 1):
        ident, name = entry.get(id_member), entry.get(name_member)
        if not ident and not name:
            raise missing("%s.%d.%s" % (key, n, id_member))
        if ident:
            member = state.find(kind, ident)
        else:
            member = state.table(kind).holder(name_field, name)
            if member is None:
                raise not_found(name_member, name)
        out.append(member)
    return out


def register(state, form, key, id_member, name_member, kind, id_field, name_field, noun):
    grp = group(state, form)
    out = members(state, form, key, id_member, name_member, kind, id_field, name_field)
    for member in out:
        if grp["group_name"] not in member["security_groups"]:
            member["security_groups"].append(grp["group_name"])
    changed(state, grp, noun + "s registered")
    return grp, out


def deregister(state, form, key, id_member, name_member, kind, id_field, name_field, noun):
    grp = group(state, form)
    out = members(state, form, key, id_member, name_member, kind, id_field, name_field)
    for member in out:
        if grp["group_name"] not in member["security_groups"]:
            raise ApiError("Client.InvalidParameterNotFound.SecurityGroup",
                           "The %s '%s' is not in the security group '%s'."
                           % (noun, member[id_field], grp["group_name"]))
    for member in out:
        member["security_groups"].remove(grp["group_name"])
    changed(state, grp, noun + "s deregistered")
    return grp, out


ROUTERS = ("RouterSet", "RouterId", "RouterName", "routers", "router_id", "router_name",
           "router")
VPN_GATEWAYS = ("VpnGatewaySet", "VpnGatewayId", "UlmixVpnGatewayName", "vpn_gateways",
                "vpn_gateway_id", "vpn_gateway_name", "vpn gateway")


def router_set(entries):
    return {"routerSet": [{"routerId": e["router_id"], "routerName": e["router_name"]}
                          for e in entries]}


def vpn_gateway_set(entries):
    return {"vpnGatewaySet": [{"vpnGatewayId": e["vpn_gateway_id"],
                               "ulmixVpnGatewayName": e["vpn_gateway_name"]} for e in entries]}


@FAMILY.action("UlmixRegisterRoutersWithSecurityGroup")
def register_routers(state, form, region):
    return router_set(register(state, form, *ROUTERS)[1])


@FAMILY.action("UlmixDeregisterRoutersFromSecurityGroup")
def deregister_routers(state, form, region):
    return router_set(deregister(state, form, *ROUTERS)[1])


@FAMILY.action("UlmixRegisterVpnGatewaysWithSecurityGroup")
def register_vpn_gateways(state, form, region):
    return vpn_gateway_set(register(state, form, *VPN_GATEWAYS)[1])


@FAMILY.action("UlmixDeregisterVpnGatewaysFromSecurityGroup")
def deregister_vpn_gateways(state, form, region):
    return vpn_gateway_set(deregister(state, form, *VPN_GATEWAYS)[1])


@GROUPS.seeder
def seed_group(state, spec, region):
    pairs = [("GroupName", spec.pop("group_name", "fw1")),
             ("GroupDescription", spec.pop("description", ""))]
    create_security_group(state, Form(pairs), region)
    grp = state.find("security_groups", pairs[0][1])
    grp["status"] = "applied"
    grp["log"] = []
    return grp
