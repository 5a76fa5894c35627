/*
 * Locks private LANs by network ID in the table all resources share, then waits until each locked
 * LAN is available, so that work on a LAN starts with its key held. Names are resolved to network
 * IDs first, because the ID is the key. The returned PrivateLanLock pairs the held keys with a
 * status: callers must check the status, and the keys stay held until UnlockPrivateLan or the
 * guard's destructor. The remaining functions list the routers attached to LANs and tell whether a
 * LAN or router is gone.
 */
#include "provider/skelvane/internal/mutexkv/private_lan.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace skelvane::provider::mutexkv {

namespace computing = sdk::computing;

namespace {

computing::UlmixDescribePrivateLansAPIClient DescribeOf(const computing::Client& client) {
  // The client is captured by value, so the returned function does not depend on the caller's
  // reference staying alive.
  return [client](const Context& ctx, const computing::UlmixDescribePrivateLansInput* in,
                  std::vector<computing::OptionFn> fns) {
    return client.UlmixDescribePrivateLans(ctx, in, std::move(fns));
  };
}

sdk::Status WaitAvailable(const Context& ctx, const std::string& network_id,
                          const computing::UlmixDescribePrivateLansAPIClient& describe,
                          const std::vector<PrivateLanWaiterOption>& waiter_options) {
  // The two common networks succeed without a describe call. Their keys are still taken, since
  // LockPrivateLans locks before it calls this.
  if (network_id == kCommonPrivateNetwork || network_id == kCommonGlobalNetwork) return {};
  computing::UlmixDescribePrivateLansInput in;
  in.NetworkId = std::vector<std::string>{network_id};
  // Measured now that the key is held: the time spent queueing for it is gone.
  const auto left = ctx.Remaining().value_or(Context::Clock::duration::zero());
  // The rule that a deleted LAN ends the wait is placed ahead of the caller's own options.
  std::vector<PrivateLanWaiterOption> options{PrivateLanGoneEndsWait};
  options.insert(options.end(), waiter_options.begin(), waiter_options.end());
  return computing::PrivateLanAvailableWaiter(describe, std::move(options))
      .Wait(ctx, in, std::chrono::duration_cast<sdk::waiter::Duration>(left));
}

}  // namespace

PrivateLanLock LockPrivateLans(const Context& ctx, std::vector<std::string> network_ids,
                               const computing::UlmixDescribePrivateLansAPIClient& describe,
                               std::vector<PrivateLanWaiterOption> waiter_options) {
  // All keys are taken before the first wait. LockAll sorts them and drops duplicates, so net-b,
  // net-a, net-b is locked and then awaited as net-a, net-b. Queueing for a key has no timeout of
  // its own.
  PrivateLanLock lock{PrivateLanLocks().LockAll(std::move(network_ids)), {}};
  for (const std::string& id : lock.held.keys()) {
    lock.status = WaitAvailable(ctx, id, describe, waiter_options);
    // The first failed wait stops the loop and leaves its error in the status. The keys of all the
    // LANs remain held by the returned lock, including those not yet awaited.
    if (!lock.status) break;
  }
  return lock;
}

PrivateLanLock LockPrivateLans(const Context& ctx, std::vector<std::string> network_ids,
                               const computing::Client& client,
                               std::vector<PrivateLanWaiterOption> waiter_options) {
  return LockPrivateLans(ctx, std::move(network_ids), DescribeOf(client),
                         std::move(waiter_options));
}

PrivateLanLock LockPrivateLan(const Context& ctx, std::string network_id,
                              const computing::UlmixDescribePrivateLansAPIClient& describe,
                              std::vector<PrivateLanWaiterOption> waiter_options) {
  std::vector<std::string> one;
  one.push_back(std::move(network_id));
  return LockPrivateLans(ctx, std::move(one), describe, std::move(waiter_options));
}

PrivateLanLock LockPrivateLan(const Context& ctx, std::string network_id,
                              const computing::Client& client,
                              std::vector<PrivateLanWaiterOption> waiter_options) {
  return LockPrivateLan(ctx, std::move(network_id), DescribeOf(client), std::move(waiter_options));
}

