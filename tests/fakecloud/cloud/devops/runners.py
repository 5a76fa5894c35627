"""DevOps runners and their registrations with GitLab instances. A runner is
named by the caller; its status is CREATING, then RUNNING after the delay
`devops_runner`; a deleted one is DELETING and gone after the same delay. A
registration gets an ID and a runner token; unregistering revokes the token
unless the query flag disableTokenRevocation is "true". The tokens are secrets: the request log
masks them. Missing objects answer "Client.InvalidParameterNotFound.Runner" or
".Registration" (404)."""

import itertools
import secrets

from cloud.core import ApiError, now_text
from cloud.rest import RestFamily

FAMILY = RestFamily("devops_runners", delays={"devops_runner": 0.0},
                    secret_params=("authenticationToken", "token"))
RUNNERS = FAMILY.kind("devops_runners", id_field="runnerName", not_found="Runner")
REGISTRATION_IDS = itertools.count(1)


def body(req):
    doc = req.document if req.document is not None else {}
    if not isinstance(doc, dict):
        raise ApiError("Client.InvalidParameter", "The body must be a JSON object.")
    return doc


def view(runner):
    return {k: v for k, v in runner.items() if not k.startswith("_")}


def find_runner(state, req):
    return state.find("devops_runners", req.label("RunnerName"))


def find_registration(runner, ident):
    for reg in runner["_registrations"]:
        if reg["registrationId"] == ident:
            return reg
    raise ApiError("Client.InvalidParameterNotFound.Registration",
                   "No registration %s." % ident, 404)


def running(runner):
    runner["status"] = {"code": 1, "name": "RUNNING"}


@FAMILY.route("POST", "/v1/runners")
def create_runner(state, req, region):
    doc = body(req)
    name, kind = doc.get("runnerName"), doc.get("instanceType")
    if not isinstance(name, str) or not name or not isinstance(kind, str) or not kind:
        raise ApiError("Client.InvalidParameter", "runnerName and instanceType are required.")
    table = state.table("devops_runners")
    if name in table:
        raise ApiError("Client.InvalidParameterDuplicate.RunnerName",
                       "The runner %s already exists." % name, 409)
    concurrent = doc.get("concurrent", 1)
    if not isinstance(concurrent, int) or concurrent < 1:
        raise ApiError("Client.InvalidParameter", "concurrent must be a positive integer.")
    runner = {"runnerName": name, "instanceType": kind, "concurrent": concurrent,
              "availabilityZone": doc.get("availabilityZone") or region + "a",
              "description": doc.get("description") or "", "region": region,
              "createTime": now_text(), "publicIpAddress": "198.51.100.%d" % (len(table) + 10),
              "runnerVersion": "16.11.0", "systemId": "r_" + secrets.token_hex(6),
              "status": {"code": 0, "name": "CREATING"}, "_registrations": []}
    if isinstance(doc.get("networkConfig"), dict):
        runner["networkConfig"] = doc["networkConfig"]
    table[name] = runner
    state.schedule(runner, "devops_runner", running)
    return {"runner": view(runner)}


@FAMILY.route("GET", "/v1/runners")
def list_runners(state, req, region):
    return {"runners": [view(r) for r in state.table("devops_runners").values()]}


@FAMILY.route("GET", "/v1/runners/{RunnerName}")
def get_runner(state, req, region):
    return {"runner": view(find_runner(state, req))}


@FAMILY.route("DELETE", "/v1/runners/{RunnerName}")
def delete_runner(state, req, region):
    runner = find_runner(state, req)
    runner["status"] = {"code": 3, "name": "DELETING"}
    state.schedule(runner, "devops_runner", {}, remove=True)
    return {"runner": view(runner)}


@FAMILY.route("POST", "/v1/runners/{RunnerName}/registrations")
def register_runner(state, req, region):
    runner = find_runner(state, req)
    doc = body(req)
    for key in ("authenticationToken", "gitlabUrl"):
        if not isinstance(doc.get(key), str) or not doc[key]:
            raise ApiError("Client.InvalidParameter", "The parameter %s is required." % key)
    runner["_registrations"].append({
        "registrationId": str(next(REGISTRATION_IDS)), "gitlabUrl": doc["gitlabUrl"],
        "parameterGroupName": doc.get("parameterGroupName") or "",
        "token": "glrt-" + secrets.token_hex(10), "status": {"code": 1, "name": "RUNNING"}})
    return {"runner": view(runner)}


@FAMILY.route("GET", "/v1/runners/{RunnerName}/registrations")
def list_runner_registrations(state, req, region):
    return {"registrations": [dict(r) for r in find_runner(state, req)["_registrations"]]}


@FAMILY.route("PUT", "/v1/runners/{RunnerName}/registrations/{RegistrationId}")
def update_runner_registration(state, req, region):
    runner = find_runner(state, req)
    reg = find_registration(runner, req.label("RegistrationId"))
    group = body(req).get("parameterGroupName")
    if not isinstance(group, str):
        raise ApiError("Client.InvalidParameter", "The parameter parameterGroupName is required.")
    reg["parameterGroupName"] = group
    return {"runner": view(runner)}


@FAMILY.route("DELETE", "/v1/runners/{RunnerName}/registrations/{RegistrationId}")
def unregister_runner(state, req, region):
    runner = find_runner(state, req)
    reg = find_registration(runner, req.label("RegistrationId"))
    flag = req.arg("disableTokenRevocation")
    if flag not in (None, "true", "false"):
        raise ApiError("Client.InvalidParameter", "disableTokenRevocation must be a boolean.")
    runner["_registrations"].remove(reg)
    return {"runner": view(runner)}
