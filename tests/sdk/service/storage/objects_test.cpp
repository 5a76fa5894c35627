// The object operations of the storage client: exact requests (path, query, headers, bodies),
// validation, the answers with repeated, missing and mixed-case elements, the per-object
// failures of a multi-object delete, the copies and completions that fail inside a 200 answer,
// and the encryption keys kept out of the logs.
#include "sdk/service/storage/types/objects.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/retry.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/customizations/object_body.h"
#include "sdk/service/storage/types/listings.h"
#include "sdk/service/storage/types/multidelete.h"
#include "sdk/service/storage/types/multipart.h"
#include "sdk/service/storage/types/object_acl.h"
#include "sdk/service/storage/types/object_tagging.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/service/storage/storage_test.h"

namespace skelvane::sdk::storage {
namespace object_ops {  // named: the test sources build as one unity file

using test::Answer;
using test::BaseOptions;
using test::CannedHttp;
using test::Drop;
using test::kCtx;

// The leading space lets the attribute follow a tag name directly: "<Delete" + ns + ">" gives a
// root element that carries the namespace. In the expected bodies only the root has it; the inner
// elements are written bare.
constexpr std::string_view kNs = " xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"";

// Each case pairs a call with the exact request it must produce. The calls run later, in the loop
// at the end, so every lambda builds its own input and holds the client only by reference.
TEST(StorageObjects, RequestsOnTheWire) {
  // The test and the client share this transport, so what the client sends can be read back from
  // http->sent after each call.
  auto http = std::make_shared<CannedHttp>();
  // One answer fits every operation: the copies and completions need a document.
  http->answer = Answer(200, "<Result></Result>");
  const Client client = Client::New(BaseOptions(http));
  // Expected URLs put the bucket in the path, after the host, and not in the host name. The region
  // is part of the host, so these expectations hold only while BaseOptions selects jp-east-1.
  const std::string root = "https://jp-east-1.storage." + internal::APIDomain();
  // A std::string copy is needed because the bodies below are joined with +, which does not
  // combine a string literal with a string_view.
  const std::string ns(kNs);
  using H = std::vector<Headers::Entry>;

  const struct {
    const char* name;
    // The operations return different output types. Drop reduces each result to a Status, so that
    // one table can hold them all.
    std::function<Status()> call;
    std::string method, url, body;
    H headers = {};  // "<none>": not sent
  } cases[] = {
      {"a read escapes the key but keeps its slashes",
       [&] {
         // The key holds a slash, a plus and a space. In the path the slash stays, the plus
         // becomes %2B and the space becomes %20, so "x+y z.jpg" goes out as "x%2By%20z.jpg". A
         // raw plus could be taken for a space by a reader that applies query rules.
         GetObjectInput in{.Bucket = "photos", .Object = "2024/x+y z.jpg"};
         return Drop(client.GetObject(kCtx, &in));
       },
       "GET",
       root + "/photos/2024/x%2By%20z.jpg?x-id=GetObject",
       "",
       {{"Range", "<none>"}}},
      {"a read with every member; empty query members are sent",
       [&] {
         // An empty PartNumber is still sent, as "partNumber=", because a query member is left out
         // only when it is unset. The expected query is sorted by name, with x-id in its sorted
         // place. The initializers must keep the order in which the struct declares its members,
         // as C++20 requires.
         GetObjectInput in{.Bucket = "b",
                           .Object = "k",
                           .PartNumber = "",
                           .Range = "bytes=0-9",
                           .ResponseContentDisposition = "attachment",
                           .ResponseContentEncoding = "gzip",
                           .ResponseContentType = "text/plain",
                           .VersionId = "v1",
                           .XAmzServerSideEncryptionCustomerAlgorithm = "AES256",
                           .XAmzServerSideEncryptionCustomerKey = "key",
                           .XAmzServerSideEncryptionCustomerKeyMd5 = "md5"};
         return Drop(client.GetObject(kCtx, &in));
       },
       "GET",
       root + "/b/k?partNumber=&response-content-disposition=attachment&response-content-encoding="
              "gzip&response-content-type=text%2Fplain&versionId=v1&x-id=GetObject",
       "",
       {{"Range", "bytes=0-9"},
        {"X-Amz-Server-Side-Encryption-Customer-Algorithm", "AES256"},
        {"X-Amz-Server-Side-Encryption-Customer-Key", "key"},
        {"X-Amz-Server-Side-Encryption-Customer-Key-Md5", "md5"}}},
      {"a bucket name with a slash is escaped whole",
       [&] {
         // Bucket and key are escaped by different rules: the slash in "a/b" becomes %2F, since
         // the bucket is a single path segment, while the slash in the key "c/d" stays a
         // separator. Without the first rule, "b" would be read as the start of the key.
         HeadObjectInput in{
             .Bucket = "a/b", .Object = "c/d", .ConsistencyControl = "all", .PartNumber = "2"};
         return Drop(client.HeadObject(kCtx, &in));
       },
       "HEAD",
       root + "/a%2Fb/c/d?partNumber=2&x-id=HeadObject",
       "",
       {{"Consistency-Control", "all"}}},
      {"a write sends the caller's bytes as they are, typed as bytes by default",
       [&] {
         // The explicit length of 6 is needed: the body starts with a zero byte, and a string
         // built from the bare literal would end there and be empty. The markup characters prove
         // that an object body is not XML-escaped. The empty ContentMd5 is not sent at all, unlike
         // an empty query member, which goes out with an empty value.
         PutObjectInput in{.Bucket = "b",
                           .Object = "dir/o.bin",
                           .Body = std::string("\x00\x01<x>&", 6),
                           .ContentDisposition = "inline",
                           .ContentEncoding = "aws-chunked",
                           .ContentMd5 = "",
                           .XAmzMeta = "m",
                           .XAmzServerSideEncryption = "AES256",
                           .XAmzStorageClass = "STANDARD",
                           .XAmzTagging = "a=b"};
         return Drop(client.PutObject(kCtx, &in));
       },
       "PUT",
       root + "/b/dir/o.bin?x-id=PutObject",
       std::string("\x00\x01<x>&", 6),
       {{"Content-Type", "application/octet-stream"},
        {"Content-Disposition", "inline"},
        {"Content-Encoding", "aws-chunked"},
        {"Content-Md5", "<none>"},
        {"X-Amz-Meta-", "m"},
        {"X-Amz-Server-Side-Encryption", "AES256"},
        {"X-Amz-Storage-Class", "STANDARD"},
        {"X-Amz-Tagging", "a=b"}}},
      {"a write without a body keeps the caller's content type",
       [&] {
         // The default content type fills in only for a type the caller left unset; it must not
         // replace one that is given, even when there is no body to describe.
         PutObjectInput in{.Bucket = "b", .Object = "o", .ContentType = "text/plain"};
         return Drop(client.PutObject(kCtx, &in));
       },
       "PUT",
       root + "/b/o?x-id=PutObject",
       "",
       {{"Content-Type", "text/plain"}}},
      {"a write without a body or a type is still typed as bytes",
       [&] {
         // The default type does not depend on a body being present. The copy operations below
         // differ: they expect no Content-Type at all.
         PutObjectInput in{.Bucket = "b", .Object = "o"};
         return Drop(client.PutObject(kCtx, &in));
       },
       "PUT",
       root + "/b/o?x-id=PutObject",
       "",
       {{"Content-Type", "application/octet-stream"}}},
      {"a copy sends its conditions as headers and no body",
       [&] {
         // The source and its conditions travel as the caller wrote them: the slashes in
         // "/src/orig" are not escaped and the quotes around the ETag stay. The storage class is
         // unset, so its header must be missing and not empty.
         PutObjectCopyInput in{.Bucket = "b",
                               .Object = "copy",
                               .XAmzCopySource = "/src/orig",
                               .XAmzCopySourceIfMatch = "\"e\"",
                               .XAmzCopySourceIfModifiedSince = "Mon, 01 Jan 2024 00:00:00 GMT",
                               .XAmzCopySourceServerSideEncryptionCustomerKey = "ck",
                               .XAmzMetadataDirective = "REPLACE",
                               .XAmzTaggingDirective = "COPY"};
         return Drop(client.PutObjectCopy(kCtx, &in));
       },
       "PUT",
       root + "/b/copy?x-id=PutObjectCopy",
       "",
       {{"X-Amz-Copy-Source", "/src/orig"},
        {"X-Amz-Copy-Source-If-Match", "\"e\""},
        {"X-Amz-Copy-Source-If-Modified-Since", "Mon, 01 Jan 2024 00:00:00 GMT"},
        {"X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key", "ck"},
        {"X-Amz-Metadata-Directive", "REPLACE"},
        {"X-Amz-Tagging-Directive", "COPY"},
        {"X-Amz-Storage-Class", "<none>"},
        {"Content-Type", "<none>"}}},
      {"a version deleted",
       [&] {
         // A space in the query becomes a plus, so "v 2" is sent as "v+2", whereas a space in the
         // object key becomes %20. The two encoders must not be swapped.
         DeleteObjectInput in{.Bucket = "b", .Object = "o", .VersionId = "v 2"};
         return Drop(client.DeleteObject(kCtx, &in));
       },
       "DELETE", root + "/b/o?versionId=v+2&x-id=DeleteObject", ""},
      {"an upload started, the flag written with its =",
       [&] {
         // The operation is selected by a query flag without a value, and the expected form is
         // "uploads=" with the equals sign. The empty tagging value leaves its header out, as the
         // empty ContentMd5 of the write above does.
         InitiateMultipartUploadInput in{.Bucket = "b",
                                         .Object = "big",
                                         .ContentType = "video/mp4",
                                         .XAmzStorageClass = "REDUCED_REDUNDANCY",
                                         .XAmzTagging = ""};
         return Drop(client.InitiateMultipartUpload(kCtx, &in));
       },
       "POST",
       root + "/b/big?uploads=&x-id=InitiateMultipartUpload",
       "",
       {{"Content-Type", "video/mp4"},
        {"X-Amz-Storage-Class", "REDUCED_REDUNDANCY"},
        {"X-Amz-Tagging", "<none>"}}},
      {"a part sent",
       [&] {
         // In the query a slash is escaped, so the upload id "u/1" becomes "u%2F1". The body goes
         // out unchanged and gets the same default content type as a whole object.
         UploadPartInput in{.Bucket = "b",
                            .Object = "big",
                            .PartNumber = "3",
                            .UploadId = "u/1",
                            .Body = "part-bytes",
                            .ContentMd5 = "m"};
         return Drop(client.UploadPart(kCtx, &in));
       },
       "PUT",
       root + "/b/big?partNumber=3&uploadId=u%2F1&x-id=UploadPart",
       "part-bytes",
       {{"Content-Md5", "m"}, {"Content-Type", "application/octet-stream"}}},
      {"a part copied with its range",
       [&] {
         // Both ends of a byte range are included, so bytes 0 to 5242879 are 5242880 bytes,
         // exactly 5 MiB. The range is passed on as text. With no body, no Content-Type is
         // expected.
         UploadPartCopyInput in{.Bucket = "b",
                                .Object = "big",
                                .PartNumber = "1",
                                .UploadId = "u",
                                .XAmzCopySource = "/b/src",
                                .XAmzCopySourceRange = "bytes=0-5242879"};
         return Drop(client.UploadPartCopy(kCtx, &in));
       },
       "PUT",
       root + "/b/big?partNumber=1&uploadId=u&x-id=UploadPartCopy",
       "",
       {{"X-Amz-Copy-Source", "/b/src"},
        {"X-Amz-Copy-Source-Range", "bytes=0-5242879"},
        {"Content-Type", "<none>"}}},
      {"an upload completed: one Part element per part, in the caller's order",
       [&] {
         // The parts are given as 2, then 1, and must stay so: the encoder does not sort them, and
         // ordering is left to the caller. In the text a quote becomes &#34; and an ampersand
         // becomes &amp;, so the ETag "a&" is written as "a&amp;".
         CompleteMultipartUploadInput in{
             .Bucket = "b",
             .CompleteMultipartUpload =
                 RequestCompleteMultipartUpload{
                     .ListOfRequestPart =
                         std::vector<RequestPart>{{.ETag = "\"b\"", .PartNumber = 2},
                                                  {.ETag = "a&", .PartNumber = 1}}},
             .Object = "big",
             .UploadId = "u"};
         return Drop(client.CompleteMultipartUpload(kCtx, &in));
       },
       "POST",
       root + "/b/big?uploadId=u&x-id=CompleteMultipartUpload",
       "<CompleteMultipartUpload" + ns +
           "><Part><ETag>&#34;b&#34;</ETag><PartNumber>2</PartNumber></Part><Part><ETag>a&amp;"
           "</ETag><PartNumber>1</PartNumber></Part></CompleteMultipartUpload>",
       {{"Content-Type", "application/xml"}}},
      {"an empty part list sends the root alone",
       [&] {
         // A list that is present but empty counts as given, so the call passes validation and
         // sends a root element with nothing in it. An absent list is refused, as the validation
         // test shows. The empty upload id is likewise sent, as "uploadId=".
         CompleteMultipartUploadInput in{
             .Bucket = "b",
             .CompleteMultipartUpload =
                 RequestCompleteMultipartUpload{.ListOfRequestPart = std::vector<RequestPart>{}},
             .Object = "big",
             .UploadId = ""};
         return Drop(client.CompleteMultipartUpload(kCtx, &in));
       },
       "POST", root + "/b/big?uploadId=&x-id=CompleteMultipartUpload",
       "<CompleteMultipartUpload" + ns + "></CompleteMultipartUpload>"},
      {"an upload aborted",
       [&] {
         AbortMultipartUploadInput in{.Bucket = "b", .Object = "big", .UploadId = "u"};
         return Drop(client.AbortMultipartUpload(kCtx, &in));
       },
       "DELETE", root + "/b/big?uploadId=u&x-id=AbortMultipartUpload", ""},
      {"the uploads listed: parameters as headers, a zero maximum sent",
       [&] {
         // Here the paging members are headers, so the empty Prefix is dropped. MaxUploads is a
         // number, and zero is a value like any other: it is sent as "0". Only the unset
         // EncodingType counts as not given, so zero must not be used as a mark for "unset".
         ListMultipartUploadsInput in{
             .Bucket = "b", .KeyMarker = "k", .MaxUploads = 0, .Prefix = "", .UploadIdMarker = "u"};
         return Drop(client.ListMultipartUploads(kCtx, &in));
       },
       "GET",
       root + "/b?uploads=&x-id=ListMultipartUploads",
       "",
       {{"Key-Marker", "k"},
        {"Max-Uploads", "0"},
        {"Prefix", "<none>"},
        {"Upload-Id-Marker", "u"},
        {"Encoding-Type", "<none>"}}},
      {"the parts listed: parameters in the query, sent as the caller wrote them",
       [&] {
         // MaxParts is text and goes out without a numeric check: "ten" reaches the service, which
         // has to judge it. As a query member the empty marker is sent, unlike the empty Prefix
         // header of the upload listing above.
         ListPartsInput in{.Bucket = "b",
                           .Object = "a/big",
                           .UploadId = "u",
                           .EncodingType = "url",
                           .MaxParts = "ten",
                           .PartNumberMarker = ""};
         return Drop(client.ListParts(kCtx, &in));
       },
       "GET",
       root + "/b/a/big?encoding-type=url&max-parts=ten&part-number-marker=&uploadId=u&x-id="
              "ListParts",
       ""},
      {"several objects deleted: one Object element each, quiet per object",
       [&] {
         // An element is written when its member is set, whatever its value: false gives
         // <Quiet>false</Quiet> and an empty version gives <VersionId></VersionId>. The third
         // object leaves Quiet unset and so has no such element. The key "a<1>" is escaped to keep
         // the document well formed.
         DeleteMultipleObjectsInput in{
             .Bucket = "b",
             .ContentMd5 = "md5==",
             .Delete = RequestDelete{.ListOfRequestObject = std::vector<RequestObject>{
                                         {.Key = "a<1>", .Quiet = true},
                                         {.Key = "b", .Quiet = false, .VersionId = ""},
                                         {.Key = "c", .VersionId = "v"}}}};
         return Drop(client.DeleteMultipleObjects(kCtx, &in));
       },
       "POST",
       root + "/b?delete=&x-id=DeleteMultipleObjects",
       "<Delete" + ns +
           "><Object><Key>a&lt;1&gt;</Key><Quiet>true</Quiet></Object><Object><Key>b</Key>"
           "<Quiet>false</Quiet><VersionId></VersionId></Object><Object><Key>c</Key><VersionId>v"
           "</VersionId></Object></Delete>",
       {{"Content-Md5", "md5=="}, {"Content-Type", "application/xml"}}},
      {"a delimiter listing",
       [&] {
         // The empty Marker is still sent as "marker=". The slashes in the delimiter and the
         // prefix are query text here, so both become %2F.
         GetBucketInput in{
             .Bucket = "b", .Delimiter = "/", .Marker = "", .MaxKeys = "100", .Prefix = "p/"};
         return Drop(client.GetBucket(kCtx, &in));
       },
       "GET", root + "/b?delimiter=%2F&marker=&max-keys=100&prefix=p%2F&x-id=GetBucket", ""},
      {"the second listing style: the listing type as the caller gives it",
       [&] {
         // The client does not fill in the listing type for this operation; the caller must set
         // it, and validation refuses a call without it. The plus in the token becomes %2B, since
         // a raw plus in a query stands for a space.
         GetBucketVersion2Input in{.Bucket = "b",
                                   .ListType = "2",
                                   .ContinuationToken = "t+1",
                                   .FetchOwner = "true",
                                   .StartAfter = "k"};
         return Drop(client.GetBucketVersion2(kCtx, &in));
       },
       "GET",
       root + "/b?continuation-token=t%2B1&fetch-owner=true&list-type=2&start-after=k&x-id="
              "GetBucketVersion2",
       ""},
      {"the versions listed",
       [&] {
         // The flag "versions=" picks this listing over the plain one on the same bucket path. It
         // sorts after version-id-marker because a hyphen comes before the letter s.
         GetBucketObjectVersionsInput in{
             .Bucket = "b", .KeyMarker = "k", .MaxKeys = "5", .VersionIdMarker = "v"};
         return Drop(client.GetBucketObjectVersions(kCtx, &in));
       },
       "GET",
       root + "/b?key-marker=k&max-keys=5&version-id-marker=v&versions=&x-id="
              "GetBucketObjectVersions",
       ""},
      {"an object's access list",
       [&] {
         GetObjectACLInput in{.Bucket = "b", .Object = "o", .VersionId = "v"};
         return Drop(client.GetObjectACL(kCtx, &in));
       },
       "GET", root + "/b/o?acl=&versionId=v&x-id=GetObjectACL", ""},
      {"an object's tags read",
       [&] {
         GetObjectTaggingInput in{.Bucket = "b", .Object = "o"};
         return Drop(client.GetObjectTagging(kCtx, &in));
       },
       "GET", root + "/b/o?tagging=&x-id=GetObjectTagging", ""},
      {"two tags set: one Tag element each",
       [&] {
         // The nested members mirror the nested elements: Tagging holds one TagSet, which holds
         // one Tag for each vector entry, in the caller's order. The version goes into the query
         // and not into the document.
         PutObjectTaggingInput in{
             .Bucket = "b",
             .Object = "o",
             .ContentMd5 = "m",
             .Tagging =
                 RequestTagging{.RequestTagSet =
                                    RequestObjectTagSet{.RequestTag =
                                                            std::vector<RequestTag>{
                                                                {.Key = "env", .Value = "prod"},
                                                                {.Key = "team", .Value = "a&b"}}}},
             .VersionId = "v"};
         return Drop(client.PutObjectTagging(kCtx, &in));
       },
       "PUT",
       root + "/b/o?tagging=&versionId=v&x-id=PutObjectTagging",
       "<Tagging" + ns +
           "><TagSet><Tag><Key>env</Key><Value>prod</Value></Tag><Tag><Key>team</Key><Value>a&amp;"
           "b</Value></Tag></TagSet></Tagging>",
       {{"Content-Md5", "m"}, {"Content-Type", "application/xml"}}},
      {"tags set without a document: no body",
       [&] {
         // The tag document is optional. Without it neither a body nor a Content-Type is sent; the
         // default type of object writes does not apply to this operation.
         PutObjectTaggingInput in{.Bucket = "b", .Object = "o"};
         return Drop(client.PutObjectTagging(kCtx, &in));
       },
       "PUT",
       root + "/b/o?tagging=&x-id=PutObjectTagging",
       "",
       {{"Content-Type", "<none>"}}},
      {"an object's tags removed",
       [&] {
         DeleteObjectTaggingInput in{.Bucket = "b", .Object = "o", .VersionId = "v"};
         return Drop(client.DeleteObjectTagging(kCtx, &in));
       },
       "DELETE", root + "/b/o?tagging=&versionId=v&x-id=DeleteObjectTagging", ""},
  };
  for (const auto& c : cases) {
    // The transport keeps adding to the list of sent requests, so it is emptied before each call;
    // otherwise the count below would include the earlier cases.
    http->sent.clear();
    auto s = c.call();
    ASSERT_TRUE(s) << c.name << ": " << s.error().message();
    // Exactly one request also proves that nothing was sent a second time. The check must stop the
    // test on failure, since back() on an empty list is undefined.
    ASSERT_EQ(http->sent.size(), 1u) << c.name;
    const HttpRequest& r = http->sent.back();
    EXPECT_EQ(r.Method, c.method) << c.name;
    EXPECT_EQ(r.URL(), c.url) << c.name;
    // The stream test below finds Body empty on the transport for PutObject and UploadPart. This
    // comparison therefore needs CannedHttp to put the bytes of the stream into the Body of the
    // request it records.
    EXPECT_EQ(r.Body, c.body) << c.name;
    // Checked for every operation: the client must ask for an uncompressed answer, so that the
    // bytes read are the bytes stored.
    EXPECT_EQ(r.Header.Get("Accept-Encoding").value_or(""), "identity") << c.name;
    for (const auto& h : c.headers) {
      EXPECT_EQ(r.Header.Get(h.name).value_or("<none>"), h.value) << c.name << ": " << h.name;
    }
  }
}

// Expected messages are compared in full, so the order of the fields counts as well as their
// names. Calls made without an input are validated as if every member were unset, and report all
// missing fields at once instead of stopping at the first.
TEST(StorageObjects, Validation) {
  auto http = std::make_shared<CannedHttp>();
  const Client client = Client::New(BaseOptions(http));
  // Builds the complete message: a line with the operation and the number of fields, then one line
  // for each field. For GetBucket with one field that is "operation error storage: GetBucket, 1
  // validation error(s) found." followed by "- missing required field, GetBucketInput.Bucket.",
  // each ended by a newline.
  const auto missing = [](std::string_view op, std::vector<std::string> fields) {
    std::string out = fmt::format("operation error storage: {}, {} validation error(s) found.\n",
                                  op, fields.size());
    for (const auto& f : fields) out += "- missing required field, " + f + ".\n";
    return out;
  };
  const struct {
    const char* name;
    std::function<Status()> call;
    std::string message;
  } cases[] = {
      {"read without input", [&] { return Drop(client.GetObject(kCtx)); },
       missing("GetObject", {"GetObjectInput.Bucket", "GetObjectInput.Object"})},
      {"head without input", [&] { return Drop(client.HeadObject(kCtx)); },
       missing("HeadObject", {"HeadObjectInput.Bucket", "HeadObjectInput.Object"})},
      {"delete without input", [&] { return Drop(client.DeleteObject(kCtx)); },
       missing("DeleteObject", {"DeleteObjectInput.Bucket", "DeleteObjectInput.Object"})},
      {"write without input", [&] { return Drop(client.PutObject(kCtx)); },
       missing("PutObject", {"PutObjectInput.Bucket", "PutObjectInput.Object"})},
      {"copy without input", [&] { return Drop(client.PutObjectCopy(kCtx)); },
       missing("PutObjectCopy", {"PutObjectCopyInput.Bucket", "PutObjectCopyInput.Object",
                                 "PutObjectCopyInput.XAmzCopySource"})},
      {"start without input", [&] { return Drop(client.InitiateMultipartUpload(kCtx)); },
       missing("InitiateMultipartUpload",
               {"InitiateMultipartUploadInput.Bucket", "InitiateMultipartUploadInput.Object"})},
      {"part without input", [&] { return Drop(client.UploadPart(kCtx)); },
       missing("UploadPart", {"UploadPartInput.Bucket", "UploadPartInput.Object",
                              "UploadPartInput.PartNumber", "UploadPartInput.UploadId"})},
      {"part copy without input", [&] { return Drop(client.UploadPartCopy(kCtx)); },
       missing("UploadPartCopy", {"UploadPartCopyInput.Bucket", "UploadPartCopyInput.Object",
                                  "UploadPartCopyInput.PartNumber", "UploadPartCopyInput.UploadId",
                                  "UploadPartCopyInput.XAmzCopySource"})},
      {"completion without input", [&] { return Drop(client.CompleteMultipartUpload(kCtx)); },
       missing("CompleteMultipartUpload",
               {"CompleteMultipartUploadInput.Bucket",
                "CompleteMultipartUploadInput.CompleteMultipartUpload",
                "CompleteMultipartUploadInput.Object", "CompleteMultipartUploadInput.UploadId"})},
      {"completion: the part list absent, then a part without ETag or number",
       [&] {
         // The document is set but its list is not, so the error names the nested member by its
         // full path and not the document itself. This first call is checked inside the lambda;
         // the table compares the message of the second one.
         CompleteMultipartUploadInput a{.Bucket = "b",
                                        .CompleteMultipartUpload = RequestCompleteMultipartUpload{},
                                        .Object = "o",
                                        .UploadId = "u"};
         auto first = client.CompleteMultipartUpload(kCtx, &a);
         EXPECT_EQ(first.error().message(),
                   missing("CompleteMultipartUpload",
                           {"CompleteMultipartUploadInput.CompleteMultipartUpload."
                            "ListOfRequestPart"}));
         // Validation looks at presence, not content. The first part has an empty ETag and passes;
         // the second has nothing set and yields two errors. Both carry the index [1], since list
         // positions count from zero.
         CompleteMultipartUploadInput in{
             .Bucket = "b",
             .CompleteMultipartUpload =
                 RequestCompleteMultipartUpload{
                     .ListOfRequestPart =
                         std::vector<RequestPart>{{.ETag = "", .PartNumber = 1}, {}}},
             .Object = "o",
             .UploadId = "u"};
         return Drop(client.CompleteMultipartUpload(kCtx, &in));
       },
       missing("CompleteMultipartUpload",
               {"CompleteMultipartUploadInput.CompleteMultipartUpload.ListOfRequestPart[1].ETag",
                "CompleteMultipartUploadInput.CompleteMultipartUpload.ListOfRequestPart[1]."
                "PartNumber"})},
      {"abort without input", [&] { return Drop(client.AbortMultipartUpload(kCtx)); },
       missing("AbortMultipartUpload",
               {"AbortMultipartUploadInput.Bucket", "AbortMultipartUploadInput.Object",
                "AbortMultipartUploadInput.UploadId"})},
      {"uploads listed without input", [&] { return Drop(client.ListMultipartUploads(kCtx)); },
       missing("ListMultipartUploads", {"ListMultipartUploadsInput.Bucket"})},
      {"parts listed without input", [&] { return Drop(client.ListParts(kCtx)); },
       missing("ListParts",
               {"ListPartsInput.Bucket", "ListPartsInput.Object", "ListPartsInput.UploadId"})},
      {"multi-delete without input", [&] { return Drop(client.DeleteMultipleObjects(kCtx)); },
       missing("DeleteMultipleObjects",
               {"DeleteMultipleObjectsInput.Bucket", "DeleteMultipleObjectsInput.ContentMd5",
                "DeleteMultipleObjectsInput.Delete"})},
      {"multi-delete: the second object without key",
       [&] {
         // The empty digest and the empty key of the first object both count as given. Only the
         // second object, which sets Quiet but no key, is reported, at index [1].
         DeleteMultipleObjectsInput in{
             .Bucket = "b",
             .ContentMd5 = "",
             .Delete = RequestDelete{.ListOfRequestObject =
                                         std::vector<RequestObject>{{.Key = ""}, {.Quiet = true}}}};
         return Drop(client.DeleteMultipleObjects(kCtx, &in));
       },
       missing("DeleteMultipleObjects",
               {"DeleteMultipleObjectsInput.Delete.ListOfRequestObject[1].Key"})},
      {"listing without input", [&] { return Drop(client.GetBucket(kCtx)); },
       missing("GetBucket", {"GetBucketInput.Bucket"})},
      {"second listing style without input", [&] { return Drop(client.GetBucketVersion2(kCtx)); },
       missing("GetBucketVersion2",
               {"GetBucketVersion2Input.Bucket", "GetBucketVersion2Input.ListType"})},
      {"versions without input", [&] { return Drop(client.GetBucketObjectVersions(kCtx)); },
       missing("GetBucketObjectVersions", {"GetBucketObjectVersionsInput.Bucket"})},
      {"access list without input", [&] { return Drop(client.GetObjectACL(kCtx)); },
       missing("GetObjectACL", {"GetObjectACLInput.Bucket", "GetObjectACLInput.Object"})},
      {"tags read without input", [&] { return Drop(client.GetObjectTagging(kCtx)); },
       missing("GetObjectTagging",
               {"GetObjectTaggingInput.Bucket", "GetObjectTaggingInput.Object"})},
      {"tags set without input: the tag document is not required",
       [&] { return Drop(client.PutObjectTagging(kCtx)); },
       missing("PutObjectTagging",
               {"PutObjectTaggingInput.Bucket", "PutObjectTaggingInput.Object"})},
      {"tags removed without input", [&] { return Drop(client.DeleteObjectTagging(kCtx)); },
       missing("DeleteObjectTagging",
               {"DeleteObjectTaggingInput.Bucket", "DeleteObjectTaggingInput.Object"})},
      {"an empty key passes validation and fails in the encoder",
       [&] {
         // The empty key is set, so validation accepts it and the encoder refuses it when it
         // builds the path. The failure therefore reads "serialization failed" and not "validation
         // error(s)", and the text appears twice because two layers each add it.
         GetObjectInput in{.Bucket = "b", .Object = ""};
         return Drop(client.GetObject(kCtx, &in));
       },
       "operation error storage: GetObject, serialization failed: serialization failed: input "
       "member Object must not be empty"},
      {"an empty bucket is refused before the key",
       [&] {
         // Bucket and key are both empty, but only the bucket is named: unlike validation, the
         // encoder stops at its first error.
         ListPartsInput in{.Bucket = "", .Object = "", .UploadId = "u"};
         return Drop(client.ListParts(kCtx, &in));
       },
       "operation error storage: ListParts, serialization failed: serialization failed: input "
       "member Bucket must not be empty"},
  };
  for (const auto& c : cases) {
    auto s = c.call();
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message(), c.message) << c.name;
  }
  // The list is not cleared between the cases, so this one check covers them all: neither a
  // validation failure nor an encoder failure may reach the transport.
  EXPECT_TRUE(http->sent.empty());
}

// A client whose every call gets `answer`.
struct Fixture {
  // Must be declared before the client: members are initialized in the order of declaration, and
  // the client's initializer uses this pointer.
  std::shared_ptr<CannedHttp> http = std::make_shared<CannedHttp>();
  Client client = Client::New(BaseOptions(http));
  // The members are built before this body runs, so the client exists before the answer is set.
  // That works because the client's options hold the same transport and the answer is looked up
  // only when a request is made.
  explicit Fixture(HttpResponse answer) { http->answer = std::move(answer); }
};

// Repeated elements must be collected by name wherever they stand, not only when they are
// neighbours. The document places an unknown element and a common prefix between the two entries,
// and changes the letter case of several names.
TEST(StorageObjects, ListingsReadEveryRepeatedElement) {
  // Mixed-case names, namespaces, elements between the entries and unknown elements.
  Fixture f(Answer(200,
                   "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                   "<Name>b</Name><prefix>p/</prefix><Delimiter>/</Delimiter>"
                   "<ISTRUNCATED>true</ISTRUNCATED><NextMarker>p/z</NextMarker>"
                   "<Contents><Key>p/a</Key><LastModified>2024-01-02T03:04:05.5Z</LastModified>"
                   "<ETag>&quot;e1&quot;</ETag><Size>3000000000</Size><Owner><ID>o</ID>"
                   "<DisplayName>n</DisplayName></Owner><StorageClass>STANDARD</StorageClass>"
                   "</Contents><Unknown><Key>x</Key></Unknown>"
                   "<CommonPrefixes><Prefix>p/d1/</Prefix></CommonPrefixes>"
                   "<contents><Key>p/b</Key><Size></Size></contents>"
                   "<commonprefixes><prefix>p/d2/</prefix></commonprefixes>"
                   "<Encoding-Type>url</Encoding-Type></ListBucketResult>",
                   {{"Content-Type", "application/xml"}}));
  GetBucketInput in{.Bucket = "b", .Delimiter = "/", .Prefix = "p/"};
  auto out = f.client.GetBucket(kCtx, &in);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->Name, "b");
  EXPECT_EQ(out->Prefix, "p/");
  EXPECT_EQ(out->IsTruncated, true);
  EXPECT_EQ(out->NextMarker, "p/z");
  // The element is spelled Encoding-Type, with a hyphen, although the member is called
  // EncodingType.
  EXPECT_EQ(out->EncodingType, "url");
  // This value comes from the answer's header, not from the document; the output combines both
  // sources.
  EXPECT_EQ(out->ContentType, "application/xml");
  // The document has a NextMarker but no Marker, so this member stays unset and does not become an
  // empty string.
  EXPECT_FALSE(out->Marker);
  ASSERT_TRUE(out->CommonPrefixes);
  ASSERT_EQ(out->CommonPrefixes->size(), 2u);
  EXPECT_EQ((*out->CommonPrefixes)[0].Prefix, "p/d1/");
  EXPECT_EQ((*out->CommonPrefixes)[1].Prefix, "p/d2/");
  ASSERT_TRUE(out->Contents);
  // The <Unknown> element contains a <Key> of its own. It must be skipped with all its content, or
  // that key would show up as a third entry or overwrite another one.
  ASSERT_EQ(out->Contents->size(), 2u);
  const Contents& a = (*out->Contents)[0];
  EXPECT_EQ(a.Key, "p/a");
  EXPECT_EQ(a.ETag, "\"e1\"");
  // In this listing the size is text, so 3000000000, which is beyond a signed 32-bit number,
  // passes through unchanged. The part listing uses a number instead and follows stricter rules.
  EXPECT_EQ(a.Size, "3000000000");
  ASSERT_TRUE(a.Owner);
  EXPECT_EQ(a.Owner->ID, "o");
  EXPECT_EQ(a.Owner->DisplayName, "n");
  ASSERT_TRUE(a.LastModified);
  // An empty element gives an empty string, while a missing one leaves the member unset, as the
  // Owner on the next line shows.
  EXPECT_EQ((*out->Contents)[1].Size, "");
  EXPECT_FALSE((*out->Contents)[1].Owner);

