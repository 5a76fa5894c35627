// The request's own credentials quoted back by an answer: the signature, the access key ID and the
// session token that each service's signer put on the request, in every spelling an answer may
// give them, through each place a user may paste into a public tracker (the error, its advice, the
// answer's bytes the error keeps, the log). (The storage step's Signature Version 4a, which no
// operation of the client reaches, hands its values over in the storage routing test.)
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "sdk/runtime/form.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/keypairs.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/firewallgroups.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/dns/types/hostedzones.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/types/dbinstances.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/types/buckets.h"
#include "sdk/skelvane/config.h"
#include "sdk/skelvane/credentials.h"
#include "tests/provider/skelvane/scripted_cloud.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/environment_test.h"

namespace skelvane::provider {
namespace echoed_credentials_test {

// The keys every call here signs with; the token and the signatures hold "+", "/" and "=".
constexpr std::string_view kAccessKey = "AKIDEXAMPLE7Q4Z";
constexpr std::string_view kSecretKey = "wJalrXUtnFEMI/K7MDENG";
constexpr std::string_view kToken = "FQoGZXIvYXdzE+Hk/7q+tok=";
// The proxy the transport would take, and its user information.
constexpr std::string_view kProxyUser = "svc:Proxy-Pa55/w0rd";

// The signature the request carries, read here on our own: the "Signature" field of its
// authorization header, or its query's or form body's "Signature" parameter, decoded.
std::string SignatureOf(const sdk::HttpRequest& req) {
  static const std::regex kField("Signature=([^,&\\s]+)");
  std::smatch m;
  for (const char* header : {"Authorization", "X-Ulmix-Authorization"}) {
    const std::string value(req.Header.Get(header).value_or(""));
    if (std::regex_search(value, m, kField)) return m[1];
  }
  for (const std::string& text : {req.RawQuery, req.Body}) {
    if (std::regex_search(text, m, kField)) {
      return sdk::form::Unescape(m[1].str()).value_or(m[1].str());
    }
  }
  return {};
}

enum class Kind { kXml, kJson };

// A service whose client signs its own way, and a read through that client.
struct Service {
  const char* name;       // and its signer
  const char* signed_as;  // how the request's authorization header starts ("": none)
  Kind kind;
  std::function<std::optional<sdk::Error>(const sdk::Config&)> call;
  // Its error document with `code` and `message` (written in the document's kind already), and
  // `extra`: members or elements of the document beside them.
  std::function<std::string(std::string_view code, std::string_view message,
                            std::string_view extra)>
      document;
};

template <class Out>
std::optional<sdk::Error> ErrorOf(const sdk::Result<Out>& out) {
  return out ? std::nullopt : std::optional<sdk::Error>(out.error());
}

const Context kCtx = Context::Background();

std::string QueryDocument(std::string_view code, std::string_view message, std::string_view extra) {
  return fmt::format(
      "<ErrorResponse><Error><Type>Sender</Type><Code>{}</Code><Message>{}</Message>{}</Error>"
      "<RequestId>r-1</RequestId></ErrorResponse>",
      code, message, extra);
}
std::string StorageDocument(std::string_view code, std::string_view message,
                            std::string_view extra) {
  return fmt::format(
      "<Error><Code>{}</Code><Message>{}</Message>{}<RequestId>r-1</RequestId><HostId>h-1</HostId>"
      "</Error>",
      code, message, extra);
}

const Service kServices[] = {
    {"computing (query signature)", "", Kind::kXml,
     [](const sdk::Config& cfg) {
       sdk::computing::DescribeKeyPairsInput in;
       return ErrorOf(sdk::computing::Client::NewFromConfig(cfg).DescribeKeyPairs(kCtx, &in));
     },
     [](std::string_view code, std::string_view message, std::string_view extra) {
       return fmt::format(
           "<Response><Errors><Error><Code>Client.{}</Code><Message>{}</Message>{}</Error>"
           "</Errors><RequestID>r-1</RequestID></Response>",
           code, message, extra);
     }},
    {"dns (date header signature)", "ULMIX3-HTTPS ", Kind::kXml,
     [](const sdk::Config& cfg) {
       return ErrorOf(sdk::dns::Client::NewFromConfig(cfg).ListHostedZones(kCtx, nullptr, {}));
     },
     QueryDocument},
    {"rdb (signature version 4, query)", "AWS4-HMAC-SHA256 ", Kind::kXml,
     [](const sdk::Config& cfg) {
       return ErrorOf(sdk::rdb::Client::NewFromConfig(cfg).DescribeDBInstances(kCtx, nullptr, {}));
     },
     QueryDocument},
    {"devops (signature version 4, JSON)", "AWS4-HMAC-SHA256 ", Kind::kJson,
     [](const sdk::Config& cfg) {
       return ErrorOf(
           sdk::devops::Client::NewFromConfig(cfg).ListFirewallGroups(kCtx, nullptr, {}));
     },
     [](std::string_view code, std::string_view message, std::string_view extra) {
       return fmt::format(R"({{"code":"{}","message":"{}"{}}})", code, message, extra);
     }},
    {"storage (signature version 4)", "AWS4-HMAC-SHA256 ", Kind::kXml,
     [](const sdk::Config& cfg) {
       const sdk::storage::GetServiceInput in;
       return ErrorOf(sdk::storage::Client::NewFromConfig(cfg).GetService(kCtx, &in));
     },
     StorageDocument},
};

// The ways an answer may write a credential: as it is, in its own kind's references or escapes
// (every byte), and %-encoded as a query or form carries it (either case of hex digits).
enum class Spelling { kAsItIs, kEscaped, kPercent, kPercentLower };

std::string Spelled(std::string_view value, Spelling spelling, Kind kind) {
  switch (spelling) {
    case Spelling::kAsItIs:
      return std::string(value);
    case Spelling::kEscaped: {
      std::string out;
      for (const unsigned char c : value) {
        out += kind == Kind::kXml ? fmt::format("&#{};", c) : fmt::format("\\u{:04x}", c);
      }
      return out;
    }
    case Spelling::kPercent:
      return sdk::form::Escape(value);
    case Spelling::kPercentLower: {
      std::string out = sdk::form::Escape(value);
      for (std::size_t p = out.find('%'); p != std::string::npos; p = out.find('%', p + 1)) {
        for (std::size_t k = p + 1; k < p + 3 && k < out.size(); ++k) {
          out[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[k])));
        }
      }
      return out;
    }
  }
  return {};
}

