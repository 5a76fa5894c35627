// The listed kinds of object: one description each (lost_create.h), read by the create path of
// its type, by the plan's holders of its names (holders.h) and by the reads of one object
// (listing.h). A new kind adds one entry here.
#pragma once

#include "provider/skelvane/client/lost_create.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}  // namespace skelvane::sdk::computing

namespace skelvane::provider::kinds {

namespace c = sdk::computing;

extern const ListedKind<c::Client, c::UlmixDescribePrivateLansOutput, c::PrivateLanSet>
    kPrivateLans;
extern const ListedKind<c::Client, c::UlmixDescribeRoutersOutput,
                        c::RouterSetOfUlmixDescribeRouters>
    kRouters;
extern const ListedKind<c::Client, c::DescribeVpnGatewaysOutput,
                        c::VpnGatewaySetOfDescribeVpnGateways>
    kVpnGateways;
extern const ListedKind<c::Client, c::DescribeCustomerGatewaysOutput, c::CustomerGatewaySet>
    kCustomerGateways;
extern const ListedKind<c::Client, c::DescribeRouteTablesOutput, c::RouteTableSet> kRouteTables;
extern const ListedKind<c::Client, c::UlmixDescribeNatTablesOutput, c::NatTableSet> kNatTables;
extern const ListedKind<c::Client, c::UlmixDescribeDhcpConfigsOutput, c::DhcpConfigsSet>
    kDhcpConfigs;
extern const ListedKind<c::Client, c::DescribeDhcpOptionsOutput, c::DhcpOptionsSet> kDhcpOptions;
extern const ListedKind<c::Client, c::DescribeNetworkInterfacesOutput,
                        c::NetworkInterfaceSetOfDescribeNetworkInterfaces>
    kNetworkInterfaces;
extern const ListedKind<c::Client, c::DescribeRemoteAccessVpnGatewaysOutput,
                        c::RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways>
    kRemoteAccessVpnGateways;
extern const ListedKind<c::Client, c::DescribeVpnConnectionsOutput, c::VpnConnectionSet>
    kVpnConnections;
// The public and the private elastic IPs: the cloud chooses the address, which is the ID.
extern const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet> kElasticIps;
extern const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet> kPrivateElasticIps;
extern const ListedKind<c::Client, c::UlmixDescribeElasticLoadBalancersOutput,
                        c::ElasticLoadBalancerDescriptions>
    kElbs;
extern const ListedKind<c::Client, c::DescribeMultiIpAddressGroupsOutput,
                        c::MultiIpAddressGroupsSet>
    kMultiIpAddressGroups;

}  // namespace skelvane::provider::kinds
