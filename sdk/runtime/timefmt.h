// Time values of the cloud client: the process clock and sleep hooks, and the time texts of
// requests, responses and signatures.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "sdk/runtime/errors.h"

namespace skelvane::sdk {

using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// A point in time with the zone offset it was written in (kept for texts that print a time in
// its own zone). Equality compares the instant only.
struct Time {
  SysTime Instant{};
  std::chrono::seconds Offset{0};
  friend bool operator==(const Time& a, const Time& b) { return a.Instant == b.Instant; }
};

// Process-wide clock and sleep hooks, set once at start-up before any client exists.
struct ClockHooks {
  std::function<SysTime()> CurrentTimeHook;
  std::function<void(std::chrono::nanoseconds)> SleepHook;
  std::function<Status(const Context&, std::chrono::nanoseconds)> CancellableSleepHook;
};
const ClockHooks& Hooks();
void SetHooks(ClockHooks hooks);
SysTime Now();

// Waits `d` or until `ctx` ends; the context's error then ("context canceled"...).
Status SleepWithContext(const Context& ctx, std::chrono::nanoseconds d);

namespace timefmt {
// 2024-03-05T06:07:08Z (UTC, seconds).
std::string ISO8601Seconds(SysTime t);
// 2024-03-05T06:07:08.123Z (UTC, fraction cut to ms, trailing zeros and point dropped).
std::string ISO8601Millis(SysTime t);
// Tue, 05 Mar 2024 06:07:08 GMT
std::string HTTPDate(SysTime t);
// 20240305T060708Z
std::string Compact(SysTime t);
// Parses an HTTP date (RFC 1123 with "GMT"/"UTC", RFC 850 and asctime forms).
Result<SysTime> ParseHTTPDate(std::string_view s);
// Response date-times: "2024-01-02T03:04:05[.f]Z", the same without "Z" (UTC), RFC 3339 with
// fraction and offset, RFC 3339 without fraction; "unable to parse time string, %w" otherwise.
Result<Time> ParseDateTime(std::string_view s);
// Name contains "GetMetricStatistics": "2024-03-05 06:07" in the time's own zone; else
// ISO8601Millis.
std::string FormatGetMetricStatisticsDateTime(std::string_view name, const Time& t);
}  // namespace timefmt

}  // namespace skelvane::sdk
