"""skelvane_db_instance under the real terraform, against the local fake cloud.

A MySQL database (written "MySQL"; the plan keeps it as "mysql" and the service answers "MySQL")
in its own DB security group and parameter group is created, plans no changes, is resized in
place, gets a binary-log retention period by a change of the flag alone, is replaced by a new
storage type, has a sibling restored from a snapshot,
imports an instance and is destroyed. A restore time that does not parse and a change
of the read-replica address of a plain instance fail at plan time. The TRACE log holds no error,
no consistency warning but the engine's state function, and no password.
"""

import glob
import os

import harness

PASSWORD = "Db-Secret-0815"

CONFIG = """
provider "skelvane" {}

resource "skelvane_db_security_group" "g" {
  group_name        = "webdbfw"
  availability_zone = "east-11"
  rule {
    cidr_ip = "10.0.0.0/24"
  }
}

resource "skelvane_db_parameter_group" "p" {
  name   = "webdbparams"
  family = "mysql8.0"
  parameter {
    name  = "max_connections"
    value = "300"
  }
}

resource "skelvane_db_instance" "db" {
  identifier             = "webdb"
  instance_class         = "%(class)s"
  engine                 = "MySQL"
  username               = "admin"
  password               = "%(password)s"
  allocated_storage      = %(size)d
  storage_type           = %(storage)d
  db_security_group_name = skelvane_db_security_group.g.group_name
  parameter_group_name   = skelvane_db_parameter_group.p.name
  apply_immediately      = %(now)s
  %(extra)s
}
%(more)s
"""

RESTORED = """
resource "skelvane_db_instance" "restored" {
  identifier          = "webdbcopy"
  instance_class      = "db.small"
  snapshot_identifier = "snap1"
  apply_immediately   = true
}
"""


def config(size=20, class_="db.small", storage=0, extra="", more="", now="true"):
    return CONFIG % dict(size=size, class_=class_, storage=storage, extra=extra, more=more,
                         now=now, password=PASSWORD, **{"class": class_})


