"""The DevOps types at their edges, under the real terraform against the local fake cloud.

An instance: its parameter group renamed (the group's own update renames it, the instance
follows in place and keeps its data), switched to another group (no request can do that: the
apply fails naming both groups and replaces nothing), detached from its network behind
Terraform's back (the plan shows it and the apply attaches it again), and imported (every
attribute the service answers comes back as the apply wrote it; the root password, which it never
answers, is recorded in place without a request).

A runner registration with create_before_destroy: replaced by a new token and by -replace, it
ends with one live registration, in the state and in the service; a listing without its
`registrations` reads as an empty list when the first registration is made and leaves the state
alone on a refresh. A runner and a runner parameter group renamed: their IDs follow the names in
the same apply; the registration's runner renamed: replaced, the deposed one found under the
runner's new name.
"""

import json

import harness

# The private LAN the configurations name (made outside this configuration): the cloud refuses a
# network no LAN holds.
LAN = {"seed": {"private_lans": [{"network_id": "net-edge", "cidr_block": "10.2.0.0/24"}]}}

ROOT_PASSWORD = "Root-Edge-Secret-1"
TOKEN = "glrt-EdgeTokA1-secret-part"
OTHER_TOKEN = "glrt-EdgeTokB2-secret-part"

INSTANCE = """
provider "skelvane" {}

resource "skelvane_devops_firewall_group" "fw" {
  name = "edge-fw"
}

resource "skelvane_devops_parameter_group" "pg" {
  name = "%(pg)s"
}

resource "skelvane_devops_parameter_group" "spare" {
  name = "edge-spare"
}

resource "skelvane_devops_instance" "gl" {
  instance_id            = "edge-gl"
  instance_type          = "c-large"
  firewall_group_name    = skelvane_devops_firewall_group.fw.name
  parameter_group_name   = skelvane_devops_parameter_group.%(use)s.name
  disk_size              = 100
  initial_root_password  = "%(root)s"
  description            = "edge"
  network_id             = "net-edge"
  private_address        = "10.2.0.5/24"
  object_storage_account = "acct"
  object_storage_region  = "jp-east-1"
  lfs_bucket_name        = "edge-lfs"
  to                     = "ops@example.com"
}
"""

RUNNER = """
provider "skelvane" {}

resource "skelvane_devops_runner" "r" {
  name          = "%(ci)s"
  instance_type = "c-small"
}

resource "skelvane_devops_runner" "solo" {
  name          = "%(solo)s"
  instance_type = "c-small"
}

resource "skelvane_devops_runner_parameter_group" "g" {
  name = "%(group)s"
}

resource "skelvane_devops_runner_registration" "reg" {
  runner_name          = skelvane_devops_runner.r.name
  gitlab_url           = "https://gitlab.edge.example"
  parameter_group_name = skelvane_devops_runner_parameter_group.g.name
  token                = "%(token)s"

  lifecycle {
    create_before_destroy = true
  }
}

output "solo_id" {
  value = skelvane_devops_runner.solo.id
}

output "group_id" {
  value = skelvane_devops_runner_parameter_group.g.id
}
"""

# What replaces or changes an instance (reads and waits left out).
INSTANCE_CHANGES = ("CreateInstance", "DeleteInstance", "UpdateInstance", "ExtendDisk",
                    "UpdateNetworkInterface", "SetupAlert")


def instance(pg="edge-pg", use="pg"):
    return INSTANCE % dict(pg=pg, use=use, root=ROOT_PASSWORD)


def runner(solo="edge-solo", group="edge-rg", token=TOKEN, ci="edge-ci"):
    return RUNNER % dict(solo=solo, group=group, token=token, ci=ci)


