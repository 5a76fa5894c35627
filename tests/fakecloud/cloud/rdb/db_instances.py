"""DB instances: create (also as a read replica), describe, modify (settings and network),
reboot, delete, the upgrade and external-replication calls.

States: `creating` -> `available` (delay `db_instance_create`), `modifying`, `rebooting`,
`upgrading` -> `available` (`db_instance_modify`), `deleting` -> gone (`db_instance_delete`).
A setting changed without ApplyImmediately waits in PendingModifiedValues until the next
reboot; the master password shows there (masked in the request log, as the client masks it).
A read replica's private address (UlmixReadReplicaPrivateAddress) is its endpoint's."""

from cloud import passing
from cloud.core import (ApiError, Entries, Family, Named, duplicate, invalid, marker_page,
                        missing, now_text)
from cloud.rdb.events import record_event

FAMILY = Family("db_instances",
                delays={"db_instance_create": 0.0, "db_instance_modify": 0.0,
                        "db_instance_delete": 0.0},
                secret_params=("MasterUserPassword", "ReplicationUserPassword"))
DB_INSTANCES = FAMILY.kind("db_instances", id_field="identifier", not_found="DBInstance")
# The states the cloud reports for a DB instance; in a passing one it takes no change and no
# delete. "backing-up" is the cloud's daily backup (this fake enters it only when held there).
passing.declare(DB_INSTANCES, "status", settled=("available",), passing={
    "creating": ("available", passing.REFUSALS),
    "modifying": ("available", passing.REFUSALS),
    "rebooting": ("available", passing.REFUSALS),
    "upgrading": ("available", passing.REFUSALS),
    "backing-up": ("available", passing.REFUSALS),
    "deleting": (None, passing.REFUSALS),
}, refusal="Client.InvalidDBInstanceState")

ENGINES = {"MySQL": "5.7.15", "postgres": "13.3"}
ENGINE_PORTS = {"MySQL": 3306, "postgres": 5432}
# The parameter group of an instance made without one: the engine's default, which every account
# holds without a DB parameter group of that name.
DEFAULT_PARAMETER_GROUPS = {engine: "default.%s" % engine.lower() for engine in ENGINES}
# What a create or change names must exist (core.check_named): its parameter group (but an
# engine's default), its security groups and its private LAN; a replica's source too.
NETWORK = Named("private_lans", code="NetworkId")
NAMED = {"DBParameterGroupName": Named("db_parameter_groups",
                                       also=DEFAULT_PARAMETER_GROUPS.values()),
         "DBSecurityGroups.member.n": "db_security_groups", "UlmixNetworkId": NETWORK}
# A read replica names its source, which must exist too.
FAMILY.names({"CreateDBInstance": NAMED, "ModifyDBInstance": NAMED,
              "ModifyDBInstanceNetwork": {"UlmixNetworkId": NETWORK},
              "CreateDBInstanceReadReplica": {"SourceDBInstanceIdentifier": "db_instances"}})
# Settings that ModifyDBInstance changes: form key -> (field, reader).
MODIFIABLE = (
    ("AllocatedStorage", "allocated_storage", "integer"),
    ("BackupRetentionPeriod", "backup_retention_period", "integer"),
    ("DBInstanceClass", "instance_class", "text"),
    ("EngineVersion", "engine_version", "text"),
    ("MultiAZ", "multi_az", "boolean"),
)


def read(form, key, how):
    if how == "integer":
        return form.integer(key)
    if how == "boolean":
        return form.boolean(key)
    return form.get(key)


def settled(state, ident):
    inst = state.find("db_instances", ident)
    if inst["status"] != "available":
        raise ApiError("Client.InvalidDBInstanceState",
                       "The DB instance '%s' is %s." % (ident, inst["status"]))
    return inst


