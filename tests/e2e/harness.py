"""End-to-end harness: runs the real `terraform` CLI against a locally built provider, offline.

Every run gets a scratch directory with the configuration, a CLI configuration that holds ONLY a
`dev_overrides` block (no installation method that could reach a network), and a clean, explicit
environment: HOME, TF_DATA_DIR and TF_CLI_CONFIG_FILE point into the scratch directory and the
version check is off. `terraform init` is never run; it is not needed with dev_overrides.

Paths come from CTest through the environment:
  SKELVANE_E2E_PLUGIN_DIR       folder holding the built terraform-provider-skelvane
  SKELVANE_E2E_TEST_PLUGIN_DIR  folder holding the plugin server's small test provider
  SKELVANE_E2E_FAKECLOUD_DIR    tests/fakecloud (the local fake of the cloud)

Without `terraform` on the PATH every test file exits with SKIP_CODE after a loud notice.
Set SKELVANE_E2E_KEEP=1 to keep scratch directories for inspection.
"""

import inspect
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

# A signing field with its value in the clear ("Signature=abc", "Credential=AKID/...", an
# "X-Amz-Security-Token: ..." header line): every log shows each masked ("****").
UNMASKED_SIGNING_FIELD = re.compile(
    r"(?:Signature|AccessKeyId|Credential|X-Amz-Security-Token)(?:=|: )(?!\*{4})[^\s&,;\\\"'<>]+")

PROVIDER_ADDRESS = "registry.terraform.io/skelvane/skelvane"
SKIP_CODE = 77
SKIP_NOTICE = "SKIPPED: terraform not found on PATH; end-to-end tests did not run"

# The `terraform` block every configuration needs so that skelvane_* resolves to our provider.
REQUIRED_PROVIDERS = """terraform {
  required_providers {
    skelvane = { source = "skelvane/skelvane" }
  }
}
"""

# Phrases in a TRACE log that mean the provider broke one of Terraform's consistency rules
# (tolerated only as warnings for legacy providers, so they never fail a command by themselves).
CONSISTENCY_PHRASES = (
    "produced an invalid plan",
    "produced an unexpected new value",
    "produced an invalid new value",
    "tolerating it because it is using the legacy plugin SDK",
    "inconsistent",
)
# The logger name Terraform files the plugin's standard error under.
PLUGIN_LOGGER = "provider.terraform-provider-skelvane"

# The actions of the fake cloud's request log that only read.
READS = re.compile(r"^(Ulmix)?(Describe|Get|List|Head|Nifty)")

# Sub-commands whose second word is part of the command (flags go after it).
_TWO_WORD_COMMANDS = ("providers", "state", "workspace")


def terraform_path():
    return shutil.which("terraform")


def main():
    """unittest.main() for an end-to-end test file, skipping loudly without terraform."""
    if terraform_path() is None:
        print(SKIP_NOTICE, flush=True)
        sys.exit(SKIP_CODE)
    unittest.main(verbosity=2)


class Result:
    def __init__(self, args, returncode, stdout, stderr):
        self.args = args
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    @property
    def ok(self):
        return self.returncode == 0

    def __str__(self):
        return "terraform %s -> exit %d\n--- stdout ---\n%s\n--- stderr ---\n%s" % (
            " ".join(self.args), self.returncode, self.stdout, self.stderr)


