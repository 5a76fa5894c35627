// The security group's callbacks against a scripted cloud (the order of requests and waits, the
// ID that follows a rename, the delete that waits out a group in use, the revoke of its rules),
// its request building, answer flattening and schema checks.
#include "provider/skelvane/resources/computing/securitygroup/securitygroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/runtime/shape/form.h"
#include "sdk/service/computing/types/securitygroups.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::securitygroup {
namespace {

using Strings = std::vector<std::string>;
using testing::Answer;
using testing::ErrorAnswer;
using ::testing::HasSubstr;
using testing::ScriptedHttp;
using ::testing::StartsWith;

constexpr char kDescribe[] = "DescribeSecurityGroups";
constexpr char kNotFound[] = "Client.InvalidParameterNotFound.SecurityGroup";
constexpr char kInUse[] = "Client.Inoperable.SecurityGroup.InUse";

// Cases name only the attributes that differ from these defaults.
struct Attrs {
  std::string name = "web1";
  std::string description = {};
  std::string zone = "east-11";
  int64_t log_limit = 1000;
  bool revoke = true;
};

// A resource object with `id` (empty: no state) and the given attributes.
cty::Value Object(const schema::Resource& r, const std::string& id, const Attrs& a) {
  if (id.empty()) return cty::NullVal(cty::Type::Dynamic());
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("group_name", a.name).has_value());
  EXPECT_TRUE(d.Set("description", a.description).has_value());
  EXPECT_TRUE(d.Set("availability_zone", a.zone).has_value());
  EXPECT_TRUE(d.Set("log_limit", a.log_limit).has_value());
  EXPECT_TRUE(d.Set("revoke_rules_on_delete", a.revoke).has_value());
  d.SetId(id);
  return d.State();
}

// Data of a group in state `id` planned as `planned` (an empty `id`: a new group).
schema::ResourceData Data(const std::string& id, const Attrs& prior, const Attrs& planned) {
  static const schema::Resource r = New();
  return schema::ResourceData(r, Object(r, id, prior), Object(r, id.empty() ? "x" : id, planned));
}

// One described group; `rules` goes inside its ipPermissions element (none when null).
std::string Group(const std::string& name, const char* rules = nullptr) {
  return "<item><groupName>" + name + "</groupName><groupDescription>d</groupDescription>" +
         "<groupStatus>applied</groupStatus><availabilityZone>east-11</availabilityZone>" +
         "<groupLogLimit>100000</groupLogLimit>" +
         (rules ? std::string("<ipPermissions>") + rules + "</ipPermissions>" : "") + "</item>";
}
std::string Described(const std::string& groups) {
  return Answer(kDescribe, "<securityGroupInfo>" + groups + "</securityGroupInfo>");
}
std::string Done(const std::string& action) {
  return Answer(action, "<return>true</return>");
}

// The action of each request sent, with the group it names.
Strings Calls(ScriptedHttp& http) {
  Strings out;
  for (const std::string& body : http.Bodies()) {
    const auto form = sdk::form::Parse(body);
    if (!form) {
      out.push_back("?");
      continue;
    }
    out.push_back(std::string(form->First("Action")) + " " + std::string(form->First("GroupName")) +
                  std::string(form->First("GroupName.1")));
  }
  return out;
}

Context Within(std::chrono::milliseconds ms) {
  return Context::Background().WithTimeout(ms);
}

TEST(SecurityGroupExpanders, CreateAndTheThreeUpdates) {
  // The unset description goes out empty.
  EXPECT_EQ(testing::FormBody(expandCreateSecurityGroupInput(Data("", {}, {.name = "web1"}))),
            "GroupDescription=&GroupName=web1&Placement.AvailabilityZone=east-11");
  // A rename names the group by its old name; the others by the ID, an unset description empty.
  const auto d =
      Data("old1", {.name = "old1", .description = "d"}, {.name = "new1", .log_limit = 100000});
  EXPECT_EQ(testing::FormBody(expandUpdateSecurityGroupInputForName(d)),
            "GroupName=old1&GroupNameUpdate=new1");
  EXPECT_EQ(testing::FormBody(expandUpdateSecurityGroupInputForDescription(d)),
            "GroupDescriptionUpdate=&GroupName=old1");
  EXPECT_EQ(testing::FormBody(expandUpdateSecurityGroupInputForLogLimit(d)),
            "GroupLogLimitUpdate=100000&GroupName=old1");
}

