/*
 * Signs a request by taking a base64 HMAC-SHA256 of its Date header, keyed with the secret key,
 * and writing it beside the access key in one authorization header. The finalize step retrieves
 * credentials, signs a copy of the request, swaps it into the call and continues the chain.
 * Method, host, path, query and body stay outside the MAC.
 */
#include "sdk/skelvane/signer/v3/v3.h"

#include <fmt/format.h>

#include "sdk/runtime/signing.h"
#include "sdk/runtime/strings.h"
#include "sdk/skelvane/signer/common.h"

namespace skelvane::sdk::signer::v3 {
namespace {
constexpr std::string_view kAuthHeader = "X-Ulmix-Authorization";

std::string Authorization(std::string_view access_key, std::string_view signature) {
  return fmt::format("ULMIX3-HTTPS UlmixAccessKeyId={},Algorithm=HmacSHA256,Signature={}",
                     access_key, signature);
}
}  // namespace

Signer::Signer(SignerOptions options, std::function<SysTime()> now)
    : options_(std::move(options)), now_(std::move(now)) {}

Status Signer::SignHTTP(const Context&, const Credentials& creds, HttpRequest& req,
                        const std::vector<SignerOptionFn>& opt_fns) const {
  SignerOptions opts = options_;
  // Per-call options edit a local copy, so options_ stays the same for later calls.
  for (const auto& fn : opt_fns) fn(opts);

  // A non-empty Date is kept and signed as it stands; a missing or empty one is filled in first,
  // so the dereference below finds a value.
  auto date = req.Header.Get("Date");
  if (!date || date->empty()) {
    req.Header.Set("Date", timefmt::HTTPDate(now_ ? now_() : Now()));
  }
  if (req.Path.empty()) req.Path.push_back('/');
  const std::string signature =
      Base64Encode(HmacSha256(creds.SecretAccessKey, *req.Header.Get("Date")));
  req.Header.Set(kAuthHeader, Authorization(creds.AccessKeyID, signature));

  if (opts.LogSigning && opts.Logger) {
    // The access key is masked like the signature: neither reaches a log.
    opts.Logger->Logf("DEBUG", SignatureLogMessage(Authorization("****", kSignatureMask)));
  }
  return {};
}

Status SignHTTPRequestMiddleware::HandleFinalize(middleware::Call& call,
                                                 const middleware::Next& next) const {
  if (IsAnonymous(credentialsProvider.get())) return next(call);
  auto creds = signing::Retrieve(call, *credentialsProvider);
  if (!creds) return std::unexpected(creds.error());
  const std::vector<SignerOptionFn> opt_fns = {
      signing::CallLogging<SignerOptions>(call, logSigning)};
  // Sign a copy so that a failure leaves the request without an authorization header.
  HttpRequest signed_req = call.request;
  if (signer) {
    if (auto st = signer->SignHTTP(call.ctx, **creds, signed_req, opt_fns); !st) {
      return std::unexpected(signing::SignFailure(st.error()));
    }
  }
  // A signing error has returned before this point, leaving call.request unchanged and no
  // credentials recorded here.
  call.values.Set(middleware::keys::kSigningCredentials, *creds);
  call.request = std::move(signed_req);
  signing::HandToMasks(call, (*creds)->AccessKeyID, (*creds)->SessionToken);
  return next(call);
}

middleware::Step SignHTTPRequestMiddleware::AsStep() const {
  return signing::StepOf(*this);
}

}  // namespace skelvane::sdk::signer::v3
