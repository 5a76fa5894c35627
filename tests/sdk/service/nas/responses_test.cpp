// The NAS client's answers: decoding inside the result element (repeated, missing and mixed-case
// elements, named list entries, value forms, times in every form), answers that fail the call
// and their texts, the waiters' decisions and checks, and what the logs and error texts show of
// the master user's password.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/runtime/logging.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/nas/api_op_instances.h"
#include "sdk/service/nas/api_op_securitygroups.h"
#include "sdk/service/nas/types/instances.h"
#include "sdk/service/nas/types/metrics.h"
#include "sdk/service/nas/types/securitygroups.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/service/nas/nas_fixture_test.h"
#include "tests/sdk/waiter_decisions_test.h"

namespace skelvane::sdk::nas::nas_test {
namespace responses_test {

using namespace std::chrono_literals;

// One answer packs together the irregular forms the decoder has to accept. The rules it shows:
// element names match without regard to case or namespace prefix, unknown elements are skipped
// with everything inside them, and repeated elements add to what was already read.
TEST(NasResponses, InstancesListedWithRepeatedMissingAndMixedCaseElements) {
  // The pieces join without blanks or line breaks between them, so no stray space ends up in a
  // value. The texts "skipped" and "no" sit where the decoder must not read them: under an entry
  // name this list does not use, inside an element that is no list entry, and inside an unknown
  // element.
  const std::string body =
      Answer("DescribeNASInstances",
             "<NASInstances>"
             "<NASInstance><NASInstanceIdentifier>nas001</NASInstanceIdentifier>"
             "<nasinstancestatus>available</nasinstancestatus><NASInstanceDescription/>"
             "<ALLOCATEDSTORAGE>+100</ALLOCATEDSTORAGE><x:NoRootSquash xmlns:x=\"u\">True"
             "</x:NoRootSquash><UpgradeRequired>0</UpgradeRequired>"
             "<Unknown><Deep><NASInstanceStatus>no</NASInstanceStatus></Deep></Unknown>"
             "<Endpoint><Address>192.0.2.1</Address></Endpoint>"
             "<Endpoint><PrivateAddress>10.0.0.9</PrivateAddress></Endpoint>"
             "<NASInstanceErrorInfo><NASInstanceErrorCode>E1</NASInstanceErrorCode>"
             "</NASInstanceErrorInfo>"
             "<NASSecurityGroups><NASSecurityGroup><NASSecurityGroupName>a</NASSecurityGroupName>"
             "<Status>active</Status><IPRanges><IPRange><CIDRIP>x</CIDRIP></IPRange></IPRanges>"
             "<OwnerId>o</OwnerId></NASSecurityGroup><member><NASSecurityGroupName>skipped"
             "</NASSecurityGroupName></member></NASSecurityGroups>"
             "<nassecuritygroups><nassecuritygroup><nassecuritygroupname>b</nassecuritygroupname>"
             "</nassecuritygroup></nassecuritygroups>"
             "<Protocol>nfs</Protocol><Protocol>cifs</Protocol>"
             "</NASInstance>"
             "<Other><NASInstanceIdentifier>skipped</NASInstanceIdentifier></Other>"
             "</NASInstances>"
             "<nasinstances><NASInstance><NASInstanceIdentifier>nas002</NASInstanceIdentifier>"
             "</NASInstance></nasinstances>");
  auto out = Answering(body).DescribeNASInstances(kCtx, nullptr);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->NASInstances);
  // The second list element is written in lower case and still adds to the first, which gives
  // nas001 and then nas002. A decoder that started afresh at each list element would return nas002
  // alone.
  ASSERT_EQ(out->NASInstances->size(), 2u) << "two lists read as one";
  const NASInstances& a = (*out->NASInstances)[0];
  // Also shows that the status nested in the unknown element did not replace this one.
  EXPECT_EQ(a.NASInstanceStatus, "available");
  // An element without content is a present, empty string. A member without any element stays
  // unset, as the master user's name does below.
  EXPECT_EQ(a.NASInstanceDescription, "");
  // Read from "+100" in an upper-case element: a leading plus sign is accepted.
  EXPECT_EQ(a.AllocatedStorage, 100);
  // The element has a namespace prefix; only the part after the colon is matched.
  EXPECT_EQ(a.NoRootSquash, true);
  EXPECT_EQ(a.UpgradeRequired, false);
  EXPECT_EQ(a.Endpoint->Address, "192.0.2.1") << "a repeated record fills the same one";
  // The address came from the first Endpoint element and the private address from the second. Both
  // being there means that the second element did not replace the record.
  EXPECT_EQ(a.Endpoint->PrivateAddress, "10.0.0.9");
  EXPECT_EQ(a.NASInstanceErrorInfo->NASInstanceErrorCode, "E1");
  // A record can be present while some of its members are not: only the code was in the answer.
  EXPECT_FALSE(a.NASInstanceErrorInfo->NASInstanceErrorMessage);
  // One entry comes from each of the two list elements. The entry named "member" is not counted,
  // because this list names its entries NASSecurityGroup; otherwise there would be three.
  ASSERT_EQ(a.NASSecurityGroups->size(), 2u);
  EXPECT_EQ((*a.NASSecurityGroups)[0].NASSecurityGroupName, "a");
  EXPECT_EQ((*a.NASSecurityGroups)[0].Status, "active");
  EXPECT_EQ((*a.NASSecurityGroups)[1].NASSecurityGroupName, "b");
  EXPECT_EQ(a.Protocol, "cifs") << "the last of a repeated value";
  EXPECT_FALSE(a.MasterUsername);
  EXPECT_FALSE(a.StorageType);
  EXPECT_EQ((*out->NASInstances)[1].NASInstanceIdentifier, "nas002");
  EXPECT_FALSE(out->ResponseMetadata) << "the request id beside the result is not read";