// Create, the applied wait, the log-limit update (also at its default), and the read that waits
// once more before it describes the group.
TEST(SecurityGroupCreate, WaitsSetsTheLogLimitAndReads) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Done("CreateSecurityGroup"));
  http->Then(200, Described(Group("web1")));
  http->Then(200, Done("UpdateSecurityGroup"));
  http->Then(200, Described(Group("web1")));
  http->Then(200, Described(Group("web1")));
  auto d = Data("", {}, {.name = "web1"});
  d.MarkNewResource();
  const auto diags = create(Within(std::chrono::seconds(30)), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "web1");
  EXPECT_EQ(d.GetInt("log_limit"), 100000);  // as read back
  EXPECT_EQ(Calls(*http), (Strings{"CreateSecurityGroup web1", "DescribeSecurityGroups web1",
                                   "UpdateSecurityGroup web1", "DescribeSecurityGroups web1",
                                   "DescribeSecurityGroups web1"}));
  EXPECT_THAT(http->Bodies()[2], HasSubstr("GroupLogLimitUpdate=1000&"));
}

// Once the group exists, a throttled log-limit update goes again and a 503 to the closing read
// is polled through: the create succeeds.
TEST(SecurityGroupCreate, StepsAfterTheGroupExistsRideOutPassingAnswers) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Done("CreateSecurityGroup"));
  http->Then(200, Described(Group("web1")));
  http->Then(400, ErrorAnswer("Throttling"));
  http->Then(200, Done("UpdateSecurityGroup"));
  http->Then(200, Described(Group("web1")));
  http->Then(503, "<html>busy</html>");
  http->Then(200, Described(Group("web1")));
  auto d = Data("", {}, {.name = "web1"});
  d.MarkNewResource();
  const auto diags = create(Within(std::chrono::seconds(30)), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(Calls(*http), (Strings{"CreateSecurityGroup web1", "DescribeSecurityGroups web1",
                                   "UpdateSecurityGroup web1", "UpdateSecurityGroup web1",
                                   "DescribeSecurityGroups web1", "DescribeSecurityGroups web1",
                                   "DescribeSecurityGroups web1"}));
}

// A create whose answer is lost keeps the name (Terraform taints the resource); one the cloud
// refused keeps nothing, so a group someone else holds is never adopted and later deleted. A
// failure after the group exists keeps the ID.
TEST(SecurityGroupCreate, ALostAnswerKeepsTheNameARefusalKeepsNothing) {
  struct Case {
    const char* what;
    std::function<void(ScriptedHttp&)> script;
    std::string id;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {"connection breaks", [](ScriptedHttp& h) { h.ThenConnectionBreaks(); }, "web1",
       "failed creating SecurityGroup: "},
      {"503 page", [](ScriptedHttp& h) { h.Then(503, "<html>busy</html>"); }, "web1",
       "failed creating SecurityGroup: "},
      {"400 name taken",
       [](ScriptedHttp& h) {
         h.Then(400, ErrorAnswer("Client.InvalidParameterDuplicate.GroupName"));
       },
       "", "failed creating SecurityGroup: "},
      {"log limit refused",
       [](ScriptedHttp& h) {
         h.Then(200, Done("CreateSecurityGroup"));
         h.Then(200, Described(Group("web1")));
         h.Then(400, ErrorAnswer("Client.InvalidParameterValue.GroupLogLimitUpdate"));
       },
       "web1", "failed updating SecurityGroup: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    c.script(*http);
    auto d = Data("", {}, {.name = "web1"});
    const auto diags = create(Within(std::chrono::seconds(30)), d, testing::ScriptedClient(http));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, StartsWith(c.summary));
    EXPECT_EQ(d.Id(), c.id);
  }
}

