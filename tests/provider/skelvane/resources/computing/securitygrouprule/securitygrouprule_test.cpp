// The security group rule: its requests, ID and import string, and what its callbacks leave in
// the cloud and in the state when one group of several fails, against a small stand-in cloud
// that answers each request by its group (the tasks call at once, in no set order).
#include "provider/skelvane/resources/computing/securitygrouprule/securitygrouprule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/schema/apply.h"
#include "framework/schema/internal.h"
#include "framework/schema/names.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/resources/computing/securitygroup/securitygroup.h"
#include "sdk/runtime/form.h"
#include "sdk/runtime/shape/form.h"
#include "sdk/service/computing/types/securitygroups.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::securitygrouprule {
namespace {

using testing::Answer;
using ::testing::ElementsAre;
using testing::ErrorAnswer;
using ::testing::HasSubstr;
using testing::ScriptedHttp;

struct Attrs {
  std::vector<std::pair<std::string, std::string>> text = {};
  std::vector<std::pair<std::string, int64_t>> ints = {};
  std::vector<std::string> groups = {};
};

// A resource object with `id` (may be empty: nothing stored) and the given attributes; the
// schema's defaults stand for "type" and "protocol" when not given.
cty::Value Object(const schema::Resource& r, const std::string& id, const Attrs& a) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("type", "IN").has_value());
  EXPECT_TRUE(d.Set("protocol", "TCP").has_value());
  for (const auto& [k, v] : a.text) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  for (const auto& [k, v] : a.ints) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  EXPECT_TRUE(d.Set("security_group_names", a.groups).has_value());
  d.SetId(id.empty() ? "x" : id);
  return d.State();
}

// Data of a resource about to be created with `a`.
schema::ResourceData Planned(const schema::Resource& r, const Attrs& a) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object(r, "", a));
  d.SetId("");
  return d;
}

const Attrs kWeb = {.text = {{"cidr_ip", "0.0.0.0/0"}},
                    .ints = {{"from_port", 80}, {"to_port", 80}},
                    .groups = {"web", "db"}};

