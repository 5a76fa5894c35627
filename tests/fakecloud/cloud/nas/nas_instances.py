"""NAS instances: create, describe, modify, upgrade, clear sessions, delete.

States: `creating` -> `available` (delay `nas_instance_create`), `modifying` and `upgrading`
-> `available` (`nas_instance_modify`), `deleting` -> gone (`nas_instance_delete`; a describe
by its identifier then answers "Client.InvalidParameter.NotFound.NASInstanceIdentifier", like
one never known). A change to an instance that is not available fails
"Client.Inoperable.NASInstance". A CIFS instance needs a master user and a password of 8 to 41
characters; the password is kept out of the answers, the state dump and the request log."""

from cloud import passing
from cloud.core import (ApiError, Entries, Family, Form, Named, duplicate, invalid, missing,
                        now_text)
from cloud.nas.nas_security_groups import listed

NOT_FOUND = "Client.InvalidParameter.NotFound.NASInstanceIdentifier"
PROTOCOLS = ("nfs", "cifs")

FAMILY = Family("nas_instances",
                delays={"nas_instance_create": 0.0, "nas_instance_modify": 0.0,
                        "nas_instance_delete": 0.0},
                secret_params=("MasterUserPassword",))
INSTANCES = FAMILY.kind("nas_instances", id_field="identifier", not_found=NOT_FOUND)
# The parameters that name objects of other kinds (core.check_named): the private LAN.
_NETWORK = {"NetworkId": Named("private_lans", code="NetworkId")}
FAMILY.names({"CreateNASInstance": _NETWORK, "ModifyNASInstance": _NETWORK})
# The states the cloud reports for a NAS instance; in a passing one it takes no change and no
# delete.
passing.declare(INSTANCES, "status", settled=("available",), passing={
    "creating": ("available", passing.REFUSALS),
    "modifying": ("available", passing.REFUSALS),
    "upgrading": ("available", passing.REFUSALS),
    "deleting": (None, passing.REFUSALS),
}, refusal="Client.Inoperable.NASInstance")


def settled(state, ident):
    inst = state.find("nas_instances", ident)
    if inst["status"] != "available":
        raise ApiError("Client.Inoperable.NASInstance",
                       "The NAS instance '%s' is %s." % (ident, inst["status"]))
    return inst


def document(inst):
    return {
        "AllocatedStorage": inst["allocated_storage"],
        "AuthenticationType": 1 if inst["protocol"] == "cifs" else 0,
        "AvailabilityZone": inst["availability_zone"],
        # The private address is given with its mask appended; the answer shows the address.
        "Endpoint": {"Address": inst["address"],
                     "PrivateAddress": (inst["private_address"] or "").split("/")[0] or None},
        "MasterUsername": inst["master_username"],
        "NASInstanceClass": "nas.standard" if inst["type"] == 0 else "nas.fast",
        "NASInstanceDescription": inst["description"],
        "NASInstanceIdentifier": inst["identifier"],
        "NASInstanceStatus": inst["status"],
        "NASInstanceType": inst["type"],
        "NASSecurityGroups": Entries("NASSecurityGroup", [
            {"NASSecurityGroupName": g, "Status": "active"} for g in inst["security_groups"]]),
        "NetworkId": inst["network_id"],
        "NoRootSquash": inst["no_root_squash"],
        "Protocol": inst["protocol"],
        "StorageType": 0,
        "UpgradeRequired": False,
    }


def answer(inst):
    return {"NASInstance": document(inst)}


def checked_password(form, protocol):
    password = form.get("MasterUserPassword")
    if password == "" and protocol != "cifs":
        password = None  # an empty one means none where the protocol takes none
    if password is None:
        if protocol == "cifs":
            raise missing("MasterUserPassword")
        return None
    if not 8 <= len(password) <= 41:
        # The service quotes the value it refuses, as it does for every parameter.
        raise invalid("MasterUserPassword", password, "Use 8 to 41 characters.")
    return password


def checked_groups(state, form):
    groups = form.member_list("NASSecurityGroups")
    if groups is None:
        return None
    # An empty name stands for no group.
    groups = [name for name in groups if name]
    for name in groups:
        listed(state, name)
    return groups


def checked_size(form, key):
    size = form.integer(key)
    if size is not None and not (100 <= size <= 10000 and size % 100 == 0):
        raise invalid(key, size, "Give 100 to 10000 GB in steps of 100.")
    return size


