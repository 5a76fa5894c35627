#include "sdk/skelvane/signer/v2/v2.h"

#include <algorithm>
#include <charconv>

#include "sdk/runtime/signing.h"
#include "sdk/runtime/strings.h"
#include "sdk/skelvane/signer/common.h"

namespace skelvane::sdk::signer::v2 {
namespace {

// The form values of the body, as a standard form parser reads them: only a POST, PUT or PATCH
// of type application/x-www-form-urlencoded carries them. `built` is the form the body was
// encoded from, when known, and saves parsing the body back; else the parsed form goes to
// `storage`.
Result<const form::Values*> BodyForm(const HttpRequest& req, const form::Values* built,
                                     form::Values& storage) {
  const bool has_body_method = req.Method == "POST" || req.Method == "PUT" || req.Method == "PATCH";
  auto ct = req.Header.Get("Content-Type");
  std::string_view type = ct ? *ct : std::string_view();
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  if (!has_body_method || !EqualFold(type, "application/x-www-form-urlencoded")) {
    return &storage;
  }
  if (built) return built;
  auto parsed = form::Parse(req.Body);
  if (!parsed) return std::unexpected(parsed.error());
  storage = std::move(*parsed);
  return &storage;
}

// Appends canonical-query text with "+" for each blank: a "%" there only starts an escape, so
// "%20" is exactly an escaped blank.
void AppendPlusForPercent20(std::string& out, std::string_view canonical) {
  while (!canonical.empty()) {
    const std::size_t pct = canonical.find('%');
    out.append(canonical.substr(0, pct));
    if (pct == std::string_view::npos) return;
    const std::string_view esc = canonical.substr(pct, 3);
    if (esc == "%20") {
      out += '+';
    } else {
      out += esc;
    }
    canonical.remove_prefix(pct + esc.size());
  }
}

// One parameter of the signed form: the form's own values, or one value the signer sets.
struct Param {
  std::string_view key;
  const std::vector<std::string>* values;  // null: `single`
  std::string_view single;
  // Where "key=first value" stands in the canonical query.
  std::size_t begin = 0, end = 0;

  std::string_view first() const {
    if (!values) return single;
    return values->empty() ? std::string_view() : std::string_view(values->front());
  }
};

std::string CanonicalQuery(const form::Values& form) {
  std::string out;
  for (const auto& [key, values] : form.Sorted()) {
    if (!out.empty()) out += '&';
    form::AppendEscapePercent20(out, key);
    out += '=';
    if (!values->empty()) form::AppendEscapePercent20(out, values->front());
  }
  return out;
}

}  // namespace

std::string StringToSign(const HttpRequest& req, const form::Values& form) {
  std::string sts = req.Method;
  sts += '\n';
  sts += req.Host;
  sts += '\n';
  sts += req.Path.empty() ? "/" : req.Path;
  sts += '\n';
  sts += CanonicalQuery(form);
  return sts;
}

Signer::Signer(SignerOptions options, std::function<SysTime()> now)
    : options_(std::move(options)), now_(std::move(now)) {}

Result<HttpRequest> Signer::Sign(const Context& ctx, const Credentials& creds,
                                 const HttpRequest& req,
                                 const std::vector<SignerOptionFn>& opt_fns) const {
  return Sign(ctx, creds, req, opt_fns, nullptr);
}

Result<HttpRequest> Signer::Sign(const Context& ctx, const Credentials& creds,
                                 const HttpRequest& req, const std::vector<SignerOptionFn>& opt_fns,
                                 const form::Values* body_form) const {
  SignerOptions opts = options_;
  for (const auto& fn : opt_fns) fn(opts);

  form::Values storage;
  auto body = BodyForm(req, body_form, storage);
  if (!body) return std::unexpected(body.error());
  const SysTime now = now_ ? now_() : Now();
  const std::string timestamp = timefmt::ISO8601Seconds(now);
  std::string signature;

  // The form's parameters and the ones the signer owns (which replace any the form held), merged
  // in byte order once; the canonical query and the new body are both written from this list.
  // "Signature" stays out of the canonical query.
  const Param owned[] = {{"AccessKeyId", nullptr, creds.AccessKeyID},
                         {"Signature", nullptr, {}},
                         {"SignatureMethod", nullptr, "HmacSHA256"},
                         {"SignatureVersion", nullptr, "2"},
                         {"Timestamp", nullptr, timestamp}};
  const auto is_owned = [&](std::string_view key) {
    return std::any_of(std::begin(owned), std::end(owned),
                       [&](const Param& p) { return p.key == key; });
  };
  std::vector<Param> params;
  {
    const auto sorted = (*body)->Sorted();
    params.reserve(sorted.size() + std::size(owned));
    const Param* own = std::begin(owned);
    for (const auto& [key, values] : sorted) {
      if (is_owned(key)) continue;
      for (; own != std::end(owned) && own->key < key; ++own) params.push_back(*own);
      params.push_back({key, values, {}});
    }
    for (; own != std::end(owned); ++own) params.push_back(*own);
  }

  HttpRequest out = req;
  out.Path = req.Path.empty() ? "/" : req.Path;
  out.RawPath.clear();
  std::string sts = out.Method;
  sts += '\n';
  sts += out.Host;
  sts += '\n';
  sts += out.Path;
  sts += '\n';
  sts.reserve(sts.size() + req.Body.size() + req.Body.size() / 4 + 256);
  bool first = true;
  for (Param& p : params) {
    if (p.key == "Signature") continue;
    if (!first) sts += '&';
    first = false;
    p.begin = sts.size();
    form::AppendEscapePercent20(sts, p.key);
    sts += '=';
    form::AppendEscapePercent20(sts, p.first());
    p.end = sts.size();
  }
  signature = Base64Encode(HmacSha256(creds.SecretAccessKey, sts));

  // The body escapes as the canonical query does but for blanks, so a parameter with one value
  // is copied from there instead of being escaped again.
  std::string& encoded = out.Body;
  encoded.clear();
  encoded.reserve(sts.size() + 64);
  const auto append = [&](std::string_view key, std::string_view value) {
    if (!encoded.empty()) encoded += '&';
    form::AppendEscape(encoded, key);
    encoded += '=';
    form::AppendEscape(encoded, value);
  };
  for (const Param& p : params) {
    if (p.key == "Signature") {
      append(p.key, signature);
    } else if (!p.values || p.values->size() == 1) {
      if (!encoded.empty()) encoded += '&';
      AppendPlusForPercent20(encoded, std::string_view(sts).substr(p.begin, p.end - p.begin));
    } else {
      for (const auto& v : *p.values) append(p.key, v);
    }
  }

  auto query = form::Parse(req.RawQuery);
  if (!query) return std::unexpected(errors::Wrap("failed to parse query string: ", query.error()));
  out.RawQuery = query->Encode();
  if (auto cl = out.Header.Get("Content-Length")) {
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), n);
    if (ec != std::errc() || ptr != cl->data() + cl->size()) {
      return std::unexpected(
          errors::New("invalid Content-Length value \"" + std::string(*cl) + "\""));
    }
    out.Header.Del("Content-Length");
  }
  out.ContentLength = static_cast<std::int64_t>(out.Body.size());

  if (opts.LogSigning && opts.Logger) {
    opts.Logger->Logf("DEBUG", SignatureLogMessage(kSignatureMask));
  }
  return out;
}

