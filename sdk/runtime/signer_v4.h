// Signature Version 4 signer, its payload-hash step "ComputePayloadHash" and its signing step
// "Signing", for the clients that sign with a signing name and region.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/runtime/credentials.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/timefmt.h"

namespace skelvane::sdk::v4 {

struct SignerOptions {
  std::shared_ptr<const sdk::Logger> Logger;
  bool LogSigning = false;
  // Object storage signs the path as it is sent, without escaping it a second time.
  bool DisableURIPathEscaping = false;
};
using SignerOptionFn = std::function<void(SignerOptions&)>;

class HTTPSigner {
 public:
  virtual ~HTTPSigner() = default;
  // Signs `req` in place: "X-Amz-Date", "X-Amz-Security-Token" (with a session token) and
  // "Authorization".
  virtual Status SignHTTP(const Context& ctx, const Credentials& creds, HttpRequest& req,
                          std::string_view payload_hash, std::string_view service,
                          std::string_view region, SysTime signing_time,
                          const std::vector<SignerOptionFn>& opt_fns) const = 0;
};

class Signer final : public HTTPSigner {
 public:
  explicit Signer(SignerOptions options = {}) : options_(std::move(options)) {}
  Status SignHTTP(const Context& ctx, const Credentials& creds, HttpRequest& req,
                  std::string_view payload_hash, std::string_view service, std::string_view region,
                  SysTime signing_time, const std::vector<SignerOptionFn>& opt_fns) const override;

 private:
  SignerOptions options_;
};

// The canonical request of `req` as the signer builds it (exposed for tests and logs).
struct Canonical {
  std::string request;
  std::string signed_headers;
};
Canonical CanonicalRequest(const HttpRequest& req, std::string_view payload_hash,
                           bool disable_uri_path_escaping);

// Hex SHA-256 of the empty body.
inline constexpr std::string_view kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Per-request payload hash, set by "ComputePayloadHash" (unless already set) and read by the
// signing step.
inline constexpr middleware::Key<std::string> kPayloadHash{"PayloadHash"};
middleware::Step ComputePayloadHash();
// "SigV4ContentSHA256Header": sends the payload hash as "X-Amz-Content-Sha256" (object storage).
middleware::Step ContentSHA256Header();

// The finalize step "Signing". Errors: "computed payload hash missing from context",
// "failed to retrieve credentials: %w", "failed to sign http request, %w", each inside
// "failed to sign request: %v".
class SignHTTPRequestMiddleware {
 public:
  SignHTTPRequestMiddleware(std::shared_ptr<const CredentialsProvider> credentials,
                            std::shared_ptr<const HTTPSigner> signer, bool log_signing,
                            std::function<SysTime()> now = {})
      : credentialsProvider(std::move(credentials)),
        signer(std::move(signer)),
        logSigning(log_signing),
        now(std::move(now)) {}

  static constexpr const char* ID() { return "Signing"; }
  Status HandleFinalize(middleware::Call& call, const middleware::Next& next) const;
  middleware::Step AsStep() const;

  std::shared_ptr<const CredentialsProvider> credentialsProvider;
  std::shared_ptr<const HTTPSigner> signer;
  bool logSigning;
  std::function<SysTime()> now;
};

}  // namespace skelvane::sdk::v4
