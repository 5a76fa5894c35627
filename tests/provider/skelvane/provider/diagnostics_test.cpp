// The diagnostics of failed calls: the system's own text as the summary, and beside it what the
// user can do about it (the setting that lacks, the access keys refused or expired, a clock off,
// an answer that was no error document, an endpoint or proxy that could not be passed, a cloud
// that did not answer in time, an object to import).
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/schema/internal.h"
#include "framework/schema/resource_data.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/reach.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/keypairs.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/firewallgroups.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/types/runners.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/dns/types/hostedzones.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/mevra/types/identities.h"
#include "sdk/service/nas/api_client.h"
#include "sdk/service/nas/types/instances.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/types/dbinstances.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/types/buckets.h"
#include "sdk/skelvane/config.h"
#include "tests/provider/skelvane/scripted_cloud.h"
#include "tests/sdk/environment_test.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::provider {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A cloud whose certificate fails verification: nothing is sent.
class Untrusted final : public sdk::HttpClient {
 public:
  sdk::Result<sdk::HttpResponse> Do(const Context&, const sdk::HttpRequest&) override {
    return std::unexpected(sdk::errors::NotSent(sdk::errors::WithKind(
        sdk::TransportError{.Phase = sdk::TransportPhase::kTls,
                            .Fault = sdk::TransportFault::kUntrustedPeer,
                            .Peer = {.Subject = "CN=*.api.example",
                                     .Issuer = "O=Corp, CN=Inspecting Proxy CA",
                                     .Problem = "unable to get local issuer certificate"}},
        sdk::errors::New("SSL certificate problem: unable to get local issuer certificate"))));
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

// A transport that fails as the default one does before the request leaves, quoting the
// request's URL and saying where it failed: a refused connection, or a proxy that refused the
// tunnel. `where` holds the proxy and the fault; the URL is the request's.
// With `sent`, the request went out, and no answer came.
class Unreachable final : public sdk::HttpClient {
 public:
  Unreachable(std::string detail, sdk::TransportError where, bool sent = false)
      : detail_(std::move(detail)), where_(std::move(where)), sent_(sent) {}
  sdk::Result<sdk::HttpResponse> Do(const Context&, const sdk::HttpRequest& req) override {
    sdk::TransportError where = where_;
    where.URL = req.Scheme + "://" + req.Host + req.EscapedPath();
    sdk::Error err = sdk::errors::WithKind(
        where, sdk::errors::New(req.Method + " \"" + where.URL + "\": " + detail_));
    return std::unexpected(sent_ ? err : sdk::errors::NotSent(err));
  }

 private:
  std::string detail_;
  sdk::TransportError where_;
  bool sent_;
};

// What the run knew of an endpoint that could not be reached: given up after its budget, the
// state holding objects made there or not.
sdk::EndpointReach GivenUp(bool answered_before) {
  const auto now = Context::Clock::now();
  return {.History = sdk::EndpointHistory::kGivenUp,
          .Attempts = 6,
          .Since = now - std::chrono::seconds(10),
          .GiveUpAt = now,
          .AnsweredBefore = answered_before};
}

// An endpoint that has answered none of the calls tried on it for a minute.
sdk::EndpointReach SilentAMinute() {
  return {.Silenced = true,
          .SilentSince = Context::Clock::now() - std::chrono::seconds(60),
          .SilentFor = std::chrono::seconds(60)};
}

// The environment variables of the proxy rule as a test sets them, put back afterwards.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(std::map<std::string, std::string> set)
      : env_({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY",
              "no_proxy", "NO_PROXY"},
             std::move(set)) {}

 private:
  sdk::testing::ScopedEnvironment env_;
};

sdk::Config ConfigWith(std::shared_ptr<sdk::HttpClient> http, std::string key, std::string region,
                       std::optional<std::string> secret = std::nullopt) {
  sdk::Config cfg =
      sdk::NewConfig(key, secret.value_or(key.empty() ? "" : "SECRET"), std::move(region));
  cfg.HTTPClient = std::move(http);
  cfg.Retryer = [] { return sdk::NopRetryer(); };
  return cfg;
}

// The diagnostic of one failed read: a call without a deadline makes one attempt, one with
// `limit` goes on through what may pass until it.
schema::Diagnostics ComputingCall(std::shared_ptr<sdk::HttpClient> http, std::string key = "AKID",
                                  std::string region = "jp-east-1",
                                  std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  const auto client =
      sdk::computing::Client::NewFromConfig(ConfigWith(std::move(http), key, region));
  sdk::computing::DescribeKeyPairsInput in;
  auto out = client.DescribeKeyPairs(
      limit ? Context::Background().WithTimeout(*limit) : Context::Background(), &in);
  if (out) return {};
  return ApiErrorDiag(out.error(), "failed reading key pairs: {}");
}

schema::Diagnostics StorageCall(std::shared_ptr<sdk::HttpClient> http, std::string key = "AKID",
                                std::string region = "jp-east-1") {
  const auto client = sdk::storage::Client::NewFromConfig(ConfigWith(std::move(http), key, region));
  const sdk::storage::GetServiceInput in;
  auto out = client.GetService(Context::Background(), &in);
  if (out) return {};
  return ApiErrorDiag(out.error(), "failed reading buckets: {}");
}

// A resource callback's call through the client set that the configuration built, with keys
// (access, secret) for the general pair and the storage pair.
schema::Diagnostics CallThroughTheSet(bool storage, std::string access, std::string secret) {
  const auto http = std::make_shared<testing::ScriptedHttp>();
  auto general_cfg = ConfigWith(http, "AKID", "jp-east-1");
  auto storage_cfg = ConfigWith(http, "AKID", "jp-east-1");
  (storage ? storage_cfg : general_cfg) = ConfigWith(http, access, "jp-east-1", secret);
  const auto set = New(std::move(general_cfg), std::move(storage_cfg));
  const schema::Resource r;
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  if (storage) {
    const auto read = WithClient<sdk::storage::Client>(
        [](const Context& ctx, schema::ResourceData&, const sdk::storage::Client& client) {
          const sdk::storage::GetServiceInput in;
          auto out = client.GetService(ctx, &in);
          return out ? schema::Diagnostics{} : ApiErrorDiag(out.error(), "failed reading: {}");
        });
    return read(Context::Background(), d, std::const_pointer_cast<Client>(set));
  }
  const auto read = WithClient<sdk::computing::Client>(
      [](const Context& ctx, schema::ResourceData&, const sdk::computing::Client& client) {
        sdk::computing::DescribeKeyPairsInput in;
        auto out = client.DescribeKeyPairs(ctx, &in);
        return out ? schema::Diagnostics{} : ApiErrorDiag(out.error(), "failed reading: {}");
      });
  return read(Context::Background(), d, std::const_pointer_cast<Client>(set));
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

// A callback whose region the configuration left empty names this provider's setting and its
// variable, and sends nothing: the endpoint's resolver would only say that some region is missing.
TEST(ErrorDiagnostics, ACallbackWithoutARegionNamesTheSettingAndSendsNothing) {
  for (const bool storage : {false, true}) {
    SCOPED_TRACE(storage);
    const auto http = std::make_shared<testing::ScriptedHttp>();
    auto general_cfg = ConfigWith(http, "AKID", storage ? "jp-east-1" : "");
    auto storage_cfg = ConfigWith(http, "AKID", storage ? "" : "jp-east-1");
    const auto set = New(std::move(general_cfg), std::move(storage_cfg));
    const schema::Resource r;
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    const auto unreached = [](const Context&, schema::ResourceData&, const auto&) {
      ADD_FAILURE() << "the callback ran without a region";
      return schema::Diagnostics{};
    };
    const auto diags = storage
                           ? WithClient<sdk::storage::Client>(unreached)(
                                 Context::Background(), d, std::const_pointer_cast<Client>(set))
                           : WithClient<sdk::computing::Client>(unreached)(
                                 Context::Background(), d, std::const_pointer_cast<Client>(set));
    ASSERT_TRUE(diags.HasError());
    const auto& diag = *diags.begin();
    EXPECT_THAT(diag.summary, ::testing::HasSubstr(storage ? "give storage_region"
                                                           : "give region in the provider block"));
    EXPECT_THAT(diag.summary, ::testing::HasSubstr(storage ? "SKELVANE_STORAGE_REGION"
                                                           : "SKELVANE_DEFAULT_REGION"));
    EXPECT_THAT(diag.summary + diag.detail, ::testing::Not(::testing::HasSubstr("AWS")));
    EXPECT_TRUE(http->Requests().empty());
    // The other pair's services are not held up.
    const auto other = [](const Context&, schema::ResourceData&, const auto&) {
      return schema::Diagnostics{};
    };
    EXPECT_FALSE((storage ? WithClient<sdk::computing::Client>(other)(
                                Context::Background(), d, std::const_pointer_cast<Client>(set))
                          : WithClient<sdk::storage::Client>(other)(
                                Context::Background(), d, std::const_pointer_cast<Client>(set)))
                     .HasError());
  }
}

TEST(ErrorDiagnostics, SayWhatToFix) {
  const struct {
    const char* name;
    std::function<schema::Diagnostics()> call;
    const char* summary;                // a part of the system's own text, kept as the summary
    std::vector<const char*> hint;      // parts of the detail
    std::vector<const char*> absent{};  // what the detail must not say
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
      {"only the secret key missing",
       [] { return CallThroughTheSet(false, "AKID", ""); },
       "static credentials are empty",
       {"No secret key is set: give secret_key", "SKELVANE_SECRET_ACCESS_KEY"},
       {"access_key", "SKELVANE_ACCESS_KEY_ID", "No access key"}},
      {"only the storage access key missing",
       [] { return CallThroughTheSet(true, "", "SECRET"); },
       "static credentials are empty",
       {"No access key is set: give storage_access_key", "SKELVANE_STORAGE_ACCESS_KEY_ID"},
       {"secret_key", "SKELVANE_STORAGE_SECRET_ACCESS_KEY"}},
      {"both storage keys missing",
       [] { return CallThroughTheSet(true, "", ""); },
       "static credentials are empty",
       {"No access key and no secret key are set", "storage_access_key", "storage_secret_key"}},
      {"no region",
       [] { return ComputingCall(Answering(200, ""), "AKID", ""); },
       "an AWS region is required, but was not found",
       {"This provider's region is not set",
        "give region in the provider block, or set the environment variable "
        "SKELVANE_DEFAULT_REGION"},
       {"storage_region", "AWS"}},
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
      {"expired credentials",
       [] {
         return ComputingCall(Answering(
             400,
             Ec2Error("ExpiredToken", "The security token included in the request is expired")));
       },
       "ExpiredToken",
       {"credentials have expired", "access_key / secret_key", "SKELVANE_ACCESS_KEY_ID"}},
      {"expired storage credentials",
       [] {
         return StorageCall(
             Answering(400, "<Error><Code>ExpiredToken</Code><Message>expired</Message></Error>"));
       },
       "ExpiredToken",
       {"credentials have expired", "storage_access_key / storage_secret_key"}},
      {"a refused connection",
       [] {
         const ProxyEnvironment none({});
         return ComputingCall(std::make_shared<Unreachable>(
             "Failed to connect to jp-east-1.computing.api.skelvane.cloud port 443 after 0 ms: "
             "Couldn't connect to server",
             sdk::TransportError{.Fault = sdk::TransportFault::kRefused}));
       },
       "Couldn't connect to server",
       {"could not be reached (the connection was refused)", "://jp-east-1.computing.api.",
        "region in the provider block", "SKELVANE_DEFAULT_REGION", "SKELVANE_API_DOMAIN",
        "No proxy was in use"}},
      // An endpoint that never answered this run is given up: the setting is most likely wrong,
      // unless the state holds objects made there (it answered before: it may be down).
      {"an endpoint given up",
       [] {
         const ProxyEnvironment none({});
         return ComputingCall(std::make_shared<Unreachable>(
             "given up",
             sdk::TransportError{.Fault = sdk::TransportFault::kRefused, .Reach = GivenUp(false)}));
       },
       "given up",
       {"in 6 attempts over 10 s, and it has not answered this run: the setting that names it is "
        "most likely wrong",
        "SKELVANE_API_DOMAIN"},
       {"may be down"}},
      {"an endpoint given up that the state shows answered before",
       [] {
         const ProxyEnvironment none({});
         return ComputingCall(std::make_shared<Unreachable>(
             "given up",
             sdk::TransportError{.Fault = sdk::TransportFault::kRefused, .Reach = GivenUp(true)}));
       },
       "given up",
       {"in 6 attempts over 10 s. It has not answered this run, but the state holds objects made "
        "there: it answered before, and may be down. Run again later; if it stays so, check the "
        "settings that name it.",
        "SKELVANE_API_DOMAIN"},
       {"most likely wrong"}},
      {"an endpoint that answered this run and refuses now",
       [] {
         const ProxyEnvironment none({});
         return ComputingCall(std::make_shared<Unreachable>(
             "Couldn't connect to server",
             sdk::TransportError{.Fault = sdk::TransportFault::kRefused}));
       },
       "Couldn't connect to server",
       {"(the connection was refused). It answered earlier in this run, and may be down."},
       {"most likely wrong"}},
      // An endpoint that took requests and answered none for as long as the call could wait: the
      // cause, whether the call's request went out or not.
      {"no answer from an endpoint that answers none",
       [] {
         const ProxyEnvironment none({});
         return ComputingCall(std::make_shared<Unreachable>(
             "no answer",
             sdk::TransportError{.Phase = sdk::TransportPhase::kReceive, .Reach = SilentAMinute()},
             /*sent=*/true));
       },
       "no answer",
       {"The cloud took the request and did not answer: https://jp-east-1.computing.api.",
        "has answered none of the calls tried on it for 60 s (since the oldest went out), as long "
        "as this call could wait",
        "a proxy, a balancer", "Run again later", "SKELVANE_API_DOMAIN"},
       {"Nothing was sent"}},
      {"not sent to an endpoint that answers none",
       [] {
         const ProxyEnvironment none({});
         return ComputingCall(std::make_shared<Unreachable>(
             "not sent", sdk::TransportError{.Phase = sdk::TransportPhase::kReceive,
                                             .Reach = SilentAMinute()}));
       },
       "not sent",
       {"Nothing was sent: https://jp-east-1.computing.api.",
        "for 60 s (it took their requests and answered none), longer than this call could wait",
        "Run again later"}},
      {"not sent to an endpoint whose connections have been refused for long",
       [] {
         const ProxyEnvironment none({});
         return ComputingCall(std::make_shared<Unreachable>(
             "not sent", sdk::TransportError{.Fault = sdk::TransportFault::kRefused,
                                             .Reach = SilentAMinute()}));
       },
       "not sent",
       {"for 60 s (their connections were refused), longer than this call could wait",
        "It may be down. Run again later"},
       {"a balancer"}},
      {"a refused connection to the storage service through a proxy",
       [] {
         const ProxyEnvironment proxy(std::map<std::string, std::string>{
             {"HTTPS_PROXY", "http://me:pw-7q@proxy.example:3128"}});
         return StorageCall(std::make_shared<Unreachable>(
             "Failed to connect to proxy.example port 3128 after 0 ms: Couldn't connect to "
             "server",
             sdk::TransportError{.Proxy = "http://proxy.example:3128",
                                 .ProxyVariable = "HTTPS_PROXY",
                                 .ProxyCredentials = true,
                                 .Fault = sdk::TransportFault::kRefused}));
       },
       "Couldn't connect to server",
       {"the proxy http://proxy.example:3128 (from the environment variable HTTPS_PROXY), "
        "through which the call to https://jp-east-1.storage.",
        "could not be reached (the connection was refused)", "HTTPS_PROXY", "NO_PROXY"},
       {"pw-7q", "No proxy was in use", "SKELVANE_API_DOMAIN"}},
      {"a proxy whose name does not resolve",
       [] {
         const ProxyEnvironment proxy(
             std::map<std::string, std::string>{{"ALL_PROXY", "http://proxy.invalid:3128"}});
         return ComputingCall(std::make_shared<Unreachable>(
             "Could not resolve proxy: proxy.invalid",
             sdk::TransportError{.Proxy = "http://proxy.invalid:3128",
                                 .ProxyVariable = "ALL_PROXY",
                                 .Fault = sdk::TransportFault::kNoSuchProxy}));
       },
       "Could not resolve proxy",
       {"the proxy http://proxy.invalid:3128 (from the environment variable ALL_PROXY)",
        "could not be reached (its host name does not resolve)"}},
      {"a proxy that refused the tunnel",
       [] {
         const ProxyEnvironment proxy(
             std::map<std::string, std::string>{{"https_proxy", "proxy.example:8080"}});
         return ComputingCall(std::make_shared<Unreachable>(
             "CONNECT tunnel failed, response 403",
             sdk::TransportError{.Proxy = "proxy.example:8080",
                                 .ProxyVariable = "https_proxy",
                                 .Phase = sdk::TransportPhase::kProxyTunnel,
                                 .Fault = sdk::TransportFault::kTunnelRefused,
                                 .ProxyStatus = 403}));
       },
       "CONNECT tunnel failed, response 403",
       {"the proxy proxy.example:8080 (from the environment variable https_proxy) refused to "
        "open a tunnel to https://jp-east-1.computing.api.",
        "https_proxy or HTTPS_PROXY", "no_proxy or NO_PROXY"}},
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
       {"Nothing was sent", "the certificate \"CN=*.api.example\"",
        "issued by \"O=Corp, CN=Inspecting Proxy CA\"",
        "could not be verified (unable to get local issuer certificate)", "SSL_CERT_FILE",
        "SSL_CERT_DIR"}},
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
    for (const char* part : c.absent) EXPECT_THAT(diags[0].detail, Not(HasSubstr(part)));
    // The secret key is never quoted; the advice names settings, not values.
    EXPECT_THAT(diags[0].detail, Not(HasSubstr("SECRET\"")));
  }
  // An error the user has nothing to do about gets no advice.
  const auto refused =
      ComputingCall(Answering(400, Ec2Error("Client.InvalidParameterValue", "bad")));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].detail, "");
}

