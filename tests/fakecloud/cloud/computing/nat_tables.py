"""NAT tables: create, describe, delete; SNAT and DNAT rules (create, replace,
delete); association with routers (associate, disassociate, replace). Nothing
here changes state over time."""

import ipaddress

from cloud.computing.private_lans import lan_network
from cloud.core import ApiError, Family, duplicate, invalid, missing, not_found

FAMILY = Family("nat_tables")
NAT_TABLES = FAMILY.kind("nat_tables", id_field="nat_table_id", not_found="NatTableId")

NAT_TYPES = ("snat", "dnat")
PROTOCOLS = ("ALL", "TCP", "UDP", "TCP_UDP", "ICMP")


def router_of(state, form):
    """(router ID, router name) of the router that an association or a web proxy's create names
    by RouterId or RouterName: a router of the routers family lends its name; one that family
    does not hold is refused with the not-found code of what named it. Without that family every
    router is taken as named, so that these families stand without it."""
    router_id, name = form.get("RouterId"), form.get("RouterName")
    if not router_id and not name:
        raise missing("RouterId")
    routers = state.tables.get("routers")
    if routers is None:
        return router_id or name, name or ""
    router = routers.get(router_id) if router_id else routers.holder("router_name", name)
    if router is None:
        raise not_found("RouterId" if router_id else "RouterName", router_id or name)
    return router["router_id"], router.get("router_name", name or "")


def checked_port(form, key):
    """A port of a rule; 0 stands for none (the protocols "ALL" and "ICMP" have no ports, and
    the provider sends 0 for every port a rule leaves out)."""
    text = form.get(key)
    if text is None:
        return None
    try:
        port = int(text)
    except ValueError:
        raise invalid(key, text)
    if not 0 <= port <= 65535:
        raise invalid(key, text, "A port is 1 to 65535, or 0 for none.")
    return port or None


def checked_address(form, key):
    text = form.get(key)
    if text is None:
        return None
    try:
        ipaddress.ip_network(text, strict=False)
    except ValueError:
        raise invalid(key, text)
    return text


def rule_from(state, form):
    nat_type = form.required("NatType")
    if nat_type not in NAT_TYPES:
        raise invalid("NatType", nat_type)
    protocol = form.required("Protocol")
    if protocol not in PROTOCOLS:
        raise invalid("Protocol", protocol)
    number = form.required("RuleNumber")
    if not number.isdigit() or not 1 <= int(number) <= 2147483647:
        raise invalid("RuleNumber", number)

    def interface(prefix):
        """An interface on a known private LAN, named by its ID or its name, carries the LAN's
        ID and name, as the service reports them; any other is taken as named."""
        nid, name = form.get(prefix + ".NetworkId"), form.get(prefix + ".NetworkName")
        if nid is None and name is None:
            return None
        nid, name = lan_network(state, nid, name)
        return {"networkId": nid, "networkName": name}

    def endpoint(prefix, with_address=True):
        addr = checked_address(form, prefix + ".Address") if with_address else None
        port = checked_port(form, prefix + ".Port")
        out = {"address": addr, "port": port} if with_address else {"port": port}
        return None if all(v is None for v in out.values()) else out

    return {"ruleNumber": str(int(number)), "natType": nat_type, "protocol": protocol,
            "description": form.get("Description", ""),
            "source": endpoint("Source"), "destination": endpoint("Destination", False),
            "translation": endpoint("Translation"),
            "inboundInterface": interface("InboundInterface"),
            "outboundInterface": interface("OutboundInterface")}


def find_rule(table, nat_type, number):
    for rule in table["rules"]:
        if rule["natType"] == nat_type and rule["ruleNumber"] == number:
            return rule
    raise not_found("RuleNumber", number)


def find_association(state, association_id):
    def holds(table):
        return any(a["associationId"] == association_id for a in table["associations"])
    table = state.table("nat_tables").first(holds)
    if table is None:
        raise not_found("AssociationId", association_id)
    return table, next(a for a in table["associations"] if a["associationId"] == association_id)


def mark_router(state, router_id, table_id, association_id):
    """Shows the association on the router itself, when the routers family keeps it."""
    router = (state.tables.get("routers") or {}).get(router_id)
    if router is not None and "nat_table_id" in router:
        router["nat_table_id"] = table_id
        router["nat_table_association_id"] = association_id


def associated_table(state, router_id):
    return state.table("nat_tables").first(
        lambda table: any(a["routerId"] == router_id for a in table["associations"]))


@FAMILY.action("UlmixCreateNatTable")
def create_nat_table(state, form, region):
    table = {"nat_table_id": state.unique("nat"), "rules": [], "associations": [], "tags": {}}
    state.table("nat_tables")[table["nat_table_id"]] = table
    return {"natTable": {"natTableId": table["nat_table_id"], "tagSet": []}}


