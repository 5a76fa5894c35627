#include "provider/skelvane/client/kinds.h"

#include <fmt/format.h>

#include "provider/skelvane/validator/validator.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/addresses.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/dhcp.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "sdk/service/computing/types/nattables.h"
#include "sdk/service/computing/types/networkinterfaces.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/remoteaccessvpngateways.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "sdk/service/computing/types/vpnconnections.h"
#include "sdk/service/computing/types/vpngateways.h"

namespace skelvane::provider::kinds {
namespace {

// A listing describes every object of its kind (an empty input), or where the describe takes the
// unique name and one is given, the objects of that name alone (`by_name`).

// `names`: the one name, or none for every object.
std::optional<std::vector<std::string>> Names(std::string_view name) {
  if (name.empty()) return std::nullopt;
  return std::vector<std::string>{std::string(name)};
}
constexpr Agreed<c::PrivateLanSet> kPrivateLanAgreed[] = {
    {.key = "cidr_block", .shown = &Text<&c::PrivateLanSet::CidrBlock>},
    {.key = "availability_zone",
     .shown = &Text<&c::PrivateLanSet::AvailabilityZone>,
     .cloud_chooses = true},
    {.key = "description", .shown = &Text<&c::PrivateLanSet::Description>},
};

using Router = c::RouterSetOfUlmixDescribeRouters;
constexpr Agreed<Router> kRouterAgreed[] = {
    {.key = "type", .shown = &Text<&Router::Type>},
    {.key = "availability_zone", .shown = &Text<&Router::AvailabilityZone>, .cloud_chooses = true},
    {.key = "description", .shown = &Text<&Router::Description>},
};

using VpnGateway = c::VpnGatewaySetOfDescribeVpnGateways;
constexpr Agreed<VpnGateway> kVpnGatewayAgreed[] = {
    {.key = "type", .shown = &Text<&VpnGateway::UlmixVpnGatewayType>},
    {.key = "availability_zone",
     .shown = &Text<&VpnGateway::AvailabilityZone>,
     .cloud_chooses = true},
    {.key = "description", .shown = &Text<&VpnGateway::UlmixVpnGatewayDescription>},
};

using CustomerGateway = c::CustomerGatewaySet;
constexpr Agreed<CustomerGateway> kCustomerGatewayAgreed[] = {
    {.key = "ip_address", .shown = &Text<&CustomerGateway::IpAddress>},
    {.key = "lan_side_ip_address",
     .shown = &Text<&CustomerGateway::UlmixLanSideIpAddress>,
     .cloud_chooses = true},
    {.key = "lan_side_cidr_block",
     .shown = &Text<&CustomerGateway::UlmixLanSideCidrBlock>,
     .cloud_chooses = true},
    {.key = "description", .shown = &Text<&CustomerGateway::UlmixCustomerGatewayDescription>},
};

using Elb = c::ElasticLoadBalancerDescriptions;

// The listener that a balancer's create makes: the first one listed.
const c::ListenerOfUlmixDescribeElasticLoadBalancers* FirstListener(const Elb& e) {
  const auto& list = e.ElasticLoadBalancerListenerDescriptions;
  if (!list || list->empty() || !list->front().Listener) return nullptr;
  return &*list->front().Listener;
}

constexpr Agreed<Elb> kElbAgreed[] = {
    {.key = "protocol",
     .shown =
         [](const Elb& e) {
           const auto* l = FirstListener(e);
           return l == nullptr ? std::string()
                               : fmt::format("{} {} {}", l->Protocol.value_or(""),
                                             l->ElasticLoadBalancerPort.value_or(0),
                                             l->InstancePort.value_or(0));
         },
     .sent =
         [](const schema::ResourceData& d) {
           return fmt::format("{} {} {}", d.GetString("protocol"), d.GetInt("lb_port"),
                              d.GetInt("instance_port"));
         }},
    {.key = "description",
     .shown =
         [](const Elb& e) {
           const auto* l = FirstListener(e);
           return l == nullptr ? std::string() : l->Description.value_or("");
         }},
};

using MultiIp = c::MultiIpAddressGroupsSet;
constexpr Agreed<MultiIp> kMultiIpAgreed[] = {
    {.key = "availability_zone", .shown = &Text<&MultiIp::AvailabilityZone>},
    {.key = "description", .shown = &Text<&MultiIp::Description>},
};

}  // namespace

const ListedKind<c::Client, c::UlmixDescribePrivateLansOutput, c::PrivateLanSet,
                 c::UlmixCreatePrivateLanOutput>
    kPrivateLans{
        .type = "skelvane_private_lan",
        .noun = "private LAN",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view name,
               const schema::ResourceData*) {
              c::UlmixDescribePrivateLansInput in;
              in.PrivateLanName = Names(name);
              return client.UlmixDescribePrivateLans(ctx, &in);
            },
        .by_name = "PrivateLan",
        .records = Path<&c::UlmixDescribePrivateLansOutput::PrivateLanSet>,
        .id = &Text<&c::PrivateLanSet::NetworkId>,
        .name = &Text<&c::PrivateLanSet::PrivateLanName>,
        .name_key = "private_lan_name",
        .unique_name = true,
        .agreed = kPrivateLanAgreed,
        .failed = "failed creating private_lan",
        .answered = Path<&c::UlmixCreatePrivateLanOutput::PrivateLan,
                         &c::PrivateLanOfUlmixCreatePrivateLan::NetworkId>,
        .unconfirmed = true,
    };

