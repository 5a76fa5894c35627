// The computing endpoint table, its resolvers and the endpoint step.
#include <string>

#include "sdk/internal/apidomain.h"
#include "sdk/service/computing/api_client.h"

namespace skelvane::sdk::computing {
namespace {

constexpr std::string_view kNotFound = "endpoint not found for region ";

endpoints::Partitions BuildPartitions() {
  endpoints::Partition p;
  p.ID = "skelvane";
  p.RegionRegex = endpoints::CompileRegionRegex(endpoints::kSkelvaneRegionRegex);
  p.IsRegionalized = true;
  endpoints::Endpoint defaults;
  defaults.Hostname = internal::HostUnderAPIDomain("{region}.computing.api");
  defaults.Protocols = {"https"};
  defaults.SignatureVersions = {"v2"};
  p.Defaults[endpoints::DefaultKey{}] = defaults;
  for (const char* region : {"jp-east-1", "jp-east-2", "jp-east-3", "jp-east-4", "jp-west-1",
                             "jp-west-2", "us-east-1"}) {
    p.Endpoints[endpoints::EndpointKey{region, 0, 0}] = endpoints::Endpoint{};
  }
  endpoints::Partitions out;
  out.list.push_back(std::move(p));
  return out;
}

class Resolver final : public EndpointResolver {
 public:
  Result<ResolvedEndpoint> ResolveEndpoint(std::string_view region,
                                           const EndpointResolverOptions& options) const override {
    if (region.empty()) {
      return std::unexpected(errors::New("an AWS region is required, but was not found"));
    }
    return DefaultPartitions().ResolveEndpoint(std::string(region), options);
  }
};

class WrappedResolver final : public EndpointResolver {
 public:
  WrappedResolver(EndpointResolverWithOptionsFunc configured,
                  std::shared_ptr<const EndpointResolver> fallback)
      : configured_(std::move(configured)), fallback_(std::move(fallback)) {}

  Result<ResolvedEndpoint> ResolveEndpoint(std::string_view region,
                                           const EndpointResolverOptions& options) const override {
    if (configured_) {
      auto ep = configured_(ServiceID, region, {std::any(options)});
      if (ep || !IsEndpointNotFound(ep.error())) return ep;
    }
    if (!fallback_)
      return std::unexpected(errors::New("default endpoint resolver provided was nil"));
    return fallback_->ResolveEndpoint(region, options);
  }

 private:
  EndpointResolverWithOptionsFunc configured_;
  std::shared_ptr<const EndpointResolver> fallback_;
};

}  // namespace

const endpoints::Partitions& DefaultPartitions() {
  static const endpoints::Partitions table = BuildPartitions();
  return table;
}

std::shared_ptr<const EndpointResolver> NewDefaultEndpointResolver() {
  return std::make_shared<Resolver>();
}

std::shared_ptr<const EndpointResolver> NewWrappedEndpointResolver(
    EndpointResolverWithOptionsFunc configured, std::shared_ptr<const EndpointResolver> fallback) {
  return std::make_shared<WrappedResolver>(std::move(configured), std::move(fallback));
}

Error EndpointNotFoundError(std::string_view region) {
  return errors::New(std::string(kNotFound) + std::string(region));
}

bool IsEndpointNotFound(const Error& err) {
  for (std::optional<Error> e = err; e; e = e->cause()) {
    if (const auto* m = e->get<MessageError>(); m && m->Text.starts_with(kNotFound)) return true;
  }
  return false;
}

void FinalizeClientEndpointResolverOptions(Options& o) {
  o.EndpointOptions.LogDeprecated = (o.ClientLogMode & LogDeprecatedUsage) != 0;
  if (!o.EndpointOptions.ResolvedRegion.empty()) return;
  const std::string& r = o.Region;
  if (r.find("-fips-") == std::string::npos && r.find("fips-") == std::string::npos &&
      r.find("-fips") == std::string::npos) {
    return;
  }
  auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
      s.replace(p, from.size(), to);
    }
    return s;
  };
  std::string resolved = replace_all(r, "-fips-", "-");
  resolved = replace_all(resolved, "fips-", "");
  resolved = replace_all(resolved, "-fips", "");
  o.EndpointOptions.ResolvedRegion = resolved;
  o.EndpointOptions.UseFIPSEndpoint = endpoints::Switch::kEnabled;
}

middleware::Step ResolveEndpointStep(std::shared_ptr<const EndpointResolver> resolver,
                                     EndpointResolverOptions options) {
  return {
      "ResolveEndpoint",
      [resolver = std::move(resolver), options = std::move(options)](
          middleware::Call& call, const middleware::Next& next) -> Status {
        namespace keys = middleware::keys;
        if (!resolver) {
          return std::unexpected(errors::New("expected endpoint resolver to not be nil"));
        }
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
        if (call.values.GetOr(keys::kSigningName, std::string()).empty()) {
          call.values.Set(keys::kSigningName,
                          ep->SigningName.empty() ? std::string(ServiceID) : ep->SigningName);
        }
        call.values.Set(keys::kHostnameImmutable, ep->HostnameImmutable);
        call.values.Set(keys::kSigningRegion, ep->SigningRegion);
        call.values.Set(keys::kSigningMethod, ep->SigningMethod);
        call.values.Set(keys::kPartitionID, ep->PartitionID);
        return next(call);
      },
  };
}

}  // namespace skelvane::sdk::computing
