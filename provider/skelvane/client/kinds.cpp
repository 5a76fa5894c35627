#include "provider/skelvane/client/kinds.h"

#include <fmt/format.h>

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

const ListedKind<c::Client, c::UlmixDescribePrivateLansOutput, c::PrivateLanSet> kPrivateLans{
    .type = "skelvane_private_lan",
    .noun = "private LAN",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view name) {
          c::UlmixDescribePrivateLansInput in;
          in.PrivateLanName = Names(name);
          return client.UlmixDescribePrivateLans(ctx, &in);
        },
    .by_name = "PrivateLan",
    .records = [](const c::UlmixDescribePrivateLansOutput& o) { return &o.PrivateLanSet; },
    .member = "PrivateLanSet",
    .element = "privateLanSet",
    .id = &Text<&c::PrivateLanSet::NetworkId>,
    .name = &Text<&c::PrivateLanSet::PrivateLanName>,
    .name_key = "private_lan_name",
    .unique_name = true,
    .agreed = kPrivateLanAgreed,
    .failed = "failed creating private_lan",
    .answer_id = "networkId",
};

const ListedKind<c::Client, c::UlmixDescribeRoutersOutput, Router> kRouters{
    .type = "skelvane_router",
    .noun = "router",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view name) {
          c::UlmixDescribeRoutersInput in;
          in.RouterName = Names(name);
          return client.UlmixDescribeRouters(ctx, &in);
        },
    .by_name = "Router",
    .records = [](const c::UlmixDescribeRoutersOutput& o) { return &o.RouterSet; },
    .member = "RouterSet",
    .element = "routerSet",
    .id = &Text<&Router::RouterId>,
    .name = &Text<&Router::RouterName>,
    .name_key = "name",
    .unique_name = true,
    .agreed = kRouterAgreed,
    .failed = "failed creating router",
    .answer_id = "routerId",
};

const ListedKind<c::Client, c::DescribeVpnGatewaysOutput, VpnGateway> kVpnGateways{
    .type = "skelvane_vpn_gateway",
    .noun = "VPN gateway",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view name) {
          c::DescribeVpnGatewaysInput in;
          in.UlmixVpnGatewayName = Names(name);
          return client.DescribeVpnGateways(ctx, &in);
        },
    .by_name = "VpnGateway",
    .records = [](const c::DescribeVpnGatewaysOutput& o) { return &o.VpnGatewaySet; },
    .member = "VpnGatewaySet",
    .element = "vpnGatewaySet",
    .id = &Text<&VpnGateway::VpnGatewayId>,
    .name = &Text<&VpnGateway::UlmixVpnGatewayName>,
    .name_key = "name",
    .unique_name = true,
    .agreed = kVpnGatewayAgreed,
    .failed = "failed creating VPN Gateway",
    .answer_id = "vpnGatewayId",
};

const ListedKind<c::Client, c::DescribeCustomerGatewaysOutput, CustomerGateway> kCustomerGateways{
    .type = "skelvane_customer_gateway",
    .noun = "customer gateway",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view name) {
          c::DescribeCustomerGatewaysInput in;
          in.UlmixCustomerGatewayName = Names(name);
          return client.DescribeCustomerGateways(ctx, &in);
        },
    .by_name = "CustomerGateway",
    .records = [](const c::DescribeCustomerGatewaysOutput& o) { return &o.CustomerGatewaySet; },
    .member = "CustomerGatewaySet",
    .element = "customerGatewaySet",
    .id = &Text<&CustomerGateway::CustomerGatewayId>,
    .name = &Text<&CustomerGateway::UlmixCustomerGatewayName>,
    .name_key = "name",
    .unique_name = true,
    .agreed = kCustomerGatewayAgreed,
    .failed = "failed creating customerGateway",
    .answer_id = "customerGatewayId",
};

const ListedKind<c::Client, c::DescribeRouteTablesOutput, c::RouteTableSet> kRouteTables{
    .type = "skelvane_route_table",
    .noun = "route table",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view) {
          const c::DescribeRouteTablesInput in;
          return client.DescribeRouteTables(ctx, &in);
        },
    .records = [](const c::DescribeRouteTablesOutput& o) { return &o.RouteTableSet; },
    .member = "RouteTableSet",
    .element = "routeTableSet",
    .id = &Text<&c::RouteTableSet::RouteTableId>,
    .failed = "failed creating routeTable",
    .answer_id = "routeTableId",
};

