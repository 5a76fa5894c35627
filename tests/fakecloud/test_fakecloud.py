"""Self-tests of the fake cloud, through Python's own HTTPS client.

The signer below is written from the wire rules of signature version 2 and
shares no code with the server, so that a fault in one is not hidden by the
same fault in the other.
"""

import base64
import copy
import datetime
import email.utils
import hashlib
import hmac
import http.client
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fakecloudctl  # noqa: E402
from cloud import computing, core  # noqa: E402

REGION_HOST = "jp-east-1.computing.api.localhost"
UNRESERVED = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~")
# An OpenSSH public key line; its fingerprint is the MD5 of the decoded blob.
KEY_BLOB = bytes(range(64))
PUBLIC_KEY = base64.b64encode(
    b"ssh-ed25519 " + base64.b64encode(KEY_BLOB) + b" test@example").decode()
FINGERPRINT = ":".join("%02x" % b for b in hashlib.md5(KEY_BLOB).digest())


def load_tests(loader, tests, pattern):
    """FAKECLOUD_SELFTEST_SHARD="i/n" keeps the i-th of n shares of the test classes (each
    class starts a fake of its own), dealt largest first, so that CTest runs the shares side
    by side; unset, every test runs."""
    shard = os.environ.get("FAKECLOUD_SELFTEST_SHARD")
    if not shard:
        return tests
    index, count = (int(x) for x in shard.split("/"))
    by_class = {}
    pending = [tests]
    while pending:
        t = pending.pop()
        if isinstance(t, unittest.TestSuite):
            pending.extend(t)
        else:
            by_class.setdefault(type(t).__qualname__, []).append(t)
    shares = [[] for _ in range(count)]
    for name in sorted(by_class, key=lambda n: (-len(by_class[n]), n)):
        min(shares, key=lambda s: sum(len(by_class[n]) for n in s)).append(name)
    suite = unittest.TestSuite()
    for name in sorted(shares[index]):
        suite.addTests(sorted(by_class[name], key=lambda t: t.id()))
    return suite


def escape(text, space="%20"):
    out = []
    for byte in text.encode("utf-8"):
        if byte in UNRESERVED:
            out.append(chr(byte))
        elif byte == 0x20:
            out.append(space)
        else:
            out.append("%%%02X" % byte)
    return "".join(out)


def sign(params, secret, host, access="FAKEACCESSKEY", when=None):
    """Returns the form body with the signer's own keys and the signature."""
    form = dict(params)
    stamp = (when or datetime.datetime.now(datetime.timezone.utc)).strftime("%Y-%m-%dT%H:%M:%SZ")
    form.update({"AccessKeyId": access, "SignatureVersion": "2",
                 "SignatureMethod": "HmacSHA256", "Timestamp": stamp})
    names = sorted(form, key=lambda k: k.encode("utf-8"))
    canonical = "&".join(escape(k) + "=" + escape(form[k]) for k in names)
    to_sign = "\n".join(["POST", host, "/api/", canonical])
    digest = hmac.new(secret.encode(), to_sign.encode(), hashlib.sha256).digest()
    form["Signature"] = base64.b64encode(digest).decode()
    names = sorted(form, key=lambda k: k.encode("utf-8"))
    return "&".join(escape(k, "+") + "=" + escape(form[k], "+") for k in names)


class VerifiedConnection(http.client.HTTPSConnection):
    """Connects to 127.0.0.1 but checks the certificate for the API host name."""

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), self.timeout)
        self.sock = self._context.wrap_socket(sock, server_hostname=self.host)


def strip(tag):
    return tag.rsplit("}", 1)[-1]


def find(node, path):
    """Children by local names, e.g. find(root, "reservationSet/item")."""
    nodes = [node]
    for name in path.split("/"):
        nodes = [c for n in nodes for c in n if strip(c.tag) == name]
    return nodes


def text(node, path):
    found = find(node, path)
    return found[0].text or "" if found else None