  // A listing without any entry leaves both lists absent.
  Fixture empty(Answer(200, "<ListBucketResult><Name>b</Name></ListBucketResult>"));
  GetBucketVersion2Input v2{.Bucket = "b", .ListType = "2"};
  auto none = empty.client.GetBucketVersion2(kCtx, &v2);
  ASSERT_TRUE(none) << none.error().message();
  // Callers have to test the optional before they loop over it: a listing with no entries gives no
  // vector at all, not an empty one.
  EXPECT_FALSE(none->Contents);
  EXPECT_FALSE(none->CommonPrefixes);
  EXPECT_EQ(none->Name, "b");

  Fixture versions(
      Answer(200,
             "<ListVersionsResult><Name>b</Name><KeyMarker></KeyMarker><MaxKeys>1000</MaxKeys>"
             "<Version><Key>k</Key><VersionId>2</VersionId><IsLatest>true</IsLatest></Version>"
             "<DeleteMarker><Key>k</Key></DeleteMarker><NextKeyMarker>k</NextKeyMarker>"
             "<version><Key>k</Key><VersionId>1</VersionId><islatest>0</islatest>"
             "<Size>12</Size></version></ListVersionsResult>"));
  GetBucketObjectVersionsInput vin{.Bucket = "b"};
  auto vs = versions.client.GetBucketObjectVersions(kCtx, &vin);
  ASSERT_TRUE(vs) << vs.error().message();
  // The empty <KeyMarker> element is present in the answer, so the member is set to an empty
  // string.
  EXPECT_EQ(vs->KeyMarker, "");
  EXPECT_EQ(vs->MaxKeys, "1000");
  ASSERT_TRUE(vs->Version);
  // The <DeleteMarker> between the two versions must not be counted as a version, nor end the
  // list: the later <version> still joins the first.
  ASSERT_EQ(vs->Version->size(), 2u);
  EXPECT_EQ((*vs->Version)[0].VersionId, "2");
  EXPECT_EQ((*vs->Version)[0].IsLatest, true);
  // The flag was written as "0" and in a lower-case element; the decoder takes 0 as false, just as
  // it takes the word.
  EXPECT_EQ((*vs->Version)[1].IsLatest, false);
  EXPECT_EQ((*vs->Version)[1].Size, "12");
}

