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

// Both statements mix the two ways of writing a single value: "read" has its action as a list and
// its resource as plain text, "list" the reverse. The `reordered` text below swaps each of these,
// so comparing the two covers both directions.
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
  // Equal to kPolicy although the statements, the top-level members and the two principals stand
  // in another order and "s3:ListBucket" appears twice: order and repeats carry no meaning in
  // these lists.
  const std::string reordered = R"({"Statement":[
    {"Resource":["arn:storage:::b"],"Action":["s3:ListBucket","s3:ListBucket"],"Principal":"*",
     "Effect":"Allow","Sid":"list"},
    {"Sid":"read","Effect":"Allow","Principal":{"AWS":["u1","u2"]},"Action":"s3:GetObject",
     "Resource":["arn:storage:::b/*"]}],"Version":"2012-10-17"})";
  // Here Statement is one object instead of an array, which still has to be read as a policy. It
  // differs from kPolicy by its action and by having one statement rather than two.
  const std::string other_action = R"({"Version":"2012-10-17","Statement":{"Sid":"read",
    "Effect":"Allow","Principal":"*","Action":"s3:PutObject","Resource":"arn:storage:::b/*"}})";
  // Empty text and an empty object count as the same "no policy", with or without white space
  // around the braces. Text that is no policy, or not JSON at all, counts as different from a real
  // one, so the difference is shown and not hidden.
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
  // Every element that may be one value or a list of values: the one value written without its
  // list is the list of one, wherever it stands.
  const auto statement = [](const std::string& members) {
    // Wraps `members`, which must be comma-separated JSON members without outer braces, into a
    // policy of one Allow statement: "Action":"a" becomes {"Effect":"Allow","Action":"a"} inside
    // the Statement array. Each row therefore differs only in the members it names.
    return R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow",)" + members + "}]}";
  };
  // The lists compare as sets: u1, u2, u1 equals u2, u1. The rows expected to differ mark the
  // limits of that: "*" is not the same as {"AWS":"*"}, an extra value in a principal or condition
  // list counts, and NotAction never matches Action.
  for (const Case& c : std::vector<Case>{
           {statement(R"("Principal":"*","Action":"s3:GetObject")"),
            statement(R"("Principal":["*"],"Action":"s3:GetObject")"), true},
           {statement(R"("NotPrincipal":["u1","u2","u1"],"Action":"a")"),
            statement(R"("NotPrincipal":["u2","u1"],"Action":"a")"), true},
           {statement(R"("Principal":{"AWS":"u1"},"Action":"a")"),
            statement(R"("Principal":{"AWS":["u1"]},"Action":"a")"), true},
           {statement(R"("Principal":"*","NotAction":"a","NotResource":"r")"),
            statement(R"("Principal":"*","NotAction":["a"],"NotResource":["r"])"), true},
           {statement(R"("Action":"a","Condition":{"IpAddress":{"aws:SourceIp":"192.0.2.0/24"}})"),
            statement(
                R"("Action":"a","Condition":{"IpAddress":{"aws:SourceIp":["192.0.2.0/24"]}})"),
            true},
           {statement(R"("Action":"a","Condition":{"StringEquals":{"k":["x","y"]}})"),
            statement(R"("Action":"a","Condition":{"StringEquals":{"k":["y","x","y"]}})"), true},
           // What differs still differs.
           {statement(R"("Principal":"*","Action":"a")"),
            statement(R"("Principal":{"AWS":"*"},"Action":"a")"), false},
           {statement(R"("Principal":["*","u1"],"Action":"a")"),
            statement(R"("Principal":"*","Action":"a")"), false},
           {statement(R"("Action":"a","Condition":{"StringEquals":{"k":"x"}})"),
            statement(R"("Action":"a","Condition":{"StringEquals":{"k":["x","y"]}})"), false},
           {statement(R"("Principal":"*","NotAction":"a")"),
            statement(R"("Principal":"*","Action":"a")"), false},
       }) {
    EXPECT_EQ(suppressEquivalentPolicyDiffs("policy", c.stored, c.planned, d), c.same)
        << c.stored << " | " << c.planned;
  }
}

