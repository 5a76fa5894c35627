// skelvane_elb: an elastic load balancer with its one listener (protocol, load-balancer port,
// instance port) and what hangs on that listener (health check, session stickiness, sorry page,
// servers), beside the balancer's network interfaces, network volume, accounting type and route
// table.
//
// The resource ID is the balancer's ID. Every request on an existing balancer names it by that
// ID and the listener's protocol and ports. The cloud works asynchronously: every change is
// followed by a wait until the balancer is available again.
//
// The create answer carries no balancer ID, so create finds the new balancer by its name: the
// name must be set, and exactly one balancer of that name must answer. Another balancer that
// happens to share the listener's ports is never taken for the new one.
//
// skelvane_elb_listener manages further listeners of a balancer with the same settings; the
// listener half both share (attributes, import string, requests, waits, read-back) is the listener
// module's (client/listeners/elb.h).
#pragma once

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::elb {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::UlmixDescribeElasticLoadBalancersInput
expandUlmixDescribeElasticLoadBalancersInputWithName(const schema::ResourceData& d);
sdk::computing::UlmixCreateElasticLoadBalancerInput expandUlmixCreateElasticLoadBalancerInput(
    const schema::ResourceData& d);
sdk::computing::UlmixUpdateElasticLoadBalancerInput expandUlmixUpdateElasticLoadBalancerInput(
    const schema::ResourceData& d);

}  // namespace skelvane::provider::elb
