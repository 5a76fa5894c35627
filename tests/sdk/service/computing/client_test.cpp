// The computing client core: pipeline order, framing, endpoints, error decoding and masked
// logging, with a stand-in HTTP client (no network).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/sslcertificates.h"
#include "sdk/skelvane/config.h"
#include "sdk/skelvane/credentials.h"
#include "tests/sdk/canned_http_test.h"

namespace skelvane::sdk::computing {
namespace {

namespace mw = middleware;

// Runs the computing client against fakes at its outer edges, the HTTP client and the logger, so
// that a test can look at what was sent, what was logged and what the caller gets back.
// BaseOptions builds the options around a fake. A test then lets the call run on to the canned
// answer, or adds StopAfterSerialize, which copies the request before it is signed and ends the
// call with an error. FakeHttp and CaptureLogger record under a mutex, but the tests read the
// recorded vectors without it, so those reads must come after the calls have returned and their
// threads are joined.
class FakeHttp final : public HttpClient {
 public:
  explicit FakeHttp(HttpResponse resp) : resp_(std::move(resp)) {}
  // The answer is the same however often the client sends, so a retried request would show up as
  // one more entry in sent.
  Result<HttpResponse> Do(const Context&, const HttpRequest& req) override {
    // One fake serves several threads in the concurrent test, and push_back on a shared vector
    // needs the lock.
    std::lock_guard lock(mu_);
    sent.push_back(req);
    return resp_;
  }
  // Requests in order of arrival, one entry per attempt. Its size tells whether a call was sent
  // once, more than once or not at all.
  std::vector<HttpRequest> sent;

 private:
  std::mutex mu_;
  HttpResponse resp_;
};

// Keeps a log line as classification, a space and the message, so that one starts_with covers
// both, as in "DEBUG Request\n".
class CaptureLogger final : public Logger {
 public:
  void Logf(std::string_view classification, std::string_view message) const override {
    std::lock_guard lock(mu_);
    entries.push_back(std::string(classification) + " " + std::string(message));
  }
  // Mutable because Logf is const and still has to append; the mutex is mutable for the same
  // reason.
  mutable std::vector<std::string> entries;

