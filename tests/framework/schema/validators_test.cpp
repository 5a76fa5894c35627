/*
 * Runs validators on single values and compares their error texts word for word, then checks the
 * quoting, counting and address helpers directly. A validator is first built with its limits and
 * then called with a value and an attribute key. The errors it returns pass through Shown, which
 * writes the value into each text, before they meet the wanted list. The helper tests pair
 * accepted input with its printed form or count, and the two parsers also get lists of input they
 * must refuse.
 */
#include "framework/schema/validators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skelvane::schema {
namespace {

using ::testing::ElementsAreArray;
using Errors = std::vector<std::string>;

struct Case {
  const char* name;
  ValidateFunc validator;
  cty::Value value;
  Errors want;  // empty: the value passes
};

cty::Value S(const char* s) {
  return cty::StringVal(s);
}
// The parameter is int64_t so that the INT64_MIN row arrives whole. In C++ INT64_MIN % -1
// overflows and is undefined, yet IntDivisibleBy(-1) has to accept that value.
cty::Value N(int64_t n) {
  return cty::NumberIntVal(n);
}

// Every message as the user reads it, with the attribute key "attr".
// The errors as users read them, the value written where each message marks its place.
std::vector<std::string> Shown(const ValidateResult& r) {
  std::vector<std::string> out;
  // Order and number of the errors are kept, because callers compare the lists position by
  // position.
  for (const auto& e : r.errors) out.push_back(ShowValuePlaces(e, false));
  return out;
}

TEST(Validators, MessagesAndLimits) {
  // The same text is handed to the validator and spliced into the wanted error, so the two can't
  // drift apart.
  const std::string name_message = "Enter the name within 1-15 characters [0-9a-zA-Z].";
  // Every validator is built before any of them runs, so a bad pattern such as "(" must survive
  // construction and report its error only when called. Lengths count bytes: "ああ" is six bytes and
  // breaks a limit of 3. In base64 only line breaks may follow the padding. An empty string fails
  // StringIsBase64 but passes StringIsJSON. In "tru日" the parser stops at the fourth byte, the
  // first of a three-byte character, and the message shows that lone byte as U+FFFD.
  const Case cases[] = {
      {"in list", StringInSlice({"tcp", "udp"}), S("udp"), {}},
      {"not in list",
       StringInSlice({"tcp", "udp"}),
       S("UDP"),
       {"expected attr to be one of [tcp udp], got UDP"}},
      {"in list ignoring case", StringInSlice({"tcp", "udp"}, true), S("UDP"), {}},
      {"list given a number", StringInSlice({"a"}), N(1), {"expected type of attr to be string"}},

      {"match", StringMatch("^[0-9a-zA-Z]+$", name_message), S("web01"), {}},
      {"match with message",
       StringMatch("^[0-9a-zA-Z]+$", name_message),
       S("web-01"),
       {"invalid value for attr (" + name_message + ")"}},
      {"match without message",
       StringMatch("^a\"b$"),
       S("x"),
       {"expected value of attr to match regular expression \"^a\\\"b$\", got x"}},
      {"match is unanchored", StringMatch("b"), S("abc"), {}},
      {"bad pattern",
       StringMatch("("),
       S("x"),
       {"invalid regular expression \"(\" for attr: missing ): ("}},

      {"length in bytes", StringLenBetween(1, 3), S("abc"), {}},
      {"length counts bytes",
       StringLenBetween(1, 3),
       S("あ"),  // one character, three bytes
       {}},
      {"too long in bytes",
       StringLenBetween(1, 3),
       S("ああ"),
       {"expected length of attr to be in the range (1 - 3), got ああ"}},
      {"too short",
       StringLenBetween(1, 3),
       S(""),
       {"expected length of attr to be in the range (1 - 3), got "}},

      {"base64", StringIsBase64(), S("c3NoLXJzYQ=="), {}},
      {"base64 with line breaks", StringIsBase64(), S("c3No\nLXJz\r\nYQ=="), {}},
      {"base64 with a line break after the padding", StringIsBase64(), S("YWI=\n"), {}},
      {"base64 padding then more",
       StringIsBase64(),
       S("YWI=\nYQ=="),
       {"expected \"attr\" to be a base64 string, got YWI=\nYQ=="}},
      {"base64 empty",
       StringIsBase64(),
       S(""),
       {"expected \"attr\" to not be an empty string, got "}},
      {"base64 unpadded",
       StringIsBase64(),
       S("c3NoLXJzYQ"),
       {"expected \"attr\" to be a base64 string, got c3NoLXJzYQ"}},
      {"base64 padding inside",
       StringIsBase64(),
       S("YQ==YQ=="),
       {"expected \"attr\" to be a base64 string, got YQ==YQ=="}},
      {"base64 url alphabet",
       StringIsBase64(),
       S("a-_b"),
       {"expected \"attr\" to be a base64 string, got a-_b"}},
      {"base64 given a number", StringIsBase64(), N(1), {"expected type of \"attr\" to be string"}},

      {"json", StringIsJSON(), S(R"({"Version":"2012-10-17","Statement":[]})"), {}},
      {"json empty", StringIsJSON(), S(""), {}},
      {"json broken",
       StringIsJSON(),
       S("{\"a\":"),
       {"\"attr\" contains an invalid JSON: parse error at line 1, column 6: syntax error while "
        "parsing value - unexpected end of input; expected '[', '{', or a literal"}},

      {"json error cut inside a character stays valid UTF-8",
       StringIsJSON(),
       S("tru日"),
       {"\"attr\" contains an invalid JSON: parse error at line 1, column 4: syntax error while "
        "parsing value - invalid literal; last read: 'tru\uFFFD'"}},

      {"cidr with host bits", IsCIDR(), S("10.0.0.1/16"), {}},
      {"cidr v6", IsCIDR(), S("2001:db8::/32"), {}},
      {"cidr without prefix",
       IsCIDR(),
       S("10.0.0.0"),
       {"expected attr to be a valid CIDR, got 10.0.0.0"}},
      {"cidr prefix too long",
       IsCIDR(),
       S("10.0.0.0/33"),
       {"expected attr to be a valid CIDR, got 10.0.0.0/33"}},
      {"ip", IsIPAddress(), S("::1"), {}},
      {"ip bad", IsIPAddress(), S("1.2.3"), {"expected attr to be a valid IP address, got 1.2.3"}},

      {"int between", IntBetween(100, 400), N(400), {}},
      {"int below",
       IntBetween(100, 400),
       N(50),
       {"expected attr to be in the range (100 - 400), got 50"}},
      {"int given a string", IntBetween(1, 2), S("1"), {"expected type of attr to be integer"}},
      {"int given a fraction",
       IntBetween(1, 2),
       cty::NumberFloatVal(1.5),
       {"expected type of attr to be integer"}},
      {"at least", IntAtLeast(1), N(0), {"expected attr to be at least (1), got 0"}},
      {"int in list", IntInSlice({0, 1, 2}), N(2), {}},
      {"int not in list",
       IntInSlice({0, 1, 2}),
       N(3),
       {"expected attr to be one of [0 1 2], got 3"}},
      {"divisible", IntDivisibleBy(100), N(300), {}},
      {"not divisible",
       IntDivisibleBy(100),
       N(150),
       {"expected attr to be divisible by 100, got 150"}},
      {"divisor zero refuses instead of crashing",
       IntDivisibleBy(0),
       N(5),
       {"expected attr to be divisible by 0, got 5"}},
      {"divisor minus one at the edge", IntDivisibleBy(-1), N(INT64_MIN), {}},

      {"unknown is not checked", StringLenBetween(1, 2), cty::UnknownVal(cty::Type::String()), {}},
      {"null is not checked", IntAtLeast(1), cty::NullVal(cty::Type::Number()), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.validator(c.value, "attr");
    // An empty want demands an empty error list, so passing rows are checked as strictly as
    // failing ones.
    EXPECT_THAT(Shown(got), ElementsAreArray(c.want));
    // No row expects a warning; a validator that starts to give one fails here even if its errors
    // still match.
    EXPECT_TRUE(got.warnings.empty());
  }
}

// All-of runs every member and reports every error, in order.
TEST(Validators, AllReportsEveryError) {
  auto name = All({StringLenBetween(1, 15),
                   StringMatch("^[0-9a-zA-Z]+$", "Enter the name within 1-15 characters.")});
  EXPECT_TRUE(name(cty::StringVal("web01"), "name").errors.empty());
  // The empty string breaks both rules: its length 0 is below 1, and the + in the pattern needs at
  // least one character. The first text ends in "got " because the value written there is empty.
  EXPECT_THAT(
      Shown(name(cty::StringVal(""), "name")),
      ElementsAreArray({"expected length of name to be in the range (1 - 15), got ",
                        "invalid value for name (Enter the name within 1-15 characters.)"}));
  // 450 is above 400 and leaves 50 when divided by 100, so both members object, in the order they
  // were given to All.
  auto disk = All({IntBetween(100, 400), IntDivisibleBy(100)});
  EXPECT_THAT(Shown(disk(cty::NumberIntVal(450), "disk_size")),
              ElementsAreArray({"expected disk_size to be in the range (100 - 400), got 450",
                                "expected disk_size to be divisible by 100, got 450"}));
}

TEST(Quote, EscapesLikeAQuotedLiteral) {
  const std::pair<std::string, std::string> cases[] = {
      {"10.0.0.1/16", "\"10.0.0.1/16\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"tab\tnl\nnul", "\"tab\\tnl\\nnul\""},
      {std::string("\0\x7f", 2), "\"\\x00\\x7f\""},
      {"日本語", "\"日本語\""},
      {"\xff\xe3\x81", "\"\\xff\\xe3\\x81\""},  // invalid and cut-off UTF-8, byte by byte
      {"\u00a0\u200b\U000F0000", "\"\\u00a0\\u200b\\U000f0000\""},  // non-printing characters
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want) << in;
}

// Each byte that belongs to no valid sequence counts as one, so the three bytes of an encoded
// surrogate give 3, while a valid four-byte emoji gives 1.
TEST(RuneCount, CountsCodePointsAndBadBytesSingly) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("abc"), 3u);
  EXPECT_EQ(RuneCount("日本語"), 3u);
  EXPECT_EQ(RuneCount("😀"), 1u);
  EXPECT_EQ(RuneCount("\xe3\x81"), 2u);      // cut-off sequence
  EXPECT_EQ(RuneCount("\xc0\xaf"), 2u);      // overlong encoding
  EXPECT_EQ(RuneCount("\xed\xa0\x80"), 3u);  // surrogate
}

