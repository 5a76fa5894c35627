// Software we did not write checks the storage client: aws4 (npm), an independent Signature
// Version 4 signer, signs every bucket operation's request again and must reach the same
// signature; s3rver (npm), a fake S3-compatible server, answers the bucket operations it
// implements (and its own refusal for the others) and the object operations it knows, a
// multipart upload and a delimiter listing among them. Both come from peers/package-lock.json,
// installed with npm ci into the build tree on first use; without node and npm, or without a
// registry to install from, the tests skip, saying so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/runtime/strings.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/types/acl.h"
#include "sdk/service/storage/types/buckets.h"
#include "sdk/service/storage/types/cors.h"
#include "sdk/service/storage/types/lifecycle.h"
#include "sdk/service/storage/types/listings.h"
#include "sdk/service/storage/types/multidelete.h"
#include "sdk/service/storage/types/multipart.h"
#include "sdk/service/storage/types/object_acl.h"
#include "sdk/service/storage/types/object_tagging.h"
#include "sdk/service/storage/types/objects.h"
#include "sdk/service/storage/types/policy.h"
#include "sdk/service/storage/types/tagging.h"
#include "sdk/service/storage/types/versioning.h"
#include "sdk/skelvane/credentials.h"
#include "tests/sdk/service/storage/storage_test.h"
#include "tests/test_paths.h"

namespace skelvane::sdk::storage {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::CannedHttp;
using test::kCtx;

const fs::path kPeers = fs::path(test_paths::SourceDir()) / "tests/sdk/service/storage/peers";
const fs::path kInstalled = fs::path(test_paths::BuildDir()) / STORAGE_PEER_DIR_IN_BUILD;

bool SameFile(const fs::path& a, const fs::path& b) {
  std::ifstream x(a), y(b);
  return x && y &&
         std::string(std::istreambuf_iterator<char>(x), {}) ==
             std::string(std::istreambuf_iterator<char>(y), {});
}

// Installs the pinned packages (again only when the lock file changed); why the peers cannot
// run here, or "" when they can. The peer tests run as processes of their own at the same
// time: one installs while the others wait on a file lock, and an install counts only once
// npm has finished (its lock file copied beside it as "installed.json").
const std::string& PeersMissing() {
  static const std::string why = []() -> std::string {
    if (std::system("node --version >/dev/null 2>&1 && npm --version >/dev/null 2>&1") != 0) {
      return "node and npm are missing (scripts/install-deps installs them)";
    }
    fs::create_directories(kInstalled);
    const int lock = open((kInstalled / ".install-lock").c_str(), O_RDWR | O_CREAT, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) return "the install lock could not be taken";
    struct Unlock {
      int fd;
      ~Unlock() { close(fd); }  // closing releases the lock
    } unlock{lock};
    const fs::path done = kInstalled / "installed.json";
    if (fs::exists(kInstalled / "node_modules") && SameFile(kPeers / "package-lock.json", done)) {
      return "";
    }
    fs::remove(done);
    fs::remove_all(kInstalled / "node_modules");
    for (const char* f : {"package.json", "package-lock.json"}) {
      fs::copy_file(kPeers / f, kInstalled / f, fs::copy_options::overwrite_existing);
    }
    const std::string cmd =
        "cd '" + kInstalled.string() + "' && npm ci --no-audit --no-fund --loglevel=error >&2";
    if (std::system(cmd.c_str()) != 0) {
      return "npm could not install the peers (no registry reachable?)";
    }
    fs::copy_file(kPeers / "package-lock.json", done, fs::copy_options::overwrite_existing);
    return "";
  }();
  return why;
}

// `script` of peers/ run by node with the installed packages.
std::string Node(const std::string& script) {
  return "NODE_PATH='" + (kInstalled / "node_modules").string() + "' node '" +
         (kPeers / script).string() + "'";
}

std::string Output(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[4096];
  while (fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

TEST(StoragePeers, Aws4SignsEveryBucketRequestTheSameWay) {
  if (const auto& why = PeersMissing(); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: " << why
                 << "; the signatures are NOT checked by an independent signer";
  }
  auto http = std::make_shared<CannedHttp>();
  http->answer = Answer(200, "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>");
  const Client client = Client::New(test::BaseOptions(http));
  std::vector<std::string> names;
  for (const auto& c : test::EveryOperation("peer-bucket")) {
    (void)c.call(client);
    names.push_back(c.op);
  }
  ASSERT_EQ(http->sent.size(), names.size());
  nlohmann::json requests = nlohmann::json::array();
  for (const HttpRequest& r : http->sent) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& h : r.Header.entries()) headers[h.name] = h.value;
    // The length goes out as the transport writes it, from the body.
    if (r.ContentLength > 0) headers["Content-Length"] = std::to_string(r.ContentLength);
    requests.push_back({{"method", r.Method},
                        {"host", r.Host},
                        {"path", r.EscapedPath() + (r.RawQuery.empty() ? "" : "?" + r.RawQuery)},
                        {"headers", headers},
                        {"body64", Base64Encode(r.Body)},
                        {"secret", "SECRET"}});
  }
  const fs::path input = fs::temp_directory_path() / ("sigv4-" + std::to_string(getpid()));
  std::ofstream(input) << requests.dump();
  std::istringstream lines(Output(Node("verify_sigv4.js") + " < '" + input.string() + "'"));
  fs::remove(input);
  std::string line;
  for (const auto& name : names) {
    ASSERT_TRUE(std::getline(lines, line)) << name;
    EXPECT_EQ(line, "ok") << name;
  }
}

// Points every request at one URL, signed for the region asked.
class FixedEndpoint final : public EndpointResolver {
 public:
  explicit FixedEndpoint(std::string url) : url_(std::move(url)) {}
  Result<ResolvedEndpoint> ResolveEndpoint(std::string_view region,
                                           const EndpointResolverOptions&) const override {
    return ResolvedEndpoint{
        .URL = url_, .SigningRegion = std::string(region), .Source = EndpointSource::kCustom};
  }

