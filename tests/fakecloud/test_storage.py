"""Self-tests of the fake cloud's object storage (S3-style REST with XML bodies, signature
version 4 for "s3" with the payload hash), signed by botocore's S3 signer."""

import os
import sys
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_fakecloud import ServerTest, VerifiedConnection  # noqa: E402

from botocore.auth import S3SigV4Auth  # noqa: E402
from botocore.awsrequest import AWSRequest  # noqa: E402
from botocore.credentials import Credentials  # noqa: E402


def local(tag):
    return tag.rsplit("}", 1)[-1]


def parse(body):
    """The XML answer with its namespace dropped from every element name."""
    root = ElementTree.fromstring(body)
    for e in root.iter():
        e.tag = local(e.tag)
    return root


class StorageTest(ServerTest):
    def call(self, method, path, body=b"", secret="FAKESECRETKEY", headers=None,
             sent_body=None):
        """(status, headers, body) of one signed call."""
        host = "jp-east-1.storage.localhost:%d" % self.fc.port
        request = AWSRequest(method=method, url="https://%s%s" % (host, path), data=body,
                             headers=dict(headers or {}, Host=host))
        S3SigV4Auth(Credentials("FAKEACCESSKEY", secret), "s3", "jp-east-1").add_auth(request)
        sent = dict(request.headers.items())
        conn = VerifiedConnection(host.rsplit(":", 1)[0], self.fc.port, context=self.context,
                                  timeout=30)
        try:
            conn.request(method, path, body=(body if sent_body is None else sent_body) or None,
                         headers=sent)
            resp = conn.getresponse()
            return resp.status, resp, resp.read()
        finally:
            conn.close()

    def code(self, body):
        return parse(body).findtext("Code")


class BucketTest(StorageTest):
    def test_signature_and_payload_hash_checked(self):
        status, resp, _ = self.call("GET", "/?x-id=GetService")
        self.assertEqual(status, 200)
        self.assertTrue(resp.getheader("X-Amz-Request-Id"))
        self.assertTrue(resp.getheader("X-Amz-Id-2"))
        status, resp, body = self.call("GET", "/?x-id=GetService", secret="WRONG")
        self.assertEqual((status, self.code(body)), (403, "Client.SignatureDoesNotMatch"))
        root = parse(body)
        self.assertEqual(local(root.tag), "Error")
        self.assertEqual(root.findtext("HostId"), resp.getheader("X-Amz-Id-2"))
        # A body changed after signing: its hash is not the one signed.
        status, _, body = self.call("PUT", "/bucket-one?versioning", b"<x/>", sent_body=b"<y/>")
        self.assertEqual((status, self.code(body)), (400, "XAmzContentSHA256Mismatch"))

    def test_bucket_lifecycle_and_sub_resources(self):
        self.assertEqual(self.call("PUT", "/bucket-one?x-id=PutBucket")[0], 200)
        self.assertEqual(self.call("PUT", "/bucket-one")[0], 409)
        self.assertEqual(self.call("HEAD", "/bucket-one")[0], 200)
        status, _, body = self.call("GET", "/")
        names = [e.text for e in parse(body).iter() if local(e.tag) == "Name"]
        self.assertEqual(names, ["bucket-one"])
        # The sub-resource key picks the operation on the one path.
        status, _, body = self.call("GET", "/bucket-one?versioning")
        self.assertEqual(status, 200)
        self.assertIsNone(parse(body).find("Status"))
        status, _, body = self.call("GET", "/bucket-one?policy")
        self.assertEqual((status, self.code(body)), (404, "NoSuchBucketPolicy"))
        policy = b'{"Statement": []}'
        status, _, body = self.call("PUT", "/bucket-one?policy", policy)
        self.assertEqual(status, 204, body)
        status, resp, body = self.call("GET", "/bucket-one?policy")
        self.assertEqual((status, body, resp.getheader("Content-Type")),
                         (200, policy, "application/json"))
        status, _, body = self.call("PUT", "/bucket-one?x-ntap-sg-consistency=weak")
        self.assertEqual(status, 200)
        self.assertEqual(self.call("GET", "/bucket-one?x-ntap-sg-consistency")[2], b"weak")
        status, _, body = self.call("PUT", "/bucket-one?x-ntap-sg-consistency=never")
        self.assertEqual((status, self.code(body)), (400, "InvalidArgument"))
        self.assertEqual(self.call("DELETE", "/bucket-one")[0], 204)
        status, _, body = self.call("DELETE", "/bucket-one")
        self.assertEqual((status, self.code(body)), (404, "NoSuchBucket"))
        status, resp, body = self.call("HEAD", "/bucket-one")
        self.assertEqual((status, body), (404, b""))

    def test_rule_documents_round_trip(self):
        self.call("PUT", "/bucket-two")
        lifecycle = (b'<LifecycleConfiguration><Rule><ID>a</ID><Status>Enabled</Status>'
                     b'<Expiration><Days>3</Days></Expiration></Rule><Rule><ID>b</ID>'
                     b'<Status>Disabled</Status><Filter><And><Tag><Key>k</Key><Value>v</Value>'
                     b'</Tag></And></Filter></Rule></LifecycleConfiguration>')
        self.assertEqual(self.call("PUT", "/bucket-two?lifecycle", lifecycle)[0], 200)
        status, _, body = self.call("GET", "/bucket-two?lifecycle")
        rules = [r for r in parse(body) if local(r.tag) == "Rule"]
        self.assertEqual([r.findtext("ID") for r in rules], ["a", "b"])
        self.assertEqual(rules[1].find("Filter/And/Tag/Key").text, "k")
        cors = (b'<CORSConfiguration><CORSRule><AllowedOrigin>*</AllowedOrigin><AllowedMethod>'
                b'GET</AllowedMethod><AllowedMethod>PUT</AllowedMethod></CORSRule>'
                b'</CORSConfiguration>')
        self.assertEqual(self.call("PUT", "/bucket-two?cors", cors)[0], 200)
        status, _, body = self.call("GET", "/bucket-two?cors")
        self.assertEqual([m.text for m in parse(body).iter("AllowedMethod")],
                         ["GET", "PUT"])
        tags = (b'<Tagging><TagSet><Tag><Key>a</Key><Value>1</Value></Tag></TagSet><TagSet>'
                b'<Tag><Key>b</Key><Value>2</Value></Tag></TagSet></Tagging>')
        self.assertEqual(self.call("PUT", "/bucket-two?tagging", tags)[0], 204)
        status, _, body = self.call("GET", "/bucket-two?tagging")
        self.assertEqual([k.text for k in parse(body).iter("Key")], ["a", "b"])
        for sub, code in (("cors", "NoSuchCORSConfiguration"),
                          ("lifecycle", "NoSuchLifecycleConfiguration"),
                          ("tagging", "NoSuchTagSet")):
            self.assertEqual(self.call("DELETE", "/bucket-two?" + sub)[0], 204)
            status, _, body = self.call("GET", "/bucket-two?" + sub)
            self.assertEqual((status, self.code(body)), (404, code), sub)


if __name__ == "__main__":
    unittest.main()
