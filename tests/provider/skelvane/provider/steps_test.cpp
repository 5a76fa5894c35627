// The steps on an object that exists: writes sent again where nothing was done or where their kind
// allows it (a value set, a read-back that finds nothing), the waits before they go again, and the
// waits for a passing state. (A read goes on through what may pass in the client itself: the
// failure table's test tries each row on a read.)
#include "provider/skelvane/client/steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/cty/value.h"
#include "framework/schema/resource_data.h"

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

// A connection refused: the request never left (the mark outside the send error).
sdk::Error NeverLeft() {
  return sdk::errors::NotSent(
      sdk::errors::WithKind(sdk::RequestSendError{}, sdk::errors::New("connection refused")));
}
sdk::Error Configuring() {
  return Api(400, "Client.Inoperable.Widget");
}

// What each kind of step does after each kind of failure, in the steps of a create and in an
// update (which sends once).
TEST(SendStepTest, EachKindOfStepGoesAgainOnlyWhereItsFailureSaysNothingWasDoneOrItsKindAllows) {
  enum Kind { kOnce, kSetsValue, kChecked };
  struct Case {
    const char* what;
    Kind kind;
    bool creating;
    std::vector<std::optional<sdk::Error>> sends;
    std::vector<std::optional<sdk::Error>> reads;  // the read-back's answers (kChecked)
    bool held;                                     // what a read that answers says
    bool ready;                                    // the step has a wait for its state
    bool ok;
    int sent;
    int read;
    int waited;
  };
  const std::optional<sdk::Error> ok;
  // clang-format off
  const Case cases[] = {
      // what, kind, creating, sends, reads, held, ready, ok, sent, read, waited
      {"throttled twice, then done", kOnce, true, {Throttled(), Throttled(), ok}, {}, false, false,
       true, 3, 0, 0},
      {"never left, then done", kOnce, true, {NeverLeft(), ok}, {}, false, false, true, 2, 0, 0},
      {"refused: no second send, no read", kChecked, true, {Refused(), ok}, {ok}, true, true,
       false, 1, 0, 0},
      {"503 once: fails, never sent twice", kOnce, true, {Unavailable(), ok}, {}, false, false,
       false, 1, 0, 0},
      {"503, a value set: sent again after the wait", kSetsValue, true, {Unavailable(), ok}, {},
       false, true, true, 2, 0, 1},
      {"500 twice, a value set: sent again without a wait", kSetsValue, true,
       {Api(500, "Server.InternalError"), Api(500, "Server.InternalError"), ok}, {}, false, false,
       true, 3, 0, 0},
      {"503, the cloud holds it: done", kChecked, true, {Unavailable(), ok}, {ok}, true, true,
       true, 1, 1, 0},
      {"503, the cloud does not hold it: sent again after the wait", kChecked, true,
       {Unavailable(), ok}, {ok}, false, true, true, 2, 1, 1},
      // A read-back is a read of the client, which took it on through what may pass until its
      // deadline: the failure it returns is the step's.
      {"cut, the read-back throttled to its end", kChecked, true, {Cut()}, {Throttled(), ok},
       true, false, false, 1, 1, 0},
      {"cut, the read refused", kChecked, true, {Cut()}, {Refused()}, true, false, false, 1, 1, 0},
      {"503, the read-back unavailable to its end", kChecked, true, {Unavailable()},
       {Unavailable(), Garbled(), ok}, true, false, false, 1, 1, 0},
      {"a request that never reached the server: sent again", kOnce, true, {NotSent(), ok}, {},
       false, false, true, 2, 0, 0},
      {"refused while configuring: waited out, then done", kOnce, true, {Configuring(), ok}, {},
       false, true, true, 2, 0, 1},
      {"refused while configuring, without a wait: the refusal", kOnce, true,
       {Configuring(), ok}, {}, false, false, false, 1, 0, 0},
      {"refused while configuring twice in a row: the second refusal", kOnce, true,
       {Configuring(), Configuring(), ok}, {}, false, true, false, 2, 0, 1},
      {"refused while configuring, a lost value, configuring again: done", kSetsValue, true,
       {Configuring(), Unavailable(), Configuring(), ok}, {}, false, true, true, 4, 0, 3},
      {"an update: a 503 of a value set is the update's", kSetsValue, false, {Unavailable(), ok},
       {}, false, true, false, 1, 0, 0},
      {"an update: a throttle is the update's", kSetsValue, false, {Throttled(), ok}, {}, false,
       true, false, 1, 0, 0},
      {"an update: refused while configuring is the update's", kSetsValue, false,
       {Configuring(), ok}, {}, false, true, false, 1, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTime time;
    Script sends{{c.sends.begin(), c.sends.end()}};
    Script reads{{c.reads.begin(), c.reads.end()}};
    int waited = 0;
    const Context ctx = Context::Background().WithTimeout(std::chrono::minutes(10));
    const auto send = [&]() -> sdk::Status {
      if (auto r = sends.Next(); !r) return std::unexpected(r.error());
      return {};
    };
    const auto took = [&](const Context&) -> sdk::Result<bool> {
      if (auto r = reads.Next(); !r) return std::unexpected(r.error());
      return c.held;
    };
    Step step = c.kind == kOnce        ? Step::Once(send)
                : c.kind == kSetsValue ? Step::SetsValue(send)
                                       : Step::CheckedBy(send, took);
    if (c.ready) {
      step = std::move(step).AfterWait(
          [&]() -> sdk::Status {
            ++waited;
            return {};
          },
          {"Client.Inoperable.Widget"});
    }
    auto r = SendStepOnCreate(ctx, c.creating, step, time.Hooks());
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(sends.calls, c.sent);
    EXPECT_EQ(reads.calls, c.read);
    EXPECT_EQ(waited, c.waited);
  }
}

// A step that goes again goes until the deadline, then fails with the last failure; a wait that
// fails ends the step with the wait's failure.
TEST(SendStepTest, GoesAgainUntilTheDeadlineAndEndsWhereItsWaitFails) {
  FakeTime time;
  int sent = 0;
  const auto lost = [&]() -> sdk::Status {
    ++sent;
    return std::unexpected(Unavailable());
  };
  auto r = SendStep(Context::Background().WithTimeout(std::chrono::minutes(1)),
                    Step::SetsValue(lost), time.Hooks());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("html body"), std::string::npos) << r.error().message();
  EXPECT_GT(sent, 3);
  EXPECT_LT(sent, 20);  // pauses grow to 10 s

  sent = 0;
  auto failed_wait =
      SendStep(Context::Background().WithTimeout(std::chrono::minutes(1)),
               Step::SetsValue(lost).AfterWait(
                   [] { return sdk::Status(std::unexpected(sdk::errors::New("wait failed"))); }),
               time.Hooks());
  ASSERT_FALSE(failed_wait);
  EXPECT_EQ(failed_wait.error().message(), "wait failed");
  EXPECT_EQ(sent, 1);
}

