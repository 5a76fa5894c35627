"""Routers: create, describe, modify an attribute, update the network interfaces,
reboot, the version and backup actions, delete. A router is "pending" after its
creation and "configuring" after a change, "available" once the delay is over; a
deleted router is "deleting" until it is gone. Describing a router that has been
deleted answers an empty listing, as the service does; an ID or name it has never
known answers the not-found code. A renamed router is the same router: whatever holds it
(its web proxy, its NAT and route table associations) keeps its ID and reports the new name."""

import ipaddress

from cloud import passing
from cloud.computing.private_lans import lan_named, lan_network
from cloud.core import (ApiError, Family, Form, apply_filters, carry_rename, duplicate,
                        invalid, not_found, now_text)

FAMILY = Family("routers", delays={
    "router_create": 0.0,       # pending -> available
    "router_modify": 0.0,       # configuring / rebooting -> available
    "router_delete": 0.0,       # deleting -> gone
})
ROUTERS = FAMILY.kind("routers", id_field="router_id", not_found="RouterId")
# The parameters that name objects of other kinds (core.check_named).
_NAMED_BY_INTERFACES = {"NetworkInterface.n.DhcpConfigId": "dhcp_configs",
                        "NetworkInterface.n.DhcpOptionsId": "dhcp_options",
                        "NetworkInterface.n.SecurityGroupId.n": "security_groups"}
FAMILY.names({
    "UlmixCreateRouter": dict(_NAMED_BY_INTERFACES, **{"SecurityGroup.n": "security_groups"}),
    "UlmixUpdateRouterNetworkInterfaces": _NAMED_BY_INTERFACES,
    "UlmixModifyRouterAttribute": {"Value[Attribute=groupId]": "security_groups"},
})
# The states the cloud reports for a router; in a passing one it takes no change and no delete.
passing.declare(ROUTERS, "state", settled=("available",), passing={
    "pending": ("available", passing.REFUSALS),
    "configuring": ("available", passing.REFUSALS),
    "rebooting": ("available", passing.REFUSALS),
    "deleting": (None, passing.REFUSALS),
}, refusal="Client.Inoperable.Router", names=("router_name",))

TYPES = ("small", "medium", "large")
ACCOUNTING_TYPES = ("1", "2")
REBOOT_VALUES = ("", "force", "true")
LATEST_VERSION = "2.0"
# How the other families keep a router they are on: its ID beside its name.
ROUTER_KEYS = (("router_id", "router_name"), ("routerId", "routerName"))


@FAMILY.on_init
def start_empty(state, config):
    state.deleted_routers = set()


@ROUTERS.seeder
def seed_router(state, spec, region):
    pairs = [("RouterName", spec.pop("router_name", "router%d" % (state.next_number())))]
    router = state.find("routers", create_router(state, Form(pairs), region)["router"]["routerId"])
    if "router_id" in spec:
        state.rename("routers", router, spec.pop("router_id"))
    router["state"] = "available"
    return router


def groups_of(state, form):
    """SecurityGroup.n (each group must exist: FAMILY.names)."""
    return form.text_list("SecurityGroup") or []


def interfaces_of(state, form):
    """NetworkInterface.n entries; a network is named by its ID or its name. An interface on a
    known private LAN carries the LAN's ID and name, as the service reports them; one on a network
    no LAN holds is refused."""
    out = []
    for n, nic in enumerate(form.record_list("NetworkInterface")):
        network_id = nic.get("NetworkId") or ""
        network_name = nic.get("NetworkName") or ""
        if not network_id and not network_name:
            raise ApiError("Client.InvalidParameterNull.NetworkInterface.NetworkId",
                           "The network interface %d names no network." % (n + 1))
        device = nic.integer("DeviceIndex", n)
        if device < 0:
            raise invalid("NetworkInterface.DeviceIndex", str(device))
        network_id, network_name = lan_network(state, network_id, network_name)
        lan = lan_named(state, network_id, network_name)
        ip = nic.get("IpAddress") or ""
        if lan is not None:
            if not ip:
                ip = free_address(lan, {o["ip_address"] for o in out})
        out.append({"network_id": network_id or network_name,
                    "network_name": network_name or network_id,
                    "ip_address": ip,
                    "dhcp": bool(nic.boolean("Dhcp")),
                    "dhcp_config_id": nic.get("DhcpConfigId") or "",
                    "dhcp_options_id": nic.get("DhcpOptionsId") or "",
                    "device_index": device,
                    "security_groups": nic.text_list("SecurityGroupId") or []})
    return out


