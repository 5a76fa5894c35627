// Response side of the load-balancer operations: the load-balancer style (a result element named
// after the operation beside ResponseMetadata, "member" entries in any case, element names in
// any case), the three states of a list, the hand-written stickiness decoder and its empty
// period, repeated elements, failing values, and the snapshot of an answer that breaks off.
#include <string>
#include <vector>

#include "sdk/service/computing/types/loadbalancers.h"
#include "tests/sdk/canned_http_test.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace loadbalancers_response_test {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Canned XML answers run through a client, and the decoded output or the resulting error is
// checked. Describe and Answer serve the listing operation: Answer wraps a fragment in a whole
// response document, Describe hands a body and status to a client and returns what the call
// yields. Single tests cover good answers, list states, broken bodies and HTTP statuses, while a
// table of bad answers feeds a parameterized suite through three small call helpers. Required
// members have to be set wherever an operation has them, since a validation failure would end the
// call before the answer is decoded.
Result<DescribeLoadBalancersOutput> Describe(std::string body, int status = 200) {
  return ClientAnswering(std::move(body), status).DescribeLoadBalancers(kCtx);
}

// The fragment is inserted as it is, without escaping, so it has to be XML already. The request id
// r-1 is fixed, and tests that read ResponseMetadata rely on it.
std::string Answer(const std::string& result) {
  return "<DescribeLoadBalancersResponse xmlns=\"urn:x\"><DescribeLoadBalancersResult>" + result +
         "</DescribeLoadBalancersResult><ResponseMetadata><RequestId>r-1</RequestId>"
         "</ResponseMetadata></DescribeLoadBalancersResponse>";
}

