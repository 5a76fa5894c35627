/*
 * Turns what is known about a failed or withheld HTTPS call into the error its caller gets. Where
 * classifies a FailedExchange into a phase and a fault, and ExchangeError takes that result, adds
 * the route's history and wraps it around the text from Detail. Calls on silent or given-up routes
 * skip Where: their functions start from Route and fill in phase and fault from the route's
 * record. Request texts are built by RequestFailure, so masking of proxy credentials happens in
 * one place.
 */
#include "sdk/runtime/http_failure.h"

#include <fmt/format.h>

#include <utility>

#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::transport {
namespace {

// The request's URL and the proxy it went through, as every failure of it names them: the proxy
// as the transport read it, or its setting masked where it could not be read.
TransportError Route(const HttpRequest& req, const std::optional<ProxyChoice>& proxy) {
  TransportError out;
  out.URL = req.Scheme + "://" + req.Host + req.EscapedPath();
  if (proxy) {
    // An empty read_as means that the setting could not be read, so only its masked form may go
    // into the error.
    out.Proxy = proxy->read_as.empty() ? MaskProxyCredentials(proxy->setting) : proxy->read_as;
    out.ProxyVariable = proxy->variable;
    out.ProxyCredentials =
        proxy->read_as.empty() ? !ProxyUserInfo(proxy->setting).empty() : proxy->credentials;
  }
  return out;
}

// The host of "scheme://host:port" (an IPv6 address with its brackets).
std::string HostOf(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  return std::string(url.substr(0, url.rfind(':')));
}

// `where` with what the run knew of its route.
void Record(TransportError& where, const UnansweredRoute& route) {
  where.Reach = {
      .History = route.given_up ? EndpointHistory::kGivenUp : EndpointHistory::kUnanswered,
      .Attempts = route.attempts,
      .Since = route.since,
      .GiveUpAt = route.give_up_at,
      .AnsweredBefore = route.answered_before};
}

// `where` for a request to a silent route.
TransportError Silent(const HttpRequest& req, const std::optional<ProxyChoice>& proxy,
                      const SilentRoute& silent) {
  TransportError where = Route(req, proxy);
  where.Phase = silent.phase;
  where.Fault = silent.fault;
  where.Reach.Silenced = true;
  where.Reach.SilentSince = silent.since;
  where.Reach.SilentFor = silent.lasted;
  return where;
}

}  // namespace

std::string Attempts(int n) {
  return n == 1 ? "1 attempt" : fmt::format("{} attempts", n);
}

TransportError Where(const HttpRequest& req, const FailedExchange& x) {
  TransportError out = Route(req, x.proxy);
  out.ProxyStatus = static_cast<int>(x.tunnel_status);
  // The proxy's answer is the one whose headers were read last.
  if (x.tunnel_status == 407 && x.last_headers != nullptr) {
    for (std::string_view challenge : x.last_headers->Values("Proxy-Authenticate")) {
      // Only the scheme name is kept: a challenge of Basic realm="x" yields "Basic", and a second
      // one for NTLM makes the list "Basic, NTLM".
      const std::string_view scheme = challenge.substr(0, challenge.find_first_of(" ,"));
      if (scheme.empty()) continue;
      if (!out.ProxyAuth.empty()) out.ProxyAuth += ", ";
      out.ProxyAuth += scheme;
    }
  }
  // Zero means that no tunnel answer came, which is not a refusal; 407 is one, 200 is not.
  const bool tunnel_refused =
      x.tunnel_status != 0 && (x.tunnel_status < 200 || x.tunnel_status > 299);
  // The first match wins, so the tunnel is tested before the connection flags. With no connection
  // made, tls_started separates a failed handshake from a failed connect; once connected, an
  // answer or a possibly complete request means the wait was for receiving.
  out.Phase = tunnel_refused || x.tunnel_asked   ? TransportPhase::kProxyTunnel
              : !x.connected && x.tls_started    ? TransportPhase::kTls
              : !x.connected                     ? TransportPhase::kConnect
              : x.answered || x.may_have_reached ? TransportPhase::kReceive
                                                 : TransportPhase::kSend;
  // libcurl fails on a proxy setting it cannot take with the codes of an unknown or refused
  // proxy: the setting, judged before, tells them apart. A SOCKS proxy's name that does not
  // resolve it reports as a host's, naming it.
  const CURLcode rc = x.code;
  const bool proxy_named = x.proxy && !x.proxy->read_as.empty() &&
                           x.said.ends_with("Could not resolve host: " + HostOf(x.proxy->read_as));
  // Order matters here too: a refused tunnel and an unreadable setting outrank libcurl's code, and
  // proxy_named must be tested before the plain host case, which shares its code.
  out.Fault = tunnel_refused                                    ? TransportFault::kTunnelRefused
              : x.proxy && !x.proxy->readable                   ? TransportFault::kProxySetting
              : rc == CURLE_COULDNT_RESOLVE_PROXY               ? TransportFault::kNoSuchProxy
              : rc == CURLE_COULDNT_RESOLVE_HOST && proxy_named ? TransportFault::kNoSuchProxy
              : rc == CURLE_COULDNT_RESOLVE_HOST                ? TransportFault::kNoSuchHost
              : rc == CURLE_COULDNT_CONNECT                     ? TransportFault::kRefused
              : rc == CURLE_PEER_FAILED_VERIFICATION            ? TransportFault::kUntrustedPeer
                                                                : TransportFault::kOther;
  if (out.Fault == TransportFault::kUntrustedPeer) {
    // The exchange holds these as views, so they are copied for an error that may outlive it.
    out.Peer = {.Subject = std::string(x.certificate),
                .Issuer = std::string(x.issuer),
                .Problem = std::string(x.certificate_problem)};
  }
  return out;
}

