// The router's request building and what its read makes of the cloud's answers: the interfaces
// as configured (by LAN ID or name, after an import, on the common networks with the DHCP
// default) and the answers that lack what the read needs.
#include "provider/skelvane/resources/network/router/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema/set.h"
#include "sdk/service/computing/types/routers.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::router {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

struct Nic {
  std::string network_id{}, network_name{}, ip_address{};
  bool dhcp = true;
};

class Router : public ::testing::Test {
 protected:
  void SetUp() override { modifyPause = std::chrono::nanoseconds::zero(); }
  void TearDown() override { modifyPause = std::chrono::seconds(3); }

  const schema::Resource r = New();

  cty::Value Element(const Nic& n) {
    auto text = [](const std::string& s) {
      return s.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(s);
    };
    return cty::ObjectVal({{"network_id", text(n.network_id)},
                           {"network_name", text(n.network_name)},
                           {"ip_address", text(n.ip_address)},
                           {"dhcp", cty::BoolVal(n.dhcp)},
                           {"dhcp_options_id", text("")},
                           {"dhcp_config_id", text("")}});
  }
  schema::ResourceData Data(const std::string& id, const std::vector<Nic>& nics) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    schema::Set set(schema::SetHashFor(r.schema.find("network_interface")->second));
    for (const Nic& n : nics) set.Add(Element(n));
    EXPECT_TRUE(d.Set("network_interface", set).has_value());
    EXPECT_TRUE(d.Set("type", "small").has_value());
    EXPECT_TRUE(d.Set("accounting_type", "2").has_value());
    d.SetId(id);
    return d;
  }
  // The state's interfaces as (network_id, network_name, ip_address, dhcp) rows.
  std::vector<std::string> Rows(const schema::ResourceData& d) {
    std::vector<std::string> out;
    for (const cty::Value& el : d.GetSet("network_interface").List()) {
      auto text = [&](const char* k) {
        const cty::Value v = el.GetAttr(k);
        return v.IsNull() ? std::string("-") : std::string(v.AsString());
      };
      out.push_back(text("network_id") + "|" + text("network_name") + "|" + text("ip_address") +
                    "|" + (el.GetAttr("dhcp").AsBool() ? "dhcp" : "static"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string Described(const std::string& id, const std::string& nics) {
  return Answer("UlmixDescribeRouters",
                "<routerSet><item><routerId>" + id +
                    "</routerId><routerName>edge</routerName><state>available</state>"
                    "<accountingType>1</accountingType><nextMonthAccountingType>2"
                    "</nextMonthAccountingType><type>small</type><networkInterfaceSet>" +
                    nics + "</networkInterfaceSet></item></routerSet>");
}

TEST_F(Router, CreateSendsUnsetTextsEmptyAndEveryInterfaceMember) {
  const auto d = Data("", {{.network_name = "lanone"}});
  EXPECT_EQ(testing::FormBody(expandUlmixCreateRouterInput(d)),
            "AccountingType=2&AvailabilityZone=&Description=&NetworkInterface.1.Dhcp=true&"
            "NetworkInterface.1.DhcpConfigId=&NetworkInterface.1.DhcpOptionsId=&"
            "NetworkInterface.1.IpAddress=&NetworkInterface.1.NetworkId=&"
            "NetworkInterface.1.NetworkName=lanone&RouterName=&Type=small");
}

// Each interface comes back as it was configured: the common networks by ID with the reported
// DHCP flag (the default when the cloud leaves it out, so that the plan converges), a LAN named
// by name without its ID, a LAN named by ID without its name; after an import (nothing
// configured) every LAN interface comes back with all the answer holds, its ID and its name.
TEST_F(Router, ReadRecordsInterfacesAsConfigured) {
  const std::string nics =
      "<item><networkId>net-COMMON_GLOBAL</networkId><ipAddress>203.0.113.5</ipAddress></item>"
      "<item><networkId>net-COMMON_PRIVATE</networkId><dhcp>false</dhcp></item>"
      "<item><networkId>net-1</networkId><networkName>lanone</networkName>"
      "<ipAddress>10.0.0.1</ipAddress><dhcp>true</dhcp></item>"
      "<item><networkId>net-2</networkId><networkName>lantwo</networkName>"
      "<ipAddress>10.0.1.1</ipAddress></item>";
  struct Case {
    const char* what;
    std::vector<Nic> configured;
    std::vector<std::string> rows;
  };
  for (const Case& c : std::vector<Case>{
           {"configured",
            {{.network_id = "net-COMMON_GLOBAL"},
             {.network_id = "net-COMMON_PRIVATE", .dhcp = false},
             {.network_name = "lanone"},
             {.network_id = "net-2", .ip_address = "10.0.1.1", .dhcp = false}},
            {"-|lanone|-|dhcp", "net-2|-|10.0.1.1|static", "net-COMMON_GLOBAL|-|-|dhcp",
             "net-COMMON_PRIVATE|-|-|static"}},
           {"imported",
            {},
            {"net-1|lanone|10.0.0.1|dhcp", "net-2|lantwo|10.0.1.1|static",
             "net-COMMON_GLOBAL|-|-|dhcp", "net-COMMON_PRIVATE|-|-|static"}},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("router-1", nics));
    auto d = Data("router-1", c.configured);
    ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
    EXPECT_EQ(Rows(d), c.rows);
    EXPECT_EQ(d.GetString("public_ip_address"), "203.0.113.5");
    EXPECT_EQ(d.GetString("accounting_type"), "2");  // next month's, not this month's
    EXPECT_EQ(d.GetString("name"), "edge");
  }
}

// Two interfaces on one LAN, written one by ID and one by name, are told apart by their
// addresses (one that gives none takes the address the cloud chose): each comes back as written.
TEST_F(Router, TwoInterfacesOnOneLanComeBackAsWritten) {
  const std::string nics =
      "<item><networkId>net-1</networkId><networkName>lanone</networkName>"
      "<ipAddress>10.0.0.1</ipAddress></item>"
      "<item><networkId>net-1</networkId><networkName>lanone</networkName>"
      "<ipAddress>10.0.0.2</ipAddress></item>";
  for (const char* by_name_ip : {"10.0.0.2", ""}) {
    SCOPED_TRACE(by_name_ip);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("router-1", nics));
    auto d = Data("router-1", {{.network_name = "lanone", .ip_address = by_name_ip, .dhcp = false},
                               {.network_id = "net-1", .ip_address = "10.0.0.1", .dhcp = false}});
    ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
    EXPECT_EQ(Rows(d), (std::vector<std::string>{
                           std::string("-|lanone|") + (*by_name_ip ? by_name_ip : "-") + "|static",
                           "net-1|-|10.0.0.1|static"}));
  }
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another router first, keep the resource with an error; a create answer without the new ID
// fails instead of recording an empty one.
TEST_F(Router, AnswersWithoutWhatTheReadNeeds) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  for (const Case& c : std::vector<Case>{
           {"empty list", 200, Answer("UlmixDescribeRouters", "<routerSet/>"), "", ""},
           {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.RouterId"), "", ""},
           {"no list element", 200, Answer("UlmixDescribeRouters", ""), "router-1",
            "failed reading router: the answer holds no routerSet element"},
           {"another router", 200, Described("router-2", ""), "router-1",
            "unable to find router within: []types.RouterSetOfUlmixDescribeRouters{"},
           {"server error", 500, ErrorAnswer("Server.InternalError"), "router-1",
            "failed reading router: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    auto d = Data("router-1", {});
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }

  // An answer without the ID may come from a create that made the router: without a name nothing
  // proves which, so the state keeps none and the error names the one new since the request.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("router-8", ""));
  http->Then(200, Answer("UlmixCreateRouter", "<router><routerName>x</routerName></router>"));
  http->Then(200,
             Answer("UlmixDescribeRouters",
                    "<routerSet><item><routerId>router-8</routerId></item>"
                    "<item><routerId>router-9</routerId><type>small</type>"
                    "<nextMonthAccountingType>2</nextMonthAccountingType><networkInterfaceSet>"
                    "<item><networkId>net-COMMON_GLOBAL</networkId></item></networkInterfaceSet>"
                    "</item></routerSet>"));
  auto d = Data("", {{.network_id = "net-COMMON_GLOBAL"}});
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
  const auto diags = create(ctx, d, testing::ScriptedClient(http), testing::NewRun());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "failed creating router: the answer holds no routerId element");
  EXPECT_EQ(d.Id(), "");
  EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("`terraform import <ADDRESS> router-9`"));
  EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("router-8")));
}

// A router that is gone (not-found code or a present, empty list) before or while the delete
// waits for it leaves nothing to delete: the delete ends without a delete call.
TEST_F(Router, DeleteOfAGoneRouterIsDone) {
  const std::string configuring =
      Answer("UlmixDescribeRouters",
             "<routerSet><item><routerId>router-1</routerId><state>configuring</state></item>"
             "</routerSet>");
  const std::string empty = Answer("UlmixDescribeRouters", "<routerSet/>");
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> answers;
  };
  for (const Case& c : std::vector<Case>{
           {"empty list", {{200, empty}}},
           {"not-found code", {{400, ErrorAnswer("Client.InvalidParameterNotFound.RouterId")}}},
           {"gone while waited for", {{200, configuring}, {200, empty}}},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    auto d = Data("router-1", {});
    const Context ctx =
        Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
    const auto diags = del(ctx, d, testing::ScriptedClient(http));
    EXPECT_TRUE(diags.empty()) << (diags.empty() ? "" : diags[0].summary);
    EXPECT_EQ(d.Id(), "");
    EXPECT_EQ(http->Bodies().size(), c.answers.size());
  }
}

// The group the answer holds: none when the list is empty (removed outside Terraform, so the
// plan shows it), unchanged when the answer has no list.
TEST_F(Router, SecurityGroupAsTheAnswerHoldsIt) {
  for (const auto& [groups, want] : std::vector<std::pair<std::string, std::string>>{
           {"<groupSet/>", ""},
           {"<groupSet><item><groupId>fw2</groupId></item></groupSet>", "fw2"},
           {"", "fw"}}) {
    SCOPED_TRACE(groups);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200,
               Answer("UlmixDescribeRouters", "<routerSet><item><routerId>router-1</routerId>" +
                                                  groups + "</item></routerSet>"));
    auto d = Data("router-1", {});
    ASSERT_TRUE(d.Set("security_group", "fw").has_value());
    ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
    EXPECT_EQ(d.GetString("security_group"), want);
  }
}

// Dropping a group that is no longer there (or no longer holds the router) is done: the
// deregister's not-found answer ends the step, the update goes on to its wait and read.
TEST_F(Router, DeregisterOfAGroupNoLongerThereIsDone) {
  auto prior = Data("router-1", {});
  ASSERT_TRUE(prior.Set("security_group", "fw").has_value());
  const cty::Value held = prior.State(), planned = Data("router-1", {}).State();
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("router-1", ""));  // the wait before the first change
  http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.SecurityGroup"));
  http->Then(200, Described("router-1", ""));  // the wait
  http->Then(200, Described("router-1", ""));  // the read
  schema::ResourceData updating(r, held, planned);
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
  const auto diags = update(ctx, updating, testing::ScriptedClient(http));
  EXPECT_TRUE(diags.empty()) << (diags.empty() ? "" : diags[0].summary);
  ASSERT_EQ(http->Bodies().size(), 4u);
  EXPECT_THAT(http->Bodies()[1],
              ::testing::HasSubstr("Action=UlmixDeregisterRoutersFromSecurityGroup"));

  // Another refusal still fails the update.
  auto refused = std::make_shared<ScriptedHttp>();
  refused->Then(200, Described("router-1", ""));
  refused->Then(400, ErrorAnswer("Client.Inoperable.SecurityGroup"));
  schema::ResourceData again(r, held, planned);
  const auto failed = update(ctx, again, testing::ScriptedClient(refused));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0].summary,
              ::testing::StartsWith("failed deregistering router security_group: "));
}

