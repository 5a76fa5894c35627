#include "sdk/runtime/log_mask.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "sdk/runtime/form.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk {
namespace {

// The fields a signed request carries its secrets in, by the name that ends the field's name:
// "Signature" is also "X-Amz-Signature", "AccessKeyId" also "UlmixAccessKeyId" and "Credential"
// also "X-Amz-Credential" (whose value is masked to its scope's first "/", the access key).
// The secret headers' whole values are secrets: session tokens, and the encryption keys a caller
// hands the storage service for its objects (a presigned URL carries them as query parameters).
struct SigningField {
  std::string_view name;
  bool header;    // a header whose whole value is secret ("name: value" counts as well)
  bool to_scope;  // the value ends at the scope's first "/"
};
constexpr std::array<SigningField, 6> kSigningFields = {{
    {"Signature", false, false},
    {"AccessKeyId", false, false},
    {"Credential", false, true},
    {"X-Amz-Security-Token", true, false},
    {"X-Amz-Server-Side-Encryption-Customer-Key", true, false},
    {"X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key", true, false},
}};

bool SecretHeader(std::string_view name) {
  return std::any_of(kSigningFields.begin(), kSigningFields.end(),
                     [&](const SigningField& f) { return f.header && EqualFold(name, f.name); });
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the value of a field that starts at `from` ends: at a separator of a query, a header's
// fields or a text around it, a quote or markup (the value of a quoted field or one inside an
// element), or an escape (a JSON string's "\"" or "\u0026"); a credential at its scope's "/".
std::size_t ValueEnd(std::string_view text, std::size_t from, bool to_scope) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&' || c == ',' || c == ';' || c == '"' || c == '\'' || c == '<' || c == '>' ||
        c == '\\' || IsBlank(c)) {
      return i;
    }
    if (to_scope && (c == '/' || (c == '%' && i + 2 < text.size() && text[i + 1] == '2' &&
                                  (text[i + 2] == 'F' || text[i + 2] == 'f')))) {
      return i;
    }
  }
  return text.size();
}

// The field whose name ends at `end` (case aside), or null. A field of a secret header may be
// written "name: value" (`colon`); every field may be a JSON key (`quoted`).
constexpr char FoldByte(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The last two bytes of each field's name, in lower case, as one number: most separators follow
// a name that no field's name ends like, which one comparison each tells.
constexpr unsigned LastTwo(char before_last, char last) {
  return static_cast<unsigned char>(FoldByte(before_last)) << 8 |
         static_cast<unsigned char>(FoldByte(last));
}
constexpr auto kLastTwo = [] {
  std::array<unsigned, kSigningFields.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string_view n = kSigningFields[i].name;
    out[i] = LastTwo(n[n.size() - 2], n.back());
  }
  return out;
}();

const SigningField* FieldEndingAt(std::string_view text, std::size_t end, bool colon, bool quoted) {
  if (end < 2) return nullptr;
  const unsigned last_two = LastTwo(text[end - 2], text[end - 1]);
  for (std::size_t i = 0; i < kSigningFields.size(); ++i) {
    const SigningField& f = kSigningFields[i];
    if (kLastTwo[i] != last_two || (colon && !f.header && !quoted) || end < f.name.size()) {
      continue;
    }
    std::size_t k = 3;
    while (k <= f.name.size() && FoldByte(text[end - k]) == FoldByte(f.name[f.name.size() - k]))
      ++k;
    if (k > f.name.size()) return &f;
  }
  return nullptr;
}

}  // namespace

namespace {

// Calls `found(from, to)` for the value of every signing field of `text`, in order; a value ends
// where ValueEnd ends it, and none is empty.
template <class Found>
void ForEachSigningValue(std::string_view text, const Found& found) {
  // The next "=" and ":" are each searched for again only once passed (find_first_of tries
  // each byte against the set, several times slower).
  std::size_t eq = text.find('='), colon_at = text.find(':');
  for (std::size_t sep = std::min(eq, colon_at); sep != std::string_view::npos;
       sep = std::min(eq, colon_at)) {
    if (eq <= sep) eq = text.find('=', sep + 1);
    if (colon_at <= sep) colon_at = text.find(':', sep + 1);
    // A JSON key ("Signature": or, quoted again, \"Signature\":) ends before its quote.
    std::size_t end = sep;
    const bool quoted = end > 0 && text[end - 1] == '"';
    if (quoted) end -= end > 1 && text[end - 2] == '\\' ? 2 : 1;
    const bool colon = text[sep] == ':';
    const SigningField* field = FieldEndingAt(text, end, colon, quoted);
    if (!field) continue;
    std::size_t from = sep + 1;
    while ((colon || quoted) && from < text.size() && text[from] == ' ') ++from;
    if (quoted && text.substr(from).starts_with("\\\"")) {
      from += 2;
    } else if (quoted && from < text.size() && text[from] == '"') {
      ++from;
    }
    const std::size_t value_end = ValueEnd(text, from, field->to_scope);
    if (value_end == from) continue;
    found(from, value_end);
    if (eq < value_end) eq = text.find('=', value_end);
    if (colon_at < value_end) colon_at = text.find(':', value_end);
  }
}

}  // namespace