// What an answer says of the request's credentials: a message that quotes them, or elements (or
// members) of its error document that carry them; its code. `{s}`, `{k}`, `{t}` and `{p}` stand
// for the signature, the access key ID, the session token and the proxy's user information as the
// row spells them.
struct Quote {
  const char* name;
  const char* code;
  const char* message;
  const char* elements;  // XML elements of the document ("" when none)
  const char* members;   // JSON members of the document
  // What else the answer holds that must not show (signing values that are not the request's).
  std::vector<std::string_view> hidden = {};
};
const Quote kQuotes[] = {
    {"a message quoting the signature", "SignatureDoesNotMatch",
     "The request signature {s} does not match the signature you provided.", "", ""},
    {"a quoted signature field", "SignatureDoesNotMatch",
     "Credential=x/2026, Signature=\"{s}\" was not accepted", "", ""},
    {"a signature header line", "SignatureDoesNotMatch", "Signature: {s}", "", ""},
    {"a message quoting the access key", "InvalidAccessKeyId", "The access key {k} does not exist.",
     "", ""},
    {"an expired token quoted", "ExpiredToken",
     "The security token {t} included in the request is expired", "", ""},
    {"the signature check's document", "SignatureDoesNotMatch",
     "The request signature we calculated does not match the signature you provided.",
     "<AccessKeyId>{k}</AccessKeyId><SignatureProvided>{s}</SignatureProvided><StringToSign>"
     "AWS4-HMAC-SHA256\n20261219T100000Z\n20261219/jp-east-1/s3/aws4_request\n0123</StringToSign>"
     "<CanonicalRequest>GET\n/\n\nhost:h\nx-amz-security-token:{t}\n\nhost;x-amz-security-token"
     "\n0123</CanonicalRequest>",
     R"(,"accessKeyId":"{k}","signatureProvided":"{s}","securityToken":"{t}")"},
    {"a proxy's page quoting its user", "AuthFailure", "Proxy-Authorization for {p} refused", "",
     ""},
    {"the computing answer's own elements", "AuthFailure", "The request was refused.",
     "<AccessKeyId>{k}</AccessKeyId><Signature>{s}</Signature>",
     R"(,"AccessKeyId":"{k}","Signature":"{s}")"},
    // Masked by their names, whatever they hold.
    {"signing elements that hold the server's own values",
     "SignatureDoesNotMatch",
     "The request was refused.",
     "<Signature>SrvSig-0123456789</Signature><SignatureProvided>SrvSig-9876543210"
     "</SignatureProvided><AWSAccessKeyId>SrvKey-0123</AWSAccessKeyId><CanonicalRequestBytes>47 45 "
     "54 0a 2f</CanonicalRequestBytes>",
     R"(,"Signature":"SrvSig-0123456789","AWSAccessKeyId":"SrvKey-0123")",
     {"SrvSig-0123456789", "SrvSig-9876543210", "SrvKey-0123", "47 45 54 0a 2f"}},
};

