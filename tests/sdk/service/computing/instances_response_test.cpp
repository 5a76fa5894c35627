// Response side of the instance operations through the real client pipeline: decoding of whole
// answers (repeated, missing, mis-cased and unknown elements), the failures of bad values, and
// the acceptors of the three instance waiters.
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace instances_response_test {

// Feeds canned XML answers through a client and checks the decoded outputs field by field, then
// tests the waiter acceptors on their own with outputs and errors built by hand. ClientAnswering
// supplies the answer for the decoding tests, while the password test uses a recording transport
// and log instead. Describe adapts one operation to the shared bad-answer suite. WithStates builds
// the polled outputs for the acceptor table, where each row's Want value selects the assertions in
// Decide. The last test joins both halves by running whole waiters against a canned answer.
TEST(InstancesResponse, DescribeInstancesFullAnswer) {
  // Two reservationSet elements add up; elements in other cases match; unknown elements are
  // skipped at every depth; a repeated record element fills the same record again.
  const auto out = ClientAnswering(R"(<?xml version="1.0" encoding="UTF-8"?>
<DescribeInstancesResponse xmlns="urn:x">
  <requestId>r-1</requestId>
  <reservationSet>
    <item>
      <reservationId>res-1</reservationId>
      <groupSet><item><groupId>web</groupId></item><item><groupId>db</groupId></item></groupSet>
      <instancesSet>
        <unknown><item><instanceId>ignored</instanceId></item></unknown>
        <item>
          <INSTANCEID>web01</INSTANCEID>
          <instanceState><code>16</code><name>running</name></instanceState>
          <placement><availabilityZone>east-11</availabilityZone></placement>
          <description/>
          <launchTime>2024-01-02T03:04:05+09:00</launchTime>
          <isGpuConfigurable>True</isGpuConfigurable>
          <amiLaunchIndex>0</amiLaunchIndex>
          <vmTools><state>ok</state><version>1</version></vmTools>
          <vmTools><version>2</version></vmTools>
          <multiIpAddressGroup><multiIpAddressGroupId>mg-1</multiIpAddressGroupId></multiIpAddressGroup>
          <loadbalancing>
            <item><loadBalancerName>lb1</loadBalancerName><instancePort>80</instancePort><State>InService</State></item>
            <item><state>OutOfService</state></item>
          </loadbalancing>
          <blockDeviceMapping><item><deviceName>disk0</deviceName>
            <ebs><volumeId>v-1</volumeId><deleteOnTermination>true</deleteOnTermination><attachTime>yesterday</attachTime></ebs>
          </item></blockDeviceMapping>
          <networkInterfaceSet>
            <item>
              <networkInterfaceId>eni-1</networkInterfaceId>
              <attachment><attachmentId>att-1</attachmentId><deviceIndex>0</deviceIndex><deleteOnTermination>true</deleteOnTermination></attachment>
              <ulmixNetworkId>net-COMMON_GLOBAL</ulmixNetworkId>
              <privateIpAddressesSet><item><privateIpAddress>10.0.0.1</privateIpAddress><primary>1</primary>
                <association><publicIp>203.0.113.1</publicIp></association></item></privateIpAddressesSet>
              <groupSet/>
            </item>
          </networkInterfaceSet>
        </item>
      </instancesSet>
    </item>
  </reservationSet>
  <reservationSet>
    <item><reservationId>res-2</reservationId><instancesSet/></item>
  </reservationSet>
</DescribeInstancesResponse>)")
                       .DescribeInstances(kCtx);
  // The assertion has to end the test here, because the lines below dereference out. The streamed
  // error text is evaluated only on failure, so error() is not called on a result that holds a
  // value.
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  ASSERT_TRUE(out->ReservationSet.has_value());
  // Each reservationSet element carries one item, so 1 + 1 gives 2. If the second element replaced
  // the first, only res-2 would be left.
  ASSERT_EQ(out->ReservationSet->size(), 2u);

  const ReservationSet& first = (*out->ReservationSet)[0];
  EXPECT_EQ(first.ReservationId, "res-1");
  // A member with no element in the answer stays unset, which is distinct from an element that is
  // present and empty.
  EXPECT_FALSE(first.OwnerId.has_value());
  ASSERT_TRUE(first.GroupSet.has_value());
  ASSERT_EQ(first.GroupSet->size(), 2u);
  EXPECT_EQ((*first.GroupSet)[1].GroupId, "db");
  // The item nested inside the unknown element would make this 2 if skipping dropped only the
  // outer tag and went on reading its children.
  ASSERT_EQ(first.InstancesSet->size(), 1u);

  const InstancesSet& inst = (*first.InstancesSet)[0];
  EXPECT_EQ(inst.InstanceId, "web01");
  EXPECT_EQ(inst.InstanceState->Code, 16);
  EXPECT_EQ(inst.InstanceState->Name, "running");
  EXPECT_EQ(inst.Placement->AvailabilityZone, "east-11");
  EXPECT_EQ(inst.Description, "");  // present and empty, not absent
  // 03:04:05 at +09:00 is nine hours ahead of UTC, so the instant is 18:04:05 on the previous day,
  // January 1 and not January 2.
  EXPECT_EQ(inst.LaunchTime->Instant, std::chrono::sys_days{std::chrono::January / 1 / 2024} +
                                          std::chrono::hours(18) + std::chrono::minutes(4) +
                                          std::chrono::seconds(5));
  // The answer spells the value "True" with a capital letter, and that is accepted as a Boolean.
  // The word "yes" is refused in the bad-answer table.
  EXPECT_EQ(inst.IsGpuConfigurable, true);
  // This index is kept as text although its content is a number, so the comparison is with a
  // string.
  EXPECT_EQ(inst.AmiLaunchIndex, "0");
  // The first vmTools element sets state ok and version 1, the second only version 2. State
  // survives and Version is overwritten, which shows the second element is merged into the same
  // record and does not start a new one.
  EXPECT_EQ(inst.VmTools->State, "ok");
  EXPECT_EQ(inst.VmTools->Version, "2");
  EXPECT_EQ(inst.MultiIpAddressGroup->MultiIpAddressGroupId, "mg-1");
  EXPECT_FALSE(inst.MultiIpAddressGroup->MultiIpAddressGroupName.has_value());
  EXPECT_FALSE(inst.ImageId.has_value());
  EXPECT_FALSE(inst.ProductCodes.has_value());

  ASSERT_EQ(inst.Loadbalancing->size(), 2u);
  // The first item writes the element as State and the second as state; both must land in the same
  // member.
  EXPECT_EQ((*inst.Loadbalancing)[0].State, "InService");
  EXPECT_EQ((*inst.Loadbalancing)[0].InstancePort, 80);
  EXPECT_EQ((*inst.Loadbalancing)[1].State, "OutOfService");

  const auto& ebs = (*inst.BlockDeviceMapping)[0].Ebs;
  // Here the flag is plain text, unlike the Boolean members above, so the expected value is the
  // string "true".
  EXPECT_EQ(ebs->DeleteOnTermination, "true");
  // The attach time is text as well, so a word that is no date decodes without error. LaunchTime
  // is parsed, and a bad value there fails the whole call.
  EXPECT_EQ(ebs->AttachTime, "yesterday");

  const auto& nic = (*inst.NetworkInterfaceSet)[0];
  EXPECT_EQ(nic.NetworkInterfaceId, "eni-1");
  EXPECT_EQ(nic.Attachment->AttachmentId, "att-1");
  EXPECT_EQ(nic.Attachment->DeviceIndex, "0");
  EXPECT_EQ(nic.UlmixNetworkId, "net-COMMON_GLOBAL");
  // The text "1" counts as true for a Boolean member, just as "True" does above.
  EXPECT_EQ((*nic.PrivateIpAddressesSet)[0].Primary, true);
  EXPECT_EQ((*nic.PrivateIpAddressesSet)[0].Association->PublicIp, "203.0.113.1");
  // An empty groupSet element gives a list that is present with no entries, while ProductCodes,
  // which has no element at all, stays unset.
  ASSERT_TRUE(nic.GroupSet.has_value());
  EXPECT_TRUE(nic.GroupSet->empty());

  const ReservationSet& second = (*out->ReservationSet)[1];
  EXPECT_EQ(second.ReservationId, "res-2");
  ASSERT_TRUE(second.InstancesSet.has_value());
  EXPECT_TRUE(second.InstancesSet->empty());
}

TEST(InstancesResponse, OtherOperationsDocuments) {
  {
    // In this answer most attributes wrap their content in a value element. The document covers
    // three forms: a value with text, an empty value element, and an attribute with no value
    // element inside.
    const auto out = ClientAnswering(R"(<R><requestId>r</requestId>
      <disableApiTermination><value>1</value></disableApiTermination>
      <instanceType><value/></instanceType>
      <description/>
      <instanceName><value>x</value></instanceName>
      <networkInterfaceSet><item><groupSet>web</groupSet><privateIpAddressesSet>10.0.0.1</privateIpAddressesSet>
        <multiIpAddressesSet><item><ipAddress>198.51.100.1</ipAddress></item></multiIpAddressesSet></item></networkInterfaceSet>
      </R>)")
                         .DescribeInstanceAttribute(kCtx, [] {
                           // The input is static because the lambda returns its address, and a
                           // plain local would be gone before the call reads it.
                           static DescribeInstanceAttributeInput in;
                           in.InstanceId = "web01";
                           return &in;
                         }());
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(out->DisableApiTermination->Value, true);
    // An empty value element inside instanceType gives a Value that is set to the empty string.
    EXPECT_EQ(out->InstanceType->Value, "");
    ASSERT_TRUE(out->Description.has_value());
    // An empty description element creates the wrapper but leaves its Value unset, so a reader has
    // to test both levels before using the text.
    EXPECT_FALSE(out->Description->Value.has_value());
    const auto& nic = (*out->NetworkInterfaceSet)[0];
    // For this operation groupSet and privateIpAddressesSet are single texts, whereas
    // DescribeInstances decodes elements of the same names as lists of items. The two interface
    // types are therefore not interchangeable.
    EXPECT_EQ(nic.GroupSet, "web");
    EXPECT_EQ(nic.PrivateIpAddressesSet, "10.0.0.1");
    EXPECT_EQ((*nic.MultiIpAddressesSet)[0].IpAddress, "198.51.100.1");
  }
  {
    RunInstancesInput in;
    in.ImageId = "12";
    const auto out = ClientAnswering(R"(<R><instancesSet><item><instanceId>web01</instanceId>
      <networkInterfaceSet><item><attachment><attachmentId>att-9</attachmentId><deviceIndex>0</deviceIndex></attachment>
        <privateIpAddressesSet><item><primary>false</primary></item></privateIpAddressesSet></item></networkInterfaceSet>
      </item></instancesSet><instancesSet><item><instanceId>web02</instanceId></item></instancesSet></R>)")
                         .RunInstances(kCtx, &in);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    // The items of two instancesSet elements add up here too, so web01 and web02 are both kept in
    // document order.
    ASSERT_EQ(out->InstancesSet->size(), 2u);
    const auto& nic = (*(*out->InstancesSet)[0].NetworkInterfaceSet)[0];
    // The member is spelled AttachmentID in this operation's type but the element is attachmentId;
    // matching without regard to case joins them.
    EXPECT_EQ(nic.Attachment->AttachmentID, "att-9");
    EXPECT_EQ(nic.Attachment->DeviceIndex, "0");
    // The expected result is a member that is set and false. An unset optional would not compare
    // equal to false.
    EXPECT_EQ((*nic.PrivateIpAddressesSet)[0].Primary, false);
    EXPECT_EQ((*out->InstancesSet)[1].InstanceId, "web02");
  }
  {
    ImportInstanceOperationInput in;
    in.Ovf = "<ovf/>";
    const auto out = ClientAnswering(R"(<R><requestId>skipped</requestId><conversionTask>
      <conversionTaskId>ct-1</conversionTaskId><expirationTime>soon</expirationTime><state/>
      <importInstance><volumes><item><bytesConverted>3000000000</bytesConverted>
        <image><format>VMDK</format><size>5368709120</size></image></item></volumes></importInstance>
      <networkInterfaceSet><item><attachment><attachmentID>a</attachmentID></attachment></item><other/></networkInterfaceSet>
      </conversionTask></R>)")
                         .ImportInstanceOperation(kCtx, &in);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    const ConversionTask& task = *out->ConversionTask;
    EXPECT_EQ(task.ConversionTaskId, "ct-1");
    EXPECT_EQ(task.ExpirationTime, "soon");
    EXPECT_EQ(task.State, "");
    const Volumes& vol = (*task.ImportInstance->Volumes)[0];
    // 3,000,000,000 is above 2,147,483,647, the largest signed 32-bit value, so the member needs a
    // wider integer. The image size below, 5 × 1,073,741,824, needs one for the same reason.
    EXPECT_EQ(vol.BytesConverted, 3'000'000'000);
    EXPECT_EQ(vol.Image->Size, 5'368'709'120);
    // The set holds an item and an element named other; only the item becomes an entry, so the
    // size is 1 and not 2.
    ASSERT_EQ(task.NetworkInterfaceSet->size(), 1u);
    EXPECT_EQ((*task.NetworkInterfaceSet)[0].Attachment->AttachmentID, "a");
  }
  {
    StopInstancesInput in;
    in.InstanceId = std::vector<std::string>{"a"};
    const auto out = ClientAnswering(R"(<R><instancesSet><item><instanceId>a</instanceId>
      <currentState><code>-1</code><name>stopping</name></currentState><tenancy>default</tenancy>
      </item><item/></instancesSet></R>)")
                         .StopInstances(kCtx, &in);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    // An empty item element still adds an entry, so the count is 2 and the position of each item
    // is kept.
    ASSERT_EQ(out->InstancesSet->size(), 2u);
    // The state code is signed: -1 must come through as it is, not be refused or wrapped to a
    // large number.
    EXPECT_EQ((*out->InstancesSet)[0].CurrentState->Code, -1);
    EXPECT_EQ((*out->InstancesSet)[0].Tenancy, "default");
    // The entry made from the empty item has its members unset, so callers cannot assume that each
    // listed instance carries an id.
    EXPECT_FALSE((*out->InstancesSet)[1].InstanceId.has_value());
  }
}

// Sends a password once and looks for it in two places: the request body kept by the transport and
// the text gathered by the log. Masking must act on the logged copy alone, since a masked request
// would send stars as the password.
TEST(InstancesResponse, PasswordMaskedInLogOnly) {
  auto http = std::make_shared<Canned>(200, "<R/>");
  auto log = std::make_shared<Lines>();
  RunInstancesInput in;
  in.ImageId = "12";
  in.Password = "hunter2";
  // Logging of request bodies has to be switched on, or the log would hold no Password pair for
  // the last check to find.
  ASSERT_TRUE(LoggingClient(http, log, LogRequestWithBody).RunInstances(kCtx, &in).has_value());
  EXPECT_NE(http->sent.find("Password=hunter2"), std::string::npos) << http->sent;
  EXPECT_EQ(log->text.find("hunter2"), std::string::npos) << log->text;
  // The missing password alone would also be true of an empty log. Finding the starred pair proves
  // that the body was logged and masked.
  EXPECT_NE(log->text.find("Password=****"), std::string::npos) << log->text;
}

// Throws away the decoded output and passes on only success or the error, which gives the rows
// below a call that returns a Status whatever the operation's output type is.
Status Describe(const Client& c) {
  const auto out = c.DescribeInstances(kCtx);
  if (out) return {};
  return std::unexpected(out.error());
}

// Each row names a case, the call, the answer body and the error text. A single bad value deep in
// the document fails the whole call and no partial output is returned. An empty launchTime is an
// error although an empty description is a valid empty string, "80a" is refused despite its
// leading digits, and a child element inside a text member is an error even when its name is
// unknown.
const BadAnswerCase kInstanceBadAnswers[] = {
    {"PrimaryYes", Describe,
     "<R><reservationSet><item><instancesSet><item><networkInterfaceSet>"
     "<item><privateIpAddressesSet><item><primary>yes</primary>"
     "</item></privateIpAddressesSet></item></networkInterfaceSet>"
     "</item></instancesSet></item></reservationSet></R>",
     "expected Boolean to be of type *bool"},
    {"EmptyLaunchTime", Describe,
     "<R><reservationSet><item><instancesSet><item>"
     "<launchTime/></item></instancesSet></item></reservationSet></R>",
     "unable to parse time string"},
    {"PortNotANumber", Describe,
     "<R><reservationSet><item><instancesSet><item><loadbalancing>"
     "<item><instancePort>80a</instancePort></item></loadbalancing>"
     "</item></instancesSet></item></reservationSet></R>",
     "invalid syntax"},
    {"ElementInsideText", Describe, "<R><requestId><b>x</b></requestId></R>",
     "expected value for requestId element"},
};

// The prefix Instances tells this set of cases apart from other instantiations of the same suite,
// and the last argument supplies the test names, which must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Instances, StorageBadAnswer, ::testing::ValuesIn(kInstanceBadAnswers),
                         CaseName<BadAnswerCase>);

// ---- waiter acceptors ----

// One reservation with an instance per state name (nullptr: a state without name); no names
// gives a present but empty reservation list.
DescribeInstancesOutput WithStates(std::initializer_list<const char*> names) {
  DescribeInstancesOutput out;
  // Makes the list present before anything is added. A default DescribeInstancesOutput leaves it
  // unset, and the table tests that as a separate case.
  out.ReservationSet.emplace();
  // Without this return, an empty argument list would yield one reservation holding no instances,
  // which is a different input from an empty reservation list.
  if (names.size() == 0) return out;
  ReservationSet res;
  res.InstancesSet.emplace();
  for (const char* n : names) {
    InstancesSet inst;
    inst.InstanceState.emplace();
    // The guard keeps a null pointer from being turned into a string, which is undefined behavior,
    // and leaves Name unset inside a state that is present.
    if (n) inst.InstanceState->Name = n;
    res.InstancesSet->push_back(inst);
  }
  // The instances share one reservation, so a mix such as running and pending is tested within a
  // single InstancesSet list.
  out.ReservationSet->push_back(res);
  return out;
}

using Acceptors = Result<bool> (*)(const Context&, const DescribeInstancesInput&,
                                   const DescribeInstancesOutput*, const Error*);

// An acceptor returns a Boolean meaning "poll again" or an error. kSuccess stands for false,
// kRetry for true, and kFail for an error that ends the wait.
enum class Want { kSuccess, kRetry, kFail };

// One poll result and the decision expected for it. Each row fills either output or err, never
// both, as a poll gives either an answer or an error.
struct AcceptorCase {
  const char* name;
  Acceptors acceptors;
  std::optional<DescribeInstancesOutput> output;  // nullopt: the poll failed with `err`
  std::optional<Error> err;
  Want want;
};

// Printed by its name, as the shared cases are (family_fixture_test.h).
void PrintTo(const AcceptorCase& c, std::ostream* os) {
  *os << c.name;
}

// The acceptors are expected to tell these three errors apart: the not-found code that ends a wait
// for deletion, an API error with another code, and an error that is no API error.
const Error kNotFound = errors::MakeApiError("Client.InvalidParameterNotFound.Instance", "gone");
const Error kOtherApi = errors::MakeApiError("Server.Busy", "later");
const Error kNoApi = kCut;

// Holds no state of its own; it only ties the parameter type to the TEST_P below.
class InstanceWaiterAcceptors : public ::testing::TestWithParam<AcceptorCase> {};

TEST_P(InstanceWaiterAcceptors, Decide) {
  const auto& c = GetParam();
  // An unset optional becomes a null pointer, so the acceptor sees exactly one non-null argument
  // out of output and error. The pointers refer into the test parameter, which outlives the call.
  const auto got = c.acceptors(kCtx, DescribeInstancesInput{}, c.output ? &*c.output : nullptr,
                               c.err ? &*c.err : nullptr);
  switch (c.want) {
    case Want::kSuccess:
      // Two levels are checked: the acceptor must not have failed, and its answer must be false.
      // The assertion comes first because reading the Boolean of a failed result is undefined.
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_FALSE(*got);
      break;
    case Want::kRetry:
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_TRUE(*got);
      break;
    case Want::kFail:
      EXPECT_FALSE(got.has_value());
      break;
  }
}

// Running succeeds only when each instance's name is exactly "running": one pending instance,
// upper case, a missing name or an empty list all poll again, and so do the three kinds of error.
// Deleted is the reverse, since success comes from the not-found error; an instance listed as
// terminated, an empty list or an absent one keeps polling. Changing how an acceptor treats errors
// therefore affects the waiters in opposite ways.
INSTANTIATE_TEST_SUITE_P(
    Instances, InstanceWaiterAcceptors,
    ::testing::Values(
        AcceptorCase{"RunningAll",
                     instanceRunningStateRetryable,
                     WithStates({"running", "running"}),
                     {},
                     Want::kSuccess},
        AcceptorCase{"RunningOnePending",
                     instanceRunningStateRetryable,
                     WithStates({"running", "pending"}),
                     {},
                     Want::kRetry},
        AcceptorCase{"RunningCaseMatters",
                     instanceRunningStateRetryable,
                     WithStates({"RUNNING"}),
                     {},
                     Want::kRetry},
        AcceptorCase{"RunningStateWithoutName",
                     instanceRunningStateRetryable,
                     WithStates({nullptr}),
                     {},
                     Want::kRetry},
        AcceptorCase{"RunningNoReservation",
                     instanceRunningStateRetryable,
                     WithStates({}),
                     {},
                     Want::kRetry},
        AcceptorCase{"RunningNotFound", instanceRunningStateRetryable, {}, kNotFound, Want::kRetry},
        AcceptorCase{
            "RunningOtherApiError", instanceRunningStateRetryable, {}, kOtherApi, Want::kRetry},
        AcceptorCase{
            "RunningNotAnApiError", instanceRunningStateRetryable, {}, kNoApi, Want::kRetry},
        AcceptorCase{"StoppedAll",
                     instanceStoppedStateRetryable,
                     WithStates({"stopped"}),
                     {},
                     Want::kSuccess},
        AcceptorCase{"StoppedOneRunning",
                     instanceStoppedStateRetryable,
                     WithStates({"stopped", "running"}),
                     {},
                     Want::kRetry},
        AcceptorCase{
            "StoppedNotAnApiError", instanceStoppedStateRetryable, {}, kNoApi, Want::kRetry},
        AcceptorCase{
            "DeletedNotFound", instanceDeletedStateRetryable, {}, kNotFound, Want::kSuccess},
        AcceptorCase{"DeletedStillListed",
                     instanceDeletedStateRetryable,
                     WithStates({"terminated"}),
                     {},
                     Want::kRetry},
        AcceptorCase{"DeletedEmptyReservations",
                     instanceDeletedStateRetryable,
                     WithStates({}),
                     {},
                     Want::kRetry},
        AcceptorCase{"DeletedNoReservationElement",
                     instanceDeletedStateRetryable,
                     DescribeInstancesOutput{},
                     {},
                     Want::kRetry},
        AcceptorCase{
            "DeletedOtherApiError", instanceDeletedStateRetryable, {}, kOtherApi, Want::kRetry},
        AcceptorCase{
            "DeletedNotAnApiError", instanceDeletedStateRetryable, {}, kNoApi, Want::kRetry}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ends decided by the first poll over a real client, so no delay is ever slept.
TEST(InstanceWaiters, FirstPollDecidesOverTheClient) {
  // The state name is the only instance data in the answer, and it is all the running acceptor
  // needs to finish.
  const Client up = ClientAnswering(
      "<R><reservationSet><item><instancesSet><item><instanceState><name>running</name>"
      "</instanceState></item></instancesSet></item></reservationSet></R>");
  const InstanceRunningWaiter running(up);
  // The waiter is built without options, so these are the default delays.
  EXPECT_EQ(running.options().MinDelay, std::chrono::seconds(20));
  EXPECT_EQ(running.options().MaxDelay, std::chrono::seconds(120));
  const auto out = running.WaitForOutput(kCtx, {}, std::chrono::seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The outer result says that the wait succeeded; the inner optional holds the output of the poll
  // that decided it. Both are checked before the double dereference below.
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*(**out).ReservationSet)[0].InstancesSet->at(0).InstanceState->Name, "running");

  // The code matches the one in kNotFound while the message differs, so the decision has to rest
  // on the code. The status 400 makes the client read the body as an error.
  const Client gone = ClientAnswering(
      "<Response><Errors><Error><Code>Client.InvalidParameterNotFound.Instance</Code>"
      "<Message>no such instance</Message></Error></Errors><RequestID>r</RequestID></Response>",
      400);
  const InstanceDeletedWaiter deleted(gone);
  EXPECT_EQ(deleted.options().MinDelay, std::chrono::seconds(20));
  const auto none = deleted.WaitForOutput(kCtx, {}, std::chrono::seconds(30));
  // The poll failed, yet the wait succeeds, because for deletion the not-found error is the goal.
  ASSERT_TRUE(none.has_value()) << none.error().message();
  // The deciding poll gave an error and no output, so the inner optional is empty. Callers of this
  // waiter must not dereference it just because the wait succeeded.
  EXPECT_FALSE(none->has_value());
  // Only the default delay is read here and no wait is started. The temporary waiter lives until
  // the end of the statement, long enough for its options to be compared.
  EXPECT_EQ(InstanceStoppedWaiter(gone).options().MinDelay, std::chrono::seconds(20));
}

}  // namespace instances_response_test
}  // namespace skelvane::sdk::computing::family_test
