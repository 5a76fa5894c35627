"""The REST protocols of the fake cloud, shared by every REST service.

A REST service answers on its own host (`host_re`; group 1 is the region for a
regional service, a global one has none) and routes each request by method and
path template to an action of one of its families:

    FAMILY = RestFamily("widgets", delays={...})

    @FAMILY.route("GET", "/v1/widgets/{WidgetId}")
    def get_widget(state, req, region):
        widget = state.find("widgets", req.label("WidgetId"))
        return ("GetWidgetResponse", {"Widget": {"Id": widget["id"]}})

A path template may end in "?key" or "?key=value" (joined by "&"): the route then
answers only a request whose query holds that key (with that value); of the routes that
fit a request, the one with the most such conditions wins (object storage tells its
operations on one path apart by a sub-resource key: "/{Bucket}?cors").

A handler gets the parsed request (`RestRequest`: labels, query, headers, the
body as an `XmlNode` or a JSON value) and returns the answer body, or a
`Reply` for another status or extra headers. XML answers are `(root, dict)`:
dicts are records in insertion order, a key "Outer/Entry" with a list value is
a wrapper element holding one "Entry" element per item, a bare key with a list
value repeats the element itself (flattened), None is left out and booleans
are "true"/"false". JSON answers are any JSON value; a `Text` is a raw body.

Errors are `core.ApiError`s, answered with the service's error document:
"xml" (Code and Message inside Error under an ErrorResponse root, RequestId
beside it), "xml-bare" (an Error root holding Code, Message and RequestId),
"xml-s3" (the same with a HostId) or "json" ({"code", "message"}). Every answer
carries the service's `id_headers(request_id)` ("X-Amzn-RequestId" by default). The signature check is the service's `auth`:
"v3" (the Date-header signature) or a function (cloud, req) raising ApiError.
"""

import base64
import datetime
import email.utils
import hashlib
import hmac
import html
import json
import re
import time
import urllib.parse
import uuid
import xml.etree.ElementTree as ElementTree

from cloud import core
from cloud.core import ApiError


class Text:
    """An answer body that is raw text (or bytes), not a document."""

    def __init__(self, text, content_type="text/plain"):
        self.data = text.encode("utf-8") if isinstance(text, str) else text
        self.content_type = content_type


class Reply:
    """An answer other than 200 with the rendered body: a status and headers."""

    def __init__(self, status, body=None, headers=None):
        self.status = status
        self.body = body
        self.headers = dict(headers or {})


# ---------------------------------------------------------------- request bodies

def local_name(tag):
    return tag.rsplit("}", 1)[-1]


class XmlNode:
    """An element of a request body, looked at by local names (exact case)."""

    def __init__(self, element):
        self.element = element
        self.name = local_name(element.tag)
        self.namespace = element.tag[1:].split("}", 1)[0] if element.tag.startswith("{") else ""

    def child(self, name):
        for c in self.element:
            if local_name(c.tag) == name:
                return XmlNode(c)
        return None

    def children(self, name=None):
        return [XmlNode(c) for c in self.element if name is None or local_name(c.tag) == name]

    def value(self):
        """The element's text; an element holding elements is no value."""
        if len(self.element):
            raise ApiError("MalformedXML", "The element %s holds elements, not a value."
                           % self.name)
        return self.element.text or ""

    def text(self, name, default=None):
        """The value of the child `name` ("" when empty), or `default` when absent."""
        c = self.child(name)
        return default if c is None else c.value()

    def integer(self, name, default=None):
        text = self.text(name)
        if text is None:
            return default
        if not re.fullmatch(r"[+-]?\d+", text):
            raise ApiError("InvalidInput", "The value '%s' of %s is not an integer."
                           % (text, name))
        return int(text)


