"""Self-tests of the fake cloud's runner service: runner changes after their delays, runner
parameter groups with strictly typed Docker settings, registrations that follow renames, and
tokens that stay out of the request log and the state dump."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_devops import DevOpsTest  # noqa: E402

TOKEN = "glrt-AbCdEfGhIjKlMnOp"


class RunnerServiceTest(DevOpsTest):
    HOST = "devops-runner"

    def status(self, name):
        return self.call("GET", "/v1/runners/" + name)[1]["runner"]["status"]["name"]

    def running(self, name):
        self.settle_until("GET", "/v1/runners/" + name,
                          lambda s, d: d["runner"]["status"]["name"] == "RUNNING")

    def make_runner(self, name="r1"):
        status, _ = self.call("POST", "/v1/runners", {"runnerName": name, "instanceType": "c-small"})
        self.assertEqual(status, 200)
        self.running(name)

    def test_a_network_no_lan_holds_is_refused(self):
        status, doc = self.call("POST", "/v1/runners", {
            "runnerName": "r1", "instanceType": "c-small",
            "networkConfig": {"networkId": "net-NOPE", "privateAddress": "10.0.0.5/24"}})
        self.assertEqual((doc["code"], doc["message"]),
                         ("Client.InvalidParameterNotFound.NetworkId",
                          "The specified NetworkId 'net-NOPE' does not exist."))
        self.fc.control("POST", "/_fake/objects/private_lans", {"network_id": "net-1"})
        status, doc = self.call("POST", "/v1/runners", {
            "runnerName": "r1", "instanceType": "c-small",
            "networkConfig": {"networkId": "net-1", "privateAddress": "10.0.0.5/24"}})
        self.assertEqual(status, 200, doc)

    def test_runner_changes(self):
        self.fc.control("POST", "/_fake/config",
                        {"delays": {"devops_runner": self.LONG,
                                    "devops_runner_modify": self.LONG}})
        self.call("POST", "/v1/runners", {"runnerName": "r1", "instanceType": "c-small"})
        # A type change waits for a running runner, and holds the runner for its delay.
        status, doc = self.call("POST", "/v1/runners/r1:modifyInstanceType",
                                {"instanceType": "e-medium"})
        self.assertEqual((status, doc["code"]), (409, "Client.Inoperable.Runner"))
        self.running("r1")
        status, doc = self.call("POST", "/v1/runners/r1:modifyInstanceType",
                                {"instanceType": "e-medium"})
        self.assertEqual((status, doc["runner"]["status"]["name"]), (200, "MODIFYING"))
        self.running("r1")
        self.assertEqual(self.call("GET", "/v1/runners/r1")[1]["runner"]["instanceType"],
                         "e-medium")
        # A rename, a concurrency and a description hold at once.
        status, doc = self.call("PUT", "/v1/runners/r1",
                                {"changedRunnerName": "r2", "concurrent": 5, "description": ""})
        self.assertEqual(status, 200)
        runner = self.call("GET", "/v1/runners/r2")[1]["runner"]
        self.assertEqual((runner["concurrent"], runner["description"], runner["status"]["name"]),
                         (5, "", "RUNNING"))
        self.assertEqual(self.call("GET", "/v1/runners/r1")[1]["code"],
                         "Client.InvalidParameterNotFound.Runner")
        refused = [
            ("POST", "/v1/runners", {"runnerName": "r3", "instanceType": "z-huge"}),
            ("POST", "/v1/runners", {"runnerName": "r3", "instanceType": "c-small",
                                     "concurrent": 51}),
            ("PUT", "/v1/runners/r2", {"concurrent": "5"}),
            ("POST", "/v1/runners/r2:modifyInstanceType", {}),
        ]
        for method, path, doc in refused:
            with self.subTest(doc):
                status, answer = self.call(method, path, doc)
                self.assertEqual((status, answer["code"]), (400, "Client.InvalidParameter"))

    def test_parameter_group_settings(self):
        status, doc = self.call("POST", "/v1/parameterGroups",
                                {"parameterGroupName": "pg1", "description": "d"})
        self.assertEqual(status, 200)
        self.assertEqual(doc["parameterGroup"]["dockerParameters"]["image"], "alpine:latest")
        # Only the named settings change.
        status, doc = self.call("POST", "/v1/parameterGroups/pg1:updateParameter",
                                {"dockerParameters": {"privileged": True, "extraHosts": [
                                    {"hostName": "h", "ipAddress": "192.0.2.1"}]}})
        self.assertEqual(status, 200)
        docker = doc["parameterGroup"]["dockerParameters"]
        self.assertEqual((docker["privileged"], docker["image"], docker["extraHosts"]),
                         (True, "alpine:latest", [{"hostName": "h", "ipAddress": "192.0.2.1"}]))
        for wrong in ({"privileged": "true"}, {"shmSize": "10"}, {"shmSize": 1.5},
                      {"volumes": [1]}, {"extraHosts": [{"hostName": "h", "ipAddress": "x"}]},
                      {"extraHosts": [{"ipAddress": "192.0.2.1"}]}):
            with self.subTest(wrong):
                status, answer = self.call("POST", "/v1/parameterGroups/pg1:updateParameter",
                                           {"dockerParameters": wrong})
                self.assertEqual((status, answer["code"]), (400, "Client.InvalidParameter"))
        status, doc = self.call("POST", "/v1/parameterGroups", {"parameterGroupName": "pg1"})
        self.assertEqual((status, doc["code"]),
                         (409, "Client.InvalidParameterDuplicate.ParameterGroupName"))
        status, doc = self.call("GET", "/v1/parameterGroups/nope")
        self.assertEqual((status, doc["code"]),
                         (404, "Client.InvalidParameterNotFound.ParameterGroup"))

    def test_registrations_follow_renames_and_hide_tokens(self):
        self.make_runner()
        self.call("POST", "/v1/parameterGroups", {"parameterGroupName": "pg1"})
        status, doc = self.call("POST", "/v1/runners/r1/registrations",
                                {"authenticationToken": TOKEN, "gitlabUrl": "https://gl.example",
                                 "parameterGroupName": "nope"})
        self.assertEqual(doc["code"], "Client.InvalidParameterNotFound.ParameterGroup")
        status, doc = self.call("POST", "/v1/runners/r1/registrations",
                                {"authenticationToken": TOKEN, "gitlabUrl": "https://gl.example",
                                 "parameterGroupName": "pg1"})
        self.assertEqual(status, 200)
        self.running("r1")
        (reg,) = self.call("GET", "/v1/runners/r1/registrations")[1]["registrations"]
        self.assertEqual((reg["gitlabUrl"], reg["parameterGroupName"], reg["token"]),
                         ("https://gl.example/", "pg1", TOKEN[5:14]))
        # Renaming the group and the runner carries the registration along.
        self.call("PUT", "/v1/parameterGroups/pg1", {"changedParameterGroupName": "pg2"})
        self.call("PUT", "/v1/runners/r1", {"changedRunnerName": "r2"})
        (reg,) = self.call("GET", "/v1/runners/r2/registrations")[1]["registrations"]
        self.assertEqual(reg["parameterGroupName"], "pg2")
        self.assertEqual(self.call("GET", "/v1/parameterGroups/pg2")[1]["parameterGroup"]
                         ["runnerNames"], ["r2"])
        status, doc = self.call("DELETE", "/v1/parameterGroups/pg2")
        self.assertEqual((status, doc["code"]), (409, "Client.Inoperable.ParameterGroup.InUse"))
        path = "/v1/runners/r2/registrations/" + reg["registrationId"]
        self.assertEqual(self.call("PUT", path, {"parameterGroupName": "pg2"})[0], 200)
        self.assertEqual(self.status("r2"), "RUNNING")
        dump = json.dumps(self.fc.control("GET", "/_fake/state"))
        # Removed behind the client's back through the control path.
        self.fc.control("DELETE", "/_fake/objects/devops_runner_registrations/"
                        + reg["registrationId"])
        self.assertEqual(self.call("GET", "/v1/runners/r2/registrations")[1],
                         {"registrations": []})
        self.assertEqual(self.call("DELETE", path)[1]["code"],
                         "Client.InvalidParameterNotFound.Registration")
        self.assertEqual(self.call("DELETE", "/v1/parameterGroups/pg2")[0], 200)
        log = json.dumps(self.fc.control("GET", "/_fake/requests"))
        for shown in (log, dump):
            self.assertNotIn(TOKEN[5:14], shown)


if __name__ == "__main__":
    unittest.main()
