/*
 * Turns instants into calendar texts and back, and holds the process's replaceable clock and sleep
 * functions. Formatters break a WideTime into UTC calendar fields and print those; a layout in the
 * value's own zone first adds the offset to the seconds. Parsers walk a cursor over the text,
 * collect integers and hand them to one builder that checks ranges and counts seconds since the
 * epoch. HTTP dates must then also fit the nanosecond clock, while response date-times may span
 * years 0000 to 9999. Failures come back as error values that quote the input through Quoted, so a
 * huge text stays short in the message.
 */
#include "sdk/runtime/timefmt.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <thread>

#include "sdk/runtime/strings.h"

namespace skelvane::sdk {

namespace chr = std::chrono;

namespace {
// The cancellable default calls SleepWithContext, which waits on the context directly and does not
// go back through Hooks(), so the two do not recurse into each other.
ClockHooks DefaultClockHooks() {
  return ClockHooks{
      .CurrentTimeHook =
          [] { return chr::time_point_cast<chr::nanoseconds>(chr::system_clock::now()); },
      .SleepHook = [](chr::nanoseconds d) { std::this_thread::sleep_for(d); },
      .CancellableSleepHook = [](const Context& ctx,
                                 chr::nanoseconds d) { return SleepWithContext(ctx, d); },
  };
}
// A function-local static is built on first use, so code running during static initialisation
// already finds working defaults here.
ClockHooks& MutableHooks() {
  static ClockHooks hooks = DefaultClockHooks();
  return hooks;
}
}  // namespace

const ClockHooks& Hooks() {
  return MutableHooks();
}

// An empty std::function throws when called, so each hook left empty is filled with its default
// and Now() can call without a check. Passing a default-constructed ClockHooks therefore restores
// all the defaults.
void SetHooks(ClockHooks hooks) {
  ClockHooks defaults = DefaultClockHooks();
  if (!hooks.CurrentTimeHook) hooks.CurrentTimeHook = defaults.CurrentTimeHook;
  if (!hooks.SleepHook) hooks.SleepHook = defaults.SleepHook;
  if (!hooks.CancellableSleepHook) hooks.CancellableSleepHook = defaults.CancellableSleepHook;
  MutableHooks() = std::move(hooks);
}

SysTime Now() {
  return Hooks().CurrentTimeHook();
}

// The context is checked before the duration, so an already ended context reports its error even
// for a zero or negative wait. With a live context such a wait succeeds at once.
Status SleepWithContext(const Context& ctx, chr::nanoseconds d) {
  if (ctx.Done()) return std::unexpected(errors::FromContext(ctx));
  if (d <= chr::nanoseconds::zero()) return {};
  if (!ctx.SleepFor(d)) return std::unexpected(errors::FromContext(ctx));
  return {};
}

std::optional<SysTime> WideTime::ToSysTime() const {
  std::int64_t ns = 0;
  // Both steps are checked because the 64-bit nanosecond count ends in 2262: 253'402'300'799
  // seconds (the end of year 9999) overflows the multiplication and gives nullopt instead of a
  // wrapped time.
  if (__builtin_mul_overflow(Seconds, std::int64_t{1'000'000'000}, &ns) ||
      __builtin_add_overflow(ns, std::int64_t{Nanos}, &ns)) {
    return std::nullopt;
  }
  return SysTime(chr::nanoseconds(ns));
}

namespace timefmt {
namespace {

struct Parts {
  int year;
  unsigned month, day, hour, minute, second;
  long long nanos;
  unsigned weekday;  // 0 = Sunday
};

// Breaks a time into calendar fields as UTC. A caller wanting another zone's wall clock adds the
// offset to Seconds beforehand. Nanos passes through unchanged, so it must already lie within its
// second.
Parts Split(WideTime t) {
  std::int64_t days = t.Seconds / 86400;
  std::int64_t rem = t.Seconds % 86400;
  // Integer division rounds toward zero, so times before 1970 need a step down to the previous
  // day: -1 gives day 0 and remainder -1, which become day -1 and 86399, that is 1969-12-31
  // 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  const chr::sys_days day{chr::days{days}};
  const chr::year_month_day ymd{day};
  return Parts{int(ymd.year()),
               unsigned(ymd.month()),
               unsigned(ymd.day()),
               unsigned(rem / 3600),
               unsigned(rem / 60 % 60),
               unsigned(rem % 60),
               t.Nanos,
               chr::weekday{day}.c_encoding()};
}

// The first and the last second a date-time text can write: 0000-01-01T00:00:00Z and
// 9999-12-31T23:59:59Z.
constexpr std::int64_t kFirstSecond = -62'167'219'200;
constexpr std::int64_t kLastSecond = 253'402'300'799;

// Indexed by Parts::weekday, so Sunday has to stay first.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A tiny cursor over the text for the parsers.
struct Scan {
  std::string_view s;
  // Offset of the next unread byte. Lit() calls substr(i), which throws once i is past the end, so
  // code that moves i by hand must keep it within the text before calling Lit() again.
  size_t i = 0;
  // Reads exactly n digits, with no sign or space allowed. On failure neither the cursor nor `out`
  // changes.
  bool Digits(size_t n, int& out) {
    if (i + n > s.size()) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += n;
    return true;
  }
  // One digit, or two: the hour of the date-time layouts.
  bool OneOrTwoDigits(int& out) {
    // Only the second character is looked at here; Digits checks the first. "3:04" reads 3 and
    // stops at the colon, "03:04" reads both digits.
    if (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') return Digits(2, out);
    return Digits(1, out);
  }
  bool Lit(std::string_view lit) {
    if (s.substr(i, lit.size()) != lit) return false;
    i += lit.size();
    return true;
  }
  bool Done() const { return i == s.size(); }
};

// Builds a time from fields read as UTC. ymd.ok() refuses dates such as 30 February or month 13,
// and a leap second written as 60 is refused too. The fields come from Digits, so they cannot be
// negative.
std::optional<WideTime> Make(int y, int mo, int d, int h, int mi, int sec, long long ns) {
  chr::year_month_day ymd{chr::year{y}, chr::month{unsigned(mo)}, chr::day{unsigned(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  // Held in 64 bits so that the product with 86400 cannot overflow for four-digit years.
  // 1970-01-02T00:00:01 is day 1, giving 86401.
  const std::int64_t days = chr::sys_days(ymd).time_since_epoch().count();
  return WideTime(days * 86400 + h * 3600 + mi * 60 + sec, static_cast<std::int32_t>(ns));
}

// Whether `name` is a day name of `days` (a date's day name is not checked against its date).
bool DayName(std::string_view name, const std::array<const char*, 7>& days) {
  for (const char* d : days) {
    if (name == d) return true;
  }
  return false;
}

// Returns 1 to 12, or 0 for no match, which callers test as false. The match is case-sensitive.
int MonthIndex(std::string_view m) {
  for (int k = 0; k < 12; ++k) {
    if (m == kMonths[k]) return k + 1;
  }
  return 0;
}

// "2024-01-02T03:04:05" (the hour may have one digit) with an optional fraction; the rest is
// left to the caller.
std::optional<WideTime> DateAndTime(Scan& sc, bool allow_comma) {
  int y, mo, d, h, mi, s;
  if (!(sc.Digits(4, y) && sc.Lit("-") && sc.Digits(2, mo) && sc.Lit("-") && sc.Digits(2, d) &&
        sc.Lit("T") && sc.OneOrTwoDigits(h) && sc.Lit(":") && sc.Digits(2, mi) && sc.Lit(":") &&
        sc.Digits(2, s))) {
    return std::nullopt;
  }
  long long ns = 0;
  if (sc.i < sc.s.size() && (sc.s[sc.i] == '.' || (allow_comma && sc.s[sc.i] == ','))) {
    ++sc.i;
    size_t start = sc.i, digits = 0;
    while (sc.i < sc.s.size() && sc.s[sc.i] >= '0' && sc.s[sc.i] <= '9') {
      // Digits past the ninth are consumed but dropped, so a longer fraction is cut to nanoseconds
      // rather than refused or overflowed.
      if (digits < 9) {
        ns = ns * 10 + (sc.s[sc.i] - '0');
        ++digits;
      }
      ++sc.i;
    }
    if (sc.i == start) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".5" collects 5 with one digit, then eight more
    // steps give 500'000'000.
    for (; digits < 9; ++digits) ns *= 10;
  }
  return Make(y, mo, d, h, mi, s, ns);
}

}  // namespace

std::string ISO8601Seconds(WideTime t) {
  Parts p = Split(t);
  // The template below has room for four year digits. Other years go through the format, where 04
  // is a minimum width and a longer year prints in full.
  if (p.year < 0 || p.year > 9999) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", p.year, p.month, p.day, p.hour,
                       p.minute, p.second);
  }
  // Every signed request carries one: written digit by digit rather than through a format.
  std::string out = "0000-00-00T00:00:00Z";
  const auto put = [&out](std::size_t at, unsigned v, int digits) {
    // Fills the field from its last digit backwards, which leaves the template's zeros as padding:
    // month 3 writes '3', then '0'.
    for (int i = digits - 1; i >= 0; --i, v /= 10) out[at + i] = static_cast<char>('0' + v % 10);
  };
  put(0, static_cast<unsigned>(p.year), 4);
  put(5, p.month, 2);
  put(8, p.day, 2);
  put(11, p.hour, 2);
  put(14, p.minute, 2);
  put(17, p.second, 2);
  return out;
}

std::string ISO8601Millis(WideTime t) {
  Parts p = Split(t);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", p.year, p.month, p.day,
                                p.hour, p.minute, p.second);
  // Division cuts rather than rounds, so 999'999 ns prints no fraction. 120 ms becomes "120", then
  // "12"; 5 ms keeps its leading zeros as "005".
  long long ms = p.nanos / 1000000;
  if (ms != 0) {
    std::string frac = fmt::format("{:03}", ms);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

std::string HTTPDate(WideTime t) {
  Parts p = Split(t);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[p.weekday], p.day,
                     kMonths[p.month - 1], p.year, p.hour, p.minute, p.second);
}

std::string Compact(WideTime t) {
  Parts p = Split(t);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", p.year, p.month, p.day, p.hour, p.minute,
                     p.second);
}

namespace {
// An HTTP date within the range a server clock can have.
Result<SysTime> ServerTime(std::string_view text, WideTime t) {
  auto sys = t.ToSysTime();
  // The sign test enforces the lower bound of 1970; the upper bound comes from ToSysTime() failing
  // on overflow.
  if (t.Seconds < 0 || !sys) {
    return std::unexpected(
        errors::New(fmt::format("HTTP date {:?} is out of range", Quoted(text))));
  }
  return *sys;
}
}  // namespace

Result<WideTime> FromEpochSeconds(double seconds) {
  // The upper bound is exclusive at one past the last second, so fractions within
  // 9999-12-31T23:59:59 are still accepted. Checking before the cast also keeps the conversion to
  // int64 defined.
  if (!std::isfinite(seconds) || seconds < static_cast<double>(kFirstSecond) ||
      seconds >= static_cast<double>(kLastSecond + 1)) {
    return std::unexpected(
        errors::New(fmt::format("timestamp {} is out of range (years 0000 to 9999)", seconds)));
  }
  // floor keeps the fraction non-negative before 1970 as well: -1.25 becomes second -2 plus
  // 750'000'000 ns.
  const double whole = std::floor(seconds);
  auto s = static_cast<std::int64_t>(whole);
  auto ns = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));
  // Rounding can reach a full second: -1e-10 floors to -1 with a fraction that rounds to
  // 1'000'000'000 ns, carried here to second 0 and 0 ns.
  if (ns >= 1'000'000'000) {
    ++s;
    ns -= 1'000'000'000;
  }
  return WideTime(s, static_cast<std::int32_t>(ns));
}

// Tries each form with a fresh cursor. A mismatch or an impossible date falls through to the next
// form, but a well-formed date outside the server range returns its own error at once.
Result<SysTime> ParseHTTPDate(std::string_view s) {
  // RFC 1123: "Tue, 05 Mar 2024 06:07:08 GMT"
  {
    Scan sc{s};
    int d, y, h, mi, sec;
    if (DayName(s.substr(0, 3), kDays) && sc.Lit(s.substr(0, 3)) && sc.Lit(", ") &&
        sc.Digits(2, d) && sc.Lit(" ")) {
      int mo = MonthIndex(s.substr(sc.i, 3));
      sc.i += 3;
      // `mo` must be tested first: if the text ended before the month, the cursor now lies past
      // the end and Lit() would throw.
      if (mo && sc.Lit(" ") && sc.Digits(4, y) && sc.Lit(" ") && sc.Digits(2, h) && sc.Lit(":") &&
          sc.Digits(2, mi) && sc.Lit(":") && sc.Digits(2, sec) &&
          (sc.Lit(" GMT") || sc.Lit(" UTC")) && sc.Done()) {
        if (auto t = Make(y, mo, d, h, mi, sec, 0)) return ServerTime(s, *t);
      }
    }
  }
  // RFC 850: "Tuesday, 05-Mar-24 06:07:08 GMT"; a two-digit year below 69 is in the 2000s.
  if (const auto comma = s.find(',');
      comma != std::string_view::npos && DayName(s.substr(0, comma), kLongDays)) {
    Scan sc{s, comma};
    int d, y, h, mi, sec;
    if (sc.Lit(", ") && sc.Digits(2, d) && sc.Lit("-")) {
      int mo = MonthIndex(s.substr(sc.i, 3));
      sc.i += 3;
      if (mo && sc.Lit("-") && sc.Digits(2, y) && sc.Lit(" ") && sc.Digits(2, h) && sc.Lit(":") &&
          sc.Digits(2, mi) && sc.Lit(":") && sc.Digits(2, sec) && sc.Lit(" GMT") && sc.Done()) {
        // 68 reads as 2068 and 69 as 1969, which ServerTime then refuses as before 1970; 70 is the
        // earliest year of the 1900s that passes.
        if (auto t = Make(y < 69 ? 2000 + y : 1900 + y, mo, d, h, mi, sec, 0)) {
          return ServerTime(s, *t);
        }
      }
    }
  }
  // asctime: "Tue Mar  5 06:07:08 2024"
  {
    Scan sc{s};
    // The length test comes first because the indexing after it, up to s[8], relies on the fixed
    // 24-byte layout.
    if (s.size() == 24 && s[3] == ' ' && s[7] == ' ' && DayName(s.substr(0, 3), kDays)) {
      int mo = MonthIndex(s.substr(4, 3));
      sc.i = 8;
      int d, h, mi, sec, y;
      // A one-digit day is padded with a space: for " 5" the cursor skips to 9 and reads one
      // digit, otherwise two digits are read from 8.
      bool day_ok = s[8] == ' ' ? (sc.i = 9, sc.Digits(1, d)) : sc.Digits(2, d);
      if (mo && day_ok && sc.Lit(" ") && sc.Digits(2, h) && sc.Lit(":") && sc.Digits(2, mi) &&
          sc.Lit(":") && sc.Digits(2, sec) && sc.Lit(" ") && sc.Digits(4, y) && sc.Done()) {
        if (auto t = Make(y, mo, d, h, mi, sec, 0)) return ServerTime(s, *t);
      }
    }
  }
  return std::unexpected(errors::New(fmt::format("unable to parse HTTP date {:?}", Quoted(s))));
}

// The first pass accepts a comma before the fraction and takes a missing zone as UTC. A numeric
// offset fails there and is read by the second pass, which allows only a point.
Result<Time> ParseDateTime(std::string_view s) {
  // (1) fraction then "Z", (2) the same without "Z": both UTC.
  {
    Scan sc{s};
    if (auto t = DateAndTime(sc, true)) {
      if (sc.Done() || (sc.Lit("Z") && sc.Done())) return Time{*t, chr::seconds(0)};
    }
  }
  // (3)/(4) RFC 3339: "Z" or a numeric offset.
  {
    Scan sc{s};
    if (auto t = DateAndTime(sc, false)) {
      if (sc.Lit("Z") && sc.Done()) return Time{*t, chr::seconds(0)};
      if (sc.i < s.size() && (s[sc.i] == '+' || s[sc.i] == '-')) {
        int sign = s[sc.i] == '-' ? -1 : 1;
        ++sc.i;
        int oh, om;
        if (sc.Digits(2, oh) && sc.Lit(":") && sc.Digits(2, om) && sc.Done() && oh < 24 &&
            om < 60) {
          chr::seconds off = sign * (chr::hours(oh) + chr::minutes(om));
          // The text gives local time, so the offset is subtracted: "03:04:05+02:30" has an offset
          // of 9000 seconds and is 00:34:05 in UTC.
          const std::int64_t utc = t->Seconds - off.count();
          // In UTC the time must still be one that a text can write, or it could not be read
          // back once printed ("9999-12-31T23:59:59-23:59").
          if (utc < kFirstSecond || utc > kLastSecond) {
            return std::unexpected(
                errors::Wrap("unable to parse time string, ",
                             errors::New(fmt::format(
                                 "{:?} is outside the years 0000 to 9999 in UTC", Quoted(s)))));
          }
          return Time{WideTime(utc, t->Nanos), off};
        }
      }
    }
  }
  std::string reasons = "parse errors:";
  const std::string shown = Quoted(s);
  // These layouts are only quoted in the message; the parsing above does not use them.
  for (const char* form : {"2006-01-02T15:04:05.999999999Z", "2006-01-02T15:04:05.999999999",
                           "2006-01-02T15:04:05.999999999Z07:00", "2006-01-02T15:04:05Z07:00"}) {
    reasons += fmt::format("\n * {:?}: cannot parse {:?} in this form", form, shown);
  }
  return std::unexpected(errors::Wrap("unable to parse time string, ", errors::New(reasons)));
}

std::string FormatGetMetricStatisticsDateTime(std::string_view name, const Time& t) {
  if (name.find("GetMetricStatistics") != std::string_view::npos) {
    // Adding the offset before Split makes its UTC fields read as local time: 23:30Z with an
    // offset of 3600 prints 00:30 of the next day.
    Parts p = Split(WideTime(t.Instant.Seconds + t.Offset.count(), t.Instant.Nanos));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute);
  }
  return ISO8601Millis(t.Instant);
}

std::string FormatGetDeliveryLogDateTime(std::string_view name, const Time& t) {
  if (name.find("GetDeliveryLog") != std::string_view::npos) {
    Parts p = Split(WideTime(t.Instant.Seconds + t.Offset.count(), t.Instant.Nanos));
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute);
  }
  return ISO8601Millis(t.Instant);
}

std::string FormatRequestDateTime(std::string_view name, const Time& t) {
  // Tested first, so a name holding both markers gets the delivery-log layout. Names with neither
  // reach ISO8601Millis through the fallback of the other function.
  if (name.find("GetDeliveryLog") != std::string_view::npos) {
    return FormatGetDeliveryLogDateTime(name, t);
  }
  return FormatGetMetricStatisticsDateTime(name, t);
}

}  // namespace timefmt
}  // namespace skelvane::sdk
