/*
 * Turns a name into the ID of the object that holds it, in two stages. The listing functions ask
 * the computing service and reduce its records to pairs of ID and name; HolderOf then judges such
 * a listing without calling the cloud. A failed call stays an error in the listing, because only
 * HolderOf, given the kind, can tell "no such object" from a real failure.
 */
#include "provider/skelvane/client/holders.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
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

Holder HolderOf(const NeighbourKind& kind, const NameListing& listed, std::string_view name) {
  // Must precede the next test, which turns every remaining failure into an error: here the kind's
  // not-found code means the name is free.
  if (!listed && kind.NoneHolds(listed.error())) return std::nullopt;
  if (!listed) {
    return std::unexpected(
        fmt::format("failed describing the {} {}: {}", kind.noun, name, listed.error().message()));
  }
  std::vector<const Listed*> holders;
  for (const Listed& l : *listed) {
    // The name is compared exactly, so a listing may hold more than was asked for: with "web" and
    // "web-old" listed, a look-up of "web" finds one holder.
    if (l.name == name) holders.push_back(&l);
  }
  if (holders.empty()) return std::nullopt;
  if (holders.size() > 1) {
    return std::unexpected(
        fmt::format("{} objects of the kind {} hold the name {}", holders.size(), kind.noun, name));
  }
  // Without this test an empty string would pass for the ID of a real holder.
  if (holders.front()->id.empty()) {
    return std::unexpected(
        fmt::format("describing the {} {}: the answer holds no ID", kind.noun, name));
  }
  return holders.front()->id;
}

namespace {

// The listing of a listed kind (kinds.h) under `name`, through the computing client of `set`.
template <class Out, class Record, class Made>
NameListing ComputingListing(const Context& ctx, const Client& set,
                             const ListedKind<sdk::computing::Client, Out, Record, Made>& kind,
                             std::string_view name) {
  // The client is dereferenced just below, so an unset one is reported as an error first.
  if (!set.Computing) return std::unexpected(sdk::errors::New("the provider is not configured"));
  return ListedUnder(ctx, kind, *set.Computing, name);
}

}  // namespace

NameListing ListPrivateLans(const Context& ctx, const Client& set, std::string_view name) {
  return ComputingListing(ctx, set, kinds::kPrivateLans, name);
}
NameListing ListRouters(const Context& ctx, const Client& set, std::string_view name) {
  return ComputingListing(ctx, set, kinds::kRouters, name);
}
NameListing ListVpnGateways(const Context& ctx, const Client& set, std::string_view name) {
  return ComputingListing(ctx, set, kinds::kVpnGateways, name);
}
NameListing ListCustomerGateways(const Context& ctx, const Client& set, std::string_view name) {
  return ComputingListing(ctx, set, kinds::kCustomerGateways, name);
}

// A security group is known by its name alone: the name is its ID.
NameListing ListSecurityGroups(const Context& ctx, const Client& set, std::string_view name) {
  if (!set.Computing) return std::unexpected(sdk::errors::New("the provider is not configured"));
  sdk::computing::DescribeSecurityGroupsInput in;
  in.GroupName = std::vector<std::string>{std::string(name)};
  auto out = set.Computing->DescribeSecurityGroups(ctx, &in);
  if (!out) return std::unexpected(out.error());
  // A missing element is an error, whereas an empty one gives an empty listing, which HolderOf
  // reads as no holder.
  if (!out->SecurityGroupInfo) {
    return std::unexpected(sdk::errors::New(NoElement("securityGroupInfo")));
  }
  std::vector<Listed> listed;
  for (const auto& g : *out->SecurityGroupInfo) {
    // A group that came without a name is listed under the empty string, so it can't match a
    // non-empty name.
    const std::string group = g.GroupName.value_or("");
    listed.push_back({group, group});
  }
  return listed;
}

}  // namespace skelvane::provider
