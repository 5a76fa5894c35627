#!/usr/bin/env python3
"""CPU seconds of compilation per generated operation of one service.

  compile_cost.py BUILD_DIR [SERVICE] [-j N]

Recompiles, with ccache off, every translation unit of the service's library (the generated
files under BUILD_DIR/gen/sdk/service/SERVICE or their unity batches, plus the service's own
sources, and apart from them the precompiled header that every service's batches share) using the
commands of BUILD_DIR/compile_commands.json, into a scratch directory, and prints the summed CPU
time (user + system of the compilers), per file and divided by the number of operations of the
service's model. Run it on a configured and generated build tree (a normal build does both).
"""
import json
import os
import resource
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor


def main(argv):
    args = [a for a in argv if not a.startswith("-j")]
    jobs = int(next((a[2:] for a in argv if a.startswith("-j")), "1") or "1")
    build = os.path.abspath(args[0])
    service = args[1] if len(args) > 1 else "computing"
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as fh:
        root = next(l.split("=", 1)[1].strip() for l in fh
                    if l.startswith("CMAKE_HOME_DIRECTORY:"))
    model = os.path.join(root, "sdk", "service", service, "model")
    ops = 0
    for f in os.listdir(model):
        if f.endswith(".json") and f != "service.json":
            with open(os.path.join(model, f), encoding="utf-8") as fh:
                ops += len(json.load(fh).get("operations", {}))
    gen = os.path.join(build, "gen", "sdk", "service", service) + os.sep
    unity = os.path.join(build, "sdk", "service", service) + os.sep  # unity batches of generated files
    own = os.path.join(root, "sdk", "service", service) + os.sep
    # The precompiled header that every service's generated sources share, built once.
    shared = os.path.join(build, "codegen") + os.sep
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as fh:
        entries = [e for e in json.load(fh) if e["file"].startswith((gen, own, unity, shared))]
    scratch = tempfile.mkdtemp(prefix="compile_cost_")
    env = dict(os.environ, CCACHE_DISABLE="1")

    def run(i_e):
        i, e = i_e
        argv = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
        if os.path.basename(argv[0]) == "ccache":
            argv = argv[1:]
        out = argv.index("-o")
        argv[out + 1] = os.path.join(scratch, f"{i}.o")
        argv = [a for a in argv if a not in ("-MD",)]
        r = subprocess.run(["/usr/bin/time", "-f", "%U %S", *argv], cwd=e["directory"], env=env,
                           capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit(f"compile failed: {e['file']}\n{r.stderr}")
        u, s = r.stderr.strip().splitlines()[-1].split()
        return e["file"], float(u) + float(s)

    with ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(run, enumerate(entries)))
    total = 0.0
    own_results = [r for r in results if not r[0].startswith(shared)]
    for f, t in sorted(own_results, key=lambda r: -r[1]):
        total += t
        print(f"{t:7.2f} s  {os.path.relpath(f, build if f.startswith(build) else root)}")
    # Unity batches of the generated sources; the hand-written ones are batched in the
    # library's own folder (skelvane_<service>.dir).
    gen_total = sum(t for f, t in results
                    if f.startswith(gen) or (f.startswith(unity) and "_generated.dir" in f))
    print(f"{len(own_results)} files, {total:.1f} CPU s in all, {gen_total:.1f} CPU s generated; "
          f"{ops} operations: {total / max(ops, 1):.2f} CPU s per operation "
          f"({gen_total / max(ops, 1):.2f} generated only)")
    shared_total = sum(t for f, t in results if f.startswith(shared))
    if shared_total:
        print(f"shared by every service, once per build (precompiled header): {shared_total:.1f} "
              f"CPU s; counted in full for this service: "
              f"{(total + shared_total) / max(ops, 1):.2f} CPU s per operation")


if __name__ == "__main__":
    main(sys.argv[1:])
