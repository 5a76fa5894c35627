#!/usr/bin/env python3
"""What the headers of test units cost, and what a precompiled header would save: CPU seconds
(user + system) of compiling translation units of a build folder that use a precompiled header
(`-include <header>`), ccache off, several at a time.

    header_cpu.py BUILD_DIR REGEX --headers [-j N]
        each matching unit as a unit of nothing but the #include lines of its sources (a unity
        batch's files), with the unit's own precompiled header: what parsing its headers costs
        beyond that header's.
    header_cpu.py BUILD_DIR REGEX --candidates DIR [DIR ...] [-j N]
        each matching unit compiled whole once per candidate: DIR holds pch.hxx and the
        pch.hxx.gch made from it with the units' options (the build's own header is one
        candidate: its folder, CMakeFiles/skelvane_test_pch.dir, with cmake_pch.hxx). The runs
        of one unit are interleaved, so that the machine's load falls on the candidates alike.

The units keep their options; with --candidates, -DFMT_SHARED and the generated include folders
are added to every unit (make the candidates with them too), so that one header serves them all. A unit for
which a candidate is refused ("not used because ...") is named: its figure is then the header's
text compiled, not loaded. The objects go to a temporary folder, never into the build folder.
Prints one line per unit and the sums.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import tempfile

from unit_cpu import compiler_command


def command_of(entry, output, source=None, header=None, build=None):
    """The unit's compiler command (unit_cpu.py's: no launcher, the output elsewhere), on
    `source` in place of the unit's file, or with `header` in place of its precompiled one."""
    args = compiler_command(entry, output)
    if source:
        args[-1] = source
    if header:
        args[args.index("-include") + 1] = header
        for extra in ("-DFMT_SHARED", "-I%s/gen" % build, "-I%s/framework/proto/gen" % build,
                      "-I%s/framework/proto/gen/framework/proto" % build):
            if extra not in args:
                args.insert(1, extra)
    return args


def includes_of(unit):
    """A unit of the #include lines of `unit`'s sources (the files a unity batch includes, or the
    unit itself), each quoted one that lies beside its source made absolute."""
    with open(unit) as f:
        text = f.read()
    sources = re.findall(r'(?m)^#include "(.*\.(?:cpp|cc))"', text) or [unit]
    lines = []
    for src in sources:
        with open(src) as f:
            for line in f:
                m = re.match(r'\s*#\s*include\s*(["<])(.*)[">]', line)
                if not m:
                    continue
                beside = os.path.join(os.path.dirname(src), m.group(2))
                if m.group(1) == '"' and os.path.exists(beside):
                    lines.append('#include "%s"' % os.path.abspath(beside))
                else:
                    lines.append(line.strip())
    return "\n".join(lines) + "\n"


def cpu_of(args, cwd):
    """The command's CPU seconds, from its own wait4 (several run at once)."""
    with tempfile.TemporaryFile(mode="w+") as err:
        proc = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        stderr = err.read()
    cpu = usage.ru_utime + usage.ru_stime
    note = ""
    if proc.returncode != 0:
        note = "  (failed: %s)" % stderr[:300]
    elif "not used because" in stderr:
        note = "  (header refused: %s)" % stderr.strip().splitlines()[0][:200]
    return cpu, note


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("regex")
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--headers", action="store_true")
    mode.add_argument("--candidates", nargs="+")
    ap.add_argument("-j", type=int, default=4)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        units = [e for e in json.load(f)
                 if re.search(a.regex, e["file"]) and "-include" in e["command"]]
    tmp = tempfile.mkdtemp(prefix="header-cpu-")
    columns = ["headers"] if a.headers else a.candidates
    jobs = []
    for i, e in enumerate(units):
        for k, cand in enumerate(columns):
            out = os.path.join(tmp, "%d_%d.o" % (i, k))
            if a.headers:
                src = os.path.join(tmp, "%d.cpp" % i)
                with open(src, "w") as f:
                    f.write(includes_of(e["file"]))
                jobs.append((i, k, command_of(e, out, src), e["directory"]))
            else:
                hxx = next(os.path.join(cand, n) for n in ("pch.hxx", "cmake_pch.hxx")
                           if os.path.exists(os.path.join(cand, n)))
                jobs.append((i, k, command_of(e, out, header=hxx, build=build), e["directory"]))
    table = [[0.0] * len(columns) for _ in units]
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        futures = {pool.submit(cpu_of, args, cwd): (i, k) for i, k, args, cwd in jobs}
        for fut in concurrent.futures.as_completed(futures):
            i, k = futures[fut]
            table[i][k], note = fut.result()
            if note:
                print("%s with %s%s" % (os.path.relpath(units[i]["file"], build), columns[k],
                                        note), flush=True)
    for e, row in zip(units, table):
        print(" ".join("%7.1f" % c for c in row), os.path.relpath(e["file"], build))
    print(" ".join("%7.1f" % sum(r[k] for r in table) for k in range(len(columns))), "in all",
          "(" + ", ".join(columns) + ")")


if __name__ == "__main__":
    main()
