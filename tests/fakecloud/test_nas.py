"""Self-tests of the fake cloud's NAS service (AWS query protocol, signature version 4 for
"nas"), signed by botocore as the RDB self-tests are."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_fakecloud import find, text  # noqa: E402
from test_rdb import LONG, AwsQueryTest  # noqa: E402

NOT_FOUND_INSTANCE = "Client.InvalidParameter.NotFound.NASInstanceIdentifier"
NOT_FOUND_GROUP = "Client.InvalidParameter.NotFound.NASSecurityGroupName"


class NasServiceTest(AwsQueryTest):
    SERVICE = "nas"
    VERSION = "N2016-02-24"

    def test_signature_version_4_for_nas_is_checked(self):
        self.assertEqual(self.error("DescribeNASInstances", secret="WRONG"),
                         (403, "Client.SignatureDoesNotMatch"))
        self.assertEqual(self.error("DescribeNASInstances", scope_region="jp-west-1"),
                         (401, "Client.AuthFailure"))
        self.assertEqual(self.error("DescribeNASInstances", version="2013-05-15N2013-12-16"),
                         (400, "Client.InvalidParameterValue.Version"))
        self.assertEqual(self.error("DescribeDBInstances"), (400, "Client.InvalidAction"))

    def test_instance_life_cycle_with_delays(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"nas_instance_create": LONG,
                                                             "nas_instance_delete": LONG,
                                                             "nas_security_group_create": LONG}})
        self.ok("CreateNASSecurityGroup", ("NASSecurityGroupName", "nsg1"),
                ("AvailabilityZone", "east-11"))
        self.assertEqual(self.error("CreateNASInstance", ("NASInstanceIdentifier", "nas1"),
                                    ("AllocatedStorage", "100"), ("Protocol", "nfs"),
                                    ("NASSecurityGroups.member.1", "nsg1")),
                         (400, NOT_FOUND_GROUP), "a group is listed after its delay only")
        self.fc.control("POST", "/_fake/settle")
        created = self.ok("CreateNASInstance", ("NASInstanceIdentifier", "nas1"),
                          ("AllocatedStorage", "100"), ("Protocol", "cifs"),
                          ("MasterUsername", "admin"), ("MasterUserPassword", "Secret-123"),
                          ("NASSecurityGroups.member.1", "nsg1"))
        self.assertEqual(text(created, "NASInstance/NASInstanceStatus"), "creating")
        self.assertEqual([text(g, "NASSecurityGroupName")
                          for g in find(created, "NASInstance/NASSecurityGroups/NASSecurityGroup")],
                         ["nsg1"])
        self.assertEqual(self.error("ModifyNASInstance", ("NASInstanceIdentifier", "nas1"),
                                    ("AllocatedStorage", "200")),
                         (400, "Client.Inoperable.NASInstance"))
        self.fc.control("POST", "/_fake/settle")
        listed = self.ok("DescribeNASInstances")
        self.assertEqual([text(i, "NASInstanceStatus")
                          for i in find(listed, "NASInstances/NASInstance")], ["available"])
        self.assertEqual(self.error("DeleteNASSecurityGroup", ("NASSecurityGroupName", "nsg1")),
                         (400, "Client.Inoperable.NASSecurityGroup.InUse"))
        self.ok("ModifyNASInstance", ("NASInstanceIdentifier", "nas1"),
                ("MasterUserPassword", "Other-456"), ("NASSecurityGroups", ""))
        log = self.fc.control("GET", "/_fake/requests")["requests"]
        shown = [v for e in log for k, v in e["params"] if k == "MasterUserPassword"]
        self.assertEqual(shown, ["****", "****"])
        self.assertNotIn("Secret-123", str(self.fc.control("GET", "/_fake/state")))
        self.fc.control("POST", "/_fake/settle")
        self.ok("DeleteNASInstance", ("NASInstanceIdentifier", "nas1"))
        self.ok("DescribeNASInstances", ("NASInstanceIdentifier", "nas1"))
        self.fc.control("POST", "/_fake/settle")
        self.assertEqual(self.error("DescribeNASInstances", ("NASInstanceIdentifier", "nas1")),
                         (400, NOT_FOUND_INSTANCE))
        self.ok("DeleteNASSecurityGroup", ("NASSecurityGroupName", "nsg1"))

    def test_instance_settings_as_the_service_takes_them(self):
        # The protocol in any case, an empty password and group name for NFS, and a private
        # address with its mask, which the answer shows without it.
        self.ok("CreateNASInstance", ("NASInstanceIdentifier", "nas2"),
                ("AllocatedStorage", "100"), ("Protocol", "NFS"), ("MasterUserPassword", ""),
                ("NASSecurityGroups.member.1", ""), ("MasterPrivateAddress", "10.0.0.5/24"))
        (inst,) = find(self.ok("DescribeNASInstances", ("NASInstanceIdentifier", "nas2")),
                       "NASInstances/NASInstance")
        self.assertEqual((text(inst, "Protocol"), text(inst, "Endpoint/PrivateAddress")),
                         ("nfs", "10.0.0.5"))
        self.assertEqual(find(inst, "NASSecurityGroups/NASSecurityGroup"), [])

    def test_refusals(self):
        cases = [
            ([("AllocatedStorage", "100"), ("Protocol", "nfs")],
             "Client.InvalidParameterNull.NASInstanceIdentifier"),
            ([("NASInstanceIdentifier", "n"), ("AllocatedStorage", "150"), ("Protocol", "nfs")],
             "Client.InvalidParameterValue.AllocatedStorage"),
            ([("NASInstanceIdentifier", "n"), ("AllocatedStorage", "100"), ("Protocol", "smb")],
             "Client.InvalidParameterValue.Protocol"),
            ([("NASInstanceIdentifier", "n"), ("AllocatedStorage", "100"), ("Protocol", "cifs"),
              ("MasterUsername", "admin")], "Client.InvalidParameterNull.MasterUserPassword"),
            ([("NASInstanceIdentifier", "n"), ("AllocatedStorage", "100"), ("Protocol", "cifs"),
              ("MasterUsername", "admin"), ("MasterUserPassword", "short")],
             "Client.InvalidParameterValue.MasterUserPassword"),
            # The network must be a LAN that exists.
            ([("NASInstanceIdentifier", "n"), ("AllocatedStorage", "100"), ("Protocol", "nfs"),
              ("NetworkId", "net-NOPE")], "Client.InvalidParameterNotFound.NetworkId"),
        ]
        for params, code in cases:
            with self.subTest(code=code):
                self.assertEqual(self.error("CreateNASInstance", *params), (400, code))
        self.assertEqual(self.error("DescribeNASSecurityGroups", ("NASSecurityGroupName", "x")),
                         (400, NOT_FOUND_GROUP))

    def test_group_rules_and_rename(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"nas_security_group_authorize": LONG}})
        self.ok("CreateNASSecurityGroup", ("NASSecurityGroupName", "nsg1"),
                ("AvailabilityZone", "east-11"), ("NASSecurityGroupDescription", "d"))
        rule = self.ok("AuthorizeNASSecurityGroupIngress", ("NASSecurityGroupName", "nsg1"),
                       ("SecurityGroupName", "web"))
        self.assertEqual(text(rule, "NASSecurityGroup/SecurityGroups/SecurityGroup/Status"),
                         "authorizing")
        self.fc.control("POST", "/_fake/settle")
        renamed = self.ok("ModifyNASSecurityGroup", ("NASSecurityGroupName", "nsg1"),
                          ("NewNASSecurityGroupName", "nsg2"))
        self.assertEqual(text(renamed, "NASSecurityGroup/SecurityGroups/SecurityGroup/Status"),
                         "authorized")
        self.assertEqual(self.error("DescribeNASSecurityGroups", ("NASSecurityGroupName", "nsg1")),
                         (400, NOT_FOUND_GROUP))
        self.ok("RevokeNASSecurityGroupIngress", ("NASSecurityGroupName", "nsg2"),
                ("SecurityGroupName", "web"))
        self.fc.control("POST", "/_fake/settle")
        listed = self.ok("DescribeNASSecurityGroups", ("NASSecurityGroupName", "nsg2"))
        self.assertEqual(find(listed, "NASSecurityGroups/NASSecurityGroup/SecurityGroups/*"), [])

    def test_metric_statistics_to_the_minute(self):
        self.fc.control("POST", "/_fake/objects/nas_instances", {"identifier": "nas1"})
        result = self.ok("GetMetricStatistics", ("MetricName", "ReadIOPS"),
                         ("Dimensions.member.1.Name", "NASInstanceIdentifier"),
                         ("Dimensions.member.1.Value", "nas1"),
                         ("StartTime", "2024-05-01 09:30"), ("EndTime", "2024-05-01 09:32"))
        self.assertEqual([text(p, "Timestamp") for p in find(result, "Datapoints/member")],
                         ["2024-05-01T09:30:00Z", "2024-05-01T09:31:00Z"])
        self.assertEqual(self.error("GetMetricStatistics", ("MetricName", "ReadIOPS"),
                                    ("Dimensions", ""), ("StartTime", "2024-05-01T09:30:00Z"),
                                    ("EndTime", "2024-05-01 09:32")),
                         (400, "Client.InvalidParameterValue.StartTime"))


if __name__ == "__main__":
    unittest.main()
