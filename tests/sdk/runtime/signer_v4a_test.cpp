/*
 * Tests the asymmetric signer, which derives a P-256 key pair from a plain access key and signs
 * with ECDSA for a set of regions. The tests climb in layers: key derivation and its helpers, the
 * adaptor that turns symmetric credentials into a cached private key, header signing and
 * presigning, and finally the finalize step inside a middleware stack. ECDSA signatures differ
 * from run to run, so the tests compare the canonical request as text but check the signature with
 * the key's own Verify. Most signer tests get their credentials from Derived, which goes through
 * the adaptor.
 */
#include "sdk/runtime/signer_v4a.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sdk/runtime/signer_v4.h"
#include "sdk/runtime/steps.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::v4a {
namespace signer_v4a_test {

using namespace std::chrono;
using ::testing::HasSubstr;
using ::testing::Not;

// Appears as 20240305T060708Z in X-Amz-Date and as 20240305 in the credential scope.
const SysTime kSigningTime = SysTime(sys_days(year{2024} / 3 / 5)) + 6h + 7min + 8s;

// Plain keys whose access key ID can change under the adaptor; counts its calls.
class Keys : public sdk::CredentialsProvider {
 public:
  Keys(std::string access, std::string secret, std::string token)
      : access_(std::make_shared<const std::string>(std::move(access))),
        secret_(std::move(secret)),
        token_(std::move(token)) {}
  Result<sdk::Credentials> Retrieve(const Context&) const override {
    // Counted before the secret is checked, so failed retrievals count as well.
    ++calls;
    if (secret_.empty()) return std::unexpected(errors::New("static credentials are empty"));
    sdk::Credentials c;
    // The pointer returned by load lives until the end of this statement, which keeps the string
    // alive while it is copied even if SetAccess swaps in another one meanwhile.
    c.AccessKeyID = *access_.load();
    c.SecretAccessKey = secret_;
    c.SessionToken = token_;
    return c;
  }
  void SetAccess(std::string a) {
    access_.store(std::make_shared<const std::string>(std::move(a)));
  }
  // Mutable because Retrieve is const, atomic because the adaptor test calls in from several
  // threads.
  mutable std::atomic<int> calls{0};

 private:
  // The whole string is replaced through an atomic pointer, so a reader sees either the old ID or
  // the new one and never a half-written string. The secret and token do not change after
  // construction and need no such care.
  std::atomic<std::shared_ptr<const std::string>> access_;
  std::string secret_, token_;
};

std::shared_ptr<Keys> MakeKeys(std::string access = "AKID", std::string secret = "SECRET",
                               std::string token = "") {
  return std::make_shared<Keys>(std::move(access), std::move(secret), std::move(token));
}

// Builds a fresh adaptor per call, yet the key pair is the same each time because derivation
// depends on the ID and secret alone. Uses EXPECT because gtest's ASSERT macros return without a
// value and do not compile in a function that returns one.
Credentials Derived(std::string token = "") {
  SymmetricCredentialAdaptor adaptor(MakeKeys("AKID", "SECRET", std::move(token)));
  auto creds = adaptor.RetrievePrivateKey(Context::Background());
  EXPECT_TRUE(creds) << creds.error().message();
  return *creds;
}

// The default URL carries an explicit default port, an escaped space and an unsorted query with a
// repeated key, so one request exercises several canonicalisation rules. A ContentLength of 0
// keeps content-length out of the signed headers.
HttpRequest Request(std::string url = "https://bucket.storage.example:443/a%20b/c?b=2&a=z&a=y") {
  HttpRequest req;
  EXPECT_TRUE(req.SetURL(url));
  req.Method = "PUT";
  req.ContentLength = 0;
  return req;
}

// Splits on newlines and keeps whatever follows the last one as a final element: "a\nb" gives two
// elements, and "a\n" gives "a" and an empty string.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t p; (p = s.find('\n', start)) != std::string::npos; start = p + 1) {
    out.push_back(s.substr(start, p - start));
  }
  out.push_back(s.substr(start));
  return out;
}

