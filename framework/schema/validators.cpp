/*
 * Builds the closures that check string and integer attribute values, plus the text, base64, JSON,
 * IP and CIDR parsing they rely on. A factory call captures its limits and returns a closure; when
 * run, that closure passes null or unknown values, refuses a wrong type, then applies its check. A
 * refused value goes into the message through ValuePlace, which wraps it in a length-prefixed
 * mark, and ShowValuePlaces later turns that mark into the text or, for a secret, a length. The
 * closures keep no state between calls except a regular expression, compiled once on first use and
 * shared by copies of its validator.
 */
#include "framework/schema/validators.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace skelvane::schema {

namespace {

// --- text ---

struct Rune {
  // The decoded code point, or kRuneError when the bytes are no valid sequence.
  char32_t value;
  // Bytes consumed, at least 1 even for an invalid byte, so a loop that advances by it always
  // ends.
  size_t width;
};
// U+FFFD can also stand in the text itself, where it decodes with width 3. Callers therefore test
// for width 1 as well before they treat a rune as a decoding failure.
constexpr char32_t kRuneError = 0xFFFD;

// One UTF-8 sequence at `s[i]`; an invalid or cut-off sequence gives the error rune, width 1.
Rune DecodeRune(std::string_view s, size_t i) {
  // The cast matters where char is signed: a byte such as 0xE2 would otherwise be negative and
  // miss the range tests below. There is no bounds check here, so i must lie inside s, and later
  // bytes may be read only after the size test.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  size_t n;
  char32_t r, min;
  // The lead byte gives the sequence length and the first bits. 0xC0 and 0xC1 are left out because
  // they could only start overlong forms, and bytes above 0xF4 because they would pass U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, r = c & 0x07, min = 0x10000;
  } else {
    return {kRuneError, 1};
  }
  if (i + n > s.size()) return {kRuneError, 1};
  for (size_t k = 1; k < n; ++k) {
    // Continuation bytes look like 10xxxxxx and add six bits each. For E2 82 AC, r goes from 0x2
    // to 0x82 to 0x20AC, the euro sign.
    if ((b(k) & 0xC0) != 0x80) return {kRuneError, 1};
    r = (r << 6) | (b(k) & 0x3F);
  }
  // min refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must
  // reach. Surrogates and values past U+10FFFF are no valid UTF-8 either.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
  return {r, n};
}

// Printable as users expect in a quoted value: letters, marks, numbers, punctuation, symbols and
// the ASCII space. The non-printable ranges below are the control, format, separator,
// private-use and non-character code points.
bool IsPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  static constexpr std::pair<char32_t, char32_t> kNot[] = {
      {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
      {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF}};
  for (auto [lo, hi] : kNot) {
    if (r >= lo && r <= hi) return false;
  }
  // Masking off the lowest bit and the plane number catches both at once: 0x1FFFE and 0x1FFFF each
  // give 0xFFFE.
  return (r & 0xFFFE) != 0xFFFE;  // the non-characters at the end of every plane
}

// `s` with every byte that starts no valid UTF-8 sequence replaced by U+FFFD: diagnostics travel
// in protocol-buffer strings, which must be valid UTF-8.
std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    // A genuine U+FFFD has width 3 and is copied by the other branch, with the same result. Each
    // bad byte gets its own replacement, so the output can be up to three times as long as the
    // input.
    if (r.value == kRuneError && r.width == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(i, r.width));
    }
    i += r.width;
  }
  return out;
}

// Writes the list as "[a b c]", separated by spaces and without quotes.
std::string JoinValues(const std::vector<std::string>& v) {
  return fmt::format("[{}]", fmt::join(v, " "));
}
std::string JoinValues(const std::vector<int64_t>& v) {
  return fmt::format("[{}]", fmt::join(v, " "));
}

// Unknown and null values are checked once they are known.
bool Unchecked(const cty::Value& v) {
  return v.IsNull() || !v.IsWhollyKnown();
}
bool IsString(const cty::Value& v) {
  return v.type().kind() == cty::Kind::kString;
}

// The first member, the warnings, stays empty; the message becomes the single error.
ValidateResult Error(std::string message) {
  return {{}, {std::move(message)}};
}
ValidateResult NotString(std::string_view key) {
  return Error(fmt::format("expected type of {} to be string", key));
}

