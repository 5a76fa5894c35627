/*
 * Turns text, machine integers and doubles into one canonical decimal form, and that form back
 * into text, integers and doubles. Finite nonzero values are built through Make, which strips
 * zeros from both ends of the coefficient and enforces the size limits; fractional or very large
 * doubles are first printed as text and sent through Parse to reach it. Equality, hashing and
 * ordering then work directly on the stored digits and exponent, without arithmetic. A change that
 * let a stray zero into the digits would break all of them.
 */
#include "framework/cty/number.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace skelvane::cty {

// Kept outside the unnamed namespace because the friend declaration in Number names this struct in
// skelvane::cty; a file-local one would have no access to the private fields.
struct NumberAccess {
  // Builds a canonical number from raw coefficient digits (may carry leading/trailing zeros).
  static std::expected<Number, Error> Make(bool neg, std::string digits, int64_t exp) {
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return Number();
    size_t last = digits.find_last_not_of('0');
    // Each trailing zero dropped moves into the exponent, so the value stays the same: "0012500"
    // with exp -3 becomes "125" with exp -1, which is 12.5.
    exp += static_cast<int64_t>(digits.size() - 1 - last);
    digits = digits.substr(first, last - first + 1);
    if (digits.size() > Number::kMaxDigits) {
      return std::unexpected(Error("number has too many digits"));
    }
    // `adjusted` is the power of ten of the leading digit. The upper limit applies to it and the
    // lower limit to the last digit's exponent, so 1e100000 passes while 10e100000 has adjusted
    // 100001 and fails.
    int64_t adjusted = exp + static_cast<int64_t>(digits.size()) - 1;
    if (adjusted > Number::kMaxExponent || exp < -Number::kMaxExponent) {
      return std::unexpected(Error("number is out of the supported range"));
    }
    Number n;
    n.neg_ = neg;
    n.exp_ = exp;
    n.digits_ = std::move(digits);
    return n;
  }
  static const std::string& Digits(const Number& n) { return n.digits_; }
  static int64_t Exp(const Number& n) { return n.exp_; }
};

namespace {

// Folds only `a`, so `b` must already be lower case.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

Error RangeError(std::string_view bounds) {
  return Error("value must be a whole number, between " + std::string(bounds));
}

// Magnitude as uint64 when this integer fits, else nullopt.
std::optional<uint64_t> Magnitude(const std::string& digits, int64_t exp) {
  if (exp < 0) return std::nullopt;
  // The largest uint64 has 20 digits, so anything longer cannot fit. Values of exactly 20 digits
  // are decided by the overflow check in `push`.
  if (static_cast<int64_t>(digits.size()) + exp > 20) return std::nullopt;
  uint64_t v = 0;
  auto push = [&](unsigned d) {
    // Tests v * 10 + d against the maximum before computing it, since the product could wrap. With
    // v = 1844674407370955161, d = 5 gives exactly the maximum and is accepted, while d = 6 is
    // refused.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
    return true;
  };
  for (char c : digits) {
    if (!push(static_cast<unsigned>(c - '0'))) return std::nullopt;
  }
  for (int64_t i = 0; i < exp; ++i) {
    if (!push(0)) return std::nullopt;
  }
  return v;
}

}  // namespace

Number Number::FromInt64(int64_t v) {
  if (v == 0) return Number();
  bool neg = v < 0;
  // Negating in unsigned arithmetic covers the smallest int64, whose magnitude 2^63 has no int64
  // representation.
  uint64_t mag = neg ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
  Number n = FromUint64(mag);
  n.neg_ = neg;
  return n;
}

Number Number::FromUint64(uint64_t v) {
  if (v == 0) return Number();
  std::array<char, 24> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  // The result is dereferenced unchecked because at most 20 digits with exponent 0 can never hit a
  // limit in Make.
  return *NumberAccess::Make(false, std::string(buf.data(), r.ptr), 0);
}

