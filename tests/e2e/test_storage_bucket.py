"""skelvane_storage_bucket under the real terraform, against the fake cloud's object storage.

A bucket is created with versioning and a policy, left alone by a no-op plan (also with the
policy written in another order), changed in place (versioning suspended, the policy replaced),
its policy removed behind Terraform's back (shown as drift and put back), replaced by a new
name, deleted behind Terraform's back (planned again), imported and destroyed. The TRACE log
holds no error, no secret key and no consistency warning (also for the imported bucket's
left-out versioning block, whose plan keeps what the service reports).
"""

import json

import harness

POLICY = {"Version": "2012-10-17", "Statement": [
    {"Sid": "read", "Effect": "Allow", "Principal": "*", "Action": ["s3:GetObject"],
     "Resource": ["arn:aws:s3:::%(bucket)s/*"]},
    {"Sid": "list", "Effect": "Allow", "Principal": "*", "Action": "s3:ListBucket",
     "Resource": "arn:aws:s3:::%(bucket)s"}]}

CONFIG = """
provider "skelvane" {}

resource "skelvane_storage_bucket" "b" {
  bucket = "%(bucket)s"
  versioning {
    enabled = %(enabled)s
  }
  policy = <<POLICY
%(policy)s
POLICY
}
"""


def policy(bucket, reverse=False):
    doc = json.loads(json.dumps(POLICY) % dict(bucket=bucket))
    if reverse:
        doc["Statement"].reverse()
    return json.dumps(doc, indent=2)


def config(bucket="e2e-bucket", enabled="true", reverse=False, text=None):
    return CONFIG % dict(bucket=bucket, enabled=enabled,
                         policy=text if text is not None else policy(bucket, reverse))


class StorageBucketTest(harness.TerraformTestCase):
    def buckets(self, fc):
        return self.cloud_objects(fc, "storage_buckets", "Name")

    def apply(self, ws, main_tf, summary):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def test_bucket_listed_late(self):
        """The service lists a new bucket only a moment after its creation: the create waits
        for it and keeps its ID, the next plan shows no changes and the bucket is destroyed
        with the configuration (nothing left behind, no "BucketAlreadyOwnedByYou")."""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/config", {"delays": {"storage_bucket_listed": 1.5}})
            ws = self.provider_workspace(config(bucket="late-bucket"), env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            self.assertEqual(self.attributes(ws, "skelvane_storage_bucket.b")["id"],
                             "late-bucket")
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.buckets(fc), {})
            self.assertCleanLog(ws)

    def test_listing_refused_after_create(self):
        """A create whose listing the service refuses (403 AccessDenied) ends at the first
        refusal with the service's error instead of sitting out the create timeout, and keeps the
        bucket in the state (tainted), so that it is destroyed with the configuration."""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/faults", {"action": "GetService", "kind": "error",
                                                 "status": 403, "code": "AccessDenied",
                                                 "message": "Access Denied", "count": 1})
            ws = self.provider_workspace(
                'provider "skelvane" {}\n\nresource "skelvane_storage_bucket" "b" {\n'
                '  bucket = "denied-bucket"\n}\n', env=fc.env())
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn("failed reading buckets", r.stderr)
            self.assertIn("AccessDenied", r.stderr)
            # One listing: the refusal was not asked again.
            self.assertEqual(len(self.requests(fc, "GetService")), 1)
            self.assertEqual(self.state_instance(ws, "skelvane_storage_bucket.b")["status"],
                             "tainted")
            self.assertIn("denied-bucket", self.buckets(fc))
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.buckets(fc), {})

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            b = self.attributes(ws, "skelvane_storage_bucket.b")
            self.assertEqual((b["id"], b["versioning"]), ("e2e-bucket", [{"enabled": True}]))
            stored = self.buckets(fc)["e2e-bucket"]
            self.assertEqual(json.loads(stored["policy"]), json.loads(policy("e2e-bucket")))
            self.plan_exit(ws, 0)
            # The same policy with its statements in another order: no change.
            self.write_main_tf(ws, config(reverse=True))
            self.plan_exit(ws, 0)
            # Every value written as a list of one (Principal ["*"] against the stored "*"): the
            # same policy, no change.
            listed = json.loads(policy("e2e-bucket"))
            for statement in listed["Statement"]:
                for element in ("Principal", "Action", "Resource"):
                    if not isinstance(statement[element], list):
                        statement[element] = [statement[element]]
            self.write_main_tf(ws, config(text=json.dumps(listed, indent=2)))
            self.plan_exit(ws, 0)
            self.write_main_tf(ws, config())

            # Versioning suspended and one statement dropped, in place.
            one = json.dumps({"Version": "2012-10-17", "Statement": [POLICY["Statement"][1]]}
                             ) % dict(bucket="e2e-bucket")
            self.apply(ws, config(enabled="false", text=one),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            stored = self.buckets(fc)["e2e-bucket"]
            self.assertEqual(len(json.loads(stored["policy"])["Statement"]), 1)
            self.assertEqual(self.attributes(ws, "skelvane_storage_bucket.b")["versioning"],
                             [{"enabled": False}])
            self.plan_exit(ws, 0)

            # The policy removed behind Terraform's back shows as drift and is put back.
            fc.control("POST", "/_fake/objects/storage_buckets/e2e-bucket", {"policy": None})
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.apply(ws, config(enabled="false", text=one),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertIsNotNone(self.buckets(fc)["e2e-bucket"]["policy"])
            self.plan_exit(ws, 0)

            # A new name replaces the bucket.
            r = self.apply(ws, config(bucket="e2e-bucket-two"),
                           "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertIn("# forces replacement", r.stdout)
            self.assertEqual(set(self.buckets(fc)), {"e2e-bucket-two"})

            # Deleted behind Terraform's back: planned again.
            fc.control("DELETE", "/_fake/objects/storage_buckets/e2e-bucket-two")
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_storage_bucket.b will be created", r.stdout)

            # Import by name.
            fc.control("POST", "/_fake/objects/storage_buckets", {"Name": "seeded-bucket"})
            ws.write("imported.tf", 'resource "skelvane_storage_bucket" "imp" {\n'
                                    '  bucket = "seeded-bucket"\n}\n')
            r = self.run_ok(ws, "import", "skelvane_storage_bucket.imp", "seeded-bucket")
            self.assertIn("Import successful!", r.stdout)
            self.assertEqual(self.attributes(ws, "skelvane_storage_bucket.imp")["versioning"],
                             [{"enabled": False}])

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.buckets(fc), {})
            # The imported bucket's configuration has no versioning block: its plan keeps the
            # state's (the service's) versioning, which Terraform takes without a warning.
            self.assertCleanLog(ws)
            self.assertNotIn(fc.env()["SKELVANE_STORAGE_SECRET_ACCESS_KEY"], ws.trace_log())


if __name__ == "__main__":
    harness.main()
