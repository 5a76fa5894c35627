// Response side of the backup-rule, backup-instance and instance-snapshot operations: whole
// answers with rules, instances and backup instances nested three deep, the creation answer's
// backupInstancesSet read as the list it is, the copied instance with its interfaces, repeated
// and mixed-case elements, and the answers that must fail the whole call.
#include <cstdint>
#include <limits>
#include <string>

#include "sdk/service/computing/types/backups.h"
#include "sdk/service/computing/types/instancesnapshots.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace backups_response_test {

// The body mixes element spellings (ITEM, item, Status) and puts a member entry among the item
// entries. The expectations below therefore fix three rules at once: names match without regard to
// case, list entries are the item elements, and an empty element is not the same as a missing one.
TEST(BackupsResponse, DescribeRulesNestedThreeDeep) {
  const auto out = ClientAnswering(R"(<DescribeInstanceBackupRulesResponse xmlns="urn:x">
  <requestId>r-1</requestId>
  <InstanceBackupRulesSet>
    <ITEM>
      <instanceBackupRuleId>ibr-1</instanceBackupRuleId>
      <instanceBackupRuleName/>
      <backupInstanceMaxCount>+3</backupInstanceMaxCount>
      <timeSlotId>07</timeSlotId><status>available</status>
      <availabilityZone>jp-east-11</availabilityZone><regionName>jp-east-1</regionName>
      <tagSet><item><key>k</key></item></tagSet>
      <instancesSet>
        <item>
          <instanceId>web1</instanceId><instanceUniqueId>i-1</instanceUniqueId>
          <backupInstancesSet>
            <item><backupInstanceUniqueId>bi-1</backupInstanceUniqueId>
              <backupInstanceCreateTime>yesterday</backupInstanceCreateTime>
              <Status>available</Status></item>
            <member><backupInstanceUniqueId>skipped</backupInstanceUniqueId></member>
            <item><backupInstanceUniqueId>bi-2</backupInstanceUniqueId></item>
          </backupInstancesSet>
        </item>
      </instancesSet>
      <instancesSet><item><instanceId>web2</instanceId><backupInstancesSet/></item></instancesSet>
    </ITEM>
    <item/>
  </InstanceBackupRulesSet>
</DescribeInstanceBackupRulesResponse>)")
                       .DescribeInstanceBackupRules(kCtx);
  // ASSERT leaves the test here on failure, because the lines below dereference out. The streamed
  // error() is evaluated only when the assertion fails, so a successful answer never has it
  // called.
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  // The upper-case ITEM and the bare item without content both count as entries, which makes two.
  ASSERT_EQ(out->InstanceBackupRulesSet->size(), 2u);
  const InstanceBackupRulesSet& rule = (*out->InstanceBackupRulesSet)[0];
  EXPECT_EQ(rule.InstanceBackupRuleId, "ibr-1");
  // An empty element gives a present, empty string. Had the field been left unset, the comparison
  // with "" would fail, so this is a different outcome from Description below, which has no
  // element in the body.
  EXPECT_EQ(rule.InstanceBackupRuleName, "");
  // A leading plus sign is accepted for a count: "+3" reads as 3. The malformed spellings that
  // must be refused stand in kCountBodies.
  EXPECT_EQ(rule.BackupInstanceMaxCount, 3);
  EXPECT_EQ(rule.TimeSlotId, "07");  // text, as the service writes it
  EXPECT_EQ(rule.AvailabilityZone, "jp-east-11");
  EXPECT_FALSE(rule.Description.has_value());
  // Two instancesSet elements add up, in document order.
  ASSERT_EQ(rule.InstancesSet->size(), 2u);
  const auto& first = (*rule.InstancesSet)[0];
  EXPECT_EQ(first.InstanceUniqueId, "i-1");
  // The set holds three child elements, but the middle one is named member and is passed over.
  // That leaves bi-1 and bi-2, so the second entry must be bi-2 and not "skipped".
  ASSERT_EQ(first.BackupInstancesSet->size(), 2u);
  EXPECT_EQ((*first.BackupInstancesSet)[0].BackupInstanceUniqueId, "bi-1");
  // Creation times are kept as the text received, so a value that is no date does not fail the
  // answer.
  EXPECT_EQ((*first.BackupInstancesSet)[0].BackupInstanceCreateTime, "yesterday");
  EXPECT_EQ((*first.BackupInstancesSet)[0].Status, "available");
  EXPECT_EQ((*first.BackupInstancesSet)[1].BackupInstanceUniqueId, "bi-2");
  // The second backup follows one that had a status. Its own must stay unset, which shows that
  // nothing carries over from the entry before.
  EXPECT_FALSE((*first.BackupInstancesSet)[1].Status.has_value());
  const auto& second = (*rule.InstancesSet)[1];
  EXPECT_EQ(second.InstanceId, "web2");
  // An empty backupInstancesSet element yields a list that is present with no entries. The bare
  // rule below has no instancesSet element, and there the list itself must be absent.
  ASSERT_TRUE(second.BackupInstancesSet.has_value());
  EXPECT_TRUE(second.BackupInstancesSet->empty());
  const InstanceBackupRulesSet& bare = (*out->InstanceBackupRulesSet)[1];
  EXPECT_FALSE(bare.InstanceBackupRuleId.has_value());
  EXPECT_FALSE(bare.InstancesSet.has_value());
}

