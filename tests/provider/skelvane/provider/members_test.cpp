// Every type's plan-time look-up of its members (`Resource::members_differ`), for each attribute
// that names members: asked with the members the cloud lists it finds nothing to change, asked
// with one more, one fewer or another it finds a difference. A type whose schema names member
// attributes without a row here fails, so that a new look-up is called too.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema/resource_data.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/provider/provider.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace members_test {

using testing::Answer;
using testing::ScriptedHttp;
using Strings = std::vector<std::string>;

// A server's ID and the unique ID the cloud gives it.
struct Server {
  std::string id, unique;
};
// Two servers are enough for each case below: the first alone against both gives one more or one
// fewer, and the first against the second gives the same number with another name.
const std::vector<Server> kHeld = {{"web1", "u-web1"}, {"web2", "u-web2"}};

// The action names both wrapping elements, so "DescribeLoadBalancers" gives a
// DescribeLoadBalancersResponse around a DescribeLoadBalancersResult. The result is inserted as it
// stands, so callers pass well-formed XML.
std::string LbAnswer(const std::string& action, const std::string& result) {
  return "<?xml version=\"1.0\"?>\n<" + action + "Response><" + action + "Result>" + result + "</" +
         action + "Result><ResponseMetadata><RequestId>r-1</RequestId></ResponseMetadata></" +
         action + "Response>";
}
// With no servers the element is still there but empty, so the answer says "no members" rather
// than leaving the list out.
std::string Members(const std::vector<Server>& held) {
  std::string out = "<Instances>";
  for (const Server& s : held) out += "<member><InstanceId>" + s.id + "</InstanceId></member>";
  return out + "</Instances>";
}
// The name and both ports have to agree with the row's ID "lb01_80_80". The members stand beside
// the listener descriptions, as part of the balancer itself.
std::string LoadBalancer(const std::vector<Server>& held) {
  return LbAnswer("DescribeLoadBalancers",
                  "<LoadBalancerDescriptions><member><LoadBalancerName>lb01</LoadBalancerName>"
                  "<ListenerDescriptions><member><Listener><LoadBalancerPort>80</LoadBalancerPort>"
                  "<InstancePort>80</InstancePort></Listener></member></ListenerDescriptions>" +
                      Members(held) + "</member></LoadBalancerDescriptions>");
}
// Here the members sit inside the listener, unlike in LoadBalancer. One answer serves the
// balancer's row and the listener's row, whose ID "elb-1_HTTP_80_80" repeats the balancer ID,
// protocol and ports given here.
std::string Elb(const std::vector<Server>& held) {
  return LbAnswer("UlmixDescribeElasticLoadBalancers",
                  "<ElasticLoadBalancerDescriptions><member><ElasticLoadBalancerId>elb-1"
                  "</ElasticLoadBalancerId><ElasticLoadBalancerName>elb01"
                  "</ElasticLoadBalancerName><State>available</State>"
                  "<ElasticLoadBalancerListenerDescriptions><member><Listener><Protocol>HTTP"
                  "</Protocol><ElasticLoadBalancerPort>80</ElasticLoadBalancerPort><InstancePort>80"
                  "</InstancePort>" +
                      Members(held) +
                      "</Listener></member></ElasticLoadBalancerListenerDescriptions></member>"
                      "</ElasticLoadBalancerDescriptions>");
}
// Each item carries both IDs of a server, so the same answer serves the row that compares
// instance_id and the one that compares instance_unique_id.
std::string Rule(const std::vector<Server>& held) {
  std::string items;
  for (const Server& s : held) {
    items += "<item><instanceId>" + s.id + "</instanceId><instanceUniqueId>" + s.unique +
             "</instanceUniqueId></item>";
  }
  return Answer("UlmixDescribeSeparateInstanceRules",
                "<separateInstanceRulesInfo><item><separateInstanceRuleName>rule1"
                "</separateInstanceRuleName><instancesSet>" +
                    items + "</instancesSet></item></separateInstanceRulesInfo>");
}
// A volume holds one server at most: the first of `held`.
std::string Volume(const std::vector<Server>& held) {
  // Stays empty when no server is held: the answer then has no attachment set at all, and the
  // status below turns from "in-use" to "available" to match.
  std::string att;
  if (!held.empty()) {
    att = "<attachmentSet><item><instanceId>" + held[0].id + "</instanceId><instanceUniqueId>" +
          held[0].unique + "</instanceUniqueId><status>attached</status></item></attachmentSet>";
  }
  return Answer("DescribeVolumes",
                "<volumeSet><item><volumeId>vol1</volumeId><size>100</size><status>" +
                    std::string(held.empty() ? "available" : "in-use") + "</status>" + att +
                    "</item></volumeSet>");
}

// One member attribute of one type. The rows are filled by position, so a field added or moved
// here has to be moved in each initializer too; the two adjacent flags would swap without a
// compile error.
struct Row {
  const char* type;
  const char* attribute;  // names the members
  const char* id;
  std::vector<std::pair<const char*, const char*>> settings;  // what else the object holds
  bool unique;  // the attribute names servers by their unique IDs
  bool one;     // it names one server (a text), not a set
  std::function<std::string(const std::vector<Server>&)> answer;
};

