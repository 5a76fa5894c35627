"""The provider framework under the real terraform, with the framework's test provider.

One workspace walks a resource through create, no-op plans, in-place update, a refused shrink,
drift made outside Terraform, replacement, import (passthrough and custom) and destroy; the
TRACE log may hold no error and no consistency warning except the ones a state function
necessarily causes (the planned value differs from the configured one). A second workspace
checks validation failures and where Terraform points them.
"""

import json
import os
import re

import harness

SERVER = """
provider "skelvane" {}

resource "skelvane_server" "a" {
  name            = "web"
  image           = "%(image)s"
  size            = %(size)d
  password        = "hunter2-secret"
  token           = "%(token)s"
  tags            = %(tags)s
  security_groups = ["sg-1", "sg-2"]
  network_interface {
    network_id = "net-1"
  }
  rule {
    port = 80
  }
  rule {
    port     = 443
    protocol = "udp"
  }
  %(extra_rule)s
  boot {
    disk_gb = 8
  }
  timeouts {
    create = "7m"
  }
}

resource "skelvane_attachment" "x" {
  server_id = skelvane_server.a.id
  volume    = "vol-1"
}

data "skelvane_server_info" "a" {
  name = skelvane_server.a.name
}

output "arn" {
  value = data.skelvane_server_info.a.arn
}
"""

IMPORTED = """
resource "skelvane_server" "imp" {
  name  = "imp"
  image = "alpine"
}

resource "skelvane_attachment" "imp" {
  server_id = "srv-900"
  volume    = "vol-9"
}
"""

SHRINK_REFUSED = "new size must be greater than or equal to old value 2"
BAD_IMPORT_ID = "unexpected format of ID (nope), expected SERVER_ID/VOLUME"


def server_config(image="Ubuntu-22", size=1, token="ab cd", tags='{ env = "test" }',
                  extra_rule=""):
    return harness.REQUIRED_PROVIDERS + SERVER % dict(
        image=image, size=size, token=token, tags=tags, extra_rule=extra_rule)


