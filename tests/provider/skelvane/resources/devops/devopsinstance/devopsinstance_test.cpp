// The DevOps instance's callbacks against a scripted service: the create body, the update's
// steps in their order each followed by the running-wait, a stop at the first failure, the
// waits' ends, and the read's gone and mismatch cases.
#include "provider/skelvane/resources/devops/devopsinstance/devopsinstance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/service/devops/types/instances.h"
#include "tests/provider/skelvane/resources/devops/devops_scripted.h"

namespace skelvane::provider::devopsinstance {
namespace {

using Attrs = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;
using testing::ScriptedHttp;
using ::testing::StartsWith;

// The attributes every case has, and what a case changes.
Attrs Base(const Attrs& changes = {}) {
  Attrs a = {{"instance_id", "gl1"},         {"instance_type", "c-large"},
             {"firewall_group_name", "fw1"}, {"parameter_group_name", "pg1"},
             {"disk_size", "100"},           {"initial_root_password", "Root-Secret-1"}};
  for (const auto& [k, v] : changes) a[k] = v;
  return a;
}

cty::Value Object(const schema::Resource& r, const std::string& id, const Attrs& attrs) {
  if (id.empty()) return cty::NullVal(cty::Type::Dynamic());
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  for (const auto& [k, v] : attrs) {
    if (k == "disk_size") {
      EXPECT_TRUE(d.Set(k, std::stoll(v)).has_value());
    } else {
      EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    }
  }
  d.SetId(id);
  return d.State();
}

std::string Instance(const std::string& state, const std::string& id = "gl1",
                     const std::string& group = "pg1") {
  return R"({"instance":{"instanceId":")" + id +
         R"(","instanceType":"c-large","firewallGroupName":"fw1","parameterGroupName":")" + group +
         R"(","diskSize":100,"availabilityZone":"east-11","state":")" + state +
         R"(","gitlabUrl":"https://gl1.example"}})";
}

TEST(DevOpsInstanceExpanders, CreateBody) {
  static const schema::Resource r = New();
  struct Case {
    Attrs changes;
    std::string body;
  };
  const std::string head =
      R"({"description":"","diskSize":100,"firewallGroupName":"fw1",)"
      R"("initialRootPassword":"Root-Secret-1","instanceId":"gl1","instanceType":"c-large",)";
  for (const Case& c : std::vector<Case>{
           {{}, head + R"("parameterGroupName":"pg1"})"},
           // Only the network: the address goes out empty.
           {{{"network_id", "net1"}},
            head + R"("networkConfig":{"networkId":"net1","privateAddress":""},)"
                   R"("parameterGroupName":"pg1"})"},
           // An account without a region sends no object storage, bucket names or not.
           {{{"object_storage_account", "acct"}, {"lfs_bucket_name", "lfs"}},
            head + R"("parameterGroupName":"pg1"})"},
           {{{"object_storage_account", "acct"},
             {"object_storage_region", "jp-east-1"},
             {"lfs_bucket_name", "lfs"},
             {"availability_zone", "east-12"}},
            R"({"availabilityZone":"east-12",)" + head.substr(1) +
                R"("objectStorageConfig":{"account":"acct","region":"jp-east-1",)"
                R"("bucketUseObjects":{"containerRegistry":"","lfs":"lfs","packages":""}},)"
                R"("parameterGroupName":"pg1"})"},
       }) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object(r, "x", Base(c.changes)));
    d.MarkNewResource();
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(400, testing::JsonError("Client.InvalidParameter"));
    createInstance(testing::Within(std::chrono::seconds(30)), d, testing::ScriptedDevOps(http));
    ASSERT_EQ(http->Bodies().size(), 1u);
    EXPECT_EQ(http->Bodies()[0], c.body);
    EXPECT_EQ(d.Id(), "");  // refused: nothing kept
  }
}

// A new instance: the running-wait, the alert address (the only step a new instance runs), then
// the read; without an address, straight to the read.
TEST(DevOpsInstanceCreate, WaitsSetsTheAlertAddressAndReads) {
  static const schema::Resource r = New();
  for (const std::string to : {"ops@example.com", ""}) {
    Attrs attrs = Base({{"description", "d"}, {"network_id", "net1"}});
    if (!to.empty()) attrs["to"] = to;
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object(r, "x", attrs));
    d.MarkNewResource();
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Instance("CREATING"));
    http->Then(200, Instance("CREATING"));
    http->Then(200, Instance("RUNNING"));
    if (!to.empty()) {
      http->Then(200, Instance("UPDATING"));
      http->Then(200, Instance("RUNNING"));
    }
    http->Then(200, Instance("RUNNING"));
    const auto diags =
        createInstance(testing::Within(std::chrono::seconds(30)), d, testing::ScriptedDevOps(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    Strings want = {"POST /v1/instances", "GET /v1/instances/gl1", "GET /v1/instances/gl1"};
    if (!to.empty()) {
      want.push_back("POST /v1/instances/gl1:setupAlert");
      want.push_back("GET /v1/instances/gl1");
    }
    want.push_back("GET /v1/instances/gl1");
    EXPECT_EQ(http->Requests(), want) << to;
    if (!to.empty()) {
      EXPECT_EQ(http->Bodies()[3], R"({"to":"ops@example.com"})");
    }
    EXPECT_EQ(d.GetString("gitlab_url"), "https://gl1.example");
  }
}

