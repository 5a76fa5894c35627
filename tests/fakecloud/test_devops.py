"""Self-tests of the fake cloud's DevOps and DevOps runner services (REST with JSON
bodies, signature version 4 for "devops"), signed by botocore as in test_rdb.py."""

import hashlib
import hmac
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_fakecloud import ServerTest, VerifiedConnection  # noqa: E402

from botocore.auth import SigV4Auth  # noqa: E402
from botocore.awsrequest import AWSRequest  # noqa: E402
from botocore.credentials import Credentials  # noqa: E402


class DevOpsTest(ServerTest):
    HOST = "devops"

    def call(self, method, path, body=None, secret="FAKESECRETKEY", host=None):
        """(status, JSON answer) of one signed call."""
        host = "jp-east-1.%s.api.localhost:%d" % (host or self.HOST, self.fc.port)
        data = json.dumps(body).encode() if body is not None else b""
        headers = {"Host": host}
        if body is not None:
            headers["Content-Type"] = "application/json"
        request = AWSRequest(method=method, url="https://%s%s" % (host, path), data=data,
                             headers=headers)
        SigV4Auth(Credentials("FAKEACCESSKEY", secret), "devops", "jp-east-1").add_auth(request)
        conn = VerifiedConnection(host.rsplit(":", 1)[0], self.fc.port, context=self.context,
                                  timeout=30)
        try:
            conn.request(method, path, body=data or None, headers=dict(request.headers.items()))
            resp = conn.getresponse()
            raw = resp.read().decode()
            return resp.status, json.loads(raw) if raw else None
        finally:
            conn.close()

    # A change the tests look at midway: long enough that no pause of a loaded machine ends
    # it first; settle_until ends it.
    LONG = 600

    def settle_until(self, method, path, check):
        """Finishes the pending changes (a change's own end can start another), then reads."""
        for _ in range(5):
            self.fc.control("POST", "/_fake/settle")
            status, doc = self.call(method, path)
            if check(status, doc):
                return doc
        self.fail("%s %s never got there: %s %s" % (method, path, status, doc))


class FirewallGroupTest(DevOpsTest):
    def test_signature_checked_on_every_request(self):
        self.assertEqual(self.call("GET", "/v1/firewallGroups")[0], 200)
        status, doc = self.call("GET", "/v1/firewallGroups", secret="WRONG")
        self.assertEqual((status, doc["code"]), (403, "Client.SignatureDoesNotMatch"))

    def test_group_and_rules_with_delays(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"devops_firewall": self.LONG}})
        status, doc = self.call("POST", "/v1/firewallGroups",
                                {"firewallGroupName": "fw1", "description": "d"})
        self.assertEqual((status, doc["firewallGroup"]["state"]), (200, "APPLYING"))
        self.settle_until("GET", "/v1/firewallGroups/fw1",
                          lambda s, d: d["firewallGroup"]["state"] == "APPLIED")
        status, doc = self.call("POST", "/v1/firewallGroups/fw1/rules", {"rules": [
            {"cidrIp": "10.0.0.0/16", "protocol": "TCP", "port": 22},
            {"cidrIp": "192.0.2.1", "protocol": "ICMP"}]})
        rules = doc["firewallGroup"]["rules"]
        self.assertEqual([r["state"] for r in rules], ["APPLYING", "APPLYING"])
        ids = ",".join(r["id"] for r in rules)
        status, doc = self.call("DELETE", "/v1/firewallGroups/fw1/rules?ids=" +
                                ids.replace(",", "%2C"))
        self.assertEqual([r["state"] for r in doc["firewallGroup"]["rules"]],
                         ["REVOKING", "REVOKING"])
        done = self.settle_until("GET", "/v1/firewallGroups/fw1",
                                 lambda s, d: d["firewallGroup"]["state"] == "APPLIED")
        self.assertEqual(done["firewallGroup"]["rules"], [])
        self.call("DELETE", "/v1/firewallGroups/fw1")
        gone = self.settle_until("GET", "/v1/firewallGroups/fw1", lambda s, d: s != 200)
        self.assertEqual(gone["code"], "Client.InvalidParameterNotFound.FirewallGroup")


    def test_a_fault_takes_the_calls_whose_body_carries_its_fields(self):
        """A fault's "with" reads a JSON body's keys, dotted from the top, and any item of a list
        under the list's key; a call whose body carries other values passes it by."""
        for name in ("fwa", "fwb"):
            self.call("POST", "/v1/firewallGroups", {"firewallGroupName": name})
        cases = [  # (what the fault takes, the call, whether the fault takes it)
            ({"changedFirewallGroupName": "fwc"}, ("PUT", "/v1/firewallGroups/fwb",
                                                   {"description": "d"}), False),
            ({"changedFirewallGroupName": "fwc"}, ("PUT", "/v1/firewallGroups/fwb",
                                                   {"changedFirewallGroupName": "fwb"}), False),
            ({"changedFirewallGroupName": "fwc"}, ("PUT", "/v1/firewallGroups/fwa",
                                                   {"changedFirewallGroupName": "fwc"}), True),
            ({"rules.cidrIp": "192.0.2.1"}, ("POST", "/v1/firewallGroups/fwb/rules", {"rules": [
                {"cidrIp": "192.0.2.1", "protocol": "ICMP"},
                {"cidrIp": "10.0.0.0/16", "protocol": "TCP", "port": 22}]}), True),
            ({"rules.cidrIp": "192.0.2.9"}, ("POST", "/v1/firewallGroups/fwb/rules", {"rules": [
                {"cidrIp": "192.0.2.1", "protocol": "ICMP"}]}), False),
        ]
        for with_, (method, path, doc), taken in cases:
            with self.subTest(with_=with_, doc=doc):
                self.fc.control("POST", "/_fake/faults", {
                    "action": "*", "kind": "error", "status": 400, "code": "Client.Faulted",
                    "with": with_})
                status, answer = self.call(method, path, doc)
                self.fc.control("DELETE", "/_fake/faults")
                self.assertEqual(answer.get("code") == "Client.Faulted", taken, answer)
                self.assertEqual(status == 400, taken)


