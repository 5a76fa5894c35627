"""The passing sweep: every type of sweep_types.PASSING meets its objects in every passing state
that the fake cloud lists for their kind (GET /_fake/passing), once in an update and once in a
delete, and must wait each one out and send nothing the state refuses.

Per type, one workspace on the shared fake:
  1. apply one object per (state, update) and per (state, delete) pair, its `timeouts` short;
  2. plan the change of the update objects and the removal of the delete objects (`plan -out`,
     so that the apply reads nothing before its calls);
  3. hold each object in its state (POST /_fake/passing/<kind>/<id>: it answers two reads that
     name it in that state, the check before a call and the first poll of the wait, then leads
     on; a call the state refuses is refused and kept);
  4. apply the plan: it must succeed; no held object may have met a refused call; every object
     whose state refuses the call must have been read twice in it (the call met the state and
     waited); the delete objects are gone from the cloud; the next plan is empty.

The states come from the fake's list, written apart from the provider: a state missing from a
type's own table is met here like every other one.
"""

import concurrent.futures
import os
import shutil
import tempfile
import traceback

import harness
import sweep_types

# Each poll of a wait comes this long after the last one (the provider's waiter pause).
PAUSE_MS = 200
# A hold that no client reads ends after this many seconds (the apply then goes on, and the
# check below reports that the call never met the state).
HOLD_SECONDS = 60


def variant(states, state, call):
    """The variant name of an object: "u" or "d" and the state's place in the kind's list
    (short: the cloud's names are)."""
    return "%s%d" % (call[0], sorted(states).index(state) + 1)


