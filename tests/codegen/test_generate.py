#!/usr/bin/env python3
"""Model mistakes give a clear error naming the place, never a traceback or bad C++."""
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
    ("record holding itself", {"records": {"Loop": {"members": {"Self": "Loop"}}}}, "contains itself"),
    ("member name that is no identifier", {"records": {"B": {"members": {"a-b": "string"}}}}, "B.a-b: not a usable member name"),
    ("unknown member option", {"records": {"B": {"members": {"X": {"type": "string", "requird": True}}}}}, "unknown member keys ['requird']"),
    ("nested list", {"records": {"B": {"members": {"X": "list<list<string>>"}}}}, "unknown type"),
    ("name of the client core", {"records": {"Options": {"members": {}}}}, "'Options' is reserved"),
]


def run(family_text):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "service.json"), "w") as f:
            json.dump(SERVICE, f)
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
ok = run({"records": {"AInput": {"members": {"X": "string"}}}})
if ok.returncode != 0:
    failures += 1
    print(f"FAIL valid model rejected: {ok.stderr.strip()}")
sys.exit(1 if failures else 0)
