// The DevOps firewall group's callbacks against a scripted service (the waits, revoke before
// authorize, one request for all new rules, no rename request on create), the rule requests and
// the rule checks.
#include "provider/skelvane/resources/devops/devopsfirewallgroup/devopsfirewallgroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/schema/set.h"
#include "sdk/service/devops/types/firewallgroups.h"
#include "tests/provider/skelvane/resources/devops/devops_scripted.h"

namespace skelvane::provider::devopsfirewallgroup {
namespace {

using Strings = std::vector<std::string>;
using testing::ScriptedHttp;

// One rule as a test writes it. An empty string or a port of 0 stands for an attribute that is not
// set, and Object() turns it into a null.
struct Rule {
  std::string id = {}, protocol = {};
  int64_t port = 0;
  std::string cidr = {}, description = {};
};

// Maps "" to a null string, so an omitted attribute differs from one set to the empty string.
cty::Value Text(const std::string& s) {
  return s.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(s);
}

// Builds a state with the given rules; an empty id gives a null object, meaning no such state.
cty::Value Object(const schema::Resource& r, const std::string& id, const std::string& name,
                  const std::vector<Rule>& rules) {
  if (id.empty()) return cty::NullVal(cty::Type::Dynamic());
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("name", name).has_value());
  // The set hashes its elements with the function derived from the resource's own "rule" schema,
  // so elements built here are comparable with those the callbacks store.
  schema::Set set(schema::SetHashFor(r.schema.at("rule")));
  for (const Rule& rule : rules) {
    // Each element carries all five attributes, null where unset. kPing, for example, becomes an
    // object whose id and port are null.
    set.Add(cty::ObjectVal(
        {{"cidr_ip", Text(rule.cidr)},
         {"description", Text(rule.description)},
         {"id", Text(rule.id)},
         {"port", rule.port ? cty::NumberIntVal(rule.port) : cty::NullVal(cty::Type::Number())},
         {"protocol", Text(rule.protocol)}}));
  }
  EXPECT_TRUE(d.Set("rule", set).has_value());
  d.SetId(id);
  return d.State();
}

// The service's answer for the group. The rules argument is raw JSON placed between the brackets,
// so a caller with several rules supplies the commas. The name is fixed to "fw1"; an answer under
// another name has to be written out, as the rename test does.
std::string Group(const std::string& state, const std::string& rules = "") {
  return R"({"firewallGroup":{"firewallGroupName":"fw1","availabilityZone":"east-11",)"
         R"("description":"","state":")" +
         state + R"(","rules":[)" + rules + "]}}";
}

const Rule kSsh{.protocol = "TCP", .port = 22, .cidr = "10.0.0.0/16"};
const Rule kPing{.protocol = "ICMP", .cidr = "192.0.2.1", .description = "ping"};
// The same rules as kSsh and kPing as the service reports them, with an ID and a state added.
// Their other values must stay equal to the constants above, or the read-back comparison in the
// create test fails.
constexpr char kSshJson[] =
    R"({"id":"1","protocol":"TCP","port":22,"cidrIp":"10.0.0.0/16","state":"APPLIED"})";
constexpr char kPingJson[] =
    R"({"id":"2","protocol":"ICMP","cidrIp":"192.0.2.1","description":"ping","state":"APPLIED"})";

