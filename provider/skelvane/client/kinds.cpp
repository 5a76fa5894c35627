/*
 * Holds one constant table per kind of cloud object, telling how to list the objects, read an ID
 * and where there is one a name from a record, compare a record with a configuration, and find the
 * new ID in a create's answer. A table's list function calls a describe on the API client, its
 * records path leads to the records in the output, and the agreed entries then set a text shown by
 * a record against a text sent from the resource data. The small helpers ahead of the tables make
 * those texts, so the two sides of an entry have to spell, order and blank their values alike. The
 * tables are const and the functions keep no state between calls. The load balancer's import ID,
 * which its table builds, is written and parsed at the end.
 */
#include "provider/skelvane/client/kinds.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/set.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/timefmt.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/addresses.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/dhcp.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "sdk/service/computing/types/nattables.h"
#include "sdk/service/computing/types/networkinterfaces.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/remoteaccessvpngateways.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "sdk/service/computing/types/sslcertificates.h"
#include "sdk/service/computing/types/volumes.h"
#include "sdk/service/computing/types/vpnconnections.h"
#include "sdk/service/computing/types/vpngateways.h"

namespace skelvane::provider::kinds {
namespace {

// A listing describes every object of its kind (an empty input), or where the describe takes the
// unique name and one is given, the objects of that name alone (`by_name`).

// `names`: the one name, or none for every object.
std::optional<std::vector<std::string>> Names(std::string_view name) {
  // nullopt leaves the request's name filter unset, which is what makes a describe list
  // everything. Names("web") gives a filter holding "web", while Names("") gives no filter rather
  // than one holding an empty name.
  if (name.empty()) return std::nullopt;
  return std::vector<std::string>{std::string(name)};
}

// What the agreed settings compare: the value the read records for the attribute, in the member
// it reads, against what the create sends. A setting the cloud chooses where none is sent (a zone)
// is marked so; every other unsent setting agrees only with an object that shows none (or the
// attribute's default, which the create sends in its place).

// A key of the resource data, as a template argument (&IntSent<"lb_port">).
template <std::size_t N>
struct Key {
  // N counts the literal's closing zero, so text can be used as a C string: "lb_port" makes a
  // Key<8>.
  char text[N];
  // Not explicit, so that a bare literal can stand as a template argument, with N deduced from it.
  // The member has to stay public for the type to be usable as a template parameter.
  constexpr Key(const char (&key)[N]) { std::copy_n(key, N, text); }
};

// An absent number gives "" and a zero gives "0", so a record that lacks the value does not look
// like one that holds zero.
std::string Number(const std::optional<int32_t>& n) {
  return n ? std::to_string(*n) : std::string();
}
// Three outcomes: "" for an absent flag, otherwise "true" or "false", the same spellings that
// BoolSent uses for the configuration's side.
std::string Flag(const std::optional<bool>& b) {
  return b ? (*b ? "true" : "false") : std::string();
}
// Joins with commas, on a copy, so sorting leaves the caller's values alone. With sorted, {"b",
// "a"} and {"a", "b"} both give "a,b"; without it they differ. The sort is by text, so "443" comes
// before "80", which does no harm as long as both sides of a comparison sort. No values give "".
std::string Joined(std::vector<std::string> values, bool sorted) {
  if (sorted) std::ranges::sort(values);
  std::string out;
  // The first value gets no comma before it, which avoids trimming one off at the end.
  for (std::size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : ",") + values[i];
  return out;
}
// For attributes whose record side goes through Number: a configured 443 becomes "443" on both
// sides. The result is never "", so a record that lacks the number cannot equal it.
template <Key K>
std::string IntSent(const schema::ResourceData& d) {
  return std::to_string(d.GetInt(K.text));
}
// Gives "true" or "false" and never "", so it can equal a Flag only where the record holds the
// flag.
template <Key K>
std::string BoolSent(const schema::ResourceData& d) {
  return d.GetBool(K.text) ? "true" : "false";
}
// The values of a set attribute, in no order; of a list attribute, in its order.
template <Key K>
std::string SetSent(const schema::ResourceData& d) {
  // Sorted because a set has no order to rely on; the record's side of such an attribute has to be
  // sorted too, as OptionShown does.
  return Joined(d.GetStringList(K.text), true);
}
// Keeps the configured order, so the same values in another order give a different text. The
// record's side must then be joined unsorted as well.
template <Key K>
std::string ListSent(const schema::ResourceData& d) {
  return Joined(d.GetStringList(K.text), false);
}

// The networks of a set of interface blocks (`network_interface`), in no order, where every block
// names its network by ID; "" (the cloud's to resolve) where one names its LAN by name alone. A
// router's interface shows its DHCP options and configuration beside its network.
template <bool kDhcp>
std::string NetworksSent(const schema::ResourceData& d) {
  // One text per interface block, sorted and joined at the end in the same form as NetworksShown
  // builds from a record. The two must be used with the same kDhcp.
  std::vector<std::string> ids;
  for (const cty::Value& block : d.GetSet("network_interface").List()) {
    std::string id = schema::ElementString(block, "network_id");
    // Gives up on the whole set and drops the IDs gathered so far. With two blocks, one naming
    // net-1 and one naming its LAN by name alone, a result of "net-1" would be compared with a
    // record that shows two networks and would not match it.
    if (id.empty()) return "";
    // The two spaces are added even where both DHCP IDs are empty, so a block with net-1 alone
    // gives "net-1" and two spaces. NetworksShown pads in the same way, and the texts would differ
    // if one side left the spaces out.
    if (kDhcp) {
      id += ' ' + schema::ElementString(block, "dhcp_options_id") + ' ' +
            schema::ElementString(block, "dhcp_config_id");
    }
    ids.push_back(std::move(id));
  }
  return Joined(std::move(ids), true);
}
// The record's counterpart of NetworksSent. Nic is whatever interface type the kind's describe
// returns; it needs a NetworkId, and the two DHCP members only where kDhcp is true.
template <bool kDhcp, class Nic>
std::string NetworksShown(const std::optional<std::vector<Nic>>& nics) {
  std::vector<std::string> ids;
  // An absent set is taken as an empty one and gives "". The copy that value_or returns lives
  // until the loop ends.
  for (const Nic& n : nics.value_or(std::vector<Nic>{})) {
    std::string id = n.NetworkId.value_or("");
    // Must be if constexpr: with kDhcp false the branch is not instantiated, so an interface type
    // without the DHCP members still compiles.
    if constexpr (kDhcp) {
      id += ' ' + n.DhcpOptionsId.value_or("") + ' ' + n.DhcpConfigId.value_or("");
    }
    ids.push_back(std::move(id));
  }
  return Joined(std::move(ids), true);
}

// The first security group an object lists ("" for none).
template <class Record>
std::string GroupShown(const Record& r) {
  // Groups after the first are ignored. An absent set, an empty set and a first group without an
  // ID all give "".
  const auto& groups = r.GroupSet;
  return groups && !groups->empty() ? groups->front().GroupId.value_or("") : std::string();
}

// An entry's key names the attribute and its shown function reads the record. The accounting type
// is set against NextMonthAccountingType, as in the other tables that compare it. Only the zone is
// left to the cloud: a configuration without a zone can agree with a LAN in any zone, but one
// without a description does not agree with a LAN that shows one.
constexpr Agreed<c::PrivateLanSet> kPrivateLanAgreed[] = {
    {.key = "cidr_block", .shown = &Text<&c::PrivateLanSet::CidrBlock>},
    {.key = "availability_zone",
     .shown = &Text<&c::PrivateLanSet::AvailabilityZone>,
     .cloud_chooses = true},
    {.key = "accounting_type", .shown = &Text<&c::PrivateLanSet::NextMonthAccountingType>},
    {.key = "description", .shown = &Text<&c::PrivateLanSet::Description>},
};

using Router = c::RouterSetOfUlmixDescribeRouters;
// The interface entry uses the DHCP form on both sides, NetworksShown<true> with
// NetworksSent<true>; changing one flag alone would make equal interfaces compare as different. It
// is marked as the cloud's choice because NetworksSent gives "" when a block names its LAN by
// name.
constexpr Agreed<Router> kRouterAgreed[] = {
    {.key = "type", .shown = &Text<&Router::Type>},
    {.key = "availability_zone", .shown = &Text<&Router::AvailabilityZone>, .cloud_chooses = true},
    {.key = "accounting_type", .shown = &Text<&Router::NextMonthAccountingType>},
    {.key = "description", .shown = &Text<&Router::Description>},
    {.key = "security_group", .shown = &GroupShown<Router>},
    {.key = "network_interface",
     .shown = [](const Router& r) { return NetworksShown<true>(r.NetworkInterfaceSet); },
     .cloud_chooses = true,
     .sent = &NetworksSent<true>},
};

using VpnGateway = c::VpnGatewaySetOfDescribeVpnGateways;
using VpnGatewayNic = c::NetworkInterfaceSetOfDescribeVpnGateways;

// The gateway's interface on its private LAN: the last one off the common global network, as
// the read takes it (null: none).
const VpnGatewayNic* PrivateNic(const VpnGateway& g) {
  // The result points into g's own interface set, so it is valid only while g lives and is not
  // changed.
  const VpnGatewayNic* lan = nullptr;
  if (!g.NetworkInterfaceSet) return lan;
  for (const VpnGatewayNic& n : *g.NetworkInterfaceSet) {
    // No break: a later match replaces an earlier one. With interfaces on the global network,
    // net-a and net-b, in that order, the one on net-b is returned. LanNicShown, for remote access
    // gateways, takes the first match instead.
    if (n.NetworkId.value_or("") != mutexkv::kCommonGlobalNetwork) lan = &n;
  }
  return lan;
}
// Member is one of the interface's optional text members. No private interface and an interface
// without that value both give "", so the two cases look the same to the comparison.
template <auto Member>
std::string PrivateNicShown(const VpnGateway& g) {
  const VpnGatewayNic* n = PrivateNic(g);
  return n == nullptr ? std::string() : (n->*Member).value_or("");
}

// The three network entries all read the interface that PrivateNic picks, so they describe one
// interface and not a mix of several. The type and the description come from members with other
// names than their attributes.
constexpr Agreed<VpnGateway> kVpnGatewayAgreed[] = {
    {.key = "type", .shown = &Text<&VpnGateway::UlmixVpnGatewayType>},
    {.key = "availability_zone",
     .shown = &Text<&VpnGateway::AvailabilityZone>,
     .cloud_chooses = true},
    {.key = "accounting_type", .shown = &Text<&VpnGateway::NextMonthAccountingType>},
    {.key = "description", .shown = &Text<&VpnGateway::UlmixVpnGatewayDescription>},
    {.key = "security_group", .shown = &GroupShown<VpnGateway>},
    // The LAN goes by its ID, or by its name where no ID is given; the address is the cloud's
    // choice where none is given.
    {.key = "network_id",
     .shown = &PrivateNicShown<&VpnGatewayNic::NetworkId>,
     .cloud_chooses = true},
    {.key = "network_name",
     .shown = &PrivateNicShown<&VpnGatewayNic::NetworkName>,
     .cloud_chooses = true,
     .sent =
         [](const schema::ResourceData& d) {
           // With both an ID and a name configured, the name counts as unsent and the ID alone
           // decides. For network_id "net-1" and network_name "lan" this gives "", which the
           // cloud_chooses mark then accepts whatever name the record shows.
           return d.GetString("network_id").empty() ? d.GetString("network_name") : "";
         }},
    {.key = "ip_address",
     .shown = &PrivateNicShown<&VpnGatewayNic::IpAddress>,
     .cloud_chooses = true},
};

using CustomerGateway = c::CustomerGatewaySet;
// No entry is left to the cloud, so an address or block missing from the configuration has to be
// missing from the record too. A configuration without lan_side_cidr_block does not agree with a
// gateway that shows one.
constexpr Agreed<CustomerGateway> kCustomerGatewayAgreed[] = {
    {.key = "ip_address", .shown = &Text<&CustomerGateway::IpAddress>},
    {.key = "lan_side_ip_address", .shown = &Text<&CustomerGateway::UlmixLanSideIpAddress>},
    {.key = "lan_side_cidr_block", .shown = &Text<&CustomerGateway::UlmixLanSideCidrBlock>},
    {.key = "description", .shown = &Text<&CustomerGateway::UlmixCustomerGatewayDescription>},
};

using Elb = c::ElasticLoadBalancerDescriptions;
using ElbListener = c::ListenerOfUlmixDescribeElasticLoadBalancers;
using ElbHealthCheck = c::HealthCheckOfUlmixDescribeElasticLoadBalancers;

// The listener that a balancer's create makes: the first one listed.
const ElbListener* FirstListener(const Elb& e) {
  // The order of the tests matters: the list must exist before it is asked for its size, and have
  // an element before front() is read. A first description without a listener also gives null. The
  // pointer returned leads into e and must not outlive it.
  const auto& list = e.ElasticLoadBalancerListenerDescriptions;
  if (!list || list->empty() || !list->front().Listener) return nullptr;
  return &*list->front().Listener;
}
// What the first listener shows of `Of` ("" without one).
template <auto Of>
std::string ListenerShown(const Elb& e) {
  // Of is a lambda without captures, passed as a template argument so that the whole function can
  // be stored as a plain pointer in the constexpr table. It is called only with a listener that
  // exists, so the lambdas need no null test of their own.
  const ElbListener* l = FirstListener(e);
  return l == nullptr ? std::string() : Of(*l);
}
// As ListenerShown, one level deeper: no listener and a listener without a health check both give
// "", and Of sees neither case.
template <auto Of>
std::string HealthCheckShown(const Elb& e) {
  const ElbListener* l = FirstListener(e);
  return l == nullptr || !l->HealthCheck ? std::string() : Of(*l->HealthCheck);
}

// A prefix test that minds case: "HTTP:80" and "HTTPS:443" pass, "TCP:80" and "http:80" do not.
bool HttpTarget(const schema::ResourceData& d) {
  return d.GetString("health_check_target").starts_with("HTTP");
}

// The listener's and the health check's settings are read from the first listed listener, the rest
// from the balancer itself. Attributes that hold numbers need IntSent, to be spelled as Number
// spells the record's value. A balancer without a listener cannot agree, since it shows "" for
// lb_port while IntSent gives a number.
constexpr Agreed<Elb> kElbAgreed[] = {
    {.key = "protocol",
     .shown = &ListenerShown<[](const ElbListener& l) { return l.Protocol.value_or(""); }>},
    {.key = "lb_port",
     .shown =
         &ListenerShown<[](const ElbListener& l) { return Number(l.ElasticLoadBalancerPort); }>,
     .sent = &IntSent<"lb_port">},
    {.key = "instance_port",
     .shown = &ListenerShown<[](const ElbListener& l) { return Number(l.InstancePort); }>,
     .sent = &IntSent<"instance_port">},
    {.key = "description",
     .shown = &ListenerShown<[](const ElbListener& l) { return l.Description.value_or(""); }>},
    {.key = "balancing_type",
     .shown = &ListenerShown<[](const ElbListener& l) { return Number(l.BalancingType); }>,
     .sent = &IntSent<"balancing_type">},
    {.key = "ssl_certificate_id",
     .shown = &ListenerShown<[](const ElbListener& l) { return l.SSLCertificateId.value_or(""); }>},
    {.key = "health_check_target",
     .shown = &HealthCheckShown<[](const ElbHealthCheck& h) { return h.Target.value_or(""); }>},
    {.key = "health_check_interval",
     .shown = &HealthCheckShown<[](const ElbHealthCheck& h) { return Number(h.Interval); }>,
     .sent = &IntSent<"health_check_interval">},
    {.key = "unhealthy_threshold",
     .shown =
         &HealthCheckShown<[](const ElbHealthCheck& h) { return Number(h.UnhealthyThreshold); }>,
     .sent = &IntSent<"unhealthy_threshold">},
    // The path and the expected codes go only with an HTTP target (another shows none).
    {.key = "health_check_path",
     .shown = &HealthCheckShown<[](const ElbHealthCheck& h) { return h.Path.value_or(""); }>,
     .sent =
         [](const schema::ResourceData& d) {
           // A path configured beside a "TCP:80" target counts as unsent, so it agrees with a
           // record that shows no path. With "HTTP:80" and "/health" the path itself is compared.
           return HttpTarget(d) ? d.GetString("health_check_path") : "";
         }},
    {.key = "health_check_expectation_http_code",
     .shown = &HealthCheckShown<[](const ElbHealthCheck& h) {
       // An expectation without a code adds an empty text rather than being skipped. No
       // expectations at all give "", which matches what the configuration's side gives for a
       // target other than HTTP.
       std::vector<std::string> codes;
       for (const auto& e : h.Expectation.value_or(std::vector<c::Expectation>{})) {
         codes.push_back(e.HttpCode.value_or(""));
       }
       // Sorted, because the attribute is read as a set: codes shown as 302 then 200 give
       // "200,302", as does the configuration in any order.
       return Joined(std::move(codes), true);
     }>,
     .sent =
         [](const schema::ResourceData& d) {
           // The same condition as for the path. SetSent sorts the codes, as the record's side
           // does.
           return HttpTarget(d) ? SetSent<"health_check_expectation_http_code">(d) : "";
         }},
    {.key = "session_stickiness_policy_enable",
     .shown = &ListenerShown<[](const ElbListener& l) {
       // A listener without a policy shows "", which is not the same text as the "false" of a
       // policy that is switched off.
       return l.SessionStickinessPolicy ? Flag(l.SessionStickinessPolicy->Enabled) : "";
     }>,
     .sent = &BoolSent<"session_stickiness_policy_enable">},
    // The method and period go with a stickiness switched on; the cloud chooses those not sent.
    {.key = "session_stickiness_policy_method",
     .shown = &ListenerShown<[](const ElbListener& l) {
       const auto& p = l.SessionStickinessPolicy;
       // A policy that is switched off, or does not say, shows no method even where it holds one.
       // The configuration's side blanks the method under the same condition, so a leftover value
       // cannot cause a mismatch.
       return p && p->Enabled.value_or(false) ? Number(p->Method) : "";
     }>,
     .cloud_chooses = true,
     .sent =
         [](const schema::ResourceData& d) {
           // The method is a text attribute and is compared as written, so it has to be the
           // decimal text that Number makes of the record's value, "1" for 1.
           return d.GetBool("session_stickiness_policy_enable")
                      ? d.GetString("session_stickiness_policy_method")
                      : "";
         }},
    {.key = "session_stickiness_policy_expiration_period",
     .shown = &ListenerShown<[](const ElbListener& l) {
       const auto& p = l.SessionStickinessPolicy;
       // Hidden unless the policy is enabled, for the same reason as the method.
       return p && p->Enabled.value_or(false) ? Number(p->ExpirationPeriod) : "";
     }>,
     .cloud_chooses = true,
     .sent =
         [](const schema::ResourceData& d) {
           const int64_t period = d.GetInt("session_stickiness_policy_expiration_period");
           // A period of 0 stands for one not given. Enabled with 5 gives "5"; enabled with 0, or
           // disabled with 5, gives "", which leaves the period to the cloud.
           return d.GetBool("session_stickiness_policy_enable") && period != 0
                      ? std::to_string(period)
                      : "";
         }},
    {.key = "sorry_page_enable",
     .shown = &ListenerShown<[](const ElbListener& l) {
       // As with stickiness, a missing page setting gives "" and a page switched off gives
       // "false".
       return l.SorryPage ? Flag(l.SorryPage->Enabled) : "";
     }>,
     .sent = &BoolSent<"sorry_page_enable">},
    {.key = "sorry_page_redirect_url", .shown = &ListenerShown<[](const ElbListener& l) {
                                         // The URL is shown whether or not the page is enabled,
                                         // unlike the stickiness values, which depend on their
                                         // switch.
                                         return l.SorryPage ? l.SorryPage->RedirectUrl.value_or("")
                                                            : "";
                                       }>},
    {.key = "availability_zone",
     .shown =
         [](const Elb& e) {
           // Zones are plain texts here. Only the first is compared, and an absent or empty list
           // gives "".
           const auto& zones = e.AvailabilityZones;
           return zones && !zones->empty() ? zones->front() : std::string();
         }},
    {.key = "accounting_type", .shown = &Text<&Elb::NextMonthAccountingType>},
    {.key = "network_volume",
     .shown = &Text<&Elb::NetworkVolume>,
     .sent = &IntSent<"network_volume">},
    {.key = "network_interface",
     .shown = [](const Elb& e) { return NetworksShown<false>(e.NetworkInterfaces); },
     .cloud_chooses = true,
     .sent = &NetworksSent<false>},
};

using MultiIp = c::MultiIpAddressGroupsSet;
// Neither the zone nor the description is left to the cloud, so leaving one out agrees only with a
// group that shows none.
constexpr Agreed<MultiIp> kMultiIpAgreed[] = {
    {.key = "availability_zone", .shown = &Text<&MultiIp::AvailabilityZone>},
    {.key = "description", .shown = &Text<&MultiIp::Description>},
    // The group holds as many addresses as the create asks for.
    {.key = "ip_address_count",
     .shown =
         [](const MultiIp& g) {
           // The count is the size of the listed set, compared as text: three addresses give "3".
           // An absent network or set gives "" rather than "0", and since IntSent never gives "",
           // such a group agrees with no configured count.
           const auto& net = g.MultiIpAddressNetwork;
           return net && net->IpAddressesSet ? std::to_string(net->IpAddressesSet->size())
                                             : std::string();
         },
     .sent = &IntSent<"ip_address_count">},
};

using Nic = c::NetworkInterfaceSetOfDescribeNetworkInterfaces;
// This kind's table has no name to go by, so these four settings are what tells one interface from
// another.
constexpr Agreed<Nic> kNetworkInterfaceAgreed[] = {
    {.key = "network_id", .shown = &Text<&Nic::UlmixNetworkId>},
    {.key = "description", .shown = &Text<&Nic::Description>},
    {.key = "availability_zone", .shown = &Text<&Nic::AvailabilityZone>, .cloud_chooses = true},
    // No address, or "static", leaves the address to the cloud.
    {.key = "ip_address",
     .shown = &Text<&Nic::PrivateIpAddress>,
     .cloud_chooses = true,
     .sent =
         [](const schema::ResourceData& d) {
           const std::string ip = d.GetString("ip_address");
           return ip == "static" ? std::string() : ip;
         }},
};

// The values of one DHCP option: the option key is the attribute's name with dashes.
template <Key K>
std::string OptionShown(const c::DhcpOptionsSet& s) {
  // The key is copied to a string because the template argument cannot be changed.
  // "domain_name_servers" becomes "domain-name-servers".
  std::string key = K.text;
  std::ranges::replace(key, '_', '-');
  std::vector<std::string> values;
  for (const auto& entry :
       s.DhcpConfigurationSet.value_or(std::vector<c::DhcpConfigurationSet>{})) {
    // Entries with other keys are passed over. There is no break after a match, so values from
    // several entries with the same key would be gathered together.
    if (entry.Key.value_or("") != key) continue;
    for (const auto& v : entry.ValueSet.value_or(std::vector<c::ValueSet>{})) {
      values.push_back(v.Value.value_or(""));
    }
  }
  // Sorting brings a set of values into the order SetSent uses, and changes nothing for an option
  // with a single value.
  return Joined(std::move(values), true);
}
// For options whose attribute holds one value, so no sent function is given. The key can refer to
// K.text because a template parameter object has static storage and lasts as long as the program.
template <Key K>
constexpr Agreed<c::DhcpOptionsSet> kOption = {.key = K.text, .shown = &OptionShown<K>};
// For options whose attribute is a set: SetSent joins and sorts the configured values, as
// OptionShown does the record's. Using kOption for such an attribute would leave out that joining.
template <Key K>
constexpr Agreed<c::DhcpOptionsSet> kOptions = {
    .key = K.text, .shown = &OptionShown<K>, .sent = &SetSent<K>};

// No option is left to the cloud, so one missing from the configuration has to be missing from the
// record. A configuration with only domain_name does not agree with a set that also shows a
// lease_time.
constexpr Agreed<c::DhcpOptionsSet> kDhcpOptionsAgreed[] = {
    kOption<"default_router">, kOption<"domain_name">,           kOptions<"domain_name_servers">,
    kOptions<"ntp_servers">,   kOptions<"netbios_name_servers">, kOption<"netbios_node_type">,
    kOption<"lease_time">,
};

using RemoteAccess = c::RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways;
using RemoteAccessNic = c::NetworkInterfaceSetOfDescribeRemoteAccessVpnGateways;

// What the gateway's first interface off the common global network shows of `Member`.
template <auto Member>
std::string LanNicShown(const RemoteAccess& g) {
  // An absent set is walked as an empty one. The loop runs over a temporary copy, so the value is
  // returned as a string of its own and not as a reference into the set.
  for (const auto& n : g.NetworkInterfaceSet.value_or(std::vector<RemoteAccessNic>{})) {
    if (n.UlmixNetworkId.value_or("") != mutexkv::kCommonGlobalNetwork) {
      // Returns at the first match, even if that interface lacks the member; later interfaces are
      // not tried. PrivateNic, for the other kind of VPN gateway, keeps the last match.
      return (n.*Member).value_or("");
    }
  }
  return "";
}
// What the create sends of the first interface block's `K`.
template <Key K>
std::string FirstNicSent(const schema::ResourceData& d) {
  // Only the first block counts, as LanNicShown takes a single interface on the record's side. No
  // block, like a block without the value, gives a text that cannot name a network.
  const auto blocks = d.GetList("network_interface");
  return blocks.empty() ? std::string() : schema::ElementString(blocks.front(), K.text);
}

// The dotted keys stand for fields inside the network_interface block, not for attributes of their
// own, so they have a sent function that looks into the block. Neither is marked as the cloud's
// choice.
constexpr Agreed<RemoteAccess> kRemoteAccessAgreed[] = {
    {.key = "type", .shown = &Text<&RemoteAccess::RemoteAccessVpnGatewayType>},
    {.key = "availability_zone",
     .shown = &Text<&RemoteAccess::AvailabilityZone>,
     .cloud_chooses = true},
    {.key = "accounting_type", .shown = &Text<&RemoteAccess::NextMonthAccountingType>},
    {.key = "description", .shown = &Text<&RemoteAccess::Description>},
    {.key = "pool_network_cidr", .shown = &Text<&RemoteAccess::PoolNetworkCidr>},
    {.key = "ssl_certificate_id", .shown = &Text<&RemoteAccess::SslCertificateId>},
    {.key = "ca_certificate_id", .shown = &Text<&RemoteAccess::CaCertificateId>},
    {.key = "cipher_suite",
     .shown =
         [](const RemoteAccess& g) {
           // The order of the suites counts: both sides are joined unsorted, so the same suites in
           // another order do not agree. Sorting one side alone would break the match for lists
           // that are not in text order.
           std::vector<std::string> suites;
           for (const auto& s : g.CipherSuiteSet.value_or(std::vector<c::CipherSuiteSet>{})) {
             suites.push_back(s.CipherSuite.value_or(""));
           }
           return Joined(std::move(suites), false);
         },
     .sent = &ListSent<"cipher_suite">},
    {.key = "network_interface.network_id",
     .shown = &LanNicShown<&RemoteAccessNic::UlmixNetworkId>,
     .sent = &FirstNicSent<"network_id">},
    {.key = "network_interface.ip_address",
     .shown = &LanNicShown<&RemoteAccessNic::PrivateIpAddress>,
     .sent = &FirstNicSent<"ip_address">},
};

using Connection = c::VpnConnectionSet;
using Ipsec = c::UlmixIpsecConfiguration;
// Of is called only where the connection has an IPsec configuration; without one every IPsec
// setting shows "".
template <auto Of>
std::string IpsecShown(const Connection& v) {
  return v.UlmixIpsecConfiguration ? Of(*v.UlmixIpsecConfiguration) : std::string();
}
template <auto Member>
std::string TunnelShown(const Connection& v) {
  // The unary star binds tighter than the member access, so this reads Member of the tunnel inside
  // the optional. It runs only after the test that there is a tunnel.
  return v.UlmixTunnel ? (*v.UlmixTunnel.*Member).value_or("") : std::string();
}
// What a connection's create sends of the tunnel's setting `K`: only an L2TPv3 connection has a
// tunnel and an MTU; the mode and encapsulation go with a tunnel type, the tunnel's and sessions'
// IDs with the unmanaged mode, its ports with UDP on top. "" where none is sent.
template <Key K>
std::string TunnelSent(const schema::ResourceData& d) {
  // The tests run from the outer condition to the inner, and a key returns as soon as its own
  // conditions are met. For tunnel_source_port all of them apply: with tunnel mode "Unmanaged" and
  // encapsulation "UDP" the port is returned, with any other encapsulation "".
  const std::string_view key = K.text;
  // The type is compared as a whole, including the spaces around the slash.
  if (d.GetString("type") != "L2TPv3 / IPsec") return "";
  // Must come before the tunnel type is tested: the MTU does not depend on it, so an L2TPv3
  // connection with an MTU and no tunnel type still sends the MTU.
  if (key == "tunnel_type" || key == "mtu") return d.GetString(key);
  if (d.GetString("tunnel_type").empty()) return "";
  // Must come before the mode is tested, or a mode other than "Unmanaged" would count as unsent
  // and so go uncompared.
  if (key == "tunnel_mode" || key == "tunnel_encapsulation") return d.GetString(key);
  if (d.GetString("tunnel_mode") != "Unmanaged") return "";
  // Only the source and destination port keys end in "_port". The tunnel and session IDs pass this
  // line with any encapsulation.
  if (key.ends_with("_port") && d.GetString("tunnel_encapsulation") != "UDP") return "";
  return d.GetString(key);
}
// Builds a tunnel entry from an attribute and the member that shows it. The compiler does not
// check that the two belong together, so a wrong pair would compile and compare unrelated values.
// The cloud_chooses mark makes the "" that TunnelSent gives for an inapplicable setting agree with
// whatever the record shows.
template <Key K, auto Member>
constexpr Agreed<Connection> kTunnel = {
    .key = K.text, .shown = &TunnelShown<Member>, .cloud_chooses = true, .sent = &TunnelSent<K>};

// Connections have no name in their table, so these entries alone tell them apart. The gateways'
// IDs and names are marked as the cloud's choice because a configuration giving only one of the
// two leaves the other empty, while the record may show both.
constexpr Agreed<Connection> kVpnConnectionAgreed[] = {
    {.key = "type", .shown = &Text<&Connection::Type>},
    // Each gateway by whichever of its ID and name the configuration gives.
    {.key = "vpn_gateway_id", .shown = &Text<&Connection::VpnGatewayId>, .cloud_chooses = true},
    {.key = "vpn_gateway_name",
     .shown = &Text<&Connection::UlmixVpnGatewayName>,
     .cloud_chooses = true},
    {.key = "customer_gateway_id",
     .shown = &Text<&Connection::CustomerGatewayId>,
     .cloud_chooses = true},
    {.key = "customer_gateway_name",
     .shown = &Text<&Connection::UlmixCustomerGatewayName>,
     .cloud_chooses = true},
    {.key = "description", .shown = &Text<&Connection::UlmixVpnConnectionDescription>},
    {.key = "ipsec_config_encryption_algorithm",
     .shown = &IpsecShown<[](const Ipsec& i) { return i.EncryptionAlgorithm.value_or(""); }>},
    {.key = "ipsec_config_hash_algorithm",
     .shown = &IpsecShown<[](const Ipsec& i) { return i.HashingAlgorithm.value_or(""); }>},
    {.key = "ipsec_config_internet_key_exchange",
     .shown = &IpsecShown<[](const Ipsec& i) { return i.InternetKeyExchange.value_or(""); }>},
    {.key = "ipsec_config_internet_key_exchange_lifetime",
     .shown = &IpsecShown<[](const Ipsec& i) { return Number(i.InternetKeyExchangeLifetime); }>,
     .sent = &IntSent<"ipsec_config_internet_key_exchange_lifetime">},
    {.key = "ipsec_config_encapsulating_security_payload_lifetime",
     .shown =
         &IpsecShown<[](const Ipsec& i) { return Number(i.EncapsulatingSecurityPayloadLifetime); }>,
     .sent = &IntSent<"ipsec_config_encapsulating_security_payload_lifetime">},
    {.key = "ipsec_config_diffie_hellman_group",
     .shown = &IpsecShown<[](const Ipsec& i) { return Number(i.DiffieHellmanGroup); }>,
     .sent = &IntSent<"ipsec_config_diffie_hellman_group">},
    {.key = "ipsec_config_pre_shared_key",
     .shown = &IpsecShown<[](const Ipsec& i) { return SecretDigest(i.PreSharedKey.value_or("")); }>,
     .cloud_chooses = true,
     .sent =
         [](const schema::ResourceData& d) {
           // Both sides go through SecretDigest, so the comparison handles digests instead of the
           // keys. Changing one side alone would make equal keys compare as different.
           return SecretDigest(d.GetString("ipsec_config_pre_shared_key"));
         }},
    {.key = "mtu",
     .shown = &IpsecShown<[](const Ipsec& i) { return i.Mtu.value_or(""); }>,
     .cloud_chooses = true,
     .sent = &TunnelSent<"mtu">},
    kTunnel<"tunnel_type", &c::UlmixTunnel::Type>,
    kTunnel<"tunnel_mode", &c::UlmixTunnel::Mode>,
    kTunnel<"tunnel_encapsulation", &c::UlmixTunnel::Encapsulation>,
    kTunnel<"tunnel_id", &c::UlmixTunnel::TunnelId>,
    kTunnel<"tunnel_peer_id", &c::UlmixTunnel::PeerTunnelId>,
    kTunnel<"tunnel_session_id", &c::UlmixTunnel::SessionId>,
    kTunnel<"tunnel_peer_session_id", &c::UlmixTunnel::PeerSessionId>,
    kTunnel<"tunnel_source_port", &c::UlmixTunnel::SourcePort>,
    kTunnel<"tunnel_destination_port", &c::UlmixTunnel::DestinationPort>,
};

// An address is made in the zone the create names.
constexpr Agreed<c::AddressesSet> kAddressAgreed[] = {
    {.key = "availability_zone", .shown = &Text<&c::AddressesSet::AvailabilityZone>},
};

// A server's reservation lists the one server a create makes, and the server's group.
using Reservation = c::ReservationSet;
// Null where the reservation lists no server. The pointer leads into r and is valid only as long
// as r is.
const c::InstancesSet* FirstServer(const Reservation& r) {
  return r.InstancesSet && !r.InstancesSet->empty() ? &r.InstancesSet->front() : nullptr;
}
// Lets a member of the server be read from a reservation, which is the record this kind lists. No
// server and a server without the value both give "".
template <auto Member>
std::string ServerShown(const Reservation& r) {
  const c::InstancesSet* i = FirstServer(r);
  return i == nullptr ? std::string() : (i->*Member).value_or("");
}

// Most entries read the reservation's first server, but the security group is read from the
// reservation itself through GroupShown.
constexpr Agreed<Reservation> kInstanceAgreed[] = {
    {.key = "image_id", .shown = &ServerShown<&c::InstancesSet::ImageId>},
    {.key = "instance_type", .shown = &ServerShown<&c::InstancesSet::InstanceType>},
    {.key = "availability_zone",
     .shown =
         [](const Reservation& r) {
           // The zone lies one level further down, inside the optional placement, where
           // ServerShown with its single member pointer cannot reach.
           const c::InstancesSet* i = FirstServer(r);
           return i != nullptr && i->Placement ? i->Placement->AvailabilityZone.value_or("")
                                               : std::string();
         },
     .cloud_chooses = true},
    {.key = "key_name", .shown = &ServerShown<&c::InstancesSet::KeyName>},
    {.key = "accounting_type", .shown = &ServerShown<&c::InstancesSet::NextMonthAccountingType>},
    {.key = "description", .shown = &ServerShown<&c::InstancesSet::Description>},
    {.key = "security_group", .shown = &GroupShown<Reservation>},
};

// What a volume's first attachment shows of `Member` ("" where it is attached nowhere).
template <auto Member>
std::string AttachedShown(const c::VolumeSet& v) {
  // Looks at the first attachment only. Both attachment entries use it, so the name and the unique
  // ID come from the same attachment.
  const auto& on = v.AttachmentSet;
  return on && !on->empty() ? (on->front().*Member).value_or("") : std::string();
}

// A volume made with a server, named by its name or its unique ID, is attached to it; one made
// with neither may have been attached since.
constexpr Agreed<c::VolumeSet> kVolumeAgreed[] = {
    {.key = "size", .shown = &Text<&c::VolumeSet::Size>, .sent = &IntSent<"size">},
    {.key = "disk_type", .shown = &Text<&c::VolumeSet::DiskType>},
    {.key = "accounting_type", .shown = &Text<&c::VolumeSet::NextMonthAccountingType>},
    {.key = "description", .shown = &Text<&c::VolumeSet::Description>},
    {.key = "instance_id",
     .shown = &AttachedShown<&c::AttachmentSet::InstanceId>,
     .cloud_chooses = true},
    {.key = "instance_unique_id",
     .shown = &AttachedShown<&c::AttachmentSet::InstanceUniqueId>,
     .cloud_chooses = true},
};

// An upload with a CA certificate makes a certificate that shows one; what else it sends (the
// certificate, its key) no listing shows.
constexpr Agreed<c::CertsSet> kSslCertificateAgreed[] = {
    {.key = "ca",
     .shown = [](const c::CertsSet& r) { return Flag(r.CaState); },
     .sent =
         [](const schema::ResourceData& d) {
           // Only whether a CA is given is compared, not its text: a non-empty "ca" gives "true",
           // as Flag does for a record whose CaState is true. A record without a CaState shows ""
           // and agrees with neither. The explicit std::string keeps the lambda from returning a
           // bare character pointer.
           return std::string(d.GetString("ca").empty() ? "false" : "true");
         }},
};

// A missing time gives "?" instead of "", because the result is put into a sentence for people and
// is not compared.
std::string TimeShown(const std::optional<sdk::Time>& t) {
  return t ? sdk::timefmt::ISO8601Seconds(t->Instant) : std::string("?");
}

}  // namespace

// The four types are the client, the describe's output, one record of it, and the create's output.
// The list functions of all the tables share one signature, which is why parameters go unnamed
// where a kind has no use for them.
const ListedKind<c::Client, c::UlmixDescribePrivateLansOutput, c::PrivateLanSet,
                 c::UlmixCreatePrivateLanOutput>
    kPrivateLans{
        .type = "skelvane_private_lan",
        .noun = "private LAN",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view name,
               const schema::ResourceData*) {
              // An empty name leaves PrivateLanName unset, so the same function serves both the
              // full listing and the search for one name.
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
        .state = &Text<&c::PrivateLanSet::State>,
    };

// Two types look alike here: Router is the alias for the describe's record, used for the ID, name
// and state, while c::Router is the create's answer, used in the answered path. They cannot be
// swapped.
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
        .state = &Text<&Router::State>,
    };