TEST(BackupsResponse, CreationAnswersReadBackupInstancesAsAList) {
  // The creation of a rule answers backupInstancesSet with item entries like every other
  // backup-rule answer: read as the list, not refused as text holding elements.
  CreateInstanceBackupRuleInput in;
  // The request names i-1 alone, while the answer lists i-1 and i-2. The expectations follow the
  // answer, so the values set here do not show up in the decoded rule.
  in.BackupInstanceMaxCount = 2;
  in.InstanceUniqueId = Strings({"i-1"});
  in.TimeSlotId = "1";
  const auto rule = ClientAnswering(R"(<R><return>true</return><instanceBackupRule>
    <instanceBackupRuleId>ibr-9</instanceBackupRuleId>
    <instancesSet><item><instanceUniqueId>i-1</instanceUniqueId>
      <backupInstancesSet><item><backupInstanceUniqueId>bi-7</backupInstanceUniqueId></item>
      </backupInstancesSet></item>
      <item><instanceUniqueId>i-2</instanceUniqueId><backupInstancesSet>
      </backupInstancesSet></item></instancesSet>
    </instanceBackupRule><instanceBackupRule><status>available</status></instanceBackupRule>
    </R>)")
                        .CreateInstanceBackupRule(kCtx, &in);
  ASSERT_TRUE(rule.has_value()) << rule.error().message();
  EXPECT_EQ(rule->Return, true);
  // A second instanceBackupRule fills the same record further.
  EXPECT_EQ(rule->InstanceBackupRule->InstanceBackupRuleId, "ibr-9");
  EXPECT_EQ(rule->InstanceBackupRule->Status, "available");
  // The second instanceBackupRule element carries no instancesSet. The two entries from the first
  // element must still be here after it was read, since filling the record further must not reset
  // the list.
  const auto& covered = *rule->InstanceBackupRule->InstancesSet;
  ASSERT_EQ(covered.size(), 2u);
  ASSERT_EQ(covered[0].BackupInstancesSet->size(), 1u);
  EXPECT_EQ((*covered[0].BackupInstancesSet)[0].BackupInstanceUniqueId, "bi-7");
  // This backupInstancesSet holds nothing but a line break and blanks between its tags. Whitespace
  // alone counts as no content, so the result is a present, empty list.
  ASSERT_TRUE(covered[1].BackupInstancesSet.has_value());
  EXPECT_TRUE(covered[1].BackupInstancesSet->empty());

  CreateBackupInstancesInput take;
  take.InstanceBackupRuleId = "ibr-9";
  const auto taken = ClientAnswering(R"(<R><instanceBackupRule><InstancesSet>
    <item><backupInstancesSet><item><status>creating</status></item>
      <item><status>available</status></item></backupInstancesSet></item>
    </InstancesSet><backupInstanceMaxCount>-2147483648</backupInstanceMaxCount>
    </instanceBackupRule><requestId/></R>)")
                         .CreateBackupInstances(kCtx, &take);
  ASSERT_TRUE(taken.has_value()) << taken.error().message();
  // requestId is sent as an empty element and reads as "", whereas return is not sent at all and
  // so stays without a value instead of becoming false.
  EXPECT_EQ(taken->RequestId, "");
  EXPECT_FALSE(taken->Return.has_value());
  // -2147483648 is the lowest 32-bit value and must still decode. At the other end, 2147483648 is
  // one beyond the highest value, 2147483647, and is refused in kBadAnswers.
  EXPECT_EQ(taken->InstanceBackupRule->BackupInstanceMaxCount,
            std::numeric_limits<std::int32_t>::min());
  // Both backups sit as sibling items in a single set, and the statuses below check that they keep
  // document order: creating first, then available.
  const auto& backups = *(*taken->InstanceBackupRule->InstancesSet)[0].BackupInstancesSet;
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups[0].Status, "creating");
  EXPECT_EQ(backups[1].Status, "available");

  const auto empty =
      ClientAnswering("<R><instanceBackupRule/></R>").CreateBackupInstances(kCtx, &take);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  // An empty instanceBackupRule element still creates the record. Its lists stay unset, so code
  // that reads an answer has to test the record and the list separately.
  ASSERT_TRUE(empty->InstanceBackupRule.has_value());
  EXPECT_FALSE(empty->InstanceBackupRule->InstancesSet.has_value());
}

