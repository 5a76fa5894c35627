/*
 * Signs requests with Signature Version 4 and provides the pipeline steps that feed the signer.
 * ComputePayloadHash leaves the body's digest under kPayloadHash, ContentSHA256Header copies it
 * into a header, and HandleFinalize reads it, fetches credentials and calls SignHTTP. The digest
 * must be set before the other two steps run, and the header step must come before signing for its
 * header to be signed. SignHTTP sets the date and token headers first, since CanonicalRequest
 * turns the request as it then stands into the text whose hash is signed.
 */
#include "sdk/runtime/signer_v4.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "sdk/runtime/form.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/signing.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::v4 {
namespace {

// Expects a lower-case name, as the comparison is exact. "authorization" has to stay out because
// it carries the signature itself.
bool Ignored(std::string_view lower_name) {
  return lower_name == "authorization" || lower_name == "user-agent" ||
         lower_name == "x-amzn-trace-id" || lower_name == "expect";
}

// Trims and folds runs of blanks into one, as header values are signed.
std::string CanonicalValue(std::string_view v) {
  std::string out;
  bool blank = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // A blank is only remembered here and written before the next other character, so leading
      // and trailing blanks vanish: "  a \t b " gives "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The day, region and service must be the ones the signing key is derived from in SignHTTP; the
// same text goes into the string to sign and into the Credential field.
std::string Scope(SysTime t, std::string_view region, std::string_view service) {
  return fmt::format("{}/{}/{}/aws4_request", timefmt::Compact(t).substr(0, 8), region, service);
}

}  // namespace

Canonical CanonicalRequest(const HttpRequest& req, std::string_view payload_hash,
                           bool disable_uri_path_escaping) {
  std::string path = req.EscapedPath();
  // The path is already escaped once, so this second pass escapes its percent signs too: "%20"
  // becomes "%2520".
  if (!disable_uri_path_escaping) path = signing::EscapeURIPath(path);
  if (path.empty()) path = "/";

  // Query: escaped (blanks as %20), then sorted by escaped key and value: "%C3%A9" sorts before
  // "b" although its raw byte sorts after it.
  std::string query;
  if (auto parsed = form::Parse(req.RawQuery)) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& k : parsed->Keys()) {
      const std::string key = form::EscapePercent20(k);
      for (const auto& v : *parsed->Get(k)) pairs.emplace_back(key, form::EscapePercent20(v));
    }
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [k, v] : pairs) {
      if (!query.empty()) query += '&';
      // The "=" is written for an empty value too, so a key without a value is signed as "k=".
      query += k + "=" + v;
    }
  }

  // The map orders names bytewise, and one walk over it writes both the header block and the
  // signed-header list, which keeps the two in the same order.
  std::map<std::string, std::vector<std::string>> headers;
  headers["host"].push_back(req.Host);
  if (req.ContentLength > 0) headers["content-length"].push_back(std::to_string(req.ContentLength));
  for (const auto& e : req.Header.entries()) {
    std::string name = ToLower(e.name);
    // Host and length come from the request's own fields above; taking them from the header
    // entries as well would sign them twice.
    if (Ignored(name) || name == "host" || name == "content-length") continue;
    headers[name].push_back(CanonicalValue(e.value));
  }
  std::string canonical_headers, signed_headers;
  for (const auto& [name, values] : headers) {
    canonical_headers += name + ":";
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Values of a repeated header are joined in the order they were added: "a" then "b" gives
      // "name:a,b".
      if (i) canonical_headers += ',';
      canonical_headers += values[i];
    }
    canonical_headers += '\n';
    if (!signed_headers.empty()) signed_headers += ';';
    signed_headers += name;
  }
  Canonical out;
  // The header block already ends in a newline, so the one that follows it in the format produces
  // the empty line required before the signed-header list.
  out.request = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", req.Method, path, query, canonical_headers,
                            signed_headers, payload_hash);
  out.signed_headers = std::move(signed_headers);
  return out;
}

