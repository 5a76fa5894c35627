// What the calls of the AWS query clients against the fake cloud share: a client for the server
// that the test environment started (its keys and region, one attempt, and the provider's log
// mode when a logger is given), short waiter delays, and the code of a failed call.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "sdk/runtime/errors.h"
#include "sdk/skelvane/config.h"

namespace skelvane::sdk::testing {

// `secret` null: the environment's secret key.
template <class Client>
Client FakeQueryClient(std::shared_ptr<const Logger> logger = nullptr,
                       const char* secret = nullptr) {
  Config cfg = NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                         secret ? secret : std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
  cfg.Retryer = [] { return NopRetryer(); };
  if (logger) {
    cfg.Logger = std::move(logger);
    cfg.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  }
  return Client::NewFromConfig(cfg);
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

}  // namespace skelvane::sdk::testing
