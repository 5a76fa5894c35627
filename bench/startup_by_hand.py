#!/usr/bin/env python3
"""The plugin started by hand (no host: it prints its message and exits), against /bin/true and
against other builds, interleaved in one run so that the machine's load falls on all alike.

    startup_by_hand.py [--runs N] [--cpus 0,1] EXE [EXE ...]

Prints per executable the median and 10th/90th percentile of the wall time from fork to exit,
the median CPU time (user + system) and peak RSS, and the loader's own figures
(LD_DEBUG=statistics: cycles in the loader, relocations, objects loaded). /bin/true is always
measured first as the floor.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time


def run_once(exe, cpus):
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            if cpus:
                os.sched_setaffinity(0, cpus)
            fd = os.open(os.devnull, os.O_RDWR)
            for target in (0, 1, 2):
                os.dup2(fd, target)
            os.execv(exe, [exe])
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) == 127:
        sys.exit("could not start %s" % exe)
    return wall * 1e3, (usage.ru_utime + usage.ru_stime) * 1e3


def peak_rss_mb(exe):
    """The process's own peak RSS: a child forked from this interpreter would report the
    interpreter's pages, so it is taken through GNU time."""
    proc = subprocess.run(["/usr/bin/time", "-f", "RSS %M", exe], capture_output=True, text=True)
    m = re.search(r"^RSS (\d+)$", proc.stderr, re.M)
    return int(m.group(1)) / 1024.0 if m else float("nan")


def loader_figures(exe):
    env = dict(os.environ, LD_DEBUG="statistics")
    proc = subprocess.run([exe], env=env, capture_output=True, text=True)
    out = {}
    for key, pattern in (("loader_cycles", r"total startup time in dynamic loader: (\d+)"),
                         ("symbol_relocs", r"number of relocations: (\d+)"),
                         ("relative_relocs", r"number of relative relocations: (\d+)")):
        m = re.search(pattern, proc.stderr)
        out[key] = int(m.group(1)) if m else 0
    libs = subprocess.run(["ldd", exe], capture_output=True, text=True).stdout
    out["objects"] = sum(1 for line in libs.splitlines() if line.strip())
    return out


def pct(values, q):
    values = sorted(values)
    return values[int(q * (len(values) - 1))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe", nargs="+")
    ap.add_argument("--runs", type=int, default=60)
    ap.add_argument("--cpus", default="0,1", help="CPUs to pin the started process to ('' for none)")
    args = ap.parse_args()
    cpus = {int(c) for c in args.cpus.split(",") if c}
    exes = ["/bin/true"] + [os.path.abspath(e) for e in args.exe]
    samples = {e: [] for e in exes}
    for e in exes:  # warm the page cache
        run_once(e, cpus)
    for _ in range(args.runs):
        for e in exes:
            samples[e].append(run_once(e, cpus))
    print("load average before/after: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
    for e in exes:
        wall = [s[0] for s in samples[e]]
        cpu = [s[1] for s in samples[e]]
        rss = [peak_rss_mb(e) for _ in range(5)]
        ld = loader_figures(e) if e != "/bin/true" else {}
        print("%-60s wall median %6.1f ms (p10 %5.1f, p90 %5.1f)  cpu %5.1f ms  rss %5.1f MB%s" % (
            e, statistics.median(wall), pct(wall, 0.1), pct(wall, 0.9), statistics.median(cpu),
            statistics.median(rss),
            "" if not ld else "  loader %.1f Mcycles, %d objects, %d symbol + %d relative relocs" % (
                ld["loader_cycles"] / 1e6, ld["objects"], ld["symbol_relocs"],
                ld["relative_relocs"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