class ServerTest(unittest.TestCase):
    """One fake cloud per test class, reset before every test, and signed calls to it."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.fc = fakecloudctl.FakeCloudProcess(cls.tmp.name, max_lifetime=600).start()
        cls.context = ssl.create_default_context(cafile=cls.fc.ca)
        cls.host = "%s:%d" % (REGION_HOST, cls.fc.port)

    @classmethod
    def tearDownClass(cls):
        cls.fc.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.fc.control("POST", "/_fake/reset")

    def post(self, body, host=None):
        conn = VerifiedConnection(REGION_HOST, self.fc.port, context=self.context, timeout=30)
        try:
            conn.request("POST", "/api/", body=body.encode(), headers={
                "Host": host or self.host, "Content-Type": "application/x-www-form-urlencoded"})
            resp = conn.getresponse()
            return resp.status, resp.read().decode()
        finally:
            conn.close()

    def call(self, action, secret="FAKESECRETKEY", **params):
        params = {k.replace("__", "."): str(v) for k, v in params.items()}
        params.update({"Action": action, "Version": "3.0"})
        return self.post(sign(params, secret, self.host))

    def ok(self, action, **params):
        status, body = self.call(action, **params)
        self.assertEqual(status, 200, body)
        root = ET.fromstring(body)
        self.assertEqual(strip(root.tag), action + "Response")
        self.assertTrue(text(root, "requestId"))
        return root

    def lans(self, *names):
        """Private LANs whose network ID and name are each of `names`: the networks a test's
        requests name (the cloud refuses a network that no LAN holds)."""
        for n, name in enumerate(names):
            self.fc.control("POST", "/_fake/objects/private_lans",
                            {"network_id": name, "private_lan_name": name,
                             "cidr_block": "10.%d.0.0/24" % (100 + n)})

    def seeded(self, kind, id_field, *names):
        """Objects of `kind` under each of `names`, made through the control path: what a test's
        requests name (the cloud refuses a name that no object of its kind holds)."""
        for name in names:
            self.fc.control("POST", "/_fake/objects/" + kind, {id_field: name})

    def fails(self, action, code, status=400, **params):
        got_status, body = self.call(action, **params)
        root = ET.fromstring(body)
        self.assertEqual((got_status, text(root, "Errors/Error/Code")), (status, code), body)
        self.assertTrue(text(root, "RequestID"))
        return text(root, "Errors/Error/Message")



class FakeCloudTest(ServerTest):
    def state_of(self, instance):
        root = self.ok("DescribeInstances", InstanceId__1=instance)
        return text(root, "reservationSet/item/instancesSet/item/instanceState/name")

    # ---- signature version 2

    def test_signature_check(self):
        stale = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=2)
        plain = {"Action": "DescribeImages", "Version": "3.0"}
        odd = dict(plain, **{"ImageName.1": "a b+c*~/ é&="})
        cases = [
            ("good", sign(plain, "FAKESECRETKEY", self.host), 200, None),
            ("escaping agrees", sign(odd, "FAKESECRETKEY", self.host), 200, None),
            ("wrong secret", sign(plain, "OTHER", self.host), 403, "Client.SignatureDoesNotMatch"),
            ("other host", sign(plain, "FAKESECRETKEY", "x.computing.api.localhost"), 403,
             "Client.SignatureDoesNotMatch"),
            ("tampered", sign(plain, "FAKESECRETKEY", self.host).replace(
                "DescribeImages", "DescribeVolumes"), 403, "Client.SignatureDoesNotMatch"),
            ("unknown key", sign(plain, "FAKESECRETKEY", self.host, access="NOPE"), 401,
             "Client.AuthFailure"),
            ("stale", sign(plain, "FAKESECRETKEY", self.host, when=stale), 401,
             "Client.AuthFailure"),
            ("unsigned", "Action=DescribeImages&Version=3.0", 401, "Client.AuthFailure"),
        ]
        for name, body, status, code in cases:
            with self.subTest(name):
                got, answer = self.post(body)
                self.assertEqual(got, status, answer)
                if code:
                    self.assertEqual(text(ET.fromstring(answer), "Errors/Error/Code"), code)

    def test_the_clock_of_the_cloud(self):
        """The cloud's clock, which its Date headers tell and its signature check reads, moves
        by what a test advances it and stands still while frozen; a request signed on a clock
        more than 15 minutes off it is refused."""
        def dated(when=None):
            conn = VerifiedConnection(REGION_HOST, self.fc.port, context=self.context, timeout=30)
            try:
                conn.request("POST", "/api/", body=sign(
                    {"Action": "DescribeImages", "Version": "3.0"}, "FAKESECRETKEY", self.host,
                    when=when).encode(), headers={
                        "Host": self.host, "Content-Type": "application/x-www-form-urlencoded"})
                resp = conn.getresponse()
                resp.read()
                return resp.status, email.utils.parsedate_to_datetime(resp.getheader("Date"))
            finally:
                conn.close()

        self.fc.control("POST", "/_fake/config", {"clock": {"advance": 3600}})
        host = datetime.datetime.now(datetime.timezone.utc)
        status, date = dated(host + datetime.timedelta(hours=1))
        self.assertEqual(status, 200)
        self.assertLess(abs((date - host).total_seconds() - 3600), 60)
        self.assertEqual(dated()[0], 401)  # signed on the host's clock: an hour off
        self.fc.control("POST", "/_fake/config", {"clock": {"frozen": True}})
        _, first = dated(host + datetime.timedelta(hours=1))
        self.fc.control("POST", "/_fake/config", {"clock": {"advance": 7}})
        _, later = dated(host + datetime.timedelta(hours=1))
        self.assertEqual((later - first).total_seconds(), 7)
        self.fc.control("POST", "/_fake/reset")
        _, date = dated()
        self.assertLess(abs((date - datetime.datetime.now(datetime.timezone.utc)).total_seconds()),
                        60)

    def test_bad_requests_get_error_documents(self):
        self.fails("NoSuchThing", "Client.InvalidAction")
        status, body = self.post(sign({"Action": "DescribeImages", "Version": "2.0"},
                                      "FAKESECRETKEY", self.host))
        self.assertEqual(status, 400, body)
        status, body = self.post("%ZZ=\xff&&=")
        self.assertIn(status, (400, 401), body)
        ET.fromstring(body)
        other = "127.0.0.1:%d" % self.fc.port
        status, body = self.post(sign({"Action": "DescribeImages", "Version": "3.0"},
                                      "FAKESECRETKEY", other), host=other)
        self.assertEqual((status, text(ET.fromstring(body), "Errors/Error/Code")),
                         (400, "Client.InvalidEndpoint"))
        status, body = self.post(sign({"Action": "DescribeImages", "Version": "3.0",
                                       "Description": "a\x01b"}, "FAKESECRETKEY", self.host))
        self.assertEqual(status, 400, body)
        ET.fromstring(body)

    # ---- key pairs

    def test_key_pair_life_cycle(self):
        root = self.ok("ImportKeyPair", KeyName="mykey01", PublicKeyMaterial=PUBLIC_KEY,
                       Description="")
        self.assertEqual((text(root, "keyName"), text(root, "keyFingerprint")),
                         ("mykey01", FINGERPRINT))
        self.fails("ImportKeyPair", "Client.InvalidParameterDuplicate.KeyName",
                   KeyName="mykey01", PublicKeyMaterial=PUBLIC_KEY)
        self.fails("ImportKeyPair", "Client.InvalidParameterValue.PublicKeyMaterial",
                   KeyName="mykey02", PublicKeyMaterial="not base64!")
        root = self.ok("UlmixModifyKeyPairAttribute", KeyName="mykey01",
                       Attribute="description", Value="new text")
        self.assertEqual(text(root, "return"), "true")
        root = self.ok("DescribeKeyPairs", KeyName__1="mykey01")
        item = find(root, "keySet/item")
        self.assertEqual(len(item), 1)
        self.assertEqual([text(item[0], n) for n in ("keyName", "keyFingerprint", "description")],
                         ["mykey01", FINGERPRINT, "new text"])
        self.ok("DeleteKeyPair", KeyName="mykey01")
        self.fails("DescribeKeyPairs", "Client.InvalidParameterNotFound.KeyPair",
                   KeyName__1="mykey01")

    def test_created_key_pair_returns_material(self):
        root = self.ok("CreateKeyPair", KeyName="made01", Password="secret1")
        self.assertIn("PRIVATE KEY", text(root, "keyMaterial"))
        log = self.fc.control("GET", "/_fake/requests")["requests"]
        params = dict(next(e for e in log if e["action"] == "CreateKeyPair")["params"])
        self.assertEqual((params["Password"], params["Signature"]), ("****", "****"))

    def test_secret_is_logged_as_keyed_digest_only(self):
        self.ok("CreateKeyPair", KeyName="made02", Password="secret2")
        key = self.fc.control("GET", "/_fake/digest_key")["key"]
        entry = next(e for e in self.fc.control("GET", "/_fake/requests")["requests"]
                     if e["action"] == "CreateKeyPair")
        want = hmac.new(key.encode(), b"secret2", hashlib.sha256).hexdigest()
        self.assertEqual(entry["digests"], [["Password", want]])
        self.assertNotIn("secret2", json.dumps(entry))
        self.assertNotIn("secret2", json.dumps(self.fc.control("GET", "/_fake/state")))

    # ---- images

    def test_image_lookup_by_name_and_owner(self):
        cases = [
            ("Rocky Linux 9", "", ["1002"]),
            ("Rocky Linux 9", "durozuzura", ["1002"]),
            ("Rocky Linux 9", "self", []),
            ("Shared Base Image", "", ["1004", "2002"]),
            ("Shared Base Image", "self", ["2002"]),
            ("partner-appliance", "other", ["3001"]),
            ("no such image", "", []),
        ]
        for name, owner, ids in cases:
            with self.subTest(name=name, owner=owner):
                root = self.ok("DescribeImages", ImageName__1=name, Owner__1=owner)
                self.assertEqual([text(i, "imageId") for i in find(root, "imagesSet/item")], ids)

    # ---- instances

    def test_instance_life_cycle(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"instance_start": 3600,
                                                             "instance_stop": 3600,
                                                             "instance_terminate": 3600}})
        self.seeded("security_groups", "group_name", "fw1")
        root = self.ok("RunInstances", ImageId="1001", InstanceId="web01", InstanceType="mini",
                       SecurityGroup__1="fw1", NetworkInterface__1__NetworkId="net-COMMON_GLOBAL")
        self.assertEqual(text(root, "instancesSet/item/instanceId"), "web01")
        self.assertEqual(text(root, "instancesSet/item/instanceState/name"), "pending")
        self.assertEqual(self.state_of("web01"), "pending")
        self.fc.control("POST", "/_fake/settle")
        root = self.ok("DescribeInstances", InstanceId__1="web01")
        res = find(root, "reservationSet/item")[0]
        self.assertEqual(text(res, "groupSet/item/groupId"), "fw1")
        inst = find(res, "instancesSet/item")[0]
        self.assertEqual((text(inst, "instanceState/name"), text(inst, "instanceState/code")),
                         ("running", "16"))
        self.assertEqual(text(inst, "networkInterfaceSet/item/ulmixNetworkId"),
                         "net-COMMON_GLOBAL")
        for action, during, after in (("StopInstances", "stopping", "stopped"),
                                      ("StartInstances", "pending", "running"),
                                      ("TerminateInstances", "shutting-down", None)):
            root = self.ok(action, InstanceId__1="web01")
            self.assertEqual(text(root, "instancesSet/item/currentState/name"), during)
            self.fc.control("POST", "/_fake/settle")
            if after:
                self.assertEqual(self.state_of("web01"), after)
        self.fails("DescribeInstances", "Client.InvalidParameterNotFound.Instance",
                   InstanceId__1="web01")

    def test_pending_turns_running_after_the_delay(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"instance_start": 0.2}})
        self.ok("RunInstances", ImageId="1001", InstanceId="web02")
        for _ in range(200):
            if self.state_of("web02") == "running":
                break
            time.sleep(0.05)
        self.assertEqual(self.state_of("web02"), "running")

    def test_instance_attributes(self):
        self.ok("RunInstances", ImageId="1001", InstanceId="web03")
        self.ok("ModifyInstanceAttribute", InstanceId="web03",
                Attribute="disableApiTermination", Value="true")
        root = self.ok("DescribeInstanceAttribute", InstanceId="web03",
                       Attribute="disableApiTermination")
        self.assertEqual(text(root, "disableApiTermination/value"), "true")
        self.fails("TerminateInstances", "Client.Inoperable.Instance.DisableApiTermination",
                   InstanceId__1="web03")
        self.ok("ModifyInstanceAttribute", InstanceId="web03", Attribute="instanceName",
                Value="web04")
        self.assertEqual(self.state_of("web04"), "running")
        self.fails("ModifyInstanceAttribute", "Client.InvalidParameterValue.Attribute",
                   InstanceId="web04", Attribute="colour", Value="red")

    def test_the_log_tells_whether_a_write_changed_anything(self):
        # A second sending of the same setting changes nothing more; a read says nothing; a
        # write whose answer a fault lost still tells what the work did.
        self.ok("RunInstances", ImageId="1001", InstanceId="chg01")
        self.fc.control("DELETE", "/_fake/requests")
        modify = dict(InstanceId="chg01", Attribute="description", Value="first")
        self.ok("ModifyInstanceAttribute", **modify)
        self.ok("ModifyInstanceAttribute", **modify)
        self.ok("DescribeInstances", InstanceId__1="chg01")
        self.fc.control("POST", "/_fake/faults", {"action": "ModifyInstanceAttribute",
                                                  "kind": "error", "after": True})
        got, _ = self.call("ModifyInstanceAttribute", **dict(modify, Value="second"))
        self.assertEqual(got, 500)
        self.ok("CreateKeyPair", KeyName="chg01", Password="secret1")
        log = self.fc.control("GET", "/_fake/requests")["requests"]
        self.assertEqual([(e["action"], e.get("changed")) for e in log], [
            ("ModifyInstanceAttribute", True), ("ModifyInstanceAttribute", False),
            ("DescribeInstances", None), ("ModifyInstanceAttribute", True),
            ("CreateKeyPair", True)])

    def test_unknown_objects_answer_not_found(self):
        cases = [
            ("DescribeInstances", "Instance", {"InstanceId__1": "ghost"}),
            ("StopInstances", "Instance", {"InstanceId__1": "ghost"}),
            ("TerminateInstances", "Instance", {"InstanceId__1": "ghost"}),
            ("DescribeInstanceAttribute", "Instance", {"InstanceId": "ghost"}),
            ("ModifyInstanceAttribute", "Instance",
             {"InstanceId": "ghost", "Attribute": "description", "Value": "x"}),
            ("RunInstances", "Image", {"ImageId": "9999"}),
            ("DescribeVolumes", "Volume", {"VolumeId__1": "ghost"}),
            ("AttachVolume", "Volume", {"VolumeId": "ghost", "InstanceId": "x"}),
            ("DeleteVolume", "Volume", {"VolumeId": "ghost"}),
            ("DeleteKeyPair", "KeyPair", {"KeyName": "ghost"}),
        ]
        for action, kind, params in cases:
            with self.subTest(action):
                self.fails(action, "Client.InvalidParameterNotFound." + kind, **params)

    # ---- volumes

    def test_volume_life_cycle(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"volume_create": 3600,
                                                             "volume_detach": 3600}})
        self.ok("RunInstances", ImageId="1001", InstanceId="db01")
        root = self.ok("CreateVolume", Size="100", VolumeId="data01", DiskType="3",
                       AccountingType="2", Description="", InstanceId="db01")
        self.assertEqual((text(root, "volumeId"), text(root, "status")), ("data01", "creating"))
        self.fc.control("POST", "/_fake/settle")

        def volume():
            return find(self.ok("DescribeVolumes", VolumeId__1="data01"), "volumeSet/item")[0]
        vol = volume()
        self.assertEqual([text(vol, n) for n in ("status", "size", "diskType",
                                                  "attachmentSet/item/instanceId",
                                                  "attachmentSet/item/status")],
                         ["in-use", "100", "High-Speed Storage A", "db01", "attached"])
        self.ok("ExtendVolumeSize", VolumeId="data01", UlmixReboot="true")
        self.assertEqual(text(volume(), "size"), "200")
        self.fails("DeleteVolume", "Client.Inoperable.Volume.InUse", VolumeId="data01")
        root = self.ok("DetachVolume", VolumeId="data01", InstanceId="db01", Agreement="true")
        self.assertEqual(text(volume(), "status"), "detaching")
        self.fc.control("POST", "/_fake/settle")
        self.assertEqual((text(volume(), "status"), find(volume(), "attachmentSet/item")),
                         ("available", []))
        # Detaching a volume that is not attached is a no-op, as delete relies on.
        self.ok("DetachVolume", VolumeId="data01", InstanceId="", Agreement="true")
        self.ok("ModifyVolumeAttribute", VolumeId="data01", Attribute="volumeName",
                Value="data02")
        self.ok("DeleteVolume", VolumeId="data02")
        self.fails("DescribeVolumes", "Client.InvalidParameterNotFound.Volume",
                   VolumeId__1="data02")

    # ---- security groups

    def group_of(self, name):
        root = self.ok("DescribeSecurityGroups", GroupName__1=name)
        groups = find(root, "securityGroupInfo/item")
        self.assertEqual(len(groups), 1)
        return groups[0]

    def test_security_group_rules_apply_after_the_delay(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"security_group_apply": 3600}})
        self.ok("CreateSecurityGroup", GroupName="fw1", GroupDescription="web")
        ssh = {"IpPermissions__1__IpProtocol": "TCP", "IpPermissions__1__FromPort": "22",
               "IpPermissions__1__InOut": "IN"}
        self.ok("AuthorizeSecurityGroupIngress", GroupName="fw1",
                IpPermissions__1__IpRanges__1__CidrIp="10.0.0.0/16",
                IpPermissions__1__IpRanges__2__CidrIp="10.1.0.0/16",
                IpPermissions__1__Description="ssh",
                IpPermissions__2__IpProtocol="ICMP", IpPermissions__2__Groups__1__GroupName="fw1",
                **ssh)
        grp = self.group_of("fw1")
        self.assertEqual(text(grp, "groupStatus"), "applying")
        rules = find(grp, "ipPermissions/item")
        self.assertEqual([text(r, "ipProtocol") for r in rules], ["TCP", "ICMP"])
        self.assertEqual([text(r, "cidrIp") for r in find(rules[0], "ipRanges/item")],
                         ["10.0.0.0/16", "10.1.0.0/16"])
        self.assertEqual((text(rules[0], "toPort"), text(rules[0], "description")), ("22", "ssh"))
        self.assertIsNone(text(rules[1], "fromPort"))
        self.assertEqual(text(rules[1], "groups/item/groupName"), "fw1")
        self.fc.control("POST", "/_fake/settle")
        self.assertEqual(text(self.group_of("fw1"), "groupStatus"), "applied")

        # Revoking one range keeps the rule with the other; what is not there is not found.
        self.ok("RevokeSecurityGroupIngress", GroupName="fw1", IpPermissions__1__ToPort="22",
                IpPermissions__1__IpRanges__1__CidrIp="10.0.0.0/16", **ssh)
        rules = find(self.group_of("fw1"), "ipPermissions/item")
        self.assertEqual([text(r, "cidrIp") for r in find(rules[0], "ipRanges/item")],
                         ["10.1.0.0/16"])
        self.fc.control("POST", "/_fake/settle")
        self.fails("RevokeSecurityGroupIngress",
                   "Client.InvalidParameterNotFound.SecurityGroupIngress",
                   GroupName="fw1", IpPermissions__1__IpRanges__1__CidrIp="10.0.0.0/16", **ssh)
        self.fails("AuthorizeSecurityGroupIngress",
                   "Client.InvalidParameterDuplicate.IpPermissions", GroupName="fw1",
                   IpPermissions__1__IpProtocol="ICMP", IpPermissions__1__Groups__1__GroupName="fw1")
        self.fails("AuthorizeSecurityGroupIngress", "Client.InvalidParameterNotFound.SecurityGroup",
                   GroupName="fw1", IpPermissions__1__IpProtocol="ANY",
                   IpPermissions__1__Groups__1__GroupName="nosuch")
        self.fails("AuthorizeSecurityGroupIngress",
                   "Client.InvalidParameterValue.IpPermissions.1.IpRanges.1.CidrIp",
                   GroupName="fw1", IpPermissions__1__IpProtocol="ANY",
                   IpPermissions__1__IpRanges__1__CidrIp="10.0.0.300/8")
        # The failed calls changed nothing: the group is still applied.
        self.assertEqual(text(self.group_of("fw1"), "groupStatus"), "applied")

    def test_security_group_registrations_rename_and_delete(self):
        self.ok("CreateSecurityGroup", GroupName="fw1")
        self.ok("RunInstances", ImageId="1001", InstanceId="web01", InstanceType="mini")
        root = self.ok("RegisterInstancesWithSecurityGroup", GroupName="fw1",
                       InstanceId__1="web01")
        self.assertEqual(text(root, "instancesSet/item/instanceId"), "web01")
        rid = text(self.ok("UlmixCreateRouter", RouterName="edge"), "router/routerId")
        vid = text(self.ok("CreateVpnGateway", UlmixVpnGatewayName="vgw"),
                   "vpnGateway/vpnGatewayId")
        root = self.ok("UlmixRegisterRoutersWithSecurityGroup", GroupName="fw1",
                       RouterSet__1__RouterId=rid)
        self.assertEqual(text(root, "routerSet/item/routerName"), "edge")
        self.fails("UlmixRegisterRoutersWithSecurityGroup",
                   "Client.InvalidParameterNotFound.RouterId", GroupName="fw1",
                   RouterSet__1__RouterId="rtr-nosuch")
        self.ok("UlmixRegisterVpnGatewaysWithSecurityGroup", GroupName="fw1",
                VpnGatewaySet__1__VpnGatewayId=vid)
        grp = self.group_of("fw1")
        self.assertEqual(text(grp, "instancesSet/item/instanceId"), "web01")
        self.assertTrue(text(grp, "instanceUniqueIdsSet/item/instanceUniqueId"))
        self.assertEqual(text(grp, "routerSet/item/routerId"), rid)
        self.assertEqual(text(grp, "vpnGatewaySet/item/vpnGatewayId"), vid)
        # One truth: the router's and the gateway's own descriptions name the group.
        self.assertEqual(text(self.ok("UlmixDescribeRouters", RouterId__1=rid),
                              "routerSet/item/groupSet/item/groupId"), "fw1")
        self.assertEqual(text(self.ok("DescribeVpnGateways", VpnGatewayId__1=vid),
                              "vpnGatewaySet/item/groupSet/item/groupId"), "fw1")
        root = self.ok("UlmixDeregisterRoutersFromSecurityGroup", GroupName="fw1",
                       RouterSet__1__RouterName="edge")
        self.assertEqual(text(root, "routerSet/item/routerId"), rid)
        self.fails("UlmixDeregisterRoutersFromSecurityGroup",
                   "Client.InvalidParameterNotFound.SecurityGroup", GroupName="fw1",
                   RouterSet__1__RouterName="edge")
        # A group set through the router's attribute is the same relation: it deregisters.
        self.fc.control("POST", "/_fake/settle")
        self.ok("UlmixModifyRouterAttribute", RouterId=rid, Attribute="groupId", Value="fw1")
        self.assertEqual(text(self.group_of("fw1"), "routerSet/item/routerId"), rid)
        self.ok("UlmixDeregisterRoutersFromSecurityGroup", GroupName="fw1",
                RouterSet__1__RouterId=rid)
        self.assertEqual(text(self.ok("UlmixDescribeRouters", RouterId__1=rid),
                              "routerSet/item/groupSet/item/groupId"), None)

        # A new name follows the group into its instances.
        self.ok("UpdateSecurityGroup", GroupName="fw1", GroupNameUpdate="fw2",
                GroupLogLimitUpdate="500")
        self.fails("DescribeSecurityGroups", "Client.InvalidParameterNotFound.SecurityGroup",
                   GroupName__1="fw1")
        self.assertEqual(text(self.group_of("fw2"), "groupLogLimit"), "500")
        root = self.ok("DescribeInstances", InstanceId__1="web01")
        self.assertEqual(text(root, "reservationSet/item/groupSet/item/groupId"), "fw2")
        log = text(self.ok("DescribeSecurityActivities", GroupName="fw2",
                           Range__StartNumber="2", Range__EndNumber="2"), "log")
        self.assertEqual(log.count("\n"), 1)
        self.assertIn("instances registered", log)

        self.fails("RegisterInstancesWithSecurityGroup", "Client.InvalidParameterNull.InstanceId",
                   GroupName="fw2")

        # Deleting: listed as deleting until the delay has passed, then gone by name and from
        # the listing, and its instances no longer name it.
        self.fc.control("POST", "/_fake/config", {"delays": {"security_group_delete": 3600}})
        self.ok("DeleteSecurityGroup", GroupName="fw2")
        self.assertEqual(text(self.group_of("fw2"), "groupStatus"), "deleting")
        self.fc.control("POST", "/_fake/settle")
        self.fails("DescribeSecurityGroups", "Client.InvalidParameterNotFound.SecurityGroup",
                   GroupName__1="fw2")
        self.assertEqual(find(self.ok("DescribeSecurityGroups"), "securityGroupInfo/item"), [])
        self.fails("DeregisterInstancesFromSecurityGroup",
                   "Client.InvalidParameterNotFound.SecurityGroup", GroupName="fw2",
                   InstanceId__1="web01")

    def test_seeded_security_group_is_applied(self):
        self.fc.control("POST", "/_fake/objects/security_groups",
                        {"group_name": "seeded", "description": "from the control path"})
        grp = self.group_of("seeded")
        self.assertEqual((text(grp, "groupStatus"), text(grp, "groupDescription")),
                         ("applied", "from the control path"))

    # ---- faults and control

    def test_removals_take_the_seconds_set_for_all_of_them(self):
        """{"removals": s} holds every removal for s seconds whatever its own delay; null gives
        each its own delay again; a value that is no number of seconds is refused."""
        for name in ("rmlong", "rmshort"):
            self.ok("CreateSecurityGroup", GroupName=name)
        self.fc.control("POST", "/_fake/settle")
        self.fc.control("POST", "/_fake/config", {"removals": 3600})
        try:
            self.ok("DeleteSecurityGroup", GroupName="rmlong")
            self.assertEqual(text(self.group_of("rmlong"), "groupStatus"), "deleting")
        finally:
            self.fc.control("POST", "/_fake/config", {"removals": None})
        self.ok("DeleteSecurityGroup", GroupName="rmshort")
        self.fails("DescribeSecurityGroups", "Client.InvalidParameterNotFound.SecurityGroup",
                   GroupName__1="rmshort")
        self.assertEqual(text(self.group_of("rmlong"), "groupStatus"), "deleting")
        with self.assertRaisesRegex(fakecloudctl.FakeCloudError, "400.*removals"):
            self.fc.control("POST", "/_fake/config", {"removals": "soon"})
        self.fc.control("POST", "/_fake/settle")

    def test_injected_faults(self):
        cases = [
            ({"kind": "error", "code": "Server.Unavailable", "status": 503}, 503,
             "Server.Unavailable"),
            ({"kind": "server", "status": 502}, 502, None),
            ({"kind": "malformed"}, 200, None),
            ({"kind": "empty", "status": 500}, 500, None),
            ({"kind": "delay", "delay": 0.01}, 200, "ok"),
        ]
        for spec, status, code in cases:
            with self.subTest(spec["kind"]):
                self.fc.control("POST", "/_fake/faults", dict(spec, action="DescribeVolumes"))
                self.ok("DescribeImages")  # another action is not hit
                got, body = self.call("DescribeVolumes")
                self.assertEqual(got, status, body)
                if code == "ok":
                    ET.fromstring(body)
                elif code:
                    self.assertEqual(text(ET.fromstring(body), "Errors/Error/Code"), code)
                else:
                    self.assertRaises(ET.ParseError, ET.fromstring, body)
                self.ok("DescribeVolumes")  # a count of 1 is used up

    def test_echo_fault_quotes_the_request(self):
        # The body as sent (escapes and all), one parameter as read (its CR LF as an XML reader
        # reads it), or one line of it.
        for spec, quoted in (({}, "Description=p%26ss+w0rd%21%0D%0Aline+two"),
                             ({"parameter": "Description"}, "bad p&ss w0rd!\nline two"),
                             ({"parameter": "Description", "line": 2}, "bad line two")):
            with self.subTest(spec):
                self.fc.control("POST", "/_fake/faults",
                                dict(spec, action="DescribeVolumes", kind="echo", message="bad"))
                message = self.fails("DescribeVolumes", "Client.InvalidParameterValue",
                                     Description="p&ss w0rd!\r\nline two")
                self.assertIn(quoted, message)

    def test_server_fault_may_quote_the_request(self):
        # A gateway's page with no error document, HTML or plain text, that quotes the body.
        for spec, ctype in (({}, "text/html"), ({"plain": True}, "text/plain")):
            with self.subTest(spec):
                self.fc.control("POST", "/_fake/faults",
                                dict(spec, action="DescribeVolumes", kind="server", status=502,
                                     quote=True, message="upstream said:"))
                got, body = self.call("DescribeVolumes", Description="p&ss w0rd!")
                self.assertEqual(got, 502)
                self.assertIn("upstream said: ", body)
                self.assertIn("&Description=p%26ss+w0rd%21", body)
                self.assertEqual(body.startswith("<html>"), ctype == "text/html", body)
        self.fc.control("POST", "/_fake/faults", {"action": "DescribeVolumes", "kind": "server",
                                                  "quote": "Description", "message": "at:"})
        _, body = self.call("DescribeVolumes", Description="p&ss w0rd!")
        self.assertIn("<p>at: ...&Description=p%26ss+w0rd%21", body)

    def test_fault_count_and_drop(self):
        self.fc.control("POST", "/_fake/faults", {"action": "*", "kind": "error", "count": 2,
                                                  "code": "Server.InternalError"})
        for _ in range(2):
            self.fails("DescribeImages", "Server.InternalError", status=500)
        self.ok("DescribeImages")
        self.fc.control("POST", "/_fake/faults", {"action": "DescribeImages", "kind": "drop"})
        with self.assertRaises((http.client.HTTPException, ConnectionError, ssl.SSLError)):
            self.call("DescribeImages")
        self.ok("DescribeImages")
        with self.assertRaises(fakecloudctl.FakeCloudError):
            self.fc.control("POST", "/_fake/faults", {"kind": "nonsense"})

    def test_a_fault_for_first_sendings_takes_each_request_once(self):
        # Two requests, each sent twice (signed anew): the first sending of each takes the
        # fault, a second one passes it by to the cloud (which knows no such volume), and the
        # count counts requests.
        self.fc.control("POST", "/_fake/faults", {"action": "DescribeVolumes", "kind": "error",
                                                  "count": 2, "first_sending": True,
                                                  "code": "Server.InternalError"})
        gone = "Client.InvalidParameterNotFound.Volume"
        for volume in ("v1", "v2"):
            self.fails("DescribeVolumes", "Server.InternalError", status=500, VolumeId__1=volume)
            self.fails("DescribeVolumes", gone, VolumeId__1=volume)
        self.assertEqual(self.fc.control("GET", "/_fake/faults"), {"faults": []})
        self.fails("DescribeVolumes", gone, VolumeId__1="v3")

    def test_fault_after_the_work_loses_its_answer(self):
        self.fc.control("POST", "/_fake/faults", {"action": "CreateKeyPair", "kind": "server",
                                                  "after": True})
        got, _ = self.call("CreateKeyPair", KeyName="lost01", Password="secret1")
        self.assertEqual(got, 503)
        keys = self.ok("DescribeKeyPairs", **{"KeyName.1": "lost01"})
        self.assertEqual([k.text for k in keys.iter() if k.tag.endswith("keyName")], ["lost01"])

    def test_a_drop_held_until_other_requests_arrive(self):
        # The create is held until two describes have arrived after it, and then dropped: the
        # cloud never acts on it, and a key made meanwhile stands.
        self.fc.control("POST", "/_fake/faults", {
            "action": "CreateKeyPair", "kind": "drop", "delay": 30,
            "until": {"action": "DescribeKeyPairs", "count": 2}})
        outcome = []

        def create():
            try:
                self.call("CreateKeyPair", KeyName="held01", Password="secret1")
                outcome.append("answered")
            except (http.client.HTTPException, ConnectionError, ssl.SSLError):
                outcome.append("dropped")
        caller = threading.Thread(target=create)
        caller.start()
        self.addCleanup(caller.join)
        while self.fc.control("GET", "/_fake/faults")["faults"]:
            time.sleep(0.01)
        self.ok("DescribeKeyPairs")
        self.ok("CreateKeyPair", KeyName="other01", Password="secret2")
        self.assertTrue(caller.is_alive())  # one describe is not enough
        keys = self.ok("DescribeKeyPairs")
        caller.join(timeout=30)
        self.assertEqual(outcome, ["dropped"])
        names = [k.text for k in keys.iter() if k.tag.endswith("keyName")]
        self.assertEqual(names, ["other01"])
        keys = self.ok("DescribeKeyPairs")
        self.assertEqual([k.text for k in keys.iter() if k.tag.endswith("keyName")], ["other01"])

    def test_an_answer_held_after_the_work(self):
        # The create is done at once and its answer held until another action arrives after it:
        # meanwhile the key is listed, and the create has no answer yet.
        self.fc.control("POST", "/_fake/faults", {
            "action": "CreateKeyPair", "kind": "delay", "after": True, "delay": 30,
            "until": "DescribeImages"})
        outcome = []
        caller = threading.Thread(target=lambda: outcome.append(
            self.call("CreateKeyPair", KeyName="held02", Password="secret1")[0]))
        caller.start()
        self.addCleanup(caller.join)
        deadline = time.monotonic() + 30
        names = []
        while not names:
            self.assertLess(time.monotonic(), deadline, "the held create never acted")
            keys = self.ok("DescribeKeyPairs")
            names = [k.text for k in keys.iter()
                     if k.tag.endswith("keyName") and k.text == "held02"]
        self.assertEqual(outcome, [])
        self.ok("DescribeImages")
        caller.join(timeout=30)
        self.assertEqual(outcome, [200])
        # With "ever", the describe that arrived before the create releases it: it is answered
        # without another (else it would be held for ten minutes).
        self.fc.control("POST", "/_fake/faults", {
            "action": "CreateKeyPair", "kind": "delay", "after": True, "delay": 600,
            "until": {"action": "DescribeImages", "ever": True}})
        self.assertEqual(self.call("CreateKeyPair", KeyName="held03", Password="secret1")[0], 200)

    def in_flight(self, action):
        """Starts `action` on a thread, held by a delay fault until it has been accepted."""
        self.fc.control("POST", "/_fake/faults", {"action": action, "kind": "delay",
                                                  "delay": 1})
        caller = threading.Thread(target=self.call, args=(action,))
        caller.start()
        self.addCleanup(caller.join)
        deadline = time.monotonic() + 30
        while self.fc.control("GET", "/_fake/faults")["faults"]:
            self.assertLess(time.monotonic(), deadline, "the delayed call never arrived")
            time.sleep(0.01)
        return caller

    def test_request_log_in_arrival_order(self):
        # A request that arrived first stays first, however late it ends.
        slow = self.in_flight("DescribeVolumes")
        self.ok("DescribeImages")
        slow.join()
        log = self.fc.control("GET", "/_fake/requests")["requests"]
        self.assertEqual([e["action"] for e in log], ["DescribeVolumes", "DescribeImages"])
        self.assertLess(log[0]["seq"], log[1]["seq"])
        # A request that arrived before the log was cleared never joins it, even if it ends
        # after.
        slow = self.in_flight("DescribeVolumes")
        self.fc.control("DELETE", "/_fake/requests")
        self.ok("DescribeImages")
        slow.join()
        log = self.fc.control("GET", "/_fake/requests")["requests"]
        self.assertEqual([e["action"] for e in log], ["DescribeImages"])

    def test_out_of_band_changes(self):
        self.fc.control("POST", "/_fake/objects/instances", {"instance_id": "oob01"})
        self.assertEqual(self.state_of("oob01"), "running")
        self.fc.control("POST", "/_fake/objects/instances/oob01", {"state": "stopped"})
        self.assertEqual(self.state_of("oob01"), "stopped")
        self.fc.control("DELETE", "/_fake/objects/instances/oob01")
        self.fails("DescribeInstances", "Client.InvalidParameterNotFound.Instance",
                   InstanceId__1="oob01")
        state = self.fc.control("GET", "/_fake/state")
        self.assertEqual(state["instances"], [])
        with self.assertRaises(fakecloudctl.FakeCloudError):
            self.fc.control("POST", "/_fake/objects/volumes", {"no_such_field": 1})
        self.assertEqual(self.fc.control("GET", "/_fake/state")["volumes"], [])


def widget_family():
    """A small family built the way README.md's "Adding a family" shows."""
    family = core.Family("widgets", delays={"widget_create": 0.0}, secret_params=("Secret",))
    widgets = family.kind("widgets", id_field="widget_id", not_found="Widget")
    removed = []

    @family.action("CreateWidget")
    def create(state, form, region):
        name = form.required("WidgetName")
        if name in state.table("widgets"):
            raise core.duplicate("WidgetName", name, "widget")
        widget = {"widget_id": name, "status": "pending", "owner": form.get("InstanceId", ""),
                  "tags": [{"key": t.get("Key"), "values": t.text_list("Value") or []}
                           for t in form.record_list("Tag")]}
        state.table("widgets")[name] = widget
        state.schedule(widget, "widget_create", {"status": "available"})
        if form.get("Fail"):
            raise core.invalid("Fail", form.get("Fail"))
        return {"widgetName": name, "status": widget["status"]}

    @family.action("DescribeWidgets")
    def describe(state, form, region):
        found = state.described(form, "WidgetName", "widgets",
                                {"status": lambda w: w["status"]})
        return {"widgetSet": [{"widgetName": w["widget_id"], "tagSet": w["tags"]}
                              for w in found]}

    # A call that changes the store one way (`How`) and then fails: each way is undone.
    changes = {
        "nested": lambda state: state.find("widgets", "seeded")["tags"].append({"key": "x"}),
        "field": lambda state: state.schedule(state.find("widgets", "seeded"), "widget_create",
                                              {"status": "gone"}),
        "listing": lambda state: [w.update(status="x") for w in
                                  state.table("widgets").values()],
        "remove": lambda state: state.remove("widgets", "seeded"),
        "pop": lambda state: state.table("widgets").pop("seeded")["tags"].clear(),
        "rename": lambda state: state.rename("widgets", state.find("widgets", "seeded"), "new"),
        "replace": lambda state: state.table("widgets").update(seeded={"widget_id": "seeded"}),
        "add": lambda state: state.table("widgets").setdefault(
            "w%d" % state.next_number(), {"widget_id": "w", "status": "", "tags": []}),
        "clear": lambda state: state.table("widgets").clear(),
        "another kind": lambda state: state.find("instances", "i0").update(state="x"),
        # Entries added and replaced, then one removed: the entries as they were come back in
        # their order, the object replaced included.
        "replace, add, remove": lambda state: (
            state.table("widgets").update(seeded={"widget_id": "seeded"}, w9={"widget_id": "w9"}),
            state.table("widgets").pop("seeded")),
        "where": lambda state: [w.update(status="x") for w in
                                state.table("widgets").where(lambda w: True)],
        "holder": lambda state: state.table("widgets").holder("widget_id", "seeded")[
            "tags"].append({"key": "y"}),
        "keys_where": lambda state: [state.remove("widgets", k) for k in
                                     state.table("widgets").keys_where(lambda w: True)],
    }

    @family.action("BreakWidgets")
    def break_widgets(state, form, region):
        changes[form.get("How")](state)
        raise core.invalid("How", form.get("How"))

    # Writes that change an object they only read in place: the self-tests' check refuses them
    # (the journal never saw the change, so a failing call could not undo it).
    in_place = {
        "scan": lambda state: [w.update(status="scanned") for w in
                               state.table("widgets").scan()],
        "before reaching it": lambda state: (
            next(iter(state.table("widgets").scan())).update(status="early"),
            state.find("widgets", "seeded")),
    }

    @family.action("StampWidgetsInPlace")
    def stamp_in_place(state, form, region):
        in_place[form.get("How")](state)
        return {}

    @family.action("DescribeWidgetStamps")
    def stamp(state, form, region):
        # A read that writes: the self-tests' check refuses it.
        state.find("widgets", "seeded")["status"] = "stamp%d" % state.next_number()
        return {}

    @widgets.seeder
    def seed(state, spec, region):
        obj = state.find("widgets", create(state, core.Form(
            [("WidgetName", spec.pop("widget_id", "w0"))]), region)["widgetName"])
        obj["status"] = "available"
        return obj

    @family.on_remove("instances")
    def forget(state, inst):
        removed.append(inst["instance_id"])

    family.changes = changes
    family.in_place = in_place
    return family, removed


