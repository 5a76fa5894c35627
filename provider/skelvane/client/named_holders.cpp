// The listings of the kinds whose name is the ID a describe or a get asks for (a server, a
// balancer, a DB instance, a NAS security group, a DevOps firewall group and parameter group, a
// runner and a runner parameter group):
// each object the answer holds, under its name, which is its ID. The kind's not-found code is
// HolderOf's to read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/holders.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/loadbalancers.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/firewallgroups.h"
#include "sdk/service/devops/types/parametergroups.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/types/parametergroups.h"
#include "sdk/service/devopsrunner/types/runners.h"
#include "sdk/service/nas/api_client.h"
#include "sdk/service/nas/types/securitygroups.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/types/dbinstances.h"

namespace skelvane::provider {
namespace {

// `ask(client, names)` with the client of `Service` from `set`; `ask` adds to `names` the name of
// each object its answer holds, and fails for an answer without its listing.
template <class Service, class Ask>
NameListing Named(const Client& set, Ask ask) {
  // `ClientOf<Service>` supplies the pointer to the member of `set` that holds this service's
  // client, so one template serves each service used below. The reference avoids a copy, and `set`
  // must outlive the call.
  const auto& client = set.*ClientOf<Service>::kMember;
  // An unset client is an error, not an empty listing: an empty one would read as "no object holds
  // this name". `ask` is not run, so it may rely on a client being there.
  if (!client) return std::unexpected(sdk::errors::New("the provider is not configured"));
  std::vector<std::string> names;
  // The error of `ask` passes on as it is, because the caller tells a not-found answer from other
  // failures by its code. Names gathered before a failure are dropped.
  if (auto asked = ask(*client, names); !asked) return std::unexpected(asked.error());
  std::vector<Listed> out;
  // A braced list is evaluated left to right, so the first `name` is read before the move gives
  // the string away. For the name "web1" the entry is {"web1", "web1"}.
  for (std::string& name : names) out.push_back({name, std::move(name)});
  return out;
}

// Shares its text with ListedKind::Candidates through NoElement, so a missing listing reads the
// same on both paths.
sdk::Error NoListing(std::string_view element) {
  return sdk::errors::New(NoElement(element));
}

using Asked = sdk::Result<void>;

}  // namespace

// Servers come grouped in reservations, so the names are gathered over two levels into one flat
// list: two reservations with one and two servers give three entries.
NameListing ListServers(const Context& ctx, const Client& set, std::string_view name) {
  // Capturing by reference is sound because Named runs the lambda before it returns. The result
  // type must be spelled out, since `{}` and std::unexpected give the compiler nothing to deduce
  // it from.
  return Named<sdk::computing::Client>(set, [&](const auto& client, auto& names) -> Asked {
    sdk::computing::DescribeInstancesInput in;
    in.InstanceId = std::vector<std::string>{std::string(name)};
    auto out = client.DescribeInstances(ctx, &in);
    if (!out) return std::unexpected(out.error());
    // An absent set is a malformed answer and fails, while a set that is present but empty
    // succeeds with no names.
    if (!out->ReservationSet) return std::unexpected(NoListing("reservationSet"));
    for (const auto& reservation : *out->ReservationSet) {
      // A reservation without its set counts as one with no servers, unlike the missing outer set
      // above.
      for (const auto& inst :
           reservation.InstancesSet.value_or(std::vector<sdk::computing::InstancesSet>{})) {
        // An object shown without its ID still gives an entry, with an empty name and ID.
        names.push_back(inst.InstanceId.value_or(""));
      }
    }
    return {};
  });
}

NameListing ListLoadBalancers(const Context& ctx, const Client& set, std::string_view name) {
  return Named<sdk::computing::Client>(set, [&](const auto& client, auto& names) -> Asked {
    sdk::computing::DescribeLoadBalancersInput in;
    // Builds the nested request from the outside in: the names wrapper, its member list, then one
    // element holding the name.
    in.LoadBalancerNames.emplace().Member.emplace().emplace_back().LoadBalancerName =
        std::string(name);
    auto out = client.DescribeLoadBalancers(ctx, &in);
    if (!out) return std::unexpected(out.error());
    // The outer result is tested first, as the second test reads through it. Either one missing
    // gives the same error.
    if (!out->DescribeLoadBalancersResult ||
        !out->DescribeLoadBalancersResult->LoadBalancerDescriptions) {
      return std::unexpected(NoListing("LoadBalancerDescriptions"));
    }
    for (const auto& lb : *out->DescribeLoadBalancersResult->LoadBalancerDescriptions) {
      names.push_back(lb.LoadBalancerName.value_or(""));
    }
    return {};
  });
}

NameListing ListDbInstances(const Context& ctx, const Client& set, std::string_view name) {
  return Named<sdk::rdb::Client>(set, [&](const auto& client, auto& names) -> Asked {
    sdk::rdb::DescribeDBInstancesInput in;
    in.DBInstanceIdentifier = std::string(name);
    auto out = client.DescribeDBInstances(ctx, &in);
    if (!out) return std::unexpected(out.error());
    if (!out->DBInstances) return std::unexpected(NoListing("DBInstances"));
    for (const auto& inst : *out->DBInstances) {
      // The name is the one the answer shows, not the one asked for, so the entry keeps the
      // answer's spelling.
      names.push_back(inst.DBInstanceIdentifier.value_or(""));
    }
    return {};
  });
}

NameListing ListNasSecurityGroups(const Context& ctx, const Client& set, std::string_view name) {
  return Named<sdk::nas::Client>(set, [&](const auto& client, auto& names) -> Asked {
    sdk::nas::DescribeNASSecurityGroupsInput in;
    in.NASSecurityGroupName = std::string(name);
    auto out = client.DescribeNASSecurityGroups(ctx, &in);
    if (!out) return std::unexpected(out.error());
    // Only a missing listing fails here; an empty one leaves `names` empty and the call succeeds.
    if (!out->NASSecurityGroups) return std::unexpected(NoListing("NASSecurityGroups"));
    for (const auto& g : *out->NASSecurityGroups)
      names.push_back(g.NASSecurityGroupName.value_or(""));
    return {};
  });
}

// A get answers the one object it asks for: its answer holds it under the name asked.
NameListing ListDevOpsFirewallGroups(const Context& ctx, const Client& set, std::string_view name) {
  return Named<sdk::devops::Client>(set, [&](const auto& client, auto& names) -> Asked {
    sdk::devops::GetFirewallGroupInput in;
    in.FirewallGroupName = std::string(name);
    auto out = client.GetFirewallGroup(ctx, &in);
    if (!out) return std::unexpected(out.error());
    // A success answer without the group is an error, so it can't pass for a name that nobody
    // holds.
    if (!out->FirewallGroup) return std::unexpected(NoListing("firewallGroup"));
    // Reached only with an object in hand, so success gives exactly one entry: asking for "ci"
    // yields {"ci", "ci"}.
    names.emplace_back(name);
    return {};
  });
}

NameListing ListDevOpsParameterGroups(const Context& ctx, const Client& set,
                                      std::string_view name) {
  return Named<sdk::devops::Client>(set, [&](const auto& client, auto& names) -> Asked {
    sdk::devops::GetParameterGroupInput in;
    in.ParameterGroupName = std::string(name);
    auto out = client.GetParameterGroup(ctx, &in);
    if (!out) return std::unexpected(out.error());
    if (!out->ParameterGroup) return std::unexpected(NoListing("parameterGroup"));
    // The name comes from the caller, as nothing inside the returned group is read beyond its
    // presence.
    names.emplace_back(name);
    return {};
  });
}

NameListing ListDevOpsRunners(const Context& ctx, const Client& set, std::string_view name) {
  return Named<sdk::devopsrunner::Client>(set, [&](const auto& client, auto& names) -> Asked {
    sdk::devopsrunner::GetRunnerInput in{.RunnerName = std::string(name)};
    auto out = client.GetRunner(ctx, &in);
    if (!out) return std::unexpected(out.error());
    if (!out->Runner) return std::unexpected(NoListing("runner"));
    names.emplace_back(name);
    return {};
  });
}

// Goes through the runner service's client, not the one ListDevOpsParameterGroups uses, so each of
// the two depends on its own client being configured.
NameListing ListDevOpsRunnerParameterGroups(const Context& ctx, const Client& set,
                                            std::string_view name) {
  return Named<sdk::devopsrunner::Client>(set, [&](const auto& client, auto& names) -> Asked {
    sdk::devopsrunner::GetRunnerParameterGroupInput in{.ParameterGroupName = std::string(name)};
    auto out = client.GetRunnerParameterGroup(ctx, &in);
    if (!out) return std::unexpected(out.error());
    if (!out->ParameterGroup) return std::unexpected(NoListing("parameterGroup"));
    names.emplace_back(name);
    return {};
  });
}

}  // namespace skelvane::provider