// As with routers, VpnGateway is the describe's record and c::VpnGateway the create's answer. The
// name is filtered and read through UlmixVpnGatewayName.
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
        .state = &Text<&VpnGateway::State>,
    };

// The name filter and the record's name both use UlmixCustomerGatewayName, so a search by name and
// a check of the returned name look at the same value.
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
        .state = &Text<&CustomerGateway::State>,
    };

// A route table is given no name and no agreed settings here, so its ID is the only thing this
// table reads from a record.
const ListedKind<c::Client, c::DescribeRouteTablesOutput, c::RouteTableSet,
                 c::CreateRouteTableOutput>
    kRouteTables{
        .type = "skelvane_route_table",
        .noun = "route table",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              // The name parameter is ignored and the input stays empty, so the describe covers
              // all route tables whatever name is passed.
              const c::DescribeRouteTablesInput in;
              return client.DescribeRouteTables(ctx, &in);
            },
        .records = Path<&c::DescribeRouteTablesOutput::RouteTableSet>,
        .id = &Text<&c::RouteTableSet::RouteTableId>,
        .failed = "failed creating routeTable",
        .answered = Path<&c::CreateRouteTableOutput::RouteTable, &c::RouteTable::RouteTableId>,
    };

// As for route tables, the ID is all that is read from a record; there is no name or setting to
// compare.
const ListedKind<c::Client, c::UlmixDescribeNatTablesOutput, c::NatTableSet,
                 c::UlmixCreateNatTableOutput>
    kNatTables{
        .type = "skelvane_nat_table",
        .noun = "NAT table",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              // No filter is set, so any name passed makes no difference to the listing.
              const c::UlmixDescribeNatTablesInput in;
              return client.UlmixDescribeNatTables(ctx, &in);
            },
        .records = Path<&c::UlmixDescribeNatTablesOutput::NatTableSet>,
        .id = &Text<&c::NatTableSet::NatTableId>,
        .failed = "failed creating natTable",
        .answered = Path<&c::UlmixCreateNatTableOutput::NatTable, &c::NatTable::NatTableId>,
    };