def seed(fc, kind, spec):
    fc.control("POST", "/_fake/objects/" + kind, spec)


class InstanceTest(DevOpsTest):
    CREATE = {"instanceId": "gl1", "instanceType": "c-large", "diskSize": 100,
              "firewallGroupName": "fw1", "parameterGroupName": "pg1",
              "initialRootPassword": "Root-Secret-1"}

    def setUp(self):
        super().setUp()
        seed(self.fc, "devops_firewall_groups", {"firewallGroupName": "fw1"})
        seed(self.fc, "devops_parameter_groups", {"parameterGroupName": "pg1"})

    def test_a_neighbour_no_object_holds_is_refused(self):
        # The instance's network must be a LAN that exists, or a shared network; its firewall
        # group and parameter group must exist. Each member on its own, the rest as CREATE.
        lan = {"networkId": "net-NOPE", "privateAddress": "10.0.0.5/24"}
        cases = [  # (the member and its value, the refusal's code, or None: taken)
            (("networkConfig", lan), "NetworkId"),
            (("networkConfig", dict(lan, networkId="net-COMMON_PRIVATE")), None),
            (("firewallGroupName", "fw-NOPE"), "FirewallGroup"),
            (("parameterGroupName", "pg-NOPE"), "ParameterGroup"),
        ]
        for (member, value), code in cases:
            with self.subTest(member=member, value=value):
                self.fc.control("POST", "/_fake/reset")
                self.setUp()
                status, doc = self.call("POST", "/v1/instances", dict(self.CREATE,
                                                                      **{member: value}))
                if code is None:
                    self.assertEqual(status, 200, doc)
                    continue
                named = value["networkId"] if isinstance(value, dict) else value
                self.assertEqual((status, doc["code"], doc["message"]),
                                 (400, "Client.InvalidParameterNotFound." + code,
                                  "The specified %s '%s' does not exist." % (code, named)))
                self.assertEqual(self.call("GET", "/v1/instances/gl1")[1]["code"],
                                 "Client.InvalidParameterNotFound.Instance")
        # A change of the running instance's network or firewall group alike.
        status, doc = self.call("POST", "/v1/instances", dict(self.CREATE, instanceId="gl2"))
        self.assertEqual(status, 200, doc)
        self.settle_until("GET", "/v1/instances/gl2",
                          lambda s, d: d["instance"]["state"] == "RUNNING")
        for path, doc, code in (
                (":updateNetworkInterface", {"networkConfig": {"networkId": "net-NOPE"}},
                 "NetworkId"),
                ("", {"firewallGroupName": "fw-NOPE"}, "FirewallGroup")):
            with self.subTest(path=path):
                status, answer = self.call("POST" if path else "PUT", "/v1/instances/gl2" + path,
                                           doc)
                self.assertEqual((status, answer["code"]),
                                 (400, "Client.InvalidParameterNotFound." + code))

    def test_states_changes_and_the_hidden_password(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"devops_instance": self.LONG}})
        # The instance's network is a LAN that exists.
        seed(self.fc, "private_lans", {"network_id": "net1", "cidr_block": "10.0.0.0/24"})
        status, doc = self.call("POST", "/v1/instances", dict(
            self.CREATE, networkConfig={"networkId": "net1", "privateAddress": "10.0.0.5/24"}))
        self.assertEqual((status, doc["instance"]["state"]), (200, "CREATING"))
        self.assertNotIn("initialRootPassword", json.dumps(doc))
        # Busy instances refuse changes; the parameter group is taken.
        status, doc = self.call("POST", "/v1/instances/gl1:extendDisk")
        self.assertEqual((status, doc["code"]), (409, "Client.Inoperable.Instance"))
        status, doc = self.call("POST", "/v1/instances", dict(self.CREATE, instanceId="gl2"))
        self.assertEqual(doc["code"], "Client.Inoperable.ParameterGroup.InUse")
        running = lambda s, d: d["instance"]["state"] == "RUNNING"
        self.settle_until("GET", "/v1/instances/gl1", running)
        for method, path, body, field, value in (
                ("PUT", "/v1/instances/gl1", {"description": "d", "instanceType": "e-large"},
                 "instanceType", "e-large"),
                ("POST", "/v1/instances/gl1:extendDisk", None, "diskSize", 200),
                ("POST", "/v1/instances/gl1:updateNetworkInterface", {}, "networkConfig", None),
                ("POST", "/v1/instances/gl1:setupAlert", {"to": "ops@example.com"}, "to",
                 "ops@example.com")):
            status, doc = self.call(method, path, body)
            self.assertEqual((status, doc["instance"]["state"]), (200, "UPDATING"), path)
            done = self.settle_until("GET", "/v1/instances/gl1", running)["instance"]
            self.assertEqual(done.get(field), value, path)
        # Strict types: a disk size as text, an unknown type, a disk past its end.
        for path, body, message in (
                ("/v1/instances", dict(self.CREATE, instanceId="gl3", diskSize="100"),
                 "must be an integer"),
                ("/v1/instances/gl1", {"instanceType": "huge"}, "not known")):
            status, doc = self.call("PUT" if path.endswith("gl1") else "POST", path, body)
            self.assertEqual((status, doc["code"]), (400, "Client.InvalidParameter"), doc)
            self.assertIn(message, doc["message"])
        log = json.dumps(self.fc.control("GET", "/_fake/requests"))
        self.assertNotIn("Root-Secret-1", log)
        self.assertNotIn("Root-Secret-1", json.dumps(self.fc.control("GET", "/_fake/state")))

        # A deleted instance frees its parameter group.
        self.call("DELETE", "/v1/instances/gl1")
        gone = self.settle_until("GET", "/v1/instances/gl1", lambda s, d: s != 200)
        self.assertEqual(gone["code"], "Client.InvalidParameterNotFound.Instance")
        self.assertEqual(self.call("DELETE", "/v1/parameterGroups/pg1")[0], 200)


