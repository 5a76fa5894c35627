// What the tests of the runner types share: a runner client whose HTTP client plays back JSON
// answers and records every request as "METHOD /path?query body", and resource objects built
// from attribute texts, with the attributes a plan leaves unknown.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/cty/value.h"
#include "framework/schema/resource_data.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/skelvane/config.h"

namespace skelvane::provider::testing::runner {

class RunnerHttp final : public sdk::HttpClient {
 public:
  // The next call's answer; status 0 breaks the connection.
  RunnerHttp& Then(int status, std::string body) {
    std::lock_guard lock(mu_);
    answers_.emplace_back(status, std::move(body));
    return *this;
  }
  sdk::Result<sdk::HttpResponse> Do(const Context& ctx, const sdk::HttpRequest& req) override {
    std::lock_guard lock(mu_);
    std::string line = req.Method + " " + req.EscapedPath();
    if (!req.RawQuery.empty()) line += "?" + req.RawQuery;
    if (!req.Body.empty()) line += " " + req.Body;
    sent_.push_back(line);
    if (ctx.Done()) return std::unexpected(sdk::errors::FromContext(ctx));
    if (answers_.empty()) return std::unexpected(sdk::errors::New("no answer left in the script"));
    auto [status, body] = std::move(answers_.front());
    answers_.pop_front();
    if (status == 0) return std::unexpected(sdk::errors::New("connection reset by peer"));
    sdk::HttpResponse r;
    r.StatusCode = status;
    r.Status = std::to_string(status);
    r.Header.Set("Content-Type", "application/json");
    r.Body = std::move(body);
    return r;
  }
  // The requests so far, in order.
  std::vector<std::string> Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  size_t Left() {
    std::lock_guard lock(mu_);
    return answers_.size();
  }

 private:
  std::mutex mu_;
  std::deque<std::pair<int, std::string>> answers_;
  std::vector<std::string> sent_;
};

// A client over `http` that makes one attempt per call, as the provider's clients do.
inline sdk::devopsrunner::Client RunnerClient(std::shared_ptr<sdk::HttpClient> http) {
  sdk::Config cfg = sdk::NewConfig("AKID", "SECRET", "jp-east-1");
  cfg.HTTPClient = std::move(http);
  cfg.Retryer = [] { return sdk::NopRetryer(); };
  return sdk::devopsrunner::Client::NewFromConfig(cfg);
}

// The service's error document.
inline std::string ErrorDoc(const std::string& code) {
  return R"({"code":")" + code + R"(","message":"refused"})";
}

// A context that ends soon: for the waits that poll until their end.
inline Context Soon(std::chrono::milliseconds in = std::chrono::milliseconds(1200)) {
  return Context::Background().WithTimeout(in);
}

// A callback's outcome: no diagnostic when `error` is empty, else one whose summary starts with it.
inline void ExpectOutcome(const schema::Diagnostics& diags, std::string_view error) {
  if (error.empty()) {
    EXPECT_TRUE(diags.empty()) << diags[0].summary;
    return;
  }
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_TRUE(diags[0].summary.starts_with(error)) << diags[0].summary;
}

using Attrs = std::vector<std::pair<std::string, cty::Value>>;

// A resource object with `id` and the given attributes; the others are null, and those named in
// `unknown` are not known yet (a plan's computed values). An empty `id` is a create's plan, whose
// ID is not known yet either.
inline cty::Value Object(const schema::Resource& r, const std::string& id, const Attrs& attrs,
                         const std::set<std::string>& unknown = {}) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  d.SetId(id.empty() ? "new" : id);
  const cty::Value state = d.State();
  std::vector<std::pair<std::string, cty::Value>> out;
  size_t i = 0;
  for (const auto& attr : state.type().Attributes()) {
    const cty::Value& v = state.Elements()[i++];
    const bool known = !unknown.contains(attr.name) && !(id.empty() && attr.name == "id");
    out.emplace_back(attr.name, known ? v : cty::UnknownVal(attr.type));
  }
  return cty::ObjectVal(std::move(out));
}

}  // namespace skelvane::provider::testing::runner
