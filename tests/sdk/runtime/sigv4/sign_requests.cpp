// Signs requests with the client's Signature Version 4 steps ("ComputeContentLength",
// "ComputePayloadHash", "Signing") and prints them as they would go out, so that an independent
// signer can check them (sigv4_crosscheck.py). Input on stdin, a JSON list of
//   {"method", "url", "headers": [[name, value]...], "body", "region", "service",
//    "time": seconds since the epoch, "access", "secret", "token"}
// Output on stdout, a JSON list of {"url", "headers": [[name, value]...], "body"}.
#include <chrono>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sdk/runtime/signer_v4.h"
#include "sdk/runtime/steps.h"

namespace {

using namespace skelvane::sdk;

class Keys final : public CredentialsProvider {
 public:
  explicit Keys(Credentials c) : c_(std::move(c)) {}
  Result<Credentials> Retrieve(const skelvane::Context&) const override { return c_; }

 private:
  Credentials c_;
};

Result<nlohmann::json> Sign(const nlohmann::json& c) {
  Credentials creds;
  creds.AccessKeyID = c.at("access").get<std::string>();
  creds.SecretAccessKey = c.at("secret").get<std::string>();
  creds.SessionToken = c.value("token", "");
  const SysTime at{std::chrono::seconds(c.at("time").get<std::int64_t>())};

  middleware::Stack stack("Sign");
  auto add = [&](middleware::Phase phase, middleware::Step step) {
    if (auto s = stack.Add(phase, std::move(step)); !s) std::abort();
  };
  add(middleware::Phase::kSerialize,
      middleware::Step("Request", [&c](middleware::Call& call, const middleware::Next& next) {
        if (auto s = call.request.SetURL(c.at("url").get<std::string>()); !s) return s;
        call.request.Method = c.at("method").get<std::string>();
        call.request.Body = c.value("body", "");
        for (const auto& h : c.value("headers", nlohmann::json::array())) {
          call.request.Header.Add(h.at(0).get<std::string>(), h.at(1).get<std::string>());
        }
        call.values.Set(middleware::keys::kSigningName, c.at("service").get<std::string>());
        call.values.Set(middleware::keys::kSigningRegion, c.at("region").get<std::string>());
        return next(call);
      }));
  add(middleware::Phase::kBuild, middleware::ComputeContentLength());
  add(middleware::Phase::kBuild, v4::ComputePayloadHash());
  add(middleware::Phase::kFinalize,
      v4::SignHTTPRequestMiddleware(std::make_shared<Keys>(creds), std::make_shared<v4::Signer>(),
                                    false, [at] { return at; })
          .AsStep());
  HttpRequest sent;
  stack.SetSendHandler([&sent](middleware::Call& call) -> Status {
    sent = call.request;
    return {};
  });
  middleware::Call call;
  if (auto s = stack.Run(call); !s) return std::unexpected(s.error());
  nlohmann::json out;
  out["url"] = sent.URL();
  out["body"] = sent.Body;
  out["headers"] = nlohmann::json::array();
  if (sent.ContentLength > 0) {
    out["headers"].push_back({"Content-Length", std::to_string(sent.ContentLength)});
  }
  for (const auto& e : sent.Header.entries()) out["headers"].push_back({e.name, e.value});
  return out;
}

}  // namespace

int main() {
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  nlohmann::json out = nlohmann::json::array();
  for (const auto& c : nlohmann::json::parse(input)) {
    auto signed_req = Sign(c);
    if (!signed_req) {
      std::cerr << "sign_requests: " << signed_req.error().message() << "\n";
      return 1;
    }
    out.push_back(*signed_req);
  }
  std::cout << out.dump() << "\n";
  return 0;
}