class DevOpsEdgesTest(harness.TerraformTestCase):
    def apply(self, ws, main_tf, summary, *args):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve", *args)
        self.assertIn(summary, r.stdout)
        return r

    def changes(self, fc, actions):
        """The calls of `actions` since the last look, with their bodies; clears the log."""
        log = self.request_log(fc)
        self.clear_requests(fc)
        return [(e["action"], json.loads(e["body"]) if e["body"] else None)
                for e in log if e["action"] in actions]

    def test_instance_group_rename_switch_detach_and_import(self):
        with harness.fake_cloud(self.scratch_dir(), config=LAN) as fc:
            ws = self.provider_workspace(instance(), env=fc.env())
            self.apply(ws, instance(), "Resources: 4 added, 0 changed, 0 destroyed.")
            created = self.cloud_objects(fc, "devops_instances", "instanceId")["edge-gl"]
            written = self.attributes(ws, "skelvane_devops_instance.gl")
            self.plan_exit(ws, 0)
            self.clear_requests(fc)

            # The group renamed: updated in place, the instance follows with its data.
            self.write_main_tf(ws, instance(pg="edge-pg2"))
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 0 to add, 2 to change, 0 to destroy.", r.stdout)
            self.assertNotIn("must be replaced", r.stdout)
            self.apply(ws, instance(pg="edge-pg2"), "Resources: 0 added, 2 changed, 0 destroyed.")
            self.assertEqual(self.changes(fc, INSTANCE_CHANGES), [])
            now = self.cloud_objects(fc, "devops_instances", "instanceId")["edge-gl"]
            self.assertEqual((now["parameterGroupName"], now["createTime"]),
                             ("edge-pg2", created["createTime"]))
            self.assertEqual(
                self.attributes(ws, "skelvane_devops_instance.gl")["parameter_group_name"],
                "edge-pg2")
            self.plan_exit(ws, 0)

            # Another group: no request moves an instance there. The apply fails naming both
            # groups, replaces nothing, and the change stays in the plan.
            self.write_main_tf(ws, instance(pg="edge-pg2", use="spare"))
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn('the instance edge-gl uses the parameter group "edge-pg2", not '
                          '"edge-spare"', " ".join(r.stderr.split()))
            self.assertEqual(self.changes(fc, INSTANCE_CHANGES), [])
            self.assertEqual(self.state_instance(ws, "skelvane_devops_instance.gl").get("status"),
                             None)
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.write_main_tf(ws, instance(pg="edge-pg2"))
            self.plan_exit(ws, 0)

            # Detached from its network behind Terraform's back: the plan shows it, the apply
            # attaches it again.
            fc.control("POST", "/_fake/objects/devops_instances/edge-gl", {"networkConfig": None})
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_devops_instance.gl will be updated in-place", r.stdout)
            self.assertRegex(r.stdout, r'[+~] network_id\s+= .*"net-edge"')
            self.assertRegex(r.stdout, r'[+~] private_address\s+= .*"10.2.0.5/24"')
            self.clear_requests(fc)
            self.apply(ws, instance(pg="edge-pg2"), "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.changes(fc, INSTANCE_CHANGES), [
                ("UpdateNetworkInterface",
                 {"networkConfig": {"networkId": "net-edge", "privateAddress": "10.2.0.5/24"}})])
            self.plan_exit(ws, 0)

            # Imported again: every attribute the service answers comes back as the apply wrote
            # it (the root password is never answered).
            before = self.attributes(ws, "skelvane_devops_instance.gl")
            self.run_ok(ws, "state", "rm", "skelvane_devops_instance.gl")
            self.run_ok(ws, "import", "skelvane_devops_instance.gl", "edge-gl")
            after = self.attributes(ws, "skelvane_devops_instance.gl")
            for attrs in (before, after, written):
                attrs.pop("initial_root_password", None)
                attrs.pop("timeouts", None)
            written["parameter_group_name"] = "edge-pg2"
            self.assertEqual(after, before)
            self.assertEqual(after, written)
            # The root password the service never returns is recorded in place, not replaced.
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.clear_requests(fc)
            self.apply(ws, instance(pg="edge-pg2"), "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.changes(fc, INSTANCE_CHANGES), [])
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(fc.control("GET", "/_fake/state")["devops_instances"], [])
            self.assertNotIn(ROOT_PASSWORD, ws.trace_log())

    def test_registration_replaced_before_destroy_and_renames(self):
        with harness.fake_cloud(self.scratch_dir(), config=LAN) as fc:
            ws = self.provider_workspace(runner(), env=fc.env())

            # The runner's first registration, its listing answered without `registrations`
            # (the create's listing before its call).
            fc.control("POST", "/_fake/faults", {"action": "ListRunnerRegistrations",
                                                 "kind": "empty", "status": 200, "count": 1})
            self.apply(ws, runner(), "Resources: 4 added, 0 changed, 0 destroyed.")

            def live():
                regs = self.cloud_objects(fc, "devops_runner_registrations", "registrationId")
                state = self.attributes(ws, "skelvane_devops_runner_registration.reg")
                self.assertEqual(list(regs), [state["id"]])
                return state["id"]

            first = live()
            # A refresh whose listing comes back without `registrations` keeps the state.
            fc.control("POST", "/_fake/faults", {"action": "ListRunnerRegistrations",
                                                 "kind": "empty", "status": 200, "count": 1})
            self.plan_exit(ws, 0)
            self.assertEqual(live(), first)

            # A new token with create_before_destroy: the new registration is made first and
            # recorded, the deposed one unregistered; one stays, in the state and the service.
            self.clear_requests(fc)
            self.apply(ws, runner(token=OTHER_TOKEN),
                       "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertEqual([e["action"] for e in self.request_log(fc)
                              if e["action"] in ("RegisterRunner", "UnregisterRunner")],
                             ["RegisterRunner", "UnregisterRunner"])
            second = live()
            self.assertNotEqual(second, first)
            self.plan_exit(ws, 0)

            # -replace with create_before_destroy: the same configuration registered anew.
            self.apply(ws, runner(token=OTHER_TOKEN),
                       "Resources: 1 added, 0 changed, 1 destroyed.",
                       "-replace=skelvane_devops_runner_registration.reg")
            third = live()
            self.assertNotIn(third, (first, second))
            self.plan_exit(ws, 0)

            # Renamed runner and runner parameter group: the plan promises new IDs, and the
            # outputs show the new names after the same apply.
            self.write_main_tf(ws, runner(solo="edge-solo2", group="edge-rg2", token=OTHER_TOKEN))
            r = self.plan_exit(ws, 2)
            self.assertRegex(r.stdout, r'id\s+= "edge-solo" -> \(known after apply\)')
            self.assertRegex(r.stdout, r'id\s+= "edge-rg" -> \(known after apply\)')
            self.apply(ws, runner(solo="edge-solo2", group="edge-rg2", token=OTHER_TOKEN),
                       "Resources: 0 added, 3 changed, 0 destroyed.")
            outputs = json.loads(self.run_ok(ws, "output", "-json").stdout)
            self.assertEqual((outputs["solo_id"]["value"], outputs["group_id"]["value"]),
                             ("edge-solo2", "edge-rg2"))
            self.assertEqual(live(), third)
            self.plan_exit(ws, 0)

            # The registration's runner renamed: the registration is replaced (create before
            # destroy, on the renamed runner), and the deposed one, which the rename took along,
            # is removed under the runner's new name.
            current = dict(solo="edge-solo2", group="edge-rg2", token=OTHER_TOKEN)
            self.apply(ws, runner(ci="edge-ci2", **current),
                       "Resources: 1 added, 1 changed, 1 destroyed.")
            self.assertNotEqual(live(), third)
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve")
            dump = fc.control("GET", "/_fake/state")
            for kind in ("devops_runners", "devops_runner_registrations",
                         "devops_runner_parameter_groups"):
                self.assertEqual(dump[kind], [], kind)
            log = ws.trace_log()
            for token in (TOKEN, OTHER_TOKEN):
                self.assertNotIn(token, log)
                self.assertNotIn(token[5:14], log)
            self.assertOnlyStateFunctionWarnings(ws, "gitlab_url")


if __name__ == "__main__":
    harness.main()