TEST(StorageObjects, UploadsAndPartsListed) {
  Fixture parts(Answer(200,
                       "<ListPartsResult><Bucket>b</Bucket><Key>big</Key><UploadId>u</UploadId>"
                       "<Encoding-Type>url</Encoding-Type><EncodingType>ignored</EncodingType>"
                       "<Initiator><ID>i</ID></Initiator><PartNumberMarker>0</PartNumberMarker>"
                       "<NextPartNumberMarker>2</NextPartNumberMarker><MaxParts>1000</MaxParts>"
                       "<IsTruncated>false</IsTruncated>"
                       "<Part><PartNumber>1</PartNumber><ETag>\"a\"</ETag><Size>5368709120</Size>"
                       "<LastModified>2024-01-02T12:04:05+09:00</LastModified></Part>"
                       "<part><partnumber>2</partnumber><size>1</size></part></ListPartsResult>"));
  ListPartsInput in{.Bucket = "b", .Object = "big", .UploadId = "u"};
  auto out = parts.client.ListParts(kCtx, &in);
  ASSERT_TRUE(out) << out.error().message();
  // Only the hyphenated element feeds this member. The document also has an <EncodingType> after
  // it, and its text must not replace "url".
  EXPECT_EQ(out->EncodingType, "url");
  EXPECT_EQ(out->NextPartNumberMarker, 2);
  EXPECT_EQ(out->IsTruncated, false);
  ASSERT_TRUE(out->Initiator);
  EXPECT_EQ(out->Initiator->ID, "i");
  // The document has an Initiator but no Owner; the two are filled independently, and neither
  // stands in for the other.
  EXPECT_FALSE(out->Owner);
  ASSERT_TRUE(out->Part);
  ASSERT_EQ(out->Part->size(), 2u);
  // Parts of 2 GiB and more keep their size.
  EXPECT_EQ((*out->Part)[0].Size, std::int64_t{5368709120});
  EXPECT_EQ((*out->Part)[0].ETag, "\"a\"");
  EXPECT_EQ((*out->Part)[1].PartNumber, 2);

  Fixture uploads(
      Answer(200,
             "<ListMultipartUploadsResult><Bucket>b</Bucket><MaxUploads>2</MaxUploads>"
             "<Upload><Key>a</Key><UploadId>1</UploadId><Initiated>2024-01-02T03:04:05Z"
             "</Initiated><Owner><ID>o</ID></Owner><StorageClass>STANDARD</StorageClass></Upload>"
             "<NextKeyMarker>b</NextKeyMarker><UPLOAD><Key>b</Key><UploadId>2</UploadId></UPLOAD>"
             "</ListMultipartUploadsResult>"));
  ListMultipartUploadsInput lin{.Bucket = "b"};
  auto list = uploads.client.ListMultipartUploads(kCtx, &lin);
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->MaxUploads, 2);
  EXPECT_EQ(list->NextKeyMarker, "b");
  ASSERT_TRUE(list->Upload);
  // NextKeyMarker stands between the two uploads and the second is written in capitals, yet both
  // land in one list in document order.
  ASSERT_EQ(list->Upload->size(), 2u);
  EXPECT_EQ((*list->Upload)[0].Owner->ID, "o");
  EXPECT_EQ((*list->Upload)[1].UploadId, "2");

  // Numbers that do not fit their member, and texts that are no number or date, fail the read.
  const struct {
    const char* name;
    // The number 4294967297 is 2^32 + 1; cut to 32 bits it would read as part 1, a believable
    // wrong answer, so the decoder has to refuse it. An empty size fails here because the member
    // is numeric, although the text size of an object listing accepts it. Blanks around a flag are
    // not trimmed.
    std::string body;
  } bad[] = {
      {"a part number past 32 bits",
       "<ListPartsResult><Part><PartNumber>4294967297</PartNumber></Part></ListPartsResult>"},
      {"an empty size", "<ListPartsResult><Part><Size></Size></Part></ListPartsResult>"},
      {"a truncation flag with blanks",
       "<ListPartsResult><IsTruncated> true</IsTruncated>"
       "</ListPartsResult>"},
      {"an empty date",
       "<ListPartsResult><Part><LastModified></LastModified></Part></ListPartsResult>"},
  };
  for (const auto& c : bad) {
    Fixture f(Answer(200, c.body));
    auto r = f.client.ListParts(kCtx, &in);
    ASSERT_FALSE(r) << c.name;
    // Only the stage of the failure is checked, by a piece of the message, because the detail
    // after it differs from case to case.
    EXPECT_NE(r.error().message().find("failed to decode response body"), std::string::npos)
        << c.name << ": " << r.error().message();
  }
}

