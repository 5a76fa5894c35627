"""Load balancers: a balancer by name with its listeners (each named by its load-balancer port
and instance port), per listener a health check, servers, an address filter, session
stickiness, a sorry page, an SSL certificate and policy. These answers speak the load-balancer
style: <ActionResponse> holding <ActionResult> and <ResponseMetadata><RequestId>, Pascal-case
elements and "member" list entries; request lists are K.member.N. Nothing changes over time."""

from cloud.core import (ApiError, Family, Form, Rendered, duplicate, invalid,
                        missing, not_found, now_text, render_query)

FAMILY = Family("load_balancers")
BALANCERS = FAMILY.kind("load_balancers", id_field="name", not_found="LoadBalancerName")
# The parameters that name objects of other kinds (core.check_named).
FAMILY.names({"SetLoadBalancerListenerSSLCertificate": {"SSLCertificateId": "ssl_certificates"}})

PROTOCOLS = ("HTTP", "HTTPS", "FTP")
NAMESPACE = "https://computing.api.localhost/doc/3.0/"
SSL_POLICIES = [
    {"SSLPolicyId": "1", "SSLPolicyName": "Standard Security Policy (ECDHE-RSA)",
     "SSLPolicySet": [{"Cipher": "ECDHE-RSA-AES128-GCM-SHA256"},
                      {"Cipher": "ECDHE-RSA-AES256-GCM-SHA384"}]},
    {"SSLPolicyId": "2", "SSLPolicyName": "Legacy Compatible Policy",
     "SSLPolicySet": [{"Cipher": "AES128-SHA"}]},
]


# ---------------------------------------------------------------- the load-balancer style

def lb_answer(action, result=None):
    """The answer of `action`: its result (a record, a text, or None for no result element)
    beside the response metadata. (core.QueryResult gives the first kind alone.)"""
    def document(request_id):
        inner = "" if result is None else render_query(action + "Result", result)
        inner += render_query("ResponseMetadata", {"RequestId": request_id})
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<%sResponse xmlns="%s">%s</%sResponse>'
                % (action, NAMESPACE, inner, action))
    return Rendered(document)


def member_list(form, key):
    """The entries of the member list K.member.N as sub-forms; None when absent, [] for the
    bare K.member key."""
    if not any(k == key + ".member" or k.startswith(key + ".member.") for k in form.values):
        return None
    return form.record_list(key + ".member")


def member_texts(form, key):
    return form.text_list(key + ".member")


def port(form, key, required=True):
    value = form.get(key)
    if value is None:
        if required:
            raise missing(key)
        return None
    if not value.lstrip("-").isdigit() or not 1 <= int(value) <= 65535:
        raise invalid(key, value, "A port is 1 to 65535.")
    return int(value)


def update_charging(form, balancer):
    """AccountingTypeUpdate (from next month on) and NetworkVolumeUpdate of both families."""
    accounting = form.get("AccountingTypeUpdate")
    if accounting is not None:
        if accounting not in ("1", "2"):
            raise invalid("AccountingTypeUpdate", accounting)
        balancer["next_month_accounting_type"] = accounting
    if form.has("NetworkVolumeUpdate"):
        balancer["network_volume"] = form.integer("NetworkVolumeUpdate")


# ---------------------------------------------------------------- the store

def new_listener(entry, protocols=PROTOCOLS):
    protocol = entry.get("Protocol") or "HTTP"
    if protocol not in protocols:
        raise invalid("Listeners.Protocol", protocol)
    balancing = entry.integer("BalancingType", 1)
    if balancing not in (1, 2):
        raise invalid("Listeners.BalancingType", str(balancing))
    return {"lb_port": port(entry, "LoadBalancerPort"), "instance_port": port(entry, "InstancePort"),
            "protocol": protocol, "balancing_type": balancing, "ssl_certificate_id": "",
            "ssl_policy": {"id": "", "name": ""},
            "health_check": {"target": "TCP:%d" % port(entry, "InstancePort"), "interval": 30,
                             "timeout": 5, "unhealthy": 2, "healthy": 10},
            "instances": [], "filter": {"type": "1", "addresses": ["*.*.*.*"]},
            "stickiness": {"enabled": False, "period": None},
            "sorry_page": {"enabled": False, "status": 200}}


def balancer_of(state, form):
    return state.find("load_balancers", form.required("LoadBalancerName"))


