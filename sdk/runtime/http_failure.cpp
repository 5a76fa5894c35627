#include "sdk/runtime/http_failure.h"

#include <fmt/format.h>

#include <utility>

#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::transport {
namespace {

// What the transport knows of where the exchange failed.
TransportError Where(const HttpRequest& req, const FailedExchange& x) {
  TransportError out;
  out.URL = req.Scheme + "://" + req.Host + req.EscapedPath();
  if (x.proxy) {
    out.Proxy = WithoutUserInfo(x.proxy->setting);
    out.ProxyVariable = x.proxy->variable;
    out.ProxyCredentials = !ProxyUserInfo(x.proxy->setting).empty();
  }
  out.ProxyStatus = static_cast<int>(x.tunnel_status);
  // The proxy's answer is the one whose headers were read last.
  if (x.tunnel_status == 407 && x.last_headers != nullptr) {
    for (std::string_view challenge : x.last_headers->Values("Proxy-Authenticate")) {
      const std::string_view scheme = challenge.substr(0, challenge.find_first_of(" ,"));
      if (scheme.empty()) continue;
      if (!out.ProxyAuth.empty()) out.ProxyAuth += ", ";
      out.ProxyAuth += scheme;
    }
  }
  const bool tunnel_refused =
      x.tunnel_status != 0 && (x.tunnel_status < 200 || x.tunnel_status > 299);
  out.Phase = tunnel_refused || x.tunnel_asked   ? TransportPhase::kProxyTunnel
              : !x.connected && x.tls_started    ? TransportPhase::kTls
              : !x.connected                     ? TransportPhase::kConnect
              : x.answered || x.may_have_reached ? TransportPhase::kReceive
                                                 : TransportPhase::kSend;
  // libcurl fails on a proxy setting it cannot take with the codes of an unknown or refused
  // proxy: the setting, judged before, tells them apart.
  const CURLcode rc = x.code;
  out.Fault = tunnel_refused                         ? TransportFault::kTunnelRefused
              : x.proxy && !x.proxy->readable        ? TransportFault::kProxySetting
              : rc == CURLE_COULDNT_RESOLVE_PROXY    ? TransportFault::kNoSuchProxy
              : rc == CURLE_COULDNT_RESOLVE_HOST     ? TransportFault::kNoSuchHost
              : rc == CURLE_COULDNT_CONNECT          ? TransportFault::kRefused
              : rc == CURLE_PEER_FAILED_VERIFICATION ? TransportFault::kUntrustedPeer
                                                     : TransportFault::kOther;
  return out;
}

// What went wrong, in words: what the exchange itself found, before libcurl's text.
std::string Detail(const FailedExchange& x) {
  if (x.resend_refused) {
    return "the connection closed without an answer (a request that may change state is not "
           "sent again)";
  }
  if (x.stream_error != nullptr) return x.stream_error->message();
  if (x.too_large) return fmt::format("answer body larger than {} bytes", *x.too_large);
  return std::string(x.said);
}

}  // namespace

Error RequestFailure(const HttpRequest& req, std::string_view detail) {
  std::string url = req.Scheme + "://" + req.Host + req.EscapedPath();
  return errors::New(MaskProxyCredentials(fmt::format("{} \"{}\": {}", req.Method, url, detail)));
}

Error ExchangeError(const Context& ctx, const HttpRequest& req, const FailedExchange& failed) {
  Error err = ctx.Done()
                  ? errors::FromContext(ctx)
                  : errors::WithKind(Where(req, failed), RequestFailure(req, Detail(failed)));
  return failed.may_have_reached ? std::move(err) : errors::NotSent(std::move(err));
}

}  // namespace skelvane::sdk::transport
