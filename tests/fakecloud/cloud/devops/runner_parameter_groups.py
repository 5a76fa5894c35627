"""Runner parameter groups: named Docker settings that registrations use.

A group is made with its name and description and starts with the service's
default Docker settings; ":updateParameter" changes the settings it names and
keeps the others (booleans, strings, integers and lists strictly typed; an
extra host needs a host name and an IPv4 address). A rename carries the
registrations along; a group that a registration uses is not deleted
("Client.Inoperable.ParameterGroup.InUse"). Every change holds at once. A
missing group answers "Client.InvalidParameterNotFound.ParameterGroup" (404)."""

import ipaddress
import re

from cloud.core import ApiError, now_text
from cloud.devops.runners import body, find as find_object, invalid, text
from cloud.rest import RestFamily

FAMILY = RestFamily("devops_runner_parameter_groups")
GROUPS = FAMILY.kind("devops_runner_parameter_groups", id_field="parameterGroupName",
                     not_found="ParameterGroup")
NAME_RE = re.compile(r"^[0-9a-zA-Z-]{1,63}$")
FLAGS = ("disableCache", "disableEntrypointOverwrite", "oomKillDisable", "privileged",
         "tlsVerify")


def defaults():
    return {"disableCache": False, "disableEntrypointOverwrite": False, "extraHosts": [],
            "image": "alpine:latest", "oomKillDisable": False, "privileged": False,
            "shmSize": 0, "tlsVerify": False, "volumes": ["/cache"]}


def users(state, name):
    return state.table("devops_runner_registrations").where(
        lambda r: r["parameterGroupName"] == name)


def view(state, group):
    out = {k: v for k, v in group.items() if not k.startswith("_")}
    out["runnerNames"] = sorted({r["runnerName"] for r in users(state, group["parameterGroupName"])})
    return out


def find(state, req):
    return find_object(state, "devops_runner_parameter_groups", req.label("ParameterGroupName"))


def check_name(name, key):
    if not NAME_RE.match(name):
        raise invalid("%s must be 1 to 63 letters, digits and hyphens." % key)


def create_group(state, name, description, region):
    check_name(name, "parameterGroupName")
    table = state.table("devops_runner_parameter_groups")
    if name in table:
        raise ApiError("Client.InvalidParameterDuplicate.ParameterGroupName",
                       "The parameter group %s already exists." % name, 409)
    group = {"parameterGroupName": name, "description": description or "", "region": region,
             "createTime": now_text(), "dockerParameters": defaults()}
    table[name] = group
    return group


@FAMILY.route("POST", "/v1/parameterGroups")
def create_runner_parameter_group(state, req, region):
    doc = body(req)
    group = create_group(state, text(doc, "parameterGroupName", True),
                         text(doc, "description"), region)
    return {"parameterGroup": view(state, group)}


@FAMILY.route("GET", "/v1/parameterGroups")
def list_runner_parameter_groups(state, req, region):
    return {"parameterGroups": [view(state, g)
                                for g in state.table("devops_runner_parameter_groups").values()]}


@FAMILY.route("GET", "/v1/parameterGroups/{ParameterGroupName}")
def get_runner_parameter_group(state, req, region):
    return {"parameterGroup": view(state, find(state, req))}


@FAMILY.route("PUT", "/v1/parameterGroups/{ParameterGroupName}")
def update_runner_parameter_group(state, req, region):
    group = find(state, req)
    doc = body(req)
    new_name = text(doc, "changedParameterGroupName")
    description = text(doc, "description")
    old_name = group["parameterGroupName"]
    if new_name is not None and new_name != old_name:
        check_name(new_name, "changedParameterGroupName")
        if new_name in state.table("devops_runner_parameter_groups"):
            raise ApiError("Client.InvalidParameterDuplicate.ParameterGroupName",
                           "The parameter group %s already exists." % new_name, 409)
        for reg in users(state, old_name):
            reg["parameterGroupName"] = new_name
        state.rename("devops_runner_parameter_groups", group, new_name)
    if description is not None:
        group["description"] = description
    return {"parameterGroup": view(state, group)}


def docker_settings(doc):
    """The settings a ":updateParameter" body names, checked."""
    if not isinstance(doc, dict):
        raise invalid("dockerParameters must be an object.")
    out = {}
    for key in FLAGS:
        if doc.get(key) is not None:
            if not isinstance(doc[key], bool):
                raise invalid("%s must be a boolean." % key)
            out[key] = doc[key]
    if doc.get("image") is not None:
        out["image"] = text(doc, "image")
    size = doc.get("shmSize")
    if size is not None:
        if isinstance(size, bool) or not isinstance(size, int) or size < 0:
            raise invalid("shmSize must be a non-negative integer.")
        out["shmSize"] = size
    hosts = doc.get("extraHosts")
    if hosts is not None:
        if not isinstance(hosts, list):
            raise invalid("extraHosts must be an array.")
        out["extraHosts"] = []
        for host in hosts:
            if not isinstance(host, dict):
                raise invalid("An entry of extraHosts must be an object.")
            name, address = text(host, "hostName", True), text(host, "ipAddress", True)
            try:
                ipaddress.IPv4Address(address)
            except ValueError:
                raise invalid("%s is not an IPv4 address." % address)
            out["extraHosts"].append({"hostName": name, "ipAddress": address})
    volumes = doc.get("volumes")
    if volumes is not None:
        if not isinstance(volumes, list) or not all(isinstance(v, str) for v in volumes):
            raise invalid("volumes must be an array of strings.")
        out["volumes"] = list(volumes)
    return out


@FAMILY.route("POST", "/v1/parameterGroups/{ParameterGroupName}:updateParameter")
def update_runner_parameter(state, req, region):
    group = find(state, req)
    settings = body(req).get("dockerParameters")
    if settings is not None:
        group["dockerParameters"].update(docker_settings(settings))
    return {"parameterGroup": view(state, group)}


@FAMILY.route("DELETE", "/v1/parameterGroups/{ParameterGroupName}")
def delete_runner_parameter_group(state, req, region):
    group = find(state, req)
    if users(state, group["parameterGroupName"]):
        raise ApiError("Client.Inoperable.ParameterGroup.InUse",
                       "The parameter group %s is used by a registration."
                       % group["parameterGroupName"], 409)
    state.remove("devops_runner_parameter_groups", group["parameterGroupName"])
    return {}


@GROUPS.seeder
def seed_group(state, spec, region):
    return create_group(state, spec.pop("parameterGroupName", "pg1"),
                        spec.pop("description", ""), region)
