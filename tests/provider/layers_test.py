#!/usr/bin/env python3
"""The tree's layers point one way, and what the operating system does sits behind os.h.

Reads the shipped code (tests, benchmarks and the plugin's test host aside) as the build compiles
it: the sources of the tree and the files the build generates (codegen's service clients, the
protocol's stubs, the registry), every file whose name the compiler takes for C or C++ and every
file such a file includes, whatever its name, and the headers a compile forces on its files
(-include). It finds the file each include names as the compiler does (a quoted name in the
including file's folder first, then on the build's include paths), and fails, naming the file, the
line and the rule, where:
  - a file includes a layer that LAYERS does not put below its own, or lies in no layer;
  - a type includes another type's files (what types share lives below them, or beside them in
    their area's folder);
  - two folders include each other, directly or through others, at any level of the tree;
  - a file outside the operating system's ports includes one of its headers: a header that the C
    library's development package or the packages it depends on install (the kernel's among
    them), asked of the system's package database; or a header this system does not hold at all
    (another system's);
  - a file outside the ports calls a function of the C library that the C standard does not
    declare: the object files of the build show which of the C library's functions each calls
    (the functions are read from the C library itself, the C standard's from the compiler, which
    lists what the standard's headers declare), and the files compiled into it, with the tree's
    headers they include, show which of them spells the call; a call that no file of ours spells
    is the inline code of a library (the C++ library's threads);
  - a port shares its translation unit with other files (they would compile with its system
    headers), or calls nothing of the system.
Then it puts each break of BREAKS, one at a time, into a copy of what it read and fails where the
check lets one pass.

Usage: layers_test.py <source tree> <build tree> <C++ compiler> <nm>
"""

import functools
import json
import os
import pathlib
import posixpath
import re
import shlex
import subprocess
import sys
import tempfile

# Where the code that runs in the provider lives.
SHIPPED = ("base", "framework", "sdk", "provider")
# Code that only tests and benchmarks link.
NOT_SHIPPED = ("framework/plugin/testing/",)
# The names the compiler takes for C and C++ sources and headers by their suffix (GCC's manual,
# "Options Controlling the Kind of Output"). A file of another name that one of them includes is
# read too.
SOURCES = (".c", ".i", ".ii", ".h", ".cc", ".cp", ".cxx", ".cpp", ".CPP", ".c++", ".C", ".hh", ".H",
           ".hp", ".hxx", ".hpp", ".HPP", ".h++", ".tcc")

SKELVANE = "provider/skelvane/"
TYPE_ROOTS = (SKELVANE + "resources/", SKELVANE + "datasources/")
BELOW_PROVIDER = ("base/", "framework/", "sdk/")
BELOW_TYPES = BELOW_PROVIDER + (SKELVANE + "client/", SKELVANE + "internal/",
                                SKELVANE + "validator/")

# The layers, each by the folder that holds it (or the one file it is), with the layers it may
# include besides its own. A file belongs to the longest of them that holds it. base/ lies below
# everything; framework/ and sdk/ know nothing of each other; inside sdk/ the request runtime lies
# below the configuration record and static credentials (skelvane/), the endpoint partitions and
# configuration sources (internal/), the client core every service builds on (client/) and the
# services. In the provider the types use the client set and its shared modules (client/), which
# use internal/ (lock tables, pauses, list arithmetic) and validator/; the provider's settings
# build the client set, and the provider itself, with the registry (generated from
# resources.list into the build's provider/ folder), sits on top of the types.
LAYERS = {
    "base/": (),
    "framework/": ("base/",),
    "sdk/runtime/": ("base/",),
    "sdk/skelvane/": ("base/", "sdk/runtime/"),
    "sdk/internal/": ("base/", "sdk/runtime/", "sdk/skelvane/"),
    "sdk/client/": ("base/", "sdk/runtime/", "sdk/skelvane/", "sdk/internal/"),
    "sdk/service/": ("base/", "sdk/runtime/", "sdk/skelvane/", "sdk/internal/", "sdk/client/"),
    SKELVANE + "validator/": BELOW_PROVIDER,
    SKELVANE + "internal/": BELOW_PROVIDER + (SKELVANE + "validator/",),
    SKELVANE + "client/": BELOW_PROVIDER + (SKELVANE + "internal/", SKELVANE + "validator/"),
    SKELVANE + "resources/": BELOW_TYPES,
    SKELVANE + "datasources/": BELOW_TYPES,
    SKELVANE + "provider_config/": BELOW_TYPES,
    SKELVANE + "provider/": BELOW_TYPES + TYPE_ROOTS + (SKELVANE + "provider_config/",),
    "provider/registry.cpp": BELOW_TYPES + TYPE_ROOTS + (SKELVANE + "provider/",),
    "provider/main.cpp": tuple(s + "/" for s in SHIPPED),
}

