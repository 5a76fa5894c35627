"""What every service of the fake cloud shares.

- the HTTPS server, the request log and the control path under /_fake/;
- queued faults and the object store (tables per object kind, delayed state
  transitions, out-of-band changes, the state dump);
- the query protocol (form POST, signature version 2, XML answers with "item"
  lists and the Errors/Error error document) as `QueryService`;
- `Family`: how an API family registers its actions, object kinds, delays and
  remove hooks (see README.md, "Adding a family").

Standard library only.
"""

import argparse
import base64
import bisect
import copy
import datetime
import hashlib
import hmac
import http.server
import json
import operator
import os
import re
import secrets
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
import uuid
from xml.sax.saxutils import escape

MAX_BODY = 8 * 1024 * 1024
REQUEST_LOG_LIMIT = 10000
# Characters that XML 1.0 cannot carry, not even escaped.
NOT_XML_RE = re.compile("[^\u0009\u000a\u000d\u0020-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")
TIMESTAMP_RE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")
DEFAULT_REGION = "jp-east-1"
DEFAULT_ACCOUNT = "100000000001"
OTHER_ACCOUNT = "100000000002"
STANDARD_OWNER = "durozuzura"
# Form keys (last dotted part, any case) whose values never reach the request log
# in the clear; families add their own through Family(secret_params=...).
SECRET_PARAMS = {"signature", "password", "keymaterial", "secretaccesskey", "privatekey",
                 "presharedkey"}
MAX_DELAY = 3600
# The actions of the query services that only read the store.
READ_ACTION_RE = re.compile(r"^(Ulmix)?(Describe|Get|List)[A-Z]")


class ApiError(Exception):
    """An error answered with the service's error document (code, message, HTTP status)."""

    def __init__(self, code, message, status=400, headers=None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.status = status
        self.headers = dict(headers or {})  # answered beside the document (REST services)


def not_found(kind, ident):
    """`kind` names the missing object ("Volume") or, for a service with codes of another
    shape, is the whole code ("Client.InvalidParameter.NotFound.NASInstanceIdentifier")."""
    if kind.startswith("Client."):
        return ApiError(kind, "The specified %s '%s' does not exist."
                        % (kind.rsplit(".", 1)[1], ident))
    return ApiError("Client.InvalidParameterNotFound." + kind,
                    "The specified %s '%s' does not exist." % (kind, ident))


def existing(state, kind, names):
    """A create or change that names objects of another kind (`names`, one name or a list) is
    refused with that kind's not-found code and the describe's text when one of them does not
    exist, as the service refuses a request naming an object it does not hold. An empty name
    names none; where the kind's family is not there every name is taken as named, so that the
    others stand without it. Seeds through the control path pass by this check."""
    table = state.tables.get(kind)
    if table is None:
        return
    for name in [names] if isinstance(names, str) else names or ():
        if name and name not in table:
            raise not_found(state.registry.kinds[kind].not_found, name)


def duplicate(param, ident, noun):
    """E.g. duplicate("KeyName", "k1", "key pair"): "Client.InvalidParameterDuplicate.KeyName"."""
    return ApiError("Client.InvalidParameterDuplicate." + param,
                    "The %s '%s' already exists." % (noun, ident))


def missing(param):
    return ApiError("Client.InvalidParameterNull." + param,
                    "The parameter '%s' is required." % param)


def invalid(param, value, why=""):
    msg = "The value '%s' of the parameter '%s' is invalid." % (value, param)
    return ApiError("Client.InvalidParameterValue." + param, msg + (" " + why if why else ""))


class CloudClock:
    """The cloud's own clock, which its answers' Date headers and its signature checks read: the
    host's, moved by `offset` seconds, or standing still (`frozen`: at the time it was frozen) so
    that a test can make two runs meet within one second of it (POST /_fake/config "clock")."""

    def __init__(self):
        self.lock = threading.Lock()
        self.offset = 0.0
        self.frozen_at = None

    def time(self):
        with self.lock:
            return self.frozen_at if self.frozen_at is not None else time.time() + self.offset

    def reset(self):
        with self.lock:
            self.offset = 0.0
            self.frozen_at = None

    def configure(self, spec):
        if not isinstance(spec, dict):
            raise ValueError("clock must be an object: {\"advance\": s, \"frozen\": bool}")
        with self.lock:
            now = self.frozen_at if self.frozen_at is not None else time.time() + self.offset
            now += float(spec.get("advance", 0))
            if spec.get("frozen", self.frozen_at is not None):
                self.frozen_at = now
            else:
                self.frozen_at = None
                self.offset = now - time.time()


# One cloud per process of the fake.
CLOCK = CloudClock()


def cloud_now():
    """The cloud's time now, as an aware datetime in UTC."""
    return datetime.datetime.fromtimestamp(CLOCK.time(), datetime.timezone.utc)


def now_text():
    return cloud_now().strftime("%Y-%m-%dT%H:%M:%SZ")


# ---------------------------------------------------------------- signature version 2

def sigv2_escape(text):
    # RFC 3986 unreserved characters stand; every other UTF-8 byte is %XX.
    return urllib.parse.quote(text, safe="-_.~")


def sigv2_string_to_sign(method, host, path, pairs):
    first = {}
    for key, value in pairs:
        if key != "Signature" and key not in first:
            first[key] = value
    names = sorted(first, key=lambda k: k.encode("utf-8"))
    query = "&".join(sigv2_escape(k) + "=" + sigv2_escape(first[k]) for k in names)
    return "\n".join([method, host, urllib.parse.unquote(path) or "/", query])


def sigv2_signature(secret, string_to_sign):
    mac = hmac.new(secret.encode("utf-8"), string_to_sign.encode("utf-8"), hashlib.sha256)
    return base64.b64encode(mac.digest()).decode("ascii")


def check_skew(stamp, layout, what, max_skew):
    """Refuses a signing time that does not parse or lies more than `max_skew` seconds off
    (0: no limit)."""
    try:
        signed_at = datetime.datetime.strptime(stamp, layout).replace(
            tzinfo=datetime.timezone.utc)
    except ValueError:
        raise ApiError("Client.AuthFailure", "The %s is not a valid time." % what, 401)
    skew = abs((cloud_now() - signed_at).total_seconds())
    if max_skew > 0 and skew > max_skew:
        raise ApiError("Client.AuthFailure", "The request has expired.", 401)


def sigv2_check(credentials, max_skew, form, host, path):
    """Checks a signature-version-2 signature; raises ApiError when it fails."""
    access = form.get("AccessKeyId")
    if not access or form.get("Signature") is None:
        raise ApiError("Client.AuthFailure", "The request is not signed.", 401)
    secret = credentials.get(access)
    if secret is None:
        raise ApiError("Client.AuthFailure", "The access key is not known.", 401)
    if form.get("SignatureVersion") != "2" or form.get("SignatureMethod") != "HmacSHA256":
        raise ApiError("Client.AuthFailure",
                       "Only SignatureVersion 2 with HmacSHA256 is accepted.", 401)
    stamp = form.get("Timestamp", "")
    if not TIMESTAMP_RE.match(stamp):
        raise ApiError("Client.AuthFailure", "The Timestamp is missing or malformed.", 401)
    check_skew(stamp, "%Y-%m-%dT%H:%M:%SZ", "Timestamp", max_skew)
    expected = sigv2_signature(secret, sigv2_string_to_sign("POST", host, path, form.pairs))
    if not hmac.compare_digest(expected.encode(), form.get("Signature").encode()):
        raise ApiError("Client.SignatureDoesNotMatch",
                       "The request signature does not match.", 403)


# ---------------------------------------------------------------- signature version 4

SIGV4_DATE_RE = re.compile(r"^\d{8}T\d{6}Z$")
SIGV4_AUTH_RE = re.compile(
    r"^AWS4-HMAC-SHA256 Credential=([^/,]+)/(\d{8})/([^/,]+)/([^/,]+)/aws4_request, "
    r"SignedHeaders=([a-z0-9;._-]+), Signature=([0-9a-f]{64})$")


class SignedRequest:
    """What a signature covers of one HTTP request, as it came in: the method, the path and
    query as sent (still escaped), the headers in order and the body bytes."""

    def __init__(self, method, target, headers, body):
        split = urllib.parse.urlsplit(target)
        self.method = method
        self.path = split.path or "/"
        self.query = split.query
        self.headers = list(headers)
        self.body = body

    def header_values(self, name):
        return [v for k, v in self.headers if k.lower() == name]


def sigv4_escape(text):
    return urllib.parse.quote(text, safe="-_.~")


def sigv4_canonical_request(req, signed_headers, payload_hash):
    # The path is escaped once more (every service but object storage signs it so).
    path = urllib.parse.quote(req.path, safe="/~")
    pairs = []
    for part in req.query.split("&") if req.query else []:
        key, _, value = part.partition("=")
        pairs.append((sigv4_escape(urllib.parse.unquote(key)),
                      sigv4_escape(urllib.parse.unquote(value))))
    query = "&".join(k + "=" + v for k, v in sorted(pairs))
    lines = []
    for name in signed_headers:
        values = [" ".join(v.split()) for v in req.header_values(name)]
        lines.append(name + ":" + ",".join(values) + "\n")
    return "\n".join([req.method, path, query, "".join(lines), ";".join(signed_headers),
                      payload_hash])


def sigv4_signature(secret, day, region, service, string_to_sign):
    key = ("AWS4" + secret).encode("utf-8")
    for part in (day, region, service, "aws4_request"):
        key = hmac.new(key, part.encode("utf-8"), hashlib.sha256).digest()
    return hmac.new(key, string_to_sign.encode("utf-8"), hashlib.sha256).hexdigest()


def sigv4_check(credentials, max_skew, req, service, region):
    """Checks an AWS Signature Version 4 "Authorization" header for `service` in `region`
    (None: any); raises ApiError when it fails."""
    auth = req.header_values("authorization")
    if len(auth) != 1:
        raise ApiError("Client.AuthFailure", "The request is not signed.", 401)
    match = SIGV4_AUTH_RE.match(auth[0])
    if not match:
        raise ApiError("Client.AuthFailure", "The Authorization header is malformed.", 401)
    access, day, scope_region, scope_service, signed, signature = match.groups()
    secret = credentials.get(access)
    if secret is None:
        raise ApiError("Client.AuthFailure", "The access key is not known.", 401)
    stamp = req.header_values("x-amz-date")
    if len(stamp) != 1 or not SIGV4_DATE_RE.match(stamp[0]):
        raise ApiError("Client.AuthFailure", "The X-Amz-Date header is missing or malformed.",
                       401)
    stamp = stamp[0]
    check_skew(stamp, "%Y%m%dT%H%M%SZ", "X-Amz-Date", max_skew)
    if day != stamp[:8]:
        raise ApiError("Client.AuthFailure", "The credential scope's date is not the request's.",
                       401)
    if scope_service != service or (region is not None and scope_region != region):
        raise ApiError("Client.AuthFailure", "The credential scope %s/%s is not this "
                       "endpoint's (%s/%s)." % (scope_region, scope_service, region, service), 401)
    names = signed.split(";")
    if names != sorted(set(names)) or "host" not in names or "x-amz-date" not in names:
        raise ApiError("Client.AuthFailure", "The signed headers must be sorted and hold host "
                       "and x-amz-date.", 401)
    unsigned = {k.lower() for k, _ in req.headers} - set(names) - {
        "authorization", "user-agent", "expect", "x-amzn-trace-id"}
    if any(k.startswith("x-amz-") for k in unsigned) or "content-type" in unsigned:
        raise ApiError("Client.AuthFailure", "Headers of the request are not signed: %s."
                       % ", ".join(sorted(unsigned)), 401)
    payload = hashlib.sha256(req.body).hexdigest()
    canonical = sigv4_canonical_request(req, names, payload)
    scope = "/".join([day, scope_region, scope_service, "aws4_request"])
    to_sign = "\n".join(["AWS4-HMAC-SHA256", stamp, scope,
                         hashlib.sha256(canonical.encode("utf-8")).hexdigest()])
    expected = sigv4_signature(secret, day, scope_region, scope_service, to_sign)
    if not hmac.compare_digest(expected.encode(), signature.encode()):
        raise ApiError("Client.SignatureDoesNotMatch",
                       "The request signature does not match.", 403)


# ---------------------------------------------------------------- XML output

def xml_text(value):
    return escape(NOT_XML_RE.sub("\ufffd", str(value)))


def render(name, value):
    """Renders a value as XML: dicts are records (in insertion order), lists are
    "item" lists, None is left out, booleans are written true/false."""
    if value is None:
        return ""
    if isinstance(value, dict):
        inner = "".join(render(k, v) for k, v in value.items())
        return "<%s>%s</%s>" % (name, inner, name)
    if isinstance(value, list):
        inner = "".join(render("item", v) for v in value)
        return "<%s>%s</%s>" % (name, inner, name)
    if isinstance(value, bool):
        value = "true" if value else "false"
    return "<%s>%s</%s>" % (name, xml_text(value), name)


class Entries(list):
    """A list rendered with its own entry element name (the query protocol's named entries,
    <DBInstances><DBInstance>...); a plain list renders "member" entries there."""

    def __init__(self, entry, items=()):
        super().__init__(items)
        self.entry = entry


def render_query(name, value):
    """The query protocol's rendering: as `render`, with lists as "member" entries or the
    entries an `Entries` names."""
    if value is None:
        return ""
    if isinstance(value, dict):
        inner = "".join(render_query(k, v) for k, v in value.items())
        return "<%s>%s</%s>" % (name, inner, name)
    if isinstance(value, list):
        entry = getattr(value, "entry", "member")
        inner = "".join(render_query(entry, v) for v in value)
        return "<%s>%s</%s>" % (name, inner, name)
    return render(name, value)


def query_success_document(action, request_id, body, namespace):
    result = "".join(render_query(k, v) for k, v in body.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<%sResponse xmlns="%s"><%sResult>%s'
            "</%sResult><ResponseMetadata><RequestId>%s</RequestId></ResponseMetadata>"
            "</%sResponse>" % (action, namespace, action, result, action,
                               xml_text(request_id), action))


def query_error_document(code, message, request_id):
    kind = "Receiver" if code.startswith("Server.") else "Sender"
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<ErrorResponse><Error><Type>%s</Type>'
            "<Code>%s</Code><Message>%s</Message></Error><RequestId>%s</RequestId>"
            "</ErrorResponse>" % (kind, xml_text(code), xml_text(message), xml_text(request_id)))


