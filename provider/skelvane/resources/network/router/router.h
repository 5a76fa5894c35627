// skelvane_router: a virtual router with network interfaces on the common networks or private
// LANs, an optional firewall, route table and NAT table.
//
// Create and an interface change hold the private-LAN keys of every planned interface (resolved
// to network IDs first, then taken together, sorted and each once, so that one LAN named twice
// or two routers naming LANs in other orders never wait on each other) until the callback
// returns. Every modification is followed by a pause and a wait until the router is available.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::router {

// The pause before each wait that follows a modification: the cloud reports the router available
// a while before the change has reached it. Tests shorten it.
inline std::chrono::nanoseconds modifyPause = std::chrono::seconds(3);

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::UlmixCreateRouterInput expandUlmixCreateRouterInput(const schema::ResourceData& d);
sdk::computing::UlmixUpdateRouterNetworkInterfacesInput
expandUlmixUpdateRouterNetworkInterfacesInput(const schema::ResourceData& d);
// The modify request of one attribute ("accountingType", "description", "routerName", "type" or
// "groupId") with the planned value of `key`.
sdk::computing::UlmixModifyRouterAttributeInput expandUlmixModifyRouterAttributeInput(
    const schema::ResourceData& d, const char* attribute, const char* key);

// Describe answer to resource data. `out` null or an empty router list: the router is gone; an
// answer without its router list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::UlmixDescribeRoutersOutput* out);

// Pauses, then waits until the router is available for the time left until the deadline.
schema::Diagnostics waitForRouterAvailable(const Context& ctx, const schema::ResourceData& d,
                                           const Computing& client);

}  // namespace skelvane::provider::router