  // Without its list element the list stays absent; an empty one is present and empty.
  auto absent = Answering(Answer("DescribeNASInstances", "")).DescribeNASInstances(kCtx, nullptr);
  ASSERT_TRUE(absent) << absent.error().message();
  EXPECT_FALSE(absent->NASInstances);
  auto empty = Answering(Answer("DescribeNASInstances",
                                "<NASInstances/><ResponseMetadata><RequestId>in-1</RequestId>"
                                "</ResponseMetadata>"))
                   .DescribeNASInstances(kCtx, nullptr);
  ASSERT_TRUE(empty) << empty.error().message();
  // Checked with ASSERT because the next line reads through the optional, which must not happen
  // when it is empty.
  ASSERT_TRUE(empty->NASInstances);
  EXPECT_TRUE(empty->NASInstances->empty());
  // The metadata is read when it stands inside the result element. The answers above have no such
  // element there, and their output has no metadata.
  EXPECT_EQ(empty->ResponseMetadata->RequestId, "in-1");
}

// The merging seen for nested records also holds for the record directly under the result: a
// second NASInstance element goes on filling the first.
TEST(NasResponses, OneInstanceResultRepeatedIsOneRecord) {
  // These three members are the required ones. Without them the validator would end the call, and
  // the answer would never be decoded.
  CreateNASInstanceInput in;
  in.AllocatedStorage = 100;
  in.NASInstanceIdentifier = "nas001";
  in.Protocol = "nfs";
  // Between the two instance elements stands a plural NASInstances, which this operation's result
  // does not know; it is skipped and adds no instance.
  auto out = Answering(Answer("CreateNASInstance",
                              "<NASInstance><NASInstanceIdentifier>nas001</NASInstanceIdentifier>"
                              "<AllocatedStorage>100</AllocatedStorage>"
                              "<NASSecurityGroups><NASSecurityGroup><NASSecurityGroupName>a"
                              "</NASSecurityGroupName></NASSecurityGroup></NASSecurityGroups>"
                              "</NASInstance><NASInstances><NASInstance/></NASInstances>"
                              "<NASInstance><AllocatedStorage>200</AllocatedStorage>"
                              "<NASSecurityGroups><NASSecurityGroup><NASSecurityGroupName>b"
                              "</NASSecurityGroupName></NASSecurityGroup></NASSecurityGroups>"
                              "</NASInstance>"))
                 .CreateNASInstance(kCtx, &in);
  ASSERT_TRUE(out) << out.error().message();
  // The second element has no identifier, so the one from the first stays.
  EXPECT_EQ(out->NASInstance->NASInstanceIdentifier, "nas001");
  // For a single value the later element wins: 100 is read first and then replaced by 200.
  EXPECT_EQ(out->NASInstance->AllocatedStorage, 200);
  // Lists behave differently from single values: the second element's groups are added after the
  // first one's, in the order read.
  ASSERT_EQ(out->NASInstance->NASSecurityGroups->size(), 2u);
  EXPECT_EQ((*out->NASInstance->NASSecurityGroups)[1].NASSecurityGroupName, "b");
}

// Decodes lists inside list entries and checks that the two kinds of rules stay apart, although
// both have a status and both sit in the same group.
TEST(NasResponses, SecurityGroupsWithTheirRules) {
  auto out = Answering(Answer("DescribeNASSecurityGroups",
                              "<NASSecurityGroups><NASSecurityGroup>"
                              "<NASSecurityGroupName>nsg1</NASSecurityGroupName>"
                              "<OwnerId>100000000001</OwnerId><AvailabilityZone>east-11"
                              "</AvailabilityZone><NASSecurityGroupDescription>d"
                              "</NASSecurityGroupDescription>"
                              "<IPRanges><IPRange><CIDRIP>10.0.0.0/16</CIDRIP><Status>authorized"
                              "</Status></IPRange><iprange><cidrip>10.1.0.0/16</cidrip>"
                              "<status>revoking</status></iprange></IPRanges>"
                              "<SecurityGroups><SecurityGroup><SecurityGroupName>web"
                              "</SecurityGroupName><SecurityGroupOwnerId>100000000001"
                              "</SecurityGroupOwnerId><Status>authorizing</Status>"
                              "</SecurityGroup></SecurityGroups>"
                              "</NASSecurityGroup><NASSecurityGroup><NASSecurityGroupName>nsg2"
                              "</NASSecurityGroupName><SecurityGroups/></NASSecurityGroup>"
                              "</NASSecurityGroups>"))
                 .DescribeNASSecurityGroups(kCtx, nullptr);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->NASSecurityGroups->size(), 2u);
  const auto& g = (*out->NASSecurityGroups)[0];
  EXPECT_EQ(g.OwnerId, "100000000001");
  EXPECT_EQ(g.AvailabilityZone, "east-11");
  EXPECT_EQ(g.NASSecurityGroupDescription, "d");
  ASSERT_EQ(g.IPRanges->size(), 2u);
  // This entry and its members are in lower case in the answer; they are matched as the first
  // entry is.
  EXPECT_EQ((*g.IPRanges)[1].CIDRIP, "10.1.0.0/16");
  EXPECT_EQ((*g.IPRanges)[1].Status, "revoking");
  EXPECT_EQ((*g.SecurityGroups)[0].SecurityGroupOwnerId, "100000000001");
  // The second group has no element for its ranges but an empty one for its computing groups. The
  // first stays unset and the second is a present list of size zero, so a caller has to test for
  // presence before reading either.
  const auto& h = (*out->NASSecurityGroups)[1];
  EXPECT_FALSE(h.IPRanges);
  ASSERT_TRUE(h.SecurityGroups);
  EXPECT_TRUE(h.SecurityGroups->empty());