TEST(SecurityGroupRuleExpanders, OnePermissionPerGroupWithPortsForTcpAndUdpOnly) {
  const schema::Resource r = New();
  struct Case {
    const char* what;
    Attrs attrs;
    std::vector<std::string> authorize;  // one body per group
    std::string revoke_first;
  };
  const std::vector<Case> cases = {
      {"TCP with both ports and a range; the unset description goes out empty",
       kWeb,
       {"GroupName=web&IpPermissions.1.Description=&IpPermissions.1.FromPort=80&"
        "IpPermissions.1.InOut=IN&IpPermissions.1.IpProtocol=TCP&"
        "IpPermissions.1.IpRanges.1.CidrIp=0.0.0.0%2F0&IpPermissions.1.ToPort=80",
        "GroupName=db&IpPermissions.1.Description=&IpPermissions.1.FromPort=80&"
        "IpPermissions.1.InOut=IN&IpPermissions.1.IpProtocol=TCP&"
        "IpPermissions.1.IpRanges.1.CidrIp=0.0.0.0%2F0&IpPermissions.1.ToPort=80"},
       "GroupName=web&IpPermissions.1.FromPort=80&IpPermissions.1.InOut=IN&"
       "IpPermissions.1.IpProtocol=TCP&IpPermissions.1.IpRanges.1.CidrIp=0.0.0.0%2F0&"
       "IpPermissions.1.ToPort=80"},
      {"ICMP sends no ports whatever they hold",
       {.text = {{"protocol", "ICMP"},
                 {"type", "OUT"},
                 {"cidr_ip", "10.0.0.0/16"},
                 {"description", "allow ping"}},
        .ints = {{"from_port", 1}, {"to_port", 2}},
        .groups = {"web"}},
       {"GroupName=web&IpPermissions.1.Description=allow+ping&IpPermissions.1.InOut=OUT&"
        "IpPermissions.1.IpProtocol=ICMP&IpPermissions.1.IpRanges.1.CidrIp=10.0.0.0%2F16"},
       "GroupName=web&IpPermissions.1.InOut=OUT&IpPermissions.1.IpProtocol=ICMP&"
       "IpPermissions.1.IpRanges.1.CidrIp=10.0.0.0%2F16"},
      {"UDP without ports sends FromPort 0 and no ToPort; a source group, no range",
       {.text = {{"protocol", "UDP"}, {"source_security_group_name", "admin"}}, .groups = {"web"}},
       {"GroupName=web&IpPermissions.1.Description=&IpPermissions.1.FromPort=0&"
        "IpPermissions.1.Groups.1.GroupName=admin&IpPermissions.1.InOut=IN&"
        "IpPermissions.1.IpProtocol=UDP"},
       "GroupName=web&IpPermissions.1.FromPort=0&IpPermissions.1.Groups.1.GroupName=admin&"
       "IpPermissions.1.InOut=IN&IpPermissions.1.IpProtocol=UDP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const schema::ResourceData d = Planned(r, c.attrs);
    const auto authorize = expandAuthorizeSecurityGroupIngressInputList(d);
    ASSERT_EQ(authorize.size(), c.authorize.size());
    for (size_t i = 0; i < authorize.size(); ++i)
      EXPECT_EQ(testing::FormBody(authorize[i]), c.authorize[i]);
    const auto revoke = expandRevokeSecurityGroupIngressInputList(d);
    ASSERT_EQ(revoke.size(), c.authorize.size());
    EXPECT_EQ(testing::FormBody(revoke[0]), c.revoke_first);
  }
  EXPECT_EQ(testing::FormBody(expandDescribeSecurityGroupsInput(Planned(r, kWeb))),
            "GroupName.1=web&GroupName.2=db");
}

TEST(SecurityGroupRuleId, ChecksumOfTheRuleAndItsSortedGroups) {
  const schema::Resource r = New();
  struct Case {
    Attrs attrs;
    const char* id;
  };
  const Attrs ping = {.text = {{"protocol", "ICMP"},
                               {"type", "OUT"},
                               {"cidr_ip", "10.0.0.0/16"},
                               {"description", "allow ping"}},
                      .groups = {"web", "db"}};
  Attrs ping_reordered = ping;
  ping_reordered.groups = {"db", "web"};
  Attrs web_only = kWeb;
  web_only.groups = {"web"};
  // A TCP rule without from_port sends 0, which the key leaves out: the same key as without it.
  Attrs no_from = web_only;
  no_from.ints = {{"to_port", 80}};
  Attrs from_zero = no_from;
  from_zero.ints.emplace_back("from_port", 0);
  for (const Case& c : std::vector<Case>{{web_only, "sgrule-3350664620"},
                                         {ping, "sgrule-3110250186"},
                                         {ping_reordered, "sgrule-3110250186"}}) {
    EXPECT_EQ(idHash(expandAuthorizeSecurityGroupIngressInputList(Planned(r, c.attrs))), c.id);
  }
  EXPECT_EQ(idHash(expandAuthorizeSecurityGroupIngressInputList(Planned(r, no_from))),
            idHash(expandAuthorizeSecurityGroupIngressInputList(Planned(r, from_zero))));
  EXPECT_NE(idHash(expandAuthorizeSecurityGroupIngressInputList(Planned(r, no_from))),
            "sgrule-3350664620");
}

TEST(SecurityGroupRuleImport, FieldsBecomeAttributesAndBadStringsSayWhy) {
  const schema::Resource r = New();
  struct Bad {
    const char* import_string;
    const char* reason;
  };
  for (const Bad& c : std::vector<Bad>{
           {"IN_TCP_22_22_web", "invalid parts"},
           {"in_TCP_22_22_10.0.0.0/8_web", "expecting 'IN' or 'OUT'"},
           {"IN_ESP_-_-_10.0.0.0/8_web",
            "protocol must be ANY/TCP/UDP/ICMP/GRE/AH/VRRP/ICMPv6-all"},
           {"IN_TCP_80_22_10.0.0.0/8_web", "invalid port"},
           {"IN_TCP_80_x_10.0.0.0/8_web", "invalid port"},
           {"IN_TCP_22_22__web", "source must be required"},
       }) {
    SCOPED_TRACE(c.import_string);
    auto fields = validateSecurityGroupRuleImportString(c.import_string);
    ASSERT_FALSE(fields.has_value());
    EXPECT_EQ(
        fields.error(),
        std::string("unexpected format of import string (\"") + c.import_string +
            "\"), expected TYPE_PROTOCOL_FROMPORT_TOPORT_SOURCE_SECURITYGROUPNAME: " + c.reason);
  }

  const auto imported = [&](const std::string& s) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    d.SetId(s);
    auto fields = validateSecurityGroupRuleImportString(s);
    EXPECT_TRUE(fields.has_value());
    auto done = populateSecurityGroupRuleFromImport(d, fields.value_or(std::vector<std::string>{}));
    return std::pair{std::move(d), done};
  };
  {
    auto [d, done] = imported("IN_TCP_22_22_10.0.0.0/8_web_db");
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(d.GetString("type"), "IN");
    EXPECT_EQ(d.GetString("protocol"), "TCP");
    EXPECT_EQ(d.GetInt("from_port"), 22);
    EXPECT_EQ(d.GetInt("to_port"), 22);
    EXPECT_EQ(d.GetString("cidr_ip"), "10.0.0.0/8");
    EXPECT_THAT(d.GetStringList("security_group_names"), ElementsAre("web", "db"));
  }
  {
    auto [d, done] = imported("OUT_ANY_-_-_admin_web");
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(d.GetString("source_security_group_name"), "admin");
    EXPECT_FALSE(d.GetOk("from_port").second);
    EXPECT_FALSE(d.GetOk("cidr_ip").second);
  }
  // "-" on one side skips the port checks; the writing then fails on its own.
  EXPECT_THAT(imported("IN_TCP_-_abc_10.0.0.0/8_web").second.error(), HasSubstr("\"abc\""));
  // A port that passes the checks but not the schema never reaches a 32-bit request member.
  EXPECT_EQ(imported("IN_TCP_1_99999999999_10.0.0.0/8_web").second.error(),
            "expected to_port to be in the range (0 - 65535), got 99999999999");
}

// --- a stand-in cloud: groups with rules, answering by group --------------------------------

sdk::HttpResponse Http(int status, std::string body) {
  sdk::HttpResponse r;
  r.StatusCode = status;
  r.Status = std::to_string(status);
  r.Body = std::move(body);
  return r;
}

struct Rule {
  std::string protocol, in_out, from, to, cidr, source, description;
  bool operator==(const Rule& o) const {  // as the cloud compares: without the description
    return protocol == o.protocol && in_out == o.in_out && from == o.from && to == o.to &&
           cidr == o.cidr && source == o.source;
  }
};

class Cloud {
 public:
  std::map<std::string, std::vector<Rule>> groups;
  std::map<std::string, std::string> authorize_fails;  // group -> status:code
  std::map<std::string, std::string> revoke_fails;     // group -> status:code, every time
  std::vector<std::string> calls;                      // "Action group"
  // Runs before each request is answered, with its action and (first) group: a rename landing.
  std::function<void(Cloud&, const std::string& action, const std::string& group)> meanwhile;

  // The group `from` renamed `to` by the cloud: the rules that let it in follow it.
  void Rename(const std::string& from, const std::string& to) {
    groups[to] = std::move(groups.at(from));
    groups.erase(from);
    for (auto& [name, rules] : groups) {
      for (Rule& rule : rules) {
        if (rule.source == from) rule.source = to;
      }
    }
  }

  void Attach(ScriptedHttp& http) {
    http.Otherwise([this](const sdk::HttpRequest& req) { return Answer(req); });
  }

 private:
  static Rule RuleOf(const sdk::form::Values& f) {
    const std::string p = "IpPermissions.1.";
    return {std::string(f.First(p + "IpProtocol")),
            std::string(f.First(p + "InOut")),
            std::string(f.First(p + "FromPort")),
            std::string(f.First(p + "ToPort")),
            std::string(f.First(p + "IpRanges.1.CidrIp")),
            std::string(f.First(p + "Groups.1.GroupName")),
            std::string(f.First(p + "Description"))};
  }

