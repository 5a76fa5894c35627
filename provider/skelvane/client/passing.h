// The passing states of each kind of object the cloud moves through states: one description per
// kind, written once and read by its type's waits (WaitOutPassing, client/steps.h), by the read
// that comes before every delete of the kind (ReadBeforeDelete, client/steps.h: an object on its
// way out gets nothing sent and is waited for) and by the framework's rule for an object on its
// way out (Resource::leaving_states, which each type takes from here:
// `.leaving_states = passing::kVolumes.Leaving()`). A type's read reports the state the
// cloud shows (ResourceData::SetCloudState); the framework keeps an object found in a state that
// leads to its end marked as on its way out.
//
// A new kind adds one entry here (in passing.cpp, declared below) with every passing state the
// cloud reports for it and what each one leads to. The tests check the table row by row against
// the fake cloud's own list of passing states (GET /_fake/passing), printed by the plugin with
// "-passing".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::schema {
struct Provider;
}  // namespace skelvane::schema

namespace skelvane::provider::passing {

// What a passing state leads to: the settled state the cloud then shows, kEnd for the object's
// end (it is gone from the cloud's listing), or kAsMade where the settled state depends on the
// object (a volume made for a server is in use once made, any other is available).
inline constexpr std::string_view kEnd{};
inline constexpr std::string_view kAsMade = "(as made)";

struct State {
  std::string_view name;  // as the cloud reports it
  std::string_view leads_to;
};

struct Kind {
  std::string_view type;  // the resource type whose objects these are
  std::span<const State> states;

  // The row of `state`, or null where `state` is settled (or unknown: no table names it).
  const State* Find(std::string_view state) const;
  // The states that lead to the object's end, for Resource::leaving_states.
  std::vector<std::string> Leaving() const;
};

extern const Kind kInstances;
extern const Kind kVolumes;
extern const Kind kMultiIpAddressGroups;
extern const Kind kSecurityGroups;
extern const Kind kElbs;
extern const Kind kRouters;
extern const Kind kPrivateLans;
extern const Kind kVpnGateways;
extern const Kind kCustomerGateways;
extern const Kind kVpnConnections;
extern const Kind kRemoteAccessVpnGateways;
extern const Kind kDbInstances;
extern const Kind kNasInstances;
extern const Kind kDevopsInstances;
extern const Kind kDevopsFirewallGroups;
extern const Kind kDevopsRunners;

// Every kind of the table.
std::span<const Kind* const> Kinds();
// The kind of the resource type `type`, or null.
const Kind* Of(std::string_view type);

// For the plugin's "-passing": {type: {"states": {state: leads_to, null for the end}, "leaving":
// [the type's Resource::leaving_states]}} for every type of `p` that has a kind of the table or
// declares leaving states, so that the tests see what the framework acts on beside the table.
std::string Json(const schema::Provider& p);

}  // namespace skelvane::provider::passing
