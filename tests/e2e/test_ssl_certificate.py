"""skelvane_ssl_certificate under the real terraform, against the local fake cloud.

Certificates and keys are made with the openssl CLI at test time. One workspace walks a
certificate through an upload whose answer is lost (nothing recorded, the certificate it made
named with its import command), create with a CA and a
description, a no-op plan, an in-place description removal, a replacement by another certificate
without a CA, a deletion made behind Terraform's back (re-creation planned, then applied), an
import of a certificate with a CA and destroy. The private keys never show in the TRACE log nor
in the fake cloud's request log; the TRACE log holds no error and no consistency warning.
"""

import base64
import os
import re
import subprocess

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_ssl_certificate" "c" {
  certificate = file("%(dir)s/%(name)s.crt")
  key         = file("%(dir)s/%(name)s.key")
  %(ca)s
  %(description)s
}
"""

IMPORTED = """
resource "skelvane_ssl_certificate" "imp" {
  certificate = file("%(dir)s/imp.crt")
  key         = file("%(dir)s/imp.key")
  ca          = file("%(dir)s/ca.crt")
  description = "made elsewhere"
}
"""


def openssl(*args):
    subprocess.run(("openssl",) + args, check=True, capture_output=True)


def make_material(d):
    """A CA, and three server certificates with their own keys (EC P-256, quick to make):
    `web` signed by the CA, `other` and `imp` self-signed."""
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes")
    openssl("req", "-x509", *ec, "-keyout", d + "/ca.key", "-out", d + "/ca.crt",
            "-subj", "/CN=e2e test CA", "-days", "2")
    openssl("req", *ec, "-keyout", d + "/web.key", "-out", d + "/web.csr",
            "-subj", "/CN=www.e2e.example.jp")
    openssl("x509", "-req", "-in", d + "/web.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
            "-CAcreateserial", "-out", d + "/web.crt", "-days", "2")
    for name in ("other", "imp"):
        openssl("req", "-x509", *ec, "-keyout", "%s/%s.key" % (d, name),
                "-out", "%s/%s.crt" % (d, name), "-subj", "/CN=%s.e2e.example.jp" % name,
                "-days", "2")


def read(d, name):
    with open(os.path.join(d, name)) as f:
        return f.read()


def private_fragments(path):
    """Runs of letters and digits that only the private part of the key at `path` gives its PEM
    text. They survive form encoding, XML and JSON, so a key shown in any of them shows these.
    (The rest of the key's text holds its public half, which the certificate shows too.)"""
    text = subprocess.run(("openssl", "pkey", "-in", path, "-noout", "-text"), check=True,
                          capture_output=True, text=True).stdout
    priv = bytes.fromhex(re.sub(r"[\s:]", "", text.split("priv:")[1].split("pub:")[0]))
    lines = [l for l in read(*os.path.split(path)).splitlines() if not l.startswith("-----")]
    der = base64.b64decode("".join(lines))
    start = der.find(priv)
    if start < 0 and priv[:1] == b"\0":
        priv = priv[1:]
        start = der.find(priv)
    assert start >= 0, "no private scalar in " + path
    end = start + len(priv)
    b64 = "".join(lines)
    # Characters whose six bits come from the private scalar alone, cut at the PEM's line breaks.
    private = [i for i in range(len(b64)) if 6 * i // 8 >= start and (6 * i + 5) // 8 < end]
    pieces, piece = [], ""
    for i in private:
        if i % 64 == 0 or (piece and i - 1 not in private):
            pieces.append(piece)
            piece = ""
        piece += b64[i]
    pieces.append(piece)
    fragments = [f for p in pieces for f in re.findall(r"[A-Za-z0-9]{8,}", p)]
    assert fragments, "no fragment of the private key in " + path
    return fragments


def config(d, name="web", ca=True, description='description = "www front"'):
    return CONFIG % dict(dir=d, name=name, description=description,
                         ca='ca = file("%s/ca.crt")' % d if ca else "")


class SslCertificateTest(harness.TerraformTestCase):
    def certificates(self, fc):
        return self.cloud_objects(fc, "ssl_certificates", "fqdn_id")

    def resource(self, ws, name="c"):
        return self.attributes(ws, "skelvane_ssl_certificate." + name)

    def apply(self, ws, main_tf, summary):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def test_lifecycle(self):
        d = self.scratch_dir()
        make_material(d)
        keys = {n: read(d, n + ".key") for n in ("web", "other", "imp")}
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(d), env=fc.env())
            # What terraform printed and what the fake saw, for the key check at the end.
            printed, fc_log = [], []
            run = ws.run

            def recorded_run(*args, **kwargs):
                r = run(*args, **kwargs)
                printed.append(r.stdout + r.stderr)
                return r
            ws.run = recorded_run

            def calls(action=None):
                """The certificate calls since the last look, as (action, params)."""
                got = [(e["action"], dict(e["params"])) for e in self.request_log(fc)
                       if "SslCertificate" in e["action"]
                       and (action is None or e["action"] == action)]
                self.clear_requests(fc)
                fc_log.extend(got)
                return got

            # An upload whose answer is lost after the cloud stored it fails the apply and records
            # nothing: nothing proves which certificate it made. The error names the one new
            # since the listing before it, with how to compare and import it (the key is in no
            # text: the check at the end reads this run's too).
            fc.control("POST", "/_fake/faults", {"action": "UploadSslCertificate", "kind": "drop",
                                                 "after": True})
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn("failed uploading SSLCertificate: ", r.stderr)
            self.assertEqual((ws.state() or {}).get("resources", []), [])
            made = list(self.certificates(fc))
            self.assertEqual(len(made), 1, made)
            self.assertEqual(harness.offered_imports(r.stderr, "skelvane_ssl_certificate"), made)
            self.assertIn("compare each one's FQDN and validity", harness.flat(r.stderr))
            calls()
            for fqdn_id in made:  # what the lost answer left
                fc.control("DELETE", "/_fake/objects/ssl_certificates/" + fqdn_id)

            # Create: the listing that a lost answer would be judged against, the upload with the
            # CA, then the description, then the read's downloads.
            self.apply(ws, config(d), "Resources: 1 added, 0 changed, 0 destroyed.")
            got = calls()
            self.assertEqual([a for a, _ in got[:3]],
                             ["DescribeSslCertificates", "UploadSslCertificate",
                              "ModifySslCertificateAttribute"])
            upload = got[1][1]
            self.assertEqual((upload["Certificate"], upload["Ca"], upload["Key"]),
                             (read(d, "web.crt"), read(d, "ca.crt"), "****"))
            self.assertEqual(got[2][1]["Description.Value"], "www front")
            # Every read downloads the certificate, the key and, with a CA, the CA certificate.
            self.assertEqual(sorted(p["FileType"] for a, p in got
                                    if a == "DownloadSslCertificate"), ["1", "2", "3"])
            c = self.resource(ws)
            self.assertTrue(c["id"], c)
            self.assertEqual((c["fqdn_id"], c["certificate"], c["key"], c["ca"], c["description"]),
                             (c["id"], read(d, "web.crt"), keys["web"], read(d, "ca.crt"),
                              "www front"))
            self.assertTrue(c["fqdn"])
            self.assertEqual(self.certificates(fc)[c["id"]]["description"], "www front")
            self.plan_exit(ws, 0)

            # Removing the description clears it in place with an empty value.
            calls()
            self.apply(ws, config(d, description=""),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            ((_, modify),) = calls("ModifySslCertificateAttribute")
            self.assertEqual((modify["FqdnId"], modify["Description.Value"]), (c["id"], ""))
            self.assertEqual(self.certificates(fc)[c["id"]]["description"], "")
            self.plan_exit(ws, 0)

            # Another certificate without a CA replaces it: an empty CA goes out, the old one
            # is deleted first.
            calls()
            r = self.apply(ws, config(d, name="other", ca=False, description=""),
                           "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertIn("# forces replacement", r.stdout)
            self.assertRegex(r.stdout, r"key +=.*\(sensitive value\)")
            got = [(a, p) for a, p in calls() if a in ("UploadSslCertificate",
                                                       "DeleteSslCertificate")]
            self.assertEqual([a for a, _ in got], ["DeleteSslCertificate", "UploadSslCertificate"])
            self.assertEqual((got[0][1]["FqdnId"], got[1][1]["Ca"]), (c["id"], ""))
            new = self.resource(ws)
            self.assertNotEqual(new["id"], c["id"])
            self.assertEqual((new["key"], new["ca"]), (keys["other"], None))
            self.assertEqual(list(self.certificates(fc)), [new["id"]])
            self.plan_exit(ws, 0)

            # Deleted behind Terraform's back: the refresh forgets it, the plan uploads it again.
            fc.control("DELETE", "/_fake/objects/ssl_certificates/" + new["id"])
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_ssl_certificate.c will be created", r.stdout)
            self.assertIn("Plan: 1 to add, 0 to change, 0 to destroy.", r.stdout)
            self.apply(ws, config(d, name="other", ca=False, description=""),
                       "Resources: 1 added, 0 changed, 0 destroyed.")

            # Import of a certificate with a CA: the read fills every attribute, key included.
            seeded = fc.control("POST", "/_fake/objects/ssl_certificates",
                                {"fqdn": "imp.e2e.example.jp", "certificate": read(d, "imp.crt"),
                                 "key": keys["imp"], "ca": read(d, "ca.crt"), "ca_state": True,
                                 "description": "made elsewhere"})
            imp_id = seeded["fqdn_id"]
            ws.write("imported.tf", IMPORTED % dict(dir=d))
            r = self.run_ok(ws, "import", "skelvane_ssl_certificate.imp", imp_id)
            self.assertIn("Import successful!", r.stdout)
            imp = self.resource(ws, "imp")
            self.assertEqual((imp["id"], imp["fqdn_id"], imp["fqdn"], imp["certificate"],
                              imp["key"], imp["ca"], imp["description"]),
                             (imp_id, imp_id, "imp.e2e.example.jp", read(d, "imp.crt"),
                              keys["imp"], read(d, "ca.crt"), "made elsewhere"))
            self.plan_exit(ws, 0)

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.certificates(fc), {})
            calls()

            # The keys: masked in the plugin's logged requests and answers, in Terraform's own
            # lines and output, and in the fake cloud's request log. The upload and key download
            # were logged.
            log = ws.trace_log() + "\n".join(printed)
            self.assertIn("Action=UploadSslCertificate", log)
            self.assertIn("FileType=1", log)
            fake_log = repr(fc_log)
            for name in keys:
                for fragment in private_fragments(os.path.join(d, name + ".key")):
                    shown = [l for l in log.splitlines() if fragment in l]
                    self.assertEqual(shown, [], "the %s key in the TRACE log" % name)
                    self.assertNotIn(fragment, fake_log, "the %s key in the fake's log" % name)
            # The one error is the lost upload's, at the start.
            self.assertEqual([l for l in ws.log_errors()
                              if "failed uploading SSLCertificate: " not in l], [])
            self.assertEqual(ws.consistency_warnings(), [])


if __name__ == "__main__":
    harness.main()
