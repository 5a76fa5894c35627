// What the user can do about a call that never reached the cloud: the endpoint it tried, the
// settings that choose that endpoint, and the proxy the transport took from the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sdk/runtime/errors.h"

namespace skelvane::provider {

// The proxy that the transport uses for `url` (libcurl's rule): for https the variable
// https_proxy, else HTTPS_PROXY, else all_proxy, else ALL_PROXY, unless no_proxy (else NO_PROXY)
// lists the host ("*", the host, or a domain it is in). The URL is shown without its user part,
// which may hold a password (sdk::WithoutUserInfo).
struct ProxyInUse {
  std::string variable;
  std::string url;
};
std::optional<ProxyInUse> ProxyFor(std::string_view url);

// The advice for a call whose endpoint refused the connection or whose name does not resolve,
// whose proxy refused the tunnel, or whose proxy setting the transport could not read; empty for
// any other error. It never shows a proxy's user information. `region_setting` and `region_env`
// name the region setting of the service that made the call.
std::string ReachAdvice(const sdk::Error& err, std::string_view region_setting,
                        std::string_view region_env);

}  // namespace skelvane::provider
