"""VPN connections between a VPN gateway and a customer gateway: create,
describe, delete. A connection is "pending" after its creation and "available"
once the delay is over; a deleted one is "deleting" until it is gone, and
describing it then answers the not-found code. Both gateways must exist, the VPN
gateway must be available. The pre-shared key (generated when none is given) is
answered inside the IPsec settings and inside the customer-gateway
configuration text; it never reaches the state dump or the request log. A key that
is left out or sent empty is chosen by the service."""

import secrets
import string

from cloud import passing
from cloud.computing import customer_gateways, vpn_gateways
from cloud.core import ApiError, Family, Form, apply_filters, invalid, missing, now_text

FAMILY = Family("vpn_connections", delays={
    "vpn_connection_create": 0.0,       # pending -> available
    "vpn_connection_delete": 0.0,       # deleting -> gone
})
CONNECTIONS = FAMILY.kind("vpn_connections", id_field="vpn_connection_id",
                          not_found="VpnConnectionId")

# The states the cloud reports for a connection; a delete is taken in any of them (once more on a
# connection being deleted, it changes nothing).
passing.declare(CONNECTIONS, "state", settled=("available",), passing={
    "pending": ("available", ()),
    "deleting": (None, ()),
}, refusal="Client.Inoperable.VpnConnection")


TYPES = ("IPsec", "L2TPv3 / IPsec", "IPsec VTI")
ENCRYPTIONS = ("AES128", "AES256", "3DES")
HASHES = ("SHA1", "MD5", "SHA256", "SHA384", "SHA512")
KEY_EXCHANGES = ("IKEv1", "IKEv2")
DH_GROUPS = (1, 2, 5, 14, 15, 16, 17, 18, 19, 20, 21)
ENCAPSULATIONS = ("IP", "UDP")
MODES = ("Unmanaged", "Managed")
KEY_CHARS = string.ascii_letters + string.digits
KEY_LENGTH = (8, 64)


def choice(form, param, allowed, default):
    value = form.get(param) or default
    if value not in allowed:
        raise invalid(param, value)
    return value


def lifetime(form, param, default):
    value = form.integer(param, default)
    if not 30 <= value <= 86400:
        raise invalid(param, str(value))
    return value


def ipsec_of(form):
    psk = form.get("UlmixIpsecConfiguration.PreSharedKey")
    if not psk:
        # Left out or sent empty: the service chooses the key.
        psk = "".join(secrets.choice(KEY_CHARS) for _ in range(32))
    if not KEY_LENGTH[0] <= len(psk) <= KEY_LENGTH[1] or not psk.isprintable() or " " in psk:
        # The message names the parameter, never its value.
        raise ApiError("Client.InvalidParameterValue.UlmixIpsecConfiguration.PreSharedKey",
                       "The pre-shared key must be %d to %d printable characters without blanks."
                       % KEY_LENGTH)
    group = form.integer("UlmixIpsecConfiguration.DiffieHellmanGroup", 2)
    if group not in DH_GROUPS:
        raise invalid("UlmixIpsecConfiguration.DiffieHellmanGroup", str(group))
    return {
        "encryption": choice(form, "UlmixIpsecConfiguration.EncryptionAlgorithm", ENCRYPTIONS,
                             "AES128"),
        "hash": choice(form, "UlmixIpsecConfiguration.HashAlgorithm", HASHES, "SHA1"),
        "ike": choice(form, "UlmixIpsecConfiguration.InternetKeyExchange", KEY_EXCHANGES, "IKEv1"),
        "ike_lifetime": lifetime(form, "UlmixIpsecConfiguration.InternetKeyExchangeLifetime",
                                 28800),
        "esp_lifetime": lifetime(form,
                                 "UlmixIpsecConfiguration.EncapsulatingSecurityPayloadLifetime",
                                 3600),
        "dh_group": group, "_psk": psk}


