// Time values of the cloud client: the process clock and sleep hooks, and the time texts of
// requests, responses and signatures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "sdk/runtime/errors.h"

namespace skelvane::sdk {

using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// A point in time as seconds since 1970-01-01T00:00:00Z and nanoseconds into the second. It
// holds every date-time a text can write (years 0000 to 9999), which a 64-bit count of
// nanoseconds (years 1677 to 2262) cannot: "9999-12-31T23:59:59Z" is a common "never".
struct WideTime {
  std::int64_t Seconds = 0;
  std::int32_t Nanos = 0;  // 0 to 999'999'999

  constexpr WideTime() = default;
  constexpr WideTime(std::int64_t seconds, std::int32_t nanos) : Seconds(seconds), Nanos(nanos) {}
  // Every time of the system clock fits.
  template <class Duration>
  constexpr WideTime(std::chrono::sys_time<Duration> t) {
    const auto s = std::chrono::floor<std::chrono::seconds>(t);
    Seconds = s.time_since_epoch().count();
    Nanos = static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t - s).count());
  }

  // The same time as a count of nanoseconds, when it is within that range.
  std::optional<SysTime> ToSysTime() const;
  // Seconds since the epoch with the fraction (waiter paths compare times as numbers).
  double ToDouble() const { return static_cast<double>(Seconds) + Nanos / 1e9; }

  friend constexpr bool operator==(const WideTime&, const WideTime&) = default;
  friend constexpr auto operator<=>(const WideTime&, const WideTime&) = default;
};

// A point in time with the zone offset it was written in (kept for texts that print a time in
// its own zone). Equality compares the instant only.
struct Time {
  WideTime Instant{};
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
std::string ISO8601Seconds(WideTime t);
// 2024-03-05T06:07:08.123Z (UTC, fraction cut to ms, trailing zeros and point dropped).
std::string ISO8601Millis(WideTime t);
// Tue, 05 Mar 2024 06:07:08 GMT
std::string HTTPDate(WideTime t);
// 20240305T060708Z
std::string Compact(WideTime t);
// Parses an HTTP date (RFC 1123 with "GMT"/"UTC", RFC 850 with "GMT", and asctime forms), each
// with its own day names ("Tue", "Tuesday"). A server's clock is never before 1970 nor beyond the
// nanosecond clock (2262): such a date fails.
Result<SysTime> ParseHTTPDate(std::string_view s);
// A time given as a number of seconds since the epoch (JSON timestamps); fails beyond the years
// 0000 to 9999 and for a value that is not finite.
Result<WideTime> FromEpochSeconds(double seconds);
// Response date-times: "2024-01-02T03:04:05[.f]Z", the same without "Z" (UTC), RFC 3339 with
// fraction and offset, RFC 3339 without fraction; "unable to parse time string, %w" otherwise,
// also when the offset moves the time outside the years 0000 to 9999 in UTC.
Result<Time> ParseDateTime(std::string_view s);
// Name contains "GetMetricStatistics": "2024-03-05 06:07" in the time's own zone; else
// ISO8601Millis.
std::string FormatGetMetricStatisticsDateTime(std::string_view name, const Time& t);
// The delivery-log layout of the mail-sending client: for a record whose name holds
// "GetDeliveryLog", the wall-clock reading in the value's own zone to the minute
// ("2024-05-01T09:30", seconds dropped, no zone); else ISO8601Millis in UTC.
std::string FormatGetDeliveryLogDateTime(std::string_view name, const Time& t);
// A date-time of a request form whose input record is `name`: the delivery-log or the
// metric-statistics layout when the name asks for one, else ISO8601Millis.
std::string FormatRequestDateTime(std::string_view name, const Time& t);
}  // namespace timefmt

}  // namespace skelvane::sdk
