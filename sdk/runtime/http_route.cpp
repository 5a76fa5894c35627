#include "sdk/runtime/http_route.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <initializer_list>

#include "sdk/runtime/curl_library.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/sockets.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::transport {
namespace {

// The host of a Host value without its port: a name in lower case, an IPv6 address in its
// brackets.
std::string Hostname(std::string_view host) {
  if (host.starts_with('[')) return std::string(host.substr(0, host.find(']') + 1));
  return ToLower(host.substr(0, host.rfind(':')));
}

// The first of `names` that is set, with its value; nullopt when none is (an empty value is
// none).
std::optional<ProxyChoice> FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return ProxyChoice{name, v};
  }
  return std::nullopt;
}

}  // namespace

bool NoProxyNames(std::string_view entry, const std::string& host) {
  const auto address = AddressOf(host);
  if (address) {
    const std::size_t slash = entry.find('/');
    const auto block = AddressOf(std::string(entry.substr(0, slash)));
    if (!block) return false;
    const bool v4 = std::string(entry.substr(0, slash)).find(':') == std::string::npos;
    int bits = 128;
    if (slash != std::string_view::npos) {
      const std::string_view b = entry.substr(slash + 1);
      if (std::from_chars(b.data(), b.data() + b.size(), bits).ec != std::errc() || bits < 0 ||
          bits > (v4 ? 32 : 128)) {
        return false;
      }
      if (v4) bits += 96;
    }
    for (int i = 0; i < bits; ++i) {
      const unsigned mask = 0x80u >> (i % 8);
      if (((*address)[i / 8] & mask) != ((*block)[i / 8] & mask)) return false;
    }
    return true;
  }
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.ends_with('.')) entry.remove_suffix(1);
  std::string_view name = host;
  if (name.ends_with('.')) name.remove_suffix(1);
  if (entry.empty()) return false;
  const std::string e = ToLower(entry);
  return name == e ||
         (name.size() > e.size() && name.ends_with(e) && name[name.size() - e.size() - 1] == '.');
}

std::optional<ProxyChoice> ProxyOf(std::string_view scheme, std::string_view host_and_port) {
  std::string host = Hostname(host_and_port);
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  if (const auto no_proxy = FirstSet({"no_proxy", "NO_PROXY"})) {
    std::string_view list = no_proxy->setting;
    const auto blank = [](char c) { return c == ',' || c == ' ' || c == '\t'; };
    while (!list.empty()) {
      while (!list.empty() && blank(list.front())) list.remove_prefix(1);
      std::size_t n = 0;
      while (n < list.size() && !blank(list[n])) ++n;
      const std::string_view entry = list.substr(0, n);
      list.remove_prefix(n);
      if (entry == "*" || (!entry.empty() && NoProxyNames(entry, host))) return std::nullopt;
    }
  }
  return EqualFold(scheme, "https")
             ? FirstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
             : FirstSet({"http_proxy", "all_proxy", "ALL_PROXY"});
}

void ReadProxy(const CurlLibrary& curl, ProxyChoice& proxy) {
  static constexpr std::string_view kSchemes[] = {"http",    "https",  "socks",  "socks4",
                                                  "socks4a", "socks5", "socks5h"};
  CURLU* u = curl.url();
  if (u == nullptr) return;  // nothing to judge with: libcurl's own failure says what
  const auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* got = nullptr;
    if (curl.url_get(u, which, &got, 0) != CURLUE_OK || got == nullptr) return std::nullopt;
    std::string out(got);
    curl.free(got);
    return out;
  };
  proxy.readable = curl.url_set(u, CURLUPART_URL, proxy.setting.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) == CURLUE_OK;
  const std::optional<std::string> scheme = proxy.readable ? part(CURLUPART_SCHEME) : std::nullopt;
  if (proxy.readable && scheme) {
    proxy.readable =
        std::ranges::any_of(kSchemes, [&](std::string_view s) { return EqualFold(s, *scheme); });
  }
  const std::optional<std::string> host = proxy.readable ? part(CURLUPART_HOST) : std::nullopt;
  if (scheme && host) {
    // Without a port in the setting libcurl goes to 1080 (443 for an https proxy).
    const std::string port =
        part(CURLUPART_PORT).value_or(EqualFold(*scheme, "https") ? "443" : "1080");
    proxy.read_as = ToLower(*scheme) + "://" + *host + ":" + port;
    proxy.credentials = part(CURLUPART_USER).has_value();
  }
  curl.url_cleanup(u);
}

std::string RouteOf(const HttpRequest& req, const std::optional<ProxyChoice>& proxy) {
  std::string out = req.Scheme + "://" + ToLower(req.Host);
  if (proxy) out += " via " + proxy->setting;
  return out;
}

