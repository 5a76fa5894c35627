// The NAS client against the fake cloud over real HTTPS, signed with Signature Version 4 for
// "nas": instances and security groups created, waited for, changed and deleted with the five
// waiters, the deleted wait through cut connections, the service's codes, metric times in two
// zones, and a debug log (the provider's setting) and error texts that never show a password.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/middleware.h"
#include "sdk/service/nas/api_client.h"
#include "sdk/service/nas/api_op_instances.h"
#include "sdk/service/nas/api_op_securitygroups.h"
#include "sdk/service/nas/types/instances.h"
#include "sdk/service/nas/types/metrics.h"
#include "sdk/service/nas/types/securitygroups.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/fake_cloud_env_test.h"
#include "tests/sdk/query_fake_client_test.h"

namespace skelvane::sdk::nas {
namespace call_e2e {

using namespace std::chrono_literals;

// Initialising this variable registers the environment before main runs, which is early enough for
// RUN_ALL_TESTS. googletest takes ownership of the object, so nothing here deletes it.
const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testing::FakeCloudEnvironment("nas-call"));

// The secret is a parameter so that a test can sign with a wrong one; the other tests leave it out
// and are accepted by the service.
Client FakeClient(std::shared_ptr<const Logger> logger = nullptr, const char* secret = nullptr) {
  return testing::FakeQueryClient<Client>(std::move(logger), secret);
}

using testing::CodeOf;
using testing::Quick;

// The same input serves a plain describe and the instance waiters, which poll with it until the
// named instance reaches their state.
DescribeNASInstancesInput OneInstance(const std::string& id) {
  DescribeNASInstancesInput in;
  in.NASInstanceIdentifier = id;
  return in;
}

// Returned by value so that a test can adjust it before sending: nfs goes without a user, and the
// cifs tests add a user name and password.
CreateNASInstanceInput NewInstance(const std::string& id) {
  CreateNASInstanceInput in;
  in.NASInstanceIdentifier = id;
  in.AllocatedStorage = 100;
  in.Protocol = "nfs";
  return in;
}

TEST(NasCall, InstanceLifeCycleWithWaiters) {
  // The delays hold the instance in its passing states long enough to be seen. Without them
  // "creating", "modifying" or "deleting" could be over before the test looks, and the second
  // change would not be refused. The other tests set the delays they depend on in the same way.
  ASSERT_TRUE(testing::FakeControl(
      "/_fake/config",
      R"({"delays": {"nas_instance_create": 0.4, "nas_instance_modify": 0.3, "nas_instance_delete": 0.4}})"));
  // Shared between the test and the client, so the entries can be read after the calls are done.
  auto log = std::make_shared<testing::CaptureLogger>();
  const Client client = FakeClient(log);
  // One deadline covers the whole test, while each waiter below has its own limit of 20 seconds
  // inside it.
  const Context ctx = Context::Background().WithTimeout(60s);

  // Made first because the instance created next refers to the group by name.
  CreateNASSecurityGroupInput group;
  group.NASSecurityGroupName = "nsg-life";
  group.AvailabilityZone = "east-11";
  ASSERT_TRUE(client.CreateNASSecurityGroup(ctx, &group));
  CreateNASInstanceInput create = NewInstance("nas-life");
  create.Protocol = "cifs";
  create.MasterUsername = "admin";
  create.MasterUserPassword = "First-Pass1";
  create.NASSecurityGroups = std::vector<std::string>{"nsg-life"};
  auto created = client.CreateNASInstance(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->NASInstance->NASInstanceStatus, "creating");
  EXPECT_EQ((*created->NASInstance->NASSecurityGroups)[0].NASSecurityGroupName, "nsg-life");

  const auto one = OneInstance("nas-life");
  // The waiter's answer has two layers. The Result says whether the wait succeeded, and the
  // optional inside says whether there is an output, so both are checked before the list is read.
  auto available = NASInstanceAvailableWaiter(client, {Quick<NASInstanceAvailableWaiterOptions>})
                       .WaitForOutput(ctx, one, 20s);
  ASSERT_TRUE(available) << available.error().message();
  ASSERT_TRUE(*available);
  // A reference into available, which must stay alive while listed is used.
  const NASInstances& listed = (*(*available)->NASInstances)[0];
  EXPECT_EQ(listed.NASInstanceStatus, "available");
  EXPECT_EQ(listed.Protocol, "cifs");
  EXPECT_EQ(listed.MasterUsername, "admin");
  EXPECT_TRUE(listed.Endpoint->Address);

  ModifyNASInstanceInput modify;
  modify.NASInstanceIdentifier = "nas-life";
  modify.MasterUserPassword = "Second-Pass2";
  modify.AllocatedStorage = 200;
  // Set to an empty list, not left unset: this asks for the groups to be taken off, and the answer
  // must then show a list that is present and empty where "nsg-life" stood before.
  modify.NASSecurityGroups = std::vector<std::string>{};
  modify.NoRootSquash = true;
  auto modified = client.ModifyNASInstance(ctx, &modify);
  ASSERT_TRUE(modified) << modified.error().message();
  // The answer already carries the new size of 200 although the status says the change is still
  // being applied.
  EXPECT_EQ(modified->NASInstance->NASInstanceStatus, "modifying");
  EXPECT_EQ(modified->NASInstance->AllocatedStorage, 200);
  EXPECT_TRUE(modified->NASInstance->NASSecurityGroups->empty());
  // A second change while the first is applied: the service's refusal, with its code.
  auto busy = client.ModifyNASInstance(ctx, &modify);
  ASSERT_FALSE(busy);
  EXPECT_EQ(CodeOf(busy.error()), "Client.Inoperable.NASInstance");
  // The change has to be finished before the test goes on, since the instance refuses another
  // operation while it is being modified, as the call above has just shown.
  ASSERT_TRUE(NASInstanceAvailableWaiter(client, {Quick<NASInstanceAvailableWaiterOptions>})
                  .WaitForOutput(ctx, one, 20s));

  DeleteNASInstanceInput del;
  del.NASInstanceIdentifier = "nas-life";
  auto deleting = client.DeleteNASInstance(ctx, &del);
  ASSERT_TRUE(deleting) << deleting.error().message();
  EXPECT_EQ(deleting->NASInstance->NASInstanceStatus, "deleting");
  // This waiter is after an error: the service's not-found answer becomes success, which is why
  // there is no output to return. The plain describe that follows gets the same answer as a
  // failure with its code.
  auto gone = NASInstanceDeletedWaiter(client, {Quick<NASInstanceDeletedWaiterOptions>})
                  .WaitForOutput(ctx, one, 20s);
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone) << "ends on the not-found answer, with no output";
  auto missing = client.DescribeNASInstances(ctx, &one);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameter.NotFound.NASInstanceIdentifier");

