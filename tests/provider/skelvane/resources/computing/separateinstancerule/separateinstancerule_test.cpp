// The separate instance rule's request building, member changes, answer flattening, failed
// creates and schema checks: what the end-to-end runs cannot see.
#include "provider/skelvane/resources/computing/separateinstancerule/separateinstancerule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/service/computing/types/separateinstancerules.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::separateinstancerule {
namespace {

using Strings = std::vector<std::string>;
using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

// Either list may be left out of a literal: an absent one sets nothing.
struct Attrs {
  std::vector<std::pair<std::string, std::string>> text = {};
  std::vector<std::pair<std::string, Strings>> sets = {};
};

// A resource object with `id` (not empty) and the given attributes; the others are null.
cty::Value Object(const schema::Resource& r, const std::string& id, const Attrs& attrs) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  for (const auto& [k, v] : attrs.text) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  for (const auto& [k, v] : attrs.sets) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  d.SetId(id);
  return d.State();
}

TEST(SeparateInstanceRuleExpanders, CreateAndTheTwoUpdates) {
  const schema::Resource r = New();
  const auto fresh = [&](const Attrs& a) {
    return schema::ResourceData(r, cty::NullVal(cty::Type::Dynamic()), Object(r, "x", a));
  };
  // No instances: neither member; the unset description goes out empty.
  EXPECT_EQ(testing::FormBody(expandUlmixCreateSeparateInstanceRuleInput(
                fresh({.text = {{"name", "rule1"}, {"availability_zone", "east-11"}}}))),
            "Placement.AvailabilityZone=east-11&SeparateInstanceRuleDescription=&"
            "SeparateInstanceRuleName=rule1");
  EXPECT_EQ(testing::FormBody(expandUlmixCreateSeparateInstanceRuleInput(
                fresh({.text = {{"name", "rule1"}, {"availability_zone", "east-11"}},
                       .sets = {{"instance_unique_id", {"u-1"}}}}))),
            "InstanceUniqueId.1=u-1&Placement.AvailabilityZone=east-11&"
            "SeparateInstanceRuleDescription=&SeparateInstanceRuleName=rule1");

  // The updates address the rule by its current ID; a removed description is sent empty.
  const Attrs prior = {.text = {{"name", "old1"}, {"description", "d"}}};
  const Attrs planned = {.text = {{"name", "new1"}}};
  schema::ResourceData changed(r, Object(r, "old1", prior), Object(r, "old1", planned));
  EXPECT_EQ(testing::FormBody(expandUlmixUpdateSeparateInstanceRuleInputForDescription(changed)),
            "SeparateInstanceRuleDescriptionUpdate=&SeparateInstanceRuleName=old1");
  EXPECT_EQ(testing::FormBody(expandUlmixUpdateSeparateInstanceRuleInputForName(changed)),
            "SeparateInstanceRuleName=old1&SeparateInstanceRuleNameUpdate=new1");
}

TEST(SeparateInstanceRuleChangeList, RemovedThenAddedInSetOrder) {
  struct Case {
    Strings old_set, new_set, deregister, register_;
  };
  for (const Case& c : std::vector<Case>{
           {{"a", "b"}, {"b", "c"}, {"a"}, {"c"}},
           {{"a"}, {}, {"a"}, {}},
           {{}, {"a"}, {}, {"a"}},
           {{"a", "B"}, {"A", "B"}, {"a"}, {"A"}},  // case-sensitive
           {{"x", "y"}, {"y", "x"}, {}, {}},
       }) {
    const auto [gone, added] = instanceChangeList(c.old_set, c.new_set);
    EXPECT_EQ(gone, c.deregister);
    EXPECT_EQ(added, c.register_);
  }
}

sdk::computing::InstancesSetOfUlmixDescribeSeparateInstanceRules Member(const char* id,
                                                                        const char* uid) {
  sdk::computing::InstancesSetOfUlmixDescribeSeparateInstanceRules m;
  if (id) m.InstanceId = id;
  if (uid) m.InstanceUniqueId = uid;
  return m;
}

sdk::computing::UlmixDescribeSeparateInstanceRulesOutput Rules(
    std::vector<sdk::computing::SeparateInstanceRulesInfo> rules) {
  sdk::computing::UlmixDescribeSeparateInstanceRulesOutput out;
  out.SeparateInstanceRulesInfo = std::move(rules);
  return out;
}

