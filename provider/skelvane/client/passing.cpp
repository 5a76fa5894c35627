/*
 * Answers which states of a cloud object are passing and what each leads to, from constant tables.
 * Each table is wrapped in a Kind under its resource type: Of picks the Kind by type, Find picks a
 * row by state name, and Leaving collects the rows that lead to the end. Json joins the tables
 * with the resources a provider registers. The tables are constant, so the lookups need no lock
 * and no order of calls.
 */
#include "provider/skelvane/client/passing.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "framework/schema/schema.h"

namespace skelvane::provider::passing {
namespace {

// Each kind's states as the cloud reports them: the ones that lead to a settled state, then the
// one that leads to the end.
constexpr State kInstanceStates[] = {
    {"pending", "running"}, {"stopping", "stopped"}, {"shutting-down", kEnd}};
// kAsMade is a marker and not a state the cloud shows, so code that reads this row can't compare
// its target with a reported state.
constexpr State kVolumeStates[] = {
    {"creating", kAsMade}, {"attaching", "in-use"}, {"detaching", "available"}, {"deleting", kEnd}};
constexpr State kMultiIpAddressGroupStates[] = {
    {"pending", "available"}, {"modifying", "available"}, {"deleting", kEnd}};
constexpr State kSecurityGroupStates[] = {{"applying", "applied"}, {"deleting", kEnd}};
constexpr State kElbStates[] = {
    {"pending", "available"}, {"configuring", "available"}, {"deleting", kEnd}};
// The routers' and the VPN gateways'.
constexpr State kGatewayStates[] = {{"pending", "available"},
                                    {"configuring", "available"},
                                    {"rebooting", "available"},
                                    {"deleting", kEnd}};
// The private LANs', the customer gateways' and the VPN connections'.
constexpr State kMadeThenDeletedStates[] = {{"pending", "available"}, {"deleting", kEnd}};
constexpr State kDbInstanceStates[] = {{"creating", "available"},   {"modifying", "available"},
                                       {"rebooting", "available"},  {"upgrading", "available"},
                                       {"backing-up", "available"}, {"deleting", kEnd}};
constexpr State kNasInstanceStates[] = {{"creating", "available"},
                                        {"modifying", "available"},
                                        {"upgrading", "available"},
                                        {"deleting", kEnd}};
// Upper case matters: Find compares exactly, so "CREATING" has a row here and "creating" has none.
constexpr State kDevopsInstanceStates[] = {
    {"CREATING", "RUNNING"}, {"UPDATING", "RUNNING"}, {"REBOOTING", "RUNNING"}, {"DELETING", kEnd}};
constexpr State kDevopsFirewallGroupStates[] = {{"APPLYING", "APPLIED"}, {"DELETING", kEnd}};
constexpr State kDevopsRunnerStates[] = {
    {"CREATING", "RUNNING"}, {"MODIFYING", "RUNNING"}, {"UPDATING", "RUNNING"}, {"DELETING", kEnd}};

}  // namespace

// The spans point at the constexpr arrays above, which live as long as the program. The
// initializers are constants, so static initializers in other files can read a Kind without
// depending on start-up order.
const Kind kInstances{"skelvane_instance", kInstanceStates};
const Kind kVolumes{"skelvane_volume", kVolumeStates};
const Kind kMultiIpAddressGroups{"skelvane_multi_ip_address_group", kMultiIpAddressGroupStates};
const Kind kSecurityGroups{"skelvane_security_group", kSecurityGroupStates};
const Kind kElbs{"skelvane_elb", kElbStates};
const Kind kRouters{"skelvane_router", kGatewayStates};
const Kind kPrivateLans{"skelvane_private_lan", kMadeThenDeletedStates};
const Kind kVpnGateways{"skelvane_vpn_gateway", kGatewayStates};
const Kind kCustomerGateways{"skelvane_customer_gateway", kMadeThenDeletedStates};
const Kind kVpnConnections{"skelvane_vpn_connection", kMadeThenDeletedStates};
const Kind kRemoteAccessVpnGateways{"skelvane_remote_access_vpn_gateway", kGatewayStates};
const Kind kDbInstances{"skelvane_db_instance", kDbInstanceStates};
const Kind kNasInstances{"skelvane_nas_instance", kNasInstanceStates};
const Kind kDevopsInstances{"skelvane_devops_instance", kDevopsInstanceStates};
const Kind kDevopsFirewallGroups{"skelvane_devops_firewall_group", kDevopsFirewallGroupStates};
const Kind kDevopsRunners{"skelvane_devops_runner", kDevopsRunnerStates};

// Gives a pointer into the static table, valid for the whole run. With a name repeated, the first
// row would win here but the last one in Json, so a state gets one row per table.
const State* Kind::Find(std::string_view state) const {
  const auto it = std::ranges::find(states, state, &State::name);
  return it == states.end() ? nullptr : &*it;
}

std::vector<std::string> Kind::Leaving() const {
  std::vector<std::string> out;
  for (const State& s : states) {
    // kEnd is the empty text, so a row written without its second field also counts as leading to
    // the end. For kInstances the result is {"shutting-down"}.
    if (s.leads_to == kEnd) out.emplace_back(s.name);
  }
  return out;
}

std::span<const Kind* const> Kinds() {
  // Static, since the returned span only refers to the array. A Kind absent from this list is not
  // found by Of, even when it is declared and defined.
  static constexpr const Kind* kAll[] = {&kInstances,
                                         &kVolumes,
                                         &kMultiIpAddressGroups,
                                         &kSecurityGroups,
                                         &kElbs,
                                         &kRouters,
                                         &kPrivateLans,
                                         &kVpnGateways,
                                         &kCustomerGateways,
                                         &kVpnConnections,
                                         &kRemoteAccessVpnGateways,
                                         &kDbInstances,
                                         &kNasInstances,
                                         &kDevopsInstances,
                                         &kDevopsFirewallGroups,
                                         &kDevopsRunners};
  return kAll;
}

const Kind* Of(std::string_view type) {
  const auto kind = std::ranges::find(Kinds(), type, &Kind::type);
  return kind == Kinds().end() ? nullptr : *kind;
}

std::string Json(const schema::Provider& p) {
  nlohmann::json out = nlohmann::json::object();
  std::set<std::string> types;
  for (const auto& [type, r] : p.resources) types.insert(type);
  for (const auto& [type, make] : p.lazy_resources) types.insert(type);
  for (const std::string& type : types) {
    const auto own = p.resources.find(type);
    // A resource in `resources` wins over a lazy one of the same name, and a factory runs only for
    // a type without one. The name came from one of the two maps, so the second lookup can't miss.
    const schema::Resource r =
        own != p.resources.end() ? own->second : p.lazy_resources.find(type)->second();
    const Kind* kind = Of(type);
    // A type with leaving states but no Kind is still printed, with an empty "states".
    if (kind == nullptr && r.leaving_states.empty()) continue;
    nlohmann::json states = nlohmann::json::object();
    if (kind != nullptr) {
      for (const State& s : kind->states) {
        states[std::string(s.name)] =
            s.leads_to == kEnd ? nlohmann::json() : nlohmann::json(std::string(s.leads_to));
      }
    }
    // "leaving" comes from the resource and not from Kind::Leaving, so a difference between the
    // two shows in the output.
    out[type] = {{"states", std::move(states)}, {"leaving", r.leaving_states}};
  }
  return out.dump(1) + "\n";
}

}  // namespace skelvane::provider::passing
