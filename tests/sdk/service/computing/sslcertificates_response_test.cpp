// Response side of the SSL-certificate operations: the listing (flat entries, repeated
// containers, mis-cased names), the attribute answer with its value-wrapped records, the
// corporate information, the small answers, the values that must fail, and the private key kept
// out of logs and failure snapshots.
#include <chrono>
#include <memory>
#include <string>

#include "sdk/service/computing/types/sslcertificates.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace sslcertificates_response_test {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr const char* kKey = "-----BEGIN PRIVATE KEY-----MIIEvQIBADANBgkq";

TEST(SslCertificatesResponse, ListingWholeAnswer) {
  const auto out = ClientAnswering(R"(<DescribeSslCertificatesResponse xmlns:s="urn:s">
  <s:REQUESTID>r-1</s:REQUESTID>
  <certsSet>
    <item>
      <fqdnId>f1</fqdnId>
      <FQDN>www.example.jp</FQDN>
      <caState>TRUE</caState>
      <uploadState>0</uploadState>
      <count>-7</count>
      <keyLength>+2048</keyLength>
      <description> two  words </description>
      <certInfo/>
      <period>
        <startDate>2024-01-02T03:04:05.123Z</startDate>
        <endDate>2025-01-02T12:04:05+09:00</endDate>
        <validityTerm>12</validityTerm>
      </period>
      <unknown><fqdnId>ignored</fqdnId></unknown>
    </item>
    <member><fqdnId>not an entry</fqdnId></member>
  </certsSet>
  <certsSet><ITEM><fqdnId>f2</fqdnId><certInfo><countryName>JP</countryName></certInfo></ITEM></certsSet>
</DescribeSslCertificatesResponse>)")
                       .DescribeSslCertificates(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  ASSERT_EQ(out->CertsSet->size(), 2u);

  const CertsSet& first = (*out->CertsSet)[0];
  EXPECT_EQ(first.FqdnId, "f1");
  EXPECT_EQ(first.Fqdn, "www.example.jp");
  EXPECT_EQ(first.CaState, true);
  EXPECT_EQ(first.UploadState, false);
  EXPECT_EQ(first.Count, -7);
  EXPECT_EQ(first.KeyLength, 2048);
  EXPECT_EQ(first.Description, " two  words ");
  ASSERT_TRUE(first.CertInfo.has_value());
  EXPECT_FALSE(first.CertInfo->CountryName.has_value());
  const SysTime start = std::chrono::sys_days{std::chrono::year(2024) / 1 / 2} + hours(3) +
                        minutes(4) + seconds(5) + milliseconds(123);
  EXPECT_EQ(first.Period->StartDate->Instant, start);
  EXPECT_EQ(first.Period->EndDate->Instant, std::chrono::sys_days{std::chrono::year(2025) / 1 / 2} +
                                                hours(3) + minutes(4) + seconds(5));
  EXPECT_EQ(first.Period->ValidityTerm, 12);
  EXPECT_FALSE(first.CertState.has_value());

  const CertsSet& second = (*out->CertsSet)[1];
  EXPECT_EQ(second.FqdnId, "f2");
  EXPECT_EQ(second.CertInfo->CountryName, "JP");
  EXPECT_FALSE(second.Period.has_value());
}

TEST(SslCertificatesResponse, ListingPresence) {
  const auto empty =
      ClientAnswering("<R><requestId>r</requestId><certsSet/></R>").DescribeSslCertificates(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(empty->CertsSet.has_value());
  EXPECT_TRUE(empty->CertsSet->empty());

  const auto absent =
      ClientAnswering("<R><requestId>r</requestId></R>").DescribeSslCertificates(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->CertsSet.has_value());
}

TEST(SslCertificatesResponse, AttributeAnswerWrapsValues) {
  DescribeSslCertificateAttributeInput in;
  in.FqdnId = "f1";
  const auto out = ClientAnswering(R"(<R>
  <fqdnId>f1</fqdnId>
  <caState>
    <value>1</value>
  </caState>
  <uploadState>1</uploadState>
  <certState><value>issued</value><value>revoked</value></certState>
  <certAuthority><other>x</other><VALUE>GlobalSign</VALUE></certAuthority>
  <count><value>3</value></count>
  <keyLength/>
  <description><value/></description>
  <period><validityTerm>24</validityTerm></period>
  <certInfo><organizationName>Org &amp; Co</organizationName></certInfo>
</R>)")
                       .DescribeSslCertificateAttribute(kCtx, &in);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->FqdnId, "f1");
  EXPECT_EQ(out->CaState->Value, true);
  ASSERT_TRUE(out->UploadState.has_value());  // text directly inside: present, no value
  EXPECT_FALSE(out->UploadState->Value.has_value());
  EXPECT_EQ(out->CertState->Value, "revoked");
  EXPECT_EQ(out->CertAuthority->Value, "GlobalSign");
  EXPECT_EQ(out->Count->Value, 3);
  ASSERT_TRUE(out->KeyLength.has_value());
  EXPECT_FALSE(out->KeyLength->Value.has_value());
  EXPECT_EQ(out->Description->Value, "");
  EXPECT_EQ(out->Period->ValidityTerm, 24);
  EXPECT_EQ(out->CertInfo->OrganizationName, "Org & Co");
}

TEST(SslCertificatesResponse, CorporateInformation) {
  const char* body =
      "<R><corpName>Example</corpName><zip1>100</zip1><ZIP2>0001</ZIP2><tdbCode/>"
      "<agreement>true</agreement><requestId>r</requestId></R>";
  const auto read = ClientAnswering(body).UlmixDescribeCorporateInfoForCertificate(kCtx);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(read->CorpName, "Example");
  EXPECT_EQ(read->Zip1, "100");
  EXPECT_EQ(read->Zip2, "0001");
  EXPECT_EQ(read->TdbCode, "");
  EXPECT_FALSE(read->City.has_value());

  RegisterCorporateInfoForCertificateInput in;
  in.Agreement = true;
  for (auto* m : {&in.AlphabetName1, &in.AlphabetName2, &in.City, &in.CorpGrade, &in.CorpName,
                  &in.DivisionName, &in.EmailAddress, &in.KanaName1, &in.KanaName2, &in.Name1,
                  &in.Name2, &in.PhoneNumber, &in.PostName, &in.Pref, &in.PresidentName1,
                  &in.PresidentName2, &in.Zip1, &in.Zip2}) {
    *m = "x";
  }
  const auto registered = ClientAnswering(body).RegisterCorporateInfoForCertificate(kCtx, &in);
  ASSERT_TRUE(registered.has_value()) << registered.error().message();
  EXPECT_EQ(registered->RequestId, "r");
  EXPECT_EQ(registered->CorpName, "Example");
}

TEST(SslCertificatesResponse, SmallAnswers) {
  UploadSslCertificateInput up;
  up.Certificate = "c";
  up.Key = "k";
  const auto uploaded = ClientAnswering(
                            "<R><fqdnId>f9</fqdnId><fqdn>a.example</fqdn>"
                            "<keyFingerprint>aa:bb</keyFingerprint></R>")
                            .UploadSslCertificate(kCtx, &up);
  ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message();
  EXPECT_EQ(uploaded->FqdnId, "f9");
  EXPECT_EQ(uploaded->KeyFingerprint, "aa:bb");

  CreateSslCertificateInput create;
  for (const auto& [text, want] : {std::pair{"12", 12}, {"2147483647", 2147483647}}) {
    const auto created = ClientAnswering(std::string("<R><validityTerm>") + text +
                                         "</validityTerm>"
                                         "<certAuthority>2</certAuthority></R>")
                             .CreateSslCertificate(kCtx, &create);
    ASSERT_TRUE(created.has_value()) << created.error().message();
    EXPECT_EQ(created->ValidityTerm, want);
    EXPECT_EQ(created->CertAuthority, "2");
  }

  DownloadSslCertificateInput down;
  down.FqdnId = "f9";
  down.FileType = "3";
  const auto downloaded =
      ClientAnswering("<R><fileData>-----BEGIN CERTIFICATE-----\nMII\n</fileData></R>")
          .DownloadSslCertificate(kCtx, &down);
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error().message();
  EXPECT_EQ(downloaded->FileData, "-----BEGIN CERTIFICATE-----\nMII\n");

  DeleteSslCertificateInput del;
  del.FqdnId = "f9";
  for (const auto& [text, want] : {std::pair{"true", true}, {"0", false}, {"T", true}}) {
    const auto deleted = ClientAnswering(std::string("<R><return>") + text + "</return></R>")
                             .DeleteSslCertificate(kCtx, &del);
    ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
    EXPECT_EQ(deleted->Return, want) << text;
  }

  ModifySslCertificateAttributeInput mod;
  mod.FqdnId = "f9";
  const auto modified = ClientAnswering("").ModifySslCertificateAttribute(kCtx, &mod);
  ASSERT_TRUE(modified.has_value()) << modified.error().message();
  EXPECT_FALSE(modified->Return.has_value());
}

TEST(SslCertificatesResponse, NotFoundCodeReachesDeleteAndDownload) {
  const char* body =
      "<Response><Errors><Error><Code>Client.InvalidParameterNotFound.SslCertificate</Code>"
      "<Message>none</Message></Error></Errors><RequestID>req-9</RequestID></Response>";
  DeleteSslCertificateInput del;
  del.FqdnId = "gone";
  DownloadSslCertificateInput down;
  down.FqdnId = "gone";
  down.FileType = "1";
  for (const Status& st : {Drop(ClientAnswering(body, 400).DeleteSslCertificate(kCtx, &del)),
                           Drop(ClientAnswering(body, 400).DownloadSslCertificate(kCtx, &down))}) {
    ASSERT_FALSE(st.has_value());
    const ApiError* api = errors::as<ApiError>(st.error());
    ASSERT_NE(api, nullptr) << st.error().message();
    EXPECT_EQ(api->Code, "Client.InvalidParameterNotFound.SslCertificate");
    EXPECT_NE(errors::as<ResponseError>(st.error()), nullptr);
    EXPECT_NE(st.error().message().find("RequestID: req-9"), std::string::npos)
        << st.error().message();
  }
}

TEST(SslCertificatesResponse, PrivateKeyMaskedInLogsOnly) {
  // The upload's Key on the way out; the downloaded FileData on the way back, in any spelling of
  // the element that the decoder accepts.
  for (const char* element : {"fileData", "FileData", "k:FILEDATA"}) {
    auto http =
        std::make_shared<Canned>(200, std::string("<R xmlns:k=\"urn:k\"><") + element + ">" + kKey +
                                          "</" + element + "><fqdnId>f1</fqdnId></R>");
    auto log = std::make_shared<Lines>();
    const Client client = LoggingClient(http, log, LogRequestWithBody | LogResponseWithBody);

    UploadSslCertificateInput up;
    up.Certificate = "public-part";
    up.Key = "secret key text";
    ASSERT_TRUE(client.UploadSslCertificate(kCtx, &up).has_value());
    EXPECT_NE(http->sent.find("Key=secret+key+text"), std::string::npos) << http->sent;

    DownloadSslCertificateInput down;
    down.FqdnId = "f1";
    down.FileType = "1";
    const auto out = client.DownloadSslCertificate(kCtx, &down);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(out->FileData, kKey);

    EXPECT_EQ(log->text.find("secret"), std::string::npos) << log->text;
    EXPECT_EQ(log->text.find("MIIEvQ"), std::string::npos) << element << "\n" << log->text;
    EXPECT_NE(log->text.find("public-part"), std::string::npos) << log->text;
    EXPECT_NE(log->text.find("<fqdnId>f1</fqdnId>"), std::string::npos) << log->text;
  }
}

TEST(SslCertificatesResponse, FailedDownloadKeepsNoKeyInItsSnapshot) {
  DownloadSslCertificateInput down;
  down.FqdnId = "f1";
  down.FileType = "1";
  for (const std::string& body :
       {std::string("<R><fileData>") + kKey + "</fileData><fqdnId><x/></fqdnId></R>",
        std::string("<R><FileData>") + kKey + "</FileData><fqdn>"}) {
    const auto out = ClientAnswering(body).DownloadSslCertificate(kCtx, &down);
    ASSERT_FALSE(out.has_value());
    const auto* de = errors::as<DeserializationError>(out.error());
    ASSERT_NE(de, nullptr) << out.error().message();
    EXPECT_NE(de->Snapshot.find("ileData>****</"), std::string::npos) << de->Snapshot;
    EXPECT_EQ(de->Snapshot.find("MIIEvQ"), std::string::npos) << de->Snapshot;
    EXPECT_EQ(out.error().message().find("MIIEvQ"), std::string::npos) << out.error().message();
  }
}

Status ListAll(const Client& c) {
  return Drop(c.DescribeSslCertificates(kCtx));
}

Status CreateOne(const Client& c) {
  return Drop(c.CreateSslCertificate(kCtx));
}

Status AttributeOf(const Client& c) {
  DescribeSslCertificateAttributeInput in;
  in.FqdnId = "f1";
  return Drop(c.DescribeSslCertificateAttribute(kCtx, &in));
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";

const BadAnswerCase kBadAnswers[] = {
    {"CaStateYes", ListAll, "<R><certsSet><item><caState>yes</caState></item></certsSet></R>",
     kNotBool},
    {"CaStateTrailingBlank", ListAll,
     "<R><certsSet><item><caState>true </caState></item></certsSet></R>", kNotBool},
    {"CaStateEmpty", ListAll, "<R><certsSet><item><caState/></item></certsSet></R>", kNotBool},
    {"CountDecimalPoint", ListAll, "<R><certsSet><item><count>7.0</count></item></certsSet></R>",
     "7.0"},
    {"CountHex", ListAll, "<R><certsSet><item><count>0x10</count></item></certsSet></R>", "0x10"},
    // A count that needs more than 32 bits fails rather than wrapping into another number.
    {"CountPast32Bits", ListAll,
     "<R><certsSet><item><count>4294967301</count></item></certsSet></R>", "out of range"},
    {"ValidityTermPast32Bits", CreateOne, "<R><validityTerm>2147483648</validityTerm></R>",
     "out of range"},
    {"ValidityTermEmpty", CreateOne, "<R><validityTerm/></R>", "invalid syntax"},
    {"StartDateOnly", ListAll,
     "<R><certsSet><item><period><startDate>2024-01-02</startDate></period></item></certsSet></R>",
     "unable to parse time string, "},
    {"WrappedValueNotBoolean", AttributeOf, "<R><caState><value>on</value></caState></R>",
     kNotBool},
    {"FqdnHoldsAnElement", ListAll, "<R><certsSet><item><fqdn><b/></fqdn></item></certsSet></R>",
     "expected value for fqdn element"},
    {"CutOffInsideTheRoot", ListAll, "<R><certsSet><item><fqdn>a</fqdn>", ""},
};

INSTANTIATE_TEST_SUITE_P(SslCertificates, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

}  // namespace sslcertificates_response_test
}  // namespace skelvane::sdk::computing::family_test
