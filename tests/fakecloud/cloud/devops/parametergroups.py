"""DevOps parameter groups: named sets of GitLab settings. Every group reports the
whole catalogue of 174 settings (name, value, data type, allowed values, flags);
only the values it holds are kept (`settings`, name -> value; the rest read
empty, "false" for the switches). An update takes the settings object
strictly: every value a JSON string, every name one of the catalogue, a value
among the allowed ones where the setting has a list. Secret settings (the
LDAP and SMTP passwords) answer "********" while they hold a value and are
masked in the request log and the state dump. Changes hold at once. A group
that an instance uses is not deleted ("Client.Inoperable.ParameterGroup.InUse");
a missing one answers "Client.InvalidParameterNotFound.ParameterGroup" (404)."""

from cloud.core import ApiError
from cloud.rest import RestFamily
from cloud.devops.common import body, text

LDAP_SETTINGS = (
    "active_directory", "allow_username_or_email_login", "attributes_email",
    "attributes_first_name", "attributes_last_name", "attributes_name", "attributes_username",
    "base", "bind_dn", "block_auto_created_users", "encryption", "host", "label",
    "lowercase_usernames", "name", "password", "port", "timeout", "uid", "user_filter",
    "verify_certificates")
SAML_SETTINGS = (
    "admin_groups", "assertion_consumer_service_url", "auditor_groups", "external_groups",
    "groups_attribute", "idp_cert_fingerprint", "idp_sso_target_url", "issuer", "label", "name",
    "name_identifier_format", "required_groups")
SINGLE_SETTINGS = (
    "gitlab_email_from", "gitlab_email_reply_to", "ldap_enabled", "omniauth_allow_single_sign_on",
    "omniauth_auto_link_saml_user", "omniauth_auto_sign_in_with_provider",
    "omniauth_block_auto_created_users", "smtp_password", "smtp_user_name")
SWITCHES = ("ldap_enabled", "active_directory", "allow_username_or_email_login",
            "block_auto_created_users", "lowercase_usernames", "verify_certificates",
            "omniauth_auto_link_saml_user", "omniauth_block_auto_created_users")
NUMBERS = ("port", "timeout")
MASK = "********"


def numbered(prefix, parts):
    return [prefix + p + suffix for p in parts for suffix in ("", "_2", "_3", "_4", "_5")]


def describe(name):
    """The catalogue entry of a setting."""
    base = name.rstrip("_2345") if name[-2:-1] == "_" and name[-1].isdigit() else name
    part = base.replace("ldap_servers_", "").replace("omniauth_providers_saml_", "")
    entry = {"name": name, "data_type": "string", "allowed_values": None,
             "description": "GitLab setting %s." % name, "is_modifiable": True,
             "is_secret": part.endswith("password")}
    if part in SWITCHES:
        entry["data_type"], entry["allowed_values"] = "boolean", ["true", "false"]
    elif part in NUMBERS:
        entry["data_type"] = "integer"
    elif part == "encryption":
        # null: the setting may be left empty.
        entry["allowed_values"] = ["plain", "start_tls", "simple_tls", None]
    return entry


CATALOGUE = {e["name"]: e for e in map(describe, sorted(
    list(SINGLE_SETTINGS) + numbered("ldap_servers_", LDAP_SETTINGS) +
    numbered("omniauth_providers_saml_", SAML_SETTINGS)))}
SECRETS = tuple(n for n, e in CATALOGUE.items() if e["is_secret"])

FAMILY = RestFamily("devops_parameter_groups", secret_params=SECRETS)
GROUPS = FAMILY.kind("devops_parameter_groups", id_field="parameterGroupName",
                     not_found="ParameterGroup")


def default_value(entry):
    return "false" if entry["data_type"] == "boolean" else ""


def parameters(group):
    out = []
    for name, entry in CATALOGUE.items():
        value = group["settings"].get(name, default_value(entry))
        if entry["is_secret"] and value:
            value = MASK
        out.append(dict(entry, value=value))
    return out


def answer(group, key="parameterGroup"):
    return {key: {"parameterGroupName": group["parameterGroupName"],
                  "description": group["description"], "region": group["region"],
                  "instanceId": group["instanceId"], "parameters": parameters(group)}}


