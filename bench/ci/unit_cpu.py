#!/usr/bin/env python3
"""CPU seconds (user + system) of compiling some translation units of a build folder, without
ccache, one after the other: the units of `compile_commands.json` whose source path matches one
of the regular expressions. To compare two trees, run one copy per tree at the same time, each on
a core of its own (`taskset -c 8 ... & taskset -c 9 ...`), so that the machine's load falls on
both alike.

    unit_cpu.py BUILD_DIR REGEX [REGEX ...]

Prints one line per unit and the sum. The objects are written to a temporary folder, never into
the build folder.
"""

import json
import os
import re
import resource
import shlex
import subprocess
import sys
import tempfile


def compiler_command(entry, output):
    """The entry's compiler command with its launcher (ccache, the header wrapper) dropped and
    its output redirected."""
    args = shlex.split(entry["command"])
    while args and not re.search(r"(^|/)(c\+\+|g\+\+|gcc|cc|clang\+\+|clang)(-[0-9.]+)?$", args[0]):
        args.pop(0)
    if not args:
        raise SystemExit(f"no compiler in: {entry['command']}")
    args[args.index("-o") + 1] = output
    return args


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    build, patterns = sys.argv[1], [re.compile(p) for p in sys.argv[2:]]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    total = 0.0
    with tempfile.TemporaryDirectory() as tmp:
        for entry in entries:
            if not any(p.search(entry["file"]) for p in patterns):
                continue
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            proc = subprocess.run(compiler_command(entry, os.path.join(tmp, "unit.o")),
                                  cwd=entry["directory"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            total += cpu
            err = proc.stderr
            mark = "" if proc.returncode == 0 else f"  (failed: {err.decode()[:200]})"
            print(f"{cpu:7.1f}  {os.path.relpath(entry['file'], build)}{mark}", flush=True)
    print(f"{total:7.1f}  in all")


if __name__ == "__main__":
    main()