class ParameterGroupTest(DevOpsTest):
    def settings(self, name):
        doc = self.call("GET", "/v1/parameterGroups/" + name)[1]["parameterGroup"]
        return {p["name"]: p for p in doc["parameters"]}

    def test_settings_strictly_typed_and_secrets_masked(self):
        status, doc = self.call("POST", "/v1/parameterGroups", {"parameterGroupName": "pg1"})
        self.assertEqual(status, 200)
        params = {p["name"]: p for p in doc["parameterGroup"]["parameters"]}
        self.assertEqual(len(params), 174)
        self.assertEqual(params["ldap_enabled"]["value"], "false")
        self.assertEqual(params["ldap_servers_encryption_2"]["allowed_values"],
                         ["plain", "start_tls", "simple_tls", None])
        self.assertTrue(params["smtp_password"]["is_secret"])
        status, _ = self.call("PUT", "/v1/parameterGroups/pg1", {
            "changedParameterGroupName": "pg2", "description": "d",
            "parameters": {"smtp_password": "Smtp-Secret", "ldap_enabled": "true",
                           "ldap_servers_port": "636", "ldap_servers_encryption": ""}})
        self.assertEqual(status, 200)
        params = self.settings("pg2")
        self.assertEqual((params["smtp_password"]["value"], params["ldap_enabled"]["value"],
                          params["ldap_servers_port"]["value"]), ("********", "true", "636"))
        # The log holds the secret's keyed digest, never its text.
        key = self.fc.control("GET", "/_fake/digest_key")["key"].encode()
        put = [e for e in self.fc.control("GET", "/_fake/requests")["requests"]
               if e["action"] == "UpdateParameterGroup"][-1]
        self.assertEqual(put["digests"], [["smtp_password", hmac.new(
            key, b"Smtp-Secret", hashlib.sha256).hexdigest()]])
        self.assertNotIn("Smtp-Secret", json.dumps(put))
        for settings, message in (({"ldap_enabled": True}, "must be a string"),
                                  ({"ldap_servers_port": 636}, "must be a string"),
                                  ({"ldap_enabled": "yes"}, "not one of true, false"),
                                  ({"no_such_setting": "x"}, "no_such_setting is not known")):
            status, doc = self.call("PUT", "/v1/parameterGroups/pg2", {"parameters": settings})
            self.assertEqual((status, doc["code"]), (400, "Client.InvalidParameter"))
            self.assertIn(message, doc["message"])
        log = json.dumps(self.fc.control("GET", "/_fake/requests"))
        dump = json.dumps(self.fc.control("GET", "/_fake/state"))
        self.assertNotIn("Smtp-Secret", log + dump)
        self.assertEqual(self.call("GET", "/v1/parameterGroups/pg1")[1]["code"],
                         "Client.InvalidParameterNotFound.ParameterGroup")


