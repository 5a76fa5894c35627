"""The change sweep's table (see change_sweep.py): per resource type, a configuration with one
@argument@ place for each argument it changes, and per argument its first value, its new value,
what the schema says a change does (an update in place or a replacement), and what the cloud
must get.

A place whose value is None leaves its line out (an argument not written). Several tables may
serve one type ("skelvane_instance/windows"): their own resource is then "main_windows".

Every argument a configuration may set (schema JSON: not computed only; attributes of nested
blocks as block.attribute) has a case here or, in `skipped`, the reason the sweep cannot change
it; test_change_sweep checks that against the schema, so the table cannot fall behind it.
"""

import base64
import hashlib
import os
import re
import time

import harness

UPDATE, REPLACE = "update", "replace"


def q(text):
    """An HCL string literal."""
    return '"%s"' % text


def b64(text):
    return base64.b64encode(text.encode()).decode()


class NotSent:
    """An argument whose change sends nothing, by design (a setting of the provider's own)."""

    def __init__(self, why):
        self.why = why


class Removal:
    """Removing an argument that has a meaning to the cloud (clear, detach, unset): `value` is
    what the configuration then holds (None: the line is left out)."""

    def __init__(self, value=None, sent=None, action=UPDATE, kept=False):
        self.value = value
        self.sent = sent
        self.action = action
        # Removing it keeps the value (optional and computed), as its docs page says.
        self.kept = kept


def Kept():
    return Removal(sent=NotSent("kept"), kept=True)


class Arg:
    def __init__(self, before, after, action, sent=None, remove=None, contradict=None,
                 destroy=None):
        self.before = before
        self.after = after
        self.action = action
        self.sent = sent
        self.remove = remove
        # After an import, a value the cloud's answer contradicts: the plan must replace.
        self.contradict = contradict
        # What the destroy sends for the new value, for an argument only the destroy uses.
        self.destroy = destroy


def U(before, after, sent=None, remove=None, contradict=None, destroy=None):
    return Arg(before, after, UPDATE, sent, remove, contradict, destroy)


def R(before, after, sent=None, remove=None, contradict=None, destroy=None):
    return Arg(before, after, REPLACE, sent, remove, contradict, destroy)


def _literal(hcl):
    """The text a request carries for a plain HCL literal, or None."""
    if hcl is None:
        return None
    hcl = hcl.strip()
    if len(hcl) >= 2 and hcl[0] == '"' and hcl[-1] == '"' and '"' not in hcl[1:-1] \
            and "${" not in hcl:
        return hcl[1:-1]
    if hcl.lstrip("-").isdigit() or hcl in ("true", "false"):
        return hcl
    return None


class Absent:
    """The call is made for the resource but leaves the parameter out: what removes it."""

    def __repr__(self):
        return "absent"


ABSENT = Absent()

# An expression the sweep resolves at check time: a reference (in brackets or not), var.x,
# file("...") and base64encode("...").
_RESOLVABLE = re.compile(r'^\[?\s*(?:[a-z_]+\.\w+(?:\.\w+)+|var\.\w+)\s*\]?$|'
                         r'^(?:file|base64encode)\("[^"]*"\)$')


def resolvable(hcl):
    return hcl is not None and (_literal(hcl) is not None or bool(_RESOLVABLE.match(hcl.strip())))


def _evidence(sent, after, wire):
    """[(action, key, value)] from a `sent` entry: a tuple, a list of them, NotSent (None:
    nothing to look for); without one, the table's `wire` entry. A value of None stands for
    the case's new value (`after`)."""
    if isinstance(sent, NotSent):
        return None
    if sent is None:
        sent = wire
    if sent is None:
        return []
    out = []
    for s in ([sent] if isinstance(sent, (tuple, str)) else sent):
        if isinstance(s, str):
            out.append((None, None, s))
        elif len(s) == 2:
            out.append((s[0], s[1], None if after is None else _Expr(after)))
        else:
            # A fourth member names the resource whose request carries it (a neighbour's).
            out.append((s[0], s[1], _Expr(after) if s[2] is None and after is not None
                        else s[2]) + tuple(s[3:]))
    return out


class _Expr(str):
    """The configuration's new value of a case, as written: the sweep resolves it."""


class Type:
    def __init__(self, template, args, modify=None, skipped=None, fault=None, companions=(),
                 own=("id",), creates=(), after_base=None, together=(), grows=(),
                 drift_skipped=None, destroy_keeps=None):
        self.template = template
        # Groups of in-place arguments that a configuration changes only together (one
        # requires the other): the update step changes them in one group.
        self.together = together
        # In-place arguments whose value only grows (a disk): a change made outside Terraform
        # cannot be put back.
        self.grows = grows
        # path -> why a change made outside Terraform does not show: the read reports the
        # argument only as the state holds it, by design (its docs page says so).
        self.drift_skipped = drift_skipped or {}
        # Why a destroy leaves the object in the cloud (by design): the sweep cannot make it
        # gone behind Terraform's back.
        self.destroy_keeps = destroy_keeps
        # What the cloud does to the resource after the base apply, as a user could through
        # another tool (fake -> None).
        self.after_base = after_base
        self.args = args
        self.modify = modify        # the action a fault makes the update fail on
        self.skipped = skipped or {}
        self.fault = fault
        # Arguments that a case's new value writes beside it (and that may force the
        # replacement with it).
        self.companions = companions
        # The state attributes whose values (before and after a step) mark the resource's own
        # requests: a value counts only in a call that names the resource.
        self.own = own
        # Calls that make the resource and cannot name it (the cloud answers its ID): taken as
        # its own.
        self.creates = creates
        # path -> (action, parameter) or a list of them: where a case's new value is sent when
        # its `sent` does not say (set after the tables, from WIRE).
        self.wire = {}
        # The table's key (set after the tables).
        self.key = None
        self._renames = None

    @property
    def renames(self):
        """The arguments that name a neighbour the configuration can rename in place: one row
        per neighbour neighbours() gives the type (renamed_rows)."""
        if self._renames is None:
            self._renames = renamed_rows(self.key, self)
        return self._renames

    def fault_args(self):
        """The arguments the fail step changes under a fault: the table's `fault` (one path or
        several, a write-only one among them), else its first in-place argument."""
        if not self.modify:
            return ()
        if self.fault:
            return (self.fault,) if isinstance(self.fault, str) else tuple(self.fault)
        first = next((p for p, a in self.args.items() if a.action == UPDATE), None)
        return (first,) if first else ()

    def evidence(self, path, step):
        """What the apply of `step` must send for the argument at `path`: [(action, key,
        value)], or None."""
        arg = self.args[path]
        if step == "remove":
            return _evidence(arg.remove.sent, None, None)
        if step == "destroy":
            return None if arg.destroy is None else _evidence(arg.destroy, arg.after, None)
        return _evidence(arg.sent, arg.after, self.wire.get(path))

    def evidence_problems(self):
        """Cases whose check could not fail: no call, no parameter or no value to look for."""
        problems = []
        for path, arg in self.args.items():
            for what, ev in (("change", self.evidence(path, "update")),
                             ("destroy", self.evidence(path, "destroy")),
                             ("removal", None if arg.remove is None
                              else self.evidence(path, "remove"))):
                if ev is None:
                    continue
                if ev == []:
                    problems.append("%s: nothing says what its %s sends" % (path, what))
                for action, key, value, *_ in ev:
                    if action is None or key is None:
                        problems.append("%s: its %s names no call and parameter" % (path, what))
                    elif value is None or (isinstance(value, _Expr) and not resolvable(value)):
                        problems.append("%s: its %s checks no value" % (path, what))
        return problems


class Renamed:
    """An argument that names a neighbour which the configuration can rename in place: the
    neighbour `neighbour` ("type.name", a resource of the area) and its name attribute
    `attribute`, which the rename step sets to `name` in the same apply that takes the argument
    from the value naming the neighbour to the one that does not (it is dropped, or moves to
    another neighbour). `held(cloud, attrs, neighbour)` tells from the fake's state dump whether
    the cloud still relates the table's resource (`attrs`, its state attributes) to the renamed
    neighbour (`neighbour`, its state attributes, the new name among them, and `_old` the name it
    had); by default, whether
    the table's object in the cloud (an object holding one of its own values, `Type.own`) names
    the neighbour anywhere (by its new name, or its ID)."""

    def __init__(self, path, neighbour, attribute, name, held=None, off=None, within=None):
        self.path = path
        self.neighbour = neighbour
        self.attribute = attribute
        self.name = name
        self.held = held
        # The field of the table's object that holds the relation, where others may name the
        # neighbour too (the default check looks only there).
        self.within = within
        # The value that takes the argument off the neighbour, where the argument's other value
        # would not (left out, an optional and computed argument keeps its value).
        self.off = off

    def sides(self, arg):
        """(on, off): the argument's value that names the neighbour, and the one that does not
        (its other value; where that is unset, its removal)."""
        names = [v for v in (arg.after, arg.before) if v and self.neighbour + "." in v]
        if len(names) != 1:
            raise ValueError("%s: exactly one of its values names %s" % (self.path,
                                                                        self.neighbour))
        other = arg.before if names[0] == arg.after else arg.after
        if self.off is not None:
            other = self.off
        elif other is None and arg.remove is not None and not arg.remove.kept:
            other = arg.remove.value
        return names[0], other


def _texts(value):
    """Every text a value of the fake's state dump holds, however deep."""
    if isinstance(value, dict):
        for v in value.values():
            yield from _texts(v)
    elif isinstance(value, list):
        for v in value:
            yield from _texts(v)
    elif isinstance(value, str):
        yield value


def names_neighbour(cloud, own, marks, within=None):
    """Whether an object of the cloud that holds one of the table's `own` values as a field of
    its own names the neighbour by one of its `marks` anywhere in it (in its field `within`)."""
    for objects in cloud.values():
        for o in objects if isinstance(objects, list) else ():
            if not isinstance(o, dict):
                continue
            fields = {v for v in o.values() if isinstance(v, str)}
            if fields & own and set(_texts(o if within is None else o.get(within))) & marks:
                return True
    return False


def _rule_on_group(cloud, attrs, neighbour):
    """The renamed group holds the rule's address range on the rule's ports."""
    return any(r["from_port"] == attrs["from_port"] and attrs["cidr_ip"] in r["ip_ranges"]
               for g in cloud["security_groups"] if g["group_name"] == neighbour["group_name"]
               for r in g["rules"])


def _rule_lets_in(cloud, attrs, neighbour):
    """A group holds a rule on the rule's ports that lets the renamed group in."""
    return any(r["from_port"] == attrs["from_port"] and
               neighbour["group_name"] in [x["group_name"] for x in r["groups"]]
               for g in cloud["security_groups"] for r in g["rules"])


def _listener_on_balancer(cloud, attrs, neighbour):
    """The renamed balancer has a listener on the listener's port."""
    return any(x["lb_port"] == attrs["load_balancer_port"] for b in cloud["load_balancers"]
               if b["name"] == neighbour["load_balancer_name"] for x in b["listeners"])


def _ingress_names(kind):
    """A DB or NAS security group's rule names the renamed computing group, under its new name
    or its old one (the service keeps the name it was given)."""
    def held(cloud, attrs, neighbour):
        names = {neighbour["group_name"], neighbour["_old"]}
        return any(r["group"] in names for g in cloud[kind] if g["name"] == attrs["group_name"]
                   for r in g["rules"])
    return held


_VPN = "CreateVpnConnection"
_IPSEC = "UlmixIpsecConfiguration."
_TUNNEL = "UlmixTunnel."


def _m(action, attribute):
    """A call that changes one named attribute (its "Attribute" parameter)."""
    return "%s[Attribute=%s]" % (action, attribute)


def ref(expression):
    """A value the sweep reads from the state after the apply (before it, when the apply
    emptied it): "type.name.attribute"."""
    return _Expr(expression)


# ---------------------------------------------------------------------------- values

KEY_A = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICqXUWw1S2iEjNvY9UoiagpVsh7ROOIHrWxcu5wAqlrq a@ex"
KEY_B = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAnP7tCBsx0lS7p3Bt3b3aDkcp8yx1GWCYxV0U3QzNxv b@ex"
KEY_C = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHlG3xz1kW0w4nq2e3yW1cVgN3m0XQpS0bEhwQm7F3Lc c@ex"

PASSWORD_A = "SweepPassw0rdA1"
PASSWORD_B = "SweepPassw0rdB2"

WHY_TIMEOUTS = "how long the provider waits is its own setting"

# ---------------------------------------------------------------------------- the areas

TYPES = {"computing": {}, "network": {}, "data": {}, "devops": {}}

C = TYPES["computing"]

C["skelvane_key_pair"] = Type('''
resource "skelvane_key_pair" "main" {
  key_name    = @key_name@
  public_key  = @public_key@
  description = @description@
}
''', {
    "key_name": R(q("ckeya1"), q("ckeyb1")),
    "public_key": R('base64encode("%s")' % KEY_A, 'base64encode("%s")' % KEY_B,
                    sent=("ImportKeyPair", "PublicKeyMaterial", b64(KEY_B)),
                    contradict='base64encode("%s")' % KEY_C),
    "description": U(None, q("chg kp"),
                     remove=Removal(sent=(_m("UlmixModifyKeyPairAttribute", "description"),
                                          "Value", ""))),
}, modify="UlmixModifyKeyPairAttribute")

C["skelvane_elastic_ip"] = Type('''
resource "skelvane_elastic_ip" "main" {
  ip_type           = @ip_type@
  availability_zone = @availability_zone@
  description       = @description@
}
''', {
    "ip_type": R("false", "true", sent=("AllocateAddress", "UlmixPrivateIp", "true")),
    "availability_zone": R(q("east-11"), q("east-12")),
    "description": U(None, q("chg eip"),
                     remove=Removal(sent=(_m("UlmixModifyAddressAttribute", "description"),
                                          "Value", ""))),
}, modify="UlmixModifyAddressAttribute")

C["skelvane_multi_ip_address_group"] = Type('''
resource "skelvane_multi_ip_address_group" "main" {
  name              = @name@
  availability_zone = @availability_zone@
  description       = @description@
  ip_address_count  = @ip_address_count@
}
''', {
    "name": U(q("cmipa"), q("cmipb")),
    "availability_zone": R(q("east-11"), q("east-12")),
    "description": U(None, q("chg mip"),
                     remove=Removal(sent=("ModifyMultiIpAddressGroupAttribute", "Description",
                                          ""))),
    "ip_address_count": U("1", "3", sent=("IncreaseMultiIpAddressCount", "IpAddressCount", "2")),
}, modify="ModifyMultiIpAddressGroupAttribute")

C["skelvane_network_interface"] = Type('''
resource "skelvane_private_lan" "nic_a" {
  private_lan_name = "cnica"
  cidr_block       = "10.61.0.0/24"
}
resource "skelvane_private_lan" "nic_b" {
  private_lan_name = "cnicb"
  cidr_block       = "10.62.0.0/24"
}
resource "skelvane_network_interface" "main" {
  network_id        = @network_id@
  ip_address        = @ip_address@
  description       = @description@
  availability_zone = @availability_zone@
}
''', {
    "network_id": R("skelvane_private_lan.nic_a.network_id",
                    "skelvane_private_lan.nic_b.network_id"),
    "ip_address": U(None, q("static"),
                    remove=Removal(sent=("ModifyNetworkInterfaceAttribute", "IpAddress", ""))),
    "description": U(None, q("chg nic"),
                     remove=Removal(sent=("ModifyNetworkInterfaceAttribute", "Description", ""))),
    "availability_zone": R(None, q("east-12")),
}, modify="ModifyNetworkInterfaceAttribute", fault="description",
    drift_skipped={"ip_address": "left out, the state holds no address (private_ip shows the "
                                 "cloud's); a configured one is replaced by the cloud's"})

C["skelvane_separate_instance_rule"] = Type('''
resource "skelvane_instance" "sir_a" {
  instance_id = "csira"
  image_id    = "1001"
  availability_zone = "east-11"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_separate_instance_rule" "main" {
  name               = @name@
  availability_zone  = @availability_zone@
  description        = @description@
  instance_id        = @instance_id@
  instance_unique_id = @instance_unique_id@
}
''', {
    "name": U(q("csirx"), q("csiry")),
    "availability_zone": R(q("east-11"), q("east-12")),
    "description": U(None, q("chg sir"),
                     remove=Removal(sent=("UlmixUpdateSeparateInstanceRule",
                                            "SeparateInstanceRuleDescriptionUpdate", ""))),
    "instance_id": U(None, "[skelvane_instance.sir_a.instance_id]",
                     sent=("UlmixRegisterInstancesWithSeparateInstanceRule", "InstanceId.N",
                           "csira"),
                     remove=Removal(sent=("UlmixDeregisterInstancesFromSeparateInstanceRule",
                                          "InstanceId.N", "csira"))),
}, modify="UlmixUpdateSeparateInstanceRule")

# A rule that names its servers by their unique IDs.
C["skelvane_separate_instance_rule/unique"] = Type('''
resource "skelvane_separate_instance_rule" "main_unique" {
  name               = "csiru"
  availability_zone  = "east-11"
  instance_unique_id = @instance_unique_id@
}
''', {
    "instance_unique_id": U(None, "[skelvane_instance.sir_a.unique_id]",
                            remove=Removal(sent=("UlmixDeregisterInstancesFromSeparateInstanceRule",
                                "InstanceUniqueId.N", ref("skelvane_instance.sir_a.unique_id")))),
}, modify="UlmixRegisterInstancesWithSeparateInstanceRule")

C["skelvane_security_group"] = Type('''
resource "skelvane_security_group" "main" {
  group_name             = @group_name@
  availability_zone      = @availability_zone@
  description            = @description@
  log_limit              = @log_limit@
  revoke_rules_on_delete = @revoke_rules_on_delete@
}
''', {
    "group_name": U(q("csga"), q("csgb")),
    "availability_zone": R(q("east-11"), q("east-12")),
    "description": U(None, q("chg sg"),
                     remove=Removal(sent=("UpdateSecurityGroup", "GroupDescriptionUpdate", ""))),
    "log_limit": U(None, "100000"),
    "revoke_rules_on_delete": U(None, "false",
                                sent=NotSent("the delete's; the group has no rules (the "
                                             "revoke table's has)")),
}, modify="UpdateSecurityGroup")


