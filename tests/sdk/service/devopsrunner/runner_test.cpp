// The DevOps runner client both ways: exact requests (escaped labels with action suffixes, the
// unregister query flag, Docker settings in member-name order), validation, the endpoint of its
// own host, documents with null list entries and 64-bit shared-memory sizes, and registration
// tokens that never reach the log or an error text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/logging.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/types/parametergroups.h"
#include "sdk/service/devopsrunner/types/runners.h"
#include "tests/sdk/canned_http_test.h"
#include "tests/sdk/capture_logger_test.h"

namespace skelvane::sdk::devopsrunner {
namespace {

using sdk::testing::Answer;
using sdk::testing::CannedHttp;
using sdk::testing::Drop;

const Context kCtx = Context::Background();
using Call = std::function<Status(const Client&)>;

Options BaseOptions(std::shared_ptr<HttpClient> http, std::string region = "jp-east-1") {
  return sdk::testing::TestOptions<Options>(std::move(http), std::move(region));
}

Client Answering(HttpResponse answer, std::shared_ptr<CannedHttp>* sent = nullptr) {
  auto http = std::make_shared<CannedHttp>();
  http->answer = std::move(answer);
  if (sent) *sent = http;
  return Client::New(BaseOptions(http));
}

TEST(RunnerClient, Requests) {
  const struct {
    const char* name;
    Call call;
    const char* method;
    const char* path;
    const char* query;
    const char* body;  // "-": no body, no content type
  } cases[] = {
      {"create: enumerations only when set, keys by member name",
       [](const Client& c) {
         CreateRunnerInput in{.InstanceType = "c-small",
                              .RunnerName = "r1",
                              .AvailabilityZone = "",
                              .Concurrent = 2};
         return Drop(c.CreateRunner(kCtx, &in));
       },
       "POST", "/v1/runners", "", R"({"concurrent":2,"instanceType":"c-small","runnerName":"r1"})"},
      {"create with every member",
       [](const Client& c) {
         CreateRunnerInput in{.InstanceType = "x-unknown",
                              .RunnerName = "",
                              .AvailabilityZone = "west-11",
                              .Concurrent = -1,
                              .Description = "",
                              .NetworkConfig = RequestNetworkConfig{}};
         return Drop(c.CreateRunner(kCtx, &in));
       },
       "POST", "/v1/runners", "",
       R"({"availabilityZone":"west-11","concurrent":-1,"description":"","instanceType":"x-unknown",)"
       R"("networkConfig":{},"runnerName":""})"},
      {"modify type: the suffix follows the escaped name",
       [](const Client& c) {
         ModifyRunnerInstanceTypeInput in{.InstanceType = "e-medium", .RunnerName = "r 1/a"};
         return Drop(c.ModifyRunnerInstanceType(kCtx, &in));
       },
       "POST", "/v1/runners/r%201%2Fa:modifyInstanceType", "", R"({"instanceType":"e-medium"})"},
      {"update with the name alone",
       [](const Client& c) {
         UpdateRunnerInput in{.RunnerName = "r1"};
         return Drop(c.UpdateRunner(kCtx, &in));
       },
       "PUT", "/v1/runners/r1", "", "{}"},
      {"list", [](const Client& c) { return Drop(c.ListRunners(kCtx, nullptr)); }, "GET",
       "/v1/runners", "", "-"},
      {"delete",
       [](const Client& c) {
         DeleteRunnerInput in{.RunnerName = "r1"};
         return Drop(c.DeleteRunner(kCtx, &in));
       },
       "DELETE", "/v1/runners/r1", "", "-"},
      {"register: token and URL alone",
       [](const Client& c) {
         RegisterRunnerInput in{
             .AuthenticationToken = "glrt-1", .GitlabUrl = "https://gl", .RunnerName = "r1"};
         return Drop(c.RegisterRunner(kCtx, &in));
       },
       "POST", "/v1/runners/r1/registrations", "",
       R"({"authenticationToken":"glrt-1","gitlabUrl":"https://gl"})"},
      {"register with every member, an empty host list and privileged false",
       [](const Client& c) {
         RegisterRunnerInput in{.AuthenticationToken = "",
                                .GitlabUrl = "g",
                                .RunnerName = "r1",
                                .DefaultDockerImage = "alpine",
                                .ExtraHosts = std::vector<RequestExtraHosts>{},
                                .ParameterGroupName = "pg",
                                .Privileged = false};
         return Drop(c.RegisterRunner(kCtx, &in));
       },
       "POST", "/v1/runners/r1/registrations", "",
       R"({"authenticationToken":"","defaultDockerImage":"alpine","extraHosts":[],"gitlabUrl":"g",)"
       R"("parameterGroupName":"pg","privileged":false})"},
      {"list registrations",
       [](const Client& c) {
         ListRunnerRegistrationsInput in{.RunnerName = "r1"};
         return Drop(c.ListRunnerRegistrations(kCtx, &in));
       },
       "GET", "/v1/runners/r1/registrations", "", "-"},
      {"update registration",
       [](const Client& c) {
         UpdateRunnerRegistrationInput in{
             .ParameterGroupName = "pg2", .RegistrationId = "7", .RunnerName = "r1"};
         return Drop(c.UpdateRunnerRegistration(kCtx, &in));
       },
       "PUT", "/v1/runners/r1/registrations/7", "", R"({"parameterGroupName":"pg2"})"},
      {"unregister keeping the token",
       [](const Client& c) {
         UnregisterRunnerInput in{
             .RegistrationId = "7", .RunnerName = "r1", .DisableTokenRevocation = true};
         return Drop(c.UnregisterRunner(kCtx, &in));
       },
       "DELETE", "/v1/runners/r1/registrations/7", "disableTokenRevocation=true", "-"},
      {"unregister revoking the token",
       [](const Client& c) {
         UnregisterRunnerInput in{
             .RegistrationId = "7", .RunnerName = "r1", .DisableTokenRevocation = false};
         return Drop(c.UnregisterRunner(kCtx, &in));
       },
       "DELETE", "/v1/runners/r1/registrations/7", "disableTokenRevocation=false", "-"},
      {"unregister without the flag",
       [](const Client& c) {
         UnregisterRunnerInput in{.RegistrationId = "7", .RunnerName = "r1"};
         return Drop(c.UnregisterRunner(kCtx, &in));
       },
       "DELETE", "/v1/runners/r1/registrations/7", "", "-"},
      {"create group",
       [](const Client& c) {
         CreateRunnerParameterGroupInput in{.ParameterGroupName = "pg", .Description = ""};
         return Drop(c.CreateRunnerParameterGroup(kCtx, &in));
       },
       "POST", "/v1/parameterGroups", "", R"({"description":"","parameterGroupName":"pg"})"},
      {"update group alone",
       [](const Client& c) {
         UpdateRunnerParameterGroupInput in{.ParameterGroupName = "pg"};
         return Drop(c.UpdateRunnerParameterGroup(kCtx, &in));
       },
       "PUT", "/v1/parameterGroups/pg", "", "{}"},
      {"docker settings absent",
       [](const Client& c) {
         UpdateRunnerParameterInput in{.ParameterGroupName = "p/g"};
         return Drop(c.UpdateRunnerParameter(kCtx, &in));
       },
       "POST", "/v1/parameterGroups/p%2Fg:updateParameter", "", "{}"},
      {"docker settings: the nine in member-name order, a size past 2 GiB",
       [](const Client& c) {
         UpdateRunnerParameterInput in{
             .ParameterGroupName = "pg",
             .DockerParameters = RequestDockerParameters{
                 .DisableCache = true,
                 .DisableEntrypointOverwrite = false,
                 .Image = "alpine:3",
                 .ListOfRequestExtraHosts =
                     std::vector<RequestExtraHosts>{{.HostName = "db", .IpAddress = "10.0.0.2"},
                                                    {}},
                 .ListOfRequestVolumes = std::vector<std::string>{"/cache", ""},
                 .OomKillDisable = false,
                 .Privileged = true,
                 .ShmSize = 4294967296LL,
                 .TlsVerify = false}};
         return Drop(c.UpdateRunnerParameter(kCtx, &in));
       },
       "POST", "/v1/parameterGroups/pg:updateParameter", "",
       R"({"dockerParameters":{"disableCache":true,"disableEntrypointOverwrite":false,)"
       R"("image":"alpine:3","extraHosts":[{"hostName":"db","ipAddress":"10.0.0.2"},{}],)"
       R"("volumes":["/cache",""],"oomKillDisable":false,"privileged":true,)"
       R"("shmSize":4294967296,"tlsVerify":false}})"},
      {"docker settings: empty lists, a zero and a negative size",
       [](const Client& c) {
         UpdateRunnerParameterInput in{
             .ParameterGroupName = "pg",
             .DockerParameters = RequestDockerParameters{
                 .ListOfRequestExtraHosts = std::vector<RequestExtraHosts>{},
                 .ListOfRequestVolumes = std::vector<std::string>{},
                 .ShmSize = -1}};
         return Drop(c.UpdateRunnerParameter(kCtx, &in));
       },
       "POST", "/v1/parameterGroups/pg:updateParameter", "",
       R"({"dockerParameters":{"extraHosts":[],"volumes":[],"shmSize":-1}})"},
  };
  for (const auto& c : cases) {
    std::shared_ptr<CannedHttp> http;
    const Client client = Answering(Answer(200, "{}"), &http);
    auto s = c.call(client);
    ASSERT_TRUE(s) << c.name << ": " << s.error().message();
    ASSERT_EQ(http->sent.size(), 1u) << c.name;
    const HttpRequest& req = http->sent[0];
    EXPECT_EQ(req.Method, c.method) << c.name;
    EXPECT_EQ(req.EscapedPath(), c.path) << c.name;
    EXPECT_EQ(req.RawQuery, c.query) << c.name;
    if (std::string_view(c.body) == "-") {
      EXPECT_TRUE(req.Body.empty()) << c.name;
      EXPECT_FALSE(req.Header.Has("Content-Type")) << c.name;
    } else {
      EXPECT_EQ(req.Body, c.body) << c.name;
      EXPECT_EQ(req.Header.Get("Content-Type"), "application/json") << c.name;
    }
    // Its own host, the DevOps signing name, its own user-agent token.
    EXPECT_EQ(req.Host, "jp-east-1.devops-runner.api." + internal::APIDomain()) << c.name;
    const std::string auth(req.Header.Get("Authorization").value_or(""));
    EXPECT_NE(auth.find("/jp-east-1/devops/aws4_request"), std::string::npos) << auth;
    const std::string agent(req.Header.Get("User-Agent").value_or(""));
    EXPECT_NE(agent.find("api/devopsrunner/1.27.0"), std::string::npos) << agent;
  }
}

TEST(RunnerClient, ValidationAndLabels) {
  const struct {
    const char* name;
    Call call;
    const char* text;  // the end of the message
  } cases[] = {
      {"create, nothing set", [](const Client& c) { return Drop(c.CreateRunner(kCtx, nullptr)); },
       "2 validation error(s) found.\n"
       "- missing required field, CreateRunnerInput.InstanceType.\n"
       "- missing required field, CreateRunnerInput.RunnerName.\n"},
      {"register, nothing set",
       [](const Client& c) { return Drop(c.RegisterRunner(kCtx, nullptr)); },
       "3 validation error(s) found.\n"
       "- missing required field, RegisterRunnerInput.AuthenticationToken.\n"
       "- missing required field, RegisterRunnerInput.GitlabUrl.\n"
       "- missing required field, RegisterRunnerInput.RunnerName.\n"},
      {"update registration, nothing set",
       [](const Client& c) { return Drop(c.UpdateRunnerRegistration(kCtx, nullptr)); },
       "3 validation error(s) found.\n"
       "- missing required field, UpdateRunnerRegistrationInput.ParameterGroupName.\n"
       "- missing required field, UpdateRunnerRegistrationInput.RegistrationId.\n"
       "- missing required field, UpdateRunnerRegistrationInput.RunnerName.\n"},
      {"unregister, nothing set",
       [](const Client& c) { return Drop(c.UnregisterRunner(kCtx, nullptr)); },
       "2 validation error(s) found.\n"
       "- missing required field, UnregisterRunnerInput.RegistrationId.\n"
       "- missing required field, UnregisterRunnerInput.RunnerName.\n"},
      {"docker settings, no group",
       [](const Client& c) { return Drop(c.UpdateRunnerParameter(kCtx, nullptr)); },
       "1 validation error(s) found.\n"
       "- missing required field, UpdateRunnerParameterInput.ParameterGroupName.\n"},
      {"modify with an empty type",
       [](const Client& c) {
         ModifyRunnerInstanceTypeInput in{.InstanceType = "", .RunnerName = "r1"};
         return Drop(c.ModifyRunnerInstanceType(kCtx, &in));
       },
       "1 validation error(s) found.\n"
       "- missing required field, ModifyRunnerInstanceTypeInput.InstanceType.\n"},
      {"both labels empty: the registration is named first",
       [](const Client& c) {
         UnregisterRunnerInput in{.RegistrationId = "", .RunnerName = ""};
         return Drop(c.UnregisterRunner(kCtx, &in));
       },
       "serialization failed: serialization failed: input member RegistrationId must not be empty"},
      {"an empty runner name",
       [](const Client& c) {
         GetRunnerInput in{.RunnerName = ""};
         return Drop(c.GetRunner(kCtx, &in));
       },
       "serialization failed: serialization failed: input member RunnerName must not be empty"},
  };
  for (const auto& c : cases) {
    std::shared_ptr<CannedHttp> http;
    const Client client = Answering(Answer(200, "{}"), &http);
    auto s = c.call(client);
    ASSERT_FALSE(s) << c.name;
    EXPECT_TRUE(s.error().message().starts_with("operation error devopsrunner: ")) << c.name;
    EXPECT_TRUE(s.error().message().ends_with(c.text)) << c.name << ": " << s.error().message();
    EXPECT_TRUE(http->sent.empty()) << c.name;
  }
}

TEST(RunnerClient, Documents) {
  GetRunnerParameterGroupInput in{.ParameterGroupName = "pg"};
  auto out = Answering(Answer(200, R"({"parameterGroup":{"parameterGroupName":"pg",
      "createTime":"yesterday","runnerNames":["r1",null],"status":"ignored",
      "dockerParameters":{"shmSize":4294967296,"tlsVerify":false,"image":"alpine",
        "extraHosts":[{"hostName":"db"},null],"volumes":[null,"/v"],"Privileged":true}}})"))
                 .GetRunnerParameterGroup(kCtx, &in);
  ASSERT_TRUE(out) << out.error().message();
  const ParameterGroup& g = *out->ParameterGroup;
  EXPECT_EQ(g.CreateTime, "yesterday");
  EXPECT_EQ(g.RunnerNames, (std::vector<std::string>{"r1", ""}));
  const DockerParameters& d = *g.DockerParameters;
  EXPECT_EQ(d.ShmSize, 4294967296LL);
  EXPECT_EQ(d.TlsVerify, false);
  EXPECT_FALSE(d.Privileged);
  ASSERT_EQ(d.ExtraHosts->size(), 2u);
  EXPECT_FALSE((*d.ExtraHosts)[1].HostName);
  EXPECT_EQ(d.Volumes, (std::vector<std::string>{"", "/v"}));

  ListRunnerRegistrationsInput list{.RunnerName = "r1"};
  auto regs = Answering(Answer(200, R"({"registrations":[{"registrationId":"7","RegistrationId":"x",
      "status":{"code":1,"name":"RUNNING"},"token":"glrt-secret"},null]})"))
                  .ListRunnerRegistrations(kCtx, &list);
  ASSERT_TRUE(regs) << regs.error().message();
  ASSERT_EQ(regs->Registrations->size(), 2u);
  EXPECT_EQ((*regs->Registrations)[0].RegistrationId, "7");
  EXPECT_EQ((*regs->Registrations)[0].Status->Name, "RUNNING");
  EXPECT_FALSE((*regs->Registrations)[1].RegistrationId);

