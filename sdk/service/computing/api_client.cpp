/*
 * Builds computing clients and runs each of their operations through a freshly assembled
 * middleware stack. A client is made by filling the gaps in an options value, either passed in
 * directly or first translated from an SDK configuration. From then on those options are only
 * read: a call copies them, applies its own option functions to the copy and assembles the stack
 * from the result. The stack then runs over the HTTP client, and output, metadata and error come
 * back through the call record.
 */
#include "sdk/service/computing/api_client.h"

#include <vector>

#include "sdk/internal/configsources/configsources.h"
#include "sdk/runtime/shape/operation.h"
#include "sdk/runtime/shape/query.h"
#include "sdk/runtime/steps.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::computing {
namespace {

using middleware::Call;
using middleware::Next;
using middleware::Phase;
using middleware::Position;
using middleware::Step;

// Secrets masked in every computing log whatever the model says: the access key and signature
// the signer adds, passwords and pre-shared keys in requests, key material and certificate files
// in responses.
constexpr const char* kAlwaysSecretKeys[] = {"AccessKeyId", "Signature", "Password",
                                             "PreSharedKey"};
constexpr const char* kAlwaysSecretElements[] = {"keyMaterial", "fileData"};

// Shared by the serializer and the deserializer, so both ends of a call work from the same
// protocol description.
constexpr shape::QueryProtocol kProtocol{ServiceAPIVersion, shape::FormStyle::kEc2Query, "api",
                                         true};

// Normalised defaults mode names, and "auto" resolved from the environment.
std::string NormaliseMode(std::string_view mode) {
  // Matching ignores case, but an unknown mode comes back in its original spelling: "Standard"
  // gives "standard", "Turbo" stays "Turbo", and an empty mode gives "legacy".
  const std::string lower = ToLower(mode);
  for (const char* known : {"auto", "cross-region", "in-region", "legacy", "mobile", "standard"}) {
    if (lower == known) return lower;
  }
  return mode.empty() ? "legacy" : std::string(mode);
}

}  // namespace

std::string ResolveDefaultsMode(const Options& o) {
  std::string mode = NormaliseMode(o.DefaultsMode);
  if (mode != "auto") return mode;
  const auto& env = o.RuntimeEnvironment;
  // A non-empty environment identifier commits to that environment's region. If that region is
  // empty, the instance metadata region is not tried and the result is "standard".
  const std::string& env_region =
      !env.EnvironmentIdentifier.empty() ? env.Region : env.EC2InstanceMetadataRegion;
  if (!env_region.empty() && !o.Region.empty()) {
    // With the client set to region "a-1", an environment in "A-1" gives "in-region" and one in
    // "b-2" gives "cross-region".
    return EqualFold(env_region, o.Region) ? "in-region" : "cross-region";
  }
  return "standard";
}

// The order matters: the logger is settled before the signer that takes it, and the defaults mode
// before the HTTP client that is resolved from it.
Client Client::New(Options options, std::vector<OptionFn> fns) {
  Options o = options.Copy();
  if (!o.Logger) o.Logger = NopLogger();
  if (o.resolvedDefaultsMode.empty()) o.resolvedDefaultsMode = ResolveDefaultsMode(o);
  // A retryer that is already set is kept as it is; RetryMode and RetryMaxAttempts are read here
  // only to build a missing one.
  if (!o.Retryer) {
    std::string mode = o.RetryMode;
    // Every mode with a configuration retries in the "standard" mode.
    if (mode.empty()) mode = "standard";
    o.Retryer = RetryerForMode(mode, o.RetryMaxAttempts);
  }
  o.HTTPClient = ResolveHttpClient(std::move(o.HTTPClient), o.resolvedDefaultsMode);
  if (!o.HTTPSignerV2) {
    signer::v2::SignerOptions so;
    so.Logger = o.Logger;
    so.LogSigning = (o.ClientLogMode & LogSigning) != 0;
    o.HTTPSignerV2 = std::make_shared<signer::v2::Signer>(so);
  }
  if (!o.EndpointResolver) o.EndpointResolver = NewDefaultEndpointResolver();
  // Runs last, so the functions see the filled options and whatever they set is what the client
  // stores.
  for (auto& fn : fns) fn(o);
  return Client(std::move(o));
}

