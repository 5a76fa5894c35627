// The REST pipeline builders through the generated clients of the fixture's REST-XML service
// (header signature) and REST-JSON service (Signature Version 4): the exact requests they send
// and how they read answers and error documents, with a stand-in HTTP client.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/signer_v4.h"
#include "sdk/runtime/strings.h"
#include "sdk/skelvane/credentials.h"
#include "tests/codegen/fixture/restjson/api_client.h"
#include "tests/codegen/fixture/restjson/types/runners.h"
#include "tests/codegen/fixture/restxml/api_client.h"
#include "tests/codegen/fixture/restxml/types/zones.h"
#include "tests/sdk/canned_http_test.h"

namespace skelvane::sdk {
namespace {

namespace mw = middleware;

using FakeHttp = testing::CannedHttp;
using testing::Answer;

// Joins logged messages into one string, one line each, so a test can search the whole log with a
// single find. The classification is dropped, so checks here cannot tell a request entry from a
// response entry. Logf is const in the interface, which is why both members are mutable.
class CaptureLogger final : public Logger {
 public:
  void Logf(std::string_view, std::string_view message) const override {
    std::lock_guard lock(mu_);
    text += std::string(message) + "\n";
  }
  // Tests read this directly, without the mutex that Logf takes for its appends. Read it after the
  // client call has returned, not while a call may still be logging.
  mutable std::string text;

 private:
  mutable std::mutex mu_;
};

// The fixed key pair behind BaseOptions. The signature checks depend on these exact values:
// "SECRET" is written out again in the HMAC check of CreateZone, and "AKID" in the expected
// authorization texts, so change them together. No session token is set; the test that needs one
// builds its own credentials.
Credentials Keys() {
  Credentials keys;
  keys.AccessKeyID = "AKID";
  keys.SecretAccessKey = "SECRET";
  return keys;
}

// A resolver that answers one URL, so the tests see the path join on an endpoint path.
class FixedResolver final : public client::EndpointResolver {
 public:
  explicit FixedResolver(std::string url) : url_(std::move(url)) {}
  // Ignores the resolver options and hands the caller's region back as the signing region. That is
  // how "jp-east-1" from BaseOptions can reach the credential scope that
  // CreateRunnerBodyAndSignatureV4 looks for.
  Result<ResolvedEndpoint> ResolveEndpoint(std::string_view region,
                                           const client::EndpointResolverOptions&) const override {
    ResolvedEndpoint ep;
    ep.URL = url_;
    ep.SigningRegion = std::string(region);
    return ep;
  }