std::string MaskSigningFields(std::string_view text) {
  std::string out;
  std::size_t done = 0;  // text before it is in `out`
  ForEachSigningValue(text, [&](std::size_t from, std::size_t to) {
    out.append(text.substr(done, from - done)).append(kMask);
    done = to;
  });
  if (done == 0) return std::string(text);
  out.append(text.substr(done));
  return out;
}

std::vector<std::string> SigningFieldValues(std::string_view text) {
  std::vector<std::string> out;
  ForEachSigningValue(text, [&](std::size_t from, std::size_t to) {
    out.emplace_back(text.substr(from, to - from));
  });
  return out;
}

std::string MaskHeaderValue(std::string_view name, std::string_view value) {
  if (SecretHeader(name)) return std::string(kMask);
  if (!EqualFold(name, "Authorization") && !EqualFold(name, "X-Ulmix-Authorization")) {
    return std::string(value);
  }
  return MaskSigningFields(value);
}

// ---- values a text may quote

namespace {

// A byte that a page, a log or an advice may fold into a line end or a single space.
bool IsFoldable(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7f;
}

std::size_t SkipFoldable(std::string_view s, std::size_t i) {
  while (i < s.size() && IsFoldable(s[i])) ++i;
  return i;
}

// One step of reading `value` at `j` against `text` at `i` (both within their texts), a run of
// blanks against any run of blanks: advances both, false where they differ.
bool StepAlike(std::string_view text, std::size_t& i, std::string_view value, std::size_t& j) {
  if (!IsFoldable(value[j])) return text[i++] == value[j++];
  if (!IsFoldable(text[i])) return false;
  i = SkipFoldable(text, i);
  j = SkipFoldable(value, j);
  return true;
}

// Where `value` (its runs of blanks taken as any run of blanks) ends when it starts at `at` of
// `text`, or npos.
std::size_t FoldedMatchEnd(std::string_view text, std::size_t at, std::string_view value) {
  std::size_t i = at;
  for (std::size_t j = 0; j < value.size();) {
    if (i >= text.size() || !StepAlike(text, i, value, j)) return std::string_view::npos;
  }
  return i;
}

// `value` without the blanks at its ends (they tell nothing of it).
std::string_view Trimmed(std::string_view value) {
  std::size_t b = 0, e = value.size();
  while (b < e && IsFoldable(value[b])) ++b;
  while (e > b && IsFoldable(value[e - 1])) --e;
  return value.substr(b, e - b);
}

// Calls `found(begin, end)` for every place of `value` in `text` (ValuePlaces' rule), by start;
// stops when it returns false.
template <class Found>
void ForEachPlace(std::string_view text, std::string_view value, const Found& found) {
  if (value.empty()) return;
  const auto as_written = [&] {
    for (auto at = text.find(value); at != std::string_view::npos; at = text.find(value, at + 1)) {
      if (!found(at, at + value.size())) return false;
    }
    return true;
  };
  // Most values hold no blank: one plain search each (this runs for every text of every body).
  bool folds = false;
  for (const char c : value) folds |= IsFoldable(c);
  if (!folds) {
    as_written();
    return;
  }
  // With its blanks folded, which finds it as written too; as written only for the blanks at its
  // ends, which go where they stand.
  const std::string_view core = Trimmed(value);
  if (core.size() != value.size() && !as_written()) return;
  if (core.empty()) return;
  const std::string_view first =
      core.substr(0, std::find_if(core.begin(), core.end(), IsFoldable) - core.begin());
  for (auto at = text.find(first); at != std::string_view::npos; at = text.find(first, at + 1)) {
    if (const std::size_t end = FoldedMatchEnd(text, at, core);
        end != std::string_view::npos && !found(at, end)) {
      return;
    }
  }
}

}  // namespace

