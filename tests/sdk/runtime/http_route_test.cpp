#include "sdk/runtime/http_route.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "sdk/runtime/curl_library.h"
#include "sdk/runtime/strings.h"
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

// libcurl's own reading of a URL: its origin ("scheme://host:port" in lower case, the scheme's
// port where the URL names none), path, query and whether it holds a user name.
struct CurlReading {
  std::string origin, path, query;
  bool user = false;
};

// How libcurl reads `url`, alone or (with `base`) as a redirect's Location from `base`, resolved
// with the flags its own following of a redirect uses; nullopt where it refuses it. `url` is
// passed as a C string, as libcurl would get it from a header.
std::optional<CurlReading> CurlReads(const transport::CurlLibrary& curl, const std::string& url,
                                     const char* base = nullptr) {
  CURLU* u = curl.url();
  const auto part = [&](CURLUPart which, unsigned flags = 0) {
    char* got = nullptr;
    std::string out;
    if (curl.url_get(u, which, &got, flags) == CURLUE_OK && got != nullptr) {
      out = got;
      curl.free(got);
    }
    return out;
  };
  std::optional<CurlReading> out;
  if ((base == nullptr || curl.url_set(u, CURLUPART_URL, base, 0) == CURLUE_OK) &&
      curl.url_set(u, CURLUPART_URL, url.c_str(),
                   base == nullptr ? 0 : CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK) {
    // A host name is the same in any case.
    out = CurlReading{.origin = ToLower(part(CURLUPART_SCHEME) + "://" + part(CURLUPART_HOST) +
                                        ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT)),
                      .path = part(CURLUPART_PATH),
                      .query = part(CURLUPART_QUERY),
                      .user = !part(CURLUPART_USER).empty()};
  }
  curl.url_cleanup(u);
  return out;
}

