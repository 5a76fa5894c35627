"""Volumes: create (optionally attached to an instance), describe, attach, detach,
extend, modify, delete."""

from cloud import passing
from cloud.computing.instances import block_devices
from cloud.core import ApiError, Family, Form, duplicate, invalid, not_found, now_text

FAMILY = Family("volumes", delays={
    "volume_create": 0.0,       # creating -> available / in-use
    "volume_attach": 0.0,       # attaching -> in-use
    "volume_detach": 0.0,       # detaching -> available
    "volume_delete": 0.0,       # deleting -> gone
})
VOLUMES = FAMILY.kind("volumes", id_field="volume_id", not_found="Volume")


def _made(vol):
    """A volume made for a server is in use once made."""
    return "in-use" if vol["attachments"] else "available"


def _detached(vol):
    vol["attachments"] = []
    return "available"


# The states the cloud reports for a volume; in a passing one it takes no change and no delete.
passing.declare(VOLUMES, "status", settled=("available", "in-use"), passing={
    "creating": (_made, passing.REFUSALS),
    "attaching": ("in-use", passing.REFUSALS),
    "detaching": (_detached, passing.REFUSALS),
    "deleting": (None, passing.REFUSALS),
}, refusal="Client.Inoperable.Volume")

DISK_TYPE_NAMES = {"2": "Standard Storage", "3": "High-Speed Storage A",
                   "4": "High-Speed Storage B", "5": "Flash Storage",
                   "6": "Standard Flash Storage A", "7": "Standard Flash Storage B",
                   "8": "High-Speed Flash Storage A", "9": "High-Speed Flash Storage B"}


@VOLUMES.seeder
def seed_volume(state, spec, region):
    pairs = [("Size", str(spec.pop("size", 100)))]
    if "volume_id" in spec:
        pairs.append(("VolumeId", spec.pop("volume_id")))
    obj = state.find("volumes", create_volume(state, Form(pairs), region)["volumeId"])
    obj["status"] = "available"
    return obj


@FAMILY.on_remove("instances")
def drop_attachments(state, inst):
    def changes(volume):
        return (any(a["instance_id"] == inst["instance_id"] for a in volume["attachments"])
                or (not volume["attachments"] and volume["status"] == "in-use"))
    for volume in state.table("volumes").where(changes):
        volume["attachments"] = [a for a in volume["attachments"]
                                 if a["instance_id"] != inst["instance_id"]]
        if not volume["attachments"] and volume["status"] == "in-use":
            volume["status"] = "available"


def instance_for_volume(state, form):
    if form.get("InstanceId"):
        return state.find("instances", form.get("InstanceId"))
    if form.get("InstanceUniqueId"):
        inst = state.table("instances").holder("unique_id", form.get("InstanceUniqueId"))
        if inst is None:
            raise not_found("Instance", form.get("InstanceUniqueId"))
        return inst
    return None


def attached(final_status):
    def finish(vol):
        vol["status"] = final_status
        for att in vol["attachments"]:
            att["status"] = "attached"
    return finish


def attach(state, vol, inst, final_status, delay_name):
    device = "/dev/sd%s" % "bcdefghijklmnop"[len(block_devices(state, inst)) % 15]
    att = {"instance_id": inst["instance_id"], "instance_unique_id": inst["unique_id"],
           "device": device, "status": "attaching", "attach_time": now_text()}
    vol["attachments"] = [att]
    state.schedule(vol, delay_name, attached(final_status))
    return att


@FAMILY.action("CreateVolume")
def create_volume(state, form, region):
    size_text = form.required("Size")
    try:
        size = int(size_text)
    except ValueError:
        raise invalid("Size", size_text)
    if size <= 0 or size > 8000:
        raise invalid("Size", size_text)
    table = state.table("volumes")
    name = form.get("VolumeId") or "vol%06d" % state.next_number()
    if name in table:
        raise duplicate("Volume", name, "volume")
    inst = instance_for_volume(state, form)
    accounting = form.get("AccountingType") or "2"
    vol = {"volume_id": name, "unique_id": state.unique("vol"), "size": size,
           "disk_type": form.get("DiskType") or "3", "accounting_type": accounting,
           "next_month_accounting_type": accounting,
           "description": form.get("Description", ""), "status": "creating",
           "availability_zone": inst["availability_zone"] if inst else region + "a",
           "create_time": now_text(), "attachments": [], "region": region}
    table[name] = vol
    if inst:
        attach(state, vol, inst, "in-use", "volume_create")
    else:
        state.schedule(vol, "volume_create", {"status": "available"})
    return {"volumeId": name, "volumeUniqueId": vol["unique_id"], "size": size,
            "diskType": disk_type_name(vol), "snapshotId": "",
            "availabilityZone": vol["availability_zone"], "status": vol["status"],
            "createTime": vol["create_time"], "accountingType": accounting,
            "description": vol["description"]}


def disk_type_name(vol):
    return DISK_TYPE_NAMES.get(vol["disk_type"], vol["disk_type"])


