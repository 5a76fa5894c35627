"""Elastic load balancers: a balancer (ID "elb-...", and a name) with its listeners, each named
by protocol, load-balancer port and instance port, and per listener a health check with
expected status classes, servers, session stickiness and a sorry page; network interfaces,
a version and a route table. A balancer is "pending" after its creation and "configuring"
after a change, "available" once the delay is over; deleting its last listener makes it
"deleting" until it is gone. Twelve answers speak the load-balancer style, the three
route-table answers the plain style."""

import ipaddress

from cloud import passing

from cloud.computing.load_balancers import (lb_answer, member_list, member_texts, port,
                                            update_charging)
from cloud.core import (ApiError, Family, Form, apply_filters, duplicate, existing, invalid,
                        missing, not_found, now_text)

FAMILY = Family("elastic_load_balancers", delays={
    "elb_create": 0.0,   # pending -> available
    "elb_modify": 0.0,   # configuring -> available
    "elb_delete": 0.0,   # deleting -> gone
})
ELBS = FAMILY.kind("elastic_load_balancers", id_field="elb_id", not_found="ElasticLoadBalancerId")
# The parameters that name objects of other kinds (core.check_named).
_LISTENER_CERTIFICATES = {"Listeners.member.n.SSLCertificateId": "ssl_certificates"}
FAMILY.names({
    "UlmixCreateElasticLoadBalancer": _LISTENER_CERTIFICATES,
    "UlmixRegisterPortWithElasticLoadBalancer": _LISTENER_CERTIFICATES,
    "UlmixReplaceElasticLoadBalancerListenerSSLCertificate": {"SSLCertificateId": "ssl_certificates"},
})
# The states the cloud reports for a balancer: one being configured takes a delete, not a change.
passing.declare(ELBS, "state", settled=("available",), passing={
    "pending": ("available", passing.REFUSALS),
    "configuring": ("available", ("modify",)),
    "deleting": (None, passing.REFUSALS),
}, refusal="Client.Inoperable.ElasticLoadBalancer", names=("name",))

PROTOCOLS = ("TCP", "UDP", "HTTP", "HTTPS")
HTTP_CODES = ("1xx", "2xx", "3xx", "4xx", "5xx")
LATEST_VERSION = "1.1"
ATTRIBUTE_KEYS = ("protocol", "elasticLoadBalancerPort", "instancePort", "description",
                  "balancingType", "sslCertificateId")


# ---------------------------------------------------------------- reading requests

def protocol_of(form, key="Protocol"):
    value = form.required(key)
    if value not in PROTOCOLS:
        raise invalid(key, value)
    return value


def instances_of(state, form, key="Instances"):
    out = []
    for entry in member_list(form, key) or []:
        ident, unique = entry.get("InstanceId"), entry.get("InstanceUniqueId")
        if not ident and not unique:
            raise missing(key + ".InstanceId")
        if ident and ident not in state.table("instances"):
            raise not_found("Instance", ident)
        out.append({"id": ident or unique, "unique": unique or ""})
    return out


def health_check_of(form, prefix, default_target):
    expectations = [e.get("HttpCode") or "" for e in member_list(form, prefix + ".Expectation")
                    or []]
    for code in expectations:
        if code not in HTTP_CODES:
            raise invalid(prefix + ".Expectation.HttpCode", code)
    return {"target": form.get(prefix + ".Target") or default_target,
            "interval": form.integer(prefix + ".Interval", 10),
            "unhealthy": form.integer(prefix + ".UnhealthyThreshold", 3),
            "path": form.get(prefix + ".Path") or "",
            "expectations": expectations}


def certificate(state, fqdn_id):
    """A listener's certificate, named by an attribute's value, must exist (where a parameter
    of its own names it, FAMILY.names says so)."""
    existing(state, "ssl_certificates", fqdn_id)
    return fqdn_id


def new_listener(state, entry):
    instance_port = port(entry, "InstancePort", required=False)
    protocol = protocol_of(entry)
    instance_port = instance_port or port(entry, "ElasticLoadBalancerPort")
    return {"elb_port": port(entry, "ElasticLoadBalancerPort"), "instance_port": instance_port,
            "protocol": protocol, "balancing_type": entry.integer("BalancingType", 1),
            "description": entry.get("Description") or "",
            "ssl_certificate_id": entry.get("SSLCertificateId") or "",
            "health_check": health_check_of(entry, "HealthCheck", "TCP:%d" % instance_port),
            "instances": instances_of(state, entry),
            "stickiness": {"enabled": bool(entry.boolean("Session.StickinessPolicy.Enable")),
                           "method": entry.integer("Session.StickinessPolicy.Method", 1),
                           "period": entry.integer("Session.StickinessPolicy.ExpirationPeriod")},
            "sorry_page": {"enabled": bool(entry.boolean("SorryPage.Enable")),
                           "url": entry.get("SorryPage.RedirectUrl") or ""}}