 private:
  mutable std::mutex mu_;
};

using testing::Answer;

// The region is a parameter for the sake of the endpoint test; the other tests take the default.
Options BaseOptions(std::shared_ptr<HttpClient> http, std::string region = "jp-east-1") {
  return testing::TestOptions<Options>(std::move(http), std::move(region));
}

// Reduces results of different output types to one Status, so that calls of different operations
// fit into one table of std::function<Status()>. The error is passed on unchanged and the output
// is discarded.
template <class T>
Status Drop(Result<T> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// An API option that stops the call once the serialize phase is done, keeping the request.
mw::ApiOption StopAfterSerialize(std::shared_ptr<HttpRequest> out) {
  // out is captured by value, in the option and again in the step, so the request stays alive for
  // as long as either of them does.
  return [out](mw::Stack& stack) {
    // The step has to run behind ResolveEndpoint and OperationSerializer, or the copy would lack
    // the URL and the body that the tests compare.
    return stack.Add(mw::Phase::kSerialize,
                     mw::Step("Capture", [out](mw::Call& call, const mw::Next&) -> Status {
                       *out = call.request;
                       // Returning an error without calling Next keeps the later phases from
                       // running, so nothing reaches the HTTP client. A test that uses this option
                       // therefore expects a failed call.
                       return std::unexpected(errors::New("captured"));
                     }));
  };
}

// Compares the step names phase by phase for one operation without a required member and one with
// it. The recording option ends the call with the error "stop", so the canned answer is not
// reached.
TEST(ComputingClient, PipelineStepOrder) {
  auto phases = std::make_shared<std::vector<std::vector<std::string>>>();
  Options o = BaseOptions(std::make_shared<FakeHttp>(Answer(200, "")));
  o.APIOptions.push_back(sdk::testing::RecordPhases(phases));
  const Client client = Client::New(o);

  using V = std::vector<std::string>;
  // The phases after the first are the same for both operations. The difference is in init:
  // OperationInputValidation is there for RunInstances and absent for DescribeInstances.
  const V tail[] = {{"ResolveEndpoint", "OperationSerializer"},
                    {"ClientRequestID", "ComputeContentLength", "UserAgent"},
                    {"Retry", "RetryMetricsHeader", "Signing"},
                    sdk::testing::kDeserializeSteps};
  const struct {
    const char* op;
    std::function<Status()> call;
    V init;
  } cases[] = {
      {"DescribeInstances (no required member)",
       [&] { return Drop(client.DescribeInstances(Context::Background())); },
       {"RegisterServiceMetadata", "SetLogger"}},
      {"RunInstances (validated)",
       [&] { return Drop(client.RunInstances(Context::Background())); },
       {"RegisterServiceMetadata", "SetLogger", "OperationInputValidation"}},
  };
  for (const auto& c : cases) {
    // The vector is shared by the cases, and what the previous call recorded must not count for
    // this one.
    phases->clear();
    auto s = c.call();
    ASSERT_FALSE(s);
    // An amendment's error ends the call as it is: no operation error around it.
    EXPECT_EQ(s.error().message(), "stop") << c.op;
    testing::ExpectPhases(*phases, c.init, tail, c.op);
  }
}

// A call that changes nothing of the client's options runs the operation's pipeline assembled
// once; calls from several threads share it. Per-call options and API options still act on every
// call, and on that call alone.
TEST(ComputingClient, ReusedPipelinesServeRepeatedAndConcurrentCalls) {
  // The request id lets a thread tell a properly decoded output from a bare success.
  const std::string answer =
      "<DescribeInstancesResponse><requestId>r</requestId></DescribeInstancesResponse>";
  auto http = std::make_shared<FakeHttp>(Answer(200, answer));
  const Client client = Client::New(BaseOptions(http));
  // 4 threads with 25 calls each make 100 requests, which must carry 100 different invocation ids.
  constexpr int kThreads = 4, kCalls = 25;
  std::vector<std::thread> threads;
  // The threads only count their successes, in an atomic; the assertions run on the main thread
  // after the joins.
  std::atomic<int> ok = 0;
  for (int t = 0; t < kThreads; ++t) {
    // client and ok are captured by reference, which holds because the threads are joined before
    // either goes out of scope.
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        auto out = client.DescribeInstances(Context::Background());
        if (out && out->RequestId == "r") ++ok;
      }
    });
  }
  // The joins must come before http->sent is read below, since that read takes no lock.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, kThreads * kCalls);
  ASSERT_EQ(http->sent.size(), std::size_t{kThreads * kCalls});
  // A set drops duplicates: two equal ids among 100 requests would leave 99 entries and fail the
  // size check. A missing header counts as "", so two requests without an id fail it as well.
  std::set<std::string> ids;
  for (const HttpRequest& req : http->sent) {
    ids.insert(std::string(req.Header.Get("Amz-Sdk-Invocation-Id").value_or("")));
    // The comparison stops at "Signature=", as the value behind it is not fixed by this test.
    EXPECT_TRUE(req.Body.starts_with("AccessKeyId=AKID&Action=DescribeInstances&Signature="));
  }
  EXPECT_EQ(ids.size(), http->sent.size());  // every call its own invocation id

  // A per-call option reaches its call only.
  auto captured = std::make_shared<HttpRequest>();
  // nullptr stands for no input; the list after it holds functions that amend the options of this
  // one call.
  auto stopped = client.DescribeInstances(Context::Background(), nullptr, {[captured](Options& o) {
                                            o.APIOptions.push_back(StopAfterSerialize(captured));
                                          }});
  ASSERT_FALSE(stopped);
  // Captured before signing, so the body has neither AccessKeyId nor Signature, unlike the sent
  // bodies checked above.
  EXPECT_EQ(captured->Body, "Action=DescribeInstances&Version=3.0");
  // The same client succeeds right after the stopped call, so the capture step was not left behind
  // in the shared pipeline.
  EXPECT_TRUE(client.DescribeInstances(Context::Background()));

  // The client's API options run on every call.
  auto runs = std::make_shared<int>(0);
  Options o = BaseOptions(http);
  // This option adds no step and returns success, so the call goes on to its answer. The counter
  // shows how often the option is applied.
  o.APIOptions.push_back([runs](mw::Stack&) -> Status {
    ++*runs;
    return {};
  });
  const Client counted = Client::New(o);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(counted.DescribeInstances(Context::Background()));
  // Were the client's options applied once and the amended pipeline reused, the count would be 1
  // instead of 3.
  EXPECT_EQ(*runs, 3);
}