// One entry packs many decoding rules together, so a failed check below points to a single rule
// rather than to the whole document.
TEST(LoadBalancersResponse, DescribeWholeAnswer) {
  // Element names in any case and with a prefix, "MEMBER" entries, an unknown child with its own
  // member entries skipped, two HealthCheck elements filling one record, an empty
  // ExpirationPeriod leaving the member absent.
  const auto out = Describe(Answer(R"(
<LoadBalancerDescriptions>
  <MEMBER>
    <loadbalancername>first</loadbalancername>
    <x:LOADBALANCERNAME xmlns:x="urn:y">web</x:LOADBALANCERNAME>
    <DNSName>web.lb.test</DNSName>
    <Description/>
    <NetworkVolume>+100</NetworkVolume>
    <AccountingType>1</AccountingType><NextMonthAccountingType>2</NextMonthAccountingType>
    <PolicyType>standard</PolicyType>
    <CreatedTime>2024-01-02T03:04:05+09:00</CreatedTime>
    <Newer><member><LoadBalancerName>ignored</LoadBalancerName></member></Newer>
    <AvailabilityZones><member>jp-east-11a</member><member/></AvailabilityZones>
    <HealthCheck><Target>TCP:80</Target><Interval>5</Interval></HealthCheck>
    <HealthCheck>
      <Interval>10</Interval><Timeout>3</Timeout>
      <InstanceStates><member><InstanceId>web1</InstanceId><State>InService</State></member>
      </InstanceStates>
    </HealthCheck>
    <Instances><member><InstanceId>web1</InstanceId><InstanceUniqueId>i-1</InstanceUniqueId>
    </member></Instances>
    <Filter><FilterType>1</FilterType><IPAddresses><member><IPAddress>*.*.*.*</IPAddress>
    </member></IPAddresses></Filter>
    <ListenerDescriptions><member><Listener>
      <Protocol>HTTPS</Protocol><LoadBalancerPort>443</LoadBalancerPort>
      <InstancePort>80</InstancePort><BalancingType>2</BalancingType>
      <SSLCertificateId>cert1</SSLCertificateId>
      <SSLPolicy><SSLPolicyId>abc</SSLPolicyId><SSLPolicyName>Std</SSLPolicyName></SSLPolicy>
    </Listener></member></ListenerDescriptions>
    <Option>
      <SessionStickinessPolicy><Enabled>True</Enabled><ExpirationPeriod></ExpirationPeriod>
      </SessionStickinessPolicy>
      <SorryPage><Enabled>0</Enabled><StatusCode>503</StatusCode></SorryPage>
    </Option>
    <Policies>
      <AppCookieStickinessPolicies/>
      <LBCookieStickinessPolicies><member><CookieExpirationPeriod>abc</CookieExpirationPeriod>
      <PolicyName>p</PolicyName></member></LBCookieStickinessPolicies>
    </Policies>
  </MEMBER>
  <item><LoadBalancerName>not an entry</LoadBalancerName></item>
  <member/>
</LoadBalancerDescriptions>)"));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->ResponseMetadata->RequestId, "r-1");
  const auto& list = *out->DescribeLoadBalancersResult->LoadBalancerDescriptions;
  // The uppercase MEMBER and the empty member count; the item element between them does not. The
  // size is asserted because the lines below index into the list.
  ASSERT_EQ(list.size(), 2u);
  const LoadBalancerDescriptions& d = list[0];
  // The name occurs twice at this level and the later element wins, here the one with a namespace
  // prefix. The name inside the unknown Newer element must not get through.
  EXPECT_EQ(d.LoadBalancerName, "web");
  // An empty text element gives a present, empty string, not an absent member.
  EXPECT_EQ(d.Description, "");
  // The leading plus sign is accepted and the number is read as 100.
  EXPECT_EQ(d.NetworkVolume, 100);
  EXPECT_EQ(d.NextMonthAccountingType, "2");
  ASSERT_TRUE(d.CreatedTime);
  // The answer says 03:04:05 at +09:00 on 2 January. Nine hours earlier is 18:04:05 UTC on 1
  // January, hence the different day in the expected instant.
  EXPECT_EQ(d.CreatedTime->Instant, At(2024, 1, 1, hours(18), minutes(4), seconds(5)));
  // The offset is kept beside the instant, so the local time of the answer can be rebuilt.
  EXPECT_EQ(d.CreatedTime->Offset, hours(9));
  // The empty member element becomes an empty string and keeps its place as the second zone.
  EXPECT_EQ(*d.AvailabilityZones, Strings({"jp-east-11a", ""}));
  // Target appears only in the first HealthCheck element and outlives the second. Interval appears
  // in both and takes the later value, 10 instead of 5, while Timeout comes from the second alone.
  EXPECT_EQ(d.HealthCheck->Target, "TCP:80");
  EXPECT_EQ(d.HealthCheck->Interval, 10);
  EXPECT_EQ(d.HealthCheck->Timeout, 3);
  EXPECT_EQ((*d.HealthCheck->InstanceStates)[0].State, "InService");
  EXPECT_EQ((*d.Instances)[0].InstanceUniqueId, "i-1");
  EXPECT_EQ((*d.Filter->IPAddresses)[0].IPAddress, "*.*.*.*");
  const Listener& l = *(*d.ListenerDescriptions)[0].Listener;
  EXPECT_EQ(l.LoadBalancerPort, 443);
  EXPECT_EQ(l.BalancingType, 2);
  EXPECT_EQ(l.SSLPolicy->SSLPolicyId, "abc");  // text here, a number in the catalogue
  // The word is accepted with a capital T, and the SorryPage check below takes the digit 0 as
  // false.
  EXPECT_EQ(d.Option->SessionStickinessPolicy->Enabled, true);
  EXPECT_FALSE(d.Option->SessionStickinessPolicy->ExpirationPeriod.has_value());
  EXPECT_EQ(d.Option->SorryPage->Enabled, false);
  EXPECT_EQ(d.Option->SorryPage->StatusCode, 503);
  // An empty list element gives a present list without entries, so presence is asserted before the
  // list is read.
  ASSERT_TRUE(d.Policies->AppCookieStickinessPolicies);
  EXPECT_TRUE(d.Policies->AppCookieStickinessPolicies->empty());
  // This period is plain text and takes abc as it stands. The ExpirationPeriod of the session
  // stickiness policy is parsed, and the same letters make it fail in the table of bad answers.
  EXPECT_EQ((*d.Policies->LBCookieStickinessPolicies)[0].CookieExpirationPeriod, "abc");
  // The empty member entry is one record with every member absent.
  EXPECT_FALSE(list[1].LoadBalancerName.has_value());
  EXPECT_FALSE(list[1].ListenerDescriptions.has_value());
}

TEST(LoadBalancersResponse, ThreeStatesOfAList) {
  const struct {
    const char* name;
    std::string body;
    std::optional<std::size_t> entries;  // nullopt: the list is absent
    // Rows without a fifth value expect a result element; only MetadataOnly switches this off.
    bool result = true;
  } cases[] = {
      {"NoListElement", Answer(""), std::nullopt},
      {"EmptyListElement", Answer("<LoadBalancerDescriptions/>"), 0},
      {"BlanksOnly", Answer("<LoadBalancerDescriptions>\n</LoadBalancerDescriptions>"), 0},
      {"TwoListElementsAddUp",
       Answer("<LoadBalancerDescriptions><member/></LoadBalancerDescriptions>"
              "<loadBalancerDescriptions><Member/><member/></loadBalancerDescriptions>"),
       3},
      {"MetadataOnly", "<R><ResponseMetadata><RequestId>r</RequestId></ResponseMetadata></R>",
       std::nullopt, false},
  };
  // TwoListElementsAddUp expects 3: one entry from the first list element and two from the second,
  // although the second element's name and one of its entries are written in another case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = Describe(c.body);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_EQ(out->DescribeLoadBalancersResult.has_value(), c.result);
    // Without a result there is no list to look into, so the loop moves on before the dereference
    // below.
    if (!c.result) {
      EXPECT_EQ(out->ResponseMetadata->RequestId, "r");
      continue;
    }
    const auto& list = out->DescribeLoadBalancersResult->LoadBalancerDescriptions;
    // Presence is compared before size, which keeps an absent list apart from a present one with 0
    // entries.
    ASSERT_EQ(list.has_value(), c.entries.has_value());
    if (list) {
      EXPECT_EQ(list->size(), *c.entries);
    }
  }
  // "item" entries are not this list's entries: a list element holding them and no "member" is
  // no empty listing (read as one, a live balancer would look gone).
  const auto items = Describe(
      Answer("<LoadBalancerDescriptions><item><LoadBalancerName>a</LoadBalancerName></item>"
             "</LoadBalancerDescriptions>"));
  ASSERT_FALSE(items);
  EXPECT_NE(items.error().message().find("holds content but no member entries"), std::string::npos);
}

