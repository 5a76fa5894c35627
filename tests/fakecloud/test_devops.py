"""Self-tests of the fake cloud's DevOps and DevOps runner services (REST with JSON
bodies, signature version 4 for "devops"), signed by botocore as in test_rdb.py."""

import json
import os
import sys
import time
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

    def wait_for(self, method, path, check):
        for _ in range(50):
            status, doc = self.call(method, path)
            if check(status, doc):
                return doc
            time.sleep(0.1)
        self.fail("%s %s never got there: %s %s" % (method, path, status, doc))


class FirewallGroupTest(DevOpsTest):
    def test_signature_checked_on_every_request(self):
        self.assertEqual(self.call("GET", "/v1/firewallGroups")[0], 200)
        status, doc = self.call("GET", "/v1/firewallGroups", secret="WRONG")
        self.assertEqual((status, doc["code"]), (403, "Client.SignatureDoesNotMatch"))

    def test_group_and_rules_with_delays(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"devops_firewall": 0.3}})
        status, doc = self.call("POST", "/v1/firewallGroups",
                                {"firewallGroupName": "fw1", "description": "d"})
        self.assertEqual((status, doc["firewallGroup"]["state"]), (200, "APPLYING"))
        self.wait_for("GET", "/v1/firewallGroups/fw1",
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
        done = self.wait_for("GET", "/v1/firewallGroups/fw1",
                             lambda s, d: d["firewallGroup"]["state"] == "APPLIED")
        self.assertEqual(done["firewallGroup"]["rules"], [])
        self.call("DELETE", "/v1/firewallGroups/fw1")
        gone = self.wait_for("GET", "/v1/firewallGroups/fw1", lambda s, d: s != 200)
        self.assertEqual(gone["code"], "Client.InvalidParameterNotFound.FirewallGroup")


class RunnerTest(DevOpsTest):
    HOST = "devops-runner"

    def test_runner_registrations_and_the_revocation_flag(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"devops_runner": 0.3}})
        status, doc = self.call("POST", "/v1/runners",
                                {"runnerName": "r1", "instanceType": "c-small"})
        self.assertEqual((status, doc["runner"]["status"]["name"]), (200, "CREATING"))
        self.wait_for("GET", "/v1/runners/r1",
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