TEST(StorageObjects, MultiObjectDeleteReturnsItsFailures) {
  Fixture f(Answer(200,
                   "<DeleteResult><Deleted><Key>a</Key></Deleted>"
                   "<Error><Key>b</Key><VersionId>v</VersionId><Code>AccessDenied</Code>"
                   "<Message>Access Denied</Message></Error>"
                   "<deleted><key>c</key><VersionId>3</VersionId></deleted></DeleteResult>"));
  DeleteMultipleObjectsInput in{
      .Bucket = "b",
      .ContentMd5 = "m",
      .Delete = RequestDelete{.ListOfRequestObject = std::vector<RequestObject>{
                                  {.Key = "a"}, {.Key = "b"}, {.Key = "c"}}}};
  auto out = f.client.DeleteMultipleObjects(kCtx, &in);
  // The call itself succeeds even though one object was not deleted. A caller that looks only at
  // the status misses that failure and has to read Errors as well.
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->Deleted);
  // The objects a and c were deleted. The error entry for b stands between them and the second
  // element is in lower case, and still both belong to this list.
  ASSERT_EQ(out->Deleted->size(), 2u);
  EXPECT_EQ((*out->Deleted)[0].Key, "a");
  EXPECT_EQ((*out->Deleted)[1].Key, "c");
  EXPECT_EQ((*out->Deleted)[1].VersionId, "3");
  ASSERT_TRUE(out->Errors);
  ASSERT_EQ(out->Errors->size(), 1u);
  const DeleteError& e = (*out->Errors)[0];
  EXPECT_EQ(e.Key, "b");
  EXPECT_EQ(e.VersionId, "v");
  EXPECT_EQ(e.Code, "AccessDenied");
  EXPECT_EQ(e.Message, "Access Denied");
}

