#!/usr/bin/env python3
"""`terraform plan` of N `skelvane_key_pair` while the fake cloud takes every request and answers
none (POST /_fake/outage "hold"), at several -parallelism levels, for one or more builds side by
side: how long the plan takes to fail, and how many connections its plugin opened.

    held_answers_bench.py PLUGIN_DIR [PLUGIN_DIR ...] [--counts 50,500,2000]
                          [--parallelism 10,30] [--read 60] [--cap 600]

PLUGIN_DIR holds the real provider (build/<x>/provider). Uses the end-to-end harness
(tests/e2e/harness.py) and the fake cloud (tests/fakecloud); offline. Per count, one fake cloud:
an apply makes the key pairs (each with `timeouts { read = "<read>s" }`), then each build plans
them at each parallelism level against held answers, one plan at a time. A plan still running
after `--cap` seconds is stopped (one SIGINT, then killed) and reported as "> cap". Prints one row
per count, parallelism and build: the plan's seconds and exit code, and the connections the fake
accepted during it.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

# The apply bench puts the end-to-end harness on the path.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "apply"))
from apply_bench import harness  # noqa: E402

CONFIG = """
provider "skelvane" {}
resource "skelvane_key_pair" "k" {
  count      = %(count)d
  key_name   = "heldbench${count.index}"
  public_key = "c3NoLWVkMjU1MTkgQUFBQUMzTnphQzFsWkRJMU5URTVBQUFBSUJlbmNo"
  timeouts {
    read = "%(read)ds"
  }
}
"""


def connections(fc):
    return fc.control("GET", "/_fake/connections")["accepted"]


def held_plan(fc, ws, parallelism, cap):
    """Seconds, exit code (None: stopped at the cap) and connections of one plan against held
    answers; the hold ends after it."""
    before = connections(fc)
    fc.control("POST", "/_fake/outage", {"seconds": 3600, "kind": "hold"})
    start = time.monotonic()
    running = ws.start("plan", "-input=false", "-lock=false", "-refresh=true",
                       "-parallelism=%d" % parallelism)
    while not running.done() and time.monotonic() - start < cap:
        time.sleep(0.2)
    code = None
    if running.done():
        code = running.wait().returncode
    else:
        running.interrupt()
        try:
            running.wait(timeout=30)
        except Exception:  # noqa: BLE001 (a plan that ignores the interrupt is killed)
            running.proc.kill()
            running.wait()
    seconds = time.monotonic() - start
    fc.control("POST", "/_fake/outage", {"seconds": 0, "kind": "hold"})
    # The three control calls above are connections of their own.
    return seconds, code, connections(fc) - before - 3


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plugin_dir", nargs="+")
    ap.add_argument("--counts", default="50,500,2000")
    ap.add_argument("--parallelism", default="10,30")
    ap.add_argument("--read", type=int, default=60)
    ap.add_argument("--cap", type=float, default=600)
    args = ap.parse_args()
    if shutil.which("terraform") is None:
        print("SKIPPED: terraform not found on PATH")
        return 0
    counts = [int(c) for c in args.counts.split(",")]
    levels = [int(p) for p in args.parallelism.split(",")]
    print("| key pairs | -parallelism | build | plan, s | exit | connections |")
    print("|---|---|---|---|---|---|")
    for count in counts:
        root = tempfile.mkdtemp(prefix="skelvane-held-bench-")
        try:
            with harness.fake_cloud(os.path.join(root, "cloud")) as fc:
                config = harness.REQUIRED_PROVIDERS + CONFIG % {"count": count, "read": args.read}
                spaces = [harness.Workspace(d, config, env=fc.env()) for d in args.plugin_dir]
                try:
                    start = time.monotonic()
                    r = spaces[0].run("apply", "-auto-approve", "-lock=false", "-parallelism=50",
                                      timeout=3600)
                    if not r.ok:
                        sys.exit(str(r))
                    print("(apply of %d key pairs: %.1f s)" % (count, time.monotonic() - start),
                          flush=True)
                    for ws in spaces[1:]:
                        shutil.copy(os.path.join(spaces[0].dir, "terraform.tfstate"), ws.dir)
                    for parallelism in levels:
                        for plugin_dir, ws in zip(args.plugin_dir, spaces):
                            seconds, code, opened = held_plan(fc, ws, parallelism, args.cap)
                            shown = "%.1f" % seconds if code is not None else "> %d" % args.cap
                            print("| %d | %d | %s | %s | %s | %d |" % (
                                count, parallelism, plugin_dir, shown,
                                "stopped" if code is None else code, opened), flush=True)
                finally:
                    for ws in spaces:
                        ws.cleanup()
        finally:
            shutil.rmtree(root, ignore_errors=True)
    print("load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
