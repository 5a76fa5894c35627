#!/usr/bin/env python3
"""A local, stateful fake of the skelvane computing API, served over HTTPS.

It speaks the EC2-style query protocol (form POST to /api/, signature
version 2, XML answers with "item" lists and the Errors/Error error document)
for key pairs, images, instances and volumes, and offers a control surface
under /_fake/ that the real API never uses: fault injection, delays, out of
band changes, and JSON dumps of the state and of the request log.

It is written from the wire format alone, apart from the C++ client, so that
a fault in the client's encoder or decoder cannot be cancelled by the same
fault here. Standard library only.

  fakecloud.py --port 0 --cert server.pem --key server.key [--config file.json]

The first line on standard output is "PORT <n>". The server listens on
127.0.0.1 only, and exits by itself when its parent process goes away or its
maximum lifetime has passed.
"""

import argparse
import base64
import binascii
import copy
import datetime
import hashlib
import hmac
import http.server
import json
import os
import re
import secrets
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
import uuid
from xml.sax.saxutils import escape

API_VERSION = "3.0"
XML_NAMESPACE = "https://computing.api.localhost/doc/3.0/"
MAX_BODY = 8 * 1024 * 1024
REQUEST_LOG_LIMIT = 10000
# Characters that XML 1.0 cannot carry, not even escaped.
NOT_XML_RE = re.compile("[^\u0009\u000a\u000d\u0020-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")
COMPUTING_HOST_RE = re.compile(r"^([A-Za-z0-9-]+)\.computing\.api\.[A-Za-z0-9.-]+(:\d+)?$")
TIMESTAMP_RE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")
DEFAULT_ACCOUNT = "100000000001"
OTHER_ACCOUNT = "100000000002"
STANDARD_OWNER = "durozuzura"
# Form keys whose values never reach the request log in the clear.
SECRET_KEY_RE = re.compile(r"(^|\.)(Signature|Password|KeyMaterial|SecretAccessKey|PrivateKey|PreSharedKey)$",
                           re.IGNORECASE)

STATE_CODES = {"pending": 0, "running": 16, "shutting-down": 32, "terminated": 48,
               "stopping": 64, "stopped": 80}
DISK_TYPE_NAMES = {"2": "Standard Storage", "3": "High-Speed Storage A",
                   "4": "High-Speed Storage B", "5": "Flash Storage",
                   "6": "Standard Flash Storage A", "7": "Standard Flash Storage B",
                   "8": "High-Speed Flash Storage A", "9": "High-Speed Flash Storage B"}
COMMON_NETWORKS = ("net-COMMON_GLOBAL", "net-COMMON_PRIVATE", "net-MULTI_IP_ADDRESS")

# Seconds each asynchronous transition takes; changed through the control path.
DEFAULT_DELAYS = {
    "instance_start": 0.0,      # pending -> running (run, start, network update)
    "instance_stop": 0.0,       # stopping -> stopped
    "instance_terminate": 0.0,  # shutting-down -> gone
    "volume_create": 0.0,       # creating -> available / in-use
    "volume_attach": 0.0,       # attaching -> in-use
    "volume_detach": 0.0,       # detaching -> available
    "volume_delete": 0.0,       # deleting -> gone
}

DEFAULT_IMAGES = [
    {"image_id": "1001", "name": "Ubuntu Server 22.04 LTS", "owner_id": STANDARD_OWNER,
     "platform": "ubuntu", "is_public": True, "description": "Standard Ubuntu image"},
    {"image_id": "1002", "name": "Rocky Linux 9", "owner_id": STANDARD_OWNER,
     "platform": "rockylinux", "is_public": True, "description": "Standard Rocky Linux image"},
    {"image_id": "1003", "name": "Windows Server 2022 Standard", "owner_id": STANDARD_OWNER,
     "platform": "windows", "is_public": True, "description": "Standard Windows image"},
    {"image_id": "1004", "name": "Shared Base Image", "owner_id": STANDARD_OWNER,
     "platform": "ubuntu", "is_public": True, "description": "Standard base image"},
    {"image_id": "2001", "name": "my-web-image", "owner_id": DEFAULT_ACCOUNT,
     "platform": "ubuntu", "is_public": False, "description": "Own web server image"},
    {"image_id": "2002", "name": "Shared Base Image", "owner_id": DEFAULT_ACCOUNT,
     "platform": "ubuntu", "is_public": False, "description": "Own copy of the base image"},
    {"image_id": "3001", "name": "partner-appliance", "owner_id": OTHER_ACCOUNT,
     "platform": "other", "is_public": True, "description": "Image shared by another user"},
]


class ApiError(Exception):
    """An error answered with the EC2-query error document."""

    def __init__(self, code, message, status=400):
        super().__init__(message)
        self.code = code
        self.message = message
        self.status = status


def not_found(kind, ident):
    return ApiError("Client.InvalidParameterNotFound." + kind,
                    "The specified %s '%s' does not exist." % (kind, ident))


def missing(param):
    return ApiError("Client.InvalidParameterNull." + param,
                    "The parameter '%s' is required." % param)


def invalid(param, value, why=""):
    msg = "The value '%s' of the parameter '%s' is invalid." % (value, param)
    return ApiError("Client.InvalidParameterValue." + param, msg + (" " + why if why else ""))


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def sigv2_escape(text):
    # RFC 3986 unreserved characters stand; every other UTF-8 byte is %XX.
    return urllib.parse.quote(text, safe="-_.~")


def sigv2_string_to_sign(method, host, path, pairs):
    first = {}
    for key, value in pairs:
        if key != "Signature" and key not in first:
            first[key] = value
    names = sorted(first, key=lambda k: k.encode("utf-8"))
    query = "&".join(sigv2_escape(k) + "=" + sigv2_escape(first[k]) for k in names)
    return "\n".join([method, host, urllib.parse.unquote(path) or "/", query])


def sigv2_signature(secret, string_to_sign):
    mac = hmac.new(secret.encode("utf-8"), string_to_sign.encode("utf-8"), hashlib.sha256)
    return base64.b64encode(mac.digest()).decode("ascii")


# ---------------------------------------------------------------- XML output

def xml_text(value):
    return escape(NOT_XML_RE.sub("\ufffd", str(value)))


def render(name, value):
    """Renders a value as XML: dicts are records (in insertion order), lists are
    "item" lists, None is left out, booleans are written true/false."""
    if value is None:
        return ""
    if isinstance(value, dict):
        inner = "".join(render(k, v) for k, v in value.items())
        return "<%s>%s</%s>" % (name, inner, name)
    if isinstance(value, list):
        inner = "".join(render("item", v) for v in value)
        return "<%s>%s</%s>" % (name, inner, name)
    if isinstance(value, bool):
        value = "true" if value else "false"
    return "<%s>%s</%s>" % (name, xml_text(value), name)


def success_document(action, request_id, body):
    inner = render("requestId", request_id) + "".join(render(k, v) for k, v in body.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<%sResponse xmlns="%s">%s</%sResponse>'
            % (action, XML_NAMESPACE, inner, action))