// A proxy on the loopback that refuses every tunnel with `status` (403, or 407: it wants
// credentials by the schemes `challenges` names, one Proxy-Authenticate header each), counting the
// tunnels asked for and keeping the credentials they came with.
class RefusingProxy {
 public:
  explicit RefusingProxy(int status = 403,
                         std::vector<std::string> challenges = {"Basic realm=\"proxy\""})
      : status_(status), challenges_(std::move(challenges)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RefusingProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int status() const { return status_; }
  int tunnels() const { return tunnels_.load(); }
  // The Proxy-Authorization header of every tunnel request, "" where one came without it.
  std::vector<std::string> authorizations() const {
    const std::lock_guard lock(mu_);
    return authorizations_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string head;
      char buf[512];
      ssize_t n;
      while (head.find("\r\n\r\n") == std::string::npos && (n = ::read(c, buf, sizeof buf)) > 0) {
        head.append(buf, static_cast<size_t>(n));
      }
      if (head.starts_with("CONNECT ")) {
        ++tunnels_;
        const std::string_view name = "\r\nProxy-Authorization: ";
        const std::size_t at = head.find(name);
        const std::lock_guard lock(mu_);
        authorizations_.push_back(
            at == std::string::npos
                ? std::string()
                : head.substr(at + name.size(), head.find("\r\n", at + 2) - at - name.size()));
      }
      std::string answer = status_ == 407 ? "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                          : fmt::format("HTTP/1.1 {} Forbidden\r\n", status_);
      if (status_ == 407) {
        for (const std::string& c : challenges_) answer += "Proxy-Authenticate: " + c + "\r\n";
      }
      answer += "Content-Length: 0\r\n\r\n";
      (void)!::write(c, answer.data(), answer.size());
      ::close(c);
    }
  }

