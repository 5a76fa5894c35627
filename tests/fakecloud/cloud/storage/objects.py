"""Objects of a bucket: writes, reads, copies and deletes, listings by marker, by
continuation token and by version, the multi-object delete, object tags and access lists,
and uploads in parts (every part but the last at least 5 MiB, joined in the order the
completion lists them).

Versions follow the bucket's versioning state. A bucket that never had versioning keeps one
version of each key, whose version ID is "null" and goes unnamed in the answers. With
versioning "Enabled" every write adds a version with an ID of its own and a delete without a
version ID adds a delete marker; "Suspended" writes and deletes replace the key's "null"
version. A version ID in the query addresses that version: reads and tag calls answer
"NoSuchVersion" for one that is not there and "MethodNotAllowed" (405) for a delete marker,
a delete removes it for good. A key whose latest version is a delete marker reads as
"NoSuchKey", with "x-amz-delete-marker" set. A missing upload is "NoSuchUpload" (404).

Listings page as the service does: at most max-keys (max-uploads, max-parts; 1000 at most)
entries, each common prefix counting as one, in key order; IsTruncated says more follow, and
the next page starts after the marker, start-after, continuation token, key and version-ID
marker, key and upload-ID marker or part-number marker the caller passes on."""

import base64
import binascii
import datetime
import email.utils
import hashlib
import itertools
import re
import urllib.parse

from cloud import core
from cloud.core import ApiError
from cloud.rest import Reply, RestFamily, Text, render_xml
from cloud.storage.buckets import OWNER, find

FAMILY = RestFamily("storage_objects")
OBJECTS = FAMILY.kind("storage_objects", id_field="Id", not_found="NoSuchKey")
UPLOADS = FAMILY.kind("storage_uploads", id_field="UploadId", not_found="NoSuchUpload")
MIN_PART = 5 * 1024 * 1024
MAX_LISTED = 1000
MAX_DELETED = 1000
NAMESPACE = "http://s3.amazonaws.com/doc/2006-03-01/"
NULL_VERSION = "null"


@OBJECTS.dumper
def dump_object(state, obj):
    return {"Id": obj["Id"], "Bucket": obj["Bucket"], "Key": obj["Key"],
            "Versions": [{k: v for k, v in version.items() if not k.startswith("_")}
                         for version in obj["Versions"]]}


def object_id(bucket, key):
    return bucket + "/" + key


def no_such_key(headers=None):
    return ApiError("NoSuchKey", "The specified key does not exist.", 404, headers)


# ---------------------------------------------------------------- versions

def versions_of(state, bucket, key):
    """The key's versions, the latest first (empty when the key has none)."""
    record = state.table("storage_objects").get(object_id(bucket, key))
    return record["Versions"] if record else []


def version_headers(bucket, version):
    """The version ID (only once the bucket has had versioning) and the delete-marker flag."""
    headers = {}
    if bucket["versioning"] is not None:
        headers["x-amz-version-id"] = version["VersionId"]
    if version["DeleteMarker"]:
        headers["x-amz-delete-marker"] = "true"
    return headers


def add_version(state, bucket_name, key, version):
    """Puts `version` on top of the key's versions and gives it its ID (see the module)."""
    bucket = find(state, bucket_name)
    table = state.table("storage_objects")
    oid = object_id(bucket_name, key)
    record = table.setdefault(oid, {"Id": oid, "Bucket": bucket_name, "Key": key,
                                    "Versions": []})
    if bucket["versioning"] == "Enabled":
        version["VersionId"] = state.unique("v")
    else:
        version["VersionId"] = NULL_VERSION
        record["Versions"] = ([] if bucket["versioning"] is None else
                              [v for v in record["Versions"] if v["VersionId"] != NULL_VERSION])
    record["Versions"].insert(0, version)
    return version


