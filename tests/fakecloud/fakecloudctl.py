#!/usr/bin/env python3
"""Starts and stops the fake cloud for tests and scripts.

From Python:

    with FakeCloudProcess("/tmp/work") as fc:
        env = fc.env()                      # what a client needs
        fc.control("POST", "/_fake/faults", {"action": "RunInstances", "kind": "server"})

From a shell (the server exits by itself when the calling shell is gone, or
after --max-lifetime seconds):

    eval "$(tests/fakecloud/fakecloudctl.py start --dir /tmp/fc)"
    ... run clients ...
    tests/fakecloud/fakecloudctl.py call --dir /tmp/fc POST /_fake/faults '{"kind": "server"}'
    tests/fakecloud/fakecloudctl.py stop --dir /tmp/fc
"""

import argparse
import http.client
import json
import os
import shlex
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "fakecloud.py")
MAKE_CA = os.path.join(HERE, "make-test-ca")
ACCESS_KEY = "FAKEACCESSKEY"
SECRET_KEY = "FAKESECRETKEY"
REGION = "jp-east-1"


class FakeCloudError(Exception):
    pass


CERTIFICATE_FILES = ("ca.pem", "server.pem", "server.key")


def make_certificates(workdir):
    result = subprocess.run([MAKE_CA, workdir], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise FakeCloudError("make-test-ca failed: %s" % result.stderr.strip())


def copy_certificates(source, workdir):
    for name in CERTIFICATE_FILES:
        shutil.copy(os.path.join(source, name), os.path.join(workdir, name))


def share_certificates(cache, workdir):
    """Copies into `workdir` the authority and server certificate that every fake started with
    FAKECLOUD_CA_CACHE shares (the tests set it to a folder of the build): one folder a day, made
    by whichever start comes first and renamed into place whole, so that a concurrent start never
    reads a half-made one. The certificates are valid for 30 days; a build folder used longer
    gets new ones."""
    day = os.path.join(cache, time.strftime("%Y-%m-%d", time.gmtime()))
    if all(os.path.exists(os.path.join(day, n)) for n in CERTIFICATE_FILES):
        copy_certificates(day, workdir)
        return
    os.makedirs(cache, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix=".new-", dir=cache)
    try:
        make_certificates(tmp)
        copy_certificates(tmp, workdir)
        try:
            os.rename(tmp, day)
        except OSError:
            pass  # another start's folder came first
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def ensure_certificates(workdir):
    """Makes the test CA and server certificate in `workdir` unless present (copies of the shared
    ones when FAKECLOUD_CA_CACHE names a folder: making them costs each start more than the rest
    of its start-up)."""
    files = [os.path.join(workdir, n) for n in CERTIFICATE_FILES]
    if not all(os.path.exists(f) for f in files):
        os.makedirs(workdir, exist_ok=True)
        cache = os.environ.get("FAKECLOUD_CA_CACHE")
        if cache:
            share_certificates(cache, workdir)
        else:
            make_certificates(workdir)
    return files


class FakeCloudProcess:
    def __init__(self, workdir, config=None, max_lifetime=3600, parent_pid=None,
                 start_timeout=30, detach=False):
        self.workdir = os.path.abspath(workdir)
        self.config = config
        self.max_lifetime = max_lifetime
        self.parent_pid = parent_pid
        self.start_timeout = start_timeout
        self.detach = detach
        self.process = None
        self.port = None
        self.credentials = (config or {}).get("credentials", {ACCESS_KEY: SECRET_KEY})

    # ---- life cycle

    def start(self):
        ca, cert, key = ensure_certificates(self.workdir)
        self.ca = ca
        cmd = [sys.executable, SERVER, "--port", "0", "--cert", cert, "--key", key,
               "--max-lifetime", str(self.max_lifetime)]
        if self.parent_pid is not None:
            cmd += ["--parent-pid", str(self.parent_pid)]
        if self.config is not None:
            path = os.path.join(self.workdir, "fakecloud-config.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(self.config, f)
            cmd += ["--config", path]
        log = open(os.path.join(self.workdir, "fakecloud.log"), "ab")
        try:
            self.process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=log,
                                            stdin=subprocess.DEVNULL,
                                            start_new_session=self.detach)
        finally:
            log.close()
        line = self._first_line()
        if not line.startswith("PORT "):
            self.stop()
            raise FakeCloudError("fakecloud did not start (see %s/fakecloud.log): %r"
                                 % (self.workdir, line))
        self.port = int(line.split()[1])
        return self

    def _first_line(self):
        box = []
        reader = threading.Thread(target=lambda: box.append(self.process.stdout.readline()),
                                  daemon=True)
        reader.start()
        reader.join(self.start_timeout)
        if not box:
            self.stop()
            raise FakeCloudError("fakecloud gave no PORT line within %ss" % self.start_timeout)
        return box[0].decode("utf-8", "replace").strip()

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        if self.process.stdout:
            self.process.stdout.close()
        self.process = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ---- what clients need

    def env(self):
        access, secret = next(iter(self.credentials.items()))
        return {"SKELVANE_API_DOMAIN": "localhost:%d" % self.port,
                "SSL_CERT_FILE": self.ca,
                "SKELVANE_ACCESS_KEY_ID": access,
                "SKELVANE_SECRET_ACCESS_KEY": secret,
                "SKELVANE_DEFAULT_REGION": REGION,
                "SKELVANE_STORAGE_ACCESS_KEY_ID": access,
                "SKELVANE_STORAGE_SECRET_ACCESS_KEY": secret,
                "SKELVANE_STORAGE_REGION": REGION,
                # The fake settles every change at once: the provider's settle pauses (30
                # seconds before a LAN's routers are read, a few after a gateway's change) would
                # only make its callers wait.
                "SKELVANE_SETTLE_PAUSE_MS": "0"}

    def control(self, method, path, body=None):
        """Calls the control path; returns the decoded JSON answer."""
        return control_call(self.port, self.ca, method, path, body)

    def refuses_connections(self, within=60):
        """Whether the server refuses connections within `within` seconds: an outage (POST
        /_fake/outage) begins a moment after its answer, once the server has stopped listening.
        A connection taken into the backlog just as the listener closes is reset, not refused:
        the outage is beginning, and the next try meets the closed port."""
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=5).close()
            except ConnectionRefusedError:
                return True
            except (ConnectionResetError, ConnectionAbortedError, socket.timeout):
                pass
            time.sleep(0.05)
        return False


