#include "sdk/runtime/log_mask.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/sdk/environment_test.h"

namespace skelvane::sdk {
namespace log_mask_test {

// The signing fields each signer puts on the wire, as sent and as an answer or a log quotes them
// (escaped as XML or JSON, in a page, as JSON keys): the signature, the access key (of a
// credential: up to its scope), the secret headers' values. What only resembles one stays.
TEST(LogMask, SigningFieldsWhereverTheyStand) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // The query signature's form body.
      {"AccessKeyId=AKID&Action=X&Signature=abc%2B%3D&SignatureMethod=HmacSHA256&"
       "SignatureVersion=2&Timestamp=2026-12-19T10%3A00%3A00Z",
       "AccessKeyId=****&Action=X&Signature=****&SignatureMethod=HmacSHA256&"
       "SignatureVersion=2&Timestamp=2026-12-19T10%3A00%3A00Z"},
      {"<Message>bad: AccessKeyId=AKID&amp;Signature=abc%2B</Message>",
       "<Message>bad: AccessKeyId=****&amp;Signature=****</Message>"},
      {R"({"message":"bad: AccessKeyId=AKID\u0026Signature=abc%2B"})",
       R"({"message":"bad: AccessKeyId=****\u0026Signature=****"})"},
      {"<p>...&Signature=abc%2B</p>", "<p>...&Signature=****</p>"},
      // The date header signature, and Signature Version 4's header.
      {"X-Ulmix-Authorization: ULMIX3-HTTPS UlmixAccessKeyId=AKID,Algorithm=HmacSHA256,"
       "Signature=c2ln+/w==\r\n",
       "X-Ulmix-Authorization: ULMIX3-HTTPS UlmixAccessKeyId=****,Algorithm=HmacSHA256,"
       "Signature=****\r\n"},
      {"Authorization: AWS4-HMAC-SHA256 Credential=AKID/20261219/jp-east-1/devops/aws4_request, "
       "SignedHeaders=host;x-amz-date, Signature=0123abcd",
       "Authorization: AWS4-HMAC-SHA256 Credential=****/20261219/jp-east-1/devops/aws4_request, "
       "SignedHeaders=host;x-amz-date, Signature=****"},
      // A presigned URL, in any case; its parameters escaped or not.
      {"https://b.example/k?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKID%2F20261219%2F"
       "jp-east-1%2Fs3%2Faws4_request&X-Amz-Security-Token=tok%2B&X-Amz-Signature=0123&x=1",
       "https://b.example/k?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=****%2F20261219%2F"
       "jp-east-1%2Fs3%2Faws4_request&X-Amz-Security-Token=****&X-Amz-Signature=****&x=1"},
      {"x-amz-signature=0123&x-amz-credential=AKID/2026",
       "x-amz-signature=****&x-amz-credential=****/2026"},
      // The secret headers as header lines (a dump, a canonical request); a key's digest stays.
      {"X-Amz-Security-Token: tok+/=\r\nx-amz-server-side-encryption-customer-key:a2V5\n"
       "x-amz-server-side-encryption-customer-key-md5:bWQ1\n",
       "X-Amz-Security-Token: ****\r\nx-amz-server-side-encryption-customer-key:****\n"
       "x-amz-server-side-encryption-customer-key-md5:bWQ1\n"},
      // JSON keys, and JSON keys quoted in a JSON string.
      {R"({"AccessKeyId": "AKID", "Signature":"abc"})",
       R"({"AccessKeyId": "****", "Signature":"****"})"},
      {R"({"m":"{\"Signature\":\"abc\"}"})", R"({"m":"{\"Signature\":\"****\"}"})"},
      // Only alike: other names, prose, an empty value.
      {"SignatureVersion=2&SignatureMethod=HmacSHA256&KeyName=Signature&Signature=",
       "SignatureVersion=2&SignatureMethod=HmacSHA256&KeyName=Signature&Signature="},
      {"Signature: the signature does not match", "Signature: the signature does not match"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSigningFields(c.in), c.out) << c.in;
  // A header's value by its name: a secret header whole, an authorization header's fields.
  EXPECT_EQ(MaskHeaderValue("x-amz-security-token", "tok"), "****");
  EXPECT_EQ(MaskHeaderValue("Authorization", "AWS4-HMAC-SHA256 Credential=AKID/2026, Signature=ab"),
            "AWS4-HMAC-SHA256 Credential=****/2026, Signature=****");
  EXPECT_EQ(MaskHeaderValue("Content-Type", "text/xml"), "text/xml");
}

// Values as a text may quote them: whole, and a value of several words wherever a page or a log
// wrapped it (a line end and an indent, a tab, a control byte in place of each blank run), never
// what only resembles it; and the parts of one that a cut edge leaves, wrapped or not.
TEST(LogMask, ValuesWhereverAPageWrapsThem) {
  const std::vector<std::string> values = {"p&ss w0rd!Kq7", "AKIDEXAMPLE", " two  blanks "};
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"refused: p&ss w0rd!Kq7.", "refused: ****."},
      {"refused: p&ss\nw0rd!Kq7.", "refused: ****."},
      {"refused: p&ss\r\n     w0rd!Kq7.", "refused: ****."},
      {"refused: p&ss\tw0rd!Kq7 and p&ss\x01w0rd!Kq7", "refused: **** and ****"},
      {"key AKIDEXAMPLE, AKIDEXAMPLE2", "key ****, ****2"},
      {"a two blanks b two\nblanks c", "a **** b **** c"},
      // Only alike: the blank left out, another word, a value cut short.
      {"p&ssw0rd!Kq7 p&ss w0rd!Kq8 p&ss w0r", "p&ssw0rd!Kq7 p&ss w0rd!Kq8 p&ss w0r"},
      {"AKID EXAMPLE", "AKID EXAMPLE"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskValuesWritten(c.in, values), c.out) << c.in;
    EXPECT_EQ(HoldsValue(c.in, values), c.in != c.out) << c.in;
  }
  // How many bytes at an edge of a cut text are a part of the value (not the whole of it).
  const struct {
    std::string_view text, value;
    std::size_t end_begins, start_ends;
  } edges[] = {
      {"...p&ss w0", "p&ss w0rd!Kq7", 7, 0},
      {"...p&ss\n   w0", "p&ss w0rd!Kq7", 10, 0},
      {"...p&ss\n", "p&ss w0rd!Kq7", 5, 0},
      {"w0rd!Kq7 ...", "p&ss w0rd!Kq7", 0, 8},
      {"s\n\tw0rd!Kq7 ...", "p&ss w0rd!Kq7", 0, 11},
      {"...AKIDEX", "AKIDEXAMPLE", 6, 0},
      {"MPLE...", "AKIDEXAMPLE", 0, 4},
      {"p&ss w0rd!Kq7", "p&ss w0rd!Kq7", 0, 0},  // whole: no cut
      {"...p&ssw0", "p&ss w0rd!Kq7", 0, 0},
  };
  for (const auto& e : edges) {
    EXPECT_EQ(EndBegins(e.text, e.value), e.end_begins) << e.text;
    EXPECT_EQ(StartEnds(e.text, e.value), e.start_ends) << e.text;
  }
}