namespace {

// The bytes a short text holds: a value whose first byte (or first byte that is no blank) it
// lacks stands nowhere in it, which one look tells. The masks ask after every value in each text
// of a body, most of them a few words long, where a search costs far more than the look.
class BytesHeld {
 public:
  explicit BytesHeld(std::string_view text) : every_(text.size() > kShort) {
    if (every_) return;
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      bits_[u >> 6] |= std::uint64_t{1} << (u & 63);
    }
  }
  bool MayHold(std::string_view value) const {
    if (every_ || value.empty()) return true;
    const std::size_t lead = SkipFoldable(value, 0);
    return Has(value[0]) || (lead < value.size() && Has(value[lead]));
  }

 private:
  static constexpr std::size_t kShort = 512;
  bool Has(char c) const {
    const auto u = static_cast<unsigned char>(c);
    return (bits_[u >> 6] >> (u & 63)) & 1;
  }
  bool every_;
  std::uint64_t bits_[4] = {};
};

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> ValuePlaces(std::string_view text,
                                                             std::span<const std::string> values) {
  std::vector<std::pair<std::size_t, std::size_t>> places;
  const BytesHeld held(text);
  for (const std::string& value : values) {
    if (!held.MayHold(value)) continue;
    ForEachPlace(text, value, [&](std::size_t begin, std::size_t end) {
      places.emplace_back(begin, end);
      return true;
    });
  }
  if (!std::is_sorted(places.begin(), places.end())) std::sort(places.begin(), places.end());
  return places;
}

bool HoldsValue(std::string_view text, std::span<const std::string> values) {
  const BytesHeld bytes(text);
  return std::any_of(values.begin(), values.end(), [&](const std::string& value) {
    bool held = false;
    if (bytes.MayHold(value)) {
      ForEachPlace(text, value, [&](std::size_t, std::size_t) { return !(held = true); });
    }
    return held;
  });
}