class FrameworkTest(harness.TerraformTestCase):
    def setUp(self):
        self.plugin_dir = os.environ.get("SKELVANE_E2E_FRAMEWORK_PLUGIN_DIR")
        if not self.plugin_dir or not os.path.isdir(self.plugin_dir):
            self.fail("SKELVANE_E2E_FRAMEWORK_PLUGIN_DIR must name the test provider's folder")

    def new_workspace(self, main_tf, with_store=True):
        ws = self.workspace(self.plugin_dir, main_tf, trace=True)
        self.store_path = os.path.join(ws.root, "store.json")
        if with_store:
            ws.extra_env["SKELVANE_TESTPROVIDER_STORE"] = self.store_path
        return ws

    def store(self):
        with open(self.store_path) as f:
            return json.load(f)

    def edit_store(self, fn):
        doc = self.store()
        fn(doc)
        with open(self.store_path, "w") as f:
            json.dump(doc, f)

    def assert_only_state_function_warnings(self, ws, expected_errors=()):
        """Only the warnings of `image`, whose state function lower-cases the configured name."""
        self.assertOnlyStateFunctionWarnings(ws, "image", expected_errors)

    def test_lifecycle(self):
        ws = self.new_workspace(server_config())

        # Create: computed values arrive, defaults and the state function apply, the secret
        # stays hidden, the configured create timeout reaches the callback.
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn("Resources: 2 added, 0 changed, 0 destroyed", r.stdout)
        self.assertIn("password        = (sensitive value)", r.stdout)
        self.assertNotIn("hunter2-secret", r.stdout)
        self.assertIn('arn = "arn:skelvane:server/srv-1"', r.stdout)
        server = self.store()["servers"]["srv-1"]
        self.assertEqual(server["image"], "ubuntu-22")
        self.assertEqual(server["sent_image"], "Ubuntu-22")  # sent as configured
        self.assertEqual(server["create_timeout"], "7")
        self.assertTrue(server["created_as_new"])
        self.assertEqual(server["network_interface"][0]["ip"], "10.0.0.1")
        self.assertEqual(server["boot"], {"disk_gb": 8, "label": "boot-web"})
        self.assertEqual(sorted((x["port"], x["protocol"]) for x in server["rule"]),
                         [(80, "tcp"), (443, "udp")])

        # No changes, also when the token differs only in what its suppression ignores.
        ws.write("main.tf", server_config(token="AB  CD"))
        r = self.plan_exit(ws, 0)
        self.assertIn("No changes.", r.stdout)

        # In-place update.
        ws.write("main.tf", server_config(size=2, tags='{ env = "prod" }',
                                          extra_rule="rule {\n    port = 22\n  }"))
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn("Resources: 0 added, 1 changed, 0 destroyed", r.stdout)
        self.assertEqual(self.store()["servers"]["srv-1"]["size"], 2)

        # The custom diff refuses to shrink.
        ws.write("main.tf", server_config(size=1, tags='{ env = "prod" }',
                                          extra_rule="rule {\n    port = 22\n  }"))
        r = ws.run("plan")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(SHRINK_REFUSED, r.stderr)

        # Drift made outside Terraform is found by refresh and repaired.
        config = server_config(size=2, tags='{ env = "prod" }',
                               extra_rule="rule {\n    port = 22\n  }")
        ws.write("main.tf", config)

        def drift(doc):
            doc["servers"]["srv-1"]["tags"] = {"env": "hacked"}
            doc["attachments"].clear()
        self.edit_store(drift)
        r = self.plan_exit(ws, 2)
        self.assertIn("skelvane_attachment.x will be created", r.stdout)
        self.assertIn('~ "env" = "hacked" -> "prod"', r.stdout)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn("Resources: 1 added, 1 changed, 0 destroyed", r.stdout)
        self.plan_exit(ws, 0)

        # A force-new attribute replaces the server, and with it the attachment.
        ws.write("main.tf", server_config(image="Debian-12", size=2, tags='{ env = "prod" }',
                                          extra_rule="rule {\n    port = 22\n  }"))
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn("# forces replacement", r.stdout)
        self.assertIn("Resources: 2 added, 0 changed, 2 destroyed", r.stdout)

        # Import: passthrough for the server, SERVER_ID/VOLUME for the attachment.
        def seed(doc):
            doc["servers"]["srv-900"] = {"name": "imp", "image": "alpine", "size": 1,
                                         "region": "jp-1", "arn": "arn:skelvane:server/srv-900"}
            doc["attachments"]["att-901"] = {"server_id": "srv-900", "volume": "vol-9",
                                             "attached_at": "t0"}
        self.edit_store(seed)
        ws.write("imported.tf", IMPORTED)
        r = self.run_ok(ws, "import", "skelvane_server.imp", "srv-900")
        self.assertIn("Import successful!", r.stdout)
        r = self.run_ok(ws, "import", "skelvane_attachment.imp", "srv-900/vol-9")
        self.assertIn("Import successful!", r.stdout)
        r = ws.run("import", "skelvane_attachment.imp", "nope")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(BAD_IMPORT_ID, r.stderr)
        self.plan_exit(ws, 0)

        r = self.run_ok(ws, "destroy", "-auto-approve")
        self.assertIn("Destroy complete! Resources: 4 destroyed.", r.stdout)
        self.assertEqual(self.store()["servers"], {})
        self.assertEqual(self.store()["attachments"], {})

        self.assert_only_state_function_warnings(
            ws, expected_errors=(SHRINK_REFUSED, BAD_IMPORT_ID))

    def test_validation_failures_point_at_attributes(self):
        ws = self.new_workspace(harness.REQUIRED_PROVIDERS + """
provider "skelvane" {}

resource "skelvane_server" "bad" {
  name         = "this-name-is-much-too-long"
  image        = "x"
  public_ip    = true
  private_only = true
  description  = "two\\nlines"
  legacy       = "old"
  timeouts {
    create = "5 minutes"
  }
}

resource "skelvane_server" "nics" {
  name  = "n"
  image = "x"
  network_interface {
    network_id = "a"
  }
  network_interface {
    network_id = "b"
  }
  network_interface {
    network_id = "c"
  }
}

resource "skelvane_server" "window" {
  name          = "w"
  image         = "x"
  backup_window = "02:00"
}
""")
        r = self.run_fails(ws, "validate")
        err = r.stderr
        for message, line in (
                ("expected length of name to be in the range (1 - 20), got "
                 "this-name-is-much-too-long", 'name         = "this-name-is-much-too-long"'),
                ('"public_ip": conflicts with private_only', "public_ip    = true"),
                ("description must be one line", 'description  = "two\\nlines"'),
                ('invalid duration "5 minutes"', 'create = "5 minutes"'),
                ('"backup_window": all of `backup` must be specified',
                 'backup_window = "02:00"'),
        ):
            self.assertIn(message, err)
            self.assertRegex(err, re.escape(message) + r"[\s\S]*?\n\s*\d+:\s+" + re.escape(line))
        self.assertIn('in resource "skelvane_server" "bad"', err)
        # Terraform itself checks the block limit from the schema.
        self.assertIn("Too many network_interface blocks", err)
        self.assertIn("Argument is deprecated", r.stdout + err)

        # The provider's settings default to the environment when asked; without it, configure
        # says what is missing.
        ws.extra_env.pop("SKELVANE_TESTPROVIDER_STORE", None)
        ws.write("main.tf", server_config())
        r = ws.run("plan")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("store is not set", r.stderr)


if __name__ == "__main__":
    harness.main()