// Shared shape of the string validators: skip what cannot be checked, refuse non-strings.
template <class Check>
ValidateFunc StringValidator(Check check) {
  // The closure owns the check, since the factory's arguments are gone by the time a value is
  // validated. The null and unknown test has to come before the type test and AsString, so that a
  // value not yet known passes instead of being reported.
  return [check = std::move(check)](const cty::Value& v, std::string_view key) -> ValidateResult {
    if (Unchecked(v)) return {};
    if (!IsString(v)) return NotString(key);
    return check(v.AsString(), key);
  };
}

// Same for integers: a number that is no whole number within 64 bits is no integer.
template <class Check>
ValidateFunc IntValidator(Check check) {
  return [check = std::move(check)](const cty::Value& v, std::string_view key) -> ValidateResult {
    if (Unchecked(v)) return {};
    // A value of another type is turned into the same failed result that AsInt64 gives for a
    // number it cannot convert, so one test below reports both.
    auto n = v.type().kind() == cty::Kind::kNumber ? v.AsInt64()
                                                   : std::unexpected(cty::Error("not a number"));
    if (!n) return Error(fmt::format("expected type of {} to be integer", key));
    return check(*n, key);
  };
}

// Only A to Z are folded, by adding 32, independent of the locale. Letters outside ASCII must
// match byte for byte, so "É" and "é" differ.
bool EqualsAsciiFold(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// A character of the standard base64 alphabet (a table: keys and certificates are long).
bool IsBase64Digit(char c) {
  // Filled at compile time. The index goes through unsigned char because a negative char would
  // fall outside the array.
  static constexpr auto kDigits = [] {
    std::array<bool, 256> t{};
    for (char d = 'A'; d <= 'Z'; ++d) t[static_cast<unsigned char>(d)] = true;
    for (char d = 'a'; d <= 'z'; ++d) t[static_cast<unsigned char>(d)] = true;
    for (char d = '0'; d <= '9'; ++d) t[static_cast<unsigned char>(d)] = true;
    t['+'] = t['/'] = true;
    return t;
  }();
  return kDigits[static_cast<unsigned char>(c)];
}

// Standard alphabet, padded to whole groups of four; "=" only at the end of the last group.
bool IsBase64(std::string_view s) {
  // Line breaks are skipped: groups of four are read from the characters that remain.
  char g[4];
  // Characters held in g for the current group, 0 to 3 between rounds.
  size_t n = 0;
  bool ended = false;  // a group with padding has been read: nothing may follow
  for (char c : s) {
    if (c == '\r' || c == '\n') continue;
    // Comes after the line break test, so "QQ==" followed by a newline passes while "QQ==QQ==" is
    // refused.
    if (ended) return false;
    g[n++] = c;
    if (n < 4) continue;
    n = 0;
    if (!IsBase64Digit(g[0]) || !IsBase64Digit(g[1])) return false;
    // Two padding characters leave one byte in the group, one leaves two. "=" in the third place
    // therefore demands "=" in the fourth: "QQ==" passes, "QQ=A" does not.
    if (g[2] == '=') {
      if (g[3] != '=') return false;
      ended = true;
    } else if (!IsBase64Digit(g[2])) {
      return false;
    } else if (g[3] == '=') {
      ended = true;
    } else if (!IsBase64Digit(g[3])) {
      return false;
    }
  }
  // One to three leftover characters mean an incomplete group. Empty text counts as valid here, so
  // a caller that wants content must test for it first.
  return n == 0;
}

// Checks JSON without building a document; keeps the parser's message.
class JsonChecker : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Stays empty until parse_error fills it, or StringIsJSON does after an exception.
  std::string error;
  // Returning true tells the parser to go on. This and the other value callbacks drop what they
  // are given, so only the syntax is judged.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // The parser quotes the bytes it last read, which may end inside a character.
    error = ValidUtf8(ex.what());
    // Drop the library's "[json.exception.parse_error.101] " tag: users need the position.
    if (auto pos = error.find("] "); error.starts_with("[json.exception.") && pos != error.npos) {
      error.erase(0, pos + 2);
    }
    // Stops the parser and makes sax_parse return false.
    return false;
  }
};

// --- addresses ---