def document(inst, region):
    """The DBInstance element of an answer."""
    pending = {k: v for k, v in inst["pending"].items() if v is not None}
    return {
        "DBInstanceIdentifier": inst["identifier"],
        "DBInstanceClass": inst["instance_class"],
        "Engine": inst["engine"],
        "EngineVersion": inst["engine_version"],
        "DBInstanceStatus": inst["status"],
        "MasterUsername": inst["master_username"],
        "DBName": inst["db_name"],
        "Endpoint": {"Address": "%s.%s.rdb.localhost" % (inst["identifier"], region),
                     "Port": inst["port"],
                     # The instance's own private address: a replica's is its own.
                     "UlmixPrivateAddress": inst["replica_private_address"] if inst["source"]
                     else inst["master_private_address"]},
        "AllocatedStorage": inst["allocated_storage"],
        "InstanceCreateTime": inst["created"],
        "PreferredBackupWindow": inst["backup_window"],
        "BackupRetentionPeriod": inst["backup_retention_period"],
        "BinlogRetentionPeriod": inst["binlog_retention_period"],
        "DBSecurityGroups": Entries("DBSecurityGroup", [
            {"DBSecurityGroupName": g, "Status": "active"} for g in inst["security_groups"]]),
        "DBParameterGroups": Entries("DBParameterGroup", [
            {"DBParameterGroupName": inst["parameter_group"], "ParameterApplyStatus": "in-sync"}]),
        "AvailabilityZone": inst["availability_zone"],
        "PreferredMaintenanceWindow": inst["maintenance_window"],
        "CACertificateIdentifier": inst["ca_certificate"],
        "PendingModifiedValues": pending,
        "MultiAZ": inst["multi_az"],
        "AutoMinorVersionUpgrade": inst["auto_minor_version_upgrade"],
        "ReadReplicaSourceDBInstanceIdentifier": inst["source"],
        "ReadReplicaDBInstanceIdentifiers": Entries("ReadReplicaDBInstanceIdentifier",
                                                    inst["replicas"]),
        "LicenseModel": inst["license_model"],
        "OptionGroupMemberships": Entries("OptionGroupMembership", []),
        "PubliclyAccessible": inst["publicly_accessible"],
        "StatusInfos": Entries("DBInstanceStatusInfo", [
            {"StatusType": "read replication", "Normal": True, "Status": "replicating"}]
            if inst["source"] else []),
        "AccountingType": inst["accounting_type"],
        "NextMonthAccountingType": inst["accounting_type"],
        "UlmixStorageType": inst["storage_type"],
        "UlmixNetworkId": inst["network_id"],
        "UlmixMasterPrivateAddress": inst["master_private_address"],
        "UlmixSlavePrivateAddress": inst["slave_private_address"],
        "ExternalReplicationInfo": inst["external"],
        "VpcSecurityGroups": None,
    }


def answer(inst, region):
    return {"DBInstance": document(inst, region)}


def new_instance(ident, form, engine):
    return {
        "identifier": ident, "status": "creating", "engine": engine,
        "engine_version": form.get("EngineVersion") or ENGINES.get(engine, "1.0"),
        "instance_class": form.get("DBInstanceClass"),
        "master_username": form.get("MasterUsername"),
        "_password": form.get("MasterUserPassword"),
        "db_name": form.get("DBName"),
        # Port 0 (or none) is the engine's own port.
        "port": form.integer("Port") or ENGINE_PORTS.get(engine, 3306),
        "allocated_storage": form.integer("AllocatedStorage"),
        "backup_window": form.get("PreferredBackupWindow"),
        "maintenance_window": form.get("PreferredMaintenanceWindow"),
        "ca_certificate": form.get("CACertificateIdentifier"),
        "backup_retention_period": form.integer("BackupRetentionPeriod", 1),
        "binlog_retention_period": None,
        "security_groups": form.member_list("DBSecurityGroups") or [],
        "parameter_group": form.get("DBParameterGroupName") or DEFAULT_PARAMETER_GROUPS[engine],
        "availability_zone": form.get("AvailabilityZone") or "east-11",
        "multi_az": form.boolean("MultiAZ") or False,
        "auto_minor_version_upgrade": form.boolean("AutoMinorVersionUpgrade") or False,
        "license_model": form.get("LicenseModel") or "general-public-license",
        "publicly_accessible": form.boolean("PubliclyAccessible") or False,
        "accounting_type": form.get("AccountingType") or "2",
        "storage_type": form.integer("UlmixStorageType"),
        "network_id": form.get("UlmixNetworkId"),
        "master_private_address": form.get("UlmixMasterPrivateAddress"),
        "slave_private_address": form.get("UlmixSlavePrivateAddress"),
        "replica_private_address": form.get("UlmixReadReplicaPrivateAddress"),
        "source": None, "replicas": [], "external": None, "pending": {},
        "created": now_text(),
    }


