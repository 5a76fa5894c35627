"""Instances: run, describe, start/stop/reboot/terminate, attributes and network
interfaces. An instance keeps the names of its security groups; the security-group family
registers and deregisters it."""

import hashlib

from cloud import passing
from cloud.computing import networkinterfaces
from cloud.computing.private_lans import lan_network
from cloud.core import (DEFAULT_ACCOUNT, ApiError, Family, Form, duplicate, invalid,
                        missing, now_text)

# The network a server joins through a multi-IP address group: no private LAN holds it.
MULTI_IP_NETWORK = "net-MULTI_IP_ADDRESS"

FAMILY = Family("instances", delays={
    "instance_start": 0.0,      # pending -> running (run, start, network update)
    "instance_stop": 0.0,       # stopping -> stopped
    "instance_terminate": 0.0,  # shutting-down -> gone
}, switches={
    # What a server's rename does to the balancers and separate-instance rules it is a member
    # of (the cloud's documents do not say): "carry" them under the new name, or "drop" the
    # server from them. Volumes, interfaces and groups are always carried.
    "instance_rename_memberships": ("carry", "drop"),
})
INSTANCES = FAMILY.kind("instances", id_field="instance_id", not_found="Instance")
# The parameters that name objects of other kinds: a name no object holds is refused with that
# kind's code before the action runs (core.check_named).
FAMILY.names({
    "RunInstances": {"KeyName": "key_pairs", "SecurityGroup.n": "security_groups",
                     "NetworkInterface.n.SecurityGroupId.n": "security_groups"},
    "UlmixUpdateInstanceNetworkInterfaces": {
        "NetworkInterface.n.SecurityGroupId.n": "security_groups"},
    "ModifyInstanceAttribute": {"Value[Attribute=groupId]": "security_groups"},
})
# The states the cloud reports for a server; in a passing one it takes no change and no delete.
passing.declare(INSTANCES, "state", settled=("running", "stopped"), passing={
    "pending": ("running", passing.REFUSALS),
    "stopping": ("stopped", passing.REFUSALS),
    "shutting-down": (None, passing.REFUSALS),
}, refusal="Client.Inoperable.Instance", names=("unique_id",))

STATE_CODES = {"pending": 0, "running": 16, "shutting-down": 32, "terminated": 48,
               "stopping": 64, "stopped": 80}


@INSTANCES.seeder
def seed_instance(state, spec, region):
    pairs = [("ImageId", spec.pop("image_id", "1001"))]
    if "instance_id" in spec:
        pairs.append(("InstanceId", spec.pop("instance_id")))
    name = run_instances(state, Form(pairs), region)["instancesSet"][0]["instanceId"]
    obj = state.find("instances", name)
    obj["state"] = "running"
    return obj


def instances_of(state, form):
    names = form.text_list("InstanceId")
    if names is None:
        raise missing("InstanceId")
    return [state.find("instances", n) for n in dict.fromkeys(names)]