TEST(DevOpsFirewallGroupCreate, WaitsAuthorizesOnceAndReads) {
  static const schema::Resource r = New();
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()),
                         Object(r, "x", "fw1", {kSsh, kPing}));
  d.MarkNewResource();
  auto http = std::make_shared<ScriptedHttp>();
  // The answers in order: the POST, two polls of the first wait (still applying, then applied),
  // the rules request, one poll of the second wait, and the closing read. Authorizing starts only
  // after the group is applied.
  http->Then(200, Group("APPLYING"));
  http->Then(200, Group("APPLYING"));
  http->Then(200, Group("APPLIED"));
  http->Then(200, Group("APPLYING"));
  http->Then(200, Group("APPLIED", std::string(kSshJson) + "," + kPingJson));
  http->Then(200, Group("APPLIED", std::string(kSshJson) + "," + kPingJson));
  const auto diags = createFirewallGroup(testing::Within(std::chrono::seconds(30)), d,
                                         testing::ScriptedDevOps(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(http->Requests(),
            (Strings{"POST /v1/firewallGroups", "GET /v1/firewallGroups/fw1",
                     "GET /v1/firewallGroups/fw1", "POST /v1/firewallGroups/fw1/rules",
                     "GET /v1/firewallGroups/fw1", "GET /v1/firewallGroups/fw1"}));
  EXPECT_EQ(http->Bodies()[0], R"({"description":"","firewallGroupName":"fw1"})");
  // Bodies share their index with the requests, so 3 is the rules request. Each rule is looked for
  // separately, which leaves their order in the array open. The braces in the expected text also
  // prove that unset members are left out: no description for TCP, no port for ICMP.
  const std::string rules = http->Bodies()[3];
  EXPECT_THAT(rules,
              ::testing::HasSubstr(R"({"cidrIp":"10.0.0.0/16","port":22,"protocol":"TCP"})"));
  EXPECT_THAT(rules, ::testing::HasSubstr(
                         R"({"cidrIp":"192.0.2.1","description":"ping","protocol":"ICMP"})"));
  const auto stored = d.GetSet("rule").List();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(d.Id(), "fw1");
  // The read-back rules are the configured elements, with the service's IDs.
  EXPECT_TRUE(
      d.GetSet("rule").Contains(Object(r, "x", "fw1", {kSsh}).GetAttr("rule").Elements()[0]));
}

// An edited rule is revoked under its old ID (waited out of REVOKING) and authorized anew; a
// removed one is only revoked; a rename follows the rule changes.
TEST(DevOpsFirewallGroupUpdate, RevokeThenAuthorizeThenRename) {
  static const schema::Resource r = New();
  Rule ssh_old = kSsh, ping_old = kPing;
  // The prior rules carry the service's IDs because the revoke request names rules by ID.
  ssh_old.id = "1";
  ping_old.id = "2";
  // The new description makes this a different set element from ssh_old, so an edit appears as one
  // removed rule and one added rule. It has no ID yet; the service gives it "3" in the last
  // answer.
  Rule ssh_new = kSsh;
  ssh_new.description = "admins";
  schema::ResourceData d(r, Object(r, "fw1", "fw1", {ssh_old, ping_old}),
                         Object(r, "fw1", "fw2", {ssh_new}));
  auto http = std::make_shared<ScriptedHttp>();
  // Answers the revoke; the next two answer its wait. The first poll still lists rule 1 as
  // REVOKING, and the second shows the group applied with no rules left. After that come the
  // authorize answer, its wait, the rename and the closing read.
  http->Then(200, Group("APPLYING"));
  http->Then(200, Group("APPLYING", R"({"id":"1","state":"REVOKING"})"));
  http->Then(200, Group("APPLIED"));
  http->Then(200, Group("APPLYING"));
  http->Then(200, Group("APPLIED"));
  http->Then(200, Group("APPLIED"));
  http->Then(
      200,
      R"({"firewallGroup":{"firewallGroupName":"fw2","state":"APPLIED","rules":[{"id":"3","protocol":"TCP","port":22,"cidrIp":"10.0.0.0/16","description":"admins"}]}})");
  const auto diags = updateFirewallGroup(testing::Within(std::chrono::seconds(30)), d,
                                         testing::ScriptedDevOps(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  const Strings requests = http->Requests();
  ASSERT_EQ(requests.size(), 7u);
  // Either order of the two IDs is accepted, since they come from a set; %2C is the encoded comma.
  EXPECT_THAT(requests[0], ::testing::AnyOf("DELETE /v1/firewallGroups/fw1/rules?ids=1%2C2",
                                            "DELETE /v1/firewallGroups/fw1/rules?ids=2%2C1"));
  // The remaining order is fixed. The rename is still sent to the old name fw1, and the read after
  // it has to ask for fw2.
  EXPECT_EQ(Strings(requests.begin() + 1, requests.end()),
            (Strings{"GET /v1/firewallGroups/fw1", "GET /v1/firewallGroups/fw1",
                     "POST /v1/firewallGroups/fw1/rules", "GET /v1/firewallGroups/fw1",
                     "PUT /v1/firewallGroups/fw1", "GET /v1/firewallGroups/fw2"}));
  EXPECT_EQ(
      http->Bodies()[3],
      R"({"rules":[{"cidrIp":"10.0.0.0/16","description":"admins","port":22,"protocol":"TCP"}]})");
  EXPECT_EQ(http->Bodies()[5], R"({"changedFirewallGroupName":"fw2","description":""})");
  EXPECT_EQ(d.Id(), "fw2");
  ASSERT_EQ(d.GetSet("rule").Len(), 1u);
  EXPECT_EQ(schema::ElementString(d.GetSet("rule").List()[0], "id"), "3");
}

// The gone-wait polls through failures other than the not-found code; a failed read of the
// applied wait ends it at once.
TEST(DevOpsFirewallGroupWaits, DeleteAndApplied) {
  static const schema::Resource r = New();
  schema::ResourceData d(r, Object(r, "fw1", "fw1", {}));
  auto http = std::make_shared<ScriptedHttp>();
  // Answers the DELETE itself. The wait then takes the 500 and the DELETING answer as reasons to
  // poll again, and ends at the 404 with the not-found code.
  http->Then(200, Group("DELETING"));
  http->Then(500, testing::JsonError("Server.InternalError"));
  http->Then(200, Group("DELETING"));
  http->Then(404, testing::JsonError("Client.InvalidParameterNotFound.FirewallGroup"));
  auto diags = deleteFirewallGroup(testing::Within(std::chrono::seconds(30)), d,
                                   testing::ScriptedDevOps(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "");

  // The second half creates a group whose first poll is refused.
  schema::ResourceData n(r, cty::NullVal(cty::Type::Dynamic()), Object(r, "x", "fw1", {}));
  n.MarkNewResource();
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, Group("APPLYING"));
  http->Then(403, testing::JsonError("Client.AuthFailure"));
  diags = createFirewallGroup(testing::Within(std::chrono::seconds(30)), n,
                              testing::ScriptedDevOps(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary,
              ::testing::StartsWith("failed to wait until the DevOps firewall group became "
                                    "available: operation error devops: GetFirewallGroup"));
  // The POST succeeded, so the group exists and its ID has to survive the failed wait. The two
  // requests counted next are that POST and the single refused poll.
  EXPECT_EQ(n.Id(), "fw1");
  EXPECT_EQ(http->Requests().size(), 2u);
}

TEST(DevOpsFirewallGroupSchema, RuleChecks) {
  const schema::SchemaMap s = newSchema();
  const auto& block = s.at("rule").elem_resource->schema;
  struct Case {
    const char* field;
    cty::Value value;
    // The exact summaries expected, in order; an empty list means that the value is accepted.
    Strings summaries;
    // Compared with the first diagnostic alone, and skipped when empty.
    std::string detail;
  };
  for (const Case& c : std::vector<Case>{
           {"protocol", cty::StringVal("TCP"), {}, ""},
           {"protocol",
            cty::StringVal("tcp"),
            {"wrong value"},
            R"("tcp" is neither "TCP" nor "ICMP".)"},
           {"port", cty::NumberIntVal(443), {}, ""},
           {"port", cty::NumberIntVal(80), {"wrong value"}, "80 is neither 22 nor 443."},
           {"cidr_ip", cty::StringVal("10.0.0.0/16"), {}, ""},
           {"cidr_ip", cty::StringVal("192.0.2.1"), {}, ""},
           {"cidr_ip",
            cty::StringVal("10.0.0.1/16"),
            {R"("10.0.0.1/16" is not a valid CIDR block; did you mean "10.0.0.0/16"?)",
             R"("10.0.0.1/16" is not a valid IPAddress)"},
            ""},
       }) {
    const auto diags = block.at(c.field).validate_diag_func(c.value, {});
    Strings summaries;
    for (const auto& diag : diags) summaries.push_back(schema::ShowValuePlaces(diag.summary, false));
    EXPECT_EQ(summaries, c.summaries) << c.field;
    if (!c.detail.empty() && !diags.empty()) {
      EXPECT_EQ(schema::ShowValuePlaces(diags[0].detail, false), c.detail);
    }
  }
  // A rule's description counts characters, not bytes.
  const auto& description = block.at("description").validate_diag_func;
  std::string forty, forty_one;
  // Each round appends one character of three UTF-8 bytes, so forty holds 40 characters in 120
  // bytes and must pass. The added "x" makes 41 characters, which must give one diagnostic. A
  // limit counted in bytes would reject the first string too.
  for (int i = 0; i < 40; ++i) forty += "\xe3\x81\x82";
  forty_one = forty + "x";
  EXPECT_TRUE(description(cty::StringVal(forty), {}).empty());
  EXPECT_EQ(description(cty::StringVal(forty_one), {}).size(), 1u);
}

TEST(DevOpsFirewallGroupExpanders, RequestRules) {
  static const schema::Resource r = New();
  // Takes the element out of a built state, so the expander gets a rule with null attributes, as
  // in a plan. kPing is used because it has a description and no port.
  const cty::Value rule = Object(r, "x", "fw1", {kPing}).GetAttr("rule").Elements()[0];
  const auto req = expandRequestRules(rule);
  EXPECT_EQ(req.CidrIp, "192.0.2.1");
  EXPECT_EQ(req.Protocol, "ICMP");
  EXPECT_EQ(req.Description, "ping");
  EXPECT_FALSE(req.Port);  // no port, no member
}

}  // namespace
}  // namespace skelvane::provider::devopsfirewallgroup
