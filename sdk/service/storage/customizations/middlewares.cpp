// The storage steps every operation adds (the hooks its model names), over the pipeline the
// runtime assembles for a REST-XML service signed with Signature Version 4.
#include <fmt/format.h>

#include "sdk/internal/configsources/configsources.h"
#include "sdk/runtime/signer_v4.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/customizations.h"
#include "sdk/service/storage/customizations/storage.h"
#include "sdk/service/storage/types/buckets.h"

namespace skelvane::sdk::storage::customizations {
namespace {

using middleware::Phase;
using middleware::Position;

// Runs in a fixed order: endpoint resolution, path and ARN routing, payload hash header, signing,
// response metadata, then encoding. The first failure is returned at once, and the steps already
// placed stay in `stack`.
Status AddStorageSteps(middleware::Stack& stack, const Options& o, bool supports_accelerate) {
  // Dual-stack: the endpoint options' own switch, else the client's UseDualstack.
  EndpointResolverOptions endpoint_options = o.EndpointOptions;
  // Only an unset switch is filled in: kUnset with UseDualstack true becomes kEnabled, while an
  // explicit kDisabled stays kDisabled even then.
  if (endpoint_options.UseDualStackEndpoint == endpoints::Switch::kUnset) {
    endpoint_options.UseDualStackEndpoint =
        o.UseDualstack ? endpoints::Switch::kEnabled : endpoints::Switch::kDisabled;
  }
  if (auto s = stack.Swap(Phase::kSerialize, "ResolveEndpoint",
                          ResolveEndpointStep(o.EndpointResolver, endpoint_options));
      !s) {
    return s;
  }
  // Takes the completed endpoint_options, not o.EndpointOptions, so ARN routing and the ordinary
  // resolver agree on dual-stack.
  UpdateEndpointOptions update;
  update.Accessor = &NopGetBucketAccessor;
  update.UsePathStyle = o.UsePathStyle;
  update.UseAccelerate = o.UseAccelerate;
  update.SupportsAccelerate = supports_accelerate;
  update.UseARNRegion = o.UseARNRegion;
  update.EndpointResolver = o.EndpointResolver;
  update.EndpointResolverOptions = endpoint_options;
  update.DisableMultiRegionAccessPoints = o.DisableMultiRegionAccessPoints;
  if (auto s = UpdateEndpoint(stack, update); !s) return s;
  // Must follow ComputePayloadHash, because the header carries the hash that step works out.
  if (auto s = stack.Insert(Phase::kBuild, v4::ContentSHA256Header(), "ComputePayloadHash",
                            Position::kAfter);
      !s) {
    return s;
  }
  // Both signers are handed over because the step picks one per attempt. The credentials are
  // wrapped first, since a request marked "SigV4A" is refused when they can't give a derived key.
  if (auto s = RegisterSigningMiddleware(
          stack, StorageSigningStep(WithDerivedKey(o.Credentials), o.HTTPSignerV4, o.httpSignerV4a,
                                    (o.ClientLogMode & LogSigning) != 0));
      !s) {
    return s;
  }
  if (auto s = AddResponseMetadataSteps(stack); !s) return s;
  return AddAcceptEncodingGzip(stack, /*allow_gzip=*/false);
}

}  // namespace

// A signer already present is kept as it is, and `logger` and `mode` are then ignored.
void FillStorageOptions(StorageOptions& o, const std::shared_ptr<const Logger>& logger,
                        ClientLogMode mode) {
  if (o.httpSignerV4a) return;
  v4a::SignerOptions so;
  so.Logger = logger;
  so.LogSigning = (mode & LogSigning) != 0;
  o.httpSignerV4a = std::make_shared<v4a::Signer>(so);
}

// UseARNRegion keeps its earlier value when there are no sources, the lookup fails or nothing is
// found. A found value overwrites it: State 1 gives true, any other state false.
void FromConfigStorageOptions(const Config& cfg, StorageOptions& o) {
  if (cfg.ConfigurationSources.empty()) return;
  auto found = configsources::ResolveUseARNRegion(Context::Background(), cfg.ConfigurationSources);
  if (found && found->Found) o.UseARNRegion = found->State == 1;
}

// Differs from StorageMiddlewaresWithoutAccelerate only in SupportsAccelerate; the client's own
// UseAccelerate is passed on unchanged by both.
Status StorageMiddlewares(middleware::Stack& stack, const Options& options) {
  return AddStorageSteps(stack, options, true);
}

Status StorageMiddlewaresWithoutAccelerate(middleware::Stack& stack, const Options& options) {
  return AddStorageSteps(stack, options, false);
}

// Sits before "OperationDeserializer" and so wraps it: the check runs on the way back, once the
// output has been decoded.
Status RequireBucketListing(middleware::Stack& stack, const Options&) {
  // Only a present listing tells which buckets exist: an answer without it would make every
  // bucket look gone.
  return stack.Insert(
      Phase::kDeserialize,
      middleware::Step("RequireBucketListing",
                       [](middleware::Call& call, const middleware::Next& next) -> Status {
                         // An earlier failure is passed on untouched, so it isn't masked by the
                         // missing-listing error.
                         if (auto s = next(call); !s) return s;
                         const auto* out = call.OutputAs<GetServiceOutput>();
                         // A listing that is present but holds zero buckets passes, as does an
                         // output of another type, for which `out` is null.
                         if (out && !out->Buckets) {
                           return std::unexpected(
                               Error(DeserializationError{},
                                     errors::New("the answer holds no Buckets element")));
                         }
                         return {};
                       }),
      "OperationDeserializer", Position::kBefore);
}

}  // namespace skelvane::sdk::storage::customizations
