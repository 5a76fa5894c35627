"""Instance backup rules and backup instances: a rule covers instances (named by their unique
IDs) and keeps at most BackupInstanceMaxCount backups of each; CreateBackupInstances takes one
backup of every covered instance (`creating` -> `available`), the oldest beyond the count
going; CopyFromBackupInstance runs a new instance from an available backup. Every call on a
rule adds to its activity log."""

from cloud.computing import instances
from cloud.core import ApiError, Family, Form, invalid, not_found, now_text

FAMILY = Family("instance_backups", delays={"instance_backup_create": 0.0})
RULES = FAMILY.kind("instance_backup_rules", id_field="rule_id",
                    not_found="InstanceBackupRuleId")
# What the copy's run names must exist, as RunInstances' (core.check_named).
FAMILY.names({"CopyFromBackupInstance": {
    "SecurityGroup.n": "security_groups",
    "NetworkInterface.n.SecurityGroupId.n": "security_groups"}})

TIME_SLOTS = [str(n) for n in range(1, 13)]


def _max_count(form, default=None):
    count = form.integer("BackupInstanceMaxCount", default)
    if count is None or not 1 <= count <= 10:
        raise invalid("BackupInstanceMaxCount", form.get("BackupInstanceMaxCount"))
    return count


def _time_slot(form, default=None):
    slot = form.get("TimeSlotId") or default
    if slot not in TIME_SLOTS:
        raise invalid("TimeSlotId", slot)
    return slot


def _covered(state, uids):
    out = []
    for uid in uids:
        inst = state.table("instances").holder("unique_id", uid)
        if inst is None:
            raise not_found("Instance", uid)
        out.append({"instance_id": inst["instance_id"], "unique_id": uid,
                    "image_id": inst["image_id"], "backups": []})
    return out


def _log(rule, operation, detail, covered=None, backup=None):
    rule["activities"].append({
        "operation": operation, "status": "success", "detail": detail,
        "start": now_text(), "end": now_text(),
        "instance_uid": covered["unique_id"] if covered else "",
        "backup_uid": backup["unique_id"] if backup else ""})


def rule_doc(rule):
    return {"instanceBackupRuleId": rule["rule_id"],
            "instanceBackupRuleName": rule["name"],
            "availabilityZone": rule["availability_zone"], "regionName": rule["region"],
            "description": rule["description"], "status": rule["status"],
            "backupInstanceMaxCount": rule["max_count"], "timeSlotId": rule["time_slot"],
            "instancesSet": [{
                "instanceId": c["instance_id"], "instanceUniqueId": c["unique_id"],
                "backupInstancesSet": [{"backupInstanceUniqueId": b["unique_id"],
                                        "backupInstanceCreateTime": b["created"],
                                        "status": b["status"]} for b in c["backups"]]}
                for c in rule["covered"]]}


@RULES.seeder
def seed_rule(state, spec, region):
    pairs = [("BackupInstanceMaxCount", str(spec.pop("max_count", 3))),
             ("TimeSlotId", spec.pop("time_slot", "1")),
             ("InstanceBackupRuleName", spec.pop("name", ""))]
    uids = spec.pop("instance_unique_ids", [])
    pairs += [("InstanceUniqueId.%d" % (n + 1), u) for n, u in enumerate(uids)] or \
        [("InstanceUniqueId", "")]
    rule_id = create_rule(state, Form(pairs), region)["instanceBackupRule"]["instanceBackupRuleId"]
    return state.find("instance_backup_rules", rule_id)


@FAMILY.action("CreateInstanceBackupRule")
def create_rule(state, form, region):
    count = _max_count(form)
    slot = _time_slot(form)
    uids = form.text_list("InstanceUniqueId")
    if uids is None:
        raise ApiError("Client.InvalidParameterNull.InstanceUniqueId",
                       "The parameter InstanceUniqueId is required.")
    rule_id = state.unique("ibr")
    rule = {"rule_id": rule_id, "name": form.get("InstanceBackupRuleName") or rule_id,
            "description": form.get("Description", ""), "region": region,
            "availability_zone": region + "a", "status": "available", "max_count": count,
            "time_slot": slot, "covered": _covered(state, [u for u in uids if u]),
            "activities": []}
    state.table("instance_backup_rules")[rule_id] = rule
    _log(rule, "create", "rule created")
    return {"instanceBackupRule": rule_doc(rule), "return": True}