  int status_;
  std::vector<std::string> challenges_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> tunnels_{0};
  mutable std::mutex mu_;
  std::vector<std::string> authorizations_;
  std::thread thread_;
};

// The proxy that the advice names is the one the transport takes from the environment, row by row
// as the transport itself shows: the variable that a row expects points at a proxy that counts
// the tunnels asked for (and refuses them), every other variable the row sets at a port where
// nothing listens. Either way the request never reached the server. The curl tool, which leaves
// the choice to libcurl, asks the same proxy for a tunnel in the same rows.
TEST(ErrorDiagnostics, TheProxyNamedIsTheOneTheTransportTakes) {
  RefusingProxy proxy;
  ASSERT_GT(proxy.port(), 0);
  const std::string name_url = "https://jp-east-1.computing.api.localhost:1/api/";
  const std::string ip_url = "https://127.0.0.1:1/api/";
  const struct {
    std::vector<const char*> proxies;  // the variables set to a proxy
    std::map<std::string, std::string> no_proxy;
    const char* used;  // nullptr: no proxy
    bool ip = false;   // the request goes to an IP address, not a name
  } cases[] = {
      {{}, {}, nullptr},
      {{"https_proxy", "HTTPS_PROXY"}, {}, "https_proxy"},
      {{"HTTPS_PROXY", "ALL_PROXY"}, {}, "HTTPS_PROXY"},
      {{"all_proxy", "ALL_PROXY"}, {}, "all_proxy"},
      {{"ALL_PROXY"}, {}, "ALL_PROXY"},
      {{"http_proxy"}, {}, nullptr},  // not for https
      {{"HTTPS_PROXY"}, {{"NO_PROXY", "example.com, .api.localhost"}}, nullptr},
      {{"HTTPS_PROXY"}, {{"no_proxy", "*"}}, nullptr},
      {{"HTTPS_PROXY"}, {{"no_proxy", "jp-east-1.computing.api.localhost"}}, nullptr},
      {{"HTTPS_PROXY"}, {{"no_proxy", "host"}}, "HTTPS_PROXY"},
      {{"HTTPS_PROXY"}, {{"no_proxy", "example.com"}, {"NO_PROXY", "localhost"}}, "HTTPS_PROXY"},
      {{"HTTPS_PROXY"}, {{"no_proxy", "API.Localhost."}}, nullptr},
      {{"HTTPS_PROXY"}, {{"no_proxy", "example.com api.localhost"}}, nullptr},
      {{"HTTPS_PROXY"}, {{"no_proxy", "east-1.computing.api.localhost"}}, "HTTPS_PROXY"},
      {{"HTTPS_PROXY"}, {{"no_proxy", "127.0.0.1"}}, nullptr, true},
      {{"HTTPS_PROXY"}, {{"no_proxy", "127.0.0.0/8"}}, nullptr, true},
      {{"HTTPS_PROXY"}, {{"no_proxy", "10.0.0.0/8,127.0.0.2"}}, "HTTPS_PROXY", true},
      {{"HTTPS_PROXY"}, {{"no_proxy", "localhost"}}, "HTTPS_PROXY", true},
  };
  const auto client = sdk::DefaultHttpClient();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    std::map<std::string, std::string> env = c.no_proxy;
    for (const char* name : c.proxies) {
      const bool used = c.used != nullptr && std::string_view(name) == c.used;
      env[name] = "http://127.0.0.1:" + std::to_string(used ? proxy.port() : 1);
    }
    const ProxyEnvironment set(env);
    const std::string& url = c.ip ? ip_url : name_url;
    const int asked = proxy.tunnels();
    sdk::testing::RunCommand("curl -q -s -o /dev/null --max-time 10 -X POST " + url);
    EXPECT_EQ(proxy.tunnels() - asked, c.used != nullptr ? 1 : 0) << "the curl tool";
    const int before = proxy.tunnels();
    sdk::HttpRequest req;
    ASSERT_TRUE(req.SetURL(url));
    req.Method = "POST";
    const auto got = client->Do(Context::Background().WithTimeout(std::chrono::seconds(20)), req);
    ASSERT_FALSE(got.has_value());
    // Refused by the endpoint or by the proxy, the request never reached the server.
    EXPECT_TRUE(sdk::errors::NeverSent(got.error())) << got.error().message();
    EXPECT_EQ(proxy.tunnels() - before, c.used != nullptr ? 1 : 0);
    const auto* named = sdk::errors::as<sdk::TransportError>(got.error());
    ASSERT_NE(named, nullptr) << got.error().message();
    EXPECT_EQ(named->ProxyVariable.empty() ? "none" : named->ProxyVariable,
              c.used != nullptr ? c.used : "none");
    EXPECT_EQ(named->URL, url);
    EXPECT_EQ(named->Fault, c.used != nullptr ? sdk::TransportFault::kTunnelRefused
                                              : sdk::TransportFault::kRefused);
    EXPECT_EQ(named->Phase, c.used != nullptr ? sdk::TransportPhase::kProxyTunnel
                                              : sdk::TransportPhase::kConnect);
  }
}