std::optional<std::array<uint8_t, 4>> ParseV4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    size_t n = 0;
    // At most four digits are read, which is enough to see that a part is too long and keeps value
    // below 10000, far from overflow.
    int value = 0;
    while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9') value = value * 10 + (s[n++] - '0');
    // "0" is a valid part but "01" is not, as a leading zero could be read as octal. s[0] is still
    // the part's first digit because the prefix is removed only afterwards.
    if (n == 0 || n > 3 || value > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    out[part] = static_cast<uint8_t>(value);
    s.remove_prefix(n);
  }
  // Anything after the fourth part, as in "1.2.3.4.5", refuses the text.
  if (!s.empty()) return std::nullopt;
  return out;
}

// Returns -1 for a character that is no hex digit, which ends the group loop in ParseV6.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups are written from the left as they are read, and gap remembers where "::" stood; at the
// end the bytes after the gap move to the right edge. "2001:db8::1" leaves gap 4 and len 6, so
// bytes 4 and 5 move to 14 and 15 and ten zeros fill the space.
std::optional<std::array<uint8_t, 16>> ParseV6(std::string_view s) {
  std::array<uint8_t, 16> out{};
  int len = 0, gap = -1;  // bytes written; where "::" stands
  if (s.starts_with("::")) {
    gap = 0;
    s.remove_prefix(2);
  }
  while (!s.empty()) {
    // Text remains although all 16 bytes are filled.
    if (len == 16) return std::nullopt;
    // An embedded IPv4 address ends the text and fills the last four bytes.
    if (auto dot = s.find('.'); dot != s.npos && s.find(':') == s.npos) {
      auto v4 = ParseV4(s);
      // Four bytes must still fit. Without "::" the final length test also demands exactly six
      // groups before the dotted part.
      if (!v4 || len > 12) return std::nullopt;
      std::copy(v4->begin(), v4->end(), out.begin() + len);
      len += 4;
      s = {};
      break;
    }
    size_t n = 0;
    int group = 0;
    while (n < s.size() && n < 5 && HexDigit(s[n]) >= 0) group = group * 16 + HexDigit(s[n++]);
    // The loop reads up to five digits so that a group of more than four is noticed. An empty
    // group is refused too, which covers ":::" and a single leading colon.
    if (n == 0 || n > 4) return std::nullopt;
    out[len++] = static_cast<uint8_t>(group >> 8);
    out[len++] = static_cast<uint8_t>(group);
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s.front() != ':') return std::nullopt;
    s.remove_prefix(1);
    if (s.starts_with(":")) {
      // A second "::" would leave it open how many zeros each one stands for.
      if (gap >= 0) return std::nullopt;
      gap = len;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;  // a trailing single colon
    }
  }
  if (gap < 0) {
    if (len != 16) return std::nullopt;
    return out;
  }
  if (len == 16) return std::nullopt;  // "::" must stand for at least one group
  const int shift = 16 - len;
  // The two ranges can overlap when few groups are missing, so the copy runs from the end. The
  // zeros must be filled in afterwards, since they overwrite the places the bytes came from.
  std::copy_backward(out.begin() + gap, out.begin() + len, out.begin() + 16);
  std::fill(out.begin() + gap, out.begin() + gap + shift, 0);
  return out;
}

}  // namespace

// --- helpers ---

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    const bool bad = r.value == kRuneError && r.width == 1;
    if (bad) {
      // A byte that is no valid UTF-8 is shown by its raw value, such as \xff, so the quoted text
      // is itself valid UTF-8.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
    } else if (r.value == '"' || r.value == '\\') {
      out += '\\';
      out += static_cast<char>(r.value);
    } else if (IsPrint(r.value)) {
      out.append(s.substr(i, r.width));
    } else {
      switch (r.value) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r.value < 0x20 || r.value == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(r.value));
          } else if (r.value < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(r.value));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(r.value));
          }
      }
    }
    i += r.width;
  }
  out += '"';
  return out;
}

// Counts characters rather than bytes: "é" is 1, and each invalid byte counts as one.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).width) ++n;
  return n;
}