def free_address(lan, used):
    """The address the service gives an interface on a LAN that asks for none: a host of the
    LAN's block from the 200th on that the router does not use yet."""
    try:
        hosts = list(ipaddress.ip_network(lan["cidr_block"], strict=False).hosts())
    except (KeyError, ValueError):
        return ""
    return next((str(h) for h in hosts[199:] if str(h) not in used), "")


def interface_doc(nic, described):
    doc = {"networkId": nic["network_id"], "networkName": nic["network_name"]}
    if described:
        doc.update({"deviceIndex": str(nic["device_index"]), "description": "",
                    "cidrBlock": ""})
    doc.update({"ipAddress": nic["ip_address"], "dhcp": nic["dhcp"],
                "dhcpConfigId": nic["dhcp_config_id"], "dhcpOptionsId": nic["dhcp_options_id"]})
    return doc


def router_doc(r, described):
    doc = {"routerId": r["router_id"], "routerName": r["router_name"],
           "availabilityZone": r["availability_zone"], "state": r["state"],
           "description": r["description"], "accountingType": r["accounting_type"],
           "nextMonthAccountingType": r["next_month_accounting_type"], "type": r["type"],
           "groupSet": [{"groupId": g} for g in r["security_groups"]],
           "networkInterfaceSet": [interface_doc(n, described) for n in r["interfaces"]],
           "versionInformation": {"version": r["version"],
                                  "isLatest": r["version"] == LATEST_VERSION},
           "backupInformation": {"isBackup": r["is_backup"]}}
    if described:
        doc.update({"createdTime": r["created_time"],
                    "routeTableId": r["route_table_id"] or None,
                    "routeTableAssociationId": r["route_table_association_id"] or None,
                    "natTableId": r["nat_table_id"] or None,
                    "natTableAssociationId": r["nat_table_association_id"] or None,
                    "tagSet": []})
    return doc


def checked_choice(form, param, allowed, default):
    value = form.get(param) or default
    if value not in allowed:
        raise invalid(param, value)
    return value


@FAMILY.action("UlmixCreateRouter")
def create_router(state, form, region):
    # The name is optional; a router made without one has none.
    name = form.get("RouterName") or ""
    if name and state.table("routers").holder("router_name", name) is not None:
        raise duplicate("RouterName", name, "router")
    accounting = checked_choice(form, "AccountingType", ACCOUNTING_TYPES, "2")
    router = {"router_id": state.unique("rtr"), "router_name": name,
              "availability_zone": form.get("AvailabilityZone") or region + "a",
              "state": "pending", "description": form.get("Description") or "",
              "accounting_type": accounting, "next_month_accounting_type": accounting,
              "type": checked_choice(form, "Type", TYPES, "small"),
              "security_groups": groups_of(state, form),
              "interfaces": interfaces_of(state, form), "version": LATEST_VERSION,
              "previous_version": "1.0", "is_backup": False, "created_time": now_text(),
              "route_table_id": "", "route_table_association_id": "",
              "nat_table_id": "", "nat_table_association_id": "", "region": region}
    state.table("routers")[router["router_id"]] = router
    state.schedule(router, "router_create", {"state": "available"})
    return {"router": router_doc(router, described=False)}


def by_name(state, name):
    router = state.table("routers").holder("router_name", name)
    if router is None:
        raise not_found("RouterName", name)
    return router


def target(state, form):
    """The router that RouterId (first) or RouterName names."""
    if form.get("RouterId"):
        return state.find("routers", form.get("RouterId"))
    if form.get("RouterName"):
        return by_name(state, form.get("RouterName"))
    raise ApiError("Client.InvalidParameterNull.RouterId", "Name a router by its ID or name.")


def ready(router):
    if router["state"] != "available":
        raise ApiError("Client.Inoperable.Router",
                       "The router '%s' is %s." % (router["router_id"], router["state"]))


def reconfigure(state, router, how="configuring"):
    router["state"] = how
    state.schedule(router, "router_modify", {"state": "available"})


