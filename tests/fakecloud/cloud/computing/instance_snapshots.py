"""Instance snapshots: create (`creating` -> `available`), describe, change the description,
restore and delete (`deleting` -> gone). A snapshot is named by its ID or by its name, which
is unique per account."""

from cloud.core import ApiError, Family, duplicate, invalid, missing, not_found, now_text

FAMILY = Family("instance_snapshots", delays={"instance_snapshot_create": 0.0,
                                              "instance_snapshot_delete": 0.0})
SNAPSHOTS = FAMILY.kind("instance_snapshots", id_field="snapshot_id",
                        not_found="InstanceSnapshotId")


def snapshot_doc(snap):
    return {"instanceSnapshotId": snap["snapshot_id"], "snapshotName": snap["name"],
            "instanceId": snap["instance_id"], "status": snap["status"],
            "powerStatus": snap["power_status"], "difference": "0", "memo": snap["memo"],
            "createdTime": snap["created"], "updatedTime": snap["updated"],
            "expiredTime": snap["expires"]}


def _named(state, form):
    """The snapshot a call names by InstanceSnapshotId or SnapshotName."""
    table = state.table("instance_snapshots")
    if form.has("InstanceSnapshotId"):
        return state.find("instance_snapshots", form.get("InstanceSnapshotId"))
    if form.has("SnapshotName"):
        name = form.get("SnapshotName")
        found = table.holder("name", name)
        if found is None:
            raise not_found("SnapshotName", name)
        return found
    raise missing("InstanceSnapshotId")


def _available(snap):
    if snap["status"] != "available":
        raise ApiError("Client.Inoperable.InstanceSnapshot",
                       "The instance snapshot is %s." % snap["status"])


@FAMILY.action("UlmixCreateInstanceSnapshot")
def create_snapshot(state, form, region):
    inst = state.find("instances", form.required("InstanceId"))
    name = form.required("SnapshotName")
    if not name:
        raise invalid("SnapshotName", name)
    if state.table("instance_snapshots").holder("name", name) is not None:
        raise duplicate("SnapshotName", name, "instance snapshot")
    snap_id = state.unique("iss")
    snap = {"snapshot_id": snap_id, "name": name, "instance_id": inst["instance_id"],
            "memo": form.get("Description", ""), "status": "creating",
            "power_status": "on" if inst["state"] == "running" else "off",
            "created": now_text(), "updated": now_text(), "expires": ""}
    state.table("instance_snapshots")[snap_id] = snap
    state.schedule(snap, "instance_snapshot_create", {"status": "available"})
    return {"snapshotName": name,
            "instanceSet": [{"instanceId": inst["instance_id"], "instanceState": inst["state"],
                             "instanceUniqueId": inst["unique_id"]}]}


@FAMILY.action("UlmixDescribeInstanceSnapshots")
def describe_snapshots(state, form, region):
    # IDs that were never known are not found; names that no snapshot has pick nothing.
    picked = state.select(form, "InstanceSnapshotId", "instance_snapshots")
    names = form.text_list("SnapshotName")
    if names:
        picked = [s for s in picked if s["name"] in names]
    return {"snapshotInfoSet": [snapshot_doc(s) for s in picked]}


@FAMILY.action("UlmixModifyInstanceSnapshotAttribute")
def modify_snapshot(state, form, region):
    attribute = form.required("Attribute")
    value = form.required("Value")
    if attribute != "description":
        raise invalid("Attribute", attribute)
    snap = _named(state, form)
    _available(snap)
    snap["memo"] = value
    snap["updated"] = now_text()
    return {"return": True}


@FAMILY.action("UlmixRestoreInstanceSnapshot")
def restore_snapshot(state, form, region):
    snap = _named(state, form)
    _available(snap)
    state.find("instances", snap["instance_id"])
    snap["updated"] = now_text()
    return {"return": True}


@FAMILY.action("UlmixDeleteInstanceSnapshot")
def delete_snapshot(state, form, region):
    snap = _named(state, form)
    _available(snap)
    snap["status"] = "deleting"
    state.schedule(snap, "instance_snapshot_delete", {}, remove=True)
    return {"snapshotInfoSet": [snapshot_doc(snap)]}


@FAMILY.on_remove("instances")
def forget_instance(state, inst):
    table = state.table("instance_snapshots")
    for snap_id in [k for k, s in table.items() if s["instance_id"] == inst["instance_id"]]:
        del table[snap_id]
