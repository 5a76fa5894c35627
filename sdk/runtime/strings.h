// Small text helpers of the runtime (internal to sdk/).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skelvane::sdk {

// A text of an answer as an error quotes it: whole up to kQuotedBytes, a longer one cut there
// (at a character's start) and ended with "...", so that a huge value makes no huge error. No
// value a decoder can take is that long.
inline constexpr std::size_t kQuotedBytes = 256;
std::string Quoted(std::string_view text);

// ASCII case-insensitive equality.
bool EqualFold(std::string_view a, std::string_view b);
std::string ToLower(std::string_view s);
// Decodes "%XX" escapes (a "+" stays a "+"); nullopt on a malformed escape.
std::optional<std::string> PercentDecode(std::string_view s);
// Escapes a path: letters, digits and "/-_.~" stay, every other byte "%XX".
std::string EscapePathDefault(std::string_view path);
// Standard Base64 with padding.
std::string Base64Encode(std::string_view bytes);
// HMAC-SHA256 of `data` keyed with `key` (32 raw bytes).
std::string HmacSha256(std::string_view key, std::string_view data);
// The same over text given in pieces, for a signer that hashes a text it never joins.
class HmacSha256Stream {
 public:
  explicit HmacSha256Stream(std::string_view key);
  ~HmacSha256Stream();  // wipes the keyed state
  HmacSha256Stream(const HmacSha256Stream&) = delete;
  HmacSha256Stream& operator=(const HmacSha256Stream&) = delete;

  void Update(std::string_view data);
  // The 32 raw bytes; the stream is spent.
  std::string Final();

 private:
  // Two SHA256_CTX values (the inner and the outer hash), kept opaque here.
  static constexpr std::size_t kStateSize = 112;
  alignas(8) unsigned char inner_[kStateSize];
  alignas(8) unsigned char outer_[kStateSize];
};
std::string Sha256(std::string_view data);
std::string HexEncode(std::string_view bytes);
// A random version-4 UUID in text form; nullopt when the random source fails.
std::optional<std::string> NewUUIDv4();

}  // namespace skelvane::sdk

#include <typeinfo>

namespace skelvane::sdk {
// Readable name of a type for "%T" texts, with a leading "*" as for a pointer ("*ns::Signer").
std::string TypeNameOf(const std::type_info& type);
}  // namespace skelvane::sdk
