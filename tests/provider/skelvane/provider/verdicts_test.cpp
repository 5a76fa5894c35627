// What each kind of failure means, row by row, against every rule that judges a failed call: the
// outcome of a create, the end of a wait, a poll, a read of a create's steps, a write step and its
// read-back, the retryers, the listing after a lost create, the framework's look after a lost
// rename. Each row is an answer (or a fault) that a real client meets, and what it means is said
// here from what the answer says (a throttle did nothing and passes; a 5xx answer may come after
// the work was done; a refusal will not change), not read from the failure table: a table row
// that says otherwise fails here, and a row without a case here fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/resource_data.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/steps.h"
#include "sdk/runtime/body.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/retry.h"
#include "sdk/runtime/verdict.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/customizations/object_body.h"
#include "sdk/service/storage/types/objects.h"
#include "sdk/skelvane/config.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace verdicts_test {

using Clock = Context::Clock;

// What an answer means: whether the cloud may have carried out the request, and what asking
// again may bring.
enum class Next { kEnds, kMayPass, kGone };
struct Meaning {
  bool done_nothing;
  Next next;
  bool throttle = false;
  // An answer read whole, whose status is no server error: a retryer that cannot tell a read
  // from a write does not send the call again over it (a write carried out would be again).
  bool read_whole = false;
  // Nothing reached the server, and the next attempt may: a write goes again on its own, as a
  // read does, until its deadline.
  bool unreached = false;
};
constexpr Meaning kRefused{true, Next::kEnds};

enum class Service { kComputing, kStorage };

// The first call's fault: an answer, a transport failure, or a stop. `stop` ends the caller's
// context; `sink` is where a streamed answer goes.
using Fault =
    std::function<sdk::Result<sdk::HttpResponse>(const Context& stop, const sdk::HttpRequest& req)>;

struct Row {
  const char* what;
  sdk::Failure failure;  // the kind of failure it is
  Meaning meaning;
  Fault fault;
  Service service = Service::kComputing;
  bool no_keys = false;                        // the client has no keys: nothing can be signed
  std::vector<std::string_view> gone = {};     // the caller's not-found codes
  std::vector<std::string_view> passing = {};  // the caller's codes of a passing state
};

sdk::HttpResponse Response(int status, std::string body) {
  sdk::HttpResponse r;
  r.StatusCode = status;
  r.Status = std::to_string(status);
  r.Body = std::move(body);
  return r;
}

Fault Answering(int status, std::string body) {
  return [status, body](const Context&, const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
    return Response(status, body);
  };
}

Fault Computing(int status, const std::string& code) {
  return Answering(status, testing::ErrorAnswer(code));
}

std::string StorageError(const std::string& code) {
  return "<Error><Code>" + code + "</Code><Message>m</Message><RequestId>r1</RequestId></Error>";
}

// A request the transport could not get to the server, for the reason `where` gives.
Fault NotReached(sdk::TransportError where, std::string text) {
  return [where, text](const Context&, const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
    return std::unexpected(
        sdk::errors::NotSent(sdk::errors::WithKind(where, sdk::errors::New(text))));
  };
}

// A refused connection, to the endpoint or to the proxy the call goes through.
Fault Refused(sdk::EndpointReach reach, std::string proxy = "") {
  return NotReached(
      {.Proxy = std::move(proxy), .Fault = sdk::TransportFault::kRefused, .Reach = reach},
      "Couldn't connect to server");
}

// What the process knew of an endpoint whose connection failed: it answered before, it has not
// answered yet (its budget of a few attempts has some way to go), or it has been given up.
sdk::EndpointReach Answered() {
  return {};
}
sdk::EndpointReach Unanswered() {
  const Clock::time_point now = Clock::now();
  return {.History = sdk::EndpointHistory::kUnanswered,
          .Attempts = 1,
          .Since = now,
          .GiveUpAt = now + std::chrono::seconds(10)};
}
sdk::EndpointReach GivenUp() {
  const Clock::time_point now = Clock::now();
  return {.History = sdk::EndpointHistory::kGivenUp,
          .Attempts = 6,
          .Since = now - std::chrono::seconds(10),
          .GiveUpAt = now};
}

