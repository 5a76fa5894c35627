// What the storage client tests share: the stand-in HTTP client and a storage client's test
// options.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/types/acl.h"
#include "sdk/service/storage/types/buckets.h"
#include "sdk/service/storage/types/consistency.h"
#include "sdk/service/storage/types/cors.h"
#include "sdk/service/storage/types/lifecycle.h"
#include "sdk/service/storage/types/policy.h"
#include "sdk/service/storage/types/tagging.h"
#include "sdk/service/storage/types/versioning.h"
#include "tests/sdk/canned_http_test.h"

namespace skelvane::sdk::storage::test {

// Being inline, this is one object for all the test units that include the header, where a plain
// const would give each unit its own.
inline const Context kCtx = Context::Background();

using sdk::testing::Answer;
using sdk::testing::CannedHttp;
using sdk::testing::Drop;

// Both arguments are taken by value and moved on. A test that wants to look at the requests
// afterwards keeps its own shared_ptr and passes a copy of it.
inline Options BaseOptions(std::shared_ptr<HttpClient> http, std::string region = "jp-east-1") {
  return sdk::testing::TestOptions<Options>(std::move(http), std::move(region));
}

// Every bucket operation once, with its input (nullptr: none).
struct OpCall {
  // Points at a string literal, so an entry can be copied freely and the name stays valid.
  const char* op;
  // The client comes in as an argument, so one table can be run against clients with different
  // options. Drop turns the differing result types into one Status, which lets the calls share
  // this signature.
  std::function<Status(const Client&)> call;
};
// The lambdas keep the bucket pointer itself and not a copy of its characters, so the text must
// outlive the returned table; a string literal does. GetService is the one entry that takes no
// input, so the bucket has no effect on it.
inline std::vector<OpCall> EveryOperation(const char* bucket) {
  // Works for any input type with a Bucket member. It takes the input by value, assigns Bucket,
  // and the comma expression then yields the changed input, which is returned as a copy.
  auto b = [bucket](auto in) { return in.Bucket = bucket, in; };
  return {
      {"DeleteBucket",
       [=](const Client& c) {
         // The input is built anew inside each call and lives until the call returns, so passing
         // its address is sound and one call cannot change what the next one sends. The [=]
         // capture gives the entry its own copy of b, which is needed because the local b is gone
         // once the table is returned.
         auto in = b(DeleteBucketInput{});
         return Drop(c.DeleteBucket(kCtx, &in));
       }},
      {"DeleteBucketCors",
       [=](const Client& c) {
         auto in = b(DeleteBucketCorsInput{});
         return Drop(c.DeleteBucketCors(kCtx, &in));
       }},
      {"DeleteBucketLifecycle",
       [=](const Client& c) {
         auto in = b(DeleteBucketLifecycleInput{});
         return Drop(c.DeleteBucketLifecycle(kCtx, &in));
       }},
      {"DeleteBucketPolicy",
       [=](const Client& c) {
         auto in = b(DeleteBucketPolicyInput{});
         return Drop(c.DeleteBucketPolicy(kCtx, &in));
       }},
      {"DeleteBucketTagging",
       [=](const Client& c) {
         auto in = b(DeleteBucketTaggingInput{});
         return Drop(c.DeleteBucketTagging(kCtx, &in));
       }},
      {"GetBucketACL",
       [=](const Client& c) {
         auto in = b(GetBucketACLInput{});
         return Drop(c.GetBucketACL(kCtx, &in));
       }},
      {"GetBucketConsistency",
       [=](const Client& c) {
         auto in = b(GetBucketConsistencyInput{});
         return Drop(c.GetBucketConsistency(kCtx, &in));
       }},
      {"GetBucketCors",
       [=](const Client& c) {
         auto in = b(GetBucketCorsInput{});
         return Drop(c.GetBucketCors(kCtx, &in));
       }},
      {"GetBucketLifecycleConfiguration",
       [=](const Client& c) {
         auto in = b(GetBucketLifecycleConfigurationInput{});
         return Drop(c.GetBucketLifecycleConfiguration(kCtx, &in));
       }},
      {"GetBucketPolicy",
       [=](const Client& c) {
         auto in = b(GetBucketPolicyInput{});
         return Drop(c.GetBucketPolicy(kCtx, &in));
       }},
      {"GetBucketTagging",
       [=](const Client& c) {
         auto in = b(GetBucketTaggingInput{});
         return Drop(c.GetBucketTagging(kCtx, &in));
       }},
      {"GetBucketVersioning",
       [=](const Client& c) {
         auto in = b(GetBucketVersioningInput{});
         return Drop(c.GetBucketVersioning(kCtx, &in));
       }},
      {"GetService", [=](const Client& c) { return Drop(c.GetService(kCtx)); }},
      {"HeadBucket",
       [=](const Client& c) {
         auto in = b(HeadBucketInput{});
         return Drop(c.HeadBucket(kCtx, &in));
       }},
      {"PutBucket",
       [=](const Client& c) {
         auto in = b(PutBucketInput{});
         return Drop(c.PutBucket(kCtx, &in));
       }},
      {"PutBucketConsistency",
       [=](const Client& c) {
         // The initializer sets one member and b then assigns Bucket alone, so the consistency
         // value survives.
         auto in = b(PutBucketConsistencyInput{.XNtapSgConsistency = "available"});
         return Drop(c.PutBucketConsistency(kCtx, &in));
       }},
      {"PutBucketCors",
       [=](const Client& c) {
         // The configuration is given explicitly with a list of zero rules, so the input differs
         // from one whose configuration was left at its default.
         auto in =
             b(PutBucketCorsInput{.CORSConfiguration = RequestCORSConfiguration{
                                      .ListOfRequestCORSRule = std::vector<RequestCORSRule>{}}});
         return Drop(c.PutBucketCors(kCtx, &in));
       }},
      {"PutBucketLifecycleConfiguration",
       [=](const Client& c) {
         // As with the CORS entry, the configuration is present and its rule list is empty.
         auto in = b(PutBucketLifecycleConfigurationInput{
             .LifecycleConfiguration =
                 RequestLifecycleConfiguration{.ListOfRequestRule = std::vector<RequestRule>{}}});
         return Drop(c.PutBucketLifecycleConfiguration(kCtx, &in));
       }},
      {"PutBucketPolicy",
       [=](const Client& c) {
         // This entry and the tagging and versioning puts after it set the bucket alone and leave
         // their other members at the defaults.
         auto in = b(PutBucketPolicyInput{});
         return Drop(c.PutBucketPolicy(kCtx, &in));
       }},
      {"PutBucketTagging",
       [=](const Client& c) {
         auto in = b(PutBucketTaggingInput{});
         return Drop(c.PutBucketTagging(kCtx, &in));
       }},
      {"PutBucketVersioning",
       [=](const Client& c) {
         auto in = b(PutBucketVersioningInput{});
         return Drop(c.PutBucketVersioning(kCtx, &in));
       }},
  };
}

}  // namespace skelvane::sdk::storage::test
