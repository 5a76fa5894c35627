// The storage client against the fake cloud over real HTTPS: every request signed with
// Signature Version 4 for "s3" and its payload hash checked there; a bucket made, configured
// (versioning, policy, CORS, two lifecycle rules, tags, consistency), read back, listed and
// deleted; objects written (streamed, again after a 503), read back into memory or into a
// writer, uploaded in parts, listed by delimiter, tagged and deleted many at a time; listings,
// versions, uploads and parts paged with the markers each answer gives; the
// service's own codes for what is missing; the keys kept out of the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/customizations/object_body.h"
#include "sdk/service/storage/customizations/storage.h"
#include "sdk/service/storage/types/acl.h"
#include "sdk/service/storage/types/buckets.h"
#include "sdk/service/storage/types/consistency.h"
#include "sdk/service/storage/types/cors.h"
#include "sdk/service/storage/types/lifecycle.h"
#include "sdk/service/storage/types/listings.h"
#include "sdk/service/storage/types/multidelete.h"
#include "sdk/service/storage/types/multipart.h"
#include "sdk/service/storage/types/object_tagging.h"
#include "sdk/service/storage/types/objects.h"
#include "sdk/service/storage/types/policy.h"
#include "sdk/service/storage/types/tagging.h"
#include "sdk/service/storage/types/versioning.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::sdk::storage {
namespace {

// Registered while statics are initialised, before main runs the tests. GoogleTest takes ownership
// of the environment, so nothing here may delete it; kEnv exists only to give the registration
// call somewhere to run.
const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new sdk::testing::FakeCloudEnvironment("storage-call"));
const Context kCtx = Context::Background();

// With a null secret the key pair comes from the environment. A secret passed in replaces only
// that half, so the access key ID stays known to the service and just the signature comes out
// wrong. Without a logger the config keeps its own log settings.
Client FakeClient(const char* secret = nullptr, std::shared_ptr<const Logger> logger = nullptr) {
  sdk::Config cfg =
      NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                secret ? secret : std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
  // One attempt per call, so an injected fault or a refused request comes straight back to the
  // test instead of being retried away. StreamedObjectsSurviveRetries needs retries and therefore
  // builds its own config.
  cfg.Retryer = [] { return NopRetryer(); };
  if (logger) {
    cfg.Logger = std::move(logger);
    // Bodies and signing are the log modes most likely to carry key material, so they are turned
    // on for the check at the end of the bucket test.
    cfg.ClientLogMode = LogRequestWithBody | LogResponseWithBody | LogSigning;
  }
  return Client::NewFromConfig(cfg);
}

// Looks for an ApiError within the error and returns its code. When there is none, the fallback
// text carries the message, so a failed comparison prints what really happened. Callers hand over
// .error() of a call they expect to fail.
std::string CodeOf(const Error& err) {
  const ApiError* api = errors::as<ApiError>(err);
  return api ? api->Code : "not an API error: " + err.message();
}

// Asks the service afresh on each call, so the answer reflects its state at that moment. A failed
// listing also returns false, but the EXPECT has by then marked the test as failed, so an
// EXPECT_FALSE(Listed(...)) cannot pass quietly on it. ASSERT is no option here, as it needs a
// function returning void.
bool Listed(const Client& client, const std::string& name) {
  auto out = client.GetService(kCtx);
  EXPECT_TRUE(out) << out.error().message();
  if (!out) return false;
  for (const auto& b : *out->Buckets) {
    if (b.Name == name) return true;
  }
  return false;
}

