"""The sweep over examples/: every example folder, as a user would run it, against the fake cloud.

For each folder (prerequisites made through the fake's control path, every fake delay at
DELAY seconds, -parallelism=10):
  1. apply;
  2. `plan -detailed-exitcode` exits 0;
  3. every managed resource is removed from the state and imported again with an `import` block
     whose ID is the one its docs page (docs/resources/<type>.md, "Import") gives; that plan may
     import and change nothing, save the values the service cannot answer (IMPORT_UNANSWERED,
     each an in-place update, never a replacement, and each named on the type's docs page);
  4. `plan -detailed-exitcode` exits 0 again;
  5. destroy; the fake holds none of the folder's objects any more (/_fake/state).

Folders run in parallel in a pool of workspaces and share a fake cloud; two folders that use the
same name (a LAN "backend", a router "edge", ...) never share one at the same time (see
`name_keys`): the second goes to another fake (a few at most) or waits.

A step that still fails for a known, pending fault is listed in PENDING with its reason; it is
reported loudly, and the folder is still destroyed and checked. A listed step that passes is
reported as well, so the list shrinks as mends land.
"""

import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import unittest

import harness
import sweep_types

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
EXAMPLES = os.path.join(ROOT, "examples")
DOCS = os.path.join(ROOT, "docs", "resources")

# Every state delay of the fake cloud, in seconds: long enough that each wait polls a changing
# object, short enough that the sweep stays quick.
DELAY = 1.0
WORKERS = int(os.environ.get("SKELVANE_SWEEP_WORKERS", "6"))
PARALLELISM = "-parallelism=10"

# Secrets the examples take as variables.
PASSWORD = "Sweep-Passw0rd-1"

# Values the service never answers, so that an import cannot read them back: after the import the
# plan may update these attributes in place (never replace the object): one the update takes is
# an update like any other, one that forces new is recorded without a call (and the plan warns
# that it is). The type's docs page says so in its "Import" section.
# {type: {attribute: why the service cannot answer it}}
IMPORT_UNANSWERED = {
    "skelvane_customer_gateway": {
        "type": "the service reports an \"IPsec VTI\" gateway as \"IPsec\"",
    },
    "skelvane_load_balancer": {
        "ip_version": "the service shows it only in a DNS name that is an address",
    },
    "skelvane_key_pair": {
        "public_key": "the service answers the key's fingerprint, never the key",
    },
    "skelvane_instance": {
        "user_data": "the service never returns the user data",
        "multi_ip_address_configuration_user_data": "the service never returns the user data",
        "admin": "the service never returns the administrator's name",
        "password": "the administrator's password is write-only",
        "license_name": "the service never returns the license",
        "license_num": "the service never returns the license count",
    },
    "skelvane_db_instance": {
        "password": "the master password is write-only: the service never returns it",
        "virtual_private_address": "write-only: the describe answer carries the master and "
                                   "slave addresses, never the virtual one",
    },
    "skelvane_nas_instance": {
        "master_user_password": "the master password is write-only: the service never returns it",
        "private_ip_address_subnet_mask": "the describe answer holds the address alone, no mask",
    },
    "skelvane_devops_instance": {
        "initial_root_password": "the initial root password is write-only: the service never "
                                 "returns it",
    },
    "skelvane_devops_parameter_group": {
        "sensitive_parameter": "sensitive parameter values are write-only: the service lists "
                               "none of them",
    },
    "skelvane_remote_access_vpn_gateway": {
        "user": "user passwords are write-only: the service lists users without them",
    },
    "skelvane_devops_runner_registration": {
        "token": "the runner token is write-only: the service reports only a part of it",
    },
}

