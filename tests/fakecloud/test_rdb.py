"""Self-tests of the fake cloud's RDB service (AWS query protocol, signature version 4).

Requests are signed by botocore (Debian's python3-botocore, which scripts/install-deps
installs), a signer that shares no code with the fake's check.
"""

import os
import sys
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_fakecloud import ServerTest, VerifiedConnection, find, text  # noqa: E402

from botocore.auth import SigV4Auth  # noqa: E402
from botocore.awsrequest import AWSRequest  # noqa: E402
from botocore.credentials import Credentials  # noqa: E402

RDB_VERSION = "2013-05-15N2013-12-16"
# A delay that a test looks into midway: no pause of a loaded machine ends it first; the
# control path's settle does.
LONG = 600


class AwsQueryTest(ServerTest):
    """Calls on an AWS query service of the fake cloud, signed with signature version 4."""

    SERVICE = "rdb"
    VERSION = RDB_VERSION
    REGION = "jp-east-1"

    def api_host(self, region=None):
        return "%s.%s.api.localhost:%d" % (region or self.REGION, self.SERVICE, self.fc.port)

    def aws_call(self, action, params=(), secret="FAKESECRETKEY", scope_region=None,
                 version=None):
        """(status, root element) of one call; `params` as (key, value) pairs."""
        pairs = [("Action", action), ("Version", version or self.VERSION)] + list(params)
        body = urllib.parse.urlencode(pairs)
        host = self.api_host()
        request = AWSRequest(method="POST", url="https://%s/" % host, data=body.encode(),
                             headers={"Content-Type": "application/x-www-form-urlencoded",
                                      "Host": host})
        SigV4Auth(Credentials("FAKEACCESSKEY", secret), self.SERVICE,
                  scope_region or self.REGION).add_auth(request)
        conn = VerifiedConnection(host.rsplit(":", 1)[0], self.fc.port, context=self.context,
                                  timeout=30)
        try:
            conn.request("POST", "/", body=request.body, headers=dict(request.headers.items()))
            resp = conn.getresponse()
            return resp.status, ET.fromstring(resp.read().decode())
        finally:
            conn.close()

    def ok(self, action, *params):
        status, root = self.aws_call(action, params)
        self.assertEqual(status, 200, ET.tostring(root))
        results = find(root, action + "Result")
        self.assertEqual(len(results), 1)
        self.assertTrue(text(root, "ResponseMetadata/RequestId"))
        return results[0]

    def error(self, action, *params, **kw):
        status, root = self.aws_call(action, params, **kw)
        self.assertEqual(root.tag, "ErrorResponse")
        return status, text(root, "Error/Code")


# A DB instance's required settings.
NEW_INSTANCE = [("DBInstanceIdentifier", "nbnew"), ("AllocatedStorage", "20"),
                ("DBInstanceClass", "db.small"), ("Engine", "MySQL"), ("MasterUsername", "admin"),
                ("MasterUserPassword", "s3cret!")]