TEST(SeparateInstanceRuleFlatten, MembersGoToTheAttributeThatHoldsThem) {
  const schema::Resource r = New();
  sdk::computing::SeparateInstanceRulesInfo rule;
  rule.SeparateInstanceRuleName = "rule1";
  rule.AvailabilityZone = "east-11";
  rule.InstancesSet = {Member("web1", "u-1"), Member(nullptr, "u-2")};
  sdk::computing::SeparateInstanceRulesInfo other;
  other.SeparateInstanceRuleName = "other";

  // After an import neither attribute holds members: the instance names, absent ones empty;
  // a second entry is ignored.
  schema::ResourceData imported(r, Object(r, "rule1", {}));
  const auto two = Rules({rule, other});
  ASSERT_TRUE(flatten(imported, &two).has_value());
  EXPECT_EQ(imported.GetString("name"), "rule1");
  EXPECT_EQ(imported.GetString("description"), "");
  EXPECT_THAT(imported.GetStringList("instance_id"), ::testing::UnorderedElementsAre("", "web1"));
  EXPECT_TRUE(imported.GetStringList("instance_unique_id").empty());

  // Unique IDs configured: they are read back there and instance_id stays as it was.
  schema::ResourceData by_uid(r, Object(r, "rule1", {.sets = {{"instance_unique_id", {"u-9"}}}}));
  const auto one = Rules({rule});
  ASSERT_TRUE(flatten(by_uid, &one).has_value());
  EXPECT_THAT(by_uid.GetStringList("instance_unique_id"),
              ::testing::UnorderedElementsAre("u-1", "u-2"));
  EXPECT_TRUE(by_uid.GetStringList("instance_id").empty());

  // Every member removed outside Terraform (an empty or an absent list): the attribute that
  // held them is emptied, so the next plan registers them again; the other stays unset.
  for (const char* key : {"instance_id", "instance_unique_id"}) {
    for (const bool absent : {false, true}) {
      SCOPED_TRACE(std::string(key) + (absent ? ", absent list" : ", empty list"));
      if (absent) {
        rule.InstancesSet.reset();
      } else {
        rule.InstancesSet.emplace();
      }
      schema::ResourceData emptied(r, Object(r, "rule1", {.sets = {{key, {"a7", "b7"}}}}));
      const auto bare = Rules({rule});
      ASSERT_TRUE(flatten(emptied, &bare).has_value());
      EXPECT_TRUE(emptied.GetStringList("instance_id").empty());
      EXPECT_TRUE(emptied.GetStringList("instance_unique_id").empty());
      EXPECT_FALSE(emptied.State().GetAttr(key).IsNull());
    }
  }

  // No answer, or an empty list: gone.
  const auto none = Rules({});
  for (const auto* out :
       std::vector<const sdk::computing::UlmixDescribeSeparateInstanceRulesOutput*>{nullptr,
                                                                                    &none}) {
    schema::ResourceData d(r, Object(r, "rule1", {}));
    ASSERT_TRUE(flatten(d, out).has_value());
    EXPECT_EQ(d.Id(), "");
  }
}

// Only a present, empty list means the rule is gone; an answer without the list, and any
// describe error (whatever its code), keep the resource.
TEST(SeparateInstanceRuleRead, OnlyAPresentEmptyListMeansGone) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  const std::string action = "UlmixDescribeSeparateInstanceRules";
  const std::vector<Case> cases = {
      {"empty list", 200, Answer(action, "<separateInstanceRulesInfo/>"), "", ""},
      {"no list element", 200, Answer(action, ""), "rule1",
       "failed reading: the answer holds no separateInstanceRulesInfo element"},
      {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.SeparateInstanceRule"),
       "rule1", "failed reading: operation error computing: " + action},
      {"the rule", 200,
       Answer(action,
              "<separateInstanceRulesInfo><item><separateInstanceRuleName>rule1"
              "</separateInstanceRuleName><availabilityZone>east-11</availabilityZone>"
              "<instancesSet><item><instanceId>web1</instanceId></item></instancesSet></item>"
              "</separateInstanceRulesInfo>"),
       "rule1", ""},
  };
  const schema::Resource r = New();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Object(r, "rule1", {.text = {{"name", "rule1"}}}));
    const schema::Diagnostics diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }
}