class BackupTest(DevOpsTest):
    def test_rules_and_backups(self):
        seed(self.fc, "devops_firewall_groups", {"firewallGroupName": "fw1"})
        seed(self.fc, "devops_parameter_groups", {"parameterGroupName": "pg1"})
        seed(self.fc, "devops_instances", {"instanceId": "gl1", "firewallGroupName": "fw1",
                                           "parameterGroupName": "pg1"})
        status, doc = self.call("POST", "/v1/backupRules",
                                {"backupRuleName": "br1", "instanceId": "nope"})
        self.assertEqual(doc["code"], "Client.InvalidParameterNotFound.Instance")
        status, doc = self.call("POST", "/v1/backupRules",
                                {"backupRuleName": "br1", "instanceId": "gl1"})
        self.assertEqual((status, doc["backupRule"]["backupTime"]), (200, "0 3 * * *"))
        status, doc = self.call("PUT", "/v1/backupRules/br1",
                                {"changedBackupRuleName": "br2", "description": "nightly"})
        self.assertEqual(doc["backupRule"]["backupRuleName"], "br2")
        self.assertEqual(self.call("GET", "/v1/backupRules/br1")[1]["code"],
                         "Client.InvalidParameterNotFound.BackupRule")
        self.assertEqual(self.call("DELETE", "/v1/backupRules/br2"), (200, {}))
        seed(self.fc, "devops_backups", {"backupId": "b1", "instanceId": "gl1"})
        backup = self.call("GET", "/v1/backups/b1")[1]["backup"]
        self.assertGreater(backup["fileSize"], 2 ** 31)
        self.assertEqual(self.call("DELETE", "/v1/backups/b1"), (200, {}))
        self.assertEqual(self.call("GET", "/v1/backups"), (200, {"backups": []}))


class RunnerTest(DevOpsTest):
    HOST = "devops-runner"

    def test_runner_registrations_and_the_revocation_flag(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"devops_runner": self.LONG}})
        status, doc = self.call("POST", "/v1/runners",
                                {"runnerName": "r1", "instanceType": "c-small"})
        self.assertEqual((status, doc["runner"]["status"]["name"]), (200, "CREATING"))
        self.settle_until("GET", "/v1/runners/r1",
                          lambda s, d: d["runner"]["status"]["name"] == "RUNNING")
        for _ in range(2):
            status, _ = self.call("POST", "/v1/runners/r1/registrations",
                                  {"authenticationToken": "glrt-Sent-Secret",
                                   "gitlabUrl": "https://gl.example"})
            self.assertEqual(status, 200)
        regs = self.call("GET", "/v1/runners/r1/registrations")[1]["registrations"]
        self.assertEqual(len(regs), 2)
        first, second = regs
        self.call("DELETE", "/v1/runners/r1/registrations/%s?disableTokenRevocation=true"
                  % first["registrationId"])
        status, doc = self.call("DELETE", "/v1/runners/r1/registrations/%s"
                                "?disableTokenRevocation=maybe" % second["registrationId"])
        self.assertEqual((status, doc["code"]), (400, "Client.InvalidParameter"))
        self.call("DELETE", "/v1/runners/r1/registrations/%s" % second["registrationId"])
        self.assertEqual(self.call("GET", "/v1/runners/r1/registrations")[1],
                         {"registrations": []})
        status, doc = self.call("GET", "/v1/runners/nope")
        self.assertEqual(doc["code"], "Client.InvalidParameterNotFound.Runner")
        log = json.dumps(self.fc.control("GET", "/_fake/requests"))
        self.assertNotIn("glrt-Sent-Secret", log)


if __name__ == "__main__":
    unittest.main()
