"""DB security groups and their ingress rules (CIDR ranges or computing security groups).

A new group is listed after `db_security_group_create` (before that a describe by its name
answers not found); a rule is `authorizing` -> `authorized` (`db_security_group_authorize`) and
`revoking` -> gone (the same delay). A group that a DB instance names is in use."""

from cloud.core import (DEFAULT_ACCOUNT, ApiError, Entries, Family, Form, duplicate, marker_page,
                        not_found)

FAMILY = Family("db_security_groups",
                delays={"db_security_group_create": 0.0, "db_security_group_authorize": 0.0})
GROUPS = FAMILY.kind("db_security_groups", id_field="name", not_found="DBSecurityGroup")


def listed(state, name):
    group = state.find("db_security_groups", name)
    if not group["listed"]:
        raise not_found("DBSecurityGroup", name)
    return group


def document(group):
    return {
        "DBSecurityGroupDescription": group["description"],
        "DBSecurityGroupName": group["name"],
        "EC2SecurityGroups": Entries("EC2SecurityGroup", [
            {"EC2SecurityGroupName": r["group"], "EC2SecurityGroupOwnerId": r["owner"],
             "Status": r["status"]} for r in group["rules"] if r["group"]]),
        "IPRanges": Entries("IPRange", [
            {"CIDRIP": r["cidr"], "Status": r["status"]} for r in group["rules"] if r["cidr"]]),
        "UlmixAvailabilityZone": group["availability_zone"],
        "OwnerId": DEFAULT_ACCOUNT,
    }


@FAMILY.action("CreateDBSecurityGroup")
def create_group(state, form, region):
    name = form.required("DBSecurityGroupName")
    description = form.required("DBSecurityGroupDescription")
    zone = form.required("UlmixAvailabilityZone")
    if name in state.table("db_security_groups"):
        raise duplicate("DBSecurityGroupName", name, "DB security group")
    group = {"name": name, "description": description, "availability_zone": zone,
             "rules": [], "listed": False}
    state.table("db_security_groups")[name] = group
    state.schedule(group, "db_security_group_create", {"listed": True})
    return {"DBSecurityGroup": document(group)}


@FAMILY.action("DescribeDBSecurityGroups")
def describe_groups(state, form, region):
    name = form.get("DBSecurityGroupName")
    if name is not None:
        found = [listed(state, name)]
    else:
        found = sorted((g for g in state.table("db_security_groups").values() if g["listed"]),
                       key=lambda g: g["name"])
    page, marker = marker_page(found, form)
    return {"DBSecurityGroups": Entries("DBSecurityGroup", [document(g) for g in page]),
            "Marker": marker}


def rule_of(form):
    cidr = form.get("CIDRIP")
    group = form.get("EC2SecurityGroupName") or form.get("EC2SecurityGroupId")
    if not cidr and not group:
        raise ApiError("Client.InvalidParameterCombination",
                       "Give a CIDRIP or an EC2 security group.")
    return cidr, group


def settle_rules(group):
    group["rules"] = [dict(r, status="authorized") for r in group["rules"]
                      if r["status"] != "revoking"]


@FAMILY.action("AuthorizeDBSecurityGroupIngress")
def authorize(state, form, region):
    group = listed(state, form.required("DBSecurityGroupName"))
    cidr, name = rule_of(form)
    if any(r["cidr"] == cidr and r["group"] == name for r in group["rules"]):
        raise ApiError("Client.AuthorizationAlreadyExists", "The rule is already authorized.")
    group["rules"].append({"cidr": cidr, "group": name, "status": "authorizing",
                           "owner": form.get("EC2SecurityGroupOwnerId") or DEFAULT_ACCOUNT})
    state.schedule(group, "db_security_group_authorize", settle_rules)
    return {"DBSecurityGroup": document(group)}


@FAMILY.action("RevokeDBSecurityGroupIngress")
def revoke(state, form, region):
    group = listed(state, form.required("DBSecurityGroupName"))
    cidr, name = rule_of(form)
    rules = [r for r in group["rules"] if r["cidr"] == cidr and r["group"] == name]
    if not rules:
        raise ApiError("Client.AuthorizationNotFound", "The rule is not authorized.", 404)
    for r in rules:
        r["status"] = "revoking"
    state.schedule(group, "db_security_group_authorize", settle_rules)
    return {"DBSecurityGroup": document(group)}


@FAMILY.action("DeleteDBSecurityGroup")
def delete_group(state, form, region):
    group = listed(state, form.required("DBSecurityGroupName"))
    users = [i["identifier"] for i in state.table("db_instances").scan()
             if group["name"] in i["security_groups"]]
    if users:
        raise ApiError("Client.Inoperable.DBSecurityGroup.InUse",
                       "The DB security group is used by %s." % ", ".join(users))
    state.remove("db_security_groups", group["name"])
    return {}


@GROUPS.seeder
def seed_group(state, spec, region):
    create_group(state, Form([("DBSecurityGroupName", spec.pop("name", "dbsg1")),
                              ("DBSecurityGroupDescription", spec.pop("description", "seeded")),
                              ("UlmixAvailabilityZone", spec.pop("availability_zone", "east-11"))]),
                 region)
    group = list(state.table("db_security_groups").values())[-1]
    group["listed"] = True
    return group
