/*
 * Signs and presigns requests with Signature Version 4A, which uses an ECDSA P-256 key and a set
 * of regions in place of an HMAC key bound to one region. SymmetricCredentialAdaptor turns an
 * ordinary access key pair into such a key through DeriveKeyFromAccessKeyPair and caches the
 * result, as derivation is costly compared with a lookup. HandleFinalize asks the adaptor's
 * interface for the key and calls SignHTTP. SignHTTP and PresignHTTP share Build, which changes
 * the request in place; presigning puts the signing fields into the query, plain signing into
 * headers. OpenSSL does the curve work, and its failures come back as errors.
 */
#include "sdk/runtime/signer_v4a.h"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "sdk/runtime/form.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/signer_v4.h"
#include "sdk/runtime/signing.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::v4a {
namespace {

// Makes an OpenSSL free function part of the pointer's type, so the aliases below release their
// objects on every return path without storing a function pointer.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

// Length of a P-256 scalar and of one point coordinate: 256 bits / 8 = 32 bytes.
constexpr std::size_t kScalarBytes = 32;

Error OpenSslError(std::string_view what) {
  // Takes the oldest queued error, which is usually the root cause, then empties the thread's
  // queue so that leftovers are not reported for a later, unrelated failure.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  // OpenSSL can fail without queuing an error; the message is then `what` alone.
  if (code == 0) return errors::New(std::string(what));
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return errors::New(fmt::format("{}: {}", what, text.data()));
}

Group P256() {
  return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
}

// n - 2 as 32 big-endian bytes, n the order of P-256's base point; made once.
const std::string& OrderMinusTwo() {
  // A function-local static is initialized once even when several threads arrive together, and is
  // only read afterwards.
  static const std::string value = [] {
    Group group = P256();
    Bignum n(BN_dup(EC_GROUP_get0_order(group.get())));
    BN_sub_word(n.get(), 2);
    std::string out(kScalarBytes, '\0');
    // Padding to the full width keeps leading zero bytes; ConstantTimeByteCompare needs both
    // operands to have equal length.
    BN_bn2binpad(n.get(), reinterpret_cast<unsigned char*>(out.data()), kScalarBytes);
    return out;
  }();
  return value;
}

// Most significant byte first: 256 gives 00 00 01 00.
std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

bool HasPrefixFold(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && EqualFold(name.substr(0, prefix.size()), prefix);
}

// "x-amz-date" -> "X-Amz-Date": the form header maps hold names in.
std::string CanonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only the letter right after a hyphen, or the first one, is raised; digits pass unchanged, so
    // "x-amz-content-SHA256" becomes "X-Amz-Content-Sha256".
    upper = c == '-';
  }
  return out;
}

// Headers that are never signed: the rest are.
bool Signable(std::string_view canonical_name) {
  return canonical_name != "Authorization" && canonical_name != "User-Agent" &&
         canonical_name != "X-Amzn-Trace-Id";
}

// Headers that presigning never moves into the query. The names are matched exactly in their
// canonical form: "X-Amz-Grant-Full-control" (so spelt) never matches a canonical name, and that
// header is hoisted like any other "X-Amz-" header.
bool AlwaysSigned(std::string_view canonical_name) {
  static constexpr std::array<std::string_view, 39> kNames = {
      "Cache-Control",
      "Content-Disposition",
      "Content-Encoding",
      "Content-Language",
      "Content-Md5",
      "Content-Type",
      "Expires",
      "If-Match",
      "If-Modified-Since",
      "If-None-Match",
      "If-Unmodified-Since",
      "Range",
      "X-Amz-Acl",
      "X-Amz-Copy-Source",
      "X-Amz-Copy-Source-If-Match",
      "X-Amz-Copy-Source-If-Modified-Since",
      "X-Amz-Copy-Source-If-None-Match",
      "X-Amz-Copy-Source-If-Unmodified-Since",
      "X-Amz-Copy-Source-Range",
      "X-Amz-Copy-Source-Server-Side-Encryption-Customer-Algorithm",
      "X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key",
      "X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key-Md5",
      "X-Amz-Grant-Full-control",
      "X-Amz-Grant-Read",
      "X-Amz-Grant-Read-Acp",
      "X-Amz-Grant-Write",
      "X-Amz-Grant-Write-Acp",
      "X-Amz-Metadata-Directive",
      "X-Amz-Mfa",
      "X-Amz-Request-Payer",
      "X-Amz-Server-Side-Encryption",
      "X-Amz-Server-Side-Encryption-Aws-Kms-Key-Id",
      "X-Amz-Server-Side-Encryption-Customer-Algorithm",
      "X-Amz-Server-Side-Encryption-Customer-Key",
      "X-Amz-Server-Side-Encryption-Customer-Key-Md5",
      "X-Amz-Storage-Class",
      "X-Amz-Website-Redirect-Location",
      "X-Amz-Content-Sha256",
      "X-Amz-Tagging",
  };
  return std::find(kNames.begin(), kNames.end(), canonical_name) != kNames.end() ||
         HasPrefixFold(canonical_name, "X-Amz-Meta-");
}

