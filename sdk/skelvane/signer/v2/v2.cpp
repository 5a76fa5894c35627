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

// Appends body text as canonical-query text: the two escape alike but for a blank, "+" in the
// body and "%20" here; a "+" of the value itself is "%2B" in both.
void AppendPlusAsPercent20(std::string& out, std::string_view body) {
  for (;;) {
    const std::size_t plus = body.find('+');
    out.append(body.substr(0, plus));
    if (plus == std::string_view::npos) return;
    out += "%20";
    body.remove_prefix(plus + 1);
  }
}

// A parameter the signer sets, with its value.
struct Param {
  std::string_view key;
  std::string_view single;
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
  HttpRequest out = req;
  if (auto st = SignInPlace(ctx, creds, out, opt_fns, body_form); !st) {
    return std::unexpected(std::move(st.error()));
  }
  return out;
}

Status Signer::SignInPlace(const Context&, const Credentials& creds, HttpRequest& req,
                           const std::vector<SignerOptionFn>& opt_fns,
                           const form::Values* body_form, const form::Encoded* sealed) const {
  SignerOptions opts = options_;
  for (const auto& fn : opt_fns) fn(opts);

  // What can fail is read first, so that a failure leaves the request as it was.
  form::Values storage;
  auto body = BodyForm(req, body_form, storage);
  if (!body) return std::unexpected(body.error());
  std::string raw_query;
  if (!req.RawQuery.empty()) {
    auto query = form::Parse(req.RawQuery);
    if (!query) {
      return std::unexpected(errors::Wrap("failed to parse query string: ", query.error()));
    }
    raw_query = query->Encode();
  }
  if (auto cl = req.Header.Get("Content-Length")) {
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), n);
    if (ec != std::errc() || ptr != cl->data() + cl->size()) {
      return std::unexpected(
          errors::New("invalid Content-Length value \"" + std::string(*cl) + "\""));
    }
  }

  const SysTime now = now_ ? now_() : Now();
  const std::string timestamp = timefmt::ISO8601Seconds(now);

  const Param owned[] = {{"AccessKeyId", creds.AccessKeyID},
                         {"Signature", {}},
                         {"SignatureMethod", "HmacSHA256"},
                         {"SignatureVersion", "2"},
                         {"Timestamp", timestamp}};
  const auto is_owned = [&](std::string_view key) {
    return std::any_of(std::begin(owned), std::end(owned),
                       [&](const Param& p) { return p.key == key; });
  };
  // The form in wire order: the sealed one's list, or sorted here. A sealed form's body holds
  // each parameter's escaped text already ("key=value", one per value, joined by "&": a "&" of a
  // key or value is escaped), so that text is copied instead of escaping it again.
  form::SortedForm own_order;
  const form::SortedForm* sorted = &own_order;
  std::string_view escaped;
  if (sealed && *body == &sealed->values && !sealed->sorted.empty() && sealed->body == req.Body) {
    sorted = &sealed->sorted;
    escaped = sealed->body;
  } else {
    own_order = (*body)->Sorted();
  }

  req.Path = req.Path.empty() ? "/" : req.Path;
  req.RawPath.clear();

  // One pass over the form and the parameters the signer owns (which replace any the form
  // held), merged in byte order, writes the body and the canonical query together: each
  // parameter's text goes into the body ("key=value&") and its first value from there into the
  // canonical query. "Signature" stays out of the canonical query; its place in the body is kept
  // and filled once the signature is known.
  std::string sts = req.Method;
  sts += '\n';
  sts += req.Host;
  sts += '\n';
  sts += req.Path;
  sts += '\n';
  const std::size_t room = req.Body.size() + req.Body.size() / 8 + 256;
  sts.reserve(sts.size() + room);
  std::string encoded;
  encoded.reserve(room);
  std::size_t signature_at = 0;
  bool first = true;
  // `pairs`: the parameter's "key=value" texts joined by "&", the first `first_size` bytes its
  // first value's.
  const auto write = [&](std::string_view pairs, std::size_t first_size) {
    if (!first) sts += '&';
    first = false;
    AppendPlusAsPercent20(sts, pairs.substr(0, first_size));
    encoded += pairs;
    encoded += '&';
  };
  const auto escape = [&](std::string_view key, std::string_view value) {
    form::AppendEscape(encoded, key);
    encoded += '=';
    form::AppendEscape(encoded, value);
  };
  // Escapes one pair into the body and copies it into the canonical query.
  const auto write_escaped = [&](std::string_view key, std::string_view value) {
    const std::size_t begin = encoded.size();
    escape(key, value);
    if (!first) sts += '&';
    first = false;
    AppendPlusAsPercent20(sts, std::string_view(encoded).substr(begin));
    encoded += '&';
  };
  const auto write_owned = [&](const Param& p) {
    if (p.key == "Signature") {
      signature_at = encoded.size();
    } else {
      write_escaped(p.key, p.single);
    }
  };
  const Param* own = std::begin(owned);
  std::size_t cursor = 0;  // in `escaped`
  for (const auto& [key, values] : *sorted) {
    // This key's pairs in the sealed body: one per value.
    std::string_view pairs;
    std::size_t first_size = 0;
    if (!escaped.empty() && !values->empty()) {
      std::size_t end = cursor;
      for (std::size_t i = 0; i < values->size(); ++i) {
        end = std::min(escaped.find('&', end), escaped.size());
        if (i == 0) first_size = end - cursor;
        if (i + 1 < values->size()) ++end;
      }
      pairs = escaped.substr(cursor, end - cursor);
      cursor = end + 1;
    }
    if (is_owned(key)) continue;
    for (; own != std::end(owned) && own->key < key; ++own) write_owned(*own);
    if (pairs.empty()) {
      // Escaped here: the first value (or "" for a key without one) into both, the others
      // into the body.
      write_escaped(key, values->empty() ? std::string_view() : std::string_view(values->front()));
      for (std::size_t i = 1; i < values->size(); ++i) {
        escape(key, (*values)[i]);
        encoded += '&';
      }
    } else {
      write(pairs, first_size);
    }
  }
  for (; own != std::end(owned); ++own) write_owned(*own);
  std::string signature = "Signature=";
  form::AppendEscape(signature, Base64Encode(HmacSha256(creds.SecretAccessKey, sts)));
  signature += '&';
  encoded.insert(signature_at, signature);
  encoded.pop_back();  // the last "&"

  req.Body = std::move(encoded);
  req.RawQuery = std::move(raw_query);
  req.Header.Del("Content-Length");
  req.ContentLength = static_cast<std::int64_t>(req.Body.size());

  if (opts.LogSigning && opts.Logger) {
    opts.Logger->Logf("DEBUG", SignatureLogMessage(kSignatureMask));
  }
  return {};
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
  const form::Encoded* sealed = nullptr;
  if (const auto* enc = call.values.Get(middleware::keys::kRequestForm);
      enc && *enc && (*enc)->body == call.request.Body) {
    sealed = enc->get();
  }
  if (auto st = builtin->SignInPlace(call.ctx, **creds, call.request, opt_fns,
                                     sealed ? &sealed->values : nullptr, sealed);
      !st) {
    return std::unexpected(signing::SignFailure(st.error()));
  }
  call.values.Set(middleware::keys::kSigningCredentials, *creds);
  return next(call);
}

middleware::Step SignHTTPRequestMiddleware::AsStep() const {
  return signing::StepOf(*this);
}

}  // namespace skelvane::sdk::signer::v2
