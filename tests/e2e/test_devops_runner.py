"""skelvane_devops_runner, skelvane_devops_runner_parameter_group and
skelvane_devops_runner_registration under the real terraform, against the local fake cloud.

One workspace walks a runner, two parameter groups and a registration through create (the
GitLab URL written without its trailing "/"), an empty plan, in-place changes of all three (the
runner's type, concurrency and description; a group's image while a setting it does not name is
changed outside Terraform and survives; the registration's group), a replacement of the
registration by a new token and of the runner by a new zone (whose registration the service drops
with it: the next plan registers it again), a group and a registration, then the runner, removed
behind Terraform's back (re-creation planned and applied), a registration whose wait fails after the
service made it (recorded as tainted and replaced, never left behind a second time), imports of
all three and destroy. A token without GitLab's runner-token prefix is refused before any
call. The tokens never show in the TRACE log nor in the fake cloud's request log;
the TRACE log holds no error and no consistency warning but the URL's state function's.
"""

import json

import harness

TOKEN = "glrt-E2eTokenA1-secret-part"
OTHER_TOKEN = "glrt-E2eTokenB2-secret-part"

CONFIG = """
provider "skelvane" {}

resource "skelvane_devops_runner" "r" {
  name              = "ci1"
  instance_type     = "%(type)s"
  availability_zone = "%(zone)s"
  concurrent        = %(concurrent)d
  description       = "%(description)s"
}

resource "skelvane_devops_runner_parameter_group" "a" {
  name         = "pg-a"
  description  = "%(description)s"
  docker_image = "%(image)s"
  docker_extra_host {
    host_name  = "registry.internal"
    ip_address = "192.168.10.20"
  }
}

resource "skelvane_devops_runner_parameter_group" "b" {
  name = "pg-b"
}

resource "skelvane_devops_runner_registration" "reg" {
  runner_name          = skelvane_devops_runner.r.name
  gitlab_url           = "https://gitlab.e2e.example"
  parameter_group_name = skelvane_devops_runner_parameter_group.%(group)s.name
  token                = "%(token)s"
}
%(extra)s
"""

SECOND = """
resource "skelvane_devops_runner_registration" "second" {
  runner_name          = skelvane_devops_runner.r.name
  gitlab_url           = "https://second.e2e.example/"
  parameter_group_name = skelvane_devops_runner_parameter_group.b.name
  token                = "%s"
}
""" % OTHER_TOKEN


def config(type_="c-small", zone="east-11", concurrent=2, description="first", image="ruby:3",
           group="a", token=TOKEN, extra=""):
    return CONFIG % dict(type=type_, zone=zone, concurrent=concurrent, description=description,
                         image=image, group=group, token=token, extra=extra)