// A proxy setting that the transport cannot read (a password holding "/", "#", "?", "@" or a blank
// left unescaped, a scheme it does not know) is quoted whole in the transport's failure; one it
// reads and cannot reach is named by the advice. From whichever variable the transport takes it,
// neither the transport's failure, nor the error and the advice of a call through a client, show
// its user information or its password, as set or decoded; the advice says what to fix.
TEST(ErrorDiagnostics, AProxysPasswordIsNeverShown) {
  const struct {
    std::string setting;
    std::vector<std::string> hidden;  // the password as it may be shown
    const char* advice;
  } cases[] = {
      {"http://svc:pa/ss-7q@127.0.0.1:1", {"pa/ss-7q"}, "must be %-encoded (\"/\" as %2F"},
      {"http://svc:pa#ss-7q@127.0.0.1:1", {"pa#ss-7q"}, "must be %-encoded"},
      {"http://svc:pa?ss-7q@127.0.0.1:1", {"pa?ss-7q"}, "must be %-encoded"},
      {"http://svc:pa ss-7q@127.0.0.1:1", {"pa ss-7q"}, "must be %-encoded"},
      {"http://svc:p@ss-7q@127.0.0.1:1", {"p@ss-7q"}, "must be %-encoded"},
      {"bogus://svc:pass-7q@127.0.0.1:1", {"pass-7q"}, "scheme must be one the transport knows"},
      {"http://svc:pa%2Fss-7q@127.0.0.1:1",
       {"pa%2Fss-7q", "pa/ss-7q"},
       "the proxy http://127.0.0.1:1 (from the environment variable "},
      // An "@" in the path: the proxy is named as the transport read it, its path aside.
      {"http://svc:pa55-7q@127.0.0.1:1/a@b",
       {"pa55-7q"},
       "the proxy http://127.0.0.1:1 (from the environment variable "},
      // The settings of an e-mail-style user name and a password holding "/" and "@", left
      // unescaped: read wrong (a port that is none), or read as another host.
      {"http://jane@corp.example:Kq7/Zw9Vx3Jm@127.0.0.1:1",
       {"Kq7/Zw9Vx3Jm", "Zw9Vx3Jm", "corp.example:Kq7"},
       "must be %-encoded"},
      {"http://svc@corp:Kq7/Zw9@Vx3@127.0.0.1:1",
       {"Kq7/Zw9@Vx3", "Zw9@Vx3", "corp:Kq7"},
       "must be %-encoded"},
      {"socks5h://svc:Kq7@Zw9/Vx3Jm@[::1]:1/x@y",
       {"Kq7@Zw9/Vx3Jm", "Zw9/Vx3Jm", "Vx3Jm", "svc:Kq7"},
       "the proxy socks5h://Zw9:1080 (from the environment variable "},
  };
  const auto transport = sdk::DefaultHttpClient();
  for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(variable) + "=" + c.setting);
      const ProxyEnvironment env({{variable, c.setting}});
      sdk::HttpRequest req;
      ASSERT_TRUE(req.SetURL("https://jp-east-1.computing.api.skelvane.cloud/api/"));
      req.Method = "POST";
      const auto sent =
          transport->Do(Context::Background().WithTimeout(std::chrono::seconds(20)), req);
      ASSERT_FALSE(sent.has_value());
      const auto diags = ComputingCall(transport);
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].detail, HasSubstr(c.advice));
      EXPECT_THAT(diags[0].detail, HasSubstr(variable));
      for (const std::string& text : {sent.error().message(), diags[0].summary, diags[0].detail}) {
        EXPECT_THAT(text, Not(HasSubstr("svc:")));
        for (const std::string& hidden : c.hidden) EXPECT_THAT(text, Not(HasSubstr(hidden)));
      }
    }
  }
}