// One bucket lives through the whole test, so the order of the steps matters: most settings are
// read in their unset state, put, read back and deleted, and the bucket itself goes last. The log
// gathers entries from the first call on and is searched only at the end.
TEST(StorageCall, ABucketMadeConfiguredReadAndDeleted) {
  auto log = std::make_shared<sdk::testing::CaptureLogger>();
  const Client client = FakeClient(nullptr, log);
  // The same input is sent twice: the first call creates the bucket, the second must be told that
  // the caller owns it already.
  PutBucketInput put{.Bucket = "call-bucket"};
  auto made = client.PutBucket(kCtx, &put);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->Location, "/call-bucket");
  EXPECT_FALSE(GetHostIDMetadata(made->ResultMetadata).empty());
  // The empty string is the fallback for a missing key, so an absent request ID and an empty one
  // both fail. The value itself differs from run to run and is not compared.
  EXPECT_FALSE(made->ResultMetadata.GetOr(middleware::keys::kRequestID, std::string()).empty());
  EXPECT_EQ(CodeOf(client.PutBucket(kCtx, &put).error()), "BucketAlreadyOwnedByYou");
  HeadBucketInput head{.Bucket = "call-bucket"};
  ASSERT_TRUE(client.HeadBucket(kCtx, &head));
  EXPECT_TRUE(Listed(client, "call-bucket"));

  // Versioning: none until set, then exactly what was set.
  GetBucketVersioningInput get_versioning{.Bucket = "call-bucket"};
  auto versioning = client.GetBucketVersioning(kCtx, &get_versioning);
  ASSERT_TRUE(versioning) << versioning.error().message();
  // Reading a bucket whose versioning was never set is a success, not an error code as with the
  // policy; only the optional Status stays without a value.
  EXPECT_FALSE(versioning->Status);
  PutBucketVersioningInput enable{
      .Bucket = "call-bucket",
      .VersioningConfiguration = RequestVersioningConfiguration{.Status = "Enabled"}};
  ASSERT_TRUE(client.PutBucketVersioning(kCtx, &enable));
  EXPECT_EQ(client.GetBucketVersioning(kCtx, &get_versioning)->Status, "Enabled");

  // The policy byte for byte; its absence the service's own code.
  GetBucketPolicyInput get_policy{.Bucket = "call-bucket"};
  EXPECT_EQ(CodeOf(client.GetBucketPolicy(kCtx, &get_policy).error()), "NoSuchBucketPolicy");
  // The line breaks and the spacing are part of the test: a policy parsed and written out again as
  // compact JSON would mean the same but fail the comparison below.
  const std::string policy =
      "{\n  \"Version\": \"2012-10-17\",\n  \"Statement\": [{\"Effect\": \"Allow\", "
      "\"Principal\": \"*\", \"Action\": \"s3:GetObject\", \"Resource\": "
      "\"arn:skelvane:s3:::call-bucket/*\"}]\n}";
  PutBucketPolicyInput put_policy{.Bucket = "call-bucket", .Policy = policy};
  ASSERT_TRUE(client.PutBucketPolicy(kCtx, &put_policy));
  auto read_policy = client.GetBucketPolicy(kCtx, &get_policy);
  ASSERT_TRUE(read_policy) << read_policy.error().message();
  EXPECT_EQ(read_policy->Policy, policy);
  EXPECT_EQ(read_policy->ContentType, "application/json");
  PutBucketPolicyInput bad_policy{.Bucket = "call-bucket", .Policy = "{not json"};
  EXPECT_EQ(CodeOf(client.PutBucketPolicy(kCtx, &bad_policy).error()), "MalformedPolicy");
  DeleteBucketPolicyInput delete_policy{.Bucket = "call-bucket"};
  ASSERT_TRUE(client.DeleteBucketPolicy(kCtx, &delete_policy));

  // CORS: the service writes a rule's methods as repeated elements.
  PutBucketCorsInput cors{
      .Bucket = "call-bucket",
      .CORSConfiguration = RequestCORSConfiguration{
          .ListOfRequestCORSRule = std::vector<RequestCORSRule>{
              {.AllowedOrigin = "https://a.example",
               .ListOfRequestAllowedMethod = std::vector<std::string>{"GET", "PUT"},
               .ID = "web",
               .MaxAgeSeconds = 600},
              {.AllowedOrigin = "*",
               .ListOfRequestAllowedMethod = std::vector<std::string>{"HEAD"}}}}};
  // The second rule sets neither ID nor MaxAgeSeconds, so the request must also work with those
  // fields left out.
  ASSERT_TRUE(client.PutBucketCors(kCtx, &cors));
  GetBucketCorsInput get_cors{.Bucket = "call-bucket"};
  auto rules = client.GetBucketCors(kCtx, &get_cors);
  ASSERT_TRUE(rules) << rules.error().message();
  // The size is asserted before the rules are indexed, since going on with fewer than two would
  // read past the end of the vector.
  ASSERT_EQ(rules->CORSRule->size(), 2u);
  EXPECT_EQ((*rules->CORSRule)[0].AllowedMethod, (std::vector<std::string>{"GET", "PUT"}));
  EXPECT_EQ((*rules->CORSRule)[0].MaxAgeSeconds, 600);
  EXPECT_EQ((*rules->CORSRule)[1].AllowedOrigin, "*");
  DeleteBucketCorsInput delete_cors{.Bucket = "call-bucket"};
  ASSERT_TRUE(client.DeleteBucketCors(kCtx, &delete_cors));
  EXPECT_EQ(CodeOf(client.GetBucketCors(kCtx, &get_cors).error()), "NoSuchCORSConfiguration");

  // Two lifecycle rules come back as two records.
  PutBucketLifecycleConfigurationInput lifecycle{
      .Bucket = "call-bucket",
      .LifecycleConfiguration = RequestLifecycleConfiguration{
          .ListOfRequestRule = std::vector<RequestRule>{
              {.ID = "logs",
               .Prefix = "logs/",
               .RequestExpiration = RequestExpiration{.Days = 30},
               .Status = "Enabled"},
              {.ID = "old",
               .RequestFilter =
                   RequestFilter{
                       .RequestAnd =
                           RequestAnd{.RequestTag = RequestTag{.Key = "tier", .Value = "cold"}}},
               .RequestNoncurrentVersionExpiration =
                   RequestNoncurrentVersionExpiration{.NoncurrentDays = 7},
               .Status = "Disabled"}}}};
  ASSERT_TRUE(client.PutBucketLifecycleConfiguration(kCtx, &lifecycle));
  GetBucketLifecycleConfigurationInput get_lifecycle{.Bucket = "call-bucket"};
  auto read_rules = client.GetBucketLifecycleConfiguration(kCtx, &get_lifecycle);
  ASSERT_TRUE(read_rules) << read_rules.error().message();
  ASSERT_EQ(read_rules->Rules->size(), 2u);
  // Both names are references into read_rules, which therefore has to stay alive and unchanged
  // until the last check on them.
  const Rule& logs = (*read_rules->Rules)[0];
  const Rule& old = (*read_rules->Rules)[1];
  EXPECT_EQ(logs.ID, "logs");
  EXPECT_EQ(logs.Prefix, "logs/");
  EXPECT_EQ(logs.Expiration->Days, 30);
  EXPECT_EQ(logs.Status, "Enabled");
  // The two rules set different fields on purpose: "logs" has a prefix and an expiration, "old" a
  // filter and a noncurrent expiration. The EXPECT_FALSE checks show that a field left out stays
  // unset and that nothing from one rule turns up in the other.
  EXPECT_FALSE(logs.Filter);
  EXPECT_EQ(old.ID, "old");
  EXPECT_FALSE(old.Prefix);
  EXPECT_FALSE(old.Expiration);
  EXPECT_EQ(old.Status, "Disabled");
  EXPECT_EQ(old.NoncurrentVersionExpiration->NoncurrentDays, 7);
  // The request holds a single RequestTag under RequestAnd, whereas the answer has a Tags list
  // there, so one tag sent is read back as a list of one.
  ASSERT_EQ(old.Filter->And->Tags->size(), 1u);
  EXPECT_EQ((*old.Filter->And->Tags)[0].Key, "tier");
  DeleteBucketLifecycleInput delete_lifecycle{.Bucket = "call-bucket"};
  ASSERT_TRUE(client.DeleteBucketLifecycle(kCtx, &delete_lifecycle));
  EXPECT_EQ(CodeOf(client.GetBucketLifecycleConfiguration(kCtx, &get_lifecycle).error()),
            "NoSuchLifecycleConfiguration");

  // Tags: one tag set per tag on the way out, one tag set holding both on the way back.
  PutBucketTaggingInput tags{.Bucket = "call-bucket",
                             .Tagging = RequestTaggingOfPutBucketTagging{
                                 .ListOfRequestTagSet = std::vector<RequestTagSet>{
                                     {.RequestTag = RequestTag{.Key = "env", .Value = "prod"}},
                                     {.RequestTag = RequestTag{.Key = "team", .Value = "a&b"}}}}};
  ASSERT_TRUE(client.PutBucketTagging(kCtx, &tags));
  GetBucketTaggingInput get_tags{.Bucket = "call-bucket"};
  auto read_tags = client.GetBucketTagging(kCtx, &get_tags);
  ASSERT_TRUE(read_tags) << read_tags.error().message();
  ASSERT_EQ(read_tags->TagSet->size(), 2u);
  // An ampersand has to be escaped in an XML body and turned back when the answer is read. Getting
  // "a&b" again shows that both steps happen exactly once.
  EXPECT_EQ((*read_tags->TagSet)[1].Value, "a&b");
  DeleteBucketTaggingInput delete_tags{.Bucket = "call-bucket"};
  ASSERT_TRUE(client.DeleteBucketTagging(kCtx, &delete_tags));
  EXPECT_EQ(CodeOf(client.GetBucketTagging(kCtx, &get_tags).error()), "NoSuchTagSet");

  // The owner's grant, and the consistency level.
  GetBucketACLInput acl{.Bucket = "call-bucket"};
  auto read_acl = client.GetBucketACL(kCtx, &acl);
  ASSERT_TRUE(read_acl) << read_acl.error().message();
  EXPECT_EQ((*read_acl->AccessControlList)[0].Permission, "FULL_CONTROL");
  // Two fields of the same answer are compared, so the test needs no fixed owner ID.
  EXPECT_EQ((*read_acl->AccessControlList)[0].Grantee->ID, read_acl->Owner->ID);
  GetBucketConsistencyInput get_level{.Bucket = "call-bucket"};
  // The level of a bucket on which none was set. The same get_level input is read again after the
  // put, so the change to "available" can only come from the service.
  EXPECT_EQ(client.GetBucketConsistency(kCtx, &get_level)->Consistency, "read-after-new-write");
  PutBucketConsistencyInput level{.Bucket = "call-bucket", .XNtapSgConsistency = "available"};
  ASSERT_TRUE(client.PutBucketConsistency(kCtx, &level));
  EXPECT_EQ(client.GetBucketConsistency(kCtx, &get_level)->Consistency, "available");

  DeleteBucketInput del{.Bucket = "call-bucket"};
  // A delete answered by a body that cannot be read is not done, though it reads nothing.
  ASSERT_TRUE(sdk::testing::FakeControl("/_fake/faults",
                                        R"({"action": "DeleteBucket", "kind": "malformed"})"));
  // The fault is spent on this one call: the bucket is still listed afterwards, and the same input
  // succeeds on the next try.
  auto unread = client.DeleteBucket(kCtx, &del);
  ASSERT_FALSE(unread);
  EXPECT_NE(errors::as<DeserializationError>(unread.error()), nullptr) << unread.error().message();
  EXPECT_TRUE(Listed(client, "call-bucket"));
  ASSERT_TRUE(client.DeleteBucket(kCtx, &del));
  EXPECT_FALSE(Listed(client, "call-bucket"));
  // A missing bucket: the error document's code, or for HEAD (no body) the status text.
  EXPECT_EQ(CodeOf(client.DeleteBucket(kCtx, &del).error()), "NoSuchBucket");
  auto gone = client.HeadBucket(kCtx, &head);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "NotFound");
  // The same error is searched twice for different parts: CodeOf takes the service's code from the
  // ApiError in it, while the HTTP status and the host ID come from the ResponseError.
  const auto* resp = errors::as<ResponseError>(gone.error());
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->StatusCode, 404);
  EXPECT_FALSE(resp->HostID.value_or("").empty());

  // The secret key and signatures never reach the log, though bodies and signing are logged.
  const std::string secret = std::getenv("SKELVANE_SECRET_ACCESS_KEY");
  // The entries are read under the logger's mutex, which is held to the end of the test. It is
  // taken after the last client call; put a new call above this line, so that its entries are
  // searched too.
  std::lock_guard lock(log->mu);
  // Without this check an empty log would pass, because the loop below would have nothing to look
  // at.
  ASSERT_FALSE(log->entries.empty());
  for (const auto& e : log->entries) {
    EXPECT_EQ(e.find(secret), std::string::npos) << e;
    // An entry passes if it has no "Signature=" at all or if it shows the masked form.
    // "Signature=****" is accepted, while an entry whose only signature is written out in hex
    // digits fails.
    EXPECT_EQ(
        e.find("Signature=") == std::string::npos || e.find("Signature=****") != std::string::npos,
        true)
        << e;
  }
}