  static sdk::Result<sdk::HttpResponse> Fail(const std::string& how) {
    const auto colon = how.find(':');
    return Http(std::stoi(how.substr(0, colon)), ErrorAnswer(how.substr(colon + 1)));
  }

  std::string Describe(const std::string& name) const {
    std::string perms;
    for (const Rule& rule : groups.at(name)) {
      perms +=
          "<item><ipProtocol>" + rule.protocol + "</ipProtocol><inOut>" + rule.in_out + "</inOut>";
      if (!rule.from.empty()) perms += "<fromPort>" + rule.from + "</fromPort>";
      // The cloud reports a missing to-port as the from-port.
      if (!rule.from.empty()) {
        perms += "<toPort>" + (rule.to.empty() ? rule.from : rule.to) + "</toPort>";
      }
      if (!rule.cidr.empty())
        perms += "<ipRanges><item><cidrIp>" + rule.cidr + "</cidrIp></item></ipRanges>";
      if (!rule.source.empty()) {
        perms += "<groups><item><groupName>" + rule.source + "</groupName></item></groups>";
      }
      perms += "<description>" + rule.description + "</description></item>";
    }
    return "<item><groupName>" + name + "</groupName><groupStatus>applied</groupStatus>" +
           "<ipPermissions>" + perms + "</ipPermissions></item>";
  }

  sdk::Result<sdk::HttpResponse> Answer(const sdk::HttpRequest& req) {
    auto form = sdk::form::Parse(req.Body);
    if (!form) return std::unexpected(form.error());
    const std::string action = std::string(form->First("Action"));
    if (action == "DescribeSecurityGroups") {
      std::string items, names;
      if (meanwhile) meanwhile(*this, action, std::string(form->First("GroupName.1")));
      for (int n = 1; form->Has("GroupName." + std::to_string(n)); ++n) {
        const std::string name = std::string(form->First("GroupName." + std::to_string(n)));
        names += " " + name;
        if (!groups.contains(name)) {
          return Http(400, ErrorAnswer("Client.InvalidParameterNotFound.SecurityGroup"));
        }
        items += Describe(name);
      }
      calls.push_back(action + names);
      return Http(200,
                  testing::Answer(action, "<securityGroupInfo>" + items + "</securityGroupInfo>"));
    }
    const std::string name = std::string(form->First("GroupName"));
    calls.push_back(action + " " + name);
    if (meanwhile) meanwhile(*this, action, name);
    const Rule rule = RuleOf(*form);
    // The group, and the group a rule lets in, must exist.
    if (!groups.contains(name) || (!rule.source.empty() && !groups.contains(rule.source))) {
      return Http(400, ErrorAnswer("Client.InvalidParameterNotFound.SecurityGroup"));
    }
    auto& rules = groups.at(name);
    if (action == "AuthorizeSecurityGroupIngress") {
      if (auto f = authorize_fails.find(name); f != authorize_fails.end()) return Fail(f->second);
      rules.push_back(rule);
    } else if (action == "RevokeSecurityGroupIngress") {
      if (auto f = revoke_fails.find(name); f != revoke_fails.end()) return Fail(f->second);
      auto at = std::ranges::find(rules, rule);
      if (at == rules.end()) {
        return Http(400, ErrorAnswer("Client.InvalidParameterNotFound.SecurityGroupIngress"));
      }
      rules.erase(at);
    }
    return Http(200, testing::Answer(action, "<return>true</return>"));
  }
};

struct Fixture {
  std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
  Cloud cloud;
  sdk::computing::Client client = testing::ScriptedClient(http);

  explicit Fixture(std::vector<std::string> names) {
    for (auto& n : names) cloud.groups[n];
    cloud.Attach(*http);
  }
  size_t Rules(const std::string& group) const { return cloud.groups.at(group).size(); }
  size_t Count(const std::string& call) const { return std::ranges::count(cloud.calls, call); }
};

// The provider's client set over the fixture's client: the look-ups of renamed groups use it.
schema::Meta MetaOf(const Fixture& f) {
  auto set = std::make_shared<Client>();
  set->Computing =
      std::shared_ptr<const sdk::computing::Client>(std::shared_ptr<void>(), &f.client);
  return set;
}

Context Deadline(std::chrono::milliseconds d) {
  return Context::Background().WithTimeout(d);
}

TEST(SecurityGroupRuleCreate, EveryGroupGetsTheRuleBetweenTwoAppliedWaits) {
  const schema::Resource r = New();
  Fixture f({"web", "db", "app"});
  Attrs three = kWeb;
  three.groups = {"web", "db", "app"};
  schema::ResourceData d = Planned(r, three);
  const auto diags = create(Deadline(std::chrono::minutes(1)), d, f.client);
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), idHash(expandAuthorizeSecurityGroupIngressInputList(d)));
  // One describe of all three, then per group: wait, authorize, wait; then the read.
  EXPECT_EQ(f.Count("DescribeSecurityGroups web db app"), 2u);
  for (const char* g : {"web", "db", "app"}) {
    SCOPED_TRACE(g);
    EXPECT_EQ(f.Rules(g), 1u);
    EXPECT_EQ(f.Count(std::string("DescribeSecurityGroups ") + g), 2u);
    EXPECT_EQ(f.Count(std::string("AuthorizeSecurityGroupIngress ") + g), 1u);
  }
  EXPECT_THAT(d.GetStringList("security_group_names"), ElementsAre("web", "db", "app"));
}

