"""The change sweep: the mirror of the convergence sweep (sweep.py). Where that one proves that
plans settle, this one proves that every change a user writes is planned as the schema marks it,
reaches the cloud and is read back.

For each area, all its types (change_types.TYPES) go into one workspace on one fake cloud with
every delay at sweep.DELAY seconds, and the area walks these steps:

  base     every type applied with its arguments' first values; the next plan is empty;
  refuse   the refresh's reads refused (403 every read, then 500 and throttling on the read
           actions no earlier plan was refused at): each plan fails with the refusal, every
           call the fake refused is named in an error of the resource it names, and no
           resource is taken as gone, read without an error or planned;
  fail     the table's faulted arguments (a write-only one among them where the type has one)
           changed while one fault waits on the type's modify action: the apply fails and the
           next plan, without a refresh, still shows each change (the state records nothing
           the cloud refused);
  update   every in-place argument changed at once: the plan updates each type's resource in
           place (no replacement) and changes each argument at its own path (a nested one
           inside its block); then applied in groups where no two arguments share a call, each
           group's requests carrying its new values; an ID the plan shows is the one the
           applies leave; the next plan is empty;
  drift    the base values pushed back into the state: the refresh shows the cloud's value of
           each in-place argument it reports, and the plan puts it back; then each optional
           text the cloud can drop (a description, a comment) that a resource holds is cleared
           in the cloud behind Terraform's back (the fake's control path): the refresh shows it
           gone, so that a read that keeps the state's value shows (after the removals too, when
           the replaced ones hold theirs);
  replace  every argument that forces a new resource changed at once: the plan replaces the
           resource for exactly those arguments (the plan's replace_paths), the requests of the
           apply carry each new value, the next plan is empty;
  remove   every argument with a removal meaning (an empty text, a block taken out) removed: the
           plan updates in place and the requests carry the removal, the next plan is empty;
           then the drift check with the removed values pushed back;
  import   each resource with a write-only argument that the cloud reports a trace of is
           imported with that argument set to a value the trace contradicts: the plan replaces it;
  lost     each table's resource made again while every step after its create does its work
           and loses its answer (a server error): no request goes again unless the fake says
           the second sending changed nothing more (it sets a value); what is left tainted is
           mended by the next apply, and the plan after it is empty;
  failed   the same, while the first sending of every step after a create fails with a server
           error the cloud did nothing for: each step settles it (a read-back, or a value sent
           again), the apply succeeds with nothing left tainted, and the next plan is empty;
  rename   each argument that names a neighbour by a name the neighbour changes in place (the
           plugin's declarations of which attribute names which neighbour,
           change_types.neighbours: change_types.renamed_rows) put on it, then changed away
           from it (dropped, or moved to another neighbour) in the one apply that renames the
           neighbour, which lands first: the renamed neighbour then holds
           nothing of the table's resource in the cloud, and the next plan is empty; then twice
           more, every neighbour renamed anew while its rename's answer is lost, and with a
           Ctrl-C while the renames are on the wire: a plain apply on another machine (a fresh
           HOME, which stays empty) finishes, with the same outcome, and the cloud holds as many
           objects of each kind as before; the arguments of the first are put on from a machine
           whose clock is 10 minutes ahead, the renames of the second sent from one 10 minutes
           behind (its plugin under libfaketime);
  stop     each table's own resource made again while the cloud holds the answer of every call
           that makes something, one Ctrl-C once they are on the wire: each is carried on to its
           answer, each error says where its object is (kept in the state under its ID and
           tainted, or kept nowhere) and what the next apply does with it, as the state holds
           it; after the next apply (the tainted untainted) the cloud holds as many objects of
           each kind as before (none made twice, none left outside the state);
  destroy  each table's own resource goes (by target), first while the cloud holds the answer of
           every call that removes something, with one Ctrl-C once they are on the wire: each
           error says that the object stays in the state under its ID; the removals it started
           last until the walk settles them, and the plan of the same configuration makes each
           object left on its way out anew (never no change), and its apply waits for the old
           one's end, sending it nothing, and makes it (the cloud then holds as many objects of
           each kind as before, the next plan is empty); stopped the same way again, the destroy
           after it waits for those ends, sends nothing twice and finishes, and the cloud then
           holds none of them: once with -refresh=false (the state still holds the objects as
           they were before the stop: each delete reads its object first), and once more, the
           objects made again and the destroy stopped again, a plain one; an argument that only
           the destroy uses is found in its requests; then those objects are gone behind
           Terraform's back (the state of before pushed back): the plan only creates them again,
           and a destroy of everything works.

"Carries" is exact: each case names the call (an action, with the attribute a modify call
names or the parameters that mark one element's call), the parameter (a form parameter, a list
element's under its own key, or a dotted path into a JSON or XML body) and the value
(the case's new value, resolved from the state where it is a reference; a secret is compared by
the keyed digest the fake logs in its place), and the call must name the resource itself (its
ID or another of its own values, before or after the step). A removal is the parameter sent
empty, the unset call, or the parameter left out, as the table says.

A check that fails today for a known, pending fault is listed in change_types.PENDING with its
reason: it is reported loudly and does not fail the test; a listed check that passes is reported
as well, so that the list shrinks as mends land.
"""

import base64
import hashlib
import hmac
import json
import os
import re
import shutil
import sys
import tempfile
import time
import traceback
import urllib.parse

import harness
import sweep
import sweep_types
import change_types as ct

if harness._env_dir("SKELVANE_E2E_FAKECLOUD_DIR") not in sys.path:
    sys.path.insert(0, harness._env_dir("SKELVANE_E2E_FAKECLOUD_DIR"))
from cloud.rest import body_fields  # noqa: E402 (found through the env path)

PARALLELISM = "-parallelism=10"
# By hand: print which calls and parameters of its resource carry each case's value.
DISCOVER = os.environ.get("SKELVANE_CHANGE_DISCOVER")

# Requests that only read.
READS = harness.READS

# The error a queued fault answers: one a client does not retry.
FAULT = {"kind": "error", "status": 400, "code": "Client.InvalidParameterValue.Sweep",
         "message": "The change sweep refuses this change."}


# How the refresh's reads are refused (the clients make one attempt: none is retried).
REFUSED = {"kind": "error", "status": 403, "code": "AccessDenied",
           "message": "The change sweep refuses this read."}
SERVER_ERROR = {"kind": "error", "status": 500, "code": "InternalError",
                "message": "The change sweep fails this read once."}
THROTTLED = {"kind": "error", "status": 400, "code": "Throttling",
             "message": "The change sweep throttles this read once."}
# A step of a create whose answer is lost: the cloud does the work and answers a server error,
# so that the provider cannot know the outcome and must not send the request again unless a
# second sending changes nothing more (it sets a value).
LOST = {"kind": "error", "status": 500, "code": "InternalError", "after": True,
        "message": "The change sweep loses this answer."}
# A step of a create that meets a server error the cloud did nothing for: what may pass, which
# the step settles (a read-back, or a value sent again) within the create's deadline.
FAILED_ONCE = {"kind": "error", "status": 503, "code": "Server.InternalError",
               "message": "The change sweep fails this step once."}
# The optional texts the cloud can drop (keeping none): the drift step clears each one that a
# resource holds in the cloud, and the refresh must show it gone.
DROPPABLE = ("description", "comment")
# A create whose answer the cloud holds (it makes the object as it answers) while a Ctrl-C comes:
# well within the time a stop gives a write on the wire for its answer.
HELD_CREATE = {"kind": "delay", "delay": 5}
HELD_COUNT = 1000
# The fake's kinds that record calls (each change, event, message, activity or charge) rather
# than hold what a create makes: they grow with every apply.
CALL_RECORDS = {"dns_changes", "events", "mail_messages", "user_activities", "usage_charges"}
# The calls that make an object (the steps after a create are the calls after one).
MAKES = re.compile(r"^(Ulmix)?(Create|Run|Allocate|Import|Upload|Put|Verify|Change)")
# The calls that remove something (a destroy's), and what an error of a step the stop cut short
# says of where its object is (the framework's one rule for every type).
REMOVES = re.compile(r"^(Ulmix)?(Delete|Terminate|Release|Deregister|Disassociate|Detach|Revoke|"
                     r"Remove|Change)")
STOP_CAME = "The stop came while"
# The calls that end an object (the fake's own notion: each kind's removal starts with one).
ENDS = re.compile(r"^(Ulmix)?(Delete|Terminate|Release)")
# How long the removals a stopped destroy leaves last (the walk settles them before), and how long
# a command may take to read such an object before the walk settles them all the same.
LEAVING_SECONDS = 600
LEAVING_WAIT = 120
KEPT_TAINTED = ('The object is kept in the state as "%s", tainted: the next apply replaces it')
KEPT_NONE = "The state keeps no object for this resource: the next apply creates one"
STAYS = ('The object stays in the state as "%s": the next apply or destroy that removes it reads '
         "it first, forgets it if it is gone, and deletes it otherwise.")
UPDATED = ('The object stays in the state as "%s", not tainted, with what this update sent: the '
           "next apply reads it and makes the changes still left.")
# Parameters that differ between two sendings of one request.
VOLATILE = re.compile(r"(?i)^(Signature\w*|Timestamp|Expires|AWSAccessKeyId|X-Amz-\w+)$")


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


def calls_of(spec, path):
    """The calls (actions, with their element selectors) that carry an argument's change."""
    return {e[0] for e in spec.evidence(path, "update") or [] if e[0]}


def update_groups(spec):
    """path -> the group (0, 1, ...) of the update step in which each in-place argument
    changes: two arguments that share a call never change in the same group, so that each
    is seen to send its call alone (a call some other argument's change made would hide one
    whose own change sends nothing)."""
    groups, taken = {}, []
    for path, arg in spec.args.items():
        if arg.action != ct.UPDATE:
            continue
        calls = calls_of(spec, path)
        # Arguments a configuration can only change together (one requires the other) share
        # their group.
        partner = next((groups[q] for tie in spec.together if path in tie for q in tie
                        if q in groups), None)
        if partner is not None:
            taken[partner] |= calls
            groups[path] = partner
            continue
        g = next((i for i, used in enumerate(taken) if not used & calls), len(taken))
        if g == len(taken):
            taken.append(set())
        taken[g] |= calls
        groups[path] = g
    return groups


def step_values(spec, step):
    """Each argument's value at `step`: the arguments of the steps up to it hold their new
    values; in the fail step only the one argument that meets the fault; at "update:N" the
    in-place arguments of the update groups before N; at "drift" the base values but of the
    arguments that only grow."""
    values = {}
    upto = int(step.split(":")[1]) if step.startswith("update:") else None
    groups = update_groups(spec) if upto is not None else {}
    for path, arg in spec.args.items():
        v = arg.before
        if step == "fail" and path in spec.fault_args():
            v = arg.after
        elif step == "drift" and path in spec.grows:
            v = arg.after
        elif upto is not None and arg.action == ct.UPDATE:
            v = arg.after if groups[path] < upto else arg.before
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