def store(state, bucket, key, body, content_type, tags=None, parts=None):
    """A new version of the key holding `body`; `parts` are the part sizes of an upload in
    parts, whose entity tag is the digest of the parts' digests and their count."""
    if parts:
        digests = b"".join(hashlib.md5(p["_body"]).digest() for p in parts)
        etag = '"%s-%d"' % (hashlib.md5(digests).hexdigest(), len(parts))
    else:
        etag = '"%s"' % hashlib.md5(body).hexdigest()
    return add_version(state, bucket, key, {
        "DeleteMarker": False, "ETag": etag, "Size": len(body),
        "LastModified": core.now_text(), "ContentType": content_type, "Tags": tags or [],
        "_parts": [p["Size"] for p in parts or []], "_body": body})


def request_tags(req):
    """The tags of "X-Amz-Tagging" (a query string: key=value&...), or None without one."""
    text = req.headers.get("X-Amz-Tagging")
    if text is None:
        return None
    tags = [{"Key": k, "Value": v}
            for k, v in urllib.parse.parse_qsl(text, keep_blank_values=True)]
    if len({t["Key"] for t in tags}) != len(tags):
        raise ApiError("InvalidTag", "Cannot provide multiple Tags with the same key", 400)
    return tags


def version_id_arg(value):
    if value == "":
        raise ApiError("InvalidArgument", "Version id cannot be the empty string", 400)
    return value


def version_of(state, bucket_name, key, version_id=None):
    """The version `version_id` of the key, or its latest, with the service's codes for what
    is not there."""
    bucket = find(state, bucket_name)
    versions = versions_of(state, bucket_name, key)
    if version_id is None:
        if not versions:
            raise no_such_key()
        if versions[0]["DeleteMarker"]:
            raise no_such_key(version_headers(bucket, versions[0]))
        return versions[0]
    for version in versions:
        if version["VersionId"] == version_id:
            if version["DeleteMarker"]:
                raise ApiError("MethodNotAllowed", "The specified method is not allowed "
                               "against this resource.", 405, version_headers(bucket, version))
            return version
    raise ApiError("NoSuchVersion", "The specified version does not exist.", 404)


def requested(state, req):
    """The version that the request's path and "versionId" name."""
    return version_of(state, req.label("Bucket"), req.label("Object"),
                      version_id_arg(req.arg("versionId")))


def delete_one(state, bucket_name, key, version_id):
    """Deletes as DeleteObject does; what the multi-object delete reports as deleted."""
    bucket = find(state, bucket_name)
    table = state.table("storage_objects")
    oid = object_id(bucket_name, key)
    if version_id is None:
        if bucket["versioning"] is None:
            table.pop(oid, None)
            return {"Key": key}
        marker = add_version(state, bucket_name, key, {"DeleteMarker": True,
                                                       "LastModified": core.now_text()})
        return {"Key": key, "DeleteMarker": True, "DeleteMarkerVersionId": marker["VersionId"]}
    versions = versions_of(state, bucket_name, key)
    gone = next((v for v in versions if v["VersionId"] == version_id_arg(version_id)), None)
    if gone is None:
        raise ApiError("NoSuchVersion", "The specified version does not exist.", 404)
    versions.remove(gone)
    if not versions:
        del table[oid]
    if gone["DeleteMarker"]:
        return {"Key": key, "VersionId": version_id, "DeleteMarker": True,
                "DeleteMarkerVersionId": version_id}
    return {"Key": key, "VersionId": version_id}


# ---------------------------------------------------------------- objects

def http_date(text):
    stamp = datetime.datetime.strptime(text[:19], "%Y-%m-%dT%H:%M:%S")
    return email.utils.format_datetime(stamp.replace(tzinfo=datetime.timezone.utc), usegmt=True)


def object_headers(bucket, version):
    return dict({"ETag": version["ETag"], "Last-Modified": http_date(version["LastModified"]),
                 "Accept-Ranges": "bytes"}, **version_headers(bucket, version))