TEST(LoadBalancersResponse, OtherResults) {
  // Text results: an empty element is the present, empty text.
  DeleteLoadBalancerInput del;
  // All three members are required by DeleteLoadBalancer. If one were missing, the call would fail
  // on validation and the canned answer would go undecoded.
  del.LoadBalancerName = "web";
  del.LoadBalancerPort = 80;
  del.InstancePort = 80;
  const auto deleted = ClientAnswering(
                           "<X><deleteloadbalancerresult/><ResponseMetadata><RequestId>r"
                           "</RequestId></ResponseMetadata></X>")
                           .DeleteLoadBalancer(kCtx, &del);
  ASSERT_TRUE(deleted) << deleted.error().message();
  // The result element is written in lowercase and is empty, so this covers both the matching of
  // its name and the empty text.
  EXPECT_EQ(deleted->DeleteLoadBalancerResult, "");

  // An operation without a result skips an element of that name with all it holds.
  UpdateLoadBalancerInput update;
  update.LoadBalancerName = "web";
  const auto updated =
      ClientAnswering(
          "<X><UpdateLoadBalancerResult><ResponseMetadata><RequestId>inner</RequestId>"
          "</ResponseMetadata></UpdateLoadBalancerResult><RESPONSEMETADATA><requestid>r-2"
          "</requestid></RESPONSEMETADATA></X>")
          .UpdateLoadBalancer(kCtx, &update);
  ASSERT_TRUE(updated) << updated.error().message();
  // The skipped element holds a ResponseMetadata of its own with the id inner. Getting r-2 shows
  // that only the outer one is read, although its name is in uppercase.
  EXPECT_EQ(updated->ResponseMetadata->RequestId, "r-2");

  // The SSL policy catalogue: numeric ids, ciphers in document order; a second result element
  // of a port registration adds its listeners behind the first ones.
  UlmixDescribeLoadBalancerSSLPoliciesInput policies_in;
  policies_in.LoadBalancerName = "web";
  const auto policies =
      ClientAnswering(
          "<X><UlmixDescribeLoadBalancerSSLPoliciesResult><LoadBalancerName>web"
          "</LoadBalancerName><SSLPoliciesDescriptions><member><SSLPolicyId>2</SSLPolicyId>"
          "<SSLPolicySet><member><Cipher>A</Cipher></member><other/><member><Cipher>B</Cipher>"
          "</member></SSLPolicySet></member></SSLPoliciesDescriptions>"
          "</UlmixDescribeLoadBalancerSSLPoliciesResult></X>")
          .UlmixDescribeLoadBalancerSSLPolicies(kCtx, &policies_in);
  ASSERT_TRUE(policies) << policies.error().message();
  const auto& p =
      (*policies->UlmixDescribeLoadBalancerSSLPoliciesResult->SSLPoliciesDescriptions)[0];
  // The id is an integer here, while the SSLPolicy inside a listener description keeps its id as
  // text.
  EXPECT_EQ(p.SSLPolicyId, 2);
  // The other element between the two members adds no entry, so the ciphers stay at positions 0
  // and 1.
  ASSERT_EQ(p.SSLPolicySet->size(), 2u);
  EXPECT_EQ((*p.SSLPolicySet)[1].Cipher, "B");

  RegisterPortWithLoadBalancerInput port_in;
  port_in.LoadBalancerName = "web";
  const auto ports =
      ClientAnswering(
          "<X><RegisterPortWithLoadBalancerResult><Listeners><member><Protocol>HTTP</Protocol>"
          "<SSLCertificateId>skipped</SSLCertificateId></member></Listeners>"
          "</RegisterPortWithLoadBalancerResult><RegisterPortWithLoadBalancerResult><Listeners>"
          "<member><LoadBalancerPort>0080</LoadBalancerPort></member></Listeners>"
          "</RegisterPortWithLoadBalancerResult></X>")
          .RegisterPortWithLoadBalancer(kCtx, &port_in);
  ASSERT_TRUE(ports) << ports.error().message();
  const auto& listeners = *ports->RegisterPortWithLoadBalancerResult->Listeners;
  // Each of the two result elements brings one listener. A decoder that started afresh for the
  // second would leave a single entry.
  ASSERT_EQ(listeners.size(), 2u);
  EXPECT_EQ(listeners[0].Protocol, "HTTP");
  // Leading zeros do not make the number octal: 0080 is read as decimal 80.
  EXPECT_EQ(listeners[1].LoadBalancerPort, 80);
}