  std::string text;
  for (const auto& e : log->entries) text += e + "\n";
  // Proves that the password parameter did reach the log in masked form. Without this, an empty
  // log would pass the searches below.
  EXPECT_NE(text.find("MasterUserPassword=****"), std::string::npos);
  // The signing secret comes from the environment and must be set by now, since a std::string
  // cannot be built from a null pointer. It must not be empty either, because an empty string is
  // found in any text and the check would fail.
  for (const std::string& secret : {std::string("First-Pass1"), std::string("Second-Pass2"),
                                    std::string(std::getenv("SKELVANE_SECRET_ACCESS_KEY"))}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

// A delete whose describe answers are cut off: the deleted waiter polls on through them and ends
// on the not-found answer; with every answer cut it runs out naming the last poll's error.
TEST(NasCall, DeletedWaitThroughCutConnections) {
  // With no delay on creation the instance can be deleted at once, without waiting for it to
  // become available. The delay on deletion leaves something for the waiter to wait for.
  ASSERT_TRUE(testing::FakeControl(
      "/_fake/config", R"({"delays": {"nas_instance_create": 0, "nas_instance_delete": 0.3}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(60s);
  auto create = NewInstance("nas-cut");
  ASSERT_TRUE(client.CreateNASInstance(ctx, &create));
  DeleteNASInstanceInput del;
  del.NASInstanceIdentifier = "nas-cut";
  ASSERT_TRUE(client.DeleteNASInstance(ctx, &del));
  // The HTTP client may send a request again by itself when a reused connection turns out
  // closed, but not on a fresh one, so at least one cut answer reaches the waiter.
  ASSERT_TRUE(testing::FakeControl(
      "/_fake/faults", R"({"action": "DescribeNASInstances", "kind": "drop", "count": 2})"));
  // The requests the wait sent: a poll's read goes on by itself through a cut answer.
  int polls = 0;
  // The option counts into polls, so polls has to outlive the wait. It is passed after Quick in
  // the same list, and both apply to the one waiter.
  const auto count = testing::CountRequests<NASInstanceDeletedWaiterOptions>(polls);
  auto gone = NASInstanceDeletedWaiter(client, {Quick<NASInstanceDeletedWaiterOptions>, count})
                  .WaitForOutput(ctx, OneInstance("nas-cut"), 20s);
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);
  // One request for the cut answer and one for the not-found answer make two the minimum. The
  // exact number depends on timing and on requests the HTTP client repeats by itself.
  EXPECT_GE(polls, 2);

  // With a null count the fault does not run out, so it stays in force until the DELETE below
  // takes it away.
  ASSERT_TRUE(testing::FakeControl(
      "/_fake/faults", R"({"action": "DescribeNASInstances", "kind": "drop", "count": null})"));
  // Equal minimum and maximum fix the pause at 10 seconds. A limit of 10.2 seconds has room for
  // one such pause but not for two, so the wait ends soon after the second poll, far inside the
  // context's 60 seconds.
  auto cut = NASInstanceDeletedWaiter(client, {[](NASInstanceDeletedWaiterOptions& o) {
                                        o.MinDelay = 10s;
                                        o.MaxDelay = 10s;
                                      }})
                 .WaitForOutput(ctx, OneInstance("nas-cut"), 10s + 200ms);
  // Removed before the result is checked: a failed ASSERT leaves the test at once, and the fault
  // would go on cutting describes in the tests that follow.
  ASSERT_TRUE(testing::FakeControl("/_fake/faults", "{}", "DELETE"));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message().starts_with(
      "exceeded max wait time for NASInstanceDeleted waiter, last poll error: "))
      << cut.error().message();
  // The waiter's error wraps the last poll's, so a caller can still recognise the connection
  // failure by type and not just by its text.
  EXPECT_NE(errors::as<RequestSendError>(cut.error()), nullptr) << cut.error().message();
}

TEST(NasCall, SecurityGroupWaiters) {
  ASSERT_TRUE(testing::FakeControl(
      "/_fake/config",
      R"({"delays": {"nas_security_group_create": 0.3, "nas_security_group_authorize": 0.3}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(60s);
  CreateNASSecurityGroupInput create;
  create.NASSecurityGroupName = "nsg1";
  create.NASSecurityGroupDescription = "for the tests";
  create.AvailabilityZone = "east-11";
  ASSERT_TRUE(client.CreateNASSecurityGroup(ctx, &create));
  // Used for all the waits in this test and, after the rename, to show that the old name is gone.
  DescribeNASSecurityGroupsInput one;
  one.NASSecurityGroupName = "nsg1";
  auto exists = NASSecurityGroupExistsWaiter(client, {Quick<NASSecurityGroupExistsWaiterOptions>})
                    .WaitForOutput(ctx, one, 20s);
  ASSERT_TRUE(exists) << exists.error().message();
  EXPECT_EQ((*(*exists)->NASSecurityGroups)[0].NASSecurityGroupDescription, "for the tests");

  // A rule can admit an address range or a security group. The two land in separate lists,
  // IPRanges and SecurityGroups, and each list has its own waiter.
  AuthorizeNASSecurityGroupIngressInput range;
  range.NASSecurityGroupName = "nsg1";
  range.CIDRIP = "10.0.0.0/16";
  auto authorizing = client.AuthorizeNASSecurityGroupIngress(ctx, &range);
  ASSERT_TRUE(authorizing) << authorizing.error().message();
  EXPECT_EQ((*authorizing->NASSecurityGroup->IPRanges)[0].Status, "authorizing");
  // The authorize call returns while the range is still "authorizing", so the final status can be
  // relied on only after this wait.
  auto ranges = NASSecurityGroupIPRangesAuthorizedWaiter(
                    client, {Quick<NASSecurityGroupIPRangesAuthorizedWaiterOptions>})
                    .WaitForOutput(ctx, one, 20s);
  ASSERT_TRUE(ranges) << ranges.error().message();
  EXPECT_EQ((*(*(*ranges)->NASSecurityGroups)[0].IPRanges)[0].Status, "authorized");

  // Sets SecurityGroupName in place of CIDRIP, so the rule goes to the other list and the range
  // authorized above is left alone.
  AuthorizeNASSecurityGroupIngressInput web;
  web.NASSecurityGroupName = "nsg1";
  web.SecurityGroupName = "web";
  ASSERT_TRUE(client.AuthorizeNASSecurityGroupIngress(ctx, &web));
  auto groups = NASSecurityGroupSecurityGroupsAuthorizedWaiter(
                    client, {Quick<NASSecurityGroupSecurityGroupsAuthorizedWaiterOptions>})
                    .WaitForOutput(ctx, one, 20s);
  ASSERT_TRUE(groups) << groups.error().message();
  const auto& rule = (*(*(*groups)->NASSecurityGroups)[0].SecurityGroups)[0];
  EXPECT_EQ(rule.SecurityGroupName, "web");
  EXPECT_EQ(rule.Status, "authorized");

  // The range is named just as it was when authorized. The test checks the "revoking" status and
  // does not wait for the removal to finish before renaming.
  RevokeNASSecurityGroupIngressInput revoke;
  revoke.NASSecurityGroupName = "nsg1";
  revoke.CIDRIP = "10.0.0.0/16";
  auto revoked = client.RevokeNASSecurityGroupIngress(ctx, &revoke);
  ASSERT_TRUE(revoked) << revoked.error().message();
  EXPECT_EQ((*revoked->NASSecurityGroup->IPRanges)[0].Status, "revoking");
  // The name is the group's identifier, so after this call "nsg1" is not found and the delete has
  // to use "nsg2".
  ModifyNASSecurityGroupInput rename;
  rename.NASSecurityGroupName = "nsg1";
  rename.NewNASSecurityGroupName = "nsg2";
  auto renamed = client.ModifyNASSecurityGroup(ctx, &rename);
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(renamed->NASSecurityGroup->NASSecurityGroupName, "nsg2");
  auto old = client.DescribeNASSecurityGroups(ctx, &one);
  ASSERT_FALSE(old);
  EXPECT_EQ(CodeOf(old.error()), "Client.InvalidParameter.NotFound.NASSecurityGroupName");

  DeleteNASSecurityGroupInput del;
  del.NASSecurityGroupName = "nsg2";
  auto deleted = client.DeleteNASSecurityGroup(ctx, &del);
  ASSERT_TRUE(deleted) << deleted.error().message();
  // The output's own fields are not looked at here; the raw response in the metadata shows that an
  // answer came back.
  EXPECT_TRUE(deleted->ResultMetadata.Get(middleware::keys::kRawResponse));
}

// The same three minutes asked for in two zones: each time goes out as its own zone's clock
// reads it, so the two calls cover different minutes of the service's clock.
TEST(NasCall, MetricTimesInTheirOwnZone) {
  ASSERT_TRUE(testing::FakeControl("/_fake/config", R"({"delays": {"nas_instance_create": 0}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(60s);
  auto create = NewInstance("nas-metric");
  ASSERT_TRUE(client.CreateNASInstance(ctx, &create));
  GetMetricStatisticsInput metric;
  metric.MetricName = "ReadIOPS";
  metric.Dimensions = std::vector<RequestDimensions>(1);
  (*metric.Dimensions)[0].Name = "NASInstanceIdentifier";
  (*metric.Dimensions)[0].Value = "nas-metric";
  // 2024-05-01 00:58:30 UTC, 09:58:30 at +09:00; seconds are dropped.
  const auto at = std::chrono::sys_days(std::chrono::year{2024} / 5 / 1) + 58min + 30s;
  // Midnight UTC of the same day, from which the expected first points are counted.
  const auto day = std::chrono::sys_days(std::chrono::year{2024} / 5 / 1);
  // The offsets are held in minutes, so 9h becomes 540, which is also what the trace prints. For
  // +09:00 the first point is due at 09:58 on the service's clock, for UTC at 00:58.
  const struct {
    std::chrono::minutes offset;
    std::chrono::minutes first;  // the first point, as the service's clock read the request
  } zones[] = {{9h, 9h + 58min}, {0h, 58min}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.offset.count());
    // The instant is the same in both rounds and just the offset differs, so any difference in the
    // points comes from how the zone is written out.
    metric.StartTime = shape::Timestamp{WideTime(at), z.offset};
    metric.EndTime = shape::Timestamp{WideTime(at + 3min), z.offset};
    auto points = client.GetMetricStatistics(ctx, &metric);
    ASSERT_TRUE(points) << points.error().message();
    // The span from minute 58 to three minutes later gives points at 58, 59 and 00.
    ASSERT_EQ(points->Datapoints->size(), 3u);
    const auto& first = (*points->Datapoints)[0];
    const auto& last = (*points->Datapoints)[2];
    EXPECT_EQ(first.TargetName, "nas-metric");
    // Each expected sum is the point's minute plus 2. The first is 58 + 2 = 60, and the third
    // falls on minute 0 of the next hour, giving 2.
    EXPECT_EQ(first.Sum, 58.0 + 2);
    EXPECT_EQ(last.Sum, 0.0 + 2) << "the hour turned";
    EXPECT_EQ(last.Timestamp->Instant.Seconds - first.Timestamp->Instant.Seconds, 120);
    EXPECT_EQ(points->Label, "ReadIOPS");
    // At +09:00 the point returned lies at 09:58 UTC, nine hours after the instant asked for,
    // because the clock reading is sent without its zone.
    EXPECT_EQ(first.Timestamp->Instant.Seconds, WideTime(day + z.first).Seconds);
  }
}

// A wrong key is the service's refusal; a refused password does not reach the error text.
TEST(NasCall, RefusalsAndTheirTexts) {
  const Context ctx = Context::Background().WithTimeout(60s);
  // The input may be null for this call. The refusal comes from the service's check of the
  // signature, so the request has to be signed and sent first.
  auto refused = FakeClient(nullptr, "not-the-secret").DescribeNASInstances(ctx, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "Client.SignatureDoesNotMatch");

  CreateNASInstanceInput weak = NewInstance("nas-weak");
  weak.Protocol = "cifs";
  weak.MasterUsername = "admin";
  weak.MasterUserPassword = "Sh0rt!";
  auto short_pw = FakeClient().CreateNASInstance(ctx, &weak);
  ASSERT_FALSE(short_pw);
  EXPECT_EQ(CodeOf(short_pw.error()), "Client.InvalidParameterValue.MasterUserPassword");
  // The password must be absent, and the mask checked next must be there: together they show that
  // the value was replaced where the service quoted it, and not that the text never mentioned one.
  EXPECT_EQ(short_pw.error().message().find("Sh0rt!"), std::string::npos)
      << short_pw.error().message();
  EXPECT_NE(short_pw.error().message().find("'****'"), std::string::npos)
      << short_pw.error().message();
}

}  // namespace call_e2e
}  // namespace skelvane::sdk::nas
