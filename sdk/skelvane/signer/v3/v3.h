// Signature version 3 header signer (DNS API): a "Date" header and "X-Ulmix-Authorization",
// an HMAC-SHA256 over the Date value alone.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sdk/runtime/credentials.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/timefmt.h"
#include "sdk/skelvane/signer/common.h"

namespace skelvane::sdk::signer::v3 {

using SignerOptions = signer::SignerOptions;
using SignerOptionFn = signer::SignerOptionFn;

// Signs the request in place. Any implementation is accepted by the signing step.
class HTTPSigner {
 public:
  virtual ~HTTPSigner() = default;
  virtual Status SignHTTP(const Context& ctx, const Credentials& creds, HttpRequest& req,
                          const std::vector<SignerOptionFn>& opt_fns) const = 0;
};

class Signer final : public HTTPSigner {
 public:
  explicit Signer(SignerOptions options = {}, std::function<SysTime()> now = {});
  Status SignHTTP(const Context& ctx, const Credentials& creds, HttpRequest& req,
                  const std::vector<SignerOptionFn>& opt_fns) const override;

 private:
  SignerOptions options_;
  std::function<SysTime()> now_;
};

// The finalize step "Signing".
class SignHTTPRequestMiddleware {
 public:
  SignHTTPRequestMiddleware(std::shared_ptr<const CredentialsProvider> credentials,
                            std::shared_ptr<const HTTPSigner> signer, bool log_signing)
      : credentialsProvider(std::move(credentials)),
        signer(std::move(signer)),
        logSigning(log_signing) {}

  static constexpr const char* ID() { return "Signing"; }
  Status HandleFinalize(middleware::Call& call, const middleware::Next& next) const;
  middleware::Step AsStep() const;

  std::shared_ptr<const CredentialsProvider> credentialsProvider;
  std::shared_ptr<const HTTPSigner> signer;
  bool logSigning;
};

}  // namespace skelvane::sdk::signer::v3
