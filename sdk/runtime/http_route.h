// Where a request of the default HTTPS client goes: the proxy it goes through, whether a redirect
// is followed and where it leads, and the route (an endpoint, through its proxy) that the pool
// keeps the history of.
//
// The proxy is chosen here, by libcurl's rule over the usual environment variables, rather than
// left to libcurl, so that what a failure says of the proxy is what was used. Apart from the
// exchange because these are rules on a request and the environment alone: no transfer, no
// connection, so a test tries them without a peer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/http.h"

namespace skelvane::sdk::transport {

struct CurlLibrary;

// The proxy setting that a request goes through, and the environment variable it came from.
struct ProxyChoice {
  std::string variable;
  std::string setting;   // as set: it may hold user information
  bool readable = true;  // libcurl can take it (the exchange judges it)
  // The proxy as libcurl reads the setting, "scheme://host:port" without user information (the
  // port it takes where the setting names none); "" where the exchange could not tell.
  std::string read_as{};
  bool credentials = false;  // libcurl reads a user name in the setting
};

// Whether the no_proxy entry `entry` names `host` (lower case, without brackets), as libcurl
// reads it: a host name is the entry's name or in its domain (a leading "." of the entry, and a
// trailing one of either, aside); an IP address is the entry's address, or in its block
// ("10.0.0.0/8", "fd00::/8").
bool NoProxyNames(std::string_view entry, const std::string& host);

// The proxy that a request to `scheme`://`host` goes through: for https the environment variable
// https_proxy, else HTTPS_PROXY, else all_proxy, else ALL_PROXY (for http: http_proxy, then the
// same two), unless no_proxy (else NO_PROXY) lists the host ("*", or entries apart by commas or
// blanks, as NoProxyNames reads each). libcurl's rule; the transport applies it itself, so that
// what a failure says about the proxy is what was used.
std::optional<ProxyChoice> ProxyOf(std::string_view scheme, std::string_view host_and_port);

// How libcurl reads the setting of `proxy`: as a URL whose scheme may be left out (then guessed,
// mostly as http), with one of the schemes it knows for a proxy, or not at all (libcurl itself then
// fails, naming the setting whole); where it reads it, which host and port it goes to and whether
// it gives a user name.
void ReadProxy(const CurlLibrary& curl, ProxyChoice& proxy);

// The route of a request: its endpoint, through the proxy it goes by (its setting).
std::string RouteOf(const HttpRequest& req, const std::optional<ProxyChoice>& proxy);

// Where the Location of a redirect (an answer of `status` to `from`) leads, as a request with the
// same method, headers and body; followed only to the origin the request was signed for: its
// scheme, host and port, as libcurl reads them (a port left out is the scheme's). A relative
// reference resolves against the request's path ("/" when it has none), a fragment is dropped.
// Anything else is refused, its error naming the target (user information masked): another
// scheme, host or port; a Location with user information, with a byte that is no printable ASCII
// (a NUL, a control byte, a blank) or a backslash, which readers take apart otherwise; a host or
// port that is not plainly one.
Result<HttpRequest> Redirected(const HttpRequest& from, int status, std::string_view location);

}  // namespace skelvane::sdk::transport