@FAMILY.action("CreateDBInstance")
def create_db_instance(state, form, region):
    ident = form.required("DBInstanceIdentifier")
    for key in ("AllocatedStorage", "DBInstanceClass", "Engine", "MasterUsername",
                "MasterUserPassword"):
        form.required(key)
    # The engine is taken in any case and kept in the service's own spelling ("MySQL").
    engine = {name.lower(): name for name in ENGINES}.get((form.get("Engine") or "").lower())
    if engine is None:
        raise invalid("Engine", form.get("Engine"))
    if ident in state.table("db_instances"):
        raise duplicate("DBInstanceIdentifier", ident, "DB instance")
    inst = new_instance(ident, form, engine)
    state.table("db_instances")[ident] = inst
    state.schedule(inst, "db_instance_create", {"status": "available"})
    record_event(state, "db-instance", ident, "creation", "DB instance created")
    return answer(inst, region)


@FAMILY.action("CreateDBInstanceReadReplica")
def create_read_replica(state, form, region):
    ident = form.required("DBInstanceIdentifier")
    source = settled(state, form.required("SourceDBInstanceIdentifier"))
    if ident in state.table("db_instances"):
        raise duplicate("DBInstanceIdentifier", ident, "DB instance")
    inst = new_instance(ident, form, source["engine"])
    for field in ("engine_version", "master_username", "allocated_storage", "db_name",
                  "security_groups", "parameter_group"):
        inst[field] = source[field]
    inst["instance_class"] = form.get("DBInstanceClass") or source["instance_class"]
    inst["source"] = source["identifier"]
    source["replicas"].append(ident)
    state.table("db_instances")[ident] = inst
    state.schedule(inst, "db_instance_create", {"status": "available"})
    return answer(inst, region)


@FAMILY.action("DescribeDBInstances")
def describe_db_instances(state, form, region):
    ident = form.get("DBInstanceIdentifier")
    if ident is not None:
        found = [state.find("db_instances", ident)]
    else:
        found = sorted(state.table("db_instances").values(), key=lambda i: i["identifier"])
    page, marker = marker_page(found, form)
    return {"DBInstances": Entries("DBInstance", [document(i, region) for i in page]),
            "Marker": marker}


@FAMILY.action("ModifyDBInstance")
def modify_db_instance(state, form, region):
    inst = settled(state, form.required("DBInstanceIdentifier"))
    now = form.boolean("ApplyImmediately") or False
    changes = {}
    for key, field, how in MODIFIABLE:
        value = read(form, key, how)
        if value is not None and value != inst[field]:
            changes[field] = (key, value)
    if form.has("MasterUserPassword"):
        if now:
            inst["_password"] = form.get("MasterUserPassword")
        else:
            inst["pending"]["MasterUserPassword"] = form.get("MasterUserPassword")
    for key, field in (("PreferredBackupWindow", "backup_window"),
                       ("PreferredMaintenanceWindow", "maintenance_window"),
                       ("CACertificateIdentifier", "ca_certificate"),
                       ("DBParameterGroupName", "parameter_group"),
                       ("AccountingType", "accounting_type")):
        if form.get(key):
            inst[field] = form.get(key)
    # With the flag, the period is kept while the flag is set and dropped when it is cleared.
    flag = form.boolean("CustomBinlogRetentionPeriod")
    if flag is False:
        inst["binlog_retention_period"] = None
    elif form.has("BinlogRetentionPeriod"):
        inst["binlog_retention_period"] = form.integer("BinlogRetentionPeriod")
    if form.boolean("AutoMinorVersionUpgrade") is not None:
        inst["auto_minor_version_upgrade"] = form.boolean("AutoMinorVersionUpgrade")
    groups = form.member_list("DBSecurityGroups")
    if groups is not None:
        inst["security_groups"] = groups
    new_id = form.get("NewDBInstanceIdentifier")
    if new_id and new_id != inst["identifier"]:
        if new_id in state.table("db_instances"):
            raise duplicate("NewDBInstanceIdentifier", new_id, "DB instance")
        state.rename("db_instances", inst, new_id)
    if now:
        for field, (_, value) in changes.items():
            inst[field] = value
    else:
        for field, (key, value) in changes.items():
            inst["pending"][key] = value
    inst["status"] = "modifying"
    state.schedule(inst, "db_instance_modify", {"status": "available"})
    return answer(inst, region)


@FAMILY.action("ModifyDBInstanceNetwork")
def modify_db_instance_network(state, form, region):
    inst = settled(state, form.required("DBInstanceIdentifier"))
    for key, field in (("UlmixNetworkId", "network_id"),
                       ("UlmixMasterPrivateAddress", "master_private_address"),
                       ("UlmixSlavePrivateAddress", "slave_private_address")):
        if form.has(key):
            inst[field] = form.get(key)
    inst["status"] = "modifying"
    state.schedule(inst, "db_instance_modify", {"status": "available"})
    return answer(inst, region)