// Takes the canonical spelling, because AlwaysSigned compares its list exactly. "X-Amz-Meta-Color"
// stays a header, while an "X-Amz-" name outside the list moves into the query.
bool Hoisted(std::string_view canonical_name) {
  return !AlwaysSigned(canonical_name) && HasPrefixFold(canonical_name, "X-Amz-");
}

bool IsDefaultPort(std::string_view scheme, std::string_view port) {
  // An empty port, as in "host:", counts as the default and is dropped along with its colon.
  if (port.empty()) return true;
  return (EqualFold(scheme, "http") && port == "80") ||
         (EqualFold(scheme, "https") && port == "443");
}

// The host as signed: without a port that is the scheme's default. A host whose port is dropped
// is sent without it too (a bracketed IPv6 address keeps its brackets in the URL).
std::string SanitizeHostForHeader(HttpRequest& req) {
  // `host` and `port` refer into req.Host, so neither may be read again once req.Host has been
  // assigned.
  const std::string& host = req.Host;
  std::string_view port;
  bool has_port = false;
  // "]:" marks a port after a bracketed address. Without it, a colon is taken as a port separator
  // only when there is no bracket, since the colons inside brackets belong to the address.
  if (auto p = host.find("]:"); p != std::string::npos) {
    port = std::string_view(host).substr(p + 2);
    has_port = true;
  } else if (host.find(']') == std::string::npos) {
    if (auto c = host.find(':'); c != std::string::npos) {
      port = std::string_view(host).substr(c + 1);
      has_port = true;
    }
  }
  // A port that is not the default stays and is signed: "host:8080" is returned as it is, while
  // "host:443" under https becomes "host" both here and in the request.
  if (!has_port || !IsDefaultPort(req.Scheme, port)) return host;
  if (host.starts_with('[')) {
    std::string bare = host.substr(1, host.find(']') - 1);
    req.Host = "[" + bare + "]";
    return bare;
  }
  req.Host = host.substr(0, host.find(':'));
  return req.Host;
}

// Keys come out sorted, but the values of a key keep their stored order, so Build sorts those
// beforehand. The result is used both as signed text and as the query that is sent.
std::string CanonicalQuery(const form::Values& query) {
  std::string out;
  for (const auto& [key, values] : query.Sorted()) {
    for (const auto& v : *values) {
      if (!out.empty()) out += '&';
      form::AppendEscapePercent20(out, key);
      out += '=';
      form::AppendEscapePercent20(out, v);
    }
  }
  return out;
}

std::string Mask(std::string text, std::string_view secret) {
  // An empty secret would be found at every position and the loop would never end.
  if (secret.empty()) return text;
  // The search resumes after the four asterisks just written, so replaced text is not scanned
  // again.
  for (std::size_t p = 0; (p = text.find(secret, p)) != std::string::npos; p += 4) {
    text.replace(p, secret.size(), "****");
  }
  return text;
}

}  // namespace

// ---- keys ----