def error_document(code, message, request_id):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Response><Errors><Error>'
            "<Code>%s</Code><Message>%s</Message></Error></Errors>"
            "<RequestID>%s</RequestID></Response>"
            % (xml_text(code), xml_text(message), xml_text(request_id)))


# ---------------------------------------------------------------- form input

class Form:
    """The request's form parameters, with the flat-list rules of the protocol."""

    def __init__(self, pairs):
        self.pairs = pairs
        self.values = {}
        for key, value in pairs:
            self.values.setdefault(key, value)

    def get(self, key, default=None):
        return self.values.get(key, default)

    def has(self, key):
        return key in self.values

    def required(self, key):
        if key not in self.values:
            raise missing(key)
        return self.values[key]

    def indexes(self, prefix):
        found = set()
        for key in self.values:
            if key.startswith(prefix + "."):
                head = key[len(prefix) + 1:].split(".", 1)[0]
                if head.isascii() and head.isdigit():
                    found.add(int(head))
        return sorted(found)

    def text_list(self, prefix):
        """None when absent; [] for the bare key; else the numbered entries."""
        nums = self.indexes(prefix)
        if nums:
            return [self.values.get("%s.%d" % (prefix, n), "") for n in nums]
        return [] if prefix in self.values else None

    def record_list(self, prefix):
        """Numbered records as sub-forms: Prefix.n.Member -> {"Member": value}."""
        out = []
        for n in self.indexes(prefix):
            head = "%s.%d." % (prefix, n)
            out.append(Form([(k[len(head):], v) for k, v in self.pairs if k.startswith(head)]))
        return out

    def filters(self):
        out = []
        for f in self.record_list("Filter"):
            name = f.get("Name")
            if name is None:
                raise missing("Filter.Name")
            out.append((name, f.text_list("Value") or []))
        return out

    def integer(self, key, default=None):
        value = self.values.get(key)
        if value is None or value == "":
            return default
        try:
            return int(value)
        except ValueError:
            raise invalid(key, value)

    def boolean(self, key):
        value = self.values.get(key)
        if value is None:
            return None
        if value.lower() in ("true", "1"):
            return True
        if value.lower() in ("false", "0"):
            return False
        raise invalid(key, value)


def apply_filters(objects, filters, fields):
    result = []
    for obj in objects:
        keep = True
        for name, values in filters:
            getter = fields.get(name)
            if getter is None:
                raise invalid("Filter.Name", name, "Unknown filter.")
            if values and str(getter(obj)) not in values:
                keep = False
        if keep:
            result.append(obj)
    return result


# ---------------------------------------------------------------- state

def key_fingerprint(material_b64):
    """MD5 fingerprint of an imported public key, as colon-separated hex.

    The key arrives Base64-encoded; inside is either an OpenSSH public key line
    (the fingerprint is taken over its key blob) or raw key bytes."""
    try:
        raw = base64.b64decode("".join(material_b64.split()), validate=True)
    except (binascii.Error, ValueError):
        raise invalid("PublicKeyMaterial", "(not shown)", "The key material is not Base64.")
    if not raw:
        raise invalid("PublicKeyMaterial", "(empty)")
    blob = raw
    try:
        fields = raw.decode("ascii").split()
        if len(fields) >= 2 and (fields[0].startswith("ssh-") or fields[0].startswith("ecdsa-")):
            blob = base64.b64decode(fields[1], validate=True)
    except (UnicodeDecodeError, binascii.Error, ValueError):
        blob = raw
    digest = hashlib.md5(blob).hexdigest()
    return ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))


def checked_delays(delays):
    if not isinstance(delays, dict):
        raise ValueError("delays must be an object of names and seconds")
    out = {}
    for name, value in delays.items():
        if name not in DEFAULT_DELAYS:
            raise ValueError("unknown delay %r (one of %s)" % (name, ", ".join(DEFAULT_DELAYS)))
        if isinstance(value, bool) or not isinstance(value, (int, float)) \
                or not 0 <= value <= 3600:
            raise ValueError("delay %r must be between 0 and 3600 seconds" % name)
        out[name] = float(value)
    return out


def set_fields(obj, fields):
    for key, value in fields.items():
        if key not in obj or key.startswith("_"):
            raise ValueError("unknown field %r" % key)
        obj[key] = value


def make_key_material():
    # A throw-away key of the right look; nothing ever uses it to log in.
    body = base64.encodebytes(secrets.token_bytes(1190)).decode("ascii")
    material = "-----BEGIN RSA PRIVATE KEY-----\n%s-----END RSA PRIVATE KEY-----\n" % body
    public_line = "ssh-rsa " + base64.b64encode(secrets.token_bytes(279)).decode("ascii")
    return material, base64.b64encode(public_line.encode("ascii")).decode("ascii")


