// What the calls against the fake cloud share: a client for the server that the test
// environment of computing_call_test started, its control path, and short waiter delays.
#pragma once

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "sdk/runtime/errors.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::sdk::computing {

using testing::FakeControl;
using testing::kRunOutWait;
using testing::RunOut;
using testing::SeedObjects;

// Posts `json` to /_fake/config (delays, credentials, ...).
inline bool ConfigureFake(const std::string& json) {
  return FakeControl("/_fake/config", json);
}

// Makes private LANs whose network ID and name are each of `names`, for the calls that name them
// (the cloud refuses a network that no LAN holds); a LAN made before stays as it is.
inline void SeedLans(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    FakeControl("/_fake/objects/private_lans", std::string("{\"network_id\": \"") + name +
                                                   "\", \"private_lan_name\": \"" + name + "\"}");
  }
}

template <class Opts>
void Quick(Opts& o) {
  o.MinDelay = std::chrono::milliseconds(50);
  o.MaxDelay = std::chrono::milliseconds(100);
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
