/*
 * Table-driven checks of the path evaluator and of the waiter logic built on it, run against a
 * PaintOutput filled by hand, so no request is sent. Expressions are evaluated over a record value
 * and turned into short text for comparison; acceptors turn an output or an error into retry,
 * success or a failure; the last test tells an absent list from an empty one. Many expectations
 * depend on whether an optional member is unset or merely empty, so keep that difference when
 * changing the inputs.
 */
#include "sdk/runtime/shape/path.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/codegen/fixture/types/responses.h"

namespace skelvane::sdk::shape {
namespace path_test {

using fixture::Job;
using fixture::JobState;
using fixture::PaintOutput;

// Without a state the whole State record stays unset, not just its Name, so a path such as
// State.Name meets null one step early.
Job MakeJob(std::optional<std::string> state, std::optional<std::int32_t> port = std::nullopt) {
  Job j;
  if (state) j.State = JobState{.Code = {}, .Name = *state};
  j.Port = port;
  return j;
}

// Renders a result compactly for comparison.
std::string Show(const PathValue& v) {
  switch (v.type) {
    case PathValue::Type::kNull:
      return "null";
    case PathValue::Type::kBool:
      return v.boolean ? "true" : "false";
    case PathValue::Type::kNumber:
      // The cast drops any fraction, so 80.5 would show as 80; the numbers expected here are
      // whole.
      return std::to_string(static_cast<long long>(v.number));
    case PathValue::Type::kString:
      return "'" + v.text + "'";
    case PathValue::Type::kRecord:
      return std::string("<") + v.record->name() + ">";
    case PathValue::Type::kList: {
      std::string out = "[";
      // The size is compared with 1 because the opening bracket already counts: the first element
      // gets no comma, later ones do.
      for (const auto& e : v.list) out += (out.size() > 1 ? "," : "") + Show(e);
      return out + "]";
    }
  }
  return "?";
}

TEST(Path, Expressions) {
  PaintOutput out;
  // The middle job has neither state nor port, so projections must drop it: three jobs give two
  // names and two ports, while length(Jobs) still gives 3.
  out.Jobs =
      std::vector<Job>{MakeJob("running", 80), MakeJob(std::nullopt), MakeJob("pending", 443)};
  out.Total = 3;
  const struct {
    const char* expr;
    const char* result;
  } cases[] = {
      {"Jobs[].State.Name", "['running','pending']"},
      {"Jobs[*].Port", "[80,443]"},
      {"Jobs[0].State.Name", "'running'"},
      {"Jobs[-1].Port", "443"},
      {"Jobs[5]", "null"},
      {"Tags", "[]"},
      {"Tags[]", "[]"},
      {"Missing", "null"},
      {"length(Jobs[]) > `0`", "true"},
      {"length(Jobs) == `3` && Total == `3`", "true"},
      {"!(Total < `3`) || Missing", "true"},
      {"Jobs[0].State.Name == 'running'", "true"},
      {"Jobs[0].State", "<JobState>"},
      {"Total >= 'x'", "null"},
  };
  for (const auto& c : cases) {
    // Evaluation must succeed even where there is no value: an index past the end, an unknown
    // member and an ordering of a number against text all give null, not an error.
    auto r = EvaluatePath(c.expr, RecordValue(PaintOutput::kShape, &out));
    ASSERT_TRUE(r) << c.expr << ": " << r.error().message();
    EXPECT_EQ(Show(*r), c.result) << c.expr;
  }
  // Text that must be refused: an unclosed bracket or call, a doubled dot, a literal that is no
  // JSON, a single equals sign and an unknown function.
  for (const char* bad : {"Jobs[", "length(", "Jobs..x", "`nope`", "Jobs = 1", "foo(Jobs)"}) {
    EXPECT_FALSE(EvaluatePath(bad, RecordValue(PaintOutput::kShape, &out))) << bad;
  }
}

TEST(Path, Acceptors) {
  using A = Acceptor;
  // Jobs without a state drop out of the projection, and an empty projection does not count as a
  // match for kPathAll, hence the retry for "no states at all".
  const A running[] = {{A::State::kSuccess, A::Matcher::kPathAll, "Jobs[].State.Name", "running",
                        A::Expect::kString},
                       {A::State::kRetry, A::Matcher::kError, "", "NotFound", A::Expect::kString}};
  const A gone[] = {
      {A::State::kSuccess, A::Matcher::kError, "", "NotFound", A::Expect::kString},
      {A::State::kRetry, A::Matcher::kPath, "length(Jobs[]) > `0`", "true", A::Expect::kBool}};
  // The order matters: state "error" is settled by the first acceptor. State "ok" passes it by and
  // reaches the second, which compares a whole list with a boolean and so ends in a comparator
  // error.
  const A failing[] = {
      {A::State::kFailure, A::Matcher::kPathAny, "Jobs[].State.Name", "error", A::Expect::kString},
      {A::State::kSuccess, A::Matcher::kPath, "Jobs", "x", A::Expect::kBool}};

  const Error not_found = errors::MakeApiError("NotFound", "gone");
  const Error other_api = errors::MakeApiError("Throttled", "slow down");
  const Error transport = errors::New("connection refused");
  const Error unsent =
      errors::WithKind(RequestSendError{}, errors::New("connection reset by peer"));

  const struct {
    const char* name;
    std::span<const A> acceptors;
    std::optional<std::vector<Job>> jobs;
    const Error* err;
    const char* verdict;  // "retry", "success" or part of the error text
  } cases[] = {
      {"all running", running, std::vector<Job>{MakeJob("running"), MakeJob("running")}, nullptr,
       "success"},
      {"one pending", running, std::vector<Job>{MakeJob("running"), MakeJob("pending")}, nullptr,
       "retry"},
      {"case matters", running, std::vector<Job>{MakeJob("RUNNING")}, nullptr, "retry"},
      {"no states at all", running, std::vector<Job>{MakeJob(std::nullopt)}, nullptr, "retry"},
      {"absent list", running, std::nullopt, nullptr, "retry"},
      {"api error polls again", running, std::nullopt, &other_api, "retry"},
      {"non-api error polls again", running, std::nullopt, &transport, "retry"},
      {"gone on not found", gone, std::nullopt, &not_found, "success"},
      {"gone waiter polls on through a transport failure", gone, std::nullopt, &transport, "retry"},
      {"still listed", gone, std::vector<Job>{MakeJob("running")}, nullptr, "retry"},
      {"unsent poll polls again", gone, std::nullopt, &unsent, "retry"},
      {"failure state", failing, std::vector<Job>{MakeJob("error")}, nullptr,
       "waiter state transitioned to Failure"},
      {"bool matcher on a list", failing, std::vector<Job>{MakeJob("ok")}, nullptr,
       "waiter comparator expected bool value got []interface {}"},
  };
  for (const auto& c : cases) {
    PaintOutput out;
    out.Jobs = c.jobs;
    // An error and an output exclude each other here: with an error set the output pointer is
    // null, although out exists.
    auto r = RunAcceptors(c.acceptors, PaintOutput::kShape, c.err ? nullptr : &out, c.err);
    // The outer test asks whether the acceptors ended in an error, the inner flag whether to poll
    // again.
    std::string got = r ? (*r ? "retry" : "success") : r.error().message();
    EXPECT_NE(got.find(c.verdict), std::string::npos) << c.name << ": " << got;
  }
}

// Only an answer carrying the list can say "none listed"; one without it stands for a failure.
TEST(Path, MissingList) {
  PaintOutput out;
  const auto missing = MissingList(PaintOutput::kShape, &out, "Jobs");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->message(), "the answer holds no jobs element");
  out.Jobs.emplace();
  EXPECT_FALSE(MissingList(PaintOutput::kShape, &out, "Jobs").has_value());
  // With no list name, or with no output at all, there is nothing to look for, so nothing is
  // reported as missing.
  EXPECT_FALSE(MissingList(PaintOutput::kShape, &out, nullptr).has_value());
  EXPECT_FALSE(MissingList(PaintOutput::kShape, nullptr, "Jobs").has_value());
}

}  // namespace path_test
}  // namespace skelvane::sdk::shape
