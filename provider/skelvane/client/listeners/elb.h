// The listener of an elastic load balancer, as skelvane_elb (the listener it is created with)
// and skelvane_elb_listener (a further one) share it: its attributes, its import ID, its
// requests, its steps and waits, and its read. Every request on an existing balancer names it by
// its ID and the listener by its protocol and ports; the functions below take the balancer ID
// they address. The cloud works asynchronously: every change is followed by a wait until the
// balancer is available again.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "provider/skelvane/client/elb_import_id.h"
#include "provider/skelvane/client/listeners/listeners.h"
#include "provider/skelvane/client/steps.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::provider::listeners::elb {

// The attributes of the listener, the same for both types (the listener type adds `elb_id`).
schema::SchemaMap listenerSchema();

// Whether a failed describe of one listener (`input`) says it is gone: the not-found codes of the
// balancer and of the port, the notion the deleted waiter ends on. A balancer or a listener that
// is gone is gone for a read too, or a port deleted outside Terraform would block every plan.
bool gone(const Context& ctx, const sdk::computing::UlmixDescribeElasticLoadBalancersInput& input,
          const sdk::Error& err);

// Whether a health check target is checked over HTTP (HTTP or HTTPS), which alone carries a path
// and expected codes.
bool IsHttpTarget(std::string_view target);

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
// The listener by its prior protocol and ports (on an existing resource), the planned values as
// additional attributes.
sdk::computing::UlmixModifyElasticLoadBalancerAttributesInput
expandUlmixModifyElasticLoadBalancerAttributesInput(const schema::ResourceData& d,
                                                    const std::string& id);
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

// After a delete of the listener on balancer `id` that the cloud refused: whether it is gone
// (listeners::GoneAfterRefusal).
sdk::Result<bool> goneAfterRefusal(const Context& ctx, const schema::ResourceData& d,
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
// available (shared::Busy). The caller holds the balancer's key (shared::kElasticLoadBalancers).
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

// The balancer type's own attributes (name, charging, zone, network volume and interfaces, route
// table, DNS name, version), written from the balancer's description after the listener's.
using BalancerAttributes = std::function<std::expected<void, std::string>(
    schema::ResourceData& d, const sdk::computing::ElasticLoadBalancerDescriptions& lb)>;

// Describe answer to resource data for both types. `id` is the balancer the resource names;
// `balancer`, given by the balancer type, adds its own attributes. A present, empty description
// list, or a balancer without listener descriptions, means gone (the ID is cleared); an answer
// without the list, another balancer first, or a listener description without its listener is an
// error.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::UlmixDescribeElasticLoadBalancersOutput* out,
    const std::string& id, const BalancerAttributes& balancer = nullptr);

// The read both types share (listeners::Read): describe, follow the listener on the balancer when
// the cloud holds it under another protocol or ports, forget the resource when gone, flatten.
// `balancer` is given by the balancer type only.
schema::Diagnostics readListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client, const std::string& id,
                                 const BalancerAttributes& balancer = nullptr);

}  // namespace skelvane::provider::listeners::elb