std::expected<Number, Error> Number::FromDoubleExact(double v) {
  if (std::isnan(v)) return std::unexpected(Error("NaN is not a number"));
  if (std::isinf(v)) return Infinity(v < 0);
  if (v == 0) return Number();
  // The bound stays below the int64 maximum of about 9.223e18, because casting a larger double
  // would be undefined.
  if (v == std::trunc(v) && std::fabs(v) < 9.2e18) return FromInt64(static_cast<int64_t>(v));
  // v = m * 2^e with m odd has exactly -e fraction digits in decimal (at most 1074), so fixed
  // notation with that precision is the exact binary value.
  int exp2 = 0;
  // Scaling the fraction by 2^53 gives an integer whose trailing zero bits are then moved into the
  // exponent. For 0.75, frexp yields 0.75 and 0, m is 3 * 2^51, and e is 0 - 53 + 51 = -2, so two
  // fraction digits print "0.75".
  double frac = std::frexp(std::fabs(v), &exp2);
  auto m = static_cast<uint64_t>(std::ldexp(frac, 53));
  int e = exp2 - 53 + std::countr_zero(m);
  int precision = e < 0 ? -e : 0;
  std::array<char, 1500> buf;
  auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return std::unexpected(Error("cannot format number"));
  return Parse(std::string_view(buf.data(), r.ptr));
}

std::expected<Number, Error> Number::FromDoubleShortest(double v) {
  if (std::isnan(v)) return std::unexpected(Error("NaN is not a number"));
  if (std::isinf(v)) return Infinity(v < 0);
  std::array<char, 64> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  if (r.ec != std::errc()) return std::unexpected(Error("cannot format number"));
  return Parse(std::string_view(buf.data(), r.ptr));
}

Number Number::Infinity(bool negative) {
  Number n;
  n.inf_ = true;
  n.neg_ = negative;
  return n;
}

std::expected<Number, Error> Number::Parse(std::string_view text) {
  auto bad = [&] {
    return std::unexpected(Error("invalid number \"" + std::string(text.substr(0, 64)) + "\""));
  };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (IEquals(s, "inf") || IEquals(s, "infinity")) return Infinity(neg);
  std::string digits;
  size_t i = 0;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Leading zeros carry no value; skipping them keeps "000...0001" cheap.
    if (!(digits.empty() && s[i] == '0')) digits += s[i];
    ++i, ++int_digits;
  }
  int64_t exp = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Zeros right after the point are not stored but still lower the exponent: "0.05" ends with
      // digits "5" and exp -2.
      if (digits.empty() && s[i] == '0') {
        --exp;
      } else {
        digits += s[i];
        --exp;
      }
      ++i, ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) return bad();
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    if (i >= s.size()) return bad();
    int64_t e = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Once large enough, `e` stops growing while its digits are still consumed, so a very long
      // exponent cannot overflow int64. "1e99999999999" thus reaches Make and fails there as out
      // of range.
      if (e < 10 * kMaxExponent) e = e * 10 + (s[i] - '0');
      ++i;
    }
    exp += eneg ? -e : e;
  }
  if (i != s.size()) return bad();
  // Returning before Make drops both sign and exponent, so "-0e999999" is plain zero with no range
  // error.
  if (digits.empty()) return Number();
  return NumberAccess::Make(neg, std::move(digits), exp);
}

std::expected<int64_t, Error> Number::ToInt64() const {
  static constexpr std::string_view kBounds = "-9223372036854775808 and 9223372036854775807";
  if (inf_ || exp_ < 0) return std::unexpected(RangeError(kBounds));
  auto mag = Magnitude(digits_, exp_);
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative side reaches one further, to 2^63. The unsigned negation below maps that
  // magnitude onto the smallest int64.
  if (!mag || *mag > kMax + (neg_ ? 1 : 0)) return std::unexpected(RangeError(kBounds));
  if (neg_) return static_cast<int64_t>(~*mag + 1);
  return static_cast<int64_t>(*mag);
}

std::expected<uint64_t, Error> Number::ToUint64() const {
  static constexpr std::string_view kBounds = "0 and 18446744073709551615";
  if (inf_ || exp_ < 0 || (neg_ && !IsZero())) return std::unexpected(RangeError(kBounds));
  auto mag = Magnitude(digits_, exp_);
  if (!mag) return std::unexpected(RangeError(kBounds));
  return *mag;
}

std::expected<double, Error> Number::ToDouble() const {
  if (inf_) {
    return neg_ ? -std::numeric_limits<double>::infinity()
                : std::numeric_limits<double>::infinity();
  }
  if (IsZero()) return 0.0;
  int64_t adjusted = exp_ + static_cast<int64_t>(digits_.size()) - 1;
  // A leading digit at 10^309 or above is past the largest double, about 1.8e308. Values such as
  // 9e308 pass this test and are caught by from_chars.
  if (adjusted > 308) {
    return std::unexpected(Error("number " + CompactString() + " is too large for a 64-bit float"));
  }
  if (adjusted < -400) return neg_ ? -0.0 : 0.0;  // rounds to zero, as any tiny value does
  std::string text = digits_ + "e" + std::to_string(exp_);
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The same error code reports overflow and underflow, so the sign of `adjusted` tells them
  // apart: 9e308 is an error, 1e-350 becomes zero.
  if (r.ec == std::errc::result_out_of_range) {
    if (adjusted > 0) {
      return std::unexpected(
          Error("number " + CompactString() + " is too large for a 64-bit float"));
    }
    v = 0;  // underflow: the nearest double is zero
  } else if (r.ec != std::errc()) {
    return std::unexpected(Error("cannot convert number to a float"));
  }
  return neg_ ? -v : v;
}

