"""DHCP of routers: option sets, configurations with address pools and static
mappings, switching DHCP of a router's network on and off or over to another
set or configuration, and the status of a router's leases. Everything takes
effect in the answer (no delays). A set or configuration that a router's
network uses cannot be deleted. Routers are those of the routers family: their
network interfaces carry the DHCP switch and the two IDs."""

import datetime
import ipaddress
import re

from cloud.computing import routers
from cloud.core import ApiError, Family, Form, duplicate, invalid, missing, not_found

FAMILY = Family("dhcp")
OPTIONS = FAMILY.kind("dhcp_options", id_field="dhcp_options_id", not_found="DhcpOptionsId")
CONFIGS = FAMILY.kind("dhcp_configs", id_field="dhcp_config_id", not_found="DhcpConfigId")

OPTION_KEYS = ("default-router", "domain-name", "domain-name-servers", "ntp-servers",
               "netbios-name-servers", "netbios-node-type", "lease-time")
MAC_RE = re.compile(r"^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$")
LEASE_HOURS = 24


def ipv4(param, value):
    try:
        return ipaddress.IPv4Address(value)
    except ValueError:
        raise invalid(param, value)


# ---------------------------------------------------------------- option sets

def options_doc(opts):
    return {"dhcpOptionsId": opts["dhcp_options_id"],
            "dhcpConfigurationSet": [{"key": o["key"],
                                      "valueSet": [{"value": v} for v in o["values"]]}
                                     for o in opts["options"]]}


@FAMILY.action("CreateDhcpOptions")
def create_options(state, form, region):
    if not form.has("DhcpConfiguration") and not form.indexes("DhcpConfiguration"):
        raise missing("DhcpConfiguration")
    options = []
    for entry in form.record_list("DhcpConfiguration"):
        key = entry.get("Key")
        if key is None:
            raise missing("DhcpConfiguration.Key")
        if key not in OPTION_KEYS:
            raise invalid("DhcpConfiguration.Key", key)
        if any(o["key"] == key for o in options):
            raise duplicate("DhcpConfiguration.Key", key, "DHCP option")
        options.append({"key": key, "values": entry.text_list("Value") or []})
    opts = {"dhcp_options_id": state.unique("dopt"), "options": options}
    state.table("dhcp_options")[opts["dhcp_options_id"]] = opts
    return {"dhcpOptions": options_doc(opts)}


@OPTIONS.seeder
def seed_options(state, spec, region):
    pairs = []
    for n, (key, values) in enumerate(spec.pop("options", {"domain-name": ["example.test"]})
                                      .items(), 1):
        pairs.append(("DhcpConfiguration.%d.Key" % n, key))
        pairs += [("DhcpConfiguration.%d.Value.%d" % (n, m), v) for m, v in enumerate(values, 1)]
    ident = create_options(state, Form(pairs), region)["dhcpOptions"]["dhcpOptionsId"]
    return state.find("dhcp_options", ident)


def option_values(opts):
    return [v for o in opts["options"] for v in o["values"]]


def filtered(objects, filters, fields):
    """Keeps the objects that pass every filter; `fields` maps a filter name to a
    getter of the object's values (a list): one of them must be among the filter's."""
    for name, values in filters:
        getter = fields.get(name)
        if getter is None:
            raise invalid("Filter.Name", name, "Unknown filter.")
        if values:
            objects = [o for o in objects if set(values) & set(getter(o))]
    return objects


@FAMILY.action("DescribeDhcpOptions")
def describe_options(state, form, region):
    found = filtered(state.select(form, "DhcpOptionsId", "dhcp_options"), form.filters(), {
        "dhcp-options-id": lambda o: [o["dhcp_options_id"]],
        "key": lambda o: [x["key"] for x in o["options"]],
        "value": option_values})
    return {"dhcpOptionsSet": [options_doc(o) for o in found]}


def interfaces_using(state, field, ident):
    return [nic for r in state.table("routers").scan() for nic in r["interfaces"]
            if nic.get(field) == ident]


@FAMILY.action("DeleteDhcpOptions")
def delete_options(state, form, region):
    opts = state.find("dhcp_options", form.required("DhcpOptionsId"))
    if interfaces_using(state, "dhcp_options_id", opts["dhcp_options_id"]):
        raise ApiError("Client.Inoperable.DhcpOptions.InUse",
                       "The DHCP option set '%s' is in use." % opts["dhcp_options_id"])
    state.remove("dhcp_options", opts["dhcp_options_id"])
    return {"return": True}


