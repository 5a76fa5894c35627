// The DevOps backup rule's callbacks against a scripted service: create followed by the update
// keyed by the new name, a rename keyed by the old one, the read's gone and mismatch cases.
#include "provider/skelvane/resources/devops/devopsbackuprule/devopsbackuprule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/provider/skelvane/resources/devops/devops_scripted.h"

namespace skelvane::provider::devopsbackuprule {
namespace {

using Strings = std::vector<std::string>;
using testing::ScriptedHttp;

// Builds a state object by filling a scratch ResourceData and reading its State back. An empty id
// yields a null object instead, which is how a case says that nothing existed before. The instance
// is fixed to "gl1", the same one Rule() reports.
cty::Value Object(const schema::Resource& r, const std::string& id, const std::string& name,
                  const std::string& description) {
  if (id.empty()) return cty::NullVal(cty::Type::Dynamic());
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("name", name).has_value());
  EXPECT_TRUE(d.Set("instance_id", "gl1").has_value());
  EXPECT_TRUE(d.Set("description", description).has_value());
  d.SetId(id);
  return d.State();
}

// The service's answer for one rule. The backup time and the generation appear here but are not
// set by Object(), so a test that finds the time in the resource data knows it came from an
// answer.
std::string Rule(const std::string& name, const std::string& description = "") {
  return R"({"backupRule":{"backupRuleName":")" + name + R"(","instanceId":"gl1","description":")" +
         description + R"(","backupTime":"0 3 * * *","generation":7}})";
}

TEST(DevOpsBackupRuleCallbacks, CreateAndRename) {
  static const schema::Resource r = New();
  struct Case {
    const char* what;
    // An empty prior_id selects the create path below; any other value selects the update.
    std::string prior_id, prior_name, name, description;
    // The two lists run in step: bodies[i] belongs to requests[i], and a GET contributes an empty
    // string.
    Strings requests, bodies;
  };
  for (const Case& c : std::vector<Case>{
           {"create: the update is keyed by the new name and names it again",
            "",
            "",
            "br1",
            "",
            {"POST /v1/backupRules", "PUT /v1/backupRules/br1", "GET /v1/backupRules/br1"},
            {R"({"backupRuleName":"br1","description":"","instanceId":"gl1"})",
             R"({"changedBackupRuleName":"br1","description":""})", ""}},
           {"a rename is keyed by the old name, the read asks for the new one",
            "br1",
            "br1",
            "br2",
            "nightly",
            {"PUT /v1/backupRules/br1", "GET /v1/backupRules/br2"},
            {R"({"changedBackupRuleName":"br2","description":"nightly"})", ""}},
       }) {
    // The planned side needs some non-empty ID, since Object() would otherwise return null and
    // there would be nothing to create. A create therefore plans "x", which the ID check at the
    // end shows replaced by the rule's name.
    schema::ResourceData d(r, Object(r, c.prior_id, c.prior_name, ""),
                           Object(r, c.prior_id.empty() ? "x" : c.prior_id, c.name, c.description));
    auto http = std::make_shared<ScriptedHttp>();
    // A create uses three answers (POST, PUT, GET) and a rename two (PUT, GET), so the POST's
    // answer is queued for the create alone. It has to come first because the answers are handed
    // out in order.
    if (c.prior_id.empty()) http->Then(200, Rule(c.name));
    http->Then(200, Rule(c.name, c.description));
    http->Then(200, Rule(c.name, c.description));
    schema::Diagnostics diags;
    if (c.prior_id.empty()) {
      d.MarkNewResource();
      diags = createBackupRule(testing::Within(std::chrono::seconds(30)), d,
                               testing::ScriptedDevOps(http));
    } else {
      diags = updateBackupRule(testing::Within(std::chrono::seconds(30)), d,
                               testing::ScriptedDevOps(http));
    }
    // The streamed message is evaluated only when the assertion fails, so diags[0] is not touched
    // on an empty list.
    ASSERT_TRUE(diags.empty()) << c.what << ": " << diags[0].summary;
    EXPECT_EQ(http->Requests(), c.requests) << c.what;
    EXPECT_EQ(http->Bodies(), c.bodies) << c.what;
    // The ID follows the name: after the rename from "br1" to "br2" it has to be "br2", or later
    // calls would ask for a name that is gone.
    EXPECT_EQ(d.Id(), c.name) << c.what;
    EXPECT_EQ(d.GetString("backup_time"), "0 3 * * *") << c.what;
  }
}

