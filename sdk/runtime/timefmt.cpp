#include "sdk/runtime/timefmt.h"

#include <fmt/format.h>

#include <array>
#include <thread>

namespace skelvane::sdk {

namespace chr = std::chrono;

namespace {
ClockHooks DefaultClockHooks() {
  return ClockHooks{
      .CurrentTimeHook =
          [] { return chr::time_point_cast<chr::nanoseconds>(chr::system_clock::now()); },
      .SleepHook = [](chr::nanoseconds d) { std::this_thread::sleep_for(d); },
      .CancellableSleepHook = [](const Context& ctx,
                                 chr::nanoseconds d) { return SleepWithContext(ctx, d); },
  };
}
ClockHooks& MutableHooks() {
  static ClockHooks hooks = DefaultClockHooks();
  return hooks;
}
}  // namespace

const ClockHooks& Hooks() {
  return MutableHooks();
}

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

Status SleepWithContext(const Context& ctx, chr::nanoseconds d) {
  if (ctx.Done()) return std::unexpected(errors::FromContext(ctx));
  if (d <= chr::nanoseconds::zero()) return {};
  if (!ctx.SleepFor(d)) return std::unexpected(errors::FromContext(ctx));
  return {};
}

namespace timefmt {
namespace {

struct Parts {
  int year;
  unsigned month, day, hour, minute, second;
  long long nanos;
  unsigned weekday;  // 0 = Sunday
};

Parts Split(SysTime t) {
  auto days = chr::floor<chr::days>(t);
  chr::year_month_day ymd{days};
  auto tod = t - days;
  chr::hh_mm_ss<chr::nanoseconds> hms{tod};
  return Parts{int(ymd.year()),
               unsigned(ymd.month()),
               unsigned(ymd.day()),
               unsigned(hms.hours().count()),
               unsigned(hms.minutes().count()),
               unsigned(hms.seconds().count()),
               hms.subseconds().count(),
               chr::weekday{days}.c_encoding()};
}

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A tiny cursor over the text for the parsers.
struct Scan {
  std::string_view s;
  size_t i = 0;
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
  bool Lit(std::string_view lit) {
    if (s.substr(i, lit.size()) != lit) return false;
    i += lit.size();
    return true;
  }
  bool Done() const { return i == s.size(); }
};

std::optional<SysTime> Make(int y, int mo, int d, int h, int mi, int sec, long long ns) {
  chr::year_month_day ymd{chr::year{y}, chr::month{unsigned(mo)}, chr::day{unsigned(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  return SysTime(chr::sys_days(ymd)) + chr::hours(h) + chr::minutes(mi) + chr::seconds(sec) +
         chr::nanoseconds(ns);
}

int MonthIndex(std::string_view m) {
  for (int k = 0; k < 12; ++k) {
    if (m == kMonths[k]) return k + 1;
  }
  return 0;
}

// "2024-01-02T03:04:05" with an optional fraction; the rest is left to the caller.
std::optional<SysTime> DateAndTime(Scan& sc, bool allow_comma) {
  int y, mo, d, h, mi, s;
  if (!(sc.Digits(4, y) && sc.Lit("-") && sc.Digits(2, mo) && sc.Lit("-") && sc.Digits(2, d) &&
        sc.Lit("T") && sc.Digits(2, h) && sc.Lit(":") && sc.Digits(2, mi) && sc.Lit(":") &&
        sc.Digits(2, s))) {
    return std::nullopt;
  }
  long long ns = 0;
  if (sc.i < sc.s.size() && (sc.s[sc.i] == '.' || (allow_comma && sc.s[sc.i] == ','))) {
    ++sc.i;
    size_t start = sc.i, digits = 0;
    while (sc.i < sc.s.size() && sc.s[sc.i] >= '0' && sc.s[sc.i] <= '9') {
      if (digits < 9) {
        ns = ns * 10 + (sc.s[sc.i] - '0');
        ++digits;
      }
      ++sc.i;
    }
    if (sc.i == start) return std::nullopt;
    for (; digits < 9; ++digits) ns *= 10;
  }
  return Make(y, mo, d, h, mi, s, ns);
}

}  // namespace

std::string ISO8601Seconds(SysTime t) {
  Parts p = Split(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", p.year, p.month, p.day, p.hour,
                     p.minute, p.second);
}

std::string ISO8601Millis(SysTime t) {
  Parts p = Split(t);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", p.year, p.month, p.day,
                                p.hour, p.minute, p.second);
  long long ms = p.nanos / 1000000;
  if (ms != 0) {
    std::string frac = fmt::format("{:03}", ms);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

std::string HTTPDate(SysTime t) {
  Parts p = Split(t);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[p.weekday], p.day,
                     kMonths[p.month - 1], p.year, p.hour, p.minute, p.second);
}

std::string Compact(SysTime t) {
  Parts p = Split(t);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", p.year, p.month, p.day, p.hour, p.minute,
                     p.second);
}

Result<SysTime> ParseHTTPDate(std::string_view s) {
  // RFC 1123: "Tue, 05 Mar 2024 06:07:08 GMT"
  {
    Scan sc{s};
    int d, y, h, mi, sec;
    if (s.size() >= 5 && sc.Lit(s.substr(0, 3)) && sc.Lit(", ") && sc.Digits(2, d) && sc.Lit(" ")) {
      int mo = MonthIndex(s.substr(sc.i, 3));
      sc.i += 3;
      if (mo && sc.Lit(" ") && sc.Digits(4, y) && sc.Lit(" ") && sc.Digits(2, h) && sc.Lit(":") &&
          sc.Digits(2, mi) && sc.Lit(":") && sc.Digits(2, sec) &&
          (sc.Lit(" GMT") || sc.Lit(" UTC")) && sc.Done()) {
        if (auto t = Make(y, mo, d, h, mi, sec, 0)) return *t;
      }
    }
  }
  // asctime: "Tue Mar  5 06:07:08 2024"
  {
    Scan sc{s};
    if (s.size() == 24 && s[3] == ' ' && s[7] == ' ') {
      int mo = MonthIndex(s.substr(4, 3));
      sc.i = 8;
      int d, h, mi, sec, y;
      bool day_ok = s[8] == ' ' ? (sc.i = 9, sc.Digits(1, d)) : sc.Digits(2, d);
      if (mo && day_ok && sc.Lit(" ") && sc.Digits(2, h) && sc.Lit(":") && sc.Digits(2, mi) &&
          sc.Lit(":") && sc.Digits(2, sec) && sc.Lit(" ") && sc.Digits(4, y) && sc.Done()) {
        if (auto t = Make(y, mo, d, h, mi, sec, 0)) return *t;
      }
    }
  }
  return std::unexpected(errors::New(fmt::format("unable to parse HTTP date {:?}", s)));
}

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
          return Time{*t - off, off};
        }
      }
    }
  }
  std::string reasons = "parse errors:";
  for (const char* form : {"2006-01-02T15:04:05.999999999Z", "2006-01-02T15:04:05.999999999",
                           "2006-01-02T15:04:05.999999999Z07:00", "2006-01-02T15:04:05Z07:00"}) {
    reasons += fmt::format("\n * {:?}: cannot parse {:?} in this form", form, s);
  }
  return std::unexpected(errors::Wrap("unable to parse time string, ", errors::New(reasons)));
}

std::string FormatGetMetricStatisticsDateTime(std::string_view name, const Time& t) {
  if (name.find("GetMetricStatistics") != std::string_view::npos) {
    Parts p = Split(t.Instant + t.Offset);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute);
  }
  return ISO8601Millis(t.Instant);
}

}  // namespace timefmt
}  // namespace skelvane::sdk
