// skelvane_remote_access_vpn_gateway: a gateway for remote users on one private LAN (one network
// interface), with an SSL certificate, an optional CA certificate, its cipher suites, a pool
// network, a set of users with passwords and the client configuration the cloud generates.
//
// Create holds the private-LAN key of its interface's network from before the creation until
// the update it runs (every change, its waits, the user creations and the final read) has
// returned. Every change is followed by a pause and a wait until the gateway is available. Users
// are applied by difference: removed ones first, then added ones; a changed user is removed and
// added again. The cloud never answers passwords: the state keeps the configured ones.
#pragma once

#include <chrono>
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

namespace skelvane::provider::remoteaccessvpngateway {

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

sdk::computing::CreateRemoteAccessVpnGatewayInput expandCreateRemoteAccessVpnGatewayInput(
    const schema::ResourceData& d);
sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput
expandModifyRemoteAccessVpnGatewayAttributeInputForAccountingType(const schema::ResourceData& d);
sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput
expandModifyRemoteAccessVpnGatewayAttributeInputForDescription(const schema::ResourceData& d);
sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput
expandModifyRemoteAccessVpnGatewayAttributeInputForRemoteAccessVpnGatewayName(
    const schema::ResourceData& d);
sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput
expandModifyRemoteAccessVpnGatewayAttributeInputForType(const schema::ResourceData& d);
sdk::computing::SetRemoteAccessVpnGatewaySSLCertificateInput
expandSetRemoteAccessVpnGatewaySSLCertificateInput(const schema::ResourceData& d);
sdk::computing::SetRemoteAccessVpnGatewayCACertificateInput
expandSetRemoteAccessVpnGatewayCACertificateInput(const schema::ResourceData& d);
// One member of the `user` set to the request that creates it, or that removes it by name.
sdk::computing::CreateRemoteAccessVpnGatewayUsersInput expandCreateRemoteAccessVpnGatewayUsersInput(
    const schema::ResourceData& d, const cty::Value& user);
sdk::computing::DeleteRemoteAccessVpnGatewayUsersInput expandDeleteRemoteAccessVpnGatewayUsersInput(
    const schema::ResourceData& d, const cty::Value& user);

// Describe answer to resource data. `out` null or an empty gateway list: the gateway is gone; an
// answer without its gateway list is an error. Users keep the password the data holds for their
// name; interfaces on the common global network are left out.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::DescribeRemoteAccessVpnGatewaysOutput* out);

// Pauses, then waits until the gateway is available for the time left until the deadline.
schema::Diagnostics waitForRemoteAccessVpnGatewayAvailable(const Context& ctx,
                                                           const schema::ResourceData& d,
                                                           const Computing& client);

}  // namespace skelvane::provider::remoteaccessvpngateway
