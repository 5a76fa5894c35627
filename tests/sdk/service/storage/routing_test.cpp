// The endpoint and ARN routing tables: ARN resources, bucket names fit for a host, the
// access-point routing of a request whose bucket member holds an ARN, the virtual-host move and
// acceleration of a bucket the accessor reports, the signer chosen per request and the gzip
// mode of the compression negotiation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/steps.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/customizations/storage.h"
#include "sdk/skelvane/credentials.h"

namespace skelvane::sdk::storage {
namespace {

namespace mw = middleware;

// Parsing takes two stages. arn::Parse splits the text, and ParseEndpointARN then judges the
// sections and picks the resource kind. A refused ARN is quoted in full at the end of its message,
// after a prefix that repeats the ARN's own service, so s3, ec2 and s3-outposts each show up
// there.
TEST(StorageRouting, EndpointARNs) {
  const struct {
    std::string arn;
    std::string error;  // "" when it parses
    // The defaults let a refused case stop after its error text, since the loop never reads the
    // remaining fields for it.
    arn::ResourceKind kind = arn::ResourceKind::kAccessPoint;
    std::string name = "", outpost = "";
  } cases[] = {
      {"arn:skelvane:s3:jp-east-1:123456789012:accesspoint/web", "",
       arn::ResourceKind::kAccessPoint, "web"},
      {"arn:skelvane:s3:jp-east-1:123456789012:accesspoint:web", "",
       arn::ResourceKind::kAccessPoint, "web"},
      {"arn:skelvane:s3:jp-east-1:123456789012:accesspoint/a/b",
       "invalid Amazon s3 ARN, sub resource not supported, "
       "arn:skelvane:s3:jp-east-1:123456789012:accesspoint/a/b"},
      {"arn:skelvane:s3:jp-east-1-fips:123456789012:accesspoint/web",
       "invalid Amazon s3 ARN, FIPS region not allowed in ARN, "
       "arn:skelvane:s3:jp-east-1-fips:123456789012:accesspoint/web"},
      {"arn:skelvane:s3:jp-east-1::accesspoint/web",
       "invalid Amazon s3 ARN, account-id not set, arn:skelvane:s3:jp-east-1::accesspoint/web"},
      {"arn:skelvane:s3:jp-east-1:1:accesspoint/ ",
       "invalid Amazon s3 ARN, resource-id not set, arn:skelvane:s3:jp-east-1:1:accesspoint/ "},
      {"arn:skelvane:s3-outposts:jp-east-1:1:outpost/op-1/accesspoint/ap", "",
       arn::ResourceKind::kOutpostAccessPoint, "ap", "op-1"},
      {"arn:skelvane:s3:jp-east-1:1:outpost/op-1/accesspoint/ap",
       "invalid Amazon s3 ARN, service is not s3-outposts, "
       "arn:skelvane:s3:jp-east-1:1:outpost/op-1/accesspoint/ap"},
      {"arn:skelvane:s3-outposts:jp-east-1:1:outpost/op-1/bucket/ap",
       "invalid Amazon s3-outposts ARN, access-point resource not set in Outpost ARN, "
       "arn:skelvane:s3-outposts:jp-east-1:1:outpost/op-1/bucket/ap"},
      {"arn:skelvane:s3-object-lambda:jp-east-1:1:accesspoint/ol", "",
       arn::ResourceKind::kObjectLambdaAccessPoint, "ol"},
      {"arn:skelvane:s3-object-lambda::1:accesspoint/ol",
       "invalid Amazon s3-object-lambda ARN, s3-object-lambda region not set, "
       "arn:skelvane:s3-object-lambda::1:accesspoint/ol"},
      {"arn:skelvane:ec2:jp-east-1:1:accesspoint/web",
       "invalid Amazon ec2 ARN, service is not supported, "
       "arn:skelvane:ec2:jp-east-1:1:accesspoint/web"},
      {"arn::s3:jp-east-1:1:accesspoint/web",
       "invalid Amazon s3 ARN, partition not set, arn::s3:jp-east-1:1:accesspoint/web"},
      {"arn:skelvane:s3:jp-east-1:1:bucket/web",
       "invalid Amazon s3 ARN, unknown resource type, arn:skelvane:s3:jp-east-1:1:bucket/web"},
  };
  for (const auto& c : cases) {
    // Every table entry passes these first steps, including those refused later: an empty
    // partition, account or region is still a well-formed ARN. String() must give back the same
    // text, because the error messages quote it.
    ASSERT_TRUE(arn::IsARN(c.arn)) << c.arn;
    auto a = arn::Parse(c.arn);
    ASSERT_TRUE(a) << c.arn;
    EXPECT_EQ(a->String(), c.arn);
    auto r = arn::ParseEndpointARN(*a);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.arn;
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.arn << ": " << r.error().message();
    EXPECT_EQ(r->Kind, c.kind) << c.arn;
    EXPECT_EQ(r->AccessPointName, c.name) << c.arn;
    EXPECT_EQ(r->OutpostID, c.outpost) << c.arn;
  }
  // Five sections are one too few, as the resource is the sixth; a plain bucket name has no ARN
  // prefix at all. This test decides whether a bucket member is treated as an ARN or as a name.
  EXPECT_FALSE(arn::IsARN("arn:a:b:c:d"));
  EXPECT_FALSE(arn::IsARN("my-bucket"));
}

TEST(StorageRouting, BucketNamesForHosts) {
  const struct {
    const char* name;
    bool dns, https, http;
  } cases[] = {
      {"my-bucket", true, true, true},
      {"my.bucket", true, false, true},
      {"192.168.1.1", false, false, false},
      {"1.2.3.4a", true, false, true},
      {"a..b", false, false, false},
      {"Abc", false, false, false},
      {"ab-", true, true, true},
      {"a", true, true, true},
      {"", false, false, false},
      {"-ab", false, false, false},
      {"a_b", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DNSCompatibleBucketName(c.name), c.dns) << c.name;
    EXPECT_EQ(HostCompatibleBucketName("https", c.name), c.https) << c.name;
    EXPECT_EQ(HostCompatibleBucketName("http", c.name), c.http) << c.name;
  }
  const struct {
    const char* path;
    const char* bucket;
    const char* want;
  } paths[] = {
      {"/b", "b", "/"}, {"/b/key", "b", "/key"}, {"/other", "b", "/other"}, {"", "b", "/"}};
  for (const auto& p : paths) {
    HttpRequest req;
    req.Path = p.path;
    // The bucket is dropped from the path once it has moved into the host. The result keeps its
    // leading slash even when nothing is left, so /b and an empty path both become /, and a path
    // that does not begin with the bucket stays as it is.
    RemoveBucketFromPath(req, p.bucket);
    EXPECT_EQ(req.Path, p.want) << p.path;
  }
}

// One request through the customisation steps with a bucket accessor that reports `bucket`.
struct Routed {
  // A failed run leaves request and values at their defaults, because they are filled by the send
  // handler, so check status before reading either.
  Status status;
  HttpRequest request;
  mw::Values values;
};
Routed Route(const std::string& bucket, UpdateEndpointOptions o, std::string region = "jp-east-1") {
  mw::Stack stack("Op");
  Routed out;
  auto resolver = NewDefaultEndpointResolver();
  // The accessor ignores the operation's input and returns the captured name, so one stack serves
  // plain names and ARNs alike without a real input type. The name is captured by value because
  // the lambda is stored in the options.
  o.Accessor = [bucket](const mw::Params&) { return std::optional<std::string>(bucket); };
  // The default resolver steps in only where a case has not supplied its own; the S3Host case
  // relies on that.
  if (!o.EndpointResolver) o.EndpointResolver = resolver;
  EXPECT_TRUE(stack.Add(mw::Phase::kInitialize,
                        mw::RegisterServiceMetadata("storage", region, "Op", "s3")));
  EXPECT_TRUE(stack.Add(mw::Phase::kSerialize,
                        ResolveEndpointStep(o.EndpointResolver, o.EndpointResolverOptions)));
  // The operation path as the serializer writes it: the bucket as the first segment.
  EXPECT_TRUE(
      stack.Add(mw::Phase::kSerialize,
                mw::Step("OperationSerializer", [bucket](mw::Call& call, const mw::Next& next) {
                  // Routing has to remove this first segment when the bucket or ARN goes into the
                  // host, leaving /key. In path style the segment stays, giving /my-bucket/key.
                  call.request.Path = "/" + bucket + "/key";
                  return next(call);
                })));
  EXPECT_TRUE(UpdateEndpoint(stack, o));
  // The handler stands in for the transport and copies the request and values as they are at the
  // moment of sending, after the routing steps have run. It leaves no response on the call and
  // reports success, so a failed status comes from one of the steps.
  stack.SetSendHandler([&out](mw::Call& call) -> Status {
    out.request = call.request;
    out.values = call.values;
    return {};
  });
  mw::Call call;
  out.status = stack.Run(call);
  return out;
}

// An endpoint of the classic "s3.<region>.<domain>" shape, for the acceleration rewrite.
class S3Host final : public EndpointResolver {
 public:
  Result<ResolvedEndpoint> ResolveEndpoint(std::string_view region,
                                           const EndpointResolverOptions&) const override {
    // For jp-east-1 this gives s3.jp-east-1.example.com. The default resolver's host has no s3
    // label, so the renaming to s3-accelerate can be seen only with this one.
    return ResolvedEndpoint{.URL = "https://s3." + std::string(region) + ".example.com",
                            .SigningRegion = std::string(region)};
  }
};

// Each refusal case differs from a valid one in a single respect, so its message shows which check
// fired: the region, the partition, acceleration with an ARN, or the multi-region switch. An ARN
// without a region is a multi-region access point and is routed to the global host with signing
// region * and signer SigV4A; for the other routed cases the signer version stays unset.
TEST(StorageRouting, AccessPointsAndVirtualHosts) {
  const std::string domain = internal::APIDomain();
  const std::string ap = "arn:skelvane:s3:jp-east-1:123456789012:accesspoint/web";
  const struct {
    const char* name;
    std::string bucket;
    std::function<void(UpdateEndpointOptions&)> tweak;
    // One field holds either the expected host or the expected error. A case that unexpectedly
    // succeeds compares a host with an error text, and one that unexpectedly fails does the
    // reverse, so neither slips through. The later defaults describe the common outcome: bucket
    // gone from the path, home region, no signer version.
    std::string host_or_error, path = "/key", signing_region = "jp-east-1", signer_version = "";
  } cases[] = {
      {"a regional access point: its name and account before the host", ap, nullptr,
       "web-123456789012.jp-east-1.storage." + domain},
      {"an access point of another region is refused",
       "arn:skelvane:s3:jp-west-2:123456789012:accesspoint/web", nullptr,
       "ConfigurationError : client region does not match provided ARN region\n\tARN: "
       "arn:skelvane:s3:jp-west-2:123456789012:accesspoint/web, client partition: skelvane, "
       "client region: jp-east-1"},
      {"... unless the ARN's region may be used",
       "arn:skelvane:s3:jp-west-2:123456789012:accesspoint/web",
       [](UpdateEndpointOptions& o) { o.UseARNRegion = true; },
       "web-123456789012.jp-west-2.storage." + domain, "/key", "jp-west-2"},
      {"another partition", "arn:other:s3:jp-east-1:1:accesspoint/web", nullptr,
       "ConfigurationError : client partition does not match provided ARN partition\n\tARN: "
       "arn:other:s3:jp-east-1:1:accesspoint/web, client partition: skelvane, client region: "
       "jp-east-1"},
      {"acceleration with an access point", ap,
       [](UpdateEndpointOptions& o) { o.UseAccelerate = true; },
       "ConfigurationError : client configured for S3 Accelerate but is not supported with "
       "resource ARN\n\tARN: " +
           ap + ", client partition: skelvane, client region: jp-east-1"},
      {"a multi-region access point: the global host, signed for every region",
       "arn:skelvane:s3::123456789012:accesspoint/mrap.web", nullptr,
       "mrap.web.accesspoint.s3-global." + domain, "/key", "*", "SigV4A"},
      {"multi-region access points disabled", "arn:skelvane:s3::1:accesspoint/m",
       [](UpdateEndpointOptions& o) { o.DisableMultiRegionAccessPoints = true; },
       "Invalid configuration, Multi-Region access point ARNs are disabled"},
      {"an outpost access point",
       "arn:skelvane:s3-outposts:jp-east-1:1:outpost/op-1/accesspoint/ap", nullptr,
       "ap-1.op-1.jp-east-1.storage." + domain},
      {"a DNS-compatible bucket moves into the host", "my-bucket", nullptr,
       "my-bucket.jp-east-1.storage." + domain, "/key"},
      {"... unless path style is asked for", "my-bucket",
       [](UpdateEndpointOptions& o) { o.UsePathStyle = true; }, "jp-east-1.storage." + domain,
       "/my-bucket/key"},
      {"a dotted bucket stays in the path over https", "my.bucket", nullptr,
       "jp-east-1.storage." + domain, "/my.bucket/key"},
      {"acceleration: no s3 label to rename, the region label leads and stays", "my-bucket",
       [](UpdateEndpointOptions& o) { o.UseAccelerate = true; },
       "my-bucket.jp-east-1.storage." + domain, "/key"},
      {"acceleration renames an s3 label and drops the region's", "my-bucket",
       [](UpdateEndpointOptions& o) {
         o.UseAccelerate = true;
         // With the s3 label present, s3.jp-east-1.example.com becomes s3-accelerate.example.com
         // before the bucket is put in front. The case above uses the default host and keeps its
         // region label.
         o.EndpointResolver = std::make_shared<S3Host>();
       },
       "my-bucket.s3-accelerate.example.com", "/key"},
      {"acceleration with a bucket no host can carry", "My_Bucket",
       [](UpdateEndpointOptions& o) { o.UseAccelerate = true; },
       "bucket name My_Bucket is not compatible with S3"},
  };
  for (const auto& c : cases) {
    UpdateEndpointOptions o;
    if (c.tweak) c.tweak(o);
    const Routed r = Route(c.bucket, o);
    if (!r.status) {
      EXPECT_EQ(r.status.error().message(), c.host_or_error) << c.name;
      continue;
    }
    EXPECT_EQ(r.request.Host, c.host_or_error) << c.name;
    EXPECT_EQ(r.request.Path, c.path) << c.name;
    // The signing region has to follow the ARN and not the client: with UseARNRegion the request
    // goes to jp-west-2 and must be signed for jp-west-2, although the client is set to jp-east-1.
    EXPECT_EQ(r.values.GetOr(mw::keys::kSigningRegion, std::string()), c.signing_region) << c.name;
    EXPECT_EQ(r.values.GetOr(keys::kSignerVersion, std::string()), c.signer_version) << c.name;
  }
}

// The signer version in the call's values selects the algorithm, and the match is exact, so sigv4a
// in lower case falls back to Signature Version 4. Version 4a also needs a provider that can give
// a derived key, which WithDerivedKey adds; a plain or null provider ends in an error.
TEST(StorageRouting, SignerChosenPerRequest) {
  // This local does not hide the keys namespace used below, because a name in front of :: is
  // looked up only among namespaces, types and templates.
  Credentials keys;
  keys.AccessKeyID = "AKID";
  keys.SecretAccessKey = "SECRET";
  keys.SessionToken = "TOKEN+/=";
  const auto plain = std::make_shared<StaticCredentialsProvider>(keys);
  const struct {
    const char* name;
    std::string version;
    std::shared_ptr<const CredentialsProvider> credentials;
    std::string algorithm_or_error;
  } cases[] = {
      {"no version: Signature Version 4", "", WithDerivedKey(plain), "AWS4-HMAC-SHA256 "},
      {"the letters in lower case are no request for 4a", "sigv4a", WithDerivedKey(plain),
       "AWS4-HMAC-SHA256 "},
      {"4a with the call's keys behind the adaptor", "SigV4A", WithDerivedKey(plain),
       "AWS4-ECDSA-P256-SHA256 "},
      // A marked request is refused, never signed with the wrong version.
      {"4a with keys that give no derived key", "SigV4A", plain,
       "invalid credential-provider provided for sigV4a Signer"},
      {"4a without credentials", "SigV4A", nullptr,
       "invalid credential-provider provided for sigV4a Signer"},
  };
  for (const auto& c : cases) {
    mw::Stack stack("Op");
    ASSERT_TRUE(stack.Add(mw::Phase::kFinalize,
                          mw::Step("Mark", [&c](mw::Call& call, const mw::Next& next) {
                            if (!c.version.empty())
                              call.values.Set(keys::kSignerVersion, c.version);
                            // The steps that would normally supply the signing name, region and
                            // payload hash are not in this stack, so Mark sets them by hand. The
                            // empty-payload hash fits because the request has no body.
                            call.values.Set(mw::keys::kSigningName, std::string("s3"));
                            call.values.Set(mw::keys::kSigningRegion, std::string("*"));
                            call.values.Set(v4::kPayloadHash, std::string(v4::kEmptyPayloadHash));
                            return next(call);
                          })));
    // This placeholder supplies just a name and a position. Its function is null, so it has to be
    // replaced before the stack runs.
    ASSERT_TRUE(stack.Add(mw::Phase::kFinalize, mw::Step("Signing", nullptr)));
    ASSERT_TRUE(RegisterSigningMiddleware(
        stack, StorageSigningStep(c.credentials, std::make_shared<v4::Signer>(),
                                  std::make_shared<v4a::Signer>(), false)));
    // The storage step takes the place of the one there.
    EXPECT_EQ(stack.List(mw::Phase::kFinalize), (std::vector<std::string>{"Mark", "Signing"}));
    HttpRequest sent;
    bool was_sent = false;
    stack.SetSendHandler([&](mw::Call& call) -> Status {
      sent = call.request;
      was_sent = true;
      return {};
    });
    mw::Call call;
    call.request.Host = "s3-global.example";
    call.request.Path = "/";
    auto s = stack.Run(call);
    // The table field doubles as the switch: an expected value that starts with AWS4 means the
    // call must succeed, and anything else is the exact error text.
    if (!c.algorithm_or_error.starts_with("AWS4")) {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().message(), c.algorithm_or_error) << c.name;
      // The error alone would not prove that nothing went out, so the flag confirms that the
      // refused request did not reach the send handler.
      EXPECT_FALSE(was_sent) << c.name;
      continue;
    }
    ASSERT_TRUE(s) << c.name << ": " << s.error().message();
    EXPECT_TRUE(std::string(sent.Header.Get("Authorization").value_or(""))
                    .starts_with(c.algorithm_or_error))
        << c.name << ": " << sent.Header.Get("Authorization").value_or("");
    // Version 4a names its regions in this header, while Version 4 has the region inside the
    // credential scope. The header must therefore appear for exactly the cases marked SigV4A.
    EXPECT_EQ(sent.Header.Has("X-Amz-Region-Set"), c.version == "SigV4A") << c.name;
    // Either signer hands the masks what it put on the request: its signature, the access key
    // and the session token.
    const std::string authorization(sent.Header.Get("Authorization").value_or(""));
    // The signature is the last item of the header, so everything after the ten characters of its
    // label belongs to it. It is read from the sent request because the table has no fixed value
    // for it.
    const std::string signature = authorization.substr(authorization.rfind("Signature=") + 10);
    // The list is read from the call after the run, so the signing step must leave it there for
    // code outside the step. Both algorithms have to fill it alike, or one of them could let a
    // signature or token appear unmasked in printed requests.
    const auto handed = call.values.GetOr(mw::keys::kRequestCredentials, {});
    for (const std::string& value : {signature, std::string("AKID"), std::string("TOKEN+/=")}) {
      EXPECT_NE(std::find(handed.begin(), handed.end(), value), handed.end())
          << c.name << ": " << value;
    }
  }
}

// The gzip mode, which no storage operation selects: asked for, and inflated before the decoder.
TEST(StorageRouting, GzipAnswersInflatedOnlyWhenMarkedGzip) {
  // Builds a real gzip body in memory, so the inflating step is tested on valid input without a
  // stored byte string.
  auto gzip = [](std::string_view text) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper, which a gzip decoder needs.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized from deflateBound before compressing, so a single deflate call with
    // Z_FINISH can write the whole stream. It is cut down to total_out afterwards, as unused zero
    // bytes would otherwise follow the gzip trailer.
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  const struct {
    const char* name;
    // The body must be a std::string, since compressed data can contain zero bytes that would end
    // a C string early.
    std::string encoding, body;
    std::string result;  // the body the decoder sees, or the error
  } cases[] = {
      {"gzip", "gzip", gzip("<R>hello</R>"), "<R>hello</R>"},
      {"another letter case is left alone", "GZIP", "plain", "plain"},
      {"no encoding", "", "plain", "plain"},
      {"a damaged gzip body", "gzip", "\x1f\x8bnot really", "failed to decompress gzip response, "},
  };
  for (const auto& c : cases) {
    mw::Stack stack("Op");
    std::string seen, accept;
    ASSERT_TRUE(stack.Add(
        mw::Phase::kFinalize,
        mw::Step("Retry", [](mw::Call& call, const mw::Next& next) { return next(call); })));
    ASSERT_TRUE(
        stack.Add(mw::Phase::kDeserialize,
                  mw::Step("OperationDeserializer", [&](mw::Call& call, const mw::Next& next) {
                    // The decoder calls the inner steps first and looks at the body on the way
                    // back, so seen holds what they left for it. Inflation therefore has to be
                    // finished by the time next returns.
                    auto s = next(call);
                    if (s) seen = call.response->Body;
                    return s;
                  })));
    ASSERT_TRUE(AddAcceptEncodingGzip(stack, true));
    // Retry was added first, yet the new step is listed ahead of it, so its place depends on the
    // Retry step and not on the order of the Add calls.
    EXPECT_EQ(stack.List(mw::Phase::kFinalize),
              (std::vector<std::string>{"AcceptEncodingGzip", "Retry"}));
    stack.SetSendHandler([&](mw::Call& call) -> Status {
      accept = call.request.Header.Get("Accept-Encoding").value_or("");
      HttpResponse r;
      r.StatusCode = 200;
      r.Body = c.body;
      // The length counts the bytes as sent, so for a gzip body it no longer fits once the body
      // has been inflated.
      r.Header.Set("Content-Length", std::to_string(c.body.size()));
      if (!c.encoding.empty()) r.Header.Set("Content-Encoding", c.encoding);
      call.response = std::make_shared<HttpResponse>(std::move(r));
      return {};
    });
    mw::Call call;
    auto s = stack.Run(call);
    EXPECT_EQ(accept, "gzip") << c.name;
    // As in the signer table, the expected text selects the branch. Only its beginning is
    // compared, because the detail after the comma comes from the decompression itself.
    if (c.result.starts_with("failed")) {
      ASSERT_FALSE(s) << c.name;
      EXPECT_TRUE(s.error().message().starts_with(c.result))
          << c.name << ": " << s.error().message();
      continue;
    }
    ASSERT_TRUE(s) << c.name << ": " << s.error().message();
    EXPECT_EQ(seen, c.result) << c.name;
    // After inflation the length header must be gone, since it described the compressed bytes. A
    // body that was left alone, such as the one marked GZIP in capitals, keeps its header.
    EXPECT_EQ(call.response->Header.Has("Content-Length"), c.encoding != "gzip") << c.name;
  }
}

}  // namespace
}  // namespace skelvane::sdk::storage
