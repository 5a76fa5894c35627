// skelvane_dhcp_option: a DHCP option set of routers' networks (default router, domain name,
// name, time and NetBIOS servers, NetBIOS node type, lease time), created whole in one request.
// Nothing changes in place: every option replaces the set.
#pragma once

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

namespace skelvane::provider::dhcpoption {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// One key-and-values entry per configured option, in the options' fixed order; empty options
// are left out, and no option at all leaves the list absent.
sdk::computing::CreateDhcpOptionsInput expandCreateDhcpOptionsInput(const schema::ResourceData& d);

// Describe answer to resource data. `out` null, an empty set list or a set without options: the
// set is gone; an answer without its set list or its option list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeDhcpOptionsOutput* out);

}  // namespace skelvane::provider::dhcpoption
