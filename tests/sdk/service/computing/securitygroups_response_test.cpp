// Response side of the security-group operations (a whole description with its nested rule,
// member and range lists, the acknowledgements and registrations, failing values) and the two
// security-group waiters: their acceptors, and their loop over a stand-in client.
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_securitygroups.h"
#include "sdk/service/computing/types/securitygroups.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace securitygroups_response_test {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Of the two groups in this document, the first exercises the matching rules, while the second
// holds almost nothing and shows which members stay unset.
TEST(SecurityGroupsResponse, DescribeWholeAnswer) {
  // Names match in any case; two ipPermissions (and two securityGroupInfo) elements add up;
  // unknown elements and non-item children are skipped at every depth; a second groupName
  // replaces the first.
  const auto out = ClientAnswering(R"(<?xml version="1.0"?>
<DescribeSecurityGroupsResponse xmlns="urn:x">
  <requestId>r-1</requestId>
  <securityGroupInfo>
    <item>
      <ownerId>100000000001</ownerId>
      <groupName>first</groupName>
      <GROUPNAME>web</GROUPNAME>
      <groupDescription/>
      <groupStatus>applied</groupStatus>
      <groupLogLimit>1000</groupLogLimit>
      <groupRuleLimit>-1</groupRuleLimit>
      <groupLogFilterNetBios>True</groupLogFilterNetBios>
      <GroupLogFilterBroadcast>FALSE</GroupLogFilterBroadcast>
      <availabilityZone>jp-east-11a</availabilityZone>
      <ipPermissions>
        <item>
          <ipProtocol>TCP</ipProtocol><fromPort>22</fromPort><toPort>22</toPort>
          <inOut>IN</inOut><description>ssh</description>
          <addDatetime>2024-05-01T12:30:00Z</addDatetime>
          <ipRanges>
            <item><cidrIp>10.0.0.0/16</cidrIp></item>
            <item><CIDRIP>192.168.1.0/24</CIDRIP></item>
          </ipRanges>
          <groups/>
        </item>
      </ipPermissions>
      <extra><groupName>ignored</groupName></extra>
      <ipPermissions>
        <item>
          <ipProtocol>ANY</ipProtocol><inOut>OUT</inOut>
          <groups>
            <item><groupName>db</groupName><userId>100000000001</userId></item>
            <item><groupName>lb</groupName></item>
          </groups>
        </item>
      </ipPermissions>
      <instancesSet><item><instanceId>web01</instanceId></item></instancesSet>
      <instanceUniqueIdsSet><item><instanceUniqueId>i-1</instanceUniqueId></item></instanceUniqueIdsSet>
      <routerSet>
        <member><routerId>skipped</routerId></member>
        <item><routerId>rtr-1</routerId><routerName>edge</routerName></item>
      </routerSet>
      <vpnGatewaySet>
        <item><ULMIXVPNGATEWAYNAME>vpn-a</ULMIXVPNGATEWAYNAME><VpnGatewayId>vgw-1</VpnGatewayId>
          <state>ignored</state></item>
      </vpnGatewaySet>
    </item>
  </securityGroupInfo>
  <SecurityGroupInfo><item><groupName>db</groupName><ipPermissions/></item></SecurityGroupInfo>
</DescribeSecurityGroupsResponse>)")
                       .DescribeSecurityGroups(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  ASSERT_EQ(out->SecurityGroupInfo->size(), 2u);

  const SecurityGroupInfo& web = (*out->SecurityGroupInfo)[0];
  // The item holds groupName twice and the later GROUPNAME wins over first. The groupName inside
  // the unknown extra element comes later still, but is skipped with its parent and must not
  // replace web.
  EXPECT_EQ(web.GroupName, "web");
  EXPECT_EQ(web.OwnerId, "100000000001");
  EXPECT_EQ(web.GroupDescription, "");  // present and empty
  EXPECT_EQ(web.GroupStatus, "applied");
  EXPECT_EQ(web.GroupLogLimit, 1000);
  EXPECT_EQ(web.GroupRuleLimit, -1);
  EXPECT_EQ(web.GroupLogFilterNetBios, true);
  EXPECT_EQ(web.GroupLogFilterBroadcast, false);
  EXPECT_EQ(web.AvailabilityZone, "jp-east-11a");

  ASSERT_EQ(web.IpPermissions->size(), 2u);  // from both ipPermissions elements, in order
  const IpPermissions& ssh = (*web.IpPermissions)[0];
  EXPECT_EQ(ssh.IpProtocol, "TCP");
  EXPECT_EQ(ssh.FromPort, 22);
  EXPECT_EQ(ssh.ToPort, 22);
  EXPECT_EQ(ssh.InOut, "IN");
  EXPECT_EQ(ssh.Description, "ssh");
  EXPECT_EQ(ssh.AddDatetime->Instant, At(2024, 5, 1, hours(12), minutes(30), seconds(0)));
  ASSERT_EQ(ssh.IpRanges->size(), 2u);
  EXPECT_EQ((*ssh.IpRanges)[0].CidrIp, "10.0.0.0/16");
  EXPECT_EQ((*ssh.IpRanges)[1].CidrIp, "192.168.1.0/24");
  // An empty groups element gives a list that is set and empty. The second rule has no ipRanges or
  // fromPort element, so those members stay unset; callers can tell the two apart.
  ASSERT_TRUE(ssh.Groups.has_value());
  EXPECT_TRUE(ssh.Groups->empty());
  const IpPermissions& peers = (*web.IpPermissions)[1];
  EXPECT_EQ(peers.InOut, "OUT");
  EXPECT_FALSE(peers.FromPort.has_value());
  EXPECT_FALSE(peers.IpRanges.has_value());
  ASSERT_EQ(peers.Groups->size(), 2u);
  EXPECT_EQ((*peers.Groups)[0].GroupName, "db");
  EXPECT_EQ((*peers.Groups)[0].UserId, "100000000001");
  EXPECT_EQ((*peers.Groups)[1].GroupName, "lb");
  EXPECT_FALSE((*peers.Groups)[1].UserId.has_value());

  EXPECT_EQ((*web.InstancesSet)[0].InstanceId, "web01");
  EXPECT_EQ((*web.InstanceUniqueIdsSet)[0].InstanceUniqueId, "i-1");
  // routerSet has two children, but the one named member is not an item, so its routerId must not
  // appear and one router is left.
  ASSERT_EQ(web.RouterSet->size(), 1u);
  EXPECT_EQ((*web.RouterSet)[0].RouterId, "rtr-1");
  EXPECT_EQ((*web.RouterSet)[0].RouterName, "edge");
  ASSERT_EQ(web.VpnGatewaySet->size(), 1u);
  EXPECT_EQ((*web.VpnGatewaySet)[0].UlmixVpnGatewayName, "vpn-a");
  EXPECT_EQ((*web.VpnGatewaySet)[0].VpnGatewayId, "vgw-1");

  // The second group comes from a separate element spelled SecurityGroupInfo, which shows that
  // repeated lists are appended in document order and not overwritten.
  const SecurityGroupInfo& db = (*out->SecurityGroupInfo)[1];
  EXPECT_EQ(db.GroupName, "db");
  ASSERT_TRUE(db.IpPermissions.has_value());
  EXPECT_TRUE(db.IpPermissions->empty());
  EXPECT_FALSE(db.InstancesSet.has_value());
  EXPECT_FALSE(db.GroupStatus.has_value());
}

// Keeps an absent list apart from an empty one. The deleted waiter depends on this difference: an
// empty listing means the group is gone, whereas an answer without the list makes it poll again.
TEST(SecurityGroupsResponse, ListingAbsentOrEmpty) {
  const auto absent =
      ClientAnswering("<R><requestId>r</requestId></R>").DescribeSecurityGroups(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->SecurityGroupInfo.has_value());

  const auto empty = ClientAnswering("<R><securityGroupInfo>\n</securityGroupInfo></R>")
                         .DescribeSecurityGroups(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(empty->SecurityGroupInfo.has_value());
  EXPECT_TRUE(empty->SecurityGroupInfo->empty());
}

// A zone offset is taken off to reach UTC: 12:30 at +09:00 is 03:30 UTC. Fractions are kept down
// to the nanosecond, so .123456789 must survive whole, with no rounding to milliseconds.
TEST(SecurityGroupsResponse, RuleTimeForms) {
  const struct {
    const char* text;
    SysTime want;
  } cases[] = {
      {"2024-05-01T12:30:00Z", At(2024, 5, 1, hours(12), minutes(30), seconds(0))},
      {"2024-05-01T12:30:00.5",
       At(2024, 5, 1, hours(12), minutes(30), seconds(0)) + milliseconds(500)},  // taken as UTC
      {"2024-05-01T12:30:00+09:00", At(2024, 5, 1, hours(3), minutes(30), seconds(0))},
      {"2024-05-01T12:30:00.123456789+09:00",
       At(2024, 5, 1, hours(3), minutes(30), seconds(0)) + std::chrono::nanoseconds(123456789)},
  };
  for (const auto& c : cases) {
    const auto out =
        ClientAnswering(
            std::string("<R><securityGroupInfo><item><ipPermissions><item><addDatetime>") + c.text +
            "</addDatetime></item></ipPermissions></item></securityGroupInfo></R>")
            .DescribeSecurityGroups(kCtx);
    ASSERT_TRUE(out.has_value()) << c.text << ": " << out.error().message();
    EXPECT_EQ((*(*out->SecurityGroupInfo)[0].IpPermissions)[0].AddDatetime->Instant, c.want)
        << c.text;
  }
}

// Each call gets a short document as its answer and sets the members that its operation requires;
// without them validation would fail the call before the answer is read.
TEST(SecurityGroupsResponse, AcknowledgementsAndRegistrations) {
  DeleteSecurityGroupInput del;
  del.GroupName = "web";
  const auto deleted = ClientAnswering("<R><requestId>r</requestId><return>true</return></R>")
                           .DeleteSecurityGroup(kCtx, &del);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  EXPECT_EQ(deleted->RequestId, "r");
  EXPECT_EQ(deleted->Return, true);

  UpdateSecurityGroupInput update;
  update.GroupName = "web";
  const auto updated =
      ClientAnswering("<R><RETURN>0</RETURN></R>").UpdateSecurityGroup(kCtx, &update);
  ASSERT_TRUE(updated.has_value()) << updated.error().message();
  EXPECT_EQ(updated->Return, false);

  CreateSecurityGroupInput create;
  create.GroupName = "web";
  const auto created =
      ClientAnswering("<R><requestId>r</requestId></R>").CreateSecurityGroup(kCtx, &create);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  // An acknowledgement without a return element leaves Return unset instead of false, so a caller
  // can tell a missing value from a negative one.
  EXPECT_FALSE(created->Return.has_value());

  DescribeSecurityActivitiesInput activities;
  activities.GroupName = "web";
  const auto log =
      ClientAnswering("<R><groupName>web</groupName><log>line one\n  line two\n</log></R>")
          .DescribeSecurityActivities(kCtx, &activities);
  ASSERT_TRUE(log.has_value()) << log.error().message();
  EXPECT_EQ(log->GroupName, "web");
  // Log text is kept exactly: the inner indentation and the final line break must survive, unlike
  // the blanks and stray text inside lists, which are passed over.
  EXPECT_EQ(log->Log, "line one\n  line two\n");

  DeregisterInstancesFromSecurityGroupInput dereg;
  dereg.GroupName = "web";
  dereg.InstanceId = Strings({"web01", "web02"});
  const auto left = ClientAnswering(R"(<R><instancesSet>
      text <item><instanceId>web01</instanceId></item> between
      <item><InstanceId>web02</InstanceId></item></instancesSet></R>)")
                        .DeregisterInstancesFromSecurityGroup(kCtx, &dereg);
  ASSERT_TRUE(left.has_value()) << left.error().message();
  ASSERT_EQ(left->InstancesSet->size(), 2u);
  EXPECT_EQ((*left->InstancesSet)[1].InstanceId, "web02");

  UlmixRegisterRoutersWithSecurityGroupInput routers;
  routers.GroupName = "web";
  const auto none =
      ClientAnswering("<R><routerSet/></R>").UlmixRegisterRoutersWithSecurityGroup(kCtx, &routers);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  ASSERT_TRUE(none->RouterSet.has_value());
  EXPECT_TRUE(none->RouterSet->empty());
  const auto two = ClientAnswering(
                       "<R><routerSet><item><routerId>a</routerId></item>"
                       "<item><routerName>b</routerName></item></routerSet></R>")
                       .UlmixRegisterRoutersWithSecurityGroup(kCtx, &routers);
  ASSERT_TRUE(two.has_value()) << two.error().message();
  ASSERT_EQ(two->RouterSet->size(), 2u);
  EXPECT_EQ((*two->RouterSet)[0].RouterId, "a");
  EXPECT_EQ((*two->RouterSet)[1].RouterName, "b");

  UlmixDeregisterVpnGatewaysFromSecurityGroupInput vpn;
  vpn.GroupName = "web";
  const auto gw = ClientAnswering(
                      "<R><vpnGatewaySet><item><vpnGatewayId>vgw-1</vpnGatewayId>"
                      "<ulmixVpnGatewayName/></item></vpnGatewaySet></R>")
                      .UlmixDeregisterVpnGatewaysFromSecurityGroup(kCtx, &vpn);
  ASSERT_TRUE(gw.has_value()) << gw.error().message();
  EXPECT_EQ((*gw->VpnGatewaySet)[0].VpnGatewayId, "vgw-1");
  EXPECT_EQ((*gw->VpnGatewaySet)[0].UlmixVpnGatewayName, "");
}

// Answers with status 400 and an error document. The call must fail with an ApiError that carries
// the code from the document, because kNotFound below, which ends the deleted wait, is built with
// the same code.
TEST(SecurityGroupsResponse, NotFoundIsAnApiError) {
  DescribeSecurityGroupsInput in;
  in.GroupName = Strings({"nosuch"});
  const auto out =
      ClientAnswering(
          "<Response><Errors><Error><Code>Client.InvalidParameterNotFound.SecurityGroup</Code>"
          "<Message>gone</Message></Error></Errors><RequestID>r</RequestID></Response>",
          400)
          .DescribeSecurityGroups(kCtx, &in);
  ASSERT_FALSE(out.has_value());
  const ApiError* api = errors::as<ApiError>(out.error());
  ASSERT_NE(api, nullptr) << out.error().message();
  EXPECT_EQ(api->Code, "Client.InvalidParameterNotFound.SecurityGroup");
}

Status DescribeAll(const Client& c) {
  return Drop(c.DescribeSecurityGroups(kCtx));
}

// The group name is set so that validation passes and the bad answer is actually read; DescribeAll
// needs no input at all.
Status DeleteWeb(const Client& c) {
  DeleteSecurityGroupInput in;
  in.GroupName = "web";
  return Drop(c.DeleteSecurityGroup(kCtx, &in));
}

// Shared pieces of the expected error texts. The Boolean one covers both yes and an empty element,
// while True, FALSE and 0 decode without error in the tests above.
constexpr const char* kNotBool = "expected Boolean to be of type *bool";
constexpr const char* kNotTime = "unable to parse time string, ";

// These are macros, not functions, because they rely on adjacent string literals being joined at
// compile time; the argument must therefore be a literal or a run of literals. RULE nests its text
// in one rule of one group, and both names are dropped right after the table.
#define GROUP(inner) "<R><securityGroupInfo><item>" inner "</item></securityGroupInfo></R>"
#define RULE(inner) GROUP("<ipPermissions><item>" inner "</item></ipPermissions>")

// Each entry pairs a call and a broken answer with a piece of the error text to expect. One bad
// value fails the whole answer, even when earlier ones were fine: in FromPortInSecondRule the port
// 22 decodes and http in the next rule still ends the call. ToPortPast32Bits uses 2147483648, one
// more than the largest signed 32-bit number.
const BadAnswerCase kSecurityGroupBadAnswers[] = {
    {"LogLimitEmpty", DescribeAll, GROUP("<groupLogLimit/>"), "invalid syntax"},
    {"LogLimitLeadingBlank", DescribeAll, GROUP("<groupLogLimit> 100</groupLogLimit>"), " 100"},
    // Two to the power 32, plus 1, does not fit: it fails rather than being cut down to 1.
    {"RuleLimitPast32Bits", DescribeAll, GROUP("<groupRuleLimit>4294967297</groupRuleLimit>"),
     "out of range"},
    {"RuleLimitTwentyNines", DescribeAll,
     GROUP("<groupRuleLimit>99999999999999999999</groupRuleLimit>"), "out of range"},
    {"NetBiosYes", DescribeAll, GROUP("<groupLogFilterNetBios>yes</groupLogFilterNetBios>"),
     kNotBool},
    {"BroadcastEmpty", DescribeAll, GROUP("<groupLogFilterBroadcast/>"), kNotBool},
    {"RuleTimeSlashes", DescribeAll, RULE("<addDatetime>2024/05/01 12:30</addDatetime>"), kNotTime},
    {"FromPortInSecondRule", DescribeAll,
     GROUP("<ipPermissions><item><fromPort>22</fromPort></item>"
           "<item><fromPort>http</fromPort></item></ipPermissions>"),
     "http"},
    {"ToPortPast32Bits", DescribeAll, RULE("<toPort>2147483648</toPort>"), "out of range"},
    {"DeleteReturnEmpty", DeleteWeb, "<R><requestId>r</requestId><return></return></R>", kNotBool},
    {"DeleteReturnYes", DeleteWeb, "<R><return>yes</return></R>", kNotBool},
    {"DescribeCutOff", DescribeAll, "<R><securityGroupInfo><item><groupName>web</groupName>", ""},
};

#undef RULE
#undef GROUP

INSTANTIATE_TEST_SUITE_P(SecurityGroups, StorageBadAnswer,
                         ::testing::ValuesIn(kSecurityGroupBadAnswers), CaseName<BadAnswerCase>);

// ---- waiters ----

// One group per status (nullptr: a group without status).
DescribeSecurityGroupsOutput Groups(std::initializer_list<const char*> statuses) {
  DescribeSecurityGroupsOutput out;
  // The list is set before the loop so that Groups({}) gives an empty listing. A default
  // DescribeSecurityGroupsOutput has no list at all, and the acceptor cases need both forms.
  out.SecurityGroupInfo.emplace();
  for (const char* s : statuses) {
    SecurityGroupInfo g;
    g.GroupName = "web";
    // The test for null is needed: building a string from a null pointer is undefined behaviour.
    if (s) g.GroupStatus = s;
    out.SecurityGroupInfo->push_back(g);
  }
  return out;
}

using Acceptor = Result<bool> (*)(const Context&, const DescribeSecurityGroupsInput&,
                                  const DescribeSecurityGroupsOutput*, const Error*);

// How the result of an acceptor is read: false for kSuccess, which ends the wait, true for kRetry,
// which polls again, and an error for kFail.
enum class Want { kSuccess, kRetry, kFail };

// Holds one poll outcome and the verdict it should get. Each row sets either output or err and
// leaves the other unset. In a row, {} in the output place means no output, while
// DescribeSecurityGroupsOutput{} means an answer that lacks the list.
struct AcceptorCase {
  const char* name;
  Acceptor acceptor;
  std::optional<DescribeSecurityGroupsOutput> output;  // nullopt: the poll failed with `err`
  std::optional<Error> err;
  Want want;
};

// Printed by its name, as the shared cases are (family_fixture_test.h).
void PrintTo(const AcceptorCase& c, std::ostream* os) {
  *os << c.name;
}

// Carries the code that the not-found answer above decodes to, so the waiters are tested with the
// error such a reply gives.
const Error kNotFound =
    errors::MakeApiError("Client.InvalidParameterNotFound.SecurityGroup", "gone");
// An API error with a code other than not-found, next to kNoApi, a failure that is no API error.
// The applied waiter treats the two differently: it ends at once on kAuth but polls on after
// kNoApi.
const Error kAuth = kDenied;
const Error kNoApi = kCut;

class SecurityGroupWaiterAcceptors : public ::testing::TestWithParam<AcceptorCase> {};

TEST_P(SecurityGroupWaiterAcceptors, Decide) {
  const auto& c = GetParam();
  // The acceptor takes plain pointers, and null stands for the side that did not happen, so an
  // unset optional has to become null and must not be dereferenced.
  const auto got = c.acceptor(kCtx, DescribeSecurityGroupsInput{}, c.output ? &*c.output : nullptr,
                              c.err ? &*c.err : nullptr);
  if (c.want == Want::kFail) {
    EXPECT_FALSE(got.has_value());
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, c.want == Want::kRetry);
}

constexpr Acceptor kApplied = securityGroupAppliedStateRetryable;
constexpr Acceptor kDeleted = securityGroupDeletedStateRetryable;

// The applied rows ask for at least one status and for each status present to read exactly
// applied. Groups without a status are passed over, so {nullptr, "applied"} succeeds but {nullptr}
// alone polls again; Applied with a capital does not match. The deleted rows succeed on the
// not-found error or on an empty list. The applied acceptor asks for a retry even on kAuth and
// kNotFound; the waiter itself ends the wait on those, as a later test shows.
INSTANTIATE_TEST_SUITE_P(
    SecurityGroups, SecurityGroupWaiterAcceptors,
    ::testing::Values(
        AcceptorCase{"AppliedAll", kApplied, Groups({"applied", "applied"}), {}, Want::kSuccess},
        AcceptorCase{
            "AppliedOneApplying", kApplied, Groups({"applied", "applying"}), {}, Want::kRetry},
        AcceptorCase{"AppliedCapitalA", kApplied, Groups({"Applied"}), {}, Want::kRetry},
        AcceptorCase{"AppliedNoGroup", kApplied, Groups({}), {}, Want::kRetry},
        AcceptorCase{
            "AppliedNoListing", kApplied, DescribeSecurityGroupsOutput{}, {}, Want::kRetry},
        AcceptorCase{
            "AppliedBesideNoStatus", kApplied, Groups({nullptr, "applied"}), {}, Want::kSuccess},
        AcceptorCase{"AppliedOnlyWithoutStatus", kApplied, Groups({nullptr}), {}, Want::kRetry},
        AcceptorCase{"AppliedNotFound", kApplied, {}, kNotFound, Want::kRetry},
        AcceptorCase{"AppliedAuthFailure", kApplied, {}, kAuth, Want::kRetry},
        AcceptorCase{"AppliedNotAnApiError", kApplied, {}, kNoApi, Want::kRetry},
        AcceptorCase{"DeletedNotFound", kDeleted, {}, kNotFound, Want::kSuccess},
        AcceptorCase{"DeletedEmptyListing", kDeleted, Groups({}), {}, Want::kSuccess},
        AcceptorCase{
            "DeletedNoListing", kDeleted, DescribeSecurityGroupsOutput{}, {}, Want::kRetry},
        AcceptorCase{"DeletedStillListed", kDeleted, Groups({"applied"}), {}, Want::kRetry},
        AcceptorCase{"DeletedOtherApiError", kDeleted, {}, kAuth, Want::kRetry},
        AcceptorCase{"DeletedNotAnApiError", kDeleted, {}, kNoApi, Want::kRetry}),
    [](const auto& info) { return std::string(info.param.name); });

using Script = ScriptedPolls<DescribeSecurityGroupsInput, DescribeSecurityGroupsOutput>;

DescribeSecurityGroupsInput Web() {
  DescribeSecurityGroupsInput in;
  in.GroupName = Strings({"web"});
  return in;
}

// Only the options are read here and no wait is started. The time-out tests below lean on the 20 s
// minimum delay: a 1 s wait leaves room for one poll.
TEST(SecurityGroupWaiters, Defaults) {
  Script s{{Groups({"applied"})}};
  const SecurityGroupAppliedWaiter applied(s.Api());
  EXPECT_EQ(applied.options().MinDelay, seconds(20));
  EXPECT_EQ(applied.options().MaxDelay, seconds(120));
  EXPECT_TRUE(applied.options().KeepLastError);
  const SecurityGroupDeletedWaiter deleted(s.Api());
  EXPECT_EQ(deleted.options().MinDelay, seconds(20));
  EXPECT_EQ(deleted.options().MaxDelay, seconds(120));
}

TEST(SecurityGroupWaiters, AppliedReturnsTheDecidingAnswer) {
  // The four outcomes are served in order. A throttle, a group still applying and a cut connection
  // each lead to another poll, and the fourth answer ends the wait, which gives the expected 4
  // polls.
  Script s{{std::unexpected(kThrottled), Groups({"applying"}), std::unexpected(kNoApi),
            Groups({"applied"})}};
  // ShortDelays is needed to reach the fourth poll: three pauses of the default 20 s come to 60 s,
  // past the 30 s allowed.
  const auto out =
      SecurityGroupAppliedWaiter(s.Api(), {ShortDelays<SecurityGroupAppliedWaiterOptions>})
          .WaitForOutput(kCtx, Web(), seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // There are two layers: the outer result says whether the wait succeeded, and the inner optional
  // holds the deciding output. The deleted wait can succeed without one.
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*(*out)->SecurityGroupInfo)[0].GroupStatus, "applied");
  EXPECT_EQ(s.polls, 4);
  for (const auto& in : s.inputs) EXPECT_EQ(in.GroupName, Strings({"web"}));  // unchanged
}

// The applied waiter polls again through what may pass, so its time-out names the last poll's
// error (and keeps it reachable): a throttled describe must not read as a group that is slow to
// apply. A refusal for good (an unknown key, an unknown group) ends the wait at once, with the
// refusal. A wait whose last poll answered gives the bare text.
TEST(SecurityGroupWaiters, AppliedTimeOutNamesTheLastPollError) {
  Script throttled{{std::unexpected(kThrottled)}};
  const auto out =
      SecurityGroupAppliedWaiter(throttled.Api()).WaitForOutput(kCtx, Web(), seconds(1));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(),
            "exceeded max wait time for SecurityGroupApplied waiter, last poll error: api error "
            "Throttling: Rate exceeded.");
  ASSERT_NE(errors::as<ApiError>(out.error()), nullptr);
  EXPECT_EQ(errors::as<ApiError>(out.error())->Code, "Throttling");
  EXPECT_EQ(throttled.polls, 1);  // a maximum wait below MinDelay leaves room for one poll

  for (const Error& refusal : {kAuth, kNotFound}) {
    // The applied answer in second place is a trap: if the waiter polled again it would succeed,
    // and the failure and the count of one poll would not hold.
    Script denied{{std::unexpected(refusal), Groups({"applied"})}};
    const auto ended =
        SecurityGroupAppliedWaiter(denied.Api(), {ShortDelays<SecurityGroupAppliedWaiterOptions>})
            .WaitForOutput(kCtx, Web(), seconds(30));
    ASSERT_FALSE(ended.has_value());
    // The group's not-found answer says it is gone: the wait ends with it as the cause.
    EXPECT_EQ(ended.error().message(),
              refusal.message() == kNotFound.message()
                  ? "the object is gone (the cloud no longer lists it), which ends the "
                    "SecurityGroupApplied wait: " +
                        refusal.message()
                  : refusal.message());
    EXPECT_EQ(denied.polls, 1);
  }

  Script slow{{Groups({"applying"})}};
  const auto late = SecurityGroupAppliedWaiter(slow.Api()).WaitForOutput(kCtx, Web(), seconds(1));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message(), "exceeded max wait time for SecurityGroupApplied waiter");

  // A caller may turn it off.
  Script quiet{{std::unexpected(kThrottled)}};
  const auto bare =
      SecurityGroupAppliedWaiter(quiet.Api(), {[](auto& o) { o.KeepLastError = false; }})
          .WaitForOutput(kCtx, Web(), seconds(1));
  EXPECT_EQ(bare.error().message(), "exceeded max wait time for SecurityGroupApplied waiter");
}