COMMON_NETWORKS = ("net-COMMON_GLOBAL", "net-COMMON_PRIVATE")


def interfaces_of(state, form):
    """A private LAN is named by its network ID or its name (or both, which must agree); the
    interface records both, as the LAN has them. The common networks have no LAN."""
    lans = state.tables.get("private_lans")
    out = []
    for nic in form.record_list("NetworkInterface"):
        network_id, name = nic.get("NetworkId") or "", nic.get("NetworkName") or ""
        if not network_id and not name:
            raise missing("NetworkInterface.NetworkId")
        if network_id in COMMON_NETWORKS:
            name = network_id
        else:
            lan = [x for x in (lans.scan() if lans is not None else ())
                   if (not network_id or x["network_id"] == network_id)
                   and (not name or x["private_lan_name"] == name)]
            if not lan:
                raise not_found("NetworkId" if network_id else "NetworkName",
                                network_id or name)
            network_id, name = lan[0]["network_id"], lan[0]["private_lan_name"]
        ip = nic.get("IpAddress") or ""
        system_ips = [s.get("SystemIpAddress") or "" for s in nic.record_list("SystemIpAddresses")]
        if network_id not in COMMON_NETWORKS:
            # The service gives a LAN interface that asks for none its addresses.
            given = lan_hosts(lan[0])
            ip = ip or given[0]
            system_ips = system_ips or given[1:]
        out.append({"network_id": network_id, "network_name": name, "ip_address": ip,
                    "is_vip": bool(nic.boolean("IsVipNetwork")), "system_ips": system_ips})
    return out


def lan_hosts(lan):
    """Three addresses of the LAN's block, from its 100th host on."""
    try:
        hosts = list(ipaddress.ip_network(lan["cidr_block"], strict=False).hosts())
    except (KeyError, ValueError):
        return ["", "", ""]
    return [str(h) for h in hosts[99:102]] + [""] * (3 - len(hosts[99:102]))


# ---------------------------------------------------------------- finding balancers

def balancer_of(state, form):
    """By ElasticLoadBalancerId, else by ElasticLoadBalancerName."""
    ident, name = form.get("ElasticLoadBalancerId"), form.get("ElasticLoadBalancerName")
    if ident:
        return state.find("elastic_load_balancers", ident)
    elb = state.table("elastic_load_balancers").holder("name", name) if name else None
    if elb is not None:
        return elb
    if name:
        raise not_found("ElasticLoadBalancer", name)
    raise missing("ElasticLoadBalancerId")


def listener_in(elb, elb_port, instance_port, protocol):
    on_port = [x for x in elb["listeners"] if x["elb_port"] == elb_port]
    if not on_port:
        raise not_found("ElasticLoadBalancerPort", str(elb_port))
    for x in on_port:
        if x["protocol"] == protocol and (instance_port is None
                                          or x["instance_port"] == instance_port):
            return x
    raise not_found("Protocol.or.ElasticLoadBalancerPort", "%s/%d" % (protocol, elb_port))


def listener_of(state, form):
    elb = balancer_of(state, form)
    return elb, listener_in(elb, port(form, "ElasticLoadBalancerPort"),
                            port(form, "InstancePort"), protocol_of(form))


def changing(state, elb):
    """A change of a balancer that is not available is refused; an accepted one makes it
    "configuring" until the delay `elb_modify` is over."""
    if elb["state"] != "available":
        raise ApiError("Client.Inoperable.ElasticLoadBalancer",
                       "The elastic load balancer '%s' is %s." % (elb["elb_id"], elb["state"]))
    elb["state"] = "configuring"
    state.schedule(elb, "elb_modify", {"state": "available"})


# ---------------------------------------------------------------- answers