  // A delete reads nothing of its answer, but an answer that is no XML is none.
  DeleteNASSecurityGroupInput del;
  // The name is required; without it the three calls below would fail in the validator, whatever
  // the answer.
  del.NASSecurityGroupName = "nsg1";
  for (const char* answer : {"", "not XML <", "<DeleteNASSecurityGroupResponse/>"}) {
    auto deleted = Answering(answer).DeleteNASSecurityGroup(kCtx, &del);
    // Success is expected for the empty body and for the well-formed document, although the latter
    // holds no result element. The comparison goes through string_view so that the texts are
    // compared and not the two pointers.
    EXPECT_EQ(static_cast<bool>(deleted), answer != std::string_view("not XML <")) << answer;
  }
}

// Metric times in each form an answer may use: UTC with or without a fraction, no zone (read as
// UTC), and a numeric offset, which the time keeps.
TEST(NasResponses, MetricDatapointsAndTheirTimes) {
  // The metric name and a present list of dimensions are what the validator asks for; their values
  // have no bearing on the canned answer.
  GetMetricStatisticsInput in;
  in.MetricName = "UsedStorageSpace";
  in.Dimensions.emplace();
  // This list names its entries "member", unlike the lists of instances and groups, and takes that
  // name in any case. Each of the four entries carries its time in a different form, one minute
  // apart once they are turned into UTC.
  auto out = Answering(Answer("GetMetricStatistics",
                              "<Datapoints>"
                              "<member><Timestamp>2024-05-01T00:30:00Z</Timestamp>"
                              "<Sum>12.5</Sum><SampleCount>3</SampleCount>"
                              "<TargetName>nas001</TargetName></member>"
                              "<MEMBER><timestamp>2024-05-01T00:31:00.25Z</timestamp></MEMBER>"
                              "<Member><Timestamp>2024-05-01T00:32:00</Timestamp></Member>"
                              "<member><Timestamp>2024-05-01T09:33:00+09:00</Timestamp>"
                              "<Sum>-1e3</Sum></member>"
                              "</Datapoints><Label>UsedStorageSpace</Label>"))
                 .GetMetricStatistics(kCtx, &in);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->Datapoints->size(), 4u);
  const auto& p = *out->Datapoints;
  EXPECT_EQ(p[0].Sum, 12.5);
  EXPECT_EQ(p[0].SampleCount, 3);
  EXPECT_EQ(p[0].TargetName, "nas001");
  // Times are compared as distances from the first entry, so the expected numbers are readable:
  // 00:31:00 less 00:30:00 is 60 seconds.
  EXPECT_EQ(p[1].Timestamp->Instant.Seconds - p[0].Timestamp->Instant.Seconds, 60);
  // The fraction .25 is kept apart from the seconds, as 250,000,000 nanoseconds.
  EXPECT_EQ(p[1].Timestamp->Instant.Nanos, 250000000);
  // This entry has no zone. Two minutes after the first one is right only if it is read as UTC;
  // read in the zone of the machine, the distance would change with where the test runs.
  EXPECT_EQ(p[2].Timestamp->Instant.Seconds - p[0].Timestamp->Instant.Seconds, 120);
  EXPECT_EQ(p[2].Timestamp->Offset, 0s);
  // 09:33 at +09:00 is 00:33 UTC, so three minutes after the first entry. The offset is applied to
  // the instant and also kept beside it, as the next check shows.
  EXPECT_EQ(p[3].Timestamp->Instant.Seconds - p[0].Timestamp->Instant.Seconds, 180);
  EXPECT_EQ(p[3].Timestamp->Offset, 9h);
  // Written as -1e3 in the answer: a sign and an exponent are accepted in a floating value.
  EXPECT_EQ(p[3].Sum, -1000.0);
  EXPECT_EQ(out->Label, "UsedStorageSpace");
}

