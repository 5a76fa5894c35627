// Shared fixtures of the computing family tests (instances, key pairs, separate-instance rules,
// volumes, images, ISO images, uploads): a client that stops right after the request encoder, a
// client that answers with one canned response, and three parameterised suites (exact request body,
// missing-member text, failing answer) whose tests live in volumes_request_test.cpp /
// volumes_response_test.cpp and which each family instantiates with its own table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/timefmt.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/skelvane/credentials.h"

namespace skelvane::sdk::computing::family_test {

inline const Context kCtx = Context::Background();

// The instant y-m-d h:min:s in UTC, to compare decoded times with.
inline SysTime At(int y, unsigned m, unsigned d, std::chrono::hours h, std::chrono::minutes min,
                  std::chrono::seconds s) {
  return std::chrono::sys_days{std::chrono::year(y) / m / d} + h + min + s;
}

template <class Out>
Status Drop(const Result<Out>& r) {
  if (r) return {};
  return std::unexpected(r.error());
}

inline std::vector<std::string> Strings(std::initializer_list<const char*> items) {
  return {items.begin(), items.end()};
}

// Answers every request with one fixed response and keeps the last body it was sent.
class Canned final : public HttpClient {
 public:
  Canned(int status, std::string body) : status_(status), body_(std::move(body)) {}
  Result<HttpResponse> Do(const Context&, const HttpRequest& request) override {
    sent = request.Body;
    HttpResponse r;
    r.StatusCode = status_;
    r.Status = std::to_string(status_);
    r.Header.Set("Content-Type", "text/xml");
    r.Body = body_;
    return r;
  }

  std::string sent;

 private:
  int status_;
  std::string body_;
};

inline Options BaseOptions(std::shared_ptr<HttpClient> http) {
  Options o;
  Credentials creds;
  creds.AccessKeyID = "AKID";
  creds.SecretAccessKey = "SECRET";
  o.Credentials = std::make_shared<StaticCredentialsProvider>(creds);
  o.Region = "jp-east-1";
  o.HTTPClient = std::move(http);
  return o;
}

inline Client ClientAnswering(std::string body, int status = 200) {
  return Client::New(BaseOptions(std::make_shared<Canned>(status, std::move(body))));
}

// Collects every log line.
class Lines final : public Logger {
 public:
  void Logf(std::string_view, std::string_view message) const override {
    text += std::string(message) + "\n";
  }
  mutable std::string text;
};

// A client on `http` (with BaseOptions) whose log, as `mode` asks for it, goes to `log`.
inline Client LoggingClient(std::shared_ptr<HttpClient> http, std::shared_ptr<const Logger> log,
                            ClientLogMode mode) {
  Options o = BaseOptions(std::move(http));
  o.Logger = std::move(log);
  o.ClientLogMode = mode;
  return Client::New(std::move(o));
}

// One call and what it must give: the form body, or the text of the error that stopped it.
// The calls are plain functions (the tables' lambdas capture nothing): a std::function would
// compile a manager and an invoker for each of the hundreds of lambdas in the tables.
struct CallCase {
  const char* name;
  Status (*call)(const Client&);
  const char* expected;
};

// One answer that must fail the whole call with a decoding error whose text holds `fragment`.
struct BadAnswerCase {
  const char* name;
  Status (*call)(const Client&);
  const char* body;
  const char* fragment;
};

// GoogleTest prints every parameter as it registers the tests, before any test runs; without a
// printer of their own these cases (a function inside) were dumped byte by byte, most of the
// start-up of each of the executable's test processes. The name says which case it is.
inline void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.name;
}
inline void PrintTo(const BadAnswerCase& c, std::ostream* os) {
  *os << c.name;
}

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// A poll's failures as the failure table judges them: a refusal for the rate and a request that
// met a cut connection may pass, and a wait polls on through them; a refusal for good (an
// unknown key) ends a wait at once, unless the waiter's acceptors name its code.
inline const Error kThrottled = errors::MakeApiError("Throttling", "Rate exceeded.");
inline const Error kCut = errors::WithKind(RequestSendError{}, errors::New("connection refused"));
inline const Error kDenied =
    errors::MakeApiError("Client.AuthFailure", "The access key is not known.");

