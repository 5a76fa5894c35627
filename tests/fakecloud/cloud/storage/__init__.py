"""Object storage: S3-style REST with XML bodies on {region}.storage.{domain}, path-style
(the bucket is the first path segment, the operation's sub-resource a bare query key),
signed with AWS Signature Version 4 under the signing name "s3" on every request, the
payload hash in "X-Amz-Content-Sha256" checked against the body. Answers carry the
request id in "X-Amz-Request-Id" and a host id in "X-Amz-Id-2"; an error is an "Error"
document holding Code, Message, RequestId and HostId. Missing things answer the
service's own codes: "NoSuchBucket", "NoSuchKey", "NoSuchVersion", "NoSuchUpload",
"NoSuchBucketPolicy", "NoSuchCORSConfiguration", "NoSuchLifecycleConfiguration" and
"NoSuchTagSet" (404)."""

import base64
import binascii
import hashlib
import importlib
import urllib.parse

from cloud import core, rest
from cloud.core import ApiError

FAMILY_MODULES = (
    "buckets",
    "bucket_rules",
    "bucket_settings",
    "objects",
)

FAMILIES = [importlib.import_module("cloud.storage." + name).FAMILY for name in FAMILY_MODULES]


def sigv4(cloud, req):
    """Signature Version 4 for the signing name s3, and the payload hash it covers."""
    declared = req.headers.get("X-Amz-Content-Sha256")
    if declared is None:
        raise ApiError("InvalidRequest", "Missing required header for this request: "
                       "x-amz-content-sha256", 400)
    if declared != hashlib.sha256(req.body).hexdigest():
        raise ApiError("XAmzContentSHA256Mismatch", "The provided 'x-amz-content-sha256' "
                       "header does not match what was computed.", 400)
    query = urllib.parse.urlencode([(k, v) for k, vs in req.query.items() for v in vs],
                                   quote_via=urllib.parse.quote)
    target = req.raw_path + ("?" + query if query else "")
    signed = core.SignedRequest(req.method, target, req.headers.items(), req.body)
    core.sigv4_check(cloud.credentials, cloud.max_skew, signed, "s3", None)


def id_headers(request_id):
    # The host id names the answering front end; a fixed one serves the checks.
    return {"X-Amz-Request-Id": request_id,
            "X-Amz-Id-2": "fakecloud-" + request_id[:8]}


# The operations whose request body is an XML document. Every other body is taken as sent:
# an object's bytes (which may well start with "<"), a part, a policy (JSON text).
XML_REQUESTS = frozenset((
    "CompleteMultipartUpload",
    "DeleteMultipleObjects",
    "PutBucketCors",
    "PutBucketLifecycleConfiguration",
    "PutBucketTagging",
    "PutBucketVersioning",
    "PutObjectTagging",
))


class StorageService(rest.RestService):
    """Bodies are parsed as XML only for the operations that take a document, chosen as the
    request is routed: by method, path and sub-resource keys."""

    def parse_body(self, req):
        check_digest(req)
        if self.resolve(req.method, req.raw_path, req.query)[0] in XML_REQUESTS:
            super().parse_body(req)


def check_digest(req):
    """A "Content-Md5" header, where a request has one, is the Base64 MD5 of its body."""
    sent = req.headers.get("Content-Md5")
    if sent is None:
        return
    try:
        digest = base64.b64decode(sent, validate=True)
    except (binascii.Error, ValueError):
        digest = b""
    if len(digest) != 16:
        raise ApiError("InvalidDigest", "The Content-MD5 you specified was invalid.", 400)
    if digest != hashlib.md5(req.body).digest():
        raise ApiError("BadDigest", "The Content-MD5 you specified did not match what we "
                       "received.", 400)


SERVICE = StorageService(
    name="storage",
    host_re=r"^([a-z0-9-]+)\.storage\.[A-Za-z0-9.-]+(:\d+)?$",
    families=FAMILIES,
    body="xml",
    errors="xml-s3",
    namespace="http://s3.amazonaws.com/doc/2006-03-01/",
    path_prefix="/",
    auth=sigv4,
    regional=True,
    id_headers=id_headers)