TEST(StorageCall, ObjectsUploadedInPartsListedAndDeleted) {
  const Client client = FakeClient();
  const std::string b = "objects-call";
  PutBucketInput bucket{.Bucket = b};
  ASSERT_TRUE(client.PutBucket(kCtx, &bucket));
  // Under "logs/" there is one direct key and two that share "2024/", while "top" lies outside the
  // prefix. The delimiter listing further down relies on exactly this layout.
  for (const char* key : {"logs/a", "logs/2024/b", "logs/2024/c", "top"}) {
    PutObjectInput put{.Bucket = b, .Object = key, .Body = std::string("data ") + key};
    auto out = client.PutObject(kCtx, &put);
    ASSERT_TRUE(out) << key << ": " << out.error().message();
  }

  // A body larger than one part goes up in two: a full first part and the rest.
  InitiateMultipartUploadInput start{.Bucket = b, .Object = "big", .ContentType = "video/mp4"};
  auto started = client.InitiateMultipartUpload(kCtx, &start);
  ASSERT_TRUE(started) << started.error().message();
  // 5 MiB is 5242880 bytes, the smallest size S3 allows for a part that is not the last. The 12
  // bytes of text after it force a second, short part.
  const std::string body = std::string(5 * 1024 * 1024, 'x') + "and the rest";
  const std::size_t part_size = 5 * 1024 * 1024;
  std::vector<RequestPart> parts;
  // The first round sends bytes 0 to 5242879 as part 1. In the second, at is 5242880 and substr
  // stops at the end of the string, giving the remaining 12 bytes as part 2. The next step puts at
  // beyond body.size() and ends the loop. Part numbers start at 1.
  for (std::size_t at = 0, n = 1; at < body.size(); at += part_size, ++n) {
    UploadPartInput part{.Bucket = b,
                         .Object = "big",
                         .PartNumber = std::to_string(n),
                         .UploadId = started->UploadId,
                         .Body = body.substr(at, part_size)};
    auto sent = client.UploadPart(kCtx, &part);
    ASSERT_TRUE(sent) << n << ": " << sent.error().message();
    // Completing the upload takes the ETag the service gave for each part along with its number,
    // in ascending order, so they are gathered as the parts go up.
    parts.push_back({.ETag = sent->ETag, .PartNumber = static_cast<std::int32_t>(n)});
  }
  ListPartsInput list_parts{.Bucket = b, .Object = "big", .UploadId = started->UploadId};
  auto listed_parts = client.ListParts(kCtx, &list_parts);
  ASSERT_TRUE(listed_parts) << listed_parts.error().message();
  ASSERT_EQ(listed_parts->Part->size(), 2u);
  EXPECT_EQ((*listed_parts->Part)[0].Size, std::int64_t{5 * 1024 * 1024});
  CompleteMultipartUploadInput complete{
      .Bucket = b,
      .CompleteMultipartUpload = RequestCompleteMultipartUpload{.ListOfRequestPart = parts},
      .Object = "big",
      .UploadId = started->UploadId};
  auto completed = client.CompleteMultipartUpload(kCtx, &complete);
  ASSERT_TRUE(completed) << completed.error().message();
  // This input is used once more after the batch delete, where the same read has to fail.
  GetObjectInput get{.Bucket = b, .Object = "big"};
  auto got = client.GetObject(kCtx, &get);
  ASSERT_TRUE(got) << got.error().message();
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both bodies of more than 5 MiB on a
  // mismatch.
  EXPECT_TRUE(got->Body == body) << "the object read back differs from the parts sent";
  EXPECT_EQ(got->ContentType, "video/mp4");
  // The upload is gone once complete.
  EXPECT_EQ(CodeOf(client.ListParts(kCtx, &list_parts).error()), "NoSuchUpload");

  GetBucketInput list{.Bucket = b, .Delimiter = "/", .Prefix = "logs/"};
  auto listed = client.GetBucket(kCtx, &list);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_TRUE(listed->Contents && listed->CommonPrefixes);
  ASSERT_EQ(listed->Contents->size(), 1u);
  EXPECT_EQ((*listed->Contents)[0].Key, "logs/a");
  // Past the prefix "logs/", the keys "logs/2024/b" and "logs/2024/c" both reach the delimiter at
  // the same place, so they fold into a single entry and do not appear in Contents.
  ASSERT_EQ(listed->CommonPrefixes->size(), 1u);
  EXPECT_EQ((*listed->CommonPrefixes)[0].Prefix, "logs/2024/");

  PutObjectTaggingInput tag{
      .Bucket = b,
      .Object = "top",
      .Tagging = RequestTagging{.RequestTagSet = RequestObjectTagSet{
                                    .RequestTag = std::vector<RequestTag>{
                                        {.Key = "a", .Value = "1"}, {.Key = "b", .Value = "2"}}}}};
  ASSERT_TRUE(client.PutObjectTagging(kCtx, &tag));
  GetObjectTaggingInput tags{.Bucket = b, .Object = "top"};
  auto read_tags = client.GetObjectTagging(kCtx, &tags);
  ASSERT_TRUE(read_tags) << read_tags.error().message();
  ASSERT_EQ(read_tags->TagSet->Tag->size(), 2u);
  EXPECT_EQ((*read_tags->TagSet->Tag)[1].Value, "2");

  // One of three objects names a version that is not there: it stays, and says why.
  DeleteMultipleObjectsInput many{
      .Bucket = b,
      .ContentMd5 = "",
      .Delete = RequestDelete{
          .ListOfRequestObject = std::vector<RequestObject>{
              {.Key = "logs/a"}, {.Key = "top", .VersionId = "no-such-version"}, {.Key = "big"}}}};
  // The call as a whole succeeds even when some of its objects could not be deleted, so a caller
  // must look at Errors as well as at the result.
  auto deleted = client.DeleteMultipleObjects(kCtx, &many);
  ASSERT_TRUE(deleted) << deleted.error().message();
  ASSERT_TRUE(deleted->Deleted && deleted->Errors);
  // These are "logs/a" and "big"; the read of "big" below confirms that it is gone.
  EXPECT_EQ(deleted->Deleted->size(), 2u);
  ASSERT_EQ(deleted->Errors->size(), 1u);
  EXPECT_EQ((*deleted->Errors)[0].Key, "top");
  EXPECT_EQ((*deleted->Errors)[0].Code, "NoSuchVersion");
  EXPECT_EQ((*deleted->Errors)[0].VersionId, "no-such-version");
  EXPECT_EQ(CodeOf(client.GetObject(kCtx, &get).error()), "NoSuchKey");
  // Asks for "top" without a version, to show that the failed entry left the object in place.
  HeadObjectInput head{.Bucket = b, .Object = "top"};
  auto kept = client.HeadObject(kCtx, &head);
  ASSERT_TRUE(kept) << kept.error().message();
  // A bucket that never had versioning names no versions.
  EXPECT_FALSE(kept->XAmzVersionId);
}