 private:
  std::string url_;
};

// Works for both generated Options types because they share these field names. Callers can still
// change the returned options before building a client, as the tests that add a logger or a stack
// hook do.
template <class O>
O BaseOptions(const std::shared_ptr<FakeHttp>& http, std::string endpoint = "") {
  O o;
  o.Region = "jp-east-1";
  o.Credentials = std::make_shared<StaticCredentialsProvider>(Keys());
  // The client and the test share this one object: the test sets the answer on it before a call
  // and reads the recorded requests from it afterwards.
  o.HTTPClient = http;
  // With no retries, an error answer in the tables comes back as the call's result, and the retry
  // header reads "attempt=1; max=1".
  o.Retryer = NopRetryer();
  // An empty endpoint leaves the options' own resolver in place. The two tests that only list the
  // pipeline steps use this, as their calls stop before a request is sent.
  if (!endpoint.empty()) o.EndpointResolver = std::make_shared<FixedResolver>(endpoint);
  return o;
}

std::string Header(const HttpRequest& req, std::string_view name) {
  return std::string(req.Header.Get(name).value_or("<none>"));
}

std::string ErrorText(const Error& e) {
  return e.message();
}

// ---- REST-XML ----

class RestXml : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so the list of sent requests starts empty.
  // Within a test it keeps growing, also across several clients, since each client made below
  // shares this object.
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  zones::Client Client(std::string endpoint = "https://zones.example") {
    auto o = BaseOptions<zones::Options>(http, std::move(endpoint));
    return zones::Client::New(o);
  }
};

TEST_F(RestXml, CreateZoneRequestBodyAndHeaderSignature) {
  http->answer = Answer(201, "");
  zones::CreateZoneInput in;
  in.Name = "example.com.";
  // Covers the three characters &, " and ' in element text; the expected body has them as &amp;,
  // &#34; and &#39;.
  in.CallerReference = "ref&\"1\"'";
  // The tab must come out as the reference &#x9;, and the lone byte FF, which is not valid UTF-8,
  // as the replacement character EF BF BD.
  in.Config = zones::RequestZoneConfig{.Comment = "a<b\tc\xff", .Private = true};
  in.Values = std::vector<zones::RequestValue>{{.Value = "1.2.3.4"}, {.Value = "5.6.7.8"}};
  in.Tags = std::vector<std::string>{"t1", "t2"};
  // A negative number is sent as it stands, as <TTL>-1</TTL>.
  in.Ttl = -1;
  // Set but empty: the expected body has no element for it.
  in.Kind = "";
  // The endpoint has a path of its own, so the URL check below also covers the join: "/base"
  // followed by "/2012-12-12/zone".
  ASSERT_TRUE(Client("https://zones.example/base").CreateZone(Context::Background(), &in));
  ASSERT_EQ(http->sent.size(), 1u);
  const HttpRequest& req = http->sent[0];
  EXPECT_EQ(req.Method, "POST");
  EXPECT_EQ(req.URL(), "https://zones.example/base/2012-12-12/zone");
  EXPECT_EQ(Header(req, "Content-Type"), "application/xml");
  // Members in the byte order of their names, whatever the record declares; the flattened list
  // repeats its element, the other one wraps its entries.
  EXPECT_EQ(req.Body,
            "<CreateZoneRequest xmlns=\"https://zones.example/doc/2012-12-12/\">"
            "<CallerReference>ref&amp;&#34;1&#34;&#39;</CallerReference>"
            "<ZoneConfig><Comment>a&lt;b&#x9;c\xEF\xBF\xBD</Comment><Private>true</Private>"
            "</ZoneConfig><Name>example.com.</Name><Tags><Tag>t1</Tag><Tag>t2</Tag></Tags>"
            "<TTL>-1</TTL><Values><Value>1.2.3.4</Value></Values><Values><Value>5.6.7.8</Value>"
            "</Values></CreateZoneRequest>");
  // The length counts bytes after escaping. The replacement character alone adds three, so a count
  // taken from the input text would be wrong.
  EXPECT_EQ(req.ContentLength, static_cast<std::int64_t>(req.Body.size()));
  // The header signature: an HMAC of the Date header alone.
  const std::string date = Header(req, "Date");
  ASSERT_NE(date, "<none>");
  // The date changes with each run, so the expected signature is computed from the Date header
  // that was really sent instead of being written out.
  EXPECT_EQ(Header(req, "X-Ulmix-Authorization"),
            "ULMIX3-HTTPS UlmixAccessKeyId=AKID,Algorithm=HmacSHA256,Signature=" +
                Base64Encode(HmacSha256("SECRET", date)));
  EXPECT_NE(Header(req, "User-Agent").find("api/zones/0.1.0"), std::string::npos);
  EXPECT_NE(Header(req, "Amz-Sdk-Invocation-Id"), "<none>");
  EXPECT_EQ(Header(req, "Amz-Sdk-Request"), "attempt=1; max=1");
}

// Sends four requests against one canned answer and then checks them in order by index, so a call
// added in the middle shifts the indexes below.
TEST_F(RestXml, LabelsQueriesHeadersAndRawPayloads) {
  http->answer = Answer(200, "");
  // The trailing slash must not double: the paths checked below begin with a single "/".
  const zones::Client client = Client("https://zones.example/");
  const auto ctx = Context::Background();

  zones::GetZoneInput get;
  // An ordinary label is one path segment. Its slash must be escaped, so "a/b c" is sent as
  // "a%2Fb%20c", while Path keeps the plain text.
  get.ZoneID = "a/b c";
  ASSERT_TRUE(client.GetZone(ctx, &get));
  zones::ListRecordsInput list;
  list.ZoneID = "z1";
  list.Name = "www example";
  // Zero is a set value, not an absent one, so the query must carry "maxitems=0".
  list.MaxItems = 0;
  list.Types = std::vector<std::string>{"A", "AAAA"};
  ASSERT_TRUE(client.ListRecords(ctx, &list));
  zones::PutFileInput put;
  // Compare with ZoneID above: here the slashes stay and only the space is escaped, giving
  // "/files/dir/sub/f%20x.txt".
  put.Key = "dir/sub/f x.txt";
  put.Body = "hello <raw>";
  // A map entry becomes a header of its own, with the key after a fixed prefix: "Owner" is sent as
  // "X-Meta-Owner: me".
  put.Meta = std::map<std::string, std::string>{{"Owner", "me"}};
  ASSERT_TRUE(client.PutFile(ctx, &put));
  // The first PutFile left ContentType unset and is expected to send "text/plain". This second
  // call shows that a value from the caller replaces it, even when there is no body.
  put.ContentType = "text/markdown";
  put.Body.reset();
  ASSERT_TRUE(client.PutFile(ctx, &put));

  ASSERT_EQ(http->sent.size(), 4u);
  const HttpRequest& g = http->sent[0];
  EXPECT_EQ(g.Method, "GET");
  EXPECT_EQ(g.Path, "/2012-12-12/zone/a/b c");
  EXPECT_EQ(g.EscapedPath(), "/2012-12-12/zone/a%2Fb%20c");
  EXPECT_EQ(g.Body, "");
  EXPECT_EQ(Header(g, "Content-Type"), "<none>");
  const HttpRequest& l = http->sent[1];
  EXPECT_EQ(l.EscapedPath(), "/2012-12-12/zone/z1/rrset");
  // Keys are sorted, a list repeats its key in list order, and a space becomes "+", not the "%20"
  // used in paths. No input member sets x-id; it comes with the operation.
  EXPECT_EQ(l.RawQuery, "maxitems=0&name=www+example&type=A&type=AAAA&x-id=ListRecords");
  const HttpRequest& p = http->sent[2];
  EXPECT_EQ(p.Method, "PUT");
  EXPECT_EQ(p.EscapedPath(), "/files/dir/sub/f%20x.txt");  // a greedy label keeps its slashes
  EXPECT_EQ(p.Body, "hello <raw>");
  EXPECT_EQ(Header(p, "Content-Type"), "text/plain");
  EXPECT_EQ(Header(p, "X-Meta-Owner"), "me");
  EXPECT_EQ(Header(http->sent[3], "Content-Type"), "text/markdown");
  EXPECT_EQ(http->sent[3].Body, "");
}

// Two inputs fail at different steps. An empty ZoneID counts as present, passes validation and is
// refused by the serializer, as it would leave a hole in the path; an input without ZoneID is
// refused by validation.
TEST_F(RestXml, EmptyLabelFailsBeforeSending) {
  zones::GetZoneInput in;
  in.ZoneID = "";
  auto out = Client().GetZone(Context::Background(), &in);
  ASSERT_FALSE(out);
  EXPECT_EQ(ErrorText(out.error()),
            "operation error zones: GetZone, serialization failed: serialization failed: "
            "input member ZoneID must not be empty");
  auto absent = Client().GetZone(Context::Background());
  ASSERT_FALSE(absent);
  EXPECT_NE(ErrorText(absent.error()).find("missing required field, GetZoneInput.ZoneID."),
            std::string::npos);
  // Neither call may reach the HTTP client. This is what shows that the errors came from the
  // client's own steps and not from an answer.
  EXPECT_TRUE(http->sent.empty());
}

TEST_F(RestXml, DecodesHeadersStatusAndBodies) {
  const auto ctx = Context::Background();
  // The element names differ in case from the members (zone, ID, NAME) and the root has a
  // namespace, yet they must match. The Zone inside Unknown must not: if it were picked up, Id
  // would read "other" instead of "z1". The spaces around the Location value are trimmed.
  http->answer = Answer(201,
                        "<?xml version=\"1.0\"?><CreateZoneResponse xmlns=\"urn:x\">"
                        "<zone><ID>z1</ID><NAME>n</NAME><RecordCount>3</RecordCount>"
                        "<Config><Comment></Comment></Config></zone>"
                        "<Unknown><Zone><Id>other</Id></Zone></Unknown></CreateZoneResponse>",
                        {{"Location", " /zone/z1 "}});
  zones::CreateZoneInput in;
  in.Name = "n";
  auto created = Client().CreateZone(ctx, &in);
  ASSERT_TRUE(created) << ErrorText(created.error());
  EXPECT_EQ(created->Status, 201);
  EXPECT_EQ(created->Location, "/zone/z1");
  ASSERT_TRUE(created->Zone);
  EXPECT_EQ(created->Zone->Id, "z1");
  EXPECT_EQ(created->Zone->Name, "n");
  EXPECT_EQ(created->Zone->RecordCount, 3);
  ASSERT_TRUE(created->Zone->Config);
  EXPECT_EQ(created->Zone->Config->Comment, "");  // present and empty

  // Repeated wrappers collect their entries; an empty entry is an empty text; a missing
  // element leaves its member absent.
  http->answer = Answer(200,
                        "<R><NameServers><NameServer>a</NameServer></NameServers>"
                        "<nameservers><NameServer>b</NameServer><NameServer/></nameservers></R>");
  zones::GetZoneInput get;
  get.ZoneID = "z1";
  auto zone = Client().GetZone(ctx, &get);
  ASSERT_TRUE(zone);
  // The answer has no Zone element, so the member stays absent instead of becoming an empty
  // record.
  EXPECT_FALSE(zone->Zone);
  EXPECT_EQ(zone->NameServers, (std::vector<std::string>{"a", "b", ""}));

  http->answer =
      Answer(200, "raw <bytes>",
             {{"X-Meta-Owner", "me"}, {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}});
  // This output takes the body as raw text, so "<bytes>" must come back untouched and not be read
  // as markup.
  zones::GetFileInput file;
  file.Key = "k";
  auto got = Client().GetFile(ctx, &file);
  ASSERT_TRUE(got) << ErrorText(got.error());
  EXPECT_EQ(got->Body, "raw <bytes>");
  // The prefix is cut from the header name, and Last-Modified, which lacks it, must not appear in
  // the map.
  EXPECT_EQ(got->Meta, (std::map<std::string, std::string>{{"Owner", "me"}}));
  ASSERT_TRUE(got->Modified);
  // 16729 days after 1970-01-01 is 1445385600, and 07:28:00 adds 26880, which gives 1445412480.
  EXPECT_EQ(got->Modified->Instant.Seconds, 1445412480);

  zones::PutFileInput put;
  put.Key = "k";
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit integer holds, so a narrower
  // Size would fail here. The quotes belong to the ETag value and are kept.
  http->answer = Answer(200, "", {{"ETag", "\"e1\""}, {"X-Size", "4294967296"}});
  auto stored = Client().PutFile(ctx, &put);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ETag, "\"e1\"");
  EXPECT_EQ(stored->Size, 4294967296LL);
  // Digits followed by other text are no number. The call must fail although the status is 200,
  // instead of returning 12.
  http->answer = Answer(200, "", {{"X-Size", "12 KB"}});
  auto bad = Client().PutFile(ctx, &put);
  ASSERT_FALSE(bad);
  EXPECT_NE(
      ErrorText(bad.error())
          .find("deserialization failed, failed to decode response with invalid Http bindings"),
      std::string::npos)
      << ErrorText(bad.error());
}