TEST(SecurityGroupWaiters, DeletedEndsOnNotFoundOrAnEmptyListing) {
  Script gone{{Groups({"applied"}), std::unexpected(kThrottled), std::unexpected(kNotFound)}};
  const auto out =
      SecurityGroupDeletedWaiter(gone.Api(), {ShortDelays<SecurityGroupDeletedWaiterOptions>})
          .WaitForOutput(kCtx, Web(), seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_FALSE(out->has_value());  // success through the not-found answer: no output
  EXPECT_EQ(gone.polls, 3);

  Script empty{{Groups({"applied"}), Groups({})}};
  // The second way to succeed is an answer, so its output is returned: unlike the not-found case,
  // the inner optional is set and holds the empty list.
  const auto listed =
      SecurityGroupDeletedWaiter(empty.Api(), {ShortDelays<SecurityGroupDeletedWaiterOptions>})
          .WaitForOutput(kCtx, Web(), seconds(30));
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  ASSERT_TRUE(listed->has_value());
  EXPECT_TRUE((*listed)->SecurityGroupInfo->empty());

  // A cut connection or an answer without the list says nothing about the group: the wait
  // polls on, and a time-out names the last poll's failure.
  Script cut{{std::unexpected(kNoApi), DescribeSecurityGroupsOutput{}, Groups({})}};
  const auto after =
      SecurityGroupDeletedWaiter(cut.Api(), {ShortDelays<SecurityGroupDeletedWaiterOptions>})
          .WaitForOutput(kCtx, Web(), seconds(30));
  ASSERT_TRUE(after.has_value()) << after.error().message();
  EXPECT_EQ(cut.polls, 3);

  const struct {
    // The third row is a successful poll, yet it still supplies a cause, because an answer without
    // the list leaves the group's state unknown. The applied waiter's slow case, by contrast, had
    // a usable answer and gives no cause.
    Result<DescribeSecurityGroupsOutput> last;
    std::string cause;
  } late_cases[] = {
      {std::unexpected(kThrottled), "api error Throttling: Rate exceeded."},
      {std::unexpected(kNoApi), kNoApi.message()},
      {DescribeSecurityGroupsOutput{}, "the answer holds no securityGroupInfo element"},
  };
  for (const auto& c : late_cases) {
    Script busy{{c.last}};
    const auto late = SecurityGroupDeletedWaiter(busy.Api()).WaitForOutput(kCtx, Web(), seconds(1));
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(
        late.error().message(),
        "exceeded max wait time for SecurityGroupDeleted waiter, last poll error: " + c.cause);
  }
}

// A poll cut off by the wait's own end says nothing new: the time-out names the throttle before
// it, not the cut.
TEST(SecurityGroupWaiters, APollCutByTheWaitsEndKeepsTheErrorBeforeIt) {
  int polls = 0;
  // Written by hand instead of as a Script because the second poll has to block on the context it
  // is given. The counter is captured by reference, so the test sees the count whatever the waiter
  // does with the function object.
  auto api = [&polls](const Context& c, const DescribeSecurityGroupsInput*,
                      std::vector<OptionFn>) -> Result<DescribeSecurityGroupsOutput> {
    // The count is raised after the comparison: the first call sees 0 and throttles, and later
    // calls sleep until the context ends and return its error.
    if (polls++ == 0) return std::unexpected(kThrottled);
    c.SleepFor(hours(1));  // until the wait ends
    return std::unexpected(errors::FromContext(c));
  };
  // The 200 ms limit ends the wait during the hour-long sleep; ShortDelays lets a second poll
  // begin before that.
  const auto out = SecurityGroupDeletedWaiter(api, {ShortDelays<SecurityGroupDeletedWaiterOptions>})
                       .WaitForOutput(kCtx, Web(), milliseconds(200));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(),
            "exceeded max wait time for SecurityGroupDeleted waiter, last poll error: " +
                kThrottled.message());
  // Without this check the message alone would prove little: a wait that ended after the first
  // poll would name the throttle as well.
  EXPECT_GE(polls, 2);
}

// Both mistakes are refused before the first poll. The two waiters share one script, so its final
// count of 0 proves that neither of them polled.
TEST(SecurityGroupWaiters, ArgumentErrors) {
  Script s{{Groups({"applied"})}};
  const auto zero = SecurityGroupAppliedWaiter(s.Api()).WaitForOutput(kCtx, Web(), seconds(0));
  EXPECT_EQ(zero.error().message(), "maximum wait time for waiter must be greater than zero");
  // The delays are checked after the caller's option function has run: it sets a minimum of 30 s
  // over a maximum of 10 s, and the 60 s wait itself would be accepted.
  const auto inverted = SecurityGroupDeletedWaiter(s.Api(), {[](auto& o) {
                                                     o.MinDelay = seconds(30);
                                                     o.MaxDelay = seconds(10);
                                                   }})
                            .WaitForOutput(kCtx, Web(), seconds(60));
  EXPECT_EQ(
      inverted.error().message(),
      "minimum waiter delay 30s must be lesser than or equal to maximum waiter delay of 10s.");
  EXPECT_EQ(s.polls, 0);
}

}  // namespace securitygroups_response_test
}  // namespace skelvane::sdk::computing::family_test
