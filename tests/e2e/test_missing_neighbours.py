"""A create naming a neighbour that does not exist, under the real terraform, against the fake.

Each row on its own: a configuration whose one resource names, on one attribute, an object the
cloud does not hold. The apply fails with the cloud's own text, the error points at the
attribute that names the object, and the state keeps nothing of the resource. Then the name is
mended to an object that exists, and the next apply makes the resource.
"""

import harness

GROUP = """
resource "skelvane_security_group" "there" {
  group_name        = "mnthere"
  availability_zone = "east-11"
}
"""

# type, the attribute naming the neighbour, the configuration with @NAME@ in its place, what it
# names once mended, the cloud's code.
ROWS = [
    ("skelvane_instance", "security_group", GROUP + """
resource "skelvane_instance" "main" {
  image_id       = "1001"
  security_group = @NAME@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
""", "skelvane_security_group.there.group_name", "Client.InvalidParameterNotFound.SecurityGroup"),
    ("skelvane_router", "security_group", GROUP + """
resource "skelvane_router" "main" {
  name           = "mnrouter"
  security_group = @NAME@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
""", "skelvane_security_group.there.group_name", "Client.InvalidParameterNotFound.SecurityGroup"),
    ("skelvane_nas_instance", "nas_security_group_name", """
resource "skelvane_nas_security_group" "there" {
  group_name        = "mnthere"
  availability_zone = "east-11"
}
resource "skelvane_nas_instance" "main" {
  identifier              = "mnnas"
  allocated_storage       = 100
  protocol                = "nfs"
  nas_security_group_name = @NAME@
}
""", "skelvane_nas_security_group.there.group_name",
     "Client.InvalidParameter.NotFound.NASSecurityGroupName"),
]


class MissingNeighbourTest(harness.TerraformTestCase):
    def test_a_create_naming_a_missing_neighbour_says_which_attribute(self):
        for type_, attribute, config, mended, code in ROWS:
            with self.subTest(type=type_), harness.fake_cloud(self.scratch_dir()) as fc:
                ws = self.provider_workspace(config.replace("@NAME@", '"mnnope"'),
                                             env=fc.env())
                back = self.own_log(ws, ".refused")
                r = self.run_fails(ws, "apply", "-auto-approve", "-no-color")
                said = " ".join(r.stderr.split())
                # The cloud's own text, the configuration's line that names the object, and
                # what to do about it.
                self.assertIn(code, said)
                self.assertIn("'mnnope' does not exist", said)
                self.assertIn("%s = \"mnnope\"" % attribute, said)
                self.assertIn("`%s` names \"mnnope\", and the cloud holds no %s of that name: "
                              "create it first" % (attribute, mended.split(".")[0]), said)
                self.assertIsNone(self.state_instance(ws, "%s.main" % type_))
                back()
                self.write_main_tf(ws, config.replace("@NAME@", mended))
                self.run_ok(ws, "apply", "-auto-approve")
                self.plan_exit(ws, 0)
                self.run_ok(ws, "destroy", "-auto-approve")
                self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