namespace {

// A value place: the mark, the value's length in characters, ':', the byte length of the shown
// text, ':', the shown text. The lengths make it safe whatever the value holds.
constexpr char kPlaceMark = '\x1e';

// Reads decimal digits and the colon after them, leaving pos just past the colon: "12:ab" from 0
// gives 12 and pos 3. Without a digit or the colon there is no count.
std::optional<size_t> ReadCount(std::string_view s, size_t& pos) {
  size_t n = 0;
  const size_t start = pos;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') n = n * 10 + (s[pos++] - '0');
  if (pos == start || pos >= s.size() || s[pos] != ':') return std::nullopt;
  ++pos;
  return n;
}

}  // namespace

// The first number measures the value in characters, the second the shown text in bytes. "é" shown
// as itself is stored as the mark and "1:2:é"; the first number is for the reader of a secret, the
// second tells ShowValuePlaces how far to skip.
std::string ValuePlace(std::string_view value, std::string_view shown) {
  return fmt::format("{}{}:{}:{}", kPlaceMark, RuneCount(value), shown.size(), shown);
}

bool HasValuePlace(std::string_view message) {
  return message.find(kPlaceMark) != std::string_view::npos;
}

std::string ShowValuePlaces(std::string_view message, bool secret) {
  std::string out;
  for (size_t pos = 0; pos < message.size();) {
    const size_t mark = message.find(kPlaceMark, pos);
    out.append(message.substr(pos, mark == message.npos ? message.npos : mark - pos));
    if (mark == message.npos) break;
    size_t at = mark + 1;
    const auto runes = ReadCount(message, at);
    const auto bytes = runes ? ReadCount(message, at) : std::nullopt;
    // ReadCount leaves at no further than the message's end, so the subtraction cannot wrap,
    // whereas adding a huge count to at could.
    if (!bytes || *bytes > message.size() - at) {
      // Not a place this file wrote: the rest is dropped rather than shown half-read.
      if (!secret) out.append(message.substr(mark + 1));
      break;
    }
    if (secret) {
      out += fmt::format("(sensitive value of length {})", *runes);
    } else {
      out.append(message.substr(at, *bytes));
    }
    // Jumps over the shown text whole, so a mark byte inside a value is not taken for another
    // place.
    pos = at + *bytes;
  }
  return out;
}

std::string IpAddr::String() const {
  if (is_v4) return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
  std::array<unsigned, 8> g{};
  // Joins byte pairs into the eight 16-bit groups, high byte first.
  for (int i = 0; i < 8; ++i) g[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
  // An IPv4-mapped address keeps its dotted tail.
  if (std::all_of(g.begin(), g.begin() + 5, [](unsigned x) { return x == 0; }) && g[5] == 0xFFFF) {
    return fmt::format("::ffff:{}.{}.{}.{}", bytes[12], bytes[13], bytes[14], bytes[15]);
  }
  // The longest run of two or more zero groups (the first of equals) becomes "::".
  int best = -1, best_len = 1;
  // best_len starts at 1, so a lone zero group is never shortened, and the strict comparison keeps
  // the first of equal runs. After a run the scan resumes at its end, otherwise at the next group.
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // Skips the rest of the run; the loop's own increment takes the last step. For
      // 2001:db8:0:0:0:0:0:1, best is 2 and best_len 5, so i goes to 6 and then 7, giving
      // "2001:db8::1".
      i += best_len - 1;
      continue;
    }
    // No separator at the start or right after "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", g[i]);
  }
  return out;
}

std::optional<IpAddr> ParseIp(std::string_view s) {
  IpAddr a;
  if (s.find(':') == s.npos) {
    auto v4 = ParseV4(s);
    if (!v4) return std::nullopt;
    std::copy(v4->begin(), v4->end(), a.bytes.begin());
    a.is_v4 = true;
    return a;
  }
  auto v6 = ParseV6(s);  // a zone ("%eth0") is no hex digit, so it is refused here
  if (!v6) return std::nullopt;
  a.bytes = *v6;
  return a;
}

std::string IpNetwork::NetworkString() const {
  return fmt::format("{}/{}", network.String(), prefix);
}

