// The DNS client on the way out: pipeline, exact requests (method, path, query, XML body), path
// labels, input validation, the signature-version-3 header and the global endpoint table.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/dns/types/hostedzones.h"
#include "sdk/service/dns/types/recordsets.h"
#include "sdk/skelvane/signer/v3/v3.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/service/dns/dns_test.h"

namespace skelvane::sdk::dns {
namespace {

namespace mw = middleware;
using test::Answer;
using test::BaseOptions;
using test::CannedHttp;
using test::Drop;

using test::kCtx;
// Namespace written on the root element of each request body. It is a fixed text and does not
// follow the API domain, unlike the host of the URLs.
constexpr std::string_view kNamespace = "https://dns.api.skelvane.cloud/doc/2012-12-12/";

// Builds the expected host from the same domain function the library offers, so the URL checks
// hold for whatever domain is configured.
std::string Host() {
  return "dns.api." + internal::APIDomain();
}

// Wraps one action and one record set the way the batch list wants them. An empty set passed as {}
// still counts as present, which the validation cases below depend on.
RequestChanges Change(const char* action, RequestResourceRecordSet set) {
  return RequestChanges{RequestChange{.Action = action, .RequestResourceRecordSet = set}};
}

// Makes one wrapper per value, as the request type demands. Three values therefore reach the body
// as three ResourceRecords elements with a single ResourceRecord in each.
std::vector<RequestResourceRecords> Values(std::initializer_list<const char*> values) {
  std::vector<RequestResourceRecords> out;
  for (const char* v : values) out.push_back({RequestResourceRecord{.Value = v}});
  return out;
}

TEST(DnsClient, PipelineStepOrder) {
  // Shared between the test and the recording step in the client's options, so what a call records
  // can be read here afterwards.
  auto phases = std::make_shared<std::vector<std::vector<std::string>>>();
  Options o = BaseOptions(std::make_shared<CannedHttp>());
  // Has to be added before the client is built from these options.
  o.APIOptions.push_back(sdk::testing::RecordPhases(phases));
  const Client client = Client::New(o);
  using V = std::vector<std::string>;
  // No payload hash: the header signature covers the Date header alone.
  const V tail[] = {{"ResolveEndpoint", "OperationSerializer"},
                    {"ClientRequestID", "ComputeContentLength", "UserAgent"},
                    {"Retry", "RetryMetricsHeader", "Signing"},
                    sdk::testing::kDeserializeSteps};
  // First phase of the six operations that have required members. ListHostedZones has none, and
  // its row lists no validation step.
  const V validated = {"RegisterServiceMetadata", "SetLogger", "OperationInputValidation"};
  // The operations return different output types; Drop reduces each result to a Status so that one
  // table can hold them all.
  const struct {
    const char* op;
    std::function<Status()> call;
    V init;
  } cases[] = {
      {"ListHostedZones",
       [&] { return Drop(client.ListHostedZones(kCtx)); },
       {"RegisterServiceMetadata", "SetLogger"}},
      {"ChangeResourceRecordSets", [&] { return Drop(client.ChangeResourceRecordSets(kCtx)); },
       validated},
      {"CreateHostedZone", [&] { return Drop(client.CreateHostedZone(kCtx)); }, validated},
      {"DeleteHostedZone", [&] { return Drop(client.DeleteHostedZone(kCtx)); }, validated},
      {"GetChange", [&] { return Drop(client.GetChange(kCtx)); }, validated},
      {"GetHostedZone", [&] { return Drop(client.GetHostedZone(kCtx)); }, validated},
      {"ListResourceRecordSets", [&] { return Drop(client.ListResourceRecordSets(kCtx)); },
       validated},
  };
  for (const auto& c : cases) {
    // The recorder adds to the same vector for every case, so the steps of the previous operation
    // must go first.
    phases->clear();
    auto s = c.call();
    ASSERT_FALSE(s);
    // The recorder ends each call with this error. The six validated operations are called without
    // input here, yet they report "stop" and not the missing members that MissingRequiredMembers
    // gets from the same calls.
    EXPECT_EQ(s.error().message(), "stop") << c.op;
    sdk::testing::ExpectPhases(*phases, c.init, tail, c.op);
  }
}

TEST(DnsClient, RequestsOnTheWire) {
  auto http = std::make_shared<CannedHttp>();
  // An empty body with status 200 decodes to an output with every member absent, so each call
  // succeeds and only the request is under test.
  http->answer = Answer(200, "");
  const Client client = Client::New(BaseOptions(http));
  // The version segment comes before every operation's path.
  const std::string root = "https://" + Host() + "/2012-12-12N2013-12-16";
  const std::string ns = " xmlns=\"" + std::string(kNamespace) + "\"";

  // Designated initializers must follow the declaration order of the members. The empty comment is
  // present, so it is written as an empty element; members not named here, such as Failover, leave
  // no element at all.
  RequestResourceRecordSet weighted{
      .ListOfRequestResourceRecords = Values({"192.0.2.1", "192.0.2.2", "192.0.2.3"}),
      .Name = "www",
      .SetIdentifier = "blue",
      .TTL = 300,
      .Type = "A",
      .Weight = 10,
      .XulmixComment = ""};
  // The value holds an ampersand, a less-than sign, quotes and a tab, each of which must arrive as
  // an entity: the quote as &#34; and the tab as &#x9;. No identifier or weight is set, so neither
  // element appears. The TTL of -1 is also sent unchanged, with no range check on the client.
  RequestResourceRecordSet failover{
      .Failover = "PRIMARY",
      .ListOfRequestResourceRecords = Values({"a&b<\"c\"\td"}),
      .Name = "api",
      .RequestXulmixHealthCheckConfig =
          RequestXulmixHealthCheckConfig{
              .IPAddress = "192.0.2.9", .Port = 443, .Protocol = "HTTPS", .ResourcePath = "/up"},
      .TTL = -1,
      .Type = "SRV"};  // outside the enumeration: sent as it stands

  const struct {
    const char* name;
    std::function<Status()> call;
    std::string method, url, body, content_type;
  } cases[] = {
      {"zone with its name only",
       [&] {
         // Members left unset produce no element, and no caller reference is made up for the
         // caller.
         CreateHostedZoneInput in{.Name = "example.com"};
         return Drop(client.CreateHostedZone(kCtx, &in));
       },
       "POST", root + "/hostedzone",
       "<CreateHostedZoneRequest" + ns + "><Name>example.com</Name></CreateHostedZoneRequest>",
       "application/xml"},
      {"zone with caller reference and comment, written in the members' byte order",
       [&] {
         // The order follows the names of the members, not of the elements. The config's member is
         // RequestHostedZoneConfig, and R sorts after the N of Name, so HostedZoneConfig is
         // written last although H comes before N.
         CreateHostedZoneInput in{
             .Name = "example.com",
             .CallerReference = "ref-1",
             .RequestHostedZoneConfig = RequestHostedZoneConfig{.Comment = ""}};
         return Drop(client.CreateHostedZone(kCtx, &in));
       },
       "POST", root + "/hostedzone",
       "<CreateHostedZoneRequest" + ns +
           "><CallerReference>ref-1</CallerReference><Name>example.com</Name>"
           "<HostedZoneConfig><Comment></Comment></HostedZoneConfig></CreateHostedZoneRequest>",
       "application/xml"},
      {"two changes, a weighted set of three values and a failover set with a health check",
       [&] {
         // The same rule puts Comment ahead of ChangeBatch, whose member starts with Request, and
         // ResourceRecords ahead of Name, whose member starts with ListOf. Every list entry is
         // written in a Changes element of its own, and the entries keep their order. The zone ID
         // travels in the path and is not repeated in the body.
         ChangeResourceRecordSetsInput in{
             .RequestChangeBatch = RequestChangeBatch{std::vector<RequestChanges>{
                 Change("CREATE", weighted), Change("DELETE", failover)}},
             .ZoneID = "example.com",
             .Comment = "batch"};
         return Drop(client.ChangeResourceRecordSets(kCtx, &in));
       },
       "POST", root + "/hostedzone/example.com/rrset",
       "<ChangeResourceRecordSetsRequest" + ns +
           "><Comment>batch</Comment><ChangeBatch>"
           "<Changes><Change><Action>CREATE</Action><ResourceRecordSet>"
           "<ResourceRecords><ResourceRecord><Value>192.0.2.1</Value></ResourceRecord>"
           "</ResourceRecords><ResourceRecords><ResourceRecord><Value>192.0.2.2</Value>"
           "</ResourceRecord></ResourceRecords><ResourceRecords><ResourceRecord>"
           "<Value>192.0.2.3</Value></ResourceRecord></ResourceRecords>"
           "<Name>www</Name><SetIdentifier>blue</SetIdentifier><TTL>300</TTL><Type>A</Type>"
           "<Weight>10</Weight><XulmixComment></XulmixComment></ResourceRecordSet></Change>"
           "</Changes>"
           "<Changes><Change><Action>DELETE</Action><ResourceRecordSet>"
           "<Failover>PRIMARY</Failover><ResourceRecords><ResourceRecord>"
           "<Value>a&amp;b&lt;&#34;c&#34;&#x9;d</Value></ResourceRecord></ResourceRecords>"
           "<Name>api</Name><XulmixHealthCheckConfig><IPAddress>192.0.2.9</IPAddress>"
           "<Port>443</Port><Protocol>HTTPS</Protocol><ResourcePath>/up</ResourcePath>"
           "</XulmixHealthCheckConfig><TTL>-1</TTL><Type>SRV</Type></ResourceRecordSet>"
           "</Change></Changes>"
           "</ChangeBatch></ChangeResourceRecordSetsRequest>",
       "application/xml"},
      {"a change batch whose list is present and empty",
       [&] {
         // An empty list counts as given, so validation lets it through. With no entries there is
         // no Changes element, and the batch is written as an empty element.
         ChangeResourceRecordSetsInput in{
             .RequestChangeBatch = RequestChangeBatch{std::vector<RequestChanges>{}},
             .ZoneID = "example.com"};
         return Drop(client.ChangeResourceRecordSets(kCtx, &in));
       },
       "POST", root + "/hostedzone/example.com/rrset",
       "<ChangeResourceRecordSetsRequest" + ns +
           "><ChangeBatch></ChangeBatch></ChangeResourceRecordSetsRequest>",
       "application/xml"},
      {"a zone ID with a slash and a blank travels escaped",
       [&] {
         // The slash becomes %2F, so it cannot split the ID into two path segments. The blank
         // becomes %20 here, whereas in a query it becomes a plus sign, as "w w" shows below.
         DeleteHostedZoneInput in{.ZoneID = "a/b c"};
         return Drop(client.DeleteHostedZone(kCtx, &in));
       },
       "DELETE", root + "/hostedzone/a%2Fb%20c", "", "<none>"},
      {"get zone",
       [&] {
         GetHostedZoneInput in{.ZoneID = "example.com"};
         return Drop(client.GetHostedZone(kCtx, &in));
       },
       "GET", root + "/hostedzone/example.com", "", "<none>"},
      {"get change",
       [&] {
         GetChangeInput in{.ChangeID = "C1234"};
         return Drop(client.GetChange(kCtx, &in));
       },
       "GET", root + "/change/C1234", "", "<none>"},
      {"zones without any member: no query, no content type",
       [&] { return Drop(client.ListHostedZones(kCtx)); }, "GET", root + "/hostedzone", "",
       "<none>"},
      {"zones with an empty marker and no items",
       [&] {
         // Presence decides, not the value: an empty marker and a zero count are both sent, while
         // the call without input above sends no query.
         ListHostedZonesInput in{.Marker = "", .Maxitems = 0};
         return Drop(client.ListHostedZones(kCtx, &in));
       },
       "GET", root + "/hostedzone?marker=&maxitems=0", "", "<none>"},
      {"record sets with all four query members, sorted by key",
       [&] {
         // The zone ID goes into the path; the other four become the query with lower-case keys in
         // alphabetical order, whatever the order of the members.
         ListResourceRecordSetsInput in{.ZoneID = "example.com",
                                        .Identifier = "blue",
                                        .Maxitems = 5,
                                        .Name = "w w",
                                        .Type = "AAAA"};
         return Drop(client.ListResourceRecordSets(kCtx, &in));
       },
       "GET", root + "/hostedzone/example.com/rrset?identifier=blue&maxitems=5&name=w+w&type=AAAA",
       "", "<none>"},
      {"record sets with an empty identifier and an empty type",
       [&] {
         // The two empty strings are treated differently. The identifier is sent as an empty
         // parameter, but an empty type counts as unset and is left out.
         ListResourceRecordSetsInput in{.ZoneID = "example.com", .Identifier = "", .Type = ""};
         return Drop(client.ListResourceRecordSets(kCtx, &in));
       },
       "GET", root + "/hostedzone/example.com/rrset?identifier=", "", "<none>"},
  };
  for (const auto& c : cases) {
    // The transport is shared by all cases; without this, the first stored request would be that
    // of an earlier case.
    http->sent.clear();
    auto s = c.call();
    ASSERT_TRUE(s) << c.name << ": " << s.error().message();
    // Exactly one request per call. The check must stop the test on failure, since the next line
    // takes the first element.
    ASSERT_EQ(http->sent.size(), 1u) << c.name;
    // Refers into the stored list, so it holds only until the next clear.
    const HttpRequest& req = http->sent[0];
    EXPECT_EQ(req.Method, c.method) << c.name;
    EXPECT_EQ(req.URL(), c.url) << c.name;
    EXPECT_EQ(req.Body, c.body) << c.name;
    // The fallback text tells a missing header from one that is present and empty.
    EXPECT_EQ(req.Header.Get("Content-Type").value_or("<none>"), c.content_type) << c.name;
    // Holds for requests without a body too, where the length must be 0.
    EXPECT_EQ(req.ContentLength, static_cast<std::int64_t>(req.Body.size())) << c.name;
  }
}

// The same base with and without a trailing slash must give one and the same URL.
TEST(DnsClient, EndpointPathsJoinWithoutDoubledSlashes) {
  auto http = std::make_shared<CannedHttp>();
  http->answer = Answer(200, "");
  for (const char* base : {"https://dns.example/dns", "https://dns.example/dns/"}) {
    Options o = BaseOptions(http);
    // The function supplies the endpoint for every region and never fails, so the URL seen below
    // is built from its base and not from the default table. It returns the region as the signing
    // region because the request is still signed.
    o.EndpointResolver = NewWrappedEndpointResolver(
        [base](std::string_view, std::string_view region,
               const std::vector<std::any>&) -> Result<ResolvedEndpoint> {
          ResolvedEndpoint ep;
          ep.URL = base;
          ep.SigningRegion = std::string(region);
          return ep;
        },
        NewDefaultEndpointResolver());
    http->sent.clear();
    ASSERT_TRUE(Client::New(o).ListHostedZones(kCtx));
    ASSERT_EQ(http->sent.size(), 1u);
    EXPECT_EQ(http->sent[0].URL(), "https://dns.example/dns/2012-12-12N2013-12-16/hostedzone")
        << base;
  }
}

// A label that is present but empty passes the validation for required members and is refused one
// step later, when the path is built. That is why the message speaks of serialization and not of a
// missing field.
TEST(DnsClient, EmptyPathLabelsAreRefusedBeforeSending) {
  auto http = std::make_shared<CannedHttp>();
  // No answer is prepared, since none of these calls may reach the transport.
  const Client client = Client::New(BaseOptions(http));
  // The prefix appears twice in the real message, and the comparison below is exact.
  const std::string zone =
      "serialization failed: serialization failed: input member ZoneID must "
      "not be empty";
  const struct {
    const char* op;
    std::function<Status()> call;
    std::string cause;
  } cases[] = {
      {"GetHostedZone",
       [&] {
         GetHostedZoneInput in{.ZoneID = ""};
         return Drop(client.GetHostedZone(kCtx, &in));
       },
       zone},
      {"DeleteHostedZone",
       [&] {
         DeleteHostedZoneInput in{.ZoneID = ""};
         return Drop(client.DeleteHostedZone(kCtx, &in));
       },
       zone},
      {"ListResourceRecordSets",
       [&] {
         ListResourceRecordSetsInput in{.ZoneID = ""};
         return Drop(client.ListResourceRecordSets(kCtx, &in));
       },
       zone},
      {"ChangeResourceRecordSets",
       [&] {
         // The empty list satisfies validation, which leaves the zone ID as the only thing to
         // refuse.
         ChangeResourceRecordSetsInput in{
             .RequestChangeBatch = RequestChangeBatch{std::vector<RequestChanges>{}}, .ZoneID = ""};
         return Drop(client.ChangeResourceRecordSets(kCtx, &in));
       },
       zone},
      {"GetChange",
       [&] {
         GetChangeInput in{.ChangeID = ""};
         return Drop(client.GetChange(kCtx, &in));
       },
       "serialization failed: serialization failed: input member ChangeID must not be empty"},
  };
  for (const auto& c : cases) {
    auto s = c.call();
    ASSERT_FALSE(s) << c.op;
    // For the last case this gives "operation error dns: GetChange, serialization failed:
    // serialization failed: input member ChangeID must not be empty".
    EXPECT_EQ(s.error().message(), "operation error dns: " + std::string(c.op) + ", " + c.cause);
  }
  // The stored requests are never cleared in this test, so one look after the loop covers all five
  // operations.
  EXPECT_TRUE(http->sent.empty());
}

// Validation gathers every missing member into one message, with a count, and nothing is sent. The
// texts are compared whole, so the order of the lines and the closing line break matter.
TEST(DnsClient, MissingRequiredMembers) {
  auto http = std::make_shared<CannedHttp>();
  http->answer = Answer(200, "");
  const Client client = Client::New(BaseOptions(http));
  // Start of the path under which members inside the batch are reported.
  const std::string batch = "ChangeResourceRecordSetsInput.RequestChangeBatch";
  const struct {
    const char* name;
    std::function<Status()> call;
    std::string text;  // "" when the call goes out
  } cases[] = {
      {"change without input", [&] { return Drop(client.ChangeResourceRecordSets(kCtx)); },
       "operation error dns: ChangeResourceRecordSets, 2 validation error(s) found.\n"
       "- missing required field, " +
           batch +
           ".\n"
           "- missing required field, ChangeResourceRecordSetsInput.ZoneID.\n"},
      {"a batch without its list",
       [&] {
         // The batch is there but its list is not, so the report names the list and not the batch.
         ChangeResourceRecordSetsInput in{.RequestChangeBatch = RequestChangeBatch{},
                                          .ZoneID = "z"};
         return Drop(client.ChangeResourceRecordSets(kCtx, &in));
       },
       "operation error dns: ChangeResourceRecordSets, 1 validation error(s) found.\n"
       "- missing required field, " +
           batch + ".ListOfRequestChanges.\n"},
      {"the second change without its action, the third without its change, no zone",
       [&] {
         // Indexes in the report start at 0. Entry 0 has an action and passes. Entry 1 has an
         // empty action, which counts as missing. Entry 2 has no change at all, so the change
         // itself is reported and nothing inside it. With the zone ID that makes three errors.
         ChangeResourceRecordSetsInput in{
             .RequestChangeBatch = RequestChangeBatch{std::vector<RequestChanges>{
                 Change("CREATE", {}), Change("", {}), RequestChanges{}}}};
         return Drop(client.ChangeResourceRecordSets(kCtx, &in));
       },
       "operation error dns: ChangeResourceRecordSets, 3 validation error(s) found.\n"
       "- missing required field, " +
           batch +
           ".ListOfRequestChanges[1].RequestChange.Action.\n"
           "- missing required field, " +
           batch +
           ".ListOfRequestChanges[2].RequestChange.\n"
           "- missing required field, ChangeResourceRecordSetsInput.ZoneID.\n"},
      {"an empty list and a change without a record set pass",
       [&] {
         // Two calls in one case, first with the empty list and then with one change in it. Both
         // must go out.
         ChangeResourceRecordSetsInput in{
             .RequestChangeBatch = RequestChangeBatch{std::vector<RequestChanges>{}},
             .ZoneID = "z"};
         auto a = client.ChangeResourceRecordSets(kCtx, &in);
         // Without this return, a failure of the first call would be hidden by the result of the
         // second.
         if (!a) return Drop(a);
         // The record set is present with all its members unset. Validation stops at the action
         // and does not ask for a name or type inside the set.
         in.RequestChangeBatch->ListOfRequestChanges->push_back(Change("CREATE", {}));
         return Drop(client.ChangeResourceRecordSets(kCtx, &in));
       },
       ""},
      {"zone without a name", [&] { return Drop(client.CreateHostedZone(kCtx)); },
       "operation error dns: CreateHostedZone, 1 validation error(s) found.\n"
       "- missing required field, CreateHostedZoneInput.Name.\n"},
      {"delete without a zone", [&] { return Drop(client.DeleteHostedZone(kCtx)); },
       "operation error dns: DeleteHostedZone, 1 validation error(s) found.\n"
       "- missing required field, DeleteHostedZoneInput.ZoneID.\n"},
      {"change status without an ID", [&] { return Drop(client.GetChange(kCtx)); },
       "operation error dns: GetChange, 1 validation error(s) found.\n"
       "- missing required field, GetChangeInput.ChangeID.\n"},
      {"zone read without a zone", [&] { return Drop(client.GetHostedZone(kCtx)); },
       "operation error dns: GetHostedZone, 1 validation error(s) found.\n"
       "- missing required field, GetHostedZoneInput.ZoneID.\n"},
      {"record listing without a zone", [&] { return Drop(client.ListResourceRecordSets(kCtx)); },
       "operation error dns: ListResourceRecordSets, 1 validation error(s) found.\n"
       "- missing required field, ListResourceRecordSetsInput.ZoneID.\n"},
      {"zone listing has nothing to miss", [&] { return Drop(client.ListHostedZones(kCtx)); }, ""},
  };
  for (const auto& c : cases) {
    http->sent.clear();
    auto s = c.call();
    // An empty text marks a call that must succeed. It checks for at least one request and not
    // exactly one, because the case with two calls leaves two.
    if (c.text.empty()) {
      EXPECT_TRUE(s) << c.name << ": " << s.error().message();
      EXPECT_FALSE(http->sent.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message(), c.text) << c.name;
    // Callers can find the validation error by its type through the operation error wrapped around
    // it.
    EXPECT_NE(errors::as<InvalidParamsError>(s.error()), nullptr) << c.name;
    EXPECT_TRUE(http->sent.empty()) << c.name;
  }
}

TEST(DnsClient, SignatureVersion3Header) {
  auto http = std::make_shared<CannedHttp>();
  http->answer = Answer(200, "");
  auto logger = std::make_shared<sdk::testing::CaptureLogger>();
  Options o = BaseOptions(http);
  o.Logger = logger;
  // Logs the request with its body, which the checks at the end search.
  o.ClientLogMode = LogRequestWithBody;
  // The signing time of the worked example: Tue, 05 Mar 2024 06:07:08 GMT.
  using namespace std::chrono;
  // Midnight of the day plus 6 h, 7 min and 8 s, as a UTC time point.
  const SysTime at = sys_days{year(2024) / 3 / 5} + hours(6) + minutes(7) + seconds(8);
  // The second argument is the signer's clock. A fixed time keeps the Date header, and with it the
  // signature, the same on every run; with the real clock neither could be compared with a
  // constant.
  o.HTTPSignerV3 =
      std::make_shared<signer::v3::Signer>(signer::v3::SignerOptions{}, [at] { return at; });
  const Client client = Client::New(o);
  CreateHostedZoneInput in{.Name = "example.com"};
  ASSERT_TRUE(client.CreateHostedZone(kCtx, &in));
  ASSERT_EQ(http->sent.size(), 1u);
  const HttpRequest& req = http->sent[0];
  EXPECT_EQ(req.Header.Get("Date"), "Tue, 05 Mar 2024 06:07:08 GMT");
  // Base64 of the HMAC-SHA256 of the Date value alone, keyed with the secret key (computed
  // apart, with Python's hmac module).
  EXPECT_EQ(
      req.Header.Values("X-Ulmix-Authorization"),
      (std::vector<std::string_view>{"ULMIX3-HTTPS UlmixAccessKeyId=AKID,Algorithm=HmacSHA256,"
                                     "Signature=qoinWPCxQ/+zvQhMZY4GbKKRZ0AFEADoq5e5JtahYS4="}));
  const std::string agent(req.Header.Get("User-Agent").value_or(""));
  // Name and version are joined by a slash; the next line rules out the form with a number sign.
  EXPECT_NE(agent.find("api/dns/1.27.0"), std::string::npos) << agent;
  EXPECT_EQ(agent.find("api/dns#"), std::string::npos) << agent;
  // These options allow a single attempt, so the first is also the last.
  EXPECT_EQ(req.Header.Get("Amz-Sdk-Request"), "attempt=1; max=1");
  // Only the presence of the ID is checked, not its value.
  EXPECT_TRUE(req.Header.Get("Amz-Sdk-Invocation-Id"));
  // The logged request shows the body and masks the authorization header.
  std::string log;
  for (const auto& e : logger->entries) log += e + "\n";
  EXPECT_NE(log.find("<Name>example.com</Name>"), std::string::npos) << log;
  // Searches for the start of the signature found above. Together with the next check it shows
  // that the header's name is still logged while its value is not.
  EXPECT_EQ(log.find("qoinWPCxQ"), std::string::npos) << log;
  EXPECT_NE(log.find("X-Ulmix-Authorization"), std::string::npos) << log;
}

// An answer that quotes the signed request (its date header signature: the access key and the
// signature) shows neither in the error, the start of the answer it keeps, or the log: a proxy's
// page without an error document, and an error document.
TEST(DnsClient, QuotedSigningMasked) {
  // Each page has a status and a function that puts the quoted signing text into a body. The first
  // body is no error document, so the text could only surface through the raw answer; the second
  // carries it in the error message.
  const sdk::testing::QuotingPage pages[] = {
      {503, [](const std::string& q) { return "<html><body><p>" + q + "</p></body></html>"; }},
      {400,
       [](const std::string& q) {
         return "<ErrorResponse><Error><Code>Client.Bad</Code><Message>" + q +
                "</Message></Error></ErrorResponse>";
       }},
  };
  // The helper supplies the transport and the logger and runs the call for each page; this
  // function only wires them into a client and makes a signed request.
  sdk::testing::ExpectQuotedSigningMasked(pages, [](auto http, auto logger) {
    Options o = BaseOptions(http);
    o.Logger = logger;
    // The answer's body is logged as well, because that is where the quoted signing text comes
    // back.
    o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
    CreateHostedZoneInput in{.Name = "example.com"};
    return Drop(Client::New(o).CreateHostedZone(kCtx, &in));
  });
}

TEST(DnsClient, GlobalEndpoint) {
  const auto resolver = NewDefaultEndpointResolver();
  const std::string url = "https://" + Host();
  // The URL is the same for every region; the region only shows up as the signing region.
  for (const char* region : {"jp-east-1", "us-east-1", "eu-central-1"}) {
    auto ep = resolver->ResolveEndpoint(region, {});
    ASSERT_TRUE(ep) << region << ": " << ep.error().message();
    EXPECT_EQ(ep->URL, url) << region;
    EXPECT_EQ(ep->SigningRegion, region);
    // The table names no signing service, only the method.
    EXPECT_EQ(ep->SigningName, "");
    EXPECT_EQ(ep->SigningMethod, "v3");
    EXPECT_EQ(ep->PartitionID, "skelvane");
  }
  EndpointResolverOptions plain_http;
  // Changes the scheme and leaves the host alone.
  plain_http.DisableHTTPS = true;
  EXPECT_EQ(resolver->ResolveEndpoint("jp-east-1", plain_http)->URL, "http://" + Host());
  EndpointResolverOptions fips_off;
  // Switching the variant off explicitly is the same as not asking for it, so the lookup succeeds.
  fips_off.UseFIPSEndpoint = endpoints::Switch::kDisabled;
  EXPECT_TRUE(resolver->ResolveEndpoint("jp-east-1", fips_off));

  // A base endpoint is carried, never consulted: the table decides.
  auto http = std::make_shared<CannedHttp>();
  http->answer = Answer(200, "");
  Options based = BaseOptions(http);
  based.BaseEndpoint = "https://elsewhere.example";
  ASSERT_TRUE(Client::New(based).ListHostedZones(kCtx));
  ASSERT_EQ(http->sent.size(), 1u);
  EXPECT_EQ(http->sent[0].URL(), url + "/2012-12-12N2013-12-16/hostedzone");
  // Removes the request just checked, so that the emptiness check at the end speaks for the
  // failing calls alone.
  http->sent.clear();

  // Through a call: the region's failures reach the caller inside the endpoint error, before
  // anything is sent.
  const struct {
    // A resolved region in the endpoint options does not make up for a missing client region. The
    // three spellings with fips all lose that part and are reported as jp-east-1. That region
    // resolves above, so it is the variant that has no entry, just like dual stack in the last
    // row.
    const char* region;
    std::function<void(Options&)> tweak;
    std::string cause;
  } failing[] = {
      {"", nullptr, "an AWS region is required, but was not found"},
      {"", [](Options& o) { o.EndpointOptions.ResolvedRegion = "jp-east-1"; },
       "an AWS region is required, but was not found"},
      {"fips-jp-east-1", nullptr, "unable to resolve endpoint for region: jp-east-1"},
      {"jp-east-1-fips", nullptr, "unable to resolve endpoint for region: jp-east-1"},
      {"jp-fips-east-1", nullptr, "unable to resolve endpoint for region: jp-east-1"},
      {"jp-east-1",
       [](Options& o) { o.EndpointOptions.UseDualStackEndpoint = endpoints::Switch::kEnabled; },
       "unable to resolve endpoint for region: jp-east-1"},
  };
  for (const auto& c : failing) {
    Options o = BaseOptions(http, c.region);
    // Rows without an adjustment hold an empty function, and calling that would throw.
    if (c.tweak) c.tweak(o);
    auto s = Client::New(o).ListHostedZones(kCtx);
    ASSERT_FALSE(s) << c.region;
    EXPECT_EQ(s.error().message(),
              "operation error dns: ListHostedZones, failed to resolve "
              "service endpoint, " +
                  c.cause)
        << c.region;
  }
  EXPECT_TRUE(http->sent.empty());
}

}  // namespace
}  // namespace skelvane::sdk::dns
