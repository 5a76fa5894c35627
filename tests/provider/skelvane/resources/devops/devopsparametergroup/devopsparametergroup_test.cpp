// The DevOps parameter group: setting names to request members, what an update sends (only the
// settings the configuration names, so secrets set elsewhere stay), the refusal of a setting the
// service does not know, the callbacks' requests against a scripted service, and the name checks.
#include "provider/skelvane/resources/devops/devopsparametergroup/devopsparametergroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/shape/shape.h"
#include "sdk/service/devops/types/parametergroups.h"
#include "tests/provider/skelvane/resources/devops/devops_scripted.h"

namespace skelvane::provider::devopsparametergroup {
namespace {

using Pairs = std::vector<Pair>;
using Strings = std::vector<std::string>;
using ::testing::HasSubstr;
using testing::ScriptedHttp;

TEST(DevOpsParameterGroupNames, PascalCase) {
  struct Case {
    const char* name;
    const char* member;
  };
  for (const Case& c : std::vector<Case>{
           {"ldap_servers_bind_dn_2", "LdapServersBindDn2"},
           {"smtp_user_name", "SmtpUserName"},
           {"omniauth_providers_saml_idp_sso_target_url", "OmniauthProvidersSamlIdpSsoTargetUrl"},
           {"  gitlab_email_from ", "GitlabEmailFrom"},
           {"ldapServersHost", "LdapServersHost"},
           {"HTTPServer", "HttpServer"},
           {"v1.2x", "V1.2x"},
           {"a-b c", "ABC"},
           {"", ""},
       }) {
    EXPECT_EQ(PascalCase(c.name), c.member) << c.name;
  }
  // Every setting the client carries is reached from its own key.
  const auto& info = sdk::devops::RequestParameters::kShape;
  for (const sdk::shape::MemberInfo m : info.members()) {
    EXPECT_EQ(PascalCase(m.key()), m.name());
  }
}

TEST(DevOpsParameterGroupNames, DocumentByName) {
  auto doc = expandUpdateParameterGroupParameters(
      {{"smtp_password", "s"}, {"ldap_servers_host_2", "h"}, {"", "ignored"}});
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->SmtpPassword, "s");
  EXPECT_EQ(doc->LdapServersHost2, "h");
  auto wrong = expandUpdateParameterGroupParameters({{"no_such_setting", "x"}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "the parameter \"no_such_setting\" cannot be set");
}

// The service's settings, with a secret set elsewhere (masked) that no entry names.
const Pairs kCurrent = {{"gitlab_email_from", "a@example.com"},
                        {"ldap_enabled", "false"},
                        {"ldap_servers_password", "********"},
                        {"smtp_password", "********"},
                        {"smtp_user_name", "mailer"}};

TEST(DevOpsParameterGroupUpdate, SendsOnlyWhatTheConfigurationChanges) {
  struct Case {
    const char* what;
    Pairs old_entries, new_entries, sent;
  };
  const Pairs configured = {{"ldap_enabled", "false"}, {"smtp_password", "Secret-1"}};
  for (const Case& c : std::vector<Case>{
           {"a new group sends every configured setting",
            {},
            configured,
            {{"ldap_enabled", "false"}, {"smtp_password", "Secret-1"}}},
           // Neither the unnamed secret nor the unchanged masked one is sent back emptied.
           {"a description change sends no setting", configured, configured, {}},
           {"a changed value",
            configured,
            {{"ldap_enabled", "true"}, {"smtp_password", "Secret-1"}},
            {{"ldap_enabled", "true"}}},
           {"a removed entry empties its setting",
            configured,
            {{"smtp_password", "Secret-1"}},
            {{"ldap_enabled", ""}}},
           {"a new secret",
            configured,
            {{"ldap_enabled", "false"}, {"smtp_password", "Secret-2"}},
            {{"smtp_password", "Secret-2"}}},
           {"a removed entry the service no longer reports", {{"gone_setting", "x"}}, {}, {}},
       }) {
    auto sent = getParametersToUpdate(kCurrent, c.old_entries, c.new_entries);
    ASSERT_TRUE(sent) << c.what << ": " << sent.error();
    EXPECT_EQ(*sent, c.sent) << c.what;
  }
  // A configured setting the service does not report fails, naming it.
  auto unknown =
      getParametersToUpdate(kCurrent, {}, {{"smtp_user_name", "m"}, {"ldap_enbled", "true"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "the service knows no parameter \"ldap_enbled\"");
}

// A resource object: name, description and the two sets as (name, value) entries.
cty::Value Object(const schema::Resource& r, const std::string& id, const std::string& name,
                  const std::string& description, const Pairs& plain, const Pairs& secret) {
  if (id.empty()) return cty::NullVal(cty::Type::Dynamic());
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("name", name).has_value());
  EXPECT_TRUE(d.Set("description", description).has_value());
  for (const auto& [key, pairs] :
       {std::pair{"parameter", plain}, std::pair{"sensitive_parameter", secret}}) {
    schema::Set set(schema::SetHashFor(r.schema.at(key)));
    for (const auto& [n, v] : pairs) {
      set.Add(cty::ObjectVal({{"name", cty::StringVal(n)}, {"value", cty::StringVal(v)}}));
    }
    EXPECT_TRUE(d.Set(key, set).has_value());
  }
  d.SetId(id);
  return d.State();
}

std::string Group(const std::string& name, const std::string& description) {
  return R"({"parameterGroup":{"parameterGroupName":")" + name + R"(","description":")" +
         description +
         R"(","parameters":[{"name":"ldap_enabled","value":"true","is_secret":false},)"
         R"({"name":"smtp_password","value":"********","is_secret":true},)"
         R"({"name":"ldap_servers_password","value":"********","is_secret":true},)"
         R"({"name":"gitlab_email_from","value":"x@example.com"}]}})";
}

// A description change while a secret is managed elsewhere: the update carries the description
// and no setting; the read keeps the configured plain entry with the service's value and leaves
// the secret entry as planned.
TEST(DevOpsParameterGroupCallbacks, DescriptionChangeKeepsSecretsSetElsewhere) {
  static const schema::Resource r = New();
  const Pairs plain = {{"ldap_enabled", "true"}};
  const Pairs secret = {{"smtp_password", "Mine-1"}};
  schema::ResourceData d(r, Object(r, "pg1", "pg1", "old", plain, secret),
                         Object(r, "pg1", "pg1", "new", plain, secret));
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Group("pg1", "old"));
  http->Then(200, Group("pg1", "new"));
  http->Then(200, Group("pg1", "new"));
  const auto diags = updateParameterGroup(testing::Within(std::chrono::seconds(30)), d,
                                          testing::ScriptedDevOps(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(http->Requests(), (Strings{"GET /v1/parameterGroups/pg1", "PUT /v1/parameterGroups/pg1",
                                       "GET /v1/parameterGroups/pg1"}));
  EXPECT_EQ(http->Bodies()[1], R"({"changedParameterGroupName":"pg1","description":"new"})");
  EXPECT_EQ(d.GetString("description"), "new");
  EXPECT_EQ(d.GetSet("parameter").Len(), 1u);
  EXPECT_EQ(d.GetSet("sensitive_parameter").Len(), 1u);
}

// Create, then the update with the configured settings; an unknown setting fails naming it and
// keeps the ID, so the group stays in the state.
TEST(DevOpsParameterGroupCallbacks, CreateSendsConfiguredSettings) {
  static const schema::Resource r = New();
  struct Case {
    Pairs plain;
    std::string body;  // of the update; empty when the update must not be sent
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{{"ldap_enabled", "true"}},
            R"({"changedParameterGroupName":"pg1","description":"",)"
            R"("parameters":{"ldap_enabled":"true","smtp_password":"Mine-1"}})",
            ""},
           {{{"ldap_enbled", "true"}},
            "",
            "failed to update a DevOps parameter group: the service knows no parameter "
            "\"ldap_enbled\""},
       }) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()),
                           Object(r, "x", "pg1", "", c.plain, {{"smtp_password", "Mine-1"}}));
    d.MarkNewResource();
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Group("pg1", ""));
    http->Then(200, Group("pg1", ""));
    http->Then(200, Group("pg1", ""));
    http->Then(200, Group("pg1", ""));
    const auto diags = createParameterGroup(testing::Within(std::chrono::seconds(30)), d,
                                            testing::ScriptedDevOps(http));
    EXPECT_EQ(d.Id(), "pg1");
    EXPECT_EQ(http->Bodies()[0], R"({"description":"","parameterGroupName":"pg1"})");
    if (c.error.empty()) {
      ASSERT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(http->Bodies()[2], c.body);
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(diags[0].summary, c.error);
      EXPECT_EQ(http->Requests().size(), 2u);  // the create and the read of the settings
    }
  }
}