# The files that may include the operating system's headers and call its functions, each compiled
# alone: the two ports of its part (one below the plugin server, one for it), the HTTPS
# transport's, which asks the system of the sockets libcurl hands its callbacks, and the
# allocator's tuning, which sets the GNU C library's own allocator where the program runs on it.
PORTS = {
    "base/allocator.cpp",
    "base/os_posix.cpp",
    "framework/plugin/os_posix.cpp",
    "sdk/runtime/sockets.cpp",
}

# Known breaks that are being mended elsewhere: the file and the rule it still breaks. Once the
# file keeps the rule, its entry fails the check until it is removed, so that none outlives its
# break.
PENDING = {
}
# Folders that include each other until the generator mends it, each entry the cycle's folders:
# a family's generated source (types/<family>.cpp) defines the family's calls as well as its
# records' tables, and so includes api_op_<family>.h and customizations.h of the service above
# it; storage's client options are a customization (customizations/client_options.h) that the
# generated api_client.h includes, while the customizations include the client. An entry whose
# folders no longer include each other fails the check until it is removed.
PENDING_CYCLES = {
    (f"sdk/service/{s}", f"sdk/service/{s}/types")
    for s in ("computing", "devops", "devopsrunner", "dns", "mevra", "nas", "rdb")
} | {
    ("sdk/service/storage", "sdk/service/storage/customizations", "sdk/service/storage/types"),
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">]', re.M)
# What hides a name from the compiler: comments, string literals (raw ones too) and character
# literals (a quote right after a letter or digit separates the digits of a number, or follows a
# character literal's prefix: left as it is).
HIDDEN = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^()\\\s]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
                    r"|(?<![\w'])'(?:\\.|[^'\\\n])+'", re.S)
# An include that a compile forces on a file stands at no line of it.
FORCED_LINE = "-include"


def read_tree(root):
    """Every file of the shipped folders under `root`: its path in the tree and its text."""
    files = {}
    for top in SHIPPED:
        for file in sorted((root / top).rglob("*")):
            path = file.relative_to(root).as_posix()
            if file.is_file() and not path.startswith(NOT_SHIPPED):
                files[path] = file.read_text(encoding="utf-8", errors="replace")
    return files


def shipped(path):
    return path.split("/", 1)[0] in SHIPPED and not path.startswith(NOT_SHIPPED)


