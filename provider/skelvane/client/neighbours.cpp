/*
 * Describes, as constant data, the objects that other types' attributes refer to, and derives from
 * each description a schema declaration, a look-up by name and a test for a refusal. The kinds
 * view the arrays of service and code pairs through spans, and kAll points at the kinds, so the
 * methods read constants and change no shared state. A declaration built here carries a look-up
 * that runs later: it takes the client from the call's meta, asks the kind's listing and hands the
 * answer to HolderOf. An error goes the other way: MissingOf walks kAll and asks NoneHolds until
 * one kind recognises both service and code.
 */
#include "provider/skelvane/client/neighbours.h"

#include <algorithm>
#include <string>
#include <utility>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/holders.h"

namespace skelvane::provider {

// Reads two layers of one error: the ApiError gives the code, the OperationError the service that
// was called. Both must fit one row of not_found. "Client.InvalidParameterNotFound.Instance" from
// "devops" is therefore a refusal of kDevOpsInstance and not of kServer, though both list that
// code.
bool NeighbourKind::NoneHolds(const sdk::Error& err) const {
  const auto* api = sdk::errors::as<sdk::ApiError>(err);
  // Without an ApiError there is no code to compare, so the error counts as no refusal of this
  // kind.
  if (api == nullptr) return false;
  const auto* op = sdk::errors::as<sdk::OperationError>(err);
  // Codes are compared whole, not by prefix. When the error names no operation, the service is
  // unknown and the code alone decides; a code that two services share then fits the kinds of
  // both.
  return std::ranges::any_of(not_found, [&](const NotFoundCode& c) {
    return c.code == api->Code && (op == nullptr || op->ServiceID == c.service);
  });
}

// The returned function captures `this`, not a copy of the kind, so the kind must outlive each
// schema that holds the function. The constants below do; a kind built as a local variable would
// not.
schema::HeldByFunc NeighbourKind::LookUp() const {
  // A kind without a listing, such as kKeyPair, gives an empty function, which callers must test
  // before they call it.
  if (list == nullptr) return {};
  return [this](const Context& ctx, std::string_view name, const schema::Meta& meta) -> Holder {
    // The kinds exist before any client does, so the client comes in with each call instead of
    // being captured.
    const Client* set = schema::MetaAs<Client>(meta);
    // An error, not an answer that nobody holds the name: without a client nothing was asked. The
    // check must also come before `*set` is dereferenced below.
    if (set == nullptr) return std::unexpected(std::string("the provider is not configured"));
    // The listing's result goes on whole, a failure included, so HolderOf decides what a failed
    // listing means.
    return HolderOf(*this, list(ctx, *set, name), name);
  };
}

// Base of Beside, Holding, Kept and On, so a field filled here reaches all of them. Type and
// attribute are copied into strings; noun and not_found stay behind in the kind.
schema::Neighbour NeighbourKind::Named() const {
  return {.type = std::string(type),
          .attribute = std::string(attribute),
          .renamable = renamable,
          .held_by = LookUp(),
          .carried = carried};
}

// `id` is the name of the sibling attribute, not an ID's value: kPrivateLan.Beside("network_id")
// gives a declaration with attribute "private_lan_name" and id "network_id".
schema::Neighbour NeighbourKind::Beside(std::string id) const {
  schema::Neighbour n = Named();
  n.id = std::move(id);
  return n;
}

// Differs from Named in `holding` alone; the rename fields and the look-up stay as the kind sets
// them.
schema::Neighbour NeighbourKind::Holding() const {
  schema::Neighbour n = Named();
  n.holding = true;
  return n;
}

// Overrides `carried` for one attribute and leaves the kind itself as it is: kSecurityGroup.Kept()
// says false while kSecurityGroup still says true. For kDbInstance, where it is false already, the
// result is the same as Named.
schema::Neighbour NeighbourKind::Kept() const {
  schema::Neighbour n = Named();
  n.carried = false;
  return n;
}

// Replaces whatever neighbour `s` had, so a declaration made by Beside, Holding or Kept has to be
// set after this call or instead of it.
schema::Schema NeighbourKind::On(schema::Schema s) const {
  s.neighbour = Named();
  return s;
}

namespace neighbours {
namespace {

// These arrays need static storage, because a kind keeps only a span over its array. Order within
// an array has no effect: NoneHolds asks whether any row fits.
constexpr NotFoundCode kSecurityGroupCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.SecurityGroup"},
};
// The NetworkId code is repeated for five services because a row fits only its own service: the
// same code from "nas" would go unrecognised with the "computing" row alone.
constexpr NotFoundCode kLanCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.NetworkId"},
    {"computing", "Client.InvalidParameterNotFound.NetworkName"},
    {"computing", "Client.InvalidParameterNotFound.PrivateLanName"},
    // The other services that put an object on a LAN refuse one that does not exist alike.
    {"rdb", "Client.InvalidParameterNotFound.NetworkId"},
    {"nas", "Client.InvalidParameterNotFound.NetworkId"},
    {"devops", "Client.InvalidParameterNotFound.NetworkId"},
    {"devopsrunner", "Client.InvalidParameterNotFound.NetworkId"},
};
// The same code as in kDevOpsInstanceCodes; only the service tells the two apart.
constexpr NotFoundCode kServerCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.Instance"},
};
constexpr NotFoundCode kKeyPairCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.KeyPair"},
};
constexpr NotFoundCode kSslCertificateCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.SslCertificate"},
};
constexpr NotFoundCode kMultiIpCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.MultiIpAddressGroupId"},
};
constexpr NotFoundCode kInterfaceCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.NetworkInterfaceId"},
};
constexpr NotFoundCode kLoadBalancerCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.LoadBalancerName"},
};
// Since codes are compared whole, the one ending in "Id" does not cover the shorter one, and each
// needs its row.
constexpr NotFoundCode kElbCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.ElasticLoadBalancerId"},
    {"computing", "Client.InvalidParameterNotFound.ElasticLoadBalancer"},
};
// Holds the code for the ID and the one for the name, and serves both kRouter and kRouterId, so
// either kind recognises a refusal whichever way the router was named.
constexpr NotFoundCode kRouterCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.RouterId"},
    {"computing", "Client.InvalidParameterNotFound.RouterName"},
};
constexpr NotFoundCode kRouteTableCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.RouteTableId"},
};
constexpr NotFoundCode kNatTableCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.NatTableId"},
};
constexpr NotFoundCode kDhcpConfigCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.DhcpConfigId"},
};
constexpr NotFoundCode kDhcpOptionsCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.DhcpOptionsId"},
};
constexpr NotFoundCode kVpnGatewayCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.VpnGatewayId"},
    {"computing", "Client.InvalidParameterNotFound.VpnGatewayName"},
};
// The name's code has a prefix that the router's and VPN gateway's name codes lack. It must stay
// spelled this way to match.
constexpr NotFoundCode kCustomerGatewayCodes[] = {
    {"computing", "Client.InvalidParameterNotFound.CustomerGatewayId"},
    {"computing", "Client.InvalidParameterNotFound.UlmixCustomerGatewayName"},
};
constexpr NotFoundCode kDbSecurityGroupCodes[] = {
    {"rdb", "Client.InvalidParameterNotFound.DBSecurityGroup"},
};
constexpr NotFoundCode kDbInstanceCodes[] = {
    {"rdb", "Client.InvalidParameterNotFound.DBInstance"},
};
constexpr NotFoundCode kDbParameterGroupCodes[] = {
    {"rdb", "Client.InvalidParameterNotFound.DBParameterGroup"},
};
// Written "InvalidParameter.NotFound", with a dot that the other codes do not have. Spelling it
// like its neighbours would stop the match.
constexpr NotFoundCode kNasSecurityGroupCodes[] = {
    {"nas", "Client.InvalidParameter.NotFound.NASSecurityGroupName"},
};
// This service's code has neither the "Client." prefix nor the "NotFound" part, so no rule about
// the form of a code could replace these tables.
constexpr NotFoundCode kDnsZoneCodes[] = {
    {"dns", "NoSuchHostedZone"},
};
constexpr NotFoundCode kDevOpsInstanceCodes[] = {
    {"devops", "Client.InvalidParameterNotFound.Instance"},
};
constexpr NotFoundCode kFirewallGroupCodes[] = {
    {"devops", "Client.InvalidParameterNotFound.FirewallGroup"},
};
constexpr NotFoundCode kDevOpsParameterGroupCodes[] = {
    {"devops", "Client.InvalidParameterNotFound.ParameterGroup"},
};
constexpr NotFoundCode kRunnerCodes[] = {
    {"devopsrunner", "Client.InvalidParameterNotFound.Runner"},
};
// The same code as kDevOpsParameterGroupCodes under another service, which is what separates the
// two parameter group types.
constexpr NotFoundCode kParameterGroupCodes[] = {
    {"devopsrunner", "Client.InvalidParameterNotFound.ParameterGroup"},
};

}  // namespace

