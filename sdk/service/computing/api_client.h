// The computing client: its options, constructors and the one call path every operation runs.
//
// Each operation method (generated from the service model, declared in client_ops.inc) copies
// the client's options, assembles a fresh pipeline (validation, endpoint, form encoding, user
// agent, retry, signature version 2, XML decoding, logging) and runs it over the HTTP client.
// A Client is immutable once built and safe to share between threads.
#pragma once

#include <any>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "sdk/internal/endpoints/endpoints.h"
#include "sdk/runtime/credentials.h"
#include "sdk/runtime/endpoint.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/computing/types/fwd.h"
#include "sdk/skelvane/config.h"
#include "sdk/skelvane/signer/v2/v2.h"

namespace skelvane::sdk::shape {
struct OperationInfo;
}

namespace skelvane::sdk::computing {

inline constexpr std::string_view ServiceID = "computing";
inline constexpr std::string_view ServiceAPIVersion = "3.0";
inline constexpr std::string_view ClientVersion = "1.27.0";

// ---- endpoints ----

using EndpointResolverOptions = endpoints::Options;

// Turns the region into the endpoint of a call.
class EndpointResolver {
 public:
  virtual ~EndpointResolver() = default;
  virtual Result<ResolvedEndpoint> ResolveEndpoint(
      std::string_view region, const EndpointResolverOptions& options) const = 0;
};

// The computing endpoint table: one partition "skelvane", hosts "{region}.computing.api." and
// the cloud's API domain, signature version 2. Built on first use, read-only afterwards.
const endpoints::Partitions& DefaultPartitions();

// The built-in resolver over DefaultPartitions(); an empty region fails "an AWS region is
// required, but was not found".
std::shared_ptr<const EndpointResolver> NewDefaultEndpointResolver();

// A resolver configured by the caller in front of `fallback`: an answer of `configured` wins;
// its endpoint-not-found error (EndpointNotFoundError) hands the region to `fallback`.
std::shared_ptr<const EndpointResolver> NewWrappedEndpointResolver(
    EndpointResolverWithOptionsFunc configured, std::shared_ptr<const EndpointResolver> fallback);

// What a configured resolver returns when it has no endpoint for the region.
Error EndpointNotFoundError(std::string_view region);
bool IsEndpointNotFound(const Error& err);

// ---- options and client ----

struct Options;
using OptionFn = std::function<void(Options&)>;

struct Options {
  std::vector<middleware::ApiOption> APIOptions;
  sdk::ClientLogMode ClientLogMode = 0;
  std::shared_ptr<const CredentialsProvider> Credentials;
  std::string DefaultsMode;
  EndpointResolverOptions EndpointOptions;
  std::shared_ptr<const computing::EndpointResolver> EndpointResolver;
  std::shared_ptr<const signer::v2::HTTPSigner> HTTPSignerV2;
  std::shared_ptr<const sdk::Logger> Logger;
  std::string Region;
  int RetryMaxAttempts = 0;
  std::string RetryMode;
  std::shared_ptr<sdk::Retryer> Retryer;
  sdk::RuntimeEnvironment RuntimeEnvironment;
  std::string resolvedDefaultsMode;
  std::shared_ptr<HttpClient> HTTPClient;

  // A copy whose APIOptions list is its own, so appending to it never shows in this one.
  Options Copy() const { return *this; }
};

// The defaults mode after normalisation ("auto" resolved from the runtime environment).
std::string ResolveDefaultsMode(const Options& options);

// Per call: the log-deprecated bit, and a "fips" region rewritten to its plain name with the
// FIPS switch on (unless a resolved region is already set).
void FinalizeClientEndpointResolverOptions(Options& options);

// The serialize step "ResolveEndpoint".
middleware::Step ResolveEndpointStep(std::shared_ptr<const EndpointResolver> resolver,
                                     EndpointResolverOptions options);

class Client {
 public:
  // Fills what `options` leave empty (logger, defaults mode, retryer, HTTP client, signer,
  // endpoint resolver), then applies `fns`. Never fails.
  static Client New(Options options, std::vector<OptionFn> fns = {});
  // The options from an SDK configuration record, then New.
  static Client NewFromConfig(const Config& cfg, std::vector<OptionFn> fns = {});

  const Options& options() const { return options_; }

  // The operation methods: (context, input or nullptr for an empty one, per-call options).
#include "sdk/service/computing/client_ops.inc"

  // Adds the steps of one operation's pipeline in the order every computing operation does.
  static Status AddOperationMiddlewares(middleware::Stack& stack, const Options& options,
                                        const shape::OperationInfo& op);

  using Hook = Status (*)(middleware::Stack&, const Options&);

 private:
  explicit Client(Options options) : options_(std::move(options)) {}

  template <class In, class Out>
  Result<Out> Invoke(const Context& ctx, const shape::OperationInfo& op, const In* input,
                     std::vector<OptionFn> fns, std::initializer_list<Hook> hooks) const {
    const In empty{};
    middleware::Values metadata;
    auto out = invokeOperation(ctx, op, middleware::Params(input ? input : &empty), std::move(fns),
                               std::span<const Hook>(hooks.begin(), hooks.size()), metadata);
    if (!out) return std::unexpected(out.error());
    Out result;
    if (Out* o = std::any_cast<Out>(&*out)) result = std::move(*o);
    result.ResultMetadata = std::move(metadata);
    return result;
  }

  Result<std::any> invokeOperation(const Context& ctx, const shape::OperationInfo& op,
                                   middleware::Params params, std::vector<OptionFn> fns,
                                   std::span<const Hook> hooks, middleware::Values& metadata) const;

  Options options_;
};

}  // namespace skelvane::sdk::computing
