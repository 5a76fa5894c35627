// Backup rules, backup instances and instance snapshots against the fake cloud over real HTTPS:
// a rule over a running instance, backups read back three lists deep (the creation answers
// included), a copy made from a backup, the activity log, and the not-found codes; a snapshot
// taken, described, changed, restored and deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sdk/service/computing/types/backups.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/instancesnapshots.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace backups_call_test {

using std::chrono::seconds;

// One rule is followed from creation to deletion, and the steps build on each other: the rule
// needs the running instance, the copy needs a backup, and the log check counts on the operations
// made before it.
TEST(BackupCall, RuleBackupsAndCopy) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));
  auto run = RunMini(client, ctx, "backupsrc1");
  ASSERT_TRUE(run) << run.error().message();
  // The rule refers to its instances by unique ID, not by the name "backupsrc1" given at the
  // start. The ID is needed again to check which instance the rule covers.
  const std::string uid = *(*run->InstancesSet)[0].InstanceUniqueId;

  CreateInstanceBackupRuleInput create;
  // The limit is lower than the four backups taken below, so old ones have to give way.
  create.BackupInstanceMaxCount = 2;
  create.InstanceUniqueId = std::vector<std::string>{uid};
  create.TimeSlotId = "3";
  create.InstanceBackupRuleName = "nightly";
  create.Description = "";
  auto created = client.CreateInstanceBackupRule(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->Return, true);
  const std::string rule = *created->InstanceBackupRule->InstanceBackupRuleId;
  EXPECT_EQ(created->InstanceBackupRule->BackupInstanceMaxCount, 2);
  EXPECT_EQ(created->InstanceBackupRule->TimeSlotId, "3");
  ASSERT_EQ(created->InstanceBackupRule->InstancesSet->size(), 1u);
  // A new rule already lists its instance, but with no backups yet: the inner list is present and
  // empty.
  EXPECT_TRUE((*created->InstanceBackupRule->InstancesSet)[0].BackupInstancesSet->empty());

  CreateBackupInstancesInput take;
  take.InstanceBackupRuleId = rule;
  // These three and the one after the loop make four backups against a limit of two. The last is
  // taken outside the loop because its answer is examined.
  for (int i = 0; i < 3; ++i) {
    auto taken = client.CreateBackupInstances(ctx, &take);
    ASSERT_TRUE(taken) << taken.error().message();
  }
  // At most BackupInstanceMaxCount backups stay; the creation answers read them as a list too.
  auto taken = client.CreateBackupInstances(ctx, &take);
  ASSERT_TRUE(taken) << taken.error().message();
  const auto& covered = (*taken->InstanceBackupRule->InstancesSet)[0];
  EXPECT_EQ(covered.InstanceUniqueId, uid);
  ASSERT_EQ(covered.BackupInstancesSet->size(), 2u);
  // The backup just requested is the last entry, so the list runs from oldest to newest.
  EXPECT_EQ((*covered.BackupInstancesSet)[1].Status, "creating");

  DescribeInstanceBackupRulesInput describe;
  describe.InstanceBackupRuleId = std::vector<std::string>{rule};
  auto listed = client.DescribeInstanceBackupRules(ctx, &describe);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->InstanceBackupRulesSet->size(), 1u);
  const auto& backups = *(*(*listed->InstanceBackupRulesSet)[0].InstancesSet)[0].BackupInstancesSet;
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups[0].Status, "available");  // no backup delay: done at the next describe
  // Must stop the test here if it fails, because the ID is dereferenced for the copy below.
  ASSERT_TRUE(backups[1].BackupInstanceUniqueId.has_value());

  CopyFromBackupInstanceInput copy;
  copy.BackupInstanceUniqueId = *backups[1].BackupInstanceUniqueId;
  copy.InstanceId = "backupcopy1";
  copy.InstanceType = "mini";
  // One interface entry, which the copy must report back as one. The request calls the network
  // NetworkId, the answer UlmixNetworkId.
  copy.NetworkInterface.emplace(1);
  (*copy.NetworkInterface)[0].NetworkId = "net-COMMON_PRIVATE";
  auto copied = client.CopyFromBackupInstance(ctx, &copy);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(copied->Instance->InstanceId, "backupcopy1");
  EXPECT_EQ(copied->Instance->InstanceState->Name, "pending");
  ASSERT_EQ(copied->Instance->NetworkInterfaceSet->size(), 1u);
  EXPECT_EQ((*copied->Instance->NetworkInterfaceSet)[0].UlmixNetworkId, "net-COMMON_PRIVATE");

  // The change and the refresh also leave the entries that the activity log is checked for.
  ModifyInstanceBackupRuleAttributeInput modify;
  modify.InstanceBackupRuleId = rule;
  modify.Description = "every night";
  ASSERT_TRUE(client.ModifyInstanceBackupRuleAttribute(ctx, &modify)) << "modify";
  RefreshInstanceBackupRuleInput refresh;
  refresh.InstanceBackupRuleId = rule;
  ASSERT_TRUE(client.RefreshInstanceBackupRule(ctx, &refresh)) << "refresh";

  DescribeInstanceBackupRuleActivitiesInput activities;
  activities.InstanceBackupRuleId = rule;
  // The log holds at least six entries by now: four backups, the change and the refresh. A limit
  // of three must return the newest three, still in order of time, so just one backup remains in
  // front.
  activities.MaxRecords = 3;
  auto log = client.DescribeInstanceBackupRuleActivities(ctx, &activities);
  ASSERT_TRUE(log) << log.error().message();
  // The change above set only the description, so the name given at creation is still there.
  EXPECT_EQ(log->InstanceBackupRuleName, "nightly");
  std::vector<std::string> ops;
  // The "?" stands in for a missing operation, so that the comparison fails with a readable list
  // instead of dereferencing an empty value.
  for (const auto& a : *log->ActivitiesSet) ops.push_back(a.Operation.value_or("?"));
  EXPECT_EQ(ops, (std::vector<std::string>{"backup", "modify", "refresh"}));

  DeleteInstanceBackupRuleInput del;
  del.InstanceBackupRuleId = rule;
  auto deleted = client.DeleteInstanceBackupRule(ctx, &del);
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(deleted->Return, true);
  // Deleting is not repeatable: the second call with the same input reports the rule as not found.
  auto again = client.DeleteInstanceBackupRule(ctx, &del);
  ASSERT_FALSE(again);
  EXPECT_EQ(CodeOf(again.error()), "Client.InvalidParameterNotFound.InstanceBackupRuleId");
  // The very request that made a copy earlier now fails on the backup ID, which shows that the
  // backups went away together with their rule.
  auto gone = client.CopyFromBackupInstance(ctx, &copy);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.BackupInstanceUniqueId");
}

