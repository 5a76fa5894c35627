// The diagnostics of failed calls: the system's own text as the summary, and beside it what the
// user can do about it (the setting that lacks, the access keys refused, a clock off, an answer
// that was no error document, a cloud that did not answer in time, an object to import).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/schema/resource_data.h"
#include "provider/skelvane/client/client.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/keypairs.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/types/buckets.h"
#include "sdk/skelvane/config.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A cloud whose certificate fails verification: nothing is sent.
class Untrusted final : public sdk::HttpClient {
 public:
  sdk::Result<sdk::HttpResponse> Do(const Context&, const sdk::HttpRequest&) override {
    return std::unexpected(sdk::errors::NotSent(
        sdk::errors::New("SSL certificate problem: unable to get local issuer certificate")));
  }
};

// A cloud that takes the request and never answers: the exchange ends with the call's context.
class Mute final : public sdk::HttpClient {
 public:
  explicit Mute(bool sent) : sent_(sent) {}
  sdk::Result<sdk::HttpResponse> Do(const Context& ctx, const sdk::HttpRequest&) override {
    while (!ctx.Done()) ctx.SleepFor(std::chrono::milliseconds(5));
    auto ended = sdk::errors::FromContext(ctx);
    return std::unexpected(sent_ ? ended : sdk::errors::NotSent(ended));
  }

 private:
  bool sent_;
};

sdk::Config ConfigWith(std::shared_ptr<sdk::HttpClient> http, std::string key, std::string region) {
  sdk::Config cfg = sdk::NewConfig(key, key.empty() ? "" : "SECRET", std::move(region));
  cfg.HTTPClient = std::move(http);
  cfg.Retryer = [] { return sdk::NopRetryer(); };
  return cfg;
}

schema::Diagnostics ComputingCall(std::shared_ptr<sdk::HttpClient> http, std::string key = "AKID",
                                  std::string region = "jp-east-1",
                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto client =
      sdk::computing::Client::NewFromConfig(ConfigWith(std::move(http), key, region));
  sdk::computing::DescribeKeyPairsInput in;
  auto out = client.DescribeKeyPairs(Context::Background().WithTimeout(limit), &in);
  if (out) return {};
  return ApiErrorDiag(out.error(), "failed reading key pairs: {}");
}

schema::Diagnostics StorageCall(std::shared_ptr<sdk::HttpClient> http, std::string key = "AKID",
                                std::string region = "jp-east-1") {
  const auto client = sdk::storage::Client::NewFromConfig(ConfigWith(std::move(http), key, region));
  const sdk::storage::GetServiceInput in;
  auto out = client.GetService(Context::Background().WithTimeout(std::chrono::seconds(20)), &in);
  if (out) return {};
  return ApiErrorDiag(out.error(), "failed reading buckets: {}");
}

std::shared_ptr<testing::ScriptedHttp> Answering(int status, std::string body) {
  auto http = std::make_shared<testing::ScriptedHttp>();
  http->Then(status, std::move(body));
  return http;
}

std::string Ec2Error(const std::string& code, const std::string& message) {
  return "<Response><Errors><Error><Code>" + code + "</Code><Message>" + message +
         "</Message></Error></Errors><RequestID>r-1</RequestID></Response>";
}