# Settings of the provider's own, not of the object, that no service answer holds: after an
# import the plan sets them to their configured value without any request. Each is named on its
# type's docs page. `timeouts` holds for every type. {type: {attribute: why}}
CONFIG_ONLY = {
    "*": {"timeouts": "how long the provider waits is the configuration's own"},
    "skelvane_security_group": {
        "revoke_rules_on_delete": "what a destroy does with the rules is the provider's own",
    },
    "skelvane_volume": {
        "reboot": "how a server is restarted when the volume grows is the provider's own",
    },
    "skelvane_db_instance": {
        "apply_immediately": "when a change is applied is a setting of each change request",
        "skip_final_snapshot": "what a destroy leaves behind is the provider's own",
        "final_snapshot_identifier": "what a destroy leaves behind is the provider's own",
    },
}


def allowed_after_import(type_):
    return dict(CONFIG_ONLY["*"], **CONFIG_ONLY.get(type_, {}),
                **IMPORT_UNANSWERED.get(type_, {}))


# The steps of a folder's walk.
STEPS = ("setup", "apply", "plan", "import", "replan", "destroy", "gone")

# Steps of a folder that fail today for a pending fault: {folder: {step: reason}}.
PENDING = {}


# --------------------------------------------------------------------------------- import IDs

def _join(*parts):
    return "_".join(str(p) for p in parts)


# The ID an import block takes, from the object's attributes in the state, as the type's docs
# page gives it (a type not listed is imported with its `id`).
IMPORT_ID = {
    "skelvane_elb": lambda a: _join(a["id"], a["protocol"], a["lb_port"], a["instance_port"]),
    "skelvane_load_balancer": lambda a: _join(a["load_balancer_name"], a["load_balancer_port"],
                                              a["instance_port"]),
    "skelvane_load_balancer_listener": lambda a: _join(a["load_balancer_name"],
                                                       a["load_balancer_port"],
                                                       a["instance_port"]),
    "skelvane_instance": lambda a: a["instance_id"],
    "skelvane_key_pair": lambda a: a["key_name"],
    "skelvane_volume": lambda a: a["volume_id"],
    "skelvane_security_group": lambda a: a["group_name"],
    "skelvane_web_proxy": lambda a: a["router_id"],
    "skelvane_dns_zone": lambda a: a["name"],
    "skelvane_devops_runner_registration": lambda a: _join(a["runner_name"], a["id"]),
    "skelvane_dns_record": lambda a: _join(a["set_identifier"], a["zone_id"], a["name"]),
    "skelvane_security_group_rule": lambda a: _join(
        a["type"], a["protocol"],
        "-" if a.get("from_port") is None else a["from_port"],
        "-" if a.get("to_port") is None else a["to_port"],
        a.get("cidr_ip") or a["source_security_group_name"], *a["security_group_names"]),
}


def import_id(type_, attrs):
    fn = IMPORT_ID.get(type_)
    return fn(attrs) if fn else attrs["id"]


# ------------------------------------------------------------------------------ prerequisites

def _ssh_public_key(d):
    key = os.path.join(d, "id_ed25519")
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "sweep@example",
                    "-f", key], check=True, capture_output=True)
    with open(key + ".pub") as f:
        return f.read()


def _certificates(d):
    """A CA and a server certificate it signed (EC P-256), as examples/ssl_certificate reads
    them."""
    def openssl(*args):
        subprocess.run(("openssl",) + args, check=True, capture_output=True, cwd=d)
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes")
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=sweep CA",
            "-days", "2")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=www.sweep.example.jp")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.crt", "-days", "2")
    out = {}
    for name in ("server.crt", "server.key", "ca.crt"):
        with open(os.path.join(d, name)) as f:
            out["certs/" + name] = f.read()
    return out


class Prereq:
    """What a folder needs from outside: variables, extra files, objects seeded in the fake
    (removed again after the folder's run) and the names it holds."""

    def __init__(self, variables=None, files=None, seed=(), keys=()):
        self.variables = dict(variables or {})
        self.files = files or (lambda scratch: {})
        self.seed = list(seed)   # (kind, spec, id field)
        self.keys = set(keys)


def _seed(kind, spec, id_field):
    return (kind, spec, id_field)