// A row either gives the full request URL or the complete error text. Comparing the whole text
// also pins the operation prefix in front of the cause.
TEST(ComputingClient, FramingAndEndpoints) {
  // The domain is asked from the SDK at run time, so the expected URLs carry {d} in its place.
  const std::string domain = internal::APIDomain();
  // For jp-east-1-fips the expected error names jp-east-1: the suffix is taken off the region
  // before the endpoint is looked up, and that lookup then fails.
  const struct {
    const char* region;
    const char* url;    // request URL after serialize, or
    const char* error;  // the call's error text
  } cases[] = {
      {"jp-east-1", "https://jp-east-1.computing.api.{d}/api/", ""},
      {"eu-west-1", "https://eu-west-1.computing.api.{d}/api/", ""},
      {"", "",
       "operation error computing: DescribeInstances, failed to resolve service endpoint, an AWS "
       "region is required, but was not found"},
      {"jp-east-1-fips", "",
       "operation error computing: DescribeInstances, failed to resolve service endpoint, unable "
       "to resolve endpoint for region: jp-east-1"},
  };
  for (const auto& c : cases) {
    auto req = std::make_shared<HttpRequest>();
    Options o = BaseOptions(std::make_shared<FakeHttp>(Answer(200, "")), c.region);
    o.APIOptions.push_back(StopAfterSerialize(req));
    auto out = Client::New(o).DescribeInstances(Context::Background());
    ASSERT_FALSE(out);
    // In the error rows the call ends before the capture step, so req stays empty and there is no
    // URL to compare.
    if (*c.error) {
      EXPECT_EQ(out.error().message(), c.error) << c.region;
      continue;
    }
    std::string url = c.url;
    // {d} is three characters long. A URL row without it would make find return npos and replace
    // throw std::out_of_range.
    url.replace(url.find("{d}"), 3, domain);
    EXPECT_EQ(req->URL(), url) << c.region;
    EXPECT_EQ(req->Method, "POST");
    EXPECT_EQ(req->Header.Get("Content-Type"), "application/x-www-form-urlencoded");
    // An empty input sends the framing alone.
    EXPECT_EQ(req->Body, "Action=DescribeInstances&Version=3.0");
  }
}

// A call without input is validated like one with an empty input: ImageId is reported as missing,
// and the text ends with a line break after the last entry.
TEST(ComputingClient, ValidationStopsTheCallBeforeSending) {
  auto http = std::make_shared<FakeHttp>(Answer(200, ""));
  auto out = Client::New(BaseOptions(http)).RunInstances(Context::Background());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(),
            "operation error computing: RunInstances, 1 validation error(s) found.\n"
            "- missing required field, RunInstancesInput.ImageId.\n");
  // The typed error must stay reachable through the operation error wrapped around it, so that
  // callers need not parse the text.
  EXPECT_NE(errors::as<InvalidParamsError>(out.error()), nullptr);
  EXPECT_TRUE(http->sent.empty());
}

