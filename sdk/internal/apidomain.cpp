/*
 * Joins labels to one process-wide domain, which the first call computes and later calls share.
 */
#include "sdk/internal/apidomain.h"

#include <cstdlib>

namespace skelvane::sdk::internal {

const std::string& APIDomain() {
  static const std::string domain = [] {
    const char* v = std::getenv("SKELVANE_API_DOMAIN");
    // A variable that is set but empty yields the default too.
    return std::string(v && *v ? v : kDefaultAPIDomain);
  }();
  return domain;
}

std::string HostUnderAPIDomain(std::string_view label) {
  std::string host(label);
  host += '.';
  host += APIDomain();
  return host;
}

}  // namespace skelvane::sdk::internal
