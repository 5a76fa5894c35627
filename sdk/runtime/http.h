// HTTP request and response records of the pipeline, and the client interface that sends them.
//
// Small bodies are held in memory: forms and documents are built in one pass, so they can
// always be read again (signers re-read the form) and their length is known. An object's bytes
// go out as a BodyReader over the caller's buffer, and an object read may go to a BodyWriter as
// it arrives (body.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "sdk/runtime/body.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/route_record.h"

namespace skelvane::sdk {

// Ordered header list; names compare without case, the first spelling set is kept.
class Headers {
 public:
  struct Entry {
    std::string name;
    std::string value;
  };

  // First value of `name`, or nullopt.
  std::optional<std::string_view> Get(std::string_view name) const;
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }
  // Replaces every value of `name` by one value.
  void Set(std::string_view name, std::string value);
  // Adds a value after those already there.
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

// What a request does on the server. A read changes nothing there; a write may (a create, a
// change, a delete). The method does not tell (the query protocols POST every call, reads
// included), so the pipeline marks each request from its operation; a request left unmarked is
// judged by its method (GET and HEAD read, anything else writes).
enum class RequestEffect : std::uint8_t { kByMethod, kRead, kWrite };

struct HttpRequest {
  std::string Method = "GET";
  std::string Scheme = "https";
  std::string Host;      // with the port when the URL names one
  std::string Path;      // unescaped
  std::string RawPath;   // escaped form when it differs from the default escaping; may be empty
  std::string RawQuery;  // without the "?"
  Headers Header;
  std::string Body;
  // A body read as it goes out, in place of Body (which then stays empty); copies of the
  // request share it, and every sender rewinds it first.
  std::shared_ptr<BodyReader> BodyStream;
  // Where the body of a success answer (status 200 to 299) goes as it arrives, in place of
  // HttpResponse::Body (which then stays empty); other answers are held in memory as always.
  // Not owned: the caller keeps it alive for the call.
  BodyWriter* AnswerSink = nullptr;
  // -1 until known; ComputeContentLength sets it from the body.
  std::int64_t ContentLength = -1;
  RequestEffect Effect = RequestEffect::kByMethod;
  // What the request is for, as a log line or an error names it ("computing
  // UlmixCreatePrivateLan"): set by the pipeline; empty, its method and URL stand for it.
  std::string Operation;
  // The call's logger, where the transport logs its own lines of the request (a write carried on
  // past its call's end, and what came of it), masked as the call's other lines: set by the
  // pipeline; null, they go to the standard log as they are.
  std::shared_ptr<const Logger> Log;

  // Whether the request may change state on the server (its Effect, else its method).
  bool MayChangeState() const;

  // The body's length: the stream's size, or Body's.
  std::int64_t BodySize() const;
  // Whether an answer of `status` goes to AnswerSink.
  bool StreamsAnswer(int status) const {
    return AnswerSink != nullptr && status >= 200 && status < 300;
  }

  // Sets scheme, host, path and query from a URL such as "https://h:8443/p?q=1".
  Status SetURL(std::string_view url);
  // scheme://host + escaped path + ("?" query).
  std::string URL() const;
  // The escaped path: RawPath when set, else Path escaped (letters, digits, "/-_.~" unchanged).
  std::string EscapedPath() const;
};

struct HttpResponse {
  int StatusCode = 0;
  std::string Status;  // "200 OK"
  std::string Proto = "HTTP/1.1";
  Headers Header;
  std::string Body;
};

// The standard reason phrase of an HTTP status ("Not Found" for 404), "" for one without.
std::string_view ReasonPhrase(int code);

// Sends one request and waits for its response. Implementations are safe for concurrent use;
// a failure is a plain error (the pipeline wraps it as a send or canceled error), a response
// with any status is a success. A client reads a BodyStream from its start (it rewinds it);
// one that ignores AnswerSink returns the body in memory, and the pipeline's send handler hands
// it to the sink.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual Result<HttpResponse> Do(const Context& ctx, const HttpRequest& request) = 0;
};

// Answer bodies held whole in memory: one beyond this size ends its exchange with the error
// "answer body larger than 268435456 bytes", on its Content-Length header when that announces
// more, else once the bytes read pass it. An answer that goes to the request's AnswerSink is
// never held, so this does not bound it.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{256} << 20;

