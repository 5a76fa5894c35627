// The host's side of the start-up contract, as pure functions of the environment's texts: the
// magic cookie, the protocol version and the port range, and the line that answers them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::plugin {

inline constexpr std::string_view kMagicCookieKey = "TF_PLUGIN_MAGIC_COOKIE";
inline constexpr std::string_view kMagicCookieValue =
    "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";
inline constexpr int kCoreProtocolVersion = 1;
inline constexpr int kProtocolVersion = 5;

// What a person who starts the binary by hand sees on standard error.
inline constexpr std::string_view kByHandNotice =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically\n";

bool MagicCookieMatches(const std::optional<std::string>& value);

// PLUGIN_PROTOCOL_VERSIONS is a comma list in no particular order. We speak 5 only: it is
// announced when offered; otherwise it is announced anyway and the host reports the mismatch.
// Entries that are not numbers are reported in `warnings` and skipped.
struct VersionChoice {
  int version = kProtocolVersion;
  bool offered = false;
  std::vector<std::string> warnings;
};
VersionChoice NegotiateProtocolVersion(const std::optional<std::string>& env);

// PLUGIN_MIN_PORT..PLUGIN_MAX_PORT; nullopt (any free port) when either is unset or empty.
struct PortRange {
  int min = 0;
  int max = 0;
};
std::expected<std::optional<PortRange>, std::string> ParsePortRange(
    const std::optional<std::string>& min_env, const std::optional<std::string>& max_env);

// "1|5|tcp|127.0.0.1:PORT|grpc|CERT\n"; CERT is the base64 (no padding) of the server
// certificate's DER, empty without TLS.
std::string FormatHandshakeLine(int version, std::string_view address, std::string_view cert_der);

}  // namespace skelvane::plugin
