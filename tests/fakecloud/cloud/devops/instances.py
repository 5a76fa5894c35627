"""DevOps instances: hosted GitLab servers named by the caller. A new instance is
"CREATING", then "RUNNING" after the delay `devops_instance`; every change
(update, disk extension, network, alert address, reboot, upgrade) makes it
"UPDATING" (or "REBOOTING") for the same delay, and a change asked of an instance
that is not running is refused ("Client.Inoperable.Instance", 409). A deleted
instance is "DELETING" and gone after `devops_instance_delete`. The firewall
group and parameter group an instance names must exist. The root password is
kept out of every answer and of the request log."""

from cloud import passing
from cloud.core import ApiError, Named, now_text
from cloud.rest import RestFamily
from cloud.devops.common import body, integer, text, view

FAMILY = RestFamily("devops_instances",
                    delays={"devops_instance": 0.0, "devops_instance_delete": 0.0},
                    secret_params=("initialRootPassword",))
INSTANCES = FAMILY.kind("devops_instances", id_field="instanceId", not_found="Instance")
# The members that name objects of other kinds (core.check_named): the private LAN an instance
# joins, and the firewall group and parameter group it uses.
_NETWORK = {"body.networkConfig.networkId": Named("private_lans", code="NetworkId",
                                                   also=("net-COMMON_GLOBAL",
                                                         "net-COMMON_PRIVATE"))}
_FIREWALL = {"body.firewallGroupName": "devops_firewall_groups"}
_GROUPS = dict(_FIREWALL, **{"body.parameterGroupName": "devops_parameter_groups"})
FAMILY.names({"CreateInstance": dict(_NETWORK, **_GROUPS), "RestoreInstance": _GROUPS,
              "UpdateInstance": _FIREWALL, "UpdateNetworkInterface": _NETWORK})

ZONES = ("east-11", "east-12", "east-13", "east-14", "east-31", "west-12", "west-13",
         "jp-west-21")
INSTANCE_TYPES = tuple(
    ["c-large", "c-large8"] +
    ["e-large", "e-large8", "e-large16", "e-large24", "e-large32"] +
    ["e-extra-large%d" % n for n in (8, 16, 24, 32, 48)] +
    ["e-double-large%d" % n for n in (16, 24, 32, 48, 64, 96)] +
    ["h2-large", "h2-large8", "h2-large16", "h2-large24", "h2-large32"] +
    ["h2-extra-large%d" % n for n in (8, 16, 24, 32, 48)] +
    ["h2-double-large%d" % n for n in (16, 24, 32, 48, 64, 96)])
GITLAB_VERSIONS = ("16.9.1", "16.10.3", "16.11.2")
DISK_STEP, DISK_MAX = 100, 400
STATES = {"CREATING": 0, "RUNNING": 1, "UPDATING": 2, "REBOOTING": 3, "DELETING": 4}


def set_state(inst, name):
    inst["state"] = name
    inst["status"] = {"code": STATES[name], "name": name}


# A change is asked only of a running instance; a delete is taken in any state.
passing.declare(INSTANCES, "state", settled=("RUNNING",), passing={
    "CREATING": ("RUNNING", ("modify",)),
    "UPDATING": ("RUNNING", ("modify",)),
    "REBOOTING": ("RUNNING", ("modify",)),
    "DELETING": (None, passing.REFUSALS),
}, refusal="Client.Inoperable.Instance", status=409, put=set_state)


def running(inst):
    set_state(inst, "RUNNING")


def instance_type(doc, key="instanceType", required=True):
    value = text(doc, key, required)
    if value is not None and value not in INSTANCE_TYPES:
        raise ApiError("Client.InvalidParameter", "The instance type %s is not known." % value)
    return value


def disk_size(doc):
    size = integer(doc, "diskSize", required=True)
    if size % DISK_STEP or not DISK_STEP <= size <= DISK_MAX:
        raise ApiError("Client.InvalidParameter",
                       "The disk size %d is not one of 100, 200, 300 and 400." % size)
    return size


def network_config(doc):
    config = doc.get("networkConfig")
    if config is None:
        return None
    if not isinstance(config, dict):
        raise ApiError("Client.InvalidParameter", "networkConfig must be an object.")
    out = {k: text(config, k) for k in ("networkId", "privateAddress")
           if text(config, k) is not None}
    return out or None