def listener_of(state, form):
    balancer = balancer_of(state, form)
    lb_port, instance_port = port(form, "LoadBalancerPort"), port(form, "InstancePort")
    for listener in balancer["listeners"]:
        if listener["lb_port"] == lb_port and listener["instance_port"] == instance_port:
            return balancer, listener
    raise not_found("LoadBalancerPort", "%d/%d" % (lb_port, instance_port))


def instance_ids(state, form, key):
    entries = member_list(form, key)
    if entries is None:
        raise missing(key)
    out = []
    for entry in entries:
        ident = entry.required("InstanceId")
        if ident not in state.table("instances"):
            raise not_found("Instance", ident)
        out.append(ident)
    return out


def listener_doc(listener):
    return {"Listener": {"Protocol": listener["protocol"], "LoadBalancerPort": listener["lb_port"],
                         "InstancePort": listener["instance_port"],
                         "BalancingType": listener["balancing_type"],
                         "SSLCertificateId": listener["ssl_certificate_id"],
                         "SSLPolicy": {"SSLPolicyId": listener["ssl_policy"]["id"],
                                       "SSLPolicyName": listener["ssl_policy"]["name"]}}}


def health_check_doc(listener, with_states):
    hc = listener["health_check"]
    doc = {"Target": hc["target"], "Interval": hc["interval"], "Timeout": hc["timeout"],
           "UnhealthyThreshold": hc["unhealthy"], "HealthyThreshold": hc["healthy"]}
    if with_states:
        doc["InstanceStates"] = instance_states(listener)
    return doc


def instance_states(listener):
    return [{"InstanceId": i, "State": "InService", "ReasonCode": "", "Description": ""}
            for i in listener["instances"]]


def description(balancer, listeners):
    """One description: the balancer with `listeners`, the settings of the first of them."""
    first = listeners[0] if listeners else None
    return {
        "LoadBalancerName": balancer["name"], "DNSName": balancer["dns_name"],
        "ListenerDescriptions": [listener_doc(x) for x in listeners],
        "Policies": {"AppCookieStickinessPolicies": [], "LBCookieStickinessPolicies": []},
        "AvailabilityZones": list(balancer["availability_zones"]),
        "Instances": [{"InstanceId": i} for i in first["instances"]] if first else [],
        "HealthCheck": health_check_doc(first, True) if first else None,
        "Filter": {"FilterType": first["filter"]["type"],
                   "IPAddresses": [{"IPAddress": a} for a in first["filter"]["addresses"]]}
        if first else None,
        "CreatedTime": balancer["created"],
        "AccountingType": balancer["accounting_type"],
        "NextMonthAccountingType": balancer["next_month_accounting_type"],
        "NetworkVolume": balancer["network_volume"], "PolicyType": balancer["policy_type"],
        "Option": {"SessionStickinessPolicy": {
            "Enabled": first["stickiness"]["enabled"],
            # Stickiness off: the service sends the period empty.
            "ExpirationPeriod": "" if first["stickiness"]["period"] is None
            else first["stickiness"]["period"]},
            "SorryPage": {"Enabled": first["sorry_page"]["enabled"],
                          "StatusCode": first["sorry_page"]["status"]}} if first else None,
    }


# ---------------------------------------------------------------- actions