Status Signer::SignHTTP(const Context& ctx, const Credentials& creds, const HttpRequest& req,
                        const std::vector<SignerOptionFn>& opt_fns) const {
  auto signed_req = Sign(ctx, creds, req, opt_fns);
  if (!signed_req) return std::unexpected(signed_req.error());
  return {};
}

Status SignHTTPRequestMiddleware::HandleFinalize(middleware::Call& call,
                                                 const middleware::Next& next) const {
  if (IsAnonymous(credentialsProvider.get())) return next(call);
  auto creds = signing::Retrieve(call, *credentialsProvider);
  if (!creds) return std::unexpected(creds.error());
  const std::vector<SignerOptionFn> opt_fns = {
      signing::CallLogging<SignerOptions>(call, logSigning)};
  const auto* builtin = dynamic_cast<const Signer*>(signer.get());
  if (!builtin) {
    // Another signer may sign, but only the built-in one hands a signed request back.
    if (signer) {
      if (auto st = signer->SignHTTP(call.ctx, **creds, call.request, opt_fns); !st) {
        return std::unexpected(signing::SignFailure(st.error()));
      }
    }
    const std::string type = signer ? TypeNameOf(typeid(*signer)) : "<nil>";
    return std::unexpected(signing::Failure(errors::New("unexpected singner type " + type)));
  }
  // The serializer's form saves parsing the body back, as long as no step changed the body.
  const form::Values* built = nullptr;
  if (const auto* enc = call.values.Get(middleware::keys::kRequestForm);
      enc && *enc && (*enc)->body == call.request.Body) {
    built = &(*enc)->values;
  }
  auto signed_req = builtin->Sign(call.ctx, **creds, call.request, opt_fns, built);
  if (!signed_req) {
    return std::unexpected(signing::SignFailure(signed_req.error()));
  }
  call.values.Set(middleware::keys::kSigningCredentials, *creds);
  call.request = std::move(*signed_req);
  return next(call);
}

middleware::Step SignHTTPRequestMiddleware::AsStep() const {
  return signing::StepOf(*this);
}

}  // namespace skelvane::sdk::signer::v2
