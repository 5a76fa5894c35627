#!/usr/bin/env python3
"""Service models in, C++ records and operations out (see codegen/README.md).

  generate.py --model DIR --out DIR [--namespace NS] [--include-prefix P]
  generate.py --model DIR --check
  generate.py --model DIR --list          # the files --out would write, one a line
  (--types-only: records and enumerations alone, no client operations)
"""

import argparse
import json
import os
import re
import sys

SCALARS = {
    "string": "kString",
    "int32": "kInt32",
    "int64": "kInt64",
    "bool": "kBool",
    "float": "kFloat",
    "double": "kDouble",
    "timestamp": "kTimestamp",
    "blob": "kBlob",
}
CXX_SCALARS = {
    "string": "std::string",
    "int32": "std::int32_t",
    "int64": "std::int64_t",
    "bool": "bool",
    "float": "float",
    "double": "double",
    "timestamp": "::skelvane::sdk::shape::Timestamp",
    "blob": "std::string",
}
PROTOCOLS = ("ec2query", "query", "restxml", "restjson")
LOCATIONS = {
    None: "kBody",
    "uri": "kUri",
    "querystring": "kQuery",
    "header": "kHeader",
    "headers": "kHeaders",
    "payload": "kPayload",
    "statusCode": "kStatusCode",
}
MEMBER_KEYS = {"type", "required", "secret", "key", "element", "entry", "flattened", "location",
               "textAsEmpty", "textAsEntry", "doc"}
RECORD_KEYS = {"members", "elementCase", "keyCase", "listEntry", "encoder", "decoder", "doc"}
OPERATION_KEYS = {"input", "output", "action", "resultWrapper", "http", "payloadRoot",
                  "customizations", "readOnly", "doc"}
WAITER_KEYS = {"operation", "minDelay", "maxDelay", "acceptors", "keepLastError", "listing",
               "end", "doc"}
ACCEPTOR_KEYS = {"state", "matcher", "path", "expected"}
SERVICE_KEYS = {"service", "protocol", "apiVersion", "clientVersion", "signingName", "signer",
                "apiPath", "secretKeys", "secretElements", "endpoints", "keyCase", "elementCase",
                "listEntry", "xmlNamespace", "errorStatusText", "bareErrorRoot", "clientOptions",
                "operationPrefix",
                "doc"}
ENDPOINT_KEYS = {"partition", "regionRegex", "hostname", "protocols", "signatureVersions", "regions",
                 "global"}
GLOBAL_ENDPOINT_KEYS = {"region", "hostname", "credentialScopeRegion"}
# The protocols whose pipeline the client core builds (sdk/client), by their C++ name.
CLIENT_PROTOCOLS = {"ec2query": "kEc2Query", "query": "kQuery", "restxml": "kRestXml",
                    "restjson": "kRestJson"}
HTTP_KEYS = {"method", "uri", "code"}
HTTP_METHODS = ("GET", "POST", "PUT", "DELETE", "HEAD", "PATCH")
LABEL = re.compile(r"\{([^{}]*)\}")
# Per signer: its header, its options field and type, how New makes the default, and the
# finalize step it adds.
SIGNERS = {
    "v2": {
        "include": "sdk/skelvane/signer/v2/v2.h",
        "field": "HTTPSignerV2",
        "type": "::skelvane::sdk::signer::v2::HTTPSigner",
        "fill": [
            "  if (o.HTTPSignerV2) return;",
            "  ::skelvane::sdk::signer::v2::SignerOptions so;",
            "  so.Logger = o.Logger;",
            "  so.LogSigning = (o.ClientLogMode & ::skelvane::sdk::LogSigning) != 0;",
            "  o.HTTPSignerV2 = std::make_shared<::skelvane::sdk::signer::v2::Signer>(so);",
        ],
        "add": [
            "  ::skelvane::sdk::signer::v2::SignHTTPRequestMiddleware sign(",
            "      o.Credentials, o.HTTPSignerV2, (o.ClientLogMode & ::skelvane::sdk::LogSigning) != 0);",
            "  return stack.Add(::skelvane::sdk::middleware::Phase::kFinalize, sign.AsStep());",
        ],
    },
    "v3": {
        "include": "sdk/skelvane/signer/v3/v3.h",
        "field": "HTTPSignerV3",
        "type": "::skelvane::sdk::signer::v3::HTTPSigner",
        "fill": [
            "  if (o.HTTPSignerV3) return;",
            "  ::skelvane::sdk::signer::v3::SignerOptions so;",
            "  so.Logger = o.Logger;",
            "  so.LogSigning = (o.ClientLogMode & ::skelvane::sdk::LogSigning) != 0;",
            "  o.HTTPSignerV3 = std::make_shared<::skelvane::sdk::signer::v3::Signer>(so);",
        ],
        "add": [
            "  ::skelvane::sdk::signer::v3::SignHTTPRequestMiddleware sign(",
            "      o.Credentials, o.HTTPSignerV3, (o.ClientLogMode & ::skelvane::sdk::LogSigning) != 0);",
            "  return stack.Add(::skelvane::sdk::middleware::Phase::kFinalize, sign.AsStep());",
        ],
    },
    "v4": {
        "include": "sdk/runtime/signer_v4.h",
        "field": "HTTPSignerV4",
        "type": "::skelvane::sdk::v4::HTTPSigner",
        "fill": [
            "  if (o.HTTPSignerV4) return;",
            "  ::skelvane::sdk::v4::SignerOptions so;",
            "  so.Logger = o.Logger;",
            "  so.LogSigning = (o.ClientLogMode & ::skelvane::sdk::LogSigning) != 0;",
            "  o.HTTPSignerV4 = std::make_shared<::skelvane::sdk::v4::Signer>(so);",
        ],
        "add": [
            "  // The body's hash, which the signature covers, after the content length.",
            "  if (auto s = stack.Add(::skelvane::sdk::middleware::Phase::kBuild, ::skelvane::sdk::v4::ComputePayloadHash()); !s) {",
            "    return s;",
            "  }",
            "  ::skelvane::sdk::v4::SignHTTPRequestMiddleware sign(",
            "      o.Credentials, o.HTTPSignerV4, (o.ClientLogMode & ::skelvane::sdk::LogSigning) != 0);",
            "  return stack.Add(::skelvane::sdk::middleware::Phase::kFinalize, sign.AsStep());",
        ],
    },
}
CXX_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char",
    "class", "const", "constexpr", "continue", "default", "delete", "do", "double", "else",
    "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr",
    "operator", "or", "private", "protected", "public", "register", "return", "short", "signed",
    "sizeof", "static", "struct", "switch", "template", "this", "throw", "true", "try",
    "typedef", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "while",
    "kShape", "ResultMetadata",
}
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
# Names of the hand-written client core in the same namespace; a record or enumeration of that
# name would hide them.
RESERVED_TYPES = {"Options", "Client", "OptionFn", "EndpointResolver", "EndpointResolverOptions",
                  "Error", "Result", "Status", "Context", "S", "customizations", "ServiceTraits",
                  "ServiceID", "ServiceAPIVersion", "ClientVersion", "DefaultPartitions",
                  "NewDefaultEndpointResolver", "NewWrappedEndpointResolver", "ResolveEndpointStep",
                  "EndpointNotFoundError", "IsEndpointNotFound", "ResolveDefaultsMode",
                  "FinalizeClientEndpointResolverOptions"}


# The verbs of the operations that only read: an operation whose name starts with one of them (after
# the service's operationPrefix, when it carries one) changes nothing, unless its readOnly says so.
READ_VERBS = ("Describe", "List", "Get", "Head")


def reads_by_name(name, prefix):
    """Whether an operation named `name` only reads, by the verb its name starts with."""
    if prefix and name.startswith(prefix) and name[len(prefix):][:1].isupper():
        name = name[len(prefix):]
    verb = re.match(r"[A-Z][a-z]*", name)
    return bool(verb) and verb.group(0) in READ_VERBS


class ModelError(Exception):
    pass


def no_dupes(pairs):
    out = {}
    for k, v in pairs:
        if k in out:
            raise ModelError(f"duplicate key {k!r}")
        out[k] = v
    return out


def strip_comments(obj):
    if isinstance(obj, dict):
        return {k: strip_comments(v) for k, v in obj.items() if not k.startswith("//")}
    if isinstance(obj, list):
        return [strip_comments(v) for v in obj]
    return obj


def case(name, how):
    if how in (None, "same"):
        return name
    if how == "lowerCamel":
        return name[:1].lower() + name[1:]
    raise ModelError(f"unknown case rule {how!r}")


