/*
 * Turns a region into an endpoint by choosing a partition, then an entry in it, then laying that
 * entry over the partition's defaults. The FIPS and dual-stack switches form a variant that is
 * part of both lookup keys, so a request with FIPS on never falls back to an ordinary entry. A
 * region without an entry of its own can still resolve from the defaults. Resolution fails when
 * there is no partition, or when neither layer sets anything that counts.
 */
#include "sdk/internal/endpoints/endpoints.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

namespace skelvane::sdk::endpoints {

bool Endpoint::IsZero() const {
  // Deprecated is not looked at: an entry that sets nothing else still counts as zero.
  return Unresolveable == Ternary::kUnset && Hostname.empty() && Protocols.empty() &&
         CredentialScope.Region.empty() && CredentialScope.Service.empty() &&
         SignatureVersions.empty();
}

void Endpoint::mergeIn(const Endpoint& other) {
  if (other.Unresolveable != Ternary::kUnset) Unresolveable = other.Unresolveable;
  if (!other.Hostname.empty()) Hostname = other.Hostname;
  if (!other.Protocols.empty()) Protocols = other.Protocols;
  if (!other.CredentialScope.Region.empty()) CredentialScope.Region = other.CredentialScope.Region;
  // Region and service merge separately, so an entry may override one and inherit the other.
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
std::string_view Pick(const std::vector<std::string>& list,
                      std::initializer_list<std::string_view> preferred,
                      std::string_view fallback) {
  if (list.empty()) return fallback;
  for (std::string_view p : preferred) {
    if (std::find(list.begin(), list.end(), p) != list.end()) return p;
  }
  // Nothing preferred is listed, so the list's own order decides.
  return list.front();
}

// A field of `entry` where it is set, else that of `defaults`: the entry laid over its
// defaults (as Endpoint::mergeIn does) without copying either.
template <class T>
const T& Over(const T& entry, const T& defaults) {
  return entry.empty() ? defaults : entry;
}
Ternary Over(Ternary entry, Ternary defaults) {
  return entry != Ternary::kUnset ? entry : defaults;
}

Result<ResolvedEndpoint> Resolve(const Endpoint& entry, const std::string& partition_id,
                                 const std::string& region, const Endpoint& defaults,
                                 const Options& opts) {
  // These references point into the table or the caller's defaults, so both must outlive this
  // call; nothing is copied until the result is filled.
  const Ternary unresolveable = Over(entry.Unresolveable, defaults.Unresolveable);
  const std::string& hostname = Over(entry.Hostname, defaults.Hostname);
  const auto& protocols = Over(entry.Protocols, defaults.Protocols);
  const std::string& scope_region =
      Over(entry.CredentialScope.Region, defaults.CredentialScope.Region);
  const std::string& scope_service =
      Over(entry.CredentialScope.Service, defaults.CredentialScope.Service);
  const auto& versions = Over(entry.SignatureVersions, defaults.SignatureVersions);
  // Nothing set in either (Endpoint::IsZero of the two laid over each other).
  if (unresolveable == Ternary::kUnset && hostname.empty() && protocols.empty() &&
      scope_region.empty() && scope_service.empty() && versions.empty()) {
    return std::unexpected(
        errors::New(fmt::format("unable to resolve endpoint for region: {}", region)));
  }
  ResolvedEndpoint out;
  // An endpoint marked unresolveable is no error: the result succeeds with an empty URL, and the
  // signing fields are still filled.
  if (unresolveable != Ternary::kTrue) {
    // DisableHTTPS wins over the listed protocols; otherwise https is taken whenever it is listed,
    // whatever its position.
    const std::string_view scheme =
        opts.DisableHTTPS ? "http" : Pick(protocols, {"https", "http"}, "https");
    const std::size_t at = hostname.find("{region}");
    std::string& url = out.URL;
    url.reserve(scheme.size() + 3 + hostname.size() + region.size());
    url.append(scheme).append("://");
    if (at == std::string::npos) {
      url += hostname;
    } else {
      // Skips the 8 characters of "{region}": "{region}.computing.api" with us-east-1 gives
      // "us-east-1.computing.api". Later occurrences stay as they are.
      url.append(hostname, 0, at).append(region).append(hostname, at + 8);
    }
  }
  // Without a scope region the request is signed for the region asked for. The service name has no
  // such fallback and may stay empty.
  out.SigningRegion = scope_region.empty() ? region : scope_region;
  out.SigningName = scope_service;
  if (Over(entry.Deprecated, defaults.Deprecated) == Ternary::kTrue && opts.LogDeprecated) {
    opts.Logger->Logf("WARN", fmt::format("endpoint identifier {:?}, url {:?} marked as deprecated",
                                          region, out.URL));
  }
  out.SigningMethod = Pick(versions, {"v4", "s3v4"}, "v4");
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
  // The pattern accepts regions the table does not list, whatever the variant; ResolveEndpoint
  // then works from the defaults alone.
  return RegionRegex &&
         re2::RE2::PartialMatch(re2::StringPiece(region.data(), region.size()), *RegionRegex);
}

Result<ResolvedEndpoint> Partition::ResolveEndpoint(std::string region, const Options& opts) const {
  // Done before the lookups, so the partition endpoint's key also serves as the region in the host
  // name and for signing.
  if (region.empty() && !PartitionEndpoint.empty()) region = PartitionEndpoint;
  const EndpointVariant v = opts.GetEndpointVariant();
  const endpoints::ServiceVariant s = opts.ServiceVariant;
  // Stands in for a missing entry or missing defaults; being static, it outlives the references
  // taken to it.
  static const Endpoint kZero;
  auto d = Defaults.find(DefaultKey{v, s});
  const Endpoint& defaults = d == Defaults.end() ? kZero : d->second;
  const Endpoint* entry = &kZero;
  if (auto e = Endpoints.find(EndpointKey{region, v, 0}); e != Endpoints.end()) {
    entry = &e->second;
  } else if (!IsRegionalized) {
    // Just the entry is swapped here; `region` stays the caller's, so it is still the signing
    // region when the entry names no scope region.
    if (auto pe = Endpoints.find(EndpointKey{PartitionEndpoint, v, s}); pe != Endpoints.end()) {
      entry = &pe->second;
    }
  }
  return Resolve(*entry, ID, region, defaults, opts);
}

Result<ResolvedEndpoint> Partitions::ResolveEndpoint(std::string region, Options opts) const {
  if (list.empty()) return std::unexpected(errors::New("no partitions found"));
  // Resolve calls the logger without a null check, so one is put in place first, in this call's
  // own copy of the options.
  if (!opts.Logger) opts.Logger = NopLogger();
  // Must come before the loop, since the replaced region also decides which partition is chosen.
  if (!opts.ResolvedRegion.empty()) region = opts.ResolvedRegion;
  for (const Partition& p : list) {
    if (p.canResolveEndpoint(region, opts)) return p.ResolveEndpoint(region, opts);
  }
  // No partition accepts the region, so the first one resolves it from its defaults or its
  // partition endpoint.
  return list.front().ResolveEndpoint(region, opts);
}

}  // namespace skelvane::sdk::endpoints