def _at(value, parts):
    """The values at a dotted path, through nested blocks (lists and sets of objects)."""
    if isinstance(value, list):
        return [v for item in value for v in _at(item, parts)]
    if not parts:
        return [value]
    if not isinstance(value, dict):
        return []
    return _at(value.get(parts[0]), parts[1:])


def _changed(change, path):
    """Whether the plan changes the argument at `path` (a nested one at its own path: a
    block whose other arguments change does not count)."""
    parts = path.split(".")
    top = parts[0]
    unknown = (change.get("after_unknown") or {}).get(top)
    if any(u is True for u in _at(unknown, parts[1:])) or unknown is True:
        if (change.get("before") or {}).get(top) is not None:
            return True
    before = _at((change.get("before") or {}).get(top), parts[1:])
    after = _at((change.get("after") or {}).get(top), parts[1:])
    if len(parts) == 1:
        return before != after
    key = lambda vs: sorted(json.dumps(v, sort_keys=True) for v in vs if v not in (None, ""))
    return key(before) != key(after)


def _paths_of(node, value, path=()):
    """The paths (keys and list indexes) at which `node` holds the text `value`."""
    if isinstance(node, dict):
        for k, v in node.items():
            yield from _paths_of(v, value, path + (k,))
    elif isinstance(node, list):
        for i, v in enumerate(node):
            yield from _paths_of(v, value, path + (i,))
    elif node == value:
        yield path


def _without(node, path):
    """A copy of `node` with the value at `path` (below it) gone: None."""
    if not path:
        return None
    node = json.loads(json.dumps(node))
    at = node
    for step in path[:-1]:
        at = at[step]
    at[path[-1]] = None
    return node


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


_messages = sweep_types.messages


def unnamed_refusals(refused, diags, own):
    """The refused calls (logged requests) that no error of `diags` ([(text, address)]) names by
    their operation, with the addresses each call names (`own`: address -> its own values): a
    call that names resources must be named in an error of one of them, one that names none in
    any error. Yields (entry, [address])."""
    for entry in refused:
        action = entry.get("action")
        if not action:
            continue
        named = re.compile(r"(?<!\w)%s(?!\w)" % re.escape(action))
        callers = sorted(a for a, values in own.items() if values and Requests.names(entry, values))
        if not any(named.search(t) for t, a in diags if a in callers or not callers):
            yield entry, callers


def _short(obj, limit=1500):
    text = json.dumps(obj, sort_keys=True)
    return text if len(text) <= limit else text[:limit] + "..."


# ---------------------------------------------------------------------------- the request log

def _write_requests(log, held=False):
    """The log's requests that change something: none that a fault answered, but (`held`) those
    the fake only held before it did their work (a "delay")."""
    return [e for e in log if e.get("action") and not READS.match(e["action"])
            and (not e.get("fault") or (held and e["fault"] == "delay"))]


def request_pairs(entry):
    """(parameter, value) of a logged request: its form or query parameters, then its body's
    fields as the fake cloud names them, for a fault's "with" too (a JSON body's keys dotted from
    the top, an XML body's elements dotted below the root)."""
    return [tuple(p) for p in entry.get("params") or []] + body_fields(entry.get("body") or "")


def _key_re(key):
    """A parameter of the table as a regular expression: "N" stands for a list index."""
    return re.sub(r"(^|\.)N(?=\.|$)", r"\1\\d+", key)


def _element_key_re(key, pairs, digests=None, digest=None):
    """_key_re of a parameter whose list element is named by a member of its own: in
    "A.N{Key=port}.Value" the N stands only for the indexes i that carry A.i.Key=port (the
    element of that name, not any element of the list). A member the log shows as a secret (a
    "Key" is one) is compared by its digest (`digests`: parameter -> digest; `digest`: the
    function that makes one)."""
    m = re.fullmatch(r"(.*?)(?:^|\.)N\{([\w.]+)=([^}]*)\}(.*)", key)
    if not m:
        return _key_re(key)
    prefix, member, wanted, rest = m.groups()
    head = prefix + "." if prefix else ""
    place = re.escape(head) + r"\d+\." + re.escape(member)
    indexes = sorted({k[len(head):].split(".")[0] for k, v in pairs
                      if re.fullmatch(place, k) and (v == wanted or (
                          digests and k in digests and digests[k] == digest(wanted)))})
    if not indexes:
        return r"(?!)"
    return "(?:%s)" % "|".join(_element_key_re(head + i + rest, pairs, digests, digest)
                               for i in indexes)


