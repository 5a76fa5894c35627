// The RDB client's requests: the exact form bodies of the query protocol (member lists, nested
// records, value forms, escaping, key order), the framing around them (path, headers,
// signature), the missing-member texts of the validators, and the enumerations.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/service/rdb/types/dbinstances.h"
#include "sdk/service/rdb/types/enums.h"
#include "sdk/service/rdb/types/events.h"
#include "sdk/service/rdb/types/logsmetrics.h"
#include "sdk/service/rdb/types/lookups.h"
#include "sdk/service/rdb/types/parametergroups.h"
#include "sdk/service/rdb/types/securitygroups.h"
#include "sdk/service/rdb/types/snapshots.h"
#include "tests/sdk/service/rdb/rdb_fixture_test.h"

namespace skelvane::sdk::rdb::rdb_test {
namespace requests_test {

using namespace std::chrono;

// Each operation returns a Result of its own output type, while the case tables need one function
// type. This discards the output and keeps the error, so every call fits Status.
template <class Out>
Status Drop(const Result<Out>& r) {
  // An empty initializer is a Status without an error, which means success.
  if (r) return {};
  return std::unexpected(r.error());
}

// One row of the body table. The call receives its client as an argument because the client is
// made later, one for each row, around a fresh canned transport.
struct BodyCase {
  const char* name;
  std::function<Status(const Client&)> call;
  std::string body;  // the exact form body
};

// Names count from 1, like the member numbers in the form, so Groups(3) gives g1, g2, g3 and a
// misplaced entry shows up as a number that does not match its key. Zero gives an empty list.
std::vector<std::string> Groups(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("g" + std::to_string(i));
  return out;
}

// The version pair is sorted among the other keys, so it is not always last. It is a plain char
// pointer, and joining it to a literal needs one side to be a std::string.
const char* const kVersion = "Version=2013-05-15N2013-12-16";

// Bodies are compared as whole strings, so a wrong order, a missing key or an extra one fails as
// surely as a wrong value. In each row the lambda fills an input and the text after it is the
// expected form.
TEST(RdbRequests, ExactFormBodies) {
  const BodyCase cases[] = {
      {"one member",
       [](const Client& c) {
         StopReplicationInput in;
         in.DBInstanceIdentifier = "db1";
         return Drop(c.StopReplication(kCtx, &in));
       },
       std::string("Action=StopReplication&DBInstanceIdentifier=db1&") + kVersion},
      {"no input at all sends only the framing",
       [](const Client& c) { return Drop(c.DescribeDBInstances(kCtx, nullptr)); },
       std::string("Action=DescribeDBInstances&") + kVersion},
      {"value forms, escaping and byte order of the keys",
       [](const Client& c) {
         // Whether a member is sent depends on its being set, not on its value: 0, false, -1 and
         // an empty string all go out. Members never set leave no key.
         CreateDBInstanceInput in;
         in.AllocatedStorage = 0;
         in.DBInstanceClass = "db.small";
         in.DBInstanceIdentifier = "";
         in.Engine = "mysql";  // outside the known values: sent unchanged
         // Covers the escapes: a space becomes +, a literal + becomes %2B, the two UTF-8 bytes of
         // the accented letter become %C3%A9, and * and : are escaped while ~ stays as it is.
         in.MasterUsername = "a b&c=d/\xc3\xa9~*+:";
         // Keys sort by byte, and capitals come before small letters, so MasterUserPassword
         // precedes MasterUsername.
         in.MasterUserPassword = "pw";
         in.AccountingType = "";  // an empty enumeration is not sent
         in.MultiAZ = false;
         in.Port = -1;
         // Twelve entries reach two-digit numbers. Sorted as text, member.10 to member.12 stand
         // between member.1 and member.2, which numeric order would not give.
         in.DBSecurityGroups = Groups(12);
         // An empty list still sends its key with no value, and this key sorts after Version.
         in.VpcSecurityGroupIds = std::vector<std::string>{};
         return Drop(c.CreateDBInstance(kCtx, &in));
       },
       "Action=CreateDBInstance&AllocatedStorage=0&DBInstanceClass=db.small&"
       "DBInstanceIdentifier=&DBSecurityGroups.member.1=g1&DBSecurityGroups.member.10=g10&"
       "DBSecurityGroups.member.11=g11&DBSecurityGroups.member.12=g12&"
       "DBSecurityGroups.member.2=g2&DBSecurityGroups.member.3=g3&DBSecurityGroups.member.4=g4&"
       "DBSecurityGroups.member.5=g5&DBSecurityGroups.member.6=g6&DBSecurityGroups.member.7=g7&"
       "DBSecurityGroups.member.8=g8&DBSecurityGroups.member.9=g9&Engine=mysql&"
       "MasterUserPassword=pw&MasterUsername=a+b%26c%3Dd%2F%C3%A9~%2A%2B%3A&MultiAZ=false&"
       "Port=-1&" +
           std::string(kVersion) + "&VpcSecurityGroupIds="},
      {"a present, empty list is its bare key",
       [](const Client& c) {
         // An empty list differs from one left unset: the first sends DBSecurityGroups= and the
         // second would send nothing.
         ModifyDBInstanceInput in;
         in.DBInstanceIdentifier = "db1";
         in.DBSecurityGroups = std::vector<std::string>{};
         in.ApplyImmediately = true;
         return Drop(c.ModifyDBInstance(kCtx, &in));
       },
       "Action=ModifyDBInstance&ApplyImmediately=true&DBInstanceIdentifier=db1&DBSecurityGroups=&" +
           std::string(kVersion)},
      {"the record of temporary replica addresses",
       [](const Client& c) {
         PrepareDBInstanceForUpgradeInput in;
         in.DBInstanceIdentifier = "db1";
         // The record is optional, so it has to be created before its list can be filled.
         in.TemporaryUlmixReadReplicaPrivateAddresses.emplace();
         // The key on the wire is menber, not the name of the C++ field. The entries follow as
         // menber.member.1 and menber.member.2.
         in.TemporaryUlmixReadReplicaPrivateAddresses->ListOfRequestMenber =
             std::vector<std::string>{"10.0.0.1", "10.0.0.2"};
         return Drop(c.PrepareDBInstanceForUpgrade(kCtx, &in));
       },
       "Action=PrepareDBInstanceForUpgrade&DBInstanceIdentifier=db1&"
       "TemporaryUlmixReadReplicaPrivateAddresses.menber.member.1=10.0.0.1&"
       "TemporaryUlmixReadReplicaPrivateAddresses.menber.member.2=10.0.0.2&" +
           std::string(kVersion)},
      {"the same record with an empty list",
       [](const Client& c) {
         PrepareDBInstanceForUpgradeInput in;
         in.DBInstanceIdentifier = "db1";
         in.TemporaryUlmixReadReplicaPrivateAddresses.emplace();
         // Record and list both exist but the list has no entries, so the bare key appears at the
         // level of the list, not of the record.
         in.TemporaryUlmixReadReplicaPrivateAddresses->ListOfRequestMenber.emplace();
         return Drop(c.PrepareDBInstanceForUpgrade(kCtx, &in));
       },
       "Action=PrepareDBInstanceForUpgrade&DBInstanceIdentifier=db1&"
       "TemporaryUlmixReadReplicaPrivateAddresses.menber=&" +
           std::string(kVersion)},
      {"the same record without its list",
       [](const Client& c) {
         PrepareDBInstanceForUpgradeInput in;
         in.DBInstanceIdentifier = "db1";
         // A record with nothing set inside leaves no trace in the body. Unlike a list, it has no
         // bare key of its own.
         in.TemporaryUlmixReadReplicaPrivateAddresses.emplace();
         return Drop(c.PrepareDBInstanceForUpgrade(kCtx, &in));
       },
       "Action=PrepareDBInstanceForUpgrade&DBInstanceIdentifier=db1&" + std::string(kVersion)},
      {"records in a member list",
       [](const Client& c) {
         ModifyDBParameterGroupInput in;
         in.DBParameterGroupName = "pg";
         // For records the number comes before the field name, as in
         // Parameters.member.1.ApplyMethod, so the sort keeps the fields of one entry together.
         RequestParameters a, b;
         a.ApplyMethod = "immediate";
         a.ParameterName = "max_connections";
         a.ParameterValue = "100";
         b.ApplyMethod = "pending-reboot";
         b.ParameterName = "sql_mode";
         // An empty text value inside a record is sent too, as ParameterValue= with nothing after
         // it.
         b.ParameterValue = "";
         in.Parameters = std::vector<RequestParameters>{a, b};
         return Drop(c.ModifyDBParameterGroup(kCtx, &in));
       },
       "Action=ModifyDBParameterGroup&DBParameterGroupName=pg&"
       "Parameters.member.1.ApplyMethod=immediate&Parameters.member.1.ParameterName="
       "max_connections&Parameters.member.1.ParameterValue=100&"
       "Parameters.member.2.ApplyMethod=pending-reboot&Parameters.member.2.ParameterName="
       "sql_mode&Parameters.member.2.ParameterValue=&" +
           std::string(kVersion)},
      {"a filter list inside a record",
       [](const Client& c) {
         DescribeEventSubscriptionsInput in;
         // The list sits inside a record, so its keys carry both names: UlmixFilters, then Filter,
         // then the member number.
         in.UlmixFilters.emplace();
         RequestFilter kind, on, blank;
         kind.FilterName = "SourceType";
         kind.FilterValue = "db-instance";
         on.FilterName = "Enabled";
         on.FilterValue = "true";
         // The blank filter in the middle sends no key but keeps its place. Numbers follow the
         // position in the vector, so the third entry stays member.3 and number 2 is absent from
         // the body.
         in.UlmixFilters->ListOfRequestFilter = std::vector<RequestFilter>{kind, blank, on};
         in.UlmixSortDesc = 1;
         return Drop(c.DescribeEventSubscriptions(kCtx, &in));
       },
       "Action=DescribeEventSubscriptions&UlmixFilters.Filter.member.1.FilterName=SourceType&"
       "UlmixFilters.Filter.member.1.FilterValue=db-instance&"
       "UlmixFilters.Filter.member.3.FilterName=Enabled&"
       "UlmixFilters.Filter.member.3.FilterValue=true&UlmixSortDesc=1&" +
           std::string(kVersion)},
      {"metric times to the minute in their own zone",
       [](const Client& c) {
         UlmixGetMetricStatisticsInput in;
         in.MetricName = "CPUUtilization";
         RequestDimensions d;
         d.Name = "DBInstanceIdentifier";
         d.Value = "db1";
         in.Dimensions = std::vector<RequestDimensions>{d};
         // 2024-03-05 23:59:59.999 at +09:00.
         shape::Timestamp start;
         // 14:59:59.999 UTC plus 9 hours is 23:59:59.999 local. Seconds are cut off, not rounded,
         // so 23:59 is sent; rounding would move the time to 00:00 of the next day.
         start.Instant = WideTime(sys_days(year{2024} / 3 / 5) + 14h + 59min + 59s + 999ms);
         start.Offset = 9h;
         in.StartTime = start;
         // With a zero offset the time is written as it stands, 01:00. The space before it becomes
         // + and the colon %3A.
         in.EndTime = shape::Timestamp{WideTime(sys_days(year{2024} / 3 / 6) + 1h), 0s};
         return Drop(c.UlmixGetMetricStatistics(kCtx, &in));
       },
       "Action=UlmixGetMetricStatistics&Dimensions.member.1.Name=DBInstanceIdentifier&"
       "Dimensions.member.1.Value=db1&EndTime=2024-03-06+01%3A00&MetricName=CPUUtilization&"
       "StartTime=2024-03-05+23%3A59&" +
           std::string(kVersion)},
      {"other times in UTC to the millisecond",
       [](const Client& c) {
         DescribeEventsInput in;
         shape::Timestamp start;
         // The offset is set as in the metric case, but this operation writes the instant in UTC:
         // 14:59:59, not 23:59:59. The 120 milliseconds appear as .12, without the trailing zero.
         start.Instant = WideTime(sys_days(year{2024} / 3 / 5) + 14h + 59min + 59s + 120ms);
         start.Offset = 9h;
         in.StartTime = start;
         in.EventCategories = std::vector<std::string>{"backup"};
         return Drop(c.DescribeEvents(kCtx, &in));
       },
       "Action=DescribeEvents&EventCategories.member.1=backup&"
       "StartTime=2024-03-05T14%3A59%3A59.12Z&" +
           std::string(kVersion)},
      {"the log-file listing's own Action",
       [](const Client& c) {
         // The method and its input are named DescribeDBLogFilesOperation, while the Action sent
         // is DescribeDBLogFiles. Deriving one from the other would break this call.
         DescribeDBLogFilesOperationInput in;
         in.DBInstanceIdentifier = "db1";
         // Larger than a 32-bit integer can hold (at most 4294967295 unsigned), so the size has to
         // stay 64 bits wide all the way to the body.
         in.FileSize = 5000000000;
         return Drop(c.DescribeDBLogFilesOperation(kCtx, &in));
       },
       "Action=DescribeDBLogFiles&DBInstanceIdentifier=db1&FileSize=5000000000&" +
           std::string(kVersion)},
      {"restore to the latest restorable time",
       [](const Client& c) {
         RestoreDBInstanceToPointInTimeInput in;
         in.SourceDBInstanceIdentifier = "db1";
         in.TargetDBInstanceIdentifier = "db2";
         // Asks for the latest time, so no restore time is set and no key for one appears.
         in.UseLatestRestorableTime = true;
         in.UlmixDBSecurityGroups = std::vector<std::string>{"g1"};
         return Drop(c.RestoreDBInstanceToPointInTime(kCtx, &in));
       },
       "Action=RestoreDBInstanceToPointInTime&SourceDBInstanceIdentifier=db1&"
       "TargetDBInstanceIdentifier=db2&UlmixDBSecurityGroups.member.1=g1&"
       "UseLatestRestorableTime=true&" +
           std::string(kVersion)},
      {"booleans and enumerations of a lookup",
       [](const Client& c) {
         DescribeDBEngineVersionsInput in;
         in.DefaultOnly = false;
         // An empty enumeration is dropped, while the empty Marker two lines below is plain text
         // and is sent as Marker=.
         in.DBParameterGroupFamily = "";
         in.Engine = "postgres";
         in.Marker = "";
         return Drop(c.DescribeDBEngineVersions(kCtx, &in));
       },
       "Action=DescribeDBEngineVersions&DefaultOnly=false&Engine=postgres&Marker=&" +
           std::string(kVersion)},
      {"an ingress rule",
       [](const Client& c) {
         AuthorizeDBSecurityGroupIngressInput in;
         in.DBSecurityGroupName = "sg";
         // The slash of the address range has to be escaped as %2F; the dots stay.
         in.CIDRIP = "10.0.0.0/16";
         return Drop(c.AuthorizeDBSecurityGroupIngress(kCtx, &in));
       },
       "Action=AuthorizeDBSecurityGroupIngress&CIDRIP=10.0.0.0%2F16&DBSecurityGroupName=sg&" +
           std::string(kVersion)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own transport, so the request examined is the one this row sent. A 200
    // with an empty body is enough for the calls to succeed.
    auto http = std::make_shared<Canned>(200, "");
    // A failed call ends the loop here, because there would be no sent request worth comparing.
    ASSERT_TRUE(c.call(Client::New(CannedOptions(http))));
    EXPECT_EQ(http->sent.Body, c.body);
  }
}

// The framing every RDB request shares: POST to "/" of the region's endpoint, the form's content
// type, the client's user agent token, Signature Version 4 for "rdb" in the region.
TEST(RdbRequests, FramingAndSignature) {
  auto http = std::make_shared<Canned>(200, "");
  Options o = CannedOptions(http);
  // The region is set before the client is made, and it must show up twice below: in the host and
  // in the scope of the signature.
  o.Region = "jp-west-2";
  StartReplicationInput in;
  in.DBInstanceIdentifier = "db1";
  ASSERT_TRUE(Client::New(std::move(o)).StartReplication(kCtx, &in));
  const HttpRequest& sent = http->sent;
  EXPECT_EQ(sent.Method, "POST");
  EXPECT_EQ(sent.Path, "/");
  // Compares just the start of the host, leaving the API domain after it open.
  EXPECT_TRUE(sent.Host.starts_with("jp-west-2.rdb.api.")) << sent.Host;
  EXPECT_EQ(sent.Header.Get("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_NE(std::string(sent.Header.Get("User-Agent").value_or("")).find("api/rdb/1.27.0"),
            std::string::npos);
  // An absent header becomes an empty string, so the checks below fail with a message instead of
  // dereferencing an empty optional.
  const std::string auth(sent.Header.Get("Authorization").value_or(""));
  EXPECT_TRUE(auth.starts_with("AWS4-HMAC-SHA256 Credential=AKID/")) << auth;
  // The credential scope ends in region, service and the fixed aws4_request. The date that stands
  // before the region changes daily, so the search starts after it.
  EXPECT_NE(auth.find("/jp-west-2/rdb/aws4_request, SignedHeaders="), std::string::npos) << auth;
  // Signature Version 4 lists the signed headers in lower case and sorted, which puts content-type
  // directly before host.
  EXPECT_NE(auth.find("content-type;host;"), std::string::npos) << auth;
  EXPECT_TRUE(sent.Header.Has("X-Amz-Date"));
  // The first try is number 1. The maximum after it is left open here.
  EXPECT_TRUE(sent.Header.Get("Amz-Sdk-Request").value_or("").starts_with("attempt=1; max="));
}

// The RDB endpoint table: every region resolves through its one partition to
// "{region}.rdb.api." and the API domain, signed with "v4"; an empty region and a FIPS region
// (the table has no FIPS variant) fail the call before anything is sent.
TEST(RdbRequests, EndpointsOfTheRegions) {
  // A row either names the host it expects or the error text, and the loop takes its branch by
  // whether the error is empty.
  const struct {
    const char* region;
    std::string host_prefix;  // "" when the call fails
    std::string error;
  } cases[] = {
      {"jp-east-1", "jp-east-1.rdb.api.", ""},
      {"jp-west-2", "jp-west-2.rdb.api.", ""},
      {"us-east-1", "us-east-1.rdb.api.", ""},
      {"local", "local.rdb.api.", ""},
      {"", "", "failed to resolve service endpoint, an AWS region is required, but was not found"},
      {"jp-east-1-fips", "",
       "failed to resolve service endpoint, unable to resolve endpoint for region: jp-east-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region);
    auto http = std::make_shared<Canned>(200, "");
    Options o = CannedOptions(http);
    o.Region = c.region;
    const Client client = Client::New(std::move(o));
    auto st = Drop(client.DescribeDBInstances(kCtx, nullptr));
    if (!c.error.empty()) {
      ASSERT_FALSE(st);
      // Looks for part of the message, since the operation adds its own text around the
      // resolver's.
      EXPECT_NE(st.error().message().find(c.error), std::string::npos) << st.error().message();
      // The transport was never called, so the failure came before any request went out.
      EXPECT_EQ(http->calls, 0);
      continue;
    }
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(http->sent.Scheme, "https");
    EXPECT_TRUE(http->sent.Host.starts_with(c.host_prefix)) << http->sent.Host;
    // Asks the client's own resolver directly, because the partition and the signing method cannot
    // be read from the sent request.
    auto resolved = client.options().EndpointResolver->ResolveEndpoint(c.region, {});
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->SigningMethod, "v4");
    EXPECT_EQ(resolved->PartitionID, "skelvane");
    // The signature uses the same region name that was asked for, in the "local" row as well.
    EXPECT_EQ(resolved->SigningRegion, c.region);
  }
}

TEST(RdbRequests, MissingRequiredMembers) {
  // The whole message is compared: the count, the order of the lines and the final line break. The
  // order is not that of the form keys, since MasterUsername is listed here before
  // MasterUserPassword.
  const struct {
    const char* name;
    std::function<Status(const Client&)> call;
    std::string message;
  } cases[] = {
      {"no input", [](const Client& c) { return Drop(c.CreateDBInstance(kCtx, nullptr)); },
       "operation error rdb: CreateDBInstance, 6 validation error(s) found.\n"
       "- missing required field, CreateDBInstanceInput.AllocatedStorage.\n"
       "- missing required field, CreateDBInstanceInput.DBInstanceClass.\n"
       "- missing required field, CreateDBInstanceInput.DBInstanceIdentifier.\n"
       "- missing required field, CreateDBInstanceInput.Engine.\n"
       "- missing required field, CreateDBInstanceInput.MasterUsername.\n"
       "- missing required field, CreateDBInstanceInput.MasterUserPassword.\n"},
      {"an empty enumeration is missing",
       [](const Client& c) {
         CreateDBInstanceInput in;
         in.AllocatedStorage = 20;
         // Both this and the identifier below are empty, but only the enumeration is reported. An
         // empty plain string counts as given, which matches what the form bodies do with the two
         // kinds.
         in.DBInstanceClass = "";
         in.DBInstanceIdentifier = "";
         in.Engine = "MySQL";
         in.MasterUsername = "admin";
         in.MasterUserPassword = "pw";
         return Drop(c.CreateDBInstance(kCtx, &in));
       },
       "operation error rdb: CreateDBInstance, 1 validation error(s) found.\n"
       "- missing required field, CreateDBInstanceInput.DBInstanceClass.\n"},
      {"an entry of a parameter list",
       [](const Client& c) {
         ModifyDBParameterGroupInput in;
         in.DBParameterGroupName = "pg";
         // The first entry is complete and adds no line. The second lacks two fields and adds two,
         // so the count is of fields, not of entries.
         RequestParameters full, partial;
         full.ApplyMethod = "immediate";
         full.ParameterName = "a";
         full.ParameterValue = "1";
         // The path in the message counts from 0, so this second entry is Parameters[1], although
         // in a form it would be member.2.
         partial.ParameterName = "b";
         in.Parameters = std::vector<RequestParameters>{full, partial};
         return Drop(c.ModifyDBParameterGroup(kCtx, &in));
       },
       "operation error rdb: ModifyDBParameterGroup, 2 validation error(s) found.\n"
       "- missing required field, ModifyDBParameterGroupInput.Parameters[1].ApplyMethod.\n"
       "- missing required field, ModifyDBParameterGroupInput.Parameters[1].ParameterValue.\n"},
      {"an absent parameter list",
       [](const Client& c) {
         // With the list itself absent there are no entries to look into, so the list is reported
         // once, by its own name.
         ModifyDBParameterGroupInput in;
         return Drop(c.ModifyDBParameterGroup(kCtx, &in));
       },
       "operation error rdb: ModifyDBParameterGroup, 2 validation error(s) found.\n"
       "- missing required field, ModifyDBParameterGroupInput.DBParameterGroupName.\n"
       "- missing required field, ModifyDBParameterGroupInput.Parameters.\n"},
      {"replication needs its position",
       [](const Client& c) {
         // Every required member but the position is filled in, which leaves exactly one line in
         // the message.
         SetExternalMasterInput in;
         in.BinlogFileName = "mysql-bin.000001";
         in.DBInstanceIdentifier = "db1";
         in.MasterHost = "10.0.0.5";
         in.ReplicationUserName = "repl";
         in.ReplicationUserPassword = "pw";
         return Drop(c.SetExternalMaster(kCtx, &in));
       },
       "operation error rdb: SetExternalMaster, 1 validation error(s) found.\n"
       "- missing required field, SetExternalMasterInput.BinlogPosition.\n"},
      {"a dimension without its value",
       [](const Client& c) {
         UlmixGetMetricStatisticsInput in;
         // The nested Dimensions[0].Value is listed before MetricName, so a record's errors stand
         // at the place of its list. The unset start and end times are not reported, so they are
         // optional.
         in.Dimensions = std::vector<RequestDimensions>{RequestDimensions{}};
         (*in.Dimensions)[0].Name = "n";
         return Drop(c.UlmixGetMetricStatistics(kCtx, &in));
       },
       "operation error rdb: UlmixGetMetricStatistics, 2 validation error(s) found.\n"
       "- missing required field, UlmixGetMetricStatisticsInput.Dimensions[0].Value.\n"
       "- missing required field, UlmixGetMetricStatisticsInput.MetricName.\n"},
      {"a security group",
       [](const Client& c) {
         // Just the name is given, so the description and the zone are both reported.
         CreateDBSecurityGroupInput in;
         in.DBSecurityGroupName = "sg";
         return Drop(c.CreateDBSecurityGroup(kCtx, &in));
       },
       "operation error rdb: CreateDBSecurityGroup, 2 validation error(s) found.\n"
       "- missing required field, CreateDBSecurityGroupInput.DBSecurityGroupDescription.\n"
       "- missing required field, CreateDBSecurityGroupInput.UlmixAvailabilityZone.\n"},
      {"a restore needs its class",
       [](const Client& c) {
         // The instance and the snapshot are named but the class is not. It is not taken from the
         // snapshot: the client refuses the call.
         RestoreDBInstanceFromDBSnapshotInput in;
         in.DBInstanceIdentifier = "db2";
         in.DBSnapshotIdentifier = "snap";
         return Drop(c.RestoreDBInstanceFromDBSnapshot(kCtx, &in));
       },
       "operation error rdb: RestoreDBInstanceFromDBSnapshot, 1 validation error(s) found.\n"
       "- missing required field, RestoreDBInstanceFromDBSnapshotInput.DBInstanceClass.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto http = std::make_shared<Canned>(200, "");
    auto st = c.call(Client::New(CannedOptions(http)));
    ASSERT_FALSE(st);
    // Compares the complete text, so a further required member added to an input would fail its
    // row here.
    EXPECT_EQ(st.error().message(), c.message);
    EXPECT_EQ(http->calls, 0) << "nothing is sent";
  }
}

// Checks the length, both ends and some places in between, so a value inserted, lost or moved
// within the long list is likely to show.
TEST(RdbEnumerations, ValuesInOrderAndAFreshListEachCall) {
  auto classes = DBInstanceClassOfRestoreDBInstanceToPointInTimeRequest::Values();
  ASSERT_EQ(classes.size(), 61u);
  EXPECT_EQ(classes.front(), "db.e-small");
  EXPECT_EQ(classes[1], "db.small");
  // A place deep inside the list: an entry added or removed before it would shift it.
  EXPECT_EQ(classes[52], "db.triple-large32");
  EXPECT_EQ(classes.back(), "db.septa-large128");
  // Writes into the returned vector. The list of the create request, read next, must still begin
  // with its first value, so the change may not reach any storage the two share.
  classes[0] = "changed";
  EXPECT_EQ(DBInstanceClassOfCreateDBInstanceRequest::Values().front(), "db.e-small");
  const auto metrics = MetricNameOfUlmixGetMetricStatisticsRequest::Values();
  ASSERT_EQ(metrics.size(), 12u);
  EXPECT_EQ(metrics.front(), "BinLogDiskUsage");
  EXPECT_EQ(metrics.back(), "WriteThroughput");
  // The list holds the known values but does not limit the input: the body test above sends
  // "mysql", which is not in it, unchanged.
  EXPECT_EQ(EngineOfCreateDBInstanceRequest::Values(),
            (std::vector<shape::EnumText>{"MySQL", "postgres"}));
}

}  // namespace requests_test
}  // namespace skelvane::sdk::rdb::rdb_test
