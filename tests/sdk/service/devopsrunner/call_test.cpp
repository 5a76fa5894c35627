// The runner client against the fake cloud over real HTTPS, every request signed for "devops"
// and checked there: runners that change state after the fake's delays, a type change and a
// rename, parameter groups with their Docker settings, registrations moved between groups and
// removed with each form of the revocation flag, the service's error documents, and the exact
// requests as the client's own log shows them, without a token.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/types/parametergroups.h"
#include "sdk/service/devopsrunner/types/runners.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::sdk::devopsrunner {
namespace {

// Registered by a static initialiser, because GoogleTest has to know of an environment before
// RUN_ALL_TESTS starts. GoogleTest owns and deletes the object, so the pointer is not to be
// deleted here.
const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new sdk::testing::FakeCloudEnvironment("runner-call"));

const Context kCtx = Context::Background();
// The tests also rely on its layout: the nine characters from offset 5, after the glrt- prefix,
// are what the service reports as the runner's token.
constexpr char kToken[] = "glrt-Call0Token0Secret";

struct Logged {
  // logger has to stay declared before client: members are built in order of declaration, and
  // Config(), called while client is being built, puts logger into the configuration.
  std::shared_ptr<sdk::testing::CaptureLogger> logger =
      std::make_shared<sdk::testing::CaptureLogger>();
  Client client;

  Logged() : client(Client::NewFromConfig(Config())) {}
  sdk::Config Config() const {
    sdk::Config cfg = NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                                std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
    cfg.Retryer = [] { return NopRetryer(); };
    cfg.Logger = logger;
    // BodyOf reads request bodies from the log and the token checks need the response bodies, so
    // both have to be logged.
    cfg.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
    return cfg;
  }
  std::string All() const {
    std::string log;
    for (const auto& e : logger->entries) log += e + "\n";
    return log;
  }
  // The body of the last request whose first line is `line` ("POST /v1/runners"), or "-" when
  // no such request was logged.
  std::string BodyOf(const std::string& line) const {
    // The whole first line is matched up to the line break, so "GET /v1/runners" does not match a
    // read of one runner, and a DELETE line without a query does not match one that has it.
    const std::string head = "DEBUG|Request\n" + line + " HTTP/1.1\r\n";
    for (auto it = logger->entries.rbegin(); it != logger->entries.rend(); ++it) {
      if (!it->starts_with(head)) continue;
      // The body starts after the blank line that ends the headers, four characters on from the
      // match. A request without a body gives "", distinct from the "-" of a request not found.
      return it->substr(it->find("\r\n\r\n") + 4);
    }
    return "-";
  }
};

// An error of another kind yields its own text, which equals no expected code, so the failing
// comparison shows what really happened.
std::string CodeOf(const Error& err) {
  const ApiError* api = errors::as<ApiError>(err);
  return api ? api->Code : "not an API error: " + err.message();
}

