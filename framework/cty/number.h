// Arbitrary-precision decimal numbers, as Terraform's number type needs them.
//
// A Number keeps the exact decimal value it was given (coefficient digits and a power-of-ten
// exponent), or positive/negative infinity. Comparison is numeric (1 == 1.0 == 10e-1).
// Conversions to machine types check their range: an out-of-range or fractional value is an
// error, never a silent truncation. Parsing bounds the digit count and exponent, so no input can
// make formatting or comparison allocate without limit.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "framework/cty/path.h"

namespace skelvane::cty {

class Number {
 public:
  // Limits accepted by Parse: significant digits and the magnitude of the decimal exponent.
  static constexpr size_t kMaxDigits = 4096;
  static constexpr int64_t kMaxExponent = 100000;

  Number() = default;  // zero

  static Number FromInt64(int64_t v);
  static Number FromUint64(uint64_t v);
  // The exact binary value of `v` (2^-30 stays 0.000000000931322574615478515625). NaN is not a
  // number here: an error.
  static std::expected<Number, Error> FromDoubleExact(double v);
  // The shortest decimal that reads back as `v` (0.1 stays 0.1): what a person means by `v`.
  static std::expected<Number, Error> FromDoubleShortest(double v);
  // Decimal text: optional sign, digits with an optional fraction, optional exponent
  // ("-12.5e3"), or an infinity ("Inf", "+Inf", "-Infinity", any case).
  static std::expected<Number, Error> Parse(std::string_view text);
  static Number Infinity(bool negative = false);

  bool IsZero() const { return digits_.empty() && !inf_; }
  bool IsNegative() const { return neg_; }
  bool IsInfinity() const { return inf_; }
  bool IsInteger() const { return !inf_ && exp_ >= 0; }

  std::expected<int64_t, Error> ToInt64() const;
  std::expected<uint64_t, Error> ToUint64() const;
  // Nearest double; an error when the magnitude is beyond the double range (infinity itself
  // converts to infinity).
  std::expected<double, Error> ToDouble() const;
  // The double with exactly this value, if there is one.
  bool ToDoubleExact(double* out) const;

  // Canonical plain decimal without exponent: "-12500", "0.25", "0"; "+Inf" / "-Inf".
  std::string String() const;
  // String(), but with a decimal exponent ("1e+100000", "-2.5e-40") when the plain form would
  // pad more than kMaxPlainZeros zeros: what the encoders write, so that a number given
  // compactly stays compact (Parse reads both forms back to the same value).
  static constexpr int64_t kMaxPlainZeros = 32;
  std::string CompactString() const;

  friend bool operator==(const Number& a, const Number& b) = default;  // canonical form
  friend std::strong_ordering operator<=>(const Number& a, const Number& b);
  size_t Hash() const;

 private:
  // Value = (neg ? -1 : 1) * digits * 10^exp; digits has no leading or trailing zeros and is
  // empty for zero (then exp = 0, neg = false).
  bool neg_ = false;
  bool inf_ = false;
  int64_t exp_ = 0;
  std::string digits_;

  friend struct NumberAccess;
};

}  // namespace skelvane::cty
