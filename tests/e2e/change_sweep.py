"""The change sweep: the mirror of the convergence sweep (sweep.py). Where that one proves that
plans settle, this one proves that every change a user writes is planned as the schema marks it,
reaches the cloud and is read back.

For each area, all its types (change_types.TYPES) go into one workspace on one fake cloud with
every delay at sweep.DELAY seconds, and the area walks these steps:

  base     every type applied with its arguments' first values; the next plan is empty;
  fail     one in-place argument of each type changed while one fault waits on the type's modify
           action: the apply fails and the next plan still shows the change;
  update   every in-place argument changed at once: the plan updates each type's resource in
           place (no replacement), the apply's requests carry each new value, the next plan is
           empty;
  replace  every argument that forces a new resource changed at once: the plan replaces the
           resource for exactly those arguments (the plan's replace_paths), the requests of the
           apply carry each new value, the next plan is empty;
  remove   every argument with a removal meaning (an empty text, a block taken out) removed: the
           plan updates in place and the requests carry the removal, the next plan is empty;
  import   each resource with a write-only argument that the cloud reports a trace of is
           imported with that argument set to a value the trace contradicts: the plan replaces it;
  destroy  everything goes.

A check that fails today for a known, pending fault is listed in change_types.PENDING with its
reason: it is reported loudly and does not fail the test; a listed check that passes is reported
as well, so that the list shrinks as mends land.
"""

import json
import os
import re
import shutil
import sys
import tempfile
import time
import traceback

import harness
import sweep
import change_types as ct

PARALLELISM = "-parallelism=10"

# Requests that only read.
READS = harness.READS

# The error a queued fault answers: one a client does not retry.
FAULT = {"kind": "error", "status": 400, "code": "Client.InvalidParameterValue.Sweep",
         "message": "The change sweep refuses this change."}


# ---------------------------------------------------------------------------- configurations

def render(type_, spec, values):
    """The type's configuration with each @path@ replaced by its value; a line whose value is
    None is left out."""
    out = []
    for line in spec.template.strip("\n").split("\n"):
        keys = re.findall(r"@([\w.]+)@", line)
        if any(values.get(k) is None for k in keys):
            continue
        for k in keys:
            line = line.replace("@%s@" % k, values[k])
        out.append(line)
    # A nested block whose every line was left out is left out too.
    return re.sub(r"(?m)^[ \t]*\w+ \{\n(?:[ \t]*\n)*[ \t]*\}\n", "", "\n".join(out) + "\n")


def step_values(spec, step):
    """Each argument's value at `step`: the arguments of the steps up to it hold their new
    values; in the fail step only the one argument that meets the fault."""
    values = {}
    for path, arg in spec.args.items():
        v = arg.before
        if step == "fail" and path == spec.fault_arg():
            v = arg.after
        elif step in ("update", "replace", "remove", "import") and arg.action == ct.UPDATE:
            v = arg.after
        elif step in ("replace", "remove", "import") and arg.action == ct.REPLACE:
            v = arg.after
        if step == "remove" and arg.remove is not None:
            v = arg.remove.value
        if step == "import" and arg.contradict is not None:
            v = arg.contradict
        values[path] = v
    return values


def area_configuration(area, step, variables, held=None):
    """The area's configuration at `step`; a table in `held` stays at the step given there
    (None: left out)."""
    held = held or {}
    parts = [harness.REQUIRED_PROVIDERS]
    parts += ['variable "%s" {\n  type = string\n}\n' % k for k in sorted(variables)]
    for key, spec in sorted(ct.TYPES[area].items()):
        at = held.get(key, step)
        if at is not None:
            parts.append(render(key, spec, step_values(spec, at)))
    return "\n".join(parts)


main_address = ct.main_address


# ---------------------------------------------------------------------------- plan documents

def _plan_doc(ws, plan_file):
    r = ws.run("show", "-json", plan_file)
    if r.returncode != 0:
        raise RuntimeError(str(r))
    return json.loads(r.stdout)


def _changes(doc):
    """address -> change of every resource the plan does something to."""
    return {rc["address"]: rc["change"] for rc in doc.get("resource_changes", [])
            if rc["change"]["actions"] != ["no-op"]}


def _top(path):
    return path.split(".")[0]


def _changed(change, path):
    """Whether the plan changes the top-level attribute of `path`."""
    top = _top(path)
    unknown = (change.get("after_unknown") or {}).get(top)
    if unknown is True or (unknown and unknown != [] and unknown != {}):
        if (change.get("before") or {}).get(top) is not None:
            return True
    return (change.get("before") or {}).get(top) != (change.get("after") or {}).get(top)


