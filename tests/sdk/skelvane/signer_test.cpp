/*
 * Checks the two request signers, v2 which rewrites a form body and v3 which adds a header, and
 * then the SDK's basic configuration. Most signer tests put a signing step into a middleware stack
 * whose send handler stores the request instead of sending it, so what is examined is the request
 * as it would leave. A fixed clock makes the signatures repeatable. Expected results are either
 * literals worked out elsewhere or are rebuilt in the test from the form encoder and StringToSign,
 * which keeps them apart from the signer's own way of writing the body.
 */
#include <gtest/gtest.h>

#include "base/stdlog.h"
#include "sdk/runtime/steps.h"
#include "sdk/runtime/strings.h"
#include "sdk/skelvane/config.h"
#include "sdk/skelvane/credentials.h"
#include "sdk/skelvane/signer/v2/v2.h"
#include "sdk/skelvane/signer/v3/v3.h"
#include "tests/sdk/capture_logger_test.h"

namespace skelvane::sdk {
namespace {

using namespace std::chrono;
using middleware::Call;
using middleware::Phase;
using middleware::Stack;

// The 900 ms show that the fraction is cut off and not rounded: the tests expect 06:07:08, where
// rounding would give 06:07:09. The one-digit month, day, hour, minute and second also show that
// the signers pad with zeros.
const SysTime kSigningTime = SysTime(sys_days(year{2024} / 3 / 5)) + 6h + 7min + 8s + 900ms;
// Handed to the signers as their clock, since the time is part of what they sign.
SysTime FixedNow() {
  return kSigningTime;
}

// Empty strings are accepted here; the failure comes later, when the credentials are retrieved,
// and the failure tests rely on that.
std::shared_ptr<const CredentialsProvider> Keys(std::string id, std::string secret) {
  Credentials c;
  c.AccessKeyID = std::move(id);
  c.SecretAccessKey = std::move(secret);
  return std::make_shared<const StaticCredentialsProvider>(c);
}

using testing::CaptureLogger;

// Runs `signing` in a finalize phase and returns the request that would be sent.
struct Signed {
  // Kept rather than asserted, so that the same helper serves the tests that expect signing to
  // fail.
  Status status;
  // A copy taken in the send handler; it stays a default request when signing stops the call.
  HttpRequest sent;
  // Tells a call that was stopped before sending from one that sent an empty request.
  bool reached = false;
};
// Builds a fresh stack for each run, so no step or call value carries over. The returned status is
// that of the whole run, and a test must check it before trusting `sent`.
Signed RunSigning(middleware::Step signing, HttpRequest req,
                  std::shared_ptr<const Logger> logger = nullptr) {
  Stack s("Op");
  Signed out;
  // The logger is set in an earlier phase than signing, so it is already in place when the signing
  // step writes its log entry.
  EXPECT_TRUE(s.Add(Phase::kInitialize, middleware::SetLogger(std::move(logger))));
  EXPECT_TRUE(s.Add(Phase::kFinalize, std::move(signing)));
  // Captures `out` by reference, which holds because Run finishes before this function returns.
  // The empty status means success.
  s.SetSendHandler([&](Call& c) -> Status {
    out.reached = true;
    out.sent = c.request;
    return {};
  });
  Call call;
  call.request = std::move(req);
  out.status = s.Run(call);
  return out;
}

// Gives a POST to the path /api/ with the caller's text as its form body. The text is not checked
// here, so a test can also pass one that is not a valid form.
HttpRequest ComputingRequest(std::string body) {
  HttpRequest r;
  EXPECT_TRUE(r.SetURL("https://jp-east-1.computing.skelvane.cloud/api/"));
  r.Method = "POST";
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  // A length set before signing no longer fits once the body has been rewritten. The known-answer
  // test expects this header to be gone and the new length to be in ContentLength.
  r.Header.Set("Content-Length", "999");
  r.Body = std::move(body);
  return r;
}

// Fixes the exact bytes for one form. Description decodes to "a b+c*~" and is written back with +
// for the blank, %2B for the plus, %2A for the star and a bare tilde. Both values of N stay in the
// body, and the keys come out sorted.
TEST(SignerV2Test, KnownAnswer) {
  auto signer = std::make_shared<const signer::v2::Signer>(signer::v2::SignerOptions{}, FixedNow);
  auto logger = std::make_shared<CaptureLogger>();
  // Parameters the signer owns are replaced, whatever the form held.
  auto out = RunSigning(
      signer::v2::SignHTTPRequestMiddleware(Keys("AKID", "SECRET"), signer, true).AsStep(),
      ComputingRequest("Action=DescribeInstances&Version=3.0&Description=a+b%2Bc%2A~&N=1&N=2&"
                       "Signature=old&AccessKeyId=other&Timestamp=x"),
      logger);
  ASSERT_TRUE(out.status) << out.status.error().message();
  // Expected values computed independently with Python's hmac and base64.
  EXPECT_EQ(out.sent.Body,
            "AccessKeyId=AKID&Action=DescribeInstances&Description=a+b%2Bc%2A~&N=1&N=2&"
            "Signature=N2a03nJFtuEHnNWC%2B%2BnkzNw7xsMLlghpYJ%2BkeERqsLA%3D&"
            "SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2024-03-05T06%3A07%3A08Z&"
            "Version=3.0");
  // The body grew while it was signed, so the length has to be taken from the new text.
  EXPECT_EQ(out.sent.ContentLength, static_cast<std::int64_t>(out.sent.Body.size()));
  EXPECT_FALSE(out.sent.Header.Has("Content-Length"));
  EXPECT_EQ(out.sent.Path, "/api/");
  // The signing log never shows the signature.
  ASSERT_EQ(logger->entries.size(), 1u);
  // The searched part ends just before the first character that form encoding escapes, so it would
  // be found whether the log held the signature raw or encoded.
  EXPECT_EQ(logger->entries[0].find("N2a03nJFtuEHnNWC"), std::string::npos);
  EXPECT_TRUE(
      logger->entries[0].starts_with("DEBUG|DEBUG: Request Signature:\n\t}\n---[ SIGNATURE ]"
                                     "-------------------------------------\n"));
}

// The signing step signs from the serializer's form only while the body is the one encoded from
// it; either way the bytes match signing the body alone.
TEST(SignerV2Test, SerializerFormSignsLikeTheBody) {
  auto signer = std::make_shared<const signer::v2::Signer>(signer::v2::SignerOptions{}, FixedNow);
  // The old Signature is there to show that neither path lets it through to the signed body.
  form::Values f;
  f.Set("Action", "RunInstances");
  f.Set("UserData", "a b+c/=");
  f.Set("Group.1", "x");
  f.Set("Signature", "old");
  const std::string body = f.Encode();
  const std::string edited = "Action=RunInstances&Other=1";
  struct Case {
    std::string sent_body;  // the body when signing runs
    // The body recorded beside the form. The signing step can compare it with the body being sent
    // to learn whether the form still describes the request.
    std::string stored_body;
  };
  // In the first case the two bodies agree and the form may be used. In the second the body was
  // changed after the form was stored, so signing from the form would lose Other=1 and bring back
  // UserData.
  for (const Case& c : {Case{body, body}, Case{edited, body}}) {
    Stack s("Op");
    // Filled by hand and not with Seal(), so that values and body can be chosen separately.
    auto enc = std::make_shared<form::Encoded>();
    enc->values = f;
    enc->body = c.stored_body;
    ASSERT_TRUE(
        s.Add(Phase::kInitialize, {"Keep", [&](Call& call, const middleware::Next& next) -> Status {
                                     call.values.Set(middleware::keys::kRequestForm,
                                                     std::shared_ptr<const form::Encoded>(enc));
                                     // Without this call the run would end here, and neither
                                     // signing nor the send handler would be reached.
                                     return next(call);
                                   }}));
    ASSERT_TRUE(s.Add(
        Phase::kFinalize,
        signer::v2::SignHTTPRequestMiddleware(Keys("AKID", "SECRET"), signer, false).AsStep()));
    HttpRequest sent;
    s.SetSendHandler([&](Call& call) -> Status {
      sent = call.request;
      return {};
    });
    Call call;
    call.request = ComputingRequest(c.sent_body);
    ASSERT_TRUE(s.Run(call));
    Credentials creds;
    creds.AccessKeyID = "AKID";
    creds.SecretAccessKey = "SECRET";
    // No form is passed, so the signer has to parse the body. Both signatures use FixedNow and the
    // same keys, which is why the results can be compared byte for byte.
    auto alone = signer->Sign(Context::Background(), creds, ComputingRequest(c.sent_body), {});
    ASSERT_TRUE(alone);
    EXPECT_EQ(sent.Body, alone->Body);
    EXPECT_EQ(sent.ContentLength, alone->ContentLength);
    EXPECT_EQ(sent.Body.find("Signature=old"), std::string::npos);
    // Compares two booleans: Other=1 must be present for the edited body and absent for the
    // original one.
    EXPECT_EQ(sent.Body.find("Other=1") != std::string::npos, c.sent_body == edited);
  }
}

// The signer writes the body and the canonical string in one pass over the sorted form; each
// case is checked against the form's own encoder and the canonical string built apart, for the
// serializer's form and for the body parsed back. Values run past 16 bytes with reserved bytes at
// block edges, and keys sort on both sides of the parameters the signer owns.
TEST(SignerV2Test, OnePassMatchesTheFormEncoderOnTrickyForms) {
  // Called directly, without a step or a stack, so that the form argument can be varied freely.
  const signer::v2::Signer signer(signer::v2::SignerOptions{}, FixedNow);
  Credentials creds;
  // A blank, a plus and a slash in the key ID make the signer escape a value of its own, not just
  // those of the form.
  creds.AccessKeyID = "AK ID+/";
  creds.SecretAccessKey = "SECRET";
  // Counting from 0, the plus is byte 15, the last of the first 16. The sixteen b's fill the
  // second block, the blank opens the third at byte 32, and after the UTF-8 text and the tildes
  // the percent sign opens the sixth at byte 80.
  const std::string long_value = std::string(15, 'a') + "+" + std::string(16, 'b') + " /" +
                                 "\xe6\x97\xa5\xe6\x9c\xac" + std::string(40, '~') + "%";
  // "Signature\xc3\x84" is a telling key: its raw byte 0xC3 sorts after the A of "SignatureA",
  // while its escaped text, starting with %, would sort before it. The empty case leaves the
  // signer's own parameters alone in the body.
  const struct {
    const char* name;
    // A list and not a map, because a key may repeat and the order of its values matters.
    std::vector<std::pair<std::string, std::string>> added;  // in order, Add
  } cases[] = {
      {"blanks and plus", {{"Description", "a b+c"}, {"Name", " "}, {"Tag.1", "+"}}},
      {"tilde and empty", {{"Key~1", "~"}, {"Empty", ""}, {"Action", "RunInstances"}}},
      {"utf-8", {{"Label", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"}, {"\xc3\x84", "x"}}},
      {"several values", {{"N", "2"}, {"N", "1"}, {"N", ""}, {"A", "x y"}}},
      {"long values", {{"UserData", long_value}, {long_value, long_value}}},
      {"keys around the signer's",
       {{"Signature Foo", "1"},
        {"Signature\xc3\x84", "2"},
        {"SignatureA", "3"},
        {"Timestamp", "old"},
        {"AccessKeyId", "other"},
        {"Signature", "old"},
        {"Z", "last"}}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    form::Values f;
    // Add keeps earlier values of the same key, where Set would leave just the last one.
    for (const auto& [k, v] : c.added) f.Add(k, v);
    // What the signed request must hold, by the form encoder and the canonical-string builder.
    form::Values want = f;
    // Set replaces whatever the form held under these names, as the signer must.
    want.Set("AccessKeyId", creds.AccessKeyID);
    want.Set("SignatureMethod", "HmacSHA256");
    want.Set("SignatureVersion", "2");
    want.Set("Timestamp", "2024-03-05T06:07:08Z");
    // The signature is computed over a form that has none, so the old one goes before StringToSign
    // runs and the new one is set last.
    want.Del("Signature");
    // The body is encoded from the same form that is passed below, so both sources must lead to
    // the same signed request.
    const HttpRequest req = ComputingRequest(f.Encode());
    HttpRequest at = req;
    at.Path = "/api/";
    want.Set("Signature", Base64Encode(HmacSha256("SECRET", signer::v2::StringToSign(at, want))));
    const form::Values* forms[] = {&f, nullptr};  // the serializer's, or the body parsed back
    for (const form::Values* built : forms) {
      // The last argument chooses the source: the form when it is given, the parsed body when it
      // is null.
      auto out = signer.Sign(Context::Background(), creds, req, {}, built);
      ASSERT_TRUE(out) << c.name << ": " << out.error().message();
      EXPECT_EQ(out->Body, want.Encode()) << c.name << (built ? " (built)" : " (parsed)");
      EXPECT_EQ(out->ContentLength, static_cast<std::int64_t>(out->Body.size())) << c.name;
    }
  }
}

// The lines before the query reach the MAC in one piece while they are short, line by line
// past that: either way the signature is the canonical string's.
TEST(SignerV2Test, RequestLinesOfAnyLengthSignAlike) {
  const signer::v2::Signer signer(signer::v2::SignerOptions{}, FixedNow);
  Credentials creds;
  creds.AccessKeyID = "AKID";
  creds.SecretAccessKey = "SECRET";
  form::Values f;
  f.Set("Action", "RunInstances");
  f.Set("Name", "a b");
  // "POST" with its newline takes 5 bytes, the 34-byte host with its newline 35, and a 215-byte
  // path with its newline 216, which makes 256. A path of 216 is the first to go past that.
  for (const std::size_t path_size : {5, 215, 216, 400}) {  // 215: the lines fill 256 bytes
    HttpRequest req = ComputingRequest(f.Encode());
    // The two slashes count towards the size, so 5 gives "/ppp/". A size below 2 would wrap
    // around, as the type is unsigned.
    req.Path = "/" + std::string(path_size - 2, 'p') + "/";
    form::Values want = f;
    want.Set("AccessKeyId", "AKID");
    want.Set("SignatureMethod", "HmacSHA256");
    want.Set("SignatureVersion", "2");
    want.Set("Timestamp", "2024-03-05T06:07:08Z");
    // Uses the request with this round's path, so each length has its own expected signature.
    want.Set("Signature", Base64Encode(HmacSha256("SECRET", signer::v2::StringToSign(req, want))));
    auto out = signer.Sign(Context::Background(), creds, req, {}, nullptr);
    ASSERT_TRUE(out) << path_size << ": " << out.error().message();
    EXPECT_EQ(out->Body, want.Encode()) << path_size;
  }
}

// A form sealed by the serializer is signed from its body's text and the spans of its keys: runs
// of pairs go out whole, a key's later values only into the body, the signer's own parameters
// replace the form's. Signed through the step, each form must give the body that the form
// encoder and the canonical-string builder give.
TEST(SignerV2Test, SealedFormsSignAsTheEncoderSays) {
  auto signer = std::make_shared<const signer::v2::Signer>(signer::v2::SignerOptions{}, FixedNow);
  // In the second case N holds "2", "1 1" and "": the string to sign takes just N=2, while the
  // body must carry all three. The other cases move repeated keys, and the signer's own, to the
  // start, the middle and the end of the sorted form.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> added;  // in order, Add
  } cases[] = {
      {"one run", {{"Action", "RunInstances"}, {"Version", "3.0"}, {"ImageId", "1"}}},
      {"several values amid a run",
       {{"A", "1"}, {"N", "2"}, {"N", "1 1"}, {"N", ""}, {"Z", "z"}, {"B", "b+"}}},
      {"several values first and last", {{"A", "1"}, {"A", "2"}, {"Z", "1"}, {"Z", "2"}}},
      {"the signer's keys in the form",
       {{"AccessKeyId", "other"},
        {"Signature", "old"},
        {"Signature", "older"},
        {"SignatureA", "3"},
        {"Timestamp", "old"},
        {"B", "x"},
        {"U", "y"}}},
      {"after every parameter of the signer", {{"Zone", "a b"}, {"Zulu", "~"}}},
      {"empty keys and values", {{"", ""}, {"e", ""}, {"", "v"}}},
  };
  for (const auto& c : cases) {
    auto enc = std::make_shared<form::Encoded>();
    for (const auto& [k, v] : c.added) enc->values.Add(k, v);
    // Comes after the last Add, since it derives the body from the values, and that body is what
    // the request is built with below.
    enc->Seal();
    const middleware::Step signing =
        signer::v2::SignHTTPRequestMiddleware(Keys("AKID", "SECRET"), signer, false).AsStep();
    // The signing step with the serializer's form in the call, as the pipeline has it.
    const middleware::Step with_form{"SigningSealed",
                                     [&](Call& call, const middleware::Next& next) -> Status {
                                       // Set just before the signing step is called by hand, so
                                       // the form is there when that step looks for it. The step
                                       // gets a pointer to const, which leaves `values` fit for
                                       // building the expected form afterwards.
                                       call.values.Set(middleware::keys::kRequestForm,
                                                       std::shared_ptr<const form::Encoded>(enc));
                                       return signing.handle(call, next);
                                     }};
    auto out = RunSigning(with_form, ComputingRequest(enc->body));
    ASSERT_TRUE(out.status) << c.name;
    const HttpRequest& sent = out.sent;

    form::Values want = enc->values;
    want.Set("AccessKeyId", "AKID");
    want.Set("SignatureMethod", "HmacSHA256");
    want.Set("SignatureVersion", "2");
    want.Set("Timestamp", "2024-03-05T06:07:08Z");
    want.Del("Signature");
    // The sent request supplies the method, host and path; the parameters come from `want`.
    want.Set("Signature", Base64Encode(HmacSha256("SECRET", signer::v2::StringToSign(sent, want))));
    EXPECT_EQ(sent.Body, want.Encode()) << c.name;
    EXPECT_EQ(sent.ContentLength, static_cast<std::int64_t>(sent.Body.size())) << c.name;
  }
}

// An empty path is signed as "/", the host keeps its port, and a blank becomes %20, not the + used
// in the body. Keys sort by byte, so Zeta comes before action, and of the two AccessKeyId values
// just the first is signed.
TEST(SignerV2Test, CanonicalStringRules) {
  HttpRequest req = ComputingRequest("");
  req.Path.clear();
  req.Host = "h:8443";
  form::Values f;
  f.Add("action", "x");
  f.Add("Zeta", "a b");
  f.Add("AccessKeyId", "1");
  f.Add("AccessKeyId", "2");
  EXPECT_EQ(signer::v2::StringToSign(req, f), "POST\nh:8443\n/\nAccessKeyId=1&Zeta=a%20b&action=x");
}

// Separates two outcomes: missing or anonymous credentials let the request through unsigned, while
// empty keys, a malformed body or a foreign signer type stop it.
TEST(SignerV2Test, StepFailuresAndUnsignedClients) {
  auto signer = std::make_shared<const signer::v2::Signer>(signer::v2::SignerOptions{}, FixedNow);
  const HttpRequest req = ComputingRequest("Action=DescribeInstances");
  {
    auto out = RunSigning(
        signer::v2::SignHTTPRequestMiddleware(Keys("", "S"), signer, false).AsStep(), req);
    ASSERT_FALSE(out.status);
    // The failed step must not have passed the call on, so nothing reached the send handler.
    EXPECT_FALSE(out.reached);
    EXPECT_EQ(out.status.error().message(),
              "failed to sign request: failed to retrieve credentials: static credentials are "
              "empty");
  }
  for (auto provider : {std::shared_ptr<const CredentialsProvider>(),
                        std::shared_ptr<const CredentialsProvider>(
                            std::make_shared<const AnonymousCredentials>())}) {
    auto out =
        RunSigning(signer::v2::SignHTTPRequestMiddleware(provider, signer, true).AsStep(), req);
    ASSERT_TRUE(out.status);
    // The body is unchanged down to the byte, with none of the signer's parameters added.
    EXPECT_EQ(out.sent.Body, "Action=DescribeInstances");
  }
  {
    HttpRequest bad = req;
    // %zz is not a valid escape, and with no stored form the signer has to parse this body, so the
    // error comes from signing and not from the credentials.
    bad.Body = "a=%zz";
    auto out = RunSigning(
        signer::v2::SignHTTPRequestMiddleware(Keys("A", "S"), signer, false).AsStep(), bad);
    ASSERT_FALSE(out.status);
    EXPECT_TRUE(out.status.error().message().starts_with(
        "failed to sign request: failed to sign http request, "));
  }
  {
    // Its SignHTTP would report success, so a failure here shows that the step turned the signer
    // away because of its type.
    struct Other : signer::v2::HTTPSigner {
      Status SignHTTP(const Context&, const Credentials&, const HttpRequest&,
                      const std::vector<signer::v2::SignerOptionFn>&) const override {
        return {};
      }
    };
    auto out = RunSigning(
        signer::v2::SignHTTPRequestMiddleware(Keys("A", "S"), std::make_shared<Other>(), false)
            .AsStep(),
        req);
    ASSERT_FALSE(out.status);
    EXPECT_TRUE(out.status.error().message().starts_with(
        "failed to sign request: unexpected singner type *"));
  }
}

// The v3 signature goes into a header and leaves the form alone. The second half signs a different
// method, path and body under the same date and expects the same header, so of these the date
// alone counts.
TEST(SignerV3Test, KnownAnswerAndDateHandling) {
  auto signer = std::make_shared<const signer::v3::Signer>(signer::v3::SignerOptions{}, FixedNow);
  auto logger = std::make_shared<CaptureLogger>();
  HttpRequest req;
  ASSERT_TRUE(req.SetURL("https://dns.skelvane.cloud"));
  // The result is compared as a list with one element, so this old value must be replaced and not
  // merely joined by a new one.
  req.Header.Set("X-Ulmix-Authorization", "stale");
  auto out = RunSigning(
      signer::v3::SignHTTPRequestMiddleware(Keys("AKID", "SECRET"), signer, true).AsStep(), req,
      logger);
  ASSERT_TRUE(out.status);
  EXPECT_EQ(out.sent.Header.Get("Date").value(), "Tue, 05 Mar 2024 06:07:08 GMT");
  // Computed independently with Python's hmac and base64.
  EXPECT_EQ(
      out.sent.Header.Values("X-Ulmix-Authorization"),
      (std::vector<std::string_view>{"ULMIX3-HTTPS UlmixAccessKeyId=AKID,Algorithm=HmacSHA256,"
                                     "Signature=qoinWPCxQ/+zvQhMZY4GbKKRZ0AFEADoq5e5JtahYS4="}));
  // The URL has no path, and the request still leaves with "/".
  EXPECT_EQ(out.sent.Path, "/");
  ASSERT_EQ(logger->entries.size(), 1u);
  EXPECT_EQ(logger->entries[0].find("qoinWPCxQ"), std::string::npos);

  // A Date already set is kept and signed, whatever the method, path and body.
  HttpRequest dated;
  ASSERT_TRUE(dated.SetURL("https://dns.skelvane.cloud/2012-12-12N2013-12-16/hostedzone"));
  dated.Method = "POST";
  dated.Body = "<x/>";
  // The same second that FixedNow yields for the first request, which is why the two signatures
  // can be compared.
  dated.Header.Set("Date", "Tue, 05 Mar 2024 06:07:08 GMT");
  auto again = RunSigning(
      signer::v3::SignHTTPRequestMiddleware(Keys("AKID", "SECRET"), signer, false).AsStep(), dated);
  EXPECT_EQ(again.sent.Header.Get("X-Ulmix-Authorization"),
            out.sent.Header.Get("X-Ulmix-Authorization"));

  // With no provider the step passes the request on without an authorization header, as in v2.
  auto unsigned_out =
      RunSigning(signer::v3::SignHTTPRequestMiddleware(nullptr, signer, false).AsStep(), dated);
  EXPECT_FALSE(unsigned_out.sent.Header.Has("X-Ulmix-Authorization"));
}

// The access key is sensitive like the secret: signing logs and logged authorization headers
// show it masked; the request itself carries it.
TEST(SignerV3Test, LogsMaskTheAccessKey) {
  auto signer = std::make_shared<const signer::v3::Signer>(signer::v3::SignerOptions{}, FixedNow);
  auto logger = std::make_shared<CaptureLogger>();
  HttpRequest req;
  ASSERT_TRUE(req.SetURL("https://dns.skelvane.cloud"));
  auto out = RunSigning(
      signer::v3::SignHTTPRequestMiddleware(Keys("AKID", "SECRET"), signer, true).AsStep(), req,
      logger);
  ASSERT_TRUE(out.status);
  ASSERT_EQ(logger->entries.size(), 1u);
  // Looks for the bare key anywhere in the entry, while the next check makes sure the field is
  // still shown, with its value masked.
  EXPECT_EQ(logger->entries[0].find("AKID"), std::string::npos) << logger->entries[0];
  EXPECT_NE(logger->entries[0].find("UlmixAccessKeyId=****,"), std::string::npos);

  const std::string dump = middleware::DumpRequest(out.sent, false);
  EXPECT_NE(dump.find("X-Ulmix-Authorization: ULMIX3-HTTPS UlmixAccessKeyId=****,Algorithm="
                      "HmacSHA256,Signature=****\r\n"),
            std::string::npos)
      << dump;
  // A copy given a second kind of authorization header. Just the key in front of the first slash
  // of Credential is masked; the date, region and service after it stay readable.
  HttpRequest v4 = out.sent;
  v4.Header.Set("Authorization",
                "AWS4-HMAC-SHA256 Credential=AKID/20240305/jp-east-1/rdb/aws4_request, "
                "SignedHeaders=host, Signature=abc");
  EXPECT_NE(middleware::DumpRequest(v4, false).find(
                "Authorization: AWS4-HMAC-SHA256 Credential=****/20240305/"
                "jp-east-1/rdb/aws4_request, SignedHeaders=host, "
                "Signature=****\r\n"),
            std::string::npos)
      << middleware::DumpRequest(v4, false);
}

// NewConfig accepts any strings. An ID or a secret that is empty shows up as an error when
// Retrieve is called, and one empty half is enough.
TEST(ConfigTest, NewConfigAndStaticCredentials) {
  Config cfg = NewConfig("AK", "SK", "jp-east-1");
  EXPECT_EQ(cfg.Region, "jp-east-1");
  EXPECT_TRUE(cfg.ConfigurationSources.empty());
  EXPECT_EQ(cfg.ClientLogMode, 0u);
  auto creds = cfg.Credentials->Retrieve(Context::Background());
  ASSERT_TRUE(creds.has_value());
  EXPECT_EQ(creds->AccessKeyID, "AK");
  EXPECT_EQ(creds->SecretAccessKey, "SK");
  EXPECT_EQ(creds->Source, "");
  EXPECT_FALSE(creds->CanExpire);
  for (auto [ak, sk] : {std::pair{"", "SK"}, std::pair{"AK", ""}}) {
    auto empty = NewConfig(ak, sk, "r").Credentials->Retrieve(Context::Background());
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "static credentials are empty");
  }
}

TEST(ConfigTest, StandardErrorLoggerPrefixesAndStamps) {
  std::vector<std::string> lines;
  // The sink copies each entry, since a string_view need not stay valid after the call.
  stdlog::SetSink([&](std::string_view e) { lines.emplace_back(e); });
  NewConfig("", "", "").Logger->Logf("WARN", "count 5");
  NewConfig("", "", "").Logger->Logf("", "plain\n");
  // Must happen before the test ends: the sink holds a reference to the local `lines`, and a later
  // log entry would write to a vector that is gone.
  stdlog::SetSink({});
  ASSERT_EQ(lines.size(), 2u);
  // "SDK 2026/12/16 19:40:10 WARN count 5\n"
  EXPECT_TRUE(lines[0].starts_with("SDK ")) << lines[0];
  // The time changes from run to run, so the length is compared and not the text: 4 for the
  // prefix, 19 for the stamp, 1 for the blank and 13 for the message, 37 in all.
  EXPECT_EQ(lines[0].size(), std::string("SDK 2026/12/16 19:40:10 WARN count 5\n").size());
  EXPECT_TRUE(lines[0].ends_with(" WARN count 5\n"));
  // No classification adds nothing, and a message's own newline is not doubled.
  EXPECT_EQ(lines[1].size(), std::string("SDK 2026/12/16 19:40:10 plain\n").size());
  // Together with the length of 30, this rules out both a second newline and an extra blank where
  // the classification would stand.
  EXPECT_TRUE(lines[1].ends_with(" plain\n"));
}

}  // namespace
}  // namespace skelvane::sdk
