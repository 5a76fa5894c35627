#!/usr/bin/env python3
"""Compiler launcher of a precompiled header: pch_compile.py <base dir> <compiler command...>.

Runs the compiler (never ccache), then writes <header>.gch.sum beside the header it made: one
digest of everything the header was made from, which ccache hashes in place of the header
itself (pch_external_checksum, set by the launcher in CMakeLists.txt). GCC's precompiled header
is not reproducible (it holds addresses and the tree's own paths), so without the sum every work
tree and clone hashes its units differently and none takes another's compiles from the cache.

What goes into the sum: the compiler (its path, size and time, as ccache's own check), the
command line and the working directory with the base directory taken out (as ccache's base_dir
does for the units), the environment the preprocessor reads, and every file the compiler read
(the dependency file it wrote: each path, relative to the base directory where it lies in it,
and its contents). Two trees that made their headers from the same texts with the same options
get the same sum; any other difference gives another.
"""
import hashlib
import os
import re
import subprocess
import sys

FORMAT = b"skelvane-pch-sum 1\n"
PREPROCESSOR_ENV = ("CPATH", "C_INCLUDE_PATH", "CPLUS_INCLUDE_PATH", "SOURCE_DATE_EPOCH")


def option_value(command, option):
    for i, arg in enumerate(command[:-1]):
        if arg == option:
            return command[i + 1]
    sys.exit(f"pch_compile.py: the compiler command has no {option}: {' '.join(command)}")


def dependencies(path):
    """The prerequisites of a make-style dependency file, in order, each once."""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read().replace("\\\n", " ")
    deps, seen = [], set()
    for line in text.splitlines():
        # "target: prerequisites"; a colon in a drive letter or path never follows a blank here.
        _, sep, rest = line.partition(": ")
        if not sep:
            continue
        word, escaped = [], False
        for ch in rest + " ":
            if escaped:
                word.append(ch)
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch.isspace():
                if word:
                    dep = "".join(word)
                    if dep not in seen:
                        seen.add(dep)
                        deps.append(dep)
                    word = []
            else:
                word.append(ch)
    return deps


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: pch_compile.py <base dir> <compiler command...>")
    base = os.path.realpath(sys.argv[1])
    command = sys.argv[2:]
    output = option_value(command, "-o")
    if not output.endswith(".gch"):
        # The target's object file that carries the header: an ordinary compile.
        os.execvp(command[0], command)
    depfile = option_value(command, "-MF")
    sum_path = output + ".sum"
    # A stale sum must never outlive the header it described.
    if os.path.exists(sum_path):
        os.remove(sum_path)
    rc = subprocess.call(command)
    if rc != 0:
        return rc

    inside = re.compile(re.escape(base) + "/")
    itself = re.compile(re.escape(base) + "(?![^/])")

    def relative(text):
        return itself.sub(".", inside.sub("", text))

    digest = hashlib.sha256(FORMAT)

    def add(label, value):
        data = value if isinstance(value, bytes) else value.encode("utf-8", "surrogateescape")
        digest.update(label.encode() + b" " + str(len(data)).encode() + b"\n" + data + b"\n")

    compiler = command[0]
    for d in os.environ.get("PATH", "").split(os.pathsep):
        if os.sep not in compiler and os.path.isfile(os.path.join(d, compiler)):
            compiler = os.path.join(d, compiler)
            break
    st = os.stat(compiler)
    add("compiler", f"{os.path.realpath(compiler)} {st.st_size} {st.st_mtime_ns}")
    add("cwd", relative(os.getcwd()))
    for arg in command[1:]:
        add("arg", relative(arg))
    for name in PREPROCESSOR_ENV:
        add("env", f"{name}={os.environ.get(name, '')}")
    for dep in dependencies(depfile):
        full = os.path.realpath(dep)
        with open(full, "rb") as f:
            add("file " + relative(full), hashlib.sha256(f.read()).digest())

    tmp = f"{sum_path}.{os.getpid()}"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(digest.hexdigest() + "\n")
    os.replace(tmp, sum_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