TEST(ParseIp, AcceptsTheTwoFamiliesAndPrintsCanonically) {
  const std::pair<const char*, const char*> good[] = {
      {"192.168.0.1", "192.168.0.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"::", "::"},
      {"::1", "::1"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // first of two equal zero runs
      {"2001:db8:0:0:0:1:0:0", "2001:db8::1:0:0"},
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},  // a single zero group stays
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
      {"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
  };
  for (const auto& [in, want] : good) {
    auto ip = ParseIp(in);
    ASSERT_TRUE(ip.has_value()) << in;
    EXPECT_EQ(ip->String(), want);
  }
  // Refused are octets above 255 or with a leading zero, a wrong number of parts, stray spaces,
  // prefixes and zones, a second "::", groups of five digits, and a "::" beside eight full groups,
  // where it would stand for nothing.
  for (const char* bad : {"", "192.168.0.256", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.4 ",
                          "10.0.0.0/8", "fe80::1%eth0", ":::", "1::2::3", "1:2:3:4:5:6:7:8:9",
                          "1:2:3:4:5:6:7::8", "12345::", "1:", ":1", "::1.2.3", "g::"}) {
    EXPECT_FALSE(ParseIp(bad).has_value()) << bad;
  }
}

TEST(ParseCidr, SplitsAddressAndNetwork) {
  auto n = ParseCidr("10.1.2.3/12");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->ip.String(), "10.1.2.3");
  EXPECT_EQ(n->NetworkString(), "10.0.0.0/12");
  // A /33 keeps a single bit of the third group, which turns ffff into 8000.
  EXPECT_EQ(ParseCidr("2001:db8:ffff::1/33")->NetworkString(), "2001:db8:8000::/33");
  EXPECT_EQ(ParseCidr("1.2.3.4/0")->NetworkString(), "0.0.0.0/0");
  // The prefix must be plain digits within the family's width, 32 or 128, so signs, an empty
  // prefix and 129 are refused, as is a missing address.
  for (const char* bad : {"10.0.0.0", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/+8", "::/129",
                          "10.0.0.0/1000", "/8", "fe80::%1/64"}) {
    EXPECT_FALSE(ParseCidr(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace skelvane::schema
