// skelvane_load_balancer: a load balancer with the one listener it is created with, that
// listener's health check, servers, address filter, SSL certificate and policy, session
// stickiness and sorry page, and the balancer's charging and network volume.
//
// The resource ID is the balancer's name and follows a rename. Every request after the create
// names the listener by the balancer's name and the two ports. The cloud applies each request at
// once, so nothing waits.
//
// skelvane_load_balancer_listener manages further listeners of a balancer with the same settings;
// it shares the listener half of this package (import string, settings, read-back) through the
// functions below.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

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

// The balancer's name as requests give it: the ID up to its first underscore (names hold
// letters and digits only, so the listener's ID "name_lbport_instanceport" gives the name too).
std::string getLBID(const schema::ResourceData& d);

// An import string "LBNAME_LBPORT_INSTANCEPORT", checked and split.
struct ImportParts {
  std::string name;
  int64_t lb_port = 0;
  int64_t instance_port = 0;
};
std::expected<ImportParts, std::string> validateLBImportString(std::string_view id);
// Writes the three parts into the resource data (the ID is left alone).
std::expected<void, std::string> populateLBFromImport(schema::ResourceData& d,
                                                      const ImportParts& parts);

sdk::computing::CreateLoadBalancerInput expandCreateLoadBalancerInput(
    const schema::ResourceData& d);
sdk::computing::DescribeLoadBalancersInput expandDescribeLoadBalancersInput(
    const schema::ResourceData& d);
sdk::computing::UpdateLoadBalancerInput expandUpdateLoadBalancer(const schema::ResourceData& d);
// A listener change: the listener by its prior ports, with the new values of what changed among
// balancing type and ports.
sdk::computing::RequestListenerUpdate expandListenerUpdate(const schema::ResourceData& d);

// Whether the servers the cloud lists on the listener are other than the planned `instances`
// (a plan-time look-up, `Resource::members_differ`); a listener gone is no difference.
std::expected<bool, std::string> instancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Computing& client);

// The listener settings both resource types apply after their create or listener change, in
// this order: options, servers, health check, filter type, filter addresses, SSL certificate,
// SSL policy. Each runs only when its attributes changed (on a new resource: differ from empty).
schema::Diagnostics applyListenerSettings(const Context& ctx, schema::ResourceData& d,
                                          const Computing& client);

// Describe answer to resource data, for both types: `balancer` adds the attributes only the
// balancer type has (charging, network volume, DNS name). A present, empty description list
// means gone (the ID is cleared); an answer without one, or a description without its listener,
// is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeLoadBalancersOutput* out,
                                         bool balancer = true);

// The read both types share: describe the listener, forget it on the not-found code, flatten.
schema::Diagnostics readListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client, bool balancer);

}  // namespace skelvane::provider::loadbalancer
