"""Objects of a bucket: writes, reads, copies and deletes, listings by marker, by
continuation token and by version, the multi-object delete (a version that is not there is
a per-object "NoSuchVersion" failure in the answer, the others are deleted), object tags
and access lists, and uploads in parts (every part but the last at least 5 MiB, joined in
the order the completion lists them). Each write makes a new version ID; a read, a tag
change or a delete of a missing key answers "NoSuchKey", of a missing upload
"NoSuchUpload" (404). The fake keeps the latest version of each key only."""

import datetime
import email.utils
import hashlib
import urllib.parse

from cloud import core
from cloud.core import ApiError
from cloud.rest import Reply, RestFamily, Text
from cloud.storage.buckets import OWNER, find

FAMILY = RestFamily("storage_objects")
OBJECTS = FAMILY.kind("storage_objects", id_field="Id", not_found="NoSuchKey")
UPLOADS = FAMILY.kind("storage_uploads", id_field="UploadId", not_found="NoSuchUpload")
MIN_PART = 5 * 1024 * 1024


@OBJECTS.dumper
def dump_object(state, obj):
    return {k: v for k, v in obj.items() if not k.startswith("_")}


def object_id(bucket, key):
    return bucket + "/" + key


def find_object(state, req):
    find(state, req.label("Bucket"))
    obj = state.table("storage_objects").get(object_id(req.label("Bucket"), req.label("Object")))
    if obj is None:
        raise ApiError("NoSuchKey", "The specified key does not exist.", 404)
    return obj


def store(state, bucket, key, body, content_type, tags=None):
    etag = '"%s"' % hashlib.md5(body).hexdigest()
    obj = {"Id": object_id(bucket, key), "Bucket": bucket, "Key": key, "ETag": etag,
           "Size": len(body), "LastModified": core.now_text(), "ContentType": content_type,
           "VersionId": state.unique("v"), "Tags": tags or [], "_body": body}
    state.table("storage_objects")[obj["Id"]] = obj
    return obj


def http_date(text):
    stamp = datetime.datetime.strptime(text[:19], "%Y-%m-%dT%H:%M:%S")
    return email.utils.format_datetime(stamp.replace(tzinfo=datetime.timezone.utc), usegmt=True)


def object_headers(obj):
    return {"ETag": obj["ETag"], "Last-Modified": http_date(obj["LastModified"]),
            "x-amz-version-id": obj["VersionId"], "Accept-Ranges": "bytes"}


def copy_source(state, req):
    source = urllib.parse.unquote(req.headers.get("X-Amz-Copy-Source", "")).lstrip("/")
    bucket, _, key = source.partition("/")
    find(state, bucket)
    obj = state.table("storage_objects").get(object_id(bucket, key))
    if obj is None:
        raise ApiError("NoSuchKey", "The specified key does not exist.", 404)
    return obj


@FAMILY.route("PUT", "/{Bucket}/{Object+}")
def put_object(state, req, region):
    find(state, req.label("Bucket"))
    if "X-Amz-Copy-Source" in req.headers:
        source = copy_source(state, req)
        obj = store(state, req.label("Bucket"), req.label("Object"), source["_body"],
                    source["ContentType"], list(source["Tags"]))
        return ("CopyObjectResult", {"ETag": obj["ETag"], "LastModified": obj["LastModified"]})
    obj = store(state, req.label("Bucket"), req.label("Object"), req.body,
                req.headers.get("Content-Type", "binary/octet-stream"))
    return Reply(200, None, {"ETag": obj["ETag"], "x-amz-version-id": obj["VersionId"]})


@FAMILY.route("GET", "/{Bucket}/{Object+}")
def get_object(state, req, region):
    obj = find_object(state, req)
    return Reply(200, Text(obj["_body"], obj["ContentType"]), object_headers(obj))


@FAMILY.route("HEAD", "/{Bucket}/{Object+}")
def head_object(state, req, region):
    obj = find_object(state, req)
    headers = object_headers(obj)
    headers["Content-Type"] = obj["ContentType"]
    return Reply(200, None, headers)


@FAMILY.route("DELETE", "/{Bucket}/{Object+}")
def delete_object(state, req, region):
    find(state, req.label("Bucket"))
    obj = state.table("storage_objects").pop(
        object_id(req.label("Bucket"), req.label("Object")), None)
    return Reply(204, None, {"x-amz-version-id": obj["VersionId"]} if obj else {})