TEST(DevOpsParameterGroupRead, GoneMismatchedAndSecretsLeftOut) {
  static const schema::Resource r = New();
  const Pairs plain = {{"ldap_enabled", "false"}, {"ldap_servers_password", "x"}};
  struct Case {
    int status;
    std::string body;
    std::string id_after, error;
  };
  for (const Case& c : std::vector<Case>{
           {404, testing::JsonError("Client.InvalidParameterNotFound.ParameterGroup"), "", ""},
           {400, testing::JsonError("Client.InvalidParameterNotFound.Parametergroup"), "pg1",
            "failed to read a DevOps parameter group: "},
           {200, "{}", "", ""},
           {200, Group("other", ""), "pg1", "unable to find the DevOps parameter group within: "},
           {200, Group("pg1", "d"), "pg1", ""},
       }) {
    schema::ResourceData d(r, Object(r, "pg1", "pg1", "", plain, {}));
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    const auto diags = readParameterGroup(testing::Within(std::chrono::seconds(30)), d,
                                          testing::ScriptedDevOps(http));
    EXPECT_EQ(d.Id(), c.id_after) << c.body;
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
    if (c.body == Group("pg1", "d")) {
      // The plain entry with the service's value; the secret one the service masks is dropped.
      const auto entries = d.GetSet("parameter").List();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(schema::ElementString(entries[0], "value"), "true");
    }
  }
}

