// The plan-time look-ups of who holds a name: the request names it, and only a present, empty
// listing or the not-found code of the name means that nothing holds it.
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
  HeldBy (*make)();
  const char* action;
  const char* list;      // the answer's listing element
  const char* id;        // the ID element of a listed object
  const char* name_key;  // the request's member that names it
  const char* not_found;
};
const Kind kKinds[] = {
    {"LAN", PrivateLanHolder, "UlmixDescribePrivateLans", "privateLanSet", "networkId",
     "PrivateLanName.1", "Client.InvalidParameterNotFound.PrivateLanName"},
    {"router", RouterHolder, "UlmixDescribeRouters", "routerSet", "routerId", "RouterName.1",
     "Client.InvalidParameterNotFound.RouterName"},
    {"VPN gateway", VpnGatewayHolder, "DescribeVpnGateways", "vpnGatewaySet", "vpnGatewayId",
     "UlmixVpnGatewayName.1", "Client.InvalidParameterNotFound.VpnGatewayName"},
    {"customer gateway", CustomerGatewayHolder, "DescribeCustomerGateways", "customerGatewaySet",
     "customerGatewayId", "UlmixCustomerGatewayName.1",
     "Client.InvalidParameterNotFound.UlmixCustomerGatewayName"},
};

TEST(Holders, OnlyAnEmptyListingOrTheNameNotFoundMeansNone) {
  for (const Kind& k : kKinds) {
    const auto listed = [&](const std::string& items) {
      return Answer(k.action, std::string("<") + k.list + ">" + items + "</" + k.list + ">");
    };
    const auto item = [&](const std::string& id) {
      return std::string("<item><") + k.id + ">" + id + "</" + k.id + "></item>";
    };
    struct Case {
      std::string answer;
      int status = 200;
      const char* want;  // the holder's ID, "" for none, "!" for an error
    };
    const Case cases[] = {
        {listed(item("obj-9")), 200, "obj-9"},
        {listed(""), 200, ""},
        {ErrorAnswer(k.not_found), 400, ""},
        {Answer(k.action, ""), 200, "!"},
        {listed(item("obj-9") + item("obj-8")), 200, "!"},
        {listed("<item></item>"), 200, "!"},
        {ErrorAnswer("Client.InvalidParameterNotFound.Id"), 400, "!"},
        {ErrorAnswer("Server.Unavailable"), 503, "!"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.what) + ": " + c.answer);
      auto http = std::make_shared<ScriptedHttp>();
      http->Then(c.status, c.answer);
      auto set = std::make_shared<Client>();
      set->Computing =
          std::make_shared<const sdk::computing::Client>(testing::ScriptedClient(http));
      const auto got = k.make()(Context::Background(), "lanb", set);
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
