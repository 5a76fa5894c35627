/*
 * Turns the texts of the host's environment into start-up choices and builds the reply line,
 * without reading the environment or writing anything itself. Version entries and ports go through
 * the same strict number parser, but failure differs: a bad version entry becomes a warning and
 * parsing goes on, while a bad port ends the parse with an error text.
 */
#include "framework/plugin/handshake.h"

#include <charconv>

#include "framework/plugin/tls_cert.h"

namespace skelvane::plugin {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole trimmed text must be a number: " 42 " gives 42, while "5x", "+5" and a value too large
// for long long give nullopt.
std::optional<long long> ParseInt(std::string_view s) {
  s = Trim(s);
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::expected<int, std::string> ParsePort(std::string_view name, const std::string& text) {
  auto v = ParseInt(text);
  if (!v) {
    return std::unexpected("Couldn't get value from " + std::string(name) + ": \"" + text +
                           "\" is not a number");
  }
  if (*v < 1 || *v > 65535) {
    return std::unexpected("Couldn't get value from " + std::string(name) + ": " + text +
                           " is not a TCP port (1-65535)");
  }
  return static_cast<int>(*v);
}

}  // namespace

bool MagicCookieMatches(const std::optional<std::string>& value) {
  return value && *value == kMagicCookieValue;
}

VersionChoice NegotiateProtocolVersion(const std::optional<std::string>& env) {
  VersionChoice c;
  if (!env) return c;
  std::string_view rest = *env;
  while (true) {
    size_t comma = rest.find(',');
    // Without a comma left, npos makes substr take all of the rest. Blank entries are skipped
    // silently: "4,,5" sets offered and warns of nothing.
    std::string_view item = Trim(rest.substr(0, comma));
    if (!item.empty()) {
      auto v = ParseInt(item);
      if (!v) {
        c.warnings.push_back("server sent invalid plugin version \"" + std::string(item) + "\"");
      } else if (*v == kProtocolVersion) {
        c.offered = true;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return c;
}

std::expected<std::optional<PortRange>, std::string> ParsePortRange(
    const std::optional<std::string>& min_env, const std::optional<std::string>& max_env) {
  // One bound alone is ignored unchecked: a minimum of "abc" with no maximum still means no range.
  if (!min_env || min_env->empty() || !max_env || max_env->empty())
    return std::optional<PortRange>();
  auto min = ParsePort("PLUGIN_MIN_PORT", *min_env);
  if (!min) return std::unexpected(min.error());
  auto max = ParsePort("PLUGIN_MAX_PORT", *max_env);
  if (!max) return std::unexpected(max.error());
  // Equal bounds pass and give a range of one port.
  if (*min > *max) {
    return std::unexpected("PLUGIN_MIN_PORT value of " + std::to_string(*min) +
                           " is greater than PLUGIN_MAX_PORT value of " + std::to_string(*max));
  }
  return std::optional<PortRange>(PortRange{*min, *max});
}

std::string FormatHandshakeLine(int version, std::string_view address, std::string_view cert_der) {
  std::string line = std::to_string(kCoreProtocolVersion) + "|" + std::to_string(version) +
                     "|tcp|" + std::string(address) + "|grpc|" + Base64NoPad(cert_der) + "\n";
  return line;
}

}  // namespace skelvane::plugin
