#!/usr/bin/env python3
"""The failure table's throttles and passing faults against another SDK's lists: botocore's
standard retry mode (Debian's python3-botocore, which scripts/install-deps installs).

Every code that botocore counts a throttle is a throttle here too, at a client-error status and
at 503: nothing was done, and it may pass. Its transient codes may pass (what each did is judged
code by code in verdicts_test: a request that timed out on its way in did nothing, a server that
timed out while it worked may have done it); its transient statuses (a 5xx without a document)
may pass, their outcome unknown. The cloud's own throttle codes are throttles too, and a refusal
stays one.

  throttle_crosscheck.py <judge_answers executable>
"""

import subprocess
import sys
import unittest

try:
    from botocore.retries import standard
except ImportError:
    sys.stderr.write("throttle_crosscheck: botocore is missing; scripts/install-deps installs "
                     "Debian's python3-botocore for %s\n" % sys.executable)
    sys.exit(1)

JUDGE = None
THROTTLE = "throttle"  # what the judge says of a throttle (Failure::kThrottle)
# The cloud's own codes of a refusal for the rate.
CLOUD_THROTTLES = ["Client.RequestLimitExceeded", "Server.Throttling"]


def judge(answers):
    """The verdicts of `answers` ([(status, code)]): [(failure, effect, course)]."""
    text = "".join("%d %s\n" % a for a in answers)
    out = subprocess.run([JUDGE], input=text, capture_output=True, text=True, check=True).stdout
    return [tuple(line.split()) for line in out.splitlines()]


class ThrottleCrosscheck(unittest.TestCase):
    def check(self, answers, want):
        for answer, got in zip(answers, judge(answers), strict=True):
            with self.subTest(answer=answer):
                self.assertTrue(want(got), "%s judged %s" % (answer, got))

    def test_every_throttle_code_is_a_throttle_at_any_status(self):
        codes = standard.ThrottledRetryableChecker._THROTTLED_ERROR_CODES + CLOUD_THROTTLES
        self.check([(s, c) for c in codes for s in (400, 429, 503)],
                   lambda v: v == (THROTTLE, "none", "may-pass"))

    def test_transient_codes_may_pass(self):
        self.check([(400, c) for c in standard.TransientRetryableChecker._TRANSIENT_ERROR_CODES],
                   lambda v: v[2] == "may-pass")

    def test_transient_statuses_may_pass_with_their_outcome_unknown(self):
        self.check([(s, "-") for s in standard.TransientRetryableChecker._TRANSIENT_STATUS_CODES],
                   lambda v: v[1:] == ("unknown", "may-pass"))

    def test_a_refusal_ends_at_once(self):
        self.check([(400, "Client.InvalidParameterValue"), (403, "Client.UnauthorizedOperation")],
                   lambda v: v[1:] == ("none", "ends"))


if __name__ == "__main__":
    JUDGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