@FAMILY.action("UlmixDescribeRouters")
def describe_routers(state, form, region):
    ids = form.text_list("RouterId") or []
    names = form.text_list("RouterName") or []
    table = state.table("routers")
    if ids or names:
        picked = {}
        for ident in dict.fromkeys(ids):
            if ident in table:
                picked[ident] = table[ident]
            elif ident not in state.deleted_routers:
                raise not_found("RouterId", ident)
        for name in dict.fromkeys(names):
            found = [r for r in table.values() if r["router_name"] == name]
            if not found:
                raise not_found("RouterName", name)
            picked.update((r["router_id"], r) for r in found)
        routers = list(picked.values())
    else:
        routers = list(table.values())
    routers = apply_filters(routers, form.filters(), {
        "availability-zone": lambda r: r["availability_zone"],
        "state": lambda r: r["state"], "router-id": lambda r: r["router_id"],
        "router-name": lambda r: r["router_name"], "description": lambda r: r["description"],
        "accountingType": lambda r: r["accounting_type"], "type": lambda r: r["type"],
        "ip-address": lambda r: ",".join(n["ip_address"] for n in r["interfaces"]),
        "version": lambda r: r["version"],
        "latest-version-information": lambda r: str(r["version"] == LATEST_VERSION).lower()})
    return {"routerSet": [router_doc(r, described=True) for r in routers]}


@FAMILY.action("UlmixModifyRouterAttribute")
def modify_router(state, form, region):
    attribute = form.required("Attribute")
    value = form.required("Value")
    router = target(state, form)
    ready(router)
    if attribute == "routerName":
        if not value:
            raise invalid("Value", value)
        if any(r["router_name"] == value and r is not router
               for r in state.table("routers").scan()):
            raise duplicate("RouterName", value, "router")
        router["router_name"] = value
        carry_rename(state, "routers", ROUTER_KEYS, router["router_id"], value)
    elif attribute == "description":
        router["description"] = value
    elif attribute == "accountingType":
        if value not in ACCOUNTING_TYPES:
            raise invalid("Value", value)
        router["next_month_accounting_type"] = value
    elif attribute == "type":
        if value not in TYPES:
            raise invalid("Value", value)
        router["type"] = value
    elif attribute == "groupId":
        router["security_groups"] = [value] if value else []
    else:
        raise invalid("Attribute", attribute)
    reconfigure(state, router)
    return {"return": True}


@FAMILY.action("UlmixUpdateRouterNetworkInterfaces")
def update_interfaces(state, form, region):
    router = target(state, form)
    ready(router)
    checked_choice(form, "UlmixReboot", REBOOT_VALUES, "")
    router["interfaces"] = interfaces_of(state, form)
    reconfigure(state, router)
    return {"return": True}


@FAMILY.action("UlmixRebootRouters")
def reboot_routers(state, form, region):
    entries = form.record_list("Router")
    if not entries:
        raise ApiError("Client.InvalidParameterNull.Router", "Name the routers to reboot.")
    routers = []
    for entry in entries:
        checked_choice(entry, "UlmixReboot", REBOOT_VALUES, "")
        routers.append(target(state, entry))
    for router in routers:
        ready(router)
        reconfigure(state, router, "rebooting")
    return {"return": True}


@FAMILY.action("UlmixReplaceRouterLatestVersion")
def latest_version(state, form, region):
    router = target(state, form)
    ready(router)
    if router["version"] != LATEST_VERSION:
        router["previous_version"], router["version"] = router["version"], LATEST_VERSION
        router["is_backup"] = True
        reconfigure(state, router)
    return {"return": True}


@FAMILY.action("UlmixRestoreRouterPreviousVersion")
def previous_version(state, form, region):
    router = target(state, form)
    ready(router)
    if not router["is_backup"]:
        raise ApiError("Client.Inoperable.Router.NoBackup",
                       "The router '%s' keeps no previous version." % router["router_id"])
    router["version"], router["previous_version"] = router["previous_version"], router["version"]
    router["is_backup"] = False
    reconfigure(state, router)
    return {"return": True}


@FAMILY.action("UlmixReleaseRouterBackupState")
def release_backup(state, form, region):
    router = target(state, form)
    ready(router)
    router["is_backup"] = False
    return {"return": True}


@FAMILY.action("UlmixDeleteRouter")
def delete_router(state, form, region):
    router = target(state, form)
    if router["state"] != "deleting":
        ready(router)
        router["state"] = "deleting"
        state.schedule(router, "router_delete", {}, remove=True)
    return {"return": True}


@FAMILY.on_remove("routers")
def remember_deleted(state, router):
    state.deleted_routers.add(router["router_id"])
