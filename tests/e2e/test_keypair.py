"""skelvane_key_pair and the skelvane_image data source under the real terraform, against the
local fake cloud.

One workspace walks a key pair through create, a no-op plan, an in-place description change, a
replacement by a new key, an import by name and
destroy, with image lookups beside it. A second workspace collects the validation failures and
the lookups that must fail. The TRACE log may hold no error and no consistency warning but the
one that the public key's state function causes (the stored key is the trimmed one).
"""

import base64
import re

import harness

ACCOUNT_ID = "100000000001"  # the fake cloud's own account


def b64(text):
    return base64.b64encode(text.encode()).decode()


FIRST_LINE, FIRST_FP = harness.ssh_line("first")
SECOND_LINE, SECOND_FP = harness.ssh_line("second")

LIFECYCLE = """
provider "skelvane" {}

resource "skelvane_key_pair" "k" {
  key_name   = "e2ekey01"
  # Base64 text with the final line break a key file has; the state keeps it trimmed.
  public_key = "%(key)s\\n"
  %(description)s
}

data "skelvane_image" "standard" {
  image_name = "Ubuntu Server 22.04 LTS"
  owner      = "durozuzura"
}

data "skelvane_image" "any_owner" {
  image_name = "my-web-image"
}

output "fingerprint" {
  value = skelvane_key_pair.k.fingerprint
}

output "image_id" {
  value = data.skelvane_image.standard.image_id
}
%(extra)s
"""

IMPORTED = """
resource "skelvane_key_pair" "imp" {
  key_name    = "seeded01"
  public_key  = "%s"
  description = "made elsewhere"
}
""" % b64(SECOND_LINE)


def lifecycle_config(key=FIRST_LINE, description='description = "first key"', extra=""):
    return LIFECYCLE % dict(key=b64(key), description=description, extra=extra)


class KeyPairTest(harness.TerraformTestCase):
    def key_pairs(self, fc):
        return self.cloud_objects(fc, "key_pairs", "key_name")

    def assert_only_state_function_warnings(self, ws):
        """Only the warnings of `public_key`, whose state function trims the configured key."""
        self.assertOnlyStateFunctionWarnings(ws, "public_key")

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(lifecycle_config(), env=fc.env())

            # Create: the key goes out with its line break and is stored trimmed; the image
            # lookups filter by name and owner, an unset owner as an empty filter.
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Apply complete! Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            self.assertIn('fingerprint = "%s"' % FIRST_FP, r.stdout)
            self.assertIn('image_id = "1001"', r.stdout)
            k = self.attributes(ws, "skelvane_key_pair.k")
            self.assertEqual(k["public_key"], b64(FIRST_LINE))
            self.assertEqual((k["id"], k["key_name"], k["description"], k["fingerprint"]),
                             ("e2ekey01", "e2ekey01", "first key", FIRST_FP))
            (sent,) = self.requests(fc, "ImportKeyPair")
            self.assertEqual((sent["KeyName"], sent["Description"]), ("e2ekey01", "first key"))
            self.assertEqual(sent["PublicKeyMaterial"].strip(), b64(FIRST_LINE))
            lookups = sorted((q["ImageName.1"], q["Owner.1"])
                             for q in self.requests(fc, "DescribeImages"))
            self.assertIn(("Ubuntu Server 22.04 LTS", "durozuzura"), lookups)
            self.assertIn(("my-web-image", ""), lookups)
            mine = self.attributes(ws, "data.skelvane_image.any_owner")
            self.assertEqual((mine["id"], mine["image_id"], mine["image_name"], mine["owner"]),
                             ("2001", "2001", "my-web-image", ACCOUNT_ID))

            r = self.plan_exit(ws, 0)
            self.assertIn("No changes.", r.stdout)

            # The description changes in place.
            self.write_main_tf(ws, lifecycle_config(description='description = "second key"'))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            (modify,) = self.requests(fc, "UlmixModifyKeyPairAttribute")
            self.assertEqual((modify["KeyName"], modify["Attribute"], modify["Value"]),
                             ("e2ekey01", "description", "second key"))
            self.assertEqual(self.key_pairs(fc)["e2ekey01"]["description"], "second key")

            # A new key replaces the key pair.
            self.write_main_tf(ws, lifecycle_config(
                key=SECOND_LINE, description='description = "second key"'))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.assertEqual(self.key_pairs(fc)["e2ekey01"]["fingerprint"], SECOND_FP)

            # Import by name: the cloud does not return the public key, so it is empty.
            fc.control("POST", "/_fake/objects/key_pairs",
                       {"key_name": "seeded01", "description": "made elsewhere",
                        "public_key_material": b64(SECOND_LINE)})
            ws.write("imported.tf", IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_key_pair.imp", "seeded01")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_key_pair.imp")
            self.assertEqual((imp["id"], imp["key_name"], imp["description"], imp["fingerprint"]),
                             ("seeded01", "seeded01", "made elsewhere", SECOND_FP))
            self.assertIn(imp["public_key"], ("", None))
            # The next plan records the configured key in place: no replacement, no request.
            target = "-target=skelvane_key_pair.imp"
            r = self.run_ok(ws, "plan", target)
            self.assertIn("skelvane_key_pair.imp will be updated in-place", r.stdout)
            self.assertNotIn("must be replaced", r.stdout)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve", target)
            self.assertEqual([e["action"] for e in self.request_log(fc)
                              if e["action"] != "DescribeKeyPairs"], [])
            self.assertEqual(self.attributes(ws, "skelvane_key_pair.imp")["public_key"],
                             b64(SECOND_LINE))
            self.assertIn("No changes.", self.run_ok(ws, "plan", target).stdout)

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.key_pairs(fc), {})

            self.assert_only_state_function_warnings(ws)

    def test_refused_configurations(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_key_pair" "short" {
  key_name   = "abc"
  public_key = "%(key)s"
}