// Covers the ways in which an answer ends a call with an error: an error status, an error
// document, a missing result element, and values that cannot be read. The second part turns to the
// accepted boolean words and a refused time.
TEST(NasResponses, AnswersThatFailTheCall) {
  // Puts the given members into a listing of one instance, so a decoding row can show just the
  // element that matters.
  const auto instance = [](const std::string& members) {
    return Answer("DescribeNASInstances",
                  "<NASInstances><NASInstance>" + members + "</NASInstance></NASInstances>");
  };
  // The request id in the expected texts is hdr-1 throughout, the one the canned answer is given
  // for its header. The first row's document holds an id of its own, doc-1, which does not appear
  // in the error.
  const struct {
    const char* name;
    // Numbers are checked for range and never cut short: 4294967297 is 2^32 + 1 and would become 1
    // if only its low 32 bits were kept, and the twenty-digit one does not even fit into 64 bits.
    // The blank after 100 is an error too, so values are not trimmed.
    std::string body;
    // The status alone does not decide. 304 fails although it is below 400, and an answer with 200
    // fails when its root is an error document. When no code can be read from the body, the error
    // is named UnknownError.
    int status;
    std::string message;  // the whole text, or a part of a decoding failure's
  } cases[] = {
      {"the service's error document",
       "<ErrorResponse><Error><Type>Sender</Type><Code>"
       "Client.InvalidParameter.NotFound.NASInstanceIdentifier</Code><Message>gone</Message>"
       "</Error><RequestId>doc-1</RequestId></ErrorResponse>",
       400,
       "operation error nas: DescribeNASInstances, https response error StatusCode: 400, "
       "RequestID: hdr-1, api error Client.InvalidParameter.NotFound.NASInstanceIdentifier: gone"},
      {"an empty error body", "", 409,
       "operation error nas: DescribeNASInstances, https response error StatusCode: 409, "
       "RequestID: hdr-1, api error UnknownError: UnknownError"},
      {"a code outside Error is not read", "<Error><Code>Client.X</Code></Error>", 404,
       "operation error nas: DescribeNASInstances, https response error StatusCode: 404, "
       "RequestID: hdr-1, api error UnknownError: UnknownError"},
      {"a 3xx answer is no success", "<R/>", 304,
       "operation error nas: DescribeNASInstances, https response error StatusCode: 304, "
       "RequestID: hdr-1, api error UnknownError: UnknownError"},
      {"the error document with a success status",
       "<ErrorResponse><Error><Code>Server.InternalError</Code><Message>m</Message></Error>"
       "</ErrorResponse>",
       200,
       "operation error nas: DescribeNASInstances, https response error StatusCode: 200, "
       "RequestID: hdr-1, api error Server.InternalError: m"},
      {"no result element",
       "<DescribeNASInstancesResponse><Other><DescribeNASInstancesResult/></Other>"
       "</DescribeNASInstancesResponse>",
       200,
       "operation error nas: DescribeNASInstances, https response error StatusCode: 200, "
       "RequestID: hdr-1, deserialization failed, failed to decode response body, "
       "DescribeNASInstancesResult node not found"},
      {"cut off inside the root", "<R><DescribeNASInstancesResult><NASInstances>", 200,
       "failed to decode response body"},
      {"a number with a blank", instance("<AllocatedStorage>100 </AllocatedStorage>"), 200,
       "parsing \"100 \": invalid syntax"},
      {"an empty number", instance("<AllocatedStorage/>"), 200, "invalid syntax"},
      {"a number beyond 32 bits", instance("<AllocatedStorage>4294967297</AllocatedStorage>"), 200,
       "value out of range"},
      {"a number of twenty digits",
       instance("<NASInstanceType>99999999999999999999</NASInstanceType>"), 200,
       "value out of range"},
      {"an empty boolean", instance("<NoRootSquash/>"), 200,
       "expected Boolean to be of type *bool"},
      {"a boolean in mixed case", instance("<UpgradeRequired>TrUe</UpgradeRequired>"), 200,
       "expected Boolean to be of type *bool"},
      {"a scalar holding an element", instance("<Protocol><v>nfs</v></Protocol>"), 200,
       "expected value for Protocol element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = Answering(c.body, c.status, "hdr-1").DescribeNASInstances(kCtx, nullptr);
    ASSERT_FALSE(out);
    // A row whose text starts with the operation is compared whole. The others give only the
    // telling part, because the full text of a decoding failure contains further detail; for these
    // the general decoding text is required as well.
    if (c.message.starts_with("operation error")) {
      EXPECT_EQ(out.error().message(), c.message);
    } else {
      EXPECT_NE(out.error().message().find(c.message), std::string::npos) << out.error().message();
      EXPECT_NE(out.error().message().find("failed to decode response body"), std::string::npos);
    }
  }

  // Every boolean word of the service, and a time with a blank for its T.
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    auto out = Answering(instance(std::string("<NoRootSquash>") + word + "</NoRootSquash>"))
                   .DescribeNASInstances(kCtx, nullptr);
    // ASSERT, because the check below reads the output, which a failed call does not have.
    ASSERT_TRUE(out) << word;
    EXPECT_EQ((*out->NASInstances)[0].NoRootSquash, true) << word;
  }
  // The counterparts for false. The member has to be present and false here, which differs from
  // being unset.
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    auto out = Answering(instance(std::string("<NoRootSquash>") + word + "</NoRootSquash>"))
                   .DescribeNASInstances(kCtx, nullptr);
    ASSERT_TRUE(out) << word;
    EXPECT_EQ((*out->NASInstances)[0].NoRootSquash, false) << word;
  }
  // A valid input, so that the failure below can only come from the time in the answer.
  GetMetricStatisticsInput metric;
  metric.Dimensions.emplace();
  metric.MetricName = "ReadIOPS";
  // The time is the one accepted earlier, with a blank in place of the T between date and time. In
  // a request the metric times are written with a blank; in an answer that form is refused.
  auto blank = Answering(Answer("GetMetricStatistics",
                                "<Datapoints><member><Timestamp>2024-05-01 00:30:00Z</Timestamp>"
                                "</member></Datapoints>"))
                   .GetMetricStatistics(kCtx, &metric);
  ASSERT_FALSE(blank);
  EXPECT_NE(blank.error().message().find("unable to parse time string, parse errors:"),
            std::string::npos)
      << blank.error().message();
}

