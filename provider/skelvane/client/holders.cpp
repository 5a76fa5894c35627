#include "provider/skelvane/client/holders.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/vpngateways.h"

namespace skelvane::provider {
namespace {

using Holder = std::expected<std::optional<std::string>, std::string>;

// The ID `id` of the one record named `name` (by `named`) in the listing `list` of a describe of
// every object of the kind. Every object is listed, never by name, so that no not-found code of a
// name has to be guessed.
template <class Out, class Record>
Holder HolderIn(const sdk::Result<Out>& out, std::string_view object, std::string_view name,
                const std::optional<std::vector<Record>> Out::*list,
                const std::optional<std::string> Record::*id,
                const std::optional<std::string> Record::*named) {
  if (!out) {
    return std::unexpected(
        fmt::format("failed describing the {} {}: {}", object, name, out.error().message()));
  }
  if (!((*out).*list)) {
    return std::unexpected(
        fmt::format("describing the {} {}: the answer holds no listing", object, name));
  }
  std::vector<const Record*> records;
  for (const Record& r : *((*out).*list)) {
    if ((r.*named).value_or("") == name) records.push_back(&r);
  }
  if (records.empty()) return std::nullopt;
  if (records.size() > 1) {
    return std::unexpected(
        fmt::format("{} objects of the kind {} hold the name {}", records.size(), object, name));
  }
  const std::string found = (records.front()->*id).value_or("");
  if (found.empty()) {
    return std::unexpected(
        fmt::format("describing the {} {}: the answer holds no ID", object, name));
  }
  return found;
}

// `describe` with the computing client from the meta value.
template <class Fn>
HeldBy WithComputing(Fn describe) {
  return [describe](const Context& ctx, std::string_view name, const schema::Meta& meta) -> Holder {
    const Client* set = schema::MetaAs<Client>(meta);
    if (set == nullptr || !set->Computing) {
      return std::unexpected(std::string("the provider is not configured"));
    }
    return describe(ctx, std::string(name), *set->Computing);
  };
}

}  // namespace

HeldBy PrivateLanHolder() {
  return WithComputing(
      [](const Context& ctx, const std::string& name, const sdk::computing::Client& client) {
        const sdk::computing::UlmixDescribePrivateLansInput in;
        return HolderIn(client.UlmixDescribePrivateLans(ctx, &in), "private LAN", name,
                        &sdk::computing::UlmixDescribePrivateLansOutput::PrivateLanSet,
                        &sdk::computing::PrivateLanSet::NetworkId,
                        &sdk::computing::PrivateLanSet::PrivateLanName);
      });
}

HeldBy RouterHolder() {
  return WithComputing(
      [](const Context& ctx, const std::string& name, const sdk::computing::Client& client) {
        const sdk::computing::UlmixDescribeRoutersInput in;
        return HolderIn(client.UlmixDescribeRouters(ctx, &in), "router", name,
                        &sdk::computing::UlmixDescribeRoutersOutput::RouterSet,
                        &sdk::computing::RouterSetOfUlmixDescribeRouters::RouterId,
                        &sdk::computing::RouterSetOfUlmixDescribeRouters::RouterName);
      });
}

HeldBy VpnGatewayHolder() {
  return WithComputing(
      [](const Context& ctx, const std::string& name, const sdk::computing::Client& client) {
        const sdk::computing::DescribeVpnGatewaysInput in;
        return HolderIn(client.DescribeVpnGateways(ctx, &in), "VPN gateway", name,
                        &sdk::computing::DescribeVpnGatewaysOutput::VpnGatewaySet,
                        &sdk::computing::VpnGatewaySetOfDescribeVpnGateways::VpnGatewayId,
                        &sdk::computing::VpnGatewaySetOfDescribeVpnGateways::UlmixVpnGatewayName);
      });
}

HeldBy CustomerGatewayHolder() {
  return WithComputing(
      [](const Context& ctx, const std::string& name, const sdk::computing::Client& client) {
        const sdk::computing::DescribeCustomerGatewaysInput in;
        return HolderIn(client.DescribeCustomerGateways(ctx, &in), "customer gateway", name,
                        &sdk::computing::DescribeCustomerGatewaysOutput::CustomerGatewaySet,
                        &sdk::computing::CustomerGatewaySet::CustomerGatewayId,
                        &sdk::computing::CustomerGatewaySet::UlmixCustomerGatewayName);
      });
}

}  // namespace skelvane::provider