const ListedKind<c::Client, c::UlmixDescribeRoutersOutput, Router, c::UlmixCreateRouterOutput>
    kRouters{
        .type = "skelvane_router",
        .noun = "router",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view name,
               const schema::ResourceData*) {
              c::UlmixDescribeRoutersInput in;
              in.RouterName = Names(name);
              return client.UlmixDescribeRouters(ctx, &in);
            },
        .by_name = "Router",
        .records = Path<&c::UlmixDescribeRoutersOutput::RouterSet>,
        .id = &Text<&Router::RouterId>,
        .name = &Text<&Router::RouterName>,
        .name_key = "name",
        .unique_name = true,
        .agreed = kRouterAgreed,
        .failed = "failed creating router",
        .answered = Path<&c::UlmixCreateRouterOutput::Router, &c::Router::RouterId>,
        .unconfirmed = true,
    };

const ListedKind<c::Client, c::DescribeVpnGatewaysOutput, VpnGateway, c::CreateVpnGatewayOutput>
    kVpnGateways{
        .type = "skelvane_vpn_gateway",
        .noun = "VPN gateway",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view name,
               const schema::ResourceData*) {
              c::DescribeVpnGatewaysInput in;
              in.UlmixVpnGatewayName = Names(name);
              return client.DescribeVpnGateways(ctx, &in);
            },
        .by_name = "VpnGateway",
        .records = Path<&c::DescribeVpnGatewaysOutput::VpnGatewaySet>,
        .id = &Text<&VpnGateway::VpnGatewayId>,
        .name = &Text<&VpnGateway::UlmixVpnGatewayName>,
        .name_key = "name",
        .unique_name = true,
        .agreed = kVpnGatewayAgreed,
        .failed = "failed creating VPN Gateway",
        .answered = Path<&c::CreateVpnGatewayOutput::VpnGateway, &c::VpnGateway::VpnGatewayId>,
        .unconfirmed = true,
    };

