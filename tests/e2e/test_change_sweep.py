"""The change sweep (see change_sweep.py), one area of types per CTest test
(SKELVANE_CHANGE_AREA; all areas in turn when unset). SKELVANE_CHANGE_TYPES=a,b narrows an area
to some of its tables (keys of change_types.TYPES) and the tables that define what they use,
SKELVANE_SWEEP_VERBOSE=1 prints the known failures too."""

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


def doc_arguments(text):
    """path -> [parenthesis, text] of every argument a docs page lists: top-level bullets,
    bullets indented under their block, and the bullets after "Each `block` block supports:"
    (or "### block")."""
    lines = text[text.index("## Argument Reference"):text.index("## Attribute Reference")]
    out = {}
    section, stack, path = [], [], None
    for line in lines.splitlines():
        head = re.match(r"^(?:### `?(\w+)`?|(?:Each|The|An?) `(\w+)` block)", line)
        if head:
            name = head.group(1) or head.group(2)
            # A block of a block: the path of its own bullet.
            known = [p for p in out if p.split(".")[-1] == name]
            section, stack = (known[0].split(".") if known else [name]), []
            continue
        m = re.match(r"^( *)\* `(\w+)` - \(([^)]*)\)(.*)$", line)
        if m:
            indent = len(m.group(1))
            while stack and stack[-1][0] >= indent:
                stack.pop()
            stack.append((indent, m.group(2)))
            path = ".".join(section + [n for _, n in stack])
            out[path] = [m.group(3), m.group(4)]
        elif path and line.startswith(" "):
            out[path][1] += " " + line.strip()
    return out


def forces_new(arguments, path):
    """Whether the page says that changing `path` (or the block holding it) replaces the
    resource: marked "Forces new resource", or in words ("changing it replaces")."""
    parts = path.split(".")
    for i in range(len(parts), 0, -1):
        entry = arguments.get(".".join(parts[:i]))
        if entry and ("Forces new resource" in entry[0]
                      or "changing it replaces" in " ".join(entry[1].split())):
            return True
    return False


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
        """An argument the table replaces is one its docs page says forces a new resource (it,
        or the block that holds it), and one it updates in place is not; a nested argument is
        found under its block."""
        problems = []
        for tables in ct.TYPES.values():
            for key, spec in tables.items():
                type_ = ct.type_of(key)
                with open(os.path.join(DOCS, type_[len("skelvane_"):] + ".md")) as f:
                    arguments = doc_arguments(f.read())
                for arg, case in spec.args.items():
                    if arg not in arguments:
                        problems.append("%s %s: not on the docs page" % (key, arg))
                    elif forces_new(arguments, arg) != (case.action == ct.REPLACE):
                        problems.append("%s %s: the table says %s, the docs page %s" % (
                            key, arg, case.action, "forces new resource"
                            if forces_new(arguments, arg) else "updates in place"))
        self.assertEqual(problems, [])


@unittest.skipUnless(_area in (None, "table"), "the area's walk alone")
class NarrowingTest(unittest.TestCase):
    DEFINED = re.compile(r'^resource "(\w+)" "(\w+)"', re.M)
    NAMED = re.compile(r"(?<![\w.])(skelvane_\w+)\.(\w+)\.\w+")

    def test_a_table_narrowed_to_alone_brings_what_its_configurations_name(self):
        """SKELVANE_CHANGE_TYPES narrowed to any one table (change_sweep.narrowed) brings the
        tables that define every resource its configuration names at each step, as rendered."""
        problems = []
        for area, tables in sorted(ct.TYPES.items()):
            for key in sorted(tables):
                kept, _ = change_sweep.narrowed(tables, [key])
                for step in ("base", "fail", "update", "drift", "replace", "remove", "import"):
                    config = "\n".join(change_sweep.render(k, spec, change_sweep.step_values(
                        spec, step)) for k, spec in sorted(kept.items()))
                    missing = set(self.NAMED.findall(config)) - set(self.DEFINED.findall(config))
                    if missing:
                        problems.append("%s at %s names %s, which no table it brings defines" % (
                            key, step, ", ".join(sorted("%s.%s" % m for m in missing))))
        self.assertEqual(problems, [], "\n".join(problems))