Result<std::shared_ptr<const PrivateKey>> PrivateKey::FromScalar(std::string_view d) {
  Group group = P256();
  Bignum scalar(BN_bin2bn(reinterpret_cast<const unsigned char*>(d.data()),
                          static_cast<int>(d.size()), nullptr));
  Point point(EC_POINT_new(group.get()));
  // The null checks come first: the range test after them reads both the scalar and the group.
  if (!group || !scalar || !point || BN_is_zero(scalar.get()) ||
      BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0) {
    return std::unexpected(errors::New("invalid P-256 private scalar"));
  }
  if (!EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr)) {
    return std::unexpected(OpenSslError("deriving the public point"));
  }
  // Uncompressed encoding is one format byte followed by X and Y: 1 + 2 * 32 = 65 bytes.
  std::string public_point(1 + 2 * kScalarBytes, '\0');
  if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                         reinterpret_cast<unsigned char*>(public_point.data()), public_point.size(),
                         nullptr) != public_point.size()) {
    return std::unexpected(OpenSslError("encoding the public point"));
  }
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  // The builder keeps references to the scalar and the point bytes until OSSL_PARAM_BLD_to_param
  // copies them, so both must outlive that call.
  if (!builder ||
      !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1",
                                       0) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, public_point.data(),
                                        public_point.size())) {
    return std::unexpected(OpenSslError("building the key parameters"));
  }
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) <= 0) {
    return std::unexpected(OpenSslError("making the P-256 key"));
  }
  // The PrivateKey takes over `key` and frees it in its destructor; no other owner exists.
  return std::shared_ptr<const PrivateKey>(new PrivateKey(key, std::move(public_point)));
}

PrivateKey::~PrivateKey() {
  EVP_PKEY_free(key_);
}

// Signs the SHA-256 digest of `message`, which OpenSSL computes itself, so the message is passed
// unhashed. ECDSA normally draws a fresh random value for each signature: signing the same text
// twice gives different bytes, and a test should use Verify instead of comparing signatures.
Result<std::string> PrivateKey::Sign(std::string_view message) const {
  DigestContext ctx(EVP_MD_CTX_new());
  std::size_t len = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_) <= 0 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, data, message.size()) <= 0) {
    return std::unexpected(OpenSslError("ECDSA signing failed"));
  }
  std::string der(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &len, data,
                     message.size()) <= 0) {
    return std::unexpected(OpenSslError("ECDSA signing failed"));
  }
  // The DER form varies in length, as its integers drop leading zero bytes; the second call sets
  // the real length, and the unused tail is cut here.
  der.resize(len);
  return der;
}

bool PrivateKey::Verify(std::string_view message, std::string_view der_signature) const {
  DigestContext ctx(EVP_MD_CTX_new());
  // EVP_DigestVerify gives 1 for a match, 0 for a mismatch and may give a negative value on errors
  // such as malformed DER, so only an exact 1 counts.
  const bool ok =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_) > 0 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der_signature.data()),
                       der_signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  // A rejected signature may leave entries in the error queue that OpenSslError would otherwise
  // report for a later operation.
  ERR_clear_error();
  return ok;
}

// Key derivation in counter mode with HMAC-SHA256 as its function, in the manner of NIST SP
// 800-108. Each 32-byte block is the HMAC of a block counter followed by the same fixed input, and
// the blocks are joined and cut to `bit_len`.
Result<std::string> HMACKeyDerivation(std::int64_t bit_len, std::string_view key,
                                      std::string_view label, std::string_view context) {
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
  // Number of 32-byte blocks, rounded up: 256 bits need 1, 264 bits need 2.
  const double blocks = std::ceil((static_cast<double>(bit_len) / 8.0) / 32.0);
  if (blocks > static_cast<double>(kMax32)) {
    return std::unexpected(
        errors::New(fmt::format("unable to derive key of size {} using 32-bit counter", bit_len)));
  }
  // The length is also written into the fixed input as a 32-bit field, so it has a tighter limit
  // than the block count.
  if (bit_len > kMax32) return std::unexpected(errors::New("bitLen is greater than 32-bits"));
  std::string fixed(label);
  // The zero byte is part of the derivation input and separates label from context, so moving a
  // character from one to the other gives a different key.
  fixed += '\0';
  fixed += context;
  fixed += BigEndian32(static_cast<std::uint32_t>(bit_len));
  std::string out;
  // The counter starts at 1, and it goes before the fixed input; changing either would change
  // every derived key.
  for (std::int64_t i = 1; i <= static_cast<std::int64_t>(blocks); ++i) {
    out += HmacSha256(key, BigEndian32(static_cast<std::uint32_t>(i)) + fixed);
  }
  out.resize(static_cast<std::size_t>(bit_len / 8));
  return out;
}