// Writes one object; what its answer says.
PutObjectOutput Put(const Client& client, const std::string& bucket, const std::string& key) {
  // The body is derived from the key, so writing a key twice stores the same bytes twice.
  PutObjectInput put{.Bucket = bucket, .Object = key, .Body = "data of " + key};
  auto out = client.PutObject(kCtx, &put);
  EXPECT_TRUE(out) << key << ": " << out.error().message();
  // A failed write marks the test as failed and returns an empty output, whose optional fields are
  // unset. Callers that need a field, such as the version ID, assert on it first.
  return out ? *out : PutObjectOutput{};
}

// The keys, then the common prefixes, of one page.
template <typename Page>
std::vector<std::string> Names(const Page& page) {
  // Either list may be absent from an answer and then counts as empty: the last page here has the
  // key "e" and no prefix. Keys come before prefixes, so a page with "a" and "b/" gives {"a",
  // "b/"}.
  std::vector<std::string> out;
  for (const auto& c : page.Contents.value_or(std::vector<Contents>{})) out.push_back(*c.Key);
  for (const auto& p : page.CommonPrefixes.value_or(std::vector<CommonPrefix>{})) {
    out.push_back(*p.Prefix);
  }
  return out;
}

using Pages = std::vector<std::vector<std::string>>;