  const struct {
    const char* body;
    const char* cause;  // null: decodes
  } cases[] = {
      {R"({"runner":{"concurrent":3,"status":null}})", nullptr},
      {R"({"runner":{"concurrent":2147483648}})", "out of range"},
      {R"({"runner":{"concurrent":"3"}})",
       "expected Integer to be json.Number, got string instead"},
      {R"({"runner":{"concurrent":2.5}})", "not a whole number"},
      {R"({"runner":{"status":"RUNNING"}})", "unexpected JSON type RUNNING"},
      {R"({"runners":{}})", nullptr},
  };
  for (const auto& c : cases) {
    GetRunnerInput get{.RunnerName = "r1"};
    auto r = Answering(Answer(200, c.body)).GetRunner(kCtx, &get);
    if (!c.cause) {
      EXPECT_TRUE(r) << c.body << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.body;
    EXPECT_NE(r.error().message().find(c.cause), std::string::npos) << r.error().message();
  }
  auto runners = Answering(Answer(200, R"({"runners":[]})")).ListRunners(kCtx, nullptr);
  ASSERT_TRUE(runners && runners->Runners);
  EXPECT_TRUE(runners->Runners->empty());
  DeleteRunnerParameterGroupInput del{.ParameterGroupName = "pg"};
  EXPECT_TRUE(Answering(Answer(200, "{}")).DeleteRunnerParameterGroup(kCtx, &del));
  // A body that is no JSON is no answer, though the delete reads nothing of it.
  EXPECT_FALSE(Answering(Answer(200, "not json")).DeleteRunnerParameterGroup(kCtx, &del));
  auto gone =
      Answering(
          Answer(404, R"({"code":"Client.InvalidParameterNotFound.Runner","message":"no runner"})"))
          .GetRunner(kCtx, nullptr);
  ASSERT_FALSE(gone);
}

// Registration tokens are secret both ways: masked in the logged request and answer, and in the
// snapshot an answer that does not decode leaves in its error.
TEST(RunnerClient, TokensNeverShow) {
  auto http = std::make_shared<CannedHttp>();
  auto logger = std::make_shared<sdk::testing::CaptureLogger>();
  Options o = BaseOptions(http);
  o.Logger = logger;
  o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  const Client client = Client::New(o);
  http->answer = Answer(200, R"({"runner":{"runnerName":"r1"}})");
  RegisterRunnerInput in{
      .AuthenticationToken = "glrt-Request-Token", .GitlabUrl = "https://gl", .RunnerName = "r1"};
  ASSERT_TRUE(client.RegisterRunner(kCtx, &in));
  http->answer =
      Answer(200, R"({"registrations":[{"registrationId":"7","token":"glrt-Answer-Token"}]})");
  ListRunnerRegistrationsInput list{.RunnerName = "r1"};
  auto regs = client.ListRunnerRegistrations(kCtx, &list);
  ASSERT_TRUE(regs);
  EXPECT_EQ((*regs->Registrations)[0].Token, "glrt-Answer-Token");  // the caller gets it
  http->answer = Answer(200, R"({"registrations":[{"token":"glrt-Broken-Token","status":"x"}]})");
  auto broken = client.ListRunnerRegistrations(kCtx, &list);
  ASSERT_FALSE(broken);
  const auto* de = errors::as<DeserializationError>(broken.error());
  ASSERT_NE(de, nullptr);
  std::string log;
  for (const auto& e : logger->entries) log += e + "\n";
  for (const char* secret : {"glrt-Request-Token", "glrt-Answer-Token", "glrt-Broken-Token"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    EXPECT_EQ(de->Snapshot.find(secret), std::string::npos) << de->Snapshot;
    EXPECT_EQ(broken.error().message().find(secret), std::string::npos);
  }
  EXPECT_NE(log.find(R"("authenticationToken":"****")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("token":"****")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("gitlabUrl":"https://gl")"), std::string::npos) << log;
}

// REST-JSON: a token the service quotes back in its error (as written or escaped) is masked in
// the error text and the logged answer, and "authenticationToken", a key only requests carry, is
// masked when an answer holds it.
TEST(RunnerClient, EchoedTokenAndRequestKeysInAnswersNeverShow) {
  const struct {
    int status;
    const char* body;
  } answers[] = {
      {400, R"({"code":"Client.InvalidParameterValue","message":"token 'glrt-Echo\"1' is bad"})"},
      {400, R"({"code":"Client.InvalidParameterValue","message":"token 'glrt-\u0045cho\"1'"})"},
      {200, R"({"runner":{"runnerName":"r1","authenticationToken":"glrt-Stored"}})"},
  };
  for (const auto& a : answers) {
    auto http = std::make_shared<CannedHttp>();
    auto logger = std::make_shared<sdk::testing::CaptureLogger>();
    Options o = BaseOptions(http);
    o.Logger = logger;
    o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
    http->answer = Answer(a.status, a.body);
    RegisterRunnerInput in{
        .AuthenticationToken = "glrt-Echo\"1", .GitlabUrl = "https://gl", .RunnerName = "r1"};
    auto out = Client::New(o).RegisterRunner(kCtx, &in);
    std::string log;
    for (const auto& e : logger->entries) log += e + "\n";
    for (const char* secret : {"Echo", "u0045cho", "glrt-Stored"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
      if (!out) {
        EXPECT_EQ(out.error().message().find(secret), std::string::npos);
      }
    }
    if (a.status == 200) {
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_NE(log.find(R"("authenticationToken":"****")"), std::string::npos) << log;
    } else {
      ASSERT_FALSE(out);
      EXPECT_NE(out.error().message().find("token '****'"), std::string::npos)
          << out.error().message();
    }
  }
}

TEST(RunnerClient, Endpoints) {
  for (const char* region : {"jp-west-2", "jp-east-2"}) {
    auto http = std::make_shared<CannedHttp>();
    http->answer = Answer(200, "{}");
    ASSERT_TRUE(Client::New(BaseOptions(http, region)).ListRunners(kCtx, nullptr));
    EXPECT_EQ(http->sent.at(0).Host,
              std::string(region) + ".devops-runner.api." + internal::APIDomain());
  }
  for (const char* region : {"jp-east-1-fips", ""}) {
    auto http = std::make_shared<CannedHttp>();
    auto s = Client::New(BaseOptions(http, region)).ListRunners(kCtx, nullptr);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().message().starts_with(
        "operation error devopsrunner: ListRunners, failed to resolve service endpoint, "))
        << s.error().message();
    EXPECT_TRUE(http->sent.empty());
  }
}

}  // namespace
}  // namespace skelvane::sdk::devopsrunner
