"""Private LANs: create, describe, modify, delete. A LAN is "pending" after its
create and "available" after the delay private_lan_create; a delete leaves it
"deleting" until private_lan_delete has passed. Only an available LAN takes a
change; a delete is taken in any state."""

import ipaddress

from cloud import core, passing
from cloud.core import (ApiError, Family, Form, apply_filters, duplicate, invalid, missing,
                        not_found, now_text)

FAMILY = Family("private_lans", delays={
    "private_lan_create": 0.0,      # pending -> available
    "private_lan_delete": 0.0,      # deleting -> gone
})
LANS = FAMILY.kind("private_lans", id_field="network_id", not_found="NetworkId")
# The states the cloud reports for a LAN; in a passing one it takes no change (the modify's own
# check below says the same).
passing.declare(LANS, "state", settled=("available",), passing={
    "pending": ("available", ("modify",)),
    "deleting": (None, ("modify",)),
}, refusal="Client.Inoperable.PrivateLan", names=("private_lan_name",))


def checked_cidr(text):
    try:
        net = ipaddress.ip_network(text, strict=True)
    except ValueError:
        raise invalid("CidrBlock", text)
    if net.version != 4 or not net.is_private or not 16 <= net.prefixlen <= 28:
        raise invalid("CidrBlock", text, "A private IPv4 network of /16 to /28 is expected.")
    return str(net)


def checked_accounting(param, text):
    if text not in ("1", "2"):
        raise invalid(param, text)
    return text


def by_name(state, name):
    return state.table("private_lans").holder("private_lan_name", name)


def named_lan(state, form):
    """The LAN that NetworkId (or else PrivateLanName) names."""
    if form.get("NetworkId"):
        return state.find("private_lans", form.get("NetworkId"))
    name = form.get("PrivateLanName")
    if name:
        lan = by_name(state, name)
        if lan is None:
            raise not_found("PrivateLanName", name)
        return lan
    raise missing("NetworkId")


def lan_named(state, network_id, name):
    """The private LAN that another family's object names by its ID or else its name, read in
    place (for reading only), or None: none where this family is not there, so that the others
    stand without it."""
    lans = state.tables.get("private_lans")
    if lans is None:
        return None
    lan = dict.get(lans, network_id) if network_id else None
    if lan is not None and lan["network_id"] == network_id:
        return lan
    return next((l for l in lans.scan() if (network_id and l["network_id"] == network_id) or
                 (not network_id and name and l["private_lan_name"] == name)), None)


# The shared networks every server can join: no private LAN holds them.
COMMON_NETWORKS = ("net-COMMON_GLOBAL", "net-COMMON_PRIVATE")


def lan_network(state, network_id, name, others=()):
    """(ID, name) of the network that a create or change of another family's object names by its
    ID or else its name: a known private LAN carries both, as the service reports them; a common
    network (or one of `others`, the family's own, such as the multi-IP network) is taken as
    named. A network that no LAN holds is refused with the not-found code of what named it, as
    the service refuses a request naming a network that does not exist. Where this family is not
    there every network is taken as named, so that the others stand without it."""
    if not network_id and not name:
        return network_id, name
    if (network_id or name) in COMMON_NETWORKS + tuple(others):
        return network_id, name
    if state.tables.get("private_lans") is None:
        return network_id, name
    lan = lan_named(state, network_id, name)
    if lan is None:
        raise not_found("NetworkId" if network_id else "NetworkName", network_id or name)
    return lan["network_id"], lan["private_lan_name"]


# How the other families keep a network they are on: its ID beside its name.
NETWORK_KEYS = (("network_id", "network_name"), ("networkId", "networkName"))


def carry_rename(state, lan):
    """A renamed LAN is the same LAN: everything on it (servers, routers, balancers, rules,
    proxies, gateways) keeps its ID and reports the new name."""
    core.carry_rename(state, "private_lans", NETWORK_KEYS, lan["network_id"],
                      lan["private_lan_name"])


def instances_on(state, lan):
    out = []
    for inst in state.table("instances").scan():
        for nic in inst.get("network_interfaces", []):
            if nic["network_id"] == lan["network_id"]:
                out.append({"instanceId": inst["instance_id"],
                            "instanceUniqueId": inst.get("unique_id"),
                            "deviceIndex": nic.get("device_index"),
                            "ipAddress": nic.get("private_ip_address")})
    return out


def routers_on(state, lan):
    """The routers with an interface on the LAN (from the routers' own table when that
    family is there), then those set on the LAN through the control path."""
    out = []
    routers = state.tables.get("routers")
    for router in routers.scan() if routers is not None else ():
        for nic in router.get("interfaces", []):
            if nic.get("network_id") == lan["network_id"]:
                out.append({"routerId": router["router_id"], "routerName": router["router_name"],
                            "deviceIndex": str(nic.get("device_index", "")),
                            "ipAddress": nic.get("ip_address")})
    out.extend({"routerId": r.get("router_id"), "routerName": r.get("router_name"),
                "deviceIndex": r.get("device_index"), "ipAddress": r.get("ip_address")}
               for r in lan["routers"])
    return out