def apply_pending(inst):
    for key, field, _ in MODIFIABLE:
        if key in inst["pending"]:
            inst[field] = inst["pending"][key]
    if "MasterUserPassword" in inst["pending"]:
        inst["_password"] = inst["pending"]["MasterUserPassword"]
    inst["pending"] = {}
    inst["status"] = "available"


@FAMILY.action("RebootDBInstance")
def reboot_db_instance(state, form, region):
    inst = settled(state, form.required("DBInstanceIdentifier"))
    kind = form.get("UlmixRebootType")
    if kind is not None and kind not in ("0", "1", "2", "3"):
        raise invalid("UlmixRebootType", kind)
    inst["status"] = "rebooting"
    state.schedule(inst, "db_instance_modify", apply_pending)
    record_event(state, "db-instance", inst["identifier"], "availability", "DB instance restarted")
    return answer(inst, region)


@FAMILY.action("DeleteDBInstance")
def delete_db_instance(state, form, region):
    inst = settled(state, form.required("DBInstanceIdentifier"))
    if not form.boolean("SkipFinalSnapshot"):
        if not form.get("FinalDBSnapshotIdentifier"):
            raise missing("FinalDBSnapshotIdentifier")
        # Taken when the instance is gone (the snapshots family's remove hook).
        inst["_final_snapshot"] = form.get("FinalDBSnapshotIdentifier")
    inst["status"] = "deleting"
    record_event(state, "db-instance", inst["identifier"], "deletion", "DB instance deleted")
    state.schedule(inst, "db_instance_delete", {}, remove=True)
    return answer(inst, region)


@FAMILY.on_remove("db_instances")
def forget_replica(state, inst):
    source = state.table("db_instances").get(inst["source"] or "")
    if source and inst["identifier"] in source["replicas"]:
        source["replicas"].remove(inst["identifier"])


def transition(status, then=None):
    """An operation that puts the instance into `status` for a while."""
    def handler(state, form, region):
        inst = settled(state, form.required("DBInstanceIdentifier"))
        if then:
            then(inst, form)
        inst["status"] = status
        state.schedule(inst, "db_instance_modify", {"status": "available"})
        return answer(inst, region)
    return handler


def set_external_master(inst, form):
    for key in ("BinlogFileName", "BinlogPosition", "MasterHost", "ReplicationUserName",
                "ReplicationUserPassword"):
        form.required(key)
    form.integer("BinlogPosition")
    inst["external"] = {"ExternalMasterAddress": form.get("MasterHost"),
                        "ExternalReplicationStatus": "stopped",
                        "ReplicationAddresses": Entries("ReplicationAddress", []),
                        "ReplicationPrivateAddresses": Entries("ReplicationPrivateAddress", [])}


def replication(status):
    def change(inst, form):
        if inst["external"] is None:
            raise ApiError("Client.InvalidDBInstanceState",
                           "The DB instance '%s' has no external master." % inst["identifier"])
        inst["external"]["ExternalReplicationStatus"] = status
    return change


def upgrade_engine(inst, form):
    inst["engine_version"] = form.required("EngineVersion")


for _action, _status, _then in (
        ("CancelDBInstanceForUpgrade", "modifying", None),
        ("PrepareDBInstanceForUpgrade", "modifying", None),
        ("UpgradeDBInstance", "upgrading", None),
        ("UpgradeDBEngineVersion", "upgrading", upgrade_engine),
        ("SetExternalMaster", "modifying", set_external_master),
        ("ResetExternalMaster", "modifying", lambda inst, form: inst.update(external=None)),
        ("StartReplication", "modifying", replication("running")),
        ("StopReplication", "modifying", replication("stopped"))):
    FAMILY.action(_action)(transition(_status, _then))


@DB_INSTANCES.seeder
def seed_db_instance(state, spec, region):
    from cloud.core import Form
    ident = spec.pop("identifier", "db1")
    create_db_instance(state, Form([
        ("DBInstanceIdentifier", ident), ("AllocatedStorage", "20"),
        ("DBInstanceClass", "db.small"), ("Engine", spec.pop("engine", "MySQL")),
        ("MasterUsername", "admin"), ("MasterUserPassword", "seeded-password")]), region)
    inst = state.find("db_instances", ident)
    inst["status"] = "available"
    return inst
