// Which names the cloud keeps unique, as each listed kind's description says, against the fake
// cloud: a kind whose description counts its name unique (the name proves a lost create's object,
// and a refused create names the holder) is refused a second object of a taken name with a code
// that says the name is taken; a kind whose name is only a filter takes a second object of the
// same name, and its listing shows both. A kind without a name sends none. A new listed kind adds
// its row.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/addresses.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/dhcp.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "sdk/service/computing/types/nattables.h"
#include "sdk/service/computing/types/networkinterfaces.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/remoteaccessvpngateways.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "sdk/service/computing/types/vpnconnections.h"
#include "sdk/service/computing/types/vpngateways.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::provider {
namespace kinds_names_test {

namespace c = sdk::computing;

const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new sdk::testing::FakeCloudEnvironment("kinds-names"));

c::Client FakeClient() {
  sdk::Config cfg = sdk::NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                                   std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
  cfg.Retryer = [] { return sdk::NopRetryer(); };
  return c::Client::NewFromConfig(cfg);
}

// A create of one object named `name` (the call's error, or none).
using Create =
    std::function<sdk::Result<void>(const Context&, const c::Client&, const std::string& name)>;

template <class Out>
sdk::Result<void> Done(const sdk::Result<Out>& out) {
  if (!out) return std::unexpected(out.error());
  return {};
}

// One listed kind: what its description says of its name, the IDs of the objects that its
// listing shows under a name, and (for a kind with a name) a create that sends it.
struct Row {
  std::string_view type;
  std::string_view noun;
  std::string_view name_key;
  bool unique_name;
  bool has_name;
  std::function<sdk::Result<std::vector<std::string>>(const Context&, const c::Client&,
                                                      const std::string& name)>
      holders;
  Create create;
};

template <class Out, class Record, class Made>
Row Of(const ListedKind<c::Client, Out, Record, Made>& kind, Create create = {}) {
  return {.type = kind.type,
          .noun = kind.noun,
          .name_key = kind.name_key,
          .unique_name = kind.unique_name,
          .has_name = kind.name != nullptr,
          .holders = [&kind](const Context& ctx, const c::Client& client,
                             const std::string& name) -> sdk::Result<std::vector<std::string>> {
            auto listed = kind.Listed(ctx, client, name);
            if (!listed) return std::unexpected(listed.error());
            std::vector<std::string> ids;
            for (const Candidate& cand : *listed) {
              if (cand.name == name) ids.push_back(cand.id);
            }
            return ids;
          },
          .create = std::move(create)};
}

