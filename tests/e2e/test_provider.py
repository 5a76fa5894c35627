"""The provider alone, driven by the real terraform: its schema, and a configuration holding only
the provider block validated, planned and applied with settings from the environment and from
the configuration."""

import base64
import json
import socketserver
import threading

import harness

SETTINGS = {
    # name: (environment variable, sensitive)
    "access_key": ("SKELVANE_ACCESS_KEY_ID", True),
    "secret_key": ("SKELVANE_SECRET_ACCESS_KEY", True),
    "region": ("SKELVANE_DEFAULT_REGION", False),
    "storage_access_key": ("SKELVANE_STORAGE_ACCESS_KEY_ID", True),
    "storage_secret_key": ("SKELVANE_STORAGE_SECRET_ACCESS_KEY", True),
    "storage_region": ("SKELVANE_STORAGE_REGION", False),
}

SECRET = "sk-e2e-7f3a9c1d5b"


class ProviderTest(harness.TerraformTestCase):
    def test_schema_lists_the_six_settings(self):
        ws = self.provider_workspace('provider "skelvane" {}\n', trace=False)
        res = self.run_ok(ws, "providers", "schema", "-json")
        schema = json.loads(res.stdout)["provider_schemas"][harness.PROVIDER_ADDRESS]
        attrs = schema["provider"]["block"]["attributes"]
        self.assertEqual(sorted(attrs), sorted(SETTINGS))
        for name, (variable, sensitive) in SETTINGS.items():
            with self.subTest(name):
                a = attrs[name]
                self.assertEqual(a["type"], "string")
                self.assertTrue(a.get("optional"))
                self.assertFalse(a.get("required", False))
                self.assertEqual(a.get("sensitive", False), sensitive)
                self.assertIn("`%s` env var." % variable, a["description"])
        self.assertTrue(attrs["access_key"]["description"].startswith(
            "This is the SKELVANE access key. It must be provided"))
        self.assertTrue(attrs["storage_region"]["description"].startswith(
            "This is the SKELVANE region for Object Storage Service. It must be provided if you "
            "are using Object Storage service"))

    def run_lifecycle(self, ws):
        for args in (("validate",), ("plan", "-input=false"),
                     ("apply", "-input=false", "-auto-approve")):
            res = self.run_ok(ws, *args)
            self.assertNotIn(SECRET, res.stdout + res.stderr)
        self.assertCleanLog(ws)
        # A secret never reaches the log in the clear, whatever the log level.
        self.assertNotIn(SECRET, ws.trace_log())

    def test_settings_from_the_environment(self):
        env = {variable: SECRET if sensitive else "jp-east-1"
               for variable, sensitive in SETTINGS.values()}
        self.run_lifecycle(self.provider_workspace('provider "skelvane" {}\n', env=env))

    def test_settings_from_the_configuration(self):
        main_tf = 'provider "skelvane" {\n%s}\n' % "".join(
            '  %s = "%s"\n' % (name, SECRET if sensitive else "us-east-1")
            for name, (_, sensitive) in SETTINGS.items())
        self.run_lifecycle(self.provider_workspace(
            main_tf, env={"SKELVANE_ACCESS_KEY_ID": "from-env"}))

    def test_no_settings_at_all(self):
        self.run_lifecycle(self.provider_workspace('provider "skelvane" {}\n'))

    def test_a_region_must_be_a_host_label(self):
        # The region goes into the endpoint's host name: "x@host:port/" would send the signed
        # request to another host. Refused at plan time, from the configuration or the
        # environment, before any request.
        message = ("expected %s to be a host label (letters, digits and hyphens), got "
                   '"x@host:port/"')
        # A data source, so that Terraform starts and configures the provider at all.
        lookup = 'data "skelvane_image" "i" {\n  image_name = "any"\n}\n'
        ws = self.provider_workspace(
            'provider "skelvane" {\n  region = "x@host:port/"\n}\n' + lookup)
        res = self.run_fails(ws, "plan", "-input=false")
        self.assertIn(message % "region", res.stderr)
        ws = self.provider_workspace('provider "skelvane" {}\n' + lookup,
                                     env={"SKELVANE_STORAGE_REGION": "x@host:port/"})
        res = self.run_fails(ws, "plan", "-input=false")
        self.assertIn(message % "storage_region", res.stderr)

    def test_an_endpoint_or_proxy_that_cannot_be_passed_says_what_chooses_it(self):
        # An endpoint that refuses the connection: the error names the endpoint tried, the
        # settings that make it and whether a proxy was in use. A proxy that refuses the tunnel:
        # the error names the proxy (without its password) and the variables that choose it. A
        # proxy that wants credentials (407): the error says that it asked for them (none given)
        # or refused them (some given, never shown), and how to give them.
        class Refuse(socketserver.StreamRequestHandler):
            def handle(self):
                head = []
                while True:
                    line = self.rfile.readline().strip()
                    if not line:
                        break
                    head.append(line.decode("latin-1"))
                self.server.heads.append(head)
                self.wfile.write(self.server.answer)

        def proxy(answer):
            server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Refuse)
            server.answer, server.heads = answer, []
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.addCleanup(server.server_close)
            self.addCleanup(server.shutdown)
            return server

        refuses = proxy(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
        asks = proxy(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                     b'Proxy-Authenticate: Basic realm="e2e"\r\nContent-Length: 0\r\n\r\n')
        refused, asking = refuses.server_address[1], asks.server_address[1]
        # The password as set, %-decoded, and in the header that carries it to the proxy.
        password = "pw%40e2e-31"
        hidden = [SECRET, password, "pw@e2e-31",
                  base64.b64encode(b"me:pw@e2e-31").decode()]
        # A read goes on through a request that never reached the cloud until its deadline (a
        # refused connection may pass): the look-up's is short, and the error is that of its last
        # attempt. A proxy's refusal of the tunnel and its call for credentials end it at once.
        lookup = ('provider "skelvane" {}\ndata "skelvane_image" "i" {\n  image_name = "any"\n'
                  '  timeouts {\n    read = "3s"\n  }\n}\n')
        base = {"SKELVANE_API_DOMAIN": "localhost:1", "SKELVANE_ACCESS_KEY_ID": "AKID",
                "SKELVANE_SECRET_ACCESS_KEY": SECRET, "SKELVANE_DEFAULT_REGION": "jp-east-1"}
        endpoint = "https://jp-east-1.computing.api.localhost:1/api/"
        cases = [
            # (proxy settings, the proxy, the summary, parts of the detail, what it must not say)
            # Its last attempt is refused; or, on a busy machine whose pauses run late, the
            # attempt that would have come within a second of the deadline is not tried.
            ({}, None, "Couldn't connect to server",
             [("Nothing was sent: %s could not be reached (the connection was refused)" % endpoint,
               "Nothing was sent: %s has answered none of the calls tried on it for " % endpoint),
              "refused",
              "region in the provider block, or else the environment variable "
              "SKELVANE_DEFAULT_REGION",
              'the API domain "localhost:1" (the environment variable SKELVANE_API_DOMAIN)',
              "No proxy was in use"], []),
            ({"HTTPS_PROXY": "http://me:%s@127.0.0.1:%d" % (password, refused)}, refuses,
             "CONNECT tunnel failed, response 403",
             ["Nothing was sent: the proxy http://127.0.0.1:%d (from the environment variable "
              "HTTPS_PROXY) refused to open a tunnel to %s" % (refused, endpoint),
              "https_proxy or HTTPS_PROXY", "no_proxy or NO_PROXY"],
             ["credentials"]),
            ({"https_proxy": "http://127.0.0.1:%d" % asking}, asks,
             "CONNECT tunnel failed, response 407",
             ["Nothing was sent: the proxy http://127.0.0.1:%d (from the environment variable "
              "https_proxy) asked for credentials to open a tunnel to %s, and the proxy setting "
              "gives none" % (asking, endpoint),
              "https_proxy=http://USER:PASSWORD@host:port", "%-encoded"],
             ["refused", "NO_PROXY"]),
            ({"HTTPS_PROXY": "http://me:%s@127.0.0.1:%d" % (password, asking)}, asks,
             "CONNECT tunnel failed, response 407",
             ["Nothing was sent: the proxy http://127.0.0.1:%d (from the environment variable "
              "HTTPS_PROXY) refused the credentials that the environment variable HTTPS_PROXY "
              "gives to open a tunnel to %s" % (asking, endpoint),
              "HTTPS_PROXY=http://USER:PASSWORD@host:port", "%-encoded"],
             ["asked for credentials", "NO_PROXY"]),
        ]
        for env, server, summary, detail, absent in cases:
            with self.subTest(env=sorted(env), summary=summary):
                if server is not None:
                    del server.heads[:]
                ws = self.provider_workspace(lookup, env=dict(base, **env))
                res = self.run_fails(ws, "plan", "-input=false")
                said = " ".join(res.stderr.split())
                self.assertIn(summary, said)
                for part in detail:
                    # A tuple: one of its texts.
                    if isinstance(part, tuple):
                        self.assertTrue(any(p in said for p in part), (part, said))
                    else:
                        self.assertIn(part, said)
                for part in absent:
                    self.assertNotIn(part, said)
                for secret in hidden:
                    self.assertNotIn(secret, res.stdout + res.stderr + ws.trace_log())
                if server is not None:
                    # The tunnel was asked for once, with the credentials the setting gives: a
                    # proxy's refusal does not pass, so the read did not ask again.
                    self.assertEqual(len(server.heads), 1, server.heads)
                    given = "me:" in next(iter(env.values()))
                    for head in server.heads:
                        self.assertTrue(head[0].startswith("CONNECT "), head)
                        self.assertEqual(
                            "Proxy-Authorization: Basic " + hidden[-1] in head, given, head)

if __name__ == "__main__":
    harness.main()
