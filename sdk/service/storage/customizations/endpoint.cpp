// Endpoint and path customisation: the ARN lookup, the access-point routing, the object-lambda
// endpoint, virtual-host addressing and acceleration, and the removal of a routed bucket from
// the path. With the bucket accessor of the bucket operations none of them changes a request:
// every bucket request goes path-style to the resolved endpoint.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/stdlog.h"
#include "sdk/internal/apidomain.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/storage/customizations/storage.h"

namespace skelvane::sdk::storage {
namespace {

namespace mk = middleware::keys;
using endpoints::Switch;
using middleware::Call;
using middleware::Next;
using middleware::Phase;
using middleware::Position;
using middleware::Step;

// "InvalidARNError : <message>" and, with an ARN, a second line naming it.
Error InvalidARN(std::string_view message, const arn::ARN* a,
                 std::optional<Error> cause = std::nullopt) {
  std::string text = fmt::format("InvalidARNError : {}", message);
  if (a) text += fmt::format("\n\tARN: {}", a->String());
  if (!cause) return errors::New(std::move(text));
  return Error(MessageError{std::move(text) + ", "}, std::move(*cause));
}

struct ResourceRequest {
  arn::Resource resource;
  std::string request_region, signing_region, partition_id;
  bool use_arn_region = false;
};

// "ConfigurationError : <message>" with the ARN, the client's partition and region.
Error ConfigurationError(std::string_view message, const ResourceRequest& r,
                         std::optional<Error> cause = std::nullopt) {
  std::string text =
      fmt::format("ConfigurationError : {}\n\tARN: {}, client partition: {}, client region: {}",
                  message, r.resource.Arn.String(), r.partition_id, r.request_region);
  if (!cause) return errors::New(std::move(text));
  return Error(MessageError{std::move(text) + ", "}, std::move(*cause));
}

constexpr std::string_view kAccelerateError =
    "client configured for S3 Accelerate but is not supported with resource ARN";
constexpr std::string_view kDualStackError =
    "client configured for S3 Dual-stack but is not supported with resource ARN";

Status CheckRegion(const ResourceRequest& r) {
  const arn::ARN& a = r.resource.Arn;
  if (!r.partition_id.empty()) {
    if (a.Partition.empty())
      return std::unexpected(errors::New("no partition id for provided ARN"));
    if (!EqualFold(a.Partition, r.partition_id)) {
      return std::unexpected(
          ConfigurationError("client partition does not match provided ARN partition", r));
    }
  }
  if (!r.use_arn_region && !EqualFold(r.signing_region, a.Region)) {
    return std::unexpected(
        ConfigurationError("client region does not match provided ARN region", r));
  }
  return {};
}

// A host name of DNS labels: letters, digits and hyphens, 1 to 63 each, not starting or
// ending with a hyphen (a port may follow).
Status ValidateHost(std::string_view host) {
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  std::size_t start = 0;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    bool ok = !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-';
    for (char c : label) {
      ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-');
    }
    if (!ok) return std::unexpected(errors::New(fmt::format("invalid host label {:?}", label)));
    start = dot + 1;
  }
  return {};
}

std::string ReplaceS3Prefix(std::string_view host, std::string_view with) {
  if (!host.starts_with("s3")) return std::string(host);
  return std::string(with) + std::string(host.substr(2));
}

// The DNS suffix of a partition: the API domain for the cloud's partition without variants.
Result<std::string> GetDNSSuffix(std::string_view partition,
                                 const client::EndpointResolverOptions& o) {
  if (!EqualFold(partition, "skelvane")) return std::unexpected(errors::New("unknown partition"));
  std::uint64_t variant = 0;
  if (o.UseFIPSEndpoint == Switch::kEnabled) variant |= 1ull << 63;
  if (o.UseDualStackEndpoint == Switch::kEnabled) variant |= 1ull << 62;
  if (variant != 0) {
    return std::unexpected(errors::New(
        fmt::format("unsupported endpoint variant {}, in partition {}", variant, partition)));
  }
  return internal::APIDomain();
}

struct Routing {
  UpdateEndpointOptions options;

  Result<ResolvedEndpoint> Resolve(Call& call, std::string_view region, bool keep_resolved,
                                   const ResourceRequest& r) const {
    if (!options.EndpointResolver) {
      return std::unexpected(errors::New("expected endpoint resolver to not be nil"));
    }
    client::EndpointResolverOptions o = options.EndpointResolverOptions;
    o.Logger = middleware::GetLogger(call);
    if (!keep_resolved) o.ResolvedRegion.clear();
    auto ep = options.EndpointResolver->ResolveEndpoint(region, o);
    if (!ep) {
      return std::unexpected(ConfigurationError(
          "endpoint resolver failed to find an endpoint for the provided ARN region", r,
          ep.error()));
    }
    if (auto s = call.request.SetURL(ep->URL); !s) {
      return std::unexpected(errors::Wrap("failed to parse endpoint URL: ", s.error()));
    }
    return ep;
  }

  // Regional, object-lambda and outpost access points.
  Status Regional(Call& call, const ResourceRequest& r, std::string_view service_id,
                  std::string_view rewrite, std::string prefix, bool rewrite_always) const {
    const arn::ARN& a = r.resource.Arn;
    auto ep = Resolve(call, a.Region, false, r);
    if (!ep) return std::unexpected(ep.error());
    const bool custom = ep->Source == EndpointSource::kCustom;
    call.values.Set(mk::kSigningName,
                    !ep->SigningName.empty() && custom ? ep->SigningName : a.Service);
    call.values.Set(mk::kSigningRegion, !ep->SigningRegion.empty() ? ep->SigningRegion : a.Region);
    call.values.Set(mk::kServiceID, std::string(service_id));
    call.values.Set(keys::kHostPrefixDisabled, true);
    call.values.Set(keys::kBucketToRemove, a.String());
    if (ep->HostnameImmutable) return {};
    if (rewrite_always || !custom) call.request.Host = ReplaceS3Prefix(call.request.Host, rewrite);
    call.request.Host = prefix + call.request.Host;
    if (auto s = ValidateHost(call.request.Host); !s) {
      return std::unexpected(InvalidARN("invalid ARN", &a, s.error()));
    }
    return {};
  }

  Status MultiRegion(Call& call, const ResourceRequest& r) const {
    const arn::ARN& a = r.resource.Arn;
    auto ep = Resolve(call, r.request_region, true, r);
    if (!ep) return std::unexpected(ep.error());
    call.values.Set(mk::kSigningName, !ep->SigningName.empty() ? ep->SigningName : a.Service);
    call.values.Set(mk::kSigningRegion, std::string("*"));
    call.values.Set(keys::kSignerVersion, std::string("SigV4A"));
    if (ep->HostnameImmutable) return {};
    auto suffix = GetDNSSuffix(a.Partition, options.EndpointResolverOptions);
    if (!suffix) {
      return std::unexpected(
          errors::Wrap("Error determining dns suffix from arn partition, ", suffix.error()));
    }
    const std::string scheme = call.request.Scheme;
    if (auto s = call.request.SetURL(scheme + "://s3-global." + *suffix); !s) {
      return std::unexpected(errors::Wrap("failed to parse endpoint URL: ", s.error()));
    }
    call.request.Host = r.resource.AccessPointName + ".accesspoint." + call.request.Host;
    if (auto s = ValidateHost(call.request.Host); !s) {
      return std::unexpected(Error(
          MessageError{"endpoint validation error: "},
          errors::New(fmt::format("{}, when using arn {}", s.error().message(), a.String()))));
    }
    call.values.Set(keys::kHostPrefixDisabled, true);
    call.values.Set(keys::kBucketToRemove, a.String());
    return {};
  }

  Status Process(Call& call) const {
    const arn::ARN* recorded = call.values.Get(keys::kARN);
    if (!recorded) return {};
    auto resource = arn::ParseEndpointARN(*recorded);
    if (!resource) return std::unexpected(resource.error());
    const auto& eo = options.EndpointResolverOptions;
    const bool fips = eo.UseFIPSEndpoint == Switch::kEnabled;
    const bool dual = eo.UseDualStackEndpoint == Switch::kEnabled;
    ResourceRequest r{*resource, call.values.GetOr(mk::kRegion, std::string()),
                      call.values.GetOr(mk::kSigningRegion, std::string()),
                      call.values.GetOr(mk::kPartitionID, std::string()), options.UseARNRegion};
    const arn::Resource& res = r.resource;
    const std::string prefix = res.AccessPointName + "-" + res.Arn.AccountID + ".";
    switch (res.Kind) {
      case arn::ResourceKind::kAccessPoint:
        if (res.Arn.Region.empty()) {
          if (options.DisableMultiRegionAccessPoints) {
            return std::unexpected(
                errors::New("Invalid configuration, Multi-Region access point ARNs are disabled"));
          }
          if (dual) return std::unexpected(ConfigurationError(kDualStackError, r));
          if (options.UseAccelerate)
            return std::unexpected(ConfigurationError(kAccelerateError, r));
          if (fips) {
            return std::unexpected(ConfigurationError(
                "client configured for fips but cross-region resource ARN provided", r));
          }
          return MultiRegion(call, r);
        }
        if (auto s = CheckRegion(r); !s) return s;
        if (options.UseAccelerate) return std::unexpected(ConfigurationError(kAccelerateError, r));
        return Regional(call, r, "s3-accesspoint", "s3-accesspoint", prefix, true);
      case arn::ResourceKind::kObjectLambdaAccessPoint:
        if (auto s = CheckRegion(r); !s) return s;
        if (options.UseAccelerate) return std::unexpected(ConfigurationError(kAccelerateError, r));
        if (dual) return std::unexpected(ConfigurationError(kDualStackError, r));
        return Regional(call, r, "s3-object-lambda", "s3-object-lambda", prefix, false);
      case arn::ResourceKind::kOutpostAccessPoint:
        if (auto s = CheckRegion(r); !s) return s;
        if (options.UseAccelerate) return std::unexpected(ConfigurationError(kAccelerateError, r));
        if (dual) return std::unexpected(ConfigurationError(kDualStackError, r));
        if (fips) {
          return std::unexpected(ConfigurationError(
              "use of ARN is not supported when client or request is configured for FIPS", r));
        }
        return Regional(call, r, res.Arn.Service, "s3-outposts", prefix + res.OutpostID + ".",
                        true);
    }
    return std::unexpected(InvalidARN("invalid ARN", &res.Arn));
  }

  Status ObjectLambda(Call& call) const {
    if (!options.TargetS3ObjectLambda) return {};
    const auto& eo = options.EndpointResolverOptions;
    if (eo.UseDualStackEndpoint == Switch::kEnabled) {
      return std::unexpected(
          errors::New("client configured for dualstack but not supported for operation"));
    }
    if (options.UseAccelerate) {
      return std::unexpected(
          errors::New("client configured for accelerate but not supported for operation"));
    }
    if (!options.EndpointResolver) {
      return std::unexpected(errors::New("expected endpoint resolver to not be nil"));
    }
    const std::string region = call.values.GetOr(mk::kRegion, std::string());
    auto ep = options.EndpointResolver->ResolveEndpoint(region, eo);
    if (!ep) return std::unexpected(ep.error());
    if (auto s = call.request.SetURL(ep->URL); !s) return s;
    const bool custom = ep->Source == EndpointSource::kCustom;
    call.values.Set(mk::kServiceID, std::string("s3-object-lambda"));
    call.values.Set(mk::kSigningName, !ep->SigningName.empty() && custom
                                          ? ep->SigningName
                                          : std::string("s3-object-lambda"));
    call.values.Set(mk::kSigningRegion, !ep->SigningRegion.empty() ? ep->SigningRegion : region);
    if (!custom || !ep->HostnameImmutable) {
      call.request.Host = ReplaceS3Prefix(call.request.Host, "s3-object-lambda");
    }
    return {};
  }
};

// The virtual-host move and acceleration of a bucket the accessor found.
Status UpdateFromConfig(HttpRequest& req, std::string_view bucket, std::string_view region,
                        bool path_style, bool accelerate) {
  if (path_style) return {};
  if (!HostCompatibleBucketName(req.Scheme, bucket)) {
    if (accelerate) {
      return std::unexpected(
          errors::New(fmt::format("bucket name {} is not compatible with S3", bucket)));
    }
    return {};
  }
  if (accelerate) {
    std::vector<std::string> labels;
    for (std::size_t start = 0;;) {
      const std::size_t dot = req.Host.find('.', start);
      labels.push_back(req.Host.substr(start, dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (labels.size() < 3) {
      return std::unexpected(errors::New(fmt::format(
          "unable to update endpoint host for S3 accelerate, hostname invalid, {}", req.Host)));
    }
    if (labels[0] == "s3" || labels[0].starts_with("s3-")) labels[0] = "s3-accelerate";
    for (std::size_t i = 1; i + 1 < labels.size(); ++i) {
      if (EqualFold(labels[i], region)) {
        labels.erase(labels.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    std::string host;
    for (const auto& l : labels) host += (host.empty() ? "" : ".") + l;
    req.Host = std::move(host);
  }
  req.Host = std::string(bucket) + "." + req.Host;
  RemoveBucketFromPath(req, bucket);
  return {};
}

}  // namespace

std::optional<std::string> NopGetBucketAccessor(const middleware::Params&) {
  return std::nullopt;
}

bool DNSCompatibleBucketName(std::string_view b) {
  if (b.find("..") != std::string_view::npos || b.empty()) return false;
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(b[0])) return false;
  for (char c : b.substr(1)) {
    if (!lower_or_digit(c) && c != '.' && c != '-') return false;
  }
  // Four dot-separated groups of digits read as an IP address.
  if (std::count(b.begin(), b.end(), '.') == 3 &&
      b.find_first_not_of("0123456789.") == std::string_view::npos) {
    return false;
  }
  return true;
}

bool HostCompatibleBucketName(std::string_view scheme, std::string_view bucket) {
  if (scheme == "https" && bucket.find('.') != std::string_view::npos) return false;
  return DNSCompatibleBucketName(bucket);
}

void RemoveBucketFromPath(HttpRequest& req, std::string_view bucket) {
  const std::string plain = "/" + std::string(bucket);
  if (req.Path.starts_with(plain)) {
    std::string escaped = "/";
    for (unsigned char c : bucket) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        escaped += static_cast<char>(c);
      } else {
        escaped += fmt::format("%{:02X}", c);
      }
    }
    std::string raw = req.EscapedPath();
    req.Path.erase(req.Path.find(plain), plain.size());
    if (const auto p = raw.find(escaped); p != std::string::npos) raw.erase(p, escaped.size());
    req.RawPath = raw;
  }
  if (req.Path.empty()) req.Path = "/";
  if (req.RawPath.empty()) req.RawPath = "/";
}

Status UpdateEndpoint(middleware::Stack& stack, const UpdateEndpointOptions& options) {
  auto routing = std::make_shared<const Routing>(Routing{options});
  const Step lookup{
      "S3Shared:ARNLookup", [accessor = options.Accessor](Call& call, const Next& next) -> Status {
        const auto value = accessor ? accessor(call.params) : std::optional<std::string>();
        if (!value || !arn::IsARN(*value)) return next(call);
        auto a = arn::Parse(*value);
        if (!a) return std::unexpected(errors::Wrap("error parsing arn: ", a.error()));
        call.values.Set(keys::kARN, std::move(*a));
        return next(call);
      }};
  const Step process{"S3:ProcessARNResource", [routing](Call& call, const Next& next) -> Status {
                       if (auto s = routing->Process(call); !s) return s;
                       return next(call);
                     }};
  const Step lambda{"S3:ObjectLambdaEndpoint", [routing](Call& call, const Next& next) -> Status {
                      if (auto s = routing->ObjectLambda(call); !s) return s;
                      return next(call);
                    }};
  const Step remove{"S3:RemoveBucketFromPathMiddleware",
                    [](Call& call, const Next& next) -> Status {
                      if (const std::string* b = call.values.Get(keys::kBucketToRemove)) {
                        RemoveBucketFromPath(call.request, *b);
                      }
                      return next(call);
                    }};
  const Step update{
      "S3:UpdateEndpoint", [options](Call& call, const Next& next) -> Status {
        if (call.values.Get(keys::kARN)) return next(call);
        if (call.values.GetOr(mk::kHostnameImmutable, false)) return next(call);
        bool accelerate = options.UseAccelerate;
        bool path_style = options.UsePathStyle;
        if (accelerate && !options.SupportsAccelerate) {
          stdlog::Print(
              "Transfer acceleration is not supported for the operation, ignoring UseAccelerate.");
          accelerate = false;
        }
        if (accelerate && path_style) {
          stdlog::Print(
              "UseAccelerate is not compatible with UsePathStyle, ignoring UsePathStyle.");
          path_style = false;
        }
        if (options.Accessor) {
          if (auto bucket = options.Accessor(call.params)) {
            const std::string region = call.values.GetOr(mk::kRegion, std::string());
            if (auto s = UpdateFromConfig(call.request, *bucket, region, path_style, accelerate);
                !s) {
              return s;
            }
          }
        }
        return next(call);
      }};
  if (auto s = stack.Add(Phase::kInitialize, lookup, Position::kBefore); !s) return s;
  if (auto s = stack.Insert(Phase::kSerialize, process, "OperationSerializer", Position::kBefore);
      !s) {
    return s;
  }
  if (auto s = stack.Insert(Phase::kSerialize, lambda, "OperationSerializer", Position::kBefore);
      !s) {
    return s;
  }
  if (auto s = stack.Insert(Phase::kSerialize, remove, "OperationSerializer", Position::kAfter);
      !s) {
    return s;
  }
  return stack.Insert(Phase::kSerialize, update, "OperationSerializer", Position::kAfter);
}

}  // namespace skelvane::sdk::storage