class Running:
    """A terraform command under way (Workspace.start): interrupt it as Ctrl-C does, or wait."""

    def __init__(self, args, command, cwd, env, own_group=False):
        self.args = args
        self._out = tempfile.TemporaryFile(mode="w+")
        self._err = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._err, text=True,
                                     process_group=0 if own_group else None)
        self._own_group = own_group

    def done(self):
        return self.proc.poll() is not None

    def output_so_far(self):
        """What the command has printed on its standard output up to now (read in place: the
        command's own writes go on where they were)."""
        fd = self._out.fileno()
        return os.pread(fd, os.fstat(fd).st_size, 0).decode("utf-8", "replace")

    def interrupt(self):
        """One SIGINT, as one Ctrl-C: Terraform stops its providers and saves the state."""
        self.proc.send_signal(signal.SIGINT)

    def interrupt_group(self):
        """One SIGINT to the command's process group (started with own_group), as a terminal's
        Ctrl-C: Terraform and every plugin process it started get it."""
        if not self._own_group:
            raise RuntimeError("interrupt_group needs a command started with own_group=True")
        os.killpg(self.proc.pid, signal.SIGINT)

    def wait(self, timeout=600):
        code = self.proc.wait(timeout=timeout)
        out = []
        for f in (self._out, self._err):
            f.seek(0)
            out.append(f.read())
            f.close()
        return Result(self.args, code, out[0], out[1])