const ListedKind<c::Client, c::DescribeCustomerGatewaysOutput, CustomerGateway,
                 c::CreateCustomerGatewayOutput>
    kCustomerGateways{
        .type = "skelvane_customer_gateway",
        .noun = "customer gateway",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view name,
               const schema::ResourceData*) {
              c::DescribeCustomerGatewaysInput in;
              in.UlmixCustomerGatewayName = Names(name);
              return client.DescribeCustomerGateways(ctx, &in);
            },
        .by_name = "CustomerGateway",
        .records = Path<&c::DescribeCustomerGatewaysOutput::CustomerGatewaySet>,
        .id = &Text<&CustomerGateway::CustomerGatewayId>,
        .name = &Text<&CustomerGateway::UlmixCustomerGatewayName>,
        .name_key = "name",
        .unique_name = true,
        .agreed = kCustomerGatewayAgreed,
        .failed = "failed creating customerGateway",
        .answered = Path<&c::CreateCustomerGatewayOutput::CustomerGateway,
                         &c::CustomerGateway::CustomerGatewayId>,
        .unconfirmed = true,
    };

const ListedKind<c::Client, c::DescribeRouteTablesOutput, c::RouteTableSet,
                 c::CreateRouteTableOutput>
    kRouteTables{
        .type = "skelvane_route_table",
        .noun = "route table",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::DescribeRouteTablesInput in;
              return client.DescribeRouteTables(ctx, &in);
            },
        .records = Path<&c::DescribeRouteTablesOutput::RouteTableSet>,
        .id = &Text<&c::RouteTableSet::RouteTableId>,
        .failed = "failed creating routeTable",
        .answered = Path<&c::CreateRouteTableOutput::RouteTable, &c::RouteTable::RouteTableId>,
    };

const ListedKind<c::Client, c::UlmixDescribeNatTablesOutput, c::NatTableSet,
                 c::UlmixCreateNatTableOutput>
    kNatTables{
        .type = "skelvane_nat_table",
        .noun = "NAT table",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::UlmixDescribeNatTablesInput in;
              return client.UlmixDescribeNatTables(ctx, &in);
            },
        .records = Path<&c::UlmixDescribeNatTablesOutput::NatTableSet>,
        .id = &Text<&c::NatTableSet::NatTableId>,
        .failed = "failed creating natTable",
        .answered = Path<&c::UlmixCreateNatTableOutput::NatTable, &c::NatTable::NatTableId>,
    };

const ListedKind<c::Client, c::UlmixDescribeDhcpConfigsOutput, c::DhcpConfigsSet,
                 c::UlmixCreateDhcpConfigOutput>
    kDhcpConfigs{
        .type = "skelvane_dhcp_config",
        .noun = "DHCP config",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::UlmixDescribeDhcpConfigsInput in;
              return client.UlmixDescribeDhcpConfigs(ctx, &in);
            },
        .records = Path<&c::UlmixDescribeDhcpConfigsOutput::DhcpConfigsSet>,
        .id = &Text<&c::DhcpConfigsSet::DhcpConfigId>,
        .failed = "failed creating DhcpConfig",
        .answered = Path<&c::UlmixCreateDhcpConfigOutput::DhcpConfig, &c::DhcpConfig::DhcpConfigId>,
    };

const ListedKind<c::Client, c::DescribeDhcpOptionsOutput, c::DhcpOptionsSet,
                 c::CreateDhcpOptionsOutput>
    kDhcpOptions{
        .type = "skelvane_dhcp_option",
        .noun = "DHCP option set",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::DescribeDhcpOptionsInput in;
              return client.DescribeDhcpOptions(ctx, &in);
            },
        .records = Path<&c::DescribeDhcpOptionsOutput::DhcpOptionsSet>,
        .id = &Text<&c::DhcpOptionsSet::DhcpOptionsId>,
        .failed = "failed creating DhcpOptions",
        .answered = Path<&c::CreateDhcpOptionsOutput::DhcpOptions, &c::DhcpOptions::DhcpOptionsId>,
    };