def listed_items(result):
    """The records an answer lists: the entries of its top-level lists (a listing's set), or of
    the lists one level down (a result element that holds the listing)."""
    if not isinstance(result, dict):
        return 0
    lists = [v for v in result.values() if isinstance(v, list)]
    if not lists:
        lists = [w for v in result.values() if isinstance(v, dict)
                 for w in v.values() if isinstance(w, list)]
    return sum(len(v) for v in lists)


def success_document(action, request_id, body, namespace):
    inner = render("requestId", request_id) + "".join(render(k, v) for k, v in body.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<%sResponse xmlns="%s">%s</%sResponse>'
            % (action, namespace, inner, action))


class Rendered:
    """An answer that a family renders itself, in a document style of its own (the
    load-balancer style): `document(request_id)` gives the whole XML text."""

    def __init__(self, document):
        self.document = document


def error_document(code, message, request_id):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Response><Errors><Error>'
            "<Code>%s</Code><Message>%s</Message></Error></Errors>"
            "<RequestID>%s</RequestID></Response>"
            % (xml_text(code), xml_text(message), xml_text(request_id)))


# ---------------------------------------------------------------- form input

class Form:
    """The request's form parameters, with the flat-list rules of the protocol:
    `K.n` lists (text_list), `K.n.Member` records (record_list, each a Form, so
    `K.n.Sub.m` is record.text_list("Sub")), and `Filter.n.Name`/`Filter.n.Value.m`."""

    def __init__(self, pairs):
        self.pairs = pairs
        self.values = {}
        for key, value in pairs:
            self.values.setdefault(key, value)

    def get(self, key, default=None):
        return self.values.get(key, default)

    def has(self, key):
        return key in self.values

    def required(self, key):
        if key not in self.values:
            raise missing(key)
        return self.values[key]

    def indexes(self, prefix):
        found = set()
        for key in self.values:
            if key.startswith(prefix + "."):
                head = key[len(prefix) + 1:].split(".", 1)[0]
                if head.isascii() and head.isdigit():
                    found.add(int(head))
        return sorted(found)

    def text_list(self, prefix):
        """None when absent; [] for the bare key; else the numbered entries."""
        nums = self.indexes(prefix)
        if nums:
            return [self.values.get("%s.%d" % (prefix, n), "") for n in nums]
        return [] if prefix in self.values else None

    def record_list(self, prefix):
        """Numbered records as sub-forms: Prefix.n.Member -> {"Member": value}."""
        out = []
        for n in self.indexes(prefix):
            head = "%s.%d." % (prefix, n)
            out.append(Form([(k[len(head):], v) for k, v in self.pairs if k.startswith(head)]))
        return out

    def member_list(self, key):
        """The AWS query protocol's `K.member.n` list: None when absent, [] for the bare key."""
        found = self.text_list(key + ".member")
        if found is None and key in self.values:
            return []
        return found

    def member_records(self, key):
        """`K.member.n.Member` records as sub-forms (the AWS query protocol)."""
        return self.record_list(key + ".member")

    def filters(self):
        """[(name, [values])] from Filter.n.Name / Filter.n.Value.m."""
        out = []
        for f in self.record_list("Filter"):
            name = f.get("Name")
            if name is None:
                raise missing("Filter.Name")
            out.append((name, f.text_list("Value") or []))
        return out

    def integer(self, key, default=None):
        value = self.values.get(key)
        if value is None or value == "":
            return default
        try:
            return int(value)
        except ValueError:
            raise invalid(key, value)

    def boolean(self, key):
        value = self.values.get(key)
        if value is None:
            return None
        if value.lower() in ("true", "1"):
            return True
        if value.lower() in ("false", "0"):
            return False
        raise invalid(key, value)


def marker_page(items, form, size=100):
    """One page of `items` for the AWS query protocol's paging: `Marker` (the position, as
    text) and `MaxRecords`; the marker of the next page, or None on the last one."""
    marker = form.get("Marker") or ""
    start = int(marker) if marker.isdigit() else 0
    size = form.integer("MaxRecords") or size
    if size < 1:
        raise invalid("MaxRecords", size)
    return items[start:start + size], (str(start + size) if start + size < len(items) else None)


def apply_filters(objects, filters, fields):
    """Keeps the objects that pass every filter; `fields` maps a filter name to a
    getter (obj -> value compared as text). An unknown filter name is refused."""
    result = []
    for obj in objects:
        keep = True
        for name, values in filters:
            getter = fields.get(name)
            if getter is None:
                raise invalid("Filter.Name", name, "Unknown filter.")
            if values and str(getter(obj)) not in values:
                keep = False
        if keep:
            result.append(obj)
    return result


# ---------------------------------------------------------------- families

# Checks run before every API call, after the due transitions: fn(state, action, form), which may
# refuse the call (raise ApiError). Control paths of modules beside the core: /_fake/<head>...
# -> fn(cloud, method, parts, data). cloud.passing fills both.
CALL_CHECKS = []
CONTROL_ROUTES = {}


class Named:
    """A request parameter that names an object of `kind`: by its ID, or by its `field`. `code`
    is the not-found code (its suffix, or the whole code) of a name no such object holds (the
    kind's own where None); the values of `also` pass without an object (a shared network)."""

    def __init__(self, kind, field=None, code=None, also=()):
        self.kind = kind
        self.field = field
        self.code = code
        self.also = frozenset(also)


_CONDITION = re.compile(r"^(.*)\[(\w+)=([^\]]*)\]$")


