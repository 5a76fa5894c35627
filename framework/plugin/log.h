// Plugin-level logging. Lines go to standard error only, as JSON records the host parses
// ("@level", "@message", "@timestamp"), one record per line. Terraform chooses the provider's
// verbosity with TF_LOG_PROVIDER, else TF_LOG; we apply the same filter so that nothing below
// the chosen level is even formatted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::plugin {

enum class LogLevel { kTrace, kDebug, kInfo, kWarn, kError, kOff };

// The level the host asked for: TF_LOG_PROVIDER when set and non-empty, else TF_LOG. Unset,
// empty or "OFF" is kOff; "JSON" and any unknown value mean kTrace (as the host treats them).
LogLevel LevelFromEnvironment();
LogLevel ParseLogLevel(std::string_view text);

// Sets the threshold (kOff by default). Call before concurrent logging starts.
void SetLogLevel(LogLevel level);
bool LogEnabled(LogLevel level);

// Writes one record when `level` passes the threshold. Thread-safe; records never interleave.
void Log(LogLevel level, std::string_view message);

// The record(s) for `message`: each a complete JSON line ending in '\n'. A message too long for
// the host's line buffer is split into several records so that no line is ever cut in two.
std::string FormatLogRecords(LogLevel level, std::string_view message);

// The level and text of one standard-logger entry ("[PREFIX ]YYYY/MM/DD HH:MM:SS text\n"): the
// level comes from a bracketed tag leading the text ("[DEBUG] ..."), debug when none leads (as
// the host reads untagged plugin output: request and response dumps stay out of INFO); the
// tag, the stamp and the final newline are dropped, a prefix before the stamp is kept.
struct StdlogRecord {
  LogLevel level;
  std::string message;
};
StdlogRecord ParseStdlogEntry(std::string_view entry);

// Routes the process's standard logger and gRPC's own log through Log().
void InstallLogForwarding();

// While one lives, gRPC's own error reports are held back rather than logged, for a step whose
// failure the caller may handle (a port another process took between the probe and the bind,
// after which the next port is tried): Release() hands them over for the caller to log at the
// level the outcome calls for. One at a time; other threads' reports are held back too.
class GrpcErrorHold {
 public:
  GrpcErrorHold();
  ~GrpcErrorHold();
  GrpcErrorHold(const GrpcErrorHold&) = delete;
  GrpcErrorHold& operator=(const GrpcErrorHold&) = delete;
  std::vector<std::string> Release();
};

}  // namespace skelvane::plugin
