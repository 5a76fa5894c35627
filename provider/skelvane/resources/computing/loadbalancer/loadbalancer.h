// skelvane_load_balancer: a load balancer with the one listener it is created with, that
// listener's health check, servers, address filter, SSL certificate and policy, session
// stickiness and sorry page, and the balancer's charging and network volume.
//
// The resource ID is the balancer's name and follows a rename. Every request after the create
// names the listener by the balancer's name and the two ports. The cloud applies each request at
// once, so nothing waits.
//
// skelvane_load_balancer_listener manages further listeners of a balancer with the same settings;
// the listener half both share (attributes, import string, settings, read-back) is the listener
// module's (client/listeners/load_balancer.h).
#pragma once

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::loadbalancer {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::CreateLoadBalancerInput expandCreateLoadBalancerInput(
    const schema::ResourceData& d);
sdk::computing::UpdateLoadBalancerInput expandUpdateLoadBalancer(const schema::ResourceData& d);

}  // namespace skelvane::provider::loadbalancer
