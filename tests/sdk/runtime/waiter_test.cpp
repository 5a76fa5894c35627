#include "sdk/runtime/waiter.h"

#include <gtest/gtest.h>

namespace skelvane::sdk::waiter {
namespace waiter_test {

using namespace std::chrono_literals;

// A fake clock that only sleeps and polls move, and a random source that gives a set fraction
// of its bound.
struct FakeTime {
  Context::Clock::time_point now{};
  std::vector<Duration> sleeps;
  double fraction = 0;  // of the bound, in [0, 1)

  Hooks hooks() {
    return Hooks{
        .now = [this] { return now; },
        .sleep =
            [this](const Context&, Duration d) {
              sleeps.push_back(d);
              now += d;
              return true;
            },
        .random = [this](std::int64_t bound) -> Result<std::int64_t> {
          return static_cast<std::int64_t>(double(bound) * fraction);
        },
    };
  }
};

TEST(WaiterDelayTest, ScheduleDoublesWithJitterAndIsCutNearTheEnd) {
  FakeTime ft;
  struct Case {
    int attempt;
    double fraction;
    Duration remaining, want;
  };
  const std::vector<Case> cases = {
      {1, 0.99, 1h, 20s},                     // the first delay is exactly MinDelay
      {2, 0.0, 1h, 20s},  {2, 0.5, 1h, 30s},  // [20 s, 40 s)
      {3, 0.5, 1h, 50s},                      // [20 s, 80 s)
      {4, 0.5, 1h, 70s},  {9, 0.5, 1h, 70s},  // [20 s, 120 s) from the ceiling on
      {1, 0.0, 30s, 10s},                     // cut so that MinDelay is left
      {0, 0.5, 1h, 0s},   {3, 0.5, 0s, 0s},
  };
  for (const auto& c : cases) {
    ft.fraction = c.fraction;
    auto d = ComputeDelay(c.attempt, 20s, 120s, c.remaining, ft.hooks());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, c.want) << "attempt " << c.attempt << " fraction " << c.fraction;
  }
  EXPECT_EQ(ComputeDelay(1, 0s, 120s, 1h, ft.hooks()).error().message(),
            "minDelay must be greater than zero when computing Delay");
  EXPECT_EQ(ComputeDelay(1, 20s, 0s, 1h, ft.hooks()).error().message(),
            "maxDelay must be greater than zero when computing Delay");
  Hooks broken = ft.hooks();
  broken.random = [](std::int64_t) -> Result<std::int64_t> {
    return std::unexpected(errors::New("no entropy"));
  };
  EXPECT_EQ(ComputeDelay(2, 20s, 120s, 1h, broken).error().message(),
            "error computing retry jitter, failed to read random value, no entropy");
}

TEST(WaiterTest, ArgumentErrorsComeBeforeAnyPoll) {
  FakeTime ft;
  int polls = 0;
  Poll retry = [&](const Context&, const std::vector<middleware::ApiOption>&) -> Result<bool> {
    ++polls;
    return true;
  };
  auto bg = Context::Background();
  EXPECT_EQ(Wait(bg, "InstanceRunning", 0s, {}, retry, ft.hooks()).error().message(),
            "maximum wait time for waiter must be greater than zero");
  Settings s;
  s.MinDelay = 130s;
  EXPECT_EQ(Wait(bg, "InstanceRunning", 1h, s, retry, ft.hooks()).error().message(),
            "minimum waiter delay 2m10s must be lesser than or equal to maximum waiter delay of "
            "2m0s.");
  EXPECT_EQ(polls, 0);
  s.MinDelay = 0s;
  s.MaxDelay = 0s;  // taken as 120 s
  EXPECT_EQ(
      Wait(bg, "InstanceRunning", 1h, s, retry, ft.hooks()).error().message(),
      "error computing waiter delay, minDelay must be greater than zero when computing Delay");
  EXPECT_EQ(polls, 1);
}

TEST(WaiterTest, TimesOutWhenTheBudgetIsSpent) {
  FakeTime ft;
  int polls = 0;
  Poll never = [&](const Context&, const std::vector<middleware::ApiOption>&) -> Result<bool> {
    ++polls;
    ft.now += 1ms;  // a poll takes a moment
    return true;
  };
  auto st = Wait(Context::Background(), "InstanceRunning", 30s, {}, never, ft.hooks());
  EXPECT_EQ(st.error().message(), "exceeded max wait time for InstanceRunning waiter");
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(ft.sleeps, (std::vector<Duration>{10s - 1ms}));
}

// A waiter that keeps its last poll error names it in the time-out and keeps it as the cause;
// one that does not, or whose last poll answered, gives the bare text.
TEST(WaiterTest, TimeOutKeepsTheLastPollErrorWhenAsked) {
  const Error denied = errors::MakeApiError("Client.AuthFailure", "denied");
  std::optional<Error> last;
  int polls = 0;
  FakeTime ft;
  Poll poll = [&](const Context&, const std::vector<middleware::ApiOption>&) -> Result<bool> {
    ft.now += 1ms;
    if (++polls % 2 == 1) {
      last = denied;
    } else {
      last.reset();  // the second poll answered
    }
    return true;
  };
  Settings keep;
  keep.KeepLastError = true;
  // 10 s leave room for one poll only: its error is the last one.
  auto st = Wait(Context::Background(), "GroupApplied", 10s, keep, poll, ft.hooks(), &last);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "exceeded max wait time for GroupApplied waiter, last poll error: api error "
            "Client.AuthFailure: denied");
  ASSERT_NE(errors::as<ApiError>(st.error()), nullptr);
  EXPECT_EQ(errors::as<ApiError>(st.error())->Code, "Client.AuthFailure");

