#!/usr/bin/env python3
"""What the creates of a listed kind read to prove their objects, and what the transport's
connections cost: `terraform apply` of N private LANs (each with its own name, which their
describe takes), N route tables (no name) or N multi-IP address groups (each with its own name,
which their describe does not take) into an account that already holds S objects of the kind,
against the local fake cloud, at one or more -parallelism values, for one or more builds side by
side.

    listing_bench.py PLUGIN_DIR [PLUGIN_DIR ...]
                     [--kind private_lan|route_table|multi_ip_address_group]
                     [--counts 50,200,500] [--seeded 0,1000] [--runs 1] [--parallelism 10[,30,...]]

PLUGIN_DIR holds the real provider (build/<x>/provider). Uses the end-to-end harness
(tests/e2e/harness.py) and the fake cloud (tests/fakecloud); offline. The figures come from the
fake's request log: the requests of the apply, the describes of the kind it sent, the records
their answers listed ("items") and the answers' bytes; from the fake's count of the connections
whose TLS handshake it completed during the apply (GET /_fake/connections, less the benchmark's
own call); and the plugin's CPU seconds (user + system of the apply's plugin processes, under
/usr/bin/time), the provider's own cost, which the fake's does not swell. Prints one line per
build, parallelism, N and S: apply time and plugin CPU (medians of the runs), the plugin's CPU
per request, requests, connections, describes, items and MB of answers.
"""

import argparse
import datetime
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
os.environ.setdefault("SKELVANE_E2E_FAKECLOUD_DIR", os.path.join(ROOT, "tests", "fakecloud"))
import harness  # noqa: E402

import apply_bench  # noqa: E402  (this folder)

KINDS = {
    "private_lan": {
        "describe": "UlmixDescribePrivateLans",
        "table": "private_lans",
        "seed": lambda i: {"private_lan_name": "seed%d" % i,
                           "cidr_block": "10.%d.%d.0/24" % (100 + i // 250, i % 250)},
        "config": """
resource "skelvane_private_lan" "l" {
  count            = %(count)d
  private_lan_name = "bench${count.index}"
  cidr_block       = "10.${floor(count.index / 250)}.${count.index %% 250}.0/24"
}
""",
    },
    "route_table": {
        "describe": "DescribeRouteTables",
        "table": "route_tables",
        "seed": lambda i: {},
        "config": """
resource "skelvane_route_table" "t" {
  count = %(count)d
}
""",
    },
    "multi_ip_address_group": {
        "describe": "DescribeMultiIpAddressGroups",
        "table": "multi_ip_address_groups",
        "seed": lambda i: {"name": "seed%d" % i, "ip_address_count": 1},
        "config": """
resource "skelvane_multi_ip_address_group" "g" {
  count             = %(count)d
  name              = "bench${count.index}"
  availability_zone = "jp-east-11"
  ip_address_count  = 1
}
""",
    },
}


# Runs the real plugin under /usr/bin/time, adding its CPU seconds to a file.
TIMED = """#!/bin/sh
exec /usr/bin/time -a -o %(out)s -f "%%U %%S" %(exe)s "$@"
"""


def timed_plugin(root, plugin_dir):
    """A folder with a plugin that runs the real one under /usr/bin/time; the figures' file."""
    return apply_bench.wrapped_plugin(root, plugin_dir, TIMED, "cpu")


def cpu_seconds(path):
    """The user + system seconds in `path` (one line per process); clears it."""
    total = 0.0
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split()
                if len(fields) == 2:
                    total += float(fields[0]) + float(fields[1])
        os.remove(path)
    return total


def answered_in(entries, action):
    """(describes, items, bytes) of the answers to `action` in the request log."""
    n = items = size = 0
    for e in entries:
        if e.get("action") == action and e.get("status") == 200:
            n += 1
            items += e.get("items", 0)
            size += e.get("bytes", 0)
    return n, items, size


def accepted(fc):
    """The connections the fake has accepted since it started."""
    return fc.control("GET", "/_fake/connections")["accepted"]


def one_apply(plugin_dir, kind, count, seeded, parallelism):
    spec = KINDS[kind]
    root = tempfile.mkdtemp(prefix="skelvane-listing-bench-")
    try:
        config = {"seed": {spec["table"]: [spec["seed"](i) for i in range(seeded)]}}
        with harness.fake_cloud(os.path.join(root, "cloud"), config=config) as fc:
            timed, cpu = timed_plugin(root, plugin_dir)
            ws = harness.Workspace(timed, "provider \"skelvane\" {}\n" +
                                   harness.REQUIRED_PROVIDERS + spec["config"] % {"count": count},
                                   env=fc.env())
            try:
                r = ws.run("plan", "-out=tfplan", "-lock=false")
                if not r.ok:
                    sys.exit(str(r))
                fc.control("DELETE", "/_fake/requests")
                cpu_seconds(cpu)
                before = accepted(fc)
                start = time.monotonic()
                r = ws.run("apply", "-lock=false", "-parallelism=%d" % parallelism, "tfplan")
                applied = time.monotonic() - start
                if not r.ok:
                    sys.exit(str(r))
                # The count's own call is one connection more.
                connections = accepted(fc) - before - 1
                log = fc.control("GET", "/_fake/requests")
                entries = log.get("requests", log) if isinstance(log, dict) else log
                return ((applied, cpu_seconds(cpu), len(entries), connections) +
                        answered_in(entries, spec["describe"]))
            finally:
                ws.cleanup()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plugin_dir", nargs="+")
    ap.add_argument("--kind", choices=sorted(KINDS), default="private_lan")
    ap.add_argument("--counts", default="50,200,500")
    ap.add_argument("--seeded", default="0,1000")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--parallelism", default="10")
    args = ap.parse_args()
    if shutil.which("terraform") is None:
        print("SKIPPED: terraform not found on PATH")
        return 0
    print("%s UTC, load average %s" % (datetime.datetime.utcnow().strftime("%H:%M"),
                                       " ".join("%.1f" % x for x in os.getloadavg())))
    print("build | parallelism | N | S | apply s | plugin CPU s | CPU ms per request | requests | "
          "connections | describes | items | answer MB")
    for parallelism in (int(p) for p in args.parallelism.split(",")):
        for seeded in (int(s) for s in args.seeded.split(",")):
            for count in (int(c) for c in args.counts.split(",")):
                for plugin_dir in args.plugin_dir:
                    rows = [one_apply(plugin_dir, args.kind, count, seeded, parallelism)
                            for _ in range(args.runs)]
                    applied = statistics.median(r[0] for r in rows)
                    cpu = statistics.median(r[1] for r in rows)
                    requests = statistics.median(r[2] for r in rows)
                    connections = statistics.median(r[3] for r in rows)
                    _, _, _, _, n, items, size = rows[-1]
                    print("%s | %d | %d | %d | %.1f | %.2f | %.2f | %d | %d | %d | %d | %.2f" %
                          (plugin_dir, parallelism, count, seeded, applied, cpu,
                           1000.0 * cpu / max(1, requests), requests, connections, n, items,
                           size / 1e6), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