class Workspace:
    """A scratch directory with a configuration, run by terraform with a clean environment."""

    def __init__(self, plugin_dir, main_tf=None, files=None, trace=False, env=None):
        if not plugin_dir or not os.path.isdir(plugin_dir):
            raise RuntimeError("plugin directory %r does not exist" % (plugin_dir,))
        self.plugin_dir = os.path.abspath(plugin_dir)
        self.root = tempfile.mkdtemp(prefix="skelvane-e2e-")
        self.dir = os.path.join(self.root, "work")
        self.home = os.path.join(self.root, "home")
        self.data_dir = os.path.join(self.root, "tfdata")
        for d in (self.dir, self.home):
            os.makedirs(d)
        self.cli_config = os.path.join(self.root, "cli.tfrc")
        with open(self.cli_config, "w") as f:
            f.write('provider_installation {\n  dev_overrides {\n    "%s" = %s\n  }\n}\n' %
                    (PROVIDER_ADDRESS, json.dumps(os.path.abspath(plugin_dir))))
            f.write("disable_checkpoint = true\n")
        self.log_path = os.path.join(self.root, "terraform.log") if trace else None
        self.extra_env = dict(env or {})
        if main_tf is not None:
            self.write("main.tf", main_tf)
        for name, content in (files or {}).items():
            self.write(name, content)

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(content)
        return path

    def environment(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "HOME": self.home,
            "TF_CLI_CONFIG_FILE": self.cli_config,
            "TF_DATA_DIR": self.data_dir,
            "CHECKPOINT_DISABLE": "1",
            "TF_IN_AUTOMATION": "1",
            "TF_INPUT": "0",
        }
        if "TMPDIR" in os.environ:
            env["TMPDIR"] = os.environ["TMPDIR"]
        if self.log_path:
            env["TF_LOG"] = "TRACE"
            env["TF_LOG_PATH"] = self.log_path
        env.update(self.extra_env)
        return env

    def _command(self, args, color, env):
        args = list(args)
        if not color:
            n = 2 if (args and args[0] in _TWO_WORD_COMMANDS and len(args) > 1
                      and not args[1].startswith("-")) else min(1, len(args))
            args.insert(n, "-no-color")
        full_env = self.environment()
        full_env.update(env or {})
        return args, full_env

    def run(self, *args, color=False, timeout=600, env=None):
        """Runs `terraform <args>` in the work directory; -no-color goes after the command."""
        args, full_env = self._command(args, color, env)
        proc = subprocess.run([terraform_path()] + args, cwd=self.dir, env=full_env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout)
        return Result(args, proc.returncode, proc.stdout, proc.stderr)

    def start(self, *args, color=False, env=None, own_group=False):
        """Starts `terraform <args>` as `run` would, without waiting: a Running; with
        `own_group`, in a process group of its own (Running.interrupt_group)."""
        args, full_env = self._command(args, color, env)
        return Running(args, [terraform_path()] + args, self.dir, full_env, own_group)

    def machine(self, clock_offset=0):
        """The environment of a command run from another machine that shares this state (a team's
        remote state): a HOME of its own, and a clock `clock_offset` seconds off the true one
        (below zero: behind). Its plugin then runs under libfaketime, the clock moved a second
        after the plugin starts (so its handshake with Terraform, and the certificate it makes
        for it, keep the true time), the steady clock untouched; Terraform's own clock stays."""
        where = os.path.join(self.root, "machine%+d" % clock_offset)
        home = os.path.join(where, "home")
        env = {"HOME": home}
        if os.path.isdir(home):
            return dict(env, **({"TF_CLI_CONFIG_FILE": os.path.join(where, "cli.tfrc")}
                                if clock_offset else {}))
        os.makedirs(home)
        if not clock_offset:
            return env
        plugins = os.path.join(where, "plugin")
        os.makedirs(plugins)
        wrapper = os.path.join(plugins, "terraform-provider-skelvane")
        # The clock shim first: it keeps the timed waits of the plugin's threads on the kernel's
        # clock, which libfaketime does not move (tests/e2e/clockshim).
        preload = [p for p in (os.environ.get("SKELVANE_E2E_CLOCK_SHIM"), libfaketime()) if p]
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nLD_PRELOAD='%s' FAKETIME=%+d FAKETIME_START_AFTER_SECONDS=1 "
                    "FAKETIME_DONT_FAKE_MONOTONIC=1 exec %s \"$@\"\n" % (
                        " ".join(preload), clock_offset,
                        os.path.join(self.plugin_dir, "terraform-provider-skelvane")))
        os.chmod(wrapper, 0o755)
        cli = os.path.join(where, "cli.tfrc")
        with open(cli, "w") as f:
            f.write('provider_installation {\n  dev_overrides {\n    "%s" = %s\n  }\n}\n' %
                    (PROVIDER_ADDRESS, json.dumps(plugins)))
            f.write("disable_checkpoint = true\n")
        return dict(env, TF_CLI_CONFIG_FILE=cli)

    # --- the TRACE log --------------------------------------------------------------------

    def trace_log(self):
        if not self.log_path or not os.path.exists(self.log_path):
            return ""
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def log_lines(self, contains=None):
        lines = self.trace_log().splitlines()
        return [l for l in lines if contains is None or contains in l]

    def log_errors(self):
        """[ERROR] lines of the log."""
        return self.log_lines("[ERROR]")

    def provider_warnings(self):
        """Terraform's [WARN] lines about the provider (naming it, not forwarded from the
        plugin's own log, whose levels are the plugin's to choose)."""
        return [l for l in self.log_lines("[WARN]") if "skelvane" in l and PLUGIN_LOGGER not in l]

    def consistency_warnings(self):
        """Log lines saying the provider broke a plan or apply consistency rule."""
        return [l for l in self.trace_log().splitlines()
                if any(p in l for p in CONSISTENCY_PHRASES)]

    def consistency_problems(self):
        """The problems Terraform lists below each consistency warning of the log, one stripped
        line each ("- .public_key: planned value ... does not match config value ...")."""
        lines = self.trace_log().splitlines()
        problems = []
        for i, line in enumerate(lines):
            if not any(p in line for p in CONSISTENCY_PHRASES):
                continue
            j = i + 1
            while j < len(lines) and not re.match(r"^\d{4}-\d\d-\d\dT", lines[j]):
                if lines[j].lstrip().startswith("- "):
                    problems.append(lines[j].strip())
                j += 1
        return problems

    def plugin_log_lines(self):
        """What Terraform logged from the plugin's standard error."""
        return self.log_lines(PLUGIN_LOGGER)

    # --- state and cleanup ----------------------------------------------------------------

    def state(self):
        path = os.path.join(self.dir, "terraform.tfstate")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return json.load(f)

    # The state's own records moved as `terraform state rm` and `terraform untaint` move them, in
    # the state file itself: those commands call no provider, and each costs Terraform's start (a
    # few tenths of a CPU second) while the sweeps run them for every example folder and every
    # resource a stop left tainted. Not for a step whose command is what a test looks at.

    def forget(self, *addresses):
        """As `terraform state rm <address>...` of whole resources ("type.name", behind
        "module.m." in a module): their records leave the state, the objects stay in the cloud.
        An address the state does not hold is an error, as it is to Terraform."""
        wanted = set(addresses)

        def change(doc):
            held = {_resource_address(r) for r in doc["resources"]}
            if wanted - held:
                raise ValueError("not in the state: %s" % ", ".join(sorted(wanted - held)))
            doc["resources"] = [r for r in doc["resources"]
                                if _resource_address(r) not in wanted]
        self._edit_state(change)

    def untaint(self, *addresses):
        """As `terraform untaint <address>` for each resource: its tainted instances are taken
        as they are again. A resource without a tainted instance is an error, as it is to
        Terraform."""
        wanted = set(addresses)

        def change(doc):
            for r in doc["resources"]:
                if _resource_address(r) not in wanted:
                    continue
                wanted.discard(_resource_address(r))
                tainted = [i for i in r["instances"] if i.get("status") == "tainted"]
                if not tainted:
                    raise ValueError("%s is not tainted" % _resource_address(r))
                for instance in tainted:
                    del instance["status"]
            if wanted:
                raise ValueError("not in the state: %s" % ", ".join(sorted(wanted)))
        self._edit_state(change)

    def _edit_state(self, change):
        """`change(doc)` edits the state's JSON, which goes back with the next serial (as
        Terraform writes a changed state), in one rename."""
        path = os.path.join(self.dir, "terraform.tfstate")
        doc = self.state()
        if doc is None:
            raise ValueError("no state in %s" % self.dir)
        change(doc)
        doc["serial"] = doc.get("serial", 0) + 1
        tmp = path + ".edit"
        with open(tmp, "w") as f:
            json.dump(doc, f, indent=2)
            f.write("\n")
        os.replace(tmp, path)

    def cleanup(self):
        if os.environ.get("SKELVANE_E2E_KEEP"):
            print("keeping %s" % self.root, file=sys.stderr)
            return
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