// A proxy that answers the tunnel request with 407 wants credentials: the advice says that it
// asked for them where the proxy setting gives none, and that it refused them where the setting
// gives some (which it never shows), and how to give them; a proxy that refuses the tunnel
// otherwise keeps the advice of a refusal, whatever the setting gives. Through the transport,
// to a proxy on the loopback that sees what came.
TEST(ErrorDiagnostics, AProxyThatWantsCredentialsSaysSoAndHowToGiveThem) {
  RefusingProxy asks(407);
  RefusingProxy asks_otherwise(407, {"Negotiate", "NTLM"});
  RefusingProxy refuses(403);
  ASSERT_GT(asks.port(), 0);
  ASSERT_GT(asks_otherwise.port(), 0);
  ASSERT_GT(refuses.port(), 0);
  const std::string endpoint = "https://jp-east-1.computing.api.";
  // The password as set, decoded, and in the header that carried it.
  const std::vector<std::string> hidden = {"pw%40x-7q", "pw@x-7q", "c3ZjOnB3QHgtN3E="};
  const struct {
    const char* name;
    const RefusingProxy& proxy;
    const char* variable;
    const char* user;                 // the setting's user information, with its "@"
    const char* authorization;        // the credentials the tunnel request carried
    std::vector<std::string> hint;    // parts of the detail
    std::vector<std::string> absent;  // what the detail must not say
  } cases[] = {
      {"asked, none given",
       asks,
       "https_proxy",
       "",
       "",
       {"the proxy http://127.0.0.1:" + std::to_string(asks.port()) +
            " (from the environment variable https_proxy) asked for credentials to open a "
            "tunnel to " +
            endpoint,
        "the proxy setting gives none", "https_proxy=http://USER:PASSWORD@host:port",
        "%-encoded (\"/\" as %2F", "\"@\" as %40", "\"%\" as %25"},
       {"refused", "NO_PROXY"}},
      {"refused those given",
       asks,
       "HTTPS_PROXY",
       "svc:pw%40x-7q@",
       "Basic c3ZjOnB3QHgtN3E=",
       {"the proxy http://127.0.0.1:" + std::to_string(asks.port()) +
            " (from the environment variable HTTPS_PROXY) refused the credentials that the "
            "environment variable HTTPS_PROXY gives to open a tunnel to " +
            endpoint,
        "HTTPS_PROXY=http://USER:PASSWORD@host:port", "%-encoded"},
       {"asked for credentials", "gives none", "NO_PROXY"}},
      {"asked by another scheme than Basic",
       asks_otherwise,
       "HTTPS_PROXY",
       "svc:pw%40x-7q@",
       "Basic c3ZjOnB3QHgtN3E=",
       {"the proxy http://127.0.0.1:" + std::to_string(asks_otherwise.port()) +
            " (from the environment variable HTTPS_PROXY) asks for credentials by Negotiate, NTLM "
            "to open a tunnel to " +
            endpoint,
        "(the user information of the environment variable HTTPS_PROXY) by Basic only",
        "list the endpoint's host in NO_PROXY"},
       {"refused the credentials", "gives none"}},
      {"refused otherwise",
       refuses,
       "ALL_PROXY",
       "svc:pw%40x-7q@",
       "Basic c3ZjOnB3QHgtN3E=",
       {"the proxy http://127.0.0.1:" + std::to_string(refuses.port()) +
            " (from the environment variable ALL_PROXY) refused to open a tunnel to " + endpoint,
        "list the host in NO_PROXY"},
       {"credentials", "USER:PASSWORD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProxyEnvironment env(
        {{c.variable, fmt::format("http://{}127.0.0.1:{}", c.user, c.proxy.port())}});
    const std::size_t before = c.proxy.authorizations().size();
    const schema::Diagnostics diags = ComputingCall(sdk::DefaultHttpClient());
    ASSERT_EQ(diags.size(), 1u);
    const auto seen = c.proxy.authorizations();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back(), c.authorization);
    EXPECT_THAT(diags[0].summary,
                HasSubstr(fmt::format("CONNECT tunnel failed, response {}", c.proxy.status())));
    for (const std::string& part : c.hint) EXPECT_THAT(diags[0].detail, HasSubstr(part));
    for (const std::string& part : c.absent) EXPECT_THAT(diags[0].detail, Not(HasSubstr(part)));
    for (const std::string& text : {diags[0].summary, diags[0].detail}) {
      EXPECT_THAT(text, Not(HasSubstr("svc")));
      for (const std::string& h : hidden) EXPECT_THAT(text, Not(HasSubstr(h)));
    }
  }
}

