/*
 * Checks the decimal Number type: parsing and printing, ordering, and conversion to and from
 * 64-bit integers and doubles. Nearly all cases start as text and pass through the helper N, so
 * parsing is exercised by the other tests as well. The expected results depend on values being
 * held as exact decimals, which shows in cases that a double would round or overflow.
 */
#include "framework/cty/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace skelvane::cty {
namespace number_test {

// A parse failure is recorded as a test failure, and zero-argument Number() is returned so that
// the caller can carry on without touching an empty result.
Number N(std::string_view text) {
  auto n = Number::Parse(text);
  EXPECT_TRUE(n.has_value()) << text << ": " << (n ? "" : n.error().message);
  return n.value_or(Number());
}

TEST(NumberTest, ParsesToCanonicalDecimal) {
  // Equal values must print alike, so the sign of zero, leading zeros and trailing fraction zeros
  // all disappear: -0 gives 0 and 1.50 gives 1.5. Exponents are expanded, as in -12.5e3 to -12500.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"00.000", "0"},
      {"007", "7"},
      {"1.50", "1.5"},
      {".5", "0.5"},
      {"1e3", "1000"},
      {"-12.5e3", "-12500"},
      {"1.5E-3", "0.0015"},
      {"0.1", "0.1"},
      {"18446744073709551615", "18446744073709551615"},
      {"123456789012345678901234567890.5", "123456789012345678901234567890.5"},
      {"-0.000000000931322574615478515625", "-0.000000000931322574615478515625"},
      {"inf", "+Inf"},
      {"-Infinity", "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(N(c.in).String(), c.out) << c.in;
  // 1e400 is beyond the range of a double, yet it prints in full as a 1 and 400 zeros.
  EXPECT_EQ(N("1e400").String(), "1" + std::string(400, '0'));
}

TEST(NumberTest, CompactStringKeepsAnExponentInsteadOfLongRunsOfZeros) {
  // The exponent form has one digit before the point, so 123e40 becomes 1.23e+42: the point moves
  // two places and the exponent grows by two.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"1e100000", "1e+100000"},
      {"-2.5e-99999", "-2.5e-99999"},
      {"123e40", "1.23e+42"},
      {"1.5e-40", "1.5e-40"},
      {"1e30", "1000000000000000000000000000000"},  // few zeros: the plain form
      {"123456789012345678901234567890.5", "123456789012345678901234567890.5"},
      {"0.1", "0.1"},
      {"0", "0"},
      {"-inf", "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(N(c.in).CompactString(), c.out) << c.in;
    EXPECT_EQ(N(N(c.in).CompactString()), N(c.in)) << c.in;  // reads back to the same value
  }
}

TEST(NumberTest, RejectsMalformedAndUnboundedText) {
  // Surrounding spaces are not trimmed. The last two show that the exponent is bounded: 1e200000
  // is refused while 1e100000 parses above.
  for (std::string_view in : {"", "-", "+", ".", "abc", "1.2.3", "1e", "1e+", "0x10", "NaN", " 1",
                              "1 ", "1e200000", "1e-200000"}) {
    EXPECT_FALSE(Number::Parse(in).has_value()) << in;
  }
  // One digit more than kMaxDigits must be refused.
  EXPECT_FALSE(Number::Parse(std::string(Number::kMaxDigits + 1, '7')).has_value());
}

TEST(NumberTest, ComparesNumerically) {
  // 0.1 and 0.10000000000000001 would round to the same double, so telling them apart proves that
  // the decimal digits are compared.
  struct Case {
    std::string_view a, b;
    int want;  // sign of a <=> b
  } cases[] = {
      {"1", "1.0", 0},
      {"10e-1", "1", 0},
      {"-1", "0", -1},
      {"-2", "-1", -1},
      {"99", "100", -1},
      {"0.5", "0.49999", 1},
      {"0.1", "0.10000000000000001", -1},
      {"-Inf", "-1e300", -1},
      {"1e300", "+Inf", -1},
      {"+Inf", "inf", 0},
      {"-0.5", "-0.05", -1},
  };
  for (const auto& c : cases) {
    auto got = N(c.a) <=> N(c.b);
    // An ordering result can only be compared with literal zero, so it is folded into -1, 0 or 1
    // to fit the table.
    int sign = got < 0 ? -1 : (got > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.want) << c.a << " vs " << c.b;
    // Equality has to agree with the ordering: 1 and 1.0 are equal however they were written.
    EXPECT_EQ(N(c.a) == N(c.b), c.want == 0) << c.a << " vs " << c.b;
  }
}

TEST(NumberTest, IntegerConversionsCheckRange) {
  struct Case {
    std::string_view in;
    bool ok;
    int64_t want;
  } cases[] = {
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {"1e18", true, 1000000000000000000},
      {"-42", true, -42},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"1.5", false, 0},
      {"1e30", false, 0},
      {"+Inf", false, 0},
  };
  // A conversion gives no value, never a rounded or wrapped one, when the number has a fraction,
  // is infinite or lies one step outside int64.
  for (const auto& c : cases) {
    auto got = N(c.in).ToInt64();
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
  EXPECT_EQ(N("18446744073709551615").ToUint64().value_or(0), 18446744073709551615ULL);
  EXPECT_FALSE(N("18446744073709551616").ToUint64().has_value());
  EXPECT_FALSE(N("-1").ToUint64().has_value());
  EXPECT_EQ(Number::FromInt64(std::numeric_limits<int64_t>::min()).String(),
            "-9223372036854775808");
}

TEST(NumberTest, DoubleConversions) {
  EXPECT_EQ(N("0.1").ToDouble().value_or(0), 0.1);
  EXPECT_EQ(N("1.7976931348623157e308").ToDouble().value_or(0), std::numeric_limits<double>::max());
  EXPECT_FALSE(N("1e309").ToDouble().has_value());
  // Too small a value becomes zero, whereas too large a value is an error above. The fallback is 1
  // so that an error could not pass for the expected 0.
  EXPECT_EQ(N("1e-400").ToDouble().value_or(1), 0.0);
  EXPECT_EQ(N("-Inf").ToDouble().value_or(0), -std::numeric_limits<double>::infinity());

  // Exact binary values versus the decimal a person means.
  EXPECT_EQ(Number::FromDoubleExact(0.1)->String(),
            "0.1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(Number::FromDoubleShortest(0.1)->String(), "0.1");
  // 2^-30 has a finite decimal expansion, so the exact conversion prints all of its digits.
  EXPECT_EQ(Number::FromDoubleExact(std::ldexp(1.0, -30))->String(),
            "0.000000000931322574615478515625");
  EXPECT_EQ(Number::FromDoubleExact(1e300)->String().size(), 301u);
  EXPECT_FALSE(Number::FromDoubleExact(std::nan("")).has_value());
  EXPECT_FALSE(Number::FromDoubleShortest(std::nan("")).has_value());

  // A value is exact when some double equals it. 9007199254740992 is 2^53 and fits, but the next
  // integer needs 54 bits. 1e308 is in range, yet its digits need more than the 53 bits available.
  struct Case {
    std::string_view in;
    bool exact;
  } cases[] = {
      {"0.5", true},
      {"0.1", false},
      {"0.000000000931322574615478515625", true},
      {"9007199254740992", true},
      {"9007199254740993", false},
      {"1e308", false},
      {"-2.75", true},
      {"+Inf", true},
  };
  for (const auto& c : cases) {
    double d = 0;
    EXPECT_EQ(N(c.in).ToDoubleExact(&d), c.exact) << c.in;
  }
}

}  // namespace number_test
}  // namespace skelvane::cty
