/*
 * Turns a service description and client options into middleware stacks and runs operations
 * through them. FromConfig, FinalizeClientEndpointResolverOptions and FillDefaults prepare the
 * options; AddOperationMiddlewares then assembles the steps, and BuildStack adds the caller's own
 * changes and the HTTP send handler. RunStack gives each run its own Call, which carries the
 * request, values, metadata and output from step to step. PipelineCache shares finished stacks
 * between calls, so steps keep per-call state in the Call and hold references to service and
 * operation descriptions that must outlive the stack. Errors and log lines pass through the same
 * masking before they leave a call.
 */
#include "sdk/client/service_client.h"

#include <mutex>
#include <optional>
#include <string>

#include "sdk/internal/apidomain.h"
#include "sdk/internal/configsources/configsources.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/shape/operation.h"
#include "sdk/runtime/shape/query.h"
#include "sdk/runtime/shape/rest.h"
#include "sdk/runtime/shape/secrets.h"
#include "sdk/runtime/signing.h"
#include "sdk/runtime/steps.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::client {
namespace {

using middleware::Phase;
using middleware::Position;

// This prefix is what marks an error as "not found": EndpointNotFoundError writes it and
// IsEndpointNotFound looks for it, so both must keep using the same text.
constexpr std::string_view kNotFound = "endpoint not found for region ";

// Normalised defaults mode names, and "auto" resolved from the environment.
std::string NormaliseMode(std::string_view mode) {
  const std::string lower = ToLower(mode);
  for (const char* known : {"auto", "cross-region", "in-region", "legacy", "mobile", "standard"}) {
    if (lower == known) return lower;
  }
  // An unknown name is returned with its case unchanged, while a known one comes back in lower
  // case: "Standard" gives "standard", "Custom" stays "Custom", and an empty mode gives "legacy".
  return mode.empty() ? "legacy" : std::string(mode);
}

class Resolver final : public EndpointResolver {
 public:
  // Holds a reference, not a copy, so the partitions must outlive the resolver and whatever client
  // shares it.
  explicit Resolver(const endpoints::Partitions& partitions) : partitions_(partitions) {}
  Result<ResolvedEndpoint> ResolveEndpoint(std::string_view region,
                                           const EndpointResolverOptions& options) const override {
    // An empty region is refused here, before the partition lookup, so the caller gets a message
    // about the missing setting.
    if (region.empty()) {
      return std::unexpected(errors::New("an AWS region is required, but was not found"));
    }
    return partitions_.ResolveEndpoint(std::string(region), options);
  }

 private:
  const endpoints::Partitions& partitions_;
};

// Asks the configured function first and turns to the fallback resolver when that function is
// absent or reports that it has no endpoint for the region.
class WrappedResolver final : public EndpointResolver {
 public:
  WrappedResolver(std::string service_id, EndpointResolverWithOptionsFunc configured,
                  std::shared_ptr<const EndpointResolver> fallback)
      : service_id_(std::move(service_id)),
        configured_(std::move(configured)),
        fallback_(std::move(fallback)) {}

  Result<ResolvedEndpoint> ResolveEndpoint(std::string_view region,
                                           const EndpointResolverOptions& options) const override {
    if (configured_) {
      auto ep = configured_(service_id_, region, {std::any(options)});
      // Success and real failures are both final. The fallback runs just for the not-found error,
      // so a broken custom resolver is not hidden behind a default endpoint.
      if (ep || !IsEndpointNotFound(ep.error())) return ep;
    }
    // A missing fallback matters at this point and not at construction: a configured function that
    // answers never needs one.
    if (!fallback_)
      return std::unexpected(errors::New("default endpoint resolver provided was nil"));
    return fallback_->ResolveEndpoint(region, options);
  }

 private:
  std::string service_id_;
  EndpointResolverWithOptionsFunc configured_;
  std::shared_ptr<const EndpointResolver> fallback_;
};

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, since an empty text matches at every position and
  // the loop would not end.
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
    s.replace(p, from.size(), to);
  }
  return s;
}

bool IsRest(const ServiceInfo& service) {
  return service.protocol == Protocol::kRestXml || service.protocol == Protocol::kRestJson;
}

