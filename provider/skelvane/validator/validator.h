// The provider's own attribute validators (value-and-path kind), beside the framework's
// ready-made ones: lengths in characters, network CIDR blocks, single IP addresses, any-of and
// host labels; and the generic text helpers that schemas share (the white-space trimmer).
//
// Each returns error diagnostics whose summary is the message; the framework attaches the
// attribute's path. They keep no state and may run on many threads at once. Unknown and null
// values pass: they are checked once known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validation.h"

namespace skelvane::provider::validator {

// A string whose length in characters (Unicode code points, not bytes) is within [min, max].
schema::ValidateDiagFunc StringRuneCountBetween(int64_t min, int64_t max);

// A CIDR block written as its own network address ("10.0.0.0/16", not "10.0.0.1/16").
schema::Diagnostics CIDRNetworkAddress(const cty::Value& value, const cty::Path& path);

// A single IPv4 or IPv6 address, without a prefix length or a zone.
schema::Diagnostics IPAddress(const cty::Value& value, const cty::Path& path);

// Passes as soon as one validator passes (trying them in order); otherwise returns the
// diagnostics of all of them, in order.
schema::ValidateDiagFunc Any(std::vector<schema::ValidateDiagFunc> validators);

// A text that can stand as one label of a host name: at most 63 letters, digits and hyphens,
// not beginning or ending with a hyphen; or the empty text (a setting left unset).
bool IsHostLabel(std::string_view s);
// The error text for a setting that is no host label ("region", the value).
std::string HostLabelMessage(std::string_view name, std::string_view value);
// IsHostLabel as a validator: a value that goes into a host name (a region) can't redirect a
// signed request to another host ("x@host:port/").
schema::Diagnostics HostLabel(const cty::Value& value, const cty::Path& path);

// `s` without white space at either end (ASCII and Unicode white space, as UTF-8).
std::string_view TrimSpace(std::string_view s);
// A state function: the text of a string without white space around it; a value that is no
// known string maps to the empty text.
std::string TrimmedString(const cty::Value& value);

// A decimal integer with at most one sign ("80", "+80", "-1"; not "+-80" or " 80"), within the
// signed 64-bit range: the numbers of an import string.
std::optional<int64_t> ParseSignedDecimal(std::string_view s);

// The parts of an import string between its underscores, every one kept ("a__b": "a", "", "b";
// "": one empty part). The parts view `id`.
std::vector<std::string_view> ImportStringParts(std::string_view id);

}  // namespace skelvane::provider::validator
