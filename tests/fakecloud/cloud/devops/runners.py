"""DevOps runners and their registrations with GitLab instances.

A runner is named by the caller; its status is CREATING, then RUNNING after the
delay `devops_runner`; a deleted one is DELETING and gone after the same delay.
An instance-type change (only on a RUNNING runner) and every registration
change (register, move to another parameter group, unregister) put the runner
into MODIFYING or UPDATING until `devops_runner_modify` has passed; a rename,
a new concurrency or description hold at once. A registration gets an ID and
reports as its runner token the nine characters after the prefix of the
authentication token it was made with; unregistering revokes the token unless
the query flag disableTokenRevocation is "true". The tokens are secrets: the
request log and the state dump mask them. The GitLab URL is kept with a
trailing "/". Missing objects answer "Client.InvalidParameterNotFound.Runner",
".Registration" or ".ParameterGroup" (404)."""

import re
import secrets

from cloud import passing
from cloud.core import ApiError, Named, now_text
from cloud.rest import RestFamily

FAMILY = RestFamily("devops_runners",
                    delays={"devops_runner": 0.0, "devops_runner_modify": 0.0},
                    secret_params=("authenticationToken", "token"))
RUNNERS = FAMILY.kind("devops_runners", id_field="runnerName", not_found="Runner")
# The members that name objects of other kinds (core.check_named): the private LAN a runner
# joins.
FAMILY.names({"CreateRunner": {"body.networkConfig.networkId": Named(
    "private_lans", code="NetworkId", also=("net-COMMON_GLOBAL", "net-COMMON_PRIVATE"))}})
REGISTRATIONS = FAMILY.kind("devops_runner_registrations", id_field="registrationId",
                            not_found="Registration")
# Kept in this family's store by the parameter-group module.
GROUPS = "devops_runner_parameter_groups"

RUNNER_STATES = {"CREATING": 0, "RUNNING": 1, "MODIFYING": 2, "UPDATING": 2, "DELETING": 3}


def set_status(runner, name):
    runner["status"] = {"code": RUNNER_STATES[name], "name": name}


# A runner on its way takes no change, one on its way out nothing at all.
passing.declare(RUNNERS, "status", settled=("RUNNING",), passing={
    "CREATING": ("RUNNING", ("modify",)),
    "MODIFYING": ("RUNNING", ("modify",)),
    "UPDATING": ("RUNNING", ("modify",)),
    "DELETING": (None, passing.REFUSALS),
}, refusal="Client.Inoperable.Runner", status=409,
    get=lambda runner: runner["status"]["name"], put=set_status)

INSTANCE_TYPE_RE = re.compile(r"^(c|e|h2)-(small|medium|large|extra-large|double-large)\d*$")
NAME_RE = re.compile(r"^[0-9a-zA-Z-]{1,30}$")
TOKEN_PREFIX = "glrt-"


def invalid(message):
    return ApiError("Client.InvalidParameter", message)


def body(req):
    doc = req.document if req.document is not None else {}
    if not isinstance(doc, dict):
        raise invalid("The body must be a JSON object.")
    return doc


def text(doc, key, required=False):
    value = doc.get(key)
    if value is None:
        if required:
            raise invalid("The parameter %s is required." % key)
        return None
    if not isinstance(value, str) or (required and not value):
        raise invalid("The parameter %s must be a non-empty string." % key)
    return value


def concurrency(doc):
    value = doc.get("concurrent")
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value <= 50:
        raise invalid("concurrent must be an integer from 1 to 50.")
    return value


def view(runner):
    return {k: v for k, v in runner.items() if not k.startswith("_")}


def registration_view(reg):
    return {k: v for k, v in reg.items() if k != "runnerName"}


@REGISTRATIONS.dumper
def dump_registration(state, reg):
    return dict(reg, token="****")


def registrations_of(state, name):
    return state.table("devops_runner_registrations").where(lambda r: r["runnerName"] == name)


def find(state, kind, ident):
    """The object, or its not-found code with the REST status 404."""
    try:
        return state.find(kind, ident)
    except ApiError as exc:
        exc.status = 404
        raise


def find_runner(state, req):
    return find(state, "devops_runners", req.label("RunnerName"))


def find_registration(state, runner, ident):
    reg = state.table("devops_runner_registrations").get(ident)
    if reg is None or reg["runnerName"] != runner["runnerName"]:
        raise ApiError("Client.InvalidParameterNotFound.Registration",
                       "No registration %s." % ident, 404)
    return reg


def check_group(state, name):
    if name:
        find(state, GROUPS, name)


def running(runner):
    runner["status"] = {"code": 1, "name": "RUNNING"}


def busy(state, runner, name):
    """The runner changes until `devops_runner_modify` has passed."""
    runner["status"] = {"code": 2, "name": name}
    state.schedule(runner, "devops_runner_modify", running)


@FAMILY.route("POST", "/v1/runners")
def create_runner(state, req, region):
    doc = body(req)
    name, kind = text(doc, "runnerName", True), text(doc, "instanceType", True)
    if not NAME_RE.match(name):
        raise invalid("runnerName must be 1 to 30 letters, digits and hyphens.")
    if not INSTANCE_TYPE_RE.match(kind):
        raise invalid("The instance type %s is not offered." % kind)
    table = state.table("devops_runners")
    if name in table:
        raise ApiError("Client.InvalidParameterDuplicate.RunnerName",
                       "The runner %s already exists." % name, 409)
    concurrent = concurrency(doc)
    runner = {"runnerName": name, "instanceType": kind,
              "concurrent": 1 if concurrent is None else concurrent,
              "availabilityZone": text(doc, "availabilityZone") or region + "a",
              "description": text(doc, "description") or "", "region": region,
              "createTime": now_text(), "publicIpAddress": "198.51.100.%d" % (len(table) + 10),
              "runnerVersion": "16.11.0", "systemId": "r_" + secrets.token_hex(6),
              "status": {"code": 0, "name": "CREATING"}}
    network = doc.get("networkConfig")
    if network is not None:
        if not isinstance(network, dict):
            raise invalid("networkConfig must be an object.")
        runner["networkConfig"] = {"networkId": text(network, "networkId") or "",
                                   "privateAddress": text(network, "privateAddress") or ""}
    table[name] = runner
    state.schedule(runner, "devops_runner", running)
    return {"runner": view(runner)}


