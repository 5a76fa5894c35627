// The DB security group's rule update (shared with the NAS group): what the state holds when a
// step fails half-way, the wait that holds while a revoked rule shows "revoking", and the read of
// answers that lack what it needs.
#include "provider/skelvane/resources/rdb/dbsecuritygroup/dbsecuritygroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "provider/skelvane/internal/ingressrules/ingressrules.h"
#include "provider/skelvane/resources/nas/nassecuritygroup/nassecuritygroup.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/types/securitygroups.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::dbsecuritygroup {
namespace {

using ::testing::HasSubstr;
using testing::QueryAnswer;
using testing::QueryErrorAnswer;
using testing::ScriptedHttp;
using ::testing::StartsWith;

const Context& Deadline() {
  static const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::hours(1));
  return ctx;
}

// A describe answer of group `name` with its address and computing-group entries.
std::string Described(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& ranges,
                      const std::vector<std::pair<std::string, std::string>>& groups = {}) {
  std::string body = "<DBSecurityGroups><DBSecurityGroup><DBSecurityGroupName>" + name +
                     "</DBSecurityGroupName><UlmixAvailabilityZone>east-11"
                     "</UlmixAvailabilityZone><IPRanges>";
  for (const auto& [cidr, status] : ranges) {
    body += "<IPRange><CIDRIP>" + cidr + "</CIDRIP><Status>" + status + "</Status></IPRange>";
  }
  body += "</IPRanges><EC2SecurityGroups>";
  for (const auto& [group, status] : groups) {
    body += "<EC2SecurityGroup><EC2SecurityGroupName>" + group + "</EC2SecurityGroupName><Status>" +
            status + "</Status></EC2SecurityGroup>";
  }
  body += "</EC2SecurityGroups></DBSecurityGroup></DBSecurityGroups>";
  return QueryAnswer("DescribeDBSecurityGroups", body);
}

class DbSecurityGroup : public ::testing::Test {
 protected:
  const schema::Resource r = New();

