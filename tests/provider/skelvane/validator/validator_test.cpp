/*
 * Pins which values the validators accept and the exact text they give for the others, along with
 * the behaviour of the trimming and import-string helpers. A validator takes a value and its
 * attribute path and returns diagnostics, an empty list meaning that the value passes. Most checks
 * send those diagnostics through Summaries, which tests their common form and leaves the texts to
 * be compared in order. The messages are matched in full, so a change of wording in a validator
 * has to be made here too.
 */
#include "provider/skelvane/validator/validator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/schema/validators.h"

namespace skelvane::provider::validator {
namespace {

using ::testing::ElementsAreArray;

// Reduces diagnostics to their texts and on the way checks what the validators have in common: an
// error severity, no detail and no path of their own. The expected texts are in the form that
// ShowValuePlaces returns.
std::vector<std::string> Summaries(const schema::Diagnostics& diags) {
  std::vector<std::string> out;
  for (const auto& d : diags) {
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(d.IsError());
    EXPECT_TRUE(d.detail.empty());
    EXPECT_TRUE(d.attribute_path.empty());  // the framework attaches the path
    out.push_back(schema::ShowValuePlaces(d.summary, false));
  }
  return out;
}

// Appends whole copies of `s`, so a character of several bytes stays intact; zero or a negative
// `n` gives the empty text.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  const char* name;
  schema::ValidateDiagFunc validator;
  cty::Value value;
  std::vector<std::string> want;  // empty: passes
};

TEST(Validator, MessagesAndEdges) {
  // A nested path with an index, to show that the length messages spell it out as rule.0.cidr_ip.
  // The CIDR and address messages quote the value instead.
  const cty::Path path = cty::Path().Attr("rule").Index(0).Attr("cidr_ip");
  const auto runes = StringRuneCountBetween(0, 40);
  // The order of the members matters: when both refuse, the CIDR message comes before the address
  // message.
  const auto either = Any({CIDRNetworkAddress, IPAddress});
  // A validator that counted bytes would see 120 here and refuse a text that is exactly at the
  // limit of 40.
  const std::string jp40 = Repeat("あ", 40);  // 40 characters, 120 bytes
  const Case cases[] = {
      {"empty text", runes, cty::StringVal(""), {}},
      {"40 Japanese characters", runes, cty::StringVal(jp40), {}},
      {"41 characters",
       runes,
       cty::StringVal(jp40 + "a"),
       {"expected length of rule.0.cidr_ip to be in the range (0 - 40), got " + jp40 + "a"}},
      {"below the minimum",
       StringRuneCountBetween(2, 3),
       cty::StringVal("a"),
       {"expected length of rule.0.cidr_ip to be in the range (2 - 3), got a"}},

      {"network v4", CIDRNetworkAddress, cty::StringVal("10.0.0.0/16"), {}},
      {"network v6", CIDRNetworkAddress, cty::StringVal("2001:db8::/32"), {}},
      {"host bits set",
       CIDRNetworkAddress,
       cty::StringVal("10.0.0.1/16"),
       {R"("10.0.0.1/16" is not a valid CIDR block; did you mean "10.0.0.0/16"?)"}},
      {"v6 host bits set",
       CIDRNetworkAddress,
       cty::StringVal("2001:db8::1/32"),
       {R"("2001:db8::1/32" is not a valid CIDR block; did you mean "2001:db8::/32"?)"}},
      {"no prefix length",
       CIDRNetworkAddress,
       cty::StringVal("10.0.0.0"),
       {R"("10.0.0.0" is not a valid CIDR block; did you mean "<nil>"?)"}},
      {"quoted with escapes",
       CIDRNetworkAddress,
       cty::StringVal("a\"b\n"),
       {R"("a\"b\n" is not a valid CIDR block; did you mean "<nil>"?)"}},

      {"ip v4", IPAddress, cty::StringVal("192.168.0.1"), {}},
      {"ip v6", IPAddress, cty::StringVal("::1"), {}},
      {"ip out of range",
       IPAddress,
       cty::StringVal("192.168.0.256"),
       {R"("192.168.0.256" is not a valid IPAddress)"}},
      {"ip with prefix",
       IPAddress,
       cty::StringVal("10.0.0.0/8"),
       {R"("10.0.0.0/8" is not a valid IPAddress)"}},
      {"ip with zone",
       IPAddress,
       cty::StringVal("fe80::1%eth0"),
       {R"("fe80::1%eth0" is not a valid IPAddress)"}},

      {"any: network", either, cty::StringVal("10.0.0.0/16"), {}},
      {"any: address", either, cty::StringVal("10.0.0.5"), {}},
      {"any: neither, in order",
       either,
       cty::StringVal("10.0.0.5/16"),
       {R"("10.0.0.5/16" is not a valid CIDR block; did you mean "10.0.0.0/16"?)",
        R"("10.0.0.5/16" is not a valid IPAddress)"}},

      {"unknown passes", IPAddress, cty::UnknownVal(cty::Type::String()), {}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure below, including those raised inside Summaries.
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Summaries(c.validator(c.value, path)), ElementsAreArray(c.want));
  }
}

TEST(Validator, NonStringGivesTheTypeMessageFromEachCheck) {
  const cty::Path path = cty::Path().Attr("description");
  // The two plain functions are wrapped because a braced list in a range-for needs elements of one
  // type.
  for (const auto& v :
       {StringRuneCountBetween(0, 255), schema::ValidateDiagFunc(CIDRNetworkAddress),
        schema::ValidateDiagFunc(IPAddress)}) {
    // Exactly one message: a number stops at the type check and gets no length or format message
    // as well.
    EXPECT_THAT(Summaries(v(cty::NumberIntVal(7), path)),
                ElementsAreArray({"expected type of description to be string"}));
  }
}

// A region goes into the endpoint's host name: anything but one host label could point the
// signed request at another host.
TEST(Validator, HostLabel) {
  const cty::Path path = cty::Path().Attr("region");
  // 63 characters is the DNS limit for one label; the same text with one more is among the refused
  // values below.
  const std::string label63(63, 'a');
  // Upper case is accepted, and so is the empty text.
  for (const char* ok : {"jp-east-1", "US-WEST-2", "a", ""}) {
    EXPECT_TRUE(HostLabel(cty::StringVal(ok), path).empty()) << ok;
  }
  EXPECT_TRUE(HostLabel(cty::StringVal(label63), path).empty());
  // "@", ":", "/" and "." would each change how a URL's host is read. A hyphen may not stand at
  // either end, a trailing line break is not overlooked, and a letter outside ASCII is refused.
  for (const std::string& bad :
       std::vector<std::string>{"x@host:port/", "jp-east-1.evil.example", "jp east", "-jp", "jp-",
                                "jp/1", "jp\n", label63 + "a", "\u00e9"}) {
    EXPECT_THAT(Summaries(HostLabel(cty::StringVal(bad), path)),
                ElementsAreArray({"expected region to be a host label (letters, digits and "
                                  "hyphens), got " +
                                  schema::Quote(bad)}))
        << bad;
  }
}

// The trimmer removes ASCII and Unicode white space at both ends, nothing inside.
TEST(Validator, TrimSpace) {
  // U+3000, U+00A0 and U+2029 take several bytes in UTF-8, so a trimmer that tests single bytes
  // for ASCII space would leave them. The space between a and b stays.
  EXPECT_EQ(TrimSpace("\u3000\u00a0 a b\t\u2029"), "a b");
  EXPECT_EQ(TrimSpace(" \n "), "");
  // An unknown value gives the empty text instead of failing.
  EXPECT_EQ(TrimmedString(cty::UnknownVal(cty::Type::String())), "");
}

// Any stops at the first member that passes: later members are not called.
TEST(Validator, AnyStopsAtTheFirstPass) {
  int later_calls = 0;
  auto any = Any({IPAddress, [&](const cty::Value&, const cty::Path&) {
                    ++later_calls;
                    return schema::Diagnostics{};
                  }});
  EXPECT_TRUE(any(cty::StringVal("10.0.0.5"), cty::Path()).empty());
  EXPECT_EQ(later_calls, 0);
  // IPAddress refuses this text, so the second member is called and passes; the error of the first
  // is then dropped from the result.
  EXPECT_TRUE(any(cty::StringVal("not an address"), cty::Path()).empty());
  EXPECT_EQ(later_calls, 1);
}

// An import string splits at every underscore, and keeps its empty parts: the import's own check
// names the part that is missing.
TEST(Validator, ImportStringParts) {
  using Parts = std::vector<std::string_view>;
  // Even the empty text gives one part, an empty one, so the result is not an empty list.
  EXPECT_EQ(ImportStringParts(""), Parts{""});
  EXPECT_EQ(ImportStringParts("elb-1"), Parts{"elb-1"});
  EXPECT_EQ(ImportStringParts("elb-1_TCP_80_8080"), (Parts{"elb-1", "TCP", "80", "8080"}));
  // The number of parts is the number of underscores plus one: three here, so four parts, with the
  // double and the trailing underscore each leaving an empty one.
  EXPECT_EQ(ImportStringParts("a__b_"), (Parts{"a", "", "b", ""}));
  EXPECT_EQ(ImportStringParts("_a"), (Parts{"", "a"}));
}

}  // namespace
}  // namespace skelvane::provider::validator
