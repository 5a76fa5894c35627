// The listed kinds of object: one description each (lost_create.h), read by the create path of
// its type, by the plan's holders of its names (holders.h) and by the reads of one object
// (listing.h).
//
// A new listed kind adds one entry here (in kinds.cpp, declared below): its listing call and the
// answer's member that holds the records (a member pointer: the wire names come from the
// generated records), the record's ID and name, whether the cloud keeps the name unique, the
// settings an object must agree with (`Agreed` rows), its noun and import ID, the create's
// failure text and the member of the create's answer that holds the new ID. Its type's create
// takes the run's listings (ListedFunc) and sends through `Listing(kind, d, client, run).Create`;
// its read and delete take their client through WithClient like any type's. Only a kind whose
// entry sets `unconfirmed` (earlier versions kept an ID that stands for an unconfirmed create in
// the state) routes its type's read and delete through WithKind(kind, ...), which forgets such a
// state before the callback runs; a new kind never sets it, since no version of today writes such
// an ID. A kind whose hooks are its type's own (the DNS record's sets) is described beside its
// type.
#pragma once

#include "provider/skelvane/client/elb_import_id.h"
#include "provider/skelvane/client/lost_create.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}  // namespace skelvane::sdk::computing

namespace skelvane::provider::kinds {

namespace c = sdk::computing;

extern const ListedKind<c::Client, c::UlmixDescribePrivateLansOutput, c::PrivateLanSet,
                        c::UlmixCreatePrivateLanOutput>
    kPrivateLans;
extern const ListedKind<c::Client, c::UlmixDescribeRoutersOutput,
                        c::RouterSetOfUlmixDescribeRouters, c::UlmixCreateRouterOutput>
    kRouters;
extern const ListedKind<c::Client, c::DescribeVpnGatewaysOutput,
                        c::VpnGatewaySetOfDescribeVpnGateways, c::CreateVpnGatewayOutput>
    kVpnGateways;
extern const ListedKind<c::Client, c::DescribeCustomerGatewaysOutput, c::CustomerGatewaySet,
                        c::CreateCustomerGatewayOutput>
    kCustomerGateways;
extern const ListedKind<c::Client, c::DescribeRouteTablesOutput, c::RouteTableSet,
                        c::CreateRouteTableOutput>
    kRouteTables;
extern const ListedKind<c::Client, c::UlmixDescribeNatTablesOutput, c::NatTableSet,
                        c::UlmixCreateNatTableOutput>
    kNatTables;
extern const ListedKind<c::Client, c::UlmixDescribeDhcpConfigsOutput, c::DhcpConfigsSet,
                        c::UlmixCreateDhcpConfigOutput>
    kDhcpConfigs;
extern const ListedKind<c::Client, c::DescribeDhcpOptionsOutput, c::DhcpOptionsSet,
                        c::CreateDhcpOptionsOutput>
    kDhcpOptions;
extern const ListedKind<c::Client, c::DescribeNetworkInterfacesOutput,
                        c::NetworkInterfaceSetOfDescribeNetworkInterfaces,
                        c::CreateNetworkInterfaceOutput>
    kNetworkInterfaces;
extern const ListedKind<c::Client, c::DescribeRemoteAccessVpnGatewaysOutput,
                        c::RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways,
                        c::CreateRemoteAccessVpnGatewayOutput>
    kRemoteAccessVpnGateways;
extern const ListedKind<c::Client, c::DescribeVpnConnectionsOutput, c::VpnConnectionSet,
                        c::CreateVpnConnectionOutput>
    kVpnConnections;
// The public and the private elastic IPs: the cloud chooses the address, which is the ID.
extern const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet,
                        c::AllocateAddressOutput>
    kElasticIps;
extern const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet,
                        c::AllocateAddressOutput>
    kPrivateElasticIps;
extern const ListedKind<c::Client, c::UlmixDescribeElasticLoadBalancersOutput,
                        c::ElasticLoadBalancerDescriptions, c::UlmixCreateElasticLoadBalancerOutput>
    kElbs;
extern const ListedKind<c::Client, c::DescribeMultiIpAddressGroupsOutput,
                        c::MultiIpAddressGroupsSet, c::CreateMultiIpAddressGroupOutput>
    kMultiIpAddressGroups;
// The servers and the volumes that a create names no ID for: the cloud chooses it. A server's
// listing lists reservations, each of the one server a create makes.
extern const ListedKind<c::Client, c::DescribeInstancesOutput, c::ReservationSet,
                        c::RunInstancesOutput>
    kInstances;
extern const ListedKind<c::Client, c::DescribeVolumesOutput, c::VolumeSet, c::CreateVolumeOutput>
    kVolumes;
// The uploaded SSL certificates: the cloud chooses the FQDN ID, and no listing shows a
// certificate's body or key.
extern const ListedKind<c::Client, c::DescribeSslCertificatesOutput, c::CertsSet,
                        c::UploadSslCertificateOutput>
    kSslCertificates;

}  // namespace skelvane::provider::kinds