// A rename sends the old and the new name, moves the ID before its wait, and every later request
// of the same update names the new one.
TEST(SecurityGroupUpdate, RenameMovesTheIdBeforeTheNextRequests) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Done("UpdateSecurityGroup"));
  http->Then(200, Described(Group("new1")));
  http->Then(200, Done("UpdateSecurityGroup"));
  http->Then(200, Described(Group("new1")));
  http->Then(200, Done("UpdateSecurityGroup"));
  http->Then(200, Described(Group("new1")));
  http->Then(200, Described(Group("new1")));
  auto d = Data("old1", {.name = "old1"},
                {.name = "new1", .description = "second", .log_limit = 100000});
  const auto diags = update(Within(std::chrono::seconds(30)), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "new1");
  EXPECT_EQ(Calls(*http), (Strings{"UpdateSecurityGroup old1", "DescribeSecurityGroups new1",
                                   "UpdateSecurityGroup new1", "DescribeSecurityGroups new1",
                                   "UpdateSecurityGroup new1", "DescribeSecurityGroups new1",
                                   "DescribeSecurityGroups new1"}));
  const Strings bodies = http->Bodies();
  EXPECT_THAT(bodies[0], HasSubstr("GroupNameUpdate=new1"));
  EXPECT_THAT(bodies[2], HasSubstr("GroupDescriptionUpdate=second"));
  EXPECT_THAT(bodies[4], HasSubstr("GroupLogLimitUpdate=100000"));

  // A refused rename keeps the old ID; a change of revoke_rules_on_delete alone only reads.
  auto refused = std::make_shared<ScriptedHttp>();
  refused->Then(400, ErrorAnswer("Client.InvalidParameterDuplicate.GroupName"));
  auto r = Data("old1", {.name = "old1"}, {.name = "new1"});
  const auto failed = update(Within(std::chrono::seconds(30)), r, testing::ScriptedClient(refused));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0].summary, StartsWith("failed updating securityGroup name: "));
  EXPECT_EQ(r.Id(), "old1");

  auto quiet = std::make_shared<ScriptedHttp>();
  quiet->Then(200, Described(Group("web1")));
  auto q = Data("web1", {}, {.revoke = false});
  EXPECT_TRUE(update(Within(std::chrono::seconds(30)), q, testing::ScriptedClient(quiet)).empty());
  EXPECT_EQ(Calls(*quiet), (Strings{"DescribeSecurityGroups web1"}));
}

// The not-found code or a present, empty list means gone; an answer without the list, another
// group or another error keep the resource and report.
TEST(SecurityGroupRead, GoneOnlyOnTheNotFoundCodeOrAnEmptyList) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  const std::vector<Case> cases = {
      {"not-found code", 400, ErrorAnswer(kNotFound), "", ""},
      {"empty list", 200, Answer(kDescribe, "<securityGroupInfo/>"), "", ""},
      {"no list element", 200, Answer(kDescribe, ""), "web1",
       "failed reading: the answer holds no securityGroupInfo element"},
      {"another group", 200, Described(Group("web2")), "web1",
       "unable to find security group within: []types.SecurityGroupInfo{types.SecurityGroupInfo{"},
      {"other code", 400, ErrorAnswer("Client.AuthFailure"), "web1",
       "failed reading: operation error computing: DescribeSecurityGroups"},
      {"the group", 200, Described(Group("web1")), "web1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    auto d = Data("web1", {}, {});
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    }
  }
}

TEST(SecurityGroupFlatten, WritesTheFourAttributes) {
  auto d = Data("web1", {.description = "old", .log_limit = 1000}, {});
  sdk::computing::DescribeSecurityGroupsOutput out;
  auto& g = out.SecurityGroupInfo.emplace().emplace_back();
  g.GroupName = "web1";
  g.GroupDescription = "made elsewhere";
  g.AvailabilityZone = "east-12";
  g.GroupLogLimit = 100000;
  ASSERT_TRUE(flatten(d, &out).has_value());
  EXPECT_EQ(d.GetString("description"), "made elsewhere");
  EXPECT_EQ(d.GetString("availability_zone"), "east-12");
  EXPECT_EQ(d.GetInt("log_limit"), 100000);
  EXPECT_TRUE(d.GetBool("revoke_rules_on_delete"));  // never read back
}

