#!/usr/bin/env python3
"""`terraform apply` of N `skelvane_key_pair` against the local fake cloud, with the plugin's
peak thread count and peak RSS, for one or more builds side by side (run by run).

    apply_bench.py PLUGIN_DIR [PLUGIN_DIR ...] [--count N] [--runs R] [--parallelism P]

PLUGIN_DIR holds the real provider (build/<x>/provider). Uses the end-to-end harness
(tests/e2e/harness.py) and the fake cloud (tests/fakecloud); offline, like the end-to-end tests.
Each plugin process runs under a small watcher that samples /proc/<pid>/status every 20 ms, so
the thread figure is a sampled peak. Prints per build the medians of: apply time, destroy time,
peak threads and peak RSS of the apply's plugin process.
"""

import argparse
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

CONFIG = """
provider "skelvane" {}
resource "skelvane_key_pair" "k" {
  count      = %(count)d
  key_name   = "benchkey${count.index}"
  public_key = "c3NoLWVkMjU1MTkgQUFBQUMzTnphQzFsWkRJMU5URTVBQUFBSUJlbmNo"
}
"""

WATCHER = """#!/bin/sh
%(exe)s "$@" &
pid=$!
out=%(out)s.$pid
( while kill -0 $pid 2>/dev/null; do
    grep -E '^(Threads|VmHWM):' /proc/$pid/status 2>/dev/null | tr -s ' \\t\\n' ' ' >> $out
    echo >> $out
    sleep 0.02
  done ) &
wait $pid
"""


def wrapped_plugin(root, plugin_dir, script, out_name):
    """A folder with a plugin that runs the real one through `script` (a shell text with %(exe)s
    and %(out)s); the folder, and the path `out_name` under `root` that the script writes."""
    d = os.path.join(root, "plugin")
    os.makedirs(d)
    out = os.path.join(root, out_name)
    exe = os.path.join(d, "terraform-provider-skelvane")
    with open(exe, "w") as f:
        f.write(script % {"exe": os.path.join(os.path.abspath(plugin_dir),
                                              "terraform-provider-skelvane"), "out": out})
    os.chmod(exe, 0o755)
    return d, out


def watched_plugin(root, plugin_dir):
    """A folder with a plugin that runs the real one under the watcher; the samples' prefix."""
    return wrapped_plugin(root, plugin_dir, WATCHER, "samples")


def peaks(prefix):
    """The largest (threads, VmHWM MB) over the processes sampled so far; clears the samples."""
    threads, rss = 0, 0.0
    d, base = os.path.split(prefix)
    for name in os.listdir(d):
        if not name.startswith(base + "."):
            continue
        with open(os.path.join(d, name)) as f:
            for line in f:
                fields = line.split()
                for key, value in zip(fields[::3], fields[1::3]):
                    if key == "Threads:":
                        threads = max(threads, int(value))
                    elif key == "VmHWM:":
                        rss = max(rss, int(value) / 1024.0)
        os.remove(os.path.join(d, name))
    return threads, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plugin_dir", nargs="+")
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--parallelism", type=int, default=10)
    args = ap.parse_args()
    if shutil.which("terraform") is None:
        print("SKIPPED: terraform not found on PATH")
        return 0
    results = {d: [] for d in args.plugin_dir}
    for _ in range(args.runs):
        for plugin_dir in args.plugin_dir:
            root = tempfile.mkdtemp(prefix="skelvane-apply-bench-")
            try:
                watched, prefix = watched_plugin(root, plugin_dir)
                with harness.fake_cloud(os.path.join(root, "cloud")) as fc:
                    ws = harness.Workspace(watched, harness.REQUIRED_PROVIDERS +
                                           CONFIG % {"count": args.count}, env=fc.env())
                    try:
                        par = "-parallelism=%d" % args.parallelism
                        start = time.monotonic()
                        r = ws.run("apply", "-auto-approve", "-lock=false", par)
                        applied = time.monotonic() - start
                        if not r.ok:
                            sys.exit(str(r))
                        threads, rss = peaks(prefix)
                        start = time.monotonic()
                        r = ws.run("destroy", "-auto-approve", "-lock=false", par)
                        destroyed = time.monotonic() - start
                        if not r.ok:
                            sys.exit(str(r))
                        results[plugin_dir].append((applied, destroyed, threads, rss))
                    finally:
                        ws.cleanup()
            finally:
                shutil.rmtree(root, ignore_errors=True)
    print("load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
    for plugin_dir, rows in results.items():
        med = [statistics.median(r[i] for r in rows) for i in range(4)]
        print("%s: apply of %d key pairs %.2f s, destroy %.2f s; apply's plugin: peak threads %d, "
              "peak RSS %.1f MB" % (plugin_dir, args.count, med[0], med[1], med[2], med[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
