"""Self-tests of the fake cloud's object storage (S3-style REST with XML bodies, signature
version 4 for "s3" with the payload hash), signed by botocore's S3 signer."""

import base64
import hashlib
import os
import sys
import unittest
import urllib.parse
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


def escaped(path):
    """The path with every query value escaped as clients send it ("/" as %2F)."""
    base, sep, query = path.partition("?")
    pairs = []
    for part in query.split("&") if sep else []:
        key, eq, value = part.partition("=")
        pairs.append(key + eq + urllib.parse.quote(urllib.parse.unquote(value), safe="-_.~"))
    return base + sep + "&".join(pairs)


class StorageTest(ServerTest):
    def call(self, method, path, body=b"", secret="FAKESECRETKEY", headers=None,
             sent_body=None):
        """(status, headers, body) of one signed call."""
        path = escaped(path)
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


def names(root):
    """The keys and common prefixes of a listing, or the entries of a version listing as
    (element, key, version ID, latest), in document order."""
    out = []
    for e in root:
        tag = local(e.tag)
        if tag in ("Contents", "CommonPrefixes"):
            out.append(e.findtext("Key") or e.findtext("Prefix"))
        elif tag in ("Version", "DeleteMarker"):
            out.append((tag, e.findtext("Key"), e.findtext("VersionId"),
                        e.findtext("IsLatest")))
    return out