TEST(StorageCall, ListingsPagedWithTheClientsMarkers) {
  const Client client = FakeClient();
  const std::string b = "pages-call";
  PutBucketInput bucket{.Bucket = b};
  ASSERT_TRUE(client.PutBucket(kCtx, &bucket));
  // Grouped by "/", the six keys become five entries: a, b/, c, d/ and e. At two entries per page
  // that makes pages of 2, 2 and 1, which by_delimiter spells out for both listing styles.
  for (const char* key : {"a", "b/1", "b/2", "c", "d/x/1", "e"}) Put(client, b, key);
  const Pages by_delimiter = {{"a", "b/"}, {"c", "d/"}, {"e"}};

  // The first style: each common prefix counts as one key, and NextMarker goes on after it.
  Pages pages;
  GetBucketInput first{.Bucket = b, .Delimiter = "/", .MaxKeys = "2"};
  // Three pages are expected. The limit of five turns a marker that never moves on into a failed
  // comparison instead of an endless loop; the other paging loops use the same guard.
  for (int guard = 0; guard < 5; ++guard) {
    auto page = client.GetBucket(kCtx, &first);
    ASSERT_TRUE(page) << page.error().message();
    pages.push_back(Names(*page));
    if (!page->IsTruncated.value_or(false)) break;
    // An unset marker copied into the request would start the listing again from the first key.
    ASSERT_TRUE(page->NextMarker);
    // After the first page the listing has to go on behind the whole "b/" group. If it resumed
    // just after "b/1", then "b/2" would bring "b/" back on the second page.
    first.Marker = page->NextMarker;
  }
  EXPECT_EQ(pages, by_delimiter);

  // The second style goes on with the token it was given.
  pages.clear();
  GetBucketVersion2Input second{.Bucket = b, .ListType = "2", .Delimiter = "/", .MaxKeys = "2"};
  for (int guard = 0; guard < 5; ++guard) {
    auto page = client.GetBucketVersion2(kCtx, &second);
    ASSERT_TRUE(page) << page.error().message();
    pages.push_back(Names(*page));
    // The count arrives as text and covers keys and prefixes together: "2" for the page with "a"
    // and "b/", "1" for the last.
    EXPECT_EQ(page->KeyCount, std::to_string(pages.back().size()));
    if (!page->IsTruncated.value_or(false)) break;
    second.ContinuationToken = page->NextContinuationToken;
  }
  EXPECT_EQ(pages, by_delimiter);

  // Versions: the keys written before versioning have the "null" version; "b/1" gets two more.
  // The caller goes on from the last version it got, inside a key as well.
  PutBucketVersioningInput enable{
      .Bucket = b, .VersioningConfiguration = RequestVersioningConfiguration{.Status = "Enabled"}};
  ASSERT_TRUE(client.PutBucketVersioning(kCtx, &enable));
  const auto middle = Put(client, b, "b/1");
  const auto latest = Put(client, b, "b/1");
  ASSERT_TRUE(middle.XAmzVersionId && latest.XAmzVersionId);
  EXPECT_NE(middle.XAmzVersionId, latest.XAmzVersionId);
  std::vector<std::string> versions;
  std::size_t page_count = 0;
  // MaxKeys counts versions here. The bucket holds eight, three of them of "b/1", so the pages
  // have 3, 3 and 2. The first holds "a" and the two newest versions of "b/1", leaving its "null"
  // version for the second.
  GetBucketObjectVersionsInput listing{.Bucket = b, .MaxKeys = "3"};
  for (int guard = 0; guard < 5; ++guard) {
    auto page = client.GetBucketObjectVersions(kCtx, &listing);
    ++page_count;
    ASSERT_TRUE(page) << page.error().message();
    ASSERT_TRUE(page->Version);
    for (const auto& v : *page->Version) {
      versions.push_back(*v.Key + "@" + *v.VersionId + (*v.IsLatest ? " latest" : ""));
    }
    if (!page->IsTruncated.value_or(false)) break;
    // Both markers are needed: the key alone could not say which of the three versions of "b/1"
    // came last.
    listing.KeyMarker = page->Version->back().Key;
    listing.VersionIdMarker = page->Version->back().VersionId;
  }
  EXPECT_EQ(page_count, 3u);  // the first page ends inside the versions of "b/1"
  // Keys come in ascending order and the versions of one key from newest to oldest. Exactly one
  // version of each key is marked as the latest.
  EXPECT_EQ(versions,
            (std::vector<std::string>{"a@null latest", "b/1@" + *latest.XAmzVersionId + " latest",
                                      "b/1@" + *middle.XAmzVersionId, "b/1@null", "b/2@null latest",
                                      "c@null latest", "d/x/1@null latest", "e@null latest"}));
  // A version ID addresses that version; one that is not there is the service's own code.
  HeadObjectInput head{.Bucket = b, .Object = "b/1", .VersionId = middle.XAmzVersionId};
  auto read = client.HeadObject(kCtx, &head);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->ETag, middle.ETag);
  // Both later writes of "b/1" carry the same text, so this comparison of version IDs, rather than
  // the ETag, shows that the older one was addressed.
  EXPECT_EQ(read->XAmzVersionId, middle.XAmzVersionId);
  EXPECT_EQ(read->ContentType, "application/octet-stream");  // the type the write gave it
  GetObjectInput missing{.Bucket = b, .Object = "b/1", .VersionId = "no-such-version"};
  EXPECT_EQ(CodeOf(client.GetObject(kCtx, &missing).error()), "NoSuchVersion");
}