// Feeds one canned response per row through the decoding steps. error is matched as a part of the
// message, so a row may leave out the operation prefix, while code is compared exactly.
TEST(ComputingClient, ResponsesAndErrorDocuments) {
  // The last row answers 200 and still fails. 4294967297 is 2^32 + 1, which would become 1 if cut
  // to 32 bits; the row shows that such a value is refused, not wrapped.
  const struct {
    const char* name;
    HttpResponse resp;
    const char* error;  // "" for success
    const char* code;   // API error code expected inside, or ""
  } cases[] = {
      {"success",
       Answer(200,
              "<DescribeInstancesResponse><requestId>r-1</requestId>"
              "<reservationSet><item><instancesSet><item><instanceId>web</instanceId>"
              "<instanceState><code>16</code><name>running</name></instanceState>"
              "</item></instancesSet></item></reservationSet>"
              "</DescribeInstancesResponse>"),
       "", ""},
      {"empty body", Answer(200, ""), "", ""},
      {"error document, request id from the body",
       Answer(400,
              "<Response><Errors><Error><Code>Client.InvalidParameterNotFound.Instance</Code>"
              "<Message>no such instance</Message></Error></Errors><RequestID>abc</RequestID>"
              "</Response>"),
       "operation error computing: DescribeInstances, https response error StatusCode: 400, "
       "RequestID: abc, api error Client.InvalidParameterNotFound.Instance: no such instance",
       "Client.InvalidParameterNotFound.Instance"},
      {"header request id wins",
       Answer(400,
              "<Response><Errors><Error><Code>C</Code><Message>M</Message></Error></Errors>"
              "<RequestID>abc</RequestID></Response>",
              {{"X-Amzn-Requestid", "hdr"}}),
       "https response error StatusCode: 400, RequestID: hdr, api error C: M", "C"},
      {"empty error body", Answer(500, ""),
       "https response error StatusCode: 500, RequestID: , api error UnknownError: UnknownError",
       "UnknownError"},
      {"HTML error page", Answer(503, "<html><body>down</html>"),
       "https response error StatusCode: 503, RequestID: , error while fetching xml error "
       "response code: ",
       ""},
      {"integer out of range",
       Answer(200,
              "<R><reservationSet><item><instancesSet><item><instanceState><code>4294967297"
              "</code></instanceState></item></instancesSet></item></reservationSet></R>"),
       "deserialization failed, failed to decode response body, ", ""},
  };
  for (const auto& c : cases) {
    auto out = Client::New(BaseOptions(std::make_shared<FakeHttp>(c.resp)))
                   .DescribeInstances(Context::Background());
    if (!*c.error) {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a successful result.
      ASSERT_TRUE(out) << c.name << ": " << out.error().message();
      continue;
    }
    ASSERT_FALSE(out) << c.name;
    EXPECT_NE(out.error().message().find(c.error), std::string::npos)
        << c.name << ": " << out.error().message();
    const ApiError* api = errors::as<ApiError>(out.error());
    // Without an ApiError in the chain the left side is "", which is what the rows for the HTML
    // page and the out-of-range integer expect.
    EXPECT_EQ(api ? api->Code : "", c.code) << c.name;
  }
  // The success row runs once more to look at the decoded fields, so it must stay at index 0 of
  // the table.
  auto ok = Client::New(BaseOptions(std::make_shared<FakeHttp>(cases[0].resp)))
                .DescribeInstances(Context::Background());
  ASSERT_TRUE(ok);
  const auto& inst = (*(*ok->ReservationSet)[0].InstancesSet)[0];
  EXPECT_EQ(inst.InstanceId, "web");
  EXPECT_EQ(inst.InstanceState->Code, 16);
  EXPECT_EQ(ok->RequestId, "r-1");
}

