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
with tempfile.TemporaryDirectory() as out:
    r = subprocess.run([sys.executable, generator, "--model", fixture, "--out", out,
                        "--include-prefix", "tests/codegen/fixture"], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"generator failed: {r.stderr}")
    listed = subprocess.run([sys.executable, generator, "--model", fixture, "--list"],
                            capture_output=True, text=True, check=True).stdout.split()
    written = sorted(os.path.relpath(os.path.join(d, f), out)
                     for d, _, fs in os.walk(out) for f in fs)
    failures = []
    if sorted(listed) != written:
        failures.append(f"--list names {sorted(listed)} but the run wrote {written}")
    if update:
        shutil.rmtree(golden, ignore_errors=True)
        shutil.copytree(out, golden)
        sys.exit(0)
    expected = sorted(os.path.relpath(os.path.join(d, f), golden)
                      for d, _, fs in os.walk(golden) for f in fs)
    if expected != written:
        failures.append(f"files differ: golden {expected}, generated {written}")
    for rel in sorted(set(expected) & set(written)):
        with open(os.path.join(golden, rel), encoding="utf-8") as f:
            want = f.read()
        with open(os.path.join(out, rel), encoding="utf-8") as f:
            got = f.read()
        if want != got:
            diff = "".join(difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                                f"golden/{rel}", f"generated/{rel}", n=2))
            failures.append(diff[:4000])
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)
