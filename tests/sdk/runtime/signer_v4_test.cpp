/*
 * Drives the HMAC-based request signer through a complete middleware stack and checks what would
 * have gone out on the wire. A serialize step fills in a fixed request, build steps add the
 * content length and the payload hash, and a finalize step signs with a fixed clock; a send
 * handler then copies the finished request instead of sending it. Fixed keys, time and request
 * make the signature reproducible, so it can be compared as text. Further tests cover the HMAC
 * primitive, the masking of secrets in the signing log and the texts of wrapped errors.
 */
#include "sdk/runtime/signer_v4.h"

#include <gtest/gtest.h>

#include "sdk/runtime/steps.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::v4 {
namespace signer_v4_test {

using namespace std::chrono;
using middleware::Call;
using middleware::Phase;
using middleware::Stack;

// Appears in signed output as 20240305T060708Z, and its date part as 20240305 in the credential
// scope. The expected signature depends on it.
const SysTime kSigningTime = SysTime(sys_days(year{2024} / 3 / 5)) + 6h + 7min + 8s;

// Credentials source with a fixed access key ID. An empty secret makes Retrieve fail, which is how
// StepFailures provokes a credentials error.
class Keys : public CredentialsProvider {
 public:
  explicit Keys(std::string secret) : secret_(std::move(secret)) {}
  Result<Credentials> Retrieve(const Context&) const override {
    if (secret_.empty()) return std::unexpected(errors::New("static credentials are empty"));
    Credentials c;
    c.AccessKeyID = "AKID";
    c.SecretAccessKey = secret_;
    return c;
  }

