"""VPN gateways: create, describe, delete, route-table associations, attributes,
network interfaces, the activity log, reboots, versions and the backup state.
A gateway is "pending" after its creation and "configuring" (or "rebooting")
after a change, "available" once the delay is over; a deleted gateway is
"deleting" until it is gone, and describing it then answers the not-found code,
as the service does. Every gateway sits on the common global network (its
outside network, with a public address) and on at most one LAN."""

import ipaddress
import secrets

from cloud import passing
from cloud.computing.private_lans import lan_network

from cloud.core import (ApiError, Family, Form, apply_filters, duplicate, invalid,
                        missing, not_found, now_text)

FAMILY = Family("vpn_gateways", delays={
    "vpn_gateway_create": 0.0,      # pending -> available
    "vpn_gateway_modify": 0.0,      # configuring / rebooting -> available
    "vpn_gateway_delete": 0.0,      # deleting -> gone
})
GATEWAYS = FAMILY.kind("vpn_gateways", id_field="vpn_gateway_id", not_found="VpnGatewayId")
# The parameters that name objects of other kinds (core.check_named).
FAMILY.names({
    "CreateVpnGateway": {"SecurityGroup.n": "security_groups"},
    "UlmixModifyVpnGatewayAttribute": {"Value[Attribute=groupId]": "security_groups"},
})
# The states the cloud reports for a VPN gateway; in a passing one it takes no change and no
# delete.
passing.declare(GATEWAYS, "state", settled=("available",), passing={
    "pending": ("available", passing.REFUSALS),
    "configuring": ("available", passing.REFUSALS),
    "rebooting": ("available", passing.REFUSALS),
    "deleting": (None, passing.REFUSALS),
}, refusal="Client.Inoperable.VpnGateway", names=("vpn_gateway_name",))

TYPES = ("small", "medium", "large")
ACCOUNTING_TYPES = ("1", "2")
REBOOT_VALUES = ("", "force", "true")
LATEST_VERSION = "2.0"
GLOBAL_NETWORK = "net-COMMON_GLOBAL"


def public_address():
    return str(ipaddress.IPv4Address("203.0.113.0") + secrets.randbelow(254) + 1)


def choice(form, param, allowed, default):
    value = form.get(param) or default
    if value not in allowed:
        raise invalid(param, value)
    return value


def interface(network_id, network_name, ip, outside, state=None):
    """An interface; one on a known LAN carries the LAN's ID and name, and an address of its
    block when none is asked for, as the service chooses one; one on a network no LAN holds is
    refused."""
    if state is not None and not outside:
        network_id, network_name = lan_network(state, network_id, network_name)
    lan = lan_of(state, network_id, network_name) if state is not None and not outside else None
    if lan is not None:
        network_id, network_name = lan["network_id"], lan["private_lan_name"]
        if not ip:
            ip = lan_address(state, lan)
    return {"network_id": network_id or network_name, "network_name": network_name or network_id,
            "ip_address": ip, "is_outside": outside}


def lan_of(state, network_id, network_name):
    """The LAN named so, read in place (for reading only), or None."""
    lans = state.tables.get("private_lans")
    if lans is None:
        return None
    if network_id:
        return dict.get(lans, network_id)
    return next((l for l in lans.scan() if l["private_lan_name"] == network_name), None)


def lan_address(state, lan):
    """The first host of the LAN's block from the tenth on that no VPN gateway uses."""
    try:
        hosts = list(ipaddress.ip_network(lan["cidr_block"], strict=False).hosts())
    except (KeyError, ValueError):
        return ""
    used = {n["ip_address"] for g in state.table("vpn_gateways").scan()
            for n in g["interfaces"]}
    return next((str(h) for h in hosts[9:] if str(h) not in used), "")


def interfaces_of(form, default_public, state=None):
    """NetworkInterface.n entries; the first outside one keeps the public address."""
    out = []
    for n, nic in enumerate(form.record_list("NetworkInterface")):
        network_id, network_name = nic.get("NetworkId") or "", nic.get("NetworkName") or ""
        if not network_id and not network_name:
            raise ApiError("Client.InvalidParameterNull.NetworkInterface.NetworkId",
                           "The network interface %d names no network." % (n + 1))
        outside = bool(nic.boolean("IsOutsideNetwork"))
        ip = nic.get("IpAddress") or (default_public if outside else "")
        if ip:
            try:
                ipaddress.IPv4Address(ip)
            except ValueError:
                raise invalid("NetworkInterface.IpAddress", ip)
        out.append(interface(network_id, network_name, ip, outside, state))
    if sum(1 for i in out if i["is_outside"]) > 1:
        raise invalid("NetworkInterface.IsOutsideNetwork", "true", "One outside network only.")
    return out