std::string Detail(const FailedExchange& x) {
  // The specific causes come first; libcurl's own text is used only when none of them is set.
  if (x.resend_refused) {
    return "the connection closed without an answer (a request that may change state is not "
           "sent again)";
  }
  if (x.stream_error != nullptr) return x.stream_error->message();
  if (x.too_large) return fmt::format("answer body larger than {} bytes", *x.too_large);
  return std::string(x.said);
}

Error RequestFailure(const HttpRequest& req, std::string_view detail) {
  std::string url = req.Scheme + "://" + req.Host + req.EscapedPath();
  // Masking runs over the finished text, so it covers the URL as well as whatever `detail` quotes.
  return errors::New(MaskProxyCredentials(fmt::format("{} \"{}\": {}", req.Method, url, detail)));
}

std::string Seconds(Context::Clock::duration d) {
  const double s = std::chrono::duration<double>(d).count();
  // Only an exact whole number drops the decimal: 15 gives "15 s", while 14.96 rounds to "15.0 s".
  return s == static_cast<double>(static_cast<long long>(s)) ? fmt::format("{:.0f} s", s)
                                                             : fmt::format("{:.1f} s", s);
}

Error ExchangeError(const Context& ctx, const HttpRequest& req, const FailedExchange& failed,
                    TransportError where, const std::optional<UnansweredRoute>& unanswered) {
  if (unanswered) Record(where, *unanswered);
  // Once the context has ended, `where` is dropped and the context's error stands alone. The
  // NotSent mark below applies to either error.
  Error err = ctx.Done() ? errors::FromContext(ctx)
                         : errors::WithKind(std::move(where), RequestFailure(req, Detail(failed)));
  return failed.may_have_reached ? std::move(err) : errors::NotSent(std::move(err));
}

Error NotTried(const HttpRequest& req, const std::optional<ProxyChoice>& proxy,
               const UnansweredRoute& route, TransportFault fault, TransportPhase phase,
               std::string_view said) {
  TransportError where = Route(req, proxy);
  where.Fault = fault;
  where.Phase = phase;
  Record(where, route);
  // The span runs from the first failure to the give-up time, not to now: 6 attempts with 15
  // seconds between the two read "in 6 attempts over 15 s".
  const std::string detail = fmt::format(
      "given up: it could not be reached in {} over {}, and it has not answered this run; "
      "the last attempt: {}",
      Attempts(route.attempts), Seconds(route.give_up_at - route.since), said);
  return errors::NotSent(errors::WithKind(std::move(where), RequestFailure(req, detail)));
}

Error SilenceError(const Context& ctx, const HttpRequest& req,
                   const std::optional<ProxyChoice>& proxy, const SilentRoute& silent) {
  // Unlike in ExchangeError, the context's error keeps the route's details here. Neither return is
  // marked NotSent, because the request went out.
  if (ctx.Done()) return errors::WithKind(Silent(req, proxy, silent), errors::FromContext(ctx));
  const std::string detail = fmt::format(
      "no answer: the endpoint has answered none of the calls tried on it for {}, as long as "
      "this call could wait",
      Seconds(silent.could_wait));
  return errors::WithKind(Silent(req, proxy, silent), RequestFailure(req, detail));
}

Error NotSentToSilence(const HttpRequest& req, const std::optional<ProxyChoice>& proxy,
                       const SilentRoute& silent) {
  // Both durations are given, since the call is withheld on their comparison: the silence had
  // lasted longer than this call could wait.
  const std::string detail = fmt::format(
      "not sent: the endpoint has answered none of the calls tried on it for {}, longer than "
      "this call could wait ({}); the last one: {}",
      Seconds(silent.lasted), Seconds(silent.could_wait), silent.said);
  return errors::NotSent(errors::WithKind(Silent(req, proxy, silent), RequestFailure(req, detail)));
}

}  // namespace skelvane::sdk::transport
