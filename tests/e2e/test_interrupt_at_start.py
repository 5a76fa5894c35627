"""A Ctrl-C at the start of a plan, under the real terraform.

Terraform starts a fresh plugin process for each phase, and a Ctrl-C reaches the whole process
group: it may find a plugin at any step of its start (its libraries' initialisers, its static
initialisers, building the provider, before or after its handshake). From its first step the
plugin ignores SIGINT, and from then on it never dies of one: Terraform's own stop ends the run
(or the plan ends before the stop mattered), never a plugin that is gone.

Before that first step no code of the plugin has run: the host's child between its fork and its
exec, the kernel's exec, the loader mapping and relocating the executable (a wait for a core on a
busy machine may stretch each). A Ctrl-C there ends the process, as it would any program, and
Terraform reports a plugin that wrote no handshake ("Failed to read any lines from plugin's
stdout", under "Failed to load plugin schemas" when it was the schema's process). Nothing is lost:
the process never took a call, so nothing of it reached the cloud, and the next command runs as
usual. Whether a process had taken that first step is read from the kernel (its ignored signals)
just before the Ctrl-C, never guessed from the time since its start.

Two ways in: every plugin process of a plan interrupted from its first steps to its end (a
preloaded library sends it SIGINT; Terraform gets none and plans as usual), which fails when
ignoring is not the plugin's first step; and one SIGINT to the process group at several moments
of the plugins' start, which ends as above whatever it meets.
"""

import os
import re
import subprocess
import time

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "lan" {
  private_lan_name = "startlan1"
  cidr_block       = "192.168.90.0/24"
}
"""

# What a plugin that died tells the user (and the host's log); none may show, but for a plugin
# the Ctrl-C ended before its first step, which shows the first three (START_DEATH).
PLUGIN_DEATH = ("Unrecognized remote plugin message", "Failed to load plugin schemas",
                "signal: interrupt", "Plugin did not respond")
START_DEATH = PLUGIN_DEATH[:3]
NO_HANDSHAKE = "Failed to read any lines from plugin's stdout"
# The host's records of a plugin process it started, and of one that a signal ended.
STARTED = re.compile(r"plugin started: path=\S+ pid=(\d+)")
DIED = re.compile(r'plugin process exited: plugin=\S+ id=(\d+) error="signal: interrupt"')
SIGINT_BIT = 1 << 1  # SIGINT is 2: bit 1 of /proc's signal masks


class PluginsOf:
    """The plugin processes of one command, followed in its TRACE log, where the host records
    each it starts (a look there costs far less than one through every process of a busy
    machine)."""

    def __init__(self, ws):
        self.path = ws.log_path
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0
        self.parent = None  # the command's process ID, once started

    def log(self):
        """The command's part of the log."""
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                return f.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def started(self):
        """The process IDs of the plugins started so far, in order."""
        return [int(pid) for pid in STARTED.findall(self.log())]

    def running(self):
        """Those still running, each with whether it ignores SIGINT: {pid: ignores}."""
        found = {}
        for pid in self.started():
            try:
                with open("/proc/%d/stat" % pid) as f:
                    stat = f.read()
                state, ppid = stat[stat.rindex(")") + 2:].split()[:2]
                if int(ppid) != self.parent or state == "Z":
                    continue
                with open("/proc/%d/status" % pid) as f:
                    ignored = next(l for l in f if l.startswith("SigIgn:")).split()[1]
            except (OSError, StopIteration):
                continue
            found[pid] = bool(int(ignored, 16) & SIGINT_BIT)
        return found


class InterruptAtStartTest(harness.TerraformTestCase):
    def assertNoPluginDied(self, log, r, label, allowed=()):
        for text in PLUGIN_DEATH:
            if text in allowed:
                continue
            self.assertNotIn(text, r.stdout + r.stderr, "%s\n%s" % (label, r))
            self.assertEqual([l for l in log.splitlines() if text in l], [], label)

    def test_plugins_interrupted_from_their_first_steps(self):
        preload = os.environ.get("SKELVANE_E2E_INTERRUPT_FROM_START")
        self.assertTrue(preload and os.path.isfile(preload),
                        "SKELVANE_E2E_INTERRUPT_FROM_START must name the preloaded library")
        with harness.fake_cloud(self.scratch_dir()) as fc:
            env = dict(fc.env(), LD_PRELOAD=preload)
            ws = self.provider_workspace(CONFIG, env=env)
            r = self.run_ok(ws, "plan")
            self.assertIn("Plan: 1 to add", r.stdout)
            self.assertNoPluginDied(ws.trace_log(), r, "plan")
            self.assertFalse(self.writes(fc))

    def wait_interrupted(self, running, plugins, label):
        """The command's Result after its Ctrl-C. Terraform 1.11 may hang when its stop meets the
        walk closing its plugins (the two wait on each other's lock), every plugin gone by then;
        the user's second Ctrl-C ends it, as here. A hang with a plugin still there is ours."""
        try:
            return running.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.assertEqual(plugins.running(), {},
                             "%s: a plugin is still running a minute after the Ctrl-C" % label)
            running.interrupt_group()
            r = running.wait(timeout=60)
            self.assertIn("Two interrupts received", r.stdout + r.stderr, str(r))
            return r

    def test_ctrl_c_to_the_group_while_plugins_start(self):
        # The moments: as soon as the run's first, second, third plugin process exists, and a
        # little later in its start (whatever each then meets: the loader, its initialisers, the
        # provider's construction, the handshake, the first calls).
        moments = [(n, after) for n in (1, 2, 3) for after in (0, 0.002, 0.005, 0.01)]
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(CONFIG, env=fc.env())
            for nth, after in moments:
                label = "plugin %d started, %.3f s later" % (nth, after)
                with self.subTest(label):
                    plugins = PluginsOf(ws)
                    running = ws.start("plan", own_group=True)
                    plugins.parent = running.proc.pid
                    while not running.done() and len(plugins.started()) < nth:
                        time.sleep(0.0005)
                    time.sleep(after)
                    # Which plugins had taken their first step: each stays so from then on.
                    ignoring = {pid for pid, ignores in plugins.running().items() if ignores}
                    interrupted = not running.done()
                    if interrupted:
                        running.interrupt_group()
                        r = self.wait_interrupted(running, plugins, label)
                    else:
                        r = running.wait()
                    log = plugins.log()
                    died = set(map(int, DIED.findall(log)))
                    self.assertFalse(died & ignoring,
                                     "%s: plugins %s died of the Ctrl-C though they ignored it\n%s"
                                     % (label, sorted(died & ignoring), r))
                    if died:
                        # Ended before their first step: the host says they wrote no handshake.
                        self.assertEqual(r.returncode, 1, str(r))
                        self.assertIn(NO_HANDSHAKE, r.stderr, str(r))
                        self.assertNoPluginDied(log, r, label, allowed=START_DEATH)
                    else:
                        self.assertNoPluginDied(log, r, label)
                        if r.returncode != 0:
                            self.assertTrue(interrupted, str(r))
                            self.assertIn("Interrupt received", r.stdout + r.stderr, str(r))
                    self.assertFalse(self.writes(fc), label)
            # Nothing an interrupted start did stays in the way of the next run.
            r = self.run_ok(ws, "plan")
            self.assertIn("Plan: 1 to add", r.stdout)


if __name__ == "__main__":
    harness.main()