SWEEP_KEY = "sweepkey"

PREREQS = {
    "db_instance": Prereq({"db_password": PASSWORD}),
    "devops_backup_rule": Prereq({"instance_id": "gitlab"}, seed=[
        _seed("devops_firewall_groups", {"firewallGroupName": "sweepfw"}, "firewallGroupName"),
        _seed("devops_parameter_groups", {"parameterGroupName": "sweepparams"},
              "parameterGroupName"),
        _seed("devops_instances", {
        "instanceId": "gitlab", "firewallGroupName": "sweepfw",
        "parameterGroupName": "sweepparams"}, "instanceId")]),
    "devops_instance": Prereq({"root_password": PASSWORD}),
    "devops_parameter_group": Prereq({"smtp_password": PASSWORD}),
    "devops_runner_registration": Prereq({"gitlab_runner_token": "glrt-sweep0123456789abcdef"}),
    "instance": Prereq({"key_name": SWEEP_KEY}),
    "two_instances_behind_a_load_balancer": Prereq({"key_name": SWEEP_KEY}),
    "web_stack": Prereq({"key_name": SWEEP_KEY, "db_password": PASSWORD}),
    "key_pair": Prereq({"public_key_file": "./id_ed25519.pub"},
                       files=lambda d: {"id_ed25519.pub": _ssh_public_key(d)}),
    "nas_instance": Prereq({"nas_password": PASSWORD}),
    "network_interface": Prereq({"network_id": "net-sweepnic"},
                                seed=[_seed("private_lans", {"network_id": "net-sweepnic",
                                                             "private_lan_name": "sweepnic",
                                                             "cidr_block": "10.77.0.0/24"},
                                            "network_id")]),
    "remote_access_vpn_gateway": Prereq({"alice_password": PASSWORD,
                                         "ssl_certificate_id": lambda seeded: seeded[0]},
                                        seed=[_seed("ssl_certificates",
                                                    {"fqdn": "vpn.sweep.example.jp"},
                                                    "fqdn_id")]),
    "separate_instance_rule": Prereq({"instance_ids": ["apart1", "apart2"]},
                                     seed=[_seed("instances", {"instance_id": "apart1"},
                                                 "instance_id"),
                                           _seed("instances", {"instance_id": "apart2"},
                                                 "instance_id")]),
    "ssl_certificate": Prereq(files=_certificates),
    "volume": Prereq({"instance_id": "volweb1"},
                     seed=[_seed("instances", {"instance_id": "volweb1"}, "instance_id")]),
    "vpn_gateway": Prereq({"pre_shared_key": "sweep-psk-0123456789"}),
}

def required_variables(folder):
    """The variables of the folder's configuration that have no default: what a user gives."""
    out = set()
    for text in example_files(folder).values():
        for name, body in re.findall(r'(?ms)^variable\s+"(\w+)"\s*\{(.*?)^\}', text):
            if not re.search(r"(?m)^\s*default\s*=", body):
                out.add(name)
    return out


def unbacked_seeds(folder):
    """An example applies as it is on an empty account: what it names it makes, or takes from a
    variable without a default. So the sweep seeds only what a value it gives such a variable
    names (a value computed from the seeds counts), or what another such seed stands on: the
    seeds of `folder` that nothing of that names."""
    pre = PREREQS.get(folder)
    if pre is None:
        return []
    required = required_variables(folder)
    given, computed = set(), False
    for name, value in pre.variables.items():
        if name not in required:
            continue
        if callable(value):
            computed = True
        else:
            given.update(value if isinstance(value, list) else [value])
    backed, out = [], []
    for kind, spec, id_field in pre.seed:
        ident = spec.get(id_field) if id_field else None
        if ident in given or (id_field and ident is None and computed):
            backed.append(spec)
    for kind, spec, id_field in pre.seed:
        ident = spec.get(id_field) if id_field else None
        stood_on = ident is not None and any(ident in b.values() for b in backed)
        if spec not in backed and not stood_on:
            out.append("%s %s" % (kind, json.dumps(spec)))
    return out


