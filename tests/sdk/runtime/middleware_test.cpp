#include "sdk/runtime/middleware.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "sdk/runtime/steps.h"
#include "sdk/runtime/strings.h"
#include "tests/sdk/capture_logger_test.h"

namespace skelvane::sdk::middleware {
namespace middleware_test {

Step Trace(std::string id, std::vector<std::string>* trace) {
  return Step(id, [id, trace](Call& call, const Next& next) {
    trace->push_back("+" + id);
    Status st = next(call);
    trace->push_back("-" + id);
    return st;
  });
}

TEST(StackTest, NamedInsertionAndItsErrors) {
  Stack s("Op");
  std::vector<std::string> t;
  ASSERT_TRUE(s.Add(Phase::kBuild, Trace("B", &t)));
  ASSERT_TRUE(s.Add(Phase::kBuild, Trace("A", &t), Position::kBefore));
  ASSERT_TRUE(s.Insert(Phase::kBuild, Trace("C", &t), "A", Position::kAfter));
  ASSERT_TRUE(s.Insert(Phase::kBuild, Trace("D", &t), "B", Position::kBefore));
  EXPECT_EQ(s.List(Phase::kBuild), (std::vector<std::string>{"A", "C", "D", "B"}));

  EXPECT_EQ(s.Add(Phase::kBuild, Trace("A", &t)).error().message(), "already exists, A");
  EXPECT_EQ(s.Insert(Phase::kBuild, Trace("E", &t), "Z", Position::kBefore).error().message(),
            "not found, Z");
  EXPECT_EQ(s.Remove(Phase::kBuild, "Z").error().message(), "not found, Z");
  ASSERT_TRUE(s.Remove(Phase::kBuild, "C"));
  ASSERT_TRUE(s.Swap(Phase::kBuild, "D", Trace("D2", &t)));
  // The same name may stand in another phase.
  ASSERT_TRUE(s.Add(Phase::kInitialize, Trace("A", &t)));

  s.SetSendHandler([&](Call&) -> Status {
    t.push_back("send");
    return {};
  });
  Call call;
  ASSERT_TRUE(s.Run(call));
  EXPECT_EQ(t,
            (std::vector<std::string>{"+A", "+A", "+D2", "+B", "send", "-B", "-D2", "-A", "-A"}));
}

// The assembly order every query-protocol operation uses.
TEST(StackTest, StandardAssemblyOrder) {
  Stack s("RunInstances");
  auto noop = [](std::string id) { return Step(id, [](Call& c, const Next& n) { return n(c); }); };
  ASSERT_TRUE(s.Add(Phase::kSerialize, noop("OperationSerializer")));
  ASSERT_TRUE(s.Add(Phase::kDeserialize, noop("OperationDeserializer")));
  ASSERT_TRUE(s.Add(Phase::kInitialize, SetLogger(nullptr)));
  ASSERT_TRUE(s.Add(Phase::kBuild, ClientRequestID()));
  ASSERT_TRUE(s.Add(Phase::kBuild, ComputeContentLength()));
  ASSERT_TRUE(s.Insert(Phase::kSerialize, noop("ResolveEndpoint"), "OperationSerializer",
                       Position::kBefore));
  ASSERT_TRUE(AddRetryMiddlewares(s, NopRetryer(), false));
  ASSERT_TRUE(s.Add(Phase::kFinalize, noop("Signing")));
  ASSERT_TRUE(AddStandardDeserializeSteps(s));
  ASSERT_TRUE(AddUserAgentKey(s, "api/computing/1.27.0"));
  ASSERT_TRUE(s.Add(Phase::kInitialize, noop("OperationInputValidation")));
  ASSERT_TRUE(s.Add(Phase::kInitialize, RegisterServiceMetadata("computing", "jp-east-1", "Op"),
                    Position::kBefore));
  ASSERT_TRUE(s.Add(Phase::kDeserialize, RequestResponseLogger({})));
  // An amendment inserted before "Signing" lands after the retry steps.
  ASSERT_TRUE(s.Insert(Phase::kFinalize, noop("Mine"), "Signing", Position::kBefore));
  ASSERT_TRUE(AddWaiterLogger(s, 1));

  using V = std::vector<std::string>;
  EXPECT_EQ(s.List(Phase::kInitialize), (V{"RegisterServiceMetadata", "SetLogger", "WaiterLogger",
                                           "OperationInputValidation"}));
  EXPECT_EQ(s.List(Phase::kSerialize), (V{"ResolveEndpoint", "OperationSerializer"}));
  EXPECT_EQ(s.List(Phase::kBuild), (V{"ClientRequestID", "ComputeContentLength", "UserAgent"}));
  EXPECT_EQ(s.List(Phase::kFinalize), (V{"Retry", "RetryMetricsHeader", "Mine", "Signing"}));
  EXPECT_EQ(s.List(Phase::kDeserialize),
            (V{"AddRawResponseToMetadata", "ErrorCloseResponseBody", "CloseResponseBody",
               "ResponseErrorWrapper", "RequestIDRetriever", "OperationDeserializer",
               "RecordResponseTiming", "RequestResponseLogger"}));

  // A "UserAgent" step of another kind is refused.
  Stack other("Op");
  ASSERT_TRUE(other.Add(Phase::kBuild, noop("UserAgent")));
  EXPECT_EQ(AddUserAgentKey(other, "x").error().message(),
            "*middleware.Step for UserAgent middleware did not match expected type");
}

using testing::CaptureLogger;

// A pipeline with the standard steps whose decoder turns non-2xx answers into API errors.
struct Pipeline {
  Stack stack{"DescribeInstances"};
  std::vector<HttpRequest> sent;
  std::vector<HttpResponse> answers;
  std::shared_ptr<CaptureLogger> logger = std::make_shared<CaptureLogger>();

