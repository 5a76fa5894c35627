"""A Ctrl-C at the start of a plan, under the real terraform.

Terraform starts a fresh plugin process for each phase, and a Ctrl-C reaches the whole process
group: it may find a plugin at any step of its start (its libraries' initialisers, its static
initialisers, building the provider, before or after its handshake). The plugin never dies of
it: Terraform's own stop ends the run (or the plan ends before the stop mattered), never a
plugin that is gone ("Unrecognized remote plugin message", "Failed to load plugin schemas").

Two ways in: every plugin process of a plan interrupted from its first steps to its end (a
preloaded library sends it SIGINT; Terraform gets none and plans as usual), and one SIGINT to the
process group at several moments of the plugins' start.
"""

import os
import time

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_private_lan" "lan" {
  private_lan_name = "startlan1"
  cidr_block       = "192.168.90.0/24"
}
"""

# What a plugin that died tells the user (and the host's log); none may show.
PLUGIN_DEATH = ("Unrecognized remote plugin message", "Failed to load plugin schemas",
                "signal: interrupt", "Plugin did not respond")


def has_run(pid):
    """Whether process `pid` has begun to run its executable: the loader has mapped the C library
    into it. Between an exec and that (the kernel's work, or a wait for a core on a busy machine)
    no code of the plugin has run that could keep it from a SIGINT."""
    try:
        with open("/proc/%d/maps" % pid) as f:
            return "/libc.so" in f.read()
    except OSError:
        return False


def plugin_children(pid):
    """The process IDs of the plugin processes `pid` has started (its children named so) that have
    begun to run (has_run)."""
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == pid and name.startswith("terraform-prov") and has_run(int(entry)):
            found.add(int(entry))
    return found


class InterruptAtStartTest(harness.TerraformTestCase):
    def assertNoPluginDied(self, ws, r, label):
        log = ws.trace_log()
        for text in PLUGIN_DEATH:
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
            self.assertNoPluginDied(ws, r, "plan")
            self.assertFalse(self.writes(fc))

    def test_ctrl_c_to_the_group_while_plugins_start(self):
        # The moments: as soon as the run's first, second, third plugin process exists, and a
        # little later in its start (whatever each then meets: its initialisers, the provider's
        # construction, the handshake, the first calls).
        moments = [(n, after) for n in (1, 2, 3) for after in (0, 0.002, 0.005, 0.01)]
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(CONFIG, env=fc.env())
            for nth, after in moments:
                label = "plugin %d started, %.3f s later" % (nth, after)
                with self.subTest(label):
                    running = ws.start("plan", own_group=True)
                    seen = set()
                    while not running.done() and len(seen) < nth:
                        seen |= plugin_children(running.proc.pid)
                        time.sleep(0.0005)
                    time.sleep(after)
                    interrupted = not running.done()
                    if interrupted:
                        running.interrupt_group()
                    r = running.wait(timeout=120)
                    self.assertNoPluginDied(ws, r, label)
                    if r.returncode != 0:
                        self.assertTrue(interrupted, str(r))
                        self.assertIn("Interrupt received", r.stdout + r.stderr, str(r))
                    self.assertFalse(self.writes(fc), label)


if __name__ == "__main__":
    harness.main()