def behind_the_back(fake, kind, ident, fields):
    """Sets `fields` of the fake's object `ident` of `kind`, as another tool would change it: once
    the object is in none of its kind's passing states (GET /_fake/passing). A write of the
    control path ends the change under way, so that an object caught in one (a group still
    applying its create when the apply before was quick) would stay in it for good."""
    passing = fake.control("GET", "/_fake/passing")["kinds"].get(kind)
    deadline = time.monotonic() + 60
    while passing:
        state = fake.control("GET", "/_fake/objects/%s/%s" % (kind, ident)).get(passing["field"])
        if (state.get("name") if isinstance(state, dict) else state) not in passing["passing"]:
            break
        if time.monotonic() > deadline:
            raise RuntimeError("the fake's %s %s is still %r after a minute: it cannot be changed "
                               "behind Terraform's back" % (kind, ident, state))
        time.sleep(0.2)
    fake.control("POST", "/_fake/objects/%s/%s" % (kind, ident), fields)


def _rule_behind_the_back(group):
    """Gives the group a rule in the cloud, as another tool would."""
    def after_base(fake):
        behind_the_back(fake, "security_groups", group, {"rules": [{
            "ip_protocol": "TCP", "in_out": "IN", "from_port": 22, "to_port": 22,
            "ip_ranges": ["10.5.0.0/16"], "groups": [], "description": "",
            "added": "2026-01-01T00:00:00Z"}]})
    return after_base


# A group with a rule made outside Terraform, told to revoke its rules when it goes.
C["skelvane_security_group/revoke"] = Type('''
resource "skelvane_security_group" "main_revoke" {
  group_name             = "csgrv"
  availability_zone      = "east-11"
  revoke_rules_on_delete = @revoke_rules_on_delete@
}
''', {
    "revoke_rules_on_delete": U("false", "true", sent=NotSent("the delete's"),
                                destroy=("RevokeSecurityGroupIngress",
                                         "IpPermissions.N.IpRanges.N.CidrIp", "10.5.0.0/16")),
}, after_base=_rule_behind_the_back("csgrv"))

C["skelvane_security_group_rule"] = Type('''
resource "skelvane_security_group" "rule_a" {
  group_name        = "csgra"
  availability_zone = "east-11"
}
resource "skelvane_security_group" "rule_b" {
  group_name        = "csgrb"
  availability_zone = "east-11"
}
resource "skelvane_security_group_rule" "main" {
  security_group_names       = @security_group_names@
  type                       = @type@
  protocol                   = @protocol@
  from_port                  = @from_port@
  to_port                    = @to_port@
  cidr_ip                    = @cidr_ip@
  source_security_group_name = @source_security_group_name@
  description                = @description@
}
''', {
    "security_group_names": U("[skelvane_security_group.rule_a.group_name]",
                              "[skelvane_security_group.rule_a.group_name, "
                              "skelvane_security_group.rule_b.group_name]",
                              sent=("AuthorizeSecurityGroupIngress", "GroupName", "csgrb"),
                              remove=Removal("[skelvane_security_group.rule_a.group_name]",
                                             sent=("RevokeSecurityGroupIngress", "GroupName",
                                                   "csgrb"))),
    "type": R(None, q("OUT")),
    "protocol": R(None, q("UDP")),
    "from_port": R("443", "8443"),
    "to_port": R("443", "8444"),
    "cidr_ip": R(q("10.1.0.0/16"), q("10.2.0.0/16")),
    "description": R(None, q("chg sgr")),
}, modify="AuthorizeSecurityGroupIngress")

# A rule whose source is a group instead of an address.
C["skelvane_security_group_rule/source"] = Type('''
resource "skelvane_security_group_rule" "main_source" {
  security_group_names       = [skelvane_security_group.rule_a.group_name]
  from_port                  = 22
  to_port                    = 22
  source_security_group_name = @source_security_group_name@
}
''', {
    "source_security_group_name": R("skelvane_security_group.rule_a.group_name",
                                    "skelvane_security_group.rule_b.group_name"),
})

C["skelvane_volume"] = Type('''
resource "skelvane_instance" "vol_a" {
  instance_id       = "cvola"
  image_id          = "1001"
  availability_zone = "east-11"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_volume" "main" {
  size               = @size@
  volume_id          = @volume_id@
  disk_type          = @disk_type@
  instance_id        = @instance_id@
  reboot             = @reboot@
  accounting_type    = @accounting_type@
  description        = @description@
}
''', {
    # The request names no size: each call grows the volume one step (the read checks the size).
    "size": U("100", "200", sent=("ExtendVolumeSize", "VolumeId", "cvoly")),
    "volume_id": U(q("cvolx"), q("cvoly")),
    # Sent as the type's code.
    "disk_type": R(None, q("Flash Storage"), sent=("CreateVolume", "DiskType", "5")),
    "instance_id": U(None, "skelvane_instance.vol_a.instance_id",
                     remove=Removal(sent=("DetachVolume", "InstanceId", "cvola"))),
    # Sends nothing by itself: the size's extend carries it.
    "reboot": U(None, q("false"), sent=("ExtendVolumeSize", "UlmixReboot")),
    "accounting_type": U(None, q("1")),
    "description": U(None, q("chg vol"),
                     remove=Removal(sent=(_m("ModifyVolumeAttribute", "description"), "Value",
                                          ""))),
}, modify="ModifyVolumeAttribute", fault="description",
    # How a server restarts is a setting of the size change.
    together=(("size", "reboot"),))

# A volume that names its server by the server's unique ID.
C["skelvane_volume/unique"] = Type('''
resource "skelvane_volume" "main_unique" {
  size               = 100
  instance_unique_id = @instance_unique_id@
}
''', {
    "instance_unique_id": R(None, "skelvane_instance.vol_a.unique_id"),
})

C["skelvane_instance"] = Type('''
resource "skelvane_security_group" "inst_a" {
  group_name        = "cinsga"
  availability_zone = "east-11"
}
resource "skelvane_private_lan" "inst_a" {
  private_lan_name  = "cinlana"
  cidr_block        = "10.63.0.0/24"
  availability_zone = "east-11"
}
resource "skelvane_instance" "main" {
  image_id                                 = @image_id@
  instance_id                              = @instance_id@
  instance_type                            = @instance_type@
  accounting_type                          = @accounting_type@
  description                              = @description@
  availability_zone                        = @availability_zone@
  key_name                                 = @key_name@
  security_group                           = @security_group@
  user_data                                = @user_data@
  multi_ip_address_configuration_user_data = @multi_ip_address_configuration_user_data@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
    ip_address = @network_interface.ip_address@
  }
  @network_interface.network_name@
  @network_interface.network_id@
}
''', {
    "image_id": R(q("1001"), q("1002")),
    "instance_id": U(q("cinsa"), q("cinsb")),
    "instance_type": U(None, q("small")),
    "accounting_type": U(None, q("1")),
    "description": U(None, q("chg inst"),
                     remove=Removal(sent=(_m("ModifyInstanceAttribute", "description"), "Value",
                                          ""))),
    "availability_zone": R(q("east-11"), q("east-12")),
    "key_name": R(None, q("sweepkey")),
    "security_group": U(None, "skelvane_security_group.inst_a.group_name",
                        remove=Removal(sent=("DeregisterInstancesFromSecurityGroup", "GroupName",
                                             "cinsga"))),
    "user_data": R(None, q("chg-user-data"), sent=("RunInstances", "UserData",
                                                   b64("chg-user-data"))),
    "multi_ip_address_configuration_user_data": U(None, q("chg-mip-user-data"), sent=NotSent(
        "sent when the server joins or leaves a multi IP address group")),
    "network_interface.ip_address": U(None, q("static")),
    "network_interface.network_name": U(None, "network_interface {\n    network_name = "
                                              "skelvane_private_lan.inst_a.private_lan_name\n  }",
                                        sent=("UlmixUpdateInstanceNetworkInterfaces",
                                              "NetworkInterface.N.NetworkName", "cinlana")),
    "network_interface.network_id": U(None, "network_interface {\n    network_id = "
                                            "\"net-COMMON_PRIVATE\"\n  }",
                                      sent=("UlmixUpdateInstanceNetworkInterfaces",
                                            "NetworkInterface.N.NetworkId",
                                            "net-COMMON_PRIVATE")),
}, modify="ModifyInstanceAttribute", fault="description")

# Its own server, which no other change replaces: a protected server cannot be terminated.
C["skelvane_instance/protected"] = Type('''
resource "skelvane_instance" "main_protected" {
  image_id                = "1001"
  instance_id             = "cprot1"
  disable_api_termination = @disable_api_termination@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''', {
    "disable_api_termination": U(None, "true",
                                 remove=Removal(sent=(_m("ModifyInstanceAttribute",
                                                         "disableApiTermination"), "Value", "false"))),
}, modify="ModifyInstanceAttribute")

_NIC_ATTACHMENT = "skelvane_instance.main_nic.network_interface.network_interface_attachment_id"

# A server that takes an additional NIC and joins a multi IP address group.
C["skelvane_instance/nic"] = Type('''
resource "skelvane_private_lan" "inst_nic" {
  private_lan_name  = "cinnicl"
  cidr_block        = "10.64.0.0/24"
  availability_zone = "east-11"
}
resource "skelvane_network_interface" "inst_nic" {
  network_id        = skelvane_private_lan.inst_nic.network_id
  availability_zone = "east-11"
}
resource "skelvane_multi_ip_address_group" "inst_mip" {
  name              = "cinmip"
  availability_zone = "east-11"
  ip_address_count  = 1
}
resource "skelvane_instance" "main_nic" {
  image_id          = "1001"
  instance_id       = "cnic1"
  availability_zone = "east-11"
  multi_ip_address_configuration_user_data = "chg-mip-user-data"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  @network_interface.network_interface_id@
  @network_interface.multi_ip_address_group_id@
}
''', {
    "network_interface.network_interface_id": U(
        None, "network_interface {\n    network_interface_id = "
              "skelvane_network_interface.inst_nic.network_interface_id\n  }",
        sent=("AttachNetworkInterface", "NetworkInterfaceId",
              ref("skelvane_network_interface.inst_nic.network_interface_id")),
        # The detach names the attachment alone.
        remove=Removal(sent=("DetachNetworkInterface", "AttachmentId",
                             ref(_NIC_ATTACHMENT), _NIC_ATTACHMENT))),
    "network_interface.multi_ip_address_group_id": U(
        None, "network_interface {\n    network_id = \"net-MULTI_IP_ADDRESS\"\n"
              "    multi_ip_address_group_id = "
              "skelvane_multi_ip_address_group.inst_mip.id\n  }",
        sent=[("AssociateMultiIpAddressGroup", "MultiIpAddressGroupId",
               ref("skelvane_multi_ip_address_group.inst_mip.id")),
              # The server starts again with it.
              ("StartInstances", "UserData", b64("chg-mip-user-data"))],
        remove=Removal(sent=("DisassociateMultiIpAddressGroup", "MultiIpAddressGroupId",
                             ref("skelvane_multi_ip_address_group.inst_mip.id")))),
}, modify="AttachNetworkInterface")

C["skelvane_instance/windows"] = Type('''
resource "skelvane_instance" "main_windows" {
  image_id     = "1003"
  instance_id  = "cwin1"
  admin        = @admin@
  password     = @password@
  license_name = @license_name@
  license_num  = @license_num@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''', {
    "admin": R(None, q("sweepadmin")),
    "password": R(None, q(PASSWORD_B)),
    "license_name": R(None, q("RDS")),
    "license_num": R(None, "2"),
})

C["skelvane_ssl_certificate"] = Type('''
resource "skelvane_ssl_certificate" "main" {
  certificate = @certificate@
  key         = @key@
  ca          = @ca@
  description = @description@
}
''', {
    "certificate": R('file("certs/server.crt")', 'file("certs/server2.crt")'),
    "key": R('file("certs/server.key")', 'file("certs/server2.key")'),
    "ca": R(None, 'file("certs/ca.crt")'),
    "description": U(None, q("chg cert"),
                     remove=Removal(sent=("ModifySslCertificateAttribute", "Description.Value",
                                          ""))),
}, modify="ModifySslCertificateAttribute")

_LB_ARGS = {
    "load_balancer_port": U("80", "81"),
    "instance_port": U("80", "8081"),
    "balancing_type": U(None, "2"),
    "instances": U(None, "[skelvane_instance.lb.instance_id]",
                   sent=("RegisterInstancesWithLoadBalancer", "Instances.member.N.InstanceId",
                         "clbi"),
                   remove=Removal(sent=("DeregisterInstancesFromLoadBalancer",
                                        "Instances.member.N.InstanceId", "clbi"))),
    "filter": U(None, '["192.0.2.10"]', sent=[("SetFilterForLoadBalancer",
                                               "IPAddresses.member.N.IPAddress", "192.0.2.10"),
                  ("SetFilterForLoadBalancer", "IPAddresses.member.N.AddOnFilter",
                   "true")], remove=Removal(sent=[("SetFilterForLoadBalancer",
                                                   "IPAddresses.member.N.IPAddress",
                                       "192.0.2.10"),
                                      ("SetFilterForLoadBalancer",
                                       "IPAddresses.member.N.AddOnFilter", "false")])),
    "filter_type": U(None, q("2")),
    "healthy_threshold": U(None, "3"),
    "unhealthy_threshold": U(None, "4"),
    "health_check_target": U(None, q("TCP:8081")),
    "health_check_interval": U(None, "30"),
    "session_stickiness_policy_enable": U(None, "true"),
    "session_stickiness_policy_expiration_period": U(None, "33"),
    "sorry_page_enable": U(None, "true"),
    "sorry_page_status_code": U(None, "503"),
}

C["skelvane_load_balancer"] = Type('''
resource "skelvane_instance" "lb" {
  instance_id       = "clbi"
  image_id          = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_load_balancer" "main" {
  load_balancer_name = @load_balancer_name@
  load_balancer_port = @load_balancer_port@
  instance_port      = @instance_port@
  accounting_type    = @accounting_type@
  balancing_type     = @balancing_type@
  instances          = @instances@
  filter             = @filter@
  filter_type        = @filter_type@
  healthy_threshold  = @healthy_threshold@
  unhealthy_threshold = @unhealthy_threshold@
  health_check_target = @health_check_target@
  health_check_interval = @health_check_interval@
  session_stickiness_policy_enable = @session_stickiness_policy_enable@
  session_stickiness_policy_expiration_period = @session_stickiness_policy_expiration_period@
  sorry_page_enable  = @sorry_page_enable@
  sorry_page_status_code = @sorry_page_status_code@
  ssl_policy_id      = @ssl_policy_id@
  ip_version         = @ip_version@
  network_volume     = @network_volume@
  policy_type        = @policy_type@
}
''', dict(_LB_ARGS, **{
    "load_balancer_name": U(q("clba"), q("clbb")),
    "accounting_type": U(None, q("1")),
    # The service shows the version in the DNS name, an address of that version.
    "ip_version": R(None, q("v6"), contradict=q("v4")),
    "network_volume": U(None, "20"),
    "policy_type": R(None, q("ats")),
    # Emptying both policy attributes takes the policy off.
    "ssl_policy_id": U(None, q("2"), sent=("UlmixSetLoadBalancerSSLPoliciesOfListener",
                                          "SSLPolicyId", "2"),
                       remove=Removal('""\n  ssl_policy_name = ""',
                                      sent=("UlmixUnsetLoadBalancerSSLPoliciesOfListener",
                                            "LoadBalancerName", "clbb"))),
}), modify="UpdateLoadBalancer", fault="load_balancer_port",
    skipped={
        "ssl_certificate_id": "a certificate goes on an HTTPS listener: the HTTPS table's",
        "ssl_policy_name": "the other name of ssl_policy_id; the listener's table sets it",
    })


def _https_listener(name):
    """Turns the balancer's listener to HTTPS in the cloud (the type has no protocol argument:
    the service decides it, and a certificate goes on an HTTPS listener only)."""
    def after_base(fake):
        balancer = fake.control("GET", "/_fake/objects/load_balancers/" + name)
        listeners = [dict(l, protocol="HTTPS") for l in balancer["listeners"]]
        behind_the_back(fake, "load_balancers", name, {"listeners": listeners})
    return after_base


# A balancer whose listener the cloud made HTTPS, given a certificate and rid of it again.
C["skelvane_load_balancer/https"] = Type('''
resource "skelvane_load_balancer" "main_https" {
  load_balancer_name = "clbh"
  load_balancer_port = 443
  instance_port      = 80
  ssl_certificate_id = @ssl_certificate_id@
}
''', {
    "ssl_certificate_id": U(None, "var.ssl_certificate_id",
                            sent=("SetLoadBalancerListenerSSLCertificate", "SSLCertificateId"),
                            remove=Removal(sent=("UnsetLoadBalancerListenerSSLCertificate",
                                                 "LoadBalancerName", "clbh"))),
}, modify="SetLoadBalancerListenerSSLCertificate", after_base=_https_listener("clbh"))

C["skelvane_load_balancer_listener"] = Type('''
resource "skelvane_load_balancer" "listener_a" {
  load_balancer_name = "clbla"
  load_balancer_port = 80
  instance_port      = 80
}
resource "skelvane_load_balancer" "listener_b" {
  load_balancer_name = "clblb"
  load_balancer_port = 80
  instance_port      = 80
}
resource "skelvane_load_balancer_listener" "main" {
  load_balancer_name = @load_balancer_name@
  load_balancer_port = @load_balancer_port@
  instance_port      = @instance_port@
  balancing_type     = @balancing_type@
  instances          = @instances@
  filter             = @filter@
  filter_type        = @filter_type@
  healthy_threshold  = @healthy_threshold@
  unhealthy_threshold = @unhealthy_threshold@
  health_check_target = @health_check_target@
  health_check_interval = @health_check_interval@
  session_stickiness_policy_enable = @session_stickiness_policy_enable@
  session_stickiness_policy_expiration_period = @session_stickiness_policy_expiration_period@
  sorry_page_enable  = @sorry_page_enable@
  sorry_page_status_code = @sorry_page_status_code@
  ssl_policy_name    = @ssl_policy_name@
}
''', dict({k: v for k, v in _LB_ARGS.items() if k != "instances"}, **{
    "load_balancer_name": R("skelvane_load_balancer.listener_a.load_balancer_name",
                            "skelvane_load_balancer.listener_b.load_balancer_name",
                            sent=("RegisterPortWithLoadBalancer", "LoadBalancerName", "clblb")),
    "load_balancer_port": U("8080", "8082"),
    "instance_port": U("8080", "8083"),
    "ssl_policy_name": U(None, q("Legacy Compatible Policy"),
                         sent=("UlmixSetLoadBalancerSSLPoliciesOfListener", "SSLPolicyName",
                               "Legacy Compatible Policy"),
                         remove=Removal('""\n  ssl_policy_id = ""',
                                        sent=("UlmixUnsetLoadBalancerSSLPoliciesOfListener",
                                              "LoadBalancerName", "clblb"))),
    "instances": U(None, "[skelvane_instance.lb.instance_id]",
                   sent=("RegisterInstancesWithLoadBalancer", "Instances.member.N.InstanceId",
                         "clbi"),
                   remove=Removal(sent=("DeregisterInstancesFromLoadBalancer",
                                        "Instances.member.N.InstanceId", "clbi"))),
}), modify="UpdateLoadBalancer", fault="load_balancer_port",
    skipped={
        "ssl_certificate_id": "a certificate goes on an HTTPS listener: the HTTPS table's",
        "ssl_policy_id": "the other name of ssl_policy_name; the balancer's table sets it",
        "policy_type": "a listener has its balancer's policy type, and no request carries it: "
                       "no other value is valid",
    })