 private:
  std::string url_;
};

// s3rver on a loopback port for one test, stopped at its end.
class S3rver {
 public:
  S3rver() : dir_(fs::temp_directory_path() / ("s3rver-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    const std::string cmd =
        Node("run_s3rver.js") + " '" + dir_.string() + "' " + std::to_string(getpid());
    pipe_ = popen(cmd.c_str(), "r");
    char line[128] = {};
    if (pipe_ && fgets(line, sizeof line, pipe_)) std::sscanf(line, "%d %d", &port_, &pid_);
  }
  ~S3rver() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (pipe_) pclose(pipe_);
    fs::remove_all(dir_);
  }
  int port() const { return port_; }

 private:
  fs::path dir_;
  FILE* pipe_ = nullptr;
  int port_ = 0;
  int pid_ = 0;
};

std::string CodeOf(const Error& err) {
  const ApiError* api = errors::as<ApiError>(err);
  return api ? api->Code : "not an API error: " + err.message();
}

// A client of the s3rver at `port`, with the account s3rver knows.
Client S3rverClient(int port) {
  Options o;
  o.Region = "us-east-1";
  Credentials keys;
  keys.AccessKeyID = "S3RVER";
  keys.SecretAccessKey = "S3RVER";
  o.Credentials = std::make_shared<StaticCredentialsProvider>(keys);
  o.Retryer = NopRetryer();
  o.EndpointResolver = std::make_shared<FixedEndpoint>("http://127.0.0.1:" + std::to_string(port));
  return Client::New(o);
}

TEST(StoragePeers, S3rverAnswersTheObjectOperations) {
  if (const auto& why = PeersMissing(); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: " << why << "; the object operations are NOT checked against s3rver";
  }
  S3rver server;
  ASSERT_GT(server.port(), 0) << "s3rver did not start";
  const Client client = S3rverClient(server.port());
  const std::string b = "peer-objects";
  PutBucketInput bucket{.Bucket = b};
  ASSERT_TRUE(client.PutBucket(kCtx, &bucket));

  // Objects written under a directory, one of them in a subdirectory and with a key to escape.
  for (const char* key : {"dir/a.txt", "dir/sub/b c+d.txt", "top.txt"}) {
    PutObjectInput put{.Bucket = b,
                       .Object = key,
                       .Body = std::string("body of ") + key,
                       .ContentType = "text/plain"};
    auto out = client.PutObject(kCtx, &put);
    ASSERT_TRUE(out) << key << ": " << out.error().message();
    EXPECT_TRUE(out->ETag) << key;
  }
  GetObjectInput get{.Bucket = b, .Object = "dir/sub/b c+d.txt"};
  auto got = client.GetObject(kCtx, &get);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Body, "body of dir/sub/b c+d.txt");
  EXPECT_EQ(got->ContentType, "text/plain");
  HeadObjectInput head{.Bucket = b, .Object = "top.txt"};
  auto headed = client.HeadObject(kCtx, &head);
  ASSERT_TRUE(headed) << headed.error().message();
  EXPECT_TRUE(headed->ETag && headed->LastModified);

