// The provider's own attribute validators (value-and-path kind), beside the framework's
// ready-made ones: lengths in characters, network CIDR blocks, single IP addresses, and any-of.
//
// Each returns error diagnostics whose summary is the message; the framework attaches the
// attribute's path. They keep no state and may run on many threads at once. Unknown and null
// values pass: they are checked once known.
#pragma once

#include <cstdint>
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

}  // namespace skelvane::provider::validator
