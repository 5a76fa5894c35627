#!/usr/bin/env python3
"""Model mistakes give a clear error naming the place, never a traceback or bad C++."""
import importlib.util
import json
import os
import subprocess
import sys
import tempfile

GENERATOR = sys.argv[1]
SERVICE = {"service": "t", "protocol": "ec2query"}

CASES = [
    ("unknown member type", {"records": {"AInput": {"members": {"X": "Nope"}}}}, "AInput.X: unknown type 'Nope'"),
    ("duplicate JSON key", '{"records": {"A": {"members": {}}, "A": {"members": {}}}}', "duplicate key 'A'"),
    ("name defined in two files", {"records": {"Shared": {"members": {}}}}, "Shared is defined twice"),
    ("operation without its input", {"operations": {"Op": {}}}, "input record 'OpInput' is not defined"),
    ("waiter on a missing operation", {"waiters": {"W": {"operation": "Nope", "acceptors": []}}}, "waiter W: unknown operation"),
    ("bad acceptor matcher", {"operations": {"Op": {"input": "Shared", "output": "Shared"}},
                              "waiters": {"W": {"operation": "Op", "acceptors": [{"state": "success", "matcher": "regex", "expected": "x"}]}}},
     "unknown matcher 'regex'"),
    ("keepLastError that is no boolean", {"operations": {"Op": {"input": "Shared", "output": "Shared"}},
                                          "waiters": {"W": {"operation": "Op", "keepLastError": "yes", "acceptors": [{"state": "success", "matcher": "error", "expected": "x"}]}}},
     "keepLastError is true or false"),
    ("listing that is no list of the output", {"operations": {"Op": {"input": "Shared", "output": "Shared"}},
                                               "waiters": {"W": {"operation": "Op", "listing": "Nope", "acceptors": [{"state": "success", "matcher": "error", "expected": "x"}]}}},
     "listing 'Nope' is no list member of Shared"),
    ("end that is no boolean", {"operations": {"Op": {"input": "Shared", "output": "Shared"}},
                                "waiters": {"W": {"operation": "Op", "end": "yes", "acceptors": [{"state": "success", "matcher": "error", "expected": "x"}]}}},
     "end is true or false"),
    ("two waits for the end of one operation's objects",
     {"operations": {"Op": {"input": "Shared", "output": "Shared"}},
      "waiters": {"Gone": {"operation": "Op", "end": True, "acceptors": [{"state": "success", "matcher": "error", "expected": "x"}]},
                  "Away": {"operation": "Op", "end": True, "acceptors": [{"state": "success", "matcher": "error", "expected": "y"}]}}},
     "waits for the end of the same operation's objects already"),
    ("record holding itself", {"records": {"Loop": {"members": {"Self": "Loop"}}}}, "contains itself"),
    ("member name that is no identifier", {"records": {"B": {"members": {"a-b": "string"}}}}, "B.a-b: not a usable member name"),
    ("unknown member option", {"records": {"B": {"members": {"X": {"type": "string", "requird": True}}}}}, "unknown member keys ['requird']"),
    ("nested list", {"records": {"B": {"members": {"X": "list<list<string>>"}}}}, "unknown type"),
    ("name of the client core", {"records": {"Options": {"members": {}}}}, "'Options' is reserved"),
    ("readOnly that is no boolean", {"operations": {"Op": {"input": "Shared", "output": "Shared",
                                                          "readOnly": "yes"}}},
     "operation Op: readOnly is true or false"),
    ("a list read both as empty and as one entry from text",
     {"records": {"B": {"members": {"X": {"type": "list<string>", "textAsEmpty": True,
                                          "textAsEntry": True}}}}},
     "B.X: textAsEmpty and textAsEntry exclude each other"),
]


def run(family_text, service=SERVICE):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "service.json"), "w") as f:
            json.dump(service, f)
        with open(os.path.join(d, "other.json"), "w") as f:
            json.dump({"records": {"Shared": {"members": {}}}}, f)
        with open(os.path.join(d, "fam.json"), "w") as f:
            f.write(family_text if isinstance(family_text, str) else json.dumps(family_text))
        return subprocess.run([sys.executable, GENERATOR, "--model", d, "--check"],
                              capture_output=True, text=True)