TEST(BackupsResponse, ActivitiesAndReturns) {
  DescribeInstanceBackupRuleActivitiesInput act;
  act.InstanceBackupRuleId = "ibr-1";
  const auto log = ClientAnswering(R"(<R><instanceBackupRuleId>ibr-1</instanceBackupRuleId>
    <instanceBackupRuleName>n</instanceBackupRuleName><activitiesSet>
    <item><operation>backup</operation><startDateTime>2024/05/01</startDateTime>
      <endDateTime/><detail>d</detail><status>success</status>
      <instanceUniqueId>i-1</instanceUniqueId><backupInstanceUniqueId>bi-1</backupInstanceUniqueId>
    </item></activitiesSet></R>)")
                       .DescribeInstanceBackupRuleActivities(kCtx, &act);
  ASSERT_TRUE(log.has_value()) << log.error().message();
  EXPECT_EQ(log->InstanceBackupRuleName, "n");
  ASSERT_EQ(log->ActivitiesSet->size(), 1u);
  const ActivitiesSet& a = (*log->ActivitiesSet)[0];
  // Start and end times are text as well: the date comes back unchanged, and the empty endDateTime
  // becomes an empty string, not an unset field.
  EXPECT_EQ(a.StartDateTime, "2024/05/01");
  EXPECT_EQ(a.EndDateTime, "");
  EXPECT_EQ(a.Operation, "backup");
  EXPECT_EQ(a.BackupInstanceUniqueId, "bi-1");
  const auto none = ClientAnswering("<R><instanceBackupRuleId>x</instanceBackupRuleId></R>")
                        .DescribeInstanceBackupRuleActivities(kCtx, &act);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  // Without an activitiesSet element the list is unset, not empty, and the call still succeeds.
  EXPECT_FALSE(none->ActivitiesSet.has_value());

  DeleteInstanceBackupRuleInput del;
  del.InstanceBackupRuleId = "ibr-1";
  RefreshInstanceBackupRuleInput refresh;
  refresh.InstanceBackupRuleId = "ibr-1";
  // One answer body with the Return value that the delete and the refresh operation must both read
  // from it; nullopt means that the answer gave no return of its own.
  struct ReturnCase {
    const char* body;
    std::optional<bool> want;
  };
  // The rows cover, in order: name and value in other letter case; a digit as Boolean; a repeated
  // element, where the last one wins (true, then false, gives false); a return nested inside an
  // unrelated element, which must not count; and an empty body, which is a success with nothing
  // set.
  for (const ReturnCase& rc :
       {ReturnCase{"<R><RETURN>True</RETURN></R>", true},
        ReturnCase{"<R><Return>0</Return></R>", false},
        ReturnCase{"<R><return>true</return><return>false</return></R>", false},
        ReturnCase{"<R><requestId>r</requestId><x><return>1</return></x></R>", std::nullopt},
        ReturnCase{"", std::nullopt}}) {
    const auto d = ClientAnswering(rc.body).DeleteInstanceBackupRule(kCtx, &del);
    ASSERT_TRUE(d.has_value()) << rc.body << ": " << d.error().message();
    // Return and want are both optionals, so nullopt equals nothing but nullopt. An absent return
    // decoded as false would fail here.
    EXPECT_EQ(d->Return, rc.want) << rc.body;
    const auto r = ClientAnswering(rc.body).RefreshInstanceBackupRule(kCtx, &refresh);
    ASSERT_TRUE(r.has_value()) << rc.body << ": " << r.error().message();
    EXPECT_EQ(r->Return, rc.want) << rc.body;
  }
}

