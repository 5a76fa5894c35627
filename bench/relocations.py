#!/usr/bin/env python3
"""Relocated words of an executable or shared library, grouped by what they fall in.

    bench/relocations.py <binary> [<binary> ...]

Reads the dynamic relocations (`readelf -r`, packed relative ones included) and the symbol
table (`nm -S -C`), puts each relocated word in the object symbol that holds it, and prints,
per binary: the sizes of `.data.rel.ro` and `.rodata`, the relocated words and the 4 KB pages
that hold them, and the words per group (generated tables, vtables, typeinfo, the rest).
"""
import bisect
import re
import subprocess
import sys

GROUPS = [
    ("operation tables", re.compile(r"::k(Op|SecretKeys|SecretElements)[A-Z]\w*$|::kOperations$")),
    ("waiter tables", re.compile(r"::kWaiter\w+$")),
    ("record tables", re.compile(r"::kShape$")),
    ("families' arrays", re.compile(r"_tables::k(Rows|Records|Lists|Maps|Opts|Encoders|Decoders|Tables)$")),
    ("list/map/optional operations", re.compile(r"shape::Ops<.*>::k(List|Map|Opt)$")),
    ("vtables", re.compile(r"^vtable for ")),
    ("typeinfo", re.compile(r"^typeinfo (name )?for ")),
]


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def offsets(path):
    out, relr = [], False
    for line in run("readelf", "-r", "-W", path).splitlines():
        if line.startswith("Relocation section"):
            relr = "relr" in line
            continue
        f = line.split()
        if not f or not re.fullmatch(r"[0-9a-f]{8,16}", f[0]):
            continue
        if relr and len(f) == 1:
            out.append(int(f[0], 16))
        elif not relr and len(f) >= 3 and "JUMP_SLOT" not in f[2]:
            out.append(int(f[0], 16))
    return out


def sections(path):
    sizes = {}
    for line in run("readelf", "-S", "-W", path).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m:
            sizes[m.group(1)] = int(m.group(2), 16)
    return sizes


def symbols(path):
    syms = []
    for line in run("nm", "-S", "-C", path).splitlines():
        m = re.match(r"([0-9a-f]+) ([0-9a-f]+) [a-zA-Z] (.*)$", line)
        if m and int(m.group(2), 16):
            syms.append((int(m.group(1), 16), int(m.group(2), 16), m.group(3)))
    syms.sort()
    return syms


def report(path):
    offs, syms, secs = offsets(path), symbols(path), sections(path)
    starts = [s[0] for s in syms]
    words = {name: 0 for name, _ in GROUPS}
    words["other"] = 0
    for o in offs:
        i = bisect.bisect_right(starts, o) - 1
        name = syms[i][2] if i >= 0 and o < syms[i][0] + syms[i][1] else ""
        for g, pat in GROUPS:
            if pat.search(name):
                words[g] += 1
                break
        else:
            words["other"] += 1
    pages = len({o >> 12 for o in offs})
    print(f"{path}")
    print(f"  .data.rel.ro {secs.get('.data.rel.ro', 0) / 1024:,.0f} KB, .rodata "
          f"{secs.get('.rodata', 0) / 1024:,.0f} KB")
    print(f"  relocated words {len(offs):,} on {pages} pages")
    for g, n in words.items():
        print(f"    {g}: {n:,}")


if __name__ == "__main__":
    for p in sys.argv[1:]:
        report(p)