// Settings of the default HTTPS client that a defaults mode changes.
struct HttpClientOptions {
  // Name lookup and TCP connect.
  std::chrono::milliseconds ConnectTimeout{30000};
  // The TLS handshake, from the end of the TCP connect.
  std::chrono::milliseconds TLSHandshakeTimeout{10000};
  // The largest answer body read (no defaults mode changes it; tests lower it).
  std::size_t MaxAnswerBytes = kMaxAnswerBytes;
  // How long a write that went out whole still waits for its answer once its call's context has
  // ended (a stop, the call's deadline): the cleanup budget, which the work that settles an
  // unknown outcome also gets (no defaults mode changes it; tests lower it).
  std::chrono::milliseconds WriteAnswerTime =
      std::chrono::duration_cast<std::chrono::milliseconds>(Context::kCleanupTime);
  // How long the connections to an endpoint that has not answered this process yet may fail
  // (refused, unanswered, cut before the TLS handshake ends), from the start of the first
  // attempt that failed, before the transport gives the endpoint up: its calls then fail at once,
  // not tried, as not sent for good (no defaults mode changes it; tests lower it). The connection
  // of such an endpoint is held to the same end.
  std::chrono::milliseconds UnansweredBudget{10000};
  // Where the processes of the run share what each learns of its routes (null: the process's
  // own knowledge alone).
  std::shared_ptr<RouteRecord> Record = nullptr;
};

// The process's shared HTTPS client (libcurl): connections pooled and reused across calls and
// threads (at most 100 kept idle, each for 90 s: as many to a host as calls were under way to it
// at once), HTTP/2 offered, TLS 1.2 at least
// and verified (SSL_CERT_FILE honoured), proxies from the environment, redirects followed only
// for 307 and 308, the call's context bounding each exchange. No request is written to a pooled
// connection whose other side was closing it. A read (MayChangeState false) goes out again on a
// fresh connection when a reused one closes before any answer. A write goes out again only when
// the server cannot have had all of it: a connection that closed before the request's last byte
// went out leaves the server nothing it can act on, and a peer whose closing alert left before
// any of the request reached it (the alert was there before the first byte went out, or it
// acknowledged none of the request) read none of it. A write that went out whole and got no
// answer fails otherwise (the server may have acted on it: a closing alert that it sent after
// the request came included), so that a transport never makes a change twice. A failure before
// the server could have the whole request carries errors::NotSent. A redirect is followed only
// to the origin the request was signed for: any other ends the call for good, nothing sent to it.
//
// The call's context ends an exchange when it ends (its cancellation, its deadline), with
// one exception: a request that may change state (MayChangeState) and went out whole is carried
// on to its answer for WriteAnswerTime more, so that the caller learns what the server did rather
// than an unknown outcome that the stop made. Only when no answer comes by then does it fail,
// its outcome unknown. A write not yet sent whole, and any read, ends at once.
//
// A failure to reach the server carries what the run knew of the endpoint (through the proxy in
// use), TransportError::History: whether it answered before (an outage, which may pass), or has
// not yet (its failures are counted against UnansweredBudget from the first one, after which its
// calls fail at once without a connection attempt). A certificate that fails the check is named,
// with its issuer and what the check found.
//
// An endpoint that answers none of the calls tried on it (a stalled balancer, a proxy that hangs,
// connections refused in an outage) is one silence for every call on it: from the start of the
// oldest read that went out and got no answer, or of the oldest attempt that could not reach it,
// since its last answer, a read waits for its answer no longer than its context's whole time
// (Context::Span), and a call is not sent once the silence has lasted all but a second of that
// (EndpointReach::Silenced). So the calls queued behind the first ones end together, within one
// deadline, not one deadline each. Any answer ends the silence. A write on the wire is never cut
// by it, and its own wait counts for nothing (the server may be at its work): it waits for its
// answer until its deadline, as always.
//
// What the process learns of its routes goes to the run's record (HttpClientOptions::Record),
// and what the other processes of the run learnt comes from it.
std::shared_ptr<HttpClient> DefaultHttpClient();
// A default HTTPS client with other settings, over the same connection pool.
std::shared_ptr<HttpClient> NewDefaultHttpClient(const HttpClientOptions& options);
// The settings of a default HTTPS client; nullopt for a client of any other kind.
std::optional<HttpClientOptions> DefaultHttpClientOptions(const HttpClient& client);

// The HTTP client of a service client whose options hold `given` (may be null) and whose
// defaults mode resolved to `defaults_mode`: a client of another kind stays untouched; else the
// default client (the given one, or the shared one) with the mode's connect and TLS handshake
// timeouts when the mode sets them ("in-region" 1.1 s, "cross-region" and "standard" 3.1 s,
// "mobile" 30 s).
std::shared_ptr<HttpClient> ResolveHttpClient(std::shared_ptr<HttpClient> given,
                                              std::string_view defaults_mode);

}  // namespace skelvane::sdk