TEST(StorageCall, UploadsAndPartsPaged) {
  const Client client = FakeClient();
  const std::string b = "parts-call";
  PutBucketInput bucket{.Bucket = b};
  ASSERT_TRUE(client.PutBucket(kCtx, &bucket));
  // Upload IDs in the order they were started: two for "x", then one for "y". The listing is
  // compared with this order, and started[2] is the upload that gets the parts below.
  std::vector<std::string> started;
  for (const char* key : {"x", "x", "y"}) {
    InitiateMultipartUploadInput start{.Bucket = b, .Object = key};
    auto out = client.InitiateMultipartUpload(kCtx, &start);
    ASSERT_TRUE(out) << out.error().message();
    started.push_back(*out->UploadId);
  }

  // Uploads: the markers of a page name the last upload, inside its key as well.
  std::vector<std::string> uploads;
  // Three uploads at two per page: the first page holds both uploads of "x", the second the one of
  // "y".
  ListMultipartUploadsInput list{.Bucket = b, .MaxUploads = 2};
  for (int guard = 0; guard < 5; ++guard) {
    auto page = client.ListMultipartUploads(kCtx, &list);
    ASSERT_TRUE(page) << page.error().message();
    for (const auto& u : page->Upload.value_or(std::vector<Upload>{})) {
      uploads.push_back(*u.UploadId);
    }
    if (!page->IsTruncated.value_or(false)) break;
    // The two markers are taken over as a pair, since the key alone does not tell the two uploads
    // of "x" apart.
    list.KeyMarker = page->NextKeyMarker;
    list.UploadIdMarker = page->NextUploadIdMarker;
  }
  EXPECT_EQ(uploads, started);

  // Parts: the page size and the marker travel as text, the next marker comes as a number.
  for (int n = 1; n <= 3; ++n) {
    // A few bytes per part are enough, because this upload is only listed and never completed, and
    // S3 applies its minimum part size on completion.
    UploadPartInput part{.Bucket = b,
                         .Object = "y",
                         .PartNumber = std::to_string(n),
                         .UploadId = started[2],
                         .Body = "part " + std::to_string(n)};
    ASSERT_TRUE(client.UploadPart(kCtx, &part));
  }
  std::vector<std::int32_t> numbers;
  ListPartsInput parts{.Bucket = b, .Object = "y", .UploadId = started[2], .MaxParts = "2"};
  for (int guard = 0; guard < 5; ++guard) {
    auto page = client.ListParts(kCtx, &parts);
    ASSERT_TRUE(page) << page.error().message();
    ASSERT_TRUE(page->Part);
    for (const auto& p : *page->Part) numbers.push_back(*p.PartNumber);
    if (!page->IsTruncated.value_or(false)) break;
    ASSERT_TRUE(page->NextPartNumberMarker);
    parts.PartNumberMarker = std::to_string(*page->NextPartNumberMarker);
  }
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, 3}));
  // The marker is set once, after the page with parts 1 and 2. The page with part 3 is not
  // truncated, so the loop ends before changing it, and "2" shows that there were exactly two
  // pages.
  EXPECT_EQ(parts.PartNumberMarker, "2");
}

