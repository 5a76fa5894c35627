#include "framework/schema/retry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace skelvane::schema {
namespace {

using namespace std::chrono_literals;
using Clock = Context::Clock;
using ::testing::ElementsAreArray;

// A fake clock: every sleep is recorded and advances the time by exactly its length.
struct FakeTime {
  Clock::time_point t = Clock::now();
  std::vector<Clock::duration> sleeps;
  RetryHooks Hooks() {
    return {[this] { return t; },
            [this](const Context&, Clock::duration d) {
              sleeps.push_back(d);
              t += d;
              return true;
            }};
  }
};

std::vector<double> Seconds(const std::vector<Clock::duration>& ds) {
  std::vector<double> out;
  for (auto d : ds) out.push_back(std::chrono::duration<double>(d).count());
  return out;
}

// Polls at 0, 0.5, 1.5, 3.5, 7.5, 15.5 and 25.5 s under a 30 s limit; the last pause is cut to the
// limit. Even a limit of zero polls once.
TEST(RetryContext, PausesDoubleFromHalfASecondUpToTenAndStopAtTheLimit) {
  struct Case {
    Clock::duration limit;
    std::vector<double> pauses;
    int polls;
  };
  for (const Case& c :
       {Case{30s, {0.5, 1, 2, 4, 8, 10, 4.5}, 7}, Case{2s, {0.5, 1, 0.5}, 3}, Case{0s, {}, 1}}) {
    FakeTime time;
    int polls = 0;
    auto result = RetryContext(
        Context::Background(), c.limit,
        [&]() -> RetryResult {
          return std::unexpected(RetryError::Retryable("poll " + std::to_string(++polls)));
        },
        time.Hooks());
    EXPECT_THAT(Seconds(time.sleeps), ElementsAreArray(c.pauses));
    EXPECT_EQ(polls, c.polls);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), RetryError::Kind::kRetryable);
    // The last poll's error, not a timeout text of the loop's own.
    EXPECT_EQ(result.error().message(), "poll " + std::to_string(polls));
  }
}

TEST(RetryContext, EndsAtDoneOrFinalError) {
  struct Case {
    const char* name;
    int fail_times;  // retryable failures before the deciding poll
    bool final;      // the deciding poll fails for good instead of succeeding
  };
  for (const Case& c : {Case{"done at once", 0, false}, Case{"done later", 3, false},
                        Case{"final at once", 0, true}, Case{"final later", 2, true}}) {
    SCOPED_TRACE(c.name);
    FakeTime time;
    int polls = 0;
    auto result = RetryContext(
        Context::Background(), 10min,
        [&]() -> RetryResult {
          if (polls++ < c.fail_times) return std::unexpected(RetryError::Retryable("not yet"));
          if (c.final) return std::unexpected(RetryError::NonRetryable("gone wrong"));
          return {};
        },
        time.Hooks());
    EXPECT_EQ(polls, c.fail_times + 1);
    EXPECT_EQ(time.sleeps.size(), static_cast<size_t>(c.fail_times));
    EXPECT_EQ(result.has_value(), !c.final);
    if (c.final) {
      EXPECT_EQ(result.error().message(), "gone wrong");
    }
  }
}

TEST(RetryContext, EndedContextGivesTheOwnErrorWithoutPolling) {
  struct Case {
    Context ctx;
    const char* want;
  };
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  Context expired = Context::Background().WithDeadline(Clock::now() - 1s);
  for (const Case& c :
       {Case{cancelled, "context canceled"},
        Case{expired, "timeout while waiting for the operation to finish (timeout: 3m20s)"}}) {
    int polls = 0;
    auto result = RetryContext(c.ctx, 200s, [&]() -> RetryResult {
      ++polls;
      return {};
    });
    EXPECT_EQ(polls, 0);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), RetryError::Kind::kTimeout);
    EXPECT_EQ(result.error().message(), c.want);
  }
}

// With the real clock: a cancellation from another thread wakes the pause at once, and the loop
// says that it was cancelled, with the last poll's error.
TEST(RetryContext, CancellationWakesThePause) {
  Context ctx = Context::Background().WithCancel();
  int polls = 0;
  std::thread canceller;
  auto result = RetryContext(ctx, 1h, [&]() -> RetryResult {
    if (++polls == 1) canceller = std::thread([&] { ctx.Cancel(); });
    return std::unexpected(RetryError::Retryable("still pending"));
  });
  canceller.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "the wait was cancelled (context canceled) before it was done; its last poll: still "
            "pending");
}

TEST(FormatDuration, ReadsLikeUsersWriteIt) {
  EXPECT_EQ(FormatDuration(500ms), "500ms");
  EXPECT_EQ(FormatDuration(20s), "20s");
  EXPECT_EQ(FormatDuration(1500ms), "1.5s");
  EXPECT_EQ(FormatDuration(200s), "3m20s");
  EXPECT_EQ(FormatDuration(1h), "1h0m0s");
  EXPECT_EQ(FormatDuration(-1500ms), "-1.5s");
}

}  // namespace
}  // namespace skelvane::schema