const ListedKind<c::Client, c::DescribeNetworkInterfacesOutput,
                 c::NetworkInterfaceSetOfDescribeNetworkInterfaces, c::CreateNetworkInterfaceOutput>
    kNetworkInterfaces{
        .type = "skelvane_network_interface",
        .noun = "network interface",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::DescribeNetworkInterfacesInput in;
              return client.DescribeNetworkInterfaces(ctx, &in);
            },
        .records = Path<&c::DescribeNetworkInterfacesOutput::NetworkInterfaceSet>,
        .id = &Text<&c::NetworkInterfaceSetOfDescribeNetworkInterfaces::NetworkInterfaceId>,
        .failed = "failed creating network interface",
        .answered = Path<&c::CreateNetworkInterfaceOutput::NetworkInterface,
                         &c::NetworkInterface::NetworkInterfaceId>,
    };

const ListedKind<c::Client, c::DescribeRemoteAccessVpnGatewaysOutput,
                 c::RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways,
                 c::CreateRemoteAccessVpnGatewayOutput>
    kRemoteAccessVpnGateways{
        .type = "skelvane_remote_access_vpn_gateway",
        .noun = "remote access vpn gateway",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::DescribeRemoteAccessVpnGatewaysInput in;
              return client.DescribeRemoteAccessVpnGateways(ctx, &in);
            },
        .records = Path<&c::DescribeRemoteAccessVpnGatewaysOutput::RemoteAccessVpnGatewaySet>,
        .id = &Text<&c::RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways::
                        RemoteAccessVpnGatewayId>,
        .name = &Text<&c::RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways::
                          RemoteAccessVpnGatewayName>,
        .name_key = "name",
        .failed = "failed creating remote access vpn gateway",
        .answered = Path<&c::CreateRemoteAccessVpnGatewayOutput::RemoteAccessVpnGateway,
                         &c::RemoteAccessVpnGateway::RemoteAccessVpnGatewayId>,
        .unconfirmed = true,
    };

const ListedKind<c::Client, c::DescribeVpnConnectionsOutput, c::VpnConnectionSet,
                 c::CreateVpnConnectionOutput>
    kVpnConnections{
        .type = "skelvane_vpn_connection",
        .noun = "VPN connection",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::DescribeVpnConnectionsInput in;
              return client.DescribeVpnConnections(ctx, &in);
            },
        .records = Path<&c::DescribeVpnConnectionsOutput::VpnConnectionSet>,
        .id = &Text<&c::VpnConnectionSet::VpnConnectionId>,
        .failed = "failed creating vpn connection",
        .answered =
            Path<&c::CreateVpnConnectionOutput::VpnConnection, &c::VpnConnection::VpnConnectionId>,
    };

sdk::Result<c::DescribeAddressesOutput> EveryAddress(const Context& ctx, const c::Client& client,
                                                     std::string_view,
                                                     const schema::ResourceData*) {
  const c::DescribeAddressesInput in;
  return client.DescribeAddresses(ctx, &in);
}

const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet, c::AllocateAddressOutput>
    kElasticIps{
        .type = "skelvane_elastic_ip",
        .noun = "elastic IP",
        .list = &EveryAddress,
        .records = Path<&c::DescribeAddressesOutput::AddressesSet>,
        .id = &Text<&c::AddressesSet::PublicIp>,
        .failed = "failed creating elastic ip",
        .answered = Path<&c::AllocateAddressOutput::PublicIp>,
    };

const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet, c::AllocateAddressOutput>
    kPrivateElasticIps{
        .type = "skelvane_elastic_ip",
        .noun = "private elastic IP",
        .list = &EveryAddress,
        .records = Path<&c::DescribeAddressesOutput::AddressesSet>,
        .id = &Text<&c::AddressesSet::PrivateIpAddress>,
        .failed = "failed creating elastic ip",
        .answered = Path<&c::AllocateAddressOutput::PrivateIpAddress>,
    };

