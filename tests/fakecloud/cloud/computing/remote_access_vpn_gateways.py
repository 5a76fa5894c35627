"""Remote-access VPN gateways: create, describe, change, reboot, move to the latest
version and delete a gateway; set and unset its SSL and CA certificates; add, change
and remove its remote users; list and cut its client connections; fetch its client
configuration and its activity log.

A gateway is "pending" after its creation, "configuring" after a change (attributes,
certificates, users, version) and "rebooting" after a reboot, "available" once the
delay is over; a deleted gateway is "deleting" until it is gone, after which
describing it answers the not-found code like an ID never known. Changes need an
available gateway ("Client.Inoperable.RemoteAccessVpnGateway"). A gateway's name is not kept
unique: a second gateway of a name that another holds is made, as a rename to it is taken (the
describe names gateways by ID alone). Passwords are kept
out of the state dump and the request log; connections are set through the control
path (the "connections" field: connection_id, user_name, client_ip, assigned_ip,
start_time) and go with their user, a reboot or a cut; "connection_count", when set,
replaces the count that the listing of connections reports."""

import base64
import ipaddress

from cloud import passing
from cloud.computing.private_lans import lan_network
from cloud.core import (ApiError, Family, Form, duplicate, invalid, missing, not_found,
                        now_text)

FAMILY = Family("remote_access_vpn_gateways", delays={
    "remote_access_vpn_gateway_create": 0.0,   # pending -> available
    "remote_access_vpn_gateway_modify": 0.0,   # configuring / rebooting -> available
    "remote_access_vpn_gateway_delete": 0.0,   # deleting -> gone
}, secret_params=("Password",))
GATEWAYS = FAMILY.kind("remote_access_vpn_gateways", id_field="remote_access_vpn_gateway_id",
                       not_found="RemoteAccessVpnGatewayId")
# The states the cloud reports for a gateway: in a passing one it takes no change, and no delete
# but while it is on its way out (available() below says the same).
passing.declare(GATEWAYS, "status", settled=("available",), passing={
    "pending": ("available", passing.REFUSALS),
    "configuring": ("available", passing.REFUSALS),
    "rebooting": ("available", passing.REFUSALS),
    "deleting": (None, ("modify",)),
}, refusal="Client.Inoperable.RemoteAccessVpnGateway")
# The parameters that name objects of other kinds (core.check_named).
FAMILY.names({
    "CreateRemoteAccessVpnGateway": {"SSLCertificateId": "ssl_certificates",
                                     "CACertificateId": "ssl_certificates"},
    "SetRemoteAccessVpnGatewaySSLCertificate": {"SSLCertificateId": "ssl_certificates"},
    "SetRemoteAccessVpnGatewayCACertificate": {"CACertificateId": "ssl_certificates"},
})


TYPES = ("small", "medium", "large")
ACCOUNTING_TYPES = ("1", "2")
TUNNEL_MODES = ("split", "full")
REBOOT_VALUES = ("", "force", "true")
LATEST_VERSION = "2.0"


def choice(form, param, allowed, default):
    value = form.get(param) or default
    if value not in allowed:
        raise invalid(param, value)
    return value


def log(gw, text):
    gw["activities"].append("%s %s" % (now_text(), text))


@FAMILY.action("CreateRemoteAccessVpnGateway")
def create_gateway(state, form, region):
    # The private LAN of each interface must exist.
    for nic in form.record_list("NetworkInterface"):
        lan_network(state, nic.get("NetworkId") or "", "")
    # So must its certificates (FAMILY.names).
    return make_gateway(state, form, region)