resource "skelvane_key_pair" "hyphen" {
  key_name   = "ab-cd"
  public_key = ""
}

resource "skelvane_key_pair" "not_base64" {
  key_name    = "abcdef"
  public_key  = "not base64!"
  description = "%(long)s"
}

data "skelvane_image" "case" {
  image_name = "Rocky Linux 9"
  owner      = "Self"
}
""" % dict(key=b64(FIRST_LINE), long="あ" * 41), env=fc.env())
            r = self.run_fails(ws, "validate")
            for message in (
                    "expected length of key_name to be in the range (6 - 32), got abc",
                    "expected length of key_name to be in the range (6 - 32), got ab-cd",
                    "invalid value for key_name (Enter the key_name within 6-32 characters "
                    "[0-9a-zA-Z].)",
                    'expected "public_key" to not be an empty string, got ',
                    'expected "public_key" to be a base64 string, got not base64!',
                    "expected length of description to be in the range (0 - 40), got " +
                    "あ" * 41,
                    "expected owner to be one of [durozuzura self other], got Self"):
                self.assertIn(message, r.stderr)
            # Only the hyphen breaks the pattern: "abc" has one message, "ab-cd" both.
            self.assertEqual(r.stderr.count("invalid value for key_name"), 1, r.stderr)
            self.assertEqual(self.requests(fc, "ImportKeyPair"), [])

            # Lookups that match no image, or more than one, fail the plan.
            self.write_main_tf(ws, """
provider "skelvane" {}

data "skelvane_image" "none" {
  image_name = "No Such Image"
}

data "skelvane_image" "two" {
  image_name = "Shared Base Image"
}

data "skelvane_image" "narrowed" {
  image_name = "Shared Base Image"
  owner      = "self"
}
""")
            r = self.run_fails(ws, "plan")
            self.assertIn("your query returned no results. Please change your search criteria "
                          "and try again", r.stderr)
            self.assertIn("your query returned more than one result. Please try a more specific "
                          "search criteria", r.stderr)
            self.assertEqual(len(re.findall(r"Error: ", r.stderr)), 2, r.stderr)
            owners = {q["ImageName.1"] + "/" + q["Owner.1"]
                      for q in self.requests(fc, "DescribeImages")}
            self.assertEqual(owners, {"No Such Image/", "Shared Base Image/",
                                      "Shared Base Image/self"})

    def test_error_document_with_success_status(self):
        """A 200 answer holding the service's error document fails the call, never reads as an
        answer: the refresh, a read, goes on through it and keeps the key pair in state; the
        destroy fails and the key pair stays in the cloud."""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(lifecycle_config(), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")

            for action, command in (("DescribeKeyPairs", ("refresh",)),
                                    ("DeleteKeyPair", ("destroy", "-auto-approve"))):
                fc.control("POST", "/_fake/faults",
                           {"action": action, "kind": "error", "status": 200,
                            "code": "Server.InternalError", "message": "injected fault"})
                self.clear_requests(fc)
                if action == "DescribeKeyPairs":
                    self.run_ok(ws, *command)
                    self.assertEqual(len(self.requests(fc, action)), 2)
                else:
                    r = self.run_fails(ws, *command)
                    self.assertIn("Server.InternalError", r.stderr)
                    self.assertIn("injected fault", r.stderr)
                    self.assertIn("StatusCode: 200", r.stderr)
                    self.assertEqual(len(self.requests(fc, action)), 1)
                self.assertEqual(self.attributes(ws, "skelvane_key_pair.k")["id"], "e2ekey01")
                self.assertIn("e2ekey01", self.key_pairs(fc))
                self.assertEqual(fc.control("GET", "/_fake/faults")["faults"], [], action)

            # Without the fault the same destroy goes through.
            self.assertIn("Destroy complete!", self.run_ok(ws, "destroy", "-auto-approve").stdout)
            self.assertEqual(self.key_pairs(fc), {})


if __name__ == "__main__":
    harness.main()
