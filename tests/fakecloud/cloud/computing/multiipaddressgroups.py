"""Multi-IP address groups: create, describe, rename or re-describe, grow,
release addresses, delete, and let instances join and leave.

A group runs `pending` -> `available` after its creation, `modifying` ->
`available` after every change, `deleting` -> gone, each step after its delay.
Describing a group that is gone answers an empty list, not an error (the deletion
waiter ends on that); the other actions answer
"Client.InvalidParameterNotFound.MultiIpAddressGroupId"."""

from cloud import passing
from cloud.core import ApiError, Family, Form, duplicate, invalid, missing, not_found, now_text

FAMILY = Family("multiipaddressgroups", delays={
    "multi_ip_address_group_create": 0.0,   # pending -> available
    "multi_ip_address_group_modify": 0.0,   # modifying -> available
    "multi_ip_address_group_delete": 0.0,   # deleting -> gone
})
GROUPS = FAMILY.kind("multi_ip_address_groups", id_field="multi_ip_address_group_id",
                     not_found="MultiIpAddressGroupId")

# The states the cloud reports for a group; a change needs an available one, a delete is taken in
# any state (once more on a group being deleted, it changes nothing).
passing.declare(GROUPS, "status", settled=("available",), passing={
    "pending": ("available", ("modify",)),
    "modifying": ("available", ("modify",)),
    "deleting": (None, ("modify",)),
}, refusal="Client.Inoperable.MultiIpAddressGroup")


MAX_ADDRESSES = 200    # hosts .10 to .209 of the group's /24
REBOOT_VALUES = ("", "force", "true", "false")


@GROUPS.seeder
def seed_group(state, spec, region):
    pairs = [("MultiIpAddressGroupName", spec.pop("name", "seeded-group")),
             ("IpAddressCount", str(spec.pop("ip_address_count", 2))),
             ("Placement.AvailabilityZone", spec.pop("availability_zone", region + "a"))]
    answer = create_group(state, Form(pairs), region)
    obj = state.find("multi_ip_address_groups",
                     answer["multiIpAddressGroup"]["multiIpAddressGroupId"])
    obj["status"] = "available"
    return obj


@FAMILY.on_remove("instances")
def leave_groups(state, inst):
    for group in state.table("multi_ip_address_groups").where(
            lambda g: any(m["instance_id"] == inst["instance_id"] for m in g["instances"])):
        group["instances"] = [m for m in group["instances"]
                              if m["instance_id"] != inst["instance_id"]]


def group_doc(group):
    # Both answers carry the group's lists as item lists, also the create answer.
    return {
        "multiIpAddressGroupId": group["multi_ip_address_group_id"],
        "multiIpAddressGroupName": group["name"],
        "availabilityZone": group["availability_zone"],
        "description": group["description"],
        "status": group["status"],
        "createTime": group["create_time"],
        "instancesSet": [{"instanceId": m["instance_id"],
                          "instanceUniqueId": m["instance_unique_id"]}
                         for m in group["instances"]],
        "multiIpAddressNetwork": {
            "defaultGateway": group["subnet"] + ".1",
            "subnetMask": "255.255.255.0",
            "ipAddressesSet": [{"ipAddress": a} for a in group["addresses"]]},
    }


def available_group(state, form):
    group = state.find("multi_ip_address_groups", form.required("MultiIpAddressGroupId"))
    if group["status"] != "available":
        raise ApiError("Client.Inoperable.MultiIpAddressGroup",
                       "The multi IP address group '%s' is %s."
                       % (group["multi_ip_address_group_id"], group["status"]))
    return group


def changed(state, group):
    group["status"] = "modifying"
    state.schedule(group, "multi_ip_address_group_modify", {"status": "available"})
    return {"return": True}


def add_addresses(group, count):
    used = set(group["addresses"])
    host = 10
    while count > 0:
        text = "%s.%d" % (group["subnet"], host)
        if text not in used:
            group["addresses"].append(text)
            count -= 1
        host += 1


def count_of(form, limit):
    count = form.integer("IpAddressCount")
    if count is None:
        raise missing("IpAddressCount")
    if count < 1 or count > limit:
        raise invalid("IpAddressCount", count)
    return count


def name_checked(state, name, own_id=None):
    if not name:
        raise invalid("MultiIpAddressGroupName", name)
    for group in state.table("multi_ip_address_groups").scan():
        if group["name"] == name and group["multi_ip_address_group_id"] != own_id:
            raise duplicate("MultiIpAddressGroupName", name, "multi IP address group")
    return name


def member_instance(state, form):
    uid = form.required("InstanceUniqueId")
    if form.get("UlmixReboot", "") not in REBOOT_VALUES:
        raise invalid("UlmixReboot", form.get("UlmixReboot"))
    inst = state.table("instances").holder("unique_id", uid)
    if inst is None:
        raise not_found("Instance", uid)
    return inst