// Has neither a name nor agreed settings, so a record can be told from another only by its ID.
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

// There is no name to search by, but unlike DHCP configs the option values can be compared,
// through kDhcpOptionsAgreed.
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
        .agreed = kDhcpOptionsAgreed,
        .failed = "failed creating DhcpOptions",
        .answered = Path<&c::CreateDhcpOptionsOutput::DhcpOptions, &c::DhcpOptions::DhcpOptionsId>,
    };

// The long record type written out here is the one the alias Nic stands for, which is why
// kNetworkInterfaceAgreed fits.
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
        .agreed = kNetworkInterfaceAgreed,
        .failed = "failed creating network interface",
        .answered = Path<&c::CreateNetworkInterfaceOutput::NetworkInterface,
                         &c::NetworkInterface::NetworkInterfaceId>,
    };

// The name is read from the records, but list ignores the name it is given and neither by_name nor
// unique_name is set. A name therefore does not narrow the listing, and the agreed settings are
// there to compare records further.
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
        .agreed = kRemoteAccessAgreed,
        .failed = "failed creating remote access vpn gateway",
        .answered = Path<&c::CreateRemoteAccessVpnGatewayOutput::RemoteAccessVpnGateway,
                         &c::RemoteAccessVpnGateway::RemoteAccessVpnGatewayId>,
        .unconfirmed = true,
    };

