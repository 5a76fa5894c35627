// The storage client on the way out: its pipeline, exact requests (method, URL with query,
// body, content type), the headers every request carries (payload hash, identity encoding,
// the Signature Version 4 scope), input validation and endpoint resolution.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/stdlog.h"
#include "sdk/internal/apidomain.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/types/acl.h"
#include "sdk/service/storage/types/buckets.h"
#include "sdk/service/storage/types/consistency.h"
#include "sdk/service/storage/types/cors.h"
#include "sdk/service/storage/types/enums.h"
#include "sdk/service/storage/types/lifecycle.h"
#include "sdk/service/storage/types/policy.h"
#include "sdk/service/storage/types/tagging.h"
#include "sdk/service/storage/types/versioning.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/service/storage/storage_test.h"

namespace skelvane::sdk::storage {
namespace {

using test::Answer;
using test::BaseOptions;
using test::CannedHttp;
using test::Drop;
using test::EveryOperation;
using test::kCtx;

// The leading blank is part of the text, so it can follow a root name directly: "<Tagging" + ns +
// ">" gives a well-formed start tag. Each XML root expected below carries this attribute and no
// child element does.
constexpr std::string_view kNs = " xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"";

// Builds the expected host from APIDomain() instead of a literal, so the expectations follow the
// configured domain. The default region has to match the one BaseOptions picks when it gets no
// region, since the tests compare such requests with Host().
std::string Host(std::string_view region = "jp-east-1") {
  return std::string(region) + ".storage." + internal::APIDomain();
}

// Compares the step names recorded per phase with fixed lists, operation by operation. Adding,
// removing or moving a step in the client makes this test fail, and the lists here have to change
// with it.
TEST(StorageClient, PipelineStepOrder) {
  // Shared between the recorder in the options and this test, which reads the lists after each
  // call.
  auto phases = std::make_shared<std::vector<std::vector<std::string>>>();
  Options o = BaseOptions(std::make_shared<CannedHttp>());
  // The recorder has to be in the options before Client::New(o), as the client is built from them.
  o.APIOptions.push_back(sdk::testing::RecordPhases(phases));
  const Client client = Client::New(o);
  using V = std::vector<std::string>;
  // The endpoint is resolved first and adjusted by S3:UpdateEndpoint after the serializer has run.
  // That later step is where acceleration and path style are weighed against each other on a
  // request whose path already exists.
  const V serialize = {"ResolveEndpoint",         "S3:ProcessARNResource",
                       "S3:ObjectLambdaEndpoint", "OperationSerializer",
                       "S3:UpdateEndpoint",       "S3:RemoveBucketFromPathMiddleware"};
  const V build = {"ClientRequestID", "ComputeContentLength", "ComputePayloadHash",
                   "SigV4ContentSHA256Header", "UserAgent"};
  // Signing stands last, so header changes made by the finalize steps before it, such as the one
  // for Accept-Encoding, are in place when the signature is computed. It also stands inside Retry,
  // so a repeated attempt is signed again.
  const V finalize = {"DisableAcceptEncodingGzip", "Retry", "RetryMetricsHeader", "Signing"};
  const V deserialize = {"AddRawResponseToMetadata", "ErrorCloseResponseBody",
                         "CloseResponseBody",        "ResponseErrorWrapper",
                         "S3MetadataRetriever",      "OperationDeserializer",
                         "RecordResponseTiming",     "RequestResponseLogger"};
  for (const auto& c : EveryOperation("b")) {
    // The recorder writes to the same vector for each operation. Without the reset, steps of the
    // previous call would be compared with this one's lists.
    phases->clear();
    auto s = c.call(client);
    ASSERT_FALSE(s) << c.op;
    // The call is meant to fail: the bare message "stop" shows that it ended at the recorder's own
    // error and not at validation or endpoint resolution, which would put "operation error
    // storage: ..." in front.
    EXPECT_EQ(s.error().message(), "stop") << c.op;
    // GetService takes no input structure, so it has no validation step. The string_view makes
    // this a comparison of text.
    const bool listing = std::string_view(c.op) == "GetService";
    V init = {"S3Shared:ARNLookup", "RegisterServiceMetadata", "SetLogger"};
    if (!listing) init.push_back("OperationInputValidation");
    // A copy per operation, because the listing changes it. Index 5 is where OperationDeserializer
    // stands, so the insertion puts RequireBucketListing between S3MetadataRetriever (index 4) and
    // the deserializer.
    V deser = deserialize;
    // The listing alone checks that its answer holds the list.
    if (listing) deser.insert(deser.begin() + 5, "RequireBucketListing");
    // The order is fixed: serialize, build, finalize, deserialize. The initialize phase is passed
    // on its own since its list differs between operations too.
    const V tail[] = {serialize, build, finalize, deser};
    sdk::testing::ExpectPhases(*phases, init, tail, c.op);
  }
}

TEST(StorageClient, EveryRequestIsSignedForS3WithItsPayloadHash) {
  auto http = std::make_shared<CannedHttp>();
  // One answer serves all operations. It has to contain a Buckets element because GetService fails
  // on an answer without the list; what the other calls make of it does not matter, as the results
  // are dropped and just the requests are examined.
  http->answer = Answer(200, "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>");
  const Client client = Client::New(BaseOptions(http));
  for (const auto& c : EveryOperation("my-bucket")) {
    http->sent.clear();
    (void)c.call(client);
    // Exactly one request per call also shows that no attempt was repeated. The assertion guards
    // the access to sent[0] below.
    ASSERT_EQ(http->sent.size(), 1u) << c.op;
    const HttpRequest& r = http->sent[0];
    EXPECT_EQ(r.Header.Get("Accept-Encoding").value_or(""), "identity") << c.op;
    // The hash is recomputed from the body that reached the transport. For a request without a
    // body it is the SHA-256 of the empty string, not a missing header; value_or("") turns a
    // missing header into a mismatch.
    EXPECT_EQ(r.Header.Get("X-Amz-Content-Sha256").value_or(""), HexEncode(Sha256(r.Body))) << c.op;
    const std::string auth(r.Header.Get("Authorization").value_or(""));
    // The credential reads AKID/<date>/jp-east-1/s3/aws4_request. The date changes from day to
    // day, so this line checks the part before it and the next one the part after it.
    EXPECT_TRUE(auth.starts_with("AWS4-HMAC-SHA256 Credential=AKID/")) << c.op << ": " << auth;
    // The service in the signing scope is "s3", although the client reports its errors under the
    // name "storage".
    EXPECT_NE(auth.find("/jp-east-1/s3/aws4_request"), std::string::npos) << c.op;
    // SignedHeaders lists header names in lower case, so finding the name here means that the
    // payload hash is covered by the signature and not merely sent along.
    EXPECT_NE(auth.find("x-amz-content-sha256"), std::string::npos) << c.op;
    // This header belongs to the multi-region variant of the signature. Its absence, with the
    // region in the scope above, shows that plain Version 4 was used.
    EXPECT_FALSE(r.Header.Has("X-Amz-Region-Set")) << c.op;
    EXPECT_NE(std::string(r.Header.Get("User-Agent").value_or("")).find("api/storage"),
              std::string::npos)
        << c.op << ": " << r.Header.Get("User-Agent").value_or("");
    EXPECT_EQ(r.Host, Host()) << c.op;
  }
}

// Each row runs one call and gives the exact request expected from it. URLs are compared as whole
// strings, so the order of the query keys counts: they stand alphabetically, as in
// "cors=&x-id=PutBucketCors". Sub-resource keys keep their "=" although they have no value.
TEST(StorageClient, RequestsOnTheWire) {
  auto http = std::make_shared<CannedHttp>();
  // An empty body is enough for the operations here to succeed, with the exception of the listing,
  // whose row deals with that itself.
  http->answer = Answer(200, "");
  const Client client = Client::New(BaseOptions(http));
  const std::string root = "https://" + Host();
  // A std::string copy, because a string_view cannot be joined to a literal with +.
  const std::string ns(kNs);

  // 1709251201 seconds is 2024-03-01T00:00:01 UTC, and 500000000 nanoseconds add half a second.
  // The expected text is "2024-03-01T00:00:01.5Z": trailing zeros of the fraction are dropped.
  const RequestRule first{
      .ID = "expire-logs",
      .Prefix = "logs/",
      .RequestExpiration =
          RequestExpiration{.Date = shape::Timestamp{WideTime(1709251201, 500000000)}, .Days = 30},
      .RequestFilter =
          RequestFilter{.RequestAnd =
                            RequestAnd{.RequestTag = RequestTag{.Key = "k", .Value = "v"}}},
      .RequestNoncurrentVersionExpiration = RequestNoncurrentVersionExpiration{.NoncurrentDays = 7},
      .Status = "Enabled"};
  // Shows which members tell "empty" from "absent". The ID and the filter are present but empty
  // and give <ID></ID> and <Filter></Filter>; the prefix is absent and gives nothing. An empty
  // Status gives no element either, so it cannot be sent as an empty one.
  const RequestRule second{.ID = "", .RequestFilter = RequestFilter{}, .Status = ""};

  const struct {
    const char* name;
    std::function<Status()> call;
    // An empty content_type stands for a request without that header, since the loop reads a
    // missing header as "".
    std::string method, url, body, content_type;
    // Defaults to empty, so rows that expect no Content-Md5 can leave it out.
    std::vector<Headers::Entry> headers = {};
  } cases[] = {
      {"bucket created",
       [&] {
         PutBucketInput in{.Bucket = "my-bucket"};
         return Drop(client.PutBucket(kCtx, &in));
       },
       "PUT", root + "/my-bucket?x-id=PutBucket", "", ""},
      {"a name with a blank and a slash is escaped in the path sent",
       [&] {
         // The slash has to become %2F, or the name would split into two path segments. The blank
         // becomes %20 here, whereas in a query value it becomes "+", as the consistency row
         // shows.
         DeleteBucketInput in{.Bucket = "a b/c"};
         return Drop(client.DeleteBucket(kCtx, &in));
       },
       "DELETE", root + "/a%20b%2Fc?x-id=DeleteBucket", "", ""},
      {"existence check",
       [&] {
         HeadBucketInput in{.Bucket = "b"};
         return Drop(client.HeadBucket(kCtx, &in));
       },
       "HEAD", root + "/b?x-id=HeadBucket", "", ""},
      {"listing",
       [&] {
         (void)client.GetService(kCtx);  // the empty answer lacks the listing
         // The call itself fails, but its request has been sent by then. Returning success lets
         // the row pass the check on the status and go on to the comparison of the request.
         return Status{};
       },
       "GET", root + "/?x-id=GetService", "", ""},
      {"CORS rules in member order, methods flattened",
       [&] {
         // The expected element order is fixed by the encoder: AllowedHeader, AllowedOrigin,
         // ExposeHeader, ID, AllowedMethod, MaxAgeSeconds, whatever the order of the initializers.
         // Each method becomes its own AllowedMethod with no element around the list. The empty
         // ExposeHeader is sent as an empty element, while the empty method list of the third rule
         // leaves no trace. In the second origin "&" becomes &amp; and "<" becomes &lt;.
         PutBucketCorsInput in{
             .Bucket = "b",
             .CORSConfiguration = RequestCORSConfiguration{
                 .ListOfRequestCORSRule = std::vector<RequestCORSRule>{
                     {.AllowedOrigin = "*",
                      .ListOfRequestAllowedMethod = std::vector<std::string>{"GET", "PUT"}},
                     {.AllowedOrigin = "https://a&b<c",
                      .ListOfRequestAllowedMethod = std::vector<std::string>{"POST"},
                      .AllowedHeader = "h",
                      .ExposeHeader = "",
                      .ID = "r2",
                      .MaxAgeSeconds = -1},
                     {.AllowedOrigin = "o",
                      .ListOfRequestAllowedMethod = std::vector<std::string>{}}}}};
         return Drop(client.PutBucketCors(kCtx, &in));
       },
       "PUT", root + "/b?cors=&x-id=PutBucketCors",
       "<CORSConfiguration" + ns +
           "><CORSRule><AllowedOrigin>*</AllowedOrigin><AllowedMethod>GET</AllowedMethod>"
           "<AllowedMethod>PUT</AllowedMethod></CORSRule><CORSRule><AllowedHeader>h</AllowedHeader>"
           "<AllowedOrigin>https://a&amp;b&lt;c</AllowedOrigin><ExposeHeader></"
           "ExposeHeader><ID>r2</ID>"
           "<AllowedMethod>POST</AllowedMethod><MaxAgeSeconds>-1</MaxAgeSeconds></CORSRule>"
           "<CORSRule><AllowedOrigin>o</AllowedOrigin></CORSRule></CORSConfiguration>",
       "application/xml"},
      {"CORS read and delete",
       [&] {
         // Both calls add to sent and the loop reads the last entry, so the expected values
         // describe the DELETE, which has to come second.
         GetBucketCorsInput g{.Bucket = "b"};
         DeleteBucketCorsInput d{.Bucket = "b"};
         (void)client.GetBucketCors(kCtx, &g);
         return Drop(client.DeleteBucketCors(kCtx, &d));
       },
       "DELETE", root + "/b?cors=&x-id=DeleteBucketCors", "", ""},
      {"two lifecycle rules, each a Rule element, the date in UTC with its milliseconds",
       [&] {
         PutBucketLifecycleConfigurationInput in{
             .Bucket = "b",
             .LifecycleConfiguration = RequestLifecycleConfiguration{
                 .ListOfRequestRule = std::vector<RequestRule>{first, second}}};
         return Drop(client.PutBucketLifecycleConfiguration(kCtx, &in));
       },
       "PUT", root + "/b?lifecycle=&x-id=PutBucketLifecycleConfiguration",
       "<LifecycleConfiguration" + ns +
           "><Rule><ID>expire-logs</ID><Prefix>logs/</Prefix><Expiration>"
           "<Date>2024-03-01T00:00:01.5Z</Date><Days>30</Days></"
           "Expiration><Filter><And><Tag><Key>k</Key>"
           "<Value>v</Value></Tag></And></Filter><NoncurrentVersionExpiration><NoncurrentDays>7"
           "</NoncurrentDays></NoncurrentVersionExpiration><Status>Enabled</Status></"
           "Rule><Rule><ID></ID>"
           "<Filter></Filter></Rule></LifecycleConfiguration>",
       "application/xml"},
      {"an empty rule list sends the root alone",
       [&] {
         // The list is present but empty, which satisfies the required-field check. An absent list
         // is rejected, as the validation test shows.
         PutBucketLifecycleConfigurationInput in{
             .Bucket = "b",
             .LifecycleConfiguration =
                 RequestLifecycleConfiguration{.ListOfRequestRule = std::vector<RequestRule>{}}};
         return Drop(client.PutBucketLifecycleConfiguration(kCtx, &in));
       },
       "PUT", root + "/b?lifecycle=&x-id=PutBucketLifecycleConfiguration",
       "<LifecycleConfiguration" + ns + "></LifecycleConfiguration>", "application/xml"},
      {"lifecycle removed",
       [&] {
         DeleteBucketLifecycleInput in{.Bucket = "b"};
         return Drop(client.DeleteBucketLifecycle(kCtx, &in));
       },
       "DELETE", root + "/b?lifecycle=&x-id=DeleteBucketLifecycle", "", ""},
      {"two tags as two tag sets, an entry without a tag empty, the digest as given",
       [&] {
         // A tag set holds at most one tag, so three entries give three TagSet elements. The
         // second tag has no key and is sent without a Key element; the third entry has no tag and
         // becomes <TagSet></TagSet>. The digest reaches the header exactly as the caller gave it
         // and is not computed from the body.
         PutBucketTaggingInput in{.Bucket = "b",
                                  .ContentMd5 = "bWQ1",
                                  .Tagging = RequestTaggingOfPutBucketTagging{
                                      .ListOfRequestTagSet = std::vector<RequestTagSet>{
                                          {.RequestTag = RequestTag{.Key = "env", .Value = "a<b"}},
                                          {.RequestTag = RequestTag{.Value = "only"}},
                                          {}}}};
         return Drop(client.PutBucketTagging(kCtx, &in));
       },
       "PUT",
       root + "/b?tagging=&x-id=PutBucketTagging",
       "<Tagging" + ns +
           "><TagSet><Tag><Key>env</Key><Value>a&lt;b</Value></Tag></TagSet><TagSet><Tag>"
           "<Value>only</Value></Tag></TagSet><TagSet></TagSet></Tagging>",
       "application/xml",
       {{"Content-Md5", "bWQ1"}}},
      {"tagging without a document: no body, no content type, an empty digest not sent",
       [&] {
         // Only the bucket is required here, so a missing document passes validation and yields a
         // request with neither body nor content type. An empty digest counts as not given: the
         // header is left out and not sent empty.
         PutBucketTaggingInput in{.Bucket = "b", .ContentMd5 = ""};
         return Drop(client.PutBucketTagging(kCtx, &in));
       },
       "PUT", root + "/b?tagging=&x-id=PutBucketTagging", "", ""},
      {"tags read",
       [&] {
         GetBucketTaggingInput in{.Bucket = "b"};
         return Drop(client.GetBucketTagging(kCtx, &in));
       },
       "GET", root + "/b?tagging=&x-id=GetBucketTagging", "", ""},
      {"the policy byte for byte as text",
       [&] {
         // The leading blank, the line break and the two-byte UTF-8 character at the end would
         // show any trimming, reformatting or re-encoding of the policy. It is sent as plain text,
         // so nothing in it is escaped.
         PutBucketPolicyInput in{.Bucket = "b",
                                 .Policy = " {\"Version\":\"2012-10-17\"}\n\xC3\xA9"};
         return Drop(client.PutBucketPolicy(kCtx, &in));
       },
       "PUT", root + "/b?policy=&x-id=PutBucketPolicy", " {\"Version\":\"2012-10-17\"}\n\xC3\xA9",
       "text/plain"},
      {"no policy: still text/plain, empty body",
       [&] {
         // Unlike the tagging request without a document, this one keeps its content type when
         // there is nothing to send.
         PutBucketPolicyInput in{.Bucket = "b"};
         return Drop(client.PutBucketPolicy(kCtx, &in));
       },
       "PUT", root + "/b?policy=&x-id=PutBucketPolicy", "", "text/plain"},
      {"policy read",
       [&] {
         GetBucketPolicyInput in{.Bucket = "b"};
         return Drop(client.GetBucketPolicy(kCtx, &in));
       },
       "GET", root + "/b?policy=&x-id=GetBucketPolicy", "", ""},
      {"policy removed",
       [&] {
         DeleteBucketPolicyInput in{.Bucket = "b"};
         return Drop(client.DeleteBucketPolicy(kCtx, &in));
       },
       "DELETE", root + "/b?policy=&x-id=DeleteBucketPolicy", "", ""},
      {"ACL read",
       [&] {
         GetBucketACLInput in{.Bucket = "b"};
         return Drop(client.GetBucketACL(kCtx, &in));
       },
       "GET", root + "/b?acl=&x-id=GetBucketACL", "", ""},
      {"versioning suspended",
       [&] {
         PutBucketVersioningInput in{
             .Bucket = "b",
             .VersioningConfiguration = RequestVersioningConfiguration{.Status = "Suspended"}};
         return Drop(client.PutBucketVersioning(kCtx, &in));
       },
       "PUT", root + "/b?versioning=&x-id=PutBucketVersioning",
       "<VersioningConfiguration" + ns + "><Status>Suspended</Status></VersioningConfiguration>",
       "application/xml"},
      {"versioning with an empty status: the root and its end tag",
       [&] {
         // The configuration is present, so its root element is sent, but the empty Status inside
         // it is left out. This matches the empty Status of the second lifecycle rule.
         PutBucketVersioningInput in{.Bucket = "b",
                                     .VersioningConfiguration = RequestVersioningConfiguration{}};
         return Drop(client.PutBucketVersioning(kCtx, &in));
       },
       "PUT", root + "/b?versioning=&x-id=PutBucketVersioning",
       "<VersioningConfiguration" + ns + "></VersioningConfiguration>", "application/xml"},
      {"versioning read",
       [&] {
         GetBucketVersioningInput in{.Bucket = "b"};
         return Drop(client.GetBucketVersioning(kCtx, &in));
       },
       "GET", root + "/b?versioning=&x-id=GetBucketVersioning", "", ""},
      {"a consistency level outside the known ones, escaped as a query value",
       [&] {
         // The level is passed on without a check against the values listed for it. As a query
         // value it is form-encoded: "strong & all" becomes "strong+%26+all".
         PutBucketConsistencyInput in{.Bucket = "b", .XNtapSgConsistency = "strong & all"};
         return Drop(client.PutBucketConsistency(kCtx, &in));
       },
       "PUT", root + "/b?x-id=PutBucketConsistency&x-ntap-sg-consistency=strong+%26+all", "", ""},
      {"consistency read",
       [&] {
         // The read sends the key with an empty value. The key is what marks the request as a
         // consistency read, so it must not be dropped for being empty.
         GetBucketConsistencyInput in{.Bucket = "b"};
         return Drop(client.GetBucketConsistency(kCtx, &in));
       },
       "GET", root + "/b?x-id=GetBucketConsistency&x-ntap-sg-consistency=", "", ""},
  };
  for (const auto& c : cases) {
    // Leaves just this row's requests in the list, so that back() below cannot pick up one from
    // the row before.
    http->sent.clear();
    ASSERT_TRUE(c.call()) << c.name;
    // back() on an empty vector is undefined, so the row has to stop here if nothing was sent.
    ASSERT_FALSE(http->sent.empty()) << c.name;
    const HttpRequest& r = http->sent.back();
    EXPECT_EQ(r.Method, c.method) << c.name;
    EXPECT_EQ(r.URL(), c.url) << c.name;
    EXPECT_EQ(r.Body, c.body) << c.name;
    EXPECT_EQ(r.Header.Get("Content-Type").value_or(""), c.content_type) << c.name;
    // The header must be present exactly when the row lists headers. This works because
    // Content-Md5 is the one header the rows list.
    EXPECT_EQ(r.Header.Has("Content-Md5"), !c.headers.empty()) << c.name;
    for (const auto& h : c.headers) {
      EXPECT_EQ(r.Header.Get(h.name).value_or("<none>"), h.value) << c.name << ": " << h.name;
    }
  }
}

// Failures found before anything is sent. Messages are compared whole, including the count, the
// order of the entries and the final line break. Calls made without an input are reported as
// missing their required fields, just like an input with nothing set.
TEST(StorageClient, ValidationAndEmptyBucket) {
  auto http = std::make_shared<CannedHttp>();
  const Client client = Client::New(BaseOptions(http));
  const struct {
    const char* name;
    std::function<Status()> call;
    std::string message;
  } cases[] = {
      {"no input", [&] { return Drop(client.DeleteBucket(kCtx)); },
       "operation error storage: DeleteBucket, 1 validation error(s) found.\n"
       "- missing required field, DeleteBucketInput.Bucket.\n"},
      {"an empty bucket passes validation and fails in the encoder",
       [&] {
         // A required field counts as missing when it is absent, not when it is empty. The empty
         // name therefore gets past validation, and the encoder refuses it because the path needs
         // a bucket.
         PutBucketInput in{.Bucket = ""};
         return Drop(client.PutBucket(kCtx, &in));
       },
       "operation error storage: PutBucket, serialization failed: serialization failed: input "
       "member Bucket must not be empty"},
      {"CORS without input", [&] { return Drop(client.PutBucketCors(kCtx)); },
       "operation error storage: PutBucketCors, 2 validation error(s) found.\n"
       "- missing required field, PutBucketCorsInput.Bucket.\n"
       "- missing required field, PutBucketCorsInput.CORSConfiguration.\n"},
      {"CORS rules 0 and 2 without origin, rule 1 without methods",
       [&] {
         // Errors are collected over all rules and carry the zero-based index. Rule 0 has a method
         // list, though an empty one, and lacks just its origin; rule 1 has an origin but no list;
         // rule 2 has a method but no origin. That makes three entries in rule order.
         PutBucketCorsInput in{
             .Bucket = "b",
             .CORSConfiguration = RequestCORSConfiguration{
                 .ListOfRequestCORSRule = std::vector<RequestCORSRule>{
                     {.ListOfRequestAllowedMethod = std::vector<std::string>{}},
                     {.AllowedOrigin = "o"},
                     {.ListOfRequestAllowedMethod = std::vector<std::string>{"GET"}}}}};
         return Drop(client.PutBucketCors(kCtx, &in));
       },
       "operation error storage: PutBucketCors, 3 validation error(s) found.\n"
       "- missing required field, "
       "PutBucketCorsInput.CORSConfiguration.ListOfRequestCORSRule[0].AllowedOrigin.\n"
       "- missing required field, "
       "PutBucketCorsInput.CORSConfiguration.ListOfRequestCORSRule[1].ListOfRequestAllowedMethod.\n"
       "- missing required field, "
       "PutBucketCorsInput.CORSConfiguration.ListOfRequestCORSRule[2].AllowedOrigin.\n"},
      {"lifecycle without bucket, its rule list absent",
       [&] {
         // A missing bucket does not end the check: the configuration is still examined, and both
         // findings arrive in one message, the outer field first.
         PutBucketLifecycleConfigurationInput in{.LifecycleConfiguration =
                                                     RequestLifecycleConfiguration{}};
         return Drop(client.PutBucketLifecycleConfiguration(kCtx, &in));
       },
       "operation error storage: PutBucketLifecycleConfiguration, 2 validation error(s) found.\n"
       "- missing required field, PutBucketLifecycleConfigurationInput.Bucket.\n"
       "- missing required field, "
       "PutBucketLifecycleConfigurationInput.LifecycleConfiguration.ListOfRequestRule.\n"},
      {"the third rule without ID",
       [&] {
         // ID "a" and the empty ID of the second rule are both present, so index 2 is the one
         // reported. None of the rules sets a Status and no entry mentions it, so a rule may go
         // without one.
         PutBucketLifecycleConfigurationInput in{
             .Bucket = "b",
             .LifecycleConfiguration =
                 RequestLifecycleConfiguration{.ListOfRequestRule = std::vector<RequestRule>{
                                                   {.ID = "a"}, {.ID = ""}, {.Prefix = "p"}}}};
         return Drop(client.PutBucketLifecycleConfiguration(kCtx, &in));
       },
       "operation error storage: PutBucketLifecycleConfiguration, 1 validation error(s) found.\n"
       "- missing required field, "
       "PutBucketLifecycleConfigurationInput.LifecycleConfiguration.ListOfRequestRule[2].ID.\n"},
      {"consistency without bucket and level",
       [&] {
         PutBucketConsistencyInput in{};
         return Drop(client.PutBucketConsistency(kCtx, &in));
       },
       "operation error storage: PutBucketConsistency, 2 validation error(s) found.\n"
       "- missing required field, PutBucketConsistencyInput.Bucket.\n"
       "- missing required field, PutBucketConsistencyInput.XNtapSgConsistency.\n"},
      {"tagging requires the bucket alone", [&] { return Drop(client.GetBucketTagging(kCtx)); },
       "operation error storage: GetBucketTagging, 1 validation error(s) found.\n"
       "- missing required field, GetBucketTaggingInput.Bucket.\n"},
  };
  for (const auto& c : cases) {
    auto s = c.call();
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message(), c.message) << c.name;
  }
  // sent is never cleared in this test, so this covers the rows together: no failing call reached
  // the transport.
  EXPECT_TRUE(http->sent.empty());
}

// Uses GetService because it needs no input, so a row's outcome depends on the region and the
// options alone. In the FIPS row the error names "jp-east-1": the "-fips" suffix is taken off the
// region before the lookup fails.
TEST(StorageClient, EndpointResolution) {
  const struct {
    const char* name;
    std::string region;
    // May be null, for rows that keep the base options; the loop tests it before the call.
    std::function<void(Options&)> tweak;
    // Which of the two it holds is not marked. The loop compares it with the URL on success and
    // with the message on failure, so a row that ends the wrong way fails on the comparison.
    std::string url_or_error;
  } cases[] = {
      {"a listed region", "jp-east-1", nullptr,
       "https://" + Host("jp-east-1") + "/?x-id=GetService"},
      {"a region outside the pattern still resolves", "eu-central-1", nullptr,
       "https://" + Host("eu-central-1") + "/?x-id=GetService"},
      {"http when HTTPS is off", "jp-west-2",
       [](Options& o) { o.EndpointOptions.DisableHTTPS = true; },
       "http://" + Host("jp-west-2") + "/?x-id=GetService"},
      {"no region", "", nullptr,
       "operation error storage: GetService, failed to resolve service endpoint, an AWS region "
       "is required, but was not found"},
      {"a FIPS region has no endpoint", "jp-east-1-fips", nullptr,
       "operation error storage: GetService, failed to resolve service endpoint, unable to "
       "resolve endpoint for region: jp-east-1"},
      {"dual-stack has no endpoint", "jp-east-1", [](Options& o) { o.UseDualstack = true; },
       "operation error storage: GetService, failed to resolve service endpoint, unable to "
       "resolve endpoint for region: jp-east-1"},
      {"a dual-stack switch disabled in the options wins over UseDualstack", "jp-east-1",
       [](Options& o) {
         // UseDualstack alone ends in an error, as the row above shows. The explicit kDisabled in
         // the endpoint options takes precedence, so the ordinary endpoint is used.
         o.UseDualstack = true;
         o.EndpointOptions.UseDualStackEndpoint = endpoints::Switch::kDisabled;
       },
       "https://" + Host("jp-east-1") + "/?x-id=GetService"},
      {"path style and acceleration leave the request path-style", "jp-east-1",
       [](Options& o) { o.UsePathStyle = o.UseAccelerate = o.UseARNRegion = true; },
       "https://" + Host("jp-east-1") + "/?x-id=GetService"},
  };
  for (const auto& c : cases) {
    auto http = std::make_shared<CannedHttp>();
    // Has to contain the list, or GetService would fail after sending and the row would be judged
    // by the error branch.
    http->answer = Answer(200, "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>");
    Options o = BaseOptions(http, c.region);
    if (c.tweak) c.tweak(o);
    auto out = Client::New(o).GetService(kCtx);
    if (out) {
      ASSERT_EQ(http->sent.size(), 1u) << c.name;
      EXPECT_EQ(http->sent[0].URL(), c.url_or_error) << c.name;
      const std::string auth(http->sent[0].Header.Get("Authorization").value_or(""));
      // The region in the signing scope has to be the one the endpoint was resolved for, also for
      // a region outside the known pattern such as eu-central-1.
      EXPECT_NE(auth.find("/" + c.region + "/s3/"), std::string::npos) << c.name << auth;
    } else {
      EXPECT_EQ(out.error().message(), c.url_or_error) << c.name;
      // An endpoint that cannot be resolved stops the call before any request goes out.
      EXPECT_TRUE(http->sent.empty()) << c.name;
    }
  }
}

TEST(StorageClient, IgnoredAccelerationAndPathStyleAreLogged) {
  std::vector<std::string> entries;
  stdlog::SetSink([&](std::string_view e) { entries.emplace_back(e); });
  auto http = std::make_shared<CannedHttp>();
  // Suits both delete operations used below, which need no body in the answer.
  http->answer = Answer(204, "");
  const struct {
    const char* name;
    // delete_op selects DeleteBucket, which does not support acceleration; otherwise
    // DeleteBucketCors runs, which does. In the first row both options are on, yet one entry is
    // expected: acceleration has been dropped by then, so there is no conflict with path style
    // left to report.
    bool delete_op, path_style;
    std::string entry;  // "" when nothing is logged
  } cases[] = {
      {"delete ignores acceleration", true, true,
       "Transfer acceleration is not supported for the operation, ignoring UseAccelerate."},
      {"acceleration wins over path style", false, true,
       "UseAccelerate is not compatible with UsePathStyle, ignoring UsePathStyle."},
      {"acceleration alone", false, false, ""},
  };
  for (const auto& c : cases) {
    // Cleared before the client is built, so the count below includes anything logged during its
    // construction.
    entries.clear();
    http->sent.clear();
    Options o = BaseOptions(http);
    o.UseAccelerate = true;
    o.UsePathStyle = c.path_style;
    const Client client = Client::New(o);
    if (c.delete_op) {
      DeleteBucketInput in{.Bucket = "b"};
      ASSERT_TRUE(client.DeleteBucket(kCtx, &in)) << c.name;
    } else {
      DeleteBucketCorsInput in{.Bucket = "b"};
      ASSERT_TRUE(client.DeleteBucketCors(kCtx, &in)) << c.name;
    }
    if (c.entry.empty()) {
      EXPECT_TRUE(entries.empty()) << c.name;
    } else {
      ASSERT_EQ(entries.size(), 1u) << c.name;
      // Looks for the text within the entry, which leaves room for whatever the logger puts around
      // it.
      EXPECT_NE(entries[0].find(c.entry), std::string::npos) << c.name << ": " << entries[0];
    }
    // The bucket stays in the path, the host is the storage endpoint's.
    EXPECT_EQ(http->sent.at(0).Host, Host()) << c.name;
    EXPECT_TRUE(http->sent.at(0).Path.starts_with("/b")) << c.name;
  }
  stdlog::SetSink({});
}

// A configuration source answering the use-ARN-region question, or not offering it (nullopt).
class ArnRegionSource final : public ConfigurationSource {
 public:
  // Three kinds of answer can be given: nullopt for a source that does not offer the setting, an
  // error, or a SourceAnswer. In the rows below the second value of a SourceAnswer says whether
  // the source knows the setting; the first is 1 for true and 2 for false.
  explicit ArnRegionSource(std::optional<Result<SourceAnswer>> answer)
      : answer_(std::move(answer)) {}
  // Returns a copy and leaves the member as it is, so asking again gives the same answer.
  std::optional<Result<SourceAnswer>> GetS3UseARNRegion(const Context&) const override {
    return answer_;
  }