# A listener that the cloud made HTTPS, given a certificate and rid of it again.
C["skelvane_load_balancer_listener/https"] = Type('''
resource "skelvane_load_balancer" "listener_h" {
  load_balancer_name = "clblh"
  load_balancer_port = 80
  instance_port      = 80
}
resource "skelvane_load_balancer_listener" "main_https" {
  load_balancer_name = skelvane_load_balancer.listener_h.load_balancer_name
  load_balancer_port = 443
  instance_port      = 8443
  ssl_certificate_id = @ssl_certificate_id@
}
''', {
    "ssl_certificate_id": U(None, "var.ssl_certificate_id",
                            sent=("SetLoadBalancerListenerSSLCertificate", "SSLCertificateId"),
                            remove=Removal(sent=("UnsetLoadBalancerListenerSSLCertificate",
                                                 "LoadBalancerName", "clblh"))),
}, modify="SetLoadBalancerListenerSSLCertificate", after_base=_https_listener("clblh"))


N = TYPES["network"]

N["skelvane_customer_gateway"] = Type('''
resource "skelvane_customer_gateway" "main" {
  ip_address          = @ip_address@
  name                = @name@
  description         = @description@
  type                = @type@
  lan_side_ip_address = @lan_side_ip_address@
  lan_side_cidr_block = @lan_side_cidr_block@
}
''', {
    "ip_address": R(q("198.51.100.71"), q("198.51.100.72")),
    "name": U(q("ccgwa"), q("ccgwb")),
    "description": U(None, q("chg cgw")),
    "type": R(None, q("IPsec VTI"), contradict=q("L2TPv3 / IPsec")),
    "lan_side_ip_address": R(None, q("192.168.50.1")),
    "lan_side_cidr_block": R(None, q("192.168.50.0/24")),
}, modify="UlmixModifyCustomerGatewayAttribute")

N["skelvane_dhcp_config"] = Type('''
resource "skelvane_dhcp_config" "main" {
  static_mapping {
    static_mapping_ipaddress   = @static_mapping.static_mapping_ipaddress@
    static_mapping_macaddress  = @static_mapping.static_mapping_macaddress@
    static_mapping_description = @static_mapping.static_mapping_description@
  }
  ipaddress_pool {
    ipaddress_pool_start       = @ipaddress_pool.ipaddress_pool_start@
    ipaddress_pool_stop        = @ipaddress_pool.ipaddress_pool_stop@
    ipaddress_pool_description = @ipaddress_pool.ipaddress_pool_description@
  }
}
''', {
    "static_mapping.static_mapping_ipaddress": U(q("192.168.60.10"), q("192.168.60.11")),
    "static_mapping.static_mapping_macaddress": U(q("00:00:5e:00:53:01"), q("00:00:5e:00:53:02")),
    "static_mapping.static_mapping_description": U(None, q("chg map")),
    "ipaddress_pool.ipaddress_pool_start": U(q("192.168.60.100"), q("192.168.60.101")),
    "ipaddress_pool.ipaddress_pool_stop": U(q("192.168.60.150"), q("192.168.60.151")),
    "ipaddress_pool.ipaddress_pool_description": U(None, q("chg pool")),
}, modify="UlmixCreateDhcpStaticMapping")

# Value-only changes: one member of a mapping or pool changes while the addresses that name it
# stay (an update that tells elements apart by those sends nothing).
N["skelvane_dhcp_config/value"] = Type('''
resource "skelvane_dhcp_config" "main_value" {
  static_mapping {
    static_mapping_ipaddress   = "192.168.61.10"
    static_mapping_macaddress  = @static_mapping.static_mapping_macaddress@
  }
  static_mapping {
    static_mapping_ipaddress   = "192.168.61.11"
    static_mapping_macaddress  = "00:00:5e:00:53:11"
    static_mapping_description = @static_mapping.static_mapping_description@
  }
  ipaddress_pool {
    ipaddress_pool_start       = "192.168.61.100"
    ipaddress_pool_stop        = "192.168.61.150"
    ipaddress_pool_description = @ipaddress_pool.ipaddress_pool_description@
  }
}
''', {
    "static_mapping.static_mapping_macaddress": U(
        q("00:00:5e:00:53:21"), q("00:00:5e:00:53:22"),
        sent=("UlmixCreateDhcpStaticMapping[IpAddress=192.168.61.10]", "MacAddress")),
    "static_mapping.static_mapping_description": U(
        q("cmap a"), q("cmap b"),
        sent=("UlmixCreateDhcpStaticMapping[IpAddress=192.168.61.11]"
              "[MacAddress=00:00:5e:00:53:11]", "Description")),
    "ipaddress_pool.ipaddress_pool_description": U(
        q("cpool a"), q("cpool b"),
        sent=("UlmixCreateDhcpIpAddressPool[StartIpAddress=192.168.61.100]"
              "[StopIpAddress=192.168.61.150]", "Description")),
})

N["skelvane_dhcp_option"] = Type('''
resource "skelvane_dhcp_option" "main" {
  default_router       = @default_router@
  domain_name          = @domain_name@
  domain_name_servers  = @domain_name_servers@
  ntp_servers          = @ntp_servers@
  netbios_name_servers = @netbios_name_servers@
  netbios_node_type    = @netbios_node_type@
  lease_time           = @lease_time@
}
''', {
    "default_router": R(None, q("192.168.70.1")),
    "domain_name": R(q("ca.example"), q("cb.example")),
    "domain_name_servers": R(None, '["192.168.70.53"]', sent=("CreateDhcpOptions",
                                                              "DhcpConfiguration.N{Key=domain-name-servers}.Value.N", "192.168.70.53")),
    "ntp_servers": R(None, '["192.168.70.123"]', sent=("CreateDhcpOptions",
                                                       "DhcpConfiguration.N{Key=ntp-servers}.Value.N", "192.168.70.123")),
    "netbios_name_servers": R(None, '["192.168.70.137"]', sent=("CreateDhcpOptions",
                                                                "DhcpConfiguration.N{Key=netbios-name-servers}.Value.N", "192.168.70.137")),
    "netbios_node_type": R(None, q("2")),
    "lease_time": R(None, q("7200")),
})

N["skelvane_nat_table"] = Type('''
resource "skelvane_nat_table" "main" {
  snat {
    rule_number                     = "1"
    description                     = @snat.description@
    protocol                        = @snat.protocol@
    source_address                  = @snat.source_address@
    source_port                     = @snat.source_port@
    translation_port                = @snat.translation_port@
    outbound_interface_network_id   = @snat.outbound_interface_network_id@
  }
  snat {
    rule_number                     = @snat.rule_number@
    protocol                        = "ALL"
    source_address                  = "192.168.80.20"
    outbound_interface_network_name = @snat.outbound_interface_network_name@
  }
  dnat {
    rule_number                    = "3"
    description                    = @dnat.description@
    protocol                       = @dnat.protocol@
    destination_port               = @dnat.destination_port@
    translation_address            = @dnat.translation_address@
    translation_port               = @dnat.translation_port@
    inbound_interface_network_id   = @dnat.inbound_interface_network_id@
  }
  dnat {
    rule_number                    = @dnat.rule_number@
    protocol                       = "ALL"
    translation_address            = "192.168.80.40"
    inbound_interface_network_name = @dnat.inbound_interface_network_name@
  }
}
resource "skelvane_private_lan" "nat_a" {
  private_lan_name = "cnatlana"
  cidr_block       = "192.168.81.0/24"
}
resource "skelvane_private_lan" "nat_b" {
  private_lan_name = "cnatlanb"
  cidr_block       = "192.168.82.0/24"
}
''', {
    "snat.description": U(None, q("chg snat")),
    "snat.protocol": U(q("TCP"), q("UDP")),
    "snat.source_address": U(q("192.168.80.10"), q("192.168.80.11")),
    "snat.source_port": U(q("1000"), q("1001")),
    "snat.translation_port": U(q("2000"), q("2001")),
    "snat.outbound_interface_network_id": U(q("net-COMMON_GLOBAL"), q("net-COMMON_PRIVATE")),
    "snat.rule_number": U(q("2"), q("5")),
    "snat.outbound_interface_network_name": U("skelvane_private_lan.nat_a.private_lan_name",
                                              "skelvane_private_lan.nat_b.private_lan_name"),
    "dnat.description": U(None, q("chg dnat")),
    "dnat.protocol": U(q("TCP"), q("UDP")),
    "dnat.destination_port": U(q("3000"), q("3001")),
    "dnat.translation_address": U(q("192.168.80.30"), q("192.168.80.31")),
    "dnat.translation_port": U(q("4000"), q("4001")),
    "dnat.inbound_interface_network_id": U(q("net-COMMON_GLOBAL"), q("net-COMMON_PRIVATE")),
    "dnat.rule_number": U(q("4"), q("6")),
    "dnat.inbound_interface_network_name": U("skelvane_private_lan.nat_a.private_lan_name",
                                             "skelvane_private_lan.nat_b.private_lan_name"),
}, modify="UlmixCreateNatRule")

N["skelvane_private_lan"] = Type('''
resource "skelvane_private_lan" "main" {
  cidr_block        = @cidr_block@
  private_lan_name  = @private_lan_name@
  availability_zone = @availability_zone@
  accounting_type   = @accounting_type@
  description       = @description@
}
''', {
    "cidr_block": U(q("10.71.0.0/24"), q("10.72.0.0/24")),
    "private_lan_name": U(q("cplana"), q("cplanb")),
    "availability_zone": R(None, q("east-12")),
    "accounting_type": U(None, q("1")),
    "description": U(None, q("chg lan"),
                     remove=Removal(sent=(_m("UlmixModifyPrivateLanAttribute", "description"),
                                          "Value",
                                           ""))),
}, modify="UlmixModifyPrivateLanAttribute")

N["skelvane_route_table"] = Type('''
resource "skelvane_private_lan" "rtb_a" {
  private_lan_name = "crtblana"
  cidr_block       = "10.73.0.0/24"
}
resource "skelvane_private_lan" "rtb_b" {
  private_lan_name = "crtblanb"
  cidr_block       = "10.73.1.0/24"
}
resource "skelvane_route_table" "main" {
  route {
    cidr_block = @route.cidr_block@
    ip_address = @route.ip_address@
  }
  route {
    cidr_block = "10.74.2.0/24"
    network_id = @route.network_id@
  }
  route {
    cidr_block   = "10.74.3.0/24"
    network_name = @route.network_name@
  }
}
''', {
    "route.cidr_block": U(q("10.74.0.0/24"), q("10.74.1.0/24")),
    "route.ip_address": U(q("192.0.2.1"), q("192.0.2.2")),
    "route.network_id": U(q("net-COMMON_GLOBAL"), q("net-COMMON_PRIVATE")),
    "route.network_name": U("skelvane_private_lan.rtb_a.private_lan_name",
                            "skelvane_private_lan.rtb_b.private_lan_name"),
}, modify="CreateRoute")

N["skelvane_router"] = Type('''
resource "skelvane_security_group" "rt_a" {
  group_name        = "crtsga"
  availability_zone = "east-11"
}
resource "skelvane_private_lan" "rt_a" {
  private_lan_name  = "crtlana"
  cidr_block        = "10.75.0.0/24"
  availability_zone = "east-11"
}
resource "skelvane_private_lan" "rt_b" {
  private_lan_name  = "crtlanb"
  cidr_block        = "10.76.0.0/24"
  availability_zone = "east-11"
}
resource "skelvane_route_table" "rt_a" {}
resource "skelvane_nat_table" "rt_a" {}
resource "skelvane_dhcp_config" "rt_a" {}
resource "skelvane_dhcp_option" "rt_a" {
  domain_name = "crt.example"
}
resource "skelvane_router" "main" {
  name              = @name@
  description       = @description@
  type              = @type@
  accounting_type   = @accounting_type@
  availability_zone = "east-11"
  security_group    = @security_group@
  route_table_id    = @route_table_id@
  nat_table_id      = @nat_table_id@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id      = @network_interface.network_id@
    ip_address      = @network_interface.ip_address@
    dhcp            = @network_interface.dhcp@
    dhcp_config_id  = @network_interface.dhcp_config_id@
    dhcp_options_id = @network_interface.dhcp_options_id@
  }
  @network_interface.network_name@
}
''', {
    "name": U(q("crta"), q("crtb")),
    "description": U(None, q("chg rt"),
                     remove=Removal(sent=(_m("UlmixModifyRouterAttribute", "description"), "Value",
                                          ""))),
    "type": U(None, q("medium")),
    "accounting_type": U(None, q("1")),
    "security_group": U(None, "skelvane_security_group.rt_a.group_name",
                        remove=Removal(q(""), sent=("UlmixDeregisterRoutersFromSecurityGroup",
                                                    "GroupName",
                                                    "crtsga"))),
    "route_table_id": U(None, "skelvane_route_table.rt_a.route_table_id",
                        remove=Removal(sent=("DisassociateRouteTable", "AssociationId",
                                         ref("skelvane_router.main.route_table_association_id")))),
    "nat_table_id": U(None, "skelvane_nat_table.rt_a.nat_table_id",
                      remove=Removal(sent=("UlmixDisassociateNatTable", "AssociationId",
                                         ref("skelvane_router.main.nat_table_association_id")))),
    "network_interface.network_id": U("skelvane_private_lan.rt_a.network_id",
                                      "skelvane_private_lan.rt_b.network_id"),
    "network_interface.ip_address": U(q("10.75.0.1"), q("10.76.0.2")),
    "network_interface.dhcp": U(None, "false"),
    "network_interface.dhcp_config_id": U(None, "skelvane_dhcp_config.rt_a.id"),
    "network_interface.dhcp_options_id": U(None, "skelvane_dhcp_option.rt_a.id"),
    "network_interface.network_name": U(None, "network_interface {\n    network_name = "
                                              "skelvane_private_lan.rt_a.private_lan_name\n  }",
                                        sent=("UlmixUpdateRouterNetworkInterfaces",
                                              "NetworkInterface.N.NetworkName", "crtlana")),
}, modify="UlmixModifyRouterAttribute", fault="description",
    # An interface moved to another LAN takes an address of that LAN.
    together=(("network_interface.network_id", "network_interface.ip_address"),))

# A router on the common network alone, moved to another zone.
N["skelvane_router/zone"] = Type('''
resource "skelvane_router" "main_zone" {
  name              = "crtz"
  availability_zone = @availability_zone@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''', {"availability_zone": R(q("east-11"), q("east-12"))})

N["skelvane_vpn_gateway"] = Type('''
resource "skelvane_security_group" "vgw_a" {
  group_name        = "cvgwsga"
  availability_zone = "east-11"
}
resource "skelvane_private_lan" "vgw_a" {
  private_lan_name  = "cvgwlana"
  cidr_block        = "10.77.0.0/24"
  availability_zone = "east-11"
}
resource "skelvane_private_lan" "vgw_b" {
  private_lan_name  = "cvgwlanb"
  cidr_block        = "10.78.0.0/24"
  availability_zone = "east-11"
}
resource "skelvane_route_table" "vgw_a" {}
resource "skelvane_vpn_gateway" "main" {
  name              = @name@
  description       = @description@
  type              = @type@
  accounting_type   = @accounting_type@
  availability_zone = "east-11"
  network_id        = @network_id@
  network_name      = @network_name@
  ip_address        = @ip_address@
  security_group    = @security_group@
  route_table_id    = @route_table_id@
}
''', {
    "name": U(q("cvgwa"), q("cvgwb")),
    "description": U(None, q("chg vgw"),
                     remove=Removal(sent=(_m("UlmixModifyVpnGatewayAttribute",
                                              "ulmixVpnGatewayDescription"), "Value", ""))),
    "type": U(None, q("medium")),
    "accounting_type": U(None, q("1")),
    "network_id": R("skelvane_private_lan.vgw_a.network_id",
                    "skelvane_private_lan.vgw_b.network_id"),
    "ip_address": U(q("10.77.0.5"), q("10.77.0.6")),
    "security_group": U(None, "skelvane_security_group.vgw_a.group_name"),
    "route_table_id": U(None, "skelvane_route_table.vgw_a.route_table_id",
                        remove=Removal(q(""), sent=("UlmixDisassociateRouteTableFromVpnGateway",
                                                    "AssociationId",
                             ref("skelvane_vpn_gateway.main.route_table_association_id")))),
}, modify="UlmixModifyVpnGatewayAttribute", fault="description",
    skipped={"network_name": "the other name of network_id: the by-name table changes it"})

# A VPN gateway that names its LAN by name.
N["skelvane_vpn_gateway/byname"] = Type('''
resource "skelvane_vpn_gateway" "main_byname" {
  name              = "cvgwn"
  availability_zone = "east-11"
  network_name      = @network_name@
}
''', {"network_name": R("skelvane_private_lan.vgw_a.private_lan_name",
                        "skelvane_private_lan.vgw_b.private_lan_name")})

# A VPN gateway without a LAN, moved to another zone.
N["skelvane_vpn_gateway/zone"] = Type('''
resource "skelvane_vpn_gateway" "main_zone" {
  name              = "cvgwz"
  availability_zone = @availability_zone@
}
''', {"availability_zone": R(q("east-11"), q("east-12"))})

