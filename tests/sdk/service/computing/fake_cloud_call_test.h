// What the calls against the fake cloud share: a client for the server that the test
// environment of computing_call_test started, its control path, and short waiter delays.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

#include "sdk/runtime/errors.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::sdk::computing {

using testing::FakeControl;

// Posts `json` to /_fake/config (delays, credentials, ...).
inline bool ConfigureFake(const std::string& json) {
  return FakeControl("/_fake/config", json);
}

template <class Opts>
void Quick(Opts& o) {
  o.MinDelay = std::chrono::milliseconds(50);
  o.MaxDelay = std::chrono::milliseconds(100);
}

// For a wait that is meant to run out of time: with these options and kRunOutWait as its maximum
// wait, the waiter polls at once, again kRunOutSecondPoll later, and then ends on its own count
// of the time left, with its time-out text, while kRunOutMargin of its deadline is still ahead.
// A loaded machine makes the polls late but does not let the deadline cut a poll or a sleep
// short (which would end the wait with the call's cancellation or "request cancelled while
// waiting" instead). Every delay is the margin, longer than the time left after the first poll.
inline constexpr std::chrono::milliseconds kRunOutSecondPoll{200};
inline constexpr std::chrono::seconds kRunOutMargin{10};
inline constexpr std::chrono::milliseconds kRunOutWait = kRunOutSecondPoll + kRunOutMargin;

template <class Opts>
void RunOut(Opts& o) {
  o.MinDelay = kRunOutMargin;
  o.MaxDelay = kRunOutMargin;
}

inline std::string CodeOf(const Error& err) {
  const ApiError* api = errors::as<ApiError>(err);
  return api ? api->Code : "not an API error: " + err.message();
}

// Runs a "mini" instance of image 1001 named `name`, for the calls that need one.
inline auto RunMini(const Client& client, const Context& ctx, const std::string& name) {
  RunInstancesInput run;
  run.ImageId = "1001";
  run.InstanceId = name;
  run.InstanceType = "mini";
  return client.RunInstances(ctx, &run);
}

inline Client FakeClient() {
  Config cfg = NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                         std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
  cfg.Retryer = [] { return NopRetryer(); };
  return Client::NewFromConfig(cfg);
}

}  // namespace skelvane::sdk::computing