// The serializer and deserializer of the service's wire protocol.
Status AddProtocolSteps(middleware::Stack& stack, const ServiceInfo& service,
                        const shape::OperationInfo& op) {
  // Later insertions use the names "OperationSerializer" and "OperationDeserializer" as anchors,
  // which is why AddOperationMiddlewares runs this function first.
  if (IsRest(service)) {
    const shape::RestProtocol rest{service.protocol == Protocol::kRestJson,
                                   service.xml_namespace,
                                   service.error_status_text,
                                   service.bare_error_root,
                                   service.secret_keys,
                                   service.secret_elements};
    if (auto s = stack.Add(Phase::kSerialize, shape::RestSerializer(op, rest)); !s) return s;
    return stack.Add(Phase::kDeserialize, shape::RestDeserializer(op, rest));
  }
  // Protocols that are neither REST nor EC2 query take the plain query form; the EC2 flag selects
  // both the form style and the matching protocol setting.
  const bool ec2 = service.protocol == Protocol::kEc2Query;
  const shape::QueryProtocol protocol{
      service.api_version, ec2 ? shape::FormStyle::kEc2Query : shape::FormStyle::kQuery,
      service.api_path,    ec2,
      service.secret_keys, service.secret_elements};
  if (auto s = stack.Add(Phase::kSerialize, shape::QuerySerializer(op, protocol)); !s) return s;
  return stack.Add(Phase::kDeserialize, shape::QueryDeserializer(op, protocol));
}

// The secrets of a call's request as its error texts and log lines mask them by value (and, in a
// snapshot, by name): the operation's and the service's secret members, what the sent form holds
// under a secret name, and its own credentials (what its signer handed the masks, the proxy's
// user information); nullopt where it has none.
std::optional<shape::Secrets> CallSecrets(const ServiceInfo& service,
                                          const shape::OperationInfo& op,
                                          const middleware::Call& call) {
  // Read from the call as it stands now, so the result can grow while the call proceeds: a line
  // logged before signing may have fewer credentials to mask than one logged after it.
  std::vector<std::string> credentials = signing::CallCredentials(call);
  if (op.secret_keys().empty() && op.secret_elements().empty() && service.secret_keys.empty() &&
      service.secret_elements.empty() && credentials.empty()) {
    return std::nullopt;
  }
  // The form may be missing, or present as a null pointer, when the call failed before
  // serialization or uses another protocol. Secrets::Of then receives nullptr in place of a form.
  const auto* sent = call.values.Get(middleware::keys::kRequestForm);
  const form::Values form = sent && *sent ? (*sent)->Form() : form::Values();
  // This describes the request body, where the query protocols send a form. MaskSecrets chooses
  // separately for the answer, which is XML for those protocols.
  const shape::BodyKind request = service.protocol == Protocol::kRestJson  ? shape::BodyKind::kJson
                                  : service.protocol == Protocol::kRestXml ? shape::BodyKind::kXml
                                                                           : shape::BodyKind::kForm;
  return shape::Secrets::Of(op, op.input_of(call.params), sent && *sent ? &form : nullptr,
                            service.secret_keys, service.secret_elements, request,
                            std::move(credentials));
}

// A failed call's error with the secrets of its request masked wherever its texts echo them
// (an API error that quotes a password, a decode failure's text and snapshot, the start of an
// answer without an error document), whatever the protocol; the signing fields of the request
// whatever the operation, and its CallSecrets.
Error MaskSecrets(const ServiceInfo& service, const shape::OperationInfo& op,
                  const middleware::Call& call, Error err) {
  // Signing fields are masked before the test for other secrets, so this also happens for an
  // operation that declares none.
  err = errors::MapTexts(err, MaskSigningFields, MaskSigningFields);
  const std::optional<shape::Secrets> secrets = CallSecrets(service, op, call);
  if (!secrets) return err;
  return secrets->InError(err, service.protocol == Protocol::kRestJson ? shape::BodyKind::kJson
                                                                       : shape::BodyKind::kXml);
}

// The logger of one call: every line the call logs (a read's pauses, a retry, a waiter's attempt,
// a signer's, the transport's own) is masked as the call's error is, by its signing fields and its
// CallSecrets as they stand when the line is logged, and then goes to the client's logger. The
// call's lines are built from what its answers carry (an error code, a header), which may quote
// any of them. Once the call is over (Detach) a line keeps only the masks of the signing fields.
class CallLogger final : public Logger {
 public:
  // Takes the call by address without owning it. SetCallLogger must therefore call Detach before
  // the Call goes away, even if some step still holds the logger.
  CallLogger(std::shared_ptr<const Logger> to, const ServiceInfo& service,
             const shape::OperationInfo& op, const middleware::Call& call)
      : to_(std::move(to)), service_(service), op_(op), call_(&call) {}