// A read reports every plain setting that holds a value (not an empty one, not a switch that
// reads "false", no secret, none without the secret flag), named in the state or not: one set
// outside Terraform shows, and an import takes them all. A named one that holds none is gone
// (emptied outside Terraform), unless the state's entry holds none either.
TEST(DevOpsParameterGroupRead, ReportsThePlainSettingsThatHoldAValue) {
  static const schema::Resource r = New();
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(
      200, R"({"parameterGroup":{"parameterGroupName":"pg1","parameters":[)"
           R"({"name":"ldap_enabled","value":"false","data_type":"boolean","is_secret":false},)"
           R"({"name":"ldap_servers_port","value":"636","data_type":"integer","is_secret":false},)"
           R"({"name":"ldap_servers_host","value":"","is_secret":false},)"
           R"({"name":"ldap_servers_label","value":"","is_secret":false},)"
           R"({"name":"smtp_password","value":"********","is_secret":true},)"
           R"({"name":"gitlab_email_from","value":"x@example.com"},)"
           R"({"name":"smtp_user_name","value":"mailer","is_secret":false}]}})");
  schema::ResourceData d(r, Object(r, "pg1", "pg1", "",
                                   {{"ldap_servers_host", "h"},
                                    {"ldap_servers_label", ""},
                                    {"ldap_enabled", "false"},
                                    {"ldap_servers_port", "389"}},
                                   {}));
  const auto diags = readParameterGroup(testing::Within(std::chrono::seconds(30)), d,
                                        testing::ScriptedDevOps(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  Pairs taken;
  for (const auto& e : d.GetSet("parameter").List()) {
    taken.emplace_back(schema::ElementString(e, "name"), schema::ElementString(e, "value"));
  }
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (Pairs{{"ldap_enabled", "false"},
                          {"ldap_servers_label", ""},
                          {"ldap_servers_port", "636"},
                          {"smtp_user_name", "mailer"}}));
}

TEST(DevOpsParameterGroupSchema, NameChecks) {
  const auto s = newSchema();
  const auto& plain = s.at("parameter").elem_resource->schema.at("name").validate_diag_func;
  const auto& secret =
      s.at("sensitive_parameter").elem_resource->schema.at("name").validate_diag_func;
  auto d = plain(cty::StringVal("smtp_password"), {});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].summary, "wrong value");
  EXPECT_EQ(schema::ShowValuePlaces(d[0].detail, false),
            R"("smtp_password" has a sensitive value. use "sensitive_parameter" instead.)");
  EXPECT_TRUE(plain(cty::StringVal("ldap_enabled"), {}).empty());
  d = secret(cty::StringVal("ldap_enabled"), {});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(
      schema::ShowValuePlaces(d[0].detail, false),
      R"(found misuse of "sensitive_parameter" for "ldap_enabled". use "parameter" instead.)");
  // Every password the settings hold is a secret: the SMTP one and the five LDAP bind ones.
  for (const char* name : {"smtp_password", "ldap_servers_password", "ldap_servers_password_5"}) {
    EXPECT_TRUE(secret(cty::StringVal(name), {}).empty()) << name;
    EXPECT_EQ(plain(cty::StringVal(name), {}).size(), 1u) << name;
  }
  EXPECT_EQ(secret(cty::StringVal("ldap_servers_password_6"), {}).size(), 1u);
  EXPECT_TRUE(s.at("sensitive_parameter").elem_resource->schema.at("value").sensitive);
}

}  // namespace
}  // namespace skelvane::provider::devopsparametergroup