N["skelvane_vpn_connection"] = Type('''
resource "skelvane_vpn_gateway" "conn_a" {
  name = "cvcgwa"
}
resource "skelvane_vpn_gateway" "conn_b" {
  name = "cvcgwb"
}
resource "skelvane_customer_gateway" "conn_a" {
  name       = "cvccgwa"
  ip_address = "198.51.100.81"
}
resource "skelvane_customer_gateway" "conn_b" {
  name       = "cvccgwb"
  ip_address = "198.51.100.82"
}
resource "skelvane_vpn_connection" "main" {
  type                = @type@
  vpn_gateway_id      = @vpn_gateway_id@
  customer_gateway_id = @customer_gateway_id@
  ipsec_config_encryption_algorithm = @ipsec_config_encryption_algorithm@
  ipsec_config_hash_algorithm = @ipsec_config_hash_algorithm@
  ipsec_config_pre_shared_key = @ipsec_config_pre_shared_key@
  ipsec_config_internet_key_exchange = @ipsec_config_internet_key_exchange@
  ipsec_config_internet_key_exchange_lifetime = @ipsec_config_internet_key_exchange_lifetime@
  ipsec_config_encapsulating_security_payload_lifetime = @ipsec_config_encapsulating_security_payload_lifetime@
  ipsec_config_diffie_hellman_group = @ipsec_config_diffie_hellman_group@
  description         = @description@
}
''', {
    "type": R(q("IPsec"), q("IPsec VTI")),
    "vpn_gateway_id": R("skelvane_vpn_gateway.conn_a.id", "skelvane_vpn_gateway.conn_b.id"),
    "customer_gateway_id": R("skelvane_customer_gateway.conn_a.id",
                             "skelvane_customer_gateway.conn_b.id"),
    "ipsec_config_encryption_algorithm": R(None, q("AES256")),
    "ipsec_config_hash_algorithm": R(None, q("SHA256")),
    "ipsec_config_pre_shared_key": R(None, q("sweep-psk-change-1")),
    "ipsec_config_internet_key_exchange": R(None, q("IKEv2")),
    "ipsec_config_internet_key_exchange_lifetime": R(None, "28000"),
    "ipsec_config_encapsulating_security_payload_lifetime": R(None, "3000"),
    "ipsec_config_diffie_hellman_group": R(None, "14"),
    "description": R(None, q("chg vcn")),
})

# A connection over an unmanaged L2TPv3 tunnel on UDP, naming its gateways by name.
N["skelvane_vpn_connection/l2tp"] = Type('''
resource "skelvane_vpn_connection" "main_l2tp" {
  type                    = "L2TPv3 / IPsec"
  vpn_gateway_name        = @vpn_gateway_name@
  customer_gateway_name   = @customer_gateway_name@
  tunnel_type             = "L2TPv3"
  tunnel_mode             = "Unmanaged"
  tunnel_encapsulation    = "UDP"
  tunnel_id               = @tunnel_id@
  tunnel_peer_id          = @tunnel_peer_id@
  tunnel_session_id       = @tunnel_session_id@
  tunnel_peer_session_id  = @tunnel_peer_session_id@
  tunnel_source_port      = @tunnel_source_port@
  tunnel_destination_port = @tunnel_destination_port@
  mtu                     = @mtu@
}
''', {
    "vpn_gateway_name": R("skelvane_vpn_gateway.conn_a.name", "skelvane_vpn_gateway.conn_b.name"),
    "customer_gateway_name": R("skelvane_customer_gateway.conn_a.name",
                               "skelvane_customer_gateway.conn_b.name"),
    "tunnel_id": R(q("1"), q("3")),
    "tunnel_peer_id": R(q("2"), q("4")),
    "tunnel_session_id": R(q("10"), q("11")),
    "tunnel_peer_session_id": R(q("20"), q("21")),
    "tunnel_source_port": R(q("1701"), q("1702")),
    "tunnel_destination_port": R(q("1701"), q("1703")),
    "mtu": R(q("1400"), q("1300")),
}, skipped={
    "tunnel_type": "L2TPv3 is its one valid value",
})

# A managed tunnel over IP made again as an unmanaged one over UDP, with the IDs and ports
# that only such a tunnel sends.
N["skelvane_vpn_connection/tunnel"] = Type('''
resource "skelvane_vpn_connection" "main_tunnel" {
  type                 = "L2TPv3 / IPsec"
  vpn_gateway_id       = skelvane_vpn_gateway.conn_a.id
  customer_gateway_id  = skelvane_customer_gateway.conn_a.id
  tunnel_type          = "L2TPv3"
  tunnel_mode          = @tunnel_mode@
  tunnel_encapsulation = @tunnel_encapsulation@
}
''', {
    "tunnel_mode": R(q("Managed"), '"Unmanaged"\n  tunnel_id = "5"\n  tunnel_peer_id = "6"\n'
                     '  tunnel_session_id = "50"\n  tunnel_peer_session_id = "60"',
                     sent=[(_VPN, _TUNNEL + "Mode", "Unmanaged"),
                           (_VPN, _TUNNEL + "TunnelId", "5")]),
    "tunnel_encapsulation": R(q("IP"), '"UDP"\n  tunnel_source_port = "1705"\n'
                              '  tunnel_destination_port = "1706"',
                              sent=[(_VPN, _TUNNEL + "Encapsulation", "UDP"),
                                    (_VPN, _TUNNEL + "SourcePort", "1705")]),
}, companions=("tunnel_id", "tunnel_peer_id", "tunnel_session_id", "tunnel_peer_session_id",
               "tunnel_source_port", "tunnel_destination_port"))

N["skelvane_remote_access_vpn_gateway"] = Type('''
resource "skelvane_private_lan" "ravgw_a" {
  private_lan_name  = "cravlana"
  cidr_block        = "10.81.0.0/24"
  availability_zone = "east-11"
}
resource "skelvane_private_lan" "ravgw_b" {
  private_lan_name  = "cravlanb"
  cidr_block        = "10.82.0.0/24"
  availability_zone = "east-12"
}
resource "skelvane_remote_access_vpn_gateway" "main" {
  cipher_suite       = @cipher_suite@
  pool_network_cidr  = @pool_network_cidr@
  ssl_certificate_id = @ssl_certificate_id@
  ca_certificate_id  = @ca_certificate_id@
  name               = @name@
  description        = @description@
  type               = @type@
  accounting_type    = @accounting_type@
  availability_zone  = @availability_zone@
  network_interface {
    network_id = @network_interface.network_id@
    ip_address = @network_interface.ip_address@
  }
  user {
    name        = @user.name@
    password    = "SweepPassw0rdC3"
    description = @user.description@
  }
  user {
    name     = "carol"
    password = @user.password@
  }
}
''', {
    "cipher_suite": R('["ECDHE-RSA-AES256-GCM-SHA384"]', '["AES128-GCM-SHA256"]',
                      sent=("CreateRemoteAccessVpnGateway", "CipherSuite.N", "AES128-GCM-SHA256")),
    "pool_network_cidr": R(q("172.16.1.0/24"), q("172.16.2.0/24")),
    # Another zone, with a LAN there.
    "availability_zone": R(q("east-11"), q("east-12")),
    "network_interface.network_id": R("skelvane_private_lan.ravgw_a.network_id",
                                      "skelvane_private_lan.ravgw_b.network_id"),
    "network_interface.ip_address": R(q("10.81.0.5"), q("10.82.0.6")),
    "ca_certificate_id": U(None, "var.ssl_certificate_id",
                           remove=Removal(sent=("UnsetRemoteAccessVpnGatewayCACertificate",
                                "RemoteAccessVpnGatewayId",
                                ref("skelvane_remote_access_vpn_gateway.main.id")))),
    "ssl_certificate_id": U("var.ssl_certificate_id", "var.ssl_certificate_id_2"),
    "name": U(q("cravgwa"), q("cravgwb")),
    "description": U(None, q("chg ravgw")),
    "type": U(None, q("medium")),
    "accounting_type": U(None, q("1")),
    "user.name": U(q("alice"), q("bob")),
    # Under a name that stays: a change of the password alone.
    "user.password": U(q(PASSWORD_A), q(PASSWORD_B)),
    "user.description": U(None, q("chg user")),
}, modify="ModifyRemoteAccessVpnGatewayAttribute", fault=("description", "user.password"),
    skipped={
    })

N["skelvane_web_proxy"] = Type('''
resource "skelvane_router" "proxy_a" {
  name = "cwpra"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
  }
}
resource "skelvane_router" "proxy_b" {
  name = "cwprb"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
  }
}
resource "skelvane_web_proxy" "main" {
  router_id   = @router_id@
  listen_port = @listen_port@
  listen_interface_network_id = @listen_interface_network_id@
  bypass_interface_network_id = @bypass_interface_network_id@
  name_server = @name_server@
  description = @description@
}
''', {
    "router_id": R("skelvane_router.proxy_a.id", "skelvane_router.proxy_b.id"),
    "listen_port": U(q("8080"), q("8081")),
    "listen_interface_network_id": U(None, q("net-COMMON_PRIVATE")),
    "bypass_interface_network_id": U(None, q("net-COMMON_GLOBAL")),
    "name_server": U(None, q("192.0.2.53")),
    "description": U(None, q("chg proxy"),
                     remove=Removal(sent=(_m("UlmixModifyWebProxyAttribute", "description"),
                                          "Value", ""))),
}, modify="UlmixModifyWebProxyAttribute")

# A web proxy that names its router and networks by name.
N["skelvane_web_proxy/byname"] = Type('''
resource "skelvane_private_lan" "proxy_a" {
  private_lan_name = "cwplana"
  cidr_block       = "10.83.0.0/24"
}
resource "skelvane_private_lan" "proxy_b" {
  private_lan_name = "cwplanb"
  cidr_block       = "10.84.0.0/24"
}
resource "skelvane_router" "proxy_c" {
  name = "cwprc"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_router" "proxy_d" {
  name = "cwprd"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_web_proxy" "main_byname" {
  router_name                   = @router_name@
  listen_port                   = "8080"
  listen_interface_network_name = @listen_interface_network_name@
  bypass_interface_network_name = @bypass_interface_network_name@
}
''', {
    # Another router's name: the proxy moves to it.
    "router_name": R("skelvane_router.proxy_c.name", "skelvane_router.proxy_d.name",
                     sent=("UlmixCreateWebProxy", "RouterName")),
    "listen_interface_network_name": U(
        "skelvane_private_lan.proxy_a.private_lan_name",
        "skelvane_private_lan.proxy_b.private_lan_name",
        sent=(_m("UlmixModifyWebProxyAttribute", "listenInterface.NetworkName"), "Value")),
    "bypass_interface_network_name": U(
        None, "skelvane_private_lan.proxy_a.private_lan_name",
        sent=(_m("UlmixModifyWebProxyAttribute", "bypassInterface.NetworkName"), "Value")),
}, modify="UlmixModifyWebProxyAttribute")


D = TYPES["data"]

D["skelvane_db_instance"] = Type("""
resource "skelvane_db_security_group" "db_a" {
  group_name        = "cdbsga"
  availability_zone = "east-11"
}
resource "skelvane_db_parameter_group" "db_a" {
  name   = "cdbpga"
  family = "mysql8.0"
}
resource "skelvane_db_instance" "main" {
  identifier                     = @identifier@
  instance_class                 = @instance_class@
  engine                         = "MySQL"
  username                       = @username@
  password                       = @password@
  allocated_storage              = @allocated_storage@
  storage_type                   = @storage_type@
  db_name                        = @db_name@
  accounting_type                = @accounting_type@
  availability_zone              = @availability_zone@
  backup_retention_period        = @backup_retention_period@
  custom_binlog_retention_period = @custom_binlog_retention_period@
  binlog_retention_period        = @binlog_retention_period@
  backup_window                  = @backup_window@
  maintenance_window             = @maintenance_window@
  ca_cert_identifier             = @ca_cert_identifier@
  multi_az                       = @multi_az@
  port                           = @port@
  publicly_accessible            = @publicly_accessible@
  db_security_group_name         = @db_security_group_name@
  parameter_group_name           = @parameter_group_name@
  final_snapshot_identifier      = @final_snapshot_identifier@
  skip_final_snapshot            = @skip_final_snapshot@
  apply_immediately              = @apply_immediately@
}
""", {
    "identifier": U(q("cdba"), q("cdbb")),
    "instance_class": U(q("db.small"), q("db.medium")),
    "username": R(None, q("sweepuser")),
    "password": U(q(PASSWORD_A), q(PASSWORD_B)),
    "allocated_storage": U(None, "150"),
    "storage_type": R(None, "1"),
    "db_name": R(None, q("cdbname")),
    "accounting_type": U(None, q("1")),
    "availability_zone": R(None, q("east-12")),
    "backup_retention_period": U(None, "3"),
    # Clearing the flag makes the service drop its period.
    "custom_binlog_retention_period": U(None, "true",
                                        sent=("ModifyDBInstance", "CustomBinlogRetentionPeriod",
                                              "true"),
                                        remove=Removal(sent=("ModifyDBInstance",
                                                             "CustomBinlogRetentionPeriod",
                                                             "false"))),
    "binlog_retention_period": U(None, "4", remove=Removal(sent=NotSent("with the flag"))),
    "backup_window": U(None, q("09:46-10:16")),
    "maintenance_window": U(None, q("sun:05:00-sun:06:00")),
    "ca_cert_identifier": U(None, q("rdb-ca-2024")),
    "multi_az": U(None, "true", sent=("ModifyDBInstance", "MultiAZ", "true")),
    "port": R(None, "3307"),
    "publicly_accessible": R(None, "false", sent=("CreateDBInstance", "PubliclyAccessible",
                                                  "false")),
    "db_security_group_name": U(None, "skelvane_db_security_group.db_a.group_name"),
    "parameter_group_name": U(None, "skelvane_db_parameter_group.db_a.name"),
    # Used by the delete alone.
    "final_snapshot_identifier": U(None, q("cdbfinal"), sent=NotSent("the delete's"),
                                   destroy=("DeleteDBInstance", "FinalDBSnapshotIdentifier")),
    "skip_final_snapshot": U(None, "false", sent=NotSent("the delete's"),
                             destroy=("DeleteDBInstance", "SkipFinalSnapshot")),
    # A setting of each change request, sent with the step's other changes.
    "apply_immediately": U(None, "true", sent=("ModifyDBInstance", "ApplyImmediately")),
}, modify="ModifyDBInstance", fault=("instance_class", "password"),
    # apply_immediately is a setting of each change request: it goes with the first group, so
    # that every change of the update is in effect at once. A final snapshot is kept only under
    # its name: the plan refuses the flag without it.
    together=(("identifier", "apply_immediately"),
              ("skip_final_snapshot", "final_snapshot_identifier")), grows=("allocated_storage",),
    skipped={
    })

# An instance moved onto a private LAN, with its addresses there.
D["skelvane_db_instance/network"] = Type("""
resource "skelvane_private_lan" "db_net" {
  private_lan_name  = "cdbnet"
  cidr_block        = "10.96.0.0/24"
  availability_zone = "east-11"
}
resource "skelvane_db_instance" "main_network" {
  identifier              = "cdbnet1"
  instance_class          = "db.small"
  engine                  = "MySQL"
  availability_zone       = "east-11"
  multi_az                = true
  network_id              = @network_id@
  virtual_private_address = @virtual_private_address@
  master_private_address  = @master_private_address@
  slave_private_address   = @slave_private_address@
}
""", {
    "network_id": U(None, "skelvane_private_lan.db_net.network_id"),
    "virtual_private_address": U(None, q("10.96.0.10/24")),
    "master_private_address": U(None, q("10.96.0.11/24")),
    "slave_private_address": U(None, q("10.96.0.12/24")),
}, modify="ModifyDBInstanceNetwork")

# Instances made again from a snapshot and from another instance's latest restorable time (the
# fake holds the snapshot "csnap1" of the instance "csnapsrc").
D["skelvane_db_instance/restore"] = Type("""
resource "skelvane_db_instance" "main_restore" {
  identifier          = "cdbrst"
  instance_class      = "db.small"
  engine              = "MySQL"
  snapshot_identifier = @snapshot_identifier@
}
""", {
    "snapshot_identifier": R(None, q("csnap1"), sent=("RestoreDBInstanceFromDBSnapshot",
                                                      "DBSnapshotIdentifier", "csnap1")),
})

# An instance made again as a read replica of another, which the configuration makes (and the
# rename step renames).
D["skelvane_db_instance/replica"] = Type("""
resource "skelvane_db_instance" "rep_src" {
  identifier     = "cdbrsrc"
  instance_class = "db.small"
  engine         = "MySQL"
}
resource "skelvane_db_instance" "main_replica" {
  identifier          = "cdbrep"
  instance_class      = "db.small"
  engine              = "MySQL"
  replicate_source_db = @replicate_source_db@
}
""", {
    "replicate_source_db": R(None, "skelvane_db_instance.rep_src.identifier",
                             sent=("CreateDBInstanceReadReplica", "SourceDBInstanceIdentifier",
                                   "cdbrsrc")),
})

# A read replica given another private address.
D["skelvane_db_instance/replica_address"] = Type("""
resource "skelvane_db_instance" "main_replica_address" {
  identifier                   = "cdbrepa"
  instance_class               = "db.small"
  engine                       = "MySQL"
  replicate_source_db          = "csnapsrc"
  read_replica_private_address = @read_replica_private_address@
}
""", {
    "read_replica_private_address": R(q("10.97.0.30"), q("10.97.0.31"), sent=(
        "CreateDBInstanceReadReplica", "UlmixReadReplicaPrivateAddress", "10.97.0.31")),
})

D["skelvane_db_instance/pitr"] = Type("""
resource "skelvane_db_instance" "main_pitr" {
  identifier     = "cdbpitr"
  instance_class = "db.small"
  engine         = "MySQL"
  @restore_to_point_in_time.source_db_instance_identifier@
}
""", {
    "restore_to_point_in_time.source_db_instance_identifier": R(
        None, "restore_to_point_in_time {\n    source_db_instance_identifier = \"csnapsrc\"\n"
              "    use_latest_restorable_time    = true\n  }",
        sent=[("RestoreDBInstanceToPointInTime", "SourceDBInstanceIdentifier", "csnapsrc"),
              ("RestoreDBInstanceToPointInTime", "UseLatestRestorableTime", "true")]),
}, skipped={
    "restore_to_point_in_time.use_latest_restorable_time": "written with the source, in the "
                                                           "block that restores",
})

# An instance made again from a point in time given with a zone offset (sent in UTC).
D["skelvane_db_instance/pitr_time"] = Type("""
resource "skelvane_db_instance" "main_pitr_time" {
  identifier     = "cdbpitt"
  instance_class = "db.small"
  engine         = "MySQL"
  @restore_to_point_in_time.restore_time@
}
""", {
    "restore_to_point_in_time.restore_time": R(
        None, "restore_to_point_in_time {\n    source_db_instance_identifier = \"csnapsrc\"\n"
              "    restore_time                  = \"2099-05-01T21:30:00+09:00\"\n  }",
        sent=("RestoreDBInstanceToPointInTime", "RestoreTime", "2099-05-01T12:30:00Z")),
})