@FAMILY.action("ModifyInstanceBackupRuleAttribute")
def modify_rule(state, form, region):
    rule = state.find("instance_backup_rules", form.required("InstanceBackupRuleId"))
    if form.has("BackupInstanceMaxCount"):
        rule["max_count"] = _max_count(form)
    if form.has("TimeSlotId"):
        rule["time_slot"] = _time_slot(form)
    if form.has("InstanceBackupRuleName"):
        rule["name"] = form.get("InstanceBackupRuleName")
    if form.has("Description"):
        rule["description"] = form.get("Description")
    _log(rule, "modify", "rule changed")
    return {"return": True}


@FAMILY.action("DescribeInstanceBackupRules")
def describe_rules(state, form, region):
    return {"instanceBackupRulesSet": [
        rule_doc(r) for r in state.select(form, "InstanceBackupRuleId", "instance_backup_rules")]}


@FAMILY.action("DescribeInstanceBackupRuleActivities")
def describe_activities(state, form, region):
    rule = state.find("instance_backup_rules", form.required("InstanceBackupRuleId"))
    entries = rule["activities"]
    limit = form.integer("MaxRecords")
    if limit is not None:
        entries = entries[-limit:] if limit > 0 else []
    return {"instanceBackupRuleId": rule["rule_id"], "instanceBackupRuleName": rule["name"],
            "activitiesSet": [{"operation": a["operation"], "status": a["status"],
                               "detail": a["detail"], "startDateTime": a["start"],
                               "endDateTime": a["end"], "instanceUniqueId": a["instance_uid"],
                               "backupInstanceUniqueId": a["backup_uid"]} for a in entries]}


@FAMILY.action("RefreshInstanceBackupRule")
def refresh_rule(state, form, region):
    rule = state.find("instance_backup_rules", form.required("InstanceBackupRuleId"))
    # Instances that are gone leave the rule; their backups stay copyable until it is deleted.
    live = {i["unique_id"] for i in state.table("instances").scan()}
    rule["covered"] = [c for c in rule["covered"] if c["unique_id"] in live or c["backups"]]
    _log(rule, "refresh", "rule refreshed")
    return {"return": True}


@FAMILY.action("DeleteInstanceBackupRule")
def delete_rule(state, form, region):
    rule_id = form.required("InstanceBackupRuleId")
    state.find("instance_backup_rules", rule_id)
    state.remove("instance_backup_rules", rule_id)
    return {"return": True}


def _settle_backups(rule):
    for covered in rule["covered"]:
        for backup in covered["backups"]:
            if backup["status"] == "creating":
                backup["status"] = "available"


@FAMILY.action("CreateBackupInstances")
def create_backups(state, form, region):
    rule = state.find("instance_backup_rules", form.required("InstanceBackupRuleId"))
    for covered in rule["covered"]:
        backup = {"unique_id": state.unique("bi"), "created": now_text(), "status": "creating",
                  "image_id": covered["image_id"]}
        covered["backups"].append(backup)
        del covered["backups"][:-rule["max_count"]]
        _log(rule, "backup", "backup instance created", covered, backup)
    state.schedule(rule, "instance_backup_create", _settle_backups)
    return {"instanceBackupRule": rule_doc(rule), "return": True}


def _backup(state, uid):
    def backups(rule):
        return [b for covered in rule["covered"] for b in covered["backups"]
                if b["unique_id"] == uid]
    rule = state.table("instance_backup_rules").first(backups)
    if rule is None:
        raise not_found("BackupInstanceUniqueId", uid)
    return backups(rule)[0]


@FAMILY.action("CopyFromBackupInstance")
def copy_from_backup(state, form, region):
    backup = _backup(state, form.required("BackupInstanceUniqueId"))
    if backup["status"] != "available":
        raise ApiError("Client.Inoperable.BackupInstance",
                       "The backup instance is %s." % backup["status"])
    pairs = [("ImageId", backup["image_id"])]
    pairs += [(k, v) for k, v in form.pairs
              if k.split(".")[0] in ("InstanceId", "InstanceType", "AccountingType",
                                     "Description", "DisableApiTermination",
                                     "NetworkInterface", "SecurityGroup")]
    run = instances.run_instances(state, Form(pairs), region)
    inst = state.find("instances", run["instancesSet"][0]["instanceId"])
    return {"reservationId": run["reservationId"], "ownerId": run["ownerId"],
            "groupSet": run["groupSet"], "instance": instances.describe_item(state, inst),
            "return": True}
