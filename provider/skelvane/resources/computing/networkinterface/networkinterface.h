// skelvane_network_interface: an additional network interface in a private LAN, with an optional
// address and description.
//
// Changes are framed by waits until the routers of the LAN are available (each router's key is
// held in the package's own lock table meanwhile), the delete is followed by a wait until the LAN
// is available (a LAN that is gone is waited for no more), and creates and address changes on one
// LAN run one after the other under the shared private-LAN lock.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::networkinterface {

// The pause before the routers of the LAN are asked for: the cloud reports a router available a
// while before a change of the LAN's interfaces has reached it. Tests shorten it.
inline std::chrono::nanoseconds routerPause = std::chrono::seconds(30);

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::CreateNetworkInterfaceInput expandCreateNetworkInterfaceInput(
    const schema::ResourceData& d);
sdk::computing::ModifyNetworkInterfaceAttributeInput
expandModifyNetworkInterfaceAttributeInputForDescription(const schema::ResourceData& d);
sdk::computing::ModifyNetworkInterfaceAttributeInput
expandModifyNetworkInterfaceAttributeInputForIPAddress(const schema::ResourceData& d);

// Schema version 0 to 1: an ip_address equal to private_ip becomes unset.
std::expected<std::string, std::string> upgradeAutomaticAddress(const Context& ctx,
                                                                std::string_view json,
                                                                const schema::Meta& meta);

// Describe answer to resource data. `out` null or an empty interface list: the interface is gone;
// an answer without its interface list is an error.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::DescribeNetworkInterfacesOutput* out);

// Pauses, then waits until every router of the LAN is available, holding the routers' keys
// (each once, taken together in sorted order) until it returns. A LAN that is gone has none.
schema::Diagnostics waitForRouterOfNetworkInterfaceAvailable(const Context& ctx,
                                                             const schema::ResourceData& d,
                                                             const Computing& client);

}  // namespace skelvane::provider::networkinterface
