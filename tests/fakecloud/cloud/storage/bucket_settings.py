"""A bucket's settings: its access policy (JSON text, checked for well-formedness and
kept as sent), its versioning state (none until first set) and its consistency
level ("read-after-new-write" until set)."""

import json

from cloud.core import ApiError
from cloud.rest import Reply, RestFamily, Text
from cloud.storage.bucket_rules import removed, stored
from cloud.storage.buckets import find

FAMILY = RestFamily("storage_bucket_settings")
LEVELS = ("all", "strong-global", "strong-site", "read-after-new-write", "available", "weak")


@FAMILY.route("PUT", "/{Bucket}?policy")
def put_bucket_policy(state, req, region):
    bucket = find(state, req.label("Bucket"))
    try:
        text = req.body.decode("utf-8")
        doc = json.loads(text)
    except ValueError:
        raise ApiError("MalformedPolicy", "Policies must be valid JSON", 400)
    if not isinstance(doc, dict) or "Statement" not in doc:
        raise ApiError("MalformedPolicy", "Missing required field Statement", 400)
    # Kept as sent (text, so that the state dump can show it).
    bucket["policy"] = text
    return Reply(204)


@FAMILY.route("GET", "/{Bucket}?policy")
def get_bucket_policy(state, req, region):
    policy = stored(state, req, "policy", "NoSuchBucketPolicy", "bucket policy")
    return Reply(200, Text(policy, "application/json"))


@FAMILY.route("DELETE", "/{Bucket}?policy")
def delete_bucket_policy(state, req, region):
    return removed(state, req, "policy")


@FAMILY.route("PUT", "/{Bucket}?versioning")
def put_bucket_versioning(state, req, region):
    bucket = find(state, req.label("Bucket"))
    status = req.xml("VersioningConfiguration").text("Status")
    if status not in ("Enabled", "Suspended"):
        raise ApiError("IllegalVersioningConfigurationException", "The Versioning element "
                       "must be specified", 400)
    bucket["versioning"] = status
    return Reply(200)


@FAMILY.route("GET", "/{Bucket}?versioning")
def get_bucket_versioning(state, req, region):
    bucket = find(state, req.label("Bucket"))
    return ("VersioningConfiguration", {"Status": bucket["versioning"]})


@FAMILY.route("PUT", "/{Bucket}?x-ntap-sg-consistency")
def put_bucket_consistency(state, req, region):
    bucket = find(state, req.label("Bucket"))
    level = req.arg("x-ntap-sg-consistency", "")
    if level not in LEVELS:
        raise ApiError("InvalidArgument", "The consistency level %s is not known." % level, 400)
    bucket["consistency"] = level
    return Reply(200)


@FAMILY.route("GET", "/{Bucket}?x-ntap-sg-consistency")
def get_bucket_consistency(state, req, region):
    return Reply(200, Text(find(state, req.label("Bucket"))["consistency"], "text/plain"))
