#include "sdk/runtime/http_route.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <initializer_list>

#include "sdk/runtime/curl_library.h"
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

Result<HttpRequest> Redirected(const HttpRequest& from, std::string_view location) {
  std::string url;
  if (location.find("://") != std::string_view::npos &&
      location.find("://") < location.find_first_of("/?#")) {
    url = location;
  } else if (location.starts_with("//")) {
    url = from.Scheme + ":" + std::string(location);
  } else if (location.starts_with('/')) {
    url = from.Scheme + "://" + from.Host + std::string(location);
  } else {
    const std::string path = from.EscapedPath();
    url = from.Scheme + "://" + from.Host + path.substr(0, path.rfind('/') + 1) +
          std::string(location);
  }
  HttpRequest to = from;
  if (auto st = to.SetURL(url); !st) return std::unexpected(st.error());
  // The body (signature, passwords) would cross the network in the clear.
  if (EqualFold(from.Scheme, "https") && !EqualFold(to.Scheme, "https")) {
    return std::unexpected(errors::New("refusing a redirect from https to " + to.Scheme));
  }
  const std::string old_host = Hostname(from.Host), new_host = Hostname(to.Host);
  if (new_host != old_host && !new_host.ends_with("." + old_host)) {
    for (const char* h :
         {"Authorization", "Www-Authenticate", "Cookie", "Cookie2", "X-Ulmix-Authorization"}) {
      to.Header.Del(h);
    }
  }
  return to;
}

}  // namespace skelvane::sdk::transport