_RESOURCE_HEAD = re.compile(r'^resource "skelvane_\w+" "[^"]+" \{(\})?[ \t]*$')


def _resource_address(resource):
    """A state resource's address as Terraform spells it: "type.name", behind "module.m."."""
    base = "%s.%s" % (resource["type"], resource["name"])
    if resource.get("mode") == "data":
        base = "data." + base
    return "%s.%s" % (resource["module"], base) if resource.get("module") else base


def short_timeouts(main_tf, value="2m"):
    """`main_tf` with `timeouts { default = value }` in each of the provider's resource blocks
    that has none (a block from its `resource` line to the next line that is a lone "}"): a wait
    for the wrong state then fails within `value` with the wait's own error, not after the type's
    long default. Not for a configuration an import adopts: after an import the block plans an
    update."""
    lines = main_tf.split("\n")
    out = []
    block = None  # the lines of the resource block being read
    for line in lines:
        head = _RESOURCE_HEAD.match(line)
        if block is None and head:
            if head.group(1):  # `resource "t" "n" {}`
                line = line[:line.rindex("}")]
                out += [line, '  timeouts {\n    default = "%s"\n  }' % value, "}"]
                continue
            block = [line]
        elif block is not None:
            if line == "}":
                if not any(re.match(r"^\s*timeouts\s*\{", l) for l in block):
                    block.append('  timeouts {\n    default = "%s"\n  }' % value)
                out += block + [line]
                block = None
            else:
                block.append(line)
        else:
            out.append(line)
    return "\n".join(out + (block or []))


def ssh_line(seed):
    """An OpenSSH public-key line of the ed25519 shape made from `seed`, and the MD5 fingerprint
    of its key blob as the cloud reports it ("aa:bb:...")."""
    import base64
    import hashlib
    import struct
    kind = b"ssh-ed25519"
    blob = (struct.pack(">I", len(kind)) + kind + struct.pack(">I", 32)
            + hashlib.sha256(seed.encode()).digest())
    digest = hashlib.md5(blob).hexdigest()
    line = "ssh-ed25519 %s %s@example" % (base64.b64encode(blob).decode(), seed)
    return line, ":".join(digest[i:i + 2] for i in range(0, 32, 2))