// Reads the runner until its status is `status` (the fake's delays are a fraction of a second).
std::optional<Runner> RunnerIn(const Client& client, const std::string& name,
                               const std::string& status) {
  GetRunnerInput get{.RunnerName = name};
  for (int i = 0; i < 200; ++i) {
    auto out = client.GetRunner(kCtx, &get);
    // Any error ends the wait at once, including not found. The caller gets nullopt for this and
    // for running out of the 200 rounds, about 10 seconds of sleep, so it cannot tell the two
    // apart.
    if (!out) return std::nullopt;
    if (out->Runner && out->Runner->Status && out->Runner->Status->Name == status) {
      return out->Runner;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

TEST(RunnerCall, RunnerChangesSettle) {
  // The delays keep CREATING and MODIFYING in place long enough to be seen. They have to stay
  // longer than the time between the create and the early type change below.
  ASSERT_TRUE(sdk::testing::FakeControl(
      "/_fake/config", R"({"delays": {"devops_runner": 0.2, "devops_runner_modify": 0.2}})"));
  Logged l;
  // The runner's network is a LAN the cloud holds.
  sdk::testing::SeedObjects("private_lans", "network_id", {"net-1"});
  // Description is set to an empty string, not left unset, and must be sent as such: the first row
  // of the table below expects "description":"".
  CreateRunnerInput create{
      .InstanceType = "c-small",
      .RunnerName = "settle1",
      .AvailabilityZone = "east-11",
      .Concurrent = 2,
      .Description = "",
      .NetworkConfig = RequestNetworkConfig{.NetworkId = "net-1", .PrivateAddress = "10.0.0.5/24"}};
  auto made = l.client.CreateRunner(kCtx, &create);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->Runner->Status->Name, "CREATING");
  // A type change waits for a running runner: the service's error document comes back as the
  // API error with its code and message.
  ModifyRunnerInstanceTypeInput modify{.InstanceType = "e-medium", .RunnerName = "settle1"};
  // The same input is sent twice, here while the runner is CREATING and again once it runs, so the
  // runner's state is what decides between refusal and success.
  auto early = l.client.ModifyRunnerInstanceType(kCtx, &modify);
  ASSERT_FALSE(early);
  EXPECT_EQ(CodeOf(early.error()), "Client.Inoperable.Runner");
  EXPECT_NE(early.error().message().find("api error Client.Inoperable.Runner: The runner is "
                                         "CREATING."),
            std::string::npos)
      << early.error().message();
  ASSERT_TRUE(RunnerIn(l.client, "settle1", "RUNNING"));
  auto modified = l.client.ModifyRunnerInstanceType(kCtx, &modify);
  ASSERT_TRUE(modified) << modified.error().message();
  EXPECT_EQ(modified->Runner->Status->Name, "MODIFYING");
  ASSERT_TRUE(RunnerIn(l.client, "settle1", "RUNNING"));
  UpdateRunnerInput update{.RunnerName = "settle1",
                           .ChangedRunnerName = "settle2",
                           .Concurrent = 7,
                           .Description = "moved"};
  auto updated = l.client.UpdateRunner(kCtx, &update);
  ASSERT_TRUE(updated) << updated.error().message();
  // From here the runner answers to its new name, so the later reads and the delete use settle2.
  // The type from the earlier change, and the zone and address from the create, must survive the
  // update.
  auto read = RunnerIn(l.client, "settle2", "RUNNING");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->InstanceType, "e-medium");
  EXPECT_EQ(read->Concurrent, 7);
  EXPECT_EQ(read->Description, "moved");
  EXPECT_EQ(read->AvailabilityZone, "east-11");
  EXPECT_EQ(read->NetworkConfig->PrivateAddress, "10.0.0.5/24");
  EXPECT_EQ(read->Status->Code, 1);
  auto listed = l.client.ListRunners(kCtx, nullptr);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_TRUE(listed->Runners);
  bool found = false;
  // The list is searched and its size left unchecked, since the fake is shared and can hold
  // runners of other tests, such as reg1, which is not deleted.
  for (const auto& r : *listed->Runners) found = found || r.RunnerName == "settle2";
  EXPECT_TRUE(found);
  DeleteRunnerInput del{.RunnerName = "settle2"};
  auto deleted = l.client.DeleteRunner(kCtx, &del);
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(deleted->Runner->Status->Name, "DELETING");
  GetRunnerInput get{.RunnerName = "settle2"};
  Result<GetRunnerOutput> gone = l.client.GetRunner(kCtx, &get);
  // RunnerIn does not fit here, as its nullopt does not tell a missing runner from another
  // failure. The loop runs until a read fails or the rounds are used up, and the code check after
  // it makes sure that the reason was the missing runner.
  for (int i = 0; i < 200 && gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gone = l.client.GetRunner(kCtx, &get);
  }
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.Runner");

  // Bodies are compared as exact text, so the order of keys counts too. Names that stand in the
  // path, such as settle1 in the PUT, are not repeated in the body.
  const struct {
    const char* line;
    const char* body;
  } sent[] = {
      {"POST /v1/runners",
       R"({"availabilityZone":"east-11","concurrent":2,"description":"","instanceType":"c-small",)"
       R"("networkConfig":{"networkId":"net-1","privateAddress":"10.0.0.5/24"},)"
       R"("runnerName":"settle1"})"},
      {"POST /v1/runners/settle1:modifyInstanceType", R"({"instanceType":"e-medium"})"},
      {"PUT /v1/runners/settle1",
       R"({"changedRunnerName":"settle2","concurrent":7,"description":"moved"})"},
      {"GET /v1/runners", ""},
      {"DELETE /v1/runners/settle2", ""},
  };
  for (const auto& s : sent) EXPECT_EQ(l.BodyOf(s.line), s.body) << s.line;
  // The delays belong to the fake, not to this client, so they are set back for tests that run
  // after this one.
  ASSERT_TRUE(sdk::testing::FakeControl(
      "/_fake/config", R"({"delays": {"devops_runner": 0, "devops_runner_modify": 0}})"));
}

TEST(RunnerCall, ParameterGroupsAndRegistrations) {
  Logged l;
  CreateRunnerInput runner{.InstanceType = "c-small", .RunnerName = "reg1"};
  ASSERT_TRUE(l.client.CreateRunner(kCtx, &runner));
  ASSERT_TRUE(RunnerIn(l.client, "reg1", "RUNNING"));
  CreateRunnerParameterGroupInput group{.ParameterGroupName = "pg-a", .Description = "first"};
  auto made = l.client.CreateRunnerParameterGroup(kCtx, &group);
  ASSERT_TRUE(made) << made.error().message();
  // The request carried no Docker settings; the image is a default that the service fills in.
  EXPECT_EQ(made->ParameterGroup->DockerParameters->Image, "alpine:latest");
  // Every Docker setting, a size past 2^31 and an empty volume list.
  UpdateRunnerParameterInput settings{
      .ParameterGroupName = "pg-a",
      .DockerParameters = RequestDockerParameters{
          .DisableCache = true,
          .DisableEntrypointOverwrite = false,
          .Image = "ruby:3",
          .ListOfRequestExtraHosts =
              std::vector<RequestExtraHosts>{{.HostName = "db", .IpAddress = "192.0.2.7"}},
          .ListOfRequestVolumes = std::vector<std::string>{},
          .OomKillDisable = false,
          .Privileged = true,
          .ShmSize = int64_t{3'000'000'000},
          .TlsVerify = false}};
  // Switches given as false are set, not absent, and must be sent, and so must the empty volume
  // list: the table below expects "tlsVerify":false and "volumes":[].
  auto set = l.client.UpdateRunnerParameter(kCtx, &settings);
  ASSERT_TRUE(set) << set.error().message();
  UpdateRunnerParameterGroupInput rename{
      .ParameterGroupName = "pg-a", .ChangedParameterGroupName = "pg-b", .Description = "second"};
  ASSERT_TRUE(l.client.UpdateRunnerParameterGroup(kCtx, &rename));
  GetRunnerParameterGroupInput get{.ParameterGroupName = "pg-b"};
  auto read = l.client.GetRunnerParameterGroup(kCtx, &get);
  ASSERT_TRUE(read) << read.error().message();
  const DockerParameters& docker = *read->ParameterGroup->DockerParameters;
  EXPECT_EQ(read->ParameterGroup->Description, "second");
  EXPECT_EQ(docker.Image, "ruby:3");
  // 3,000,000,000 is above 2,147,483,647 and would come back as -1,294,967,296 from a signed
  // 32-bit member.
  EXPECT_EQ(docker.ShmSize, int64_t{3'000'000'000});
  EXPECT_EQ(docker.Privileged, true);
  EXPECT_EQ(docker.DisableCache, true);
  ASSERT_TRUE(docker.Volumes);
  EXPECT_TRUE(docker.Volumes->empty());
  ASSERT_EQ(docker.ExtraHosts->size(), 1u);
  EXPECT_EQ((*docker.ExtraHosts)[0].IpAddress, "192.0.2.7");
  ASSERT_TRUE(read->ParameterGroup->RunnerNames);
  EXPECT_TRUE(read->ParameterGroup->RunnerNames->empty());

  // The service's refusals come back with their codes.
  UpdateRunnerParameterInput bad{.ParameterGroupName = "pg-b",
                                 .DockerParameters = RequestDockerParameters{
                                     .ListOfRequestExtraHosts = std::vector<RequestExtraHosts>{
                                         {.HostName = "db", .IpAddress = "db.local"}}}};
  auto refused = l.client.UpdateRunnerParameter(kCtx, &bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "Client.InvalidParameter");
  GetRunnerParameterGroupInput old{.ParameterGroupName = "pg-a"};
  auto missing = l.client.GetRunnerParameterGroup(kCtx, &old);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.ParameterGroup");

  // Three registrations, removed with the flag true, false and absent.
  for (int i = 0; i < 3; ++i) {
    RegisterRunnerInput reg{.AuthenticationToken = kToken,
                            .GitlabUrl = "https://gl.example",
                            .RunnerName = "reg1",
                            .ParameterGroupName = "pg-b"};
    auto registered = l.client.RegisterRunner(kCtx, &reg);
    ASSERT_TRUE(registered) << registered.error().message();
    ASSERT_TRUE(RunnerIn(l.client, "reg1", "RUNNING"));
  }
  ListRunnerRegistrationsInput list{.RunnerName = "reg1"};
  auto regs = l.client.ListRunnerRegistrations(kCtx, &list);
  ASSERT_TRUE(regs) << regs.error().message();
  ASSERT_EQ(regs->Registrations->size(), 3u);
  // This has to be a copy: regs is assigned again after the removals, and first is still needed
  // for the second attempt to remove it.
  const Registrations first = (*regs->Registrations)[0];
  EXPECT_EQ(first.GitlabUrl, "https://gl.example/");
  EXPECT_EQ(first.ParameterGroupName, "pg-b");
  EXPECT_EQ(first.Token, std::string(kToken).substr(5, 9));
  EXPECT_EQ(first.Status->Name, "RUNNING");
  // The target is the group the registration is already in, so this step tests the request and its
  // acceptance, not a change of group.
  UpdateRunnerRegistrationInput move{
      .ParameterGroupName = "pg-b", .RegistrationId = first.RegistrationId, .RunnerName = "reg1"};
  ASSERT_TRUE(l.client.UpdateRunnerRegistration(kCtx, &move));
  std::vector<std::string> ids;
  for (const auto& r : *regs->Registrations) ids.push_back(r.RegistrationId.value_or(""));
  // Unset is a third state beside true and false: it must leave the query parameter out, as the
  // DELETE row for ids[2] expects.
  const std::optional<bool> flags[] = {true, false, std::nullopt};
  for (int i = 0; i < 3; ++i) {
    UnregisterRunnerInput unreg{
        .RegistrationId = ids[i], .RunnerName = "reg1", .DisableTokenRevocation = flags[i]};
    auto gone = l.client.UnregisterRunner(kCtx, &unreg);
    ASSERT_TRUE(gone) << gone.error().message();
    ASSERT_TRUE(RunnerIn(l.client, "reg1", "RUNNING"));
  }
  regs = l.client.ListRunnerRegistrations(kCtx, &list);
  ASSERT_TRUE(regs);
  ASSERT_TRUE(regs->Registrations);
  EXPECT_TRUE(regs->Registrations->empty());
  UnregisterRunnerInput again{.RegistrationId = first.RegistrationId, .RunnerName = "reg1"};
  auto twice = l.client.UnregisterRunner(kCtx, &again);
  ASSERT_FALSE(twice);
  EXPECT_EQ(CodeOf(twice.error()), "Client.InvalidParameterNotFound.Registration");
  DeleteRunnerParameterGroupInput del{.ParameterGroupName = "pg-b"};
  ASSERT_TRUE(l.client.DeleteRunnerParameterGroup(kCtx, &del));
  auto groups = l.client.ListRunnerParameterGroups(kCtx, nullptr);
  ASSERT_TRUE(groups);
  ASSERT_TRUE(groups->ParameterGroups);
  for (const auto& g : *groups->ParameterGroups) EXPECT_NE(g.ParameterGroupName, "pg-b");

  const std::string reg = "/v1/runners/reg1/registrations/";
  // The token is masked in the log alone: the service received the real one, since the token it
  // reported for first matches a part of it. line is a std::string because the registration ids
  // are known only at run time.
  const struct {
    std::string line;
    const char* body;
  } sent[] = {
      {"POST /v1/parameterGroups", R"({"description":"first","parameterGroupName":"pg-a"})"},
      {"POST /v1/parameterGroups/pg-a:updateParameter",
       R"({"dockerParameters":{"disableCache":true,"disableEntrypointOverwrite":false,)"
       R"("image":"ruby:3","extraHosts":[{"hostName":"db","ipAddress":"192.0.2.7"}],)"
       R"("volumes":[],"oomKillDisable":false,"privileged":true,"shmSize":3000000000,)"
       R"("tlsVerify":false}})"},
      {"PUT /v1/parameterGroups/pg-a",
       R"({"changedParameterGroupName":"pg-b","description":"second"})"},
      {"POST /v1/runners/reg1/registrations",
       R"({"authenticationToken":"****","gitlabUrl":"https://gl.example",)"
       R"("parameterGroupName":"pg-b"})"},
      {"PUT " + reg + ids[0], R"({"parameterGroupName":"pg-b"})"},
      {"DELETE " + reg + ids[0] + "?disableTokenRevocation=true", ""},
      {"DELETE " + reg + ids[1] + "?disableTokenRevocation=false", ""},
      {"DELETE " + reg + ids[2], ""},
      {"GET /v1/runners/reg1/registrations", ""},
      {"DELETE /v1/parameterGroups/pg-b", ""},
  };
  for (const auto& s : sent) EXPECT_EQ(l.BodyOf(s.line), s.body) << s.line;
  // Neither the authentication token nor the runner token the service reports is logged.
  const std::string log = l.All();
  EXPECT_EQ(log.find(kToken), std::string::npos) << log;
  EXPECT_EQ(log.find(std::string(kToken).substr(5, 9)), std::string::npos) << log;
  // Shows that a response with a token was logged and masked; without this the two searches above
  // would also pass on a log that held no response.
  EXPECT_NE(log.find(R"("token": "****")"), std::string::npos) << log;
}

}  // namespace
}  // namespace skelvane::sdk::devopsrunner