class TypeRun:
    """One type's walk; `problems` lists what went wrong."""

    def __init__(self, type_, row, fake, kinds):
        self.type = type_
        self.row = row
        self.fake = fake
        self.spec = kinds.get(row.kind)
        self.problems = []

    def pairs(self):
        """(state, call) for every passing state of the kind; an update never meets the object's
        end (it is on its way out: the next plan makes it again)."""
        out = []
        for state, info in sorted(self.spec["passing"].items()):
            if info["leads_to"] is not None and self.row.change is not None:
                out.append((state, "update"))
            out.append((state, "delete"))
        return out

    def configuration(self, pairs, changed):
        """The objects of `pairs`, each with short `timeouts`: a wait for the wrong state fails
        within them, plainly."""
        parts = []
        for state, call in pairs:
            line = self.row.change[1 if changed and call == "update" else 0] \
                if self.row.change else ""
            # @N@ tells the objects apart where the cloud keeps an address or a network unique.
            number = str(self.pairs().index((state, call)) + 1)
            parts.append(sweep_types.render(self.row.snippet,
                                            variant(self.spec["passing"], state, call), number)
                         .replace("@CHANGE@", line))
        return harness.short_timeouts("\n".join(parts))

    def object_id(self, ws, address):
        """The fake's ID of the object the state holds at `address`."""
        for res in ws.state()["resources"]:
            if "%s.%s" % (res["type"], res["name"]) == address:
                ident = res["instances"][0]["attributes"]["id"]
                break
        else:
            raise AssertionError("%s is not in the state" % address)
        objects = self.fake.control("GET", "/_fake/objects/" + self.row.kind)[self.row.kind]
        for obj in objects:
            if ident in obj.values():
                return obj[self.spec["id_field"]]
        raise AssertionError("the fake holds no %s with %s" % (self.row.kind, ident))

    def run(self, ws, *args, ok=(0,)):
        r = ws.run(*args)
        if r.returncode not in ok:
            raise AssertionError("terraform %s exited %d:\n%s" % (
                " ".join(args), r.returncode, r.stderr[-6000:] + r.stdout[-4000:]))
        return r

    def execute(self, plugin_dir):
        if self.spec is None:
            self.problems.append("the fake lists no passing states for %s" % self.row.kind)
            return self
        pairs = self.pairs()
        ws = harness.Workspace(plugin_dir, harness.REQUIRED_PROVIDERS +
                               self.configuration(pairs, False), trace=True,
                               env=dict(self.fake.env(), SKELVANE_WAITER_PAUSE_MS=str(PAUSE_MS)))
        try:
            self.walk(ws, pairs)
        except Exception:
            self.problems.append(traceback.format_exc())
        finally:
            ws.run("destroy", "-auto-approve")
            ws.cleanup()
        return self

    def walk(self, ws, pairs):
        self.run(ws, "apply", "-auto-approve")
        updates = [p for p in pairs if p[1] == "update"]
        ws.write("main.tf", harness.REQUIRED_PROVIDERS + self.configuration(updates, True))
        self.run(ws, "plan", "-out=held.tfplan")
        held = {}
        for state, call in pairs:
            address = "%s.main_%s" % (self.type, variant(self.spec["passing"], state, call))
            ident = self.object_id(ws, address)
            held[ident] = (state, call)
            self.fake.control("POST", "/_fake/passing/%s/%s" % (self.row.kind, ident),
                              {"state": state, "reads": 2, "seconds": HOLD_SECONDS})
        applied = ws.run("apply", "held.tfplan")
        holds = {h["id"]: h for h in self.fake.control("GET", "/_fake/passing/holds")["holds"]
                 if h["kind"] == self.row.kind and h["id"] in held}
        for ident, (state, call) in sorted(held.items(), key=lambda i: i[1]):
            hold = holds[ident]
            where = "%s in %r (%s)" % (call, state, ident)
            if hold["refused"]:
                self.problems.append("%s: sent %s while the cloud held it %s" % (
                    where, ", ".join(hold["refused"]), state))
            elif (call == "update" and "modify" in self.spec["passing"][state]["refuses"]
                  or call == "delete" and "delete" in self.spec["passing"][state]["refuses"]):
                if hold["met"] < hold["reads"]:
                    self.problems.append("%s: read %d time(s) while held, never waited it out"
                                         % (where, hold["met"]))
        if applied.returncode != 0:
            self.problems.append("the apply of the held objects failed:\n%s" % (
                applied.stderr[-6000:] + applied.stdout[-3000:]))
            return
        left = {o[self.spec["id_field"]] for o in
                self.fake.control("GET", "/_fake/objects/" + self.row.kind)[self.row.kind]}
        for ident, (state, call) in sorted(held.items()):
            if call == "delete" and ident in left:
                self.problems.append("delete in %r (%s): the cloud still holds it" % (state,
                                                                                      ident))
        plan = ws.run("plan", "-detailed-exitcode")
        if plan.returncode != 0:
            self.problems.append("the plan after the held apply is not empty:\n%s" % (
                plan.stdout[-4000:] + plan.stderr[-2000:]))


class Fake:
    """The passing sweep's fake cloud: its delays stay at 0, so that only the holds pass."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="skelvane-passing-fc-")
        self.process = harness.fake_cloud(self.dir)
        self.process.start()

    def env(self):
        return self.process.env()

    def control(self, *args):
        return self.process.control(*args)

    def close(self):
        self.process.stop()
        if not os.environ.get("SKELVANE_E2E_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)


def run(types=None, workers=3):
    """{type: its TypeRun} for `types` (all of PASSING), on one fake, a few at a time; and the
    fake's list of kinds with passing states."""
    plugin_dir = harness._env_dir("SKELVANE_E2E_PLUGIN_DIR")
    fake = Fake()
    try:
        kinds = fake.control("GET", "/_fake/passing")["kinds"]
        types = sorted(types or sweep_types.PASSING)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            runs = pool.map(lambda t: TypeRun(t, sweep_types.PASSING[t], fake,
                                              kinds).execute(plugin_dir), types)
            return {r.type: r for r in runs}, kinds
    finally:
        fake.close()