// ---- waiters

using testing::ExpectDecisions;
using testing::Want;

// Builds a listing with one instance for each status, in order. A null pointer stands for an
// instance without a status, and an empty argument gives a list that is present and has no
// entries.
DescribeNASInstancesOutput Listing(std::initializer_list<const char*> statuses) {
  DescribeNASInstancesOutput out;
  out.NASInstances.emplace();
  for (const char* s : statuses) {
    NASInstances i;
    // The test for null is needed: building a string from a null pointer is undefined behaviour.
    if (s) i.NASInstanceStatus = s;
    out.NASInstances->push_back(i);
  }
  return out;
}

// A poll that got no answer: the request could not be sent or its connection broke.
Error NoAnswer() {
  // The kind of the error says that the failure happened while sending. No code of the service is
  // in it, so the waiters have nothing to match against.
  return Error(RequestSendError{}, errors::New("connection reset by peer"));
}

// Calls the decision functions directly with made-up outcomes of a poll, so no client, clock or
// delay is involved. A poll ends in an output or in an error, and each row fills in just one of
// the two.
TEST(NasWaiters, InstanceDecisions) {
  using Decide = Result<bool> (*)(const Context&, const DescribeNASInstancesInput&,
                                  const DescribeNASInstancesOutput*, const Error*);
  // The same code leads to opposite decisions: it ends the wait for a deletion with success, while
  // the wait for availability goes on polling.
  const Error not_found =
      errors::MakeApiError("Client.InvalidParameter.NotFound.NASInstanceIdentifier", "m");
  // Same code in lower case. It has to lead to another poll, which shows that codes are compared
  // exactly, although element names are not.
  const Error other_case =
      errors::MakeApiError("client.invalidparameter.notfound.nasinstanceidentifier", "m");
  const Error other = errors::MakeApiError("Client.Throttled", "m");
  const Error cut = NoAnswer();
  const Error undecodable = Error(DeserializationError{}, errors::New("failed to decode"));
  // Waiting for "available" succeeds when at least one status was reported and all reported ones
  // are "available"; it fails when all are "failed". A mix such as failed beside available settles
  // nothing and is polled again. An empty listing must not pass as "all available", and for a
  // deletion it is not proof either: only the not-found code is.
  const struct {
    const char* name;
    Decide decide;
    std::optional<DescribeNASInstancesOutput> output;
    // Points to one of the errors declared above, or is null when the row has an output; those
    // errors have to outlive the table.
    const Error* err;
    Want want;
  } cases[] = {
      {"all available", nASInstanceAvailableStateRetryable, Listing({"available", "available"}),
       nullptr, Want::kSuccess},
      {"one still creating", nASInstanceAvailableStateRetryable, Listing({"available", "creating"}),
       nullptr, Want::kRetry},
      {"no instance listed", nASInstanceAvailableStateRetryable, Listing({}), nullptr,
       Want::kRetry},
      {"a status missing is left out", nASInstanceAvailableStateRetryable,
       Listing({"available", nullptr}), nullptr, Want::kSuccess},
      {"all failed", nASInstanceAvailableStateRetryable, Listing({"failed", "failed"}), nullptr,
       Want::kFail},
      {"failed beside available", nASInstanceAvailableStateRetryable,
       Listing({"failed", "available"}), nullptr, Want::kRetry},
      {"available, an API error", nASInstanceAvailableStateRetryable, std::nullopt, &not_found,
       Want::kRetry},
      {"available, no answer", nASInstanceAvailableStateRetryable, std::nullopt, &cut,
       Want::kRetry},
      {"deleted, not found", nASInstanceDeletedStateRetryable, std::nullopt, &not_found,
       Want::kSuccess},
      {"deleted, the code in other case", nASInstanceDeletedStateRetryable, std::nullopt,
       &other_case, Want::kRetry},
      {"deleted, another code", nASInstanceDeletedStateRetryable, std::nullopt, &other,
       Want::kRetry},
      {"deleted, no answer polls on", nASInstanceDeletedStateRetryable, std::nullopt, &cut,
       Want::kRetry},
      // An answer that does not decode says nothing about the instance: polled again.
      {"deleted, an answer that does not decode", nASInstanceDeletedStateRetryable, std::nullopt,
       &undecodable, Want::kRetry},
      {"deleted, still listed", nASInstanceDeletedStateRetryable, Listing({"deleting"}), nullptr,
       Want::kRetry},
      {"deleted, listing empty", nASInstanceDeletedStateRetryable, Listing({}), nullptr,
       Want::kRetry},
  };
  ExpectDecisions(cases);
}

