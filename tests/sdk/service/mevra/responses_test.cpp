// The mail-sending client on the way back: answers inside <Action>Result decoded into the output
// records (names in any case, repeated and missing elements, unknown ones skipped), values that
// fail, memberless answers, and the error documents.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/mevra/types/identities.h"
#include "sdk/service/mevra/types/sending.h"
#include "tests/sdk/service/mevra/mevra_test.h"

namespace skelvane::sdk::mevra {
namespace {

using test::Answer;
using test::BaseOptions;
using test::CannedHttp;
using test::kCtx;

// googletest builds a new fixture for each TEST_F, so a canned answer cannot leak from one test
// into the next. Within a test the answer has to be set before the call it is meant for, and one
// answer can serve several calls, as the last loop of ResultElementFraming does.
class MevraAnswers : public ::testing::Test {
 protected:
  // Has to stay ahead of client: members are initialised in declaration order, and client's
  // initialiser reads http. The fixture keeps its own pointer so that tests can swap the answer
  // after the client has been built.
  std::shared_ptr<CannedHttp> http = std::make_shared<CannedHttp>();
  Client client = Client::New(BaseOptions(http));

  // Plants the answer first, then makes the call and hands back its Result unjudged, so success
  // and failure tests share it. The request names the single identity "a" whatever the body holds;
  // the decoder does not match entries against it.
  Result<GetIdentityDkimAttributesOutput> Dkim(int status, std::string body,
                                               std::vector<Headers::Entry> headers = {}) {
    http->answer = Answer(status, std::move(body), std::move(headers));
    GetIdentityDkimAttributesInput in{.Identities = std::vector<std::string>{"a"}};
    return client.GetIdentityDkimAttributes(kCtx, &in);
  }
  // Takes just the inside of SendDataPoints and supplies the frame around it. The root is called R
  // because the root's name plays no part in finding the result element.
  Result<GetSendStatisticsOutput> Statistics(std::string points) {
    http->answer = Answer(200, "<R><GetSendStatisticsResult><SendDataPoints>" + points +
                                   "</SendDataPoints></GetSendStatisticsResult></R>");
    return client.GetSendStatistics(kCtx);
  }
};

TEST_F(MevraAnswers, DkimAttributesOfSeveralIdentities) {
  // The result element inside Skipped is a decoy: it sits one level too deep, and taking it would
  // leave DkimAttributes unset. The real one is lower case and carries the prefix x, so it is
  // found by its local name with case ignored.
  auto out = Dkim(200,
                  "<?xml version=\"1.0\"?>\n<GetIdentityDkimAttributesResponse xmlns=\"urn:x\">"
                  "<Skipped><GetIdentityDkimAttributesResult/></Skipped>"
                  "<x:getidentitydkimattributesresult xmlns:x=\"urn:y\">"
                  "<DkimAttributes><entry><key>example.com</key><value>"
                  "<DkimEnabled>True</DkimEnabled><DkimVerificationStatus>Success"
                  "</DkimVerificationStatus><DkimTokens><member>t1</member><member>t2</member>"
                  "<Other>x</Other></DkimTokens><DkimTokens><member>t3</member></DkimTokens>"
                  "</value></entry>"
                  "<ENTRY><KEY>me@example.net</KEY></ENTRY></DkimAttributes>"
                  "<dkimattributes><entry><key>example.org</key><value><dkimenabled>0"
                  "</dkimenabled></value></entry></dkimattributes>"
                  "<ResponseMetadata><RequestId>r-1</RequestId></ResponseMetadata>"
                  "</x:getidentitydkimattributesresult>"
                  "<ResponseMetadata><RequestId>outside</RequestId></ResponseMetadata>"
                  "</GetIdentityDkimAttributesResponse>");
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->DkimAttributes);
  const auto& entries = *out->DkimAttributes;
  ASSERT_EQ(entries.size(), 3u);  // two list elements make one list, in document order
  EXPECT_EQ(entries[0].Key, "example.com");
  ASSERT_TRUE(entries[0].Value);
  // Booleans are read from more spellings than the plain one: "True" gives true here, and "0"
  // gives false in the third entry.
  EXPECT_EQ(entries[0].Value->DkimEnabled, true);
  EXPECT_EQ(entries[0].Value->DkimVerificationStatus, "Success");
  // The first value holds two DkimTokens elements, t1 and t2 in one and t3 in the other. They are
  // appended to one list rather than the second replacing the first, and the Other element between
  // the members adds nothing.
  EXPECT_EQ(entries[0].Value->DkimTokens, (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_EQ(entries[1].Key, "me@example.net");
  EXPECT_FALSE(entries[1].Value);  // an entry without a value
  EXPECT_EQ(entries[2].Value->DkimEnabled, false);
  EXPECT_FALSE(entries[2].Value->DkimTokens);
  // Only the metadata inside the result element is the output's.
  EXPECT_EQ(out->ResponseMetadata->RequestId, "r-1");
}

// Callers can tell an empty list from one that was not sent: an empty element gives a list of size
// zero, a missing element leaves the field unset.
TEST_F(MevraAnswers, EmptyAndMissingLists) {
  auto empty = Dkim(200,
                    "<R><GetIdentityDkimAttributesResult><DkimAttributes/>"
                    "</GetIdentityDkimAttributesResult></R>");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->DkimAttributes);
  EXPECT_TRUE(empty->DkimAttributes->empty());
  auto none = Dkim(200, "<R><GetIdentityDkimAttributesResult/></R>");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->DkimAttributes);
  // A body with no root element at all, either empty or just a declaration and white space, is a
  // success with nothing filled in. That differs from a root that lacks the result element, which
  // ResultElementFraming expects to fail.
  for (const char* body : {"", "<?xml version=\"1.0\"?>\n \n"}) {
    auto blank = Dkim(200, body);
    ASSERT_TRUE(blank) << blank.error().message();
    EXPECT_FALSE(blank->DkimAttributes);
  }
}

TEST_F(MevraAnswers, VerificationIdentitiesQuotaAndMessages) {
  // The second entry writes its status tag in lower case and has no token, so it checks both that
  // the name still matches and that the first entry's "tok" is not carried over.
  http->answer = Answer(200,
                        "<R><GetIdentityVerificationAttributesResult><VerificationAttributes>"
                        "<entry><key>example.com</key><value><VerificationStatus>Pending"
                        "</VerificationStatus><VerificationToken>tok</VerificationToken></value>"
                        "</entry><entry><key>a@b.example</key><value><verificationstatus>Success"
                        "</verificationstatus></value></entry></VerificationAttributes>"
                        "</GetIdentityVerificationAttributesResult></R>");
  GetIdentityVerificationAttributesInput v{.Identities = std::vector<std::string>{"x"}};
  auto verification = client.GetIdentityVerificationAttributes(kCtx, &v);
  ASSERT_TRUE(verification) << verification.error().message();
  ASSERT_EQ(verification->VerificationAttributes->size(), 2u);
  EXPECT_EQ((*verification->VerificationAttributes)[0].Value->VerificationToken, "tok");
  EXPECT_EQ((*verification->VerificationAttributes)[1].Value->VerificationStatus, "Success");
  EXPECT_FALSE((*verification->VerificationAttributes)[1].Value->VerificationToken);

  // An empty member still counts as an element, so the list has two strings, "a" and "". Dropping
  // it would shift the positions of whatever came after.
  http->answer = Answer(200,
                        "<R><ListIdentitiesResult><Identities><member>a</member><member></member>"
                        "</Identities><NextToken>n</NextToken></ListIdentitiesResult></R>");
  auto listed = client.ListIdentities(kCtx);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->Identities, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(listed->NextToken, "n");

  // Quota figures are floating point, so an exponent and a negative fraction are accepted: "1e1"
  // becomes 10.0. Exact comparison works because 200, 10 and -0.5 all have exact binary forms.
  http->answer = Answer(200,
                        "<R><GetSendQuotaResult><Max24HourSend>200.0</Max24HourSend>"
                        "<MaxSendRate>1e1</MaxSendRate><SentLast24Hours>-0.5</SentLast24Hours>"
                        "</GetSendQuotaResult></R>");
  auto quota = client.GetSendQuota(kCtx);
  ASSERT_TRUE(quota);
  EXPECT_EQ(quota->Max24HourSend, 200.0);
  EXPECT_EQ(quota->MaxSendRate, 10.0);
  EXPECT_EQ(quota->SentLast24Hours, -0.5);

  // The line break inside Log has to survive decoding. LogCount looks like a number but is a
  // string field, and its leading zeros would be lost if it were converted.
  http->answer = Answer(200,
                        "<R><GetDeliveryLogResult><Log>a\nb</Log><LogCount>007</LogCount>"
                        "</GetDeliveryLogResult></R>");
  GetDeliveryLogInput log_in{.EndDate = shape::Timestamp{}, .StartDate = shape::Timestamp{}};
  auto log = client.GetDeliveryLog(kCtx, &log_in);
  ASSERT_TRUE(log) << log.error().message();
  EXPECT_EQ(log->Log, "a\nb");
  EXPECT_EQ(log->LogCount, "007");  // stays text

  // Here the wrapper and the field inside it share a name. The outer element is the frame and the
  // inner one is the value, so "x" must come from the second level.
  http->answer = Answer(200,
                        "<R><VerifyEmailIdentityResult><VerifyEmailIdentityResult>x"
                        "</VerifyEmailIdentityResult></VerifyEmailIdentityResult></R>");
  VerifyEmailIdentityInput e{.EmailAddress = "a@b.example"};
  auto verified = client.VerifyEmailIdentity(kCtx, &e);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->VerifyEmailIdentityResult, "x");
  // With text directly in the wrapper and no inner element, the field stays unset: the frame's own
  // text is not taken for the value.
  http->answer = Answer(200, "<R><VerifyEmailIdentityResult>text</VerifyEmailIdentityResult></R>");
  verified = client.VerifyEmailIdentity(kCtx, &e);
  ASSERT_TRUE(verified);
  EXPECT_FALSE(verified->VerifyEmailIdentityResult);

