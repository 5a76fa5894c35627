// The runner registration: the import string, the token's comparison and check, the URL's state
// function, and a create that after a success answer takes the registration its own call made
// (not the last one listed, never an earlier one), refuses to guess between several, and records
// one whose wait failed; after a lost answer it keeps nothing and names only the new
// registrations that agree with every setting sent; a registration gone from a present list is
// gone from the state.
#include "provider/skelvane/resources/devops/devopsrunnerregistration/devopsrunnerregistration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "provider/skelvane/client/proof_listings.h"
#include "tests/provider/skelvane/resources/devops/runner_script.h"

namespace skelvane::provider::devopsrunnerregistration {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::runner::Attrs;
using testing::runner::ErrorDoc;
using testing::runner::Object;
using testing::runner::RunnerClient;
using testing::runner::RunnerHttp;

const schema::Resource r = New();
constexpr char kToken[] = "glrt-AbCdEfGhIjKlMnOp";  // reported as "AbCdEfGhI"

std::string RunnerDoc(const std::string& status = "RUNNING") {
  return R"({"runner":{"runnerName":"r1","status":{"code":1,"name":")" + status + R"("}}})";
}

std::string Reg(const std::string& id, const std::string& url, const std::string& group,
                const std::string& token = "AbCdEfGhI") {
  return R"({"registrationId":")" + id + R"(","gitlabUrl":")" + url +
         R"(","parameterGroupName":")" + group + R"(","token":")" + token + R"("})";
}

std::string List(const std::vector<std::string>& regs) {
  std::string out = R"({"registrations":[)";
  for (size_t i = 0; i < regs.size(); ++i) out += (i ? "," : "") + regs[i];
  return out + "]}";
}

Attrs Configured() {
  return {{"runner_name", cty::StringVal("r1")},
          {"gitlab_url", cty::StringVal("https://gl.example")},
          {"parameter_group_name", cty::StringVal("pg1")},
          {"token", cty::StringVal(kToken)}};
}

schema::ResourceData NewData() {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object(r, "", Configured()));
  d.MarkNewResource();
  return d;
}