std::vector<Row> Rows() {
  using enum sdk::Failure;
  const Meaning lost_may_pass{false, Next::kMayPass};
  const Meaning none_may_pass{true, Next::kMayPass};
  const Meaning unreached{true, Next::kMayPass, false, false, true};
  const Meaning throttled{true, Next::kMayPass, true};
  return {
      // The client could not sign the request: nothing was sent, and the same call meets the
      // same missing keys.
      {"no keys", kNotMade, kRefused, Answering(200, ""), Service::kComputing, true},
      // A connection that never opened: nothing reached the server, and it may open next time.
      {"refused connection", kNotSent, unreached,
       [](const Context&, const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
         return std::unexpected(sdk::errors::NotSent(sdk::errors::New("connection refused")));
       }},
      // Where the transport says why: a connection that an endpoint which answered this run
      // before refuses is an outage, which may pass; so is one to an endpoint that has not
      // answered yet, within its few attempts. Once those have failed for their whole budget,
      // the setting that names the endpoint is most likely wrong, and the next attempt meets the
      // same; a connection that gets no answer at all is judged alike.
      {"refused by an endpoint that answered before", kNotSent, unreached, Refused(Answered())},
      {"refused by an endpoint that has not answered yet", kNotSent, unreached,
       Refused(Unanswered())},
      {"refused by an endpoint given up", kNotSentForGood, kRefused, Refused(GivenUp())},
      {"no answer to the connection of an endpoint that has not answered yet", kNotSent, unreached,
       NotReached({.Reach = Unanswered()}, "connection timed out")},
      {"no answer to the connection of an endpoint given up", kNotSentForGood, kRefused,
       NotReached({.Reach = GivenUp()}, "connection timed out")},
      {"the proxy refused the connection, not answered yet", kNotSent, unreached,
       Refused(Unanswered(), "http://proxy.example:3128")},
      {"the proxy refused the connection, given up", kNotSentForGood, kRefused,
       Refused(GivenUp(), "http://proxy.example:3128")},
      // A host name that does not resolve names no server this run can reach, unless it
      // answered this run before (the resolver's trouble may pass).
      {"a host name that does not resolve", kNotSentForGood, kRefused,
       NotReached({.Fault = sdk::TransportFault::kNoSuchHost, .Reach = Unanswered()},
                  "Could not resolve host")},
      {"a host name that resolved before and does not now", kNotSent, unreached,
       NotReached({.Fault = sdk::TransportFault::kNoSuchHost, .Reach = Answered()},
                  "Could not resolve host")},
      {"the proxy's host name does not resolve", kNotSentForGood, kRefused,
       NotReached({.Proxy = "http://proxy.invalid:3128",
                   .Fault = sdk::TransportFault::kNoSuchProxy,
                   .Reach = Unanswered()},
                  "Could not resolve proxy")},
      // A certificate that fails the check fails it again, whatever the endpoint did before:
      // only another trust store (or another endpoint) passes it.
      {"a certificate that fails the check", kNotSentForGood, kRefused,
       NotReached({.Phase = sdk::TransportPhase::kTls,
                   .Fault = sdk::TransportFault::kUntrustedPeer,
                   .Reach = Answered()},
                  "SSL certificate problem: unable to get local issuer certificate")},
      // A proxy setting the transport cannot read stays unreadable.
      {"a proxy setting that cannot be read", kNotSentForGood, kRefused,
       NotReached({.Proxy = "bogus://proxy.example", .Fault = sdk::TransportFault::kProxySetting},
                  "Unsupported proxy scheme")},
      // A proxy that refuses the tunnel, or wants credentials the setting does not give:
      // nothing reached the server, and it refuses again until the setting changes.
      {"proxy's 407 to the tunnel", kNotSentForGood, kRefused,
       [](const Context&, const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
         return std::unexpected(sdk::errors::NotSent(
             sdk::errors::WithKind(sdk::TransportError{.Phase = sdk::TransportPhase::kProxyTunnel,
                                                       .Fault = sdk::TransportFault::kTunnelRefused,
                                                       .ProxyStatus = 407},
                                   sdk::errors::New("CONNECT tunnel failed, response 407"))));
       }},
      // A proxy's own server error to the tunnel may pass like a refused connection.
      {"proxy's 503 to the tunnel", kNotSent, unreached,
       [](const Context&, const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
         return std::unexpected(sdk::errors::NotSent(
             sdk::errors::WithKind(sdk::TransportError{.Phase = sdk::TransportPhase::kProxyTunnel,
                                                       .Fault = sdk::TransportFault::kTunnelRefused,
                                                       .ProxyStatus = 503},
                                   sdk::errors::New("CONNECT tunnel failed, response 503"))));
       }},
      // Terraform's stop before the first byte: nothing went out, and the run is over.
      {"stopped before sending", kStoppedBeforeSending, kRefused,
       [](const Context& stop, const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
         stop.Cancel();
         return std::unexpected(sdk::errors::NotSent(sdk::errors::FromContext(stop)));
       }},
      // Terraform's stop while the request was out: it may have been carried out, and the run
      // is over.
      {"stopped after sending",
       kStopped,
       {false, Next::kEnds},
       [](const Context& stop, const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
         stop.Cancel();
         return std::unexpected(sdk::errors::FromContext(stop));
       }},
      // The connection broke after the request went out: the server may have acted on it.
      {"cut connection", kNoAnswer, lost_may_pass,
       [](const Context&, const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
         return std::unexpected(sdk::errors::New("connection reset by peer"));
       }},
      // An endpoint that has answered none of the calls tried on it for as long as this call
      // could wait: the request that went out may have been acted on, and no answer is coming
      // within the call; one not sent for it did nothing, and within the call it meets the same.
      {"no answer from an endpoint silent for as long as the call could wait",
       kUnansweredInTime,
       {false, Next::kEnds},
       [](const Context&, const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
         return std::unexpected(sdk::errors::WithKind(
             sdk::TransportError{.Phase = sdk::TransportPhase::kReceive,
                                 .Reach = {.Silenced = true}},
             sdk::errors::New("no answer: the endpoint has answered none of them for 60 s")));
       }},
      {"not sent to an endpoint silent for as long as the call could wait", kNotSentForGood,
       kRefused,
       NotReached({.Phase = sdk::TransportPhase::kReceive, .Reach = {.Silenced = true}},
                  "not sent: the endpoint has answered none of the calls tried on it for 61 s")},
      // A throttle is a refusal for the rate: nothing was done, and it passes.
      {"400 Client.RequestLimitExceeded", kThrottle, throttled,
       Computing(400, "Client.RequestLimitExceeded")},
      {"429 Throttling", kThrottle, throttled, Computing(429, "Throttling")},
      {"storage's 503 SlowDown", kThrottle, throttled, Answering(503, StorageError("SlowDown")),
       Service::kStorage},
      // A request that timed out on its way in was not carried out; the next may arrive whole.
      {"400 RequestTimeout", kPassingFault, none_may_pass, Computing(400, "RequestTimeout")},
      // A server that failed inside may have done the work before it failed, whatever status
      // it answers with; the next answer may be whole.
      {"400 InternalError",
       kInternalFault,
       {false, Next::kMayPass, false, true},
       Computing(400, "InternalError")},
      // The service's refusals: asking again gets the same answer.
      {"403 Client.UnauthorizedOperation", kRefusal, kRefused,
       Computing(403, "Client.UnauthorizedOperation")},
      {"400 Client.InvalidParameterValue", kRefusal, kRefused,
       Computing(400, "Client.InvalidParameterValue.Name")},
      {"storage's 403 AccessDenied", kRefusal, kRefused,
       Answering(403, StorageError("AccessDenied")), Service::kStorage},
      // A refusal whose error document cannot be read (a proxy's page): the status says
      // nothing was done; the page says nothing that will not pass.
      {"404 page without an error document",
       kUnreadableRefusal,
       {true, Next::kMayPass, false, true},
       Answering(404, "<html><body>Not Found</hr></body></html>")},
      // A success whose body is garbled: the request was carried out, what it made is unknown;
      // the next answer may be whole.
      {"200 garbled",
       kUnreadable,
       {false, Next::kMayPass, false, true},
       Answering(200, "<DescribeInstancesResponse><reservationSet><item")},
      // An object's bytes cut after a part went to the caller's writer: asked again, the writer
      // would hold that part twice.
      {"an object cut after a part",
       kPartlyDelivered,
       {false, Next::kEnds},
       [](const Context&, const sdk::HttpRequest& req) -> sdk::Result<sdk::HttpResponse> {
         if (req.AnswerSink != nullptr) (void)req.AnswerSink->Write("part");
         return std::unexpected(sdk::errors::New("connection reset by peer"));
       },
       Service::kStorage},
      // A server error may come from a front end whose back end did the work, and passes.
      {"500 Server.InternalError", kServerError, lost_may_pass,
       Computing(500, "Server.InternalError")},
      {"500 with an empty body", kServerError, lost_may_pass, Answering(500, "")},
      {"503 page", kServerError, lost_may_pass,
       Answering(503, "<html><body><h1>503 Service Unavailable</h1><hr></body></html>")},
      {"storage's 500 InternalError", kServerError, lost_may_pass,
       Answering(500, StorageError("InternalError")), Service::kStorage},
      // The service does not do such a request: asked again, it answers the same; like any
      // server error it may come from a front end after its back end took the request.
      {"501", kNotImplemented, {false, Next::kEnds}, Answering(501, "")},
      // The caller's not-found code: the object is not there.
      {"the kind's not-found code",
       kGone,
       {true, Next::kGone},
       Computing(400, "Client.InvalidParameterNotFound.Instance"),
       Service::kComputing,
       false,
       {"Client.InvalidParameterNotFound.Instance"}},
      // A passing state that the caller names (a group still in use): nothing was done, and it
      // passes as the state does.
      {"a passing state's code",
       kPassingState,
       none_may_pass,
       Computing(400, "Client.Inoperable.SecurityGroup.InUse"),
       Service::kComputing,
       false,
       {},
       {"Client.Inoperable.SecurityGroup.InUse"}},
  };
}

