/*
 * Looks up and edits request headers, splits and rebuilds request URLs, and picks the client that
 * sends them. Headers sit in one ordered list, scanned from the front with names compared without
 * case. SetURL stores the path decoded, and URL() joins the parts again through EscapedPath, with
 * RawPath carrying a spelling that decoding would lose.
 */
#include "sdk/runtime/http.h"

#include <algorithm>

#include "sdk/runtime/strings.h"

namespace skelvane::sdk {

// The view points into the stored entry, so a later Set, Add or Del may leave it dangling.
std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (EqualFold(e.name, name)) return std::string_view(e.value);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const Entry& e : entries_) {
    if (EqualFold(e.name, name)) out.emplace_back(e.value);
  }
  return out;
}

// The first match keeps its position and spelling: Set("HOST", "b") on a list holding "Host: a"
// leaves "Host: b".
void Headers::Set(std::string_view name, std::string value) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return EqualFold(e.name, name); });
  if (it == entries_.end()) {
    entries_.push_back({std::string(name), std::move(value)});
    return;
  }
  it->value = std::move(value);
  // Drop the later values of the same name.
  auto next = std::next(it);
  entries_.erase(
      std::remove_if(next, entries_.end(), [&](const Entry& e) { return EqualFold(e.name, name); }),
      entries_.end());
}

void Headers::Add(std::string_view name, std::string value) {
  entries_.push_back({std::string(name), std::move(value)});
}

void Headers::Del(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return EqualFold(e.name, name); });
}

// Fields are assigned only after every check has passed, so a failed call leaves the request as it
// was.
Status HttpRequest::SetURL(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) {
    return std::unexpected(errors::New("invalid URL \"" + std::string(url) + "\": missing scheme"));
  }
  std::string scheme(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  // The fragment goes first, since a "?" after "#" belongs to the fragment and must not start a
  // query.
  auto frag = rest.find('#');
  if (frag != std::string_view::npos) rest = rest.substr(0, frag);
  std::string_view query;
  auto q = rest.find('?');
  if (q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  auto slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (host.empty()) {
    return std::unexpected(errors::New("invalid URL \"" + std::string(url) + "\": missing host"));
  }
  auto unescaped = PercentDecode(path);
  if (!unescaped) {
    return std::unexpected(errors::New("invalid URL escape in path \"" + std::string(path) + "\""));
  }
  Scheme = std::move(scheme);
  Host = std::string(host);
  Path = std::move(*unescaped);
  // "/a%2Fb" decodes to "/a/b", which escapes back to "/a/b", so the original text is kept here;
  // "/a/b" itself leaves RawPath empty.
  RawPath = EscapePathDefault(Path) == path ? "" : std::string(path);
  RawQuery = std::string(query);
  return {};
}

bool HttpRequest::MayChangeState() const {
  switch (Effect) {
    case RequestEffect::kRead:
      return false;
    case RequestEffect::kWrite:
      return true;
    case RequestEffect::kByMethod:
      break;
  }
  // Reached only for kByMethod; the comparison is case-sensitive.
  return Method != "GET" && Method != "HEAD";
}

std::int64_t HttpRequest::BodySize() const {
  return BodyStream ? BodyStream->Size() : static_cast<std::int64_t>(Body.size());
}

std::string HttpRequest::EscapedPath() const {
  // RawPath wins over Path, so code that changes Path after SetURL must also clear or update
  // RawPath.
  if (!RawPath.empty()) return RawPath;
  return EscapePathDefault(Path);
}

std::shared_ptr<HttpClient> ResolveHttpClient(std::shared_ptr<HttpClient> given,
                                              std::string_view defaults_mode) {
  if (given && !DefaultHttpClientOptions(*given)) return given;
  if (!given) given = DefaultHttpClient();
  static constexpr std::pair<std::string_view, int> kTimeoutMs[] = {
      {"in-region", 1100}, {"cross-region", 3100}, {"standard", 3100}, {"mobile", 30000}};
  for (const auto& [mode, ms] : kTimeoutMs) {
    if (mode != defaults_mode) continue;
    // Starting from a copy keeps the other settings, such as MaxAnswerBytes and Record, and leaves
    // the given client, which others may share, unchanged.
    HttpClientOptions options = *DefaultHttpClientOptions(*given);
    options.ConnectTimeout = options.TLSHandshakeTimeout = std::chrono::milliseconds(ms);
    return NewDefaultHttpClient(options);
  }
  // A mode outside the table keeps the client's own timeouts.
  return given;
}

std::string HttpRequest::URL() const {
  std::string out = Scheme + "://" + Host + EscapedPath();
  if (!RawQuery.empty()) out += "?" + RawQuery;
  return out;
}

}  // namespace skelvane::sdk