// The header's extern declarations must be seen before these definitions: a const object at
// namespace scope would otherwise be local to this file. Designated initialisers also have to
// follow the order of the struct's fields. `carried` is left out here and so is true.
const NeighbourKind kSecurityGroup{.type = "skelvane_security_group",
                                   .attribute = "group_name",
                                   .noun = "security group",
                                   .not_found = kSecurityGroupCodes,
                                   .renamable = true,
                                   .list = ListSecurityGroups};
const NeighbourKind kPrivateLan{.type = "skelvane_private_lan",
                                .attribute = "private_lan_name",
                                .noun = "private LAN",
                                .not_found = kLanCodes,
                                .renamable = true,
                                .list = ListPrivateLans};
// The same type and codes as kPrivateLan, reached by another attribute. With no listing and no
// rename, its declarations carry an empty held_by.
const NeighbourKind kPrivateLanId{.type = "skelvane_private_lan",
                                  .attribute = "network_id",
                                  .noun = "private LAN",
                                  .not_found = kLanCodes};
// Although the attribute is an ID, it is marked renamable and has a listing, like the kinds that
// go by name. kServerUniqueId covers the same type with neither.
const NeighbourKind kServer{.type = "skelvane_instance",
                            .attribute = "instance_id",
                            .noun = "instance",
                            .not_found = kServerCodes,
                            .renamable = true,
                            .list = ListServers};