// ---- delete

// Rules of every kind go into one revoke request, between two applied waits; the description of
// a rule does not, nor the user of a source group, nor an empty list of sources.
TEST(SecurityGroupDelete, RevokesTheRulesThenDeletesAndWaitsForTheGroupToGo) {
  const char* rules =
      "<item><ipProtocol>TCP</ipProtocol><fromPort>22</fromPort><toPort>23</toPort>"
      "<inOut>IN</inOut><description>ssh</description><ipRanges><item><cidrIp>10.0.0.0/8"
      "</cidrIp></item><item><cidrIp>192.0.2.1</cidrIp></item></ipRanges><groups/></item>"
      "<item><ipProtocol>ANY</ipProtocol><groups><item><userId>100000000001</userId>"
      "<groupName>web2</groupName></item></groups></item>";
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described(Group("web1", rules)));
  http->Then(200, Described(Group("web1", rules)));
  http->Then(200, Done("RevokeSecurityGroupIngress"));
  http->Then(200, Described(Group("web1")));
  http->Then(200, Done("DeleteSecurityGroup"));
  http->Then(400, ErrorAnswer(kNotFound));
  auto d = Data("web1", {}, {});
  const auto diags = del(Within(std::chrono::seconds(30)), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "");
  EXPECT_EQ(Calls(*http), (Strings{"DescribeSecurityGroups web1", "DescribeSecurityGroups web1",
                                   "RevokeSecurityGroupIngress web1", "DescribeSecurityGroups web1",
                                   "DeleteSecurityGroup web1", "DescribeSecurityGroups web1"}));
  auto revoke = sdk::form::Parse(http->Bodies()[2]);
  ASSERT_TRUE(revoke.has_value());
  revoke->Del("Action");
  revoke->Del("Version");
  for (const char* signing :
       {"AccessKeyId", "SignatureMethod", "SignatureVersion", "Timestamp", "Signature"}) {
    revoke->Del(signing);
  }
  EXPECT_EQ(revoke->Encode(),
            "GroupName=web1&IpPermissions.1.FromPort=22&IpPermissions.1.InOut=IN&"
            "IpPermissions.1.IpProtocol=TCP&IpPermissions.1.IpRanges.1.CidrIp=10.0.0.0%2F8&"
            "IpPermissions.1.IpRanges.2.CidrIp=192.0.2.1&IpPermissions.1.ToPort=23&"
            "IpPermissions.2.Groups.1.GroupName=web2&IpPermissions.2.IpProtocol=ANY");
}