def tunnel_of(form, kind):
    fields = {k[len("UlmixTunnel."):]: v for k, v in form.pairs if k.startswith("UlmixTunnel.")}
    if kind != "L2TPv3 / IPsec":
        if fields or form.has("UlmixVpnConnectionMtu"):
            raise invalid("Type", kind, "Tunnel settings and the MTU need L2TPv3 / IPsec.")
        return None, ""
    tunnel = {"type": choice(form, "UlmixTunnel.Type", ("L2TPv3",), "L2TPv3"),
              "mode": choice(form, "UlmixTunnel.Mode", MODES, "Unmanaged"),
              "encapsulation": choice(form, "UlmixTunnel.Encapsulation", ENCAPSULATIONS, "IP")}
    for field in ("DestinationPort", "SourcePort"):
        port = fields.get(field, "")
        if port and not (port.isdigit() and 1 <= int(port) <= 65535):
            raise invalid("UlmixTunnel." + field, port)
        tunnel[field] = port
    for field in ("PeerSessionId", "PeerTunnelId", "SessionId", "TunnelId"):
        tunnel[field] = fields.get(field, "")
    mtu = form.get("UlmixVpnConnectionMtu") or "1500"
    if not (mtu.isdigit() and 576 <= int(mtu) <= 1500):
        raise invalid("UlmixVpnConnectionMtu", mtu)
    return tunnel, mtu


def configuration_text(conn, vgw, cgw):
    """The customer-gateway configuration: what the customer sets up on their side,
    the pre-shared key included."""
    outside = next((n["ip_address"] for n in vgw["interfaces"] if n["is_outside"]), "")
    ipsec = conn["ipsec"]
    return ("! VPN connection %s\ncrypto isakmp key %s address %s\n"
            "crypto ipsec transform-set %s-%s peer %s\n"
            % (conn["vpn_connection_id"], ipsec["_psk"], outside, ipsec["encryption"],
               ipsec["hash"], cgw["ip_address"]))


def connection_doc(state, c):
    vgw = state.table("vpn_gateways").get(c["vpn_gateway_id"])
    cgw = state.table("customer_gateways").get(c["customer_gateway_id"])
    ipsec = c["ipsec"]
    doc = {"vpnConnectionId": c["vpn_connection_id"], "state": c["state"], "type": c["type"],
           "vpnGatewayId": c["vpn_gateway_id"],
           "ulmixVpnGatewayName": vgw["vpn_gateway_name"] if vgw else "",
           "customerGatewayId": c["customer_gateway_id"],
           "ulmixCustomerGatewayName": cgw["customer_gateway_name"] if cgw else "",
           "ulmixVpnConnectionDescription": c["description"],
           "customerGatewayConfiguration": configuration_text(c, vgw, cgw) if vgw and cgw
           else None,
           "ulmixIpsecConfiguration": {
               "encryptionAlgorithm": ipsec["encryption"], "hashingAlgorithm": ipsec["hash"],
               "internetKeyExchange": ipsec["ike"],
               "internetKeyExchangeLifetime": ipsec["ike_lifetime"],
               "encapsulatingSecurityPayloadLifetime": ipsec["esp_lifetime"],
               "diffieHellmanGroup": ipsec["dh_group"], "preSharedKey": ipsec["_psk"],
               "mtu": c["mtu"]},
           "createdTime": c["created_time"], "tagSet": [],
           "vgwTelemetry": [{"outsideIpAddress": n["ip_address"],
                             "status": "UP" if c["state"] == "available" else "DOWN",
                             "lastStatusChange": c["created_time"], "statusMessage": "",
                             "acceptedRouteCount": 0}
                            for n in (vgw["interfaces"] if vgw else []) if n["is_outside"]]}
    if c["tunnel"]:
        t = c["tunnel"]
        doc["ulmixTunnel"] = {"type": t["type"], "mode": t["mode"],
                              "encapsulation": t["encapsulation"],
                              "destinationPort": t["DestinationPort"],
                              "sourcePort": t["SourcePort"], "sessionId": t["SessionId"],
                              "peerSessionId": t["PeerSessionId"], "tunnelId": t["TunnelId"],
                              "peerTunnelId": t["PeerTunnelId"]}
    return doc


