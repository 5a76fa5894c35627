"""A redirect under the real terraform goes only to the host the request was signed for.

The cloud's endpoint is a small HTTPS server that answers every request with a 307 or a 308
whose Location names a second small HTTPS server, which would answer 200: on another host (127.0.0.1 for the endpoint's
name), on the same host at another port, or behind user information that names the endpoint's
own host first ("https://<endpoint's host>:<port>@127.0.0.1:<port>/api/", which a reader that
takes the host as the text before the last ":" would call the endpoint's). A plan's read and an
apply's create each end at once with an error that names the target (user information masked)
and says that nothing was sent there: the second server never sees a connection, so neither the
signed form (its access key and signature) nor anything else of the request reaches it. The
endpoint sees each request once: nothing no retry can change is sent again. The TRACE log shows
neither the access key nor a signature.
"""

import http.server
import ssl
import threading

import harness

READ = """
provider "skelvane" {}

data "skelvane_image" "i" {
  image_name = "any"
}
"""

WRITE = """
provider "skelvane" {}

resource "skelvane_key_pair" "kp" {
  key_name   = "redirected"
  public_key = base64encode("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICqXUWw1S2iEjNvY9UoiagpVsh7ROOIHrWxcu5wAqlrq t@example")
}
"""

HOST = "jp-east-1.computing.api.localhost"


class Server:
    """A small HTTPS server on 127.0.0.1: reads every request whole, keeps its body, and answers
    with `status` (and `location`, when set); counts every connection made to it, as it is taken
    (before TLS)."""

    def __init__(self, context, status, location=""):
        outer = self
        self.status, self.location, self.requests, self.connections = status, location, [], 0

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def answer(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                outer.requests.append(body)
                self.send_response(outer.status)
                if outer.location:
                    self.send_header("Location", outer.location)
                self.send_header("Content-Length", "0")
                self.end_headers()

            do_GET = do_POST = do_PUT = do_DELETE = answer

            def log_message(self, *args):
                pass

        class Counting(http.server.ThreadingHTTPServer):
            def get_request(self):
                taken = super().get_request()
                outer.connections += 1
                return taken

        self.server = Counting(("127.0.0.1", 0), Handler)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True,
                                                 do_handshake_on_connect=False)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class RedirectsTest(harness.TerraformTestCase):
    def test_a_redirect_to_another_host_or_port_sends_nothing_there(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            env = fc.env()
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(fc.workdir + "/server.pem", fc.workdir + "/server.key")
            endpoint, target = Server(context, 307), Server(context, 200)
            self.addCleanup(endpoint.close)
            self.addCleanup(target.close)
            env["SKELVANE_API_DOMAIN"] = "localhost:%d" % endpoint.port
            own = "https://%s:%d" % (HOST, endpoint.port)
            other_host = "https://127.0.0.1:%d/api/" % target.port
            other_port = "https://%s:%d/api/" % (HOST, target.port)
            behind_user = "https://%s:%d@127.0.0.1:%d/api/" % (HOST, endpoint.port, target.port)
            cases = [
                # (status, Location, configuration, command, the target as the error names it,
                # why)
                (307, other_host, READ, "plan", other_host, "another host"),
                (308, other_host, WRITE, "apply", other_host, "another host"),
                (307, other_port, WRITE, "apply", other_port, "another port"),
                (308, other_port, READ, "plan", other_port, "another port"),
                (307, behind_user, READ, "plan",
                 "https://****@127.0.0.1:%d/api/" % target.port, "it holds user information"),
            ]
            for status, location, config, command, shown, why in cases:
                with self.subTest(status=status, location=location, command=command):
                    endpoint.status, endpoint.location = status, location
                    endpoint.requests.clear()
                    ws = self.provider_workspace(config, env=env)
                    args = ("apply", "-auto-approve") if command == "apply" else ("plan",)
                    result = self.run_fails(ws, *args)
                    errors = " ".join(result.stderr.split())
                    self.assertIn('"%s/api/": refused the redirect of its %d answer to "%s" (%s): '
                                  "a request goes only to the host it was signed for, %s, and "
                                  "nothing was sent there" % (own, status, shown, why, own),
                                  errors)
                    self.assertEqual((target.connections, target.requests), (0, []))
                    # The signed request reached the endpoint once, and went nowhere else.
                    self.assertEqual(len(endpoint.requests), 1, endpoint.requests)
                    self.assertIn(b"Signature=", endpoint.requests[0])
                    log = ws.trace_log()
                    self.assertNotIn("again, attempt", log)
                    for text in (result.stdout + result.stderr, log):
                        self.assertNotIn(env["SKELVANE_ACCESS_KEY_ID"], text)
                        self.assertNotIn(env["SKELVANE_SECRET_ACCESS_KEY"], text)
                        self.assertNotRegex(text, r"(AccessKeyId|Signature)=(?!\*{4})[^&\s\\]")


if __name__ == "__main__":
    harness.main()