const NeighbourKind kServerUniqueId{.type = "skelvane_instance",
                                    .attribute = "unique_id",
                                    .noun = "instance",
                                    .not_found = kServerCodes};
const NeighbourKind kKeyPair{.type = "skelvane_key_pair",
                             .attribute = "key_name",
                             .noun = "key pair",
                             .not_found = kKeyPairCodes};
const NeighbourKind kSslCertificate{.type = "skelvane_ssl_certificate",
                                    .attribute = "fqdn_id",
                                    .noun = "SSL certificate",
                                    .not_found = kSslCertificateCodes};
const NeighbourKind kMultiIpAddressGroup{.type = "skelvane_multi_ip_address_group",
                                         .attribute = "id",
                                         .noun = "multi IP address group",
                                         .not_found = kMultiIpCodes};
const NeighbourKind kNetworkInterface{.type = "skelvane_network_interface",
                                      .attribute = "network_interface_id",
                                      .noun = "network interface",
                                      .not_found = kInterfaceCodes};
const NeighbourKind kLoadBalancer{.type = "skelvane_load_balancer",
                                  .attribute = "load_balancer_name",
                                  .noun = "load balancer",
                                  .not_found = kLoadBalancerCodes,
                                  .renamable = true,
                                  .list = ListLoadBalancers};