@GATEWAYS.seeder
def seed_gateway(state, spec, region):
    pairs = [("UlmixVpnGatewayName", spec.pop("vpn_gateway_name", "vgw%d" % state.next_number()))]
    gw = state.find("vpn_gateways",
                    create_gateway(state, Form(pairs), region)["vpnGateway"]["vpnGatewayId"])
    gw["state"] = "available"
    return gw


def gateway_doc(g, described):
    doc = {"vpnGatewayId": g["vpn_gateway_id"], "ulmixVpnGatewayName": g["vpn_gateway_name"],
           "availabilityZone": g["availability_zone"], "state": g["state"],
           "ulmixVpnGatewayDescription": g["description"], "accountingType": g["accounting_type"],
           "nextMonthAccountingType": g["next_month_accounting_type"],
           "ulmixVpnGatewayType": g["type"], "ulmixRedundancy": g["redundancy"],
           "groupSet": [{"groupId": s} for s in g["security_groups"]],
           "networkInterfaceSet": [], "versionInformation": {
               "version": g["version"], "isLatest": g["version"] == LATEST_VERSION},
           "backupInformation": {"isBackup": g["is_backup"]}}
    for n, nic in enumerate(g["interfaces"]):
        entry = {"networkId": nic["network_id"], "networkName": nic["network_name"],
                 "ipAddress": nic["ip_address"], "isOutsideNetwork": nic["is_outside"]}
        if described:
            entry = {"deviceIndex": str(n), "description": "",
                     "cidrBlock": "" if nic["is_outside"] else "10.0.0.0/24", **entry}
        doc["networkInterfaceSet"].append(entry)
    if described:
        if g["is_backup"]:
            doc["backupInformation"]["expirationDate"] = g["backup_expires"]
        doc.update({"createdTime": g["created_time"],
                    "routeTableId": g["route_table_id"] or None,
                    "routeTableAssociationId": g["route_table_association_id"] or None,
                    "tagSet": []})
    return doc


def unique_name(state, name, gw=None):
    if not name:
        raise invalid("UlmixVpnGatewayName", name)
    if any(g["vpn_gateway_name"] == name and g is not gw
           for g in state.table("vpn_gateways").scan()):
        raise duplicate("UlmixVpnGatewayName", name, "VPN gateway")


@FAMILY.action("CreateVpnGateway")
def create_gateway(state, form, region):
    # The name is optional; a gateway made without one has none.
    name = form.get("UlmixVpnGatewayName") or ""
    if name:
        unique_name(state, name)
    groups = form.text_list("SecurityGroup") or []
    if len(groups) > 1:
        raise invalid("SecurityGroup", ",".join(groups), "One security group only.")
    public = public_address()
    nics = interfaces_of(form, public, state)
    if not nics:
        nics = [interface(GLOBAL_NETWORK, GLOBAL_NETWORK, public, True)]
        network_id = form.get("UlmixNetwork.NetworkId") or ""
        network_name = form.get("UlmixNetwork.NetworkName") or ""
        if network_id or network_name:
            nics.append(interface(network_id, network_name,
                                  form.get("UlmixNetwork.IpAddress") or "", False, state))
    accounting = choice(form, "AccountingType", ACCOUNTING_TYPES, "2")
    gw = {"vpn_gateway_id": state.unique("vpngw"), "vpn_gateway_name": name,
          "availability_zone": form.get("Placement.AvailabilityZone") or region + "a",
          "state": "pending", "description": form.get("UlmixVpnGatewayDescription") or "",
          "accounting_type": accounting, "next_month_accounting_type": accounting,
          "type": choice(form, "UlmixVpnGatewayType", TYPES, "small"),
          "redundancy": bool(form.boolean("UlmixRedundancy")),
          "security_groups": groups, "interfaces": nics, "version": LATEST_VERSION,
          "previous_version": "1.0", "is_backup": False, "backup_expires": "",
          "created_time": now_text(), "route_table_id": "", "route_table_association_id": "",
          "log": ["%s created" % now_text()], "region": region}
    state.table("vpn_gateways")[gw["vpn_gateway_id"]] = gw
    state.schedule(gw, "vpn_gateway_create", {"state": "available"})
    return {"vpnGateway": gateway_doc(gw, described=False)}


def by_name(state, name):
    gw = state.table("vpn_gateways").holder("vpn_gateway_name", name)
    if gw is None:
        raise not_found("VpnGatewayName", name)
    return gw


