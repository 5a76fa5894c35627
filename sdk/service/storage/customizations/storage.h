// What every storage operation adds to the pipeline the runtime assembles: the endpoint and path
// customisation with the ARN and access-point routing, the storage signing step, uncompressed
// answers, and the request and host ids of every answer. The object operations use the same
// steps with a bucket accessor of their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/client/service_client.h"
#include "sdk/runtime/credentials.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/signer_v4.h"
#include "sdk/service/storage/customizations/client_options.h"

namespace skelvane::sdk::storage {

// ---- ARNs ----

namespace arn {

// "arn:" and five members joined by ":".
struct ARN {
  std::string Partition, Service, Region, AccountID, Resource;
  std::string String() const;
};

// Whether `text` is an ARN: it begins with "arn:" and holds at least five ":".
bool IsARN(std::string_view text);
// Cuts at the first five ":" (the resource keeps the rest); "arn: invalid prefix" /
// "arn: not enough sections" otherwise.
Result<ARN> Parse(std::string_view text);

enum class ResourceKind { kAccessPoint, kOutpostAccessPoint, kObjectLambdaAccessPoint };

// An access point named by an ARN.
struct Resource {
  ResourceKind Kind = ResourceKind::kAccessPoint;
  ARN Arn;
  std::string AccessPointName;
  std::string OutpostID;  // outpost access points
};

// The resource of an endpoint ARN (access point, outpost access point, object-lambda access
// point). A refusal reads "invalid Amazon %s ARN, %s, %s" (service, reason, ARN).
Result<Resource> ParseEndpointARN(const ARN& a);

}  // namespace arn

// ---- per-request values ----

namespace keys {
// "SigV4A" when the request must be signed with Signature Version 4a.
inline constexpr middleware::Key<std::string> kSignerVersion{"StorageSignerVersion"};
// The ARN the bucket member held.
inline constexpr middleware::Key<arn::ARN> kARN{"StorageARN"};
// The ARN text to take out of the path once the host names the access point.
inline constexpr middleware::Key<std::string> kBucketToRemove{"StorageBucketToRemove"};
// Operation host prefixes are not to be applied.
inline constexpr middleware::Key<bool> kHostPrefixDisabled{"HostPrefixDisabled"};
}  // namespace keys

// ---- endpoint and path customisation ----

// Finds the bucket of an operation's input; nullopt when it has none.
using BucketAccessor = std::function<std::optional<std::string>(const middleware::Params&)>;
// Reports no bucket, whatever the input: every bucket operation goes path-style with it.
std::optional<std::string> NopGetBucketAccessor(const middleware::Params&);

struct UpdateEndpointOptions {
  BucketAccessor Accessor;
  bool UsePathStyle = false;
  bool UseAccelerate = false;
  bool SupportsAccelerate = true;
  bool UseARNRegion = false;
  bool TargetS3ObjectLambda = false;
  std::shared_ptr<const client::EndpointResolver> EndpointResolver;
  client::EndpointResolverOptions EndpointResolverOptions;
  bool DisableMultiRegionAccessPoints = false;
};

// Adds "S3Shared:ARNLookup" (initialize, front), "S3:ProcessARNResource" and
// "S3:ObjectLambdaEndpoint" (before "OperationSerializer"), "S3:UpdateEndpoint" and
// "S3:RemoveBucketFromPathMiddleware" (after it).
Status UpdateEndpoint(middleware::Stack& stack, const UpdateEndpointOptions& options);

// Bucket names that may go into a host name.
bool DNSCompatibleBucketName(std::string_view bucket);
// Also refuses a name with "." over https (the certificate names one label).
bool HostCompatibleBucketName(std::string_view scheme, std::string_view bucket);
// Takes "/" + bucket out of the path (and its escaped form out of the escaped path).
void RemoveBucketFromPath(HttpRequest& req, std::string_view bucket);

// ---- signing ----

// The finalize step "Signing": Signature Version 4 for the signing name and region of the
// request, or Signature Version 4a when the signer version is "SigV4A".
// Signature Version 4a needs credentials that give a derived key (RetrievePrivateKey), such as
// the adaptor WithDerivedKey puts around the call's credentials.
middleware::Step StorageSigningStep(std::shared_ptr<const CredentialsProvider> credentials,
                                    std::shared_ptr<const v4::HTTPSigner> v4,
                                    std::shared_ptr<const v4a::HTTPSigner> v4a, bool log_signing);
// The call's credentials able to give a derived key too: wrapped in the symmetric adaptor unless
// absent, anonymous, or already able.
std::shared_ptr<const CredentialsProvider> WithDerivedKey(
    std::shared_ptr<const CredentialsProvider> credentials);
// Puts `step` in the place of the finalize phase's "Signing", or at its end.
Status RegisterSigningMiddleware(middleware::Stack& stack, middleware::Step step);

// ---- compression ----

// "DisableAcceptEncodingGzip" (finalize, front): "Accept-Encoding: identity"; with `allow_gzip`
// "AcceptEncodingGzip" asks for gzip and "DecompressGzip" (after "OperationDeserializer")
// inflates a gzip answer.
Status AddAcceptEncodingGzip(middleware::Stack& stack, bool allow_gzip);

// ---- answers ----

// The host id of a call's result metadata ("" when none).
std::string GetHostIDMetadata(const middleware::Values& metadata);
// "S3MetadataRetriever" in the place of "RequestIDRetriever" ("X-Amz-Request-Id" and
// "X-Amz-Id-2"), and the storage "ResponseErrorWrapper", whose error names the host id.
Status AddResponseMetadataSteps(middleware::Stack& stack);

}  // namespace skelvane::sdk::storage