D["skelvane_db_instance/engine"] = Type("""
resource "skelvane_db_instance" "main_engine" {
  identifier     = "cdbeng"
  instance_class = "db.small"
  engine         = @engine@
  engine_version = @engine_version@
}
""", {
    "engine": R(q("MySQL"), q("postgres")),
    "engine_version": R(None, q("9.6.24")),
})

D["skelvane_db_parameter_group"] = Type("""
resource "skelvane_db_parameter_group" "main" {
  name        = @name@
  family      = @family@
  description = @description@
  parameter {
    name         = "max_connections"
    value        = @parameter.value@
    apply_method = @parameter.apply_method@
  }
  parameter {
    name  = @parameter.name@
    value = "1"
  }
}
""", {
    "name": R(q("cdbpgx"), q("cdbpgy")),
    "family": R(q("mysql8.0"), q("mysql5.7")),
    "description": R(None, q("chg dbpg")),
    "parameter.value": U(q("200"), q("300")),
    "parameter.apply_method": U(None, q("pending-reboot")),
    "parameter.name": U(q("autocommit"), q("sql_mode")),
}, modify="ModifyDBParameterGroup")

def _ingress_group(type_, short, service, group_name, description, modify, source_key):
    """The DB and NAS security groups: a group of CIDR and computing security group rules
    (`source_key`: the parameter that names a rule's computing security group)."""
    src = "c%ssgsrc" % short
    return Type("""
resource "skelvane_security_group" "%(short)ssg_a" {
  group_name        = "%(src)s"
  availability_zone = "east-11"
}
resource "%(type)s" "main" {
  group_name        = @group_name@
  availability_zone = @availability_zone@
  description       = @description@
  rule {
    cidr_ip = @rule.cidr_ip@
  }
  @rule.security_group_name@
}
""" % {"short": short, "src": src, "type": type_}, {
        "group_name": group_name,
        "availability_zone": R(q("east-11"), q("east-12")),
        "description": description,
        "rule.cidr_ip": U(q("10.9%d.0.0/24" % len(short)), q("10.9%d.1.0/24" % len(short))),
        "rule.security_group_name": U(
            None, "rule {\n    security_group_name = skelvane_security_group.%ssg_a.group_name"
                  "\n  }" % short,
            sent=("Authorize%sSecurityGroupIngress" % service, source_key, src),
            remove=Removal(sent=("Revoke%sSecurityGroupIngress" % service, source_key, src))),
    }, modify=modify)


D["skelvane_db_security_group"] = _ingress_group(
    "skelvane_db_security_group", "db", "DB", R(q("cdbsgx"), q("cdbsgy")),
    R(None, q("chg dbsg")), "AuthorizeDBSecurityGroupIngress", "EC2SecurityGroupName")

D["skelvane_dns_zone"] = Type("""
resource "skelvane_dns_zone" "main" {
  name    = @name@
  comment = @comment@
}
""", {
    "name": R(q("ca.example.org"), q("cb.example.org")),
    "comment": R(None, q("chg zone")),
}, skipped={
    "name_servers": "filled by the service and never sent: a list other than the zone's own is "
                    "refused by the apply that would carry it (e2e_dns)",
})

D["skelvane_dns_record"] = Type("""
resource "skelvane_dns_zone" "rec_a" {
  name = "crec.example.org"
}
resource "skelvane_dns_zone" "rec_b" {
  name = "crecb.example.org"
}
resource "skelvane_dns_record" "main" {
  zone_id        = @zone_id@
  name           = @name@
  type           = @type@
  record         = @record@
  ttl            = @ttl@
  comment        = @comment@
  set_identifier = @set_identifier@
  weighted_routing_policy {
    weight = @weighted_routing_policy.weight@
  }
}
""", {
    "zone_id": R("skelvane_dns_zone.rec_a.id", "skelvane_dns_zone.rec_b.id",
                 sent=("ChangeResourceRecordSets", "@path", ref("skelvane_dns_zone.rec_b.id"))),
    "name": R(q("www"), q("www2")),
    "type": R(q("A"), q("TXT")),
    "record": R(q("192.0.2.1"), q("chg-record")),
    "ttl": R(None, "120"),
    "comment": R(None, q("chg rec")),
    "set_identifier": R(q("csid1"), q("csid2")),
    "weighted_routing_policy.weight": R("10", "20"),
})

# A record with a failover routing policy and its health check.
D["skelvane_dns_record/failover"] = Type("""
resource "skelvane_dns_record" "main_failover" {
  zone_id        = skelvane_dns_zone.rec_a.id
  name           = "api"
  type           = "A"
  record         = "192.0.2.20"
  set_identifier = "cfail1"
  failover_routing_policy {
    type = @failover_routing_policy.type@
    health_check {
      protocol        = @failover_routing_policy.health_check.protocol@
      ip_address      = @failover_routing_policy.health_check.ip_address@
      port            = @failover_routing_policy.health_check.port@
      resource_path   = @failover_routing_policy.health_check.resource_path@
      resource_domain = @failover_routing_policy.health_check.resource_domain@
    }
  }
}
""", {
    "failover_routing_policy.type": R(q("PRIMARY"), q("SECONDARY")),
    "failover_routing_policy.health_check.protocol": R(q("HTTP"), q("HTTPS")),
    "failover_routing_policy.health_check.ip_address": R(q("192.0.2.21"), q("192.0.2.22")),
    "failover_routing_policy.health_check.port": R("80", "443"),
    "failover_routing_policy.health_check.resource_path": R(q("/health"), q("/chg-health")),
    "failover_routing_policy.health_check.resource_domain": R(None, q("chk.example.org")),
})

D["skelvane_mevra_domain_identity"] = Type("""
resource "skelvane_mevra_domain_identity" "main" {
  domain = @domain@
}
""", {"domain": R(q("ca.mail.example.org"), q("cb.mail.example.org"))})

D["skelvane_mevra_domain_dkim"] = Type("""
resource "skelvane_mevra_domain_identity" "dkim_a" {
  domain = "cka.mail.example.org"
}
resource "skelvane_mevra_domain_identity" "dkim_b" {
  domain = "ckb.mail.example.org"
}
resource "skelvane_mevra_domain_dkim" "main" {
  domain = @domain@
}
""", {"domain": R("skelvane_mevra_domain_identity.dkim_a.domain",
                  "skelvane_mevra_domain_identity.dkim_b.domain")},
    destroy_keeps="destroying it sends nothing: the domain's DKIM setting stays in the service")

D["skelvane_mevra_email_identity"] = Type("""
resource "skelvane_mevra_email_identity" "main" {
  email = @email@
}
""", {"email": R(q("a@c.example.org"), q("b@c.example.org"))})

D["skelvane_nas_instance"] = Type("""
resource "skelvane_nas_security_group" "nas_a" {
  group_name        = "cnassga"
  availability_zone = "east-11"
}
resource "skelvane_nas_security_group" "nas_b" {
  group_name        = "cnassgb"
  availability_zone = "east-11"
}
resource "skelvane_private_lan" "nas_a" {
  private_lan_name  = "cnaslana"
  cidr_block        = "10.93.0.0/24"
  availability_zone = "east-11"
}
resource "skelvane_nas_instance" "main" {
  identifier                     = @identifier@
  allocated_storage              = @allocated_storage@
  protocol                       = "cifs"
  type                           = @type@
  availability_zone              = @availability_zone@
  master_username                = @master_username@
  master_user_password           = @master_user_password@
  description                    = @description@
  nas_security_group_name        = @nas_security_group_name@
  network_id                     = @network_id@
  private_ip_address             = @private_ip_address@
  private_ip_address_subnet_mask = @private_ip_address_subnet_mask@
}
""", {
    "identifier": U(q("cnasa"), q("cnasb")),
    "allocated_storage": U("100", "200"),
    "type": R(None, q("1")),
    "availability_zone": R(None, q("east-12")),
    "master_username": R(q("cnasuser"), q("cnasuser2")),
    "master_user_password": U(q(PASSWORD_A), q(PASSWORD_B)),
    "description": U(None, q("chg nas"),
                     remove=Removal(sent=("ModifyNASInstance", "NASInstanceDescription", ""))),
    "nas_security_group_name": U(None, "skelvane_nas_security_group.nas_a.group_name"),
    "network_id": U(None, "skelvane_private_lan.nas_a.network_id"),
    "private_ip_address": U(None, q("10.93.0.10"), sent=("ModifyNASInstance",
                                                         "MasterPrivateAddress", "10.93.0.10/24")),
    "private_ip_address_subnet_mask": U(None, q("/24"), sent=("ModifyNASInstance",
                                                              "MasterPrivateAddress", "10.93.0.10/24")),
}, modify="ModifyNASInstance", fault=("allocated_storage", "master_user_password"),
    grows=("allocated_storage",),
    skipped={"no_root_squash": "an NFS setting; the protocol table changes it"},
    together=(("private_ip_address", "private_ip_address_subnet_mask"),))

D["skelvane_nas_instance/nfs"] = Type("""
resource "skelvane_nas_instance" "main_nfs" {
  identifier        = "cnasnfs"
  allocated_storage = 100
  protocol          = @protocol@
  no_root_squash    = @no_root_squash@
}
""", {
    # A CIFS NAS needs its master user.
    "protocol": R(q("nfs"), '"cifs"\n  master_username = "cnfsuser"\n  master_user_password = "%s"'
                  % PASSWORD_A, sent=("CreateNASInstance", "Protocol", "cifs")),
    "no_root_squash": U(None, "true", sent=("ModifyNASInstance", "NoRootSquash", "true")),
}, modify="ModifyNASInstance", companions=("master_username", "master_user_password"))

D["skelvane_nas_security_group"] = _ingress_group(
    "skelvane_nas_security_group", "nas", "NAS", U(q("cnassgx"), q("cnassgy")),
    U(None, q("chg nassg"), remove=Removal(sent=("ModifyNASSecurityGroup",
                                                 "NASSecurityGroupDescription", ""))),
    "ModifyNASSecurityGroup", "SecurityGroupName")

D["skelvane_storage_bucket"] = Type("""
resource "skelvane_storage_bucket" "main" {
  bucket = @bucket@
  @versioning.enabled@
  policy = @policy@
}
""", {
    "bucket": R(q("cbucket-a"), q("cbucket-b")),
    "versioning.enabled": U(None, "versioning {\n    enabled = true\n  }",
                            sent=("PutBucketVersioning", "Status", "Enabled")),
    "policy": U(None, "jsonencode({Version = \"2012-10-17\", Statement = [{Sid = \"chgpol\", "
                      "Effect = \"Allow\", Principal = \"*\", Action = \"s3:GetObject\", "
                      "Resource = \"arn:aws:s3:::cbucket-b/*\"}]})",
                sent=("PutBucketPolicy", "Statement.Sid", "chgpol"),
                remove=Removal(sent=("DeleteBucketPolicy", "policy", ""))),
}, modify="PutBucketVersioning")



V = TYPES["devops"]

_ELB_ARGS = {
    "protocol": U(q("HTTP"), q("TCP")),
    "lb_port": U("80", "81"),
    "instance_port": U("80", "8081"),
    "description": U(None, q("chg elb")),
    "balancing_type": U(None, "2"),
    "unhealthy_threshold": U(None, "4"),
    "health_check_target": U(None, q("TCP:8081")),
    "health_check_interval": U(None, "30"),
    "instances": U(None, "[skelvane_instance.elb.instance_id]",
                   sent=("UlmixRegisterInstancesWithElasticLoadBalancer",
                         "Instances.member.N.InstanceId", "celbi"),
                   remove=Removal(sent=("UlmixDeregisterInstancesFromElasticLoadBalancer",
                                        "Instances.member.N.InstanceId", "celbi"))),
    "session_stickiness_policy_enable": U(None, "true"),
    "session_stickiness_policy_method": U(None, q("2")),
    "session_stickiness_policy_expiration_period": U(None, "33"),
    "sorry_page_enable": U(None, "true"),
    "sorry_page_redirect_url": U(None, q("https://sorry.example.org/chg")),
}
V["skelvane_elb"] = Type("""
resource "skelvane_instance" "elb" {
  instance_id       = "celbi"
  image_id          = "1001"
  availability_zone = "east-11"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_route_table" "elb_a" {}
resource "skelvane_elb" "main" {
  elb_name          = @elb_name@
  availability_zone = @availability_zone@
  protocol          = @protocol@
  lb_port           = @lb_port@
  instance_port     = @instance_port@
  accounting_type   = @accounting_type@
  network_volume    = @network_volume@
  description       = @description@
  balancing_type    = @balancing_type@
  unhealthy_threshold = @unhealthy_threshold@
  health_check_target = @health_check_target@
  health_check_interval = @health_check_interval@
  instances         = @instances@
  session_stickiness_policy_enable = @session_stickiness_policy_enable@
  session_stickiness_policy_method = @session_stickiness_policy_method@
  session_stickiness_policy_expiration_period = @session_stickiness_policy_expiration_period@
  sorry_page_enable = @sorry_page_enable@
  sorry_page_redirect_url = @sorry_page_redirect_url@
  route_table_id    = @route_table_id@
  network_interface {
    network_id     = @network_interface.network_id@
    is_vip_network = @network_interface.is_vip_network@
  }
}
""", dict(_ELB_ARGS, **{
    "elb_name": U(q("celba"), q("celbb")),
    "availability_zone": R(q("east-11"), q("east-12")),
    "accounting_type": U(None, q("1")),
    "network_volume": U(None, "20"),
    "route_table_id": U(None, "skelvane_route_table.elb_a.route_table_id",
                        remove=Removal(q(""),
                                       sent=("UlmixDisassociateRouteTableFromElasticLoadBalancer",
                                             "AssociationId",
                            ref("skelvane_elb.main.route_table_association_id")))),
    "network_interface.network_id": R(q("net-COMMON_GLOBAL"), q("net-COMMON_PRIVATE")),
    # Away from its default (true).
    "network_interface.is_vip_network": R(None, "false"),
}), modify="UlmixModifyElasticLoadBalancerAttributes", fault="description")

# An HTTPS balancer with an HTTP health check: its certificate, check path and expected codes
# (the main table's listener is HTTP, then TCP, and its check a TCP one).
V["skelvane_elb/https"] = Type("""
resource "skelvane_elb" "main_https" {
  elb_name            = "celbh"
  availability_zone   = "east-11"
  protocol            = "HTTPS"
  lb_port             = 443
  instance_port       = 80
  ssl_certificate_id  = @ssl_certificate_id@
  health_check_target = "HTTP:80"
  health_check_path   = @health_check_path@
  health_check_expectation_http_code = @health_check_expectation_http_code@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
""", {
    "ssl_certificate_id": U("var.ssl_certificate_id", "var.ssl_certificate_id_2"),
    "health_check_path": U(q("/celbh-a"), q("/celbh-b")),
    # One code added to the one that stays.
    "health_check_expectation_http_code": U('["2xx"]', '["2xx", "3xx"]',
                                            sent=("UlmixConfigureElasticLoadBalancerHealthCheck",
              "HealthCheck.Expectation.member.N.HttpCode", "3xx")),
}, modify="UlmixConfigureElasticLoadBalancerHealthCheck", fault="health_check_path")

def _system_addresses(net):
    return "\n".join("system_ip_addresses {\n      system_ip_address = \"%s.%d\"\n    }"
                     % (net, n) for n in (11, 12))


# A balancer with an interface on a private LAN, its address and its two system addresses.
V["skelvane_elb/lan"] = Type("""
resource "skelvane_private_lan" "elb_a" {
  cidr_block        = "192.168.21.0/24"
  private_lan_name  = "celblana"
  availability_zone = "east-11"
}
resource "skelvane_private_lan" "elb_b" {
  cidr_block        = "192.168.22.0/24"
  private_lan_name  = "celblanb"
  availability_zone = "east-11"
}
resource "skelvane_elb" "main_lan" {
  elb_name          = "celbl"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_name   = @network_interface.network_name@
    ip_address     = @network_interface.ip_address@
    is_vip_network = false
    @network_interface.system_ip_addresses.system_ip_address@
  }
}
""", {
    "network_interface.network_name": R("skelvane_private_lan.elb_a.private_lan_name",
                                        "skelvane_private_lan.elb_b.private_lan_name"),
    "network_interface.ip_address": R(q("192.168.21.10"), q("192.168.22.10")),
    "network_interface.system_ip_addresses.system_ip_address": R(
        _system_addresses("192.168.21"), _system_addresses("192.168.22"), sent=("UlmixCreateElasticLoadBalancer",
              "NetworkInterface.N.SystemIpAddresses.N.SystemIpAddress", "192.168.22.12")),
})

V["skelvane_elb_listener"] = Type("""
resource "skelvane_elb" "listener_a" {
  elb_name          = "celbla"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_elb" "listener_b" {
  elb_name          = "celblb"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_elb_listener" "main" {
  elb_id            = @elb_id@
  protocol          = @protocol@
  lb_port           = @lb_port@
  instance_port     = @instance_port@
  description       = @description@
  balancing_type    = @balancing_type@
  unhealthy_threshold = @unhealthy_threshold@
  health_check_target = @health_check_target@
  health_check_interval = @health_check_interval@
  health_check_path = @health_check_path@
  health_check_expectation_http_code = @health_check_expectation_http_code@
  ssl_certificate_id = @ssl_certificate_id@
  instances         = @instances@
  session_stickiness_policy_enable = @session_stickiness_policy_enable@
  session_stickiness_policy_method = @session_stickiness_policy_method@
  session_stickiness_policy_expiration_period = @session_stickiness_policy_expiration_period@
  sorry_page_enable = @sorry_page_enable@
  sorry_page_redirect_url = @sorry_page_redirect_url@
}
""", dict(_ELB_ARGS, **{
    "elb_id": R("skelvane_elb.listener_a.id", "skelvane_elb.listener_b.id"),
    "protocol": U(q("TCP"), q("HTTPS")),
    "lb_port": U("8080", "8082"),
    "instance_port": U("8080", "8083"),
    "ssl_certificate_id": U(None, "var.ssl_certificate_id"),
    # An HTTP check, with its path and expected codes.
    "health_check_target": U(None, q("HTTP:8083")),
    "health_check_path": U(None, q("/chg-health")),
    "health_check_expectation_http_code": U(None, '["2xx"]',
                                            sent=("UlmixConfigureElasticLoadBalancerHealthCheck",
              "HealthCheck.Expectation.member.N.HttpCode", "2xx")),
}), modify="UlmixModifyElasticLoadBalancerAttributes", fault="description")