TEST(DevOpsRunnerRegistrationImport, Strings) {
  const struct {
    const char* id;
    const char* error;  // the reason, "" when accepted
  } cases[] = {
      {"r1_17", ""},
      {"r1_17_x", ""},
      {"r1", "invalid parts"},
      {"_17", "runner_name must be required"},
      {"r1_", "id must be required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto parts = validateRunnerRegistrationImportString(c.id);
    if (*c.error == '\0') {
      ASSERT_TRUE(parts);
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      ASSERT_TRUE(populateRunnerRegistrationFromImport(d, *parts));
      EXPECT_EQ(d.GetString("runner_name"), "r1");
      EXPECT_EQ(d.Id(), "17");
    } else {
      ASSERT_FALSE(parts);
      EXPECT_EQ(parts.error(), "unexpected format of import string (\"" + std::string(c.id) +
                                   "\"), expected RUNNERNAME_REGISTRATIONID: " + c.error);
    }
  }
}

TEST(DevOpsRunnerRegistrationSchema, TokenUrlAndFlags) {
  const auto& token = r.schema.at("token");
  EXPECT_TRUE(token.sensitive && token.force_new && token.required);
  EXPECT_TRUE(r.schema.at("gitlab_url").force_new);
  EXPECT_FALSE(r.schema.at("parameter_group_name").force_new);
  const struct {
    const char* stored;
    const char* configured;
    bool same;
  } tokens[] = {
      {"AbCdEfGhI", kToken, true},               // what the service reports
      {"glrt-AbCdEfGhIzzzz", kToken, true},      // the same nine bytes
      {"glrt-AbCdEfGhXjKlMnOp", kToken, false},  // one of them differs
      {"glrt-short", "glrt-short", true},        // short tokens compare whole
      {"glrt-short", "glrt-shorT", false},
      {"AbCdEfGhI", "AbCdEfGhI0", false},
  };
  for (const auto& t : tokens) {
    EXPECT_EQ(token.diff_suppress("token", t.stored, t.configured, NewData()), t.same)
        << t.stored << " / " << t.configured;
  }
  for (const char* bad : {"glpat-AbCdEfGhIjKl", "glr-", "GLRT-AbCdEfGhIjKl"}) {
    const auto diags = token.validate_diag_func(cty::StringVal(bad), cty::Path());
    ASSERT_EQ(diags.size(), 1u) << bad;
    EXPECT_EQ(diags[0].summary, "wrong value");
    EXPECT_THAT(diags[0].detail, HasSubstr("\"glrt-\""));
    EXPECT_THAT(diags[0].detail, Not(HasSubstr(bad)));
  }
  EXPECT_TRUE(token.validate_diag_func(cty::StringVal(kToken), cty::Path()).empty());
  const auto& url = r.schema.at("gitlab_url").state_func;
  EXPECT_EQ(url(cty::StringVal("https://gl.example")), "https://gl.example/");
  EXPECT_EQ(url(cty::StringVal("https://gl.example/")), "https://gl.example/");
  EXPECT_EQ(url(cty::StringVal("")), "/");
}

// After registering, the list holds an older registration of another group, and a newer one of
// another URL: the ID is the one this configuration describes, not the last listed.
TEST(DevOpsRunnerRegistrationCreate, TakesItsOwnRegistration) {
  auto http = std::make_shared<RunnerHttp>();
  http->Then(200, List({Reg("7", "https://gl.example/", "pg0")}))
      .Then(200, RunnerDoc())
      .Then(200, RunnerDoc())
      .Then(200,
            List({Reg("7", "https://gl.example/", "pg0"), Reg("8", "https://gl.example/", "pg1"),
                  Reg("9", "https://other.example/", "pg1")}))
      .Then(200, RunnerDoc())
      .Then(200,
            List({Reg("7", "https://gl.example/", "pg0"), Reg("8", "https://gl.example/", "pg1"),
                  Reg("9", "https://other.example/", "pg1")}));
  schema::ResourceData d = NewData();
  RunListings run;
  const auto diags = createRunnerRegistration(Context::Background(), d, RunnerClient(http), run);
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "8");
  EXPECT_EQ(http->Sent()[1],
            R"(POST /v1/runners/r1/registrations {"authenticationToken":")" + std::string(kToken) +
                R"(","gitlabUrl":"https://gl.example","parameterGroupName":"pg1"})");
  // The stored token is the configured one, which the reported part matches.
  EXPECT_EQ(d.GetString("token"), kToken);
  EXPECT_EQ(d.GetString("gitlab_url"), "https://gl.example/");
}