TEST_F(RestXml, ErrorDocumentsAndStatuses) {
  // Each row is one GetZone answer that has to fail. An error document makes the call fail even
  // with status 200, and without a body the code comes from the status. A document that cannot be
  // read to its end gives no API error at all.
  const struct {
    const char* what;
    int status;
    const char* body;
    const char* code;  // API error code, or "" when the error is no API error
    const char* text;  // a part of the call's error text
  } cases[] = {
      {"wrapped document", 404,
       "<ErrorResponse><Error><Code>NoSuchZone</Code><Message>gone</Message></Error>"
       "<RequestId>rid-1</RequestId></ErrorResponse>",
       "NoSuchZone",
       "operation error zones: GetZone, https response error StatusCode: 404, RequestID: rid-1, "
       "api error NoSuchZone: gone"},
      {"bare Error root", 403,
       "<Error><Code>AccessDenied</Code><Message>no</Message><RequestId>rid-2</RequestId>"
       "</Error>",
       "AccessDenied", "RequestID: rid-2, api error AccessDenied: no"},
      {"no body: the status text", 404, "", "NotFound", "api error NotFound: Not Found"},
      {"unknown status without a body", 418, "", "UnknownError",
       "StatusCode: 418, RequestID: , api error UnknownError: UnknownError"},
      {"a redirect status is an error", 304, "", "NotModified", "StatusCode: 304"},
      {"code without message", 400, "<Error><Code>Bad</Code></Error>", "Bad",
       "api error Bad: UnknownError"},
      {"cut-off document", 500, "<Error><Code>Inter", "", "StatusCode: 500"},
      {"error document on a success", 200,
       "<Error><Code>SlowDown</Code><Message>later</Message></Error>", "SlowDown",
       "StatusCode: 200, RequestID: , api error SlowDown: later"},
      {"bad integer in a success body", 200,
       "<R><Zone><RecordCount>4294967296</RecordCount></Zone></R>", "",
       "deserialization failed, failed to decode response body"},
  };
  for (const auto& c : cases) {
    http->answer = Answer(c.status, c.body);
    zones::GetZoneInput in;
    in.ZoneID = "z";
    auto out = Client().GetZone(Context::Background(), &in);
    ASSERT_FALSE(out) << c.what;
    const ApiError* api = errors::as<ApiError>(out.error());
    // The first character decides: an empty code means that no ApiError may be found in the error,
    // not that its code is empty.
    if (*c.code) {
      ASSERT_TRUE(api) << c.what << ": " << ErrorText(out.error());
      EXPECT_EQ(api->Code, c.code) << c.what;
    } else {
      EXPECT_FALSE(api) << c.what;
    }
    EXPECT_NE(ErrorText(out.error()).find(c.text), std::string::npos)
        << c.what << ": " << ErrorText(out.error());
  }
  // An answer without members to fill reads nothing, but still knows the error document.
  zones::DeleteZoneInput del;
  del.ZoneID = "z";
  http->answer = Answer(204, "");
  EXPECT_TRUE(Client().DeleteZone(Context::Background(), &del));
  // DeleteZone succeeds on the empty 204 above, yet must still look into a body that arrives with
  // a success status.
  http->answer = Answer(200, "<Error><Code>Busy</Code></Error>");
  auto busy = Client().DeleteZone(Context::Background(), &del);
  ASSERT_FALSE(busy);
  ASSERT_TRUE(errors::as<ApiError>(busy.error()));
  EXPECT_EQ(errors::as<ApiError>(busy.error())->Code, "Busy");
}

