// The settle pauses of the resource types: a fixed wait after a change, before the change is read
// back or waited on, for the time the cloud takes to carry it to every part that reports on it
// (a router after a change of its LAN's interfaces, a gateway after a change of its own).
//
// A pause ends early when the callback's context ends (Terraform's stop, the deadline): what
// follows it, a wait or a read under the same context, then ends at once and says so.
//
// SKELVANE_SETTLE_PAUSE_MS, a whole number of milliseconds, caps every such pause when set: a fake
// cloud settles at once, so the end-to-end tests set it to 0 and spend their time on what they
// check. Anything else in the variable (empty, negative, not a number) leaves the pauses whole.
// Header-only: the few types that pause are compiled in batches or apart.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/context.h"

namespace skelvane::provider::settlepause {

inline constexpr const char* kCapVariable = "SKELVANE_SETTLE_PAUSE_MS";

// The pause as long as it lasts under the cap `cap_ms` (the variable's text, or null when unset).
inline std::chrono::nanoseconds Capped(std::chrono::nanoseconds pause, const char* cap_ms) {
  if (cap_ms == nullptr) return pause;
  const std::string_view text(cap_ms);
  std::int64_t ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms < 0) {
    return pause;
  }
  // Beyond the largest pause a duration holds, the cap cannot shorten anything.
  if (ms > std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()) return pause;
  return std::chrono::milliseconds(ms);
}

// Sleeps through `pause`, capped by the environment, or until `ctx` ends.
inline void Sleep(const Context& ctx, std::chrono::nanoseconds pause) {
  ctx.SleepFor(Capped(pause, std::getenv(kCapVariable)));
}

}  // namespace skelvane::provider::settlepause
