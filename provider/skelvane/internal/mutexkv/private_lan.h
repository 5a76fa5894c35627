// Private-LAN locks: a task that changes what is attached to a private LAN takes the LAN's key in
// the shared private-LAN table and then waits, with the key held, until the cloud reports the LAN
// available. Several LANs are taken together (sorted, each once) so that two tasks naming the
// same LANs in other orders, or one LAN twice, cannot wait for each other.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "provider/skelvane/internal/mutexkv/mutexkv.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_privatelans.h"
#include "sdk/service/computing/api_op_routers.h"

namespace skelvane::provider::mutexkv {

// The shared networks every server can join: locked like any LAN, never waited for.
inline constexpr std::string_view kCommonPrivateNetwork = "net-COMMON_PRIVATE";
inline constexpr std::string_view kCommonGlobalNetwork = "net-COMMON_GLOBAL";

using PrivateLanWaiterOption =
    std::function<void(sdk::computing::PrivateLanAvailableWaiterOptions&)>;

// Keys held in the private-LAN table and the outcome of the availability wait made under them.
// The keys stay held when the wait failed, since the caller's way out must still pass through its
// own release: they go with UnlockPrivateLan or when this is destroyed, on every way out.
struct PrivateLanLock {
  KeyLocks held;
  sdk::Status status;