@FAMILY.action("CreateLoadBalancer")
def create_load_balancer(state, form, region):
    name = form.required("LoadBalancerName")
    if name in state.table("load_balancers"):
        raise duplicate("LoadBalancerName", name, "load balancer")
    accounting = form.get("AccountingType") or "2"
    if accounting not in ("1", "2"):
        raise invalid("AccountingType", accounting)
    listeners = [new_listener(e) for e in member_list(form, "Listeners") or []]
    if not listeners:
        raise missing("Listeners")
    seen = set()
    for x in listeners:
        if x["lb_port"] in seen:
            raise duplicate("LoadBalancerPort", str(x["lb_port"]), "listener")
        seen.add(x["lb_port"])
    ip_version = form.get("IpVersion") or "v4"
    if ip_version not in ("v4", "v6"):
        raise invalid("IpVersion", ip_version)
    # The DNS name is the balancer's address, of its IP version.
    n = state.next_number()
    address = ("2001:db8::%x" % n if ip_version == "v6"
               else "198.18.%d.%d" % (n // 250 % 256, n % 250 + 1))
    balancer = {"name": name, "dns_name": address,
                "accounting_type": accounting, "next_month_accounting_type": accounting,
                "network_volume": form.integer("NetworkVolume", 10),
                "ip_version": ip_version,
                "policy_type": form.get("PolicyType") or "standard",
                "availability_zones": member_texts(form, "AvailabilityZones") or [region + "a"],
                "created": now_text(), "listeners": listeners}
    state.table("load_balancers")[name] = balancer
    return lb_answer("CreateLoadBalancer", {"DNSName": balancer["dns_name"]})


@FAMILY.action("RegisterPortWithLoadBalancer")
def register_port(state, form, region):
    balancer = balancer_of(state, form)
    added = [new_listener(e) for e in member_list(form, "Listeners") or []]
    for x in added:
        if any(y["lb_port"] == x["lb_port"] for y in balancer["listeners"]):
            raise duplicate("LoadBalancerPort", str(x["lb_port"]), "listener")
        balancer["listeners"].append(x)
    return lb_answer("RegisterPortWithLoadBalancer", {"Listeners": [
        {"Protocol": x["protocol"], "LoadBalancerPort": x["lb_port"],
         "InstancePort": x["instance_port"], "BalancingType": x["balancing_type"]}
        for x in added]})


@FAMILY.action("DescribeLoadBalancers")
def describe_load_balancers(state, form, region):
    # LoadBalancerNames.member.N names a balancer; LoadBalancerPort.N and InstancePort.N beside
    # it narrow it to one listener.
    numbers = sorted({int(k.split(".")[-1]) for k in form.values
                      if k.startswith("LoadBalancerNames.") and k.split(".")[-1].isdigit()})
    if not numbers:
        return lb_answer("DescribeLoadBalancers", {"LoadBalancerDescriptions": [
            description(b, b["listeners"]) for b in state.table("load_balancers").values()]})
    out = []
    for n in numbers:
        name = form.get("LoadBalancerNames.member.%d" % n)
        if name is None:
            raise missing("LoadBalancerNames.member.%d" % n)
        balancer = state.find("load_balancers", name)
        lb_port = form.get("LoadBalancerNames.LoadBalancerPort.%d" % n)
        instance_port = form.get("LoadBalancerNames.InstancePort.%d" % n)
        listeners = [x for x in balancer["listeners"]
                     if (lb_port is None or str(x["lb_port"]) == lb_port)
                     and (instance_port is None or str(x["instance_port"]) == instance_port)]
        if not listeners:
            raise not_found("LoadBalancerPort", "%s/%s" % (lb_port, instance_port))
        out.append(description(balancer, listeners))
    return lb_answer("DescribeLoadBalancers", {"LoadBalancerDescriptions": out})


@FAMILY.action("DeleteLoadBalancer")
def delete_load_balancer(state, form, region):
    balancer, listener = listener_of(state, form)
    balancer["listeners"].remove(listener)
    if not balancer["listeners"]:
        state.remove("load_balancers", balancer["name"])
    return lb_answer("DeleteLoadBalancer", "")


@FAMILY.action("ConfigureHealthCheck")
def configure_health_check(state, form, region):
    _, listener = listener_of(state, form)
    target = form.required("HealthCheck.Target")
    if target != "ICMP" and (":" not in target
                             or target.split(":", 1)[0] not in ("TCP", "HTTP", "HTTPS")):
        raise invalid("HealthCheck.Target", target)
    hc = listener["health_check"]
    hc["target"] = target
    hc["interval"] = form.integer("HealthCheck.Interval", None)
    if hc["interval"] is None:
        raise missing("HealthCheck.Interval")
    hc["unhealthy"] = form.integer("HealthCheck.UnhealthyThreshold", None)
    if hc["unhealthy"] is None:
        raise missing("HealthCheck.UnhealthyThreshold")
    hc["healthy"] = form.integer("HealthCheck.HealthyThreshold", hc["healthy"])
    hc["timeout"] = form.integer("HealthCheck.Timeout", hc["timeout"])
    return lb_answer("ConfigureHealthCheck", {"HealthCheck": health_check_doc(listener, False)})


@FAMILY.action("RegisterInstancesWithLoadBalancer")
def register_instances(state, form, region):
    _, listener = listener_of(state, form)
    for ident in instance_ids(state, form, "Instances"):
        if ident in listener["instances"]:
            raise duplicate("Instance", ident, "server of the listener")
        listener["instances"].append(ident)
    return lb_answer("RegisterInstancesWithLoadBalancer",
                     {"Instances": [{"InstanceId": i} for i in listener["instances"]]})


@FAMILY.action("DeregisterInstancesFromLoadBalancer")
def deregister_instances(state, form, region):
    _, listener = listener_of(state, form)
    for ident in instance_ids(state, form, "Instances"):
        if ident not in listener["instances"]:
            raise not_found("Instance", ident)
        listener["instances"].remove(ident)
    return lb_answer("DeregisterInstancesFromLoadBalancer",
                     {"Instances": [{"InstanceId": i} for i in listener["instances"]]})


@FAMILY.action("DescribeInstanceHealth")
def describe_instance_health(state, form, region):
    _, listener = listener_of(state, form)
    wanted = [e.get("InstanceId") for e in member_list(form, "Instances") or []]
    states = [s for s in instance_states(listener) if not wanted or s["InstanceId"] in wanted]
    return lb_answer("DescribeInstanceHealth", {"InstanceStates": states})


@FAMILY.action("SetFilterForLoadBalancer")
def set_filter(state, form, region):
    _, listener = listener_of(state, form)
    kind = form.get("FilterType")
    if kind is not None:
        if kind not in ("1", "2"):
            raise invalid("FilterType", kind)
        listener["filter"]["type"] = kind
    addresses = listener["filter"]["addresses"]
    for entry in member_list(form, "IPAddresses") or []:
        address = entry.required("IPAddress")
        add = entry.boolean("AddOnFilter")
        if add is False:
            if address in addresses:
                addresses.remove(address)
        elif address not in addresses:
            if "*.*.*.*" in addresses:
                addresses.remove("*.*.*.*")
            addresses.append(address)
    if not addresses:
        addresses.append("*.*.*.*")
    return lb_answer("SetFilterForLoadBalancer", {"Filter": {
        "FilterType": listener["filter"]["type"],
        "IPAddresses": [{"IPAddress": a} for a in addresses]}})


@FAMILY.action("SetLoadBalancerListenerSSLCertificate")
def set_certificate(state, form, region):
    _, listener = listener_of(state, form)
    certificate = form.required("SSLCertificateId")
    if listener["protocol"] != "HTTPS":
        raise ApiError("Client.Inoperable.LoadBalancerPort",
                       "Only an HTTPS listener takes a certificate.")
    listener["ssl_certificate_id"] = certificate
    return lb_answer("SetLoadBalancerListenerSSLCertificate", "true")


@FAMILY.action("UnsetLoadBalancerListenerSSLCertificate")
def unset_certificate(state, form, region):
    _, listener = listener_of(state, form)
    listener["ssl_certificate_id"] = ""
    return lb_answer("UnsetLoadBalancerListenerSSLCertificate", "true")


@FAMILY.action("UlmixDescribeLoadBalancerSSLPolicies")
def describe_ssl_policies(state, form, region):
    balancer = balancer_of(state, form)
    return lb_answer("UlmixDescribeLoadBalancerSSLPolicies", {
        "LoadBalancerName": balancer["name"], "SSLPoliciesDescriptions": SSL_POLICIES})


@FAMILY.action("UlmixSetLoadBalancerSSLPoliciesOfListener")
def set_ssl_policy(state, form, region):
    _, listener = listener_of(state, form)
    ident, name = form.get("SSLPolicyId"), form.get("SSLPolicyName")
    for policy in SSL_POLICIES:
        if ident == policy["SSLPolicyId"] or (not ident and name == policy["SSLPolicyName"]):
            listener["ssl_policy"] = {"id": policy["SSLPolicyId"], "name": policy["SSLPolicyName"]}
            return lb_answer("UlmixSetLoadBalancerSSLPoliciesOfListener")
    raise not_found("SSLPolicy", ident or name or "")


@FAMILY.action("UlmixUnsetLoadBalancerSSLPoliciesOfListener")
def unset_ssl_policy(state, form, region):
    _, listener = listener_of(state, form)
    listener["ssl_policy"] = {"id": "", "name": ""}
    return lb_answer("UlmixUnsetLoadBalancerSSLPoliciesOfListener")


@FAMILY.action("UpdateLoadBalancer")
def update_load_balancer(state, form, region):
    balancer = balancer_of(state, form)
    update_charging(form, balancer)
    if any(k.startswith("ListenerUpdate.") for k in form.values):
        _, listener = listener_of(state, Form([
            ("LoadBalancerName", balancer["name"]),
            ("LoadBalancerPort", form.required("ListenerUpdate.LoadBalancerPort")),
            ("InstancePort", form.required("ListenerUpdate.InstancePort"))]))
        new = Form([(k[len("ListenerUpdate.Listener."):], v) for k, v in form.pairs
                    if k.startswith("ListenerUpdate.Listener.")])
        if new.has("LoadBalancerPort"):
            lb_port = port(new, "LoadBalancerPort")
            if lb_port != listener["lb_port"] and any(
                    x["lb_port"] == lb_port for x in balancer["listeners"]):
                raise duplicate("LoadBalancerPort", str(lb_port), "listener")
            listener["lb_port"] = lb_port
        if new.has("InstancePort"):
            listener["instance_port"] = port(new, "InstancePort")
        if new.has("Protocol"):
            if new.get("Protocol") not in PROTOCOLS + ("custom",):
                raise invalid("ListenerUpdate.Listener.Protocol", new.get("Protocol"))
            listener["protocol"] = new.get("Protocol")
        if new.has("BalancingType"):
            listener["balancing_type"] = new.integer("BalancingType")
    rename = form.get("LoadBalancerNameUpdate")
    if rename and rename != balancer["name"]:
        if rename in state.table("load_balancers"):
            raise duplicate("LoadBalancerNameUpdate", rename, "load balancer")
        state.rename("load_balancers", balancer, rename)
    return lb_answer("UpdateLoadBalancer")


@FAMILY.action("UpdateLoadBalancerOption")
def update_option(state, form, region):
    _, listener = listener_of(state, form)
    enable = form.boolean("SessionStickinessPolicyUpdate.Enable")
    if enable is not None:
        listener["stickiness"]["enabled"] = enable
        if not enable:
            listener["stickiness"]["period"] = None
    if form.has("SessionStickinessPolicyUpdate.ExpirationPeriod"):
        listener["stickiness"]["period"] = form.integer(
            "SessionStickinessPolicyUpdate.ExpirationPeriod")
    enable = form.boolean("SorryPageUpdate.Enable")
    if enable is not None:
        listener["sorry_page"]["enabled"] = enable
    if form.has("SorryPageUpdate.StatusCode"):
        code = form.integer("SorryPageUpdate.StatusCode")
        if code not in (200, 503):
            raise invalid("SorryPageUpdate.StatusCode", str(code))
        listener["sorry_page"]["status"] = code
    return lb_answer("UpdateLoadBalancerOption")


@FAMILY.action("ClearLoadBalancerSession")
def clear_session(state, form, region):
    listener_of(state, form)
    return lb_answer("ClearLoadBalancerSession", "true")


@BALANCERS.seeder
def seed_balancer(state, spec, region):
    lb_port, instance_port = spec.pop("lb_port", 80), spec.pop("instance_port", 80)
    pairs = [("LoadBalancerName", spec.pop("name", "lb%d" % state.next_number())),
             ("Listeners.member.1.LoadBalancerPort", str(lb_port)),
             ("Listeners.member.1.InstancePort", str(instance_port)),
             ("Listeners.member.1.Protocol", spec.pop("protocol", "HTTP"))]
    create_load_balancer(state, Form(pairs), region)
    return state.find("load_balancers", pairs[0][1])


@FAMILY.on_remove("instances")
def forget_instance(state, inst):
    ident = inst.get("instance_id")
    for balancer in state.table("load_balancers").where(
            lambda b: any(ident in x["instances"] for x in b["listeners"])):
        for listener in balancer["listeners"]:
            if ident in listener["instances"]:
                listener["instances"].remove(ident)


@FAMILY.on_rename("instances")
def follow_rename(state, inst, old):
    carry = state.switches["instance_rename_memberships"] == "carry"
    for balancer in state.table("load_balancers").where(
            lambda b: any(old in x["instances"] for x in b["listeners"])):
        for listener in balancer["listeners"]:
            listener["instances"] = [inst["instance_id"] if i == old else i
                                     for i in listener["instances"] if carry or i != old]