Status Signer::SignHTTP(const Context&, const Credentials& creds, HttpRequest& req,
                        std::string_view payload_hash, std::string_view service,
                        std::string_view region, SysTime signing_time,
                        const std::vector<SignerOptionFn>& opt_fns) const {
  // Per-call options change a copy, so the signer's own options stay the same for later calls.
  SignerOptions opts = options_;
  for (const auto& fn : opt_fns) fn(opts);
  const std::string amz_date = timefmt::Compact(signing_time);
  req.Header.Del("Authorization");
  req.Header.Set("X-Amz-Date", amz_date);
  if (!creds.SessionToken.empty()) {
    req.Header.Set("X-Amz-Security-Token", creds.SessionToken);
  } else {
    // A request signed before with temporary credentials may still hold their token; it must not
    // be signed along with credentials that have none.
    req.Header.Del("X-Amz-Security-Token");
  }
  const Canonical canonical = CanonicalRequest(req, payload_hash, opts.DisableURIPathEscaping);
  const std::string scope = Scope(signing_time, region, service);
  const std::string to_sign = fmt::format("AWS4-HMAC-SHA256\n{}\n{}\n{}", amz_date, scope,
                                          HexEncode(Sha256(canonical.request)));
  // Each HMAC result is the key of the next, in the order day, region, service, terminator. The
  // day is cut from the same timestamp as in the scope, so the two cannot disagree around
  // midnight.
  std::string key = HmacSha256("AWS4" + creds.SecretAccessKey, amz_date.substr(0, 8));
  key = HmacSha256(key, region);
  key = HmacSha256(key, service);
  key = HmacSha256(key, "aws4_request");
  const std::string signature = HexEncode(HmacSha256(key, to_sign));
  req.Header.Set("Authorization",
                 fmt::format("AWS4-HMAC-SHA256 Credential={}/{}, SignedHeaders={}, Signature={}",
                             creds.AccessKeyID, scope, canonical.signed_headers, signature));
  if (opts.LogSigning && opts.Logger) {
    // The canonical request may carry a session token or a customer key: shown masked, as the
    // request's dump shows them. No signature is logged.
    const std::string shown = MaskSigningFields(canonical.request);
    opts.Logger->Logf("DEBUG",
                      fmt::format("Request Signature:\n---[ CANONICAL STRING  ]------------"
                                  "-----------------\n{}\n---[ STRING TO SIGN ]----------"
                                  "----------------------\n{}\n------------------------"
                                  "-----------------------------",
                                  shown, to_sign));
  }
  return {};
}

middleware::Step ComputePayloadHash() {
  return middleware::Step(
      "ComputePayloadHash", [](middleware::Call& call, const middleware::Next& next) {
        // A hash set beforehand wins and the body is not read at all.
        if (call.values.Get(kPayloadHash)) return next(call);
        if (const auto& stream = call.request.BodyStream) {
          // Read once for the digest, then rewound for the sender.
          auto digest = Sha256Of(*stream);
          if (!digest) {
            return Status(std::unexpected(
                errors::Wrap("failed to compute payload sha256, ", digest.error())));
          }
          call.values.Set(kPayloadHash, HexEncode(*digest));
        } else {
          // An empty body is hashed like any other and yields kEmptyPayloadHash.
          call.values.Set(kPayloadHash, HexEncode(Sha256(call.request.Body)));
        }
        return next(call);
      });
}

middleware::Step ContentSHA256Header() {
  return middleware::Step("SigV4ContentSHA256Header",
                          [](middleware::Call& call, const middleware::Next& next) {
                            if (const std::string* hash = call.values.Get(kPayloadHash)) {
                              call.request.Header.Set("X-Amz-Content-Sha256", *hash);
                            }
                            return next(call);
                          });
}

Status SignHTTPRequestMiddleware::HandleFinalize(middleware::Call& call,
                                                 const middleware::Next& next) const {
  // Anonymous calls go on unsigned, before the payload hash is even looked for.
  if (IsAnonymous(credentialsProvider.get())) return next(call);
  const std::string* hash = call.values.Get(kPayloadHash);
  if (!hash || hash->empty()) {
    return std::unexpected(
        signing::Failure(errors::New("computed payload hash missing from context")));
  }
  auto creds = signing::Retrieve(call, *credentialsProvider);
  if (!creds) return std::unexpected(creds.error());
  const std::vector<SignerOptionFn> opt_fns = {
      signing::CallLogging<SignerOptions>(call, logSigning)};
  // Signing works on a copy that replaces the call's request only on success; a failure leaves the
  // request without half-set signing headers.
  HttpRequest signed_req = call.request;
  // Without a signer the request goes on unsigned, yet the credentials are still recorded for the
  // call.
  if (signer) {
    const auto service = call.values.GetOr(middleware::keys::kSigningName, std::string());
    const auto region = call.values.GetOr(middleware::keys::kSigningRegion, std::string());
    if (auto st = signer->SignHTTP(call.ctx, **creds, signed_req, *hash, service, region,
                                   now ? now() : Now(), opt_fns);
        !st) {
      return std::unexpected(signing::SignFailure(st.error()));
    }
  }
  call.values.Set(middleware::keys::kSigningCredentials, *creds);
  call.request = std::move(signed_req);
  signing::HandToMasks(call, (*creds)->AccessKeyID, (*creds)->SessionToken);
  return next(call);
}

middleware::Step SignHTTPRequestMiddleware::AsStep() const {
  return signing::StepOf(*this);
}

}  // namespace skelvane::sdk::v4