TEST(StorageObjects, AccessListAndTagsAreLists) {
  // The xsi prefix of the attribute is not declared anywhere in this document. The decoder has to
  // tolerate that instead of rejecting the whole answer.
  Fixture acl(Answer(200,
                     "<AccessControlPolicy><Owner><ID>o</ID></Owner><AccessControlList>"
                     "<Grant><Grantee xsi:type=\"CanonicalUser\"><ID>o</ID></Grantee>"
                     "<Permission>FULL_CONTROL</Permission></Grant>"
                     "<grant><grantee><ID>r</ID><DisplayName>reader</DisplayName></grantee>"
                     "<permission>READ</permission></grant></AccessControlList>"
                     "</AccessControlPolicy>"));
  GetObjectACLInput ain{.Bucket = "b", .Object = "o"};
  auto a = acl.client.GetObjectACL(kCtx, &ain);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->Owner->ID, "o");
  // Both levels are optional, so each must be tested before the grants are read; the short-circuit
  // keeps the second test from touching an unset list.
  ASSERT_TRUE(a->AccessControlList && a->AccessControlList->Grant);
  ASSERT_EQ(a->AccessControlList->Grant->size(), 2u);
  EXPECT_EQ((*a->AccessControlList->Grant)[0].Permission, "FULL_CONTROL");
  EXPECT_EQ((*a->AccessControlList->Grant)[1].Grantee->DisplayName, "reader");
  EXPECT_EQ((*a->AccessControlList->Grant)[1].Permission, "READ");

  Fixture tags(Answer(200,
                      "<Tagging><TagSet><Tag><Key>env</Key><Value>prod</Value></Tag>"
                      "<tag><key>team</key><value></value></tag></TagSet></Tagging>",
                      {{"x-amz-version-id", " v1 "}}));
  GetObjectTaggingInput tin{.Bucket = "b", .Object = "o"};
  auto t = tags.client.GetObjectTagging(kCtx, &tin);
  ASSERT_TRUE(t) << t.error().message();
  // The header value is sent as " v1 " and comes back without the blanks around it. The text of
  // XML elements gets no such treatment in the truncation flag case above.
  EXPECT_EQ(t->XAmzVersionId, "v1");
  ASSERT_TRUE(t->TagSet && t->TagSet->Tag);
  ASSERT_EQ(t->TagSet->Tag->size(), 2u);
  EXPECT_EQ((*t->TagSet->Tag)[0].Value, "prod");
  EXPECT_EQ((*t->TagSet->Tag)[1].Key, "team");
  // A tag may have an empty value: the empty element gives an empty string, so the tag remains
  // distinct from one that has no value element.
  EXPECT_EQ((*t->TagSet->Tag)[1].Value, "");

  Fixture none(Answer(200, "<Tagging><TagSet></TagSet></Tagging>"));
  auto n = none.client.GetObjectTagging(kCtx, &tin);
  ASSERT_TRUE(n) << n.error().message();
  ASSERT_TRUE(n->TagSet);
  // The empty <TagSet> is present, so its member is set, but it holds no tag and the inner list
  // stays unset. Code that reads tags needs a check at both levels.
  EXPECT_FALSE(n->TagSet->Tag);
}