// The deepest record of these operations: instance, interface, address and association lie inside
// one another, and several names (groupSet, association, code) occur at more than one level. The
// expectations check that each value lands at the level where it was written.
TEST(BackupsResponse, CopiedInstanceWithItsInterfaces) {
  CopyFromBackupInstanceInput in;
  in.BackupInstanceUniqueId = "bi-1";
  const auto out = ClientAnswering(R"(<CopyFromBackupInstanceResponse>
  <reservationId>r-9</reservationId><ownerId>100</ownerId><return>1</return>
  <groupSet><item><groupId>web</groupId></item><item><groupId>db</groupId></item></groupSet>
  <INSTANCE>
    <instanceId>copy1</instanceId><InstanceUniqueId>i-9</InstanceUniqueId>
    <instanceState><code>16</code><name>running</name></instanceState>
    <amiLaunchIndex>0</amiLaunchIndex><launchTime>not a date</launchTime>
    <placement><availabilityZone>jp-east-11</availabilityZone></placement>
    <monitoring><state>disabled</state></monitoring>
    <stateReason><code>Client.UserInitiated</code><message>m</message></stateReason>
    <productCodes><item><productCode>p1</productCode></item></productCodes>
    <blockDeviceMapping><item><deviceName>/dev/sda1</deviceName>
      <ebs><volumeId>v1</volumeId><deleteOnTermination>yes</deleteOnTermination></ebs></item>
    </blockDeviceMapping>
    <ulmixPrivateIpType>static</ulmixPrivateIpType>
    <networkInterfaceSet>
      <item>
        <networkInterfaceId>eni-1</networkInterfaceId><ulmixNetworkId>net-1</ulmixNetworkId>
        <sourceDestCheck>true</sourceDestCheck>
        <groupSet><item><groupId>web</groupId></item></groupSet>
        <association><publicIp>203.0.113.9</publicIp><allocationId>al-1</allocationId></association>
        <attachment><deviceIndex>0</deviceIndex><attachTime>now</attachTime>
          <instanceOwnerId>100</instanceOwnerId></attachment>
        <privateIpAddressesSet>
          <item><privateIpAddress>10.0.0.9</privateIpAddress><primary>yes</primary>
            <association><associationId>as-1</associationId></association></item>
        </privateIpAddressesSet>
      </item>
    </networkInterfaceSet>
    <networkInterfaceSet><item><ulmixNetworkName>lan</ulmixNetworkName></item></networkInterfaceSet>
    <imageName>skipped</imageName>
  </INSTANCE>
</CopyFromBackupInstanceResponse>)")
                       .CopyFromBackupInstance(kCtx, &in);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->ReservationId, "r-9");
  EXPECT_EQ(out->Return, true);
  // These are the two groups directly under the answer. The interface has a groupSet of its own
  // with one entry, checked further down, and the two must not mix.
  ASSERT_EQ(out->GroupSet->size(), 2u);
  EXPECT_EQ((*out->GroupSet)[1].GroupId, "db");
  const Instance& inst = *out->Instance;
  EXPECT_EQ(inst.InstanceId, "copy1");
  EXPECT_EQ(inst.InstanceUniqueId, "i-9");
  // The state code is decoded as a number, unlike the code inside stateReason below, which is text
  // although its element has the same name.
  EXPECT_EQ(inst.InstanceState->Code, 16);
  EXPECT_EQ(inst.InstanceState->Name, "running");
  // The launch index looks numeric but is held as text, as is the device index of the attachment
  // further down.
  EXPECT_EQ(inst.AmiLaunchIndex, "0");
  EXPECT_EQ(inst.LaunchTime, "not a date");
  EXPECT_EQ(inst.Placement->AvailabilityZone, "jp-east-11");
  EXPECT_EQ(inst.Monitoring->State, "disabled");
  EXPECT_EQ(inst.StateReason->Code, "Client.UserInitiated");
  EXPECT_EQ((*inst.ProductCodes)[0].ProductCode, "p1");
  // "yes" passes here because this field is text. The same word in a return element is refused, as
  // the ReturnYes row of kBadAnswers shows.
  EXPECT_EQ((*inst.BlockDeviceMapping)[0].Ebs->DeleteOnTermination, "yes");
  EXPECT_EQ(inst.UlmixPrivateIpType, "static");
  // The instance has two networkInterfaceSet elements with one item each. They add up to one list
  // of two, the later element being appended and not replacing the first.
  ASSERT_EQ(inst.NetworkInterfaceSet->size(), 2u);
  const auto& nic = (*inst.NetworkInterfaceSet)[0];
  EXPECT_EQ(nic.UlmixNetworkId, "net-1");
  EXPECT_EQ(nic.SourceDestCheck, "true");
  EXPECT_EQ((*nic.GroupSet)[0].GroupId, "web");
  // This association belongs to the interface. The one checked on addr below belongs to a single
  // private address and carries a different ID, so reading either into the other would show.
  EXPECT_EQ(nic.Association->PublicIp, "203.0.113.9");
  EXPECT_EQ(nic.Association->AllocationId, "al-1");
  EXPECT_EQ(nic.Attachment->DeviceIndex, "0");
  EXPECT_EQ(nic.Attachment->AttachTime, "now");
  EXPECT_EQ(nic.Attachment->InstanceOwnerId, "100");
  const auto& addr = (*nic.PrivateIpAddressesSet)[0];
  EXPECT_EQ(addr.Primary, "yes");
  EXPECT_EQ(addr.Association->AssociationId, "as-1");
  EXPECT_EQ((*inst.NetworkInterfaceSet)[1].UlmixNetworkName, "lan");
  EXPECT_FALSE((*inst.NetworkInterfaceSet)[1].PrivateIpAddressesSet.has_value());
}