TEST(SnapshotCall, LifeCycle) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));
  ASSERT_TRUE(RunMini(client, ctx, "snapsrc1")) << "run";

  UlmixCreateInstanceSnapshotInput create;
  create.InstanceId = "snapsrc1";
  create.SnapshotName = "before-upgrade";
  create.Description = "first";
  auto created = client.UlmixCreateInstanceSnapshot(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->SnapshotName, "before-upgrade");
  ASSERT_EQ(created->InstanceSet->size(), 1u);
  EXPECT_EQ((*created->InstanceSet)[0].InstanceId, "snapsrc1");
  // Sending the same request again is refused, and the error code names the member at fault.
  auto twice = client.UlmixCreateInstanceSnapshot(ctx, &create);
  ASSERT_FALSE(twice);
  EXPECT_EQ(CodeOf(twice.error()), "Client.InvalidParameterDuplicate.SnapshotName");

  UlmixModifyInstanceSnapshotAttributeInput modify;
  modify.SnapshotName = "before-upgrade";
  modify.Attribute = "description";
  // The ampersand has a special meaning in both the form body and the XML answer, so it must
  // survive escaping in each direction.
  modify.Value = "kept & tagged";
  ASSERT_TRUE(client.UlmixModifyInstanceSnapshotAttribute(ctx, &modify)) << "modify";

  UlmixDescribeInstanceSnapshotsInput describe;
  describe.SnapshotName = std::vector<std::string>{"before-upgrade"};
  auto listed = client.UlmixDescribeInstanceSnapshots(ctx, &describe);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->SnapshotInfoSet->size(), 1u);
  const SnapshotInfoSet& snap = (*listed->SnapshotInfoSet)[0];
  // The attribute set as "description" is read back as Memo.
  EXPECT_EQ(snap.Memo, "kept & tagged");
  EXPECT_EQ(snap.Status, "available");
  EXPECT_EQ(snap.InstanceId, "snapsrc1");
  // Restoring and deleting below use this ID, while the describe input keeps looking by name.
  const std::string id = *snap.InstanceSnapshotId;

  UlmixRestoreInstanceSnapshotInput restore;
  restore.InstanceSnapshotId = id;
  auto restored = client.UlmixRestoreInstanceSnapshot(ctx, &restore);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(restored->Return, true);

  UlmixDeleteInstanceSnapshotInput del;
  del.InstanceSnapshotId = id;
  auto deleted = client.UlmixDeleteInstanceSnapshot(ctx, &del);
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ((*deleted->SnapshotInfoSet)[0].InstanceSnapshotId, id);
  // Describing a name that no longer exists is not an error: it gives a present, empty list.
  // Restoring by the old ID, however, fails with a not-found code.
  auto empty = client.UlmixDescribeInstanceSnapshots(ctx, &describe);
  ASSERT_TRUE(empty) << empty.error().message();
  ASSERT_TRUE(empty->SnapshotInfoSet.has_value());
  EXPECT_TRUE(empty->SnapshotInfoSet->empty());
  auto missing = client.UlmixRestoreInstanceSnapshot(ctx, &restore);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.InstanceSnapshotId");
}

}  // namespace backups_call_test
}  // namespace skelvane::sdk::computing