  bool ok() const { return status.has_value(); }
  // The LAN locked by LockPrivateLan or LockPrivateLanByName; empty when nothing is held.
  std::string_view network_id() const {
    return held.keys().empty() ? std::string_view() : std::string_view(held.keys().front());
  }
};

// Locks `network_id` (the wait for the key comes first, before any call), then waits until the LAN
// is available, for at most the time left until `ctx`'s deadline once the key is held. A context
// without a deadline fails the wait ("maximum wait time for waiter must be greater than zero"); the
// waiter's errors come back unchanged, with the key still held. A LAN that is gone (PrivateLanGone)
// ends the wait without an error: nothing is left to wait for, and the work the key protects
// meets the cloud's own answer for a LAN that does not exist.
PrivateLanLock LockPrivateLan(const Context& ctx, std::string network_id,
                              const sdk::computing::Client& client,
                              std::vector<PrivateLanWaiterOption> waiter_options = {});
PrivateLanLock LockPrivateLan(const Context& ctx, std::string network_id,
                              const sdk::computing::UlmixDescribePrivateLansAPIClient& describe,
                              std::vector<PrivateLanWaiterOption> waiter_options = {});

// Finds the one LAN named `name` and locks it as LockPrivateLan does. No key is taken when the
// look-up fails, when the name matches no LAN or several ("the privateLan not found: %s"), or when
// the answer lacks its LAN list or the LAN's network ID.
PrivateLanLock LockPrivateLanByName(const Context& ctx, std::string_view name,
                                    const sdk::computing::Client& client,
                                    std::vector<PrivateLanWaiterOption> waiter_options = {});
PrivateLanLock LockPrivateLanByName(
    const Context& ctx, std::string_view name,
    const sdk::computing::UlmixDescribePrivateLansAPIClient& describe,
    std::vector<PrivateLanWaiterOption> waiter_options = {});

// The network ID of the one LAN named `name`, taking no key: a look-up failure, a name that
// matches no LAN or several ("the privateLan not found: %s"), or an answer without its LAN list or
// the LAN's network ID is an error. Callers that name several LANs resolve them all first and
// then take the keys together with LockPrivateLans.
std::expected<std::string, sdk::Error> ResolvePrivateLanName(const Context& ctx,
                                                             std::string_view name,
                                                             const sdk::computing::Client& client);
std::expected<std::string, sdk::Error> ResolvePrivateLanName(
    const Context& ctx, std::string_view name,
    const sdk::computing::UlmixDescribePrivateLansAPIClient& describe);

// Locks every LAN of `network_ids` through the table's LockAll (sorted, duplicates once), then
// waits for each in that order; the first failed wait ends the waits, every key staying held.
PrivateLanLock LockPrivateLans(const Context& ctx, std::vector<std::string> network_ids,
                               const sdk::computing::Client& client,
                               std::vector<PrivateLanWaiterOption> waiter_options = {});
PrivateLanLock LockPrivateLans(const Context& ctx, std::vector<std::string> network_ids,
                               const sdk::computing::UlmixDescribePrivateLansAPIClient& describe,
                               std::vector<PrivateLanWaiterOption> waiter_options = {});

// A network an interface attaches to, by ID, by LAN name, or both (either may be empty).
struct NetworkRef {
  std::string network_id;
  std::string network_name;
};

// Locks every network of `refs` as LockPrivateLans does, after resolving each name to its LAN's
// network ID (taking no key), so that one LAN named by ID and by name is one key. A name that no
// LAN holds takes no key: no attachment of it can change while none does, and the call the lock
// was for meets the cloud's own refusal of a LAN that does not exist (its not-found code, which
// points at the attribute naming it). A look-up that fails, or a name that several LANs hold,
// fails with ResolvePrivateLanName's error and takes no key.
PrivateLanLock LockNetworksOf(const Context& ctx, const std::vector<NetworkRef>& refs,
                              const sdk::computing::Client& client);

// The routers behind the private LANs `network_ids` (each router once, in the order of the LANs
// and of their router lists): what a task locks and waits for before it changes what is on the
// LANs. A LAN that is gone (PrivateLanGone) has none. The cloud refuses a describe that names a
// gone LAN among others with the LAN's not-found code: each LAN is then described alone. An
// answer without its privateLanSet, or any other failure, is an error, never "no routers".
std::expected<std::vector<std::string>, sdk::Error> RoutersOfLans(
    const Context& ctx, const std::vector<std::string>& network_ids,
    const sdk::computing::UlmixDescribePrivateLansAPIClient& describe);
std::expected<std::vector<std::string>, sdk::Error> RoutersOfLans(
    const Context& ctx, const std::vector<std::string>& network_ids,
    const sdk::computing::Client& client);

// Whether one poll of a private LAN's describe says the LAN is gone: the not-found code of its
// network ID, or a present, empty privateLanSet. The LAN's deleted waiter holds the same notion,
// and the LAN's read and delete go by it; an answer without its privateLanSet, or any other
// failure, is not "gone".
bool PrivateLanGone(const Context& ctx, const sdk::computing::UlmixDescribePrivateLansInput& in,
                    const sdk::computing::UlmixDescribePrivateLansOutput* out,
                    const sdk::Error* err);

// Whether one poll of a router's describe says the router is gone: the not-found code, or a
// present, empty routerSet (what the service answers for a router it has deleted). The router's
// deleted waiter holds the same notion; an answer without its routerSet, or any other failure,
// is not "gone".
bool RouterGone(const Context& ctx, const sdk::computing::UlmixDescribeRoutersInput& in,
                const sdk::computing::UlmixDescribeRoutersOutput* out, const sdk::Error* err);

// Makes the wait of `o` end, as done, at a poll that `gone` (a deleted waiter's notion: ctx, the
// input, the answer or null, the error or null) says found the object gone.
template <class Options, class Gone>
void EndsWhenGone(Options& o, Gone gone) {
  o.Retryable = [acceptors = o.Retryable, gone](const Context& ctx, const auto& in, const auto* out,
                                                const sdk::Error* err) -> sdk::Result<bool> {
    if (gone(ctx, in, out, err)) return false;
    return acceptors(ctx, in, out, err);
  };
}

// The option of a wait until a router of a LAN is available: a router that is gone (RouterGone)
// ends the wait, since nothing is left to wait for.
void RouterGoneEndsWait(sdk::computing::RouterAvailableWaiterOptions& o);

// The option of a wait until a private LAN is available: a LAN that is gone (PrivateLanGone) ends
// the wait, since nothing is left to wait for.
void PrivateLanGoneEndsWait(sdk::computing::PrivateLanAvailableWaiterOptions& o);

// Releases the keys of `lock` now; later releases (and its destruction) do nothing.
void UnlockPrivateLan(PrivateLanLock& lock);

}  // namespace skelvane::provider::mutexkv
