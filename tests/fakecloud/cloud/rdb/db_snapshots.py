"""DB snapshots and restores: create, copy, describe, delete a snapshot; restore a new DB
instance from a snapshot or from an instance's state at a time.

A snapshot is `creating` -> `available` (`db_snapshot_create`; a copy too) and `deleting` ->
gone (`db_snapshot_delete`); a restored instance is `creating` -> `available` like a new one
(`db_instance_create`). A final snapshot that DeleteDBInstance asks for is taken at once."""

import datetime

from cloud.core import ApiError, Entries, Family, Form, duplicate, invalid, marker_page, now_text
from cloud.rdb import db_instances

FAMILY = Family("db_snapshots", delays={"db_snapshot_create": 0.0, "db_snapshot_delete": 0.0},
                secret_params=("MasterUserPassword",))
SNAPSHOTS = FAMILY.kind("db_snapshots", id_field="identifier", not_found="DBSnapshot")
# A restore names its parameter group, security groups and LAN as a create does, and its source:
# a snapshot, or the instance whose state it takes.
_RESTORED = {"UlmixDBParameterGroupName": db_instances.NAMED["DBParameterGroupName"],
             "UlmixDBSecurityGroups.member.n": "db_security_groups",
             "UlmixNetworkId": db_instances.NETWORK}
FAMILY.names({"RestoreDBInstanceFromDBSnapshot": dict(_RESTORED,
                                                      DBSnapshotIdentifier="db_snapshots"),
              "RestoreDBInstanceToPointInTime": dict(_RESTORED,
                                                     SourceDBInstanceIdentifier="db_instances")})


def document(snap):
    return {"AllocatedStorage": snap["allocated_storage"],
            "AvailabilityZone": snap["availability_zone"],
            "DBInstanceIdentifier": snap["instance"], "DBSnapshotIdentifier": snap["identifier"],
            "Engine": snap["engine"], "EngineVersion": snap["engine_version"],
            "InstanceCreateTime": snap["instance_created"], "LicenseModel": snap["license_model"],
            "MasterUsername": snap["master_username"], "OptionGroupName": None,
            "Port": snap["port"], "SnapshotCreateTime": snap["created"],
            "SnapshotType": snap["type"], "Status": snap["status"]}


def take(state, ident, inst, kind):
    if ident in state.table("db_snapshots"):
        raise duplicate("DBSnapshotIdentifier", ident, "DB snapshot")
    snap = {"identifier": ident, "instance": inst["identifier"], "status": "creating",
            "type": kind, "created": now_text()}
    for field in ("allocated_storage", "availability_zone", "engine", "engine_version",
                  "license_model", "master_username", "port", "db_name", "instance_class",
                  "parameter_group", "security_groups"):
        snap[field] = inst[field]
    snap["instance_created"] = inst["created"]
    snap["_password"] = inst.get("_password")
    state.table("db_snapshots")[ident] = snap
    state.schedule(snap, "db_snapshot_create", {"status": "available"})
    return snap


def available(state, ident):
    snap = state.find("db_snapshots", ident)
    if snap["status"] != "available":
        raise ApiError("Client.InvalidDBSnapshotState",
                       "The DB snapshot '%s' is %s." % (ident, snap["status"]))
    return snap


@FAMILY.action("CreateDBSnapshot")
def create_snapshot(state, form, region):
    ident = form.required("DBSnapshotIdentifier")
    inst = db_instances.settled(state, form.required("DBInstanceIdentifier"))
    return {"DBSnapshot": document(take(state, ident, inst, "manual"))}


@FAMILY.action("CopyDBSnapshot")
def copy_snapshot(state, form, region):
    source = available(state, form.required("SourceDBSnapshotIdentifier"))
    target = form.required("TargetDBSnapshotIdentifier")
    if target in state.table("db_snapshots"):
        raise duplicate("TargetDBSnapshotIdentifier", target, "DB snapshot")
    snap = dict(source, identifier=target, status="creating", type="manual", created=now_text())
    state.table("db_snapshots")[target] = snap
    state.schedule(snap, "db_snapshot_create", {"status": "available"})
    return {"DBSnapshot": document(snap)}


