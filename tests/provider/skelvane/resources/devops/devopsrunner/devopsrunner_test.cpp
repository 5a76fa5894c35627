// The runner's requests in their order (the type change under the old name before a rename, the
// concurrency sent only once known), its validators, its reads and its two waits: what the
// end-to-end runs cannot see.
#include "provider/skelvane/resources/devops/devopsrunner/devopsrunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/devops_runner.h"
#include "tests/provider/skelvane/resources/devops/runner_script.h"

namespace skelvane::provider::devopsrunner {
namespace {

using devopsrunners::WaitUntilRunning;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::runner::Attrs;
using testing::runner::ErrorDoc;
using testing::runner::Object;
using testing::runner::RunnerClient;
using testing::runner::RunnerHttp;

// Constructed once, before any test runs, and const, so the tests share one schema: the flag
// checks and Validate look attributes up in it, and the states and plans of the request tests are
// built against it.
const schema::Resource r = New();

// Builds the service's answer for one runner; name and status go in unescaped between the
// literals' quotes. The status code stays 1 whatever the name says, so CREATING and RUNNING differ
// by name alone. Concurrency 3 and system ID "s1" are fixed here, and the create and update tests
// expect them back.
std::string RunnerDoc(const std::string& name, const std::string& status,
                      const std::string& extra = "") {
  return R"({"runner":{"runnerName":")" + name + R"(","instanceType":"c-small","concurrent":3,)" +
         R"("availabilityZone":"east-11","publicIpAddress":"198.51.100.1","systemId":"s1",)" +
         R"("status":{"code":1,"name":")" + status + R"("})" + extra + "}}";
}

// Runs whichever of the two validator kinds the attribute carries and merges their errors into one
// list, so a check need not know which kind applies. Warnings of the first kind are dropped. A key
// absent from the schema throws at the lookup.
schema::Diagnostics Validate(const char* key, const cty::Value& v) {
  const schema::Schema& s = r.schema.at(key);
  schema::Diagnostics diags;
  if (s.validate_func) {
    auto [warnings, errors] = s.validate_func(v, key);
    for (const auto& e : errors) diags.AddError(schema::ShowValuePlaces(e, false));
  }
  if (s.validate_diag_func) {
    // Each diagnostic is taken by value because its texts are rewritten before it is moved into
    // the result.
    for (auto d : s.validate_diag_func(v, cty::Path().Attr(key))) {
      d.summary = schema::ShowValuePlaces(d.summary, false);
      d.detail = schema::ShowValuePlaces(d.detail, false);
      diags.Add(std::move(d));
    }
  }
  return diags;
}

TEST(DevOpsRunnerSchema, FlagsAndChecks) {
  const struct {
    const char* key;
    bool required, optional, computed, force_new;
  } flags[] = {
      {"name", true, false, false, false},
      {"instance_type", true, false, false, false},
      {"availability_zone", false, true, true, true},
      {"concurrent", false, true, true, false},
      {"description", false, true, false, false},
      {"network_id", false, true, false, true},
      {"private_address", false, true, false, true},
      {"public_ip_address", false, false, true, false},
      {"system_id", false, false, true, false},
  };
  // All four flags are compared for each attribute, as together they decide its behaviour:
  // availability_zone may be left to the service, yet changing it replaces the runner, while name
  // and instance_type are updated in place.
  for (const auto& f : flags) {
    const schema::Schema& s = r.schema.at(f.key);
    EXPECT_EQ(s.required, f.required) << f.key;
    EXPECT_EQ(s.optional, f.optional) << f.key;
    EXPECT_EQ(s.computed, f.computed) << f.key;
    EXPECT_EQ(s.force_new, f.force_new) << f.key;
  }
  EXPECT_EQ(r.timeouts->create, std::chrono::minutes(80));
  EXPECT_EQ(r.timeouts->del, std::chrono::minutes(30));

  // 255 characters of three bytes each in UTF-8, 765 bytes in all. That this passes and one more
  // "a" fails shows that the description's limit counts characters, not bytes.
  std::string jp255;
  for (int i = 0; i < 255; ++i) jp255 += "\u3042";
  // The rows sit on the edges of the rules: 30 characters pass and 31 fail, 50 passes and 0 fails.
  // "-Runner-" shows that capitals and outer hyphens are accepted while an underscore is not, and
  // a private address needs its prefix length.
  const struct {
    const char* key;
    cty::Value value;
    const char* error;  // "" when accepted
  } checks[] = {
      {"name", cty::StringVal(std::string(30, 'a')), ""},
      {"name", cty::StringVal("-Runner-"), ""},
      {"name", cty::StringVal(std::string(31, 'a')), "expected length of name to be in the range"},
      {"name", cty::StringVal("run_ner"), "Enter a name within 1-30 alphanumeric lowercase"},
      {"concurrent", cty::NumberIntVal(50), ""},
      {"concurrent", cty::NumberIntVal(0),
       "expected concurrent to be in the range (1 - 50), got 0"},
      {"description", cty::StringVal(jp255), ""},
      {"description", cty::StringVal(jp255 + "a"), "expected length of description"},
      {"private_address", cty::StringVal("10.0.0.5/24"), ""},
      {"private_address", cty::StringVal("10.0.0.5"), "private_address"},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.key);
    const auto diags = Validate(c.key, c.value);
    if (*c.error == '\0') {
      // The streamed text is evaluated only when the expectation fails, that is when the list
      // holds an entry, so indexing it here is within bounds.
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_FALSE(diags.empty());
      // Summary and detail are searched as one text, since the validators differ in which of the
      // two carries the message.
      EXPECT_THAT(diags[0].summary + diags[0].detail, HasSubstr(c.error));
    }
  }
}

// Create: no concurrency and no network member when unset, the wait, then only the read.
TEST(DevOpsRunnerCreate, SendsWhatIsSetWaitsAndReads) {
  // One answer per expected request: the create itself, the poll that finds the runner RUNNING,
  // and the final read.
  auto http = std::make_shared<RunnerHttp>();
  http->Then(200, RunnerDoc("r1", "CREATING"))
      .Then(200, RunnerDoc("r1", "RUNNING"))
      .Then(200, RunnerDoc("r1", "RUNNING"));
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()),
                         Object(r, "",
                                {{"name", cty::StringVal("r1")},
                                 {"instance_type", cty::StringVal("c-small")},
                                 {"private_address", cty::StringVal("10.0.0.5/24")}},
                                {"concurrent", "availability_zone"}));
  d.MarkNewResource();
  const auto diags = createRunner(Context::Background(), d, RunnerClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "r1");
  // The match covers the number and order of requests, so an extra update after the create would
  // fail it. The unset description goes out as an empty string, and setting just the private
  // address still sends networkId, empty, beside it.
  EXPECT_THAT(http->Sent(),
              ElementsAre(R"(POST /v1/runners {"description":"","instanceType":"c-small",)"
                          R"("networkConfig":{"networkId":"","privateAddress":"10.0.0.5/24"},)"
                          R"("runnerName":"r1"})",
                          "GET /v1/runners/r1", "GET /v1/runners/r1"));
  // Neither value was in the plan; both come from the answer of the read.
  EXPECT_EQ(d.GetInt("concurrent"), 3);
  EXPECT_EQ(d.GetString("system_id"), "s1");
}