class ObjectVersionTest(StorageTest):
    def setUp(self):
        super().setUp()
        self.assertEqual(self.call("PUT", "/vers")[0], 200)

    def put(self, key, body):
        status, resp, answer = self.call("PUT", "/vers/" + key, body)
        self.assertEqual(status, 200, answer)
        return resp.getheader("x-amz-version-id")

    def versioning(self, status):
        doc = ("<VersioningConfiguration><Status>%s</Status></VersioningConfiguration>"
               % status).encode()
        self.assertEqual(self.call("PUT", "/vers?versioning", doc)[0], 200)

    def versions(self):
        status, _, body = self.call("GET", "/vers?versions")
        self.assertEqual(status, 200, body)
        return names(parse(body))

    def test_a_versioned_bucket_keeps_every_version_and_its_delete_markers(self):
        self.versioning("Enabled")
        first, second = self.put("k", b"one"), self.put("k", b"two")
        other = self.put("j", b"other")
        self.assertEqual(len({first, second, other}), 3)
        self.assertEqual(self.call("GET", "/vers/k")[2], b"two")
        status, resp, body = self.call("GET", "/vers/k?versionId=" + first)
        self.assertEqual((status, body, resp.getheader("x-amz-version-id")),
                         (200, b"one", first))

        # A delete without a version ID hides the key behind a delete marker.
        status, resp, _ = self.call("DELETE", "/vers/k")
        self.assertEqual((status, resp.getheader("x-amz-delete-marker")), (204, "true"))
        marker = resp.getheader("x-amz-version-id")
        for method in ("GET", "HEAD"):
            status, resp, body = self.call(method, "/vers/k")
            self.assertEqual((status, resp.getheader("x-amz-delete-marker")), (404, "true"))
        self.assertEqual(self.code(self.call("GET", "/vers/k")[2]), "NoSuchKey")
        self.assertEqual(self.versions(), [
            ("Version", "j", other, "true"), ("DeleteMarker", "k", marker, "true"),
            ("Version", "k", second, "false"), ("Version", "k", first, "false")])
        # Listings of objects leave a key out whose latest version is a delete marker.
        self.assertEqual(names(parse(self.call("GET", "/vers")[2])), ["j"])

        # A version ID addresses one version: not there, a delete marker, an empty ID.
        for query, status, code in (("versionId=nope", 404, "NoSuchVersion"),
                                    ("versionId=" + marker, 405, "MethodNotAllowed"),
                                    ("versionId=", 400, "InvalidArgument")):
            for path in ("/vers/k?", "/vers/k?tagging&"):
                got, _, body = self.call("GET", path + query)
                self.assertEqual((got, self.code(body)), (status, code), path + query)
        status, _, body = self.call("DELETE", "/vers/k?versionId=nope")
        self.assertEqual((status, self.code(body)), (404, "NoSuchVersion"))

        # Taking the delete marker away brings the key back; taking a version away, the one
        # before it.
        status, resp, _ = self.call("DELETE", "/vers/k?versionId=" + marker)
        self.assertEqual((status, resp.getheader("x-amz-delete-marker"),
                          resp.getheader("x-amz-version-id")), (204, "true", marker))
        self.assertEqual(self.call("GET", "/vers/k")[2], b"two")
        self.assertEqual(self.call("DELETE", "/vers/k?versionId=" + second)[0], 204)
        self.assertEqual(self.call("GET", "/vers/k")[2], b"one")

        # The multi-object delete: a delete marker for a key, one version gone for good, and
        # a version that is not there fails that entry alone.
        doc = ("<Delete><Object><Key>j</Key></Object><Object><Key>k</Key><VersionId>%s"
               "</VersionId></Object><Object><Key>k</Key><VersionId>gone</VersionId></Object>"
               "</Delete>" % first).encode()
        status, _, body = self.call("POST", "/vers?delete", doc)
        self.assertEqual(status, 200, body)
        root = parse(body)
        deleted = root.findall("Deleted")
        self.assertEqual([(d.findtext("Key"), d.findtext("VersionId"), d.findtext("DeleteMarker"))
                          for d in deleted], [("j", None, "true"), ("k", first, None)])
        self.assertTrue(deleted[0].findtext("DeleteMarkerVersionId"))
        self.assertEqual([(e.findtext("Key"), e.findtext("VersionId"), e.findtext("Code"))
                          for e in root.findall("Error")], [("k", "gone", "NoSuchVersion")])
        self.assertEqual([v[:2] for v in self.versions()],
                         [("DeleteMarker", "j"), ("Version", "j")])

    def test_unversioned_and_suspended_buckets_keep_a_null_version(self):
        # Never versioned: one version per key, unnamed in the answers, listed as "null".
        self.assertIsNone(self.put("k", b"one"))
        self.assertIsNone(self.put("k", b"two"))
        status, resp, body = self.call("GET", "/vers/k?versionId=null")
        self.assertEqual((status, body, resp.getheader("x-amz-version-id")), (200, b"two", None))
        self.assertEqual(self.versions(), [("Version", "k", "null", "true")])
        status, resp, _ = self.call("DELETE", "/vers/k")
        self.assertEqual((status, resp.getheader("x-amz-delete-marker")), (204, None))
        self.assertEqual(self.versions(), [])

        # Enabled, then suspended: the versions made meanwhile stay, and the "null" one is
        # replaced by every write and by the delete marker a delete makes.
        self.versioning("Enabled")
        kept = self.put("k", b"kept")
        self.versioning("Suspended")
        self.assertEqual(self.put("k", b"first null"), "null")
        self.assertEqual(self.put("k", b"second null"), "null")
        self.assertEqual(self.versions(), [("Version", "k", "null", "true"),
                                           ("Version", "k", kept, "false")])
        self.assertEqual(self.call("GET", "/vers/k")[2], b"second null")
        status, resp, _ = self.call("DELETE", "/vers/k")
        self.assertEqual((resp.getheader("x-amz-delete-marker"),
                          resp.getheader("x-amz-version-id")), ("true", "null"))
        self.assertEqual(self.versions(), [("DeleteMarker", "k", "null", "true"),
                                           ("Version", "k", kept, "false")])
        # A copy names the version it read.
        status, resp, body = self.call("PUT", "/vers/copy", headers={
            "X-Amz-Copy-Source": "/vers/k?versionId=" + kept})
        self.assertEqual((status, resp.getheader("x-amz-copy-source-version-id")),
                         (200, kept), body)
        self.assertEqual(self.call("GET", "/vers/copy")[2], b"kept")