// DescribeLoadBalancers needs no input, so this helper reaches the decoder without setting any
// member.
Status DescribeAll(const Client& c) {
  return Drop(c.DescribeLoadBalancers(kCtx));
}

// Sets the members ConfigureHealthCheck requires and leaves out HealthyThreshold and Timeout,
// which it does not demand. The call therefore gets past validation and fails on the answer, as
// its row expects.
Status ConfigureOne(const Client& c) {
  ConfigureHealthCheckInput in;
  in.LoadBalancerName = "web";
  in.LoadBalancerPort = 80;
  in.InstancePort = 80;
  auto& h = in.HealthCheck.emplace();
  h.Interval = 30;
  h.Target = "TCP:80";
  h.UnhealthyThreshold = 2;
  return Drop(c.ConfigureHealthCheck(kCtx, &in));
}

// The name and both ports have to be set for the call to reach the answer. Its rows are about a
// result that should be plain text but holds a child element.
Status DeleteOne(const Client& c) {
  DeleteLoadBalancerInput in;
  in.LoadBalancerName = "web";
  in.LoadBalancerPort = 80;
  in.InstancePort = 80;
  return Drop(c.DeleteLoadBalancer(kCtx, &in));
}

// One description inside a whole answer (a literal: the case table keeps its pointer).
#define ONE(inside)                                                           \
  "<X><DescribeLoadBalancersResult><LoadBalancerDescriptions><member>" inside \
  "</member></LoadBalancerDescriptions></DescribeLoadBalancersResult></X>"