class RestRequest:
    """One request as a handler sees it."""

    def __init__(self, method, raw_path, query, headers, body, labels):
        self.method = method
        self.raw_path = raw_path
        self.path = urllib.parse.unquote(raw_path)
        self.query = query          # name -> [values], in the order sent
        self.headers = headers      # case-insensitive (http.client message)
        self.body = body            # bytes
        self.labels = labels        # path labels, percent-decoded
        self.document = None        # XmlNode or JSON value, when the body holds one

    def label(self, name):
        return self.labels[name]

    def arg(self, name, default=None):
        """The first value of a query key."""
        values = self.query.get(name)
        return values[0] if values else default

    def xml(self, root):
        """The XML body, whose root must be `root`."""
        doc = self.document
        if not isinstance(doc, XmlNode):
            raise ApiError("MalformedXML", "The request needs an XML body.")
        if doc.name != root:
            raise ApiError("MalformedXML", "The body's root is %s, not %s." % (doc.name, root))
        return doc


# ---------------------------------------------------------------- answers

def render_xml(name, value):
    if value is None:
        return ""
    if isinstance(value, dict):
        inner = []
        for key, v in value.items():
            outer, _, entry = key.partition("/")
            if isinstance(v, list):
                items = "".join(render_xml(entry or outer, x) for x in v)
                inner.append("<%s>%s</%s>" % (outer, items, outer) if entry else items)
            else:
                inner.append(render_xml(key, v))
        return "<%s>%s</%s>" % (name, "".join(inner), name)
    if isinstance(value, bool):
        value = "true" if value else "false"
    return "<%s>%s</%s>" % (name, core.xml_text(value), name)


def xml_document(root, fields, namespace=""):
    attrs = ' xmlns="%s"' % namespace if namespace else ""
    body = render_xml(root, fields)
    return '<?xml version="1.0" encoding="UTF-8"?>\n<%s%s%s' % (root, attrs, body[len(root) + 1:])


# ---------------------------------------------------------------- signature version 3

SIGV3_RE = re.compile(r"ULMIX3-HTTPS UlmixAccessKeyId=([^,]*),Algorithm=([^,]*),Signature=(.*)")
HTTP_DATE_RE = re.compile(r"[A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT")


def sigv3_signature(secret, date):
    mac = hmac.new(secret.encode("utf-8"), date.encode("utf-8"), hashlib.sha256)
    return base64.b64encode(mac.digest()).decode("ascii")


def sigv3_check(credentials, max_skew, headers):
    """The Date-header signature: X-Ulmix-Authorization carries the access key and the
    Base64 HMAC-SHA256 of the Date header's value; raises ApiError when it fails."""
    auth = headers.get("X-Ulmix-Authorization")
    if not auth:
        raise ApiError("MissingAuthenticationToken", "The request is not signed.", 403)
    match = SIGV3_RE.fullmatch(auth)
    if not match:
        raise ApiError("IncompleteSignature", "The authorization header is malformed.", 403)
    access, algorithm, signature = match.groups()
    if algorithm != "HmacSHA256":
        raise ApiError("IncompleteSignature", "Only HmacSHA256 is accepted.", 403)
    secret = credentials.get(access)
    if secret is None:
        raise ApiError("InvalidClientTokenId", "The access key is not known.", 403)
    date = headers.get("Date", "")
    if not HTTP_DATE_RE.fullmatch(date):
        raise ApiError("IncompleteSignature", "The Date header is missing or malformed.", 403)
    try:
        signed_at = email.utils.parsedate_to_datetime(date)
    except (TypeError, ValueError):
        raise ApiError("IncompleteSignature", "The Date header is not a valid time.", 403)
    skew = abs((core.cloud_now() - signed_at).total_seconds())
    if max_skew > 0 and skew > max_skew:
        raise ApiError("RequestExpired", "The request has expired.", 403)
    if not hmac.compare_digest(sigv3_signature(secret, date).encode(), signature.encode()):
        raise ApiError("SignatureDoesNotMatch", "The request signature does not match.", 403)


# ---------------------------------------------------------------- families and services