  // With `effect` kRead, the operation only reads (a describe, sent by POST as every query is).
  explicit Pipeline(std::shared_ptr<Retryer> retryer, ClientLogMode mode = 0,
                    RequestEffect effect = RequestEffect::kByMethod) {
    auto ok = [](Status st) { ASSERT_TRUE(st) << st.error().message(); };
    ok(stack.Add(Phase::kInitialize, RegisterServiceMetadata("computing", "jp-east-1", "Op")));
    ok(stack.Add(Phase::kInitialize, SetLogger(logger)));
    ok(stack.Add(Phase::kSerialize, Step("OperationSerializer", [effect](Call& c, const Next& n) {
                   c.request.Method = "POST";
                   c.request.Effect = effect;
                   c.request.Body = "Action=Op&Password=hunter2&Version=3.0";
                   c.request.Header.Set("X-Ulmix-Authorization",
                                        "ULMIX3-HTTPS UlmixAccessKeyId=AK,Algorithm=HmacSHA256,"
                                        "Signature=c2lnbmF0dXJl");
                   return n(c);
                 })));
    ok(stack.Add(Phase::kBuild, ClientRequestID()));
    ok(stack.Add(Phase::kBuild, ComputeContentLength()));
    ok(AddUserAgentKey(stack, "api/computing/1.27.0"));
    ok(AddRetryMiddlewares(stack, std::move(retryer), false));
    ok(stack.Add(Phase::kDeserialize,
                 Step("OperationDeserializer", [](Call& c, const Next& n) -> Status {
                   if (auto st = n(c); !st) return st;
                   if (c.response->StatusCode >= 300) {
                     return std::unexpected(errors::MakeApiError("Server.Busy", "try later"));
                   }
                   c.output = std::string(c.response->Body);
                   return {};
                 })));
    ok(AddStandardDeserializeSteps(stack));
    ok(stack.Add(Phase::kDeserialize,
                 RequestResponseLogger(SwitchesFrom(mode), [](std::string_view b) {
                   std::string s(b);
                   auto p = s.find("hunter2");
                   if (p != std::string::npos) s.replace(p, 7, "****");
                   return s;
                 })));
    stack.SetSendHandler([this](Call& c) -> Status {
      sent.push_back(c.request);
      HttpResponse r = answers.at(sent.size() - 1);
      c.response = std::make_shared<HttpResponse>(r);
      return {};
    });
  }
};

HttpResponse Answer(int status, std::string request_id = "") {
  HttpResponse r;
  r.StatusCode = status;
  r.Status = std::to_string(status);
  if (!request_id.empty()) r.Header.Set("X-Amzn-Requestid", request_id);
  r.Body = "<ok/>";
  return r;
}

// The architecture token names the machine the tests run on (the build target here), as the
// kernel reports it, so a copied constant from another target shows up.
TEST(StandardStepsTest, UserAgentNamesTheBuildTarget) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  const std::string machine = u.machine;
  const std::string arch = machine == "x86_64"                                   ? "amd64"
                           : machine == "aarch64" || machine == "arm64"          ? "arm64"
                           : machine.starts_with("i") && machine.ends_with("86") ? "386"
                                                                                 : machine;
  const std::string os = std::string(u.sysname) == "Linux" ? "linux" : u.sysname;
  const std::string ua(PlatformUserAgent());
  EXPECT_TRUE(ua.ends_with(" md/os#" + os + " md/arch#" + arch)) << ua;
  EXPECT_TRUE(ua.starts_with("skelvane-sdk-cpp/0.1.0 os/" + os + " lang/cpp#23 ")) << ua;