failures = 0
for name, family, expected in CASES:
    r = run(family)
    if r.returncode == 0 or expected not in r.stderr or "Traceback" in r.stderr:
        failures += 1
        print(f"FAIL {name}: rc={r.returncode} stderr={r.stderr.strip()!r}")
# A model with operations gets a client: service.json then says everything the client core needs,
# and keys the generator cannot honour are refused, not ignored.
CLIENT = {"service": "t", "protocol": "ec2query", "apiVersion": "1", "clientVersion": "1.0.0",
          "signer": "v2", "endpoints": {"partition": "p", "regionRegex": "^jp-\\w+$",
                                        "hostname": "{region}.t.api", "regions": ["jp-a"]}}
OP = {"operations": {"Op": {"input": "Shared", "output": "Shared"}}}
SERVICE_CASES = [
    ("client without endpoints", OP, {k: v for k, v in CLIENT.items() if k != "endpoints"},
     "'endpoints' is required for a client"),
    ("REST path label without its member", {"operations": {"Op": {"input": "Shared", "output": "Shared",
                                                                 "http": {"uri": "/v1/{Name}"}}}},
     dict(CLIENT, protocol="restjson", signer="v4"), "path label {Name} names no member of Shared"),
    ("REST-XML body without its root", {"records": {"In": {"members": {"A": "string"}}},
                                        "operations": {"Op": {"input": "In", "output": "Shared",
                                                              "http": {"uri": "/"}}}},
     dict(CLIENT, protocol="restxml", signer="v3"), "a REST-XML body needs \"payloadRoot\""),
    ("secret header", {"records": {"In": {"members": {"K": {"type": "string", "location": "header",
                                                            "secret": True}}}},
                       "operations": {"Op": {"input": "In", "output": "Shared", "http": {"uri": "/"}}}},
     dict(CLIENT, protocol="restjson", signer="v4"), "a secret member cannot be bound to the header"),
    ("location in a query protocol", {"records": {"In": {"members": {"K": {"type": "string", "location": "uri"}}}},
                                      "operations": {"Op": {"input": "In", "output": "Shared"}}},
     CLIENT, "locations belong to the REST protocols"),
    ("xmlNamespace outside REST-XML", OP, dict(CLIENT, xmlNamespace="https://x/"),
     "xmlNamespace belongs to the restxml protocol"),
    ("unknown signer", OP, dict(CLIENT, signer="v9"), "signer is one of"),
    ("unknown endpoint key", OP, dict(CLIENT, endpoints=dict(CLIENT["endpoints"], zone="x")),
     "unknown endpoints keys ['zone']"),
    ("bad region pattern", OP, dict(CLIENT, endpoints=dict(CLIENT["endpoints"], regionRegex="(")),
     "endpoints.regionRegex"),
    ("secret keys not a list", OP, dict(CLIENT, secretKeys="Password"), "secretKeys is a list"),
    ("bareErrorRoot outside REST-XML", OP, dict(CLIENT, bareErrorRoot=False),
     "bareErrorRoot belongs to the restxml protocol"),
    ("global entry without its host", OP,
     dict(CLIENT, endpoints=dict(CLIENT["endpoints"], regions=[], **{"global": {"region": "g"}})),
     "endpoints.global.hostname is a non-empty text"),
    ("global table with regions", OP,
     dict(CLIENT, endpoints=dict(CLIENT["endpoints"], **{"global": {"region": "g",
                                                                    "hostname": "t.api"}})),
     "a global endpoint table lists no regions"),
    ("client options that name no struct", OP, dict(CLIENT, clientOptions="my options"),
     "clientOptions names a struct"),
    ("timestamp format nobody honours", {"records": {"B": {"members": {
        "At": {"type": "timestamp", "timestampFormat": "epoch"}}}}}, CLIENT,
     "unknown member keys ['timestampFormat']"),
]
for name, family, service, expected in SERVICE_CASES:
    r = run(family, service)
    if r.returncode == 0 or expected not in r.stderr or "Traceback" in r.stderr:
        failures += 1
        print(f"FAIL {name}: rc={r.returncode} stderr={r.stderr.strip()!r}")
if run(OP, CLIENT).returncode != 0:
    failures += 1
    print(f"FAIL valid client model rejected: {run(OP, CLIENT).stderr.strip()}")