def read_build(root, build):
    """What the build compiles, from its compile database: (the generated files of the shipped
    folders, {path: text}; the object files of shipped code, {object: {"units": the tree paths
    compiled into it, "forced": the texts of the headers forced on them}}; the include folders
    outside the two trees; the failures).

    A build's include folder inside the build tree is a generated tree that mirrors the source
    tree (the outermost where two nest); a file the build compiles from elsewhere in it lies where
    CMake mirrors its source folder. A unity batch stands for the files it includes."""
    database = build / "compile_commands.json"
    if not database.is_file():
        return {}, {}, [], [f"{database}: no compile database: configure and build the tree first"]
    entries = json.loads(database.read_text())
    for entry in entries:
        entry["args"] = entry.get("arguments") or shlex.split(entry["command"])
    folders = include_folders(entries)
    roots = {f for f in folders if f.is_relative_to(build)}
    external = sorted(str(f) for f in folders if not f.is_relative_to(root))
    roots = sorted(r for r in roots if not any(r != o and r.is_relative_to(o) for o in roots))

    def tree_path(file):
        file = pathlib.Path(file).resolve()
        for r in roots:
            if file.is_relative_to(r):
                return file.relative_to(r).as_posix()
        if file.is_relative_to(build):
            return file.relative_to(build).as_posix()
        if file.is_relative_to(root):
            return file.relative_to(root).as_posix()
        return None

    generated = {}
    for r in roots:
        for file in sorted(r.rglob("*")):
            path = tree_path(file)
            if file.is_file() and path and shipped(path):
                generated[path] = file.read_text(encoding="utf-8", errors="replace")
    objects, failures = {}, []
    for entry in entries:
        args = entry["args"]
        if "-o" not in args or not args[args.index("-o") + 1].endswith(".o"):
            continue  # a precompiled header
        file = pathlib.Path(entry["directory"], entry["file"])
        if "Unity" in file.parts:
            compiled = [pathlib.Path(m.group(2)) for m in INCLUDE.finditer(file.read_text())]
        else:
            compiled = [file]
        units = [tree_path(f) for f in compiled]
        if not units or not all(u and shipped(u) for u in units):
            continue
        obj = pathlib.Path(entry["directory"], args[args.index("-o") + 1])
        if not obj.is_file():
            failures.append(f"{obj}: not built: build the tree before this test")
            continue
        for path, unit in zip(units, compiled):
            if path not in generated and unit.resolve().is_relative_to(build):
                generated[path] = unit.read_text(encoding="utf-8", errors="replace")
        forced = [pathlib.Path(args[i + 1]).read_text() for i, a in enumerate(args[:-1])
                  if a == "-include"]
        objects[obj.relative_to(build).as_posix()] = {"units": units, "forced": forced}
    if not objects:
        failures.append(f"{database}: the build compiles no shipped code: build the tree first")
    return generated, objects, external, failures


def include_folders(entries):
    """The folders the compile database's commands add to the include paths."""
    folders = set()
    for entry in entries:
        args = entry["args"]
        for i, arg in enumerate(args):
            flag = next((f for f in ("-I", "-isystem", "-iquote") if arg.startswith(f)), None)
            folder = arg[len(flag):] if flag and arg != flag else (
                args[i + 1] if flag and i + 1 < len(args) else None)
            if folder:
                folders.add(pathlib.Path(entry["directory"], folder).resolve())
    return folders


def read_undefined(nm, build, objects):
    """The names each object file leaves to the linker."""
    out = subprocess.run([nm, "-u", "-A", *objects], cwd=build, capture_output=True, text=True,
                         check=True).stdout
    undefined = {obj: set() for obj in objects}
    for line in out.splitlines():
        obj, _, rest = line.partition(": ")
        if obj in undefined and rest.split():
            undefined[obj].add(rest.split()[-1])
    return undefined


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True)


