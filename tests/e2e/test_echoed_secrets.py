"""Secrets that an error answer quotes back as the request sent them, under the real terraform.

One apply against the fake cloud, every create refused by an "echo" fault: a DB instance whose
form request the answer quotes whole (the password escaped as a form escapes it, "+" and "%XX"),
a DevOps instance whose JSON request the answer quotes in its JSON message (the root password's
escapes escaped again), a key pair whose signed form request the answer quotes whole (its access
key and signature), and two SSL certificates whose key has CR LF line ends, quoted whole as
the answer reads it (the XML reader makes CR LF into LF) and one line alone. Neither Terraform's
errors nor the TRACE log show any secret in any of these spellings; the errors show the mask
where each quote stood. The same holds for pages that carry no error document (a proxy's HTML,
a gateway's line of text), whose start the error shows. A proxy setting whose password the
transport quotes (one it cannot read) shows neither in the errors nor in the log, nor one whose
user name or password holds an "@" or a "/" left unescaped, which the transport reads otherwise
than its writer meant.
"""

import harness

DB_PASSWORD = "p&ss w0rd!Kq7"
ROOT_PASSWORD = 'p"q\\r-Secret'  # a quote and a backslash: JSON escapes both
KEY_LINES = ["-----BEGIN PRIVATE KEY-----",
             "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgE2eEchoTestKeyLine1",
             "hRANCAAQmEchoTestKeyLine2AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcd",
             "-----END PRIVATE KEY-----"]
KEY = "\r\n".join(KEY_LINES) + "\r\n"


def hcl(text):
    """`text` as an HCL quoted string."""
    return '"%s"' % (text.replace("\\", "\\\\").replace('"', '\\"').replace("\r", "\\r")
                     .replace("\n", "\\n"))


CONFIG = """
provider "skelvane" {}

resource "skelvane_db_instance" "db" {
  identifier        = "echodb"
  instance_class    = "db.small"
  engine            = "MySQL"
  username          = "admin"
  password          = %(db)s
  allocated_storage = 20
}

resource "skelvane_devops_firewall_group" "fw" {
  name = "echo-fw"
}

resource "skelvane_devops_parameter_group" "pg" {
  name = "echo-pg"
}

resource "skelvane_devops_instance" "gl" {
  instance_id           = "echo-gl"
  instance_type         = "c-large"
  firewall_group_name   = skelvane_devops_firewall_group.fw.name
  parameter_group_name  = skelvane_devops_parameter_group.pg.name
  disk_size             = 100
  initial_root_password = %(root)s
}

resource "skelvane_key_pair" "kp" {
  key_name   = "echokey"
  public_key = base64encode("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICqXUWw1S2iEjNvY9UoiagpVsh7ROOIHrWxcu5wAqlrq t@example")
}

resource "skelvane_ssl_certificate" "whole" {
  certificate = "-----BEGIN CERTIFICATE-----\\nMIIBwhole\\n-----END CERTIFICATE-----\\n"
  key         = %(key)s
}

resource "skelvane_ssl_certificate" "line" {
  certificate = "-----BEGIN CERTIFICATE-----\\nMIIBline\\n-----END CERTIFICATE-----\\n"
  key         = %(key)s
}
""" % {"db": hcl(DB_PASSWORD), "root": hcl(ROOT_PASSWORD), "key": hcl(KEY)}

# A key pair made through a proxy.
PROXIED = """
provider "skelvane" {}

resource "skelvane_key_pair" "kp" {
  key_name   = "proxied"
  public_key = base64encode("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICqXUWw1S2iEjNvY9UoiagpVsh7ROOIHrWxcu5wAqlrq t@example")
}
"""

# Every spelling of a secret that the answers or a log could give it.
SPELLINGS = [
    DB_PASSWORD, "p%26ss+w0rd%21Kq7", "p%26ss%20w0rd%21Kq7", "p&amp;ss w0rd!Kq7",
    ROOT_PASSWORD, 'p\\"q\\\\r-Secret', 'p\\\\\\"q\\\\\\\\r-Secret',
    KEY, KEY.replace("\r\n", "\n"), KEY.replace("\r\n", "\\r\\n"), KEY.replace("\r\n", "\\n"),
] + KEY_LINES[1:3]


