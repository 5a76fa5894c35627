// Signature version 2 query signer (computing API): the form body carries AccessKeyId,
// SignatureVersion "2", SignatureMethod "HmacSHA256", Timestamp and Signature, an HMAC-SHA256
// over method, host, path and the sorted form.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/credentials.h"
#include "sdk/runtime/form.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/timefmt.h"
#include "sdk/skelvane/signer/common.h"

namespace skelvane::sdk::signer::v2 {

using SignerOptions = signer::SignerOptions;
using SignerOptionFn = signer::SignerOptionFn;

// What the signing step calls. Any implementation may be set, but the step forwards only
// requests signed by the built-in Signer.
class HTTPSigner {
 public:
  virtual ~HTTPSigner() = default;
  virtual Status SignHTTP(const Context& ctx, const Credentials& creds, const HttpRequest& req,
                          const std::vector<SignerOptionFn>& opt_fns) const = 0;
};

// The built-in signer; keeps no per-call state, so one object serves concurrent calls.
class Signer final : public HTTPSigner {
 public:
  // `now` defaults to the process clock hook.
  explicit Signer(SignerOptions options = {}, std::function<SysTime()> now = {});

  Status SignHTTP(const Context& ctx, const Credentials& creds, const HttpRequest& req,
                  const std::vector<SignerOptionFn>& opt_fns) const override;
  // The signed request: a new value, `req` left as it was.
  Result<HttpRequest> Sign(const Context& ctx, const Credentials& creds, const HttpRequest& req,
                           const std::vector<SignerOptionFn>& opt_fns) const;
  // The same, signing from `body_form` (the form `req.Body` was encoded from, or null to parse
  // the body) so that the body is not parsed back.
  Result<HttpRequest> Sign(const Context& ctx, const Credentials& creds, const HttpRequest& req,
                           const std::vector<SignerOptionFn>& opt_fns,
                           const form::Values* body_form) const;
  // Signs `req` itself (the pipeline's way: no copy of the request); on failure `req` is left
  // as it was. `sealed`, when given, is the serializer's form that `req.Body` was sealed from:
  // its escaped text is copied instead of escaping the form again. `signature`, when given,
  // receives the signature (for the masks).
  Status SignInPlace(const Context& ctx, const Credentials& creds, HttpRequest& req,
                     const std::vector<SignerOptionFn>& opt_fns, const form::Values* body_form,
                     const form::Encoded* sealed = nullptr, std::string* signature = nullptr) const;

 private:
  SignerOptions options_;
  std::function<SysTime()> now_;
};

// The canonical string to sign (method, host, path or "/", canonical query), exposed for tests.
std::string StringToSign(const HttpRequest& req, const form::Values& form);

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

}  // namespace skelvane::sdk::signer::v2