namespace {

// The origin of a URL as libcurl goes to it: its scheme and host in lower case (an IPv6 address
// in its brackets) and its port (the scheme's own where none is named).
struct Origin {
  std::string scheme, host;
  unsigned port = 0;
  std::string Text() const { return scheme + "://" + host + ":" + std::to_string(port); }
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The origin of `scheme` and the authority `authority` ("host", "host:port", "[v6]:port"), or
// nullopt where it is none that every reader takes alike: a host of letters, digits, "-", "."
// and "_" (or an IPv6 address of hex digits, ":" and "."), a port of digits within 1 to 65535.
std::optional<Origin> OriginOf(std::string_view scheme, std::string_view authority) {
  Origin out;
  out.scheme = ToLower(scheme);
  // Another scheme has no port of its own here: it is another origin whatever it names.
  if (out.scheme == "https") out.port = 443;
  if (out.scheme == "http") out.port = 80;
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
    const std::string_view address = host.substr(1, host.size() - 2);
    if (address.empty() || !std::ranges::all_of(address, [](char c) {
          return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
                 c == '.';
        })) {
      return std::nullopt;
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (host.empty() || !std::ranges::all_of(host, [](char c) {
          return IsLetter(c) || IsDigit(c) || c == '-' || c == '.' || c == '_';
        })) {
      return std::nullopt;
    }
  }
  if (!port.empty()) {
    // ":" and 1 to 5 digits.
    port.remove_prefix(1);
    unsigned n = 0;
    if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, IsDigit) ||
        std::from_chars(port.data(), port.data() + port.size(), n).ec != std::errc() || n == 0 ||
        n > 65535) {
      return std::nullopt;
    }
    out.port = n;
  }
  out.host = ToLower(host);
  return out;
}

// A Location as an error shows it: its user information masked (from the authority's start to
// the last "@"), a byte that is no printable ASCII %-encoded, a signing field's value masked, at
// most 200 bytes.
std::string Shown(std::string_view location) {
  std::string out;
  const std::size_t scheme = location.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t at = location.rfind('@');
  for (std::size_t i = 0; i < location.size() && out.size() < 200; ++i) {
    if (at != std::string_view::npos && at >= start && i >= start && i < at) {
      if (i == start) out += kMask;
      continue;
    }
    const auto c = static_cast<unsigned char>(location[i]);
    if (c <= 0x20 || c >= 0x7f) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  if (out.size() >= 200) out += "...";
  return MaskSigningFields(out);
}

// Why a redirect to `location` from the request `from` is not followed, or "" with `path_query`
// set to the path (and "?" query) that it leads to on the same origin.
std::string Judge(const HttpRequest& from, std::string_view location, std::string& path_query) {
  // Whatever reader parses it, a byte that is no printable ASCII may end it early (a NUL ends
  // libcurl's C string), be skipped, or be read otherwise; a "\" is a "/" to some readers.
  if (!std::ranges::all_of(location, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != '\\';
      })) {
    return "it holds a control byte, a blank, a backslash or a byte beyond ASCII";
  }
  location = location.substr(0, location.find('#'));
  // A scheme: a letter, then letters, digits, "+", "-" and ".", and a ":" before any "/" or "?".
  std::size_t colon = location.find_first_of(":/?");
  const bool has_scheme = colon != std::string_view::npos && colon > 0 && location[colon] == ':' &&
                          IsLetter(location[0]) &&
                          std::ranges::all_of(location.substr(0, colon), [](char c) {
                            return IsLetter(c) || IsDigit(c) || c == '+' || c == '-' || c == '.';
                          });
  std::string_view scheme = from.Scheme, rest = location;
  if (has_scheme) {
    scheme = location.substr(0, colon);
    rest = location.substr(colon + 1);
    if (!rest.starts_with("//")) return "it is no URL with a host";
  }
  const std::optional<Origin> signed_for = OriginOf(from.Scheme, from.Host);
  if (!signed_for) return "the request's own host cannot be read";
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = std::min(rest.find_first_of("/?"), rest.size());
    const std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    if (authority.find('@') != std::string_view::npos) return "it holds user information";
    const std::optional<Origin> to = OriginOf(scheme, authority);
    if (!to) return "its host cannot be read";
    if (to->scheme != signed_for->scheme) return "another scheme";
    if (to->host != signed_for->host) return "another host";
    if (to->port != signed_for->port) return "another port";
    path_query = rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
    return "";
  }
  // A reference within the origin: an absolute path, a query on the request's path, or a path
  // relative to the request's ("/" where it has none).
  if (rest.starts_with('/')) {
    path_query = rest;
    return "";
  }
  std::string base = from.EscapedPath();
  if (base.empty()) base = "/";
  if (rest.starts_with('?')) {
    path_query = base + std::string(rest);
    return "";
  }
  path_query = base.substr(0, base.rfind('/') + 1) + std::string(rest);
  return "";
}

}  // namespace

Result<HttpRequest> Redirected(const HttpRequest& from, int status, std::string_view location) {
  std::string path_query;
  std::string why = Judge(from, location, path_query);
  HttpRequest to = from;
  if (why.empty()) {
    if (auto st = to.SetURL(from.Scheme + "://" + from.Host + path_query); !st) {
      why = "it is no URL that can be read";
    }
  }
  if (!why.empty()) {
    const std::optional<Origin> signed_for = OriginOf(from.Scheme, from.Host);
    return std::unexpected(errors::New(fmt::format(
        "refused the redirect of its {} answer to \"{}\" ({}): a request goes only to the host "
        "it was signed for, {}, and nothing was sent there",
        status, Shown(location), why,
        signed_for ? signed_for->Text() : from.Scheme + "://" + from.Host)));
  }
  return to;
}

}  // namespace skelvane::sdk::transport
