/*
 * Checks attribute values and cleans up the short texts that schemas and import strings share. The
 * value checks go through OnString, which lets null and unknown values pass, rejects other types
 * and gives the check the plain text. A failed check turns into a diagnostic whose message names
 * the path or shows the value through schema::ValuePlace. The remaining functions work on string
 * views without allocating where they can, so results such as trimmed text and import parts are
 * valid while the caller's text lives.
 */
#include "provider/skelvane/validator/validator.h"

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/schema/validators.h"

namespace skelvane::provider::validator {

namespace {

using schema::Diagnostics;
using schema::ErrorDiag;

// Runs `check` on the text of a known string; a value of another type gets the type message.
template <class Check>
Diagnostics OnString(const cty::Value& value, const cty::Path& path, Check check) {
  // These tests come before the type test, so a null or unknown value of another type passes
  // without a message.
  if (value.IsNull() || !value.IsWhollyKnown()) return {};
  if (value.type().kind() != cty::Kind::kString) {
    return ErrorDiag(fmt::format("expected type of {} to be string", path.String()));
  }
  return check(value.AsString());
}

}  // namespace

schema::ValidateDiagFunc StringRuneCountBetween(int64_t min, int64_t max) {
  // The bounds are copied because the returned function outlives this call; the inner lambda can
  // hold references, as OnString runs it at once.
  return [=](const cty::Value& value, const cty::Path& path) {
    return OnString(value, path, [&](std::string_view s) -> Diagnostics {
      const auto n = static_cast<int64_t>(schema::RuneCount(s));
      if (n >= min && n <= max) return {};
      return ErrorDiag(fmt::format("expected length of {} to be in the range ({} - {}), got {}",
                                   path.String(), min, max, schema::ValuePlace(s)));
    });
  };
}

Diagnostics CIDRNetworkAddress(const cty::Value& value, const cty::Path& path) {
  return OnString(value, path, [](std::string_view s) -> Diagnostics {
    const auto message = [&](std::string_view suggestion) {
      // The suggestion is made of the value: it stands in a place of the value too.
      return ErrorDiag(fmt::format("{} is not a valid CIDR block; did you mean {}?",
                                   schema::ValuePlace(s, schema::Quote(s)),
                                   schema::ValuePlace(s, schema::Quote(suggestion))));
    };
    const auto given = schema::ParseCidr(s);
    // Text that does not parse has no network to offer, so the literal "<nil>" takes the place of
    // the suggestion.
    if (!given) return message("<nil>");
    const std::string network = given->NetworkString();
    const auto reparsed = schema::ParseCidr(network);
    if (!reparsed) return message(network);
    // The value names the network itself when its address is the network's address.
    if (given->ip.String() == reparsed->ip.String() &&
        given->NetworkString() == reparsed->NetworkString()) {
      return {};
    }
    return message(network);
  });
}

Diagnostics IPAddress(const cty::Value& value, const cty::Path& path) {
  return OnString(value, path, [](std::string_view s) -> Diagnostics {
    if (schema::ParseIp(s)) return {};
    return ErrorDiag(
        fmt::format("{} is not a valid IPAddress", schema::ValuePlace(s, schema::Quote(s))));
  });
}

schema::ValidateDiagFunc Any(std::vector<schema::ValidateDiagFunc> validators) {
  return [validators = std::move(validators)](const cty::Value& value, const cty::Path& path) {
    Diagnostics all;
    for (const auto& v : validators) {
      // Empty functions are skipped and add no diagnostics, so a list without a usable validator
      // passes.
      if (!v) continue;
      Diagnostics d = v(value, path);
      // One pass discards the diagnostics gathered from earlier validators.
      if (d.empty()) return Diagnostics{};
      all += d;
    }
    return all;
  };
}

bool IsHostLabel(std::string_view s) {
  // Empty text gets through here and through the loop, which gives the accepted unset case.
  if (s.size() > 63 || s.starts_with('-') || s.ends_with('-')) return false;
  for (const char c : s) {
    // Explicit ASCII ranges keep the result independent of the locale and refuse the bytes of
    // multi-byte UTF-8 characters.
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace {
// Inserts `shown` as it stands, so both callers quote the value first.
std::string HostLabelText(std::string_view name, std::string_view shown) {
  return fmt::format("expected {} to be a host label (letters, digits and hyphens), got {}", name,
                     shown);
}
}  // namespace

std::string HostLabelMessage(std::string_view name, std::string_view value) {
  return HostLabelText(name, schema::Quote(value));
}

Diagnostics HostLabel(const cty::Value& value, const cty::Path& path) {
  return OnString(value, path, [&](std::string_view s) -> Diagnostics {
    if (IsHostLabel(s)) return {};
    return ErrorDiag(HostLabelText(path.String(), schema::ValuePlace(s, schema::Quote(s))));
  });
}

namespace {

// Length in bytes of the white-space character at the front of `s` (UTF-8), or 0.
size_t LeadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // U+0085 and U+00A0.
  if (c == 0xC2 && s.size() >= 2 && (s[1] == '\x85' || s[1] == '\xA0')) return 2;
  // The remaining candidates take three bytes, so b1 and b2 can be read after this test.
  if (s.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]), b2 = static_cast<unsigned char>(s[2]);
  if (c == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

// Length in bytes of the white-space character at the end of `s`, or 0.
size_t TrailingSpace(std::string_view s) {
  // The suffix must be one complete space character, hence the comparison with n. For text ending
  // in C2 A0, n = 1 sees A0 alone and gets 0, while n = 2 matches and gives 2.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (LeadingSpace(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (size_t n = LeadingSpace(s)) s.remove_prefix(n);
  while (size_t n = TrailingSpace(s)) s.remove_suffix(n);
  // Text made up of white space is already empty after the first loop, and the second then stops
  // at once.
  return s;
}

std::string TrimmedString(const cty::Value& value) {
  if (value.IsNull() || !value.IsKnown() || value.type().kind() != cty::Kind::kString) return "";
  return std::string(TrimSpace(value.AsString()));
}

std::optional<int64_t> ParseSignedDecimal(std::string_view s) {
  const bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  // from_chars reads a minus itself: after a plus, no second sign may follow.
  if (s.empty() || s.front() == '+' || (plus && s.front() == '-')) return std::nullopt;
  int64_t v = 0;
  // from_chars skips no white space and reports overflow through ec. For "80x" it stops at the x,
  // so the comparison with the end refuses the text.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> ImportStringParts(std::string_view id) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = id.find('_', start);
    parts.push_back(id.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    // After a trailing underscore start equals the size of id; find then returns npos and substr
    // gives the last, empty part, so "a_" yields "a" and "".
    start = end + 1;
  }
}

}  // namespace skelvane::provider::validator