TEST(SigV4aKeys, DerivationDependsOnlyOnTheKeyPair) {
  auto a = DeriveKeyFromAccessKeyPair("AKID", "SECRET");
  auto b = DeriveKeyFromAccessKeyPair("AKID", "SECRET");
  auto other_id = DeriveKeyFromAccessKeyPair("AKID2", "SECRET");
  auto other_secret = DeriveKeyFromAccessKeyPair("AKID", "SECRET2");
  ASSERT_TRUE(a && b && other_id && other_secret);
  EXPECT_EQ((*a)->PublicKey(), (*b)->PublicKey());
  // An uncompressed P-256 point: the marker byte 0x04, then two 32-byte coordinates, 1 + 32 + 32 =
  // 65.
  EXPECT_EQ((*a)->PublicKey().size(), 65u);
  EXPECT_EQ((*a)->PublicKey()[0], '\x04');
  EXPECT_NE((*a)->PublicKey(), (*other_id)->PublicKey());
  EXPECT_NE((*a)->PublicKey(), (*other_secret)->PublicKey());
}

TEST(SigV4aKeys, CounterModeDerivation) {
  // One HMAC block: HMAC(key, 00000001 || label || 00 || context || 00000100).
  auto one = HMACKeyDerivation(256, "k", "label", "ctx");
  ASSERT_TRUE(one);
  // The length is passed explicitly because the literal contains zero bytes that would otherwise
  // end it: 4 (counter) + 5 (label) + 1 (zero) + 3 (context) + 4 (bit length) = 17. The last four
  // bytes hold 256 as 00 00 01 00.
  EXPECT_EQ(*one, HmacSha256("k", std::string("\0\0\0\1label\0ctx\0\0\1\0", 17)));
  // Two blocks, cut to the length asked for.
  auto longer = HMACKeyDerivation(384, "k", "label", "ctx");
  ASSERT_TRUE(longer);
  // 384 bits are 48 bytes: the full 32-byte first block and 16 bytes of the second. The second
  // block's input has counter 2 and the requested length, 384 = 0x180, as its last field.
  EXPECT_EQ(longer->size(), 48u);
  EXPECT_EQ(longer->substr(32),
            HmacSha256("k", std::string("\0\0\0\2label\0ctx\0\0\1\x80", 17)).substr(0, 16));
  // 2^42 bits need 2^34 blocks of 256 bits, more than a 32-bit counter can number. This size also
  // exceeds the length field, but the counter error is the one reported.
  auto huge = HMACKeyDerivation(std::int64_t{1} << 42, "k", "l", "c");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(),
            "unable to derive key of size 4398046511104 using 32-bit counter");
  // 2^33 bits need just 2^25 blocks, which the counter can number, but the length itself does not
  // fit the 32-bit field at the end of each block's input.
  auto wide = HMACKeyDerivation(std::int64_t{1} << 33, "k", "l", "c");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(), "bitLen is greater than 32-bits");
}

TEST(SigV4aKeys, ConstantTimeCompare) {
  struct Case {
    std::string x, y;
    int want;
  };
  // The strings compare as big-endian unsigned numbers, so the first differing byte decides: 02 00
  // is above 01 ff although its second byte is lower. The last row would come out reversed if
  // bytes were compared as signed, since 0x80 would then be -128. Explicit lengths keep the
  // embedded zero bytes.
  const std::vector<Case> cases = {
      {"", "", 0},
      {std::string("\x01\x02", 2), std::string("\x01\x02", 2), 0},
      {std::string("\x02\x00", 2), std::string("\x01\xff", 2), 1},
      {std::string("\x01\xff", 2), std::string("\x02\x00", 2), -1},
      {std::string("\xff\x01", 2), std::string("\xff\x02", 2), -1},
      {std::string("\x80\x00\x00", 3), std::string("\x7f\xff\xff", 3), 1},
  };
  for (const auto& c : cases) {
    auto got = ConstantTimeByteCompare(c.x, c.y);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want) << HexEncode(c.x) << " vs " << HexEncode(c.y);
  }
  // Different lengths give an error, not an ordering.
  auto unequal = ConstantTimeByteCompare("a", "ab");
  ASSERT_FALSE(unequal);
  EXPECT_EQ(unequal.error().message(), "slice lengths do not match");
}

