// The RDB client's answers: decoding inside the result element (repeated, missing and mixed-case
// elements, named list entries, value forms), answers that fail the call and their texts, the
// waiters' decisions, and what the request and response logs show of the passwords.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/runtime/logging.h"
#include "sdk/service/rdb/api_op_dbinstances.h"
#include "sdk/service/rdb/api_op_securitygroups.h"
#include "sdk/service/rdb/types/dbinstances.h"
#include "sdk/service/rdb/types/logsmetrics.h"
#include "sdk/service/rdb/types/lookups.h"
#include "sdk/service/rdb/types/parametergroups.h"
#include "sdk/service/rdb/types/securitygroups.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/service/rdb/rdb_fixture_test.h"
#include "tests/sdk/waiter_decisions_test.h"

namespace skelvane::sdk::rdb::rdb_test {
namespace responses_test {

// Builds a new client for one test answer: a `Canned` transport holds the status, body and request
// id, and `CannedOptions` turns it into client options. The defaults stand for a plain success
// with no request id, so a test passes more only when it checks failures.
Client Answering(std::string body, int status = 200, std::string request_id = "") {
  return Client::New(
      CannedOptions(std::make_shared<Canned>(status, std::move(body), std::move(request_id))));
}

TEST(RdbResponses, DBInstancesListedWithTheirDocuments) {
  // db1 gathers the odd spellings in one element, and db2 follows it so that a reader losing its
  // place inside db1 would be noticed. The wrapper tags differ in case, `Endpoint` and
  // `DBSecurityGroups` occur twice, and lists appear empty, blank and self-closed.
  const std::string body =
      Answer("DescribeDBInstances",
             "<DBInstances>"
             "<DBInstance><DBInstanceIdentifier>db1</DBInstanceIdentifier>"
             "<dbinstancestatus>available</dbinstancestatus><DBName/>"
             "<ALLOCATEDSTORAGE>+100</ALLOCATEDSTORAGE><MultiAZ>True</MultiAZ>"
             "<InstanceCreateTime>2024-03-05T06:07:08.123Z</InstanceCreateTime>"
             "<LatestRestorableTime>2024-03-05T15:07:08+09:00</LatestRestorableTime>"
             "<Endpoint><Address>db1.rdb</Address><Port>3306</Port></Endpoint>"
             "<Endpoint><Port>3307</Port></Endpoint>"
             "<DBSecurityGroups><DBSecurityGroup><DBSecurityGroupName>a</DBSecurityGroupName>"
             "</DBSecurityGroup></DBSecurityGroups>"
             "<DBSecurityGroups><dbsecuritygroup><DBSecurityGroupName>b</DBSecurityGroupName>"
             "</dbsecuritygroup><member><DBSecurityGroupName>x</DBSecurityGroupName></member>"
             "</DBSecurityGroups>"
             "<ReadReplicaDBInstanceIdentifiers><ReadReplicaDBInstanceIdentifier/>"
             "</ReadReplicaDBInstanceIdentifiers>"
             "<StatusInfos> </StatusInfos>"
             "<PendingModifiedValues><AllocatedStorage>200</AllocatedStorage>"
             "<Unknown><Deep>1</Deep></Unknown></PendingModifiedValues>"
             "<ExternalReplicationInfo><ReplicationAddresses><ReplicationAddress>10.0.0.1"
             "</ReplicationAddress><ReplicationAddress>10.0.0.2</ReplicationAddress>"
             "</ReplicationAddresses><ReplicationPrivateAddresses/></ExternalReplicationInfo>"
             "<VpcSecurityGroups>vpc-1</VpcSecurityGroups>"
             "</DBInstance>"
             "<member><DBInstanceIdentifier>skipped</DBInstanceIdentifier></member>"
             "<DBInstance><DBInstanceIdentifier>db2</DBInstanceIdentifier></DBInstance>"
             "</DBInstances><Marker>m2</Marker>");
  auto out = Answering(body).DescribeDBInstances(kCtx, nullptr);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->DBInstances);
  // The list has three children but two entries: `member` is not this list's entry name, so the
  // instance called "skipped" is passed over and db2 lands at index 1.
  ASSERT_EQ(out->DBInstances->size(), 2u);
  const DBInstances& a = (*out->DBInstances)[0];
  // The answer spells the tag `dbinstancestatus`; element names match without regard to case.
  EXPECT_EQ(a.DBInstanceStatus, "available");
  // `<DBName/>` yields a present, empty string, not an unset field. An unset optional would
  // compare unequal to "".
  EXPECT_EQ(a.DBName, "");
  // The text is "+100": a leading plus sign is accepted, while a leading blank fails the call, as
  // the failure table in `AnswersThatFailTheCall` expects.
  EXPECT_EQ(a.AllocatedStorage, 100);
  EXPECT_EQ(a.MultiAZ, true);
  // The fraction .123 becomes 123000000 nanoseconds, held apart from the whole seconds.
  EXPECT_EQ(a.InstanceCreateTime->Instant.Nanos, 123000000);
  // The offset written in the answer is kept beside the instant. 15:07:08 at +09:00 is 06:07:08
  // UTC, so the whole seconds equal those of `InstanceCreateTime`, and only the fraction differs.
  EXPECT_EQ(a.LatestRestorableTime->Offset, std::chrono::hours(9));
  EXPECT_EQ(a.LatestRestorableTime->Instant.Seconds, a.InstanceCreateTime->Instant.Seconds);
  // The two `Endpoint` elements merge into one struct. The second holds just a port, so the
  // address of the first stays while 3306 is overwritten by 3307.
  EXPECT_EQ(a.Endpoint->Address, "db1.rdb");
  EXPECT_EQ(a.Endpoint->Port, 3307);
  // A repeated list element appends instead of replacing: "a" comes from the first wrapper and "b"
  // from the second, where the entry tag is in lower case. The `member` entry "x" is dropped,
  // which leaves two.
  ASSERT_EQ(a.DBSecurityGroups->size(), 2u);
  EXPECT_EQ((*a.DBSecurityGroups)[1].DBSecurityGroupName, "b");
  // An empty entry still counts: the list holds one empty string and is not itself empty.
  EXPECT_EQ(a.ReadReplicaDBInstanceIdentifiers, std::vector<std::string>{""});
  // A list element holding only a blank gives a present list without entries. Callers can tell
  // this from an absent element, which leaves the optional unset as for `DBParameterGroups` below.
  ASSERT_TRUE(a.StatusInfos);
  EXPECT_TRUE(a.StatusInfos->empty());
  // The unknown element with a nested child beside this value is skipped whole, without failing
  // the call.
  EXPECT_EQ(a.PendingModifiedValues->AllocatedStorage, 200);
  EXPECT_EQ(a.ExternalReplicationInfo->ReplicationAddresses->size(), 2u);
  // The self-closed list is present and empty too. The presence test comes first because the
  // right-hand side dereferences the optional.
  EXPECT_TRUE(a.ExternalReplicationInfo->ReplicationPrivateAddresses &&
              a.ExternalReplicationInfo->ReplicationPrivateAddresses->empty());
  // Despite its plural name this field is a plain string, so the text is taken as it stands,
  // without entries.
  EXPECT_EQ(a.VpcSecurityGroups, "vpc-1");
  EXPECT_FALSE(a.DBParameterGroups);
  EXPECT_EQ((*out->DBInstances)[1].DBInstanceIdentifier, "db2");
  // The marker follows the list, so reading it also shows that the list was consumed up to its own
  // closing tag and no further.
  EXPECT_EQ(out->Marker, "m2");
  // The request id outside the result element is not the output's.
  EXPECT_FALSE(out->ResponseMetadata);
}

TEST(RdbResponses, NamedEntriesOfTheOtherFamilies) {
  // The list wrapper is `ValidUpgradeTarget`, but its entries are named `UpgradeTarget`. The inner
  // element that repeats the wrapper's name is therefore no entry, and one target remains. The
  // boolean is written "t".
  auto versions = Answering(Answer("DescribeDBEngineVersions",
                                   "<DBEngineVersions><DBEngineVersion><Engine>MySQL</Engine>"
                                   "<ValidUpgradeTarget><UpgradeTarget><AutoUpgrade>t"
                                   "</AutoUpgrade></UpgradeTarget><ValidUpgradeTarget/>"
                                   "</ValidUpgradeTarget></DBEngineVersion></DBEngineVersions>"))
                      .DescribeDBEngineVersions(kCtx, nullptr);
  ASSERT_TRUE(versions) << versions.error().message();
  // The reference points into `versions`, which has to stay alive and unchanged while `targets` is
  // used.
  const auto& targets = *(*versions->DBEngineVersions)[0].ValidUpgradeTarget;
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].AutoUpgrade, true);

  // Three lists are nested here, each with its own entry name, and the innermost holds integers
  // instead of structs. The marker after them checks that all the levels were closed properly.
  auto options =
      Answering(
          Answer("DescribeOrderableDBInstanceOptions",
                 "<OrderableDBInstanceOptions><OrderableDBInstanceOption><AvailabilityZones>"
                 "<AvailabilityZone><Name>east-11</Name><UlmixStorageTypes><UlmixStorageType>"
                 "1</UlmixStorageType><UlmixStorageType>2</UlmixStorageType>"
                 "</UlmixStorageTypes></AvailabilityZone></AvailabilityZones>"
                 "</OrderableDBInstanceOption></OrderableDBInstanceOptions><Marker>n</Marker>"))
          .DescribeOrderableDBInstanceOptions(kCtx, nullptr);
  ASSERT_TRUE(options) << options.error().message();
  EXPECT_EQ((*(*options->OrderableDBInstanceOptions)[0].AvailabilityZones)[0].UlmixStorageTypes,
            (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(options->Marker, "n");

  // A null input carries no identifier, so the call fails even though the prepared answer is well
  // formed. The same answer is used again below with the identifier set, which leaves the input as
  // the sole difference.
  auto logs =
      Answering(Answer("DescribeDBLogFiles",
                       "<DescribeDBLogFiles><DescribeDBLogFilesDetails><LogFileName>error.log"
                       "</LogFileName><Size>5000000000</Size></DescribeDBLogFilesDetails>"
                       "</DescribeDBLogFiles>"))
          .DescribeDBLogFilesOperation(kCtx, nullptr);
  ASSERT_FALSE(logs) << "the identifier is required";
  DescribeDBLogFilesOperationInput in;
  in.DBInstanceIdentifier = "db1";
  logs = Answering(Answer("DescribeDBLogFiles",
                          "<DescribeDBLogFiles><DescribeDBLogFilesDetails><LogFileName>error.log"
                          "</LogFileName><Size>5000000000</Size></DescribeDBLogFilesDetails>"
                          "</DescribeDBLogFiles>"))
             .DescribeDBLogFilesOperation(kCtx, &in);
  ASSERT_TRUE(logs) << logs.error().message();
  // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so the size needs a 64-bit
  // field. `AllocatedStorage`, by contrast, rejects numbers beyond 32 bits.
  EXPECT_EQ((*logs->DescribeDBLogFiles)[0].Size, 5000000000);

  UlmixGetMetricStatisticsInput metric;
  metric.MetricName = "CPUUtilization";
  // Makes the list present but empty, which is not the same as leaving it unset. The call is
  // expected to go through without any dimension.
  metric.Dimensions.emplace();
  // The entries of this list are named `member`, the very name that the instance list skips. Entry
  // names belong to the individual list, so one shared rule for all of them would break one of
  // these tests.
  auto points = Answering(Answer("UlmixGetMetricStatistics",
                                 "<Datapoints><member><Sum>12.5</Sum><SampleCount>3</SampleCount>"
                                 "<Timestamp>2024-03-05T06:07:00Z</Timestamp></member></Datapoints>"
                                 "<Label>CPUUtilization</Label>"))
                    .UlmixGetMetricStatistics(kCtx, &metric);
  ASSERT_TRUE(points) << points.error().message();
  // 12.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ((*points->Datapoints)[0].Sum, 12.5);
  EXPECT_EQ(points->Label, "CPUUtilization");

  // The deletes read nothing of their answer, but an answer that is no XML is none.
  DeleteDBParameterGroupInput del;
  del.DBParameterGroupName = "pg";
  // An empty body and a bare root element both count as success, although neither holds a result
  // element. Only the malformed text fails.
  for (const char* answer : {"", "not XML <", "<DeleteDBParameterGroupResponse/>"}) {
    auto deleted = Answering(answer).DeleteDBParameterGroup(kCtx, &del);
    // The `string_view` makes this a comparison of characters; two `const char*` operands would
    // compare addresses. The expected value is true for the first and third answers and false for
    // the second.
    EXPECT_EQ(static_cast<bool>(deleted), answer != std::string_view("not XML <")) << answer;
  }
}

TEST(RdbResponses, AnswersThatFailTheCall) {
  // The decoding rows each break one value inside an otherwise valid answer. For example,
  // 4294967396 is 2^32 + 100: cut to 32 bits it would pass for a plausible 100, so a range error
  // is expected instead.
  const struct {
    const char* name;
    std::string body;
    int status;
    // Either the complete error text, when it starts with "operation error", or a fragment of it.
    // The loop below picks the comparison by that prefix, so a fragment must not begin that way.
    std::string message;
  } cases[] = {
      {"the service's error document",
       "<ErrorResponse><Error><Type>Sender</Type><Code>"
       "Client.InvalidParameterNotFound.DBInstance</Code><Message>gone</Message></Error>"
       "<RequestId>doc-1</RequestId></ErrorResponse>",
       400,
       "operation error rdb: DescribeDBInstances, https response error StatusCode: 400, "
       "RequestID: hdr-1, api error Client.InvalidParameterNotFound.DBInstance: gone"},
      {"the same document with a success status",
       "<ErrorResponse><Error><Code>Server.InternalError</Code><Message>m</Message></Error>"
       "</ErrorResponse>",
       200,
       "operation error rdb: DescribeDBInstances, https response error StatusCode: 200, "
       "RequestID: hdr-1, api error Server.InternalError: m"},
      {"no result element",
       "<DescribeDBInstancesResponse><ResponseMetadata/>"
       "</DescribeDBInstancesResponse>",
       200,
       "operation error rdb: DescribeDBInstances, https response error StatusCode: 200, "
       "RequestID: hdr-1, deserialization failed, failed to decode response body, "
       "DescribeDBInstancesResult node not found"},
      {"a number with a blank",
       Answer("DescribeDBInstances",
              "<DBInstances><DBInstance><AllocatedStorage> 100</AllocatedStorage></DBInstance>"
              "</DBInstances>"),
       200, "parsing \" 100\": invalid syntax"},
      {"a number beyond 32 bits",
       Answer(
           "DescribeDBInstances",
           "<DBInstances><DBInstance><AllocatedStorage>4294967396</AllocatedStorage></DBInstance>"
           "</DBInstances>"),
       200, "value out of range"},
      {"a boolean that is none",
       Answer("DescribeDBInstances",
              "<DBInstances><DBInstance><MultiAZ>yes</MultiAZ></DBInstance></DBInstances>"),
       200, "expected Boolean to be of type *bool"},
      {"an empty timestamp",
       Answer("DescribeDBInstances",
              "<DBInstances><DBInstance><InstanceCreateTime/></DBInstance></DBInstances>"),
       200, "unable to parse time string"},
      {"a scalar holding an element",
       Answer(
           "DescribeDBInstances",
           "<DBInstances><DBInstance><VpcSecurityGroups><Id>v</Id></VpcSecurityGroups></DBInstance>"
           "</DBInstances>"),
       200, "expected value for VpcSecurityGroups element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "hdr-1" is the transport's request id. The first row's document carries its own id, "doc-1",
    // and the expected text shows that the transport's id is the one reported.
    auto out = Answering(c.body, c.status, "hdr-1").DescribeDBInstances(kCtx, nullptr);
    // This has to hold for the rows with status 200 as well: an error document or an unreadable
    // value fails the call whatever the status says.
    ASSERT_FALSE(out);
    if (c.message.starts_with("operation error")) {
      EXPECT_EQ(out.error().message(), c.message);
    } else {
      EXPECT_NE(out.error().message().find(c.message), std::string::npos) << out.error().message();
      // The fragment alone could come from some other stage; this second text ties the failure to
      // decoding the body.
      EXPECT_NE(out.error().message().find("failed to decode response body"), std::string::npos);
    }
  }
}

// ---- waiters

using testing::ExpectDecisions;
using testing::Want;

// Makes a listing with one instance per status, in the given order. A null pointer stands for an
// instance whose status is unset.
DescribeDBInstancesOutput Listing(std::initializer_list<const char*> statuses) {
  DescribeDBInstancesOutput out;
  // Done before the loop so that `Listing({})` gives a present list with no entries, not an unset
  // one.
  out.DBInstances.emplace();
  for (const char* s : statuses) {
    DBInstances i;
    // The check keeps a null pointer from reaching the string assignment, which would be undefined
    // behaviour.
    if (s) i.DBInstanceStatus = s;
    out.DBInstances->push_back(i);
  }
  return out;
}

// The rows pin these rules. The wait for availability succeeds when every status present is
// "available", fails when all are "failed", and polls again for a mixture or an empty listing. The
// wait for deletion succeeds on the not-found error alone; an empty listing does not count as
// deleted.
TEST(RdbWaiters, DBInstanceDecisions) {
  using Decide = Result<bool> (*)(const Context&, const DescribeDBInstancesInput&,
                                  const DescribeDBInstancesOutput*, const Error*);
  // Four kinds of failure: an API error with the not-found code, one with another code, a plain
  // error without any code, and one marked as a request that could not be sent. The deletion wait
  // must tell the first from the other three.
  const Error not_found = errors::MakeApiError("Client.InvalidParameterNotFound.DBInstance", "m");
  const Error other = errors::MakeApiError("Client.Throttled", "m");
  const Error transport = errors::New("connection reset by peer");
  const Error unsent = errors::WithKind(RequestSendError{}, errors::New("connection reset"));
  const struct {
    const char* name;
    Decide decide;
    // Each row has either an output or an error, never both: `std::nullopt` goes with a set `err`,
    // and a listing goes with a null one.
    std::optional<DescribeDBInstancesOutput> output;
    // Points at the locals above, so these must outlive the table.
    const Error* err;
    Want want;
  } cases[] = {
      {"all available", dBInstanceAvailableStateRetryable, Listing({"available", "available"}),
       nullptr, Want::kSuccess},
      {"one still creating", dBInstanceAvailableStateRetryable, Listing({"available", "creating"}),
       nullptr, Want::kRetry},
      {"no instance listed", dBInstanceAvailableStateRetryable, Listing({}), nullptr, Want::kRetry},
      {"a status missing is left out", dBInstanceAvailableStateRetryable,
       Listing({"available", nullptr}), nullptr, Want::kSuccess},
      {"all failed", dBInstanceAvailableStateRetryable, Listing({"failed", "failed"}), nullptr,
       Want::kFail},
      {"one failed", dBInstanceAvailableStateRetryable, Listing({"failed", "available"}), nullptr,
       Want::kRetry},
      {"available, not found", dBInstanceAvailableStateRetryable, std::nullopt, &not_found,
       Want::kRetry},
      {"available, transport", dBInstanceAvailableStateRetryable, std::nullopt, &transport,
       Want::kRetry},
      {"deleted, not found", dBInstanceDeletedStateRetryable, std::nullopt, &not_found,
       Want::kSuccess},
      {"deleted, another code", dBInstanceDeletedStateRetryable, std::nullopt, &other,
       Want::kRetry},
      // A failure without an API error says nothing about the instance: the wait polls again.
      {"deleted, a failure without an API error", dBInstanceDeletedStateRetryable, std::nullopt,
       &transport, Want::kRetry},
      {"deleted, no answer", dBInstanceDeletedStateRetryable, std::nullopt, &unsent, Want::kRetry},
      {"deleted, still listed", dBInstanceDeletedStateRetryable, Listing({"deleting"}), nullptr,
       Want::kRetry},
      {"deleted, listing empty", dBInstanceDeletedStateRetryable, Listing({}), nullptr,
       Want::kRetry},
  };
  ExpectDecisions(cases);
}

// Describes a single group "sg" with one entry per status in each list. Both lists are present
// even when no status is given, so `Group({}, {})` is a known group without rules. Unlike in
// `Listing`, a null status is not allowed here.
DescribeDBSecurityGroupsOutput Group(std::initializer_list<const char*> ec2,
                                     std::initializer_list<const char*> ranges) {
  DescribeDBSecurityGroupsOutput out;
  DBSecurityGroupsOfDescribeDBSecurityGroups g;
  g.DBSecurityGroupName = "sg";
  g.EC2SecurityGroups.emplace();
  // `emplace_back()` returns a reference to the new entry, so the status is set in place and the
  // other fields keep their defaults.
  for (const char* s : ec2) g.EC2SecurityGroups->emplace_back().Status = s;
  g.IPRanges.emplace();
  for (const char* s : ranges) g.IPRanges->emplace_back().Status = s;
  out.DBSecurityGroups = std::vector<DBSecurityGroupsOfDescribeDBSecurityGroups>{g};
  return out;
}

// Each authorization wait looks at its own list. Ranges that are all authorized succeed beside a
// group still "authorizing", and the row for groups shows the reverse. A group with no range polls
// again, so an empty list does not pass as "all authorized".
TEST(RdbWaiters, DBSecurityGroupDecisions) {
  using Decide = Result<bool> (*)(const Context&, const DescribeDBSecurityGroupsInput&,
                                  const DescribeDBSecurityGroupsOutput*, const Error*);
  const Error not_found =
      errors::MakeApiError("Client.InvalidParameterNotFound.DBSecurityGroup", "m");
  const Error transport = errors::New("connection reset by peer");
  const Error unsent = errors::WithKind(RequestSendError{}, errors::New("connection reset"));
  // A listing that names no group, in contrast to `Group({}, {})`, which names one without rules.
  // The exists wait polls again for the first and succeeds for the second.
  DescribeDBSecurityGroupsOutput none;
  none.DBSecurityGroups = std::vector<DBSecurityGroupsOfDescribeDBSecurityGroups>{};
  const struct {
    const char* name;
    Decide decide;
    std::optional<DescribeDBSecurityGroupsOutput> output;
    const Error* err;
    Want want;
  } cases[] = {
      {"exists", dBSecurityGroupExistsStateRetryable, Group({}, {}), nullptr, Want::kSuccess},
      {"not listed yet", dBSecurityGroupExistsStateRetryable, none, nullptr, Want::kRetry},
      {"not known yet", dBSecurityGroupExistsStateRetryable, std::nullopt, &not_found,
       Want::kRetry},
      {"exists, a failure without an API error", dBSecurityGroupExistsStateRetryable, std::nullopt,
       &transport, Want::kRetry},
      {"exists, no answer", dBSecurityGroupExistsStateRetryable, std::nullopt, &unsent,
       Want::kRetry},
      {"ranges authorized", dBSecurityGroupIPRangesAuthorizedStateRetryable,
       Group({"authorizing"}, {"authorized", "authorized"}), nullptr, Want::kSuccess},
      {"a range authorizing", dBSecurityGroupIPRangesAuthorizedStateRetryable,
       Group({}, {"authorized", "authorizing"}), nullptr, Want::kRetry},
      {"no range", dBSecurityGroupIPRangesAuthorizedStateRetryable, Group({"authorized"}, {}),
       nullptr, Want::kRetry},
      {"groups authorized", dBSecurityGroupEC2SecurityGroupsAuthorizedStateRetryable,
       Group({"authorized"}, {"authorizing"}), nullptr, Want::kSuccess},
      {"groups, transport", dBSecurityGroupEC2SecurityGroupsAuthorizedStateRetryable, std::nullopt,
       &transport, Want::kRetry},
  };
  ExpectDecisions(cases);
}

TEST(RdbWaiters, DelaysAndTheirChecks) {
  const DBInstanceAvailableWaiter available(
      [](const Context&, const DescribeDBInstancesInput*,
         std::vector<OptionFn>) -> Result<DescribeDBInstancesOutput> {
        return Listing({"creating"});
      });
  EXPECT_EQ(available.options().MinDelay, std::chrono::seconds(40));
  EXPECT_EQ(available.options().MaxDelay, std::chrono::seconds(120));
  // The waiter is a temporary that lives until the end of the full expression, long enough to read
  // the delay through `options()`. Its default minimum is 20 seconds, half that of the instance
  // waiter.
  EXPECT_EQ(DBSecurityGroupExistsWaiter(
                [](const Context&, const DescribeDBSecurityGroupsInput*, std::vector<OptionFn>)
                    -> Result<DescribeDBSecurityGroupsOutput> { return Group({}, {}); })
                .options()
                .MinDelay,
            std::chrono::seconds(20));
  // Zero is refused as an argument instead of being taken to mean "no limit" or "poll once".
  auto zero = available.WaitForOutput(kCtx, {}, std::chrono::seconds(0));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "maximum wait time for waiter must be greater than zero");
  // The override raises the minimum to 150 seconds, 2m30s, above the default maximum of 120
  // seconds, 2m0s. It applies to this call alone: the next wait on the same object is not refused
  // for its delays.
  auto inverted = available.WaitForOutput(
      kCtx, {}, std::chrono::seconds(5),
      {[](DBInstanceAvailableWaiterOptions& o) { o.MinDelay = std::chrono::seconds(150); }});
  ASSERT_FALSE(inverted);
  EXPECT_EQ(inverted.error().message(),
            "minimum waiter delay 2m30s must be lesser than or equal to maximum waiter delay of "
            "2m0s.");
  // A maximum wait below the minimum delay polls once, then runs out without sleeping.
  auto short_wait = available.WaitForOutput(kCtx, {}, std::chrono::seconds(30));
  // The numbers are 30 seconds allowed against a minimum delay of 40. The one poll sees
  // "creating", and the next could not start within the limit.
  ASSERT_FALSE(short_wait);
  EXPECT_EQ(short_wait.error().message(), "exceeded max wait time for DBInstanceAvailable waiter");
}

// ---- logs

TEST(RdbLogs, PasswordsAndSignatureMaskedInRequestsAndAnswers) {
  // In the second password element "<!--" starts a comment that runs to the later "-->", so the
  // first closing tag is comment text and the element's real value is "Repl-Secret". Masking that
  // stopped at the first closing tag would leave that value in the log.
  auto http = std::make_shared<Canned>(
      200, Answer("ModifyDBInstance",
                  "<DBInstance><DBInstanceIdentifier>db1</DBInstanceIdentifier>"
                  "<PendingModifiedValues><MasterUserPassword>N3w-Secret</MasterUserPassword>"
                  "</PendingModifiedValues>"
                  // Not a member of the output, and a comment that "<!-->" opens.
                  "<ReplicationUserPassword><!-->x</ReplicationUserPassword>-->Repl-Secret"
                  "</ReplicationUserPassword></DBInstance>"));
  auto log = std::make_shared<testing::CaptureLogger>();
  Options o = CannedOptions(http);
  o.Logger = log;
  // Both flags are needed: the password travels in the request body and comes back in the answer's
  // body, and the checks below look for the masked form of each.
  o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  // The options are moved away here, while `http` and `log` remain shared with the test, which
  // reads the sent request and the log entries afterwards.
  const Client client = Client::New(std::move(o));
  ModifyDBInstanceInput modify;
  modify.DBInstanceIdentifier = "db1";
  modify.MasterUserPassword = "N3w-Secret";
  auto out = client.ModifyDBInstance(kCtx, &modify);
  ASSERT_TRUE(out) << out.error().message();
  // Masking touches the log text only; the caller still receives the real value.
  EXPECT_EQ(out->DBInstance->PendingModifiedValues->MasterUserPassword, "N3w-Secret");
  SetExternalMasterInput external;
  external.BinlogFileName = "f";
  external.BinlogPosition = 4;
  external.DBInstanceIdentifier = "db1";
  external.MasterHost = "10.0.0.5";
  external.ReplicationUserName = "repl";
  external.ReplicationUserPassword = "Repl-Secret";
  // The transport still gives the answer written for `ModifyDBInstance`, so this call finds no
  // result element of its own. It is made for its log entries, since its request carries the
  // replication password.
  ASSERT_FALSE(client.SetExternalMaster(kCtx, &external)) << "no result element in the answer";
  std::string text;
  for (const auto& e : log->entries) text += e + "\n";
  // Shows that the answer's body did reach the log. Without this, the searches for secrets would
  // also succeed on an empty log.
  ASSERT_NE(text.find("PendingModifiedValues"), std::string::npos) << text;
  // `find` respects case, so "SECRET" is a search of its own and is not covered by the two
  // passwords.
  for (const char* secret : {"N3w-Secret", "Repl-Secret", "SECRET"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
  // The mask is checked in both notations: `name=value` as in the form-encoded request, and the
  // XML element of the answer.
  EXPECT_NE(text.find("MasterUserPassword=****"), std::string::npos) << text;
  EXPECT_NE(text.find("<MasterUserPassword>****</MasterUserPassword>"), std::string::npos) << text;
  // Takes what follows the last '=' in the header. If the header is missing, `rfind` gives `npos`,
  // adding 1 wraps to 0, and the result is an empty string, which the size check below turns into
  // a failure.
  const std::string signature =
      std::string(http->sent.Header.Get("Authorization").value_or(""))
          .substr(std::string(http->sent.Header.Get("Authorization").value_or("")).rfind('=') + 1);
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_EQ(text.find(signature), std::string::npos) << text;
}

// A service error that quotes the password back: the error text and the DEBUG dump of the answer
// show the mask wherever the answer spells the value (as written, by references, in CDATA); a
// success answer that cannot be read keeps it out of its snapshot too.
TEST(RdbLogs, EchoedPasswordMaskedInTheAnswersDumpAndTheErrorText) {
  // The characters &, < and > make the value look different in each notation, so a plain search
  // for the password would miss its escaped forms.
  const std::string password = "Pw&Q12<x>";
  // The first two rows are error documents, one with escaped text and one with CDATA. The third
  // spells the first letter as a numeric reference, &#80; for "P", and has an unreadable
  // `AllocatedStorage` so that the call fails despite status 200. The fourth is not XML at all.
  const struct {
    int status;
    std::string body;
    std::string shown{};  // in the snapshot of an answer that cannot be read
  } answers[] = {
      {400,
       "<ErrorResponse><Error><Code>Client.InvalidParameterValue.MasterUserPassword</Code>"
       "<Message>The value 'Pw&amp;Q12&lt;x&gt;' of the parameter 'MasterUserPassword' is "
       "invalid</Message></Error><RequestId>r-1</RequestId></ErrorResponse>"},
      {400,
       "<ErrorResponse><Error><Code>InvalidParameterValue</Code><Message><![CDATA[The value "
       "'Pw&Q12<x>' is invalid]]></Message></Error><RequestId>r-2</RequestId></ErrorResponse>"},
      {200,
       Answer("CreateDBInstance",
              "<DBInstance><DBInstanceIdentifier>db1</DBInstanceIdentifier>"
              "<Note>&#80;w&amp;Q12&lt;x&gt;</Note><AllocatedStorage>x</AllocatedStorage>"
              "</DBInstance>"),
       "<Note>****</Note>"},
      // Echoed inside "<...>", where no attribute value holds it.
      {200, "Invalid value <Pw&Q12<x>> for MasterUserPassword", "Invalid value <****> for"},
  };
  for (const auto& a : answers) {
    auto http = std::make_shared<Canned>(a.status, a.body);
    // A new log for each answer keeps the entries of one row from affecting the checks of the
    // next.
    auto log = std::make_shared<testing::CaptureLogger>();
    Options o = CannedOptions(http);
    o.Logger = log;
    o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
    CreateDBInstanceInput in;
    in.DBInstanceIdentifier = "db1";
    in.DBInstanceClass = "db.mini";
    in.Engine = "MySQL";
    in.AllocatedStorage = 20;
    in.MasterUsername = "admin";
    in.MasterUserPassword = password;
    auto out = Client::New(std::move(o)).CreateDBInstance(kCtx, &in);
    ASSERT_FALSE(out) << a.body;
    std::string text;
    for (const auto& e : log->entries) text += e + "\n";
    // Makes sure that the answer was dumped before its text is searched for things that must be
    // absent.
    ASSERT_NE(text.find("Response\n"), std::string::npos) << text;
    // The spellings are the raw one, the XML-escaped one and the percent-encoded one of the
    // request form. "Q12" is untouched by all three, so it also catches a value that was masked
    // only in part or escaped in another way.
    for (const std::string& spelling : {password, std::string("Pw&amp;Q12&lt;x&gt;"),
                                        std::string("Pw%26Q12%3Cx%3E"), std::string("Q12")}) {
      EXPECT_EQ(text.find(spelling), std::string::npos) << spelling << " in\n" << text;
      EXPECT_EQ(out.error().message().find(spelling), std::string::npos) << out.error().message();
    }
    // Rows with status 200 fail while the answer is being read, and the error keeps a snapshot of
    // it. The others give an API error, whose message quotes the service's text.
    if (a.status == 200) {
      // Looks for the decoding error within the returned one; the null check must come before the
      // snapshot is read.
      const auto* failed = errors::as<DeserializationError>(out.error());
      ASSERT_NE(failed, nullptr) << out.error().message();
      EXPECT_EQ(failed->Snapshot.find("Q12"), std::string::npos) << failed->Snapshot;
      // The text around the value has to survive, so blanking the whole snapshot would not pass.
      EXPECT_NE(failed->Snapshot.find(a.shown), std::string::npos) << failed->Snapshot;
    } else {
      // The quotes are part of the expected text: the mask replaces exactly the value between them
      // and leaves the service's sentence readable.
      EXPECT_NE(out.error().message().find("The value '****'"), std::string::npos)
          << out.error().message();
    }
  }
}

}  // namespace responses_test
}  // namespace skelvane::sdk::rdb::rdb_test