class DbInstanceTest(harness.TerraformTestCase):
    def instances(self, fc):
        return self.cloud_objects(fc, "db_instances", "identifier")

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(), env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 3 added, 0 changed, 0 destroyed.", r.stdout)
            (created,) = self.requests(fc, "CreateDBInstance")
            self.assertEqual((created["Engine"], created["AccountingType"],
                              created["AvailabilityZone"], created["DBSecurityGroups.member.1"],
                              created["DBParameterGroupName"], created["PubliclyAccessible"]),
                             ("MySQL", "2", "", "webdbfw", "webdbparams", "true"))
            self.assertEqual(self.requests(fc, "ModifyDBInstance"), [])
            db = self.attributes(ws, "skelvane_db_instance.db")
            self.assertEqual((db["id"], db["engine"], db["allocated_storage"],
                              db["db_security_group_name"], db["parameter_group_name"]),
                             ("webdb", "mysql", 20, "webdbfw", "webdbparams"))
            self.assertTrue(db["address"] and db["port"])
            self.plan_exit(ws, 0)

            # Resized in place: one modify with every setting, applied at once.
            self.clear_requests(fc)
            self.write_main_tf(ws, config(size=40, class_="db.large"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            (modify,) = self.requests(fc, "ModifyDBInstance")
            self.assertEqual((modify["DBInstanceIdentifier"], modify["AllocatedStorage"],
                              modify["DBInstanceClass"], modify["ApplyImmediately"]),
                             ("webdb", "40", "db.large", "true"))
            self.assertNotIn("NewDBInstanceIdentifier", modify)
            self.assertEqual(self.instances(fc)["webdb"]["allocated_storage"], 40)
            self.plan_exit(ws, 0)

            # The binary-log flag and period alone reach the service.
            self.clear_requests(fc)
            binlog = "custom_binlog_retention_period = true\n  binlog_retention_period = 3"
            self.write_main_tf(ws, config(size=40, class_="db.large", extra=binlog))
            self.run_ok(ws, "apply", "-auto-approve")
            (modify,) = self.requests(fc, "ModifyDBInstance")
            self.assertEqual((modify["CustomBinlogRetentionPeriod"],
                              modify["BinlogRetentionPeriod"]), ("true", "3"))
            self.plan_exit(ws, 0)

            # Without apply_immediately a new class waits for the maintenance window: the class
            # the service holds as pending is the one asked for, so the next plan is empty and
            # no apply sends it again.
            self.clear_requests(fc)
            later = config(size=40, class_="db.xlarge", extra=binlog, now="false")
            self.write_main_tf(ws, later)
            self.run_ok(ws, "apply", "-auto-approve")
            (modify,) = self.requests(fc, "ModifyDBInstance")
            self.assertEqual((modify["DBInstanceClass"], modify["ApplyImmediately"]),
                             ("db.xlarge", "false"))
            held = self.instances(fc)["webdb"]
            self.assertEqual((held["instance_class"], held["pending"].get("DBInstanceClass")),
                             ("db.large", "db.xlarge"))
            self.plan_exit(ws, 0)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(len(self.requests(fc, "ModifyDBInstance")), 1)
            # The window passes without it (the service dropped the change): planned again.
            fc.control("POST", "/_fake/objects/db_instances/webdb", {"pending": {}})
            r = self.plan_exit(ws, 2)
            self.assertRegex(r.stdout, r'~ instance_class += "db\.large" -> "db\.xlarge"')
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            (modify,) = self.requests(fc, "ModifyDBInstance")
            self.assertEqual(modify["DBInstanceClass"], "db.xlarge")
            # The window takes it: the class in effect is the one asked for.
            fc.control("POST", "/_fake/objects/db_instances/webdb",
                       {"instance_class": "db.xlarge", "pending": {}})
            self.plan_exit(ws, 0)
            self.write_main_tf(ws, config(size=40, class_="db.large", extra=binlog))
            self.run_ok(ws, "apply", "-auto-approve")

            # The read-replica address of a plain instance: refused, never recorded.
            self.write_main_tf(ws, config(size=40, class_="db.large", extra=binlog +
                                          '\n  read_replica_private_address = "10.0.0.9"'))
            r = ws.run("plan")
            self.assertEqual(r.returncode, 1, str(r))
            self.assertIn("read_replica_private_address cannot change", r.stderr)

            # A new storage type replaces the database.
            self.write_main_tf(ws, config(size=40, class_="db.large", storage=1, extra=binlog))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.assertEqual(self.instances(fc)["webdb"]["storage_type"], 1)
            self.plan_exit(ws, 0)

            # A sibling restored from a snapshot: the engine comes from the snapshot.
            fc.control("POST", "/_fake/objects/db_snapshots",
                       {"identifier": "snap1", "instance": "dbseed"})
            self.clear_requests(fc)
            self.write_main_tf(ws, config(size=40, class_="db.large", storage=1, extra=binlog,
                                          more=RESTORED))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            (restore,) = self.requests(fc, "RestoreDBInstanceFromDBSnapshot")
            self.assertEqual((restore["DBInstanceIdentifier"], restore["DBSnapshotIdentifier"]),
                             ("webdbcopy", "snap1"))
            copy = self.attributes(ws, "skelvane_db_instance.restored")
            self.assertEqual((copy["id"], copy["engine"]), ("webdbcopy", "MySQL"))
            self.plan_exit(ws, 0)

            # Import of the instance behind the snapshot: no replacement planned.
            ws.write("imported.tf", 'resource "skelvane_db_instance" "imp" {\n'
                                    '  identifier          = "dbseed"\n'
                                    '  instance_class      = "db.small"\n'
                                    '  engine              = "MYSQL"\n'
                                    '  publicly_accessible = false\n}\n')
            r = self.run_ok(ws, "import", "skelvane_db_instance.imp", "dbseed")
            self.assertIn("Import successful!", r.stdout)
            self.assertEqual(self.attributes(ws, "skelvane_db_instance.imp")["engine"], "MySQL")
            r = ws.run("plan", "-no-color")
            self.assertNotIn("skelvane_db_instance.imp must be replaced", r.stdout)
            # The settings the service does not report take their defaults without a request
            # (skip_final_snapshot among them, which the destroy then uses).
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.requests(fc, "ModifyDBInstance"), [])

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.instances(fc), {})
            self.assertOnlyStateFunctionWarnings(
                ws, "engine", expected_errors=("read_replica_private_address cannot change",))
            self.assertNotIn(PASSWORD, ws.trace_log())

    def test_read_replica_settles_and_keeps_its_password(self):
        """A read replica plans no changes after its apply (its accessibility is the service's)
        and after its import (its private address is read back); a change of the replica sends
        no password, so the service never takes an empty one as the new password. The
        binary-log period: refused at plan without its flag, sent with it, and seen when removed
        outside Terraform."""
        source = """
provider "skelvane" {}

resource "skelvane_db_instance" "src" {
  identifier        = "srcdb"
  instance_class    = "db.small"
  engine            = "MySQL"
  username          = "admin"
  password          = "%s"
  allocated_storage = 20
  apply_immediately = true
  %%s
}
""" % PASSWORD
        replica = """
resource "skelvane_db_instance" "ro" {
  identifier                   = "srcdbro"
  instance_class               = "%s"
  replicate_source_db          = skelvane_db_instance.src.identifier
  read_replica_private_address = "10.0.0.9"
  apply_immediately            = true
}
"""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(source % "" + replica % "db.small", env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 2 added, 0 changed, 0 destroyed.", r.stdout)
            (made,) = self.requests(fc, "CreateDBInstanceReadReplica")
            self.assertEqual((made["SourceDBInstanceIdentifier"],
                              made["UlmixReadReplicaPrivateAddress"]), ("srcdb", "10.0.0.9"))
            self.assertNotIn("PubliclyAccessible", made)
            ro = self.attributes(ws, "skelvane_db_instance.ro")
            self.assertEqual((ro["publicly_accessible"], ro["read_replica_private_address"]),
                             (self.instances(fc)["srcdbro"]["publicly_accessible"], "10.0.0.9"))
            self.plan_exit(ws, 0)

            # The replica resized in place: no password goes out, the service keeps its own.
            self.clear_requests(fc)
            self.write_main_tf(ws, source % "" + replica % "db.large")
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            (modify,) = self.requests(fc, "ModifyDBInstance")
            self.assertEqual((modify["DBInstanceIdentifier"], modify["DBInstanceClass"]),
                             ("srcdbro", "db.large"))
            self.assertNotIn("MasterUserPassword", modify)
            self.plan_exit(ws, 0)

            # Imported again with its documented ID: the same configuration replaces nothing and
            # changes nothing the service reports (its private address and accessibility are
            # read back); only the settings the service never reports (apply_immediately,
            # skip_final_snapshot) are taken from the configuration, without a request.
            self.run_ok(ws, "state", "rm", "skelvane_db_instance.ro")
            r = self.run_ok(ws, "import", "skelvane_db_instance.ro", "srcdbro")
            self.assertIn("Import successful!", r.stdout)
            ro = self.attributes(ws, "skelvane_db_instance.ro")
            self.assertEqual((ro["read_replica_private_address"], ro["replicate_source_db"]),
                             ("10.0.0.9", "srcdb"))
            r = self.run_ok(ws, "plan", "-no-color")
            self.assertNotIn("must be replaced", r.stdout)
            for reported in ("read_replica_private_address", "publicly_accessible",
                             "instance_class"):
                self.assertNotIn(reported, r.stdout)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.requests(fc, "ModifyDBInstance"), [])
            self.plan_exit(ws, 0)

            # A period without its flag cannot reach the service: refused at plan, with the
            # reason; with the flag it is sent, and a period removed outside Terraform is seen.
            self.write_main_tf(ws, source % "binlog_retention_period = 3" + replica % "db.large")
            r = ws.run("plan")
            self.assertEqual(r.returncode, 1, str(r))
            self.assertIn("custom_binlog_retention_period = true", r.stderr)
            self.clear_requests(fc)
            flagged = "custom_binlog_retention_period = true\n  binlog_retention_period = 3"
            self.write_main_tf(ws, source % flagged + replica % "db.large")
            self.run_ok(ws, "apply", "-auto-approve")
            (modify,) = self.requests(fc, "ModifyDBInstance")
            self.assertEqual((modify["DBInstanceIdentifier"], modify["CustomBinlogRetentionPeriod"],
                              modify["BinlogRetentionPeriod"]), ("srcdb", "true", "3"))
            # The configured password goes with every modify (it is never read back; the fake's
            # log masks it).
            self.assertIn("MasterUserPassword", modify)
            self.plan_exit(ws, 0)
            fc.control("POST", "/_fake/objects/db_instances/srcdb",
                       {"binlog_retention_period": None})
            r = self.plan_exit(ws, 2)
            self.assertIn("binlog_retention_period", r.stdout)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.instances(fc)["srcdb"]["binlog_retention_period"], 3)
            self.plan_exit(ws, 0)

            # Accessibility configured on the replica: planned as written (a change replaces the
            # replica), sent with the replica's create, and held after it; never dropped.
            public = replica.replace("apply_immediately            = true",
                                     "apply_immediately            = true\n"
                                     "  publicly_accessible          = true")
            self.write_main_tf(ws, source % flagged + public % "db.large")
            r = self.run_ok(ws, "plan", "-no-color")
            self.assertIn("publicly_accessible", r.stdout)
            self.assertIn("must be replaced", r.stdout)
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            (made,) = self.requests(fc, "CreateDBInstanceReadReplica")
            self.assertEqual(made["PubliclyAccessible"], "true")
            self.assertIs(self.instances(fc)["srcdbro"]["publicly_accessible"], True)
            self.assertIs(self.attributes(ws, "skelvane_db_instance.ro")["publicly_accessible"],
                          True)
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.instances(fc), {})
            self.assertOnlyStateFunctionWarnings(
                ws, "engine", expected_errors=("custom_binlog_retention_period = true",))
            self.assertNotIn(PASSWORD, ws.trace_log())

    def test_example_applies_on_a_fresh_account(self):
        """examples/db_instance, copied as it stands, applies against an empty cloud (it makes
        everything it names), plans no changes and is destroyed."""
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                              "examples", "db_instance")
        files = {}
        for path in sorted(glob.glob(os.path.join(folder, "*.tf"))):
            with open(path) as f:
                files[os.path.basename(path)] = f.read()
        files["terraform.tfvars"] = 'db_password = "%s"\n' % PASSWORD
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.workspace(harness._env_dir("SKELVANE_E2E_PLUGIN_DIR"), files=files,
                                trace=True, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.instances(fc), {})
            self.assertOnlyStateFunctionWarnings(ws, "engine")
            self.assertNotIn(PASSWORD, ws.trace_log())

    def test_restore_time_that_does_not_parse_fails_the_plan(self):
        ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_db_instance" "db" {
  identifier     = "pitr"
  instance_class = "db.small"
  restore_to_point_in_time {
    source_db_instance_identifier = "webdb"
    restore_time                  = "2024-05-01 21:30"
  }
}
""")
        r = self.run_fails(ws, "validate")
        self.assertIn("restore_time", r.stderr)
        self.assertIn("RFC 3339", r.stderr)


if __name__ == "__main__":
    harness.main()