namespace {

// The network ID of the one LAN named `name` (ResolvePrivateLanName), or nullopt where the answer
// lists none.
std::expected<std::optional<std::string>, sdk::Error> LanOfName(
    const Context& ctx, std::string_view name,
    const computing::UlmixDescribePrivateLansAPIClient& describe) {
  computing::UlmixDescribePrivateLansInput in;
  in.PrivateLanName = std::vector<std::string>{std::string(name)};
  auto out = describe(ctx, &in, {});
  if (!out) return std::unexpected(std::move(out.error()));
  // An answer without the list is not "no such LAN": it says nothing about the name.
  if (!out->PrivateLanSet) {
    return std::unexpected(sdk::errors::New(
        fmt::format("describing the private LAN {}: the answer holds no privateLanSet", name)));
  }
  // No match is kept apart from an error so that the callers can differ: ResolvePrivateLanName
  // turns it into a failure, while LockNetworksOf passes over the name.
  if (out->PrivateLanSet->empty()) return std::nullopt;
  // The list has at least two entries here. The name does not settle which LAN is meant, so no ID
  // is returned.
  if (out->PrivateLanSet->size() != 1) {
    return std::unexpected(sdk::errors::New(fmt::format("the privateLan not found: {}", name)));
  }
  const auto& network_id = out->PrivateLanSet->front().NetworkId;
  // Without it the lock would be taken on an empty key and the wait would ask for no LAN.
  if (!network_id || network_id->empty()) {
    return std::unexpected(sdk::errors::New(
        fmt::format("describing the private LAN {}: the answer holds no networkId", name)));
  }
  return *network_id;
}

}  // namespace

std::expected<std::string, sdk::Error> ResolvePrivateLanName(
    const Context& ctx, std::string_view name,
    const computing::UlmixDescribePrivateLansAPIClient& describe) {
  auto id = LanOfName(ctx, name, describe);
  if (!id) return std::unexpected(std::move(id.error()));
  // The result has two layers: the outer one held an error, dealt with above, and the inner one is
  // empty when no LAN bears the name.
  if (!*id) {
    return std::unexpected(sdk::errors::New(fmt::format("the privateLan not found: {}", name)));
  }
  return std::move(**id);
}

std::expected<std::string, sdk::Error> ResolvePrivateLanName(const Context& ctx,
                                                             std::string_view name,
                                                             const computing::Client& client) {
  return ResolvePrivateLanName(ctx, name, DescribeOf(client));
}

PrivateLanLock LockNetworksOf(const Context& ctx, const std::vector<NetworkRef>& refs,
                              const computing::Client& client) {
  std::vector<std::string> keys;
  for (const NetworkRef& ref : refs) {
    // A reference may give an ID, a name or both, and each adds a key. If the ID is net-1 and the
    // name also resolves to net-1, the list holds it twice and LockAll takes it once.
    if (!ref.network_id.empty()) keys.push_back(ref.network_id);
    if (ref.network_name.empty()) continue;
    auto id = LanOfName(ctx, ref.network_name, DescribeOf(client));
    // Names are resolved before any key is taken, so this failure returns an empty guard with
    // nothing to release.
    if (!id) return PrivateLanLock{KeyLocks(), std::unexpected(id.error())};
    if (*id) keys.push_back(std::move(**id));
  }
  return LockPrivateLans(ctx, std::move(keys), client);
}

PrivateLanLock LockPrivateLanByName(const Context& ctx, std::string_view name,
                                    const computing::UlmixDescribePrivateLansAPIClient& describe,
                                    std::vector<PrivateLanWaiterOption> waiter_options) {
  // The lookup runs without a lock, because the key is not known until the name has given its
  // network ID.
  auto network_id = ResolvePrivateLanName(ctx, name, describe);
  if (!network_id) return PrivateLanLock{KeyLocks(), std::unexpected(network_id.error())};
  return LockPrivateLan(ctx, *network_id, describe, std::move(waiter_options));
}

PrivateLanLock LockPrivateLanByName(const Context& ctx, std::string_view name,
                                    const computing::Client& client,
                                    std::vector<PrivateLanWaiterOption> waiter_options) {
  return LockPrivateLanByName(ctx, name, DescribeOf(client), std::move(waiter_options));
}