V["skelvane_devops_firewall_group"] = Type("""
resource "skelvane_devops_firewall_group" "main" {
  name              = @name@
  availability_zone = @availability_zone@
  description       = @description@
  rule {
    protocol    = @rule.protocol@
    cidr_ip     = @rule.cidr_ip@
    description = @rule.description@
  }
}
""", {
    "name": U(q("cdfwa"), q("cdfwb")),
    "availability_zone": R(None, q("east-12")),
    "description": U(None, q("chg dfw"),
                     remove=Removal(sent=("UpdateFirewallGroup", "description", ""))),
    "rule.protocol": U(q("TCP"), q("ICMP")),
    "rule.cidr_ip": U(q("10.96.0.0/24"), q("10.97.0.0/24")),
    "rule.description": U(None, q("chg dfw rule")),
}, modify="UpdateFirewallGroup", fault="description")

# A rule whose port alone changes (22 and 443 are the two the type takes).
V["skelvane_devops_firewall_group/port"] = Type("""
resource "skelvane_devops_firewall_group" "main_port" {
  name = "cdfwp"
  rule {
    protocol = "TCP"
    port     = @rule.port@
    cidr_ip  = "10.96.1.0/24"
  }
}
""", {"rule.port": U("22", "443", sent=("AuthorizeFirewallRules", "rules.port"))},
    modify="AuthorizeFirewallRules")

V["skelvane_devops_parameter_group"] = Type("""
resource "skelvane_devops_parameter_group" "main" {
  name        = @name@
  description = @description@
  parameter {
    name  = @parameter.name@
    value = @parameter.value@
  }
  sensitive_parameter {
    name  = @sensitive_parameter.name@
    value = @sensitive_parameter.value@
  }
}
""", {
    "name": U(q("cdpga"), q("cdpgb")),
    "description": U(None, q("chg dpg"),
                     remove=Removal(sent=("UpdateParameterGroup", "description", ""))),
    # A setting taken out is sent emptied.
    "parameter.name": U(q("gitlab_email_from"), q("gitlab_email_reply_to"),
                        sent=[("UpdateParameterGroup", "parameters.gitlab_email_reply_to",
                               "b@c.example.org"),
                              ("UpdateParameterGroup", "parameters.gitlab_email_from", "")],
                        remove=Removal(sent=("UpdateParameterGroup",
                                             "parameters.gitlab_email_reply_to", ""))),
    "parameter.value": U(q("a@c.example.org"), q("b@c.example.org"),
                         sent=("UpdateParameterGroup", "parameters.gitlab_email_reply_to"),
                         remove=Removal(sent=NotSent("with the name"))),
    "sensitive_parameter.name": U(q("smtp_password"), q("ldap_servers_password"),
                                  sent=[("UpdateParameterGroup",
                                         "parameters.ldap_servers_password", PASSWORD_B),
                                        ("UpdateParameterGroup", "parameters.smtp_password",
                                         "")]),
    "sensitive_parameter.value": U(q(PASSWORD_A), q(PASSWORD_B)),
}, modify="UpdateParameterGroup",
    # A parameter's name and value are one element of the call.
    together=(("parameter.name", "parameter.value"),
              ("sensitive_parameter.name", "sensitive_parameter.value")),
    drift_skipped={"parameter.name": "the group tracks only the settings its configuration (the "
                                     "state) names; a setting set under another name outside "
                                     "Terraform is left alone, by design"})

# Settings whose names stay while their values change (a secret's among them, write-only: the
# failed update must keep it planned).
V["skelvane_devops_parameter_group/value"] = Type("""
resource "skelvane_devops_parameter_group" "main_value" {
  name = "cdpgv"
  parameter {
    name  = "gitlab_email_from"
    value = @parameter.value@
  }
  sensitive_parameter {
    name  = "smtp_password"
    value = @sensitive_parameter.value@
  }
}
""", {
    "parameter.value": U(q("a@v.example.org"), q("b@v.example.org"),
                         sent=("UpdateParameterGroup", "parameters.gitlab_email_from")),
    "sensitive_parameter.value": U(q(PASSWORD_A), q(PASSWORD_B),
                                   sent=("UpdateParameterGroup", "parameters.smtp_password")),
}, modify="UpdateParameterGroup", fault=("parameter.value", "sensitive_parameter.value"))

V["skelvane_devops_instance"] = Type("""
resource "skelvane_devops_firewall_group" "inst_a" {
  name = "cdifwa"
}
resource "skelvane_devops_firewall_group" "inst_b" {
  name = "cdifwb"
}
# The service moves no instance to another parameter group: the one it uses is renamed.
resource "skelvane_devops_parameter_group" "inst_a" {
  name = @parameter_group_name@
}
resource "skelvane_private_lan" "dinst_a" {
  private_lan_name  = "cdilana"
  cidr_block        = "10.98.0.0/24"
}
resource "skelvane_devops_instance" "main" {
  instance_id           = @instance_id@
  instance_type         = @instance_type@
  firewall_group_name   = @firewall_group_name@
  parameter_group_name  = skelvane_devops_parameter_group.inst_a.name
  disk_size             = @disk_size@
  availability_zone     = @availability_zone@
  description           = @description@
  initial_root_password = @initial_root_password@
  network_id            = @network_id@
  private_address       = @private_address@
  object_storage_account = @object_storage_account@
  object_storage_region  = @object_storage_region@
  lfs_bucket_name        = @lfs_bucket_name@
  packages_bucket_name   = @packages_bucket_name@
  container_registry_bucket_name = @container_registry_bucket_name@
  to = @to@
}
""", {
    "instance_id": R(q("cdia"), q("cdib")),
    "instance_type": U(q("c-large"), q("c-large8")),
    "firewall_group_name": U("skelvane_devops_firewall_group.inst_a.name",
                             "skelvane_devops_firewall_group.inst_b.name"),
    "parameter_group_name": U(q("cdipga"), q("cdipgb"), sent=("UpdateParameterGroup",
                                                              "changedParameterGroupName", "cdipgb",
                                   "skelvane_devops_parameter_group.inst_a")),
    "disk_size": U("100", "200", sent=("ExtendDisk", "@path", "cdia")),
    "availability_zone": R(None, q("east-12")),
    "description": U(None, q("chg dinst"),
                     remove=Removal(sent=("UpdateInstance", "description", ""))),
    "initial_root_password": R(q(PASSWORD_A), q(PASSWORD_B)),
    "network_id": U(None, "skelvane_private_lan.dinst_a.network_id"),
    "private_address": U(None, q("10.98.0.5/24")),
    "object_storage_account": R(None, q("cdiacct")),
    "object_storage_region": R(None, q("jp-east-1")),
    "lfs_bucket_name": R(None, q("cdi-lfs")),
    "packages_bucket_name": R(None, q("cdi-pkg")),
    "container_registry_bucket_name": R(None, q("cdi-reg")),
    "to": U(None, q("ops@c.example.org")),
}, modify="UpdateInstance", fault="description", grows=("disk_size",))

V["skelvane_devops_backup_rule"] = Type("""
resource "skelvane_devops_firewall_group" "backup" {
  name = "cdbfw"
}
resource "skelvane_devops_parameter_group" "backup_a" {
  name = "cdbpga"
}
resource "skelvane_devops_parameter_group" "backup_b" {
  name = "cdbpgb"
}
resource "skelvane_devops_instance" "backup_a" {
  instance_id           = "cdba1"
  instance_type         = "c-large"
  firewall_group_name   = skelvane_devops_firewall_group.backup.name
  parameter_group_name  = skelvane_devops_parameter_group.backup_a.name
  disk_size             = 100
  initial_root_password = "Sweep-Passw0rd-1"
}
resource "skelvane_devops_instance" "backup_b" {
  instance_id           = "cdba2"
  instance_type         = "c-large"
  firewall_group_name   = skelvane_devops_firewall_group.backup.name
  parameter_group_name  = skelvane_devops_parameter_group.backup_b.name
  disk_size             = 100
  initial_root_password = "Sweep-Passw0rd-1"
}
resource "skelvane_devops_backup_rule" "main" {
  name        = @name@
  instance_id = @instance_id@
  description = @description@
}
""", {
    "name": U(q("cdbra"), q("cdbrb")),
    "instance_id": R("skelvane_devops_instance.backup_a.instance_id",
                     "skelvane_devops_instance.backup_b.instance_id"),
    "description": U(None, q("chg dbr"),
                     remove=Removal(sent=("UpdateBackupRule", "description", ""))),
}, modify="UpdateBackupRule")

V["skelvane_devops_runner"] = Type("""
resource "skelvane_private_lan" "drun_a" {
  private_lan_name  = "cdrlana"
  cidr_block        = "10.99.0.0/24"
}
resource "skelvane_devops_runner" "main" {
  name              = @name@
  instance_type     = @instance_type@
  availability_zone = @availability_zone@
  concurrent        = @concurrent@
  description       = @description@
  network_id        = @network_id@
  private_address   = @private_address@
}
""", {
    "name": U(q("cdruna"), q("cdrunb")),
    "instance_type": U(q("c-small"), q("c-medium")),
    "availability_zone": R(None, q("east-12")),
    "concurrent": U(None, "3"),
    "description": U(None, q("chg drun"),
                     remove=Removal(sent=("UpdateRunner", "description", ""))),
    "network_id": R(None, "skelvane_private_lan.drun_a.network_id"),
    "private_address": R(None, q("10.99.0.5/24")),
}, modify="UpdateRunner", fault="description")

V["skelvane_devops_runner_parameter_group"] = Type("""
resource "skelvane_devops_runner_parameter_group" "main" {
  name                                = @name@
  description                         = @description@
  docker_disable_cache                = @docker_disable_cache@
  docker_disable_entrypoint_overwrite = @docker_disable_entrypoint_overwrite@
  docker_image                        = @docker_image@
  docker_oom_kill_disable             = @docker_oom_kill_disable@
  docker_privileged                   = @docker_privileged@
  docker_shm_size                     = @docker_shm_size@
  docker_tls_verify                   = @docker_tls_verify@
  docker_volume                       = @docker_volume@
  docker_extra_host {
    host_name  = @docker_extra_host.host_name@
    ip_address = @docker_extra_host.ip_address@
  }
}
""", {
    "name": U(q("cdrpga"), q("cdrpgb")),
    "description": U(None, q("chg drpg"),
                     remove=Removal(sent=("UpdateRunnerParameterGroup", "description", ""))),
    "docker_disable_cache": U(None, "true"),
    "docker_disable_entrypoint_overwrite": U(None, "true"),
    "docker_image": U(None, q("alpine:3.19")),
    "docker_oom_kill_disable": U(None, "true"),
    "docker_privileged": U(None, "true"),
    "docker_shm_size": U(None, "1048576"),
    "docker_tls_verify": U(None, "true"),
    "docker_volume": U(None, '["/cache"]', sent=("UpdateRunnerParameter",
                                                 "dockerParameters.volumes", "/cache")),
    "docker_extra_host.host_name": U(q("ca.internal"), q("cb.internal"), remove=Kept()),
    "docker_extra_host.ip_address": U(q("192.0.2.61"), q("192.0.2.62"), remove=Kept()),
}, modify="UpdateRunnerParameterGroup", fault="description")

# An extra host whose name stays while its address changes.
V["skelvane_devops_runner_parameter_group/host"] = Type("""
resource "skelvane_devops_runner_parameter_group" "main_host" {
  name = "cdrpgh"
  docker_extra_host {
    host_name  = "ch.internal"
    ip_address = @docker_extra_host.ip_address@
  }
}
""", {
    "docker_extra_host.ip_address": U(q("192.0.2.71"), q("192.0.2.72"),
                                      sent=("UpdateRunnerParameter",
                                            "dockerParameters.extraHosts.ipAddress")),
}, modify="UpdateRunnerParameter")

V["skelvane_devops_runner_registration"] = Type("""
resource "skelvane_devops_runner" "reg_a" {
  name          = "cdrega"
  instance_type = "c-small"
}
resource "skelvane_devops_runner" "reg_b" {
  name          = "cdregb"
  instance_type = "c-small"
}
resource "skelvane_devops_runner_parameter_group" "reg_a" {
  name = "cdregpga"
}
resource "skelvane_devops_runner_parameter_group" "reg_b" {
  name = "cdregpgb"
}
resource "skelvane_devops_runner_registration" "main" {
  runner_name          = @runner_name@
  gitlab_url           = @gitlab_url@
  parameter_group_name = @parameter_group_name@
  token                = @token@
}
""", {
    "runner_name": R("skelvane_devops_runner.reg_a.name", "skelvane_devops_runner.reg_b.name"),
    "gitlab_url": R(q("https://gitlab.example.com"), q("https://gitlab2.example.com")),
    "parameter_group_name": U("skelvane_devops_runner_parameter_group.reg_a.name",
                              "skelvane_devops_runner_parameter_group.reg_b.name"),
    # The service reports a part of the token.
    "token": R(q("glrt-sweep0123456789abcdef"), q("glrt-sweepfedcba9876543210"),
               contradict=q("glrt-other9999999999999999")),
}, modify="UpdateRunnerRegistration")


# Where each case's new value is sent, when its `sent` does not say: table -> path -> (action,
# parameter) or a list of them; the value is the case's new value, resolved by the sweep
# (parameters are regular expressions; a JSON or XML body's leaves are dotted paths).
_LB_WIRE = {
    "load_balancer_port": ("UpdateLoadBalancer", "ListenerUpdate.Listener.LoadBalancerPort"),
    "instance_port": ("UpdateLoadBalancer", "ListenerUpdate.Listener.InstancePort"),
    "balancing_type": ("UpdateLoadBalancer", "ListenerUpdate.Listener.BalancingType"),
    "filter_type": ("SetFilterForLoadBalancer", "FilterType"),
    "healthy_threshold": ("ConfigureHealthCheck", "HealthCheck.HealthyThreshold"),
    "unhealthy_threshold": ("ConfigureHealthCheck", "HealthCheck.UnhealthyThreshold"),
    "health_check_target": ("ConfigureHealthCheck", "HealthCheck.Target"),
    "health_check_interval": ("ConfigureHealthCheck", "HealthCheck.Interval"),
    "session_stickiness_policy_enable": ("UpdateLoadBalancerOption",
                                         "SessionStickinessPolicyUpdate.Enable"),
    "session_stickiness_policy_expiration_period": (
        "UpdateLoadBalancerOption", "SessionStickinessPolicyUpdate.ExpirationPeriod"),
    "sorry_page_enable": ("UpdateLoadBalancerOption", "SorryPageUpdate.Enable"),
    "sorry_page_status_code": ("UpdateLoadBalancerOption", "SorryPageUpdate.StatusCode"),
}

_ELB_ATTRS = "UlmixModifyElasticLoadBalancerAttributes"


def _elb_attribute(key):
    """The value of one of the balancer's additional attributes: the member under its key."""
    return (_ELB_ATTRS, "LoadBalancerAttributes.AdditionalAttributes.member.N{Key=%s}.Value" % key)


_ELB_WIRE = {
    "protocol": _elb_attribute("protocol"),
    "lb_port": _elb_attribute("elasticLoadBalancerPort"),
    "instance_port": _elb_attribute("instancePort"),
    "description": _elb_attribute("description"),
    "balancing_type": _elb_attribute("balancingType"),
    "unhealthy_threshold": ("UlmixConfigureElasticLoadBalancerHealthCheck",
                            "HealthCheck.UnhealthyThreshold"),
    "health_check_target": ("UlmixConfigureElasticLoadBalancerHealthCheck", "HealthCheck.Target"),
    "health_check_interval": ("UlmixConfigureElasticLoadBalancerHealthCheck",
                              "HealthCheck.Interval"),
    "session_stickiness_policy_enable": (
        _ELB_ATTRS, "LoadBalancerAttributes.Session.StickinessPolicy.Enable"),
    "session_stickiness_policy_method": (
        _ELB_ATTRS, "LoadBalancerAttributes.Session.StickinessPolicy.Method"),
    "session_stickiness_policy_expiration_period": (
        _ELB_ATTRS, "LoadBalancerAttributes.Session.StickinessPolicy.ExpirationPeriod"),
    "sorry_page_enable": (_ELB_ATTRS, "LoadBalancerAttributes.SorryPage.Enable"),
    "sorry_page_redirect_url": (_ELB_ATTRS, "LoadBalancerAttributes.SorryPage.RedirectUrl"),
}

_DB = "ModifyDBInstance"
_NAS = "ModifyNASInstance"
_RR = "ChangeResourceRecordSets"
_RRS = "ChangeBatch.Changes.Change.ResourceRecordSet."
_HC = _RRS + "XulmixHealthCheckConfig."
_RAV = "ModifyRemoteAccessVpnGatewayAttribute"
_RAVC = "CreateRemoteAccessVpnGateway"
_NAT = "UlmixCreateNatRule"
_SNAT1 = _NAT + "[NatType=snat][RuleNumber=1]"
_DNAT3 = _NAT + "[NatType=dnat][RuleNumber=3]"
_DOCKER = "dockerParameters."

