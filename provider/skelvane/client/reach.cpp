#include "provider/skelvane/client/reach.h"

#include <fmt/format.h>

#include <cstdlib>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/strings.h"

namespace skelvane::provider {
namespace {

// How a user name and password go into a proxy variable.
constexpr std::string_view kEncoded =
    "%-encoded (\"/\" as %2F, \"#\" as %23, \"?\" as %3F, \"@\" as %40, \"%\" as %25, \":\" in a "
    "user name as %3A, a blank as %20)";

// The advice for a proxy that answered the tunnel request with 407: it wants credentials, or
// turned down those the proxy setting gave (which it never shows).
std::string CredentialsAdvice(const sdk::TransportError& t, const std::string& from,
                              const std::string& endpoint) {
  const std::string variable = t.ProxyVariable.empty() ? "https_proxy" : t.ProxyVariable;
  // The transport gives a proxy its credentials as Basic ones only.
  if (!t.ProxyAuth.empty() && !sdk::ToLower(t.ProxyAuth).contains("basic")) {
    return fmt::format(
        "Nothing was sent: {} asks for credentials by {} to open a tunnel to {}, and the "
        "transport gives a proxy its credentials (the user information of the environment "
        "variable {}) by Basic only. Let the proxy take Basic credentials, or reach the endpoint "
        "without it: list the endpoint's host in NO_PROXY.",
        from, t.ProxyAuth, endpoint, variable);
  }
  if (!t.ProxyCredentials) {
    return fmt::format(
        "Nothing was sent: {} asked for credentials to open a tunnel to {}, and the proxy setting "
        "gives none. Give the proxy's user name and password as the user information of the "
        "environment variable {}: {}=http://USER:PASSWORD@host:port, the user name and password "
        "{}.",
        from, endpoint, variable, variable, kEncoded);
  }
  return fmt::format(
      "Nothing was sent: {} refused the credentials that the environment variable {} gives to "
      "open a tunnel to {}. Check the user name and password of its user information "
      "({}=http://USER:PASSWORD@host:port), {}.",
      from, variable, endpoint, variable, kEncoded);
}

}  // namespace

std::string ReachAdvice(const sdk::Error& err, std::string_view region_setting,
                        std::string_view region_env) {
  if (!sdk::errors::NeverSent(err)) return {};
  const auto* t = sdk::errors::as<sdk::TransportError>(err);
  if (t == nullptr) return {};
  const std::string endpoint = t->URL.empty() ? "the cloud's endpoint" : t->URL;
  const bool proxy = !t->Proxy.empty();
  const std::string from = proxy ? fmt::format("the proxy {} (from the environment variable {})",
                                               t->Proxy, t->ProxyVariable)
                                 : std::string("the proxy");
  // Composed of settings and of the transport's fields: no proxy's user information in either.
  if (t->Fault == sdk::TransportFault::kTunnelRefused && t->ProxyStatus == 407) {
    return sdk::MaskProxyCredentials(CredentialsAdvice(*t, from, endpoint));
  }
  if (t->Fault == sdk::TransportFault::kTunnelRefused) {
    return sdk::MaskProxyCredentials(fmt::format(
        "Nothing was sent: {} refused to open a tunnel to {}. The proxy comes from the "
        "environment variables https_proxy or HTTPS_PROXY (else all_proxy or ALL_PROXY), and the "
        "hosts that no_proxy or NO_PROXY lists are reached without it: let the proxy allow the "
        "endpoint's host, list the host in NO_PROXY, or unset the proxy variables.",
        from, endpoint));
  }
  if (t->Fault == sdk::TransportFault::kProxySetting) {
    return sdk::MaskProxyCredentials(fmt::format(
        "Nothing was sent: the transport could not read the proxy setting{}. A user name or "
        "password in a proxy URL must be {}, and its scheme must be one the transport knows "
        "(http, https, socks4, socks4a, socks5 or socks5h).",
        t->ProxyVariable.empty() ? std::string()
                                 : fmt::format(" of the environment variable {}", t->ProxyVariable),
        kEncoded));
  }
  const char* why =
      t->Fault == sdk::TransportFault::kRefused       ? "the connection was refused"
      : t->Fault == sdk::TransportFault::kNoSuchHost  ? "its host name does not resolve"
      : t->Fault == sdk::TransportFault::kNoSuchProxy ? "the proxy's host name does not resolve"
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
  return sdk::MaskProxyCredentials(out);
}

}  // namespace skelvane::provider
