// The default HTTPS client over libcurl: the exchange.
//
// Every client of the process borrows its handles and connections from one pool (curl_pool.h):
// connections, DNS answers and TLS sessions are reused across calls and threads, and clients
// derived with other timeouts use the same pool. The call's context bounds each exchange, its
// cancellation waking the transfer; a write that went out whole is carried on to its answer past
// the context's end, on a short budget of its own (Exchange::EndsNow). TLS peers are always
// verified (our check of the peer, which names a certificate that fails, is tls_peer.cpp's);
// SSL_CERT_FILE / SSL_CERT_DIR name the trust store when set, and proxies come from the usual
// environment variables, chosen by libcurl's rule (http_route.h, with where a redirect leads).
// What a failed exchange means for its caller (its error, where it failed, whether it may have
// reached the server) is http_failure.cpp's; libcurl itself is opened on the first exchange, not
// linked (curl_library.h), and what the transport asks of a socket is sockets.cpp's.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/stdlog.h"
#include "sdk/runtime/curl_library.h"
#include "sdk/runtime/curl_pool.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/http_failure.h"
#include "sdk/runtime/http_route.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/sockets.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/tls_peer.h"

namespace skelvane::sdk {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using transport::CurlLibrary;
using transport::CurlPool;
using transport::ProxyChoice;

constexpr int kMaxRedirects = 10;
// A call whose wait on a silent route would end sooner than this is not sent: its answer could
// hardly come in time, and the calls queued behind the ones that waited learn at once.
constexpr Clock::duration kLeastWait = std::chrono::seconds(1);

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpClientOptions options) : options_(options) {}

  const HttpClientOptions& options() const { return options_; }

  // Follows redirects of status 307 and 308 only (they keep method and body), and only to the
  // origin the request was signed for (transport::Redirected): its body and credentials go
  // nowhere else, and nothing goes out to a refused target, as libcurl itself follows none. Any
  // other redirect comes back as it came.
  Result<HttpResponse> Do(const Context& ctx, const HttpRequest& req) override {
    const HttpRequest* current = &req;
    HttpRequest redirected;
    for (int redirects = 0;; ++redirects) {
      auto resp = DoOnce(ctx, *current);
      if (!resp || (resp->StatusCode != 307 && resp->StatusCode != 308)) return resp;
      const auto locations = resp->Header.Values("Location");
      if (locations.empty() || (locations.size() == 1 && locations[0].empty())) return resp;
      if (redirects == kMaxRedirects) {
        return std::unexpected(transport::RequestFailure(*current, "stopped after 10 redirects"));
      }
      // Two Locations: which one a reader takes is its own choice.
      auto next = locations.size() == 1
                      ? transport::Redirected(*current, resp->StatusCode, locations[0])
                      : std::unexpected(errors::New(fmt::format(
                            "refused the redirect of its {} answer, which gives {} locations",
                            resp->StatusCode, locations.size())));
      if (!next) {
        // The server answered, and did not take the request up: the request went nowhere else,
        // and no attempt within the run makes the redirect another.
        TransportError where{
            .URL = current->Scheme + "://" + current->Host + current->EscapedPath(),
            .Phase = TransportPhase::kReceive,
            .Fault = TransportFault::kRedirectRefused};
        return std::unexpected(errors::NotSent(errors::WithKind(
            std::move(where), transport::RequestFailure(*current, next.error().message()))));
      }
      redirected = std::move(*next);
      current = &redirected;
    }
  }

 private:
  // What of the request went out on the connection of the attempt under way, as libcurl
  // reports it written (its debug callback).
  struct Written {
    std::uint64_t bytes = 0;     // any of the request
    std::uint64_t body = 0;      // of its body
    bool header_block = false;   // the header block, to its closing empty line
    std::array<char, 4> tail{};  // the last bytes of the header block written so far
  };

  struct Exchange {
    const Context* ctx = nullptr;
    // A request that may change state (HttpRequest::MayChangeState): once it went out whole, the
    // end of `ctx` does not end it (EndsNow).
    bool write = false;
    milliseconds answer_time{0};  // what a write on the wire gets once `ctx` ended
    // The context the exchange goes on under once `ctx` ended with a write on the wire, and
    // since when.
    std::optional<Context> carried;
    Clock::time_point carried_since{};
    const HttpRequest* req = nullptr;
    HttpResponse response;
    std::string body;
    bool connected = false;  // connection made or reused: the request is on its way
    // A read (HttpRequest::MayChangeState is false: a GET, HEAD or a describe by POST): libcurl
    // may send it again on a fresh connection when a reused one closes before any answer comes.
    // Anything else goes again only when none of it, or not all of it, went out (see
    // MayHaveReached).
    bool replayable = false;
    bool resend_refused = false;  // a request that may change state was not sent a second time
    bool answered = false;        // a status line came
    bool tunnel_asked = false;    // a proxy's tunnel request went out, its answer not yet come
    bool new_socket = false;      // the attempt under way opened a connection
    bool found_closed = false;    // the pooled connection was closing: nothing was written
    // The connection of the attempt under way, and what its TCP layer had counted right before
    // the request went out.
    curl_socket_t sock = CURL_SOCKET_BAD;
    std::optional<transport::TcpCounts> before;
    // The peer's closing alert came, and proves that it ended the connection before any of the
    // request could reach it (PeerClosedFirst).
    bool closed_first = false;
    std::optional<ProxyChoice> proxy;  // the proxy the request goes through
    CurlPool* pool = nullptr;
    std::optional<Clock::time_point> tls_start;  // the TCP connection is there, TLS begins
    // An endpoint that has not answered: the connection is made by the end of its budget, counted
    // from the route's first failure, or the attempt fails (CurlPool::Route).
    bool unanswered_route = false;
    std::optional<Clock::time_point> reach_until;
    // The route the exchange goes by, and how long the call could wait (Context::Span; none
    // without a deadline): once the request is out whole and unanswered (`waiting`), the route's
    // silence ends a read's wait when it has lasted that long (CurlPool::Sent).
    const std::string* route = nullptr;
    std::optional<Clock::duration> could_wait;
    Clock::time_point started{};  // when the attempt began
    bool waiting = false;
    std::optional<Clock::time_point> silent_since;   // the route's, as the exchange last saw it
    bool answer_told = false;                        // CurlPool::Answered was told of the answer
    std::optional<transport::SilentRoute> silenced;  // the wait the route's silence ended
    // Our check of the TLS peers of the connection being made, and what it noted.
    transport::PeerCheck peer;
    std::size_t max_body = kMaxAnswerBytes;
    bool head = false;  // a HEAD request: the answer's Content-Length is that of a body not sent
    bool body_too_large = false;
    int status = 0;                     // of the answer whose headers are being read
    std::uint64_t body_size = 0;        // of the request
    Written written;                    // on the current connection
    BodyReader* upload = nullptr;       // the request's streamed body
    BodyWriter* sink = nullptr;         // where a success answer's body goes
    std::optional<Error> stream_error;  // why the upload or the sink failed
    std::array<char, CURL_ERROR_SIZE> errbuf{};

    // Whether the server may have the whole request, and so may have acted on it: an answer
    // began, or every byte of the request was written. A request cut short (the connection
    // closed under it while it went out) cannot have been acted on: a server acts on a request
    // once it has all of it. A peer's closing alert in place of an answer proves nothing by
    // itself: a server or balancer may read a request and then end the connection unanswered (a
    // back end that failed, a graceful shutdown). Only an alert that the peer sent before any of
    // the request reached it says that nothing was read (PeerClosedFirst).
    bool MayHaveReached() const {
      return answered || (!closed_first && written.header_block && written.body >= body_size);
    }

    // Whether the peer's closing alert, read now, left the peer before any of the request reached
    // it, by what the connection's TCP layer counted right before the request went out and counts
    // now. Either no byte has come in since (the alert was there before the first byte went out,
    // held by the TLS layer where a look at the socket does not see it), or the other side has
    // acknowledged none of the request (TCP acknowledges, with every segment it sends, all that
    // has reached it: the segment that carried the alert acknowledged nothing of the request, so
    // the alert was sent before the request came, through any relay in between). The alert is
    // the last thing a TLS peer sends.
    bool PeerClosedFirst() const {
      if (!before) return false;
      const auto now = transport::CountsOf(sock);
      return now &&
             (now->received == before->received || now->acknowledged == before->acknowledged);
    }

    // Whether the exchange ends now for its call's context. A read ends with it, and so does a
    // write that the server cannot have whole yet (nothing it could act on went out). A write
    // that may have reached the server is carried on to its answer, on a cleanup context of its
    // own from the moment the call's context ended: cutting it would make the unknown outcome
    // that its answer is about to settle. It ends when that budget runs out.
    bool EndsNow() {
      if (carried) return carried->Done();
      if (!ctx->Done()) return false;
      if (!write || !MayHaveReached()) return true;
      carried = ctx->ForCleanup(answer_time);
      carried_since = Clock::now();
      Log(*req, fmt::format("[INFO] {} came while {} was on the wire: waiting up to {} for its "
                            "answer",
                            Ender(*ctx), What(*req), Seconds(answer_time)));
      return false;
    }

    // Once a carried write ended: the log says so and what came of it, and the call's context
    // keeps a note of it for the call's error (Context::NoteAfterEnd). `status`: the answer's,
    // 0 for none.
    void EndCarried(int status) const {
      if (!carried) return;
      const std::string waited = Seconds(Clock::now() - carried_since);
      const std::string what = What(*req);
      std::string came;
      if (status != 0) {
        came = fmt::format("the answer came (HTTP {})", status);
      } else if (carried->Done()) {
        came = fmt::format("none came within {}, so whether the request took effect is unknown",
                           Seconds(answer_time));
      } else {
        came = "the connection ended without one, so whether the request took effect is unknown";
      }
      Log(*req, fmt::format("[INFO] the wait for the answer to {} ended after {}: {}", what, waited,
                            came));
      std::string ender = Ender(*ctx);
      ender[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ender[0])));
      ctx->NoteAfterEnd(
          fmt::format("{} came while {} was on the wire; the provider waited {} for "
                      "its answer: {}.",
                      ender, what, waited, came));
    }

    // A line of the transport's own: to the call's logger (HttpRequest::Log), which masks it as
    // the call's other lines, else to the standard log.
    static void Log(const HttpRequest& r, const std::string& line) {
      if (r.Log) {
        r.Log->Logf("", line);
      } else {
        stdlog::Print(line);
      }
    }

    // What ended the call: Terraform's stop (a cancellation) or the call's own deadline.
    static std::string Ender(const Context& c) {
      return c.status() == Context::Status::kCanceled ? "the stop" : "the call's deadline";
    }
    static std::string What(const HttpRequest& r) {
      if (!r.Operation.empty()) return r.Operation;
      return MaskProxyCredentials(
          fmt::format("{} \"{}://{}{}\"", r.Method, r.Scheme, r.Host, r.EscapedPath()));
    }
    static std::string Seconds(Clock::duration d) { return transport::Seconds(d); }
  };

  // One exchange; once more on a fresh connection when a reused one failed before the request
  // could reach the server (the other side closed it while it sat idle, and libcurl only found
  // out as it wrote). A failure before the request could reach the server is marked NotSent.
  Result<HttpResponse> DoOnce(const Context& ctx, const HttpRequest& req) {
    bool again = false;
    auto resp = Attempt(ctx, req, /*fresh=*/false, &again);
    if (again) resp = Attempt(ctx, req, /*fresh=*/true, &again);
    return resp;
  }

  // Sets `again` when the exchange failed on a reused connection before any of the request
  // could reach the server, so that it may go once more on a fresh connection.
  Result<HttpResponse> Attempt(const Context& ctx, const HttpRequest& req, bool fresh,
                               bool* again) {
    *again = false;
    if (ctx.Done()) return std::unexpected(errors::NotSent(errors::FromContext(ctx)));
    const auto& shared = transport::SharedPool();
    if (!shared) {
      return std::unexpected(errors::NotSent(transport::RequestFailure(req, shared.error())));
    }
    CurlPool& pool = **shared;
    const CurlLibrary& curl = pool.lib();
    // The proxy is the transport's choice (ProxyOf), not libcurl's own look at the environment.
    std::optional<ProxyChoice> proxy = transport::ProxyOf(req.Scheme, req.Host);
    if (proxy) transport::ReadProxy(curl, *proxy);
    const std::string route = transport::RouteOf(req, proxy);
    const Clock::time_point started = Clock::now();
    RouteRecord* record = options_.Record.get();
    const CurlPool::Route known = pool.Look(
        route, std::chrono::duration_cast<Clock::duration>(options_.UnansweredBudget), record);
    if (known.given_up) {
      return std::unexpected(transport::NotTried(req, proxy, Unanswered(req, known), known.fault,
                                                 known.phase, known.said));
    }
    // How long the call could wait: its context's whole time (for a callback, its timeout), not
    // what is left of it, so that a call's own attempts never end it early.
    const std::optional<Clock::duration> could_wait = ctx.Span();
    // A route that has answered nothing for as long as this call could wait, or all but the last
    // second of it, would not answer it in time: nothing is sent.
    if (known.silent_since && could_wait &&
        started + kLeastWait >= *known.silent_since + *could_wait) {
      return std::unexpected(transport::NotSentToSilence(req, proxy,
                                                         {.since = *known.silent_since,
                                                          .could_wait = *could_wait,
                                                          .lasted = started - *known.silent_since,
                                                          .fault = known.silent_fault,
                                                          .phase = known.silent_phase,
                                                          .said = known.silent_said}));
    }
    CurlPool::Handles hs = pool.Acquire();
    if (!hs.easy || !hs.multi) {
      pool.Release(hs, false);
      return std::unexpected(errors::NotSent(errors::New("failed to create an HTTP handle")));
    }
    CURL* h = hs.easy;
    Exchange x;
    x.ctx = &ctx;
    x.pool = &pool;
    x.peer.tls = pool.tls() ? &*pool.tls() : nullptr;
    x.proxy = std::move(proxy);
    // The connection to an endpoint that has not answered is held to the end of its budget.
    if (!known.answered) {
      x.unanswered_route = true;
      x.reach_until = (known.failures > 0 ? known.failing_since : started) +
                      std::chrono::duration_cast<Clock::duration>(options_.UnansweredBudget);
    }
    x.route = &route;
    x.could_wait = could_wait;
    x.started = started;
    x.max_body = options_.MaxAnswerBytes;
    x.head = req.Method == "HEAD";
    x.write = req.MayChangeState();
    x.replayable = !x.write;
    x.answer_time = options_.WriteAnswerTime;
    x.req = &req;
    x.upload = req.BodyStream.get();
    x.sink = req.AnswerSink;
    x.body_size =
        x.head ? 0 : static_cast<std::uint64_t>(std::max<std::int64_t>(0, req.BodySize()));
    if (x.upload) {
      // Every exchange sends the body from its start (a redirect follows a first one).
      if (auto st = x.upload->Rewind(); !st) {
        pool.Release(hs, true);
        return std::unexpected(
            errors::NotSent(transport::RequestFailure(req, st.error().message())));
      }
    }
    curl_slist* headers = nullptr;
    CURLcode rc = Prepare(pool, h, req, x, &headers);
    if (fresh) curl.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    const char* timed_out = nullptr;
    if (rc == CURLE_OK) rc = Perform(curl, ctx, hs, x, &timed_out);
    // Any status line of the server's: the route answers.
    if (x.answered) TellAnswered(pool, x);
    if (x.waiting) pool.Unanswered(route, record);
    // A write that went out whole and got no answer by its own deadline, nor in the time it was
    // carried on after it: the route took it and answered nothing, which the calls after it
    // learn as of a read that waited in vain (not so after a stop, which says nothing of it).
    if (x.write && x.carried && !x.answered && x.MayHaveReached() &&
        ctx.status() == Context::Status::kDeadlineExceeded) {
      pool.WriteUnanswered(route, x.started, record);
    }
    if (x.carried) {
      long answered = 0;
      if (rc == CURLE_OK) curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answered);
      x.EndCarried(static_cast<int>(answered));
    }
    curl.slist_free_all(headers);
    if (rc != CURLE_OK) {
      long connects = 0;
      curl.easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
      const bool reached = x.MayHaveReached();
      // A reused connection that failed under a request not wholly written: the other side
      // closed it while it was idle. Not for a failure of our own making (a body that could not
      // be read, a sink, a limit), which a new connection would meet again.
      *again = !fresh && !reached && x.connected && connects == 0 && !timed_out &&
               !x.stream_error && !x.body_too_large &&
               (rc != CURLE_ABORTED_BY_CALLBACK || x.found_closed) && !ctx.Done();
      transport::FailedExchange failed{
          .code = rc,
          .said = timed_out     ? timed_out
                  : x.errbuf[0] ? x.errbuf.data()
                                : curl.easy_strerror(rc),
          .too_large = x.body_too_large ? std::optional(x.max_body) : std::nullopt,
          .stream_error = x.stream_error ? &*x.stream_error : nullptr,
          .resend_refused = x.resend_refused,
          .proxy = x.proxy,
          .tls_started = x.tls_start.has_value(),
          .connected = x.connected,
          .tunnel_asked = x.tunnel_asked,
          .answered = x.answered,
          .may_have_reached = reached,
          .last_headers = &x.response.Header,
          .certificate = x.peer.certificate,
          .issuer = x.peer.issuer,
          .certificate_problem = x.peer.problem,
      };
      curl.easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &failed.tunnel_status);
      pool.Release(
          hs,
          /*reuse=*/(rc != CURLE_ABORTED_BY_CALLBACK || x.resend_refused || x.found_closed) &&
              !timed_out);
      // A read whose own deadline came while the route was silent: its error says so too.
      if (!x.silenced && x.waiting && !x.answered && !x.carried && x.silent_since && x.could_wait &&
          ctx.status() == Context::Status::kDeadlineExceeded) {
        x.silenced = transport::SilentRoute{.since = *x.silent_since,
                                            .could_wait = *x.could_wait,
                                            .lasted = Clock::now() - *x.silent_since};
      }
      if (x.silenced) {
        return std::unexpected(transport::SilenceError(ctx, req, x.proxy, *x.silenced));
      }
      TransportError where = transport::Where(req, failed);
      // A request that could not reach a route that has not answered counts against the route's
      // budget; not one cut by the call's end, nor a failure of our own making, nor a pooled
      // connection that was closing (the route answered on it before).
      std::optional<transport::UnansweredRoute> unanswered;
      if (!reached && !x.answered && !ctx.Done() && !x.stream_error && !x.body_too_large &&
          !x.found_closed && !x.resend_refused && !*again) {
        const CurlPool::Route now =
            pool.Failed(route, started, options_.UnansweredBudget, where.Fault, where.Phase,
                        transport::Detail(failed), record);
        if (!now.answered) unanswered = Unanswered(req, now);
      }
      return std::unexpected(
          transport::ExchangeError(ctx, req, failed, std::move(where), unanswered));
    }
    long code = 0;
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    pool.Release(hs, true);
    x.response.StatusCode = static_cast<int>(code);
    if (x.response.Status.find(' ') == std::string::npos) {
      const std::string_view reason = ReasonPhrase(static_cast<int>(code));
      x.response.Status =
          reason.empty() ? std::to_string(code) : fmt::format("{} {}", code, reason);
    }
    x.response.Body = std::move(x.body);
    return std::move(x.response);
  }

  // What a route that has not answered amounts to, for the errors of `req`.
  transport::UnansweredRoute Unanswered(const HttpRequest& req, const CurlPool::Route& r) const {
    const RouteRecord* record = options_.Record.get();
    return {.attempts = r.failures,
            .since = r.failing_since,
            .give_up_at = r.failing_since +
                          std::chrono::duration_cast<Clock::duration>(options_.UnansweredBudget),
            .given_up = r.given_up,
            .answered_before = record != nullptr &&
                               record->AnsweredBefore(req.Scheme + "://" + ToLower(req.Host))};
  }

  // The route of `x` answered (once per exchange).
  void TellAnswered(CurlPool& pool, Exchange& x) const {
    if (x.answer_told) return;
    x.answer_told = true;
    pool.Answered(*x.route, options_.Record.get(), x.waiting);
    x.waiting = false;
  }

  // What the route's silence makes of the exchange `x` as it stands now: the answer told as soon
  // as it begins, a read counted as waiting once it is out whole, and its wait ended once the
  // route has been silent for as long as the call could wait (`x.silenced`). Lowers `wait` to the
  // time left before that.
  bool SilenceEnds(CurlPool& pool, Exchange& x, milliseconds* wait) const {
    if (x.answered) {
      TellAnswered(pool, x);
      return false;
    }
    // A write on the wire waits for its answer until its own deadline: cutting it would make the
    // unknown outcome that its answer may yet settle. Nor does its wait say that the endpoint is
    // silent: the server may be doing its work. A read's does: a describe is answered at once.
    if (x.write || !x.MayHaveReached()) return false;
    const auto now = Clock::now();
    std::optional<Clock::time_point> since;
    if (!x.waiting) {
      x.waiting = true;
      // From the attempt's start, as a failure to connect counts: what it took to connect
      // (a loaded machine's handshakes) is part of the wait.
      since = pool.Sent(*x.route, x.started, options_.Record.get());
    } else {
      since = pool.SilentSince(*x.route, options_.Record.get());
    }
    x.silent_since = since;
    if (!x.could_wait || !since) return false;
    const Clock::time_point end = *since + *x.could_wait;
    if (now >= end) {
      x.silenced = transport::SilentRoute{
          .since = *since, .could_wait = *x.could_wait, .lasted = now - *since};
      return true;
    }
    *wait = std::min(*wait, std::chrono::ceil<milliseconds>(end - now));
    return false;
  }

  // The connection's own limits, which libcurl does not split: the name lookup and TCP connect
  // within ConnectTimeout, then the TLS handshake within TLSHandshakeTimeout, and both within
  // the budget of an endpoint that has not answered (Exchange::reach_until). Null while they
  // hold, or once the connection is there; else what ran out. Lowers `wait` to the time left.
  const char* ConnectionTimedOut(Exchange& x, Clock::time_point start, milliseconds* wait) const {
    if (x.connected) return nullptr;
    const auto now = Clock::now();
    const bool tls = x.tls_start.has_value();
    // Rounded up: a limit runs out once its time has passed, never within its last millisecond
    // (the route's budget, judged again as the failure is counted, would not have run out yet).
    auto left =
        std::chrono::ceil<milliseconds>(tls ? *x.tls_start + options_.TLSHandshakeTimeout - now
                                            : start + options_.ConnectTimeout - now);
    if (x.unanswered_route) {
      // Counted from the route's first failure, whichever call it was: a failure another call
      // met since this one began brings the end nearer, and is looked for often.
      *wait = std::min(*wait, milliseconds(100));
      const CurlPool::Route r = x.pool->Look(
          *x.route, std::chrono::duration_cast<Clock::duration>(options_.UnansweredBudget),
          options_.Record.get());
      if (r.answered) {
        x.unanswered_route = false;
        x.reach_until.reset();
      } else if (r.failures > 0) {
        x.reach_until =
            std::min(*x.reach_until, r.failing_since + std::chrono::duration_cast<Clock::duration>(
                                                           options_.UnansweredBudget));
      }
    }
    if (x.reach_until) {
      left = std::min(left, std::chrono::ceil<milliseconds>(*x.reach_until - now));
    }
    if (left <= milliseconds::zero()) {
      return tls ? "TLS handshake timeout" : "connection timed out";
    }
    *wait = std::min(*wait, left);
    return nullptr;
  }

  // Runs the exchange until it is done, it ends for its context (Exchange::EndsNow: the call's
  // context, or the cleanup one of a write carried on) or a connection limit passes. libcurl is
  // given no deadline of its own: a write on the wire outlives the call's.
  CURLcode Perform(const CurlLibrary& curl, const Context& ctx, const CurlPool::Handles& hs,
                   Exchange& x, const char** timed_out) const {
    if (CURLMcode mc = curl.multi_add_handle(hs.multi, hs.easy); mc != CURLM_OK) {
      return CURLE_FAILED_INIT;
    }
    const auto start = Clock::now();
    CURLcode rc = CURLE_OK;
    {
      auto wake = ctx.OnDone([&curl, m = hs.multi] { curl.multi_wakeup(m); });
      int running = 1;
      for (;;) {
        if (curl.multi_perform(hs.multi, &running) != CURLM_OK) {
          rc = CURLE_FAILED_INIT;
          break;
        }
        if (!running) {
          int left = 0;
          while (CURLMsg* msg = curl.multi_info_read(hs.multi, &left)) {
            if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
          }
          break;
        }
        if (x.EndsNow()) {
          rc = CURLE_ABORTED_BY_CALLBACK;
          break;
        }
        milliseconds wait(1000);
        if ((*timed_out = ConnectionTimedOut(x, start, &wait))) {
          rc = CURLE_OPERATION_TIMEDOUT;
          break;
        }
        if (SilenceEnds(*x.pool, x, &wait)) {
          *timed_out = "the endpoint's silence lasted as long as the call could wait";
          rc = CURLE_OPERATION_TIMEDOUT;
          break;
        }
        // A cancellation wakes the wait; a deadline (the call's, or the carried write's) ends it.
        if (auto left = (x.carried ? *x.carried : ctx).Remaining()) {
          wait = std::min(wait, std::chrono::ceil<milliseconds>(*left));
        }
        const int wait_ms = static_cast<int>(std::max<long>(1, wait.count()));
        if (curl.multi_poll(hs.multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
          rc = CURLE_FAILED_INIT;
          break;
        }
      }
    }
    curl.multi_remove_handle(hs.multi, hs.easy);
    return rc;
  }

  static size_t OnBody(char* p, size_t size, size_t n, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    if (Streamed(*x)) {
      if (auto st = x->sink->Write(std::string_view(p, size * n)); !st) {
        x->stream_error = st.error();
        return 0;
      }
      return size * n;
    }
    // A body is held whole in memory: past the limit the exchange ends (a write error).
    if (size * n > x->max_body - x->body.size()) {
      x->body_too_large = true;
      return 0;
    }
    x->body.append(p, size * n);
    return size * n;
  }

  static size_t OnHeader(char* p, size_t size, size_t n, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    std::string_view line(p, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
      // A new status line (after 100 Continue or a proxy's CONNECT) starts the headers afresh.
      // The proxy's answer to its tunnel request is not the server's: the server has not seen
      // the request.
      x->response = HttpResponse{};
      x->status = 0;
      if (!x->tunnel_asked) x->answered = true;
      x->tunnel_asked = false;
      auto sp = line.find(' ');
      x->response.Proto = std::string(line.substr(0, sp));
      if (sp != std::string_view::npos) {
        x->response.Status = std::string(line.substr(sp + 1));
        const std::string_view code = std::string_view(x->response.Status).substr(0, 3);
        std::from_chars(code.data(), code.data() + code.size(), x->status);
      }
      return size * n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      const std::string_view name = line.substr(0, colon);
      if (EqualFold(name, "Content-Length") && !Streamed(*x)) {
        if (AnnouncesTooMuch(*x, value)) {
          x->body_too_large = true;
          return 0;  // refused on the header, before any of the body is read
        }
        ReserveBody(*x, value);
      }
      x->response.Header.Add(name, std::string(value));
    }
    return size * n;
  }

  // Whether the body of the answer under way goes to the request's sink.
  static bool Streamed(const Exchange& x) {
    return x.sink != nullptr && x.status >= 200 && x.status < 300;
  }

  // Room for the whole body that the Content-Length `value` (within the limit) announces, so
  // that a large body is not moved while it grows.
  static void ReserveBody(Exchange& x, std::string_view value) {
    if (x.head) return;
    std::size_t length = 0;
    const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && length > x.body.capacity()) x.body.reserve(length);
  }

  // The request body, read as libcurl sends it.
  static size_t OnRead(char* p, size_t size, size_t n, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    auto got = x->upload->Read(std::span<char>(p, size * n));
    if (!got) {
      x->stream_error = got.error();
      return CURL_READFUNC_ABORT;
    }
    return *got;
  }

  // libcurl sends the body again from its start (a read whose reused connection was closed under
  // it; see OnConnected).
  static int OnSeek(void* ud, curl_off_t offset, int origin) {
    auto* x = static_cast<Exchange*>(ud);
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
    return x->upload->Rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }

  // Whether the Content-Length `value` announces a body beyond the limit, for an answer that
  // carries one (not to a HEAD request, not a 204 or 304 answer).
  static bool AnnouncesTooMuch(const Exchange& x, std::string_view value) {
    const std::string_view status = x.response.Status;
    if (x.head || status.starts_with("204") || status.starts_with("304")) return false;
    std::uint64_t length = 0;
    const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc::result_out_of_range) return true;
    return ec == std::errc() && length > x.max_body;
  }

  // Ends the exchange when it ends for its context (Exchange::EndsNow).
  static int OnProgress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(ud)->EndsNow() ? 1 : 0;
  }

  // Called as the TLS handshake of a new connection begins, its TCP connection made, with the
  // connection's own TLS context: where libcurl's TLS is OpenSSL, our check of the peer goes on
  // it for the handshake, so that a certificate that fails is named.
  static CURLcode OnTlsStart(CURL*, void* tls_context, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    if (!x->tls_start) x->tls_start = Clock::now();
    x->peer.Begin(tls_context);
    return CURLE_OK;
  }

  // Called once the connection is made (or reused), right before the request goes out; again
  // when libcurl would send it once more on a fresh connection because the reused one closed
  // with no answer. A read goes out again. Anything else goes again only when the server cannot
  // have it whole (the other side closed the connection before the request was all written, or
  // its closing alert left before any of the request reached it); otherwise the server may have
  // read it and acted on it before it closed, a closing alert after the request included: the
  // exchange ends here, its outcome unknown, and the caller (whose retryer decides retries)
  // learns that instead of a second create or change.
  static int OnConnected(void* ud, char*, char*, int peer_port, int local_port) {
    auto* x = static_cast<Exchange*>(ud);
    if (x->connected && !x->replayable && x->MayHaveReached()) {
      x->resend_refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    const bool reused = !x->new_socket;
    x->new_socket = false;
    x->connected = true;
    // The handshake is over: the connection outlives the exchange, the check's note does not.
    x->peer.End();
    x->written = Written{};
    x->closed_first = false;
    x->before.reset();
    x->sock = x->pool->SocketOf(local_port, peer_port);
    // libcurl looked at a pooled connection when it took it, but a TLS peer's closing alert
    // passes its check, and the close may have come since: no request is written to a
    // connection whose other side has begun to close it. It goes on a new one.
    if (reused && transport::Closing(x->sock)) {
      x->found_closed = true;
      return CURL_PREREQFUNC_ABORT;
    }
    x->before = transport::CountsOf(x->sock);
    return CURL_PREREQFUNC_OK;
  }

  // A new socket for the exchange (not one from the pool).
  static int OnSocket(void* ud, curl_socket_t sock, curlsocktype) {
    auto* x = static_cast<Exchange*>(ud);
    x->new_socket = true;
    x->pool->AddSocket(sock);
    return CURL_SOCKOPT_OK;
  }

  // The body of a TLS alert as libcurl passes it on (its level, then its description), and the
  // description of the closing alert.
  static constexpr size_t kTlsAlertSize = 2;
  static constexpr char kTlsCloseNotify = 0;

  // Counts what of the request libcurl wrote to the connection, and judges the peer's closing
  // alert among what TLS read (libcurl passes on each TLS message; an alert is the only one of
  // two bytes) when it comes before any answer.
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    if (type == CURLINFO_SSL_DATA_IN && size == kTlsAlertSize && data[1] == kTlsCloseNotify) {
      if (!x->answered && !x->tunnel_asked) x->closed_first = x->PeerClosedFirst();
      return 0;
    }
    Written& w = x->written;
    // A proxy's tunnel request (written whole) is not the request.
    if (type == CURLINFO_HEADER_OUT && std::string_view(data, size).starts_with("CONNECT ")) {
      x->tunnel_asked = true;
      return 0;
    }
    if (type == CURLINFO_HEADER_OUT && size > 0) {
      w.bytes += size;
      // The block ends with an empty line; keep its last four bytes across pieces.
      const std::string_view piece(data, size);
      std::string tail(w.tail.data(), w.tail.size());
      tail.append(piece.substr(piece.size() > 4 ? piece.size() - 4 : 0));
      tail = tail.substr(tail.size() - 4);
      std::copy(tail.begin(), tail.end(), w.tail.begin());
      w.header_block = tail == "\r\n\r\n";
    } else if (type == CURLINFO_DATA_OUT) {
      w.bytes += size;
      w.body += size;
    }
    return 0;
  }

  CURLcode Prepare(const CurlPool& pool, CURL* h, const HttpRequest& req, Exchange& x,
                   curl_slist** headers) const {
    const CurlLibrary& curl = pool.lib();
    const std::string url = req.URL();
    curl.easy_setopt(h, CURLOPT_URL, url.c_str());  // libcurl copies the string
    curl.easy_setopt(h, CURLOPT_SHARE, pool.share());
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl.easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!pool.ca_file().empty()) curl.easy_setopt(h, CURLOPT_CAINFO, pool.ca_file().c_str());
    if (!pool.ca_dir().empty()) curl.easy_setopt(h, CURLOPT_CAPATH, pool.ca_dir().c_str());
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(h, CURLOPT_PROXY, x.proxy ? x.proxy->setting.c_str() : "");
    curl.easy_setopt(h, CURLOPT_NOPROXY, "");
    // Redirects are followed in Do, for 307 and 308 only.
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // A backstop only: ConnectionTimedOut holds the two phases to their own limits.
    const auto connect_limit = options_.ConnectTimeout + options_.TLSHandshakeTimeout;
    curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
    curl.easy_setopt(h, CURLOPT_MAXAGE_CONN, transport::kIdleConnectionSeconds);
    curl.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl.easy_setopt(h, CURLOPT_TCP_KEEPIDLE, transport::kKeepAliveSeconds);
    curl.easy_setopt(h, CURLOPT_TCP_KEEPINTVL, transport::kKeepAliveSeconds);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, x.errbuf.data());
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlClient::OnBody);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlClient::OnHeader);
    curl.easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlClient::OnProgress);
    curl.easy_setopt(h, CURLOPT_XFERINFODATA, &x);
    curl.easy_setopt(h, CURLOPT_PREREQFUNCTION, &CurlClient::OnConnected);
    curl.easy_setopt(h, CURLOPT_PREREQDATA, &x);
    curl.easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &CurlClient::OnSocket);
    curl.easy_setopt(h, CURLOPT_SOCKOPTDATA, &x);
    // The connection outlives the exchange: its socket is closed through the pool.
    curl.easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &CurlPool::CloseSocket);
    curl.easy_setopt(h, CURLOPT_CLOSESOCKETDATA, const_cast<CurlPool*>(&pool));
    // The debug callback is how libcurl tells what it wrote; nothing is printed.
    curl.easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CurlClient::OnDebug);
    curl.easy_setopt(h, CURLOPT_DEBUGDATA, &x);
    curl.easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl.easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &CurlClient::OnTlsStart);
    curl.easy_setopt(h, CURLOPT_SSL_CTX_DATA, &x);

    if (req.Method == "HEAD") {
      curl.easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (x.upload) {
      // POST with a read function: the body goes out as it is read, its length announced.
      if (req.Method != "POST") curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
      curl.easy_setopt(h, CURLOPT_POST, 1L);
      curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.upload->Size()));
      curl.easy_setopt(h, CURLOPT_READFUNCTION, &CurlClient::OnRead);
      curl.easy_setopt(h, CURLOPT_READDATA, &x);
      curl.easy_setopt(h, CURLOPT_SEEKFUNCTION, &CurlClient::OnSeek);
      curl.easy_setopt(h, CURLOPT_SEEKDATA, &x);
    } else if (req.Method != "GET" || !req.Body.empty()) {
      if (req.Method != "POST") curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
      curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.Body.size()));
      curl.easy_setopt(h, CURLOPT_POSTFIELDS, req.Body.data());
    }

    bool has_type = false, has_accept = false;
    for (const auto& e : req.Header.entries()) {
      if (EqualFold(e.name, "Host") || EqualFold(e.name, "Content-Length")) continue;
      has_type |= EqualFold(e.name, "Content-Type");
      has_accept |= EqualFold(e.name, "Accept");
      // "Name;" is libcurl's way to send a header with an empty value.
      std::string line = e.value.empty() ? e.name + ";" : e.name + ": " + e.value;
      *headers = curl.slist_append(*headers, line.c_str());
    }
    // Send exactly the request's headers: no defaults of libcurl's own.
    if (!has_type) *headers = curl.slist_append(*headers, "Content-Type:");
    if (!has_accept) *headers = curl.slist_append(*headers, "Accept:");
    *headers = curl.slist_append(*headers, "Expect:");
    return curl.easy_setopt(h, CURLOPT_HTTPHEADER, *headers);
  }

  HttpClientOptions options_;
};

}  // namespace

// The reason phrase of a status line that comes without one (HTTP/2 sends none).
std::string_view ReasonPhrase(int code) {
  static constexpr std::pair<int, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {409, "Conflict"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto& [c, phrase] : kPhrases) {
    if (c == code) return phrase;
  }
  return "";
}

std::shared_ptr<HttpClient> DefaultHttpClient() {
  static const std::shared_ptr<HttpClient> client =
      std::make_shared<CurlClient>(HttpClientOptions{});
  return client;
}

std::shared_ptr<HttpClient> NewDefaultHttpClient(const HttpClientOptions& options) {
  return std::make_shared<CurlClient>(options);
}

std::optional<HttpClientOptions> DefaultHttpClientOptions(const HttpClient& client) {
  const auto* curl = dynamic_cast<const CurlClient*>(&client);
  if (!curl) return std::nullopt;
  return curl->options();
}

}  // namespace skelvane::sdk
