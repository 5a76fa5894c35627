"""skelvane_key_pair creates whose answer never arrives, under the real terraform, against the
local fake cloud with injected faults.

When the import request may have reached the cloud but its answer is lost (a cut connection, a
5xx answer), the key pair keeps its name as ID: the apply fails with a diagnostic saying that the
key pair may exist, the state holds it tainted, and the next apply replaces it (or creates it,
when the cloud never made it). An answer that comes after the create's own deadline is awaited
(the request was on the wire), so the key pair is known made; the read after it is cut by the
deadline, and the state holds it tainted all the same. When the cloud refuses the request (a 4xx answer:
the name is someone else's), nothing enters the state, so the other key pair is never adopted
and never deleted by a later destroy.
"""

import base64

import harness

KEY = base64.b64encode(b"ssh-ed25519 AAAA e2e@example").decode()

CONFIG = """
provider "skelvane" {}

resource "skelvane_key_pair" "k" {
  key_name   = "%s"
  public_key = "%s"
%s}
"""
# The time-out case's create gives up after two seconds; every other apply keeps the declared
# timeouts, so that a busy machine cannot turn a plain create into a time-out.
SHORT_CREATE = "  timeouts {\n    create = \"2s\"\n  }\n"


class KeyPairCreateOutcomeTest(harness.TerraformTestCase):
    def key_pairs(self, fc):
        return self.cloud_objects(fc, "key_pairs", "key_name")

    def instance(self, ws):
        return self.state_instance(ws, "skelvane_key_pair.k")

    def apply_fails_and_taints(self, ws, name, failed="failed creating KeyPair: "):
        r = self.run_fails(ws, "apply", "-auto-approve")
        self.assertIn(failed, r.stderr)
        if failed.startswith("failed creating"):
            self.assertIn('"%s" may exist' % name, r.stderr.replace("\n", " "))
        inst = self.instance(ws)
        self.assertIsNotNone(inst, "the key pair is not in the state")
        self.assertEqual(inst.get("status"), "tainted")
        self.assertEqual(inst["attributes"]["id"], name)

    def test_lost_answers_taint_the_key_pair(self):
        # kind of fault -> whether the fake made the key pair, and how the apply fails
        cases = [
            ("time-out", {"kind": "delay", "delay": 4}, True, "failed reading: "),
            ("cut connection", {"kind": "drop"}, False, "failed creating KeyPair: "),
            ("5xx answer", {"kind": "server"}, False, "failed creating KeyPair: "),
        ]
        with harness.fake_cloud(self.scratch_dir()) as fc:
            for n, (what, fault, made, failed) in enumerate(cases):
                with self.subTest(what):
                    name = "lost%02d" % n + "abc"
                    short = SHORT_CREATE if what == "time-out" else ""
                    ws = self.provider_workspace(CONFIG % (name, KEY, short), env=fc.env())
                    fault = dict(fault, action="ImportKeyPair")
                    fc.control("POST", "/_fake/faults", fault)
                    self.apply_fails_and_taints(ws, name, failed)
                    if made:
                        # The answer came after the create's deadline: the cloud has made it.
                        self.assertIn(name, self.key_pairs(fc))

                    self.write_main_tf(ws, CONFIG % (name, KEY, ""))
                    r = self.run_ok(ws, "apply", "-auto-approve")
                    if made:
                        self.assertIn("is tainted, so must be replaced", r.stdout)
                        self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
                    else:
                        self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
                    inst = self.instance(ws)
                    self.assertNotIn("status", inst)
                    self.assertEqual(inst["attributes"]["id"], name)
                    self.assertIn(name, self.key_pairs(fc))

                    self.assertRunOk(ws.run("destroy", "-auto-approve"))
                    self.assertNotIn(name, self.key_pairs(fc))

    def test_a_refused_create_keeps_nothing(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/objects/key_pairs",
                       {"key_name": "takenkey01", "description": "someone else's",
                        "public_key_material": KEY})
            ws = self.provider_workspace(CONFIG % ("takenkey01", KEY, ""), env=fc.env())
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn("failed creating KeyPair: ", r.stderr)
            self.assertIn("Client.InvalidParameterDuplicate.KeyName", r.stderr)
            self.assertNotIn("may exist", r.stderr)
            self.assertIsNone(self.instance(ws))

            # Nothing of it is Terraform's: a destroy leaves the other key pair alone.
            self.assertRunOk(ws.run("destroy", "-auto-approve"))
            self.assertEqual(self.key_pairs(fc)["takenkey01"]["description"], "someone else's")
            self.assertEqual(len(self.requests(fc, "ImportKeyPair")), 1)

    def test_a_cloud_whose_certificate_fails_verification_keeps_nothing(self):
        # The trust store holds other authorities, not the fake's: the TLS handshake fails, so
        # the request never left, and the failure is definite.
        with harness.fake_cloud(self.scratch_dir()) as fc:
            env = dict(fc.env(), SSL_CERT_FILE="/etc/ssl/certs/ca-certificates.crt")
            ws = self.provider_workspace(CONFIG % ("untrusted1", KEY, ""), env=env)
            self.clear_requests(fc)
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn("failed creating KeyPair: ", r.stderr)
            self.assertIn("SSL certificate problem", r.stderr)
            said = " ".join(r.stderr.split())
            self.assertIn("Nothing was sent", said)
            self.assertIn('issued by "CN=fakecloud test CA"', said)
            self.assertNotIn("may exist", r.stderr)
            self.assertIsNone(self.instance(ws))
            self.assertEqual(self.request_log(fc), [])


if __name__ == "__main__":
    harness.main()
