"""The mail identity types under the real terraform, against the fake cloud.

A domain identity, an e-mail identity and the domain's DKIM are created and left alone by a
no-op plan; a new address replaces the e-mail identity; an identity deleted behind Terraform's
back is planned again; a domain the service spells differently is imported and kept in the
configured spelling; a delete answered by a body that cannot be read keeps its identity in the
state; destroy removes both identities, while the DKIM resource sends nothing.
The TRACE log may hold no error and no consistency warning.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_mevra_domain_identity" "d" {
  domain = "mail.e2e.example"
}

resource "skelvane_mevra_email_identity" "e" {
  email = "%(email)s"
}

resource "skelvane_mevra_domain_dkim" "k" {
  domain = skelvane_mevra_domain_identity.d.domain
}
"""

IMPORTED = """
resource "skelvane_mevra_domain_identity" "imp" {
  domain = "seeded.example"
}
"""


class MailIdentitiesTest(harness.TerraformTestCase):
    def identities(self, fc):
        return {o["identity"]: o for o in fc.control("GET", "/_fake/state")["mail_identities"]}

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(CONFIG % dict(email="ops@e2e.example"), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(set(self.identities(fc)), {"mail.e2e.example", "ops@e2e.example"})
            k = self.attributes(ws, "skelvane_mevra_domain_dkim.k")
            self.assertEqual(k["id"], "mail.e2e.example")
            self.assertEqual(k["dkim_tokens"],
                             self.identities(fc)["mail.e2e.example"]["dkim_tokens"])
            self.assertTrue(k["dkim_tokens"])
            self.plan_exit(ws, 0)

            # A new address replaces the e-mail identity.
            self.write_main_tf(ws, CONFIG % dict(email="noc@e2e.example"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.assertEqual(set(self.identities(fc)), {"mail.e2e.example", "noc@e2e.example"})
            self.plan_exit(ws, 0)

            # Deleted behind Terraform's back: planned again.
            fc.control("DELETE", "/_fake/objects/mail_identities/noc@e2e.example")
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_mevra_email_identity.e will be created", r.stdout)
            self.run_ok(ws, "apply", "-auto-approve")

            # Imported by the configured spelling while the service spells it otherwise: the
            # configured spelling stays, so nothing is replaced.
            fc.control("POST", "/_fake/objects/mail_identities", {"identity": "Seeded.Example"})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_mevra_domain_identity.imp", "seeded.example")
            self.assertIn("Import successful!", r.stdout)
            self.assertEqual(self.attributes(ws, "skelvane_mevra_domain_identity.imp")["domain"],
                             "seeded.example")
            self.plan_exit(ws, 0)
            self.assertCleanLog(ws)

            # A delete answered by a body that cannot be read is not done: the identity it was
            # to delete stays in the state (the fake kept it), and the next destroy deletes it.
            fc.control("POST", "/_fake/faults", {"action": "DeleteIdentity", "kind": "malformed"})
            r = self.run_fails(ws, "destroy", "-auto-approve")
            self.assertIn("deserialization failed", r.stderr)
            left = set(self.identities(fc))
            self.assertEqual(len(left), 1, left)
            kept = {i["attributes"].get("domain") or i["attributes"].get("email")
                    for res in ws.state()["resources"] if res["type"] in (
                        "skelvane_mevra_domain_identity", "skelvane_mevra_email_identity")
                    for i in res["instances"]}
            self.assertEqual({k.lower() for k in kept}, {k.lower() for k in left})
            open(ws.log_path, "w").close()  # the failed destroy's errors are expected

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.identities(fc), {})
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
