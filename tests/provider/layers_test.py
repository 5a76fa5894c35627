#!/usr/bin/env python3
"""The tree's layers point one way, and what the operating system does sits behind os.h.

Reads every C++ source of the shipped code (tests, benchmarks and the plugin's test host aside)
and fails, naming the file, the line and the rule, where:
  - base/ includes a layer above it, sdk/ includes the Terraform side or framework/ the cloud's;
  - provider/skelvane/internal/ (or validator/) includes the client, a type or the registry;
  - provider/skelvane/client/ includes a type or the registry;
  - a resource or data-source type includes another type's files (shared code lives below them);
  - a file outside the operating system's ports includes a POSIX header.

Usage: layers_test.py <source tree>
"""

import pathlib
import re
import sys

# Where the code that runs in the provider lives.
SHIPPED = ("base", "framework", "sdk", "provider")
# Code that only tests and benchmarks link.
NOT_SHIPPED = ("framework/plugin/testing/",)

# The files that may include POSIX headers: the two ports of the operating system's part (one
# below the plugin server, one for it), and the HTTPS transport, whose socket callbacks are
# libcurl's interface.
PORTS = {
    "base/os_posix.cpp",
    "framework/plugin/os_posix.cpp",
    "sdk/runtime/http_curl.cpp",
}

# Known breaks that are being mended elsewhere: the file and the rule it still breaks. Once the
# file keeps the rule, its entry fails the check until it is removed, so that none outlives its
# break.
PENDING = {
}

# POSIX headers (and the system headers that only POSIX systems have). <signal.h> is C's too, but
# C++ code reaches C's part through <csignal>.
POSIX = re.compile(
    r"(unistd|fcntl|signal|poll|pthread|dirent|termios|dlfcn|pwd|grp|netdb|spawn|sched|semaphore"
    r"|syslog|utime|fnmatch|glob|libgen|strings|ifaddrs|wordexp|ftw|mqueue|aio|langinfo"
    r"|(sys|netinet|arpa|net)/\w+)\.h"
)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)

SKELVANE = "provider/skelvane/"
TYPE_ROOTS = (SKELVANE + "resources/", SKELVANE + "datasources/")


def top(path):
    return path.split("/", 1)[0]


def type_folder(path):
    """The type folder (resources/<area>/<type>/) that `path` lies in, or None."""
    for root in TYPE_ROOTS:
        if path.startswith(root):
            parts = path[len(root):].split("/")
            if len(parts) >= 3:
                return root + parts[0] + "/" + parts[1] + "/"
    return None


def breaks(path, included, angle):
    """The rules that `path` breaks by including `included`, as (rule, why) pairs."""
    found = []
    if angle:
        if POSIX.fullmatch(included) and path not in PORTS:
            found.append(("posix", "a POSIX header outside the operating system's ports"))
        return found
    # The top layers: base below all; sdk/ and framework/ know nothing of each other.
    allowed = {
        "base": {"base"},
        "sdk": {"base", "sdk"},
        "framework": {"base", "framework"},
        "provider": set(SHIPPED),
    }[top(path)]
    if top(included) in SHIPPED and top(included) not in allowed:
        found.append(("layers", f"{top(path)}/ may not include {top(included)}/"))
    # The provider's own layers: internal/ and validator/ below client/, client/ below the types.
    below_client = path.startswith((SKELVANE + "internal/", SKELVANE + "validator/"))
    in_client = path.startswith(SKELVANE + "client/")
    if below_client or in_client:
        above = ["resources/", "datasources/", "provider/"]
        if below_client:
            above.append("client/")
        if included.startswith(tuple(SKELVANE + a for a in above)):
            layer = path[len(SKELVANE):].split("/", 1)[0]
            found.append(("provider layers", f"{layer}/ may not include a layer above it"))
    target = type_folder(included)
    if target is not None and target != type_folder(path) and path.startswith(TYPE_ROOTS):
        found.append(("types", "a type may not include another type's files"))
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    failures = []
    still_broken = set()
    for layer in SHIPPED:
        for file in sorted((root / layer).rglob("*")):
            if file.suffix not in (".h", ".cpp", ".cc", ".inc") or not file.is_file():
                continue
            path = file.relative_to(root).as_posix()
            if path.startswith(NOT_SHIPPED):
                continue
            text = file.read_text(encoding="utf-8", errors="replace")
            for m in INCLUDE.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                for rule, why in breaks(path, m.group(2), m.group(1) == "<"):
                    if PENDING.get(path) == rule:
                        still_broken.add(path)
                        continue
                    failures.append(f"{path}:{line}: {why} ({m.group(2)})")
    for path in sorted(set(PENDING) - still_broken):
        now = f'keeps the rule "{PENDING[path]}" now' if (root / path).exists() else "is gone"
        failures.append(f"{path}: {now}: remove it from PENDING")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