  cty::Value Rules(const std::vector<std::string>& cidrs) {
    std::vector<cty::Value> els;
    for (const auto& c : cidrs) els.push_back(ingressrules::RuleElement(c, ""));
    if (els.empty()) {
      return cty::SetValEmpty(cty::Type::Object(
          {{"cidr_ip", cty::Type::String()}, {"security_group_name", cty::Type::String()}}));
    }
    return cty::SetVal(std::move(els));
  }
  cty::Value Object(const std::vector<std::string>& cidrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(d.Set("group_name", "dbfw").has_value());
    EXPECT_TRUE(d.Set("availability_zone", "east-11").has_value());
    EXPECT_TRUE(d.Set("rule", Rules(cidrs)).has_value());
    d.SetId("dbfw");
    return d.State();
  }
  static std::vector<std::string> Cidrs(const schema::ResourceData& d) {
    std::vector<std::string> out;
    for (const cty::Value& el : d.GetSet("rule").List()) {
      out.push_back(schema::ElementString(el, "cidr_ip"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A rule that names an address and a group at once never settles: refused at plan, for the DB
// and the NAS group alike.
TEST_F(DbSecurityGroup, ARuleWithAnAddressAndAGroupIsRefusedAtPlan) {
  const auto rule = [](cty::Value cidr, cty::Value group) {
    return cty::ObjectVal(
        {{"cidr_ip", std::move(cidr)}, {"security_group_name", std::move(group)}});
  };
  const cty::Value none = cty::NullVal(cty::Type::String());
  struct Case {
    const char* what;
    cty::Value rules;
    bool refused;
  };
  for (const Case& c : std::vector<Case>{
           {"one each",
            cty::SetVal(
                {rule(cty::StringVal("10.0.0.0/24"), none), rule(none, cty::StringVal("web"))}),
            false},
           {"both in one",
            cty::SetVal({rule(cty::StringVal("10.0.0.0/24"), none),
                         rule(cty::StringVal("10.1.0.0/24"), cty::StringVal("web"))}),
            true},
       }) {
    SCOPED_TRACE(c.what);
    for (const schema::Resource& type : {r, nassecuritygroup::New()}) {
      const auto object = [&](const cty::Value& rules) {
        schema::ResourceData d(type, cty::NullVal(cty::Type::Dynamic()));
        EXPECT_TRUE(d.Set("group_name", "fw").has_value());
        EXPECT_TRUE(d.Set("availability_zone", "east-11").has_value());
        EXPECT_TRUE(d.Set("rule", rules).has_value());
        d.SetId("fw");
        return d.State();
      };
      schema::ResourceData planned(type, object(Rules({})), object(c.rules));
      schema::ResourceDiff diff(planned.core());
      const auto diags = type.customize_diff(Deadline(), diff, nullptr);
      if (!c.refused) {
        EXPECT_TRUE(diags.empty()) << diags[0].summary;
        continue;
      }
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(diags[0].summary,
                "a rule names either cidr_ip or security_group_name, not both: got cidr_ip "
                "\"10.1.0.0/24\" and security_group_name \"web\"; write them as two rules");
      EXPECT_EQ(diags[0].attribute_path, cty::Path().Attr("rule"));
    }
  }
}

// Four new rules, the third refused: the state holds the kept rule and the two rules that were
// authorized and awaited, nothing of the rules after the failure.
TEST_F(DbSecurityGroup, AFailedAuthorizeKeepsWhatTheCloudHolds) {
  const std::vector<std::string> added = {"10.0.1.0/24", "10.0.2.0/24", "10.0.3.0/24",
                                          "10.0.4.0/24"};
  std::vector<std::string> after = added;
  after.push_back("10.0.0.0/24");
  schema::ResourceData d(r, Object({"10.0.0.0/24"}), Object(after));
  // The additions in the order the update takes them.
  const auto hash = schema::SetHashFor(r.schema.find("rule")->second);
  std::vector<std::string> order;
  for (const auto& el : schema::Set::FromValue(Rules(added), hash).List()) {
    order.push_back(schema::ElementString(el, "cidr_ip"));
  }
  auto http = std::make_shared<ScriptedHttp>();
  for (int i = 0; i < 2; ++i) {
    http->Then(200, QueryAnswer("AuthorizeDBSecurityGroupIngress", ""));
    http->Then(200, Described("dbfw", {{"10.0.0.0/24", "authorized"}, {order[i], "authorized"}}));
  }
  http->Then(400, QueryErrorAnswer("Client.AuthorizationAlreadyExists"));
  const auto diags = update(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, StartsWith("failed updating db security group to create rule: "));
  std::vector<std::string> held = {"10.0.0.0/24", order[0], order[1]};
  std::sort(held.begin(), held.end());
  EXPECT_EQ(Cidrs(d), held);
  // Both rule members go out, the unset one empty.
  EXPECT_THAT(http->Bodies()[0], HasSubstr("CIDRIP=" + order[0].substr(0, 8)));
  EXPECT_THAT(http->Bodies()[0], HasSubstr("EC2SecurityGroupName=&"));
}

// A revoked rule holds the update while its entry shows "revoking"; an entry that shows another
// status, or is gone, ends the wait; a describe that fails ends it with its error.
TEST_F(DbSecurityGroup, RevokedRuleWait) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> describes;
    std::string error;  // "" = the update goes on to the read
  };
  for (const Case& c : std::vector<Case>{
           {"revoking, then gone",
            {{200, Described("dbfw", {{"10.0.0.0/24", "revoking"}})}, {200, Described("dbfw", {})}},
            ""},
           {"still authorized", {{200, Described("dbfw", {{"10.0.0.0/24", "authorized"}})}}, ""},
           {"a server error, then gone",
            {{500, QueryErrorAnswer("Server.InternalError")}, {200, Described("dbfw", {})}},
            ""},
           {"describe refused",
            {{403, QueryErrorAnswer("Client.UnauthorizedOperation")}},
            "failed wait db security group available: "},
           {"no group list",
            {{200, QueryAnswer("DescribeDBSecurityGroups", "")}},
            "failed wait db security group available: the answer holds no DBSecurityGroups "
            "element"},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, QueryAnswer("RevokeDBSecurityGroupIngress", ""));
    for (const auto& [status, body] : c.describes) http->Then(status, body);
    http->Then(200, Described("dbfw", {}));  // the read
    schema::ResourceData d(r, Object({"10.0.0.0/24"}), Object({}));
    const auto diags = update(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
      EXPECT_EQ(Cidrs(d), std::vector<std::string>{});
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    }
  }
}

// Rules come back as the address entries, then the computing-group entries, each with the other
// member unset; only the not-found code or a present, empty list mean gone.
TEST_F(DbSecurityGroup, Read) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"rules", 200,
            Described("dbfw", {{"10.0.0.0/24", "authorizing"}}, {{"webfw", "revoking"}}), "dbfw",
            ""},
           {"empty list", 200, QueryAnswer("DescribeDBSecurityGroups", "<DBSecurityGroups/>"), "",
            ""},
           {"not-found code", 404,
            QueryErrorAnswer("Client.InvalidParameterNotFound.DBSecurityGroup"), "", ""},
           {"no list element", 200, QueryAnswer("DescribeDBSecurityGroups", ""), "dbfw",
            "failed reading: the answer holds no DBSecurityGroups element"},
           {"another group", 200, Described("other", {}), "dbfw",
            "unable to find db security group within: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Object({}));
    const auto diags = read(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    }
  }
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("dbfw", {{"10.0.0.0/24", "authorized"}}, {{"webfw", "authorized"}}));
  schema::ResourceData d(r, Object({}));
  ASSERT_TRUE(read(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http)).empty());
  const auto rules = d.GetSet("rule").List();
  ASSERT_EQ(rules.size(), 2u);
  for (const auto& el : rules) {
    EXPECT_NE(el.GetAttr("cidr_ip").IsNull(), el.GetAttr("security_group_name").IsNull());
  }
}

}  // namespace
}  // namespace skelvane::provider::dbsecuritygroup
