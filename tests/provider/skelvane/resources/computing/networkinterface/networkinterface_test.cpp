// The network interface's request building, its address in the state, its router waits and the
// failures of its create, read and delete: what the end-to-end runs cannot see.
#include "provider/skelvane/resources/computing/networkinterface/networkinterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/service/computing/types/networkinterfaces.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::networkinterface {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using ::testing::HasSubstr;
using testing::ScriptedHttp;
using Attrs = std::vector<std::pair<std::string, std::string>>;

class NetworkInterface : public ::testing::Test {
 protected:
  void SetUp() override { routerPause = std::chrono::nanoseconds::zero(); }
  void TearDown() override { routerPause = std::chrono::seconds(30); }

  const schema::Resource r = New();

  // A resource object with `id` and the given attributes (the network is the common one unless
  // given, so that no LAN wait is asked for).
  cty::Value Object(const std::string& id, Attrs attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(d.Set("network_id", "net-COMMON_PRIVATE").has_value());
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    d.SetId(id);
    return d.State();
  }
  schema::ResourceData Fresh(Attrs attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(d.Set("network_id", "net-COMMON_PRIVATE").has_value());
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    return d;
  }
};

std::string Lan(const std::string& routers) {
  return Answer("UlmixDescribePrivateLans",
                "<privateLanSet><item><networkId>net-COMMON_PRIVATE</networkId><state>available"
                "</state><routerSet>" +
                    routers + "</routerSet></item></privateLanSet>");
}

std::string Router(const std::string& id) {
  return Answer("UlmixDescribeRouters", "<routerSet><item><routerId>" + id +
                                            "</routerId><state>available</state></item>"
                                            "</routerSet>");
}

std::string Nic(const std::string& address, const std::string& id = "interface-1") {
  return Answer("DescribeNetworkInterfaces",
                "<networkInterfaceSet><item><networkInterfaceId>" + id +
                    "</networkInterfaceId><availabilityZone>jp-east-11</availabilityZone>"
                    "<ulmixNetworkId>net-COMMON_PRIVATE</ulmixNetworkId><privateIpAddress>" +
                    address + "</privateIpAddress></item></networkInterfaceSet>");
}

TEST_F(NetworkInterface, CreateSendsUnsetMembersEmpty) {
  EXPECT_EQ(
      testing::FormBody(expandCreateNetworkInterfaceInput(Fresh({}))),
      "Description=&IpAddress=&Placement.AvailabilityZone=&UlmixNetworkId=net-COMMON_PRIVATE");
  schema::ResourceData d(r, Object("interface-1", {{"ip_address", "10.0.0.5"}}));
  EXPECT_EQ(testing::FormBody(expandModifyNetworkInterfaceAttributeInputForIPAddress(d)),
            "IpAddress=10.0.0.5&NetworkInterfaceId=interface-1");
  EXPECT_EQ(testing::FormBody(expandModifyNetworkInterfaceAttributeInputForDescription(d)),
            "Description=&NetworkInterfaceId=interface-1");
}

// "static" stays as written and an unset address stays unset (private_ip shows the cloud's
// choice), so that a removed address plans an update; a configured one becomes the reported one.
TEST_F(NetworkInterface, ReadKeepsStaticAndUnsetAndOtherwiseTheReportedAddress) {
  for (const auto& [configured, stored] : std::vector<std::pair<std::string, std::string>>{
           {"static", "static"}, {"10.0.0.9", "10.0.0.7"}, {"", ""}}) {
    SCOPED_TRACE(configured);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Nic("10.0.0.7"));
    Attrs attrs;
    if (!configured.empty()) attrs.emplace_back("ip_address", configured);
    schema::ResourceData d(r, Object("interface-1", attrs));
    ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
    EXPECT_EQ(d.GetString("ip_address"), stored);
    EXPECT_EQ(d.GetString("private_ip"), "10.0.0.7");
    EXPECT_EQ(d.GetString("network_interface_id"), "interface-1");
  }
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another interface first, keep the resource with an error.
TEST_F(NetworkInterface, OnlyNotFoundOrAPresentEmptyListMeansGone) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  const std::vector<Case> cases = {
      {"empty list", 200, Answer("DescribeNetworkInterfaces", "<networkInterfaceSet/>"), "", ""},
      {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.NetworkInterfaceId"), "",
       ""},
      {"no list element", 200, Answer("DescribeNetworkInterfaces", ""), "interface-1",
       "failed reading: the answer holds no networkInterfaceSet element"},
      {"another interface", 200, Nic("10.0.0.7", "interface-2"), "interface-1",
       "unable to find network interface within: "
       "[]types.NetworkInterfaceSetOfDescribeNetworkInterfaces{"},
      {"server error", 500, ErrorAnswer("Server.InternalError"), "interface-1", "failed reading: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Object("interface-1", {}));
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }
}

// The create answer must name the new interface; a lost answer fails too, never an empty ID.
TEST_F(NetworkInterface, CreateWithoutTheNewIdFails) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"no record", 200, Answer("CreateNetworkInterface", ""),
            "failed creating network interface: the answer holds no networkInterfaceId element"},
           {"record without the ID", 200,
            Answer("CreateNetworkInterface",
                   "<networkInterface><description>x</description></networkInterface>"),
            "failed creating network interface: the answer holds no networkInterfaceId element"},
           {"server error", 503, "<html>busy</html>", "failed creating network interface: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Lan(""));
    http->Then(200, Answer("DescribeNetworkInterfaces", "<networkInterfaceSet/>"));
    http->Then(c.status, c.body);
    http->Then(200, Answer("DescribeNetworkInterfaces", "<networkInterfaceSet/>"));
    schema::ResourceData d = Fresh({});
    const auto diags =
        create(Context::Background(), d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    EXPECT_EQ(d.Id(), "");
  }
}

