// The user-association, user-activity, service-status, zone and region operations: exact form
// bodies (the Users.member.N.UserId keys, filters with their value lists), the missing-member
// texts with the nested user path, and the answers: the load-balancer style of the user calls,
// times in their three forms, and messageSet read as a text in zones and a list in regions.
#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <vector>

#include "sdk/service/computing/types/accounts.h"
#include "sdk/service/computing/types/regions.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace accounts_regions_test {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Member is set even when ids is empty, so Users({}) gives a present, empty list. That differs
// from a ListOfRequestUsers whose Member was left unset, and the two produce different bodies
// below.
ListOfRequestUsers Users(std::initializer_list<const char*> ids) {
  ListOfRequestUsers users;
  users.Member.emplace();
  for (const char* id : ids) users.Member->emplace_back().UserId = id;
  return users;
}

// A case is a name, a call and the exact body expected from it. Pairs stand in byte order of their
// keys, not in the order the members were set, which is why Version often lands in the middle.
const CallCase kBodies[] = {
    {"AssociateTwoUsers",
     [](const Client& c) {
       AssociateUsersInput in;
       in.FunctionName = "LB";
       in.Users = Users({"A", "B"});
       return Drop(c.AssociateUsers(kCtx, &in));
     },
     "Action=AssociateUsers&FunctionName=LB&Users.member.1.UserId=A&Users.member.2.UserId=B&"
     "Version=3.0"},
    {"AssociateTenUsersSortByKey",
     [](const Client& c) {
       AssociateUsersInput in;
       in.FunctionName = "LB";
       // Ten entries are the fewest that show the keys being sorted as text: after the shared
       // "Users.member.1", the dot sorts before the digit 0, so member 1 comes first, then member
       // 10, and member 2 only after that.
       in.Users = Users({"u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "u10"});
       return Drop(c.AssociateUsers(kCtx, &in));
     },
     "Action=AssociateUsers&FunctionName=LB&Users.member.1.UserId=u1&"
     "Users.member.10.UserId=u10&Users.member.2.UserId=u2&Users.member.3.UserId=u3&"
     "Users.member.4.UserId=u4&Users.member.5.UserId=u5&Users.member.6.UserId=u6&"
     "Users.member.7.UserId=u7&Users.member.8.UserId=u8&Users.member.9.UserId=u9&Version=3.0"},
    {"DissociateEmptyUserIdAndUnknownFunction",
     [](const Client& c) {
       DissociateUsersInput in;
       in.FunctionName = "DB";  // outside the known values: sent all the same
       // An id set to the empty string is still sent, as a key with nothing after the equals sign.
       // It keeps its number, so B stays member 2. An unset id is refused instead, as kMissing
       // shows.
       in.Users = Users({"", "B"});
       return Drop(c.DissociateUsers(kCtx, &in));
     },
     "Action=DissociateUsers&FunctionName=DB&Users.member.1.UserId=&Users.member.2.UserId=B&"
     "Version=3.0"},
    {"AssociateEmptyMemberList",
     [](const Client& c) {
       AssociateUsersInput in;
       in.FunctionName = "LB";
       // A present but empty list is sent as its bare key, "Users.member=", with no number.
       in.Users = Users({});
       return Drop(c.AssociateUsers(kCtx, &in));
     },
     "Action=AssociateUsers&FunctionName=LB&Users.member=&Version=3.0"},
    {"AssociateUsersWithoutMemberList",
     [](const Client& c) {
       AssociateUsersInput in;
       in.FunctionName = "LB";
       // Users is set but its Member is not. That satisfies the check for the required Users
       // field, and the body then carries no Users key at all.
       in.Users.emplace();
       return Drop(c.AssociateUsers(kCtx, &in));
     },
     "Action=AssociateUsers&FunctionName=LB&Version=3.0"},
    {"DescribeAssociatedUsers",
     [](const Client& c) {
       DescribeAssociatedUsersInput in;
       in.FunctionName = "LB";
       return Drop(c.DescribeAssociatedUsers(kCtx, &in));
     },
     "Action=DescribeAssociatedUsers&FunctionName=LB&Version=3.0"},
    {"ActivitiesWithoutInput", [](const Client& c) { return Drop(c.DescribeUserActivities(kCtx)); },
     "Action=DescribeUserActivities&Version=3.0"},
    {"ActivitiesStartOnly",
     [](const Client& c) {
       DescribeUserActivitiesInput in;
       // emplace returns the new range, so one statement creates it and sets the start. EndNumber
       // stays unset and leaves no key behind.
       in.Range.emplace().StartNumber = 1;
       in.YearMonth = "2024-05";
       return Drop(c.DescribeUserActivities(kCtx, &in));
     },
     "Action=DescribeUserActivities&Range.StartNumber=1&Version=3.0&YearMonth=2024-05"},
    {"ActivitiesEmptyRange",
     [](const Client& c) {
       DescribeUserActivitiesInput in;
       // A range with neither number set adds nothing to the body. Unlike an empty list, an empty
       // structure has no bare key of its own.
       in.Range.emplace();
       return Drop(c.DescribeUserActivities(kCtx, &in));
     },
     "Action=DescribeUserActivities&Version=3.0"},
    {"ActivitiesNegativeEndEmptyMonth",
     [](const Client& c) {
       DescribeUserActivitiesInput in;
       // Negative numbers go out unchanged; the client checks no range here. The empty month is a
       // set value too, so it appears as "YearMonth=".
       in.Range.emplace().EndNumber = -1;
       in.YearMonth = "";
       return Drop(c.DescribeUserActivities(kCtx, &in));
     },
     "Action=DescribeUserActivities&Range.EndNumber=-1&Version=3.0&YearMonth="},
    {"StatusWithoutInput", [](const Client& c) { return Drop(c.DescribeServiceStatus(kCtx)); },
     "Action=DescribeServiceStatus&Version=3.0"},
    {"StatusToDateOnly",
     [](const Client& c) {
       DescribeServiceStatusInput in;
       // The date is a plain text to the client: it is not parsed or rewritten, and the slashes
       // are merely percent-encoded as %2F.
       in.ToDate = "2024/05/31";
       return Drop(c.DescribeServiceStatus(kCtx, &in));
     },
     "Action=DescribeServiceStatus&ToDate=2024%2F05%2F31&Version=3.0"},
    {"ZonesTwoNames",
     [](const Client& c) {
       DescribeAvailabilityZonesInput in;
       // This list is numbered directly after its name, ZoneName.1 and ZoneName.2, without the
       // "member" part that the user lists carry.
       in.ZoneName = Strings({"jp-east-11", "jp-east-12"});
       return Drop(c.DescribeAvailabilityZones(kCtx, &in));
     },
     "Action=DescribeAvailabilityZones&Version=3.0&ZoneName.1=jp-east-11&ZoneName.2=jp-east-12"},
    {"ZonesEmptyList",
     [](const Client& c) {
       DescribeAvailabilityZonesInput in;
       in.ZoneName.emplace();
       return Drop(c.DescribeAvailabilityZones(kCtx, &in));
     },
     "Action=DescribeAvailabilityZones&Version=3.0&ZoneName="},
    {"RegionsFilterWithValues",
     [](const Client& c) {
       DescribeRegionsInput in;
       // Two numberings nest here: the filter's own position and the position within its values,
       // as in Filter.1.Value.2 for B. The member is called ListOfRequestValue, but its key on the
       // wire is Value.
       in.Filter.emplace(1);
       (*in.Filter)[0].Name = "region-name";
       (*in.Filter)[0].ListOfRequestValue = Strings({"A", "B"});
       in.RegionName = Strings({"jp-east-1"});
       return Drop(c.DescribeRegions(kCtx, &in));
     },
     "Action=DescribeRegions&Filter.1.Name=region-name&Filter.1.Value.1=A&Filter.1.Value.2=B&"
     "RegionName.1=jp-east-1&Version=3.0"},
    {"RegionsEmptyFirstFilterEmptyValues",
     [](const Client& c) {
       DescribeRegionsInput in;
       // The first filter has nothing set and sends nothing, yet it still uses up number 1, so the
       // others go out as Filter.2 and Filter.3. An empty name and an empty value list both appear
       // as bare keys.
       in.Filter.emplace(3);
       (*in.Filter)[1].Name = "";
       (*in.Filter)[2].Name = "endpoint";
       (*in.Filter)[2].ListOfRequestValue.emplace();
       in.RegionName.emplace();
       return Drop(c.DescribeRegions(kCtx, &in));
     },
     "Action=DescribeRegions&Filter.2.Name=&Filter.3.Name=endpoint&Filter.3.Value=&RegionName=&"
     "Version=3.0"},
    {"RegionsEmptyFilterList",
     [](const Client& c) {
       DescribeRegionsInput in;
       // Without a count, emplace makes a list of no filters, which is sent as "Filter=". With
       // emplace(3) above the list held three blank ones.
       in.Filter.emplace();
       return Drop(c.DescribeRegions(kCtx, &in));
     },
     "Action=DescribeRegions&Filter=&Version=3.0"},
};

// The table drives a parameterized suite that is declared outside this source, and CaseName
// supplies the test names from the cases.
INSTANTIATE_TEST_SUITE_P(AccountsAndRegions, StorageRequestBody, ::testing::ValuesIn(kBodies),
                         CaseName<CallCase>);

// Here the third column is an error text instead of a body. It opens with the operation and the
// number of problems, and lists all of them at once, one per line, with a newline after the last.
const CallCase kMissing[] = {
    {"AssociateNothing", [](const Client& c) { return Drop(c.AssociateUsers(kCtx)); },
     "operation error computing: AssociateUsers, 2 validation error(s) found.\n"
     "- missing required field, AssociateUsersInput.FunctionName.\n"
     "- missing required field, AssociateUsersInput.Users.\n"},
    {"DissociateSecondUserWithoutId",
     [](const Client& c) {
       DissociateUsersInput in;
       // An empty FunctionName is reported as missing, although an empty UserId is accepted in the
       // request bodies above. The two required texts follow different rules.
       in.FunctionName = "";
       // Both ids are filled in and the second is then cleared, so that the path must name the
       // right entry. The index in the path counts from zero: Member[1] is the user that would go
       // out as Users.member.2.
       in.Users = Users({"A", "B"});
       (*in.Users->Member)[1].UserId.reset();
       return Drop(c.DissociateUsers(kCtx, &in));
     },
     "operation error computing: DissociateUsers, 2 validation error(s) found.\n"
     "- missing required field, DissociateUsersInput.FunctionName.\n"
     "- missing required field, DissociateUsersInput.Users.Member[1].UserId.\n"},
    {"DescribeAssociatedNothing",
     [](const Client& c) { return Drop(c.DescribeAssociatedUsers(kCtx)); },
     "operation error computing: DescribeAssociatedUsers, 1 validation error(s) found.\n"
     "- missing required field, DescribeAssociatedUsersInput.FunctionName.\n"},
};

INSTANTIATE_TEST_SUITE_P(AccountsAndRegions, StorageMissingMembers, ::testing::ValuesIn(kMissing),
                         CaseName<CallCase>);

// Element names are matched without regard to case, the entries of a list are named member here,
// and a list element that occurs twice adds to the same list.
TEST(AccountsResponse, UsersInTheLoadBalancerStyle) {
  DescribeAssociatedUsersInput in;
  in.FunctionName = "LB";
  const auto out = ClientAnswering(R"(<DescribeAssociatedUsersResponse xmlns="urn:x">
  <describeassociatedusersresult>
    <users><MEMBER><userid>A</userid></MEMBER><item><UserId>skipped</UserId></item>
      <member/><member><UserId/></member></users>
    <Users><member><UserId>B</UserId></member></Users>
  </describeassociatedusersresult>
  <ResponseMetadata><RequestId>req-1</RequestId></ResponseMetadata>
</DescribeAssociatedUsersResponse>)")
                       .DescribeAssociatedUsers(kCtx, &in);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->ResponseMetadata->RequestId, "req-1");
  const auto& users = *out->DescribeAssociatedUsersResult->Users;
  // Four entries from two lists: A, a member with no id, a member with an empty id, and B. The
  // item element adds none, because it is not a member. Without this size check the indexes below
  // could run past the end.
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[0].UserId, "A");
  // A member with no UserId element leaves the field unset, while an empty UserId element sets it
  // to the empty text. Callers can tell the two apart.
  EXPECT_FALSE(users[1].UserId.has_value());
  EXPECT_EQ(users[2].UserId, "");
  EXPECT_EQ(users[3].UserId, "B");

  AssociateUsersInput assoc;
  assoc.FunctionName = "LB";
  assoc.Users = Users({"A"});
  // The root is named R, so its name is not compared with the operation's. An empty Users element
  // gives a present list of size zero, and ResponseMetadata, which does not occur, stays unset.
  const auto none = ClientAnswering("<R><AssociateUsersResult><Users/></AssociateUsersResult></R>")
                        .AssociateUsers(kCtx, &assoc);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  ASSERT_TRUE(none->AssociateUsersResult->Users.has_value());
  EXPECT_TRUE(none->AssociateUsersResult->Users->empty());
  EXPECT_FALSE(none->ResponseMetadata.has_value());
  // An answer without the result element still succeeds, so a caller has to test
  // AssociateUsersResult before looking inside it.
  const auto bare = ClientAnswering("<R><ResponseMetadata/></R>").AssociateUsers(kCtx, &assoc);
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_FALSE(bare->AssociateUsersResult.has_value());
}

