// SSL certificates against the fake cloud over real HTTPS, the roads of the certificate
// resource: upload, describe, download the three files, change the description, delete, and what
// a certificate that is gone looks like to each call.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sdk/service/computing/types/sslcertificates.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace sslcertificates_call_test {

using std::chrono::seconds;

constexpr const char* kCert = "-----BEGIN CERTIFICATE-----\nMIIBcall\n-----END CERTIFICATE-----\n";
constexpr const char* kKey = "-----BEGIN PRIVATE KEY-----\nMIIEvcall\n-----END PRIVATE KEY-----\n";

TEST(SslCertificateCall, UploadReadDelete) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(30));

  UploadSslCertificateInput up;
  up.Certificate = kCert;
  up.Key = kKey;
  up.CertificateAuthority = kCert;
  auto uploaded = client.UploadSslCertificate(ctx, &up);
  ASSERT_TRUE(uploaded) << uploaded.error().message();
  ASSERT_TRUE(uploaded->FqdnId && !uploaded->FqdnId->empty());
  const std::string id = *uploaded->FqdnId;

  ModifySslCertificateAttributeInput mod;
  mod.FqdnId = id;
  mod.Description.emplace().Value = "web & api";
  ASSERT_TRUE(client.ModifySslCertificateAttribute(ctx, &mod)) << "modify";

  DescribeSslCertificatesInput one;
  one.FqdnId = std::vector<std::string>{id};
  auto described = client.DescribeSslCertificates(ctx, &one);
  ASSERT_TRUE(described) << described.error().message();
  ASSERT_EQ(described->CertsSet->size(), 1u);
  const CertsSet& cert = (*described->CertsSet)[0];
  EXPECT_EQ(cert.FqdnId, id);
  EXPECT_EQ(cert.Fqdn, uploaded->Fqdn);
  EXPECT_EQ(cert.Description, "web & api");
  EXPECT_EQ(cert.CaState, true);
  EXPECT_TRUE(cert.Period && cert.Period->StartDate);

  for (const auto& [type, want] : {std::pair{"1", kKey}, {"2", kCert}, {"3", kCert}}) {
    DownloadSslCertificateInput down;
    down.FqdnId = id;
    down.FileType = type;
    auto file = client.DownloadSslCertificate(ctx, &down);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->FileData, want) << type;
  }

  DescribeSslCertificateAttributeInput attr;
  attr.FqdnId = id;
  attr.Attribute = "description";
  auto attribute = client.DescribeSslCertificateAttribute(ctx, &attr);
  ASSERT_TRUE(attribute) << attribute.error().message();
  EXPECT_EQ(attribute->Description->Value, "web & api");

  DeleteSslCertificateInput del;
  del.FqdnId = id;
  ASSERT_TRUE(client.DeleteSslCertificate(ctx, &del)) << "delete";
  auto listed = client.DescribeSslCertificates(ctx, &one);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_TRUE(listed->CertsSet.has_value());  // present and empty: the certificate is gone
  EXPECT_TRUE(listed->CertsSet->empty());
  const std::string kGone = "Client.InvalidParameterNotFound.SslCertificate";
  auto again = client.DeleteSslCertificate(ctx, &del);
  ASSERT_FALSE(again);
  EXPECT_EQ(CodeOf(again.error()), kGone);
  DownloadSslCertificateInput down;
  down.FqdnId = id;
  down.FileType = "3";
  auto file = client.DownloadSslCertificate(ctx, &down);
  ASSERT_FALSE(file);
  EXPECT_EQ(CodeOf(file.error()), kGone);
}

}  // namespace sslcertificates_call_test
}  // namespace skelvane::sdk::computing
