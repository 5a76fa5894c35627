// The steps on an object that exists: reads polled through answers that may pass, writes sent
// again after a throttle only, a lost write settled by what the cloud holds (never sent twice),
// and the waits for a passing state.
#include "provider/skelvane/client/steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace skelvane::provider {
namespace {

using Clock = Context::Clock;

sdk::Error Api(int status, const char* code) {
  return sdk::Error(sdk::ResponseError{status, "r1", std::nullopt},
                    sdk::errors::MakeApiError(code, "m"));
}
sdk::Error Throttled() {
  return Api(400, "Throttling");
}
sdk::Error Unavailable() {
  return sdk::Error(sdk::ResponseError{503, "", std::nullopt}, sdk::errors::New("html body"));
}
sdk::Error Cut() {
  return sdk::errors::WithKind(sdk::RequestSendError{}, sdk::errors::New("connection reset"));
}
// A success answer whose body could not be read.
sdk::Error Garbled() {
  return sdk::Error(sdk::ResponseError{200, "", std::nullopt},
                    sdk::Error(sdk::DeserializationError{}, sdk::errors::New("unexpected EOF")));
}
sdk::Error NotSent() {
  return sdk::errors::WithKind(sdk::RequestSendError{},
                               sdk::errors::NotSent(sdk::errors::New("connection refused")));
}
sdk::Error Refused() {
  return Api(400, "Client.InvalidParameterValue.Value");
}

// A clock that the pauses move forward: no real sleeping.
struct FakeTime {
  Clock::time_point t = Clock::now();
  int pauses = 0;
  StepHooks Hooks() {
    return {{[this] { return t; },
             [this](const Context&, Clock::duration d) {
               ++pauses;
               t += d;
               return true;
             }}};
  }
};

// Answers in order; the last one repeats.
struct Script {
  std::deque<std::optional<sdk::Error>> answers;
  int calls = 0;
  sdk::Result<int> Next() {
    ++calls;
    std::optional<sdk::Error> a = answers.front();
    if (answers.size() > 1) answers.pop_front();
    if (a) return std::unexpected(*a);
    return calls;
  }
};

TEST(ReadThroughTest, PollsThroughWhatMayPassAndStopsAtARefusalOrTheDeadline) {
  struct Case {
    const char* what;
    std::vector<std::optional<sdk::Error>> answers;
    bool ok;
    int calls;
  };
  const Case cases[] = {
      {"throttle, 503, cut, then the answer",
       {Throttled(), Unavailable(), Cut(), std::nullopt},
       true,
       4},
      {"a refusal ends it at once", {Refused(), std::nullopt}, false, 1},
      {"an internal error then the answer",
       {Api(500, "Server.InternalError"), std::nullopt},
       true,
       2},
      {"a garbled answer then the answer", {Garbled(), std::nullopt}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTime time;
    Script script{{c.answers.begin(), c.answers.end()}};
    const Context ctx = Context::Background().WithTimeout(std::chrono::minutes(10));
    auto r = ReadThrough(
        ctx, [&] { return script.Next(); }, time.Hooks());
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(script.calls, c.calls);
  }
}

TEST(ReadThroughTest, GivesUpAtTheDeadlineWithTheLastFailure) {
  FakeTime time;
  Script script{{Throttled(), Throttled(), Unavailable()}};
  const Context ctx = Context::Background().WithTimeout(std::chrono::minutes(1));
  auto r = ReadThrough(
      ctx, [&] { return script.Next(); }, time.Hooks());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("html body"), std::string::npos) << r.error().message();
  EXPECT_GT(script.calls, 3);
  EXPECT_LT(script.calls, 20);  // pauses grow to 10 s
}

TEST(ReadThroughTest, WithoutADeadlineOrOnAnEndedContextCallsOnce) {
  FakeTime time;
  Script script{{Throttled(), std::nullopt}};
  EXPECT_FALSE(ReadThrough(
      Context::Background(), [&] { return script.Next(); }, time.Hooks()));
  EXPECT_EQ(script.calls, 1);
  const Context ended = Context::Background().WithCancel();
  ended.Cancel();
  Script again{{std::nullopt}};
  EXPECT_TRUE(ReadThrough(
      ended, [&] { return again.Next(); }, time.Hooks()));
  EXPECT_EQ(again.calls, 1);
}

TEST(SendStepTest, SendsAgainOnlyAfterAThrottleAndSettlesALostAnswerByWhatTheCloudHolds) {
  struct Case {
    const char* what;
    std::vector<std::optional<sdk::Error>> sends;
    std::vector<std::optional<sdk::Error>> reads;  // empty: no read-back given
    bool held;                                     // what a read that answers says
    bool ok;
    int sent;
    int read;
  };
  const Case cases[] = {
      {"throttled twice, then done",
       {Throttled(), Throttled(), std::nullopt},
       {},
       false,
       true,
       3,
       0},
      {"refused: no second send, no read", {Refused()}, {std::nullopt}, true, false, 1, 0},
      {"503, the cloud holds it", {Unavailable()}, {std::nullopt}, true, true, 1, 1},
      {"503, the cloud does not hold it: the error, never a second send",
       {Unavailable(), std::nullopt},
       {std::nullopt},
       false,
       false,
       1,
       1},
      {"cut, the read throttled then holding",
       {Cut()},
       {Throttled(), std::nullopt},
       true,
       true,
       1,
       2},
      {"cut, the read refused", {Cut()}, {Refused()}, true, false, 1, 1},
      {"503, the read unavailable and garbled, then holding",
       {Unavailable()},
       {Unavailable(), Garbled(), std::nullopt},
       true,
       true,
       1,
       3},
      {"a request that never reached the server: sent again",
       {NotSent(), std::nullopt},
       {},
       false,
       true,
       2,
       0},
      {"503 without a read-back", {Unavailable(), std::nullopt}, {}, false, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTime time;
    Script sends{{c.sends.begin(), c.sends.end()}};
    Script reads{{c.reads.begin(), c.reads.end()}};
    const Context ctx = Context::Background().WithTimeout(std::chrono::minutes(10));
    const auto send = [&]() -> sdk::Status {
      if (auto r = sends.Next(); !r) return std::unexpected(r.error());
      return {};
    };
    ReadBack took;
    if (!c.reads.empty()) {
      took = [&](const Context&) -> sdk::Result<bool> {
        if (auto r = reads.Next(); !r) return std::unexpected(r.error());
        return c.held;
      };
    }
    auto r = SendStep(ctx, send, took, time.Hooks());
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(sends.calls, c.sent);
    EXPECT_EQ(reads.calls, c.read);
  }
}

// A write whose answer was lost to Terraform's stop is still read back: the read-back runs on a
// context of its own, and what it finds settles the step.
TEST(SendStepTest, ALostAnswerIsReadBackAfterAStop) {
  FakeTime time;
  const Context ctx = Context::Background().WithTimeout(std::chrono::minutes(10)).WithCancel();
  int sent = 0;
  bool read_on_a_live_context = false;
  auto r = SendStep(
      ctx,
      [&]() -> sdk::Status {
        ++sent;
        ctx.Cancel();
        return std::unexpected(Cut());
      },
      [&](const Context& back) -> sdk::Result<bool> {
        read_on_a_live_context = !back.Done();
        return !back.Done();
      },
      time.Hooks());
  EXPECT_TRUE(r) << r.error().message();
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(read_on_a_live_context);
}

TEST(WaitOutPassingTest, WaitsWithTheStatesWaiterAndTellsAnObjectThatWent) {
  std::vector<std::string> waited;
  const auto wait = [&](const char* name, bool ok = true) {
    return [&waited, name, ok]() -> sdk::Status {
      waited.push_back(name);
      if (!ok) return std::unexpected(sdk::errors::New("exceeded max wait time"));
      return {};
    };
  };
  struct Case {
    const char* state;
    std::optional<Passed> passed;  // nullopt: the wait's failure
    std::vector<std::string> waited;
  };
  const Case cases[] = {
      {"available", Passed::kReady, {}},
      {"detaching", Passed::kReady, {"available"}},
      {"deleting", Passed::kGone, {"deleted"}},
      {"broken", std::nullopt, {"broken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    waited.clear();
    auto r = WaitOutPassing(c.state, {{"detaching", wait("available")},
                                      {"deleting", wait("deleted"), true},
                                      {"broken", wait("broken", false)}});
    ASSERT_EQ(r.has_value(), c.passed.has_value());
    if (r) {
      EXPECT_EQ(*r, *c.passed);
    }
    EXPECT_EQ(waited, c.waited);
  }
  waited.clear();
  // A state no entry names goes at once: the cloud's refusal says what it is.
  auto unknown = WaitOutPassing("storage-full", {{"creating", wait("x")}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, Passed::kReady);
  EXPECT_TRUE(waited.empty());
}

}  // namespace
}  // namespace skelvane::provider
