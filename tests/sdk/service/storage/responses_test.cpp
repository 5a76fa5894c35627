// The storage client on the way back: the answers of the bucket operations (repeated, missing
// and mixed-case elements, the lists read as lists), numbers out of range, raw bodies, and the
// error document with the request and host ids.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/customizations/storage.h"
#include "sdk/service/storage/types/acl.h"
#include "sdk/service/storage/types/buckets.h"
#include "sdk/service/storage/types/consistency.h"
#include "sdk/service/storage/types/cors.h"
#include "sdk/service/storage/types/lifecycle.h"
#include "sdk/service/storage/types/policy.h"
#include "sdk/service/storage/types/tagging.h"
#include "sdk/service/storage/types/versioning.h"
#include "tests/sdk/service/storage/storage_test.h"

namespace skelvane::sdk::storage {
namespace {

using test::Answer;
using test::BaseOptions;
using test::CannedHttp;
using test::kCtx;

// A client whose every call gets `answer`.
struct Fixture {
  // The fixture keeps its own handle on the transport, so a test can set the answer after the
  // client has been built. This member has to stay declared above client: members are initialised
  // in declaration order, and client's initialiser reads http.
  std::shared_ptr<CannedHttp> http = std::make_shared<CannedHttp>();
  Client client = Client::New(BaseOptions(http));
  Fixture& Answers(HttpResponse r) {
    http->answer = std::move(r);
    return *this;
  }
};

// The body mixes lower-case and capitalised element names and its root carries a default
// namespace, so the checks hold only if neither hinders the match. EmailAddress contains a nested
// element that no check reads; the parse has to get past it and still reach the buckets that
// follow.
TEST(StorageAnswers, BucketListing) {
  Fixture f;
  f.Answers(Answer(200,
                   "<?xml version=\"1.0\"?><ListAllMyBucketsResult xmlns=\"x\"><Owner><ID>o1</ID>"
                   "<DisplayName>me</DisplayName><EmailAddress><a>x</a></EmailAddress></Owner>"
                   "<buckets><bucket><name>one</name><creationdate>2024-03-01T09:30:00.123456789Z"
                   "</creationdate></bucket><Bucket><Name>two</Name><CreationDate>"
                   "2024-03-01T18:30:00+09:00</CreationDate></Bucket><Bucket><Name>three</Name>"
                   "</Bucket></buckets></ListAllMyBucketsResult>",
                   {{"X-Amz-Request-Id", "req-1"}, {"X-Amz-Id-2", "host-1"}}));
  auto out = f.client.GetService(kCtx);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->Buckets);
  ASSERT_EQ(out->Buckets->size(), 3u);
  EXPECT_EQ((*out->Buckets)[0].Name, "one");
  EXPECT_EQ((*out->Buckets)[1].Name, "two");
  ASSERT_TRUE((*out->Buckets)[1].CreationDate);
  // The first two dates name the same second: 18:30 at +09:00 is 09:30 UTC, or 1709285400. They
  // differ only in the fraction, whose nine digits must arrive in full as 123456789 nanoseconds,
  // so the offset has to be applied and the precision must not be cut to milliseconds.
  EXPECT_EQ((*out->Buckets)[0].CreationDate->Instant, WideTime(1709285400, 123456789));
  EXPECT_EQ((*out->Buckets)[1].CreationDate->Instant, WideTime(1709285400, 0));
  // A bucket without the element leaves its date unset, which a caller can tell apart from a date
  // at the epoch.
  EXPECT_FALSE((*out->Buckets)[2].CreationDate);
  ASSERT_TRUE(out->Owner);
  EXPECT_EQ(out->Owner->ID, "o1");
  EXPECT_EQ(out->Owner->DisplayName, "me");
  // Both ids travel in the result metadata and are taken from the headers of a successful answer
  // too. The empty default makes an absent request id compare unequal to req-1 instead of needing
  // a separate presence check.
  EXPECT_EQ(out->ResultMetadata.GetOr(middleware::keys::kRequestID, std::string()), "req-1");
  EXPECT_EQ(GetHostIDMetadata(out->ResultMetadata), "host-1");
}

// The listing treats Buckets as required: an element that is there but empty is a valid listing of
// zero, while a body without it, or no body, is an error. Repeated Buckets elements append, so a
// from the first and b from the second give size 2. The root named R is accepted, so these bodies
// do not depend on the real root name.
TEST(StorageAnswers, AListingWithoutItsBucketsIsAnError) {
  const struct {
    const char* name;
    std::string body;
    bool ok;
    std::size_t buckets;
  } cases[] = {
      {"an empty listing is present and empty", "<R><Buckets></Buckets></R>", true, 0},
      {"no Buckets element", "<R><Owner><ID>o</ID></Owner></R>", false, 0},
      {"no body at all", "", false, 0},
      {"two Buckets elements add up",
       "<R><Buckets><Bucket><Name>a</Name></Bucket></Buckets>"
       "<Buckets><Bucket><Name>b</Name></Bucket></Buckets></R>",
       true, 2},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.Answers(Answer(200, c.body));
    auto out = f.client.GetService(kCtx);
    // The outcome is asserted before the branch, since the output may be read only from a good
    // result and error() only from a failed one.
    ASSERT_EQ(out.has_value(), c.ok) << c.name;
    if (c.ok) {
      ASSERT_TRUE(out->Buckets) << c.name;
      EXPECT_EQ(out->Buckets->size(), c.buckets) << c.name;
    } else {
      EXPECT_NE(out.error().message().find("the answer holds no Buckets element"),
                std::string::npos)
          << c.name << ": " << out.error().message();
    }
  }
}

// AllowedMethod is a list and grows with each repeated element, whereas AllowedOrigin is a single
// text, so the later b replaces a. The rule's ID element is passed over. The second rule, spelled
// in lower case, checks how empty elements come out.
TEST(StorageAnswers, CorsRulesAndTheirMethods) {
  Fixture f;
  f.Answers(Answer(200,
                   "<CORSConfiguration><CORSRule><ID>skipped</ID><AllowedOrigin>a</AllowedOrigin>"
                   "<AllowedOrigin>b</AllowedOrigin><AllowedMethod>GET</AllowedMethod>"
                   "<AllowedMethod><member>PUT</member><member>POST</member></AllowedMethod>"
                   "<MaxAgeSeconds>3600</MaxAgeSeconds></CORSRule><corsrule><allowedheader/>"
                   "<AllowedMethod/></corsrule></CORSConfiguration>",
                   {{"Content-Type", " application/xml "}}));
  GetBucketCorsInput in{.Bucket = "b"};
  auto out = f.client.GetBucketCors(kCtx, &in);
  ASSERT_TRUE(out) << out.error().message();
  // The header arrives with a blank on either side and is trimmed before it reaches the output,
  // unlike element text, which keeps its blanks.
  EXPECT_EQ(out->ContentType, "application/xml");
  ASSERT_TRUE(out->CORSRule);
  ASSERT_EQ(out->CORSRule->size(), 2u);
  const CORSRule& r = (*out->CORSRule)[0];
  EXPECT_EQ(r.AllowedOrigin, "b");
  // Direct text, as the request writes it, and member items alike.
  EXPECT_EQ(r.AllowedMethod, (std::vector<std::string>{"GET", "PUT", "POST"}));
  EXPECT_EQ(r.MaxAgeSeconds, 3600);
  const CORSRule& second = (*out->CORSRule)[1];
  // An empty element still counts as present: the text field becomes an empty string and the list
  // field an empty list. Leaving either unset would make it look as if the element had not been
  // sent.
  EXPECT_EQ(second.AllowedHeader, "");
  ASSERT_TRUE(second.AllowedMethod);
  EXPECT_TRUE(second.AllowedMethod->empty());
}

// Repeated Rule elements directly under the root form the list, with no wrapping element around
// them. Prefix occurs both in the rule and inside its Filter; the nested x must not overwrite the
// rule's own logs/.
TEST(StorageAnswers, LifecycleRulesAreAList) {
  Fixture f;
  f.Answers(Answer(200,
                   "<LifecycleConfiguration><Rule><ID>first</ID><Prefix>logs/</Prefix><Status>"
                   "Enabled</Status><Expiration><Days>30</Days></Expiration><Filter><Prefix>x"
                   "</Prefix><And><Tag><Key>k1</Key></Tag><Tag><Value>v2</Value></Tag></And>"
                   "</Filter></Rule><RULE><ID>second</ID><EXPIRATION><DATE>2024-03-01T00:00:00Z"
                   "</DATE></EXPIRATION><NoncurrentVersionExpiration><NoncurrentDays>7"
                   "</NoncurrentDays></NoncurrentVersionExpiration></RULE>"
                   "</LifecycleConfiguration>"));
  GetBucketLifecycleConfigurationInput in{.Bucket = "b"};
  auto out = f.client.GetBucketLifecycleConfiguration(kCtx, &in);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->Rules);
  ASSERT_EQ(out->Rules->size(), 2u);
  const Rule& a = (*out->Rules)[0];
  const Rule& b = (*out->Rules)[1];
  EXPECT_EQ(a.ID, "first");
  EXPECT_EQ(a.Prefix, "logs/");
  EXPECT_EQ(a.Status, "Enabled");
  EXPECT_EQ(a.Expiration->Days, 30);
  EXPECT_FALSE(a.NoncurrentVersionExpiration);
  // The whole chain is asserted in one step because the lines below dereference each link, and a
  // null one would crash the test instead of failing it.
  ASSERT_TRUE(a.Filter && a.Filter->And && a.Filter->And->Tags);
  ASSERT_EQ(a.Filter->And->Tags->size(), 2u);
  EXPECT_EQ((*a.Filter->And->Tags)[0].Key, "k1");
  // Each Tag element becomes its own entry, even a partial one. The key k1 and the value v2 come
  // from separate elements, so they must not be joined into one tag.
  EXPECT_FALSE((*a.Filter->And->Tags)[0].Value);
  EXPECT_EQ((*a.Filter->And->Tags)[1].Value, "v2");
  // The second rule keeps its own fields and none of the first's.
  EXPECT_EQ(b.ID, "second");
  EXPECT_FALSE(b.Prefix);
  EXPECT_FALSE(b.Status);
  EXPECT_FALSE(b.Expiration->Days);
  EXPECT_EQ(b.Expiration->Date->Instant, WideTime(1709251200, 0));
  EXPECT_EQ(b.NoncurrentVersionExpiration->NoncurrentDays, 7);
}