std::string WriteMasked(std::string_view text,
                        std::span<const std::pair<std::size_t, std::size_t>> places) {
  if (places.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < places.size();) {
    const std::size_t begin = places[i].first;
    std::size_t end = places[i].second;
    for (++i; i < places.size() && places[i].first < end; ++i) {
      end = std::max(end, places[i].second);
    }
    out.append(text.substr(pos, begin - pos));
    out.append(kMask);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string MaskValuesWritten(std::string_view text, std::span<const std::string> values) {
  return WriteMasked(text, ValuePlaces(text, values));
}

std::size_t EndBegins(std::string_view text, std::string_view value) {
  if (value.empty() || text.empty()) return 0;
  const bool folds = std::any_of(value.begin(), value.end(), IsFoldable);
  if (!folds) {
    for (std::size_t k = std::min(value.size() - 1, text.size()); k > 0; --k) {
      if (text.ends_with(value.substr(0, k))) return k;
    }
    return 0;
  }
  // The earliest start from which the rest of the text reads as a beginning of the value.
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::size_t i = at, j = 0;
    bool ok = true;
    // The whole value with more after it is no cut.
    while (ok && i < text.size()) ok = j < value.size() && StepAlike(text, i, value, j);
    if (ok && j < value.size()) return text.size() - at;
  }
  return 0;
}

std::size_t StartEnds(std::string_view text, std::string_view value) {
  if (value.empty() || text.empty()) return 0;
  const bool folds = std::any_of(value.begin(), value.end(), IsFoldable);
  if (!folds) {
    for (std::size_t k = std::min(value.size() - 1, text.size()); k > 0; --k) {
      if (text.starts_with(value.substr(value.size() - k))) return k;
    }
    return 0;
  }
  // The longest end of the value (not all of it) that the text starts with.
  for (std::size_t from = 1; from < value.size(); ++from) {
    std::size_t i = 0, j = from;
    bool ok = true;
    while (ok && j < value.size()) ok = i < text.size() && StepAlike(text, i, value, j);
    if (ok) return i;
  }
  return 0;
}

std::vector<std::string> PercentSpellings(std::string_view value) {
  std::string upper = form::Escape(value);
  if (upper == value) return {};
  std::string lower = upper;
  for (std::size_t p = lower.find('%'); p != std::string::npos; p = lower.find('%', p + 1)) {
    for (std::size_t k = p + 1; k < lower.size() && k < p + 3; ++k) {
      if (lower[k] >= 'A' && lower[k] <= 'F') lower[k] = static_cast<char>(lower[k] - 'A' + 'a');
    }
  }
  return {std::move(upper), std::move(lower)};
}

// ---- the proxy's user information

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the scheme of `setting` ends: past the "://" that follows a scheme's name at its start (a
// letter, then letters, digits, "+", "-" and "."); 0 where it starts with none. A "://" further on
// ("//u:p@host/http://x", "u:p@host/?to=https://x") is the path's or the query's, and a setting
// without a scheme of its own is read from its start.
std::size_t SchemeEnd(std::string_view setting) {
  const std::size_t colon = setting.find("://");
  if (colon == std::string_view::npos || colon == 0 || !IsAsciiLetter(setting[0])) return 0;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = setting[i];
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return colon + 3;
}

// Where the authority of `setting` starts (after its scheme's "://", else at its start) and
// where it ends: at the first "/", "?" or "#" after it, else at the setting's end.
std::pair<std::size_t, std::size_t> AuthorityAt(std::string_view setting) {
  const std::size_t start = SchemeEnd(setting);
  return {start, std::min(setting.find_first_of("/?#", start), setting.size())};
}

// Where the user information of `setting` starts, and where the "@" that ends it stands; nullopt
// without one. It ends at the setting's last "@": within the authority, that is where a URL's
// user information ends; after it, the setting holds an "@", "/", "?" or "#" left unescaped in a
// user name or password (an e-mail-style user name, a password with a "/"), and however a
// transport reads it, no part of it before that "@" can be told safe to show.
std::optional<std::pair<std::size_t, std::size_t>> UserInfoAt(std::string_view setting) {
  const std::size_t start = AuthorityAt(setting).first;
  const std::size_t last = setting.rfind('@');
  if (last == std::string_view::npos || last < start) return std::nullopt;
  return std::pair(start, last);
}

// The texts that may hide user information in every proxy setting of the environment, as set and
// %-decoded: from the authority's start to each "@" after it (the longest is the user
// information; a shorter one is what a reader that ends the user information at that "@" takes
// for it).
std::vector<std::string> ProxyUserInfos() {
  std::vector<std::string> out;
  const auto add = [&](std::string_view user) {
    if (user.empty()) return;
    for (std::string v : {std::string(user), PercentDecode(user).value_or(std::string(user))}) {
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
    }
  };
  for (const char* name : kProxyVariables) {
    const char* set = std::getenv(name);
    if (set == nullptr) continue;
    const std::string_view setting = set;
    const std::size_t start = AuthorityAt(setting).first;
    for (std::size_t at = setting.find('@', start); at != std::string_view::npos;
         at = setting.find('@', at + 1)) {
      add(setting.substr(start, at - start));
    }
  }
  return out;
}

}  // namespace

std::string_view ProxyUserInfo(std::string_view setting) {
  const auto at = UserInfoAt(setting);
  return at ? setting.substr(at->first, at->second - at->first) : std::string_view();
}

void AddCredential(std::vector<std::string>& values, std::string_view value) {
  if (value.size() < kMinCredentialBytes) return;
  std::vector<std::string> spellings = PercentSpellings(value);
  spellings.emplace_back(value);
  for (std::string& spelled : spellings) {
    if (std::find(values.begin(), values.end(), spelled) == values.end()) {
      values.push_back(std::move(spelled));
    }
  }
}

std::vector<std::string> ProxyCredentials() {
  std::vector<std::string> out;
  const auto add = [&](std::string_view v) { AddCredential(out, v); };
  for (const std::string& user : ProxyUserInfos()) {
    add(user);
    // The password follows the user name's ":"; a setting read from its start ("http:/u:p@h")
    // may hold another ":" before it.
    for (std::size_t colon = user.find(':'); colon != std::string::npos;
         colon = user.find(':', colon + 1)) {
      add(std::string_view(user).substr(colon + 1));
    }
  }
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

std::string MaskProxyCredentials(std::string_view text) {
  const std::vector<std::string> users = ProxyUserInfos();
  if (users.empty()) return std::string(text);
  std::string out = MaskValuesWritten(text, ProxyCredentials());
  // A user part too short to hide wherever it stands is hidden where a URL holds it, before its
  // "@".
  for (const std::string& user : users) {
    if (user.size() >= kMinCredentialBytes) continue;
    const std::string with_at = user + "@";
    for (std::size_t p = out.find(with_at); p != std::string::npos;
         p = out.find(with_at, p + kMask.size() + 1)) {
      out.replace(p, user.size(), kMask);
    }
  }
  return out;
}

}  // namespace skelvane::sdk
