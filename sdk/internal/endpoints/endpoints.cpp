#include "sdk/internal/endpoints/endpoints.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

namespace skelvane::sdk::endpoints {

bool Endpoint::IsZero() const {
  return Unresolveable == Ternary::kUnset && Hostname.empty() && Protocols.empty() &&
         CredentialScope.Region.empty() && CredentialScope.Service.empty() &&
         SignatureVersions.empty();
}

void Endpoint::mergeIn(const Endpoint& other) {
  if (other.Unresolveable != Ternary::kUnset) Unresolveable = other.Unresolveable;
  if (!other.Hostname.empty()) Hostname = other.Hostname;
  if (!other.Protocols.empty()) Protocols = other.Protocols;
  if (!other.CredentialScope.Region.empty()) CredentialScope.Region = other.CredentialScope.Region;
  if (!other.CredentialScope.Service.empty()) {
    CredentialScope.Service = other.CredentialScope.Service;
  }
  if (!other.SignatureVersions.empty()) SignatureVersions = other.SignatureVersions;
  if (other.Deprecated != Ternary::kUnset) Deprecated = other.Deprecated;
}

EndpointVariant Options::GetEndpointVariant() const {
  EndpointVariant v = 0;
  if (UseFIPSEndpoint == Switch::kEnabled) v |= FIPSVariant;
  if (UseDualStackEndpoint == Switch::kEnabled) v |= DualStackVariant;
  return v;
}

std::shared_ptr<const re2::RE2> CompileRegionRegex(std::string_view pattern) {
  return std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()));
}

namespace {

// The first of `preferred` that `list` holds, else the first of `list`, else `fallback`.
std::string Pick(const std::vector<std::string>& list,
                 std::initializer_list<std::string_view> preferred, std::string_view fallback) {
  if (list.empty()) return std::string(fallback);
  for (std::string_view p : preferred) {
    if (std::find(list.begin(), list.end(), p) != list.end()) return std::string(p);
  }
  return list.front();
}

Result<ResolvedEndpoint> Resolve(const Endpoint& entry, const std::string& partition_id,
                                 const std::string& region, const Endpoint& defaults,
                                 const Options& opts) {
  Endpoint merged;
  merged.mergeIn(defaults);
  merged.mergeIn(entry);
  if (merged.IsZero()) {
    return std::unexpected(
        errors::New(fmt::format("unable to resolve endpoint for region: {}", region)));
  }
  ResolvedEndpoint out;
  if (merged.Unresolveable != Ternary::kTrue) {
    std::string host = merged.Hostname;
    if (auto pos = host.find("{region}"); pos != std::string::npos) {
      host.replace(pos, 8, region);
    }
    const std::string scheme =
        opts.DisableHTTPS ? "http" : Pick(merged.Protocols, {"https", "http"}, "https");
    out.URL = scheme + "://" + host;
  }
  out.SigningRegion =
      merged.CredentialScope.Region.empty() ? region : merged.CredentialScope.Region;
  out.SigningName = merged.CredentialScope.Service;
  if (merged.Deprecated == Ternary::kTrue && opts.LogDeprecated) {
    opts.Logger->Logf("WARN", fmt::format("endpoint identifier {:?}, url {:?} marked as deprecated",
                                          region, out.URL));
  }
  out.SigningMethod = Pick(merged.SignatureVersions, {"v4", "s3v4"}, "v4");
  out.PartitionID = partition_id;
  out.HostnameImmutable = false;
  out.Source = EndpointSource::kServiceMetadata;
  return out;
}

}  // namespace

bool Partition::canResolveEndpoint(std::string_view region, const Options& opts) const {
  if (Endpoints.contains(EndpointKey{std::string(region), opts.GetEndpointVariant(), 0})) {
    return true;
  }
  return RegionRegex &&
         re2::RE2::PartialMatch(re2::StringPiece(region.data(), region.size()), *RegionRegex);
}

Result<ResolvedEndpoint> Partition::ResolveEndpoint(std::string region, const Options& opts) const {
  if (region.empty() && !PartitionEndpoint.empty()) region = PartitionEndpoint;
  const EndpointVariant v = opts.GetEndpointVariant();
  const endpoints::ServiceVariant s = opts.ServiceVariant;
  static const Endpoint kZero;
  auto d = Defaults.find(DefaultKey{v, s});
  const Endpoint& defaults = d == Defaults.end() ? kZero : d->second;
  const Endpoint* entry = &kZero;
  if (auto e = Endpoints.find(EndpointKey{region, v, 0}); e != Endpoints.end()) {
    entry = &e->second;
  } else if (!IsRegionalized) {
    if (auto pe = Endpoints.find(EndpointKey{PartitionEndpoint, v, s}); pe != Endpoints.end()) {
      entry = &pe->second;
    }
  }
  return Resolve(*entry, ID, region, defaults, opts);
}

Result<ResolvedEndpoint> Partitions::ResolveEndpoint(std::string region, Options opts) const {
  if (list.empty()) return std::unexpected(errors::New("no partitions found"));
  if (!opts.Logger) opts.Logger = NopLogger();
  if (!opts.ResolvedRegion.empty()) region = opts.ResolvedRegion;
  for (const Partition& p : list) {
    if (p.canResolveEndpoint(region, opts)) return p.ResolveEndpoint(region, opts);
  }
  return list.front().ResolveEndpoint(region, opts);
}

}  // namespace skelvane::sdk::endpoints