# ---------------------------------------------------------------- configurations

def config_doc(cfg):
    return {"dhcpConfigId": cfg["dhcp_config_id"],
            "ipAddressPoolsSet": [{"startIpAddress": p["start"], "stopIpAddress": p["stop"],
                                   "description": p["description"]} for p in cfg["pools"]],
            "staticMappingsSet": [{"ipAddress": m["ip"], "macAddress": m["mac"],
                                   "description": m["description"]} for m in cfg["mappings"]]}


@FAMILY.action("UlmixCreateDhcpConfig")
def create_config(state, form, region):
    cfg = {"dhcp_config_id": state.unique("dhcpcfg"), "pools": [], "mappings": []}
    state.table("dhcp_configs")[cfg["dhcp_config_id"]] = cfg
    return {"dhcpConfig": {"dhcpConfigId": cfg["dhcp_config_id"]}}


@CONFIGS.seeder
def seed_config(state, spec, region):
    return state.find("dhcp_configs",
                      create_config(state, Form([]), region)["dhcpConfig"]["dhcpConfigId"])


@FAMILY.action("UlmixDescribeDhcpConfigs")
def describe_configs(state, form, region):
    def each(field, key):
        return lambda c: [x[field] for x in c[key]]
    found = filtered(state.select(form, "DhcpConfigId", "dhcp_configs"), form.filters(), {
        "dhcp-config-id": lambda c: [c["dhcp_config_id"]],
        "ipaddress-pool-start": each("start", "pools"),
        "ipaddress-pool-stop": each("stop", "pools"),
        "ipaddress-pool-description": each("description", "pools"),
        "static-mapping-ipaddress": each("ip", "mappings"),
        "static-mapping-macaddress": each("mac", "mappings"),
        "static-mapping-description": each("description", "mappings")})
    return {"dhcpConfigsSet": [config_doc(c) for c in found]}


@FAMILY.action("UlmixDeleteDhcpConfig")
def delete_config(state, form, region):
    cfg = state.find("dhcp_configs", form.required("DhcpConfigId"))
    if interfaces_using(state, "dhcp_config_id", cfg["dhcp_config_id"]):
        raise ApiError("Client.Inoperable.DhcpConfig.InUse",
                       "The DHCP configuration '%s' is in use." % cfg["dhcp_config_id"])
    state.remove("dhcp_configs", cfg["dhcp_config_id"])
    return {"return": True}


@FAMILY.action("UlmixCreateDhcpIpAddressPool")
def create_pool(state, form, region):
    cfg = state.find("dhcp_configs", form.required("DhcpConfigId"))
    start = form.required("StartIpAddress")
    stop = form.required("StopIpAddress")
    if ipv4("StartIpAddress", start) > ipv4("StopIpAddress", stop):
        raise invalid("StopIpAddress", stop, "The pool stops before it starts.")
    for p in cfg["pools"]:
        if ipv4("StartIpAddress", p["start"]) <= ipv4("StopIpAddress", stop) and \
                ipv4("StartIpAddress", start) <= ipv4("StopIpAddress", p["stop"]):
            raise duplicate("IpAddressPool", "%s-%s" % (start, stop), "overlapping address pool")
    cfg["pools"].append({"start": start, "stop": stop,
                         "description": form.get("Description") or ""})
    return {"return": True}


@FAMILY.action("UlmixDeleteDhcpIpAddressPool")
def delete_pool(state, form, region):
    cfg = state.find("dhcp_configs", form.required("DhcpConfigId"))
    start, stop = form.required("StartIpAddress"), form.required("StopIpAddress")
    kept = [p for p in cfg["pools"] if (p["start"], p["stop"]) != (start, stop)]
    if len(kept) == len(cfg["pools"]):
        raise not_found("IpAddressPool", "%s-%s" % (start, stop))
    cfg["pools"] = kept
    return {"return": True}


@FAMILY.action("UlmixCreateDhcpStaticMapping")
def create_mapping(state, form, region):
    cfg = state.find("dhcp_configs", form.required("DhcpConfigId"))
    ip = form.required("IpAddress")
    mac = form.required("MacAddress")
    ipv4("IpAddress", ip)
    if not MAC_RE.match(mac):
        raise invalid("MacAddress", mac)
    if any(m["ip"] == ip or m["mac"].lower() == mac.lower() for m in cfg["mappings"]):
        raise duplicate("StaticMapping", ip, "static mapping")
    cfg["mappings"].append({"ip": ip, "mac": mac, "description": form.get("Description") or ""})
    return {"return": True}