// An association that is gone (its table deleted elsewhere took it with it): removing it is done,
// and a replacement of it is a new association of the planned table. The association named is
// the one the state holds.
TEST_F(Router, AGoneAssociationIsMadeAfresh) {
  struct Case {
    const char* key;
    std::string prior, planned;
    std::vector<std::string> actions;
  };
  for (const Case& c : std::vector<Case>{
           {"route_table",
            "rtb-1",
            "rtb-2",
            {"ReplaceRouteTableAssociation", "AssociateRouteTable"}},
           {"route_table", "rtb-1", "", {"DisassociateRouteTable"}},
           {"nat_table",
            "nat-1",
            "nat-2",
            {"UlmixReplaceNatTableAssociation", "UlmixAssociateNatTable"}},
           {"nat_table", "nat-1", "", {"UlmixDisassociateNatTable"}},
       }) {
    SCOPED_TRACE(std::string(c.key) + " " + c.prior + " -> " + c.planned);
    const std::string id = std::string(c.key) + "_id";
    auto prior = Data("router-1", {});
    ASSERT_TRUE(prior.Set(id, c.prior).has_value());
    ASSERT_TRUE(prior.Set(std::string(c.key) + "_association_id", "assoc-1").has_value());
    // The plan leaves the association to be read: the request names the one the state holds.
    auto planned = Data("router-1", {});
    ASSERT_TRUE(planned.Set(id, c.planned).has_value());
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("router-1", ""));  // the wait before the first change
    http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.AssociationId"));
    if (c.actions.size() == 2)
      http->Then(200, Answer("X", "<associationId>assoc-2</associationId>"));
    http->Then(200, Described("router-1", ""));  // the wait
    http->Then(200, Described("router-1", ""));  // the read
    schema::ResourceData updating(r, prior.State(), planned.State());
    const Context ctx =
        Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
    const auto diags = update(ctx, updating, testing::ScriptedClient(http));
    EXPECT_TRUE(diags.empty()) << (diags.empty() ? "" : diags[0].summary);
    auto bodies = http->Bodies();
    ASSERT_EQ(bodies.size(), c.actions.size() + 3);
    EXPECT_EQ(testing::FormValue(bodies[0], "Action"), "UlmixDescribeRouters");
    bodies.erase(bodies.begin());
    for (size_t i = 0; i < c.actions.size(); ++i) {
      EXPECT_EQ(testing::FormValue(bodies[i], "Action"), c.actions[i]);
    }
    EXPECT_EQ(testing::FormValue(bodies[0], "AssociationId"), "assoc-1");
    if (c.actions.size() == 2) {
      EXPECT_EQ(testing::FormValue(bodies[1], "RouterId"), "router-1");
      EXPECT_EQ(testing::FormValue(
                    bodies[1], c.key == std::string("nat_table") ? "NatTableId" : "RouteTableId"),
                c.planned);
    }
  }
}

