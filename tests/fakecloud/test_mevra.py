"""Self-tests of the fake cloud's mail-sending service (AWS query protocol, signature
version 4 for "email" and the region "east-1" on the one global host), signed by
botocore as in test_rdb.py."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_fakecloud import find, text  # noqa: E402
from test_rdb import AwsQueryTest  # noqa: E402


class MailTest(AwsQueryTest):
    SERVICE = "email"
    VERSION = "2010-12-01N2014-05-28"
    REGION = "east-1"

    def api_host(self, region=None):
        return "mevra.api.localhost:%d" % self.fc.port

    def members(self, node, path):
        return [m.text or "" for m in find(node, path + "/member")]


class MailSignatureTest(MailTest):
    def test_signed_for_email_in_east_1_only(self):
        self.ok("ListIdentities")
        self.assertEqual(self.error("ListIdentities", scope_region="jp-east-1"),
                         (401, "Client.AuthFailure"))
        self.assertEqual(self.error("ListIdentities", secret="WRONG"),
                         (403, "Client.SignatureDoesNotMatch"))
        self.assertEqual(self.error("ListIdentities", version="3.0"),
                         (400, "Client.InvalidParameterValue.Version"))


class IdentityTest(MailTest):
    def test_identities_listed_in_pages(self):
        for name in ("a@example.com", "example.com", "b@example.org", "example.net"):
            if "@" in name:
                self.ok("VerifyEmailIdentity", ("EmailAddress", name))
            else:
                token = text(self.ok("VerifyDomainIdentity", ("Domain", name)),
                             "VerificationToken")
                self.assertTrue(token)
        seen, token = [], None
        for _ in range(5):
            params = [("MaxItems", "3")] + ([("NextToken", token)] if token else [])
            result = self.ok("ListIdentities", *params)
            seen += self.members(result, "Identities")
            token = text(result, "NextToken")
            if not token:
                break
        self.assertEqual(seen, ["a@example.com", "example.com", "b@example.org", "example.net"])
        domains = self.ok("ListIdentities", ("IdentityType", "Domain"))
        self.assertEqual(self.members(domains, "Identities"), ["example.com", "example.net"])
        self.assertEqual(self.error("ListIdentities", ("NextToken", "!!")),
                         (400, "InvalidParameterValue"))
        self.ok("DeleteIdentity", ("Identity", "example.net"))
        self.ok("DeleteIdentity", ("Identity", "never.example"))
        self.assertEqual(self.members(self.ok("ListIdentities", ("IdentityType", "Domain")),
                                      "Identities"), ["example.com"])

    def test_dkim_and_verification_attributes_of_several_identities(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"mail_dkim": 600}})
        tokens = self.members(self.ok("VerifyDomainDkim", ("Domain", "example.com")),
                              "DkimTokens")
        self.assertEqual(len(tokens), 3)
        self.ok("VerifyDomainDkim", ("Domain", "example.org"))
        self.ok("VerifyEmailIdentity", ("EmailAddress", "me@example.net"))
        asked = [("Identities.member.1", "example.com"), ("Identities.member.2", "unknown.test"),
                 ("Identities.member.3", "example.org"), ("Identities.member.4", "me@example.net")]
        entries = find(self.ok("GetIdentityDkimAttributes", *asked), "DkimAttributes/entry")
        self.assertEqual([(text(e, "key"), text(e, "value/DkimVerificationStatus"),
                           text(e, "value/DkimEnabled")) for e in entries],
                         [("example.com", "Pending", "false"), ("example.org", "Pending", "false"),
                          ("me@example.net", "NotStarted", "false")])
        self.assertEqual(self.members(entries[0], "value/DkimTokens"), tokens)
        self.fc.control("POST", "/_fake/settle")
        self.ok("SetIdentityDkimEnabled", ("Identity", "example.com"), ("DkimEnabled", "true"))
        entries = find(self.ok("GetIdentityDkimAttributes", *asked), "DkimAttributes/entry")
        self.assertEqual([(text(e, "value/DkimVerificationStatus"), text(e, "value/DkimEnabled"))
                          for e in entries[:2]], [("Success", "true"), ("Success", "false")])
        verification = find(self.ok("GetIdentityVerificationAttributes", *asked),
                             "VerificationAttributes/entry")
        self.assertEqual([(text(e, "key"), text(e, "value/VerificationStatus")) for e in
                          verification], [("example.com", "Success"), ("example.org", "Success"),
                                          ("me@example.net", "Success")])
        self.assertTrue(text(verification[0], "value/VerificationToken"))
        self.assertIsNone(text(verification[2], "value/VerificationToken"))
        # An empty list asks for nothing; no list at all is refused.
        self.assertEqual(find(self.ok("GetIdentityDkimAttributes", ("Identities", "")),
                              "DkimAttributes/entry"), [])
        self.assertEqual(self.error("GetIdentityDkimAttributes"), (400, "MissingParameter"))
        for params, code in [
            ((("Identity", "example.com"), ("DkimEnabled", "TRUE")), "InvalidParameterValue"),
            ((("Identity", "nobody.test"), ("DkimEnabled", "true")), "InvalidParameterValue"),
            ((("DkimEnabled", "true"),), "MissingParameter"),
        ]:
            with self.subTest(params=params):
                self.assertEqual(self.error("SetIdentityDkimEnabled", *params), (400, code))

    def test_refused_identities(self):
        for action, key, value in [("VerifyEmailIdentity", "EmailAddress", "no-at-sign"),
                                   ("VerifyDomainIdentity", "Domain", "bad..domain"),
                                   ("VerifyDomainDkim", "Domain", "-x.example")]:
            with self.subTest(action):
                self.assertEqual(self.error(action, (key, value)), (400, "InvalidParameterValue"))


class SendingTest(MailTest):
    def test_only_verified_sources_send(self):
        mail = [("Destination.ToAddresses.member.1", "you@example.org"),
                ("Message.Subject.Data", "hello"), ("Message.Body.Text.Data", "body")]
        self.assertEqual(self.error("SendEmail", ("Source", "me@example.com"), *mail),
                         (400, "MessageRejected"))
        self.ok("VerifyDomainIdentity", ("Domain", "example.com"))
        sent = self.ok("SendEmail", ("Source", "me@example.com"), *mail)
        self.assertTrue(text(sent, "MessageId"))
        raw = self.ok("SendRawEmail", ("RawMessage.Data",
                                       "From: me@example.com\nTo: a@x.example, b@x.example\n\nhi"))
        self.assertTrue(text(raw, "MessageId"))
        self.assertEqual(self.error("SendEmail", ("Source", "me@example.com"),
                                    ("Message.Subject.Data", "s"), ("Message.Body.Text.Data", "b")),
                         (400, "InvalidParameterValue"))
        quota = self.ok("GetSendQuota")
        self.assertEqual((text(quota, "SentLast24Hours"), text(quota, "Max24HourSend")),
                         ("2.0", "200.0"))
        points = find(self.ok("GetSendStatistics"), "SendDataPoints/member")
        self.assertEqual(sum(int(text(p, "DeliveryAttempts")) for p in points), 3)
        log = self.ok("GetDeliveryLog", ("StartDate", "2000-01-01T00:00"),
                      ("EndDate", "2999-12-31T23:59"), ("MaxItems", "1"))
        self.assertEqual(text(log, "LogCount"), "1")
        self.assertEqual(text(log, "NextToken"), "1")
        self.assertEqual(self.error("GetDeliveryLog", ("StartDate", "2000-01-01T00:00:00Z"),
                                    ("EndDate", "2999-12-31T23:59")),
                         (400, "InvalidParameterValue"))


if __name__ == "__main__":
    unittest.main()