TEST(ErrorDiagnostics, SayWhatToFix) {
  const struct {
    const char* name;
    std::function<schema::Diagnostics()> call;
    const char* summary;            // a part of the system's own text, kept as the summary
    std::vector<const char*> hint;  // parts of the detail
  } cases[] = {
      {"no keys",
       [] { return ComputingCall(Answering(200, ""), ""); },
       "static credentials are empty",
       {"access_key", "secret_key", "SKELVANE_ACCESS_KEY_ID", "SKELVANE_SECRET_ACCESS_KEY"}},
      {"no storage keys",
       [] { return StorageCall(Answering(200, ""), ""); },
       "static credentials are empty",
       {"storage_access_key", "storage_secret_key", "SKELVANE_STORAGE_ACCESS_KEY_ID",
        "SKELVANE_STORAGE_SECRET_ACCESS_KEY"}},
      {"no region",
       [] { return ComputingCall(Answering(200, ""), "AKID", ""); },
       "region is required",
       {"give region in the provider block", "SKELVANE_DEFAULT_REGION"}},
      {"no storage region",
       [] { return StorageCall(Answering(200, ""), "AKID", ""); },
       "region is required",
       {"storage_region", "SKELVANE_STORAGE_REGION"}},
      {"a refused signature",
       [] {
         return ComputingCall(Answering(403, Ec2Error("Client.SignatureDoesNotMatch",
                                                      "The request signature does not match.")));
       },
       "Client.SignatureDoesNotMatch",
       {"refused the access keys access_key / secret_key"}},
      {"an unknown key",
       [] {
         return ComputingCall(
             Answering(401, Ec2Error("Client.AuthFailure", "The access key is not known.")));
       },
       "The access key is not known.",
       {"refused the access keys access_key / secret_key"}},
      {"an unknown storage key",
       [] {
         return StorageCall(Answering(
             403, "<Error><Code>InvalidAccessKeyId</Code><Message>unknown</Message></Error>"));
       },
       "InvalidAccessKeyId",
       {"refused the access keys storage_access_key / storage_secret_key"}},
      {"an expired request",
       [] {
         return ComputingCall(
             Answering(401, Ec2Error("Client.AuthFailure", "The request has expired.")));
       },
       "The request has expired.",
       {"clock may be off"}},
      {"a 503 page",
       [] {
         return ComputingCall(
             Answering(503, "<html><body>\n<h1>503 Service Unavailable</h1>\n<hr></body></html>"));
       },
       "StatusCode: 503",
       {"HTTP 503 Service Unavailable without an error document: \"<html><body> <h1>503"}},
      {"an empty 500",
       [] { return ComputingCall(Answering(500, "")); },
       "StatusCode: 500",
       {"HTTP 500 Internal Server Error without an error document, with an empty body"}},
      {"an untrusted certificate",
       [] { return ComputingCall(std::make_shared<Untrusted>()); },
       "SSL certificate problem",
       {"SSL_CERT_FILE", "nothing was sent"}},
      {"no answer in time",
       [] {
         return ComputingCall(std::make_shared<Mute>(true), "AKID", "jp-east-1",
                              std::chrono::milliseconds(50));
       },
       "context deadline exceeded",
       {"The cloud did not answer in time"}},
      {"not reached in time",
       [] {
         return ComputingCall(std::make_shared<Mute>(false), "AKID", "jp-east-1",
                              std::chrono::milliseconds(50));
       },
       "context deadline exceeded",
       {"could not be reached", "nothing was sent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const schema::Diagnostics diags = c.call();
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, HasSubstr(c.summary));
    for (const char* part : c.hint) EXPECT_THAT(diags[0].detail, HasSubstr(part));
    // The secret key is never quoted; the advice names settings, not values.
    EXPECT_THAT(diags[0].detail, Not(HasSubstr("SECRET\"")));
  }
  // An error the user has nothing to do about gets no advice.
  const auto refused =
      ComputingCall(Answering(400, Ec2Error("Client.InvalidParameterValue", "bad")));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].detail, "");
}

// A create refused because the object is there already (a run that was stopped left it) says how
// to import it, with the ID the resource would hold; a refusal for another reason does not, and
// neither does a create without an ID known before the call.
TEST(ErrorDiagnostics, ACreateRefusedAsDuplicateSaysHowToImport) {
  const schema::Resource r;
  const struct {
    const char* code;
    const char* known_id;
    bool advice;
  } cases[] = {
      {"Client.InvalidParameterDuplicate.KeyName", "k1", true},
      {"BucketAlreadyOwnedByYou", "b1", true},
      {"HostedZoneAlreadyExists", "example.com", true},
      {"Client.InvalidParameterDuplicate.KeyName", "", false},
      {"Client.InvalidParameterValue", "k1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    const sdk::Error err(sdk::ResponseError{400, "r-1", std::nullopt},
                         sdk::errors::MakeApiError(c.code, "exists"));
    const auto diags = CreateErrorDiag(d, c.known_id, err, "failed creating: {}");
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, HasSubstr(c.code));
    EXPECT_EQ(d.Id(), "");
    const std::string command =
        std::string("terraform import <this resource's address> \"") + c.known_id + "\"";
    if (c.advice) {
      EXPECT_THAT(diags[0].detail, HasSubstr(command));
    } else {
      EXPECT_THAT(diags[0].detail, Not(HasSubstr("terraform import")));
    }
  }
}

