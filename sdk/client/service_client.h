// What every service client shares: its options, the filling of what they leave empty, the
// endpoint table and resolvers, the per-call copy of the options and the one call path with its
// pipeline from the wire protocol's builder. A generated client is this plus its data: the
// service record (from service.json), its signer's three hooks and its operation tables.
#pragma once

#include <any>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
#include "sdk/skelvane/config.h"

namespace skelvane::sdk::shape {
struct OperationInfo;
}

namespace skelvane::sdk::client {

using EndpointResolverOptions = endpoints::Options;

// Turns the region into the endpoint of a call.
class EndpointResolver {
 public:
  virtual ~EndpointResolver() = default;
  virtual Result<ResolvedEndpoint> ResolveEndpoint(
      std::string_view region, const EndpointResolverOptions& options) const = 0;
};

// A service's endpoint table as service.json gives it: one partition whose default host is
// `hostname` under the cloud's API domain, and the regions it lists. A table with a global entry
// is not regional: every region resolves to the entry's host, signed for its credential-scope
// region when it names one.
struct EndpointTable {
  const char* partition;
  const char* region_regex;
  const char* hostname;  // "{region}.computing.api"
  std::span<const char* const> protocols;
  std::span<const char* const> signature_versions;
  std::span<const char* const> regions;
  const char* global_region = nullptr;    // the partition endpoint's key ("aws-global"), or null
  const char* global_hostname = nullptr;  // "dns.api"
  const char* global_scope_region = nullptr;  // "east-1", or "" for the caller's region
};

enum class Protocol { kEc2Query, kQuery, kRestXml, kRestJson };

// One service, as its service.json describes it.
struct ServiceInfo {
  std::string_view id;              // "computing": user agent, metadata, operation errors
  std::string_view api_version;     // the "Version" form value
  std::string_view client_version;  // the user agent's "api/<id>/<client_version>"
  std::string_view signing_name;    // when the endpoint gives none
  Protocol protocol;
  std::string_view api_path;  // joined onto the endpoint's path ("api"), "" for "/"
  // Wire names masked in every log of the service, whatever the operation.
  std::span<const char* const> secret_keys;
  std::span<const char* const> secret_elements;
  const endpoints::Partitions& (*partitions)();  // the service's table, built once
  // REST-XML: the default namespace of request bodies, and whether an error document without
  // code and message takes both from the HTTP status.
  std::string_view xml_namespace = {};
  bool error_status_text = false;
  // REST-XML: whether a root that is itself "Error" (code and message directly inside it) is an
  // error document too, beside the "Error" element under a root of any name.
  bool bare_error_root = true;
  // Whether the service-metadata step records `signing_name`, so that the name an endpoint
  // brings never replaces it (the services signed with Signature Version 4).
  bool signing_name_in_metadata = false;
};

// The settings every service client has; a service's Options adds its signer.
struct Options {
  std::vector<middleware::ApiOption> APIOptions;
  // Carried with the options; no step reads it (endpoints come from EndpointResolver).
  std::optional<std::string> BaseEndpoint;
  sdk::ClientLogMode ClientLogMode = 0;
  std::shared_ptr<const CredentialsProvider> Credentials;
  std::string DefaultsMode;
  EndpointResolverOptions EndpointOptions;
  std::shared_ptr<const client::EndpointResolver> EndpointResolver;
  std::shared_ptr<const sdk::Logger> Logger;
  std::string Region;
  int RetryMaxAttempts = 0;
  std::string RetryMode;
  std::shared_ptr<sdk::Retryer> Retryer;
  sdk::RuntimeEnvironment RuntimeEnvironment;
  std::string resolvedDefaultsMode;
  std::shared_ptr<HttpClient> HTTPClient;
};

// ---- endpoints ----

// The partitions of a table (its host under the API domain, its regions).
endpoints::Partitions BuildPartitions(const EndpointTable& table);

// The built-in resolver over a service's table; an empty region fails "an AWS region is
// required, but was not found".
std::shared_ptr<const EndpointResolver> NewDefaultEndpointResolver(const ServiceInfo& service);

// A resolver configured by the caller in front of `fallback`: an answer of `configured` wins;
// its endpoint-not-found error (EndpointNotFoundError) hands the region to `fallback`.
std::shared_ptr<const EndpointResolver> NewWrappedEndpointResolver(
    std::string_view service_id, EndpointResolverWithOptionsFunc configured,
    std::shared_ptr<const EndpointResolver> fallback);

// What a configured resolver returns when it has no endpoint for the region.
Error EndpointNotFoundError(std::string_view region);
bool IsEndpointNotFound(const Error& err);

// Per call: the log-deprecated bit, and a "fips" region rewritten to its plain name with the
// FIPS switch on (unless a resolved region is already set).
void FinalizeClientEndpointResolverOptions(Options& options);

// The serialize step "ResolveEndpoint"; `signing_name` when the endpoint gives none.
middleware::Step ResolveEndpointStep(std::shared_ptr<const EndpointResolver> resolver,
                                     EndpointResolverOptions options,
                                     std::string_view signing_name);

// ---- construction ----

// The defaults mode after normalisation ("auto" resolved from the runtime environment).
std::string ResolveDefaultsMode(const Options& options);

// New's filling of what `o` leaves empty, before the signer: logger, defaults mode, retryer,
// HTTP client (the default one with the defaults mode's timeouts; another kind stays as given).
void FillDefaults(Options& o);

// NewFromConfig's options from an SDK configuration record (resolver wrapping, endpoint
// switches from the configuration sources).
void FromConfig(const Config& cfg, const ServiceInfo& service, Options& o);

// ---- calls ----

// A hand-written pipeline hook of one operation (the service's customizations/).
template <class O>
using Hook = Status (*)(middleware::Stack&, const O&);

// The steps of one operation's pipeline in the order every operation of the service adds them;
// `add_signer` adds the service's signing step.
Status AddOperationMiddlewares(middleware::Stack& stack, const Options& options,
                               const ServiceInfo& service, const shape::OperationInfo& op,
                               const std::function<Status(middleware::Stack&)>& add_signer);

// Runs a pipeline assembled by `assemble` and wraps a failure in the operation error; the output
// is the deserializer's, the metadata the call's.
Result<std::any> RunOperation(const Context& ctx, const ServiceInfo& service,
                              const shape::OperationInfo& op, middleware::Params params,
                              const Options& options,
                              const std::function<Status(middleware::Stack&)>& assemble,
                              middleware::Values& metadata);

// The two halves of RunOperation. BuildStack: `assemble`, then the client's API options, then
// the send handler; its failure ends the call unwrapped (nothing was sent).
Status BuildStack(middleware::Stack& stack, const Options& options,
                  const std::function<Status(middleware::Stack&)>& assemble);
Result<std::any> RunStack(const Context& ctx, const ServiceInfo& service,
                          const shape::OperationInfo& op, middleware::Params params,
                          const middleware::Stack& stack, middleware::Values& metadata);

// The pipelines of one client, each assembled once per operation and then run by every call of
// it that changes nothing of the client's (no per-call options, hooks or API options): such a
// call would assemble the very same steps from the very same options.
class PipelineCache {
 public:
  std::shared_ptr<const middleware::Stack> Find(const shape::OperationInfo& op) const;
  // Builds the stack of `op` (BuildStack with `options` and `assemble`) and keeps it, unless a
  // stack is kept already; returns the one kept.
  Result<std::shared_ptr<const middleware::Stack>> Build(
      const shape::OperationInfo& op, const Options& options,
      const std::function<Status(middleware::Stack&)>& assemble);