// The record type is the one aliased as Connection above. With no name to go by, a record is
// matched through kVpnConnectionAgreed.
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
        .agreed = kVpnConnectionAgreed,
        .failed = "failed creating vpn connection",
        .answered =
            Path<&c::CreateVpnConnectionOutput::VpnConnection, &c::VpnConnection::VpnConnectionId>,
    };

// Shared by the two elastic IP tables: one describe returns the addresses for both, and the tables
// differ in which member of a record they read. The name and the resource data are ignored.
sdk::Result<c::DescribeAddressesOutput> EveryAddress(const Context& ctx, const c::Client& client,
                                                     std::string_view,
                                                     const schema::ResourceData*) {
  const c::DescribeAddressesInput in;
  return client.DescribeAddresses(ctx, &in);
}

// The public address itself serves as the ID. The id and answered members must both point at
// PublicIp, or the ID from the create would not be found among the listed ones.
const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet, c::AllocateAddressOutput>
    kElasticIps{
        .type = "skelvane_elastic_ip",
        .noun = "elastic IP",
        .list = &EveryAddress,
        .records = Path<&c::DescribeAddressesOutput::AddressesSet>,
        .id = &Text<&c::AddressesSet::PublicIp>,
        .agreed = kAddressAgreed,
        .failed = "failed creating elastic ip",
        .answered = Path<&c::AllocateAddressOutput::PublicIp>,
    };

