#!/usr/bin/env python3
"""The tree's layers point one way, and what the operating system does sits behind os.h.

Reads every C++ source of the shipped code (tests, benchmarks and the plugin's test host aside),
finds the file each include names as the compiler does (a quoted name in the including file's
folder first, then on the build's include paths), and fails, naming the file, the line and the
rule, where:
  - a file includes a layer that LAYERS does not put below its own, or lies in no layer;
  - a type includes another type's files (what types share lives below them, or beside them in
    their area's folder);
  - two folders include each other, directly or through others, at any level of the tree;
  - a file outside the operating system's ports includes one of its headers.
Then it puts each break of BREAKS, one at a time, into a copy of the tree and fails where the
check lets one pass.

Usage: layers_test.py <source tree>
"""

import pathlib
import posixpath
import re
import sys

# Where the code that runs in the provider lives.
SHIPPED = ("base", "framework", "sdk", "provider")
# Code that only tests and benchmarks link.
NOT_SHIPPED = ("framework/plugin/testing/",)
SOURCES = (".h", ".cpp", ".cc", ".inc")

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
# build the client set, and the provider itself, with the registry, sits on top of the types.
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
    "provider/main.cpp": tuple(s + "/" for s in SHIPPED),
}

# The files that may include the operating system's headers: the two ports of its part (one
# below the plugin server, one for it), and the HTTPS transport's, which asks the system of the
# sockets libcurl hands its callbacks.
PORTS = {
    "base/os_posix.cpp",
    "framework/plugin/os_posix.cpp",
    "sdk/runtime/sockets.cpp",
}

# Known breaks that are being mended elsewhere: the file and the rule it still breaks. Once the
# file keeps the rule, its entry fails the check until it is removed, so that none outlives its
# break.
PENDING = {
}

# The operating system's headers: POSIX ones (and the system headers only POSIX systems have;
# <signal.h> is C's too, but C++ code reaches C's part through <csignal>), and Windows' own.
OS_HEADER = re.compile(
    r"(unistd|fcntl|signal|poll|pthread|dirent|termios|dlfcn|pwd|grp|netdb|spawn|sched|semaphore"
    r"|syslog|utime|fnmatch|glob|libgen|strings|ifaddrs|wordexp|ftw|mqueue|aio|langinfo"
    r"|(sys|netinet|arpa|net)/\w+"
    r"|windows|winsock2?|ws2tcpip|winbase|winnt|winternl|io|process|direct|shlobj|userenv)\.h",
    re.I,
)

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">]', re.M)


def read_tree(root):
    """Every shipped source under `root`: its path in the tree and its text."""
    files = {}
    for top in SHIPPED:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in SOURCES or not file.is_file():
                continue
            path = file.relative_to(root).as_posix()
            if not path.startswith(NOT_SHIPPED):
                files[path] = file.read_text(encoding="utf-8", errors="replace")
    return files


def includes(text):
    """The includes of a source: (line, name, whether the name stands in angle brackets)."""
    return [(text.count("\n", 0, m.start()) + 1, m.group(2), m.group(1) == "<")
            for m in INCLUDE.finditer(text)]


def resolve(tree, path, name, angle):
    """The file of the tree that `path` reaches by including `name`, as the compiler finds it, or
    None for a header outside it (the system's, a library's).

    A quoted name is looked up in the including file's folder first. Then come the build's
    include paths: the source tree, and the generated trees that mirror it (codegen's service
    clients, the protocol's stubs), where a name stands for the same path; a name under a shipped
    folder that no source holds is a generated file there.
    """
    if not angle:
        beside = posixpath.normpath(posixpath.join(posixpath.dirname(path), name))
        if beside in tree:
            return beside
    rooted = posixpath.normpath(name)
    if rooted in tree or rooted.split("/", 1)[0] in SHIPPED:
        return rooted
    return None


def layer_of(path):
    """The layer (a key of LAYERS) that holds `path`, or None."""
    held = [k for k in LAYERS if path == k or (k.endswith("/") and path.startswith(k))]
    return max(held, key=len) if held else None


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
            a, b = (posixpath.dirname(p).split("/") for p in (path, target))
            deeper = deeper or len(a) > depth or len(b) > depth
            a, b = "/".join(a[:depth]), "/".join(b[:depth])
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


def check(tree):
    """The failures of a tree given as {path: [(line, name, angle)]}, one line each."""
    failures = []
    still_broken = set()
    edges = []
    for path in sorted(tree):
        if layer_of(path) is None:
            failures.append(f"{path}: the file lies in no layer: place its folder in LAYERS")
        for line, name, angle in tree[path]:
            target = resolve(tree, path, name, angle)
            if target is None:
                found = []
                if OS_HEADER.fullmatch(name) and path not in PORTS:
                    found.append(("os", "an operating system's header outside its ports"))
            else:
                edges.append((path, line, name, target))
                found = breaks(path, target)
            for rule, why in found:
                if PENDING.get(path) == rule:
                    still_broken.add(path)
                    continue
                failures.append(f"{path}:{line}: {why} ({name})")
    for folders, steps in folder_cycles(edges):
        failures.append("folders include each other: " + ", ".join(folders))
        failures += [f"  {path}:{line}: {name}" for path, line, name in steps]
    for path in sorted(set(PENDING) - still_broken):
        now = f'keeps the rule "{PENDING[path]}" now' if path in tree else "is gone"
        failures.append(f"{path}: {now}: remove it from PENDING")
    for path in sorted(PORTS - set(tree)):
        failures.append(f"{path}: a port that is gone: remove it from PORTS")
    return failures


# Breaks a maintainer could write, each put into the tree on its own: (what it is, the file that
# gains the include, the include line, the text its failure shows). The check must catch each.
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
    ("sdk includes the framework by angle brackets", "sdk/service/computing/customizations/x.cpp",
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
    ("a Windows header outside the ports", "sdk/runtime/seeded.cpp", "#include <winsock2.h>",
     "an operating system's header outside its ports"),
]


def seeded_misses(tree):
    """The breaks of BREAKS that the check lets pass, each put alone into a copy of `tree`."""
    misses = []
    for what, path, text, shown in BREAKS:
        seeded = dict(tree)
        seeded[path] = seeded.get(path, []) + includes(text)
        _, name, angle = seeded[path][-1]
        if resolve(seeded, path, name, angle) is None and not OS_HEADER.fullmatch(name):
            misses.append(f"seeded break names no file of the tree: {what} ({text})")
            continue
        # The tree itself keeps the rules, so what fails now is the break's.
        if not any(shown in f for f in check(seeded)):
            misses.append(f"seeded break passes the check: {what} ({path}: {text})")
    return misses


def main():
    tree = {path: includes(text) for path, text in read_tree(pathlib.Path(sys.argv[1])).items()}
    failures = check(tree)
    if not failures:  # the breaks show only on a tree that keeps the rules itself
        failures = seeded_misses(tree)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