def document(state, lan):
    return {
        "networkId": lan["network_id"], "privateLanName": lan["private_lan_name"],
        "state": lan["state"], "cidrBlock": lan["cidr_block"],
        "availabilityZone": lan["availability_zone"],
        "accountingType": lan["accounting_type"],
        "nextMonthAccountingType": lan["next_month_accounting_type"],
        "description": lan["description"], "createdTime": lan["created_time"],
        "sharingStatus": "NOT_SHARED",
        "instancesSet": instances_on(state, lan),
        "routerSet": routers_on(state, lan),
        "vpnGatewaySet": [], "remoteAccessVpnGatewaySet": [], "networkInterfaceSet": [],
        "elasticLoadBalancingSet": [],
        "tagSet": [{"key": k, "value": v} for k, v in sorted(lan["tags"].items())],
    }


@FAMILY.action("UlmixCreatePrivateLan")
def create_private_lan(state, form, region):
    cidr = checked_cidr(form.required("CidrBlock"))
    accounting = checked_accounting("AccountingType", form.get("AccountingType") or "2")
    name = form.get("PrivateLanName")
    if name is None or name == "":
        name = "lan%06d" % state.next_number()
    if by_name(state, name) is not None:
        raise duplicate("PrivateLanName", name, "private LAN")
    lan = {"network_id": state.unique("net"), "private_lan_name": name, "state": "pending",
           "cidr_block": cidr, "availability_zone": form.get("AvailabilityZone") or region + "a",
           "accounting_type": accounting, "next_month_accounting_type": accounting,
           "description": form.get("Description", ""), "created_time": now_text(),
           "routers": [], "tags": {}}
    state.table("private_lans")[lan["network_id"]] = lan
    state.schedule(lan, "private_lan_create", {"state": "available"})
    return {"privateLan": document(state, lan)}


@FAMILY.action("UlmixDescribePrivateLans")
def describe_private_lans(state, form, region):
    # Network IDs must exist; names pick (an unknown name picks nothing).
    selected = state.select(form, "NetworkId", "private_lans")
    names = form.text_list("PrivateLanName")
    if names:
        selected = [lan for lan in selected if lan["private_lan_name"] in names]
    zone = lambda lan: lan["availability_zone"]
    cidr = lambda lan: lan["cidr_block"]
    lans = apply_filters(selected, form.filters(), {
        "availabilityZone": zone, "availability-zone": zone,
        "cidrBlock": cidr, "cidr": cidr, "cidr-block": cidr,
        "state": lambda lan: lan["state"], "network-id": lambda lan: lan["network_id"],
        "private-lan-name": lambda lan: lan["private_lan_name"],
        "accountingType": lambda lan: lan["accounting_type"],
        "description": lambda lan: lan["description"]})
    return {"privateLanSet": [document(state, lan) for lan in lans]}


@FAMILY.action("UlmixModifyPrivateLanAttribute")
def modify_private_lan(state, form, region):
    attribute = form.required("Attribute")
    value = form.required("Value")
    lan = named_lan(state, form)
    if lan["state"] != "available":
        raise ApiError("Client.Inoperable.PrivateLan",
                       "The private LAN '%s' is %s." % (lan["network_id"], lan["state"]))
    if attribute == "privateLanName":
        if not value:
            raise invalid("Value", value)
        other = by_name(state, value)
        if other is not None and other is not lan:
            raise duplicate("PrivateLanName", value, "private LAN")
        lan["private_lan_name"] = value
        carry_rename(state, lan)
    elif attribute == "cidrBlock":
        lan["cidr_block"] = checked_cidr(value)
    elif attribute == "accountingType":
        lan["next_month_accounting_type"] = checked_accounting("Value", value)
    elif attribute == "description":
        lan["description"] = value
    else:
        raise invalid("Attribute", attribute)
    return {"return": True}


@FAMILY.action("UlmixDeletePrivateLan")
def delete_private_lan(state, form, region):
    lan = named_lan(state, form)
    if routers_on(state, lan) or instances_on(state, lan):
        raise ApiError("Client.Inoperable.PrivateLan.InUse",
                       "The private LAN '%s' is in use." % lan["network_id"])
    if lan["state"] != "deleting":
        lan["state"] = "deleting"
        state.schedule(lan, "private_lan_delete", {}, remove=True)
    return {"return": True}


@LANS.seeder
def seed_private_lan(state, spec, region):
    pairs = [("CidrBlock", spec.pop("cidr_block", "10.0.0.0/16"))]
    if "private_lan_name" in spec:
        pairs.append(("PrivateLanName", spec.pop("private_lan_name")))
    created = create_private_lan(state, Form(pairs), region)["privateLan"]
    lan = state.find("private_lans", created["networkId"])
    if "network_id" in spec:
        state.rename("private_lans", lan, spec.pop("network_id"))
    lan["state"] = "available"
    return lan


@FAMILY.on_remove("routers")
def forget_router(state, router):
    def holds(lan):
        return any(r.get("router_id") == router.get("router_id") for r in lan["routers"])
    for lan in state.table("private_lans").where(holds):
        lan["routers"] = [r for r in lan["routers"] if r.get("router_id") != router.get("router_id")]
