#!/usr/bin/env python3
"""`terraform plan` of 1,000 instances of the framework's test resource against the same
configuration written with Terraform's built-in `terraform_data` (no plugin at all), measured in
one run, interleaved, as medians. Prints both figures and their ratio.

    plan_bench.py PLUGIN_DIR [PLUGIN_DIR ...] [--count N] [--runs R] [--key-pairs] [--cpus 0,1]

PLUGIN_DIR holds the framework's test provider (build/<x>/tests/e2e/testprovider/plugin; the
bench_plan target passes it). Offline: the CLI configuration holds only dev_overrides,
TF_CLI_CONFIG_FILE is always set, CHECKPOINT_DISABLE=1, `terraform init` is never run.

Two scenarios: a fresh plan (nothing in the state: every instance planned for creation) and a
plan over an applied state (every instance upgraded, refreshed and planned as unchanged).

With --key-pairs, each PLUGIN_DIR holds the real provider (build/<x>/provider) and the
configuration is of `skelvane_key_pair` (fresh plan only: an applied state needs the cloud).
Several PLUGIN_DIRs (builds before and after a change) are measured in turn, run by run. Each
plugin process runs under GNU time, so the peak RSS of the plugin processes of every plan is
printed too, and Terraform's own CPU (the command's less its plugin processes').
"""

import argparse
import json
import os
import resource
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

KEY_PAIRS = """terraform {
  required_providers {
    skelvane = { source = "skelvane/skelvane" }
  }
}
provider "skelvane" {
  access_key = "AKIDBENCH"
  secret_key = "bench-secret"
  region     = "jp-east-1"
}
resource "skelvane_key_pair" "r" {
  count       = %(count)d
  key_name    = "benchkey${count.index}"
  public_key  = "c3NoLWVkMjU1MTkgQUFBQUMzTnphQzFsWkRJMU5URTVBQUFBSUJlbmNo"
  description = "bench ${count.index}"
}
"""