def copy_source(state, req):
    """The version that "X-Amz-Copy-Source" names ("/bucket/key", "?versionId=" optional),
    and the answer's header naming it."""
    path, _, query = req.headers.get("X-Amz-Copy-Source", "").partition("?")
    bucket, _, key = urllib.parse.unquote(path).lstrip("/").partition("/")
    if not bucket or not key:
        raise ApiError("InvalidArgument", "Copy Source must mention the source bucket and key: "
                       "sourcebucket/sourcekey", 400)
    version_id = urllib.parse.parse_qs(query, keep_blank_values=True).get("versionId", [None])[0]
    try:
        version = version_of(state, bucket, key, version_id_arg(version_id))
    except ApiError as err:
        if err.code == "MethodNotAllowed":
            raise ApiError("InvalidRequest", "The source of a copy request may not "
                           "specifically refer to a delete marker by version id.", 400)
        raise
    check_copy_conditions(req, version)
    named = find(state, bucket)["versioning"] is not None
    return version, {"x-amz-copy-source-version-id": version["VersionId"]} if named else {}


def check_copy_conditions(req, version):
    """The copy-source conditions on the entity tag and the time of the last change:
    "PreconditionFailed" (412) when one does not hold."""
    def since(name):
        text = req.headers.get(name)
        try:
            return email.utils.parsedate_to_datetime(text) if text else None
        except (TypeError, ValueError):
            return None  # a date the service cannot read is no condition

    changed = email.utils.parsedate_to_datetime(http_date(version["LastModified"]))
    match = req.headers.get("X-Amz-Copy-Source-If-Match")
    none_match = req.headers.get("X-Amz-Copy-Source-If-None-Match")
    modified = since("X-Amz-Copy-Source-If-Modified-Since")
    unmodified = since("X-Amz-Copy-Source-If-Unmodified-Since")
    if ((match is not None and match.strip('"') != version["ETag"].strip('"'))
            or (none_match is not None and none_match.strip('"') == version["ETag"].strip('"'))
            or (modified is not None and changed <= modified)
            or (unmodified is not None and changed > unmodified)):
        raise ApiError("PreconditionFailed", "At least one of the pre-conditions you specified "
                       "did not hold", 412)


@FAMILY.route("PUT", "/{Bucket}/{Object+}")
def put_object(state, req, region):
    bucket = find(state, req.label("Bucket"))
    if "X-Amz-Copy-Source" in req.headers:
        source, headers = copy_source(state, req)
        tagging = req.headers.get("X-Amz-Tagging-Directive", "COPY")
        metadata = req.headers.get("X-Amz-Metadata-Directive", "COPY")
        if tagging not in ("COPY", "REPLACE") or metadata not in ("COPY", "REPLACE"):
            raise ApiError("InvalidArgument", "Unknown metadata or tagging directive", 400)
        target = versions_of(state, req.label("Bucket"), req.label("Object"))
        if target and source is target[0] and metadata == "COPY":
            raise ApiError("InvalidRequest", "This copy request is illegal because it is trying "
                           "to copy an object to itself without changing the object's metadata, "
                           "storage class, website redirect location or encryption attributes.",
                           400)
        tags = request_tags(req) if tagging == "REPLACE" else list(source["Tags"])
        version = store(state, req.label("Bucket"), req.label("Object"), source["_body"],
                        source["ContentType"], tags)
        headers.update(version_headers(bucket, version))
        return Reply(200, ("CopyObjectResult", {"ETag": version["ETag"],
                                                "LastModified": version["LastModified"]}),
                     headers)
    version = store(state, req.label("Bucket"), req.label("Object"), req.body,
                    req.headers.get("Content-Type", "binary/octet-stream"), request_tags(req))
    return Reply(200, None, dict({"ETag": version["ETag"]}, **version_headers(bucket, version)))


RANGE_RE = re.compile(r"bytes=(\d*)-(\d*)")