TEST(BucketRead, VersioningAndAPolicyRemovedOutsideTerraform) {
  const schema::Resource r = New();
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  d.SetId("b1");
  // Gives the state a policy first, so the reads below have to replace a value and not merely fill
  // an empty one.
  ASSERT_TRUE(d.Set("policy", kPolicy).has_value());

  sdk::storage::GetBucketVersioningOutput versioning;
  versioning.Status = "Suspended";
  sdk::storage::GetBucketPolicyOutput policy;
  // Not equivalent to kPolicy, so the check after flatten shows that the cloud's text replaced the
  // stored one.
  policy.Policy = R"({"Statement":[]})";
  ASSERT_TRUE(flatten(d, "b1", versioning, &policy).has_value());
  EXPECT_EQ(d.GetString("policy"), R"({"Statement":[]})");
  EXPECT_FALSE(d.GetBool("versioning.0.enabled"));

  versioning.Status = "Enabled";
  // The same data goes through a second read. A null policy pointer stands for a bucket without a
  // policy, and flatten must write the empty text for it; if it skipped the attribute, the policy
  // from the first read would stay and its removal would go unnoticed.
  ASSERT_TRUE(flatten(d, "b1", versioning, nullptr).has_value());
  EXPECT_EQ(d.GetString("policy"), "") << "no policy in the cloud shows as drift";
  EXPECT_TRUE(d.GetBool("versioning.0.enabled"));
  // The test sets only the ID and the policy, so this value was written by flatten.
  EXPECT_EQ(d.GetString("bucket"), "b1");

  // Without a block the request suspends versioning; with enabled true it enables it.
  EXPECT_EQ(std::string(expandPutBucketVersioningInput(d).VersioningConfiguration->Status),
            "Enabled");
  // Replaces the block that the second flatten stored with an empty list, so there is no
  // versioning.0 left to read. The request still carries an explicit status.
  ASSERT_TRUE(d.Set("versioning", cty::TupleVal({})).has_value());
  EXPECT_EQ(std::string(expandPutBucketVersioningInput(d).VersioningConfiguration->Status),
            "Suspended");
}

// The XML answer to a listing of the account's buckets, one Bucket element per name. Names go in
// unescaped, so they must not hold XML markup; an empty vector gives a listing without buckets.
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
  // Answers are handed out in the order they are queued, whatever the request asks. The first
  // three go to polls of the listing (bucket absent, connection lost, bucket present), the last
  // two to the versioning read and then the policy read, so the script depends on that order of
  // calls.
  http->Then(200, Listing({"other"}));
  // The scripted client makes one attempt per call, so it is the wait in read, not the client's
  // retries, that has to get past this.
  http->ThenConnectionBreaks();
  http->Then(200, Listing({"other", "b1"}));
  http->Then(200, "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>");
  // This error code means the bucket has no policy; read must take it as an empty policy and
  // report nothing.
  http->Then(404, "<Error><Code>NoSuchBucketPolicy</Code><Message>none</Message></Error>");
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  d.SetId("b1");
  // Makes read wait for a bucket that is absent from the listing. Without the mark the first
  // answer would make it clear the ID, as in the last part of this test.
  d.MarkNewResource();
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
  const auto client = testing::ScriptedClientOf<sdk::storage::Client>(http);
  const auto diags = read(ctx, d, client);
  // The streamed message is evaluated only on failure, so diags[0] is touched only when there is
  // an entry.
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "b1");
  EXPECT_EQ(d.GetString("bucket"), "b1");
  EXPECT_TRUE(d.GetBool("versioning.0.enabled"));

  // Not listed until the time is up: an error, the ID kept.
  auto late = std::make_shared<testing::ScriptedHttp>();
  // How many polls fit before the deadline is not known, so a responder gives the same listing
  // each time. A queue of answers could run out, and the 501 that follows would end the wait with
  // another error.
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
  // This wait can end only by its deadline, so the time is kept short.
  const Context soon =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::milliseconds(700));
  const auto failed = read(soon, waited, testing::ScriptedClientOf<sdk::storage::Client>(late));
  ASSERT_EQ(failed.size(), 1u);
  // Only the start of the message is pinned; what follows the last colon is left open.
  EXPECT_THAT(failed[0].summary,
              ::testing::StartsWith("failed reading buckets: the new bucket \"b1\" is not in the "
                                    "account's listing: "));
  EXPECT_EQ(waited.Id(), "b1");

  // A refresh that does not find it: gone.
  auto gone = std::make_shared<testing::ScriptedHttp>();
  // One answer is enough: data not marked as new is not waited for, and a second poll would find
  // the script empty.
  gone->Then(200, Listing({"other"}));
  schema::ResourceData refreshed(r, cty::NullVal(cty::Type::Dynamic()));
  refreshed.SetId("b1");
  // A bucket missing at a refresh is no error. The cleared ID alone tells the framework that the
  // resource is gone.
  ASSERT_TRUE(read(ctx, refreshed, testing::ScriptedClientOf<sdk::storage::Client>(gone)).empty());
  EXPECT_EQ(refreshed.Id(), "");
}