  polls = 0;  // two polls: the answer of the second clears the first one's error
  st = Wait(Context::Background(), "GroupApplied", 30s, keep, poll, ft.hooks(), &last);
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(st.error().message(), "exceeded max wait time for GroupApplied waiter");

  polls = 0;
  st = Wait(Context::Background(), "GroupApplied", 10s, {}, poll, ft.hooks(), &last);
  EXPECT_EQ(st.error().message(), "exceeded max wait time for GroupApplied waiter");
  EXPECT_EQ(errors::as<ApiError>(st.error()), nullptr);
}

TEST(WaiterTest, EndsOnSuccessErrorOrCancellation) {
  FakeTime ft;
  ft.fraction = 0.5;
  int polls = 0;
  std::size_t last_options = 0;
  Poll third = [&](const Context&, const std::vector<middleware::ApiOption>& opts) -> Result<bool> {
    last_options = opts.size();
    return ++polls < 3;
  };
  Settings s;
  s.LogWaitAttempts = true;
  ASSERT_TRUE(Wait(Context::Background(), "X", 1h, s, third, ft.hooks()));
  EXPECT_EQ(ft.sleeps, (std::vector<Duration>{20s, 30s}));
  EXPECT_EQ(last_options, 1u);  // the attempt logger

  Poll fail = [](const Context&, const std::vector<middleware::ApiOption>&) -> Result<bool> {
    return std::unexpected(FailureStateError());
  };
  EXPECT_EQ(Wait(Context::Background(), "X", 1h, {}, fail, ft.hooks()).error().message(),
            "waiter state transitioned to Failure");

  // A real sleep on an ended context wakes at once.
  auto ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Hooks real = DefaultHooks();
  Poll retry = [](const Context&, const std::vector<middleware::ApiOption>&) -> Result<bool> {
    return true;
  };
  EXPECT_EQ(Wait(ctx, "X", 1h, {}, retry, real).error().message(),
            "request cancelled while waiting, context canceled");
}

// A sleep that overruns the wait's own end (a busy machine) is a time-out that names the last
// poll error; only the caller's own end is a cancellation.
TEST(WaiterTest, ASleepCutByTheWaitsOwnEndIsATimeOut) {
  FakeTime ft;
  Hooks overrun = ft.hooks();
  overrun.sleep = [](const Context&, Duration) { return false; };
  std::optional<Error> last = errors::New("connection refused");
  Poll retry = [](const Context&, const std::vector<middleware::ApiOption>&) -> Result<bool> {
    return true;
  };
  Settings s;
  s.KeepLastError = true;
  EXPECT_EQ(Wait(Context::Background(), "X", 1h, s, retry, overrun, &last).error().message(),
            "exceeded max wait time for X waiter, last poll error: connection refused");

  auto ctx = Context::Background().WithCancel();
  ctx.Cancel();
  EXPECT_EQ(Wait(ctx, "X", 1h, s, retry, overrun, &last).error().message(),
            "request cancelled while waiting, context canceled");
}

TEST(WaiterTest, ErrorCodeMatcher) {
  Error api(OperationError{"computing", "DescribeInstances"},
            errors::MakeApiError("Client.InvalidParameterNotFound.Instance", "gone"));
  EXPECT_TRUE(MatchErrorCode(api, "Client.InvalidParameterNotFound.Instance").value());
  EXPECT_FALSE(MatchErrorCode(api, "Other").value());
  // A transport failure is no answer: it matches no code, and never ends a wait.
  auto plain = MatchErrorCode(errors::New("dial failed"), "X");
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(*plain);
}

TEST(WaiterTest, CompactDurations) {
  const std::vector<std::pair<Duration, std::string>> cases = {
      {0s, "0s"},       {20s, "20s"},     {120s, "2m0s"}, {130s, "2m10s"}, {3600s, "1h0m0s"},
      {1500ms, "1.5s"}, {500ms, "500ms"}, {1us, "1µs"},   {7ns, "7ns"},    {-90s, "-1m30s"},
  };
  for (const auto& [d, s] : cases) EXPECT_EQ(FormatDuration(d), s);
}

// The pause cap a test sets in the environment: whole milliseconds above zero, or none at all.
TEST(WaiterTest, PauseCapFromTheEnvironmentsText) {
  EXPECT_EQ(PauseCap("1000"), Duration(1s));
  EXPECT_EQ(PauseCap("1"), Duration(1ms));
  for (const char* text : {"", "0", "-5", "1s", "12 ", "x"}) {
    EXPECT_FALSE(PauseCap(text).has_value()) << text;
  }
  EXPECT_FALSE(PauseCap(nullptr).has_value());
  Settings s;
  s.MinDelay = 20s;
  s.MaxDelay = 120s;
  const Settings capped = CappedPauses(s, 1s);
  EXPECT_EQ(std::pair(capped.MinDelay, capped.MaxDelay), std::pair(Duration(1s), Duration(1s)));
  const Settings loose = CappedPauses(s, 60s);
  EXPECT_EQ(std::pair(loose.MinDelay, loose.MaxDelay), std::pair(Duration(20s), Duration(60s)));
  const Settings none = CappedPauses(s, std::nullopt);
  EXPECT_EQ(std::pair(none.MinDelay, none.MaxDelay), std::pair(Duration(20s), Duration(120s)));
}

}  // namespace waiter_test
}  // namespace skelvane::sdk::waiter