// Takes an object's bytes as they arrive.
struct Kept final : BodyWriter {
  // Copies the bytes out of the view, which need not stay valid after the call, and reports
  // success with an empty Status. The count of calls lets the test tell a streamed object from one
  // handed over whole.
  Status Write(std::string_view bytes) override {
    got += bytes;
    ++writes;
    return {};
  }
  std::string got;
  int writes = 0;
};

// An object's bytes over real HTTPS: sent as a stream (the fake checks its payload hash against
// the bytes it received), whole again after a 503, and read back into Body or into a writer of
// the caller's, again after a 503 (the error answer never reaches the writer).
TEST(StorageCall, StreamedObjectsSurviveRetries) {
  sdk::Config cfg = NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                              std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
  // Two attempts leave room for one injected failure and one retry, and the backoff limit of a
  // millisecond keeps the wait between them short.
  cfg.Retryer = [] {
    return NewStandardRetryer({.MaxAttempts = 2, .MaxBackoff = std::chrono::milliseconds(1)});
  };
  const Client client = Client::NewFromConfig(cfg);
  PutBucketInput bucket{.Bucket = "streamed"};
  ASSERT_TRUE(client.PutBucket(kCtx, &bucket));
  // 3 MiB and 17 bytes, so that the object does not divide evenly into power-of-two buffers and a
  // short last piece must be handled too.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  // Since 13 is odd, the pattern runs through every byte value, zero included, before it repeats
  // after 256 bytes: index 1 gives 13 and index 20 gives 260 % 256 = 4. Code that took the body
  // for text, or dropped or shifted a few bytes, would fail the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 256);
  const std::string fault =
      R"({"action": "%s", "kind": "error", "status": 503, "code": "SlowDown"})";
  // Fills the action into a copy of the template, so the template can be used again. A failed
  // ASSERT in here leaves only the lambda: the failure is recorded, but the test itself goes on.
  auto fail_next = [&](const char* action) {
    std::string f = fault;
    f.replace(f.find("%s"), 2, action);
    ASSERT_TRUE(sdk::testing::FakeControl("/_fake/faults", f));
  };

  fail_next("PutObject");
  PutObjectInput put{.Bucket = "streamed", .Object = "blob", .Body = bytes};
  auto sent = client.PutObject(kCtx, &put);
  ASSERT_TRUE(sent) << sent.error().message();
  // Two attempts prove that the fault was really met. Without this check the test would also pass
  // if the first request had simply gone through.
  EXPECT_EQ(sent->ResultMetadata.GetOr(middleware::keys::kAttempts, 0), 2);

  GetObjectInput get{.Bucket = "streamed", .Object = "blob"};
  auto whole = client.GetObject(kCtx, &get);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_TRUE(whole->Body == bytes) << "the object read back differs from the bytes sent";

  fail_next("GetObject");
  // The writer is filled while GetObject runs and read afterwards, so it has to outlive the call.
  Kept sink;
  auto streamed = client.GetObject(kCtx, &get, {WithBodyWriter(sink)});
  ASSERT_TRUE(streamed) << streamed.error().message();
  EXPECT_EQ(streamed->ResultMetadata.GetOr(middleware::keys::kAttempts, 0), 2);
  // With a writer given, the bytes go there alone and Body stays unset.
  EXPECT_FALSE(streamed->Body);
  EXPECT_EQ(streamed->ETag, sent->ETag);
  // Any bytes of the 503 answer, or a part of the object written twice, would make the contents
  // differ. The message gives only the size, not the 3 MiB themselves.
  EXPECT_TRUE(sink.got == bytes) << sink.got.size() << " bytes reached the writer";
  EXPECT_GT(sink.writes, 1) << "the object came in one piece";
}

TEST(StorageCall, AWrongSecretIsRefused) {
  // Signing works with any secret, so the request does go out, and it is the service that finds
  // the signature does not match.
  auto refused = FakeClient("WRONG").GetService(kCtx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "Client.SignatureDoesNotMatch");
  // The error text may end up in logs, so it must not repeat the secret that was used.
  EXPECT_EQ(refused.error().message().find("WRONG"), std::string::npos);
}

}  // namespace
}  // namespace skelvane::sdk::storage