  Stack stack("Op");
  ASSERT_TRUE(AddUserAgentKey(stack, "api/computing/1.27.0"));
  stack.SetSendHandler([](Call& c) -> Status {
    c.response = std::make_shared<HttpResponse>();
    return {};
  });
  Call call;
  ASSERT_TRUE(stack.Run(call));
  EXPECT_EQ(call.request.Header.Get("User-Agent").value(), ua + " api/computing/1.27.0");
}

// Invocation ids come from a per-thread batch of random bytes: a forked child must not hand out
// the ids its parent hands out next from the same batch.
TEST(StandardStepsTest, InvocationIdsDifferAcrossAFork) {
  ASSERT_TRUE(NewUUIDv4());  // the batch is drawn before the fork
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = NewUUIDv4().value_or("");
    _exit(write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  close(fds[1]);
  char buf[64] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(n, 36);
  EXPECT_NE(std::string(buf, 36), NewUUIDv4().value_or(""));
}

TEST(StandardStepsTest, OneAttemptCallCarriesTheHeadersAndWrapsErrors) {
  Pipeline p(NopRetryer(), LogRequestWithBody | LogResponseWithBody);
  p.answers = {Answer(503, "rid-7")};
  Call call;
  Status st = p.stack.Run(call);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "https response error StatusCode: 503, RequestID: rid-7, api error Server.Busy: try "
            "later");
  ASSERT_EQ(p.sent.size(), 1u);
  const HttpRequest& req = p.sent[0];
  EXPECT_EQ(req.Header.Get("Amz-Sdk-Request").value(), "attempt=1; max=1");
  EXPECT_TRUE(std::regex_match(
      std::string(req.Header.Get("Amz-Sdk-Invocation-Id").value()),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_TRUE(req.Header.Get("User-Agent")->ends_with(" api/computing/1.27.0"));
  EXPECT_EQ(req.ContentLength, static_cast<std::int64_t>(req.Body.size()));
  EXPECT_EQ(call.metadata.GetOr(keys::kRequestID, std::string()), "rid-7");
  ASSERT_NE(call.metadata.Get(keys::kRawResponse), nullptr);
  // The logger sits below the decoder, so an error answer is logged as well.
  ASSERT_EQ(p.logger->entries.size(), 2u);
  EXPECT_TRUE(p.logger->entries[1].starts_with("DEBUG|Response\nHTTP/1.1 503\r\n"));
  EXPECT_TRUE(p.logger->entries[0].starts_with("DEBUG|Request\nPOST / HTTP/1.1\r\n"));
  EXPECT_NE(p.logger->entries[0].find("Password=****"), std::string::npos);
  EXPECT_EQ(p.logger->entries[0].find("hunter2"), std::string::npos);
  EXPECT_EQ(p.logger->entries[0].find("c2lnbmF0dXJl"), std::string::npos);
  EXPECT_NE(p.logger->entries[0].find("Algorithm=HmacSHA256,Signature=****\r\n"),
            std::string::npos);
  EXPECT_NE(req.Body.find("hunter2"), std::string::npos);  // the request itself is unchanged
}

// A logged body is a bounded copy: the whole of a large answer (and its masked copy, and the
// rendering) once cost the log several times the answer. The masker gets the part that is shown.
TEST(StandardStepsTest, LoggedBodiesAreBounded) {
  const std::size_t over = 10;
  Stack stack("Op");
  auto logger = std::make_shared<CaptureLogger>();
  std::vector<std::size_t> masked_sizes;
  const BodyMasker mask = [&](std::string_view body) {
    masked_sizes.push_back(body.size());
    return std::string(body.size(), '*');
  };
  ASSERT_TRUE(stack.Add(Phase::kInitialize, SetLogger(logger)));
  ASSERT_TRUE(stack.Add(
      Phase::kDeserialize,
      RequestResponseLogger(SwitchesFrom(LogRequestWithBody | LogResponseWithBody), mask, mask)));
  stack.SetSendHandler([&](Call& c) -> Status {
    auto r = std::make_shared<HttpResponse>();
    r->StatusCode = 200;
    r->Body = std::string(kMaxLoggedBodyBytes + over, 's');
    c.response = std::move(r);
    return {};
  });
  Call call;
  call.request.Body = "Action=Op";
  ASSERT_TRUE(stack.Run(call));
  EXPECT_EQ(masked_sizes, (std::vector<std::size_t>{9, kMaxLoggedBodyBytes}));
  ASSERT_EQ(logger->entries.size(), 2u);
  EXPECT_TRUE(logger->entries[0].ends_with("\r\n\r\n*********")) << logger->entries[0];
  const std::string& answer = logger->entries[1];
  EXPECT_TRUE(
      answer.ends_with(std::string(kMaxLoggedBodyBytes, '*') + "\n[10 more bytes not logged]"));
  EXPECT_LT(answer.size(), kMaxLoggedBodyBytes + 200);
  EXPECT_EQ(call.response->Body.size(), kMaxLoggedBodyBytes + over);  // the answer itself whole
}

TEST(StandardStepsTest, StandardRetryerRetriesServerErrorsUpToItsLimit) {
  StandardRetryerOptions fast;
  fast.MaxBackoff = std::chrono::milliseconds(1);
  {
    Pipeline p(NewStandardRetryer(fast), LogResponse);
    p.answers = {Answer(503), Answer(500), Answer(200)};
    Call call;
    ASSERT_TRUE(p.stack.Run(call));
    ASSERT_EQ(p.sent.size(), 3u);
    EXPECT_EQ(p.sent[2].Header.Get("Amz-Sdk-Request").value(), "attempt=3; max=3");
    EXPECT_EQ(*call.OutputAs<std::string>(), "<ok/>");
    ASSERT_EQ(p.logger->entries.size(), 3u);  // one response per attempt, without bodies
    EXPECT_EQ(p.logger->entries[2], "DEBUG|Response\nHTTP/1.1 200\r\n\r\n");
  }
  {
    fast.MaxAttempts = 2;
    Pipeline p(NewStandardRetryer(fast));
    p.answers = {Answer(503), Answer(503), Answer(200)};
    Call call;
    Status st = p.stack.Run(call);
    ASSERT_FALSE(st);
    EXPECT_EQ(p.sent.size(), 2u);
    EXPECT_TRUE(st.error().message().starts_with(
        "exceeded maximum number of attempts, 2, https response error StatusCode: 503"));
  }
  {
    // The adaptive retryer also retries throttling answers, pacing the next attempt.
    Pipeline p(NewAdaptiveRetryer(fast));
    p.answers = {Answer(429), Answer(200)};
    Call call;
    ASSERT_TRUE(p.stack.Run(call));
    EXPECT_EQ(p.sent.size(), 2u);
  }
  {
    // A per-call limit wraps the retryer; client errors are never retried.
    Pipeline p(AddWithMaxAttempts(NewStandardRetryer(fast), 5));
    p.answers = {Answer(400)};
    Call call;
    EXPECT_FALSE(p.stack.Run(call));
    EXPECT_EQ(p.sent.size(), 1u);
  }
}

// A read goes on through what may pass beyond what its retryer allows, within its call's
// deadline, and a write does not; a pause that the deadline would cut ends the read at once with
// what it met, and so does a stop during a pause.
TEST(StandardStepsTest, AReadGoesOnThroughWhatMayPassUntilItsDeadline) {
  const auto run = [](RequestEffect effect, std::vector<HttpResponse> answers, Context ctx) {
    auto p = std::make_unique<Pipeline>(NopRetryer(), 0, effect);
    p->answers = std::move(answers);
    Call call;
    call.ctx = std::move(ctx);
    Status st = p->stack.Run(call);
    return std::make_pair(std::move(p), std::move(st));
  };
  const auto later = [] { return Context::Background().WithTimeout(std::chrono::minutes(1)); };
  {
    auto [p, st] = run(RequestEffect::kRead, {Answer(503), Answer(200)}, later());
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(p->sent.size(), 2u);
    // The pause says what the attempt met and what the read waits for, whatever the log mode.
    ASSERT_EQ(p->logger->entries.size(), 1u);
    EXPECT_TRUE(p->logger->entries[0].starts_with(
        "DEBUG|reading computing/Op again, attempt 2: the answer was HTTP 503 Server.Busy: reading "
        "again in 500ms, until the read's deadline ("))
        << p->logger->entries[0];
  }
  for (const RequestEffect effect : {RequestEffect::kWrite, RequestEffect::kByMethod}) {
    auto [p, st] = run(effect, {Answer(503), Answer(200)}, later());
    EXPECT_FALSE(st);
    EXPECT_EQ(p->sent.size(), 1u);
  }
  {
    // A call without a deadline has no end to go on until: its retryer alone decides.
    auto [p, st] = run(RequestEffect::kRead, {Answer(503), Answer(200)}, Context::Background());
    EXPECT_FALSE(st);
    EXPECT_EQ(p->sent.size(), 1u);
  }
  {
    // The first pause is longer than what is left: the read ends with the answer it met.
    auto [p, st] = run(RequestEffect::kRead, {Answer(503), Answer(200)},
                       Context::Background().WithTimeout(std::chrono::milliseconds(200)));
    ASSERT_FALSE(st);
    EXPECT_EQ(p->sent.size(), 1u);
    EXPECT_TRUE(st.error().message().starts_with("https response error StatusCode: 503"))
        << st.error().message();
  }
  {
    // Every answer may pass; a stop ends the read, whichever pause it falls in, with what the
    // last attempt met.
    const Context ctx = later().WithCancel();
    std::thread stop([ctx] {
      ctx.SleepFor(std::chrono::milliseconds(100));
      ctx.Cancel();
    });
    auto [p, st] = run(RequestEffect::kRead, std::vector<HttpResponse>(200, Answer(503)), ctx);
    stop.join();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("StatusCode: 503"), std::string::npos)
        << st.error().message();
    EXPECT_LT(p->sent.size(), 200u);
  }
}

// A read whose deadline cuts an attempt before it could send anything ends with what the attempt
// before it met (a refused connection), as when the deadline cuts a pause: not with the deadline
// alone, which would say nothing of why the cloud could not be reached.
TEST(StandardStepsTest, ADeadlineThatCutsAnAttemptKeepsWhatTheOneBeforeMet) {
  Pipeline p(NopRetryer(), 0, RequestEffect::kRead);
  p.stack.SetSendHandler([&p](Call& c) -> Status {
    p.sent.push_back(c.request);
    if (p.sent.size() == 1) {
      TransportError refused;
      refused.Fault = TransportFault::kRefused;
      return std::unexpected(errors::NotSent(
          errors::WithKind(std::move(refused), errors::New("connection refused"))));
    }
    c.ctx.SleepFor(std::chrono::minutes(1));  // until the call's deadline
    return std::unexpected(errors::NotSent(errors::FromContext(c.ctx)));
  });
  Call call;
  call.ctx = Context::Background().WithTimeout(std::chrono::milliseconds(1500));
  Status st = p.stack.Run(call);
  ASSERT_FALSE(st);
  ASSERT_EQ(p.sent.size(), 2u);
  EXPECT_NE(st.error().message().find("connection refused"), std::string::npos)
      << st.error().message();
  EXPECT_TRUE(errors::NeverSent(st.error()));
  const auto* t = errors::as<TransportError>(st.error());
  ASSERT_NE(t, nullptr) << st.error().message();
  EXPECT_EQ(t->Fault, TransportFault::kRefused);
}

// What a later attempt may get past (the standard retryer's rule, and the waits' in the
// provider): no answer, a throttle, a server error; never a refusal, a cancelled call or an
// answer that could not be read.
TEST(StandardStepsTest, TransientErrorsAreTheOnesALaterAttemptMayPass) {
  const auto answered = [](int status, std::string code = "") {
    Error err = errors::New("cause");
    if (!code.empty()) err = errors::MakeApiError(code, "message");
    return errors::WithKind(
        ResponseError{.StatusCode = status, .RequestID = "r1", .HostID = std::nullopt}, err);
  };
  struct Case {
    const char* what;
    Error err;
    bool transient;
  };
  const std::vector<Case> cases = {
      {"connection reset", errors::WithKind(RequestSendError{}, errors::New("reset")), true},
      {"500", answered(500), true},
      {"503 with a code", answered(503, "ServiceUnavailable"), true},
      {"504", answered(504), true},
      {"429", answered(429), true},
      {"throttle code on 400", answered(400, "Throttling"), true},
      {"transient code on 400", answered(400, "RequestTimeout"), true},
      {"403 AccessDenied", answered(403, "AccessDenied"), false},
      {"404 not found", answered(404, "NoSuchHostedZone"), false},
      {"400 bad input", answered(400, "InvalidInput"), false},
      {"unreadable answer", errors::WithKind(DeserializationError{}, errors::New("eof")), false},
      {"cancelled", errors::WithKind(CanceledError{}, errors::New("context canceled")), false},
      {"cancelled send",
       errors::WithKind(RequestSendError{},
                        errors::WithKind(CanceledError{}, errors::New("context canceled"))),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTransient(c.err), c.transient) << c.what;
    EXPECT_EQ(NewStandardRetryer()->IsErrorRetryable(c.err), c.transient) << c.what;
  }
}

// The no-op retryer refuses a delay, so that a retryer which defers to it for one (a wrapper
// that calls more errors retryable) stops the call instead of retrying at once.
TEST(StandardStepsTest, NopRetryerRefusesToComputeADelay) {
  auto nop = NopRetryer();
  const Error err = errors::New("boom");
  EXPECT_EQ(nop->MaxAttempts(), 1);
  EXPECT_FALSE(nop->IsErrorRetryable(err));
  auto delay = nop->RetryDelay(1, err);
  ASSERT_FALSE(delay);
  EXPECT_EQ(delay.error().message(), "not retrying any attempt errors");

  class Eager final : public Retryer {
   public:
    explicit Eager(std::shared_ptr<Retryer> base) : base_(std::move(base)) {}
    bool IsErrorRetryable(const Error&) const override { return true; }
    int MaxAttempts() const override { return 3; }
    Result<Duration> RetryDelay(int attempt, const Error& e) const override {
      return base_->RetryDelay(attempt, e);
    }
    Result<Release> GetRetryToken(const Context& c, const Error& e) override {
      return base_->GetRetryToken(c, e);
    }
    Result<Release> GetAttemptToken(const Context& c) override { return base_->GetAttemptToken(c); }

   private:
    std::shared_ptr<Retryer> base_;
  };
  Pipeline p(std::make_shared<Eager>(nop));
  p.answers = {Answer(503), Answer(200)};
  Call call;
  Status st = p.stack.Run(call);
  ASSERT_FALSE(st);
  EXPECT_EQ(p.sent.size(), 1u);
  EXPECT_TRUE(st.error().message().starts_with(
      "failed to get retry delay, not retrying any attempt errors"))
      << st.error().message();
}

// An attempt that gets no rate-limit token (its wait for the limiter ended on a stop) sends
// nothing: when it is the call's first, nothing of the call reached the server; a later one
// follows an attempt that may have.
TEST(StandardStepsTest, AnAttemptWithoutItsTokenSendsNothing) {
  class Limited final : public Retryer {
   public:
    explicit Limited(int tokens) : tokens_(tokens) {}
    bool IsErrorRetryable(const Error&) const override { return true; }
    int MaxAttempts() const override { return 3; }
    Result<Duration> RetryDelay(int, const Error&) const override { return Duration::zero(); }
    Result<Release> GetRetryToken(const Context&, const Error&) override {
      return Release([](const Error*) {});
    }
    Result<Release> GetAttemptToken(const Context&) override {
      if (tokens_-- == 0) return std::unexpected(errors::New("context canceled"));
      return Release([](const Error*) {});
    }

   private:
    int tokens_;
  };
  for (const int tokens : {0, 1}) {
    SCOPED_TRACE(tokens);
    Pipeline p(std::make_shared<Limited>(tokens));
    p.answers = {Answer(503), Answer(200)};
    Call call;
    Status st = p.stack.Run(call);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "failed to get rate limit token, context canceled");
    EXPECT_EQ(p.sent.size(), static_cast<std::size_t>(tokens));
    EXPECT_EQ(errors::NeverSent(st.error()), tokens == 0);
  }
}

class FailingClient : public HttpClient {
 public:
  explicit FailingClient(bool sent) : sent_(sent) {}
  Result<HttpResponse> Do(const Context&, const HttpRequest&) override {
    if (sent_) return std::unexpected(errors::New("connection reset"));
    return std::unexpected(errors::NotSent(errors::New("connection refused")));
  }