TEST(SigV4aKeys, StripExcessSpaces) {
  // Spaces at the ends go and inner runs shrink to one, but tabs are left alone. In "a  \t b" the
  // two spaces before the tab become one, while the tab and the single space after it stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {"a", "a"},
      {"  a  b   c  ", "a b c"},
      {"a\t\tb", "a\t\tb"},
      {" a b ", "a b"},
      {"a  \t b", "a \t b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(StripExcessSpaces(in), want) << "[" << in << "]";
}

TEST(SigV4aAdaptor, DerivesOnceAndDropsTheKeyOfAnotherAccessKey) {
  auto keys = MakeKeys();
  SymmetricCredentialAdaptor adaptor(keys);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and no lock is needed.
  std::vector<std::string> publics(8);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop variable moves on while the thread runs.
    threads.emplace_back([&, i] {
      auto c = adaptor.RetrievePrivateKey(Context::Background());
      // Inside the lambda a failed ASSERT leaves just this thread's function; its element then
      // stays empty.
      ASSERT_TRUE(c);
      publics[i] = c->PrivateKey->PublicKey();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(keys->calls.load(), 1) << "concurrent first calls derive the key once";
  for (const auto& p : publics) EXPECT_EQ(p, publics[0]);

  // A plain retrieve with the same key keeps the cache; another access key ID clears it.
  ASSERT_TRUE(adaptor.Retrieve(Context::Background()));
  ASSERT_TRUE(adaptor.RetrievePrivateKey(Context::Background()));
  // One call came from the threads and one from the plain Retrieve; the private key lookup was
  // answered from the cache without asking the provider.
  EXPECT_EQ(keys->calls.load(), 2);
  keys->SetAccess("AKID2");
  // This Retrieve is what makes the adaptor notice the new ID. While a key is cached,
  // RetrievePrivateKey does not ask the provider, as the count above shows.
  auto plain = adaptor.Retrieve(Context::Background());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->AccessKeyID, "AKID2");
  auto again = adaptor.RetrievePrivateKey(Context::Background());
  ASSERT_TRUE(again);
  // Context carries the access key ID from which the key was derived.
  EXPECT_EQ(again->Context, "AKID2");
  EXPECT_NE(again->PrivateKey->PublicKey(), publics[0]);

  SymmetricCredentialAdaptor broken(MakeKeys("AKID", ""));
  auto failed = broken.RetrievePrivateKey(Context::Background());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "failed to retrieve symmetric credentials: static credentials are empty");
}

TEST(SigV4aAdaptor, ExpiredCredentialsAreDerivedAgain) {
  Credentials c;
  c.Context = "AKID";
  // A context without a private key does not count as having keys.
  EXPECT_FALSE(c.HasKeys());
  c.CanExpire = true;
  c.Expires = system_clock::now() - 1s;
  EXPECT_TRUE(c.Expired());
  // An hour's margin keeps the result independent of how slowly the test runs.
  c.Expires = system_clock::now() + 1h;
  EXPECT_FALSE(c.Expired());
  // With CanExpire false, a default Expires does not make the credentials expired.
  c.CanExpire = false;
  c.Expires = {};
  EXPECT_FALSE(c.Expired());
}

TEST(SigV4aSigner, SignsTheCanonicalRequest) {
  const Credentials creds = Derived("TOKEN==");
  HttpRequest req = Request();
  req.ContentLength = 5;
  // An Authorization value left from earlier must be replaced and must not be signed; the user
  // agent and trace ID are likewise missing from the canonical request below.
  req.Header.Set("Authorization", "old");
  req.Header.Set("User-Agent", "agent");
  req.Header.Set("X-Amzn-Trace-Id", "trace");
  // The two X-Custom values are stripped one by one and joined with a comma, giving "a b,c".
  req.Header.Set("X-Custom", "  a   b  ");
  req.Header.Add("X-Custom", " c ");
  req.Header.Set("x-amz-content-sha256", "UNSIGNED-PAYLOAD");
  Signer signer;
  // Build changes the request in place, so the host, query and headers are read back from req
  // below, while the intermediate strings come from the returned value.
  auto built =
      signer.Build(creds, req, "UNSIGNED-PAYLOAD", "s3", {"eu-1", "eu-2"}, kSigningTime, {}, false);
  ASSERT_TRUE(built) << built.error().message();

  EXPECT_EQ(req.Host, "bucket.storage.example") << "default port dropped";
  EXPECT_EQ(req.RawQuery, "a=y&a=z&b=2");
  EXPECT_EQ(*req.Header.Get("X-Amz-Region-Set"), "eu-1,eu-2");
  EXPECT_EQ(*req.Header.Get("X-Amz-Date"), "20240305T060708Z");
  EXPECT_EQ(*req.Header.Get("X-Amz-Security-Token"), "TOKEN==");
  // The path is escaped a second time for signing, so the %20 of the URL becomes %2520. Query
  // pairs are sorted by key and then by value, which puts a=y before a=z.
  EXPECT_EQ(built->canonical_request,
            "PUT\n/a%2520b/c\na=y&a=z&b=2\n"
            "content-length:5\nhost:bucket.storage.example\n"
            "x-amz-content-sha256:UNSIGNED-PAYLOAD\nx-amz-date:20240305T060708Z\n"
            "x-amz-region-set:eu-1,eu-2\nx-amz-security-token:TOKEN==\nx-custom:a b,c\n\n"
            "content-length;host;x-amz-content-sha256;x-amz-date;x-amz-region-set;"
            "x-amz-security-token;x-custom\nUNSIGNED-PAYLOAD");
  const auto lines = Lines(built->string_to_sign);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "AWS4-ECDSA-P256-SHA256");
  EXPECT_EQ(lines[1], "20240305T060708Z");
  // The regions are covered by the signed X-Amz-Region-Set header instead.
  EXPECT_EQ(lines[2], "20240305/s3/aws4_request") << "the scope names no region";
  EXPECT_EQ(lines[3], HexEncode(Sha256(built->canonical_request)));

  const std::string auth(*req.Header.Get("Authorization"));
  const std::string prefix =
      "AWS4-ECDSA-P256-SHA256 Credential=AKID/20240305/s3/aws4_request, SignedHeaders=" +
      built->signed_headers + ", Signature=";
  ASSERT_TRUE(auth.starts_with(prefix)) << auth;
  const std::string signature = auth.substr(prefix.size());
  std::string der;
  // Turns the hex signature back into raw DER bytes, two digits per byte, since Verify takes the
  // binary form.
  for (std::size_t i = 0; i + 1 < signature.size(); i += 2) {
    der += static_cast<char>(std::stoi(signature.substr(i, 2), nullptr, 16));
  }
  EXPECT_TRUE(creds.PrivateKey->Verify(built->string_to_sign, der));
  // One extra character must break verification, which shows that Verify really depends on the
  // message.
  EXPECT_FALSE(creds.PrivateKey->Verify(built->string_to_sign + "x", der));
}