// Builds a listing of a single NAS group whose computing groups and address ranges have the given
// statuses. Both inner lists are present even when the argument is empty, so an empty argument
// means "no entries" and not "not reported".
DescribeNASSecurityGroupsOutput Group(std::initializer_list<const char*> groups,
                                      std::initializer_list<const char*> ranges) {
  DescribeNASSecurityGroupsOutput out;
  NASSecurityGroupsOfDescribeNASSecurityGroups g;
  g.NASSecurityGroupName = "nsg1";
  g.SecurityGroups.emplace();
  // emplace_back returns the new entry, so its status can be set at once; its other members stay
  // unset.
  for (const char* s : groups) g.SecurityGroups->emplace_back().Status = s;
  g.IPRanges.emplace();
  for (const char* s : ranges) g.IPRanges->emplace_back().Status = s;
  out.NASSecurityGroups = std::vector<NASSecurityGroupsOfDescribeNASSecurityGroups>{g};
  return out;
}

// The three waiters for groups read different parts of the same listing, so the rows give the
// other part a status that would change the decision if it were read by mistake.
TEST(NasWaiters, SecurityGroupDecisions) {
  using Decide = Result<bool> (*)(const Context&, const DescribeNASSecurityGroupsInput&,
                                  const DescribeNASSecurityGroupsOutput*, const Error*);
  const Error not_found =
      errors::MakeApiError("Client.InvalidParameter.NotFound.NASSecurityGroupName", "m");
  const Error cut = NoAnswer();
  const Error undecodable = Error(DeserializationError{}, errors::New("failed to decode"));
  // An answer that lists no group. It differs from the rows without an output, where the poll
  // itself ended in an error.
  DescribeNASSecurityGroupsOutput none;
  none.NASSecurityGroups.emplace();
  DescribeNASSecurityGroupsOutput two = Group({"authorized"}, {"authorized"});
  // Adds a second NAS group whose computing group is still authorizing. The statuses of all listed
  // NAS groups count together: one authorized and one authorizing means another poll. The entry is
  // copied before the temporary listing it comes from is gone.
  two.NASSecurityGroups->push_back((*Group({"authorizing"}, {}).NASSecurityGroups)[0]);
  // A range wait succeeds with a computing group still authorizing, and a group wait succeeds with
  // a range still authorizing. No range at all is a reason to poll again, not a success. For
  // existence, a listed group is enough, whatever rules it has.
  const struct {
    const char* name;
    Decide decide;
    std::optional<DescribeNASSecurityGroupsOutput> output;
    const Error* err;
    Want want;
  } cases[] = {
      {"exists", nASSecurityGroupExistsStateRetryable, Group({}, {}), nullptr, Want::kSuccess},
      {"not listed yet", nASSecurityGroupExistsStateRetryable, none, nullptr, Want::kRetry},
      {"not known yet", nASSecurityGroupExistsStateRetryable, std::nullopt, &not_found,
       Want::kRetry},
      {"exists, no answer polls on", nASSecurityGroupExistsStateRetryable, std::nullopt, &cut,
       Want::kRetry},
      {"exists, an answer that does not decode", nASSecurityGroupExistsStateRetryable, std::nullopt,
       &undecodable, Want::kRetry},
      {"ranges authorized", nASSecurityGroupIPRangesAuthorizedStateRetryable,
       Group({"authorizing"}, {"authorized", "authorized"}), nullptr, Want::kSuccess},
      {"a range authorizing", nASSecurityGroupIPRangesAuthorizedStateRetryable,
       Group({}, {"authorized", "authorizing"}), nullptr, Want::kRetry},
      {"no range", nASSecurityGroupIPRangesAuthorizedStateRetryable, Group({"authorized"}, {}),
       nullptr, Want::kRetry},
      {"ranges, an API error", nASSecurityGroupIPRangesAuthorizedStateRetryable, std::nullopt,
       &not_found, Want::kRetry},
      {"groups authorized", nASSecurityGroupSecurityGroupsAuthorizedStateRetryable,
       Group({"authorized"}, {"authorizing"}), nullptr, Want::kSuccess},
      {"groups of two NAS groups, one authorizing",
       nASSecurityGroupSecurityGroupsAuthorizedStateRetryable, two, nullptr, Want::kRetry},
      {"groups, no answer", nASSecurityGroupSecurityGroupsAuthorizedStateRetryable, std::nullopt,
       &cut, Want::kRetry},
  };
  ExpectDecisions(cases);
}