class ListingPageTest(StorageTest):
    KEYS = ("a", "b/1", "b/2", "c", "d/x/1", "e")

    def setUp(self):
        super().setUp()
        self.call("PUT", "/pages")
        for key in self.KEYS:
            self.call("PUT", "/pages/" + key, key.encode())

    def pages(self, query, follow):
        """Every page of a listing, each with its truncation flag; `follow` gives the query
        of the next page from an answer."""
        out, extra = [], ""
        for _ in range(len(self.KEYS) + 2):
            status, _, body = self.call("GET", "/pages?" + query + extra)
            self.assertEqual(status, 200, body)
            root = parse(body)
            out.append(names(root))
            if root.findtext("IsTruncated") != "true":
                return out
            extra = "&" + follow(root)
        self.fail("the listing never ends: %r" % out)

    def test_listings_page_with_common_prefixes_counted(self):
        def by_marker(root):
            # Without a delimiter the caller goes on from the last key it got.
            last = root.findtext("NextMarker") or root.findall("Contents")[-1].findtext("Key")
            return "marker=" + last

        def by_token(root):
            return "continuation-token=" + root.findtext("NextContinuationToken")

        cases = [
            ("no delimiter", "max-keys=2", by_marker,
             [["a", "b/1"], ["b/2", "c"], ["d/x/1", "e"]]),
            ("delimiter", "delimiter=/&max-keys=2", by_marker, [["a", "b/"], ["c", "d/"], ["e"]]),
            ("delimiter and prefix", "delimiter=/&prefix=d/&max-keys=1", by_marker, [["d/x/"]]),
            ("marker inside a prefix", "delimiter=/&marker=b/1", by_marker,
             [["c", "e", "d/"]]),
            ("second style", "list-type=2&delimiter=/&max-keys=2", by_token,
             [["a", "b/"], ["c", "d/"], ["e"]]),
            ("start-after", "list-type=2&start-after=b/1&max-keys=3", by_token,
             [["b/2", "c", "d/x/1"], ["e"]]),
            ("one at a time", "list-type=2&max-keys=1&prefix=b", by_token, [["b/1"], ["b/2"]]),
            ("none asked for", "max-keys=0", by_marker, [[]]),
        ]
        for name, query, follow, want in cases:
            with self.subTest(name):
                self.assertEqual(self.pages(query, follow), want)

    def test_page_fields(self):
        root = parse(self.call("GET", "/pages?delimiter=/&max-keys=2")[2])
        self.assertEqual([root.findtext(n) for n in ("IsTruncated", "NextMarker", "MaxKeys")],
                         ["true", "b/", "2"])
        # Without a delimiter the caller goes on from the last key: no NextMarker.
        self.assertIsNone(parse(self.call("GET", "/pages?max-keys=2")[2]).find("NextMarker"))
        root = parse(self.call("GET", "/pages?list-type=2&delimiter=/&max-keys=3")[2])
        self.assertEqual([root.findtext("KeyCount"), root.findtext("IsTruncated")], ["3", "true"])
        self.assertIsNone(root.find("Contents/Owner"))
        root = parse(self.call("GET", "/pages?list-type=2&fetch-owner=true&encoding-type=url"
                               "&prefix=b/&max-keys=5000")[2])
        self.assertIsNotNone(root.find("Contents/Owner"))
        self.assertEqual([root.findtext("MaxKeys"), root.findtext("Encoding-Type")],
                         ["1000", "url"])
        for query in ("max-keys=-1", "max-keys=many", "list-type=2&continuation-token=bad",
                      "versions&version-id-marker=v", "versions&key-marker=a&version-id-marker=v",
                      "encoding-type=base64"):
            status, _, body = self.call("GET", "/pages?" + query)
            self.assertEqual((status, self.code(body)), (400, "InvalidArgument"), query)

    def test_versions_page_within_a_key(self):
        doc = b"<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>"
        self.call("PUT", "/pages?versioning", doc)
        for body in (b"2", b"3"):
            self.call("PUT", "/pages/b/1", body)
        self.call("DELETE", "/pages/c")

        def follow(root):
            marker = "key-marker=" + root.findtext("NextKeyMarker")
            version = root.findtext("NextVersionIdMarker")
            return marker + ("&version-id-marker=" + version if version else "")

        pages = self.pages("versions&max-keys=2", follow)
        self.assertEqual([[(e[0], e[1], e[3]) for e in p] for p in pages], [
            [("Version", "a", "true"), ("Version", "b/1", "true")],
            [("Version", "b/1", "false"), ("Version", "b/1", "false")],
            [("Version", "b/2", "true"), ("DeleteMarker", "c", "true")],
            [("Version", "c", "false"), ("Version", "d/x/1", "true")],
            [("Version", "e", "true")]])
        pages = self.pages("versions&delimiter=/&max-keys=2", follow)
        self.assertEqual([[e if isinstance(e, str) else e[1] for e in p] for p in pages],
                         [["a", "b/"], ["c", "c"], ["e", "d/"]])