BUILTIN_KEY_PAIRS = """resource "terraform_data" "r" {
  count = %(count)d
  input = {
    key_name    = "benchkey${count.index}"
    public_key  = "c3NoLWVkMjU1MTkgQUFBQUMzTnphQzFsWkRJMU5URTVBQUFBSUJlbmNo"
    description = "bench ${count.index}"
  }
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


def workspace(root, launch, config):
    """Makes under `root` a Terraform working directory holding `config`, whose CLI
    configuration points the provider at a wrapper that runs the shell command `launch` (the
    plugin executable, possibly under a measuring tool) with Terraform's arguments. Returns the
    directory and the environment to run `terraform` in (offline: dev_overrides only, no
    checkpoint, no input)."""
    work = os.path.join(root, "work")
    os.makedirs(work)
    os.makedirs(os.path.join(root, "home"))
    wrapper_dir = os.path.join(root, "plugin")
    os.makedirs(wrapper_dir)
    wrapper = os.path.join(wrapper_dir, "terraform-provider-skelvane")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec %s "$@"\n' % launch)
    os.chmod(wrapper, 0o755)
    cli = os.path.join(root, "cli.tfrc")
    with open(cli, "w") as f:
        f.write('provider_installation {\n  dev_overrides {\n    "%s" = %s\n  }\n}\n'
                'disable_checkpoint = true\n' % (PROVIDER, json.dumps(wrapper_dir)))
    with open(os.path.join(work, "main.tf"), "w") as f:
        f.write(config)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.path.join(root, "home"),
        "TF_CLI_CONFIG_FILE": cli,
        "TF_DATA_DIR": os.path.join(root, "tfdata"),
        "CHECKPOINT_DISABLE": "1",
        "TF_IN_AUTOMATION": "1",
        "TF_INPUT": "0",
        "SKELVANE_TESTPROVIDER_STORE": os.path.join(root, "store.json"),
    }
    return work, env


def terraform(work, env, *args):
    """Runs `terraform ARGS` in `work`; exits with its output when it fails (2, a plan with
    changes, is a success)."""
    proc = subprocess.run(["terraform"] + list(args) + ["-no-color", "-input=false"],
                          cwd=work, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    if proc.returncode not in (0, 2):
        sys.exit("terraform %s failed:\n%s\n%s" % (" ".join(args), proc.stdout, proc.stderr))


PLAN = ("plan", "-lock=false", "-detailed-exitcode", "-parallelism=10")


class Bench:
    def __init__(self, plugin_dir, name, config):
        self.root = tempfile.mkdtemp(prefix="skelvane-bench-%s-" % name)
        # The plugin runs under GNU time, which appends each process's peak RSS to a file.
        self.rss_file = os.path.join(self.root, "rss")
        self.dir, self.env = workspace(self.root, '/usr/bin/time -a -o %s -f "%%M %%U %%S" %s' % (
            json.dumps(self.rss_file),
            json.dumps(os.path.join(plugin_dir, "terraform-provider-skelvane"))), config)

    def run(self, *args):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        terraform(self.dir, self.env, *args)
        elapsed = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        # The command's CPU, its plugin processes' included (Terraform waits for them).
        self.command_cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
        return elapsed

    def plan(self):
        return self.run(*PLAN)

    def plugin_figures(self):
        """The largest peak RSS (MB) of the plugin processes since the last call, and their
        CPU seconds (user + system) in all."""
        rss, cpu = [0.0], 0.0
        try:
            with open(self.rss_file) as f:
                for line in f:
                    fields = line.split()
                    if len(fields) == 3 and fields[0].isdigit():
                        rss.append(int(fields[0]) / 1024.0)
                        cpu += float(fields[1]) + float(fields[2])
            os.remove(self.rss_file)
        except FileNotFoundError:
            pass
        return max(rss), cpu

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def measure(benches, builtin, runs):
    """Medians of plan time per bench and for terraform_data, and per bench the medians of the
    plugin's peak RSS and CPU seconds and of Terraform's own CPU seconds (the command's less its
    plugin processes'; for terraform_data, the command's)."""
    times = {b: [] for b in benches + [builtin]}
    own_cpu = {b: [] for b in benches + [builtin]}
    figures = {b: [] for b in benches}
    for _ in range(runs):
        for b in benches + [builtin]:
            times[b].append(b.plan())
            plugin_cpu = 0.0
            if b is not builtin:
                figures[b].append(b.plugin_figures())
                plugin_cpu = figures[b][-1][1]
            own_cpu[b].append(b.command_cpu - plugin_cpu)
    return ({b: statistics.median(v) for b, v in times.items()},
            {b: (statistics.median(f[0] for f in v), statistics.median(f[1] for f in v),
                 statistics.median(own_cpu[b]))
             for b, v in figures.items()},
            statistics.median(own_cpu[builtin]))


def report(title, names, benches, builtin, measured):
    times, figures, builtin_cpu = measured
    for name, b in zip(names, benches):
        print("%s %s\n    %.3f s, terraform_data %.3f s, ratio %.2fx; plugin peak RSS %.1f MB, "
              "plugin CPU %.2f s; Terraform's own CPU %.2f s (terraform_data %.2f s)" % (
                  title, name, times[b], times[builtin], times[b] / times[builtin], *figures[b],
                  builtin_cpu))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plugin_dir", nargs="+")
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--key-pairs", action="store_true",
                    help="plan skelvane_key_pair with the real provider (fresh plan only)")
    ap.add_argument("--cpus", default="", help="CPUs to pin Terraform and the plugins to")
    args = ap.parse_args()
    if shutil.which("terraform") is None:
        print("SKIPPED: terraform not found on PATH")
        return 0
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})
    config, builtin_config = (KEY_PAIRS, BUILTIN_KEY_PAIRS) if args.key_pairs else (SKELVANE, BUILTIN)
    names = [os.path.abspath(d) for d in args.plugin_dir]
    benches = [Bench(d, "plugin%d" % i, config % {"count": args.count})
               for i, d in enumerate(names)]
    builtin = Bench(names[0], "builtin", builtin_config % {"count": args.count})
    try:
        for b in benches + [builtin]:  # warm the file cache
            b.plan()
            b.plugin_figures()
        print("load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
        report("plan, %d new instances:" % args.count, names, benches, builtin,
               measure(benches, builtin, args.runs))
        if not args.key_pairs:
            for b in benches + [builtin]:
                b.run("apply", "-auto-approve", "-lock=false")
                b.plugin_figures()
            report("plan, %d applied instances:" % args.count, names, benches, builtin,
                   measure(benches, builtin, args.runs))
        print("load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
    finally:
        for b in benches + [builtin]:
            b.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