 private:
  mutable std::mutex m_;
  std::unordered_map<const shape::OperationInfo*, std::shared_ptr<const middleware::Stack>> stacks_;
};

// The client core of one service: `O` is its options record (client::Options plus its signer)
// and `Traits` gives `static const ServiceInfo& Service()`, `static void FillSigner(O&)` and
// `static Status AddSigner(middleware::Stack&, const O&)`.
template <class O, class Traits>
class ServiceClient {
 public:
  using OptionFn = std::function<void(O&)>;

  const O& options() const { return options_; }

  // Fills what `options` leave empty (logger, defaults mode, retryer, HTTP client, signer,
  // endpoint resolver), then applies `fns`. Never fails.
  static O Build(O options, std::vector<OptionFn> fns) {
    O o = options.Copy();
    FillDefaults(o);
    Traits::FillSigner(o);
    if (!o.EndpointResolver) o.EndpointResolver = NewDefaultEndpointResolver(Traits::Service());
    for (auto& fn : fns) fn(o);
    return o;
  }
  static O BuildFromConfig(const Config& cfg) {
    O o;
    FromConfig(cfg, Traits::Service(), o);
    // A service with settings of its own takes them from the record too.
    if constexpr (requires { Traits::FromConfig(cfg, o); }) Traits::FromConfig(cfg, o);
    return o;
  }

