#!/usr/bin/env python3
"""`terraform plan` of 1,000 instances of the framework's test resource against the same
configuration written with Terraform's built-in `terraform_data` (no plugin at all), measured in
one run, interleaved, as medians. Prints both figures and their ratio.

    plan_bench.py PLUGIN_DIR [--count N] [--runs R]

PLUGIN_DIR holds the framework's test provider (build/<x>/tests/e2e/testprovider/plugin; the
bench_plan target passes it). Offline: the CLI configuration holds only dev_overrides,
TF_CLI_CONFIG_FILE is always set, CHECKPOINT_DISABLE=1, `terraform init` is never run.

Two scenarios: a fresh plan (nothing in the state: every instance planned for creation) and a
plan over an applied state (every instance upgraded, refreshed and planned as unchanged).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PROVIDER = "registry.terraform.io/skelvane/skelvane"

SKELVANE = """terraform {
  required_providers {
    skelvane = { source = "skelvane/skelvane" }
  }
}
provider "skelvane" {}
resource "skelvane_item" "r" {
  count = %(count)d
  name  = "n${count.index}"
  image = "img"
  size  = 2
  tags  = { index = tostring(count.index) }
}
"""

BUILTIN = """resource "terraform_data" "r" {
  count = %(count)d
  input = {
    name  = "n${count.index}"
    image = "img"
    size  = 2
    tags  = { index = tostring(count.index) }
  }
}
"""


class Bench:
    def __init__(self, plugin_dir, name, config):
        self.root = tempfile.mkdtemp(prefix="skelvane-bench-%s-" % name)
        self.dir = os.path.join(self.root, "work")
        os.makedirs(self.dir)
        os.makedirs(os.path.join(self.root, "home"))
        cli = os.path.join(self.root, "cli.tfrc")
        with open(cli, "w") as f:
            f.write('provider_installation {\n  dev_overrides {\n    "%s" = %s\n  }\n}\n'
                    'disable_checkpoint = true\n' % (PROVIDER, json.dumps(plugin_dir)))
        with open(os.path.join(self.dir, "main.tf"), "w") as f:
            f.write(config)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.path.join(self.root, "home"),
            "TF_CLI_CONFIG_FILE": cli,
            "TF_DATA_DIR": os.path.join(self.root, "tfdata"),
            "CHECKPOINT_DISABLE": "1",
            "TF_IN_AUTOMATION": "1",
            "TF_INPUT": "0",
            "SKELVANE_TESTPROVIDER_STORE": os.path.join(self.root, "store.json"),
        }

    def run(self, *args):
        start = time.monotonic()
        proc = subprocess.run(["terraform"] + list(args) + ["-no-color", "-input=false"],
                              cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True)
        elapsed = time.monotonic() - start
        if proc.returncode not in (0, 2):
            sys.exit("terraform %s failed:\n%s\n%s" % (" ".join(args), proc.stdout, proc.stderr))
        return elapsed

    def plan(self):
        return self.run("plan", "-lock=false", "-detailed-exitcode", "-parallelism=10")

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def measure(a, b, runs):
    ta, tb = [], []
    for _ in range(runs):
        ta.append(a.plan())
        tb.append(b.plan())
    return statistics.median(ta), statistics.median(tb)


def report(title, ours, builtin):
    print("%-34s framework %7.3f s   terraform_data %7.3f s   ratio %.2fx"
          % (title, ours, builtin, ours / builtin))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plugin_dir")
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    if shutil.which("terraform") is None:
        print("SKIPPED: terraform not found on PATH")
        return 0
    plugin_dir = os.path.abspath(args.plugin_dir)
    ours = Bench(plugin_dir, "framework", SKELVANE % {"count": args.count})
    builtin = Bench(plugin_dir, "builtin", BUILTIN % {"count": args.count})
    try:
        ours.plan(), builtin.plan()  # warm the file cache
        fresh = measure(ours, builtin, args.runs)
        report("plan, %d new instances:" % args.count, *fresh)
        ours.run("apply", "-auto-approve", "-lock=false")
        builtin.run("apply", "-auto-approve", "-lock=false")
        applied = measure(ours, builtin, args.runs)
        report("plan, %d applied instances:" % args.count, *applied)
    finally:
        ours.cleanup()
        builtin.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
