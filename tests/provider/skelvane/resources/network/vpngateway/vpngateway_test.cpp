// The VPN gateway's requests (create, interface update, the order of an update's steps), what
// its read makes of the cloud's answers (the LAN as configured, after an import by ID), the
// answers that lack what the read needs, and its private-LAN keys.
#include "provider/skelvane/resources/network/vpngateway/vpngateway.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/service/computing/types/vpngateways.h"
#include "tests/provider/skelvane/scripted_cloud.h"
#include "tests/provider/skelvane/validation.h"

namespace skelvane::provider::vpngateway {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::FormValue;
using testing::ScriptedHttp;
using Attrs = std::vector<std::pair<std::string, std::string>>;

class VpnGateway : public ::testing::Test {
 protected:
  void SetUp() override { modifyPause = std::chrono::nanoseconds::zero(); }
  void TearDown() override { modifyPause = std::chrono::seconds(3); }

  const schema::Resource r = New();
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));

  cty::Value Object(const std::string& id, const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(d.Set("type", "small").has_value());
    EXPECT_TRUE(d.Set("accounting_type", "2").has_value());
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    d.SetId(id);
    return d.State();
  }
  schema::ResourceData Creating(const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("new", attrs));
    d.SetId("");
    d.MarkNewResource();
    return d;
  }
  schema::ResourceData Stored(const Attrs& attrs) { return {r, Object("vgw-1", attrs)}; }
  schema::ResourceData Updating(const Attrs& prior, const Attrs& planned) {
    return {r, Object("vgw-1", prior), Object("vgw-1", planned)};
  }
};

std::string Described(const std::string& id, const std::string& nics,
                      const std::string& extra = "") {
  return Answer("DescribeVpnGateways",
                "<vpnGatewaySet><item><vpnGatewayId>" + id +
                    "</vpnGatewayId><ulmixVpnGatewayName>vgw</ulmixVpnGatewayName>"
                    "<state>available</state><accountingType>1</accountingType>"
                    "<nextMonthAccountingType>2</nextMonthAccountingType>"
                    "<ulmixVpnGatewayType>small</ulmixVpnGatewayType><networkInterfaceSet>" +
                    nics + "</networkInterfaceSet>" + extra + "</item></vpnGatewaySet>");
}
const std::string kNics =
    "<item><networkId>net-COMMON_GLOBAL</networkId><ipAddress>203.0.113.5</ipAddress></item>"
    "<item><networkId>net-1</networkId><networkName>lanone</networkName>"
    "<ipAddress>10.0.0.9</ipAddress></item>";
const std::string kOk = "<return>true</return>";

// The LAN goes by ID when it has one (also when it has a name too), else by name, with the
// address (empty when unset); neither gives no network member. Name, zone and description go
// as empty values when unset.
TEST_F(VpnGateway, CreateRequest) {
  struct Case {
    Attrs attrs;
    std::string network;  // the UlmixNetwork members
  };
  for (const Case& c : std::vector<Case>{
           {{{"network_id", "net-1"}}, "UlmixNetwork.IpAddress=&UlmixNetwork.NetworkId=net-1&"},
           {{{"network_name", "lanone"}, {"ip_address", "10.0.0.9"}},
            "UlmixNetwork.IpAddress=10.0.0.9&UlmixNetwork.NetworkName=lanone&"},
           {{{"network_id", "net-1"}, {"network_name", "lanone"}},
            "UlmixNetwork.IpAddress=&UlmixNetwork.NetworkId=net-1&"},
           {{}, ""},
       }) {
    EXPECT_EQ(testing::FormBody(expandCreateVpnGatewayInput(Creating(c.attrs))),
              "AccountingType=2&Placement.AvailabilityZone=&" + c.network +
                  "UlmixVpnGatewayDescription=&UlmixVpnGatewayName=&UlmixVpnGatewayType=small");
  }
  EXPECT_THAT(testing::FormBody(expandCreateVpnGatewayInput(Creating({{"security_group", "fw"}}))),
              ::testing::HasSubstr("&SecurityGroup.1=fw&"));
}

// The outside interface first, without an address; the LAN with every way it is named.
TEST_F(VpnGateway, InterfaceUpdateRequest) {
  const auto d = Updating(
      {}, {{"network_id", "net-1"}, {"network_name", "lanone"}, {"ip_address", "10.0.0.9"}});
  EXPECT_EQ(
      testing::FormBody(expandUlmixUpdateVpnGatewayNetworkInterfacesInput(d)),
      "NetworkInterface.1.IsOutsideNetwork=true&NetworkInterface.1.NetworkId=net-COMMON_GLOBAL&"
      "NetworkInterface.2.IpAddress=10.0.0.9&NetworkInterface.2.IsOutsideNetwork=false&"
      "NetworkInterface.2.NetworkId=net-1&NetworkInterface.2.NetworkName=lanone&"
      "VpnGatewayId=vgw-1");
}

