// Response side of the volume operations (whole answers, the kinds of each member, failing
// values) and the four volume waiters: their acceptors, and their loop over a stand-in client.
// Also holds the failing-answer suite that the key-pair and image tables instantiate.
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_volumes.h"
#include "sdk/service/computing/types/volumes.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {

// Runs one row against a client that receives the row's body as its answer. The call must fail as
// a whole, with no partly filled output, and the error must be a decoding error whose text
// contains the row's fragment. An empty fragment is found in any text, so such a row checks only
// the kind of error and the common prefix.
TEST_P(StorageBadAnswer, FailsTheWholeCall) {
  const auto st = GetParam().call(ClientAnswering(GetParam().body));
  ASSERT_FALSE(st.has_value());
  const std::string msg = st.error().message();
  EXPECT_NE(errors::as<DeserializationError>(st.error()), nullptr) << msg;
  EXPECT_NE(msg.find("failed to decode response body, "), std::string::npos) << msg;
  EXPECT_NE(msg.find(GetParam().fragment), std::string::npos) << msg;
}

namespace volumes_response_test {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(VolumesResponse, DescribeVolumesWholeAnswer) {
  // Two volumeSet containers add up; names match in any case; unknown elements are skipped at
  // every depth; Size, AttachTime and DeleteOnTermination stay the service's text.
  const auto out = ClientAnswering(R"(<?xml version="1.0"?>
<DescribeVolumesResponse xmlns="urn:x">
  <requestId>r-1</requestId>
  <volumeSet>
    <item>
      <VOLUMEID>data1</VOLUMEID>
      <size>abc</size>
      <status>in-use</status>
      <createTime>2024-01-02T03:04:05.250+09:00</createTime>
      <description/>
      <extra><volumeId>ignored</volumeId></extra>
      <nextMonthAccountingType>2</nextMonthAccountingType>
      <attachmentSet>
        <item><instanceId>web01</instanceId><attachTime>not a time</attachTime>
          <deleteOnTermination>false</deleteOnTermination><status>attached</status></item>
        <other><instanceId>skipped</instanceId></other>
        <ITEM><instanceUniqueId>u-2</instanceUniqueId></ITEM>
      </attachmentSet>
      <diskType>2</diskType>
    </item>
  </volumeSet>
  <VolumeSet><item><volumeId>data2</volumeId><attachmentSet/></item></VolumeSet>
</DescribeVolumesResponse>)")
                       .DescribeVolumes(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  ASSERT_TRUE(out->VolumeSet.has_value());
  // One item from each container, in document order; a second container must not replace what the
  // first one delivered.
  ASSERT_EQ(out->VolumeSet->size(), 2u);

  const VolumeSet& first = (*out->VolumeSet)[0];
  // Still "data1": the volumeId inside the unknown element `extra` must not overwrite the volume's
  // own.
  EXPECT_EQ(first.VolumeId, "data1");
  // Text in a describe answer, so letters are accepted. The size in a create answer is a number,
  // and the same "abc" fails there.
  EXPECT_EQ(first.Size, "abc");
  EXPECT_EQ(first.Status, "in-use");
  // 03:04:05.250 at nine hours ahead of UTC is 18:04:05.250 UTC on the day before, hence January
  // 1.
  EXPECT_EQ(first.CreateTime->Instant,
            At(2024, 1, 1, hours(18), minutes(4), seconds(5)) + milliseconds(250));
  // An empty element gives a present, empty string, whereas AccountingType below has no element in
  // the answer and stays unset.
  EXPECT_EQ(first.Description, "");
  EXPECT_EQ(first.NextMonthAccountingType, "2");
  EXPECT_EQ(first.DiskType, "2");
  EXPECT_FALSE(first.AccountingType.has_value());
  // Of the three children only `item` and `ITEM` count; `other` is not a list element, and what it
  // contains is dropped with it.
  ASSERT_EQ(first.AttachmentSet->size(), 2u);
  const AttachmentSet& att = (*first.AttachmentSet)[0];
  EXPECT_EQ(att.InstanceId, "web01");
  EXPECT_EQ(att.AttachTime, "not a time");
  EXPECT_EQ(att.DeleteOnTermination, "false");
  EXPECT_EQ(att.Status, "attached");
  EXPECT_EQ((*first.AttachmentSet)[1].InstanceUniqueId, "u-2");
  EXPECT_FALSE((*first.AttachmentSet)[1].InstanceId.has_value());

  const VolumeSet& second = (*out->VolumeSet)[1];
  EXPECT_EQ(second.VolumeId, "data2");
  // An empty attachmentSet element yields a list that is present with no entries, not an unset
  // member.
  ASSERT_TRUE(second.AttachmentSet.has_value());
  EXPECT_TRUE(second.AttachmentSet->empty());
}

// Each text is decoded from a create answer and compared as an instant in UTC. An offset is
// subtracted from the local time: 03:04:05 at -01:30 becomes 04:34:05. All nine digits of a
// fraction are kept.
TEST(VolumesResponse, CreateTimeForms) {
  const struct {
    const char* text;
    SysTime want;
  } cases[] = {
      {"2024-01-02T03:04:05Z", At(2024, 1, 2, hours(3), minutes(4), seconds(5))},
      {"2024-01-02T03:04:05", At(2024, 1, 2, hours(3), minutes(4), seconds(5))},  // taken as UTC
      {"2024-01-02T03:04:05-01:30", At(2024, 1, 2, hours(4), minutes(34), seconds(5))},
      {"2024-01-02T03:04:05.123456789Z",
       At(2024, 1, 2, hours(3), minutes(4), seconds(5)) + std::chrono::nanoseconds(123456789)},
  };
  // Size is required; without it the call would stop before any answer is read.
  CreateVolumeInput in;
  in.Size = 1;
  for (const auto& c : cases) {
    // The root element is simply called R, as the decoder does not depend on its name.
    const auto out = ClientAnswering(std::string("<R><createTime>") + c.text + "</createTime></R>")
                         .CreateVolume(kCtx, &in);
    ASSERT_TRUE(out.has_value()) << c.text << ": " << out.error().message();
    EXPECT_EQ(out->CreateTime->Instant, c.want) << c.text;
  }
}

// Goes through the operations with short answers, showing which members are read as numbers,
// Booleans or plain text, and how absent and empty ones come out.
TEST(VolumesResponse, SmallAnswers) {
  CreateVolumeInput create;
  create.Size = 100;
  const auto created = ClientAnswering(R"(<R><volumeId>data1</volumeId><size>100</size>
    <accountingType>1</accountingType><status>creating</status><requestId>r</requestId></R>)")
                           .CreateVolume(kCtx, &create);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_EQ(created->VolumeId, "data1");
  EXPECT_EQ(created->Size, 100);
  EXPECT_EQ(created->AccountingType, "1");
  EXPECT_FALSE(created->CreateTime.has_value());

  // An empty body is a valid answer: the call succeeds and the members stay unset.
  const auto empty = ClientAnswering("").CreateVolume(kCtx, &create);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_FALSE(empty->VolumeId.has_value());
  EXPECT_FALSE(empty->RequestId.has_value());

  DetachVolumeInput detach;
  detach.VolumeId = "data1";
  // AttachTime is plain text here, so "yesterday" is no decoding error, unlike a bad createTime.
  const auto detached = ClientAnswering(R"(<R><ATTACHTIME>yesterday</ATTACHTIME>
    <status>detaching</status><status>detached</status><return>true</return></R>)")
                            .DetachVolume(kCtx, &detach);
  ASSERT_TRUE(detached.has_value()) << detached.error().message();
  EXPECT_EQ(detached->AttachTime, "yesterday");
  EXPECT_EQ(detached->Status, "detached");  // the last of repeated elements

  ExtendVolumeSizeInput extend;
  extend.VolumeId = "data1";
  // Return is text for this operation, but a Boolean for ModifyVolumeAttribute and DeleteVolume
  // below, where an empty element would fail the call.
  const auto extended = ClientAnswering("<R><Return/></R>").ExtendVolumeSize(kCtx, &extend);
  ASSERT_TRUE(extended.has_value()) << extended.error().message();
  EXPECT_EQ(extended->Return, "");  // text: present and empty, no boolean reading

  ModifyVolumeAttributeInput modify;
  modify.VolumeId = "data1";
  const auto modified =
      ClientAnswering("<R><return>True</return></R>").ModifyVolumeAttribute(kCtx, &modify);
  ASSERT_TRUE(modified.has_value()) << modified.error().message();
  // Capitalized spelling is accepted. With the "0" read as false further down, this shows that
  // more than the lower-case words parse, while "yes" and an empty text are refused in the table
  // of bad answers.
  EXPECT_EQ(modified->Return, true);

  DeleteVolumeInput del;
  del.VolumeId = "data1";
  const auto deleted = ClientAnswering("<R><return>0</return></R>").DeleteVolume(kCtx, &del);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  EXPECT_EQ(deleted->Return, false);
}

// Failing answers must arrive as an ApiError with the code and message from the document. If the
// document has an Error element with neither of them, both read "UnknownError".
TEST(VolumesResponse, ErrorDocuments) {
  const struct {
    const char* body;
    const char* code;
    const char* message;
  } cases[] = {
      {"<Response><Errors><Error><Code>Client.InvalidParameterNotFound.Volume</Code>"
       "<Message>gone</Message></Error></Errors><RequestID>r</RequestID></Response>",
       "Client.InvalidParameterNotFound.Volume", "gone"},
      {"<Response><Errors><Error/></Errors></Response>", "UnknownError", "UnknownError"},
  };
  DescribeVolumesInput in;
  in.VolumeId = Strings({"data1"});
  for (const auto& c : cases) {
    // Status 400 is what makes the client read the body as an error document and not as a describe
    // answer.
    const auto out = ClientAnswering(c.body, 400).DescribeVolumes(kCtx, &in);
    ASSERT_FALSE(out.has_value());
    // The lookup gives null when the error holds no ApiError, so it is checked before its members
    // are read.
    const ApiError* api = errors::as<ApiError>(out.error());
    ASSERT_NE(api, nullptr) << out.error().message();
    EXPECT_EQ(api->Code, c.code);
    EXPECT_EQ(api->Message, c.message);
  }
}

// Fills in just the required Size, so that a failure comes from decoding the answer and not from
// the check of the input. ModifyOne does the same with VolumeId.
Status CreateOne(const Client& c) {
  CreateVolumeInput in;
  in.Size = 1;
  return Drop(c.CreateVolume(kCtx, &in));
}

Status ModifyOne(const Client& c) {
  ModifyVolumeAttributeInput in;
  in.VolumeId = "v";
  return Drop(c.ModifyVolumeAttribute(kCtx, &in));
}

// Needs no input, since describing has no required member.
Status DescribeAll(const Client& c) {
  return Drop(c.DescribeVolumes(kCtx));
}

// Only part of the message is compared, so the rows do not depend on the rest of the error text.
constexpr const char* kNotBool = "expected Boolean to be of type *bool";
constexpr const char* kNotTime = "unable to parse time string, ";

// The rows name a call, an answer and a fragment of the expected message. 4294967396 is 2^32 +
// 100: cut down to 32 bits it would pass for a size of 100, so it has to be refused as out of
// range. An empty size is a syntax error, not zero or unset. A time needs both the T and the time
// of day. The last row is malformed XML, and its empty fragment leaves the parser's wording open.
const BadAnswerCase kVolumeBadAnswers[] = {
    {"SizeLetters", CreateOne, "<R><size>abc</size></R>", "abc"},
    {"SizeEmpty", CreateOne, "<R><size/></R>", "invalid syntax"},
    {"SizeFraction", CreateOne, "<R><size>1.5</size></R>", "1.5"},
    {"SizePast32Bits", CreateOne, "<R><size>4294967396</size></R>", "out of range"},
    {"CreateTimeBlankForT", CreateOne, "<R><createTime>2024-01-02 03:04:05</createTime></R>",
     kNotTime},
    {"CreateTimeDateOnly", CreateOne, "<R><createTime>2024-01-02</createTime></R>", kNotTime},
    {"ModifyReturnEmpty", ModifyOne, "<R><return></return></R>", kNotBool},
    {"ModifyReturnYes", ModifyOne, "<R><return>yes</return></R>", kNotBool},
    {"DescribeCreateTime", DescribeAll,
     "<R><volumeSet><item><createTime>soon</createTime></item></volumeSet></R>", kNotTime},
    {"DescribeMalformed", DescribeAll, "<R><volumeSet><item></volumeSet></R>", ""},
};

INSTANTIATE_TEST_SUITE_P(Volumes, StorageBadAnswer, ::testing::ValuesIn(kVolumeBadAnswers),
                         CaseName<BadAnswerCase>);

// ---- waiters ----

// One volume per status (nullptr: a volume without status); each volume gets the attachment
// statuses of `attachments` when given.
DescribeVolumesOutput Volumes(std::initializer_list<const char*> statuses,
                              std::initializer_list<const char*> attachments = {}) {
  DescribeVolumesOutput out;
  // The list is made present even when no status is given. Volumes({}) is thus an empty list,
  // while a default DescribeVolumesOutput has none, and the acceptors are tested with both.
  out.VolumeSet.emplace();
  for (const char* s : statuses) {
    VolumeSet v;
    // A null pointer must not be turned into a string, so Status stays unset for it.
    if (s) v.Status = s;
    // Without attachment statuses the member stays unset and does not become an empty list.
    if (attachments.size() > 0) {
      v.AttachmentSet.emplace();
      for (const char* a : attachments) v.AttachmentSet->emplace_back().Status = a;
    }
    out.VolumeSet->push_back(v);
  }
  return out;
}

using AcceptorCase = AcceptorCaseOf<DescribeVolumesInput, DescribeVolumesOutput>;

// Three kinds of failed poll: the code that means the volume is gone, an API error with some other
// code, and an error that is no API error at all. Only the first ends a wait, and only that of the
// deleted waiter.
const Error kNotFound = errors::MakeApiError("Client.InvalidParameterNotFound.Volume", "gone");
const Error kOtherApi = errors::MakeApiError("Server.Busy", "later");
const Error kNoApi = kCut;

class VolumeWaiterAcceptors : public ::testing::TestWithParam<AcceptorCase> {};

TEST_P(VolumeWaiterAcceptors, Decide) {
  ExpectDecision(GetParam());
}

// A row gives the acceptor either an output or an error, and the decision expected. The first
// three waiters succeed when at least one status is present and all present ones match exactly: a
// volume without status beside an "in-use" one is ignored, but alone it means another poll.
// "Available" and "in-use " do not match. Errors lead to another poll, and the deleted acceptor
// turns only the not-found code into success; an empty or absent list is not proof of deletion.
INSTANTIATE_TEST_SUITE_P(
    Volumes, VolumeWaiterAcceptors,
    ::testing::Values(
        AcceptorCase{"AvailableAll",
                     volumeAvailableStateRetryable,
                     Volumes({"available", "available"}),
                     {},
                     Want::kSuccess},
        AcceptorCase{"AvailableOneCreating",
                     volumeAvailableStateRetryable,
                     Volumes({"available", "creating"}),
                     {},
                     Want::kRetry},
        AcceptorCase{"AvailableCapitalA",
                     volumeAvailableStateRetryable,
                     Volumes({"Available"}),
                     {},
                     Want::kRetry},
        AcceptorCase{
            "AvailableEmptyList", volumeAvailableStateRetryable, Volumes({}), {}, Want::kRetry},
        AcceptorCase{"AvailableNoVolumeSet",
                     volumeAvailableStateRetryable,
                     DescribeVolumesOutput{},
                     {},
                     Want::kRetry},
        AcceptorCase{"AvailableOnlyWithoutStatus",
                     volumeAvailableStateRetryable,
                     Volumes({nullptr}),
                     {},
                     Want::kRetry},
        AcceptorCase{
            "AvailableNotFound", volumeAvailableStateRetryable, {}, kNotFound, Want::kRetry},
        AcceptorCase{
            "AvailableNotAnApiError", volumeAvailableStateRetryable, {}, kNoApi, Want::kRetry},
        AcceptorCase{"InUseBesideNoStatus",
                     volumeInUseStateRetryable,
                     Volumes({nullptr, "in-use"}),
                     {},
                     Want::kSuccess},
        AcceptorCase{"InUseTrailingBlank",
                     volumeInUseStateRetryable,
                     Volumes({"in-use "}),
                     {},
                     Want::kRetry},
        AcceptorCase{"InUseOtherApiError", volumeInUseStateRetryable, {}, kOtherApi, Want::kRetry},
        AcceptorCase{"AttachedNoAttachments",
                     volumeAttachedStateRetryable,
                     Volumes({"in-use", "in-use"}),
                     {},
                     Want::kRetry},
        AcceptorCase{"AttachedAcrossVolumes",
                     volumeAttachedStateRetryable,
                     [] {
                       // Volumes gives each volume the same attachments, so two volumes with
                       // different numbers of them are put together by hand. The acceptor has to
                       // look at all 2 + 1 attachments across both.
                       auto out = Volumes({"in-use"}, {"attached", "attached"});
                       // The volume is copied out of a temporary, which lives until the end of
                       // this statement.
                       out.VolumeSet->push_back((*Volumes({"in-use"}, {"attached"}).VolumeSet)[0]);
                       return out;
                     }(),
                     {},
                     Want::kSuccess},
        AcceptorCase{"AttachedOneAttaching",
                     volumeAttachedStateRetryable,
                     Volumes({"in-use"}, {"attached", "attaching"}),
                     {},
                     Want::kRetry},
        AcceptorCase{
            "AttachedNotAnApiError", volumeAttachedStateRetryable, {}, kNoApi, Want::kRetry},
        AcceptorCase{"DeletedNotFound", volumeDeletedStateRetryable, {}, kNotFound, Want::kSuccess},
        AcceptorCase{
            "DeletedOtherApiError", volumeDeletedStateRetryable, {}, kOtherApi, Want::kRetry},
        AcceptorCase{"DeletedNotAnApiError", volumeDeletedStateRetryable, {}, kNoApi, Want::kRetry},
        AcceptorCase{"DeletedStillListed",
                     volumeDeletedStateRetryable,
                     Volumes({"deleting"}),
                     {},
                     Want::kRetry},
        AcceptorCase{
            "DeletedEmptyList", volumeDeletedStateRetryable, Volumes({}), {}, Want::kRetry},
        AcceptorCase{"DeletedNoVolumeSet",
                     volumeDeletedStateRetryable,
                     DescribeVolumesOutput{},
                     {},
                     Want::kRetry}),
    [](const auto& info) { return std::string(info.param.name); });

// The describe stand-in; every poll must name the volume data1.
struct Script : ScriptedPolls<DescribeVolumesInput, DescribeVolumesOutput> {
  // Hands the base the answers for successive polls and a check of the polled input. The check
  // tests for a null input before it compares the volume list.
  Script(std::vector<Result<DescribeVolumesOutput>> a)
      : ScriptedPolls{std::move(a), [](const DescribeVolumesInput* in) {
                        return in && in->VolumeId == Strings({"data1"});
                      }} {}
};

// The input that the check in Script accepts; any other volume list would not pass it.
DescribeVolumesInput One() {
  DescribeVolumesInput in;
  in.VolumeId = Strings({"data1"});
  return in;
}

// Reads the options of waiters built without any changes and never polls. The lower limit is
// checked on two waiters and the upper limit on the other two.
TEST(VolumeWaiters, Defaults) {
  Script s{{Volumes({"available"})}};
  EXPECT_EQ(VolumeAvailableWaiter(s.Api()).options().MinDelay, seconds(20));
  EXPECT_EQ(VolumeInUseWaiter(s.Api()).options().MaxDelay, seconds(120));
  EXPECT_EQ(VolumeAttachedWaiter(s.Api()).options().MinDelay, seconds(20));
  EXPECT_EQ(VolumeDeletedWaiter(s.Api()).options().MaxDelay, seconds(120));
}

TEST(VolumeWaiters, AvailableReturnsTheDecidingAnswer) {
  // "creating", an API error and a cut connection each lead to another poll; the fourth answer
  // decides, hence the count of 4 below.
  Script s{{Volumes({"creating"}), std::unexpected(kOtherApi), std::unexpected(kNoApi),
            Volumes({"available"})}};
  // The short delays are needed: three pauses at the default minimum of 20 seconds would not fit
  // into the 30 seconds allowed.
  const auto out = VolumeAvailableWaiter(s.Api(), {ShortDelays<VolumeAvailableWaiterOptions>})
                       .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_TRUE(out->has_value());
  // The output handed back is that of the fourth poll, not the first one seen.
  EXPECT_EQ((*(*out)->VolumeSet)[0].Status, "available");
  EXPECT_EQ(s.polls, 4);
}

TEST(VolumeWaiters, DeletedEndsOnNotFoundOnly) {
  // A volume still listed, an empty list and an unrelated API error all keep the wait going. Only
  // the fourth poll, with the not-found code, ends it.
  Script gone{
      {Volumes({"deleting"}), Volumes({}), std::unexpected(kOtherApi), std::unexpected(kNotFound)}};
  const auto out = VolumeDeletedWaiter(gone.Api(), {ShortDelays<VolumeDeletedWaiterOptions>})
                       .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_FALSE(out->has_value());  // success through a failed poll: no output
  EXPECT_EQ(gone.polls, 4);

  // A cut connection says nothing about the volume: the wait polls on, and a time-out names it.
  Script cut{{Volumes({"deleting"}), std::unexpected(kNoApi), std::unexpected(kNotFound)}};
  const auto after = VolumeDeletedWaiter(cut.Api(), {ShortDelays<VolumeDeletedWaiterOptions>})
                         .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(after.has_value()) << after.error().message();
  // The third poll was reached, so the cut connection in the second one neither failed the wait
  // nor counted as a deletion.
  EXPECT_EQ(cut.polls, 3);

  Script refused{{std::unexpected(kNoApi)}};
  // Uses the default delays with a limit of 1 second, so there is one poll and then the time-out.
  // Since that poll failed, its error is appended to the time-out message.
  const auto failed = VolumeDeletedWaiter(refused.Api()).WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(
      failed.error().message(),
      "exceeded max wait time for VolumeDeleted waiter, last poll error: " + kNoApi.message());
}

TEST(VolumeWaiters, TimeOutNamesTheWaiter) {
  // A maximum wait shorter than MinDelay (20 s by default) leaves room for one poll only.
  Script s{{Volumes({"in-use"}, {"attaching"})}};
  const auto out = VolumeAttachedWaiter(s.Api()).WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(out.has_value());
  // The only poll brought a proper answer, so the message ends here without the part about a last
  // poll error.
  EXPECT_EQ(out.error().message(), "exceeded max wait time for VolumeAttached waiter");
  EXPECT_EQ(s.polls, 1);
}

}  // namespace volumes_response_test
}  // namespace skelvane::sdk::computing::family_test