// Paths of the delete, each with the requests it sends and how it ends.
TEST(SecurityGroupDelete, Paths) {
  struct Case {
    const char* what;
    bool revoke;
    std::vector<std::pair<int, std::string>> answers;
    Strings calls;
    std::string error;  // "" = success, the ID emptied
  };
  const std::string rule =
      "<item><ipProtocol>ANY</ipProtocol><ipRanges><item><cidrIp>10.0.0.0/8</cidrIp></item>"
      "</ipRanges></item>";
  const std::vector<Case> cases = {
      {"no rules: no revoke, no wait",
       true,
       {{200, Described(Group("web1"))},
        {200, Done("DeleteSecurityGroup")},
        {200, Answer(kDescribe, "<securityGroupInfo/>")}},
       {"DescribeSecurityGroups web1", "DeleteSecurityGroup web1", "DescribeSecurityGroups web1"},
       ""},
      {"not asked to revoke: not even a describe",
       false,
       {{200, Done("DeleteSecurityGroup")}, {400, ErrorAnswer(kNotFound)}},
       {"DeleteSecurityGroup web1", "DescribeSecurityGroups web1"},
       ""},
      {"in use, then deleted",
       false,
       {{400, ErrorAnswer(kInUse)},
        {400, ErrorAnswer(kInUse)},
        {200, Done("DeleteSecurityGroup")},
        {400, ErrorAnswer(kNotFound)}},
       {"DeleteSecurityGroup web1", "DeleteSecurityGroup web1", "DeleteSecurityGroup web1",
        "DescribeSecurityGroups web1"},
       ""},
      {"throttled, then deleted: a throttle did nothing",
       false,
       {{503, ErrorAnswer("SlowDown")},
        {200, Done("DeleteSecurityGroup")},
        {400, ErrorAnswer(kNotFound)}},
       {"DeleteSecurityGroup web1", "DeleteSecurityGroup web1", "DescribeSecurityGroups web1"},
       ""},
      {"already gone: done at once, then the deleted wait",
       false,
       {{400, ErrorAnswer(kNotFound)}, {400, ErrorAnswer(kNotFound)}},
       {"DeleteSecurityGroup web1", "DescribeSecurityGroups web1"},
       ""},
      {"another refusal ends the loop",
       false,
       {{400, ErrorAnswer("Client.AuthFailure")}},
       {"DeleteSecurityGroup web1"},
       "failed deleting: operation error computing: DeleteSecurityGroup"},
      {"the rules are already gone: no second wait",
       true,
       {{200, Described(Group("web1", rule.c_str()))},
        {200, Described(Group("web1", rule.c_str()))},
        {400, ErrorAnswer("Client.InvalidParameterNotFound.SecurityGroupIngress")},
        {200, Done("DeleteSecurityGroup")},
        {400, ErrorAnswer(kNotFound)}},
       {"DescribeSecurityGroups web1", "DescribeSecurityGroups web1",
        "RevokeSecurityGroupIngress web1", "DeleteSecurityGroup web1",
        "DescribeSecurityGroups web1"},
       ""},
      {"revoke refused",
       true,
       {{200, Described(Group("web1", rule.c_str()))},
        {200, Described(Group("web1", rule.c_str()))},
        {400, ErrorAnswer("Client.InvalidParameterValue.IpProtocol")}},
       {"DescribeSecurityGroups web1", "DescribeSecurityGroups web1",
        "RevokeSecurityGroupIngress web1"},
       "failed revoke_rules_on_delete: Error revoking security group web1 rules: operation "
       "error computing: RevokeSecurityGroupIngress"},
      {"the revoke's describe fails, the not-found code too: nothing deleted",
       true,
       {{400, ErrorAnswer(kNotFound)}},
       {"DescribeSecurityGroups web1"},
       "failed revoke_rules_on_delete: operation error computing: DescribeSecurityGroups"},
      {"the revoke's describe answers without its list",
       true,
       {{200, Answer(kDescribe, "")}},
       {"DescribeSecurityGroups web1"},
       "failed revoke_rules_on_delete: the answer holds no securityGroupInfo element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    auto d = Data("web1", {.revoke = c.revoke}, {.revoke = c.revoke});
    const auto diags = del(Within(std::chrono::seconds(30)), d, testing::ScriptedClient(http));
    EXPECT_EQ(Calls(*http), c.calls);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(d.Id(), "");
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
      EXPECT_EQ(d.Id(), "web1");
    }
  }
}