@FAMILY.action("UlmixDeleteDhcpStaticMapping")
def delete_mapping(state, form, region):
    cfg = state.find("dhcp_configs", form.required("DhcpConfigId"))
    ip, mac = form.required("IpAddress"), form.required("MacAddress")
    kept = [m for m in cfg["mappings"] if (m["ip"], m["mac"].lower()) != (ip, mac.lower())]
    if len(kept) == len(cfg["mappings"]):
        raise not_found("StaticMapping", ip)
    cfg["mappings"] = kept
    return {"return": True}


# ---------------------------------------------------------------- routers

def network_of(state, form):
    """The router named by RouterId or RouterName, and its interface on the network
    named by NetworkId or NetworkName."""
    router = routers.target(state, form)
    network_id, network_name = form.get("NetworkId"), form.get("NetworkName")
    if not network_id and not network_name:
        raise ApiError("Client.InvalidParameterNull.NetworkId",
                       "Name a network by its ID or name.")
    for nic in router["interfaces"]:
        if (network_id and nic["network_id"] == network_id) or \
                (network_name and nic["network_name"] == network_name):
            return router, nic
    if network_id:
        raise not_found("NetworkId", network_id)
    raise not_found("NetworkName", network_name)


def dhcp_on(router, nic):
    if not nic["dhcp"]:
        raise ApiError("Client.Inoperable.Dhcp",
                       "DHCP is off on the network '%s' of the router '%s'."
                       % (nic["network_id"], router["router_id"]))


@FAMILY.action("UlmixEnableDhcp")
def enable(state, form, region):
    router, nic = network_of(state, form)
    routers.ready(router)
    config_id, options_id = form.get("DhcpConfigId") or "", form.get("DhcpOptionsId") or ""
    if config_id:
        state.find("dhcp_configs", config_id)
    if options_id:
        state.find("dhcp_options", options_id)
    nic.update({"dhcp": True, "dhcp_config_id": config_id, "dhcp_options_id": options_id})
    return {"return": True}


@FAMILY.action("UlmixDisableDhcp")
def disable(state, form, region):
    router, nic = network_of(state, form)
    routers.ready(router)
    dhcp_on(router, nic)
    nic.update({"dhcp": False, "dhcp_config_id": "", "dhcp_options_id": ""})
    return {"return": True}


@FAMILY.action("UlmixReplaceDhcpConfig")
def replace_config(state, form, region):
    cfg = state.find("dhcp_configs", form.required("DhcpConfigId"))
    router, nic = network_of(state, form)
    routers.ready(router)
    dhcp_on(router, nic)
    nic["dhcp_config_id"] = cfg["dhcp_config_id"]
    return {"return": True}


@FAMILY.action("UlmixReplaceDhcpOption")
def replace_options(state, form, region):
    opts = state.find("dhcp_options", form.required("DhcpOptionsId"))
    router, nic = network_of(state, form)
    routers.ready(router)
    dhcp_on(router, nic)
    nic["dhcp_options_id"] = opts["dhcp_options_id"]
    return {"return": True}


def lease_end(now):
    return (now + datetime.timedelta(hours=LEASE_HOURS)).strftime("%Y-%m-%dT%H:%M:%S+00:00")


@FAMILY.action("UlmixDescribeDhcpStatus")
def describe_status(state, form, region):
    """One entry per network with DHCP on: the static mappings of its configuration
    as leases held, and its pools."""
    router = routers.target(state, form)
    now = datetime.datetime.now(datetime.timezone.utc)
    entries = []
    for nic in router["interfaces"]:
        if not nic["dhcp"]:
            continue
        cfg = state.table("dhcp_configs").get(nic["dhcp_config_id"]) or {"pools": [],
                                                                          "mappings": []}
        entries.append({
            "networkId": nic["network_id"], "privateLanName": nic["network_name"],
            "dhcpIpAddressInformation": {
                "dhcpIpAddressSet": [{"ipAddress": m["ip"], "macAddress": m["mac"],
                                      "clientName": "", "description": m["description"],
                                      "leaseType": "static", "leaseExpiration": lease_end(now)}
                                     for m in cfg["mappings"]],
                "ipAddressPoolSet": [{"startIpAddress": p["start"], "stopIpAddress": p["stop"],
                                      "description": p["description"]} for p in cfg["pools"]]}})
    return {"routerId": router["router_id"], "routerName": router["router_name"],
            "dhcpStatusInformationSet": entries}