// A router listed twice is waited for once (its key taken once), in the order of the list; an
// answer without the LAN list fails the wait instead of waiting for no router.
TEST_F(NetworkInterface, RouterWaitTakesEachRouterOnce) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Lan("<item><routerId>router-2</routerId></item>"
                      "<item><routerId>router-1</routerId></item>"
                      "<item><routerId>router-2</routerId></item>"));
  http->Then(200, Router("router-2"));
  http->Then(200, Router("router-1"));
  schema::ResourceData d(r, Object("interface-1", {}));
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
  ASSERT_TRUE(
      waitForRouterOfNetworkInterfaceAvailable(ctx, d, testing::ScriptedClient(http)).empty());
  const auto bodies = http->Bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_THAT(bodies[1], HasSubstr("&RouterId.1=router-2&"));
  EXPECT_THAT(bodies[2], HasSubstr("&RouterId.1=router-1&"));

  // Again with the same routers: the keys were given back.
  http->Then(200, Lan("<item><routerId>router-1</routerId></item>"));
  http->Then(200, Router("router-1"));
  EXPECT_TRUE(
      waitForRouterOfNetworkInterfaceAvailable(ctx, d, testing::ScriptedClient(http)).empty());

  http->Then(200, Answer("UlmixDescribePrivateLans", ""));
  const auto diags =
      waitForRouterOfNetworkInterfaceAvailable(ctx, d, testing::ScriptedClient(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary,
            "failed updating network interface for get router set: the answer holds no "
            "privateLanSet element");

  // A router deleted meanwhile ends its wait: nothing is left to wait for.
  http->Then(200, Lan("<item><routerId>router-9</routerId></item>"));
  http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.RouterId"));
  EXPECT_TRUE(
      waitForRouterOfNetworkInterfaceAvailable(ctx, d, testing::ScriptedClient(http)).empty());

  // No deadline: no time is left for the router's wait.
  http->Then(200, Lan("<item><routerId>router-1</routerId></item>"));
  const auto late = waitForRouterOfNetworkInterfaceAvailable(Context::Background(), d,
                                                             testing::ScriptedClient(http));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_THAT(late[0].summary, HasSubstr("failed waiting for router available: maximum wait "
                                         "time for waiter must be greater than zero"));
}

// A delete of an interface that is already gone succeeds without the LAN wait.
TEST_F(NetworkInterface, DeleteOfAGoneInterfaceSkipsTheLanWait) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Lan(""));
  http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.NetworkInterfaceId"));
  schema::ResourceData d(r, Object("interface-1", {}));
  EXPECT_TRUE(del(Context::Background(), d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(d.Id(), "");
  EXPECT_EQ(http->Bodies().size(), 2u);
}

// A description change is one request: no router wait, no lock.
TEST_F(NetworkInterface, DescriptionChangeAlone) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("ModifyNetworkInterfaceAttribute", "<return>true</return>"));
  http->Then(200, Nic("10.0.0.7"));
  schema::ResourceData d(
      r, Object("interface-1", {{"description", "old"}, {"ip_address", "10.0.0.7"}}),
      Object("interface-1", {{"description", "new"}, {"ip_address", "10.0.0.7"}}));
  EXPECT_TRUE(update(Context::Background(), d, testing::ScriptedClient(http)).empty());
  const auto bodies = http->Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_THAT(bodies[0], HasSubstr("&Action=ModifyNetworkInterfaceAttribute&Description=new&"));
}

// States written before kept the assigned address in ip_address: one equal to the reported
// address becomes unset, anything else stays.
TEST_F(NetworkInterface, UpgradeUnsetsTheAssignedAddress) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {R"({"id":"i-1","ip_address":"10.0.0.7","private_ip":"10.0.0.7"})",
       R"({"id":"i-1","ip_address":null,"private_ip":"10.0.0.7"})"},
      {R"({"id":"i-1","ip_address":"static","private_ip":"10.0.0.7"})",
       R"({"id":"i-1","ip_address":"static","private_ip":"10.0.0.7"})"},
      {R"({"id":"i-1","ip_address":"10.0.0.9","private_ip":"10.0.0.7"})",
       R"({"id":"i-1","ip_address":"10.0.0.9","private_ip":"10.0.0.7"})"},
      {R"({"id":"i-1"})", R"({"id":"i-1"})"},
  };
  for (const auto& c : cases) {
    const auto got = upgradeAutomaticAddress(Context::Background(), c.before, schema::Meta{});
    ASSERT_TRUE(got.has_value()) << c.before;
    EXPECT_EQ(*got, c.after);
  }
  EXPECT_FALSE(upgradeAutomaticAddress(Context::Background(), "[1]", schema::Meta{}));
  EXPECT_EQ(r.schema_version, 1);
}

TEST_F(NetworkInterface, SchemaKeepsAnUnsetAddressAndLimitsTheDescription) {
  const schema::SchemaMap m = newSchema();
  EXPECT_TRUE(m.at("ip_address").optional);
  EXPECT_FALSE(m.at("ip_address").computed);  // computed, a removed address would plan nothing
  const auto& description = m.at("description").validate_diag_func;
  std::string jp500;
  for (int i = 0; i < 500; ++i) jp500 += "\u3042";
  EXPECT_TRUE(description(cty::StringVal(jp500), cty::Path().Attr("description")).empty());
  const auto diags = description(cty::StringVal(jp500 + "a"), cty::Path().Attr("description"));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary,
              ::testing::StartsWith("expected length of description to be in the range (0 - 500)"));
}

}  // namespace
}  // namespace skelvane::provider::networkinterface