// A number that does not fit must be an error, not a wrapped value. Cut to 32 bits, 4294967297
// would read as 1 and expire objects after one day, while 2147483648 would turn negative. The last
// two cases show that the whole text must be a number: neither letters nor a leading blank is
// accepted.
TEST(StorageAnswers, NumbersThatDoNotFitFail) {
  const struct {
    const char* name;
    // The operations differ in their input and output types, so each case wraps its call in a
    // function with one common signature, and test::Drop reduces the typed result to a bare
    // Status.
    std::function<Status(const Client&)> call;
    std::string body;
  } cases[] = {
      {"days beyond 32 bits",
       [](const Client& c) {
         GetBucketLifecycleConfigurationInput in{.Bucket = "b"};
         return test::Drop(c.GetBucketLifecycleConfiguration(kCtx, &in));
       },
       "<L><Rule><Expiration><Days>4294967297</Days></Expiration></Rule></L>"},
      {"noncurrent days below 32 bits",
       [](const Client& c) {
         GetBucketLifecycleConfigurationInput in{.Bucket = "b"};
         return test::Drop(c.GetBucketLifecycleConfiguration(kCtx, &in));
       },
       "<L><Rule><NoncurrentVersionExpiration><NoncurrentDays>-2147483649</NoncurrentDays>"
       "</NoncurrentVersionExpiration></Rule></L>"},
      {"a maximum age beyond 32 bits",
       [](const Client& c) {
         GetBucketCorsInput in{.Bucket = "b"};
         return test::Drop(c.GetBucketCors(kCtx, &in));
       },
       "<C><CORSRule><MaxAgeSeconds>2147483648</MaxAgeSeconds></CORSRule></C>"},
      {"letters for days",
       [](const Client& c) {
         GetBucketLifecycleConfigurationInput in{.Bucket = "b"};
         return test::Drop(c.GetBucketLifecycleConfiguration(kCtx, &in));
       },
       "<L><Rule><Expiration><Days>abc</Days></Expiration></Rule></L>"},
      {"a blank before the maximum age",
       [](const Client& c) {
         GetBucketCorsInput in{.Bucket = "b"};
         return test::Drop(c.GetBucketCors(kCtx, &in));
       },
       "<C><CORSRule><MaxAgeSeconds> 3600</MaxAgeSeconds></CORSRule></C>"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.Answers(Answer(200, c.body));
    auto s = c.call(f.client);
    ASSERT_FALSE(s) << c.name;
    EXPECT_NE(s.error().message().find("failed to decode response body, "), std::string::npos)
        << c.name << ": " << s.error().message();
    const auto* d = errors::as<DeserializationError>(s.error());
    ASSERT_NE(d, nullptr) << c.name;
    // The error carries the body exactly as received, so a caller can see which answer failed to
    // decode.
    EXPECT_EQ(d->Snapshot, c.body) << c.name;
  }
}

// The blocks cover tags, grants and the versioning status, with one question in common: whether an
// element was absent, empty or filled. Absent leaves the field unset, empty gives an empty string,
// and the outputs keep that difference.
TEST(StorageAnswers, TagsAclAndVersioning) {
  {
    Fixture f;
    f.Answers(Answer(200,
                     "<tagging><tagset><tag><key>a&amp;b</key><value>1</value><extra><x/></extra>"
                     "</tag></tagset><TagSet><Tag><Key/></Tag></TagSet></tagging>"));
    GetBucketTaggingInput in{.Bucket = "b"};
    auto out = f.client.GetBucketTagging(kCtx, &in);
    ASSERT_TRUE(out) << out.error().message();
    // Two TagSet elements add up to one list, one tag from each. The unknown element with a child
    // inside the first tag is skipped without disturbing the fields around it, and the escaped
    // ampersand in the key is decoded.
    ASSERT_EQ(out->TagSet->size(), 2u);
    EXPECT_EQ((*out->TagSet)[0].Key, "a&b");
    EXPECT_EQ((*out->TagSet)[0].Value, "1");
    EXPECT_EQ((*out->TagSet)[1].Key, "");
    EXPECT_FALSE((*out->TagSet)[1].Value);
    EXPECT_FALSE(out->ContentType);
  }
  {
    Fixture f;
    f.Answers(Answer(200,
                     "<AccessControlPolicy><Owner><ID>o</ID></Owner><AccessControlList><Grant>"
                     "<Grantee xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xsi:type=\"CanonicalUser\"><ID/><DisplayName>d</DisplayName><URI>u</URI>"
                     "</Grantee><Permission>FULL_CONTROL</Permission></Grant><Grant><Permission>"
                     "READ</Permission></Grant></AccessControlList></AccessControlPolicy>"));
    GetBucketACLInput in{.Bucket = "b"};
    auto out = f.client.GetBucketACL(kCtx, &in);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_EQ(out->AccessControlList->size(), 2u);
    EXPECT_EQ((*out->AccessControlList)[0].Grantee->ID, "");
    EXPECT_EQ((*out->AccessControlList)[0].Grantee->DisplayName, "d");
    EXPECT_EQ((*out->AccessControlList)[0].Permission, "FULL_CONTROL");
    // The second grant names no grantee, so it must not inherit the one read for the grant before
    // it.
    EXPECT_FALSE((*out->AccessControlList)[1].Grantee);
    EXPECT_EQ(out->Owner->ID, "o");
  }
  // An empty body is a valid answer here and leaves the status unset, in contrast to the bucket
  // listing. Blanks around the text are kept, an empty element gives an empty string, and of two
  // Status elements the later one stays, so Enabled followed by Suspended reads as Suspended.
  const struct {
    const char* body;
    std::optional<std::string> status;
  } versioning[] = {
      {"", std::nullopt},
      {"<VersioningConfiguration/>", std::nullopt},
      {"<VersioningConfiguration><status> Enabled </status></VersioningConfiguration>",
       " Enabled "},
      {"<V><Status>Enabled</Status><Status>Suspended</Status></V>", "Suspended"},
      {"<V><Status/></V>", ""},
  };
  for (const auto& c : versioning) {
    Fixture f;
    f.Answers(Answer(200, c.body));
    GetBucketVersioningInput in{.Bucket = "b"};
    auto out = f.client.GetBucketVersioning(kCtx, &in);
    ASSERT_TRUE(out) << c.body;
    // Comparing the optionals as a whole tells an unset status from an empty one; comparing the
    // contained text could not.
    EXPECT_EQ(out->Status, c.status) << c.body;
  }
}

// The policy and consistency operations hand the body over without parsing it as XML, so leading
// blanks, line ends and non-ASCII bytes must come through unchanged. An empty body leaves the
// policy unset instead of giving an empty text. The length headers claim far more than the two
// bytes sent, and the call still succeeds with those two bytes.
TEST(StorageAnswers, RawBodies) {
  const struct {
    const char* name;
    HttpResponse answer;
    std::optional<std::string> value;
  } cases[] = {
      {"a policy byte for byte", Answer(200, " {\"a\": 1}\n\xC3\xA9"), " {\"a\": 1}\n\xC3\xA9"},
      {"an empty body: no policy", Answer(200, ""), std::nullopt},
      // The body is read as it comes, never from a buffer sized up front by the header.
      {"a garbled length", Answer(200, "{}", {{"Content-Length", "99999999999999999999999"}}),
       "{}"},
      {"a huge length", Answer(200, "{}", {{"Content-Length", "1099511627776"}}), "{}"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.Answers(c.answer);
    GetBucketPolicyInput in{.Bucket = "b"};
    auto out = f.client.GetBucketPolicy(kCtx, &in);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->Policy, c.value) << c.name;
  }
  Fixture f;
  f.Answers(Answer(200, "read-after-new-write\n", {{"Content-Type", "text/plain"}}));
  GetBucketConsistencyInput in{.Bucket = "b"};
  auto out = f.client.GetBucketConsistency(kCtx, &in);
  ASSERT_TRUE(out);
  // The trailing newline is part of the expected value, so callers that compare the consistency
  // text have to allow for it.
  EXPECT_EQ(out->Consistency, "read-after-new-write\n");
  EXPECT_EQ(out->ContentType, "text/plain");
}

// Code and message come from the document when it has them, otherwise from the status: 404 gives
// the code NotFound, its phrase without the blank, and the message Not Found. A document without a
// Message gets UnknownError, not the phrase. An id header beats the document's id unless the
// header is empty, and a 200 does not save an answer whose body is the error document.
TEST(StorageAnswers, ErrorDocuments) {
  const struct {
    const char* name;
    HttpResponse answer;
    std::string code, message, request_id, host_id;
    int status;
  } cases[] = {
      {"the document's four texts",
       Answer(403,
              "<Error><Code>AccessDenied</Code><Message>no</Message><RequestId>r</RequestId>"
              "<HostId>h</HostId></Error>"),
       "AccessDenied", "no", "r", "h", 403},
      {"headers win over the document's ids",
       Answer(409,
              "<Error><Code>BucketNotEmpty</Code><Message>m</Message><RequestId>r</RequestId>"
              "<HostId>h</HostId></Error>",
              {{"X-Amz-Request-Id", "hr"}, {"X-Amz-Id-2", "hh"}}),
       "BucketNotEmpty", "m", "hr", "hh", 409},
      {"an empty header is passed over",
       Answer(404, "<Error><Code>NoSuchBucket</Code><RequestId>r</RequestId></Error>",
              {{"X-Amz-Request-Id", ""}}),
       "NoSuchBucket", "UnknownError", "r", "", 404},
      {"no body: the status text", Answer(404, ""), "NotFound", "Not Found", "", "", 404},
      {"a status without a phrase", Answer(599, ""), "UnknownError", "UnknownError", "", "", 599},
      {"a success answer carrying the document is an error",
       Answer(200, "<Error><Code>InternalError</Code><Message>later</Message></Error>"),
       "InternalError", "later", "", "", 200},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.Answers(c.answer);
    DeleteBucketInput in{.Bucket = "b"};
    auto out = f.client.DeleteBucket(kCtx, &in);
    ASSERT_FALSE(out) << c.name;
    sdk::testing::ExpectApiFailure(out.error(), {c.status, c.code, c.message, c.request_id},
                                   c.name);
    const auto* resp = errors::as<ResponseError>(out.error());
    ASSERT_NE(resp, nullptr) << c.name;
    // The fallback text differs from every expected value, so the check also demands that the host
    // id is set, even when the expected id is an empty string.
    EXPECT_EQ(resp->HostID.value_or("<none>"), c.host_id) << c.name;
    // The full text is compared because each layer adds its own part: the operation, then the HTTP
    // status with both ids, then the API error. Empty ids keep their labels in the message.
    EXPECT_EQ(out.error().message(),
              fmt::format("operation error storage: DeleteBucket, https response error "
                          "StatusCode: {}, RequestID: {}, HostID: {}, api error {}: {}",
                          c.status, c.request_id, c.host_id, c.code, c.message))
        << c.name;
  }
  // A policy answer that is the error document is an error too, not a policy.
  Fixture f;
  // The raw-body path would otherwise return this XML as the policy text, so the error check has
  // to come before the body is taken over.
  f.Answers(Answer(200, "<Error><Code>NoSuchBucketPolicy</Code></Error>"));
  GetBucketPolicyInput in{.Bucket = "b"};
  auto out = f.client.GetBucketPolicy(kCtx, &in);
  ASSERT_FALSE(out);
  EXPECT_EQ(errors::as<ApiError>(out.error())->Code, "NoSuchBucketPolicy");
}

// An answer to a HEAD request has no body, so code and message can come only from the status. The
// request id still comes from its header, and the host id stays empty in the text.
TEST(StorageAnswers, HeadOfAMissingBucket) {
  Fixture f;
  f.Answers(Answer(404, "", {{"X-Amz-Request-Id", "r1"}}));
  HeadBucketInput in{.Bucket = "gone"};
  auto out = f.client.HeadBucket(kCtx, &in);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(),
            "operation error storage: HeadBucket, https response error StatusCode: 404, "
            "RequestID: r1, HostID: , api error NotFound: Not Found");
}

}  // namespace
}  // namespace skelvane::sdk::storage