// The LAN is recorded by ID and by name (the configuration names it either way, the other is
// computed; an import knows neither), the address always (so an unset one converges), the
// public address from the outside interface;
// the route table and the group the answer holds (an empty group list: none, a group removed
// outside Terraform; no list: unchanged), also after an import, whose next apply would otherwise
// associate a table that is associated already.
TEST_F(VpnGateway, ReadRecordsTheLanAsNamed) {
  struct Case {
    const char* what;
    Attrs held;
    std::string groups;  // the answer's groupSet element
    std::string security_group;
  };
  for (const Case& c : std::vector<Case>{
           {"by name", {{"network_name", "lanone"}, {"security_group", "fw"}}, "<groupSet/>", ""},
           {"by ID",
            {{"network_id", "net-1"}, {"route_table_id", "rtb-0"}, {"security_group", "fw"}},
            "",
            "fw"},
           {"imported", {}, "<groupSet><item><groupId>fw2</groupId></item></groupSet>", "fw2"},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(
        200, Described("vgw-1", kNics,
                       c.groups + "<routeTableId>rtb-1</routeTableId>"
                                  "<routeTableAssociationId>rtbassoc-1</routeTableAssociationId>"));
    auto d = Stored(c.held);
    ASSERT_TRUE(read(ctx, d, testing::ScriptedClient(http)).empty());
    EXPECT_EQ(d.GetString("network_id"), "net-1");
    EXPECT_EQ(d.GetString("network_name"), "lanone");
    EXPECT_EQ(d.GetString("ip_address"), "10.0.0.9");
    EXPECT_EQ(d.GetString("public_ip_address"), "203.0.113.5");
    EXPECT_EQ(d.GetString("route_table_id"), "rtb-1");
    EXPECT_EQ(d.GetString("route_table_association_id"), "rtbassoc-1");
    EXPECT_EQ(d.GetString("security_group"), c.security_group);
    EXPECT_EQ(d.GetString("accounting_type"), "2");  // next month's, not this month's
  }
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another gateway first, keep the resource with an error; a create answer without the new ID
// fails instead of recording an empty one.
TEST_F(VpnGateway, AnswersWithoutWhatTheReadNeeds) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  for (const Case& c : std::vector<Case>{
           {"empty list", 200, Answer("DescribeVpnGateways", "<vpnGatewaySet/>"), "", ""},
           {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.VpnGatewayId"), "",
            ""},
           {"no list element", 200, Answer("DescribeVpnGateways", ""), "vgw-1",
            "failed reading: the answer holds no vpnGatewaySet element"},
           {"another gateway", 200, Described("vgw-2", ""), "vgw-1",
            "unable to find vpngateway within: []types.VpnGatewaySetOfDescribeVpnGateways{"},
           {"server error", 500, ErrorAnswer("Server.InternalError"), "vgw-1", "failed reading: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    auto d = Stored({});
    const auto diags = read(ctx, d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }

  // An answer without the ID may come from a create that made the gateway: without a name nothing
  // proves which, so the state keeps none and the error names the one new since the request.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("vgw-8", ""));
  http->Then(200, Answer("CreateVpnGateway", "<vpnGateway><state>pending</state></vpnGateway>"));
  http->Then(200, Answer("DescribeVpnGateways",
                         "<vpnGatewaySet><item><vpnGatewayId>vgw-9</vpnGatewayId>"
                         "<ulmixVpnGatewayType>small</ulmixVpnGatewayType>"
                         "<nextMonthAccountingType>2</nextMonthAccountingType></item>"
                         "<item><vpnGatewayId>vgw-8</vpnGatewayId></item></vpnGatewaySet>"));
  auto d = Creating({});
  const auto diags = create(ctx, d, testing::ScriptedClient(http), testing::NewRun());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary,
            "failed creating VPN Gateway: the answer holds no vpnGatewayId element");
  EXPECT_EQ(d.Id(), "");
  EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("`terraform import <ADDRESS> vgw-9`"));
  EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("vgw-8")));
}

