"""A bucket's rule documents: CORS rules, lifecycle rules and tags, each replaced whole by
its PUT, read back by its GET (as the service writes them: a CORS rule's methods as
repeated AllowedMethod elements, every tag inside one TagSet) and removed by its DELETE.
A bucket without a document answers its own not-found code."""

from cloud.core import ApiError
from cloud.rest import Reply, RestFamily
from cloud.storage.buckets import find

FAMILY = RestFamily("storage_bucket_rules")


def stored(state, req, field, code, what):
    """A document of the bucket, or the service's code for its absence."""
    value = find(state, req.label("Bucket"))[field]
    if value is None or value == []:
        raise ApiError(code, "The %s does not exist" % what, 404)
    return value


def removed(state, req, field):
    find(state, req.label("Bucket"))[field] = None
    return Reply(204)


def texts(node, names):
    """The children of `node` named in `names` that are there, as {name: text}."""
    out = {}
    for name in names:
        value = node.text(name)
        if value is not None:
            out[name] = value
    return out


# ---------------------------------------------------------------- CORS

@FAMILY.route("PUT", "/{Bucket}?cors")
def put_bucket_cors(state, req, region):
    bucket = find(state, req.label("Bucket"))
    rules = []
    for node in req.xml("CORSConfiguration").children("CORSRule"):
        rule = texts(node, ("ID", "AllowedOrigin", "AllowedHeader", "ExposeHeader"))
        rule["AllowedMethod"] = [m.value() for m in node.children("AllowedMethod")]
        if "AllowedOrigin" not in rule or not rule["AllowedMethod"]:
            raise ApiError("MalformedXML", "A CORS rule needs an origin and a method.", 400)
        for method in rule["AllowedMethod"]:
            if method not in ("GET", "PUT", "POST", "DELETE", "HEAD"):
                raise ApiError("InvalidRequest", "Found unsupported HTTP method in CORS "
                               "config. Unsupported method is %s" % method, 400)
        age = node.integer("MaxAgeSeconds")
        if age is not None:
            rule["MaxAgeSeconds"] = age
        rules.append(rule)
    bucket["cors"] = rules
    return Reply(200)


@FAMILY.route("GET", "/{Bucket}?cors")
def get_bucket_cors(state, req, region):
    rules = stored(state, req, "cors", "NoSuchCORSConfiguration", "CORS configuration")
    return ("CORSConfiguration", {"CORSRule": [
        {k: rule[k] for k in ("ID", "AllowedOrigin", "AllowedMethod", "AllowedHeader",
                              "ExposeHeader", "MaxAgeSeconds") if k in rule}
        for rule in rules]})


@FAMILY.route("DELETE", "/{Bucket}?cors")
def delete_bucket_cors(state, req, region):
    return removed(state, req, "cors")


# ---------------------------------------------------------------- lifecycle

def lifecycle_rule(node):
    rule = texts(node, ("ID", "Prefix", "Status"))
    if rule.get("Status") not in ("Enabled", "Disabled"):
        raise ApiError("MalformedXML", "A lifecycle rule's Status is Enabled or Disabled.", 400)
    exp = node.child("Expiration")
    if exp is not None:
        rule["Expiration"] = texts(exp, ("Date",))
        if exp.integer("Days") is not None:
            rule["Expiration"]["Days"] = exp.integer("Days")
    nce = node.child("NoncurrentVersionExpiration")
    if nce is not None:
        rule["NoncurrentVersionExpiration"] = {"NoncurrentDays": nce.integer("NoncurrentDays")}
    flt = node.child("Filter")
    if flt is not None:
        rule["Filter"] = {}
        both = flt.child("And")
        if both is not None:
            rule["Filter"]["And"] = {"Tag": [texts(t, ("Key", "Value"))
                                             for t in both.children("Tag")]}
    return rule


@FAMILY.route("PUT", "/{Bucket}?lifecycle")
def put_bucket_lifecycle_configuration(state, req, region):
    bucket = find(state, req.label("Bucket"))
    rules = [lifecycle_rule(n) for n in req.xml("LifecycleConfiguration").children("Rule")]
    ids = [r.get("ID") for r in rules if r.get("ID")]
    if len(ids) != len(set(ids)):
        raise ApiError("InvalidArgument", "Rule ID must be unique.", 400)
    bucket["lifecycle"] = rules
    return Reply(200)


@FAMILY.route("GET", "/{Bucket}?lifecycle")
def get_bucket_lifecycle_configuration(state, req, region):
    return ("LifecycleConfiguration", {"Rule": stored(state, req, "lifecycle",
                                                      "NoSuchLifecycleConfiguration",
                                                      "lifecycle configuration")})


@FAMILY.route("DELETE", "/{Bucket}?lifecycle")
def delete_bucket_lifecycle(state, req, region):
    return removed(state, req, "lifecycle")


# ---------------------------------------------------------------- tags

@FAMILY.route("PUT", "/{Bucket}?tagging")
def put_bucket_tagging(state, req, region):
    bucket = find(state, req.label("Bucket"))
    tags = []
    for tag_set in req.xml("Tagging").children("TagSet"):
        for tag in tag_set.children("Tag"):
            key = tag.text("Key")
            if not key:
                raise ApiError("InvalidTag", "A tag needs a key.", 400)
            if key in (t["Key"] for t in tags):
                raise ApiError("InvalidTag", "Cannot provide multiple Tags with the same "
                               "key", 400)
            tags.append({"Key": key, "Value": tag.text("Value", "")})
    bucket["tags"] = tags
    return Reply(204)


@FAMILY.route("GET", "/{Bucket}?tagging")
def get_bucket_tagging(state, req, region):
    return ("Tagging", {"TagSet/Tag": stored(state, req, "tags", "NoSuchTagSet", "TagSet")})


@FAMILY.route("DELETE", "/{Bucket}?tagging")
def delete_bucket_tagging(state, req, region):
    return removed(state, req, "tags")
