"""Addresses: allocate (public or private), associate with an instance or a
network interface, describe, disassociate, change the description, release.

An address is found by the text of the address itself (PublicIp or
PrivateIpAddress) or by its AllocationId. Describing an address that is gone
answers an empty list, not an error: that is how callers see it gone."""

from cloud.core import ApiError, Family, Form, apply_filters, invalid, missing, not_found

FAMILY = Family("addresses")
ADDRESSES = FAMILY.kind("addresses", id_field="address", not_found="IpAddress")

REBOOT_VALUES = ("", "force", "true", "false")
# Every address of the pool is held: a refusal for good, nothing allocated.
EXHAUSTED = "Client.Inoperable.IpAddress.NoAvailable"


# The pools the cloud hands addresses out of: public ones 198.51.100.1 to .250, private ones
# 10.200.0.1 to 10.200.249.250.
PUBLIC_POOL = 250
PRIVATE_POOL = 250 * 250


def next_address(state, private):
    """The next free address of the pool, or the cloud's refusal once every one is held."""
    table = state.table("addresses")
    for _ in range(PRIVATE_POOL if private else PUBLIC_POOL):
        n = state.next_number()
        text = ("10.200.%d.%d" % (n // 250 % 250, n % 250 + 1) if private
                else "198.51.100.%d" % (n % 250 + 1))
        if text not in table:
            return text
    raise ApiError(EXHAUSTED, "No %s IP address is left to allocate."
                   % ("private" if private else "public"))


@ADDRESSES.seeder
def seed_address(state, spec, region):
    pairs = [("UlmixPrivateIp", "true" if spec.pop("private", False) else "false")]
    if "availability_zone" in spec:
        pairs.append(("Placement.AvailabilityZone", spec.pop("availability_zone")))
    answer = allocate_address(state, Form(pairs), region)
    obj = state.find("addresses", answer.get("publicIp") or answer.get("privateIpAddress"))
    if "address" in spec:
        state.rename("addresses", obj, spec.pop("address"))
    return obj


@FAMILY.on_remove("instances")
def release_from_instance(state, inst):
    for addr in state.table("addresses").where(
            lambda a: a["instance_id"] == inst["instance_id"]):
        unbind(addr)


@FAMILY.on_remove("network_interfaces")
def release_from_interface(state, nic):
    for addr in state.table("addresses").where(
            lambda a: a["network_interface_id"] == nic["network_interface_id"]):
        unbind(addr)


def unbind(addr):
    addr.update(instance_id="", instance_unique_id="", network_interface_id="",
                association_id="")


def named(state, form):
    """The address the request names, or its not-found error."""
    for key in ("PublicIp", "PrivateIpAddress"):
        if form.get(key):
            return state.find("addresses", form.get(key))
    if form.get("AllocationId"):
        addr = state.table("addresses").holder("allocation_id", form.get("AllocationId"))
        if addr is None:
            raise not_found("AllocationId", form.get("AllocationId"))
        return addr
    raise missing("PublicIp")


def reboot_choice(form):
    value = form.get("UlmixReboot", "")
    if value not in REBOOT_VALUES:
        raise invalid("UlmixReboot", value)
    return value


@FAMILY.action("AllocateAddress")
def allocate_address(state, form, region):
    private = bool(form.boolean("UlmixPrivateIp"))
    domain = form.get("Domain")
    if domain not in (None, "", "standard"):
        raise invalid("Domain", domain)
    text = next_address(state, private)
    addr = {"address": text, "private": private,
            "allocation_id": state.unique("eipalloc"),
            "availability_zone": form.get("Placement.AvailabilityZone") or region + "a",
            "description": "", "instance_id": "", "instance_unique_id": "",
            "network_interface_id": "", "association_id": "", "region": region}
    state.table("addresses")[text] = addr
    if form.get("InstanceId"):
        bind_instance(state, addr, state.find("instances", form.get("InstanceId")))
    answer = {"placement": {"availabilityZone": addr["availability_zone"]}}
    answer["privateIpAddress" if private else "publicIp"] = text
    return answer


def bind_instance(state, addr, inst):
    addr.update(instance_id=inst["instance_id"], instance_unique_id=inst["unique_id"],
                network_interface_id="", association_id=state.unique("eipassoc"))


@FAMILY.action("AssociateAddress")
def associate_address(state, form, region):
    inst = state.find("instances", form.required("InstanceId"))
    reboot_choice(form)
    addr = named(state, form)
    reassociate = form.boolean("AllowReassociation")
    if addr["instance_id"] and addr["instance_id"] != inst["instance_id"] and not reassociate:
        raise ApiError("Client.Inoperable.IpAddress.InUse",
                       "The address '%s' is associated with the instance '%s'."
                       % (addr["address"], addr["instance_id"]))
    bind_instance(state, addr, inst)
    if form.get("NetworkInterfaceId"):
        state.find("network_interfaces", form.get("NetworkInterfaceId"))
        addr["network_interface_id"] = form.get("NetworkInterfaceId")
    return {"return": True}


def address_item(addr):
    # A public address has no privateIpAddress element: readers take that one first.
    return {"privateIpAddress" if addr["private"] else "publicIp": addr["address"],
            "availabilityZone": addr["availability_zone"],
            "description": addr["description"],
            "instanceId": addr["instance_id"],
            "instanceUniqueId": addr["instance_unique_id"]}


@FAMILY.action("DescribeAddresses")
def describe_addresses(state, form, region):
    table = state.table("addresses")
    chosen = None
    for key in ("PublicIp", "PrivateIpAddress", "AllocationId"):
        names = form.text_list(key)
        if names:
            chosen = chosen or {}
            for n in names:
                for addr in table.values():
                    if n in (addr["address"], addr["allocation_id"]):
                        chosen[addr["address"]] = addr
    selected = list(table.values()) if chosen is None else list(chosen.values())
    selected = apply_filters(selected, form.filters(), {
        "public-ip": lambda a: "" if a["private"] else a["address"],
        "private-ip-address": lambda a: a["address"] if a["private"] else "",
        "allocation-id": lambda a: a["allocation_id"],
        "instance-id": lambda a: a["instance_id"],
        "availability-zone": lambda a: a["availability_zone"],
        "description": lambda a: a["description"]})
    return {"addressesSet": [address_item(a) for a in selected]}


@FAMILY.action("DisassociateAddress")
def disassociate_address(state, form, region):
    reboot_choice(form)
    if form.get("AssociationId") and not (form.get("PublicIp") or form.get("PrivateIpAddress")):
        addr = state.table("addresses").holder("association_id", form.get("AssociationId"))
        if addr is None:
            raise not_found("AssociationId", form.get("AssociationId"))
    else:
        addr = named(state, form)
    if not addr["instance_id"]:
        raise ApiError("Client.Inoperable.IpAddress.NotAssociated",
                       "The address '%s' is not associated." % addr["address"])
    unbind(addr)
    return {"return": True}


@FAMILY.action("ReleaseAddress")
def release_address(state, form, region):
    addr = named(state, form)
    if addr["instance_id"]:
        raise ApiError("Client.Inoperable.IpAddress.InUse",
                       "The address '%s' is associated with the instance '%s'."
                       % (addr["address"], addr["instance_id"]))
    state.remove("addresses", addr["address"])
    return {"return": True}


@FAMILY.action("UlmixModifyAddressAttribute")
def modify_address(state, form, region):
    attribute = form.required("Attribute")
    value = form.required("Value")
    addr = named(state, form)
    if attribute != "description":
        raise invalid("Attribute", attribute)
    addr["description"] = value
    return {"return": True}