ok = run({"records": {"AInput": {"members": {"X": "string"}}}})
if ok.returncode != 0:
    failures += 1
    print(f"FAIL valid model rejected: {ok.stderr.strip()}")

# A family's tables number what they refer to (records, list/map/optional types, hand-written
# codecs) in 16 bits, 0xFFFF meaning "none": the number past the last is refused, never wrapped
# into "none" or another entry. Checked on the tables themselves: a model that large takes long.
spec = importlib.util.spec_from_file_location("generate", GENERATOR)
generate = importlib.util.module_from_spec(spec)
spec.loader.exec_module(generate)
for kind in ("record", "list", "map", "opt", "encoder", "decoder"):
    unit = generate.UnitTables()
    add = getattr(unit, kind)
    last = [add(f"&T{i}") for i in range(0xFFFF)][-1]
    try:
        add("&OneMore")
        failures += 1
        print(f"FAIL {kind}: entry 0xFFFF numbered")
    except generate.ModelError as e:
        if last != 0xFFFE or add("&T7") != 7 or "65534" not in str(e):
            failures += 1
            print(f"FAIL {kind}: last {last}, message {e}")

# The names secret in every call of a service: those service.json lists, then the key or element
# of every secret member of any record, except a name that a member which is no secret also
# carries in any letter case (a private key's "Key" would hide every tag's key).
with tempfile.TemporaryDirectory() as d:
    with open(os.path.join(d, "service.json"), "w") as f:
        json.dump(dict(SERVICE, secretKeys=["Signature"]), f)
    with open(os.path.join(d, "fam.json"), "w") as f:
        json.dump({"records": {
            "A": {"members": {"Password": {"type": "string", "secret": True},
                              "Key": {"type": "string", "secret": True},
                              "Token": {"type": "string", "secret": True, "key": "tok"}}},
            "Tag": {"members": {"key": "string", "Value": "string"}}}}, f)
    model = generate.Model(d)
    got = (model.service_secrets("secretKeys", "key"),
           model.service_secrets("secretElements", "element"))
    if got != (["Signature", "Password", "tok"], ["Password", "Token"]):
        failures += 1
        print(f"FAIL service-wide secret names: {got}")
# Which operations only read: the verb that starts the name (after the service's prefix), unless
# the model says otherwise. A stop carries every other operation's request on to its answer.
READS = [
    ("DescribeRouters", {}, True),
    ("ListIdentities", {}, True),
    ("GetObject", {}, True),
    ("HeadBucket", {}, True),
    ("UlmixDescribeRouters", {}, True),
    ("UlmixGetMetricStatistics", {}, True),
    ("CreateRouter", {}, False),
    ("UlmixCreateRouter", {}, False),
    ("Ulmixdescribe", {}, False),
    ("Getaway", {}, False),
    ("ListenerUpdate", {}, False),
    ("DescribeAndResetCounters", {"readOnly": False}, False),
    ("DownloadSslCertificate", {"readOnly": True}, True),
    ("Describe", {}, True),
]
with tempfile.TemporaryDirectory() as d:
    with open(os.path.join(d, "service.json"), "w") as f:
        json.dump(dict(SERVICE, operationPrefix="Ulmix"), f)
    with open(os.path.join(d, "fam.json"), "w") as f:
        json.dump({"records": {"Shared": {"members": {}}},
                   "operations": {n: dict(extra, input="Shared", output="Shared")
                                  for n, extra, _ in READS}}, f)
    model = generate.Model(d)
    for name, _, reads in READS:
        if model.operations[name]["readOnly"] != reads:
            failures += 1
            print(f"FAIL {name}: read-only {model.operations[name]['readOnly']}, not {reads}")
with tempfile.TemporaryDirectory() as d:
    with open(os.path.join(d, "service.json"), "w") as f:
        json.dump(SERVICE, f)
    with open(os.path.join(d, "fam.json"), "w") as f:
        json.dump({"records": {"Shared": {"members": {}}},
                   "operations": {"UlmixDescribeRouters": {"input": "Shared", "output": "Shared"}}}, f)
    if generate.Model(d).operations["UlmixDescribeRouters"]["readOnly"]:
        failures += 1
        print("FAIL a prefix the service does not name is taken for one")
sys.exit(1 if failures else 0)