def target(state, form):
    """The gateway that VpnGatewayId (first) or UlmixVpnGatewayName names."""
    if form.get("VpnGatewayId"):
        return state.find("vpn_gateways", form.get("VpnGatewayId"))
    if form.get("UlmixVpnGatewayName"):
        return by_name(state, form.get("UlmixVpnGatewayName"))
    raise ApiError("Client.InvalidParameterNull.VpnGatewayId",
                   "Name a VPN gateway by its ID or name.")


def ready(gw):
    if gw["state"] != "available":
        raise ApiError("Client.Inoperable.VpnGateway",
                       "The VPN gateway '%s' is %s." % (gw["vpn_gateway_id"], gw["state"]))


def reconfigure(state, gw, how, what):
    gw["state"] = how
    gw["log"].append("%s %s" % (now_text(), what))
    state.schedule(gw, "vpn_gateway_modify", {"state": "available"})


@FAMILY.action("DescribeVpnGateways")
def describe_gateways(state, form, region):
    ids = form.text_list("VpnGatewayId") or []
    names = form.text_list("UlmixVpnGatewayName") or []
    table = state.table("vpn_gateways")
    if ids or names:
        picked = {}
        for ident in dict.fromkeys(ids):
            picked[ident] = state.find("vpn_gateways", ident)
        for name in dict.fromkeys(names):
            gw = by_name(state, name)
            picked[gw["vpn_gateway_id"]] = gw
        gateways = list(picked.values())
    else:
        gateways = list(table.values())
    gateways = apply_filters(gateways, form.filters(), {
        "availability-zone": lambda g: g["availability_zone"],
        "state": lambda g: g["state"], "type": lambda g: "ipsec.1",
        "attachment.state": lambda g: "attached", "attachment.vpc-id": lambda g: "",
        "vpn-gateway-id": lambda g: g["vpn_gateway_id"],
        "ulmix-vpn-gateway-name": lambda g: g["vpn_gateway_name"],
        "ulmix-vpn-gateway-type": lambda g: g["type"],
        "ulmix-vpn-gateway-description": lambda g: g["description"],
        "ulmix-vpn-gateway-accountingType": lambda g: g["accounting_type"],
        "ip-address": lambda g: ",".join(n["ip_address"] for n in g["interfaces"]),
        "version": lambda g: g["version"],
        "latest-version-information": lambda g: str(g["version"] == LATEST_VERSION).lower()})
    return {"vpnGatewaySet": [gateway_doc(g, described=True) for g in gateways]}


def connections_of(state, gw):
    """The VPN connections on the gateway (read in place)."""
    connections = state.tables.get("vpn_connections")
    return [c for c in (connections.scan() if connections is not None else ())
            if c["vpn_gateway_id"] == gw["vpn_gateway_id"]]


@FAMILY.action("DeleteVpnGateway")
def delete_gateway(state, form, region):
    gw = target(state, form)
    if gw["state"] == "deleting":
        return {"return": True}
    ready(gw)
    if connections_of(state, gw):
        raise ApiError("Client.Inoperable.VpnGateway.InUse",
                       "The VPN gateway '%s' has VPN connections." % gw["vpn_gateway_id"])
    gw["state"] = "deleting"
    state.schedule(gw, "vpn_gateway_delete", {}, remove=True)
    return {"return": True}


# ---------------------------------------------------------------- route tables

def by_association(state, association_id):
    gw = state.table("vpn_gateways").holder("route_table_association_id", association_id) \
        if association_id else None
    if gw is None:
        raise not_found("AssociationId", association_id)
    return gw


@FAMILY.action("UlmixAssociateRouteTableWithVpnGateway")
def associate(state, form, region):
    table = state.find("route_tables", form.required("RouteTableId"))
    gw = target(state, form)
    ready(gw)
    if gw["route_table_id"]:
        raise ApiError("Client.Inoperable.VpnGateway.RouteTableAssociated",
                       "The VPN gateway '%s' already has a route table." % gw["vpn_gateway_id"])
    gw["route_table_id"] = table["route_table_id"]
    gw["route_table_association_id"] = state.unique("rtbassoc")
    return {"associationId": gw["route_table_association_id"]}


@FAMILY.action("UlmixDisassociateRouteTableFromVpnGateway")
def disassociate(state, form, region):
    gw = by_association(state, form.required("AssociationId"))
    gw["route_table_id"] = gw["route_table_association_id"] = ""
    return {"return": True}