const ListedKind<c::Client, c::UlmixDescribeNatTablesOutput, c::NatTableSet> kNatTables{
    .type = "skelvane_nat_table",
    .noun = "NAT table",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view) {
          const c::UlmixDescribeNatTablesInput in;
          return client.UlmixDescribeNatTables(ctx, &in);
        },
    .records = [](const c::UlmixDescribeNatTablesOutput& o) { return &o.NatTableSet; },
    .member = "NatTableSet",
    .element = "natTableSet",
    .id = &Text<&c::NatTableSet::NatTableId>,
    .failed = "failed creating natTable",
    .answer_id = "natTableId",
};

const ListedKind<c::Client, c::UlmixDescribeDhcpConfigsOutput, c::DhcpConfigsSet> kDhcpConfigs{
    .type = "skelvane_dhcp_config",
    .noun = "DHCP config",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view) {
          const c::UlmixDescribeDhcpConfigsInput in;
          return client.UlmixDescribeDhcpConfigs(ctx, &in);
        },
    .records = [](const c::UlmixDescribeDhcpConfigsOutput& o) { return &o.DhcpConfigsSet; },
    .member = "DhcpConfigsSet",
    .element = "dhcpConfigsSet",
    .id = &Text<&c::DhcpConfigsSet::DhcpConfigId>,
    .failed = "failed creating DhcpConfig",
    .answer_id = "dhcpConfigId",
};

const ListedKind<c::Client, c::DescribeDhcpOptionsOutput, c::DhcpOptionsSet> kDhcpOptions{
    .type = "skelvane_dhcp_option",
    .noun = "DHCP option set",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view) {
          const c::DescribeDhcpOptionsInput in;
          return client.DescribeDhcpOptions(ctx, &in);
        },
    .records = [](const c::DescribeDhcpOptionsOutput& o) { return &o.DhcpOptionsSet; },
    .member = "DhcpOptionsSet",
    .element = "dhcpOptionsSet",
    .id = &Text<&c::DhcpOptionsSet::DhcpOptionsId>,
    .failed = "failed creating DhcpOptions",
    .answer_id = "dhcpOptionsId",
};

const ListedKind<c::Client, c::DescribeNetworkInterfacesOutput,
                 c::NetworkInterfaceSetOfDescribeNetworkInterfaces>
    kNetworkInterfaces{
        .type = "skelvane_network_interface",
        .noun = "network interface",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view) {
              const c::DescribeNetworkInterfacesInput in;
              return client.DescribeNetworkInterfaces(ctx, &in);
            },
        .records =
            [](const c::DescribeNetworkInterfacesOutput& o) { return &o.NetworkInterfaceSet; },
        .member = "NetworkInterfaceSet",
        .element = "networkInterfaceSet",
        .id = &Text<&c::NetworkInterfaceSetOfDescribeNetworkInterfaces::NetworkInterfaceId>,
        .failed = "failed creating network interface",
        .answer_id = "networkInterfaceId",
    };

const ListedKind<c::Client, c::DescribeRemoteAccessVpnGatewaysOutput,
                 c::RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways>
    kRemoteAccessVpnGateways{
        .type = "skelvane_remote_access_vpn_gateway",
        .noun = "remote access vpn gateway",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view) {
              const c::DescribeRemoteAccessVpnGatewaysInput in;
              return client.DescribeRemoteAccessVpnGateways(ctx, &in);
            },
        .records =
            [](const c::DescribeRemoteAccessVpnGatewaysOutput& o) {
              return &o.RemoteAccessVpnGatewaySet;
            },
        .member = "RemoteAccessVpnGatewaySet",
        .element = "remoteAccessVpnGatewaySet",
        .id = &Text<&c::RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways::
                        RemoteAccessVpnGatewayId>,
        .name = &Text<&c::RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways::
                          RemoteAccessVpnGatewayName>,
        .name_key = "name",
        .failed = "failed creating remote access vpn gateway",
        .answer_id = "remoteAccessVpnGatewayId",
    };