// A read of a service with an empty input (`op`, a method of its client), answered by the HTTP
// client it is given; its diagnostics.
template <class Service, class Op>
std::function<schema::Diagnostics(std::shared_ptr<sdk::HttpClient>)> Reads(Op op) {
  return [op](std::shared_ptr<sdk::HttpClient> http) -> schema::Diagnostics {
    const auto client = Service::NewFromConfig(ConfigWith(std::move(http), "AKID", "jp-east-1"));
    auto out =
        (client.*op)(Context::Background().WithTimeout(std::chrono::seconds(20)), nullptr, {});
    if (out) return {};
    return ApiErrorDiag(out.error(), "failed reading: {}");
  };
}

std::string QueryError(const std::string& code, const std::string& message) {
  return "<ErrorResponse><Error><Type>Sender</Type><Code>" + code + "</Code><Message>" + message +
         "</Message></Error><RequestId>r-1</RequestId></ErrorResponse>";
}

std::string StorageError(const std::string& code, const std::string& message) {
  return "<Error><Code>" + code + "</Code><Message>" + message +
         "</Message><RequestId>r-1</RequestId><HostId>h-1</HostId></Error>";
}

std::string JsonError(const std::string& code, const std::string& message) {
  return R"({"code":")" + code + R"(","message":")" + message + R"("})";
}

