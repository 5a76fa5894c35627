#!/usr/bin/env python3
"""What the transport's connections cost: `terraform apply` of N private LANs against the local
fake cloud at several -parallelism values, for one or more builds side by side, with the
connections the plugin opened to the cloud and the plugin's CPU per request.

    connections_bench.py PLUGIN_DIR [PLUGIN_DIR ...] [--count 200] [--parallelism 10,30,50]
                         [--runs 1]

PLUGIN_DIR holds the real provider (build/<x>/provider). Uses the end-to-end harness
(tests/e2e/harness.py) and the fake cloud (tests/fakecloud); offline. The connections are those
the fake's server completed a TLS handshake for during the apply (GET /_fake/connections, less
the benchmark's own control call); the requests are the apply's entries in the fake's request
log; the plugin's CPU seconds are user + system of the apply's plugin processes, under
/usr/bin/time (listing_bench.py's wrapper). Prints one line per build and parallelism (medians of
the runs): apply seconds, requests, connections, connections per 100 requests, plugin CPU
seconds and CPU milliseconds per request.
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

import listing_bench  # noqa: E402  (this folder)

CONFIG = listing_bench.KINDS["private_lan"]["config"]


def accepted(fc):
    return fc.control("GET", "/_fake/connections")["accepted"]


def one_apply(plugin_dir, count, parallelism):
    root = tempfile.mkdtemp(prefix="skelvane-connections-bench-")
    try:
        with harness.fake_cloud(os.path.join(root, "cloud")) as fc:
            timed, cpu = listing_bench.timed_plugin(root, plugin_dir)
            ws = harness.Workspace(timed, "provider \"skelvane\" {}\n" +
                                   harness.REQUIRED_PROVIDERS + CONFIG % {"count": count},
                                   env=fc.env())
            try:
                r = ws.run("plan", "-out=tfplan", "-lock=false")
                if not r.ok:
                    sys.exit(str(r))
                fc.control("DELETE", "/_fake/requests")
                listing_bench.cpu_seconds(cpu)
                before = accepted(fc)
                start = time.monotonic()
                r = ws.run("apply", "-lock=false", "-parallelism=%d" % parallelism, "tfplan")
                applied = time.monotonic() - start
                if not r.ok:
                    sys.exit(str(r))
                # The count's own call is one connection more.
                connections = accepted(fc) - before - 1
                log = fc.control("GET", "/_fake/requests")
                requests = len(log.get("requests", log) if isinstance(log, dict) else log)
                return applied, requests, connections, listing_bench.cpu_seconds(cpu)
            finally:
                ws.cleanup()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plugin_dir", nargs="+")
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--parallelism", default="10,30,50")
    ap.add_argument("--runs", type=int, default=1)
    args = ap.parse_args()
    if shutil.which("terraform") is None:
        print("SKIPPED: terraform not found on PATH")
        return 0
    print("%s UTC, load average %s" % (datetime.datetime.utcnow().strftime("%H:%M"),
                                       " ".join("%.1f" % x for x in os.getloadavg())))
    print("build | parallelism | apply s | requests | connections | per 100 requests | "
          "plugin CPU s | CPU ms per request")
    for parallelism in (int(p) for p in args.parallelism.split(",")):
        for plugin_dir in args.plugin_dir:
            rows = [one_apply(plugin_dir, args.count, parallelism) for _ in range(args.runs)]
            applied = statistics.median(r[0] for r in rows)
            requests = statistics.median(r[1] for r in rows)
            connections = statistics.median(r[2] for r in rows)
            cpu = statistics.median(r[3] for r in rows)
            print("%s | %d | %.1f | %d | %d | %.1f | %.2f | %.2f" %
                  (plugin_dir, parallelism, applied, requests, connections,
                   100.0 * connections / max(1, requests), cpu, 1000.0 * cpu / max(1, requests)),
                  flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
