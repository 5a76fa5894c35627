// Ready-made attribute validators, with the messages users know from them, and the small text and
// address helpers they share with a provider's own validators.
//
// All of them are of the key-and-value kind: they name the attribute by its key in their
// messages. Validators receive known, non-null values; anything else passes unchecked (it is
// checked once it is known).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validation.h"

namespace skelvane::schema {

// --- strings ---
// The value is one of `valid` (ASCII letters compared without case when `ignore_case`).
ValidateFunc StringInSlice(std::vector<std::string> valid, bool ignore_case = false);
// The regular expression (RE2 syntax, unanchored) matches the value. With a `message` a mismatch
// reports "invalid value for <key> (<message>)". A pattern that does not compile makes every
// check fail with a message that says so, rather than failing at start-up.
ValidateFunc StringMatch(std::string_view pattern, std::string message = {});
// Length in bytes within [min, max].
ValidateFunc StringLenBetween(int64_t min, int64_t max);
// Not empty and standard, padded base64 (line breaks ignored).
ValidateFunc StringIsBase64();
// Empty, or text that parses as JSON.
ValidateFunc StringIsJSON();
// An address with a prefix length ("10.0.0.1/16" passes: host bits are allowed).
ValidateFunc IsCIDR();
// A single IPv4 or IPv6 address without a zone.
ValidateFunc IsIPAddress();

// --- integers ---
ValidateFunc IntBetween(int64_t min, int64_t max);
ValidateFunc IntAtLeast(int64_t min);
ValidateFunc IntInSlice(std::vector<int64_t> valid);
ValidateFunc IntDivisibleBy(int64_t divisor);

// --- combination ---
// Runs every validator in order and reports all their warnings and errors together.
ValidateFunc All(std::vector<ValidateFunc> validators);

// --- helpers shared with provider validators ---

// `s` as a double-quoted literal with escapes: quotes and backslashes escaped, printable
// characters kept, control and other non-printable characters and invalid UTF-8 bytes as \n, \t,
// \xHH, \uHHHH or \UHHHHHHHH.
std::string Quote(std::string_view s);
// Characters (Unicode code points); every byte that starts no valid UTF-8 sequence counts as one.
size_t RuneCount(std::string_view s);

// An IPv4 (4 bytes) or IPv6 (16 bytes) address.
struct IpAddr {
  std::array<uint8_t, 16> bytes{};
  bool is_v4 = false;

  int BitLen() const { return is_v4 ? 32 : 128; }
  // Dotted decimal, or the canonical IPv6 text (lower case, longest zero run shortened).
  std::string String() const;
  friend bool operator==(const IpAddr&, const IpAddr&) = default;
};

// Dotted decimal (four decimal parts, no leading zeros) or IPv6 text; a zone is refused.
std::optional<IpAddr> ParseIp(std::string_view s);

struct IpNetwork {
  IpAddr ip;       // the address as written
  IpAddr network;  // the address with its host bits cleared
  int prefix = 0;

  // "<network>/<prefix>".
  std::string NetworkString() const;
};

// "<address>/<prefix length>".
std::optional<IpNetwork> ParseCidr(std::string_view s);

}  // namespace skelvane::schema