// A create whose answer is lost keeps the name (Terraform taints the resource); one the cloud
// refused keeps nothing, so a rule someone else holds is never adopted and later deleted.
TEST(SeparateInstanceRuleCreate, ALostAnswerKeepsTheNameARefusalKeepsNothing) {
  struct Case {
    const char* what;
    std::function<void(ScriptedHttp&)> script;
    bool may_exist;
  };
  const std::vector<Case> cases = {
      {"connection breaks", [](ScriptedHttp& h) { h.ThenConnectionBreaks(); }, true},
      {"503 page", [](ScriptedHttp& h) { h.Then(503, "<html>busy</html>"); }, true},
      {"400 name taken",
       [](ScriptedHttp& h) {
         h.Then(400, ErrorAnswer("Client.InvalidParameterDuplicate.SeparateInstanceRuleName"));
       },
       false},
  };
  const schema::Resource r = New();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    c.script(*http);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set("name", "rule1").has_value());
    ASSERT_TRUE(d.Set("availability_zone", "east-11").has_value());
    const schema::Diagnostics diags =
        create(Context::Background(), d, testing::ScriptedClient(http));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed creating SeparateInstanceRule: "));
    EXPECT_EQ(d.Id(), c.may_exist ? "rule1" : "");
  }
}

// The pause after create ends with the callback's context (here its deadline), and the read
// follows it.
TEST(SeparateInstanceRuleCreate, PausesThenReads) {
  const auto saved = createPause;
  createPause = std::chrono::milliseconds(1000);
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("UlmixCreateSeparateInstanceRule", "<return>true</return>"));
  http->Then(200, Answer("UlmixDescribeSeparateInstanceRules", "<separateInstanceRulesInfo/>"));
  const schema::Resource r = New();
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  ASSERT_TRUE(d.Set("name", "rule1").has_value());
  ASSERT_TRUE(d.Set("availability_zone", "east-11").has_value());
  // The deadline leaves the create request room on a loaded machine and ends within the pause;
  // the client is made before it starts.
  const auto client = testing::ScriptedClient(http);
  const Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(500));
  const schema::Diagnostics diags = create(ctx, d, client);
  createPause = saved;
  // The read ran after the pause, under the spent deadline: it fails rather than being skipped.
  EXPECT_EQ(http->Requests().size(), 2u);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed reading: "));
  EXPECT_EQ(d.Id(), "rule1");
}

TEST(SeparateInstanceRuleSchema, NamesDescriptionAndConflicts) {
  const schema::SchemaMap m = newSchema();
  const std::string jp40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\u3042";  // 40 characters, 120 bytes
    return s;
  }();
  struct Case {
    const char* attribute;
    std::string value;
    size_t errors;
  };
  for (const Case& c : std::vector<Case>{
           {"name", std::string(15, 'a'), 0},
           {"name", "aZ09aZ09aZ09aZ0", 0},
           {"name", std::string(16, 'a'), 1},
           {"name", "ab-c", 1},
           {"name", "", 2},
           {"instance_id", "web-1", 1},
           {"instance_id", std::string(16, '1'), 1},
           {"description", jp40, 0},
           {"description", jp40 + "a", 1},
       }) {
    SCOPED_TRACE(std::string(c.attribute) + " = " + c.value);
    const schema::Schema& s = m.at(c.attribute);
    const schema::Schema& checked = s.elem ? *s.elem : s;
    const cty::Value v = cty::StringVal(c.value);
    const size_t n = checked.validate_func ? checked.validate_func(v, c.attribute).errors.size()
                                           : checked.validate_diag_func(v, cty::Path()).size();
    EXPECT_EQ(n, c.errors);
  }
  const auto errs = m.at("name").validate_func(cty::StringVal("a-b"), "name").errors;
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0], "invalid value for name (Enter the name within 1-15 characters [0-9a-zA-Z].)");
  EXPECT_EQ(m.at("instance_id").conflicts_with, Strings{"instance_unique_id"});
  EXPECT_EQ(m.at("instance_unique_id").conflicts_with, Strings{"instance_id"});
  EXPECT_TRUE(m.at("availability_zone").force_new);
}

}  // namespace
}  // namespace skelvane::provider::separateinstancerule
