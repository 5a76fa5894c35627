#!/usr/bin/env python3
"""CPU seconds of each CTest test: every test of a build folder run as CTest would run it (its
command, working folder and environment, from `ctest --show-only=json-v1`), each under wait4, so
that user + system counts the test and everything it waited for (terraform, the plugin, the fake
cloud). Wall time on a shared machine says little; CPU seconds add up to what two cores take.

  bench/ci/test_cpu.py build/release [-j N] [-R regex] [-E regex] [-L label] [--json out.json]

Prints one line per test (longest CPU first) and the totals by label. Nothing asserts anything.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time


def tests_of(build, regex, label, exclude=None):
    doc = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                                    capture_output=True, text=True).stdout)
    out = []
    for t in doc["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        labels = props.get("LABELS", [])
        if regex and not re.search(regex, t["name"]):
            continue
        if exclude and re.search(exclude, t["name"]):
            continue
        if label and not any(re.search(label, l) for l in labels):
            continue
        env = dict(os.environ)
        for kv in props.get("ENVIRONMENT", []):
            k, _, v = kv.partition("=")
            env[k] = v
        out.append({"name": t["name"], "command": t["command"], "labels": labels,
                    "cwd": props.get("WORKING_DIRECTORY", build), "env": env,
                    "skip": props.get("SKIP_RETURN_CODE")})
    return out


def run_wait4(test):
    start = time.monotonic()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        os.dup2(w, 1)
        os.dup2(w, 2)
        os.chdir(test["cwd"])
        try:
            os.execvpe(test["command"][0], test["command"], test["env"])
        finally:
            os._exit(127)
    os.close(w)
    chunks = []
    while True:
        b = os.read(r, 65536)
        if not b:
            break
        chunks.append(b)
    os.close(r)
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    return dict(name=test["name"], labels=test["labels"], code=code,
                passed=code == 0 or (test["skip"] is not None and code == int(test["skip"])),
                wall=time.monotonic() - start, user=usage.ru_utime, sys=usage.ru_stime,
                output=b"".join(chunks).decode(errors="replace"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-j", type=int, default=2)
    ap.add_argument("-R")
    ap.add_argument("-E", help="leave out the tests this matches")
    ap.add_argument("-L")
    ap.add_argument("--json")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    tests = tests_of(build, a.R, a.L, a.E)
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        results = list(pool.map(run_wait4, tests))
    wall = time.monotonic() - start
    for r in sorted(results, key=lambda r: -(r["user"] + r["sys"])):
        print("%-48s %8.1f CPU s %8.1f s wall %s%s" % (
            r["name"], r["user"] + r["sys"], r["wall"], ",".join(r["labels"]),
            "" if r["passed"] else "  FAILED (%d)" % r["code"]))
    by_label = {}
    for r in results:
        key = "e2e" if "e2e" in r["labels"] else ",".join(r["labels"]) or "-"
        n, cpu = by_label.get(key, (0, 0.0))
        by_label[key] = (n + 1, cpu + r["user"] + r["sys"])
    for key, (n, cpu) in sorted(by_label.items()):
        print("%-20s %4d tests %9.1f CPU s" % (key, n, cpu))
    total = sum(r["user"] + r["sys"] for r in results)
    print("all: %d tests, %.1f CPU s, %.1f s wall at -j%d, %d failed" % (
        len(results), total, wall, a.j, sum(not r["passed"] for r in results)))
    for r in results:
        if not r["passed"]:
            print("---- %s\n%s" % (r["name"], r["output"][-4000:]), file=sys.stderr)
    if a.json:
        with open(a.json, "w") as f:
            json.dump([{k: v for k, v in r.items() if k != "output"} for r in results], f,
                      indent=1)


if __name__ == "__main__":
    main()