class NamedParam:
    """One row of a family's table of named objects (Family.names): where the request holds the
    name, and what it names.

    Query protocols: a form key, where "n" stands for any index ("SecurityGroup.n",
    "NetworkInterface.n.SecurityGroupId.n"), optionally "[Key=value]" (only when the form's Key
    holds that value: ModifyInstanceAttribute's "Value[Attribute=groupId]"). REST protocols:
    "body.<member>" (a member of the JSON body, "body.<member>.<member>" one inside it) or
    "label.<name>" (a label of the path)."""

    def __init__(self, param, named):
        self.named = named if isinstance(named, Named) else Named(named)
        found = _CONDITION.match(param)
        self.condition = (found.group(2), found.group(3)) if found else None
        param = found.group(1) if found else param
        self.param = param
        self.regex = re.compile("^%s$" % ".".join(
            r"\d+" if part == "n" else re.escape(part) for part in param.split(".")))

    def values(self, form):
        if isinstance(form, Form):
            if self.condition and form.get(self.condition[0]) != self.condition[1]:
                return []
            return [v for k, v in form.pairs if self.regex.match(k)]
        where, _, key = self.param.partition(".")
        if where == "label":
            value = (getattr(form, "labels", None) or {}).get(key)
            return [value] if isinstance(value, str) else []
        value = getattr(form, "document", None) if where == "body" else None
        for member in key.split("."):
            value = value.get(member) if isinstance(value, dict) else None
        return [value] if isinstance(value, str) else []


def check_named(state, action, form):
    """Every object that a call's parameters name must exist (the families' tables, Family.names):
    a name no object holds is refused with the kind's not-found code, as the service refuses a
    request naming an object it does not hold, before the handler runs. An empty name names none;
    where the kind's family is not there every name is taken as named, so that the others stand
    without it."""
    for row in state.registry.named.get(action, ()):
        named = row.named
        table = state.tables.get(named.kind)
        if table is None:
            continue
        for value in row.values(form):
            if not value or value in named.also:
                continue
            held = value in table if named.field is None else \
                table.holder(named.field, value) is not None
            if not held:
                raise not_found(named.code or state.registry.kinds[named.kind].not_found, value)


CALL_CHECKS.append(check_named)


class Kind:
    """An object kind: a table in the store, /_fake/objects/<name> and a dump section."""

    def __init__(self, family, name, id_field, not_found):
        self.family = family
        self.name = name
        self.id_field = id_field
        self.not_found = not_found
        self.seed_fn = None
        self.dump_fn = None

    def seeder(self, fn):
        """Decorator: fn(state, spec, region) -> obj adds an object out of band. It
        pops the fields it uses from `spec`; the rest is set on the object as is."""
        self.seed_fn = fn
        return fn

    def dumper(self, fn):
        """Decorator: fn(state, obj) -> JSON value for /_fake/state (default: the
        object without its "_" fields)."""
        self.dump_fn = fn
        return fn


class Family:
    """An API family: registers its actions, kinds, delays and hooks on import."""

    def __init__(self, name, delays=None, secret_params=(), switches=None):
        self.name = name
        self.actions = {}
        self.kinds = {}
        self.delays = dict(delays or {})
        # Behaviours the cloud's documents leave open: name -> the values it may take, the
        # first the default (POST /_fake/config {"switches": {name: value}}).
        self.switches = {k: tuple(v) for k, v in (switches or {}).items()}
        self.secret_params = {p.lower() for p in secret_params}
        self.init_hooks = []
        self.remove_hooks = {}
        self.rename_hooks = {}
        self.named = {}

    def action(self, name):
        """Decorator: handler(state, form, region) -> dict answer body, run under the
        store's lock; an exception undoes every change the call made."""
        def register(fn):
            if name in self.actions:
                raise ValueError("action %s registered twice" % name)
            self.actions[name] = fn
            return fn
        return register

    def kind(self, name, id_field, not_found):
        """Declares a table; `not_found` is the code suffix of its missing objects
        ("Volume" -> "Client.InvalidParameterNotFound.Volume")."""
        kind = Kind(self, name, id_field, not_found)
        self.kinds[name] = kind
        return kind

    def names(self, table):
        """Declares which parameters of which actions name objects of which kinds (NamedParam,
        Named): {action: {param: kind or Named}}. The one check (check_named) reads it before
        every call, in place of a check in each handler."""
        for action, params in table.items():
            rows = self.named.setdefault(action, [])
            rows.extend(NamedParam(param, named) for param, named in params.items())

    def on_init(self, fn):
        """Decorator: fn(state, config) fills the fresh store (start and reset)."""
        self.init_hooks.append(fn)
        return fn

    def on_remove(self, kind):
        """Decorator: fn(state, obj) runs after an object of `kind` (any family's)
        is gone, through a transition or the control path."""
        def register(fn):
            self.remove_hooks.setdefault(kind, []).append(fn)
            return fn
        return register

    def on_rename(self, kind):
        """Decorator: fn(state, obj, old_id) runs after an object of `kind` (any family's)
        took a new ID in place (State.rename)."""
        def register(fn):
            self.rename_hooks.setdefault(kind, []).append(fn)
            return fn
        return register


class Registry:
    """The families of every service, checked for clashes."""

    def __init__(self, services):
        self.families = [f for s in services for f in s.families]
        self.kinds = {}
        self.delays = {}
        self.switches = {}
        self.secret_params = set(SECRET_PARAMS)
        self.named = {}
        # Keys the request log's secret digests are made with: a test asks for it
        # (GET /_fake/digest_key) and compares the digest of the value it configured.
        self.digest_key = secrets.token_hex(16)
        for family in self.families:
            for name, values in family.switches.items():
                if name in self.switches:
                    raise ValueError("switch %s registered twice" % name)
                self.switches[name] = values
            for name, kind in family.kinds.items():
                if name in self.kinds:
                    raise ValueError("object kind %s registered twice" % name)
                self.kinds[name] = kind
            for action, rows in family.named.items():
                if action in self.named:
                    raise ValueError("the names of action %s declared twice" % action)
                if action not in family.actions:
                    raise ValueError("names declared for %s, no action of %s"
                                     % (action, family.name))
                self.named[action] = rows
            for name, value in family.delays.items():
                if name in self.delays:
                    raise ValueError("delay %s registered twice" % name)
                self.delays[name] = float(value)
            self.secret_params |= family.secret_params

    def remove_hooks(self, kind):
        return [fn for f in self.families for fn in f.remove_hooks.get(kind, [])]

    def rename_hooks(self, kind):
        return [fn for f in self.families for fn in f.rename_hooks.get(kind, [])]

    def checked_switches(self, switches):
        if not isinstance(switches, dict):
            raise ValueError("switches must be an object of names and values")
        for name, value in switches.items():
            if name not in self.switches:
                raise ValueError("unknown switch %r (one of %s)" % (name, ", ".join(self.switches)))
            if value not in self.switches[name]:
                raise ValueError("switch %r takes one of %s" % (name, ", ".join(self.switches[name])))
        return dict(switches)

    def checked_delays(self, delays):
        if not isinstance(delays, dict):
            raise ValueError("delays must be an object of names and seconds")
        out = {}
        for name, value in delays.items():
            if name not in self.delays:
                raise ValueError("unknown delay %r (one of %s)" % (name, ", ".join(self.delays)))
            if isinstance(value, bool) or not isinstance(value, (int, float)) \
                    or not 0 <= value <= MAX_DELAY:
                raise ValueError("delay %r must be between 0 and %d seconds" % (name, MAX_DELAY))
            out[name] = float(value)
        return out

    def mask(self, form_pairs):
        out = []
        for key, value in form_pairs:
            if key.rsplit(".", 1)[-1].lower() in self.secret_params:
                value = "****"
            elif key == "AccessKeyId":
                value = value[:4] + "****" if len(value) > 4 else "****"
            out.append([key, value])
        return out

    def digest(self, value):
        """The keyed digest the request log shows of a secret, never the secret itself."""
        return hmac.new(self.digest_key.encode("utf-8"), value.encode("utf-8"),
                        hashlib.sha256).hexdigest()

    def digests(self, pairs):
        """[key, digest] of each secret of `pairs` (the signature is no value of the call)."""
        return [[key, self.digest(value)] for key, value in pairs
                if key.rsplit(".", 1)[-1].lower() in self.secret_params - {"signature"}]


# ---------------------------------------------------------------- state

def set_fields(obj, fields):
    for key, value in fields.items():
        if key not in obj or key.startswith("_"):
            raise ValueError("unknown field %r" % key)
        obj[key] = value


def clean(obj):
    return {k: v for k, v in obj.items() if not k.startswith("_")}


def carry_rename(state, own_kind, keys, ident, name):
    """An object renamed in place is the same object: wherever another kind's object holds its
    ID beside a name, under any of the (ID key, name key) pairs in `keys`, the name becomes the
    new one, as the service reports it."""
    def nodes(node):
        if isinstance(node, dict):
            yield node
            for child in node.values():
                yield from nodes(child)
        elif isinstance(node, list):
            for child in node:
                yield from nodes(child)

    def holding(node):
        return [(n, name_key) for n in nodes(node) for id_key, name_key in keys
                if n.get(id_key) == ident and name_key in n]

    # The store is read in place; only the objects that hold the ID are reached (and journalled).
    for kind, table in state.tables.items():
        if kind != own_kind:
            for obj in table.where(lambda o: holding(o)):
                for node, name_key in holding(obj):
                    node[name_key] = name


class TableEntries:
    """What one call did to one table's entries, so that they can be put back in their order:
    the keys it added, the objects it put in place of others (a replaced key keeps its place),
    and, from its first removal on, the entries as they were before the call. A call that only
    adds and replaces (a create, a change) costs what it touches, not the table."""

    __slots__ = ("table", "added", "replaced", "before")

    def __init__(self, table):
        self.table = table
        self.added = set()
        self.replaced = {}
        self.before = None

    def setting(self, key):
        if self.before is not None or key in self.added or key in self.replaced:
            return
        if dict.__contains__(self.table, key):
            self.replaced[key] = dict.__getitem__(self.table, key)
        else:
            self.added.add(key)

    def removing(self):
        if self.before is None:
            # New keys sit at the end, replaced ones in their places: without them, and with
            # what the replaced keys held (an update keeps a key's place), the entries are the
            # ones before the call.
            before = dict.copy(self.table)
            for key in self.added:
                del before[key]
            before.update(self.replaced)
            self.before = before

    def undo(self):
        table = self.table
        if self.before is not None:
            dict.clear(table)
            dict.update(table, self.before)
            return
        for key in self.added:
            dict.pop(table, key, None)
        for key, obj in self.replaced.items():
            dict.__setitem__(table, key, obj)