const NeighbourKind kElb{.type = "skelvane_elb",
                         .attribute = "elb_id",
                         .noun = "elastic load balancer",
                         .not_found = kElbCodes};
// Only this kind of the router pair can look up a holder; kRouterId sets no listing. The VPN
// gateway and customer gateway pairs are split the same way.
const NeighbourKind kRouter{.type = "skelvane_router",
                            .attribute = "name",
                            .noun = "router",
                            .not_found = kRouterCodes,
                            .renamable = true,
                            .list = ListRouters};
const NeighbourKind kRouterId{.type = "skelvane_router",
                              .attribute = "router_id",
                              .noun = "router",
                              .not_found = kRouterCodes};
const NeighbourKind kRouteTable{.type = "skelvane_route_table",
                                .attribute = "route_table_id",
                                .noun = "route table",
                                .not_found = kRouteTableCodes};
const NeighbourKind kNatTable{.type = "skelvane_nat_table",
                              .attribute = "nat_table_id",
                              .noun = "NAT table",
                              .not_found = kNatTableCodes};
const NeighbourKind kDhcpConfig{.type = "skelvane_dhcp_config",
                                .attribute = "dhcp_config_id",
                                .noun = "DHCP config",
                                .not_found = kDhcpConfigCodes};
// Type and attribute are singular while the noun and the code are plural. The declaration takes
// the first two as they stand, so they cannot be made alike for looks.
const NeighbourKind kDhcpOptions{.type = "skelvane_dhcp_option",
                                 .attribute = "dhcp_option_id",
                                 .noun = "DHCP options",
                                 .not_found = kDhcpOptionsCodes};
const NeighbourKind kVpnGateway{.type = "skelvane_vpn_gateway",
                                .attribute = "name",
                                .noun = "VPN gateway",
                                .not_found = kVpnGatewayCodes,
                                .renamable = true,
                                .list = ListVpnGateways};
const NeighbourKind kVpnGatewayId{.type = "skelvane_vpn_gateway",
                                  .attribute = "vpn_gateway_id",
                                  .noun = "VPN gateway",
                                  .not_found = kVpnGatewayCodes};
const NeighbourKind kCustomerGateway{.type = "skelvane_customer_gateway",
                                     .attribute = "name",
                                     .noun = "customer gateway",
                                     .not_found = kCustomerGatewayCodes,
                                     .renamable = true,
                                     .list = ListCustomerGateways};
const NeighbourKind kCustomerGatewayId{.type = "skelvane_customer_gateway",
                                       .attribute = "customer_gateway_id",
                                       .noun = "customer gateway",
                                       .not_found = kCustomerGatewayCodes};
// Named by group_name like kSecurityGroup and kNasSecurityGroup, but neither renamable nor listed,
// so an attribute that names it gets no look-up.
const NeighbourKind kDbSecurityGroup{.type = "skelvane_db_security_group",
                                     .attribute = "group_name",
                                     .noun = "DB security group",
                                     .not_found = kDbSecurityGroupCodes};
// A replica's source: the cloud reports it by name (ReadReplicaSourceDBInstanceIdentifier) and
// says nothing of what a rename of the source does to that entry.
const NeighbourKind kDbInstance{.type = "skelvane_db_instance",
                                .attribute = "identifier",
                                .noun = "DB instance",
                                .not_found = kDbInstanceCodes,
                                .renamable = true,
                                .carried = false,
                                .list = ListDbInstances};
// The instance a restore copies, named by the create alone: the restored instance keeps no tie to
// it, so none of its renames is anything to the restored one.
const NeighbourKind kDbInstanceRestored{.type = "skelvane_db_instance",
                                        .attribute = "identifier",
                                        .noun = "DB instance",
                                        .not_found = kDbInstanceCodes,
                                        .list = ListDbInstances};