// Built once, on the first call, and shared by both tests, so the reference stays valid while they
// run.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> out = {
        {"skelvane_elb",
         "instances",
         "elb-1",
         {{"elb_name", "elb01"}, {"protocol", "HTTP"}},
         false,
         false,
         Elb},
        {"skelvane_elb_listener",
         "instances",
         "elb-1_HTTP_80_80",
         {{"elb_id", "elb-1"}, {"protocol", "HTTP"}},
         false,
         false,
         Elb},
        {"skelvane_separate_instance_rule",
         "instance_id",
         "rule1",
         {{"name", "rule1"}},
         false,
         false,
         Rule},
        {"skelvane_separate_instance_rule",
         "instance_unique_id",
         "rule1",
         {{"name", "rule1"}},
         true,
         false,
         Rule},
        {"skelvane_volume", "instance_id", "vol1", {{"volume_id", "vol1"}}, false, true, Volume},
    };
    // A balancer and its listener read the same answer.
    for (const char* type : {"skelvane_load_balancer", "skelvane_load_balancer_listener"}) {
      // Both types take the same ID, made of the balancer's name and the two ports in the answer.
      out.push_back({type,
                     "instances",
                     "lb01_80_80",
                     {{"load_balancer_name", "lb01"}},
                     false,
                     false,
                     LoadBalancer});
    }
    return out;
  }();
  return rows;
}

// Looks among the ready resources first and builds a lazy one only if the type isn't there. An
// unknown type is recorded as a failure without stopping the caller, which gets a default
// resource.
schema::Resource ResourceOf(const schema::Provider& p, std::string_view type) {
  if (auto it = p.resources.find(type); it != p.resources.end()) return it->second;
  if (auto it = p.lazy_resources.find(type); it != p.lazy_resources.end()) return it->second();
  ADD_FAILURE() << "no resource type " << type;
  return {};
}

// Compares pairs of type and attribute as sets, so it fails both for a schema attribute without a
// row and for a row whose attribute the schema no longer names. A type with two member attributes
// needs two rows.
TEST(MembersDiffer, EveryTypeWithMemberAttributesHasItsRows) {
  const schema::Provider p = Provider();
  std::set<std::pair<std::string, std::string>> named, rows;
  const auto add = [&](const std::string& type, const schema::Resource& r) {
    for (const std::string& a : r.member_attributes) named.emplace(type, a);
  };
  for (const auto& [type, r] : p.resources) add(type, r);
  // A lazy resource has to be built before its member attributes can be read.
  for (const auto& [type, make] : p.lazy_resources) add(type, make());
  for (const Row& row : Rows()) rows.emplace(row.type, row.attribute);
  EXPECT_EQ(named, rows);
}

TEST(MembersDiffer, EachLookUpComparesTheCloudsMembersWithThePlannedOnes) {
  const schema::Provider p = Provider();
  for (const Row& row : Rows()) {
    const schema::Resource r = ResourceOf(p, row.type);
    // Stops the whole test at the first row without a look-up, before the call below could reach
    // an empty one.
    ASSERT_TRUE(r.members_differ) << row.type;
    // Turns servers into the names the attribute uses: kHeld becomes {"u-web1", "u-web2"} for a
    // row with `unique` set and {"web1", "web2"} for the others.
    const auto names = [&](const std::vector<Server>& servers) {
      Strings out;
      for (const Server& s : servers) out.push_back(row.unique ? s.unique : s.id);
      return out;
    };
    struct Case {
      const char* what;
      std::vector<Server> held;
      Strings planned;
      bool differ;
    };
    const std::vector<Server> first = {kHeld[0]};
    // "another" keeps the count equal, web1 held and web2 planned, so a look-up that compared only
    // sizes would fail it.
    std::vector<Case> cases = {
        {"the same", row.one ? first : kHeld, names(row.one ? first : kHeld), false},
        {"another", first, names({kHeld[1]}), true},
        {"held nowhere", {}, names(first), true},
    };
    // An attribute that names one server can't plan two, so the cases that differ in number are
    // for sets only.
    if (!row.one) {
      cases.push_back({"one more", first, names(kHeld), true});
      cases.push_back({"one fewer", kHeld, names(first), true});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(row.type) + " " + row.attribute + ": " + c.what);
      // A new script for each case, so the request count at the end belongs to this look-up alone.
      auto http = std::make_shared<ScriptedHttp>();
      http->Then(200, row.answer(c.held));
      auto set = std::make_shared<Client>();
      set->Computing =
          std::make_shared<const sdk::computing::Client>(testing::ScriptedClient(http));
      schema::ResourceData built(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : row.settings) ASSERT_TRUE(built.Set(k, v).has_value()) << k;
      if (row.one) {
        // Each case that a single-server row gets plans exactly one name, so front() has an
        // element to return.
        ASSERT_TRUE(built.Set(row.attribute, c.planned.front()).has_value());
      } else {
        ASSERT_TRUE(built.Set(row.attribute, c.planned).has_value());
      }
      built.SetId(row.id);
      // Made from the finished state, given twice, so the planned members and the ID must be set
      // on `built` before this line.
      const schema::ResourceData d(r, built.State(), built.State());
      const auto got = r.members_differ(Context::Background(), d, set);
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.differ);
      // The look-up must cost one request, whether or not it finds a difference.
      EXPECT_EQ(http->Bodies().size(), 1u);
    }
  }
}

}  // namespace members_test
}  // namespace skelvane::provider
