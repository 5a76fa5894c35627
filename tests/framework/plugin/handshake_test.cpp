#include "framework/plugin/handshake.h"

#include <gtest/gtest.h>

#include "framework/plugin/tls_cert.h"

namespace skelvane::plugin {
namespace handshake_test {

TEST(Handshake, MagicCookieMustMatchExactly) {
  EXPECT_TRUE(MagicCookieMatches(std::string(kMagicCookieValue)));
  EXPECT_FALSE(MagicCookieMatches(std::nullopt));
  EXPECT_FALSE(MagicCookieMatches(std::string()));
  EXPECT_FALSE(MagicCookieMatches(std::string(kMagicCookieValue) + ' '));
}

TEST(Handshake, ProtocolVersionNegotiation) {
  struct Case {
    std::optional<std::string> env;
    bool offered;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"5,6", true, {}},
      {"6,5", true, {}},  // order is not guaranteed
      {" 6 , 5 ", true, {}},
      {"6", false, {}},  // still announce 5; the host reports the mismatch
      {std::nullopt, false, {}},
      {"x,5,", true, {"server sent invalid plugin version \"x\""}},
      {"5.0,6", false, {"server sent invalid plugin version \"5.0\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>"));
    VersionChoice v = NegotiateProtocolVersion(c.env);
    EXPECT_EQ(v.version, 5);
    EXPECT_EQ(v.offered, c.offered);
    EXPECT_EQ(v.warnings, c.warnings);
  }
}

TEST(Handshake, PortRange) {
  struct Case {
    std::optional<std::string> min, max;
    std::optional<PortRange> want;  // nullopt with empty error = any port
    std::string error;
  };
  const Case cases[] = {
      {"10000", "25000", PortRange{10000, 25000}, ""},
      {"12345", "12345", PortRange{12345, 12345}, ""},
      {std::nullopt, "25000", std::nullopt, ""},
      {"", "", std::nullopt, ""},
      {"abc", "25000", std::nullopt,
       "Couldn't get value from PLUGIN_MIN_PORT: \"abc\" is not a number"},
      {"10000", "99999", std::nullopt,
       "Couldn't get value from PLUGIN_MAX_PORT: 99999 is not a TCP port (1-65535)"},
      {"20000", "10000", std::nullopt,
       "PLUGIN_MIN_PORT value of 20000 is greater than PLUGIN_MAX_PORT value of 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min.value_or("<unset>") + ".." + c.max.value_or("<unset>"));
    auto r = ParsePortRange(c.min, c.max);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ((*r)->min, c.want->min);
      EXPECT_EQ((*r)->max, c.want->max);
    }
  }
}

// Padding exists only for some lengths, which made padded output fail only now and then.
TEST(Handshake, Base64HasNoPaddingForAnyLength) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg"},        {"fo", "Zm8"},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Base64NoPad(in), want);
}

TEST(Handshake, LineLayout) {
  EXPECT_EQ(FormatHandshakeLine(5, "127.0.0.1:10001", "fo"), "1|5|tcp|127.0.0.1:10001|grpc|Zm8\n");
  EXPECT_EQ(FormatHandshakeLine(5, "127.0.0.1:10001", ""), "1|5|tcp|127.0.0.1:10001|grpc|\n");
}

}  // namespace handshake_test
}  // namespace skelvane::plugin
