// The runner parameter group's requests in their order: a new group gets its Docker settings only
// when the configuration names one (all nine then), the settings go before a rename, and answers
// without their records do no harm.
#include "provider/skelvane/resources/devops/devopsrunnerparametergroup/devopsrunnerparametergroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/provider/skelvane/resources/devops/runner_script.h"

namespace skelvane::provider::devopsrunnerparametergroup {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::runner::Attrs;
using testing::runner::ErrorDoc;
using testing::runner::Object;
using testing::runner::RunnerClient;
using testing::runner::RunnerHttp;

// Built once and shared read-only by every test here, so a case can differ from another only in
// its attributes and scripted answers.
const schema::Resource r = New();

// The create test marks these names as unknown and the schema test walks them, so a Docker setting
// missing here would escape both checks.
const std::set<std::string> kDocker = {"docker_disable_cache",
                                       "docker_disable_entrypoint_overwrite",
                                       "docker_extra_host",
                                       "docker_image",
                                       "docker_oom_kill_disable",
                                       "docker_privileged",
                                       "docker_shm_size",
                                       "docker_tls_verify",
                                       "docker_volume"};

// Both arguments are pasted in unescaped, and docker must itself be valid JSON. When it is empty
// the dockerParameters key is left out altogether, not sent as null: GroupDoc("pg1") gives
// {"parameterGroup":{"parameterGroupName":"pg1","description":"d"}}.
std::string GroupDoc(const std::string& name, const std::string& docker = "") {
  return R"({"parameterGroup":{"parameterGroupName":")" + name + R"(","description":"d")" +
         (docker.empty() ? "" : R"(,"dockerParameters":)" + docker) + "}}";
}

// The image and the volume differ from what the create cases send ("ruby:3" and an empty list), so
// finding "/cache" in the state proves that it came from an answer.
constexpr char kDefaults[] =
    R"({"disableCache":false,"disableEntrypointOverwrite":false,"extraHosts":[],)"
    R"("image":"alpine:latest","oomKillDisable":false,"privileged":false,"shmSize":0,)"
    R"("tlsVerify":false,"volumes":["/cache"]})";

TEST(DevOpsRunnerParameterGroupCreate, SettingsOnlyWhenTheConfigurationNamesOne) {
  const struct {
    const char* what;
    Attrs attrs;
    // The exact requests in order, as method, path and body. Its length also decides how many
    // answers are queued. The PUT is expected on a create too, where it carries the unchanged
    // name.
    std::vector<std::string> sent;
  } cases[] = {
      {"name only",
       {{"name", cty::StringVal("pg1")}},
       {R"(POST /v1/parameterGroups {"description":"","parameterGroupName":"pg1"})",
        R"(PUT /v1/parameterGroups/pg1 {"changedParameterGroupName":"pg1","description":""})",
        "GET /v1/parameterGroups/pg1"}},
      {"an image",
       {{"name", cty::StringVal("pg1")}, {"docker_image", cty::StringVal("ruby:3")}},
       {R"(POST /v1/parameterGroups {"description":"","parameterGroupName":"pg1"})",
        R"(POST /v1/parameterGroups/pg1:updateParameter {"dockerParameters":{)"
        R"("disableCache":false,"disableEntrypointOverwrite":false,"image":"ruby:3",)"
        R"("extraHosts":[],"volumes":[],"oomKillDisable":false,"privileged":false,)"
        R"("shmSize":0,"tlsVerify":false}})",
        R"(PUT /v1/parameterGroups/pg1 {"changedParameterGroupName":"pg1","description":""})",
        "GET /v1/parameterGroups/pg1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings the case leaves out are planned as unknown, as for computed attributes before an
    // apply. The second case shows how they are sent once any one is configured: false, 0 or an
    // empty list.
    std::set<std::string> unknown = kDocker;
    for (const auto& [k, v] : c.attrs) unknown.erase(k);
    auto http = std::make_shared<RunnerHttp>();
    // All requests but the last get a group without Docker settings, so two such answers for the
    // first case and three for the second. Only the closing GET reports kDefaults.
    for (size_t i = 0; i + 1 < c.sent.size(); ++i) http->Then(200, GroupDoc("pg1"));
    http->Then(200, GroupDoc("pg1", kDefaults));
    // A null prior state makes this a create.
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object(r, "", c.attrs, unknown));
    d.MarkNewResource();
    const auto diags = createRunnerParameterGroup(Context::Background(), d, RunnerClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(http->Sent(), c.sent);
    EXPECT_EQ(d.Id(), "pg1");
    // No case configures a volume, so this value can only have been read back from the final GET.
    EXPECT_EQ(d.GetStringList("docker_volume"), std::vector<std::string>{"/cache"});
  }
}

// The settings are written under the old name, all nine with the planned values (a volume left
// as it was included), and then the group is renamed.
TEST(DevOpsRunnerParameterGroupUpdate, SettingsBeforeRename) {
  const cty::Value volumes = cty::SetVal({cty::StringVal("/cache")});
  const cty::Value host = cty::ObjectVal(
      {{"host_name", cty::StringVal("db")}, {"ip_address", cty::StringVal("192.0.2.7")}});
  // The order matters: the lines below change the name and docker_privileged by their positions, 0
  // and 1. The shared memory size is above 2147483647, so a 32-bit integer on the way to the
  // request would spoil the expected 3000000000.
  const Attrs before = {{"name", cty::StringVal("pg1")},
                        {"docker_privileged", cty::BoolVal(false)},
                        {"docker_shm_size", cty::NumberIntVal(3'000'000'000)},
                        {"docker_volume", volumes},
                        {"docker_extra_host", cty::SetVal({host})}};
  Attrs after = before;
  after[0].second = cty::StringVal("pg2");
  after[1].second = cty::BoolVal(true);
  auto http = std::make_shared<RunnerHttp>();
  // One answer each for the settings POST, the renaming PUT and the GET, which must already ask
  // for pg2.
  http->Then(200, GroupDoc("pg1")).Then(200, GroupDoc("pg2")).Then(200, GroupDoc("pg2"));
  schema::ResourceData d(r, Object(r, "pg1", before), Object(r, "pg1", after));
  const auto diags = updateRunnerParameterGroup(Context::Background(), d, RunnerClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  // The ID is the group's name, so it has to follow the rename or later calls would address a name
  // that is gone.
  EXPECT_EQ(d.Id(), "pg2");
  EXPECT_THAT(http->Sent(),
              ElementsAre(R"(POST /v1/parameterGroups/pg1:updateParameter {"dockerParameters":{)"
                          R"("disableCache":false,"disableEntrypointOverwrite":false,"image":"",)"
                          R"("extraHosts":[{"hostName":"db","ipAddress":"192.0.2.7"}],)"
                          R"("volumes":["/cache"],"oomKillDisable":false,"privileged":true,)"
                          R"("shmSize":3000000000,"tlsVerify":false}})",
                          R"(PUT /v1/parameterGroups/pg1 {"changedParameterGroupName":"pg2",)"
                          R"("description":""})",
                          "GET /v1/parameterGroups/pg2"));
  // The answer had no Docker settings: each reads as empty.
  EXPECT_TRUE(d.GetStringList("docker_volume").empty());
  // The plan said true, so false here shows that the read overwrites planned values even when the
  // answer omits them.
  EXPECT_FALSE(d.GetBool("docker_privileged"));
}

// A not-found code or a null group clears the ID without an error, while an unavailable service or
// a group of another name is an error that keeps it. Null list entries and a host without an
// address are tolerated.
TEST(DevOpsRunnerParameterGroupRead, GoneOtherAndPartialAnswers) {
  const struct {
    int status;
    std::string body;
    // The start of the expected summary, or empty when the read must succeed.
    const char* error;
    // The ID after the read; empty means that the resource has left the state.
    const char* id;
  } cases[] = {
      {400, ErrorDoc("Client.InvalidParameterNotFound.ParameterGroup"), "", ""},
      {503, ErrorDoc("Server.Unavailable"),
       "failed to read a DevOps Runner parameter group: ", "pg1"},
      {200, R"({"parameterGroup":null})", "", ""},
      {200, GroupDoc("pg9"),
       "unable to find the DevOps Runner parameter group within: types.ParameterGroup{", "pg1"},
      {200, GroupDoc("pg1", R"({"extraHosts":[null,{"hostName":"h"}],"volumes":[null]})"), "",
       "pg1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto http = std::make_shared<RunnerHttp>();
    http->Then(c.status, c.body);
    // Every case starts with the ID pg1, so an empty ID afterwards is the work of the read.
    schema::ResourceData d(r, Object(r, "pg1", {{"name", cty::StringVal("pg1")}}));
    const auto diags = readRunnerParameterGroup(Context::Background(), d, RunnerClient(http));
    testing::runner::ExpectOutcome(diags, c.error);
    EXPECT_EQ(d.Id(), c.id);
  }
}

TEST(DevOpsRunnerParameterGroupSchema, ExtraHostAddressIsChecked) {
  // The address rule sits in the nested resource of the docker_extra_host block, not in the
  // top-level schema.
  const auto& block = *r.schema.at("docker_extra_host").elem_resource;
  const auto diags =
      block.schema.at("ip_address").validate_diag_func(cty::StringVal("db.local"), cty::Path());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(schema::ShowValuePlaces(diags[0].summary, false), "\"db.local\" is not a valid IPAddress");
  for (const auto& key : kDocker) {
    // Optional lets a configuration set the value; computed lets the service's value stand without
    // a diff when it is not set, as with the "/cache" volume in the create test.
    EXPECT_TRUE(r.schema.at(key).optional && r.schema.at(key).computed) << key;
  }
}

}  // namespace
}  // namespace skelvane::provider::devopsrunnerparametergroup