// Shared by the rows for yes and for an empty Enabled element. An empty flag is an error, although
// an empty ExpirationPeriod in the same record counts as absent.
constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// A row holds a case name, the call, the answer body and a text expected from the error. The two
// volume limits are each one past a maximum: 2147483648 for signed 32 bits and 9223372036854775808
// for signed 64 bits. A leading blank fails although a leading plus sign is accepted, and an empty
// numeric element is an error rather than 0 or absent.
const BadAnswerCase kLoadBalancerBadAnswers[] = {
    {"NetworkVolumeEmpty", DescribeAll, ONE("<NetworkVolume/>"), "invalid syntax"},
    {"NetworkVolumeLeadingBlank", DescribeAll, ONE("<NetworkVolume> 1</NetworkVolume>"),
     "invalid syntax"},
    // A value outside the member's range fails instead of keeping its low 32 bits.
    {"NetworkVolumePast32Bits", DescribeAll, ONE("<NetworkVolume>2147483648</NetworkVolume>"),
     "out of range"},
    {"NetworkVolumePast64Bits", DescribeAll,
     ONE("<NetworkVolume>9223372036854775808</NetworkVolume>"), "out of range"},
    {"InstancePortEmpty", DescribeAll,
     ONE("<ListenerDescriptions><member><Listener><InstancePort/></Listener></member>"
         "</ListenerDescriptions>"),
     "invalid syntax"},
    {"CreatedTimeSlashes", DescribeAll, ONE("<CreatedTime>2024/01/02</CreatedTime>"),
     "unable to parse time string, "},
    {"StickinessEnabledYes", DescribeAll,
     ONE("<Option><SessionStickinessPolicy><Enabled>yes</Enabled></SessionStickinessPolicy>"
         "</Option>"),
     kNotBool},
    {"StickinessEnabledEmpty", DescribeAll,
     ONE("<Option><SessionStickinessPolicy><Enabled/></SessionStickinessPolicy></Option>"),
     kNotBool},
    {"StickinessPeriodLetters", DescribeAll,
     ONE("<Option><SessionStickinessPolicy><ExpirationPeriod>abc</ExpirationPeriod>"
         "</SessionStickinessPolicy></Option>"),
     "abc"},
    {"SorryPageStatusEmpty", DescribeAll,
     ONE("<Option><SorryPage><StatusCode/></SorryPage></Option>"), "invalid syntax"},
    {"HealthIntervalFraction", ConfigureOne,
     "<X><ConfigureHealthCheckResult><HealthCheck><Interval>30.5</Interval></HealthCheck>"
     "</ConfigureHealthCheckResult></X>",
     "30.5"},
    {"TextResultWithChild", DeleteOne,
     "<X><DeleteLoadBalancerResult><a/></DeleteLoadBalancerResult></X>", "expected value for"},
    {"TextResultTextThenChild", DeleteOne,
     "<X><DeleteLoadBalancerResult>ok<a/></DeleteLoadBalancerResult></X>", "expected end element"},
    {"BodyEndsInsideResult", DescribeAll, "<X><DescribeLoadBalancersResult><LoadBalancerDe", ""},
};
#undef ONE
// The table stores pointers to string literals, so the cases googletest copies from it stay valid
// for the whole run.
INSTANTIATE_TEST_SUITE_P(LoadBalancers, StorageBadAnswer,
                         ::testing::ValuesIn(kLoadBalancerBadAnswers), CaseName<BadAnswerCase>);