@FAMILY.action("DescribeVolumes")
def describe_volumes(state, form, region):
    selected = state.described(form, "VolumeId", "volumes", {
        "volume-id": lambda v: v["volume_id"], "status": lambda v: v["status"],
        "size": lambda v: v["size"],
        "attachment.instance-id": lambda v: ",".join(
            a["instance_id"] for a in v["attachments"])})
    items = []
    for v in selected:
        items.append({
            "volumeId": v["volume_id"], "volumeUniqueId": v["unique_id"],
            "size": str(v["size"]), "diskType": disk_type_name(v),
            "snapshotId": "", "availabilityZone": v["availability_zone"],
            "status": v["status"], "createTime": v["create_time"],
            "accountingType": v["accounting_type"],
            "nextMonthAccountingType": v["next_month_accounting_type"],
            "description": v["description"],
            "attachmentSet": [{"volumeId": v["volume_id"],
                               "volumeUniqueId": v["unique_id"],
                               "instanceId": a["instance_id"],
                               "instanceUniqueId": a["instance_unique_id"],
                               "device": a["device"], "status": a["status"],
                               "attachTime": a["attach_time"],
                               "deleteOnTermination": "false"}
                              for a in v["attachments"]]})
    return {"volumeSet": items}


def attachment_doc(vol, att):
    return {"volumeId": vol["volume_id"], "volumeUniqueId": vol["unique_id"],
            "instanceId": att["instance_id"] if att else "",
            "instanceUniqueId": att["instance_unique_id"] if att else "",
            "device": att["device"] if att else "",
            "status": att["status"] if att else vol["status"],
            "attachTime": att["attach_time"] if att else ""}


@FAMILY.action("AttachVolume")
def attach_volume(state, form, region):
    inst_name = form.required("InstanceId")
    vol = state.find("volumes", form.required("VolumeId"))
    inst = state.find("instances", inst_name)
    if vol["status"] != "available":
        raise ApiError("Client.Inoperable.Volume.InUse",
                       "The volume '%s' is %s." % (vol["volume_id"], vol["status"]))
    vol["status"] = "attaching"
    att = attach(state, vol, inst, "in-use", "volume_attach")
    if form.get("Device"):
        att["device"] = form.get("Device")
    return attachment_doc(vol, att)


@FAMILY.action("DetachVolume")
def detach_volume(state, form, region):
    vol = state.find("volumes", form.required("VolumeId"))
    inst_name = form.get("InstanceId") or ""
    if not vol["attachments"]:
        # Nothing to detach: callers detach before every delete.
        return attachment_doc(vol, None)
    att = vol["attachments"][0]
    if inst_name and inst_name != att["instance_id"]:
        raise ApiError("Client.InvalidParameterValue.InstanceId",
                       "The volume '%s' is not attached to the instance '%s'."
                       % (vol["volume_id"], inst_name))
    if vol["status"] not in ("in-use", "attaching"):
        raise ApiError("Client.Inoperable.Volume",
                       "The volume '%s' is %s." % (vol["volume_id"], vol["status"]))
    att["status"] = "detaching"
    vol["status"] = "detaching"
    doc = attachment_doc(vol, att)
    state.schedule(vol, "volume_detach", {"status": "available", "attachments": []})
    return doc


@FAMILY.action("ExtendVolumeSize")
def extend_volume(state, form, region):
    vol = state.find("volumes", form.required("VolumeId"))
    reboot = form.get("UlmixReboot", "")
    if reboot not in ("", "force", "true", "false"):
        raise invalid("UlmixReboot", reboot)
    if vol["size"] + 100 > 8000:
        raise invalid("VolumeId", vol["volume_id"], "The volume is at its largest size.")
    # The request names no size: the service grows the volume one step.
    vol["size"] += 100
    return {"return": "true"}


@FAMILY.action("ModifyVolumeAttribute")
def modify_volume(state, form, region):
    vol = state.find("volumes", form.required("VolumeId"))
    attribute = form.get("Attribute", "")
    value = form.get("Value", "")
    if attribute == "accountingType":
        if value not in ("1", "2"):
            raise invalid("Value", value)
        vol["next_month_accounting_type"] = value
    elif attribute == "volumeName":
        if not value:
            raise invalid("Value", value)
        if value != vol["volume_id"] and value in state.table("volumes"):
            raise duplicate("Volume", value, "volume")
        state.rename("volumes", vol, value)
    elif attribute == "description":
        vol["description"] = value
    else:
        raise invalid("Attribute", attribute)
    return {"return": True}


@FAMILY.action("DeleteVolume")
def delete_volume(state, form, region):
    vol = state.find("volumes", form.required("VolumeId"))
    if vol["status"] in ("in-use", "attaching", "detaching", "creating"):
        raise ApiError("Client.Inoperable.Volume.InUse",
                       "The volume '%s' is %s." % (vol["volume_id"], vol["status"]))
    if vol["status"] != "deleting":
        vol["status"] = "deleting"
        state.schedule(vol, "volume_delete", {}, remove=True)
    return {"return": True}