TEST(AccountsResponse, ActivitiesAndStatus) {
  const auto out = ClientAnswering(R"(<R><userActivitiesSet>
    <item><DATETIME>2024-05-01T10:20:30.123456789Z</DATETIME><result>1</result>
      <categoryName>Account</categoryName><ipAddress>10.0.0.1</ipAddress>
      <operation>AssociateUsers</operation><operator>admin</operator>
      <serviceId>computing</serviceId><uuid>u-1</uuid></item>
    <item><dateTime>2024-05-01T10:20:30</dateTime><result>False</result></item>
    <item><dateTime>2024-05-01T10:20:30+09:00</dateTime></item>
    <item/></userActivitiesSet></R>)")
                       .DescribeUserActivities(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  const auto& log = *out->UserActivitiesSet;
  ASSERT_EQ(log.size(), 4u);
  // All nine digits of the fraction are kept, so nothing finer than microseconds is lost.
  EXPECT_EQ(log[0].DateTime->Instant.Nanos, 123456789);
  // Booleans come as digits or words in mixed case: "1" is true here and "False" is false further
  // down.
  EXPECT_EQ(log[0].Result, true);
  EXPECT_EQ(log[0].Operator, "admin");
  // A time without a zone is taken as UTC, with offset zero.
  EXPECT_EQ(log[1].DateTime->Instant, At(2024, 5, 1, hours(10), minutes(20), seconds(30)));
  EXPECT_EQ(log[1].DateTime->Offset, seconds(0));
  EXPECT_EQ(log[1].Result, false);
  // The instant is converted to UTC, 10:20:30 minus nine hours being 01:20:30, and the offset is
  // kept beside it so the zone written in the answer is not lost.
  EXPECT_EQ(log[2].DateTime->Instant, At(2024, 5, 1, hours(1), minutes(20), seconds(30)));
  EXPECT_EQ(log[2].DateTime->Offset, hours(9));
  EXPECT_FALSE(log[3].DateTime.has_value());
  EXPECT_FALSE(log[3].Result.has_value());

  const auto status = ClientAnswering(R"(<R><serviceStatusSet>
    <item><date>not a date</date><DISKSTATUS>normal</DISKSTATUS></item>
    <item><instanceStatus>maintenance</instanceStatus><date/></item></serviceStatusSet></R>)")
                          .DescribeServiceStatus(kCtx);
  ASSERT_TRUE(status.has_value()) << status.error().message();
  const auto& days = *status->ServiceStatusSet;
  ASSERT_EQ(days.size(), 2u);
  // Date is kept as text and not parsed, so a value that is no date does not fail the answer; an
  // empty one is an empty text. DateTime in the activity log is strict, as kBadAnswers shows.
  EXPECT_EQ(days[0].Date, "not a date");
  EXPECT_EQ(days[0].DiskStatus, "normal");
  EXPECT_EQ(days[1].InstanceStatus, "maintenance");
  EXPECT_EQ(days[1].Date, "");
  EXPECT_FALSE(days[1].NetworkStatus.has_value());
  const auto absent =
      ClientAnswering("<R><requestId>r</requestId></R>").DescribeServiceStatus(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  // A set that does not occur stays unset instead of becoming an empty list.
  EXPECT_FALSE(absent->ServiceStatusSet.has_value());
}

TEST(RegionsResponse, ZoneMessagesAreTextsRegionMessagesLists) {
  // A zone's messageSet is its message text; an empty element an empty text.
  const auto zones = ClientAnswering(R"(<R><availabilityZoneInfo>
    <item><zoneName>jp-west-22</zoneName><ZONESTATE>impaired</ZONESTATE>
      <isDefault>0</isDefault><securityGroupSupported>TRUE</securityGroupSupported>
      <regionName>jp-west-2</regionName><messageSet>Scheduled maintenance</messageSet></item>
    <item><zoneName>jp-west-21</zoneName><messageSet/></item>
  </availabilityZoneInfo><availabilityZoneInfo><item/></availabilityZoneInfo></R>)")
                         .DescribeAvailabilityZones(kCtx);
  ASSERT_TRUE(zones.has_value()) << zones.error().message();
  const auto& z = *zones->AvailabilityZoneInfo;
  // Two entries come from the first availabilityZoneInfo and one from the second, since repeated
  // lists are joined in document order.
  ASSERT_EQ(z.size(), 3u);
  EXPECT_EQ(z[0].ZoneState, "impaired");
  EXPECT_EQ(z[0].IsDefault, false);
  EXPECT_EQ(z[0].SecurityGroupSupported, true);
  EXPECT_EQ(z[0].MessageSet, "Scheduled maintenance");
  EXPECT_EQ(z[1].MessageSet, "");
  EXPECT_FALSE(z[2].MessageSet.has_value());

  // The item form, in a zone, fails the whole answer: directly after the start tag, or after text.
  for (const char* message : {"<messageSet><item><message>a</message></item></messageSet>",
                              "<messageSet>a<item/></messageSet>"}) {
    // Names the message under test if a check below fails, since both passes run the same lines.
    SCOPED_TRACE(message);
    const auto failed = ClientAnswering(std::string("<R><availabilityZoneInfo><item>") + message +
                                        "</item></availabilityZoneInfo></R>")
                            .DescribeAvailabilityZones(kCtx);
    ASSERT_FALSE(failed.has_value());
    EXPECT_THAT(failed.error().message(), ::testing::HasSubstr("failed to decode response body"));
    // The pattern covers both wordings: an item straight after the start tag gives "expected value
    // for", while the text "a" followed by an item gives "expected end element".
    EXPECT_THAT(failed.error().message(),
                ::testing::ContainsRegex("expected (value for|end element).*messageSet"));
  }

  const auto regions = ClientAnswering(R"(<R><regionInfo>
    <item><regionName>jp-east-1</regionName><RegionEndpoint>jp-east-1.computing.api</RegionEndpoint>
      <isDefault>1</isDefault><messageSet><item><message>a</message></item>
      <item><message>b</message></item><item/></messageSet></item>
    <item><regionName>us-east-1</regionName></item></regionInfo></R>)")
                           .DescribeRegions(kCtx);
  ASSERT_TRUE(regions.has_value()) << regions.error().message();
  const auto& r = *regions->RegionInfo;
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].RegionEndpoint, "jp-east-1.computing.api");
  EXPECT_EQ(r[0].IsDefault, true);
  // The empty item counts as an entry, so the size is three and the last entry has no Message.
  ASSERT_EQ(r[0].MessageSet->size(), 3u);
  EXPECT_EQ((*r[0].MessageSet)[1].Message, "b");
  EXPECT_FALSE((*r[0].MessageSet)[2].Message.has_value());
  EXPECT_FALSE(r[1].MessageSet.has_value());

  // A region's messageSet holding text and no entry is a present, empty list; a listing holding
  // text (the zone list itself) fails: read as empty it would look like nothing is there.
  const auto text = ClientAnswering(
                        "<R><regionInfo><item><regionName>jp-east-1</regionName>"
                        "<messageSet>ok</messageSet></item></regionInfo></R>")
                        .DescribeRegions(kCtx);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  ASSERT_TRUE((*text->RegionInfo)[0].MessageSet.has_value());
  EXPECT_TRUE((*text->RegionInfo)[0].MessageSet->empty());
  // Only success or failure is checked here: the text in place of zone entries must make the whole
  // call fail.
  EXPECT_FALSE(ClientAnswering("<R><availabilityZoneInfo>jp-west-21</availabilityZoneInfo></R>")
                   .DescribeAvailabilityZones(kCtx)
                   .has_value());
}