// What a rule that knows no codes of the caller makes of the row: a named code is a refusal.
Meaning Unnamed(const Row& row) {
  return row.gone.empty() && row.passing.empty() ? row.meaning : kRefused;
}

// The row's fault on the first request, a success after it.
class FirstFault final : public sdk::HttpClient {
 public:
  FirstFault(const Row& row, Context stop) : row_(row), stop_(std::move(stop)) {}
  int sent() const { return calls_; }
  sdk::Result<sdk::HttpResponse> Do(const Context&, const sdk::HttpRequest& req) override {
    if (++calls_ == 1) return row_.fault(stop_, req);
    if (row_.service == Service::kStorage) return Response(200, "bytes");
    return Response(200, testing::Answer("DescribeInstances",
                                         "<reservationSet><item><instancesSet><item><instanceId>i1"
                                         "</instanceId><instanceState><name>stopped</name>"
                                         "</instanceState></item></instancesSet></item>"
                                         "</reservationSet>"));
  }

 private:
  const Row& row_;
  Context stop_;
  int calls_ = 0;
};

struct Discard final : sdk::BodyWriter {
  sdk::Status Write(std::string_view) override { return {}; }
};

// An API option that makes the call's request a write: the same answers, judged as a request
// that may change state on the server.
sdk::middleware::ApiOption AsWrite() {
  return [](sdk::middleware::Stack& stack) {
    return stack.Add(sdk::middleware::Phase::kInitialize,
                     sdk::middleware::Step("AsWrite", [](sdk::middleware::Call& call,
                                                         const sdk::middleware::Next& next) {
                       call.request.Effect = sdk::RequestEffect::kWrite;
                       return next(call);
                     }));
  };
}