@FAMILY.action("UlmixDescribeNatTables")
def describe_nat_tables(state, form, region):
    def rule_values(field):
        return lambda t: ",".join(str(r.get(field) or "") for r in t["rules"])

    def nested(field, sub):
        return lambda t: ",".join(str((r.get(field) or {}).get(sub) or "") for r in t["rules"])

    found = state.described(form, "NatTableId", "nat_tables", {
        "nat-table-id": lambda t: t["nat_table_id"],
        "association.association-id": lambda t: ",".join(a["associationId"] for a in t["associations"]),
        "association.nat-table-id": lambda t: t["nat_table_id"],
        "association.router-id": lambda t: ",".join(a["routerId"] for a in t["associations"]),
        "nat-rule.nat-type": rule_values("natType"),
        "nat-rule.rule-number": rule_values("ruleNumber"),
        "nat-rule.description": rule_values("description"),
        "nat-rule.protocol": rule_values("protocol"),
        "nat-rule.outbound-interface.network-id": nested("outboundInterface", "networkId"),
        "nat-rule.outbound-interface.network-name": nested("outboundInterface", "networkName"),
        "nat-rule.inbound-interface.network-id": nested("inboundInterface", "networkId"),
        "nat-rule.inbound-interface.network-name": nested("inboundInterface", "networkName"),
        "nat-rule.destination.address": nested("destination", "address"),
        "nat-rule.destination.port": nested("destination", "port"),
        "nat-rule.source.address": nested("source", "address"),
        "nat-rule.source.port": nested("source", "port"),
        "nat-rule.translation.address": nested("translation", "address"),
        "nat-rule.translation.port": nested("translation", "port")})
    return {"natTableSet": [{
        "natTableId": t["nat_table_id"],
        "associationSet": [dict(a, natTableId=t["nat_table_id"]) for a in t["associations"]],
        "natRuleSet": list(t["rules"]),
        "tagSet": [{"key": k, "value": v} for k, v in sorted(t["tags"].items())]}
        for t in found]}


@FAMILY.action("UlmixDeleteNatTable")
def delete_nat_table(state, form, region):
    table = state.find("nat_tables", form.required("NatTableId"))
    if table["associations"]:
        raise ApiError("Client.Inoperable.NatTable.InUse",
                       "The NAT table '%s' is associated with a router." % table["nat_table_id"])
    state.remove("nat_tables", table["nat_table_id"])
    return {"return": True}


@FAMILY.action("UlmixCreateNatRule")
def create_nat_rule(state, form, region):
    table = state.find("nat_tables", form.required("NatTableId"))
    rule = rule_from(state, form)
    if any(r["natType"] == rule["natType"] and r["ruleNumber"] == rule["ruleNumber"]
           for r in table["rules"]):
        raise duplicate("RuleNumber", rule["ruleNumber"], "NAT rule")
    table["rules"].append(rule)
    table["rules"].sort(key=lambda r: (r["natType"], int(r["ruleNumber"])))
    return {"natTableId": table["nat_table_id"], "natRule": rule}


@FAMILY.action("UlmixReplaceNatRule")
def replace_nat_rule(state, form, region):
    table = state.find("nat_tables", form.required("NatTableId"))
    rule = rule_from(state, form)
    old = find_rule(table, rule["natType"], rule["ruleNumber"])
    table["rules"][table["rules"].index(old)] = rule
    return {"natTableId": table["nat_table_id"], "natRule": rule}


@FAMILY.action("UlmixDeleteNatRule")
def delete_nat_rule(state, form, region):
    table = state.find("nat_tables", form.required("NatTableId"))
    nat_type = form.required("NatType")
    if nat_type not in NAT_TYPES:
        raise invalid("NatType", nat_type)
    number = form.required("RuleNumber")
    table["rules"].remove(find_rule(table, nat_type, number.lstrip("0") or "0"))
    return {"return": True}


@FAMILY.action("UlmixAssociateNatTable")
def associate_nat_table(state, form, region):
    table = state.find("nat_tables", form.required("NatTableId"))
    router_id, router_name = router_of(state, form)
    if associated_table(state, router_id) is not None:
        raise duplicate("RouterId", router_id, "NAT-table association of the router")
    assoc = {"associationId": state.unique("natassoc"), "routerId": router_id,
             "routerName": router_name}
    table["associations"].append(assoc)
    mark_router(state, router_id, table["nat_table_id"], assoc["associationId"])
    return {"associationId": assoc["associationId"]}


@FAMILY.action("UlmixDisassociateNatTable")
def disassociate_nat_table(state, form, region):
    table, assoc = find_association(state, form.required("AssociationId"))
    table["associations"].remove(assoc)
    mark_router(state, assoc["routerId"], "", "")
    return {"return": True}


@FAMILY.action("UlmixReplaceNatTableAssociation")
def replace_nat_table_association(state, form, region):
    association_id = form.required("AssociationId")
    target = state.find("nat_tables", form.required("NatTableId"))
    table, assoc = find_association(state, association_id)
    table["associations"].remove(assoc)
    moved = dict(assoc, associationId=state.unique("natassoc"))
    target["associations"].append(moved)
    mark_router(state, moved["routerId"], target["nat_table_id"], moved["associationId"])
    return {"newAssociationId": moved["associationId"]}


@NAT_TABLES.seeder
def seed_nat_table(state, spec, region):
    table = state.find("nat_tables", create_nat_table(state, None, region)["natTable"]["natTableId"])
    if "nat_table_id" in spec:
        state.rename("nat_tables", table, spec.pop("nat_table_id"))
    return table


@FAMILY.on_remove("routers")
def forget_router(state, router):
    for table in state.table("nat_tables").where(
            lambda t: any(a["routerId"] == router.get("router_id") for a in t["associations"])):
        table["associations"] = [a for a in table["associations"]
                                 if a["routerId"] != router.get("router_id")]


@FAMILY.on_remove("nat_tables")
def forget_table(state, table):
    """A table removed behind the client's back (the service refuses to delete one in use) takes
    its associations with it: no router keeps naming it."""
    for assoc in table["associations"]:
        mark_router(state, assoc["routerId"], "", "")
