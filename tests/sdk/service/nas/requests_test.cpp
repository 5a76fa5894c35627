// The NAS client's requests: the exact form bodies of its operations (member lists, value forms,
// escaping, metric times to the minute, key order), the framing around them (path, headers,
// signature, endpoint), the missing-member texts of the validators, and the enumerations.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/service/nas/types/enums.h"
#include "sdk/service/nas/types/instances.h"
#include "sdk/service/nas/types/metrics.h"
#include "sdk/service/nas/types/securitygroups.h"
#include "tests/sdk/service/nas/nas_fixture_test.h"

namespace skelvane::sdk::nas::nas_test {
namespace requests_test {

using namespace std::chrono;

// In the byte order of the keys, "Version" comes after every member key used below, so each
// expected body ends with this constant. A case with a member whose key sorts later, such as one
// starting with W, would have to place it inside the body instead.
const std::string kVersion = "Version=N2016-02-24";

// One row of the table. The call gets a ready client and hands back only the error part of its
// result, by way of Drop, so operations with different output types fit into one table.
struct BodyCase {
  const char* name;
  std::function<Status(const Client&)> call;
  std::string body;  // the exact form body
};

// Runs real client operations over a transport that records the request instead of sending it,
// then compares the whole body as one string. A key that is extra, missing, renamed or out of
// order therefore fails the row, which a search for single pairs would not show.
TEST(NasRequests, ExactFormBodies) {
  const BodyCase cases[] = {
      {"a delete names its instance",
       [](const Client& c) {
         DeleteNASInstanceInput in;
         in.NASInstanceIdentifier = "nas001";
         return Drop(c.DeleteNASInstance(kCtx, &in));
       },
       "Action=DeleteNASInstance&NASInstanceIdentifier=nas001&" + kVersion},
      {"no input at all sends only the framing",
       [](const Client& c) { return Drop(c.DescribeNASInstances(kCtx, nullptr)); },
       "Action=DescribeNASInstances&" + kVersion},
      {"every member of a create, escaped and in byte order of the keys",
       [](const Client& c) {
         // The members are set in an order other than that of the expected body (Protocol third
         // here, last there), so the order on the wire has to come from sorting the keys and not
         // from the assignments.
         CreateNASInstanceInput in;
         in.AllocatedStorage = 100;
         in.NASInstanceIdentifier = "nas001";
         in.Protocol = "cifs";
         in.AvailabilityZone = "east-11";
         in.MasterPrivateAddress = "10.0.0.5";
         // The blank becomes a plus sign and the ampersand %26, so the text reads Pw+1%262: the
         // last 2 is the password's own digit, not part of the escape.
         in.MasterUserPassword = "Pw 1&2";
         // This pair shows that the order is by byte and not by letter: MasterUserPassword goes
         // before MasterUsername because an upper-case P (0x50) is below a lower-case n (0x6e). A
         // sort that ignores case would swap them.
         in.MasterUsername = "admin";
         // Holds the characters that a form must escape: & = + and / become %26, %3D, %2B and %2F,
         // blanks become plus signs, and the two UTF-8 bytes of the accented letter are escaped
         // one by one as %C3%A9. The tilde stays as it is; in the source it also ends the hex
         // escape, since it is no hex digit.
         in.NASInstanceDescription = "a b&c=d+e/f \xc3\xa9~";
         in.NASInstanceType = 1;
         // List entries are numbered from 1 under the key's ".member." part, in the order of the
         // vector.
         in.NASSecurityGroups = std::vector<std::string>{"a", "b"};
         in.NetworkId = "net-1";
         return Drop(c.CreateNASInstance(kCtx, &in));
       },
       "Action=CreateNASInstance&AllocatedStorage=100&AvailabilityZone=east-11&"
       "MasterPrivateAddress=10.0.0.5&MasterUserPassword=Pw+1%262&MasterUsername=admin&"
       "NASInstanceDescription=a+b%26c%3Dd%2Be%2Ff+%C3%A9~&NASInstanceIdentifier=nas001&"
       "NASInstanceType=1&NASSecurityGroups.member.1=a&NASSecurityGroups.member.2=b&"
       "NetworkId=net-1&Protocol=cifs&" +
           kVersion},
      {"present empty values, a present empty list, false and zero",
       [](const Client& c) {
         // Presence decides what is sent, not the value: each member set here gets its key even
         // when it holds zero, false or nothing, while members left unset, such as the password,
         // leave no trace in the body.
         ModifyNASInstanceInput in;
         in.NASInstanceIdentifier = "nas001";
         in.AllocatedStorage = 0;
         in.NASInstanceDescription = "";
         // A present list without entries is written as the bare key with an empty value. The next
         // case sets it apart from a list that holds one empty string.
         in.NASSecurityGroups = std::vector<std::string>{};
         in.NoRootSquash = false;
         in.NewNASInstanceIdentifier = "nas002";
         return Drop(c.ModifyNASInstance(kCtx, &in));
       },
       "Action=ModifyNASInstance&AllocatedStorage=0&NASInstanceDescription=&"
       "NASInstanceIdentifier=nas001&NASSecurityGroups=&NewNASInstanceIdentifier=nas002&"
       "NoRootSquash=false&" +
           kVersion},
      {"one empty list entry takes its number, no bare key; a negative size",
       [](const Client& c) {
         ModifyNASInstanceInput in;
         in.NASInstanceIdentifier = "nas001";
         // The client does not check the range of a size; -1 goes out as plain decimal text.
         in.AllocatedStorage = -1;
         // One entry that is empty still counts as an entry, so the body has
         // NASSecurityGroups.member.1= and not the bare NASSecurityGroups= of an empty list.
         in.NASSecurityGroups = std::vector<std::string>{""};
         // For a plain string, set but empty is still sent; the enumeration in the next case
         // behaves differently.
         in.MasterUserPassword = "";
         return Drop(c.ModifyNASInstance(kCtx, &in));
       },
       "Action=ModifyNASInstance&AllocatedStorage=-1&MasterUserPassword=&"
       "NASInstanceIdentifier=nas001&NASSecurityGroups.member.1=&" +
           kVersion},
      {"an empty enumeration is not sent",
       [](const Client& c) {
         ClearNASSessionInput in;
         in.NASInstanceIdentifier = "nas001";
         // An enumeration has no separate unset state on the wire: the empty text stands for "not
         // set", so the key is dropped. The validator follows the same rule when it reports an
         // empty Protocol as missing.
         in.SessionClearType = "";
         return Drop(c.ClearNASSession(kCtx, &in));
       },
       "Action=ClearNASSession&NASInstanceIdentifier=nas001&" + kVersion},
      {"a set enumeration is",
       [](const Client& c) {
         ClearNASSessionInput in;
         in.NASInstanceIdentifier = "nas001";
         in.SessionClearType = "1";
         return Drop(c.ClearNASSession(kCtx, &in));
       },
       "Action=ClearNASSession&NASInstanceIdentifier=nas001&SessionClearType=1&" + kVersion},
      {"an upgrade",
       [](const Client& c) {
         UpgradeNASInstanceInput in;
         in.NASInstanceIdentifier = "nas001";
         return Drop(c.UpgradeNASInstance(kCtx, &in));
       },
       "Action=UpgradeNASInstance&NASInstanceIdentifier=nas001&" + kVersion},
      {"metric times to the minute, each in its own zone",
       [](const Client& c) {
         GetMetricStatisticsInput in;
         in.MetricName = "UsedStorageSpace";
         // A list of records puts the entry number first and the record's member after it, as in
         // Dimensions.member.2.Value. Both entries carry the same name on purpose: they stay two
         // entries and are not merged by name.
         in.Dimensions =
             std::vector<RequestDimensions>{{.Name = "NASInstanceIdentifier", .Value = "nas001"},
                                            {.Name = "NASInstanceIdentifier", .Value = "nas002"}};
         // One instant, 2024-05-01 00:30:45.9 UTC: at +09:00 and in UTC.
         const auto at = WideTime(sys_days(year{2024} / 5 / 1) + 30min + 45s + 900ms);
         // The instant is written in the offset it carries, so 00:30 UTC at +09:00 gives 09:30 on
         // the same day. The text has no zone of its own. The 45.9 seconds are cut off and not
         // rounded, or the minute would be 31.
         in.StartTime = shape::Timestamp{at, 9h};
         // The same instant at offset zero gives 00:30. It stands before StartTime in the body
         // only because the keys are sorted.
         in.EndTime = shape::Timestamp{at, 0s};
         return Drop(c.GetMetricStatistics(kCtx, &in));
       },
       "Action=GetMetricStatistics&Dimensions.member.1.Name=NASInstanceIdentifier&"
       "Dimensions.member.1.Value=nas001&Dimensions.member.2.Name=NASInstanceIdentifier&"
       "Dimensions.member.2.Value=nas002&EndTime=2024-05-01+00%3A30&"
       "MetricName=UsedStorageSpace&StartTime=2024-05-01+09%3A30&" +
           kVersion},
      {"a metric over a present, empty dimension list, times behind UTC",
       [](const Client& c) {
         GetMetricStatisticsInput in;
         in.MetricName = "ReadIOPS";
         // Makes the list present with no entries. Left unset, the call would fail in the
         // validator and nothing would be sent.
         in.Dimensions.emplace();
         // 02:00 UTC on 1 January less five hours is 21:00 on 31 December, so the offset has to be
         // applied before the date is taken apart: day, month and year all change with it.
         in.StartTime = shape::Timestamp{WideTime(sys_days(year{2024} / 1 / 1) + 2h), -5h};
         return Drop(c.GetMetricStatistics(kCtx, &in));
       },
       "Action=GetMetricStatistics&Dimensions=&MetricName=ReadIOPS&"
       "StartTime=2023-12-31+21%3A00&" +
           kVersion},
      {"a security group",
       [](const Client& c) {
         CreateNASSecurityGroupInput in;
         in.AvailabilityZone = "east-11";
         in.NASSecurityGroupName = "nsg1";
         in.NASSecurityGroupDescription = "for the share";
         return Drop(c.CreateNASSecurityGroup(kCtx, &in));
       },
       "Action=CreateNASSecurityGroup&AvailabilityZone=east-11&"
       "NASSecurityGroupDescription=for+the+share&NASSecurityGroupName=nsg1&" +
           kVersion},
      {"a rename of a group",
       [](const Client& c) {
         // The group's present name and its new one travel under separate keys. Here too the byte
         // order decides: NASSecurityGroupName goes first because A is below e.
         ModifyNASSecurityGroupInput in;
         in.NASSecurityGroupName = "nsg1";
         in.NewNASSecurityGroupName = "nsg2";
         return Drop(c.ModifyNASSecurityGroup(kCtx, &in));
       },
       "Action=ModifyNASSecurityGroup&NASSecurityGroupName=nsg1&NewNASSecurityGroupName=nsg2&" +
           kVersion},
      {"an address rule",
       [](const Client& c) {
         AuthorizeNASSecurityGroupIngressInput in;
         in.NASSecurityGroupName = "nsg1";
         // The slash of the range is escaped as %2F while the dots stay. Only the members set here
         // appear, so a rule for addresses carries no key for a computing group.
         in.CIDRIP = "10.0.0.0/16";
         return Drop(c.AuthorizeNASSecurityGroupIngress(kCtx, &in));
       },
       "Action=AuthorizeNASSecurityGroupIngress&CIDRIP=10.0.0.0%2F16&NASSecurityGroupName=nsg1&" +
           kVersion},
      {"a computing-group rule revoked",
       [](const Client& c) {
         RevokeNASSecurityGroupIngressInput in;
         in.NASSecurityGroupName = "nsg1";
         in.SecurityGroupName = "web";
         return Drop(c.RevokeNASSecurityGroupIngress(kCtx, &in));
       },
       "Action=RevokeNASSecurityGroupIngress&NASSecurityGroupName=nsg1&SecurityGroupName=web&" +
           kVersion},
      {"a group listed by name",
       [](const Client& c) {
         DescribeNASSecurityGroupsInput in;
         in.NASSecurityGroupName = "nsg1";
         return Drop(c.DescribeNASSecurityGroups(kCtx, &in));
       },
       "Action=DescribeNASSecurityGroups&NASSecurityGroupName=nsg1&" + kVersion},
      {"a group deleted",
       [](const Client& c) {
         DeleteNASSecurityGroupInput in;
         in.NASSecurityGroupName = "nsg1";
         return Drop(c.DeleteNASSecurityGroup(kCtx, &in));
       },
       "Action=DeleteNASSecurityGroup&NASSecurityGroupName=nsg1&" + kVersion},
  };
  // The trace puts the row's name into the failure text; without it a mismatch would not tell
  // which row it belongs to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh transport, so what it recorded can only come from this row's call. An
    // empty body with status 200 counts as a successful answer here, also for operations that
    // return a result, which lets one canned answer serve the whole table.
    auto http = std::make_shared<Canned>(200, "");
    // The client is a temporary that is gone after this line; the recorded request outlives it
    // because the test holds its own share of the transport.
    ASSERT_TRUE(c.call(Client::New(CannedOptions(http))));
    EXPECT_EQ(http->sent.Body, c.body);
  }
}

// The framing every NAS request shares: POST to "/" of the region's endpoint, the form's content
// type, the client's user agent token, the SDK headers, Signature Version 4 for "nas".
TEST(NasRequests, FramingAndSignature) {
  // The test keeps its own pointer to the transport, since the options and the client that share
  // it are moved from or destroyed before the checks run.
  auto http = std::make_shared<Canned>(200, "");
  Options o = CannedOptions(http);
  // The region is changed before the client is built from the options. It has to show up in two
  // places below: the host name and the scope of the signature.
  o.Region = "jp-west-2";
  // This operation has no required member, so a null input passes the validator.
  ASSERT_TRUE(Client::New(std::move(o)).DescribeNASSecurityGroups(kCtx, nullptr));
  const HttpRequest& sent = http->sent;
  EXPECT_EQ(sent.Method, "POST");
  EXPECT_EQ(sent.Path, "/");
  // Only the start of the host is pinned; the rest of the domain is left open and printed on
  // failure.
  EXPECT_TRUE(sent.Host.starts_with("jp-west-2.nas.api.")) << sent.Host;
  EXPECT_EQ(sent.Header.Get("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_NE(std::string(sent.Header.Get("User-Agent").value_or("")).find("api/nas/1.27.0"),
            std::string::npos);
  // 36 is the length of a UUID in its usual text form: 32 hex digits and four hyphens. The value
  // differs from call to call, so only its length is checked.
  EXPECT_EQ(std::string(sent.Header.Get("Amz-Sdk-Invocation-Id").value_or("")).size(), 36u);
  // The first try counts as attempt 1. The limit after "max=" belongs to the retry settings and is
  // not pinned here.
  EXPECT_TRUE(sent.Header.Get("Amz-Sdk-Request").value_or("").starts_with("attempt=1; max="));
  const std::string auth(sent.Header.Get("Authorization").value_or(""));
  // The credential scope has the form key id, date, region, service, aws4_request. The date
  // changes with the day of the run, so this line checks what stands before it and the next one
  // what stands after it.
  EXPECT_TRUE(auth.starts_with("AWS4-HMAC-SHA256 Credential=AKID/")) << auth;
  EXPECT_NE(auth.find("/jp-west-2/nas/aws4_request, SignedHeaders="), std::string::npos) << auth;
  EXPECT_TRUE(sent.Header.Has("X-Amz-Date"));
}

// Every non-empty region resolves (listed, matching the pattern, or by the fallback); an empty
// region and a FIPS region fail before anything is sent.
TEST(NasRequests, EndpointsOfRegions) {
  for (const char* region : {"jp-east-4", "us-east-1", "eu-west-1"}) {
    SCOPED_TRACE(region);
    auto http = std::make_shared<Canned>(200, "");
    Options o = CannedOptions(http);
    o.Region = region;
    ASSERT_TRUE(Client::New(std::move(o)).DescribeNASInstances(kCtx, nullptr));
    // The dot after the region matters: without it us-east-1 would also accept a host that starts
    // with us-east-11.
    EXPECT_TRUE(http->sent.Host.starts_with(std::string(region) + ".nas.api.")) << http->sent.Host;
    // The signature has to name the same region as the host, including for regions that are
    // resolved by the fallback.
    EXPECT_NE(std::string(http->sent.Header.Get("Authorization").value_or(""))
                  .find(std::string("/") + region + "/nas/aws4_request"),
              std::string::npos);
  }
  // The second row's message names jp-east-1: the "fips-" part is taken off the region before the
  // lookup, and the lookup then finds no FIPS endpoint for what remains.
  const struct {
    const char* region;
    std::string message;
  } refused[] = {
      {"",
       "operation error nas: DescribeNASInstances, failed to resolve service endpoint, an AWS "
       "region is required, but was not found"},
      {"fips-jp-east-1",
       "operation error nas: DescribeNASInstances, failed to resolve service endpoint, unable to "
       "resolve endpoint for region: jp-east-1"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.region);
    auto http = std::make_shared<Canned>(200, "");
    Options o = CannedOptions(http);
    o.Region = c.region;
    // The client is kept in a variable here because its options are read again after the call.
    const Client client = Client::New(std::move(o));
    auto out = client.DescribeNASInstances(kCtx, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), c.message);
    EXPECT_EQ(http->calls, 0);
    EXPECT_EQ(client.options().EndpointOptions.ResolvedRegion, "") << "the call's copy only";
  }
}

// A missing member stops the call before it reaches the transport. All faults of an input are
// gathered into one error, whose first line gives their count; a null input is judged like one
// with nothing set.
TEST(NasRequests, MissingRequiredMembers) {
  const struct {
    const char* name;
    std::function<Status(const Client&)> call;
    std::string message;
  } cases[] = {
      {"a create without input",
       [](const Client& c) { return Drop(c.CreateNASInstance(kCtx, nullptr)); },
       "operation error nas: CreateNASInstance, 3 validation error(s) found.\n"
       "- missing required field, CreateNASInstanceInput.AllocatedStorage.\n"
       "- missing required field, CreateNASInstanceInput.NASInstanceIdentifier.\n"
       "- missing required field, CreateNASInstanceInput.Protocol.\n"},
      {"an empty protocol is missing",
       [](const Client& c) {
         // Of the three required members only the enumeration fails: zero and an empty string are
         // present values, but an empty enumeration counts as not set. That leaves one fault where
         // the null input above has three.
         CreateNASInstanceInput in;
         in.AllocatedStorage = 0;
         in.NASInstanceIdentifier = "";
         in.Protocol = "";
         return Drop(c.CreateNASInstance(kCtx, &in));
       },
       "operation error nas: CreateNASInstance, 1 validation error(s) found.\n"
       "- missing required field, CreateNASInstanceInput.Protocol.\n"},
      {"a group without its zone and name",
       [](const Client& c) {
         CreateNASSecurityGroupInput in;
         // Setting an optional member does not change the report: the two required ones are still
         // listed, in a fixed order.
         in.NASSecurityGroupDescription = "d";
         return Drop(c.CreateNASSecurityGroup(kCtx, &in));
       },
       "operation error nas: CreateNASSecurityGroup, 2 validation error(s) found.\n"
       "- missing required field, CreateNASSecurityGroupInput.AvailabilityZone.\n"
       "- missing required field, CreateNASSecurityGroupInput.NASSecurityGroupName.\n"},
      {"a metric without anything",
       [](const Client& c) { return Drop(c.GetMetricStatistics(kCtx, nullptr)); },
       "operation error nas: GetMetricStatistics, 2 validation error(s) found.\n"
       "- missing required field, GetMetricStatisticsInput.Dimensions.\n"
       "- missing required field, GetMetricStatisticsInput.MetricName.\n"},
      {"a present, empty dimension list is no missing member",
       [](const Client& c) {
         // Presence is enough for the required list, so no fault is reported for it. The empty
         // metric name is an enumeration without a value and makes up the one fault.
         GetMetricStatisticsInput in;
         in.Dimensions.emplace();
         in.MetricName = "";
         return Drop(c.GetMetricStatistics(kCtx, &in));
       },
       "operation error nas: GetMetricStatistics, 1 validation error(s) found.\n"
       "- missing required field, GetMetricStatisticsInput.MetricName.\n"},
      {"faulty dimensions by position, the metric name after them",
       [](const Client& c) {
         GetMetricStatisticsInput in;
         // Eleven entries make the last index two digits long. Entry 0 loses both members and
         // entry 10 only its value, which gives three faults, and the unset metric name is the
         // fourth. The positions in the text count from 0, unlike the form keys, which count from
         // 1.
         in.Dimensions = std::vector<RequestDimensions>(11);
         for (auto& d : *in.Dimensions) d = {.Name = "n", .Value = "v"};
         (*in.Dimensions)[0] = {};
         (*in.Dimensions)[10].Value.reset();
         return Drop(c.GetMetricStatistics(kCtx, &in));
       },
       "operation error nas: GetMetricStatistics, 4 validation error(s) found.\n"
       "- missing required field, GetMetricStatisticsInput.Dimensions[0].Name.\n"
       "- missing required field, GetMetricStatisticsInput.Dimensions[0].Value.\n"
       "- missing required field, GetMetricStatisticsInput.Dimensions[10].Value.\n"
       "- missing required field, GetMetricStatisticsInput.MetricName.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto http = std::make_shared<Canned>(200, "");
    auto st = c.call(Client::New(CannedOptions(http)));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.message);
    EXPECT_EQ(http->calls, 0) << "nothing is sent";
  }

  // The operations that need one name: an absent input lacks it.
  const struct {
    // Used twice in the expected text: as the operation's name and, with "Input" after it, as the
    // name of the type that lacks the member.
    const char* operation;
    std::function<Status(const Client&)> call;
    const char* member;
  } one_name[] = {
      {"AuthorizeNASSecurityGroupIngress",
       [](const Client& c) { return Drop(c.AuthorizeNASSecurityGroupIngress(kCtx, nullptr)); },
       "NASSecurityGroupName"},
      {"ClearNASSession", [](const Client& c) { return Drop(c.ClearNASSession(kCtx, nullptr)); },
       "NASInstanceIdentifier"},
      {"DeleteNASInstance",
       [](const Client& c) { return Drop(c.DeleteNASInstance(kCtx, nullptr)); },
       "NASInstanceIdentifier"},
      {"DeleteNASSecurityGroup",
       [](const Client& c) { return Drop(c.DeleteNASSecurityGroup(kCtx, nullptr)); },
       "NASSecurityGroupName"},
      {"ModifyNASInstance",
       [](const Client& c) { return Drop(c.ModifyNASInstance(kCtx, nullptr)); },
       "NASInstanceIdentifier"},
      {"ModifyNASSecurityGroup",
       [](const Client& c) { return Drop(c.ModifyNASSecurityGroup(kCtx, nullptr)); },
       "NASSecurityGroupName"},
      {"RevokeNASSecurityGroupIngress",
       [](const Client& c) { return Drop(c.RevokeNASSecurityGroupIngress(kCtx, nullptr)); },
       "NASSecurityGroupName"},
      {"UpgradeNASInstance",
       [](const Client& c) { return Drop(c.UpgradeNASInstance(kCtx, nullptr)); },
       "NASInstanceIdentifier"},
  };
  for (const auto& c : one_name) {
    SCOPED_TRACE(c.operation);
    auto http = std::make_shared<Canned>(200, "");
    auto st = c.call(Client::New(CannedOptions(http)));
    ASSERT_FALSE(st);
    // For ClearNASSession this builds a last line that reads
    // ClearNASSessionInput.NASInstanceIdentifier, with a full stop and a line break at its end.
    EXPECT_EQ(st.error().message(), std::string("operation error nas: ") + c.operation +
                                        ", 1 validation error(s) found.\n"
                                        "- missing required field, " +
                                        c.operation + "Input." + c.member + ".\n");
    EXPECT_EQ(http->calls, 0);
  }
}

// Callers may rely on the order of the values, so the two short lists are compared whole and the
// long one by its size, its ends and one entry in the middle.
TEST(NasEnumerations, ValuesInOrderAndAFreshListEachCall) {
  auto metrics = MetricNameOfGetMetricStatisticsRequest::Values();
  ASSERT_EQ(metrics.size(), 11u);
  EXPECT_EQ(metrics.front(), "FreeStorageSpace");
  EXPECT_EQ(metrics[6], "ActiveConnections");
  EXPECT_EQ(metrics.back(), "PrivateWriteTraffic");
  metrics[0] = "changed";
  EXPECT_EQ(MetricNameOfGetMetricStatisticsRequest::Values().front(), "FreeStorageSpace");
  EXPECT_EQ(ProtocolOfCreateNASInstanceRequest::Values(),
            (std::vector<shape::EnumText>{"nfs", "cifs"}));
  EXPECT_EQ(SessionClearTypeOfClearNASSessionRequest::Values(),
            (std::vector<shape::EnumText>{"0", "1"}));
}

}  // namespace requests_test
}  // namespace skelvane::sdk::nas::nas_test