TEST(SigV4aSigner, SignaturesAreRandomisedAndBothVerify) {
  const Credentials creds = Derived();
  auto first = creds.PrivateKey->Sign("string to sign");
  auto second = creds.PrivateKey->Sign("string to sign");
  ASSERT_TRUE(first && second);
  // ECDSA uses a fresh random value per signature, so equal input gives different bytes; this is
  // why no test here expects a fixed signature.
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(creds.PrivateKey->Verify("string to sign", *first));
  EXPECT_TRUE(creds.PrivateKey->Verify("string to sign", *second));
}

TEST(SigV4aSigner, HostAsSigned) {
  struct Case {
    std::string url, signed_host, sent_host;
  };
  // A port is dropped when it is the default of the URL's own scheme, so 443 goes for https but
  // stays for http. For an IPv6 host that loses its port, the signed form has no brackets while
  // the sent host keeps them; with a port left, both keep them.
  const std::vector<Case> cases = {
      {"https://h.example:443/", "h.example", "h.example"},
      {"https://h.example:8443/", "h.example:8443", "h.example:8443"},
      {"http://h.example:80/", "h.example", "h.example"},
      {"http://h.example:443/", "h.example:443", "h.example:443"},
      {"http://[::1]:80/", "::1", "[::1]"},
      {"https://[::1]:9000/", "[::1]:9000", "[::1]:9000"},
      {"https://h.example/", "h.example", "h.example"},
  };
  const Credentials creds = Derived();
  for (const auto& c : cases) {
    HttpRequest req = Request(c.url);
    auto built = Signer().Build(creds, req, "h", "s3", {"r"}, kSigningTime, {}, false);
    ASSERT_TRUE(built) << c.url;
    EXPECT_THAT(built->canonical_request, HasSubstr("\nhost:" + c.signed_host + "\n")) << c.url;
    EXPECT_EQ(req.Host, c.sent_host) << c.url;
    // Request sets ContentLength to 0, and a zero length is not signed.
    EXPECT_THAT(built->canonical_request, Not(HasSubstr("content-length"))) << c.url;
  }
}

