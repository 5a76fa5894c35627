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
// skelvane_elb_listener manages further listeners of a balancer with the same settings; it
// shares the listener half of this package (import string, requests, read-back) through the
// functions below, each of which takes the balancer ID it addresses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "provider/skelvane/client/elb_import_id.h"
#include "provider/skelvane/client/steps.h"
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
// The attributes of the listener half, the same for both types (the listener type adds
// `elb_id`).
schema::SchemaMap listenerSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// An import string "ELBID_PROTOCOL_LBPORT_INSTANCEPORT", checked and split (the one format that
// the errors naming a candidate balancer print).
using ImportParts = kinds::ElbImportId;
std::expected<ImportParts, std::string> validateELBImportString(std::string_view id);
// Writes protocol, ports and elb_id (the ID is left alone).
std::expected<void, std::string> populateELBFromImport(schema::ResourceData& d,
                                                       const ImportParts& parts);

// Request builders. `id` is the balancer ID the request addresses.
sdk::computing::UlmixDescribeElasticLoadBalancersInput expandUlmixDescribeElasticLoadBalancersInput(
    const schema::ResourceData& d, const std::string& id);
sdk::computing::UlmixDescribeElasticLoadBalancersInput
expandUlmixDescribeElasticLoadBalancersInputWithName(const schema::ResourceData& d);
sdk::computing::UlmixCreateElasticLoadBalancerInput expandUlmixCreateElasticLoadBalancerInput(
    const schema::ResourceData& d);
// The listener by its prior protocol and ports (on an existing resource), the planned values as
// additional attributes.
sdk::computing::UlmixModifyElasticLoadBalancerAttributesInput
expandUlmixModifyElasticLoadBalancerAttributesInput(const schema::ResourceData& d,
                                                    const std::string& id);
sdk::computing::UlmixUpdateElasticLoadBalancerInput expandUlmixUpdateElasticLoadBalancerInput(
    const schema::ResourceData& d);
sdk::computing::UlmixConfigureElasticLoadBalancerHealthCheckInput
expandUlmixConfigureElasticLoadBalancerHealthCheckInput(const schema::ResourceData& d,
                                                        const std::string& id);
sdk::computing::UlmixRegisterInstancesWithElasticLoadBalancerInput
expandUlmixRegisterInstancesWithElasticLoadBalancerInput(const schema::ResourceData& d,
                                                         const std::string& id,
                                                         const std::vector<std::string>& names);
sdk::computing::UlmixDeregisterInstancesFromElasticLoadBalancerInput
expandUlmixDeregisterInstancesFromElasticLoadBalancerInput(const schema::ResourceData& d,
                                                           const std::string& id,
                                                           const std::vector<std::string>& names);
sdk::computing::UlmixDeleteElasticLoadBalancerInput expandUlmixDeleteUlmixElasticLoadBalancerInput(
    const schema::ResourceData& d, const std::string& id);
// The expiration period when set to something other than 0.
std::optional<int32_t> getStickinessSessionExpirationValue(const schema::ResourceData& d);

// Whether the servers the cloud lists on the listener of balancer `id` are other than the
// planned `instances` (a plan-time look-up, `Resource::members_differ`); a listener gone is no
// difference.
std::expected<bool, std::string> instancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Computing& client, const std::string& id);

// The listener steps both types run, each only when its attributes changed (on a new resource:
// differ from empty), each followed by a wait: the attribute change, the health check, the
// servers (added, then removed). The attribute change is left to the caller, since the listener
// type writes its ID between it and the wait.
schema::Diagnostics applyHealthCheck(const Context& ctx, const schema::ResourceData& d,
                                     const Computing& client, const std::string& id);
schema::Diagnostics applyInstances(const Context& ctx, const schema::ResourceData& d,
                                   const Computing& client, const std::string& id);

// Sends a step on balancer `id` (SendStepOnCreate): before it goes again after a lost answer, and
// where the cloud refused it while the balancer was changing, it waits until the balancer is
// available.
sdk::Status sendOnBalancer(const Context& ctx, const schema::ResourceData& d,
                           const Computing& client, const std::string& id, Step step);

// Marks the attributes that the attribute change carries as sent (ResourceData::MarkSent), once
// it was answered: should a later step fail, the state records the listener as the cloud holds it.
void markAttributesSent(schema::ResourceData& d);

// Waits until the balancer, described with the listener's current values, is available, for the
// time left until the deadline: "failed wait until elb available: %s".
schema::Diagnostics waitAvailable(const Context& ctx, const schema::ResourceData& d,
                                  const Computing& client, const std::string& id);
schema::Diagnostics waitAvailable(
    const Context& ctx, const Computing& client,
    const sdk::computing::UlmixDescribeElasticLoadBalancersInput& input);

// Describe answer to resource data for both types. `id` is the balancer the resource names;
// `balancer` adds the balancer's own attributes. A present, empty description list, or a
// balancer without listener descriptions, means gone (the ID is cleared); an answer without the
// list, another balancer first, or a listener description without its listener is an error.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::UlmixDescribeElasticLoadBalancersOutput* out,
    const std::string& id, bool balancer = true);

// The read both types share: describe, forget the resource on the not-found code, flatten.
schema::Diagnostics readListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client, const std::string& id, bool balancer);

}  // namespace skelvane::provider::elb