class System:
    """What this system holds, asked of the compiler, the C library and the package database:
    where the compiler finds a header, which headers are the operating system's, and which of
    the C library's functions the C standard does not declare."""

    def __init__(self, cxx, nm, folders):
        """`folders`: the include folders the build adds, which come before the compiler's."""
        listing = subprocess.run([cxx, "-xc++", "-E", "-v", "-"], stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, check=True).stderr.splitlines()
        begin = listing.index("#include <...> search starts here:")
        self.search = list(folders) + [
            d.strip() for d in listing[begin + 1:listing.index("End of search list.")]]
        # The C library's development package is the one that holds the libc.so the compiler
        # links; it and the packages it depends on (the kernel's headers among them) install the
        # operating system's headers.
        libc_so = os.path.realpath(run(cxx, "-print-file-name=libc.so").stdout.strip())
        owner = run("dpkg-query", "-S", libc_so).stdout
        package = next(line.split(": ")[0] for line in owner.splitlines()
                       if line.endswith(": " + libc_so))
        depends = run("dpkg-query", "-W", "-f=${Depends}", package).stdout
        packages = [package] + [re.split(r"[\s:(]", d.split("|")[0].strip())[0]
                                for d in depends.split(",") if d.strip()]
        listed = subprocess.run(["dpkg-query", "-L", *packages], capture_output=True, text=True)
        self.os_headers = {os.path.realpath(f) for f in listed.stdout.splitlines()
                           if f.startswith("/")}
        # The C standard's headers: those the C++ library wraps as <cX> for <X.h>.
        cxx_library = next(d for d in self.search if os.path.isfile(os.path.join(d, "cstdio")))
        self.c_headers = sorted(n[1:] + ".h" for n in os.listdir(cxx_library)
                                if n.startswith("c") and "." not in n and self.find(n[1:] + ".h"))
        # What the C standard C++23 builds on (C17) declares, as the compiler lists it.
        with tempfile.TemporaryDirectory() as tmp:
            probe = pathlib.Path(tmp, "c.c")
            probe.write_text("".join(f"#include <{h}>\n" for h in self.c_headers))
            run(cxx, "-xc", "-std=c17", "-fsyntax-only", "-aux-info", f"{tmp}/c.txt", str(probe))
            declared = pathlib.Path(tmp, "c.txt").read_text()
        standard = set(re.findall(r"(\w+) \((?!\*)", re.sub(r"/\*.*?\*/", "", declared)))
        libc = os.path.realpath(run(cxx, "-print-file-name=libc.so.6").stdout.strip())
        symbols = run(nm, "-D", "--defined-only", libc).stdout.split("\n")
        functions = {s.split()[2].split("@")[0] for s in symbols
                     if len(s.split()) == 3 and s.split()[1] in ("T", "W", "i")}
        # Names the implementation keeps for itself (__x, _X) are its own business.
        self.calls = {f for f in functions - standard if not re.match(r"__|_[A-Z]", f)}

    @functools.cache
    def find(self, name):
        for folder in self.search:
            if os.path.isfile(os.path.join(folder, name)):
                return os.path.join(folder, name)
        return None

    @functools.cache
    def header(self, name):
        """Why a header that no file of the tree is, is the operating system's (as the text a
        failure shows), or None."""
        found = self.find(name)
        if found is None:
            return "a header this system does not hold (another system's) outside the ports"
        if os.path.realpath(found) in self.os_headers:
            standard = f"; C++ code reaches the C standard's through <c{name[:-2]}>" if (
                name in self.c_headers) else ""
            return f"an operating system's header outside its ports{standard}"
        return None

    @functools.cache
    def call(self, name):
        """The C library's function outside the C standard that an object's undefined `name`
        calls (a fortified call's checked variant stands for the call), or None."""
        checked = re.fullmatch(r"__(\w+)_chk", name)
        name = checked.group(1) if checked else name
        return name if name in self.calls else None


@functools.cache
def includes(text):
    """The includes of a source: (line, name, whether the name stands in angle brackets)."""
    return [(text.count("\n", 0, m.start()) + 1, m.group(2), m.group(1) == "<")
            for m in INCLUDE.finditer(text)]


@functools.cache
def code(text):
    """`text` without what hides a name from the compiler, its lines kept."""
    return HIDDEN.sub(lambda m: " " + "\n" * m.group().count("\n"), text)


@functools.cache
def spelled(text, names):
    """The names of `names` that `text` calls as the global functions they are (not as a member,
    nor qualified by a namespace or class), each with the line of its first use."""
    pattern = re.compile(
        r"(?<![\w.])(?<!->)(?<!\w::)(?<!>::)\b(" + "|".join(sorted(names)) + r")\b")
    found = {}
    body = code(text)
    for m in pattern.finditer(body):
        found.setdefault(m.group(1), body.count("\n", 0, m.start()) + 1)
    return found


def sources(files):
    """The files of `files` that the compiler reads: by their name, and what those include."""
    picked = {p for p in files if p.endswith(SOURCES)}
    todo = sorted(picked)
    while todo:
        path = todo.pop()
        for _, name, angle in includes(files[path]):
            target = resolve(files, path, name, angle)
            if target in files and target not in picked:
                picked.add(target)
                todo.append(target)
    return {p: files[p] for p in sorted(picked)}


def resolve(tree, path, name, angle):
    """The file of the tree that `path` reaches by including `name`, as the compiler finds it, or
    None for a header outside it (the system's, a library's).

    A quoted name is looked up in the including file's folder first. Then come the build's
    include paths: the source tree, and the generated trees that mirror it (codegen's service
    clients, the protocol's stubs), where a name stands for the same path; a name under a shipped
    folder that neither holds is a generated file of a part this build leaves out.
    """
    beside, rooted, generated = places(path, name, angle)
    if beside in tree:
        return beside
    if rooted in tree or generated:
        return rooted
    return None


@functools.cache
def places(path, name, angle):
    """Where an include may find its file: beside the including file (None for an angle-bracket
    name), on the include paths, and whether that place lies in a shipped folder."""
    beside = None if angle else posixpath.normpath(posixpath.join(posixpath.dirname(path), name))
    rooted = posixpath.normpath(name)
    return beside, rooted, rooted.split("/", 1)[0] in SHIPPED


