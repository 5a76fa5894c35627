#include "provider/skelvane/validator/validator.h"

#include <fmt/format.h>

#include <string_view>

#include "framework/schema/validators.h"

namespace skelvane::provider::validator {

namespace {

using schema::Diagnostics;
using schema::ErrorDiag;

// Runs `check` on the text of a known string; a value of another type gets the type message.
template <class Check>
Diagnostics OnString(const cty::Value& value, const cty::Path& path, Check check) {
  if (value.IsNull() || !value.IsWhollyKnown()) return {};
  if (value.type().kind() != cty::Kind::kString) {
    return ErrorDiag(fmt::format("expected type of {} to be string", path.String()));
  }
  return check(value.AsString());
}

}  // namespace

schema::ValidateDiagFunc StringRuneCountBetween(int64_t min, int64_t max) {
  return [=](const cty::Value& value, const cty::Path& path) {
    return OnString(value, path, [&](std::string_view s) -> Diagnostics {
      const auto n = static_cast<int64_t>(schema::RuneCount(s));
      if (n >= min && n <= max) return {};
      return ErrorDiag(fmt::format("expected length of {} to be in the range ({} - {}), got {}",
                                   path.String(), min, max, s));
    });
  };
}

Diagnostics CIDRNetworkAddress(const cty::Value& value, const cty::Path& path) {
  return OnString(value, path, [](std::string_view s) -> Diagnostics {
    const auto message = [&](std::string_view suggestion) {
      return ErrorDiag(fmt::format("{} is not a valid CIDR block; did you mean {}?",
                                   schema::Quote(s), schema::Quote(suggestion)));
    };
    const auto given = schema::ParseCidr(s);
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
    return ErrorDiag(fmt::format("{} is not a valid IPAddress", schema::Quote(s)));
  });
}

schema::ValidateDiagFunc Any(std::vector<schema::ValidateDiagFunc> validators) {
  return [validators = std::move(validators)](const cty::Value& value, const cty::Path& path) {
    Diagnostics all;
    for (const auto& v : validators) {
      if (!v) continue;
      Diagnostics d = v(value, path);
      if (d.empty()) return Diagnostics{};
      all += d;
    }
    return all;
  };
}

}  // namespace skelvane::provider::validator