def byte_range(req, version):
    """(first, last, headers) of the bytes a read asks for by "partNumber" or "Range", or
    None for the whole object. A range the object cannot satisfy is "InvalidRange" (416); a
    "Range" that is no single byte range is ignored, as the service does."""
    size = version["Size"]
    number = req.arg("partNumber")
    if number is not None:
        if not number.isdigit() or not 1 <= int(number) <= 10000:
            raise ApiError("InvalidArgument", "Part number must be an integer between 1 and "
                           "10000, inclusive", 400)
        sizes = version["_parts"] or [size]
        if int(number) > len(sizes):
            raise ApiError("InvalidPartNumber", "The requested partnumber is not satisfiable",
                           416)
        first = sum(sizes[:int(number) - 1])
        last = first + sizes[int(number) - 1] - 1
        return first, last, {"x-amz-mp-parts-count": str(len(sizes))} if version["_parts"] else {}
    match = RANGE_RE.fullmatch(req.headers.get("Range", ""))
    if not match or match.groups() == ("", ""):
        return None
    start, end = match.groups()
    if start == "":
        first, last = max(size - int(end), 0), size - 1
    else:
        first, last = int(start), min(int(end), size - 1) if end else size - 1
        if end and int(end) < first:
            return None
    if first >= size or last < first:
        raise ApiError("InvalidRange", "The requested range is not satisfiable", 416,
                       {"Content-Range": "bytes */%d" % size})
    return first, last, {}


def read_object(state, req):
    """The status, body and headers of a read (GET, HEAD), whole or in part."""
    version = requested(state, req)
    headers = object_headers(find(state, req.label("Bucket")), version)
    headers["Content-Type"] = version["ContentType"]
    body, status = version["_body"], 200
    picked = byte_range(req, version)
    if picked is not None:
        first, last, extra = picked
        body, status = body[first:last + 1], 206
        headers.update(extra, **{"Content-Range": "bytes %d-%d/%d" % (first, last,
                                                                        version["Size"])})
    return status, body, version, headers


@FAMILY.route("GET", "/{Bucket}/{Object+}")
def get_object(state, req, region):
    status, body, version, headers = read_object(state, req)
    del headers["Content-Type"]  # the body's own
    return Reply(status, Text(body, version["ContentType"]), headers)


@FAMILY.route("HEAD", "/{Bucket}/{Object+}")
def head_object(state, req, region):
    status, _, _, headers = read_object(state, req)
    return Reply(status, None, headers)


@FAMILY.route("DELETE", "/{Bucket}/{Object+}")
def delete_object(state, req, region):
    done = delete_one(state, req.label("Bucket"), req.label("Object"), req.arg("versionId"))
    headers = {}
    if "VersionId" in done or "DeleteMarkerVersionId" in done:
        headers["x-amz-version-id"] = done.get("VersionId", done.get("DeleteMarkerVersionId"))
    if done.get("DeleteMarker"):
        headers["x-amz-delete-marker"] = "true"
    return Reply(204, None, headers)


@FAMILY.route("POST", "/{Bucket}?delete")
def delete_multiple_objects(state, req, region):
    bucket = req.label("Bucket")
    find(state, bucket)
    doc = req.xml("Delete")
    entries = doc.children("Object")
    if len(entries) > MAX_DELETED:
        raise ApiError("MalformedXML", "The XML you provided was not well-formed or did not "
                       "validate against our published schema", 400)
    # Quiet stands for the whole request, or (as this client writes it) for one entry.
    quiet = doc.text("Quiet") == "true"
    deleted, errors = [], []
    for entry in entries:
        key, version_id = entry.text("Key", ""), entry.text("VersionId")
        try:
            done = delete_one(state, bucket, key, version_id)
        except ApiError as err:
            errors.append({"Key": key, "VersionId": version_id, "Code": err.code,
                           "Message": err.message})
            continue
        if not quiet and entry.text("Quiet") != "true":
            deleted.append(done)
    return ("DeleteResult", {"Deleted": deleted, "Error": errors})


# ---------------------------------------------------------------- listings

def number_arg(text, name, default):
    """A count or marker as sent: a whole number, `default` when absent."""
    if text is None:
        return default
    if not re.fullmatch(r"\d+", text):
        raise ApiError("InvalidArgument", "Provided %s not an integer or within integer range"
                       % name, 400)
    return int(text)


def count_arg(text, name):
    """A page size as sent (absent: the most the service lists), at most that most."""
    return min(number_arg(text, name, MAX_LISTED), MAX_LISTED)


def page(entries, limit):
    """The first `limit` entries and whether more follow (none asked for: none follow)."""
    if limit == 0:
        return [], False
    taken = list(itertools.islice(entries, limit + 1))
    return taken[:limit], len(taken) > limit