@FAMILY.action("CreateNASInstance")
def create_instance(state, form, region):
    ident = form.required("NASInstanceIdentifier")
    size = checked_size(form, "AllocatedStorage")
    if size is None:
        raise missing("AllocatedStorage")
    # The protocol is taken in any case and kept in the service's own spelling.
    protocol = form.required("Protocol").lower()
    if protocol not in PROTOCOLS:
        raise invalid("Protocol", protocol)
    if protocol == "cifs":
        form.required("MasterUsername")
    password = checked_password(form, protocol)
    kind = form.integer("NASInstanceType", 0)
    if kind not in (0, 1):
        raise invalid("NASInstanceType", kind)
    if ident in state.table("nas_instances"):
        raise duplicate("NASInstanceIdentifier", ident, "NAS instance")
    number = state.next_number()
    inst = {
        "identifier": ident, "status": "creating", "allocated_storage": size,
        "protocol": protocol, "type": kind,
        "availability_zone": form.get("AvailabilityZone") or "east-11",
        "master_username": form.get("MasterUsername"), "_password": password,
        "description": form.get("NASInstanceDescription"),
        "security_groups": checked_groups(state, form) or [],
        "network_id": form.get("NetworkId"),
        "address": "192.0.2.%d" % (number % 250 + 1),
        "private_address": form.get("MasterPrivateAddress"),
        "no_root_squash": False, "created": now_text(),
    }
    state.table("nas_instances")[ident] = inst
    state.schedule(inst, "nas_instance_create", {"status": "available"})
    return answer(inst)


@FAMILY.action("DescribeNASInstances")
def describe_instances(state, form, region):
    ident = form.get("NASInstanceIdentifier")
    if ident is not None:
        found = [state.find("nas_instances", ident)]
    else:
        found = sorted(state.table("nas_instances").values(), key=lambda i: i["identifier"])
    return {"NASInstances": Entries("NASInstance", [document(i) for i in found])}


@FAMILY.action("ModifyNASInstance")
def modify_instance(state, form, region):
    inst = settled(state, form.required("NASInstanceIdentifier"))
    size = checked_size(form, "AllocatedStorage")
    if size is not None:
        if size < inst["allocated_storage"]:
            raise invalid("AllocatedStorage", size, "A NAS instance does not shrink.")
        inst["allocated_storage"] = size
    if form.has("MasterUserPassword"):
        inst["_password"] = checked_password(form, inst["protocol"])
    for key, field in (("NASInstanceDescription", "description"),
                       ("MasterPrivateAddress", "private_address"), ("NetworkId", "network_id")):
        if form.has(key):
            inst[field] = form.get(key)
    groups = checked_groups(state, form)
    if groups is not None:
        inst["security_groups"] = groups
    if form.boolean("NoRootSquash") is not None:
        inst["no_root_squash"] = form.boolean("NoRootSquash")
    new_id = form.get("NewNASInstanceIdentifier")
    if new_id and new_id != inst["identifier"]:
        if new_id in state.table("nas_instances"):
            raise duplicate("NewNASInstanceIdentifier", new_id, "NAS instance")
        state.rename("nas_instances", inst, new_id)
    inst["status"] = "modifying"
    state.schedule(inst, "nas_instance_modify", {"status": "available"})
    return answer(inst)


@FAMILY.action("UpgradeNASInstance")
def upgrade_instance(state, form, region):
    inst = settled(state, form.required("NASInstanceIdentifier"))
    inst["status"] = "upgrading"
    state.schedule(inst, "nas_instance_modify", {"status": "available"})
    return answer(inst)


@FAMILY.action("ClearNASSession")
def clear_session(state, form, region):
    inst = settled(state, form.required("NASInstanceIdentifier"))
    kind = form.get("SessionClearType")
    if kind is not None and kind not in ("0", "1"):
        raise invalid("SessionClearType", kind)
    if inst["protocol"] != "cifs":
        raise ApiError("Client.Inoperable.NASInstance",
                       "Only a CIFS instance has sessions to clear.")
    return answer(inst)


@FAMILY.action("DeleteNASInstance")
def delete_instance(state, form, region):
    inst = settled(state, form.required("NASInstanceIdentifier"))
    inst["status"] = "deleting"
    state.schedule(inst, "nas_instance_delete", {}, remove=True)
    return answer(inst)


@INSTANCES.seeder
def seed_instance(state, spec, region):
    pairs = [("NASInstanceIdentifier", spec.pop("identifier", "nas001")),
             ("AllocatedStorage", str(spec.pop("allocated_storage", 100))),
             ("Protocol", spec.pop("protocol", "nfs"))]
    create_instance(state, Form(pairs), region)
    inst = state.table("nas_instances")[pairs[0][1]]
    inst["status"] = "available"
    inst.pop("_next", None)
    return inst
