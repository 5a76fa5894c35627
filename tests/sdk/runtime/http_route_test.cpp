#include "sdk/runtime/http_route.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/sdk/environment_test.h"

namespace skelvane::sdk {
namespace http_route_test {

// The proxy a request goes through, row by row, for what the existing transport test does not
// reach through a peer: plain http's variables, empty values, IPv6 hosts and blocks, prefix
// lengths at and past their bounds, names that only end like an entry. Each row's answer is the
// curl tool's (7.88) for the same environment.
TEST(ProxyChoice, TheVariableAndTheNoProxyListAsLibcurlReadsThem) {
  const struct {
    const char* scheme;
    const char* host;
    std::map<std::string, std::string> env;
    const char* used;  // the variable of the proxy chosen; nullptr: none
  } cases[] = {
      // Plain http: http_proxy, never HTTP_PROXY (a CGI server sets that from a request header).
      {"http", "127.0.0.2:2", {{"HTTP_PROXY", "http://p:1"}}, nullptr},
      {"http", "127.0.0.2:2", {{"http_proxy", "http://p:1"}}, "http_proxy"},
      {"http", "127.0.0.2:2", {{"https_proxy", "http://p:1"}}, nullptr},
      {"http", "127.0.0.2:2", {{"ALL_PROXY", "http://p:1"}}, "ALL_PROXY"},
      // An empty value is no value.
      {"https", "127.0.0.2:2", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://p:1"}}, "HTTPS_PROXY"},
      {"https",
       "127.0.0.2:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", ""}, {"NO_PROXY", "127.0.0.2"}},
       nullptr},
      // IP literals: an address, a block, never a bracketed entry.
      {"https", "[::1]:2", {{"https_proxy", "http://p:1"}, {"no_proxy", "::1"}}, nullptr},
      {"https",
       "[::1]:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "fe80::/8"}},
       "https_proxy"},
      {"https", "[::1]:2", {{"https_proxy", "http://p:1"}, {"no_proxy", "::2/127"}}, "https_proxy"},
      {"https", "[::1]:2", {{"https_proxy", "http://p:1"}, {"no_proxy", "[::1]"}}, "https_proxy"},
      {"https",
       "127.0.0.2:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "127.0.0.3/31"}},
       nullptr},
      {"https",
       "127.0.0.2:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "127.0.0.4/31"}},
       "https_proxy"},
      {"https",
       "127.0.0.2:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "127.0.0.0/33"}},
       "https_proxy"},
      {"https",
       "127.0.0.2:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "127.0.0.2:2"}},
       "https_proxy"},
      {"https",
       "127.0.0.2:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "example.com,,127.0.0.2"}},
       nullptr},
      // Names: the entry's domain at a dot, case and trailing dots aside.
      {"https",
       "localhost:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "calhost"}},
       "https_proxy"},
      {"https",
       "localhost.:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "LOCALHOST"}},
       nullptr},
      {"https",
       "localhost:2",
       {{"https_proxy", "http://p:1"}, {"no_proxy", ".localhost"}},
       nullptr},
  };
  for (const auto& c : cases) {
    std::string trace = std::string(c.scheme) + "://" + c.host;
    for (const auto& [name, value] : c.env) trace += " " + name + "=" + value;
    SCOPED_TRACE(trace);
    const testing::ScopedEnvironment env({"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                          "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"},
                                         c.env);
    const auto got = transport::ProxyOf(c.scheme, c.host);
    EXPECT_EQ(got ? got->variable : "none", c.used != nullptr ? c.used : "none");
    if (got) {
      EXPECT_EQ(got->setting, "http://p:1");
    }
  }
}

}  // namespace http_route_test
}  // namespace skelvane::sdk
