#include <chrono>
#include <string>
#include <string_view>

#include "framework/schema/validators.h"
#include "provider/skelvane/resources/computing/keypair/keypair.h"
#include "provider/skelvane/validator/validator.h"

namespace skelvane::provider::keypair {
namespace {

// Length in bytes of the white-space character at the front of `s` (UTF-8), or 0.
size_t LeadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // U+0085 and U+00A0.
  if (c == 0xC2 && s.size() >= 2 && (s[1] == '\x85' || s[1] == '\xA0')) return 2;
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
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (LeadingSpace(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

// The public key as kept in the state: the configured text without white space around it, so
// that a key pasted with its final line break plans no change against the stored one.
std::string TrimmedPublicKey(const cty::Value& v) {
  if (v.IsNull() || !v.IsKnown() || v.type().kind() != cty::Kind::kString) return "";
  std::string_view s = v.AsString();
  while (size_t n = LeadingSpace(s)) s.remove_prefix(n);
  while (size_t n = TrailingSpace(s)) s.remove_suffix(n);
  return std::string(s);
}

}  // namespace

schema::SchemaMap newSchema() {
  schema::SchemaMap m;

  schema::Schema key_name = schema::String();
  key_name.required = true;
  key_name.force_new = true;
  key_name.description = "The name for the key pair.";
  key_name.validate_func = schema::All({
      schema::StringLenBetween(6, 32),
      schema::StringMatch("^[0-9a-zA-Z]+$",
                          "Enter the key_name within 6-32 characters [0-9a-zA-Z]."),
  });
  m.emplace("key_name", std::move(key_name));

  schema::Schema public_key = schema::String();
  public_key.required = true;
  public_key.force_new = true;
  public_key.description = "The public key material.";
  public_key.validate_func = schema::StringIsBase64();
  public_key.state_func = TrimmedPublicKey;
  m.emplace("public_key", std::move(public_key));

  schema::Schema description = schema::String();
  description.optional = true;
  description.description = "The key pair description.";
  description.validate_diag_func = validator::StringRuneCountBetween(0, 40);
  m.emplace("description", std::move(description));

  schema::Schema fingerprint = schema::String();
  fingerprint.computed = true;
  fingerprint.description = "The MD5 public key fingerprint.";
  m.emplace("fingerprint", std::move(fingerprint));

  return m;
}

schema::Resource New() {
  schema::Resource r;
  r.description = "Upload and register the specified SSH public key.";
  r.schema = newSchema();
  r.create = create;
  r.read = read;
  r.update = update;
  r.del = del;
  r.importer = schema::ImportPassthrough();
  r.timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)};
  return r;
}

}  // namespace skelvane::provider::keypair