def rolled_up(entries, prefix, delimiter, after):
    """`entries` are (key, item) in key order, every key under `prefix`. With a delimiter,
    the keys that hold it past the prefix come once as their common prefix (prefix, None),
    and only when that prefix sorts after `after`: a page that ended on a common prefix
    leaves all of its keys behind."""
    last = None
    for key, item in entries:
        at = key.find(delimiter, len(prefix)) if delimiter else -1
        if at < 0:
            yield key, item
            continue
        common = key[:at + len(delimiter)]
        if common != last and common > after:
            yield common, None
        last = common


def records(state, bucket, prefix):
    """The bucket's keys under `prefix` with their versions, in key order."""
    return sorted((r for r in state.table("storage_objects").values()
                   if r["Bucket"] == bucket and r["Key"].startswith(prefix)),
                  key=lambda r: r["Key"])


def encoder(req):
    """What writes keys and prefixes into an answer: as they are, or URL-encoded."""
    kind = req.arg("encoding-type")
    if kind is None:
        return lambda text: text
    if kind != "url":
        raise ApiError("InvalidArgument", "Invalid Encoding Method specified in Request", 400)
    return lambda text: None if text is None else urllib.parse.quote_plus(text, safe="/")


def listed_objects(state, req, after):
    """One page of the objects after `after` (the keys whose latest version is no delete
    marker) and common prefixes, as (name, latest version or None for a prefix), and
    whether more follow."""
    bucket = req.label("Bucket")
    find(state, bucket)
    prefix, delimiter = req.arg("prefix", ""), req.arg("delimiter", "")
    current = ((r["Key"], r["Versions"][0]) for r in records(state, bucket, prefix)
               if not r["Versions"][0]["DeleteMarker"] and r["Key"] > after)
    entries, truncated = page(rolled_up(current, prefix, delimiter, after),
                              count_arg(req.arg("max-keys"), "max-keys"))
    return entries, truncated


def listing_fields(req, entries, with_owner=True):
    encode = encoder(req)
    contents = [{"Key": encode(key), "LastModified": v["LastModified"], "ETag": v["ETag"],
                 "Size": v["Size"], "Owner": OWNER if with_owner else None,
                 "StorageClass": "STANDARD"}
                for key, v in entries if v is not None]
    prefixes = [{"Prefix": encode(key)} for key, v in entries if v is None]
    return contents, prefixes


@FAMILY.route("GET", "/{Bucket}")
def get_bucket(state, req, region):
    marker = req.arg("marker", "")
    entries, truncated = listed_objects(state, req, marker)
    encode = encoder(req)
    contents, prefixes = listing_fields(req, entries)
    delimiter = req.arg("delimiter") or None
    return ("ListBucketResult", {
        "Name": req.label("Bucket"), "Prefix": encode(req.arg("prefix", "")),
        "Marker": encode(marker),
        # Without a delimiter the caller goes on from the last key it got.
        "NextMarker": encode(entries[-1][0]) if truncated and delimiter else None,
        "MaxKeys": count_arg(req.arg("max-keys"), "max-keys"), "Delimiter": encode(delimiter),
        "IsTruncated": truncated, "Encoding-Type": req.arg("encoding-type"),
        "Contents": contents, "CommonPrefixes": prefixes})


def continuation_token(name):
    return base64.urlsafe_b64encode(("after:" + name).encode("utf-8")).decode("ascii")


def token_start(token):
    try:
        text = base64.urlsafe_b64decode(token.encode("ascii")).decode("utf-8")
    except (binascii.Error, UnicodeError, ValueError):
        text = ""
    if not text.startswith("after:"):
        raise ApiError("InvalidArgument", "The continuation token provided is incorrect", 400)
    return text[len("after:"):]