// Compares equally long big-endian numbers and gives -1, 0 or 1. The time taken depends on the
// length alone, which matters because one operand is secret key material.
Result<int> ConstantTimeByteCompare(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return std::unexpected(errors::New("slice lengths do not match"));
  // Once a byte pair differs, `decided` masks every later pair out; no branch depends on data.
  int result = 0;
  int decided = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const int a = static_cast<unsigned char>(x[i]);
    const int b = static_cast<unsigned char>(y[i]);
    // The difference lies in -255..255, so shifting by 8 leaves -1 when it is negative and 0
    // otherwise. For a = 5, b = 3: (3 - 5) >> 8 is -1, and & 1 makes it 1.
    const int gt = ((b - a) >> 8) & 1;  // 1 when a > b
    const int lt = ((a - b) >> 8) & 1;  // 1 when a < b
    const int here = gt - lt;
    result |= here & ~decided;
    // Negating 1 sets every bit, so ~decided becomes 0 and later pairs add nothing; with equal
    // bytes the mask stays as it was.
    decided |= -(gt | lt);
  }
  return result == 0 ? 0 : (result > 0 ? 1 : -1);
}

// Derives the key pair deterministically: the same access key ID and secret give the same scalar.
// Candidates are drawn with a rising counter until one falls into the accepted range, so the
// result is not skewed as it would be by reducing a larger number modulo n.
Result<std::shared_ptr<const PrivateKey>> DeriveKeyFromAccessKeyPair(std::string_view access_key_id,
                                                                     std::string_view secret) {
  const std::string key = "AWS4A" + std::string(secret);
  std::string context(access_key_id);
  // Reserves the last byte for the counter, which each round overwrites; the access key ID in
  // front of it stays unchanged.
  context += '\0';
  for (int counter = 1; counter <= 255; ++counter) {
    context.back() = static_cast<char>(counter);
    auto candidate = HMACKeyDerivation(256, key, kAlgorithm, context);
    if (!candidate) return std::unexpected(candidate.error());
    auto cmp = ConstantTimeByteCompare(*candidate, OrderMinusTwo());
    if (!cmp) return std::unexpected(cmp.error());
    // Only candidates below n - 2 are taken. Nearly all 32-byte values qualify, so the first round
    // usually succeeds.
    if (*cmp >= 0) continue;
    Bignum d(BN_bin2bn(reinterpret_cast<const unsigned char*>(candidate->data()),
                       static_cast<int>(candidate->size()), nullptr));
    // Adding one moves the accepted range 0..n-3 to 1..n-2, which rules out zero and stays below
    // the order, as FromScalar demands.
    if (!d || !BN_add_word(d.get(), 1)) return std::unexpected(OpenSslError("key derivation"));
    std::string scalar(kScalarBytes, '\0');
    BN_bn2binpad(d.get(), reinterpret_cast<unsigned char*>(scalar.data()), kScalarBytes);
    return PrivateKey::FromScalar(scalar);
  }
  return std::unexpected(errors::New("exhausted single byte external counter"));
}

bool Credentials::Expired() const {
  // Credentials whose expiry equals the current moment already count as expired; without CanExpire
  // the time in Expires is ignored.
  return CanExpire && !(Expires > std::chrono::system_clock::now());
}

// Trims spaces and folds runs of them: "  a   b " gives "a b", and a text of spaces alone gives an
// empty one. Tabs and line breaks are kept, which is why Build trims header values once more.
std::string StripExcessSpaces(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  s = s.substr(first, s.find_last_not_of(' ') - first + 1);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ' && i > 0 && s[i - 1] == ' ') continue;
    out += s[i];
  }
  return out;
}

// ---- the credential adaptor ----

std::shared_ptr<const Credentials> SymmetricCredentialAdaptor::Cached() const {
  auto creds = asymmetric_.load();
  if (creds && creds->HasKeys() && !creds->Expired()) return creds;
  return nullptr;
}