@FAMILY.action("CreateVpnConnection")
def create_connection(state, form, region):
    kind = form.required("Type")
    if kind not in TYPES:
        raise invalid("Type", kind)
    vgw = vpn_gateways.target(state, form)
    vpn_gateways.ready(vgw)
    cgw = customer_gateways.target(state, form)
    if cgw["state"] != "available":
        raise ApiError("Client.Inoperable.CustomerGateway",
                       "The customer gateway '%s' is %s." % (cgw["customer_gateway_id"],
                                                             cgw["state"]))
    ipsec = ipsec_of(form)
    tunnel, mtu = tunnel_of(form, kind)
    conn = {"vpn_connection_id": state.unique("vpn"), "type": kind, "state": "pending",
            "vpn_gateway_id": vgw["vpn_gateway_id"],
            "customer_gateway_id": cgw["customer_gateway_id"],
            "description": form.get("UlmixVpnConnectionDescription") or "",
            "ipsec": ipsec, "tunnel": tunnel, "mtu": mtu, "created_time": now_text()}
    state.table("vpn_connections")[conn["vpn_connection_id"]] = conn
    state.schedule(conn, "vpn_connection_create", {"state": "available"})
    return {"vpnConnection": connection_doc(state, conn)}


@CONNECTIONS.seeder
def seed_connection(state, spec, region):
    pairs = [("Type", spec.pop("type", "IPsec")),
             ("VpnGatewayId", spec.pop("vpn_gateway_id", "")),
             ("CustomerGatewayId", spec.pop("customer_gateway_id", ""))]
    conn = state.find("vpn_connections", create_connection(state, Form(pairs), region)
                      ["vpnConnection"]["vpnConnectionId"])
    conn["state"] = "available"
    return conn


@CONNECTIONS.dumper
def dump_connection(state, conn):
    out = {k: v for k, v in conn.items() if not k.startswith("_")}
    out["ipsec"] = {k: v for k, v in conn["ipsec"].items() if not k.startswith("_")}
    return out


@FAMILY.action("DescribeVpnConnections")
def describe_connections(state, form, region):
    found = state.described(form, "VpnConnectionId", "vpn_connections", {
        "vpn-connection-id": lambda c: c["vpn_connection_id"],
        "customer-gateway-id": lambda c: c["customer_gateway_id"],
        "ulmix-customer-gateway-name": lambda c: state.table("customer_gateways")
        .get(c["customer_gateway_id"], {}).get("customer_gateway_name", ""),
        "customer-gateway-configuration": lambda c: "",
        "state": lambda c: c["state"], "type": lambda c: c["type"],
        "option.static-routes-only": lambda c: "true",
        "route.destination-cidr-block": lambda c: "",
        "vpn-gateway-id": lambda c: c["vpn_gateway_id"],
        "ulmix-vpn-gateway-name": lambda c: state.table("vpn_gateways")
        .get(c["vpn_gateway_id"], {}).get("vpn_gateway_name", ""),
        "ulmix-vpn-connection-description": lambda c: c["description"],
        "ulmix-internet-key-exchange": lambda c: c["ipsec"]["ike"]})
    return {"vpnConnectionSet": [connection_doc(state, c) for c in found]}


@FAMILY.action("DeleteVpnConnection")
def delete_connection(state, form, region):
    if not form.has("VpnConnectionId"):
        raise missing("VpnConnectionId")
    conn = state.find("vpn_connections", form.get("VpnConnectionId"))
    if conn["state"] != "deleting":
        conn["state"] = "deleting"
        state.schedule(conn, "vpn_connection_delete", {}, remove=True)
    return {"return": True}


@FAMILY.on_remove("vpn_gateways")
def drop_with_gateway(state, vgw):
    for ident in state.table("vpn_connections").keys_where(
            lambda c: c["vpn_gateway_id"] == vgw["vpn_gateway_id"]):
        state.remove("vpn_connections", ident)