const NeighbourKind kDbParameterGroup{.type = "skelvane_db_parameter_group",
                                      .attribute = "name",
                                      .noun = "DB parameter group",
                                      .not_found = kDbParameterGroupCodes};
const NeighbourKind kNasSecurityGroup{.type = "skelvane_nas_security_group",
                                      .attribute = "group_name",
                                      .noun = "NAS security group",
                                      .not_found = kNasSecurityGroupCodes,
                                      .renamable = true,
                                      .list = ListNasSecurityGroups};
const NeighbourKind kDnsZone{.type = "skelvane_dns_zone",
                             .attribute = "id",
                             .noun = "hosted zone",
                             .not_found = kDnsZoneCodes};
// Unlike kServer, which also goes by instance_id, this one is not renamable and has no listing.
const NeighbourKind kDevOpsInstance{.type = "skelvane_devops_instance",
                                    .attribute = "instance_id",
                                    .noun = "DevOps instance",
                                    .not_found = kDevOpsInstanceCodes};
const NeighbourKind kDevOpsFirewallGroup{.type = "skelvane_devops_firewall_group",
                                         .attribute = "name",
                                         .noun = "DevOps firewall group",
                                         .not_found = kFirewallGroupCodes,
                                         .renamable = true,
                                         .list = ListDevOpsFirewallGroups};
// The group an instance uses, by its name: the group renames in place, and the cloud says
// nothing of whether the instance's entry (its parameterGroupName) takes the new name.
const NeighbourKind kDevOpsParameterGroup{.type = "skelvane_devops_parameter_group",
                                          .attribute = "name",
                                          .noun = "DevOps parameter group",
                                          .not_found = kDevOpsParameterGroupCodes,
                                          .renamable = true,
                                          .carried = false,
                                          .list = ListDevOpsParameterGroups};
const NeighbourKind kDevOpsRunner{.type = "skelvane_devops_runner",
                                  .attribute = "name",
                                  .noun = "DevOps runner",
                                  .not_found = kRunnerCodes,
                                  .renamable = true,
                                  .list = ListDevOpsRunners};
// `carried` keeps its default of true here, in contrast to kDevOpsParameterGroup, where a rename
// may leave the old name in place.
const NeighbourKind kDevOpsRunnerParameterGroup{.type = "skelvane_devops_runner_parameter_group",
                                                .attribute = "name",
                                                .noun = "DevOps runner parameter group",
                                                .not_found = kParameterGroupCodes,
                                                .renamable = true,
                                                .list = ListDevOpsRunnerParameterGroups};

namespace {

// All and MissingOf know just the kinds listed here: one left out would still produce
// declarations, but its refusals would go unrecognised. Order decides between kinds that share an
// array, such as kPrivateLan and kPrivateLanId; each such pair has one type, so the type found is
// the same either way.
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
    &kDbInstance,
    &kDbInstanceRestored,
    &kDbSecurityGroup,
    &kDbParameterGroup,
    &kNasSecurityGroup,
    &kDnsZone,
    &kDevOpsInstance,
    &kDevOpsFirewallGroup,
    &kDevOpsParameterGroup,
    &kDevOpsRunner,
    &kDevOpsRunnerParameterGroup,
};

}  // namespace

// A view of the static array, not a copy, so it stays valid while the program runs.
std::span<const NeighbourKind* const> All() {
  return kAll;
}

// Returns the first kind that fits. A NetworkId code from "rdb" passes kSecurityGroup, whose code
// differs, and stops at kPrivateLan.
const NeighbourKind* MissingOf(const sdk::Error& err) {
  for (const NeighbourKind* kind : kAll) {
    // For an error that names no operation, position decides between services: the shared Instance
    // code gives kServer, which stands before kDevOpsInstance.
    if (kind->NoneHolds(err)) return kind;
  }
  return nullptr;
}

}  // namespace neighbours
}  // namespace skelvane::provider
