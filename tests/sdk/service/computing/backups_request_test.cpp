// Request side of the backup-rule, backup-instance and instance-snapshot operations: exact form
// bodies (flat ID lists that sort 1, 10, 11, 2, empty lists and texts, network-interface entries
// that keep their numbers, empty enumerations left out) and the texts of missing members.
#include <string>
#include <vector>

#include "sdk/service/computing/types/backups.h"
#include "sdk/service/computing/types/instancesnapshots.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace backups_request_test {

// Gives "u1" to "u" plus n. Counting from 1 makes each value agree with the number in its key, so
// a mix-up shows at once: Ids(12) must appear as InstanceUniqueId.12=u12. Zero or less gives an
// empty list.
std::vector<std::string> Ids(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("u" + std::to_string(i));
  return out;
}

// Each row has a name, a call and the exact form body it must send. The keys are in text order, so
// Action usually comes first and Version last, whatever the order in which the members are set. A
// new row has to list its keys in that order.
const CallCase kBackupBodies[] = {
    {"CreateRuleWorkedExample",
     [](const Client& c) {
       CreateInstanceBackupRuleInput in;
       in.BackupInstanceMaxCount = 3;
       // List entries are numbered from 1 in the key, not from 0.
       in.InstanceUniqueId = Strings({"i-1", "i-2"});
       in.TimeSlotId = "1";
       return Drop(c.CreateInstanceBackupRule(kCtx, &in));
     },
     "Action=CreateInstanceBackupRule&BackupInstanceMaxCount=3&InstanceUniqueId.1=i-1&"
     "InstanceUniqueId.2=i-2&TimeSlotId=1&Version=3.0"},
    {"CreateRuleTwelveIdsEmptyTextsNegativeCount",
     [](const Client& c) {
       CreateInstanceBackupRuleInput in;
       // The client does not check the range: a negative count goes out as it is.
       in.BackupInstanceMaxCount = -1;
       // More than nine entries are needed to see the text order of the keys, where .10, .11 and
       // .12 come between .1 and .2.
       in.InstanceUniqueId = Ids(12);
       in.TimeSlotId = "13";  // outside the known values: sent all the same
       // An empty text that was set is sent as a key with nothing after the equals sign. Only a
       // member that was never set is left out.
       in.Description = "";
       in.InstanceBackupRuleName = "";
       return Drop(c.CreateInstanceBackupRule(kCtx, &in));
     },
     "Action=CreateInstanceBackupRule&BackupInstanceMaxCount=-1&Description=&"
     "InstanceBackupRuleName=&InstanceUniqueId.1=u1&InstanceUniqueId.10=u10&"
     "InstanceUniqueId.11=u11&InstanceUniqueId.12=u12&InstanceUniqueId.2=u2&"
     "InstanceUniqueId.3=u3&InstanceUniqueId.4=u4&InstanceUniqueId.5=u5&InstanceUniqueId.6=u6&"
     "InstanceUniqueId.7=u7&InstanceUniqueId.8=u8&InstanceUniqueId.9=u9&TimeSlotId=13&"
     "Version=3.0"},
    {"CreateRuleEmptyIdListAndZeroCount",
     [](const Client& c) {
       CreateInstanceBackupRuleInput in;
       // Zero is a value like any other and is sent; it does not count as missing.
       in.BackupInstanceMaxCount = 0;
       // A list that is present but empty is sent as the bare key without a number,
       // "InstanceUniqueId=". It also satisfies the check for required members.
       in.InstanceUniqueId.emplace();
       in.TimeSlotId = "12";
       return Drop(c.CreateInstanceBackupRule(kCtx, &in));
     },
     "Action=CreateInstanceBackupRule&BackupInstanceMaxCount=0&InstanceUniqueId=&TimeSlotId=12&"
     "Version=3.0"},
    {"ModifyOnlyTheRule",
     [](const Client& c) {
       ModifyInstanceBackupRuleAttributeInput in;
       in.InstanceBackupRuleId = "ibr-1";
       // An empty time slot is left out of the body even though it was set, unlike an empty
       // Description.
       in.TimeSlotId = "";
       return Drop(c.ModifyInstanceBackupRuleAttribute(kCtx, &in));
     },
     "Action=ModifyInstanceBackupRuleAttribute&InstanceBackupRuleId=ibr-1&Version=3.0"},
    {"ModifyEveryMember",
     [](const Client& c) {
       ModifyInstanceBackupRuleAttributeInput in;
       // The ID is required, but only its presence is checked, so an empty one passes and is sent.
       in.InstanceBackupRuleId = "";
       in.BackupInstanceMaxCount = 5;
       // A blank in a value becomes a plus sign, giving "d+e".
       in.Description = "d e";
       in.InstanceBackupRuleName = "new";
       in.TimeSlotId = "7";
       return Drop(c.ModifyInstanceBackupRuleAttribute(kCtx, &in));
     },
     "Action=ModifyInstanceBackupRuleAttribute&BackupInstanceMaxCount=5&Description=d+e&"
     "InstanceBackupRuleId=&InstanceBackupRuleName=new&TimeSlotId=7&Version=3.0"},
    {"DescribeRulesWithoutInput",
     [](const Client& c) { return Drop(c.DescribeInstanceBackupRules(kCtx)); },
     "Action=DescribeInstanceBackupRules&Version=3.0"},
    {"DescribeRulesEmptyAndRepeatedIds",
     [](const Client& c) {
       DescribeInstanceBackupRulesInput in;
       // Nothing is dropped or merged: the empty ID keeps number 2 and the repeated one is sent
       // again as number 3.
       in.InstanceBackupRuleId = Strings({"ibr-1", "", "ibr-1"});
       return Drop(c.DescribeInstanceBackupRules(kCtx, &in));
     },
     "Action=DescribeInstanceBackupRules&InstanceBackupRuleId.1=ibr-1&InstanceBackupRuleId.2=&"
     "InstanceBackupRuleId.3=ibr-1&Version=3.0"},
    {"DescribeRulesPresentEmptyList",
     [](const Client& c) {
       DescribeInstanceBackupRulesInput in;
       // Compare the row without input: there the key is absent, here it is sent with no value.
       in.InstanceBackupRuleId.emplace();
       return Drop(c.DescribeInstanceBackupRules(kCtx, &in));
     },
     "Action=DescribeInstanceBackupRules&InstanceBackupRuleId=&Version=3.0"},
    {"ActivitiesEveryMember",
     [](const Client& c) {
       DescribeInstanceBackupRuleActivitiesInput in;
       in.InstanceBackupRuleId = "ibr-1";
       in.Duration = -1;
       in.MaxRecords = 0;
       // This is plain text, so it needs no valid time format. The blank turns into a plus sign
       // and the colon into %3A.
       in.EndDateTime = "2024-05-01 10:00";
       return Drop(c.DescribeInstanceBackupRuleActivities(kCtx, &in));
     },
     "Action=DescribeInstanceBackupRuleActivities&Duration=-1&EndDateTime=2024-05-01+10%3A00&"
     "InstanceBackupRuleId=ibr-1&MaxRecords=0&Version=3.0"},
    {"DeleteEmptyId",
     [](const Client& c) {
       DeleteInstanceBackupRuleInput in;
       in.InstanceBackupRuleId = "";
       return Drop(c.DeleteInstanceBackupRule(kCtx, &in));
     },
     "Action=DeleteInstanceBackupRule&InstanceBackupRuleId=&Version=3.0"},
    {"RefreshDiffersOnlyInAction",
     [](const Client& c) {
       RefreshInstanceBackupRuleInput in;
       in.InstanceBackupRuleId = "ibr-1";
       return Drop(c.RefreshInstanceBackupRule(kCtx, &in));
     },
     "Action=RefreshInstanceBackupRule&InstanceBackupRuleId=ibr-1&Version=3.0"},
    {"CreateBackupInstances",
     [](const Client& c) {
       CreateBackupInstancesInput in;
       in.InstanceBackupRuleId = "ibr-1";
       return Drop(c.CreateBackupInstances(kCtx, &in));
     },
     "Action=CreateBackupInstances&InstanceBackupRuleId=ibr-1&Version=3.0"},
    {"CopyInterfacesKeepTheirNumbers",
     [](const Client& c) {
       CopyFromBackupInstanceInput in;
       in.BackupInstanceUniqueId = "bi-1";
       // Three entries with the middle one left untouched. It sends nothing, but the third keeps
       // number 3 and does not move up to 2, so the numbers follow the position in the list.
       in.NetworkInterface.emplace(3);
       (*in.NetworkInterface)[0].NetworkName = "lan";
       (*in.NetworkInterface)[0].IpAddress = "10.0.0.9";
       (*in.NetworkInterface)[2].NetworkId = "";
       // A list with one empty text is sent as "SecurityGroup.1=", with a number. An empty list,
       // in the next row, is sent as "SecurityGroup=".
       in.SecurityGroup = Strings({""});
       // False is sent because it was set; leaving it out would be a different request.
       in.DisableApiTermination = false;
       // AccountingType and InstanceType are left out when empty, like TimeSlotId, so neither
       // appears in the body.
       in.AccountingType = "";
       in.InstanceType = "";
       return Drop(c.CopyFromBackupInstance(kCtx, &in));
     },
     "Action=CopyFromBackupInstance&BackupInstanceUniqueId=bi-1&DisableApiTermination=false&"
     "NetworkInterface.1.IpAddress=10.0.0.9&NetworkInterface.1.NetworkName=lan&"
     "NetworkInterface.3.NetworkId=&SecurityGroup.1=&Version=3.0"},
    {"CopyEmptyListsAndEnumerations",
     [](const Client& c) {
       CopyFromBackupInstanceInput in;
       in.BackupInstanceUniqueId = "";
       // Once it has a value it is sent, and its key then comes before Action, since "Acc" sorts
       // before "Act".
       in.AccountingType = "2";
       in.InstanceType = "e-huge";
       in.InstanceId = "copy1";
       in.Description = "";
       in.NetworkInterface.emplace();
       in.SecurityGroup.emplace();
       return Drop(c.CopyFromBackupInstance(kCtx, &in));
     },
     "AccountingType=2&Action=CopyFromBackupInstance&BackupInstanceUniqueId=&Description=&"
     "InstanceId=copy1&InstanceType=e-huge&NetworkInterface=&SecurityGroup=&Version=3.0"},
    {"CopyOnlyAnEmptyInterface",
     [](const Client& c) {
       CopyFromBackupInstanceInput in;
       in.BackupInstanceUniqueId = "bi-1";
       // The list has one entry with nothing set. It sends no key at all, not even the
       // "NetworkInterface=" that an empty list gives.
       in.NetworkInterface.emplace(1);
       return Drop(c.CopyFromBackupInstance(kCtx, &in));
     },
     "Action=CopyFromBackupInstance&BackupInstanceUniqueId=bi-1&Version=3.0"},
};