def object_storage_config(doc):
    config = doc.get("objectStorageConfig")
    if config is None:
        return None
    if not isinstance(config, dict):
        raise ApiError("Client.InvalidParameter", "objectStorageConfig must be an object.")
    account, region = text(config, "account", True), text(config, "region", True)
    if region not in ("jp-east-1", "jp-west-2"):
        raise ApiError("Client.InvalidParameter", "The region %s holds no buckets." % region)
    buckets = config.get("bucketUseObjects") or {}
    if not isinstance(buckets, dict):
        raise ApiError("Client.InvalidParameter", "bucketUseObjects must be an object.")
    # Buckets left unnamed get names of the account's own.
    named = {k: text(buckets, k) or "%s-%s" % (account, k.lower())
             for k in ("containerRegistry", "lfs", "packages")}
    return {"account": account, "region": region, "bucketUseObjects": named}


def new_instance(state, doc, region):
    """An instance from a create or restore body; checks what both share."""
    name = text(doc, "instanceId", required=True)
    table = state.table("devops_instances")
    if not name:
        raise ApiError("Client.InvalidParameter", "The parameter instanceId is required.")
    if name in table:
        raise ApiError("Client.InvalidParameterDuplicate.Instance",
                       "The instance %s already exists." % name, 409)
    kind, size = instance_type(doc), disk_size(doc)
    zone = text(doc, "availabilityZone")
    if zone is not None and zone not in ZONES:
        raise ApiError("Client.InvalidParameter", "The zone %s is not known." % zone)
    firewall = state.find("devops_firewall_groups", text(doc, "firewallGroupName", True))
    group = state.find("devops_parameter_groups", text(doc, "parameterGroupName", True))
    if group.get("instanceId"):
        raise ApiError("Client.Inoperable.ParameterGroup.InUse",
                       "The parameter group %s is used by %s."
                       % (group["parameterGroupName"], group["instanceId"]), 409)
    inst = {"instanceId": name, "instanceType": kind, "diskSize": size,
            "availabilityZone": zone or ZONES[0], "description": text(doc, "description") or "",
            "firewallGroupName": firewall["firewallGroupName"],
            "parameterGroupName": group["parameterGroupName"], "region": region,
            "createTime": now_text(), "gitlabVersion": GITLAB_VERSIONS[0],
            "gitlabUrl": "https://%s.gitlab.devops.example" % name,
            "registryUrl": "https://%s.registry.devops.example" % name,
            "publicIpAddress": "203.0.113.%d" % (len(table) + 10), "to": "",
            "upgradableGitlabVersions": list(GITLAB_VERSIONS[1:])}
    network = network_config(doc)
    if network:
        inst["networkConfig"] = network
    storage = object_storage_config(doc)
    if storage:
        inst["objectStorageConfig"] = storage
    set_state(inst, "CREATING")
    group["instanceId"] = name
    table[name] = inst
    state.schedule(inst, "devops_instance", running)
    return inst


def answer(inst):
    return {"instance": view(inst)}


def find_instance(state, req):
    return state.find("devops_instances", req.label("InstanceId"))


def changing(state, req, new_state="UPDATING"):
    """The instance a change is asked of: it must be running; it is busy for a while."""
    inst = find_instance(state, req)
    if inst["state"] != "RUNNING":
        raise ApiError("Client.Inoperable.Instance",
                       "The instance %s is %s." % (inst["instanceId"], inst["state"]), 409)
    set_state(inst, new_state)
    state.schedule(inst, "devops_instance", running)
    return inst


@FAMILY.route("POST", "/v1/instances")
def create_instance(state, req, region):
    doc = body(req)
    password = text(doc, "initialRootPassword", required=True)
    if len(password) < 8:
        # The refusal never quotes the password.
        raise ApiError("Client.InvalidParameter",
                       "The initial root password needs at least 8 characters.")
    inst = new_instance(state, doc, region)
    inst["_root_password"] = password
    return answer(inst)


@FAMILY.route("POST", "/v1/instances:restore")
def restore_instance(state, req, region):
    doc = body(req)
    backup = state.find("devops_backups", text(doc, "backupId", required=True))
    inst = new_instance(state, doc, region)
    inst["_restored_from"] = backup["backupId"]
    return answer(inst)


@FAMILY.route("GET", "/v1/instances")
def list_instances(state, req, region):
    return {"instances": [view(i) for i in state.table("devops_instances").values()]}


@FAMILY.route("GET", "/v1/instances/{InstanceId}")
def get_instance(state, req, region):
    return answer(find_instance(state, req))