 private:
  std::string secret_;
};

struct Outcome {
  Status status;
  HttpRequest sent;
};

// Runs one call from URL to captured request. Content length and payload hash are computed in the
// build phase because they need the body set in the serialize phase, and signing comes last
// because it covers the results of both. Leaving out the hash step lets a test see how signing
// reacts to its absence.
Outcome Sign(std::shared_ptr<const CredentialsProvider> creds, bool with_hash_step) {
  Stack s("DescribeDBInstances");
  EXPECT_TRUE(s.Add(Phase::kInitialize, middleware::RegisterServiceMetadata(
                                            "rdb", "jp-east-1", "DescribeDBInstances", "rdb")));
  EXPECT_TRUE(s.Add(
      Phase::kSerialize, middleware::Step("Serialize", [](Call& c, const auto& n) {
        // The escaped space, the unsorted query and the repeated key a exercise canonicalisation:
        // SigV4 signs the query in sorted order, here a=0, a=1, b=2.
        EXPECT_TRUE(c.request.SetURL("https://rdb.jp-east-1.skelvane.cloud/a%20b/c?b=2&a=1&a=0"));
        c.request.Method = "POST";
        c.request.Body = "Action=DescribeDBInstances&Version=2013-05-15N2013-12-16";
        c.request.Header.Set("Content-Type", "application/x-www-form-urlencoded");
        c.request.Header.Set("Amz-Sdk-Invocation-Id", "11111111-2222-4333-8444-555555555555");
        // Must stay out of SignedHeaders; KnownAnswer's expected list has no user-agent.
        c.request.Header.Set("User-Agent", "not signed");
        // SigV4 trims the ends and collapses inner runs of spaces, so the signed value is "a b".
        c.request.Header.Set("X-Custom", "  a  b ");
        c.values.Set(middleware::keys::kSigningRegion, std::string("jp-east-1"));
        return n(c);
      })));
  EXPECT_TRUE(s.Add(Phase::kBuild, middleware::ComputeContentLength()));
  if (with_hash_step) {
    EXPECT_TRUE(s.Add(Phase::kBuild, ComputePayloadHash()));
  }
  EXPECT_TRUE(
      s.Add(Phase::kFinalize,
            SignHTTPRequestMiddleware(std::move(creds), std::make_shared<Signer>(), false, [] {
              return kSigningTime;
            }).AsStep()));
  Outcome out;
  s.SetSendHandler([&](Call& c) -> Status {
    // Runs after the finalize phase, so the copy includes the headers added by signing.
    out.sent = c.request;
    return {};
  });
  Call call;
  out.status = s.Run(call);
  return out;
}

// The HMAC under every signature, against the published test vectors: a key shorter than a
// block, a key longer than one (hashed first), and messages of one and several blocks.
TEST(HmacSha256Test, PublishedVectors) {
  // 131 bytes exceeds SHA-256's 64-byte block.
  const std::string long_key(131, '\xaa');
  const struct {
    std::string key, data, hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {long_key,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexEncode(HmacSha256(c.key, c.data)), c.hex) << c.data;
}

// Any change to the canonical form, the set of signed headers or the key derivation changes the
// signature and fails here. Of the signed headers, content-length comes from the build step, host
// from the URL and x-amz-date from the signer; the others are set in Sign.
TEST(SignerV4Test, KnownAnswer) {
  auto out = Sign(std::make_shared<Keys>("SECRET"), true);
  ASSERT_TRUE(out.status) << out.status.error().message();
  // Computed independently with Python's hashlib and hmac.
  EXPECT_EQ(out.sent.Header.Get("Authorization").value(),
            "AWS4-HMAC-SHA256 Credential=AKID/20240305/jp-east-1/rdb/aws4_request, "
            "SignedHeaders=amz-sdk-invocation-id;content-length;content-type;host;x-amz-date;"
            "x-custom, Signature=582aa5aec024257a6015ab601b8acd78bfabbee0287f4aadb420bcf157cb186f");
  EXPECT_EQ(out.sent.Header.Get("X-Amz-Date").value(), "20240305T060708Z");
}

// No body is set on this call, so the header has to carry the hash of an empty payload.
TEST(SignerV4Test, PayloadHashHeader) {
  Stack s("PutObject");
  ASSERT_TRUE(s.Add(Phase::kBuild, ComputePayloadHash()));
  ASSERT_TRUE(s.Add(Phase::kBuild, ContentSHA256Header()));
  HttpRequest sent;
  s.SetSendHandler([&](Call& c) -> Status {
    sent = c.request;
    return {};
  });
  Call call;
  ASSERT_TRUE(s.Run(call));
  EXPECT_EQ(sent.Header.Get("X-Amz-Content-Sha256").value(), kEmptyPayloadHash);
}

// Collects messages in memory. The newline added after each one lets a test match a whole line
// ending in "\n" even when it closes a message.
class Capture : public sdk::Logger {
 public:
  void Logf(std::string_view, std::string_view message) const override {
    text += std::string(message) + "\n";
  }
  mutable std::string text;
};

// The signer's own log shows the canonical request with every secret header masked as the
// request's dump masks it: the session token and the storage customer keys (of the object and
// of a copy's source), in any letter case; other headers and the signature's inputs stay.
TEST(SignerV4Test, SigningLogMasksSecretHeaders) {
  auto log = std::make_shared<Capture>();
  HttpRequest req;
  // The token in the query must be masked too, while versionId=3 beside it stays readable.
  ASSERT_TRUE(req.SetURL("https://b.storage.example/key?X-Amz-Security-Token=QTOKEN&versionId=3"));
  req.Method = "PUT";
  req.Header.Set("X-Amz-Server-Side-Encryption-Customer-Key", "Q3LjiW8fYZDIFDx=");
  req.Header.Set("x-amz-copy-source-server-side-encryption-customer-key", "U291cmNlS2V5");
  // Differs from the key header just by its suffix and must be logged unmasked, so masking cannot
  // work on a name prefix.
  req.Header.Set("X-Amz-Server-Side-Encryption-Customer-Key-MD5", "bWQ1");
  Credentials creds;
  creds.AccessKeyID = "AKID";
  creds.SecretAccessKey = "SECRET";
  creds.SessionToken = "SESSION-TOKEN";
  ASSERT_TRUE(Signer().SignHTTP(Context::Background(), creds, req, kEmptyPayloadHash, "s3",
                                "jp-east-1", kSigningTime, {[&](SignerOptions& o) {
                                  o.Logger = log;
                                  o.LogSigning = true;
                                }}));
  // Proves that something was logged; with an empty log the absence checks below would pass
  // without testing anything.
  EXPECT_NE(log->text.find("---[ CANONICAL STRING  ]---"), std::string::npos) << log->text;
  for (const char* secret :
       {"Q3LjiW8fYZDIFDx=", "U291cmNlS2V5", "SESSION-TOKEN", "QTOKEN", "SECRET"}) {
    EXPECT_EQ(log->text.find(secret), std::string::npos) << secret << " in\n" << log->text;
  }
  for (const char* shown :
       {"x-amz-server-side-encryption-customer-key:****\n",
        "x-amz-copy-source-server-side-encryption-customer-key:****\n",
        "x-amz-server-side-encryption-customer-key-md5:bWQ1\n", "x-amz-security-token:****\n",
        "X-Amz-Security-Token=****&versionId=3\n", "\nPUT\n/key\n"}) {
    EXPECT_NE(log->text.find(shown), std::string::npos) << shown << " not in\n" << log->text;
  }
  // The request itself goes out with the real values.
  EXPECT_EQ(req.Header.Get("X-Amz-Server-Side-Encryption-Customer-Key").value_or(""),
            "Q3LjiW8fYZDIFDx=");
}

TEST(SignerV4Test, StepFailures) {
  auto no_hash = Sign(std::make_shared<Keys>("SECRET"), false);
  EXPECT_EQ(no_hash.status.error().message(),
            "failed to sign request: computed payload hash missing from context");
  // The provider's text ends up behind two prefixes, one for the signing step and one for the
  // credentials lookup.
  auto no_keys = Sign(std::make_shared<Keys>(""), true);
  EXPECT_EQ(no_keys.status.error().message(),
            "failed to sign request: failed to retrieve credentials: static credentials are empty");
  // Succeeds without the hash step, so anonymous credentials must be recognised before the payload
  // hash is demanded.
  auto anonymous = Sign(std::make_shared<AnonymousCredentials>(), false);
  ASSERT_TRUE(anonymous.status);
  EXPECT_FALSE(anonymous.sent.Header.Has("Authorization"));
}

}  // namespace signer_v4_test
}  // namespace skelvane::sdk::v4