// A write whose answer was lost to Terraform's stop is still read back: the read-back runs on a
// context of its own, and what it finds settles the step.
TEST(SendStepTest, ALostAnswerIsReadBackAfterAStop) {
  FakeTime time;
  const Context ctx = Context::Background().WithTimeout(std::chrono::minutes(10)).WithCancel();
  int sent = 0;
  bool read_on_a_live_context = false;
  auto r = SendStep(ctx,
                    Step::CheckedBy(
                        [&]() -> sdk::Status {
                          ++sent;
                          ctx.Cancel();
                          return std::unexpected(Cut());
                        },
                        [&](const Context& back) -> sdk::Result<bool> {
                          read_on_a_live_context = !back.Done();
                          return !back.Done();
                        }),
                    time.Hooks());
  EXPECT_TRUE(r) << r.error().message();
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(read_on_a_live_context);
}

TEST(WaitOutPassingTest, WaitsForWhatTheKindsStateLeadsToAndTellsAnObjectThatWent) {
  std::vector<std::string> waited;
  const auto wait = [&](const char* name, bool ok = true) {
    return [&waited, name, ok]() -> sdk::Status {
      waited.push_back(name);
      if (!ok) return std::unexpected(sdk::errors::New("exceeded max wait time"));
      return {};
    };
  };
  static constexpr passing::State kStates[] = {{"creating", passing::kAsMade},
                                               {"detaching", "available"},
                                               {"repairing", "broken"},
                                               {"deleting", passing::kEnd}};
  const passing::Kind kind{"skelvane_widget", kStates};
  struct Case {
    const char* state;
    std::optional<Passed> passed;  // nullopt: the wait's failure
    std::vector<std::string> waited;
  };
  const Case cases[] = {
      {"available", Passed::kReady, {}},
      {"creating", Passed::kReady, {"made"}},
      {"detaching", Passed::kReady, {"available"}},
      {"deleting", Passed::kGone, {"deleted"}},
      {"repairing", std::nullopt, {"broken"}},
      // A state no table names goes at once: the cloud's refusal says what it is.
      {"storage-full", Passed::kReady, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    waited.clear();
    auto r = WaitOutPassing(c.state, kind,
                            {{passing::kAsMade, wait("made")},
                             {"available", wait("available")},
                             {passing::kEnd, wait("deleted")},
                             {"broken", wait("broken", false)}});
    ASSERT_EQ(r.has_value(), c.passed.has_value());
    if (r) {
      EXPECT_EQ(*r, *c.passed);
    }
    EXPECT_EQ(waited, c.waited);
  }
  // A call that gives no wait for what a state leads to (an update gives none for the end) goes at
  // once: the object is not taken for gone.
  waited.clear();
  for (const char* state : {"deleting", "detaching"}) {
    SCOPED_TRACE(state);
    auto at_once = WaitOutPassing(state, kind, {{"in-use", wait("in-use")}});
    ASSERT_TRUE(at_once);
    EXPECT_EQ(*at_once, Passed::kReady);
  }
  EXPECT_TRUE(waited.empty());
}

// A delete reads the object first: it sends nothing to an object gone or on its way out (it waits
// for the end), and leaves any other state to the type's own delete, which knows what a passing
// state that leads to a settled one means for it. Each case is the state every read finds in turn
// (null: gone; "!": the read fails).
TEST(ReadBeforeDeleteTest, SendsNothingToAnObjectGoneOrOnItsWayOut) {
  static constexpr passing::State kStates[] = {
      {"creating", "available"}, {"modifying", "available"}, {"deleting", passing::kEnd}};
  const passing::Kind kind{"skelvane_widget", kStates};
  struct Case {
    const char* what;
    std::vector<const char*> reads;
    bool deleted;       // the type's own delete ran
    const char* error;  // the start of the error's summary; null for none
    int read;           // the reads made; -1: as many as the deadline allows
  };
  const Case cases[] = {
      {"settled: deleted at once", {"available"}, true, nullptr, 1},
      {"a state no table names: deleted at once", {"storage-full"}, true, nullptr, 1},
      {"gone: nothing sent", {nullptr}, false, nullptr, 1},
      {"on its way out until gone: nothing sent",
       {"deleting", "deleting", nullptr},
       false,
       nullptr,
       3},
      {"creating: the type's delete, which waits it out", {"creating"}, true, nullptr, 1},
      {"on its way out, then modifying: the type's delete",
       {"deleting", "modifying"},
       true,
       nullptr,
       2},
      {"on its way out, then settled again: deleted", {"deleting", "available"}, true, nullptr, 2},
      {"a failed read: nothing sent", {"!"}, false, "failed reading", 1},
      {"on its way out to the deadline: nothing sent",
       {"deleting"},
       false,
       "\"w-1\" is still on its way out (\"deleting\")",
       -1},
  };
  const schema::Resource r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int reads = 0;
    int deleted = 0;
    const schema::CrudFunc read = [&](const Context&, schema::ResourceData& d,
                                      const schema::Meta&) -> schema::Diagnostics {
      const char* found = c.reads[std::min<std::size_t>(reads++, c.reads.size() - 1)];
      if (found == nullptr) {
        d.SetId("");
      } else if (std::string_view(found) == "!") {
        return schema::ErrorDiag("failed reading: refused");
      } else {
        d.SetCloudState(found);
      }
      return {};
    };
    const schema::CrudFunc del = [&](const Context&, schema::ResourceData& d,
                                     const schema::Meta&) -> schema::Diagnostics {
      ++deleted;
      EXPECT_EQ(d.Id(), "w-1");  // the delete acts on the object as Terraform handed it
      d.SetId("");
      return {};
    };
    FakeTime time;
    schema::ResourceData d(r, cty::ObjectVal({{"id", cty::StringVal("w-1")}}));
    const auto diags = ReadBeforeDelete(kind, read, del, time.Hooks())(
        Context::Background().WithTimeout(std::chrono::minutes(1)), d, nullptr);
    EXPECT_EQ(deleted, c.deleted ? 1 : 0);
    if (c.read >= 0) {
      EXPECT_EQ(reads, c.read);
    }
    if (c.error == nullptr) {
      EXPECT_FALSE(diags.HasError()) << diags[0].summary;
      EXPECT_EQ(d.Id(), "");
      continue;
    }
    ASSERT_TRUE(diags.HasError());
    EXPECT_EQ(diags[0].summary.rfind(c.error, 0), 0u) << diags[0].summary;
    EXPECT_EQ(d.Id(), "w-1");  // the object stays in the state
  }
}

// The one description per kind: each kind's states once, each leading to a settled state or to
// the end, and the states a type takes for its leaving_states are exactly those that end it.
TEST(PassingKindsTest, EachKindListsItsStatesOnceAndLeavesThroughItsEndingOnes) {
  std::set<std::string_view> types;
  for (const passing::Kind* kind : passing::Kinds()) {
    SCOPED_TRACE(kind->type);
    EXPECT_TRUE(types.insert(kind->type).second);
    std::set<std::string_view> names;
    std::vector<std::string> ending;
    for (const passing::State& s : kind->states) {
      EXPECT_TRUE(names.insert(s.name).second) << s.name;
      EXPECT_EQ(kind->Find(s.name), &s);
      // A state never leads to another passing state of its kind.
      EXPECT_EQ(kind->Find(s.leads_to), nullptr) << s.name;
      if (s.leads_to == passing::kEnd) ending.emplace_back(s.name);
    }
    EXPECT_EQ(kind->Leaving(), ending);
    EXPECT_FALSE(ending.empty()) << "a kind in the table passes through its removal";
  }
  EXPECT_EQ(passing::kVolumes.Find("in-use"), nullptr);
}

}  // namespace
}  // namespace skelvane::provider
