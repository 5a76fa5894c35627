"""Separate-instance rules: create (optionally with instances), describe, rename or
re-describe, register and deregister instances, delete. Instances are named by their instance
ID or their unique ID and must exist (the instances family's table)."""

from cloud.core import ApiError, Family, Form, duplicate, invalid, not_found

FAMILY = Family("separate_instance_rules")
RULES = FAMILY.kind("separate_instance_rules", id_field="name",
                    not_found="SeparateInstanceRuleName")


def _instance(state, ident, by_unique_id):
    inst = state.table("instances").holder("unique_id" if by_unique_id else "instance_id", ident)
    if inst is None:
        raise not_found("Instance", ident)
    return inst


def _members(state, form):
    """The instances a request names, as [instance ID, unique ID] pairs; one member kind only."""
    ids, uids = form.text_list("InstanceId"), form.text_list("InstanceUniqueId")
    if ids and uids:
        raise invalid("InstanceUniqueId", ",".join(uids), "Give instance IDs or unique IDs.")
    out = []
    for ident in ids or []:
        inst = _instance(state, ident, False)
        out.append([inst["instance_id"], inst["unique_id"]])
    for ident in uids or []:
        inst = _instance(state, ident, True)
        out.append([inst["instance_id"], inst["unique_id"]])
    return out


@RULES.seeder
def seed_rule(state, spec, region):
    pairs = [("SeparateInstanceRuleName", spec.pop("name", "")),
             ("SeparateInstanceRuleDescription", spec.pop("description", "")),
             ("Placement.AvailabilityZone", spec.pop("availability_zone", region + "a"))]
    pairs += [("InstanceId.%d" % (n + 1), i) for n, i in enumerate(spec.pop("instance_ids", []))]
    create_rule(state, Form(pairs), region)
    return state.find("separate_instance_rules", pairs[0][1])


@FAMILY.action("UlmixCreateSeparateInstanceRule")
def create_rule(state, form, region):
    name = form.required("SeparateInstanceRuleName")
    zone = form.required("Placement.AvailabilityZone")
    if not name or not name.isascii() or not name.isalnum() or len(name) > 15:
        raise invalid("SeparateInstanceRuleName", name)
    table = state.table("separate_instance_rules")
    if name in table:
        raise duplicate("SeparateInstanceRuleName", name, "separate instance rule")
    table[name] = {"name": name, "description": form.get("SeparateInstanceRuleDescription", ""),
                   "availability_zone": zone, "status": "available",
                   "members": _members(state, form)}
    return {"return": True}


@FAMILY.action("UlmixDescribeSeparateInstanceRules")
def describe_rules(state, form, region):
    # A name that no rule has picks nothing: the answer is an empty list, not an error.
    names = form.text_list("SeparateInstanceRuleName")
    table = state.table("separate_instance_rules")
    rules = [table[n] for n in dict.fromkeys(names) if n in table] if names else \
        list(table.values())
    return {"separateInstanceRulesInfo": [
        {"separateInstanceRuleName": r["name"],
         "separateInstanceRuleDescription": r["description"],
         "availabilityZone": r["availability_zone"],
         "separateInstanceRuleStatus": r["status"],
         "instancesSet": [{"instanceId": i, "instanceUniqueId": u} for i, u in r["members"]]}
        for r in rules]}


@FAMILY.action("UlmixUpdateSeparateInstanceRule")
def update_rule(state, form, region):
    rule = state.find("separate_instance_rules", form.required("SeparateInstanceRuleName"))
    if form.has("SeparateInstanceRuleDescriptionUpdate"):
        rule["description"] = form.get("SeparateInstanceRuleDescriptionUpdate")
    new_name = form.get("SeparateInstanceRuleNameUpdate")
    if new_name is not None and new_name != rule["name"]:
        if new_name in state.table("separate_instance_rules"):
            raise duplicate("SeparateInstanceRuleNameUpdate", new_name, "separate instance rule")
        state.rename("separate_instance_rules", rule, new_name)
    return {"return": True}


def _rule_and_members(state, form):
    """The rule a register or deregister call names, and the instances it names (at least one)."""
    rule = state.find("separate_instance_rules", form.required("SeparateInstanceRuleName"))
    members = _members(state, form)
    if not members:
        raise ApiError("Client.InvalidParameterNull.InstanceId",
                       "The parameter InstanceId or InstanceUniqueId is required.")
    return rule, members


def _instances_set(members):
    return {"instancesSet": [{"instanceId": i, "instanceUniqueId": u} for i, u in members]}


@FAMILY.action("UlmixRegisterInstancesWithSeparateInstanceRule")
def register_instances(state, form, region):
    rule, added = _rule_and_members(state, form)
    for m in added:
        if m in rule["members"]:
            raise duplicate("InstanceId", m[0], "member of the separate instance rule")
        rule["members"].append(m)
    return _instances_set(rule["members"])


@FAMILY.action("UlmixDeregisterInstancesFromSeparateInstanceRule")
def deregister_instances(state, form, region):
    rule, gone = _rule_and_members(state, form)
    for m in gone:
        if m not in rule["members"]:
            raise not_found("Instance", m[0])
        rule["members"].remove(m)
    return _instances_set(rule["members"])


@FAMILY.action("UlmixDeleteSeparateInstanceRule")
def delete_rule(state, form, region):
    name = form.required("SeparateInstanceRuleName")
    state.find("separate_instance_rules", name)
    state.remove("separate_instance_rules", name)
    return {"return": True}


@FAMILY.on_remove("instances")
def drop_member(state, inst):
    for rule in state.table("separate_instance_rules").where(
            lambda r: any(m[0] == inst["instance_id"] for m in r["members"])):
        rule["members"] = [m for m in rule["members"] if m[0] != inst["instance_id"]]


@FAMILY.on_rename("instances")
def follow_rename(state, inst, old):
    carry = state.switches["instance_rename_memberships"] == "carry"
    for rule in state.table("separate_instance_rules").where(
            lambda r: any(m[0] == old for m in r["members"])):
        rule["members"] = [[inst["instance_id"], m[1]] if m[0] == old else m
                           for m in rule["members"] if carry or m[0] != old]
