// A server's network interfaces, as skelvane_instance holds them in its `network_interface` set:
// the block's schema, the plan's check of it, the request entries, the set a describe answer
// gives, the routers behind the server's private LANs, and the change of the interfaces. An
// element names a common network or the multi-IP one (its ID), a private LAN (by ID or by name)
// or an additional NIC (its ID). What the change needs of the server (how a step of it is sent
// and waited for, how it leaves or joins a multi-IP address group) is the type's `Server`
// description.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "framework/schema/set.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/mutexkv/mutexkv.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::nics {

using Computing = sdk::computing::Client;

// The networks an element names by these IDs.
inline constexpr std::string_view kCommonGlobal = "net-COMMON_GLOBAL";
inline constexpr std::string_view kCommonPrivate = "net-COMMON_PRIVATE";
inline constexpr std::string_view kMultiIp = "net-MULTI_IP_ADDRESS";

// One element of the set.
schema::Resource Block();

// How the elements of `network_interface` are told apart (by their user-settable fields).
schema::SetHashFunc Hash(const schema::ResourceData& d);

// network_interface blocks that no read can give back would plan the interface update (a
// restart of the server) on every apply: refused at plan time, naming the block and the rule.
// A value not known yet is let through, and so is an element the state already holds as it is
// (one an import recorded names its LAN both ways, and the configuration naming it either way
// keeps it).
schema::Diagnostics Check(const cty::Value& set, const cty::Value& prior);

// One request entry per element that names a network; `replace_multi_ip` sends the multi-IP
// network as the common global one (the run request: the group is joined afterwards).
std::optional<std::vector<sdk::computing::RequestNetworkInterface>> Requests(
    const schema::ResourceData& d, bool replace_multi_ip);
// The request that sets the server's whole list of networks.
sdk::computing::UlmixUpdateInstanceNetworkInterfacesInput UpdateInput(
    const schema::ResourceData& d);

// The describe of the server `id`, and the first instance of the answer's first reservation
// (null when the answer holds none).
sdk::computing::DescribeInstancesInput DescribeInput(const std::string& id);
const sdk::computing::InstancesSet* FirstInstance(const sdk::computing::DescribeInstancesOutput& o);
// The multi-IP address group the server is in ("" for none).
std::string GroupIdOf(const sdk::computing::InstancesSet& inst);

// A read-back of a server's step: whether its description satisfies `holds`.
ReadBack ServerHolds(
    const Computing& client, const std::string& id,
    std::function<bool(const sdk::computing::ReservationSet&, const sdk::computing::InstancesSet&)>
        holds);

// The set as the described server `inst` holds it, each private LAN named the way the element in
// `d` names it (an import's, with nothing configured: both ways, with its address).
schema::Set FromAnswer(const schema::ResourceData& d, const sdk::computing::InstancesSet& inst);

// The routers behind the private LANs the server is on now, each once, in the order of first
// appearance (mutexkv::RoutersOfLans: a LAN that is gone has none). An answer without its
// instance or LAN list is an error.
sdk::Result<std::vector<std::string>> Routers(const Context& ctx, const schema::ResourceData& d,
                                              const Computing& client);

// Takes the keys of `routers` in `locks` (sorted, each once, so that callbacks sharing routers in
// other orders cannot wait for each other), then waits for each router in list order. The keys
// stay in the returned guard, also when a wait failed (the diagnostics say so).
struct RouterLocks {
  mutexkv::KeyLocks held;
  schema::Diagnostics diags;
};
RouterLocks LockAndWaitForRouters(const Context& ctx, mutexkv::MutexKV& locks,
                                  const std::vector<std::string>& routers, const Computing& client);

// Waits for each router in list order; the routers are already locked by the caller.
schema::Diagnostics WaitForRouters(const Context& ctx, const std::vector<std::string>& routers,
                                   const Computing& client);

// What the change of the interfaces needs of the server's type.
struct Server {
  // Sends one step of the change (SendStepOnCreate), with the wait for the state the server was in
  // before the change, which runs before the step goes again (after a lost answer, or a refusal
  // while the server is changing).
  std::function<sdk::Status(Step step)> send;
  // The wait after a call, for that state again.
  std::function<schema::Diagnostics()> settled;
  // Leaves the multi-IP address group the server is in, or joins the one `element` names, and
  // starts the server again.
  std::function<schema::Diagnostics()> leave_group;
  std::function<schema::Diagnostics(const cty::Value& element)> join_group;
};

// The change of the interfaces, under the keys of the routers the server's LANs are behind (taken
// in `locks` and held in `routers` until the caller lets them go): the NICs removed are detached
// and the group left, the NICs added attached and the group joined, then the update request sets
// the server's whole list of networks; the routers are waited for after each of these.
schema::Diagnostics Update(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           mutexkv::MutexKV& locks, RouterLocks& routers, const Server& server);

}  // namespace skelvane::provider::nics