def template_conditions(template):
    """The query conditions of a template ("/{Bucket}?cors&x=1" -> [("cors", None),
    ("x", "1")]) and its path."""
    path, _, query = template.partition("?")
    conditions = []
    for part in query.split("&") if query else []:
        key, eq, value = part.partition("=")
        conditions.append((key, value if eq else None))
    return path, conditions


def template_regex(template):
    """"/v/zone/{ZoneID}/rrset" -> a regex with one group per label; "{Key+}" takes slashes."""
    template, _ = template_conditions(template)
    out = []
    for part in re.split(r"(\{[^{}]+\})", template):
        if part.startswith("{"):
            name = part[1:-1]
            greedy = name.endswith("+")
            out.append("(?P<%s>%s)" % (name.rstrip("+"), ".+" if greedy else "[^/]+"))
        else:
            out.append(re.escape(part))
    return re.compile("".join(out))


class RestFamily(core.Family):
    """A family of a REST service: its actions each answer one method and path."""

    def __init__(self, name, delays=None, secret_params=()):
        super().__init__(name, delays, secret_params)
        self.routes = []

    def route(self, method, template, name=None):
        """Decorator: handler(state, req, region) answers `method` on `template`; the action
        (faults, request log) is `name`, or the handler's name in CamelCase."""
        def register(fn):
            action = name or "".join(w.capitalize() for w in fn.__name__.split("_"))
            self.action(action)(fn)
            self.routes.append((method, template_regex(template), action,
                                template_conditions(template)[1]))
            return fn
        return register


class RestService:
    """A service on REST: see the module's text."""

    rest = True
    path = None  # never routed by the query protocols' fixed path

    def __init__(self, name, host_re, families, body="xml", errors="xml", namespace="",
                 path_prefix="/", auth="v3", regional=False, id_headers=None):
        self.name = name
        self.host_re = re.compile(host_re)
        self.families = list(families)
        self.body = body
        self.errors = errors
        self.namespace = namespace
        self.path_prefix = path_prefix
        self.auth = auth
        self.regional = regional
        self.id_headers = id_headers or (lambda request_id: {"X-Amzn-RequestId": request_id})
        # Error answers carry the id headers only where the service names its own.
        self.ids_on_errors = id_headers is not None
        # The routes with more query conditions first, so the most specific one answers.
        self.routes = sorted((r for f in self.families for r in f.routes),
                             key=lambda r: -len(r[3]))
        self.actions = core.collect_actions(self.families)

    def matches(self, host):
        """(True, region) when `host` is this service's; the region is None for a global one."""
        match = self.host_re.match(host)
        if not match:
            return False, None
        return True, match.group(1) if self.regional else None

    def resolve(self, method, path, query=None):
        """(action, labels) for a request path as sent (labels come percent-decoded) and its
        query (name -> values), or ApiError for an unknown path or method."""
        allowed = False
        query = query or {}
        for m, regex, action, conditions in self.routes:
            found = regex.fullmatch(path)
            if found and all(k in query and (v is None or v in query[k])
                             for k, v in conditions):
                allowed = True
                if m == method:
                    return action, {k: urllib.parse.unquote(v)
                                    for k, v in found.groupdict().items()}
        if allowed:
            raise ApiError("MethodNotAllowed", "The method %s is not allowed on %s."
                           % (method, path), 405)
        raise ApiError("UnknownOperation", "No operation at %s %s." % (method, path), 404)

    def parse_body(self, req):
        data = req.body
        if not data.strip():
            return
        if self.body == "json":
            try:
                req.document = json.loads(data.decode("utf-8"))
            except (UnicodeDecodeError, ValueError) as exc:
                raise ApiError("SerializationException", "The body is no JSON: %s" % exc)
            return
        try:
            req.document = XmlNode(ElementTree.fromstring(data))
        except ElementTree.ParseError as exc:
            raise ApiError("MalformedXML", "The body is no well-formed XML: %s" % exc)
        for el in req.document.element.iter():
            for text in (el.text, el.tail):
                if text and core.NOT_XML_RE.search(text):
                    raise ApiError("InvalidInput", "The body holds a character XML cannot carry.")

    def authenticate(self, cloud, req):
        if self.auth == "v3":
            sigv3_check(cloud.credentials, cloud.max_skew, req.headers)
        elif callable(self.auth):
            self.auth(cloud, req)

    def check(self, action, req):
        if action not in self.actions:
            raise ApiError("UnknownOperation", "The operation %s is not known." % action, 404)

    def reads(self, action, req):
        """The request only reads the store."""
        return req.method in ("GET", "HEAD")

    def render(self, body):
        if body is None:
            return b""
        if isinstance(body, Text):
            return body.data
        if self.body == "json":
            return json.dumps(body).encode("utf-8")
        root, fields = body
        return xml_document(root, fields, self.namespace).encode("utf-8")

    def content_type(self):
        return "application/json" if self.errors == "json" else "text/xml"

    def error(self, code, message, request_id):
        if self.errors == "json":
            return json.dumps({"code": code, "message": message})
        if self.errors == "xml-s3":
            return xml_document("Error", {"Code": code, "Message": message,
                                          "RequestId": request_id,
                                          "HostId": self.id_headers(request_id).get(
                                              "X-Amz-Id-2", "")})
        if self.errors == "xml-bare":
            return xml_document("Error", {"Code": code, "Message": message,
                                          "RequestId": request_id})
        return xml_document("ErrorResponse", {
            "Error": {"Type": "Receiver" if code.startswith("Internal") else "Sender",
                      "Code": code, "Message": message},
            "RequestId": request_id}, self.namespace)

    def success(self, action, request_id, body):
        # What a fault of the kind "delay" answers after its wait.
        return self.render(body)