class Member:
    def __init__(self, record, name, spec):
        self.record = record
        self.name = name
        if isinstance(spec, str):
            spec = {"type": spec}
        if not isinstance(spec, dict) or "type" not in spec:
            raise ModelError(f"{record.name}.{name}: a member is a type string or an object with \"type\"")
        unknown = set(spec) - MEMBER_KEYS
        if unknown:
            raise ModelError(f"{record.name}.{name}: unknown member keys {sorted(unknown)}")
        self.spec = spec
        self.type = spec["type"].replace(" ", "")
        self.required = bool(spec.get("required", False))
        self.secret = bool(spec.get("secret", False))
        self.flattened = bool(spec.get("flattened", False))
        self.text_as_empty = bool(spec.get("textAsEmpty", False))
        self.text_as_entry = bool(spec.get("textAsEntry", False))
        if self.text_as_empty and self.text_as_entry:
            raise ModelError(f"{record.name}.{name}: textAsEmpty and textAsEntry exclude each other")
        self.location = spec.get("location")
        if self.location not in LOCATIONS:
            raise ModelError(f"{record.name}.{name}: unknown location {self.location!r}")
        self.kind = None  # resolved later
        self.elem = None  # list/map entry type name
        self.elem_kind = None


class Record:
    def __init__(self, name, spec, family):
        self.name = name
        self.family = family
        if not isinstance(spec, dict) or "members" not in spec:
            raise ModelError(f"record {name}: needs \"members\"")
        unknown = set(spec) - RECORD_KEYS
        if unknown:
            raise ModelError(f"record {name}: unknown keys {sorted(unknown)}")
        self.spec = spec
        if not isinstance(spec["members"], dict):
            raise ModelError(f"record {name}: \"members\" is an object of name -> type")
        self.members = [Member(self, n, s) for n, s in spec["members"].items()]
        self.encoder = spec.get("encoder")
        self.decoder = spec.get("decoder")
        self.is_output = False
        self.validates = False