@FAMILY.route("GET", "/{Bucket}?list-type=2")
def get_bucket_version2(state, req, region):
    token = req.arg("continuation-token")
    # A token stands for the place where the last page ended; start-after counts only without.
    after = token_start(token) if token is not None else req.arg("start-after", "")
    entries, truncated = listed_objects(state, req, after)
    encode = encoder(req)
    contents, prefixes = listing_fields(req, entries, req.arg("fetch-owner") == "true")
    return ("ListBucketResult", {
        "Name": req.label("Bucket"), "Prefix": encode(req.arg("prefix", "")),
        "ContinuationToken": token,
        "NextContinuationToken": continuation_token(entries[-1][0]) if truncated else None,
        "KeyCount": len(entries), "MaxKeys": count_arg(req.arg("max-keys"), "max-keys"),
        "Delimiter": encode(req.arg("delimiter") or None), "IsTruncated": truncated,
        "StartAfter": encode(req.arg("start-after")),
        "Encoding-Type": req.arg("encoding-type"),
        "Contents": contents, "CommonPrefixes": prefixes})


def xml_pairs(root, pairs):
    """An answer document whose children are (name, value) pairs in order, so that elements
    of different names can alternate."""
    inner = "".join(render_xml(name, value) for name, value in pairs)
    return Text('<?xml version="1.0" encoding="UTF-8"?>\n<%s xmlns="%s">%s</%s>'
                % (root, NAMESPACE, inner, root), "application/xml")


def version_entry(key, version, latest, encode):
    if version["DeleteMarker"]:
        return ("DeleteMarker", {"Key": encode(key), "VersionId": version["VersionId"],
                                 "IsLatest": latest, "LastModified": version["LastModified"],
                                 "Owner": OWNER})
    return ("Version", {"Key": encode(key), "VersionId": version["VersionId"],
                        "IsLatest": latest, "LastModified": version["LastModified"],
                        "ETag": version["ETag"], "Size": version["Size"], "Owner": OWNER,
                        "StorageClass": "STANDARD"})


@FAMILY.route("GET", "/{Bucket}?versions")
def get_bucket_object_versions(state, req, region):
    """Versions and delete markers in key order, each key's latest first."""
    bucket = req.label("Bucket")
    find(state, bucket)
    prefix, delimiter = req.arg("prefix", ""), req.arg("delimiter", "")
    key_marker, version_marker = req.arg("key-marker", ""), req.arg("version-id-marker") or ""
    if version_marker and not key_marker:
        raise ApiError("InvalidArgument", "A version-id marker cannot be specified without a "
                       "key marker.", 400)
    limit = count_arg(req.arg("max-keys"), "max-keys")
    encode = encoder(req)

    def after_markers():
        for record in records(state, bucket, prefix):
            key = record["Key"]
            listed = list(enumerate(record["Versions"]))
            if key < key_marker or (key == key_marker and not version_marker):
                continue
            if key == key_marker:
                ids = [v["VersionId"] for v in record["Versions"]]
                if version_marker not in ids:
                    raise ApiError("InvalidArgument", "Invalid version id specified", 400)
                listed = listed[ids.index(version_marker) + 1:]
            for number, version in listed:
                yield key, (version, number == 0)

    entries, truncated = page(rolled_up(after_markers(), prefix, delimiter, key_marker), limit)
    pairs = [("Name", bucket), ("Prefix", encode(prefix)), ("KeyMarker", encode(key_marker)),
             ("VersionIdMarker", version_marker)]
    if truncated:
        last_key, last = entries[-1]
        pairs.append(("NextKeyMarker", encode(last_key)))
        if last is not None:
            pairs.append(("NextVersionIdMarker", last[0]["VersionId"]))
    pairs += [("MaxKeys", limit), ("Delimiter", encode(delimiter or None)),
              ("IsTruncated", truncated), ("Encoding-Type", req.arg("encoding-type"))]
    pairs += [version_entry(key, *item, encode) for key, item in entries if item is not None]
    pairs += [("CommonPrefixes", {"Prefix": encode(key)})
              for key, item in entries if item is None]
    return xml_pairs("ListVersionsResult", pairs)


# ---------------------------------------------------------------- tags and access lists

@FAMILY.route("GET", "/{Bucket}/{Object+}?acl")
def get_object_acl(state, req, region):
    requested(state, req)
    return ("AccessControlPolicy", {
        "Owner": OWNER,
        "AccessControlList/Grant": [{"Grantee": OWNER, "Permission": "FULL_CONTROL"}]})


