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

// A describe by name that finds nothing answers with an empty listing or with the not-found code of
// the name ("Client.InvalidParameterNotFound.RouterName").
bool NameNotFound(const sdk::Error& err) {
  const auto* api = sdk::errors::as<sdk::ApiError>(err);
  if (api == nullptr) return false;
  const std::string_view code = api->Code;
  return code.starts_with("Client.InvalidParameterNotFound.") && code.ends_with("Name");
}

// The ID `id` of the one record in the listing `list` of a describe of `name`.
template <class Out, class Record>
Holder HolderIn(const sdk::Result<Out>& out, std::string_view object, std::string_view name,
                const std::optional<std::vector<Record>> Out::*list,
                const std::optional<std::string> Record::*id) {
  if (!out) {
    if (NameNotFound(out.error())) return std::nullopt;
    return std::unexpected(
        fmt::format("failed describing the {} {}: {}", object, name, out.error().message()));
  }
  if (!((*out).*list)) {
    return std::unexpected(
        fmt::format("describing the {} {}: the answer holds no listing", object, name));
  }
  const auto& records = *((*out).*list);
  if (records.empty()) return std::nullopt;
  if (records.size() > 1) {
    return std::unexpected(
        fmt::format("{} objects of the kind {} hold the name {}", records.size(), object, name));
  }
  const std::string found = (records.front().*id).value_or("");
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
        sdk::computing::UlmixDescribePrivateLansInput in;
        in.PrivateLanName = std::vector<std::string>{name};
        return HolderIn(client.UlmixDescribePrivateLans(ctx, &in), "private LAN", name,
                        &sdk::computing::UlmixDescribePrivateLansOutput::PrivateLanSet,
                        &sdk::computing::PrivateLanSet::NetworkId);
      });
}

HeldBy RouterHolder() {
  return WithComputing(
      [](const Context& ctx, const std::string& name, const sdk::computing::Client& client) {
        sdk::computing::UlmixDescribeRoutersInput in;
        in.RouterName = std::vector<std::string>{name};
        return HolderIn(client.UlmixDescribeRouters(ctx, &in), "router", name,
                        &sdk::computing::UlmixDescribeRoutersOutput::RouterSet,
                        &sdk::computing::RouterSetOfUlmixDescribeRouters::RouterId);
      });
}

HeldBy VpnGatewayHolder() {
  return WithComputing(
      [](const Context& ctx, const std::string& name, const sdk::computing::Client& client) {
        sdk::computing::DescribeVpnGatewaysInput in;
        in.UlmixVpnGatewayName = std::vector<std::string>{name};
        return HolderIn(client.DescribeVpnGateways(ctx, &in), "VPN gateway", name,
                        &sdk::computing::DescribeVpnGatewaysOutput::VpnGatewaySet,
                        &sdk::computing::VpnGatewaySetOfDescribeVpnGateways::VpnGatewayId);
      });
}

HeldBy CustomerGatewayHolder() {
  return WithComputing(
      [](const Context& ctx, const std::string& name, const sdk::computing::Client& client) {
        sdk::computing::DescribeCustomerGatewaysInput in;
        in.UlmixCustomerGatewayName = std::vector<std::string>{name};
        return HolderIn(client.DescribeCustomerGateways(ctx, &in), "customer gateway", name,
                        &sdk::computing::DescribeCustomerGatewaysOutput::CustomerGatewaySet,
                        &sdk::computing::CustomerGatewaySet::CustomerGatewayId);
      });
}

}  // namespace skelvane::provider
