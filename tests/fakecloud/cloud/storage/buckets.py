"""Buckets: creation, deletion, the existence check, the listing with its owner, and the
access control list. A new bucket shows in the listing after the delay
`storage_bucket_listed` (0 by default: at once); the name is taken from its creation on.
Names follow the service's rules: 3 to 63 characters, lower-case letters, digits, "." and
"-", starting and ending with a letter or digit."""

import re

from cloud import core
from cloud.core import ApiError
from cloud.rest import Reply, RestFamily

FAMILY = RestFamily("storage_buckets", delays={"storage_bucket_listed": 0.0})
BUCKETS = FAMILY.kind("storage_buckets", id_field="Name", not_found="NoSuchBucket")
OWNER = {"ID": "7a1b2c3d4e5f60718293a4b5c6d7e8f9", "DisplayName": "fakecloud"}
NAME_RE = re.compile(r"^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$")


def find(state, name):
    """The bucket, or the service's own not-found error."""
    bucket = state.table("storage_buckets").get(name)
    if bucket is None:
        raise ApiError("NoSuchBucket", "The specified bucket does not exist", 404)
    return bucket


@FAMILY.route("PUT", "/{Bucket}")
def put_bucket(state, req, region):
    name = req.label("Bucket")
    if not NAME_RE.match(name) or ".." in name:
        raise ApiError("InvalidBucketName", "The specified bucket is not valid.", 400)
    if name in state.table("storage_buckets"):
        raise ApiError("BucketAlreadyOwnedByYou", "Your previous request to create the named "
                       "bucket succeeded and you already own it.", 409)
    bucket = new_bucket(state, name, region)
    state.schedule(bucket, "storage_bucket_listed", {"listed": True})
    return Reply(200, None, {"Location": "/" + name})


def new_bucket(state, name, region, listed=False):
    bucket = {"Name": name, "CreationDate": core.now_text(), "region": region,
              "listed": listed, "versioning": None, "policy": None, "cors": None,
              "lifecycle": None, "tags": None, "consistency": "read-after-new-write"}
    state.table("storage_buckets")[name] = bucket
    return bucket


@BUCKETS.seeder
def seed_bucket(state, spec, region):
    """A bucket made out of band, listed at once."""
    return new_bucket(state, spec.pop("Name", "seeded-bucket"), region, listed=True)


@FAMILY.route("DELETE", "/{Bucket}")
def delete_bucket(state, req, region):
    name = req.label("Bucket")
    find(state, name)
    # Any version or delete marker of an object keeps the bucket.
    if any(o["Bucket"] == name for o in state.table("storage_objects").scan()):
        raise ApiError("BucketNotEmpty", "The bucket you tried to delete is not empty", 409)
    del state.table("storage_buckets")[name]
    return Reply(204)


@FAMILY.route("HEAD", "/{Bucket}")
def head_bucket(state, req, region):
    find(state, req.label("Bucket"))
    return Reply(200)


@FAMILY.route("GET", "/")
def get_service(state, req, region):
    listed = [b for b in state.table("storage_buckets").values() if b["listed"]]
    return ("ListAllMyBucketsResult", {
        "Owner": OWNER,
        "Buckets/Bucket": [{"Name": b["Name"], "CreationDate": b["CreationDate"]}
                           for b in sorted(listed, key=lambda b: b["Name"])]})


@FAMILY.route("GET", "/{Bucket}?acl")
def get_bucket_acl(state, req, region):
    find(state, req.label("Bucket"))
    return ("AccessControlPolicy", {
        "Owner": OWNER,
        "AccessControlList/Grant": [{"Grantee": OWNER, "Permission": "FULL_CONTROL"}]})
