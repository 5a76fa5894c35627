"""The user documentation against the schema the plugin gives the real terraform.

Every resource page names each argument a user can set with the kind the schema gives it
(Required or Optional, and "list" or "set" for a collection), its Timeouts section names every
key of the schema's timeouts block and writes each default also as Terraform takes a duration
(`"10m"`), with an example block that plans against the fake cloud, its Import section shows an
`import {}` block beside the CLI command, and every page and example writes availability zones by
the cloud's own names.
"""

import glob
import json
import os
import re

import harness
import sweep
import sweep_types

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# Every type's page is checked but these, which are still being brought in line with the schema
# (one a line; a page leaves the list once it passes).
NOT_YET = set()
ZONES = {"east-11", "east-12", "east-13", "east-14", "east-31", "west-11", "west-12", "west-13",
         "jp-west-21"}


def settable(block, prefix=""):
    """(name, kind, type) of every argument a user can set, nested blocks' fields included."""
    out = []
    for name, a in sorted(block.get("attributes", {}).items()):
        if name == "id" or not (a.get("required") or a.get("optional")):
            continue
        out.append((prefix + name, "Required" if a.get("required") else "Optional", a["type"]))
        if isinstance(a["type"], list) and len(a["type"]) == 2 and a["type"][0] in ("list", "set") \
                and isinstance(a["type"][1], list) and a["type"][1][0] == "object":
            # An optional+computed list or set of blocks: its fields, whichever kind.
            out += [(prefix + name + "." + f, "", [""]) for f in sorted(a["type"][1][1])]
    for name, b in sorted(block.get("block_types", {}).items()):
        if name == "timeouts":
            continue
        out.append((prefix + name, "Required" if b.get("min_items") else "Optional",
                    [b["nesting_mode"]]))
        out += settable(b["block"], prefix + name + ".")
    return out


# A duration as Terraform's timeouts take it: "10m", "1h30m", "90s", "1.5h".
DURATION = re.compile(r"^(?:\d+(?:\.\d+)?(?:h|m|s|ms|us|ns))+$")
_SECONDS = {"h": 3600, "m": 60, "s": 1, "ms": 1e-3, "us": 1e-6, "ns": 1e-9}
_WORDS = {"hour": 3600, "hours": 3600, "minute": 60, "minutes": 60, "second": 1, "seconds": 1}


def duration_seconds(text):
    return sum(float(n) * _SECONDS[u] for n, u in re.findall(r"(\d+(?:\.\d+)?)([a-z]+)", text))


# The data sources' configurations to plan a page's `timeouts` example on (the resource types'
# are the sweep's bare ones): the type's own "main_doc".
DATA_SOURCES = {
    "skelvane_image": 'data "skelvane_image" "main_doc" {\n'
                      '  image_name = "Ubuntu Server 22.04 LTS"\n}\n',
}


def timeouts_example(text, type_name):
    """The `timeouts { ... }` block (its lines) of the Timeouts section's example for the
    page's own type (a resource or a data source), or None."""
    for block in re.findall(r"^```terraform\n(.*?)^```", section(text, "Timeouts"), re.M | re.S):
        if not re.search(r'^(resource|data) "%s" ' % re.escape(type_name), block, re.M):
            continue
        m = re.search(r"^(\s*timeouts\s*\{\n.*?^\s*\}\n)", block, re.M | re.S)
        if m:
            return m.group(1)
    return None


def with_block(config, type_name, name, block):
    """`config` with `block` at the end of the resource or data source `type_name`.`name`."""
    mode = "data" if config.lstrip().startswith("data ") else "resource"
    head = '%s "%s" "%s" {' % (mode, type_name, name)
    config = config.replace(head + "}", head + "\n}")
    start = config.index(head + "\n")
    end = config.index("\n}\n", start)
    return config[:end + 1] + block + config[end + 1:]


def section(text, title):
    m = re.search(r"^## %s\n(.*?)(?=^## |\Z)" % re.escape(title), text, re.M | re.S)
    return m.group(1) if m else ""