 private:
  std::optional<Result<SourceAnswer>> answer_;
};

TEST(StorageClient, UseARNRegionFromTheConfigurationSources) {
  using Answer = std::optional<Result<SourceAnswer>>;
  const struct {
    const char* name;
    // In search order. Inside this test Answer names the alias above and hides the helper function
    // of the same name. Where the first source should settle the matter with false, a second one
    // holding true follows it, so a search that went on too far would give true and fail the row.
    std::vector<Answer> sources;
    bool want;
  } cases[] = {
      {"no sources", {}, false},
      {"the first source that knows decides", {std::nullopt, SourceAnswer{1, true}}, true},
      {"a source that does not know passes the question on",
       {SourceAnswer{0, false}, SourceAnswer{1, true}},
       true},
      {"false found", {SourceAnswer{2, true}, SourceAnswer{1, true}}, false},
      {"an error ends the search and is dropped",
       {Answer(std::unexpected(errors::New("broken"))), SourceAnswer{1, true}},
       false},
  };
  // Each row starts from a fresh Config, so sources do not add up from row to row.
  for (const auto& c : cases) {
    Config cfg = NewConfig("AKID", "SECRET", "jp-east-1");
    for (const auto& a : c.sources)
      cfg.ConfigurationSources.push_back(std::make_shared<ArnRegionSource>(a));
    // The setting is looked up while the client is being made, so it can be read from the options
    // without sending a request. With no source that knows it, the result is false.
    EXPECT_EQ(Client::NewFromConfig(cfg).options().UseARNRegion, c.want) << c.name;
  }
}

// The lists are compared as vectors, so the order of the values counts as well as their text. They
// do not limit what can be sent: PutBucketConsistency passes on a level that is not among its
// values.
TEST(StorageClient, EnumerationValues) {
  using V = std::vector<shape::EnumText>;
  EXPECT_EQ(StatusOfVersioningConfigurationForPutBucketVersioning::Values(),
            (V{"Suspended", "Enabled"}));
  EXPECT_EQ(StatusOfLifecycleConfigurationForPutBucketLifecycleConfiguration::Values(),
            (V{"Enabled", "Disabled"}));
  EXPECT_EQ(XNtapSgConsistencyOfPutBucketConsistencyRequest::Values(),
            (V{"read-after-new-write", "available"}));
  EXPECT_EQ(XAmzTaggingOfInitiateMultipartUploadRequest::Values(), (V{"COPY", "REPLACE"}));
}

}  // namespace
}  // namespace skelvane::sdk::storage