class RdbServiceTest(AwsQueryTest):
    def test_signature_version_4_is_checked(self):
        self.assertEqual(self.error("DescribeDBInstances", secret="WRONG"),
                         (403, "Client.SignatureDoesNotMatch"))
        self.assertEqual(self.error("DescribeDBInstances", scope_region="jp-west-1"),
                         (401, "Client.AuthFailure"))
        self.assertEqual(self.error("DescribeDBInstances", version="3.0"),
                         (400, "Client.InvalidParameterValue.Version"))
        self.assertEqual(self.error("RunInstances"), (400, "Client.InvalidAction"))

    def test_engine_in_any_case_and_the_binary_log_flag(self):
        created = self.ok("CreateDBInstance", ("DBInstanceIdentifier", "db2"),
                          ("AllocatedStorage", "20"), ("DBInstanceClass", "db.small"),
                          ("Engine", "mysql"), ("MasterUsername", "admin"),
                          ("MasterUserPassword", "s3cret!"))
        self.assertEqual(text(created, "DBInstance/Engine"), "MySQL")
        binlog = "DBInstance/BinlogRetentionPeriod"
        modified = self.ok("ModifyDBInstance", ("DBInstanceIdentifier", "db2"),
                           ("CustomBinlogRetentionPeriod", "true"), ("BinlogRetentionPeriod", "3"))
        self.assertEqual(text(modified, binlog), "3")
        self.fc.control("POST", "/_fake/settle")
        modified = self.ok("ModifyDBInstance", ("DBInstanceIdentifier", "db2"),
                           ("CustomBinlogRetentionPeriod", "false"), ("BinlogRetentionPeriod", "0"))
        self.assertEqual(find(modified, binlog), [])

    def test_db_instance_life_cycle_with_delays(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"db_instance_create": LONG,
                                                             "db_instance_delete": LONG}})
        for name in ("g1", "g2"):
            self.fc.control("POST", "/_fake/objects/db_security_groups", {"name": name})
        created = self.ok("CreateDBInstance", ("DBInstanceIdentifier", "db1"),
                          ("AllocatedStorage", "20"), ("DBInstanceClass", "db.small"),
                          ("Engine", "MySQL"), ("MasterUsername", "admin"),
                          ("MasterUserPassword", "s3cret!"),
                          ("DBSecurityGroups.member.1", "g1"),
                          ("DBSecurityGroups.member.2", "g2"))
        self.assertEqual(text(created, "DBInstance/DBInstanceStatus"), "creating")
        self.assertEqual([text(g, "DBSecurityGroupName")
                          for g in find(created, "DBInstance/DBSecurityGroups/DBSecurityGroup")],
                         ["g1", "g2"])
        self.fc.control("POST", "/_fake/settle")
        listed = self.ok("DescribeDBInstances")
        self.assertEqual([text(i, "DBInstanceStatus")
                          for i in find(listed, "DBInstances/DBInstance")], ["available"])
        pending = self.ok("ModifyDBInstance", ("DBInstanceIdentifier", "db1"),
                          ("MasterUserPassword", "n3w"), ("AllocatedStorage", "40"))
        self.assertEqual(text(pending, "DBInstance/PendingModifiedValues/AllocatedStorage"), "40")
        log = self.fc.control("GET", "/_fake/requests")["requests"]
        shown = [v for e in log for k, v in e["params"] if k == "MasterUserPassword"]
        self.assertEqual(shown, ["****", "****"])
        self.ok("DeleteDBInstance", ("DBInstanceIdentifier", "db1"), ("SkipFinalSnapshot", "true"))
        self.ok("DescribeDBInstances", ("DBInstanceIdentifier", "db1"))
        self.fc.control("POST", "/_fake/settle")
        self.assertEqual(self.error("DescribeDBInstances", ("DBInstanceIdentifier", "db1")),
                         (400, "Client.InvalidParameterNotFound.DBInstance"))

    def test_security_group_rules_authorize_after_the_delay(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"db_security_group_create": LONG,
                                                             "db_security_group_authorize": LONG}})
        self.ok("CreateDBSecurityGroup", ("DBSecurityGroupName", "sg1"),
                ("DBSecurityGroupDescription", "d"), ("UlmixAvailabilityZone", "east-11"))
        self.assertEqual(self.error("DescribeDBSecurityGroups", ("DBSecurityGroupName", "sg1")),
                         (400, "Client.InvalidParameterNotFound.DBSecurityGroup"))
        self.fc.control("POST", "/_fake/settle")
        rule = self.ok("AuthorizeDBSecurityGroupIngress", ("DBSecurityGroupName", "sg1"),
                       ("CIDRIP", "10.0.0.0/16"))
        self.assertEqual(text(rule, "DBSecurityGroup/IPRanges/IPRange/Status"), "authorizing")
        self.fc.control("POST", "/_fake/settle")
        listed = self.ok("DescribeDBSecurityGroups", ("DBSecurityGroupName", "sg1"))
        self.assertEqual(text(listed, "DBSecurityGroups/DBSecurityGroup/IPRanges/IPRange/Status"),
                         "authorized")
        self.ok("DeleteDBSecurityGroup", ("DBSecurityGroupName", "sg1"))

    def test_parameter_groups_pages_and_refusals(self):
        self.ok("CreateDBParameterGroup", ("DBParameterGroupName", "pg1"),
                ("DBParameterGroupFamily", "mysql5.7"), ("Description", "d"))
        self.ok("ModifyDBParameterGroup", ("DBParameterGroupName", "pg1"),
                ("Parameters.member.1.ParameterName", "max_connections"),
                ("Parameters.member.1.ParameterValue", "500"),
                ("Parameters.member.1.ApplyMethod", "immediate"))
        user = self.ok("DescribeDBParameters", ("DBParameterGroupName", "pg1"), ("Source", "user"))
        self.assertEqual([(text(p, "ParameterName"), text(p, "ParameterValue"))
                          for p in find(user, "Parameters/Parameter")], [("max_connections", "500")])
        # Names are taken without regard to case and listed in the service's spelling.
        self.ok("ModifyDBParameterGroup", ("DBParameterGroupName", "pg1"),
                ("Parameters.member.1.ParameterName", "Character_Set_Server"),
                ("Parameters.member.1.ParameterValue", "UTF8"),
                ("Parameters.member.1.ApplyMethod", "immediate"))
        self.ok("ResetDBParameterGroup", ("DBParameterGroupName", "pg1"),
                ("Parameters.member.1.ParameterName", "CHARACTER_SET_SERVER"))
        user = self.ok("DescribeDBParameters", ("DBParameterGroupName", "pg1"), ("Source", "user"))
        self.assertEqual([text(p, "ParameterName") for p in find(user, "Parameters/Parameter")],
                         ["max_connections"])
        first = self.ok("DescribeDBParameters", ("DBParameterGroupName", "pg1"), ("MaxRecords", "2"))
        self.assertEqual(len(find(first, "Parameters/Parameter")), 2)
        self.assertEqual(text(first, "Marker"), "2")
        self.assertEqual(self.error("ModifyDBParameterGroup", ("DBParameterGroupName", "pg1"),
                                    ("Parameters.member.1.ParameterName", "datadir"),
                                    ("Parameters.member.1.ParameterValue", "/x"),
                                    ("Parameters.member.1.ApplyMethod", "immediate")),
                         (400, "Client.InvalidParameterValue.ParameterName"))
        self.ok("ResetDBParameterGroup", ("DBParameterGroupName", "pg1"),
                ("ResetAllParameters", "true"))
        self.assertEqual(find(self.ok("DescribeDBParameters", ("DBParameterGroupName", "pg1"),
                                      ("Source", "user")), "Parameters/Parameter"), [])
        status, root = self.aws_call("DeleteDBParameterGroup", [("DBParameterGroupName", "pg1")])
        self.assertEqual(status, 200)
        self.assertEqual(self.error("DescribeDBParameterGroups", ("DBParameterGroupName", "pg1")),
                         (400, "Client.InvalidParameterNotFound.DBParameterGroup"))

    # action, the request without the name, the place of the name, the neighbour's kind and
    # its not-found code's last part, and whether the request needs a DB instance (and its
    # snapshot) made first.
    NEIGHBOUR_ROWS = [
        ("CreateDBInstance", NEW_INSTANCE, "DBSecurityGroups.member.1", "db_security_groups",
         "DBSecurityGroup", False),
        ("CreateDBInstance", NEW_INSTANCE, "DBParameterGroupName", "db_parameter_groups",
         "DBParameterGroup", False),
        ("ModifyDBInstance", [("DBInstanceIdentifier", "nbdb"), ("ApplyImmediately", "true")],
         "DBSecurityGroups.member.1", "db_security_groups", "DBSecurityGroup", True),
        ("ModifyDBInstance", [("DBInstanceIdentifier", "nbdb"), ("ApplyImmediately", "true")],
         "DBParameterGroupName", "db_parameter_groups", "DBParameterGroup", True),
        ("RestoreDBInstanceFromDBSnapshot",
         [("DBInstanceIdentifier", "nbcopy"), ("DBSnapshotIdentifier", "nbsnap"),
          ("DBInstanceClass", "db.large")],
         "UlmixDBSecurityGroups.member.1", "db_security_groups", "DBSecurityGroup", True),
        ("RestoreDBInstanceFromDBSnapshot",
         [("DBInstanceIdentifier", "nbcopy"), ("DBSnapshotIdentifier", "nbsnap"),
          ("DBInstanceClass", "db.large")],
         "UlmixDBParameterGroupName", "db_parameter_groups", "DBParameterGroup", True),
        ("CreateDBInstance", NEW_INSTANCE, "UlmixNetworkId", "private_lans", "NetworkId", False),
        ("ModifyDBInstanceNetwork", [("DBInstanceIdentifier", "nbdb")], "UlmixNetworkId",
         "private_lans", "NetworkId", True),
        ("RestoreDBInstanceFromDBSnapshot",
         [("DBInstanceIdentifier", "nbcopy"), ("DBSnapshotIdentifier", "nbsnap"),
          ("DBInstanceClass", "db.large")],
         "UlmixNetworkId", "private_lans", "NetworkId", True),
        # The instance a replica or a restore to a point in time is made from.
        ("CreateDBInstanceReadReplica", [("DBInstanceIdentifier", "nbrep")],
         "SourceDBInstanceIdentifier", "db_instances", "DBInstance", False),
        ("RestoreDBInstanceToPointInTime",
         [("TargetDBInstanceIdentifier", "nbpit"), ("UseLatestRestorableTime", "true")],
         "SourceDBInstanceIdentifier", "db_instances", "DBInstance", False),
    ]
    # The field of the control path's object that names it.
    ID_FIELDS = {"db_security_groups": "name", "db_parameter_groups": "name",
                 "private_lans": "network_id", "db_instances": "identifier"}

    def test_a_neighbour_that_does_not_exist_is_refused(self):
        # A create or change naming a DB security or parameter group, a LAN or a source instance
        # that does not exist is refused with its not-found code and the describe's text; one
        # that exists passes. Each row on its own.
        for action, base, place, kind, code, need in self.NEIGHBOUR_ROWS:
            for known in (False, True):
                with self.subTest(action=action, place=place, known=known):
                    self.fc.control("POST", "/_fake/reset")
                    if need:  # the snapshot's seed makes its instance
                        self.fc.control("POST", "/_fake/objects/db_snapshots",
                                        {"identifier": "nbsnap", "instance": "nbdb"})
                    name = (self.fc.control("POST", "/_fake/objects/" + kind,
                                            {})[self.ID_FIELDS[kind]]
                            if known else "nb-NOPE")
                    params = list(base) + [(place, name)]
                    if known:
                        self.ok(action, *params)
                        continue
                    status, root = self.aws_call(action, params)
                    self.assertEqual((status, text(root, "Error/Code"),
                                      text(root, "Error/Message")),
                                     (400, "Client.InvalidParameterNotFound." + code,
                                      "The specified %s 'nb-NOPE' does not exist." % code))
        # An engine's default parameter group is every account's.
        self.ok("CreateDBInstance", *NEW_INSTANCE, ("DBParameterGroupName", "default.mysql"))

    def test_snapshots_restores_and_final_snapshot(self):
        self.fc.control("POST", "/_fake/objects/db_instances", {"identifier": "src"})
        snap = self.ok("CreateDBSnapshot", ("DBInstanceIdentifier", "src"),
                       ("DBSnapshotIdentifier", "s1"))
        self.assertEqual(text(snap, "DBSnapshot/Status"), "creating")
        restored = self.ok("RestoreDBInstanceFromDBSnapshot", ("DBInstanceIdentifier", "copy"),
                           ("DBSnapshotIdentifier", "s1"), ("DBInstanceClass", "db.large"))
        self.assertEqual(text(restored, "DBInstance/DBInstanceClass"), "db.large")
        self.assertEqual(text(restored, "DBInstance/AllocatedStorage"), "20")
        self.assertEqual(self.error("RestoreDBInstanceToPointInTime",
                                    ("SourceDBInstanceIdentifier", "src"),
                                    ("TargetDBInstanceIdentifier", "pit")),
                         (400, "Client.InvalidParameterCombination"))
        self.ok("RestoreDBInstanceToPointInTime", ("SourceDBInstanceIdentifier", "src"),
                ("TargetDBInstanceIdentifier", "pit"), ("UseLatestRestorableTime", "true"))
        self.ok("DeleteDBInstance", ("DBInstanceIdentifier", "src"),
                ("FinalDBSnapshotIdentifier", "final"))
        listed = self.ok("DescribeDBSnapshots", ("SnapshotType", "manual"))
        self.assertEqual([text(s, "DBSnapshotIdentifier")
                          for s in find(listed, "DBSnapshots/DBSnapshot")], ["final", "s1"])

    def test_subscriptions_events_logs_metrics_and_lookups(self):
        self.ok("CreateEventSubscription", ("SubscriptionName", "sub1"),
                ("UlmixEmailAddresses.member.1", "ops@example.com"), ("SourceType", "db-instance"),
                ("EventCategories.member.1", "backup"))
        self.assertEqual(self.error("CreateEventSubscription", ("SubscriptionName", "sub2")),
                         (400, "Client.InvalidParameterNull.UlmixEmailAddresses"))
        self.ok("AddSourceIdentifierToSubscription", ("SubscriptionName", "sub1"),
                ("SourceIdentifier", "db1"))
        listed = self.ok("DescribeEventSubscriptions",
                         ("UlmixFilters.Filter.member.1.FilterName", "SourceType"),
                         ("UlmixFilters.Filter.member.1.FilterValue", "db-instance"))
        self.assertEqual([text(s, "SourceIdsList/SourceId")
                          for s in find(listed, "EventSubscriptionsList/EventSubscription")],
                         ["db1"])
        self.fc.control("POST", "/_fake/objects/db_instances", {"identifier": "db1"})
        events = self.ok("DescribeEvents", ("SourceIdentifier", "db1"))
        self.assertEqual(text(events, "Events/Event/EventCategories/EventCategory"), "creation")
        files = self.ok("DescribeDBLogFiles", ("DBInstanceIdentifier", "db1"))
        name = text(files, "DescribeDBLogFiles/DescribeDBLogFilesDetails/LogFileName")
        portion = self.ok("DownloadDBLogFilePortion", ("DBInstanceIdentifier", "db1"),
                          ("LogFileName", name), ("NumberOfLines", "5"))
        self.assertEqual(text(portion, "AdditionalDataPending"), "true")
        self.assertEqual(text(portion, "Marker"), "5")
        points = self.ok("UlmixGetMetricStatistics", ("MetricName", "CPUUtilization"),
                         ("Dimensions.member.1.Name", "DBInstanceIdentifier"),
                         ("Dimensions.member.1.Value", "db1"),
                         ("StartTime", "2024-03-05 23:58"), ("EndTime", "2024-03-06 00:01"))
        self.assertEqual(len(find(points, "Datapoints/member")), 3)
        versions = self.ok("DescribeDBEngineVersions", ("Engine", "postgres"),
                           ("DefaultOnly", "true"))
        self.assertEqual([text(v, "EngineVersion")
                          for v in find(versions, "DBEngineVersions/DBEngineVersion")], ["13.3"])
        options = self.ok("DescribeOrderableDBInstanceOptions", ("Engine", "MySQL"),
                          ("MaxRecords", "2"))
        self.assertEqual(text(options, "OrderableDBInstanceOptions/OrderableDBInstanceOption/"
                                       "AvailabilityZones/AvailabilityZone/UlmixStorageTypes/"
                                       "UlmixStorageType"), "1")
        self.assertEqual(text(options, "Marker"), "2")
        self.ok("DescribeCertificates")


if __name__ == "__main__":
    unittest.main()