// Has the same type, listing and agreed settings as kElasticIps, but takes PrivateIpAddress as the
// ID both in the record and in the create's answer. Those two have to change together.
const ListedKind<c::Client, c::DescribeAddressesOutput, c::AddressesSet, c::AllocateAddressOutput>
    kPrivateElasticIps{
        .type = "skelvane_elastic_ip",
        .noun = "private elastic IP",
        .list = &EveryAddress,
        .records = Path<&c::DescribeAddressesOutput::AddressesSet>,
        .id = &Text<&c::AddressesSet::PrivateIpAddress>,
        .agreed = kAddressAgreed,
        .failed = "failed creating elastic ip",
        .answered = Path<&c::AllocateAddressOutput::PrivateIpAddress>,
    };

// The only table with an import_id, since a balancer's own ID does not say which listener is
// meant. It has no answered path, so this table does not say where a create's answer holds the ID.
const ListedKind<c::Client, c::UlmixDescribeElasticLoadBalancersOutput, Elb,
                 c::UlmixCreateElasticLoadBalancerOutput>
    kElbs{
        .type = "skelvane_elb",
        .noun = "elastic load balancer",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view name,
               const schema::ResourceData*) {
              c::UlmixDescribeElasticLoadBalancersInput in;
              // The nested filter object is made only when there is a name. Creating it regardless
              // would send a filter with nothing in it instead of leaving it out.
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
        // A balancer is imported by its ID and its own listener's protocol and ports.
        .import_id =
            [](const Elb& e, const schema::ResourceData*) {
              // Uses the same first listener as the agreed settings, so the import ID names the
              // listener that was compared. Without one the result is "", as no protocol or ports
              // can be given.
              const ElbListener* l = FirstListener(e);
              if (l == nullptr) return std::string();
              // Balancer "lb1" with an HTTP listener from port 80 to 8080 gives
              // "lb1_HTTP_80_8080". A missing port is written as 0 and a missing ID or protocol as
              // nothing.
              return ElbImportId{.elb_id = e.ElasticLoadBalancerId.value_or(""),
                                 .protocol = l->Protocol.value_or(""),
                                 .lb_port = l->ElasticLoadBalancerPort.value_or(0),
                                 .instance_port = l->InstancePort.value_or(0)}
                  .Text();
            },
        .failed = "failed creating elb",
        .unconfirmed = true,
        .state = &Text<&Elb::State>,
    };