// Several kinds of change at once: the settings (all three sent), two disk steps, the network
// and the alert address, in this order, each request followed by the running-wait.
TEST(DevOpsInstanceUpdate, SeveralKindsInOrder) {
  static const schema::Resource r = New();
  schema::ResourceData d(
      r, Object(r, "gl1", Base({{"network_id", "net1"}, {"private_address", "10.0.0.5/24"}})),
      Object(r, "gl1",
             Base({{"instance_type", "e-large"},
                   {"disk_size", "300"},
                   {"description", "team"},
                   {"to", "ops@example.com"}})));
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Instance("RUNNING"));  // the look before the first change
  for (int i = 0; i < 5; ++i) {
    http->Then(200, Instance("UPDATING"));
    http->Then(200, Instance("RUNNING"));
  }
  http->Then(200, Instance("RUNNING"));
  const auto diags =
      updateInstance(testing::Within(std::chrono::seconds(30)), d, testing::ScriptedDevOps(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(http->Requests(),
            (Strings{"GET /v1/instances/gl1", "PUT /v1/instances/gl1", "GET /v1/instances/gl1",
                     "POST /v1/instances/gl1:extendDisk", "GET /v1/instances/gl1",
                     "POST /v1/instances/gl1:extendDisk", "GET /v1/instances/gl1",
                     "POST /v1/instances/gl1:updateNetworkInterface", "GET /v1/instances/gl1",
                     "POST /v1/instances/gl1:setupAlert", "GET /v1/instances/gl1",
                     "GET /v1/instances/gl1"}));
  const Strings bodies = http->Bodies();
  EXPECT_EQ(bodies[1],
            R"({"description":"team","firewallGroupName":"fw1","instanceType":"e-large"})");
  EXPECT_EQ(bodies[3], "");
  EXPECT_EQ(bodies[7], "{}");  // both network attributes removed
  EXPECT_EQ(bodies[9], R"({"to":"ops@example.com"})");
}

// Another parameter group sends nothing: the group's own update renamed it already, so the read
// finds the planned name. A read that still reports another group fails naming both.
TEST(DevOpsInstanceUpdate, ParameterGroupFollowsItsRename) {
  static const schema::Resource r = New();
  EXPECT_FALSE(r.schema.at("parameter_group_name").force_new);
  for (const std::string reported : {"pg2", "pg1"}) {
    schema::ResourceData d(r, Object(r, "gl1", Base()),
                           Object(r, "gl1", Base({{"parameter_group_name", "pg2"}})));
    auto http = std::make_shared<ScriptedHttp>();
    // The look before the update (the instance runs), then the closing read.
    http->Then(200, Instance("RUNNING", "gl1", "pg1"));
    http->Then(200, Instance("RUNNING", "gl1", reported));
    const auto diags =
        updateInstance(testing::Within(std::chrono::seconds(30)), d, testing::ScriptedDevOps(http));
    EXPECT_EQ(http->Requests(), (Strings{"GET /v1/instances/gl1", "GET /v1/instances/gl1"}));
    EXPECT_EQ(d.Id(), "gl1");
    if (reported == "pg2") {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
      continue;
    }
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].summary,
              "failed to update a DevOps instance: the instance gl1 uses the parameter group "
              "\"pg1\", not \"pg2\"");
    EXPECT_EQ(d.GetString("parameter_group_name"), "pg1");  // the next plan shows it again
  }
}

// The first failure ends the update: a refused second disk step makes no further request; a
// running-wait whose read fails ends at once with that failure.
TEST(DevOpsInstanceUpdate, StopsAtTheFirstFailure) {
  static const schema::Resource r = New();
  struct Case {
    const char* what;
    std::function<void(ScriptedHttp&)> script;
    std::string summary;
    std::size_t requests;
  };
  for (const Case& c : std::vector<Case>{
           {"second extension refused",
            [](ScriptedHttp& h) {
              h.Then(200, Instance("UPDATING"));
              h.Then(200, Instance("RUNNING"));
              h.Then(400, testing::JsonError("Client.InvalidParameter"));
            },
            "failed to extend a disk of the DevOps instance: operation error devops: ExtendDisk",
            3},
           {"the wait's read fails",
            [](ScriptedHttp& h) {
              h.Then(200, Instance("UPDATING"));
              h.Then(404, testing::JsonError("Client.InvalidParameterNotFound.Instance"));
            },
            "failed to wait for the DevOps instance to become ready: the object is gone (the cloud "
            "no longer lists it), which ends the wait: operation error devops: GetInstance",
            2},
       }) {
    schema::ResourceData d(r, Object(r, "gl1", Base()),
                           Object(r, "gl1", Base({{"disk_size", "400"}})));
    auto http = std::make_shared<ScriptedHttp>();
    c.script(*http);
    const auto diags =
        updateInstance(testing::Within(std::chrono::seconds(30)), d, testing::ScriptedDevOps(http));
    ASSERT_EQ(diags.size(), 1u) << c.what;
    EXPECT_THAT(diags[0].summary, StartsWith(c.summary)) << c.what;
    EXPECT_EQ(http->Requests().size(), c.requests) << c.what;
  }
}

