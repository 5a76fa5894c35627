#!/usr/bin/env python3
"""cmake/pch_compile.py with the real compiler: the sum it writes beside a precompiled header is
the same for the same texts and options in another tree, and differs whenever anything the header
was made from differs (else ccache would hand out units built against another header).

Usage: pch_compile_test.py <c++ compiler>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake",
                        "pch_compile.py")
COMPILER = sys.argv.pop(1) if len(sys.argv) > 1 else "c++"


class Tree:
    """A small tree under `root`: a precompiled header that includes a header of its own and one
    in a folder whose name has a blank (the dependency file escapes it)."""

    def __init__(self, root, defines=("-DLEVEL=1",), inner="inline int Inner() { return 1; }\n"):
        self.root = root
        self.build = os.path.join(root, "build")
        os.makedirs(os.path.join(root, "in dir"), exist_ok=True)
        os.makedirs(self.build, exist_ok=True)
        self.write("pch.hxx", '#include "inner.h"\n#include "spaced.h"\n')
        self.write("inner.h", inner)
        self.write("in dir/spaced.h", "inline int Spaced() { return LEVEL; }\n")
        self.defines = list(defines)

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w") as f:
            f.write(text)

    def compile(self):
        """Runs the launcher as the build does (from the build folder, absolute paths)."""
        command = [sys.executable, LAUNCHER, self.root, COMPILER, *self.defines,
                   f"-I{self.root}", f"-I{self.root}/in dir", "-x", "c++-header", "-MD", "-MT",
                   "pch.hxx.gch", "-MF", "pch.hxx.gch.d", "-o", "pch.hxx.gch", "-c",
                   os.path.join(self.root, "pch.hxx")]
        return subprocess.run(command, cwd=self.build, capture_output=True, text=True)

    def sum(self):
        path = os.path.join(self.build, "pch.hxx.gch.sum")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()


class PchSumTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pch-sum-")
        self.addCleanup(shutil.rmtree, self.dir)

    def made(self, name, **kwargs):
        tree = Tree(os.path.join(self.dir, name), **kwargs)
        result = tree.compile()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(os.path.join(tree.build, "pch.hxx.gch")))
        self.assertIsNotNone(tree.sum())
        return tree

    def test_the_same_texts_in_another_tree_give_the_same_sum(self):
        self.assertEqual(self.made("a").sum(), self.made("clone of a").sum())

    def test_each_input_of_the_header_changes_the_sum(self):
        base = self.made("base").sum()
        def define_level_2(tree):
            tree.defines[0] = "-DLEVEL=2"

        cases = {
            "an included header's text":
                lambda t: t.write("inner.h", "inline int Inner() { return 2; }\n"),
            "a header in a folder with a blank":
                lambda t: t.write("in dir/spaced.h", "int Spaced();\n"),
            "the header itself": lambda t: t.write("pch.hxx", '#include "inner.h"\n'),
            "a definition on the command line": define_level_2,
            "an option": lambda t: t.defines.append("-O2"),
        }
        for what, change in cases.items():
            with self.subTest(what):
                tree = Tree(os.path.join(self.dir, what))
                change(tree)
                result = tree.compile()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotEqual(tree.sum(), base)

    def test_a_failed_compile_leaves_no_sum(self):
        tree = self.made("failing")
        tree.write("inner.h", "this is no C++\n")
        result = tree.compile()
        self.assertNotEqual(result.returncode, 0)
        self.assertIsNone(tree.sum())


if __name__ == "__main__":
    unittest.main()