// The registration a create records is the one that appeared between its listings after a
// success answer: never an earlier one of the same URL, group and token (a deposed copy being
// replaced holds it), never a guess between several. A wait that fails after the call records
// the new one when the listing finds it (tainted). A lost answer records nothing: the new
// registrations that agree are named with their import IDs, and the request is never sent again.
TEST(DevOpsRunnerRegistrationCreate, RecordsOnlyWhatItsOwnCallMade) {
  const std::string old8 = Reg("8", "https://gl.example/", "pg1");
  const std::string new9 = Reg("9", "https://gl.example/", "pg1");
  const std::string new10 = Reg("10", "https://gl.example", "pg1");
  const char* const kOffers9 = "`terraform import <ADDRESS> r1_9`";
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> answers;
    const char* id;
    const char* error;                 // the summary's start, "" for none
    std::vector<const char*> details;  // parts of the detail
    const char* never = nullptr;       // what the detail must not hold
  } cases[] = {
      {"an earlier one of the same configuration stays the other state's",
       {{200, List({old8})},
        {200, RunnerDoc()},
        {200, RunnerDoc()},
        {200, List({old8, new9})},
        {200, RunnerDoc()},
        {200, List({old8, new9})}},
       "9",
       "",
       {}},
      {"an answer without its list before the call: the runner's first registration",
       {{200, "{}"},
        {200, RunnerDoc()},
        {200, RunnerDoc()},
        {200, List({new9})},
        {200, RunnerDoc()},
        {200, List({new9})}},
       "9",
       "",
       {}},
      {"two new ones: nothing proves which is the call's; both named, no ID",
       {{200, List({old8})},
        {200, RunnerDoc()},
        {200, RunnerDoc()},
        {200, List({old8, new9, new10})},
        {200, List({old8, new9, new10})}},
       "",
       "failed to read a list of DevOps Runner registrations: the DevOps Runner r1 lists several "
       "new registrations to https://gl.example with the parameter group \"pg1\"",
       {kOffers9, "`terraform import <ADDRESS> r1_10`"},
       "r1_8"},
      {"no new one after the call: the error says what the service made",
       {{200, List({old8})},
        {200, RunnerDoc()},
        {200, RunnerDoc()},
        {200, R"({"registrations":null})"},
        {200, List({old8})}},
       "",
       "failed to read a list of DevOps Runner registrations: the DevOps Runner r1 lists no new "
       "registration",
       {"registration of the DevOps Runner r1 to https://gl.example with the parameter group",
        "No such object is listed that was not listed before the request"}},
      {"a failed wait: the new one is recorded",
       {{200, List({old8})},
        {200, RunnerDoc()},
        {403, ErrorDoc("Client.Forbidden")},
        {200, List({old8, new9})}},
       "9",
       "failed to wait for the DevOps Runner to become ready: ",
       {}},
      {"a failed wait and listing (unavailable, then refused): named, not recorded",
       {{200, List({old8})},
        {200, RunnerDoc()},
        {403, ErrorDoc("Client.Forbidden")},
        {503, ErrorDoc("Server.Unavailable")},
        {403, ErrorDoc("Client.Forbidden")},
        {403, ErrorDoc("Client.Forbidden")}},
       "",
       "failed to wait for the DevOps Runner to become ready: ",
       {"may have made a registration of the DevOps Runner r1 to https://gl.example",
        "Listing what it could have made failed"}},
      {"a lost register answer: the new one is named, not recorded",
       {{200, List({old8})}, {503, ErrorDoc("Server.Unavailable")}, {200, List({old8, new9})}},
       "",
       "failed to register the DevOps Runner to a GitLab instance: ",
       {"may have made a registration of the DevOps Runner r1", "so the state keeps none",
        kOffers9},
       "r1_8"},
      {"a lost register answer, the listing after throttled and unavailable: the new one named",
       {{200, List({old8})},
        {503, ErrorDoc("Server.Unavailable")},
        {429, ErrorDoc("Throttling")},
        {503, ErrorDoc("Server.Unavailable")},
        {200, List({old8, new9})}},
       "",
       "failed to register the DevOps Runner to a GitLab instance: ",
       {kOffers9}},
      {"a lost register answer and no new one listed: said that it may exist",
       {{200, List({old8})}, {503, ErrorDoc("Server.Unavailable")}, {200, List({old8})}},
       "",
       "failed to register the DevOps Runner to a GitLab instance: ",
       {"The request may have reached the cloud before its answer was lost",
        "No such object is listed that was not listed before the request"},
       "terraform import <ADDRESS> r1_"},
      {"a refused register call: nothing is listed again",
       {{200, List({old8})}, {400, ErrorDoc("Client.InvalidParameter")}},
       "",
       "failed to register the DevOps Runner to a GitLab instance: ",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<RunnerHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    schema::ResourceData d = NewData();
    RunListings run;
    // A callback's deadline, within which a read goes on through what may pass.
    const Context ctx = Context::Background().WithTimeout(std::chrono::minutes(1));
    const auto diags = createRunnerRegistration(ctx, d, RunnerClient(http), run);
    testing::runner::ExpectOutcome(diags, c.error);
    if (!diags.empty()) {
      for (const char* part : c.details) EXPECT_THAT(diags[0].detail, HasSubstr(part));
      if (c.never != nullptr) {
        EXPECT_THAT(diags[0].detail, Not(HasSubstr(c.never)));
      }
      // The token is a secret: no text holds it, nor the part the service reports.
      EXPECT_THAT(diags[0].detail, Not(HasSubstr("AbCdEfGhI")));
    }
    EXPECT_EQ(d.Id(), c.id);
    EXPECT_EQ(http->Left(), 0u);
    EXPECT_EQ(http->Sent().size(), c.answers.size());
    EXPECT_THAT(http->Sent()[1], StartsWith("POST /v1/runners/r1/registrations "));
  }
}

