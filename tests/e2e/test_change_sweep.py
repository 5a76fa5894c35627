"""The change sweep (see change_sweep.py), one area of types per CTest test
(SKELVANE_CHANGE_AREA; all areas in turn when unset). SKELVANE_CHANGE_TYPES=a,b narrows an area
to some of its tables, SKELVANE_SWEEP_VERBOSE=1 prints the known failures too."""

import os
import re
import sys
import unittest

import harness
import change_sweep
import change_types as ct

_area = os.environ.get("SKELVANE_CHANGE_AREA")
# "table": only the table against the schema.
_areas = [] if _area == "table" else [_area] if _area else sorted(ct.TYPES)
DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "resources")
_only = [t for t in os.environ.get("SKELVANE_CHANGE_TYPES", "").split(",") if t]


def pending_key(key):
    """The entry of change_types.PENDING that lists a failure key (table, what), or None."""
    table, what = key
    for k in (ct.type_of(table), table):
        for w in (what, "*"):
            if (k, w) in ct.PENDING:
                return (k, w)
    return None


def known(key):
    """The pending reason of a failure key, or None."""
    entry = pending_key(key)
    return ct.PENDING[entry] if entry else None


@unittest.skipUnless(_area in (None, "table"), "the area's walk alone")
class TableTest(unittest.TestCase):
    def test_every_argument_has_a_case_or_a_reason(self):
        """Every type has a table, and every argument of its schema a case or a reason."""
        ws = harness.Workspace(harness._env_dir("SKELVANE_E2E_PLUGIN_DIR"),
                               main_tf=harness.REQUIRED_PROVIDERS)
        try:
            schemas = change_sweep.sweep_schema(ws)
        finally:
            ws.cleanup()
        problems = {}
        for type_, schema in sorted(schemas.items()):
            p = change_sweep.coverage_problems(type_, schema["block"])
            if p:
                problems[type_] = p
        self.assertEqual(problems, {}, "\n".join("%s: %s" % (t, "; ".join(p))
                                                  for t, p in problems.items()))


    def test_every_action_is_the_docs_pages(self):
        """A top-level argument the table replaces is one its docs page says forces a new
        resource, and one it updates in place is not."""
        problems = []
        for tables in ct.TYPES.values():
            for key, spec in tables.items():
                type_ = ct.type_of(key)
                path = os.path.join(DOCS, type_[len("skelvane_"):] + ".md")
                with open(path) as f:
                    text = f.read()
                section = text[text.index("## Argument Reference"):
                               text.index("## Attribute Reference")]
                # Marked "Forces new resource", or saying so in words ("changing it replaces").
                forces = {m.group(1): "Forces new resource" in m.group(2)
                          or "changing it replaces" in " ".join(m.group(3).split())
                          for m in re.finditer(r"(?ms)^\* `(\w+)` - \(([^)]*)\)(.*?)(?=^\* |\Z)",
                                               section)}
                for arg, case in spec.args.items():
                    if "." in arg:
                        continue
                    if arg not in forces:
                        problems.append("%s %s: not on the docs page" % (key, arg))
                    elif forces[arg] != (case.action == ct.REPLACE):
                        problems.append("%s %s: the table says %s, the docs page %s" % (
                            key, arg, case.action,
                            "forces new resource" if forces[arg] else "updates in place"))
        self.assertEqual(problems, [])


@unittest.skipUnless(_areas, "the table alone")
class ChangeSweepTest(unittest.TestCase):
    runs = {}

    @classmethod
    def setUpClass(cls):
        plugin_dir = harness._env_dir("SKELVANE_E2E_PLUGIN_DIR")
        if _only:
            for area in ct.TYPES:
                ct.TYPES[area] = {k: v for k, v in ct.TYPES[area].items() if k in _only}
        for area in _areas:
            run = change_sweep.AreaRun(area, plugin_dir).execute()
            cls.runs[area] = run
            print("\nchange sweep of %s: %s" % (area, ", ".join(
                "%s %.1f s" % (k, v) for k, v in run.seconds.items())), file=sys.stderr)
            for key, fails in sorted(run.failures.items()):
                reason = known(key)
                print("  %s %s: %s%s" % (key[0], key[1], ", ".join(s for s, _ in fails),
                                         "  KNOWN: %s" % reason if reason else ""),
                      file=sys.stderr)
                if not reason or os.environ.get("SKELVANE_SWEEP_VERBOSE"):
                    for step, text in fails:
                        print("    [%s] %s" % (step, text[:4000]), file=sys.stderr)
            met = {pending_key(k) for k in run.failures}
            for key in sorted(ct.PENDING):
                tables = [t for t in ct.TYPES[area] if ct.type_of(t) == key[0] or t == key[0]]
                if tables and key not in met:
                    print("  %s %s: LISTED AS PENDING BUT PASSED" % key, file=sys.stderr)

    def test_areas_have_run(self):
        for area in _areas:
            run = self.runs[area]
            step = ["%s: %s" % (k[1], t[-3000:]) for k, f in run.failures.items() if k[0] == "*"
                    for _, t in f]
            if step:
                self.fail("%s: the walk itself failed:\n%s" % (area, "\n".join(step)))

    def test_every_change_reaches_the_cloud(self):
        problems = []
        for area, run in self.runs.items():
            for key, fails in sorted(run.failures.items()):
                if key[0] == "*" or known(key):
                    continue
                problems += ["%s %s [%s] %s" % (key[0], key[1], s, t[:2000]) for s, t in fails]
        if problems:
            self.fail("%d unexpected failures:\n%s" % (len(problems), "\n\n".join(problems)))


if __name__ == "__main__":
    harness.main()