def flat(text):
    """`text` with its lines joined by single spaces, without the frame terraform draws around a
    diagnostic (its long texts then read as one line)."""
    return " ".join(w for w in text.split() if w not in ("\u2502", "\u2577", "\u2575"))


def offered_imports(text, type_):
    """The import IDs that `text` (an apply's errors) offers, in `terraform import <ADDRESS> ID`
    commands, to a resource of `type_`: those of each diagnostic whose "with" line names a
    resource of that type (inside a module or not), "<ID>" left out."""
    out = []
    for diag in re.split(r"(?=Error: )", text):
        words = " ".join(w for w in diag.split() if w not in ("\u2502", "\u2577", "\u2575"))
        at = re.search(r"\bwith (?:module\.[^.\s]+\.)*([a-z0-9_]+)\.[^.\s]+,", words)
        if at and at.group(1) == type_:
            out += [i for i in re.findall(r"terraform import <ADDRESS> (\S+?)`", words)
                    if i != "<ID>"]
    return out


def libfaketime():
    """The path of libfaketime's library for threaded programs (Debian package faketime, which
    scripts/install-deps installs)."""
    for d in ("/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib64/faketime", "/usr/lib/faketime",
              "/usr/local/lib/faketime"):
        path = os.path.join(d, "libfaketimeMT.so.1")
        if os.path.exists(path):
            return path
    raise RuntimeError("libfaketime not found: run scripts/install-deps (package faketime)")


def _env_dir(name):
    path = os.environ.get(name)
    if not path or not os.path.isdir(path):
        raise unittest.SkipTest("%s is not set to an existing directory (got %r)" % (name, path))
    return path


_NEIGHBOURS = None


def declared_neighbours():
    """The neighbours the provider's types declare on the attributes that name them, as the
    plugin prints them ("-neighbours"): resource type -> [{"path", "type", "attribute",
    "renamable", "carried", "id", "followed"}]. Read once per process."""
    global _NEIGHBOURS
    if _NEIGHBOURS is None:
        plugin = os.path.join(_env_dir("SKELVANE_E2E_PLUGIN_DIR"), "terraform-provider-skelvane")
        out = subprocess.run([plugin, "-neighbours"], capture_output=True, text=True, timeout=60,
                             check=True)
        _NEIGHBOURS = json.loads(out.stdout)
    return _NEIGHBOURS


def skelvane_workspace(main_tf, trace=True, env=None, files=None):
    """A workspace for the real provider (SKELVANE_E2E_PLUGIN_DIR). `main_tf` is the body after
    the `terraform` block, which is added here. TRACE logging is on by default so that tests can
    check the log for errors and consistency warnings."""
    return Workspace(_env_dir("SKELVANE_E2E_PLUGIN_DIR"), REQUIRED_PROVIDERS + main_tf,
                     files=files, trace=trace, env=env)


def certificates(*ids):
    """A fake cloud's start configuration holding SSL certificates of these IDs: what a
    configuration names by ID without making it (the cloud refuses a certificate it does not
    hold)."""
    return {"seed": {"ssl_certificates": [{"fqdn_id": i} for i in ids]}}


def fake_cloud(scratch_dir, config=None):
    """The fake cloud as a context manager (tests/fakecloud's FakeCloudProcess); its env() gives
    the provider's environment: API domain, CA file and credentials."""
    path = _env_dir("SKELVANE_E2E_FAKECLOUD_DIR")
    if path not in sys.path:
        sys.path.insert(0, path)
    from fakecloudctl import FakeCloudProcess  # noqa: E402 (found through the env path)
    return FakeCloudProcess(scratch_dir, config=config)


