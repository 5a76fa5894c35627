// Request side of the SSL-certificate operations: exact form bodies (the renamed "Ca" key, nested
// subject and description records, numbered lists, escaping, the empty corporate-information
// read) and the texts of missing members.
#include <string>
#include <vector>

#include "sdk/service/computing/types/sslcertificates.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace sslcertificates_request_test {

RegisterCorporateInfoForCertificateInput FullCorporateInfo() {
  RegisterCorporateInfoForCertificateInput in;
  in.Agreement = false;
  for (auto* m : {&in.AlphabetName1, &in.AlphabetName2, &in.City, &in.CorpGrade, &in.CorpName,
                  &in.DivisionName, &in.EmailAddress, &in.KanaName1, &in.KanaName2, &in.Name1,
                  &in.Name2, &in.PhoneNumber, &in.PostName, &in.Pref, &in.PresidentName1,
                  &in.PresidentName2, &in.Zip1, &in.Zip2}) {
    *m = "x";
  }
  in.TdbCode = "t";
  return in;
}

const CallCase kBodies[] = {
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.DescribeSslCertificates(kCtx)); },
     "Action=DescribeSslCertificates&Version=3.0"},
    {"DescribeEmptyIdList",
     [](const Client& c) {
       DescribeSslCertificatesInput in;
       in.FqdnId.emplace();
       return Drop(c.DescribeSslCertificates(kCtx, &in));
     },
     "Action=DescribeSslCertificates&FqdnId=&Version=3.0"},
    {"DescribeElevenIdsAndAnEmptyFqdn",
     [](const Client& c) {
       DescribeSslCertificatesInput in;
       in.Fqdn = Strings({""});
       in.FqdnId.emplace();
       for (int i = 1; i <= 11; ++i) in.FqdnId->push_back("i" + std::to_string(i));
       return Drop(c.DescribeSslCertificates(kCtx, &in));
     },
     "Action=DescribeSslCertificates&Fqdn.1=&FqdnId.1=i1&FqdnId.10=i10&FqdnId.11=i11&FqdnId.2=i2&"
     "FqdnId.3=i3&FqdnId.4=i4&FqdnId.5=i5&FqdnId.6=i6&FqdnId.7=i7&FqdnId.8=i8&FqdnId.9=i9&"
     "Version=3.0"},
    {"UploadWithEmptyCa",
     [](const Client& c) {
       UploadSslCertificateInput in;
       in.Certificate = "-----BEGIN CERTIFICATE-----\nMII=";
       in.Key = "k";
       in.CertificateAuthority = "";
       return Drop(c.UploadSslCertificate(kCtx, &in));
     },
     "Action=UploadSslCertificate&Ca=&Certificate=-----BEGIN+CERTIFICATE-----%0AMII%3D&Key=k&"
     "Version=3.0"},
    {"UploadWithoutCa",
     [](const Client& c) {
       UploadSslCertificateInput in;
       in.Certificate = "c";
       in.Key = "k";
       return Drop(c.UploadSslCertificate(kCtx, &in));
     },
     "Action=UploadSslCertificate&Certificate=c&Key=k&Version=3.0"},
    {"CreateEmptySubjectAndNumbers",
     [](const Client& c) {
       CreateSslCertificateInput in;
       in.CertInfo.emplace();
       in.Count = -1;
       in.KeyLength = 0;
       in.Fqdn = "A & B~._-";
       return Drop(c.CreateSslCertificate(kCtx, &in));
     },
     "Action=CreateSslCertificate&Count=-1&Fqdn=A+%26+B~._-&KeyLength=0&Version=3.0"},
    {"CreateSubjectCountryOnly",
     [](const Client& c) {
       CreateSslCertificateInput in;
       in.CertInfo.emplace().CountryName = "日";
       in.CertAuthority = 2;
       return Drop(c.CreateSslCertificate(kCtx, &in));
     },
     "Action=CreateSslCertificate&CertAuthority=2&CertInfo.CountryName=%E6%97%A5&Version=3.0"},
    {"ModifyDescription",
     [](const Client& c) {
       ModifySslCertificateAttributeInput in;
       in.FqdnId = "";
       in.Description.emplace().Value = "web cert";
       return Drop(c.ModifySslCertificateAttribute(kCtx, &in));
     },
     "Action=ModifySslCertificateAttribute&Description.Value=web+cert&FqdnId=&Version=3.0"},
    {"DownloadKey",
     [](const Client& c) {
       DownloadSslCertificateInput in;
       in.FqdnId = "f1";
       in.FileType = "1";
       return Drop(c.DownloadSslCertificate(kCtx, &in));
     },
     "Action=DownloadSslCertificate&FileType=1&FqdnId=f1&Version=3.0"},
    {"AttributeOutsideTheValues",
     [](const Client& c) {
       DescribeSslCertificateAttributeInput in;
       in.FqdnId = "f1";
       in.Attribute = "somethingElse";
       return Drop(c.DescribeSslCertificateAttribute(kCtx, &in));
     },
     "Action=DescribeSslCertificateAttribute&Attribute=somethingElse&FqdnId=f1&Version=3.0"},
    {"CorporateInfoReadSendsNothingElse",
     [](const Client& c) { return Drop(c.UlmixDescribeCorporateInfoForCertificate(kCtx)); },
     "Action=UlmixDescribeCorporateInfoForCertificate&Version=3.0"},
    {"RegisterVersionBetweenTdbCodeAndZip",
     [](const Client& c) {
       auto in = FullCorporateInfo();
       return Drop(c.RegisterCorporateInfoForCertificate(kCtx, &in));
     },
     "Action=RegisterCorporateInfoForCertificate&Agreement=false&AlphabetName1=x&AlphabetName2=x&"
     "City=x&CorpGrade=x&CorpName=x&DivisionName=x&EmailAddress=x&KanaName1=x&KanaName2=x&Name1=x&"
     "Name2=x&PhoneNumber=x&PostName=x&Pref=x&PresidentName1=x&PresidentName2=x&TdbCode=t&"
     "Version=3.0&Zip1=x&Zip2=x"},
};