// Checks the default delays and then the ways a wait ends without reaching its state. The rows are
// chosen so that none has to sit through a delay: they are refused at once or give up after the
// first poll.
TEST(NasWaiters, DelaysAndTheirChecks) {
  // Declared before the waiter because the lambda keeps a reference to it.
  int polls = 0;
  // A function stands in for the client's call. It counts the polls and reports "creating" each
  // time, a status that neither ends the wait with success nor with failure, so only the time
  // limit or a fault in the delays can end it.
  const NASInstanceAvailableWaiter available(
      [&polls](const Context&, const DescribeNASInstancesInput*,
               std::vector<OptionFn>) -> Result<DescribeNASInstancesOutput> {
        ++polls;
        return Listing({"creating"});
      });
  EXPECT_EQ(available.options().MinDelay, 40s);
  EXPECT_EQ(available.options().MaxDelay, 120s);
  // The delays belong to each waiter: this one starts at 20 seconds where the instance waiter
  // starts at 40. Its function is never called, since only the options are read.
  EXPECT_EQ(NASSecurityGroupIPRangesAuthorizedWaiter(
                [](const Context&, const DescribeNASSecurityGroupsInput*, std::vector<OptionFn>)
                    -> Result<DescribeNASSecurityGroupsOutput> { return Group({}, {}); })
                .options()
                .MinDelay,
            20s);
  // With the defaults of 40 and 120 seconds, a minimum of 180 is above the maximum and is refused.
  // A maximum of zero is first replaced by the default, so 150 is compared with 120 and not with
  // zero, which the text shows as 2m30s and 2m0s.
  const struct {
    const char* name;
    std::chrono::nanoseconds max_wait;
    std::function<void(NASInstanceAvailableWaiterOptions&)> fn;
    std::string message;
    // Zero means that the arguments were refused before the first poll. One means that the fault
    // came up only when the next delay was due: a wait of 30 seconds leaves no room for a delay of
    // at least 40, and a minimum of zero passes the comparison with the maximum but not the
    // computation of the delay.
    int polls;
  } cases[] = {
      {"no time", 0s, nullptr, "maximum wait time for waiter must be greater than zero", 0},
      {"negative time", -1s, nullptr, "maximum wait time for waiter must be greater than zero", 0},
      {"minimum above maximum", 5s, [](NASInstanceAvailableWaiterOptions& o) { o.MinDelay = 180s; },
       "minimum waiter delay 3m0s must be lesser than or equal to maximum waiter delay of 2m0s.",
       0},
      {"a zero maximum is the default", 5s,
       [](NASInstanceAvailableWaiterOptions& o) {
         o.MinDelay = 150s;
         o.MaxDelay = 0s;
       },
       "minimum waiter delay 2m30s must be lesser than or equal to maximum waiter delay of 2m0s.",
       0},
      {"a wait below the minimum delay polls once", 30s, nullptr,
       "exceeded max wait time for NASInstanceAvailable waiter", 1},
      {"no minimum delay", 30s, [](NASInstanceAvailableWaiterOptions& o) { o.MinDelay = 0s; },
       "error computing waiter delay, minDelay must be greater than zero when computing Delay", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter and the waiter serve all rows, so the count has to start again for each.
    polls = 0;
    std::vector<std::function<void(NASInstanceAvailableWaiterOptions&)>> fns;
    // Rows without a change hold an empty function, and calling one would throw, so it is left out
    // of the list.
    if (c.fn) fns.push_back(c.fn);
    // The changes apply to this one wait. A later row still depends on the default minimum of 40
    // seconds after earlier rows have set 180 and 150.
    auto got = available.WaitForOutput(kCtx, {}, c.max_wait, fns);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_EQ(polls, c.polls);
  }
}

// ---- the master user's password

TEST(NasSecrets, PasswordMaskedInLogsValueDumpsAndErrorTexts) {
  // The canned answer repeats the password that the request sends, so both logged bodies contain
  // it, once in the form's notation and once in that of XML.
  auto http = std::make_shared<Canned>(
      200, Answer("ModifyNASInstance",
                  "<NASInstance><NASInstanceIdentifier>nas001</NASInstanceIdentifier>"
                  "<MasterUsername>admin</MasterUsername>"
                  "<MasterUserPassword>N3w-Secret</MasterUserPassword></NASInstance>"));
  auto log = std::make_shared<testing::CaptureLogger>();
  Options o = CannedOptions(http);
  o.Logger = log;
  // Logging of both bodies has to be switched on; without it nothing with a password would reach
  // the logger.
  o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  const Client client = Client::New(std::move(o));
  ModifyNASInstanceInput modify;
  modify.NASInstanceIdentifier = "nas001";
  modify.MasterUserPassword = "N3w-Secret";
  auto out = client.ModifyNASInstance(kCtx, &modify);
  ASSERT_TRUE(out) << out.error().message();
  // Masking is for the logs alone: the request itself must carry the real password. The ampersand
  // in the search text makes sure the value ends there.
  EXPECT_NE(http->sent.Body.find("MasterUserPassword=N3w-Secret&"), std::string::npos);
  std::string text;
  for (const auto& e : log->entries) text += e + "\n";
  // Shows that the bodies were logged at all. The name of the user is set only in the answer, not
  // in the request, so finding it means that the answer's body is in the log; on an empty log the
  // searches for absent texts below would prove nothing.
  ASSERT_NE(text.find("MasterUsername"), std::string::npos) << text;
  EXPECT_EQ(text.find("N3w-Secret"), std::string::npos) << text;
  // The member's name stays readable in the log and only its value is replaced. This is the
  // request's form, the next line the answer's XML.
  EXPECT_NE(text.find("MasterUserPassword=****"), std::string::npos) << text;
  EXPECT_NE(text.find("<MasterUserPassword>****</MasterUserPassword>"), std::string::npos) << text;
  const std::string auth(http->sent.Header.Get("Authorization").value_or(""));
  // The signature is the last part of the header, so it begins after the last equals sign.
  const std::string signature = auth.substr(auth.rfind('=') + 1);
  // An HMAC-SHA256 is 32 bytes, which makes 64 hex digits. Checking this first makes sure that the
  // search below looks for a real signature and not for some other piece of the header.
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_EQ(text.find(signature), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;

  // The service quotes a refused password in its message, with an error status or a success
  // one: the error text shows the mask.
  for (int status : {400, 200}) {
    SCOPED_TRACE(status);
    const Client refusing = Answering(
        "<ErrorResponse><Error><Code>Client.InvalidParameterValue.MasterUserPassword"
        "</Code><Message>The value 'N3w-Secret' of the parameter 'MasterUserPassword' "
        "is invalid.</Message></Error></ErrorResponse>",
        status);
    // Sends the same input again, so the message quotes the very password this call carried.
    auto refused = refusing.ModifyNASInstance(kCtx, &modify);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message().find("N3w-Secret"), std::string::npos)
        << refused.error().message();
    // The typed error is checked besides the text, since a caller may log its fields directly. The
    // pointer leads into the error held by the result and is valid only as long as that result
    // lives.
    const ApiError* api = errors::as<ApiError>(refused.error());
    ASSERT_NE(api, nullptr);
    // The code contains the member's name and must come through unchanged, because callers compare
    // it.
    EXPECT_EQ(api->Code, "Client.InvalidParameterValue.MasterUserPassword");
    // Just the quoted value is replaced by the mask; the rest of the service's sentence stays, so
    // it still tells which parameter was refused.
    EXPECT_EQ(api->Message, "The value '****' of the parameter 'MasterUserPassword' is invalid.");
  }

  // A value dump of the input shows the mask only.
  const shape::QuoteFn quote = [](std::string_view s) { return "\"" + std::string(s) + "\""; };
  // The dump is driven by the type's shape description, a path apart from the logs, so the mask
  // has to hold here on its own.
  const std::string dump = shape::SourceNotation(ModifyNASInstanceInput::kShape, &modify, quote);
  EXPECT_EQ(dump.find("N3w-Secret"), std::string::npos) << dump;
}

}  // namespace responses_test
}  // namespace skelvane::sdk::nas::nas_test