class DocsTest(harness.TerraformTestCase):
    def test_pages_match_the_schema(self):
        ws = self.provider_workspace('provider "skelvane" {}\n')
        schema = json.loads(self.run_ok(ws, "providers", "schema", "-json").stdout)
        (provider,) = schema["provider_schemas"].values()
        pages = [("resources", t, r) for t, r in provider["resource_schemas"].items()
                 if t not in NOT_YET]
        pages += [("data-sources", t, r) for t, r in provider["data_source_schemas"].items()
                  if t not in NOT_YET]
        for folder, type_name, resource in sorted(pages):
            page = os.path.join(ROOT, "docs", folder, type_name[len("skelvane_"):] + ".md")
            with self.subTest(type_name):
                self.assertTrue(os.path.exists(page), "no page " + page)
                with open(page, encoding="utf-8") as f:
                    text = f.read()
                for name, kind, type_ in settable(resource["block"]):
                    leaf = name.split(".")[-1]
                    # A bullet and its indented continuation lines.
                    bullets = re.findall(r"^\s*\* `%s` - \(([^)]*)\)(.*\n(?:  +\S.*\n)*)"
                                         % re.escape(leaf), text, re.M)
                    self.assertTrue(bullets, "%s: %s is not described" % (type_name, name))
                    self.assertTrue(any(b[0].startswith(kind) for b in bullets),
                                    "%s: %s is %s, the page says %s"
                                    % (type_name, name, kind, [b[0] for b in bullets]))
                    if type_[0] in ("list", "set") and "." not in name:
                        self.assertTrue(any(re.search(r"\b%s\b" % type_[0], b[1])
                                            for b in bullets),
                                        "%s: %s is a %s" % (type_name, name, type_[0]))
                timeouts = resource["block"].get("block_types", {}).get("timeouts")
                written = re.findall(r"^\* `([a-z]+)` - ", section(text, "Timeouts"), re.M)
                if timeouts:
                    self.assertEqual(sorted(written), sorted(timeouts["block"]["attributes"]),
                                     type_name + ": the Timeouts section")
                importing = section(text, "Import")
                if "terraform import" in importing:
                    self.assertIn("import {\n  to = %s." % type_name, importing)

    def test_timeouts_in_terraform_durations(self):
        """Every Timeouts section writes each default as a Terraform duration too, beside its
        words, and shows a `timeouts` block for its own type that plans (the provider reads
        each duration) against the fake cloud, on the type's bare configuration."""
        areas = {t: a for a, types in sweep_types.TYPES.items() for t in types}
        areas.update({t: "data sources" for t in DATA_SOURCES})
        examples = {}
        for page in sorted(glob.glob(os.path.join(ROOT, "docs", "*", "*.md"))):
            type_name = "skelvane_" + os.path.basename(page)[:-len(".md")]
            with open(page, encoding="utf-8") as f:
                text = f.read()
            timeouts = section(text, "Timeouts")
            if not timeouts:
                continue
            with self.subTest(type_name):
                self.assertIn(type_name, areas, "no bare configuration to plan the example on")
                for key, said in re.findall(r"^\* `([a-z]+)` - \(Default ([^)]*)\)",
                                            timeouts, re.M):
                    if said.startswith(":"):
                        continue  # the `default` value
                    words = re.match(r"`(\d+) (\w+)`", said)
                    written = re.findall(r'`"([^"`]+)"`', said)
                    self.assertTrue(written, "%s: the %s default %r is not written as a "
                                    "Terraform duration" % (type_name, key, said))
                    for value in written:
                        self.assertRegex(value, DURATION, "%s: %s" % (type_name, key))
                        if words:
                            self.assertEqual(duration_seconds(value),
                                             int(words.group(1)) * _WORDS[words.group(2)],
                                             "%s: %s says %r" % (type_name, key, said))
                block = timeouts_example(text, type_name)
                self.assertIsNotNone(block, type_name + ": no `timeouts` example")
                values = re.findall(r'^\s*(\w+)\s*=\s*"([^"]*)"', block, re.M)
                self.assertTrue(values, type_name + ": an empty `timeouts` example")
                for _, value in values:
                    self.assertRegex(value, DURATION, type_name)
                examples.setdefault(areas[type_name], {})[type_name] = (block, dict(values))
        scratch = self.scratch_dir()
        with harness.fake_cloud(scratch) as fc:
            for area, blocks in sorted(examples.items()):
                files, variables = sweep_types.area_prerequisites(
                    area, fc, scratch, sweep._certificates)
                parts = ['variable "%s" {\n  type = string\n}\n' % k for k in sorted(variables)]
                for type_name, (block, _) in sorted(blocks.items()):
                    config = DATA_SOURCES.get(type_name) or sweep_types.render(
                        sweep_types.TYPES[area][type_name], "doc", "1")
                    parts.append(with_block(config, type_name, "main_doc", block))
                ws = self.provider_workspace("\n".join(parts), env=fc.env(), files=files,
                                             trace=False)
                if variables:
                    ws.write("docs.auto.tfvars.json", json.dumps(variables))
                with self.subTest(area):
                    changes = self.plan_changes(ws)
                    for type_name, (_, values) in sorted(blocks.items()):
                        if type_name in DATA_SOURCES:
                            continue  # read by the plan: it planned, so the read took them
                        planned = changes[type_name + ".main_doc"]["after"]["timeouts"]
                        for key, value in values.items():
                            self.assertEqual(planned.get(key), value, type_name)

    def test_examples_validate(self):
        """Every example is valid against the schema (`terraform validate`)."""
        for folder in sorted(glob.glob(os.path.join(ROOT, "examples", "*", ""))):
            texts = []
            for path in sorted(glob.glob(os.path.join(folder, "*.tf"))):
                with open(path, encoding="utf-8") as f:
                    texts.append(f.read())
            body = re.sub(r"^terraform \{\n.*?^\}\n", "", "\n".join(texts), flags=re.M | re.S)
            with self.subTest(os.path.basename(os.path.dirname(folder))):
                self.run_ok(self.provider_workspace(body, trace=False), "validate")

    def test_zone_names(self):
        files = (glob.glob(os.path.join(ROOT, "docs", "**", "*.md"), recursive=True) +
                 glob.glob(os.path.join(ROOT, "examples", "**", "*.tf"), recursive=True) +
                 [os.path.join(ROOT, "README.md")])
        for path in files:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for zone in re.findall(r'availability_zone\s*=\s*"([^"]+)"', text):
                self.assertIn(zone, ZONES, path)
            for zone in re.findall(r'default\s*=\s*"((?:jp-)?(?:east|west)-\d\d)"', text):
                self.assertIn(zone, ZONES, path)


if __name__ == "__main__":
    harness.main()
