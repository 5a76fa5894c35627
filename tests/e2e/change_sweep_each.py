#!/usr/bin/env python3
"""The change sweep narrowed to each table of an area in turn, a few at a time: which narrowed
runs fail, and why. A maintainer's tool (not a CTest test): a narrowed run must pass on a plugin
without faults, or say at once which tables the narrowing lacks, so that a failure of one is the
type's.

  tests/e2e/change_sweep_each.py [-j 3] [--build build/release] [--logs DIR] [area|table ...]

With no area or table, every table of every area; an area (computing, data, ...) stands for each
of its tables; a table is a key of change_types.TYPES. Each run is test_change_sweep.py with
SKELVANE_CHANGE_AREA and SKELVANE_CHANGE_TYPES set, in the environment CTest gives the area's
e2e_change_<area> (read from the build tree), its whole output kept in DIR/<table>.log."""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def test_environment(build, area):
    """The environment CTest runs e2e_change_<area> in (its "Environment variables" block)."""
    r = subprocess.run(["ctest", "--test-dir", build, "-N", "-V", "-R", "^e2e_change_%s$" % area],
                       capture_output=True, text=True)
    env, inside = {}, False
    for line in r.stdout.splitlines():
        line = re.sub(r"^\d+: ", "", line)
        if line.startswith("Environment variables:"):
            inside = True
        elif inside and re.match(r"^ \w+=", line):
            key, _, value = line.strip().partition("=")
            env[key] = value
        elif inside:
            break
    if not env:
        raise SystemExit("%s has no test e2e_change_%s: build it first (cmake --preset release "
                         "&& cmake --build --preset release)" % (build, area))
    return env


def tables_of(names):
    """[(area, table)] that the arguments name (all, when none)."""
    sys.path.insert(0, HERE)
    import change_types as ct
    out = []
    for name in names or sorted(ct.TYPES):
        if name in ct.TYPES:
            out += [(name, key) for key in sorted(ct.TYPES[name])]
            continue
        areas = [a for a, tables in sorted(ct.TYPES.items()) if name in tables]
        if not areas:
            raise SystemExit("%s is neither an area (%s) nor a table of one" % (
                name, ", ".join(sorted(ct.TYPES))))
        out.append((areas[0], name))
    return out


def why(output):
    """What a narrowed run's output says failed: the tables it brought, each failure line of the
    sweep with the first line of its text, and unittest's own errors."""
    lines = []
    for line in output.splitlines():
        if line.startswith("change sweep of ") and ": with " in line:
            lines.append(line)
        elif re.match(r"^  \S+ \S.*: ", line) or line.startswith("    ["):
            lines.append(line[:300])
        elif re.match(r"^(ERROR|FAIL): |^\w+Error: |^AssertionError", line):
            lines.append(line[:300])
    return lines


def run_one(area, table, env, logs):
    log = os.path.join(logs, table.replace("/", "-") + ".log")
    start = time.monotonic()
    with open(log, "w") as out:
        r = subprocess.run([sys.executable, os.path.join(HERE, "test_change_sweep.py")],
                           cwd=HERE, stdout=out, stderr=subprocess.STDOUT,
                           env=dict(os.environ, **dict(env, SKELVANE_CHANGE_AREA=area,
                                                       SKELVANE_CHANGE_TYPES=table)))
    with open(log) as f:
        output = f.read()
    return area, table, r.returncode, time.monotonic() - start, why(output), log


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("names", nargs="*", help="areas or tables (default: every table)")
    parser.add_argument("-j", type=int, default=3, help="narrowed runs at a time (default 3)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--logs", help="where each run's output goes (default: a new folder)")
    args = parser.parse_args()
    work = tables_of(args.names)
    envs = {area: test_environment(args.build, area) for area in sorted({a for a, _ in work})}
    logs = args.logs or tempfile.mkdtemp(prefix="change-sweep-each-")
    os.makedirs(logs, exist_ok=True)
    print("%d narrowed runs, %d at a time; their output in %s" % (len(work), args.j, logs),
          flush=True)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        runs = [pool.submit(run_one, area, table, envs[area], logs) for area, table in work]
        for done in concurrent.futures.as_completed(runs):
            area, table, rc, seconds, lines, log = done.result()
            verdict = {0: "passes", 77: "skipped"}.get(rc, "FAILS")
            print("%-8s %-48s %s (%.0f s)" % (area, table, verdict, seconds), flush=True)
            if rc not in (0, 77):
                failed.append((area, table))
                for line in lines or ["(no failure line: see %s)" % log]:
                    print("    " + line, flush=True)
    print("\n%d of %d narrowed runs fail%s" % (len(failed), len(work), "".join(
        "\n  %s %s" % f for f in sorted(failed))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