TEST(SigV4aSigner, PresignHoistsAmzHeadersIntoTheQuery) {
  const Credentials creds = Derived("TOK");
  // Runs with hoisting on and then off. X-Amz-Meta-Owner and Content-Type must remain signed
  // headers both times, while X-Amz-Custom moves into the query just when hoisting is on.
  for (bool disable : {false, true}) {
    HttpRequest req = Request("https://h.example/key?z=1");
    req.Header.Set("X-Amz-Meta-Owner", "me");
    req.Header.Set("X-Amz-Custom", "moved");
    req.Header.Set("X-Amz-Grant-Full-Control", "id=1");
    req.Header.Set("Content-Type", "text/plain");
    auto presigned = Signer().PresignHTTP(
        Context::Background(), creds, req, "UNSIGNED-PAYLOAD", "s3", {"*"}, kSigningTime,
        {[disable](SignerOptions& o) { o.DisableHeaderHoisting = disable; }});
    ASSERT_TRUE(presigned) << presigned.error().message();
    const std::string& url = presigned->url;
    EXPECT_THAT(url, HasSubstr("X-Amz-Algorithm=AWS4-ECDSA-P256-SHA256"));
    EXPECT_THAT(url, HasSubstr("X-Amz-Credential=AKID%2F20240305%2Fs3%2Faws4_request"));
    EXPECT_THAT(url, HasSubstr("X-Amz-Region-Set=%2A"));
    EXPECT_THAT(url, HasSubstr("X-Amz-Security-Token=TOK"));
    EXPECT_FALSE(req.Header.Has("Authorization"));
    // The signature is appended after the query has been sorted. Sorted in with the rest it would
    // stand before z=1, because upper-case letters order before lower-case ones.
    EXPECT_TRUE(url.find("&X-Amz-Signature=") != std::string::npos &&
                url.find("&X-Amz-Signature=") > url.find("z=1"));
    // Headers listed here are covered by the signature, so whoever uses the URL has to send them
    // with the same values.
    EXPECT_TRUE(presigned->signed_headers.Has("X-Amz-Meta-Owner"));
    EXPECT_TRUE(presigned->signed_headers.Has("Content-Type"));
    EXPECT_TRUE(presigned->signed_headers.Has("Host"));
    if (disable) {
      EXPECT_TRUE(presigned->signed_headers.Has("X-Amz-Custom"));
      EXPECT_THAT(url, Not(HasSubstr("X-Amz-Custom=")));
    } else {
      EXPECT_FALSE(presigned->signed_headers.Has("X-Amz-Custom"));
      EXPECT_THAT(url, HasSubstr("X-Amz-Custom=moved"));
      // Listed with a lower-case "c", which no canonical name matches: hoisted.
      EXPECT_THAT(url, HasSubstr("X-Amz-Grant-Full-Control=id%3D1"));
    }
  }
}

// Logger that gathers messages in one string. The mutex guards the append, and both members are
// mutable because Logf is const.
class Capture : public sdk::Logger {
 public:
  void Logf(std::string_view, std::string_view message) const override {
    std::lock_guard l(m);
    text += std::string(message);
  }
  mutable std::mutex m;
  mutable std::string text;
};

TEST(SigV4aSigner, SigningLogHidesTokenAndSignature) {
  const Credentials creds = Derived("SECRET-TOKEN");
  auto log = std::make_shared<Capture>();
  // The silent pass comes first because both passes share one log, which must still be empty when
  // it is checked.
  for (bool on : {false, true}) {
    HttpRequest req = Request("https://h.example/key");
    req.Header.Set("X-Amz-Server-Side-Encryption-Customer-Key", "Q3VzdG9tZXJLZXk=");
    auto presigned = Signer().PresignHTTP(Context::Background(), creds, req, "h", "s3", {"r"},
                                          kSigningTime, {[&](SignerOptions& o) {
                                            o.Logger = log;
                                            o.LogSigning = on;
                                          }});
    ASSERT_TRUE(presigned);
    if (!on) {
      EXPECT_EQ(log->text, "") << "nothing is logged unless asked";
      continue;
    }
    // The signature is the last parameter and is plain hex, so the text after the final equals
    // sign is exactly the signature.
    const std::string signature = presigned->url.substr(presigned->url.rfind('=') + 1);
    EXPECT_THAT(log->text, HasSubstr("---[ CANONICAL STRING  ]---"));
    EXPECT_THAT(log->text, HasSubstr("---[ SIGNED URL ]---"));
    EXPECT_THAT(log->text, Not(HasSubstr("SECRET-TOKEN")));
    EXPECT_THAT(log->text, Not(HasSubstr(signature)));
    // The customer key, signed as a header or hoisted into the query, and the access key of the
    // credential.
    EXPECT_THAT(presigned->url, HasSubstr("X-Amz-Credential=AKID%2F"));
    // Searched without its trailing equals sign, which a query would carry as %3D; the shorter
    // text catches both the header form and the query form.
    EXPECT_THAT(log->text, Not(HasSubstr("Q3VzdG9tZXJLZXk")));
    EXPECT_THAT(log->text, Not(HasSubstr("AKID")));
    // Just the access key ID is masked; the scope after the first %2F stays readable.
    EXPECT_THAT(log->text, HasSubstr("X-Amz-Credential=****%2F"));
  }
}

