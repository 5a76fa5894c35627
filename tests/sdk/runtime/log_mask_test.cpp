#include "sdk/runtime/log_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace skelvane::sdk {
namespace log_mask_test {

// The signing fields each signer puts on the wire, as sent and as an answer or a log quotes them
// (escaped as XML or JSON, in a page, as JSON keys): the signature, the access key (of a
// credential: up to its scope), the secret headers' values. What only resembles one stays.
TEST(LogMask, SigningFieldsWhereverTheyStand) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // The query signature's form body.
      {"AccessKeyId=AKID&Action=X&Signature=abc%2B%3D&SignatureMethod=HmacSHA256&"
       "SignatureVersion=2&Timestamp=2026-12-19T10%3A00%3A00Z",
       "AccessKeyId=****&Action=X&Signature=****&SignatureMethod=HmacSHA256&"
       "SignatureVersion=2&Timestamp=2026-12-19T10%3A00%3A00Z"},
      {"<Message>bad: AccessKeyId=AKID&amp;Signature=abc%2B</Message>",
       "<Message>bad: AccessKeyId=****&amp;Signature=****</Message>"},
      {R"({"message":"bad: AccessKeyId=AKID\u0026Signature=abc%2B"})",
       R"({"message":"bad: AccessKeyId=****\u0026Signature=****"})"},
      {"<p>...&Signature=abc%2B</p>", "<p>...&Signature=****</p>"},
      // The date header signature, and Signature Version 4's header.
      {"X-Ulmix-Authorization: ULMIX3-HTTPS UlmixAccessKeyId=AKID,Algorithm=HmacSHA256,"
       "Signature=c2ln+/w==\r\n",
       "X-Ulmix-Authorization: ULMIX3-HTTPS UlmixAccessKeyId=****,Algorithm=HmacSHA256,"
       "Signature=****\r\n"},
      {"Authorization: AWS4-HMAC-SHA256 Credential=AKID/20261219/jp-east-1/devops/aws4_request, "
       "SignedHeaders=host;x-amz-date, Signature=0123abcd",
       "Authorization: AWS4-HMAC-SHA256 Credential=****/20261219/jp-east-1/devops/aws4_request, "
       "SignedHeaders=host;x-amz-date, Signature=****"},
      // A presigned URL, in any case; its parameters escaped or not.
      {"https://b.example/k?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKID%2F20261219%2F"
       "jp-east-1%2Fs3%2Faws4_request&X-Amz-Security-Token=tok%2B&X-Amz-Signature=0123&x=1",
       "https://b.example/k?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=****%2F20261219%2F"
       "jp-east-1%2Fs3%2Faws4_request&X-Amz-Security-Token=****&X-Amz-Signature=****&x=1"},
      {"x-amz-signature=0123&x-amz-credential=AKID/2026",
       "x-amz-signature=****&x-amz-credential=****/2026"},
      // The secret headers as header lines (a dump, a canonical request); a key's digest stays.
      {"X-Amz-Security-Token: tok+/=\r\nx-amz-server-side-encryption-customer-key:a2V5\n"
       "x-amz-server-side-encryption-customer-key-md5:bWQ1\n",
       "X-Amz-Security-Token: ****\r\nx-amz-server-side-encryption-customer-key:****\n"
       "x-amz-server-side-encryption-customer-key-md5:bWQ1\n"},
      // JSON keys, and JSON keys quoted in a JSON string.
      {R"({"AccessKeyId": "AKID", "Signature":"abc"})",
       R"({"AccessKeyId": "****", "Signature":"****"})"},
      {R"({"m":"{\"Signature\":\"abc\"}"})", R"({"m":"{\"Signature\":\"****\"}"})"},
      // Only alike: other names, prose, an empty value.
      {"SignatureVersion=2&SignatureMethod=HmacSHA256&KeyName=Signature&Signature=",
       "SignatureVersion=2&SignatureMethod=HmacSHA256&KeyName=Signature&Signature="},
      {"Signature: the signature does not match", "Signature: the signature does not match"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSigningFields(c.in), c.out) << c.in;
  // A header's value by its name: a secret header whole, an authorization header's fields.
  EXPECT_EQ(MaskHeaderValue("x-amz-security-token", "tok"), "****");
  EXPECT_EQ(MaskHeaderValue("Authorization", "AWS4-HMAC-SHA256 Credential=AKID/2026, Signature=ab"),
            "AWS4-HMAC-SHA256 Credential=****/2026, Signature=****");
  EXPECT_EQ(MaskHeaderValue("Content-Type", "text/xml"), "text/xml");
}

}  // namespace log_mask_test
}  // namespace skelvane::sdk