// A LAN named by ID in one entry and by name in another is one key: the create takes it once
// (a second take would wait on itself) and gives it back, so the next create gets it again.
TEST_F(Router, OneLanNamedTwiceIsLockedOnce) {
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto http = std::make_shared<ScriptedHttp>();
    const std::string lan = Answer("UlmixDescribePrivateLans",
                                   "<privateLanSet><item><networkId>net-1</networkId>"
                                   "<state>available</state></item></privateLanSet>");
    http->Then(200, lan);                                             // the name resolved
    http->Then(200, lan);                                             // the LAN available
    http->Then(200, Answer("UlmixDescribeRouters", "<routerSet/>"));  // before the create
    http->Then(200, Answer("UlmixCreateRouter", "<router><routerId>router-1</routerId></router>"));
    http->Then(200, Described("router-1", ""));  // the wait of the final read
    http->Then(200, Described("router-1", ""));  // the read
    auto d = Data("", {{.network_id = "net-1"}, {.network_name = "lanone"}});
    d.MarkNewResource();
    const auto diags = create(ctx, d, testing::ScriptedClient(http), testing::NewRun());
    EXPECT_TRUE(diags.empty()) << (diags.empty() ? "" : diags[0].summary);
    EXPECT_EQ(d.Id(), "router-1");
  }
}

}  // namespace
}  // namespace skelvane::provider::router
