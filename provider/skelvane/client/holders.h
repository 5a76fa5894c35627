// Which object holds a name now: the plan-time look-ups of the kinds of neighbour
// (neighbours.h, `NeighbourKind::list`). Every look-up lists what the cloud holds under the name
// and takes its answer through the one rule of HolderOf: the ID of the one object under the
// name, none when the cloud holds no such object (an answer that lists none, or the kind's code
// for a name no object holds), the error of a failed look-up otherwise (a listing that failed or
// came without its listing element, several objects under the name, one without its ID).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/schema/schema.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"

namespace skelvane::provider {

using HeldBy = schema::HeldByFunc;
using Holder = std::expected<std::optional<std::string>, std::string>;

// The holder of `name` that the listing `listed` of the kind `kind` shows.
Holder HolderOf(const NeighbourKind& kind, const NameListing& listed, std::string_view name);

// The objects a listed kind's listing (lost_create.h) shows under `name`.
template <class Client, class Out, class Record, class Made>
NameListing ListedUnder(const Context& ctx, const ListedKind<Client, Out, Record, Made>& kind,
                        const Client& client, std::string_view name) {
  auto listed = kind.Listed(ctx, client, name);
  if (!listed) return std::unexpected(listed.error());
  std::vector<Listed> out;
  for (Candidate& c : *listed) out.push_back({std::move(c.id), std::move(c.name)});
  return out;
}

// The listings of the kinds with a look-up (holders.cpp, and named_holders.cpp for the kinds
// whose name is the ID a describe or a get asks for: the name itself while an object holds it).
NameListing ListSecurityGroups(const Context& ctx, const Client& set, std::string_view name);
NameListing ListPrivateLans(const Context& ctx, const Client& set, std::string_view name);
NameListing ListRouters(const Context& ctx, const Client& set, std::string_view name);
NameListing ListVpnGateways(const Context& ctx, const Client& set, std::string_view name);
NameListing ListCustomerGateways(const Context& ctx, const Client& set, std::string_view name);
NameListing ListServers(const Context& ctx, const Client& set, std::string_view name);
NameListing ListLoadBalancers(const Context& ctx, const Client& set, std::string_view name);
NameListing ListNasSecurityGroups(const Context& ctx, const Client& set, std::string_view name);
NameListing ListDevOpsFirewallGroups(const Context& ctx, const Client& set, std::string_view name);
NameListing ListDevOpsParameterGroups(const Context& ctx, const Client& set, std::string_view name);
NameListing ListDbInstances(const Context& ctx, const Client& set, std::string_view name);
NameListing ListDevOpsRunners(const Context& ctx, const Client& set, std::string_view name);
NameListing ListDevOpsRunnerParameterGroups(const Context& ctx, const Client& set,
                                            std::string_view name);

}  // namespace skelvane::provider