// Records the step names of each phase from inside a stack hook. The order matters for anyone
// adding a step: signing, for instance, has to come after the headers and the length are set.
TEST_F(RestXml, PipelineSteps) {
  // The hook is copied into the options and from there into the client, so it shares the list
  // through a pointer; each copy writes to the same one.
  auto phases = std::make_shared<std::vector<std::vector<std::string>>>();
  auto o = BaseOptions<zones::Options>(http);
  o.APIOptions.push_back([phases](mw::Stack& stack) -> Status {
    for (auto p : {mw::Phase::kInitialize, mw::Phase::kSerialize, mw::Phase::kBuild,
                   mw::Phase::kFinalize, mw::Phase::kDeserialize}) {
      phases->push_back(stack.List(p));
    }
    // The error ends the call once the lists are taken, so it needs neither a valid input nor an
    // endpoint.
    return std::unexpected(errors::New("stop"));
  });
  ASSERT_FALSE(zones::Client::New(o).GetZone(Context::Background()));
  using V = std::vector<std::string>;
  // The call would also fail for its missing input, so the failure alone proves little. Five lists
  // show that the hook ran exactly once; a second run would leave ten. The indexes below follow
  // the order of the loop in the hook.
  ASSERT_EQ(phases->size(), 5u);
  EXPECT_EQ((*phases)[0], (V{"RegisterServiceMetadata", "SetLogger", "OperationInputValidation"}));
  EXPECT_EQ((*phases)[1], (V{"ResolveEndpoint", "OperationSerializer"}));
  EXPECT_EQ((*phases)[2], (V{"ClientRequestID", "ComputeContentLength", "UserAgent"}));
  // Signing comes after Retry, so the steps from there on can run again for each attempt, with a
  // fresh signature.
  EXPECT_EQ((*phases)[3], (V{"Retry", "RetryMetricsHeader", "Signing"}));
}