const ListedKind<c::Client, c::DescribeVpnConnectionsOutput, c::VpnConnectionSet> kVpnConnections{
    .type = "skelvane_vpn_connection",
    .noun = "VPN connection",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view) {
          const c::DescribeVpnConnectionsInput in;
          return client.DescribeVpnConnections(ctx, &in);
        },
    .records = [](const c::DescribeVpnConnectionsOutput& o) { return &o.VpnConnectionSet; },
    .member = "VpnConnectionSet",
    .element = "vpnConnectionSet",
    .id = &Text<&c::VpnConnectionSet::VpnConnectionId>,
    .failed = "failed creating vpn connection",
    .answer_id = "vpnConnectionId",
};

sdk::Result<c::DescribeAddressesOutput> EveryAddress(const Context& ctx, const c::Client& client,
                                                     std::string_view) {
  const c::DescribeAddressesInput in;
  return client.DescribeAddresses(ctx, &in);
}

const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet> kElasticIps{
    .type = "skelvane_elastic_ip",
    .noun = "elastic IP",
    .list = &EveryAddress,
    .records = [](const c::DescribeAddressesOutput& o) { return &o.AddressesSet; },
    .member = "AddressesSet",
    .element = "addressesSet",
    .id = &Text<&c::AddressesSet::PublicIp>,
    .failed = "failed creating elastic ip",
    .answer_id = "publicIp",
};

const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet> kPrivateElasticIps{
    .type = "skelvane_elastic_ip",
    .noun = "private elastic IP",
    .list = &EveryAddress,
    .records = [](const c::DescribeAddressesOutput& o) { return &o.AddressesSet; },
    .member = "AddressesSet",
    .element = "addressesSet",
    .id = &Text<&c::AddressesSet::PrivateIpAddress>,
    .failed = "failed creating elastic ip",
    .answer_id = "privateIpAddress",
};

const ListedKind<c::Client, c::UlmixDescribeElasticLoadBalancersOutput, Elb> kElbs{
    .type = "skelvane_elb",
    .noun = "elastic load balancer",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view name) {
          c::UlmixDescribeElasticLoadBalancersInput in;
          if (!name.empty()) {
            in.ElasticLoadBalancers.emplace().ListOfRequestElasticLoadBalancerName = Names(name);
          }
          return client.UlmixDescribeElasticLoadBalancers(ctx, &in);
        },
    .by_name = "ElasticLoadBalancer",
    .records = [](const c::UlmixDescribeElasticLoadBalancersOutput& o)
        -> const std::optional<std::vector<Elb>>* {
      const auto& result = o.UlmixDescribeElasticLoadBalancersResult;
      return result ? &result->ElasticLoadBalancerDescriptions : nullptr;
    },
    .member = "UlmixDescribeElasticLoadBalancersResult",
    .element = "ElasticLoadBalancerDescriptions",
    .id = &Text<&Elb::ElasticLoadBalancerId>,
    .name = &Text<&Elb::ElasticLoadBalancerName>,
    .name_key = "elb_name",
    .unique_name = true,
    .agreed = kElbAgreed,
    // A balancer is imported by its ID and its listener's protocol and ports.
    .import_id =
        [](const Candidate& c, const schema::ResourceData& d) {
          return fmt::format("{}_{}_{}_{}", c.id, d.GetString("protocol"), d.GetInt("lb_port"),
                             d.GetInt("instance_port"));
        },
    .failed = "failed creating elb",
};

const ListedKind<c::Client, c::DescribeMultiIpAddressGroupsOutput, MultiIp> kMultiIpAddressGroups{
    .type = "skelvane_multi_ip_address_group",
    .noun = "multi IP address group",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view) {
          const c::DescribeMultiIpAddressGroupsInput in;
          return client.DescribeMultiIpAddressGroups(ctx, &in);
        },
    .records =
        [](const c::DescribeMultiIpAddressGroupsOutput& o) { return &o.MultiIpAddressGroupsSet; },
    .member = "MultiIpAddressGroupsSet",
    .element = "multiIpAddressGroupsSet",
    .id = &Text<&MultiIp::MultiIpAddressGroupId>,
    .name = &Text<&MultiIp::MultiIpAddressGroupName>,
    .name_key = "name",
    .unique_name = true,
    .agreed = kMultiIpAgreed,
    .failed = "failed creating multi IP address group",
    .answer_id = "multiIpAddressGroupId",
};

}  // namespace skelvane::provider::kinds
