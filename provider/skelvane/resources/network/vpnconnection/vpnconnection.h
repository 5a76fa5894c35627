// skelvane_vpn_connection: an IPsec connection between a VPN gateway of the cloud and a customer
// gateway, each named by ID or by name, with its IPsec settings and, for the L2TPv3 type, its
// tunnel settings and MTU. Every configurable attribute replaces the connection, so there is no
// update. The pre-shared key is sensitive; left unset, the key the cloud chose is recorded. The
// read that ends a create waits until the connection is available; refreshes and imports do not.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::vpnconnection {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::CreateVpnConnectionInput expandCreateVpnConnectionInput(
    const schema::ResourceData& d);

// Describe answer to resource data. `out` null or an empty connection list: the connection is
// gone; an answer without its connection list, or a connection without its IPsec settings, is an
// error. The error texts show the answer with the key and the customer-gateway configuration
// masked.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeVpnConnectionsOutput* out);

}  // namespace skelvane::provider::vpnconnection
