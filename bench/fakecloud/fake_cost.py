#!/usr/bin/env python3
"""What the fake cloud's own CPU costs per request with many objects in the account, for one or
more trees side by side (run by run).

    fake_cost.py FAKE_DIR [FAKE_DIR ...] [--objects N] [--calls C] [--runs R]
                 [--plugin-dir DIR --count K]

FAKE_DIR is a tree's tests/fakecloud. Each run starts that fake with N objects seeded (key pairs,
instances and volumes, a third each) and measures, from /proc, the fake process's CPU (user +
system) against the wall time of:
- a burst: C rounds of DescribeKeyPairs and DescribeInstances naming one object each,
  ImportKeyPair and DeleteKeyPair of a new one, and a failing DeleteVolume (a volume that is not
  there), over one signed keep-alive connection;
- with --plugin-dir (the real provider, build/<x>/provider): `terraform apply` of K key pairs
  into that account (the end-to-end harness, offline).
Prints per tree the medians: CPU per call in the burst, and the fake's CPU as a share of wall.
"""

import argparse
import http.client
import json
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
KEY = "c3NoLWVkMjU1MTkgQUFBQUMzTnphQzFsWkRJMU5URTVBQUFBSUJlbmNo"

CONFIG = """
provider "skelvane" {}
resource "skelvane_key_pair" "k" {
  count      = %(count)d
  key_name   = "applykey${count.index}"
  public_key = "%(key)s"
}
"""