class Model:
    def __init__(self, model_dir):
        self.dir = model_dir
        self.service = None
        self.records = {}
        self.enums = {}
        self.operations = {}
        self.waiters = {}
        self.families = []
        self.family_of = {}
        self.load()
        self.resolve()

    def load(self):
        names = sorted(f for f in os.listdir(self.dir) if f.endswith(".json"))
        if "service.json" not in names:
            raise ModelError(f"{self.dir}: service.json is missing")
        for fname in names:
            path = os.path.join(self.dir, fname)
            try:
                with open(path, encoding="utf-8") as f:
                    data = strip_comments(json.load(f, object_pairs_hook=no_dupes))
            except (ValueError, ModelError) as e:
                raise ModelError(f"{path}: {e}") from None
            if not isinstance(data, dict):
                raise ModelError(f"{path}: the file is one JSON object")
            family = fname[:-5]
            if not IDENT.match(family):
                raise ModelError(f"{path}: file names are identifiers (letters, digits, _)")
            if fname == "service.json":
                unknown = set(data) - SERVICE_KEYS
                if unknown:
                    raise ModelError(f"{path}: unknown keys {sorted(unknown)}")
                self.service = data
                continue
            self.families.append(family)
            unknown = set(data) - {"operations", "records", "enums", "waiters"}
            if unknown:
                raise ModelError(f"{path}: unknown sections {sorted(unknown)}")
            for section, table in (("records", self.records), ("enums", self.enums),
                                   ("operations", self.operations), ("waiters", self.waiters)):
                for name, spec in data.get(section, {}).items():
                    if not IDENT.match(name) or name in CXX_KEYWORDS:
                        raise ModelError(f"{path}: {name!r} is not a usable name")
                    if section in ("records", "enums") and name in RESERVED_TYPES:
                        raise ModelError(f"{path}: {name!r} is reserved for the client core")
                    key = (section if section in ("operations", "waiters") else "types", name)
                    if key in self.family_of:
                        raise ModelError(f"{path}: {name} is defined twice (also in {self.family_of[key]}.json)")
                    self.family_of[key] = family
                    try:
                        if section == "records":
                            table[name] = Record(name, spec, family)
                        else:
                            table[name] = (spec, family)
                    except ModelError as e:
                        raise ModelError(f"{path}: {e}") from None
        s = self.service
        for k in ("service", "protocol"):
            if k not in s:
                raise ModelError(f"service.json: {k!r} is required")
        if s["protocol"] not in PROTOCOLS:
            raise ModelError(f"service.json: protocol is one of {PROTOCOLS}")
        if not IDENT.match(s["service"]):
            raise ModelError("service.json: the service id is an identifier")
        if "operationPrefix" in s and not (isinstance(s["operationPrefix"], str)
                                           and IDENT.match(s["operationPrefix"])):
            raise ModelError("service.json: operationPrefix is the text that starts some "
                             "operation names before their verb")

    def check_client(self):
        """What a client needs of service.json beyond the records: checked only when one is made."""
        s = self.service
        for k in ("apiVersion", "clientVersion", "signer", "endpoints"):
            if k not in s:
                raise ModelError(f"service.json: {k!r} is required for a client")
        if s["protocol"] not in CLIENT_PROTOCOLS:
            raise ModelError(f"service.json: protocol {s['protocol']!r} has no pipeline builder in "
                             f"the runtime (one of {sorted(CLIENT_PROTOCOLS)})")
        if "clientOptions" in s and not (isinstance(s["clientOptions"], str) and IDENT.match(s["clientOptions"])):
            raise ModelError("service.json: clientOptions names a struct of customizations/client_options.h")
        for k, kind in (("xmlNamespace", str), ("errorStatusText", bool), ("bareErrorRoot", bool)):
            if k in s and s["protocol"] != "restxml":
                raise ModelError(f"service.json: {k} belongs to the restxml protocol")
            if k in s and not isinstance(s[k], kind):
                raise ModelError(f"service.json: {k} is {'a text' if kind is str else 'true or false'}")
        if s["protocol"].startswith("rest"):
            self.check_rest()
        else:
            self.check_query()
        if s["signer"] not in SIGNERS:
            raise ModelError(f"service.json: signer is one of {sorted(SIGNERS)}")
        for k in ("secretKeys", "secretElements"):
            v = s.get(k, [])
            if not isinstance(v, list) or not all(isinstance(x, str) and x for x in v):
                raise ModelError(f"service.json: {k} is a list of wire names")
        e = s["endpoints"]
        if not isinstance(e, dict):
            raise ModelError("service.json: endpoints is an object")
        unknown = set(e) - ENDPOINT_KEYS
        if unknown:
            raise ModelError(f"service.json: unknown endpoints keys {sorted(unknown)}")
        for k in ("partition", "regionRegex", "hostname"):
            if not isinstance(e.get(k), str) or not e[k]:
                raise ModelError(f"service.json: endpoints.{k} is a non-empty text")
        try:
            re.compile(e["regionRegex"])
        except re.error as err:
            raise ModelError(f"service.json: endpoints.regionRegex: {err}") from None
        for k in ("protocols", "signatureVersions", "regions"):
            v = e.get(k, [])
            if not isinstance(v, list) or not all(isinstance(x, str) and x for x in v):
                raise ModelError(f"service.json: endpoints.{k} is a list of texts")
        if "global" in e:
            g = e["global"]
            if not isinstance(g, dict) or set(g) - GLOBAL_ENDPOINT_KEYS:
                raise ModelError("service.json: endpoints.global is an object with the keys "
                                 f"{sorted(GLOBAL_ENDPOINT_KEYS)}")
            for k in ("region", "hostname"):
                if not isinstance(g.get(k), str) or not g[k]:
                    raise ModelError(f"service.json: endpoints.global.{k} is a non-empty text")
            if not isinstance(g.get("credentialScopeRegion", ""), str):
                raise ModelError("service.json: endpoints.global.credentialScopeRegion is a text")
            if e.get("regions"):
                raise ModelError("service.json: a global endpoint table lists no regions")

    def check_query(self):
        """The query protocols put every member in the form and read every one from the body."""
        for name, op in self.operations.items():
            for k in ("http", "payloadRoot"):
                if k in op:
                    raise ModelError(f"operation {name}: {k!r} belongs to the REST protocols")
            for io in ("input", "output"):
                for r in self.reachable(op[io]):
                    for m in r.members:
                        if m.location:
                            raise ModelError(f"operation {name}: {r.name}.{m.name}: locations belong "
                                             "to the REST protocols")

    def reachable(self, root, body_only=False):
        """The records reachable from `root` (with `body_only`, through body members only)."""
        seen, out, todo = set(), [], [root]
        while todo:
            r = self.records[todo.pop()]
            if r.name in seen:
                continue
            seen.add(r.name)
            out.append(r)
            for m in r.members:
                if body_only and r.name == root and m.location not in (None, "payload"):
                    continue
                if m.kind == "kRecord":
                    todo.append(m.type)
                elif m.kind in ("kList", "kMap") and m.elem_kind == "kRecord":
                    todo.append(m.elem)
        return out

    def check_location(self, r, m, is_output):
        where = f"{r.name}.{m.name}"
        loc = m.location
        scalar = m.kind not in ("kList", "kMap", "kRecord")
        scalar_entries = m.kind in ("kList", "kMap") and m.elem_kind != "kRecord"
        ok = {
            None: True,
            "uri": scalar and not is_output,
            "querystring": (scalar or scalar_entries) and not is_output,
            "header": scalar or (m.kind == "kList" and m.elem_kind != "kRecord"),
            "headers": m.kind == "kMap" and m.elem_kind != "kRecord",
            "payload": m.kind == "kRecord" or m.type in ("string", "blob"),
            "statusCode": is_output and m.type == "int32",
        }[loc]
        if not ok:
            raise ModelError(f"{where}: \"location\": {loc!r} does not take a {m.type} "
                             f"{'output' if is_output else 'input'} member")
        if m.secret and loc in ("uri", "querystring", "header", "headers"):
            raise ModelError(f"{where}: a secret member cannot be bound to the {loc} (only body values "
                             "are masked in logs)")

    def check_rest(self):
        """What the REST pipeline builders need of each operation."""
        proto = self.service["protocol"]
        for name, op in self.operations.items():
            where = f"operation {name}"
            http = op.get("http")
            if not isinstance(http, dict):
                raise ModelError(f"{where}: \"http\" is an object (method, uri, code)")
            unknown = set(http) - HTTP_KEYS
            if unknown:
                raise ModelError(f"{where}: unknown http keys {sorted(unknown)}")
            if http.get("method", "POST") not in HTTP_METHODS:
                raise ModelError(f"{where}: http.method is one of {HTTP_METHODS}")
            uri = http.get("uri")
            if not isinstance(uri, str) or not uri.startswith("/"):
                raise ModelError(f"{where}: http.uri is a path starting with \"/\"")
            code = http.get("code", 200)
            if not isinstance(code, int) or isinstance(code, bool) or not 200 <= code <= 299:
                raise ModelError(f"{where}: http.code is a success status (200 to 299)")
            for k in ("resultWrapper", "action"):
                if k in op.get("spec_keys", ()):
                    raise ModelError(f"{where}: {k!r} belongs to the query protocols")
            inp, out = self.records[op["input"]], self.records[op["output"]]
            path = uri.split("?", 1)[0]
            labels = []
            for tok in LABEL.findall(path):
                lm = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)\+?$", tok)
                if not lm or lm.group(1) in labels:
                    raise ModelError(f"{where}: bad or repeated path label {{{tok}}} in {uri!r}")
                labels.append(lm.group(1))
            if "{" in LABEL.sub("", path) or "}" in LABEL.sub("", path):
                raise ModelError(f"{where}: unbalanced braces in {uri!r}")
            bound = [m.name for m in inp.members if m.location == "uri"]
            for label in labels:
                if label not in bound:
                    raise ModelError(f"{where}: path label {{{label}}} names no member of {inp.name} "
                                     "with \"location\": \"uri\"")
            for b in bound:
                if b not in labels:
                    raise ModelError(f"{where}: {inp.name}.{b} is bound to the path, but {uri!r} has "
                                     f"no {{{b}}}")
            for rec, is_output in ((inp, False), (out, True)):
                payloads = [m for m in rec.members if m.location == "payload"]
                body = [m for m in rec.members if m.location is None]
                if len(payloads) > 1 or (payloads and body):
                    raise ModelError(f"{rec.name}: a payload member is the whole body (one, and no "
                                     "body members beside it)")
                for m in rec.members:
                    self.check_location(rec, m, is_output)
                for nested in self.reachable(rec.name, body_only=True)[1:]:
                    for m in nested.members:
                        if m.location:
                            raise ModelError(f"{nested.name}.{m.name}: locations bind members of an "
                                             "operation's own input or output only")
            body = [m for m in inp.members if m.location is None]
            if proto == "restxml":
                if body and not op.get("payloadRoot"):
                    raise ModelError(f"{where}: a REST-XML body needs \"payloadRoot\" (its root element)")
                for r in self.reachable(inp.name, body_only=True):
                    for m in r.members:
                        if m.kind == "kMap" and m.location is None:
                            raise ModelError(f"{r.name}.{m.name}: REST-XML request bodies hold no maps")
            elif op.get("payloadRoot"):
                raise ModelError(f"{where}: payloadRoot belongs to the restxml protocol")

    def kind_of(self, t, where):
        if t in SCALARS:
            return SCALARS[t]
        if t in self.enums:
            return "kEnum"
        if t in self.records:
            return "kRecord"
        raise ModelError(f"{where}: unknown type {t!r}")

    def resolve(self):
        s = self.service
        # Enumerations: lists of texts or sameAs.
        for name, (spec, fam) in list(self.enums.items()):
            if isinstance(spec, dict):
                if set(spec) != {"sameAs"} or spec["sameAs"] not in self.enums:
                    raise ModelError(f"enum {name}: a value list or {{\"sameAs\": <enum>}}")
                target = self.enums[spec["sameAs"]][0]
                if isinstance(target, dict):
                    raise ModelError(f"enum {name}: sameAs must name an enum with values")
                self.enums[name] = (list(target), fam)
            elif not isinstance(spec, list) or not all(isinstance(v, str) for v in spec):
                raise ModelError(f"enum {name}: values are texts")
        # Members.
        for r in self.records.values():
            key_case = r.spec.get("keyCase", s.get("keyCase", "same"))
            el_case = r.spec.get("elementCase", s.get("elementCase", "same"))
            entry = r.spec.get("listEntry", s.get("listEntry", "member"))
            seen = set()
            for m in r.members:
                where = f"{r.name}.{m.name}"
                if not IDENT.match(m.name) or m.name in CXX_KEYWORDS:
                    raise ModelError(f"{where}: not a usable member name")
                if m.name in seen:
                    raise ModelError(f"{where}: duplicate member")
                seen.add(m.name)
                t = m.type
                lm = re.match(r"^list<(.+)>$", t)
                mm = re.match(r"^map<string,(.+)>$", t)
                if lm:
                    m.kind, m.elem = "kList", lm.group(1)
                    m.elem_kind = self.kind_of(m.elem, where)
                elif mm:
                    m.kind, m.elem = "kMap", mm.group(1)
                    m.elem_kind = self.kind_of(m.elem, where)
                else:
                    m.kind = self.kind_of(t, where)
                    m.elem_kind = "kString"
                if m.kind in ("kList", "kMap") and m.elem.startswith(("list<", "map<")):
                    raise ModelError(f"{where}: nested lists and maps are not supported")
                m.key = m.spec.get("key", case(m.name, key_case))
                m.element = m.spec.get("element", case(m.name, el_case))
                m.entry = m.spec.get("entry", "entry" if m.kind == "kMap" else entry)
                if m.required and m.kind == "kEnum":
                    pass  # an empty enumeration text counts as absent
        # Operations.
        protocol = s["protocol"]
        for name, (spec, fam) in list(self.operations.items()):
            if not isinstance(spec, dict):
                raise ModelError(f"operation {name}: an object")
            unknown = set(spec) - OPERATION_KEYS
            if unknown:
                raise ModelError(f"operation {name}: unknown keys {sorted(unknown)}")
            op = dict(spec)
            op["spec_keys"] = sorted(spec)
            op["name"] = name
            op["family"] = fam
            op.setdefault("input", name + "Input")
            op.setdefault("output", name + "Output")
            op.setdefault("action", name)
            op.setdefault("customizations", [])
            # Whether the operation only reads: the model's word, else the verb of its name. The
            # transport carries a request that may change state on to its answer after a stop.
            if not isinstance(op.setdefault("readOnly", reads_by_name(
                    name, s.get("operationPrefix", ""))), bool):
                raise ModelError(f"operation {name}: readOnly is true or false")
            if protocol == "query":
                # Every answer of the query protocol wraps its members in "<Action>Result".
                op.setdefault("resultWrapper", op["action"] + "Result")
            for io in ("input", "output"):
                if op[io] not in self.records:
                    raise ModelError(f"operation {name}: {io} record {op[io]!r} is not defined")
            if protocol.startswith("rest") and "http" not in op:
                raise ModelError(f"operation {name}: REST operations need \"http\"")
            self.records[op["output"]].is_output = True
            self.operations[name] = op
        # Validation flags: a required member at some depth.
        changed = True
        while changed:
            changed = False
            for r in self.records.values():
                if r.validates:
                    continue
                for m in r.members:
                    nested = (m.kind == "kRecord" and self.records[m.type].validates) or (
                        m.kind in ("kList", "kMap") and m.elem_kind == "kRecord"
                        and self.records[m.elem].validates)
                    if m.required or nested:
                        r.validates = True
                        changed = True
                        break
        # Waiters.
        for name, (spec, fam) in list(self.waiters.items()):
            unknown = set(spec) - WAITER_KEYS
            if unknown:
                raise ModelError(f"waiter {name}: unknown keys {sorted(unknown)}")
            if spec.get("operation") not in self.operations:
                raise ModelError(f"waiter {name}: unknown operation {spec.get('operation')!r}")
            if not spec.get("acceptors"):
                raise ModelError(f"waiter {name}: needs acceptors")
            if not isinstance(spec.get("keepLastError", False), bool):
                raise ModelError(f"waiter {name}: keepLastError is true or false")
            if not isinstance(spec.get("end", False), bool):
                raise ModelError(f"waiter {name}: end is true or false")
            if spec.get("end"):
                other = next((n for n, (w, f) in self.waiters.items() if n != name and
                              w.get("end") and w.get("operation") == spec["operation"]), None)
                if other is not None:
                    raise ModelError(f"waiter {name}: {other} waits for the end of the same "
                                     f"operation's objects already")
                if any(w.get("operation") == spec["operation"] and f != fam
                       for n, (w, f) in self.waiters.items()):
                    raise ModelError(f"waiter {name}: the waiters of {spec['operation']} sit in "
                                     f"more than one family")
            if "listing" in spec:
                out = self.records[self.operations[spec["operation"]]["output"]]
                lm = next((m for m in out.members if m.name == spec["listing"]), None)
                if lm is None or lm.kind != "kList":
                    raise ModelError(f"waiter {name}: listing {spec['listing']!r} is no list "
                                     f"member of {out.name}")
            for a in spec["acceptors"]:
                unknown = set(a) - ACCEPTOR_KEYS
                if unknown:
                    raise ModelError(f"waiter {name}: unknown acceptor keys {sorted(unknown)}")
                if a.get("state") not in ("success", "failure", "retry"):
                    raise ModelError(f"waiter {name}: state is success, failure or retry")
                if a.get("matcher") not in ("path", "pathAll", "pathAny", "error", "status"):
                    raise ModelError(f"waiter {name}: unknown matcher {a.get('matcher')!r}")
                if a["matcher"].startswith("path") and not a.get("path"):
                    raise ModelError(f"waiter {name}: a path matcher needs \"path\"")
                if "expected" not in a:
                    raise ModelError(f"waiter {name}: an acceptor needs \"expected\"")

    # Record and enum names a record refers to.
    def deps(self, r, by_value_only=False):
        out = []
        for m in r.members:
            if m.kind == "kRecord" or m.kind == "kEnum":
                out.append(m.type)
            elif not by_value_only and m.kind in ("kList", "kMap") and m.elem_kind in ("kRecord", "kEnum"):
                out.append(m.elem)
        return out

    def type_family(self, name):
        return self.family_of[("types", name)]

    # Wire names that are secret in every call of the service: those service.json lists, and
    # the key (attr "key") or element ("element") of every secret member of any record. A name
    # is secret wherever the service writes it, so an answer that carries a password another
    # operation sent is masked too. A name that a member which is no secret also carries (in any
    # letter case, as answers are matched) stays secret only in the operations that mark it: a
    # private key's "Key" must not hide every tag's key.
    def service_secrets(self, listed, attr):
        listed = list(self.service.get(listed, []))
        members = [m for r in self.records.values() for m in r.members]
        plain = {n.lower() for m in members if not m.secret for n in (m.key, m.element)}
        found = {getattr(m, attr) for m in members if m.secret} - set(listed)
        return listed + sorted(n for n in found if n.lower() not in plain)

    # Wire names of secret members reachable from a record.
    def secrets(self, root, attr):
        seen, out, todo = set(), set(), [root]
        while todo:
            r = self.records[todo.pop()]
            if r.name in seen:
                continue
            seen.add(r.name)
            for m in r.members:
                if m.secret:
                    out.add(getattr(m, attr))
                if m.kind == "kRecord":
                    todo.append(m.type)
                elif m.kind in ("kList", "kMap") and m.elem_kind == "kRecord":
                    todo.append(m.elem)
        return sorted(out)


