// Signs requests with the client's Signature Version 4a signer and prints them as they would go
// out, with the string it signed and the public key of the derived key, so that an independent
// signer can check them (sigv4a_crosscheck.cjs). Input on stdin, a JSON list of
//   {"method", "url", "headers": [[name, value]...], "body", "regions": [...], "service",
//    "time": seconds since the epoch, "access", "secret", "token"}
// Output on stdout, a JSON list of
//   {"url", "headers": [[name, value]...], "string_to_sign", "public_key": hex of the point}.
#include <chrono>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "sdk/runtime/signer_v4a.h"
#include "sdk/runtime/strings.h"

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
  Credentials plain;
  plain.AccessKeyID = c.at("access").get<std::string>();
  plain.SecretAccessKey = c.at("secret").get<std::string>();
  plain.SessionToken = c.value("token", "");
  v4a::SymmetricCredentialAdaptor adaptor(std::make_shared<Keys>(plain));
  auto creds = adaptor.RetrievePrivateKey(skelvane::Context::Background());
  if (!creds) return std::unexpected(creds.error());

  HttpRequest req;
  if (auto st = req.SetURL(c.at("url").get<std::string>()); !st) {
    return std::unexpected(st.error());
  }
  req.Method = c.at("method").get<std::string>();
  req.Body = c.at("body").get<std::string>();
  req.ContentLength = static_cast<std::int64_t>(req.Body.size());
  for (const auto& h : c.at("headers")) {
    req.Header.Add(h.at(0).get<std::string>(), h.at(1).get<std::string>());
  }
  const SysTime at{std::chrono::seconds(c.at("time").get<std::int64_t>())};
  auto built = v4a::Signer().Build(*creds, req, HexEncode(Sha256(req.Body)),
                                   c.at("service").get<std::string>(),
                                   c.at("regions").get<std::vector<std::string>>(), at, {}, false);
  if (!built) return std::unexpected(built.error());
  nlohmann::json out;
  out["url"] = req.URL();
  out["headers"] = nlohmann::json::array();
  for (const auto& e : req.Header.entries()) out["headers"].push_back({e.name, e.value});
  out["string_to_sign"] = built->string_to_sign;
  out["public_key"] = HexEncode(creds->PrivateKey->PublicKey());
  return out;
}

}  // namespace

int main() {
  const auto cases =
      nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(std::cin), {}));
  nlohmann::json out = nlohmann::json::array();
  for (const auto& c : cases) {
    auto signed_request = Sign(c);
    if (!signed_request) {
      std::cerr << "sign_requests: " << signed_request.error().message() << "\n";
      return 1;
    }
    out.push_back(std::move(*signed_request));
  }
  std::cout << out.dump() << "\n";
  return 0;
}