@FAMILY.route("POST", "/{Bucket}?delete")
def delete_multiple_objects(state, req, region):
    bucket = req.label("Bucket")
    find(state, bucket)
    doc = req.xml("Delete")
    table = state.table("storage_objects")
    deleted, errors = [], []
    for entry in doc.children("Object"):
        key, version = entry.text("Key", ""), entry.text("VersionId")
        obj = table.get(object_id(bucket, key))
        if version is not None and (obj is None or obj["VersionId"] != version):
            errors.append({"Key": key, "VersionId": version, "Code": "NoSuchVersion",
                           "Message": "The specified version does not exist."})
            continue
        table.pop(object_id(bucket, key), None)
        if entry.text("Quiet") != "true":
            deleted.append({"Key": key, "VersionId": version})
    return ("DeleteResult", {"Deleted": deleted, "Error": errors})


def listed(state, req):
    """The bucket's objects under the prefix, after `start`, with the common prefixes."""
    bucket = req.label("Bucket")
    find(state, bucket)
    prefix, delimiter = req.arg("prefix", ""), req.arg("delimiter", "")
    contents, prefixes = [], []
    for obj in sorted(state.table("storage_objects").values(), key=lambda o: o["Key"]):
        if obj["Bucket"] != bucket or not obj["Key"].startswith(prefix):
            continue
        rest = obj["Key"][len(prefix):]
        if delimiter and delimiter in rest:
            common = prefix + rest[:rest.index(delimiter) + len(delimiter)]
            if common not in prefixes:
                prefixes.append(common)
            continue
        contents.append({"Key": obj["Key"], "LastModified": obj["LastModified"],
                         "ETag": obj["ETag"], "Size": obj["Size"], "Owner": OWNER,
                         "StorageClass": "STANDARD"})
    return contents, [{"Prefix": p} for p in prefixes]


def listing(state, req, after_key, fields):
    """A listing of either style: the objects after the key named by the query key
    `after_key`, the common prefixes, and the style's own `fields(count)`."""
    contents, prefixes = listed(state, req)
    contents = [c for c in contents if c["Key"] > req.arg(after_key, "")]
    doc = {"Name": req.label("Bucket"), "Prefix": req.arg("prefix", "")}
    doc.update(fields(len(contents) + len(prefixes)))
    doc.update({"MaxKeys": 1000, "IsTruncated": False, "Delimiter": req.arg("delimiter"),
                "Contents": contents, "CommonPrefixes": prefixes})
    return ("ListBucketResult", doc)


@FAMILY.route("GET", "/{Bucket}")
def get_bucket(state, req, region):
    return listing(state, req, "marker", lambda _: {"Marker": req.arg("marker", "")})


@FAMILY.route("GET", "/{Bucket}?list-type=2")
def get_bucket_version2(state, req, region):
    return listing(state, req, "start-after", lambda count: {"KeyCount": count})


@FAMILY.route("GET", "/{Bucket}?versions")
def get_bucket_object_versions(state, req, region):
    bucket = req.label("Bucket")
    find(state, bucket)
    versions = [{"Key": o["Key"], "VersionId": o["VersionId"], "IsLatest": True,
                 "LastModified": o["LastModified"], "ETag": o["ETag"], "Size": o["Size"],
                 "Owner": OWNER, "StorageClass": "STANDARD"}
                for o in sorted(state.table("storage_objects").values(), key=lambda o: o["Key"])
                if o["Bucket"] == bucket and o["Key"].startswith(req.arg("prefix", ""))]
    return ("ListVersionsResult", {"Name": bucket, "Prefix": req.arg("prefix", ""),
                                   "KeyMarker": req.arg("key-marker", ""), "MaxKeys": 1000,
                                   "IsTruncated": False, "Version": versions})


@FAMILY.route("GET", "/{Bucket}/{Object+}?acl")
def get_object_acl(state, req, region):
    find_object(state, req)
    return ("AccessControlPolicy", {
        "Owner": OWNER,
        "AccessControlList/Grant": [{"Grantee": OWNER, "Permission": "FULL_CONTROL"}]})


@FAMILY.route("GET", "/{Bucket}/{Object+}?tagging")
def get_object_tagging(state, req, region):
    obj = find_object(state, req)
    return Reply(200, ("Tagging", {"TagSet/Tag": obj["Tags"]}),
                 {"x-amz-version-id": obj["VersionId"]})