class EchoedSecretsTest(harness.TerraformTestCase):
    def test_quoted_secrets_stay_masked(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for spec in ({"action": "CreateDBInstance"},
                         {"action": "CreateInstance"},
                         {"action": "ImportKeyPair"},
                         {"action": "UploadSslCertificate", "parameter": "Key"},
                         {"action": "UploadSslCertificate", "parameter": "Key", "line": 2}):
                fc.control("POST", "/_fake/faults",
                           dict(spec, kind="echo", message="The request is refused:"))
            ws = self.provider_workspace(CONFIG, env=fc.env())
            result = self.run_fails(ws, "apply", "-auto-approve")
            errors = result.stdout + result.stderr
            log = ws.trace_log()
            for spelling in SPELLINGS:
                self.assertNotIn(spelling, errors, "in Terraform's errors: %r" % spelling)
                self.assertNotIn(spelling, log, "in the TRACE log: %r" % spelling)
            # Each refusal reached Terraform, the mask where its quote stood.
            self.assertIn("MasterUserPassword=****", errors)
            self.assertIn('{"description":"","diskSize":100', errors)
            self.assertIn('"initialRootPassword":"****"', errors)
            self.assertEqual(errors.count("The request is refused: ****"), 2, errors)
            # The query signature's fields of the key pair's request, quoted whole: masked.
            self.assertIn("The request is refused: AccessKeyId=****&Action=ImportKeyPair", errors)
            self.assertIn("&Signature=****&SignatureMethod=HmacSHA256&", errors)
            self.assertNotIn(fc.env()["SKELVANE_ACCESS_KEY_ID"], errors + log)
            for text in (errors, log):
                self.assertNotRegex(text, r"(AccessKeyId|Signature)=(?!\*{4})[^&\s\\]")
            self.assertFalse(fc.control("GET", "/_fake/faults")["faults"])

    def test_pages_without_an_error_document_stay_masked(self):
        # A proxy's HTML 503 that quotes the DB instance's form request, and a gateway's 502 line
        # of text that quotes the DevOps instance's JSON request: no error document, so the error
        # shows the start of the page itself.
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for spec in ({"action": "CreateDBInstance", "quote": "MasterUserPassword"},
                         {"action": "CreateInstance", "status": 502, "plain": True}):
                fc.control("POST", "/_fake/faults",
                           dict({"quote": True}, kind="server", message="upstream said:", **spec))
            ws = self.provider_workspace(CONFIG, env=fc.env())
            result = self.run_fails(ws, "apply", "-auto-approve")
            errors = " ".join((result.stdout + result.stderr).split())
            log = ws.trace_log()
            for spelling in SPELLINGS:
                self.assertNotIn(spelling, errors, "in Terraform's errors: %r" % spelling)
                self.assertNotIn(spelling, log, "in the TRACE log: %r" % spelling)
            self.assertIn("The cloud answered HTTP 503 Service Unavailable without an error "
                          "document", errors)
            self.assertIn("upstream said: ...&MasterUserPassword=****&", errors)
            self.assertIn("The cloud answered HTTP 502 Bad Gateway without an error document: "
                          '"502 Bad Gateway upstream said: {', errors)
            self.assertIn('"initialRootPassword":"****"', errors)
            self.assertFalse(fc.control("GET", "/_fake/faults")["faults"])


    def test_a_proxy_setting_shows_no_password(self):
        # The transport quotes a proxy setting it cannot read whole: a password holding "/", "#",
        # "?", blanks and "@" left unescaped, or a scheme it does not know. A setting it reads but
        # cannot reach is named by the advice. Neither Terraform's errors nor the TRACE log show
        # the user part or the password, and the error says how to write the setting.
        password = "pa/ss w0rd#7?q@x"
        steps = (
            ("https_proxy", "http://svc:%s@127.0.0.1:1" % password,
             "Unsupported proxy syntax in 'http://****@127.0.0.1:1'", "must be %-encoded"),
            ("ALL_PROXY", "bogus://svc:Pa55-w0rd-7q@127.0.0.1:1",
             "Unsupported proxy scheme for 'bogus://****@127.0.0.1:1'",
             "scheme must be one the transport knows"),
            ("HTTPS_PROXY", "http://svc:pa%2Fss%20w0rd%237%3Fq%40x@127.0.0.1:1",
             "Failed to connect to 127.0.0.1 port 1",
             "the proxy http://127.0.0.1:1 (from the environment variable HTTPS_PROXY), through "
             "which the call to"),
        )
        hidden = ["svc:", password, "pa/ss", "w0rd#7", "pa%2Fss", "w0rd%23", "Pa55-w0rd-7q"]
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(PROXIED, env=fc.env())
            for variable, setting, error, advice in steps:
                with self.subTest(variable=variable, setting=setting):
                    result = ws.run("apply", "-auto-approve", env={variable: setting})
                    self.assertEqual(result.returncode, 1, str(result))
                    errors = " ".join((result.stdout + result.stderr).split())
                    self.assertIn(error, errors)
                    self.assertIn(advice, errors)
                    self.assertIn(variable, errors)
                    for text, place in ((errors, "Terraform's errors"), (ws.trace_log(), "the log")):
                        for part in hidden:
                            self.assertNotIn(part, text, "in %s: %r" % (place, part))

    def test_a_proxy_setting_with_an_at_in_its_user_name_or_password_shows_no_password(self):
        # An e-mail-style user name and passwords holding "/" and "@", left unescaped: the
        # transport cannot read the first two (a port that is none) and quotes them, and reads
        # the third with another host. A plan's look-up fails with the advice to %-encode; the
        # password shows in none of Terraform's output and the TRACE log, nor does the part of it
        # that a reading which ends the user information at an earlier "@" would leave.
        lookup = 'provider "skelvane" {}\ndata "skelvane_image" "i" {\n  image_name = "any"\n}\n'
        steps = (
            ("http://jane@corp.example:Kq7/Zw9Vx3Jm@127.0.0.1:1",
             ["Kq7/Zw9Vx3Jm", "Zw9Vx3Jm", "corp.example:Kq7"],
             ["Unsupported proxy syntax in 'http://****@127.0.0.1:1'", "must be %-encoded"]),
            ("http://svc@corp:Kq7/Zw9@Vx3@127.0.0.1:1", ["Kq7/Zw9@Vx3", "Zw9@Vx3", "corp:Kq7"],
             ["Unsupported proxy syntax in 'http://****@127.0.0.1:1'", "must be %-encoded"]),
            ("socks5h://svc:Kq7@Zw9/Vx3Jm@[::1]:1/x@y",
             ["Kq7@Zw9/Vx3Jm", "Zw9/Vx3Jm", "Vx3Jm", "svc:Kq7"],
             ["the proxy socks5h://Zw9:1080 (from the environment variable https_proxy)",
              "could not be reached (its host name does not resolve)", "must be %-encoded"]),
            # No scheme at the setting's start, a "://" further on: masked from its start.
            ("//svc:Kq7Zw9Vx3Jm@127.0.0.1:1/http://x", ["Kq7Zw9Vx3Jm", "svc:"],
             ["Unsupported proxy syntax in '****@127.0.0.1:1/http://x'",
              "could not read the proxy setting of the environment variable https_proxy"]),
            ("//svc:Kq7Zw9Vx3Jm@127.0.0.1:1/?u=https://x", ["Kq7Zw9Vx3Jm", "svc:"],
             ["Unsupported proxy syntax in '****@127.0.0.1:1/?u=https://x'"]),
            ("//svc:Kq7Zw9Vx3Jm@127.0.0.1:1/a?b=c#http://x", ["Kq7Zw9Vx3Jm", "svc:"],
             ["Unsupported proxy syntax in '****@127.0.0.1:1/a?b=c#http://x'"]),
        )
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(lookup, env=fc.env())
            for setting, hidden, said in steps:
                with self.subTest(setting=setting):
                    logged = len(ws.trace_log())
                    result = ws.run("plan", "-input=false", env={"https_proxy": setting})
                    self.assertEqual(result.returncode, 1, str(result))
                    errors = " ".join(result.stderr.split())
                    for part in said:
                        self.assertIn(part, errors)
                    for text, place in ((result.stdout, "stdout"), (result.stderr, "stderr"),
                                        (ws.trace_log()[logged:], "the log")):
                        for part in hidden:
                            self.assertNotIn(part, text, "in %s: %r" % (place, part))

    def test_the_pauses_of_a_read_show_no_credential(self):
        # A read in an outage goes again after each 503, and logs each pause with what it met:
        # here an error code that quotes the access key, as sent and %-encoded. The TRACE log
        # shows the pauses with the code masked, and the key in neither spelling.
        access = "FAKE+KEY+PAUSE1"
        spelt = "FAKE%2BKEY%2BPAUSE1"
        lookup = 'provider "skelvane" {}\ndata "skelvane_image" "i" {\n  image_name = "any"\n}\n'
        with harness.fake_cloud(self.scratch_dir(),
                                config={"credentials": {access: "pause-secret"}}) as fc:
            for code in ("Server.Unavailable." + access, "Server.Unavailable." + spelt):
                fc.control("POST", "/_fake/faults", {"action": "DescribeImages", "kind": "error",
                                                     "status": 503, "code": code})
            ws = self.provider_workspace(lookup, env=fc.env())
            result = ws.run("plan", "-input=false")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            log = ws.trace_log()
            paused = [l for l in log.splitlines() if "again, attempt" in l]
            self.assertEqual(len([l for l in paused if "the answer was HTTP 503 "
                                  "Server.Unavailable.****: reading again" in l]), 2, paused)
            for text in (result.stdout + result.stderr, log):
                for secret in (access, spelt, "FAKE%2bKEY%2bPAUSE1"):
                    self.assertNotIn(secret, text)


if __name__ == "__main__":
    harness.main()