@FAMILY.route("GET", "/{Bucket}/{Object+}?tagging")
def get_object_tagging(state, req, region):
    version = requested(state, req)
    return Reply(200, ("Tagging", {"TagSet/Tag": version["Tags"]}),
                 version_headers(find(state, req.label("Bucket")), version))


@FAMILY.route("PUT", "/{Bucket}/{Object+}?tagging")
def put_object_tagging(state, req, region):
    version = requested(state, req)
    tag_set = req.xml("Tagging").child("TagSet")
    tags = [{"Key": t.text("Key", ""), "Value": t.text("Value", "")}
            for t in (tag_set.children("Tag") if tag_set else [])]
    if len({t["Key"] for t in tags}) != len(tags):
        raise ApiError("InvalidTag", "Cannot provide multiple Tags with the same key", 400)
    version["Tags"] = tags
    return Reply(200, None, version_headers(find(state, req.label("Bucket")), version))


@FAMILY.route("DELETE", "/{Bucket}/{Object+}?tagging")
def delete_object_tagging(state, req, region):
    version = requested(state, req)
    version["Tags"] = []
    return Reply(204, None, version_headers(find(state, req.label("Bucket")), version))


# ---------------------------------------------------------------- uploads in parts

def find_upload(state, req):
    find(state, req.label("Bucket"))
    upload = state.table("storage_uploads").get(req.arg("uploadId", ""))
    if (upload is None or upload["Bucket"] != req.label("Bucket")
            or upload["Key"] != req.label("Object")):
        raise ApiError("NoSuchUpload", "The specified multipart upload does not exist.", 404)
    return upload


@FAMILY.route("POST", "/{Bucket}/{Object+}?uploads")
def initiate_multipart_upload(state, req, region):
    find(state, req.label("Bucket"))
    upload = {"UploadId": state.unique("upload"), "Bucket": req.label("Bucket"),
              "Key": req.label("Object"), "Initiated": core.now_text(),
              "ContentType": req.headers.get("Content-Type", "binary/octet-stream"),
              "Tags": request_tags(req), "_order": state.next_number(), "_parts": {}}
    state.table("storage_uploads")[upload["UploadId"]] = upload
    return ("InitiateMultipartUploadResult", {"Bucket": upload["Bucket"], "Key": upload["Key"],
                                              "UploadId": upload["UploadId"]})


def part_number(req):
    text = req.arg("partNumber", "")
    if not text.isdigit() or not 1 <= int(text) <= 10000:
        raise ApiError("InvalidArgument", "Part number must be an integer between 1 and "
                       "10000, inclusive", 400)
    return int(text)


@FAMILY.route("PUT", "/{Bucket}/{Object+}?uploadId")
def upload_part(state, req, region):
    upload = find_upload(state, req)
    number = part_number(req)
    copied = "X-Amz-Copy-Source" in req.headers
    headers = {}
    if copied:
        source, headers = copy_source(state, req)
        body = source["_body"]
    else:
        body = req.body
    if copied and req.headers.get("X-Amz-Copy-Source-Range"):
        first, _, last = req.headers["X-Amz-Copy-Source-Range"].partition("=")[2].partition("-")
        body = body[int(first):int(last) + 1]
    part = {"PartNumber": number, "ETag": '"%s"' % hashlib.md5(body).hexdigest(),
            "Size": len(body), "LastModified": core.now_text(), "_body": body}
    upload["_parts"][number] = part
    if copied:
        return Reply(200, ("CopyPartResult", {"ETag": part["ETag"],
                                              "LastModified": part["LastModified"]}), headers)
    return Reply(200, None, {"ETag": part["ETag"]})


