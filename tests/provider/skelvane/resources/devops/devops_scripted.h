// What the DevOps types' tests share: a DevOps client over scripted answers, the service's JSON
// error document, and contexts with a deadline.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "sdk/runtime/retry.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/skelvane/config.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::testing {

// A DevOps client over `http` that makes one attempt per call, as the provider's clients do.
inline sdk::devops::Client ScriptedDevOps(std::shared_ptr<sdk::HttpClient> http) {
  sdk::Config cfg = sdk::NewConfig("AKID", "SECRET", "jp-east-1");
  cfg.HTTPClient = std::move(http);
  cfg.Retryer = [] { return sdk::NopRetryer(); };
  return sdk::devops::Client::NewFromConfig(cfg);
}

// The service's error document with `code`.
inline std::string JsonError(const std::string& code) {
  return R"({"code":")" + code + R"(","message":"refused"})";
}

inline Context Within(std::chrono::milliseconds ms) {
  return Context::Background().WithTimeout(ms);
}

}  // namespace skelvane::provider::testing