INSTANTIATE_TEST_SUITE_P(SslCertificates, StorageRequestBody, ::testing::ValuesIn(kBodies),
                         CaseName<CallCase>);

const CallCase kMissing[] = {
    {"DeleteWithoutId", [](const Client& c) { return Drop(c.DeleteSslCertificate(kCtx)); },
     "operation error computing: DeleteSslCertificate, 1 validation error(s) found.\n"
     "- missing required field, DeleteSslCertificateInput.FqdnId.\n"},
    {"DownloadEmptyFileTypeNoId",
     [](const Client& c) {
       DownloadSslCertificateInput in;
       in.FileType = "";
       return Drop(c.DownloadSslCertificate(kCtx, &in));
     },
     "operation error computing: DownloadSslCertificate, 2 validation error(s) found.\n"
     "- missing required field, DownloadSslCertificateInput.FileType.\n"
     "- missing required field, DownloadSslCertificateInput.FqdnId.\n"},
    {"AttributeWithoutId",
     [](const Client& c) { return Drop(c.DescribeSslCertificateAttribute(kCtx)); },
     "operation error computing: DescribeSslCertificateAttribute, 1 validation error(s) found.\n"
     "- missing required field, DescribeSslCertificateAttributeInput.FqdnId.\n"},
    {"ModifyWithOnlyADescription",
     [](const Client& c) {
       ModifySslCertificateAttributeInput in;
       in.Description.emplace().Value = "d";
       return Drop(c.ModifySslCertificateAttribute(kCtx, &in));
     },
     "operation error computing: ModifySslCertificateAttribute, 1 validation error(s) found.\n"
     "- missing required field, ModifySslCertificateAttributeInput.FqdnId.\n"},
    {"UploadWithOnlyTheCa",
     [](const Client& c) {
       UploadSslCertificateInput in;
       in.CertificateAuthority = "ca";
       return Drop(c.UploadSslCertificate(kCtx, &in));
     },
     "operation error computing: UploadSslCertificate, 2 validation error(s) found.\n"
     "- missing required field, UploadSslCertificateInput.Certificate.\n"
     "- missing required field, UploadSslCertificateInput.Key.\n"},
    {"RegisterNothing",
     [](const Client& c) { return Drop(c.RegisterCorporateInfoForCertificate(kCtx)); },
     "operation error computing: RegisterCorporateInfoForCertificate, 19 validation error(s) "
     "found.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.Agreement.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.AlphabetName1.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.AlphabetName2.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.City.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.CorpGrade.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.CorpName.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.DivisionName.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.EmailAddress.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.KanaName1.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.KanaName2.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.Name1.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.Name2.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.PhoneNumber.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.PostName.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.Pref.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.PresidentName1.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.PresidentName2.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.Zip1.\n"
     "- missing required field, RegisterCorporateInfoForCertificateInput.Zip2.\n"},
};

INSTANTIATE_TEST_SUITE_P(SslCertificates, StorageMissingMembers, ::testing::ValuesIn(kMissing),
                         CaseName<CallCase>);

}  // namespace sslcertificates_request_test
}  // namespace skelvane::sdk::computing::family_test