  // For a string an empty element is a value, unlike for a count or a boolean, where
  // StatisticsNumbersAndTimes expects a failure.
  http->answer = Answer(200, "<R><SendEmailResult><messageid></messageid></SendEmailResult></R>");
  SendEmailInput mail{.Source = "a@b.example"};
  auto sent = client.SendEmail(kCtx, &mail);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->MessageId, "");  // present and empty
}

TEST_F(MevraAnswers, StatisticsNumbersAndTimes) {
  // The three timestamps name the same second in different ways: with Z, with no zone, and at
  // +09:00 with a half second more. A sign is allowed on counts, so "+2" reads as 2.
  auto out = Statistics(
      "<member><Bounces>-1</Bounces><Timestamp>2024-05-01T00:30:00Z</Timestamp></member>"
      "<member><Rejects>+2</Rejects><Timestamp>2024-05-01T00:30:00</Timestamp></member>"
      "<member><Timestamp>2024-05-01T09:30:00.5+09:00</Timestamp></member>");
  ASSERT_TRUE(out) << out.error().message();
  const auto& points = *out->SendDataPoints;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].Bounces, -1);
  EXPECT_EQ(points[1].Rejects, 2);
  // A time without a zone is taken as UTC, so it equals the one marked Z.
  EXPECT_EQ(points[0].Timestamp->Instant, points[1].Timestamp->Instant);
  // 09:30:00.5 at +09:00 is 00:30:00.5 UTC, so the whole seconds agree with the first point and
  // the fraction does not show in Seconds. The offset is kept beside the instant instead of being
  // dropped in the conversion.
  EXPECT_EQ(points[2].Timestamp->Instant.Seconds, points[0].Timestamp->Instant.Seconds);
  EXPECT_EQ(points[2].Timestamp->Offset, std::chrono::hours(9));

  // Each row puts one bad element into an otherwise good point. The large count is 2^32 + 1, whose
  // low 32 bits are 1, so a decoder that cut it would return a believable 1 instead of failing.
  const struct {
    const char* name;
    std::string point;
    std::string cause;
  } failing[] = {
      {"empty count", "<Bounces></Bounces>", "parsing \"\": invalid syntax"},
      {"count with blanks", "<Bounces> 1 </Bounces>", "parsing \" 1 \": invalid syntax"},
      // Beyond 32 bits a count is refused, never cut to its low bits.
      {"count beyond 32 bits", "<Bounces>4294967297</Bounces>",
       "parsing \"4294967297\": value out of range for a 32-bit integer"},
      {"a date with slashes", "<Timestamp>2024/05/01</Timestamp>", "unable to parse time string"},
  };
  for (const auto& c : failing) {
    auto bad = Statistics("<member>" + c.point + "</member>");
    ASSERT_FALSE(bad) << c.name;
    // The cause is searched for directly behind the fixed prefix, and the rest of the message is
    // left open, so a row needs to give just the start of its cause.
    EXPECT_NE(bad.error().message().find("failed to decode response body, " + c.cause),
              std::string::npos)
        << c.name << ": " << bad.error().message();
    EXPECT_NE(errors::as<DeserializationError>(bad.error()), nullptr) << c.name;
  }
  // Other words are refused rather than read as false, and so is an empty flag. The entry has no
  // key, which is no error in itself: the message must name the Boolean.
  for (const char* flag : {"yes", ""}) {
    auto bad = Dkim(200, std::string("<R><GetIdentityDkimAttributesResult><DkimAttributes><entry>"
                                     "<value><DkimEnabled>") +
                             flag +
                             "</DkimEnabled></value></entry></DkimAttributes>"
                             "</GetIdentityDkimAttributesResult></R>");
    ASSERT_FALSE(bad) << flag;
    EXPECT_NE(bad.error().message().find("expected Boolean to be of type *bool"),
              std::string::npos);
  }
}