  // A delimiter listing: the objects at the prefix's level and the common prefix below it.
  GetBucketInput list{.Bucket = b, .Delimiter = "/", .Prefix = "dir/"};
  auto listed = client.GetBucket(kCtx, &list);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_TRUE(listed->Contents);
  ASSERT_EQ(listed->Contents->size(), 1u);
  EXPECT_EQ((*listed->Contents)[0].Key, "dir/a.txt");
  EXPECT_EQ((*listed->Contents)[0].Size, "17");
  ASSERT_TRUE(listed->CommonPrefixes);
  ASSERT_EQ(listed->CommonPrefixes->size(), 1u);
  EXPECT_EQ((*listed->CommonPrefixes)[0].Prefix, "dir/sub/");
  GetBucketVersion2Input list2{.Bucket = b, .ListType = "2", .Delimiter = "/"};
  auto listed2 = client.GetBucketVersion2(kCtx, &list2);
  ASSERT_TRUE(listed2) << listed2.error().message();
  ASSERT_TRUE(listed2->Contents && listed2->CommonPrefixes);
  EXPECT_EQ(listed2->Contents->size(), 1u);
  EXPECT_EQ((*listed2->CommonPrefixes)[0].Prefix, "dir/");
  EXPECT_TRUE(listed2->KeyCount);

  // An object larger than one part, uploaded in two.
  InitiateMultipartUploadInput start{.Bucket = b, .Object = "big.bin"};
  auto started = client.InitiateMultipartUpload(kCtx, &start);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->UploadId);
  const std::string first(5 * 1024 * 1024, 'a'), second = "the tail";
  std::vector<RequestPart> parts;
  for (const auto& [number, bytes] : {std::pair{1, &first}, std::pair{2, &second}}) {
    UploadPartInput part{.Bucket = b,
                         .Object = "big.bin",
                         .PartNumber = std::to_string(number),
                         .UploadId = *started->UploadId,
                         .Body = *bytes};
    auto sent = client.UploadPart(kCtx, &part);
    ASSERT_TRUE(sent) << number << ": " << sent.error().message();
    ASSERT_TRUE(sent->ETag) << number;
    parts.push_back({.ETag = *sent->ETag, .PartNumber = number});
  }
  CompleteMultipartUploadInput complete{
      .Bucket = b,
      .CompleteMultipartUpload = RequestCompleteMultipartUpload{.ListOfRequestPart = parts},
      .Object = "big.bin",
      .UploadId = *started->UploadId};
  auto completed = client.CompleteMultipartUpload(kCtx, &complete);
  ASSERT_TRUE(completed) << completed.error().message();
  EXPECT_EQ(completed->Key, "big.bin");
  GetObjectInput get_big{.Bucket = b, .Object = "big.bin"};
  auto big = client.GetObject(kCtx, &get_big);
  ASSERT_TRUE(big) << big.error().message();
  EXPECT_EQ(big->Body, first + second);

  // A copy, its tags and its access list.
  PutObjectCopyInput copy{
      .Bucket = b, .Object = "copy.txt", .XAmzCopySource = "/" + b + "/top.txt"};
  auto copied = client.PutObjectCopy(kCtx, &copy);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_TRUE(copied->ETag && copied->LastModified);
  PutObjectTaggingInput tag{
      .Bucket = b,
      .Object = "copy.txt",
      .Tagging =
          RequestTagging{.RequestTagSet = RequestObjectTagSet{
                             .RequestTag = std::vector<RequestTag>{
                                 {.Key = "env", .Value = "prod"}, {.Key = "team", .Value = "x"}}}}};
  auto tagged = client.PutObjectTagging(kCtx, &tag);
  ASSERT_TRUE(tagged) << tagged.error().message();
  GetObjectTaggingInput tags{.Bucket = b, .Object = "copy.txt"};
  auto read_tags = client.GetObjectTagging(kCtx, &tags);
  ASSERT_TRUE(read_tags) << read_tags.error().message();
  ASSERT_TRUE(read_tags->TagSet && read_tags->TagSet->Tag);
  ASSERT_EQ(read_tags->TagSet->Tag->size(), 2u);
  EXPECT_EQ((*read_tags->TagSet->Tag)[1].Key, "team");
  GetObjectACLInput acl{.Bucket = b, .Object = "copy.txt"};
  auto read_acl = client.GetObjectACL(kCtx, &acl);
  ASSERT_TRUE(read_acl) << read_acl.error().message();
  ASSERT_TRUE(read_acl->AccessControlList && read_acl->AccessControlList->Grant);
  EXPECT_FALSE(read_acl->AccessControlList->Grant->empty());

  // Many objects deleted at once, the others one by one (s3rver removes the emptied folders of
  // the keys it deletes side by side, and stumbles when two keys share one); a read of a
  // deleted object is not found.
  DeleteMultipleObjectsInput many{
      .Bucket = b,
      .ContentMd5 = "",
      .Delete = RequestDelete{.ListOfRequestObject = std::vector<RequestObject>{
                                  {.Key = "top.txt"}, {.Key = "copy.txt"}, {.Key = "big.bin"}}}};
  auto deleted = client.DeleteMultipleObjects(kCtx, &many);
  ASSERT_TRUE(deleted) << deleted.error().message();
  ASSERT_TRUE(deleted->Deleted);
  EXPECT_EQ(deleted->Deleted->size(), 3u);
  EXPECT_FALSE(deleted->Errors);
  for (const char* key : {"dir/a.txt", "dir/sub/b c+d.txt"}) {
    DeleteObjectInput del{.Bucket = b, .Object = key};
    ASSERT_TRUE(client.DeleteObject(kCtx, &del)) << key;
  }
  EXPECT_EQ(CodeOf(client.GetObject(kCtx, &get).error()), "NoSuchKey");
  auto empty = client.GetBucket(kCtx, &list);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_FALSE(empty->Contents);
  DeleteBucketInput del{.Bucket = b};
  ASSERT_TRUE(client.DeleteBucket(kCtx, &del));
}

