"""Self-tests of the fake cloud's RDB service (AWS query protocol, signature version 4).

Requests are signed by botocore (Debian's python3-botocore, which scripts/install-deps
installs), a signer that shares no code with the fake's check.
"""

import os
import sys
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_fakecloud import ServerTest, VerifiedConnection, find, text  # noqa: E402

from botocore.auth import SigV4Auth  # noqa: E402
from botocore.awsrequest import AWSRequest  # noqa: E402
from botocore.credentials import Credentials  # noqa: E402

RDB_VERSION = "2013-05-15N2013-12-16"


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


class RdbServiceTest(AwsQueryTest):
    def test_signature_version_4_is_checked(self):
        self.assertEqual(self.error("DescribeDBInstances", secret="WRONG"),
                         (403, "Client.SignatureDoesNotMatch"))
        self.assertEqual(self.error("DescribeDBInstances", scope_region="jp-west-1"),
                         (401, "Client.AuthFailure"))
        self.assertEqual(self.error("DescribeDBInstances", version="3.0"),
                         (400, "Client.InvalidParameterValue.Version"))
        self.assertEqual(self.error("RunInstances"), (400, "Client.InvalidAction"))

    def test_db_instance_life_cycle_with_delays(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"db_instance_create": 0.6,
                                                             "db_instance_delete": 0.6}})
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
        time.sleep(0.7)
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
        time.sleep(0.7)
        self.assertEqual(self.error("DescribeDBInstances", ("DBInstanceIdentifier", "db1")),
                         (400, "Client.InvalidParameterNotFound.DBInstance"))


if __name__ == "__main__":
    unittest.main()