  // Adds the steps of one operation's pipeline.
  static Status AddOperationMiddlewares(middleware::Stack& stack, const O& options,
                                        const shape::OperationInfo& op) {
    return client::AddOperationMiddlewares(
        stack, options, Traits::Service(), op,
        [&options](middleware::Stack& s) { return Traits::AddSigner(s, options); });
  }

 protected:
  explicit ServiceClient(O options)
      : options_(std::move(options)), pipelines_(std::make_shared<PipelineCache>()) {}

  // The one call path: a copy of the options with the call's `fns`, the pipeline, the hooks,
  // the API options, the run. The output is taken out by the generated method. A call that
  // changes nothing of the client's options runs the operation's pipeline assembled once.
  Result<std::any> Call(const Context& ctx, const shape::OperationInfo& op,
                        middleware::Params params, std::vector<OptionFn> fns,
                        std::initializer_list<Hook<O>> hooks, middleware::Values& metadata) const {
    if (pipelines_ && fns.empty() && hooks.size() == 0 && options_.APIOptions.empty()) {
      auto stack = pipelines_->Find(op);
      if (!stack) {
        O o = options_.Copy();
        FinalizeClientEndpointResolverOptions(o);
        auto built = pipelines_->Build(
            op, o, [&](middleware::Stack& st) { return AddOperationMiddlewares(st, o, op); });
        if (!built) return std::unexpected(built.error());
        stack = std::move(*built);
      }
      return RunStack(ctx, Traits::Service(), op, params, *stack, metadata);
    }
    O o = options_.Copy();
    for (auto& fn : fns) fn(o);
    if (o.RetryMaxAttempts != 0 && o.RetryMaxAttempts != options_.RetryMaxAttempts) {
      o.Retryer = AddWithMaxAttempts(o.Retryer, o.RetryMaxAttempts);
    }
    FinalizeClientEndpointResolverOptions(o);
    return RunOperation(
        ctx, Traits::Service(), op, params, o,
        [&](middleware::Stack& stack) -> Status {
          if (auto s = AddOperationMiddlewares(stack, o, op); !s) return s;
          for (Hook<O> h : hooks) {
            if (auto s = h(stack, o); !s) return s;
          }
          return {};
        },
        metadata);
  }

 private:
  O options_;
  std::shared_ptr<PipelineCache> pipelines_;  // shared by copies: their options are the same
};

// The output record a call's deserializer made, moved out (an empty one when there is none).
template <class Out>
Out TakeOutput(std::any& output) {
  auto* held = std::any_cast<middleware::HeldOutput>(&output);
  if (!held || !held->record || *held->type != typeid(Out)) return Out{};
  return std::move(*static_cast<Out*>(held->record.get()));
}

}  // namespace skelvane::sdk::client