@FAMILY.route("PUT", "/{Bucket}/{Object+}?tagging")
def put_object_tagging(state, req, region):
    obj = find_object(state, req)
    tag_set = req.xml("Tagging").child("TagSet")
    tags = [{"Key": t.text("Key", ""), "Value": t.text("Value", "")}
            for t in (tag_set.children("Tag") if tag_set else [])]
    if len({t["Key"] for t in tags}) != len(tags):
        raise ApiError("InvalidTag", "Cannot provide multiple Tags with the same key", 400)
    obj["Tags"] = tags
    return Reply(200, None, {"x-amz-version-id": obj["VersionId"]})


@FAMILY.route("DELETE", "/{Bucket}/{Object+}?tagging")
def delete_object_tagging(state, req, region):
    obj = find_object(state, req)
    obj["Tags"] = []
    return Reply(204, None, {"x-amz-version-id": obj["VersionId"]})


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
              "_parts": {}}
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
    body = copy_source(state, req)["_body"] if copied else req.body
    if copied and req.headers.get("X-Amz-Copy-Source-Range"):
        first, _, last = req.headers["X-Amz-Copy-Source-Range"].partition("=")[2].partition("-")
        body = body[int(first):int(last) + 1]
    part = {"PartNumber": number, "ETag": '"%s"' % hashlib.md5(body).hexdigest(),
            "Size": len(body), "LastModified": core.now_text(), "_body": body}
    upload["_parts"][number] = part
    if copied:
        return ("CopyPartResult", {"ETag": part["ETag"], "LastModified": part["LastModified"]})
    return Reply(200, None, {"ETag": part["ETag"]})


@FAMILY.route("POST", "/{Bucket}/{Object+}?uploadId")
def complete_multipart_upload(state, req, region):
    upload = find_upload(state, req)
    wanted = req.xml("CompleteMultipartUpload").children("Part")
    if not wanted:
        raise ApiError("MalformedXML", "The XML you provided was not well-formed or did not "
                       "validate against our published schema", 400)
    body, last = b"", 0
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
    del state.table("storage_uploads")[upload["UploadId"]]
    obj = store(state, upload["Bucket"], upload["Key"], body, upload["ContentType"])
    return Reply(200, ("CompleteMultipartUploadResult", {
        "Location": "/%s/%s" % (obj["Bucket"], obj["Key"]), "Bucket": obj["Bucket"],
        "Key": obj["Key"], "ETag": obj["ETag"]}), {"x-amz-version-id": obj["VersionId"]})


@FAMILY.route("DELETE", "/{Bucket}/{Object+}?uploadId")
def abort_multipart_upload(state, req, region):
    upload = find_upload(state, req)
    del state.table("storage_uploads")[upload["UploadId"]]
    return Reply(204)


@FAMILY.route("GET", "/{Bucket}/{Object+}?uploadId")
def list_parts(state, req, region):
    upload = find_upload(state, req)
    parts = [{k: v for k, v in p.items() if not k.startswith("_")}
             for _, p in sorted(upload["_parts"].items())]
    return ("ListPartsResult", {"Bucket": upload["Bucket"], "Key": upload["Key"],
                                "UploadId": upload["UploadId"], "Initiator": OWNER,
                                "Owner": OWNER, "StorageClass": "STANDARD",
                                "PartNumberMarker": 0, "MaxParts": 1000, "IsTruncated": False,
                                "Part": parts})


@FAMILY.route("GET", "/{Bucket}?uploads")
def list_multipart_uploads(state, req, region):
    bucket = req.label("Bucket")
    find(state, bucket)
    prefix = req.headers.get("Prefix", "")
    uploads = [{"Key": u["Key"], "UploadId": u["UploadId"], "Initiator": OWNER,
                "Owner": OWNER, "StorageClass": "STANDARD", "Initiated": u["Initiated"]}
               for u in sorted(state.table("storage_uploads").values(),
                               key=lambda u: (u["Key"], u["Initiated"]))
               if u["Bucket"] == bucket and u["Key"].startswith(prefix)]
    return ("ListMultipartUploadsResult", {"Bucket": bucket, "MaxUploads": 1000,
                                           "IsTruncated": False, "Upload": uploads})