std::string Filled(std::string_view text, const std::string& s, const std::string& k,
                   const std::string& t, const std::string& p) {
  return fmt::format(fmt::runtime(text), fmt::arg("s", s), fmt::arg("k", k), fmt::arg("t", t),
                     fmt::arg("p", p));
}

// Each credential (and the user information of the proxy the transport would take) is quoted by
// every service, in every spelling, as its error document's message
// or members and as a page that carries no error document (a proxy's HTML, a gateway's line of
// text): neither the error, its advice, the answer's bytes it keeps nor the log shows it, in any
// spelling, and the mask stands where it stood.
TEST(EchoedCredentials, MaskedByValueInTheErrorTheAdviceTheKeptBodyAndTheLog) {
  const sdk::testing::ScopedEnvironment proxy(
      {"https_proxy", "all_proxy", "ALL_PROXY"},
      {{"HTTPS_PROXY", "http://" + std::string(kProxyUser) + "@proxy.example:3128"}});
  for (const Service& service : kServices) {
    for (const Quote& quote : kQuotes) {
      for (const Spelling spelling :
           {Spelling::kAsItIs, Spelling::kEscaped, Spelling::kPercent, Spelling::kPercentLower}) {
        for (const bool page : {false, true}) {
          SCOPED_TRACE(fmt::format("{}: {}, spelling {}, {}", service.name, quote.name,
                                   static_cast<int>(spelling), page ? "a page" : "its document"));
          std::string signature, authorization;
          const auto http = std::make_shared<testing::ScriptedHttp>();
          http->Otherwise([&](const sdk::HttpRequest& req) -> sdk::Result<sdk::HttpResponse> {
            signature = SignatureOf(req);
            authorization = req.Header.Get("Authorization")
                                .value_or(req.Header.Get("X-Ulmix-Authorization").value_or(""));
            const auto fill = [&](std::string_view text) {
              return Filled(text, Spelled(signature, spelling, service.kind),
                            Spelled(kAccessKey, spelling, service.kind),
                            Spelled(kToken, spelling, service.kind),
                            Spelled(kProxyUser, spelling, service.kind));
            };
            sdk::HttpResponse r;
            // A JSON document's message escapes its quotes.
            std::string text = quote.message;
            for (std::size_t q = text.find('"');
                 !page && service.kind == Kind::kJson && q != std::string::npos;
                 q = text.find('"', q + 2)) {
              text.insert(q, "\\");
            }
            const std::string message = fill(text);
            const std::string extra =
                fill(service.kind == Kind::kXml ? quote.elements : quote.members);
            if (page) {
              r.StatusCode = 503;
              r.Body = service.kind == Kind::kXml
                           ? "<html><body><h1>503 Service Unavailable</h1><p>" + message + extra +
                                 "</p></body></html>"
                           : "503 upstream said: " + message + extra + "\n";
            } else {
              r.StatusCode = 403;
              r.Body = service.document(quote.code, message, extra);
            }
            r.Status = std::to_string(r.StatusCode);
            return r;
          });
          const auto log = std::make_shared<sdk::testing::CaptureLogger>();
          sdk::Config cfg =
              sdk::NewConfig(std::string(kAccessKey), std::string(kSecretKey), "jp-east-1");
          sdk::Credentials keys;
          keys.AccessKeyID = kAccessKey;
          keys.SecretAccessKey = kSecretKey;
          keys.SessionToken = kToken;
          cfg.Credentials = std::make_shared<sdk::StaticCredentialsProvider>(keys);
          cfg.HTTPClient = http;
          cfg.Retryer = [] { return sdk::NopRetryer(); };
          cfg.Logger = log;
          cfg.ClientLogMode = sdk::LogRequestWithBody | sdk::LogResponseWithBody;
          const std::optional<sdk::Error> err = service.call(cfg);
          ASSERT_TRUE(err.has_value());
          ASSERT_FALSE(signature.empty()) << "the request carried no signature";
          ASSERT_TRUE(authorization.starts_with(service.signed_as)) << authorization;
          const schema::Diagnostics diags = ApiErrorDiag(*err, "failed reading: {}");
          ASSERT_EQ(diags.size(), 1u);
          std::string kept;
          if (const auto* resp = sdk::errors::as<sdk::ResponseError>(*err)) kept = resp->BodyStart;
          if (const auto* decode = sdk::errors::as<sdk::DeserializationError>(*err)) {
            kept += decode->Snapshot;
          }
          std::string logged;
          for (const std::string& entry : log->entries) logged += entry + "\n";
          const struct {
            const char* name;
            const std::string& text;
          } places[] = {{"the error", diags[0].summary},
                        {"the advice", diags[0].detail},
                        {"the kept body", kept},
                        {"the log", logged}};
          for (const auto& place : places) {
            for (const std::string_view other : quote.hidden) {
              EXPECT_THAT(place.text, ::testing::Not(::testing::HasSubstr(std::string(other))))
                  << place.name << " shows " << other;
            }
            for (const std::string_view value :
                 {std::string_view(signature), kAccessKey, kToken, kProxyUser}) {
              for (const Spelling s : {Spelling::kAsItIs, Spelling::kEscaped, Spelling::kPercent,
                                       Spelling::kPercentLower}) {
                const std::string spelled = Spelled(value, s, service.kind);
                EXPECT_THAT(place.text, ::testing::Not(::testing::HasSubstr(spelled)))
                    << place.name << " shows " << spelled;
              }
            }
          }
          // The mask stands where the quote stood: in the message, the page's line or the kept
          // body.
          EXPECT_THAT(diags[0].summary + diags[0].detail + kept, ::testing::HasSubstr("****"));
        }
      }
    }
  }
}