// A refused create keeps no ID; a lost answer keeps the name so the rule is tainted, not lost;
// a failed update after the create keeps the ID.
TEST(DevOpsBackupRuleCallbacks, FailuresAndTheId) {
  static const schema::Resource r = New();
  struct Case {
    const char* what;
    // Queues the answers of one case on a fresh ScriptedHttp.
    std::function<void(ScriptedHttp&)> script;
    // The ID expected after the failure, and the start of the first diagnostic's summary.
    std::string id, summary;
  };
  for (const Case& c : std::vector<Case>{
           {"refused",
            [](ScriptedHttp& h) { h.Then(400, testing::JsonError("Client.InvalidParameter")); }, "",
            "failed to create a DevOps backup rule: "},
           {"answer lost", [](ScriptedHttp& h) { h.ThenConnectionBreaks(); }, "br1",
            "failed to create a DevOps backup rule: "},
           {"no rule in the answer", [](ScriptedHttp& h) { h.Then(200, "{}"); }, "br1",
            "failed to create a DevOps backup rule: the answer names no backup rule"},
           {"update refused",
            [](ScriptedHttp& h) {
              // The first answer satisfies the POST, so the 400 meets the PUT that follows it. By
              // then the rule exists, which is why this case expects the ID "br1" and a summary
              // about the update.
              h.Then(200, Rule("br1"));
              h.Then(400, testing::JsonError("Client.InvalidParameter"));
            },
            "br1", "failed to update a DevOps backup rule: "},
       }) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object(r, "x", "br1", ""));
    d.MarkNewResource();
    auto http = std::make_shared<ScriptedHttp>();
    c.script(*http);
    const auto diags = createBackupRule(testing::Within(std::chrono::seconds(30)), d,
                                        testing::ScriptedDevOps(http));
    ASSERT_FALSE(diags.empty()) << c.what;
    // Compares a prefix, because three of the expected summaries stop at the colon, before the
    // text of the underlying error.
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.summary)) << c.what;
    EXPECT_EQ(d.Id(), c.id) << c.what;
  }
}

// Two answers count as gone and clear the ID without a diagnostic: the exact not-found code, and a
// 200 whose rule is null. The same 404 with ".Old" appended to the code is an ordinary failure
// that keeps the ID, so neither the status nor a prefix of the code is enough. A rule with another
// name is an error too, and keeps the ID.
TEST(DevOpsBackupRuleRead, GoneAndMismatch) {
  static const schema::Resource r = New();
  struct Case {
    int status;
    // An empty error means that the read has to succeed without diagnostics.
    std::string body, id_after, error;
  };
  for (const Case& c : std::vector<Case>{
           {404, testing::JsonError("Client.InvalidParameterNotFound.BackupRule"), "", ""},
           {404, testing::JsonError("Client.InvalidParameterNotFound.BackupRule.Old"), "br1",
            "failed to read a DevOps backup rule: "},
           {200, R"({"backupRule":null})", "", ""},
           {200, Rule("other"), "br1",
            "unable to find the DevOps backup rule within: types.BackupRule{"},
       }) {
    schema::ResourceData d(r, Object(r, "br1", "br1", ""));
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    const auto diags =
        readBackupRule(testing::Within(std::chrono::seconds(30)), d, testing::ScriptedDevOps(http));
    EXPECT_EQ(d.Id(), c.id_after) << c.body;
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_EQ(diags.size(), 1u) << c.body;
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::devopsbackuprule
