#!/usr/bin/env python3
"""What the fake cloud's own CPU costs per create against the size of the account, for one or more
trees side by side (run by run).

    create_cost.py FAKE_DIR [FAKE_DIR ...] [--kinds K,...] [--sizes 0,500,2000] [--calls C]
                   [--runs R] [--plugin-dir DIR --count N]

FAKE_DIR is a tree's tests/fakecloud. For each kind and size S, each run starts that fake with S
objects of the kind seeded and measures, from /proc, the fake process's CPU (user + system) over
C creates of the kind (a named kind with a new name each), then over C describes that name one
of the new objects by its ID (the reads that follow a create: its wait and its read back), all
over one signed keep-alive connection. Kinds: private_lans and multi_ip_address_groups (named),
route_tables (no name).
With --plugin-dir (the real provider, build/<x>/provider) each run is instead `terraform apply` of
N objects of the kind into the S (-parallelism=10, the end-to-end harness, offline): its wall time
and the fake's CPU in it.
Prints per kind, size and tree the medians: CPU per create and per read by ID, or per apply.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from fake_cost import Caller, apply, cpu_seconds, run_in_tree  # noqa: E402

# Per kind: the seed of object i, the create of object i, the answer's ID element and the read of
# one object by that ID.
KINDS = {
    "private_lans": {
        "seed": lambda i: {"private_lan_name": "seedlan%d" % i, "cidr_block": "10.0.0.0/24"},
        "create": lambda i: ("UlmixCreatePrivateLan",
                             {"CidrBlock": "10.1.0.0/24", "PrivateLanName": "benchlan%d" % i}),
        "id": "networkId",
        "read": lambda ident: ("UlmixDescribePrivateLans", {"NetworkId.1": ident}),
        "config": """
resource "skelvane_private_lan" "l" {
  count            = %(count)d
  private_lan_name = "applylan${count.index}"
  cidr_block       = "10.1.0.0/24"
}
""",
    },
    "multi_ip_address_groups": {
        "seed": lambda i: {"name": "seedgroup%d" % i},
        "create": lambda i: ("CreateMultiIpAddressGroup",
                             {"MultiIpAddressGroupName": "benchgroup%d" % i, "IpAddressCount": "2",
                              "Placement.AvailabilityZone": "jp-east-11"}),
        "id": "multiIpAddressGroupId",
        "read": lambda ident: ("DescribeMultiIpAddressGroups",
                               {"MultiIpAddressGroupId.1": ident}),
        "config": """
resource "skelvane_multi_ip_address_group" "g" {
  count             = %(count)d
  name              = "applygroup${count.index}"
  availability_zone = "jp-east-11"
  ip_address_count  = 2
}
""",
    },
    "route_tables": {
        "seed": lambda i: {},
        "create": lambda i: ("CreateRouteTable", {}),
        "id": "routeTableId",
        "read": lambda ident: ("DescribeRouteTables", {"RouteTableId.1": ident}),
        "config": """
resource "skelvane_route_table" "t" {
  count = %(count)d
}
""",
    },
}


def measure(fc, core, kind, calls):
    """(CPU seconds of the fake over the creates, over the reads by ID)."""
    spec = KINDS[kind]
    caller = Caller(fc, core)
    made = []
    cpu0 = cpu_seconds(fc.process.pid)
    for i in range(calls):
        action, params = spec["create"](i)
        status, body = caller(action, **params)
        found = re.search(r"<%s>([^<]+)</%s>" % (spec["id"], spec["id"]), body.decode())
        if status != 200 or not found:
            sys.exit("%s answered %d: %s" % (action, status, body[:300]))
        made.append(found.group(1))
    cpu1 = cpu_seconds(fc.process.pid)
    for ident in made:
        action, params = spec["read"](ident)
        status, body = caller(action, **params)
        if status != 200 or ident.encode() not in body:
            sys.exit("%s answered %d: %s" % (action, status, body[:300]))
    cpu2 = cpu_seconds(fc.process.pid)
    caller.close()
    return cpu1 - cpu0, cpu2 - cpu1


def one(args):
    """A run of one tree, kind and size."""
    spec = KINDS[args.kinds]
    seed = {args.kinds: [spec["seed"](i) for i in range(int(args.sizes))]}

    def run(fc, core):
        if args.plugin_dir:
            return apply(fc, args.plugin_dir, 'provider "skelvane" {}\n' +
                         spec["config"] % {"count": args.count})
        return measure(fc, core, args.kinds, args.calls)
    return run_in_tree(args.one, {"seed": seed}, run, start_timeout=300)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fake_dir", nargs="*")
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--sizes", default="0,500,2000")
    ap.add_argument("--calls", type=int, default=100)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--plugin-dir")
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--one", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.one:
        return one(args)
    kinds = args.kinds.split(",")
    sizes = [int(s) for s in args.sizes.split(",")]
    for kind in kinds:
        if kind not in KINDS:
            sys.exit("unknown kind %r (one of %s)" % (kind, ", ".join(KINDS)))
    results = {}
    for _ in range(args.runs):
        for kind in kinds:
            for size in sizes:
                for fake_dir in args.fake_dir:
                    cmd = [sys.executable, os.path.abspath(__file__), "--one",
                           os.path.abspath(fake_dir), "--kinds", kind, "--sizes", str(size),
                           "--calls", str(args.calls), "--count", str(args.count)]
                    if args.plugin_dir:
                        cmd += ["--plugin-dir", os.path.abspath(args.plugin_dir)]
                    env = dict(os.environ, SKELVANE_E2E_FAKECLOUD_DIR=os.path.abspath(fake_dir))
                    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, env=env,
                                         text=True)
                    results.setdefault((kind, size, fake_dir), []).append(
                        json.loads(out.stdout.strip().splitlines()[-1]))
    print("load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
    if args.plugin_dir:
        print("| kind | objects | tree | apply of %d, wall | the fake's CPU in it |" % args.count)
        print("|---|---|---|---|---|")
        for (kind, size, fake_dir), rows in results.items():
            print("| %s | %d | %s | %.1f s | %.1f s |" % (
                kind, size, fake_dir, statistics.median(r[0] for r in rows),
                statistics.median(r[1] for r in rows)))
        return 0
    print("| kind | objects | tree | fake CPU per create | per read by ID |")
    print("|---|---|---|---|---|")
    for (kind, size, fake_dir), rows in results.items():
        create = statistics.median(r[0] for r in rows) / args.calls * 1000
        read = statistics.median(r[1] for r in rows) / args.calls * 1000
        print("| %s | %d | %s | %.2f ms | %.2f ms |" % (kind, size, fake_dir, create, read))
    return 0


if __name__ == "__main__":
    sys.exit(main())
