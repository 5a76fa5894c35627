// The SSL certificate's requests, its read of three parallel calls and a fourth for the CA, and
// its failures: what the end-to-end runs cannot see (exact request members, rare answers, the
// order of the calls, the cancellation of the others at the first failure).
#include "provider/skelvane/resources/sslcertificate/sslcertificate/sslcertificate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::sslcertificate {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using Attrs = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kId = "SSL000007";
constexpr const char* kCert = "-----BEGIN CERTIFICATE-----\nMIIBcert\n-----END CERTIFICATE-----\n";
constexpr const char* kKey =
    "-----BEGIN PRIVATE KEY-----\nMIIEvSECRETKEY\n-----END PRIVATE KEY-----\n";
constexpr const char* kCA = "-----BEGIN CERTIFICATE-----\nMIIBca\n-----END CERTIFICATE-----\n";
constexpr const char* kNotFound = "Client.InvalidParameterNotFound.SslCertificate";

// A resource object with `id` and the given attributes; the others are null.
cty::Value Object(const schema::Resource& r, const std::string& id, const Attrs& attrs) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  d.SetId(id);
  return d.State();
}

// The cloud's answer per call, chosen by the request's action and file type, so that the three
// calls a read makes at once get their own answers whatever order they arrive in. A call without
// an answer waits until its context ends (a request in flight that a cancellation cuts short); a
// status of 0 breaks the connection.
class RoutedHttp final : public sdk::HttpClient {
 public:
  void On(const std::string& route, int status, std::string body) {
    routes_[route] = {status, std::move(body)};
  }
  // The next call of `route` alone gets this answer (before those of On), in the order given.
  void Next(const std::string& route, int status, std::string body) {
    next_[route].emplace_back(status, std::move(body));
  }

  sdk::Result<sdk::HttpResponse> Do(const Context& ctx, const sdk::HttpRequest& req) override {
    const std::string route = RouteOf(req.Body);
    std::pair<int, std::string> answer;
    {
      std::lock_guard lock(mu_);
      calls_.push_back(route);
      if (auto queued = next_.find(route); queued != next_.end() && !queued->second.empty()) {
        answer = std::move(queued->second.front());
        queued->second.erase(queued->second.begin());
      } else if (auto it = routes_.find(route); it != routes_.end()) {
        answer = it->second;
      } else {
        answer.first = -1;
      }
    }
    if (answer.first < 0) {
      ctx.SleepFor(std::chrono::seconds(30));
      return std::unexpected(sdk::errors::FromContext(ctx));
    }
    if (answer.first == 0) return std::unexpected(sdk::errors::New("connection reset by peer"));
    sdk::HttpResponse r;
    r.StatusCode = answer.first;
    r.Status = std::to_string(r.StatusCode);
    r.Body = std::move(answer.second);
    return r;
  }

  // The routes asked so far, in the order the requests left.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }

 private:
  // "DownloadSslCertificate/1" for a key download, the bare action otherwise.
  std::string RouteOf(const std::string& body) {
    std::lock_guard lock(mu_);
    bodies_.push_back(body);
    auto value = [&](const std::string& key) -> std::string {
      const auto at = ("&" + body).find("&" + key + "=");
      if (at == std::string::npos) return "";
      const auto start = at + key.size() + 1;
      return body.substr(start, body.find('&', start) - start);
    };
    const std::string file = value("FileType");
    return value("Action") + (file.empty() ? "" : "/" + file);
  }

  std::map<std::string, std::pair<int, std::string>> routes_;
  std::map<std::string, std::vector<std::pair<int, std::string>>> next_;
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<std::string> bodies_;
};

std::string Listing(const std::string& id, bool ca, const std::string& description = "web") {
  return Answer("DescribeSslCertificates",
                "<certsSet><item><fqdnId>" + id + "</fqdnId><fqdn>www.example.jp</fqdn>" +
                    "<caState>" + (ca ? "true" : "false") + "</caState><description>" +
                    description + "</description></item></certsSet>");
}

