#include "provider/skelvane/client/reach.h"

#include <fmt/format.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/strings.h"

namespace skelvane::provider {
namespace {

// The first of `names` that is set, with its value; nullopt when none is (libcurl takes an empty
// value as none).
std::optional<std::pair<std::string, std::string>> FirstSet(
    std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return std::pair<std::string, std::string>(name, v);
  }
  return std::nullopt;
}

// The authority of a URL ("user@host:port" of "scheme://user@host:port/path"); a URL without a
// scheme is taken as starting with it, as libcurl takes a proxy named "host:port".
std::string_view Authority(std::string_view url) {
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  return url.substr(0, url.find_first_of("/?#"));
}

// The host of `url`, lower case, without its user part and port.
std::string HostOf(std::string_view url) {
  std::string_view host = Authority(url);
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.starts_with('[')) return sdk::ToLower(host.substr(0, host.find(']') + 1));
  return sdk::ToLower(host.substr(0, host.find(':')));
}

// Whether a no_proxy list names `host`: "*", the host itself, or a domain it is in.
bool Listed(std::string_view list, const std::string& host) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (entry == "*") return true;
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.empty()) continue;
    const std::string e = sdk::ToLower(entry);
    if (host == e || (host.size() > e.size() && host.ends_with("." + e))) return true;
  }
  return false;
}

// The URL the transport tried, as its failure quotes it (`POST "https://...": ...`).
std::string TriedUrl(std::string_view text) {
  const size_t start = text.find("\"http");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find('"', start + 1);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(start + 1, end - start - 1));
}

}  // namespace

std::optional<ProxyInUse> ProxyFor(std::string_view url) {
  const std::string host = HostOf(url);
  if (const auto no_proxy = FirstSet({"no_proxy", "NO_PROXY"});
      no_proxy && Listed(no_proxy->second, host)) {
    return std::nullopt;
  }
  const bool https = sdk::ToLower(url.substr(0, 8)) == "https://";
  const auto proxy = https ? FirstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                           : FirstSet({"http_proxy", "all_proxy", "ALL_PROXY"});
  if (!proxy) return std::nullopt;
  return ProxyInUse{proxy->first, sdk::WithoutUserInfo(proxy->second)};
}

std::string ReachAdvice(const sdk::Error& err, std::string_view region_setting,
                        std::string_view region_env) {
  if (!sdk::errors::NeverSent(err)) return {};
  const std::string text = err.message();
  const std::string url = TriedUrl(text);
  const std::string endpoint = url.empty() ? "the cloud's endpoint" : url;
  const auto proxy = ProxyFor(url);
  const std::string from = proxy ? fmt::format("the proxy {} (from the environment variable {})",
                                               proxy->url, proxy->variable)
                                 : std::string("the proxy");
  if (text.contains("CONNECT tunnel failed") || text.contains("after CONNECT")) {
    return sdk::MaskProxyCredentials(fmt::format(
        "Nothing was sent: {} refused to open a tunnel to {}. The proxy comes from the "
        "environment variables https_proxy or HTTPS_PROXY (else all_proxy or ALL_PROXY), and the "
        "hosts that no_proxy or NO_PROXY lists are reached without it: let the proxy allow the "
        "endpoint's host, list the host in NO_PROXY, or unset the proxy variables.",
        from, endpoint));
  }
  if (text.contains("Unsupported proxy syntax") || text.contains("Unsupported proxy scheme")) {
    return sdk::MaskProxyCredentials(fmt::format(
        "Nothing was sent: the transport could not read the proxy setting{}. A user name or "
        "password in a proxy URL must be %-encoded (\"/\" as %2F, \"#\" as %23, \"?\" as %3F, "
        "\"@\" as %40, a blank as %20), and its scheme must be one the transport knows (http, "
        "https, socks4, socks4a, socks5 or socks5h).",
        proxy ? fmt::format(" of the environment variable {}", proxy->variable) : std::string()));
  }
  const char* why = text.contains("Couldn't connect to server") ? "the connection was refused"
                    : text.contains("Could not resolve host")   ? "its host name does not resolve"
                    : text.contains("Could not resolve proxy")
                        ? "the proxy's host name does not resolve"
                        : nullptr;
  if (why == nullptr) return {};
  const char* set_domain = std::getenv("SKELVANE_API_DOMAIN");
  std::string out = fmt::format(
      "Nothing was sent: {} could not be reached ({}). Its host is made of the region ({} in the "
      "provider block, or else the environment variable {}) and the API domain \"{}\" (the "
      "environment variable SKELVANE_API_DOMAIN{}).",
      endpoint, why, region_setting, region_env, sdk::internal::APIDomain(),
      set_domain != nullptr && *set_domain != '\0' ? "" : ", not set: the default");
  if (proxy) {
    out += fmt::format(
        " The call was to go through {}: it may be the proxy that cannot be reached. Check it, "
        "or list the endpoint's host in NO_PROXY to reach it directly.",
        from);
  } else {
    out +=
        " No proxy was in use (https_proxy, HTTPS_PROXY, all_proxy and ALL_PROXY are not set, "
        "or NO_PROXY lists the host).";
  }
  // Composed of settings and of the transport's text: no proxy's user information in either.
  return sdk::MaskProxyCredentials(out);
}

}  // namespace skelvane::provider