// The create's read polls on only through a listing without the bucket and transient failures
// (a 5xx answer, throttling, a lost connection); any other failure of the listing is the cloud's
// answer and ends the wait at its first poll, the bucket's ID kept. The script would list the
// bucket at the next poll: a wait that went on would succeed.
TEST(BucketRead, ACreateReadEndsAtOnceOnARefusalAndPollsThroughTransientFailures) {
  const schema::Resource r = New();
  // The code starts at offset 13, the length of "<Error><Code>"; the check of the summary below
  // cuts it out from there.
  const auto error = [](const char* code) {
    return std::string("<Error><Code>") + code + "</Code><Message>m</Message></Error>";
  };
  // Status 400 appears on both sides, with InvalidArgument ending the wait and Throttling
  // continuing it, so the error code counts as well as the status. A 404 for the listing itself is
  // a refusal, not a bucket that is yet to appear.
  const struct {
    int status;
    std::string body;  // empty: the connection breaks
    bool waits_on;
  } cases[] = {
      {403, error("AccessDenied"), false},   {400, error("InvalidArgument"), false},
      {404, error("NoSuchKey"), false},      {503, error("SlowDown"), true},
      {500, error("InternalError"), true},   {400, error("Throttling"), true},
      {429, error("TooManyRequests"), true}, {0, "", true},
  };
  for (const auto& c : cases) {
    auto http = std::make_shared<testing::ScriptedHttp>();
    if (c.status == 0) {
      http->ThenConnectionBreaks();
    } else {
      http->Then(c.status, c.body);
    }
    http->Then(200, Listing({"b1"}));
    http->Then(200, "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>");
    http->Then(404, error("NoSuchBucketPolicy"));
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    d.SetId("b1");
    d.MarkNewResource();
    // Far longer than the polls need, so a refused read ends because of the answer and not because
    // time ran out.
    const Context ctx =
        Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(5));
    const auto diags = read(ctx, d, testing::ScriptedClientOf<sdk::storage::Client>(http));
    EXPECT_EQ(d.Id(), "b1") << c.body;
    if (c.waits_on) {
      EXPECT_TRUE(diags.empty()) << c.body << ": " << diags[0].summary;
      continue;
    }
    // Has to be fatal, since the next checks index diags[0].
    ASSERT_EQ(diags.size(), 1u) << c.body;
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed reading buckets: "));
    // Takes the text between offset 13 and the next "<": for the first case offsets 13 to 24,
    // "AccessDenied". The summary must name the cloud's code.
    EXPECT_THAT(diags[0].summary,
                ::testing::HasSubstr(c.body.substr(13, c.body.find('<', 13) - 13)));
    EXPECT_EQ(http->Requests().size(), 1u) << c.body << ": polled again";
  }
}

// Once the bucket is listed, a 503 to a read that ends the create is polled through.
TEST(BucketRead, ACreateReadPollsThroughA503AfterTheListing) {
  const schema::Resource r = New();
  auto http = std::make_shared<testing::ScriptedHttp>();
  http->Then(200, Listing({"b1"}));
  // Meets the versioning read, which has to be repeated by itself: the next answer is a versioning
  // document, and a poll that went back to the listing would find no bucket in it.
  http->Then(503, "<Error><Code>SlowDown</Code><Message>m</Message></Error>");
  http->Then(200, "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>");
  http->Then(404, "<Error><Code>NoSuchBucketPolicy</Code><Message>m</Message></Error>");
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  d.SetId("b1");
  d.MarkNewResource();
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(5));
  const auto diags = read(ctx, d, testing::ScriptedClientOf<sdk::storage::Client>(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  // One listing, two versioning reads (the 503 and its repeat) and one policy read.
  EXPECT_EQ(http->Requests().size(), 4u);
  EXPECT_TRUE(d.GetBool("versioning.0.enabled"));
}

}  // namespace
}  // namespace skelvane::provider::bucket