class Requests:
    """An apply's write requests, checked against a case's evidence: each value in the call
    and parameter that must carry it, in a request that names the resource (one of its `own`
    values, before or after the step, as a parameter value or a path segment)."""

    def __init__(self, log, digest_key, held=False):
        self.writes = _write_requests(log, held)
        self.key = digest_key.encode()

    def digest(self, text):
        return hmac.new(self.key, text.encode(), hashlib.sha256).hexdigest()

    @staticmethod
    def is_call(entry, action):
        """Whether `entry` is a call of `action`: "Name" (a regular expression), or
        "Name[Param=value]..." for a call that also carries each such parameter (an attribute
        name, the number of a rule)."""
        m = re.fullmatch(r"([^\[]+)((?:\[\w[\w.]*=[^\]]*\])*)", action)
        if not re.fullmatch(m.group(1), entry["action"]):
            return False
        pairs = request_pairs(entry)
        return all(sel in pairs for sel in re.findall(r"\[(\w[\w.]*)=([^\]]*)\]", m.group(2)))

    @staticmethod
    def segments(entry):
        """The parts of a request's path ("/v1/runners/a:register" has "a" and "register")."""
        return {urllib.parse.unquote(p) for p in re.split(r"[/:]", entry.get("path") or "")}

    @classmethod
    def names(cls, entry, own, creates=()):
        if entry["action"] in creates:
            return True
        return bool(own & cls.segments(entry)) or any(v in own for _, v in request_pairs(entry))

    def carries(self, entry, key, value):
        if key == "@path":
            return value in self.segments(entry)
        key = _element_key_re(key, request_pairs(entry), dict(entry.get("digests") or []),
                              self.digest)
        pairs = [(k, v) for k, v in request_pairs(entry) if re.fullmatch(key, k)]
        if isinstance(value, ct.Absent):
            return not pairs
        if any(v == value for _, v in pairs):
            return True
        digest = self.digest(value)
        # A body's secret is logged under its own key ("smtp_password" of "parameters.").
        return any(d == digest and (re.fullmatch(key, k) or key.endswith("." + k))
                   for k, d in entry.get("digests") or [])

    def problems(self, evidence, own, creates=()):
        """What of `evidence` ([(action, key, value, own values)], values resolved) no request
        carries."""
        missing = []
        for action, key, value, own in evidence:
            if action is None or key is None or value is None:
                missing.append("the table names no call, parameter or value")
                continue
            calls = [e for e in self.writes if self.is_call(e, action)
                     and self.names(e, own, creates)]
            if not calls:
                missing.append("no %s call names the resource (%s)" % (
                    action, ", ".join(sorted(own)) or "-"))
            elif not any(self.carries(e, key, value) for e in calls):
                missing.append("no %s call of the resource carries %s=%s" % (
                    action, key, value if isinstance(value, ct.Absent) else json.dumps(value)))
        return missing

    def discover(self, value, own):
        """(action, parameter) of the resource's calls that carry `value` (by hand: which
        parameter a case is sent in); without one, of any call ("?" marks those)."""
        for owned in (True, False):
            out = set()
            for e in self.writes:
                if owned and not self.names(e, own):
                    continue
                attr = dict(request_pairs(e)).get("Attribute")
                action = e["action"] + ("[Attribute=%s]" % attr if attr else "") + \
                    ("" if owned else "?")
                for k, v in request_pairs(e):
                    if v == value or (value and isinstance(value, str) and len(value) > 3
                                      and value in v):
                        out.add((action, re.sub(r"\.\d+(?=\.|$)", ".N", k)))
                for k, d in e.get("digests") or []:
                    if d == self.digest(value):
                        out.add((action, k + " (digest)"))
            if out:
                return sorted(out)
        return []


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
        self.applied = True
        self.read_actions = set()   # the read actions the base step called
        self.base_log = []          # every request of the base step
        self.replace_log = []       # every request of the replace step's apply (stop step)
        self.removes = set()        # the calls that remove something a destroy sent (stop step)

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

    def run(self, *args, ok=(0,), home=None):
        r = self.ws.run(*args, env=None if home is None else {"HOME": home})
        if r.returncode not in ok:
            raise RuntimeError("terraform %s -> %d\n%s\n%s" % (" ".join(args), r.returncode,
                                                               r.stdout[-3000:], r.stderr[-3000:]))
        return r

    def write(self, step):
        self.config = area_configuration(self.area, step, self.variables, self.held)
        self.ws.write("main.tf", self.config)

    def plan(self, step, plan_file, changes=True):
        """Plans to `plan_file`; a table whose configuration the plan refuses is held at the
        last step it passed (and fails), and the plan made again. The plan's changes by
        address (`changes`: the step looks at them; read with `terraform show`)."""
        for _ in range(len(self.types) + 1):
            self.write(step)
            r = self.ws.run("plan", "-json", PARALLELISM, "-out=" + plan_file)
            if r.returncode == 0:
                return _changes(_plan_doc(self.ws, plan_file)) if changes else None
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

    def apply(self, step, *args, home=None, env=None):
        """Applies (with `home`: from another machine's HOME; with `env`: as Workspace.machine
        gives another machine's); the errors go to their types. Returns the types that failed."""
        r = self.ws.run("apply", "-auto-approve", "-json", PARALLELISM, *args,
                        env=env if env is not None else None if home is None else {"HOME": home})
        # Whether the apply got past its plan (a plan that fails applies nothing).
        self.applied = any(m.get("type") == "apply_start" for m in _messages(r.stdout))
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

    def settled(self, step, skip=(), home=None):
        """The next plan (with `home`: from another machine's HOME) is empty: a change left is a
        failure of the type (and of the arguments it names)."""
        r = self.run("plan", "-json", "-detailed-exitcode", PARALLELISM, "-out=settle.tfplan",
                     ok=(0, 1, 2), home=home)
        if r.returncode == 0:
            return
        if r.returncode == 1:
            for text, address in _diagnostics(r.stdout):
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

    def state_file(self, name=None):
        return os.path.join(self.ws.dir, name or "terraform.tfstate")

    def keep_state(self, name):
        """A copy of the state as it is now, to push back later."""
        shutil.copyfile(self.state_file(), self.state_file(name))

    def push_back(self, name):
        shutil.copyfile(self.state_file(name), self.state_file())

    def managed_addresses(self):
        """Every managed resource instance of the state."""
        if not os.path.exists(self.state_file()):
            return []
        return sorted(a for a, _, _ in sweep.FolderRun.managed(None, self.ws))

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
            for step in ("base", "refuse", "fail", "update", "replace", "remove", "import",
                         "lost", "failed", "rename", "stop"):
                self.timed(step, getattr(self, "step_" + step))
                if step not in ("fail", "refuse"):
                    self.last_good = step
        finally:
            self.timed("destroy", self.step_destroy)

    def step_destroy(self):
        """Each table's own resource destroyed (what builds on it goes with it); an argument
        only the destroy uses is checked in its requests. Where a stop cut the removals short,
        they last until the walk settles them: the objects they left on their way out are made
        anew by the plan and the apply after it (made_anew), and, stopped once more, finished by
        the destroy with nothing sent twice. Those objects are then gone behind Terraform's back
        (the state of before is pushed back): the plan only creates each of them again (the
        objects they stand on are still there), and a destroy of everything works."""
        self.fake.control("DELETE", "/_fake/requests")
        before = self.state_attributes()
        self.keep_state("before-destroy.tfstate")
        present = set(self.managed_addresses())
        targets = sorted({main_address(t) for t in self.types} & present)
        destroy = ["destroy", "-auto-approve", PARALLELISM] + ["-target=" + t for t in targets]
        after = {}
        if self.removes:
            try:
                counts = self.objects()
                self.stopped_destroy(targets, before, check=True)
                self.made_anew(before, counts)
                # Stopped once more, the destroy after it finishes the removals: first one that
                # reads nothing before its calls (-refresh=false: the state still holds the
                # objects as they were before the stop), then, the objects made again and the
                # destroy stopped again, a plain one.
                for variant in (["-refresh=false"], []):
                    if not variant:
                        self.run("apply", "-auto-approve", PARALLELISM)
                    after = self.state_attributes()
                    since = self.last_seq()
                    self.stopped_destroy(targets, after, check=False)
                    self.finished(destroy + variant, "destroy" + ":norefresh" * bool(variant),
                                  self.log_since(since))
            finally:
                self.fake.control("POST", "/_fake/config", {"removals": None})
                self.fake.control("POST", "/_fake/settle")
        else:
            self.run(*destroy)
        self.check_requests("destroy", {t: [p for p, a in s.args.items() if a.destroy]
                                        for t, s in self.types.items() if t not in self.broken},
                            (), before, after, held=True)
        kept = {main_address(t) for t, s in self.types.items() if s.destroy_keeps}
        gone = sorted(present - set(self.managed_addresses()) - kept)
        self.push_back("before-destroy.tfstate")
        r = self.ws.run("plan", "-json", PARALLELISM)
        planned = {}
        for msg in _messages(r.stdout):
            if msg.get("type") == "planned_change":
                change = msg["change"]
                planned[change["resource"]["addr"]] = change["action"]
        for text, address in _diagnostics(r.stdout, self.config):
            self.fail(self.owner(address) or "*", "gone", "gone", "deleted behind Terraform's "
                      "back, the plan fails: %s: %s" % (address, text))
        if r.returncode == 0:
            for address in gone:
                if planned.get(address) != "create":
                    self.fail(self.owner(address) or "*", "gone", "gone", "deleted behind "
                              "Terraform's back, %s is planned as %s, not created again" % (
                                  address, planned.get(address, "no change")))
        r = self.ws.run("destroy", "-auto-approve", "-json", PARALLELISM)
        for text, address in _diagnostics(r.stdout, self.config):
            self.fail(self.owner(address) or "*", "gone", "gone", "deleted behind Terraform's "
                      "back, the destroy fails: %s: %s" % (address, text))
        for address in (self.managed_addresses() if r.returncode == 0 else []):
            self.fail(self.owner(address) or "*", "gone", "gone", "deleted behind Terraform's "
                      "back, %s stays in the state after a destroy" % address)

    def stopped_destroy(self, targets, before, check):
        """The destroy of `targets`, stopped while the cloud holds the answer of every call that
        removes something, with one Ctrl-C once they are on the wire. With `check`: each error
        says that the object stays in the state under its ID, and each table's own resource
        whose delete began and that the state still holds has one that says so. The removals it
        starts last until the walk settles them (settle_once_read)."""
        ids = {a: attrs.get("id") for a, attrs in before.items()}
        since = self.last_seq()
        self.fake.control("POST", "/_fake/config", {"removals": LEAVING_SECONDS})
        r, held = self.held_run(sorted(self.removes), "destroy", "-auto-approve",
                                *["-target=" + t for t in targets])
        if not check:
            return
        self.shown("destroy", self.check_where("destroy", r, set(self.types),
                                               lambda address, kept: STAYS % ids.get(address),
                                               ids), held)
        log = _write_requests(self.log_since(since), True)
        said = " ".join(" ".join(text.split()) for text, _ in _diagnostics(r.stdout))
        after = self.state_attributes()
        leaving = self.leaving()
        for key, spec in self.types.items():
            address = main_address(key)
            if key in self.broken or address not in after:
                continue
            own = self.own_values(address, spec.own or ("id",), before, after)
            # The fake keeps each removal of a kind with a removal state going (its delay, the
            # step's long removals), so that the commands after the stop meet it on its way out.
            row = sweep_types.PASSING.get(ct.type_of(key))
            if row and address not in leaving and any(
                    ENDS.match(e["action"]) and Requests.names(e, own) for e in log):
                self.fail(key, "destroy:leaving", "destroy", "%s: its removal (%s) was "
                          "answered, and the fake does not hold it on its way out" % (
                              address, row.kind))
            began = any(REMOVES.match(e["action"]) and Requests.names(e, own) for e in log)
            if began and STAYS % after[address]["id"] not in said:
                self.fail(key, "destroy:where", "destroy", "%s, whose delete the stop cut "
                          "short, stays in the state, and no error says so: %s" % (
                              address, _short(said, 1500)))

    def leaving(self):
        """address -> (the fake's kind, its state) of each resource of the state whose object
        the cloud is removing: in a passing state that leads to its end, as the fake's own list
        of passing states says (GET /_fake/passing)."""
        kinds = self.fake.control("GET", "/_fake/passing")["kinds"]
        cloud = self.fake.control("GET", "/_fake/state")
        by_id = {attrs.get("id"): address for address, attrs in self.state_attributes().items()}
        out = {}
        for kind, spec in kinds.items():
            ending = {s for s, info in spec["passing"].items() if info["leads_to"] is None}
            for obj in cloud.get(kind) or []:
                state = obj.get(spec["field"])
                if isinstance(state, dict):  # a REST object's status record
                    state = state.get("name")
                address = by_id.get(obj.get(spec["id_field"]))
                if state in ending and address is not None:
                    out[address] = (kind, state)
        return out

    def last_seq(self):
        """The number of the fake's last logged request (0: none)."""
        log = self.fake.control("GET", "/_fake/requests")["requests"]
        return max((e["seq"] for e in log), default=0)

    def log_since(self, seq):
        """The requests logged after the one numbered `seq`."""
        return [e for e in self.fake.control("GET", "/_fake/requests")["requests"]
                if e["seq"] > seq]

    def settle_once_read(self, running, leaving, ids, reads, since):
        """Once an object of `leaving` (address -> its IDs) has been read `reads` times by the
        command `running` (its requests come after `since`: its wait for the end began), or once
        it ends: the fake settles (the removals under way end), and the removals that start
        later take their own delays again. The command's Result; `self.ended_first` says whether
        the command had ended before the settle (objects of `leaving` were still on their way
        out)."""
        deadline = time.monotonic() + LEAVING_WAIT
        self.ended_first = False
        while leaving and not running.done() and time.monotonic() < deadline:
            log = self.log_since(since)
            if any(sum(1 for e in log if e.get("action") and READS.match(e["action"])
                       and Requests.names(e, ids[a])) >= reads for a in leaving):
                break
            time.sleep(0.2)
        self.ended_first = bool(leaving) and running.done()
        self.fake.control("POST", "/_fake/config", {"removals": None})
        self.fake.control("POST", "/_fake/settle")
        return running.wait(timeout=600)

    def sent_again(self, step, leaving, ids, since):
        """Each object of `leaving` (address -> its IDs) that a call after `since` removed
        again."""
        log = _write_requests(self.log_since(since), True)
        for address in sorted(leaving):
            again = sorted({e["action"] for e in log if REMOVES.match(e["action"])
                            and Requests.names(e, ids[address])})
            if again:
                self.fail(self.owner(address) or "*", step, step, "%s was on its way out (%s "
                          "%r), and the %s sent %s to it again" % (
                              address, leaving[address][0], leaving[address][1],
                              "apply" if step == "leaving" else "destroy", ", ".join(again)))

    def made_anew(self, before, counts):
        """After the stopped destroy, the plan of the same configuration makes each object left
        on its way out anew (a create or a replacement, never no change), and the apply of that
        plan waits for the old object's end (the fake settles it once one is read), sends it
        nothing, and makes the new one: the cloud then holds as many objects of each kind as
        before the destroy, and the next plan is empty."""
        leaving = self.leaving()
        ids = {a: {str(before.get(a, {}).get("id"))} for a in leaving}
        r = self.ws.run("plan", "-json", PARALLELISM, "-out=leaving.tfplan")
        if r.returncode != 0:
            for text, address in _diagnostics(r.stdout, self.config):
                self.fail(self.owner(address) or "*", "plan:leaving", "leaving", "%s: %s" % (
                    address, text))
            return
        changes = _changes(_plan_doc(self.ws, "leaving.tfplan"))
        for address, (kind, state) in sorted(leaving.items()):
            actions = changes.get(address, {}).get("actions", ["no-op"])
            if "create" not in actions:
                self.fail(self.owner(address) or "*", "leaving", "leaving", "%s is on its way "
                          "out (%s %r), and the plan after the stopped destroy shows %s, not a "
                          "create or a replacement" % (address, kind, state, "/".join(actions)))
        since = self.last_seq()
        r = self.settle_once_read(self.ws.start("apply", "-json", PARALLELISM, "leaving.tfplan"),
                                  leaving, ids, 1, since)
        for text, address in _diagnostics(r.stdout, self.config):
            self.fail(self.owner(address) or "*", "apply:leaving", "leaving", "%s: %s" % (
                address, text))
        self.sent_again("leaving", leaving, ids, since)
        for kind, n in sorted(self.objects().items()):
            if n != counts.get(kind, 0):
                self.fail("*", "leaving:" + kind, "leaving", "the cloud holds %d %s once the "
                          "apply after the stopped destroy has made its objects anew and their "
                          "removals have ended, %d before the destroy" % (n, kind,
                                                                          counts.get(kind, 0)))
        self.settled("leaving")

    def finished(self, destroy, step, stopped):
        """The destroy `destroy` over what a stopped one left on its way out: it waits for each
        end (the fake settles them once one object is read twice by it: after the refresh, or
        with -refresh=false the delete's own read and the first of its wait), sends nothing to
        remove such an object again, and succeeds; the cloud then holds none of those objects,
        and the state none of the destroyed resources. A stopped destroy (its requests
        `stopped`) that began to end an object of a kind with a removal state and left nothing on
        its way out has shown nothing; one that began to end none (a key pair's delete is over
        as it is answered) had nothing to leave."""
        leaving = self.leaving()
        attrs = self.state_attributes()
        if not leaving and self.began_removals(attrs, stopped):
            self.fail("*", step, step, "the stopped destroy left nothing on its way out: the "
                      "destroy after it shows nothing")
        ids = {a: {str(attrs.get(a, {}).get("id"))} for a in leaving}
        since = self.last_seq()
        r = self.settle_once_read(self.ws.start(*destroy, "-json"), leaving, ids, 2, since)
        for text, address in _diagnostics(r.stdout, self.config):
            self.fail(self.owner(address) or "*", "apply:" + step, step, "%s: %s" % (
                address, text))
        if r.returncode != 0 and not _diagnostics(r.stdout, self.config):
            raise RuntimeError(str(r))
        self.sent_again(step, leaving, ids, since)
        if self.ended_first and r.returncode == 0:
            self.fail("*", step, step, "the destroy succeeded while the cloud was still removing "
                      "%s: it did not wait for their end" % ", ".join(sorted(leaving)))
        # Every object of a kind with a removal state that the destroy took out of the state is
        # gone from the cloud: the ones that were on their way out, and the ones it found settled
        # and deleted (by the resource's own kind: a web proxy's ID is its router's).
        kinds = self.fake.control("GET", "/_fake/passing")["kinds"]
        cloud = self.fake.control("GET", "/_fake/state")
        left = self.state_attributes()
        for address in sorted(set(attrs) - set(left)):
            row = sweep_types.PASSING.get(address.split(".")[0])
            if row is None or row.kind not in kinds:
                continue
            ident = str(attrs[address].get("id"))
            field = kinds[row.kind]["id_field"]
            if any(str(obj.get(field)) == ident for obj in cloud.get(row.kind) or []):
                self.fail(self.owner(address) or "*", step, step, "%s (%s %s) is gone from the "
                          "state after the destroy%s, and the cloud still holds it" % (
                              address, row.kind, ident, " (it was on its way out)"
                              if address in leaving else ""))
        targets = {a[len("-target="):] for a in destroy if a.startswith("-target=")}
        for address in sorted(targets & set(left)):
            self.fail(self.owner(address) or "*", step, step, "%s stays in the state after the "
                      "destroy" % address)

    def began_removals(self, attrs, log):
        """The resources of the state (`attrs`: address -> attributes) of a kind with a removal
        state (the fake's GET /_fake/passing) that a call of `log` began to end and that the
        cloud no longer holds as they were: an object the cloud still holds outside its removal
        states was not ended by the call that named it (a router's web proxy removed, the router
        kept)."""
        kinds = self.fake.control("GET", "/_fake/passing")["kinds"]
        cloud = self.fake.control("GET", "/_fake/state")
        writes = _write_requests(log, True)
        out = []
        for address in sorted(attrs):
            table = next((t for t in self.types if main_address(t) == address), None)
            row = sweep_types.PASSING.get(address.split(".")[0])
            if row is None or row.kind not in kinds or not any(
                    info["leads_to"] is None for info in kinds[row.kind]["passing"].values()):
                continue
            spec = kinds[row.kind]
            if any(obj.get(spec["id_field"]) == attrs[address].get("id")
                   for obj in cloud.get(row.kind) or []):
                continue
            own = self.own_values(address, self.types[table].own if table else ("id",),
                                  attrs, attrs)
            if any(ENDS.match(e["action"]) and Requests.names(e, own) for e in writes):
                out.append(address)
        return out

    def step_base(self):
        self.plan("base", "base.tfplan", changes=False)
        failed = self.apply("base", "base.tfplan")
        self.broken |= failed
        for type_, spec in self.types.items():
            if spec.after_base and type_ not in self.broken:
                spec.after_base(self.fake)
        self.base_log = self.fake.control("GET", "/_fake/requests")["requests"]
        self.read_actions = {e["action"] for e in self.base_log
                             if e.get("action") and READS.match(e["action"])}
        self.settled("base", skip=failed)
        self.keep_state("base.tfstate")

    def step_refuse(self):
        """The refresh's reads refused, then faulted with what may pass, in three plans: every
        read refused for good (403): the plan fails with the refusal for every resource, none
        taken as gone or planned. Then a server error (500) once on each read action, then a
        throttle once on the actions left: every read goes on through them, and the plan shows
        no change, every faulted call followed by one that passed."""
        refused = set()
        for n, fault in enumerate((REFUSED, SERVER_ERROR, THROTTLED)):
            actions = ["*"] if n == 0 else sorted(self.read_actions - refused)
            if not actions:
                break
            for action in actions:
                self.fake.control("POST", "/_fake/faults",
                                  dict(fault, action=action, count=None if n == 0 else 1))
            self.fake.control("DELETE", "/_fake/requests")
            try:
                r = self.ws.run("plan", "-json", PARALLELISM)
            finally:
                self.fake.control("DELETE", "/_fake/faults")
            log = self.fake.control("GET", "/_fake/requests")["requests"]
            refused |= {e["action"] for e in log if e.get("fault")}
            self.check_refused(r, fault, every=(n == 0))
            if n == 0:
                self.check_refusals_named(r, fault, [e for e in log if e.get("fault") == "error"])
            else:
                self.check_read_through(r, fault, log)

    def check_read_through(self, r, fault, log):
        """A plan whose reads met `fault` once each: it succeeds, and every faulted call is
        followed by a call of the same action that passed."""
        what = "its reads faulted once (%d %s)" % (fault["status"], fault["code"])
        if r.returncode != 0:
            self.fail("*", "refuse", "refuse", "%s, the plan exits %d: %s"
                      % (what, r.returncode, list(_diagnostics(r.stdout, self.config))))
        for entry in log:
            if not entry.get("fault"):
                continue
            if not any(e["action"] == entry["action"] and not e.get("fault")
                       and e["seq"] > entry["seq"] for e in log):
                self.fail("*", "refuse", "refuse", "%s, the read %s did not go on after it"
                          % (what, entry["action"]))

    def check_refused(self, r, fault, every):
        what = "its reads refused (%d %s)" % (fault["status"], fault["code"])
        started, completed, errors = set(), {}, {}
        for msg in _messages(r.stdout):
            hook = msg.get("hook") or {}
            address = (hook.get("resource") or {}).get("addr")
            if msg.get("type") == "refresh_start":
                started.add(address)
            elif msg.get("type") == "refresh_complete":
                completed[address] = hook.get("id_value")
            elif msg.get("type") == "planned_change" or (msg.get("type") == "resource_drift"
                                                         and msg["change"]["action"] == "delete"):
                change = msg["change"]
                address = change["resource"]["addr"]
                self.fail(self.owner(address) or "*", "refuse", "refuse", "%s, the plan shows "
                          "%s %s: %s" % (what, address, change["action"], _short(change)))
        for text, address in _diagnostics(r.stdout, self.config):
            errors.setdefault(address, []).append(text)
        if r.returncode != 1 and every:
            self.fail("*", "refuse", "refuse", "with every read refused the plan exits %d"
                      % r.returncode)
        for address in sorted(started | set(completed) | set(errors) - {None}):
            if address.startswith("data."):
                continue
            owner = self.owner(address) or "*"
            if address in completed and not completed[address]:
                self.fail(owner, "refuse", "refuse", "%s, %s is taken as gone (it would be "
                          "dropped from the state)" % (what, address))
            elif address in completed and every:
                self.fail(owner, "refuse", "refuse", "%s, %s is read without an error"
                          % (what, address))
            elif address in errors and not any(fault["message"] in t for t in errors[address]):
                self.fail(owner, "refuse", "refuse", "%s, %s fails without the refusal: %s"
                          % (what, address, errors[address]))
            elif address not in completed and address not in errors:
                self.fail(owner, "refuse", "refuse", "%s, the read of %s ends without an "
                          "answer or an error" % (what, address))

    def check_refusals_named(self, r, fault, refused):
        """Every call the fake refused in the plan is named in one of the plan's errors
        (unnamed_refusals): a read that takes a refusal of an optional part (a policy, a
        setting) for its absence plans from a guess, and the plan can look like the base
        configuration's."""
        attrs = self.state_attributes()
        own = {}
        for address in attrs:
            table = next((t for t in self.types if main_address(t) == address), None)
            own[address] = self.own_values(address, self.types[table].own if table else ("id",),
                                           attrs, attrs)
        for entry, callers in unnamed_refusals(refused, _diagnostics(r.stdout, self.config),
                                               own):
            for owner in sorted({self.owner(a) or "*" for a in callers} or {"*"}):
                self.fail(owner, "refuse", "refuse", "its reads refused (%d %s), the refused "
                          "call %s %s is named in no error of %s: the plan takes the refusal "
                          "for an answer" % (fault["status"], fault["code"], entry["action"],
                                             entry.get("path"), ", ".join(callers) or "the plan"))

    def step_fail(self):
        faulted = {t: s for t, s in self.types.items() if s.fault_args() and t not in self.broken}
        if not faulted:
            return
        self.plan("fail", "fail0.tfplan", changes=False)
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
                self.fail(type_, spec.fault_args()[0], "fail",
                          "the apply did not fail with a fault queued on %s" % spec.modify)
        unused = [f.get("action") for f in (left.get("faults") if isinstance(left, dict) else left)
                  or []]
        # Without a refresh: the state itself, not a read of the cloud, must still hold what the
        # refused update did not change.
        r = self.run("plan", "-detailed-exitcode", "-refresh=false", PARALLELISM,
                     "-out=fail.tfplan", ok=(0, 2))
        changes = _changes(_plan_doc(self.ws, "fail.tfplan")) if r.returncode == 2 else {}
        for type_, spec in faulted.items():
            change = changes.get(main_address(type_))
            if spec.modify in unused:
                self.fail(type_, spec.fault_args()[0], "fail", "the update never called %s"
                          % spec.modify)
            if change is not None and change["actions"] != ["update"]:
                self.fail(type_, spec.fault_args()[0], "fail", "after the failed update the "
                          "plan is %s, not an update" % "/".join(change["actions"]))
                continue
            for path in spec.fault_args():
                if change is None or not _changed(change, path):
                    self.fail(type_, path, "fail", "after the failed update the plan no longer "
                              "changes %s (%s)" % (path, _short(change) if change else
                                                   "no change"))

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
            return {}, set()
        for type_, paths in work.items():
            change = changes.get(main_address(type_))
            if change is None:
                for p in paths:
                    self.fail(type_, p, step, "the plan does not change %s" % main_address(type_))
                continue
            expect(type_, change, paths)
        self.fake.control("DELETE", "/_fake/requests")
        before = self.state_attributes()
        self.keep_state("before-%s.tfstate" % step)
        failed = self.apply(step, "%s.tfplan" % step)
        if step == "replace":
            self.replace_log = self.fake.control("GET", "/_fake/requests")["requests"]
            self.keep_state("after-replace.tfstate")
        self.check_requests(step, work, failed, before, self.state_attributes())
        self.settled(step, skip=failed)
        return work, failed

    def check_requests(self, step, work, failed, before, after, held=False):
        """Each argument of `work` (type -> paths) against the requests of the step (`held`: those
        the fake held before it did their work too)."""
        requests = Requests(self.fake.control("GET", "/_fake/requests")["requests"],
                            self.fake.control("GET", "/_fake/digest_key")["key"], held)
        for type_, paths in work.items():
            if type_ in failed:
                continue
            spec = self.types[type_]
            own = self.own_values(main_address(type_), spec.own, before, after)
            for p in paths:
                if DISCOVER:
                    self.discover(requests, type_, p, step, own, after)
                evidence = spec.evidence(p, step)
                if evidence is None:
                    continue
                try:
                    evidence = [(a, k, self.resolve(v, after, before),
                                 self.named_by(rest[0], before, after) if rest else own)
                                for a, k, v, *rest in evidence]
                except (KeyError, OSError) as err:
                    self.fail(type_, p, step, "cannot resolve the value it sends: %r" % err)
                    continue
                missing = requests.problems(evidence, own, spec.creates)
                if missing:
                    self.fail(type_, p, step, "%s; its writes:\n%s" % (
                        "; ".join(missing), _log_summary(
                            requests.writes, {re.sub(r"\[.*", "", a) for a, *_ in evidence
                                              if a})))

    def discover(self, requests, type_, path, step, own, attrs):
        arg = self.types[type_].args[path]
        try:
            value = "" if step == "remove" else self.resolve(ct._Expr(arg.after or ""), attrs)
        except (KeyError, OSError, ValueError):
            value = None
        found = requests.discover(value, own) if value is not None else "unresolved"
        actions = sorted({e["action"] for e in requests.writes if requests.names(e, own)})
        print("DISCOVER %s|%s|%s|%r|%s|%s" % (type_, path, step, value, found, actions),
              file=sys.stderr)

    def state_attributes(self):
        """address -> attributes of every managed resource in the state."""
        path = os.path.join(self.ws.dir, "terraform.tfstate")
        if not os.path.exists(path):
            return {}
        return {"%s.%s" % (r["type"], r["name"]): r["instances"][0]["attributes"]
                for r in self.ws.state()["resources"]
                if r["mode"] == "managed" and r["instances"]}

    @staticmethod
    def own_values(address, names, before, after):
        """The values of the attributes `names` of `address`, before and after a step."""
        return {str(attrs.get(a)) for attrs in (before.get(address, {}), after.get(address, {}))
                for a in names if attrs.get(a) not in (None, "")}

    def named_by(self, expression, before, after):
        """The own values of a neighbour: its ID and name ("type.name"), or the values of one of
        its attributes ("type.name.attribute"), before and after a step."""
        if expression.count(".") == 1:
            return self.own_values(expression, ("id", "name"), before, after)
        out = set()
        for attrs in (before, after):
            try:
                out.add(self.resolve(ct._Expr(expression), attrs))
            except KeyError:
                pass
        return out - {""}

    def resolve(self, value, attrs, earlier=None):
        """The text a case's new value (as written in the configuration) is sent as; a
        reference the apply emptied is read from `earlier`."""
        if not isinstance(value, ct._Expr):
            return value
        text = value.strip()
        literal = ct._literal(text)
        if literal is not None:
            return literal
        m = re.fullmatch(r'(file|base64encode)\("([^"]*)"\)', text)
        if m:
            if m.group(1) == "base64encode":
                return base64.b64encode(m.group(2).encode()).decode()
            with open(os.path.join(self.ws.dir, m.group(2))) as f:
                return f.read()
        ref = text.strip("[] ")
        if ref.startswith("var."):
            return self.variables[ref[4:]]
        kind, name, *path = ref.split(".")
        address = "%s.%s" % (kind, name)

        def at(state):
            # Through nested blocks: the first block that holds a value.
            found = [v for v in _at(state.get(address, {}), path) if v not in (None, "")]
            return found[0] if found else None
        v = at(attrs)
        if v is None and earlier:
            v = at(earlier)
        if v is None:
            raise KeyError(ref)
        return ("true" if v else "false") if isinstance(v, bool) else str(v)

    def step_update(self):
        """Every in-place change planned at once (each an update in place at its own path);
        then applied group by group (update_groups), so that each call is seen to go out for
        each of its arguments alone; the next plan is empty, each read action refused once
        (throttled) in it; then the drift check."""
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
        changes = self.plan("update", "update.tfplan")
        work = {t: [p for p, a in s.args.items() if a.action == ct.UPDATE]
                for t, s in self.types.items() if t not in self.broken}
        work = {t: ps for t, ps in work.items() if ps}
        if not work:
            return
        for type_, paths in work.items():
            change = changes.get(main_address(type_))
            if change is None:
                for p in paths:
                    self.fail(type_, p, "update", "the plan does not change %s"
                              % main_address(type_))
                continue
            expect(type_, change, paths)
        groups = {t: update_groups(self.types[t]) for t in work}
        failed = set()
        for n in range(1, max(max(g.values()) + 1 for g in groups.values()) + 1):
            # Only the tables with a change in this group are applied; after the first group
            # the state holds what the cloud does (the refresh of the first apply).
            targets = ["-target=" + main_address(t) for t, g in groups.items()
                       if n - 1 in g.values() and t not in self.broken]
            if n > 1:
                targets.append("-refresh=false")
            for _ in range(len(work)):
                self.write("update:%d" % n)
                self.fake.control("DELETE", "/_fake/requests")
                before = self.state_attributes()
                now = self.apply("update", *targets)
                failed |= now
                if self.applied or not now:
                    break
                # A configuration the plan refuses applies nothing: its table stays where it
                # was, and the others go on.
                for t in now:
                    self.broken.add(t)
                    self.held[t] = "update:%d" % (n - 1)
            part = {t: [p for p in ps if groups[t][p] == n - 1] for t, ps in work.items()}
            self.check_requests("update", {t: ps for t, ps in part.items() if ps}, failed, before,
                                self.state_attributes())
        self.kept_id(changes, set(work) - failed)
        self.write("update")
        self.settled("update", skip=failed)
        self.drift(work, failed)

    def kept_id(self, changes, tables):
        """The plan tells the truth about the ID: one it shows known is the one the apply leaves
        (a type whose ID is made of what the update changes plans it unknown)."""
        after = self.state_attributes()
        for type_ in sorted(tables):
            address = main_address(type_)
            change = changes.get(address)
            if change is None or (change.get("after_unknown") or {}).get("id"):
                continue
            planned = (change.get("after") or {}).get("id")
            held = after.get(address, {}).get("id")
            if planned != held:
                self.fail(type_, "plan:update", "update", "the plan shows the ID %r, the apply "
                          "leaves %r" % (planned, held))

    def unreported(self, type_, path):
        """Whether the cloud's answers hold no trace of an argument: write-only values and
        the provider's own settings (the import check's lists), and changes that send
        nothing."""
        arg = self.types[type_].args[path]
        return (_top(path) in sweep.allowed_after_import(ct.type_of(type_))
                or isinstance(arg.sent, ct.NotSent))

    def drift(self, work, failed, step="update", earlier="base.tfstate", back="drift"):
        """Every argument of `work` changed outside Terraform: its values of an earlier step
        (the state file `earlier`) pushed back into the state (each resource keeps its ID, so
        that a renamed one is still found) under that step's configuration (`back`). The
        refresh must show the cloud's value of each argument the cloud reports, and the plan
        put it back. After the update, the base values come back; after the removals, the
        values removed."""
        what = "drift" if step == "update" else "drift:" + step
        self.keep_state("after-%s.tfstate" % step)
        with open(self.state_file(earlier)) as f:
            earlier = {"%s.%s" % (r["type"], r["name"]): r["instances"][0]["attributes"]
                       for r in json.load(f)["resources"]
                       if r["mode"] == "managed" and r["instances"]}
        state = self.ws.state()
        swapped = {}
        for r in state["resources"]:
            address = "%s.%s" % (r["type"], r["name"])
            table = self.owner(address)
            if (r["mode"] != "managed" or not r["instances"] or address not in earlier
                    or table not in work or address != main_address(table)):
                continue
            attrs = r["instances"][0]["attributes"]
            # What names the object stays as it is (its ID, the parts of its import ID, the
            # values that mark its requests): a read finds the object by them.
            names = set(self.types[table].own) | {"id"}
            parts = set(str(sweep.import_id(ct.type_of(table), attrs)).split("_"))
            for top in {_top(p) for p in work[table]} - names:
                if not (isinstance(attrs.get(top), (str, int)) and str(attrs[top]) in parts):
                    attrs[top] = earlier[address].get(top)
                    swapped.setdefault(table, set()).add(top)
        with open(self.state_file(), "w") as f:
            json.dump(state, f)
        try:
            self.write(back)
            r = self.run("plan", PARALLELISM, "-out=drift.tfplan", "-detailed-exitcode",
                         ok=(0, 1, 2))
            if r.returncode == 1:
                for text, address in _diagnostics(self.ws.run("plan", "-json",
                                                              PARALLELISM).stdout, self.config):
                    self.fail(self.owner(address) or "*", "plan:" + what, what, text)
                return
            doc = _plan_doc(self.ws, "drift.tfplan")
            drifted = {rc["address"]: rc["change"] for rc in doc.get("resource_drift", [])}
            changes = _changes(doc)
            for type_, paths in work.items():
                if type_ in failed:
                    continue
                address = main_address(type_)
                spec = self.types[type_]
                for p in paths:
                    if (self.unreported(type_, p) or p in spec.drift_skipped
                            or _top(p) not in swapped.get(type_, ())):
                        continue
                    if address not in drifted or not _changed(drifted[address], p):
                        self.fail(type_, "%s:%s" % (what, p), what, "changed outside Terraform, the refresh "
                                  "does not show the cloud's value: the read keeps the state's "
                                  "(%s)" % _short(drifted.get(address) or "no drift"))
                    elif step == "update" and (spec.args[p].before is None or p in spec.grows):
                        continue  # left out of the base configuration, or cannot go back
                    elif address not in changes or not _changed(changes[address], p):
                        self.fail(type_, "%s:%s" % (what, p), what, "changed outside Terraform, "
                                  "the plan does "
                                  "not put it back (%s)" % _short(changes.get(address)
                                                                  or "no change"))
        finally:
            self.push_back("after-%s.tfstate" % step)
            self.write(step)
            self.dropped(what, failed)

    def droppable(self, table, attrs, arg):
        """Where the fake holds the text of `arg` that a resource's state `attrs` holds: (kind,
        key, field, the field's value without it, the field's value) of the object that names
        the resource (by its own values: its ID, ...), or the one object of the fake that holds
        the text where none names it (a rule's description on its group); None when there is
        not exactly one."""
        value = attrs.get(arg)
        idents = {attrs.get(k) for k in ("id",) + tuple(self.types[table].own)
                  if isinstance(attrs.get(k), str) and attrs.get(k)}
        named, anywhere = [], []
        for kind, objects in self.fake.state().items():
            for obj in objects if isinstance(objects, list) else ():
                if not isinstance(obj, dict):
                    continue
                for path in _paths_of(obj, value):
                    names = [p for p in path if isinstance(p, str)]
                    if names and arg in names[-1].lower():
                        anywhere.append((kind, obj, path))
                        if idents & {v for v in obj.values() if isinstance(v, str)}:
                            named.append((kind, obj, path))
        found = named or anywhere
        if len(found) != 1:
            return None
        kind, obj, path = found[0]
        scalars = lambda o: {k: v for k, v in o.items() if not isinstance(v, (dict, list))}
        # The object's key in its table: one of its own IDs or names.
        keys = sorted(idents & {v for v in obj.values() if isinstance(v, str)}) + [
            v for k, v in obj.items() if isinstance(v, str) and v not in idents
            and (k == "id" or k.endswith("_id") or k.endswith("name") or k.endswith("Name"))]
        from fakecloudctl import FakeCloudError  # noqa: E402 (on the path once a fake runs)
        for key in keys:
            try:
                # Writing the field as it is answers the object that the key names.
                same = self.fake.control("POST", "/_fake/objects/%s/%s" % (kind, key),
                                         {path[0]: obj[path[0]]})
            except FakeCloudError:
                continue
            if scalars(same) == scalars(obj):
                return kind, key, path[0], _without(obj[path[0]], path[1:]), obj[path[0]]
        return None

    def dropped(self, what, failed):
        """Each optional text the cloud can drop (DROPPABLE) that a resource of a table holds in
        the state, cleared in the cloud behind Terraform's back: the refresh must show it gone
        (a read that keeps the state's value shows here); the fake's values are put back."""
        what = what.replace("drift", "drop")
        # Nothing in the fake is on its way (a change of the fake's object stops that).
        self.fake.control("POST", "/_fake/settle")
        cleared = []
        for r in self.ws.state()["resources"]:
            address = "%s.%s" % (r["type"], r["name"])
            table = self.owner(address)
            if (r["mode"] != "managed" or not r["instances"] or table not in self.types
                    or table in failed or table in self.broken or address != main_address(table)):
                continue
            spec = self.types[table]
            attrs = r["instances"][0]["attributes"]
            for arg in DROPPABLE:
                value = attrs.get(arg)
                if (arg not in spec.args or not isinstance(value, str) or not value
                        or arg in spec.drift_skipped or self.unreported(table, arg)):
                    continue
                where = self.droppable(table, attrs, arg)
                if where is None:
                    self.fail(table, "%s:%s" % (what, arg), what, "the fake holds no one object "
                              "with the %s %r of %s that the control path reaches: it cannot be "
                              "dropped behind Terraform's back" % (arg, value, address))
                    continue
                kind, key, field, without, _ = where
                self.fake.control("POST", "/_fake/objects/%s/%s" % (kind, key), {field: without})
                cleared.append((table, address, arg, where))
        if os.environ.get("SKELVANE_SWEEP_VERBOSE"):
            print("dropped behind Terraform's back (%s): %s" % (what, ", ".join(
                "%s %s" % (address, arg) for _, address, arg, _ in cleared) or "none"),
                file=sys.stderr)
        if not cleared:
            return
        try:
            r = self.run("plan", PARALLELISM, "-out=drop.tfplan", "-detailed-exitcode",
                         ok=(0, 1, 2))
            if r.returncode == 1:
                for text, address in _diagnostics(self.ws.run("plan", "-json",
                                                              PARALLELISM).stdout, self.config):
                    self.fail(self.owner(address) or "*", "plan:" + what, what, text)
                return
            drifted = {rc["address"]: rc["change"] for rc in
                       _plan_doc(self.ws, "drop.tfplan").get("resource_drift", [])}
            for table, address, arg, _ in cleared:
                after = ((drifted.get(address) or {}).get("after") or {}).get(arg)
                if address not in drifted or after not in ("", None):
                    self.fail(table, "%s:%s" % (what, arg), what, "dropped in the cloud, the "
                              "refresh does not show it gone: the read keeps the state's value "
                              "(%s)" % _short(drifted.get(address) or "no drift"))
        finally:
            for _, _, _, (kind, key, field, _, value) in cleared:
                self.fake.control("POST", "/_fake/objects/%s/%s" % (kind, key), {field: value})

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
        work, failed = self.checked_step("remove", lambda s: [p for p, a in s.args.items()
                                                              if a.remove is not None], expect)
        # Each removal made outside Terraform: the values removed pushed back.
        work = {t: [p for p in ps if not self.types[t].args[p].remove.kept]
                for t, ps in work.items()}
        work = {t: ps for t, ps in work.items() if ps}
        if work:
            self.drift(work, failed, "remove", "before-remove.tfstate", "replace")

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
            self.ws.forget(*[main_address(t) for t in work])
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

    # -- steps of a create whose answers are lost

    def base_creates(self, log=None, state="base.tfstate"):
        """table -> (the action of the base step's request that made its object, or None where
        that request names another table's object (a listener's first call, by its balancer's
        name), and the actions sent after it that name the object: its own values, or a create
        action of OWN). With `log` and `state`: the same of another step's requests and the
        state it left (the replace step's)."""
        if not os.path.exists(self.state_file(state)):
            return {}
        with open(self.state_file(state)) as f:
            attrs = {"%s.%s" % (r["type"], r["name"]): r["instances"][0]["attributes"]
                     for r in json.load(f)["resources"] if r["mode"] == "managed"
                     and r["instances"]}
        writes = _write_requests(self.base_log if log is None else log)
        out = {}
        for key, spec in self.types.items():
            if key in self.broken:
                continue
            own = self.own_values(main_address(key), spec.own or ("id",), {}, attrs)
            named = [e for e in writes if Requests.names(e, own, spec.creates)]
            made = next((i for i, e in enumerate(named)
                         if not spec.creates or e["action"] in spec.creates), None)
            if made is not None:
                action = named[made]["action"]
                out[key] = (action if spec.creates or MAKES.match(action) else None,
                            {e["action"] for e in named[made + 1:]})
        return out

    def create_steps(self):
        """table -> the actions its base create sent after the request that made the object
        (base_creates), but those that make an object."""
        out, makes = {}, set()
        for key, (made, after) in self.base_creates().items():
            if made:
                makes.add(made)
            out[key] = set(after)
        # What an update sends for each argument changed in place: a create with those values
        # sends it too, after the object exists (most creates end in the update).
        for key, actions in out.items():
            for path, arg in self.types[key].args.items():
                if arg.action == ct.UPDATE:
                    actions |= {re.sub(r"\[.*", "", a) for a, *_ in
                                self.types[key].evidence(path, "update") or () if a}
        # A create of another table that names this object (a listener of a balancer) is that
        # table's create, not a step of this one.
        return {key: actions - makes for key, actions in out.items()}

    @staticmethod
    def request_key(entry):
        return (entry["action"], entry.get("path"), tuple(sorted(
            (k, v) for k, v in request_pairs(entry) if not VOLATILE.match(k))))

    def step_lost(self):
        """Each table's own resource made again while every request that a create sends after
        the object exists (a step of the create: what the base create sent after it, and what an
        update sends) does its work and loses its answer (a server error): none of those
        requests may go again unless the cloud says the second sending changed nothing more
        (a step that sets a value), since its outcome is unknown. The resources left tainted are
        untainted, a plain apply mends what is left, and the next plan is empty."""
        self.after_create("lost", LOST)

    def step_failed(self):
        """Each table's own resource made again while the first sending of every step after the
        create fails with a server error the cloud did nothing for: each step settles it (reads
        back, or sends a value again) within the create's deadline, so that the apply succeeds,
        nothing is left tainted (which the next apply would replace), and the next plan is
        empty."""
        self.after_create("failed", FAILED_ONCE)

    def after_create(self, step, fault):
        steps = self.create_steps()
        if os.environ.get("SKELVANE_SWEEP_VERBOSE"):
            print("steps after a create: %s" % json.dumps(
                {k: sorted(v) for k, v in sorted(steps.items()) if v}), file=sys.stderr)
        actions = sorted(set().union(*steps.values())) if steps else []
        if not actions:
            return
        # The configuration the cloud holds (the import step's is only planned).
        previous = self.config
        self.write("remove")
        present = set(self.managed_addresses())
        targets = sorted({main_address(t) for t in steps} & present)
        self.run("destroy", "-auto-approve", PARALLELISM, *["-target=" + t for t in targets])
        self.fake.control("DELETE", "/_fake/requests")
        # About as many faults as there are such steps (what the base step sent, and one per
        # table whose update sends it), each for a request's first sending only: each step's
        # first sending meets one, and a request sent again gets its answer, so that one step
        # sent again and again never uses up the faults meant for the others.
        for action in actions:
            count = sum(1 for e in _write_requests(self.base_log) if e["action"] == action)
            count += sum(1 for a in steps.values() if action in a)
            self.fake.control("POST", "/_fake/faults",
                              dict(fault, action=action, count=count, first_sending=True))
        try:
            failed = self.apply(step) if step == "failed" else set()
            if step != "failed":
                self.ws.run("apply", "-auto-approve", "-json", PARALLELISM)
        finally:
            self.fake.control("DELETE", "/_fake/faults")
        log = self.fake.control("GET", "/_fake/requests")["requests"]
        after = self.state_attributes()
        owners_of = lambda e: [k for k in steps if Requests.names(e, self.own_values(
            main_address(k), self.types[k].own or ("id",), {}, after))] or ["*"]
        if step == "lost":
            sent = {}
            for e in log:
                if e.get("action"):
                    sent.setdefault(self.request_key(e), []).append(e)
            for e in log:
                if e.get("fault") != "error" or e["action"] not in actions:
                    continue
                same = sent[self.request_key(e)]
                # Sent again, and the cloud changed something more for it, or refused it (a
                # second sending it holds the first one's work against).
                again = [f for f in same if f["seq"] > e["seq"] and (
                    f.get("changed") or (not f.get("fault") and (f.get("status") or 0) >= 400))]
                # One report per request: its first sending.
                if not again or same[0]["seq"] != e["seq"]:
                    continue
                for key in owners_of(e):
                    self.fail(key, "lost", "lost", "%s, a step after the create whose answer was "
                              "lost, was sent %d more time(s), which the cloud acted on or "
                              "refused: %s" % (
                                  e["action"], len(again), _short(request_pairs(e), 600)))
        self.mend(step, steps, previous, failed, tainted_fails=step == "failed")

    def mend(self, step, keys, previous, failed=frozenset(), tainted_fails=False):
        """After a step whose apply was cut short or met faults: the resources left tainted are
        untainted (their update mends them; a replacement would meet what the tables protect, such
        as a server's termination; `tainted_fails`: a taint is the step's failure), a plain apply
        finishes them, the next plan is empty; then the configuration of before. `failed`: the
        tables whose apply failed already. Where a taint is a failure and the step's apply left
        nothing failed or tainted, there is nothing to finish: the next plan comes right after
        that apply, so that it also shows what the apply left undone without an error (a plain
        apply first would mend that unseen)."""
        tainted = []
        for r in (self.ws.state() or {"resources": []})["resources"]:
            if r["mode"] == "managed" and any(i.get("status") == "tainted"
                                              for i in r["instances"]):
                address = "%s.%s" % (r["type"], r["name"])
                if tainted_fails:
                    self.fail(self.owner(address) or "*", step, step, "%s is tainted after a "
                              "step of its create met a server error once: the next apply would "
                              "replace it" % address)
                tainted.append(address)
        if tainted:
            # As `terraform untaint` of each, in one write of the state file: the next apply
            # comes at once, which a stop's outcome must not depend on.
            self.ws.untaint(*tainted)
        if tainted or failed or not tainted_fails:
            failed = set(failed) | self.apply(step)
        # What the base step did behind Terraform's back to the objects made again.
        for key in keys:
            if self.types[key].after_base and key not in self.broken | failed:
                self.types[key].after_base(self.fake)
        self.settled(step, skip=failed)
        self.config = previous
        self.ws.write("main.tf", previous)


    # -- a neighbour renamed in the apply that takes a reference off it

    def renamed_configuration(self, rows, renamed, names=None):
        """The area's configuration at the remove step (the step the cloud holds), each row's
        argument naming its neighbour, or (`renamed`) not: then each neighbour takes its new
        name (the row's, or `names`' for it), and the table's resource depends on the neighbours
        its rows name, so that the renames land before its change. With the arguments on their
        neighbours, `names` gives the names the neighbours keep (else the remove step's)."""
        parts = [harness.REQUIRED_PROVIDERS]
        parts += ['variable "%s" {\n  type = string\n}\n' % k for k in sorted(self.variables)]
        for key, spec in sorted(self.types.items()):
            at = self.held.get(key, "remove")
            if at is None:
                continue
            values = step_values(spec, at)
            for row in rows.get(key, ()):
                on, off = row.sides(spec.args[row.path])
                values[row.path] = off if renamed else on
            parts.append(render(key, spec, values))
        config = "\n".join(parts)
        if not renamed:
            for address, name in sorted((names or {}).items()):
                attribute = next(r.attribute for key_rows in rows.values() for r in key_rows
                                 if r.neighbour == address)
                config = _rename_block(config, address, attribute, name)
        else:
            for key, key_rows in sorted(rows.items()):
                for row in key_rows:
                    name = (names or {}).get(row.neighbour, row.name)
                    config = _rename_block(config, row.neighbour, row.attribute, name)
                config = _depending(config, main_address(key), {r.neighbour for r in key_rows})
        return config

    def step_rename(self):
        """Each argument that names a neighbour by a name the neighbour changes in place (rows
        from the plugin's declarations: change_types.renamed_rows) put on it, then changed away
        from it (dropped, or moved to another neighbour) in the one apply that renames the neighbour, the
        rename first: afterwards the cloud relates the table's resource to the renamed neighbour
        no more (a port it opened there is closed, a membership there left), and the next plan
        is empty. Then the same with each rename's answer lost, and with a Ctrl-C while the
        renames are on the wire (rename_round)."""
        rows = {t: s.renames for t, s in self.types.items() if s.renames and t not in self.broken}
        if not rows:
            return
        self.config = self.renamed_configuration(rows, False)
        self.ws.write("main.tf", self.config)
        failed = self.apply("rename")
        before = self.state_attributes()
        # With the argument on the neighbour, each row's check sees the relation (it can fail).
        self.check_renamed(rows, failed, before, before, True)
        self.fake.control("DELETE", "/_fake/requests")
        self.config = self.renamed_configuration(rows, True)
        self.ws.write("main.tf", self.config)
        failed |= self.apply("rename")
        calls = self.rename_calls(rows, self.fake.control("GET", "/_fake/requests")["requests"])
        self.check_renamed(rows, failed, before, self.state_attributes(), False)
        self.settled("rename", skip=failed)
        for variant in ("lost", "stop"):
            self.rename_round(rows, variant, calls, failed)

    def rename_calls(self, rows, log):
        """neighbour -> [(action, parameter)] of the calls in `log` that gave it its new name (a
        parameter carrying the row's name)."""
        names = {r.name: r.neighbour for key_rows in rows.values() for r in key_rows}
        out = {}
        for e in _write_requests(log):
            for k, v in request_pairs(e):
                if v in names and (e["action"], k) not in out.get(names[v], []):
                    out.setdefault(names[v], []).append((e["action"], k))
        return out

    def rename_round(self, rows, variant, calls, failed):
        """The rename step once more with the arguments put back on their neighbours (under
        the names the neighbours hold), then each neighbour renamed anew
        (change_types.renamed_name with `variant`) while the call that renames it (`calls`, as
        the plain round sent them) does its work and loses its answer (a server error: "lost"),
        or is held on the wire while a Ctrl-C stops the apply ("stop"), each carried to its
        answer. A plain apply then
        finishes; afterwards, as in the plain round, the cloud relates no table's resource to its
        renamed neighbour, the state names each neighbour by its new name, the cloud holds as
        many objects of each kind as before the renames, and the next plan is empty."""
        step = "rename:" + variant
        names = {r.neighbour: ct.renamed_name(r.neighbour, variant)
                 for key_rows in rows.values() for r in key_rows}
        # The arguments name the neighbours again under the names they hold, in an apply that
        # renames nothing: a name that no object holds yet is planned as a rename of the object
        # the argument is on, so a move onto a neighbour renamed in the same apply would be
        # refused.
        standing = self.state_attributes()
        holds = {r.neighbour: standing[r.neighbour][r.attribute]
                 for key_rows in rows.values() for r in key_rows
                 if standing.get(r.neighbour, {}).get(r.attribute)}
        self.config = self.renamed_configuration(rows, False, holds)
        self.ws.write("main.tf", self.config)
        # A machine's clock 10 minutes off changes nothing for any renamable neighbour: in the
        # round whose answers are lost the arguments are put on from a machine 10 minutes ahead,
        # in the round with the Ctrl-C the neighbours are renamed from one 10 minutes behind.
        # (These full runs read the arguments before the renames, which orders the two whatever
        # the clocks say; a run that reads the other's object nothing is test_rename_clocks'.)
        failed = set(failed) | self.apply(step, env=self.ws.machine(600) if variant == "lost"
                                          else None)
        before = self.state_attributes()
        counts = self.objects()
        self.config = self.renamed_configuration(rows, True, names)
        self.ws.write("main.tf", self.config)
        fault = LOST if variant == "lost" else HELD_CREATE
        queued = {}
        for neighbour in sorted(names):
            if not calls.get(neighbour):
                self.fail("*", step + ":" + neighbour, step, "no call of the plain round gave %s "
                          "its new name: the round cannot put a fault on its rename" % neighbour)
            for action, parameter in calls.get(neighbour, ()):
                f = self.fake.control("POST", "/_fake/faults", dict(
                    fault, action=action, count=1, **{"with": {parameter: names[neighbour]}}))
                queued[f["id"]] = (neighbour, action)
        try:
            if variant == "lost":
                self.ws.run("apply", "-auto-approve", "-json", PARALLELISM)
            else:
                running = self.ws.start("apply", "-auto-approve", "-json", PARALLELISM,
                                        env=self.ws.machine(-600))
                # The Ctrl-C once a held rename is on the wire (or the apply ended without one).
                def left():
                    return sum(f["count"] for f in self.fake.control("GET", "/_fake/faults")[
                        "faults"])
                held, deadline = left(), time.monotonic() + 120
                while not running.done() and time.monotonic() < deadline and left() == held:
                    time.sleep(0.05)
                running.interrupt()
                running.wait(timeout=300)
            # The renames met their faults (else the round is a plain one and proves nothing):
            # at least one (a failed rename, or the Ctrl-C once one was held, stops the apply of
            # the neighbours that build on it).
            waiting = {f["id"] for f in self.fake.control("GET", "/_fake/faults")["faults"]
                       if f["count"] > 0}
            met = {queued[i][0] for i in queued if i not in waiting}
            unmet = sorted({n for n, _ in queued.values()} - met)
            if met:
                unmet = []
            for neighbour in unmet:
                self.fail("*", step + ":" + neighbour, step, "the rename of %s was not sent "
                          "while its fault was queued" % neighbour)
        finally:
            self.fake.control("DELETE", "/_fake/faults")
        # The plain apply after the fault runs on another machine: all it has is the state (and
        # the private data in it) and the cloud.
        home = tempfile.mkdtemp(prefix="home-", dir=self.ws.root)
        failed |= self.apply(step, home=home)
        self.check_renamed(rows, failed, before, self.state_attributes(), False, names)
        for kind, n in sorted(self.objects().items()):
            if n != counts.get(kind, 0):
                self.fail("*", step + ":" + kind, step, "the cloud holds %d %s after the renames, "
                          "%d before: an object made twice, or left behind" % (
                              n, kind, counts.get(kind, 0)))
        self.settled(step, skip=failed, home=home)
        written = [os.path.join(d, f) for d, _, files in os.walk(home) for f in files]
        if written:
            self.fail("*", step + ":home", step, "files written under HOME: %s" % written)

    def check_renamed(self, rows, failed, before, after, on, names=None):
        """Each row's relation is in the cloud (`on`: the argument names the neighbour) or gone
        from the neighbour, renamed (`after`: the state then; `before`: before the rename)."""
        cloud = self.fake.control("GET", "/_fake/state")
        for key, key_rows in rows.items():
            attrs = after.get(main_address(key))
            if key in failed or attrs is None:
                continue
            own = self.own_values(main_address(key), self.types[key].own, {}, after)
            for row in key_rows:
                neighbour = dict(after.get(row.neighbour, {}),
                                 _old=before.get(row.neighbour, {}).get(row.attribute))
                name = (names or {}).get(row.neighbour, row.name)
                if not on and neighbour.get(row.attribute) != name:
                    self.fail(key, row.path, "rename", "%s is not renamed to %s in the state: %s"
                              % (row.neighbour, name, neighbour.get(row.attribute)))
                    continue
                marks = {str(neighbour[a]) for a in (row.attribute, "id", "network_id")
                         if neighbour.get(a)}
                held = (row.held(cloud, attrs, neighbour) if row.held
                        else ct.names_neighbour(cloud, own, marks, row.within))
                if on and not held:
                    self.fail(key, row.path, "rename", "with %s on %s the cloud shows no "
                              "relation between them: the row's check cannot fail" % (
                                  row.path, row.neighbour))
                elif not on and held:
                    self.fail(key, row.path, "rename", "%s, renamed to %s in the apply that "
                              "takes %s off it, still holds %s's relation in the cloud" % (
                                  row.neighbour, name, row.path, main_address(key)))

    # -- a stop while creates are on the wire

    def objects(self):
        """kind -> how many objects of it the fake holds."""
        return {k: len(v) for k, v in self.fake.control("GET", "/_fake/state").items()
                if isinstance(v, list) and k not in CALL_RECORDS}

    def held_run(self, actions, *args):
        """`terraform <args> -json` while the fake holds every call of `actions` (HELD_CREATE,
        each carried out as it answers), with one Ctrl-C once no held call has arrived for half a
        second, within the hold of the first (a call that waits for a held one has not started).
        The command's Result, and how many held calls arrived."""
        # Each fault holds every call of its action; its count, far beyond what the command
        # sends, tells how many have arrived.
        for action in actions:
            self.fake.control("POST", "/_fake/faults",
                              dict(HELD_CREATE, action=action, count=HELD_COUNT))
        running = self.ws.start(*args, "-json", "-parallelism=50")
        try:
            held, first, since = 0, None, time.monotonic()
            while not running.done():
                now = time.monotonic()
                left = sum(f["count"] for f in self.fake.control("GET", "/_fake/faults")["faults"])
                if HELD_COUNT * len(actions) - left != held:
                    held, since, first = HELD_COUNT * len(actions) - left, now, first or now
                elif now - since > (0.5 if held else 60) or (first and now - first > 3):
                    break
                time.sleep(0.05)
            running.interrupt()
            return running.wait(timeout=300), held
        finally:
            self.fake.control("DELETE", "/_fake/faults")

    def check_where(self, step, r, keys, expect, ids=None):
        """Each error of the stopped run `r` of a resource of the tables `keys` says that the
        stop came, and where its object is: `expect(address, instance)` (the resource's instance
        in the state after the run, or None) gives the sentence it must hold. An error that names
        no resource (Terraform names none beside a delete's) is the one of the resource whose ID
        (`ids`: address -> ID) it quotes; one that quotes none fails the step. Each table on its
        own. How many such resources failed."""
        instances = {}
        for res in (self.ws.state() or {"resources": []})["resources"]:
            if res["mode"] == "managed" and res["instances"]:
                instances["%s.%s" % (res["type"], res["name"])] = res["instances"][0]
        seen = 0
        for text, address in _diagnostics(r.stdout, self.config):
            if not address and ids:
                address = next((a for a, i in sorted(ids.items())
                                if i and '"%s"' % i in text), None)
                if not address and not text.startswith("execution halted"):
                    self.fail("*", "%s:where" % step, step, "an error after the stop names no "
                              "object of the tables: %s" % _short(text, 1500))
            key = self.owner(address)
            if key not in keys:
                continue
            seen += 1
            want = expect(address, instances.get(address))
            flat_text = " ".join(text.split())
            for part in (STOP_CAME, want):
                if part not in flat_text:
                    self.fail(key, "%s:where" % step, step, "the error of %s after the stop does "
                              "not say %r: %s" % (address, part, _short(flat_text, 1500)))
        return seen

    def shown(self, step, seen, held, offered=True):
        """A stopped run in which no resource of the tables failed (`seen`: how many did) has
        shown nothing, unless a held call arrived in it (`held`: how many): each is carried on to
        its answer, so that a resource whose held call was its last work (a delete or a create of
        one call) finishes without an error, and the caller's checks see what the calls did. Nor
        has one that sent none of the calls the step holds, and whose tables the command after it
        did not send one either (`offered` false: each object is made by a call the step does not
        hold, a restore): that run had nothing to show, by design, and its tables are checked
        only by what the step checks after it."""
        if not seen and not held and offered:
            self.fail("*", "%s:where" % step, step, "no resource of the tables failed in the "
                      "stopped run, and no held call arrived in it: nothing shows what a stop "
                      "does")

    def step_stop(self):
        """Each table's own resource made again while the cloud holds the answer of every call
        that makes something (MAKES: the creates and the steps that add to an object, and each
        table's own create as the base step sent it and as the replace step made it anew; each
        held HELD_CREATE and carried out as it answers), with one Ctrl-C once the calls that could
        start are on the wire: each is carried on to its answer, so that what it made is in the
        state (tainted where the steps after it were cut short). The resources left tainted are
        untainted and a plain apply finishes them; the cloud then holds as many objects of each
        kind as before the step (none made twice, none left outside the state), and the next plan
        is empty."""
        creates = {k for k, (made, _) in self.base_creates().items() if made}
        if not creates:
            return
        previous = self.config
        before = self.objects()
        self.write("remove")
        present = set(self.managed_addresses())
        targets = sorted({main_address(t) for t in creates} & present)
        self.run("destroy", "-auto-approve", PARALLELISM, *["-target=" + t for t in targets])
        # The calls a destroy of these sends to remove something: the destroy step holds them.
        self.removes |= {e["action"] for e in _write_requests(
            self.fake.control("GET", "/_fake/requests")["requests"])
            if REMOVES.match(e["action"])}
        destroyed = self.objects()
        self.fake.control("DELETE", "/_fake/requests")
        # The calls that make something that the base step sent, and each table's own create
        # among them, whatever its name (a rule's authorization); and the create that made each
        # object the replace step made anew, with the values it is made with here, where it is
        # one that makes something (a read replica's, which a table narrowed alone sends at no
        # other step; a restore's is none).
        remade = self.base_creates(self.replace_log, "after-replace.tfstate")
        makes = sorted({e["action"] for e in _write_requests(self.base_log)
                        if MAKES.match(e["action"])} | {made for made, _ in
                                                        self.base_creates().values() if made} |
                       {made for made, _ in remade.values() if made and MAKES.match(made)})
        standing = self.state_attributes()
        r, held = self.held_run(makes, "apply", "-auto-approve")
        # A create cut short keeps what it made (tainted), or nothing; an update of a neighbour
        # the table's resource stands on keeps it as it was, with what it sent.
        seen = self.check_where("stop", r, creates, lambda address, kept: (
            UPDATED % (kept or {"attributes": standing[address]})["attributes"]["id"]
            if address in standing
            else KEPT_NONE if kept is None else KEPT_TAINTED % kept["attributes"]["id"]))
        self.mend("stop", creates, previous)
        # Whether the stopped run or the apply that finished it sent a call the step holds.
        self.shown("stop", seen, held, any(e["action"] in makes for e in _write_requests(
            self.fake.control("GET", "/_fake/requests")["requests"], True)))
        for kind, n in sorted(self.objects().items()):
            # A destroy may leave objects of its own (a final snapshot): those stay.
            expected = max(before.get(kind, 0), destroyed.get(kind, 0))
            if n > expected:
                self.fail("*", "stop:" + kind, "stop", "the cloud holds %d %s after the stop and the "
                          "apply after it, %d before: an object made twice, or left outside the "
                          "state" % (n, kind, expected))


