// The running-wait of a DevOps runner, which the runner type and its registrations share (a
// registration changes the runner's state): polls GetRunner until its status is RUNNING.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "base/context.h"

namespace skelvane::sdk::devopsrunner {
class Client;
}

namespace skelvane::provider::devopsrunners {

inline constexpr std::chrono::seconds kRunningLimit{3600};

// Until the runner `name` is RUNNING, for at most `limit`. A read the service refused ends the
// wait; a transient failure (no answer, a cut connection, a 5xx, throttling) is polled again until
// the limit, keeping its error as the last one.
std::expected<void, std::string> WaitUntilRunning(const Context& ctx,
                                                  const sdk::devopsrunner::Client& client,
                                                  const std::string& name,
                                                  Context::Clock::duration limit = kRunningLimit);

}  // namespace skelvane::provider::devopsrunners