@FAMILY.action("CreateMultiIpAddressGroup")
def create_group(state, form, region):
    name = name_checked(state, form.required("MultiIpAddressGroupName"))
    count = count_of(form, MAX_ADDRESSES)
    zone = form.required("Placement.AvailabilityZone")
    if not zone:
        raise invalid("Placement.AvailabilityZone", zone)
    n = state.next_number()
    group = {"multi_ip_address_group_id": "mipag-%08x" % (0x20000000 + n), "name": name,
             "availability_zone": zone, "description": form.get("Description", ""),
             "status": "pending", "create_time": now_text(), "instances": [],
             "subnet": "100.%d.%d" % (64 + n // 250 % 64, n % 250), "addresses": [],
             "region": region}
    add_addresses(group, count)
    state.table("multi_ip_address_groups")[group["multi_ip_address_group_id"]] = group
    state.schedule(group, "multi_ip_address_group_create", {"status": "available"})
    return {"multiIpAddressGroup": group_doc(group), "return": True}


@FAMILY.action("DescribeMultiIpAddressGroups")
def describe_groups(state, form, region):
    table = state.table("multi_ip_address_groups")
    ids = form.text_list("MultiIpAddressGroupId")
    if ids:
        found = [table[i] for i in dict.fromkeys(ids) if i in table]
    else:
        found = list(table.values())
    return {"multiIpAddressGroupsSet": [group_doc(g) for g in found]}


@FAMILY.action("ModifyMultiIpAddressGroupAttribute")
def modify_group(state, form, region):
    group = available_group(state, form)
    if not form.has("MultiIpAddressGroupName") and not form.has("Description"):
        raise missing("MultiIpAddressGroupName")
    if form.has("MultiIpAddressGroupName"):
        group["name"] = name_checked(state, form.get("MultiIpAddressGroupName"),
                                     group["multi_ip_address_group_id"])
    if form.has("Description"):
        group["description"] = form.get("Description")
    return changed(state, group)


@FAMILY.action("IncreaseMultiIpAddressCount")
def increase_count(state, form, region):
    group = available_group(state, form)
    add_addresses(group, count_of(form, MAX_ADDRESSES - len(group["addresses"])))
    return changed(state, group)


@FAMILY.action("ReleaseMultiIpAddresses")
def release_addresses(state, form, region):
    group = available_group(state, form)
    addresses = form.text_list("IpAddress")
    if not addresses:
        raise missing("IpAddress")
    for text in addresses:
        if text not in group["addresses"]:
            raise invalid("IpAddress", text, "The address is not in the group.")
    remaining = [a for a in group["addresses"] if a not in addresses]
    if not remaining:
        raise invalid("IpAddress", ",".join(addresses), "A group keeps at least one address.")
    group["addresses"] = remaining
    return changed(state, group)


@FAMILY.action("DeleteMultiIpAddressGroup")
def delete_group(state, form, region):
    group = state.find("multi_ip_address_groups", form.required("MultiIpAddressGroupId"))
    if group["status"] == "deleting":
        return {"return": True}
    if group["instances"]:
        raise ApiError("Client.Inoperable.MultiIpAddressGroup.InUse",
                       "The multi IP address group '%s' has instances."
                       % group["multi_ip_address_group_id"])
    group["status"] = "deleting"
    state.schedule(group, "multi_ip_address_group_delete", {}, remove=True)
    return {"return": True}


@FAMILY.action("AssociateMultiIpAddressGroup")
def associate_group(state, form, region):
    inst = member_instance(state, form)
    group = available_group(state, form)
    if inst["state"] != "stopped":
        raise ApiError("Client.Inoperable.Instance",
                       "The instance '%s' is %s; stop it first."
                       % (inst["instance_id"], inst["state"]))
    for other in state.table("multi_ip_address_groups").scan():
        if any(m["instance_id"] == inst["instance_id"] for m in other["instances"]):
            raise duplicate("InstanceUniqueId", inst["unique_id"], "group member")
    group["instances"].append({"instance_id": inst["instance_id"],
                               "instance_unique_id": inst["unique_id"]})
    return changed(state, group)


@FAMILY.action("DisassociateMultiIpAddressGroup")
def disassociate_group(state, form, region):
    inst = member_instance(state, form)
    group = available_group(state, form)
    if inst["state"] != "stopped":
        raise ApiError("Client.Inoperable.Instance",
                       "The instance '%s' is %s; stop it first."
                       % (inst["instance_id"], inst["state"]))
    members = [m for m in group["instances"] if m["instance_id"] != inst["instance_id"]]
    if len(members) == len(group["instances"]):
        raise invalid("InstanceUniqueId", inst["unique_id"], "The instance is not in the group.")
    group["instances"] = members
    return changed(state, group)