def _diagnostics(output, config=None):
    """(text, address) of the error diagnostics of a -json run; without an address, the
    resource of `config` (the main.tf text) around the diagnostic's line."""
    out = []
    lines = (config or "").splitlines()
    for line in output.splitlines():
        try:
            msg = json.loads(line)
        except ValueError:
            continue
        diag = msg.get("diagnostic") if isinstance(msg, dict) else None
        if diag and diag.get("severity") == "error":
            address = diag.get("address")
            at = ((diag.get("range") or {}).get("start") or {}).get("line")
            if not address and at and lines and (diag.get("range") or {}).get(
                    "filename") == "main.tf":
                for i in range(min(at, len(lines)) - 1, -1, -1):
                    m = re.match(r'^resource "(\w+)" "(\w+)"', lines[i])
                    if m:
                        address = "%s.%s" % m.groups()
                        break
            out.append(("%s: %s" % (diag.get("summary", ""), diag.get("detail", "")), address))
    return out


def _short(obj, limit=1500):
    text = json.dumps(obj, sort_keys=True)
    return text if len(text) <= limit else text[:limit] + "..."


# ---------------------------------------------------------------------------- the request log

def _write_requests(log):
    return [e for e in log if e.get("action") and not READS.match(e["action"])
            and not e.get("fault")]


def _matches(entry, action, key, value):
    if action is not None and not re.fullmatch(action, entry["action"]):
        return False
    if key is None and value is None:
        return True
    for k, v in entry.get("params") or []:
        if key is not None and not re.fullmatch(key, k):
            continue
        if value is None or v == value:
            return True
    body = entry.get("body") or ""
    if key is None and value is not None and (value in body or value in (entry.get("path") or "")):
        return True
    if key is not None and body and value is not None:
        # A JSON or XML body: the key's value in it.
        if re.search(r'"?%s"?\s*[:=>]\s*"?%s' % (key, re.escape(value)), body):
            return True
    return False


def sent_problems(log, evidence):
    """What of `evidence` ([(action, key, value)]) no write request of `log` carries."""
    writes = _write_requests(log)
    missing = []
    for action, key, value in evidence:
        if not any(_matches(e, action, key, value) for e in writes):
            missing.append("%s %s=%s" % (action or "any request", key or "any parameter",
                                         "present" if value is None else json.dumps(value)))
    return missing


_NOISE = {"AccessKeyId", "Action", "Signature", "SignatureMethod", "SignatureVersion",
          "Timestamp", "Version"}


def _log_summary(log, actions=(), limit=40):
    lines = []
    writes = _write_requests(log)
    if actions and any(e["action"] in actions for e in writes):
        writes = [e for e in writes if e["action"] in actions]
    for e in writes[:limit]:
        params = {k: v for k, v in e.get("params") or [] if k not in _NOISE}
        lines.append(("    %s %s %s" % (e["action"], json.dumps(params),
                                         (e.get("body") or "")[:300]))[:700])
    return "\n".join(lines)


# ---------------------------------------------------------------------------- one area

