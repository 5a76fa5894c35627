// The bucket's policy comparison, its versioning request and what its read records.
#include "provider/skelvane/resources/storage/bucket/bucket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/service/storage/types/policy.h"
#include "sdk/service/storage/types/versioning.h"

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

}  // namespace
}  // namespace skelvane::provider::bucket
