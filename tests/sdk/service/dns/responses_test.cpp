// The DNS client on the way back: answers decoded into the output records (names in any case,
// repeated and missing elements, unknown ones skipped), values that fail, and the error
// documents.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/dns/types/hostedzones.h"
#include "sdk/service/dns/types/recordsets.h"
#include "tests/sdk/service/dns/dns_test.h"

namespace skelvane::sdk::dns {
namespace {

using test::Answer;
using test::BaseOptions;
using test::CannedHttp;

using test::kCtx;

// gtest builds a new fixture for each test, so no canned answer carries over from one test to
// another.
class DnsAnswers : public ::testing::Test {
 protected:
  // Must stay declared above the client: members are initialized in declaration order, and the
  // client's initializer already uses this pointer.
  std::shared_ptr<CannedHttp> http = std::make_shared<CannedHttp>();
  Client client = Client::New(BaseOptions(http));

  // Sets the answer first and then makes the call, always for the same zone. The answer replaces
  // the previous one, so a test can call this repeatedly with different bodies.
  Result<GetHostedZoneOutput> GetZone(int status, std::string body,
                                      std::vector<Headers::Entry> headers = {}) {
    http->answer = Answer(status, std::move(body), std::move(headers));
    GetHostedZoneInput in{.ZoneID = "example.com"};
    return client.GetHostedZone(kCtx, &in);
  }
  // Always answers with status 200, so any failure it returns comes from decoding the body or from
  // an error document in it.
  Result<ListResourceRecordSetsOutput> ListSets(std::string body) {
    http->answer = Answer(200, std::move(body));
    ListResourceRecordSetsInput in{.ZoneID = "example.com"};
    return client.ListResourceRecordSets(kCtx, &in);
  }
};

TEST_F(DnsAnswers, ZoneWithMixedCaseRepeatedAndUnknownElements) {
  // The root's name does not matter. The zone inside Unknown is skipped with its parent and must
  // not supply the name. HOSTEDZONE and delegationset match in spite of their case, the d: prefix
  // is ignored, and +3 reads as 3.
  auto out = GetZone(200,
                     "<?xml version=\"1.0\"?>\n<Anything xmlns:d=\"urn:x\">"
                     "<Unknown><HostedZone><Name>not this</Name></HostedZone></Unknown>"
                     "<HOSTEDZONE><d:Name>example.com</d:Name><id>example.com</id>"
                     "<Config><Comment></Comment></Config>"
                     "<ResourceRecordSetCount>+3</ResourceRecordSetCount></HOSTEDZONE>"
                     "<delegationset><NameServers><NameServer>ns1</NameServer>"
                     "<NameServer></NameServer><Other>x</Other></NameServers>"
                     "<NameServers><nameserver>ns2</nameserver></NameServers></delegationset>"
                     "</Anything>\n");
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->HostedZone);
  EXPECT_EQ(out->HostedZone->Name, "example.com");
  EXPECT_EQ(out->HostedZone->Id, "example.com");
  ASSERT_TRUE(out->HostedZone->Config);
  EXPECT_EQ(out->HostedZone->Config->Comment, "");  // present and empty
  EXPECT_EQ(out->HostedZone->ResourceRecordSetCount, 3);
  // An element that never appears leaves its member unset, in contrast to the empty comment above.
  EXPECT_FALSE(out->HostedZone->CallerReference);
  ASSERT_TRUE(out->DelegationSet);
  // Two wrappers make one list in document order; an empty entry stays.
  EXPECT_EQ(out->DelegationSet->NameServers, (std::vector<std::string>{"ns1", "", "ns2"}));
}

TEST_F(DnsAnswers, EmptyConfigAndEmptyBodies) {
  // The self-closed element makes the config present while its comment stays absent.
  auto empty_config = GetZone(200, "<R><HostedZone><Config/></HostedZone></R>");
  ASSERT_TRUE(empty_config);
  ASSERT_TRUE(empty_config->HostedZone && empty_config->HostedZone->Config);
  EXPECT_FALSE(empty_config->HostedZone->Config->Comment);
  // None of these bodies holds an element. Decoding treats them all as an empty answer and
  // succeeds with every member unset.
  for (const char* body : {"", "<?xml version=\"1.0\"?>\n  \n", "just text"}) {
    auto out = GetZone(200, body);
    ASSERT_TRUE(out) << body << ": " << out.error().message();
    EXPECT_FALSE(out->HostedZone) << body;
    EXPECT_FALSE(out->DelegationSet) << body;
  }
  // The fixture's helpers cover only two operations, so for others the answer is set directly.
  http->answer = Answer(200, "");
  DeleteHostedZoneInput del{.ZoneID = "example.com"};
  auto deleted = client.DeleteHostedZone(kCtx, &del);
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(deleted->ChangeInfo);
}

TEST_F(DnsAnswers, WeightedRecordSetsWithSeveralValues) {
  // Three sets with different gaps. Blue spreads its values over two wrappers, two in the first
  // and one in the second, which must join into one list of three. Green has a record without a
  // value and no TTL. The third has a lower-case element name, no records and a health check.
  auto out = ListSets(
      "<ListResourceRecordSetsResponse><ResourceRecordSets>"
      "<ResourceRecordSet><Name>www.example.com</Name><Type>A</Type>"
      "<SetIdentifier>blue</SetIdentifier><Weight>10</Weight><TTL>300</TTL>"
      "<ResourceRecords><ResourceRecord><Value>192.0.2.1</Value></ResourceRecord>"
      "<ResourceRecord><Value>192.0.2.2</Value></ResourceRecord></ResourceRecords>"
      "<ResourceRecords><resourcerecord><VALUE>192.0.2.3</VALUE></resourcerecord>"
      "</ResourceRecords></ResourceRecordSet>"
      "<ResourceRecordSet><Name>www.example.com</Name><Type>A</Type>"
      "<SetIdentifier>green</SetIdentifier><Weight>90</Weight>"
      "<ResourceRecords><ResourceRecord/></ResourceRecords></ResourceRecordSet>"
      "<resourcerecordset><Name>api.example.com</Name><Failover>PRIMARY</Failover>"
      "<XulmixHealthCheckConfig><IPAddress>192.0.2.9</IPAddress><Port>443</Port>"
      "<Protocol>HTTPS</Protocol><ResourcePath>/up</ResourcePath>"
      "<FullyQualifiedDomainName>api.example.net</FullyQualifiedDomainName>"
      "</XulmixHealthCheckConfig><XulmixComment>c</XulmixComment><Region>r</Region>"
      "</resourcerecordset>"
      "</ResourceRecordSets><IsTruncated>True</IsTruncated><MaxItems>3</MaxItems>"
      "<NextRecordName>z.example.com</NextRecordName><NextRecordType>TXT</NextRecordType>"
      "<NextRecordIdentifier>n</NextRecordIdentifier></ListResourceRecordSetsResponse>");
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->ResourceRecordSets);
  const auto& sets = *out->ResourceRecordSets;
  ASSERT_EQ(sets.size(), 3u);
  // Turns a missing list into an empty one and a missing value into a marker, so the comparisons
  // can tell an absent value from an empty one without touching an unset optional.
  auto values = [](const ResourceRecordSets& s) {
    std::vector<std::string> v;
    for (const auto& r : s.ResourceRecords.value_or(std::vector<ResourceRecords>{})) {
      v.push_back(r.Value.value_or("<absent>"));
    }
    return v;
  };
  EXPECT_EQ(sets[0].SetIdentifier, "blue");
  EXPECT_EQ(sets[0].Weight, 10);
  EXPECT_EQ(sets[0].TTL, 300);
  EXPECT_EQ(values(sets[0]), (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.3"}));
  EXPECT_EQ(sets[1].Weight, 90);
  EXPECT_FALSE(sets[1].TTL);
  // The empty record still counts as an entry, so the list has one element whose value is absent.
  EXPECT_EQ(values(sets[1]), (std::vector<std::string>{"<absent>"}));
  EXPECT_FALSE(sets[2].Weight);
  // Without any wrapper the list itself is unset, not empty.
  EXPECT_FALSE(sets[2].ResourceRecords);
  EXPECT_EQ(sets[2].Failover, "PRIMARY");
  ASSERT_TRUE(sets[2].XulmixHealthCheckConfig);
  EXPECT_EQ(sets[2].XulmixHealthCheckConfig->Port, 443);
  EXPECT_EQ(sets[2].XulmixHealthCheckConfig->FullyQualifiedDomainName, "api.example.net");
  EXPECT_EQ(sets[2].XulmixComment, "c");
  // The document says True with a capital letter, which is accepted.
  EXPECT_EQ(out->IsTruncated, true);
  EXPECT_EQ(out->MaxItems, 3);
  EXPECT_EQ(out->NextRecordName, "z.example.com");
  EXPECT_EQ(out->NextRecordType, "TXT");
  EXPECT_EQ(out->NextRecordIdentifier, "n");
}

TEST_F(DnsAnswers, ZoneListingAndChangeStatus) {
  // The 0 in IsTruncated must read as false. The empty Marker stays present, while the missing
  // NextMarker stays unset.
  http->answer = Answer(200,
                        "<ListHostedZonesResponse><HostedZones><HostedZone/>"
                        "<HostedZone><Name>b.example</Name><Config><Comment>x</Comment></Config>"
                        "</HostedZone></HostedZones><IsTruncated>0</IsTruncated>"
                        "<Marker></Marker><MaxItems>100</MaxItems></ListHostedZonesResponse>");
  auto zones = client.ListHostedZones(kCtx);
  ASSERT_TRUE(zones) << zones.error().message();
  ASSERT_TRUE(zones->HostedZones);
  ASSERT_EQ(zones->HostedZones->size(), 2u);
  EXPECT_FALSE((*zones->HostedZones)[0].Name);  // an empty entry: every member absent
  EXPECT_EQ((*zones->HostedZones)[1].Config->Comment, "x");
  EXPECT_EQ(zones->IsTruncated, false);
  EXPECT_EQ(zones->Marker, "");
  EXPECT_FALSE(zones->NextMarker);

  // Replaces the listing's answer before the next call on the same client.
  http->answer = Answer(200,
                        "<GetChangeResponse><ChangeInfo><Id>C1</Id><Status>INSYNC</Status>"
                        "<SubmittedAt>2024-03-05T06:07:08Z</SubmittedAt></ChangeInfo>"
                        "</GetChangeResponse>",
                        {{"X-Amzn-Requestid", "rid-7"}});
  GetChangeInput in{.ChangeID = "C1"};
  auto change = client.GetChange(kCtx, &in);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->ChangeInfo->Status, "INSYNC");
  // The time stays the text that was sent and is not parsed.
  EXPECT_EQ(change->ChangeInfo->SubmittedAt, "2024-03-05T06:07:08Z");
  // The request ID comes from the answer's header, not from the body. The empty default makes a
  // missing ID fail the comparison.
  EXPECT_EQ(change->ResultMetadata.GetOr(middleware::keys::kRequestID, std::string()), "rid-7");
}

TEST_F(DnsAnswers, ValuesThatFailTheDecoding) {
  // Numbers are read strictly, with no trimming and no default for an empty element. 4294967297 is
  // 2^32 + 1, so keeping only the low 32 bits would yield a believable TTL of 1. The last two rows
  // differ in position: markup before any text is reported as a missing value, markup after text
  // as a missing end element.
  const struct {
    const char* name;
    std::string set;  // inside one ResourceRecordSet
    std::string cause;
  } cases[] = {
      {"empty TTL", "<TTL></TTL>", "parsing \"\": invalid syntax"},
      {"TTL with blanks", "<TTL> 300</TTL>", "parsing \" 300\": invalid syntax"},
      {"TTL in letters", "<TTL>ten</TTL>", "parsing \"ten\": invalid syntax"},
      // Beyond 32 bits the value is refused, never cut to its low bits.
      {"TTL beyond 32 bits", "<TTL>4294967297</TTL>",
       "parsing \"4294967297\": value out of range for a 32-bit integer"},
      {"a value holding markup", "<Name><b/></Name>",
       "expected value for Name element, got StartElement type {b} instead"},
      {"a value followed by markup", "<Name>a<b/></Name>",
       "expected end element {Name}, got StartElement type {b} instead"},
  };
  for (const auto& c : cases) {
    auto out = ListSets("<R><ResourceRecordSets><ResourceRecordSet>" + c.set +
                        "</ResourceRecordSet></ResourceRecordSets></R>");
    ASSERT_FALSE(out) << c.name;
    // Only the end is compared, because the operation and the answer's status come before it.
    EXPECT_TRUE(out.error().message().ends_with("failed to decode response body, " + c.cause))
        << c.name << ": " << out.error().message();
    EXPECT_NE(errors::as<DeserializationError>(out.error()), nullptr) << c.name;
  }
  // Booleans are limited to known spellings: True and 0 pass in the tests above, while "yes" and
  // an empty element fail.
  for (const char* flag : {"yes", ""}) {
    auto out = ListSets(std::string("<R><IsTruncated>") + flag + "</IsTruncated></R>");
    ASSERT_FALSE(out) << flag;
    EXPECT_NE(out.error().message().find("expected Boolean to be of type *bool"), std::string::npos)
        << out.error().message();
  }
}

TEST_F(DnsAnswers, BrokenBodyKeepsItsLastKilobyte) {
  std::string body = "<R><ResourceRecordSets>";
  // Makes the body several times longer than the 1024 bytes the error keeps, so the snapshot has
  // to be full.
  while (body.size() < 5000) {
    body += "<ResourceRecordSet><Name>n.example.com</Name></ResourceRecordSet>";
  }
  // The elements are never closed, so the decoder runs into the end of the body here.
  body += "<ResourceRecordSet><Name>cut";
  // The call below goes through a client of its own that shares the fixture's transport, so this
  // answer reaches it.
  http->answer = Answer(200, body);
  ListResourceRecordSetsInput in{.ZoneID = "example.com"};
  auto out =
      Client::New(sdk::testing::Unsigned(BaseOptions(http))).ListResourceRecordSets(kCtx, &in);
  ASSERT_FALSE(out);
  const auto* de = errors::as<DeserializationError>(out.error());
  ASSERT_NE(de, nullptr);
  // Bounded, however long the body is.
  EXPECT_EQ(de->Snapshot.size(), 1024u);
  // Bytes the reader took from the body, in their order (how far it read ahead is its own).
  EXPECT_NE(body.find(de->Snapshot), std::string::npos);
  EXPECT_NE(out.error().message().find("failed to decode response body, "), std::string::npos);
  const auto* resp = errors::as<ResponseError>(out.error());
  ASSERT_NE(resp, nullptr);
  // The status of the answer stays available although it was a success and only the decoding
  // failed.
  EXPECT_EQ(resp->StatusCode, 200);
}

TEST_F(DnsAnswers, ErrorDocuments) {
  // A missing code or message becomes "UnknownError". Unlike the output records, error documents
  // are matched by exact case, so a lower-case code element is not found. Error must be a child of
  // the root, and the request ID is read from directly below the root, which is why an Error root
  // loses its code but keeps r-2. Text inside nested elements and comments is dropped: "Ba", a
  // comment, an i element and "d" give "Bad". Blanks around a message are kept.
  const struct {
    const char* name;
    int status;
    std::string body;
    std::vector<Headers::Entry> headers;
    std::string code, message, request_id;
  } cases[] = {
      {"not found",
       404,
       "<ErrorResponse><Error><Type>Sender</Type><Code>NoSuchHostedZone</Code>"
       "<Message>No hosted zone</Message></Error><RequestId>r-1</RequestId></ErrorResponse>",
       {},
       "NoSuchHostedZone",
       "No hosted zone",
       "r-1"},
      {"code element in lower case",
       404,
       "<ErrorResponse><Error><code>NoSuchHostedZone</code></Error></ErrorResponse>",
       {},
       "UnknownError",
       "UnknownError",
       ""},
      {"a root that is itself Error",
       400,
       "<Error><Code>Bad</Code><Message>m</Message><RequestId>r-2</RequestId></Error>",
       {},
       "UnknownError",
       "UnknownError",
       "r-2"},
      {"a request id inside Error is not the document's",
       400,
       "<X><Error><Code>Bad</Code><RequestId>inner</RequestId></Error></X>",
       {},
       "Bad",
       "UnknownError",
       ""},
      {"empty body", 500, "", {}, "UnknownError", "UnknownError", ""},
      {"values keep their own text only",
       400,
       "<X><Error><Code>Ba<!-- c --><i>x</i>d</Code><Message> m </Message></Error></X>",
       {},
       "Bad",
       " m ",
       ""},
      {"a header's request id wins over the document's",
       400,
       "<X><Error><Code>Bad</Code></Error><RequestId>doc</RequestId></X>",
       {{"X-Amzn-Requestid", "hdr"}},
       "Bad",
       "UnknownError",
       "hdr"},
      {"a status of 304 is no success", 304, "", {}, "UnknownError", "UnknownError", ""},
      {"a success answer carrying the error document",
       200,
       "<ErrorResponse><Error><Code>Throttling</Code><Message>slow</Message></Error>"
       "</ErrorResponse>",
       {},
       "Throttling",
       "slow",
       ""},
  };
  for (const auto& c : cases) {
    // The same call serves every row, including those with status 200 and 304, which must fail as
    // well.
    auto out = GetZone(c.status, c.body, c.headers);
    ASSERT_FALSE(out) << c.name;
    sdk::testing::ExpectApiFailure(out.error(), {c.status, c.code, c.message, c.request_id},
                                   c.name);
    EXPECT_TRUE(
        out.error().message().starts_with("operation error dns: GetHostedZone, https "
                                          "response error StatusCode: "))
        << out.error().message();
  }
  // A cut-off error document is the reader's error, not an API error a caller could match.
  auto cut = GetZone(500, "<ErrorResponse><Error><Code>Inter");
  ASSERT_FALSE(cut);
  EXPECT_EQ(errors::as<ApiError>(cut.error()), nullptr);
  EXPECT_NE(cut.error().message().find("error while deserializing xml error response: "),
            std::string::npos)
      << cut.error().message();
}

}  // namespace
}  // namespace skelvane::sdk::dns