def mask_body(registry, text):
    """A request body as the request log shows it: secret elements and keys masked."""
    for name in registry.secret_params:
        text = re.sub(r"(?i)(<(?:\w+:)?%s>)[^<]*(</)" % re.escape(name), r"\1****\2", text)
        text = re.sub(r'(?i)("%s"\s*:\s*)"(?:[^"\\]|\\.)*"' % re.escape(name), r'\1"****"', text)
    return text


def body_digests(registry, text):
    """[name, digest] of each secret element or key of a request body, in body order."""
    found = []
    for name in registry.secret_params - {"signature"}:
        for m in re.finditer(r"(?i)<(?:\w+:)?(%s)>([^<]*)</" % re.escape(name), text):
            found.append((m.start(), m.group(1), html.unescape(m.group(2))))
        for m in re.finditer(r'(?i)"(%s)"\s*:\s*("(?:[^"\\]|\\.)*")' % re.escape(name), text):
            try:
                found.append((m.start(), m.group(1), json.loads(m.group(2))))
            except ValueError:
                pass
    return [[name, registry.digest(value)] for _, name, value in sorted(found)]


def body_fields(text):
    """(name, text) of every leaf of a request body: a JSON body's keys dotted from the top (the
    items of a list share its key), an XML body's elements dotted below its root. Nothing for a
    body that is neither."""
    def of_json(value, prefix):
        if isinstance(value, dict):
            return [p for k, v in value.items() for p in of_json(v, prefix + k + ".")]
        if isinstance(value, list):
            return [p for v in value for p in of_json(v, prefix)]
        if isinstance(value, bool):
            value = "true" if value else "false"
        return [(prefix[:-1], "" if value is None else str(value))] if prefix else []

    def of_xml(elem, prefix):
        key = prefix + elem.tag.split("}")[-1]
        children = list(elem)
        if not children:
            return [(key, elem.text or "")]
        return [p for c in children for p in of_xml(c, key + ".")]

    text = text.strip()
    try:
        if text.startswith(("{", "[")):
            return of_json(json.loads(text), "")
        if text.startswith("<"):
            return [p for c in ElementTree.fromstring(text) for p in of_xml(c, "")]
    except (ValueError, ElementTree.ParseError):
        pass
    return []


