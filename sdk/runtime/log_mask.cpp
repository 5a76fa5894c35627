#include "sdk/runtime/log_mask.h"

#include <algorithm>
#include <array>

#include "sdk/runtime/strings.h"

namespace skelvane::sdk {
namespace {

constexpr std::string_view kMask = "****";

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

std::string MaskSigningFields(std::string_view text) {
  std::string out;
  std::size_t done = 0;  // text before it is in `out`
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
    out.append(text.substr(done, from - done)).append(kMask);
    done = value_end;
    if (eq < done) eq = text.find('=', done);
    if (colon_at < done) colon_at = text.find(':', done);
  }
  if (done == 0) return std::string(text);
  out.append(text.substr(done));
  return out;
}

std::string MaskHeaderValue(std::string_view name, std::string_view value) {
  if (SecretHeader(name)) return std::string(kMask);
  if (!EqualFold(name, "Authorization") && !EqualFold(name, "X-Ulmix-Authorization")) {
    return std::string(value);
  }
  return MaskSigningFields(value);
}

}  // namespace skelvane::sdk