def listener_doc(x):
    hc = x["health_check"]
    st = x["stickiness"]
    return {"Listener": {
        "Protocol": x["protocol"], "ElasticLoadBalancerPort": x["elb_port"],
        "InstancePort": x["instance_port"], "BalancingType": x["balancing_type"],
        "Description": x["description"], "SSLCertificateId": x["ssl_certificate_id"],
        "HealthCheck": {"Target": hc["target"], "Interval": hc["interval"],
                        "UnhealthyThreshold": hc["unhealthy"], "Path": hc["path"],
                        "Expectation": [{"HttpCode": c} for c in hc["expectations"]],
                        "InstanceStates": [{"InstanceId": i["id"],
                                            "InstanceUniqueId": i["unique"], "State": "InService",
                                            "ReasonCode": "", "Description": ""}
                                           for i in x["instances"]]},
        "Instances": [{"InstanceId": i["id"], "InstanceUniqueId": i["unique"]}
                      for i in x["instances"]],
        # Stickiness off: the service sends the period empty.
        "SessionStickinessPolicy": {"Enabled": st["enabled"], "Method": st["method"],
                                    "ExpirationPeriod": "" if st["period"] is None
                                    else st["period"]},
        "SorryPage": {"Enabled": x["sorry_page"]["enabled"],
                      "RedirectUrl": x["sorry_page"]["url"]}}}


def description(elb, listeners):
    return {
        "ElasticLoadBalancerId": elb["elb_id"], "ElasticLoadBalancerName": elb["name"],
        "DNSName": elb["dns_name"], "State": elb["state"],
        "AvailabilityZones": list(elb["availability_zones"]),
        "AccountingType": elb["accounting_type"],
        "NextMonthAccountingType": elb["next_month_accounting_type"],
        "NetworkVolume": str(elb["network_volume"]), "CreatedTime": elb["created"],
        "RouteTableId": elb["route_table_id"], "RouteTableAssociationId": elb["association_id"],
        "VersionInformation": {"Version": elb["version"],
                               "IsLatest": elb["version"] == LATEST_VERSION},
        "ElasticLoadBalancerListenerDescriptions": [listener_doc(x) for x in listeners],
        "NetworkInterfaces": [{"NetworkId": n["network_id"], "NetworkName": n["network_name"],
                               "DeviceIndex": str(i), "IpAddress": n["ip_address"],
                               "IsVipNetwork": n["is_vip"], "Description": "",
                               "SystemIpAddresses": [{"SystemIpAddress": s}
                                                     for s in n["system_ips"]]}
                              for i, n in enumerate(elb["interfaces"])],
    }


# ---------------------------------------------------------------- actions

@FAMILY.action("UlmixCreateElasticLoadBalancer")
def create_elb(state, form, region):
    # Without a name the cloud gives the balancer one.
    name = form.get("ElasticLoadBalancerName") or "elb%d" % state.next_number()
    if state.table("elastic_load_balancers").holder("name", name) is not None:
        raise duplicate("ElasticLoadBalancerName", name, "elastic load balancer")
    zones = member_texts(form, "AvailabilityZones")
    if zones is None:
        raise missing("AvailabilityZones")
    listeners = [new_listener(state, e) for e in member_list(form, "Listeners") or []]
    if len(listeners) != 1:
        raise invalid("Listeners", str(len(listeners)), "A new balancer takes one listener.")
    accounting = form.get("AccountingType") or "2"
    if accounting not in ("1", "2"):
        raise invalid("AccountingType", accounting)
    ident = state.unique("elb")
    elb = {"elb_id": ident, "name": name, "state": "pending",
           "dns_name": "%s.%s.elb.localhost" % (ident, region),
           "availability_zones": zones or [region + "a"], "accounting_type": accounting,
           "next_month_accounting_type": accounting,
           "network_volume": form.integer("NetworkVolume", 10),
           "interfaces": interfaces_of(state, form), "listeners": listeners, "version": LATEST_VERSION,
           "route_table_id": "", "association_id": "", "created": now_text()}
    state.table("elastic_load_balancers")[ident] = elb
    state.schedule(elb, "elb_create", {"state": "available"})
    return lb_answer("UlmixCreateElasticLoadBalancer", {"DNSName": elb["dns_name"]})