class UnitTables:
    """What the tables of one generated unit refer to by number: names as offsets into one block
    of texts, member rows, records and the operations on lists, maps and optionals as indices
    into arrays."""

    def __init__(self):
        self.texts, self.size = {}, 0
        self.rows, self.row_count = [], 0  # the rows' lines (with a comment per record), the rows
        self.own_count = 0
        self.records, self.lists, self.maps, self.opts = {}, {}, {}, {}
        self.encoders, self.decoders = {}, {}

    def text(self, t):
        return self.block((t,))

    def block(self, texts):
        """Where the texts, laid end to end, each ending in '\\0', start; "none" when empty."""
        if not texts:
            return "S::MemberRow::kNoText"
        if texts not in self.texts:
            self.texts[texts] = self.size
            self.size += sum(len(t.encode("utf-8")) + 1 for t in texts)
        return self.texts[texts]

    @staticmethod
    def _index(table, ref):
        if ref not in table and len(table) == 0xFFFF:  # an index is 16 bits; 0xFFFF is "none"
            raise ModelError("a family refers to more than 65534 records, list/map types, "
                             "optional records or hand-written codecs")
        return table.setdefault(ref, len(table))

    def record(self, ref):
        return self._index(self.records, ref)

    def list(self, ref):
        return self._index(self.lists, ref)

    def map(self, ref):
        return self._index(self.maps, ref)

    def opt(self, ref):
        return self._index(self.opts, ref)

    def encoder(self, ref):
        return self._index(self.encoders, ref)

    def decoder(self, ref):
        return self._index(self.decoders, ref)

    def own(self, refs):
        """The unit's own records, in the order of its RecordUnit: the first indices."""
        for ref in refs:
            self.record(ref)
        self.own_count = len(refs)

    def declarations(self, own_records):
        """The unit's texts and arrays, then its tables: with the records of `own_records` (their
        initialisers) after them as the unit's RecordUnit `kUnit`, or alone as `kTables`."""
        # One literal per name, so that the "\\0" ending a name never runs into the next name.
        out = ["constexpr char kTexts[] ="]
        out += [f"    {cstr(t)[:-1]}\\0\"" for block in self.texts for t in block]
        out[-1] += ";"
        if self.rows:
            out += ["constexpr S::MemberRow kRows[] = {"] + self.rows + ["};"]
        foreign = list(self.records)[self.own_count:]  # the others are in the unit itself
        arrays = [("kRows", None, self.rows),
                  ("kRecords", "const S::RecordInfo* const", foreign),
                  ("kLists", "constexpr S::ListOps", self.lists), ("kMaps", "constexpr S::MapOps", self.maps),
                  ("kOpts", "constexpr S::OptOps", self.opts),
                  ("kEncoders", "constexpr S::CustomEncoder", self.encoders),
                  ("kDecoders", "constexpr S::CustomDecoder", self.decoders)]
        for name, decl, table in arrays:
            if decl and table:
                out.append(f"{decl} {name}[] = {{{', '.join(table)}}};")
        refs = [name if table else "nullptr" for name, _, table in arrays]
        tables = f"{{kTexts, {refs[0]}, {self.own_count}, {', '.join(refs[1:])}}}"
        if not own_records:
            return out + [f"constexpr S::ShapeTables kTables{tables};"]
        out += [f"const S::RecordUnit<{len(own_records)}> kUnit{{{tables}, {{"]
        out += [f"    {r}" for r in own_records]
        return out + ["}};"]


def unit_space(fam):
    """The namespace of a family's tables: named after the family, since families share unity
    batches."""
    return re.sub(r"\W", "_", fam) + "_tables"