TEST_F(MevraAnswers, ResultElementFraming) {
  // No result element under the root: a decoding error with the body's last bytes.
  auto nested = Dkim(200, "<R><X><GetIdentityDkimAttributesResult/></X></R>");
  ASSERT_FALSE(nested);
  EXPECT_NE(nested.error().message().find(
                "failed to decode response body, GetIdentityDkimAttributesResult node not found"),
            std::string::npos)
      << nested.error().message();
  // The pointer leads into the error held by nested, so nested has to outlive its use. This body
  // is short, and the snapshot holds all of it.
  const auto* de = errors::as<DeserializationError>(nested.error());
  ASSERT_NE(de, nullptr);
  EXPECT_EQ(de->Snapshot, "<R><X><GetIdentityDkimAttributesResult/></X></R>");
  // A body cut off inside the result element.
  std::string cut = "<R><GetIdentityDkimAttributesResult><DkimAttributes>";
  while (cut.size() < 3000) cut += "<entry><key>k</key></entry>";
  // The body is well over the snapshot limit: a 52-byte opening plus 110 entries of 27 bytes makes
  // 3022, and the unfinished entry brings it to 3034. The snapshot may keep at most 1024 of them.
  auto broken = Dkim(200, cut + "<entry><key>");
  ASSERT_FALSE(broken);
  de = errors::as<DeserializationError>(broken.error());
  ASSERT_NE(de, nullptr);
  EXPECT_LE(de->Snapshot.size(), 1024u);
  EXPECT_NE(cut.find(de->Snapshot.substr(0, 100)), std::string::npos);

  // The two operations without a result take any success answer, but not a body that is no
  // XML: that is no answer.
  for (const char* body : {"", "not xml at all", "<R><Anything/></R>"}) {
    http->answer = Answer(200, body);
    // body is a const char*, so the comparison goes through string_view to compare the text and
    // not the addresses.
    const bool ok = body != std::string_view("not xml at all");
    DeleteIdentityInput del{.Identity = "x"};
    EXPECT_EQ(static_cast<bool>(client.DeleteIdentity(kCtx, &del)), ok) << body;
    // DkimEnabled is a string in this input, while the same name in the decoded attributes is a
    // boolean.
    SetIdentityDkimEnabledInput set{.DkimEnabled = "true", .Identity = "x"};
    EXPECT_EQ(static_cast<bool>(client.SetIdentityDkimEnabled(kCtx, &set)), ok) << body;
  }
}