def seed(objects):
    third = objects // 3
    return {"seed": {
        "key_pairs": [{"key_name": "seedkey%d" % i, "public_key_material": KEY}
                      for i in range(objects - 2 * third)],
        "instances": [{"instance_id": "seedvm%d" % i} for i in range(third)],
        "volumes": [{"volume_id": "seedvol%d" % i} for i in range(third)]}}


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Caller:
    """Signed computing calls over one keep-alive connection to the fake `fc`: call(action,
    **params) -> (HTTP status, body bytes). `core` is the tree's cloud.core (its signer)."""

    def __init__(self, fc, core):
        self.core = core
        self.host = "jp-east-1.computing.api.localhost:%d" % fc.port
        context = ssl.create_default_context(cafile=fc.ca)
        self.conn = http.client.HTTPSConnection("127.0.0.1", fc.port, context=context,
                                                timeout=120)

    def __call__(self, action, **params):
        params.update({"Action": action, "Version": "3.0", "AccessKeyId": "FAKEACCESSKEY",
                       "SignatureVersion": "2", "SignatureMethod": "HmacSHA256",
                       "Timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())})
        pairs = sorted(params.items())
        pairs.append(("Signature", self.core.sigv2_signature(
            "FAKESECRETKEY", self.core.sigv2_string_to_sign("POST", self.host, "/api/", pairs))))
        self.conn.request("POST", "/api/", body=urllib.parse.urlencode(pairs), headers={
            "Host": self.host, "Content-Type": "application/x-www-form-urlencoded"})
        resp = self.conn.getresponse()
        return resp.status, resp.read()

    def close(self):
        self.conn.close()


def burst(fc, core, calls, objects):
    """(calls made, wall seconds, the fake's CPU seconds)."""
    caller = Caller(fc, core)

    def call(action, **params):
        return caller(action, **params)[0]

    third = objects // 3
    made = 0
    cpu0, wall0 = cpu_seconds(fc.process.pid), time.monotonic()
    for i in range(calls):
        statuses = [
            call("DescribeKeyPairs", **{"KeyName.1": "seedkey%d" % (i % (objects - 2 * third))}),
            call("DescribeInstances", **{"InstanceId.1": "seedvm%d" % (i % max(third, 1))}),
            call("ImportKeyPair", KeyName="burstkey%d" % i, PublicKeyMaterial=KEY),
            call("DeleteKeyPair", KeyName="burstkey%d" % i),
            call("DeleteVolume", VolumeId="novolume%d" % i)]
        if statuses != [200, 200, 200, 200, 400]:
            sys.exit("unexpected answers %s" % statuses)
        made += len(statuses)
    wall, cpu = time.monotonic() - wall0, cpu_seconds(fc.process.pid) - cpu0
    caller.close()
    return made, wall, cpu


def apply(fc, plugin_dir, config):
    """(wall seconds of `terraform apply` of `config`, the fake's CPU seconds in it)."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    import harness  # noqa: E402
    ws = harness.Workspace(plugin_dir, harness.REQUIRED_PROVIDERS + config, env=fc.env())
    try:
        cpu0, wall0 = cpu_seconds(fc.process.pid), time.monotonic()
        r = ws.run("apply", "-auto-approve", "-lock=false", "-parallelism=10")
        wall, cpu = time.monotonic() - wall0, cpu_seconds(fc.process.pid) - cpu0
        if not r.ok:
            sys.exit(str(r))
        return wall, cpu
    finally:
        ws.cleanup()


def run_in_tree(tree, config, measure, start_timeout=30):
    """Prints as JSON what measure(fc, core) gives against a fake cloud of the tree `tree` (its
    tests/fakecloud) started with `config`; run in a process of its own, as each tree's modules
    have the same names."""
    sys.path.insert(0, tree)
    from fakecloudctl import FakeCloudProcess  # noqa: E402
    from cloud import core  # noqa: E402
    root = tempfile.mkdtemp(prefix="skelvane-fake-cost-")
    try:
        with FakeCloudProcess(root, config=config, start_timeout=start_timeout) as fc:
            print(json.dumps(measure(fc, core)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


def one(args):
    """A run of one tree."""
    def measure(fc, core):
        out = {"burst": burst(fc, core, args.calls, args.objects)}
        if args.plugin_dir:
            out["apply"] = apply(fc, args.plugin_dir, CONFIG % {"count": args.count, "key": KEY})
        return out
    return run_in_tree(args.one, seed(args.objects), measure)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fake_dir", nargs="*")
    ap.add_argument("--objects", type=int, default=1000)
    ap.add_argument("--calls", type=int, default=100)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--plugin-dir")
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--one", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.one:
        return one(args)
    if args.plugin_dir and shutil.which("terraform") is None:
        sys.exit("terraform is not on the PATH")
    results = {d: [] for d in args.fake_dir}
    for _ in range(args.runs):
        for fake_dir in args.fake_dir:
            cmd = [sys.executable, os.path.abspath(__file__), "--one", os.path.abspath(fake_dir),
                   "--objects", str(args.objects), "--calls", str(args.calls),
                   "--count", str(args.count)]
            if args.plugin_dir:
                cmd += ["--plugin-dir", os.path.abspath(args.plugin_dir)]
            env = dict(os.environ, SKELVANE_E2E_FAKECLOUD_DIR=os.path.abspath(fake_dir))
            out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, env=env, text=True)
            results[fake_dir].append(json.loads(out.stdout.strip().splitlines()[-1]))
    print("load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
    for fake_dir, rows in results.items():
        made = rows[0]["burst"][0]
        per_call = statistics.median(r["burst"][2] / r["burst"][0] * 1000 for r in rows)
        share = statistics.median(r["burst"][2] / r["burst"][1] for r in rows)
        wall = statistics.median(r["burst"][1] for r in rows)
        line = ("%s: %d objects; burst of %d calls %.2f s wall, fake CPU %.2f ms a call (%.0f %% "
                "of wall)" % (fake_dir, args.objects, made, wall, per_call, share * 100))
        if args.plugin_dir:
            a_wall = statistics.median(r["apply"][0] for r in rows)
            a_cpu = statistics.median(r["apply"][1] for r in rows)
            a_share = statistics.median(r["apply"][1] / r["apply"][0] for r in rows)
            line += ("; apply of %d key pairs %.2f s wall, fake CPU %.2f s (%.0f %% of wall)"
                     % (args.count, a_wall, a_cpu, a_share * 100))
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