class HeldAnswersTest(ServerTest):
    def test_a_hold_takes_requests_and_answers_them_when_it_ends(self):
        """During a hold the API's requests are taken and their answers wait; the control path
        answers; once the hold ends the waiting request is answered as usual."""
        self.fc.control("POST", "/_fake/outage", {"seconds": 600, "kind": "hold"})
        accepted = self.fc.control("GET", "/_fake/connections")["accepted"]
        answered = []
        caller = threading.Thread(
            target=lambda: answered.append(self.call("DescribeKeyPairs")[0]), daemon=True)
        caller.start()
        for _ in range(200):
            if self.fc.control("GET", "/_fake/connections")["accepted"] > accepted:
                break
            time.sleep(0.02)
        else:
            self.fail("the request's connection was never taken")
        caller.join(1)
        self.assertEqual(answered, [], "answered during the hold")
        self.assertEqual(self.fc.control("GET", "/_fake/requests"), {"requests": []})
        self.fc.control("POST", "/_fake/outage", {"seconds": 0, "kind": "hold"})
        caller.join(30)
        self.assertEqual(answered, [200])
        self.assertEqual([e["action"] for e in self.fc.control("GET", "/_fake/requests")["requests"]],
                         ["DescribeKeyPairs"])
        with self.assertRaises(fakecloudctl.FakeCloudError):
            self.fc.control("POST", "/_fake/outage", {"seconds": 1, "kind": "later"})


class PrivateLanFamilyTest(ServerTest):
    def lan(self, root, path="privateLanSet/item"):
        return {k: text(root, path + "/" + k) for k in ("networkId", "privateLanName", "state")}

    def test_life_cycle_with_delays(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"private_lan_create": 3600,
                                                             "private_lan_delete": 3600}})
        root = self.ok("UlmixCreatePrivateLan", CidrBlock="10.5.0.0/16", PrivateLanName="lab",
                       Description="")
        lan_id = text(root, "privateLan/networkId")
        self.assertEqual(text(root, "privateLan/state"), "pending")
        root = self.ok("UlmixDescribePrivateLans", NetworkId__1=lan_id)
        self.assertEqual(self.lan(root)["state"], "pending")
        self.fc.control("POST", "/_fake/settle")
        root = self.ok("UlmixDescribePrivateLans", PrivateLanName__1="lab")
        self.assertEqual(self.lan(root), {"networkId": lan_id, "privateLanName": "lab",
                                          "state": "available"})
        root = self.ok("UlmixDescribePrivateLans", PrivateLanName__1="nobody")
        self.assertEqual(find(root, "privateLanSet/item"), [])
        self.ok("UlmixModifyPrivateLanAttribute", PrivateLanName="lab", Attribute="description",
                Value="wired")
        root = self.ok("UlmixDescribePrivateLans", Filter__1__Name="description",
                       Filter__1__Value__1="wired")
        self.assertEqual(self.lan(root)["networkId"], lan_id)
        self.ok("UlmixDeletePrivateLan", NetworkId=lan_id)
        root = self.ok("UlmixDescribePrivateLans", NetworkId__1=lan_id)
        self.assertEqual(self.lan(root)["state"], "deleting")
        self.fc.control("POST", "/_fake/settle")
        self.fails("UlmixDescribePrivateLans", "Client.InvalidParameterNotFound.NetworkId",
                   NetworkId__1=lan_id)

    def test_regions_apart(self):
        """By default every region sees one set of objects; with regions apart, a region other
        than the default one keeps its own (a name there is another name), settled alike."""
        west = "jp-west-1.computing.api.localhost:%d" % self.fc.port

        def in_west(action, **params):
            params = {k.replace("__", "."): v for k, v in params.items()}
            params.update({"Action": action, "Version": "3.0"})
            status, body = self.post(sign(params, "FAKESECRETKEY", west), host=west)
            return status, ET.fromstring(body)

        def west_names():
            status, root = in_west("UlmixDescribePrivateLans")
            self.assertEqual(status, 200)
            return sorted(text(i, "privateLanName") for i in find(root, "privateLanSet/item"))

        self.ok("UlmixCreatePrivateLan", CidrBlock="10.6.0.0/16", PrivateLanName="lab")
        self.assertEqual(west_names(), ["lab"])
        self.fc.control("POST", "/_fake/reset")
        self.fc.control("POST", "/_fake/config", {"regions_apart": True,
                                                  "delays": {"private_lan_create": 3600}})
        try:
            self.ok("UlmixCreatePrivateLan", CidrBlock="10.6.0.0/16", PrivateLanName="lab")
            self.assertEqual(west_names(), [])
            status, root = in_west("UlmixCreatePrivateLan", CidrBlock="10.7.0.0/16",
                                   PrivateLanName="lab")
            self.assertEqual(status, 200)
            self.assertEqual(west_names(), ["lab"])
            _, root = in_west("UlmixDescribePrivateLans", PrivateLanName__1="lab")
            self.assertEqual(text(root, "privateLanSet/item/state"), "pending")
            self.fc.control("POST", "/_fake/settle")
            _, root = in_west("UlmixDescribePrivateLans", PrivateLanName__1="lab")
            self.assertEqual(text(root, "privateLanSet/item/state"), "available")
            root = self.ok("UlmixDescribePrivateLans")
            self.assertEqual([text(i, "cidrBlock") for i in find(root, "privateLanSet/item")],
                             ["10.6.0.0/16"])
        finally:
            self.fc.control("POST", "/_fake/config", {"regions_apart": False})

    def test_the_log_tells_what_each_answer_listed(self):
        for name in ("lab", "lab2"):
            self.ok("UlmixCreatePrivateLan", CidrBlock="10.7.0.0/16", PrivateLanName=name)
        self.fc.control("DELETE", "/_fake/requests")
        every = self.call("UlmixDescribePrivateLans")[1]
        named = self.call("UlmixDescribePrivateLans", PrivateLanName__1="lab")[1]
        self.fails("UlmixDescribePrivateLans", "Client.InvalidParameterNotFound.NetworkId",
                   NetworkId__1="net-none")
        log = self.fc.control("GET", "/_fake/requests")["requests"]
        self.assertEqual([(e.get("items"), e.get("bytes")) for e in log],
                         [(2, len(every.encode())), (1, len(named.encode())), (None, None)])

    def test_refusals(self):
        self.ok("UlmixCreatePrivateLan", CidrBlock="10.6.0.0/16", PrivateLanName="lab")
        cases = [
            ("Client.InvalidParameterNull.CidrBlock", {"PrivateLanName": "x"}),
            ("Client.InvalidParameterValue.CidrBlock", {"CidrBlock": "10.6.0.1/16"}),
            ("Client.InvalidParameterValue.CidrBlock", {"CidrBlock": "8.8.0.0/16"}),
            ("Client.InvalidParameterDuplicate.PrivateLanName",
             {"CidrBlock": "10.7.0.0/16", "PrivateLanName": "lab"}),
            ("Client.InvalidParameterValue.AccountingType",
             {"CidrBlock": "10.7.0.0/16", "AccountingType": "3"}),
        ]
        for code, params in cases:
            with self.subTest(code=code, params=params):
                self.fails("UlmixCreatePrivateLan", code, **params)
        self.fails("UlmixDeletePrivateLan", "Client.InvalidParameterNotFound.NetworkId",
                   NetworkId="net-ghost")
        self.fails("UlmixModifyPrivateLanAttribute", "Client.InvalidParameterNull.Value",
                   PrivateLanName="lab", Attribute="description")

    def test_a_renamed_lan_is_the_same_lan_to_everything_on_it(self):
        root = self.ok("UlmixCreatePrivateLan", CidrBlock="10.9.0.0/16", PrivateLanName="lab")
        lan_id = text(root, "privateLan/networkId")
        self.ok("RunInstances", ImageId="1001", InstanceId="labhost",
                NetworkInterface__1__NetworkName="lab")
        self.seeded("routers", "router_id", "r1")
        self.ok("UlmixCreateWebProxy", RouterId="r1", ListenPort="8080",
                ListenInterface__NetworkName="lab")
        table = text(self.ok("CreateRouteTable"), "routeTable/routeTableId")
        self.ok("CreateRoute", RouteTableId=table, DestinationCidrBlock="10.1.0.0/16",
                NetworkName="lab")
        self.ok("UlmixModifyPrivateLanAttribute", NetworkId=lan_id, Attribute="privateLanName",
                Value="lab2")
        root = self.ok("DescribeInstances", InstanceId__1="labhost")
        nic = "reservationSet/item/instancesSet/item/networkInterfaceSet/item/"
        self.assertEqual((text(root, nic + "ulmixNetworkId"), text(root, nic + "ulmixNetworkName")),
                         (lan_id, "lab2"))
        root = self.ok("UlmixDescribeWebProxies", RouterId__1="r1")
        self.assertEqual((text(root, "webProxy/item/listenInterface/networkId"),
                          text(root, "webProxy/item/listenInterface/networkName")),
                         (lan_id, "lab2"))
        root = self.ok("DescribeRouteTables", RouteTableId__1=table)
        self.assertEqual((text(root, "routeTableSet/item/routeSet/item/networkId"),
                          text(root, "routeTableSet/item/routeSet/item/networkName")),
                         (lan_id, "lab2"))

    def test_lan_with_a_server_is_in_use(self):
        root = self.ok("UlmixCreatePrivateLan", CidrBlock="10.8.0.0/16")
        lan_id = text(root, "privateLan/networkId")
        self.ok("RunInstances", ImageId="1001", InstanceId="lanhost",
                NetworkInterface__1__NetworkId=lan_id, NetworkInterface__1__IpAddress="10.8.0.9")
        root = self.ok("UlmixDescribePrivateLans", NetworkId__1=lan_id)
        self.assertEqual(text(root, "privateLanSet/item/instancesSet/item/instanceId"), "lanhost")
        self.assertEqual(text(root, "privateLanSet/item/instancesSet/item/ipAddress"), "10.8.0.9")
        self.fails("UlmixDeletePrivateLan", "Client.Inoperable.PrivateLan.InUse", NetworkId=lan_id)


class NetworkRefusalTest(ServerTest):
    """A create or change naming a network, by its ID or its name, that no private LAN holds is
    refused with the not-found code of what named it, the describe's text; a known LAN (by ID or
    by name) and the common networks pass. Each row on its own: the network in one place, the
    rest of the request as it passes."""

    # action, the request without its network, the place of a network's ID and of its name (None:
    # the request names networks by ID only), and what the request needs made first.
    ROWS = [
        ("RunInstances", {"ImageId": "1001", "InstanceId": "nr1"},
         "NetworkInterface__1__NetworkId", "NetworkInterface__1__NetworkName", None),
        ("UlmixUpdateInstanceNetworkInterfaces", {"InstanceId": "nr2"},
         "NetworkInterface__1__NetworkId", "NetworkInterface__1__NetworkName", "server"),
        ("CreateNetworkInterface", {}, "UlmixNetworkId", None, None),
        ("UlmixCreateRouter", {}, "NetworkInterface__1__NetworkId",
         "NetworkInterface__1__NetworkName", None),
        ("UlmixUpdateRouterNetworkInterfaces", {"RouterName": "nrr"},
         "NetworkInterface__1__NetworkId", "NetworkInterface__1__NetworkName", "router"),
        ("CreateVpnGateway", {}, "UlmixNetwork__NetworkId", "UlmixNetwork__NetworkName", None),
        ("CreateRemoteAccessVpnGateway", {"CipherSuite__1": "AES256-GCM-SHA384",
                                          "PoolNetworkCidr": "192.168.0.0/24",
                                          "SSLCertificateId": "ssl-1"},
         "NetworkInterface__1__NetworkId", None, None),
        ("UlmixCreateWebProxy", {"RouterId": "r9", "ListenPort": "8080"},
         "ListenInterface__NetworkId", "ListenInterface__NetworkName", None),
        ("UlmixCreateNatRule", {"NatType": "snat", "Protocol": "ALL", "RuleNumber": "1",
                                "Source__Address": "10.0.0.0/24"},
         "OutboundInterface__NetworkId", "OutboundInterface__NetworkName", "nat"),
        ("CreateRoute", {"DestinationCidrBlock": "10.9.0.0/16", "IpAddress": ""},
         "NetworkId", "NetworkName", "routes"),
    ]

    def made(self, need):
        """The parameters naming what the request needs, made now."""
        if need == "server":
            self.ok("RunInstances", ImageId="1001", InstanceId="nr2",
                    NetworkInterface__1__NetworkId="net-COMMON_GLOBAL")
            self.fc.control("POST", "/_fake/settle")
        elif need == "router":
            self.ok("UlmixCreateRouter", RouterName="nrr",
                    NetworkInterface__1__NetworkId="net-COMMON_GLOBAL")
            self.fc.control("POST", "/_fake/settle")
        elif need == "nat":
            return {"NatTableId": text(self.ok("UlmixCreateNatTable"), "natTable/natTableId")}
        elif need == "routes":
            return {"RouteTableId": text(self.ok("CreateRouteTable"), "routeTable/routeTableId")}
        return {}

    def test_a_network_no_lan_holds_is_refused(self):
        for action, base, by_id, by_name, need in self.ROWS:
            cases = [(by_id, "net-NOPE", "Client.InvalidParameterNotFound.NetworkId",
                      "The specified NetworkId 'net-NOPE' does not exist."),
                     (by_id, "net-known", None, None)]
            if by_name:
                cases += [(by_name, "nope", "Client.InvalidParameterNotFound.NetworkName",
                           "The specified NetworkName 'nope' does not exist."),
                          (by_name, "known", None, None)]
            if action not in ("CreateNetworkInterface", "CreateRemoteAccessVpnGateway",
                              "CreateVpnGateway"):
                cases.append((by_id, "net-COMMON_GLOBAL", None, None))
            for place, network, code, message in cases:
                with self.subTest(action=action, network=network):
                    self.fc.control("POST", "/_fake/reset")
                    self.fc.control("POST", "/_fake/objects/private_lans",
                                    {"network_id": "net-known", "private_lan_name": "known",
                                     "cidr_block": "10.9.0.0/24"})
                    self.seeded("ssl_certificates", "fqdn_id", "ssl-1")
                    self.seeded("routers", "router_id", "r9")
                    params = dict(base, **self.made(need))
                    params[place] = network
                    if code is None:
                        self.ok(action, **params)
                    else:
                        self.assertEqual(self.fails(action, code, **params), message)


class NeighbourRefusalTest(ServerTest):
    """A create or change naming another object (a security group, a key pair, a certificate, a
    DHCP config or options) that does not exist is refused with that object's not-found code and
    the describe's text; one that exists passes. Each row on its own: the name in one place, the
    rest of the request as it passes."""

    # The neighbour kinds: the field of the control path's object that holds its name.
    ID_FIELDS = {"security_groups": "group_name", "key_pairs": "key_name", "routers": "router_id",
                 "ssl_certificates": "fqdn_id", "dhcp_configs": "dhcp_config_id",
                 "dhcp_options": "dhcp_options_id"}
    HTTPS = {"Listeners__member__1__ElasticLoadBalancerPort": "443",
             "Listeners__member__1__InstancePort": "8443",
             "Listeners__member__1__Protocol": "HTTPS"}
    ELB = dict(ElasticLoadBalancerName="nbelb", AvailabilityZones__member__1="jp-east-11a",
               NetworkInterface__1__NetworkId="net-COMMON_GLOBAL",
               NetworkInterface__1__IsVipNetwork="true", **HTTPS)
    GATEWAY = {"CipherSuite__1": "AES256-GCM-SHA384", "PoolNetworkCidr": "192.168.0.0/24",
               "NetworkInterface__1__NetworkId": "net-COMMON_GLOBAL"}
    GLOBAL = {"NetworkInterface__1__NetworkId": "net-COMMON_GLOBAL"}

    # action, the request without the name, the place of the name, the neighbour's kind, its
    # not-found code's last part, and what the request needs made first.
    ROWS = [
        ("RunInstances", {"ImageId": "1001", "InstanceId": "nb1"}, "SecurityGroup__1",
         "security_groups", "SecurityGroup", None),
        ("RunInstances", dict(GLOBAL, ImageId="1001", InstanceId="nb1"),
         "NetworkInterface__1__SecurityGroupId__1", "security_groups", "SecurityGroup", None),
        ("RunInstances", {"ImageId": "1001", "InstanceId": "nb1"}, "KeyName", "key_pairs",
         "KeyPair", None),
        ("ModifyInstanceAttribute", {"InstanceId": "nbsrv", "Attribute": "groupId"}, "Value",
         "security_groups", "SecurityGroup", "server"),
        ("UlmixCreateRouter", dict(GLOBAL), "SecurityGroup__1", "security_groups",
         "SecurityGroup", None),
        ("UlmixCreateRouter", dict(GLOBAL), "NetworkInterface__1__SecurityGroupId__1",
         "security_groups", "SecurityGroup", None),
        ("UlmixCreateRouter", dict(GLOBAL), "NetworkInterface__1__DhcpConfigId", "dhcp_configs",
         "DhcpConfigId", None),
        ("UlmixCreateRouter", dict(GLOBAL), "NetworkInterface__1__DhcpOptionsId", "dhcp_options",
         "DhcpOptionsId", None),
        ("UlmixModifyRouterAttribute", {"Attribute": "groupId"}, "Value", "security_groups",
         "SecurityGroup", "router"),
        ("CreateVpnGateway", {}, "SecurityGroup__1", "security_groups", "SecurityGroup", None),
        ("UlmixModifyVpnGatewayAttribute", {"Attribute": "groupId"}, "Value", "security_groups",
         "SecurityGroup", "vpn"),
        ("UlmixCreateAutoScalingGroup",
         {"AutoScalingGroupName": "nbasg", "ImageId": "1001", "MinSize": "1", "MaxSize": "2",
          "ChangeInCapacity": "1", "ScaleoutCondition": "or",
          "ScalingTrigger__1__Resource": "Server-cpu", "ScalingTrigger__1__UpperThreshold": "80"},
         "SecurityGroup__1", "security_groups", "SecurityGroup", None),
        ("SetLoadBalancerListenerSSLCertificate",
         {"LoadBalancerName": "nblb", "LoadBalancerPort": "443", "InstancePort": "80"},
         "SSLCertificateId", "ssl_certificates", "SslCertificate", "lb"),
        ("UlmixCreateElasticLoadBalancer", ELB, "Listeners__member__1__SSLCertificateId",
         "ssl_certificates", "SslCertificate", None),
        ("UlmixReplaceElasticLoadBalancerListenerSSLCertificate",
         {"ElasticLoadBalancerPort": "443", "InstancePort": "8443", "Protocol": "HTTPS"},
         "SSLCertificateId", "ssl_certificates", "SslCertificate", "elb"),
        ("CreateRemoteAccessVpnGateway", GATEWAY, "SSLCertificateId", "ssl_certificates",
         "SslCertificate", None),
        ("CreateRemoteAccessVpnGateway", GATEWAY, "CACertificateId", "ssl_certificates",
         "SslCertificate", "certificate"),
        ("SetRemoteAccessVpnGatewaySSLCertificate", {}, "SSLCertificateId", "ssl_certificates",
         "SslCertificate", "gateway"),
        ("SetRemoteAccessVpnGatewayCACertificate", {}, "CACertificateId", "ssl_certificates",
         "SslCertificate", "gateway"),
        ("UlmixCreateWebProxy", {"ListenPort": "8080"}, "RouterId", "routers", "RouterId", None),
        ("UlmixAssociateNatTable", {}, "RouterId", "routers", "RouterId", "nat"),
    ]

    def neighbour(self, kind):
        """An object of `kind` made through the control path: its name."""
        spec = {"key_name": "nbkey"} if kind == "key_pairs" else {}
        return self.fc.control("POST", "/_fake/objects/" + kind, spec)[self.ID_FIELDS[kind]]

    def passes(self, action, **params):
        # Either answer style: the load-balancer families answer in their own.
        status, body = self.call(action, **params)
        self.assertEqual(status, 200, body)

    def made(self, need):
        """The parameters naming what the request needs, made now."""
        if need == "server":
            self.fc.control("POST", "/_fake/objects/instances", {"instance_id": "nbsrv"})
        elif need == "router":
            return {"RouterId": self.fc.control("POST", "/_fake/objects/routers", {})["router_id"]}
        elif need == "vpn":
            return {"VpnGatewayId":
                    self.fc.control("POST", "/_fake/objects/vpn_gateways", {})["vpn_gateway_id"]}
        elif need == "lb":
            self.fc.control("POST", "/_fake/objects/load_balancers",
                            {"name": "nblb", "lb_port": 443, "instance_port": 80,
                             "protocol": "HTTPS"})
        elif need == "elb":
            self.passes("UlmixCreateElasticLoadBalancer", **self.ELB)
            self.fc.control("POST", "/_fake/settle")
            elb = self.fc.control("GET", "/_fake/objects/elastic_load_balancers")
            return {"ElasticLoadBalancerId": elb["elastic_load_balancers"][0]["elb_id"]}
        elif need == "certificate":
            return {"SSLCertificateId": self.neighbour("ssl_certificates")}
        elif need == "nat":
            return {"NatTableId": text(self.ok("UlmixCreateNatTable"), "natTable/natTableId")}
        elif need == "gateway":
            return {"RemoteAccessVpnGatewayId": self.fc.control(
                "POST", "/_fake/objects/remote_access_vpn_gateways",
                {})["remote_access_vpn_gateway_id"]}
        return {}

    def test_a_neighbour_that_does_not_exist_is_refused(self):
        for action, base, place, kind, code, need in self.ROWS:
            for known in (False, True):
                with self.subTest(action=action, place=place, known=known):
                    self.fc.control("POST", "/_fake/reset")
                    params = dict(base, **self.made(need))
                    params[place] = self.neighbour(kind) if known else "nb-NOPE"
                    if known:
                        self.passes(action, **params)
                    else:
                        self.assertEqual(
                            self.fails(action, "Client.InvalidParameterNotFound." + code,
                                       **params),
                            "The specified %s 'nb-NOPE' does not exist." % code)


