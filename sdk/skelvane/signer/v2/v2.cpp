#include "sdk/skelvane/signer/v2/v2.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Hands body text to `sign` as canonical-query text: the two escape alike but for a blank, "+"
// in the body and "%20" here; a "+" of the value itself is "%2B" in both.
template <class Sign>
void ForEachPlusAsPercent20(std::string_view body, const Sign& sign) {
  for (;;) {
    const std::size_t plus = body.find('+');
    sign(body.substr(0, plus));
    if (plus == std::string_view::npos) return;
    sign("%20");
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
                           const form::Values* body_form, const form::Encoded* sealed,
                           std::string* signature) const {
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
  // Nearly every key of the form differs from the owned ones in its size or first byte: those
  // are told apart without comparing the rest.
  const auto is_owned = [&](std::string_view key) {
    return std::any_of(std::begin(owned), std::end(owned), [&](const Param& p) {
      return p.key.size() == key.size() && !key.empty() && p.key[0] == key[0] && p.key == key;
    });
  };
  const auto before = [](std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0]) {
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    }
    return a < b;
  };
  // The form in wire order with its escaped text: the sealed one's, or sorted and escaped here
  // (each parameter escaped once). The body and the canonical query are then both made of
  // that text: the form's pairs in order, the parameters the signer owns (which replace any the
  // form held) merged in at their places, and for the canonical query only each key's first
  // pair, a blank as "%20" instead of "+", and no "Signature".
  form::SortedForm own_order;
  std::vector<form::PairSpan> own_spans;
  const std::vector<form::PairSpan>* spans = &own_spans;
  std::string own_body;
  std::string_view escaped;
  const bool use_sealed =
      sealed && *body == &sealed->values && !sealed->spans.empty() && sealed->body == req.Body;
  if (use_sealed) {
    spans = &sealed->spans;
    escaped = sealed->body;
  } else {
    own_order = (*body)->Sorted();
    own_body = form::EncodeSorted(own_order, &own_spans);
    escaped = own_body;
  }

  req.Path = req.Path.empty() ? "/" : req.Path;
  req.RawPath.clear();

  // The body in pieces, in order, each whole pairs: runs of the form's text that go into both
  // texts alike stay one piece. The pairs of the owned parameters are escaped into a text of
  // their own.
  enum class Source : std::uint8_t { kForm, kOwned, kSignature };
  struct Piece {
    Source source;
    std::size_t begin, size;
    bool signs = true;  // also in the canonical query
  };
  std::vector<Piece> pieces;
  pieces.reserve(16);
  // The owned pairs, then the signature's: room for them at once.
  std::string owned_pairs;
  owned_pairs.reserve(256);
  std::size_t run_begin = 0, run_end = 0;  // a run of the form's text not yet a piece
  bool run_open = false;
  const auto flush = [&] {
    if (run_open) pieces.push_back({Source::kForm, run_begin, run_end - run_begin});
    run_open = false;
  };
  const auto add_pair = [&](std::string_view key, std::string_view value) {
    flush();
    // Each after an "&" of its own, which the canonical query takes with it.
    owned_pairs += '&';
    const std::size_t begin = owned_pairs.size();
    form::AppendEscape(owned_pairs, key);
    owned_pairs += '=';
    form::AppendEscape(owned_pairs, value);
    pieces.push_back({Source::kOwned, begin, owned_pairs.size() - begin});
  };
  const auto add_owned = [&](const Param& p) {
    if (p.key == "Signature") {
      flush();
      pieces.push_back({Source::kSignature, 0, 0, false});
    } else {
      add_pair(p.key, p.single);
    }
  };
  const Param* own = std::begin(owned);
  for (std::size_t i = 0; i < spans->size(); ++i) {
    const form::PairSpan& span = (*spans)[i];
    const std::string_view key = span.key;
    if (is_owned(key)) {
      flush();
      continue;
    }
    for (; own != std::end(owned) && before(own->key, key); ++own) add_owned(*own);
    if (span.begin == span.end) {
      add_pair(key, "");  // a key without a value goes out bare
    } else if (span.first_end != span.end) {
      // A key's later values are in the body only.
      flush();
      pieces.push_back({Source::kForm, span.begin, span.first_end - span.begin});
      pieces.push_back({Source::kForm, span.first_end + 1, span.end - span.first_end - 1, false});
    } else if (run_open && run_end + 1 == span.begin) {
      run_end = span.end;
    } else {
      flush();
      run_begin = span.begin;
      run_end = span.end;
      run_open = true;
    }
  }
  flush();
  for (; own != std::end(owned); ++own) add_owned(*own);

  std::size_t signature_at = 0;  // in owned_pairs, once the MAC is known
  const auto text = [&](const Piece& p) -> std::string_view {
    switch (p.source) {
      case Source::kForm:
        return escaped.substr(p.begin, p.size);
      case Source::kOwned:
        return std::string_view(owned_pairs).substr(p.begin, p.size);
      case Source::kSignature:
        break;
    }
    return std::string_view(owned_pairs).substr(signature_at);
  };

  HmacSha256Stream mac(creds.SecretAccessKey);
  const auto sign = [&mac](std::string_view part) { mac.Update(part); };
  // The lines before the query in one piece when they are short, as they are.
  char head[256];
  const std::size_t head_size = req.Method.size() + req.Host.size() + req.Path.size() + 3;
  if (head_size <= sizeof head) {
    char* w = head;
    for (std::string_view line :
         {std::string_view(req.Method), std::string_view(req.Host), std::string_view(req.Path)}) {
      std::memcpy(w, line.data(), line.size());
      w += line.size();
      *w++ = '\n';
    }
    sign({head, head_size});
  } else {
    for (std::string_view part :
         {std::string_view(req.Method), std::string_view("\n"), std::string_view(req.Host),
          std::string_view("\n"), std::string_view(req.Path), std::string_view("\n")}) {
      sign(part);
    }
  }
  // Between two pieces an "&": the byte before a piece of the form's text or of an owned pair
  // is one, so it goes in with the piece.
  bool first = true;
  for (const Piece& p : pieces) {
    if (!p.signs) continue;
    const std::string_view piece = text(p);
    if (first) {
      ForEachPlusAsPercent20(piece, sign);
      first = false;
    } else if ((p.source == Source::kOwned || (p.source == Source::kForm && p.begin > 0)) &&
               piece.data()[-1] == '&') {
      ForEachPlusAsPercent20({piece.data() - 1, piece.size() + 1}, sign);
    } else {
      sign("&");
      ForEachPlusAsPercent20(piece, sign);
    }
  }
  signature_at = owned_pairs.size();
  owned_pairs += "Signature=";
  std::string mac_text = Base64Encode(mac.Final());
  form::AppendEscape(owned_pairs, mac_text);
  if (signature) *signature = std::move(mac_text);

  std::size_t size = 0;
  for (const Piece& p : pieces) size += text(p).size() + 1;
  std::string encoded;
  encoded.reserve(size);
  for (const Piece& p : pieces) {
    if (&p != &pieces.front()) encoded += '&';
    encoded += text(p);
  }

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
  std::string signature;
  if (auto st = builtin->SignInPlace(call.ctx, **creds, call.request, opt_fns,
                                     sealed ? &sealed->values : nullptr, sealed, &signature);
      !st) {
    return std::unexpected(signing::SignFailure(st.error()));
  }
  call.values.Set(middleware::keys::kSigningCredentials, *creds);
  signing::HandToMasks(call, (*creds)->AccessKeyID, (*creds)->SessionToken, signature);
  return next(call);
}

middleware::Step SignHTTPRequestMiddleware::AsStep() const {
  return signing::StepOf(*this);
}

}  // namespace skelvane::sdk::signer::v2