@unittest.skipUnless(_area in (None, "table"), "the area's walk alone")
class RenameRowsTest(unittest.TestCase):
    def test_every_renamable_declaration_shapes_the_rows_of_its_tables(self):
        """The rename step's rows come from the plugin's declarations (change_types.neighbours):
        every table of a type that sets an argument declared to name a renamable neighbour, and
        whose values name such a neighbour, gets a row for it on that neighbour's type, and no
        row names an argument that no declaration makes renamable."""
        declared = {(type_, d["path"]): (d["type"], d["attribute"])
                    for type_, entries in harness.declared_neighbours().items()
                    for d in entries if d["renamable"]}
        problems = []
        for tables in ct.TYPES.values():
            for key, spec in tables.items():
                type_ = ct.type_of(key)
                rows = {row.path: row for row in spec.renames}
                for path in spec.args:
                    neighbour = declared.get((type_, path))
                    named = neighbour is not None and any(
                        t == neighbour[0] and attribute == neighbour[1]
                        for t, _, attribute in ct._REFERENCE.findall(
                            (spec.args[path].before or "") + (spec.args[path].after or "")))
                    if named and path not in rows:
                        problems.append("%s %s: declared to name %s, and no rename row"
                                        % (key, path, neighbour))
                for path, row in rows.items():
                    neighbour = declared.get((type_, path))
                    if neighbour is None or not row.neighbour.startswith(neighbour[0] + "."):
                        problems.append("%s %s: a rename row on %s, declared %s"
                                        % (key, path, row.neighbour, neighbour))
        self.assertEqual(problems, [], "\n".join(problems))

    REFERENCE = re.compile(r"\b(skelvane_\w+\.\w+)\.(\w+)")

    def references(self, hcl):
        return set(self.REFERENCE.findall(hcl or ""))

    def renamable(self, address, attribute):
        """Whether `attribute` is a name the neighbour's own table changes in place."""
        spec = ct.specs_of(address.split(".")[0]).get(address.split(".")[0])
        arg = spec.args.get(attribute) if spec else None
        return arg is not None and arg.action == ct.UPDATE

    def test_every_renamable_neighbour_an_argument_names_is_declared_and_renamed(self):
        """An argument one of whose values names a neighbour by a name that the neighbour's own
        table changes in place (a group's, a server's, a LAN's name) is declared to name that
        type's neighbour by that attribute (the plugin's table), and so gets its rename row
        (change_types.renamed_rows); every declared renamable neighbour is a type of the
        provider whose table changes the attribute in place, and every table of the declaring
        type that sets the argument names such a neighbour in exactly one of its values, in a
        block of the area that sets it as a literal. Every entry of change_types.RELATIONS
        shapes a row."""
        declared = harness.declared_neighbours()
        problems = []
        shaped = set()
        for type_, entries in sorted(declared.items()):
            for d in entries:
                if d["renamable"] and not self.renamable(d["type"] + ".x", d["attribute"]):
                    problems.append("%s %s: declares %s.%s renamable, which its table does not "
                                    "change in place" % (type_, d["path"], d["type"],
                                                         d["attribute"]))
        for area, tables in sorted(ct.TYPES.items()):
            config = change_sweep.area_configuration(area, "remove", {})
            for key, spec in sorted(tables.items()):
                mine = {d["path"]: d for d in declared.get(ct.type_of(key), ())}
                for path, arg in sorted(spec.args.items()):
                    one_side = self.references(arg.before) ^ self.references(arg.after)
                    named = {a for a, attr in one_side if self.renamable(a, attr)}
                    d = mine.get(path)
                    kinds = {(a.split(".")[0], attr) for a, attr in one_side
                             if a in named}
                    if named and (d is None or not d["renamable"] or
                                  (d["type"], d["attribute"]) not in kinds):
                        problems.append("%s %s: names %s, which the configuration can rename, "
                                        "and declares no such neighbour" % (key, path,
                                                                             sorted(named)))
                    elif (d is not None and d["renamable"] and not named and
                          (ct.type_of(key), path) not in ct.STAYS):
                        problems.append("%s %s: declares a renamable %s, and the table's values "
                                        "name none by %s: the rename step cannot cover it"
                                        % (key, path, d["type"], d["attribute"]))
                for row in spec.renames:
                    shaped.add((key, row.path))
                    where = "%s %s (%s)" % (key, row.path, row.neighbour)
                    try:
                        row.sides(spec.args[row.path])
                        change_sweep._rename_block(config, row.neighbour, row.attribute, row.name)
                    except (ValueError, KeyError) as err:
                        problems.append("%s: %s" % (where, err))
        for entry in sorted(set(ct.RELATIONS) - shaped):
            problems.append("RELATIONS %s shapes no rename row" % (entry,))
        # An argument the rename step leaves out is a declared renamable one whose table renames
        # the neighbour through it.
        for type_, path in sorted(ct.STAYS):
            d = {e["path"]: e for e in declared.get(type_, ())}.get(path)
            if d is None or not d["renamable"]:
                problems.append("STAYS %s %s: declares no renamable neighbour" % (type_, path))
            for key, spec in sorted(ct.specs_of(type_).items()):
                arg = spec.args.get(path)
                if arg is None or arg.action != ct.UPDATE or not arg.sent or \
                        d is None or d["type"] + "." not in str(arg.sent):
                    problems.append("STAYS %s %s: the table %s does not rename the %s through it"
                                    % (type_, path, key, d and d["type"]))
        self.assertEqual(problems, [], "\n".join(problems))