std::string File(const std::string& data) {
  return Answer("DownloadSslCertificate",
                "<fqdnId>" + std::string(kId) + "</fqdnId><fileData>" + data + "</fileData>");
}

// Every call answered as for a certificate that exists, with or without a CA.
void Healthy(RoutedHttp& h, bool ca) {
  h.On("DescribeSslCertificates", 200, Listing(kId, ca));
  h.On("DownloadSslCertificate/3", 200, File(kCert));
  h.On("DownloadSslCertificate/1", 200, File(kKey));
  if (ca) h.On("DownloadSslCertificate/2", 200, File(kCA));
}

TEST(SslCertificateSchema, KeyIsSensitiveAndEveryMaterialForcesANewCertificate) {
  const schema::SchemaMap m = newSchema();
  EXPECT_TRUE(m.at("key").sensitive);
  for (const char* a : {"certificate", "ca", "description", "fqdn", "fqdn_id"}) {
    EXPECT_FALSE(m.at(a).sensitive) << a;
  }
  for (const char* a : {"certificate", "key", "ca"}) EXPECT_TRUE(m.at(a).force_new) << a;
  EXPECT_FALSE(m.at("description").force_new);

  std::string jp40;
  for (int i = 0; i < 40; ++i) jp40 += "\u3042";  // 40 characters, 120 bytes
  const auto& check = m.at("description").validate_diag_func;
  EXPECT_TRUE(check(cty::StringVal(jp40), cty::Path()).empty());
  EXPECT_EQ(check(cty::StringVal(jp40 + "a"), cty::Path()).size(), 1u);
}

TEST(SslCertificateExpanders, SendAnEmptyCaAndAnEmptyDescription) {
  const schema::Resource r = New();
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()),
                         Object(r, kId, {{"certificate", "C"}, {"key", "K"}}));
  EXPECT_EQ(testing::FormBody(expandUploadSSLCertificateInput(d)), "Ca=&Certificate=C&Key=K");
  EXPECT_EQ(testing::FormBody(expandModifySSLCertificateAttributeInput(d)),
            std::string("Description.Value=&FqdnId=") + kId);
}

// The state a read starts from: the certificate as created, with an old description and CA.
cty::Value Stored(const schema::Resource& r) {
  return Object(r, kId,
                {{"certificate", kCert}, {"key", kKey}, {"ca", "old ca"}, {"description", "old"}});
}

TEST(SslCertificateRead, ThreeCallsAtOnceAndTheCaDownloadAfterThem) {
  const schema::Resource r = New();
  for (const bool ca : {false, true}) {
    SCOPED_TRACE(ca ? "with a CA" : "without a CA");
    auto http = std::make_shared<RoutedHttp>();
    Healthy(*http, ca);
    schema::ResourceData d(r, Stored(r));
    EXPECT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());

    auto calls = http->Calls();
    ASSERT_EQ(calls.size(), ca ? 4u : 3u);
    if (ca) {
      EXPECT_EQ(calls.back(), "DownloadSslCertificate/2");
    }
    calls.resize(3);
    EXPECT_THAT(calls, ::testing::UnorderedElementsAre("DescribeSslCertificates",
                                                       "DownloadSslCertificate/3",
                                                       "DownloadSslCertificate/1"));
    EXPECT_EQ(d.Id(), kId);
    EXPECT_EQ(d.GetString("fqdn_id"), kId);
    EXPECT_EQ(d.GetString("fqdn"), "www.example.jp");
    EXPECT_EQ(d.GetString("description"), "web");
    EXPECT_EQ(d.GetString("certificate"), kCert);
    EXPECT_EQ(d.GetString("key"), kKey);
    // Without a CA download the CA keeps what it had.
    EXPECT_EQ(d.GetString("ca"), ca ? kCA : "old ca");
  }
}