TEST(LoadBalancersResponse, SnapshotOfABodyThatBreaksOff) {
  // An answer of 3000 bytes that stops inside an element: the error keeps the last 1024 bytes
  // read, in order; a short one keeps all of it.
  std::string big = Answer("<LoadBalancerDescriptions>");
  while (big.size() < 3000) big += "<member><LoadBalancerName>lb</LoadBalancerName></member>";
  // The loop stops at or past 3000 bytes, and this trims the text to exactly that length.
  big.resize(3000);
  const std::string small = "<X><DescribeLoadBalancersResult><LoadBalancerDescriptions><member>";
  for (const std::string& body : {big, small}) {
    const auto out =
        Client::New(sdk::testing::Unsigned(BaseOptions(std::make_shared<Canned>(200, body))))
            .DescribeLoadBalancers(kCtx);
    ASSERT_FALSE(out);
    const auto* failed = errors::as<DeserializationError>(out.error());
    // Asserted before the snapshot is read, since errors::as gives a null pointer when the error
    // is of another type.
    ASSERT_NE(failed, nullptr) << out.error().message();
    EXPECT_NE(out.error().message().find("failed to decode response body, "), std::string::npos)
        << out.error().message();
    // For the 3000-byte body the tail starts at 3000 - 1024 = 1976. The short body is under 1024
    // bytes, so min makes the start 0 and the whole body is expected; without min the unsigned
    // subtraction would wrap and substr would throw.
    const std::string tail = body.substr(body.size() - std::min<std::size_t>(body.size(), 1024));
    EXPECT_EQ(failed->Snapshot, tail);
  }
}

// The rows sit on both edges of the success range: 200 and 299 succeed, 199 and 300 are API
// errors. The code and the message each fall back to UnknownError on their own, so the 300 row
// keeps its code and gets only a substitute message.
TEST(LoadBalancersResponse, StatusAndErrorDocuments) {
  const struct {
    int status;
    const char* body;
    const char* code;  // null: a success
    const char* message;
  } cases[] = {
      {200, "", nullptr, nullptr},
      {299, "<?xml version=\"1.0\"?>  ", nullptr, nullptr},
      {199, "", "UnknownError", "UnknownError"},
      {300,
       "<Response><Errors><Error><Code>Client.InvalidParameterNotFound.LoadBalancerName</Code>"
       "</Error></Errors><RequestID>r-9</RequestID></Response>",
       "Client.InvalidParameterNotFound.LoadBalancerName", "UnknownError"},
      {400,
       "<Response><Errors><Error><Code>Client.X</Code><Message>no</Message></Error></Errors>"
       "</Response>",
       "Client.X", "no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto out = Describe(c.body, c.status);
    // A success with an empty body, or with nothing but an XML declaration and blanks, still
    // yields an output object; neither its result nor its metadata is set.
    if (!c.code) {
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_FALSE(out->DescribeLoadBalancersResult.has_value());
      EXPECT_FALSE(out->ResponseMetadata.has_value());
      continue;
    }
    ASSERT_FALSE(out);
    // The typed error is looked up inside the general one, and a null pointer means there is no
    // ApiError, so the assertion has to come before Code and Message are read.
    const ApiError* api = errors::as<ApiError>(out.error());
    ASSERT_NE(api, nullptr) << out.error().message();
    EXPECT_EQ(api->Code, c.code);
    EXPECT_EQ(api->Message, c.message);
  }
  // An error document that is not well-formed is the reader's error, not an API error.
  const auto broken = Describe("<Response><Errors><Error><Code>X</Code>", 400);
  ASSERT_FALSE(broken);
  // The code X was complete before the document broke off, but it must not surface as an ApiError
  // built from half a document.
  EXPECT_EQ(errors::as<ApiError>(broken.error()), nullptr) << broken.error().message();
}

}  // namespace loadbalancers_response_test
}  // namespace skelvane::sdk::computing::family_test