  void Logf(std::string_view classification, std::string_view message) const override {
    std::string text = MaskSigningFields(message);
    {
      // The lock is held while the secrets are read from the call, so Detach cannot return in the
      // middle of that read. It is released before the line is forwarded, so a slow client logger
      // does not hold up Detach.
      std::lock_guard lock(mu_);
      if (call_ != nullptr) {
        // The secrets are collected afresh for each line, because the form and the credentials
        // appear in the call step by step.
        if (const auto secrets = CallSecrets(service_, op_, *call_)) text = secrets->Text(text);
      }
    }
    to_->Logf(classification, text);
  }

  // The request and answer log, which the call's masks masked (shape::MaskingLogger).
  void LogMasked(std::string_view classification, std::string_view message) const override {
    // The text arrives already masked, so it goes straight to the client's logger without a second
    // pass.
    to_->Logf(classification, message);
  }

  // After this returns, Logf no longer touches the Call. It waits for a line that is reading the
  // call's secrets at that moment.
  void Detach() {
    std::lock_guard lock(mu_);
    call_ = nullptr;
  }

 private:
  std::shared_ptr<const Logger> to_;
  const ServiceInfo& service_;
  const shape::OperationInfo& op_;
  mutable std::mutex mu_;
  // Guarded by mu_; null once the call is over.
  const middleware::Call* call_;
};

// "SetLogger": the call's logger is a CallLogger over the client's.
middleware::Step SetCallLogger(std::shared_ptr<const Logger> to, const ServiceInfo& service,
                               const shape::OperationInfo& op) {
  // Without a real logger there is nothing to mask, so calls are spared the cost of collecting
  // secrets for lines that go nowhere.
  if (!to || to == NopLogger()) return middleware::SetLogger(NopLogger());
  // The step is shared by the calls of a stack, so it keeps the client's logger and makes a new
  // CallLogger for each run. service and op are captured by reference and must live as long as the
  // stack.
  return {"SetLogger",
          [to = std::move(to), &service, &op](middleware::Call& call,
                                              const middleware::Next& next) -> Status {
            auto logger = std::make_shared<CallLogger>(to, service, op, call);
            call.values.Set(middleware::keys::kLogger, std::shared_ptr<const Logger>(logger));
            Status st = next(call);
            // Detaching follows next, on success and on error alike, while the Call still exists.
            // Other holders of the shared pointer can go on logging afterwards.
            logger->Detach();
            return st;
          }};
}

}  // namespace

// ---- endpoints ----

endpoints::Partitions BuildPartitions(const EndpointTable& table) {
  // The table becomes a single partition: shared settings go into Defaults, regions become entries
  // of their own, and a global endpoint is laid over them last.
  endpoints::Partition p;
  p.ID = table.partition;
  p.RegionRegex = endpoints::CompileRegionRegex(table.region_regex);
  p.IsRegionalized = true;
  endpoints::Endpoint defaults;
  defaults.Hostname = internal::HostUnderAPIDomain(table.hostname);
  defaults.Protocols.assign(table.protocols.begin(), table.protocols.end());
  defaults.SignatureVersions.assign(table.signature_versions.begin(),
                                    table.signature_versions.end());
  p.Defaults[endpoints::DefaultKey{}] = defaults;
  for (const char* region : table.regions) {
    // The entry makes the region known but carries no settings of its own; host name, protocols
    // and signature versions stand in Defaults.
    p.Endpoints[endpoints::EndpointKey{region, 0, 0}] = endpoints::Endpoint{};
  }
  // A global region makes the partition non-regionalized and names its one endpoint.
  if (table.global_region != nullptr) {
    p.IsRegionalized = false;
    p.PartitionEndpoint = table.global_region;
    endpoints::Endpoint global;
    global.Hostname = internal::HostUnderAPIDomain(table.global_hostname);
    // Without a scope region in the table, the endpoint's credential scope keeps its default
    // value.
    if (table.global_scope_region != nullptr) {
      global.CredentialScope.Region = table.global_scope_region;
    }
    // Assignment replaces an empty entry that the loop may have made for the same region, so the
    // global endpoint has to be stored after the loop.
    p.Endpoints[endpoints::EndpointKey{table.global_region, 0, 0}] = std::move(global);
  }
  endpoints::Partitions out;
  out.list.push_back(std::move(p));
  return out;
}