// The name is marked unique, yet the describe is not given it: list returns all groups, so a name
// can be matched only against the records. The state is read from the member called Status.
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
        .state = &Text<&MultiIp::Status>,
    };

// A record here is a reservation, not a server, so the ID is reached through ServerShown. The
// create answers with another type, which lists its servers directly.
const ListedKind<c::Client, c::DescribeInstancesOutput, Reservation, c::RunInstancesOutput>
    kInstances{
        .type = "skelvane_instance",
        .noun = "instance",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::DescribeInstancesInput in;
              return client.DescribeInstances(ctx, &in);
            },
        .records = Path<&c::DescribeInstancesOutput::ReservationSet>,
        .id = &ServerShown<&c::InstancesSet::InstanceId>,
        .agreed = kInstanceAgreed,
        .failed = "failed creating Instance",
        // The first (the one) server the answer lists.
        .answered = {
            .get = [](const c::RunInstancesOutput& out) -> const std::string* {
              // Written out by hand because a vector lies between the answer and the ID, and the
              // member pointers used with Path elsewhere do not pick an element. Returns null if
              // the set is absent, empty or its first server has no ID; otherwise the pointer
              // leads into out and is valid only while out is. The first and last members name the
              // two ends of this same path and have to change with it.
              const auto& set = out.InstancesSet;
              return set && !set->empty() && set->front().InstanceId ? &*set->front().InstanceId
                                                                     : nullptr;
            },
            .first = [] { return record_path::MemberOf(&c::RunInstancesOutput::InstancesSet); },
            .last =
                [] { return record_path::MemberOf(&c::InstancesSetOfRunInstances::InstanceId); },
        },
    };