// A create whose answer is lost keeps the name, so that Terraform records the runner as tainted;
// a refusal keeps nothing, and an answer without the runner is no success.
TEST(DevOpsRunnerCreate, WhatAFailedCreateLeaves) {
  // What decides is whether the runner may exist. A broken connection, a 503 or a 200 without a
  // runner leaves that open, so the ID stays "r1"; the 409 for a duplicate name rules out that
  // this create made one, so the ID is empty.
  const struct {
    int status;  // 0: the connection breaks
    std::string body;
    const char* error;
    const char* id;
  } cases[] = {
      {0, "", "failed to create a DevOps Runner: ", "r1"},
      {503, ErrorDoc("Server.Unavailable"), "failed to create a DevOps Runner: ", "r1"},
      {409, ErrorDoc("Client.InvalidParameterDuplicate.RunnerName"),
       "failed to create a DevOps Runner: ", ""},
      {200, "{}", "failed to create a DevOps Runner: the answer holds no runnerName", "r1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto http = std::make_shared<RunnerHttp>();
    // A single answer is scripted because each case has to end at the create request, before the
    // wait starts.
    http->Then(c.status, c.body);
    schema::ResourceData d(
        r, cty::NullVal(cty::Type::Dynamic()),
        Object(r, "",
               {{"name", cty::StringVal("r1")}, {"instance_type", cty::StringVal("c-small")}},
               {"concurrent", "availability_zone"}));
    d.MarkNewResource();
    const auto diags = createRunner(Context::Background(), d, RunnerClient(http));
    ASSERT_FALSE(diags.empty());
    EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    EXPECT_EQ(d.Id(), c.id);
  }
}

// A rename with a type change: the type first under the old name and waited for, then the rename
// with the stored concurrency, and the ID follows the name.
TEST(DevOpsRunnerUpdate, TypeChangeBeforeRename) {
  const Attrs before = {{"name", cty::StringVal("r1")},
                        {"instance_type", cty::StringVal("c-small")},
                        {"concurrent", cty::NumberIntVal(3)},
                        {"description", cty::StringVal("old")}};
  // The entries are changed by position, so the order in the list above matters: 0 is the name, 1
  // the type, 3 the description. Entry 2, the concurrency, stays at 3 and is still expected in the
  // PUT body.
  Attrs after = before;
  after[0].second = cty::StringVal("r2");
  after[1].second = cty::StringVal("e-medium");
  after[3].second = cty::StringVal("");
  auto http = std::make_shared<RunnerHttp>();
  // The look before the update finds the runner still modifying: the update waits first.
  http->Then(200, RunnerDoc("r1", "MODIFYING"))
      .Then(200, RunnerDoc("r1", "RUNNING"))
      .Then(200, RunnerDoc("r1", "MODIFYING"))
      .Then(200, RunnerDoc("r1", "RUNNING"))
      .Then(200, RunnerDoc("r1", "RUNNING"))
      .Then(200, RunnerDoc("r2", "RUNNING"));
  schema::ResourceData d(r, Object(r, "r1", before), Object(r, "r1", after));
  const auto diags = updateRunner(Context::Background(), d, RunnerClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "r2");
  // The six answers pair with these requests in order: two polls until RUNNING, the type change,
  // the poll that waits for it, the PUT under the old name, and the read under the new one. The
  // cleared description must be sent as an empty string, not left out.
  EXPECT_THAT(http->Sent(),
              ElementsAre("GET /v1/runners/r1", "GET /v1/runners/r1",
                          R"(POST /v1/runners/r1:modifyInstanceType {"instanceType":"e-medium"})",
                          "GET /v1/runners/r1",
                          R"(PUT /v1/runners/r1 {"changedRunnerName":"r2","concurrent":3,)"
                          R"("description":""})",
                          "GET /v1/runners/r2"));
}

TEST(DevOpsRunnerRead, GoneOtherAndEmptyAnswers) {
  // Only the exact code ending in ".Runner" counts as gone; the longer ".RunnerName" is an error
  // and keeps the ID. An empty answer clears the ID without an error, while an answer for another
  // runner, "r9", fails and keeps it.
  const struct {
    int status;
    std::string body;
    const char* error;  // "" when the read succeeds
    const char* id;     // the ID afterwards
  } cases[] = {
      {400, ErrorDoc("Client.InvalidParameterNotFound.Runner"), "", ""},
      {400, ErrorDoc("Client.InvalidParameterNotFound.RunnerName"),
       "failed to read a DevOps Runner: ", "r1"},
      {200, "{}", "", ""},
      {200, RunnerDoc("r9", "RUNNING"),
       "unable to find the DevOps Runner within: types.Runner{AvailabilityZone:", "r1"},
      {200, R"({"runner":{"runnerName":"r1"}})", "", "r1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto http = std::make_shared<RunnerHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Object(r, "r1",
                                     {{"name", cty::StringVal("r1")},
                                      {"network_id", cty::StringVal("net1")},
                                      {"private_address", cty::StringVal("10.0.0.5/24")}}));
    const auto diags = readRunner(Context::Background(), d, RunnerClient(http));
    testing::runner::ExpectOutcome(diags, c.error);
    EXPECT_EQ(d.Id(), c.id);
    // Just the last case gets this far: the other two successful reads clear the ID. Its answer
    // names no network, so the values held in the state must be overwritten.
    if (c.error[0] == '\0' && !d.Id().empty()) {
      // Detached from its network: both attributes read empty, so the plan shows it.
      EXPECT_EQ(d.GetString("network_id"), "");
      EXPECT_EQ(d.GetString("private_address"), "");
    }
  }
}