// Each service: a read through its own client, its error document, and the settings of the keys
// it signs with.
struct Service {
  const char* name;
  std::function<schema::Diagnostics(std::shared_ptr<sdk::HttpClient>)> call;
  std::function<std::string(const std::string&, const std::string&)> document;
  const char* keys;
};

const Service kComputing{"computing", [](auto http) { return ComputingCall(std::move(http)); },
                         Ec2Error, "access_key / secret_key"};
const Service kRdb{"rdb", Reads<sdk::rdb::Client>(&sdk::rdb::Client::DescribeDBInstances),
                   QueryError, "access_key / secret_key"};
const Service kNas{"nas", Reads<sdk::nas::Client>(&sdk::nas::Client::DescribeNASInstances),
                   QueryError, "access_key / secret_key"};
const Service kMail{"mevra", Reads<sdk::mevra::Client>(&sdk::mevra::Client::ListIdentities),
                    QueryError, "access_key / secret_key"};
const Service kDns{"dns", Reads<sdk::dns::Client>(&sdk::dns::Client::ListHostedZones), QueryError,
                   "access_key / secret_key"};
const Service kStorage{"storage", [](auto http) { return StorageCall(std::move(http)); },
                       StorageError, "storage_access_key / storage_secret_key"};
const Service kDevOps{"devops",
                      Reads<sdk::devops::Client>(&sdk::devops::Client::ListFirewallGroups),
                      JsonError, "access_key / secret_key"};
const Service kRunner{"devopsrunner",
                      Reads<sdk::devopsrunner::Client>(&sdk::devopsrunner::Client::ListRunners),
                      JsonError, "access_key / secret_key"};

// What the services answer when this machine's clock is off and when they refuse the access keys
// (a signature that does not match, a key they do not know), each in its own error document.
// Written from the services' answers, not from the advice rows: a code left out of the rows, or
// dropped from them, fails here.
struct Refused {
  int status;
  const char* code;
  const char* message;
  AdviceCause cause;
};
// The signature check that the query, JSON and storage endpoints answer with.
const Refused kSignatureCheck[] = {
    {401, "Client.AuthFailure", "The request has expired.", AdviceCause::kClock},
    {403, "Client.SignatureDoesNotMatch", "The request signature does not match.",
     AdviceCause::kKeys},
    {401, "Client.AuthFailure", "The access key is not known.", AdviceCause::kKeys},
};
// The DNS service's own, for its Date-header signature.
const Refused kDnsCheck[] = {
    {403, "RequestExpired", "The request has expired.", AdviceCause::kClock},
    {403, "SignatureDoesNotMatch", "The request signature does not match.", AdviceCause::kKeys},
    {403, "InvalidClientTokenId", "The access key is not known.", AdviceCause::kKeys},
};
// Object storage's own codes.
const Refused kStorageCheck[] = {
    {403, "RequestTimeTooSkewed",
     "The difference between the request time and the current time is too large.",
     AdviceCause::kClock},
    {403, "SignatureDoesNotMatch",
     "The request signature we calculated does not match the signature you provided.",
     AdviceCause::kKeys},
    {403, "InvalidAccessKeyId", "The access key Id you provided does not exist in our records.",
     AdviceCause::kKeys},
};
struct Refusals {
  const Service* service;
  std::span<const Refused> answers;
};
const Refusals kRefusals[] = {
    {&kComputing, kSignatureCheck}, {&kRdb, kSignatureCheck},    {&kNas, kSignatureCheck},
    {&kMail, kSignatureCheck},      {&kDevOps, kSignatureCheck}, {&kRunner, kSignatureCheck},
    {&kStorage, kSignatureCheck},   {&kStorage, kStorageCheck},  {&kDns, kDnsCheck},
};

// Whether `row` of the advice table matches a refusal's code and message, by the table's rule.
bool RowMatches(const AdviceCode& row, const Refused& r) {
  const std::string_view code = r.code;
  const bool same = row.code.empty() || code == row.code ||
                    (code.ends_with(row.code) && code.size() > row.code.size() &&
                     code[code.size() - row.code.size() - 1] == '.');
  return same && std::string_view(r.message).find(row.message) != std::string_view::npos;
}

// Every refusal of every service, answered through that service's own client, gets the advice of
// its cause: a clock that may be off, or the settings of the access keys it signs with.
TEST(ErrorDiagnostics, EveryServicesClockAndKeyRefusalsGetTheirAdvice) {
  for (const auto& [service, answers] : kRefusals) {
    for (const Refused& r : answers) {
      SCOPED_TRACE(std::string(service->name) + " " + r.code + ": " + r.message);
      const auto diags = service->call(Answering(r.status, service->document(r.code, r.message)));
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, HasSubstr(r.code));
      if (r.cause == AdviceCause::kClock) {
        EXPECT_THAT(diags[0].detail, HasSubstr("clock may be off"));
        EXPECT_THAT(diags[0].detail, Not(HasSubstr("refused the access keys")));
      } else {
        EXPECT_THAT(diags[0].detail,
                    HasSubstr(std::string("refused the access keys ") + service->keys + " "));
        EXPECT_THAT(diags[0].detail, Not(HasSubstr("clock")));
      }
    }
  }
}

// Each row of the advice table stands for a refusal some service answers, with the same cause:
// a row whose cause is wrong, or that no service answers, fails.
TEST(ErrorDiagnostics, EveryAdviceRowIsARefusalOfAService) {
  ASSERT_FALSE(AdviceCodes().empty());
  for (const AdviceCode& row : AdviceCodes()) {
    SCOPED_TRACE(std::string(row.code) + " / " + std::string(row.message));
    bool answered = false;
    for (const auto& [service, answers] : kRefusals) {
      for (const Refused& r : answers) {
        if (!RowMatches(row, r)) continue;
        answered = true;
        EXPECT_EQ(static_cast<int>(row.cause), static_cast<int>(r.cause))
            << service->name << " " << r.code;
      }
    }
    EXPECT_TRUE(answered) << "no service answers this row's code";
  }
}

