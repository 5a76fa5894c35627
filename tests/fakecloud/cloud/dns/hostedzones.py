"""Hosted zones, their record sets and the status of changes.

A zone is known by its name, which is also its ID in the paths (looked up
without regard to case or a final dot; answers spell it as it was created).
Record set names are kept fully qualified: "@" is the zone's own name, a name
that does not end in the zone's name gets it appended; a final dot is dropped,
and listings answer names in lower case. A record set is one
name, type and set identifier; a CREATE without a set identifier gets a new
one (the answer does not carry it). Types are taken in any case and answered in
upper case. A listing narrowed by name, type and identifier answers each set
with its weight, failover role and health check as they were sent. Every change
is PENDING, then INSYNC after the delay `dns_change`.
"""

import re
import secrets

from cloud.core import ApiError, now_text
from cloud.rest import Reply, RestFamily

PREFIX = "/2012-12-12N2013-12-16"
FAMILY = RestFamily("dns", delays={"dns_change": 0.0})
ZONES = FAMILY.kind("hosted_zones", id_field="id", not_found="HostedZone")
RECORD_SETS = FAMILY.kind("dns_record_sets", id_field="id", not_found="RecordSet")
CHANGES = FAMILY.kind("dns_changes", id_field="id", not_found="Change")

TYPES = ("NS", "A", "AAAA", "CNAME", "MX", "TXT", "PTR")
FAILOVER = ("PRIMARY", "SECONDARY")
PROTOCOLS = ("HTTP", "HTTPS", "TCP")
NAME_SERVERS = ("ns1.dns.api.skelvane.cloud", "ns2.dns.api.skelvane.cloud")
LABEL_RE = re.compile(r"^(\*|[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?)$")
MAX_ITEMS = 100
MAX_RECORD_ITEMS = 300


def invalid_input(message):
    return ApiError("InvalidInput", message)


def zone_key(name):
    return name.rstrip(".").lower()


def find_zone(state, ident):
    zone = state.table("hosted_zones").get(zone_key(ident))
    if zone is None:
        raise ApiError("NoSuchHostedZone", "No hosted zone found with ID: %s" % ident, 404)
    return zone


def check_domain(name, what="Name"):
    plain = name.rstrip(".")
    labels = plain.split(".")
    if not plain or len(plain) > 253 or not all(LABEL_RE.match(x) for x in labels):
        raise ApiError("InvalidDomainName", "The %s '%s' is not a valid domain name."
                       % (what, name))


def new_change(state):
    change = {"id": "C" + secrets.token_hex(6).upper(), "status": "PENDING",
              "submitted_at": now_text()}
    state.table("dns_changes")[change["id"]] = change
    state.schedule(change, "dns_change", {"status": "INSYNC"})
    return change


def change_info(change):
    return {"Id": change["id"], "Status": change["status"], "SubmittedAt": change["submitted_at"]}


def sets_of(state, zone):
    # In place: the callers read the sets and remove one through the table.
    found = [s for s in state.table("dns_record_sets").scan() if s["zone"] == zone["id"]]
    return sorted(found, key=lambda s: (s["name"].lower(), s["type"], s["set_identifier"]))


def zone_record(state, zone):
    config = None if zone["comment"] is None else {"Comment": zone["comment"]}
    return {"Id": zone["name"], "Name": zone["name"], "CallerReference": zone["caller_reference"],
            "Config": config, "ResourceRecordSetCount": len(sets_of(state, zone))}


def full_name(zone, name):
    """A record set name as the zone keeps it: fully qualified, without a final dot."""
    plain = name.rstrip(".")
    if plain in ("", "@"):
        return zone["name"].rstrip(".")
    zone_name = zone["name"].rstrip(".")
    lower = plain.lower()
    if lower == zone_name.lower() or lower.endswith("." + zone_name.lower()):
        return plain
    return plain + "." + zone_name


# ---------------------------------------------------------------- zones