 private:
  bool sent_;
};

// Whether the request left stays known through the send step, cancelled or not.
TEST(StandardStepsTest, SendFailuresAndCancellation) {
  for (const bool sent : {false, true}) {
    SCOPED_TRACE(sent ? "sent" : "never sent");
    auto send = SendWith(std::make_shared<FailingClient>(sent));
    Call call;
    auto failed = send(call);
    EXPECT_EQ(failed.error().message(), sent ? "request send failed, connection reset"
                                             : "request send failed, connection refused");
    EXPECT_EQ(errors::NeverSent(failed.error()), !sent);
    call.ctx = Context::Background().WithCancel();
    call.ctx.Cancel();
    auto st = send(call);
    EXPECT_EQ(st.error().message(), "canceled, context canceled");
    EXPECT_TRUE(errors::IsCanceled(st.error()));
    EXPECT_EQ(errors::NeverSent(st.error()), !sent);
  }
}

TEST(StandardStepsTest, ResponseTimingWarnsOnAnUnreadableDate) {
  Stack s("Op");
  auto logger = std::make_shared<CaptureLogger>();
  ASSERT_TRUE(s.Add(Phase::kInitialize, SetLogger(logger)));
  ASSERT_TRUE(s.Add(Phase::kDeserialize, RecordResponseTiming()));
  for (std::string date : {"Tue, 05 Mar 2024 06:07:08 GMT", "soon"}) {
    s.SetSendHandler([date](Call& c) -> Status {
      c.response = std::make_shared<HttpResponse>();
      c.response->Header.Set("Date", date);
      return {};
    });
    Call call;
    ASSERT_TRUE(s.Run(call));
    EXPECT_EQ(call.metadata.Get(keys::kServerTime) != nullptr, date != "soon");
  }
  ASSERT_EQ(logger->entries.size(), 1u);
  EXPECT_EQ(logger->entries[0], "WARN|failed to parse response Date header value, got soon");
}

}  // namespace middleware_test
}  // namespace skelvane::sdk::middleware