class NatTableFamilyTest(ServerTest):
    def test_rules_and_associations(self):
        self.lans("net-out")
        table = text(self.ok("UlmixCreateNatTable"), "natTable/natTableId")
        rule = {"NatTableId": table, "NatType": "snat", "Protocol": "ALL", "RuleNumber": "1",
                "Source__Address": "10.0.0.0/24", "OutboundInterface__NetworkId": "net-out"}
        root = self.ok("UlmixCreateNatRule", **rule)
        self.assertEqual(text(root, "natRule/source/address"), "10.0.0.0/24")
        self.assertIsNone(find(root, "natRule/destination") or None)
        self.fails("UlmixCreateNatRule", "Client.InvalidParameterDuplicate.RuleNumber", **rule)
        for key, value in (("Destination__Port", "-1"), ("Destination__Port", "65536"),
                           ("Translation__Address", "10.0.0.x"), ("NatType", "xnat"),
                           ("Protocol", "tcp")):
            with self.subTest(key=key, value=value):
                bad = dict(rule, RuleNumber="2", **{key: value})
                self.fails("UlmixCreateNatRule",
                           "Client.InvalidParameterValue." + key.replace("__", "."), **bad)
        root = self.ok("UlmixReplaceNatRule", **dict(rule, Protocol="TCP", Source__Port="22"))
        self.assertEqual(text(root, "natRule/source/port"), "22")
        # Port 0 is no port, as the provider sends every port a rule leaves out.
        root = self.ok("UlmixCreateNatRule", **dict(rule, RuleNumber="3", Source__Port="0",
                                                     Translation__Port="0"))
        self.assertEqual(find(root, "natRule/source/port"), [])
        self.assertEqual(find(root, "natRule/translation"), [])
        self.ok("UlmixDeleteNatRule", NatTableId=table, NatType="snat", RuleNumber="3")
        self.seeded("routers", "router_id", "rtr-1")
        assoc = text(self.ok("UlmixAssociateNatTable", NatTableId=table, RouterId="rtr-1"),
                     "associationId")
        self.fails("UlmixAssociateNatTable", "Client.InvalidParameterDuplicate.RouterId",
                   NatTableId=table, RouterId="rtr-1")
        self.fails("UlmixDeleteNatTable", "Client.Inoperable.NatTable.InUse", NatTableId=table)
        other = text(self.ok("UlmixCreateNatTable"), "natTable/natTableId")
        moved = text(self.ok("UlmixReplaceNatTableAssociation", AssociationId=assoc,
                             NatTableId=other), "newAssociationId")
        root = self.ok("UlmixDescribeNatTables", NatTableId__1=other)
        self.assertEqual(text(root, "natTableSet/item/associationSet/item/associationId"), moved)
        self.assertEqual(text(root, "natTableSet/item/associationSet/item/routerId"), "rtr-1")
        self.fails("UlmixDisassociateNatTable", "Client.InvalidParameterNotFound.AssociationId",
                   AssociationId=assoc)
        self.ok("UlmixDisassociateNatTable", AssociationId=moved)
        self.ok("UlmixDeleteNatRule", NatTableId=table, NatType="snat", RuleNumber="1")
        self.fails("UlmixDeleteNatRule", "Client.InvalidParameterNotFound.RuleNumber",
                   NatTableId=table, NatType="snat", RuleNumber="1")
        self.ok("UlmixDeleteNatTable", NatTableId=table)
        self.fails("UlmixDescribeNatTables", "Client.InvalidParameterNotFound.NatTableId",
                   NatTableId__1=table)


class WebProxyFamilyTest(ServerTest):
    def test_proxy_on_a_router(self):
        self.lans("office")
        self.seeded("routers", "router_id", "r1")
        self.fails("UlmixCreateWebProxy", "Client.InvalidParameterNull.ListenPort", RouterId="r1")
        self.fails("UlmixCreateWebProxy", "Client.InvalidParameterValue.ListenPort",
                   RouterId="r1", ListenPort="0")
        root = self.ok("UlmixCreateWebProxy", RouterId="r1", ListenPort="8080",
                       BypassInterface__NetworkName="office", Option__NameServer="192.0.2.53")
        self.assertEqual(text(root, "webProxy/routerId"), "r1")
        self.fails("UlmixCreateWebProxy", "Client.InvalidParameterDuplicate.RouterId",
                   RouterId="r1", ListenPort="8080")
        self.ok("UlmixModifyWebProxyAttribute", RouterId="r1", Attribute="listenPort",
                Value="3128")
        self.fails("UlmixModifyWebProxyAttribute", "Client.InvalidParameterValue.Attribute",
                   RouterId="r1", Attribute="color", Value="red")
        root = self.ok("UlmixDescribeWebProxies", RouterId__1="r1")
        self.assertEqual(text(root, "webProxy/item/listenPort"), "3128")
        self.assertEqual(text(root, "webProxy/item/bypassInterface/networkName"), "office")
        self.assertEqual(text(root, "webProxy/item/option/nameServer"), "192.0.2.53")
        self.ok("UlmixDeleteWebProxy", RouterId="r1")
        for action, params in (("UlmixDescribeWebProxies", {"RouterId__1": "r1"}),
                               ("UlmixDeleteWebProxy", {"RouterId": "r1"}),
                               ("UlmixModifyWebProxyAttribute",
                                {"RouterId": "r1", "Attribute": "description", "Value": ""})):
            with self.subTest(action):
                self.fails(action, "Client.InvalidParameterNotFound.RouterId", **params)

class RouterFamilyTest(ServerTest):
    def router(self, router_id):
        return find(self.ok("UlmixDescribeRouters", RouterId__1=router_id), "routerSet/item")

    def test_router_life_cycle_and_the_empty_listing_after_delete(self):
        self.lans("pub", "lan1")
        self.seeded("security_groups", "group_name", "sg1")
        self.fc.control("POST", "/_fake/config", {"delays": {"router_create": 3600,
                                                             "router_modify": 3600,
                                                             "router_delete": 3600}})
        root = self.ok("UlmixCreateRouter", RouterName="edge", Type="small",
                       NetworkInterface__1__NetworkId="pub", NetworkInterface__2__NetworkId="lan1",
                       NetworkInterface__2__IpAddress="10.0.0.1",
                       NetworkInterface__2__SecurityGroupId__1="sg1")
        rid = text(root, "router/routerId")
        self.assertEqual(text(root, "router/state"), "pending")
        self.assertEqual([text(n, "networkId") for n in find(root, "router/networkInterfaceSet/item")],
                         ["pub", "lan1"])
        self.fails("UlmixModifyRouterAttribute", "Client.Inoperable.Router", RouterId=rid,
                   Attribute="description", Value="d")
        self.fc.control("POST", "/_fake/settle")
        [r] = self.router(rid)
        self.assertEqual((text(r, "state"), text(r, "routerName"), text(r, "deviceIndex")),
                         ("available", "edge", None))
        self.assertEqual(text(r, "networkInterfaceSet/item/deviceIndex"), "0")
        self.ok("UlmixModifyRouterAttribute", RouterId=rid, Attribute="routerName", Value="edge2")
        self.assertEqual(text(self.router(rid)[0], "state"), "configuring")
        self.fc.control("POST", "/_fake/settle")
        self.ok("UlmixUpdateRouterNetworkInterfaces", RouterName="edge2", UlmixReboot="force",
                NetworkInterface__1__NetworkId="pub")
        self.fc.control("POST", "/_fake/settle")
        [r] = self.router(rid)
        self.assertEqual((text(r, "routerName"), len(find(r, "networkInterfaceSet/item"))),
                         ("edge2", 1))
        self.fails("UlmixModifyRouterAttribute", "Client.InvalidParameterValue.Value",
                   RouterId=rid, Attribute="type", Value="huge")
        self.ok("UlmixDeleteRouter", RouterId=rid)
        self.assertEqual(text(self.router(rid)[0], "state"), "deleting")
        self.fc.control("POST", "/_fake/settle")
        # A deleted router is simply not listed; an ID or name never seen is not found.
        self.assertEqual(self.router(rid), [])
        self.fails("UlmixDescribeRouters", "Client.InvalidParameterNotFound.RouterId",
                   RouterId__1="rtr-never")
        self.fails("UlmixDescribeRouters", "Client.InvalidParameterNotFound.RouterName",
                   RouterName__1="edge2")
        self.fails("UlmixDeleteRouter", "Client.InvalidParameterNotFound.RouterId", RouterId=rid)

    def test_unnamed_routers_and_vpn_gateways_and_a_respelt_not_found_code(self):
        self.lans("pub")
        # The name is optional: two of each are made without one; a name stays unique.
        for _ in range(2):
            self.ok("UlmixCreateRouter", NetworkInterface__1__NetworkId="pub")
            self.ok("CreateVpnGateway")
        routers = find(self.ok("UlmixDescribeRouters"), "routerSet/item")
        self.assertEqual([text(r, "routerName") or "" for r in routers], ["", ""])
        gateways = find(self.ok("DescribeVpnGateways"), "vpnGatewaySet/item")
        self.assertEqual([text(g, "ulmixVpnGatewayName") or "" for g in gateways], ["", ""])
        self.ok("UlmixCreateRouter", RouterName="edge")
        self.fails("UlmixCreateRouter", "Client.InvalidParameterDuplicate.RouterName",
                   RouterName="edge")
        # A not-found code answered in another spelling.
        self.fc.control("POST", "/_fake/config", {"respelt_codes": {
            "Client.InvalidParameterNotFound.RouterName": "Client.InvalidParameterNotFound.Router"}})
        self.fails("UlmixDescribeRouters", "Client.InvalidParameterNotFound.Router",
                   RouterName__1="nosuch")
        self.fc.control("POST", "/_fake/config", {"respelt_codes": {}})

    def test_a_renamed_router_is_the_same_router_to_everything_on_it(self):
        rid = text(self.ok("UlmixCreateRouter", RouterName="edge"), "router/routerId")
        self.ok("UlmixCreateWebProxy", RouterName="edge", ListenPort="8080")
        nat = text(self.ok("UlmixCreateNatTable"), "natTable/natTableId")
        self.ok("UlmixAssociateNatTable", NatTableId=nat, RouterName="edge")
        table = text(self.ok("CreateRouteTable"), "routeTable/routeTableId")
        self.ok("AssociateRouteTable", RouteTableId=table, RouterName="edge")
        self.ok("UlmixModifyRouterAttribute", RouterId=rid, Attribute="routerName", Value="edge2")
        root = self.ok("UlmixDescribeWebProxies", RouterId__1=rid)
        self.assertEqual((text(root, "webProxy/item/routerId"),
                          text(root, "webProxy/item/routerName")), (rid, "edge2"))
        root = self.ok("UlmixDescribeNatTables", NatTableId__1=nat)
        self.assertEqual(text(root, "natTableSet/item/associationSet/item/routerName"), "edge2")
        root = self.ok("DescribeRouteTables", RouteTableId__1=table)
        self.assertEqual((text(root, "routeTableSet/item/associationSet/item/routerId"),
                          text(root, "routeTableSet/item/associationSet/item/routerName")),
                         (rid, "edge2"))

    def test_router_versions_reboot_and_filters(self):
        rid = text(self.ok("UlmixCreateRouter", RouterName="r1"), "router/routerId")
        self.ok("UlmixCreateRouter", RouterName="r2", Type="large")
        self.fails("UlmixCreateRouter", "Client.InvalidParameterDuplicate.RouterName",
                   RouterName="r1")
        root = self.ok("UlmixDescribeRouters", Filter__1__Name="type", Filter__1__Value__1="large")
        self.assertEqual([text(r, "routerName") for r in find(root, "routerSet/item")], ["r2"])
        self.fails("UlmixRestoreRouterPreviousVersion", "Client.Inoperable.Router.NoBackup",
                   RouterId=rid)
        self.ok("UlmixRebootRouters", Router__1__RouterId=rid, Router__1__UlmixReboot="force")
        self.assertEqual(text(self.router(rid)[0], "state"), "available")  # no delay set
        self.ok("UlmixReleaseRouterBackupState", RouterId=rid)
        self.ok("UlmixReplaceRouterLatestVersion", RouterId=rid, Agreement="true")
        self.assertEqual(text(self.router(rid)[0], "versionInformation/isLatest"), "true")

    def test_route_tables_with_routes_and_associations(self):
        self.lans("lan2")
        rid = text(self.ok("UlmixCreateRouter", RouterName="gw"), "router/routerId")
        root = self.ok("CreateRouteTable")
        tid = text(root, "routeTable/routeTableId")
        self.assertEqual(text(root, "routeTable/associationSet"), "")
        other = text(self.ok("CreateRouteTable"), "routeTable/routeTableId")
        self.ok("CreateRoute", RouteTableId=tid, DestinationCidrBlock="10.1.0.0/16",
                IpAddress="10.0.0.254", NetworkId="", NetworkName="")
        self.ok("CreateRoute", RouteTableId=tid, DestinationCidrBlock="10.2.0.0/16",
                IpAddress="", NetworkId="lan2", NetworkName="")
        self.fails("CreateRoute", "Client.InvalidParameterDuplicate.DestinationCidrBlock",
                   RouteTableId=tid, DestinationCidrBlock="10.1.0.0/16")
        self.ok("ReplaceRoute", RouteTableId=tid, DestinationCidrBlock="10.1.0.0/16",
                IpAddress="10.0.0.253")
        self.ok("DeleteRoute", RouteTableId=tid, DestinationCidrBlock="10.2.0.0/16")
        assoc = text(self.ok("AssociateRouteTable", RouteTableId=tid, RouterId=rid),
                     "associationId")
        [table] = find(self.ok("DescribeRouteTables", RouteTableId__1=tid), "routeTableSet/item")
        self.assertEqual([(text(r, "destinationCidrBlock"), text(r, "ipAddress"))
                          for r in find(table, "routeSet/item")],
                         [("10.1.0.0/16", "10.0.0.253")])
        self.assertEqual((text(table, "associationSet/item/routerId"),
                          text(table, "associationSet/item/routeTableAssociationId")), (rid, assoc))
        self.assertEqual(text(self.router(rid)[0], "routeTableAssociationId"), assoc)
        self.fails("DeleteRouteTable", "Client.Inoperable.RouteTable.InUse", RouteTableId=tid)
        new_assoc = text(self.ok("ReplaceRouteTableAssociation", AssociationId=assoc,
                                 RouteTableId=other), "newAssociationId")
        self.assertEqual(text(self.router(rid)[0], "routeTableId"), other)
        self.fails("DisassociateRouteTable", "Client.InvalidParameterNotFound.AssociationId",
                   AssociationId=assoc)
        self.ok("DisassociateRouteTable", AssociationId=new_assoc)
        self.assertIsNone(text(self.router(rid)[0], "routeTableId"))
        self.ok("AssociateRouteTable", RouteTableId=tid, RouterId=rid)
        self.ok("UlmixDeleteRouter", RouterId=rid)  # takes its association with it
        self.ok("DeleteRouteTable", RouteTableId=tid)
        self.fails("DescribeRouteTables", "Client.InvalidParameterNotFound.RouteTableId",
                   RouteTableId__1=tid)


class DhcpFamilyTest(ServerTest):
    def test_option_sets_and_configurations(self):
        self.lans("pub", "lan1")
        root = self.ok("CreateDhcpOptions", DhcpConfiguration__1__Key="domain-name",
                       DhcpConfiguration__1__Value__1="example.test",
                       DhcpConfiguration__2__Key="domain-name-servers",
                       DhcpConfiguration__2__Value__1="10.0.0.2",
                       DhcpConfiguration__2__Value__2="10.0.0.3")
        opts = text(root, "dhcpOptions/dhcpOptionsId")
        self.assertEqual([text(v, "value") for v in
                          find(root, "dhcpOptions/dhcpConfigurationSet/item/valueSet/item")],
                         ["example.test", "10.0.0.2", "10.0.0.3"])
        self.fails("CreateDhcpOptions", "Client.InvalidParameterNull.DhcpConfiguration")
        self.fails("CreateDhcpOptions", "Client.InvalidParameterValue.DhcpConfiguration.Key",
                   DhcpConfiguration__1__Key="routers")
        root = self.ok("DescribeDhcpOptions", Filter__1__Name="value",
                       Filter__1__Value__1="10.0.0.3")
        self.assertEqual([text(o, "dhcpOptionsId") for o in find(root, "dhcpOptionsSet/item")],
                         [opts])
        cfg = text(self.ok("UlmixCreateDhcpConfig"), "dhcpConfig/dhcpConfigId")
        self.ok("UlmixCreateDhcpIpAddressPool", DhcpConfigId=cfg, StartIpAddress="10.0.0.10",
                StopIpAddress="10.0.0.99", Description="clients")
        self.fails("UlmixCreateDhcpIpAddressPool", "Client.InvalidParameterDuplicate.IpAddressPool",
                   DhcpConfigId=cfg, StartIpAddress="10.0.0.50", StopIpAddress="10.0.0.120")
        self.fails("UlmixCreateDhcpIpAddressPool", "Client.InvalidParameterValue.StopIpAddress",
                   DhcpConfigId=cfg, StartIpAddress="10.0.1.9", StopIpAddress="10.0.1.1")
        self.ok("UlmixCreateDhcpStaticMapping", DhcpConfigId=cfg, IpAddress="10.0.0.5",
                MacAddress="00:11:22:33:44:55")
        self.fails("UlmixCreateDhcpStaticMapping", "Client.InvalidParameterValue.MacAddress",
                   DhcpConfigId=cfg, IpAddress="10.0.0.6", MacAddress="0011")
        [c] = find(self.ok("UlmixDescribeDhcpConfigs", DhcpConfigId__1=cfg), "dhcpConfigsSet/item")
        self.assertEqual((text(c, "ipAddressPoolsSet/item/description"),
                          text(c, "staticMappingsSet/item/macAddress")),
                         ("clients", "00:11:22:33:44:55"))

        rid = text(self.ok("UlmixCreateRouter", RouterName="dhcprouter",
                           NetworkInterface__1__NetworkId="pub",
                           NetworkInterface__2__NetworkName="lan1",
                           NetworkInterface__2__IpAddress="10.0.0.1"), "router/routerId")
        self.fails("UlmixReplaceDhcpConfig", "Client.Inoperable.Dhcp", DhcpConfigId=cfg,
                   RouterId=rid, NetworkName="lan1")
        self.ok("UlmixEnableDhcp", RouterId=rid, NetworkName="lan1", DhcpConfigId=cfg,
                DhcpOptionsId=opts, Agreement="false")
        self.fails("UlmixDeleteDhcpConfig", "Client.Inoperable.DhcpConfig.InUse", DhcpConfigId=cfg)
        self.fails("DeleteDhcpOptions", "Client.Inoperable.DhcpOptions.InUse", DhcpOptionsId=opts)
        status = self.ok("UlmixDescribeDhcpStatus", RouterName="dhcprouter")
        [net] = find(status, "dhcpStatusInformationSet/item")
        self.assertEqual((text(net, "networkId"), text(net, "privateLanName")), ("lan1", "lan1"))
        self.assertEqual(text(net, "dhcpIpAddressInformation/dhcpIpAddressSet/item/ipAddress"),
                         "10.0.0.5")
        self.assertEqual(
            text(net, "dhcpIpAddressInformation/ipAddressPoolSet/item/startIpAddress"), "10.0.0.10")
        other = text(self.ok("UlmixCreateDhcpConfig"), "dhcpConfig/dhcpConfigId")
        self.ok("UlmixReplaceDhcpConfig", DhcpConfigId=other, RouterId=rid, NetworkName="lan1")
        self.ok("UlmixDeleteDhcpConfig", DhcpConfigId=cfg)
        self.fails("UlmixEnableDhcp", "Client.InvalidParameterNotFound.NetworkId", RouterId=rid,
                   NetworkId="lan9")
        self.ok("UlmixDisableDhcp", RouterId=rid, NetworkName="lan1")
        self.assertEqual(find(self.ok("UlmixDescribeDhcpStatus", RouterId=rid),
                              "dhcpStatusInformationSet/item"), [])
        self.ok("DeleteDhcpOptions", DhcpOptionsId=opts)
        self.fails("DescribeDhcpOptions", "Client.InvalidParameterNotFound.DhcpOptionsId",
                   DhcpOptionsId__1=opts)
        self.fails("UlmixDeleteDhcpIpAddressPool", "Client.InvalidParameterNotFound.IpAddressPool",
                   DhcpConfigId=other, StartIpAddress="10.0.0.10", StopIpAddress="10.0.0.99")