std::optional<IpNetwork> ParseCidr(std::string_view s) {
  const auto slash = s.find('/');
  if (slash == s.npos) return std::nullopt;
  auto ip = ParseIp(s.substr(0, slash));
  const std::string_view bits = s.substr(slash + 1);
  if (!ip || bits.empty() || bits.size() > 3 ||
      !std::all_of(bits.begin(), bits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // No more than three digits got this far, so the sum stays below 1000; the comparison with
  // BitLen then sets the limit for the address family.
  int prefix = 0;
  for (char c : bits) prefix = prefix * 10 + (c - '0');
  if (prefix > ip->BitLen()) return std::nullopt;
  // Both addresses start as the one given; the loop clears host bits only in network, so the first
  // keeps them.
  IpNetwork n{*ip, *ip, prefix};
  const int nbytes = ip->BitLen() / 8;
  for (int i = 0; i < nbytes; ++i) {
    // How many leading bits of byte i belong to the prefix. With /20, byte 2 keeps 4: 0xFF00 >> 4
    // cut to eight bits is 0xF0, which turns 47 into 32. Whole bytes give 0xFF, bytes past the
    // prefix 0.
    const int keep = std::clamp(prefix - 8 * i, 0, 8);
    n.network.bytes[i] &= static_cast<uint8_t>(0xFF00 >> keep);
  }
  return n;
}

// --- string validators ---

ValidateFunc StringInSlice(std::vector<std::string> valid, bool ignore_case) {
  return StringValidator(
      [valid = std::move(valid), ignore_case](std::string_view s, std::string_view key) {
        for (const auto& v : valid) {
          if (ignore_case ? EqualsAsciiFold(v, s) : v == s) return ValidateResult{};
        }
        return Error(fmt::format("expected {} to be one of {}, got {}", key, JoinValues(valid),
                                 ValuePlace(s)));
      });
}

namespace {

// A pattern compiled when it first validates a value: the provider declares every type's
// patterns when the process starts, and most processes validate none of them.
class LazyRegex {
 public:
  explicit LazyRegex(std::string_view pattern) : pattern_(pattern) {}
  const RE2& Get() const {
    // Validators may run on several threads and share this object, so call_once lets one of them
    // compile while the others wait. Quiet keeps RE2 from logging a bad pattern, which StringMatch
    // reports itself.
    std::call_once(once_, [this] { re_.emplace(pattern_, RE2::Quiet); });
    return *re_;
  }

 private:
  // An owned copy, because the pattern passed in is only a view and is not used until the first
  // Get.
  std::string pattern_;
  mutable std::once_flag once_;
  mutable std::optional<RE2> re_;
};

}  // namespace

ValidateFunc StringMatch(std::string_view pattern, std::string message) {
  // std::function needs a copyable closure, and a once_flag cannot be copied. The shared pointer
  // solves that and lets copies of the validator use one compiled pattern.
  auto lazy = std::make_shared<const LazyRegex>(pattern);
  return StringValidator(
      [lazy, message = std::move(message)](std::string_view s, std::string_view key) {
        const RE2* re = &lazy->Get();
        // Since compilation is delayed, a malformed pattern shows up here as an error on the
        // attribute, not when the schema is declared.
        if (!re->ok()) {
          return Error(fmt::format("invalid regular expression {} for {}: {}", Quote(re->pattern()),
                                   key, re->error()));
        }
        // Matches anywhere in the value; a pattern meant for the whole text must carry its own ^
        // and $.
        if (RE2::PartialMatch(s, *re)) return ValidateResult{};
        // A message given by the schema replaces the default one, and then neither the pattern nor
        // the value is shown.
        if (!message.empty()) return Error(fmt::format("invalid value for {} ({})", key, message));
        return Error(fmt::format("expected value of {} to match regular expression {}, got {}", key,
                                 Quote(re->pattern()), ValuePlace(s)));
      });
}

ValidateFunc StringLenBetween(int64_t min, int64_t max) {
  return StringValidator([=](std::string_view s, std::string_view key) {
    // Length in bytes, both limits included: "é" counts as 2.
    const auto n = static_cast<int64_t>(s.size());
    if (n >= min && n <= max) return ValidateResult{};
    return Error(fmt::format("expected length of {} to be in the range ({} - {}), got {}", key, min,
                             max, ValuePlace(s)));
  });
}

ValidateFunc StringIsBase64() {
  // Written out instead of using StringValidator because its type error puts the key in quotes.
  return [](const cty::Value& v, std::string_view key) -> ValidateResult {
    if (Unchecked(v)) return {};
    if (!IsString(v)) return Error(fmt::format("expected type of {} to be string", Quote(key)));
    const std::string_view s = v.AsString();
    // Must precede IsBase64, which accepts empty text.
    if (s.empty()) {
      return Error(
          fmt::format("expected {} to not be an empty string, got {}", Quote(key), ValuePlace(s)));
    }
    if (!IsBase64(s)) {
      return Error(
          fmt::format("expected {} to be a base64 string, got {}", Quote(key), ValuePlace(s)));
    }
    return {};
  };
}

ValidateFunc StringIsJSON() {
  return StringValidator([](std::string_view s, std::string_view key) {
    // Empty text passes, although the parser would refuse it.
    if (s.empty()) return ValidateResult{};
    JsonChecker checker;
    try {
      // On bad syntax the checker's parse_error has already stored the reason. That reason becomes
      // the shown text of the value place, while the length a secret shows is still that of the
      // whole value.
      if (nlohmann::json::sax_parse(s, &checker)) return ValidateResult{};
    } catch (const std::exception& e) {
      checker.error = ValidUtf8(e.what());
    }
    // The parser's words quote the text it stopped at.
    return Error(
        fmt::format("{} contains an invalid JSON: {}", Quote(key), ValuePlace(s, checker.error)));
  });
}

ValidateFunc IsCIDR() {
  return StringValidator([](std::string_view s, std::string_view key) {
    if (ParseCidr(s)) return ValidateResult{};
    return Error(fmt::format("expected {} to be a valid CIDR, got {}", key, ValuePlace(s)));
  });
}

ValidateFunc IsIPAddress() {
  return StringValidator([](std::string_view s, std::string_view key) {
    if (ParseIp(s)) return ValidateResult{};
    return Error(fmt::format("expected {} to be a valid IP address, got {}", key, ValuePlace(s)));
  });
}

// --- integer validators ---

ValidateFunc IntBetween(int64_t min, int64_t max) {
  return IntValidator([=](int64_t n, std::string_view key) {
    // Both limits are included; with min above max no value passes.
    if (n >= min && n <= max) return ValidateResult{};
    // Numbers go through ValuePlace as text, so a secret 42 is shown as a value of length 2.
    return Error(fmt::format("expected {} to be in the range ({} - {}), got {}", key, min, max,
                             ValuePlace(std::to_string(n))));
  });
}

ValidateFunc IntAtLeast(int64_t min) {
  return IntValidator([=](int64_t n, std::string_view key) {
    if (n >= min) return ValidateResult{};
    return Error(fmt::format("expected {} to be at least ({}), got {}", key, min,
                             ValuePlace(std::to_string(n))));
  });
}

ValidateFunc IntInSlice(std::vector<int64_t> valid) {
  return IntValidator([valid = std::move(valid)](int64_t n, std::string_view key) {
    if (std::find(valid.begin(), valid.end(), n) != valid.end()) return ValidateResult{};
    return Error(fmt::format("expected {} to be one of {}, got {}", key, JoinValues(valid),
                             ValuePlace(std::to_string(n))));
  });
}

ValidateFunc IntDivisibleBy(int64_t divisor) {
  return IntValidator([=](int64_t n, std::string_view key) {
    // No remainder by zero; -1 divides everything (and n % -1 can overflow).
    const bool divisible = divisor == -1 || (divisor != 0 && n % divisor == 0);
    if (divisible) return ValidateResult{};
    return Error(fmt::format("expected {} to be divisible by {}, got {}", key, divisor,
                             ValuePlace(std::to_string(n))));
  });
}

// Runs the validators in order and gathers what each reports, without stopping at the first error,
// so users see all problems of a value at once. An empty list accepts everything.
ValidateFunc All(std::vector<ValidateFunc> validators) {
  return [validators = std::move(validators)](const cty::Value& v, std::string_view key) {
    ValidateResult all;
    for (const auto& f : validators) {
      // Calling an empty std::function would throw, so an unset entry is passed over.
      if (!f) continue;
      auto r = f(v, key);
      all.warnings.insert(all.warnings.end(), r.warnings.begin(), r.warnings.end());
      all.errors.insert(all.errors.end(), r.errors.begin(), r.errors.end());
    }
    return all;
  };
}

}  // namespace skelvane::schema