// ---- REST-JSON ----

class RestJson : public ::testing::Test {
 protected:
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  builds::Client Client(std::string endpoint = "https://builds.example") {
    auto o = BaseOptions<builds::Options>(http, std::move(endpoint));
    return builds::Client::New(o);
  }
};

// "20240102T030405Z" as a time.
SysTime AmzDate(const std::string& s) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 2024 is stored as 124 and "01" as 0.
  tm.tm_year = std::stoi(s.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(s.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(s.substr(6, 2));
  tm.tm_hour = std::stoi(s.substr(9, 2));
  tm.tm_min = std::stoi(s.substr(11, 2));
  tm.tm_sec = std::stoi(s.substr(13, 2));
  // timegm reads the fields as UTC. mktime would take them as local time, and the request signed
  // again would then carry another date and signature.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST_F(RestJson, CreateRunnerBodyAndSignatureV4) {
  http->answer = Answer(200, "{}");
  builds::CreateRunnerInput in;
  in.RunnerName = "r1";
  in.Description = "q\"b\\ \n\x01 <&> \xC3\xA9 \xE2\x80\xA8 \xff";
  // Zero and the empty NetworkId below are set values and have to appear in the body; members left
  // unset must not.
  in.DiskSize = 0;
  in.InitialPassword = "pw";
  in.InstanceType = "small";
  in.Network = builds::RequestNetwork{.PrivateAddress = "10.0.0.1", .NetworkId = ""};
  // Sets the member to an empty list, which is sent as "tags":[]. Without this line the key would
  // be missing.
  in.Tags.emplace();
  in.Labels = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}};
  ASSERT_TRUE(Client().CreateRunner(Context::Background(), &in));
  ASSERT_EQ(http->sent.size(), 1u);
  const HttpRequest& req = http->sent[0];
  EXPECT_EQ(req.Method, "POST");
  EXPECT_EQ(req.URL(), "https://builds.example/v1/runners");
  EXPECT_EQ(Header(req, "Content-Type"), "application/json");
  // Keys in the byte order of the member names ("networkConfig" is Network's key).
  EXPECT_EQ(req.Body,
            R"({"description":"q\"b\\ \n\u0001 <&> )"
            "\xC3\xA9"
            R"( \u2028 \ufffd","diskSize":0,"initialPassword":"pw","instanceType":"small",)"
            R"("labels":{"a":"1","b":"2"},"networkConfig":{"networkId":"","privateAddress":)"
            R"("10.0.0.1"},"runnerName":"r1","tags":[]})");

  // The signature covers the body's hash: signing the request again at its own time gives the
  // same Authorization.
  const std::string auth = Header(req, "Authorization");
  ASSERT_TRUE(auth.starts_with("AWS4-HMAC-SHA256 Credential=AKID/")) << auth;
  EXPECT_NE(auth.find("/jp-east-1/builds/aws4_request"), std::string::npos) << auth;
  // Works on a copy, so the recorded request and its Authorization stay available for the
  // comparison.
  HttpRequest again = req;
  // Puts the copy back to how it was before signing, so that the header compared at the end can
  // only come from the call below.
  again.Header.Del("Authorization");
  // Key pair, body hash, service, region and time all enter the signature, so each has to equal
  // what the client used. The time is read back from X-Amz-Date, since the current time may
  // already be a second later.
  ASSERT_TRUE(v4::Signer().SignHTTP(Context::Background(), Keys(), again,
                                    HexEncode(Sha256(req.Body)), "builds", "jp-east-1",
                                    AmzDate(Header(req, "X-Amz-Date")), {}));
  EXPECT_EQ(Header(again, "Authorization"), auth);
}