// The resolver refers to the object returned by service.partitions(), so that object must stay
// alive as long as the resolver does.
std::shared_ptr<const EndpointResolver> NewDefaultEndpointResolver(const ServiceInfo& service) {
  return std::make_shared<Resolver>(service.partitions());
}

std::shared_ptr<const EndpointResolver> NewWrappedEndpointResolver(
    std::string_view service_id, EndpointResolverWithOptionsFunc configured,
    std::shared_ptr<const EndpointResolver> fallback) {
  return std::make_shared<WrappedResolver>(std::string(service_id), std::move(configured),
                                           std::move(fallback));
}

// A custom resolver returns this error to pass a region on to the fallback; another error from it
// ends the resolution.
Error EndpointNotFoundError(std::string_view region) {
  return errors::New(std::string(kNotFound) + std::string(region));
}

bool IsEndpointNotFound(const Error& err) {
  // Walks the chain of causes, so a not-found error is still recognised after it has been wrapped.
  // The region behind the prefix plays no part in the match.
  for (std::optional<Error> e = err; e; e = e->cause()) {
    if (const auto* m = e->get<MessageError>(); m && m->Text.starts_with(kNotFound)) return true;
  }
  return false;
}

void FinalizeClientEndpointResolverOptions(Options& o) {
  o.EndpointOptions.LogDeprecated = (o.ClientLogMode & LogDeprecatedUsage) != 0;
  // A resolved region that is already set wins, and the FIPS switch is then left as it is too.
  if (!o.EndpointOptions.ResolvedRegion.empty()) return;
  const std::string& r = o.Region;
  if (r.find("-fips-") == std::string::npos && r.find("fips-") == std::string::npos &&
      r.find("-fips") == std::string::npos) {
    return;
  }
  // The marker is taken out wherever it stands: "fips-us-east-1" and "us-east-1-fips" both become
  // "us-east-1". The result goes to ResolvedRegion, and o.Region keeps the text the user gave.
  std::string resolved = ReplaceAll(r, "-fips-", "-");
  resolved = ReplaceAll(resolved, "fips-", "");
  resolved = ReplaceAll(resolved, "-fips", "");
  o.EndpointOptions.ResolvedRegion = resolved;
  // The marker in the region name decides, replacing an earlier setting of this switch.
  o.EndpointOptions.UseFIPSEndpoint = endpoints::Switch::kEnabled;
}

// Fills in the URL and the signing values of the call's request. It must run before the steps that
// build on them, so AddOperationMiddlewares places it in front of the serializer.
middleware::Step ResolveEndpointStep(std::shared_ptr<const EndpointResolver> resolver,
                                     EndpointResolverOptions options,
                                     std::string_view signing_name) {
  return {
      "ResolveEndpoint",
      [resolver = std::move(resolver), options = std::move(options),
       fallback_name = std::string(signing_name)](middleware::Call& call,
                                                  const middleware::Next& next) -> Status {
        namespace keys = middleware::keys;
        if (!resolver) {
          return std::unexpected(errors::New("expected endpoint resolver to not be nil"));
        }
        // Copied for each call because the captured options are shared by concurrent calls, while
        // the logger belongs to one call.
        EndpointResolverOptions opts = options;
        opts.Logger = middleware::GetLogger(call);
        const std::string region = call.values.GetOr(keys::kRegion, std::string());
        auto ep = resolver->ResolveEndpoint(region, opts);
        if (!ep) {
          return std::unexpected(errors::Wrap("failed to resolve service endpoint, ", ep.error()));
        }
        if (auto s = call.request.SetURL(ep->URL); !s) {
          return std::unexpected(errors::Wrap("failed to parse endpoint URL: ", s.error()));
        }
        // The signing name is chosen in three stages: a name already in the call, then the
        // endpoint's, then the service's own. An earlier step can therefore fix the name
        // regardless of the endpoint.
        if (call.values.GetOr(keys::kSigningName, std::string()).empty()) {
          call.values.Set(keys::kSigningName,
                          ep->SigningName.empty() ? fallback_name : ep->SigningName);
        }
        // These values always follow the endpoint, even over earlier ones. The signing region can
        // differ from the requested region, as with a global endpoint that has its own scope
        // region.
        call.values.Set(keys::kHostnameImmutable, ep->HostnameImmutable);
        call.values.Set(keys::kSigningRegion, ep->SigningRegion);
        call.values.Set(keys::kSigningMethod, ep->SigningMethod);
        call.values.Set(keys::kPartitionID, ep->PartitionID);
        return next(call);
      },
  };
}