# Fields that a change passes through or adds to whether or not it changes a setting: an object's
# state (it is "configuring" until the change is done) and its activity log.
PASSING_FIELDS = ("state", "status", "activities")


class Journal:
    """What one call changed, so that a failing call leaves nothing half done: for each table it
    reached, what it did to the entries (ID to object), and a copy of each object as it was
    when the call first took it. A call costs what it reaches, not the whole store.

    With `checked` (FAKECLOUD_CHECK_READS), the objects that the call read in place
    (Table.scan, Table.where) are copied too, and the call is checked to have changed none of
    them without reaching it first: a change the journal never saw could not be undone."""

    def __init__(self, counter, checked=False):
        self.counter = counter
        self.tables = {}   # id(table) -> its TableEntries
        self.objects = {}  # id(obj) -> (obj, its copy before the call)
        self.added = {}  # id(obj) -> obj: the objects the call put in (none of them to undo)
        self.scanned = {} if checked else None  # id(obj) -> (obj, copy, kind) read in place
        self.unjournalled = []  # kinds of the objects changed before the call reached them

    def entries(self, table):
        found = self.tables.get(id(table))
        if found is None:
            found = self.tables[id(table)] = TableEntries(table)
        return found

    def reached(self, objs):
        for obj in objs:
            if id(obj) not in self.objects:
                self._unchanged_since_scan(obj)
                self.objects[id(obj)] = (obj, copy.deepcopy(obj))

    def changed(self, volatile=()):
        """Whether the call changed what the store holds: an entry added, dropped or put in place
        of another that held other settings, or an object it took that differs from its copy in a
        field that is not the store's own ("_"-led) nor one of `volatile` (a kind's state field: a
        change passes through it)."""
        def differs(obj, before):
            keys = (set(obj) | set(before)) - set(volatile)
            return any(obj.get(k) != before.get(k) for k in keys if not str(k).startswith("_"))

        for entries in self.tables.values():
            table = entries.table
            if entries.before is not None:
                if list(dict.keys(table)) != list(entries.before.keys()):
                    return True
            elif any(dict.__contains__(table, key) for key in entries.added):
                return True
            for key, old in entries.replaced.items():
                now = dict.get(table, key)
                if now is not None and now is not old:
                    if differs(now, self.objects.get(id(old), (old, old))[1]):
                        return True
        return any(differs(obj, before) for obj, before in self.objects.values())

    def scanning(self, table, objs):
        """Check mode: a copy of each object that the call reads in place."""
        for obj in objs:
            key = id(obj)
            if key not in self.objects and key not in self.scanned and key not in self.added:
                self.scanned[key] = (obj, copy.deepcopy(obj), table.kind)

    def _unchanged_since_scan(self, obj):
        if self.scanned is not None:
            seen = self.scanned.pop(id(obj), None)
            if seen is not None and seen[1] != obj:
                self.unjournalled.append(seen[2])

    def changed_in_place(self):
        """Check mode: the kinds of the objects the call changed while it only read them."""
        kinds = self.unjournalled + [kind for obj, before, kind in (self.scanned or {}).values()
                                     if obj != before]
        return sorted(set(kinds))

    def undo(self):
        """Every table back to its entries, in their order, and every object it took (a dict,
        as the store's objects are) back to what it held, in place: a reference to it stays
        good."""
        for entries in self.tables.values():
            entries.undo()
        for obj, before in self.objects.values():
            obj.clear()
            obj.update(before)


class Table(dict):
    """One kind's objects by ID. While a call runs, each object the table hands out or lets go
    is copied once into the call's journal before the caller can change it (a look-up by ID,
    a listing, a removal), and each entry it adds or drops is undone with the table.

    `scan` and `where` read the objects in place, without copying them: a check that a name is
    free, a look-up by another field, a hook that looks for what refers to a removed object. What
    such a call changes it reaches through the table (by ID, or the objects `where` hands out)."""

    __slots__ = ("state", "kind")

    def __init__(self, state, kind=None):
        super().__init__()
        self.state = state
        self.kind = kind

    def _reached(self, objs):
        journal = self.state.journal
        if journal is not None:
            journal.reached(objs)

    def _setting(self, key, value):
        journal = self.state.journal
        if journal is not None:
            journal.entries(self).setting(key)
            old = dict.get(self, key, Table._NONE)
            if old is not Table._NONE:
                journal.reached((old,))
            if old is not value:
                journal.added[id(value)] = value

    def _removing(self, objs):
        journal = self.state.journal
        if journal is not None:
            journal.entries(self).removing()
            journal.reached(objs)

    def _in_place(self):
        self.scan()
        return dict.items(self)

    def scan(self):
        """Every object, in place and for reading only (nothing is journalled)."""
        journal = self.state.journal
        if journal is not None and journal.scanned is not None:
            journal.scanning(self, dict.values(self))
        return dict.values(self)

    def where(self, test):
        """The objects for which test(obj) holds, in the table's order: `test` reads each object
        in place, and each object that passes is handed out as a look-up by ID would be."""
        return [self[key] for key, obj in list(self._in_place()) if test(obj)]

    def keys_where(self, test):
        """The keys of the objects for which test(obj) holds, in the table's order (`test` reads
        each object in place): for a caller that removes them."""
        return [key for key, obj in self._in_place() if test(obj)]

    def holder(self, field, value):
        """The first object whose `field` holds `value` (as `first`), or None."""
        items = self._in_place()
        try:
            # At the list's own speed where every object has the field.
            at = list(map(operator.itemgetter(field), dict.values(self))).index(value)
        except KeyError:
            return next((self[key] for key, obj in items if obj.get(field) == value), None)
        except ValueError:
            return None
        return self[list(dict.keys(self))[at]]

    def first(self, test):
        """The first object for which test(obj) holds (as `where`), or None."""
        for key, obj in self._in_place():
            if test(obj):
                return self[key]
        return None

    def __getitem__(self, key):
        obj = dict.__getitem__(self, key)
        self._reached((obj,))
        return obj

    def get(self, key, default=None):
        if dict.__contains__(self, key):
            return self[key]
        return default

    def values(self):
        self._reached(dict.values(self))
        return dict.values(self)

    def items(self):
        self._reached(dict.values(self))
        return dict.items(self)

    def __setitem__(self, key, value):
        self._setting(key, value)
        dict.__setitem__(self, key, value)

    def __delitem__(self, key):
        self._removing((dict.__getitem__(self, key),))
        dict.__delitem__(self, key)

    _NONE = object()

    def pop(self, key, default=_NONE):
        if dict.__contains__(self, key):
            obj = dict.__getitem__(self, key)
            self._removing((obj,))
            dict.__delitem__(self, key)
            return obj
        if default is Table._NONE:
            raise KeyError(key)
        return default

    def popitem(self):
        self._removing(dict.values(self))
        return dict.popitem(self)

    def setdefault(self, key, default=None):
        if dict.__contains__(self, key):
            return self[key]
        self[key] = default
        return default

    def update(self, *args, **kwargs):
        for key, value in dict(*args, **kwargs).items():
            self[key] = value

    def clear(self):
        self._removing(dict.values(self))
        dict.clear(self)

    def copy(self):
        return dict(self.items())

    def __reduce_ex__(self, protocol):
        # A copy of a table (a test's, a dump's) is a plain dict of its objects.
        return (dict, (list(self.items()),))