// A stand-in for the describe call of a waiter: gives its answers in turn (the last one again
// once they run out), keeps the input of every poll and, when `input_ok` is set, checks that
// every poll carries the caller's input.
template <class In, class Out>
struct ScriptedPolls {
  std::vector<Result<Out>> answers = {};
  std::function<bool(const In*)> input_ok = {};
  int polls = 0;
  std::vector<In> inputs = {};

  std::function<Result<Out>(const Context&, const In*, std::vector<OptionFn>)> Api() {
    return [this](const Context&, const In* in, std::vector<OptionFn>) -> Result<Out> {
      if (input_ok) {
        EXPECT_TRUE(input_ok(in));
      }
      inputs.push_back(in ? *in : In{});
      return answers[std::min<std::size_t>(polls++, answers.size() - 1)];
    };
  }
};

// Waiter options with millisecond delays, so that a test waits for several polls quickly.
template <class WaiterOptions>
void ShortDelays(WaiterOptions& o) {
  o.MinDelay = std::chrono::milliseconds(1);
  o.MaxDelay = std::chrono::milliseconds(2);
}

class StorageRequestBody : public ::testing::TestWithParam<CallCase> {};
class StorageMissingMembers : public ::testing::TestWithParam<CallCase> {};
class StorageBadAnswer : public ::testing::TestWithParam<BadAnswerCase> {};

// ---- answers of request id and return alone

using ReturnCall = std::function<Result<std::optional<bool>>(const Client&)>;

template <class Out>
Result<std::optional<bool>> ReturnOf(const Result<Out>& o) {
  if (!o) return std::unexpected(o.error());
  return o->Return;
}

// What every operation that answers requestId and return alone must make of its answers: names
// in any case, the last of two elements, a return nested elsewhere skipped, an empty body, a
// text that is no boolean, an error document without a code.
inline void ExpectReturnAnswers(const ReturnCall& call) {
  auto yes =
      call(ClientAnswering("<Any><RequestID>q</RequestID><nested><return>0</return></"
                           "nested><RETURN>True</RETURN></Any>"));
  ASSERT_TRUE(yes.has_value()) << yes.error().message();
  EXPECT_EQ(*yes, true);
  auto no = call(ClientAnswering("<R><return>1</return><Return>F</Return></R>"));
  ASSERT_TRUE(no.has_value()) << no.error().message();
  EXPECT_EQ(*no, false);
  auto absent = call(ClientAnswering(""));
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->has_value());
  auto bad = call(ClientAnswering("<R><return>yes</return></R>"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message().find("expected Boolean to be of type *bool"), std::string::npos)
      << bad.error().message();
  auto failed = call(ClientAnswering(
      "<Response><Errors><Error><Message>no</Message></Error></Errors></Response>", 400));
  ASSERT_FALSE(failed.has_value());
  const ApiError* api = errors::as<ApiError>(failed.error());
  ASSERT_NE(api, nullptr) << failed.error().message();
  EXPECT_EQ(api->Code, "UnknownError");
}

// ---- waiters

enum class Want { kSuccess, kRetry, kFail };

// One poll's result and what a waiter's acceptor must make of it.
template <class In, class Out>
struct AcceptorCaseOf {
  const char* name;
  Result<bool> (*acceptor)(const Context&, const In&, const Out*, const Error*);
  std::optional<Out> output;  // nullopt: the poll failed with `err`
  std::optional<Error> err;
  Want want;
};

template <class In, class Out>
void PrintTo(const AcceptorCaseOf<In, Out>& c, std::ostream* os) {
  *os << c.name;
}

template <class In, class Out>
void ExpectDecision(const AcceptorCaseOf<In, Out>& c) {
  const auto got =
      c.acceptor(kCtx, In{}, c.output ? &*c.output : nullptr, c.err ? &*c.err : nullptr);
  if (c.want == Want::kFail) {
    EXPECT_FALSE(got.has_value());
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, c.want == Want::kRetry);
}

}  // namespace skelvane::sdk::computing::family_test