// ---- construction ----

std::string ResolveDefaultsMode(const Options& o) {
  // A mode other than "auto" is final, so the environment is looked at just for "auto".
  std::string mode = NormaliseMode(o.DefaultsMode);
  if (mode != "auto") return mode;
  const auto& env = o.RuntimeEnvironment;
  // A set environment identifier means the environment's own region counts, even if that is empty;
  // the instance metadata region serves when there is no identifier.
  const std::string& env_region =
      !env.EnvironmentIdentifier.empty() ? env.Region : env.EC2InstanceMetadataRegion;
  // Both regions must be known for a comparison. "US-EAST-1" and "us-east-1" give "in-region", two
  // different regions give "cross-region", and a missing one leads to "standard".
  if (!env_region.empty() && !o.Region.empty()) {
    return EqualFold(env_region, o.Region) ? "in-region" : "cross-region";
  }
  return "standard";
}

void FillDefaults(Options& o) {
  if (!o.Logger) o.Logger = NopLogger();
  // Must come before the HTTP client is chosen at the end, because that choice depends on the
  // resolved mode.
  if (o.resolvedDefaultsMode.empty()) o.resolvedDefaultsMode = ResolveDefaultsMode(o);
  // A retryer that is already set wins, and RetryMode and RetryMaxAttempts then have no effect
  // here.
  if (!o.Retryer) {
    std::string mode = o.RetryMode;
    // Every mode with a configuration retries in the "standard" mode.
    if (mode.empty()) mode = "standard";
    o.Retryer = RetryerForMode(mode, o.RetryMaxAttempts);
  }
  // This runs for a supplied client as well, which is moved in and replaced by what
  // ResolveHttpClient returns.
  o.HTTPClient = ResolveHttpClient(std::move(o.HTTPClient), o.resolvedDefaultsMode);
}

// Copies the shared configuration into one client's options. Some fields are overwritten even when
// empty, while the retry settings and the resolver change just when the configuration has a value
// for them.
void FromConfig(const Config& cfg, const ServiceInfo& service, Options& o) {
  o.Region = cfg.Region;
  o.DefaultsMode = cfg.DefaultsMode;
  o.RuntimeEnvironment = cfg.RuntimeEnvironment;
  o.HTTPClient = cfg.HTTPClient;
  o.Credentials = cfg.Credentials;
  o.APIOptions = cfg.APIOptions;
  o.Logger = cfg.Logger;
  o.ClientLogMode = cfg.ClientLogMode;
  // cfg.Retryer is a function that is called here, so each client gets its own result from it.
  if (cfg.Retryer) o.Retryer = cfg.Retryer();
  if (cfg.RetryMaxAttempts != 0) o.RetryMaxAttempts = cfg.RetryMaxAttempts;
  if (!cfg.RetryMode.empty()) o.RetryMode = cfg.RetryMode;
  // The resolver that accepts options takes precedence when both kinds are set. The plain one is
  // adapted to the same signature and simply ignores the options.
  if (cfg.EndpointResolverWithOptions || cfg.EndpointResolver) {
    EndpointResolverWithOptionsFunc configured = cfg.EndpointResolverWithOptions;
    if (!configured) {
      configured = [plain = cfg.EndpointResolver](
                       std::string_view service_id, std::string_view region,
                       const std::vector<std::any>&) { return plain(service_id, region); };
    }
    // The service's own table stays behind the custom resolver and answers the regions for which
    // that resolver reports no endpoint.
    o.EndpointResolver = NewWrappedEndpointResolver(service.id, std::move(configured),
                                                    NewDefaultEndpointResolver(service));
  }
  if (!cfg.ConfigurationSources.empty()) {
    const Context ctx = Context::Background();
    // A state other than enabled or unset counts as disabled.
    auto to_switch = [](std::uint32_t state) {
      return state == kEndpointStateEnabled ? endpoints::Switch::kEnabled
             : state == kEndpointStateUnset ? endpoints::Switch::kUnset
                                            : endpoints::Switch::kDisabled;
    };
    // A lookup that fails or finds nothing leaves the switch at its current value, so the option
    // is overwritten just by a setting that was found.
    if (auto a = configsources::ResolveUseDualStackEndpoint(ctx, cfg.ConfigurationSources);
        a && a->Found) {
      o.EndpointOptions.UseDualStackEndpoint = to_switch(a->State);
    }
    if (auto a = configsources::ResolveUseFIPSEndpoint(ctx, cfg.ConfigurationSources);
        a && a->Found) {
      o.EndpointOptions.UseFIPSEndpoint = to_switch(a->State);
    }
  }
}

