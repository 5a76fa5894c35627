// What a failed exchange of the default HTTPS client means for its caller (http_curl.cpp holds
// the exchange itself): the error's text and chain, whether the request may have reached the
// server, and where it failed (TransportError, which the advice on the settings reads).
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/http_route.h"

namespace skelvane::sdk::transport {

// Every failure's text: the request and what went wrong, with the user information of the
// proxy settings masked (libcurl quotes a setting it cannot read whole, password and all).
Error RequestFailure(const HttpRequest& req, std::string_view detail);

// A duration as the transport's texts give it: "15 s", "7.9 s".
std::string Seconds(Context::Clock::duration d);
// "1 attempt", "6 attempts".
std::string Attempts(int n);

// What the process knew of a route whose connections failed while it had not answered: the
// failures so far, since when, and whether the transport has given it up.
struct UnansweredRoute {
  int attempts = 0;
  Context::Clock::time_point since{};
  Context::Clock::time_point give_up_at{};
  bool given_up = false;
  bool answered_before = false;  // the caller's records show that it answered in an earlier run
};

// A route that has answered none of the calls tried on it since `since`, when a call ended or was
// not sent: the call could wait `could_wait`, and the silence had lasted `lasted`.
struct SilentRoute {
  Context::Clock::time_point since{};
  Context::Clock::duration could_wait{};
  Context::Clock::duration lasted{};
  // What the last call tried on it met (for a call not sent): a connection that could not be
  // made, or a request that got no answer.
  TransportFault fault = TransportFault::kOther;
  TransportPhase phase = TransportPhase::kReceive;
  std::string said{};
};

// What an exchange that failed had come to, as the exchange saw it.
struct FailedExchange {
  CURLcode code = CURLE_OK;
  std::string_view said;                 // libcurl's text, or the connection limit that ran out
  std::optional<std::size_t> too_large;  // the answer body passed this limit
  const Error* stream_error = nullptr;   // why the request body or the answer's sink failed
  bool resend_refused = false;  // a request that may change state was not sent a second time
  std::optional<ProxyChoice> proxy;
  bool tls_started = false;       // the TCP connection was there and the TLS handshake began
  bool connected = false;         // the connection was made or reused
  bool tunnel_asked = false;      // a proxy's tunnel request went out, its answer not yet come
  bool answered = false;          // a status line of the server's came
  bool may_have_reached = false;  // the server may have the whole request
  long tunnel_status = 0;  // the status of the proxy's answer to the tunnel request (0: none)
  const Headers* last_headers = nullptr;  // the headers of the answer read last
  // The certificate that failed the check, its issuer and what the check found (may be empty).
  std::string_view certificate, issuer, certificate_problem;
};

// Where the exchange failed, what of the proxy it went through, what the TLS check found.
TransportError Where(const HttpRequest& req, const FailedExchange& failed);
// What went wrong, in words: what the exchange itself found, before libcurl's text.
std::string Detail(const FailedExchange& failed);

// The error of a failed exchange: the call's context error once the context ended, else the
// request's failure with `where`, and with the route's history where the request could not
// reach an endpoint that has not answered (`unanswered`); marked NotSent where the server
// cannot have had all of the request.
Error ExchangeError(const Context& ctx, const HttpRequest& req, const FailedExchange& failed,
                    TransportError where, const std::optional<UnansweredRoute>& unanswered);

// The error of a call whose request went out to a silent route (`silent`) and got no answer:
// the transport ended the wait (its text says so), or the call's own context ended it first
// (its error, still saying how long the endpoint had been silent).
Error SilenceError(const Context& ctx, const HttpRequest& req,
                   const std::optional<ProxyChoice>& proxy, const SilentRoute& silent);

// The error of a call that the transport did not send: its route had been silent for as long as
// the call could wait. NotSent, for good.
Error NotSentToSilence(const HttpRequest& req, const std::optional<ProxyChoice>& proxy,
                       const SilentRoute& silent);

// The error of a call that the transport did not try: its route has not answered, and its
// connections failed for the whole budget. `last` is the last failure's place and fault (with
// its text in `said`); the error is NotSent, its history kGivenUp.
Error NotTried(const HttpRequest& req, const std::optional<ProxyChoice>& proxy,
               const UnansweredRoute& route, TransportFault fault, TransportPhase phase,
               std::string_view said);

}  // namespace skelvane::sdk::transport