def answer(handler, service, method, status, data, content_type, request_id, headers=None,
           ids=True):
    """One answer (with the service's id headers unless `ids` is false); an answer to HEAD
    has no body."""
    handler.send_response(status)
    extra = dict(service.id_headers(request_id) if ids else {}, **(headers or {}))
    # A handler's own Content-Type (a HEAD answer's, say) stands in for the body's.
    handler.send_header("Content-Type", extra.pop("Content-Type", content_type))
    handler.send_header("Content-Length", str(len(data)))
    for key, value in extra.items():
        handler.send_header(key, value)
    handler.close_header()
    handler.end_headers()
    if method != "HEAD":
        handler.wfile.write(data)


def serve(handler, service, region, method):
    """Answers one request of a REST service (core.Handler calls this)."""
    cloud = handler.cloud
    request_id = str(uuid.uuid4())
    split = urllib.parse.urlsplit(handler.path)
    entry = handler.begin_entry(request_id=request_id, host=handler.headers.get("Host", ""),
                                method=method, path=split.path, action=None, params=[], body="",
                                status=None, code=None, fault=None)
    try:
        body = handler.read_body()
        pairs = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        entry["params"] = cloud.registry.mask(pairs)
        entry["body"] = mask_body(cloud.registry, body.decode("utf-8", "replace"))
        entry["digests"] = cloud.registry.digests(pairs) + body_digests(
            cloud.registry, body.decode("utf-8", "replace"))
        query = {}
        for key, value in pairs:
            query.setdefault(key, []).append(value)
        # Matched on the path as sent, so that an escaped "/" stays inside its label.
        action, labels = service.resolve(method, split.path, query)
        entry["action"] = action
        req = RestRequest(method, split.path, query, handler.headers, body, labels)
        service.authenticate(cloud, req)
        service.parse_body(req)
        # A fault's "with" and "until" read the body's fields beside the query's parameters.
        described = pairs + body_fields(body.decode("utf-8", "replace"))
        arrived = cloud.arriving.arrive(action, described)
        fault = cloud.faults.take(action, described, (method, split.path, body))
        if fault:
            entry["fault"] = fault["kind"]
            if fault["until"]:
                cloud.arriving.wait_for(fault["until"], arrived, fault["delay"])
            if fault["kind"] == "delay" and fault["until"]:
                pass
            elif fault["kind"] == "delay":
                time.sleep(fault["delay"])
            else:
                if fault["after"]:
                    core.done_before_fault(
                        lambda: cloud.call(service, action, req, region or core.DEFAULT_REGION,
                                           entry))
                document = req.document if isinstance(req.document, dict) else {}
                sent = core.Sent(body.decode("utf-8", "replace"),
                                 lambda name: document.get(name, req.arg(name)))
                return handler.inject(service, fault, action, request_id, entry, sent)
        result = cloud.call(service, action, req, region or core.DEFAULT_REGION, entry)
        reply = result if isinstance(result, Reply) else Reply(200, result)
        entry["status"] = reply.status
        data = service.render(reply.body)
        content_type = (reply.body.content_type if isinstance(reply.body, Text)
                        else service.content_type() if data else "text/plain")
        answer(handler, service, method, reply.status, data, content_type, request_id,
               reply.headers)
    except ApiError as err:
        entry["status"], entry["code"] = err.status, err.code
        answer(handler, service, method, err.status,
               service.error(err.code, err.message, request_id).encode("utf-8"),
               service.content_type(), request_id, err.headers, ids=service.ids_on_errors)
    except Exception as exc:  # a fault of the fake itself: answer, don't die
        entry["status"], entry["code"] = 500, "InternalFailure"
        handler.send(500, service.error("InternalFailure", "fakecloud: %r" % exc, request_id),
                     service.content_type())
    finally:
        handler.record_entry()