// Copies the configuration into options and leaves the remaining gaps to New, which treats null
// and empty fields as not set.
Client Client::NewFromConfig(const Config& cfg, std::vector<OptionFn> fns) {
  Options o;
  o.Region = cfg.Region;
  o.DefaultsMode = cfg.DefaultsMode;
  o.RuntimeEnvironment = cfg.RuntimeEnvironment;
  o.HTTPClient = cfg.HTTPClient;
  o.Credentials = cfg.Credentials;
  o.APIOptions = cfg.APIOptions;
  o.Logger = cfg.Logger;
  o.ClientLogMode = cfg.ClientLogMode;
  // The configuration holds a factory rather than a retryer, called once for each client built. A
  // null result makes New build the retryer.
  if (cfg.Retryer) o.Retryer = cfg.Retryer();
  if (cfg.RetryMaxAttempts != 0) o.RetryMaxAttempts = cfg.RetryMaxAttempts;
  if (!cfg.RetryMode.empty()) o.RetryMode = cfg.RetryMode;
  if (cfg.EndpointResolverWithOptions || cfg.EndpointResolver) {
    // The resolver that accepts options wins when both are configured. The plain one is adapted to
    // the same signature and its extra argument dropped.
    EndpointResolverWithOptionsFunc configured = cfg.EndpointResolverWithOptions;
    if (!configured) {
      configured = [plain = cfg.EndpointResolver](std::string_view service, std::string_view region,
                                                  const std::vector<std::any>&) {
        return plain(service, region);
      };
    }
    o.EndpointResolver =
        NewWrappedEndpointResolver(std::move(configured), NewDefaultEndpointResolver());
  }
  if (!cfg.ConfigurationSources.empty()) {
    const Context ctx = Context::Background();
    auto to_switch = [](std::uint32_t state) {
      // Any state other than enabled or unset counts as disabled.
      return state == kEndpointStateEnabled ? endpoints::Switch::kEnabled
             : state == kEndpointStateUnset ? endpoints::Switch::kUnset
                                            : endpoints::Switch::kDisabled;
    };
    // A lookup that fails or finds nothing leaves the switch at its default, since this
    // constructor has no way to return an error.
    if (auto a = configsources::ResolveUseDualStackEndpoint(ctx, cfg.ConfigurationSources);
        a && a->Found) {
      o.EndpointOptions.UseDualStackEndpoint = to_switch(a->State);
    }
    if (auto a = configsources::ResolveUseFIPSEndpoint(ctx, cfg.ConfigurationSources);
        a && a->Found) {
      o.EndpointOptions.UseFIPSEndpoint = to_switch(a->State);
    }
  }
  return New(std::move(o), std::move(fns));
}