// A create refused because the object is there already (a run that was stopped left it, or
// another configuration made it) keeps no ID and hands the framework the holder to judge, by the
// ID the resource would hold; the advice for a holder that agrees says how to import it, with
// that ID, and that it may be another configuration's, to import only if it is this resource's
// own, at the address `terraform state list` shows (a module's too). A refusal for another reason
// hands over nothing, and neither does a create without an ID known before the call.
TEST(ErrorDiagnostics, ACreateRefusedAsDuplicateSaysHowToImport) {
  const schema::Resource r;
  const struct {
    const char* code;
    const char* known_id;
    bool advice;
  } cases[] = {
      {"Client.InvalidParameterDuplicate.KeyName", "k1", true},
      {"Client.InvalidParameterDuplicate.GroupName", "sg1", true},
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
    EXPECT_THAT(diags[0].detail, Not(HasSubstr("terraform import")));
    const auto& held = d.core().held;
    if (!c.advice) {
      EXPECT_EQ(held, nullptr);
      continue;
    }
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->import_id, c.known_id);
    const std::string advice = held->advise({.verdict = schema::HolderJudgement::Verdict::kAgrees,
                                             .import_id = c.known_id,
                                             .own_import_id = c.known_id});
    const std::string command = std::string("`terraform import <ADDRESS> \"") + c.known_id + "\"`";
    EXPECT_THAT(advice, HasSubstr(command));
    EXPECT_THAT(advice, HasSubstr("which may belong to another configuration. Only if "
                                  "it is the object this resource manages"));
    EXPECT_THAT(advice, HasSubstr("as `terraform state list` shows addresses"));
    EXPECT_THAT(advice, HasSubstr(", or module.<MODULE>.<TYPE>.<NAME> inside a module"));
  }
}

// The advice on a holder, by the framework's judgement of it: only one that agrees is offered for
// import, with its own import ID; one that contradicts a setting is named as another
// configuration's with the settings and what each side holds; what could not be compared or read
// says why. Each row on its own.
TEST(ErrorDiagnostics, OnlyAHolderThatAgreesIsOfferedForImport) {
  using Kind = schema::HolderFinding::Kind;
  using Verdict = schema::HolderJudgement::Verdict;
  const struct {
    const char* name;
    schema::HolderJudgement judged;
    std::vector<std::string> said;
  } rows[] = {
      {"agrees",
       {.verdict = Verdict::kAgrees,
        .type = "skelvane_load_balancer",
        .import_id = "lb1_80_80",
        .own_import_id = "lb1_80_8080"},
       {"The cloud already holds \"lb1\" (a plan of this configuration after its import changes "
        "nothing in the cloud), which may belong to another configuration",
        "`terraform import <ADDRESS> \"lb1_80_8080\"`",
        "names it: skelvane_load_balancer.<NAME>, or "
        "module.<MODULE>.skelvane_load_balancer.<NAME>"}},
      {"agrees, recording a write-only value and a setting of the provider's own",
       {.verdict = Verdict::kAgrees,
        .import_id = "lb1",
        .own_import_id = "lb1",
        .findings = {{"public_key", Kind::kRecorded},
                     {"revoke_rules_on_delete", Kind::kNotHeld, "true", "false"}}},
       {"the cloud never reports public_key, so that plan records the value this configuration "
        "gives; it sets revoke_rules_on_delete to false in the state alone",
        "`terraform import <ADDRESS> \"lb1\"`"}},
      {"contradicts",
       {.verdict = Verdict::kContradicts,
        .import_id = "lb1",
        .own_import_id = "lb1",
        .findings = {{"description", Kind::kChanges, "\"theirs\"", "\"ours\""},
                     {"availability_zone", Kind::kReplaces, "\"east-12\"", "\"east-11\""}}},
       {"The cloud already holds \"lb1\", which shows description and availability_zone "
        "otherwise than this configuration gives them (description: it holds \"theirs\", this "
        "configuration \"ours\"; availability_zone: it holds \"east-12\", this configuration "
        "\"east-11\"): a plan after its import would change it, and replace it for "
        "availability_zone. It is another configuration's, not this resource's, so it is not "
        "offered for import.",
        "(Where this resource is replaced with create_before_destroy, the holder may be its own "
        "object"}},
      {"uncompared",
       {.verdict = Verdict::kUncompared,
        .import_id = "lb1",
        .own_import_id = "lb1",
        .findings = {{"password", Kind::kNeverReported, "", "(sensitive value)"},
                     {"note", Kind::kUnknown, "\"a\"", "(known after apply)"}}},
       {"which could not be compared with this configuration (the cloud never reports password, "
        "so a plan after its import would send the value this configuration gives; note is not "
        "known yet), so it is not offered for import"}},
      {"gone",
       {.verdict = Verdict::kGone, .import_id = "lb1"},
       {"the read that followed finds no such object", "nothing is offered for import"}},
      {"unread",
       {.verdict = Verdict::kUnread, .import_id = "lb1", .why = "a stop ended it"},
       {"which could not be compared with this configuration (a stop ended it), so it is not "
        "offered for import"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string advice = HolderAdvice(row.judged, "lb1");
    for (const std::string& said : row.said) EXPECT_THAT(advice, HasSubstr(said));
    EXPECT_EQ(advice.find("terraform import") != std::string::npos,
              row.judged.verdict == Verdict::kAgrees)
        << advice;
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
  auto listed = storage.GetService(Context::Background(), nullptr);
  ASSERT_FALSE(listed);
  EXPECT_EQ(OutcomeOf(listed.error()), schema::CreateOutcome::kNotCreated)
      << listed.error().message();
}

// A wait ends at a refusal for good (the failure table's end of every waiter): at once, with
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