// ---- calls ----

Status AddOperationMiddlewares(middleware::Stack& stack, const Options& options,
                               const ServiceInfo& service, const shape::OperationInfo& op,
                               const std::function<Status(middleware::Stack&)>& add_signer) {
  // The order of the calls is the one every operation uses; the resulting step order is what
  // matters: the signature is the last change before sending, the logger sees the request as
  // signed.
  auto run = [](std::initializer_list<std::function<Status()>> calls) -> Status {
    // Stops at the first step that cannot be added and returns its error; the steps added until
    // then remain in the stack.
    for (const auto& c : calls) {
      if (auto s = c(); !s) return s;
    }
    return {};
  };
  return run({
      [&] { return AddProtocolSteps(stack, service, op); },
      [&] { return stack.Add(Phase::kInitialize, SetCallLogger(options.Logger, service, op)); },
      [&] { return stack.Add(Phase::kBuild, middleware::ClientRequestID()); },
      [&] { return stack.Add(Phase::kBuild, middleware::ComputeContentLength()); },
      [&] {
        // Resolving ahead of the serializer means the request already has its endpoint URL when
        // the path, query or body is written.
        return stack.Insert(Phase::kSerialize,
                            ResolveEndpointStep(options.EndpointResolver, options.EndpointOptions,
                                                service.signing_name),
                            "OperationSerializer", Position::kBefore);
      },
      [&] {
        return middleware::AddRetryMiddlewares(stack, options.Retryer,
                                               (options.ClientLogMode & LogRetries) != 0);
      },
      [&] { return add_signer(stack); },
      [&] {
        return stack.Add(Phase::kDeserialize, middleware::AddRawResponseToMetadata(),
                         Position::kBefore);
      },
      [&] { return stack.Add(Phase::kDeserialize, middleware::RecordResponseTiming()); },
      [&] {
        return middleware::AddUserAgentKey(
            stack, "api/" + std::string(service.id) + "/" + std::string(service.client_version));
      },
      [&] {
        // The order of the next insertions matters, as each lands directly in front of its anchor.
        // The sequence becomes error close, close, error wrapper, request ID, deserializer. On the
        // way back the deserializer finishes first and the closing steps come after it.
        return stack.Insert(Phase::kDeserialize, middleware::ErrorCloseResponseBody(),
                            "OperationDeserializer", Position::kBefore);
      },
      [&] {
        return stack.Insert(Phase::kDeserialize, middleware::CloseResponseBody(),
                            "OperationDeserializer", Position::kBefore);
      },
      [&]() -> Status {
        // An operation without input rules gets no validation step at all.
        if (!op.validates) return {};
        return stack.Add(Phase::kInitialize, shape::InputValidator(op));
      },
      [&] {
        // Placed at the front of the phase, so the service, region and operation names are
        // registered before the logger and validator steps run. When the signing name is left
        // empty, ResolveEndpointStep picks one later.
        return stack.Add(
            Phase::kInitialize,
            middleware::RegisterServiceMetadata(
                std::string(service.id), options.Region, op.name(),
                service.signing_name_in_metadata ? std::string(service.signing_name) : ""),
            Position::kBefore);
      },
      [&] {
        return stack.Insert(Phase::kDeserialize, middleware::RequestIDRetriever(),
                            "OperationDeserializer", Position::kBefore);
      },
      [&] {
        // Sits outside the request ID step, so the ID has been collected by the time the error is
        // wrapped.
        return stack.Insert(Phase::kDeserialize, middleware::ResponseErrorWrapper(),
                            "RequestIDRetriever", Position::kBefore);
      },
      [&] {
        // Query protocols send a form and answer in XML, so their log masking has to understand
        // both.
        const shape::LoggedBodies bodies =
            service.protocol == Protocol::kRestJson  ? shape::LoggedBodies::kJson
            : service.protocol == Protocol::kRestXml ? shape::LoggedBodies::kXml
                                                     : shape::LoggedBodies::kFormAndXml;
        return stack.Add(Phase::kDeserialize,
                         shape::MaskingLogger(options.ClientLogMode, op, service.secret_keys,
                                              service.secret_elements, bodies));
      },
  });
}