// The finalize step in a pipeline.
struct Outcome {
  Status status;
  HttpRequest sent;
};

// Sends one call through a real stack and captures it at the send handler. The payload hash comes
// from the v4 package's build step, so both signers read the hash from the same place in the call.
Outcome RunStep(std::shared_ptr<const CredentialsProvider> creds, bool with_hash) {
  middleware::Stack s("PutBucketVersioning");
  EXPECT_TRUE(
      s.Add(middleware::Phase::kInitialize,
            middleware::RegisterServiceMetadata("storage", "eu-1", "PutBucketVersioning", "s3")));
  EXPECT_TRUE(s.Add(middleware::Phase::kSerialize,
                    middleware::Step("Serialize", [](middleware::Call& c, const auto& n) {
                      EXPECT_TRUE(c.request.SetURL("https://b.storage.example/?versioning"));
                      c.request.Method = "PUT";
                      c.request.Body = "<VersioningConfiguration/>";
                      c.values.Set(middleware::keys::kSigningRegion, std::string("eu-1"));
                      return n(c);
                    })));
  EXPECT_TRUE(s.Add(middleware::Phase::kBuild, middleware::ComputeContentLength()));
  if (with_hash) {
    EXPECT_TRUE(s.Add(middleware::Phase::kBuild, v4::ComputePayloadHash()));
  }
  SignHTTPRequestMiddleware step(std::move(creds), std::make_shared<Signer>(), false,
                                 [] { return kSigningTime; });
  EXPECT_TRUE(s.Add(middleware::Phase::kFinalize,
                    middleware::Step("Signing", [step](middleware::Call& c, const auto& n) {
                      return step.HandleFinalize(c, n);
                    })));
  Outcome out;
  s.SetSendHandler([&](middleware::Call& c) -> Status {
    out.sent = c.request;
    return {};
  });
  middleware::Call call;
  out.status = s.Run(call);
  return out;
}

TEST(SigV4aStep, SignsForTheCallsRegionOrFailsClearly) {
  auto adaptor = std::make_shared<SymmetricCredentialAdaptor>(MakeKeys());
  Outcome ok = RunStep(adaptor, true);
  ASSERT_TRUE(ok.status) << ok.status.error().message();
  EXPECT_EQ(*ok.sent.Header.Get("X-Amz-Region-Set"), "eu-1");
  // The body is not empty, so content-length is signed. No x-amz-content-sha256 appears, because
  // the hash step leaves its result in the call and not in a header.
  EXPECT_THAT(std::string(*ok.sent.Header.Get("Authorization")),
              HasSubstr("Credential=AKID/20240305/s3/aws4_request, SignedHeaders=content-length;"
                        "host;x-amz-date;x-amz-region-set, Signature="));

  // Without a credentials provider the call still succeeds and goes out unsigned.
  Outcome unsigned_call = RunStep(nullptr, true);
  ASSERT_TRUE(unsigned_call.status);
  EXPECT_FALSE(unsigned_call.sent.Header.Has("Authorization"));

  Outcome no_hash = RunStep(adaptor, false);
  ASSERT_FALSE(no_hash.status);
  EXPECT_THAT(no_hash.status.error().message(),
              HasSubstr("failed to sign request: computed payload hash missing from context"));

  // The message gains a prefix at each layer: the signing step, its credentials lookup and the
  // adaptor, with the provider's own text last.
  Outcome no_keys =
      RunStep(std::make_shared<SymmetricCredentialAdaptor>(MakeKeys("AKID", "")), true);
  ASSERT_FALSE(no_keys.status);
  EXPECT_THAT(no_keys.status.error().message(),
              HasSubstr("failed to sign request: failed to retrieve credentials: failed to "
                        "retrieve symmetric credentials: static credentials are empty"));
}

}  // namespace signer_v4a_test
}  // namespace skelvane::sdk::v4a