class VpnFamilyTest(ServerTest):
    def gateway(self, gid):
        return find(self.ok("DescribeVpnGateways", VpnGatewayId__1=gid), "vpnGatewaySet/item")

    def test_gateway_life_cycle_with_route_table_and_versions(self):
        self.lans("lan1", "lan2")
        self.seeded("security_groups", "group_name", "sg1")
        self.fc.control("POST", "/_fake/config", {"delays": {"vpn_gateway_create": 3600,
                                                             "vpn_gateway_modify": 3600,
                                                             "vpn_gateway_delete": 3600}})
        root = self.ok("CreateVpnGateway", UlmixVpnGatewayName="vgw1", UlmixVpnGatewayType="medium",
                       UlmixNetwork__NetworkName="lan1", UlmixNetwork__IpAddress="10.0.0.1",
                       Placement__AvailabilityZone="east-12", SecurityGroup__1="sg1")
        gid = text(root, "vpnGateway/vpnGatewayId")
        self.assertEqual(text(root, "vpnGateway/state"), "pending")
        self.fails("UlmixModifyVpnGatewayAttribute", "Client.Inoperable.VpnGateway",
                   VpnGatewayId=gid, Attribute="ulmixVpnGatewayDescription", Value="d")
        self.fc.control("POST", "/_fake/settle")
        [g] = self.gateway(gid)
        self.assertEqual([(text(n, "networkId"), text(n, "isOutsideNetwork"), text(n, "deviceIndex"))
                          for n in find(g, "networkInterfaceSet/item")],
                         [("net-COMMON_GLOBAL", "true", "0"), ("lan1", "false", "1")])
        self.assertEqual((text(g, "state"), text(g, "availabilityZone"),
                          text(g, "groupSet/item/groupId")), ("available", "east-12", "sg1"))
        table = text(self.ok("CreateRouteTable"), "routeTable/routeTableId")
        assoc = text(self.ok("UlmixAssociateRouteTableWithVpnGateway", RouteTableId=table,
                             UlmixVpnGatewayName="vgw1"), "associationId")
        self.assertEqual(text(self.gateway(gid)[0], "routeTableAssociationId"), assoc)
        new = text(self.ok("UlmixReplaceRouteTableAssociationWithVpnGateway", AssociationId=assoc,
                           RouteTableId=table), "newAssociationId")
        self.fails("UlmixDisassociateRouteTableFromVpnGateway",
                   "Client.InvalidParameterNotFound.AssociationId", AssociationId=assoc)
        self.ok("UlmixDisassociateRouteTableFromVpnGateway", AssociationId=new)
        self.ok("UlmixModifyVpnGatewayAttribute", VpnGatewayId=gid,
                Attribute="ulmixVpnGatewayName", Value="vgw2")
        self.assertEqual(text(self.gateway(gid)[0], "state"), "configuring")
        self.fc.control("POST", "/_fake/settle")
        self.ok("UlmixUpdateVpnGatewayNetworkInterfaces", UlmixVpnGatewayName="vgw2",
                NetworkInterface__1__NetworkId="net-COMMON_GLOBAL",
                NetworkInterface__1__IsOutsideNetwork="true",
                NetworkInterface__2__NetworkName="lan2", NetworkInterface__2__IpAddress="10.0.2.1",
                NetworkInterface__2__IsOutsideNetwork="false")
        self.fc.control("POST", "/_fake/settle")
        self.ok("UlmixRebootVpnGateways", VpnGateway__1__VpnGatewayId=gid,
                VpnGateway__1__UlmixReboot="force")
        self.fc.control("POST", "/_fake/settle")
        self.fails("UlmixRestoreVpnGatewayPreviousVersion", "Client.Inoperable.VpnGateway.NoBackup",
                   VpnGatewayId=gid)
        self.ok("UlmixReleaseVpnGatewayBackupState", VpnGatewayId=gid)
        log = self.ok("UlmixDescribeVpnGatewayActivities", VpnGatewayId=gid)
        self.assertIn("rebooted", text(log, "log"))
        self.assertEqual(len(find(log, "analyzeResultSet/item")), len(text(log, "log").split("\n")))
        self.ok("DeleteVpnGateway", VpnGatewayId=gid)
        self.assertEqual(text(self.gateway(gid)[0], "state"), "deleting")
        self.fc.control("POST", "/_fake/settle")
        # Gone: the not-found codes, by ID and by name.
        self.fails("DescribeVpnGateways", "Client.InvalidParameterNotFound.VpnGatewayId",
                   VpnGatewayId__1=gid)
        self.fails("DescribeVpnGateways", "Client.InvalidParameterNotFound.VpnGatewayName",
                   UlmixVpnGatewayName__1="vgw2")

    def test_customer_gateways_and_connections(self):
        gid = text(self.ok("CreateVpnGateway", UlmixVpnGatewayName="vgw"), "vpnGateway/vpnGatewayId")
        root = self.ok("CreateCustomerGateway", IpAddress="198.51.100.7", BgpAsn="65001",
                       UlmixCustomerGatewayName="office", Type="L2TPv3 / IPsec",
                       UlmixLanSideCidrBlock="192.168.0.0/24")
        cid = text(root, "customerGateway/customerGatewayId")
        self.assertIsNone(text(root, "customerGateway/bgpAsn"))
        self.fails("CreateCustomerGateway", "Client.InvalidParameterNull.IpAddress")
        self.fails("CreateCustomerGateway", "Client.InvalidParameterValue.IpAddress",
                   IpAddress="300.1.1.1")
        self.ok("UlmixModifyCustomerGatewayAttribute", CustomerGatewayId=cid,
                Attribute="ulmixCustomerGatewayDescription", Value="HQ")
        [c] = find(self.ok("DescribeCustomerGateways", Filter__1__Name="ip-address",
                           Filter__1__Value__1="198.51.100.7"), "customerGatewaySet/item")
        self.assertEqual((text(c, "ulmixCustomerGatewayDescription"), text(c, "state")),
                         ("HQ", "available"))
        self.fails("CreateVpnConnection", "Client.InvalidParameterNull.Type", VpnGatewayId=gid,
                   CustomerGatewayId=cid)
        self.fails("CreateVpnConnection", "Client.InvalidParameterValue.Type", Type="IPsec",
                   VpnGatewayId=gid, CustomerGatewayId=cid, UlmixVpnConnectionMtu="1400")
        status, body = self.call("CreateVpnConnection", Type="IPsec", VpnGatewayId=gid,
                                 CustomerGatewayId=cid,
                                 UlmixIpsecConfiguration__PreSharedKey="short")
        self.assertEqual(status, 400)
        self.assertNotIn("short", text(ET.fromstring(body), "Errors/Error/Message"))
        root = self.ok("CreateVpnConnection", Type="L2TPv3 / IPsec", UlmixVpnGatewayName="vgw",
                       UlmixCustomerGatewayName="office", Agreement="false",
                       UlmixIpsecConfiguration__PreSharedKey="s3cretKey99",
                       UlmixIpsecConfiguration__HashAlgorithm="SHA256",
                       UlmixIpsecConfiguration__DiffieHellmanGroup="14",
                       UlmixTunnel__Mode="Managed", UlmixTunnel__SourcePort="1701",
                       UlmixVpnConnectionMtu="1400")
        vid = text(root, "vpnConnection/vpnConnectionId")
        ipsec = find(root, "vpnConnection/ulmixIpsecConfiguration")[0]
        self.assertEqual((text(ipsec, "hashingAlgorithm"), text(ipsec, "diffieHellmanGroup"),
                          text(ipsec, "preSharedKey"), text(ipsec, "mtu")),
                         ("SHA256", "14", "s3cretKey99", "1400"))
        self.assertIn("s3cretKey99", text(root, "vpnConnection/customerGatewayConfiguration"))
        self.assertEqual(text(root, "vpnConnection/ulmixTunnel/sourcePort"), "1701")
        self.fails("DeleteCustomerGateway", "Client.Inoperable.CustomerGateway.InUse",
                   CustomerGatewayId=cid)
        self.fails("DeleteVpnGateway", "Client.Inoperable.VpnGateway.InUse", VpnGatewayId=gid)
        [conn] = find(self.ok("DescribeVpnConnections", Filter__1__Name="state",
                              Filter__1__Value__1="available"), "vpnConnectionSet/item")
        self.assertEqual((text(conn, "vpnConnectionId"), text(conn, "vgwTelemetry/item/status")),
                         (vid, "UP"))
        # The key stays out of the state dump and the request log.
        dump = json.dumps(self.fc.control("GET", "/_fake/state"))
        log = json.dumps(self.fc.control("GET", "/_fake/requests"))
        self.assertNotIn("s3cretKey99", dump)
        self.assertNotIn("s3cretKey99", log)
        # Renamed gateways are the same gateways: the connection reports their new names.
        self.ok("UlmixModifyVpnGatewayAttribute", VpnGatewayId=gid,
                Attribute="ulmixVpnGatewayName", Value="vgw2")
        self.ok("UlmixModifyCustomerGatewayAttribute", CustomerGatewayId=cid,
                Attribute="ulmixCustomerGatewayName", Value="office2")
        [conn] = find(self.ok("DescribeVpnConnections", VpnConnectionId__1=vid),
                      "vpnConnectionSet/item")
        self.assertEqual([text(conn, k) for k in ("vpnGatewayId", "ulmixVpnGatewayName",
                                                  "customerGatewayId", "ulmixCustomerGatewayName")],
                         [gid, "vgw2", cid, "office2"])
        self.ok("DeleteVpnConnection", VpnConnectionId=vid, Agreement="false")
        self.fc.control("POST", "/_fake/settle")
        self.fails("DescribeVpnConnections", "Client.InvalidParameterNotFound.VpnConnectionId",
                   VpnConnectionId__1=vid)
        self.ok("DeleteCustomerGateway", UlmixCustomerGatewayName="office2")
        self.fc.control("POST", "/_fake/settle")
        self.fails("DescribeCustomerGateways", "Client.InvalidParameterNotFound.CustomerGatewayId",
                   CustomerGatewayId__1=cid)


CERT = "-----BEGIN CERTIFICATE-----\nMIIBcert\n-----END CERTIFICATE-----\n"
PRIVATE_KEY = "-----BEGIN PRIVATE KEY-----\nMIIEvQsecretkey\n-----END PRIVATE KEY-----\n"


class PassingStateTest(ServerTest):
    """POST /_fake/passing/<kind>/<id> holds an object in a passing state: it answers reads in
    it, refuses what the state refuses, and moves on after the reads it was given."""

    def gateway(self):
        root = self.ok("CreateVpnGateway", UlmixVpnGatewayName="held", UlmixVpnGatewayType="small",
                       Placement__AvailabilityZone="east-12")
        self.fc.control("POST", "/_fake/settle")
        return text(root, "vpnGateway/vpnGatewayId")

    def state_of(self, gid):
        return text(self.ok("DescribeVpnGateways", VpnGatewayId__1=gid),
                    "vpnGatewaySet/item/state")

    def test_a_held_object_refuses_then_leads_on(self):
        kinds = self.fc.control("GET", "/_fake/passing")["kinds"]
        self.assertEqual(kinds["vpn_gateways"]["passing"]["configuring"],
                         {"leads_to": "available", "refuses": ["modify", "delete"]})
        self.assertEqual(kinds["elastic_load_balancers"]["passing"]["configuring"]["refuses"],
                         ["modify"])
        gid = self.gateway()
        self.fc.control("POST", "/_fake/passing/vpn_gateways/" + gid,
                        {"state": "configuring", "reads": 2})
        self.fails("UlmixModifyVpnGatewayAttribute", "Client.Inoperable.VpnGateway",
                   VpnGatewayId=gid, Attribute="ulmixVpnGatewayDescription", Value="d")
        # A call naming the gateway by its name is the gateway's too; another object's is not.
        self.fails("DeleteVpnGateway", "Client.Inoperable.VpnGateway", UlmixVpnGatewayName="held")
        self.assertEqual([self.state_of(gid), self.state_of(gid), self.state_of(gid)],
                         ["configuring", "configuring", "available"])
        self.ok("UlmixModifyVpnGatewayAttribute", VpnGatewayId=gid,
                Attribute="ulmixVpnGatewayDescription", Value="d")
        hold, = self.fc.control("GET", "/_fake/passing/holds")["holds"]
        self.assertEqual((hold["held"], hold["met"], hold["refused"]),
                         (False, 2, ["UlmixModifyVpnGatewayAttribute", "DeleteVpnGateway"]))

    def test_an_end_state_removes_the_object_and_settle_ends_a_hold(self):
        gid = self.gateway()
        self.fc.control("POST", "/_fake/passing/vpn_gateways/" + gid,
                        {"state": "deleting", "reads": 0})
        self.fails("DescribeVpnGateways", "Client.InvalidParameterNotFound.VpnGatewayId",
                   VpnGatewayId__1=gid)
        gid = self.gateway()
        self.fc.control("POST", "/_fake/passing/vpn_gateways/" + gid, {"state": "rebooting"})
        self.fc.control("POST", "/_fake/settle")
        self.assertEqual(self.state_of(gid), "available")
        with self.assertRaisesRegex(fakecloudctl.FakeCloudError, "400.*no passing state"):
            self.fc.control("POST", "/_fake/passing/vpn_gateways/" + gid, {"state": "sleeping"})


class SslCertificateFamilyTest(ServerTest):
    def test_upload_describe_download_delete(self):
        root = self.ok("UploadSslCertificate", Certificate=CERT, Key=PRIVATE_KEY, Ca=CERT)
        fid = text(root, "fqdnId")
        self.assertTrue(text(root, "keyFingerprint"))
        self.ok("ModifySslCertificateAttribute", FqdnId=fid, Description__Value="web")
        [entry] = find(self.ok("DescribeSslCertificates", FqdnId__1=fid), "certsSet/item")
        self.assertEqual([text(entry, n) for n in ("fqdnId", "description", "caState",
                                                   "uploadState")],
                         [fid, "web", "true", "true"])
        for file_type, want in (("1", PRIVATE_KEY), ("2", CERT), ("3", CERT)):
            self.assertEqual(text(self.ok("DownloadSslCertificate", FqdnId=fid,
                                          FileType=file_type), "fileData"), want)
        attr = self.ok("DescribeSslCertificateAttribute", FqdnId=fid, Attribute="caState")
        self.assertEqual(text(attr, "caState/value"), "true")
        # The private key shows in no dump and no log.
        dump = json.dumps(self.fc.control("GET", "/_fake/state"))
        log = json.dumps(self.fc.control("GET", "/_fake/requests"))
        self.assertNotIn("secretkey", dump + log)
        self.ok("DeleteSslCertificate", FqdnId=fid)
        self.assertEqual(find(self.ok("DescribeSslCertificates", FqdnId__1=fid), "certsSet/item"),
                         [])
        self.fails("DownloadSslCertificate", "Client.InvalidParameterNotFound.SslCertificate",
                   FqdnId=fid, FileType="1")
        self.fails("DeleteSslCertificate", "Client.InvalidParameterNotFound.SslCertificate",
                   FqdnId=fid)

    def test_bad_uploads_never_echo_the_key(self):
        message = self.fails("UploadSslCertificate", "Client.InvalidParameterValue.Key",
                             Certificate=CERT, Key="not a pem secretkey")
        self.assertNotIn("secretkey", message)
        self.fails("UploadSslCertificate", "Client.InvalidParameterNull.Key", Certificate=CERT)
        root = self.ok("UploadSslCertificate", Certificate=CERT, Key=PRIVATE_KEY)
        self.fails("DownloadSslCertificate", "Client.InvalidParameterNotFound.SslCertificate",
                   FqdnId=text(root, "fqdnId"), FileType="2")

    def test_orders_need_corporate_information(self):
        self.fails("CreateSslCertificate", "Client.Inoperable.CorporateInfo", Fqdn="a.example")
        self.fails("UlmixDescribeCorporateInfoForCertificate",
                   "Client.InvalidParameterNotFound.CorporateInfo")
        fields = {f: "x" for f in ("AlphabetName1", "AlphabetName2", "City", "CorpGrade",
                                   "CorpName", "DivisionName", "EmailAddress", "KanaName1",
                                   "KanaName2", "Name1", "Name2", "PhoneNumber", "PostName",
                                   "Pref", "PresidentName1", "PresidentName2", "Zip1", "Zip2")}
        self.ok("RegisterCorporateInfoForCertificate", Agreement="true", **fields)
        self.assertEqual(text(self.ok("UlmixDescribeCorporateInfoForCertificate"), "corpName"),
                         "x")
        self.fc.control("POST", "/_fake/config", {"delays": {"ssl_issue": 3600}})
        root = self.ok("CreateSslCertificate", Fqdn="a.example", CertInfo__CountryName="JP")
        self.assertEqual(text(root, "certState"), "applying")
        self.fc.control("POST", "/_fake/settle")
        [entry] = find(self.ok("DescribeSslCertificates", Fqdn__1="a.example"), "certsSet/item")
        self.assertEqual((text(entry, "certState"), text(entry, "certInfo/countryName")),
                         ("issued", "JP"))


class SeparateInstanceRuleFamilyTest(ServerTest):
    def members(self, root):
        return [(text(i, "instanceId"), text(i, "instanceUniqueId"))
                for i in find(root, "separateInstanceRulesInfo/item/instancesSet/item")]

    def test_life_cycle(self):
        self.ok("RunInstances", ImageId="1001", InstanceId="web1")
        self.ok("RunInstances", ImageId="1001", InstanceId="web2")
        uid2 = text(self.ok("DescribeInstances", InstanceId__1="web2"),
                    "reservationSet/item/instancesSet/item/instanceUniqueId")
        self.ok("UlmixCreateSeparateInstanceRule", SeparateInstanceRuleName="apart",
                SeparateInstanceRuleDescription="", Placement__AvailabilityZone="east-11",
                InstanceId__1="web1")
        self.fails("UlmixCreateSeparateInstanceRule",
                   "Client.InvalidParameterDuplicate.SeparateInstanceRuleName",
                   SeparateInstanceRuleName="apart", Placement__AvailabilityZone="east-11")
        self.ok("UlmixRegisterInstancesWithSeparateInstanceRule",
                SeparateInstanceRuleName="apart", InstanceUniqueId__1=uid2)
        self.ok("UlmixUpdateSeparateInstanceRule", SeparateInstanceRuleName="apart",
                SeparateInstanceRuleNameUpdate="apart2",
                SeparateInstanceRuleDescriptionUpdate="two hosts")
        root = self.ok("UlmixDescribeSeparateInstanceRules", SeparateInstanceRuleName__1="apart2")
        self.assertEqual(text(root, "separateInstanceRulesInfo/item/separateInstanceRuleDescription"),
                         "two hosts")
        self.assertEqual([m[0] for m in self.members(root)], ["web1", "web2"])
        self.assertEqual(self.members(root)[1][1], uid2)
        # A name that no rule has picks nothing: an empty list, not an error.
        root = self.ok("UlmixDescribeSeparateInstanceRules", SeparateInstanceRuleName__1="apart")
        self.assertEqual(find(root, "separateInstanceRulesInfo/item"), [])
        self.ok("UlmixDeregisterInstancesFromSeparateInstanceRule",
                SeparateInstanceRuleName="apart2", InstanceId__1="web1")
        self.fails("UlmixRegisterInstancesWithSeparateInstanceRule",
                   "Client.InvalidParameterNotFound.Instance",
                   SeparateInstanceRuleName="apart2", InstanceId__1="ghost")
        self.ok("TerminateInstances", InstanceId__1="web2")
        self.fc.control("POST", "/_fake/settle")
        root = self.ok("UlmixDescribeSeparateInstanceRules")
        self.assertEqual(self.members(root), [])
        self.ok("UlmixDeleteSeparateInstanceRule", SeparateInstanceRuleName="apart2")
        self.fails("UlmixDeleteSeparateInstanceRule",
                   "Client.InvalidParameterNotFound.SeparateInstanceRuleName",
                   SeparateInstanceRuleName="apart2")