TEST(SslCertificateRead, GoneFailedAndPartialAnswers) {
  struct Case {
    const char* what;
    std::map<std::string, std::pair<int, std::string>> change;  // over a healthy cloud with a CA
    std::string id_after;
    std::string error;  // "" = no diagnostic
    std::string description_after = "web";
  };
  const std::string server_error = ErrorAnswer("Server.InternalError");
  const std::string not_found = ErrorAnswer(kNotFound);
  const std::vector<Case> cases = {
      {"empty list, files not found",
       {{"DescribeSslCertificates", {200, Answer("DescribeSslCertificates", "<certsSet/>")}},
        {"DownloadSslCertificate/3", {400, not_found}},
        {"DownloadSslCertificate/1", {400, not_found}}},
       "",
       "",
       "old"},
      {"answer without the list",
       {{"DescribeSslCertificates", {200, Answer("DescribeSslCertificates", "")}}},
       kId,
       "failed reading SSLCertificate: the answer holds no certsSet element",
       "old"},
      {"describe fails, downloads succeed",
       {{"DescribeSslCertificates", {400, not_found}}},
       kId,
       "failed reading SSLCertificate: operation error computing: DescribeSslCertificates",
       "old"},
      {"certificate file not found",
       {{"DownloadSslCertificate/3", {400, not_found}}},
       kId,
       "download certificate result is empty"},
      {"key file not found",
       {{"DownloadSslCertificate/1", {400, not_found}}},
       kId,
       "download private key result is empty"},
      {"certificate download fails",
       {{"DownloadSslCertificate/3", {500, server_error}}},
       kId,
       "failed downloading certificate: operation error computing: DownloadSslCertificate",
       "old"},
      {"CA file not found: the state stays as it was",
       {{"DownloadSslCertificate/2", {400, not_found}}},
       kId,
       "",
       "old"},
      {"CA download fails",
       {{"DownloadSslCertificate/2", {500, server_error}}},
       kId,
       "failed downloading certificate: operation error computing: DownloadSslCertificate",
       "old"},
      {"another certificate listed first",
       {{"DescribeSslCertificates", {200, Listing("SSL000009", false)}}},
       kId,
       "unable to find ssl certificate with in: []types.CertsSet{types.CertsSet{CaState:false, ",
       "old"},
  };
  const schema::Resource r = New();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<RoutedHttp>();
    Healthy(*http, true);
    for (const auto& [route, answer] : c.change) http->On(route, answer.first, answer.second);
    schema::ResourceData d(r, Stored(r));
    const schema::Diagnostics diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    EXPECT_EQ(d.GetString("description"), c.description_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
      EXPECT_EQ(diags[0].detail, "");
    }
  }
}

// The first failure cancels the calls still in flight: the read ends at once with that failure,
// not when the others would have answered, and its detail names the calls it cut short.
TEST(SslCertificateRead, TheFirstFailureCutsTheOtherCallsShort) {
  auto http = std::make_shared<RoutedHttp>();
  http->On("DescribeSslCertificates", 500, ErrorAnswer("Server.InternalError"));
  // Neither download is answered: both wait for their context.
  const schema::Resource r = New();
  schema::ResourceData d(r, Stored(r));
  const auto start = std::chrono::steady_clock::now();
  const schema::Diagnostics diags = read(Context::Background(), d, testing::ScriptedClient(http));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, StartsWith("failed reading SSLCertificate: "));
  EXPECT_THAT(diags[0].detail, HasSubstr("DownloadSslCertificate"));
  EXPECT_EQ(http->Calls().size(), 3u);
}

