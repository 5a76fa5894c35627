// The plan-time look-ups of who holds a name: they list the objects of the name (the describes
// take it) and take the one that holds it exactly.
#include "provider/skelvane/client/holders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "provider/skelvane/client/client.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::FormValue;
using testing::ScriptedHttp;

struct Kind {
  const char* what;
  const NeighbourKind* kind;
  const char* action;
  const char* list;       // the answer's listing element
  const char* id;         // the ID element of a listed object
  const char* name;       // its name element
  const char* name_key;   // the request's member that names it
  const char* not_found;  // the cloud's answer that no object holds the name
};
const Kind kKinds[] = {
    {"LAN", &neighbours::kPrivateLan, "UlmixDescribePrivateLans", "privateLanSet", "networkId",
     "privateLanName", "PrivateLanName.1", "Client.InvalidParameterNotFound.PrivateLanName"},
    {"router", &neighbours::kRouter, "UlmixDescribeRouters", "routerSet", "routerId", "routerName",
     "RouterName.1", "Client.InvalidParameterNotFound.RouterName"},
    {"VPN gateway", &neighbours::kVpnGateway, "DescribeVpnGateways", "vpnGatewaySet",
     "vpnGatewayId", "ulmixVpnGatewayName", "UlmixVpnGatewayName.1",
     "Client.InvalidParameterNotFound.VpnGatewayName"},
    {"customer gateway", &neighbours::kCustomerGateway, "DescribeCustomerGateways",
     "customerGatewaySet", "customerGatewayId", "ulmixCustomerGatewayName",
     "UlmixCustomerGatewayName.1", "Client.InvalidParameterNotFound.UlmixCustomerGatewayName"},
};

// The describe asks for the name, and the one object of the name holds it; the cloud's answer
// that none holds it is none; any other failed describe is an error.
TEST(Holders, TheOneObjectOfTheNameInTheWholeListing) {
  for (const Kind& k : kKinds) {
    const auto listed = [&](const std::string& items) {
      return Answer(k.action, std::string("<") + k.list + ">" + items + "</" + k.list + ">");
    };
    const auto item = [&](const std::string& id, const std::string& name) {
      return std::string("<item><") + k.id + ">" + id + "</" + k.id + "><" + k.name + ">" + name +
             "</" + k.name + "></item>";
    };
    struct Case {
      std::string answer;
      int status = 200;
      const char* want;  // the holder's ID, "" for none, "!" for an error
    };
    const Case cases[] = {
        {listed(item("obj-7", "other") + item("obj-9", "lanb")), 200, "obj-9"},
        {listed(item("obj-7", "other")), 200, ""},
        {listed(""), 200, ""},
        {Answer(k.action, ""), 200, "!"},
        {listed(item("obj-9", "lanb") + item("obj-8", "lanb")), 200, "!"},
        {listed(item("", "lanb")), 200, "!"},
        {ErrorAnswer("Client.InvalidParameterNotFound.Id"), 400, "!"},
        {ErrorAnswer(k.not_found), 400, ""},
        {ErrorAnswer("Server.Unavailable"), 503, "!"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.what) + ": " + c.answer);
      auto http = std::make_shared<ScriptedHttp>();
      http->Then(c.status, c.answer);
      auto set = std::make_shared<Client>();
      set->Computing =
          std::make_shared<const sdk::computing::Client>(testing::ScriptedClient(http));
      const auto got = k.kind->LookUp()(Context::Background(), "lanb", set);
      ASSERT_EQ(http->Bodies().size(), 1u);
      EXPECT_EQ(FormValue(http->Bodies()[0], "Action"), k.action);
      EXPECT_EQ(FormValue(http->Bodies()[0], k.name_key), "lanb");
      if (std::string(c.want) == "!") {
        EXPECT_FALSE(got.has_value());
        continue;
      }
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->value_or(""), c.want);
    }
  }
}

}  // namespace
}  // namespace skelvane::provider