@FAMILY.action("UlmixDescribeElasticLoadBalancers")
def describe_elbs(state, form, region):
    table = state.table("elastic_load_balancers")
    ids = form.text_list("ElasticLoadBalancers.ElasticLoadBalancerId")
    # An empty name names nothing (a create without a name describes with one).
    names = [n for n in form.text_list("ElasticLoadBalancers.ElasticLoadBalancerName") or [] if n]
    ports = [int(p) for p in form.text_list("ElasticLoadBalancers.ElasticLoadBalancerPort") or []
             if p.lstrip("-").isdigit()]
    instance_ports = [int(p) for p in form.text_list("ElasticLoadBalancers.InstancePort") or []
                      if p.lstrip("-").isdigit()]
    protocols = form.text_list("ElasticLoadBalancers.Protocol") or []
    if ids:
        found = [state.find("elastic_load_balancers", i) for i in dict.fromkeys(ids)]
    else:
        found = list(table.values())
    if names:
        found = [e for e in found if e["name"] in names]
        for name in names:
            if not any(e["name"] == name for e in table.values()):
                raise not_found("ElasticLoadBalancer", name)
    found = apply_filters(found, form.filters(), {
        "availability-zone": lambda e: e["availability_zones"],
        "state": lambda e: e["state"], "elastic-loadbalancer-id": lambda e: e["elb_id"],
        "elastic-loadbalancer-name": lambda e: e["name"],
        "description": lambda e: [x["description"] for x in e["listeners"]],
        "accounting-type": lambda e: e["accounting_type"],
        "ip-address": lambda e: [n["ip_address"] for n in e["interfaces"]],
        "version": lambda e: e["version"]})
    out = []
    for elb in found:
        # The port, instance port and protocol lists narrow the listeners; a balancer named by
        # ID or name that has none of them answers the not-found code of what is missing.
        listeners = [x for x in elb["listeners"]
                     if (not ports or x["elb_port"] in ports)
                     and (not instance_ports or x["instance_port"] in instance_ports)
                     and (not protocols or x["protocol"] in protocols)]
        if not listeners and (ports or instance_ports or protocols):
            if not (ids or names):
                continue
            if ports and not any(x["elb_port"] in ports for x in elb["listeners"]):
                raise not_found("ElasticLoadBalancerPort", ",".join(map(str, ports)))
            raise not_found("Protocol.or.ElasticLoadBalancerPort", ",".join(protocols))
        out.append(description(elb, listeners))
    return lb_answer("UlmixDescribeElasticLoadBalancers", {"ElasticLoadBalancerDescriptions": out})


@FAMILY.action("UlmixDeleteElasticLoadBalancer")
def delete_elb(state, form, region):
    elb, listener = listener_of(state, form)
    if elb["state"] not in ("available", "configuring"):
        raise ApiError("Client.Inoperable.ElasticLoadBalancer",
                       "The elastic load balancer '%s' is %s." % (elb["elb_id"], elb["state"]))
    if len(elb["listeners"]) > 1:
        elb["listeners"].remove(listener)
    else:
        # The last listener goes with the balancer: both are listed until it is gone.
        elb["state"] = "deleting"
        state.schedule(elb, "elb_delete", {}, remove=True)
    return lb_answer("UlmixDeleteElasticLoadBalancer", "true")


@FAMILY.action("UlmixRegisterPortWithElasticLoadBalancer")
def register_port(state, form, region):
    elb = balancer_of(state, form)
    entries = member_list(form, "Listeners")
    if not entries:
        raise missing("Listeners")
    added = []
    for entry in entries:
        port(entry, "InstancePort")
        x = new_listener(state, entry)
        if any(y["elb_port"] == x["elb_port"] and y["protocol"] == x["protocol"]
               for y in elb["listeners"] + added):
            raise duplicate("ElasticLoadBalancerPort", str(x["elb_port"]), "listener")
        added.append(x)
    changing(state, elb)
    elb["listeners"].extend(added)
    return lb_answer("UlmixRegisterPortWithElasticLoadBalancer", {"Listeners": [
        {"Protocol": x["protocol"], "ElasticLoadBalancerPort": x["elb_port"],
         "InstancePort": x["instance_port"], "BalancingType": x["balancing_type"],
         "Description": x["description"], "SSLCertificateId": x["ssl_certificate_id"]}
        for x in added]})


