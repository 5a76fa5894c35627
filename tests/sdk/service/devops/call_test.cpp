// The DevOps and runner clients against the fake cloud over real HTTPS: every request signed
// with Signature Version 4 for "devops" and checked there; a firewall group and its rules
// settle, a runner registers and unregisters, and the tokens stay out of the client's log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/firewallgroups.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/types/runners.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::sdk {
namespace {

const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testing::FakeCloudEnvironment("devops-call"));

sdk::Config FakeConfig(const char* secret = nullptr) {
  sdk::Config cfg =
      NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                secret ? secret : std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
  cfg.Retryer = [] { return NopRetryer(); };
  return cfg;
}

std::string CodeOf(const Error& err) {
  const ApiError* api = errors::as<ApiError>(err);
  return api ? api->Code : "not an API error: " + err.message();
}

const Context kCtx = Context::Background();

TEST(DevOpsCall, FirewallGroupSettlesAndGoes) {
  const devops::Client client = devops::Client::NewFromConfig(FakeConfig());
  devops::CreateFirewallGroupInput create{.FirewallGroupName = "fw1", .Description = "d"};
  auto made = client.CreateFirewallGroup(kCtx, &create);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->FirewallGroup->FirewallGroupName, "fw1");
  devops::AuthorizeFirewallRulesInput auth{
      .FirewallGroupName = "fw1",
      .Rules = std::vector<devops::RequestRules>{
          {.CidrIp = "10.0.0.0/16", .Protocol = "TCP", .Port = 22},
          {.CidrIp = "192.0.2.1", .Protocol = "ICMP"}}};
  auto authorized = client.AuthorizeFirewallRules(kCtx, &auth);
  ASSERT_TRUE(authorized) << authorized.error().message();
  const auto& rules = *authorized->FirewallGroup->Rules;
  ASSERT_EQ(rules.size(), 2u);
  devops::RevokeFirewallRulesInput revoke{.FirewallGroupName = "fw1",
                                          .Ids = *rules[0].Id + "," + *rules[1].Id};
  auto revoked = client.RevokeFirewallRules(kCtx, &revoke);
  ASSERT_TRUE(revoked) << revoked.error().message();
  EXPECT_EQ((*revoked->FirewallGroup->Rules)[0].State, "REVOKING");
  devops::GetFirewallGroupInput get{.FirewallGroupName = "fw1"};
  auto read = client.GetFirewallGroup(kCtx, &get);
  ASSERT_TRUE(read) << read.error().message();
  devops::DeleteFirewallGroupInput del{.FirewallGroupName = "fw1"};
  ASSERT_TRUE(client.DeleteFirewallGroup(kCtx, &del));
  for (int i = 0; i < 100; ++i) {
    read = client.GetFirewallGroup(kCtx, &get);
    if (!read) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(read);
  EXPECT_EQ(CodeOf(read.error()), "Client.InvalidParameterNotFound.FirewallGroup");

  // A wrong secret is refused by the fake's signature check.
  auto refused =
      devops::Client::NewFromConfig(FakeConfig("WRONG")).ListFirewallGroups(kCtx, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "Client.SignatureDoesNotMatch");
}

TEST(DevOpsCall, RunnerRegistrationsWithoutTokensInTheLog) {
  auto logger = std::make_shared<testing::CaptureLogger>();
  sdk::Config cfg = FakeConfig();
  cfg.Logger = logger;
  cfg.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  const devopsrunner::Client client = devopsrunner::Client::NewFromConfig(cfg);
  devopsrunner::CreateRunnerInput create{
      .InstanceType = "c-small", .RunnerName = "r1", .Concurrent = 2};
  auto made = client.CreateRunner(kCtx, &create);
  ASSERT_TRUE(made) << made.error().message();
  devopsrunner::RegisterRunnerInput reg{.AuthenticationToken = "glrt-Call-Secret",
                                        .GitlabUrl = "https://gl.example",
                                        .RunnerName = "r1"};
  auto registered = client.RegisterRunner(kCtx, &reg);
  ASSERT_TRUE(registered) << registered.error().message();
  devopsrunner::ListRunnerRegistrationsInput list{.RunnerName = "r1"};
  auto regs = client.ListRunnerRegistrations(kCtx, &list);
  ASSERT_TRUE(regs) << regs.error().message();
  ASSERT_EQ(regs->Registrations->size(), 1u);
  const std::string token = *(*regs->Registrations)[0].Token;
  EXPECT_FALSE(token.empty());
  devopsrunner::UnregisterRunnerInput unreg{
      .RegistrationId = (*regs->Registrations)[0].RegistrationId,
      .RunnerName = "r1",
      .DisableTokenRevocation = true};
  auto gone = client.UnregisterRunner(kCtx, &unreg);
  ASSERT_TRUE(gone) << gone.error().message();
  devopsrunner::GetRunnerInput missing{.RunnerName = "nope"};
  auto none = client.GetRunner(kCtx, &missing);
  ASSERT_FALSE(none);
  EXPECT_EQ(CodeOf(none.error()), "Client.InvalidParameterNotFound.Runner");
  std::string log;
  for (const auto& e : logger->entries) log += e + "\n";
  EXPECT_EQ(log.find("glrt-Call-Secret"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos) << log;
  EXPECT_NE(log.find("disableTokenRevocation=true"), std::string::npos) << log;
}

}  // namespace
}  // namespace skelvane::sdk
