// Logger of the cloud client and the client log mode switches.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace skelvane::sdk {

// Receives the clients' log entries. `classification` is "DEBUG" or "WARN" (or empty); the
// message is already formatted. Implementations are safe for concurrent use.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Logf(std::string_view classification, std::string_view message) const = 0;
  // An entry that its writer masked with all of its call's masks already (the request and answer
  // log): a logger that masks each entry with them (a call's own) need not mask it again.
  virtual void LogMasked(std::string_view classification, std::string_view message) const {
    Logf(classification, message);
  }
};

// A logger that drops everything.
std::shared_ptr<const Logger> NopLogger();

// Bit set of what the clients log, numbered from the most significant bit.
using ClientLogMode = std::uint64_t;
inline constexpr ClientLogMode LogSigning = 1ull << 63;
inline constexpr ClientLogMode LogRetries = 1ull << 62;
inline constexpr ClientLogMode LogRequest = 1ull << 61;
inline constexpr ClientLogMode LogRequestWithBody = 1ull << 60;
inline constexpr ClientLogMode LogResponse = 1ull << 59;
inline constexpr ClientLogMode LogResponseWithBody = 1ull << 58;
inline constexpr ClientLogMode LogDeprecatedUsage = 1ull << 57;

}  // namespace skelvane::sdk