def checked_removals(value):
    """The seconds every removal takes (POST /_fake/config {"removals": s}), or None."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value < 0:
        raise ValueError("removals must be a number of seconds, or null")
    return float(value)


class State:
    """All objects of the fake cloud; every access holds the lock. Objects are
    dicts in per-kind tables keyed by their id field; fields starting with "_"
    are the store's own and never shown."""

    def __init__(self, config, registry):
        self.lock = threading.RLock()
        self.registry = registry
        self.delays = dict(registry.delays)
        self.delays.update(registry.checked_delays(config.get("delays", {})))
        self.switches = {name: values[0] for name, values in registry.switches.items()}
        self.switches.update(registry.checked_switches(config.get("switches", {})))
        # Seconds every removal takes in place of its family's delay (None: each its own).
        self.removals = checked_removals(config.get("removals"))
        self.tables = {name: Table(self, name) for name in registry.kinds}
        self.counter = 0
        self.scheduled = 0  # steps set so far (advance looks for the new ones)
        self.stepping = {}  # id(obj) -> (obj, the step set): the objects that carry a step (or did)
        # The journal of the call that runs (None between calls: the control path, seeding and
        # the delayed transitions change the store for good).
        self.journal = None
        for family in registry.families:
            for hook in family.init_hooks:
                hook(self, config)
        seed = config.get("seed", {})
        for name in registry.kinds:
            for obj in seed.get(name, []):
                self.seed(name, obj, DEFAULT_REGION)

    def next_number(self):
        self.counter += 1
        return self.counter

    def unique(self, prefix):
        return "%s-%08x" % (prefix, secrets.randbits(32))

    # ---- tables

    def table(self, kind):
        return self.tables[kind]

    def find(self, kind, ident):
        """The object, or the kind's not-found error."""
        table = self.tables[kind]
        if ident not in table:
            raise not_found(self.registry.kinds[kind].not_found, ident)
        return table[ident]

    def select(self, form, param, kind):
        """The objects named by the flat list `param` (all when it names none)."""
        names = form.text_list(param)
        if names:
            return [self.find(kind, n) for n in dict.fromkeys(names)]
        return list(self.tables[kind].values())

    def described(self, form, param, kind, filters):
        """What a Describe call answers: select() narrowed by the form's filters."""
        return apply_filters(self.select(form, param, kind), form.filters(), filters)

    def remove(self, kind, ident):
        obj = self.tables[kind].pop(ident)
        for hook in self.registry.remove_hooks(kind):
            hook(self, obj)
        return obj

    def rename(self, kind, obj, new_id):
        table = self.tables[kind]
        old_id = obj[self.registry.kinds[kind].id_field]
        del table[old_id]
        obj[self.registry.kinds[kind].id_field] = new_id
        table[new_id] = obj
        for hook in self.registry.rename_hooks(kind):
            hook(self, obj, old_id)

    # ---- lazy state transitions: objects carry one (deadline, updates, remove) step.

    def schedule(self, obj, delay_name, updates, remove=False):
        """After the delay `delay_name`, applies `updates` (a dict of fields, or a
        function of the object) or, with `remove`, deletes the object (after `removals`
        seconds where those are set)."""
        seconds = self.removals if remove and self.removals is not None else \
            self.delays[delay_name]
        self.step_at(obj, time.monotonic() + float(seconds), updates, remove)

    def step_at(self, obj, deadline, updates, remove=False):
        """The object's one step, at the monotonic time `deadline` (schedule's, and a hold's of
        the control path). Every step is set through here: the store keeps the objects that have
        one, so that finding the due ones costs what they are, not the store."""
        obj["_next"] = step = (deadline, updates, remove)
        self.stepping[id(obj)] = (obj, step)
        self.scheduled += 1

    def undo(self, journal):
        """A failed call's changes undone: the objects it reached are back, with their steps
        (copies of the steps they had)."""
        journal.undo()
        self.counter = journal.counter
        for obj, _ in journal.objects.values():
            if obj.get("_next") is not None:
                self.stepping[id(obj)] = (obj, obj["_next"])

    def unregistered_steps(self):
        """The kinds of the objects that carry a step not set through step_at (the self-tests
        check that there are none: advance would never take such a step)."""
        def registered(obj):
            entry = self.stepping.get(id(obj))
            return entry is not None and entry[1] is obj["_next"]
        return sorted({kind for kind, table in self.tables.items() for obj in dict.values(table)
                       if obj and obj.get("_next") is not None and not registered(obj)})

    def advance(self, settle=False):
        """Applies the transitions that are due (all of them when settling), table by table and
        in each in the order of its objects."""
        now = float("inf") if settle else time.monotonic()
        due = self._due(now)
        if not due:
            return
        for kind, table in self.tables.items():
            keys_due = due.get(kind)
            if not keys_due:
                continue
            keys = list(dict.keys(table))
            if len(keys_due) > 1:
                keys_due.sort(key=keys.index)
            scheduled = self.scheduled
            for key in keys_due:
                self._step(kind, table, key, now)
                if self.scheduled != scheduled:
                    # A transition set another step, which may be due now: every object after
                    # this one is looked at, and the tables after this one again.
                    for later in keys[keys.index(key) + 1:]:
                        self._step(kind, table, later, now)
                    due = self._due(now)
                    break

    def _due(self, now):
        """{kind: [keys]} of the objects whose step is due; the objects that carry no step any
        more, or are in no table, are let go."""
        due = {}
        for ident, (obj, _) in list(self.stepping.items()):
            step = obj.get("_next")
            if step is not None and step[0] > now:
                continue
            place = self._place(obj) if step is not None else None
            if place is None:
                del self.stepping[ident]
                continue
            due.setdefault(place[0], []).append(place[1])
        return due

    def _place(self, obj):
        """(kind, key) of the table entry that holds `obj`, or None: by its ID field, else by a
        look through every table (an entry whose key is not its ID)."""
        for kind, info in self.registry.kinds.items():
            key = obj.get(info.id_field)
            if key is not None and dict.get(self.tables[kind], key) is obj:
                return kind, key
        for kind, table in self.tables.items():
            for key, held in dict.items(table):
                if held is obj:
                    return kind, key
        return None

    def _step(self, kind, table, key, now):
        """The object under `key` takes its step if that is due."""
        obj = dict.get(table, key)
        step = obj.get("_next") if obj else None
        if step is None or step[0] > now:
            return
        obj.pop("_next")
        if step[2]:
            self.remove(kind, key)
        elif callable(step[1]):
            step[1](obj)
        else:
            obj.update(step[1])

    # ---- out-of-band objects (control path and seeding)

    def seed(self, kind, spec, region):
        """Adds an object out of band, in its settled state; `spec` holds the
        record's own field names (as the state dump shows them)."""
        info = self.registry.kinds[kind]
        if info.seed_fn is None:
            raise ValueError("objects of the kind %r cannot be added" % kind)
        spec = dict(spec)
        region = spec.pop("region", region)
        obj = info.seed_fn(self, spec, region)
        obj.pop("_next", None)
        try:
            set_fields(obj, spec)
        except ValueError:
            table = self.tables[kind]
            del table[next(k for k, v in table.items() if v is obj)]
            raise
        return obj

    def dump_kind(self, kind):
        dumper = self.registry.kinds[kind].dump_fn
        return [dumper(self, o) if dumper else clean(o) for o in self.tables[kind].values()]

    def dump(self):
        self.advance()
        out = {kind: self.dump_kind(kind) for kind in self.tables}
        out["delays"] = dict(self.delays)
        out["switches"] = dict(self.switches)
        return out


# ---------------------------------------------------------------- services

def collect_actions(families):
    """The actions of a service's families by name; a name registered twice is refused."""
    actions = {}
    for family in families:
        for action, handler in family.actions.items():
            if action in actions:
                raise ValueError("action %s registered twice" % action)
            actions[action] = handler
    return actions


class QueryService:
    """A service on the query protocol: form POST to `path` on hosts matching
    `host_re` (group 1: the region), signature version 2, a "Version" parameter,
    XML answers. Another protocol subclasses this and overrides parse,
    authenticate, check and the two documents."""

    def __init__(self, name, host_re, path, version, namespace, families):
        self.name = name
        self.host_re = re.compile(host_re)
        self.path = path
        self.version = version
        self.namespace = namespace
        self.families = list(families)
        self.actions = collect_actions(self.families)

    def region_of(self, host):
        match = self.host_re.match(host)
        return match.group(1) if match else None

    def parse(self, body, content_type):
        if content_type != "application/x-www-form-urlencoded":
            raise ApiError("Client.MalformedRequest",
                           "The body must be application/x-www-form-urlencoded.")
        try:
            pairs = urllib.parse.parse_qsl(body.decode("utf-8"), keep_blank_values=True,
                                           errors="strict")
        except (UnicodeDecodeError, ValueError) as exc:
            raise ApiError("Client.MalformedQueryString", "The form cannot be read: %s" % exc)
        return Form(pairs)

    def authenticate(self, cloud, form, host, path):
        sigv2_check(cloud.credentials, cloud.max_skew, form, host, path)

    def check(self, action, form):
        """Refuses an unknown action or a wrong "Version", in that order."""
        if action not in self.actions:
            raise ApiError("Client.InvalidAction",
                           "The action '%s' is not valid for this web service." % action)
        if form.get("Version") != self.version:
            raise invalid("Version", form.get("Version", ""))

    def reads(self, action, form):
        """The action only reads the store (a describe, a get, a listing)."""
        return READ_ACTION_RE.match(action) is not None

    def success(self, action, request_id, body):
        if isinstance(body, QueryResult):
            return query_success_document(action, request_id, body, self.namespace)
        if isinstance(body, Rendered):
            return body.document(request_id)
        return success_document(action, request_id, body, self.namespace)

    def error(self, code, message, request_id):
        return error_document(code, message, request_id)


class QueryResult(dict):
    """An answer that a handler gives in the load-balancer style of the computing API:
    <ActionResult> with ResponseMetadata beside it and "member" list entries."""


class AwsQueryService(QueryService):
    """A service on the AWS query protocol: form POST to "/" (the endpoint's path), signed with
    AWS Signature Version 4 for `signing_name` and the host's region, answers wrapped in
    <ActionResult> with ResponseMetadata, lists as "member" or named entries (`Entries`), and
    the ErrorResponse/Error error document."""

    def __init__(self, name, host_re, path, version, namespace, families, signing_name):
        super().__init__(name, host_re, path, version, namespace, families)
        self.signing_name = signing_name

    def authenticate(self, cloud, form, host, path):
        region = self.region_of(host)
        if region is None and not cloud.strict_host:
            region_check = None
        else:
            region_check = region
        sigv4_check(cloud.credentials, cloud.max_skew, form.request, self.signing_name,
                    region_check)

    def success(self, action, request_id, body):
        return query_success_document(action, request_id, body, self.namespace)

    def error(self, code, message, request_id):
        return query_error_document(code, message, request_id)


# ---------------------------------------------------------------- faults

def text_map(value, refusal):
    """A copy of `value`, a dict of texts to texts; anything else is refused with `refusal`."""
    if not isinstance(value, dict) or not all(
            isinstance(k, str) and isinstance(v, str) for k, v in value.items()):
        raise ValueError(refusal)
    return dict(value)

FAULT_KINDS = ("error", "server", "malformed", "delay", "drop", "empty", "echo")


class Sent:
    """What a request sent, for a fault that quotes it: the body as it came (escapes and all) and
    `param(name)`, a parameter's value as the service reads it (None when absent)."""

    def __init__(self, body, param):
        self.body = body
        self.param = param


def echo_message(fault, sent):
    """The message of an "echo" fault: its own text, then the request body as sent or, with
    "parameter", that parameter's value as read (with "line": only that line of it, from 1)."""
    if not fault["parameter"]:
        return "%s %s" % (fault["message"], sent.body if sent else "")
    value = (sent.param(fault["parameter"]) if sent else None) or ""
    if fault["line"]:
        lines = value.splitlines()
        value = lines[fault["line"] - 1] if len(lines) >= fault["line"] else ""
    return "%s %s" % (fault["message"], value)


def done_before_fault(work):
    """A fault with "after": the action's work is done, its answer (or refusal) lost."""
    try:
        work()
    except ApiError:
        pass


def _request_spec(spec, what):
    """A request's description in a fault: {"action": A, "with": {param: value or null}}."""
    if spec is None:
        return None
    if isinstance(spec, str):
        spec = {"action": spec}
    with_ = spec.get("with") or {}
    if not isinstance(spec, dict) or not isinstance(with_, dict):
        raise ValueError("%s names a request: an action, or {\"action\": ..., \"with\": {...}}"
                         % what)
    count = spec.get("count", 1)
    if not isinstance(count, int) or count < 1:
        raise ValueError("%s: count must be a positive integer" % what)
    # "ever": such requests that arrived before the held one count too.
    return {"action": spec.get("action", "*"), "with": dict(with_), "count": count,
            "ever": bool(spec.get("ever", False))}