TEST(StoragePeers, S3rverAnswersTheBucketOperations) {
  if (const auto& why = PeersMissing(); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: " << why << "; the bucket operations are NOT checked against s3rver";
  }
  S3rver server;
  ASSERT_GT(server.port(), 0) << "s3rver did not start";
  const Client client = S3rverClient(server.port());

  PutBucketInput put{.Bucket = "peer-bucket"};
  auto made = client.PutBucket(kCtx, &put);
  ASSERT_TRUE(made) << made.error().message();
  HeadBucketInput head{.Bucket = "peer-bucket"};
  ASSERT_TRUE(client.HeadBucket(kCtx, &head));
  auto listed = client.GetService(kCtx);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->Buckets->size(), 1u);
  EXPECT_EQ((*listed->Buckets)[0].Name, "peer-bucket");
  EXPECT_TRUE((*listed->Buckets)[0].CreationDate);
  EXPECT_TRUE(listed->Owner && listed->Owner->ID);

  PutBucketCorsInput cors{
      .Bucket = "peer-bucket",
      .CORSConfiguration = RequestCORSConfiguration{
          .ListOfRequestCORSRule = std::vector<RequestCORSRule>{
              {.AllowedOrigin = "https://a.example",
               .ListOfRequestAllowedMethod = std::vector<std::string>{"GET", "PUT"},
               .AllowedHeader = "*",
               .MaxAgeSeconds = 600}}}};
  auto put_cors = client.PutBucketCors(kCtx, &cors);
  ASSERT_TRUE(put_cors) << put_cors.error().message();
  GetBucketCorsInput get_cors{.Bucket = "peer-bucket"};
  auto rules = client.GetBucketCors(kCtx, &get_cors);
  ASSERT_TRUE(rules) << rules.error().message();
  ASSERT_EQ(rules->CORSRule->size(), 1u);
  EXPECT_EQ((*rules->CORSRule)[0].AllowedOrigin, "https://a.example");
  EXPECT_EQ((*rules->CORSRule)[0].AllowedMethod, (std::vector<std::string>{"GET", "PUT"}));
  EXPECT_EQ((*rules->CORSRule)[0].MaxAgeSeconds, 600);
  DeleteBucketCorsInput delete_cors{.Bucket = "peer-bucket"};
  ASSERT_TRUE(client.DeleteBucketCors(kCtx, &delete_cors));
  EXPECT_EQ(CodeOf(client.GetBucketCors(kCtx, &get_cors).error()), "NoSuchCORSConfiguration");

  // What s3rver does not implement comes back as its own error document, read as such.
  GetBucketTaggingInput tags{.Bucket = "peer-bucket"};
  EXPECT_EQ(CodeOf(client.GetBucketTagging(kCtx, &tags).error()), "NotImplemented");
  GetBucketLifecycleConfigurationInput lifecycle{.Bucket = "peer-bucket"};
  EXPECT_EQ(CodeOf(client.GetBucketLifecycleConfiguration(kCtx, &lifecycle).error()),
            "NotImplemented");
  GetBucketACLInput acl{.Bucket = "peer-bucket"};
  EXPECT_EQ(CodeOf(client.GetBucketACL(kCtx, &acl).error()), "NotImplemented");
  GetBucketPolicyInput policy{.Bucket = "peer-bucket"};
  EXPECT_EQ(CodeOf(client.GetBucketPolicy(kCtx, &policy).error()), "MethodNotAllowed");

  DeleteBucketInput del{.Bucket = "peer-bucket"};
  ASSERT_TRUE(client.DeleteBucket(kCtx, &del));
  EXPECT_EQ(CodeOf(client.DeleteBucket(kCtx, &del).error()), "NoSuchBucket");
  auto gone = client.HeadBucket(kCtx, &head);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "NotFound");
  auto empty = client.GetService(kCtx);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->Buckets && empty->Buckets->empty());
}

}  // namespace
}  // namespace skelvane::sdk::storage