// These small functions give the calls names, so that several rows of kBadAnswers can share one.
Status Activities(const Client& c) {
  return Drop(c.DescribeUserActivities(kCtx));
}

Status Zones(const Client& c) {
  return Drop(c.DescribeAvailabilityZones(kCtx));
}

Status Regions(const Client& c) {
  return Drop(c.DescribeRegions(kCtx));
}

// FunctionName has to be set: without it the call is refused as incomplete, and the bad answer
// would not be the reason for the failure.
Status Associated(const Client& c) {
  DescribeAssociatedUsersInput in;
  in.FunctionName = "LB";
  return Drop(c.DescribeAssociatedUsers(kCtx, &in));
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// Each row pairs a call with an answer it must refuse and a fragment of the error expected. An
// empty element is an error for a time or a boolean, though for a text it is simply the empty
// text, and "yes" is not among the words taken as a boolean.
const BadAnswerCase kBadAnswers[] = {
    {"DateTimeOnlyADate", Activities,
     "<R><userActivitiesSet><item><dateTime>2024-05-01</dateTime></item></userActivitiesSet></R>",
     "unable to parse time string, "},
    {"DateTimeEmpty", Activities,
     "<R><userActivitiesSet><item><dateTime/></item></userActivitiesSet></R>",
     "unable to parse time string, "},
    {"ResultYes", Activities,
     "<R><userActivitiesSet><item><result>yes</result></item></userActivitiesSet></R>", kNotBool},
    {"ZoneDefaultEmpty", Zones,
     "<R><availabilityZoneInfo><item><isDefault/></item></availabilityZoneInfo></R>", kNotBool},
    {"ZoneMessageHoldsElement", Zones,
     "<R><availabilityZoneInfo><item><messageSet><item><message>a</message></item>"
     "</messageSet></item></availabilityZoneInfo></R>",
     "expected value for messageSet element"},
    {"RegionDefaultWord", Regions,
     "<R><regionInfo><item><isDefault>yes</isDefault></item></regionInfo></R>", kNotBool},
    {"UserIdTextThenElement", Associated,
     "<R><DescribeAssociatedUsersResult><Users><member><UserId>a<b/></UserId></member></Users>"
     "</DescribeAssociatedUsersResult></R>",
     "expected end element"},
};

INSTANTIATE_TEST_SUITE_P(AccountsAndRegions, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

}  // namespace accounts_regions_test
}  // namespace skelvane::sdk::computing::family_test