// A group that stays in use until the time runs out: the last refusal is the message. A deleted
// wait that runs out after refusals names the last one instead of reading as a slow group.
TEST(SecurityGroupDelete, TimeOuts) {
  auto busy = std::make_shared<ScriptedHttp>();
  for (int i = 0; i < 10; ++i) busy->Then(400, ErrorAnswer(kInUse));
  auto d = Data("web1", {.revoke = false}, {.revoke = false});
  const auto in_use =
      del(Within(std::chrono::milliseconds(1200)), d, testing::ScriptedClient(busy));
  ASSERT_EQ(in_use.size(), 1u);
  EXPECT_THAT(in_use[0].summary, StartsWith("failed deleting: "));
  EXPECT_THAT(in_use[0].summary, HasSubstr(kInUse));
  EXPECT_EQ(d.Id(), "web1");
  EXPECT_GE(busy->Bodies().size(), 2u);

  // An answer without the group list (which says nothing about the group) is polled through until
  // the time runs out; a refusal for good ends the wait at once with it.
  const std::string timed_out =
      "exceeded max wait time for SecurityGroupDeleted waiter, last poll "
      "error: ";
  const struct {
    std::pair<int, std::string> answer;
    std::string cause;
    std::string error;  // what the message starts with after the call's own words
  } last_polls[] = {
      {{403, ErrorAnswer("Client.AuthFailure")},
       "Client.AuthFailure",
       "operation error computing: DescribeSecurityGroups"},
      {{200, Answer(kDescribe, "")}, "the answer holds no securityGroupInfo element", timed_out},
  };
  for (const auto& [answer, cause, error] : last_polls) {
    auto denied = std::make_shared<ScriptedHttp>();
    denied->Then(200, Done("DeleteSecurityGroup"));
    denied->Then(answer.first, answer.second);
    auto g = Data("web1", {.revoke = false}, {.revoke = false});
    const auto waited = del(Within(std::chrono::seconds(2)), g, testing::ScriptedClient(denied));
    ASSERT_EQ(waited.size(), 1u);
    EXPECT_THAT(
        waited[0].summary,
        StartsWith("failed deleting for wait until deleted security group error: " + error));
    EXPECT_THAT(waited[0].summary, HasSubstr(cause));
    EXPECT_EQ(g.Id(), "web1");
  }
}

TEST(SecurityGroupSchema, ValidatorsDefaultsAndReplacement) {
  const schema::SchemaMap m = newSchema();
  const std::string jp40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\u3042";  // 40 characters, 120 bytes
    return s;
  }();
  struct Case {
    const char* attribute;
    cty::Value value;
    size_t errors;
  };
  for (const Case& c : std::vector<Case>{
           {"group_name", cty::StringVal(std::string(15, 'a')), 0},
           {"group_name", cty::StringVal("aZ09aZ09aZ09aZ0"), 0},
           {"group_name", cty::StringVal(std::string(16, 'a')), 1},
           {"group_name", cty::StringVal("ab-c"), 1},
           {"group_name", cty::StringVal(""), 2},
           {"description", cty::StringVal(jp40), 0},
           {"description", cty::StringVal(jp40 + "\u3042"), 1},
           {"log_limit", cty::NumberIntVal(1000), 0},
           {"log_limit", cty::NumberIntVal(100000), 0},
           {"log_limit", cty::NumberIntVal(500), 1},
       }) {
    SCOPED_TRACE(c.attribute);
    const schema::Schema& s = m.at(c.attribute);
    const size_t n = s.validate_func ? s.validate_func(c.value, c.attribute).errors.size()
                                     : s.validate_diag_func(c.value, cty::Path()).size();
    EXPECT_EQ(n, c.errors);
  }
  const auto name = m.at("group_name").validate_func(cty::StringVal("a-b"), "group_name").errors;
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0],
            "invalid value for group_name (Enter the group_name within 1-15 characters "
            "[0-9a-zA-Z].)");
  const auto limit = m.at("log_limit").validate_func(cty::NumberIntVal(500), "log_limit").errors;
  ASSERT_EQ(limit.size(), 1u);
  EXPECT_EQ(schema::ShowValuePlaces(limit[0], false),
            "expected log_limit to be one of [1000 100000], got 500");

  EXPECT_TRUE(m.at("availability_zone").force_new);
  EXPECT_FALSE(m.at("group_name").force_new);
  EXPECT_EQ(m.at("log_limit").default_value->AsInt64().value_or(0), 1000);
  EXPECT_TRUE(m.at("revoke_rules_on_delete").default_value->AsBool());
  const schema::Resource r = New();
  EXPECT_EQ(r.timeouts->default_, std::chrono::minutes(5));
  EXPECT_EQ(r.timeouts->del, std::chrono::minutes(10));
}

}  // namespace
}  // namespace skelvane::provider::securitygroup