// A page that quotes a request's password of several words wraps it across a line end (the end
// and an indent where a blank stood), and the advice folds the page's blanks into one line: the
// password is masked where it stands before anything folds it, whole, and where the kept start of
// the page cuts it, so that neither the advice's line nor the error, the kept body or the log shows
// it or a part of it.
TEST(EchoedCredentials, APasswordThatAPageWrapsIsMaskedBeforeTheAdviceFoldsIt) {
  const std::string password = "p&ss w0rd!Kq7";
  const std::string filler(200, '-');
  const struct {
    const char* name;
    std::string page;
  } cases[] = {
      {"wrapped at its blank",
       "<html><body><p>refused: MasterUserPassword=p&amp;ss\n      w0rd!Kq7 is not allowed</p>"
       "</body></html>"},
      {"wrapped with a carriage return and a tab", "<p>refused p&amp;ss\r\n\tw0rd!Kq7</p>"},
      {"as a form quotes it, wrapped after its \"+\"", "<p>refused: p%26ss+\n  w0rd%21Kq7</p>"},
      {"wrapped where the kept start of the page ends",
       "<html><body><p>" + filler + " refused p&amp;ss\n" + std::string(40, ' ') +
           "w0rd!Kq7</p></body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto http = std::make_shared<testing::ScriptedHttp>();
    http->Then(503, c.page);
    const auto log = std::make_shared<sdk::testing::CaptureLogger>();
    sdk::Config cfg = sdk::NewConfig("AKIDEXAMPLE7Q4Z", "SECRET", "jp-east-1");
    cfg.HTTPClient = http;
    cfg.Retryer = [] { return sdk::NopRetryer(); };
    cfg.Logger = log;
    cfg.ClientLogMode = sdk::LogRequestWithBody | sdk::LogResponseWithBody;
    sdk::rdb::CreateDBInstanceInput in;
    in.AllocatedStorage = 20;
    in.DBInstanceClass = "db.small";
    in.DBInstanceIdentifier = "db1";
    in.Engine = "MySQL";
    in.MasterUsername = "admin";
    in.MasterUserPassword = password;
    const auto out = sdk::rdb::Client::NewFromConfig(cfg).CreateDBInstance(kCtx, &in);
    ASSERT_FALSE(out.has_value());
    const schema::Diagnostics diags = ApiErrorDiag(out.error(), "failed creating: {}");
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("without an error document"));
    std::string logged;
    for (const std::string& entry : log->entries) logged += entry + "\n";
    const auto* resp = sdk::errors::as<sdk::ResponseError>(out.error());
    ASSERT_NE(resp, nullptr);
    for (const std::string& text : {diags[0].summary, diags[0].detail, resp->BodyStart, logged}) {
      for (const char* part : {"p&ss", "p&amp;ss", "p%26ss", "w0rd", "Kq7"}) {
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(part))) << text;
      }
    }
  }
}

}  // namespace echoed_credentials_test
}  // namespace skelvane::provider