WIRE = {
    "skelvane_key_pair": {
        "key_name": ("ImportKeyPair", "KeyName"),
        "description": (_m("UlmixModifyKeyPairAttribute", "description"), "Value"),
    },
    "skelvane_elastic_ip": {
        "availability_zone": ("AllocateAddress", "Placement.AvailabilityZone"),
        "description": (_m("UlmixModifyAddressAttribute", "description"), "Value"),
    },
    "skelvane_multi_ip_address_group": {
        "name": ("ModifyMultiIpAddressGroupAttribute", "MultiIpAddressGroupName"),
        "availability_zone": ("CreateMultiIpAddressGroup", "Placement.AvailabilityZone"),
        "description": ("ModifyMultiIpAddressGroupAttribute", "Description"),
    },
    "skelvane_network_interface": {
        "network_id": ("CreateNetworkInterface", "UlmixNetworkId"),
        "ip_address": ("ModifyNetworkInterfaceAttribute", "IpAddress"),
        "description": ("ModifyNetworkInterfaceAttribute", "Description"),
        "availability_zone": ("CreateNetworkInterface", "Placement.AvailabilityZone"),
    },
    "skelvane_separate_instance_rule": {
        "name": ("UlmixUpdateSeparateInstanceRule", "SeparateInstanceRuleNameUpdate"),
        "availability_zone": ("UlmixCreateSeparateInstanceRule", "Placement.AvailabilityZone"),
        "description": ("UlmixUpdateSeparateInstanceRule",
                        "SeparateInstanceRuleDescriptionUpdate"),
    },
    "skelvane_separate_instance_rule/unique": {
        "instance_unique_id": ("UlmixRegisterInstancesWithSeparateInstanceRule",
                               "InstanceUniqueId.N"),
    },
    "skelvane_security_group": {
        "group_name": ("UpdateSecurityGroup", "GroupNameUpdate"),
        "availability_zone": ("CreateSecurityGroup", "Placement.AvailabilityZone"),
        "description": ("UpdateSecurityGroup", "GroupDescriptionUpdate"),
        "log_limit": ("UpdateSecurityGroup", "GroupLogLimitUpdate"),
    },
    "skelvane_security_group_rule": {
        "type": ("AuthorizeSecurityGroupIngress", "IpPermissions.N.InOut"),
        "protocol": ("AuthorizeSecurityGroupIngress", "IpPermissions.N.IpProtocol"),
        "from_port": ("AuthorizeSecurityGroupIngress", "IpPermissions.N.FromPort"),
        "to_port": ("AuthorizeSecurityGroupIngress", "IpPermissions.N.ToPort"),
        "cidr_ip": ("AuthorizeSecurityGroupIngress", "IpPermissions.N.IpRanges.N.CidrIp"),
        "description": ("AuthorizeSecurityGroupIngress", "IpPermissions.N.Description"),
    },
    "skelvane_security_group_rule/source": {
        "source_security_group_name": ("AuthorizeSecurityGroupIngress",
                                       "IpPermissions.N.Groups.N.GroupName"),
    },
    "skelvane_volume": {
        "volume_id": (_m("ModifyVolumeAttribute", "volumeName"), "Value"),
        "disk_type": ("CreateVolume", "DiskType"),
        "instance_id": ("AttachVolume", "InstanceId"),
        "accounting_type": (_m("ModifyVolumeAttribute", "accountingType"), "Value"),
        "description": (_m("ModifyVolumeAttribute", "description"), "Value"),
    },
    "skelvane_volume/unique": {
        "instance_unique_id": ("CreateVolume", "InstanceUniqueId"),
    },
    "skelvane_instance": {
        "image_id": ("RunInstances", "ImageId"),
        "instance_id": (_m("ModifyInstanceAttribute", "instanceName"), "Value"),
        "instance_type": (_m("ModifyInstanceAttribute", "instanceType"), "Value"),
        "accounting_type": (_m("ModifyInstanceAttribute", "accountingType"), "Value"),
        "description": (_m("ModifyInstanceAttribute", "description"), "Value"),
        "availability_zone": ("RunInstances", "Placement.AvailabilityZone"),
        "key_name": ("RunInstances", "KeyName"),
        "security_group": (_m("ModifyInstanceAttribute", "groupId"), "Value"),
        "network_interface.ip_address": ("UlmixUpdateInstanceNetworkInterfaces",
                                         "NetworkInterface.N{NetworkId=net-COMMON_GLOBAL}.IpAddress"),
    },
    "skelvane_instance/protected": {
        "disable_api_termination": (_m("ModifyInstanceAttribute", "disableApiTermination"),
                                    "Value"),
    },
    "skelvane_instance/windows": {
        "admin": ("RunInstances", "Admin"),
        "password": ("RunInstances", "Password"),
        "license_name": ("RunInstances", "License.N.LicenseName"),
        "license_num": ("RunInstances", "License.N.LicenseNum"),
    },
    "skelvane_ssl_certificate": {
        "certificate": ("UploadSslCertificate", "Certificate"),
        "key": ("UploadSslCertificate", "Key"),
        "ca": ("UploadSslCertificate", "Ca"),
        "description": ("ModifySslCertificateAttribute", "Description.Value"),
    },
    "skelvane_load_balancer": dict(_LB_WIRE, **{
        "load_balancer_name": ("UpdateLoadBalancer", "LoadBalancerNameUpdate"),
        "accounting_type": ("UpdateLoadBalancer", "AccountingTypeUpdate"),
        "network_volume": ("UpdateLoadBalancer", "NetworkVolumeUpdate"),
        "ip_version": ("CreateLoadBalancer", "IpVersion"),
        "policy_type": ("CreateLoadBalancer", "PolicyType"),
    }),
    "skelvane_load_balancer_listener": dict(_LB_WIRE, **{
        "load_balancer_port": ("UpdateLoadBalancer", "ListenerUpdate.Listener.LoadBalancerPort"),
    }),

    "skelvane_customer_gateway": {
        "ip_address": ("CreateCustomerGateway", "IpAddress"),
        "name": (_m("UlmixModifyCustomerGatewayAttribute", "ulmixCustomerGatewayName"), "Value"),
        "description": (_m("UlmixModifyCustomerGatewayAttribute",
                           "ulmixCustomerGatewayDescription"), "Value"),
        "type": ("CreateCustomerGateway", "Type"),
        "lan_side_ip_address": ("CreateCustomerGateway", "UlmixLanSideIpAddress"),
        "lan_side_cidr_block": ("CreateCustomerGateway", "UlmixLanSideCidrBlock"),
    },
    "skelvane_dhcp_config": {
        "static_mapping.static_mapping_ipaddress": ("UlmixCreateDhcpStaticMapping", "IpAddress"),
        "static_mapping.static_mapping_macaddress": ("UlmixCreateDhcpStaticMapping",
                                                     "MacAddress"),
        "static_mapping.static_mapping_description": ("UlmixCreateDhcpStaticMapping",
                                                      "Description"),
        "ipaddress_pool.ipaddress_pool_start": ("UlmixCreateDhcpIpAddressPool",
                                                "StartIpAddress"),
        "ipaddress_pool.ipaddress_pool_stop": ("UlmixCreateDhcpIpAddressPool", "StopIpAddress"),
        "ipaddress_pool.ipaddress_pool_description": ("UlmixCreateDhcpIpAddressPool",
                                                      "Description"),
    },
    "skelvane_dhcp_option": {
        k: ("CreateDhcpOptions", "DhcpConfiguration.N{Key=%s}.Value.N" % k.replace("_", "-"))
        for k in ("default_router", "domain_name", "domain_name_servers", "ntp_servers",
                  "netbios_name_servers", "netbios_node_type", "lease_time")
    },
    # Each rule is a call of its own, named by its kind and number: a value counts only in
    # the call of the rule that holds it (both kinds change their protocol to "UDP").
    "skelvane_nat_table": {
        "snat.description": (_SNAT1, "Description"),
        "snat.protocol": (_SNAT1, "Protocol"),
        "snat.source_address": (_SNAT1, "Source.Address"),
        "snat.source_port": (_SNAT1, "Source.Port"),
        "snat.translation_port": (_SNAT1, "Translation.Port"),
        "snat.outbound_interface_network_id": (_SNAT1, "OutboundInterface.NetworkId"),
        "snat.rule_number": (_NAT + "[NatType=snat]", "RuleNumber"),
        "snat.outbound_interface_network_name": (_NAT + "[NatType=snat][RuleNumber=5]",
                                                 "OutboundInterface.NetworkName"),
        "dnat.description": (_DNAT3, "Description"),
        "dnat.protocol": (_DNAT3, "Protocol"),
        "dnat.destination_port": (_DNAT3, "Destination.Port"),
        "dnat.translation_address": (_DNAT3, "Translation.Address"),
        "dnat.translation_port": (_DNAT3, "Translation.Port"),
        "dnat.inbound_interface_network_id": (_DNAT3, "InboundInterface.NetworkId"),
        "dnat.rule_number": (_NAT + "[NatType=dnat]", "RuleNumber"),
        "dnat.inbound_interface_network_name": (_NAT + "[NatType=dnat][RuleNumber=6]",
                                                "InboundInterface.NetworkName"),
    },
    "skelvane_private_lan": {
        "cidr_block": (_m("UlmixModifyPrivateLanAttribute", "cidrBlock"), "Value"),
        "private_lan_name": (_m("UlmixModifyPrivateLanAttribute", "privateLanName"), "Value"),
        "availability_zone": ("UlmixCreatePrivateLan", "AvailabilityZone"),
        "accounting_type": (_m("UlmixModifyPrivateLanAttribute", "accountingType"), "Value"),
        "description": (_m("UlmixModifyPrivateLanAttribute", "description"), "Value"),
    },
    "skelvane_route_table": {
        "route.cidr_block": ("CreateRoute", "DestinationCidrBlock"),
        "route.ip_address": ("CreateRoute", "IpAddress"),
        "route.network_id": ("CreateRoute", "NetworkId"),
        "route.network_name": ("CreateRoute", "NetworkName"),
    },
    "skelvane_router": {
        "name": (_m("UlmixModifyRouterAttribute", "routerName"), "Value"),
        "description": (_m("UlmixModifyRouterAttribute", "description"), "Value"),
        "type": (_m("UlmixModifyRouterAttribute", "type"), "Value"),
        "accounting_type": (_m("UlmixModifyRouterAttribute", "accountingType"), "Value"),
        "security_group": (_m("UlmixModifyRouterAttribute", "groupId"), "Value"),
        "route_table_id": ("AssociateRouteTable", "RouteTableId"),
        "nat_table_id": ("UlmixAssociateNatTable", "NatTableId"),
        "network_interface.network_id": ("UlmixUpdateRouterNetworkInterfaces",
                                         "NetworkInterface.N{IpAddress=10.76.0.2}.NetworkId"),
        "network_interface.ip_address": ("UlmixUpdateRouterNetworkInterfaces",
                                         "NetworkInterface.N.IpAddress"),
        "network_interface.dhcp": ("UlmixUpdateRouterNetworkInterfaces",
                                   "NetworkInterface.N{IpAddress=10.76.0.2}.Dhcp"),
        "network_interface.dhcp_config_id": ("UlmixUpdateRouterNetworkInterfaces",
                                             "NetworkInterface.N{IpAddress=10.76.0.2}.DhcpConfigId"),
        "network_interface.dhcp_options_id": ("UlmixUpdateRouterNetworkInterfaces",
                                              "NetworkInterface.N{IpAddress=10.76.0.2}.DhcpOptionsId"),
    },
    "skelvane_router/zone": {"availability_zone": ("UlmixCreateRouter", "AvailabilityZone")},
    "skelvane_vpn_gateway": {
        "name": (_m("UlmixModifyVpnGatewayAttribute", "ulmixVpnGatewayName"), "Value"),
        "description": (_m("UlmixModifyVpnGatewayAttribute", "ulmixVpnGatewayDescription"),
                        "Value"),
        "type": (_m("UlmixModifyVpnGatewayAttribute", "ulmixVpnGatewayType"), "Value"),
        "accounting_type": (_m("UlmixModifyVpnGatewayAttribute",
                               "ulmixVpnGatewayAccountingType"), "Value"),
        "network_id": ("CreateVpnGateway", "UlmixNetwork.NetworkId"),
        "ip_address": ("UlmixUpdateVpnGatewayNetworkInterfaces", "NetworkInterface.N.IpAddress"),
        "security_group": (_m("UlmixModifyVpnGatewayAttribute", "groupId"), "Value"),
        "route_table_id": ("UlmixAssociateRouteTableWithVpnGateway", "RouteTableId"),
    },
    "skelvane_vpn_gateway/byname": {
        "network_name": ("CreateVpnGateway", "UlmixNetwork.NetworkName"),
    },
    "skelvane_vpn_gateway/zone": {
        "availability_zone": ("CreateVpnGateway", "Placement.AvailabilityZone"),
    },
    "skelvane_vpn_connection": {
        "type": (_VPN, "Type"),
        "vpn_gateway_id": (_VPN, "VpnGatewayId"),
        "customer_gateway_id": (_VPN, "CustomerGatewayId"),
        "ipsec_config_encryption_algorithm": (_VPN, _IPSEC + "EncryptionAlgorithm"),
        "ipsec_config_hash_algorithm": (_VPN, _IPSEC + "HashAlgorithm"),
        "ipsec_config_pre_shared_key": (_VPN, _IPSEC + "PreSharedKey"),
        "ipsec_config_internet_key_exchange": (_VPN, _IPSEC + "InternetKeyExchange"),
        "ipsec_config_internet_key_exchange_lifetime": (_VPN,
                                                        _IPSEC + "InternetKeyExchangeLifetime"),
        "ipsec_config_encapsulating_security_payload_lifetime": (
            _VPN, _IPSEC + "EncapsulatingSecurityPayloadLifetime"),
        "ipsec_config_diffie_hellman_group": (_VPN, _IPSEC + "DiffieHellmanGroup"),
        "description": (_VPN, "UlmixVpnConnectionDescription"),
    },
    "skelvane_vpn_connection/l2tp": {
        "vpn_gateway_name": (_VPN, "UlmixVpnGatewayName"),
        "customer_gateway_name": (_VPN, "UlmixCustomerGatewayName"),
        "tunnel_id": (_VPN, _TUNNEL + "TunnelId"),
        "tunnel_peer_id": (_VPN, _TUNNEL + "PeerTunnelId"),
        "tunnel_session_id": (_VPN, _TUNNEL + "SessionId"),
        "tunnel_peer_session_id": (_VPN, _TUNNEL + "PeerSessionId"),
        "tunnel_source_port": (_VPN, _TUNNEL + "SourcePort"),
        "tunnel_destination_port": (_VPN, _TUNNEL + "DestinationPort"),
        "mtu": (_VPN, "UlmixVpnConnectionMtu"),
    },
    "skelvane_remote_access_vpn_gateway": {
        "cipher_suite": (_RAVC, "CipherSuite.N"),
        "pool_network_cidr": (_RAVC, "PoolNetworkCidr"),
        "availability_zone": (_RAVC, "Placement.AvailabilityZone"),
        "network_interface.network_id": (_RAVC, "NetworkInterface.N.NetworkId"),
        "network_interface.ip_address": (_RAVC, "NetworkInterface.N.IpAddress"),
        "ca_certificate_id": ("SetRemoteAccessVpnGatewayCACertificate", "CACertificateId"),
        "ssl_certificate_id": ("SetRemoteAccessVpnGatewaySSLCertificate", "SSLCertificateId"),
        "name": (_RAV, "RemoteAccessVpnGatewayName"),
        "description": (_RAV, "Description"),
        "type": (_RAV, "RemoteAccessVpnGatewayType"),
        "accounting_type": (_RAV, "AccountingType"),
        "user.name": ("CreateRemoteAccessVpnGatewayUsers", "RemoteUser.N.UserName"),
        "user.password": ("CreateRemoteAccessVpnGatewayUsers",
                          "RemoteUser.N{UserName=carol}.Password"),
        "user.description": ("CreateRemoteAccessVpnGatewayUsers", "RemoteUser.N.Description"),
    },
    "skelvane_web_proxy": {
        "router_id": ("UlmixCreateWebProxy", "RouterId"),
        "listen_port": (_m("UlmixModifyWebProxyAttribute", "listenPort"), "Value"),
        "listen_interface_network_id": (_m("UlmixModifyWebProxyAttribute",
                                           "listenInterface.NetworkId"), "Value"),
        "bypass_interface_network_id": (_m("UlmixModifyWebProxyAttribute",
                                           "bypassInterface.NetworkId"), "Value"),
        "name_server": (_m("UlmixModifyWebProxyAttribute", "option-nameServer"), "Value"),
        "description": (_m("UlmixModifyWebProxyAttribute", "description"), "Value"),
    },

    "skelvane_db_instance": {
        "identifier": (_DB, "NewDBInstanceIdentifier"),
        "instance_class": (_DB, "DBInstanceClass"),
        "username": ("CreateDBInstance", "MasterUsername"),
        "password": (_DB, "MasterUserPassword"),
        "allocated_storage": (_DB, "AllocatedStorage"),
        "storage_type": ("CreateDBInstance", "UlmixStorageType"),
        "db_name": ("CreateDBInstance", "DBName"),
        "accounting_type": (_DB, "AccountingType"),
        "availability_zone": ("CreateDBInstance", "AvailabilityZone"),
        "backup_retention_period": (_DB, "BackupRetentionPeriod"),
        "binlog_retention_period": (_DB, "BinlogRetentionPeriod"),
        "backup_window": (_DB, "PreferredBackupWindow"),
        "maintenance_window": (_DB, "PreferredMaintenanceWindow"),
        "ca_cert_identifier": (_DB, "CACertificateIdentifier"),
        "port": ("CreateDBInstance", "Port"),
        "db_security_group_name": (_DB, "DBSecurityGroups.member.N"),
        "parameter_group_name": (_DB, "DBParameterGroupName"),
    },
    "skelvane_db_instance/network": {
        "network_id": ("ModifyDBInstanceNetwork", "UlmixNetworkId"),
        "virtual_private_address": ("ModifyDBInstanceNetwork", "UlmixVirtualPrivateAddress"),
        "master_private_address": ("ModifyDBInstanceNetwork", "UlmixMasterPrivateAddress"),
        "slave_private_address": ("ModifyDBInstanceNetwork", "UlmixSlavePrivateAddress"),
    },
    "skelvane_db_instance/engine": {
        "engine": ("CreateDBInstance", "Engine"),
        "engine_version": ("CreateDBInstance", "EngineVersion"),
    },
    "skelvane_db_parameter_group": {
        "name": ("CreateDBParameterGroup", "DBParameterGroupName"),
        "family": ("CreateDBParameterGroup", "DBParameterGroupFamily"),
        "description": ("CreateDBParameterGroup", "Description"),
        "parameter.value": ("ModifyDBParameterGroup",
                            "Parameters.member.N{ParameterName=max_connections}.ParameterValue"),
        "parameter.apply_method": ("ModifyDBParameterGroup",
                                   "Parameters.member.N{ParameterName=max_connections}.ApplyMethod"),
        "parameter.name": ("ModifyDBParameterGroup", "Parameters.member.N.ParameterName"),
    },
    "skelvane_db_security_group": {
        "group_name": ("CreateDBSecurityGroup", "DBSecurityGroupName"),
        "availability_zone": ("CreateDBSecurityGroup", "UlmixAvailabilityZone"),
        "description": ("CreateDBSecurityGroup", "DBSecurityGroupDescription"),
        "rule.cidr_ip": ("AuthorizeDBSecurityGroupIngress", "CIDRIP"),
    },
    "skelvane_dns_zone": {
        "name": ("CreateHostedZone", "Name"),
        "comment": ("CreateHostedZone", "HostedZoneConfig.Comment"),
    },
    "skelvane_dns_record": {
        "name": (_RR, _RRS + "Name"),
        "type": (_RR, _RRS + "Type"),
        "record": (_RR, _RRS + "ResourceRecords.ResourceRecord.Value"),
        "ttl": (_RR, _RRS + "TTL"),
        "comment": (_RR, _RRS + "XulmixComment"),
        "set_identifier": (_RR, _RRS + "SetIdentifier"),
        "weighted_routing_policy.weight": (_RR, _RRS + "Weight"),
    },
    "skelvane_dns_record/failover": {
        "failover_routing_policy.type": (_RR, _RRS + "Failover"),
        "failover_routing_policy.health_check.protocol": (_RR, _HC + "Protocol"),
        "failover_routing_policy.health_check.ip_address": (_RR, _HC + "IPAddress"),
        "failover_routing_policy.health_check.port": (_RR, _HC + "Port"),
        "failover_routing_policy.health_check.resource_path": (_RR, _HC + "ResourcePath"),
        "failover_routing_policy.health_check.resource_domain": (
            _RR, _HC + "FullyQualifiedDomainName"),
    },
    "skelvane_mevra_domain_identity": {"domain": ("VerifyDomainIdentity", "Domain")},
    "skelvane_mevra_domain_dkim": {"domain": ("VerifyDomainDkim", "Domain")},
    "skelvane_mevra_email_identity": {"email": ("VerifyEmailIdentity", "EmailAddress")},
    "skelvane_nas_instance": {
        "identifier": (_NAS, "NewNASInstanceIdentifier"),
        "allocated_storage": (_NAS, "AllocatedStorage"),
        "type": ("CreateNASInstance", "NASInstanceType"),
        "availability_zone": ("CreateNASInstance", "AvailabilityZone"),
        "master_username": ("CreateNASInstance", "MasterUsername"),
        "master_user_password": (_NAS, "MasterUserPassword"),
        "description": (_NAS, "NASInstanceDescription"),
        "nas_security_group_name": (_NAS, "NASSecurityGroups.member.N"),
        "network_id": (_NAS, "NetworkId"),
    },
    "skelvane_nas_security_group": {
        "group_name": ("ModifyNASSecurityGroup", "NewNASSecurityGroupName"),
        "availability_zone": ("CreateNASSecurityGroup", "AvailabilityZone"),
        "description": ("ModifyNASSecurityGroup", "NASSecurityGroupDescription"),
        "rule.cidr_ip": ("AuthorizeNASSecurityGroupIngress", "CIDRIP"),
    },
    "skelvane_storage_bucket": {"bucket": ("PutBucket", "@path")},

    "skelvane_elb": dict(_ELB_WIRE, **{
        "elb_name": ("UlmixUpdateElasticLoadBalancer", "ElasticLoadBalancerNameUpdate"),
        "availability_zone": ("UlmixCreateElasticLoadBalancer", "AvailabilityZones.member.N"),
        "accounting_type": ("UlmixUpdateElasticLoadBalancer", "AccountingTypeUpdate"),
        "network_volume": ("UlmixUpdateElasticLoadBalancer", "NetworkVolumeUpdate"),
        "route_table_id": ("UlmixAssociateRouteTableWithElasticLoadBalancer", "RouteTableId"),
        "network_interface.network_id": ("UlmixCreateElasticLoadBalancer",
                                         "NetworkInterface.N.NetworkId"),
        "network_interface.is_vip_network": ("UlmixCreateElasticLoadBalancer",
                                             "NetworkInterface.N.IsVipNetwork"),
    }),
    "skelvane_elb/https": {
        "ssl_certificate_id": _elb_attribute("sslCertificateId"),
        "health_check_path": ("UlmixConfigureElasticLoadBalancerHealthCheck", "HealthCheck.Path"),
    },
    "skelvane_elb/lan": {
        "network_interface.network_name": ("UlmixCreateElasticLoadBalancer",
                                           "NetworkInterface.N.NetworkName"),
        "network_interface.ip_address": ("UlmixCreateElasticLoadBalancer",
                                         "NetworkInterface.N.IpAddress"),
    },
    "skelvane_elb_listener": dict(_ELB_WIRE, **{
        "elb_id": ("UlmixRegisterPortWithElasticLoadBalancer", "ElasticLoadBalancerId"),
        "ssl_certificate_id": _elb_attribute("sslCertificateId"),
        "health_check_path": ("UlmixConfigureElasticLoadBalancerHealthCheck", "HealthCheck.Path"),
    }),
    "skelvane_devops_firewall_group": {
        "name": ("UpdateFirewallGroup", "changedFirewallGroupName"),
        "availability_zone": ("CreateFirewallGroup", "availabilityZone"),
        "description": ("UpdateFirewallGroup", "description"),
        "rule.protocol": ("AuthorizeFirewallRules", "rules.protocol"),
        "rule.cidr_ip": ("AuthorizeFirewallRules", "rules.cidrIp"),
        "rule.description": ("AuthorizeFirewallRules", "rules.description"),
    },
    "skelvane_devops_parameter_group": {
        "name": ("UpdateParameterGroup", "changedParameterGroupName"),
        "description": ("UpdateParameterGroup", "description"),
        "sensitive_parameter.value": ("UpdateParameterGroup", "parameters.ldap_servers_password"),
    },
    "skelvane_devops_instance": {
        "instance_id": ("CreateInstance", "instanceId"),
        "instance_type": ("UpdateInstance", "instanceType"),
        "firewall_group_name": ("UpdateInstance", "firewallGroupName"),
        "availability_zone": ("CreateInstance", "availabilityZone"),
        "description": ("UpdateInstance", "description"),
        "initial_root_password": ("CreateInstance", "initialRootPassword"),
        "network_id": ("UpdateNetworkInterface", "networkConfig.networkId"),
        "private_address": ("UpdateNetworkInterface", "networkConfig.privateAddress"),
        "object_storage_account": ("CreateInstance", "objectStorageConfig.account"),
        "object_storage_region": ("CreateInstance", "objectStorageConfig.region"),
        "lfs_bucket_name": ("CreateInstance", "objectStorageConfig.bucketUseObjects.lfs"),
        "packages_bucket_name": ("CreateInstance",
                                 "objectStorageConfig.bucketUseObjects.packages"),
        "container_registry_bucket_name": (
            "CreateInstance", "objectStorageConfig.bucketUseObjects.containerRegistry"),
        "to": ("SetupAlert", "to"),
    },
    "skelvane_devops_backup_rule": {
        "name": ("UpdateBackupRule", "changedBackupRuleName"),
        "instance_id": ("CreateBackupRule", "instanceId"),
        "description": ("UpdateBackupRule", "description"),
    },
    "skelvane_devops_runner": {
        "name": ("UpdateRunner", "changedRunnerName"),
        "instance_type": ("ModifyRunnerInstanceType", "instanceType"),
        "availability_zone": ("CreateRunner", "availabilityZone"),
        "concurrent": ("UpdateRunner", "concurrent"),
        "description": ("UpdateRunner", "description"),
        "network_id": ("CreateRunner", "networkConfig.networkId"),
        "private_address": ("CreateRunner", "networkConfig.privateAddress"),
    },
    "skelvane_devops_runner_parameter_group": {
        "name": ("UpdateRunnerParameterGroup", "changedParameterGroupName"),
        "description": ("UpdateRunnerParameterGroup", "description"),
        "docker_disable_cache": ("UpdateRunnerParameter", _DOCKER + "disableCache"),
        "docker_disable_entrypoint_overwrite": ("UpdateRunnerParameter",
                                                _DOCKER + "disableEntrypointOverwrite"),
        "docker_image": ("UpdateRunnerParameter", _DOCKER + "image"),
        "docker_oom_kill_disable": ("UpdateRunnerParameter", _DOCKER + "oomKillDisable"),
        "docker_privileged": ("UpdateRunnerParameter", _DOCKER + "privileged"),
        "docker_shm_size": ("UpdateRunnerParameter", _DOCKER + "shmSize"),
        "docker_tls_verify": ("UpdateRunnerParameter", _DOCKER + "tlsVerify"),
        "docker_extra_host.host_name": ("UpdateRunnerParameter",
                                        _DOCKER + "extraHosts.hostName"),
        "docker_extra_host.ip_address": ("UpdateRunnerParameter",
                                         _DOCKER + "extraHosts.ipAddress"),
    },
    "skelvane_devops_runner_registration": {
        "runner_name": ("RegisterRunner", "@path"),
        "gitlab_url": ("RegisterRunner", "gitlabUrl"),
        "parameter_group_name": ("UpdateRunnerRegistration", "parameterGroupName"),
        "token": ("RegisterRunner", "authenticationToken"),
    },
}