def make_gateway(state, form, region):
    suites = form.text_list("CipherSuite")
    if not suites or not all(suites):
        raise missing("CipherSuite")
    nics = form.record_list("NetworkInterface")
    if not nics:
        raise missing("NetworkInterface")
    interfaces = []
    for n, nic in enumerate(nics):
        if not nic.get("NetworkId"):
            raise missing("NetworkInterface.%d.NetworkId" % (n + 1))
        interfaces.append({"network_id": nic.get("NetworkId"),
                           "ip_address": nic.get("IpAddress") or "10.0.%d.%d" % (n, 10 + n)})
    pool = form.get("PoolNetworkCidr") or ""
    if not pool:
        raise missing("PoolNetworkCidr")
    try:
        pool_net = ipaddress.ip_network(pool, strict=True)
    except ValueError:
        raise invalid("PoolNetworkCidr", pool)
    ssl = form.get("SSLCertificateId") or ""
    if not ssl:
        raise missing("SSLCertificateId")
    # The name is a label: another gateway may hold it (the describe takes no name either).
    name = form.get("RemoteAccessVpnGatewayName") or ""
    accounting = choice(form, "AccountingType", ACCOUNTING_TYPES, "2")
    zone = (form.get("Placement.AvailabilityZone") or "") or region + "a"
    gw = {"remote_access_vpn_gateway_id": state.unique("ravgw"), "name": name,
          "description": form.get("Description") or "",
          "type": choice(form, "RemoteAccessVpnGatewayType", TYPES, "small"),
          "status": "pending", "accounting_type": accounting,
          "next_month_accounting_type": accounting, "availability_zone": zone,
          "pool_network_cidr": pool, "pool_gateway_ip": str(next(pool_net.hosts(), "")),
          "ssl_certificate_id": ssl, "ca_certificate_id": form.get("CACertificateId") or "",
          "cipher_suites": suites, "interfaces": interfaces, "client_tunnel_mode": "split",
          "users": [], "_passwords": {}, "connections": [], "connection_count": None,
          "version": "1.0",
          "created_time": now_text(), "activities": [], "region": region}
    log(gw, "created")
    state.table("remote_access_vpn_gateways")[gw["remote_access_vpn_gateway_id"]] = gw
    state.schedule(gw, "remote_access_vpn_gateway_create", {"status": "available"})
    return {"remoteAccessVpnGateway": gateway_doc(gw, described=False)}


def gateway_doc(gw, described):
    users = [{"userName": u["user_name"], "description": u["description"]} for u in gw["users"]]
    nics = [{"networkInterfaceId": "eni-%s-%d" % (gw["remote_access_vpn_gateway_id"], n),
             "ulmixNetworkId": nic["network_id"], "ulmixNetworkName": nic["network_id"],
             "privateIpAddress": nic["ip_address"], "status": "in-use",
             "attachment": {"attachmentId": "att-%d" % n, "deviceIndex": str(n),
                            "status": "attached", "attachTime": gw["created_time"],
                            "deleteOnTermination": "true"}}
            for n, nic in enumerate(gw["interfaces"])]
    return {"remoteAccessVpnGatewayId": gw["remote_access_vpn_gateway_id"],
            "remoteAccessVpnGatewayName": gw["name"], "description": gw["description"],
            "remoteAccessVpnGatewayType": gw["type"], "status": gw["status"],
            "availabilityZone": gw["availability_zone"],
            "accountingType": gw["accounting_type"],
            "nextMonthAccountingType": gw["next_month_accounting_type"],
            "poolNetworkCidr": gw["pool_network_cidr"],
            "poolNetworkGatewayIpAddress": gw["pool_gateway_ip"],
            "sslCertificateId": gw["ssl_certificate_id"],
            "caCertificateId": gw["ca_certificate_id"] or None,
            "cipherSuiteSet": [{"cipherSuite": s} for s in gw["cipher_suites"]],
            "authTypeSet": [{"authType": "password"}],
            "clientTunnelMode": gw["client_tunnel_mode"],
            "clientDownloadEndpoint": "https://%s.client.example/" % gw["remote_access_vpn_gateway_id"],
            "isConfiguredNat": "false", "createdTime": gw["created_time"],
            "networkInterfaceSet": nics,
            # The creation answer carries the users as text; the listing as a list.
            "remoteUserSet": users if described else "",
            "versionInformation": {"version": gw["version"],
                                   "isLatest": str(gw["version"] == LATEST_VERSION).lower()}}


def available(state, form):
    gw = state.find("remote_access_vpn_gateways", form.required("RemoteAccessVpnGatewayId"))
    if gw["status"] != "available":
        raise ApiError("Client.Inoperable.RemoteAccessVpnGateway",
                       "The remote-access VPN gateway '%s' is %s."
                       % (gw["remote_access_vpn_gateway_id"], gw["status"]))
    return gw


def reconfigure(state, gw, what, how="configuring"):
    log(gw, what)
    gw["status"] = how
    state.schedule(gw, "remote_access_vpn_gateway_modify", {"status": "available"})
    return {"return": True}


@FAMILY.action("DescribeRemoteAccessVpnGateways")
def describe_gateways(state, form, region):
    found = state.select(form, "RemoteAccessVpnGatewayId", "remote_access_vpn_gateways")
    return {"remoteAccessVpnGatewaySet": [gateway_doc(g, described=True) for g in found]}


