"""skelvane_nas_instance under the real terraform, against the local fake cloud.

A CIFS instance written "CIFS" (the service spells it "cifs") on a private LAN with a fixed
address is created (create, wait, the full modify with the password, wait, read), plans no
changes, grows and renames in place (the modify names the old instance and carries the new name
and the configured password), is replaced by a new type,
imported and destroyed. The TRACE log holds no error, no consistency warning and no password.
"""

import harness

# The private LAN the configurations name (made outside this configuration): the cloud refuses a
# network no LAN holds.
LAN = {"seed": {"private_lans": [{"network_id": "net-files", "cidr_block": "10.0.0.0/24"}]}}

PASSWORD = "Nas-Secret-4711"

CONFIG = """
provider "skelvane" {}

resource "skelvane_nas_security_group" "g" {
  group_name        = "nasfw"
  availability_zone = "east-11"
}

resource "skelvane_nas_instance" "n" {
  identifier                     = "%(name)s"
  allocated_storage              = %(size)d
  protocol                       = "CIFS"
  type                           = %(type)d
  master_username                = "admin"
  master_user_password           = "%(password)s"
  description                    = "files"
  nas_security_group_name        = skelvane_nas_security_group.g.group_name
  private_ip_address             = "10.0.0.5"
  private_ip_address_subnet_mask = "/24"
  network_id                     = "net-files"
}
"""


def config(name="nas001", size=100, type_=0):
    return CONFIG % dict(name=name, size=size, type=type_, password=PASSWORD)


class NasInstanceTest(harness.TerraformTestCase):
    def instances(self, fc):
        return self.cloud_objects(fc, "nas_instances", "identifier")

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir(), config=LAN) as fc:
            ws = self.provider_workspace(config(), env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 2 added, 0 changed, 0 destroyed.", r.stdout)
            (created,) = self.requests(fc, "CreateNASInstance")
            self.assertEqual((created["Protocol"], created["MasterPrivateAddress"],
                              created["NASSecurityGroups.member.1"], created["NASInstanceType"]),
                             ("CIFS", "10.0.0.5/24", "nasfw", "0"))
            # The modify right after the create: no new name, the password for "CIFS" too.
            (modify,) = self.requests(fc, "ModifyNASInstance")
            self.assertEqual((modify["NASInstanceIdentifier"], modify["NoRootSquash"]),
                             ("nas001", "false"))
            self.assertNotIn("NewNASInstanceIdentifier", modify)
            self.assertIn("MasterUserPassword", modify)
            n = self.attributes(ws, "skelvane_nas_instance.n")
            self.assertEqual((n["id"], n["protocol"], n["private_ip_address"],
                              n["private_ip_address_subnet_mask"], n["nas_security_group_name"]),
                             ("nas001", "CIFS", "10.0.0.5", "/24", "nasfw"))
            self.assertTrue(n["public_ip_address"])
            self.plan_exit(ws, 0)

            # Bigger and renamed in place: one modify naming the old instance.
            self.clear_requests(fc)
            self.write_main_tf(ws, config(name="nas002", size=200))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            (modify,) = self.requests(fc, "ModifyNASInstance")
            self.assertEqual((modify["NASInstanceIdentifier"], modify["NewNASInstanceIdentifier"],
                              modify["AllocatedStorage"]), ("nas001", "nas002", "200"))
            # The configured password goes with every modify: it is never read back, so one that
            # a failed modify did not deliver reaches the service with the next (the fake's log
            # masks it).
            self.assertIn("MasterUserPassword", modify)
            self.assertEqual(list(self.instances(fc)), ["nas002"])
            self.assertEqual(self.attributes(ws, "skelvane_nas_instance.n")["id"], "nas002")
            self.plan_exit(ws, 0)

            # A new type replaces the instance.
            self.write_main_tf(ws, config(name="nas002", size=200, type_=1))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.assertEqual(self.instances(fc)["nas002"]["type"], 1)
            self.plan_exit(ws, 0)

            # Import by name; the service's protocol spelling converges with the configured one.
            fc.control("POST", "/_fake/objects/nas_instances",
                       {"identifier": "nasimp", "allocated_storage": 300, "protocol": "nfs"})
            ws.write("imported.tf", 'resource "skelvane_nas_instance" "imp" {\n'
                                    '  identifier        = "nasimp"\n'
                                    '  allocated_storage = 300\n'
                                    '  protocol          = "NFS"\n}\n')
            r = self.run_ok(ws, "import", "skelvane_nas_instance.imp", "nasimp")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_nas_instance.imp")
            self.assertEqual((imp["protocol"], imp["allocated_storage"]), ("nfs", 300))
            r = ws.run("plan", "-detailed-exitcode")
            self.assertNotIn("skelvane_nas_instance.imp must be replaced", r.stdout)

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.instances(fc), {})
            self.assertCleanLog(ws)
            self.assertNotIn(PASSWORD, ws.trace_log())


if __name__ == "__main__":
    harness.main()
