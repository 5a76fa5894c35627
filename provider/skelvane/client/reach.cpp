#include "provider/skelvane/client/reach.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/strings.h"

namespace skelvane::provider {
namespace {

// The host of a URL ("https://h:8443/p" -> "h").
std::string HostOf(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  url = url.substr(0, url.find_first_of("/?#"));
  if (url.starts_with('[')) return std::string(url.substr(0, url.find(']') + 1));
  return std::string(url.substr(0, url.rfind(':')));
}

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
  // A connection that could not be made goes to the proxy, when one is in use.
  const bool to_proxy = proxy && t->Phase == sdk::TransportPhase::kConnect;
  std::string why;
  switch (t->Fault) {
    case sdk::TransportFault::kRefused:
      why = "the connection was refused";
      break;
    case sdk::TransportFault::kNoSuchHost:
      why = fmt::format("its host name {} does not resolve", HostOf(t->URL));
      break;
    case sdk::TransportFault::kNoSuchProxy:
      why = "its host name does not resolve";
      break;
    case sdk::TransportFault::kOther:
      // Only what may be the setting's fault: nothing answered, or no TLS came back.
      if (t->Reach.History == sdk::EndpointHistory::kAnswered) return {};
      if (t->Phase == sdk::TransportPhase::kConnect) why = "nothing answered the connection";
      if (t->Phase == sdk::TransportPhase::kTls) why = "its TLS handshake did not complete";
      if (t->Phase == sdk::TransportPhase::kProxyTunnel) {
        why =
            fmt::format("the proxy answered the request for a tunnel with HTTP {}", t->ProxyStatus);
      }
      break;
    default:
      break;
  }
  if (why.empty()) return {};
  // How long the transport tried an endpoint (or proxy) that never answered, and what the run and
  // the state prove of it.
  std::string tried;
  if (t->Reach.History == sdk::EndpointHistory::kGivenUp) {
    tried = fmt::format(
        " in {} attempt{} over {} s", t->Reach.Attempts, t->Reach.Attempts == 1 ? "" : "s",
        std::chrono::round<std::chrono::seconds>(t->Reach.GiveUpAt - t->Reach.Since).count());
    tried += t->Reach.AnsweredBefore && !to_proxy
                 ? ". It has not answered this run, but the state holds objects made there: it "
                   "answered before, and may be down. Run again later; if it stays so, check the "
                   "settings that name it"
                 : ", and it has not answered this run: the setting that names it is most likely "
                   "wrong";
  } else if (t->Reach.History == sdk::EndpointHistory::kAnswered && !to_proxy) {
    tried =
        ". It answered earlier in this run, and may be down. Run again later; if it stays "
        "so, check the settings that name it";
  }
  if (to_proxy) {
    // The host read is what follows the user information: one that holds an "@", "/", "?" or
    // "#" left as it is ends early, and its rest is taken for the host.
    const std::string encoded =
        t->ProxyCredentials
            ? fmt::format(
                  " The transport read that host and port after the setting's user name and "
                  "password, which must be {}: an \"@\", \"/\", \"?\" or \"#\" left as it is "
                  "ends them early, and what follows is taken for the host.",
                  kEncoded)
            : std::string();
    return sdk::MaskProxyCredentials(fmt::format(
        "Nothing was sent: the proxy {} (from the environment variable {}), through which the call "
        "to {} goes, could not be reached ({}){}. Check the proxy's host and port in {}, or list "
        "the endpoint's host in NO_PROXY to reach it directly.{}",
        t->Proxy, t->ProxyVariable, endpoint, why, tried, t->ProxyVariable, encoded));
  }
  return sdk::MaskProxyCredentials(
      fmt::format("Nothing was sent: {} could not be reached ({}){}. ", endpoint, why, tried) +
      WhereItGoes(*t, region_setting, region_env));
}

std::string WhereItGoes(const sdk::TransportError& t, std::string_view region_setting,
                        std::string_view region_env) {
  const char* set_domain = std::getenv("SKELVANE_API_DOMAIN");
  std::string out = fmt::format(
      "Its host and port are made of the region ({} in the provider block, or else the "
      "environment variable {}) and the API domain \"{}\" (the environment variable "
      "SKELVANE_API_DOMAIN{}).",
      region_setting, region_env, sdk::internal::APIDomain(),
      set_domain != nullptr && *set_domain != '\0' ? "" : ", not set: the default");
  if (!t.Proxy.empty()) {
    out += fmt::format(
        " The call went through the proxy {} (from the environment variable {}): it may be the "
        "proxy that cannot reach it. Check it, or list the endpoint's host in NO_PROXY to reach "
        "it directly.",
        t.Proxy, t.ProxyVariable);
  } else {
    out +=
        " No proxy was in use (https_proxy, HTTPS_PROXY, all_proxy and ALL_PROXY are not set, "
        "or NO_PROXY lists the host).";
  }
  return sdk::MaskProxyCredentials(out);
}

std::string SilenceAdvice(const sdk::TransportError& t, bool sent, std::string_view region_setting,
                          std::string_view region_env) {
  const std::string endpoint = t.URL.empty() ? "the cloud's endpoint" : t.URL;
  const auto lasted = std::chrono::round<std::chrono::seconds>(t.Reach.SilentFor).count();
  // What the calls met: requests taken and never answered, or connections that failed.
  const bool taken = t.Phase == sdk::TransportPhase::kReceive;
  std::string what;
  if (sent) {
    what = fmt::format(
        "The cloud took the request and did not answer: {} has answered none of the calls tried "
        "on it for {} s (since the oldest went out), as long as this call could wait.",
        endpoint, lasted);
  } else {
    what = fmt::format(
        "Nothing was sent: {} has answered none of the calls tried on it for {} s ({}), longer "
        "than this call could wait.",
        endpoint, lasted,
        taken                                      ? "it took their requests and answered none"
        : t.Fault == sdk::TransportFault::kRefused ? "their connections were refused"
                                                   : "their connections failed");
  }
  const std::string check =
      taken ? " It may be overloaded or down, or something on the way (a proxy, a balancer) may "
              "hold the requests. Run again later; if it stays so, check that the endpoint is "
              "the cloud's, and the proxy in use. "
            : " It may be down. Run again later; if it stays so, check the settings that name "
              "it. ";
  return sdk::MaskProxyCredentials(what + check + WhereItGoes(t, region_setting, region_env));
}

std::string CertificateAdvice(const sdk::TransportError& t) {
  const std::string host = t.URL.empty() ? std::string("the cloud's endpoint") : HostOf(t.URL);
  const std::string shown =
      t.Peer.Subject.empty()
          ? std::string("its certificate")
          : fmt::format(
                "the certificate \"{}\"{}", t.Peer.Subject,
                t.Peer.Issuer.empty() ? "" : fmt::format(", issued by \"{}\"", t.Peer.Issuer));
  // The check passed the chain, and the name in it is not the host's.
  if (t.Peer.Problem.empty() && !t.Peer.Subject.empty()) {
    return fmt::format(
        "Nothing was sent: {} showed {}, which does not name that host. The host is made of the "
        "region and the API domain \"{}\" (the environment variable SKELVANE_API_DOMAIN): it may "
        "name another server.",
        host, shown, sdk::internal::APIDomain());
  }
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  std::string store;
  if (file != nullptr && *file != '\0') {
    store = fmt::format("the file that SSL_CERT_FILE names, {}", file);
  }
  if (dir != nullptr && *dir != '\0') {
    if (!store.empty()) store += ", and ";
    store += fmt::format("the folder that SSL_CERT_DIR names, {}", dir);
  }
  if (store.empty()) store = "the system's, as neither SSL_CERT_FILE nor SSL_CERT_DIR is set";
  return fmt::format(
      "Nothing was sent: {} showed {}, which could not be verified{} with the trust store in use "
      "({}). Where a proxy inspects TLS (a company's proxy that signs the sites' certificates "
      "with an authority of its own), add that authority's certificate to the trust store, or "
      "name a store that holds it with SSL_CERT_FILE (a file) or SSL_CERT_DIR (a folder).",
      host, shown, t.Peer.Problem.empty() ? "" : " (" + t.Peer.Problem + ")", store);
}

}  // namespace skelvane::provider