class DevOpsRunnerTest(harness.TerraformTestCase):
    def apply(self, ws, main_tf, summary, *args):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve", *args)
        self.assertIn(summary, r.stdout)
        return r

    def registrations(self, fc):
        return self.cloud_objects(fc, "devops_runner_registrations", "registrationId")

    def actions(self, fc):
        got = [e["action"] for e in self.request_log(fc)]
        self.clear_requests(fc)
        return got

    def test_lifecycle(self):
        delays = {"devops_runner": 0.2, "devops_runner_modify": 0.2}
        with harness.fake_cloud(self.scratch_dir(), config={"delays": delays}) as fc:
            ws = self.provider_workspace(config(), env=fc.env())
            fc_log = []
            logged = self.request_log

            def request_log(fc_):
                entries = logged(fc_)
                fc_log.extend(entries)
                return entries
            self.request_log = request_log

            # Create: the URL goes out as written and is planned and kept with its "/".
            self.apply(ws, config(), "Resources: 4 added, 0 changed, 0 destroyed.")
            (reg,) = self.registrations(fc).values()
            self.assertEqual(reg["gitlabUrl"], "https://gitlab.e2e.example/")
            state = self.attributes(ws, "skelvane_devops_runner_registration.reg")
            self.assertEqual((state["id"], state["gitlab_url"], state["parameter_group_name"]),
                             (reg["registrationId"], "https://gitlab.e2e.example/", "pg-a"))
            register = [e for e in self.request_log(fc) if e["action"] == "RegisterRunner"]
            self.assertIn('"gitlabUrl":"https://gitlab.e2e.example"', register[0]["body"])
            self.assertIn('"authenticationToken":"****"', register[0]["body"])
            runner = self.attributes(ws, "skelvane_devops_runner.r")
            self.assertEqual((runner["id"], runner["concurrent"], runner["system_id"] != ""),
                             ("ci1", 2, True))
            self.clear_requests(fc)
            self.plan_exit(ws, 0)

            # In place: a Docker setting the configuration does not name, changed outside
            # Terraform, survives the group's update.
            fc.control("POST", "/_fake/objects/devops_runner_parameter_groups/pg-a",
                       {"dockerParameters": dict(
                           self.cloud_objects(fc, "devops_runner_parameter_groups",
                                              "parameterGroupName")["pg-a"]["dockerParameters"],
                           privileged=True)})
            self.clear_requests(fc)
            self.apply(ws, config(type_="e-medium", concurrent=5, description="second",
                                  image="ruby:3.3", group="b"),
                       "Resources: 0 added, 3 changed, 0 destroyed.")
            done = self.actions(fc)
            for action in ("ModifyRunnerInstanceType", "UpdateRunner", "UpdateRunnerParameter",
                           "UpdateRunnerParameterGroup", "UpdateRunnerRegistration"):
                self.assertIn(action, done)
            self.assertNotIn("RegisterRunner", done)
            groups = self.cloud_objects(fc, "devops_runner_parameter_groups",
                                        "parameterGroupName")
            docker = groups["pg-a"]["dockerParameters"]
            self.assertEqual((docker["image"], docker["privileged"], groups["pg-a"]["description"]),
                             ("ruby:3.3", True, "second"))
            runner = self.cloud_objects(fc, "devops_runners", "runnerName")["ci1"]
            self.assertEqual((runner["instanceType"], runner["concurrent"]), ("e-medium", 5))
            self.assertEqual(list(self.registrations(fc)), [reg["registrationId"]])
            self.assertEqual(self.registrations(fc)[reg["registrationId"]]["parameterGroupName"],
                             "pg-b")
            current = dict(type_="e-medium", concurrent=5, description="second", image="ruby:3.3",
                           group="b")
            self.plan_exit(ws, 0)

            # Replacement: a new token registers anew; the old registration goes first.
            self.apply(ws, config(token=OTHER_TOKEN, **current),
                       "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertEqual([e["action"] for e in self.request_log(fc)
                              if e["action"] in ("UnregisterRunner", "RegisterRunner")],
                           ["UnregisterRunner", "RegisterRunner"])
            unregister = [e for e in self.request_log(fc) if e["action"] == "UnregisterRunner"]
            self.assertEqual(unregister[0]["params"], [["disableTokenRevocation", "true"]])
            self.assertEqual(len(self.registrations(fc)), 1)
            self.clear_requests(fc)
            self.plan_exit(ws, 0)

            # A new zone replaces the runner; its registration went with it, so the next plan
            # registers it again.
            self.apply(ws, config(zone="east-12", token=OTHER_TOKEN, **current),
                       "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertEqual(self.registrations(fc), {})
            self.apply(ws, config(zone="east-12", token=OTHER_TOKEN, **current),
                       "Resources: 1 added, 0 changed, 0 destroyed.")
            self.assertEqual(len(self.registrations(fc)), 1)
            current.update(zone="east-12", token=OTHER_TOKEN)
            self.plan_exit(ws, 0)

            # Removed behind Terraform's back: the group pg-a and the registration.
            (reg_id,) = self.registrations(fc)
            fc.control("DELETE", "/_fake/objects/devops_runner_registrations/" + reg_id)
            fc.control("DELETE", "/_fake/objects/devops_runner_parameter_groups/pg-a")
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 2 to add, 0 to change, 0 to destroy.", r.stdout)
            self.apply(ws, config(**current), "Resources: 2 added, 0 changed, 0 destroyed.")
            self.assertEqual(len(self.registrations(fc)), 1)
            self.plan_exit(ws, 0)

            # The runner deleted behind Terraform's back takes its registration along: both are
            # planned again.
            fc.control("DELETE", "/_fake/objects/devops_runners/ci1")
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 2 to add, 0 to change, 0 to destroy.", r.stdout)
            self.apply(ws, config(**current), "Resources: 2 added, 0 changed, 0 destroyed.")
            self.plan_exit(ws, 0)

            # The service makes a second registration but the wait that follows fails: it is
            # recorded (tainted), and the next apply replaces it; no registration is left over.
            # The look-ups of the runner the new registration names go first, one by the plan
            # and one by the apply's own plan (a failed one warns of nothing): the third refusal
            # is the wait's.
            fc.control("POST", "/_fake/faults", {"action": "GetRunner", "kind": "error",
                                                 "status": 403, "code": "Client.Forbidden",
                                                 "count": 3})
            self.write_main_tf(ws, config(extra=SECOND, **current))
            r = self.run_fails(ws, "apply", "-auto-approve", "-refresh=false")
            self.assertIn("failed to wait for the DevOps Runner to become ready: ", r.stderr)
            second = self.state_instance(ws, "skelvane_devops_runner_registration.second")
            self.assertEqual(second["status"], "tainted")
            self.assertEqual(len(self.registrations(fc)), 2)
            self.apply(ws, config(extra=SECOND, **current),
                       "Resources: 1 added, 0 changed, 1 destroyed.")
            urls = sorted(r["gitlabUrl"] for r in self.registrations(fc).values())
            self.assertEqual(urls, ["https://gitlab.e2e.example/", "https://second.e2e.example/"])

            # Import: all three from the state's IDs.
            reg_id = self.attributes(ws, "skelvane_devops_runner_registration.reg")["id"]
            for address, ident in (("skelvane_devops_runner.r", "ci1"),
                                   ("skelvane_devops_runner_parameter_group.a", "pg-a"),
                                   ("skelvane_devops_runner_registration.reg",
                                    "ci1_" + reg_id)):
                self.run_ok(ws, "state", "rm", address)
                self.run_ok(ws, "import", address, ident)
            imported = self.attributes(ws, "skelvane_devops_runner_registration.reg")
            self.assertEqual((imported["runner_name"], imported["parameter_group_name"]),
                             ("ci1", "pg-b"))
            self.plan_exit(ws, 0)

            self.apply(ws, config(extra=SECOND, **current),
                       "Resources: 0 added, 0 changed, 0 destroyed.")
            self.run_ok(ws, "destroy", "-auto-approve")
            for kind in ("devops_runners", "devops_runner_registrations",
                         "devops_runner_parameter_groups"):
                self.assertEqual(fc.control("GET", "/_fake/state")[kind], [], kind)

            log = ws.trace_log()
            shown = json.dumps(fc_log) + json.dumps(fc.control("GET", "/_fake/state"))
            for token in (TOKEN, OTHER_TOKEN):
                for part in (token, token[5:14]):
                    self.assertNotIn(part, log)
                    self.assertNotIn(part, shown)
            self.assertOnlyStateFunctionWarnings(ws, "gitlab_url",
                                                 expected_errors=["Client.Forbidden"])

    def test_token_checked_before_any_call(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(token="glpat-NotARunnerToken"), env=fc.env())
            r = self.run_fails(ws, "plan")
            self.assertIn("wrong value", r.stderr)
            self.assertEqual([e for e in self.request_log(fc)], [])


if __name__ == "__main__":
    harness.main()