@unittest.skipUnless(_area in (None, "table"), "the area's walk alone")
class RequestMatchTest(unittest.TestCase):
    """A value counts only in the call and the list element that must carry it."""

    KEY = "digest key"

    def requests(self, *entries):
        return change_sweep.Requests([dict(e, action=a) for a, e in entries], self.KEY)

    def test_a_value_under_another_element_or_call_does_not_count(self):
        digest = change_sweep.Requests([], self.KEY).digest
        r = self.requests(("UlmixModifyElasticLoadBalancerAttributes", {"params": [
            ["Id", "elb-1"], ["A.member.1.Key", "****"], ["A.member.1.Value", "8081"],
            ["A.member.2.Key", "****"], ["A.member.2.Value", "81"]], "digests": [
            ["A.member.1.Key", digest("elasticLoadBalancerPort")],
            ["A.member.2.Key", digest("instancePort")]]}),
            ("UlmixCreateNatRule", {"params": [["Id", "elb-1"], ["NatType", "dnat"],
                                               ["RuleNumber", "3"], ["Protocol", "UDP"]]}),
            ("UlmixCreateNatRule", {"params": [["Id", "elb-1"], ["NatType", "snat"],
                                               ["RuleNumber", "1"], ["Protocol", "TCP"]]}))
        own = {"elb-1"}
        cases = [  # (action, key, value, problems)
            ("UlmixModifyElasticLoadBalancerAttributes", "A.member.N{Key=instancePort}.Value",
             "81", 0),
            ("UlmixModifyElasticLoadBalancerAttributes",
             "A.member.N{Key=elasticLoadBalancerPort}.Value", "81", 1),
            ("UlmixModifyElasticLoadBalancerAttributes", "A.member.N{Key=other}.Value", "81", 1),
            ("UlmixCreateNatRule[NatType=dnat][RuleNumber=3]", "Protocol", "UDP", 0),
            ("UlmixCreateNatRule[NatType=snat][RuleNumber=1]", "Protocol", "UDP", 1),
            ("UlmixCreateNatRule[NatType=snat][RuleNumber=3]", "Protocol", "UDP", 1),
        ]
        for action, key, value, want in cases:
            with self.subTest(action=action, key=key):
                self.assertEqual(len(r.problems([(action, key, value, own)], own)), want)


@unittest.skipUnless(_area in (None, "table"), "the area's walk alone")
class RefusalNamedTest(unittest.TestCase):
    """A refused call counts as reported only where an error of the resource it names (of any
    resource, when it names none) names its operation."""

    def test_a_refusal_counts_only_where_its_resources_error_names_it(self):
        errors = [("failed reading: operation error computing: DescribeInstances, https "
                   "response error StatusCode: 403", "skelvane_instance.main"),
                  ("failed reading bucket policy: operation error storage: GetBucketPolicy, "
                   "StatusCode: 500", "skelvane_storage_bucket.other")]
        own = {"skelvane_instance.main": {"i-1"}, "skelvane_storage_bucket.main": {"b-1"},
               "skelvane_storage_bucket.other": {"b-2"}}
        cases = [  # (action, params, path, unnamed)
            ("DescribeInstances", [["InstanceId.1", "i-1"]], "/api/", False),
            # Another call of the same resource: its refusal was taken for an answer.
            ("DescribeInstanceAttribute", [["InstanceId", "i-1"]], "/api/", True),
            # Named only in another bucket's error.
            ("GetBucketPolicy", [["policy", ""]], "/b-1", True),
            ("GetBucketPolicy", [["policy", ""]], "/b-2", False),
            # A call that names no resource: any error may name it.
            ("GetBucketPolicy", [["policy", ""]], "/elsewhere", False),
            # A longer operation's name is not this one's.
            ("DescribeInstance", [], "/api/", True),
        ]
        for action, params, path, unnamed in cases:
            with self.subTest(action=action, path=path):
                entry = {"action": action, "params": params, "path": path}
                self.assertEqual(bool(list(change_sweep.unnamed_refusals([entry], errors, own))),
                                 unnamed)


@unittest.skipUnless(_areas, "the table alone")
class ChangeSweepTest(unittest.TestCase):
    runs = {}

    @classmethod
    def setUpClass(cls):
        plugin_dir = harness._env_dir("SKELVANE_E2E_PLUGIN_DIR")
        if _only:
            # A narrowing by hand runs the tables it names and those they stand on.
            unknown = sorted(set(_only) - {k for a in _areas for k in ct.TYPES[a]})
            if unknown:
                raise ValueError("SKELVANE_CHANGE_TYPES names no table of %s: %s (a table is a "
                                 "key of change_types.TYPES: a type, or type/variant)" % (
                                     " or ".join(_areas), ", ".join(unknown)))
            for area in _areas:
                ct.TYPES[area], pulled = change_sweep.narrowed(ct.TYPES[area], _only)
                if pulled:
                    print("\nchange sweep of %s: with %s, which define resources the tables "
                          "named use" % (area, ", ".join(pulled)), file=sys.stderr)
        for area in _areas:
            if not ct.TYPES[area]:
                continue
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
        for area, run in self.runs.items():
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