TEST(SnapshotsResponse, WholeAnswers) {
  UlmixCreateInstanceSnapshotInput create;
  create.InstanceId = "web1";
  create.SnapshotName = "s";
  const auto made = ClientAnswering(R"(<R><snapshotName/><return>true</return>
    <instanceSet><item><instanceId>web1</instanceId><instanceState>running</instanceState>
      <instanceUniqueId>i-1</instanceUniqueId></item><Item/></instanceSet>
    <InstanceSet><item><instanceId>web2</instanceId></item></InstanceSet></R>)")
                        .UlmixCreateInstanceSnapshot(kCtx, &create);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_EQ(made->SnapshotName, "");
  // The first instanceSet gives two entries, one of them the empty Item, and the second, spelled
  // InstanceSet, adds web2: 2 + 1 = 3.
  ASSERT_EQ(made->InstanceSet->size(), 3u);
  // In a snapshot answer instanceState is plain text, whereas in the copied instance above it is a
  // record with code and name.
  EXPECT_EQ((*made->InstanceSet)[0].InstanceState, "running");
  EXPECT_FALSE((*made->InstanceSet)[1].InstanceState.has_value());
  EXPECT_EQ((*made->InstanceSet)[2].InstanceId, "web2");

  // One listing serves both the describe and the delete operation, so any difference in how the
  // two read a snapshotInfoSet shows up in the loop below.
  constexpr const char* kListing = R"(<R><requestId>r</requestId><SnapshotInfoSet>
    <item><instanceSnapshotId>iss-1</instanceSnapshotId><snapshotName>s</snapshotName>
      <CreatedTime>not a date</CreatedTime><memo/><status>available</status>
      <powerStatus>on</powerStatus><difference>3</difference><instanceId>web1</instanceId>
      <expiredTime>2099</expiredTime><updatedTime>u</updatedTime>
      <extra><memo>skipped</memo></extra></item>
    <item><snapshotName>t</snapshotName></item></SnapshotInfoSet>
    <snapshotInfoSet><item><snapshotName>u</snapshotName></item></snapshotInfoSet></R>)";
  const auto listed = ClientAnswering(kListing).UlmixDescribeInstanceSnapshots(kCtx);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  const auto deleted = ClientAnswering(kListing).UlmixDeleteInstanceSnapshot(kCtx);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  // The loop takes pointers to the lists inside the two results and so copies neither. They stay
  // valid because listed and deleted live until the end of the test.
  for (const auto* set : {&*listed->SnapshotInfoSet, &*deleted->SnapshotInfoSet}) {
    ASSERT_EQ(set->size(), 3u);
    const SnapshotInfoSet& s = (*set)[0];
    EXPECT_EQ(s.InstanceSnapshotId, "iss-1");
    EXPECT_EQ(s.CreatedTime, "not a date");
    // The item has an empty memo of its own and, later, another memo inside extra. The nested one
    // must not overwrite the first, so the value stays "" and does not become "skipped".
    EXPECT_EQ(s.Memo, "");
    EXPECT_EQ(s.PowerStatus, "on");
    EXPECT_EQ(s.Difference, "3");
    EXPECT_EQ(s.ExpiredTime, "2099");
    EXPECT_FALSE((*set)[1].Memo.has_value());
    EXPECT_EQ((*set)[2].SnapshotName, "u");
  }
  const auto none =
      ClientAnswering("<R><requestId>r</requestId></R>").UlmixDescribeInstanceSnapshots(kCtx);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_FALSE(none->SnapshotInfoSet.has_value());

  const auto restored =
      ClientAnswering("<R><return>TRUE</return><snapshotName>x</snapshotName></R>")
          .UlmixRestoreInstanceSnapshot(kCtx);
  ASSERT_TRUE(restored.has_value()) << restored.error().message();
  EXPECT_EQ(restored->Return, true);
}