// Calls of the row's service over a fresh FirstFault; `sent` counts the requests on the wire.
struct Caller {
  Caller(const Row& row, const Context& stop) {
    sdk::Config cfg =
        sdk::NewConfig(row.no_keys ? "" : "AKID", row.no_keys ? "" : "SECRET", "jp-east-1");
    http = std::make_shared<FirstFault>(row, stop);
    cfg.HTTPClient = http;
    cfg.Retryer = [] { return sdk::NopRetryer(); };
    computing =
        std::make_unique<sdk::computing::Client>(sdk::computing::Client::NewFromConfig(cfg));
    storage = std::make_unique<sdk::storage::Client>(sdk::storage::Client::NewFromConfig(cfg));
    service = row.service;
  }
  // A read (a describe, an object's bytes), or with `write` the same request as a write.
  sdk::Status Call(const Context& ctx, bool write = false) {
    auto as = [write](auto& o) {
      if (write) o.APIOptions.push_back(AsWrite());
    };
    if (service == Service::kStorage) {
      sdk::storage::GetObjectInput in;
      in.Bucket = "b";
      in.Object = "o";
      return StatusOf(storage->GetObject(ctx, &in, {sdk::storage::WithBodyWriter(sink), as}));
    }
    sdk::computing::DescribeInstancesInput in;
    return StatusOf(computing->DescribeInstances(ctx, &in, {as}));
  }
  sdk::Status Write(const Context& ctx) { return Call(ctx, true); }
  int sent() const { return http->sent(); }
  std::shared_ptr<FirstFault> http;
  std::unique_ptr<sdk::computing::Client> computing;
  std::unique_ptr<sdk::storage::Client> storage;
  Service service;
  Discard sink;
};

