#!/usr/bin/env python3
"""Signature Version 4 against an independent signer: botocore (Debian's python3-botocore,
which scripts/install-deps installs).

The client's signing steps sign a table of requests (sign_requests, built from
sign_requests.cpp); botocore computes the signature of each request as it goes out, from its
URL, headers, body and X-Amz-Date, and the two must agree. The fake cloud's own check (the one
every RDB request passes) must accept botocore's signatures and refuse altered requests.

  sigv4_crosscheck.py <sign_requests executable>
"""

import json
import os
import subprocess
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "fakecloud"))
sys.dont_write_bytecode = True

try:
    from botocore.auth import SigV4Auth
    from botocore.awsrequest import AWSRequest
    from botocore.credentials import Credentials
except ImportError:
    sys.stderr.write("sigv4_crosscheck: botocore is missing; scripts/install-deps installs "
                     "Debian's python3-botocore for %s\n" % sys.executable)
    sys.exit(1)

from cloud import core  # noqa: E402  (the fake cloud's signature check)

SIGNER = None
TIME = 1709618828  # 2024-03-05T06:07:08Z
KEYS = {"access": "AKIDEXAMPLE", "secret": "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"}
FORM = "application/x-www-form-urlencoded"

# Requests with and without bodies, and with paths, queries and header values that need care.
CASES = [
    {"name": "form body", "method": "POST", "url": "https://jp-east-1.rdb.api.localhost:8443/",
     "headers": [["Content-Type", FORM], ["Amz-Sdk-Invocation-Id", "0b3c"],
                 ["Amz-Sdk-Request", "attempt=1; max=1"]],
     "body": "Action=DescribeDBInstances&DBInstanceIdentifier=db%20one&Version=2013-05-15N2013-12-16",
     "region": "jp-east-1", "service": "rdb"},
    {"name": "no body", "method": "GET", "url": "https://jp-west-2.devops.api.localhost/v1/x",
     "headers": [], "body": "", "region": "jp-west-2", "service": "devops"},
    {"name": "query needing escaping", "method": "GET",
     "url": "https://s3.localhost/bucket?prefix=a%20b%2Fc&ab=1&a%C3%A9=2&a~=3&a%2A=%3D%26&list-type=2&empty=",
     "headers": [], "body": "", "region": "jp-east-1", "service": "s3"},
    {"name": "repeated query keys", "method": "GET",
     "url": "https://h.localhost/?k=b&k=a&k=%C3%A9&K=z", "headers": [], "body": "",
     "region": "us-east-1", "service": "devops"},
    {"name": "escaped path and folded header values", "method": "PUT",
     "url": "https://h.localhost/a%20b/c%2Bd/%C3%A9",
     "headers": [["Content-Type", "text/plain"], ["X-Custom", "  a   b  "],
                 ["X-Multi", "one"], ["X-Multi", "two"]],
     "body": "caf\u00e9 \u2013 a body with a line\nbreak", "region": "jp-east-2",
     "service": "devops"},
    {"name": "session token", "method": "POST", "url": "https://jp-east-1.nas.api.localhost/",
     "headers": [["Content-Type", FORM]], "body": "Action=DescribeNASInstances&Version=N2016-02-24",
     "region": "jp-east-1", "service": "nas", "token": "FwoGZXIvYXdzEJr//////////token"},
]


def sign_with_client(cases):
    payload = [dict(c, time=TIME, **KEYS) for c in cases]
    out = subprocess.run([SIGNER], input=json.dumps(payload), capture_output=True, text=True,
                         check=True)
    return json.loads(out.stdout)


def authorization(headers):
    values = [v for k, v in headers if k.lower() == "authorization"]
    assert len(values) == 1, headers
    scheme, _, rest = values[0].partition(" ")
    fields = dict(p.strip().split("=", 1) for p in rest.split(","))
    return scheme, fields


def botocore_request(sent):
    request = AWSRequest(method=sent["method"], url=sent["url"], data=sent["body"].encode("utf-8"))
    for name, value in sent["headers"]:
        if name.lower() != "authorization":
            request.headers[name] = value  # a message header set: a second value adds
    return request


