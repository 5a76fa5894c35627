"""DevOps backup rules and backups. A rule is named by the caller and belongs to an
instance that must exist; the service sets its backup time (a cron expression)
and its generation count. Rules change at once and go with their instance.
Backups are made by the service alone: here they come through the control path
(`POST /_fake/objects/devops_backups`) and can be read, listed and deleted; a
file size may pass 2^31. Missing objects answer
"Client.InvalidParameterNotFound.BackupRule" or ".Backup" (404)."""

from cloud.core import ApiError, now_text
from cloud.rest import RestFamily
from cloud.devops.common import body, text, view

FAMILY = RestFamily("devops_backups")
RULES = FAMILY.kind("devops_backup_rules", id_field="backupRuleName", not_found="BackupRule")
BACKUPS = FAMILY.kind("devops_backups", id_field="backupId", not_found="Backup")
# The members that name objects of other kinds (core.check_named): a rule's instance.
FAMILY.names({"CreateBackupRule": {"body.instanceId": "devops_instances"}})
BACKUP_TIME = "0 3 * * *"
GENERATION = 7


def new_rule(state, name, instance_id, description):
    if not name:
        raise ApiError("Client.InvalidParameter", "The parameter backupRuleName is required.")
    table = state.table("devops_backup_rules")
    if name in table:
        raise ApiError("Client.InvalidParameterDuplicate.BackupRuleName",
                       "The backup rule %s already exists." % name, 409)
    rule = {"backupRuleName": name, "instanceId": instance_id, "description": description,
            "backupTime": BACKUP_TIME, "generation": GENERATION}
    table[name] = rule
    return rule


@FAMILY.route("POST", "/v1/backupRules")
def create_backup_rule(state, req, region):
    doc = body(req)
    return {"backupRule": view(new_rule(state, text(doc, "backupRuleName", True),
                                        text(doc, "instanceId", True),
                                        text(doc, "description") or ""))}


@FAMILY.route("GET", "/v1/backupRules")
def list_backup_rules(state, req, region):
    return {"backupRules": [view(r) for r in state.table("devops_backup_rules").values()]}


@FAMILY.route("GET", "/v1/backupRules/{BackupRuleName}")
def get_backup_rule(state, req, region):
    return {"backupRule": view(state.find("devops_backup_rules", req.label("BackupRuleName")))}


@FAMILY.route("PUT", "/v1/backupRules/{BackupRuleName}")
def update_backup_rule(state, req, region):
    rule = state.find("devops_backup_rules", req.label("BackupRuleName"))
    doc = body(req)
    new_name = text(doc, "changedBackupRuleName")
    if new_name is not None and new_name != rule["backupRuleName"]:
        if not new_name:
            raise ApiError("Client.InvalidParameter", "The new name must not be empty.")
        if new_name in state.table("devops_backup_rules"):
            raise ApiError("Client.InvalidParameterDuplicate.BackupRuleName",
                           "The backup rule %s already exists." % new_name, 409)
        state.rename("devops_backup_rules", rule, new_name)
    if text(doc, "description") is not None:
        rule["description"] = doc["description"]
    return {"backupRule": view(rule)}


@FAMILY.route("DELETE", "/v1/backupRules/{BackupRuleName}")
def delete_backup_rule(state, req, region):
    rule = state.find("devops_backup_rules", req.label("BackupRuleName"))
    state.remove("devops_backup_rules", rule["backupRuleName"])
    return {}


@RULES.seeder
def seed_backup_rule(state, spec, region):
    return new_rule(state, spec.pop("backupRuleName", "br-seeded"), spec.pop("instanceId"),
                    spec.pop("description", ""))


@FAMILY.route("GET", "/v1/backups")
def list_backups(state, req, region):
    return {"backups": [view(b) for b in state.table("devops_backups").values()]}


@FAMILY.route("GET", "/v1/backups/{BackupId}")
def get_backup(state, req, region):
    return {"backup": view(state.find("devops_backups", req.label("BackupId")))}


@FAMILY.route("DELETE", "/v1/backups/{BackupId}")
def delete_backup(state, req, region):
    backup = state.find("devops_backups", req.label("BackupId"))
    state.remove("devops_backups", backup["backupId"])
    return {}


@BACKUPS.seeder
def seed_backup(state, spec, region):
    ident = spec.pop("backupId", None) or "backup-%d" % state.next_number()
    instance_id = spec.pop("instanceId", "")
    backup = {"backupId": ident, "instanceId": instance_id, "region": region,
              "createTime": now_text(), "fileName": "%s-%s.tar" % (instance_id or "gl", ident),
              "fileSize": 3 * 1024 ** 3}
    state.table("devops_backups")[ident] = backup
    return backup