bool Number::ToDoubleExact(double* out) const {
  if (inf_) {
    *out =
        neg_ ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (IsZero()) {
    *out = 0;
    return true;
  }
  // A fraction is a binary fraction only if its coefficient ends in 5.
  if (exp_ < 0 && digits_.back() != '5') return false;
  auto d = ToDouble();
  if (!d) return false;
  if (exp_ >= 0 && static_cast<int64_t>(digits_.size()) + exp_ <= 15) {
    *out = *d;  // below 2^53: every integer is exact
    return true;
  }
  // Ending in 5 is necessary but not sufficient. 0.15 gets this far, but the exact expansion of
  // its nearest double has many more digits, so the comparison fails.
  auto back = FromDoubleExact(*d);
  if (!back || !(*back == *this)) return false;
  *out = *d;
  return true;
}

std::string Number::String() const {
  if (inf_) return neg_ ? "-Inf" : "+Inf";
  if (digits_.empty()) return "0";
  std::string out;
  if (neg_) out += '-';
  if (exp_ >= 0) {
    out += digits_;
    out.append(static_cast<size_t>(exp_), '0');
    return out;
  }
  // `point` counts the digits left of the decimal point. "125" with exp -1 gives 2 and "12.5";
  // "25" with exp -4 gives -2, so two zeros are inserted for "0.0025".
  int64_t point = static_cast<int64_t>(digits_.size()) + exp_;
  if (point > 0) {
    out.append(digits_, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits_, static_cast<size_t>(point));
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits_;
  }
  return out;
}

std::string Number::CompactString() const {
  if (inf_ || digits_.empty()) return String();
  const auto size = static_cast<int64_t>(digits_.size());
  // Zeros the plain form adds: behind the digits, or between the point and the digits.
  const int64_t zeros = exp_ >= 0 ? exp_ : std::max<int64_t>(0, -exp_ - size);
  if (zeros <= kMaxPlainZeros) return String();
  std::string out;
  if (neg_) out += '-';
  out += digits_[0];
  if (size > 1) {
    out += '.';
    out.append(digits_, 1);
  }
  // The exponent is restated for a point after the first digit: 2.5e-40 is stored as "25" with exp
  // -41, and -41 + 2 - 1 gives -40.
  const int64_t e = exp_ + size - 1;
  out += e < 0 ? "e-" : "e+";
  out += std::to_string(e < 0 ? -e : e);
  return out;
}

std::strong_ordering operator<=>(const Number& a, const Number& b) {
  // Signs: -inf < negatives < zero < positives < +inf.
  auto sign = [](const Number& n) { return n.IsZero() ? 0 : (n.neg_ ? -1 : 1); };
  int sa = sign(a), sb = sign(b);
  if (sa != sb) return sa <=> sb;
  if (sa == 0) return std::strong_ordering::equal;
  // Compares magnitudes only. The position of the leading digit decides first; when it matches,
  // text order is numeric order because neither side has leading zeros: 1.2 and 1.23 compare as
  // "12" before "123".
  auto mag = [&]() -> std::strong_ordering {
    if (a.inf_ || b.inf_) return a.inf_ <=> b.inf_;
    int64_t ea = a.exp_ + static_cast<int64_t>(a.digits_.size());
    int64_t eb = b.exp_ + static_cast<int64_t>(b.digits_.size());
    if (ea != eb) return ea <=> eb;
    int c = a.digits_.compare(b.digits_);
    return c <=> 0;
  }();
  // Among negatives the larger magnitude is the smaller number, so the result is reversed.
  if (sa < 0) return 0 <=> mag;
  return mag;
}

// Equal numbers hash alike because 1, 1.0 and 10e-1 are all stored as "1" with exp 0.
size_t Number::Hash() const {
  size_t h = std::hash<std::string>()(digits_);
  h ^= std::hash<int64_t>()(exp_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ (static_cast<size_t>(neg_) << 1) ^ static_cast<size_t>(inf_);
}

}  // namespace skelvane::cty
