"""The passing sweep (passing_sweep.py): every type of sweep_types.PASSING meets its objects in
every passing state the fake cloud lists for their kind, in an update and in a delete. By hand:
SKELVANE_PASSING_TYPES=skelvane_volume,... picks types."""

import json
import os
import subprocess
import unittest

import harness
import passing_sweep
import sweep_types

# What the cloud's documents say of each kind the fake moves through states: the settled states
# its waiters wait for (None where the documents name none), and whether a waiter waits for its
# deletion (its removal takes a while, through a state that leads to its end).
DOCUMENTED = {
    "instances": (("running", "stopped"), True),
    "volumes": (("available", "in-use"), True),
    "multi_ip_address_groups": (("available",), True),
    "security_groups": (("applied",), True),
    "elastic_load_balancers": (("available",), True),
    "routers": (("available",), True),
    "private_lans": (("available",), False),
    "vpn_gateways": (("available",), True),
    "customer_gateways": (None, False),
    "vpn_connections": (("available",), True),
    "remote_access_vpn_gateways": (("available",), True),
    "db_instances": (("available",), True),
    "nas_instances": (("available",), True),
    "devops_instances": (("RUNNING",), True),
    "devops_firewall_groups": (("APPLIED",), True),
    "devops_runners": (("RUNNING",), True),
}


def plugin_table():
    """The plugin's table of passing states ("-passing"): type -> {"states": {state: leads_to,
    null for the end}, "leaving": the type's leaving states, as the framework acts on them}."""
    plugin = os.path.join(harness._env_dir("SKELVANE_E2E_PLUGIN_DIR"),
                          "terraform-provider-skelvane")
    out = subprocess.run([plugin, "-passing"], capture_output=True, text=True, timeout=60,
                         check=True)
    return json.loads(out.stdout)


class PassingSweepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        picked = [t for t in os.environ.get("SKELVANE_PASSING_TYPES", "").split(",") if t]
        cls.runs, cls.kinds = passing_sweep.run(picked or None)

    def test_every_kind_with_passing_states_has_its_type(self):
        """A kind the cloud moves through passing states is met through a type of the table."""
        if os.environ.get("SKELVANE_PASSING_TYPES"):
            self.skipTest("types picked by hand")
        self.assertEqual(sorted(self.kinds),
                         sorted(row.kind for row in sweep_types.PASSING.values()))

    def test_each_types_passing_states_are_its_kinds_in_the_cloud_row_by_row(self):
        """The plugin's table of passing states against the fake's own list, state by state: the
        same states, each leading to the end where the fake's does and to the same settled state
        where the fake names one; the states a type's objects are planned as on their way out
        are exactly its kind's ending ones. A type outside PASSING has no such states."""
        table = plugin_table()
        problems = []
        for type_ in sorted(set(table) | set(sweep_types.PASSING)):
            row = sweep_types.PASSING.get(type_)
            mine = table.get(type_, {"states": {}, "leaving": []})
            cloud = self.kinds.get(row.kind, {}).get("passing", {}) if row else {}
            for state in sorted(set(mine["states"]) | set(cloud)):
                if state not in cloud:
                    problems.append("%s %r: the fake's kind has no such state" % (type_, state))
                    continue
                if state not in mine["states"]:
                    problems.append("%s %r: missing from the plugin's table" % (type_, state))
                    continue
                theirs, ours = cloud[state]["leads_to"], mine["states"][state]
                if (theirs is None) != (ours is None) or (
                        theirs is not None and theirs != "(as the object is)" and theirs != ours):
                    problems.append("%s %r leads to %r, the fake's to %r" % (
                        type_, state, ours, theirs))
            ending = sorted(s for s, info in cloud.items() if info["leads_to"] is None)
            for state in sorted(set(ending) ^ set(mine["leaving"])):
                problems.append("%s %r: %s" % (
                    type_, state, "planned as on its way out, and the fake's kind does not end "
                    "in it" if state in mine["leaving"] else "the fake's kind ends in it, and "
                    "the type does not plan it as on its way out"))
        self.assertEqual(problems, [], "\n".join(problems))

    def test_the_fakes_kinds_agree_with_the_documents(self):
        """Every kind the fake moves through states settles where the documents' waiters wait,
        and one whose deletion the documents wait for passes through a state that ends it."""
        problems = []
        for kind in sorted(set(self.kinds) | set(DOCUMENTED)):
            if kind not in self.kinds or kind not in DOCUMENTED:
                problems.append("%s: %s" % (kind, "documented, and the fake declares no passing "
                                            "states" if kind in DOCUMENTED else "no row of "
                                            "DOCUMENTED says what the documents give"))
                continue
            settled, waits_deletion = DOCUMENTED[kind]
            spec = self.kinds[kind]
            if settled is not None and sorted(spec["settled"]) != sorted(settled):
                problems.append("%s settles in %s, the documents' waiters wait for %s" % (
                    kind, spec["settled"], list(settled)))
            ends = [s for s, info in spec["passing"].items() if info["leads_to"] is None]
            if waits_deletion and not ends:
                problems.append("%s: the documents wait for its deletion, and no passing state "
                                "of the fake leads to its end" % kind)
        self.assertEqual(problems, [], "\n".join(problems))

    def test_each_type_waits_out_every_passing_state(self):
        for type_, run in sorted(self.runs.items()):
            with self.subTest(type=type_):
                self.assertEqual(run.problems, [], "%s:\n%s" % (type_, "\n\n".join(run.problems)))


if __name__ == "__main__":
    harness.main()