def address(state, kind):
    n = state.next_number()
    if kind == "public":
        return "203.0.113.%d" % (n % 250 + 1)
    return "10.%d.%d.%d" % (n // 62500 % 250, n // 250 % 250, n % 250 + 1)


def network_interfaces(state, form, inst):
    """The interfaces of a run or interface-update request. An interface that stays on its
    network without a new address asked for keeps the address it had."""
    entries = form.record_list("NetworkInterface")
    if not entries:
        entries = [Form([("NetworkId", "net-COMMON_GLOBAL")]),
                   Form([("NetworkId", "net-COMMON_PRIVATE")])]
    before = {}
    for old in inst.get("network_interfaces", []):
        before.setdefault(old["network_id"], old)
    kept_ip = {"net-COMMON_GLOBAL": (inst.get("ip_type"), inst.get("ip_address")),
               "net-COMMON_PRIVATE": (inst.get("private_ip_type"),
                                      inst.get("private_ip_address"))}
    nics = []
    for field in ("ip_type", "ip_address", "private_ip_type", "private_ip_address"):
        inst[field] = ""
    for index, entry in enumerate(entries):
        network_id = entry.get("NetworkId") or ""
        network_name = entry.get("NetworkName") or ""
        if not network_id and not network_name:
            continue
        # An interface on a known LAN, named by its ID or its name, carries the LAN's ID and
        # name, as the service reports them; a network no LAN holds is refused. Without the LAN
        # family a name gets a stand-in ID of its own.
        network_id, network_name = lan_network(state, network_id, network_name,
                                               (MULTI_IP_NETWORK,))
        if not network_id:
            network_id = "net-" + hashlib.md5(network_name.encode()).hexdigest()[:8]
        ip = entry.get("IpAddress")
        groups = entry.text_list("SecurityGroupId") or []
        nic = {"network_id": network_id, "network_name": network_name,
               "device_index": entry.get("DeviceIndex", str(index)),
               "security_group_ids": groups}
        old = before.pop(network_id, None)
        if network_id == "net-COMMON_GLOBAL":
            was_type, was_ip = kept_ip[network_id]
            inst["ip_type"] = "elastic" if ip and ip != "static" else "static"
            inst["ip_address"] = (ip if ip and ip != "static"
                                  else was_ip if old and was_type == "static" and was_ip
                                  else address(state, "public"))
            nic["private_ip_address"] = inst["ip_address"]
        elif network_id == "net-COMMON_PRIVATE":
            was_type, was_ip = kept_ip[network_id]
            inst["private_ip_type"] = "elastic" if ip and ip != "static" else "static"
            inst["private_ip_address"] = (ip if ip and ip != "static"
                                          else was_ip if old and was_type == "static" and was_ip
                                          else address(state, "private"))
            nic["private_ip_address"] = inst["private_ip_address"]
        else:
            nic["private_ip_address"] = (ip if ip and ip != "static"
                                         else old["private_ip_address"] if old
                                         else address(state, "private"))
        nics.append(nic)
    return nics


@FAMILY.action("RunInstances")
def run_instances(state, form, region):
    image_id = form.required("ImageId")
    image = state.find("images", image_id)
    key_name = form.get("KeyName", "")
    count = form.integer("MaxCount", form.integer("MinCount", 1))
    if count < 1 or count > 20:
        raise invalid("MaxCount", count)
    table = state.table("instances")
    base = form.get("InstanceId") or ""
    names = [base if i == 0 else "%s%d" % (base, i + 1) for i in range(count)] if base \
        else ["server%06d" % state.next_number() for _ in range(count)]
    for name in names:
        if name in table:
            raise duplicate("Instance", name, "instance")
    reservation = state.unique("r")
    zone = form.get("Placement.AvailabilityZone") or region + "a"
    groups = form.text_list("SecurityGroup") or []
    created = []
    for name in names:
        inst = {"instance_id": name, "unique_id": state.unique("i"),
                "reservation_id": reservation, "region": region,
                "image_id": image_id, "image_name": image["name"],
                "platform": image["platform"],
                "instance_type": form.get("InstanceType") or "mini",
                "key_name": key_name, "description": form.get("Description", ""),
                "state": "pending", "availability_zone": zone,
                "accounting_type": form.get("AccountingType") or "2",
                "next_month_accounting_type": form.get("AccountingType") or "2",
                "ip_type": "", "ip_address": "", "private_ip_type": "",
                "private_ip_address": "", "security_groups": list(groups),
                "disable_api_termination": bool(form.boolean("DisableApiTermination")),
                "user_data": form.get("UserData"),
                "user_data_encoding": form.get("UserData.Encoding"),
                "admin": form.get("Admin", ""), "launch_time": now_text(),
                "monitoring": "disabled"}
        inst["network_interfaces"] = network_interfaces(state, form, inst)
        state.schedule(inst, "instance_start", {"state": "running"})
        table[name] = inst
        created.append(inst)
    return {"reservationId": reservation, "ownerId": DEFAULT_ACCOUNT,
            "groupSet": [{"groupId": g} for g in groups],
            "instancesSet": [run_item(i) for i in created]}


def state_doc(name):
    return {"code": STATE_CODES.get(name, 0), "name": name}


def run_item(inst):
    return {"instanceId": inst["instance_id"], "instanceUniqueId": inst["unique_id"],
            "imageId": inst["image_id"], "instanceState": state_doc(inst["state"]),
            "privateDnsName": "", "dnsName": "", "keyName": inst["key_name"],
            "admin": inst["admin"], "instanceType": inst["instance_type"],
            "launchTime": inst["launch_time"],
            "placement": {"availabilityZone": inst["availability_zone"]},
            "platform": inst["platform"], "monitoring": {"state": inst["monitoring"]},
            "ipAddress": inst["ip_address"], "ipType": inst["ip_type"],
            "privateIpAddress": inst["private_ip_address"],
            "ulmixPrivateIpType": inst["private_ip_type"],
            "accountingType": inst["accounting_type"],
            "description": inst["description"], "rootDeviceType": "ebs",
            "networkInterfaceSet": [{"ulmixNetworkId": n["network_id"],
                                     "ulmixNetworkName": n["network_name"] or None,
                                     "privateIpAddressesSet": [
                                         {"privateIpAddress": n["private_ip_address"],
                                          "primary": True}],
                                     "status": "in-use"}
                                    for n in inst["network_interfaces"]]}


def block_devices(state, inst):
    devices = []
    for vol in state.table("volumes").scan():
        for att in vol["attachments"]:
            if att["instance_id"] == inst["instance_id"]:
                devices.append({"deviceName": att["device"], "ebs": {
                    "volumeId": vol["volume_id"], "volumeUniqueId": vol["unique_id"],
                    "status": att["status"], "attachTime": att["attach_time"],
                    "deleteOnTermination": "false"}})
    return devices


def describe_item(state, inst):
    return {
        "instanceId": inst["instance_id"], "instanceUniqueId": inst["unique_id"],
        "imageId": inst["image_id"], "imageName": inst["image_name"],
        "instanceState": state_doc(inst["state"]),
        "privateDnsName": "", "dnsName": "", "reason": "",
        "keyName": inst["key_name"], "amiLaunchIndex": "0",
        "instanceType": inst["instance_type"], "launchTime": inst["launch_time"],
        "placement": {"availabilityZone": inst["availability_zone"]},
        "platform": inst["platform"], "monitoring": {"state": inst["monitoring"]},
        "privateIpAddress": inst["private_ip_address"],
        "ulmixPrivateIpType": inst["private_ip_type"],
        "ipAddress": inst["ip_address"], "ipType": inst["ip_type"],
        "architecture": "x86_64", "rootDeviceType": "ebs", "rootDeviceName": "/dev/sda1",
        "blockDeviceMapping": block_devices(state, inst),
        "productCodes": [], "description": inst["description"],
        "accountingType": inst["accounting_type"],
        "nextMonthAccountingType": inst["next_month_accounting_type"],
        "networkInterfaceSet": [{
            "ulmixNetworkId": n["network_id"],
            "ulmixNetworkName": n["network_name"] or None,
            "status": "in-use", "privateIpAddress": n["private_ip_address"],
            "sourceDestCheck": "true",
            "groupSet": [{"groupId": g} for g in n["security_group_ids"]],
            "attachment": {"deviceIndex": n["device_index"], "status": "attached",
                           "deleteOnTermination": "true"},
            "privateIpAddressesSet": [{"privateIpAddress": n["private_ip_address"],
                                       "primary": True}]}
            for n in inst["network_interfaces"]] + additional_interfaces(state, inst),
        "multiIpAddressGroup": multi_ip_group(state, inst),
    }


def additional_interfaces(state, inst):
    """The network-interface family's interfaces attached to the instance."""
    items = []
    for nic in networkinterfaces.attached_to(state, inst["instance_id"]):
        att = nic["attachment"]
        items.append({
            "networkInterfaceId": nic["network_interface_id"],
            "ulmixNetworkId": nic["network_id"],
            "ulmixNetworkName": nic["network_name"] or None,
            "status": "in-use", "privateIpAddress": nic["private_ip_address"],
            "sourceDestCheck": "true", "groupSet": [],
            "attachment": {"attachmentId": att["attachment_id"],
                           "deviceIndex": str(att["device_index"]), "status": "attached",
                           "attachTime": att["attach_time"], "deleteOnTermination": "false"},
            "privateIpAddressesSet": [{"privateIpAddress": nic["private_ip_address"],
                                       "primary": True}]})
    return items


def multi_ip_group(state, inst):
    """The multi-IP address group the instance has joined, if any."""
    for group in state.table("multi_ip_address_groups").scan():
        if any(m["instance_id"] == inst["instance_id"] for m in group["instances"]):
            return {"multiIpAddressGroupId": group["multi_ip_address_group_id"],
                    "multiIpAddressGroupName": group["name"]}
    return None


@FAMILY.action("DescribeInstances")
def describe_instances(state, form, region):
    selected = state.described(form, "InstanceId", "instances", {
        "instance-id": lambda i: i["instance_id"],
        "instance-state-name": lambda i: i["state"],
        "instance-type": lambda i: i["instance_type"],
        "image-id": lambda i: i["image_id"], "key-name": lambda i: i["key_name"],
        "availability-zone": lambda i: i["availability_zone"],
        "description": lambda i: i["description"]})
    reservations = {}
    for inst in selected:
        res = reservations.setdefault(inst["reservation_id"], {
            "reservationId": inst["reservation_id"], "ownerId": DEFAULT_ACCOUNT,
            "groupSet": [{"groupId": g} for g in inst["security_groups"]],
            "instancesSet": []})
        res["instancesSet"].append(describe_item(state, inst))
    return {"reservationSet": list(reservations.values())}


def change_states(state, form, change):
    items = []
    for inst in instances_of(state, form):
        previous = inst["state"]
        change(inst)
        items.append({"instanceId": inst["instance_id"],
                      "instanceUniqueId": inst["unique_id"],
                      "previousState": state_doc(previous),
                      "currentState": state_doc(inst["state"])})
    return items


def require_states(state, form, allowed, verb):
    for inst in instances_of(state, form):
        if inst["state"] not in allowed:
            raise ApiError("Client.Inoperable.Instance",
                           "The instance '%s' in the state '%s' cannot %s."
                           % (inst["instance_id"], inst["state"], verb))


@FAMILY.action("StartInstances")
def start_instances(state, form, region):
    def start(inst):
        if inst["state"] in ("stopped", "stopping"):
            inst["state"] = "pending"
            state.schedule(inst, "instance_start", {"state": "running"})
        if form.has("UserData"):
            inst["user_data"] = form.get("UserData")
            inst["user_data_encoding"] = form.get("UserData.Encoding")
        if form.text_list("InstanceType"):
            inst["instance_type"] = form.text_list("InstanceType")[0]
    require_states(state, form, ("stopped", "stopping", "running", "pending"), "start")
    items = change_states(state, form, start)
    for item in items:
        item["tenancy"] = "default"
    return {"instancesSet": items}


@FAMILY.action("StopInstances")
def stop_instances(state, form, region):
    def stop(inst):
        if inst["state"] in ("running", "pending"):
            inst["state"] = "stopping"
            state.schedule(inst, "instance_stop", {"state": "stopped"})
    require_states(state, form, ("stopped", "stopping", "running", "pending"), "stop")
    items = change_states(state, form, stop)
    for item in items:
        item["tenancy"] = "default"
    return {"instancesSet": items}


@FAMILY.action("RebootInstances")
def reboot_instances(state, form, region):
    require_states(state, form, ("running",), "reboot")
    for inst in instances_of(state, form):
        if form.has("UserData"):
            inst["user_data"] = form.get("UserData")
            inst["user_data_encoding"] = form.get("UserData.Encoding")
    return {"return": True}


@FAMILY.action("TerminateInstances")
def terminate_instances(state, form, region):
    for inst in instances_of(state, form):
        if inst["disable_api_termination"]:
            raise ApiError("Client.Inoperable.Instance.DisableApiTermination",
                           "The instance '%s' is protected from termination."
                           % inst["instance_id"])

    def terminate(inst):
        if inst["state"] != "shutting-down":
            inst["state"] = "shutting-down"
            state.schedule(inst, "instance_terminate", {}, remove=True)
    return {"instancesSet": change_states(state, form, terminate)}


@FAMILY.action("DescribeInstanceAttribute")
def describe_instance_attribute(state, form, region):
    inst = state.find("instances", form.required("InstanceId"))
    attribute = form.get("Attribute", "")
    single = {
        "instanceType": inst["instance_type"],
        "disableApiTermination": inst["disable_api_termination"],
        "accountingType": inst["accounting_type"],
        "nextMonthAccountingType": inst["next_month_accounting_type"],
        "copyInfo": "", "ipType": inst["ip_type"],
        "ulmixPrivateIpType": inst["private_ip_type"],
        "groupId": inst["security_groups"][0] if inst["security_groups"] else "",
        "description": inst["description"],
    }
    lists = {
        "blockDeviceMapping": lambda: block_devices(state, inst),
        "loadbalancing": lambda: [], "elasticloadbalancing": lambda: [],
        "networkInterfaceSet": lambda: [{
            "ulmixNetworkId": n["network_id"], "ulmixNetworkName": n["network_name"],
            "privateIpAddress": n["private_ip_address"], "status": "in-use",
            "groupSet": ",".join(n["security_group_ids"]),
            "privateIpAddressesSet": n["private_ip_address"]}
            for n in inst["network_interfaces"]],
    }
    out = {"instanceId": inst["instance_id"], "instanceUniqueId": inst["unique_id"]}
    if attribute in single:
        out[attribute] = {"value": single[attribute]}
    elif attribute == "elasticloadbalancing":
        out["ulmixElasticLoadBalancing"] = []
    elif attribute in lists:
        out[attribute] = lists[attribute]()
    elif attribute == "autoscaling":
        out["autoscaling"] = {}
    elif attribute == "":
        for name, value in single.items():
            out[name] = {"value": value}
    else:
        raise invalid("Attribute", attribute)
    return out


@FAMILY.action("ModifyInstanceAttribute")
def modify_instance_attribute(state, form, region):
    attribute = form.required("Attribute")
    inst = state.find("instances", form.required("InstanceId"))
    value = form.required("Value")
    if attribute == "instanceName":
        if not value:
            raise invalid("Value", value)
        if value != inst["instance_id"] and value in state.table("instances"):
            raise duplicate("Instance", value, "instance")
        old = inst["instance_id"]
        state.rename("instances", inst, value)
        # What holds the old name is reached; the rest is only read.
        for vol in state.table("volumes").where(
                lambda v: any(a["instance_id"] == old for a in v["attachments"])):
            for att in vol["attachments"]:
                if att["instance_id"] == old:
                    att["instance_id"] = value
        for nic in state.table("network_interfaces").where(
                lambda n: n["attachment"] and n["attachment"]["instance_id"] == old):
            nic["attachment"]["instance_id"] = value
        for group in state.table("multi_ip_address_groups").where(
                lambda g: any(m["instance_id"] == old for m in g["instances"])):
            for member in group["instances"]:
                if member["instance_id"] == old:
                    member["instance_id"] = value
    elif attribute == "disableApiTermination":
        if value not in ("true", "false"):
            raise invalid("Value", value)
        inst["disable_api_termination"] = value == "true"
    elif attribute == "accountingType":
        if value not in ("1", "2"):
            raise invalid("Value", value)
        inst["next_month_accounting_type"] = value
    elif attribute == "instanceType":
        if not value:
            raise invalid("Value", value)
        if value != inst["instance_type"] and inst["state"] == "running":
            restart(state, inst)
        inst["instance_type"] = value
    elif attribute == "description":
        inst["description"] = value
    elif attribute == "ipType":
        inst["ip_type"] = value
    elif attribute == "groupId":
        inst["security_groups"] = [value] if value else []
    else:
        raise invalid("Attribute", attribute)
    return {"return": True}


def restart(state, inst):
    """The cloud's own restart of a running instance: pending until it runs again."""
    inst["state"] = "pending"
    state.schedule(inst, "instance_start", {"state": "running"})


@FAMILY.action("UlmixUpdateInstanceNetworkInterfaces")
def update_network_interfaces(state, form, region):
    inst = state.find("instances", form.required("InstanceId"))
    entries = form.record_list("NetworkInterface") or []
    if any(e.get("NetworkId") == MULTI_IP_NETWORK for e in entries) \
            and not multi_ip_group(state, inst):
        raise ApiError("Client.Inoperable.MultiIpAddressGroup",
                       "The instance '%s' is in no multi IP address group."
                       % inst["instance_id"])
    inst["network_interfaces"] = network_interfaces(state, form, inst)
    if inst["state"] == "running":
        restart(state, inst)
    return {"return": True}
