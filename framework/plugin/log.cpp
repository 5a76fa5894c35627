/*
 * Turns messages into JSON records on standard error, after a check against one process-wide
 * level. Entries of the standard logger and messages of gRPC both end in Log(): the former are
 * first split into level and text, the latter get a "grpc: " prefix. Records are formatted before
 * the write lock is taken, so the lock covers the write alone. While a GrpcErrorHold lives, gRPC's
 * errors go to a shared list instead.
 */
#include "framework/plugin/log.h"

#include <grpc/support/log.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include "base/stdlog.h"
#include "framework/plugin/os.h"

namespace skelvane::plugin {
namespace {

// Terraform reads plugin stderr with a 64 KiB line buffer and cuts longer lines, which would
// break a JSON record; stay well below it.
constexpr size_t kMaxLine = 60000;
// Escaping grows a byte to at most six ("\u001f"), so chunks of this size always fit.
constexpr size_t kChunk = 9000;

std::atomic<LogLevel> g_level{LogLevel::kOff};

std::mutex& WriteMu() {
  static std::mutex mu;
  return mu;
}

const char* LevelName(LogLevel l) {
  switch (l) {
    case LogLevel::kTrace:
      return "trace";
    case LogLevel::kDebug:
      return "debug";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kWarn:
      return "warn";
    case LogLevel::kError:
      return "error";
    case LogLevel::kOff:
      break;
  }
  return "info";
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t Utf8SeqLen(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0)
    n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0)
    n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0)
    n = 4, cp = c & 0x07;
  else
    return 0;
  // A sequence cut off by the end of the text is invalid; this must come before the loop, which
  // reads up to s[i + n - 1].
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Smallest code point allowed per length: C0 80 decodes to 0, below 0x80, so this overlong form
  // is refused, as are surrogates.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A JSON string literal; bytes that are not valid UTF-8 become U+FFFD.
void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = Utf8SeqLen(s, i);
      if (n == 0) {
        // Only the one bad byte is skipped, so a valid sequence right after it is still found.
        out.append("\\ufffd");
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out.append("\\u00").push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

// The UTC date and time come from the calendar arithmetic of <chrono>: nothing of the system's.
std::string Timestamp() {
  using namespace std::chrono;
  // This precision is what subseconds() counts below, hence the six digits.
  const auto now = floor<microseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return buf;
}

// Only the message is escaped; the level name and the stamp go in raw, so they must hold no quote,
// backslash or control character.
void AppendRecord(std::string& out, LogLevel level, std::string_view message,
                  const std::string& stamp) {
  out.append("{\"@level\":\"").append(LevelName(level)).append("\",\"@message\":");
  AppendJsonString(out, message);
  out.append(",\"@timestamp\":\"").append(stamp).append("\"}\n");
}

bool IsDigits(std::string_view s, size_t at, size_t n) {
  for (size_t k = at; k < at + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
  }
  return true;
}

// Position of a "YYYY/MM/DD HH:MM:SS " stamp in `e`, or npos.
size_t FindStamp(std::string_view e) {
  // Date 10, space 1, time 8, space 1. ParseStdlogEntry skips the same 20, so the two must change
  // together.
  constexpr size_t kLen = 20;
  for (size_t p = 0; p + kLen <= e.size(); ++p) {
    if (IsDigits(e, p, 4) && e[p + 4] == '/' && IsDigits(e, p + 5, 2) && e[p + 7] == '/' &&
        IsDigits(e, p + 8, 2) && e[p + 10] == ' ' && IsDigits(e, p + 11, 2) && e[p + 13] == ':' &&
        IsDigits(e, p + 14, 2) && e[p + 16] == ':' && IsDigits(e, p + 17, 2) && e[p + 19] == ' ') {
      return p;
    }
  }
  return std::string_view::npos;
}

std::mutex g_hold_mu;
// nullopt means no hold is active; an empty list means one is, with nothing caught yet.
std::optional<std::vector<std::string>> g_held;  // guarded by g_hold_mu

void GrpcLogSink(gpr_log_func_args* args) {
  // Comes before the level check, so errors are held even when logging is off.
  if (args->severity == GPR_LOG_SEVERITY_ERROR) {
    std::lock_guard lk(g_hold_mu);
    if (g_held) {
      g_held->emplace_back(args->message ? args->message : "");
      return;
    }
  }
  LogLevel level = LogLevel::kInfo;
  if (args->severity == GPR_LOG_SEVERITY_DEBUG) level = LogLevel::kDebug;
  if (args->severity == GPR_LOG_SEVERITY_ERROR) level = LogLevel::kError;
  if (!LogEnabled(level)) return;
  std::string msg = "grpc: ";
  msg.append(args->message ? args->message : "");
  Log(level, msg);
}

}  // namespace

GrpcErrorHold::GrpcErrorHold() {
  std::lock_guard lk(g_hold_mu);
  g_held.emplace();
}

GrpcErrorHold::~GrpcErrorHold() {
  std::lock_guard lk(g_hold_mu);
  g_held.reset();
}

std::vector<std::string> GrpcErrorHold::Release() {
  std::lock_guard lk(g_hold_mu);
  // Leaves an empty list rather than nullopt, so holding goes on until the destructor, which drops
  // whatever was not released.
  return std::exchange(*g_held, {});
}

LogLevel ParseLogLevel(std::string_view t) {
  std::string up(t);
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (up.empty() || up == "OFF") return LogLevel::kOff;
  if (up == "DEBUG") return LogLevel::kDebug;
  if (up == "INFO") return LogLevel::kInfo;
  if (up == "WARN") return LogLevel::kWarn;
  if (up == "ERROR") return LogLevel::kError;
  return LogLevel::kTrace;  // TRACE, JSON and anything the host does not know
}

LogLevel LevelFromEnvironment() {
  auto v = os::GetEnv("TF_LOG_PROVIDER");
  // An empty TF_LOG_PROVIDER falls through to TF_LOG, but "OFF" is a choice of its own and hides
  // TF_LOG.
  if (!v || v->empty()) v = os::GetEnv("TF_LOG");
  return v ? ParseLogLevel(*v) : LogLevel::kOff;
}

void SetLogLevel(LogLevel level) {
  g_level.store(level, std::memory_order_relaxed);
}

bool LogEnabled(LogLevel level) {
  const LogLevel t = g_level.load(std::memory_order_relaxed);
  // The enumerators rise in severity: at threshold kWarn (3), kInfo (2) fails and kError (4)
  // passes. kOff ranks highest and would pass as a level, hence its own test.
  return t != LogLevel::kOff && level != LogLevel::kOff && level >= t;
}

std::string FormatLogRecords(LogLevel level, std::string_view message) {
  const std::string stamp = Timestamp();
  std::string out;
  AppendRecord(out, level, message, stamp);
  // The escaped size decides: 20,000 plain letters stay one record, while 20,000 control
  // characters grow to 120,000 bytes and are cut into 9,000, 9,000 and 2,000.
  if (out.size() <= kMaxLine) return out;
  out.clear();
  while (!message.empty()) {
    size_t n = std::min(kChunk, message.size());
    // Do not cut a UTF-8 sequence: back up over continuation bytes.
    while (n < message.size() && n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80)
      --n;
    // Backing up reached the start, so this is no valid UTF-8; cut at full size, since a step of 0
    // would loop forever.
    if (n == 0) n = std::min(kChunk, message.size());
    AppendRecord(out, level, message.substr(0, n), stamp);
    message.remove_prefix(n);
  }
  return out;
}

void Log(LogLevel level, std::string_view message) {
  if (!LogEnabled(level)) return;
  const std::string lines = FormatLogRecords(level, message);
  // Held for the whole text, so the records of a split message stay together.
  std::lock_guard lk(WriteMu());
  os::WriteStderr(lines);
}

StdlogRecord ParseStdlogEntry(std::string_view e) {
  while (!e.empty() && (e.back() == '\n' || e.back() == '\r')) e.remove_suffix(1);
  // Without a stamp the prefix stays empty and the whole entry is the text. "app STAMP [WARN]
  // slow" gives kWarn and "app slow".
  std::string_view prefix, text = e;
  if (size_t p = FindStamp(e); p != std::string_view::npos) {
    prefix = e.substr(0, p);
    text = e.substr(p + 20);
  }
  // Untagged entries are debug, as the host reads untagged plugin output.
  StdlogRecord r{LogLevel::kDebug, {}};
  static constexpr std::pair<std::string_view, LogLevel> kTags[] = {
      {"[TRACE]", LogLevel::kTrace}, {"[DEBUG]", LogLevel::kDebug}, {"[INFO]", LogLevel::kInfo},
      {"[WARN]", LogLevel::kWarn},   {"[ERROR]", LogLevel::kError},
  };
  for (const auto& [tag, level] : kTags) {
    // Only a tag at the very start counts; one further on stays in the text.
    if (text.starts_with(tag)) {
      r.level = level;
      text.remove_prefix(tag.size());
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      break;
    }
  }
  r.message.reserve(prefix.size() + text.size());
  r.message.append(prefix).append(text);
  return r;
}

void InstallLogForwarding() {
  // kError passes every threshold but kOff, so the first test stops entries only when logging is
  // off; Log() filters the rest by their own level.
  stdlog::SetSink([](std::string_view entry) {
    // Cheap rejection first: most entries are debug-level and the default is off.
    if (!LogEnabled(LogLevel::kError)) return;
    StdlogRecord r = ParseStdlogEntry(entry);
    Log(r.level, r.message);
  });
  gpr_set_log_function(GrpcLogSink);
}

}  // namespace skelvane::plugin