@FAMILY.route("POST", "/{Bucket}/{Object+}?uploadId")
def complete_multipart_upload(state, req, region):
    upload = find_upload(state, req)
    wanted = req.xml("CompleteMultipartUpload").children("Part")
    if not wanted:
        raise ApiError("MalformedXML", "The XML you provided was not well-formed or did not "
                       "validate against our published schema", 400)
    body, last, joined = b"", 0, []
    for i, entry in enumerate(wanted):
        number = entry.integer("PartNumber", 0)
        part = upload["_parts"].get(number)
        if part is None or part["ETag"] != entry.text("ETag"):
            raise ApiError("InvalidPart", "One or more of the specified parts could not be "
                           "found.", 400)
        if number <= last:
            raise ApiError("InvalidPartOrder", "The list of parts was not in ascending order.",
                           400)
        if i < len(wanted) - 1 and part["Size"] < MIN_PART:
            raise ApiError("EntityTooSmall", "Your proposed upload is smaller than the minimum "
                           "allowed object size.", 400)
        body, last = body + part["_body"], number
        joined.append(part)
    del state.table("storage_uploads")[upload["UploadId"]]
    bucket, key = upload["Bucket"], upload["Key"]
    version = store(state, bucket, key, body, upload["ContentType"], upload["Tags"], joined)
    return Reply(200, ("CompleteMultipartUploadResult", {
        "Location": "/%s/%s" % (bucket, key), "Bucket": bucket, "Key": key,
        "ETag": version["ETag"]}), version_headers(find(state, bucket), version))


@FAMILY.route("DELETE", "/{Bucket}/{Object+}?uploadId")
def abort_multipart_upload(state, req, region):
    upload = find_upload(state, req)
    del state.table("storage_uploads")[upload["UploadId"]]
    return Reply(204)


@FAMILY.route("GET", "/{Bucket}/{Object+}?uploadId")
def list_parts(state, req, region):
    upload = find_upload(state, req)
    marker = number_arg(req.arg("part-number-marker"), "part-number-marker", 0)
    limit = count_arg(req.arg("max-parts"), "max-parts")
    parts, truncated = page((p for n, p in sorted(upload["_parts"].items()) if n > marker),
                            limit)
    return ("ListPartsResult", {
        "Bucket": upload["Bucket"], "Key": upload["Key"], "UploadId": upload["UploadId"],
        "Initiator": OWNER, "Owner": OWNER, "StorageClass": "STANDARD",
        "PartNumberMarker": marker,
        "NextPartNumberMarker": parts[-1]["PartNumber"] if truncated else None,
        "MaxParts": limit, "IsTruncated": truncated,
        "Part": [{k: v for k, v in p.items() if not k.startswith("_")} for p in parts]})


@FAMILY.route("GET", "/{Bucket}?uploads")
def list_multipart_uploads(state, req, region):
    """Uploads in key order, each key's in the order they began. This service takes the
    listing's settings in request headers."""
    bucket = req.label("Bucket")
    find(state, bucket)
    prefix = req.headers.get("Prefix", "")
    key_marker = req.headers.get("Key-Marker", "")
    upload_marker = req.headers.get("Upload-Id-Marker", "") if key_marker else ""
    limit = count_arg(req.headers.get("Max-Uploads"), "max-uploads")
    table = state.table("storage_uploads")
    marked = table.get(upload_marker)
    # The key marker's own uploads count only after the named one (none without a name).
    resume = marked["_order"] if marked and marked["Key"] == key_marker else None
    ordered = sorted((u for u in table.values()
                      if u["Bucket"] == bucket and u["Key"].startswith(prefix)),
                     key=lambda u: (u["Key"], u["_order"]))
    uploads, truncated = page(
        (u for u in ordered
         if u["Key"] > key_marker
         or (u["Key"] == key_marker and resume is not None and u["_order"] > resume)), limit)
    return ("ListMultipartUploadsResult", {
        "Bucket": bucket, "KeyMarker": key_marker, "UploadIdMarker": upload_marker,
        "NextKeyMarker": uploads[-1]["Key"] if truncated else None,
        "NextUploadIdMarker": uploads[-1]["UploadId"] if truncated else None,
        "Prefix": prefix or None, "MaxUploads": limit, "IsTruncated": truncated,
        "Upload": [{"Key": u["Key"], "UploadId": u["UploadId"], "Initiator": OWNER,
                    "Owner": OWNER, "StorageClass": "STANDARD", "Initiated": u["Initiated"]}
                   for u in uploads]})
