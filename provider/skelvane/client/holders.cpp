#include "provider/skelvane/client/holders.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/vpngateways.h"

namespace skelvane::provider {
namespace {

using Holder = std::expected<std::optional<std::string>, std::string>;

// The ID of the one object of `kind` that holds `name` now, from the kind's listing.
template <class Out, class Record>
HeldBy HolderOf(const ListedKind<sdk::computing::Client, Out, Record>& kind) {
  return [&kind](const Context& ctx, std::string_view name, const schema::Meta& meta) -> Holder {
    const Client* set = schema::MetaAs<Client>(meta);
    if (set == nullptr || !set->Computing) {
      return std::unexpected(std::string("the provider is not configured"));
    }
    const auto listed = kind.Listed(ctx, *set->Computing, name);
    if (!listed) {
      return std::unexpected(fmt::format("failed describing the {} {}: {}", kind.noun, name,
                                         listed.error().message()));
    }
    std::vector<const Candidate*> holders;
    for (const Candidate& c : *listed) {
      if (c.name == name) holders.push_back(&c);
    }
    if (holders.empty()) return std::nullopt;
    if (holders.size() > 1) {
      return std::unexpected(fmt::format("{} objects of the kind {} hold the name {}",
                                         holders.size(), kind.noun, name));
    }
    if (holders.front()->id.empty()) {
      return std::unexpected(
          fmt::format("describing the {} {}: the answer holds no ID", kind.noun, name));
    }
    return holders.front()->id;
  };
}

}  // namespace

HeldBy PrivateLanHolder() {
  return HolderOf(kinds::kPrivateLans);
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

}  // namespace skelvane::provider
