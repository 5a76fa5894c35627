// The resolved endpoint of one call: what a resolver hands the endpoint step.
#pragma once

#include <string>

namespace skelvane::sdk {

enum class EndpointSource { kServiceMetadata, kCustom };

// A resolver fills what it knows: members a literal leaves out are empty.
struct ResolvedEndpoint {
  std::string URL = {};
  bool HostnameImmutable = false;
  std::string PartitionID = {};
  std::string SigningName = {};
  std::string SigningRegion = {};
  std::string SigningMethod = {};
  EndpointSource Source = EndpointSource::kServiceMetadata;
};

}  // namespace skelvane::sdk