// A key download whose answer cannot be read fails the read without showing the key.
TEST(SslCertificateRead, AnUnreadableKeyAnswerKeepsTheKeyOutOfTheError) {
  auto http = std::make_shared<RoutedHttp>();
  Healthy(*http, false);
  http->On("DownloadSslCertificate/1", 200,
           "<DownloadSslCertificateResponse><fileData>" + std::string(kKey) + "<fileData>");
  const schema::Resource r = New();
  schema::ResourceData d(r, Stored(r));
  const schema::Diagnostics diags = read(Context::Background(), d, testing::ScriptedClient(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, StartsWith("failed downloading certificate: "));
  EXPECT_THAT(diags[0].summary, Not(HasSubstr("SECRETKEY")));
}

TEST(SslCertificateCreate, UploadThenDescriptionThenRead) {
  const schema::Resource r = New();
  struct Case {
    const char* what;
    std::map<std::string, std::pair<int, std::string>> change;  // over a healthy cloud
    std::string id_after;
    std::string error;
    std::vector<std::string> calls;  // the calls before the read's
  };
  const std::string uploaded =
      Answer("UploadSslCertificate", std::string("<fqdnId>") + kId + "</fqdnId>");
  const std::string modified = Answer("ModifySslCertificateAttribute", "<return>true</return>");
  const std::vector<Case> cases = {
      {"created",
       {},
       kId,
       "",
       {"DescribeSslCertificates", "UploadSslCertificate", "ModifySslCertificateAttribute"}},
      {"upload refused",
       {{"UploadSslCertificate", {400, ErrorAnswer("Client.InvalidParameterValue.Key")}}},
       "",
       "failed uploading SSLCertificate: operation error computing: UploadSslCertificate",
       {"DescribeSslCertificates", "UploadSslCertificate"}},
      // The listing after it shows nothing new: nothing is kept.
      {"upload answer lost",
       {{"UploadSslCertificate", {0, ""}}},
       "",
       "failed uploading SSLCertificate: operation error computing: UploadSslCertificate",
       {"DescribeSslCertificates", "UploadSslCertificate", "DescribeSslCertificates"}},
      {"upload answer without the ID",
       {{"UploadSslCertificate", {200, Answer("UploadSslCertificate", "<fqdn>x</fqdn>")}}},
       "",
       "failed uploading SSLCertificate: the answer holds no fqdnId element",
       {"DescribeSslCertificates", "UploadSslCertificate", "DescribeSslCertificates"}},
      {"description refused: the certificate stays",
       {{"ModifySslCertificateAttribute", {500, ErrorAnswer("Server.InternalError")}}},
       kId,
       "failed updating SSLCertificate: operation error computing: "
       "ModifySslCertificateAttribute",
       {"DescribeSslCertificates", "UploadSslCertificate", "ModifySslCertificateAttribute"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<RoutedHttp>();
    Healthy(*http, false);
    http->On("ModifySslCertificateAttribute", 200, modified);
    http->On("UploadSslCertificate", 200, uploaded);
    for (const auto& [route, answer] : c.change) http->On(route, answer.first, answer.second);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set("certificate", kCert).has_value());
    ASSERT_TRUE(d.Set("key", kKey).has_value());
    const schema::Diagnostics diags =
        create(Context::Background(), d, testing::ScriptedClient(http), testing::NewRun());
    EXPECT_EQ(d.Id(), c.id_after);
    auto calls = http->Calls();
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(calls.size(), 6u);  // and the read's three
      EXPECT_EQ(d.GetString("key"), kKey);
      // The description goes out even when none is set, as an empty value.
      EXPECT_THAT(http->Bodies()[2], HasSubstr("&Description.Value=&FqdnId=SSL000007"));
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    }
    calls.resize(std::min(calls.size(), c.calls.size()));
    EXPECT_EQ(calls, c.calls);
    for (const auto& s : diags) EXPECT_THAT(s.summary + s.detail, Not(HasSubstr("SECRETKEY")));
  }
}

// An upload whose answer is lost proves nothing (a certificate has no name, and its body and key
// show in no listing): the state keeps nothing, and the error names the uploads new since the
// listing before it that agree with it (a CA sent shows as one), each with its FQDN and validity
// and the import command, and says how to compare them; never the ordered certificate, the one
// listed before, one that another create of the run was answered with, nor the private key.
TEST(SslCertificateCreate, ALostUploadNamesTheNewUploadsToCompare) {
  const auto item = [](const std::string& id, bool upload, bool ca) {
    return "<item><fqdnId>" + id + "</fqdnId><fqdn>" + id +
           ".example.jp</fqdn><period><startDate>2030-01-02T03:04:05Z</startDate><endDate>"
           "2031-01-02T03:04:05Z</endDate></period><uploadState>" +
           (upload ? "true" : "false") + "</uploadState><caState>" + (ca ? "true" : "false") +
           "</caState></item>";
  };
  const auto listing = [](const std::string& items) {
    return Answer("DescribeSslCertificates", "<certsSet>" + items + "</certsSet>");
  };
  const schema::Resource r = New();
  for (const bool ca : {false, true}) {
    SCOPED_TRACE(ca ? "with a CA" : "without a CA");
    auto http = std::make_shared<RoutedHttp>();
    http->Next("DescribeSslCertificates", 200, listing(item("SSL000001", true, ca)));
    http->On("UploadSslCertificate", 0, "");
    // After it: the one listed before, an order, one of each CA state, and one answered to
    // another create of the run.
    http->Next("DescribeSslCertificates", 200,
               listing(item("SSL000001", true, ca) + item("SSL000002", false, ca) +
                       item("SSL000003", true, true) + item("SSL000004", true, false) +
                       item("SSL000005", true, ca)));
    testing::NewRun run;
    run.run.Answered("skelvane_ssl_certificate SSL certificate", "SSL000005");
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set("certificate", kCert).has_value());
    ASSERT_TRUE(d.Set("key", kKey).has_value());
    if (ca) {
      ASSERT_TRUE(d.Set("ca", kCA).has_value());
    }
    const auto diags = create(Context::Background(), d, testing::ScriptedClient(http), run);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(d.Id(), "");
    const std::string& detail = diags[0].detail;
    const std::string mine = ca ? "SSL000003" : "SSL000004";
    EXPECT_THAT(detail, HasSubstr("\"" + mine + "\" (FQDN \"" + mine +
                                  ".example.jp\", valid from 2030-01-02T03:04:05Z to "
                                  "2031-01-02T03:04:05Z): `terraform import <ADDRESS> " +
                                  mine + "`"));
    EXPECT_THAT(detail, HasSubstr("compare each one's FQDN and validity with those of the "
                                  "certificate this resource uploads"));
    for (const char* other : {"SSL000001", "SSL000002", "SSL000005"}) {
      EXPECT_THAT(detail, Not(HasSubstr(other)));
    }
    EXPECT_THAT(detail, Not(HasSubstr(ca ? "SSL000004" : "SSL000003")));
    EXPECT_THAT(diags[0].summary + detail, Not(HasSubstr("SECRETKEY")));
  }
}

