#!/usr/bin/env python3
"""The plugin executable exports none of the symbols of the system libraries that it may hold
its own copy of (OpenSSL, zlib: see skelvane_plugin_link_options in CMakeLists.txt).

libcurl, opened on the first request, brings the system's shared libssl, libcrypto and libz.
The loader binds their references to the first definition in the process, the executable's
exports before everything else: were the plugin to export its OpenSSL (a -rdynamic, an
--export-dynamic, a shared library linked against OpenSSL), the system's libssl would call
into the plugin's libcrypto, a copy of another version with its own state.

  plugin_symbols_test.py <plugin executable> <shared library>...
"""

import subprocess
import sys
import unittest


def exported(path):
    """The names of the functions and data that `path` defines in its dynamic symbol table."""
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}


class PluginSymbolsTest(unittest.TestCase):
    plugin = None
    libraries = []

    def test_no_library_symbol_is_exported(self):
        ours = exported(self.plugin)
        for library in self.libraries:
            with self.subTest(library=library):
                theirs = exported(library)
                self.assertTrue(theirs, "%s exports nothing: not the library meant" % library)
                shared = sorted(ours & theirs)
                if shared:
                    self.fail("%s exports %d symbols of %s, among them %s" % (
                        self.plugin, len(shared), library, ", ".join(shared[:5])))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PluginSymbolsTest.plugin = sys.argv[1]
    PluginSymbolsTest.libraries = sys.argv[2:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
