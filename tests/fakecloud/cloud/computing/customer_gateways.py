"""Customer gateways (the customer's end of a VPN connection): create, describe,
change the name or description, delete. A gateway is "pending" after its
creation and "available" once the delay is over; a deleted one is "deleting"
until it is gone, and describing it then answers the not-found code. A gateway
that a VPN connection uses is not deleted."""

import ipaddress

from cloud import passing
from cloud.core import (ApiError, Family, Form, apply_filters, duplicate, invalid, missing,
                        not_found, now_text)

FAMILY = Family("customer_gateways", delays={
    "customer_gateway_create": 0.0,     # pending -> available
    "customer_gateway_delete": 0.0,     # deleting -> gone
})
CUSTOMER_GATEWAYS = FAMILY.kind("customer_gateways", id_field="customer_gateway_id",
                                not_found="CustomerGatewayId")

# The states the cloud reports for a gateway: its changes are taken in any of them, and a delete
# once more on a gateway being deleted changes nothing.
passing.declare(CUSTOMER_GATEWAYS, "state", settled=("available",), passing={
    "pending": ("available", ()),
    "deleting": (None, ()),
}, refusal="Client.Inoperable.CustomerGateway", names=("customer_gateway_name",))


TYPES = ("IPsec", "IPsec VTI", "L2TPv3 / IPsec")
MAX_ASN = 4294967295


def checked_address(param, value):
    try:
        ipaddress.IPv4Address(value)
    except ValueError:
        raise invalid(param, value)
    return value


def gateway_doc(g):
    return {"customerGatewayId": g["customer_gateway_id"], "state": g["state"],
            "ipAddress": g["ip_address"],
            "ulmixCustomerGatewayName": g["customer_gateway_name"],
            "ulmixCustomerGatewayDescription": g["description"],
            "ulmixLanSideIpAddress": g["lan_side_ip_address"],
            "ulmixLanSideCidrBlock": g["lan_side_cidr_block"],
            "createdTime": g["created_time"], "tagSet": []}


def unique_name(state, name, gw=None):
    if name and any(g["customer_gateway_name"] == name and g is not gw
                    for g in state.table("customer_gateways").scan()):
        raise duplicate("UlmixCustomerGatewayName", name, "customer gateway")


@FAMILY.action("CreateCustomerGateway")
def create_gateway(state, form, region):
    ip = checked_address("IpAddress", form.required("IpAddress"))
    name = form.get("UlmixCustomerGatewayName") or ""
    unique_name(state, name)
    kind = form.get("Type") or "IPsec"
    if kind not in TYPES:
        raise invalid("Type", kind)
    asn = form.integer("BgpAsn", 65000)
    if not 1 <= asn <= MAX_ASN:
        raise invalid("BgpAsn", str(asn))
    lan_ip = form.get("UlmixLanSideIpAddress") or ""
    if lan_ip:
        checked_address("UlmixLanSideIpAddress", lan_ip)
    cidr = form.get("UlmixLanSideCidrBlock") or ""
    if cidr:
        try:
            ipaddress.IPv4Network(cidr)
        except ValueError:
            raise invalid("UlmixLanSideCidrBlock", cidr)
    gw = {"customer_gateway_id": state.unique("cgw"), "customer_gateway_name": name,
          "state": "pending", "ip_address": ip, "type": kind, "bgp_asn": asn,
          "description": form.get("UlmixCustomerGatewayDescription") or "",
          "lan_side_ip_address": lan_ip, "lan_side_cidr_block": cidr,
          "created_time": now_text()}
    state.table("customer_gateways")[gw["customer_gateway_id"]] = gw
    state.schedule(gw, "customer_gateway_create", {"state": "available"})
    return {"customerGateway": gateway_doc(gw)}


@CUSTOMER_GATEWAYS.seeder
def seed_gateway(state, spec, region):
    pairs = [("IpAddress", spec.pop("ip_address", "198.51.100.%d" % (state.next_number() % 250)))]
    gw = state.find("customer_gateways",
                    create_gateway(state, Form(pairs), region)["customerGateway"]
                    ["customerGatewayId"])
    gw["state"] = "available"
    return gw


def by_name(state, name):
    gw = state.table("customer_gateways").holder("customer_gateway_name", name)
    if gw is None:
        raise not_found("UlmixCustomerGatewayName", name)
    return gw


def target(state, form):
    """The gateway that CustomerGatewayId (first) or UlmixCustomerGatewayName names."""
    if form.get("CustomerGatewayId"):
        return state.find("customer_gateways", form.get("CustomerGatewayId"))
    if form.get("UlmixCustomerGatewayName"):
        return by_name(state, form.get("UlmixCustomerGatewayName"))
    raise ApiError("Client.InvalidParameterNull.CustomerGatewayId",
                   "Name a customer gateway by its ID or name.")


@FAMILY.action("DescribeCustomerGateways")
def describe_gateways(state, form, region):
    ids = form.text_list("CustomerGatewayId") or []
    names = form.text_list("UlmixCustomerGatewayName") or []
    if ids or names:
        picked = {}
        for ident in dict.fromkeys(ids):
            picked[ident] = state.find("customer_gateways", ident)
        for name in dict.fromkeys(names):
            gw = by_name(state, name)
            picked[gw["customer_gateway_id"]] = gw
        gateways = list(picked.values())
    else:
        gateways = list(state.table("customer_gateways").values())
    gateways = apply_filters(gateways, form.filters(), {
        "customer-gateway-id": lambda g: g["customer_gateway_id"],
        "ulmix-customer-gateway-name": lambda g: g["customer_gateway_name"],
        "ip-address": lambda g: g["ip_address"], "state": lambda g: g["state"],
        "ulmix-customer-gateway-description": lambda g: g["description"]})
    return {"customerGatewaySet": [gateway_doc(g) for g in gateways]}


@FAMILY.action("UlmixModifyCustomerGatewayAttribute")
def modify_gateway(state, form, region):
    attribute = form.required("Attribute")
    value = form.required("Value")
    gw = target(state, form)
    if attribute == "ulmixCustomerGatewayName":
        unique_name(state, value, gw)
        gw["customer_gateway_name"] = value
    elif attribute == "ulmixCustomerGatewayDescription":
        gw["description"] = value
    else:
        raise invalid("Attribute", attribute)
    return {"return": True}


@FAMILY.action("DeleteCustomerGateway")
def delete_gateway(state, form, region):
    if not form.has("CustomerGatewayId") and not form.has("UlmixCustomerGatewayName"):
        raise missing("CustomerGatewayId")
    gw = target(state, form)
    if gw["state"] == "deleting":
        return {"return": True}
    connections = state.tables.get("vpn_connections")
    if any(c["customer_gateway_id"] == gw["customer_gateway_id"]
           for c in (connections.scan() if connections is not None else ())):
        raise ApiError("Client.Inoperable.CustomerGateway.InUse",
                       "The customer gateway '%s' has VPN connections."
                       % gw["customer_gateway_id"])
    gw["state"] = "deleting"
    state.schedule(gw, "customer_gateway_delete", {}, remove=True)
    return {"return": True}
