// skelvane_vpn_gateway: a VPN gateway with its outside interface on the common global network
// (which carries its public address) and one interface on a private LAN, named by network ID or
// by name; it may carry a firewall group and a route table.
//
// Create holds the private-LAN keys of the LAN it joins (a name resolved to its network ID first,
// then every key taken together, sorted and each once, so that one LAN named both ways never waits
// on itself) until its final read has returned. Every change is followed by a pause and a wait
// until the gateway is available. The private address is optional and computed: left unset, the
// cloud's choice is kept, and no interface update is sent for it.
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

namespace skelvane::provider::vpngateway {

// The pause before each wait that follows a change: the cloud reports the gateway available a
// while before the change has reached it. Tests shorten it.
inline std::chrono::nanoseconds modifyPause = std::chrono::seconds(3);

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::CreateVpnGatewayInput expandCreateVpnGatewayInput(const schema::ResourceData& d);
// The modify request of one attribute ("ulmixVpnGatewayAccountingType",
// "ulmixVpnGatewayDescription", "ulmixVpnGatewayName", "ulmixVpnGatewayType" or "groupId") with
// the planned value of `key`.
sdk::computing::UlmixModifyVpnGatewayAttributeInput expandUlmixModifyVpnGatewayAttributeInput(
    const schema::ResourceData& d, const char* attribute, const char* key);
// The outside interface on the common global network, then the private one.
sdk::computing::UlmixUpdateVpnGatewayNetworkInterfacesInput
expandUlmixUpdateVpnGatewayNetworkInterfacesInput(const schema::ResourceData& d);

// Describe answer to resource data. `out` null or an empty gateway list: the gateway is gone; an
// answer without its gateway list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeVpnGatewaysOutput* out);

// Pauses, then waits until the gateway is available for the time left until the deadline.
schema::Diagnostics waitForVpnGatewayAvailable(const Context& ctx, const schema::ResourceData& d,
                                               const Computing& client);

}  // namespace skelvane::provider::vpngateway
