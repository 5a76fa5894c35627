// The parameter group's parameter changes (what is set, what is reset, in batches), its read of
// paged listings and of answers that lack what it needs, and how a configuration spelled with
// capitals converges with what the service reports.
#include "provider/skelvane/resources/rdb/dbparametergroup/dbparametergroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/types/parametergroups.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::dbparametergroup {
namespace {

using ::testing::HasSubstr;
using testing::QueryAnswer;
using testing::QueryErrorAnswer;
using testing::ScriptedHttp;
using ::testing::StartsWith;

struct Param {
  std::string name, value, apply_method = "immediate";
};

class DbParameterGroup : public ::testing::Test {
 protected:
  const schema::Resource r = New();

  cty::Value Params(const std::vector<Param>& params) {
    std::vector<cty::Value> els;
    for (const Param& p : params) {
      els.push_back(cty::ObjectVal({{"apply_method", cty::StringVal(p.apply_method)},
                                    {"name", cty::StringVal(p.name)},
                                    {"value", cty::StringVal(p.value)}}));
    }
    if (els.empty()) {
      return cty::SetValEmpty(cty::Type::Object({{"apply_method", cty::Type::String()},
                                                 {"name", cty::Type::String()},
                                                 {"value", cty::Type::String()}}));
    }
    return cty::SetVal(std::move(els));
  }
  cty::Value Object(const std::string& id, const std::vector<Param>& params) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(d.Set("name", "pg1").has_value());
    EXPECT_TRUE(d.Set("family", "mysql8.0").has_value());
    EXPECT_TRUE(d.Set("parameter", Params(params)).has_value());
    d.SetId(id.empty() ? "pending" : id);  // a state without an ID is null
    return d.State();
  }
  schema::Set SetOf(const std::vector<Param>& params) {
    return schema::Set::FromValue(Params(params),
                                  schema::SetHashFor(r.schema.find("parameter")->second));
  }
  // The state's parameters as name=value/apply_method, sorted.
  static std::vector<std::string> Rows(const schema::ResourceData& d) {
    std::vector<std::string> out;
    for (const cty::Value& el : d.GetSet("parameter").List()) {
      out.push_back(schema::ElementString(el, "name") + "=" + schema::ElementString(el, "value") +
                    "/" + schema::ElementString(el, "apply_method"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string Group(const std::string& name) {
  return QueryAnswer("DescribeDBParameterGroups",
                     "<DBParameterGroups><DBParameterGroup><DBParameterGroupName>" + name +
                         "</DBParameterGroupName><DBParameterGroupFamily>mysql8.0"
                         "</DBParameterGroupFamily><Description>d</Description>"
                         "</DBParameterGroup></DBParameterGroups>");
}

std::string Listing(const std::string& parameters, const std::string& marker = "") {
  return QueryAnswer("DescribeDBParameters",
                     "<Parameters>" + parameters + "</Parameters>" +
                         (marker.empty() ? "" : "<Marker>" + marker + "</Marker>"));
}

std::string Listed(const std::string& name, const std::string& value, const std::string& method) {
  return "<Parameter><ParameterName>" + name + "</ParameterName>" +
         (value.empty() ? "" : "<ParameterValue>" + value + "</ParameterValue>") +
         (method.empty() ? "" : "<ApplyMethod>" + method + "</ApplyMethod>") + "</Parameter>";
}

std::vector<std::string> Names(const std::vector<sdk::rdb::RequestParameters>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps)
    out.push_back(*p.ParameterName + "=" + *p.ParameterValue + "/" + p.ApplyMethod);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Names(
    const std::vector<sdk::rdb::RequestParametersOfResetDBParameterGroup>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(*p.ParameterName + "/" + p.ApplyMethod);
  std::sort(out.begin(), out.end());
  return out;
}

// What a change of the parameter set sets and resets. A name whose spelling alone changes is
// set again and never reset afterwards (the reset would undo the modify on a service that takes
// names without regard to case).
TEST_F(DbParameterGroup, ParametersToModifyAndReset) {
  struct Case {
    const char* what;
    std::vector<Param> before, after;
    std::vector<std::string> modify, reset;
  };
  for (const Case& c : std::vector<Case>{
           {"apply method only",
            {{"a", "1"}},
            {{"a", "1", "pending-reboot"}},
            {"a=1/pending-reboot"},
            {}},
           {"value of A changed, B removed",
            {{"a", "1"}, {"b", "2", "pending-reboot"}},
            {{"a", "3"}},
            {"a=3/immediate"},
            {"b/pending-reboot"}},
           {"A renamed to C", {{"a", "1"}}, {{"c", "1"}}, {"c=1/immediate"}, {"a/immediate"}},
           {"spelling of a name",
            {{"max_connections", "1"}},
            {{"Max_Connections", "1"}},
            {"Max_Connections=1/immediate"},
            {}},
           {"empty names are neither set nor reset", {{"", "1"}}, {{"", "2"}}, {}, {}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Names(getParametersToModify(SetOf(c.before), SetOf(c.after))), c.modify);
    EXPECT_EQ(Names(getParametersToReset(SetOf(c.before), SetOf(c.after))), c.reset);
  }
}

// Once the group exists, a throttled modify goes again and a 503 to the closing read is polled
// through: the create succeeds.
TEST_F(DbParameterGroup, StepsAfterTheGroupExistsRideOutPassingAnswers) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, QueryAnswer("CreateDBParameterGroup",
                              "<DBParameterGroup><DBParameterGroupName>pg1"
                              "</DBParameterGroupName></DBParameterGroup>"));
  http->Then(400, QueryErrorAnswer("Throttling"));
  http->Then(200, QueryAnswer("ModifyDBParameterGroup", ""));
  http->Then(503, "<html>busy</html>");
  http->Then(200, Group("pg1"));
  http->Then(200, Listing(""));
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("", {{"a", "1"}}));
  d.MarkNewResource();
  const auto ctx = Context::Background().WithTimeout(std::chrono::seconds(30));
  const auto diags = create(ctx, d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  const auto bodies = http->Bodies();
  ASSERT_EQ(bodies.size(), 6u);
  EXPECT_EQ(bodies[1], bodies[2]);
  EXPECT_THAT(bodies[1], HasSubstr("Action=ModifyDBParameterGroup"));
  EXPECT_EQ(bodies[3], bodies[4]);
  EXPECT_THAT(bodies[3], HasSubstr("Action=DescribeDBParameterGroups"));
}

// A new group with 45 parameters: modify calls of 20, 20 and 5, no reset, then the read. A
// failing second batch stops before any reset and keeps the first batch applied.
TEST_F(DbParameterGroup, ParametersGoOutInBatchesOfTwenty) {
  std::vector<Param> many;
  for (int i = 0; i < 45; ++i) many.push_back({"p" + std::to_string(i), "v"});
  const auto ctx = Context::Background();
  {
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, QueryAnswer("CreateDBParameterGroup",
                                "<DBParameterGroup><DBParameterGroupName>pg1"
                                "</DBParameterGroupName></DBParameterGroup>"));
    for (int i = 0; i < 3; ++i) http->Then(200, QueryAnswer("ModifyDBParameterGroup", ""));
    http->Then(200, Group("pg1"));
    http->Then(200, Listing(""));
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("", many));
    d.MarkNewResource();
    const auto diags = create(ctx, d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    const auto bodies = http->Bodies();
    ASSERT_EQ(bodies.size(), 6u);
    EXPECT_THAT(bodies[0], HasSubstr("Description=&"));
    const std::vector<size_t> sizes = {20, 20, 5};
    for (size_t i = 0; i < 3; ++i) {
      const std::string& body = bodies[1 + i];
      EXPECT_THAT(body, HasSubstr("Action=ModifyDBParameterGroup"));
      EXPECT_THAT(body,
                  HasSubstr("Parameters.member." + std::to_string(sizes[i]) + ".ParameterName="));
      EXPECT_THAT(body, ::testing::Not(
                            HasSubstr("Parameters.member." + std::to_string(sizes[i] + 1) + ".")));
    }
    EXPECT_THAT(bodies[5], HasSubstr("Source=user"));
    EXPECT_EQ(d.Id(), "pg1");
  }
  {
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, QueryAnswer("ModifyDBParameterGroup", ""));
    http->Then(400, QueryErrorAnswer("Client.InvalidParameterValue.ParameterName"));
    schema::ResourceData d(r, Object("pg1", {{"gone", "1"}}), Object("pg1", many));
    const auto diags = update(ctx, d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, StartsWith("failed modifying DBParameterGroup: "));
    EXPECT_EQ(http->Bodies().size(), 2u);  // no reset call
  }
}

// The listing pages by its marker (a last page with an empty marker ends it like one without);
// parameters keep the configured spelling of what the service reports the same but for case,
// others come in lower case; the service's apply method stands (one changed outside Terraform
// shows), else the configured one, else "immediate"; a parameter without a value has an empty
// one.
TEST_F(DbParameterGroup, ReadPagesAndConvergesWithTheConfiguredSpelling) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Group("pg1"));
  http->Then(200, Listing(Listed("max_connections", "200", "") +
                              Listed("Character_Set_Server", "UTF8MB4", "pending-reboot"),
                          "page2"));
  http->Then(200, Listing(Listed("SQL_MODE", "", "") + Listed("Time_Zone", "Asia/Tokyo", ""), ""));
  schema::ResourceData d(r, Object("pg1", {{"MAX_CONNECTIONS", "200", "pending-reboot"},
                                           {"character_set_server", "utf8mb4"},
                                           {"time_zone", "UTC"}}));
  ASSERT_TRUE(
      read(Context::Background(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http)).empty());
  EXPECT_EQ(Rows(d),
            (std::vector<std::string>{"MAX_CONNECTIONS=200/pending-reboot",
                                      "character_set_server=utf8mb4/pending-reboot",
                                      "sql_mode=/immediate", "time_zone=asia/tokyo/immediate"}));
  EXPECT_THAT(http->Bodies()[2], HasSubstr("Marker=page2"));
}

// Only the not-found code or a present, empty group list mean gone; an answer without the list,
// another group first, or a listing without its parameter list keep the group with an error.
TEST_F(DbParameterGroup, AnswersWithoutWhatTheReadNeeds) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> answers;
    std::string id_after;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"empty list",
            {{200, QueryAnswer("DescribeDBParameterGroups", "<DBParameterGroups/>")}},
            "",
            ""},
           {"not-found code",
            {{400, QueryErrorAnswer("Client.InvalidParameterNotFound.DBParameterGroup")}},
            "",
            ""},
           {"no group list",
            {{200, QueryAnswer("DescribeDBParameterGroups", "")}},
            "pg1",
            "failed reading DBParameterGroup: the answer holds no DBParameterGroups element"},
           {"another group",
            {{200, Group("pg2")}, {200, Listing("")}},
            "pg1",
            "unable to find DB parameter group within: "},
           {"no parameter list",
            {{200, Group("pg1")}, {200, QueryAnswer("DescribeDBParameters", "")}},
            "pg1",
            "failed reading DBParameters: the answer holds no Parameters element"},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    schema::ResourceData d(r, Object("pg1", {}));
    const auto diags =
        read(Context::Background(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::dbparametergroup