// A clock that the pauses move forward: no real sleeping.
struct FakeTime {
  Clock::time_point t = Clock::now();
  StepHooks Hooks() {
    return {{[this] { return t; },
             [this](const Context&, Clock::duration d) {
               t += d;
               return true;
             }}};
  }
};

Context RunContext() {
  return Context::Background().WithTimeout(std::chrono::minutes(10)).WithCancel();
}

TEST(FailureTable, EveryKindOfFailureMeansTheSameToEveryRuleThatJudgesIt) {
  setenv("SKELVANE_WAITER_PAUSE_MS", "10", 1);
  std::set<sdk::Failure> seen;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    const Meaning m = row.meaning, plain = Unnamed(row);
    const bool may_pass = m.next == Next::kMayPass, plain_may_pass = plain.next == Next::kMayPass;
    // The requests on the wire of a call asked again or not (none: it could not be signed).
    const auto sent = [&](bool again) { return row.no_keys ? 0 : again ? 2 : 1; };

    // The error as the client gives it, on the one attempt of a write (a call without a deadline
    // goes no further than its retryer allows).
    const Context ctx = Context::Background().WithCancel();
    Caller first(row, ctx);
    const sdk::Status failed = first.Write(ctx);
    ASSERT_FALSE(failed);
    const sdk::Error& err = failed.error();
    const sdk::NamedCodes named{.gone = row.gone, .passing = row.passing};
    EXPECT_EQ(sdk::FailureOf(err, named), row.failure) << err.message();
    seen.insert(sdk::FailureOf(err, named));

    // The rules that judge the error alone.
    EXPECT_EQ(OutcomeOf(err), m.done_nothing ? schema::CreateOutcome::kNotCreated
                                             : schema::CreateOutcome::kMayExist);
    EXPECT_EQ(IsRefusal(err), plain.next == Next::kEnds);
    const auto poll =
        row.passing.empty() ? PollFailure(err, "m") : PollFailure(err, "m", {row.passing[0]});
    EXPECT_EQ(poll.retryable(), may_pass);
    const bool attempted_again = plain_may_pass && !m.read_whole;
    EXPECT_EQ(sdk::IsTransient(err), attempted_again);
    EXPECT_EQ(sdk::NewStandardRetryer()->IsErrorRetryable(err), attempted_again);
    EXPECT_EQ(sdk::IsThrottle(err), m.throttle);
    EXPECT_EQ(ApiErrorDiag(err, "failed: {}")[0].may_pass, plain_may_pass);

    // Every read (a refresh, a look-up, a listing): asked again through what may pass, within
    // its deadline, whatever the retryer allows; a write is sent once, unless none of it reached
    // the server and the next attempt may.
    {
      const Context c = RunContext();
      Caller read(row, c);
      const auto r = read.Call(c);
      EXPECT_EQ(read.sent(), sent(plain_may_pass));
      EXPECT_EQ(r.has_value(), plain_may_pass);
      const Context w = RunContext();
      Caller write(row, w);
      EXPECT_EQ(write.Write(w).has_value(), m.unreached);
      EXPECT_EQ(write.sent(), sent(m.unreached));
    }
    // A write step that a read-back settles: sent again only where nothing was done and it may
    // pass; an unknown outcome is read back, never sent twice while the cloud holds it.
    {
      FakeTime time;
      const Context c = RunContext();
      Caller write(row, c);
      int read_back = 0;
      const auto r = SendStep(c,
                              Step::CheckedBy([&] { return write.Write(c); },
                                              [&](const Context&) -> sdk::Result<bool> {
                                                ++read_back;
                                                return true;
                                              }),
                              time.Hooks());
      const bool again = plain.done_nothing && plain_may_pass;
      EXPECT_EQ(write.sent(), sent(again));
      EXPECT_EQ(read_back, plain.done_nothing ? 0 : 1);
      EXPECT_EQ(r.has_value(), again || !plain.done_nothing);
    }
    // A write step that sets a value: sent again through whatever may pass, the unknown outcomes
    // included (a second sending changes nothing more); what ends at once fails it.
    {
      FakeTime time;
      const Context c = RunContext();
      Caller write(row, c);
      const auto r = SendStep(c, Step::SetsValue([&] { return write.Write(c); }), time.Hooks());
      EXPECT_EQ(write.sent(), sent(plain_may_pass));
      EXPECT_EQ(r.has_value(), plain_may_pass);
    }
    // A generated waiter whose acceptors name no error, built over the client or over a
    // describe call of the caller's: polls again through what may pass, and ends at once at
    // anything else.
    if (row.service == Service::kComputing) {
      for (const bool over_call : {false, true}) {
        const Context c = RunContext();
        Caller polled(row, c);
        using sdk::computing::DescribeInstancesInput;
        const auto waiter =
            over_call ? sdk::computing::InstanceStoppedWaiter(
                            [&](const Context& wc, const DescribeInstancesInput* in,
                                std::vector<sdk::computing::OptionFn> fns) {
                              return polled.computing->DescribeInstances(wc, in, std::move(fns));
                            })
                      : sdk::computing::InstanceStoppedWaiter(*polled.computing);
        const auto waited = waiter.Wait(c, DescribeInstancesInput{}, std::chrono::minutes(1));
        EXPECT_EQ(waited.has_value(), plain_may_pass) << over_call;
      }
    }
    // The listing after a lost create (cleanup, which the caller's stop does not end: the stops'
    // rows have nothing to say there).
    if (row.failure != sdk::Failure::kStopped &&
        row.failure != sdk::Failure::kStoppedBeforeSending) {
      const Context c = RunContext();
      Caller listing(row, c);
      const ListedCreate create{
          .list = [&](const Context& cleanup) -> sdk::Result<std::vector<Candidate>> {
            if (auto s = listing.Call(cleanup); !s) return std::unexpected(s.error());
            return std::vector<Candidate>{};
          },
          .type = "skelvane_x",
          .noun = "x",
          .described = "a new x"};
      const schema::Resource r;
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      const auto diags = create.Fail(c, d, {}, schema::CreateOutcome::kMayExist,
                                     schema::ErrorDiag("failed creating x"));
      EXPECT_EQ(listing.sent(), sent(plain_may_pass));
      EXPECT_EQ(diags[0].detail.find("Listing what it could have made failed") == std::string::npos,
                plain_may_pass);
    }
  }
  // Every row of the table has its case here.
  for (const sdk::Verdict& v : sdk::Verdicts()) {
    EXPECT_TRUE(seen.contains(v.failure)) << "no case for row " << static_cast<int>(v.failure);
  }
}