const ListedKind<c::Client, c::UlmixDescribeElasticLoadBalancersOutput, Elb,
                 c::UlmixCreateElasticLoadBalancerOutput>
    kElbs{
        .type = "skelvane_elb",
        .noun = "elastic load balancer",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view name,
               const schema::ResourceData*) {
              c::UlmixDescribeElasticLoadBalancersInput in;
              if (!name.empty()) {
                in.ElasticLoadBalancers.emplace().ListOfRequestElasticLoadBalancerName =
                    Names(name);
              }
              return client.UlmixDescribeElasticLoadBalancers(ctx, &in);
            },
        .by_name = "ElasticLoadBalancer",
        .records = Path<
            &c::UlmixDescribeElasticLoadBalancersOutput::UlmixDescribeElasticLoadBalancersResult,
            &c::UlmixDescribeElasticLoadBalancersResult::ElasticLoadBalancerDescriptions>,
        .id = &Text<&Elb::ElasticLoadBalancerId>,
        .name = &Text<&Elb::ElasticLoadBalancerName>,
        .name_key = "elb_name",
        .unique_name = true,
        .agreed = kElbAgreed,
        // A balancer is imported by its ID and its listener's protocol and ports.
        .import_id =
            [](const Candidate& c, const schema::ResourceData& d) {
              return ElbImportId{.elb_id = c.id,
                                 .protocol = d.GetString("protocol"),
                                 .lb_port = d.GetInt("lb_port"),
                                 .instance_port = d.GetInt("instance_port")}
                  .Text();
            },
        .failed = "failed creating elb",
        .unconfirmed = true,
    };

const ListedKind<c::Client, c::DescribeMultiIpAddressGroupsOutput, MultiIp,
                 c::CreateMultiIpAddressGroupOutput>
    kMultiIpAddressGroups{
        .type = "skelvane_multi_ip_address_group",
        .noun = "multi IP address group",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::DescribeMultiIpAddressGroupsInput in;
              return client.DescribeMultiIpAddressGroups(ctx, &in);
            },
        .records = Path<&c::DescribeMultiIpAddressGroupsOutput::MultiIpAddressGroupsSet>,
        .id = &Text<&MultiIp::MultiIpAddressGroupId>,
        .name = &Text<&MultiIp::MultiIpAddressGroupName>,
        .name_key = "name",
        .unique_name = true,
        .agreed = kMultiIpAgreed,
        .failed = "failed creating multi IP address group",
        .answered = Path<&c::CreateMultiIpAddressGroupOutput::MultiIpAddressGroup,
                         &c::MultiIpAddressGroupOfCreateMultiIpAddressGroup::MultiIpAddressGroupId>,
    };

std::string ElbImportId::Text() const {
  return fmt::format("{}_{}_{}_{}", elb_id, protocol, lb_port, instance_port);
}

std::expected<ElbImportId, std::string> ElbImportId::Parse(std::string_view id) {
  const auto fail = [&](std::string_view reason) {
    return std::unexpected(
        fmt::format("unexpected format of import string ({}), expected "
                    "ELBID_PROTOCOL_LBPORT_INSTANCEPORT: {}",
                    schema::Quote(id), reason));
  };
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = id.find('_', start);
    parts.push_back(id.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() != 4) return fail("invalid parts");
  if (parts[0].empty()) return fail("elb id must be required");
  if (parts[1] != "TCP" && parts[1] != "UDP" && parts[1] != "HTTP" && parts[1] != "HTTPS") {
    return fail("protocol must be TCP/UDP/HTTP/HTTPS");
  }
  const auto lb_port = validator::ParseSignedDecimal(parts[2]);
  if (!lb_port) return fail("invalid lb port");
  const auto instance_port = validator::ParseSignedDecimal(parts[3]);
  if (!instance_port) return fail("invalid instance port");
  return ElbImportId{.elb_id = std::string(parts[0]),
                     .protocol = std::string(parts[1]),
                     .lb_port = *lb_port,
                     .instance_port = *instance_port};
}

}  // namespace skelvane::provider::kinds
