#!/usr/bin/env python3
"""What a stop waits for: the seconds from one SIGINT (one Ctrl-C) to the exit of `terraform
apply`, against the local fake cloud, in the situations an interrupt meets, for one or more
builds side by side.

    stop_bench.py PLUGIN_DIR [PLUGIN_DIR ...] [--runs 3] [--past 40] [--held 5]

PLUGIN_DIR holds the real provider (build/<x>/provider). Uses the end-to-end harness
(tests/e2e/harness.py) and the fake cloud (tests/fakecloud); offline. Each case is one apply of a
named private LAN (a router for the wait), interrupted once the moment it describes has come:

  write held past the budget  the cloud holds the create's answer `--past` seconds (longer than
                              the cleanup budget) and makes the LAN when it answers: the worst
                              case, the provider waits out its budget, then the listing after the
                              lost answer;
  write held                  the cloud holds the create's answer `--held` seconds: the usual
                              case of a write on the wire;
  read held                   the create's describe before its request (the look for its name)
                              is held 600 s (a read during the apply: Terraform sends no stop to
                              the provider during a plan's refresh, and waits for its reads);
  wait                        a router's create is answered, the router stays "pending" 600 s
                              and the create waits for it.

The SIGINT goes once the fake has taken the case's fault (its request arrived) or, for the wait,
once the waiter has polled twice. Prints per build and case the median seconds to exit (and the
range), and what the first run left: the object in the state (and whether tainted), and the
cloud's objects of its kind at the exit (a held create makes its object only as it answers).
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

from apply_bench import harness  # this folder's bench puts the end-to-end harness on the path

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  private_lan_name = "stopbench"
  cidr_block       = "192.168.90.0/24"
}
"""

ROUTER = """
provider "skelvane" {}

resource "skelvane_router" "r" {
  name = "stopwait"

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
"""

LONG = 600  # seconds: longer than any run


def describes(fc, action):
    return sum(1 for e in fc.control("GET", "/_fake/requests")["requests"]
               if e.get("action") == action)


def faults_taken(fc):
    return not fc.control("GET", "/_fake/faults")["faults"]


def held_create(seconds):
    def setup(fc, ws):
        fc.control("POST", "/_fake/faults", {"action": "UlmixCreatePrivateLan", "kind": "delay",
                                             "delay": seconds})
        return ["apply", "-auto-approve"], faults_taken
    return setup


def held_read(fc, ws):
    fc.control("POST", "/_fake/faults", {"action": "UlmixDescribePrivateLans", "kind": "delay",
                                         "delay": LONG})
    return ["apply", "-auto-approve"], faults_taken


def waiting(fc, ws):
    fc.control("POST", "/_fake/config", {"delays": {"router_create": LONG}})
    # The describes before the router is made are the look for its name; the waiter's follow.
    return ["apply", "-auto-approve"], lambda fc: describes(fc, "UlmixDescribeRouters") >= 3


# (name, configuration, the fake's section and ID field of its object, set-up)
def cases(args):
    lan = ("private_lans", "network_id")
    return [("write held past the budget (%d s)" % args.past, CONFIG, lan,
             held_create(args.past)),
            ("write held (%d s)" % args.held, CONFIG, lan, held_create(args.held)),
            ("read held", CONFIG, lan, held_read),
            ("wait", ROUTER, ("routers", "router_id"), waiting)]


def run_case(plugin_dir, config, kind, setup):
    """Seconds from the SIGINT to terraform's exit, and what was left."""
    root = tempfile.mkdtemp(prefix="skelvane-stop-bench-")
    try:
        with harness.fake_cloud(os.path.join(root, "cloud")) as fc:
            ws = harness.Workspace(plugin_dir, harness.REQUIRED_PROVIDERS + config, env=fc.env())
            try:
                args, ready = setup(fc, ws)
                running = ws.start(*args)
                while not running.done() and not ready(fc):
                    time.sleep(0.02)
                if running.done():
                    sys.exit("the apply ended before its interrupt: %s" % running.wait())
                running.interrupt()
                start = time.monotonic()
                running.wait(timeout=300)
                seconds = time.monotonic() - start
                state = next((r["instances"][0] for r in (ws.state() or {"resources": []})[
                    "resources"] if r["mode"] == "managed" and r["instances"]), None)
                kept = "none" if state is None else state["attributes"]["id"] + (
                    " (tainted)" if state.get("status") == "tainted" else "")
                section, key = kind
                made = [o[key] for o in fc.control("GET", "/_fake/state")[section]]
                return seconds, "state: %s; cloud: %s" % (kept, ", ".join(made) or "none")
            finally:
                ws.cleanup()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plugin_dir", nargs="+")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--past", type=int, default=40)
    ap.add_argument("--held", type=int, default=5)
    args = ap.parse_args()
    if shutil.which("terraform") is None:
        print("SKIPPED: terraform not found on PATH")
        return 0
    for name, config, kind, setup in cases(args):
        for plugin_dir in args.plugin_dir:
            rows = [run_case(plugin_dir, config, kind, setup) for _ in range(args.runs)]
            secs = sorted(r[0] for r in rows)
            print("%s | %s | %.2f s (%.2f-%.2f) | %s" % (
                name, plugin_dir, statistics.median(secs), secs[0], secs[-1], rows[0][1]),
                flush=True)
    print("load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
