"""A rename whose answer is lost never drops the object: under the real terraform, against the
fake cloud with injected faults.

Every type whose ID is its name and that renames in place goes into one workspace (the change
sweep's configurations, change_types.TYPES, with their first values). Then every name changes in
one apply while each rename call fails:

  lost     the cloud renames and the answer is lost ("after": a 5xx answer, a cut connection):
           the apply fails, but the state already follows every object to its new name (and the
           load balancer to the listener ports that moved with its name in the same call);
  refused  the call fails before the cloud acts (the same faults without "after"): the state
           keeps the old names (and notes the new ones), and the next apply sends the renames.

After each, one apply with no faults ends with exactly one object of each type in the cloud,
under the configured name, every one in the state under that name, and a plan with no changes.
A destroy then leaves nothing behind.
"""

import re

import harness
import change_sweep
import change_types as ct

# type -> (table area, the argument that names it, the rename action, the fake's state section
# and the field there that holds the name).
RENAMED = {
    "skelvane_security_group": ("computing", "group_name", "UpdateSecurityGroup",
                                "security_groups", "group_name"),
    "skelvane_instance": ("computing", "instance_id", "ModifyInstanceAttribute", "instances",
                          "instance_id"),
    "skelvane_volume": ("computing", "volume_id", "ModifyVolumeAttribute", "volumes",
                        "volume_id"),
    "skelvane_load_balancer": ("computing", "load_balancer_name", "UpdateLoadBalancer",
                               "load_balancers", "name"),
    "skelvane_separate_instance_rule": ("computing", "name", "UlmixUpdateSeparateInstanceRule",
                                        "separate_instance_rules", "name"),
    "skelvane_db_instance": ("data", "identifier", "ModifyDBInstance", "db_instances",
                             "identifier"),
    "skelvane_nas_instance": ("data", "identifier", "ModifyNASInstance", "nas_instances",
                              "identifier"),
    "skelvane_nas_security_group": ("data", "group_name", "ModifyNASSecurityGroup",
                                    "nas_security_groups", "name"),
    "skelvane_devops_firewall_group": ("devops", "name", "UpdateFirewallGroup",
                                       "devops_firewall_groups", "firewallGroupName"),
    "skelvane_devops_parameter_group": ("devops", "name", "UpdateParameterGroup",
                                        "devops_parameter_groups", "parameterGroupName"),
    "skelvane_devops_backup_rule": ("devops", "name", "UpdateBackupRule",
                                    "devops_backup_rules", "backupRuleName"),
    "skelvane_devops_runner": ("devops", "name", "UpdateRunner", "devops_runners", "runnerName"),
    "skelvane_devops_runner_parameter_group": ("devops", "name", "UpdateRunnerParameterGroup",
                                               "devops_runner_parameter_groups", "parameterGroupName"),
}

# The ways an answer gets lost, spread over the types.
LOSSES = [{"kind": "server"}, {"kind": "drop"}, {"kind": "error"}]


# The balancer's listener ports, which identify it beside its name: moved with the first rename.
PORTS = {"": ("80", "80"), "1": ("81", "8081"), "2": ("80", "80")}


def configuration(suffix):
    """Every renamed type with its first values, named by its first name plus `suffix`."""
    parts = ['provider "skelvane" {}\n']
    for type_, (area, arg, *_rest) in sorted(RENAMED.items()):
        spec = ct.TYPES[area][type_]
        values = change_sweep.step_values(spec, "base")
        values[arg] = '"%s%s"' % (values[arg].strip('"'), suffix)
        if type_ == "skelvane_load_balancer":
            values["load_balancer_port"], values["instance_port"] = PORTS[suffix]
        parts.append(change_sweep.render(type_, spec, values))
    return "\n".join(parts)


def first_name(type_):
    area, arg = RENAMED[type_][:2]
    return ct.TYPES[area][type_].args[arg].before.strip('"')


def words(text):
    """`text` with every run of white space one space (Terraform wraps long details)."""
    return re.sub(r"\s+", " ", text)


def renames(log, action, name):
    """How many calls of `action` in the request log carry `name` (a parameter, or a JSON body)."""
    return sum(1 for e in log if e["action"] == action and
               (name in dict(e["params"]).values() or '"%s"' % name in e.get("body", "")))


class LostRenameTest(harness.TerraformTestCase):
    def forget_log(self, ws):
        """Empties the TRACE log: a failed apply logs its errors, the steps after it none."""
        open(ws.log_path, "w").close()

    def names_in_cloud(self, fc):
        """type -> the names of the type's objects in the cloud that the test made."""
        state = fc.control("GET", "/_fake/state")
        out = {}
        for type_, (_a, _g, _act, kind, key) in RENAMED.items():
            base = first_name(type_)
            out[type_] = sorted(o[key] for o in state.get(kind, [])
                                if re.fullmatch(re.escape(base) + r"\d*", o[key]))
        return out

    def ids_in_state(self, ws):
        return {t: self.attributes(ws, ct.main_address(t))["id"] for t in RENAMED}

    def queue_faults(self, fc, after):
        for n, type_ in enumerate(sorted(RENAMED)):
            fault = dict(LOSSES[n % len(LOSSES)], action=RENAMED[type_][2], after=after)
            fc.control("POST", "/_fake/faults", fault)

    def assert_settled(self, ws, fc, suffix):
        want = {t: first_name(t) + suffix for t in RENAMED}
        self.assertEqual(self.names_in_cloud(fc), {t: [n] for t, n in want.items()})
        self.assertEqual(self.ids_in_state(ws), want)
        self.plan_exit(ws, 0)

    def test_a_lost_rename_keeps_every_object(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(configuration(""), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=20")

            # The renames happen (the balancer's ports move with its name), their answers are
            # lost: the state follows each object.
            self.write_main_tf(ws, configuration("1"))
            self.queue_faults(fc, after=True)
            r = self.run_fails(ws, "apply", "-auto-approve", "-parallelism=20")
            self.assertEqual(words(r.stderr).count("now stands as the update planned it"),
                             len(RENAMED), r.stderr)
            self.assertEqual(fc.control("GET", "/_fake/faults")["faults"], [])
            self.assertEqual(self.ids_in_state(ws), {t: first_name(t) + "1" for t in RENAMED})
            lb = self.attributes(ws, "skelvane_load_balancer.main")
            self.assertEqual((lb["load_balancer_port"], lb["instance_port"]), (81, 8081))
            self.forget_log(ws)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=20")
            self.assertEqual([e["action"] for e in self.writes(fc)], [],
                             "the objects already hold their names")
            self.assert_settled(ws, fc, "1")

            # The renames never reach the cloud: the state keeps the old names, and the next
            # apply renames every object once.
            self.write_main_tf(ws, configuration("2"))
            self.queue_faults(fc, after=False)
            r = self.run_fails(ws, "apply", "-auto-approve", "-parallelism=20")
            self.assertEqual(words(r.stderr).count("looks for it both ways"), len(RENAMED),
                             r.stderr)
            self.assertEqual(self.ids_in_state(ws), {t: first_name(t) + "1" for t in RENAMED})
            self.forget_log(ws)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=20")
            log = self.request_log(fc)
            for type_, (_a, _g, action, *_k) in RENAMED.items():
                with self.subTest(type_):
                    self.assertEqual(renames(log, action, first_name(type_) + "2"), 1)
            self.assert_settled(ws, fc, "2")

            self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=20")
            self.assertEqual(self.names_in_cloud(fc), {t: [] for t in RENAMED})
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