// The same suite, StorageRequestBody, is instantiated again below for snapshots. The prefixes
// Backups and InstanceSnapshots must differ to keep the test names apart.
INSTANTIATE_TEST_SUITE_P(Backups, StorageRequestBody, ::testing::ValuesIn(kBackupBodies),
                         CaseName<CallCase>);

const CallCase kSnapshotBodies[] = {
    {"CreateWithoutDescription",
     [](const Client& c) {
       // Description is not set, so its key is missing from the body. The next row sets it to an
       // empty text and gets "Description=".
       UlmixCreateInstanceSnapshotInput in;
       in.InstanceId = "web1";
       in.SnapshotName = "before upgrade";
       return Drop(c.UlmixCreateInstanceSnapshot(kCtx, &in));
     },
     "Action=UlmixCreateInstanceSnapshot&InstanceId=web1&SnapshotName=before+upgrade&"
     "Version=3.0"},
    {"CreateEmptyTexts",
     [](const Client& c) {
       UlmixCreateInstanceSnapshotInput in;
       in.InstanceId = "";
       in.SnapshotName = "";
       in.Description = "";
       return Drop(c.UlmixCreateInstanceSnapshot(kCtx, &in));
     },
     "Action=UlmixCreateInstanceSnapshot&Description=&InstanceId=&SnapshotName=&Version=3.0"},
    {"ModifyUnknownAttributeEmptyValue",
     [](const Client& c) {
       UlmixModifyInstanceSnapshotAttributeInput in;
       // The attribute name is not checked against a list before sending, and an empty Value is
       // enough to count as present.
       in.Attribute = "memo";
       in.Value = "";
       return Drop(c.UlmixModifyInstanceSnapshotAttribute(kCtx, &in));
     },
     "Action=UlmixModifyInstanceSnapshotAttribute&Attribute=memo&Value=&Version=3.0"},
    {"ModifyByIdAndName",
     [](const Client& c) {
       UlmixModifyInstanceSnapshotAttributeInput in;
       in.Attribute = "description";
       // Both signs must be escaped, as %26 and %3D. A bare ampersand would end the value early
       // and start a new pair named b.
       in.Value = "a&b=c";
       // Giving both the ID and the name is allowed, and both are sent; the client does not choose
       // between them.
       in.InstanceSnapshotId = "iss-1";
       in.SnapshotName = "n";
       return Drop(c.UlmixModifyInstanceSnapshotAttribute(kCtx, &in));
     },
     "Action=UlmixModifyInstanceSnapshotAttribute&Attribute=description&InstanceSnapshotId=iss-1&"
     "SnapshotName=n&Value=a%26b%3Dc&Version=3.0"},
    {"RestoreWithoutInput",
     [](const Client& c) { return Drop(c.UlmixRestoreInstanceSnapshot(kCtx)); },
     "Action=UlmixRestoreInstanceSnapshot&Version=3.0"},
    {"RestoreEmptyId",
     [](const Client& c) {
       // An input with an empty ID sends the key, while the call without any input above sends
       // only Action and Version.
       UlmixRestoreInstanceSnapshotInput in;
       in.InstanceSnapshotId = "";
       return Drop(c.UlmixRestoreInstanceSnapshot(kCtx, &in));
     },
     "Action=UlmixRestoreInstanceSnapshot&InstanceSnapshotId=&Version=3.0"},
    {"DescribeWithoutInput",
     [](const Client& c) { return Drop(c.UlmixDescribeInstanceSnapshots(kCtx)); },
     "Action=UlmixDescribeInstanceSnapshots&Version=3.0"},
    {"DescribeElevenIdsAndAName",
     [](const Client& c) {
       UlmixDescribeInstanceSnapshotsInput in;
       // Two lists in one request are numbered separately: the IDs run to 11, with .10 and .11
       // ahead of .2, and the single name gets number 1.
       in.InstanceSnapshotId = Ids(11);
       in.SnapshotName = Strings({"c"});
       return Drop(c.UlmixDescribeInstanceSnapshots(kCtx, &in));
     },
     "Action=UlmixDescribeInstanceSnapshots&InstanceSnapshotId.1=u1&InstanceSnapshotId.10=u10&"
     "InstanceSnapshotId.11=u11&InstanceSnapshotId.2=u2&InstanceSnapshotId.3=u3&"
     "InstanceSnapshotId.4=u4&InstanceSnapshotId.5=u5&InstanceSnapshotId.6=u6&"
     "InstanceSnapshotId.7=u7&InstanceSnapshotId.8=u8&InstanceSnapshotId.9=u9&SnapshotName.1=c&"
     "Version=3.0"},
    {"DescribeEmptyIdList",
     [](const Client& c) {
       UlmixDescribeInstanceSnapshotsInput in;
       in.InstanceSnapshotId.emplace();
       return Drop(c.UlmixDescribeInstanceSnapshots(kCtx, &in));
     },
     "Action=UlmixDescribeInstanceSnapshots&InstanceSnapshotId=&Version=3.0"},
    {"DeleteWithoutInput",
     [](const Client& c) { return Drop(c.UlmixDeleteInstanceSnapshot(kCtx)); },
     "Action=UlmixDeleteInstanceSnapshot&Version=3.0"},
    {"DeleteBoth",
     [](const Client& c) {
       // Neither member is required here: the row above sends no input at all, and this one sends
       // an empty ID beside a name.
       UlmixDeleteInstanceSnapshotInput in;
       in.InstanceSnapshotId = "";
       in.SnapshotName = "n";
       return Drop(c.UlmixDeleteInstanceSnapshot(kCtx, &in));
     },
     "Action=UlmixDeleteInstanceSnapshot&InstanceSnapshotId=&SnapshotName=n&Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(InstanceSnapshots, StorageRequestBody,
                         ::testing::ValuesIn(kSnapshotBodies), CaseName<CallCase>);

// Each row gives the whole error text: the operation, the number of missing members, then one line
// for each, with a line break after the last one too. A call without input is treated like an
// input with nothing set, so it reports each required member and not just the first.
const CallCase kMissing[] = {
    {"CreateRuleNothing", [](const Client& c) { return Drop(c.CreateInstanceBackupRule(kCtx)); },
     "operation error computing: CreateInstanceBackupRule, 3 validation error(s) found.\n"
     "- missing required field, CreateInstanceBackupRuleInput.BackupInstanceMaxCount.\n"
     "- missing required field, CreateInstanceBackupRuleInput.InstanceUniqueId.\n"
     "- missing required field, CreateInstanceBackupRuleInput.TimeSlotId.\n"},
    {"CreateRuleEmptyTimeSlot",
     [](const Client& c) {
       CreateInstanceBackupRuleInput in;
       in.BackupInstanceMaxCount = 1;
       // Only one of the three required members is reported. The empty ID list counts as present,
       // but the empty time slot counts as missing, in line with its being left out of request
       // bodies.
       in.InstanceUniqueId.emplace();
       in.TimeSlotId = "";
       return Drop(c.CreateInstanceBackupRule(kCtx, &in));
     },
     "operation error computing: CreateInstanceBackupRule, 1 validation error(s) found.\n"
     "- missing required field, CreateInstanceBackupRuleInput.TimeSlotId.\n"},
    {"ModifyNothing",
     [](const Client& c) { return Drop(c.ModifyInstanceBackupRuleAttribute(kCtx)); },
     "operation error computing: ModifyInstanceBackupRuleAttribute, 1 validation error(s) "
     "found.\n"
     "- missing required field, ModifyInstanceBackupRuleAttributeInput.InstanceBackupRuleId.\n"},
    {"ActivitiesOnlyCount",
     [](const Client& c) {
       DescribeInstanceBackupRuleActivitiesInput in;
       // Setting an optional member does not help: the rule ID is still required, and it is the
       // only member reported.
       in.MaxRecords = 5;
       return Drop(c.DescribeInstanceBackupRuleActivities(kCtx, &in));
     },
     "operation error computing: DescribeInstanceBackupRuleActivities, 1 validation error(s) "
     "found.\n"
     "- missing required field, DescribeInstanceBackupRuleActivitiesInput.InstanceBackupRuleId.\n"},
    {"DeleteNothing", [](const Client& c) { return Drop(c.DeleteInstanceBackupRule(kCtx)); },
     "operation error computing: DeleteInstanceBackupRule, 1 validation error(s) found.\n"
     "- missing required field, DeleteInstanceBackupRuleInput.InstanceBackupRuleId.\n"},
    {"RefreshNothing", [](const Client& c) { return Drop(c.RefreshInstanceBackupRule(kCtx)); },
     "operation error computing: RefreshInstanceBackupRule, 1 validation error(s) found.\n"
     "- missing required field, RefreshInstanceBackupRuleInput.InstanceBackupRuleId.\n"},
    {"BackupNothing", [](const Client& c) { return Drop(c.CreateBackupInstances(kCtx)); },
     "operation error computing: CreateBackupInstances, 1 validation error(s) found.\n"
     "- missing required field, CreateBackupInstancesInput.InstanceBackupRuleId.\n"},
    {"CopyWithoutBackup",
     [](const Client& c) {
       CopyFromBackupInstanceInput in;
       in.InstanceId = "copy1";
       // The empty interface entry adds no error of its own, so the count stays at 1.
       in.NetworkInterface.emplace(1);
       return Drop(c.CopyFromBackupInstance(kCtx, &in));
     },
     "operation error computing: CopyFromBackupInstance, 1 validation error(s) found.\n"
     "- missing required field, CopyFromBackupInstanceInput.BackupInstanceUniqueId.\n"},
    {"SnapshotCreateNothing",
     [](const Client& c) { return Drop(c.UlmixCreateInstanceSnapshot(kCtx)); },
     "operation error computing: UlmixCreateInstanceSnapshot, 2 validation error(s) found.\n"
     "- missing required field, UlmixCreateInstanceSnapshotInput.InstanceId.\n"
     "- missing required field, UlmixCreateInstanceSnapshotInput.SnapshotName.\n"},
    {"SnapshotModifyEmptyAttributeNoValue",
     [](const Client& c) {
       UlmixModifyInstanceSnapshotAttributeInput in;
       // An empty Attribute is reported as missing just like the Value that was never set, hence
       // two errors. An empty Value would have passed, as the request rows show. The snapshot name
       // has no part in it.
       in.Attribute = "";
       in.SnapshotName = "n";
       return Drop(c.UlmixModifyInstanceSnapshotAttribute(kCtx, &in));
     },
     "operation error computing: UlmixModifyInstanceSnapshotAttribute, 2 validation error(s) "
     "found.\n"
     "- missing required field, UlmixModifyInstanceSnapshotAttributeInput.Attribute.\n"
     "- missing required field, UlmixModifyInstanceSnapshotAttributeInput.Value.\n"},
};

// These rows reuse the CallCase type of the request bodies, but here the last text is the expected
// error instead of a form body.
INSTANTIATE_TEST_SUITE_P(BackupsAndSnapshots, StorageMissingMembers, ::testing::ValuesIn(kMissing),
                         CaseName<CallCase>);

}  // namespace backups_request_test
}  // namespace skelvane::sdk::computing::family_test
