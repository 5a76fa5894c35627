// Endpoint partitions and their resolution: every service's endpoint table has this shape and
// is resolved by Partitions::ResolveEndpoint. Tables are built once and shared read-only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/runtime/endpoint.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/logging.h"

namespace re2 {
class RE2;
}

namespace skelvane::sdk::endpoints {

// Bit set of the endpoint kind: FIPS (most significant bit), dual-stack (next); 0 ordinary.
using EndpointVariant = std::uint64_t;
inline constexpr EndpointVariant FIPSVariant = 1ull << 63;
inline constexpr EndpointVariant DualStackVariant = 1ull << 62;
using ServiceVariant = std::uint64_t;

// Unset (0), false (1), true (2); only true has an effect, false overrides an inherited value.
enum class Ternary : std::uint8_t { kUnset = 0, kFalse = 1, kTrue = 2 };

struct CredentialScope {
  std::string Region;
  std::string Service;
};

struct Endpoint {
  Ternary Unresolveable = Ternary::kUnset;
  std::string Hostname;  // its first "{region}" is replaced by the region
  std::vector<std::string> Protocols;
  endpoints::CredentialScope CredentialScope;
  std::vector<std::string> SignatureVersions;
  Ternary Deprecated = Ternary::kUnset;

  bool IsZero() const;
  // Overlays the set fields of `other` on this entry.
  void mergeIn(const Endpoint& other);
};

struct EndpointKey {
  std::string Region;
  EndpointVariant Variant = 0;
  endpoints::ServiceVariant ServiceVariant = 0;
  friend auto operator<=>(const EndpointKey&, const EndpointKey&) = default;
};
struct DefaultKey {
  EndpointVariant Variant = 0;
  endpoints::ServiceVariant ServiceVariant = 0;
  friend auto operator<=>(const DefaultKey&, const DefaultKey&) = default;
};
using Endpoints = std::map<EndpointKey, Endpoint>;

// Switch of an endpoint option.
enum class Switch : std::uint8_t { kUnset, kEnabled, kDisabled };

struct Options {
  std::shared_ptr<const sdk::Logger> Logger;  // the discarding logger when absent
  bool LogDeprecated = false;
  std::string ResolvedRegion;  // used in place of the region when non-empty
  bool DisableHTTPS = false;
  Switch UseDualStackEndpoint = Switch::kUnset;
  Switch UseFIPSEndpoint = Switch::kUnset;
  endpoints::ServiceVariant ServiceVariant = 0;

  EndpointVariant GetEndpointVariant() const;
};

struct Partition {
  std::string ID;
  std::shared_ptr<const re2::RE2> RegionRegex;  // unanchored search
  std::string PartitionEndpoint;
  bool IsRegionalized = false;
  std::map<DefaultKey, Endpoint> Defaults;
  endpoints::Endpoints Endpoints;

  bool canResolveEndpoint(std::string_view region, const Options& opts) const;
  Result<ResolvedEndpoint> ResolveEndpoint(std::string region, const Options& opts) const;
};

// Compiles a region pattern once (at table construction).
std::shared_ptr<const re2::RE2> CompileRegionRegex(std::string_view pattern);

// Ordered: the first partition that accepts a region wins, the first is the fallback.
struct Partitions {
  std::vector<Partition> list;
  Result<ResolvedEndpoint> ResolveEndpoint(std::string region, Options opts) const;
};

// The regex every table of the system uses: ^(us|jp)\-\w+\-\d+$
inline constexpr std::string_view kSkelvaneRegionRegex = R"(^(us|jp)\-\w+\-\d+$)";

}  // namespace skelvane::sdk::endpoints