Result<Credentials> SymmetricCredentialAdaptor::RetrievePrivateKey(const Context& ctx) const {
  if (auto creds = Cached()) return *creds;
  std::lock_guard lock(m_);
  // Another thread may have filled the cache while this one waited for the lock; asking again
  // avoids a second derivation.
  if (auto creds = Cached()) return *creds;
  // The lock stays held during retrieval and derivation, so concurrent callers wait for one result
  // instead of each deriving their own. Failures are not cached, and the next call tries again.
  auto plain = SymmetricProvider ? SymmetricProvider->Retrieve(ctx)
                                 : Result<sdk::Credentials>(std::unexpected(
                                       errors::New("no symmetric credentials provider")));
  if (!plain) {
    return std::unexpected(errors::New(
        fmt::format("failed to retrieve symmetric credentials: {}", plain.error().message())));
  }
  auto key = DeriveKeyFromAccessKeyPair(plain->AccessKeyID, plain->SecretAccessKey);
  if (!key) return std::unexpected(errors::New("failed to derive assymetric key from credentials"));
  // The access key ID is kept as Context, which Build puts into the credential and Retrieve
  // compares. The expiry is copied from the plain credentials, so the derived key lapses with
  // them.
  auto creds = std::make_shared<const Credentials>(
      Credentials{plain->AccessKeyID, *key, plain->SessionToken, plain->CanExpire, plain->Expires});
  asymmetric_.store(creds);
  return *creds;
}

// Passes the plain credentials through and uses the occasion to notice rotation: when the provider
// now returns another access key ID, the cached key is dropped and the next RetrievePrivateKey
// derives a new one.
Result<sdk::Credentials> SymmetricCredentialAdaptor::Retrieve(const Context& ctx) const {
  if (!SymmetricProvider) return std::unexpected(errors::New("no symmetric credentials provider"));
  auto plain = SymmetricProvider->Retrieve(ctx);
  if (!plain || !Cached()) return plain;
  std::lock_guard lock(m_);
  // Looked up again under the lock, as the cache may have changed or expired since the check
  // above.
  if (auto creds = Cached(); creds && creds->Context != plain->AccessKeyID) {
    asymmetric_.store(nullptr);
  }
  return plain;
}

// ---- signing ----