// This and the four functions after it give different operations one common shape, a client in and
// a Status out, so that a row of kBadAnswers can name the operation its body is meant for.
Status DescribeRules(const Client& c) {
  return Drop(c.DescribeInstanceBackupRules(kCtx));
}

Status CreateRule(const Client& c) {
  CreateInstanceBackupRuleInput in;
  in.BackupInstanceMaxCount = 1;
  // emplace() makes the list present but empty, which is not the same as leaving it unset. The
  // rows using this function expect an error about the answer's return element, so the request has
  // to get as far as an answer.
  in.InstanceUniqueId.emplace();
  in.TimeSlotId = "1";
  return Drop(c.CreateInstanceBackupRule(kCtx, &in));
}

Status Copy(const Client& c) {
  CopyFromBackupInstanceInput in;
  in.BackupInstanceUniqueId = "bi-1";
  return Drop(c.CopyFromBackupInstance(kCtx, &in));
}

Status Modify(const Client& c) {
  UlmixModifyInstanceSnapshotAttributeInput in;
  in.Attribute = "description";
  in.Value = "v";
  return Drop(c.UlmixModifyInstanceSnapshotAttribute(kCtx, &in));
}

Status DescribeSnapshots(const Client& c) {
  return Drop(c.UlmixDescribeInstanceSnapshots(kCtx));
}

