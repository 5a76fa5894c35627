"""DB parameter groups and their parameters: create, describe (groups, parameters, engine
defaults, a page at a time), modify, reset, delete. Changes apply at once. Every family has the
parameters of FAMILY_PARAMETERS with their defaults; a group in use by a DB instance is not
deleted."""

from cloud.core import (ApiError, Entries, Family, Form, duplicate, invalid, marker_page,
                        not_found)

FAMILY = Family("db_parameter_groups")
GROUPS = FAMILY.kind("db_parameter_groups", id_field="name", not_found="DBParameterGroup")

FAMILIES = ("mysql5.6", "mysql5.7", "mysql8.0", "postgres9.3", "postgres9.6", "postgres11",
            "postgres13")
# name -> (default value, data type, allowed values, apply type, modifiable)
PARAMETERS = {
    "mysql": {
        "autocommit": ("1", "boolean", "0,1", "dynamic", True),
        "character_set_server": ("utf8mb4", "string", "utf8,utf8mb4,latin1", "dynamic", True),
        "max_connections": ("150", "integer", "1-100000", "dynamic", True),
        "sql_mode": ("", "string", None, "dynamic", True),
        "innodb_buffer_pool_size": ("134217728", "integer", "5242880-4294967295", "static", True),
        "datadir": ("/var/lib/mysql", "string", None, "static", False),
    },
    "postgres": {
        "max_connections": ("100", "integer", "1-8388607", "static", True),
        "work_mem": ("4096", "integer", "64-2147483647", "dynamic", True),
        "timezone": ("UTC", "string", None, "dynamic", True),
        "data_directory": ("/var/lib/pgsql/data", "string", None, "static", False),
    },
}


def engine_of(family):
    return "mysql" if family.startswith("mysql") else "postgres"


def parameter(name, spec, value, source, apply_method=None):
    default, kind, allowed, apply_type, modifiable = spec
    return {"ParameterName": name, "ParameterValue": value, "Description": "The %s setting." % name,
            "Source": source, "ApplyType": apply_type, "DataType": kind,
            "AllowedValues": allowed, "IsModifiable": modifiable,
            "MinimumEngineVersion": None,
            "ApplyMethod": apply_method or ("immediate" if apply_type == "dynamic"
                                            else "pending-reboot")}


def group_doc(group):
    return {"DBParameterGroupFamily": group["family"], "DBParameterGroupName": group["name"],
            "Description": group["description"]}


def listed(state, name):
    return state.find("db_parameter_groups", name)


@FAMILY.action("CreateDBParameterGroup")
def create_group(state, form, region):
    name = form.required("DBParameterGroupName")
    family = form.required("DBParameterGroupFamily")
    description = form.required("Description")
    if family not in FAMILIES:
        raise invalid("DBParameterGroupFamily", family)
    if name in state.table("db_parameter_groups"):
        raise duplicate("DBParameterGroupName", name, "DB parameter group")
    group = {"name": name, "family": family, "description": description, "values": {}}
    state.table("db_parameter_groups")[name] = group
    return {"DBParameterGroup": group_doc(group)}


@FAMILY.action("DescribeDBParameterGroups")
def describe_groups(state, form, region):
    name = form.get("DBParameterGroupName")
    found = ([listed(state, name)] if name is not None else
             sorted(state.table("db_parameter_groups").values(), key=lambda g: g["name"]))
    shown, marker = marker_page(found, form)
    return {"DBParameterGroups": Entries("DBParameterGroup", [group_doc(g) for g in shown]),
            "Marker": marker}


def parameters_of(group):
    specs = PARAMETERS[engine_of(group["family"])]
    out = []
    for name, spec in specs.items():
        if name in group["values"]:
            value, method = group["values"][name]
            out.append(parameter(name, spec, value, "user", method))
        else:
            out.append(parameter(name, spec, spec[0], "engine-default"))
    return out


@FAMILY.action("DescribeDBParameters")
def describe_parameters(state, form, region):
    group = listed(state, form.required("DBParameterGroupName"))
    params = parameters_of(group)
    source = form.get("Source")
    if source:
        if source not in ("user", "system", "engine-default"):
            raise invalid("Source", source)
        params = [p for p in params if p["Source"] == source]
    shown, marker = marker_page(params, form)
    return {"Marker": marker, "Parameters": Entries("Parameter", shown)}


@FAMILY.action("DescribeEngineDefaultParameters")
def describe_engine_defaults(state, form, region):
    family = form.required("DBParameterGroupFamily")
    if family not in FAMILIES:
        raise invalid("DBParameterGroupFamily", family)
    shown, marker = marker_page(parameters_of({"family": family, "values": {}}), form)
    return {"EngineDefaults": {"DBParameterGroupFamily": family, "Marker": marker,
                               "Parameters": Entries("Parameter", shown)}}


def named_parameters(form, group, need_value):
    specs = PARAMETERS[engine_of(group["family"])]
    out = []
    # The service takes parameter names without regard to case and keeps its own spelling.
    spelled = {known.lower(): known for known in specs}
    for entry in form.member_records("Parameters"):
        name = spelled.get(entry.required("ParameterName").lower())
        if name is None:
            raise not_found("Parameter", entry.get("ParameterName"))
        if not specs[name][4]:
            raise ApiError("Client.InvalidParameterValue.ParameterName",
                           "The parameter '%s' cannot be modified." % name)
        method = entry.get("ApplyMethod")
        if method not in (None, "immediate", "pending-reboot"):
            raise invalid("ApplyMethod", method)
        if need_value:
            entry.required("ApplyMethod")
            out.append((name, entry.required("ParameterValue"), method))
        else:
            out.append((name, None, method))
    return out


@FAMILY.action("ModifyDBParameterGroup")
def modify_group(state, form, region):
    group = listed(state, form.required("DBParameterGroupName"))
    changes = named_parameters(form, group, True)
    if not changes:
        raise ApiError("Client.InvalidParameterNull.Parameters", "Give at least one parameter.")
    for name, value, method in changes:
        group["values"][name] = (value, method)
    return {"DBParameterGroupName": group["name"]}


@FAMILY.action("ResetDBParameterGroup")
def reset_group(state, form, region):
    group = listed(state, form.required("DBParameterGroupName"))
    if form.boolean("ResetAllParameters"):
        group["values"] = {}
    else:
        for name, _, _ in named_parameters(form, group, False):
            group["values"].pop(name, None)
    return {"DBParameterGroupName": group["name"]}


@FAMILY.action("DeleteDBParameterGroup")
def delete_group(state, form, region):
    group = listed(state, form.required("DBParameterGroupName"))
    users = [i["identifier"] for i in state.table("db_instances").scan()
             if i["parameter_group"] == group["name"]]
    if users:
        raise ApiError("Client.Inoperable.DBParameterGroup.InUse",
                       "The DB parameter group is used by %s." % ", ".join(users))
    state.remove("db_parameter_groups", group["name"])
    return {}


@GROUPS.seeder
def seed_group(state, spec, region):
    name = spec.pop("name", "pg1")
    create_group(state, Form([("DBParameterGroupName", name),
                              ("DBParameterGroupFamily", spec.pop("family", "mysql5.7")),
                              ("Description", spec.pop("description", "seeded"))]), region)
    return state.find("db_parameter_groups", name)