// The running-wait ends at a refused read and polls on through a lost answer; the deleted-wait
// polls on through every failure but the not-found code, and reports its last poll's error.
TEST(DevOpsRunnerWaits, WhatEndsThem) {
  // Throttling and the refusal both arrive with status 400, so the error code, not the status, has
  // to tell them apart.
  auto http = std::make_shared<RunnerHttp>();
  // A lost answer and throttling are polled through; a refusal ends the wait.
  http->Then(0, "")
      .Then(400, ErrorDoc("Throttling"))
      .Then(400, ErrorDoc("Client.InvalidParameter"));
  auto ran = WaitUntilRunning(Context::Background(), RunnerClient(http), "r1");
  ASSERT_FALSE(ran);
  EXPECT_THAT(ran.error(), HasSubstr("api error Client.InvalidParameter: refused"));
  // Nothing left over proves that the wait went past the first two answers and stopped at the
  // third.
  EXPECT_EQ(http->Left(), 0u);

  // The deleted wait polls through what may pass until the not-found answer; a refusal for good
  // ends it at once.
  http = std::make_shared<RunnerHttp>();
  http->Then(200, RunnerDoc("r1", "DELETING"))
      .Then(400, ErrorDoc("Throttling"))
      .Then(503, ErrorDoc("Server.Unavailable"))
      .Then(400, ErrorDoc("Client.InvalidParameterNotFound.Runner"));
  schema::ResourceData d(r, Object(r, "r1", {{"name", cty::StringVal("r1")}}));
  EXPECT_TRUE(waitUntilRunnerDeleted(Context::Background(), d, RunnerClient(http)));
  http = std::make_shared<RunnerHttp>();
  // The not-found answer is queued last as a trap: a wait that polled past the 403 would reach it
  // and report success. One answer left shows it was never asked for.
  http->Then(200, RunnerDoc("r1", "DELETING"))
      .Then(403, ErrorDoc("Client.UnauthorizedOperation"))
      .Then(400, ErrorDoc("Client.InvalidParameterNotFound.Runner"));
  auto refused = waitUntilRunnerDeleted(Context::Background(), d, RunnerClient(http));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("Client.UnauthorizedOperation"));
  EXPECT_EQ(http->Left(), 1u);

  http = std::make_shared<RunnerHttp>();
  // The empty answer must not count as deleted, unlike in readRunner, where it clears the ID. Nine
  // failures follow so that polls up to the deadline of the short context have an answer to take,
  // and the error reported is that of a failed read.
  http->Then(200, "{}").Then(500, ErrorDoc("Server.InternalError"));
  for (int i = 0; i < 8; ++i) http->Then(500, ErrorDoc("Server.InternalError"));
  auto gone = waitUntilRunnerDeleted(testing::runner::Soon(), d, RunnerClient(http));
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error(), StartsWith("failed to read a DevOps Runner: "));

  // The runner never leaves CREATING, so the deadline ends this wait. Every read succeeded and
  // there is no request error to pass on; the message names the state that was expected instead.
  http = std::make_shared<RunnerHttp>();
  http->Then(200, RunnerDoc("r1", "CREATING"));
  for (int i = 0; i < 8; ++i) http->Then(200, RunnerDoc("r1", "CREATING"));
  auto late = WaitUntilRunning(testing::runner::Soon(), RunnerClient(http), "r1");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "expected the DevOps Runner was in state RUNNING");
}

}  // namespace
}  // namespace skelvane::provider::devopsrunner