@FAMILY.action("UlmixModifyElasticLoadBalancerAttributes")
def modify_attributes(state, form, region):
    elb, listener = listener_of(state, form)
    changing(state, elb)
    prefix = "LoadBalancerAttributes."
    for entry in member_list(form, prefix + "AdditionalAttributes") or []:
        key, value = entry.required("Key"), entry.get("Value") or ""
        if key not in ATTRIBUTE_KEYS:
            raise invalid("AdditionalAttributes.Key", key)
        if key == "protocol":
            listener["protocol"] = protocol_of(Form([("Value", value)]), "Value")
        elif key == "elasticLoadBalancerPort":
            listener["elb_port"] = port(Form([("Value", value)]), "Value")
        elif key == "instancePort":
            listener["instance_port"] = port(Form([("Value", value)]), "Value")
        elif key == "balancingType":
            listener["balancing_type"] = Form([("Value", value)]).integer("Value")
        elif key == "description":
            listener["description"] = value
        else:
            listener["ssl_certificate_id"] = certificate(state, value)
    st = listener["stickiness"]
    enable = form.boolean(prefix + "Session.StickinessPolicy.Enable")
    if enable is not None:
        st["enabled"] = enable
        if not enable:
            st["period"] = None
    if form.has(prefix + "Session.StickinessPolicy.ExpirationPeriod"):
        st["period"] = form.integer(prefix + "Session.StickinessPolicy.ExpirationPeriod")
    if form.has(prefix + "Session.StickinessPolicy.Method"):
        st["method"] = form.integer(prefix + "Session.StickinessPolicy.Method")
    enable = form.boolean(prefix + "SorryPage.Enable")
    if enable is not None:
        listener["sorry_page"]["enabled"] = enable
    if form.has(prefix + "SorryPage.RedirectUrl"):
        listener["sorry_page"]["url"] = form.get(prefix + "SorryPage.RedirectUrl")
    return lb_answer("UlmixModifyElasticLoadBalancerAttributes")


@FAMILY.action("UlmixConfigureElasticLoadBalancerHealthCheck")
def configure_health_check(state, form, region):
    elb, listener = listener_of(state, form)
    for key in ("Interval", "Target", "UnhealthyThreshold"):
        form.required("HealthCheck." + key)
    changing(state, elb)
    listener["health_check"] = health_check_of(form, "HealthCheck", "")
    hc = listener["health_check"]
    return lb_answer("UlmixConfigureElasticLoadBalancerHealthCheck", {"HealthCheck": {
        "Target": hc["target"], "Interval": hc["interval"], "UnhealthyThreshold": hc["unhealthy"],
        "Path": hc["path"], "Expectation": [{"HttpCode": c} for c in hc["expectations"]]}})


@FAMILY.action("UlmixRegisterInstancesWithElasticLoadBalancer")
def register_instances(state, form, region):
    elb, listener = listener_of(state, form)
    added = instances_of(state, form)
    for i in added:
        if any(j["id"] == i["id"] for j in listener["instances"]):
            raise duplicate("Instance", i["id"], "server of the listener")
    changing(state, elb)
    listener["instances"].extend(added)
    return lb_answer("UlmixRegisterInstancesWithElasticLoadBalancer", "true")


@FAMILY.action("UlmixDeregisterInstancesFromElasticLoadBalancer")
def deregister_instances(state, form, region):
    elb, listener = listener_of(state, form)
    gone = instances_of(state, form)
    for i in gone:
        if not any(j["id"] == i["id"] for j in listener["instances"]):
            raise not_found("Instance", i["id"])
    changing(state, elb)
    listener["instances"] = [j for j in listener["instances"]
                             if not any(j["id"] == i["id"] for i in gone)]
    return lb_answer("UlmixDeregisterInstancesFromElasticLoadBalancer", "true")


@FAMILY.action("UlmixDescribeInstanceElasticLoadBalancerHealth")
def describe_health(state, form, region):
    _, listener = listener_of(state, form)
    wanted = [e.get("InstanceId") for e in member_list(form, "Instances") or []]
    return lb_answer("UlmixDescribeInstanceElasticLoadBalancerHealth", {"InstanceStates": [
        {"InstanceId": i["id"], "InstanceUniqueId": i["unique"], "State": "InService",
         "ReasonCode": "", "Description": ""}
        for i in listener["instances"] if not wanted or i["id"] in wanted]})


@FAMILY.action("UlmixReplaceElasticLoadBalancerListenerSSLCertificate")
def replace_certificate(state, form, region):
    elb, listener = listener_of(state, form)
    certificate = form.required("SSLCertificateId")
    if listener["protocol"] != "HTTPS":
        raise invalid("Protocol", listener["protocol"], "Only an HTTPS listener takes one.")
    changing(state, elb)
    listener["ssl_certificate_id"] = certificate
    return lb_answer("UlmixReplaceElasticLoadBalancerListenerSSLCertificate", "true")