def checked_settings(doc):
    settings = doc.get("parameters")
    if settings is None:
        return {}
    if not isinstance(settings, dict):
        raise ApiError("Client.InvalidParameter", "parameters must be an object.")
    for name, value in settings.items():
        entry = CATALOGUE.get(name)
        if entry is None:
            raise ApiError("Client.InvalidParameter", "The parameter %s is not known." % name)
        if not isinstance(value, str):
            raise ApiError("Client.InvalidParameter",
                           "The value of %s must be a string, not %s."
                           % (name, type(value).__name__))
        allowed = entry["allowed_values"]
        if allowed and value and value not in allowed:
            raise ApiError("Client.InvalidParameter",
                           "The value of %s is not one of %s."
                           % (name, ", ".join(a for a in allowed if a)))
        if entry["data_type"] == "integer" and value and not value.isdigit():
            raise ApiError("Client.InvalidParameter", "The value of %s is no integer." % name)
    return settings


def new_group(state, name, description, region):
    table = state.table("devops_parameter_groups")
    if name in table:
        raise ApiError("Client.InvalidParameterDuplicate.ParameterGroupName",
                       "The parameter group %s already exists." % name, 409)
    group = {"parameterGroupName": name, "description": description, "region": region,
             "instanceId": "", "settings": {}}
    table[name] = group
    return group


@FAMILY.route("POST", "/v1/parameterGroups")
def create_parameter_group(state, req, region):
    doc = body(req)
    name = text(doc, "parameterGroupName", required=True)
    if not name:
        raise ApiError("Client.InvalidParameter", "The parameter parameterGroupName is required.")
    return answer(new_group(state, name, text(doc, "description") or "", region))


@FAMILY.route("GET", "/v1/parameterGroups")
def list_parameter_groups(state, req, region):
    groups = state.table("devops_parameter_groups").values()
    return {"parameterGroups": [answer(g)["parameterGroup"] for g in groups]}


@FAMILY.route("GET", "/v1/parameterGroups/{ParameterGroupName}")
def get_parameter_group(state, req, region):
    return answer(state.find("devops_parameter_groups", req.label("ParameterGroupName")))


@FAMILY.route("PUT", "/v1/parameterGroups/{ParameterGroupName}")
def update_parameter_group(state, req, region):
    group = state.find("devops_parameter_groups", req.label("ParameterGroupName"))
    doc = body(req)
    new_name = text(doc, "changedParameterGroupName")
    description = text(doc, "description")
    settings = checked_settings(doc)
    if new_name is not None and new_name != group["parameterGroupName"]:
        if not new_name:
            raise ApiError("Client.InvalidParameter", "The new name must not be empty.")
        if new_name in state.table("devops_parameter_groups"):
            raise ApiError("Client.InvalidParameterDuplicate.ParameterGroupName",
                           "The parameter group %s already exists." % new_name, 409)
        inst = state.table("devops_instances").get(group["instanceId"])
        if inst is not None:
            inst["parameterGroupName"] = new_name
        state.rename("devops_parameter_groups", group, new_name)
    if description is not None:
        group["description"] = description
    for name, value in settings.items():
        if value == default_value(CATALOGUE[name]):
            group["settings"].pop(name, None)
        else:
            group["settings"][name] = value
    return answer(group)


@FAMILY.route("DELETE", "/v1/parameterGroups/{ParameterGroupName}")
def delete_parameter_group(state, req, region):
    group = state.find("devops_parameter_groups", req.label("ParameterGroupName"))
    if group["instanceId"]:
        raise ApiError("Client.Inoperable.ParameterGroup.InUse",
                       "The parameter group %s is used by %s."
                       % (group["parameterGroupName"], group["instanceId"]), 409)
    state.remove("devops_parameter_groups", group["parameterGroupName"])
    return {}


@GROUPS.seeder
def seed_parameter_group(state, spec, region):
    group = new_group(state, spec.pop("parameterGroupName", "pg-seeded"),
                      spec.pop("description", ""), region)
    group["settings"] = checked_settings({"parameters": spec.pop("settings", {})})
    return group


@GROUPS.dumper
def dump_parameter_group(state, group):
    """The group as stored, its secret values masked."""
    settings = {k: (MASK if CATALOGUE[k]["is_secret"] else v)
                for k, v in group["settings"].items()}
    return dict(group, settings=settings)