// Each code that the table gives a meaning at any status, on its own, at each status it may come
// with: what the code says about the request, from what it means (not read from the table). A
// refusal for the rate, or a request that timed out on its way in, was not taken up: nothing was
// done. A server that says it failed inside, or ran out of time while it worked, may have done a
// part of the work or all of it: the outcome is unknown, and a write is never sent again blindly.
TEST(FailureTable, EachCodeOnItsOwnAtEveryStatus) {
  using enum sdk::Failure;
  struct Code {
    std::string_view code;
    sdk::Failure below_500;  // what the code makes of an answer below 500
  };
  const Code codes[] = {
      // Refusals for the rate, or for a request that overlaps another one still under way.
      {"Throttling", kThrottle},
      {"ThrottlingException", kThrottle},
      {"ThrottledException", kThrottle},
      {"RequestThrottledException", kThrottle},
      {"TooManyRequestsException", kThrottle},
      {"ProvisionedThroughputExceededException", kThrottle},
      {"TransactionInProgressException", kThrottle},
      {"RequestLimitExceeded", kThrottle},
      {"BandwidthLimitExceeded", kThrottle},
      {"LimitExceededException", kThrottle},
      {"RequestThrottled", kThrottle},
      {"SlowDown", kThrottle},
      {"PriorRequestNotComplete", kThrottle},
      {"EC2ThrottledException", kThrottle},
      {"Client.RequestLimitExceeded", kThrottle},
      {"Server.Throttling", kThrottle},
      // The request did not arrive whole in time.
      {"RequestTimeout", kPassingFault},
      // The server failed inside, or ran out of time while it worked.
      {"InternalError", kInternalFault},
      {"InternalFailure", kInternalFault},
      {"InternalServerError", kInternalFault},
      {"ServiceUnavailable", kInternalFault},
      {"ServiceUnavailableException", kInternalFault},
      {"RequestTimeoutException", kInternalFault},
      {"Server.InternalError", kInternalFault},
      {"Server.Unavailable", kInternalFault},
      // Refusals stay refusals.
      {"Client.InvalidParameterValue.Name", kRefusal},
      {"Client.UnauthorizedOperation", kRefusal},
  };
  for (const Code& c : codes) {
    for (const int status : {400, 403, 409, 429, 500, 503}) {
      SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(status));
      const Row row{"code", c.below_500, kRefused, Computing(status, std::string(c.code))};
      const sdk::Failure want = status == 429 || c.below_500 == kThrottle ? kThrottle
                                : status >= 500                           ? kServerError
                                                                          : c.below_500;
      // On a write's one attempt, and on a write step that neither sets a value nor can be
      // read back: sent again only where nothing was done.
      const Context ctx = RunContext();
      Caller write(row, ctx);
      const sdk::Status failed = write.Write(ctx);
      ASSERT_FALSE(failed);
      EXPECT_EQ(sdk::FailureOf(failed.error()), want) << failed.error().message();
      const sdk::Verdict v = sdk::VerdictOf(failed.error());
      const bool done_nothing = want == kThrottle || want == kPassingFault || want == kRefusal;
      EXPECT_EQ(v.effect == sdk::Effect::kNone, done_nothing);
      EXPECT_EQ(OutcomeOf(failed.error()), done_nothing ? schema::CreateOutcome::kNotCreated
                                                        : schema::CreateOutcome::kMayExist);
      EXPECT_EQ(v.ReadAgain(), want != kRefusal);
      FakeTime time;
      Caller once(row, ctx);
      (void)SendStep(ctx, Step::Once([&] { return once.Write(ctx); }), time.Hooks());
      EXPECT_EQ(once.sent(), done_nothing && want != kRefusal ? 2 : 1);
    }
  }
  // Every code the table lists has its case here, with the same meaning.
  for (const sdk::Failure kind : {kThrottle, kPassingFault, kInternalFault}) {
    for (const std::string_view listed : sdk::CodesOf(kind)) {
      const auto it = std::find_if(std::begin(codes), std::end(codes),
                                   [&](const Code& c) { return c.code == listed; });
      EXPECT_TRUE(it != std::end(codes) && it->below_500 == kind) << "no case for " << listed;
    }
  }
}

}  // namespace verdicts_test
}  // namespace skelvane::provider