Result<Signer::Built> Signer::Build(const Credentials& creds, HttpRequest& req,
                                    std::string_view payload_hash, std::string_view service,
                                    const std::vector<std::string>& region_set,
                                    SysTime signing_time, const SignerOptions& opts,
                                    bool presign) const {
  auto parsed = form::Parse(req.RawQuery);
  if (!parsed) {
    return std::unexpected(errors::Wrap("failed to parse query string: ", parsed.error()));
  }
  form::Values query = std::move(*parsed);

  const std::string time = timefmt::Compact(signing_time);
  std::string regions;
  // Regions are joined by commas in the order given: "a" and "b" give "a,b".
  for (const auto& r : region_set) regions += (regions.empty() ? "" : ",") + r;
  if (presign) {
    query.Set("X-Amz-Region-Set", regions);
    query.Set("X-Amz-Date", time);
    query.Set("X-Amz-Algorithm", std::string(kAlgorithm));
    if (!creds.SessionToken.empty()) query.Set("X-Amz-Security-Token", creds.SessionToken);
  } else {
    req.Header.Set("X-Amz-Region-Set", regions);
    req.Header.Set("X-Amz-Date", time);
    if (!creds.SessionToken.empty()) req.Header.Set("X-Amz-Security-Token", creds.SessionToken);
  }

  // May also rewrite req.Host, so it comes before the URL is built in PresignHTTP; the signed host
  // and the one sent then agree about the port.
  const std::string host = SanitizeHostForHeader(req);
  const std::string scope = fmt::format("{}/{}/aws4_request", time.substr(0, 8), service);
  const std::string credential = creds.Context + "/" + scope;
  if (presign) query.Set("X-Amz-Credential", credential);

  // The headers to sign; when presigning, "X-Amz-" headers move into the query.
  std::vector<const Headers::Entry*> to_sign;
  std::map<std::string, std::vector<std::string>> hoisted;
  for (const auto& e : req.Header.entries()) {
    const std::string name = CanonicalHeaderName(e.name);
    if (presign && !opts.DisableHeaderHoisting && Hoisted(name)) {
      hoisted[e.name].push_back(e.value);
    } else {
      to_sign.push_back(&e);
    }
  }
  for (auto& [name, values] : hoisted) {
    // The first value replaces a query parameter of the same name, and further values are
    // appended, so a repeated header keeps all of its values.
    query.Set(name, values.front());
    for (std::size_t i = 1; i < values.size(); ++i) query.Add(name, values[i]);
  }

  // Values of every query key in byte order (keys are ordered when encoded).
  for (const auto& key : query.Keys()) {
    const form::ValueList& held = *query.Get(key);
    // Copied because the Set below replaces the list that `held` refers to.
    std::vector<std::string> values(held.begin(), held.end());
    if (values.size() < 2) continue;
    std::sort(values.begin(), values.end());
    query.Set(key, values.front());
    for (std::size_t i = 1; i < values.size(); ++i) query.Add(key, values[i]);
  }

  // Lower-case names in byte order, the order in which both the header block and the signed-header
  // list have to present them.
  std::map<std::string, std::vector<std::string>> signed_set;
  signed_set["host"].push_back(host);
  if (req.ContentLength > 0)
    signed_set["content-length"].push_back(std::to_string(req.ContentLength));
  for (const Headers::Entry* e : to_sign) {
    if (!Signable(CanonicalHeaderName(e->name))) continue;
    signed_set[ToLower(e->name)].push_back(e->value);
  }
  std::string block, signed_headers;
  for (const auto& [name, values] : signed_set) {
    block += name + ":";
    if (name == "host") {
      // Only the first value, the sanitized host pushed above, is written; a "Host" entry among
      // the headers lands behind it and does not reach the signed text.
      block += StripExcessSpaces(values.front());
    } else {
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) block += ',';
        std::string v = StripExcessSpaces(values[i]);
        // StripExcessSpaces handles spaces only, so other whitespace at the ends goes here: " a
        // b\t" is first "a b\t", then "a b".
        const auto b = v.find_first_not_of(" \t\r\n\v\f");
        v = b == std::string::npos ? "" : v.substr(b, v.find_last_not_of(" \t\r\n\v\f") - b + 1);
        block += v;
      }
    }
    block += '\n';
    if (!signed_headers.empty()) signed_headers += ';';
    signed_headers += name;
  }
  // The list is itself a signed query parameter, so it must be set before CanonicalQuery runs.
  // Having one value, it needs no sorting.
  if (presign) query.Set("X-Amz-SignedHeaders", signed_headers);

  std::string path = req.EscapedPath();
  if (path.empty()) path = "/";
  if (!opts.DisableURIPathEscaping) path = signing::EscapeURIPath(path);

  Built built;
  const std::string canonical_query = CanonicalQuery(query);
  built.canonical_request = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", req.Method, path, canonical_query,
                                        block, signed_headers, payload_hash);
  built.string_to_sign = fmt::format("{}\n{}\n{}\n{}", kAlgorithm, time, scope,
                                     HexEncode(Sha256(built.canonical_request)));
  if (!creds.PrivateKey) return std::unexpected(errors::New("no private key to sign with"));
  auto der = creds.PrivateKey->Sign(built.string_to_sign);
  if (!der) return std::unexpected(der.error());
  const std::string signature = HexEncode(*der);
  if (presign) {
    // The signature cannot cover itself, so it is appended after the query that was signed.
    req.RawQuery = canonical_query + "&X-Amz-Signature=" + signature;
  } else {
    req.Header.Set("Authorization", fmt::format("{} Credential={}, SignedHeaders={}, Signature={}",
                                                kAlgorithm, credential, signed_headers, signature));
    // Sends the query exactly as it was signed, with its sorted keys and normalized escapes.
    req.RawQuery = canonical_query;
  }
  built.signed_headers = std::move(signed_headers);
  // Gives back every signed header under its canonical name; PresignHTTP hands them to its caller,
  // because a request to the URL must carry the same headers and values.
  for (const auto& [name, values] : signed_set) {
    for (const auto& v : values) built.signed_set.Add(CanonicalHeaderName(name), v);
  }
  return built;
}

