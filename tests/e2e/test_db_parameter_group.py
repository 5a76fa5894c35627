"""skelvane_db_parameter_group under the real terraform, against the local fake cloud.

A group is created with parameters written partly in capitals (the service takes names and values
without regard to case), plans no changes, changes a value and drops a parameter in place (one
modify, one reset), is replaced by a new description,
imported by name and destroyed. The TRACE log holds no error and no consistency
warning.
"""

import harness

GROUP = """
provider "skelvane" {}

resource "skelvane_db_parameter_group" "pg" {
  name        = "webdb"
  family      = "mysql8.0"
  description = "%(description)s"
%(parameters)s
}
"""

PARAM = """
  parameter {
    name  = "%s"
    value = "%s"
    %s
  }"""


def group(description="web", params=(("Max_Connections", "500", ""),
                                     ("character_set_server", "UTF8", ""),
                                     ("innodb_buffer_pool_size", "268435456",
                                      'apply_method = "pending-reboot"'))):
    return GROUP % dict(description=description,
                        parameters="".join(PARAM % p for p in params))


class DbParameterGroupTest(harness.TerraformTestCase):
    def user_parameters(self, fc, name):
        (g,) = [g for g in fc.control("GET", "/_fake/state")["db_parameter_groups"]
                if g["name"] == name]
        return {k: tuple(v) for k, v in g["values"].items()}

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(group(), env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            (created,) = self.requests(fc, "CreateDBParameterGroup")
            self.assertEqual((created["DBParameterGroupName"], created["DBParameterGroupFamily"],
                              created["Description"]), ("webdb", "mysql8.0", "web"))
            self.assertEqual(self.user_parameters(fc, "webdb"), {
                "max_connections": ("500", "immediate"),
                "character_set_server": ("UTF8", "immediate"),
                "innodb_buffer_pool_size": ("268435456", "pending-reboot")})
            # The configured spelling converges with the service's.
            pg = self.attributes(ws, "skelvane_db_parameter_group.pg")
            self.assertEqual(pg["id"], "webdb")
            self.assertIn({"name": "Max_Connections", "value": "500",
                           "apply_method": "immediate"}, pg["parameter"])
            self.plan_exit(ws, 0)

            # A changed value is set, a dropped parameter goes back to its default.
            self.clear_requests(fc)
            self.write_main_tf(ws, group(params=(("Max_Connections", "600", ""),
                                                 ("character_set_server", "UTF8", ""))))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            (modify,) = self.requests(fc, "ModifyDBParameterGroup")
            self.assertEqual((modify["Parameters.member.1.ParameterName"],
                              modify["Parameters.member.1.ParameterValue"]),
                             ("Max_Connections", "600"))
            self.assertNotIn("Parameters.member.2.ParameterName", modify)
            (reset,) = self.requests(fc, "ResetDBParameterGroup")
            self.assertEqual((reset["Parameters.member.1.ParameterName"],
                              reset["Parameters.member.1.ApplyMethod"]),
                             ("innodb_buffer_pool_size", "pending-reboot"))
            self.plan_exit(ws, 0)

            # A parameter set outside Terraform shows up and is reset by the next apply.
            fc.control("POST", "/_fake/objects/db_parameter_groups/webdb",
                       {"values": {"max_connections": ["600", "immediate"],
                                   "character_set_server": ["UTF8", "immediate"],
                                   "autocommit": ["0", "immediate"]}})
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            (reset,) = self.requests(fc, "ResetDBParameterGroup")
            self.assertEqual(reset["Parameters.member.1.ParameterName"], "autocommit")
            self.plan_exit(ws, 0)

            # A new description replaces the group.
            self.write_main_tf(ws, group(description="web two"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.plan_exit(ws, 0)

            # Import by name: the user's parameters come back with the service's apply method.
            fc.control("POST", "/_fake/objects/db_parameter_groups",
                       {"name": "imported", "family": "postgres13", "description": "old"})
            self.run_ok(ws, "apply", "-auto-approve")  # nothing to do; the group is not managed
            ws.write("imported.tf", 'resource "skelvane_db_parameter_group" "imp" {\n'
                                    '  name        = "imported"\n'
                                    '  family      = "postgres13"\n'
                                    '  description = "old"\n}\n')
            r = self.run_ok(ws, "import", "skelvane_db_parameter_group.imp", "imported")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_db_parameter_group.imp")
            self.assertEqual((imp["family"], imp["description"], imp["parameter"]),
                             ("postgres13", "old", []))
            self.plan_exit(ws, 0)

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(fc.control("GET", "/_fake/state")["db_parameter_groups"], [])
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