@FAMILY.action("ModifyRemoteAccessVpnGatewayAttribute")
def modify_gateway(state, form, region):
    gw = available(state, form)
    if form.has("RemoteAccessVpnGatewayName"):
        gw["name"] = form.get("RemoteAccessVpnGatewayName")
    if form.has("Description"):
        gw["description"] = form.get("Description")
    if form.get("RemoteAccessVpnGatewayType"):
        gw["type"] = choice(form, "RemoteAccessVpnGatewayType", TYPES, "")
    if form.get("AccountingType"):
        gw["next_month_accounting_type"] = choice(form, "AccountingType", ACCOUNTING_TYPES, "")
    if form.get("ClientTunnelMode"):
        gw["client_tunnel_mode"] = choice(form, "ClientTunnelMode", TUNNEL_MODES, "")
    return reconfigure(state, gw, "attributes changed")


@FAMILY.action("DeleteRemoteAccessVpnGateway")
def delete_gateway(state, form, region):
    gw = state.find("remote_access_vpn_gateways", form.required("RemoteAccessVpnGatewayId"))
    if gw["status"] != "deleting":
        available(state, form)
        gw["status"] = "deleting"
        gw["connections"] = []
        state.schedule(gw, "remote_access_vpn_gateway_delete", {}, remove=True)
    return {"return": True}


@FAMILY.action("RebootRemoteAccessVpnGateway")
def reboot_gateway(state, form, region):
    gw = available(state, form)
    choice(form, "UlmixReboot", REBOOT_VALUES, "")
    gw["connections"] = []
    return reconfigure(state, gw, "rebooted", "rebooting")


@FAMILY.action("ReplaceRemoteAccessVpnGatewayLatestVersion")
def latest_version(state, form, region):
    gw = available(state, form)
    gw["version"] = LATEST_VERSION
    return reconfigure(state, gw, "version replaced")


def certificate_action(action, field, param, what):
    """Set<...>Certificate names the certificate in `param`; Unset<...> (param None) clears it."""
    def handler(state, form, region):
        gw = available(state, form)
        value = form.required(param) if param else ""
        if param and not value:
            raise missing(param)
        gw[field] = value
        return reconfigure(state, gw, what)
    FAMILY.action(action)(handler)


for _action, _field, _param, _what in (
        ("SetRemoteAccessVpnGatewaySSLCertificate", "ssl_certificate_id", "SSLCertificateId",
         "SSL certificate set"),
        ("UnsetRemoteAccessVpnGatewaySSLCertificate", "ssl_certificate_id", None,
         "SSL certificate unset"),
        ("SetRemoteAccessVpnGatewayCACertificate", "ca_certificate_id", "CACertificateId",
         "CA certificate set"),
        ("UnsetRemoteAccessVpnGatewayCACertificate", "ca_certificate_id", None,
         "CA certificate unset")):
    certificate_action(_action, _field, _param, _what)


def user_names(form):
    entries = form.record_list("RemoteUser")
    if not entries:
        raise missing("RemoteUser")
    for n, entry in enumerate(entries):
        if not entry.get("UserName"):
            raise missing("RemoteUser.%d.UserName" % (n + 1))
    return entries


def find_user(gw, name):
    for user in gw["users"]:
        if user["user_name"] == name:
            return user
    raise not_found("UserName", name)


@FAMILY.action("CreateRemoteAccessVpnGatewayUsers")
def create_users(state, form, region):
    gw = available(state, form)
    entries = user_names(form)
    for n, entry in enumerate(entries):
        if not entry.get("Password"):
            raise missing("RemoteUser.%d.Password" % (n + 1))
    for entry in entries:
        name = entry.get("UserName")
        if name in gw["_passwords"]:
            raise duplicate("UserName", name, "remote user")
        gw["users"].append({"user_name": name, "description": entry.get("Description") or ""})
        gw["_passwords"][name] = entry.get("Password")
    reconfigure(state, gw, "users added: " + ", ".join(e.get("UserName") for e in entries))
    return {"remoteAccessVpnGatewayId": gw["remote_access_vpn_gateway_id"],
            "remoteAccessVpnGatewayName": gw["name"],
            "remoteUserSet": [{"userName": u["user_name"], "description": u["description"]}
                              for u in gw["users"]],
            "return": True}


@FAMILY.action("DeleteRemoteAccessVpnGatewayUsers")
def delete_users(state, form, region):
    gw = available(state, form)
    names = [e.get("UserName") for e in user_names(form)]
    for name in names:
        find_user(gw, name)
    gw["users"] = [u for u in gw["users"] if u["user_name"] not in names]
    for name in names:
        gw["_passwords"].pop(name, None)
    gw["connections"] = [c for c in gw["connections"] if c["user_name"] not in names]
    return reconfigure(state, gw, "users removed: " + ", ".join(names))


