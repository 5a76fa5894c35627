// The cloud's clock as the answers tell it: each answer's Date (whole seconds) between when its
// request went out and when it came narrows where the cloud's time lies from the steady clock;
// an answer no earlier one agrees with starts again from itself; the step on every call feeds it.
#include "provider/skelvane/client/cloud_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/runtime/http.h"
#include "sdk/runtime/steps.h"

namespace skelvane::provider {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;
using Steady = Context::Clock::time_point;
using Wall = std::chrono::system_clock::time_point;

constexpr int64_t kSecond = 1000 * 1000;

// A steady instant and a Date, `s` microseconds after the epochs of each.
Steady SteadyAt(int64_t us) {
  return Steady(microseconds(us));
}
Wall DateAt(int64_t s) {
  return Wall(seconds(s));
}

TEST(CloudClock, EachAnswerNarrowsWhereTheCloudsTimeLies) {
  struct Answer {
    int64_t sent, came, date;  // steady microseconds, steady microseconds, Date seconds
  };
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    // The cloud's time at the steady instant 0, as [lo, hi) in microseconds.
    std::optional<schema::SharedTime> at_zero;
  };
  const std::vector<Case> cases = {
      {"none yet", {}, std::nullopt},
      // Written within the second from 1000 s, after 0.1 s and before 0.3 s: the cloud's time at
      // the steady 0 lies from 1000 - 0.3 s to before 1001 - 0.1 s.
      {"one answer",
       {{100000, 300000, 1000}},
       schema::SharedTime{1000 * kSecond - 300000, 1001 * kSecond - 100000}},
      {"a second answer narrows it",
       {{100000, 300000, 1000}, {1100000, 1200000, 1001}},
       schema::SharedTime{1001 * kSecond - 1200000, 1001 * kSecond - 100000}},
      {"one no earlier answer agrees with starts again",
       {{100000, 300000, 1000}, {1100000, 1200000, 5000}},
       schema::SharedTime{5000 * kSecond - 1200000, 5001 * kSecond - 1100000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloudClock clock;
    for (const Answer& a : c.answers)
      clock.Heard(SteadyAt(a.sent), SteadyAt(a.came), DateAt(a.date));
    const auto got = clock.At(SteadyAt(0));
    ASSERT_EQ(got.has_value(), c.at_zero.has_value());
    if (got) {
      EXPECT_EQ(got->lo, c.at_zero->lo);
      EXPECT_EQ(got->hi, c.at_zero->hi);
    }
  }
}

// Fed by the step every call of the set runs: it reads the time the answer's Date gives.
TEST(CloudClock, TheStepOnEveryCallReadsTheAnswersDate) {
  CloudClock clock;
  sdk::middleware::Stack stack("Op");
  ASSERT_TRUE(
      stack.Add(sdk::middleware::Phase::kDeserialize, sdk::middleware::RecordResponseTiming()));
  ASSERT_TRUE(clock.Feeding()(stack));
  stack.SetSendHandler([](sdk::middleware::Call& c) -> sdk::Status {
    c.response = std::make_shared<sdk::HttpResponse>();
    c.response->Header.Set("Date", "Tue, 05 Mar 2024 06:07:08 GMT");
    return {};
  });
  sdk::middleware::Call call;
  const Steady before = Context::Clock::now();
  ASSERT_TRUE(stack.Run(call));
  const Steady after = Context::Clock::now();
  const auto lo = clock.At(before), hi = clock.At(after);
  ASSERT_TRUE(lo.has_value() && hi.has_value());
  const int64_t date = 1709618828 * kSecond;  // 2024-03-05T06:07:08Z
  EXPECT_LE(lo->lo, date);
  EXPECT_GE(hi->hi, date + kSecond);
  EXPECT_LE(hi->lo, date + kSecond);
}

}  // namespace
}  // namespace skelvane::provider