std::expected<std::vector<std::string>, sdk::Error> RoutersOfLans(
    const Context& ctx, const std::vector<std::string>& network_ids,
    const computing::UlmixDescribePrivateLansAPIClient& describe) {
  std::vector<std::string> routers;
  // No LANs means no routers, and no describe call is sent with an empty filter.
  if (network_ids.empty()) return routers;
  // Adds the routers of one answer's LANs; false when it says nothing about them.
  const auto take = [&](const computing::UlmixDescribePrivateLansOutput& out) {
    if (!out.PrivateLanSet) return false;
    for (const auto& lan : *out.PrivateLanSet) {
      for (const auto& router :
           lan.RouterSet.value_or(std::vector<computing::RouterSetOfUlmixDescribePrivateLans>{})) {
        std::string id = router.RouterId.value_or("");
        // Keeps the order in which routers are first met and adds each ID once, so a router
        // attached to two of the LANs appears a single time. The list is shared by every call of
        // take, which makes this hold across separate answers too.
        if (std::ranges::find(routers, id) == routers.end()) routers.push_back(std::move(id));
      }
    }
    return true;
  };
  const auto holds_no_list = [] {
    return sdk::errors::New("the answer holds no privateLanSet element");
  };
  computing::UlmixDescribePrivateLansInput all;
  all.NetworkId = network_ids;
  auto out = describe(ctx, &all, {});
  if (out) {
    if (!take(*out)) return std::unexpected(holds_no_list());
    return routers;
  }
  // Only a failure that means a LAN is gone leads to the one-by-one calls; any other error is
  // returned as it came.
  if (!PrivateLanGone(ctx, all, nullptr, &out.error())) return std::unexpected(out.error());
  // A LAN among them is gone: each alone (once), the gone ones left out. The one LAN asked for is
  // the one gone.
  std::vector<std::string> each;
  for (const std::string& id : network_ids) {
    if (std::ranges::find(each, id) == each.end()) each.push_back(id);
  }
  // Counted after duplicates are dropped: asking for net-1 twice leaves one entry, which must be
  // the LAN that is gone, so the empty list is returned without another call.
  if (each.size() == 1) return routers;
  for (const std::string& id : each) {
    computing::UlmixDescribePrivateLansInput one;
    one.NetworkId = std::vector<std::string>{id};
    auto got = describe(ctx, &one, {});
    // Passes either the answer or the error and null for the other. This test has to come before
    // the error check, or a LAN that is gone would fail the whole lookup instead of being left
    // out.
    if (PrivateLanGone(ctx, one, got ? &*got : nullptr, got ? nullptr : &got.error())) continue;
    if (!got) return std::unexpected(got.error());
    if (!take(*got)) return std::unexpected(holds_no_list());
  }
  return routers;
}

std::expected<std::vector<std::string>, sdk::Error> RoutersOfLans(
    const Context& ctx, const std::vector<std::string>& network_ids,
    const computing::Client& client) {
  return RoutersOfLans(ctx, network_ids, DescribeOf(client));
}

bool PrivateLanGone(const Context& ctx, const computing::UlmixDescribePrivateLansInput& in,
                    const computing::UlmixDescribePrivateLansOutput* out, const sdk::Error* err) {
  // The waiter's check for deletion gives false when polling can stop because the LAN is deleted,
  // true when it should poll again, and an error otherwise. Only a plain false counts as gone, so
  // an unrelated failure is not mistaken for a deletion.
  const auto again = computing::privateLanDeletedStateRetryable(ctx, in, out, err);
  return again.has_value() && !*again;
}

bool RouterGone(const Context& ctx, const computing::UlmixDescribeRoutersInput& in,
                const computing::UlmixDescribeRoutersOutput* out, const sdk::Error* err) {
  // Read the same way as in PrivateLanGone: a value of false means gone, while true or an error
  // does not.
  const auto again = computing::routerDeletedStateRetryable(ctx, in, out, err);
  return again.has_value() && !*again;
}

void RouterGoneEndsWait(computing::RouterAvailableWaiterOptions& o) {
  EndsWhenGone(o, RouterGone);
}

void PrivateLanGoneEndsWait(computing::PrivateLanAvailableWaiterOptions& o) {
  EndsWhenGone(o, PrivateLanGone);
}

void UnlockPrivateLan(PrivateLanLock& lock) {
  // Gives the keys back before the lock goes out of scope. The status is left as it was, and a
  // second call or the later destructor finds nothing to release.
  lock.held.Release();
}

}  // namespace skelvane::provider::mutexkv