namespace {

void LogSigning(const SignerOptions& opts, const Credentials& creds, const Signer::Built& built,
                const std::string* signed_url) {
  if (!opts.LogSigning || !opts.Logger) return;
  // Tokens, customer keys, credentials' access keys and signatures are shown masked, as the
  // request's dump shows them; the token once more wherever it stands.
  std::string url_part;
  if (signed_url) {
    // In a URL the token stands in escaped form, so the escaped text is what has to be searched
    // for.
    url_part = "\n---[ SIGNED URL ]------------------------------------\n" +
               Mask(MaskSigningFields(*signed_url), form::EscapePercent20(creds.SessionToken));
  }
  opts.Logger->Logf(
      "DEBUG",
      fmt::format("Request Signature:\n---[ CANONICAL STRING  ]-----------------------------\n{}\n"
                  "---[ STRING TO SIGN ]--------------------------------\n{}{}\n"
                  "-----------------------------------------------------",
                  Mask(Mask(MaskSigningFields(built.canonical_request), creds.SessionToken),
                       form::EscapePercent20(creds.SessionToken)),
                  built.string_to_sign, url_part));
}

}  // namespace

Status Signer::SignHTTP(const Context&, const Credentials& creds, HttpRequest& req,
                        std::string_view payload_hash, std::string_view service,
                        const std::vector<std::string>& region_set, SysTime signing_time,
                        const std::vector<SignerOptionFn>& opt_fns) const {
  SignerOptions opts = options_;
  for (const auto& fn : opt_fns) fn(opts);
  auto built = Build(creds, req, payload_hash, service, region_set, signing_time, opts, false);
  if (!built) return std::unexpected(built.error());
  LogSigning(opts, creds, *built, nullptr);
  return {};
}

Result<Presigned> Signer::PresignHTTP(const Context&, const Credentials& creds, HttpRequest& req,
                                      std::string_view payload_hash, std::string_view service,
                                      const std::vector<std::string>& region_set,
                                      SysTime signing_time,
                                      const std::vector<SignerOptionFn>& opt_fns) const {
  SignerOptions opts = options_;
  for (const auto& fn : opt_fns) fn(opts);
  auto built = Build(creds, req, payload_hash, service, region_set, signing_time, opts, true);
  if (!built) return std::unexpected(built.error());
  // The URL is read after Build, which has put the signature into the query. Moving signed_set out
  // first does no harm to the logging below, which reads only the two texts.
  Presigned out{req.URL(), std::move(built->signed_set)};
  LogSigning(opts, creds, *built, &out.url);
  return out;
}

Status SignHTTPRequestMiddleware::HandleFinalize(middleware::Call& call,
                                                 const middleware::Next& next) const {
  // Without a credentials provider the request goes on unsigned, and no payload hash is required.
  if (!credentials) return next(call);
  const std::string service = call.values.GetOr(middleware::keys::kSigningName, std::string());
  const std::string region = call.values.GetOr(middleware::keys::kSigningRegion, std::string());
  const std::string hash = call.values.GetOr(v4::kPayloadHash, std::string());
  // A missing hash and an empty one are treated alike, since GetOr turns the first into the
  // second.
  if (hash.empty()) {
    return std::unexpected(
        signing::Failure(errors::New("computed payload hash missing from context")));
  }
  auto creds = credentials->RetrievePrivateKey(call.ctx);
  if (!creds) {
    return std::unexpected(
        signing::Failure(errors::Wrap("failed to retrieve credentials: ", creds.error())));
  }
  if (signer) {
    const std::vector<SignerOptionFn> opt_fns = {
        signing::CallLogging<SignerOptions>(call, logSigning)};
    // The call's single signing region becomes a set of one. The request is signed in place,
    // unlike in the v4 step, which works on a copy.
    if (auto st = signer->SignHTTP(call.ctx, *creds, call.request, hash, service, {region},
                                   now ? now() : Now(), opt_fns);
        !st) {
      return std::unexpected(signing::SignFailure(st.error()));
    }
  }
  signing::HandToMasks(call, creds->Context, creds->SessionToken);
  return next(call);
}

}  // namespace skelvane::sdk::v4a
