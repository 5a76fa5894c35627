"""The plugin server under the real terraform, with the small test provider."""

import json
import os

import harness

CONFIG = harness.REQUIRED_PROVIDERS + """
provider "skelvane" {
  endpoint = "http://127.0.0.1:1"
}

data "skelvane_echo" "x" {
  input = "hello"
}

output "echo" {
  value = data.skelvane_echo.x.input
}
"""


class PluginServerTest(harness.TerraformTestCase):
    def setUp(self):
        self.plugin_dir = os.environ.get("SKELVANE_E2E_TEST_PLUGIN_DIR")
        if not self.plugin_dir or not os.path.isdir(self.plugin_dir):
            self.fail("SKELVANE_E2E_TEST_PLUGIN_DIR must name the test provider's folder")

    def test_providers_schema_json(self):
        ws = self.workspace(self.plugin_dir, CONFIG)
        r = self.run_ok(ws, "providers", "schema", "-json")
        schema = json.loads(r.stdout)["provider_schemas"][harness.PROVIDER_ADDRESS]
        self.assertEqual(schema["provider"]["block"]["attributes"]["endpoint"],
                         {"type": "string", "optional": True, "description_kind": "plain",
                          "description": "Where the test provider would connect."})
        self.assertIn("skelvane_echo", schema["data_source_schemas"])

    def test_validate_and_plan_with_plugin_logs(self):
        ws = self.workspace(self.plugin_dir, CONFIG, trace=True)
        r = self.run_ok(ws, "validate")
        self.assertIn("Success! The configuration is valid", r.stdout)

        r = self.run_ok(ws, "plan")
        self.assertIn('echo = "hello"', r.stdout)

        # The plugin's JSON records reach the host's log parsed, at their own levels, with a
        # tab, quotes and a line break inside intact.
        plugin = "\n".join(ws.plugin_log_lines())
        self.assertIn('[DEBUG] %s: test provider: prepare "quoted"\tand\nsecond line'
                      % harness.PLUGIN_LOGGER, ws.trace_log())
        self.assertIn("[WARN]  %s: test provider: plugin-level warning" % harness.PLUGIN_LOGGER,
                      plugin)
        self.assertNotIn('"@message"', ws.trace_log(), "a record was not parsed as JSON")
        # Shutdown ends every process; nothing arrives on the stdio stream.
        self.assertNotIn("plugin failed to exit gracefully", ws.trace_log())
        self.assertNotIn("unexpected data", ws.trace_log())
        self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