# ---------------------------------------------------------------------------- narrowing by hand

_DEFINED = re.compile(r'^resource "(\w+)" "(\w+)"', re.M)
_NAMED = re.compile(r"\b(skelvane_\w+\.\w+)\b")


def _texts(value, seen):
    """Every text a table holds: its template, its cases' values, where they are sent, its rename
    rows (the checks' own functions aside)."""
    if id(value) in seen or callable(value):
        return
    seen.add(id(value))
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for k, v in value.items():
            yield from _texts(k, seen)
            yield from _texts(v, seen)
    elif isinstance(value, (list, tuple, set, frozenset)):
        for v in value:
            yield from _texts(v, seen)
    elif hasattr(value, "__dict__"):
        yield from _texts(vars(value), seen)


def narrowed(tables, keys):
    """The tables of an area (`tables`: key -> Type) that `keys` name, with each table that
    defines a resource one of them names (in its template, its values, its calls or its rename
    rows; the tables one of those names, and so on): (the tables, the keys pulled in)."""
    defines = {"%s.%s" % d: key for key, spec in tables.items()
               for d in _DEFINED.findall(spec.template)}
    kept, todo = set(), [k for k in keys if k in tables]
    while todo:
        key = todo.pop()
        if key in kept:
            continue
        kept.add(key)
        spec = tables[key]
        spec.renames  # the rows, so that their texts count
        named = {a for text in _texts(spec, set()) for a in _NAMED.findall(text)}
        todo += sorted({defines[a] for a in named if a in defines} - kept)
    return {k: s for k, s in tables.items() if k in kept}, sorted(kept - set(keys))