TEST_F(RestJson, PathsQueriesAndHeaders) {
  http->answer = Answer(200, "");
  // Here the endpoint has both a path and a trailing slash; "/base/" and "/v1/runners" must join
  // as "/base/v1/runners".
  const builds::Client client = Client("https://builds.example/base/");
  const auto ctx = Context::Background();
  builds::RebootRunnerInput reboot;
  reboot.RunnerName = "r/1 x";
  ASSERT_TRUE(client.RebootRunner(ctx, &reboot));
  // Called without an input: nothing is required, and the query must then be empty.
  ASSERT_TRUE(client.ListRunners(ctx));
  builds::ListRunnersInput list;
  // The list is deliberately out of order: its values keep their order (ids=b&ids=a), while the
  // query keys themselves are sorted.
  list.Ids = std::vector<std::string>{"b", "a"};
  list.MaxResults = 5;
  list.NextToken = "t:1 2";
  ASSERT_TRUE(client.ListRunners(ctx, &list));
  builds::GetMetricsInput metrics;
  metrics.RunnerName = "r";
  metrics.MetricsName = "cpu";
  metrics.StartTime = "2024-01-01 00:00";
  // Set but empty, so the query keeps the key as "endTime=". An absent member would leave no key.
  metrics.EndTime = "";
  metrics.Trace = "t-1";
  ASSERT_TRUE(client.GetMetrics(ctx, &metrics));

  ASSERT_EQ(http->sent.size(), 4u);
  const HttpRequest& r = http->sent[0];
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Path, "/base/v1/runners/r/1 x:reboot");
  EXPECT_EQ(r.EscapedPath(), "/base/v1/runners/r%2F1%20x:reboot");  // the action suffix as written
  EXPECT_EQ(r.Body, "");
  EXPECT_EQ(Header(r, "Content-Type"), "<none>");
  EXPECT_EQ(http->sent[1].Method, "GET");
  EXPECT_EQ(http->sent[1].EscapedPath(), "/base/v1/runners");
  EXPECT_EQ(http->sent[1].RawQuery, "");
  EXPECT_EQ(http->sent[2].RawQuery, "ids=b&ids=a&maxResults=5&nextToken=t%3A1+2");
  const HttpRequest& m = http->sent[3];
  EXPECT_EQ(m.EscapedPath(), "/base/v1/runners/r/metrics/cpu");
  EXPECT_EQ(m.RawQuery, "endTime=&startTime=2024-01-01+00%3A00");
  EXPECT_EQ(Header(m, "X-Trace"), "t-1");

  // Labels are bound in the byte order of their member names.
  metrics.MetricsName = "";
  auto out = client.GetMetrics(ctx, &metrics);
  ASSERT_FALSE(out);
  EXPECT_NE(ErrorText(out.error()).find("input member MetricsName must not be empty"),
            std::string::npos);
  // Still four: the refused call sent nothing.
  EXPECT_EQ(http->sent.size(), 4u);
}