# How a table's own requests are known, where its ID alone does not tell: table -> (state
# attributes whose values name it, calls that make it without naming it).
OWN = {
    "skelvane_elastic_ip": (("id",), ("AllocateAddress",)),
    "skelvane_multi_ip_address_group": (("id", "name"), ()),
    "skelvane_network_interface": (("id",), ("CreateNetworkInterface",)),
    "skelvane_security_group_rule": ((), ("AuthorizeSecurityGroupIngress",
                                          "RevokeSecurityGroupIngress")),
    "skelvane_security_group_rule/source": ((), ("AuthorizeSecurityGroupIngress",)),
    "skelvane_volume": (("id", "volume_id"), ()),
    "skelvane_instance/nic": (("id", "unique_id"), ()),
    "skelvane_volume/unique": (("id",), ("CreateVolume",)),
    "skelvane_ssl_certificate": (("id",), ("UploadSslCertificate",)),
    "skelvane_load_balancer": (("id", "load_balancer_name"), ()),
    # A listener's create is the port's registration on its balancer, which names the balancer.
    "skelvane_load_balancer_listener": (("load_balancer_name",), ("RegisterPortWithLoadBalancer",)),
    "skelvane_load_balancer_listener/https": (("load_balancer_name",),
                                              ("RegisterPortWithLoadBalancer",)),
    "skelvane_customer_gateway": (("id", "name"), ("CreateCustomerGateway",)),
    "skelvane_dhcp_option": (("id",), ("CreateDhcpOptions",)),
    "skelvane_private_lan": (("id", "private_lan_name"), ()),
    "skelvane_router": (("id", "name", "route_table_association_id",
                         "nat_table_association_id"), ()),
    "skelvane_router/zone": (("id", "name"), ()),
    "skelvane_vpn_gateway": (("id", "name", "route_table_association_id"), ()),
    "skelvane_vpn_gateway/byname": (("id", "name"), ()),
    "skelvane_vpn_gateway/zone": (("id", "name"), ()),
    "skelvane_vpn_connection": (("id", "vpn_gateway_id"), ()),
    "skelvane_vpn_connection/l2tp": (("id", "vpn_gateway_name"), ()),
    "skelvane_vpn_connection/tunnel": (("id", "vpn_gateway_id"), ()),
    "skelvane_remote_access_vpn_gateway": (("id", "name"), ("CreateRemoteAccessVpnGateway",)),
    "skelvane_elb": (("id", "elb_name", "route_table_association_id"), ()),
    "skelvane_elb/lan": (("id", "elb_name"), ()),
    "skelvane_elb/https": (("id", "elb_name"), ()),
    # The router's create names the router's name too: the proxy's own is its create.
    "skelvane_web_proxy/byname": (("id", "router_name"), ("UlmixCreateWebProxy",)),
    "skelvane_elb_listener": (("elb_id",), ("UlmixRegisterPortWithElasticLoadBalancer",)),
    "skelvane_devops_runner_registration": (("id", "runner_name"), ("RegisterRunner",)),
    # The domain's identity (another table's) is verified first under the same domain.
    "skelvane_mevra_domain_dkim": (("id",), ("VerifyDomainDkim",)),
}

def neighbours():
    """Which attribute names which neighbour by a name it changes in place: (type, argument, or
    "block.field") -> (the neighbour's type, its attribute), as the plugin prints its types'
    declarations ("-neighbours"), each made from one description per kind of neighbour. The
    rename step takes its rows from here; the table test checks, from the tables' own values,
    that every argument naming a renamable neighbour is declared so."""
    return {(type_, d["path"]): (d["type"], d["attribute"])
            for type_, entries in harness.declared_neighbours().items()
            for d in entries if d["renamable"]}


# How the cloud shows a renamed neighbour's relation to a table's resource, where the rename step's
# default does not fit (Renamed's `held`, `off` and `within`; `neighbour`: which of the two the
# argument's values name), per (table, argument). The rename step's rows themselves come from
# neighbours() (renamed_rows): a type listed there is covered without a row here.
_RULE_GROUP = "skelvane_security_group.rule_"
RELATIONS = {
    ("skelvane_security_group_rule", "security_group_names"): dict(held=_rule_on_group),
    ("skelvane_security_group_rule/source", "source_security_group_name"):
        dict(held=_rule_lets_in),
    ("skelvane_load_balancer_listener", "load_balancer_name"): dict(held=_listener_on_balancer),
    # The proxy listens on the LAN that is renamed and moves to the other (not the one its bypass
    # network is on: the two must differ).
    ("skelvane_web_proxy/byname", "listen_interface_network_name"):
        dict(within="listen", neighbour="skelvane_private_lan.proxy_b"),
    # Left out, the bypass network stays (optional and computed): it moves to the other.
    ("skelvane_web_proxy/byname", "bypass_interface_network_name"):
        dict(off="skelvane_private_lan.proxy_b.private_lan_name", within="bypass"),
    ("skelvane_db_security_group", "rule.security_group_name"):
        dict(held=_ingress_names("db_security_groups")),
    ("skelvane_nas_security_group", "rule.security_group_name"):
        dict(held=_ingress_names("nas_security_groups")),
    # Left out, the group stays (optional and computed): the instance moves to another.
    ("skelvane_nas_instance", "nas_security_group_name"):
        dict(off="skelvane_nas_security_group.nas_b.group_name"),
}

# Arguments naming a renamable neighbour that the object never leaves: no request of the cloud
# takes it off (and the argument is required), so the rename step, which renames the neighbour in
# the apply that takes the argument off it, has no row for them. Their table's argument renames
# the neighbour itself instead, which the update step sends and reads back.
STAYS = {
    ("skelvane_devops_instance", "parameter_group_name"):
        "no request moves a DevOps instance to another parameter group",
}

_REFERENCE = re.compile(r"\b(skelvane_\w+)\.(\w+)\.(\w+)")


def renamed_name(neighbour, variant=""):
    """The name the rename step (its round `variant`) gives the neighbour `neighbour`
    ("type.label"): one per neighbour and round, short, lower-case letters and digits, as every
    type's names allow."""
    return "rn" + hashlib.sha1((neighbour + variant).encode()).hexdigest()[:8]


def renamed_rows(key, spec):
    """The rename step's rows of the table `key`: one per argument that neighbours() says names a
    neighbour by a name it changes in place, on the neighbour of that type that one of the
    argument's values names by that attribute (the first value's, where both name one). An
    argument whose values name no such neighbour gets no row (the table test says so)."""
    rows = []
    for (type_, path), (neighbour_type, neighbour_attribute) in sorted(neighbours().items()):
        arg = spec.args.get(path)
        if type_ != type_of(key) or arg is None:
            continue
        d = {"path": path, "type": neighbour_type, "attribute": neighbour_attribute}
        options = dict(RELATIONS.get((key, d["path"]), {}))
        chosen = options.pop("neighbour", None)
        named = {side: {"%s.%s" % (t, label) for t, label, attribute in
                        _REFERENCE.findall(value or "")
                        if t == d["type"] and attribute == d["attribute"]}
                 for side, value in (("after", arg.after), ("before", arg.before))}
        for side, other in (("before", "after"), ("after", "before")):
            alone = named[side] - named[other]
            if chosen is not None:
                alone &= {chosen}
            if len(alone) == 1:
                neighbour = alone.pop()
                rows.append(Renamed(d["path"], neighbour, d["attribute"],
                                    renamed_name(neighbour), **options))
                break
    return rows


for _tables in TYPES.values():
    for _key, _spec in _tables.items():
        _spec.wire = WIRE.get(_key, {})
        _spec.key = _key
        _spec.own, _spec.creates = OWN.get(_key, (_spec.own, _spec.creates))


# A table's own resource type.


def type_of(key):
    return key.split("/")[0]


def main_address(key):
    parts = key.split("/")
    return "%s.main%s" % (parts[0], "_" + parts[1] if len(parts) > 1 else "")


def specs_of(type_):
    """The tables that serve `type_` (several tables may)."""
    return {k: s for area in TYPES.values() for k, s in area.items() if type_of(k) == type_}


# ---------------------------------------------------------------------------- prerequisites

def area_prerequisites(area, fake, scratch):
    """(files, variables) that an area's configuration needs from outside."""
    if area == "computing":
        import sweep
        files = sweep._certificates(scratch)
        other = os.path.join(scratch, "second")
        os.makedirs(other, exist_ok=True)
        second = sweep._certificates(other)
        files["certs/server2.crt"] = second["certs/server.crt"]
        files["certs/server2.key"] = second["certs/server.key"]
        cert = fake.control("POST", "/_fake/objects/ssl_certificates",
                            {"fqdn": "lb.sweep.example.jp"})
        return files, {"ssl_certificate_id": cert["fqdn_id"]}
    if area == "network":
        certs = [fake.control("POST", "/_fake/objects/ssl_certificates", {"fqdn": fqdn})["fqdn_id"]
                 for fqdn in ("change.sweep.example.jp", "change2.sweep.example.jp")]
        return {}, {"ssl_certificate_id": certs[0], "ssl_certificate_id_2": certs[1]}
    if area == "devops":
        certs = [fake.control("POST", "/_fake/objects/ssl_certificates", {"fqdn": fqdn})["fqdn_id"]
                 for fqdn in ("elb.sweep.example.jp", "elb2.sweep.example.jp")]
        return {}, {"ssl_certificate_id": certs[0], "ssl_certificate_id_2": certs[1]}
    if area == "data":
        fake.control("POST", "/_fake/objects/db_snapshots",
                     {"identifier": "csnap1", "instance": "csnapsrc"})
    return {}, {}


# (type, argument or "apply:<step>", "drift:<argument>" etc.) that fail today for a pending
# fault, with the reason.
PENDING = {
    ("skelvane_security_group_rule", "drift:security_group_names"):
        "a group the rule was put on outside Terraform is not seen: the read looks only at the "
        "groups the state names. The service keeps no owner of a permission: the same one on a "
        "group the state does not name may be another rule resource's (same permission, other "
        "groups), and reporting it would have this rule's update revoke it there",
    ("skelvane_separate_instance_rule/unique", "drift:instance_unique_id"):
        "when the state holds neither instance_id nor instance_unique_id (a rule that had no "
        "servers), a read has nothing that tells which of the two the configuration writes: it "
        "reports the servers by instance_id. Telling them apart needs the attribute the last "
        "plan used kept in the resource's private data, which only the framework writes",
}