class InstanceBackupFamilyTest(ServerTest):
    def test_rule_backups_and_copy(self):
        self.ok("RunInstances", ImageId="1001", InstanceId="bk1")
        uid = text(self.ok("DescribeInstances", InstanceId__1="bk1"),
                   "reservationSet/item/instancesSet/item/instanceUniqueId")
        self.fails("CreateInstanceBackupRule", "Client.InvalidParameterValue.TimeSlotId",
                   BackupInstanceMaxCount="2", TimeSlotId="13", InstanceUniqueId__1=uid)
        self.fails("CreateInstanceBackupRule", "Client.InvalidParameterNotFound.Instance",
                   BackupInstanceMaxCount="2", TimeSlotId="3", InstanceUniqueId__1="i-ghost")
        root = self.ok("CreateInstanceBackupRule", BackupInstanceMaxCount="2", TimeSlotId="3",
                       InstanceUniqueId__1=uid, InstanceBackupRuleName="nightly")
        rule = text(root, "instanceBackupRule/instanceBackupRuleId")
        self.assertEqual(text(root, "instanceBackupRule/instancesSet/item/instanceUniqueId"), uid)
        for _ in range(3):
            self.ok("CreateBackupInstances", InstanceBackupRuleId=rule)
        self.fc.control("POST", "/_fake/settle")
        root = self.ok("DescribeInstanceBackupRules", InstanceBackupRuleId__1=rule)
        backups = find(root, "instanceBackupRulesSet/item/instancesSet/item/"
                             "backupInstancesSet/item")
        self.assertEqual([text(b, "status") for b in backups], ["available", "available"])
        self.ok("ModifyInstanceBackupRuleAttribute", InstanceBackupRuleId=rule, TimeSlotId="4")
        root = self.ok("DescribeInstanceBackupRuleActivities", InstanceBackupRuleId=rule,
                       MaxRecords="2")
        self.assertEqual([text(a, "operation") for a in find(root, "activitiesSet/item")],
                         ["backup", "modify"])
        copied = self.ok("CopyFromBackupInstance", InstanceId="bk1copy",
                         BackupInstanceUniqueId=text(backups[-1], "backupInstanceUniqueId"))
        self.assertEqual(text(copied, "instance/instanceId"), "bk1copy")
        self.fails("CopyFromBackupInstance",
                   "Client.InvalidParameterNotFound.BackupInstanceUniqueId",
                   BackupInstanceUniqueId="bi-ghost")
        self.ok("DeleteInstanceBackupRule", InstanceBackupRuleId=rule)
        self.fails("RefreshInstanceBackupRule",
                   "Client.InvalidParameterNotFound.InstanceBackupRuleId",
                   InstanceBackupRuleId=rule)


class InstanceSnapshotFamilyTest(ServerTest):
    def test_life_cycle(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"instance_snapshot_create": 30}})
        self.ok("RunInstances", ImageId="1001", InstanceId="sn1")
        root = self.ok("UlmixCreateInstanceSnapshot", InstanceId="sn1", SnapshotName="before")
        self.assertEqual(text(root, "instanceSet/item/instanceId"), "sn1")
        self.fails("UlmixCreateInstanceSnapshot", "Client.InvalidParameterDuplicate.SnapshotName",
                   InstanceId="sn1", SnapshotName="before")
        self.fails("UlmixRestoreInstanceSnapshot", "Client.Inoperable.InstanceSnapshot",
                   SnapshotName="before")
        self.fc.control("POST", "/_fake/settle")
        self.ok("UlmixModifyInstanceSnapshotAttribute", SnapshotName="before",
                Attribute="description", Value="pre-upgrade")
        root = self.ok("UlmixDescribeInstanceSnapshots", SnapshotName__1="before")
        self.assertEqual(text(root, "snapshotInfoSet/item/memo"), "pre-upgrade")
        snap = text(root, "snapshotInfoSet/item/instanceSnapshotId")
        self.ok("UlmixRestoreInstanceSnapshot", InstanceSnapshotId=snap)
        root = self.ok("UlmixDeleteInstanceSnapshot", InstanceSnapshotId=snap)
        self.assertEqual(text(root, "snapshotInfoSet/item/status"), "deleting")
        self.fc.control("POST", "/_fake/settle")
        self.assertEqual(find(self.ok("UlmixDescribeInstanceSnapshots"), "snapshotInfoSet/item"),
                         [])
        self.fails("UlmixDescribeInstanceSnapshots",
                   "Client.InvalidParameterNotFound.InstanceSnapshotId",
                   InstanceSnapshotId__1=snap)


class RemoteAccessVpnGatewayFamilyTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.lans("pub")
        self.seeded("ssl_certificates", "fqdn_id", "ssl-1", "ssl-2", "ca-1")

    def gateway(self, gid):
        return find(self.ok("DescribeRemoteAccessVpnGateways", RemoteAccessVpnGatewayId__1=gid),
                    "remoteAccessVpnGatewaySet/item")

    def create(self, **extra):
        params = dict(CipherSuite__1="AES256-GCM-SHA384", NetworkInterface__1__NetworkId="pub",
                      PoolNetworkCidr="192.168.0.0/24", SSLCertificateId="ssl-1")
        params.update(extra)
        root = self.ok("CreateRemoteAccessVpnGateway", **params)
        return text(root, "remoteAccessVpnGateway/remoteAccessVpnGatewayId"), root

    def test_life_cycle_certificates_and_the_not_found_after_delete(self):
        self.fc.control("POST", "/_fake/config", {"delays": {
            "remote_access_vpn_gateway_create": 3600, "remote_access_vpn_gateway_modify": 3600,
            "remote_access_vpn_gateway_delete": 3600}})
        gid, root = self.create(RemoteAccessVpnGatewayName="office", AccountingType="1",
                                CACertificateId="ca-1", Placement__AvailabilityZone="jp-east-12")
        self.assertEqual((text(root, "remoteAccessVpnGateway/status"),
                          text(root, "remoteAccessVpnGateway/remoteUserSet")), ("pending", ""))
        self.fails("DescribeRemoteAccessVpnGateways", "Client.SignatureDoesNotMatch", status=403,
                   secret="NOTTHESECRET", RemoteAccessVpnGatewayId__1=gid)
        self.fails("CreateRemoteAccessVpnGateway", "Client.InvalidParameterNull.CipherSuite",
                   NetworkInterface__1__NetworkId="pub", PoolNetworkCidr="192.168.0.0/24",
                   SSLCertificateId="ssl-1")
        self.fails("CreateRemoteAccessVpnGateway", "Client.InvalidParameterValue.PoolNetworkCidr",
                   CipherSuite__1="x", NetworkInterface__1__NetworkId="pub",
                   PoolNetworkCidr="192.168.0.1/24", SSLCertificateId="ssl-1")
        self.fails("ModifyRemoteAccessVpnGatewayAttribute",
                   "Client.Inoperable.RemoteAccessVpnGateway", RemoteAccessVpnGatewayId=gid,
                   Description="d")
        self.fc.control("POST", "/_fake/settle")
        [g] = self.gateway(gid)
        self.assertEqual((text(g, "status"), text(g, "remoteAccessVpnGatewayName"),
                          text(g, "availabilityZone"), text(g, "caCertificateId"),
                          text(g, "nextMonthAccountingType")),
                         ("available", "office", "jp-east-12", "ca-1", "1"))
        self.assertEqual(find(g, "remoteUserSet/item"), [])
        self.ok("ModifyRemoteAccessVpnGatewayAttribute", RemoteAccessVpnGatewayId=gid,
                AccountingType="2", Description="")
        self.assertEqual(text(self.gateway(gid)[0], "status"), "configuring")
        self.fc.control("POST", "/_fake/settle")
        self.ok("UnsetRemoteAccessVpnGatewayCACertificate", RemoteAccessVpnGatewayId=gid)
        self.fc.control("POST", "/_fake/settle")
        self.ok("SetRemoteAccessVpnGatewaySSLCertificate", RemoteAccessVpnGatewayId=gid,
                SSLCertificateId="ssl-2")
        self.fc.control("POST", "/_fake/settle")
        [g] = self.gateway(gid)
        self.assertEqual((text(g, "description"), text(g, "nextMonthAccountingType"),
                          text(g, "caCertificateId"), text(g, "sslCertificateId")),
                         ("", "2", None, "ssl-2"))
        self.ok("DeleteRemoteAccessVpnGateway", RemoteAccessVpnGatewayId=gid)
        self.assertEqual(text(self.gateway(gid)[0], "status"), "deleting")
        self.fc.control("POST", "/_fake/settle")
        self.fails("DescribeRemoteAccessVpnGateways",
                   "Client.InvalidParameterNotFound.RemoteAccessVpnGatewayId",
                   RemoteAccessVpnGatewayId__1=gid)

    def test_a_name_another_gateway_holds_is_taken(self):
        # Nothing picks a gateway by its name: a second one of a name is made, a rename to a
        # name another holds is taken, and the listing shows each under its own ID.
        first, _ = self.create(RemoteAccessVpnGatewayName="twin")
        second, _ = self.create(RemoteAccessVpnGatewayName="twin")
        third, _ = self.create(RemoteAccessVpnGatewayName="other")
        self.ok("ModifyRemoteAccessVpnGatewayAttribute", RemoteAccessVpnGatewayId=third,
                RemoteAccessVpnGatewayName="twin")
        listed = find(self.ok("DescribeRemoteAccessVpnGateways"), "remoteAccessVpnGatewaySet/item")
        self.assertEqual(sorted((text(g, "remoteAccessVpnGatewayId"),
                                 text(g, "remoteAccessVpnGatewayName")) for g in listed),
                         sorted([(first, "twin"), (second, "twin"), (third, "twin")]))

    def test_users_connections_config_and_log(self):
        gid, _ = self.create()
        root = self.ok("CreateRemoteAccessVpnGatewayUsers", RemoteAccessVpnGatewayId=gid,
                       RemoteUser__1__UserName="alice", RemoteUser__1__Password="Alice-Pw-1",
                       RemoteUser__2__UserName="bob", RemoteUser__2__Password="Bob-Pw-2",
                       RemoteUser__2__Description="ops")
        self.assertEqual([(text(u, "userName"), text(u, "description"))
                          for u in find(root, "remoteUserSet/item")],
                         [("alice", ""), ("bob", "ops")])
        self.fails("CreateRemoteAccessVpnGatewayUsers", "Client.InvalidParameterDuplicate.UserName",
                   RemoteAccessVpnGatewayId=gid, RemoteUser__1__UserName="bob",
                   RemoteUser__1__Password="x")
        self.ok("ModifyRemoteAccessVpnGatewayUserAttribute", RemoteAccessVpnGatewayId=gid,
                UserName="alice", Password="Alice-Pw-New")
        self.fc.control("POST", "/_fake/objects/remote_access_vpn_gateways/" + gid, {
            "connections": [
                {"connection_id": "c-1", "user_name": "alice", "client_ip": "198.51.100.7",
                 "assigned_ip": "192.168.0.10", "start_time": "2024-05-01T10:20:30Z"},
                {"connection_id": "c-2", "user_name": "bob", "client_ip": "198.51.100.8",
                 "assigned_ip": "192.168.0.11", "start_time": "2024-05-01T10:21:30Z"}]})
        root = self.ok("DescribeRemoteAccessVpnGatewayConnections", RemoteAccessVpnGatewayId=gid)
        self.assertEqual(text(root, "remoteAccessVpnGatewayConnection/connectionCount"), "2")
        self.ok("DeleteRemoteAccessVpnGatewayConnections", RemoteAccessVpnGatewayId=gid,
                Connection__1__ConnectionId="c-2")
        self.fails("DeleteRemoteAccessVpnGatewayConnections",
                   "Client.InvalidParameterNotFound.ConnectionId", RemoteAccessVpnGatewayId=gid,
                   Connection__1__ConnectionId="c-2")
        self.ok("DeleteRemoteAccessVpnGatewayUsers", RemoteAccessVpnGatewayId=gid,
                RemoteUser__1__UserName="alice")  # takes alice's connection along
        root = self.ok("DescribeRemoteAccessVpnGatewayConnections", RemoteAccessVpnGatewayId=gid)
        self.assertEqual(text(root, "remoteAccessVpnGatewayConnection/connectionCount"), "0")
        self.fails("DeleteRemoteAccessVpnGatewayUsers", "Client.InvalidParameterNotFound.UserName",
                   RemoteAccessVpnGatewayId=gid, RemoteUser__1__UserName="alice")
        [g] = self.gateway(gid)
        self.assertEqual([text(u, "userName") for u in find(g, "remoteUserSet/item")], ["bob"])
        config = self.ok("DescribeRemoteAccessVpnGatewayClientConfig", RemoteAccessVpnGatewayId=gid)
        self.assertEqual(text(config, "encoding"), "base64")
        self.assertIn(b"192.168.0.0/24", base64.b64decode(text(config, "fileData")))
        log = text(self.ok("DescribeRemoteAccessVpnGatewayActivities",
                           RemoteAccessVpnGatewayId=gid), "log")
        self.assertIn("users added: alice, bob", log)
        self.assertIn("connections cut: c-2", log)
        self.ok("RebootRemoteAccessVpnGateway", RemoteAccessVpnGatewayId=gid, UlmixReboot="force")
        self.ok("ReplaceRemoteAccessVpnGatewayLatestVersion", RemoteAccessVpnGatewayId=gid)
        self.assertEqual(text(self.gateway(gid)[0], "versionInformation/isLatest"), "true")
        # Passwords reach neither the state dump nor the request log.
        dumped = json.dumps(self.fc.control("GET", "/_fake/state"))
        logged = json.dumps(self.fc.control("GET", "/_fake/requests"))
        for password in ("Alice-Pw-1", "Bob-Pw-2", "Alice-Pw-New"):
            self.assertNotIn(password, dumped)
            self.assertNotIn(password, logged)
        self.assertIn("bob", dumped)


class AutoscalingFamilyTest(ServerTest):
    def test_group_life_cycle(self):
        group = dict(AutoScalingGroupName="web", ImageId="1001", MinSize="2", MaxSize="4",
                     ChangeInCapacity="1", ScaleoutCondition="or",
                     ScalingTrigger__1__Resource="Server-cpu",
                     ScalingTrigger__1__UpperThreshold="80.5",
                     ScalingSchedule__1__Day__SetMonday="1",
                     ScalingSchedule__1__Month__StartingMonth="4",
                     LoadBalancers__1__Name="lb1", LoadBalancers__1__LoadBalancerPort="80",
                     SecurityGroup__1="sg1")
        self.seeded("security_groups", "group_name", "sg1")
        self.ok("UlmixCreateAutoScalingGroup", **group)
        self.fails("UlmixCreateAutoScalingGroup",
                   "Client.InvalidParameterDuplicate.AutoScalingGroupName", **group)
        self.fails("UlmixCreateAutoScalingGroup", "Client.InvalidParameterValue.MinSize",
                   **dict(group, AutoScalingGroupName="bad", MinSize="5"))
        self.ok("UlmixUpdateAutoScalingGroup", **dict(group, MinSize="3",
                                                      AutoScalingGroupNameUpdate="web2"))
        root = self.ok("UlmixDescribeAutoScalingGroups", AutoScalingGroupName__1="web2")
        item = find(root, "autoScalingReservationSet/item")[0]
        self.assertEqual(len(find(item, "instancesSet/item")), 3)
        self.assertEqual(text(item, "triggerSet/item/upperThreshold"), "80.5")
        self.assertEqual(text(item, "scheduleSet/item/day/setMonday"), "1")
        self.assertEqual(text(item, "loadBalancing/item/loadBalancerPort"), "80")
        root = self.ok("UlmixDescribeScalingActivities", AutoScalingGroupName="web2",
                       Range__StartNumber="2")
        self.assertEqual([text(e, "details/currentServersCount")
                          for e in find(root, "logSet/item")], ["3"])
        self.ok("UlmixDeleteAutoScalingGroup", AutoScalingGroupName="web2")
        self.fails("UlmixDescribeAutoScalingGroups",
                   "Client.InvalidParameterNotFound.AutoScalingGroupName",
                   AutoScalingGroupName__1="web2")


class AlarmFamilyTest(ServerTest):
    def test_alarm_life_cycle(self):
        self.ok("RunInstances", ImageId="1001", InstanceId="al1")
        alarm = dict(FunctionName="Server", RuleName="cpu", EmailAddress__1="ops@example.com",
                     Rule__1__BreachDuration="5", Rule__1__DataType="CPU",
                     Rule__1__Threshold="90", InstanceId__1="al1")
        self.ok("UlmixCreateAlarm", **alarm)
        self.fails("UlmixCreateAlarm", "Client.InvalidParameterDuplicate.RuleName", **alarm)
        self.fails("UlmixCreateAlarm", "Client.InvalidParameterNotFound.Instance",
                   **dict(alarm, RuleName="x", InstanceId__1="ghost"))
        self.ok("UlmixUpdateAlarm", FunctionName="Server", RuleName="cpu", RuleNameUpdate="cpu2",
                Rule__1__BreachDuration="10", Rule__1__Threshold="95")
        root = self.ok("UlmixDescribeAlarms", Rule__1__FunctionName="Server")
        self.assertEqual(text(root, "reservationSet/item/ruleName"), "cpu2")
        self.assertEqual(text(root, "reservationSet/item/alarmTargetsSet/item/resourceName"), "al1")
        root = self.ok("UlmixDescribeAlarmHistory", Rule__1__RuleName="cpu2")
        self.assertEqual([text(e, "alarmEvent") for e in find(
            root, "reservationSet/item/alarmDateHistorySet/item/alarmEventHistorySet/item")],
            ["created", "updated"])
        root = self.ok("UlmixDescribeAlarmsPartitions", InstanceId__1="al1")
        self.assertEqual(len(find(root, "alarmTargetSet/item/partitionsSet/item")), 3)
        root = self.ok("UlmixDescribePerformanceChart", FunctionName="Server",
                       ResourceName__1="al1", DataType__1="CPU")
        self.assertEqual(len(find(root, "performanceChartSet/item/dataSet/item")), 3)
        self.ok("UlmixDeleteAlarm", FunctionName="Server", RuleName="cpu2")
        self.fails("UlmixDeleteAlarm", "Client.InvalidParameterNotFound.RuleName",
                   FunctionName="Server", RuleName="cpu2")


class AccountFamilyTest(ServerTest):
    def test_users_activities_status_zones_regions(self):
        status, body = self.call("AssociateUsers", FunctionName="LB",
                                 Users__member__1__UserId="user01",
                                 Users__member__2__UserId="user02")
        self.assertEqual(status, 200, body)
        root = ET.fromstring(body)
        self.assertEqual([u.text for u in find(root, "AssociateUsersResult/Users/member/UserId")],
                         ["user01", "user02"])
        self.assertTrue(text(root, "ResponseMetadata/RequestId"))
        self.fails("AssociateUsers", "Client.InvalidParameterNotFound.UserId", FunctionName="LB",
                   Users__member__1__UserId="ghost")
        self.fails("AssociateUsers", "Client.InvalidParameterValue.FunctionName",
                   FunctionName="DB", Users__member__1__UserId="user03")
        status, body = self.call("DissociateUsers", FunctionName="LB",
                                 Users__member__1__UserId="user01")
        status, body = self.call("DescribeAssociatedUsers", FunctionName="LB")
        self.assertEqual([u.text for u in find(ET.fromstring(body),
                                               "DescribeAssociatedUsersResult/Users/member/UserId")],
                         ["user02"])
        root = self.ok("DescribeUserActivities", Range__StartNumber="2")
        self.assertEqual([text(e, "operation") for e in find(root, "userActivitiesSet/item")],
                         ["DissociateUsers"])
        root = self.ok("DescribeServiceStatus", FromDate="2024-05-01", ToDate="2024-05-03")
        self.assertEqual([text(d, "date") for d in find(root, "serviceStatusSet/item")],
                         ["2024-05-01", "2024-05-02", "2024-05-03"])
        self.fails("DescribeServiceStatus", "Client.InvalidParameterValue.FromDate",
                   FromDate="May")
        root = self.ok("DescribeAvailabilityZones")
        self.assertEqual([text(z, "zoneName") for z in find(root, "availabilityZoneInfo/item")],
                         ["jp-east-1a", "jp-east-1b"])
        # A zone's message is a text, never item entries.
        self.assertEqual([text(z, "messageSet") for z in find(root, "availabilityZoneInfo/item")],
                         ["", ""])
        self.fails("DescribeAvailabilityZones", "Client.InvalidParameterNotFound.ZoneName",
                   ZoneName__1="jp-west-1a")
        root = self.ok("DescribeRegions", Filter__1__Name="region-name",
                       Filter__1__Value__1="jp-west-1", Filter__1__Value__2="us-east-1")
        self.assertEqual([text(r, "regionName") for r in find(root, "regionInfo/item")],
                         ["jp-west-1", "us-east-1"])