// A failed create leaves nothing behind that the state does not know: what it added is taken off
// again, also where the authorize's answer was lost; what cannot be taken off stays in the state.
TEST(SecurityGroupRuleCreate, AFailedGroupUndoesTheOthersOrKeepsThemInTheState) {
  const schema::Resource r = New();
  {
    SCOPED_TRACE("db refuses: web's rule is revoked");
    Fixture f({"web", "db"});
    f.cloud.authorize_fails["db"] = "400:Client.InvalidParameterDuplicate.IpPermissions";
    schema::ResourceData d = Planned(r, kWeb);
    const auto diags = create(Deadline(std::chrono::minutes(1)), d, f.client);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed creating securityGroup rule: "));
    EXPECT_EQ(d.Id(), "");
    EXPECT_EQ(f.Rules("web"), 0u);
    EXPECT_EQ(f.Rules("db"), 0u);
    // web's task may have been cut short before it authorized; then nothing is to revoke.
    EXPECT_EQ(f.Count("RevokeSecurityGroupIngress web"),
              f.Count("AuthorizeSecurityGroupIngress web"));
    EXPECT_EQ(f.Count("RevokeSecurityGroupIngress db"), 0u);
  }
  {
    SCOPED_TRACE("db's answer is lost: db is revoked too, its 'not there' counts as done");
    Fixture f({"web", "db"});
    f.cloud.authorize_fails["db"] = "500:Server.InternalError";
    schema::ResourceData d = Planned(r, kWeb);
    ASSERT_EQ(create(Deadline(std::chrono::minutes(1)), d, f.client).size(), 1u);
    EXPECT_EQ(d.Id(), "");
    EXPECT_EQ(f.Count("RevokeSecurityGroupIngress db"), 1u);
    EXPECT_EQ(f.Rules("web"), 0u);
  }
  {
    SCOPED_TRACE("web cannot be revoked until the deadline: the state keeps web, tainted");
    Fixture f({"web", "db"});
    f.cloud.authorize_fails["db"] = "500:Server.InternalError";
    f.cloud.revoke_fails["web"] = "500:Server.InternalError";
    f.cloud.revoke_fails["db"] = "500:Server.InternalError";
    schema::ResourceData d = Planned(r, kWeb);
    const auto diags = create(Deadline(std::chrono::milliseconds(1500)), d, f.client);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed creating securityGroup rule: "));
    EXPECT_THAT(diags[0].detail, HasSubstr("failed deleting securityGroup rule: "));
    const std::vector<std::string> left = d.GetStringList("security_group_names");
    // db may hold the rule (its answer was lost); web holds it if its task got that far.
    EXPECT_THAT(left, ::testing::Contains("db"));
    EXPECT_EQ(std::ranges::count(left, "web"), f.Count("AuthorizeSecurityGroupIngress web"));
    EXPECT_EQ(d.Id(), idHash(expandAuthorizeSecurityGroupIngressInputList(d)));
  }
}

TEST(SecurityGroupRuleCreate, AGroupMissingFromTheAnswerIsNamedWithTheAnswer) {
  securityGroupNotFound none{"web", nullptr};
  EXPECT_EQ(none.Error(), "No security group with name \"web\"");
  auto out = std::make_shared<sdk::computing::DescribeSecurityGroupsOutput>();
  out->SecurityGroupInfo.emplace(1).front().GroupName = "db";
  EXPECT_THAT(
      securityGroupNotFound({"web", out}).Error(),
      ::testing::MatchesRegex(
          R"(Expected to find one security group with name "web", got: )"
          R"(\[\]types\.SecurityGroupInfo\{types\.SecurityGroupInfo\{.*GroupName:"db",.*\}\})"));
}