def cstr(s):
    return json.dumps(s, ensure_ascii=False)


def cxx_type(model, ns, t):
    if t in CXX_SCALARS:
        return CXX_SCALARS[t]
    return f"::{ns}::{t}"


def member_decl(model, ns, m):
    if m.kind == "kList":
        return f"std::optional<std::vector<{cxx_type(model, ns, m.elem)}>>"
    if m.kind == "kMap":
        return f"std::optional<std::map<std::string, {cxx_type(model, ns, m.elem)}>>"
    if m.kind == "kEnum":
        return cxx_type(model, ns, m.type)
    return f"std::optional<{cxx_type(model, ns, m.type)}>"


class Gen:
    def __init__(self, model, ns, prefix):
        self.m = model
        self.ns = ns
        self.prefix = prefix.rstrip("/")
        self.files = {}
        # Records that some member holds directly (not as list or map entries): only their
        # optional's operations are instantiated.
        self.held = {mem.type for r in model.records.values() for mem in r.members
                     if mem.kind == "kRecord"}

    def inc(self, rel):
        return f'#include "{self.prefix}/{rel}"'

    def out(self, rel, text):
        self.files[rel] = text

    def family_order(self, fam):
        """Records and enums of a family, records after the records they hold by value."""
        m = self.m
        recs = [r for r in m.records.values() if r.family == fam]
        order, state = [], {}

        def visit(r):
            if state.get(r.name) == 2:
                return
            if state.get(r.name) == 1:
                raise ModelError(f"record {r.name} contains itself")
            state[r.name] = 1
            for d in m.deps(r):
                if d in m.records and m.records[d].family == fam:
                    if state.get(d) == 1:
                        if d in m.deps(r, by_value_only=True):
                            raise ModelError(f"record {r.name} contains itself through {d}")
                        continue
                    visit(m.records[d])
            state[r.name] = 2
            order.append(r)

        for r in recs:
            visit(r)
        return order

    def family_deps(self, fam):
        m = self.m
        out = set()
        for r in m.records.values():
            if r.family != fam:
                continue
            for d in m.deps(r):
                f = m.type_family(d)
                if f != fam:
                    out.add(f)
        return sorted(out)

    def check_family_cycles(self):
        graph = {f: self.family_deps(f) for f in self.m.families}
        state = {}

        def visit(f, path):
            if state.get(f) == 2:
                return
            if state.get(f) == 1:
                raise ModelError("model files refer to each other in a circle: " + " -> ".join(path + [f]))
            state[f] = 1
            for d in graph[f]:
                visit(d, path + [f])
            state[f] = 2

        for f in graph:
            visit(f, [])

    def banner(self, fam=None):
        src = f"model/{fam}.json" if fam else "model/*.json"
        return (f"// Generated by codegen/generate.py from {src} of the {self.m.service['service']} "
                "service; do not edit.")

    def run(self, types_only=False):
        self.check_family_cycles()
        for fam in self.m.families:
            files = family_files(self.m, fam, types_only)
            self.types_header(fam)
            if f"api_op_{fam}.h" in files:
                self.ops_header(fam)
            if f"types/{fam}.cpp" in files:
                self.family_source(fam, types_only)
        self.fwd_header()
        self.customizations_header()
        if not types_only and self.m.operations:
            self.m.check_client()
            self.client_ops()
            self.client_header()
            self.client_source()
        return self.files

    # ---- the client core ----
    def client_header(self):
        s, ns = self.m.service, self.ns
        sig = SIGNERS[s["signer"]]
        C = "::skelvane::sdk::client"
        lines = [self.banner(),
                 "// The client core: options, constructors and the call path, over the shared ServiceClient.",
                 "// A Client is immutable once built and safe to share between threads.",
                 "#pragma once", "",
                 "#include <functional>", "#include <memory>", "#include <string_view>", "#include <vector>", "",
                 '#include "sdk/client/service_client.h"', f'#include "{sig["include"]}"',
                 self.inc("types/fwd.h")] + self.client_options_include() + ["",
                 f"namespace {ns} {{", "",
                 f"inline constexpr std::string_view ServiceID = {cstr(s['service'])};",
                 f"inline constexpr std::string_view ServiceAPIVersion = {cstr(s['apiVersion'])};",
                 f"inline constexpr std::string_view ClientVersion = {cstr(s['clientVersion'])};", "",
                 f"using EndpointResolverOptions = {C}::EndpointResolverOptions;",
                 f"using EndpointResolver = {C}::EndpointResolver;",
                 f"using {C}::EndpointNotFoundError;",
                 f"using {C}::IsEndpointNotFound;", "",
                 "// The service's endpoint table (service.json \"endpoints\"), built on first use.",
                 "const ::skelvane::sdk::endpoints::Partitions& DefaultPartitions();",
                 "// The built-in resolver over DefaultPartitions().",
                 "std::shared_ptr<const EndpointResolver> NewDefaultEndpointResolver();",
                 "// A resolver configured by the caller in front of `fallback`.",
                 "std::shared_ptr<const EndpointResolver> NewWrappedEndpointResolver(",
                 "    ::skelvane::sdk::EndpointResolverWithOptionsFunc configured,",
                 "    std::shared_ptr<const EndpointResolver> fallback);", "",
                 f"struct Options : {C}::Options{self.client_options_base()} {{",
                 f"  std::shared_ptr<const {sig['type']}> {sig['field']};", "",
                 "  // A copy whose APIOptions list is its own, so appending to it never shows in this one.",
                 "  Options Copy() const { return *this; }",
                 "};",
                 "using OptionFn = std::function<void(Options&)>;", "",
                 f"using {C}::ResolveDefaultsMode;",
                 f"using {C}::FinalizeClientEndpointResolverOptions;", "",
                 "// The serialize step \"ResolveEndpoint\".",
                 "::skelvane::sdk::middleware::Step ResolveEndpointStep(std::shared_ptr<const EndpointResolver> resolver,",
                 "                                                     EndpointResolverOptions options);", "",
                 "// What the runtime needs of this service: its record and its signer.",
                 "struct ServiceTraits {",
                 f"  static const {C}::ServiceInfo& Service();",
                 "  static void FillSigner(Options& o);"] + ([
                 "  // The service's own settings from an SDK configuration record.",
                 "  static void FromConfig(const ::skelvane::sdk::Config& cfg, Options& o);"]
                 if s.get("clientOptions") else []) + [
                 "  static ::skelvane::sdk::Status AddSigner(::skelvane::sdk::middleware::Stack& stack, const Options& o);",
                 "};", "",
                 f"class Client : public {C}::ServiceClient<Options, ServiceTraits> {{",
                 " public:",
                 "  // Fills what `options` leave empty (logger, defaults mode, retryer, HTTP client, signer,",
                 "  // endpoint resolver), then applies `fns`. Never fails.",
                 "  static Client New(Options options, std::vector<OptionFn> fns = {}) {",
                 "    return Client(Build(std::move(options), std::move(fns)));",
                 "  }",
                 "  // The options from an SDK configuration record, then New.",
                 "  static Client NewFromConfig(const ::skelvane::sdk::Config& cfg, std::vector<OptionFn> fns = {}) {",
                 "    return New(BuildFromConfig(cfg), std::move(fns));",
                 "  }", "",
                 "  using Hook = ::skelvane::sdk::client::Hook<Options>;", "",
                 "  // The operation methods: (context, input or nullptr for an empty one, per-call options).",
                 f'#include "{self.prefix}/client_ops.inc"', "",
                 " private:",
                 "  explicit Client(Options options) : ServiceClient(std::move(options)) {}", "",
                 "  template <class In, class Out>",
                 "  ::skelvane::sdk::Result<Out> Invoke(const ::skelvane::Context& ctx, const ::skelvane::sdk::shape::OperationInfo& op,",
                 "                                      const In* input, std::vector<OptionFn> fns,",
                 "                                      std::initializer_list<Hook> hooks) const {",
                 "    const In empty{};",
                 "    ::skelvane::sdk::middleware::Values metadata;",
                 "    auto out = Call(ctx, op, ::skelvane::sdk::middleware::Params(input ? input : &empty), std::move(fns),",
                 "                    hooks, metadata);",
                 "    if (!out) return std::unexpected(out.error());",
                 "    Out result = ::skelvane::sdk::client::TakeOutput<Out>(*out);",
                 "    result.ResultMetadata = std::move(metadata);",
                 "    return result;",
                 "  }",
                 "};", "",
                 f"}}  // namespace {ns}", ""]
        self.out("api_client.h", "\n".join(lines))

    def client_source(self):
        s, ns = self.m.service, self.ns
        sig = SIGNERS[s["signer"]]
        e = s["endpoints"]
        C = "::skelvane::sdk::client"

        def arr(name, values):
            return f"constexpr const char* {name}[] = {{{', '.join(cstr(v) for v in values) or 'nullptr'}}};"

        def span(name, values):
            return f"std::span({name}, {len(values)})"

        secret_keys = self.m.service_secrets("secretKeys", "key")
        secret_elements = self.m.service_secrets("secretElements", "element")
        lines = [self.banner(), self.inc("api_client.h"), "",
                 f"namespace {ns} {{", "namespace {", "",
                 "// Wire names masked in every log of the service, whatever the operation: those the",
                 "// service lists and those of every secret member of its model.",
                 arr("kSecretKeys", secret_keys),
                 arr("kSecretElements", secret_elements),
                 arr("kProtocols", e.get("protocols", [])),
                 arr("kSignatureVersions", e.get("signatureVersions", [])),
                 arr("kRegions", e.get("regions", [])), "",
                 f"constexpr {C}::EndpointTable kEndpoints{{{cstr(e['partition'])}, {cstr(e['regionRegex'])}, "
                 f"{cstr(e['hostname'])},",
                 f"    {span('kProtocols', e.get('protocols', []))}, "
                 f"{span('kSignatureVersions', e.get('signatureVersions', []))}, {span('kRegions', e.get('regions', []))}"
                 f"{self.global_endpoint_fields()}}};", "",
                 f"constexpr {C}::ServiceInfo kService{{ServiceID, ServiceAPIVersion, ClientVersion, "
                 f"{cstr(s.get('signingName', s['service']))},",
                 f"    {C}::Protocol::{CLIENT_PROTOCOLS[s['protocol']]}, {cstr(s.get('apiPath', ''))}, "
                 f"{span('kSecretKeys', secret_keys)}, {span('kSecretElements', secret_elements)},",
                 f"    &DefaultPartitions{self.rest_service_fields()}}};", "",
                 "}  // namespace", "",
                 "const ::skelvane::sdk::endpoints::Partitions& DefaultPartitions() {",
                 f"  static const ::skelvane::sdk::endpoints::Partitions table = {C}::BuildPartitions(kEndpoints);",
                 "  return table;",
                 "}", "",
                 "std::shared_ptr<const EndpointResolver> NewDefaultEndpointResolver() {",
                 f"  return {C}::NewDefaultEndpointResolver(kService);",
                 "}", "",
                 "std::shared_ptr<const EndpointResolver> NewWrappedEndpointResolver(",
                 "    ::skelvane::sdk::EndpointResolverWithOptionsFunc configured,",
                 "    std::shared_ptr<const EndpointResolver> fallback) {",
                 f"  return {C}::NewWrappedEndpointResolver(ServiceID, std::move(configured), std::move(fallback));",
                 "}", "",
                 "::skelvane::sdk::middleware::Step ResolveEndpointStep(std::shared_ptr<const EndpointResolver> resolver,",
                 "                                                     EndpointResolverOptions options) {",
                 f"  return {C}::ResolveEndpointStep(std::move(resolver), std::move(options), kService.signing_name);",
                 "}", "",
                 f"const {C}::ServiceInfo& ServiceTraits::Service() {{ return kService; }}", "",
                 "void ServiceTraits::FillSigner(Options& o) {"] + self.client_options_fill() + sig["fill"] + ["}", "",
                 ] + self.client_options_from_config() + [
                 "::skelvane::sdk::Status ServiceTraits::AddSigner(::skelvane::sdk::middleware::Stack& stack, const Options& o) {"
                 ] + sig["add"] + ["}", "", f"}}  // namespace {ns}", ""]
        self.out("api_client.cpp", "\n".join(lines))

    def client_options_include(self):
        name = self.m.service.get("clientOptions")
        if not name:
            return []
        # The service's own client settings (service.json "clientOptions"), hand-written.
        return [f'#include "sdk/service/{self.m.service["service"]}/customizations/client_options.h"']

    def client_options_fill(self):
        name = self.m.service.get("clientOptions")
        # The service's own settings get their defaults with the signer's.
        return [f"  customizations::Fill{name}(o, o.Logger, o.ClientLogMode);"] if name else []

    def client_options_from_config(self):
        name = self.m.service.get("clientOptions")
        if not name:
            return []
        return ["void ServiceTraits::FromConfig(const ::skelvane::sdk::Config& cfg, Options& o) {",
                f"  customizations::FromConfig{name}(cfg, o);", "}", ""]

    def client_options_base(self):
        name = self.m.service.get("clientOptions")
        return f", customizations::{name}" if name else ""

    def rest_service_fields(self):
        """The ServiceInfo fields after the table, up to the last one that is not its default."""
        s = self.m.service
        xml = s["protocol"] == "restxml"
        fields = [cstr(s.get("xmlNamespace", "")) if xml else '""',
                  "true" if xml and s.get("errorStatusText") else "false",
                  "false" if xml and s.get("bareErrorRoot", True) is False else "true",
                  # Signature Version 4 signs for the signing name the service metadata records.
                  "true" if s["signer"] == "v4" else "false"]
        defaults = ['""', "false", "true", "false"]
        while fields and fields[-1] == defaults[len(fields) - 1]:
            fields.pop()
        if xml:
            fields += defaults[len(fields):2]  # REST-XML names its two fields always
        return "".join(", " + f for f in fields)

    def global_endpoint_fields(self):
        g = self.m.service["endpoints"].get("global")
        if not g:
            return ""
        return (f",\n    {cstr(g['region'])}, {cstr(g['hostname'])}, "
                f"{cstr(g.get('credentialScopeRegion', ''))}")

    # ---- types ----
    def types_header(self, fam):
        m, ns = self.m, self.ns
        lines = [self.banner(fam), "#pragma once", "",
                 "#include <cstdint>", "#include <map>", "#include <optional>", "#include <string>",
                 "#include <vector>", "", '#include "sdk/runtime/shape/shape.h"']
        if any(r.family == fam and r.is_output for r in m.records.values()):
            lines.append('#include "sdk/runtime/middleware.h"')
        for d in self.family_deps(fam):
            lines.append(self.inc(f"types/{d}.h"))
        lines += ["", f"namespace {ns} {{", ""]
        for name, (values, f) in m.enums.items():
            if f != fam:
                continue
            lines += [f"struct {name} : ::skelvane::sdk::shape::EnumText {{",
                      "  using EnumText::EnumText;", "  using EnumText::operator=;",
                      "  // The values known when the client was made, in order; a new list each call.",
                      "  static std::vector<::skelvane::sdk::shape::EnumText> Values();", "};", ""]
        order = self.family_order(fam)
        space = unit_space(fam)
        if order:
            lines += [f"namespace {space} {{",
                      "// The family's record tables, after the tables they refer to (types/" + fam + ".cpp).",
                      f"extern const ::skelvane::sdk::shape::RecordUnit<{len(order)}> kUnit;",
                      f"}}  // namespace {space}", ""]
        for i, r in enumerate(order):
            doc = r.spec.get("doc")
            if doc:
                lines.append(f"// {doc}")
            lines.append(f"struct {r.name} {{")
            for mem in r.members:
                d = mem.spec.get("doc")
                lines.append(f"  {member_decl(m, ns, mem)} {mem.name};" + (f"  // {d}" if d else ""))
            if r.is_output:
                lines.append("  ::skelvane::sdk::middleware::Values ResultMetadata;")
            lines.append(f"  static constexpr const ::skelvane::sdk::shape::RecordInfo& kShape = {space}::kUnit.records[{i}];")
            lines += ["};", ""]
        lines += [f"}}  // namespace {ns}", ""]
        self.out(f"types/{fam}.h", "\n".join(lines))

    def member_row(self, r, mem, unit):
        m, ns = self.m, self.ns
        flags = []
        if mem.required:
            flags.append("S::kRequired")
        if mem.secret:
            flags.append("S::kSecret")
        if mem.flattened:
            flags.append("S::kFlattened")
        if mem.text_as_empty:
            flags.append("S::kTextAsEmpty")
        if mem.text_as_entry:
            flags.append("S::kTextAsEntry")
        rec_name = mem.type if mem.kind == "kRecord" else (mem.elem if mem.elem_kind == "kRecord" and mem.kind in ("kList", "kMap") else None)
        record = unit.record(f"&::{ns}::{rec_name}::kShape") if rec_name else "S::MemberRow::kNone"
        ops = "0"
        if mem.kind in ("kList", "kMap"):
            elem_t = cxx_type(m, ns, mem.elem)
            ops = (unit.list(f"S::Ops<{elem_t}>::kList") if mem.kind == "kList"
                   else unit.map(f"S::Ops<{elem_t}>::kMap"))
        names = ", ".join(str(unit.text(t)) for t in (mem.name, mem.key, mem.element, mem.entry))
        return (f"    {{{names}, offsetof({r.name}, {mem.name}), S::Kind::{mem.kind}, "
                f"S::Kind::{mem.elem_kind}, {' | '.join(flags) if flags else '0'}, "
                f"S::Location::{LOCATIONS[mem.location]}, {record}, {ops}}},")

    def family_source(self, fam, types_only):
        """One translation unit per family: its tables, operations and waiters."""
        m, ns = self.m, self.ns
        ops = [] if types_only else self.ops_of(fam)
        waiters = [] if types_only else self.waiters_of(fam)
        lines = [self.banner(fam), self.inc(f"types/{fam}.h")]
        if ops or waiters:
            lines.append(self.inc(f"api_op_{fam}.h"))
        fams = set()
        for op in ops:
            for io in ("input", "output"):
                fams.add(m.type_family(op[io]))
        fams.discard(fam)
        for f in sorted(fams):
            lines.append(self.inc(f"types/{f}.h"))
        lines += ["", "#include <cstddef>", ""]
        encoders = sorted({r.encoder for r in m.records.values() if r.family == fam and r.encoder})
        decoders = any(r.decoder for r in m.records.values() if r.family == fam)
        if encoders or decoders or any(op["customizations"] for op in ops):
            lines.append(self.inc("customizations.h"))
        if ops:
            lines.append('#include "sdk/runtime/shape/operation.h"')
        lines += ["", "// Member tables address fields by offset; the records are plain aggregates.",
                  "#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"", "",
                  f"namespace {ns} {{", "namespace S = ::skelvane::sdk::shape;", ""]
        for name, (values, f) in m.enums.items():
            if f != fam:
                continue
            if values:
                # The texts in one block, each ending in a NUL: no pointer per value to relocate.
                lines += [f"std::vector<S::EnumText> {name}::Values() {{",
                          f"  static constexpr char kValues[] = {' '.join(cstr(v)[:-1] + chr(92) + '0' + chr(34) for v in values)};",
                          "  return S::EnumValues({kValues, sizeof kValues - 1});", "}", ""]
            else:
                lines += [f"std::vector<S::EnumText> {name}::Values() {{ return {{}}; }}", ""]
        # Named after the family: families share a unity batch.
        unit, records, space = UnitTables(), [], unit_space(fam)
        none = "S::RecordInfo::kNone"
        order = self.family_order(fam)
        unit.own([f"&::{ns}::{r.name}::kShape" for r in order])
        for i, r in enumerate(order):
            first = unit.row_count
            if r.members:
                unit.rows.append(f"    // {r.name}")
                unit.rows += [self.member_row(r, mem, unit) for mem in r.members]
                unit.row_count += len(r.members)
            # The optional's operations and the hand-written codecs, up to the last one there.
            extra = [unit.opt(f"S::Ops<{r.name}>::kOpt") if r.name in self.held else none,
                     unit.encoder(f"&::{ns}::customizations::{r.encoder}") if r.encoder else none,
                     unit.decoder(f"&::{ns}::customizations::{r.decoder}") if r.decoder else none]
            while extra and extra[-1] == none:
                extra.pop()
            records.append(f"{{S::RecordUnit<{len(order)}>::TablesAt({i}), {unit.text(r.name)}, {first}, "
                           f"{len(r.members)}, {'true' if r.validates else 'false'}"
                           f"{''.join(f', {e}' for e in extra)}}},  // {r.name}")
        tables = f"&{space}::kUnit.tables" if order else f"&{space}::kTables"
        body = self.ops_body(fam, ops, waiters, unit, tables) if ops or waiters else []
        if unit.texts:
            lines += ["// The names, member rows, records and operations on lists, maps and optionals that the",
                      "// tables refer to by offset and index, then the tables with the family's records.",
                      f"namespace {space} {{"]
            lines += unit.declarations(records) + [f"}}  // namespace {space}", ""]
        lines += body
        lines += [f"}}  // namespace {ns}", ""]
        self.out(f"types/{fam}.cpp", "\n".join(lines))

    # ---- operations ----
    def ops_of(self, fam):
        return [op for op in self.m.operations.values() if op["family"] == fam]

    def waiters_of(self, fam):
        return [(n, s) for n, (s, f) in self.m.waiters.items() if f == fam]

    def ops_header(self, fam):
        ns = self.ns
        lines = [self.banner(fam), "#pragma once", "", "#include <functional>", "#include <vector>", "",
                 self.inc("api_client.h")]
        waiters = self.waiters_of(fam)
        fams = set()
        for n, w in waiters:
            op = self.m.operations[w["operation"]]
            for io in ("input", "output"):
                fams.add(self.m.type_family(op[io]))
        if waiters:
            lines.append('#include "sdk/runtime/shape/operation_waiter.h"')
        for f in sorted(fams):
            lines.append(self.inc(f"types/{f}.h"))
        lines += ["", f"namespace {ns} {{", ""]
        ctx, res = "::skelvane::Context", "::skelvane::sdk::Result"
        seen = set()
        for n, w in waiters:
            op = self.m.operations[w["operation"]]
            i, o = f"::{ns}::{op['input']}", f"::{ns}::{op['output']}"
            api = f"{op['name']}APIClient"
            guard = f"SKELVANE_{ns.replace('::', '_').upper()}_{api.upper()}"
            base = f"::skelvane::sdk::shape::OperationWaiter<Options, {i}, {o}>"
            lo = n[:1].lower() + n[1:]
            if api not in seen:
                seen.add(api)
                lines += [
                    f"#ifndef {guard}",
                    f"#define {guard}",
                    f"// What a waiter polls: the {op['name']} call (the Client, or a stand-in in tests).",
                    f"using {api} = {base}::Api;",
                    "#endif", ""]
            lines += [
                f"using {n}WaiterOptions = {base}::Options;",
                f"// {w.get('doc', 'Waits until the resource reaches the state its name tells.')}",
                f"class {n}Waiter : public {base} {{",
                " public:",
                f"  {n}Waiter({api} client, OptionFns fns = {{}});",
                f"  explicit {n}Waiter(const Client& client, OptionFns fns = {{}});",
                "};",
                f"// The default acceptors of {n}Waiter: true = poll again, false = success, error = fail.",
                f"{res}<bool> {lo}StateRetryable(const {ctx}& ctx, const {i}& input, const {o}* output, "
                f"const ::skelvane::sdk::Error* err);",
                ""]
        lines += [f"}}  // namespace {ns}", ""]
        self.out(f"api_op_{fam}.h", "\n".join(lines))

    def rest_fields(self, op, unit):
        http = op.get("http")
        if not http:
            return ""
        root = unit.text(op["payloadRoot"]) if op.get("payloadRoot") else "S::MemberRow::kNoText"
        return (f", {unit.text(http.get('method', 'POST'))}, {unit.text(http.get('uri', '/'))}, "
                f"{root}, {int(http.get('code', 200))}")

    def ops_body(self, fam, ops, waiters, unit, tables):
        m, ns = self.m, self.ns
        space = unit_space(fam)  # named after the family: families share unity batches
        lines = []
        if len(ops) > 0xFFFF:  # an operation's place is 16 bits
            raise ModelError(f"family {fam} has more than 65535 operations")
        if ops:
            # The functions of the operations' types, one per unit, by the operation's place.
            P = "::skelvane::sdk::middleware::Params"
            lines += [f"namespace {space} {{", "", "std::any MakeOutput(const S::OperationInfo& op) {", "  switch (op.index) {"]
            lines += [f"    case {i}: return S::OutputOps<{op['output']}>::Make();" for i, op in enumerate(ops)]
            lines += ["  }", "  return {};", "}", "",
                      f"const void* InputOf(const S::OperationInfo& op, const {P}& params) {{",
                      "  switch (op.index) {"]
            lines += [f"    case {i}: return params.As<{op['input']}>();" for i, op in enumerate(ops)]
            lines += ["  }", "  return nullptr;", "}", "",
                      f"const S::OperationUnit<{len(ops)}> kOperations{{{{{tables}, &MakeOutput, &InputOf}}, {{"]
        for i, op in enumerate(ops):
            n = op["name"]
            keys = m.secrets(op["input"], "key")
            els = m.secrets(op["output"], "element")
            wrap = unit.text(op["resultWrapper"]) if op.get("resultWrapper") else "S::MemberRow::kNoText"
            inp, out = (unit.record(f"&::{ns}::{op[io]}::kShape") for io in ("input", "output"))
            lines += [
                f"    {{S::OperationUnit<{len(ops)}>::FamilyAt({i}), {i}, {unit.text(n)}, {unit.text(op['action'])}, {wrap}, "
                f"{unit.block(tuple(keys))}, {unit.block(tuple(els))}, {len(keys)}, {len(els)}, {inp}, {out}, "
                f"{'true' if m.records[op['input']].validates else 'false'}, "
                f"{'true' if op['readOnly'] else 'false'}{self.rest_fields(op, unit)}}},  // {n}"]
        if ops:
            lines += ["}};", "", f"}}  // namespace {space}", ""]
        lines += ["namespace {", ""]
        # The waits for an object's end first: every other waiter of their operation names one.
        ends = {w["operation"]: wn for wn, w in waiters if w.get("end")}
        for wn, w in sorted(waiters, key=lambda nw: not nw[1].get("end")):
            op = m.operations[w["operation"]]
            gone = ends.get(w["operation"]) if not w.get("end") else None
            rows = []
            for a in w["acceptors"]:
                exp = a["expected"]
                if isinstance(exp, bool):
                    expect, text = "kBool", "true" if exp else "false"
                elif isinstance(exp, (int, float)):
                    expect, text = "kNumber", repr(exp)
                else:
                    expect, text = "kString", str(exp)
                rows.append(f"    {{S::Acceptor::State::k{a['state'].capitalize()}, "
                            f"S::Acceptor::Matcher::k{a['matcher'][0].upper() + a['matcher'][1:]}, "
                            f"{cstr(a.get('path', ''))}, {cstr(text)}, S::Acceptor::Expect::{expect}}},")
            lines += [f"constexpr S::Acceptor kWaiter{wn}Acceptors[] = {{"] + rows + ["};",
                      f"constexpr S::WaiterInfo kWaiter{wn}{{{cstr(wn)}, {float(w.get('minDelay', 20))!r}, "
                      f"{float(w.get('maxDelay', 120))!r}, kWaiter{wn}Acceptors, &{op['output']}::kShape, "
                      f"{'true' if w.get('keepLastError') else 'false'}, "
                      f"{cstr(w['listing']) if 'listing' in w else 'nullptr'}"
                      f"{', &kWaiter' + gone if gone else ''}}};", ""]
        lines += ["}  // namespace", ""]
        for i, op in enumerate(ops):
            n = op["name"]
            space = unit_space(fam)
            hooks = ", ".join(f"&::{ns}::customizations::{h}" for h in op["customizations"])
            lines += [
                f"Result<{op['output']}> Client::{n}(const ::skelvane::Context& ctx, const {op['input']}* input,",
                f"    std::vector<OptionFn> fns) const {{",
                f"  return Invoke<{op['input']}, {op['output']}>(ctx, {space}::kOperations.operations[{i}], input, std::move(fns), {{{hooks}}});",
                "}", ""]
        for wn, w in waiters:
            op = m.operations[w["operation"]]
            i, o = op["input"], op["output"]
            lo = wn[:1].lower() + wn[1:]
            lines += [
                f"Result<bool> {lo}StateRetryable(const ::skelvane::Context&, const {i}&, const {o}* output, const Error* err) {{",
                f"  return S::Decide(kWaiter{wn}, output, err);",
                "}",
                f"{wn}Waiter::{wn}Waiter({op['name']}APIClient client, OptionFns fns)",
                f"    : OperationWaiter(kWaiter{wn}, &{lo}StateRetryable, std::move(client), std::move(fns)) {{}}",
                f"{wn}Waiter::{wn}Waiter(const Client& client, OptionFns fns)",
                f"    : OperationWaiter(kWaiter{wn}, &{lo}StateRetryable,",
                f"          [client](const ::skelvane::Context& ctx, const {i}* in, std::vector<OptionFn> o) {{",
                f"            return client.{op['name']}(ctx, in, std::move(o));",
                "          },",
                "          std::move(fns)) {}", ""]
        return lines

    def fwd_header(self):
        ns = self.ns
        lines = [self.banner(), "#pragma once", "", f"namespace {ns} {{"]
        for name in sorted(self.m.records):
            lines.append(f"struct {name};")
        lines += [f"}}  // namespace {ns}", ""]
        self.out("types/fwd.h", "\n".join(lines))

    def client_ops(self):
        ns = self.ns
        lines = [self.banner() + " Included inside class Client."]
        for op in sorted(self.m.operations.values(), key=lambda o: o["name"]):
            if op.get("doc"):
                lines.append(f"// {op['doc']}")
            lines.append(f"::skelvane::sdk::Result<::{ns}::{op['output']}> {op['name']}(const ::skelvane::Context& ctx, "
                         f"const ::{ns}::{op['input']}* input = nullptr, std::vector<OptionFn> fns = {{}}) const;")
        lines.append("")
        self.out("client_ops.inc", "\n".join(lines))

    def customizations_header(self):
        m, ns = self.m, self.ns
        encoders = sorted({r.encoder for r in m.records.values() if r.encoder})
        decoders = sorted({r.decoder for r in m.records.values() if r.decoder})
        hooks = sorted({h for op in m.operations.values() for h in op["customizations"]})
        lines = [self.banner(),
                 "// The hand-written pieces the model names; they live in the service's customizations/.",
                 "#pragma once", "", "#include <string>", "", '#include "sdk/runtime/form.h"',
                 '#include "sdk/runtime/middleware.h"'] + (
                     ['#include "sdk/runtime/xml.h"'] if decoders else []) + [
                 "", f"namespace {ns} {{", "struct Options;", "namespace customizations {"]
        for e in encoders:
            lines.append(f"void {e}(const void* record, ::skelvane::sdk::form::Values& form, const std::string& key);")
        for d in decoders:
            lines.append(f"::skelvane::sdk::Status {d}(void* record, const ::skelvane::sdk::xml::Node& node);")
        for h in hooks:
            lines.append(f"::skelvane::sdk::Status {h}(::skelvane::sdk::middleware::Stack& stack, const Options& options);")
        lines += ["}  // namespace customizations", f"}}  // namespace {ns}", ""]
        self.out("customizations.h", "\n".join(lines))


