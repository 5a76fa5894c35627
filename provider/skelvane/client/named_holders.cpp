// Which object holds a name now, for the kinds whose name is the ID a describe or a get asks for
// (a server, a balancer, a NAS security group, a DevOps firewall group, a runner and a runner
// parameter group): the name itself while an object holds it, none when the answer lists none
// (or the kind's not-found code says so), the text of a failed look-up otherwise.
#include <fmt/format.h>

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
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/types/parametergroups.h"
#include "sdk/service/devopsrunner/types/runners.h"
#include "sdk/service/nas/api_client.h"
#include "sdk/service/nas/types/securitygroups.h"

namespace skelvane::provider {
namespace {

// `ask(ctx, client, name)`: whether the answer lists an object under `name` (an answer without
// its listing is an error); `not_found`: the kind's code for a name no object holds.
template <class Service, class Ask>
HeldBy HolderOf(std::string_view noun, std::string_view not_found, Ask ask) {
  return [noun, not_found, ask](const Context& ctx, std::string_view name,
                                const schema::Meta& meta) -> Holder {
    const Client* set = schema::MetaAs<Client>(meta);
    if (set == nullptr || !(set->*ClientOf<Service>::kMember)) {
      return std::unexpected(std::string("the provider is not configured"));
    }
    const sdk::Result<bool> found =
        ask(ctx, *(set->*ClientOf<Service>::kMember), std::string(name));
    if (!found && HasApiCode(found.error(), not_found)) return std::nullopt;
    if (!found) {
      return std::unexpected(
          fmt::format("failed describing the {} {}: {}", noun, name, found.error().message()));
    }
    if (!*found) return std::nullopt;
    return std::string(name);
  };
}

sdk::Error NoListing(std::string_view element) {
  return sdk::errors::New(fmt::format("the answer holds no {} element", element));
}

}  // namespace

HeldBy ServerHolder() {
  return HolderOf<sdk::computing::Client>(
      "instance", "Client.InvalidParameterNotFound.Instance",
      [](const Context& ctx, const sdk::computing::Client& client,
         const std::string& name) -> sdk::Result<bool> {
        sdk::computing::DescribeInstancesInput in;
        in.InstanceId = std::vector<std::string>{name};
        auto out = client.DescribeInstances(ctx, &in);
        if (!out) return std::unexpected(out.error());
        if (!out->ReservationSet) return std::unexpected(NoListing("reservationSet"));
        for (const auto& reservation : *out->ReservationSet) {
          for (const auto& inst :
               reservation.InstancesSet.value_or(std::vector<sdk::computing::InstancesSet>{})) {
            if (inst.InstanceId.value_or("") == name) return true;
          }
        }
        return false;
      });
}

HeldBy LoadBalancerHolder() {
  return HolderOf<sdk::computing::Client>(
      "load balancer", "Client.InvalidParameterNotFound.LoadBalancerName",
      [](const Context& ctx, const sdk::computing::Client& client,
         const std::string& name) -> sdk::Result<bool> {
        sdk::computing::DescribeLoadBalancersInput in;
        in.LoadBalancerNames.emplace().Member.emplace().emplace_back().LoadBalancerName = name;
        auto out = client.DescribeLoadBalancers(ctx, &in);
        if (!out) return std::unexpected(out.error());
        if (!out->DescribeLoadBalancersResult ||
            !out->DescribeLoadBalancersResult->LoadBalancerDescriptions) {
          return std::unexpected(NoListing("LoadBalancerDescriptions"));
        }
        for (const auto& lb : *out->DescribeLoadBalancersResult->LoadBalancerDescriptions) {
          if (lb.LoadBalancerName.value_or("") == name) return true;
        }
        return false;
      });
}

HeldBy NasSecurityGroupHolder() {
  return HolderOf<sdk::nas::Client>("NAS security group",
                                    "Client.InvalidParameter.NotFound.NASSecurityGroupName",
                                    [](const Context& ctx, const sdk::nas::Client& client,
                                       const std::string& name) -> sdk::Result<bool> {
                                      sdk::nas::DescribeNASSecurityGroupsInput in;
                                      in.NASSecurityGroupName = name;
                                      auto out = client.DescribeNASSecurityGroups(ctx, &in);
                                      if (!out) return std::unexpected(out.error());
                                      if (!out->NASSecurityGroups)
                                        return std::unexpected(NoListing("NASSecurityGroups"));
                                      for (const auto& g : *out->NASSecurityGroups) {
                                        if (g.NASSecurityGroupName.value_or("") == name)
                                          return true;
                                      }
                                      return false;
                                    });
}

HeldBy DevOpsFirewallGroupHolder() {
  return HolderOf<sdk::devops::Client>("DevOps firewall group",
                                       "Client.InvalidParameterNotFound.FirewallGroup",
                                       [](const Context& ctx, const sdk::devops::Client& client,
                                          const std::string& name) -> sdk::Result<bool> {
                                         sdk::devops::GetFirewallGroupInput in;
                                         in.FirewallGroupName = name;
                                         auto out = client.GetFirewallGroup(ctx, &in);
                                         if (!out) return std::unexpected(out.error());
                                         if (!out->FirewallGroup)
                                           return std::unexpected(NoListing("firewallGroup"));
                                         return true;
                                       });
}

HeldBy DevOpsRunnerHolder() {
  return HolderOf<sdk::devopsrunner::Client>(
      "DevOps runner", "Client.InvalidParameterNotFound.Runner",
      [](const Context& ctx, const sdk::devopsrunner::Client& client,
         const std::string& name) -> sdk::Result<bool> {
        sdk::devopsrunner::GetRunnerInput in{.RunnerName = name};
        auto out = client.GetRunner(ctx, &in);
        if (!out) return std::unexpected(out.error());
        if (!out->Runner) return std::unexpected(NoListing("runner"));
        return true;
      });
}

HeldBy DevOpsRunnerParameterGroupHolder() {
  return HolderOf<sdk::devopsrunner::Client>(
      "DevOps runner parameter group", "Client.InvalidParameterNotFound.ParameterGroup",
      [](const Context& ctx, const sdk::devopsrunner::Client& client,
         const std::string& name) -> sdk::Result<bool> {
        sdk::devopsrunner::GetRunnerParameterGroupInput in{.ParameterGroupName = name};
        auto out = client.GetRunnerParameterGroup(ctx, &in);
        if (!out) return std::unexpected(out.error());
        if (!out->ParameterGroup) return std::unexpected(NoListing("parameterGroup"));
        return true;
      });
}

}  // namespace skelvane::provider