# Attributes whose literal values name an object of the cloud: two folders holding the same
# value never run at the same time on the shared fake.
NAME_ATTRS = re.compile(
    r'^\s*(name|\w+_name|identifier|instance_id|volume_id|bucket|domain|email|ip_address|'
    r'cidr_block)\s*=\s*"([^"$]+)"', re.M)


def example_files(folder):
    files = {}
    for path in sorted(glob.glob(os.path.join(EXAMPLES, folder, "*.tf"))):
        with open(path) as f:
            files[os.path.basename(path)] = f.read()
    return files


def name_keys(folder):
    keys = set()
    for text in example_files(folder).values():
        keys.update(v for _, v in NAME_ATTRS.findall(text))
    pre = PREREQS.get(folder)
    if pre:
        keys |= pre.keys
        for kind, spec, _ in pre.seed:
            keys.update(str(v) for v in spec.values() if isinstance(v, str) and len(v) > 2)
    # Names the fake makes up from the folder's (a DB instance "webdb" and its snapshots).
    return keys


def folders():
    return sorted(d for d in os.listdir(EXAMPLES)
                  if os.path.isdir(os.path.join(EXAMPLES, d)) and example_files(d))


# ---------------------------------------------------------------------------- the shared fake

class Fake:
    """One fake cloud with every delay at DELAY seconds, and the names its folders hold."""

    def __init__(self, number):
        self.dir = tempfile.mkdtemp(prefix="skelvane-sweep-fc%d-" % number)
        self.process = harness.fake_cloud(self.dir)
        self.process.start()
        delays = self.control("GET", "/_fake/state")["delays"]
        self.control("POST", "/_fake/config", {"delays": {name: DELAY for name in delays}})
        self.control("POST", "/_fake/objects/key_pairs", {"key_name": SWEEP_KEY})
        self.held = set()

    def env(self):
        # The fake's changes take DELAY seconds: every wait still meets them in progress, and
        # polls again a second later instead of after the waiters' 20-second minimum.
        return dict(self.process.env(), SKELVANE_WAITER_PAUSE_MS=str(int(DELAY * 1000)))

    def control(self, *args):
        return self.process.control(*args)

    def state(self):
        return self.control("GET", "/_fake/state")

    def close(self):
        self.process.stop()
        if not os.environ.get("SKELVANE_E2E_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)


class SharedClouds:
    """The fakes of a sweep: folders share one fake; a folder that uses a name another folder
    on that fake holds right now goes to another fake (at most MAX_FAKES), or waits."""

    MAX_FAKES = 3

    def __init__(self):
        self.fakes = []
        self.lock = threading.Condition()

    def acquire(self, keys):
        with self.lock:
            while True:
                for fake in self.fakes:
                    if not (fake.held & keys):
                        fake.held |= keys
                        return fake
                if len(self.fakes) < self.MAX_FAKES:
                    fake = Fake(len(self.fakes) + 1)
                    self.fakes.append(fake)
                    fake.held |= keys
                    return fake
                self.lock.wait()

    def release(self, fake, keys):
        with self.lock:
            fake.held -= keys
            self.lock.notify_all()

    def close(self):
        for fake in self.fakes:
            fake.close()


# ------------------------------------------------------------------------------ one folder

# Terraform's notice about dev_overrides, the same in every run.
_OVERRIDES_NOTICE = re.compile(r"\nWarning: Provider development overrides are in effect\n.*?"
                               r"published\nreleases\.\n", re.S)


class StepFailed(Exception):
    def __init__(self, step, text):
        text = _OVERRIDES_NOTICE.sub("", text)
        super().__init__("%s: %s" % (step, text))
        self.step = step
        self.text = text


def _plan_changes(ws, plan_file):
    """The resource changes of a saved plan: (address, actions, importing, before, after)."""
    r = ws.run("show", "-json", plan_file)
    if r.returncode != 0:
        raise StepFailed("import", str(r))
    doc = json.loads(r.stdout)
    out = []
    for rc in doc.get("resource_changes", []):
        ch = rc["change"]
        unknown = set(k for k, v in (ch.get("after_unknown") or {}).items() if v is True)
        out.append((rc["address"], rc["type"], ch["actions"], "importing" in ch,
                    ch.get("before") or {}, ch.get("after") or {}, unknown))
    return out


# Sections of /_fake/state that keep records about objects after they are gone, by design: a
# final DB snapshot, events, changes, backups, activity logs.
HISTORY_SECTIONS = {"db_snapshots", "events", "dns_changes", "devops_backups", "user_activities",
                    "mail_messages", "usage_charges", "instance_snapshots", "storage_objects"}


def _object_values(state):
    """The texts that the fake's objects carry in their own fields (not in nested records and
    not in the history sections): what a leftover object would show of its ID."""
    for section, objects in state.items():
        if section in HISTORY_SECTIONS or not isinstance(objects, list):
            continue
        for obj in objects:
            if isinstance(obj, dict):
                for v in obj.values():
                    if isinstance(v, str):
                        yield v


class FolderRun:
    def __init__(self, clouds, folder):
        self.clouds = clouds
        self.cloud = None
        self.folder = folder
        self.pre = PREREQS.get(folder, Prereq())
        self.pending = PENDING.get(folder, {})
        self.failures = []        # (step, text) of steps that failed
        self.passed_pending = []  # listed steps that passed
        self.log = []
        self.seconds = 0.0

    # -- helpers

    def run(self, ws, step, *args, ok=(0,)):
        r = ws.run(*args)
        self.log.append("%s: terraform %s -> %d" % (step, " ".join(args), r.returncode))
        if r.returncode not in ok:
            raise StepFailed(step, str(r))
        return r

    def step(self, name, fn):
        """Runs one step; a failure of a listed step is recorded as known, of another one as a
        failure. Returns whether the step passed."""
        try:
            fn()
        except StepFailed as e:
            self.failures.append((name, e.text))
            return False
        except Exception:  # a crash of the harness is a failure of the step too
            self.failures.append((name, traceback.format_exc()))
            return False
        if name in self.pending:
            self.passed_pending.append(name)
        return True

    def known(self, step):
        """Whether a failure of `step` is a known one: a listed step, or a step between the
        first listed one and the second plan (a pending mend that lands may show what the
        failing step used to hide; the list is then brought up to date)."""
        if step in self.pending:
            return True
        listed = [STEPS.index(s) for s in self.pending if s in STEPS]
        return bool(listed) and min(listed) <= STEPS.index(step) <= STEPS.index("replan")

    def unexpected(self):
        return [(s, t) for s, t in self.failures if not self.known(s)]

    # -- the walk

    def execute(self):
        keys = name_keys(self.folder)
        self.cloud = self.clouds.acquire(keys)
        start = time.monotonic()
        seeded = []
        ws = None
        try:
            unbacked = unbacked_seeds(self.folder)
            if unbacked:
                raise StepFailed("setup", "seeds no variable without a default names (the "
                                 "example must make them, or take them from such a variable): "
                                 + ", ".join(unbacked))
            for kind, spec, id_field in self.pre.seed:
                obj = self.cloud.control("POST", "/_fake/objects/%s" % kind, spec)
                if id_field:
                    seeded.append((kind, obj.get(id_field, spec.get(id_field))))
            ws = self.workspace([ident for _, ident in seeded])
            self.walk(ws)
        except Exception:
            self.failures.append(("setup", traceback.format_exc()))
        finally:
            for kind, ident in reversed(seeded):
                try:
                    self.cloud.control("DELETE", "/_fake/objects/%s/%s" % (kind, ident))
                except Exception:
                    pass
            if ws is not None:
                ws.cleanup()
            self.seconds = time.monotonic() - start
            self.clouds.release(self.cloud, keys)
        return self

    def workspace(self, seeded):
        files = example_files(self.folder)
        ws = harness.Workspace(harness._env_dir("SKELVANE_E2E_PLUGIN_DIR"), files=files,
                               trace=False, env=self.cloud.env())
        extra = self.pre.files(ws.dir)
        for name, content in extra.items():
            ws.write(name, content)
        if self.pre.variables:
            variables = {k: (v(seeded) if callable(v) else v)
                         for k, v in self.pre.variables.items()}
            ws.write("sweep.auto.tfvars.json", json.dumps(variables))
        return ws

    def walk(self, ws):
        applied = self.step("apply", lambda: self.run(ws, "apply", "apply", "-auto-approve",
                                                      PARALLELISM))
        try:
            if applied:
                self.step("plan", lambda: self.run(ws, "plan", "plan", "-detailed-exitcode",
                                                   PARALLELISM))
                managed = self.managed(ws)
                if managed and self.step("import", lambda: self.reimport(ws, managed)):
                    self.step("replan", lambda: self.run(ws, "replan", "plan",
                                                         "-detailed-exitcode", PARALLELISM))
        finally:
            if os.path.exists(os.path.join(ws.dir, "imports.tf")):
                os.remove(os.path.join(ws.dir, "imports.tf"))
            self.destroy(ws)

    def managed(self, ws):
        """(address, type, attributes) of every managed resource instance in the state."""
        out = []
        for r in (ws.state() or {"resources": []})["resources"]:
            if r["mode"] != "managed":
                continue
            base = "%s.%s" % (r["type"], r["name"])
            if r.get("module"):
                base = "%s.%s" % (r["module"], base)
            for inst in r["instances"]:
                key = inst.get("index_key")
                addr = base if key is None else (
                    "%s[%s]" % (base, json.dumps(key)))
                out.append((addr, r["type"], inst["attributes"]))
        return out

    def reimport(self, ws, managed):
        blocks = []
        for addr, type_, attrs in managed:
            blocks.append('import {\n  to = %s\n  id = %s\n}\n'
                          % (addr, json.dumps(import_id(type_, attrs))))
        bases = sorted({re.sub(r"\[.*\]$", "", a) for a, _, _ in managed})
        state_file = os.path.join(ws.dir, "terraform.tfstate")
        shutil.copyfile(state_file, os.path.join(ws.dir, "before-import.tfstate"))
        try:
            # As `terraform state rm`, without a Terraform command.
            ws.forget(*bases)
            self.log.append("import: state rm %s (in the state file)" % " ".join(bases))
            ws.write("imports.tf", "\n".join(blocks))
            self.import_plan(ws, managed)
        except BaseException:
            # Back to the state of the apply, so that destroy finds everything.
            shutil.copyfile(os.path.join(ws.dir, "before-import.tfstate"), state_file)
            raise

    def import_plan(self, ws, managed):
        self.run(ws, "import", "plan", "-detailed-exitcode", PARALLELISM, "-out=import.tfplan",
                 ok=(0, 2))
        problems = []
        imported = set()
        for addr, type_, actions, importing, before, after, unknown in _plan_changes(
                ws, "import.tfplan"):
            if importing:
                imported.add(addr)
            if actions == ["no-op"]:
                continue
            if actions == ["update"]:
                allowed = allowed_after_import(type_)
                changed = sorted(k for k in set(before) | set(after)
                                 if before.get(k) != after.get(k) and k not in allowed)
                # What the update recomputes (computed values it leaves unknown) goes with it.
                if not [k for k in changed if k not in unknown]:
                    continue
                problems.append("%s: update of %s" % (addr, ", ".join(changed)))
            else:
                problems.append("%s: %s" % (addr, "/".join(actions)))
        missing = sorted({a for a, _, _ in managed} - imported)
        if missing:
            problems.append("not imported: %s" % ", ".join(missing))
        if problems:
            shown = ws.run("show", "import.tfplan")
            raise StepFailed("import", "after the import the plan is not empty:\n  %s\n%s"
                             % ("\n  ".join(problems), shown.stdout))
        self.run(ws, "import", "apply", "-auto-approve", PARALLELISM, "import.tfplan")
        os.remove(os.path.join(ws.dir, "imports.tf"))

    def destroy(self, ws):
        ids = set()
        for _, type_, attrs in self.managed(ws):
            ident = attrs.get("id")
            if isinstance(ident, str) and len(ident) > 2:
                ids.add(ident)
        if not self.step("destroy", lambda: self.run(ws, "destroy", "destroy", "-auto-approve",
                                                     PARALLELISM)):
            return

        def gone():
            # A delete may end before the object has gone (a LAN is "deleting" for a while):
            # what matters is that nothing stays.
            deadline = time.monotonic() + 10 * DELAY + 5
            while True:
                left = sorted(ids & set(_object_values(self.cloud.state())))
                if not left:
                    return
                if time.monotonic() > deadline:
                    raise StepFailed("gone", "the fake still holds %s" % ", ".join(left))
                time.sleep(DELAY)
        self.step("gone", gone)


# ------------------------------------------------------------------------------ the test case

# The sweep's CTest tests, one per area (SKELVANE_SWEEP_AREA), each with its own fake cloud.
AREAS = {
    "computing": ["demo", "elastic_ip", "elb", "image", "instance", "key_pair",
                  "load_balancer", "load_balancer_listener", "multi_ip_address_group",
                  "network_interface", "provider", "security_group", "security_group_rule",
                  "separate_instance_rule", "ssl_certificate",
                  "two_instances_behind_a_load_balancer", "volume"],
    "network": ["customer_gateway", "dhcp_config", "dhcp_option", "nat_table", "private_lan",
                "private_network", "remote_access_vpn_gateway", "route_table", "router",
                "vpn_connection", "vpn_gateway", "web_proxy"],
    "data": ["db_instance", "db_parameter_group", "db_security_group", "dns", "mail",
             "nas_instance", "nas_security_group", "storage_bucket", "web_stack"],
    "devops": ["devops_backup_rule", "devops_firewall_group", "devops_instance",
               "devops_parameter_group", "devops_runner", "devops_runner_parameter_group",
               "devops_runner_registration"],
}


def run_types(area):
    """The bare and empty configurations of the area's types (sweep_types), on a fake of
    their own."""
    fake = Fake(0)
    scratch = tempfile.mkdtemp(prefix="skelvane-sweep-types-")
    try:
        files, variables = sweep_types.area_prerequisites(area, fake, scratch, _certificates)
        return sweep_types.TypeRun(area, fake, harness._env_dir("SKELVANE_E2E_PLUGIN_DIR"),
                                   files, variables).execute()
    finally:
        fake.close()
        shutil.rmtree(scratch, ignore_errors=True)


def sweep_case(area_folders, type_areas):
    """A TestCase class with one test per folder of `area_folders` and one per resource type of
    `type_areas`, all run at first in a pool of workspaces on shared fake clouds."""

    class SweepTest(unittest.TestCase):
        results = {}

        @classmethod
        def setUpClass(cls):
            harness._env_dir("SKELVANE_E2E_PLUGIN_DIR")
            start, cpu0 = time.monotonic(), os.times()
            clouds = SharedClouds()
            try:
                # Folders that share names run in turn: start the most constrained first.
                order = sorted(area_folders, key=lambda f: -len(name_keys(f)))
                with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
                    typed = [pool.submit(run_types, a) for a in type_areas]
                    runs = list(pool.map(lambda f: FolderRun(clouds, f).execute(), order))
                    cls.type_runs = {}
                    for area, future in zip(type_areas, typed):
                        try:
                            cls.type_runs[area] = future.result()
                        except Exception:
                            cls.type_runs[area] = traceback.format_exc()
            finally:
                clouds.close()
            cpu1 = os.times()
            cls.results = {r.folder: r for r in runs}
            cpu = (cpu1.children_user + cpu1.children_system
                   - cpu0.children_user - cpu0.children_system)
            print("\nsweep of %d folders: %.1f s wall, %.1f s CPU (terraform, plugins, fake)"
                  % (len(runs), time.monotonic() - start, cpu), file=sys.stderr)
            for r in sorted(runs, key=lambda r: r.folder):
                known = [s for s, _ in r.failures if r.known(s)]
                note = ""
                if known:
                    note += "  KNOWN FAILURES: %s" % ", ".join(
                        "%s (%s)" % (s, r.pending.get(s, "after a listed step")) for s in known)
                if r.passed_pending:
                    note += "  LISTED AS PENDING BUT PASSED: %s" % ", ".join(r.passed_pending)
                print("  %-40s %5.1f s%s" % (r.folder, r.seconds, note), file=sys.stderr)
                if os.environ.get("SKELVANE_SWEEP_VERBOSE"):
                    for step, text in r.failures:
                        print("    [%s] %s" % (step, text), file=sys.stderr)
            for area, run in sorted(cls.type_runs.items()):
                if isinstance(run, str):
                    continue
                print("  types of %s: %.1f s; %d documented limits crossed; empty texts "
                      "refused by validate: %s" % (
                    area, run.seconds, run.limit_count, json.dumps({k: sorted(v) for k, v in
                                                   sorted(run.dropped.items())})),
                      file=sys.stderr)
                for key, fails in sorted(run.failures.items()):
                    reason = sweep_types.PENDING.get(key)
                    print("    %s %s: %s%s" % (key[0], key[1], ", ".join(s for s, _ in fails),
                                             "  KNOWN: %s" % reason if reason else ""),
                          file=sys.stderr)
                    if os.environ.get("SKELVANE_SWEEP_VERBOSE"):
                        for step, text in fails:
                            print("      [%s] %s" % (step, text[:3000]), file=sys.stderr)
                for key in sorted(sweep_types.PENDING):
                    if key[0] in sweep_types.TYPES[area] and key not in run.failures:
                        print("    %s %s: LISTED AS PENDING BUT PASSED" % key, file=sys.stderr)

    def make(folder):
        def test(self):
            r = self.results[folder]
            problems = r.unexpected()
            self.assertEqual(problems, [], "%s:\n%s" % (folder, "\n\n".join(
                "[%s] %s" % (s, t) for s, t in problems)))
        test.__name__ = "test_%s" % folder
        return test

    def make_type(area, type_):
        def test(self):
            run = self.type_runs[area]
            if isinstance(run, str):
                self.fail("the types of %s did not run:\n%s" % (area, run))
            problems = []
            for key, fails in sorted(run.failures.items()):
                if key[0] != type_ or key in sweep_types.PENDING:
                    continue
                for step, text in fails:
                    problems.append("[%s %s] %s" % (key[1], step, text))
            self.assertEqual(problems, [], "%s:\n%s" % (type_, "\n\n".join(problems)))
        test.__name__ = "test_type_%s" % type_
        return test

    def every_type(self):
        """Every resource type of the provider has its configurations in one area."""
        runs = [r for r in self.type_runs.values() if not isinstance(r, str)]
        if not runs:
            self.fail("no area's types ran")
        listed = [t for area in sweep_types.TYPES.values() for t in area]
        self.assertEqual(sorted(listed), sorted(runs[0].schema_types))

    if type_areas:
        SweepTest.test_every_resource_type_has_configurations = every_type
    for folder in area_folders:
        setattr(SweepTest, "test_%s" % folder, make(folder))
    for area in type_areas:
        for type_ in sweep_types.TYPES[area]:
            setattr(SweepTest, "test_type_%s" % type_, make_type(area, type_))
    return SweepTest