@FAMILY.route("POST", PREFIX + "/hostedzone")
def create_hosted_zone(state, req, region):
    body = req.xml("CreateHostedZoneRequest")
    name = body.text("Name")
    if name is None:
        raise invalid_input("The parameter 'Name' is required.")
    check_domain(name)
    key = zone_key(name)
    if key in state.table("hosted_zones"):
        raise ApiError("HostedZoneAlreadyExists", "A hosted zone named %s already exists." % name,
                       409)
    config = body.child("HostedZoneConfig")
    comment = None if config is None else config.text("Comment")
    if comment is not None and len(comment) > 256:
        raise invalid_input("The comment is longer than 256 characters.")
    zone = {"id": key, "name": name, "comment": comment,
            "caller_reference": body.text("CallerReference"), "created": now_text(),
            "name_servers": list(NAME_SERVERS)}
    state.table("hosted_zones")[key] = zone
    change = new_change(state)
    answer = {"HostedZone": zone_record(state, zone), "ChangeInfo": change_info(change),
              "DelegationSet": {"NameServers/NameServer": zone["name_servers"]}}
    return Reply(201, ("CreateHostedZoneResponse", answer),
                 {"Location": "%s/hostedzone/%s" % (PREFIX, name)})


@FAMILY.route("GET", PREFIX + "/hostedzone/{ZoneID}")
def get_hosted_zone(state, req, region):
    zone = find_zone(state, req.label("ZoneID"))
    return ("GetHostedZoneResponse", {
        "HostedZone": zone_record(state, zone),
        "DelegationSet": {"NameServers/NameServer": zone["name_servers"]}})


@FAMILY.route("DELETE", PREFIX + "/hostedzone/{ZoneID}")
def delete_hosted_zone(state, req, region):
    zone = find_zone(state, req.label("ZoneID"))
    if sets_of(state, zone):
        raise ApiError("HostedZoneNotEmpty", "The hosted zone %s still holds record sets."
                       % zone["name"])
    state.remove("hosted_zones", zone["id"])
    return ("DeleteHostedZoneResponse", {"ChangeInfo": change_info(new_change(state))})


def max_items(req, most):
    text = req.arg("maxitems")
    if text is None:
        return most
    if not re.fullmatch(r"\d+", text) or not 1 <= int(text) <= most:
        raise invalid_input("maxitems must be a number from 1 to %d." % most)
    return int(text)


@FAMILY.route("GET", PREFIX + "/hostedzone")
def list_hosted_zones(state, req, region):
    limit = max_items(req, MAX_ITEMS)
    marker = req.arg("marker")
    zones = sorted(state.table("hosted_zones").values(), key=lambda z: z["id"])
    if marker:
        zones = [z for z in zones if z["id"] >= zone_key(marker)]
    page, rest = zones[:limit], zones[limit:]
    return ("ListHostedZonesResponse", {
        "HostedZones/HostedZone": [zone_record(state, z) for z in page],
        "IsTruncated": bool(rest),
        "Marker": marker if marker is not None else "",
        "MaxItems": limit,
        "NextMarker": rest[0]["name"] if rest else None})


@FAMILY.route("GET", PREFIX + "/change/{ChangeID}")
def get_change(state, req, region):
    change = state.table("dns_changes").get(req.label("ChangeID"))
    if change is None:
        raise ApiError("NoSuchChange", "No change found with ID: %s" % req.label("ChangeID"), 404)
    return ("GetChangeResponse", {"ChangeInfo": change_info(change)})


@ZONES.seeder
def seed_zone(state, spec, region):
    name = spec.pop("name", "example.com")
    key = zone_key(name)
    zone = {"id": key, "name": name, "comment": spec.pop("comment", None),
            "caller_reference": None, "created": now_text(), "name_servers": list(NAME_SERVERS)}
    state.table("hosted_zones")[key] = zone
    return zone


@FAMILY.on_remove("hosted_zones")
def forget_record_sets(state, zone):
    for key in state.table("dns_record_sets").keys_where(lambda r: r["zone"] == zone["id"]):
        del state.table("dns_record_sets")[key]


# ---------------------------------------------------------------- record sets