Result<std::any> RunOperation(const Context& ctx, const ServiceInfo& service,
                              const shape::OperationInfo& op, middleware::Params params,
                              const Options& options,
                              const std::function<Status(middleware::Stack&)>& assemble,
                              middleware::Values& metadata) {
  // Builds a stack for this one call and drops it afterwards. A failure to build is returned as it
  // is, without the operation name that RunStack adds to a failed run.
  middleware::Stack stack(op.name());
  if (auto s = BuildStack(stack, options, assemble); !s) return std::unexpected(s.error());
  return RunStack(ctx, service, op, params, stack, metadata);
}

Status BuildStack(middleware::Stack& stack, const Options& options,
                  const std::function<Status(middleware::Stack&)>& assemble) {
  if (auto s = assemble(stack); !s) return s;
  // The caller's functions run after the complete assembly, so they find the standard steps in
  // place and can add to or change them. The first one that fails ends the build.
  for (const auto& api : options.APIOptions) {
    if (auto s = api(stack); !s) return s;
  }
  stack.SetSendHandler(middleware::SendWith(options.HTTPClient));
  return {};
}

// The stack is const and may serve several threads at once; what changes during a run lives in the
// local Call.
Result<std::any> RunStack(const Context& ctx, const ServiceInfo& service,
                          const shape::OperationInfo& op, middleware::Params params,
                          const middleware::Stack& stack, middleware::Values& metadata) {
  middleware::Call call;
  call.ctx = ctx;
  call.params = params;
  // What the request does on the server is the operation's to say: the query protocols POST
  // every call, reads included.
  call.request.Effect = op.reads ? RequestEffect::kRead : RequestEffect::kWrite;
  auto s = stack.Run(call);
  // Moved out before the result is checked, so the caller receives the metadata of a failed call
  // too.
  metadata = std::move(call.metadata);
  if (!s) {
    // The masking reads parameters and values from the call, so it has to happen before the Call
    // goes out of scope. The operation error is put around the masked one and names the service
    // and the operation.
    return std::unexpected(Error(OperationError{std::string(service.id), op.name()},
                                 MaskSecrets(service, op, call, std::move(s.error()))));
  }
  return std::move(call.output);
}

// Returns null when no stack has been built for the operation. The key is the address of op, so
// the description must stay at one place while the cache is in use; an equal copy elsewhere counts
// as another operation.
std::shared_ptr<const middleware::Stack> PipelineCache::Find(const shape::OperationInfo& op) const {
  std::lock_guard lock(m_);
  auto it = stacks_.find(&op);
  return it == stacks_.end() ? nullptr : it->second;
}

// The options shape the stack but are not part of the key, so one cache must be used with one set
// of options. A failed build stores nothing, and a later call can try again.
Result<std::shared_ptr<const middleware::Stack>> PipelineCache::Build(
    const shape::OperationInfo& op, const Options& options,
    const std::function<Status(middleware::Stack&)>& assemble) {
  // Built without the lock, so lookups for other operations need not wait for the assembly.
  auto stack = std::make_shared<middleware::Stack>(op.name());
  if (auto s = BuildStack(*stack, options, assemble); !s) return std::unexpected(s.error());
  std::lock_guard lock(m_);
  // If two threads built the same operation at once, the first one stored stays and the other is
  // dropped, so both callers receive the same stack.
  return stacks_.try_emplace(&op, std::move(stack)).first->second;
}

}  // namespace skelvane::sdk::client