class UploadPageTest(StorageTest):
    def test_uploads_and_parts_page(self):
        self.call("PUT", "/ups")
        started = []
        for key in ("a", "a", "b"):
            body = self.call("POST", "/ups/%s?uploads" % key)[2]
            started.append(parse(body).findtext("UploadId"))

        def uploads(**headers):
            status, _, body = self.call("GET", "/ups?uploads", headers=headers)
            self.assertEqual(status, 200, body)
            root = parse(body)
            return root, [u.findtext("UploadId") for u in root.findall("Upload")]

        root, ids = uploads(**{"Max-Uploads": "2"})
        self.assertEqual((ids, root.findtext("IsTruncated")), (started[:2], "true"))
        self.assertEqual((root.findtext("NextKeyMarker"), root.findtext("NextUploadIdMarker")),
                         ("a", started[1]))
        root, ids = uploads(**{"Max-Uploads": "2", "Key-Marker": "a",
                               "Upload-Id-Marker": started[0]})
        self.assertEqual((ids, root.findtext("IsTruncated")), (started[1:], "false"))
        self.assertEqual(uploads(**{"Key-Marker": "a"})[1], started[2:])
        self.assertEqual(uploads(Prefix="b")[1], started[2:])
        status, _, body = self.call("GET", "/ups?uploads", headers={"Max-Uploads": "x"})
        self.assertEqual((status, self.code(body)), (400, "InvalidArgument"))

        for n in (1, 2, 3):
            self.call("PUT", "/ups/b?partNumber=%d&uploadId=%s" % (n, started[2]), b"p%d" % n)
        path = "/ups/b?uploadId=%s&max-parts=2" % started[2]
        root = parse(self.call("GET", path)[2])
        self.assertEqual([p.findtext("PartNumber") for p in root.findall("Part")], ["1", "2"])
        self.assertEqual([root.findtext(n) for n in ("IsTruncated", "NextPartNumberMarker")],
                         ["true", "2"])
        root = parse(self.call("GET", path + "&part-number-marker=2")[2])
        self.assertEqual([p.findtext("PartNumber") for p in root.findall("Part")], ["3"])
        self.assertEqual([root.findtext(n) for n in ("IsTruncated", "PartNumberMarker")],
                         ["false", "2"])
        self.assertIsNone(root.find("NextPartNumberMarker"))
        status, _, body = self.call("GET", path + "&part-number-marker=-1")
        self.assertEqual((status, self.code(body)), (400, "InvalidArgument"))


class ObjectBodyTest(StorageTest):
    def test_bodies_that_start_like_xml_are_kept_byte_for_byte(self):
        self.call("PUT", "/raw")
        for body in (b"<html><body>not a document", b"  <?xml version='1.0'?>\n<a/>\n",
                     b"<Delete><Object><Key>raw</Key></Object></Delete>"):
            status, _, answer = self.call("PUT", "/raw/page.html", body,
                                          headers={"Content-Type": "text/html"})
            self.assertEqual(status, 200, answer)
            self.assertEqual(self.call("GET", "/raw/page.html")[2], body)
        started = parse(self.call("POST", "/raw/big?uploads")[2]).findtext("UploadId")
        status, _, answer = self.call("PUT", "/raw/big?partNumber=1&uploadId=" + started,
                                      b"<p>part")
        self.assertEqual(status, 200, answer)
        # A digest, where one is sent, must be the body's.
        def digest(data):
            return base64.b64encode(hashlib.md5(data).digest()).decode()

        delete = b"<Delete><Object><Key>page.html</Key></Object></Delete>"
        for path, body, sent, status, code in (
                ("/raw/page.html", b"<p>", digest(b"<p>"), 200, None),
                ("/raw/page.html", b"<p>", digest(b"<q>"), 400, "BadDigest"),
                ("/raw/page.html", b"<p>", "not a digest", 400, "InvalidDigest"),
                ("/raw/page.html", b"<p>", digest(b"<p>")[:8], 400, "InvalidDigest"),
                ("/raw?delete", delete, digest(b""), 400, "BadDigest"),
                ("/raw?delete", delete, digest(delete), 200, None)):
            method = "POST" if path.endswith("delete") else "PUT"
            got, _, answer = self.call(method, path, body, headers={"Content-Md5": sent})
            self.assertEqual((got, code and self.code(answer)), (status, code), (path, sent))
        # A request that takes a document still refuses what is none.
        for path in ("/raw?versioning", "/raw?delete", "/raw/page.html?tagging"):
            method = "POST" if path.endswith("delete") else "PUT"
            status, _, answer = self.call(method, path, b"<html>not a document")
            self.assertEqual((status, self.code(answer)), (400, "MalformedXML"), path)


