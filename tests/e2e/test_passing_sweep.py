"""The passing sweep (passing_sweep.py): every type of sweep_types.PASSING meets its objects in
every passing state the fake cloud lists for their kind, in an update and in a delete. By hand:
SKELVANE_PASSING_TYPES=skelvane_volume,... picks types."""

import os
import unittest

import harness
import passing_sweep
import sweep_types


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

    def test_each_type_waits_out_every_passing_state(self):
        for type_, run in sorted(self.runs.items()):
            with self.subTest(type=type_):
                self.assertEqual(run.problems, [], "%s:\n%s" % (type_, "\n\n".join(run.problems)))


if __name__ == "__main__":
    harness.main()