// A lost register answer names a new registration only where it agrees with every setting the
// create sent, each tried on its own: one that differs in the URL, the parameter group or the
// token alone is another configuration's, and after a success answer such a one is not the call's
// either.
TEST(DevOpsRunnerRegistrationCreate, EachSettingOnItsOwn) {
  const struct {
    const char* what;
    std::string registration;  // the one new registration, ID 9
    bool agrees;
  } cases[] = {
      {"as sent", Reg("9", "https://gl.example/", "pg1"), true},
      {"the URL without its slash, as sent", Reg("9", "https://gl.example", "pg1"), true},
      {"the whole token reported", Reg("9", "https://gl.example/", "pg1", kToken), true},
      {"another URL", Reg("9", "https://gl2.example/", "pg1"), false},
      {"another parameter group", Reg("9", "https://gl.example/", "pg2"), false},
      {"another token", Reg("9", "https://gl.example/", "pg1", "AbCdEfGhX"), false},
      {"no token reported",
       R"({"registrationId":"9","gitlabUrl":"https://gl.example/",)"
       R"("parameterGroupName":"pg1"})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      SCOPED_TRACE("a lost answer");
      auto http = std::make_shared<RunnerHttp>();
      http->Then(200, List({}))
          .Then(503, ErrorDoc("Server.Unavailable"))
          .Then(200, List({c.registration}));
      schema::ResourceData d = NewData();
      RunListings run;
      const auto diags =
          createRunnerRegistration(Context::Background(), d, RunnerClient(http), run);
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(d.Id(), "");
      EXPECT_EQ(diags[0].detail.find("`terraform import <ADDRESS> r1_9`") != std::string::npos,
                c.agrees)
          << diags[0].detail;
      EXPECT_EQ(http->Sent().size(), 3u);
    }
    {
      SCOPED_TRACE("a success answer");
      auto http = std::make_shared<RunnerHttp>();
      http->Then(200, List({}))
          .Then(200, RunnerDoc())
          .Then(200, RunnerDoc())
          .Then(200, List({c.registration}));
      if (c.agrees) {
        http->Then(200, RunnerDoc()).Then(200, List({c.registration}));
      } else {
        http->Then(200, List({c.registration}));
      }
      schema::ResourceData d = NewData();
      RunListings run;
      const auto diags =
          createRunnerRegistration(Context::Background(), d, RunnerClient(http), run);
      EXPECT_EQ(d.Id(), c.agrees ? "9" : "");
      EXPECT_EQ(diags.empty(), c.agrees);
      EXPECT_EQ(http->Left(), 0u);
    }
  }
}