// A redirect is followed only to the origin its request was signed for, as libcurl reads both.
// Each row pins libcurl's own reading of the Location (its origin, or none where it refuses it):
// a row that is followed goes where libcurl would, on the request's own origin, and the request
// it makes reads, to libcurl, as the Location's path and query; a row refused for another
// origin is one that libcurl reads so; one refused for its user information is one where libcurl
// finds a user. The other refusals are Locations that readers take apart otherwise (a NUL ends
// libcurl's C string; blanks, backslashes and bytes beyond ASCII it takes or encodes, which other
// readers do not), or that libcurl does not read at all.
TEST(Redirect, FollowedOnlyToTheOriginTheRequestWasSignedForAsLibcurlReadsIt) {
  const auto curl = transport::CurlLibrary::Load();
  ASSERT_TRUE(curl) << curl.error();
  constexpr const char* kApi = "https://api.example:8443/api/x";
  constexpr const char* kBare = "https://api.example";
  constexpr const char* kApiOrigin = "https://api.example:8443";
  constexpr const char* kBareOrigin = "https://api.example:443";
  enum Verdict { kFollowed, kOtherOrigin, kUserInfo, kUnsafe, kUnread };
  using namespace std::string_literals;
  const struct {
    const char* from;
    std::string location;
    Verdict verdict;
    const char* curl_origin;  // libcurl's reading of the Location; "" where it refuses it
    const char* reason;       // in the error of a refused one
  } cases[] = {
      // Followed: the same origin, however it is written.
      {kApi, "/landed", kFollowed, kApiOrigin, ""},
      {kApi, "landed?a=1", kFollowed, kApiOrigin, ""},
      {kApi, "../up", kFollowed, kApiOrigin, ""},
      {kApi, "?q=1", kFollowed, kApiOrigin, ""},
      {kApi, "#frag", kFollowed, kApiOrigin, ""},
      {kApi, "https://api.example:8443/y?z=1#f", kFollowed, kApiOrigin, ""},
      {kApi, "HTTPS://API.Example:8443/y", kFollowed, kApiOrigin, ""},
      {kApi, "//api.example:8443/y", kFollowed, kApiOrigin, ""},
      {kApi, "https://api.example:08443/y", kFollowed, kApiOrigin, ""},
      {kApi, "https://api.example:8443", kFollowed, kApiOrigin, ""},
      {kApi, "https://api.example:8443?q", kFollowed, kApiOrigin, ""},
      {kApi, "/x@y/%41", kFollowed, kApiOrigin, ""},
      {kBare, "p", kFollowed, kBareOrigin, ""},
      {kBare, "https://api.example:443/x", kFollowed, kBareOrigin, ""},
      // Another scheme, host or port.
      {kApi, "https://127.0.0.1:9443/api/", kOtherOrigin, "https://127.0.0.1:9443", "another host"},
      {kApi, "https://api.example:9443/api/", kOtherOrigin, "https://api.example:9443",
       "another port"},
      {kApi, "https://api.example/api/", kOtherOrigin, kBareOrigin, "another port"},
      {kApi, "http://api.example:8443/api/", kOtherOrigin, "http://api.example:8443",
       "another scheme"},
      {kApi, "//127.0.0.1:8443/x", kOtherOrigin, "https://127.0.0.1:8443", "another host"},
      {kBare, "https://api.example.evil/x", kOtherOrigin, "https://api.example.evil:443",
       "another host"},
      {kBare, "https://evil.example/api.example", kOtherOrigin, "https://evil.example:443",
       "another host"},
      {kBare, "https://2130706433/", kOtherOrigin, "https://127.0.0.1:443", "another host"},
      {kBare, "ftp://api.example/x", kOtherOrigin, "ftp://api.example:21", "another scheme"},
      // User information, which may hide the host from a reader.
      {kBare, "https://api.example:1@127.0.0.1/x", kUserInfo, "https://127.0.0.1:443",
       "it holds user information"},
      {kApi, "https://user:pw@api.example:8443/x", kUserInfo, kApiOrigin,
       "it holds user information"},
      {kApi, "//u@api.example:8443/x", kUserInfo, kApiOrigin, "it holds user information"},
      // Bytes that readers take apart otherwise.
      {kBare, "//evil.example\0.api.example/"s, kUnsafe, "https://evil.example:443",
       "it holds a control byte"},
      {kApi, "/x\0//evil.example/"s, kUnsafe, kApiOrigin, "it holds a control byte"},
      {kApi, "/x y", kUnsafe, kApiOrigin, "it holds a control byte"},
      {kApi, "/x\ty", kUnsafe, "", "it holds a control byte"},
      {kApi, "/\\evil.example/x", kUnsafe, kApiOrigin, "a backslash"},
      {kApi, "https:\\\\evil.example/x", kUnsafe, "", "a backslash"},
      {kApi, "/caf\xC3\xA9", kUnsafe, kApiOrigin, "a byte beyond ASCII"},
      // Not plainly a URL with a host.
      {kApi, "https:evil.example/x", kUnread, "", "no URL with a host"},
      {kApi, "https:///x", kUnread, "https://x:443", "its host cannot be read"},
      {kApi, "https://api.example:8443:1/x", kUnread, "", "its host cannot be read"},
      {kApi, "https://api.example:99999/x", kUnread, "", "its host cannot be read"},
      {kApi, "https://[::1/x", kUnread, "", "its host cannot be read"},
      {kApi, "/bad%zzescape", kUnread, kApiOrigin, "no URL that can be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
    HttpRequest from;
    ASSERT_TRUE(from.SetURL(c.from));
    from.Method = "POST";
    from.Body = "Action=CreateLan&Signature=abc";
    from.Header.Set("Authorization", "secret");
    const auto curl_read = CurlReads(*curl, c.location, c.from);
    EXPECT_EQ(curl_read ? curl_read->origin : "", c.curl_origin);
    const auto to = transport::Redirected(from, 307, c.location);
    if (c.verdict == kFollowed) {
      if (!to || !curl_read) {
        ADD_FAILURE() << (to ? "libcurl refuses it" : to.error().message());
        continue;
      }
      // The request goes where libcurl would go, with all of the request.
      EXPECT_EQ(curl_read->origin, CurlReads(*curl, c.from)->origin);
      const auto sent = CurlReads(*curl, to->URL());
      if (!sent) {
        ADD_FAILURE() << "libcurl refuses " << to->URL();
        continue;
      }
      EXPECT_EQ(sent->origin, curl_read->origin);
      EXPECT_EQ(sent->path, curl_read->path);
      EXPECT_EQ(sent->query, curl_read->query);
      EXPECT_EQ(to->Body, from.Body);
      EXPECT_EQ(to->Header.Get("Authorization").value_or(""), "secret");
      continue;
    }
    if (to) {
      ADD_FAILURE() << "followed to " << to->URL();
      continue;
    }
    EXPECT_TRUE(to.error().message().contains(c.reason)) << to.error().message();
    EXPECT_TRUE(to.error().message().ends_with(
        std::string("a request goes only to the host it was signed for, ") +
        (c.from == kApi ? kApiOrigin : kBareOrigin) + ", and nothing was sent there"))
        << to.error().message();
    if (c.verdict == kOtherOrigin) {
      EXPECT_NE(c.curl_origin, CurlReads(*curl, c.from)->origin);
    }
    if (c.verdict == kUserInfo) {
      ASSERT_TRUE(curl_read);
      EXPECT_TRUE(curl_read->user);
    }
  }
}

// The target a refused redirect names: its user information masked, bytes that are no printable
// ASCII %-encoded, a signing field's value masked, a long one cut.
TEST(Redirect, TheRefusedTargetAsTheErrorNamesIt) {
  HttpRequest from;
  ASSERT_TRUE(from.SetURL("https://api.example/"));
  using namespace std::string_literals;
  const struct {
    std::string location;
    std::string shown;
  } cases[] = {
      {"https://svc:Kq7Zw9@127.0.0.1/x", "\"https://****@127.0.0.1/x\""},
      {"https://svc:Kq7/Zw9@127.0.0.1/x", "\"https://****@127.0.0.1/x\""},
      {"//a\0b\r\nc"s, "\"//a%00b%0D%0Ac\""},
      {"https://evil.example/?AccessKeyId=AKID&Signature=sig",
       "\"https://evil.example/?AccessKeyId=****&Signature=****\""},
      {"https://evil.example/" + std::string(300, 'a'),
       "\"https://evil.example/" + std::string(179, 'a') + "...\""},
  };
  for (const auto& c : cases) {
    const auto to = transport::Redirected(from, 308, c.location);
    ASSERT_FALSE(to);
    EXPECT_TRUE(to.error().message().starts_with("refused the redirect of its 308 answer to " +
                                                 c.shown + " ("))
        << to.error().message();
  }
}

}  // namespace http_route_test
}  // namespace skelvane::sdk
