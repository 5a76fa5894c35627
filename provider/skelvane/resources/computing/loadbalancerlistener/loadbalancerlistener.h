// skelvane_load_balancer_listener: a further listener (one port pair) of a load balancer that
// exists already, with its own health check, servers, address filter, SSL certificate and
// policy, session stickiness and sorry page.
//
// The resource ID is "name_lbport_instanceport" and follows a change of port. A listener takes
// the policy type of its balancer: no request carries it, so `policy_type` is read from the
// balancer, and a configured one that differs from the balancer's fails the plan.
#pragma once

#include <optional>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::loadbalancerlistener {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::RegisterPortWithLoadBalancerInput expandRegisterPortWithLoadBalancerInput(
    const schema::ResourceData& d);
// The listener change: the balancer by `load_balancer_name`, the listener by its prior ports,
// its new values beside them.
sdk::computing::UpdateLoadBalancerInput expandUpdateLoadBalancer(const schema::ResourceData& d);

// The policy type of the balancer `name` as the cloud reports it; nothing when it cannot tell
// (the balancer is not there yet, the call failed, the answer has none).
std::optional<std::string> balancerPolicyType(const Context& ctx, const Computing& client,
                                              const std::string& name);

// The error for a configured policy type that is not the balancer's.
std::string policyTypeMismatch(const std::string& name, const std::string& configured,
                               const std::string& balancers);

}  // namespace skelvane::provider::loadbalancerlistener