class State:
    """All objects of the fake cloud; every access holds the lock."""

    def __init__(self, config):
        self.lock = threading.RLock()
        self.delays = dict(DEFAULT_DELAYS)
        self.delays.update(checked_delays(config.get("delays", {})))
        self.key_pairs = {}
        self.instances = {}
        self.volumes = {}
        self.images = {}
        self.counter = 0
        for image in config.get("images", DEFAULT_IMAGES):
            self.add_image(image)
        seed = config.get("seed", {})
        for kind in ("key_pairs", "instances", "volumes"):
            for obj in seed.get(kind, []):
                self.seed(kind, obj, region="jp-east-1")

    def next_number(self):
        self.counter += 1
        return self.counter

    def unique(self, prefix):
        return "%s-%08x" % (prefix, secrets.randbits(32))

    # ---- lazy state transitions: objects carry (deadline, updates) steps.

    def schedule(self, obj, delay_name, updates, remove=False):
        deadline = time.monotonic() + float(self.delays.get(delay_name, 0.0))
        obj["_next"] = (deadline, updates, remove)

    def advance(self, settle=False):
        """Applies the transitions that are due (all of them when settling)."""
        now = float("inf") if settle else time.monotonic()
        for table in (self.instances, self.volumes):
            for key in list(table):
                obj = table[key]
                step = obj.get("_next")
                if step is None or step[0] > now:
                    continue
                obj.pop("_next")
                if step[2]:
                    del table[key]
                    self.after_remove(obj)
                    continue
                for field, value in step[1].items():
                    if field == "attachment_status":
                        for att in obj["attachments"]:
                            att["status"] = value
                    else:
                        obj[field] = value

    def after_remove(self, obj):
        if "volume_id" in obj:
            return
        for volume in self.volumes.values():
            volume["attachments"] = [a for a in volume["attachments"]
                                     if a["instance_id"] != obj["instance_id"]]
            if not volume["attachments"] and volume["status"] == "in-use":
                volume["status"] = "available"

    # ---- out-of-band object management (control path and seeding)

    def add_image(self, spec):
        if not spec.get("image_id"):
            raise ValueError("an image needs an image_id")
        image = {"image_id": str(spec["image_id"]), "name": spec.get("name", ""),
                 "owner_id": spec.get("owner_id", DEFAULT_ACCOUNT),
                 "platform": spec.get("platform", "linux"),
                 "is_public": bool(spec.get("is_public", False)),
                 "description": spec.get("description", ""),
                 "state": spec.get("state", "available"),
                 "size": str(spec.get("size", 40)),
                 "root_device_name": spec.get("root_device_name", "/dev/sda1")}
        self.images[image["image_id"]] = image
        return image

    def seed(self, kind, spec, region):
        """Adds an object out of band, in its settled state; `spec` holds the
        record's own field names (as the state dump shows them)."""
        spec = dict(spec)
        region = spec.pop("region", region)
        if kind == "images":
            return self.add_image(spec)
        if kind == "key_pairs":
            pairs = [("KeyName", spec.pop("key_name", "")),
                     ("Description", spec.pop("description", "")),
                     ("PublicKeyMaterial",
                      spec.pop("public_key_material", None) or make_key_material()[1])]
            obj = self.key_pairs[self.import_key_pair(Form(pairs))["keyName"]]
        elif kind == "instances":
            pairs = [("ImageId", spec.pop("image_id", "1001"))]
            if "instance_id" in spec:
                pairs.append(("InstanceId", spec.pop("instance_id")))
            name = self.run_instances(Form(pairs), region)["instancesSet"][0]["instanceId"]
            obj = self.instances[name]
            obj["state"] = "running"
        elif kind == "volumes":
            pairs = [("Size", str(spec.pop("size", 100)))]
            if "volume_id" in spec:
                pairs.append(("VolumeId", spec.pop("volume_id")))
            obj = self.volumes[self.create_volume(Form(pairs), region)["volumeId"]]
            obj["status"] = "available"
        else:
            raise KeyError(kind)
        obj.pop("_next", None)
        try:
            set_fields(obj, spec)
        except ValueError:
            table = self.table(kind)
            del table[next(k for k, v in table.items() if v is obj)]
            raise
        return obj

    def table(self, kind):
        return {"key_pairs": self.key_pairs, "instances": self.instances,
                "volumes": self.volumes, "images": self.images}[kind]

    def dump(self):
        def clean(obj):
            return {k: v for k, v in obj.items() if not k.startswith("_")}
        self.advance()
        return {"key_pairs": [clean(o) for o in self.key_pairs.values()],
                "instances": [clean(o) for o in self.instances.values()],
                "volumes": [clean(o) for o in self.volumes.values()],
                "images": [clean(o) for o in self.images.values()],
                "delays": dict(self.delays)}

    # ---- key pairs

    def import_key_pair(self, form):
        name = form.required("KeyName")
        material = form.required("PublicKeyMaterial")
        if not name:
            raise invalid("KeyName", name)
        if name in self.key_pairs:
            raise ApiError("Client.InvalidParameterDuplicate.KeyName",
                           "The key pair '%s' already exists." % name)
        fingerprint = key_fingerprint(material)
        self.key_pairs[name] = {"key_name": name, "fingerprint": fingerprint,
                                "description": form.get("Description", "")}
        return {"keyName": name, "keyFingerprint": fingerprint}

    def create_key_pair(self, form):
        name = form.required("KeyName")
        form.required("Password")
        material, public = make_key_material()
        out = self.import_key_pair(Form([("KeyName", name), ("PublicKeyMaterial", public),
                                         ("Description", form.get("Description", ""))]))
        return {"keyName": out["keyName"], "keyFingerprint": out["keyFingerprint"],
                "keyMaterial": material, "description": form.get("Description", "")}

    def key_pair(self, name):
        return self.find(self.key_pairs, "KeyPair", name)

    @staticmethod
    def find(table, kind, name):
        if name not in table:
            raise not_found(kind, name)
        return table[name]

    @staticmethod
    def select(form, key, table, kind):
        """The objects named by the flat list `key` (all when it names none)."""
        names = form.text_list(key)
        if names:
            return [State.find(table, kind, n) for n in dict.fromkeys(names)]
        return list(table.values())

    def describe_key_pairs(self, form):
        selected = apply_filters(self.select(form, "KeyName", self.key_pairs, "KeyPair"), form.filters(), {
            "key-name": lambda k: k["key_name"], "fingerprint": lambda k: k["fingerprint"]})
        items = []
        for kp in selected:
            users = [{"instanceId": i["instance_id"], "regionName": i["region"]}
                     for i in self.instances.values() if i["key_name"] == kp["key_name"]]
            items.append({"keyName": kp["key_name"], "keyFingerprint": kp["fingerprint"],
                          "description": kp["description"], "instancesSet": users})
        return {"keySet": items}

    def modify_key_pair(self, form):
        attribute = form.required("Attribute")
        name = form.required("KeyName")
        value = form.required("Value")
        kp = self.key_pair(name)
        if attribute != "description":
            raise invalid("Attribute", attribute)
        kp["description"] = value
        return {"attribute": attribute, "value": value, "return": True}

    def delete_key_pair(self, form):
        name = form.required("KeyName")
        self.key_pair(name)
        del self.key_pairs[name]
        return {"return": True}

    # ---- images

    def describe_images(self, form):
        images = list(self.images.values())
        ids = form.text_list("ImageId")
        if ids:
            for image_id in ids:
                if image_id not in self.images:
                    raise not_found("Image", image_id)
            images = [i for i in images if i["image_id"] in ids]
        names = [n for n in (form.text_list("ImageName") or []) if n]
        if names:
            images = [i for i in images if i["name"] in names]
        owners = [o for o in (form.text_list("Owner") or []) if o]
        if owners:
            def owned(image):
                for owner in owners:
                    if owner == "self" and image["owner_id"] == DEFAULT_ACCOUNT:
                        return True
                    if owner == "other" and image["owner_id"] not in (DEFAULT_ACCOUNT,
                                                                        STANDARD_OWNER):
                        return True
                    if owner == image["owner_id"]:
                        return True
                return False
            images = [i for i in images if owned(i)]
        images = apply_filters(images, form.filters(), {
            "image-id": lambda i: i["image_id"], "name": lambda i: i["name"],
            "owner-id": lambda i: i["owner_id"], "platform": lambda i: i["platform"],
            "state": lambda i: i["state"]})
        items = []
        for i in images:
            items.append({
                "imageId": i["image_id"], "imageLocation": i["name"], "imageState": i["state"],
                "imageOwnerId": i["owner_id"], "isPublic": i["is_public"],
                "architecture": "x86_64", "imageType": "machine", "platform": i["platform"],
                "name": i["name"], "description": i["description"],
                "rootDeviceType": "ebs", "rootDeviceName": i["root_device_name"],
                "ulmixImageSize": i["size"], "productCodes": [],
                "blockDeviceMapping": [{"deviceName": i["root_device_name"],
                                        "ebs": {"snapshotId": "", "volumeSize": i["size"],
                                                "deleteOnTermination": "true"}}]})
        return {"imagesSet": items}

    # ---- instances

    def instance(self, name):
        return self.find(self.instances, "Instance", name)

    def instances_of(self, form):
        names = form.text_list("InstanceId")
        if names is None:
            raise missing("InstanceId")
        return [self.instance(n) for n in dict.fromkeys(names)]

    def address(self, kind):
        n = self.next_number()
        if kind == "public":
            return "203.0.113.%d" % (n % 250 + 1)
        return "10.%d.%d.%d" % (n // 62500 % 250, n // 250 % 250, n % 250 + 1)

    def network_interfaces(self, form, inst):
        entries = form.record_list("NetworkInterface")
        if not entries:
            entries = [Form([("NetworkId", "net-COMMON_GLOBAL")]),
                       Form([("NetworkId", "net-COMMON_PRIVATE")])]
        nics = []
        for field in ("ip_type", "ip_address", "private_ip_type", "private_ip_address"):
            inst[field] = ""
        for index, entry in enumerate(entries):
            network_id = entry.get("NetworkId") or ""
            network_name = entry.get("NetworkName") or ""
            if not network_id and not network_name:
                continue
            if not network_id:
                network_id = "net-" + hashlib.md5(network_name.encode()).hexdigest()[:8]
            ip = entry.get("IpAddress")
            nic = {"network_id": network_id, "network_name": network_name,
                   "device_index": entry.get("DeviceIndex", str(index)),
                   "security_group_ids": entry.text_list("SecurityGroupId") or []}
            if network_id == "net-COMMON_GLOBAL":
                inst["ip_type"] = "elastic" if ip and ip != "static" else "static"
                inst["ip_address"] = ip if ip and ip != "static" else self.address("public")
                nic["private_ip_address"] = inst["ip_address"]
            elif network_id == "net-COMMON_PRIVATE":
                inst["private_ip_type"] = "elastic" if ip and ip != "static" else "static"
                inst["private_ip_address"] = (ip if ip and ip != "static"
                                              else self.address("private"))
                nic["private_ip_address"] = inst["private_ip_address"]
            else:
                nic["private_ip_address"] = (ip if ip and ip != "static"
                                             else self.address("private"))
            nics.append(nic)
        return nics

    def run_instances(self, form, region):
        image_id = form.required("ImageId")
        if image_id not in self.images:
            raise not_found("Image", image_id)
        key_name = form.get("KeyName", "")
        if key_name:
            self.key_pair(key_name)
        count = form.integer("MaxCount", form.integer("MinCount", 1))
        if count < 1 or count > 20:
            raise invalid("MaxCount", count)
        base = form.get("InstanceId") or ""
        names = [base if i == 0 else "%s%d" % (base, i + 1) for i in range(count)] if base \
            else ["server%06d" % self.next_number() for _ in range(count)]
        for name in names:
            if name in self.instances:
                raise ApiError("Client.InvalidParameterDuplicate.Instance",
                               "The instance '%s' already exists." % name)
        reservation = self.unique("r")
        zone = form.get("Placement.AvailabilityZone") or region + "a"
        groups = form.text_list("SecurityGroup") or []
        created = []
        for name in names:
            inst = {"instance_id": name, "unique_id": self.unique("i"),
                    "reservation_id": reservation, "region": region,
                    "image_id": image_id, "image_name": self.images[image_id]["name"],
                    "platform": self.images[image_id]["platform"],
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
            inst["network_interfaces"] = self.network_interfaces(form, inst)
            self.schedule(inst, "instance_start", {"state": "running"})
            self.instances[name] = inst
            created.append(inst)
        return {"reservationId": reservation, "ownerId": DEFAULT_ACCOUNT,
                "groupSet": [{"groupId": g} for g in groups],
                "instancesSet": [self.run_item(i) for i in created]}

    def state_doc(self, state):
        return {"code": STATE_CODES.get(state, 0), "name": state}

    def run_item(self, inst):
        return {"instanceId": inst["instance_id"], "instanceUniqueId": inst["unique_id"],
                "imageId": inst["image_id"], "instanceState": self.state_doc(inst["state"]),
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

    def block_devices(self, inst):
        devices = []
        for vol in self.volumes.values():
            for att in vol["attachments"]:
                if att["instance_id"] == inst["instance_id"]:
                    devices.append({"deviceName": att["device"], "ebs": {
                        "volumeId": vol["volume_id"], "volumeUniqueId": vol["unique_id"],
                        "status": att["status"], "attachTime": att["attach_time"],
                        "deleteOnTermination": "false"}})
        return devices

    def describe_item(self, inst):
        return {
            "instanceId": inst["instance_id"], "instanceUniqueId": inst["unique_id"],
            "imageId": inst["image_id"], "imageName": inst["image_name"],
            "instanceState": self.state_doc(inst["state"]),
            "privateDnsName": "", "dnsName": "", "reason": "",
            "keyName": inst["key_name"], "amiLaunchIndex": "0",
            "instanceType": inst["instance_type"], "launchTime": inst["launch_time"],
            "placement": {"availabilityZone": inst["availability_zone"]},
            "platform": inst["platform"], "monitoring": {"state": inst["monitoring"]},
            "privateIpAddress": inst["private_ip_address"],
            "ulmixPrivateIpType": inst["private_ip_type"],
            "ipAddress": inst["ip_address"], "ipType": inst["ip_type"],
            "architecture": "x86_64", "rootDeviceType": "ebs", "rootDeviceName": "/dev/sda1",
            "blockDeviceMapping": self.block_devices(inst),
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
                for n in inst["network_interfaces"]],
        }

    def describe_instances(self, form):
        selected = apply_filters(self.select(form, "InstanceId", self.instances, "Instance"), form.filters(), {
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
            res["instancesSet"].append(self.describe_item(inst))
        return {"reservationSet": list(reservations.values())}

    def change_states(self, form, change):
        items = []
        for inst in self.instances_of(form):
            previous = inst["state"]
            change(inst)
            items.append({"instanceId": inst["instance_id"],
                          "instanceUniqueId": inst["unique_id"],
                          "previousState": self.state_doc(previous),
                          "currentState": self.state_doc(inst["state"])})
        return items

    def start_instances(self, form):
        def start(inst):
            if inst["state"] in ("stopped", "stopping"):
                inst["state"] = "pending"
                self.schedule(inst, "instance_start", {"state": "running"})
            if form.has("UserData"):
                inst["user_data"] = form.get("UserData")
                inst["user_data_encoding"] = form.get("UserData.Encoding")
            if form.text_list("InstanceType"):
                inst["instance_type"] = form.text_list("InstanceType")[0]
        self.require_states(form, ("stopped", "stopping", "running", "pending"), "start")
        items = self.change_states(form, start)
        for item in items:
            item["tenancy"] = "default"
        return {"instancesSet": items}

    def stop_instances(self, form):
        def stop(inst):
            if inst["state"] in ("running", "pending"):
                inst["state"] = "stopping"
                self.schedule(inst, "instance_stop", {"state": "stopped"})
        self.require_states(form, ("stopped", "stopping", "running", "pending"), "stop")
        items = self.change_states(form, stop)
        for item in items:
            item["tenancy"] = "default"
        return {"instancesSet": items}

    def require_states(self, form, allowed, verb):
        for inst in self.instances_of(form):
            if inst["state"] not in allowed:
                raise ApiError("Client.Inoperable.Instance",
                               "The instance '%s' in the state '%s' cannot %s."
                               % (inst["instance_id"], inst["state"], verb))

    def reboot_instances(self, form):
        self.require_states(form, ("running",), "reboot")
        for inst in self.instances_of(form):
            if form.has("UserData"):
                inst["user_data"] = form.get("UserData")
                inst["user_data_encoding"] = form.get("UserData.Encoding")
        return {"return": True}

    def terminate_instances(self, form):
        for inst in self.instances_of(form):
            if inst["disable_api_termination"]:
                raise ApiError("Client.Inoperable.Instance.DisableApiTermination",
                               "The instance '%s' is protected from termination."
                               % inst["instance_id"])

        def terminate(inst):
            if inst["state"] != "shutting-down":
                inst["state"] = "shutting-down"
                self.schedule(inst, "instance_terminate", {}, remove=True)
        return {"instancesSet": self.change_states(form, terminate)}

    def describe_instance_attribute(self, form):
        inst = self.instance(form.required("InstanceId"))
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
            "blockDeviceMapping": lambda: self.block_devices(inst),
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

    def modify_instance_attribute(self, form):
        attribute = form.required("Attribute")
        inst = self.instance(form.required("InstanceId"))
        value = form.required("Value")
        if attribute == "instanceName":
            if not value:
                raise invalid("Value", value)
            if value != inst["instance_id"] and value in self.instances:
                raise ApiError("Client.InvalidParameterDuplicate.Instance",
                               "The instance '%s' already exists." % value)
            old = inst["instance_id"]
            del self.instances[old]
            inst["instance_id"] = value
            self.instances[value] = inst
            for vol in self.volumes.values():
                for att in vol["attachments"]:
                    if att["instance_id"] == old:
                        att["instance_id"] = value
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

    def update_network_interfaces(self, form):
        inst = self.instance(form.required("InstanceId"))
        inst["network_interfaces"] = self.network_interfaces(form, inst)
        if inst["state"] == "running":
            inst["state"] = "pending"
            self.schedule(inst, "instance_start", {"state": "running"})
        return {"return": True}

    def deregister_from_security_group(self, form):
        group = form.required("GroupName")
        for inst in self.instances_of(form):
            if group not in inst["security_groups"]:
                raise ApiError("Client.InvalidParameterNotFound.SecurityGroup",
                               "The instance '%s' is not in the security group '%s'."
                               % (inst["instance_id"], group))
            inst["security_groups"].remove(group)
        return {"return": True}

    # ---- volumes

    def volume(self, name):
        return self.find(self.volumes, "Volume", name)

    def instance_for_volume(self, form):
        if form.get("InstanceId"):
            return self.instance(form.get("InstanceId"))
        if form.get("InstanceUniqueId"):
            for inst in self.instances.values():
                if inst["unique_id"] == form.get("InstanceUniqueId"):
                    return inst
            raise not_found("Instance", form.get("InstanceUniqueId"))
        return None

    def attach(self, vol, inst, final_status, delay_name):
        device = "/dev/sd%s" % "bcdefghijklmnop"[len(self.block_devices(inst)) % 15]
        att = {"instance_id": inst["instance_id"], "instance_unique_id": inst["unique_id"],
               "device": device, "status": "attaching", "attach_time": now_text()}
        vol["attachments"] = [att]
        self.schedule(vol, delay_name, {"status": final_status, "attachment_status": "attached"})
        return att

    def create_volume(self, form, region):
        size_text = form.required("Size")
        try:
            size = int(size_text)
        except ValueError:
            raise invalid("Size", size_text)
        if size <= 0 or size > 8000:
            raise invalid("Size", size_text)
        name = form.get("VolumeId") or "vol%06d" % self.next_number()
        if name in self.volumes:
            raise ApiError("Client.InvalidParameterDuplicate.Volume",
                           "The volume '%s' already exists." % name)
        inst = self.instance_for_volume(form)
        accounting = form.get("AccountingType") or "2"
        vol = {"volume_id": name, "unique_id": self.unique("vol"), "size": size,
               "disk_type": form.get("DiskType") or "3", "accounting_type": accounting,
               "next_month_accounting_type": accounting,
               "description": form.get("Description", ""), "status": "creating",
               "availability_zone": inst["availability_zone"] if inst else region + "a",
               "create_time": now_text(), "attachments": [], "region": region}
        self.volumes[name] = vol
        if inst:
            self.attach(vol, inst, "in-use", "volume_create")
        else:
            self.schedule(vol, "volume_create", {"status": "available"})
        return {"volumeId": name, "volumeUniqueId": vol["unique_id"], "size": size,
                "diskType": self.disk_type_name(vol), "snapshotId": "",
                "availabilityZone": vol["availability_zone"], "status": vol["status"],
                "createTime": vol["create_time"], "accountingType": accounting,
                "description": vol["description"]}

    def disk_type_name(self, vol):
        return DISK_TYPE_NAMES.get(vol["disk_type"], vol["disk_type"])

    def describe_volumes(self, form):
        selected = apply_filters(self.select(form, "VolumeId", self.volumes, "Volume"), form.filters(), {
            "volume-id": lambda v: v["volume_id"], "status": lambda v: v["status"],
            "size": lambda v: v["size"],
            "attachment.instance-id": lambda v: ",".join(
                a["instance_id"] for a in v["attachments"])})
        items = []
        for v in selected:
            items.append({
                "volumeId": v["volume_id"], "volumeUniqueId": v["unique_id"],
                "size": str(v["size"]), "diskType": self.disk_type_name(v),
                "snapshotId": "", "availabilityZone": v["availability_zone"],
                "status": v["status"], "createTime": v["create_time"],
                "accountingType": v["accounting_type"],
                "nextMonthAccountingType": v["next_month_accounting_type"],
                "description": v["description"],
                "attachmentSet": [{"volumeId": v["volume_id"],
                                   "volumeUniqueId": v["unique_id"],
                                   "instanceId": a["instance_id"],
                                   "instanceUniqueId": a["instance_unique_id"],
                                   "device": a["device"], "status": a["status"],
                                   "attachTime": a["attach_time"],
                                   "deleteOnTermination": "false"}
                                  for a in v["attachments"]]})
        return {"volumeSet": items}

    def attachment_doc(self, vol, att):
        return {"volumeId": vol["volume_id"], "volumeUniqueId": vol["unique_id"],
                "instanceId": att["instance_id"] if att else "",
                "instanceUniqueId": att["instance_unique_id"] if att else "",
                "device": att["device"] if att else "",
                "status": att["status"] if att else vol["status"],
                "attachTime": att["attach_time"] if att else ""}

    def attach_volume(self, form):
        inst_name = form.required("InstanceId")
        vol = self.volume(form.required("VolumeId"))
        inst = self.instance(inst_name)
        if vol["status"] != "available":
            raise ApiError("Client.Inoperable.Volume.InUse",
                           "The volume '%s' is %s." % (vol["volume_id"], vol["status"]))
        vol["status"] = "attaching"
        att = self.attach(vol, inst, "in-use", "volume_attach")
        if form.get("Device"):
            att["device"] = form.get("Device")
        return self.attachment_doc(vol, att)

    def detach_volume(self, form):
        vol = self.volume(form.required("VolumeId"))
        inst_name = form.get("InstanceId") or ""
        if not vol["attachments"]:
            # Nothing to detach: callers detach before every delete.
            return self.attachment_doc(vol, None)
        att = vol["attachments"][0]
        if inst_name and inst_name != att["instance_id"]:
            raise ApiError("Client.InvalidParameterValue.InstanceId",
                           "The volume '%s' is not attached to the instance '%s'."
                           % (vol["volume_id"], inst_name))
        if vol["status"] not in ("in-use", "attaching"):
            raise ApiError("Client.Inoperable.Volume",
                           "The volume '%s' is %s." % (vol["volume_id"], vol["status"]))
        att["status"] = "detaching"
        vol["status"] = "detaching"
        doc = self.attachment_doc(vol, att)
        self.schedule(vol, "volume_detach", {"status": "available", "attachments": []})
        return doc

    def extend_volume(self, form):
        vol = self.volume(form.required("VolumeId"))
        reboot = form.get("UlmixReboot", "")
        if reboot not in ("", "force", "true", "false"):
            raise invalid("UlmixReboot", reboot)
        if vol["size"] + 100 > 8000:
            raise invalid("VolumeId", vol["volume_id"], "The volume is at its largest size.")
        # The request names no size: the service grows the volume one step.
        vol["size"] += 100
        return {"return": "true"}

    def modify_volume(self, form):
        vol = self.volume(form.required("VolumeId"))
        attribute = form.get("Attribute", "")
        value = form.get("Value", "")
        if attribute == "accountingType":
            if value not in ("1", "2"):
                raise invalid("Value", value)
            vol["next_month_accounting_type"] = value
        elif attribute == "volumeName":
            if not value:
                raise invalid("Value", value)
            if value != vol["volume_id"] and value in self.volumes:
                raise ApiError("Client.InvalidParameterDuplicate.Volume",
                               "The volume '%s' already exists." % value)
            del self.volumes[vol["volume_id"]]
            vol["volume_id"] = value
            self.volumes[value] = vol
        elif attribute == "description":
            vol["description"] = value
        else:
            raise invalid("Attribute", attribute)
        return {"return": True}

    def delete_volume(self, form):
        vol = self.volume(form.required("VolumeId"))
        if vol["status"] in ("in-use", "attaching", "detaching", "creating"):
            raise ApiError("Client.Inoperable.Volume.InUse",
                           "The volume '%s' is %s." % (vol["volume_id"], vol["status"]))
        if vol["status"] != "deleting":
            vol["status"] = "deleting"
            self.schedule(vol, "volume_delete", {}, remove=True)
        return {"return": True}


# Action -> (handler, whether it takes the region). Each handler runs under the lock.
ACTIONS = {
    "CreateKeyPair": (State.create_key_pair, False),
    "ImportKeyPair": (State.import_key_pair, False),
    "DescribeKeyPairs": (State.describe_key_pairs, False),
    "UlmixModifyKeyPairAttribute": (State.modify_key_pair, False),
    "DeleteKeyPair": (State.delete_key_pair, False),
    "DescribeImages": (State.describe_images, False),
    "RunInstances": (State.run_instances, True),
    "DescribeInstances": (State.describe_instances, False),
    "StartInstances": (State.start_instances, False),
    "StopInstances": (State.stop_instances, False),
    "RebootInstances": (State.reboot_instances, False),
    "TerminateInstances": (State.terminate_instances, False),
    "DescribeInstanceAttribute": (State.describe_instance_attribute, False),
    "ModifyInstanceAttribute": (State.modify_instance_attribute, False),
    "UlmixUpdateInstanceNetworkInterfaces": (State.update_network_interfaces, False),
    "DeregisterInstancesFromSecurityGroup": (State.deregister_from_security_group, False),
    "CreateVolume": (State.create_volume, True),
    "DescribeVolumes": (State.describe_volumes, False),
    "AttachVolume": (State.attach_volume, False),
    "DetachVolume": (State.detach_volume, False),
    "ExtendVolumeSize": (State.extend_volume, False),
    "ModifyVolumeAttribute": (State.modify_volume, False),
    "DeleteVolume": (State.delete_volume, False),
}


# ---------------------------------------------------------------- faults

FAULT_KINDS = ("error", "server", "malformed", "delay", "drop", "empty")


class Faults:
    """Queued faults: each matches an Action (or "*") for its next `count` calls."""

    def __init__(self):
        self.lock = threading.Lock()
        self.items = []
        self.serial = 0

    def add(self, spec):
        kind = spec.get("kind", "error")
        if kind not in FAULT_KINDS:
            raise ValueError("unknown fault kind %r (one of %s)" % (kind, ", ".join(FAULT_KINDS)))
        count = spec.get("count", 1)
        if count is not None and (not isinstance(count, int) or count < 1):
            raise ValueError("count must be a positive integer or null (unlimited)")
        delay = float(spec.get("delay", 0))
        if delay < 0 or delay > 600:
            raise ValueError("delay must be between 0 and 600 seconds")
        status = int(spec.get("status", 503 if kind == "server" else
                              500 if kind in ("error", "empty") else 200))
        if not 100 <= status <= 599:
            raise ValueError("status must be an HTTP status code")
        with self.lock:
            self.serial += 1
            fault = {"id": self.serial, "action": spec.get("action", "*"), "kind": kind,
                     "count": count, "status": status, "delay": delay,
                     "code": spec.get("code", "Server.InternalError"),
                     "message": spec.get("message", "An injected fault.")}
            self.items.append(fault)
            return dict(fault)

    def take(self, action):
        with self.lock:
            for fault in self.items:
                if fault["action"] in ("*", action):
                    if fault["count"] is not None:
                        fault["count"] -= 1
                        if fault["count"] == 0:
                            self.items.remove(fault)
                    return dict(fault)
        return None

    def list(self):
        with self.lock:
            return [dict(f) for f in self.items]

    def clear(self):
        with self.lock:
            self.items.clear()


# ---------------------------------------------------------------- server

class FakeCloud:
    def __init__(self, config):
        self.config = config
        self.credentials = {"FAKEACCESSKEY": "FAKESECRETKEY"}
        self.max_skew = 900.0
        self.strict_host = True
        self.state = State(config)
        self.configure({k: v for k, v in config.items()
                        if k in ("credentials", "max_skew", "strict_host")})
        self.faults = Faults()
        for fault in config.get("faults", []):
            self.faults.add(fault)
        self.log_lock = threading.Lock()
        self.requests = []

    def record(self, entry):
        with self.log_lock:
            self.requests.append(entry)
            del self.requests[:-REQUEST_LOG_LIMIT]

    def reset(self):
        with self.state.lock:
            self.state = State(self.config)
        self.faults.clear()
        with self.log_lock:
            self.requests.clear()

    def configure(self, spec):
        if "delays" in spec:
            delays = checked_delays(spec["delays"])
            with self.state.lock:
                self.state.delays.update(delays)
        if "credentials" in spec:
            creds = spec["credentials"]
            if not isinstance(creds, dict) or not all(
                    isinstance(k, str) and isinstance(v, str) for k, v in creds.items()):
                raise ValueError("credentials must map access keys to secret keys")
            self.credentials = dict(creds)
        if "max_skew" in spec:
            self.max_skew = float(spec["max_skew"])
        if "strict_host" in spec:
            self.strict_host = bool(spec["strict_host"])

    def authenticate(self, form, host, path):
        """Checks the signature-version-2 signature; raises ApiError when it fails."""
        access = form.get("AccessKeyId")
        if not access or form.get("Signature") is None:
            raise ApiError("Client.AuthFailure", "The request is not signed.", 401)
        secret = self.credentials.get(access)
        if secret is None:
            raise ApiError("Client.AuthFailure", "The access key is not known.", 401)
        if form.get("SignatureVersion") != "2" or form.get("SignatureMethod") != "HmacSHA256":
            raise ApiError("Client.AuthFailure",
                           "Only SignatureVersion 2 with HmacSHA256 is accepted.", 401)
        stamp = form.get("Timestamp", "")
        if not TIMESTAMP_RE.match(stamp):
            raise ApiError("Client.AuthFailure", "The Timestamp is missing or malformed.", 401)
        try:
            signed_at = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ").replace(
                tzinfo=datetime.timezone.utc)
        except ValueError:
            raise ApiError("Client.AuthFailure", "The Timestamp is not a valid time.", 401)
        skew = abs((datetime.datetime.now(datetime.timezone.utc) - signed_at).total_seconds())
        if self.max_skew > 0 and skew > self.max_skew:
            raise ApiError("Client.AuthFailure", "The request has expired.", 401)
        expected = sigv2_signature(secret, sigv2_string_to_sign("POST", host, path, form.pairs))
        if not hmac.compare_digest(expected.encode(), form.get("Signature").encode()):
            raise ApiError("Client.SignatureDoesNotMatch",
                           "The request signature does not match.", 403)

    def call(self, action, form, region):
        if action not in ACTIONS:
            raise ApiError("Client.InvalidAction",
                           "The action '%s' is not valid for this web service." % action)
        if form.get("Version") != API_VERSION:
            raise invalid("Version", form.get("Version", ""))
        handler, with_region = ACTIONS[action]
        state = self.state
        with state.lock:
            state.advance()
            # Work on a copy so that a failing call leaves no half-done change.
            snapshot = (copy.deepcopy(state.key_pairs), copy.deepcopy(state.instances),
                        copy.deepcopy(state.volumes))
            try:
                return handler(state, form, region) if with_region else handler(state, form)
            except Exception:
                state.key_pairs, state.instances, state.volumes = snapshot
                raise


def mask(form_pairs):
    out = []
    for key, value in form_pairs:
        if SECRET_KEY_RE.search(key):
            value = "****"
        elif key == "AccessKeyId":
            value = value[:4] + "****" if len(value) > 4 else "****"
        out.append([key, value])
    return out


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fakecloud/1.0"
    timeout = 120

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("fakecloud: " + (fmt % args) + "\n")

    @property
    def cloud(self):
        return self.server.cloud

    def send(self, status, body, content_type="text/xml;charset=UTF-8"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_json(self, status, value):
        self.send(status, json.dumps(value, indent=1, sort_keys=True) + "\n",
                  "application/json")

    def read_body(self):
        # After a refused body the connection's byte stream is no longer in step.
        keep = self.close_connection
        self.close_connection = True
        body = self._read_body()
        self.close_connection = keep
        return body

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            raise ApiError("Client.MalformedRequest", "Chunked bodies are not accepted.", 411)
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            size = int(length)
        except ValueError:
            raise ApiError("Client.MalformedRequest", "The Content-Length is not a number.")
        if size < 0 or size > MAX_BODY:
            raise ApiError("Client.MalformedRequest", "The request body is too large.", 413)
        return self.rfile.read(size)

    # ---- HTTP verbs

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/_fake/"):
            return self.control("POST", path)
        if path != "/api/":
            return self.refuse(ApiError("Client.InvalidAction",
                                        "No service at the path '%s'." % path, 404))
        self.api()

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/_fake/"):
            return self.control("GET", path)
        self.refuse(ApiError("Client.InvalidAction", "Use POST on /api/.", 405))

    def do_DELETE(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/_fake/"):
            return self.control("DELETE", path)
        self.refuse(ApiError("Client.InvalidAction", "Use POST on /api/.", 405))

    def refuse(self, err):
        # The body of a refused request is not read, so the connection cannot go on.
        self.close_connection = True
        self.api_error(err)

    def api_error(self, err, request_id=None):
        request_id = request_id or str(uuid.uuid4())
        self.send(err.status, error_document(err.code, err.message, request_id))

    # ---- the computing API

    def api(self):
        request_id = str(uuid.uuid4())
        host = self.headers.get("Host", "")
        entry = {"time": now_text(), "request_id": request_id, "host": host,
                 "path": self.path, "action": None, "params": [], "status": None,
                 "code": None, "fault": None}
        try:
            body = self.read_body()
            ctype = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
            if ctype != "application/x-www-form-urlencoded":
                raise ApiError("Client.MalformedRequest",
                               "The body must be application/x-www-form-urlencoded.")
            try:
                pairs = urllib.parse.parse_qsl(body.decode("utf-8"), keep_blank_values=True,
                                               errors="strict")
            except (UnicodeDecodeError, ValueError) as exc:
                raise ApiError("Client.MalformedQueryString", "The form cannot be read: %s" % exc)
            form = Form(pairs)
            entry["params"] = mask(pairs)
            entry["action"] = action = form.get("Action")
            self.cloud.authenticate(form, host, urllib.parse.urlsplit(self.path).path)
            for key, value in pairs:
                if NOT_XML_RE.search(key) or NOT_XML_RE.search(value):
                    raise ApiError("Client.InvalidParameterValue",
                                   "A parameter holds a control character.")
            if not action:
                raise missing("Action")
            match = COMPUTING_HOST_RE.match(host)
            if not match and self.cloud.strict_host:
                raise ApiError("Client.InvalidEndpoint", "The host '%s' is not a computing "
                               "endpoint ({region}.computing.api.{domain})." % host)
            region = match.group(1) if match else "jp-east-1"
            fault = self.cloud.faults.take(action)
            if fault:
                entry["fault"] = fault["kind"]
                if fault["kind"] == "delay":
                    time.sleep(fault["delay"])
                else:
                    return self.inject(fault, action, request_id, entry)
            result = self.cloud.call(action, form, region)
            entry["status"] = 200
            self.send(200, success_document(action, request_id, result))
        except ApiError as err:
            entry["status"], entry["code"] = err.status, err.code
            self.api_error(err, request_id)
        except Exception as exc:  # a fault of the fake itself: answer, don't die
            entry["status"], entry["code"] = 500, "Server.InternalError"
            self.api_error(ApiError("Server.InternalError", "fakecloud: %r" % exc, 500),
                           request_id)
        finally:
            self.cloud.record(entry)

    def inject(self, fault, action, request_id, entry):
        kind, status = fault["kind"], fault["status"]
        entry["status"] = status
        if fault["delay"]:
            time.sleep(fault["delay"])
        if kind == "error":
            entry["code"] = fault["code"]
            self.send(status, error_document(fault["code"], fault["message"], request_id))
        elif kind == "server":
            self.send(status, "<html><body><h1>%d Service Unavailable</h1><hr></body></html>"
                      % status, "text/html")
        elif kind == "empty":
            self.send(status, b"")
        elif kind == "malformed":
            self.send(status, '<?xml version="1.0" encoding="UTF-8"?>\n<%sResponse><requestId>%s'
                      '</requestId><broken' % (xml_text(action), request_id))
        elif kind == "drop":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # ---- the control path

    def control(self, method, path):
        parts = [p for p in path.split("/") if p][1:]
        try:
            data = None
            if method == "POST":
                raw = self.read_body()
                data = json.loads(raw.decode("utf-8")) if raw.strip() else {}
                if not isinstance(data, dict):
                    raise ValueError("the body must be a JSON object")
            self.send_json(200, self.control_route(method, parts, data))
        except ApiError as err:
            self.send_json(err.status, {"error": err.message})
        except KeyError as exc:
            self.send_json(404, {"error": "not found: %s" % exc})
        except (ValueError, TypeError, AttributeError) as exc:
            self.send_json(400, {"error": "bad request: %s" % exc})

    def control_route(self, method, parts, data):
        cloud = self.cloud
        head = parts[0] if parts else ""
        if (method, head) == ("GET", "health"):
            return {"ok": True}
        if (method, head) == ("GET", "state"):
            with cloud.state.lock:
                return cloud.state.dump()
        if head == "requests":
            if method == "DELETE":
                with cloud.log_lock:
                    cloud.requests.clear()
                return {"ok": True}
            with cloud.log_lock:
                return {"requests": list(cloud.requests)}
        if head == "faults":
            if method == "POST":
                return cloud.faults.add(data)
            if method == "DELETE":
                cloud.faults.clear()
                return {"ok": True}
            return {"faults": cloud.faults.list()}
        if (method, head) == ("POST", "config"):
            cloud.configure(data)
            return {"ok": True}
        if (method, head) == ("POST", "settle"):
            with cloud.state.lock:
                cloud.state.advance(settle=True)
            return {"ok": True}
        if (method, head) == ("POST", "reset"):
            cloud.reset()
            return {"ok": True}
        if (method, head) == ("POST", "shutdown"):
            threading.Thread(target=self.server.shutdown, daemon=True).start()
            return {"ok": True}
        if head == "objects" and len(parts) >= 2:
            return self.objects(method, parts[1], parts[2] if len(parts) > 2 else None, data)
        raise KeyError("/".join(["_fake"] + parts))

    def objects(self, method, kind, ident, data):
        state = self.cloud.state
        with state.lock:
            state.advance()
            table = state.table(kind)
            if method == "GET" and ident is None:
                return {kind: list(state.dump()[kind])}
            if method == "POST" and ident is None:
                obj = state.seed(kind, data, "jp-east-1")
                return {k: v for k, v in obj.items() if not k.startswith("_")}
            obj = table[ident]
            if method == "DELETE":
                del table[ident]
                state.after_remove(obj)
                return {"ok": True}
            if method == "POST":
                set_fields(obj, data)
                obj.pop("_next", None)
            return {k: v for k, v in obj.items() if not k.startswith("_")}


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, context, cloud, verbose):
        self.context = context
        self.cloud = cloud
        self.verbose = verbose
        super().__init__(("127.0.0.1", port), Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a slow or
        # broken client never holds up the others.
        request.settimeout(120)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as exc:
            if self.verbose:
                sys.stderr.write("fakecloud: TLS handshake failed: %s\n" % exc)
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass


def watch(server, parent_pid, own_parent, deadline):
    """Stops the server when the parent process is gone or the lifetime is over."""
    while True:
        time.sleep(0.5)
        gone = False
        if parent_pid == own_parent:
            gone = os.getppid() != own_parent
        elif parent_pid:
            try:
                os.kill(parent_pid, 0)
            except ProcessLookupError:
                gone = True
            except PermissionError:
                pass
        if gone or time.monotonic() > deadline:
            reason = "parent process is gone" if gone else "maximum lifetime reached"
            sys.stderr.write("fakecloud: stopping: %s\n" % reason)
            server.shutdown()
            return


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local fake of the computing API.")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--config", help="JSON file: credentials, delays, faults, seed, images")
    parser.add_argument("--parent-pid", type=int, default=None,
                        help="exit when this process is gone (default: the parent)")
    parser.add_argument("--max-lifetime", type=float, default=3600.0,
                        help="exit after this many seconds (default 3600)")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args(argv)

    config = {}
    if args.config:
        try:
            with open(args.config, encoding="utf-8") as f:
                config = json.load(f)
        except (OSError, ValueError) as exc:
            parser.error("cannot read the config file: %s" % exc)
        if not isinstance(config, dict):
            parser.error("the config file must hold a JSON object")
    if not 0 <= args.port <= 65535:
        parser.error("the port must be between 0 and 65535")
    if args.max_lifetime <= 0:
        parser.error("the maximum lifetime must be positive")

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    try:
        context.load_cert_chain(args.cert, args.key)
    except (OSError, ssl.SSLError) as exc:
        parser.error("cannot load the certificate: %s" % exc)
    try:
        cloud = FakeCloud(config)
    except (KeyError, ValueError, TypeError, AttributeError, ApiError) as exc:
        parser.error("bad config: %s" % exc)
    try:
        server = Server(args.port, context, cloud, args.verbose)
    except OSError as exc:
        parser.error("cannot listen on 127.0.0.1:%d: %s" % (args.port, exc))

    parent = args.parent_pid if args.parent_pid is not None else os.getppid()
    threading.Thread(target=watch, args=(server, parent, os.getppid(),
                                  time.monotonic() + args.max_lifetime),
                     daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