TEST_F(MevraAnswers, ErrorDocuments) {
  // Code and Message are looked up in an Error element under the root, with exact case, unlike the
  // names in a result. What is not found reads "UnknownError", and a missing request id stays
  // empty. The id is read beside Error, so it is found even when the code is not.
  const struct {
    const char* name;
    int status;
    std::string body;
    std::vector<Headers::Entry> headers;
    std::string code, message, request_id;
  } cases[] = {
      {"rejected",
       400,
       "<ErrorResponse><Error><Type>Sender</Type><Code>MessageRejected</Code>"
       "<Message>not verified</Message></Error><RequestId>r-1</RequestId></ErrorResponse>",
       {},
       "MessageRejected",
       "not verified",
       "r-1"},
      {"a code without a message",
       400,
       "<X><Error><Code>Bad</Code></Error></X>",
       {},
       "Bad",
       "UnknownError",
       ""},
      {"code and message straight under the root",
       400,
       "<X><Code>Bad</Code><Message>m</Message><RequestId>r-2</RequestId></X>",
       {},
       "UnknownError",
       "UnknownError",
       "r-2"},
      {"names in another case",
       400,
       "<X><error><Code>Bad</Code></error></X>",
       {},
       "UnknownError",
       "UnknownError",
       ""},
      {"empty body", 500, "", {}, "UnknownError", "UnknownError", ""},
      {"the header's request id wins",
       503,
       "<X><Error><Code>Throttling</Code></Error><RequestId>doc</RequestId></X>",
       {{"X-Amzn-Requestid", "hdr"}},
       "Throttling",
       "UnknownError",
       "hdr"},
      {"199 is no success", 199, "", {}, "UnknownError", "UnknownError", ""},
      {"300 is no success", 300, "", {}, "UnknownError", "UnknownError", ""},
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
    // The status alone does not decide: 199 and 300 fail with empty bodies, where 200 with an
    // empty body succeeds, and a 200 fails if its document is an error.
    auto out = Dkim(c.status, c.body, c.headers);
    ASSERT_FALSE(out) << c.name;
    sdk::testing::ExpectApiFailure(out.error(), {c.status, c.code, c.message, c.request_id},
                                   c.name);
  }
  // The code "Bad" is complete before the document breaks off, yet it is not reported. An
  // unreadable error document gives a decoding failure, not an ApiError built from half of it.
  auto cut = Dkim(400, "<ErrorResponse><Error><Code>Bad</Code>");
  ASSERT_FALSE(cut);
  EXPECT_EQ(errors::as<ApiError>(cut.error()), nullptr);
  EXPECT_NE(cut.error().message().find("error while deserializing xml error response"),
            std::string::npos)
      << cut.error().message();
}

}  // namespace
}  // namespace skelvane::sdk::mevra