TEST(StorageObjects, BodiesAndHeadersReadBack) {
  // The length counts one zero byte, 29 characters of markup and a final 0xff, 31 in all. The
  // content looks like an error document on purpose: a stored object may contain one, and a read
  // with status 200 must hand it back without parsing it.
  const std::string bytes("\x00<Error><Code>x</Code></Error>\xff", 31);
  Fixture get(Answer(200, bytes,
                     {{"Content-Type", "application/octet-stream"},
                      {"ETag", "\"e\""},
                      {"Last-Modified", "Tue, 02 Jan 2024 03:04:05 GMT"},
                      {"x-amz-mp-parts-count", "12"},
                      {"Accept-Ranges", ""}}));
  GetObjectInput gin{.Bucket = "b", .Object = "o"};
  auto g = get.client.GetObject(kCtx, &gin);
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_EQ(g->Body, bytes);
  EXPECT_EQ(g->ETag, "\"e\"");
  EXPECT_EQ(g->LastModified, "Tue, 02 Jan 2024 03:04:05 GMT");
  EXPECT_EQ(g->XAmzMpPartsCount, "12");
  // Headers follow the same rule as elements: one that is sent empty gives an empty string, and
  // one that is not sent leaves the member unset, as ContentRange does below.
  EXPECT_EQ(g->AcceptRanges, "");
  EXPECT_FALSE(g->ContentRange);

  Fixture empty(Answer(200, ""));
  auto e = empty.client.GetObject(kCtx, &gin);
  ASSERT_TRUE(e) << e.error().message();
  // An answer without content leaves Body unset, not set to an empty string, so a caller reading
  // an empty object must not dereference it blindly.
  EXPECT_FALSE(e->Body);

  Fixture head(Answer(200, "", {{"x-amz-version-id", "v"}, {"ETag", "\"e\""}}));
  HeadObjectInput hin{.Bucket = "b", .Object = "o"};
  auto h = head.client.HeadObject(kCtx, &hin);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->XAmzVersionId, "v");
  EXPECT_FALSE(h->XAmzExpiration);

  Fixture missing(Answer(404, ""));
  auto m = missing.client.HeadObject(kCtx, &hin);
  ASSERT_FALSE(m);
  // An answer to HEAD carries no body, so there is no error document to read. The code and the
  // message are derived from status 404 instead, and the request id stays empty.
  sdk::testing::ExpectApiFailure(m.error(), {404, "NotFound", "Not Found", ""}, "head");

  Fixture started(Answer(200,
                         "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>big</Key>"
                         "<UploadId>u-1</UploadId></InitiateMultipartUploadResult>"));
  InitiateMultipartUploadInput iin{.Bucket = "b", .Object = "big"};
  auto i = started.client.InitiateMultipartUpload(kCtx, &iin);
  ASSERT_TRUE(i) << i.error().message();
  EXPECT_EQ(i->UploadId, "u-1");
  EXPECT_EQ(i->Key, "big");
}

// Sees each attempt as a transport does: it reads the body stream from where it stands (a
// sender that rewinds would hide a step that leaves it at its end), and answers 503 to the first
// `fail_first` attempts.
class StreamingTransport final : public HttpClient {
 public:
  struct Attempt {
    bool streamed = false;
    // Here held is what the request carries in Body and read is what its stream yielded. Keeping
    // the two apart lets the test tell a streamed write from a buffered one.
    std::string held, read, payload_hash;
    std::int64_t length = -1;
  };
  Result<HttpResponse> Do(const Context&, const HttpRequest& req) override {
    // The reference is valid only until the next attempt is added, because the vector may then
    // move its elements. It is used within this call alone.
    Attempt& a = attempts.emplace_back();
    a.streamed = req.BodyStream != nullptr;
    a.held = req.Body;
    a.length = req.ContentLength;
    a.payload_hash = req.Header.Get("X-Amz-Content-Sha256").value_or("");
    char chunk[1000];
    // The condition does not change inside the loop: it only skips requests without a stream. The
    // loop ends by the break, at a read of zero bytes or at an error; after an error the collected
    // bytes are short and the test's comparison fails.
    while (a.streamed) {
      auto n = req.BodyStream->Read(chunk);
      if (!n || *n == 0) break;
      a.read.append(chunk, *n);
    }
    // The present attempt is already counted. With fail_first = 1 the first attempt compares 1 <=
    // 1 and gets the 503, the second compares 2 <= 1 and gets the 200. With 0 no attempt fails.
    if (static_cast<int>(attempts.size()) <= fail_first) {
      return Answer(503, "<Error><Code>SlowDown</Code></Error>");
    }
    return Answer(200, "", {{"ETag", "\"sent\""}});
  }
  std::vector<Attempt> attempts;
  int fail_first = 0;
};