@FAMILY.route("PUT", "/v1/instances/{InstanceId}")
def update_instance(state, req, region):
    doc = body(req)
    kind = instance_type(doc, required=False)
    firewall = text(doc, "firewallGroupName")
    if firewall is not None:
        firewall = state.find("devops_firewall_groups", firewall)["firewallGroupName"]
    description = text(doc, "description")
    inst = changing(state, req)
    for key, value in (("instanceType", kind), ("firewallGroupName", firewall),
                       ("description", description)):
        if value is not None:
            inst[key] = value
    return answer(inst)


@FAMILY.route("DELETE", "/v1/instances/{InstanceId}")
def delete_instance(state, req, region):
    inst = find_instance(state, req)
    if inst["state"] == "DELETING":
        return answer(inst)
    set_state(inst, "DELETING")
    state.schedule(inst, "devops_instance_delete", {}, remove=True)
    return answer(inst)


@FAMILY.route("POST", "/v1/instances/{InstanceId}:extendDisk")
def extend_disk(state, req, region):
    inst = find_instance(state, req)
    if inst["diskSize"] + DISK_STEP > DISK_MAX:
        raise ApiError("Client.InvalidParameter",
                       "The disk of %s cannot grow beyond %d GB." % (inst["instanceId"], DISK_MAX))
    inst = changing(state, req)
    inst["diskSize"] += DISK_STEP
    return answer(inst)


@FAMILY.route("POST", "/v1/instances/{InstanceId}:updateNetworkInterface")
def update_network_interface(state, req, region):
    network = network_config(body(req))
    inst = changing(state, req)
    inst.pop("networkConfig", None)
    if network:
        inst["networkConfig"] = network
    return answer(inst)


@FAMILY.route("POST", "/v1/instances/{InstanceId}:setupAlert")
def setup_alert(state, req, region):
    to = text(body(req), "to", required=True)
    inst = changing(state, req)
    inst["to"] = to
    return answer(inst)


@FAMILY.route("POST", "/v1/instances/{InstanceId}:reboot")
def reboot_instance(state, req, region):
    return answer(changing(state, req, "REBOOTING"))


@FAMILY.route("POST", "/v1/instances/{InstanceId}:upgrade")
def upgrade_instance(state, req, region):
    version = text(body(req), "gitlabVersion", required=True)
    inst = find_instance(state, req)
    if version not in inst["upgradableGitlabVersions"]:
        raise ApiError("Client.InvalidParameter",
                       "%s cannot be upgraded to %s." % (inst["instanceId"], version))
    inst = changing(state, req)
    inst["gitlabVersion"] = version
    inst["upgradableGitlabVersions"] = [
        v for v in GITLAB_VERSIONS if GITLAB_VERSIONS.index(v) > GITLAB_VERSIONS.index(version)]
    return answer(inst)


@FAMILY.route("GET", "/v1/instances/{InstanceId}/metrics/{MetricsName}")
def get_instance_metrics(state, req, region):
    inst = find_instance(state, req)
    name = req.label("MetricsName")
    if name not in ("cpu", "memory", "disk"):
        raise ApiError("Client.InvalidParameter", "The metric %s is not known." % name)
    start, end = req.arg("startTime"), req.arg("endTime")
    if not start or not end:
        raise ApiError("Client.InvalidParameter", "startTime and endTime are required.")
    # Made up from the names, so that the same call answers the same.
    base = sum(map(ord, inst["instanceId"] + name)) % 50
    return {"metrics": [{"timestamp": stamp, "timezone": "Asia/Tokyo", "value": base + i * 0.5,
                         "maxValue": base + i + 1.0, "minValue": float(base)}
                        for i, stamp in enumerate((start, end))]}


@INSTANCES.seeder
def seed_instance(state, spec, region):
    doc = {"instanceId": spec.pop("instanceId", "gl-seeded"),
           "instanceType": spec.pop("instanceType", "c-large"),
           "diskSize": spec.pop("diskSize", 100),
           "firewallGroupName": spec.pop("firewallGroupName"),
           "parameterGroupName": spec.pop("parameterGroupName")}
    inst = new_instance(state, doc, region)
    running(inst)
    return inst


@FAMILY.on_remove("devops_instances")
def forget_instance(state, inst):
    """A gone instance frees its parameter group (its backup rules stay, by instance ID)."""
    group = state.table("devops_parameter_groups").get(inst["parameterGroupName"])
    if group is not None and group.get("instanceId") == inst["instanceId"]:
        group["instanceId"] = ""