// Wraps a count, exactly as given, in the smallest rule listing that reaches the
// backupInstanceMaxCount field. Blanks are kept, so " 3" arrives with its leading blank, and ""
// produces an element without text.
std::string RuleCount(const char* count) {
  return std::string("<R><instanceBackupRulesSet><item><backupInstanceMaxCount>") + count +
         "</backupInstanceMaxCount></item></instanceBackupRulesSet></R>";
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// These strings own the bodies to which kBadAnswers points through c_str(). The array must
// therefore stay defined before that table, as objects in one source file are initialised in order
// of definition, and must live as long as it. Rows refer to entries by index, so a new body
// belongs at the end unless the indices are changed too.
const std::string kCountBodies[] = {RuleCount("3.0"),
                                    RuleCount(" 3"),
                                    RuleCount("1_000"),
                                    RuleCount(""),
                                    RuleCount("2147483648"),
                                    RuleCount("4294967297"),
                                    RuleCount("9223372036854775808")};

// Each row names a case, the operation to call, the answer body and the error text expected. The
// large numbers are chosen to expose silent wrapping: cut to 32 bits, 4294967297 (2^32 + 1) would
// turn into 1, and the instance state code 4294967312 (2^32 + 16) into 16, the very code the
// copied instance above has with "running".
const BadAnswerCase kBadAnswers[] = {
    {"MaxCountWithPoint", DescribeRules, kCountBodies[0].c_str(), "invalid syntax"},
    {"MaxCountLeadingBlank", DescribeRules, kCountBodies[1].c_str(), "invalid syntax"},
    {"MaxCountDigitSeparator", DescribeRules, kCountBodies[2].c_str(), "invalid syntax"},
    {"MaxCountEmpty", DescribeRules, kCountBodies[3].c_str(), "invalid syntax"},
    // Beyond 32 bits a count fails the decoding instead of wrapping to another number.
    {"MaxCountTwoToThe31", DescribeRules, kCountBodies[4].c_str(), "out of range"},
    {"MaxCountTwoToThe32PlusOne", DescribeRules, kCountBodies[5].c_str(), "out of range"},
    {"MaxCountTwoToThe63", DescribeRules, kCountBodies[6].c_str(), "value out of range"},
    {"ReturnYes", CreateRule, "<R><return>yes</return></R>", kNotBool},
    {"ReturnEmpty", CreateRule, "<R><return/></R>", kNotBool},
    {"ReturnBlankBefore", Modify, "<R><return> true</return></R>", kNotBool},
    {"StatusHoldsElement", DescribeSnapshots,
     "<R><snapshotInfoSet><item><status><b/></status></item></snapshotInfoSet></R>",
     "expected value for status element"},
    {"StatusTextThenElement", DescribeSnapshots,
     "<R><snapshotInfoSet><item><status>a<b/></status></item></snapshotInfoSet></R>",
     "expected end element"},
    {"InstanceStateCodeTooLarge", Copy,
     "<R><instance><instanceState><code>4294967312</code></instanceState></instance></R>",
     "out of range"},
    {"InstanceStateCodeEmpty", Copy,
     "<R><instance><instanceState><code/></instanceState></instance></R>", "invalid syntax"},
    {"RuleCutOff", DescribeRules, "<R><instanceBackupRulesSet><item>", ""},
};

// Runs the StorageBadAnswer test once for each row. ValuesIn copies the rows, but the copied
// pointers still lead into kCountBodies. The last argument derives the test names, which
// googletest requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(BackupsAndSnapshots, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

}  // namespace backups_response_test
}  // namespace skelvane::sdk::computing::family_test