TEST_F(RestJson, DecodesOutputsAndErrorDocuments) {
  const auto ctx = Context::Background();
  builds::GetRunnerInput get;
  get.RunnerName = "r";
  // Keys match exactly; unknown ones are skipped; what follows the first value is not read.
  http->answer = Answer(200, R"({"runner":{"runnerName":"r","diskSize":20,"createdAt":)"
                             R"("2024-01-02T03:04:05Z","networkConfig":{"networkId":"n"},)"
                             R"("Status":"ignored","unknown":[1,{"x":2}]}} trailing <text>)");
  auto runner = Client().GetRunner(ctx, &get);
  ASSERT_TRUE(runner) << ErrorText(runner.error());
  ASSERT_TRUE(runner->Runner);
  EXPECT_EQ(runner->Runner->RunnerName, "r");
  EXPECT_EQ(runner->Runner->DiskSize, 20);
  EXPECT_FALSE(runner->Runner->Status);  // keys match exactly
  ASSERT_TRUE(runner->Runner->Network);
  EXPECT_EQ(runner->Runner->Network->NetworkId, "n");
  ASSERT_TRUE(runner->Runner->CreatedAt);

  builds::GetMetricsInput metrics;
  metrics.RunnerName = "r";
  metrics.MetricsName = "cpu";
  // The null entry still counts as an element, hence a size of 2 below. RequestCount is filled
  // from the header and Status from the HTTP status, not from the body.
  http->answer = Answer(202, R"({"metrics":[{"name":"cpu","values":[1.5,2]},null]})",
                        {{"X-Request-Count", "7"}});
  auto m = Client().GetMetrics(ctx, &metrics);
  ASSERT_TRUE(m) << ErrorText(m.error());
  EXPECT_EQ(m->Status, 202);
  EXPECT_EQ(m->RequestCount, 7);
  ASSERT_EQ(m->Metrics->size(), 2u);
  EXPECT_EQ((*m->Metrics)[0].Values, (std::vector<double>{1.5, 2}));

  // Each row is one GetRunner answer that has to fail. A code in the body wins over the header's,
  // and codes lose their namespace and their ":" detail. In the last row, 4294967318 is 2 to the
  // power 32 plus 22, so a silent cut to 32 bits would pass as a disk size of 22.
  const struct {
    const char* what;
    int status;
    const char* body;
    std::vector<Headers::Entry> headers;
    const char* code;  // "" when no API error
    const char* text;
  } cases[] = {
      {"header code, body message",
       400,
       R"({"message":"m"})",
       {{"X-Amzn-ErrorType", "HdrCode:detail"}},
       "HdrCode",
       "api error HdrCode: m"},
      {"body code wins, cleaned twice",
       400,
       R"({"Code":"a#b#c","MESSAGE":"m"})",
       {{"X-Amzn-ErrorType", "H"}},
       "c",
       "api error c: m"},
      {"type with a namespace, more after it",
       404,
       R"({"__type":"ns#NotFound","message":"gone"} {"code":"Other"})",
       {},
       "NotFound",
       "StatusCode: 404, RequestID: , api error NotFound: gone"},
      {"nothing at all", 500, "", {}, "UnknownError", "api error UnknownError: UnknownError"},
      {"code that is no text",
       400,
       R"({"code":3})",
       {},
       "",
       "deserialization failed, failed to decode response body"},
      {"an HTML page",
       502,
       "<html>bad gateway</html>",
       {},
       "",
       "deserialization failed, failed to decode response body"},
      {"error document on a success",
       200,
       R"({"code":"Busy","message":"later"})",
       {},
       "Busy",
       "StatusCode: 200, RequestID: , api error Busy: later"},
      {"success body of the wrong kind",
       200,
       R"("busy")",
       {},
       "",
       "failed to decode response body with invalid JSON, unexpected JSON type busy"},
      {"success body that is no JSON",
       200,
       "<html/>",
       {},
       "",
       "deserialization failed, failed to decode response body"},
      {"integer out of range",
       200,
       R"({"runner":{"diskSize":4294967318}})",
       {},
       "",
       "failed to decode response body with invalid JSON"},
  };
  for (const auto& c : cases) {
    http->answer = Answer(c.status, c.body, c.headers);
    auto out = Client().GetRunner(ctx, &get);
    ASSERT_FALSE(out) << c.what;
    const ApiError* api = errors::as<ApiError>(out.error());
    if (*c.code) {
      ASSERT_TRUE(api) << c.what << ": " << ErrorText(out.error());
      EXPECT_EQ(api->Code, c.code) << c.what;
    } else {
      EXPECT_FALSE(api) << c.what;
      // Where no API error can be read, the error has to keep the received body. These bodies hold
      // no masked values, so the snapshot equals them exactly.
      const auto* des = errors::as<DeserializationError>(out.error());
      ASSERT_TRUE(des) << c.what;
      EXPECT_EQ(des->Snapshot, c.body) << c.what;
    }
    EXPECT_NE(ErrorText(out.error()).find(c.text), std::string::npos)
        << c.what << ": " << ErrorText(out.error());
  }

  builds::DeleteRunnerInput del;
  del.RunnerName = "r";
  http->answer = Answer(204, "");
  EXPECT_TRUE(Client().DeleteRunner(ctx, &del));
  // A JSON null is accepted as an answer without members, unlike the bare string "busy" in the
  // table, which is an error.
  http->answer = Answer(200, "null");
  EXPECT_TRUE(Client().GetRunner(ctx, &get));
}