def _rename_block(config, address, attribute, name):
    """`config` with the literal value of `attribute` in the block of the resource `address`
    ("type.name") set to `name`."""
    type_, label = address.split(".")
    m = re.search(r'(?ms)^resource "%s" "%s" \{\n(.*?)^\}' % (type_, label), config)
    if m is None:
        raise KeyError("no resource %s in the configuration" % address)
    body, n = re.subn(r'(?m)^(\s*%s\s*=\s*)"[^"]*"' % attribute, r'\g<1>"%s"' % name,
                      m.group(1), count=1)
    if n != 1:
        raise KeyError("%s sets no literal %s" % (address, attribute))
    return config[:m.start(1)] + body + config[m.end(1):]


def _depending(config, address, on):
    """`config` with the resource `address` depending on the resources `on`."""
    type_, label = address.split(".")
    header = 'resource "%s" "%s" {\n' % (type_, label)
    if header not in config:
        raise KeyError("no resource %s in the configuration" % address)
    return config.replace(header, header + "  depends_on = [%s]\n" % ", ".join(sorted(on)), 1)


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

def object_fields(attr):
    """The fields of an attribute that is a list or set of objects (an optional+computed list
    or set of blocks, which the configuration writes as blocks), else None."""
    t = attr.get("type")
    if (isinstance(t, list) and len(t) == 2 and t[0] in ("list", "set")
            and isinstance(t[1], list) and t[1][0] == "object"):
        return t[1][1]
    return None


def configurable_paths(block, prefix=""):
    """Every argument a configuration may set: attributes that are not computed only, and the
    attributes of nested blocks as block.attribute (the block itself too)."""
    out = set()
    for name, attr in block.get("attributes", {}).items():
        if name == "id" and not attr.get("required"):
            continue
        fields = object_fields(attr)
        if fields is not None and attr.get("optional"):
            out |= {prefix + name + "." + f for f in fields}
        elif attr.get("optional") or attr.get("required"):
            out.add(prefix + name)
    for name, nested in block.get("block_types", {}).items():
        if name == "timeouts":
            continue
        out |= configurable_paths(nested.get("block", {}), prefix + name + ".")
    return out


def block_paths(block, prefix=""):
    out = {prefix + name for name, attr in block.get("attributes", {}).items()
           if attr.get("optional") and object_fields(attr) is not None}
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
