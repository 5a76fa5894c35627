// The mail-sending client on the way out: pipeline, exact form bodies, input validation, the
// delivery-log date layout, and the signature for "email" in "east-1" on the global endpoint.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/timefmt.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/mevra/types/identities.h"
#include "sdk/service/mevra/types/sending.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/service/mevra/mevra_test.h"

namespace skelvane::sdk::mevra {
namespace {

using test::Answer;
using test::BaseOptions;
using test::CannedHttp;
using test::Drop;
using test::kCtx;

// Checks requests without a network: CannedHttp records what the client sends in `sent` and
// replies with the prepared `answer`. Most tests are tables of lambdas, where Drop reduces results
// of different output types to one Status so that a single loop can run them. The loops empty the
// shared recorder before a case, then compare the recorded request or the error text. The form
// keys used here sort between "Action" and "Version", which is why expected bodies start with the
// action and end with this constant.
constexpr std::string_view kVersion = "Version=2010-12-01N2014-05-28";

// The host has no region in it, so one expected URL serves clients of different regions.
std::string Host() {
  return "mevra.api." + internal::APIDomain();
}

// 1 May 2024 at `h`:`m`:`s`.`ms` in a zone `offset` hours ahead of UTC.
shape::Timestamp At(int h, int m, int s, int ms, int offset) {
  using namespace std::chrono;
  // The wall-clock reading, held for the moment as if it were UTC.
  const auto local =
      sys_days{year(2024) / 5 / 1} + hours(h) + minutes(m) + seconds(s) + milliseconds(ms);
  shape::Timestamp t;
  // Taking the offset away gives the real instant: 09:30:59.500 at offset 9 becomes 00:30:59.500
  // UTC, and 23:59:59.999 at offset -3 becomes 02:59:59.999 UTC on 2 May. The offset is stored
  // beside it, so a formatter can get back to the wall clock.
  t.Instant = WideTime(local - hours(offset));
  t.Offset = hours(offset);
  return t;
}

// The recorder added through APIOptions notes the steps of the phases and ends the call with the
// error "stop", so no answer has to be prepared. The operations are called without input, yet the
// validated ones also end in "stop" and not in a missing-field error: the call is halted before
// validation runs.
TEST(MevraClient, PipelineStepOrder) {
  auto phases = std::make_shared<std::vector<std::vector<std::string>>>();
  Options o = BaseOptions(std::make_shared<CannedHttp>());
  o.APIOptions.push_back(sdk::testing::RecordPhases(phases));
  const Client client = Client::New(o);
  using V = std::vector<std::string>;
  // The body's hash, which the signature covers, is taken once, outside the retry loop.
  const V tail[] = {{"ResolveEndpoint", "OperationSerializer"},
                    {"ClientRequestID", "ComputeContentLength", "ComputePayloadHash", "UserAgent"},
                    {"Retry", "RetryMetricsHeader", "Signing"},
                    sdk::testing::kDeserializeSteps};
  // For operations without required members. The others have one more step,
  // OperationInputValidation, at the end of the first phase; a new operation with a required
  // member belongs with `validated`.
  const V plain = {"RegisterServiceMetadata", "SetLogger"};
  const V validated = {"RegisterServiceMetadata", "SetLogger", "OperationInputValidation"};
  const struct {
    const char* op;
    std::function<Status()> call;
    V init;
  } cases[] = {
      {"GetSendQuota", [&] { return Drop(client.GetSendQuota(kCtx)); }, plain},
      {"GetSendStatistics", [&] { return Drop(client.GetSendStatistics(kCtx)); }, plain},
      {"ListIdentities", [&] { return Drop(client.ListIdentities(kCtx)); }, plain},
      {"DeleteIdentity", [&] { return Drop(client.DeleteIdentity(kCtx)); }, validated},
      {"GetDeliveryLog", [&] { return Drop(client.GetDeliveryLog(kCtx)); }, validated},
      {"GetIdentityDkimAttributes", [&] { return Drop(client.GetIdentityDkimAttributes(kCtx)); },
       validated},
      {"GetIdentityVerificationAttributes",
       [&] { return Drop(client.GetIdentityVerificationAttributes(kCtx)); }, validated},
      {"SendEmail", [&] { return Drop(client.SendEmail(kCtx)); }, validated},
      {"SendRawEmail", [&] { return Drop(client.SendRawEmail(kCtx)); }, validated},
      {"SetIdentityDkimEnabled", [&] { return Drop(client.SetIdentityDkimEnabled(kCtx)); },
       validated},
      {"VerifyDomainDkim", [&] { return Drop(client.VerifyDomainDkim(kCtx)); }, validated},
      {"VerifyDomainIdentity", [&] { return Drop(client.VerifyDomainIdentity(kCtx)); }, validated},
      {"VerifyEmailIdentity", [&] { return Drop(client.VerifyEmailIdentity(kCtx)); }, validated},
  };
  for (const auto& c : cases) {
    // The recorder writes to this same vector on each call, so steps left from the previous case
    // would spoil the comparison.
    phases->clear();
    auto s = c.call();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "stop") << c.op;
    sdk::testing::ExpectPhases(*phases, c.init, tail, c.op);
  }
}

// Each case makes its call and gives the expected pairs between action and version. Only the last
// recorded request is compared, so in a case with several calls the earlier ones just have to
// succeed.
TEST(MevraClient, FormBodies) {
  auto http = std::make_shared<CannedHttp>();
  // An empty 200 answer counts as success for the operations called here, so no response document
  // is needed.
  http->answer = Answer(200, "");
  const Client client = Client::New(BaseOptions(http));
  std::vector<std::string> twelve;
  // Twelve entries reach two-digit indexes, where text order and number order part ways.
  for (int i = 1; i <= 12; ++i) twelve.push_back("d" + std::to_string(i) + ".example");

  const struct {
    const char* name;
    std::function<Status()> call;
    std::string body;  // between "Action=...&" and "&Version=..."
    std::string action;
  } cases[] = {
      {"quota: Action and Version only", [&] { return Drop(client.GetSendQuota(kCtx)); }, "",
       "GetSendQuota"},
      {"statistics", [&] { return Drop(client.GetSendStatistics(kCtx)); }, "", "GetSendStatistics"},
      {"identities of a type, in pages",
       [&] {
         // The plus sign must become %2B, since a bare "+" in a form body reads as a space.
         ListIdentitiesInput in{.IdentityType = "Domain", .MaxItems = 10, .NextToken = "t+1"};
         return Drop(client.ListIdentities(kCtx, &in));
       },
       "IdentityType=Domain&MaxItems=10&NextToken=t%2B1", "ListIdentities"},
      {"an empty identity type is left out, a negative count sent",
       [&] {
         // Compare DeleteIdentity below, where an empty string is sent as "Identity=": being empty
         // drops the enumeration member but not the plain string. The count of -5 goes out because
         // the client does no range check on it.
         ListIdentitiesInput in{.IdentityType = "", .MaxItems = -5};
         return Drop(client.ListIdentities(kCtx, &in));
       },
       "MaxItems=-5", "ListIdentities"},
      {"twelve identities sort by key text",
       [&] {
         // The index is compared as text, so "member.10", "member.11" and "member.12" come between
         // "member.1" and "member.2".
         GetIdentityDkimAttributesInput in{.Identities = twelve};
         return Drop(client.GetIdentityDkimAttributes(kCtx, &in));
       },
       "Identities.member.1=d1.example&Identities.member.10=d10.example&"
       "Identities.member.11=d11.example&Identities.member.12=d12.example&"
       "Identities.member.2=d2.example&Identities.member.3=d3.example&"
       "Identities.member.4=d4.example&Identities.member.5=d5.example&"
       "Identities.member.6=d6.example&Identities.member.7=d7.example&"
       "Identities.member.8=d8.example&Identities.member.9=d9.example",
       "GetIdentityDkimAttributes"},
      {"a present, empty list is its bare key",
       [&] {
         // The bare key has no ".member." part. An absent list would not get this far, as
         // validation rejects it.
         GetIdentityVerificationAttributesInput in{.Identities = std::vector<std::string>{}};
         return Drop(client.GetIdentityVerificationAttributes(kCtx, &in));
       },
       "Identities=", "GetIdentityVerificationAttributes"},
      {"a present, empty identity",
       [&] {
         DeleteIdentityInput in{.Identity = ""};
         return Drop(client.DeleteIdentity(kCtx, &in));
       },
       "Identity=", "DeleteIdentity"},
      {"DKIM off, and a value outside the enumeration as it stands",
       [&] {
         // The first call only has to succeed, and its failure would end the case early. The body
         // checked is that of the second, where "TRUE" keeps its capitals.
         SetIdentityDkimEnabledInput a{.DkimEnabled = "false", .Identity = "example.com"};
         if (auto s = Drop(client.SetIdentityDkimEnabled(kCtx, &a)); !s) return s;
         SetIdentityDkimEnabledInput b{.DkimEnabled = "TRUE", .Identity = "example.com"};
         return Drop(client.SetIdentityDkimEnabled(kCtx, &b));
       },
       "DkimEnabled=TRUE&Identity=example.com", "SetIdentityDkimEnabled"},
      {"a mail with nested records that hold nothing",
       [&] {
         // A present record without members leaves no trace in the form, unlike a present, empty
         // list, which leaves its bare key.
         SendEmailInput in{.Source = "me@example.com",
                           .Destination = RequestDestination{},
                           .Message = RequestMessage{}};
         return Drop(client.SendEmail(kCtx, &in));
       },
       "Source=me%40example.com", "SendEmail"},
      {"a mail to one address with a subject and a text body",
       [&] {
         // Nested records become dotted paths, and the pairs are sorted by the full path, so
         // Source comes last although it is set first. In the subject "1 + 1 = 2" spaces turn into
         // "+", the plus into %2B and the equals sign into %3D.
         SendEmailInput in{
             .Source = "me@example.com",
             .Destination = RequestDestination{.ListOfRequestToAddresses =
                                                   std::vector<std::string>{"you@example.org"}},
             .Message = RequestMessage{
                 .RequestBody = RequestBody{.RequestText = RequestText{.Data = "body text"}},
                 .RequestSubject = RequestSubject{.Data = "1 + 1 = 2"}}};
         return Drop(client.SendEmail(kCtx, &in));
       },
       "Destination.ToAddresses.member.1=you%40example.org&Message.Body.Text.Data=body+text&"
       "Message.Subject.Data=1+%2B+1+%3D+2&Source=me%40example.com",
       "SendEmail"},
      {"every member of a mail",
       [&] {
         // The empty Cc list appears as "Destination.CcAddresses=" between its filled neighbours.
         // "é" is two bytes in UTF-8 and so is escaped as %C3%A9, byte by byte.
         SendEmailInput in{
             .Source = "me@example.com",
             .Destination =
                 RequestDestination{
                     .ListOfRequestBccAddresses = std::vector<std::string>{"b@x.example"},
                     .ListOfRequestCcAddresses = std::vector<std::string>{},
                     .ListOfRequestToAddresses = std::vector<std::string>{"t@x.example"}},
             .Message =
                 RequestMessage{
                     .RequestBody = RequestBody{.RequestHtml = RequestHtml{.Charset = "UTF-8",
                                                                           .Data = "<p>é</p>"}},
                     .RequestSubject = RequestSubject{.Charset = "UTF-8", .Data = "s"}},
             .ReplyToAddresses = std::vector<std::string>{"r@x.example"},
             .ReturnPath = "bounce@x.example"};
         return Drop(client.SendEmail(kCtx, &in));
       },
       "Destination.BccAddresses.member.1=b%40x.example&Destination.CcAddresses=&"
       "Destination.ToAddresses.member.1=t%40x.example&Message.Body.Html.Charset=UTF-8&"
       "Message.Body.Html.Data=%3Cp%3E%C3%A9%3C%2Fp%3E&Message.Subject.Charset=UTF-8&"
       "Message.Subject.Data=s&ReplyToAddresses.member.1=r%40x.example&"
       "ReturnPath=bounce%40x.example&Source=me%40example.com",
       "SendEmail"},
      {"a raw mail",
       [&] {
         // The message text enters the form directly, with line feeds as %0A and no base64 step.
         SendRawEmailInput in{.RawMessage = RequestRawMessage{.Data = "From: a\n\nhi"},
                              .Destinations = std::vector<std::string>{"x@y.example"},
                              .Source = "a@y.example"};
         return Drop(client.SendRawEmail(kCtx, &in));
       },
       "Destinations.member.1=x%40y.example&RawMessage.Data=From%3A+a%0A%0Ahi&"
       "Source=a%40y.example",
       "SendRawEmail"},
      {"delivery log dates to the minute, in the zone they are given in",
       [&] {
         // Both times fall in the same UTC minute but print as 00:30 and 09:30, because each keeps
         // its own offset. The 59.5 seconds of the start date are cut off, not rounded up to
         // 09:31, and no zone is written.
         GetDeliveryLogInput in{.EndDate = At(0, 30, 0, 0, 0),
                                .StartDate = At(9, 30, 59, 500, 9),
                                .MaxItems = 5,
                                .NextToken = "n",
                                .Status = 2};
         return Drop(client.GetDeliveryLog(kCtx, &in));
       },
       "EndDate=2024-05-01T00%3A30&MaxItems=5&NextToken=n&StartDate=2024-05-01T09%3A30&Status=2",
       "GetDeliveryLog"},
      {"domain verifications and an address",
       [&] {
         // Three calls in one case; the compared body is that of VerifyEmailIdentity.
         VerifyDomainDkimInput a{.Domain = "example.com"};
         if (auto s = Drop(client.VerifyDomainDkim(kCtx, &a)); !s) return s;
         VerifyDomainIdentityInput b{.Domain = "example.com"};
         if (auto s = Drop(client.VerifyDomainIdentity(kCtx, &b)); !s) return s;
         VerifyEmailIdentityInput c{.EmailAddress = "me@example.com"};
         return Drop(client.VerifyEmailIdentity(kCtx, &c));
       },
       "EmailAddress=me%40example.com", "VerifyEmailIdentity"},
  };
  for (const auto& c : cases) {
    http->sent.clear();
    auto s = c.call();
    ASSERT_TRUE(s) << c.name << ": " << s.error().message();
    // Has to be fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(http->sent.empty()) << c.name;
    const HttpRequest& req = http->sent.back();
    EXPECT_EQ(req.Method, "POST") << c.name;
    EXPECT_EQ(req.URL(), "https://" + Host() + "/") << c.name;
    EXPECT_EQ(req.Header.Get("Content-Type"), "application/x-www-form-urlencoded") << c.name;
    // Without members a single "&" joins action and version; wrapping an empty body in two would
    // expect "&&".
    const std::string middle = c.body.empty() ? "&" : "&" + c.body + "&";
    EXPECT_EQ(req.Body, "Action=" + c.action + middle + std::string(kVersion)) << c.name;
  }
}

// The formatter picks its layout by the record name in the first argument: "GetDeliveryLogInput"
// gets minutes in the time's own zone, while "SendEmailInput" stands for the common layout.
TEST(MevraClient, DeliveryLogDateLayout) {
  // The layout of every other record: UTC, milliseconds without trailing zeros.
  EXPECT_EQ(timefmt::FormatGetDeliveryLogDateTime("SendEmailInput", At(0, 30, 0, 120, 0)),
            "2024-05-01T00:30:00.12Z");
  // 09:30 at offset 9 is 00:30 UTC, and with zero milliseconds the decimal point goes too.
  EXPECT_EQ(timefmt::FormatGetDeliveryLogDateTime("SendEmailInput", At(9, 30, 0, 0, 9)),
            "2024-05-01T00:30:00Z");
  // In UTC this instant is already 2 May, and rounding up would also reach that date. The expected
  // 1 May, 23:59 therefore rules out both conversion and rounding.
  EXPECT_EQ(timefmt::FormatGetDeliveryLogDateTime("GetDeliveryLogInput", At(23, 59, 59, 999, -3)),
            "2024-05-01T23:59");
}

// Required members are checked in the client, so a faulty input must produce an error and leave
// the recorder empty. The check is for presence, not content: an empty string or an empty list
// passes.
TEST(MevraClient, MissingRequiredMembers) {
  auto http = std::make_shared<CannedHttp>();
  http->answer = Answer(200, "");
  const Client client = Client::New(BaseOptions(http));
  // Builds the complete expected message, so the number of missing members and their order are
  // checked as well. For the delivery log that is "2 validation error(s) found.", then the line
  // for EndDate, then the one for StartDate.
  auto text = [](const char* op, std::initializer_list<const char*> paths) {
    std::string out = "operation error mevra: " + std::string(op) + ", " +
                      std::to_string(paths.size()) + " validation error(s) found.\n";
    for (const char* p : paths) out += "- missing required field, " + std::string(p) + ".\n";
    return out;
  };
  const struct {
    const char* name;
    std::function<Status()> call;
    std::string text;  // "" when the call goes out
  } cases[] = {
      {"delete", [&] { return Drop(client.DeleteIdentity(kCtx)); },
       text("DeleteIdentity", {"DeleteIdentityInput.Identity"})},
      {"delivery log", [&] { return Drop(client.GetDeliveryLog(kCtx)); },
       text("GetDeliveryLog", {"GetDeliveryLogInput.EndDate", "GetDeliveryLogInput.StartDate"})},
      {"DKIM attributes", [&] { return Drop(client.GetIdentityDkimAttributes(kCtx)); },
       text("GetIdentityDkimAttributes", {"GetIdentityDkimAttributesInput.Identities"})},
      {"verification attributes",
       [&] { return Drop(client.GetIdentityVerificationAttributes(kCtx)); },
       text("GetIdentityVerificationAttributes",
            {"GetIdentityVerificationAttributesInput.Identities"})},
      {"mail", [&] { return Drop(client.SendEmail(kCtx)); },
       text("SendEmail", {"SendEmailInput.Source"})},
      {"raw mail", [&] { return Drop(client.SendRawEmail(kCtx)); },
       text("SendRawEmail", {"SendRawEmailInput.RawMessage"})},
      {"raw mail without its data",
       [&] {
         // Once the record is present, validation goes into it and reports the deeper path. With
         // the record absent, as in the case above, only the record itself is reported.
         SendRawEmailInput in{.RawMessage = RequestRawMessage{}};
         return Drop(client.SendRawEmail(kCtx, &in));
       },
       text("SendRawEmail", {"SendRawEmailInput.RawMessage.Data"})},
      {"DKIM switch", [&] { return Drop(client.SetIdentityDkimEnabled(kCtx)); },
       text("SetIdentityDkimEnabled",
            {"SetIdentityDkimEnabledInput.DkimEnabled", "SetIdentityDkimEnabledInput.Identity"})},
      {"DKIM of a domain", [&] { return Drop(client.VerifyDomainDkim(kCtx)); },
       text("VerifyDomainDkim", {"VerifyDomainDkimInput.Domain"})},
      {"domain", [&] { return Drop(client.VerifyDomainIdentity(kCtx)); },
       text("VerifyDomainIdentity", {"VerifyDomainIdentityInput.Domain"})},
      {"address", [&] { return Drop(client.VerifyEmailIdentity(kCtx)); },
       text("VerifyEmailIdentity", {"VerifyEmailIdentityInput.EmailAddress"})},
      {"a present, empty list and a mail with its source only pass",
       [&] {
         GetIdentityDkimAttributesInput a{.Identities = std::vector<std::string>{}};
         if (auto s = Drop(client.GetIdentityDkimAttributes(kCtx, &a)); !s) return s;
         // Destination and Message may be absent as far as the client is concerned.
         SendEmailInput b{.Source = "me@example.com"};
         return Drop(client.SendEmail(kCtx, &b));
       },
       ""},
      {"an empty identity passes",
       [&] {
         DeleteIdentityInput in{.Identity = ""};
         return Drop(client.DeleteIdentity(kCtx, &in));
       },
       ""},
      {"nothing to miss",
       [&] {
         // All three are called without any input, which counts as valid for them.
         if (auto s = Drop(client.GetSendQuota(kCtx)); !s) return s;
         if (auto s = Drop(client.GetSendStatistics(kCtx)); !s) return s;
         return Drop(client.ListIdentities(kCtx));
       },
       ""},
  };
  for (const auto& c : cases) {
    http->sent.clear();
    auto s = c.call();
    if (c.text.empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(s) << c.name << ": " << s.error().message();
      EXPECT_FALSE(http->sent.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message(), c.text) << c.name;
    // Shows that the error came from the client and not from the canned answer, which would have
    // been a success.
    EXPECT_TRUE(http->sent.empty()) << c.name;
  }
}

// The signature for "email" in "east-1", whatever region the client has, and wherever a
// configured resolver sends the call.
TEST(MevraClient, SignedForEmailInEast1) {
  auto http = std::make_shared<CannedHttp>();
  http->answer = Answer(200, "");
  // Cuts the credential scope out of the Authorization header without its date, which changes
  // daily. If the credential is not found, the whole header is returned, so the failed comparison
  // shows it.
  auto scope = [](const HttpRequest& req) {
    const std::string auth(req.Header.Get("Authorization").value_or(""));
    const auto from = auth.find("Credential=AKID/");
    if (from == std::string::npos) return auth;
    const auto to = auth.find(',', from);
    // The 25 characters are 16 for "Credential=AKID/", 8 for the date digits and 1 for the slash
    // after them. The scope ends at the comma before the next part of the header.
    return auth.substr(from + 25, to - from - 25);  // after "Credential=AKID/" and the date
  };
  for (const char* region : {"jp-east-1", "jp-west-1", "us-east-1"}) {
    http->sent.clear();
    ASSERT_TRUE(Client::New(BaseOptions(http, region)).GetSendQuota(kCtx));
    ASSERT_EQ(http->sent.size(), 1u);
    const HttpRequest& req = http->sent[0];
    EXPECT_EQ(req.URL(), "https://" + Host() + "/") << region;
    EXPECT_EQ(scope(req), "east-1/email/aws4_request") << region;
    // The pipeline computes the payload hash for the signature, but the hash is not sent as a
    // header of its own.
    EXPECT_EQ(req.Header.Get("X-Amz-Content-Sha256"), std::nullopt) << region;
    const std::string agent(req.Header.Get("User-Agent").value_or(""));
    EXPECT_NE(agent.find("api/mevra/1.27.0"), std::string::npos) << agent;
  }

  // The logged request shows the form and masks the signature.
  auto logger = std::make_shared<sdk::testing::CaptureLogger>();
  Options logged = BaseOptions(http);
  logged.Logger = logger;
  logged.ClientLogMode = LogRequestWithBody;
  http->sent.clear();
  VerifyDomainIdentityInput domain{.Domain = "example.com"};
  ASSERT_TRUE(Client::New(logged).VerifyDomainIdentity(kCtx, &domain));
  const std::string auth(http->sent[0].Header.Get("Authorization").value_or(""));
  // The signature is the last part of the header and is made of hex digits, so the text after the
  // last "=" is exactly the signature.
  const std::string signature = auth.substr(auth.rfind('=') + 1);
  // An empty string is found at position 0 of any text, so the search in the log below needs a
  // real signature to mean anything.
  ASSERT_FALSE(signature.empty());
  std::string log;
  for (const auto& e : logger->entries) log += e + "\n";
  EXPECT_NE(log.find("Domain=example.com"), std::string::npos) << log;
  EXPECT_EQ(log.find(signature), std::string::npos) << log;

  // A configured resolver's signing region counts; its signing name does not.
  Options o = BaseOptions(http);
  // The wrapper is asked first, with the default resolver behind it. It sets a URL with a path and
  // both signing values, so the checks below can tell which of them take effect.
  o.EndpointResolver = NewWrappedEndpointResolver(
      [](std::string_view service, std::string_view,
         const std::vector<std::any>&) -> Result<ResolvedEndpoint> {
        EXPECT_EQ(service, "mevra");
        ResolvedEndpoint ep;
        ep.URL = "https://mail.example/base";
        ep.SigningRegion = "jp-north-9";
        ep.SigningName = "other";
        return ep;
      },
      NewDefaultEndpointResolver());
  http->sent.clear();
  ASSERT_TRUE(Client::New(o).GetSendQuota(kCtx));
  ASSERT_EQ(http->sent.size(), 1u);
  // The path of the resolved URL is kept and given a closing slash.
  EXPECT_EQ(http->sent[0].URL(), "https://mail.example/base/");
  // The region comes from the resolver, while "email" stays in place of "other".
  EXPECT_EQ(scope(http->sent[0]), "jp-north-9/email/aws4_request");

  // An empty region never resolves, though the table would not need it.
  http->sent.clear();
  auto none = Client::New(BaseOptions(http, "")).GetSendQuota(kCtx);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "operation error mevra: GetSendQuota, failed to resolve service endpoint, an AWS "
            "region is required, but was not found");
  // The message names the region without its "fips-" prefix, and jp-east-1 itself resolved in the
  // loop above. So the prefix is taken off and still has an effect: the lookup for such an
  // endpoint fails.
  auto fips = Client::New(BaseOptions(http, "fips-jp-east-1")).GetSendQuota(kCtx);
  ASSERT_FALSE(fips);
  EXPECT_NE(fips.error().message().find("unable to resolve endpoint for region: jp-east-1"),
            std::string::npos);
  // Covers both failed calls, since the recorder was last cleared before the first of them.
  EXPECT_TRUE(http->sent.empty());
}

}  // namespace
}  // namespace skelvane::sdk::mevra