def read_record_set(node, action, index):
    where = "Change %d" % (index + 1)
    if node is None:
        raise ApiError("InvalidChangeBatch", "%s has no ResourceRecordSet." % where)
    name = node.text("Name")
    rtype = node.text("Type")
    if not name:
        raise ApiError("InvalidChangeBatch", "%s: the record set has no Name." % where)
    # Types are taken in any case and kept in upper case.
    if (rtype or "").upper() not in TYPES:
        raise ApiError("InvalidChangeBatch", "%s: the type '%s' is not one of %s."
                       % (where, rtype, ", ".join(TYPES)))
    rtype = rtype.upper()
    values = []
    for wrapper in node.children("ResourceRecords"):
        for record in wrapper.children("ResourceRecord"):
            value = record.text("Value")
            if value is None:
                raise ApiError("InvalidChangeBatch", "%s: a ResourceRecord has no Value." % where)
            values.append(value)
    ttl = node.integer("TTL")
    weight = node.integer("Weight")
    failover = node.text("Failover")
    if action == "CREATE":
        if not values:
            raise ApiError("InvalidChangeBatch", "%s: the record set has no value." % where)
        if ttl is None or not 0 <= ttl <= 2147483647:
            raise ApiError("InvalidChangeBatch", "%s: TTL must be from 0 to 2147483647." % where)
        if weight is not None and not 0 <= weight <= 255:
            raise ApiError("InvalidChangeBatch", "%s: Weight must be from 0 to 255." % where)
        if failover is not None and failover not in FAILOVER:
            raise ApiError("InvalidChangeBatch", "%s: Failover must be PRIMARY or SECONDARY."
                           % where)
        if failover is not None and weight is not None:
            raise ApiError("InvalidChangeBatch", "%s: a record set has a weight or a failover "
                           "role, not both." % where)
    health = None
    check = node.child("XulmixHealthCheckConfig")
    if check is not None:
        health = {"ip_address": check.text("IPAddress"), "port": check.integer("Port"),
                  "protocol": check.text("Protocol"), "resource_path": check.text("ResourcePath"),
                  "domain": check.text("FullyQualifiedDomainName")}
        if action == "CREATE":
            if health["protocol"] not in PROTOCOLS:
                raise ApiError("InvalidChangeBatch", "%s: the health check protocol must be one "
                               "of %s." % (where, ", ".join(PROTOCOLS)))
            if health["port"] is not None and not 1 <= health["port"] <= 65535:
                raise ApiError("InvalidChangeBatch", "%s: the health check port must be from 1 "
                               "to 65535." % where)
    return {"name": name, "type": rtype, "values": values, "ttl": ttl, "weight": weight,
            "failover": failover, "set_identifier": node.text("SetIdentifier") or "",
            "comment": node.text("XulmixComment"), "region": node.text("Region"),
            "health_check": health}


def matching_set(state, zone, wanted):
    for rrset in sets_of(state, zone):
        if (rrset["name"].lower() == wanted["name"].lower() and rrset["type"] == wanted["type"]
                and (not wanted["set_identifier"]
                     or rrset["set_identifier"] == wanted["set_identifier"])):
            return rrset
    return None