class UsageReportFamilyTest(ServerTest):
    def test_reports(self):
        self.ok("RunInstances", ImageId="1001", InstanceId="use1")
        month = time.strftime("%Y-%m", time.gmtime())
        self.fc.control("POST", "/_fake/objects/usage_charges",
                        {"section": "extraCharge", "charge": 5000000000, "value": 3})
        root = self.ok("DescribeUsage", YearMonth=month)
        self.assertEqual(text(root, "extraChargeInfo/extraChargeMonthlyRateSet/item/charge"),
                         "5000000000")
        self.assertEqual(text(root, "instanceInfo/instanceMonthlyRateSet/item/value"), "1")
        self.assertEqual(text(root, "chargeDetailInfo/chargeDetail/charge"), "5000001650")
        root = self.ok("DescribeUsage", YearMonth="2000-01", IsCharge="false")
        self.assertEqual(find(root, "extraChargeInfo"), [])
        self.assertIsNone(text(root, "chargeDetailInfo/chargeDetail/charge"))
        root = self.ok("DescribeResources")
        self.assertEqual(text(root, "resourceInfo/networkFlowAmount"), str(3 * 1024 ** 3))
        self.assertEqual(text(root, "resourceInfo/instanceItemSet/item/count"), "1")


class LoadBalancerStyleTest(ServerTest):
    """The two load-balancer families answer in their own style: <ActionResult> beside
    <ResponseMetadata><RequestId>, Pascal-case elements, "member" list entries."""

    def lb_ok(self, action, **params):
        status, body = self.call(action, **params)
        self.assertEqual(status, 200, body)
        root = ET.fromstring(body)
        self.assertEqual(strip(root.tag), action + "Response")
        self.assertTrue(text(root, "ResponseMetadata/RequestId"))
        self.assertIsNone(text(root, "requestId"))
        return root


class LoadBalancerFamilyTest(LoadBalancerStyleTest):
    def describe(self, **params):
        root = self.lb_ok("DescribeLoadBalancers", **params)
        return find(root, "DescribeLoadBalancersResult/LoadBalancerDescriptions/member")

    def test_balancer_with_listeners_servers_options_and_its_end(self):
        self.fc.control("POST", "/_fake/objects/instances", {"instance_id": "web1"})
        root = self.lb_ok("CreateLoadBalancer", LoadBalancerName="web",
                          Listeners__member__1__Protocol="HTTP",
                          Listeners__member__1__LoadBalancerPort="80",
                          Listeners__member__1__InstancePort="8080",
                          AvailabilityZones__member__1="jp-east-11a", NetworkVolume="20")
        self.assertTrue(text(root, "CreateLoadBalancerResult/DNSName"))
        self.fails("CreateLoadBalancer", "Client.InvalidParameterDuplicate.LoadBalancerName",
                   LoadBalancerName="web", Listeners__member__1__LoadBalancerPort="80",
                   Listeners__member__1__InstancePort="80")
        listener = {"LoadBalancerName": "web", "LoadBalancerPort": "80", "InstancePort": "8080"}
        root = self.lb_ok("RegisterPortWithLoadBalancer", LoadBalancerName="web",
                          Listeners__member__1__Protocol="HTTPS",
                          Listeners__member__1__LoadBalancerPort="443",
                          Listeners__member__1__InstancePort="8443")
        self.assertEqual(text(root, "RegisterPortWithLoadBalancerResult/Listeners/member/Protocol"),
                         "HTTPS")
        self.lb_ok("ConfigureHealthCheck", HealthCheck__Target="HTTP:8080",
                   HealthCheck__Interval="10", HealthCheck__UnhealthyThreshold="3", **listener)
        self.lb_ok("RegisterInstancesWithLoadBalancer", Instances__member__1__InstanceId="web1",
                   **listener)
        self.fails("RegisterInstancesWithLoadBalancer", "Client.InvalidParameterNotFound.Instance",
                   Instances__member__1__InstanceId="nope", **listener)
        root = self.lb_ok("SetFilterForLoadBalancer", FilterType="1",
                          IPAddresses__member__1__IPAddress="10.0.0.1",
                          IPAddresses__member__1__AddOnFilter="true", **listener)
        self.assertEqual(text(root, "SetFilterForLoadBalancerResult/Filter/IPAddresses/member/"
                                    "IPAddress"), "10.0.0.1")
        self.lb_ok("UpdateLoadBalancerOption", SessionStickinessPolicyUpdate__Enable="true",
                   SessionStickinessPolicyUpdate__ExpirationPeriod="30",
                   SorryPageUpdate__Enable="true", SorryPageUpdate__StatusCode="503", **listener)
        # The name list: the name under member.N, the ports beside it.
        [d] = self.describe(LoadBalancerNames__member__1="web",
                            LoadBalancerNames__LoadBalancerPort__1="80",
                            LoadBalancerNames__InstancePort__1="8080")
        self.assertEqual((text(d, "HealthCheck/Target"), text(d, "Instances/member/InstanceId"),
                          text(d, "Option/SessionStickinessPolicy/ExpirationPeriod"),
                          text(d, "Option/SorryPage/StatusCode"), text(d, "NetworkVolume")),
                         ("HTTP:8080", "web1", "30", "503", "20"))
        self.assertEqual(len(find(d, "ListenerDescriptions/member")), 1)
        [d] = self.describe(LoadBalancerNames__member__1="web")
        self.assertEqual([text(x, "Listener/LoadBalancerPort")
                          for x in find(d, "ListenerDescriptions/member")], ["80", "443"])
        self.lb_ok("UpdateLoadBalancerOption", SessionStickinessPolicyUpdate__Enable="false",
                   **listener)
        [d] = self.describe(LoadBalancerNames__member__1="web")
        self.assertEqual(text(d, "Option/SessionStickinessPolicy/ExpirationPeriod"), "")
        self.lb_ok("UpdateLoadBalancer", LoadBalancerName="web", LoadBalancerNameUpdate="web2",
                   AccountingTypeUpdate="1")
        self.fails("DescribeLoadBalancers", "Client.InvalidParameterNotFound.LoadBalancerName",
                   LoadBalancerNames__member__1="web")
        self.fails("DeleteLoadBalancer", "Client.InvalidParameterNotFound.LoadBalancerPort",
                   LoadBalancerName="web2", LoadBalancerPort="81", InstancePort="8080")
        root = self.lb_ok("DeleteLoadBalancer", LoadBalancerName="web2", LoadBalancerPort="80",
                          InstancePort="8080")
        self.assertEqual(text(root, "DeleteLoadBalancerResult"), "")
        self.assertEqual(len(self.describe()), 1)
        self.lb_ok("DeleteLoadBalancer", LoadBalancerName="web2", LoadBalancerPort="443",
                   InstancePort="8443")
        self.assertEqual(self.describe(), [])

    def test_ssl_certificate_and_policies(self):
        self.fc.control("POST", "/_fake/objects/load_balancers",
                        {"name": "tls", "lb_port": 443, "instance_port": 80, "protocol": "HTTPS"})
        listener = {"LoadBalancerName": "tls", "LoadBalancerPort": "443", "InstancePort": "80"}
        self.seeded("ssl_certificates", "fqdn_id", "cert1")
        self.lb_ok("SetLoadBalancerListenerSSLCertificate", SSLCertificateId="cert1", **listener)
        root = self.lb_ok("UlmixDescribeLoadBalancerSSLPolicies", LoadBalancerName="tls")
        ciphers = find(root, "UlmixDescribeLoadBalancerSSLPoliciesResult/SSLPoliciesDescriptions/"
                             "member/SSLPolicySet/member/Cipher")
        self.assertTrue(ciphers)
        root = self.lb_ok("UlmixSetLoadBalancerSSLPoliciesOfListener", SSLPolicyId="2", **listener)
        self.assertIsNone(text(root, "UlmixSetLoadBalancerSSLPoliciesOfListenerResult"))
        [d] = self.describe(LoadBalancerNames__member__1="tls")
        self.assertEqual((text(d, "ListenerDescriptions/member/Listener/SSLCertificateId"),
                          text(d, "ListenerDescriptions/member/Listener/SSLPolicy/SSLPolicyId")),
                         ("cert1", "2"))
        self.lb_ok("UnsetLoadBalancerListenerSSLCertificate", **listener)
        self.lb_ok("UlmixUnsetLoadBalancerSSLPoliciesOfListener", **listener)
        self.lb_ok("ClearLoadBalancerSession", **listener)
        self.fails("SetLoadBalancerListenerSSLCertificate", "Client.Signature"
                   "DoesNotMatch", 403, secret="WRONG", SSLCertificateId="c", **listener)


class ElasticLoadBalancerFamilyTest(LoadBalancerStyleTest):
    LISTENER = {"Listeners__member__1__ElasticLoadBalancerPort": "80",
                "Listeners__member__1__InstancePort": "8080",
                "Listeners__member__1__Protocol": "HTTP"}

    def describe(self, **params):
        root = self.lb_ok("UlmixDescribeElasticLoadBalancers", **params)
        return find(root, "UlmixDescribeElasticLoadBalancersResult/"
                          "ElasticLoadBalancerDescriptions/member")

    def create(self, name="web", **params):
        self.lb_ok("UlmixCreateElasticLoadBalancer", ElasticLoadBalancerName=name,
                   AvailabilityZones__member__1="jp-east-11a",
                   NetworkInterface__1__NetworkId="net-COMMON_GLOBAL",
                   NetworkInterface__1__IsVipNetwork="true", **self.LISTENER, **params)
        [d] = self.describe(ElasticLoadBalancers__ElasticLoadBalancerName__1=name)
        return text(d, "ElasticLoadBalancerId")

    def test_states_follow_the_delays_and_the_not_found_codes(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"elb_create": 3600,
                                                             "elb_modify": 3600,
                                                             "elb_delete": 3600}})
        elb = self.create(Listeners__member__1__HealthCheck__Expectation__member__1__HttpCode="2xx",
                          Listeners__member__1__Session__StickinessPolicy__Enable="true",
                          Listeners__member__1__Session__StickinessPolicy__Method="1",
                          Listeners__member__1__SorryPage__Enable="true",
                          Listeners__member__1__SorryPage__RedirectUrl="https://x.test/")
        by_id = {"ElasticLoadBalancers__ElasticLoadBalancerId__1": elb,
                 "ElasticLoadBalancers__ElasticLoadBalancerPort__1": "80",
                 "ElasticLoadBalancers__InstancePort__1": "8080",
                 "ElasticLoadBalancers__Protocol__1": "HTTP"}
        [d] = self.describe(**by_id)
        self.assertEqual(text(d, "State"), "pending")
        listener = "ElasticLoadBalancerListenerDescriptions/member/Listener/"
        self.assertEqual((text(d, listener + "HealthCheck/Expectation/member/HttpCode"),
                          text(d, listener + "SessionStickinessPolicy/ExpirationPeriod"),
                          text(d, listener + "SorryPage/RedirectUrl"),
                          text(d, "NetworkInterfaces/member/NetworkId")),
                         ("2xx", "", "https://x.test/", "net-COMMON_GLOBAL"))
        addressing = {"ElasticLoadBalancerId": elb, "ElasticLoadBalancerPort": "80",
                      "InstancePort": "8080", "Protocol": "HTTP"}
        self.fails("UlmixModifyElasticLoadBalancerAttributes",
                   "Client.Inoperable.ElasticLoadBalancer", **addressing)
        self.fc.control("POST", "/_fake/settle")
        self.lb_ok("UlmixModifyElasticLoadBalancerAttributes",
                   LoadBalancerAttributes__AdditionalAttributes__member__1__Key="description",
                   LoadBalancerAttributes__AdditionalAttributes__member__1__Value="front",
                   LoadBalancerAttributes__Session__StickinessPolicy__ExpirationPeriod="60",
                   **addressing)
        [d] = self.describe(**by_id)
        self.assertEqual((text(d, "State"), text(d, listener + "Description"),
                          text(d, listener + "SessionStickinessPolicy/ExpirationPeriod")),
                         ("configuring", "front", "60"))
        self.fc.control("POST", "/_fake/settle")
        # A listener the balancer lacks: by port, or by protocol on a port it has.
        self.fails("UlmixDescribeElasticLoadBalancers",
                   "Client.InvalidParameterNotFound.ElasticLoadBalancerPort",
                   **dict(by_id, ElasticLoadBalancers__ElasticLoadBalancerPort__1="81"))
        self.fails("UlmixDescribeElasticLoadBalancers",
                   "Client.InvalidParameterNotFound.Protocol.or.ElasticLoadBalancerPort",
                   **dict(by_id, ElasticLoadBalancers__Protocol__1="TCP"))
        root = self.lb_ok("UlmixDeleteElasticLoadBalancer", **addressing)
        self.assertEqual(text(root, "UlmixDeleteElasticLoadBalancerResult"), "true")
        [d] = self.describe(ElasticLoadBalancers__ElasticLoadBalancerId__1=elb)
        self.assertEqual(text(d, "State"), "deleting")
        self.fc.control("POST", "/_fake/settle")
        self.fails("UlmixDescribeElasticLoadBalancers",
                   "Client.InvalidParameterNotFound.ElasticLoadBalancerId", **by_id)
        self.fails("UlmixDescribeElasticLoadBalancers",
                   "Client.InvalidParameterNotFound.ElasticLoadBalancer",
                   ElasticLoadBalancers__ElasticLoadBalancerName__1="web")
        # Without a name the cloud names it; an empty name in a describe names nothing.
        self.lb_ok("UlmixCreateElasticLoadBalancer", AvailabilityZones__member__1="jp-east-11a",
                   **self.LISTENER)
        [d] = self.describe(ElasticLoadBalancers__ElasticLoadBalancerName__1="",
                            ElasticLoadBalancers__ElasticLoadBalancerPort__1="80",
                            ElasticLoadBalancers__Protocol__1="HTTP")
        self.assertTrue(text(d, "ElasticLoadBalancerName"))

    def test_ports_servers_versions_and_the_plain_route_table_answers(self):
        self.fc.control("POST", "/_fake/objects/instances", {"instance_id": "web1"})
        self.seeded("ssl_certificates", "fqdn_id", "cert1")
        rtb = text(self.ok("CreateRouteTable"), "routeTable/routeTableId")
        elb = self.create()
        self.lb_ok("UlmixRegisterPortWithElasticLoadBalancer", ElasticLoadBalancerId=elb,
                   Listeners__member__1__ElasticLoadBalancerPort="443",
                   Listeners__member__1__InstancePort="8443",
                   Listeners__member__1__Protocol="HTTPS")
        self.fc.control("POST", "/_fake/settle")
        https = {"ElasticLoadBalancerId": elb, "ElasticLoadBalancerPort": "443",
                 "InstancePort": "8443", "Protocol": "HTTPS"}
        for action, params in (
                ("UlmixRegisterInstancesWithElasticLoadBalancer",
                 {"Instances__member__1__InstanceId": "web1"}),
                ("UlmixConfigureElasticLoadBalancerHealthCheck",
                 {"HealthCheck__Target": "HTTP:8443", "HealthCheck__Interval": "15",
                  "HealthCheck__UnhealthyThreshold": "2", "HealthCheck__Path": "/up"}),
                ("UlmixReplaceElasticLoadBalancerListenerSSLCertificate",
                 {"SSLCertificateId": "cert1"})):
            self.lb_ok(action, **https, **params)
            self.fc.control("POST", "/_fake/settle")
        root = self.lb_ok("UlmixDescribeInstanceElasticLoadBalancerHealth", **https)
        self.assertEqual(text(root, "UlmixDescribeInstanceElasticLoadBalancerHealthResult/"
                                    "InstanceStates/member/InstanceId"), "web1")
        self.lb_ok("UlmixUpdateElasticLoadBalancer", ElasticLoadBalancerId=elb,
                   ElasticLoadBalancerNameUpdate="web2", NetworkVolumeUpdate="40")
        self.fc.control("POST", "/_fake/settle")
        [d] = self.describe(ElasticLoadBalancers__ElasticLoadBalancerName__1="web2")
        self.assertEqual((text(d, "NetworkVolume"), len(find(
            d, "ElasticLoadBalancerListenerDescriptions/member"))), ("40", 2))
        # The route-table operations answer in the plain style.
        root = self.ok("UlmixAssociateRouteTableWithElasticLoadBalancer", ElasticLoadBalancerId=elb,
                       RouteTableId=rtb)
        self.assertEqual(text(root, "return"), "true")
        [d] = self.describe(ElasticLoadBalancers__ElasticLoadBalancerId__1=elb)
        association = text(d, "RouteTableAssociationId")
        self.assertEqual(text(d, "RouteTableId"), rtb)
        self.ok("UlmixDisassociateRouteTableFromElasticLoadBalancer", AssociationId=association)
        self.fails("UlmixDisassociateRouteTableFromElasticLoadBalancer",
                   "Client.InvalidParameterNotFound.AssociationId", AssociationId=association)
        self.lb_ok("UlmixDeregisterInstancesFromElasticLoadBalancer",
                   Instances__member__1__InstanceId="web1", **https)


    def test_a_server_rename_carries_or_drops_its_memberships(self):
        # Balancers, elastic balancers and separate-instance rules alike: the switch
        # "instance_rename_memberships" carries the member along under its new name, or drops it.
        for mode, want in (("carry", ["web2", "db1"]), ("drop", ["db1"])):
            with self.subTest(mode=mode):
                self.fc.control("POST", "/_fake/reset")
                self.fc.control("POST", "/_fake/config",
                                {"switches": {"instance_rename_memberships": mode}})
                self.fc.control("POST", "/_fake/objects/instances", {"instance_id": "web1"})
                self.fc.control("POST", "/_fake/objects/instances", {"instance_id": "db1"})
                self.lb_ok("CreateLoadBalancer", LoadBalancerName="lb",
                           Listeners__member__1__LoadBalancerPort="80",
                           Listeners__member__1__InstancePort="80")
                listener = {"LoadBalancerName": "lb", "LoadBalancerPort": "80",
                            "InstancePort": "80"}
                for ident in ("web1", "db1"):
                    self.lb_ok("RegisterInstancesWithLoadBalancer",
                               Instances__member__1__InstanceId=ident, **listener)
                elb = self.create(Listeners__member__1__Instances__member__1__InstanceId="web1",
                                  Listeners__member__1__Instances__member__2__InstanceId="db1")
                self.ok("UlmixCreateSeparateInstanceRule", SeparateInstanceRuleName="apart",
                        Placement__AvailabilityZone="jp-east-11a", InstanceId__1="web1",
                        InstanceId__2="db1")
                self.ok("ModifyInstanceAttribute", InstanceId="web1", Attribute="instanceName",
                        Value="web2")
                [lb] = LoadBalancerFamilyTest.describe(self, LoadBalancerNames__member__1="lb")
                [e] = self.describe(ElasticLoadBalancers__ElasticLoadBalancerId__1=elb)
                rule = self.ok("UlmixDescribeSeparateInstanceRules",
                               SeparateInstanceRuleName__1="apart")
                self.assertEqual(
                    ([text(i, "InstanceId") for i in find(lb, "Instances/member")],
                     [text(i, "InstanceId") for i in find(
                         e, "ElasticLoadBalancerListenerDescriptions/member/Listener/"
                            "Instances/member")],
                     [text(i, "instanceId") for i in find(
                         rule, "separateInstanceRulesInfo/item/instancesSet/item")]),
                    (want, want, want))
        self.fc.control("POST", "/_fake/reset")
        with self.assertRaises(Exception):
            self.fc.control("POST", "/_fake/config",
                            {"switches": {"instance_rename_memberships": "keep"}})