// A create answered by a throttle, with either status it comes with, made nothing: the state keeps
// no ID and the error says nothing of an object that may exist. Any other server error leaves the
// outcome unknown, and the ID known before the call is kept.
TEST(ErrorDiagnostics, AThrottledCreateMadeNothing) {
  const schema::Resource r;
  const struct {
    int status;
    const char* code;
    bool kept;
  } cases[] = {
      {400, "Client.RequestLimitExceeded", false},
      {400, "Throttling", false},
      {503, "Throttling", false},
      {503, "SlowDown", false},
      {429, "Client.TooBusy", false},
      {503, "Server.Unavailable", true},
      {500, "Server.InternalError", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.status, c.code));
    const auto client = sdk::computing::Client::NewFromConfig(
        ConfigWith(Answering(c.status, Ec2Error(c.code, "Rate exceeded.")), "AKID", "jp-east-1"));
    sdk::computing::CreateKeyPairInput in;
    in.KeyName = "k1";
    in.Password = "Pass-Secret-42";
    auto out =
        client.CreateKeyPair(Context::Background().WithTimeout(std::chrono::seconds(20)), &in);
    ASSERT_FALSE(out);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    const auto diags = CreateErrorDiag(d, "k1", out.error(), "failed creating: {}");
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, HasSubstr(c.code));
    EXPECT_EQ(d.Id(), c.kept ? "k1" : "");
    EXPECT_EQ(diags[0].detail.find("may exist") != std::string::npos, c.kept) << diags[0].detail;
  }
  // Object storage's throttle comes as a 503 in its own error document: a refusal all the same.
  const auto storage = sdk::storage::Client::NewFromConfig(ConfigWith(
      Answering(503, "<Error><Code>SlowDown</Code><Message>Reduce your rate.</Message></Error>"),
      "AKID", "jp-east-1"));
  auto listed =
      storage.GetService(Context::Background().WithTimeout(std::chrono::seconds(20)), nullptr);
  ASSERT_FALSE(listed);
  EXPECT_EQ(OutcomeOf(listed.error()), schema::CreateOutcome::kNotCreated)
      << listed.error().message();
}

// A wait ends at a refusal for good (the clients' WaitEndsOn, as configure sets it): at once, with
// that refusal. It polls on through a throttle and through what its acceptors name (a server not
// known yet), and ends when its state comes.
TEST(ErrorDiagnostics, AWaitEndsAtARefusalForGood) {
  setenv("SKELVANE_WAITER_PAUSE_MS", "10", 1);
  const std::string running = testing::Answer(
      "DescribeInstances",
      "<reservationSet><item><instancesSet><item><instanceId>i1</instanceId><instanceState>"
      "<name>running</name></instanceState></item></instancesSet></item></reservationSet>");
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> answers;
    std::size_t asked;
    const char* error;  // nullptr: the wait succeeds
  } cases[] = {
      {"throttled, unknown, then running",
       {{400, Ec2Error("Throttling", "later")},
        {400, Ec2Error("Client.InvalidParameterNotFound.Instance", "not yet")},
        {200, running}},
       3,
       nullptr},
      {"denied",
       {{403, Ec2Error("Client.UnauthorizedOperation", "no")}, {200, running}},
       1,
       "Client.UnauthorizedOperation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<testing::ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    sdk::Config cfg = ConfigWith(http, "AKID", "jp-east-1");
    cfg.WaitEndsOn = IsRefusal;
    const auto client = sdk::computing::Client::NewFromConfig(cfg);
    sdk::computing::DescribeInstancesInput in;
    in.InstanceId = std::vector<std::string>{"i1"};
    const auto waited = sdk::computing::InstanceRunningWaiter(client).Wait(
        Context::Background(), in, std::chrono::minutes(10));
    EXPECT_EQ(http->Requests().size(), c.asked);
    if (c.error == nullptr) {
      EXPECT_TRUE(waited) << waited.error().message();
    } else {
      ASSERT_FALSE(waited);
      EXPECT_THAT(waited.error().message(), HasSubstr(c.error));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider
