#include "sdk/service/computing/api_client.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "sdk/internal/configsources/configsources.h"
#include "sdk/runtime/form.h"
#include "sdk/runtime/shape/form.h"
#include "sdk/runtime/shape/mask.h"
#include "sdk/runtime/shape/operation.h"
#include "sdk/runtime/shape/validate.h"
#include "sdk/runtime/shape/xml.h"
#include "sdk/runtime/steps.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/xml.h"

namespace skelvane::sdk::computing {
namespace {

using middleware::Call;
using middleware::Next;
using middleware::Phase;
using middleware::Position;
using middleware::Step;

// Secrets masked in every computing log whatever the model says: the signature the signer adds,
// passwords and pre-shared keys in requests, key material and certificate files in responses.
constexpr const char* kAlwaysSecretKeys[] = {"Signature", "Password", "PreSharedKey"};
constexpr const char* kAlwaysSecretElements[] = {"keyMaterial", "fileData"};

Error SerializationFailed(Error cause) {
  return errors::WithKind(SerializationError{}, cause);
}

// "/api/" joined onto the endpoint's path, cleaned, with one trailing slash.
std::string ApiPath(std::string_view base) {
  if (base.empty()) return "/api/";
  std::vector<std::string_view> parts;
  std::string joined = std::string(base) + "/api";
  std::string_view rest = joined;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out + "/";
}

Step SerializerStep(const shape::OperationInfo& op) {
  return {
      "OperationSerializer",
      [&op](Call& call, const Next& next) -> Status {
        const void* input = op.input_of(call.params);
        if (!input) {
          return std::unexpected(SerializationFailed(
              errors::New("unknown input parameters type " + call.params.TypeName())));
        }
        HttpRequest& req = call.request;
        req.Path = ApiPath(req.Path);
        req.RawPath.clear();
        req.Method = "POST";
        if (!req.RawQuery.empty()) {
          auto q = form::Parse(req.RawQuery);
          if (!q) {
            return std::unexpected(
                SerializationFailed(errors::Wrap("failed to parse query string: ", q.error())));
          }
          req.RawQuery = q->Encode();
        }
        if (auto cl = req.Header.Get("Content-Length"); cl && !cl->empty()) {
          std::int64_t n = 0;
          auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), n);
          if (ec != std::errc() || p != cl->data() + cl->size()) {
            return std::unexpected(SerializationFailed(errors::New(
                "strconv.ParseInt: parsing \"" + std::string(*cl) + "\": invalid syntax")));
          }
          req.ContentLength = n;
          req.Header.Del("Content-Length");
        }
        req.Header.Set("Content-Type", "application/x-www-form-urlencoded");
        form::Values body;
        body.Set("Action", op.action);
        body.Set("Version", std::string(ServiceAPIVersion));
        shape::EncodeForm(*op.input, input, body, "", shape::FormStyle::kEc2Query);
        req.Body = body.Encode();
        return next(call);
      },
  };
}

// Every error document of the computing API becomes one API error with its code and message.
Status DecodeError(Call& call, const HttpResponse& resp) {
  auto parts = xml::GetEc2ErrorComponents(resp.Body);
  if (!parts) return std::unexpected(parts.error());
  call.metadata.Set(middleware::keys::kRequestID, parts->RequestID);
  return std::unexpected(errors::MakeApiError(parts->Code, parts->Message));
}

Step DeserializerStep(const shape::OperationInfo& op) {
  return {
      "OperationDeserializer",
      [&op](Call& call, const Next& next) -> Status {
        if (auto s = next(call); !s) return s;
        if (!call.response) {
          return std::unexpected(
              Error(DeserializationError{}, errors::New("unknown transport type <nil>")));
        }
        const HttpResponse& resp = *call.response;
        if (resp.StatusCode < 200 || resp.StatusCode >= 300) return DecodeError(call, resp);
        call.output = op.make_output();
        auto doc = xml::Document::Parse(resp.Body);
        if (!doc) {
          return std::unexpected(
              Error(DeserializationError{xml::Snapshot(resp.Body, doc.error().offset)},
                    errors::New("failed to decode response body, " + doc.error().message)));
        }
        xml::Node root = doc->Root();
        if (!root) return {};  // no element at all: the empty output
        if (auto s = shape::DecodeXml(*op.output, op.output_ptr(call.output), root); !s) {
          return std::unexpected(
              Error(DeserializationError{xml::Snapshot(resp.Body, resp.Body.size())},
                    errors::Wrap("failed to decode response body, ", s.error())));
        }
        return {};
      },
  };
}

Step ValidatorStep(const shape::OperationInfo& op) {
  return {
      "OperationInputValidation",
      [&op](Call& call, const Next& next) -> Status {
        const void* input = op.input_of(call.params);
        if (!input) {
          return std::unexpected(
              errors::New("unknown input parameters type " + call.params.TypeName()));
        }
        if (auto err = shape::Validate(*op.input, input)) return std::unexpected(Error(*err));
        return next(call);
      },
  };
}

Step LoggerStep(const Options& options, const shape::OperationInfo& op) {
  std::vector<const char*> keys(std::begin(kAlwaysSecretKeys), std::end(kAlwaysSecretKeys));
  keys.insert(keys.end(), op.secret_keys.begin(), op.secret_keys.end());
  std::vector<const char*> elements(std::begin(kAlwaysSecretElements),
                                    std::end(kAlwaysSecretElements));
  elements.insert(elements.end(), op.secret_elements.begin(), op.secret_elements.end());
  return middleware::RequestResponseLogger(
      middleware::SwitchesFrom(options.ClientLogMode),
      [keys](std::string_view body) { return shape::MaskForm(body, keys); },
      [elements](std::string_view body) { return shape::MaskXml(body, elements); });
}

// Normalised defaults mode names, and "auto" resolved from the environment.
std::string NormaliseMode(std::string_view mode) {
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
  const std::string& env_region =
      !env.EnvironmentIdentifier.empty() ? env.Region : env.EC2InstanceMetadataRegion;
  if (!env_region.empty() && !o.Region.empty()) {
    return EqualFold(env_region, o.Region) ? "in-region" : "cross-region";
  }
  return "standard";
}

Client Client::New(Options options, std::vector<OptionFn> fns) {
  Options o = options.Copy();
  if (!o.Logger) o.Logger = NopLogger();
  if (o.resolvedDefaultsMode.empty()) o.resolvedDefaultsMode = ResolveDefaultsMode(o);
  if (!o.Retryer) {
    std::string mode = o.RetryMode;
    // Every mode with a configuration retries in the "standard" mode.
    if (mode.empty()) mode = "standard";
    o.Retryer = RetryerForMode(mode, o.RetryMaxAttempts);
  }
  if (!o.HTTPClient) o.HTTPClient = DefaultHttpClient();
  if (!o.HTTPSignerV2) {
    signer::v2::SignerOptions so;
    so.Logger = o.Logger;
    so.LogSigning = (o.ClientLogMode & LogSigning) != 0;
    o.HTTPSignerV2 = std::make_shared<signer::v2::Signer>(so);
  }
  if (!o.EndpointResolver) o.EndpointResolver = NewDefaultEndpointResolver();
  for (auto& fn : fns) fn(o);
  return Client(std::move(o));
}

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
  if (cfg.Retryer) o.Retryer = cfg.Retryer();
  if (cfg.RetryMaxAttempts != 0) o.RetryMaxAttempts = cfg.RetryMaxAttempts;
  if (!cfg.RetryMode.empty()) o.RetryMode = cfg.RetryMode;
  if (cfg.EndpointResolverWithOptions || cfg.EndpointResolver) {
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
      return state == kEndpointStateEnabled ? endpoints::Switch::kEnabled
             : state == kEndpointStateUnset ? endpoints::Switch::kUnset
                                            : endpoints::Switch::kDisabled;
    };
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
    for (const auto& c : calls) {
      if (auto s = c(); !s) return s;
    }
    return {};
  };
  return run({
      [&] { return stack.Add(Phase::kSerialize, SerializerStep(op)); },
      [&] { return stack.Add(Phase::kDeserialize, DeserializerStep(op)); },
      [&] { return stack.Add(Phase::kInitialize, middleware::SetLogger(options.Logger)); },
      [&] { return stack.Add(Phase::kBuild, middleware::ClientRequestID()); },
      [&] { return stack.Add(Phase::kBuild, middleware::ComputeContentLength()); },
      [&] {
        return stack.Insert(Phase::kSerialize,
                            ResolveEndpointStep(options.EndpointResolver, options.EndpointOptions),
                            "OperationSerializer", Position::kBefore);
      },
      [&] {
        return middleware::AddRetryMiddlewares(stack, options.Retryer,
                                               (options.ClientLogMode & LogRetries) != 0);
      },
      [&] {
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
        return stack.Insert(Phase::kDeserialize, middleware::ErrorCloseResponseBody(),
                            "OperationDeserializer", Position::kBefore);
      },
      [&] {
        return stack.Insert(Phase::kDeserialize, middleware::CloseResponseBody(),
                            "OperationDeserializer", Position::kBefore);
      },
      [&]() -> Status {
        if (!op.validates) return {};
        return stack.Add(Phase::kInitialize, ValidatorStep(op));
      },
      [&] {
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
      [&] { return stack.Add(Phase::kDeserialize, LoggerStep(options, op)); },
  });
}

Result<std::any> Client::invokeOperation(const Context& ctx, const shape::OperationInfo& op,
                                         middleware::Params params, std::vector<OptionFn> fns,
                                         std::span<const Hook> hooks,
                                         middleware::Values& metadata) const {
  middleware::Stack stack(op.name);
  Options o = options_.Copy();
  for (auto& fn : fns) fn(o);
  if (o.RetryMaxAttempts != 0 && o.RetryMaxAttempts != options_.RetryMaxAttempts) {
    o.Retryer = AddWithMaxAttempts(o.Retryer, o.RetryMaxAttempts);
  }
  FinalizeClientEndpointResolverOptions(o);
  // Assembly errors end the call unwrapped: nothing was sent.
  if (auto s = AddOperationMiddlewares(stack, o, op); !s) return std::unexpected(s.error());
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
  metadata = std::move(call.metadata);
  if (!s) {
    return std::unexpected(
        Error(OperationError{std::string(ServiceID), op.name}, std::move(s.error())));
  }
  return std::move(call.output);
}

}  // namespace skelvane::sdk::computing
