"""A security group rule whose source group is deleted behind Terraform's back, under the real
terraform against the local fake cloud, which keeps such a rule on its group and refuses to
revoke it (the revoke names a group it no longer holds).

Groups "gsapp" and "gsweb", a rule on gsapp whose source is gsweb, and a rule on gsapp from an
address range; gsweb is deleted behind Terraform's back. Then:

1. gsweb and its rule taken out of the configuration: the apply fails, saying that gsapp still
   holds the rule, why, and what to do; the state keeps the rule, and gsapp still lists it;
2. `destroy -target` of the rule: the same;
3. the advice followed (the rule taken out of the state, gsapp destroyed): the group's delete
   goes on past the rule whose source is gone, and the destroy ends with the cloud holding no
   group.
"""

import harness

GROUPS = """
provider "skelvane" {}

resource "skelvane_security_group" "app" {
  group_name        = "gsapp"
  availability_zone = "east-11"
}

resource "skelvane_security_group_rule" "open" {
  security_group_names = [skelvane_security_group.app.group_name]
  from_port            = 443
  to_port              = 443
  cidr_ip              = "10.0.0.0/16"
}
"""

WEB = """
resource "skelvane_security_group" "web" {
  group_name        = "gsweb"
  availability_zone = "east-11"
}

resource "skelvane_security_group_rule" "from_web" {
  security_group_names       = [skelvane_security_group.app.group_name]
  from_port                  = 80
  to_port                    = 80
  source_security_group_name = skelvane_security_group.web.group_name
}
"""

RULE = "skelvane_security_group_rule.from_web"


class RuleSourceGoneTest(harness.TerraformTestCase):
    def sources_on_app(self, fc):
        app = self.cloud_objects(fc, "security_groups", "group_name")["gsapp"]
        return sorted([g["group_name"] for r in app["rules"] for g in r["groups"]] +
                      [c for r in app["rules"] for c in r["ip_ranges"]])

    def assertStaysWithAdvice(self, ws, fc, r):
        text = harness.flat(r.stdout + r.stderr)
        for said in ('the security group "gsapp" still holds the rule',
                     'its source group "gsweb" no longer exists',
                     "Nothing was removed, and the state keeps the rule",
                     'make a security group named "gsweb" again',
                     "`terraform state rm` this rule"):
            self.assertIn(said, text)
        self.assertIsNotNone(self.state_instance(ws, RULE))
        self.assertEqual(self.sources_on_app(fc), ["10.0.0.0/16", "gsweb"])

    def test_the_rule_stays_until_its_group_goes(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(GROUPS + WEB, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.sources_on_app(fc), ["10.0.0.0/16", "gsweb"])
            fc.control("DELETE", "/_fake/objects/security_groups/gsweb")
            back = self.own_log(ws, ".refused")  # the refusals are logged apart

            # 1. Taken out of the configuration: no silent success.
            self.write_main_tf(ws, GROUPS)
            self.assertStaysWithAdvice(ws, fc, self.run_fails(ws, "apply", "-auto-approve"))

            # 2. Destroyed by target: the same.
            self.write_main_tf(ws, GROUPS + WEB)
            self.assertStaysWithAdvice(
                ws, fc, self.run_fails(ws, "destroy", "-auto-approve", "-target=" + RULE))
            back()

            # 3. The advice followed: the group goes, and takes the rule with it.
            self.write_main_tf(ws, GROUPS)
            self.run_ok(ws, "state", "rm", RULE)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.cloud_objects(fc, "security_groups", "group_name"), {})
            self.assertEqual(ws.state()["resources"], [])
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
