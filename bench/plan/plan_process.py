#!/usr/bin/env python3
"""What the plugin's plan process costs per resource: `terraform plan` of N fresh
`skelvane_key_pair` (N = each of --counts) with the real provider, the plugin started by a
wrapper named in the CLI configuration's dev_overrides that runs it under a measuring tool.
Of the plan's three plugin processes (the schema; the provider configuration's validation;
validation and plan) the plan process is the one that costs the most. Per resource is the
difference between the two counts over the difference of resources (a resource is one
ValidateResourceTypeConfig and one PlanResourceChange), which leaves the process's start out.

    plan_process.py BUILD_DIR [BUILD_DIR ...] [--tool callgrind|perf] [--counts 200,1000]
                    [--runs R] [--cpus 6,7]

BUILD_DIR holds the real provider (build/<x>/provider). With --tool callgrind: instructions
(valgrind's callgrind runs the threads one at a time, so read single runs within a few per
cent); with --tool perf (the default): `perf stat`'s task-clock, context switches, CPU
migrations and the calls of futex, sendmsg, recvmsg and epoll_wait of the plan process, every
thread counted. The builds are measured in turn, run by
run; medians of the runs. Offline, like plan_bench.py.
"""

import argparse
import glob
import json
import os
import re
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plan_bench  # noqa: E402


# What perf stat counts (the system calls through their tracepoints, which need root or a
# perf_event_paranoid that allows them).
PERF_EVENTS = ",".join(["task-clock", "context-switches", "cpu-migrations"] + [
    "syscalls:sys_enter_" + c for c in ("futex", "sendmsg", "recvmsg", "epoll_wait")])


class Run:
    def __init__(self, build_dir, name, count, tool):
        self.root = tempfile.mkdtemp(prefix="skelvane-planproc-%s-" % name)
        self.out = os.path.join(self.root, "out")
        os.makedirs(self.out)
        plugin = json.dumps(os.path.join(os.path.abspath(build_dir), "terraform-provider-skelvane"))
        if tool == "callgrind":
            launch = "valgrind --tool=callgrind --callgrind-out-file=%s/cg.%%p %s" % (self.out, plugin)
        else:
            launch = "perf stat -x, -e %s -o %s/ps.$$ %s" % (PERF_EVENTS, self.out, plugin)
        self.work, self.env = plan_bench.workspace(
            self.root, launch, plan_bench.KEY_PAIRS % {"count": count})
        self.tool = tool

    def plan(self):
        """The plan process's figures: {name: value}."""
        for f in glob.glob(os.path.join(self.out, "*")):
            os.remove(f)
        plan_bench.terraform(self.work, self.env, *plan_bench.PLAN)
        per_process = [self.read(f) for f in glob.glob(os.path.join(self.out, "*"))]
        key = "instructions" if self.tool == "callgrind" else "task-clock ms"
        return max(per_process, key=lambda p: p.get(key, 0))

    def read(self, path):
        with open(path) as f:
            text = f.read()
        if self.tool == "callgrind":
            m = re.search(r"^summary:\s*(\d+)", text, re.M) or \
                re.search(r"^totals:\s*(\d+)", text, re.M)
            return {"instructions": int(m.group(1)) if m else 0}
        figures = {}
        for line in text.splitlines():
            fields = line.split(",")
            if len(fields) < 3 or not re.match(r"^[\d.]+$", fields[0]):
                continue
            name = {"task-clock": "task-clock ms"}.get(fields[2], fields[2])
            name = name.replace("syscalls:sys_enter_", "")
            figures[name] = float(fields[0])
        return figures

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir", nargs="+")
    ap.add_argument("--tool", choices=["perf", "callgrind"], default="perf")
    ap.add_argument("--counts", default="200,1000")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cpus", default="")
    args = ap.parse_args()
    if shutil.which("terraform") is None:
        print("SKIPPED: terraform not found on PATH")
        return 0
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})
    low, high = (int(c) for c in args.counts.split(","))
    runs = {(b, n): Run(b, "b%d-%d" % (i, n), n, args.tool)
            for i, b in enumerate(args.build_dir) for n in (low, high)}
    got = {k: [] for k in runs}
    try:
        print("load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
        for _ in range(args.runs):
            for k, r in runs.items():
                got[k].append(r.plan())
        print("load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
        for b in args.build_dir:
            print(b)
            names = sorted(got[(b, high)][0])
            for name in names:
                lo = statistics.median(p.get(name, 0) for p in got[(b, low)])
                hi = statistics.median(p.get(name, 0) for p in got[(b, high)])
                print("    %-16s %d: %14.1f   %d: %14.1f   per resource: %10.2f   (runs: %s)" % (
                    name, low, lo, high, hi, (hi - lo) / (high - low),
                    " ".join("%.0f" % p.get(name, 0) for p in got[(b, high)])))
    finally:
        for r in runs.values():
            r.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
