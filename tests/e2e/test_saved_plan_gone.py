"""Saved plans whose objects go behind Terraform's back before they are applied, under the real
terraform against the local fake cloud (a saved plan's apply reads nothing first).

1. An update planned with `plan -out` of a private LAN deleted meanwhile: the apply says the
   object is gone and that the next plan makes it again, and the next plan creates it.
2. A destroy planned with `plan -destroy -out`, the rule's group deleted meanwhile: the error's
   advice names `terraform destroy`, and followed as written it ends with nothing left.
"""

import harness

LAN = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  private_lan_name = "%s"
  cidr_block       = "10.93.0.0/24"
}
"""

GROUP = """
provider "skelvane" {}

resource "skelvane_security_group" "g" {
  group_name        = "spgroup"
  availability_zone = "east-11"
}

resource "skelvane_security_group_rule" "r" {
  security_group_names = [skelvane_security_group.g.group_name]
  from_port            = 22
  to_port              = 22
  cidr_ip              = "10.0.0.0/8"
}
"""


class SavedPlanGoneTest(harness.TerraformTestCase):
    def test_an_update_of_an_object_deleted_after_the_plan(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(LAN % "splan", env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            network = self.attributes(ws, "skelvane_private_lan.l")["network_id"]
            self.write_main_tf(ws, LAN % "splanb")
            self.run_ok(ws, "plan", "-out=u.tfplan")
            fc.control("DELETE", "/_fake/objects/private_lans/" + network)
            back = self.own_log(ws, ".gone")
            r = self.run_fails(ws, "apply", "u.tfplan")
            back()
            text = harness.flat(r.stdout + r.stderr)
            self.assertIn('"%s" is gone' % network, text)
            self.assertIn("The next plan reads it, finds it gone and makes it anew.", text)
            changes = self.plan_changes(ws)
            self.assertEqual(changes["skelvane_private_lan.l"]["actions"], ["create"])
            self.assertCleanLog(ws)

    def test_a_saved_destroy_plan_whose_neighbour_went(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(GROUP, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.run_ok(ws, "plan", "-destroy", "-out=d.tfplan")
            fc.control("DELETE", "/_fake/objects/security_groups/spgroup")
            back = self.own_log(ws, ".gone")
            r = self.run_fails(ws, "apply", "d.tfplan")
            back()
            text = harness.flat(r.stdout + r.stderr)
            self.assertIn("Nothing was deleted.", text)
            self.assertIn("`terraform destroy` for a destroy plan", text)
            # The advice as written: the destroy reads first, and nothing is left.
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(ws.state()["resources"], [])
            self.assertEqual(self.cloud_objects(fc, "security_groups", "group_name"), {})
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