// The running-wait ends with the last poll's message when its time is up; the gone-wait polls
// through failures other than the not-found code.
TEST(DevOpsInstanceWaits, RunningTimesOutGoneWaitsThrough) {
  static const schema::Resource r = New();
  schema::ResourceData d(r, Object(r, "gl1", Base()));
  auto http = std::make_shared<ScriptedHttp>();
  http->Otherwise([](const sdk::HttpRequest&) {
    sdk::HttpResponse resp;
    resp.StatusCode = 200;
    resp.Body = Instance("UPDATING");
    return sdk::Result<sdk::HttpResponse>(resp);
  });
  auto running = waitUntilInstanceRunning(testing::Within(std::chrono::seconds(3)), d,
                                          testing::ScriptedDevOps(http));
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error(), "expected the DevOps instance was in state RUNNING");

  // A lost answer or a server error is polled through; a refusal ends the wait at its poll.
  http = std::make_shared<ScriptedHttp>();
  http->ThenConnectionBreaks();
  http->Then(503, "<html>busy</html>");
  http->Then(200, Instance("RUNNING"));
  EXPECT_TRUE(waitUntilInstanceRunning(testing::Within(std::chrono::seconds(60)), d,
                                       testing::ScriptedDevOps(http)));
  http = std::make_shared<ScriptedHttp>();
  http->Then(403, testing::JsonError("Client.Forbidden"));
  http->Then(200, Instance("RUNNING"));
  running = waitUntilInstanceRunning(testing::Within(std::chrono::seconds(60)), d,
                                     testing::ScriptedDevOps(http));
  ASSERT_FALSE(running);
  EXPECT_THAT(running.error(), ::testing::HasSubstr("Client.Forbidden"));
  EXPECT_EQ(http->Requests().size(), 1u);

  // The delete looks first: a running instance is deleted, and the gone-wait polls through.
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, Instance("RUNNING"));
  http->Then(200, Instance("DELETING"));
  http->Then(200, Instance("DELETING"));
  http->Then(503, "<html>busy</html>");
  http->ThenConnectionBreaks();
  http->Then(404, testing::JsonError("Client.InvalidParameterNotFound.Instance"));
  auto diags =
      deleteInstance(testing::Within(std::chrono::seconds(60)), d, testing::ScriptedDevOps(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "");
  EXPECT_EQ(http->Requests()[0], "GET /v1/instances/gl1");
  EXPECT_EQ(http->Requests()[1], "DELETE /v1/instances/gl1");
  EXPECT_EQ(http->Requests().size(), 6u);

  // One already on its way out (a stopped run's delete) is only waited for.
  schema::ResourceData leaving(r, Object(r, "gl1", Base()));
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, Instance("DELETING"));
  http->Then(404, testing::JsonError("Client.InvalidParameterNotFound.Instance"));
  diags = deleteInstance(testing::Within(std::chrono::seconds(60)), leaving,
                         testing::ScriptedDevOps(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(leaving.Id(), "");
  EXPECT_EQ(http->Requests(), (Strings{"GET /v1/instances/gl1", "GET /v1/instances/gl1"}));
}

TEST(DevOpsInstanceRead, GoneMismatchAndSkippedParts) {
  static const schema::Resource r = New();
  struct Case {
    int status;
    std::string body, id_after, error;
  };
  for (const Case& c : std::vector<Case>{
           {404, testing::JsonError("Client.InvalidParameterNotFound.Instance"), "", ""},
           {404, testing::JsonError("client.invalidparameternotfound.instance"), "gl1",
            "failed to read a DevOps instance: "},
           {200, "{}", "", ""},
           {200, Instance("RUNNING", "gl2"), "gl1",
            "unable to find the DevOps instance within: types.Instance{"},
           {200, Instance("RUNNING"), "gl1", ""},
       }) {
    schema::ResourceData d(
        r, Object(r, "gl1", Base({{"network_id", "net1"}, {"private_address", "10.0.0.5/24"}})));
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    const auto diags =
        readInstance(testing::Within(std::chrono::seconds(30)), d, testing::ScriptedDevOps(http));
    EXPECT_EQ(d.Id(), c.id_after) << c.body;
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_EQ(diags.size(), 1u) << c.body;
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
      EXPECT_EQ(diags[0].summary.find("Root-Secret-1"), std::string::npos);
    }
    if (c.body == Instance("RUNNING")) {
      // No network in the answer: the instance was detached, both attributes read empty so
      // that the plan shows it; the password is never read.
      EXPECT_TRUE(d.Get("network_id").RawEquals(cty::StringVal("")));
      EXPECT_TRUE(d.Get("private_address").RawEquals(cty::StringVal("")));
      EXPECT_EQ(d.GetString("initial_root_password"), "Root-Secret-1");
      EXPECT_EQ(d.GetString("availability_zone"), "east-11");
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::devopsinstance
