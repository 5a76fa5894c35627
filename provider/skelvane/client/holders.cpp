#include "provider/skelvane/client/holders.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_securitygroups.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/securitygroups.h"
#include "sdk/service/computing/types/vpngateways.h"

namespace skelvane::provider {
namespace {

// The describe of a name no security group holds is refused with this code.
constexpr std::string_view kNoSuchSecurityGroup = "Client.InvalidParameterNotFound.SecurityGroup";

// The ID of the one object of `kind` that holds `name` now, from the kind's listing.
template <class Out, class Record, class Made>
HeldBy HolderOf(const ListedKind<sdk::computing::Client, Out, Record, Made>& kind) {
  return [&kind](const Context& ctx, std::string_view name, const schema::Meta& meta) -> Holder {
    const Client* set = schema::MetaAs<Client>(meta);
    if (set == nullptr || !set->Computing) {
      return std::unexpected(std::string("the provider is not configured"));
    }
    return NameHolder(ctx, kind, *set->Computing, name);
  };
}

}  // namespace

HeldBy PrivateLanHolder() {
  return HolderOf(kinds::kPrivateLans);
}
schema::Neighbour PrivateLanNeighbour(std::string id) {
  return {.type = "skelvane_private_lan",
          .attribute = "private_lan_name",
          .renamable = true,
          .id = std::move(id),
          .held_by = PrivateLanHolder()};
}
HeldBy RouterHolder() {
  return HolderOf(kinds::kRouters);
}
HeldBy VpnGatewayHolder() {
  return HolderOf(kinds::kVpnGateways);
}
HeldBy CustomerGatewayHolder() {
  return HolderOf(kinds::kCustomerGateways);
}

HeldBy SecurityGroupHolder() {
  return [](const Context& ctx, std::string_view name, const schema::Meta& meta) -> Holder {
    const Client* set = schema::MetaAs<Client>(meta);
    if (set == nullptr || !set->Computing) {
      return std::unexpected(std::string("the provider is not configured"));
    }
    sdk::computing::DescribeSecurityGroupsInput in;
    in.GroupName = std::vector<std::string>{std::string(name)};
    auto out = set->Computing->DescribeSecurityGroups(ctx, &in);
    if (!out && HasApiCode(out.error(), kNoSuchSecurityGroup)) {
      return std::nullopt;
    }
    if (!out) {
      return std::unexpected(
          fmt::format("failed describing the security group {}: {}", name, out.error().message()));
    }
    if (!out->SecurityGroupInfo) {
      return std::unexpected(fmt::format(
          "describing the security group {}: the answer holds no securityGroupInfo element", name));
    }
    for (const auto& g : *out->SecurityGroupInfo) {
      if (g.GroupName.value_or("") == name) return std::string(name);
    }
    return std::nullopt;
  };
}

sdk::Result<bool> SecurityGroupExists(const Context& ctx, const sdk::computing::Client& client,
                                      const std::string& name) {
  sdk::computing::DescribeSecurityGroupsInput in;
  in.GroupName = std::vector<std::string>{name};
  auto out = client.DescribeSecurityGroups(ctx, &in);
  if (!out && HasApiCode(out.error(), kNoSuchSecurityGroup)) {
    return false;
  }
  if (!out) return std::unexpected(out.error());
  return true;
}

}  // namespace skelvane::provider