@FAMILY.route("GET", "/v1/runners")
def list_runners(state, req, region):
    return {"runners": [view(r) for r in state.table("devops_runners").values()]}


@FAMILY.route("GET", "/v1/runners/{RunnerName}")
def get_runner(state, req, region):
    return {"runner": view(find_runner(state, req))}


@FAMILY.route("PUT", "/v1/runners/{RunnerName}")
def update_runner(state, req, region):
    runner = find_runner(state, req)
    doc = body(req)
    new_name = text(doc, "changedRunnerName")
    concurrent = concurrency(doc)
    description = text(doc, "description")
    if new_name is not None and new_name != runner["runnerName"]:
        if not NAME_RE.match(new_name):
            raise invalid("changedRunnerName must be 1 to 30 letters, digits and hyphens.")
        if new_name in state.table("devops_runners"):
            raise ApiError("Client.InvalidParameterDuplicate.RunnerName",
                           "The runner %s already exists." % new_name, 409)
        for reg in registrations_of(state, runner["runnerName"]):
            reg["runnerName"] = new_name
        state.rename("devops_runners", runner, new_name)
    if concurrent is not None:
        runner["concurrent"] = concurrent
    if description is not None:
        runner["description"] = description
    return {"runner": view(runner)}


@FAMILY.route("POST", "/v1/runners/{RunnerName}:modifyInstanceType")
def modify_runner_instance_type(state, req, region):
    runner = find_runner(state, req)
    kind = text(body(req), "instanceType", True)
    if not INSTANCE_TYPE_RE.match(kind):
        raise invalid("The instance type %s is not offered." % kind)
    if runner["status"]["name"] != "RUNNING":
        raise ApiError("Client.Inoperable.Runner",
                       "The runner is %s." % runner["status"]["name"], 409)
    runner["instanceType"] = kind
    busy(state, runner, "MODIFYING")
    return {"runner": view(runner)}


@FAMILY.route("DELETE", "/v1/runners/{RunnerName}")
def delete_runner(state, req, region):
    runner = find_runner(state, req)
    runner["status"] = {"code": 3, "name": "DELETING"}
    state.schedule(runner, "devops_runner", {}, remove=True)
    return {"runner": view(runner)}


@FAMILY.on_remove("devops_runners")
def forget_registrations(state, runner):
    for reg in registrations_of(state, runner["runnerName"]):
        state.table("devops_runner_registrations").pop(reg["registrationId"], None)


@FAMILY.route("POST", "/v1/runners/{RunnerName}/registrations")
def register_runner(state, req, region):
    runner = find_runner(state, req)
    doc = body(req)
    token = text(doc, "authenticationToken", True)
    url = text(doc, "gitlabUrl", True)
    group = text(doc, "parameterGroupName") or ""
    if not token.startswith(TOKEN_PREFIX) or len(token) < 15:
        raise invalid("The authentication token is not a runner authentication token.")
    if not re.match(r"^https?://[^/\s]+", url):
        raise invalid("gitlabUrl must be an http or https URL.")
    check_group(state, group)
    ident = str(state.next_number())
    state.table("devops_runner_registrations")[ident] = {
        "runnerName": runner["runnerName"], "registrationId": ident,
        "gitlabUrl": url if url.endswith("/") else url + "/", "parameterGroupName": group,
        "token": token[5:14], "status": {"code": 1, "name": "RUNNING"}}
    busy(state, runner, "UPDATING")
    return {"runner": view(runner)}


@FAMILY.route("GET", "/v1/runners/{RunnerName}/registrations")
def list_runner_registrations(state, req, region):
    runner = find_runner(state, req)
    return {"registrations": [registration_view(r)
                              for r in registrations_of(state, runner["runnerName"])]}


@FAMILY.route("PUT", "/v1/runners/{RunnerName}/registrations/{RegistrationId}")
def update_runner_registration(state, req, region):
    runner = find_runner(state, req)
    reg = find_registration(state, runner, req.label("RegistrationId"))
    group = text(body(req), "parameterGroupName", True)
    check_group(state, group)
    reg["parameterGroupName"] = group
    busy(state, runner, "UPDATING")
    return {"runner": view(runner)}


@FAMILY.route("DELETE", "/v1/runners/{RunnerName}/registrations/{RegistrationId}")
def unregister_runner(state, req, region):
    runner = find_runner(state, req)
    reg = find_registration(state, runner, req.label("RegistrationId"))
    flag = req.arg("disableTokenRevocation")
    if flag not in (None, "true", "false"):
        raise invalid("disableTokenRevocation must be a boolean.")
    state.table("devops_runner_registrations").pop(reg["registrationId"])
    busy(state, runner, "UPDATING")
    return {"runner": view(runner)}


@RUNNERS.seeder
def seed_runner(state, spec, region):
    name = spec.pop("runnerName", "r1")
    doc = {"runnerName": name, "instanceType": spec.pop("instanceType", "c-small")}

    class Req:
        document = doc
    create_runner(state, Req, region)
    runner = state.find("devops_runners", name)
    running(runner)
    return runner