@FAMILY.action("DescribeDBSnapshots")
def describe_snapshots(state, form, region):
    ident = form.get("DBSnapshotIdentifier")
    if ident is not None:
        found = [state.find("db_snapshots", ident)]
    else:
        found = sorted(state.table("db_snapshots").values(), key=lambda s: s["identifier"])
    if form.get("DBInstanceIdentifier"):
        found = [s for s in found if s["instance"] == form.get("DBInstanceIdentifier")]
    kind = form.get("SnapshotType")
    if kind:
        if kind not in ("automated", "manual"):
            raise invalid("SnapshotType", kind)
        found = [s for s in found if s["type"] == kind]
    page, marker = marker_page(found, form)
    return {"DBSnapshots": Entries("DBSnapshot", [document(s) for s in page]), "Marker": marker}


@FAMILY.action("DeleteDBSnapshot")
def delete_snapshot(state, form, region):
    snap = available(state, form.required("DBSnapshotIdentifier"))
    snap["status"] = "deleting"
    state.schedule(snap, "db_snapshot_delete", {}, remove=True)
    return {"DBSnapshot": document(snap)}


def restored(state, form, region, ident, source, engine):
    """A new DB instance with the source's settings, the request's own ones on top."""
    if ident in state.table("db_instances"):
        raise duplicate("DBInstanceIdentifier", ident, "DB instance")
    pairs = [("DBInstanceIdentifier", ident), ("Engine", engine)]
    for key in ("DBInstanceClass", "AvailabilityZone", "DBName", "Port", "MultiAZ",
                "AutoMinorVersionUpgrade", "LicenseModel", "PubliclyAccessible",
                "AccountingType", "UlmixStorageType", "UlmixNetworkId",
                "UlmixMasterPrivateAddress", "UlmixSlavePrivateAddress"):
        if form.has(key):
            pairs.append((key, form.get(key)))
    if form.get("UlmixDBParameterGroupName"):
        pairs.append(("DBParameterGroupName", form.get("UlmixDBParameterGroupName")))
    groups = form.member_list("UlmixDBSecurityGroups")
    for n, group in enumerate(groups or [], 1):
        pairs.append(("DBSecurityGroups.member.%d" % n, group))
    inst = db_instances.new_instance(ident, Form(pairs), engine)
    for field in ("allocated_storage", "master_username", "_password", "engine_version"):
        inst[field] = source.get(field)
    for key, field in (("DBName", "db_name"), ("DBInstanceClass", "instance_class"),
                       ("UlmixDBParameterGroupName", "parameter_group")):
        if not form.get(key):
            inst[field] = source[field]
    if groups is None:
        inst["security_groups"] = list(source["security_groups"])
    state.table("db_instances")[ident] = inst
    state.schedule(inst, "db_instance_create", {"status": "available"})
    return {"DBInstance": db_instances.document(inst, region)}


@FAMILY.action("RestoreDBInstanceFromDBSnapshot")
def restore_from_snapshot(state, form, region):
    ident = form.required("DBInstanceIdentifier")
    form.required("DBInstanceClass")
    snap = available(state, form.required("DBSnapshotIdentifier"))
    return restored(state, form, region, ident, snap, form.get("Engine") or snap["engine"])


@FAMILY.action("RestoreDBInstanceToPointInTime")
def restore_to_point_in_time(state, form, region):
    source = db_instances.settled(state, form.required("SourceDBInstanceIdentifier"))
    target = form.required("TargetDBInstanceIdentifier")
    latest = form.boolean("UseLatestRestorableTime")
    when = form.get("RestoreTime")
    if latest and when:
        raise ApiError("Client.InvalidParameterCombination",
                       "RestoreTime and UseLatestRestorableTime exclude each other.")
    if not latest and not when:
        raise ApiError("Client.InvalidParameterCombination",
                       "Give RestoreTime or UseLatestRestorableTime.")
    if when:
        try:
            at = datetime.datetime.strptime(when[:19], "%Y-%m-%dT%H:%M:%S")
        except ValueError:
            raise invalid("RestoreTime", when)
        created = datetime.datetime.strptime(source["created"], "%Y-%m-%dT%H:%M:%SZ")
        if at < created:
            raise invalid("RestoreTime", when, "It lies before the instance was created.")
    return restored(state, form, region, target, source, form.get("Engine") or source["engine"])


@FAMILY.on_remove("db_instances")
def keep_final_snapshot(state, inst):
    final = inst.get("_final_snapshot")
    if final and final not in state.table("db_snapshots"):
        take(state, final, inst, "manual")["status"] = "available"


@SNAPSHOTS.seeder
def seed_snapshot(state, spec, region):
    inst = db_instances.seed_db_instance(state, {"identifier": spec.pop("instance", "db-seed")},
                                         region)
    snap = take(state, spec.pop("identifier", "snap1"), inst, spec.pop("type", "manual"))
    snap["status"] = "available"
    return snap
