"""Network interfaces: create in a private LAN, describe, change the description
or the address, attach to an instance, detach by the attachment, delete.

An interface that is gone is "Client.InvalidParameterNotFound.NetworkInterfaceId",
for describe and delete alike; an attached interface can't be deleted."""

import ipaddress

from cloud.computing.private_lans import lan_network
from cloud.core import (DEFAULT_ACCOUNT, ApiError, Family, Form, duplicate, invalid, missing,
                        not_found, now_text)

FAMILY = Family("networkinterfaces")
INTERFACES = FAMILY.kind("network_interfaces", id_field="network_interface_id",
                         not_found="NetworkInterfaceId")

REBOOT_VALUES = ("", "force", "true", "false")


@INTERFACES.seeder
def seed_interface(state, spec, region):
    pairs = [("UlmixNetworkId", spec.pop("network_id", "net-seeded"))]
    if "ip_address" in spec:
        pairs.append(("IpAddress", spec.pop("ip_address")))
    # A seed stands on any network: a test puts the interface where it wants it.
    answer = make_interface(state, Form(pairs), region)
    obj = state.find("network_interfaces", answer["networkInterface"]["networkInterfaceId"])
    if "network_interface_id" in spec:
        state.rename("network_interfaces", obj, spec.pop("network_interface_id"))
    return obj


@FAMILY.on_remove("instances")
def detach_from_instance(state, inst):
    for nic in state.table("network_interfaces").where(
            lambda n: n["attachment"] and n["attachment"]["instance_id"] == inst["instance_id"]):
        nic["attachment"] = None
        nic["status"] = "available"


def attached_to(state, instance_id):
    """The interfaces attached to an instance, in attachment order (for the
    instance describe once it lists additional interfaces)."""
    return sorted(state.table("network_interfaces").where(
        lambda n: n["attachment"] and n["attachment"]["instance_id"] == instance_id),
        key=lambda n: n["attachment"]["device_index"])


def checked_address(state, network_id, text, own_id=None):
    try:
        ipaddress.IPv4Address(text)
    except ValueError:
        raise invalid("IpAddress", text)
    for nic in state.table("network_interfaces").scan():
        if (nic["network_id"] == network_id and nic["private_ip_address"] == text
                and nic["network_interface_id"] != own_id):
            raise duplicate("IpAddress", text, "IP address")
    return text


def free_address(state, network_id):
    used = {n["private_ip_address"] for n in state.table("network_interfaces").scan()
            if n["network_id"] == network_id}
    host = 10
    while "192.168.0.%d" % host in used:
        host += 1
    return "192.168.0.%d" % host


def forced_restart(state, inst, form):
    """UlmixReboot "force" restarts a running instance for the change: pending until it runs
    again (delay instance_start)."""
    if form.get("UlmixReboot") == "force" and inst["state"] == "running":
        inst["state"] = "pending"
        state.schedule(inst, "instance_start", {"state": "running"})


def reboot_choice(form):
    value = form.get("UlmixReboot", "")
    if value not in REBOOT_VALUES:
        raise invalid("UlmixReboot", value)
    return value


def interface_doc(nic):
    att = nic["attachment"]
    return {
        "networkInterfaceId": nic["network_interface_id"],
        "ulmixNetworkId": nic["network_id"],
        "ulmixNetworkName": nic["network_name"],
        "availabilityZone": nic["availability_zone"],
        "description": nic["description"],
        "ownerId": DEFAULT_ACCOUNT,
        "requesterManaged": "false",
        "status": nic["status"],
        "macAddress": nic["mac_address"],
        "privateIpAddress": nic["private_ip_address"],
        "sourceDestCheck": "true",
        "groupSet": [],
        "attachment": None if att is None else {
            "attachmentId": att["attachment_id"], "instanceId": att["instance_id"],
            "instanceOwnerId": DEFAULT_ACCOUNT, "deviceIndex": str(att["device_index"]),
            "status": "attached", "attachTime": att["attach_time"],
            "deleteOnTermination": "false"},
        "privateIpAddressesSet": [{"privateIpAddress": nic["private_ip_address"],
                                   "primary": "true"}],
        "tagSet": [],
    }


@FAMILY.action("CreateNetworkInterface")
def create_interface(state, form, region):
    network_id = form.required("UlmixNetworkId")
    if not network_id:
        raise invalid("UlmixNetworkId", network_id)
    # The interface's private LAN must exist.
    lan_network(state, network_id, "")
    return make_interface(state, form, region)