def family_files(model, fam, types_only):
    """What a family gives: no source without anything to compile, no api_op header without
    operations or waiters."""
    has_api = not types_only and (
        any(op["family"] == fam for op in model.operations.values())
        or any(f == fam for _, f in model.waiters.values()))
    has_types = any(r.family == fam for r in model.records.values()) or any(
        f == fam for _, f in model.enums.values())
    out = [f"types/{fam}.h"]
    if has_types or has_api:
        out.append(f"types/{fam}.cpp")
    if has_api:
        out.append(f"api_op_{fam}.h")
    return out


def file_list(model_dir, types_only=False):
    """The files a run writes, in the order CMake lists them."""
    model = Model(model_dir)
    # A model without operations has no client.
    out = ["types/fwd.h", "customizations.h"] + (
        [] if types_only or not model.operations else ["client_ops.inc", "api_client.h", "api_client.cpp"])
    for f in sorted(model.families):
        out += family_files(model, f, types_only)
    return out


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--model", required=True)
    ap.add_argument("--out")
    ap.add_argument("--namespace")
    ap.add_argument("--include-prefix")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--types-only", action="store_true", help="records and enums only")
    a = ap.parse_args(argv)
    try:
        if a.list:
            print("\n".join(file_list(a.model, a.types_only)))
            return 0
        model = Model(a.model)
        svc = model.service["service"]
        ns = a.namespace or f"skelvane::sdk::{svc}"
        prefix = a.include_prefix or f"sdk/service/{svc}"
        files = Gen(model, ns, prefix).run(a.types_only)
    except ModelError as e:
        print(f"{a.model}: model error: {e}", file=sys.stderr)
        return 1
    if a.check:
        return 0
    if not a.out:
        print("--out is required", file=sys.stderr)
        return 2
    for rel, text in files.items():
        path = os.path.join(a.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # Leave unchanged files alone so that their dependants do not rebuild.
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