// The create's answer holds the volume's ID at its top level, so the answered path has one step
// where most kinds have two. Volumes have no name here and are compared through kVolumeAgreed.
const ListedKind<c::Client, c::DescribeVolumesOutput, c::VolumeSet, c::CreateVolumeOutput> kVolumes{
    .type = "skelvane_volume",
    .noun = "volume",
    .list =
        [](const Context& ctx, const c::Client& client, std::string_view,
           const schema::ResourceData*) {
          const c::DescribeVolumesInput in;
          return client.DescribeVolumes(ctx, &in);
        },
    .records = Path<&c::DescribeVolumesOutput::VolumeSet>,
    .id = &Text<&c::VolumeSet::VolumeId>,
    .agreed = kVolumeAgreed,
    .failed = "failed creating volume",
    .answered = Path<&c::CreateVolumeOutput::VolumeId>,
};

// The agreed settings cover no more than the presence of a CA, so many certificates can agree with
// one configuration. That is why this kind also has an of test to leave records out, and about and
// compare texts to help a person tell the rest apart.
const ListedKind<c::Client, c::DescribeSslCertificatesOutput, c::CertsSet,
                 c::UploadSslCertificateOutput>
    kSslCertificates{
        .type = "skelvane_ssl_certificate",
        .noun = "SSL certificate",
        .list =
            [](const Context& ctx, const c::Client& client, std::string_view,
               const schema::ResourceData*) {
              const c::DescribeSslCertificatesInput in;
              return client.DescribeSslCertificates(ctx, &in);
            },
        .records = Path<&c::DescribeSslCertificatesOutput::CertsSet>,
        .id = &Text<&c::CertsSet::FqdnId>,
        .agreed = kSslCertificateAgreed,
        .failed = "failed uploading SSLCertificate",
        .answered = Path<&c::UploadSslCertificateOutput::FqdnId>,
        // An ordered certificate is never an upload's.
        .of = [](const schema::ResourceData&,
                 const c::CertsSet& r) { return r.UploadState.value_or(false); },
        .about =
            [](const c::CertsSet& r) {
              // A record without a period gives "?" for both dates, and one with only a start date
              // gives "?" for the end alone. The period is tested separately for each date because
              // either could be read only through it.
              const auto& period = r.Period;
              return fmt::format("FQDN {}, valid from {} to {}", schema::Quote(r.Fqdn.value_or("")),
                                 TimeShown(period ? period->StartDate : std::nullopt),
                                 TimeShown(period ? period->EndDate : std::nullopt));
            },
        .compare =
            "The listing shows neither a certificate's body nor its key: compare each "
            "one's FQDN and validity with those of the certificate this resource uploads "
            "(`openssl x509 -noout -subject -startdate -enddate -in <file>`).",
    };