# The parameters that differ between two sendings of one request: its signing and its time.
SENDING_PARAMS = re.compile(r"(?i)^(Signature\w*|Timestamp|Expires|AccessKeyId|AWSAccessKeyId|"
                            r"X-Amz-\w+)$")


def sending_key(action, pairs, *more):
    """What makes a request the same request when it is sent again: its action, its parameters
    but those of the sending (SENDING_PARAMS), and what else the caller names (a REST request's
    method, path and body)."""
    return (action, tuple(sorted((k, v) for k, v in pairs if not SENDING_PARAMS.match(k))),
            more)


def request_matches(spec, action, pairs):
    """The request (its action and its parameters, `pairs`) is one `spec` describes: its action,
    carrying each parameter of "with" (a null value: any) in one of its pairs (the items of a
    REST body's list share their list's key)."""
    if spec["action"] not in ("*", action):
        return False
    return all(any(pk == k and (v is None or pv == v) for pk, pv in pairs)
               for k, v in spec["with"].items())


class Arrivals:
    """Which requests have arrived, for a delay that lasts until another request arrives."""

    def __init__(self):
        self.cond = threading.Condition()
        self.seen = []  # (number, action, pairs)
        self.count = 0

    def arrive(self, action, pairs):
        with self.cond:
            self.count += 1
            self.seen.append((self.count, action, list(pairs)))
            self.cond.notify_all()
            return self.count

    def wait_for(self, spec, after, timeout):
        """Waits until `spec["count"]` requests `spec` describes (one by default) have arrived
        after number `after` (with "ever", at any time; at most `timeout` seconds)."""
        deadline = time.monotonic() + timeout
        if spec.get("ever"):
            after = 0
        with self.cond:
            while sum(n > after and request_matches(spec, a, p)
                      for n, a, p in self.seen) < spec.get("count", 1):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)
            return True


class Faults:
    """Queued faults: each matches an Action (or "*") for its next `count` calls, and, with
    "with", only calls carrying those parameters."""

    def __init__(self):
        self.lock = threading.Lock()
        self.items = []
        self.serial = 0
        # fault id -> the requests (sending_key) that took it, for "first_sending".
        self.taken = {}

    def add(self, spec):
        kind = spec.get("kind", "error")
        if kind not in FAULT_KINDS:
            raise ValueError("unknown fault kind %r (one of %s)" % (kind, ", ".join(FAULT_KINDS)))
        count = spec.get("count", 1)
        if count is not None and (not isinstance(count, int) or count < 1):
            raise ValueError("count must be a positive integer or null (unlimited)")
        delay = float(spec.get("delay", 0))
        if delay < 0 or delay > 600:
            raise ValueError("delay must be between 0 and 600 seconds")
        until = _request_spec(spec.get("until"), "until")
        linger = float(spec.get("linger", 0))
        if linger < 0 or linger > 60:
            raise ValueError("linger must be between 0 and 60 seconds")
        with_ = spec.get("with") or {}
        if not isinstance(with_, dict):
            raise ValueError("with maps parameters to values (null: any value)")
        status = int(spec.get("status", 503 if kind == "server" else
                              500 if kind in ("error", "empty") else
                              400 if kind == "echo" else 200))
        line = spec.get("line")
        if line is not None and (not isinstance(line, int) or line < 1):
            raise ValueError("line must be a positive integer")
        if not 100 <= status <= 599:
            raise ValueError("status must be an HTTP status code")
        quote = spec.get("quote", False)
        if not isinstance(quote, (bool, str)):
            raise ValueError("quote is true (the body as sent) or a parameter (the body from its "
                             "pair on)")
        with self.lock:
            self.serial += 1
            fault = {"id": self.serial, "action": spec.get("action", "*"), "kind": kind,
                     "count": count, "status": status, "delay": delay,
                     # Only a request's first sending takes it; `count` counts requests.
                     "first_sending": bool(spec.get("first_sending", False)),
                     "code": spec.get("code", "Client.InvalidParameterValue" if kind == "echo"
                                      else "Server.InternalError"),
                     # What an "echo" fault quotes: the body as sent, or one parameter; a
                     # "server" fault with "quote" quotes it too, in its page ("plain": a
                     # line of text instead of HTML).
                     "parameter": spec.get("parameter"), "line": line,
                     "quote": quote,
                     "plain": bool(spec.get("plain", False)),
                     "message": spec.get("message", "An injected fault."),
                     # The action is done first and its answer lost to the fault.
                     "after": bool(spec.get("after", False)),
                     # Only calls that carry these parameters (a null value: any).
                     "with": dict(with_),
                     # A delay that ends once such a request arrives (`delay`: at most); with
                     # another kind, the fault is held so long before it acts.
                     "until": until,
                     # How long a delay "after" with "until" holds its answer once that
                     # request has arrived.
                     "linger": linger}
            self.items.append(fault)
            return dict(fault)

    def take(self, action, pairs=(), more=()):
        """The first queued fault that takes this request, or None. `more`: what else makes it
        the same request when it is sent again (sending_key), for the faults that take a
        request's first sending only."""
        key = None
        with self.lock:
            for fault in self.items:
                if request_matches(fault, action, pairs):
                    if fault["first_sending"]:
                        key = key or sending_key(action, pairs, *more)
                        taken = self.taken.setdefault(fault["id"], set())
                        if key in taken:
                            continue
                        taken.add(key)
                    if fault["count"] is not None:
                        fault["count"] -= 1
                        if fault["count"] == 0:
                            self.items.remove(fault)
                            self.taken.pop(fault["id"], None)
                    return dict(fault)
        return None

    def list(self):
        with self.lock:
            return [dict(f) for f in self.items]

    def clear(self):
        with self.lock:
            self.items.clear()
            self.taken.clear()


# ---------------------------------------------------------------- the cloud

class FakeCloud:
    def __init__(self, config, services):
        self.config = config
        self.services = list(services)
        self.registry = Registry(self.services)
        self.credentials = {"FAKEACCESSKEY": "FAKESECRETKEY"}
        self.max_skew = 900.0
        self.strict_host = True
        # Codes answered in place of others (a cloud that spells a not-found code its own way).
        self.respelt_codes = {}
        self.state = State(config, self.registry)
        # With regions apart, every region but the default one keeps objects of its own (as
        # regions of the cloud do), made on its first call; else all regions share one.
        self.regions_apart = False
        self.region_states = {}
        self.region_lock = threading.Lock()
        # Every read is checked to leave the store as it found it (the self-tests set this).
        self.check_reads = os.environ.get("FAKECLOUD_CHECK_READS") == "1"
        self.configure({k: v for k, v in config.items()
                        if k in ("credentials", "max_skew", "strict_host", "respelt_codes",
                                 "regions_apart")})
        self.faults = Faults()
        self.arriving = Arrivals()
        for fault in config.get("faults", []):
            self.faults.add(fault)
        self.log_lock = threading.Lock()
        # The request log, in the order the requests arrived: each entry carries "seq", the
        # number its request took when it was accepted, and joins the log once its answer is
        # decided (before the answer leaves), so a client that has its answer finds the entry.
        # Requests handled at once (or a dropped connection and the next one) end in any
        # order; their numbers do not depend on that.
        self.requests = []
        self.arrivals = 0
        self.cleared = 0  # entries numbered up to this one were cleared before they ended

    def route(self, host, path):
        """(service, region) for a request; region None when no host pattern matches
        (the first service on the path answers then, unless strict_host)."""
        at_path = [s for s in self.services if s.path == path]
        for service in at_path:
            region = service.region_of(host)
            if region:
                return service, region
        return (at_path[0], None) if at_path else (None, None)

    def route_rest(self, host, path):
        """(service, region) of the REST service whose host this is (region None for a global
        service), or, unless strict_host, whose path prefix the path has; (None, None) else."""
        rest_services = [s for s in self.services if getattr(s, "rest", False)]
        for service in rest_services:
            matched, region = service.matches(host)
            if matched:
                return service, region
        if not self.strict_host:
            for service in rest_services:
                if path.startswith(service.path_prefix) and service.path_prefix != "/":
                    return service, None
        return None, None

    def log_entry(self, **fields):
        """A request's log entry, numbered now (when the request is accepted)."""
        with self.log_lock:
            self.arrivals += 1
            return dict({"seq": self.arrivals, "time": now_text()}, **fields)

    def record(self, entry):
        with self.log_lock:
            if entry["seq"] <= self.cleared:
                return
            bisect.insort(self.requests, entry, key=lambda e: e["seq"])
            del self.requests[:-REQUEST_LOG_LIMIT]

    def clear_log(self):
        """Empties the request log; requests that arrived before this never join it."""
        with self.log_lock:
            self.requests.clear()
            self.cleared = self.arrivals

    def state_of(self, region):
        """The objects of `region`."""
        if not self.regions_apart or region in (None, DEFAULT_REGION):
            return self.state
        with self.region_lock:
            state = self.region_states.get(region)
            if state is None:
                # The default region's seed stays there; delays and switches hold everywhere.
                state = State({k: v for k, v in self.config.items() if k != "seed"},
                              self.registry)
                with self.state.lock:
                    state.delays.update(self.state.delays)
                    state.switches.update(self.state.switches)
                self.region_states[region] = state
            return state

    def all_states(self):
        with self.region_lock:
            return [self.state] + list(self.region_states.values())

    def reset(self):
        with self.state.lock:
            self.state = State(self.config, self.registry)
        with self.region_lock:
            self.region_states = {}
        self.faults.clear()
        self.clear_log()
        CLOCK.reset()

    def configure(self, spec):
        if "delays" in spec:
            delays = self.registry.checked_delays(spec["delays"])
            for state in self.all_states():
                with state.lock:
                    state.delays.update(delays)
        if "switches" in spec:
            switches = self.registry.checked_switches(spec["switches"])
            for state in self.all_states():
                with state.lock:
                    state.switches.update(switches)
        if "removals" in spec:
            removals = checked_removals(spec["removals"])
            for state in self.all_states():
                with state.lock:
                    state.removals = removals
        if "credentials" in spec:
            self.credentials = text_map(spec["credentials"],
                                        "credentials must map access keys to secret keys")
        if "max_skew" in spec:
            self.max_skew = float(spec["max_skew"])
        if "strict_host" in spec:
            self.strict_host = bool(spec["strict_host"])
        if "respelt_codes" in spec:
            self.respelt_codes = text_map(spec["respelt_codes"],
                                          "respelt_codes must map codes to the codes answered")
        if "regions_apart" in spec:
            self.regions_apart = bool(spec["regions_apart"])
        if "clock" in spec:
            CLOCK.configure(spec["clock"])

    def respelt(self, err):
        """`err` with the code that respelt_codes answers in place of its own."""
        code = self.respelt_codes.get(err.code)
        return err if code is None else ApiError(code, err.message, err.status, err.headers)

    def call(self, service, action, form, region, entry=None):
        """Runs `action`; a write records in `entry` (a request log entry) whether it changed
        what the store holds ("changed"), beside a state a change passes through."""
        service.check(action, form)
        handler = service.actions[action]
        state = self.state_of(region)
        with state.lock:
            if self.check_reads and state.unregistered_steps():
                raise ApiError("Server.InternalError", "fakecloud: objects of %s carry a step "
                               "not set through State.schedule or step_at"
                               % ", ".join(state.unregistered_steps()), 500)
            state.advance()
            for check in CALL_CHECKS:
                check(state, action, form)
            if service.reads(action, form):
                # A read changes nothing, so it has nothing to undo.
                if not self.check_reads:
                    return handler(state, form, region)
                before = copy.deepcopy(state.tables)
                try:
                    return handler(state, form, region)
                finally:
                    changed = [k for k, table in state.tables.items() if before[k] != table]
                    if changed:
                        raise ApiError("Server.InternalError", "fakecloud: the read %s changed "
                                       "the store (%s)" % (action, ", ".join(changed)), 500)
            # A failing call leaves no half-done change: the journal keeps what it reached.
            state.journal = journal = Journal(state.counter, checked=self.check_reads)
            try:
                try:
                    result = handler(state, form, region)
                finally:
                    self.check_in_place(action, journal)
                if entry is not None:
                    entry["changed"] = journal.changed(PASSING_FIELDS)
                return result
            except Exception:
                state.undo(journal)
                raise
            finally:
                state.journal = None

    def check_in_place(self, action, journal):
        """Check mode: a call that changed objects it only read in place is the fake's fault (the
        journal could not undo it), answered so (the call is undone as far as it can be)."""
        changed = journal.changed_in_place() if self.check_reads else []
        if changed:
            raise ApiError("Server.InternalError", "fakecloud: the call %s changed objects it "
                           "only read in place (%s)" % (action, ", ".join(changed)), 500)


