// The RDB client against the fake cloud over real HTTPS, signed with Signature Version 4:
// DB instances created, waited for, changed and deleted with the waiters, the service's error
// codes, and a debug log (the provider's setting) that never shows a password.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "sdk/runtime/errors.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/api_op_dbinstances.h"
#include "sdk/service/rdb/api_op_securitygroups.h"
#include "sdk/service/rdb/types/dbinstances.h"
#include "sdk/service/rdb/types/events.h"
#include "sdk/service/rdb/types/logsmetrics.h"
#include "sdk/service/rdb/types/parametergroups.h"
#include "sdk/service/rdb/types/securitygroups.h"
#include "sdk/service/rdb/types/snapshots.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/fake_cloud_env_test.h"
#include "tests/sdk/query_fake_client_test.h"

namespace skelvane::sdk::rdb {
namespace call_e2e {

using namespace std::chrono_literals;

// The variable is there so that the registration runs during static initialization, before the
// tests start. GoogleTest takes ownership of the environment, so nothing here may delete it.
const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testing::FakeCloudEnvironment("rdb-call"));

// Both arguments are optional. The life-cycle test passes a logger to read back what the client
// logs, and the signature test passes a secret of its own to sign with.
Client FakeClient(std::shared_ptr<const Logger> logger = nullptr, const char* secret = nullptr) {
  return testing::FakeQueryClient<Client>(std::move(logger), secret);
}

using testing::CodeOf;
using testing::Quick;

// One instance goes through its whole life here, and each step starts from the state the step
// before it left: create, wait, modify, wait, delete, wait. The log is collected along the way and
// searched at the end.
TEST(RdbCall, DBInstanceLifeCycleWithWaiters) {
  // The delays hold the instance in its passing states long enough to be seen. Without them the
  // "creating" status and the refused second modify below would depend on timing.
  ASSERT_TRUE(testing::FakeControl(
      "/_fake/config",
      R"({"delays": {"db_instance_create": 0.4, "db_instance_modify": 0.3, "db_instance_delete": 0.4}})"));
  auto log = std::make_shared<testing::CaptureLogger>();
  const Client client = FakeClient(log);
  // This deadline covers the whole test, while each waiter below also has its own limit of 20
  // seconds.
  const Context ctx = Context::Background().WithTimeout(60s);

  CreateDBInstanceInput create;
  create.AllocatedStorage = 20;
  create.DBInstanceClass = "db.small";
  create.DBInstanceIdentifier = "db-life";
  create.Engine = "MySQL";
  create.MasterUsername = "admin";
  create.MasterUserPassword = "First-Pass1";
  // The groups are put into the fake before the create request names them.
  testing::SeedObjects("db_security_groups", "name", {"sg-a", "sg-b"});
  create.DBSecurityGroups = std::vector<std::string>{"sg-a", "sg-b"};
  auto created = client.CreateDBInstance(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  // This is the status in the create answer itself, read before any polling.
  EXPECT_EQ(created->DBInstance->DBInstanceStatus, "creating");
  ASSERT_EQ(created->DBInstance->DBSecurityGroups->size(), 2u);

  // The same input serves both kinds of waiter and the last direct describe, so they all ask about
  // one instance.
  DescribeDBInstancesInput one;
  one.DBInstanceIdentifier = "db-life";
  auto available = DBInstanceAvailableWaiter(client, {Quick<DBInstanceAvailableWaiterOptions>})
                       .WaitForOutput(ctx, one, 20s);
  ASSERT_TRUE(available) << available.error().message();
  // A wait has two layers: the result can hold an error, and a successful result can still hold no
  // output. Both are asserted because the next line dereferences both.
  ASSERT_TRUE(*available);
  EXPECT_EQ((*(*available)->DBInstances)[0].DBInstanceStatus, "available");

  // A password change that waits for the next reboot shows in PendingModifiedValues.
  ModifyDBInstanceInput modify;
  modify.DBInstanceIdentifier = "db-life";
  modify.MasterUserPassword = "Second-Pass2";
  // Storage changes in the same request, so the pending values have to carry two members side by
  // side.
  modify.AllocatedStorage = 40;
  auto modified = client.ModifyDBInstance(ctx, &modify);
  ASSERT_TRUE(modified) << modified.error().message();
  // The answer repeats the new password in plain text. The log check at the end therefore has to
  // cover response bodies as well as requests.
  EXPECT_EQ(modified->DBInstance->PendingModifiedValues->MasterUserPassword, "Second-Pass2");
  EXPECT_EQ(modified->DBInstance->PendingModifiedValues->AllocatedStorage, 40);
  // A second change while the first is applied: the service's refusal, with its code.
  auto busy = client.ModifyDBInstance(ctx, &modify);
  // The error may be read only from a failed result, hence an ASSERT before error() is touched.
  ASSERT_FALSE(busy);
  EXPECT_EQ(CodeOf(busy.error()), "Client.InvalidDBInstanceState");
  // Lets the modification finish, so that the delete below meets a settled instance and not the
  // refusal just seen.
  ASSERT_TRUE(DBInstanceAvailableWaiter(client, {Quick<DBInstanceAvailableWaiterOptions>})
                  .WaitForOutput(ctx, one, 20s));

  DeleteDBInstanceInput del;
  del.DBInstanceIdentifier = "db-life";
  // Asks for no final snapshot, which is why the request names none.
  del.SkipFinalSnapshot = true;
  ASSERT_TRUE(client.DeleteDBInstance(ctx, &del));
  // This waiter polls the same describe call, but takes the not-found error as its success.
  auto gone = DBInstanceDeletedWaiter(client, {Quick<DBInstanceDeletedWaiterOptions>})
                  .WaitForOutput(ctx, one, 20s);
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone) << "ends on the not-found answer, with no output";
  // The same question asked without a waiter: here the not-found answer comes back as an error
  // with its code.
  auto missing = client.DescribeDBInstances(ctx, &one);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.DBInstance");

  // Entries are joined with a line break between them, so a match cannot be pieced together from
  // the end of one and the start of the next.
  std::string text;
  for (const auto& e : log->entries) text += e + "\n";
  // Shows that the log did record the modify answer. Without this check an empty log would pass
  // the searches below.
  ASSERT_NE(text.find("PendingModifiedValues"), std::string::npos);
  // The two passwords travel in request bodies, and the second also in an answer; the third value
  // is the signing secret. The environment variable must be set, since a std::string cannot be
  // built from a null pointer.
  for (const std::string& secret : {std::string("First-Pass1"), std::string("Second-Pass2"),
                                    std::string(std::getenv("SKELVANE_SECRET_ACCESS_KEY"))}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST(RdbCall, SignatureAndTimeOuts) {
  const Context ctx = Context::Background().WithTimeout(60s);
  // A wrong secret yields a signature the service cannot reproduce, so the refusal is a service
  // error with a code. The null input stands for a request with no members of its own.
  auto refused = FakeClient(nullptr, "not-the-secret").DescribeDBInstances(ctx, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "Client.SignatureDoesNotMatch");

  // A wait for an instance that is not there ends at once: it is gone, the refusal its cause.
  const Client client = FakeClient();
  DescribeDBInstancesInput unknown;
  unknown.DBInstanceIdentifier = "never-made";
  // The not-found answer that ends the deleted waiter well is a failure for this one, since an
  // absent instance cannot become available by waiting.
  auto waited =
      DBInstanceAvailableWaiter(client, {testing::RunOut<DBInstanceAvailableWaiterOptions>})
          .WaitForOutput(ctx, unknown, testing::kRunOutWait);
  ASSERT_FALSE(waited);
  // Three views of one error: its type, the operation named in its text, and the service's code.
  // The code must stay readable through the GoneError around it.
  EXPECT_NE(errors::as<GoneError>(waited.error()), nullptr) << waited.error().message();
  EXPECT_NE(waited.error().message().find("operation error rdb: DescribeDBInstances"),
            std::string::npos)
      << waited.error().message();
  EXPECT_EQ(CodeOf(waited.error()), "Client.InvalidParameterNotFound.DBInstance");
}

TEST(RdbCall, SecurityGroupWaiters) {
  // The authorize delay keeps the new rule in "authorizing" long enough for its answer to show it.
  ASSERT_TRUE(testing::FakeControl(
      "/_fake/config",
      R"({"delays": {"db_security_group_create": 0.3, "db_security_group_authorize": 0.3}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(60s);
  CreateDBSecurityGroupInput create;
  create.DBSecurityGroupName = "dbsg1";
  create.DBSecurityGroupDescription = "for the tests";
  create.UlmixAvailabilityZone = "east-11";
  ASSERT_TRUE(client.CreateDBSecurityGroup(ctx, &create));
  DescribeDBSecurityGroupsInput one;
  one.DBSecurityGroupName = "dbsg1";
  // The rule is added only after the group is known to exist, because creation is delayed too.
  auto exists = DBSecurityGroupExistsWaiter(client, {Quick<DBSecurityGroupExistsWaiterOptions>})
                    .WaitForOutput(ctx, one, 20s);
  ASSERT_TRUE(exists) << exists.error().message();

  AuthorizeDBSecurityGroupIngressInput rule;
  rule.DBSecurityGroupName = "dbsg1";
  rule.CIDRIP = "10.0.0.0/16";
  auto authorizing = client.AuthorizeDBSecurityGroupIngress(ctx, &rule);
  ASSERT_TRUE(authorizing) << authorizing.error().message();
  // The range is listed at once in the answer, but not yet in force.
  EXPECT_EQ((*authorizing->DBSecurityGroup->IPRanges)[0].Status, "authorizing");
  // Polls the group, not the rule: the waiter looks at the status of the address ranges inside the
  // described group.
  auto authorized = DBSecurityGroupIPRangesAuthorizedWaiter(
                        client, {Quick<DBSecurityGroupIPRangesAuthorizedWaiterOptions>})
                        .WaitForOutput(ctx, one, 20s);
  ASSERT_TRUE(authorized) << authorized.error().message();
  // The dereferences peel off, from the inside out, the result, the output, the list of groups and
  // the list of ranges in the first group.
  EXPECT_EQ((*(*(*authorized)->DBSecurityGroups)[0].IPRanges)[0].Status, "authorized");

  DeleteDBSecurityGroupInput del;
  del.DBSecurityGroupName = "dbsg1";
  ASSERT_TRUE(client.DeleteDBSecurityGroup(ctx, &del));
  // The delete is checked with a plain describe and no waiter, so the group has to be gone by the
  // very next call.
  auto after = client.DescribeDBSecurityGroups(ctx, &one);
  ASSERT_FALSE(after);
  EXPECT_EQ(CodeOf(after.error()), "Client.InvalidParameterNotFound.DBSecurityGroup");
}

// The other families against the fake: parameters page by page, a snapshot restored, the
// events of an instance, a metric over a few minutes and a log file read in portions.
TEST(RdbCall, GroupsSnapshotsEventsMetricsAndLogs) {
  // With no create delay the snapshot below can follow the create directly, without a waiter in
  // between.
  ASSERT_TRUE(testing::FakeControl("/_fake/config", R"({"delays": {"db_instance_create": 0}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(60s);

  CreateDBParameterGroupInput pg;
  pg.DBParameterGroupName = "pg-call";
  pg.DBParameterGroupFamily = "mysql5.7";
  pg.Description = "call test";
  ASSERT_TRUE(client.CreateDBParameterGroup(ctx, &pg));
  ModifyDBParameterGroupInput set;
  set.DBParameterGroupName = "pg-call";
  // The second value is present but empty, and it has to come back that way instead of being
  // dropped.
  set.Parameters = std::vector<RequestParameters>{
      {.ApplyMethod = "immediate", .ParameterName = "max_connections", .ParameterValue = "500"},
      {.ApplyMethod = "pending-reboot", .ParameterName = "sql_mode", .ParameterValue = ""}};
  auto modified = client.ModifyDBParameterGroup(ctx, &set);
  ASSERT_TRUE(modified) << modified.error().message();
  EXPECT_EQ(modified->DBParameterGroupName, "pg-call");
  DescribeDBParametersInput params;
  params.DBParameterGroupName = "pg-call";
  // A small page size forces paging: three pages of at most two records hold up to six parameters.
  params.MaxRecords = 2;
  std::map<std::string, std::string> user;
  int pages = 0;
  // Each answer's Marker goes into the next request, and an answer without a Marker is the last
  // page.
  for (;;) {
    auto page = client.DescribeDBParameters(ctx, &params);
    ASSERT_TRUE(page) << page.error().message();
    ++pages;
    for (const auto& p : page->Parameters.value_or(std::vector<Parameters>{})) {
      // Keeps the parameters whose source is the user, leaving the others out. The fallback "?"
      // tells an absent value from an empty one, which matters for sql_mode.
      if (p.Source == "user") user[*p.ParameterName] = p.ParameterValue.value_or("?");
    }
    if (!page->Marker) break;
    params.Marker = page->Marker;
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(user,
            (std::map<std::string, std::string>{{"max_connections", "500"}, {"sql_mode", ""}}));
  DeleteDBParameterGroupInput drop;
  drop.DBParameterGroupName = "pg-call";
  ASSERT_TRUE(client.DeleteDBParameterGroup(ctx, &drop));

  // Storage 30 and engine postgres are set here so that they can be recognized in the restored
  // instance.
  CreateDBInstanceInput create;
  create.AllocatedStorage = 30;
  create.DBInstanceClass = "db.small";
  create.DBInstanceIdentifier = "db-src";
  create.Engine = "postgres";
  create.MasterUsername = "admin";
  create.MasterUserPassword = "Pass-1234";
  ASSERT_TRUE(client.CreateDBInstance(ctx, &create));
  CreateDBSnapshotInput snap;
  snap.DBInstanceIdentifier = "db-src";
  snap.DBSnapshotIdentifier = "snap-call";
  ASSERT_TRUE(client.CreateDBSnapshot(ctx, &snap));
  // The request gives a class but neither storage nor engine, so those two have to come from the
  // snapshot.
  RestoreDBInstanceFromDBSnapshotInput restore;
  restore.DBInstanceIdentifier = "db-restored";
  restore.DBSnapshotIdentifier = "snap-call";
  restore.DBInstanceClass = "db.large";
  testing::SeedObjects("db_security_groups", "name", {"sg-x"});
  restore.UlmixDBSecurityGroups = std::vector<std::string>{"sg-x"};
  auto restored = client.RestoreDBInstanceFromDBSnapshot(ctx, &restore);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(restored->DBInstance->AllocatedStorage, 30);
  EXPECT_EQ(restored->DBInstance->Engine, "postgres");
  // The groups are sent under UlmixDBSecurityGroups but come back under DBSecurityGroups.
  EXPECT_EQ((*restored->DBInstance->DBSecurityGroups)[0].DBSecurityGroupName, "sg-x");

  DescribeEventsInput events;
  // Two instances exist by now. The identifier and the category together must narrow the list to
  // the single creation event of db-src.
  events.SourceIdentifier = "db-src";
  events.EventCategories = std::vector<std::string>{"creation"};
  auto listed = client.DescribeEvents(ctx, &events);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->Events->size(), 1u);
  EXPECT_EQ((*listed->Events)[0].SourceType, "db-instance");
  EXPECT_TRUE((*listed->Events)[0].Date);

  UlmixGetMetricStatisticsInput metric;
  metric.MetricName = "CPUUtilization";
  metric.Dimensions =
      std::vector<RequestDimensions>{{.Name = "DBInstanceIdentifier", .Value = "db-src"}};
  // 23:58 to 00:01 at +09:00: three minutes of the local clock, sent as written.
  const auto local = std::chrono::sys_days(std::chrono::year{2024} / 3 / 5) + 14h + 58min;
  // The instant is kept in UTC and the offset beside it: 14:58 UTC plus 9 hours is 23:58 local.
  metric.StartTime = shape::Timestamp{WideTime(local), 9h};
  // 15:01 UTC is 00:01 local on the next day, so the interval crosses midnight and the date sent
  // changes with it.
  metric.EndTime = shape::Timestamp{WideTime(local + 3min), 9h};
  auto points = client.UlmixGetMetricStatistics(ctx, &metric);
  ASSERT_TRUE(points) << points.error().message();
  // One point for each minute that starts in the interval: 23:58, 23:59 and 00:00. The end minute
  // is not counted.
  EXPECT_EQ(points->Datapoints->size(), 3u);
  EXPECT_EQ((*points->Datapoints)[0].Sum, 58.0 + 1);
  EXPECT_EQ(points->Label, "CPUUtilization");

  DownloadDBLogFilePortionInput portion;
  portion.DBInstanceIdentifier = "db-src";
  portion.LogFileName = "error/mysql-error.log";
  portion.NumberOfLines = 10;
  std::string text;
  // The loop is bounded, so an answer that keeps reporting more data cannot hang the test. An
  // absent flag counts as no more data.
  for (int i = 0; i < 5; ++i) {
    auto part = client.DownloadDBLogFilePortion(ctx, &portion);
    ASSERT_TRUE(part) << part.error().message();
    text += part->LogFileData.value_or("") + "\n";
    if (!part->AdditionalDataPending.value_or(false)) break;
    // The next portion starts where the marker of this answer points.
    portion.Marker = part->Marker;
  }
  EXPECT_NE(text.find("line 25 of error/mysql-error.log"), std::string::npos) << text;
}

}  // namespace call_e2e
}  // namespace skelvane::sdk::rdb