// A LAN named by ID and by name is one key: the create takes it once (a second take would wait
// on itself) and gives it back on every way out, a refused creation included, so the next create
// gets it again.
TEST_F(VpnGateway, OneLanNamedTwiceIsLockedOnceAndReleased) {
  const std::string lan = Answer("UlmixDescribePrivateLans",
                                 "<privateLanSet><item><networkId>net-1</networkId>"
                                 "<state>available</state></item></privateLanSet>");
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "created");
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, lan);                                                // the name resolved
    http->Then(200, lan);                                                // the LAN available
    http->Then(200, Answer("DescribeVpnGateways", "<vpnGatewaySet/>"));  // before the create
    if (refused) {
      http->Then(400, ErrorAnswer("Client.InvalidParameterValue.UlmixVpnGatewayName"));
    } else {
      http->Then(200, Answer("CreateVpnGateway",
                             "<vpnGateway><vpnGatewayId>vgw-1</vpnGatewayId></vpnGateway>"));
      http->Then(200, Described("vgw-1", kNics));  // the wait
      http->Then(200, Described("vgw-1", kNics));  // the read
    }
    auto d = Creating({{"network_id", "net-1"}, {"network_name", "lanone"}});
    const auto diags = create(ctx, d, testing::ScriptedClient(http), testing::NewRun());
    EXPECT_EQ(diags.empty(), !refused);
    EXPECT_EQ(d.Id(), refused ? "" : "vgw-1");
  }
}

// Once the gateway exists, a throttled route-table association goes again and a 503 to the
// closing read is polled through: the create succeeds.
TEST_F(VpnGateway, StepsAfterTheGatewayExistsRideOutPassingAnswers) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("DescribeVpnGateways", "<vpnGatewaySet/>"));  // before the create
  http->Then(200, Answer("CreateVpnGateway",
                         "<vpnGateway><vpnGatewayId>vgw-1</vpnGatewayId></vpnGateway>"));
  http->Then(200, Described("vgw-1", kNics));  // the wait
  http->Then(400, ErrorAnswer("Throttling"));
  http->Then(200, Answer("UlmixAssociateRouteTableWithVpnGateway", kOk));
  http->Then(200, Described("vgw-1", kNics));  // the wait
  http->Then(503, "<html>busy</html>");
  http->Then(200, Described("vgw-1", kNics));  // the read
  auto d = Creating({{"route_table_id", "rtb-1"}});
  const auto diags = create(ctx, d, testing::ScriptedClient(http), testing::NewRun());
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  std::vector<std::string> actions;
  for (const std::string& body : http->Bodies()) actions.push_back(FormValue(body, "Action"));
  EXPECT_EQ(actions,
            (std::vector<std::string>{
                "DescribeVpnGateways", "CreateVpnGateway", "DescribeVpnGateways",
                "UlmixAssociateRouteTableWithVpnGateway", "UlmixAssociateRouteTableWithVpnGateway",
                "DescribeVpnGateways", "DescribeVpnGateways", "DescribeVpnGateways"}));
}

