/*
 * Turns the path template, query and headers of a request into a mutable copy, fills in bound
 * values, and writes the result back. The path is kept twice, plain and escaped, and each label is
 * replaced in both, so a "/" inside a value stays distinguishable from a separator. From comes
 * first, then the setters in any order, then Encode, which leaves the encoder unchanged.
 */
#include "sdk/runtime/rest.h"

#include <fmt/format.h>

#include <charconv>

#include "sdk/runtime/strings.h"

namespace skelvane::sdk::rest {

std::string EscapePath(std::string_view s, bool keep_slash) {
  std::string out = EscapePathDefault(s);
  if (keep_slash) return out;
  std::string escaped;
  escaped.reserve(out.size());
  // The default escaping leaves "/" alone, so a one-segment value needs this second pass: "a/b"
  // becomes "a%2Fb".
  for (char c : out) {
    if (c == '/') {
      escaped += "%2F";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

Result<Encoder> Encoder::From(const HttpRequest& req) {
  auto q = form::Parse(req.RawQuery);
  if (!q) return std::unexpected(errors::Wrap("failed to parse query string: ", q.error()));
  Encoder e;
  e.path_ = req.Path;
  e.raw_path_ = req.EscapedPath();
  e.query_ = std::move(*q);
  e.headers_ = req.Header;
  return e;
}

Status Encoder::SetURI(std::string_view name, std::string_view value) {
  if (value.empty()) {
    return std::unexpected(errors::New("input member " + std::string(name) + " must not be empty"));
  }
  // Doubled braces are literal to fmt: for the name Key this gives "{Key}", and the next line
  // "{Key+}". Neither contains the other, so searching for the plain form cannot hit a greedy
  // label.
  const std::string plain = fmt::format("{{{}}}", name);
  const std::string greedy = fmt::format("{{{}+}}", name);
  bool is_greedy = false;
  auto pos = path_.find(plain);
  if (pos == std::string::npos) {
    pos = path_.find(greedy);
    is_greedy = true;
  }
  if (pos == std::string::npos) {
    return std::unexpected(errors::New("label " + plain + " not found in path " + path_));
  }
  const std::string& label = is_greedy ? greedy : plain;
  path_.replace(pos, label.size(), value);
  // The escaped path escapes braces; find the label in either form.
  std::string escaped_label = EscapePathDefault(label);
  auto rpos = raw_path_.find(escaped_label);
  if (rpos != std::string::npos) {
    raw_path_.replace(rpos, escaped_label.size(), EscapePath(value, is_greedy));
  } else if ((rpos = raw_path_.find(label)) != std::string::npos) {
    raw_path_.replace(rpos, label.size(), EscapePath(value, is_greedy));
  }
  return {};
}

Status Encoder::Encode(HttpRequest& req) const {
  req.Path = path_;
  // RawPath is set only when default escaping of the path would not reproduce it: "x/y" in a plain
  // label gives "x%2Fy", which differs and is kept.
  req.RawPath = raw_path_ == EscapePathDefault(path_) ? "" : raw_path_;
  req.RawQuery = query_.Encode();
  Headers headers = headers_;
  if (auto cl = headers.Get("Content-Length"); cl && !cl->empty()) {
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), n);
    // from_chars stops at the first character that is not part of the number, so "12x" parses as
    // 12; comparing the end pointer rejects it.
    if (ec != std::errc() || ptr != cl->data() + cl->size()) {
      return std::unexpected(
          errors::New("invalid Content-Length value \"" + std::string(*cl) + "\""));
    }
    req.ContentLength = n;
    headers.Del("Content-Length");
  }
  req.Header = std::move(headers);
  return {};
}

}  // namespace skelvane::sdk::rest