def control_call(port, ca, method, path, body=None):
    context = ssl.create_default_context(cafile=ca)
    conn = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30)
    try:
        data = json.dumps(body).encode() if body is not None else None
        headers = {"Content-Type": "application/json"} if data is not None else {}
        conn.request(method, path, body=data, headers=headers)
        resp = conn.getresponse()
        answer = json.loads(resp.read().decode("utf-8") or "{}")
        if resp.status != 200:
            raise FakeCloudError("%s %s: %d %s" % (method, path, resp.status, answer))
        return answer
    finally:
        conn.close()


# ---------------------------------------------------------------- command line

def exports(env):
    return "".join("export %s=%s\n" % (k, shlex.quote(v)) for k, v in sorted(env.items()))


def is_fakecloud(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return SERVER.encode() in f.read()
    except OSError:
        return False


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    start = sub.add_parser("start", help="start in the background and print the environment")
    start.add_argument("--dir", required=True, help="work folder: certificates, log, pid")
    start.add_argument("--config", help="JSON config file for the server")
    start.add_argument("--watch-pid", type=int, default=None,
                       help="exit when this process is gone (default: the calling shell)")
    start.add_argument("--max-lifetime", type=float, default=3600)
    for name, text in (("stop", "stop the server started in --dir"),
                       ("env", "print the environment of the server in --dir"),
                       ("call", "call the control path, e.g. call --dir D POST /_fake/settle")):
        p = sub.add_parser(name, help=text)
        p.add_argument("--dir", required=True)
    sub.choices["call"].add_argument("method", choices=["GET", "POST", "DELETE"])
    sub.choices["call"].add_argument("path", help="a path below /_fake/")
    sub.choices["call"].add_argument("body", nargs="?", help="JSON body for POST")
    args = parser.parse_args(argv)
    workdir = os.path.abspath(args.dir)
    pidfile = os.path.join(workdir, "fakecloud.pid")
    envfile = os.path.join(workdir, "fakecloud.env")

    if args.command == "start":
        config = None
        if args.config:
            try:
                with open(args.config, encoding="utf-8") as f:
                    config = json.load(f)
            except (OSError, ValueError) as exc:
                parser.error("cannot read %s: %s" % (args.config, exc))
        watch = args.watch_pid if args.watch_pid is not None else os.getppid()
        fc = FakeCloudProcess(workdir, config, args.max_lifetime, parent_pid=watch, detach=True)
        try:
            fc.start()
        except FakeCloudError as exc:
            print("fakecloudctl: %s" % exc, file=sys.stderr)
            return 1
        with open(pidfile, "w") as f:
            f.write("%d\n" % fc.process.pid)
        text = exports(fc.env())
        with open(envfile, "w") as f:
            f.write(text)
        sys.stdout.write(text)
        return 0
    if args.command == "call":
        try:
            with open(envfile) as f:
                env = dict(shlex.split(line)[1].split("=", 1) for line in f if line.strip())
            body = json.loads(args.body) if args.body else ({} if args.method == "POST" else None)
            port = int(env["SKELVANE_API_DOMAIN"].rsplit(":", 1)[1])
            answer = control_call(port, env["SSL_CERT_FILE"], args.method, args.path, body)
        except (OSError, ValueError, KeyError, IndexError, FakeCloudError) as exc:
            print("fakecloudctl: %s" % exc, file=sys.stderr)
            return 1
        print(json.dumps(answer, indent=1, sort_keys=True))
        return 0
    if args.command == "env":
        try:
            with open(envfile) as f:
                sys.stdout.write(f.read())
        except OSError:
            print("fakecloudctl: no server started in %s" % workdir, file=sys.stderr)
            return 1
        return 0
    # stop: only the process this tool started, checked by its command line.
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        print("fakecloudctl: no server started in %s" % workdir, file=sys.stderr)
        return 1
    if is_fakecloud(pid):
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            if not is_fakecloud(pid):
                break
            time.sleep(0.1)
    os.remove(pidfile)
    return 0


if __name__ == "__main__":
    sys.exit(main())