// Each changed attribute is one request, in a fixed order, each followed by a wait; the route
// table is attached, replaced or detached by its prior and planned values.
TEST_F(VpnGateway, UpdateAppliesChangesInOrder) {
  struct Case {
    const char* what;
    Attrs prior, planned;
    std::vector<std::string> calls;
  };
  const Attrs lan = {{"network_id", "net-1"}};
  for (const Case& c : std::vector<Case>{
           {"attributes",
            {{"network_id", "net-1"}, {"name", "a"}, {"ip_address", "10.0.0.9"}},
            {{"network_id", "net-1"},
             {"name", "b"},
             {"description", "d"},
             {"accounting_type", "1"},
             {"type", "large"},
             {"ip_address", "10.0.0.8"},
             {"security_group", "fw"}},
            {"UlmixModifyVpnGatewayAttribute ulmixVpnGatewayAccountingType=1",
             "UlmixModifyVpnGatewayAttribute ulmixVpnGatewayDescription=d",
             "UlmixModifyVpnGatewayAttribute ulmixVpnGatewayName=b",
             "UlmixModifyVpnGatewayAttribute ulmixVpnGatewayType=large",
             "UlmixUpdateVpnGatewayNetworkInterfaces 10.0.0.8",
             "UlmixModifyVpnGatewayAttribute groupId=fw"}},
           {"attach",
            lan,
            {{"network_id", "net-1"}, {"route_table_id", "rtb-1"}},
            {"UlmixAssociateRouteTableWithVpnGateway rtb-1"}},
           {"replace",
            {{"route_table_id", "rtb-1"}, {"route_table_association_id", "assoc-1"}},
            {{"route_table_id", "rtb-2"}, {"route_table_association_id", "assoc-1"}},
            {"UlmixReplaceRouteTableAssociationWithVpnGateway assoc-1 rtb-2"}},
           {"detach",
            {{"route_table_id", "rtb-1"}, {"route_table_association_id", "assoc-1"}},
            {{"route_table_association_id", "assoc-1"}},
            {"UlmixDisassociateRouteTableFromVpnGateway assoc-1"}},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Otherwise([](const sdk::HttpRequest& req) -> sdk::Result<sdk::HttpResponse> {
      sdk::HttpResponse out;
      out.StatusCode = 200;
      const std::string action = FormValue(req.Body, "Action");
      out.Body = action == "DescribeVpnGateways" ? Described("vgw-1", kNics) : Answer(action, kOk);
      return out;
    });
    auto d = Updating(c.prior, c.planned);
    const auto diags = update(ctx, d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    std::vector<std::string> calls;
    for (const std::string& body : http->Bodies()) {
      const std::string action = FormValue(body, "Action");
      if (action == "DescribeVpnGateways") continue;
      std::string call = action + " ";
      if (action == "UlmixModifyVpnGatewayAttribute") {
        call += FormValue(body, "Attribute") + "=" + FormValue(body, "Value");
      } else if (action == "UlmixUpdateVpnGatewayNetworkInterfaces") {
        call += FormValue(body, "NetworkInterface.2.IpAddress");
      } else {
        call += FormValue(body, "AssociationId") +
                (FormValue(body, "AssociationId").empty() || FormValue(body, "RouteTableId").empty()
                     ? ""
                     : " ") +
                FormValue(body, "RouteTableId");
      }
      calls.push_back(call);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

// A gateway left changing by an interrupted run refuses a delete: the delete waits until it is
// available; one already being deleted is waited for until it is gone, and nothing is sent.
TEST_F(VpnGateway, DeleteWaitsOutAPassingState) {
  const auto in = [](const std::string& state) {
    std::string out = Described("vgw-1", kNics);
    out.replace(out.find("<state>available"), 16, "<state>" + state);
    return out;
  };
  const std::string gone = ErrorAnswer("Client.InvalidParameterNotFound.VpnGatewayId");
  struct Case {
    const char* state;
    std::vector<std::pair<int, std::string>> answers;
    std::vector<std::string> actions;
  };
  for (const Case& c : std::vector<Case>{
           {"pending",
            {{200, in("pending")},
             {200, in("available")},
             {200, Answer("DeleteVpnGateway", kOk)},
             {400, gone}},
            {"DescribeVpnGateways", "DescribeVpnGateways", "DeleteVpnGateway",
             "DescribeVpnGateways"}},
           {"deleting",
            {{200, in("deleting")}, {400, gone}},
            {"DescribeVpnGateways", "DescribeVpnGateways"}},
       }) {
    SCOPED_TRACE(c.state);
    auto http = std::make_shared<ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    schema::ResourceData d(r, Object("vgw-1", {{"network_id", "net-1"}}));
    const auto diags = del(ctx, d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    std::vector<std::string> actions;
    for (const std::string& body : http->Bodies()) actions.push_back(FormValue(body, "Action"));
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(d.Id(), "");
  }
}

// The attributes' validators and their messages: names of letters and digits (both refusals of a
// long name with a dash together), a description counted in characters, values in list with
// their exact case, a single address.
TEST_F(VpnGateway, Validation) {
  struct Case {
    const char* attribute;
    cty::Value value;
    std::vector<std::string> errors;  // the start of each message
  };
  std::string e40;
  for (int i = 0; i < 40; ++i) e40 += "\xc3\xa9";  // 40 characters, 80 bytes
  for (const Case& c : std::vector<Case>{
           {"name", cty::StringVal("vgw1"), {}},
           {"name",
            cty::StringVal("vgw-1"),
            {"invalid value for name (Enter the name within 1-15 characters [0-9a-zA-Z].)"}},
           {"name",
            cty::StringVal(std::string(16, 'a')),
            {"expected length of name to be in the range (1 - 15), got "}},
           {"name",
            cty::StringVal("a-" + std::string(14, 'b')),
            {"expected length of name to be in the range (1 - 15), got ",
             "invalid value for name (Enter the name within 1-15 characters [0-9a-zA-Z].)"}},
           {"network_name",
            cty::StringVal("lan_1"),
            {"invalid value for network_name (Enter the network_name within 1-15 characters "
             "[0-9a-zA-Z].)"}},
           {"security_group",
            cty::StringVal("fw.1"),
            {"invalid value for security_group (Enter the security_group within 1-15 characters "
             "[0-9a-zA-Z].)"}},
           {"description", cty::StringVal(e40), {}},
           {"description",
            cty::StringVal(e40 + "x"),
            {"expected length of description to be in the range (0 - 40), got "}},
           {"type", cty::StringVal("Small"), {"expected type to be one of "}},
           {"accounting_type", cty::StringVal("3"), {"expected accounting_type to be one of "}},
           {"ip_address",
            cty::StringVal("10.0.0.256"),
            {"\"10.0.0.256\" is not a valid IPAddress"}},
       }) {
    SCOPED_TRACE(std::string(c.attribute));
    const auto errors = testing::ValidationErrors(r.schema.at(c.attribute), c.attribute, c.value);
    ASSERT_EQ(errors.size(), c.errors.size());
    for (size_t i = 0; i < errors.size(); ++i) {
      EXPECT_THAT(errors[i], ::testing::StartsWith(c.errors[i]));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::vpngateway
