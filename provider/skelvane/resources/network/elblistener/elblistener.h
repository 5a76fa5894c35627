// skelvane_elb_listener: a further listener (protocol, load-balancer port, instance port) of an
// elastic load balancer that exists already, with its own health check, session stickiness,
// sorry page and servers. Creating it registers the port on the balancer; deleting it removes
// that listener again. A change of protocol or port is made in place.
//
// The resource ID is "ELBID_PROTOCOL_LBPORT_INSTANCEPORT" and follows a change of protocol or
// port. The callbacks that change listeners of one balancer (create after its registration, an
// update, a delete) hold that balancer's key in a lock table of this type's own, so that in one
// process their changes and waits on one balancer never interleave.
#pragma once

#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::elblistener {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// The balancer ID of the resource: its ID up to the first underscore (all of an ID without one).
std::string getELBID(const schema::ResourceData& d);

sdk::computing::UlmixRegisterPortWithElasticLoadBalancerInput
expandUlmixRegisterPortWithElasticLoadBalancerInput(const schema::ResourceData& d);

}  // namespace skelvane::provider::elblistener