// Looks at one call from two sides: http->sent holds the request as the server would get it, and
// logger->entries holds what was written to the log.
TEST(ComputingClient, LogsMaskSecretsAndSendTheRealValues) {
  auto http = std::make_shared<FakeHttp>(
      Answer(200,
             "<RunInstancesResponse><requestId>r</requestId><keyMaterial>PRIVATE-KEY"
             "</keyMaterial><instancesSet><item><instanceId>web</instanceId></item>"
             "</instancesSet></RunInstancesResponse>"));
  auto logger = std::make_shared<CaptureLogger>();
  Options o = BaseOptions(http);
  o.Logger = logger;
  // Each of the two flags accounts for one log entry, hence the two entries expected below, the
  // request first.
  o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  RunInstancesInput in;
  in.ImageId = "img";
  // The space and the ampersand both change in form encoding, giving pa+ss%26word. Sent as it is,
  // the & would end the value after "pa ss".
  in.Password = "pa ss&word";
  auto out = Client::New(o).RunInstances(Context::Background(), &in);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ((*out->InstancesSet)[0].InstanceId, "web");

  ASSERT_EQ(http->sent.size(), 1u);
  const std::string& sent = http->sent[0].Body;
  EXPECT_NE(sent.find("Password=pa+ss%26word"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Signature="), std::string::npos) << sent;
  // The expected text contains the service's version number and has to follow when that number
  // changes.
  EXPECT_NE(http->sent[0].Header.Get("User-Agent")->find("api/computing/1.27.0"),
            std::string::npos);

  // A fatal assertion, because the two indexes below need both entries to exist.
  ASSERT_EQ(logger->entries.size(), 2u);
  const std::string& req_log = logger->entries[0];
  const std::string& resp_log = logger->entries[1];
  EXPECT_TRUE(req_log.starts_with("DEBUG Request\n")) << req_log;
  EXPECT_NE(req_log.find("Password=****"), std::string::npos) << req_log;
  EXPECT_NE(req_log.find("Signature=****"), std::string::npos) << req_log;
  // Searches for the encoded spelling, since that is how an unmasked password would appear in the
  // body.
  EXPECT_EQ(req_log.find("pa+ss"), std::string::npos) << req_log;
  // Masking must not swallow the rest of the body: an ordinary member such as ImageId stays
  // readable.
  EXPECT_NE(req_log.find("ImageId=img"), std::string::npos) << req_log;
  EXPECT_TRUE(resp_log.starts_with("DEBUG Response\n")) << resp_log;
  // The tags stay in the log and the text between them is replaced, so a reader can still see that
  // a key was returned.
  EXPECT_NE(resp_log.find("<keyMaterial>****</keyMaterial>"), std::string::npos) << resp_log;
  EXPECT_EQ(resp_log.find("PRIVATE-KEY"), std::string::npos) << resp_log;
}

// A stand-in for the transport carrying a write on to its answer: the call's context ends (a stop
// from another task) while the request is out, and the answer comes all the same.
class AnsweredAfterAStop final : public HttpClient {
 public:
  explicit AnsweredAfterAStop(HttpResponse resp) : resp_(std::move(resp)) {}
  Result<HttpResponse> Do(const Context& ctx, const HttpRequest& req) override {
    sent.push_back(req);
    // Ending the context handed to Do must also end the caller's ctx, which the test checks with
    // Done().
    ctx.Cancel();
    return resp_;
  }
  std::vector<HttpRequest> sent;

 private:
  HttpResponse resp_;
};

// Every step between the transport and the caller hands on an answer that came after the call's
// context ended: decoded, or as the error it is. The retry step, with attempts left, sends such a
// call no more (a pause before a retry would end on the stop and hide the answer), and the logger
// records the answer.
TEST(ComputingClient, AnAnswerThatCameAfterAStopReachesTheCaller) {
  // A 503 and an exceeded request limit are typical grounds for a retry, so the single request
  // expected below shows that the stop outweighs the retryer.
  const struct {
    const char* name;
    HttpResponse resp;
    const char* error;  // nullptr: the decoded output
  } cases[] = {
      {"success",
       Answer(200,
              "<RunInstancesResponse><requestId>r</requestId><instancesSet><item>"
              "<instanceId>web</instanceId></item></instancesSet></RunInstancesResponse>"),
       nullptr},
      {"a server's error page", Answer(503, "<html><body>down</html>"),
       "https response error StatusCode: 503, RequestID: , error while fetching xml error "},
      {"a throttle",
       Answer(400,
              "<Response><Errors><Error><Code>Client.RequestLimitExceeded</Code>"
              "<Message>slow down</Message></Error></Errors><RequestID>t</RequestID></Response>"),
       "StatusCode: 400, RequestID: t, api error Client.RequestLimitExceeded: slow down"},
      {"a refusal",
       Answer(400,
              "<Response><Errors><Error><Code>Client.InvalidParameterValue.ImageId</Code>"
              "<Message>no image</Message></Error></Errors><RequestID>v</RequestID></Response>"),
       "api error Client.InvalidParameterValue.ImageId: no image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto http = std::make_shared<AnsweredAfterAStop>(c.resp);
    auto logger = std::make_shared<CaptureLogger>();
    Options o = BaseOptions(http);
    // Set explicitly, because with a retryer that does not retry a single request would prove
    // nothing.
    o.Retryer = NewStandardRetryer();
    o.Logger = logger;
    // With LogRetries on as well, an entry about a retry would break the count of two.
    o.ClientLogMode = LogRequestWithBody | LogResponseWithBody | LogRetries;
    RunInstancesInput in;
    in.ImageId = "img";
    // Made anew for each row, since the fake ends it during the call.
    const Context ctx = Context::Background().WithCancel();
    auto out = Client::New(o).RunInstances(ctx, &in);
    // Confirms that the stop took place; otherwise the checks below could pass without testing it.
    EXPECT_TRUE(ctx.Done());
    EXPECT_EQ(http->sent.size(), 1u);
    ASSERT_EQ(logger->entries.size(), 2u);
    EXPECT_TRUE(logger->entries[1].starts_with("DEBUG Response\n")) << logger->entries[1];
    if (!c.error) {
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ((*out->InstancesSet)[0].InstanceId, "web");
      continue;
    }
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().message().find(c.error), std::string::npos) << out.error().message();
    // The stop must not be mistaken for the outcome: the caller gets the server's answer as the
    // error, not a cancellation.
    EXPECT_FALSE(errors::IsCanceled(out.error())) << out.error().message();
    EXPECT_EQ(errors::as<ResponseError>(out.error())->StatusCode, c.resp.StatusCode);
  }
}

// Each request says what its operation does: the query protocol POSTs every call, so the method
// cannot tell a describe from a create.
TEST(ComputingClient, EachRequestSaysWhetherItsOperationChangesState) {
  // An empty 200 body is accepted by all five operations, so the rows can share one client and one
  // fake.
  auto http = std::make_shared<FakeHttp>(Answer(200, ""));
  const Client client = Client::New(BaseOptions(http));
  const Context ctx = Context::Background();
  // The inputs carry enough to pass validation; a call stopped there would leave sent empty.
  RunInstancesInput run;
  run.ImageId = "img";
  UlmixCreatePrivateLanInput lan;
  lan.CidrBlock = "10.0.0.0/16";
  DownloadSslCertificateInput download;
  download.FqdnId = "fq";
  download.FileType = "1";
  // A rule based on the prefix "Describe" would get DownloadSslCertificate wrong: it is expected
  // to count as a read.
  const struct {
    const char* operation;
    std::function<Status()> call;
    bool write;
  } cases[] = {
      {"DescribeInstances", [&] { return Drop(client.DescribeInstances(ctx)); }, false},
      {"UlmixDescribePrivateLans", [&] { return Drop(client.UlmixDescribePrivateLans(ctx)); },
       false},
      {"DownloadSslCertificate",
       [&] { return Drop(client.DownloadSslCertificate(ctx, &download)); }, false},
      {"RunInstances", [&] { return Drop(client.RunInstances(ctx, &run)); }, true},
      {"UlmixCreatePrivateLan", [&] { return Drop(client.UlmixCreatePrivateLan(ctx, &lan)); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // The fake is shared by the rows; clearing it makes sent[0] this row's request.
    http->sent.clear();
    EXPECT_TRUE(c.call());
    ASSERT_EQ(http->sent.size(), 1u);
    EXPECT_EQ(http->sent[0].Method, "POST");
    EXPECT_EQ(http->sent[0].MayChangeState(), c.write);
  }
}

TEST(ComputingClient, Construction) {
  // Mode and region are compared without regard to case: IN-Region gives in-region, and JP-EAST-1
  // matches jp-east-1. For auto, equal regions give in-region, different ones cross-region, and an
  // empty client region standard. An empty mode becomes legacy, and a name without a meaning here,
  // turbo, is kept as it is.
  const struct {
    const char* mode;
    const char* region;
    const char* env_region;
    const char* resolved;
  } modes[] = {
      {"", "jp-east-1", "", "legacy"},
      {"IN-Region", "jp-east-1", "", "in-region"},
      {"auto", "jp-east-1", "JP-EAST-1", "in-region"},
      {"auto", "jp-east-1", "us-east-1", "cross-region"},
      {"auto", "", "us-east-1", "standard"},
      {"turbo", "jp-east-1", "", "turbo"},
  };
  for (const auto& m : modes) {
    Options o;
    o.DefaultsMode = m.mode;
    o.Region = m.region;
    o.RuntimeEnvironment.EnvironmentIdentifier = "env";
    o.RuntimeEnvironment.Region = m.env_region;
    EXPECT_EQ(Client::New(o).options().resolvedDefaultsMode, m.resolved) << m.mode;
  }

  // Empty options get every default; a given retryer stays; appending later does not leak in.
  Options empty;
  const Client c = Client::New(empty);
  EXPECT_TRUE(c.options().Logger && c.options().Retryer && c.options().HTTPClient &&
              c.options().HTTPSignerV2 && c.options().EndpointResolver);
  auto retryer = NopRetryer();
  Options given;
  given.Retryer = retryer;
  given.APIOptions.push_back([](mw::Stack&) -> Status { return {}; });
  const Client g = Client::New(given);
  given.APIOptions.push_back([](mw::Stack&) -> Status { return {}; });
  // Compares pointers: the client holds the very retryer it was given, not a wrapper around it.
  EXPECT_EQ(g.options().Retryer, retryer);
  // A size of 2 would mean that the client and the caller still share one list.
  EXPECT_EQ(g.options().APIOptions.size(), 1u);

  // The configuration's retryer factory is called once per client; no configuration sources
  // leave both endpoint switches unset.
  int calls = 0;
  Config cfg = NewConfig("AKID", "SECRET", "jp-east-1");
  // calls is captured by reference and has to outlive cfg, which holds because it is declared
  // first.
  cfg.Retryer = [&calls] {
    ++calls;
    return NopRetryer();
  };
  const Client fc = Client::NewFromConfig(cfg);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fc.options().Region, "jp-east-1");
  EXPECT_EQ(fc.options().EndpointOptions.UseFIPSEndpoint, endpoints::Switch::kUnset);
  EXPECT_EQ(fc.options().EndpointOptions.UseDualStackEndpoint, endpoints::Switch::kUnset);
}

// The resolver's endpoint is used if there is one, EndpointNotFoundError moves on to the built-in
// table, and another error ends the call. url is matched as a prefix, which lets the second row
// leave out the domain.
TEST(ComputingClient, ConfiguredEndpointResolver) {
  const struct {
    const char* name;
    Result<ResolvedEndpoint> answer;
    const char* url;    // where the call goes, or
    const char* error;  // the call's error
  } cases[] = {
      {"configured endpoint wins", ResolvedEndpoint{.URL = "https://custom.example/base"},
       "https://custom.example/base/api/", ""},
      {"not found falls back to the table", std::unexpected(EndpointNotFoundError("jp-east-1")),
       "https://jp-east-1.computing.api.", ""},
      {"other errors fail the call", std::unexpected(errors::New("resolver down")), "",
       "failed to resolve service endpoint, resolver down"},
  };
  for (const auto& c : cases) {
    Config cfg = NewConfig("AKID", "SECRET", "jp-east-1");
    // c is captured by reference, which is enough because the client is used within the same round
    // of the loop.
    cfg.EndpointResolver = [&c](std::string_view, std::string_view) { return c.answer; };
    auto req = std::make_shared<HttpRequest>();
    // Here the option function is given at construction, so the stop becomes part of the client's
    // own options and needs no per-call argument.
    auto out = Client::NewFromConfig(
                   cfg, {[req](Options& o) { o.APIOptions.push_back(StopAfterSerialize(req)); }})
                   .DescribeInstances(Context::Background());
    ASSERT_FALSE(out);
    if (*c.error) {
      EXPECT_NE(out.error().message().find(c.error), std::string::npos) << out.error().message();
    } else {
      // In the first row /api/ is appended to the path of the configured endpoint, giving
      // /base/api/; it does not replace that path.
      EXPECT_TRUE(req->URL().starts_with(c.url)) << c.name << ": " << req->URL();
    }
  }
}

// The defaults mode's connect and TLS handshake timeouts reach the default HTTPS client; a
// client of another kind is used as it is.
TEST(ComputingClient, DefaultsModeTimeoutsOfTheHttpClient) {
  Options in_region;
  in_region.DefaultsMode = "IN-REGION";
  // Reads the timeouts back from the client that was built, so the test covers the way from the
  // mode to the HTTP client.
  auto timeouts = DefaultHttpClientOptions(*Client::New(in_region).options().HTTPClient);
  ASSERT_TRUE(timeouts);
  EXPECT_EQ(timeouts->ConnectTimeout, std::chrono::milliseconds(1100));
  EXPECT_EQ(timeouts->TLSHandshakeTimeout, std::chrono::milliseconds(1100));

  // Empty options resolve to legacy, whose two timeouts differ, 30 and 10 seconds, while in-region
  // uses 1100 ms for both.
  auto legacy = DefaultHttpClientOptions(*Client::New(Options{}).options().HTTPClient);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->ConnectTimeout, std::chrono::seconds(30));
  EXPECT_EQ(legacy->TLSHandshakeTimeout, std::chrono::seconds(10));

  auto custom = std::make_shared<FakeHttp>(Answer(200, ""));
  in_region.HTTPClient = custom;
  // The mode is still in-region, yet the pointers are equal: the given client is neither replaced
  // nor wrapped to apply the timeouts.
  EXPECT_EQ(Client::New(in_region).options().HTTPClient, custom);
}

}  // namespace
}  // namespace skelvane::sdk::computing