def make_interface(state, form, region):
    network_id = form.required("UlmixNetworkId")
    ip = form.get("IpAddress") or ""
    # "static" asks for a fixed address that the cloud chooses.
    ip = (checked_address(state, network_id, ip) if ip and ip != "static"
          else free_address(state, network_id))
    n = state.next_number()
    nic = {"network_interface_id": "interface-%08x" % (0x10000000 + n),
           "network_id": network_id, "network_name": "",
           "availability_zone": form.get("Placement.AvailabilityZone") or region + "a",
           "description": form.get("Description", ""), "private_ip_address": ip,
           "mac_address": "02:00:%02x:%02x:%02x:%02x" % (n >> 24 & 255, n >> 16 & 255,
                                                         n >> 8 & 255, n & 255),
           "status": "available", "attachment": None, "region": region}
    state.table("network_interfaces")[nic["network_interface_id"]] = nic
    return {"networkInterface": interface_doc(nic), "return": True}


@FAMILY.action("DescribeNetworkInterfaces")
def describe_interfaces(state, form, region):
    found = state.described(form, "NetworkInterfaceId", "network_interfaces", {
        "network-interface-id": lambda n: n["network_interface_id"],
        "availability-zone": lambda n: n["availability_zone"],
        "description": lambda n: n["description"],
        "ulmix-network-id": lambda n: n["network_id"],
        "ulmix-network-name": lambda n: n["network_name"],
        "attachment.instance-id": lambda n: n["attachment"]["instance_id"]
        if n["attachment"] else ""})
    return {"networkInterfaceSet": [interface_doc(n) for n in found]}


@FAMILY.action("ModifyNetworkInterfaceAttribute")
def modify_interface(state, form, region):
    nic = state.find("network_interfaces", form.required("NetworkInterfaceId"))
    if not form.has("Description") and not form.has("IpAddress"):
        raise missing("Description")
    # "static" and an empty address (back to an automatic one) keep the address it has.
    if form.has("IpAddress") and form.get("IpAddress") not in ("", "static"):
        nic["private_ip_address"] = checked_address(
            state, nic["network_id"], form.get("IpAddress"), nic["network_interface_id"])
    if form.has("Description"):
        nic["description"] = form.get("Description")
    return {"return": True}


@FAMILY.action("DeleteNetworkInterface")
def delete_interface(state, form, region):
    nic = state.find("network_interfaces", form.required("NetworkInterfaceId"))
    if nic["attachment"]:
        raise ApiError("Client.Inoperable.NetworkInterface.InUse",
                       "The network interface '%s' is attached to the instance '%s'."
                       % (nic["network_interface_id"], nic["attachment"]["instance_id"]))
    state.remove("network_interfaces", nic["network_interface_id"])
    return {"return": True}


@FAMILY.action("AttachNetworkInterface")
def attach_interface(state, form, region):
    nic = state.find("network_interfaces", form.required("NetworkInterfaceId"))
    reboot_choice(form)
    if form.get("InstanceId"):
        inst = state.find("instances", form.get("InstanceId"))
    elif form.get("InstanceUniqueId"):
        inst = state.table("instances").holder("unique_id", form.get("InstanceUniqueId"))
        if inst is None:
            raise not_found("Instance", form.get("InstanceUniqueId"))
    else:
        raise missing("InstanceId")
    if nic["attachment"]:
        raise ApiError("Client.Inoperable.NetworkInterface.InUse",
                       "The network interface '%s' is attached to the instance '%s'."
                       % (nic["network_interface_id"], nic["attachment"]["instance_id"]))
    nic["attachment"] = {"attachment_id": state.unique("attach"),
                         "instance_id": inst["instance_id"],
                         "device_index": len(attached_to(state, inst["instance_id"])) + 1,
                         "attach_time": now_text()}
    nic["status"] = "in-use"
    forced_restart(state, inst, form)
    return {"attachmentId": nic["attachment"]["attachment_id"], "return": True}


@FAMILY.action("DetachNetworkInterface")
def detach_interface(state, form, region):
    attachment_id = form.required("AttachmentId")
    reboot_choice(form)
    for nic in state.table("network_interfaces").where(
            lambda n: n["attachment"] and n["attachment"]["attachment_id"] == attachment_id):
        inst = state.table("instances").get(nic["attachment"]["instance_id"])
        nic["attachment"] = None
        if inst is not None:
            forced_restart(state, inst, form)
        nic["status"] = "available"
        return {"return": True}
    raise not_found("AttachmentId", attachment_id)