# ---------------------------------------------------------------- HTTP

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fakecloud/1.0"
    timeout = 120

    # The log entry of the request being answered; it joins the request log when the answer
    # starts (or the connection is dropped), so it is there once the client has the answer.
    pending_entry = None

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("fakecloud: " + (fmt % args) + "\n")

    def begin_entry(self, **fields):
        self.pending_entry = self.cloud.log_entry(**fields)
        return self.pending_entry

    def record_entry(self):
        entry, self.pending_entry = self.pending_entry, None
        if entry is not None:
            self.cloud.record(entry)

    def send_response(self, code, message=None):
        self.record_entry()
        # A server going away as it drains answers the requests it has taken, each the last on
        # its connection.
        if self.server.draining:
            self.close_connection = True
        super().send_response(code, message)

    def date_time_string(self, timestamp=None):
        # The Date header tells the cloud's clock.
        return super().date_time_string(CLOCK.time() if timestamp is None else timestamp)

    @property
    def cloud(self):
        return self.server.cloud

    def send(self, status, body, content_type="text/xml;charset=UTF-8"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.close_header()
        self.end_headers()
        self.wfile.write(data)

    def close_header(self):
        # A server that closes the connection after its answer says so: a client that took the
        # connection for another request might write to it as it closes, and could not tell
        # whether that request was read.
        if self.close_connection:
            self.send_header("Connection", "close")

    def send_json(self, status, value):
        self.send(status, json.dumps(value, indent=1, sort_keys=True) + "\n",
                  "application/json")

    def read_body(self):
        # After a refused body the connection's byte stream is no longer in step.
        keep = self.close_connection
        self.close_connection = True
        body = self._read_body()
        self.close_connection = keep
        return body

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            raise ApiError("Client.MalformedRequest", "Chunked bodies are not accepted.", 411)
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            size = int(length)
        except ValueError:
            raise ApiError("Client.MalformedRequest", "The Content-Length is not a number.")
        if size < 0 or size > MAX_BODY:
            raise ApiError("Client.MalformedRequest", "The request body is too large.", 413)
        return self.rfile.read(size)

    # ---- HTTP verbs

    def parse_request(self):
        # A request of the APIs that comes while the answers are held waits for the hold's end
        # (POST /_fake/outage "hold"), read as far as its headers; the control path never waits.
        if not super().parse_request():
            return False
        with self.server.connections_lock:
            self.server.busy.add(self.connection)
        if not urllib.parse.urlsplit(self.path).path.startswith("/_fake/"):
            self.server.wait_for_answers()
        return True

    def handle_one_request(self):
        try:
            super().handle_one_request()
        finally:
            with self.server.connections_lock:
                self.server.busy.discard(self.connection)

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/_fake/"):
            return self.control("POST", path)
        if self.rest_api("POST"):
            return
        service, region = self.cloud.route(self.headers.get("Host", ""), path)
        if service is None:
            return self.refuse(ApiError("Client.InvalidAction",
                                        "No service at the path '%s'." % path, 404))
        self.api(service, region, path)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/_fake/"):
            return self.control("GET", path)
        if not self.rest_api("GET"):
            self.refuse(ApiError("Client.InvalidAction", "Use POST on /api/.", 405))

    def do_DELETE(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/_fake/"):
            return self.control("DELETE", path)
        if not self.rest_api("DELETE"):
            self.refuse(ApiError("Client.InvalidAction", "Use POST on /api/.", 405))

    def do_PUT(self):
        if not self.rest_api("PUT"):
            self.refuse(ApiError("Client.InvalidAction", "Use POST on /api/.", 405))

    def do_HEAD(self):
        if not self.rest_api("HEAD"):
            self.refuse(ApiError("Client.InvalidAction", "Use POST on /api/.", 405))

    def do_PATCH(self):
        if not self.rest_api("PATCH"):
            self.refuse(ApiError("Client.InvalidAction", "Use POST on /api/.", 405))

    def rest_api(self, method):
        """Serves the request when a REST service owns its host (or, unless strict_host, its
        path); False when none does."""
        path = urllib.parse.urlsplit(self.path).path
        service, region = self.cloud.route_rest(self.headers.get("Host", ""), path)
        if service is None:
            return False
        from cloud import rest  # the REST core builds on this module
        rest.serve(self, service, region, method)
        return True

    def refuse(self, err, service=None):
        # The body of a refused request is not read, so the connection cannot go on.
        self.close_connection = True
        self.api_error(service or self.cloud.services[0], err)

    def api_error(self, service, err, request_id=None):
        request_id = request_id or str(uuid.uuid4())
        self.send(err.status, service.error(err.code, err.message, request_id))

    # ---- the APIs

    def api(self, service, region, path):
        request_id = str(uuid.uuid4())
        host = self.headers.get("Host", "")
        entry = self.begin_entry(request_id=request_id, host=host, path=self.path, action=None,
                                 params=[], status=None, code=None, fault=None)
        try:
            body = self.read_body()
            ctype = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
            form = service.parse(body, ctype)
            # What a header signature covers (signature version 4).
            form.request = SignedRequest(self.command, self.path, self.headers.items(), body)
            entry["params"] = self.cloud.registry.mask(form.pairs)
            entry["digests"] = self.cloud.registry.digests(form.pairs)
            entry["action"] = action = form.get("Action")
            service.authenticate(self.cloud, form, host, path)
            for key, value in form.pairs:
                if NOT_XML_RE.search(key) or NOT_XML_RE.search(value):
                    raise ApiError("Client.InvalidParameterValue",
                                   "A parameter holds a control character.")
            if not action:
                raise missing("Action")
            if region is None:
                if self.cloud.strict_host:
                    raise ApiError("Client.InvalidEndpoint", "The host '%s' is not a %s "
                                   "endpoint ({region}.%s.api.{domain})."
                                   % (host, service.name, service.name))
                region = DEFAULT_REGION
            arrived = self.cloud.arriving.arrive(action, form.pairs)
            fault = self.cloud.faults.take(action, form.pairs)
            # A delay "after": the action is done at once, its answer held (an answer on its way
            # while other requests come and go).
            held = fault if fault and fault["kind"] == "delay" and fault["after"] else None
            if fault and not held:
                entry["fault"] = fault["kind"]
                if fault["until"]:
                    self.cloud.arriving.wait_for(fault["until"], arrived, fault["delay"])
                if fault["kind"] == "delay" and fault["until"]:
                    pass
                elif fault["kind"] == "delay":
                    time.sleep(fault["delay"])
                else:
                    if fault["after"]:
                        done_before_fault(
                            lambda: self.cloud.call(service, action, form, region, entry))
                    sent = Sent(body.decode("utf-8", "replace"), form.get)
                    return self.inject(service, fault, action, request_id, entry, sent)
            result = self.cloud.call(service, action, form, region, entry)
            if held:
                entry["fault"] = held["kind"]
                if held["until"]:
                    self.cloud.arriving.wait_for(held["until"], arrived, held["delay"])
                    time.sleep(held["linger"])
                else:
                    time.sleep(held["delay"])
            entry["status"] = 200
            answer = service.success(action, request_id, result)
            # What the answer lists and weighs, for the benchmarks of what a client reads.
            entry["items"] = listed_items(result)
            entry["bytes"] = len(answer.encode("utf-8") if isinstance(answer, str) else answer)
            self.send(200, answer)
        except ApiError as err:
            err = self.cloud.respelt(err)
            entry["status"], entry["code"] = err.status, err.code
            self.api_error(service, err, request_id)
        except Exception as exc:  # a fault of the fake itself: answer, don't die
            entry["status"], entry["code"] = 500, "Server.InternalError"
            self.api_error(service, ApiError("Server.InternalError", "fakecloud: %r" % exc, 500),
                           request_id)
        finally:
            self.record_entry()

    def inject(self, service, fault, action, request_id, entry, sent=None):
        kind, status = fault["kind"], fault["status"]
        entry["status"] = status
        if fault["delay"] and not fault.get("until"):
            time.sleep(fault["delay"])
        if kind in ("error", "echo"):
            entry["code"] = fault["code"]
            message = echo_message(fault, sent) if kind == "echo" else fault["message"]
            self.send(status, service.error(fault["code"], message, request_id))
        elif kind == "server":
            # A proxy's or gateway's page, which may quote the request (unescaped, as a careless
            # one does).
            quote = echo_message(fault, sent) if fault["quote"] else ""
            if isinstance(fault["quote"], str) and sent:
                # Only from that parameter's pair on, as a page that shows the end of a query.
                at = sent.body.find(fault["quote"] + "=")
                quote = "%s ...%s" % (fault["message"], sent.body[max(at - 1, 0):])
            if fault["plain"]:
                self.send(status, "%d Bad Gateway %s\n" % (status, quote), "text/plain")
            else:
                self.send(status, "<html><body><h1>%d Service Unavailable</h1>%s<hr></body></html>"
                          % (status, "<p>%s</p>" % quote if quote else ""), "text/html")
        elif kind == "empty":
            self.send(status, b"")
        elif kind == "malformed":
            self.send(status, '<?xml version="1.0" encoding="UTF-8"?>\n<%sResponse><requestId>%s'
                      '</requestId><broken' % (xml_text(action), request_id))
        elif kind == "drop":
            self.record_entry()
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # ---- the control path

    def control(self, method, path):
        parts = [p for p in path.split("/") if p][1:]
        try:
            data = None
            if method == "POST":
                raw = self.read_body()
                data = json.loads(raw.decode("utf-8")) if raw.strip() else {}
                if not isinstance(data, dict):
                    raise ValueError("the body must be a JSON object")
            self.send_json(200, self.control_route(method, parts, data))
        except ApiError as err:
            self.send_json(err.status, {"error": err.message})
        except KeyError as exc:
            self.send_json(404, {"error": "not found: %s" % exc})
        except (ValueError, TypeError, AttributeError) as exc:
            self.send_json(400, {"error": "bad request: %s" % exc})

    def control_route(self, method, parts, data):
        cloud = self.cloud
        head = parts[0] if parts else ""
        if (method, head) == ("GET", "health"):
            return {"ok": True}
        if (method, head) == ("GET", "digest_key"):
            return {"key": cloud.registry.digest_key}
        if (method, head) == ("GET", "state"):
            with cloud.state.lock:
                return cloud.state.dump()
        if head == "requests":
            if method == "DELETE":
                cloud.clear_log()
                return {"ok": True}
            with cloud.log_lock:
                return {"requests": [dict(e) for e in cloud.requests]}
        if head == "faults":
            if method == "POST":
                return cloud.faults.add(data)
            if method == "DELETE":
                cloud.faults.clear()
                return {"ok": True}
            return {"faults": cloud.faults.list()}
        if (method, head) == ("POST", "config"):
            cloud.configure(data)
            return {"ok": True}
        if (method, head) == ("POST", "settle"):
            for state in cloud.all_states():
                with state.lock:
                    state.advance(settle=True)
            return {"ok": True}
        if (method, head) == ("POST", "reset"):
            cloud.reset()
            return {"ok": True}
        if (method, head) == ("POST", "shutdown"):
            threading.Thread(target=self.server.stop, daemon=True).start()
            return {"ok": True}
        if (method, head) == ("GET", "connections"):
            return {"accepted": self.server.accepted}
        if (method, head) == ("POST", "outage"):
            kind = data.get("kind", "refuse")
            if kind == "hold":
                self.server.hold_answers(float(data.get("seconds", 5)))
            elif kind == "refuse":
                self.server.begin_outage(float(data.get("seconds", 5)), bool(data.get("drain")))
            else:
                raise ValueError("an outage is \"refuse\" or \"hold\", not %r" % (kind,))
            return {"ok": True}
        if head in CONTROL_ROUTES:
            return CONTROL_ROUTES[head](cloud, method, parts, data)
        if head == "objects" and len(parts) >= 2:
            return self.objects(method, parts[1], parts[2] if len(parts) > 2 else None, data)
        raise KeyError("/".join(["_fake"] + parts))

    def objects(self, method, kind, ident, data):
        state = self.cloud.state
        with state.lock:
            state.advance()
            table = state.table(kind)
            if method == "GET" and ident is None:
                return {kind: state.dump_kind(kind)}
            if method == "POST" and ident is None:
                return clean(state.seed(kind, data, DEFAULT_REGION))
            obj = table[ident]
            if method == "DELETE":
                state.remove(kind, ident)
                return {"ok": True}
            if method == "POST":
                set_fields(obj, data)
                obj.pop("_next", None)
            return clean(obj)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Terraform with -parallelism opens many connections at once; on a loaded machine the
    # accepting thread can fall behind, and a full backlog (5 by default) drops connection
    # attempts, which then wait a second or more for the retransmission.
    request_queue_size = 128

    def __init__(self, port, context, cloud, verbose):
        self.context = context
        self.cloud = cloud
        self.verbose = verbose
        self.open_connections = set()
        self.connections_lock = threading.Lock()
        self.accepted = 0  # the connections accepted since the start (GET /_fake/connections)
        self.outage = None
        self.held_until = 0.0  # the monotonic time until which the APIs' answers are held
        self.busy = set()  # the connections whose request is being answered
        self.draining = False
        self.stopping = False
        super().__init__(("127.0.0.1", port), Handler)

    def stop(self):
        """Ends serve_with_outages, also during an outage."""
        self.stopping = True
        self.shutdown()

    def begin_outage(self, seconds, drain=False):
        """The server goes away for `seconds`, as if stopped and started again on its port:
        its connections close, new ones are refused, and then it listens again with its state
        as it was (POST /_fake/outage). It starts a moment after the answer to the call; one
        that drains starts at once, and answers the requests it has taken (each the last on its
        connection) while its idle connections close."""
        self.outage = seconds
        self.draining = drain

        def stop():
            if not drain:
                time.sleep(0.3)
            self.shutdown()
        threading.Thread(target=stop, daemon=True).start()

    def hold_answers(self, seconds):
        """For `seconds` from now, every request of the APIs is taken (its connection, its TLS
        handshake, its headers) and its answer held: it is served as usual once the hold ends,
        as behind a balancer that stalls, then recovers (POST /_fake/outage "hold"). A hold of 0
        ends the one under way."""
        self.held_until = time.monotonic() + max(0.0, seconds)

    def wait_for_answers(self):
        while not self.stopping:
            left = self.held_until - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(left, 0.2))

    def serve_with_outages(self):
        """serve_forever, going away and coming back for each outage asked for."""
        while True:
            self.serve_forever(poll_interval=0.2)
            seconds, self.outage = self.outage, None
            if seconds is None or self.stopping:
                return
            self.socket.close()
            with self.connections_lock:
                for conn in list(self.open_connections):
                    if self.draining and conn in self.busy:
                        continue
                    try:
                        conn.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            time.sleep(seconds)
            self.draining = False
            self.socket = socket.socket(self.address_family, self.socket_type)
            self.server_bind()
            self.server_activate()

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a slow or
        # broken client never holds up the others.
        request.settimeout(120)
        # An answer leaves in two writes (its head, then its body): with Nagle's algorithm the
        # body would wait for the client's delayed acknowledgement of the head, 40 ms a request.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as exc:
            if self.verbose:
                sys.stderr.write("fakecloud: TLS handshake failed: %s\n" % exc)
            return
        with self.connections_lock:
            self.open_connections.add(tls)
            self.accepted += 1
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            with self.connections_lock:
                self.open_connections.discard(tls)
            try:
                tls.close()
            except OSError:
                pass


def watch(server, parent_pid, own_parent, deadline):
    """Stops the server when the parent process is gone or the lifetime is over."""
    while True:
        time.sleep(0.5)
        gone = False
        if parent_pid == own_parent:
            gone = os.getppid() != own_parent
        elif parent_pid:
            try:
                os.kill(parent_pid, 0)
            except ProcessLookupError:
                gone = True
            except PermissionError:
                pass
        if gone or time.monotonic() > deadline:
            reason = "parent process is gone" if gone else "maximum lifetime reached"
            sys.stderr.write("fakecloud: stopping: %s\n" % reason)
            server.stop()
            return


def main(services, argv=None):
    parser = argparse.ArgumentParser(description="Local fake of the cloud's APIs.")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--config", help="JSON file: credentials, delays, faults, seed, images")
    parser.add_argument("--parent-pid", type=int, default=None,
                        help="exit when this process is gone (default: the parent)")
    parser.add_argument("--max-lifetime", type=float, default=3600.0,
                        help="exit after this many seconds (default 3600)")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args(argv)

    config = {}
    if args.config:
        try:
            with open(args.config, encoding="utf-8") as f:
                config = json.load(f)
        except (OSError, ValueError) as exc:
            parser.error("cannot read the config file: %s" % exc)
        if not isinstance(config, dict):
            parser.error("the config file must hold a JSON object")
    if not 0 <= args.port <= 65535:
        parser.error("the port must be between 0 and 65535")
    if args.max_lifetime <= 0:
        parser.error("the maximum lifetime must be positive")

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    try:
        context.load_cert_chain(args.cert, args.key)
    except (OSError, ssl.SSLError) as exc:
        parser.error("cannot load the certificate: %s" % exc)
    try:
        cloud = FakeCloud(config, services)
    except (KeyError, ValueError, TypeError, AttributeError, ApiError) as exc:
        parser.error("bad config: %s" % exc)
    try:
        server = Server(args.port, context, cloud, args.verbose)
    except OSError as exc:
        parser.error("cannot listen on 127.0.0.1:%d: %s" % (args.port, exc))

    parent = args.parent_pid if args.parent_pid is not None else os.getppid()
    threading.Thread(target=watch, args=(server, parent, os.getppid(),
                                  time.monotonic() + args.max_lifetime),
                     daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_with_outages()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0
