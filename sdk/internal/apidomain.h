// The cloud's API domain under which every service's host names stand.
//
// Read once from SKELVANE_API_DOMAIN (default "skelvane.cloud"). It may carry a port
// ("localhost:8443"), so that tests can point every client at a local server on *.localhost.
#pragma once

#include <string>
#include <string_view>

namespace skelvane::sdk::internal {

inline constexpr std::string_view kDefaultAPIDomain = "skelvane.cloud";

// The domain, read from the environment on first use and fixed afterwards.
const std::string& APIDomain();

// `label` + "." + APIDomain(), e.g. "{region}.computing" -> "{region}.computing.skelvane.cloud".
std::string HostUnderAPIDomain(std::string_view label);

}  // namespace skelvane::sdk::internal