@FAMILY.route("POST", PREFIX + "/hostedzone/{ZoneID}/rrset")
def change_resource_record_sets(state, req, region):
    zone = find_zone(state, req.label("ZoneID"))
    body = req.xml("ChangeResourceRecordSetsRequest")
    batch = body.child("ChangeBatch")
    if batch is None:
        raise invalid_input("The parameter 'ChangeBatch' is required.")
    changes = batch.children("Changes")
    if not changes:
        raise ApiError("InvalidChangeBatch", "The change batch holds no change.")
    for index, wrapper in enumerate(changes):
        change = wrapper.child("Change")
        if change is None:
            raise ApiError("InvalidChangeBatch", "Change %d is empty." % (index + 1))
        action = change.text("Action")
        if action not in ("CREATE", "DELETE"):
            raise ApiError("InvalidChangeBatch", "Change %d: the action '%s' is not CREATE or "
                           "DELETE." % (index + 1, action))
        wanted = read_record_set(change.child("ResourceRecordSet"), action, index)
        wanted["name"] = full_name(zone, wanted["name"])
        existing = matching_set(state, zone, wanted)
        if action == "CREATE":
            if existing is not None and existing["set_identifier"] == wanted["set_identifier"]:
                raise ApiError("InvalidChangeBatch", "Tried to create the record set %s %s, but "
                               "it already exists." % (wanted["name"], wanted["type"]))
            if not wanted["set_identifier"]:
                wanted["set_identifier"] = secrets.token_hex(8)
            wanted["id"] = state.unique("rrset")
            wanted["zone"] = zone["id"]
            state.table("dns_record_sets")[wanted["id"]] = wanted
        else:
            if existing is None:
                raise ApiError("InvalidChangeBatch", "Tried to delete the record set %s %s, but "
                               "it was not found." % (wanted["name"], wanted["type"]))
            alike = [r for r in sets_of(state, zone) if r["name"].lower() == wanted["name"].lower()
                     and r["type"] == wanted["type"]]
            if not wanted["set_identifier"] and len(alike) > 1:
                raise ApiError("InvalidChangeBatch", "Tried to delete the record set %s %s, but "
                               "several sets have that name and type: give its SetIdentifier."
                               % (wanted["name"], wanted["type"]))
            del state.table("dns_record_sets")[existing["id"]]
    return ("ChangeResourceRecordSetsResponse", {"ChangeInfo": change_info(new_change(state))})


def record_set_answer(rrset):
    health = rrset["health_check"]
    return {
        # Names are compared without regard to case and answered in lower case.
        "Name": rrset["name"].lower(), "Type": rrset["type"], "SetIdentifier": rrset["set_identifier"],
        "Weight": rrset["weight"], "Failover": rrset["failover"], "Region": rrset["region"],
        "TTL": rrset["ttl"],
        "ResourceRecords/ResourceRecord": [{"Value": v} for v in rrset["values"]],
        "XulmixComment": rrset["comment"],
        "XulmixHealthCheckConfig": None if health is None else {
            "FullyQualifiedDomainName": health["domain"], "IPAddress": health["ip_address"],
            "Port": health["port"], "Protocol": health["protocol"],
            "ResourcePath": health["resource_path"]}}


@FAMILY.route("GET", PREFIX + "/hostedzone/{ZoneID}/rrset")
def list_resource_record_sets(state, req, region):
    zone = find_zone(state, req.label("ZoneID"))
    limit = max_items(req, MAX_RECORD_ITEMS)
    found = sets_of(state, zone)
    # The name, type and set identifier narrow the listing to the sets they name.
    name = req.arg("name")
    if name:
        found = [s for s in found if s["name"].lower() == full_name(zone, name).lower()]
    rtype = req.arg("type")
    if rtype:
        if rtype.upper() not in TYPES:
            raise invalid_input("The type '%s' is not one of %s." % (rtype, ", ".join(TYPES)))
        found = [s for s in found if s["type"] == rtype.upper()]
    ident = req.arg("identifier")
    if ident:
        found = [s for s in found if s["set_identifier"] == ident]
    page, rest = found[:limit], found[limit:]
    nxt = rest[0] if rest else None
    return ("ListResourceRecordSetsResponse", {
        "ResourceRecordSets/ResourceRecordSet": [record_set_answer(s) for s in page],
        "IsTruncated": bool(rest),
        "MaxItems": limit,
        "NextRecordName": nxt and nxt["name"],
        "NextRecordType": nxt and nxt["type"],
        "NextRecordIdentifier": nxt and nxt["set_identifier"]})


@RECORD_SETS.seeder
def seed_record_set(state, spec, region):
    zone = find_zone(state, spec.pop("zone", "example.com"))
    rrset = {"id": state.unique("rrset"), "zone": zone["id"],
             "name": full_name(zone, spec.pop("name", "@")), "type": spec.pop("type", "A"),
             "values": spec.pop("values", ["192.0.2.1"]), "ttl": spec.pop("ttl", 3600),
             "weight": spec.pop("weight", None), "failover": spec.pop("failover", None),
             "region": None, "comment": spec.pop("comment", None),
             "set_identifier": spec.pop("set_identifier", None) or secrets.token_hex(8),
             "health_check": spec.pop("health_check", None)}
    state.table("dns_record_sets")[rrset["id"]] = rrset
    return rrset