// The order of the fields and the underscores must stay in step with Parse, which reads the same
// four fields back. ID "lb1", protocol "TCP" and ports 443 and 8443 give "lb1_TCP_443_8443".
std::string ElbImportId::Text() const {
  return fmt::format("{}_{}_{}_{}", elb_id, protocol, lb_port, instance_port);
}

std::expected<ElbImportId, std::string> ElbImportId::Parse(std::string_view id) {
  // Puts the whole quoted input and the expected form into each error, with the reason at the end.
  // It captures by reference and is used only during this call.
  const auto fail = [&](std::string_view reason) {
    return std::unexpected(
        fmt::format("unexpected format of import string ({}), expected "
                    "ELBID_PROTOCOL_LBPORT_INSTANCEPORT: {}",
                    schema::Quote(id), reason));
  };
  const std::vector<std::string_view> parts = validator::ImportStringParts(id);
  // Must come first, because the lines below index parts 0 to 3 without further tests. Too few and
  // too many parts are refused alike.
  if (parts.size() != 4) return fail("invalid parts");
  if (parts[0].empty()) return fail("elb id must be required");
  // An exact match in capitals: "HTTP" passes, "http" and "SSL" do not. Text writes the protocol
  // as the record shows it, without changing its case.
  if (parts[1] != "TCP" && parts[1] != "UDP" && parts[1] != "HTTP" && parts[1] != "HTTPS") {
    return fail("protocol must be TCP/UDP/HTTP/HTTPS");
  }
  // The parts are checked from left to right and the first failure is reported, so an ID with two
  // bad ports names the load balancer's port alone.
  const auto lb_port = validator::ParseSignedDecimal(parts[2]);
  if (!lb_port) return fail("invalid lb port");
  const auto instance_port = validator::ParseSignedDecimal(parts[3]);
  if (!instance_port) return fail("invalid instance port");
  // The ID and protocol are copied out of their views, so the result does not depend on the
  // caller's text staying alive. The ports are dereferenced only after both have been found to
  // hold a value.
  return ElbImportId{.elb_id = std::string(parts[0]),
                     .protocol = std::string(parts[1]),
                     .lb_port = *lb_port,
                     .instance_port = *instance_port};
}

}  // namespace skelvane::provider::kinds