// The caller's bytes go out as a stream (nothing held in the request's Body), announced with
// their length and hash, and a retry sends them whole again.
TEST(StorageObjects, WritesStreamTheCallersBytes) {
  std::string bytes(10000, '\0');
  // The values repeat every 251 bytes, which does not divide the 1000-byte reads evenly: position
  // 0 holds 0 while position 1000 holds 247. Lost, repeated or swapped chunks therefore change the
  // result, which a body of equal bytes would hide.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  const struct {
    const char* name;
    int fail_first;
    // The two operations return different outputs; each lambda takes out the ETag or passes the
    // error on, so that the loop can treat them alike.
    std::function<Result<std::optional<std::string>>(const Client&)> call;
  } cases[] = {
      {"object", 0,
       [&](const Client& c) -> Result<std::optional<std::string>> {
         PutObjectInput in{.Bucket = "b", .Object = "o", .Body = bytes};
         auto out = c.PutObject(kCtx, &in);
         if (!out) return std::unexpected(out.error());
         return out->ETag;
       }},
      {"part, after a 503", 1,
       [&](const Client& c) -> Result<std::optional<std::string>> {
         UploadPartInput in{
             .Bucket = "b", .Object = "o", .PartNumber = "1", .UploadId = "u", .Body = bytes};
         auto out = c.UploadPart(kCtx, &in);
         if (!out) return std::unexpected(out.error());
         return out->ETag;
       }},
  };
  for (const auto& c : cases) {
    // A new transport for each case starts with no recorded attempts, so the count below belongs
    // to this case alone.
    auto http = std::make_shared<StreamingTransport>();
    http->fail_first = c.fail_first;
    Options o = BaseOptions(http);
    // Two attempts are the least that lets the part case recover from its 503. The backoff limit
    // of one millisecond keeps the pause from slowing the test.
    o.Retryer = NewStandardRetryer({.MaxAttempts = 2, .MaxBackoff = std::chrono::milliseconds(1)});
    auto etag = c.call(Client::New(std::move(o)));
    ASSERT_TRUE(etag) << c.name << ": " << etag.error().message();
    EXPECT_EQ(*etag, "\"sent\"") << c.name;
    // One attempt is expected for the object and two for the part. This also proves that a write
    // which succeeds is not sent again.
    ASSERT_EQ(http->attempts.size(), static_cast<std::size_t>(c.fail_first + 1)) << c.name;
    for (const auto& a : http->attempts) {
      EXPECT_TRUE(a.streamed) << c.name;
      EXPECT_EQ(a.held, "") << c.name;
      // Comparing inside EXPECT_TRUE keeps a failure readable: it prints the number of bytes read
      // and not two strings of 10000 binary bytes. On the second attempt this fails if the stream
      // was not rewound, since nothing would be left to read.
      EXPECT_TRUE(a.read == bytes) << c.name << ": " << a.read.size() << " bytes read";
      EXPECT_EQ(a.length, static_cast<std::int64_t>(bytes.size())) << c.name;
      // The header must hold the hex SHA-256 of the caller's bytes on every attempt. Computing it
      // means reading the stream before sending, so the stream has to be set back to its start
      // afterwards.
      EXPECT_EQ(a.payload_hash, HexEncode(Sha256(bytes))) << c.name;
    }
  }
}

// A writer that keeps what it is given.
struct Kept final : BodyWriter {
  // Appends, because a body may arrive in several pieces. The empty return value reports success,
  // which lets the reader go on.
  Status Write(std::string_view bytes) override {
    got += bytes;
    return {};
  }
  std::string got;
};

// With a writer, a success answer's body goes to it and Body stays absent; an error answer is
// read as always and never reaches the writer.
TEST(StorageObjects, ObjectReadIntoAWriter) {
  const std::string bytes("\x00object\xff", 8);
  GetObjectInput in{.Bucket = "b", .Object = "o"};
  Fixture ok(Answer(200, bytes, {{"ETag", "\"e\""}}));
  Kept sink;
  // The writer is given for this call only, not for the client. The sink has to outlive the call,
  // and the test reads it afterwards.
  auto got = ok.client.GetObject(kCtx, &in, {WithBodyWriter(sink)});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(got->Body);
  // The headers are still decoded into the output; only the body takes the other way.
  EXPECT_EQ(got->ETag, "\"e\"");
  EXPECT_EQ(sink.got, bytes);

  Fixture missing(Answer(404, "<Error><Code>NoSuchKey</Code><Message>gone</Message></Error>"));
  Kept untouched;
  auto failed = missing.client.GetObject(kCtx, &in, {WithBodyWriter(untouched)});
  ASSERT_FALSE(failed);
  sdk::testing::ExpectApiFailure(failed.error(), {404, "NoSuchKey", "gone", ""}, "missing");
  // If the error document did reach the writer, a caller saving to a file would end up with XML in
  // place of the object.
  EXPECT_EQ(untouched.got, "");

  // An answer cut after a part reached the writer is not read again: a retry would repeat the
  // part in the writer.
  struct CutShort final : HttpClient {
    Result<HttpResponse> Do(const Context&, const HttpRequest& req) override {
      ++attempts;
      // The piece goes to the writer before the failure is returned, which imitates a connection
      // that breaks in the middle of a body. The result of Write is dropped on purpose, as the
      // attempt fails anyway.
      if (req.AnswerSink) (void)req.AnswerSink->Write("part");
      return std::unexpected(errors::New("connection reset by peer"));
    }
    int attempts = 0;
  };
  auto cut = std::make_shared<CutShort>();
  Options o = BaseOptions(cut);
  o.Retryer = NewStandardRetryer({.MaxBackoff = std::chrono::milliseconds(1)});
  Kept partial;
  auto broken = Client::New(std::move(o)).GetObject(kCtx, &in, {WithBodyWriter(partial)});
  ASSERT_FALSE(broken);
  // The failure is reported as one of reading the answer, not of sending the request: as returns a
  // pointer to that error type in the chain, or null if it is not there.
  EXPECT_NE(errors::as<DeserializationError>(broken.error()), nullptr) << broken.error().message();
  EXPECT_TRUE(broken.error().message().ends_with(
      "failed to deserialize response payload, connection reset by peer"))
      << broken.error().message();
  EXPECT_EQ(cut->attempts, 1);
  // A second attempt would have left "partpart" here, and the caller could not tell it from the
  // object's real content.
  EXPECT_EQ(partial.got, "part");
}

TEST(StorageObjects, CopiesAndCompletionsFailInsideASuccess) {
  // The inputs live outside the lambdas, which hold them by reference, so the same three serve
  // every combination of operation and answer below.
  CompleteMultipartUploadInput complete{
      .Bucket = "b",
      .CompleteMultipartUpload =
          RequestCompleteMultipartUpload{.ListOfRequestPart = std::vector<RequestPart>{}},
      .Object = "o",
      .UploadId = "u"};
  PutObjectCopyInput copy{.Bucket = "b", .Object = "o", .XAmzCopySource = "/b/src"};
  UploadPartCopyInput part{
      .Bucket = "b", .Object = "o", .PartNumber = "1", .UploadId = "u", .XAmzCopySource = "/b/s"};
  // A writer is GetObject's alone: given to another operation, the answer stays held and checked.
  Kept ignored;
  const struct {
    const char* op;
    // The client is a parameter here because each run makes its own Fixture with its own answer.
    // Completion is listed twice, the second time with a writer, and must behave in the same way.
    std::function<Status(const Client&)> call;
  } ops[] = {
      {"CompleteMultipartUpload",
       [&](const Client& c) { return Drop(c.CompleteMultipartUpload(kCtx, &complete)); }},
      {"CompleteMultipartUpload",
       [&](const Client& c) {
         return Drop(c.CompleteMultipartUpload(kCtx, &complete, {WithBodyWriter(ignored)}));
       }},
      {"PutObjectCopy", [&](const Client& c) { return Drop(c.PutObjectCopy(kCtx, &copy)); }},
      {"UploadPartCopy", [&](const Client& c) { return Drop(c.UploadPartCopy(kCtx, &part)); }},
  };
  const struct {
    const char* name;
    std::string body;
    // An empty code selects the other kind of check: the answer is not an error document, and the
    // whole message, ending in the text below, is compared instead.
    std::string code, message, request_id;  // code empty: no API error but `text`
    std::string text = "";
  } answers[] = {
      {"the error document",
       "<?xml version=\"1.0\"?>\n<Error><Code>InternalError</Code><Message>retry</Message>"
       "<RequestId>r</RequestId></Error>",
       "InternalError", "retry", "r"},
      {"an error root in other letters, without a code",
       "<!-- c --><error><Message>m</Message></error>", "UnknownError", "m", ""},
      {"no document at all", "", "", "", "", "received empty response payload"},
      {"blanks only", " \n", "", "", "", "received empty response payload"},
  };
  // Four operations times four answers give sixteen runs, each with status 200 and each expected
  // to fail. A caller can thus trust a successful result without looking into the body.
  for (const auto& op : ops) {
    for (const auto& a : answers) {
      Fixture f(Answer(200, a.body));
      auto s = op.call(f.client);
      ASSERT_FALSE(s) << op.op << ", " << a.name;
      if (a.code.empty()) {
        // An empty or blank answer keeps its real status of 200 in the message and counts as a
        // decoding failure. The ids are empty since the answer carries no headers that name them.
        EXPECT_EQ(s.error().message(),
                  fmt::format("operation error storage: {}, https response error StatusCode: 200, "
                              "RequestID: , HostID: , deserialization failed, {}",
                              op.op, a.text))
            << op.op << ", " << a.name;
        continue;
      }
      // An error document inside a 200 is reported with status 500, so that it is treated as a
      // failure of the service. The root is found after an XML declaration or a comment and in any
      // letter case; without a <Code> element the code becomes "UnknownError".
      sdk::testing::ExpectApiFailure(s.error(), {500, a.code, a.message, a.request_id},
                                     std::string(op.op) + ", " + a.name);
    }
  }
  EXPECT_EQ(ignored.got, "");
  // A copy that went well reads its document.
  Fixture ok(Answer(200,
                    "<CopyObjectResult><ETag>\"e\"</ETag><LastModified>2024-01-02T03:04:05"
                    "</LastModified></CopyObjectResult>"));
  auto out = ok.client.PutObjectCopy(kCtx, &copy);
  ASSERT_TRUE(out) << out.error().message();
  // The date in this document has no time zone, and the decoder must still accept it, as the next
  // line shows.
  EXPECT_EQ(out->ETag, "\"e\"");
  EXPECT_TRUE(out->LastModified);
}