TEST_F(RestJson, SecretsAreMaskedInTheLog) {
  auto logger = std::make_shared<CaptureLogger>();
  auto o = BaseOptions<builds::Options>(http, "https://builds.example");
  o.Logger = logger;
  // Both bodies have to be logged, or the searches for the two hidden values would pass on a log
  // that never held them.
  o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  http->answer = Answer(200, R"({"runner":{"runnerName":"r","token":"tok-secret"}})");
  builds::CreateRunnerInput in;
  in.RunnerName = "r";
  in.InitialPassword = "pw-secret";
  auto out = builds::Client::New(o).CreateRunner(Context::Background(), &in);
  ASSERT_TRUE(out);
  // Masking applies to the log; the caller still receives the real token.
  EXPECT_EQ(out->Runner->Token, "tok-secret");
  EXPECT_EQ(logger->text.find("pw-secret"), std::string::npos) << logger->text;
  EXPECT_EQ(logger->text.find("tok-secret"), std::string::npos) << logger->text;
  // Shows that the body was logged and that ordinary members stay readable, so the two checks
  // above mean something.
  EXPECT_NE(logger->text.find("\"runnerName\":\"r\""), std::string::npos) << logger->text;

  // An error answer that echoes the password outside a JSON string, or is no JSON at all: the
  // snapshot the error keeps is masked as the log is.
  for (const std::string body : {R"({"message":"bad", pw-secret})", "pw-secret refused"}) {
    http->answer = Answer(400, body);
    auto failed = builds::Client::New(o).CreateRunner(Context::Background(), &in);
    ASSERT_FALSE(failed) << body;
    const auto* des = errors::as<DeserializationError>(failed.error());
    ASSERT_TRUE(des) << body << ": " << ErrorText(failed.error());
    EXPECT_EQ(des->Snapshot.find("pw-secret"), std::string::npos) << des->Snapshot;
    // The mask has to be there, which shows that the text was kept with the password replaced and
    // not simply dropped.
    EXPECT_NE(des->Snapshot.find("****"), std::string::npos) << des->Snapshot;
    EXPECT_EQ(ErrorText(failed.error()).find("pw-secret"), std::string::npos);
  }
  // The same logger served all three calls, so this also covers what was logged for the two error
  // answers.
  EXPECT_EQ(logger->text.find("pw-secret"), std::string::npos) << logger->text;
}

// A read's pause after an answer whose JSON error type quotes the call's access key or session
// token (after its namespace, before its ":" detail, as the code is read from it) logs the code
// with the credential masked.
TEST_F(RestJson, ThePausesOfAReadShowNoCredential) {
  Credentials keys;
  keys.AccessKeyID = "AKIDJSON9";
  keys.SecretAccessKey = "SECRET";
  keys.SessionToken = "tok+JSON";
  // The second form quotes the token as it is and the third with its "+" percent-encoded as %2B;
  // masking the plain form alone would let the third through.
  for (const std::string type : {"com.example#Server.Unavailable.AKIDJSON9:detail",
                                 "Server.Unavailable.tok+JSON", "Server.Unavailable.tok%2BJSON"}) {
    SCOPED_TRACE(type);
    // The HTTP client is shared by the passes. Without clearing, the count would not start at 1,
    // the first answer would already be the success, and no pause would be logged.
    http->sent.clear();
    // The request is already recorded when this runs, so a size of 1 means the first one. The
    // first gets the 503 and the next the runner. The lambda refers to this pass's type and is
    // replaced at the start of the next pass.
    http->reply = [&](const HttpRequest&) {
      return http->sent.size() == 1
                 ? Answer(503, R"({"__type":")" + type + R"(","message":"busy"})")
                 : Answer(200, R"({"runner":{"runnerName":"r"}})");
    };
    auto logger = std::make_shared<CaptureLogger>();
    auto o = BaseOptions<builds::Options>(http, "https://builds.example");
    o.Credentials = std::make_shared<StaticCredentialsProvider>(keys);
    o.Logger = logger;
    builds::GetRunnerInput get;
    get.RunnerName = "r";
    ASSERT_TRUE(builds::Client::New(o).GetRunner(
        Context::Background().WithTimeout(std::chrono::minutes(1)), &get));
    // The second request comes although BaseOptions turns the retryer off: a read has a repeat of
    // its own.
    ASSERT_EQ(http->sent.size(), 2u);
    EXPECT_NE(logger->text.find("the answer was HTTP 503 Server.Unavailable.****: reading again"),
              std::string::npos)
        << logger->text;
    // Looks for all three forms in each pass, not just for the one that this pass quoted.
    for (const char* secret : {"AKIDJSON9", "tok+JSON", "tok%2BJSON"}) {
      EXPECT_EQ(logger->text.find(secret), std::string::npos) << secret << " in " << logger->text;
    }
  }
}

TEST_F(RestJson, PayloadHashBeforeTheUserAgent) {
  auto phases = std::make_shared<std::vector<std::string>>();
  auto o = BaseOptions<builds::Options>(http);
  // Lists the build steps and then ends the call, as in the REST-XML test.
  o.APIOptions.push_back([phases](mw::Stack& stack) -> Status {
    *phases = stack.List(mw::Phase::kBuild);
    return std::unexpected(errors::New("stop"));
  });
  ASSERT_FALSE(builds::Client::New(o).ListRunners(Context::Background()));
  // Compared with the REST-XML list there is one step more, the payload hash that Signature
  // Version 4 signs. The header signature covers the date alone and needs none.
  EXPECT_EQ(*phases, (std::vector<std::string>{"ClientRequestID", "ComputeContentLength",
                                               "ComputePayloadHash", "UserAgent"}));
}

}  // namespace
}  // namespace skelvane::sdk
