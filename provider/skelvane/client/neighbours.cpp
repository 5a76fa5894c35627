#include "provider/skelvane/client/neighbours.h"

#include <algorithm>
#include <string>
#include <utility>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/holders.h"

namespace skelvane::provider {

bool NeighbourKind::NoneHolds(const sdk::Error& err) const {
  const auto* api = sdk::errors::as<sdk::ApiError>(err);
  if (api == nullptr || std::ranges::find(not_found, api->Code) == not_found.end()) return false;
  // Services share codes ("...NotFound.Instance" is a server's and a DevOps instance's).
  const auto* op = sdk::errors::as<sdk::OperationError>(err);
  return op == nullptr || op->ServiceID == service;
}

schema::HeldByFunc NeighbourKind::LookUp() const {
  if (list == nullptr) return {};
  return [this](const Context& ctx, std::string_view name, const schema::Meta& meta) -> Holder {
    const Client* set = schema::MetaAs<Client>(meta);
    if (set == nullptr) return std::unexpected(std::string("the provider is not configured"));
    return HolderOf(*this, list(ctx, *set, name), name);
  };
}

schema::Neighbour NeighbourKind::Named() const {
  return {.type = std::string(type),
          .attribute = std::string(attribute),
          .renamable = renamable,
          .held_by = LookUp(),
          .carried = carried};
}

schema::Neighbour NeighbourKind::Beside(std::string id) const {
  schema::Neighbour n = Named();
  n.id = std::move(id);
  return n;
}

schema::Neighbour NeighbourKind::Holding() const {
  schema::Neighbour n = Named();
  n.contains = true;
  return n;
}

schema::Neighbour NeighbourKind::Kept() const {
  schema::Neighbour n = Named();
  n.carried = false;
  return n;
}

schema::Schema NeighbourKind::On(schema::Schema s) const {
  s.neighbour = Named();
  return s;
}

namespace neighbours {
namespace {

constexpr std::string_view kComputing = "computing";

constexpr std::string_view kSecurityGroupCodes[] = {
    "Client.InvalidParameterNotFound.SecurityGroup"};
constexpr std::string_view kLanCodes[] = {"Client.InvalidParameterNotFound.NetworkId",
                                          "Client.InvalidParameterNotFound.NetworkName",
                                          "Client.InvalidParameterNotFound.PrivateLanName"};
constexpr std::string_view kServerCodes[] = {"Client.InvalidParameterNotFound.Instance"};
constexpr std::string_view kKeyPairCodes[] = {"Client.InvalidParameterNotFound.KeyPair"};
constexpr std::string_view kSslCertificateCodes[] = {
    "Client.InvalidParameterNotFound.SslCertificate"};
constexpr std::string_view kMultiIpCodes[] = {
    "Client.InvalidParameterNotFound.MultiIpAddressGroupId"};
constexpr std::string_view kInterfaceCodes[] = {
    "Client.InvalidParameterNotFound.NetworkInterfaceId"};
constexpr std::string_view kLoadBalancerCodes[] = {
    "Client.InvalidParameterNotFound.LoadBalancerName"};
constexpr std::string_view kElbCodes[] = {"Client.InvalidParameterNotFound.ElasticLoadBalancerId",
                                          "Client.InvalidParameterNotFound.ElasticLoadBalancer"};
constexpr std::string_view kRouterCodes[] = {"Client.InvalidParameterNotFound.RouterId",
                                             "Client.InvalidParameterNotFound.RouterName"};
constexpr std::string_view kRouteTableCodes[] = {"Client.InvalidParameterNotFound.RouteTableId"};
constexpr std::string_view kNatTableCodes[] = {"Client.InvalidParameterNotFound.NatTableId"};
constexpr std::string_view kDhcpConfigCodes[] = {"Client.InvalidParameterNotFound.DhcpConfigId"};
constexpr std::string_view kDhcpOptionsCodes[] = {"Client.InvalidParameterNotFound.DhcpOptionsId"};
constexpr std::string_view kVpnGatewayCodes[] = {"Client.InvalidParameterNotFound.VpnGatewayId",
                                                 "Client.InvalidParameterNotFound.VpnGatewayName"};
constexpr std::string_view kCustomerGatewayCodes[] = {
    "Client.InvalidParameterNotFound.CustomerGatewayId",
    "Client.InvalidParameterNotFound.UlmixCustomerGatewayName"};
constexpr std::string_view kDbSecurityGroupCodes[] = {
    "Client.InvalidParameterNotFound.DBSecurityGroup"};
constexpr std::string_view kDbParameterGroupCodes[] = {
    "Client.InvalidParameterNotFound.DBParameterGroup"};
constexpr std::string_view kNasSecurityGroupCodes[] = {
    "Client.InvalidParameter.NotFound.NASSecurityGroupName"};
constexpr std::string_view kDnsZoneCodes[] = {"NoSuchHostedZone"};
constexpr std::string_view kDevOpsInstanceCodes[] = {"Client.InvalidParameterNotFound.Instance"};
constexpr std::string_view kFirewallGroupCodes[] = {
    "Client.InvalidParameterNotFound.FirewallGroup"};
constexpr std::string_view kRunnerCodes[] = {"Client.InvalidParameterNotFound.Runner"};
constexpr std::string_view kParameterGroupCodes[] = {
    "Client.InvalidParameterNotFound.ParameterGroup"};

}  // namespace

const NeighbourKind kSecurityGroup{.type = "skelvane_security_group",
                                   .attribute = "group_name",
                                   .noun = "security group",
                                   .service = kComputing,
                                   .not_found = kSecurityGroupCodes,
                                   .renamable = true,
                                   .list = ListSecurityGroups};
const NeighbourKind kPrivateLan{.type = "skelvane_private_lan",
                                .attribute = "private_lan_name",
                                .noun = "private LAN",
                                .service = kComputing,
                                .not_found = kLanCodes,
                                .renamable = true,
                                .list = ListPrivateLans};
const NeighbourKind kPrivateLanId{.type = "skelvane_private_lan",
                                  .attribute = "network_id",
                                  .noun = "private LAN",
                                  .service = kComputing,
                                  .not_found = kLanCodes};
const NeighbourKind kServer{.type = "skelvane_instance",
                            .attribute = "instance_id",
                            .noun = "instance",
                            .service = kComputing,
                            .not_found = kServerCodes,
                            .renamable = true,
                            .list = ListServers};
const NeighbourKind kServerUniqueId{.type = "skelvane_instance",
                                    .attribute = "unique_id",
                                    .noun = "instance",
                                    .service = kComputing,
                                    .not_found = kServerCodes};
const NeighbourKind kKeyPair{.type = "skelvane_key_pair",
                             .attribute = "key_name",
                             .noun = "key pair",
                             .service = kComputing,
                             .not_found = kKeyPairCodes};
const NeighbourKind kSslCertificate{.type = "skelvane_ssl_certificate",
                                    .attribute = "fqdn_id",
                                    .noun = "SSL certificate",
                                    .service = kComputing,
                                    .not_found = kSslCertificateCodes};
const NeighbourKind kMultiIpAddressGroup{.type = "skelvane_multi_ip_address_group",
                                         .attribute = "id",
                                         .noun = "multi IP address group",
                                         .service = kComputing,
                                         .not_found = kMultiIpCodes};
const NeighbourKind kNetworkInterface{.type = "skelvane_network_interface",
                                      .attribute = "network_interface_id",
                                      .noun = "network interface",
                                      .service = kComputing,
                                      .not_found = kInterfaceCodes};
const NeighbourKind kLoadBalancer{.type = "skelvane_load_balancer",
                                  .attribute = "load_balancer_name",
                                  .noun = "load balancer",
                                  .service = kComputing,
                                  .not_found = kLoadBalancerCodes,
                                  .renamable = true,
                                  .list = ListLoadBalancers};
const NeighbourKind kElb{.type = "skelvane_elb",
                         .attribute = "elb_id",
                         .noun = "elastic load balancer",
                         .service = kComputing,
                         .not_found = kElbCodes};
const NeighbourKind kRouter{.type = "skelvane_router",
                            .attribute = "name",
                            .noun = "router",
                            .service = kComputing,
                            .not_found = kRouterCodes,
                            .renamable = true,
                            .list = ListRouters};
const NeighbourKind kRouterId{.type = "skelvane_router",
                              .attribute = "router_id",
                              .noun = "router",
                              .service = kComputing,
                              .not_found = kRouterCodes};
const NeighbourKind kRouteTable{.type = "skelvane_route_table",
                                .attribute = "route_table_id",
                                .noun = "route table",
                                .service = kComputing,
                                .not_found = kRouteTableCodes};
const NeighbourKind kNatTable{.type = "skelvane_nat_table",
                              .attribute = "nat_table_id",
                              .noun = "NAT table",
                              .service = kComputing,
                              .not_found = kNatTableCodes};
const NeighbourKind kDhcpConfig{.type = "skelvane_dhcp_config",
                                .attribute = "dhcp_config_id",
                                .noun = "DHCP config",
                                .service = kComputing,
                                .not_found = kDhcpConfigCodes};
const NeighbourKind kDhcpOptions{.type = "skelvane_dhcp_option",
                                 .attribute = "dhcp_option_id",
                                 .noun = "DHCP options",
                                 .service = kComputing,
                                 .not_found = kDhcpOptionsCodes};
const NeighbourKind kVpnGateway{.type = "skelvane_vpn_gateway",
                                .attribute = "name",
                                .noun = "VPN gateway",
                                .service = kComputing,
                                .not_found = kVpnGatewayCodes,
                                .renamable = true,
                                .list = ListVpnGateways};
const NeighbourKind kVpnGatewayId{.type = "skelvane_vpn_gateway",
                                  .attribute = "vpn_gateway_id",
                                  .noun = "VPN gateway",
                                  .service = kComputing,
                                  .not_found = kVpnGatewayCodes};
const NeighbourKind kCustomerGateway{.type = "skelvane_customer_gateway",
                                     .attribute = "name",
                                     .noun = "customer gateway",
                                     .service = kComputing,
                                     .not_found = kCustomerGatewayCodes,
                                     .renamable = true,
                                     .list = ListCustomerGateways};
const NeighbourKind kCustomerGatewayId{.type = "skelvane_customer_gateway",
                                       .attribute = "customer_gateway_id",
                                       .noun = "customer gateway",
                                       .service = kComputing,
                                       .not_found = kCustomerGatewayCodes};
const NeighbourKind kDbSecurityGroup{.type = "skelvane_db_security_group",
                                     .attribute = "group_name",
                                     .noun = "DB security group",
                                     .service = "rdb",
                                     .not_found = kDbSecurityGroupCodes};
const NeighbourKind kDbParameterGroup{.type = "skelvane_db_parameter_group",
                                      .attribute = "name",
                                      .noun = "DB parameter group",
                                      .service = "rdb",
                                      .not_found = kDbParameterGroupCodes};
const NeighbourKind kNasSecurityGroup{.type = "skelvane_nas_security_group",
                                      .attribute = "group_name",
                                      .noun = "NAS security group",
                                      .service = "nas",
                                      .not_found = kNasSecurityGroupCodes,
                                      .renamable = true,
                                      .list = ListNasSecurityGroups};
const NeighbourKind kDnsZone{.type = "skelvane_dns_zone",
                             .attribute = "id",
                             .noun = "hosted zone",
                             .service = "dns",
                             .not_found = kDnsZoneCodes};
const NeighbourKind kDevOpsInstance{.type = "skelvane_devops_instance",
                                    .attribute = "instance_id",
                                    .noun = "DevOps instance",
                                    .service = "devops",
                                    .not_found = kDevOpsInstanceCodes};
const NeighbourKind kDevOpsFirewallGroup{.type = "skelvane_devops_firewall_group",
                                         .attribute = "name",
                                         .noun = "DevOps firewall group",
                                         .service = "devops",
                                         .not_found = kFirewallGroupCodes,
                                         .renamable = true,
                                         .list = ListDevOpsFirewallGroups};
const NeighbourKind kDevOpsRunner{.type = "skelvane_devops_runner",
                                  .attribute = "name",
                                  .noun = "DevOps runner",
                                  .service = "devopsrunner",
                                  .not_found = kRunnerCodes,
                                  .renamable = true,
                                  .list = ListDevOpsRunners};
const NeighbourKind kDevOpsRunnerParameterGroup{.type = "skelvane_devops_runner_parameter_group",
                                                .attribute = "name",
                                                .noun = "DevOps runner parameter group",
                                                .service = "devopsrunner",
                                                .not_found = kParameterGroupCodes,
                                                .renamable = true,
                                                .list = ListDevOpsRunnerParameterGroups};

namespace {

const NeighbourKind* const kAll[] = {
    &kSecurityGroup,
    &kPrivateLan,
    &kPrivateLanId,
    &kServer,
    &kServerUniqueId,
    &kKeyPair,
    &kSslCertificate,
    &kMultiIpAddressGroup,
    &kNetworkInterface,
    &kLoadBalancer,
    &kElb,
    &kRouter,
    &kRouterId,
    &kRouteTable,
    &kNatTable,
    &kDhcpConfig,
    &kDhcpOptions,
    &kVpnGateway,
    &kVpnGatewayId,
    &kCustomerGateway,
    &kCustomerGatewayId,
    &kDbSecurityGroup,
    &kDbParameterGroup,
    &kNasSecurityGroup,
    &kDnsZone,
    &kDevOpsInstance,
    &kDevOpsFirewallGroup,
    &kDevOpsRunner,
    &kDevOpsRunnerParameterGroup,
};

}  // namespace

std::span<const NeighbourKind* const> All() {
  return kAll;
}

const NeighbourKind* MissingOf(const sdk::Error& err) {
  for (const NeighbourKind* kind : kAll) {
    if (kind->NoneHolds(err)) return kind;
  }
  return nullptr;
}

}  // namespace neighbours
}  // namespace skelvane::provider
