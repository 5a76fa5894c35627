"""NAS security groups and their ingress rules (CIDR ranges or computing security groups).

A new group is listed after `nas_security_group_create` (before that a describe by its name
answers not found); a rule is `authorizing` -> `authorized` (`nas_security_group_authorize`) and
`revoking` -> gone (the same delay). A group that a NAS instance names is in use; a rename
carries the instances' references along."""

from cloud.core import DEFAULT_ACCOUNT, ApiError, Entries, Family, Form, duplicate, not_found

NOT_FOUND = "Client.InvalidParameter.NotFound.NASSecurityGroupName"

FAMILY = Family("nas_security_groups",
                delays={"nas_security_group_create": 0.0, "nas_security_group_authorize": 0.0})
GROUPS = FAMILY.kind("nas_security_groups", id_field="name", not_found=NOT_FOUND)


def listed(state, name):
    group = state.find("nas_security_groups", name)
    if not group["listed"]:
        raise not_found(NOT_FOUND, name)
    return group


def document(group):
    return {
        "AvailabilityZone": group["availability_zone"],
        "IPRanges": Entries("IPRange", [
            {"CIDRIP": r["cidr"], "Status": r["status"]} for r in group["rules"] if r["cidr"]]),
        "NASSecurityGroupDescription": group["description"],
        "NASSecurityGroupName": group["name"],
        "OwnerId": DEFAULT_ACCOUNT,
        "SecurityGroups": Entries("SecurityGroup", [
            {"SecurityGroupName": r["group"], "SecurityGroupOwnerId": DEFAULT_ACCOUNT,
             "Status": r["status"]} for r in group["rules"] if r["group"]]),
    }


@FAMILY.action("CreateNASSecurityGroup")
def create_group(state, form, region):
    name = form.required("NASSecurityGroupName")
    zone = form.required("AvailabilityZone")
    if name in state.table("nas_security_groups"):
        raise duplicate("NASSecurityGroupName", name, "NAS security group")
    group = {"name": name, "description": form.get("NASSecurityGroupDescription") or "",
             "availability_zone": zone, "rules": [], "listed": False}
    state.table("nas_security_groups")[name] = group
    state.schedule(group, "nas_security_group_create", {"listed": True})
    return {"NASSecurityGroup": document(group)}


@FAMILY.action("DescribeNASSecurityGroups")
def describe_groups(state, form, region):
    name = form.get("NASSecurityGroupName")
    if name is not None:
        found = [listed(state, name)]
    else:
        found = sorted((g for g in state.table("nas_security_groups").values() if g["listed"]),
                       key=lambda g: g["name"])
    return {"NASSecurityGroups": Entries("NASSecurityGroup", [document(g) for g in found])}


@FAMILY.action("ModifyNASSecurityGroup")
def modify_group(state, form, region):
    group = listed(state, form.required("NASSecurityGroupName"))
    if form.has("NASSecurityGroupDescription"):
        group["description"] = form.get("NASSecurityGroupDescription")
    new_name = form.get("NewNASSecurityGroupName")
    if new_name and new_name != group["name"]:
        if new_name in state.table("nas_security_groups"):
            raise duplicate("NewNASSecurityGroupName", new_name, "NAS security group")
        for inst in state.table("nas_instances").where(
                lambda i: group["name"] in i["security_groups"]):
            inst["security_groups"] = [new_name if g == group["name"] else g
                                       for g in inst["security_groups"]]
        state.rename("nas_security_groups", group, new_name)
    return {"NASSecurityGroup": document(group)}


def rule_of(form):
    cidr = form.get("CIDRIP")
    group = form.get("SecurityGroupName")
    if bool(cidr) == bool(group):
        raise ApiError("Client.InvalidParameterCombination",
                       "Give either a CIDRIP or a SecurityGroupName.")
    return cidr, group


def settle_rules(group):
    group["rules"] = [dict(r, status="authorized") for r in group["rules"]
                      if r["status"] != "revoking"]


@FAMILY.action("AuthorizeNASSecurityGroupIngress")
def authorize(state, form, region):
    group = listed(state, form.required("NASSecurityGroupName"))
    cidr, name = rule_of(form)
    if any(r["cidr"] == cidr and r["group"] == name for r in group["rules"]):
        raise ApiError("Client.InvalidParameterDuplicate.IpRange",
                       "The rule is already authorized.")
    group["rules"].append({"cidr": cidr, "group": name, "status": "authorizing"})
    state.schedule(group, "nas_security_group_authorize", settle_rules)
    return {"NASSecurityGroup": document(group)}


@FAMILY.action("RevokeNASSecurityGroupIngress")
def revoke(state, form, region):
    group = listed(state, form.required("NASSecurityGroupName"))
    cidr, name = rule_of(form)
    rules = [r for r in group["rules"] if r["cidr"] == cidr and r["group"] == name]
    if not rules:
        raise ApiError("Client.InvalidParameter.NotFound.IpRange", "The rule is not authorized.")
    for r in rules:
        r["status"] = "revoking"
    state.schedule(group, "nas_security_group_authorize", settle_rules)
    return {"NASSecurityGroup": document(group)}


@FAMILY.action("DeleteNASSecurityGroup")
def delete_group(state, form, region):
    group = listed(state, form.required("NASSecurityGroupName"))
    users = sorted(i["identifier"] for i in state.table("nas_instances").scan()
                   if group["name"] in i["security_groups"])
    if users:
        raise ApiError("Client.Inoperable.NASSecurityGroup.InUse",
                       "The NAS security group is used by %s." % ", ".join(users))
    state.remove("nas_security_groups", group["name"])
    return {}


@GROUPS.seeder
def seed_group(state, spec, region):
    create_group(state, Form([("NASSecurityGroupName", spec.pop("name", "nsg1")),
                              ("NASSecurityGroupDescription", spec.pop("description", "seeded")),
                              ("AvailabilityZone", spec.pop("availability_zone", "east-11"))]),
                 region)
    group = list(state.table("nas_security_groups").values())[-1]
    group["listed"] = True
    return group
