// Response side of the multi-IP address group operations (the create answer's group with its
// lists and creation time, the describe list, the acknowledging answers) and the two group
// waiters: their acceptors, defaults and time-out texts over a stand-in client.
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_multiipaddressgroups.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace multiipaddressgroups_response_test {

using std::chrono::seconds;

// Plays prepared XML answers to a client through ClientAnswering and checks the decoded outputs,
// then tests the waiters on two levels. The acceptor table calls the two state functions directly
// with one poll's output or error, and the waiter tests run the whole polling loop over Script,
// which plays back results and counts polls. NewGroup gives the create calls an input with all
// required members, so they get past validation and it is the answer that decides. Groups and One
// build the outputs to play back and the input that Script expects.
CreateMultiIpAddressGroupInput NewGroup() {
  CreateMultiIpAddressGroupInput in;
  in.IpAddressCount = 2;
  in.MultiIpAddressGroupName = "g";
  in.Placement.emplace().AvailabilityZone = "east-11";
  return in;
}

TEST(MultiIpAddressGroupsResponse, CreateAnswerWithMembersAndAddresses) {
  // The group's lists come filled as in a describe answer; reading them as text would fail the
  // whole answer and lose the ID of a group that the service has made.
  const auto in = NewGroup();
  const auto out = ClientAnswering(R"(<CreateMultiIpAddressGroupResponse>
  <requestId>r</requestId>
  <multiIpAddressGroup>
    <multiIpAddressGroupId>mipag-1</multiIpAddressGroupId>
    <multiIpAddressGroupName>g</multiIpAddressGroupName>
    <availabilityZone>east-11</availabilityZone>
    <createTime>2024/01/02 03:04:05 JST</createTime>
    <description/>
    <status>pending</status>
    <instancesSet><item><instanceId>web01</instanceId><instanceUniqueId>i-1</instanceUniqueId></item></instancesSet>
    <multiIpAddressNetwork>
      <defaultGateway>203.0.113.1</defaultGateway>
      <subnetMask>255.255.255.0</subnetMask>
      <ipAddressesSet><item><ipAddress>203.0.113.10</ipAddress></item><ITEM><ipAddress>203.0.113.11</ipAddress></ITEM></ipAddressesSet>
    </multiIpAddressNetwork>
  </multiIpAddressGroup>
  <return>true</return>
</CreateMultiIpAddressGroupResponse>)")
                       .CreateMultiIpAddressGroup(kCtx, &in);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // Comparing an optional with a value also fails when the optional is unset, so this checks
  // presence and value at once.
  EXPECT_EQ(out->Return, true);
  // This has to be an ASSERT: the next line dereferences the optional, which must not happen when
  // it is unset.
  ASSERT_TRUE(out->MultiIpAddressGroup.has_value());
  const auto& group = *out->MultiIpAddressGroup;
  EXPECT_EQ(group.MultiIpAddressGroupId, "mipag-1");
  EXPECT_EQ(group.Status, "pending");
  // The self-closing element decodes to an empty string, not to an unset member.
  EXPECT_EQ(group.Description, "");
  // The creation time is the service's text: a form no parser knows must not fail the create.
  EXPECT_EQ(group.CreateTime, "2024/01/02 03:04:05 JST");
  ASSERT_EQ(group.InstancesSet->size(), 1u);
  EXPECT_EQ((*group.InstancesSet)[0].InstanceId, "web01");
  EXPECT_EQ((*group.InstancesSet)[0].InstanceUniqueId, "i-1");
  ASSERT_TRUE(group.MultiIpAddressNetwork.has_value());
  EXPECT_EQ(group.MultiIpAddressNetwork->DefaultGateway, "203.0.113.1");
  EXPECT_EQ(group.MultiIpAddressNetwork->SubnetMask, "255.255.255.0");
  // The second address stands in an upper-case ITEM element, so a size of 2 shows that the case of
  // the element name does not matter.
  ASSERT_EQ(group.MultiIpAddressNetwork->IpAddressesSet->size(), 2u);
  EXPECT_EQ((*group.MultiIpAddressNetwork->IpAddressesSet)[1].IpAddress, "203.0.113.11");
}

// Keeps apart two states that callers can tell from each other: an element that is there but empty
// gives an empty list, and an element that is not there leaves the member unset.
TEST(MultiIpAddressGroupsResponse, CreateAnswerWithEmptyOrMissingParts) {
  const auto in = NewGroup();
  const auto empty =
      ClientAnswering(R"(<R><multiIpAddressGroup><multiIpAddressGroupId>m</multiIpAddressGroupId>
    <instancesSet/><multiIpAddressNetwork><ipAddressesSet>
    </ipAddressesSet></multiIpAddressNetwork></multiIpAddressGroup></R>)")
          .CreateMultiIpAddressGroup(kCtx, &in);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  const auto& group = *empty->MultiIpAddressGroup;
  ASSERT_TRUE(group.InstancesSet.has_value());
  EXPECT_TRUE(group.InstancesSet->empty());
  // The element holds nothing but a line break and spaces, which must count as no entries rather
  // than as text or a failure.
  ASSERT_TRUE(group.MultiIpAddressNetwork->IpAddressesSet.has_value());
  EXPECT_TRUE(group.MultiIpAddressNetwork->IpAddressesSet->empty());
  // The answer has no createTime element, so the member stays unset.
  EXPECT_FALSE(group.CreateTime.has_value());

  // No group in the answer: it decodes, and the caller finds no ID.
  const auto bare =
      ClientAnswering("<R><requestId>r</requestId></R>").CreateMultiIpAddressGroup(kCtx, &in);
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_FALSE(bare->MultiIpAddressGroup.has_value());
}

TEST(MultiIpAddressGroupsResponse, DescribeWholeAnswer) {
  const auto out = ClientAnswering(R"(<R>
  <multiIpAddressGroupsSet>
    <item>
      <multiIpAddressGroupId>mipag-1</multiIpAddressGroupId>
      <createTime>yesterday</createTime>
      <status> available</status>
      <instancesSet><item><instanceId>web01</instanceId></item><other/></instancesSet>
      <multiIpAddressNetwork><defaultGateway>203.0.113.1</defaultGateway>
        <ipAddressesSet><item><ipAddress>203.0.113.10</ipAddress></item><x><ipAddress>no</ipAddress></x></ipAddressesSet>
      </multiIpAddressNetwork>
    </item>
    <member><multiIpAddressGroupId>skipped</multiIpAddressGroupId></member>
  </multiIpAddressGroupsSet>
  <MULTIIPADDRESSGROUPSSET><ITEM><multiIpAddressGroupId>mipag-2</multiIpAddressGroupId>
    <multiIpAddressNetwork><subnetMask>255.255.255.0</subnetMask></multiIpAddressNetwork></ITEM></MULTIIPADDRESSGROUPSSET>
  <REQUESTID>r</REQUESTID>
</R>)")
                       .DescribeMultiIpAddressGroups(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The answer spells this element REQUESTID.
  EXPECT_EQ(out->RequestId, "r");
  // The list element occurs twice, the second time in upper case, and the items of both are joined
  // in order: mipag-1 from the first, mipag-2 from the second. The "member" entry between them is
  // not an item and is passed over, which makes 2 and not 3.
  ASSERT_EQ(out->MultiIpAddressGroupsSet->size(), 2u);
  const auto& first = (*out->MultiIpAddressGroupsSet)[0];
  EXPECT_EQ(first.CreateTime, "yesterday");  // the service's text, not a time
  // The leading space is kept: text values are not trimmed.
  EXPECT_EQ(first.Status, " available");
  // The "other" element beside the item adds no entry.
  ASSERT_EQ(first.InstancesSet->size(), 1u);
  EXPECT_FALSE((*first.InstancesSet)[0].InstanceUniqueId.has_value());
  // The address "no" sits in an element named x, so it is skipped like any entry that is not an
  // item.
  ASSERT_EQ(first.MultiIpAddressNetwork->IpAddressesSet->size(), 1u);
  EXPECT_EQ((*first.MultiIpAddressNetwork->IpAddressesSet)[0].IpAddress, "203.0.113.10");
  const auto& second = (*out->MultiIpAddressGroupsSet)[1];
  EXPECT_EQ(second.MultiIpAddressGroupId, "mipag-2");
  // The second group has a network with only a subnet mask. The network is therefore present while
  // its address list is unset, not empty.
  EXPECT_FALSE(second.MultiIpAddressNetwork->IpAddressesSet.has_value());
  EXPECT_FALSE(second.InstancesSet.has_value());

  const auto empty =
      ClientAnswering("<R><multiIpAddressGroupsSet/></R>").DescribeMultiIpAddressGroups(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(empty->MultiIpAddressGroupsSet.has_value());
  EXPECT_TRUE(empty->MultiIpAddressGroupsSet->empty());
}

// Covers three forms of acknowledgement: a word in mixed case, a digit, and an answer with no
// body.
TEST(MultiIpAddressGroupsResponse, Acknowledgements) {
  IncreaseMultiIpAddressCountInput inc;
  inc.IpAddressCount = 1;
  inc.MultiIpAddressGroupId = "m";
  // "True" with a capital letter is read as a Boolean, as "0" is further down; kGroupBadAnswers
  // holds forms that are refused.
  const auto increased =
      ClientAnswering("<R><return>True</return></R>").IncreaseMultiIpAddressCount(kCtx, &inc);
  ASSERT_TRUE(increased.has_value()) << increased.error().message();
  EXPECT_EQ(increased->Return, true);

  DeleteMultiIpAddressGroupInput del;
  del.MultiIpAddressGroupId = "m";
  const auto deleted =
      ClientAnswering("<R><return>0</return></R>").DeleteMultiIpAddressGroup(kCtx, &del);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  EXPECT_EQ(deleted->Return, false);

  ReleaseMultiIpAddressesInput rel;
  // The required list must be present to pass validation, or the call would fail before it reached
  // the answer under test.
  rel.IpAddress.emplace();
  rel.MultiIpAddressGroupId = "m";
  // An empty body is a success with nothing filled in, so Return is unset, which is not the same
  // as false.
  const auto released = ClientAnswering("").ReleaseMultiIpAddresses(kCtx, &rel);
  ASSERT_TRUE(released.has_value()) << released.error().message();
  EXPECT_FALSE(released->Return.has_value());
}

// CreateOne and ModifyOne have the function shape that the rows of kGroupBadAnswers take, so a row
// can simply name them.
Status CreateOne(const Client& c) {
  const auto in = NewGroup();
  return Drop(c.CreateMultiIpAddressGroup(kCtx, &in));
}

// The ID is the one required member, so this is the smallest input that gets past validation.
Status ModifyOne(const Client& c) {
  ModifyMultiIpAddressGroupAttributeInput in;
  in.MultiIpAddressGroupId = "m";
  return Drop(c.ModifyMultiIpAddressGroupAttribute(kCtx, &in));
}

// Part of the error text for a return element that holds no readable Boolean, shared by the two
// rows that provoke it.
constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// An empty return element is an error, unlike a missing one, which leaves the member unset. The
// last row closes the outer element while two inner ones are still open; that is not well-formed
// XML, and the create must fail rather than hand back half a group.
const BadAnswerCase kGroupBadAnswers[] = {
    {"CreateReturnEmpty", CreateOne, "<R><return/></R>", kNotBool},
    {"ModifyReturnWord", ModifyOne, "<R><return>yes</return></R>", kNotBool},
    {"CreateGroupCutShort", CreateOne, "<R><multiIpAddressGroup><instancesSet></R>", ""},
};

INSTANTIATE_TEST_SUITE_P(MultiIpAddressGroups, StorageBadAnswer,
                         ::testing::ValuesIn(kGroupBadAnswers), CaseName<BadAnswerCase>);

// ---- waiters ----

// One group per status (nullptr: a group without status).
DescribeMultiIpAddressGroupsOutput Groups(std::initializer_list<const char*> statuses) {
  DescribeMultiIpAddressGroupsOutput out;
  // The list is created even when no status is given, so Groups({}) holds an empty list while a
  // default output holds none. The deleted acceptor decides differently on the two.
  out.MultiIpAddressGroupsSet.emplace();
  for (const char* s : statuses) {
    MultiIpAddressGroupsSet g;
    // The null check is needed because a string must not be built from a null pointer; skipping
    // the assignment leaves the status unset.
    if (s) g.Status = s;
    out.MultiIpAddressGroupsSet->push_back(g);
  }
  return out;
}

using Acceptor = Result<bool> (*)(const Context&, const DescribeMultiIpAddressGroupsInput&,
                                  const DescribeMultiIpAddressGroupsOutput*, const Error*);

// The two decisions a row can expect. An acceptor that returns an error fits neither, and Decide
// fails on it.
enum class Want { kSuccess, kRetry };

// One poll as an acceptor sees it. Each row fills either the output or the error, never both.
struct AcceptorCase {
  const char* name;
  Acceptor acceptor;
  std::optional<DescribeMultiIpAddressGroupsOutput> output;  // nullopt: the poll failed
  std::optional<Error> err;
  Want want;
};

// Printed by its name, as the shared cases are (family_fixture_test.h).
void PrintTo(const AcceptorCase& c, std::ostream* os) {
  *os << c.name;
}

// A service error with a code, in contrast to kNoApi below. Both acceptors must poll again on
// either of them.
const Error kNotFound =
    errors::MakeApiError("Client.InvalidParameterNotFound.MultiIpAddressGroupId", "gone");
const Error kNoApi = kCut;

// Adds nothing to the base class; it gives these cases a suite of their own, since their parameter
// type differs from that of the shared suites.
class GroupWaiterAcceptors : public ::testing::TestWithParam<AcceptorCase> {};

TEST_P(GroupWaiterAcceptors, Decide) {
  const auto& c = GetParam();
  // An unset optional becomes a null pointer, and a set one the address of the value inside the
  // parameter, which outlives the call.
  const auto got = c.acceptor(kCtx, DescribeMultiIpAddressGroupsInput{},
                              c.output ? &*c.output : nullptr, c.err ? &*c.err : nullptr);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // The acceptor answers whether to poll again, so true stands for a retry and false for the end
  // of the wait.
  EXPECT_EQ(*got, c.want == Want::kRetry);
}

// The declared type makes the build fail if a state function's signature moves away from Acceptor.
constexpr Acceptor kAvailable = multiIpAddressGroupAvailableStateRetryable;
constexpr Acceptor kDeleted = multiIpAddressGroupDeletedStateRetryable;

// Available needs at least one status and every status given to be exactly "available". One
// "available" beside a group without status therefore succeeds, while a lone group without status,
// an empty list or "Available" is polled again. Deleted succeeds only on a list that is present
// and empty; an output without the list, and even the not-found error, lead to another poll.
INSTANTIATE_TEST_SUITE_P(
    MultiIpAddressGroups, GroupWaiterAcceptors,
    ::testing::Values(
        AcceptorCase{
            "AvailableAll", kAvailable, Groups({"available", "available"}), {}, Want::kSuccess},
        AcceptorCase{
            "AvailableThenPending", kAvailable, Groups({"available", "pending"}), {}, Want::kRetry},
        AcceptorCase{
            "PendingThenAvailable", kAvailable, Groups({"pending", "available"}), {}, Want::kRetry},
        AcceptorCase{"AvailableCapitalA", kAvailable, Groups({"Available"}), {}, Want::kRetry},
        // A group without status adds nothing to the projection, as in every waiter path.
        AcceptorCase{"AvailableBesideNoStatus",
                     kAvailable,
                     Groups({"available", nullptr}),
                     {},
                     Want::kSuccess},
        AcceptorCase{"AvailableOnlyNoStatus", kAvailable, Groups({nullptr}), {}, Want::kRetry},
        AcceptorCase{"AvailableEmptyList", kAvailable, Groups({}), {}, Want::kRetry},
        AcceptorCase{
            "AvailableNoList", kAvailable, DescribeMultiIpAddressGroupsOutput{}, {}, Want::kRetry},
        AcceptorCase{"AvailableNotFound", kAvailable, {}, kNotFound, Want::kRetry},
        AcceptorCase{"AvailableNotAnApiError", kAvailable, {}, kNoApi, Want::kRetry},
        AcceptorCase{"DeletedEmptyList", kDeleted, Groups({}), {}, Want::kSuccess},
        AcceptorCase{
            "DeletedNoList", kDeleted, DescribeMultiIpAddressGroupsOutput{}, {}, Want::kRetry},
        AcceptorCase{"DeletedStillListed", kDeleted, Groups({"deleting"}), {}, Want::kRetry},
        AcceptorCase{"DeletedNotFound", kDeleted, {}, kNotFound, Want::kRetry},
        AcceptorCase{"DeletedNotAnApiError", kDeleted, {}, kNoApi, Want::kRetry}),
    [](const auto& info) { return std::string(info.param.name); });

// The describe stand-in; every poll must name the group mipag-1.
struct Script
    : ScriptedPolls<DescribeMultiIpAddressGroupsInput, DescribeMultiIpAddressGroupsOutput> {
  // The answers are taken by value and moved into the base, so a test can pass them as a braced
  // list. The check looks for a null input first because it then dereferences the pointer, and it
  // accepts exactly one ID.
  Script(std::vector<Result<DescribeMultiIpAddressGroupsOutput>> a)
      : ScriptedPolls{std::move(a), [](const DescribeMultiIpAddressGroupsInput* in) {
                        return in && in->MultiIpAddressGroupId == Strings({"mipag-1"});
                      }} {}
};

// The ID must stay the same as in Script's check; change both together.
DescribeMultiIpAddressGroupsInput One() {
  DescribeMultiIpAddressGroupsInput in;
  in.MultiIpAddressGroupId = Strings({"mipag-1"});
  return in;
}

TEST(MultiIpAddressGroupWaiters, DefaultsAndTimeOutTexts) {
  Script pending{{Groups({"pending"})}};
  const MultiIpAddressGroupAvailableWaiter available(pending.Api());
  EXPECT_EQ(available.options().MinDelay, seconds(20));
  EXPECT_EQ(available.options().MaxDelay, seconds(120));
  // A maximum wait shorter than MinDelay leaves room for one poll only.
  const auto timed_out = available.WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(timed_out.has_value());
  // No poll error is added to the text, because the poll itself worked and merely showed a group
  // that was still pending.
  EXPECT_EQ(timed_out.error().message(),
            "exceeded max wait time for MultiIpAddressGroupAvailable waiter");
  EXPECT_EQ(pending.polls, 1);

  Script listed{{Groups({"deleting"})}};
  const MultiIpAddressGroupDeletedWaiter deleted(listed.Api());
  EXPECT_EQ(deleted.options().MinDelay, seconds(20));
  EXPECT_EQ(deleted.options().MaxDelay, seconds(120));
  const auto still = deleted.WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(still.has_value());
  EXPECT_EQ(still.error().message(),
            "exceeded max wait time for MultiIpAddressGroupDeleted waiter");

  const auto zero = deleted.WaitForOutput(kCtx, One(), seconds(0));
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "maximum wait time for waiter must be greater than zero");
  // Still 1 from the wait before: a maximum wait of zero is refused before any poll is sent.
  EXPECT_EQ(listed.polls, 1);

  // Both poll on through what may pass, so a time-out after it names it: a cut connection or an
  // answer without the group list does not read as a slow group.
  Script refused{{std::unexpected(kNoApi)}};
  // The waiter is a temporary that lives to the end of the full expression, and so through the
  // whole wait.
  const auto after_available =
      MultiIpAddressGroupAvailableWaiter(refused.Api()).WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(after_available.has_value());
  EXPECT_EQ(after_available.error().message(),
            "exceeded max wait time for MultiIpAddressGroupAvailable waiter, last poll error: " +
                kNoApi.message());
  // This poll succeeds, but its output has no list. The deleted waiter cannot take that as proof
  // that the group is gone, so it goes on and keeps the reason for the time-out text.
  Script unlisted{{DescribeMultiIpAddressGroupsOutput{}}};
  const auto after_deleted =
      MultiIpAddressGroupDeletedWaiter(unlisted.Api()).WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(after_deleted.has_value());
  EXPECT_EQ(after_deleted.error().message(),
            "exceeded max wait time for MultiIpAddressGroupDeleted waiter, last poll error: the "
            "answer holds no multiIpAddressGroupsSet element");
}

TEST(MultiIpAddressGroupWaiters, DeletedOnlyOnAnEmptyList) {
  // What may pass is polled again: only a list without the group ends the wait.
  Script s{{Groups({"deleting"}), std::unexpected(kThrottled), std::unexpected(kNoApi), Groups({})}};
  // With the default MinDelay of 20 seconds, the three pauses between four polls would need at
  // least 60 seconds and overrun the 30 allowed here, so the option shortens the delays.
  const auto out = MultiIpAddressGroupDeletedWaiter(
                       s.Api(), {ShortDelays<MultiIpAddressGroupDeletedWaiterOptions>})
                       .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The result has two layers: the line above checks that the wait did not fail, and this one that
  // it carries the output of the last poll.
  ASSERT_TRUE(out->has_value());
  EXPECT_TRUE((*out)->MultiIpAddressGroupsSet->empty());
  // All four scripted results were used, so neither the throttling error nor the cut connection
  // ended the wait early.
  EXPECT_EQ(s.polls, 4);
}

}  // namespace multiipaddressgroups_response_test
}  // namespace skelvane::sdk::computing::family_test