class TerraformTestCase(unittest.TestCase):
    """Base class: workspaces are cleaned up after each test; failures print the whole run."""

    def closed_port(self):
        """A loopback port that refuses connections: bound, never listening, and held until the
        test ends, so that no other socket of a busy machine takes it meanwhile."""
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        self.addCleanup(sock.close)
        return sock.getsockname()[1]

    def scratch_dir(self):
        """A fresh folder removed after the test (e.g. for the fake cloud's files)."""
        d = tempfile.mkdtemp(prefix="skelvane-e2e-")
        if not os.environ.get("SKELVANE_E2E_KEEP"):
            self.addCleanup(shutil.rmtree, d, True)
        return d

    def workspace(self, *args, **kwargs):
        ws = Workspace(*args, **kwargs)
        self.addCleanup(ws.cleanup)
        return ws

    def provider_workspace(self, main_tf, **kwargs):
        ws = skelvane_workspace(main_tf, **kwargs)
        self.addCleanup(ws.cleanup)
        return ws

    def write_main_tf(self, ws, main_tf):
        """Replaces the workspace's main.tf with `main_tf` after the `terraform` block, as
        provider_workspace wrote it (for the next step of a walk through one workspace)."""
        ws.write("main.tf", REQUIRED_PROVIDERS + main_tf)

    # --- running terraform ----------------------------------------------------------------

    def assertRunOk(self, result):
        self.assertEqual(result.returncode, 0, str(result))

    def run_ok(self, ws, *args):
        """Runs `terraform <args>`, asserts that it succeeded and returns its Result."""
        r = ws.run(*args)
        self.assertRunOk(r)
        return r

    def run_fails(self, ws, *args):
        """Runs `terraform <args>`, asserts that it failed (exit 1) and returns its Result."""
        r = ws.run(*args)
        self.assertEqual(r.returncode, 1, str(r))
        return r

    def plan_exit(self, ws, code):
        """Runs `terraform plan -detailed-exitcode`, asserts its exit code (0: no changes,
        2: changes) and returns its Result."""
        r = ws.run("plan", "-detailed-exitcode")
        self.assertEqual(r.returncode, code, str(r))
        return r

    def plan_changes(self, ws, *args):
        """Runs `terraform plan <args>` into a plan file and returns what it shows by resource
        address: each the JSON plan's `change` (actions, before, after, after_unknown,
        replace_paths)."""
        self.run_ok(ws, "plan", "-out=step.tfplan", *args)
        doc = json.loads(self.run_ok(ws, "show", "-json", "step.tfplan").stdout)
        return {rc["address"]: rc["change"] for rc in doc.get("resource_changes", [])}

    def run_until(self, ws, fc, args, *steps):
        """Starts `terraform <args>` and walks `steps`, pairs (when, then): once the fake
        cloud's request log satisfies `when(log)` (or `when(log, running)`, for a condition on
        what the command has printed too: Running.output_so_far), runs `then(running)` (e.g.
        Running.interrupt, or a settle of the fake), then the next pair; then waits for the
        command and returns its Result. A command that ends first is returned as it ended,
        without the steps left."""
        running = ws.start(*args)
        steps = list(steps)
        try:
            takes = None
            while steps and not running.done():
                when, then = steps[0]
                if takes is None:
                    takes = len(inspect.signature(when).parameters)
                if when(*(self.request_log(fc), running)[:takes]):
                    then(running)
                    steps.pop(0)
                    takes = None
                    continue
                time.sleep(0.05)
        except BaseException:
            running.proc.kill()
            running.wait()
            raise
        return running.wait()

    def own_log(self, ws, suffix):
        """The TRACE log of the next runs goes to a file of its own (a step that may fail logs its
        errors there); the returned function puts the main log back."""
        main_log, ws.log_path = ws.log_path, ws.log_path + suffix
        return lambda: setattr(ws, "log_path", main_log)

    # --- the state ------------------------------------------------------------------------

    def state_instance(self, ws, address):
        """The first instance (attributes, status, ...) of the resource at `address`
        ("skelvane_key_pair.k", "data.skelvane_image.i") in the workspace's state, or None."""
        mode, rest = ("data", address[5:]) if address.startswith("data.") else ("managed", address)
        type_, name = rest.split(".", 1)
        for r in (ws.state() or {"resources": []})["resources"]:
            if r["type"] == type_ and r["name"] == name and r["mode"] == mode and r["instances"]:
                return r["instances"][0]
        return None

    def attributes(self, ws, address):
        """The attributes of the resource at `address` in the state; fails the test when the
        state has no such resource."""
        instance = self.state_instance(ws, address)
        if instance is None:
            self.fail("%s is not in the state" % address)
        return instance["attributes"]

    # --- the fake cloud -------------------------------------------------------------------

    def request_log(self, fc):
        """The fake cloud's request log: one {"seq", "action", "params": [[name, value], ...]}
        per call, in the order the calls arrived ("seq" rising). A call made after another's
        answer comes after it; calls Terraform makes at once (several resources, -parallelism)
        are in no set order."""
        return fc.control("GET", "/_fake/requests")["requests"]

    def clear_requests(self, fc):
        """Empties the fake cloud's request log (to look at one step's calls alone); a call
        still being answered is not logged after it."""
        fc.control("DELETE", "/_fake/requests")

    def requests(self, fc, action):
        """The parameters (a dict) of every logged call of `action`, in the order they arrived."""
        return [dict(e["params"]) for e in self.request_log(fc) if e["action"] == action]

    def writes(self, fc):
        """The logged calls but those that only read (READS), in the order they arrived, and
        empties the log: what one step sent to change the cloud."""
        out = [e for e in self.request_log(fc) if not READS.match(e["action"])]
        self.clear_requests(fc)
        return out

    def cloud_objects(self, fc, kind, key):
        """The fake cloud's objects of `kind` (a section of /_fake/state, e.g. "key_pairs"),
        as a dict by their field `key` (e.g. "key_name")."""
        return {o[key]: o for o in fc.control("GET", "/_fake/state")[kind]}

    def assertOnlyStateFunctionWarnings(self, ws, attribute, expected_errors=()):
        """No errors in the TRACE log but the expected ones, and at least one consistency
        problem, every one of them about `attribute`, whose state function plans a value other
        than the configured one (Terraform tolerates it from a legacy-type-system provider)."""
        errors = [l for l in ws.log_errors() if not any(e in l for e in expected_errors)]
        self.assertEqual(errors, [], "errors in the TRACE log")
        problems = ws.consistency_problems()
        self.assertTrue(problems, "the state function's warning was expected")
        others = [p for p in problems if not p.startswith("- .%s: planned value" % attribute)]
        self.assertEqual(others, [], "consistency warnings beyond the state function's")

    def assertCleanLog(self, ws):
        """No [ERROR] lines, no consistency warnings and no warning about the provider in the
        TRACE log, and no credential of the run: neither key the workspace's environment gives
        the provider, nor a request's signature, access key or token in a signing field that is
        not masked."""
        self.assertEqual(ws.log_errors(), [], "errors in the TRACE log")
        self.assertEqual(ws.consistency_warnings(), [], "consistency warnings in the TRACE log")
        self.assertEqual(ws.provider_warnings(), [], "warnings about the provider in the TRACE log")
        log = ws.trace_log()
        for name in ("SKELVANE_ACCESS_KEY_ID", "SKELVANE_SECRET_ACCESS_KEY",
                     "SKELVANE_STORAGE_ACCESS_KEY_ID", "SKELVANE_STORAGE_SECRET_ACCESS_KEY"):
            value = ws.extra_env.get(name, "")
            if len(value) >= 4:
                self.assertNotIn(value, log, "%s's value in the TRACE log" % name)
        self.assertEqual(UNMASKED_SIGNING_FIELD.findall(log), [],
                         "a signing field in the clear in the TRACE log")
