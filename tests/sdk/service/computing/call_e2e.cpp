// One computing client against the fake cloud over real HTTPS: validated, encoded, signed,
// sent, decoded (or turned into a typed error), and waited for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sdk/runtime/errors.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace call_e2e {

const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testing::FakeCloudEnvironment("computing-call"));

TEST(ComputingCall, RunWaitDescribeTerminate) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(std::chrono::seconds(60));

  RunInstancesInput run;
  run.ImageId = "1001";
  run.InstanceId = "web01";
  run.InstanceType = "mini";
  run.Password = "secret pass";
  auto started = client.RunInstances(ctx, &run);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->InstancesSet && !started->InstancesSet->empty());
  EXPECT_EQ((*started->InstancesSet)[0].InstanceId, "web01");
  EXPECT_TRUE(started->RequestId);

  DescribeInstancesInput one;
  one.InstanceId = std::vector<std::string>{"web01"};
  auto running = InstanceRunningWaiter(client).WaitForOutput(ctx, one, std::chrono::seconds(30));
  ASSERT_TRUE(running) << running.error().message();
  ASSERT_TRUE(*running);
  EXPECT_EQ((*(*(*running)->ReservationSet)[0].InstancesSet)[0].InstanceState->Name, "running");

  TerminateInstancesInput term;
  term.InstanceId = std::vector<std::string>{"web01"};
  auto terminated = client.TerminateInstances(ctx, &term);
  ASSERT_TRUE(terminated) << terminated.error().message();
  auto gone = InstanceDeletedWaiter(client).WaitForOutput(ctx, one, std::chrono::seconds(30));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);  // ended on the not-found error: no output

  auto missing = client.DescribeInstances(ctx, &one);
  ASSERT_FALSE(missing);
  const ApiError* api = errors::as<ApiError>(missing.error());
  ASSERT_NE(api, nullptr) << missing.error().message();
  EXPECT_EQ(api->Code, "Client.InvalidParameterNotFound.Instance");
}

// The instance waiters against instances that take their time, and against unknown IDs: the
// running and stopped waiters keep polling through "not found" (a new instance may not be
// listed yet), and a wait that runs out names its waiter. The waits that run out poll twice and
// end on their own count, well before their deadline (RunOut), so a loaded machine cannot turn
// the time-out into a cancelled call.
TEST(ComputingCall, InstanceWaitersPollUntilTheStateOrTheirTime) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(std::chrono::seconds(120));
  ASSERT_TRUE(ConfigureFake(R"({"delays": {"instance_start": 1.5, "instance_stop": 60}})"));

  ASSERT_TRUE(RunMini(client, ctx, "slow01"));
  DescribeInstancesInput slow;
  slow.InstanceId = std::vector<std::string>{"slow01"};
  auto running = InstanceRunningWaiter(client, {Quick<InstanceRunningWaiterOptions>})
                     .WaitForOutput(ctx, slow, std::chrono::seconds(30));
  ASSERT_TRUE(running) << running.error().message();
  EXPECT_EQ((*(*(*running)->ReservationSet)[0].InstancesSet)[0].InstanceState->Name, "running");

  StopInstancesInput stop;
  stop.InstanceId = std::vector<std::string>{"slow01"};
  ASSERT_TRUE(client.StopInstances(ctx, &stop));
  auto stopped = InstanceStoppedWaiter(client, {RunOut<InstanceStoppedWaiterOptions>})
                     .WaitForOutput(ctx, slow, kRunOutWait);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "exceeded max wait time for InstanceStopped waiter");

  DescribeInstancesInput unknown;
  unknown.InstanceId = std::vector<std::string>{"nosuch01"};
  auto never = InstanceRunningWaiter(client, {RunOut<InstanceRunningWaiterOptions>})
                   .WaitForOutput(ctx, unknown, kRunOutWait);
  ASSERT_FALSE(never);
  // A time-out after a failed poll names that poll's error: an unknown ID is no slow server.
  EXPECT_THAT(
      never.error().message(),
      ::testing::AllOf(::testing::StartsWith(
                           "exceeded max wait time for InstanceRunning waiter, last poll error: "),
                       ::testing::EndsWith("The specified Instance 'nosuch01' does not exist.")));

  // The stopped waiter has no error acceptor: the unknown ID says the server is gone (the
  // instances' wait for their end), which ends the wait at once with that refusal as its cause.
  auto not_found = InstanceStoppedWaiter(client, {RunOut<InstanceStoppedWaiterOptions>})
                       .WaitForOutput(ctx, unknown, kRunOutWait);
  ASSERT_FALSE(not_found);
  EXPECT_THAT(not_found.error().message(),
              ::testing::AllOf(::testing::StartsWith("the object is gone (the cloud no longer lists "
                                                     "it), which ends the InstanceStopped wait: "
                                                     "operation error computing: DescribeInstances"),
                               ::testing::EndsWith("'nosuch01' does not exist.")));
  EXPECT_TRUE(ConfigureFake(R"({"delays": {"instance_start": 0, "instance_stop": 0}})"));
}

// Answer bodies are held in memory whole, so the HTTP client refuses one beyond its limit with a
// clear error instead of reading without end. A client with a tiny limit meets an ordinary answer.
TEST(ComputingCall, AnswerBeyondTheSizeLimitIsAClearError) {
  Config cfg = NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                         std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
  cfg.Retryer = [] { return NopRetryer(); };
  cfg.HTTPClient = NewDefaultHttpClient(HttpClientOptions{.MaxAnswerBytes = 64});
  auto out = Client::NewFromConfig(cfg).DescribeInstances(Context::Background());
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().message().find(": answer body larger than 64 bytes"), std::string::npos)
      << out.error().message();
  EXPECT_TRUE(FakeClient().DescribeInstances(Context::Background()));
}

TEST(ComputingCall, WrongSecretIsAnApiError) {
  Config cfg = NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"), "not-the-secret", "jp-east-1");
  cfg.Retryer = [] { return NopRetryer(); };
  auto out = Client::NewFromConfig(cfg).DescribeInstances(Context::Background());
  ASSERT_FALSE(out);
  const ApiError* api = errors::as<ApiError>(out.error());
  ASSERT_NE(api, nullptr) << out.error().message();
  EXPECT_EQ(api->Code, "Client.SignatureDoesNotMatch");
  EXPECT_EQ(out.error().message().find("not-the-secret"), std::string::npos);
}

}  // namespace call_e2e
}  // namespace skelvane::sdk::computing