@FAMILY.action("ModifyRemoteAccessVpnGatewayUserAttribute")
def modify_user(state, form, region):
    gw = available(state, form)
    user = find_user(gw, form.required("UserName"))
    if form.has("Description"):
        user["description"] = form.get("Description")
    if form.has("Password"):
        if not form.get("Password"):
            raise invalid("Password", "****")
        gw["_passwords"][user["user_name"]] = form.get("Password")
    return reconfigure(state, gw, "user changed: " + user["user_name"])


@FAMILY.action("DescribeRemoteAccessVpnGatewayConnections")
def describe_connections(state, form, region):
    gw = state.find("remote_access_vpn_gateways", form.required("RemoteAccessVpnGatewayId"))
    return {"remoteAccessVpnGatewayId": gw["remote_access_vpn_gateway_id"],
            "remoteAccessVpnGatewayName": gw["name"],
            "remoteAccessVpnGatewayConnection": {
                "connectionCount": (len(gw["connections"]) if gw["connection_count"] is None
                                    else gw["connection_count"]),
                "connectionSet": [{"connectionId": c["connection_id"],
                                   "remoteUserName": c["user_name"],
                                   "clientIpAddress": c["client_ip"],
                                   "assignedIpAddress": c["assigned_ip"],
                                   "startTime": c["start_time"]}
                                  for c in gw["connections"]]}}


@FAMILY.action("DeleteRemoteAccessVpnGatewayConnections")
def delete_connections(state, form, region):
    gw = state.find("remote_access_vpn_gateways", form.required("RemoteAccessVpnGatewayId"))
    entries = form.record_list("Connection")
    if not entries:
        raise missing("Connection")
    known = {c["connection_id"] for c in gw["connections"]}
    cut = [e.get("ConnectionId") or "" for e in entries]
    for ident in cut:
        if ident not in known:
            raise not_found("ConnectionId", ident)
    gw["connections"] = [c for c in gw["connections"] if c["connection_id"] not in cut]
    log(gw, "connections cut: " + ", ".join(cut))
    return {"return": True}


def client_config(gw):
    lines = ["client", "dev tun", "proto udp",
             "remote %s.client.example 1194" % gw["remote_access_vpn_gateway_id"],
             "cipher " + ":".join(gw["cipher_suites"]),
             "route-pool " + gw["pool_network_cidr"],
             "ca " + (gw["ca_certificate_id"] or "none"),
             "auth-user-pass",
             # Stands for the key material a real configuration carries.
             "tls-auth-key " + base64.b64encode(gw["remote_access_vpn_gateway_id"].encode()).decode()]
    return "\n".join(lines) + "\n"


@FAMILY.action("DescribeRemoteAccessVpnGatewayClientConfig")
def describe_client_config(state, form, region):
    gw = state.find("remote_access_vpn_gateways", form.required("RemoteAccessVpnGatewayId"))
    return {"fileData": base64.b64encode(client_config(gw).encode()).decode(),
            "encoding": "base64"}


@FAMILY.action("DescribeRemoteAccessVpnGatewayActivities")
def describe_activities(state, form, region):
    gw = state.find("remote_access_vpn_gateways", form.required("RemoteAccessVpnGatewayId"))
    return {"remoteAccessVpnGatewayId": gw["remote_access_vpn_gateway_id"],
            "remoteAccessVpnGatewayName": gw["name"],
            "log": "\n".join(gw["activities"]) + "\n"}


@GATEWAYS.seeder
def seed_gateway(state, spec, region):
    pairs = [("CipherSuite.1", "AES256-GCM-SHA384"), ("NetworkInterface.1.NetworkId", "pub"),
             ("PoolNetworkCidr", spec.pop("pool_network_cidr", "192.168.254.0/24")),
             ("SSLCertificateId", spec.pop("ssl_certificate_id", "ssl-seeded")),
             ("RemoteAccessVpnGatewayName", spec.pop("name", ""))]
    # A seed stands on any network: a test puts the gateway where it wants it.
    created = make_gateway(state, Form(pairs), region)
    gw = state.find("remote_access_vpn_gateways",
                    created["remoteAccessVpnGateway"]["remoteAccessVpnGatewayId"])
    gw["status"] = "available"
    gw.pop("_next", None)
    return gw