class AreaRun:
    def __init__(self, area, plugin_dir):
        self.area = area
        self.plugin_dir = plugin_dir
        self.types = ct.TYPES[area]
        self.failures = {}   # (type, what) -> [(step, text)]
        self.schemas = {}
        self.seconds = {}
        self.fake = None
        self.ws = None
        self.variables = {}
        self.held = {}        # table -> the step it stays at (None: left out)
        self.broken = set()   # tables whose later checks are off
        self.last_good = "base"
        self.config = ""

    def fail(self, type_, what, step, text):
        self.failures.setdefault((type_, what), []).append((step, text))

    def owner(self, address):
        """The type whose configuration holds `address`."""
        address = re.sub(r"\[.*\]$", "", address or "")
        if "." not in address:
            return None
        for type_, spec in self.types.items():
            if re.search(r'^resource "%s" "%s"' % tuple(address.split(".", 1)),
                         spec.template, re.M):
                return type_
        return None

    def run(self, *args, ok=(0,)):
        r = self.ws.run(*args)
        if r.returncode not in ok:
            raise RuntimeError("terraform %s -> %d\n%s\n%s" % (" ".join(args), r.returncode,
                                                               r.stdout[-3000:], r.stderr[-3000:]))
        return r

    def write(self, step):
        self.config = area_configuration(self.area, step, self.variables, self.held)
        self.ws.write("main.tf", self.config)

    def plan(self, step, plan_file):
        """Plans to `plan_file`; a table whose configuration the plan refuses is held at the
        last step it passed (and fails), and the plan made again."""
        for _ in range(len(self.types) + 1):
            self.write(step)
            r = self.ws.run("plan", "-json", PARALLELISM, "-out=" + plan_file)
            if r.returncode == 0:
                return _changes(_plan_doc(self.ws, plan_file))
            diags = _diagnostics(r.stdout, self.config)
            owners = {self.owner(a) for _, a in diags}
            if not diags or None in owners:
                raise RuntimeError("the plan of %s fails:\n%s" % (step, "\n".join(
                    t for t, _ in diags) or str(r)))
            for text, address in diags:
                self.fail(self.owner(address), "plan:" + step, step, "%s: %s" % (address, text))
            for owner in owners:
                self.broken.add(owner)
                # Held at the last good step; when that fails too, left out.
                self.held[owner] = None if owner in self.held or step == "base" \
                    else self.last_good
        raise RuntimeError("the plan of %s does not settle" % step)

    def apply(self, step, *args):
        """Applies; the errors go to their types. Returns the types that failed."""
        r = self.ws.run("apply", "-auto-approve", "-json", PARALLELISM, *args)
        failed = set()
        if r.returncode != 0:
            diags = _diagnostics(r.stdout, self.config)
            if not diags:
                raise RuntimeError(str(r))
            for text, address in diags:
                owner = self.owner(address)
                if owner is None:
                    for t in self.types:
                        self.fail(t, "apply:" + step, step, "(no address) " + text)
                        failed.add(t)
                else:
                    self.fail(owner, "apply:" + step, step, "%s: %s" % (address, text))
                    failed.add(owner)
        return failed

    def settled(self, step, skip=()):
        """The next plan is empty: a change left is a failure of the type (and of the arguments
        it names)."""
        r = self.run("plan", "-detailed-exitcode", PARALLELISM, "-out=settle.tfplan", ok=(0, 1, 2))
        if r.returncode == 0:
            return
        if r.returncode == 1:
            for text, address in _diagnostics(self.ws.run("plan", "-json", PARALLELISM).stdout):
                self.fail(self.owner(address) or "*", "plan:" + step, step, text)
            return
        for address, change in _changes(_plan_doc(self.ws, "settle.tfplan")).items():
            owner = self.owner(address)
            if owner in skip:
                continue
            before, after = change.get("before") or {}, change.get("after") or {}
            diff = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
            self.fail(owner or "*", "settle:" + step, step, "%s plans %s of %s: before %s, after %s"
                      % (address, "/".join(change["actions"]), ", ".join(diff),
                         _short({k: before.get(k) for k in diff}),
                         _short({k: after.get(k) for k in diff})))

    # -- the walk

    def execute(self):
        start = time.monotonic()
        self.fake = sweep.Fake(0)
        try:
            self.ws = harness.Workspace(self.plugin_dir, trace=False, env=self.fake.env(),
                                        files={"main.tf": harness.REQUIRED_PROVIDERS})
            files, self.variables = ct.area_prerequisites(self.area, self.fake, self.ws.dir)
            for name, content in files.items():
                self.ws.write(name, content)
            if self.variables:
                self.ws.write("sweep.auto.tfvars.json", json.dumps(self.variables))
            self.schemas = sweep_schema(self.ws)
            self.walk()
        finally:
            if self.ws is not None:
                self.ws.cleanup()
            self.fake.close()
            self.seconds["total"] = time.monotonic() - start
        return self

    def timed(self, step, fn):
        start = time.monotonic()
        try:
            fn()
        except Exception:
            self.fail("*", "step:" + step, step, traceback.format_exc())
        finally:
            self.seconds[step] = time.monotonic() - start

    def walk(self):
        try:
            for step in ("base", "fail", "update", "replace", "remove", "import"):
                self.timed(step, getattr(self, "step_" + step))
                if step != "fail":
                    self.last_good = step
        finally:
            self.timed("destroy", lambda: self.run("destroy", "-auto-approve", PARALLELISM))

    def step_base(self):
        self.plan("base", "base.tfplan")
        failed = self.apply("base", "base.tfplan")
        self.broken |= failed
        self.settled("base", skip=failed)

    def step_fail(self):
        faulted = {t: s for t, s in self.types.items() if s.fault_arg() and t not in self.broken}
        if not faulted:
            return
        self.plan("fail", "fail0.tfplan")
        counts = {}
        for spec in faulted.values():
            counts[spec.modify] = counts.get(spec.modify, 0) + 1
        for action, count in counts.items():
            self.fake.control("POST", "/_fake/faults", dict(FAULT, action=action, count=count))
        try:
            failed = self.apply("fail", "fail0.tfplan")
        finally:
            left = self.fake.control("GET", "/_fake/faults")
            self.fake.control("DELETE", "/_fake/faults")
        # The failures the faults made are what this step expects, not faults.
        for type_ in faulted:
            key = (type_, "apply:fail")
            if type_ in failed and key in self.failures:
                del self.failures[key]
        for type_, spec in faulted.items():
            if type_ not in failed:
                self.fail(type_, spec.fault_arg(), "fail",
                          "the apply did not fail with a fault queued on %s" % spec.modify)
        unused = [f.get("action") for f in (left.get("faults") if isinstance(left, dict) else left)
                  or []]
        r = self.run("plan", "-detailed-exitcode", PARALLELISM, "-out=fail.tfplan", ok=(0, 2))
        changes = _changes(_plan_doc(self.ws, "fail.tfplan")) if r.returncode == 2 else {}
        for type_, spec in faulted.items():
            path = spec.fault_arg()
            change = changes.get(main_address(type_))
            if spec.modify in unused:
                self.fail(type_, path, "fail", "the update never called %s" % spec.modify)
            if change is not None and change["actions"] != ["update"]:
                self.fail(type_, path, "fail", "after the failed update the plan is %s, not an "
                          "update" % "/".join(change["actions"]))
            elif change is None or not _changed(change, path):
                self.fail(type_, path, "fail", "after the failed update the plan no longer "
                          "changes %s (%s)" % (path, _short(change) if change else "no change"))

    def checked_step(self, step, paths_of, expect):
        """Plans, checks each type's plan with expect(type, change, paths), applies the plan,
        checks each argument's requests and that the next plan is empty."""
        changes = self.plan(step, "%s.tfplan" % step)
        work = {t: paths_of(s) for t, s in self.types.items()
                if t not in self.broken and paths_of(s)}
        # A table whose only removals are kept values plans nothing.
        for t in [t for t in work if main_address(t) not in changes]:
            if step == "remove" and all(self.types[t].args[p].remove.kept for p in work[t]):
                del work[t]
        if not work:
            return
        for type_, paths in work.items():
            change = changes.get(main_address(type_))
            if change is None:
                for p in paths:
                    self.fail(type_, p, step, "the plan does not change %s" % main_address(type_))
                continue
            expect(type_, change, paths)
        self.fake.control("DELETE", "/_fake/requests")
        failed = self.apply(step, "%s.tfplan" % step)
        log = self.fake.control("GET", "/_fake/requests")["requests"]
        for type_, paths in work.items():
            if type_ in failed:
                continue
            spec = self.types[type_]
            for p in paths:
                evidence = spec.evidence(p, step)
                if evidence is None:
                    continue
                missing = sent_problems(log, evidence)
                if missing:
                    self.fail(type_, p, step, "no request of the apply carries %s; its writes:\n%s"
                              % ("; ".join(missing),
                                 _log_summary(log, {a for a, _, _ in evidence if a})))
        self.settled(step, skip=failed)

    def step_update(self):
        def expect(type_, change, paths):
            if change["actions"] != ["update"]:
                forcing = sorted({_top_path(p) for p in change.get("replace_paths") or []})
                for p in paths:
                    if _top(p) in forcing or not forcing:
                        self.fail(type_, p, "update", "planned %s, not an update in place "
                                  "(replace_paths %s)" % ("/".join(change["actions"]), forcing))
                if forcing and not any(_top(p) in forcing for p in paths):
                    self.fail(type_, "plan:update", "update", "replaced for %s" % forcing)
            for p in paths:
                if not _changed(change, p):
                    self.fail(type_, p, "update", "the plan does not change %s" % p)
        self.checked_step("update", lambda s: [p for p, a in s.args.items()
                                               if a.action == ct.UPDATE], expect)

    def step_replace(self):
        def expect(type_, change, paths):
            if "create" not in change["actions"] or "delete" not in change["actions"]:
                for p in paths:
                    self.fail(type_, p, "replace", "planned %s, not a replacement"
                              % "/".join(change["actions"]))
                return
            forcing = {_top_path(p) for p in change.get("replace_paths") or []}
            for p in paths:
                if _top(p) not in forcing:
                    self.fail(type_, p, "replace", "the replacement is not for %s "
                              "(replace_paths %s)" % (p, sorted(forcing)))
            allowed = {_top(p) for p in paths} | set(self.types[type_].companions)
            for f in sorted(forcing - allowed):
                self.fail(type_, "plan:replace", "replace", "%s forces the replacement too" % f)
        self.checked_step("replace", lambda s: [p for p, a in s.args.items()
                                                if a.action == ct.REPLACE], expect)

    def step_remove(self):
        def expect(type_, change, paths):
            spec = self.types[type_]
            for p in paths:
                want = spec.args[p].remove.action
                if spec.args[p].remove.kept:
                    if _changed(change, p):
                        self.fail(type_, p, "remove", "removing it plans a change, though the "
                                  "value is kept")
                    continue
                if want == ct.UPDATE and change["actions"] != ["update"]:
                    self.fail(type_, p, "remove", "removing it plans %s, not an update"
                              % "/".join(change["actions"]))
                if want == ct.REPLACE and "create" not in change["actions"]:
                    self.fail(type_, p, "remove", "removing it plans %s, not a replacement"
                              % "/".join(change["actions"]))
                if not _changed(change, p):
                    self.fail(type_, p, "remove", "the plan does not change %s" % p)
        self.checked_step("remove", lambda s: [p for p, a in s.args.items()
                                               if a.remove is not None], expect)

    def step_import(self):
        work = {t: [p for p, a in s.args.items() if a.contradict is not None]
                for t, s in self.types.items() if t not in self.broken}
        work = {t: ps for t, ps in work.items() if ps}
        if not work:
            return
        self.write("import")
        state = os.path.join(self.ws.dir, "terraform.tfstate")
        if not os.path.exists(state):
            return
        backup = os.path.join(self.ws.dir, "before-import.tfstate")
        shutil.copyfile(state, backup)
        try:
            blocks = []
            attrs = {}
            for r in self.ws.state()["resources"]:
                if r["mode"] == "managed":
                    attrs["%s.%s" % (r["type"], r["name"])] = r["instances"][0]["attributes"]
            for key in work:
                address = main_address(key)
                blocks.append('import {\n  to = %s\n  id = %s\n}\n' % (
                    address, json.dumps(sweep.import_id(ct.type_of(key), attrs[address]))))
            self.run("state", "rm", *[main_address(t) for t in work])
            self.ws.write("imports.tf", "\n".join(blocks))
            self.run("plan", PARALLELISM, "-out=import.tfplan")
            changes = {rc["address"]: rc["change"] for rc in
                       _plan_doc(self.ws, "import.tfplan").get("resource_changes", [])}
            for type_, paths in work.items():
                change = changes.get(main_address(type_)) or {"actions": ["none"]}
                if "create" not in change["actions"]:
                    for p in paths:
                        self.fail(type_, p, "import", "after an import, a value the cloud "
                                  "contradicts plans %s, not a replacement"
                                  % "/".join(change["actions"]))
        finally:
            shutil.copyfile(backup, state)
            if os.path.exists(os.path.join(self.ws.dir, "imports.tf")):
                os.remove(os.path.join(self.ws.dir, "imports.tf"))