// The transport's proxy variables, `set` among them, for one test.
testing::ScopedEnvironment ProxyVariables(std::map<std::string, std::string> set) {
  return testing::ScopedEnvironment(
      std::vector<std::string>(std::begin(kProxyVariables), std::end(kProxyVariables)),
      std::move(set));
}

// A proxy setting's user information, as the masks take it, runs from its authority's start to
// its last "@": where an "@" stands after the authority, an "@", "/", "?" or "#" was left
// unescaped in a user name or password, and everything to that "@" is masked (the host too, when
// the "@" is its path's). A failure that quotes the setting shows neither it nor its password
// alone, as set or %-decoded, from any of the variables a transport reads; nor the password a
// reader that ends the user information at an earlier "@" takes.
TEST(LogMask, TheProxysUserInformation) {
  const struct {
    std::string setting;
    std::string user;      // its user information
    std::string shown;     // the setting as a failure shows it
    std::string password;  // as a text may quote it alone ("" when too short to hide alone)
  } settings[] = {
      {"http://svc:pa/ss@127.0.0.1:1", "svc:pa/ss", "http://****@127.0.0.1:1", "pa/ss"},
      {"http://svc:pa#ss@127.0.0.1:1", "svc:pa#ss", "http://****@127.0.0.1:1", "pa#ss"},
      {"http://svc:pa?ss@127.0.0.1:1/", "svc:pa?ss", "http://****@127.0.0.1:1/", "pa?ss"},
      {"http://svc:pa ss@127.0.0.1:1", "svc:pa ss", "http://****@127.0.0.1:1", "pa ss"},
      {"http://svc:p@ss@127.0.0.1:1", "svc:p@ss", "http://****@127.0.0.1:1", "p@ss"},
      {"http://svc:p%40ss@127.0.0.1:1", "svc:p%40ss", "http://****@127.0.0.1:1", "p@ss"},
      {"bogus://svc:pass@127.0.0.1:1", "svc:pass", "bogus://****@127.0.0.1:1", "pass"},
      {"svc:pa/ss@proxy.example:3128", "svc:pa/ss", "****@proxy.example:3128", "pa/ss"},
      // An e-mail-style user name left unescaped, a "/" in the password.
      {"http://jane@corp.example:Kq7/Zw9Vx3Jm@127.0.0.1:1", "jane@corp.example:Kq7/Zw9Vx3Jm",
       "http://****@127.0.0.1:1", "Kq7/Zw9Vx3Jm"},
      {"http://svc@corp:Kq7/Zw9@Vx3@127.0.0.1:1", "svc@corp:Kq7/Zw9@Vx3", "http://****@127.0.0.1:1",
       "Kq7/Zw9@Vx3"},
      // A URL reader ends the user information at the first "@" here, and the host at the "/".
      {"socks5h://svc:Kq7@Zw9/Vx3Jm@[::1]:1/x@y", "svc:Kq7@Zw9/Vx3Jm@[::1]:1/x", "socks5h://****@y",
       "Kq7@Zw9/Vx3Jm"},
      {"http://svc:pa55-7q@127.0.0.1:1/a@b", "svc:pa55-7q@127.0.0.1:1/a", "http://****@b",
       "pa55-7q"},
      {"svc:pa55-7q@proxy.example:3128/a@b?c@d", "svc:pa55-7q@proxy.example:3128/a@b?c", "****@d",
       "pa55-7q"},
      {"http://proxy.example:3128/a@b", "proxy.example:3128/a", "http://****@b", ""},
      {"http://[::1]:3128/a@b", "[::1]:3128/a", "http://****@b", ""},
      {"http://u:p@proxy.example:3128", "u:p", "http://****@proxy.example:3128", ""},
      // A "://" that follows no scheme's name at the setting's start is no scheme's end: such a
      // setting is read from its start.
      {"//svc:Kq7Zw9Vx3Jm@127.0.0.1:1/http://x", "//svc:Kq7Zw9Vx3Jm", "****@127.0.0.1:1/http://x",
       "Kq7Zw9Vx3Jm"},
      {"//svc:Kq7Zw9Vx3Jm@127.0.0.1:1/?u=https://x", "//svc:Kq7Zw9Vx3Jm",
       "****@127.0.0.1:1/?u=https://x", "Kq7Zw9Vx3Jm"},
      {"//svc:Kq7Zw9Vx3Jm@127.0.0.1:1/a?b=c#http://x", "//svc:Kq7Zw9Vx3Jm",
       "****@127.0.0.1:1/a?b=c#http://x", "Kq7Zw9Vx3Jm"},
      {"svc:Kq7Zw9Vx3Jm@127.0.0.1:1/http://x", "svc:Kq7Zw9Vx3Jm", "****@127.0.0.1:1/http://x",
       "Kq7Zw9Vx3Jm"},
      {"1http://svc:Kq7Zw9Vx3Jm@127.0.0.1:1", "1http://svc:Kq7Zw9Vx3Jm", "****@127.0.0.1:1",
       "Kq7Zw9Vx3Jm"},
      {"ht_tp://svc:Kq7Zw9Vx3Jm@127.0.0.1:1", "ht_tp://svc:Kq7Zw9Vx3Jm", "****@127.0.0.1:1",
       "Kq7Zw9Vx3Jm"},
      {"http:/svc:Kq7Zw9Vx3Jm@127.0.0.1:1", "http:/svc:Kq7Zw9Vx3Jm", "****@127.0.0.1:1",
       "Kq7Zw9Vx3Jm"},
      {"socks5h+x.1-a://svc:Kq7Zw9Vx3Jm@127.0.0.1:1/http://x", "svc:Kq7Zw9Vx3Jm",
       "socks5h+x.1-a://****@127.0.0.1:1/http://x", "Kq7Zw9Vx3Jm"},
      {"http://proxy.example:3128", "", "http://proxy.example:3128", ""},
      {"proxy.example:3128", "", "proxy.example:3128", ""},
  };
  for (const auto& s : settings) EXPECT_EQ(ProxyUserInfo(s.setting), s.user) << s.setting;
  for (const char* variable : kProxyVariables) {
    SCOPED_TRACE(variable);
    for (const auto& s : settings) {
      const auto set = ProxyVariables({{variable, s.setting}});
      EXPECT_EQ(MaskProxyCredentials("Unsupported proxy syntax in '" + s.setting + "'"),
                "Unsupported proxy syntax in '" + s.shown + "'");
      if (!s.password.empty()) {
        EXPECT_EQ(MaskProxyCredentials("the proxy refused " + s.password + "."),
                  "the proxy refused ****.")
            << s.setting;
      }
    }
  }
}

}  // namespace log_mask_test
}  // namespace skelvane::sdk
