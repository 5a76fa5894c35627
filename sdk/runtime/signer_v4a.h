// Signature Version 4a: the asymmetric variant of Signature Version 4. A request is signed for a
// set of regions with an ECDSA P-256 key over SHA-256; the key is derived from the ordinary
// access key pair, so the same pair always gives the same key.
//
// Object storage builds one signer with its client and signs with it only the requests that the
// multi-region routing marks for it; every other request is signed with Signature Version 4.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/runtime/credentials.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/timefmt.h"

struct evp_pkey_st;

namespace skelvane::sdk::v4a {

inline constexpr std::string_view kAlgorithm = "AWS4-ECDSA-P256-SHA256";

// An ECDSA P-256 key pair. Immutable once made; shared by the calls that sign with it.
class PrivateKey {
 public:
  // The key of scalar `d` (32 big-endian bytes, 1 <= d < n), with its public point.
  static Result<std::shared_ptr<const PrivateKey>> FromScalar(std::string_view d);
  ~PrivateKey();
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;

  // The ASN.1 DER signature (SEQUENCE of r and s) of SHA-256(message); randomised.
  Result<std::string> Sign(std::string_view message) const;
  bool Verify(std::string_view message, std::string_view der_signature) const;
  // The public point, uncompressed (0x04, X, Y: 65 bytes).
  const std::string& PublicKey() const { return public_; }

 private:
  PrivateKey(evp_pkey_st* key, std::string public_point)
      : key_(key), public_(std::move(public_point)) {}
  evp_pkey_st* key_;
  std::string public_;
};

// The derived credentials. Not the access key pair: `Context` is the access key ID the key was
// derived from.
struct Credentials {
  std::string Context;
  std::shared_ptr<const v4a::PrivateKey> PrivateKey;
  std::string SessionToken;
  bool CanExpire = false;
  std::chrono::system_clock::time_point Expires{};

  bool HasKeys() const { return !Context.empty() && PrivateKey != nullptr; }
  bool Expired() const;
};

// Anything that hands out derived credentials.
class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual Result<Credentials> RetrievePrivateKey(const Context& ctx) const = 0;
};

// Turns a plain provider into one that offers both the access key pair and the derived key. The
// key is derived once and cached until the credentials expire or a plain Retrieve sees another
// access key ID; concurrent first calls derive it once.
class SymmetricCredentialAdaptor final : public sdk::CredentialsProvider,
                                         public v4a::CredentialsProvider {
 public:
  explicit SymmetricCredentialAdaptor(std::shared_ptr<const sdk::CredentialsProvider> provider)
      : SymmetricProvider(std::move(provider)) {}

  Result<sdk::Credentials> Retrieve(const Context& ctx) const override;
  // Errors: "failed to retrieve symmetric credentials: %v",
  // "failed to derive assymetric key from credentials".
  Result<Credentials> RetrievePrivateKey(const Context& ctx) const override;

  const std::shared_ptr<const sdk::CredentialsProvider> SymmetricProvider;

 private:
  std::shared_ptr<const Credentials> Cached() const;

  mutable std::atomic<std::shared_ptr<const Credentials>> asymmetric_;
  mutable std::mutex m_;
};

// The key of an access key pair: the counter-mode HMAC-SHA256 derivation is run for counter
// values 1 to 255 until a candidate lies below n - 2 (n the order of P-256); d is that
// candidate plus one. Error: "exhausted single byte external counter".
Result<std::shared_ptr<const PrivateKey>> DeriveKeyFromAccessKeyPair(std::string_view access_key_id,
                                                                     std::string_view secret);
// Counter-mode key derivation with HMAC-SHA256 and a 32-bit counter: `bit_len` bits from `key`,
// `label` and `context`.
Result<std::string> HMACKeyDerivation(std::int64_t bit_len, std::string_view key,
                                      std::string_view label, std::string_view context);
// -1, 0 or 1 as x is below, equal to or above y, both read as unsigned big-endian numbers; the
// work does not depend on where they differ. Error: "slice lengths do not match".
Result<int> ConstantTimeByteCompare(std::string_view x, std::string_view y);
// Blanks (the space character only) dropped at both ends, inner runs of blanks folded into one.
std::string StripExcessSpaces(std::string_view s);

struct SignerOptions {
  std::shared_ptr<const sdk::Logger> Logger;
  bool LogSigning = false;
  // When presigning, keep every header a header instead of moving "X-Amz-" ones to the query.
  bool DisableHeaderHoisting = false;
  // Sign the escaped path as it is, without escaping it once more.
  bool DisableURIPathEscaping = false;
};
using SignerOptionFn = std::function<void(SignerOptions&)>;

struct Presigned {
  std::string url;
  // Names in canonical form ("X-Amz-Date").
  Headers signed_headers;
};

class HTTPSigner {
 public:
  virtual ~HTTPSigner() = default;
  // Signs `req` in place: "X-Amz-Region-Set", "X-Amz-Date", "X-Amz-Security-Token" (with a
  // session token) and "Authorization"; the query goes out in canonical form.
  virtual Status SignHTTP(const Context& ctx, const Credentials& creds, HttpRequest& req,
                          std::string_view payload_hash, std::string_view service,
                          const std::vector<std::string>& region_set, SysTime signing_time,
                          const std::vector<SignerOptionFn>& opt_fns) const = 0;
};

class Signer final : public HTTPSigner {
 public:
  explicit Signer(SignerOptions options = {}) : options_(std::move(options)) {}

  Status SignHTTP(const Context& ctx, const Credentials& creds, HttpRequest& req,
                  std::string_view payload_hash, std::string_view service,
                  const std::vector<std::string>& region_set, SysTime signing_time,
                  const std::vector<SignerOptionFn>& opt_fns) const override;
  // The signed URL (the signature in its query) and the headers that were signed.
  Result<Presigned> PresignHTTP(const Context& ctx, const Credentials& creds, HttpRequest& req,
                                std::string_view payload_hash, std::string_view service,
                                const std::vector<std::string>& region_set, SysTime signing_time,
                                const std::vector<SignerOptionFn>& opt_fns) const;

  // What one signature was made of (for the signing log and for tests).
  struct Built {
    std::string canonical_request;
    std::string string_to_sign;
    std::string signed_headers;
    Headers signed_set;
  };
  Result<Built> Build(const Credentials& creds, HttpRequest& req, std::string_view payload_hash,
                      std::string_view service, const std::vector<std::string>& region_set,
                      SysTime signing_time, const SignerOptions& opts, bool presign) const;

 private:
  SignerOptions options_;
};

// The finalize step that signs with Signature Version 4a, for a region set of the call's signing
// region. Without a credentials provider the request passes unsigned. Errors, each inside
// "failed to sign request: %v": "computed payload hash missing from context",
// "failed to retrieve credentials: %w", "failed to sign http request, %w".
class SignHTTPRequestMiddleware {
 public:
  SignHTTPRequestMiddleware(std::shared_ptr<const CredentialsProvider> credentials,
                            std::shared_ptr<const HTTPSigner> signer, bool log_signing,
                            std::function<SysTime()> now = {})
      : credentials(std::move(credentials)),
        signer(std::move(signer)),
        logSigning(log_signing),
        now(std::move(now)) {}

  Status HandleFinalize(middleware::Call& call, const middleware::Next& next) const;

  std::shared_ptr<const CredentialsProvider> credentials;
  std::shared_ptr<const HTTPSigner> signer;
  bool logSigning;
  std::function<SysTime()> now;
};

}  // namespace skelvane::sdk::v4a