def _top_path(path):
    """The top-level attribute of a replace_paths entry (a list of names and indexes)."""
    return path[0] if isinstance(path, list) and path else str(path)


def sweep_schema(ws):
    r = ws.run("providers", "schema", "-json")
    if r.returncode != 0:
        raise RuntimeError(str(r))
    doc = json.loads(r.stdout)
    return next(iter(doc["provider_schemas"].values()))["resource_schemas"]


# ---------------------------------------------------------------------------- coverage

def configurable_paths(block, prefix=""):
    """Every argument a configuration may set: attributes that are not computed only, and the
    attributes of nested blocks as block.attribute (the block itself too)."""
    out = set()
    for name, attr in block.get("attributes", {}).items():
        if name == "id" and not attr.get("required"):
            continue
        if attr.get("optional") or attr.get("required"):
            out.add(prefix + name)
    for name, nested in block.get("block_types", {}).items():
        if name == "timeouts":
            continue
        out |= configurable_paths(nested.get("block", {}), prefix + name + ".")
    return out


def block_paths(block, prefix=""):
    out = set()
    for name, nested in block.get("block_types", {}).items():
        out.add(prefix + name)
        out |= block_paths(nested.get("block", {}), prefix + name + ".")
    return out


def coverage_problems(type_, schema_block):
    """What the tables of `type_` miss or name wrongly against its schema."""
    specs = ct.specs_of(type_)
    if not specs:
        return ["no table"]
    want = configurable_paths(schema_block)
    have = set()
    problems = []
    for key, spec in specs.items():
        have |= set(spec.args) | set(spec.skipped)
        problems += ["%s: %s" % (key, p) for p in spec.evidence_problems()]
    blocks = block_paths(schema_block)
    missing = sorted(want - have)
    if missing:
        problems.append("no case and no reason for %s" % ", ".join(missing))
    unknown = sorted(have - want - blocks)
    if unknown:
        problems.append("not arguments of the schema: %s" % ", ".join(unknown))
    return problems