@FAMILY.action("UlmixReplaceElasticLoadBalancerLatestVersion")
def replace_latest_version(state, form, region):
    elb = balancer_of(state, form)
    changing(state, elb)
    elb["version"] = LATEST_VERSION
    return lb_answer("UlmixReplaceElasticLoadBalancerLatestVersion", "true")


@FAMILY.action("UlmixUpdateElasticLoadBalancer")
def update_elb(state, form, region):
    elb = balancer_of(state, form)
    changing(state, elb)
    update_charging(form, elb)
    rename = form.get("ElasticLoadBalancerNameUpdate")
    if rename and rename != elb["name"]:
        if state.table("elastic_load_balancers").holder("name", rename) is not None:
            raise duplicate("ElasticLoadBalancerNameUpdate", rename, "elastic load balancer")
        elb["name"] = rename
    return lb_answer("UlmixUpdateElasticLoadBalancer")


# ---- route tables: the plain style ("requestId", "return")

def route_table(state, form):
    ident = form.required("RouteTableId")
    tables = state.tables.get("route_tables")
    if tables is not None and ident not in tables:
        raise not_found("RouteTableId", ident)
    return ident


def by_association(state, form):
    ident = form.required("AssociationId")
    elb = state.table("elastic_load_balancers").holder("association_id", ident) \
        if ident else None
    if elb is None:
        raise not_found("AssociationId", ident)
    return elb


@FAMILY.action("UlmixAssociateRouteTableWithElasticLoadBalancer")
def associate_route_table(state, form, region):
    elb = state.find("elastic_load_balancers", form.required("ElasticLoadBalancerId"))
    table = route_table(state, form)
    if elb["association_id"]:
        raise duplicate("ElasticLoadBalancerId", elb["elb_id"], "route table association")
    elb["route_table_id"], elb["association_id"] = table, state.unique("eassoc")
    return {"return": True}


@FAMILY.action("UlmixReplaceRouteTableAssociationWithElasticLoadBalancer")
def replace_association(state, form, region):
    elb = by_association(state, form)
    elb["route_table_id"], elb["association_id"] = route_table(state, form), state.unique("eassoc")
    return {"return": True}


@FAMILY.action("UlmixDisassociateRouteTableFromElasticLoadBalancer")
def disassociate_route_table(state, form, region):
    elb = by_association(state, form)
    elb["route_table_id"] = elb["association_id"] = ""
    return {"return": True}


@ELBS.seeder
def seed_elb(state, spec, region):
    pairs = [("ElasticLoadBalancerName", spec.pop("name", "elb%d" % state.next_number())),
             ("AvailabilityZones.member.1", region + "a"),
             ("Listeners.member.1.ElasticLoadBalancerPort", str(spec.pop("elb_port", 80))),
             ("Listeners.member.1.InstancePort", str(spec.pop("instance_port", 80))),
             ("Listeners.member.1.Protocol", spec.pop("protocol", "HTTP")),
             ("NetworkInterface.1.NetworkId", "net-COMMON_GLOBAL"),
             ("NetworkInterface.1.IsVipNetwork", "true")]
    create_elb(state, Form(pairs), region)
    elb = state.table("elastic_load_balancers").holder("name", pairs[0][1])
    elb["state"] = "available"
    return elb


@FAMILY.on_remove("instances")
def forget_instance(state, inst):
    ident = inst.get("instance_id")
    for elb in state.table("elastic_load_balancers").where(
            lambda e: any(i["id"] == ident for x in e["listeners"] for i in x["instances"])):
        for x in elb["listeners"]:
            x["instances"] = [i for i in x["instances"] if i["id"] != ident]


@FAMILY.on_rename("instances")
def follow_rename(state, inst, old):
    carry = state.switches["instance_rename_memberships"] == "carry"
    for elb in state.table("elastic_load_balancers").where(
            lambda e: any(i["id"] == old for x in e["listeners"] for i in x["instances"])):
        for x in elb["listeners"]:
            x["instances"] = [dict(i, id=inst["instance_id"]) if i["id"] == old else i
                              for i in x["instances"] if carry or i["id"] != old]


@FAMILY.on_remove("route_tables")
def forget_route_table(state, table):
    for elb in state.table("elastic_load_balancers").where(
            lambda e: e["route_table_id"] == table.get("route_table_id")):
        elb["route_table_id"] = elb["association_id"] = ""