Status Client::AddOperationMiddlewares(middleware::Stack& stack, const Options& options,
                                       const shape::OperationInfo& op) {
  // The order of the calls is the one every computing operation uses; the resulting step order
  // is what matters: the signature is the last change before sending, the logger sees the
  // request as signed.
  auto run = [](std::initializer_list<std::function<Status()>> calls) -> Status {
    // Stops at the first failure, which leaves the stack partly built; the caller must drop it
    // rather than run it.
    for (const auto& c : calls) {
      if (auto s = c(); !s) return s;
    }
    return {};
  };
  return run({
      [&] { return stack.Add(Phase::kSerialize, shape::QuerySerializer(op, kProtocol)); },
      [&] { return stack.Add(Phase::kDeserialize, shape::QueryDeserializer(op, kProtocol)); },
      [&] { return stack.Add(Phase::kInitialize, middleware::SetLogger(options.Logger)); },
      [&] { return stack.Add(Phase::kBuild, middleware::ClientRequestID()); },
      [&] { return stack.Add(Phase::kBuild, middleware::ComputeContentLength()); },
      [&] {
        // Insert needs its anchor step in place, so the serializer has to be added earlier. Being
        // ahead of it, this step resolves the endpoint before the request is serialized.
        return stack.Insert(Phase::kSerialize,
                            ResolveEndpointStep(options.EndpointResolver, options.EndpointOptions),
                            "OperationSerializer", Position::kBefore);
      },
      [&] {
        return middleware::AddRetryMiddlewares(stack, options.Retryer,
                                               (options.ClientLogMode & LogRetries) != 0);
      },
      [&] {
        // Signing sits in the finalize phase, after serialize and build, so the form body and
        // content length are settled when the signature is computed.
        signer::v2::SignHTTPRequestMiddleware sign(options.Credentials, options.HTTPSignerV2,
                                                   (options.ClientLogMode & LogSigning) != 0);
        return stack.Add(Phase::kFinalize, sign.AsStep());
      },
      [&] {
        return stack.Add(Phase::kDeserialize, middleware::AddRawResponseToMetadata(),
                         Position::kBefore);
      },
      [&] { return stack.Add(Phase::kDeserialize, middleware::RecordResponseTiming()); },
      [&] {
        return middleware::AddUserAgentKey(
            stack, "api/" + std::string(ServiceID) + "/" + std::string(ClientVersion));
      },
      [&] {
        // Each insert lands directly before its anchor, so a later one sits closer to it. The
        // inserts here and below give: error close, close, response error wrapper, request ID
        // retriever, deserializer. Responses travel back through them in reverse, so the body is
        // decoded before it is closed and the request ID is read before the wrapper handles an
        // error.
        return stack.Insert(Phase::kDeserialize, middleware::ErrorCloseResponseBody(),
                            "OperationDeserializer", Position::kBefore);
      },
      [&] {
        return stack.Insert(Phase::kDeserialize, middleware::CloseResponseBody(),
                            "OperationDeserializer", Position::kBefore);
      },
      [&]() -> Status {
        // An operation without validation gets no step, and that counts as success.
        if (!op.validates) return {};
        return stack.Add(Phase::kInitialize, shape::InputValidator(op));
      },
      [&] {
        // Goes to the front of the phase, so the service, region and operation name are registered
        // before the logger and validation steps run.
        return stack.Add(
            Phase::kInitialize,
            middleware::RegisterServiceMetadata(std::string(ServiceID), options.Region, op.name),
            Position::kBefore);
      },
      [&] {
        return stack.Insert(Phase::kDeserialize, middleware::RequestIDRetriever(),
                            "OperationDeserializer", Position::kBefore);
      },
      [&] {
        return stack.Insert(Phase::kDeserialize, middleware::ResponseErrorWrapper(),
                            "RequestIDRetriever", Position::kBefore);
      },
      [&] {
        return stack.Add(Phase::kDeserialize,
                         shape::MaskingLogger(options.ClientLogMode, op, kAlwaysSecretKeys,
                                              kAlwaysSecretElements));
      },
  });
}

Result<std::any> Client::invokeOperation(const Context& ctx, const shape::OperationInfo& op,
                                         middleware::Params params, std::vector<OptionFn> fns,
                                         std::span<const Hook> hooks,
                                         middleware::Values& metadata) const {
  middleware::Stack stack(op.name);
  Options o = options_.Copy();
  for (auto& fn : fns) fn(o);
  // Wraps the retryer only when this call changed the limit. With a client limit of 3, a call
  // asking for 5 gets a wrapped retryer, while 3 or 0 keeps the client's own.
  if (o.RetryMaxAttempts != 0 && o.RetryMaxAttempts != options_.RetryMaxAttempts) {
    o.Retryer = AddWithMaxAttempts(o.Retryer, o.RetryMaxAttempts);
  }
  // Must follow the option functions, which may change the region, and precede assembly, which
  // hands the endpoint options to the resolving step.
  FinalizeClientEndpointResolverOptions(o);
  // Assembly errors end the call unwrapped: nothing was sent.
  if (auto s = AddOperationMiddlewares(stack, o, op); !s) return std::unexpected(s.error());
  // Hooks run once the common steps are in place, so they can position their own relative to them.
  // The API options come after and see the complete stack.
  for (Hook h : hooks) {
    if (auto s = h(stack, o); !s) return std::unexpected(s.error());
  }
  for (const auto& api : o.APIOptions) {
    if (auto s = api(stack); !s) return std::unexpected(s.error());
  }
  stack.SetSendHandler(middleware::SendWith(o.HTTPClient));
  middleware::Call call;
  call.ctx = ctx;
  call.params = params;
  auto s = stack.Run(call);
  // Moved out before the status is checked, so the metadata reaches the caller's variable on
  // failure too.
  metadata = std::move(call.metadata);
  if (!s) {
    return std::unexpected(
        Error(OperationError{std::string(ServiceID), op.name}, std::move(s.error())));
  }
  // A member of a local is not moved implicitly on return; without the move the whole output would
  // be copied.
  return std::move(call.output);
}

}  // namespace skelvane::sdk::computing