@FAMILY.action("UlmixReplaceRouteTableAssociationWithVpnGateway")
def replace_association(state, form, region):
    gw = by_association(state, form.required("AssociationId"))
    table = state.find("route_tables", form.required("RouteTableId"))
    gw["route_table_id"] = table["route_table_id"]
    gw["route_table_association_id"] = state.unique("rtbassoc")
    return {"newAssociationId": gw["route_table_association_id"]}


@FAMILY.on_remove("route_tables")
def forget_route_table(state, table):
    for gw in state.table("vpn_gateways").where(
            lambda g: g["route_table_id"] == table["route_table_id"]):
        gw["route_table_id"] = gw["route_table_association_id"] = ""


# ---------------------------------------------------------------- changes

@FAMILY.action("UlmixModifyVpnGatewayAttribute")
def modify_gateway(state, form, region):
    attribute = form.required("Attribute")
    value = form.required("Value")
    gw = target(state, form)
    ready(gw)
    if attribute == "ulmixVpnGatewayName":
        unique_name(state, value, gw)
        gw["vpn_gateway_name"] = value
    elif attribute == "ulmixVpnGatewayDescription":
        gw["description"] = value
    elif attribute == "ulmixVpnGatewayAccountingType":
        if value not in ACCOUNTING_TYPES:
            raise invalid("Value", value)
        gw["next_month_accounting_type"] = value
    elif attribute == "ulmixVpnGatewayType":
        if value not in TYPES:
            raise invalid("Value", value)
        gw["type"] = value
    elif attribute == "groupId":
        gw["security_groups"] = [value] if value else []
    else:
        raise invalid("Attribute", attribute)
    reconfigure(state, gw, "configuring", "%s changed" % attribute)
    return {"return": True}


@FAMILY.action("UlmixUpdateVpnGatewayNetworkInterfaces")
def update_interfaces(state, form, region):
    gw = target(state, form)
    ready(gw)
    choice(form, "UlmixReboot", REBOOT_VALUES, "")
    public = next((n["ip_address"] for n in gw["interfaces"] if n["is_outside"]), "")
    nics = interfaces_of(form, public or public_address(), state)
    if not nics:
        raise missing("NetworkInterface")
    gw["interfaces"] = nics
    reconfigure(state, gw, "configuring", "network interfaces updated")
    return {"return": True}


@FAMILY.action("UlmixDescribeVpnGatewayActivities")
def activities(state, form, region):
    gw = target(state, form)
    lines = gw["log"]
    return {"vpnGatewayId": gw["vpn_gateway_id"], "ulmixVpnGatewayName": gw["vpn_gateway_name"],
            "log": "\n".join(lines),
            "analyzeResultSet": [{"analyzeCode": "I%03d" % (n + 1), "line": str(n + 1)}
                                 for n in range(len(lines))]}


@FAMILY.action("UlmixRebootVpnGateways")
def reboot_gateways(state, form, region):
    entries = form.record_list("VpnGateway")
    if not entries:
        raise missing("VpnGateway")
    gateways = []
    for entry in entries:
        choice(entry, "UlmixReboot", REBOOT_VALUES, "")
        gateways.append(target(state, entry))
    for gw in gateways:
        ready(gw)
        reconfigure(state, gw, "rebooting", "rebooted")
    return {"return": True}


@FAMILY.action("UlmixReplaceVpnGatewayLatestVersion")
def latest_version(state, form, region):
    gw = target(state, form)
    ready(gw)
    if gw["version"] != LATEST_VERSION:
        gw["previous_version"], gw["version"] = gw["version"], LATEST_VERSION
        gw["is_backup"], gw["backup_expires"] = True, now_text()
        reconfigure(state, gw, "configuring", "moved to version " + LATEST_VERSION)
    return {"return": True}


@FAMILY.action("UlmixRestoreVpnGatewayPreviousVersion")
def previous_version(state, form, region):
    gw = target(state, form)
    ready(gw)
    if not gw["is_backup"]:
        raise ApiError("Client.Inoperable.VpnGateway.NoBackup",
                       "The VPN gateway '%s' keeps no previous version." % gw["vpn_gateway_id"])
    gw["version"], gw["previous_version"] = gw["previous_version"], gw["version"]
    gw["is_backup"], gw["backup_expires"] = False, ""
    reconfigure(state, gw, "configuring", "restored version " + gw["version"])
    return {"return": True}


@FAMILY.action("UlmixReleaseVpnGatewayBackupState")
def release_backup(state, form, region):
    gw = target(state, form)
    ready(gw)
    gw["is_backup"], gw["backup_expires"] = False, ""
    return {"return": True}