TEST(DevOpsRunnerRegistrationRead, GoneFromTheListOrWithItsRunner) {
  const struct {
    std::vector<std::pair<int, std::string>> answers;
    const char* error;
    const char* id;
  } cases[] = {
      // The runner went, and no other runner holds the registration.
      {{{400, ErrorDoc("Client.InvalidParameterNotFound.Runner")},
        {200, R"({"runners":[{"runnerName":"r2"}]})"},
        {200, List({Reg("8", "https://other.example/", "pg1")})}},
       "",
       ""},
      {{{200, RunnerDoc()}, {200, List({Reg("9", "https://gl.example/", "pg1")})}}, "", ""},
      // An answer without its list says nothing of this registration: the state stays.
      {{{200, RunnerDoc()}, {200, "{}"}}, "", "8"},
      {{{200, R"({"runner":{"runnerName":"r2"}})"}},
       "unable to find the DevOps Runner within: types.Runner{",
       "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers.back().second);
    auto http = std::make_shared<RunnerHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    schema::ResourceData d(r, Object(r, "8", Configured()));
    const auto diags = readRunnerRegistration(Context::Background(), d, RunnerClient(http));
    testing::runner::ExpectOutcome(diags, c.error);
    EXPECT_EQ(d.Id(), c.id);
  }
  // A token the service reports differently is drift: it replaces the stored one.
  auto http = std::make_shared<RunnerHttp>();
  http->Then(200, RunnerDoc())
      .Then(200, List({Reg("8", "https://gl.example", "pg2", "XxXxXxXxX")}));
  schema::ResourceData d(r, Object(r, "8", Configured()));
  ASSERT_TRUE(readRunnerRegistration(Context::Background(), d, RunnerClient(http)).empty());
  EXPECT_EQ(d.GetString("token"), "XxXxXxXxX");
  EXPECT_EQ(d.GetString("gitlab_url"), "https://gl.example/");
  EXPECT_EQ(d.GetString("parameter_group_name"), "pg2");
}

// A runner renamed after the registration was recorded (a deposed copy is removed after the
// rename) holds it under its new name: the read and the delete follow it there.
TEST(DevOpsRunnerRegistrationRead, FollowsARenamedRunner) {
  const std::string runners = R"({"runners":[{"runnerName":"r3"},{"runnerName":"r2"}]})";
  const std::string r2 = R"({"runner":{"runnerName":"r2","status":{"code":1,"name":"RUNNING"}}})";
  {
    auto http = std::make_shared<RunnerHttp>();
    http->Then(404, ErrorDoc("Client.InvalidParameterNotFound.Runner"))
        .Then(200, runners)
        .Then(200, List({Reg("8", "https://other.example/", "pg1")}))
        .Then(200, List({Reg("8", "https://gl.example/", "pg1")}))
        .Then(200, r2)
        .Then(200, List({Reg("8", "https://gl.example/", "pg1")}));
    schema::ResourceData d(r, Object(r, "8", Configured()));
    const auto diags = readRunnerRegistration(Context::Background(), d, RunnerClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(d.Id(), "8");
    EXPECT_EQ(d.GetString("runner_name"), "r2");
    EXPECT_EQ(http->Sent()[4], "GET /v1/runners/r2");
  }
  {
    auto http = std::make_shared<RunnerHttp>();
    http->Then(404, ErrorDoc("Client.InvalidParameterNotFound.Runner"))
        .Then(200, runners)
        .Then(200, List({}))
        .Then(200, List({Reg("8", "https://gl.example/", "pg1")}))
        .Then(200, r2)
        .Then(200, r2);
    schema::ResourceData d(r, Object(r, "8", Configured()));
    const auto diags = deleteRunnerRegistration(Context::Background(), d, RunnerClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(d.Id(), "");
    EXPECT_EQ(http->Sent()[4], "DELETE /v1/runners/r2/registrations/8?disableTokenRevocation=true");
    EXPECT_EQ(http->Left(), 0u);
  }
  {
    SCOPED_TRACE("a delete whose runner went with its registrations is done");
    auto http = std::make_shared<RunnerHttp>();
    http->Then(404, ErrorDoc("Client.InvalidParameterNotFound.Runner"))
        .Then(200, R"({"runners":[]})");
    schema::ResourceData d(r, Object(r, "8", Configured()));
    const auto diags = deleteRunnerRegistration(Context::Background(), d, RunnerClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(d.Id(), "");
  }
}

TEST(DevOpsRunnerRegistrationDelete, KeepsTheTokenAndWaits) {
  auto http = std::make_shared<RunnerHttp>();
  http->Then(200, RunnerDoc("UPDATING")).Then(200, RunnerDoc());
  schema::ResourceData d(r, Object(r, "8", Configured()));
  const auto diags = deleteRunnerRegistration(Context::Background(), d, RunnerClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "");
  EXPECT_THAT(http->Sent(), ElementsAre("DELETE /v1/runners/r1/registrations/8"
                                        "?disableTokenRevocation=true",
                                        "GET /v1/runners/r1"));
}

}  // namespace
}  // namespace skelvane::provider::devopsrunnerregistration
