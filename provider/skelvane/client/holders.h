// Which object holds a name now: the plan-time look-ups of names that name an object the object can
// change in place (`schema::Neighbour::held_by`), one per kind of object. Each answers the ID of
// the one object under the name, none when the cloud holds no such object, or the error of a failed
// look-up (an answer without its listing, or with several objects under the name).
#pragma once

#include <fmt/format.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/schema.h"
#include "provider/skelvane/client/lost_create.h"

namespace skelvane::provider {

using HeldBy = schema::HeldByFunc;
using Holder = std::expected<std::optional<std::string>, std::string>;

// The ID of the one object of `kind` that holds `name` now, from the kind's listing: none when no
// object holds it, the text of a failed look-up (several holders, a holder without its ID, a
// listing that failed) otherwise.
template <class Client, class Out, class Record, class Made>
Holder NameHolder(const Context& ctx, const ListedKind<Client, Out, Record, Made>& kind,
                  const Client& client, std::string_view name) {
  const auto listed = kind.Listed(ctx, client, name);
  if (!listed) {
    return std::unexpected(
        fmt::format("failed describing the {} {}: {}", kind.noun, name, listed.error().message()));
  }
  std::vector<const Candidate*> holders;
  for (const Candidate& c : *listed) {
    if (c.name == name) holders.push_back(&c);
  }
  if (holders.empty()) return std::nullopt;
  if (holders.size() > 1) {
    return std::unexpected(
        fmt::format("{} objects of the kind {} hold the name {}", holders.size(), kind.noun, name));
  }
  if (holders.front()->id.empty()) {
    return std::unexpected(
        fmt::format("describing the {} {}: the answer holds no ID", kind.noun, name));
  }
  return holders.front()->id;
}

HeldBy PrivateLanHolder();
// An attribute that names a private LAN by its name, which the LAN can change, with `id` beside it
// naming the same LAN by its ID: the one declaration every such attribute carries.
schema::Neighbour PrivateLanNeighbour(std::string id);
HeldBy RouterHolder();
HeldBy VpnGatewayHolder();
HeldBy CustomerGatewayHolder();
// A computing security group, known by its name alone: the name itself while a group holds it.
HeldBy SecurityGroupHolder();
// The kinds whose name is their ID (named_holders.cpp): the name itself while an object holds it.
HeldBy ServerHolder();
HeldBy LoadBalancerHolder();
HeldBy NasSecurityGroupHolder();
HeldBy DevOpsFirewallGroupHolder();
HeldBy DevOpsRunnerHolder();
HeldBy DevOpsRunnerParameterGroupHolder();
// Whether the cloud holds a security group named `name` now.
sdk::Result<bool> SecurityGroupExists(const Context& ctx, const sdk::computing::Client& client,
                                      const std::string& name);

}  // namespace skelvane::provider