class ObjectReadCopyTest(StorageTest):
    def setUp(self):
        super().setUp()
        self.call("PUT", "/reads")
        self.call("PUT", "/reads/ten", b"0123456789", headers={"Content-Type": "text/plain",
                                                                "X-Amz-Tagging": "a=1&b="})

    def test_reads_in_part(self):
        started = parse(self.call("POST", "/reads/two?uploads")[2]).findtext("UploadId")
        parts = [b"x" * (5 * 1024 * 1024), b"tail"]
        done = ""
        for n, body in enumerate(parts, 1):
            etag = self.call("PUT", "/reads/two?partNumber=%d&uploadId=%s" % (n, started),
                             body)[1].getheader("ETag")
            done += "<Part><PartNumber>%d</PartNumber><ETag>%s</ETag></Part>" % (n, etag)
        doc = ("<CompleteMultipartUpload>%s</CompleteMultipartUpload>" % done).encode()
        body = parse(self.call("POST", "/reads/two?uploadId=" + started, doc)[2])
        self.assertRegex(body.findtext("ETag"), r'^"[0-9a-f]{32}-2"$')
        size = len(parts[0]) + 4
        cases = [
            # path, headers, status, body, Content-Range, parts count
            ("ten", {"Range": "bytes=2-4"}, 206, b"234", "bytes 2-4/10", None),
            ("ten", {"Range": "bytes=7-"}, 206, b"789", "bytes 7-9/10", None),
            ("ten", {"Range": "bytes=-3"}, 206, b"789", "bytes 7-9/10", None),
            ("ten", {"Range": "bytes=8-99"}, 206, b"89", "bytes 8-9/10", None),
            ("ten", {"Range": "bytes=10-"}, 416, None, "bytes */10", None),
            ("ten", {"Range": "items=1-2"}, 200, b"0123456789", None, None),
            ("ten?partNumber=1", {}, 206, b"0123456789", "bytes 0-9/10", None),
            ("ten?partNumber=2", {}, 416, None, None, None),
            ("two?partNumber=2", {}, 206, b"tail",
             "bytes %d-%d/%d" % (size - 4, size - 1, size), "2"),
        ]
        for path, headers, status, body, content_range, count in cases:
            with self.subTest(path=path, headers=headers):
                got, resp, answer = self.call("GET", "/reads/" + path, headers=headers)
                self.assertEqual(got, status, answer)
                if body is not None:
                    self.assertEqual(answer, body)
                self.assertEqual(resp.getheader("Content-Range"), content_range)
                self.assertEqual(resp.getheader("x-amz-mp-parts-count"), count)
        # A HEAD answer names the object's type, once.
        status, resp, _ = self.call("HEAD", "/reads/ten", headers={"Range": "bytes=0-0"})
        self.assertEqual((status, resp.msg.get_all("Content-Type"),
                          resp.getheader("Content-Range")), (206, ["text/plain"], "bytes 0-0/10"))

    def test_copies_under_their_conditions(self):
        def tags(key):
            doc = parse(self.call("GET", "/reads/%s?tagging" % key)[2])
            return [(t.findtext("Key"), t.findtext("Value")) for t in doc.iter("Tag")]

        self.assertEqual(tags("ten"), [("a", "1"), ("b", "")])
        etag = self.call("HEAD", "/reads/ten")[1].getheader("ETag")
        cases = [
            # headers beside the source, status, tags of the copy
            ({}, 200, [("a", "1"), ("b", "")]),
            ({"X-Amz-Tagging-Directive": "REPLACE", "X-Amz-Tagging": "c=3"}, 200, [("c", "3")]),
            ({"X-Amz-Copy-Source-If-Match": etag}, 200, None),
            ({"X-Amz-Copy-Source-If-Match": '"other"'}, 412, None),
            ({"X-Amz-Copy-Source-If-None-Match": etag}, 412, None),
            ({"X-Amz-Copy-Source-If-Unmodified-Since": "Mon, 01 Jan 2001 00:00:00 GMT"}, 412,
             None),
            ({"X-Amz-Copy-Source-If-Modified-Since": "Mon, 01 Jan 2001 00:00:00 GMT"}, 200,
             None),
            ({"X-Amz-Tagging-Directive": "MOVE"}, 400, None),
        ]
        for headers, status, want in cases:
            with self.subTest(headers=headers):
                sent = dict(headers, **{"X-Amz-Copy-Source": "/reads/ten"})
                got, _, body = self.call("PUT", "/reads/copy", headers=sent)
                self.assertEqual(got, status, body)
                if want is not None:
                    self.assertEqual(tags("copy"), want)
        # An object copied onto itself must change something.
        status, _, body = self.call("PUT", "/reads/ten",
                                    headers={"X-Amz-Copy-Source": "reads/ten"})
        self.assertEqual((status, self.code(body)), (400, "InvalidRequest"))
        status, _, body = self.call("PUT", "/reads/ten", headers={
            "X-Amz-Copy-Source": "reads/ten", "X-Amz-Metadata-Directive": "REPLACE"})
        self.assertEqual(status, 200, body)

        # A bucket that holds anything, a delete marker included, stays.
        doc = b"<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>"
        self.call("PUT", "/reads?versioning", doc)
        for key in ("ten", "copy"):
            self.call("DELETE", "/reads/" + key)
        status, _, body = self.call("DELETE", "/reads")
        self.assertEqual((status, self.code(body)), (409, "BucketNotEmpty"))


if __name__ == "__main__":
    unittest.main()