TEST(StorageObjects, TheSuccessCheckSeesTheAnswerBeforeTheDecoder) {
  // The outer list has one entry for each phase of a call, the inner ones hold the names of the
  // steps in it. It is shared because the recorder inside the client's options fills it while the
  // test reads it.
  auto phases = std::make_shared<std::vector<std::vector<std::string>>>();
  Options o = BaseOptions(std::make_shared<CannedHttp>());
  o.APIOptions.push_back(sdk::testing::RecordPhases(phases));
  const Client client = Client::New(o);
  // These are the steps expected of operations that take a 200 at its word. The list is written in
  // the order of registration, and the comparison is exact, so adding, removing or moving a step
  // means changing it here.
  const std::vector<std::string> plain = {"AddRawResponseToMetadata", "ErrorCloseResponseBody",
                                          "CloseResponseBody",        "ResponseErrorWrapper",
                                          "S3MetadataRetriever",      "OperationDeserializer",
                                          "RecordResponseTiming",     "RequestResponseLogger"};
  std::vector<std::string> checked = plain;
  // The deserialize steps handle the answer from last to first.
  checked.insert(checked.begin() + 6, "S3:ProcessResponseFor200Error");
  const struct {
    const char* op;
    std::function<Status()> call;
    const std::vector<std::string>& deserialize;
  } cases[] = {
      {"CompleteMultipartUpload", [&] { return Drop(client.CompleteMultipartUpload(kCtx)); },
       checked},
      {"UploadPartCopy", [&] { return Drop(client.UploadPartCopy(kCtx)); }, checked},
      {"PutObjectCopy", [&] { return Drop(client.PutObjectCopy(kCtx)); }, checked},
      {"PutObject", [&] { return Drop(client.PutObject(kCtx)); }, plain},
      {"GetBucket", [&] { return Drop(client.GetBucket(kCtx)); }, plain},
  };
  for (const auto& c : cases) {
    phases->clear();
    auto s = c.call();
    ASSERT_FALSE(s) << c.op;
    // The recorder ends each call itself with this error. The calls have no input and still do not
    // fail validation, so they stop before any step does its work and only the names are
    // collected.
    EXPECT_EQ(s.error().message(), "stop") << c.op;
    ASSERT_EQ(phases->size(), 5u) << c.op;
    // The deserialize phase is the last of the five. Only the two copies and the completion have
    // the extra step; a plain write and a listing must not have it.
    EXPECT_EQ(phases->back(), c.deserialize) << c.op;
    // Validation stands last in the first phase, hence ahead of the phase that builds the request.
    // That is why the validation test sees no request sent.
    EXPECT_EQ(phases->front().back(), "OperationInputValidation") << c.op;
  }
}

TEST(StorageObjects, EncryptionKeysAreMaskedInLogs) {
  auto http = std::make_shared<CannedHttp>();
  // One answer serves both calls: the copy needs a document, since an empty answer would count as
  // a failure, and the write succeeds with it too.
  http->answer = Answer(200, "<CopyObjectResult></CopyObjectResult>");
  auto log = std::make_shared<sdk::testing::CaptureLogger>();
  Options o = BaseOptions(http);
  o.Logger = log;
  // Requests and answers are both logged with their bodies, the setting that shows the most and so
  // the one in which a key is most likely to appear.
  o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  const Client client = Client::New(std::move(o));
  PutObjectInput put{.Bucket = "b",
                     .Object = "o",
                     .Body = "data",
                     .XAmzServerSideEncryptionCustomerKey = "Key-One-Secret"};
  ASSERT_TRUE(client.PutObject(kCtx, &put));
  // The second key belongs to the copy's source and travels in a header of its own, so the masking
  // has to cover that name as well. The digest is set to show that its header stays readable.
  PutObjectCopyInput copy{.Bucket = "b",
                          .Object = "o2",
                          .XAmzCopySource = "/b/o",
                          .XAmzCopySourceServerSideEncryptionCustomerKey = "Key-Two-Secret",
                          .XAmzServerSideEncryptionCustomerKeyMd5 = "digest"};
  ASSERT_TRUE(client.PutObjectCopy(kCtx, &copy));
  std::string text;
  for (const auto& e : log->entries) text += e + "\n";
  // Guards the checks that follow: they look for text that must be absent and would also pass if
  // nothing had been logged.
  ASSERT_NE(text.find("PutObjectCopy"), std::string::npos) << text;
  for (const char* secret : {"Key-One-Secret", "Key-Two-Secret"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
  // The header's name stays in the log and only its value is replaced, so a reader can still see
  // that a key was sent. This line comes from the write, as the copy sets no key under that name.
  EXPECT_NE(text.find("X-Amz-Server-Side-Encryption-Customer-Key: ****"), std::string::npos)
      << text;
  // The digest of a key is no secret.
  EXPECT_NE(text.find("digest"), std::string::npos) << text;
  // An object's bytes are not read again for the log.
  EXPECT_NE(text.find("[streamed body of 4 bytes, not logged]"), std::string::npos) << text;
  // The key itself still reaches the service.
  EXPECT_EQ(http->sent[1].Header.Get("X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key"),
            "Key-Two-Secret");
}

// A read that goes again after an answer whose error code quotes one of the call's credentials
// (the access key, the session token as sent and %-encoded, the customer's encryption key) logs
// each pause with the code masked, as its request's log and its error mask it.
TEST(StorageObjects, ThePausesOfAReadShowNoCredential) {
  // The token contains a slash and a plus so that its raw and %-encoded forms differ. A mask that
  // knows only the raw text would miss the encoded ones, whose hex digits may be in either case.
  const std::string access = "AKIDPAUSE7", token = "tok/en+Pause9", key = "Key-One-Secret";
  const struct {
    const char* what;
    std::string code;
  } cases[] = {
      {"the access key", "Server.Unavailable." + access},
      {"the session token", "Server.Unavailable." + token},
      {"the session token %-encoded", "Server.Unavailable.tok%2Fen%2BPause9"},
      {"the session token %-encoded in lower case", "Server.Unavailable.tok%2fen%2bPause9"},
      {"the customer key", "Server.Unavailable." + key},
  };
  for (const auto& c : cases) {
    // Adds the name of the case to every failure message in this scope, including those from the
    // inner loops.
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<CannedHttp>();
    // The first request gets the 503 and the next the object. This relies on sent already holding
    // the present request when reply runs. Capturing http by reference avoids a cycle: a copied
    // pointer stored inside the transport would keep it alive for good.
    http->reply = [&](const HttpRequest&) {
      return http->sent.size() == 1
                 ? Answer(503, "<Error><Code>" + c.code + "</Code><Message>busy</Message></Error>")
                 : Answer(200, "data");
    };
    auto log = std::make_shared<sdk::testing::CaptureLogger>();
    Options o = BaseOptions(http);
    Credentials keys;
    keys.AccessKeyID = access;
    keys.SecretAccessKey = "SECRET";
    keys.SessionToken = token;
    o.Credentials = std::make_shared<StaticCredentialsProvider>(keys);
    o.Logger = log;
    GetObjectInput get{.Bucket = "b", .Object = "o", .XAmzServerSideEncryptionCustomerKey = key};
    // The context limits the whole call, the pause included, to one minute, so a retry that goes
    // wrong cannot hang the test.
    ASSERT_TRUE(Client::New(std::move(o))
                    .GetObject(Context::Background().WithTimeout(std::chrono::minutes(1)), &get));
    // Two requests prove that there was a pause to log; without a second one the checks on the log
    // would say nothing about it.
    ASSERT_EQ(http->sent.size(), 2u);
    std::string paused;
    for (const auto& e : log->entries) {
      if (e.find("again, attempt 2") != std::string::npos) paused += e;
      // Each entry is searched for every form of every credential, not only the one quoted by this
      // case's answer: the log of the request could show another one.
      for (const std::string& secret : {access, token, key, std::string("tok%2Fen%2BPause9"),
                                        std::string("tok%2fen%2bPause9")}) {
        EXPECT_EQ(e.find(secret), std::string::npos) << secret << " in " << e;
      }
    }
    // All five cases lead to the same text, since only the credential at the end of the code is
    // replaced and "Server.Unavailable." stays readable. If no pause was logged, paused is empty
    // and this fails.
    EXPECT_NE(paused.find("the answer was HTTP 503 Server.Unavailable.****: reading again in"),
              std::string::npos)
        << paused;
  }
}

}  // namespace object_ops
}  // namespace skelvane::sdk::storage