std::vector<Row> Rows() {
  return {
      Of(kinds::kPrivateLans,
         [](const Context& ctx, const c::Client& client, const std::string& name) {
           c::UlmixCreatePrivateLanInput in;
           in.CidrBlock = "10.20.0.0/24";
           in.PrivateLanName = name;
           return Done(client.UlmixCreatePrivateLan(ctx, &in));
         }),
      Of(kinds::kRouters,
         [](const Context& ctx, const c::Client& client, const std::string& name) {
           c::UlmixCreateRouterInput in;
           in.RouterName = name;
           return Done(client.UlmixCreateRouter(ctx, &in));
         }),
      Of(kinds::kVpnGateways,
         [](const Context& ctx, const c::Client& client, const std::string& name) {
           c::CreateVpnGatewayInput in;
           in.UlmixVpnGatewayName = name;
           return Done(client.CreateVpnGateway(ctx, &in));
         }),
      Of(kinds::kCustomerGateways,
         [](const Context& ctx, const c::Client& client, const std::string& name) {
           c::CreateCustomerGatewayInput in;
           in.IpAddress = "203.0.113.20";
           in.UlmixCustomerGatewayName = name;
           return Done(client.CreateCustomerGateway(ctx, &in));
         }),
      Of(kinds::kRemoteAccessVpnGateways,
         [](const Context& ctx, const c::Client& client, const std::string& name) {
           c::CreateRemoteAccessVpnGatewayInput in;
           in.CipherSuite = std::vector<std::string>{"AES256-GCM-SHA384"};
           auto& nic = in.NetworkInterface.emplace(1).front();
           nic.NetworkId = "net-COMMON_GLOBAL";
           nic.IpAddress = "";
           in.PoolNetworkCidr = "192.168.78.0/24";
           sdk::testing::SeedObjects("ssl_certificates", "fqdn_id", {"ssl-1"});
           in.SSLCertificateId = "ssl-1";
           in.RemoteAccessVpnGatewayName = name;
           return Done(client.CreateRemoteAccessVpnGateway(ctx, &in));
         }),
      Of(kinds::kElbs,
         [](const Context& ctx, const c::Client& client, const std::string& name) {
           c::UlmixCreateElasticLoadBalancerInput in;
           in.ElasticLoadBalancerName = name;
           in.AvailabilityZones.emplace().Member = std::vector<std::string>{"jp-east-11a"};
           auto& listener = in.Listeners.emplace().Member.emplace(1).front();
           listener.ElasticLoadBalancerPort = 80;
           listener.InstancePort = 80;
           listener.Protocol = "HTTP";
           auto& nic = in.NetworkInterface.emplace(1).front();
           nic.NetworkId = "net-COMMON_GLOBAL";
           nic.IsVipNetwork = true;
           return Done(client.UlmixCreateElasticLoadBalancer(ctx, &in));
         }),
      Of(kinds::kMultiIpAddressGroups,
         [](const Context& ctx, const c::Client& client, const std::string& name) {
           c::CreateMultiIpAddressGroupInput in;
           in.MultiIpAddressGroupName = name;
           in.IpAddressCount = 2;
           in.Placement.emplace().AvailabilityZone = "jp-east-11";
           return Done(client.CreateMultiIpAddressGroup(ctx, &in));
         }),
      Of(kinds::kRouteTables),
      Of(kinds::kNatTables),
      Of(kinds::kDhcpConfigs),
      Of(kinds::kDhcpOptions),
      Of(kinds::kNetworkInterfaces),
      Of(kinds::kVpnConnections),
      Of(kinds::kElasticIps),
      Of(kinds::kPrivateElasticIps),
  };
}

// Two creates of `name`, then what the cloud answered against what the row's description says.
void Check(const Row& row, const c::Client& client, const std::string& name) {
  ASSERT_FALSE(row.name_key.empty()) << "a create that sends a name says in which attribute";
  ASSERT_TRUE(row.has_name) << "a kind whose create sends a name reads it from its listing";
  const Context ctx = Context::Background().WithTimeout(std::chrono::seconds(30));
  auto first = row.create(ctx, client, name);
  ASSERT_TRUE(first) << first.error().message();
  auto held = row.holders(ctx, client, name);
  ASSERT_TRUE(held) << held.error().message();
  ASSERT_EQ(held->size(), 1u);

  auto second = row.create(ctx, client, name);
  auto now = row.holders(ctx, client, name);
  ASSERT_TRUE(now) << now.error().message();
  if (row.unique_name) {
    ASSERT_FALSE(second) << "the cloud took a second object of a name the kind counts unique";
    EXPECT_TRUE(NameTaken(second.error())) << second.error().message();
    EXPECT_EQ(*now, *held);
  } else {
    ASSERT_TRUE(second) << "the cloud refused a second object of a name the kind counts only a "
                           "filter: "
                        << second.error().message();
    EXPECT_EQ(now->size(), 2u);
  }
}

// Each row on its own, under a name of its own.
TEST(KindNames, TheCloudKeepsUniqueWhatEachDescriptionCountsUnique) {
  const c::Client client = FakeClient();
  int n = 0;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(std::string(row.type) + " (" + std::string(row.noun) + ")");
    if (row.create) {
      Check(row, client, "dupname" + std::to_string(++n));
    } else {
      // A kind whose create sends no name has nothing the cloud could keep unique.
      EXPECT_TRUE(row.name_key.empty());
      EXPECT_FALSE(row.unique_name);
    }
  }
}

}  // namespace kinds_names_test
}  // namespace skelvane::provider
