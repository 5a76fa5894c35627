// The route table's route changes (removed routes deleted before new ones are created, the state
// following each step) and what its read makes of the cloud's answers: routes named as
// configured, propagated routes left out, and the answers that lack what the read needs.
#include "provider/skelvane/resources/network/routetable/routetable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framework/schema/set.h"
#include "sdk/service/computing/types/routetables.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::routetable {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

struct Route {
  std::string cidr{}, ip{}, network_id{}, network_name{};
};

class RouteTable : public ::testing::Test {
 protected:
  const schema::Resource r = New();

  schema::Set Routes(const std::vector<Route>& routes) {
    auto text = [](const std::string& s) {
      return s.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(s);
    };
    schema::Set set(schema::SetHashFor(r.schema.find("route")->second));
    for (const Route& x : routes) {
      set.Add(cty::ObjectVal({{"cidr_block", cty::StringVal(x.cidr)},
                              {"ip_address", text(x.ip)},
                              {"network_id", text(x.network_id)},
                              {"network_name", text(x.network_name)}}));
    }
    return set;
  }
  cty::Value Object(const std::string& id, const std::vector<Route>& routes) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(d.Set("route", Routes(routes)).has_value());
    d.SetId(id);
    return d.State();
  }
  // The state's routes as cidr|ip|network_id|network_name rows ("-" for null).
  static std::vector<std::string> Rows(const schema::ResourceData& d) {
    std::vector<std::string> out;
    for (const cty::Value& el : d.GetSet("route").List()) {
      auto text = [&](const char* k) {
        const cty::Value v = el.GetAttr(k);
        return v.IsNull() ? std::string("-") : std::string(v.AsString());
      };
      out.push_back(text("cidr_block") + "|" + text("ip_address") + "|" + text("network_id") + "|" +
                    text("network_name"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// One parameter of a sent form body, with the slash of a CIDR block decoded.
std::string Param(const std::string& body, const std::string& key) {
  const auto at = ("&" + body).find("&" + key + "=");
  if (at == std::string::npos) return "<absent>";
  const auto start = at + key.size() + 1;
  std::string value = body.substr(start, body.find('&', start) - start);
  for (auto pos = value.find("%2F"); pos != std::string::npos; pos = value.find("%2F")) {
    value.replace(pos, 3, "/");
  }
  return value;
}

std::string Described(const std::string& id, const std::string& routes) {
  return Answer("DescribeRouteTables", "<routeTableSet><item><routeTableId>" + id +
                                           "</routeTableId><routeSet>" + routes +
                                           "</routeSet></item></routeTableSet>");
}

std::string Ok(const std::string& action) {
  return Answer(action, "<return>true</return>");
}

// Every member of a route is sent, the targets it leaves unset as empty text.
TEST_F(RouteTable, CreateRouteSendsUnsetTargetsEmpty) {
  schema::ResourceData d(r, Object("rtb-1", {}));
  const cty::Value by_name = Routes({{.cidr = "10.3.0.0/24", .network_name = "lantwo"}}).List()[0];
  EXPECT_EQ(testing::FormBody(expandCreateRouteInput(d, by_name)),
            "DestinationCidrBlock=10.3.0.0%2F24&IpAddress=&NetworkId=&NetworkName=lantwo&"
            "RouteTableId=rtb-1");
}

// A route whose target changed is deleted by its destination and created again; the routes the
// plan drops go before any new one is made. When a creation fails, the state names the routes
// that stayed and those created before it, and nothing is read.
TEST_F(RouteTable, UpdateDeletesFirstAndRecordsEachStep) {
  const std::vector<Route> prior = {{.cidr = "10.0.0.0/24", .network_id = "net-1"},
                                    {.cidr = "10.1.0.0/24", .ip = "192.168.0.9"},
                                    {.cidr = "10.2.0.0/24", .network_name = "lanone"}};
  const std::vector<Route> planned = {{.cidr = "10.0.0.0/24", .ip = "192.168.0.1"},
                                      {.cidr = "10.1.0.0/24", .ip = "192.168.0.9"},
                                      {.cidr = "10.3.0.0/24", .network_name = "lantwo"}};
  for (const bool second_create_fails : {false, true}) {
    SCOPED_TRACE(second_create_fails);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Ok("DeleteRoute"));
    http->Then(200, Ok("DeleteRoute"));
    http->Then(200, Ok("CreateRoute"));
    if (second_create_fails) {
      http->Then(400, ErrorAnswer("Client.InvalidParameterValue.NetworkName"));
    } else {
      http->Then(200, Ok("CreateRoute"));
      http->Then(200, Described("rtb-1",
                                "<item><destinationCidrBlock>10.0.0.0/24</destinationCidrBlock>"
                                "<ipAddress>192.168.0.1</ipAddress></item>"
                                "<item><destinationCidrBlock>10.1.0.0/24</destinationCidrBlock>"
                                "<ipAddress>192.168.0.9</ipAddress></item>"
                                "<item><destinationCidrBlock>10.3.0.0/24</destinationCidrBlock>"
                                "<networkId>net-2</networkId><networkName>lantwo</networkName>"
                                "</item>"));
    }
    schema::ResourceData d(r, Object("rtb-1", prior), Object("rtb-1", planned));
    const auto diags = update(Context::Background(), d, testing::ScriptedClient(http));

    const auto bodies = http->Bodies();
    ASSERT_EQ(bodies.size(), second_create_fails ? 4u : 5u);
    std::vector<std::string> deleted = {Param(bodies[0], "DestinationCidrBlock"),
                                        Param(bodies[1], "DestinationCidrBlock")};
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(Param(bodies[0], "Action"), "DeleteRoute");
    EXPECT_EQ(Param(bodies[1], "Action"), "DeleteRoute");
    EXPECT_EQ(deleted, (std::vector<std::string>{"10.0.0.0/24", "10.2.0.0/24"}));
    EXPECT_EQ(Param(bodies[2], "Action"), "CreateRoute");
    EXPECT_EQ(Param(bodies[3], "Action"), "CreateRoute");
    EXPECT_EQ(Param(bodies[2], "RouteTableId"), "rtb-1");

    if (second_create_fails) {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary,
                  ::testing::StartsWith("failed updating route table to create route: "));
      // The first creation is recorded beside the route that stayed.
      const std::string first = Param(bodies[2], "DestinationCidrBlock");
      const std::vector<std::string> expected =
          first == "10.0.0.0/24"
              ? std::vector<std::string>{"10.0.0.0/24|192.168.0.1|-|-",
                                         "10.1.0.0/24|192.168.0.9|-|-"}
              : std::vector<std::string>{"10.1.0.0/24|192.168.0.9|-|-", "10.3.0.0/24|-|-|lantwo"};
      EXPECT_EQ(Rows(d), expected);
    } else {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(Rows(d), (std::vector<std::string>{"10.0.0.0/24|192.168.0.1|-|-",
                                                   "10.1.0.0/24|192.168.0.9|-|-",
                                                   "10.3.0.0/24|-|-|lantwo"}));
    }
  }
}

// Each route comes back named as its configured twin names it (by network name when that names
// no network ID, by ID, or both ways); a route nobody configured, and every route after an
// import, with both the ID and the name the answer holds (a configuration giving either is that
// route). A target the cloud leaves empty is recorded as unset, and routes that a VPN gateway
// propagates are never recorded.
TEST_F(RouteTable, ReadRecordsRoutesAsConfigured) {
  const std::string routes =
      "<item><destinationCidrBlock>10.0.0.0/24</destinationCidrBlock><networkId>net-1</networkId>"
      "<networkName>lanone</networkName><ipAddress></ipAddress><origin>CreateRoute</origin></item>"
      "<item><destinationCidrBlock>10.1.0.0/24</destinationCidrBlock><networkId>net-2</networkId>"
      "<networkName>lantwo</networkName></item>"
      "<item><destinationCidrBlock>10.2.0.0/24</destinationCidrBlock><ipAddress>192.168.0.9"
      "</ipAddress><networkId></networkId><networkName></networkName></item>"
      "<item><destinationCidrBlock>10.3.0.0/24</destinationCidrBlock><networkId>net-3</networkId>"
      "</item>"
      "<item><destinationCidrBlock>10.9.0.0/24</destinationCidrBlock><networkId>vgw-1</networkId>"
      "<origin>EnableVgwRoutePropagation</origin></item>";
  struct Case {
    const char* what;
    std::vector<Route> configured;
    std::vector<std::string> rows;
  };
  for (const Case& c : std::vector<Case>{
           {"configured",
            {{.cidr = "10.0.0.0/24", .network_name = "lanone"},
             {.cidr = "10.1.0.0/24", .network_id = "net-2"},
             {.cidr = "10.2.0.0/24", .ip = "192.168.0.9"}},
            {"10.0.0.0/24|-|-|lanone", "10.1.0.0/24|-|net-2|-", "10.2.0.0/24|192.168.0.9|-|-",
             "10.3.0.0/24|-|net-3|-"}},
           {"named both ways",
            {{.cidr = "10.0.0.0/24", .network_id = "net-1", .network_name = "lanone"}},
            {"10.0.0.0/24|-|net-1|lanone", "10.1.0.0/24|-|net-2|lantwo",
             "10.2.0.0/24|192.168.0.9|-|-", "10.3.0.0/24|-|net-3|-"}},
           {"imported",
            {},
            {"10.0.0.0/24|-|net-1|lanone", "10.1.0.0/24|-|net-2|lantwo",
             "10.2.0.0/24|192.168.0.9|-|-", "10.3.0.0/24|-|net-3|-"}},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("rtb-1", routes));
    schema::ResourceData d(r, Object("rtb-1", c.configured));
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(Rows(d), c.rows);
    EXPECT_EQ(d.GetString("route_table_id"), "rtb-1");
  }
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another table first, keep the resource with an error; a create answer without the new ID
// fails instead of recording an empty one.
TEST_F(RouteTable, AnswersWithoutWhatTheReadNeeds) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  for (const Case& c : std::vector<Case>{
           {"empty list", 200, Answer("DescribeRouteTables", "<routeTableSet/>"), "", ""},
           {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.RouteTableId"), "",
            ""},
           {"no list element", 200, Answer("DescribeRouteTables", ""), "rtb-1",
            "failed reading: the answer holds no routeTableSet element"},
           {"another table", 200, Described("rtb-2", ""), "rtb-1",
            "unable to find route table within: []types.RouteTableSet{types.RouteTableSet{"},
           {"server error", 500, ErrorAnswer("Server.InternalError"), "rtb-1", "failed reading: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Object("rtb-1", {}));
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }

  // An answer without the new ID: the table new since the listing before is named, not kept.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("DescribeRouteTables", "<routeTableSet/>"));
  http->Then(200, Answer("CreateRouteTable", "<routeTable><routeSet/></routeTable>"));
  http->Then(200, Answer("DescribeRouteTables",
                         "<routeTableSet><item><routeTableId>rtb-7</routeTableId></item>"
                         "</routeTableSet>"));
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("x", {}));
  const auto diags =
      create(Context::Background(), d, testing::ScriptedClient(http), testing::NewRun());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary,
            "failed creating routeTable: the answer holds no routeTableId element");
  EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("`terraform import <ADDRESS> rtb-7`"));
  EXPECT_EQ(d.Id(), "");
}

// A destination is a CIDR block written with its network address or a single address; a block
// written otherwise is refused with both reasons, the first naming the block meant.
TEST(RouteTableSchema, Destinations) {
  const schema::SchemaMap m = newSchema();
  const schema::Schema& s = m.at("route").elem_resource->schema.at("cidr_block");
  struct Case {
    const char* value;
    size_t errors;
  };
  for (const Case& c : std::vector<Case>{{"10.0.0.0/24", 0},
                                         {"10.0.0.1", 0},
                                         {"2001:db8::/32", 0},
                                         {"10.0.0.1/24", 2},
                                         {"x", 2}}) {
    SCOPED_TRACE(c.value);
    const auto diags = s.validate_diag_func(cty::StringVal(c.value), cty::Path());
    ASSERT_EQ(diags.size(), c.errors);
    if (c.errors != 0) {
      EXPECT_THAT(diags[0].summary,
                  ::testing::HasSubstr("is not a valid CIDR block; did you mean"));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::routetable