@functools.cache
def layer_of(path):
    """The layer (a key of LAYERS) that holds `path`, or None."""
    held = [k for k in LAYERS if path == k or (k.endswith("/") and path.startswith(k))]
    return max(held, key=len) if held else None


@functools.cache
def type_place(path):
    """Where a file under the types lies: (its area's folder, its type's folder), the type's
    folder None for the area's shared files (resources/<area>/*.h, which only the area's types
    include). None outside the types."""
    for root in TYPE_ROOTS:
        if path.startswith(root):
            parts = path[len(root):].split("/")
            area = root + parts[0] + "/"
            return area, (area + parts[1] + "/" if len(parts) >= 3 else None)
    return None


def breaks(path, target):
    """The rules that `path` breaks by including the tree's file `target`, as (rule, why)."""
    found = []
    mine, theirs = layer_of(path), layer_of(target)
    if mine and theirs and theirs != mine and not theirs.startswith(LAYERS[mine]):
        found.append(("layers", f"{mine} may not include {theirs}"))
    here, there = type_place(path), type_place(target)
    # A type includes its own files and its area's shared ones; the area's shared files include
    # each other; nothing includes another type's files.
    if here and there and there != here and there != (here[0], None):
        found.append(("types", "a type may not include another type's files"))
    return found


@functools.cache
def folder_at(path, depth):
    """The folder of `path` at `depth` (its own where it lies higher up), and whether it lies
    deeper."""
    folders = posixpath.dirname(path).split("/")
    return "/".join(folders[:depth]), len(folders) > depth


def folder_cycles(edges):
    """The cycles among folders: at each depth of the tree, the folders of that depth (a file
    higher up stands for its own folder) and the includes between them. Returns, per cycle, the
    folders in it and one include (file, line, name) along each of its steps."""
    cycles = []
    depth = 1
    while True:
        graph = {}
        deeper = False
        for (path, line, name, target) in edges:
            a, b = folder_at(path, depth), folder_at(target, depth)
            deeper = deeper or a[1] or b[1]
            a, b = a[0], b[0]
            if a != b:
                graph.setdefault(a, {}).setdefault(b, (path, line, name))
        for component in strongly_connected(graph):
            # A cycle of folders with no folder below them shows again at every greater depth.
            if len(component) > 1 and sorted(component) not in (c[0] for c in cycles):
                cycles.append((sorted(component), [
                    graph[a][b] for a in sorted(component) for b in sorted(graph.get(a, {}))
                    if b in component]))
        if not deeper:
            return cycles
        depth += 1


