// skelvane_dhcp_config: a DHCP configuration of routers' networks, with its static mappings (an
// address bound to a MAC address) and address pools. The configuration is created empty; every
// mapping and pool is added or removed by a request of its own, so a change of one is applied
// in place as a removal and an addition.
#pragma once

#include <expected>
#include <string>

#include "framework/cty/value.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::dhcpconfig {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// The requests of one block; every member is set, an absent description as empty text.
sdk::computing::UlmixCreateDhcpStaticMappingInput expandUlmixCreateDhcpConfigStaticMappingInput(
    const schema::ResourceData& d, const cty::Value& block);
sdk::computing::UlmixDeleteDhcpStaticMappingInput expandUlmixDeleteDhcpConfigStaticMappingInput(
    const schema::ResourceData& d, const cty::Value& block);
sdk::computing::UlmixCreateDhcpIpAddressPoolInput expandUlmixCreateDhcpConfigIPAddressPoolInput(
    const schema::ResourceData& d, const cty::Value& block);
sdk::computing::UlmixDeleteDhcpIpAddressPoolInput expandUlmixDeleteDhcpConfigIPAddressPoolInput(
    const schema::ResourceData& d, const cty::Value& block);

// Describe answer to resource data. `out` null or an empty configuration list: the
// configuration is gone; an answer without its configuration list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::UlmixDescribeDhcpConfigsOutput* out);

}  // namespace skelvane::provider::dhcpconfig
