// Response side of the elastic-load-balancer operations (a whole description, the plain-style
// route-table answers, the hand-written stickiness decoder with its empty period and its empty
// method, failing values) and the two waiters: their acceptors, and their loop over a stand-in
// client, the not-found code that a describe by ID gives for a deleted balancer included.
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_elasticloadbalancers.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/loadbalancers.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace elasticloadbalancers_response_test {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Runs one describe through a whole client that answers every request with this body, so the tests
// below see what the real decoding path yields or the error it stops with. The tests further down
// leave the client out: they hand prepared outputs and errors either straight to a waiter's
// acceptor or to the wait loop through a scripted describe function.
Result<UlmixDescribeElasticLoadBalancersOutput> Describe(std::string body) {
  return ClientAnswering(std::move(body)).UlmixDescribeElasticLoadBalancers(kCtx);
}

// Besides the plain values, the body mixes Member, MEMBER and member and writes one field name in
// lower case, so the checks on those fields hold only while element names are matched without
// regard to case.
TEST(ElasticLoadBalancersResponse, DescribeWholeAnswer) {
  const auto out = Describe(R"(<?xml version="1.0"?>
<UlmixDescribeElasticLoadBalancersResponse xmlns="urn:x">
 <UlmixDescribeElasticLoadBalancersResult>
  <ElasticLoadBalancerDescriptions>
   <Member>
    <ElasticLoadBalancerId>elb-1</ElasticLoadBalancerId>
    <elasticloadbalancername>web</elasticloadbalancername>
    <State>available</State><NetworkVolume>0010</NetworkVolume>
    <CreatedTime>2024-01-02T3:04:05.5</CreatedTime>
    <AvailabilityZones><MEMBER>jp-east-11a</MEMBER></AvailabilityZones>
    <VersionInformation><Version>1.1</Version><IsLatest>t</IsLatest></VersionInformation>
    <RouteTableId/>
    <ElasticLoadBalancerListenerDescriptions><member><Listener>
      <Protocol>HTTP</Protocol><ElasticLoadBalancerPort>+80</ElasticLoadBalancerPort>
      <InstancePort>0080</InstancePort><Description>  a &amp; b
</Description>
      <HealthCheck><Target>HTTP:80</Target><Path>/</Path>
        <Expectation><member><HttpCode>2xx</HttpCode></member><member><HttpCode>3xx</HttpCode>
        </member></Expectation>
        <InstanceStates><member><InstanceId>web1</InstanceId><State>InService</State></member>
        </InstanceStates></HealthCheck>
      <Instances><member><InstanceId>web1</InstanceId></member></Instances>
      <SessionStickinessPolicy><Enabled>false</Enabled><Method>2</Method>
        <ExpirationPeriod/></SessionStickinessPolicy>
      <SorryPage><Enabled>1</Enabled><RedirectUrl>https://x.test/</RedirectUrl></SorryPage>
    </Listener></member></ElasticLoadBalancerListenerDescriptions>
    <NetworkInterfaces><member>
      <NetworkId>net-COMMON_GLOBAL</NetworkId><IsVipNetwork>0</IsVipNetwork>
      <DeviceIndex>0</DeviceIndex><SystemIpAddresses><member><SystemIpAddress>10.0.0.1
      </SystemIpAddress></member></SystemIpAddresses>
    </member></NetworkInterfaces>
   </Member>
  </ElasticLoadBalancerDescriptions>
 </UlmixDescribeElasticLoadBalancersResult>
 <ResponseMetadata><RequestId>r-1</RequestId></ResponseMetadata>
</UlmixDescribeElasticLoadBalancersResponse>)");
  // Stops the test here on a decoding error, since the lines below dereference the result and its
  // nested optionals without further checks.
  ASSERT_TRUE(out) << out.error().message();
  const auto& d =
      (*out->UlmixDescribeElasticLoadBalancersResult->ElasticLoadBalancerDescriptions)[0];
  EXPECT_EQ(d.ElasticLoadBalancerName, "web");
  EXPECT_EQ(d.NetworkVolume, "0010");  // text, never read as a number
  // The time is written with a one-digit hour and one digit of fraction: T3:04:05.5 must give
  // 03:04:05 plus 500 milliseconds, not 5.
  EXPECT_EQ(d.CreatedTime->Instant,
            At(2024, 1, 2, hours(3), minutes(4), seconds(5)) + std::chrono::milliseconds(500));
  EXPECT_EQ(*d.AvailabilityZones, Strings({"jp-east-11a"}));
  // The single letter t counts as true; the other spellings read here are false, 1 and 0.
  EXPECT_EQ(d.VersionInformation->IsLatest, true);
  // An element that is there but empty gives a present, empty text. An absent member would not
  // compare equal to "", so this also proves that RouteTableId was set.
  EXPECT_EQ(d.RouteTableId, "");
  const auto& l = *(*d.ElasticLoadBalancerListenerDescriptions)[0].Listener;
  // Ports accept a leading plus sign: +80 is read as 80.
  EXPECT_EQ(l.ElasticLoadBalancerPort, 80);
  // Leading zeros do not make the number octal: 0080 is read as decimal 80, while NetworkVolume
  // above keeps its zeros because it is text.
  EXPECT_EQ(l.InstancePort, 80);
  // Text is kept as sent: the two leading blanks and the line break before the closing tag
  // survive, and only the entity &amp; is turned into its character.
  EXPECT_EQ(l.Description, "  a & b\n");
  EXPECT_EQ((*l.HealthCheck->Expectation)[1].HttpCode, "3xx");
  EXPECT_EQ((*l.HealthCheck->InstanceStates)[0].InstanceId, "web1");
  EXPECT_EQ((*l.Instances)[0].InstanceId, "web1");
  // Compares with a present false; a flag that was never decoded would be an empty optional and
  // fail here.
  EXPECT_EQ(l.SessionStickinessPolicy->Enabled, false);
  EXPECT_EQ(l.SessionStickinessPolicy->Method, 2);
  // An empty period means no period, and the call still succeeds. The empty Method of the same
  // record is an error instead, see StickinessMethodEmpty below.
  EXPECT_FALSE(l.SessionStickinessPolicy->ExpirationPeriod.has_value());
  EXPECT_EQ(l.SorryPage->Enabled, true);
  const auto& nic = (*d.NetworkInterfaces)[0];
  EXPECT_EQ(nic.IsVipNetwork, false);
  // DeviceIndex stays text although it holds a digit, whereas the 0 of IsVipNetwork one line up
  // becomes a boolean.
  EXPECT_EQ(nic.DeviceIndex, "0");
  // The closing tag stands on the next line of the body, so the line break and its six blanks of
  // indentation belong to the value. Re-indenting the XML above changes this expectation.
  EXPECT_EQ((*nic.SystemIpAddresses)[0].SystemIpAddress, "10.0.0.1\n      ");
  EXPECT_EQ(out->ResponseMetadata->RequestId, "r-1");
}

// Covers how the operations differ in where their answer keeps its result: directly under the
// root, in a text element, in metadata alone, or in a nested record that may be missing.
TEST(ElasticLoadBalancersResponse, ResultKinds) {
  // The route-table answers: the plain style, requestId and return, anything else skipped.
  UlmixAssociateRouteTableWithElasticLoadBalancerInput assoc;
  assoc.ElasticLoadBalancerId = "elb-1";
  assoc.RouteTableId = "rtb-1";
  const auto plain =
      ClientAnswering(
          "<R><requestId>r-2</requestId><return>True</return><ResponseMetadata><RequestId>x"
          "</RequestId></ResponseMetadata></R>")
          .UlmixAssociateRouteTableWithElasticLoadBalancer(kCtx, &assoc);
  ASSERT_TRUE(plain) << plain.error().message();
  // The answer also holds a RequestId x inside ResponseMetadata. Names match in any case, so it is
  // the nesting that must keep x from replacing r-2.
  EXPECT_EQ(plain->RequestId, "r-2");
  EXPECT_EQ(plain->Return, true);

  // A text result, and a result element in an answer that has none.
  UlmixDeleteElasticLoadBalancerInput del;
  del.ElasticLoadBalancerPort = 80;
  del.InstancePort = 80;
  del.Protocol = "TCP";
  const auto deleted = ClientAnswering("<R><UlmixDeleteElasticLoadBalancerResult/></R>")
                           .UlmixDeleteElasticLoadBalancer(kCtx, &del);
  ASSERT_TRUE(deleted) << deleted.error().message();
  // The self-closed result element must come out as a present, empty text; an absent result would
  // fail this comparison.
  EXPECT_EQ(deleted->UlmixDeleteElasticLoadBalancerResult, "");
  const auto updated =
      ClientAnswering(
          "<R><UlmixUpdateElasticLoadBalancerResult>true</UlmixUpdateElasticLoadBalancerResult>"
          "<ResponseMetadata><RequestId>r-3</RequestId></ResponseMetadata></R>")
          .UlmixUpdateElasticLoadBalancer(kCtx);
  ASSERT_TRUE(updated) << updated.error().message();
  // The result element with its text true comes before the metadata and must be passed over
  // without an error and without hiding the request ID behind it.
  EXPECT_EQ(updated->ResponseMetadata->RequestId, "r-3");

  // A describe without its result: every member absent.
  const auto bare = Describe("<R/>");
  ASSERT_TRUE(bare) << bare.error().message();
  // The missing result is no decoding error; the absence reaches the caller, and the waiters'
  // acceptors below turn it into a failure.
  EXPECT_FALSE(bare->UlmixDescribeElasticLoadBalancersResult.has_value());
  const auto empty = Describe(
      "<R><UlmixDescribeElasticLoadBalancersResult><ElasticLoadBalancerDescriptions>"
      "</ElasticLoadBalancerDescriptions></UlmixDescribeElasticLoadBalancersResult></R>");
  ASSERT_TRUE(empty) << empty.error().message();
  // An empty list element gives a list that is present with no entries, which is different from
  // the absent result just above.
  EXPECT_TRUE(
      empty->UlmixDescribeElasticLoadBalancersResult->ElasticLoadBalancerDescriptions->empty());
  // Other content and no entry is no empty listing.
  EXPECT_FALSE(Describe(
      "<R><UlmixDescribeElasticLoadBalancersResult><ElasticLoadBalancerDescriptions>"
      "<other/></ElasticLoadBalancerDescriptions></UlmixDescribeElasticLoadBalancersResult></R>"));
}

// Reduces the call to its status, because a table row holds a plain function pointer and all rows
// need the same signature whatever the operation returns.
Status DescribeAll(const Client& c) {
  return Drop(c.UlmixDescribeElasticLoadBalancers(kCtx));
}

// The counterpart for the plain-style answer, where return stands directly under the root; the
// ReturnWord row uses it.
Status DisassociateOne(const Client& c) {
  UlmixDisassociateRouteTableFromElasticLoadBalancerInput in;
  in.AssociationId = "a";
  return Drop(c.UlmixDisassociateRouteTableFromElasticLoadBalancer(kCtx, &in));
}

// Wraps a fragment in the path from the root down to one listener. It works by joining adjacent
// string literals, so the argument must be a literal itself and not a variable. The macro is
// undefined right after the table.
#define LISTENER(inside)                                                                  \
  "<R><UlmixDescribeElasticLoadBalancersResult><ElasticLoadBalancerDescriptions><member>" \
  "<ElasticLoadBalancerListenerDescriptions><member><Listener>" inside                    \
  "</Listener></member></ElasticLoadBalancerListenerDescriptions></member>"               \
  "</ElasticLoadBalancerDescriptions></UlmixDescribeElasticLoadBalancersResult></R>"

// Shared by the rows with a bad boolean, whichever record the boolean sits in.
constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// Each row breaks one value in an otherwise readable answer, and the whole call must fail with the
// given fragment in its error. The numbers mark the limits of the lenient parsing above: +80 and
// 0080 pass, but "80 " does not, as blanks are not trimmed. 99999999999999999999 is close to
// 10^20, while a signed 64-bit integer ends near 9.2 * 10^18, so it is reported as out of range
// rather than as bad syntax.
const BadAnswerCase kElasticBadAnswers[] = {
    {"StickinessMethodEmpty", DescribeAll,
     LISTENER("<SessionStickinessPolicy><Method/></SessionStickinessPolicy>"), "invalid syntax"},
    {"StickinessEnabledEmpty", DescribeAll,
     LISTENER("<SessionStickinessPolicy><Enabled/></SessionStickinessPolicy>"), kNotBool},
    {"PortWithBlank", DescribeAll,
     LISTENER("<ElasticLoadBalancerPort>80 </ElasticLoadBalancerPort>"), "invalid syntax"},
    {"PortPast64Bits", DescribeAll, LISTENER("<InstancePort>99999999999999999999</InstancePort>"),
     "value out of range"},
    {"SorryPageEnabledOn", DescribeAll, LISTENER("<SorryPage><Enabled>on</Enabled></SorryPage>"),
     kNotBool},
    {"ReturnWord", DisassociateOne, "<R><return>yes</return></R>", kNotBool},
    {"CreatedTimeDateOnly", DescribeAll,
     "<R><UlmixDescribeElasticLoadBalancersResult><ElasticLoadBalancerDescriptions><member>"
     "<CreatedTime>2024-01-02</CreatedTime></member></ElasticLoadBalancerDescriptions>"
     "</UlmixDescribeElasticLoadBalancersResult></R>",
     "unable to parse time string, "},
};
#undef LISTENER
// Only the rows are added here; the test body that runs them belongs to the shared suite. The row
// names become part of the test names, so they must be unique in the table and hold no blanks.
INSTANTIATE_TEST_SUITE_P(ElasticLoadBalancers, StorageBadAnswer,
                         ::testing::ValuesIn(kElasticBadAnswers), CaseName<BadAnswerCase>);

// ---- waiters

// One balancer per state (nullptr: a balancer without state); `result` false leaves the answer
// without its result record.
UlmixDescribeElasticLoadBalancersOutput Balancers(std::initializer_list<const char*> states,
                                                  bool result = true) {
  UlmixDescribeElasticLoadBalancersOutput out;
  // Leaves the result optional unset, whatever states were passed.
  if (!result) return out;
  // Both optionals are filled before the loop, so an empty list of states still gives a result
  // with a present, empty listing. That is the difference between Balancers({}) and Balancers({},
  // false).
  auto& list = out.UlmixDescribeElasticLoadBalancersResult.emplace()
                   .ElasticLoadBalancerDescriptions.emplace();
  for (const char* s : states) {
    ElasticLoadBalancerDescriptions d;
    d.ElasticLoadBalancerId = "elb-1";
    // A null entry leaves State absent instead of setting an empty text.
    if (s) d.State = s;
    list.push_back(d);
  }
  return out;
}

using In = UlmixDescribeElasticLoadBalancersInput;
using Out = UlmixDescribeElasticLoadBalancersOutput;
using AcceptorCase = AcceptorCaseOf<In, Out>;

// Builds the full error code from its last part: NotFound("ElasticLoadBalancer") has the code
// Client.InvalidParameterNotFound.ElasticLoadBalancer. The acceptor rows depend on the exact
// spelling, including case.
Error NotFound(const char* what) {
  return errors::MakeApiError(std::string("Client.InvalidParameterNotFound.") + what, "gone");
}
// Copied from the fixture while the program starts. The fixture's header defines its constants
// ahead of this line, so they are initialised before they are copied.
const Error kAuth = kDenied;
const Error kNoApi = kCut;
// Has a cause text of its own, which the time-out test at the end expects to find in the message.
const Error kUnsent = errors::WithKind(RequestSendError{}, errors::New("connection reset by peer"));

class ElasticLoadBalancerWaiterAcceptors : public ::testing::TestWithParam<AcceptorCase> {};

// Calls the acceptor once, with a default input and either an output or an error. A returned true
// means poll again, false means the wait is over, and an error means the wait has failed.
TEST_P(ElasticLoadBalancerWaiterAcceptors, Decide) {
  ExpectDecision(GetParam());
}

constexpr auto kAvailable = elasticLoadBalancerAvailableStateRetryable;
constexpr auto kDeleted = elasticLoadBalancerDeletedStateRetryable;

// In each row an output of {} stands for a poll that failed with the error after it. The available
// acceptor needs at least one state and every present state equal to available, so {nullptr,
// "available"} succeeds but {nullptr} alone polls again. The deleted acceptor succeeds on the
// listed not-found codes, compared with case; a listing, even an empty one, polls again. An output
// without its result fails both. The rows judge the acceptor alone, not what the wait loop does
// with the same error.
INSTANTIATE_TEST_SUITE_P(
    ElasticLoadBalancers, ElasticLoadBalancerWaiterAcceptors,
    ::testing::Values(
        AcceptorCase{
            "AvailableAll", kAvailable, Balancers({"available", "available"}), {}, Want::kSuccess},
        AcceptorCase{"AvailableOnePending",
                     kAvailable,
                     Balancers({"available", "pending"}),
                     {},
                     Want::kRetry},
        AcceptorCase{"AvailableCapitalA", kAvailable, Balancers({"Available"}), {}, Want::kRetry},
        AcceptorCase{"AvailableEmptyList", kAvailable, Balancers({}), {}, Want::kRetry},
        AcceptorCase{"AvailableBesideNoState",
                     kAvailable,
                     Balancers({nullptr, "available"}),
                     {},
                     Want::kSuccess},
        AcceptorCase{
            "AvailableOnlyWithoutState", kAvailable, Balancers({nullptr}), {}, Want::kRetry},
        AcceptorCase{"AvailableNoResult", kAvailable, Balancers({}, false), {}, Want::kFail},
        AcceptorCase{
            "AvailableNotFound", kAvailable, {}, NotFound("ElasticLoadBalancer"), Want::kRetry},
        AcceptorCase{"AvailableNotAnApiError", kAvailable, {}, kNoApi, Want::kRetry},
        AcceptorCase{
            "DeletedBalancerCode", kDeleted, {}, NotFound("ElasticLoadBalancer"), Want::kSuccess},
        AcceptorCase{"DeletedProtocolOrPortCode",
                     kDeleted,
                     {},
                     NotFound("Protocol.or.ElasticLoadBalancerPort"),
                     Want::kSuccess},
        AcceptorCase{
            "DeletedPortCode", kDeleted, {}, NotFound("ElasticLoadBalancerPort"), Want::kSuccess},
        // What a describe by ID answers once the balancer is gone.
        AcceptorCase{
            "DeletedIdCode", kDeleted, {}, NotFound("ElasticLoadBalancerId"), Want::kSuccess},
        AcceptorCase{
            "DeletedCodeInOtherCase",
            kDeleted,
            {},
            errors::MakeApiError("client.invalidparameternotfound.elasticloadbalancer", ""),
            Want::kRetry},
        AcceptorCase{"DeletedOtherApiError", kDeleted, {}, kAuth, Want::kRetry},
        // A poll that got no answer, or an answer that could not be read, polls again; the
        // time-out names it.
        AcceptorCase{"DeletedUnsent", kDeleted, {}, kUnsent, Want::kRetry},
        AcceptorCase{"DeletedNotAnApiError", kDeleted, {}, kNoApi, Want::kRetry},
        AcceptorCase{"DeletedStillListed", kDeleted, Balancers({"deleting"}), {}, Want::kRetry},
        AcceptorCase{"DeletedEmptyList", kDeleted, Balancers({}), {}, Want::kRetry},
        AcceptorCase{"DeletedNoResult", kDeleted, Balancers({}, false), {}, Want::kFail}),
    [](const auto& info) { return std::string(info.param.name); });

using Script = ScriptedPolls<In, Out>;

// Fills all four request lists with one entry each, as a describe of a single balancer. The
// scripted polls record this input, so a test can check that it arrives unchanged.
In ById() {
  In in;
  auto& e = in.ElasticLoadBalancers.emplace();
  e.ListOfRequestElasticLoadBalancerId = Strings({"elb-1"});
  e.ListOfRequestElasticLoadBalancerPort = std::vector<std::int32_t>{80};
  e.ListOfRequestInstancePort = std::vector<std::int32_t>{80};
  e.ListOfRequestProtocol = Strings({"HTTP"});
  return in;
}

TEST(ElasticLoadBalancerWaiters, Defaults) {
  Script s{{Balancers({"available"})}};
  // The function from Api() points back to the script, so the script has to be declared first and
  // outlive the waiters. Nothing is polled in this test.
  const ElasticLoadBalancerAvailableWaiter available(s.Api());
  const ElasticLoadBalancerDeletedWaiter deleted(s.Api());
  // The braced list compiles only because options() gives the same type for both waiters.
  for (const auto* o : {&available.options(), &deleted.options()}) {
    EXPECT_EQ(o->MinDelay, seconds(20));
    EXPECT_EQ(o->MaxDelay, seconds(120));
    // With this set, the time-out text ends with the error of the last poll, as
    // TimeOutNamesTheLastPollError shows.
    EXPECT_TRUE(o->KeepLastError);
    EXPECT_FALSE(o->LogWaitAttempts);
  }
}

TEST(ElasticLoadBalancerWaiters, AvailableReturnsTheDecidingAnswer) {
  // A rate refusal, a pending balancer and a cut connection must each lead to another poll; only
  // the fourth answer ends the wait.
  Script s{{std::unexpected(kThrottled), Balancers({"pending"}),
            std::unexpected(kNoApi), Balancers({"available"})}};
  // The delays are cut to 1 and 2 milliseconds. With the default minimum of 20 seconds, the three
  // pauses between four polls would take 60 seconds and overrun the limit of 30.
  const auto out = ElasticLoadBalancerAvailableWaiter(
                       s.Api(), {ShortDelays<ElasticLoadBalancerAvailableWaiterOptions>})
                       .WaitForOutput(kCtx, ById(), seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // There are two layers: the outer one says that the wait succeeded, the inner one that an answer
  // came with it. A deleted balancer gives the first without the second.
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ(s.polls, 4);
  // The input must reach the repeated polls too, not just the first one.
  for (const auto& in : s.inputs) {
    EXPECT_EQ(in.ElasticLoadBalancers->ListOfRequestElasticLoadBalancerId, Strings({"elb-1"}));
  }
}

TEST(ElasticLoadBalancerWaiters, DeletedEndsOnTheCodeOfADescribeById) {
  // The balancer is listed while deleting, a poll is cut off, then a describe by ID answers
  // that the ID is not known: the wait ends with success and no output.
  Script s{{Balancers({"deleting"}), std::unexpected(kUnsent),
            std::unexpected(NotFound("ElasticLoadBalancerId"))}};
  const auto out = ElasticLoadBalancerDeletedWaiter(
                       s.Api(), {ShortDelays<ElasticLoadBalancerDeletedWaiterOptions>})
                       .WaitForOutput(kCtx, ById(), seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_FALSE(out->has_value());
  // The script repeats its last answer when asked again, so only this count shows that the wait
  // stopped at the first not-found code.
  EXPECT_EQ(s.polls, 3);
}

TEST(ElasticLoadBalancerWaiters, TimeOutNamesTheLastPollError) {
  // One scripted answer is enough, as it is given again for any further poll.
  Script cut{{std::unexpected(kUnsent)}};
  // Keeps the default delays: the minimum of 20 seconds is already longer than the limit of 1
  // second.
  const auto out =
      ElasticLoadBalancerDeletedWaiter(cut.Api()).WaitForOutput(kCtx, ById(), seconds(1));
  ASSERT_FALSE(out.has_value());
  // The text is the waiter's own message followed by the poll error, which in turn joins the text
  // of its kind with its cause.
  EXPECT_EQ(out.error().message(),
            "exceeded max wait time for ElasticLoadBalancerDeleted waiter, last poll error: "
            "request send failed, connection reset by peer");
  // Here the poll itself succeeds and only the state is not reached, so the message must end
  // without a poll error.
  Script slow{{Balancers({"pending"})}};
  const auto late =
      ElasticLoadBalancerAvailableWaiter(slow.Api()).WaitForOutput(kCtx, ById(), seconds(1));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message(),
            "exceeded max wait time for ElasticLoadBalancerAvailable waiter");
}

}  // namespace elasticloadbalancers_response_test
}  // namespace skelvane::sdk::computing::family_test