def strongly_connected(graph):
    """Tarjan's components of a graph given as {node: {successor: ...}}, without recursion."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, {}))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = len(index)
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, {})))))
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            else:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    component = set()
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component.add(member)
                        if member == node:
                            break
                    out.append(component)
    return out


def reached(tree, units):
    """The files of the tree that compiling `units` reads: the units and what they include."""
    seen, todo = set(units), list(units)
    while todo:
        path = todo.pop()
        for _, name, angle in includes(tree.get(path, "")):
            target = resolve(tree, path, name, angle)
            if target in tree and target not in seen:
                seen.add(target)
                todo.append(target)
    return seen


def check(files, objects, undefined, system):
    """The failures of what the build reads (`files`, {path: text}; `objects`, as read_build
    returns them; `undefined`, as read_undefined does), one line each."""
    failures = []
    still_broken = set()

    def fail(path, rule, text):
        if PENDING.get(path) == rule:
            still_broken.add(path)
        else:
            failures.append(text)

    tree = sources(files)
    forced = {}
    for obj in objects.values():
        for text in obj["forced"]:
            for unit in obj["units"]:
                # A forced header's names are looked up on the include paths alone.
                forced.setdefault(unit, []).extend(
                    (FORCED_LINE, n, True) for _, n, _ in includes(text))
    edges = []
    for path in tree:
        if layer_of(path) is None:
            failures.append(f"{path}: the file lies in no layer: place its folder in LAYERS")
        for line, name, angle in includes(tree[path]) + forced.get(path, []):
            target = resolve(tree, path, name, angle)
            if target is None:
                why = None if path in PORTS else system.header(name)
                found = [("os", why)] if why else []
            else:
                edges.append((path, line, name, target))
                found = breaks(path, target)
            for rule, why in found:
                fail(path, rule, f"{path}:{line}: {why} ({name})")
    cycles = set()
    for folders, steps in folder_cycles(edges):
        # A pending cycle inside a greater one is still there; the greater one is new.
        cycles |= {p for p in PENDING_CYCLES if set(p) <= set(folders)}
        if tuple(folders) not in PENDING_CYCLES:
            failures.append("folders include each other: " + ", ".join(folders))
            failures += [f"  {path}:{line}: {name}" for path, line, name in steps]
    for folders in sorted(PENDING_CYCLES - cycles):
        failures.append(f"{', '.join(folders)}: no longer include each other: remove them from "
                        "PENDING_CYCLES")

    calling = set()
    calls = set()
    for obj, what in sorted(objects.items()):
        units = what["units"]
        names = frozenset(c for c in map(system.call, undefined.get(obj, ())) if c)
        ports = sorted(set(units) & PORTS)
        if ports and len(units) > 1:
            failures.append(f"{obj}: the port {', '.join(ports)} is compiled in one unit with "
                            "other files, which then compile with its system headers: keep it "
                            "out of the unity batches (SKIP_UNITY_BUILD_INCLUSION)")
        if names:
            calling |= {p for p in ports if spelled(tree[p], names)}
            for path in reached(tree, units) - PORTS:
                calls |= {(path, line, name) for name, line in spelled(tree[path], names).items()}
    for path, line, name in sorted(calls):
        fail(path, "calls", f"{path}:{line}: calls {name}, a function of the C library beyond the "
                            "C standard, outside the ports: put it behind os.h")

    compiled = {u for what in objects.values() for u in what["units"]}
    for path in sorted(set(PENDING) - still_broken):
        now = f'keeps the rule "{PENDING[path]}" now' if path in tree else "is gone"
        failures.append(f"{path}: {now}: remove it from PENDING")
    for path in sorted(PORTS - set(tree)):
        failures.append(f"{path}: a port that is gone: remove it from PORTS")
    for path in sorted((PORTS & set(tree)) - compiled):
        failures.append(f"{path}: a port that no object of the build compiles: build the tree "
                        "first, or remove it from PORTS")
    for path in sorted((PORTS & compiled) - calling):
        failures.append(f"{path}: a port that calls nothing of the system beyond the C standard: "
                        "remove it from PORTS")
    return failures


# Breaks a maintainer could write, each put on its own into what the check reads: (what it is, the
# file that gains the text, the text, what its failure shows (a text, or texts that one failure
# line holds all of), and further edits: a file and its text, or what the build makes of a unit:
# REFERENCES (its object calls a name), BATCHES (a file joins its unity batch), FORCES (its forced
# header gains a text)). The check must catch each.
REFERENCES, BATCHES, FORCES = "references", "batches", "forces"
TYPE = SKELVANE + "resources/computing/seeded/seeded.cpp"
BREAKS = [
    ("a type includes another type by a relative name", TYPE,
     '#include "../instance/instance.h"', "a type may not include another type's files"),
    ("a type includes another type by its full name", TYPE,
     '#include "provider/skelvane/resources/computing/instance/instance.h"',
     "a type may not include another type's files"),
    ("a type includes a data source's files", TYPE,
     '#include "../../../datasources/computing/image/image.h"',
     "a type may not include another type's files"),
    ("a type includes another area's shared files", TYPE,
     '#include "provider/skelvane/resources/devops/devops_common.h"',
     "a type may not include another type's files"),
    ("a type includes the registry", TYPE, '#include "provider/skelvane/provider/registry.h"',
     "resources/ may not include provider/skelvane/provider/"),
    ("a type includes the provider's settings", TYPE,
     '#include "provider/skelvane/provider_config/config.h"',
     "resources/ may not include provider/skelvane/provider_config/"),
    ("the client includes a type", SKELVANE + "client/seeded.cpp",
     '#include "provider/skelvane/resources/computing/instance/instance.h"',
     "client/ may not include provider/skelvane/resources/"),
    ("the client includes the provider's settings", SKELVANE + "client/seeded.cpp",
     '#include "../provider_config/config.h"',
     "client/ may not include provider/skelvane/provider_config/"),
    ("internal/ includes the client set", SKELVANE + "internal/mutexkv/seeded.cpp",
     '#include "provider/skelvane/client/client.h"',
     "internal/ may not include provider/skelvane/client/"),
    ("sdk/runtime includes sdk/skelvane", "sdk/runtime/seeded.cpp",
     '#include "sdk/skelvane/config.h"', "sdk/runtime/ may not include sdk/skelvane/"),
    ("sdk/runtime includes sdk/internal by a relative name", "sdk/runtime/shape/seeded.cpp",
     '#include "../../internal/endpoints/endpoints.h"',
     "sdk/runtime/ may not include sdk/internal/"),
    ("sdk/runtime includes a generated service client", "sdk/runtime/seeded.cpp",
     '#include "sdk/service/computing/api_client.h"', "sdk/runtime/ may not include sdk/service/"),
    ("sdk/skelvane includes the client core", "sdk/skelvane/seeded.cpp",
     '#include "sdk/client/service_client.h"', "sdk/skelvane/ may not include sdk/client/"),
    ("sdk includes the framework by angle brackets",
     "sdk/service/computing/customizations/seeded.cpp",
     "#include <framework/schema/schema.h>", "sdk/service/ may not include framework/"),
    ("the framework includes sdk", "framework/schema/seeded.cpp", '#include "sdk/runtime/errors.h"',
     "framework/ may not include sdk/"),
    ("base includes a layer above it", "base/seeded.cpp", '#include "framework/plugin/os.h"',
     "base/ may not include framework/"),
    ("two framework folders include each other", "framework/cty/seeded.h",
     '#include "framework/schema/schema.h"', "folders include each other: framework/cty, "),
    ("a file in a folder of no layer", SKELVANE + "seeded/seeded.cpp",
     '#include "base/context.h"', "lies in no layer"),
    ("a POSIX header outside the ports", "framework/schema/seeded.cpp", "#include <unistd.h>",
     "an operating system's header outside its ports"),
    ("a kernel header outside the ports", "sdk/runtime/http_curl.cpp", "#include <linux/tcp.h>",
     "an operating system's header outside its ports"),
    ("a GNU C library header outside the ports", "base/context.cpp", "#include <execinfo.h>",
     "an operating system's header outside its ports"),
    ("the C standard's header by its C name", "sdk/runtime/seeded.cpp", "#include <stdio.h>",
     "reaches the C standard's through <cstdio>"),
    ("a Windows header outside the ports", "sdk/runtime/seeded.cpp", "#include <winsock2.h>",
     "a header this system does not hold"),
    ("a Windows header by a quoted name", "framework/plugin/serve.cpp", '#include "wincrypt.h"',
     "a header this system does not hold"),
    ("an up-layer include from a .hpp", "framework/schema/seeded.hpp",
     '#include "sdk/runtime/errors.h"', "framework/ may not include sdk/"),
    ("an up-layer include from a file of any name that a source includes",
     "framework/schema/seeded.ipp", '#include "sdk/runtime/errors.h"',
     "framework/ may not include sdk/", (("framework/schema/schema.h", '#include "seeded.ipp"'),)),
    ("a generated service client includes the provider", "sdk/service/computing/api_client.h",
     '#include "provider/skelvane/client/client.h"',
     "sdk/service/ may not include provider/skelvane/client/"),
    ("the generated protocol stubs include sdk", "framework/proto/tfplugin5.pb.h",
     '#include "sdk/runtime/errors.h"', "framework/ may not include sdk/"),
    ("the generated registry includes an operating system's header", "provider/registry.cpp",
     "#include <spawn.h>", "an operating system's header outside its ports"),
    ("the header forced on the generated clients includes the provider", None, None,
     "sdk/service/ may not include provider/skelvane/client/",
     ((FORCES, "sdk/service/computing/api_client.cpp",
       '#include "provider/skelvane/client/client.h"'),)),
    ("a POSIX call that compiles through <curl/curl.h>", "sdk/runtime/http_curl.cpp",
     "int SeededNoDelay(int fd) { int on = 1; return ::setsockopt(fd, 6, 1, &on, sizeof on); }",
     ("sdk/runtime/http_curl.cpp:", "calls setsockopt"),
     ((REFERENCES, "sdk/runtime/http_curl.cpp", "setsockopt"),)),
    ("a POSIX call that compiles through <grpcpp/grpcpp.h>", "framework/plugin/serve.cpp",
     "long SeededPid() { return getpid(); }", ("framework/plugin/serve.cpp:", "calls getpid"),
     ((REFERENCES, "framework/plugin/serve.cpp", "getpid"),)),
    ("a POSIX call inline in a header", "framework/schema/schema.h",
     "inline long SeededParent() { return ::getppid(); }",
     ("framework/schema/schema.h:", "calls getppid"),
     ((REFERENCES, "framework/schema/resource_data.cpp", "getppid"),)),
    ("a fortified POSIX call", "sdk/runtime/http_curl.cpp",
     "long SeededRead(int fd, char* b) { return read(fd, b, 1); }",
     ("sdk/runtime/http_curl.cpp:", "calls read"),
     ((REFERENCES, "sdk/runtime/http_curl.cpp", "__read_chk"),)),
    ("a POSIX call in a generated service client", "sdk/service/computing/api_client.cpp",
     "long SeededPid() { return getpid(); }",
     ("sdk/service/computing/api_client.cpp:", "calls getpid"),
     ((REFERENCES, "sdk/service/computing/api_client.cpp", "getpid"),)),
    ("a port batched with other files", None, None, "is compiled in one unit with other files",
     ((BATCHES, "sdk/runtime/sockets.cpp", "sdk/runtime/http.cpp"),)),
]


def seed(edit, files, objects, undefined):
    """Puts one edit of a seeded break into copies of what the check reads; returns what makes the
    edit meaningless, or None."""
    if len(edit) == 2:
        path, text = edit
        if path not in files and "seeded" not in path:
            return f"names a file that the check does not read ({path})"
        files[path] = files.get(path, "") + "\n" + text + "\n"
        return None
    kind, unit, arg = edit
    held = [o for o, what in objects.items() if unit in what["units"] and (
        kind != FORCES or what["forced"])]
    if not held:
        return f"finds no object compiling {unit}" + (" with a forced header" * (kind == FORCES))
    for obj in held:
        if kind == REFERENCES:
            undefined[obj].add(arg)
        elif kind == BATCHES:
            objects[obj]["units"].append(arg)
        else:
            objects[obj]["forced"][0] += "\n" + arg + "\n"
    return None


def seeded_misses(files, objects, undefined, system):
    """The breaks of BREAKS that the check lets pass, each put alone into a copy of what it read."""
    misses = []
    for what, path, text, shown, *also in BREAKS:
        edits = ([(path, text)] if path else []) + list(also[0] if also else ())
        seeded = dict(files)
        built = {o: {"units": list(w["units"]), "forced": list(w["forced"])}
                 for o, w in objects.items()}
        names = {o: set(n) for o, n in undefined.items()}
        problems = [p for p in (seed(e, seeded, built, names) for e in edits) if p]
        for edited, added in (e for e in edits if len(e) == 2):
            for _, name, angle in includes(added):
                target = resolve(seeded, edited, name, angle)
                if target is not None and target not in seeded:
                    problems.append(f"names no file of the tree ({name})")
        if problems:
            misses.append(f"seeded break {problems[0]}: {what}")
            continue
        # What the build reads keeps the rules itself, so what fails now is the break's.
        wanted = (shown,) if isinstance(shown, str) else shown
        if not any(all(w in f for w in wanted) for f in check(seeded, built, names, system)):
            misses.append(f"seeded break passes the check: {what} ({edits[0][0]}: {edits[0][-1]})")
    return misses


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    root, build = (pathlib.Path(a).resolve() for a in sys.argv[1:3])
    cxx, nm = sys.argv[3:]
    files = read_tree(root)
    generated, objects, folders, failures = read_build(root, build)
    files.update(generated)
    if not failures:
        undefined = read_undefined(nm, build, objects)
        try:
            system = System(cxx, nm, folders)
        except (OSError, subprocess.CalledProcessError, StopIteration, ValueError) as e:
            print(f"cannot ask the compiler, the C library and dpkg-query what this system holds: "
                  f"{e}")
            return 1
        failures = check(files, objects, undefined, system)
        if not failures:  # the breaks show only on a build that keeps the rules itself
            failures = seeded_misses(files, objects, undefined, system)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
