#!/usr/bin/env python3
"""The generator's output for the fixture model, pinned file by file.

  golden_test.py GENERATOR FIXTURE GOLDEN            # compare
  golden_test.py GENERATOR FIXTURE GOLDEN --update   # rewrite GOLDEN after a deliberate change
"""
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

generator, fixture, golden = sys.argv[1:4]
update = "--update" in sys.argv[4:]
# A subfolder of the fixture with its own service.json is a service of its own (a protocol is
# per service), pinned under the golden folder of the same name.
services = sorted(d for d in os.listdir(fixture)
                  if os.path.isfile(os.path.join(fixture, d, "service.json")))


def files_under(root, skip=()):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, dirs, fs in os.walk(root)
                  for f in fs if os.path.relpath(d, root).split(os.sep)[0] not in skip)


def check(model, pinned, prefix):
    failures = []
    with tempfile.TemporaryDirectory() as out:
        r = subprocess.run([sys.executable, generator, "--model", model, "--out", out,
                            "--include-prefix", prefix], capture_output=True, text=True)
        if r.returncode != 0:
            return [f"generator failed on {model}: {r.stderr}"]
        listed = subprocess.run([sys.executable, generator, "--model", model, "--list"],
                                capture_output=True, text=True, check=True).stdout.split()
        written = files_under(out)
        if sorted(listed) != written:
            failures.append(f"--list names {sorted(listed)} but the run wrote {written}")
        if update:
            for rel in files_under(pinned, skip=services if pinned == golden else ()):
                os.remove(os.path.join(pinned, rel))
            shutil.copytree(out, pinned, dirs_exist_ok=True)
            return failures
        expected = files_under(pinned, skip=services if pinned == golden else ())
        if expected != written:
            failures.append(f"files differ: golden {expected}, generated {written}")
        for rel in sorted(set(expected) & set(written)):
            with open(os.path.join(pinned, rel), encoding="utf-8") as f:
                want = f.read()
            with open(os.path.join(out, rel), encoding="utf-8") as f:
                got = f.read()
            if want != got:
                diff = "".join(difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                                    f"golden/{rel}", f"generated/{rel}", n=2))
                failures.append(diff[:4000])
    return failures


failures = check(fixture, golden, "tests/codegen/fixture")
for svc in services:
    failures += check(os.path.join(fixture, svc), os.path.join(golden, svc),
                      f"tests/codegen/fixture/{svc}")
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