TEST(SslCertificateUpdateAndDelete, DescriptionInPlaceAndAGoneCertificateIsDeleted) {
  const schema::Resource r = New();
  {
    auto http = std::make_shared<RoutedHttp>();
    Healthy(*http, false);
    http->On("ModifySslCertificateAttribute", 500, ErrorAnswer("Server.InternalError"));
    Attrs planned = {{"certificate", kCert}, {"key", kKey}};
    Attrs prior = planned;
    prior.emplace_back("description", "old");
    schema::ResourceData d(r, Object(r, kId, prior), Object(r, kId, planned));
    const auto diags = update(Context::Background(), d, testing::ScriptedClient(http));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, StartsWith("failed updating SSLCertificate description: "));
    EXPECT_THAT(http->Bodies()[0], HasSubstr("Description.Value=&FqdnId=SSL000007"));
  }
  struct Case {
    int status;
    std::string body;
    std::string id_after;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {200, Answer("DeleteSslCertificate", "<return>true</return>"), "", ""},
           {400, ErrorAnswer(kNotFound), "", ""},
           {500, ErrorAnswer("Server.InternalError"), kId, "failed deleting SSLCertificate: "},
       }) {
    SCOPED_TRACE(c.status);
    auto http = std::make_shared<RoutedHttp>();
    http->On("DeleteSslCertificate", c.status, c.body);
    schema::ResourceData d(r, Stored(r));
    const auto diags = del(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    ASSERT_EQ(http->Bodies().size(), 1u);
    EXPECT_THAT(http->Bodies()[0], HasSubstr("FqdnId=SSL000007"));
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::sslcertificate