class FamilyApiTest(unittest.TestCase):
    """The package's plug-in points, in process: what a new family relies on."""

    def setUp(self):
        self.family, self.removed = widget_family()
        self.service = core.QueryService("computing", computing.SERVICE.host_re.pattern,
                                         "/api/", "3.0", "urn:test",
                                         computing.FAMILIES + [self.family])
        self.cloud = core.FakeCloud({"delays": {"widget_create": 3600},
                                     "seed": {"widgets": [{"widget_id": "seeded"}]}},
                                    [self.service])

    def call(self, action, **params):
        form = core.Form([(k.replace("__", "."), v) for k, v in params.items()]
                         + [("Version", "3.0")])
        return self.cloud.call(self.service, action, form, "jp-east-1")

    def test_family_plugs_into_store_and_control(self):
        out = self.call("CreateWidget", WidgetName="w1", Tag__1__Key="k",
                        Tag__1__Value__1="a", Tag__1__Value__2="b")
        self.assertEqual(out, {"widgetName": "w1", "status": "pending"})
        doc = self.service.success("DescribeWidgets", "rid",
                                   self.call("DescribeWidgets", WidgetName__1="w1"))
        self.assertIn("<widgetSet><item><widgetName>w1</widgetName><tagSet><item><key>k</key>"
                      "<values><item>a</item><item>b</item></values></item></tagSet></item>"
                      "</widgetSet>", doc)
        self.assertEqual(self.call("DescribeWidgets", Filter__1__Name="status",
                                   Filter__1__Value__1="available")["widgetSet"],
                         [{"widgetName": "seeded", "tagSet": []}])
        self.cloud.state.advance(settle=True)
        self.assertEqual([w["status"] for w in self.cloud.state.dump()["widgets"]],
                         ["available", "available"])
        self.assertEqual(self.cloud.state.dump()["delays"]["widget_create"], 3600)
        with self.assertRaises(core.ApiError) as err:
            self.call("DescribeWidgets", WidgetName__1="ghost")
        self.assertEqual(err.exception.code, "Client.InvalidParameterNotFound.Widget")
        self.assertEqual(self.cloud.registry.mask([("Widget.1.Secret", "x")]),
                         [["Widget.1.Secret", "****"]])

    def test_failed_call_leaves_no_change_and_hooks_run(self):
        with self.assertRaises(core.ApiError):
            self.call("CreateWidget", WidgetName="w2", Fail="yes")
        self.assertNotIn("w2", self.cloud.state.table("widgets"))
        self.call("RunInstances", ImageId="1001", InstanceId="i1")
        self.call("TerminateInstances", InstanceId__1="i1")
        self.cloud.state.advance(settle=True)
        self.assertEqual(self.removed, ["i1"])

    def test_failed_call_undoes_every_kind_of_change(self):
        self.call("RunInstances", ImageId="1001", InstanceId="i0")
        self.cloud.state.find("widgets", "seeded")["tags"].append({"key": "k", "values": []})
        state = self.cloud.state
        before = copy.deepcopy((state.dump(), [list(t) for t in state.tables.values()],
                                state.counter))
        seeded = state.find("widgets", "seeded")
        for how in self.family.changes:
            with self.subTest(how=how):
                with self.assertRaises(core.ApiError):
                    self.call("BreakWidgets", How=how)
                self.assertEqual((state.dump(), [list(t) for t in state.tables.values()],
                                  state.counter), before)
                # The object itself is back: a reference to it stays good.
                self.assertIs(state.table("widgets")["seeded"], seeded)

    def test_reads_are_checked_to_change_nothing(self):
        self.cloud.check_reads = False
        self.assertEqual(self.call("DescribeWidgetStamps"), {})
        self.cloud.check_reads = True
        self.call("DescribeWidgets", WidgetName__1="seeded")
        with self.assertRaises(core.ApiError) as err:
            self.call("DescribeWidgetStamps")
        self.assertEqual(err.exception.code, "Server.InternalError")
        self.assertIn("DescribeWidgetStamps changed the store (widgets)",
                      err.exception.message)

    def test_writes_are_checked_to_change_only_what_they_reached(self):
        state = self.cloud.state
        before = copy.deepcopy(state.dump())
        for how in self.family.in_place:
            with self.subTest(how=how):
                self.cloud.check_reads = False
                self.call("StampWidgetsInPlace", How=how)
                state.find("widgets", "seeded")["status"] = "available"
                self.cloud.check_reads = True
                with self.assertRaises(core.ApiError) as err:
                    self.call("StampWidgetsInPlace", How=how)
                self.assertEqual(err.exception.code, "Server.InternalError")
                self.assertIn("StampWidgetsInPlace changed objects it only read in place "
                              "(widgets)", err.exception.message)
                state.find("widgets", "seeded")["status"] = "available"
                self.assertEqual(state.dump(), before)
        # What a call reads in place and then reaches before it changes it is journalled.
        self.call("CreateWidget", WidgetName="w3")
        self.assertEqual(state.find("widgets", "w3")["status"], "pending")

    def test_a_step_not_set_through_the_store_is_refused(self):
        # The store finds the due steps among those it set: one written into an object by hand
        # would never be taken, so the self-tests' check answers the next call with the fault.
        state = self.cloud.state
        self.cloud.check_reads = True
        state.find("widgets", "seeded")["_next"] = (0, {"status": "x"}, False)
        with self.assertRaises(core.ApiError) as err:
            self.call("DescribeWidgets")
        self.assertIn("objects of widgets carry a step not set through", err.exception.message)
        state.find("widgets", "seeded").pop("_next")
        state.step_at(state.find("widgets", "seeded"), 0, {"status": "stepped"})
        self.call("DescribeWidgets")
        self.assertEqual(state.find("widgets", "seeded")["status"], "stepped")

    def test_a_failed_call_keeps_the_steps_of_what_it_reached(self):
        state = self.cloud.state
        self.cloud.check_reads = True
        seeded = state.find("widgets", "seeded")
        state.schedule(seeded, "widget_create", {"status": "later"})
        with self.assertRaises(core.ApiError):
            self.call("BreakWidgets", How="nested")
        self.call("DescribeWidgets")
        state.advance(settle=True)
        self.assertEqual(seeded["status"], "later")

    def test_a_step_that_schedules_another_is_followed_in_the_same_pass(self):
        state = self.cloud.state
        self.call("CreateWidget", WidgetName="w4")
        state.advance(settle=True)
        later = state.find("widgets", "w4")
        state.schedule(state.find("widgets", "seeded"), "widget_create",
                       lambda w: state.schedule(later, "widget_create", {"status": "chained"}))
        state.advance(settle=True)
        self.assertEqual(later["status"], "chained")

    def test_a_create_copies_none_of_the_objects_it_only_checks(self):
        """A create whose name, address or network is checked against the objects of the account
        reads them in place: the journal copies none of the objects the account held before it
        (a copy of each made every named create cost in proportion to the account); it reaches
        only what it names by ID."""
        lan = {"CidrBlock": "10.5.0.0/24"}
        rows = [
            ("private_lans", "UlmixCreatePrivateLan", dict(lan, PrivateLanName="new1")),
            ("routers", "UlmixCreateRouter", {"RouterName": "new2",
                                              "NetworkInterface__1__NetworkName": "seedlan0"}),
            ("vpn_gateways", "CreateVpnGateway", {"UlmixVpnGatewayName": "new3",
                                                  "UlmixNetwork__NetworkName": "seedlan0"}),
            ("customer_gateways", "CreateCustomerGateway", {"UlmixCustomerGatewayName": "new4",
                                                            "IpAddress": "203.0.113.9"}),
            ("elastic_load_balancers", "UlmixCreateElasticLoadBalancer", {
                "ElasticLoadBalancerName": "new5",
                "AvailabilityZones__member__1": "jp-east-11a",
                "Listeners__member__1__ElasticLoadBalancerPort": "80",
                "Listeners__member__1__InstancePort": "80",
                "Listeners__member__1__Protocol": "HTTP",
                "NetworkInterface__1__NetworkName": "seedlan0"}),
            ("multi_ip_address_groups", "CreateMultiIpAddressGroup", {
                "MultiIpAddressGroupName": "new6", "IpAddressCount": "2",
                "Placement__AvailabilityZone": "jp-east-11"}),
            ("instance_snapshots", "UlmixCreateInstanceSnapshot", {"SnapshotName": "new7",
                                                                   "InstanceId": "i5"}),
            ("network_interfaces", "CreateNetworkInterface", {"UlmixNetworkId": "net-seeded"}),
            ("route_tables", "CreateRouteTable", {}),
            ("nat_tables", "UlmixCreateNatTable", {}),
        ]
        seed = {"private_lans": [{"private_lan_name": "seedlan%d" % i} for i in range(3)] +
                [{"private_lan_name": "seedlan3", "network_id": "net-seeded"}],
                "routers": [{"router_name": "seedrouter%d" % i} for i in range(3)],
                "vpn_gateways": [{"vpn_gateway_name": "seedvgw%d" % i} for i in range(3)],
                "customer_gateways": [{"customer_gateway_name": "seedcgw%d" % i}
                                      for i in range(3)],
                "elastic_load_balancers": [{"name": "seedelb%d" % i} for i in range(3)],
                "multi_ip_address_groups": [{"name": "seedgroup%d" % i} for i in range(3)],
                "network_interfaces": [{} for _ in range(3)],
                "route_tables": [{} for _ in range(3)],
                "nat_tables": [{} for _ in range(3)]}
        cloud = core.FakeCloud({"seed": seed}, [self.service])
        self.cloud = cloud
        self.call("RunInstances", ImageId="1001", InstanceId="i5")
        cloud.state.advance(settle=True)
        self.call("UlmixCreateInstanceSnapshot", SnapshotName="seedsnap", InstanceId="i5")
        copied = []
        reached = core.Journal.reached

        def recording(journal, objs):
            objs = list(objs)
            copied.extend(o for o in objs if id(o) not in journal.objects)
            return reached(journal, objs)
        for kind, action, params in rows:
            with self.subTest(action=action):
                self.assertGreater(len(cloud.state.table(kind)), 0)
                # What the request names by its ID it reaches, as a look-up by ID does.
                held = [o for k, t in cloud.state.tables.items() for o in dict.values(t)
                        if o.get(cloud.registry.kinds[k].id_field) not in params.values()]
                copied.clear()
                core.Journal.reached = recording
                try:
                    self.call(action, **params)
                finally:
                    core.Journal.reached = reached
                self.assertEqual([o for o in copied if any(o is h for h in held)], [])

    def test_remove_hooks_only_see_their_own_kind(self):
        # Deleting a key pair behind the client's back while a volume is attached.
        self.call("ImportKeyPair", KeyName="k1", PublicKeyMaterial=PUBLIC_KEY)
        self.call("RunInstances", ImageId="1001", InstanceId="i2", KeyName="k1")
        self.call("CreateVolume", Size="100", VolumeId="v2", InstanceId="i2")
        self.cloud.state.advance(settle=True)
        self.cloud.state.remove("key_pairs", "k1")
        self.assertEqual([a["instance_id"] for a in
                          self.cloud.state.find("volumes", "v2")["attachments"]], ["i2"])
        self.cloud.state.remove("instances", "i2")
        self.assertEqual(self.cloud.state.find("volumes", "v2")["status"], "available")

    def test_clashing_registrations_are_refused(self):
        twin = core.Family("twin")
        twin.action("DescribeWidgets")(lambda state, form, region: {})
        with self.assertRaises(ValueError):
            core.QueryService("x", ".", "/api/", "3.0", "urn:x", [self.family, twin])
        twin = core.Family("twin", delays={"widget_create": 1})
        with self.assertRaises(ValueError):
            core.FakeCloud({}, [core.QueryService("x", ".", "/api/", "3.0", "urn:x",
                                                  [self.family, twin])])


class LifetimeTest(unittest.TestCase):
    def test_an_outage_refuses_connections_and_ends_with_the_state_as_it_was(self):
        with tempfile.TemporaryDirectory() as tmp:
            fc = fakecloudctl.FakeCloudProcess(tmp, max_lifetime=120).start()
            try:
                fc.control("POST", "/_fake/objects/key_pairs",
                           {"key_name": "kept"})
                fc.control("POST", "/_fake/outage", {"seconds": 2})
                self.assertTrue(fc.refuses_connections(), "the outage never began")
                for _ in range(200):
                    try:
                        names = fc.control("GET", "/_fake/objects/key_pairs")["key_pairs"]
                        break
                    except OSError:
                        time.sleep(0.05)
                else:
                    self.fail("the server did not come back")
                self.assertEqual([k["key_name"] for k in names], ["kept"])
            finally:
                fc.stop()

    def test_server_stops_by_itself(self):
        with tempfile.TemporaryDirectory() as tmp:
            fc = fakecloudctl.FakeCloudProcess(tmp, max_lifetime=0.5).start()
            try:
                self.assertEqual(fc.process.wait(30), 0)
            finally:
                fc.stop()

    def test_server_stops_when_its_shell_is_gone(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = 'eval "$("%s" "%s" start --dir "%s")"' % (sys.executable,
                                                              fakecloudctl.__file__, tmp)
            subprocess.run(["sh", "-c", script], timeout=60, check=True)
            with open(os.path.join(tmp, "fakecloud.pid")) as f:
                pid = int(f.read())
            for _ in range(600):
                if not fakecloudctl.is_fakecloud(pid):
                    break
                time.sleep(0.05)
            self.assertFalse(fakecloudctl.is_fakecloud(pid))

    def test_cli_start_env_stop(self):
        with tempfile.TemporaryDirectory() as tmp:
            ctl = [sys.executable, fakecloudctl.__file__]
            out = subprocess.run(ctl + ["start", "--dir", tmp, "--max-lifetime", "60"],
                                 capture_output=True, text=True, timeout=60, check=True).stdout
            env = dict(line[len("export "):].split("=", 1) for line in out.splitlines())
            self.assertEqual(env["SKELVANE_DEFAULT_REGION"], "jp-east-1")
            port = int(env["SKELVANE_API_DOMAIN"].split(":")[1])
            out = subprocess.run(ctl + ["call", "--dir", tmp, "GET", "/_fake/health"],
                                 capture_output=True, text=True, timeout=60, check=True).stdout
            self.assertEqual(json.loads(out), {"ok": True})
            subprocess.run(ctl + ["stop", "--dir", tmp], timeout=30, check=True)
            with self.assertRaises(OSError):
                fakecloudctl.control_call(port, env["SSL_CERT_FILE"], "GET", "/_fake/health")



class AddressingTest(ServerTest):
    """Addresses, network interfaces and multi-IP address groups: their states, the
    service's refusals and how callers tell "gone" (an empty list for addresses and
    groups, an error code for interfaces)."""

    def server(self, name, stopped=False):
        root = self.ok("RunInstances", ImageId="1001", InstanceId=name)
        if stopped:
            self.ok("StopInstances", InstanceId__1=name)
        self.fc.control("POST", "/_fake/settle")
        return text(root, "instancesSet/item/instanceUniqueId")

    def test_address_life_cycle(self):
        root = self.ok("AllocateAddress", UlmixPrivateIp="false",
                       Placement__AvailabilityZone="jp-east-12")
        public = text(root, "publicIp")
        self.assertIsNone(text(root, "privateIpAddress"))
        self.assertEqual(text(root, "placement/availabilityZone"), "jp-east-12")
        private = text(self.ok("AllocateAddress", UlmixPrivateIp="true"), "privateIpAddress")
        self.assertTrue(private.startswith("10."))

        items = find(self.ok("DescribeAddresses"), "addressesSet/item")
        self.assertEqual(sorted(text(i, "publicIp") or text(i, "privateIpAddress")
                                for i in items), sorted([public, private]))
        self.fails("UlmixModifyAddressAttribute", "Client.InvalidParameterValue.Attribute",
                   PublicIp=public, Attribute="name", Value="x")
        self.ok("UlmixModifyAddressAttribute", PublicIp=public, Attribute="description",
                Value="front")
        self.server("eip01")
        self.ok("AssociateAddress", InstanceId="eip01", PublicIp=public)
        item = find(self.ok("DescribeAddresses", PublicIp__1=public), "addressesSet/item")[0]
        self.assertEqual([text(item, n) for n in ("description", "instanceId")],
                         ["front", "eip01"])
        self.fails("ReleaseAddress", "Client.Inoperable.IpAddress.InUse", PublicIp=public)
        # A terminated instance lets its address go.
        self.ok("TerminateInstances", InstanceId__1="eip01")
        self.fc.control("POST", "/_fake/settle")
        self.ok("ReleaseAddress", PublicIp=public)
        self.assertEqual(find(self.ok("DescribeAddresses", PublicIp__1=public),
                              "addressesSet/item"), [])
        self.fails("ReleaseAddress", "Client.InvalidParameterNotFound.IpAddress", PublicIp=public)

    def test_public_pool_runs_dry_with_the_clouds_refusal(self):
        held = [text(self.ok("AllocateAddress", UlmixPrivateIp="false"), "publicIp")
                for _ in range(250)]
        self.assertEqual(len(set(held)), 250)
        # Every public address is held: a refusal, not a hang, and nothing allocated.
        self.fails("AllocateAddress", "Client.Inoperable.IpAddress.NoAvailable",
                   UlmixPrivateIp="false")
        self.assertEqual(len(find(self.ok("DescribeAddresses"), "addressesSet/item")), 250)
        self.assertTrue(text(self.ok("AllocateAddress", UlmixPrivateIp="true"),
                             "privateIpAddress"))
        # A released address is the pool's again.
        self.ok("ReleaseAddress", PublicIp=held[100])
        self.assertEqual(text(self.ok("AllocateAddress"), "publicIp"), held[100])

    def test_network_interface_life_cycle(self):
        self.lans("net-a")
        root = self.ok("CreateNetworkInterface", UlmixNetworkId="net-a", IpAddress="",
                       Description="", Placement__AvailabilityZone="")
        nic = text(root, "networkInterface/networkInterfaceId")
        self.assertEqual(text(root, "networkInterface/privateIpAddress"), "192.168.0.10")
        self.fails("CreateNetworkInterface", "Client.InvalidParameterDuplicate.IpAddress",
                   UlmixNetworkId="net-a", IpAddress="192.168.0.10")
        self.fails("CreateNetworkInterface", "Client.InvalidParameterValue.IpAddress",
                   UlmixNetworkId="net-a", IpAddress="192.168.0.300")
        self.fails("AttachNetworkInterface", "Client.InvalidParameterNotFound.Instance",
                   NetworkInterfaceId=nic, InstanceId="ghost")
        self.server("nic01")
        attachment = text(self.ok("AttachNetworkInterface", NetworkInterfaceId=nic,
                                  InstanceId="nic01", UlmixReboot="force"), "attachmentId")
        item = find(self.ok("DescribeNetworkInterfaces", NetworkInterfaceId__1=nic),
                    "networkInterfaceSet/item")[0]
        self.assertEqual([text(item, n) for n in ("status", "attachment/attachmentId",
                                                  "attachment/instanceId")],
                         ["in-use", attachment, "nic01"])
        # The instance lists it beside its own interfaces.
        nics = find(self.ok("DescribeInstances", InstanceId__1="nic01"),
                    "reservationSet/item/instancesSet/item/networkInterfaceSet/item")
        self.assertEqual([(text(n, "networkInterfaceId"), text(n, "attachment/attachmentId"))
                          for n in nics if text(n, "networkInterfaceId")], [(nic, attachment)])
        self.fails("DeleteNetworkInterface", "Client.Inoperable.NetworkInterface.InUse",
                   NetworkInterfaceId=nic)
        self.fails("DetachNetworkInterface", "Client.InvalidParameterNotFound.AttachmentId",
                   AttachmentId="ghost")
        # A terminated instance lets its interfaces go.
        self.ok("TerminateInstances", InstanceId__1="nic01")
        self.fc.control("POST", "/_fake/settle")
        item = find(self.ok("DescribeNetworkInterfaces", NetworkInterfaceId__1=nic),
                    "networkInterfaceSet/item")[0]
        self.assertEqual((text(item, "status"), find(item, "attachment")), ("available", []))
        self.ok("DeleteNetworkInterface", NetworkInterfaceId=nic)
        for action in ("DescribeNetworkInterfaces", "DeleteNetworkInterface"):
            key = "NetworkInterfaceId__1" if action.startswith("Describe") else "NetworkInterfaceId"
            self.fails(action, "Client.InvalidParameterNotFound.NetworkInterfaceId", **{key: nic})

    def test_multi_ip_group_states(self):
        self.fc.control("POST", "/_fake/config", {"delays": {
            "multi_ip_address_group_create": 3600, "multi_ip_address_group_delete": 3600}})
        root = self.ok("CreateMultiIpAddressGroup", MultiIpAddressGroupName="g1",
                       IpAddressCount="2", Placement__AvailabilityZone="jp-east-11")
        group = text(root, "multiIpAddressGroup/multiIpAddressGroupId")
        self.assertEqual(text(root, "multiIpAddressGroup/status"), "pending")
        self.assertEqual(len(find(root, "multiIpAddressGroup/multiIpAddressNetwork/"
                                        "ipAddressesSet/item")), 2)
        self.fails("ModifyMultiIpAddressGroupAttribute", "Client.Inoperable.MultiIpAddressGroup",
                   MultiIpAddressGroupId=group, Description="x")
        self.fails("CreateMultiIpAddressGroup",
                   "Client.InvalidParameterDuplicate.MultiIpAddressGroupName",
                   MultiIpAddressGroupName="g1", IpAddressCount="1",
                   Placement__AvailabilityZone="jp-east-11")
        self.fc.control("POST", "/_fake/settle")

        def described():
            return find(self.ok("DescribeMultiIpAddressGroups", MultiIpAddressGroupId__1=group),
                        "multiIpAddressGroupsSet/item")
        self.assertEqual(text(described()[0], "status"), "available")
        addresses = [text(a, "ipAddress") for a in
                     find(described()[0], "multiIpAddressNetwork/ipAddressesSet/item")]
        self.fails("ReleaseMultiIpAddresses", "Client.InvalidParameterValue.IpAddress",
                   MultiIpAddressGroupId=group, IpAddress__1=addresses[0],
                   IpAddress__2=addresses[1])

        running = self.server("mip01")
        self.fails("AssociateMultiIpAddressGroup", "Client.Inoperable.Instance",
                   MultiIpAddressGroupId=group, InstanceUniqueId=running)
        stopped = self.server("mip02", stopped=True)
        self.ok("AssociateMultiIpAddressGroup", MultiIpAddressGroupId=group,
                InstanceUniqueId=stopped, UlmixReboot="false")
        self.fc.control("POST", "/_fake/settle")
        self.assertEqual(text(self.ok("DescribeInstances", InstanceId__1="mip02"),
                              "reservationSet/item/instancesSet/item/multiIpAddressGroup/"
                              "multiIpAddressGroupId"), group)
        self.fails("DeleteMultiIpAddressGroup", "Client.Inoperable.MultiIpAddressGroup.InUse",
                   MultiIpAddressGroupId=group)
        # A terminated instance leaves its group.
        self.ok("TerminateInstances", InstanceId__1="mip02")
        self.fc.control("POST", "/_fake/settle")
        self.assertEqual(find(described()[0], "instancesSet/item"), [])

        self.ok("DeleteMultiIpAddressGroup", MultiIpAddressGroupId=group)
        self.assertEqual(text(described()[0], "status"), "deleting")
        self.fc.control("POST", "/_fake/settle")
        # Gone: an empty list for the describe, the not-found code for the rest.
        self.assertEqual(described(), [])
        self.fails("IncreaseMultiIpAddressCount",
                   "Client.InvalidParameterNotFound.MultiIpAddressGroupId",
                   MultiIpAddressGroupId=group, IpAddressCount="1")


if __name__ == "__main__":
    unittest.main()