// A create refused because a group holds the rule already says so, with the import command
// that adopts it there, only where the group holds exactly this rule (ports, source and
// description alike); any other refusal, or a rule only like it, gets the cloud's error alone.
TEST(SecurityGroupRuleCreate, AGroupHoldingExactlyThisRuleIsNamedWithItsImport) {
  const schema::Resource r = New();
  constexpr const char* kHeld = "400:Client.InvalidParameterDuplicate.IpPermissions";
  const Rule web_rule = {"TCP", "IN", "80", "80", "0.0.0.0/0", "", ""};
  struct Case {
    const char* what;
    Attrs planned;
    std::map<std::string, Rule> held;  // group -> the rule it holds before the create
    std::vector<std::string> refused;  // the groups whose authorize fails, with `code`
    const char* code;
    const char* advice;  // what the detail says; nullptr: no advice
  };
  Attrs no_to = {
      .text = {{"cidr_ip", "10.0.0.0/8"}}, .ints = {{"from_port", 22}}, .groups = {"web", "db"}};
  Attrs from_app = {.text = {{"source_security_group_name", "app"}},
                    .ints = {{"from_port", 80}, {"to_port", 80}},
                    .groups = {"web", "db"}};
  Attrs icmp = {.text = {{"protocol", "ICMP"}, {"cidr_ip", "10.1.0.0/16"}},
                .groups = {"web", "db"}};
  Attrs esp = {.text = {{"protocol", "ESP"}, {"cidr_ip", "10.1.0.0/16"}}, .groups = {"web", "db"}};
  Attrs described = kWeb;
  described.text.emplace_back("description", "https");
  const std::vector<Case> cases = {
      {"db holds it",
       kWeb,
       {{"db", web_rule}},
       {"db"},
       kHeld,
       R"(The security group "db" already holds exactly this rule)"},
      {"both hold it: one import for both",
       kWeb,
       {{"web", web_rule}, {"db", web_rule}},
       {"web", "db"},
       kHeld,
       R"(terraform import <ADDRESS> "IN_TCP_80_80_0.0.0.0/0_web_db")"},
      {"no to-port: the cloud reports the from-port",
       no_to,
       {{"db", {"TCP", "IN", "22", "", "10.0.0.0/8", "", ""}}},
       {"db"},
       kHeld,
       R"(terraform import <ADDRESS> "IN_TCP_22_-_10.0.0.0/8_db")"},
      {"a source group",
       from_app,
       {{"db", {"TCP", "IN", "80", "80", "", "app", ""}}},
       {"db"},
       kHeld,
       R"(terraform import <ADDRESS> "IN_TCP_80_80_app_db")"},
      {"no ports",
       icmp,
       {{"db", {"ICMP", "IN", "", "", "10.1.0.0/16", "", ""}}},
       {"db"},
       kHeld,
       R"(terraform import <ADDRESS> "IN_ICMP_-_-_10.1.0.0/16_db")"},
      {"ESP cannot be imported",
       esp,
       {{"db", {"ESP", "IN", "", "", "10.1.0.0/16", "", ""}}},
       {"db"},
       kHeld,
       "ESP rules cannot be imported"},
      {"with the same description",
       described,
       {{"db", {"TCP", "IN", "80", "80", "0.0.0.0/0", "", "https"}}},
       {"db"},
       kHeld,
       R"(terraform import <ADDRESS> "IN_TCP_80_80_0.0.0.0/0_db")"},
      {"another description", described, {{"db", web_rule}}, {"db"}, kHeld, nullptr},
      {"no to-port, and a wider range there",
       no_to,
       {{"db", {"TCP", "IN", "22", "25", "10.0.0.0/8", "", ""}}},
       {"db"},
       kHeld,
       nullptr},
      {"another port range",
       kWeb,
       {{"db", {"TCP", "IN", "80", "81", "0.0.0.0/0", "", ""}}},
       {"db"},
       kHeld,
       nullptr},
      {"another direction",
       kWeb,
       {{"db", {"TCP", "OUT", "80", "80", "0.0.0.0/0", "", ""}}},
       {"db"},
       kHeld,
       nullptr},
      {"the refused group holds nothing", kWeb, {}, {"db"}, kHeld, nullptr},
      {"another refusal",
       kWeb,
       {{"db", web_rule}},
       {"db"},
       "400:Client.InvalidParameterLimitExceeded.IpPermissions",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({"web", "db", "app"});
    for (const auto& [group, rule] : c.held) f.cloud.groups[group].push_back(rule);
    for (const auto& group : c.refused) f.cloud.authorize_fails[group] = c.code;
    schema::ResourceData d = Planned(r, c.planned);
    const auto diags = create(Deadline(std::chrono::minutes(1)), d, f.client);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed creating securityGroup rule: "));
    EXPECT_EQ(d.Id(), "");
    if (c.advice == nullptr) {
      EXPECT_THAT(diags[0].detail, ::testing::Not(HasSubstr("already hold")));
      continue;
    }
    EXPECT_THAT(diags[0].detail, HasSubstr(c.advice));
    EXPECT_THAT(diags[0].detail, HasSubstr("may be another configuration's"));
    if (std::string_view(c.advice).starts_with("ESP")) {
      EXPECT_THAT(diags[0].detail, ::testing::Not(HasSubstr("terraform import")));
      continue;
    }
    EXPECT_THAT(diags[0].detail, HasSubstr("Only if it is this configuration's"));
    EXPECT_THAT(diags[0].detail, HasSubstr("as `terraform state list` shows addresses"));
    EXPECT_THAT(diags[0].detail, HasSubstr("module.<MODULE>.skelvane_security_group_rule.<NAME>"));
    // The import string the command gives is one the importer takes, and it writes the rule as
    // planned.
    const std::string detail = diags[0].detail;
    const size_t at = detail.find("<ADDRESS> \"") + 11;
    const std::string id = detail.substr(at, detail.find('"', at) - at);
    const auto fields = validateSecurityGroupRuleImportString(id);
    ASSERT_TRUE(fields.has_value()) << fields.error();
    schema::ResourceData imported(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(populateSecurityGroupRuleFromImport(imported, *fields).has_value());
    for (const char* key : {"type", "protocol", "cidr_ip", "source_security_group_name"}) {
      EXPECT_EQ(imported.GetString(key), d.GetString(key)) << key;
    }
    for (const char* key : {"from_port", "to_port"}) {
      EXPECT_EQ(imported.GetInt(key), d.GetInt(key)) << key;
    }
  }
}

// Update: the state after a failure names the groups that hold the rule then, never the narrowed
// list of the groups being changed nor the whole planned list.
TEST(SecurityGroupRuleUpdate, AFailureLeavesTheGroupsThatHoldTheRule) {
  const schema::Resource r = New();
  Attrs before = kWeb;
  before.groups = {"web"};
  const std::string old_id =
      idHash(expandAuthorizeSecurityGroupIngressInputList(Planned(r, before)));
  struct Case {
    const char* what;
    std::vector<std::string> planned;
    std::function<void(Cloud&)> fault;
    std::vector<std::string> state;
    const char* summary;
  };
  const std::vector<Case> cases = {
      {"the added group refuses",
       {"web", "db"},
       [](Cloud& c) { c.authorize_fails["db"] = "400:Client.InvalidParameter"; },
       {"web"},
       "failed creating securityGroup rule: "},
      {"the describe of the added groups fails",
       {"db"},
       [](Cloud& c) { c.groups.erase("db"); },
       {"web"},
       "failed describe security groups: "},
      {"the dropped group keeps failing its revoke",
       {"db"},
       [](Cloud& c) { c.revoke_fails["web"] = "500:Server.InternalError"; },
       {"web", "db"},
       "failed deleting securityGroup rule: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({"web", "db"});
    f.cloud.groups["web"].push_back({"TCP", "IN", "80", "80", "0.0.0.0/0", "", ""});
    c.fault(f.cloud);
    Attrs planned = kWeb;
    planned.groups = c.planned;
    schema::ResourceData d(r, Object(r, old_id, before), Object(r, old_id, planned));
    const auto diags = update(Deadline(std::chrono::milliseconds(1500)), d, f.client);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.summary));
    EXPECT_EQ(d.GetStringList("security_group_names"), c.state);
    EXPECT_EQ(d.Id(), idHash(expandAuthorizeSecurityGroupIngressInputList(d)));
  }

  // The good road: web, db to db, app adds app, then takes web off.
  Fixture f({"web", "db", "app"});
  for (const char* g : {"web", "db"}) {
    f.cloud.groups[g].push_back({"TCP", "IN", "80", "80", "0.0.0.0/0", "", ""});
  }
  Attrs planned = kWeb;
  planned.groups = {"db", "app"};
  schema::ResourceData d(r, Object(r, "sgrule-1", kWeb), Object(r, "sgrule-1", planned));
  const auto diags = update(Deadline(std::chrono::minutes(1)), d, f.client);
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(f.Rules("web"), 0u);
  EXPECT_EQ(f.Rules("app"), 1u);
  EXPECT_THAT(d.GetStringList("security_group_names"), ElementsAre("db", "app"));
  EXPECT_EQ(d.Id(), idHash(expandAuthorizeSecurityGroupIngressInputList(d)));
  const auto& calls = f.cloud.calls;
  EXPECT_LT(std::ranges::find(calls, "AuthorizeSecurityGroupIngress app") - calls.begin(),
            std::ranges::find(calls, "RevokeSecurityGroupIngress web") - calls.begin());
}

// A group renamed in the same apply is the same group: a rule taken off it (dropped from the
// list, or deleted) is revoked under the group's new name, whether the rename landed before the
// update began or while it ran (between its describe and its revoke, or during its wait): the
// framework starts the call where the group is now and makes it again where the group went; a rule
// whose source was renamed is revoked naming the source as the cloud does; a dropped group that
// the list names under its new name is kept, and nothing is sent for it.
TEST(SecurityGroupRuleUpdate, AGroupRenamedInThisApplyIsFollowed) {
  const schema::Resource r = New();
  const auto info = schema::internal::BuildInfo(r, true, "skelvane_security_group_rule");
  const schema::Resource group = securitygroup::New();
  const std::string group_type(securitygroup::kType);
  const auto group_named = [&](const std::string& name) {
    schema::ResourceData g(group, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(g.Set("group_name", name).has_value());
    g.SetId(name);
    return g.State();
  };
  const Rule on_app = {"TCP", "IN", "80", "80", "0.0.0.0/0", "", ""};
  struct Case {
    const char* what;
    std::vector<std::string> planned;  // empty: the rule is deleted
    bool noted;                        // the group's rename is noted (this run renames it)
    // The request (and its count among those on the old name) that the rename lands during;
    // none: before the update began.
    const char* lands;
    int nth;
    std::vector<std::string> calls;  // the change requests sent
  };
  const std::vector<Case> cases = {
      {"dropped, renamed before", {"web"}, true, nullptr, 0, {"RevokeSecurityGroupIngress app2"}},
      {"dropped, renamed between the describe and the revoke",
       {"web"},
       true,
       "RevokeSecurityGroupIngress",
       1,
       {"RevokeSecurityGroupIngress app1", "RevokeSecurityGroupIngress app2"}},
      // The group is applying its rename while the rule's update waits for it.
      {"dropped, renamed during the wait before the revoke",
       {"web"},
       true,
       "DescribeSecurityGroups",
       2,
       {"RevokeSecurityGroupIngress app2"}},
      // The delete goes again whole where the groups are now: web may be revoked twice (the
      // second finds the rule gone), as its task's turn in the first call falls.
      {"deleted, renamed during the wait",
       {},
       true,
       "DescribeSecurityGroups",
       1,
       {"RevokeSecurityGroupIngress app2", "RevokeSecurityGroupIngress web"}},
      {"deleted, renamed before",
       {},
       true,
       nullptr,
       0,
       {"RevokeSecurityGroupIngress app2", "RevokeSecurityGroupIngress web"}},
      {"the list names the new name", {"web", "app2"}, true, nullptr, 0, {}},
      {"no rename known: the old name is gone for good", {"web"}, false, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({"web", "app1"});
    f.cloud.groups["web"].push_back(on_app);
    f.cloud.groups["app1"].push_back(on_app);
    schema::internal::NameLedger ledger;
    const cty::Value from = group_named("app1"), to = group_named("app2");
    // The group's apply: noted before its request, settled once it is answered.
    std::optional<schema::internal::NameLedger::Noted> noted;
    if (c.noted) noted = ledger.Expect(group_type, group, from, to);
    const auto lands = [&](Cloud& cloud) {
      cloud.Rename("app1", "app2");
      if (noted) ledger.Settle(*noted, group_type, group, from, to);
    };
    if (c.lands == nullptr) {
      lands(f.cloud);
    } else {
      f.cloud.meanwhile = [&, seen = 0](Cloud& cloud, const std::string& action,
                                        const std::string& g) mutable {
        if (action == c.lands && g == "app1" && ++seen == c.nth) lands(cloud);
      };
    }
    Attrs before = kWeb;
    before.groups = {"web", "app1"};
    Attrs planned = kWeb;
    planned.groups = c.planned;
    const cty::Value prior = Object(r, "sgrule-1", before);
    const cty::Value plan =
        c.planned.empty() ? cty::NullVal(info->type) : Object(r, "sgrule-1", planned);
    const auto applied = schema::internal::Apply(Deadline(std::chrono::minutes(1)), info, prior,
                                                 plan, plan, "", MetaOf(f), &ledger);
    ASSERT_FALSE(applied.diags.HasError()) << applied.diags[0].summary;
    std::vector<std::string> sent;
    for (const auto& call : f.cloud.calls) {
      if (call.starts_with("Revoke") || call.starts_with("Authorize")) sent.push_back(call);
    }
    // Each request the change sent (a delete made again may send one twice).
    std::ranges::sort(sent);
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    EXPECT_EQ(sent, c.calls);
    EXPECT_EQ(f.Rules("web"), c.planned.empty() ? 0u : 1u);
    const size_t left = !c.noted || c.planned.size() == 2 ? 1 : 0;
    EXPECT_EQ(f.Rules("app2"), left);
  }

  // The rule's source renamed: the revoke names it as the cloud does now.
  Fixture f({"web", "src1"});
  f.cloud.groups["web"].push_back({"TCP", "IN", "80", "80", "", "src1", ""});
  f.cloud.Rename("src1", "src2");
  schema::internal::NameLedger ledger;
  ledger.Settle(ledger.Expect(group_type, group, group_named("src1"), group_named("src2")),
                group_type, group, group_named("src1"), group_named("src2"));
  Attrs sourced = {.text = {{"source_security_group_name", "src1"}},
                   .ints = {{"from_port", 80}, {"to_port", 80}},
                   .groups = {"web"}};
  const auto deleted = schema::internal::Apply(
      Deadline(std::chrono::minutes(1)), info, Object(r, "sgrule-1", sourced),
      cty::NullVal(info->type), cty::NullVal(info->type), "", MetaOf(f), &ledger);
  ASSERT_FALSE(deleted.diags.HasError()) << deleted.diags[0].summary;
  EXPECT_EQ(f.Rules("web"), 0u);
  EXPECT_EQ(f.Count("RevokeSecurityGroupIngress web"), 1u);
}

sdk::computing::IpPermissions Perm(const char* protocol, std::optional<int> from,
                                   std::optional<int> to, const char* cidr) {
  sdk::computing::IpPermissions p;
  p.IpProtocol = protocol;
  p.InOut = "IN";
  p.FromPort = from;
  p.ToPort = to;
  p.IpRanges.emplace(1).front().CidrIp = cidr;
  p.Description = "from the cloud";
  return p;
}

sdk::computing::SecurityGroupInfo Group(const char* name,
                                        std::vector<sdk::computing::IpPermissions> perms) {
  sdk::computing::SecurityGroupInfo g;
  g.GroupName = name;
  g.IpPermissions = std::move(perms);
  return g;
}

// The rule must be on every listed group: one that lost it drops out of the list (a change to
// plan), a rule on no group is gone; only a present, empty group list means gone.
TEST(SecurityGroupRuleRead, EveryGroupIsCheckedAndOneThatLostTheRuleIsDrift) {
  const schema::Resource r = New();
  const cty::Value stored = Object(r, "sgrule-1", kWeb);
  const auto rule = Perm("TCP", 80, 80, "0.0.0.0/0");
  const auto other_port = Perm("TCP", 81, 81, "0.0.0.0/0");
  struct Case {
    const char* what;
    std::optional<std::vector<sdk::computing::SecurityGroupInfo>> groups;
    std::string id;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"both hold it",
       std::vector{Group("web", {other_port, rule}), Group("db", {rule})},
       "sgrule-1",
       {"web", "db"}},
      {"db lost it",
       std::vector{Group("web", {rule}), Group("db", {other_port})},
       "sgrule-1",
       {"web"}},
      {"web (the first) lost it",
       std::vector{Group("web", {}), Group("db", {rule})},
       "sgrule-1",
       {"db"}},
      {"the answer leaves db out", std::vector{Group("web", {rule})}, "sgrule-1", {"web"}},
      {"neither holds it", std::vector{Group("web", {other_port}), Group("db", {})}, "", {}},
      {"no group at all", std::vector<sdk::computing::SecurityGroupInfo>{}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sdk::computing::DescribeSecurityGroupsOutput out;
    out.SecurityGroupInfo = c.groups;
    schema::ResourceData d(r, stored);
    ASSERT_TRUE(flatten(d, &out).has_value());
    EXPECT_EQ(d.Id(), c.id);
    if (!c.id.empty()) {
      EXPECT_EQ(d.GetStringList("security_group_names"), c.names);
      EXPECT_EQ(d.GetString("description"), "from the cloud");
    }
  }
  sdk::computing::DescribeSecurityGroupsOutput absent;
  schema::ResourceData d(r, stored);
  EXPECT_EQ(flatten(d, &absent).error(),
            "failed reading: the answer holds no securityGroupInfo element");
  EXPECT_EQ(d.Id(), "sgrule-1");

  // After an import the ID becomes the rule's own; the import's attributes are matched.
  schema::ResourceData imported(r, cty::NullVal(cty::Type::Dynamic()));
  imported.SetId("IN_TCP_80_80_0.0.0.0/0_web_db");
  ASSERT_TRUE(populateSecurityGroupRuleFromImport(
                  imported, *validateSecurityGroupRuleImportString(imported.Id()))
                  .has_value());
  sdk::computing::DescribeSecurityGroupsOutput both;
  both.SecurityGroupInfo = std::vector{Group("web", {rule}), Group("db", {rule})};
  ASSERT_TRUE(flatten(imported, &both).has_value());
  Attrs described = kWeb;
  described.text.emplace_back("description", "from the cloud");
  EXPECT_EQ(imported.Id(),
            idHash(expandAuthorizeSecurityGroupIngressInputList(Planned(r, described))));

  // Over the wire: both groups gone (together, then each alone) forget the rule; another error
  // is reported.
  auto http = std::make_shared<ScriptedHttp>();
  for (int i = 0; i < 3; ++i) {
    http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.SecurityGroup"));
  }
  http->Then(403, ErrorAnswer("Client.SignatureDoesNotMatch"));
  const auto client = testing::ScriptedClient(http);
  schema::ResourceData gone(r, stored);
  EXPECT_TRUE(read(Context::Background(), gone, client).empty());
  EXPECT_EQ(gone.Id(), "");
  schema::ResourceData refused(r, stored);
  const auto diags = read(Context::Background(), refused, client);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed reading: "));
  EXPECT_EQ(refused.Id(), "sgrule-1");

  // One of several groups is gone: the others are described alone and the gone one is drift.
  Fixture f({"web"});
  f.cloud.groups["web"].push_back({"TCP", "IN", "80", "80", "0.0.0.0/0", "", ""});
  schema::ResourceData partly(r, stored);
  EXPECT_TRUE(read(Context::Background(), partly, f.client).empty());
  EXPECT_EQ(partly.Id(), "sgrule-1");
  EXPECT_THAT(partly.GetStringList("security_group_names"), ElementsAre("web"));
  f.cloud.groups.erase("web");
  EXPECT_TRUE(read(Context::Background(), partly, f.client).empty());
  EXPECT_EQ(partly.Id(), "");
}

TEST(SecurityGroupRuleDelete, RevokesEverywhereSkippingGoneRulesAndRetryingOthers) {
  const schema::Resource r = New();
  Fixture f({"web", "db"});
  f.cloud.groups["web"].push_back({"TCP", "IN", "80", "80", "0.0.0.0/0", "", ""});
  // db no longer holds the rule: its "not there" answer counts as done.
  schema::ResourceData d(r, Object(r, "sgrule-1", kWeb));
  EXPECT_TRUE(del(Deadline(std::chrono::minutes(1)), d, f.client).empty());
  EXPECT_EQ(d.Id(), "");
  EXPECT_EQ(f.Rules("web"), 0u);

  // A revoke that keeps failing is sent again until time runs out; the last error is named.
  Fixture stuck({"web", "db"});
  stuck.cloud.revoke_fails["web"] = "500:Server.InternalError";
  schema::ResourceData kept(r, Object(r, "sgrule-1", kWeb));
  const auto diags = del(Deadline(std::chrono::milliseconds(1800)), kept, stuck.client);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed deleting securityGroup rule: "));
  EXPECT_THAT(diags[0].summary, HasSubstr("Server.InternalError"));
  EXPECT_GE(stuck.Count("RevokeSecurityGroupIngress web"), 2u);
  EXPECT_EQ(kept.Id(), "sgrule-1");
}

// A revoke refused for good (a denial, a bad request) ends the delete at once: it is sent once and
// its error named, and the rule stays in the state.
TEST(SecurityGroupRuleDelete, ARevokeRefusedForGoodEndsAtOnce) {
  const schema::Resource r = New();
  for (const char* refusal :
       {"403:Client.UnauthorizedOperation", "400:Client.InvalidParameterValue.IpPermissions"}) {
    SCOPED_TRACE(refusal);
    Fixture f({"web", "db"});
    f.cloud.groups["web"].push_back({"TCP", "IN", "80", "80", "0.0.0.0/0", "", ""});
    f.cloud.revoke_fails["web"] = refusal;
    schema::ResourceData d(r, Object(r, "sgrule-1", kWeb));
    const auto diags = del(Deadline(std::chrono::seconds(20)), d, f.client);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed deleting securityGroup rule: "));
    EXPECT_THAT(diags[0].summary, HasSubstr(std::string(refusal).substr(4)));
    EXPECT_EQ(f.Count("RevokeSecurityGroupIngress web"), 1u);
    EXPECT_EQ(d.Id(), "sgrule-1");
  }
}

// Two rules on the same groups, listed in opposite orders and created at once: the groups' locks
// are taken together, sorted, so one rule's requests all come before the other's.
TEST(SecurityGroupRuleLocks, RulesSharingGroupsTakeTurns) {
  const schema::Resource r = New();
  Fixture f({"web", "db"});
  Attrs a = kWeb;
  Attrs b = kWeb;
  b.text = {{"cidr_ip", "10.0.0.0/8"}};
  b.groups = {"db", "web"};
  schema::ResourceData da = Planned(r, a);
  schema::ResourceData db = Planned(r, b);
  schema::Diagnostics diags_a, diags_b;
  std::thread ta([&] { diags_a = create(Deadline(std::chrono::minutes(1)), da, f.client); });
  std::thread tb([&] { diags_b = create(Deadline(std::chrono::minutes(1)), db, f.client); });
  ta.join();
  tb.join();
  ASSERT_TRUE(diags_a.empty());
  ASSERT_TRUE(diags_b.empty());
  // Each rule's calls form one run: describe, 2 x (wait, authorize, wait), read = 6 calls.
  std::vector<std::string> bodies;
  for (const auto& body : f.http->Bodies()) {
    if (body.find("Authorize") != std::string::npos) bodies.push_back(body);
  }
  ASSERT_EQ(bodies.size(), 4u);
  const auto cidr_of = [](const std::string& body) {
    return body.find("10.0.0.0") != std::string::npos;
  };
  EXPECT_EQ(cidr_of(bodies[0]), cidr_of(bodies[1]));
  EXPECT_EQ(cidr_of(bodies[2]), cidr_of(bodies[3]));
  EXPECT_EQ(f.Rules("web"), 2u);
}

TEST(SecurityGroupRuleSchema, LimitsAndMessages) {
  const schema::SchemaMap m = newSchema();
  struct Case {
    const char* attribute;
    cty::Value value;
    std::vector<std::string> errors;
  };
  for (const Case& c : std::vector<Case>{
           {"type", cty::StringVal("in"), {"expected type to be one of [IN OUT], got in"}},
           {"protocol", cty::StringVal("ESP"), {}},
           {"protocol",
            cty::StringVal("SSH"),
            {"expected protocol to be one of [ANY TCP UDP ICMP GRE ESP AH VRRP ICMPv6-all], got "
             "SSH"}},
           {"from_port",
            cty::NumberIntVal(65536),
            {"expected from_port to be in the range (0 - 65535), got 65536"}},
           {"source_security_group_name",
            cty::StringVal("a_very_long_name_x"),
            {"expected length of source_security_group_name to be in the range (1 - 15), got "
             "a_very_long_name_x",
             "invalid value for source_security_group_name (Enter the source_security_group_name "
             "within 1-15 characters [0-9a-zA-Z].)"}},
           {"cidr_ip", cty::StringVal("10.0.0.1"), {}},
           {"cidr_ip", cty::StringVal("10.0.0.0/16"), {}},
       }) {
    SCOPED_TRACE(c.attribute);
    const schema::Schema& s = m.at(c.attribute);
    std::vector<std::string> got;
    if (s.validate_func) {
      for (const auto& e : s.validate_func(c.value, c.attribute).errors) {
        got.push_back(schema::ShowValuePlaces(e, false));
      }
    } else {
      for (const auto& diag : s.validate_diag_func(c.value, cty::Path())) {
        got.push_back(schema::ShowValuePlaces(diag.summary, false));
      }
    }
    EXPECT_EQ(got, c.errors);
  }
  const schema::Schema& names = m.at("security_group_names");
  EXPECT_EQ(names.elem->validate_func(cty::StringVal("web-1"), "security_group_names").errors,
            std::vector<std::string>{"invalid value for security_group_names (Enter the "
                                     "security_group_names within 1-15 characters [0-9a-zA-Z].)"});
  EXPECT_EQ(names.min_items, 1);
  EXPECT_FALSE(names.force_new);
  EXPECT_EQ(m.at("cidr_ip").validate_diag_func(cty::StringVal("10.0.0.1/16"), cty::Path()).size(),
            2u);
}

}  // namespace
}  // namespace skelvane::provider::securitygrouprule