def botocore_signature(sent, case):
    request = botocore_request(sent)
    stamp = [v for k, v in sent["headers"] if k.lower() == "x-amz-date"][0]
    request.context["timestamp"] = stamp
    creds = Credentials(KEYS["access"], KEYS["secret"], case.get("token"))
    auth = SigV4Auth(creds, case["service"], case["region"])
    canonical = auth.canonical_request(request)
    signature = auth.signature(auth.string_to_sign(request, canonical), request)
    signed = auth.signed_headers(auth.headers_to_sign(request))
    return signature, signed, canonical


def signed_request(sent):
    """The fake cloud's view of a request as it arrives."""
    split = urllib.parse.urlsplit(sent["url"])
    target = split.path + ("?" + split.query if split.query else "")
    headers = [("Host", split.netloc)] + [tuple(h) for h in sent["headers"]]
    return core.SignedRequest(sent["method"], target, headers, sent["body"].encode("utf-8"))


class ClientAgainstBotocore(unittest.TestCase):
    def test_signatures_agree(self):
        results = sign_with_client(CASES)
        for case, sent in zip(CASES, results):
            with self.subTest(case["name"]):
                sent["method"] = case["method"]
                self.assertEqual(sent["url"], case["url"])
                scheme, fields = authorization(sent["headers"])
                self.assertEqual(scheme, "AWS4-HMAC-SHA256")
                signature, signed, canonical = botocore_signature(sent, case)
                self.assertEqual(fields["SignedHeaders"], signed, canonical)
                self.assertEqual(fields["Signature"], signature, canonical)
                self.assertEqual(fields["Credential"], "%s/20240305/%s/%s/aws4_request"
                                 % (KEYS["access"], case["region"], case["service"]))
                token = [v for k, v in sent["headers"] if k == "X-Amz-Security-Token"]
                self.assertEqual(token, [case["token"]] if "token" in case else [])


class FakeCloudAgainstBotocore(unittest.TestCase):
    def botocore_signed(self, case):
        request = AWSRequest(method=case["method"], url=case["url"],
                             data=case["body"].encode("utf-8"), headers=dict(case["headers"]))
        SigV4Auth(Credentials(KEYS["access"], KEYS["secret"]), case["service"],
                  case["region"]).add_auth(request)
        headers = [[k, v] for k, v in request.headers.items()]
        return {"method": case["method"], "url": case["url"], "headers": headers,
                "body": case["body"]}

    def check(self, sent, case, max_skew=900):
        core.sigv4_check({KEYS["access"]: KEYS["secret"]}, max_skew, signed_request(sent),
                         case["service"], case["region"])

    def test_accepts_botocore_and_client_signatures(self):
        # Cases without repeated headers: botocore's request takes one value per name.
        cases = [c for c in CASES if "token" not in c and "X-Multi" not in str(c["headers"])]
        for case, sent in zip(cases, sign_with_client(cases)):
            with self.subTest(case["name"]):
                self.check(self.botocore_signed(case), case)
                sent["method"] = case["method"]
                self.check(sent, case, max_skew=0)  # the client's fixed time is long past

    def test_refuses_altered_requests(self):
        case = CASES[0]
        good = self.botocore_signed(case)
        altered = [
            ("body", dict(good, body=good["body"] + "&Extra=1"), "Client.SignatureDoesNotMatch"),
            ("query", dict(good, url=good["url"] + "?a=1"), "Client.SignatureDoesNotMatch"),
            ("signed header", dict(good, headers=[
                [k, "text/xml" if k.lower() == "content-type" else v] for k, v in good["headers"]]),
             "Client.SignatureDoesNotMatch"),
            ("unsigned", dict(good, headers=[h for h in good["headers"]
                                             if h[0].lower() != "authorization"]),
             "Client.AuthFailure"),
        ]
        for name, sent, code in altered:
            with self.subTest(name):
                with self.assertRaises(core.ApiError) as err:
                    self.check(sent, case)
                self.assertEqual(err.exception.code, code)
        for name, service, region in (("service", "nas", case["region"]),
                                      ("region", case["service"], "jp-west-1")):
            with self.subTest("scope " + name):
                with self.assertRaises(core.ApiError) as err:
                    core.sigv4_check({KEYS["access"]: KEYS["secret"]}, 900, signed_request(good),
                                     service, region)
                self.assertEqual(err.exception.code, "Client.AuthFailure")


if __name__ == "__main__":
    SIGNER = sys.argv.pop(1)
    unittest.main(verbosity=2)
