// The bucket's policy comparison, its versioning request and what its read records.
#include "provider/skelvane/resources/storage/bucket/bucket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/types/policy.h"
#include "sdk/service/storage/types/versioning.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::bucket {
namespace {

const char* kPolicy = R"({"Version":"2012-10-17","Statement":[
  {"Sid":"read","Effect":"Allow","Principal":{"AWS":["u2","u1"]},"Action":["s3:GetObject"],
   "Resource":"arn:storage:::b/*"},
  {"Sid":"list","Effect":"Allow","Principal":"*","Action":"s3:ListBucket",
   "Resource":["arn:storage:::b"]}]})";

TEST(BucketPolicy, EquivalentPoliciesShowNoDifference) {
  const schema::Resource r = New();
  const schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  struct Case {
    std::string stored, planned;
    bool same;
  };
  const std::string reordered = R"({"Statement":[
    {"Resource":["arn:storage:::b"],"Action":["s3:ListBucket","s3:ListBucket"],"Principal":"*",
     "Effect":"Allow","Sid":"list"},
    {"Sid":"read","Effect":"Allow","Principal":{"AWS":["u1","u2"]},"Action":"s3:GetObject",
     "Resource":["arn:storage:::b/*"]}],"Version":"2012-10-17"})";
  const std::string other_action = R"({"Version":"2012-10-17","Statement":{"Sid":"read",
    "Effect":"Allow","Principal":"*","Action":"s3:PutObject","Resource":"arn:storage:::b/*"}})";
  for (const Case& c : std::vector<Case>{
           {"", "", true},
           {"{}", "", true},
           {"", " {} ", true},
           {" {}", "{} ", true},
           {kPolicy, reordered, true},
           {kPolicy, other_action, false},
           {"", kPolicy, false},
           {kPolicy, "", false},
           {kPolicy, R"({"not":"a policy"})", false},
           {kPolicy, "not json", false},
       }) {
    EXPECT_EQ(suppressEquivalentPolicyDiffs("policy", c.stored, c.planned, d), c.same)
        << c.stored << " | " << c.planned;
  }
}

TEST(BucketRead, VersioningAndAPolicyRemovedOutsideTerraform) {
  const schema::Resource r = New();
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  d.SetId("b1");
  ASSERT_TRUE(d.Set("policy", kPolicy).has_value());

  sdk::storage::GetBucketVersioningOutput versioning;
  versioning.Status = "Suspended";
  sdk::storage::GetBucketPolicyOutput policy;
  policy.Policy = R"({"Statement":[]})";
  ASSERT_TRUE(flatten(d, "b1", versioning, &policy).has_value());
  EXPECT_EQ(d.GetString("policy"), R"({"Statement":[]})");
  EXPECT_FALSE(d.GetBool("versioning.0.enabled"));

  versioning.Status = "Enabled";
  ASSERT_TRUE(flatten(d, "b1", versioning, nullptr).has_value());
  EXPECT_EQ(d.GetString("policy"), "") << "no policy in the cloud shows as drift";
  EXPECT_TRUE(d.GetBool("versioning.0.enabled"));
  EXPECT_EQ(d.GetString("bucket"), "b1");

  // Without a block the request suspends versioning; with enabled true it enables it.
  EXPECT_EQ(std::string(expandPutBucketVersioningInput(d).VersioningConfiguration->Status),
            "Enabled");
  ASSERT_TRUE(d.Set("versioning", cty::TupleVal({})).has_value());
  EXPECT_EQ(std::string(expandPutBucketVersioningInput(d).VersioningConfiguration->Status),
            "Suspended");
}

std::string Listing(const std::vector<std::string>& names) {
  std::string body = "<ListAllMyBucketsResult><Owner><ID>o1</ID></Owner><Buckets>";
  for (const auto& n : names) {
    body += "<Bucket><Name>" + n +
            "</Name><CreationDate>2024-05-01T00:00:00.000Z</CreationDate>"
            "</Bucket>";
  }
  return body + "</Buckets></ListAllMyBucketsResult>";
}

// A bucket the service lists a moment after its creation: the create's read waits for it and
// keeps the ID; a later read that does not find it forgets the bucket.
TEST(BucketRead, ANewBucketIsWaitedForUntilListed) {
  const schema::Resource r = New();
  auto http = std::make_shared<testing::ScriptedHttp>();
  http->Then(200, Listing({"other"}));
  http->ThenConnectionBreaks();
  http->Then(200, Listing({"other", "b1"}));
  http->Then(200, "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>");
  http->Then(404, "<Error><Code>NoSuchBucketPolicy</Code><Message>none</Message></Error>");
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  d.SetId("b1");
  d.MarkNewResource();
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
  const auto client = testing::ScriptedClientOf<sdk::storage::Client>(http);
  const auto diags = read(ctx, d, client);
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "b1");
  EXPECT_EQ(d.GetString("bucket"), "b1");
  EXPECT_TRUE(d.GetBool("versioning.0.enabled"));

  // Not listed until the time is up: an error, the ID kept.
  auto late = std::make_shared<testing::ScriptedHttp>();
  late->Otherwise([](const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
    sdk::HttpResponse answer;
    answer.StatusCode = 200;
    answer.Status = "200";
    answer.Body = Listing({"other"});
    return answer;
  });
  schema::ResourceData waited(r, cty::NullVal(cty::Type::Dynamic()));
  waited.SetId("b1");
  waited.MarkNewResource();
  const Context soon =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::milliseconds(700));
  const auto failed = read(soon, waited, testing::ScriptedClientOf<sdk::storage::Client>(late));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0].summary,
              ::testing::StartsWith("failed reading buckets: the new bucket \"b1\" is not in the "
                                    "account's listing: "));
  EXPECT_EQ(waited.Id(), "b1");

  // A refresh that does not find it: gone.
  auto gone = std::make_shared<testing::ScriptedHttp>();
  gone->Then(200, Listing({"other"}));
  schema::ResourceData refreshed(r, cty::NullVal(cty::Type::Dynamic()));
  refreshed.SetId("b1");
  ASSERT_TRUE(read(ctx, refreshed, testing::ScriptedClientOf<sdk::storage::Client>(gone)).empty());
  EXPECT_EQ(refreshed.Id(), "");
}

}  // namespace
}  // namespace skelvane::provider::bucket
