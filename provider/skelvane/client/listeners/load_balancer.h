// The listener of a load balancer, as skelvane_load_balancer (the listener it is created with)
// and skelvane_load_balancer_listener (a further one) share it: its attributes, its import ID,
// its requests, its settings and its read. Every request names the listener by the balancer's
// name and the two ports; the cloud applies each at once, so nothing waits.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "provider/skelvane/client/listeners/listeners.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::provider::listeners::lb {

// The listener's attributes, the same for both types: the balancer's name, the ports, the
// balancing type, the health check, the servers, the address filter, the SSL certificate and
// policy, session stickiness and the sorry page.
schema::SchemaMap listenerSchema();

// The SSL policy is named two ways (ssl_policy_name, ssl_policy_id): where the plan changes one,
// or cannot know it yet, and the configuration leaves the other out, the read says the other.
schema::Diagnostics PolicyNamedTwoWays(const Context& ctx, schema::ResourceDiff& diff,
                                       const schema::Meta& meta);

// Whether a failed describe says the balancer, or the listener asked for, is not there.
bool gone(const sdk::Error& err);

// The balancer's name as requests give it: a balancer's ID; for a listener (its ID
// "name_lbport_instanceport", names holding letters and digits only), its load_balancer_name,
// which the framework takes to where its balancer is now, else the ID up to its first underscore.
std::string getLBID(const schema::ResourceData& d);

// A listener's import ID, "NAME_LBPORT_INSTANCEPORT".
std::string importId(const std::string& name, int64_t lb_port, int64_t instance_port);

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

sdk::computing::DescribeLoadBalancersInput expandDescribeLoadBalancersInput(
    const schema::ResourceData& d);
// A listener change: the listener by its prior ports, with the new values of what changed among
// balancing type and ports.
sdk::computing::RequestListenerUpdate expandListenerUpdate(const schema::ResourceData& d);

// Whether the servers the cloud lists on the listener are other than the planned `instances`
// (a plan-time look-up, `Resource::members_differ`); a listener gone is no difference.
std::expected<bool, std::string> instancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Computing& client);

// After a delete of the listener that the cloud refused: whether it is gone
// (listeners::GoneAfterRefusal).
sdk::Result<bool> goneAfterRefusal(const Context& ctx, const schema::ResourceData& d,
                                   const Computing& client);

// The listener settings both resource types apply after their create or listener change, in
// this order: options, servers, health check, filter type, filter addresses, SSL certificate,
// SSL policy. Each runs only when its attributes changed (on a new resource: differ from empty).
schema::Diagnostics applyListenerSettings(const Context& ctx, schema::ResourceData& d,
                                          const Computing& client);

// The balancer type's own attributes (charging, network volume, DNS name), written from the
// balancer's description after the listener's.
using BalancerAttributes = std::function<std::expected<void, std::string>(
    schema::ResourceData& d, const sdk::computing::LoadBalancerDescriptions& lb)>;

// Describe answer to resource data, for both types; `balancer`, given by the balancer type, adds
// its own attributes. A present, empty description list means gone (the ID is cleared); an answer
// without one, or a description without its listener, is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeLoadBalancersOutput* out,
                                         const BalancerAttributes& balancer = nullptr);

// The read both types share (listeners::Read): describe the listener, follow it on the balancer
// when the cloud holds it on other ports, forget it when gone, flatten. `balancer` is given by
// the balancer type only.
schema::Diagnostics readListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client,
                                 const BalancerAttributes& balancer = nullptr);

}  // namespace skelvane::provider::listeners::lb
