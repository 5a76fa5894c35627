/*
 * Checks how the runtime turns points in time into text and back, using fixed UTC instants and
 * exact strings. At builds nanosecond-clock values, and WideTime carries the years that clock
 * cannot hold. Most tests walk a table of cases and print the failing input or expected text, so a
 * new form usually needs just one more row. Refused input is checked as well as accepted input, in
 * places down to the error text. The last test covers the context-aware sleep.
 */
#include "sdk/runtime/timefmt.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace skelvane::sdk {
namespace timefmt_test {

using namespace std::chrono;

// Takes the fields as UTC and does not check them. The sum is on the nanosecond clock, so years
// outside about 1677 to 2262 would overflow; use WideTime for those.
SysTime At(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
  return SysTime(sys_days(year{y} / month{mo} / day{d})) + hours(h) + minutes(mi) + seconds(s) +
         nanoseconds(ns);
}

// The fraction is cut, not rounded: 123.9 ms gives ".123". Its trailing zeros are dropped, so 500
// ms gives ".5" and a whole second has no fraction at all.
TEST(TimeFormatTest, Texts) {
  const SysTime t = At(2024, 3, 5, 6, 7, 8, 123'900'000);
  EXPECT_EQ(timefmt::ISO8601Seconds(t), "2024-03-05T06:07:08Z");
  EXPECT_EQ(timefmt::ISO8601Millis(t), "2024-03-05T06:07:08.123Z");
  EXPECT_EQ(timefmt::ISO8601Millis(At(2024, 3, 5, 6, 7, 8, 500'000'000)), "2024-03-05T06:07:08.5Z");
  EXPECT_EQ(timefmt::ISO8601Millis(At(2024, 3, 5, 6, 7, 8)), "2024-03-05T06:07:08Z");
  EXPECT_EQ(timefmt::HTTPDate(t), "Tue, 05 Mar 2024 06:07:08 GMT");
  EXPECT_EQ(timefmt::Compact(t), "20240305T060708Z");
  EXPECT_EQ(timefmt::ParseHTTPDate("Tue, 05 Mar 2024 06:07:08 GMT").value(),
            At(2024, 3, 5, 6, 7, 8));
  // This form pads a one-digit day with a space, hence the two blanks before the 5.
  EXPECT_EQ(timefmt::ParseHTTPDate("Tue Mar  5 06:07:08 2024").value(), At(2024, 3, 5, 6, 7, 8));
  EXPECT_FALSE(timefmt::ParseHTTPDate("yesterday").has_value());
}

// The signer's timestamp is written digit by digit for four-digit years: each field keeps its
// zeros, and a year outside four digits is written as the format writes it.
TEST(TimeFormatTest, SecondsTextsPadEveryField) {
  // Times past the nanosecond clock's range.
  const auto wide = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    // The sum stays in whole seconds until WideTime takes it, so years such as 1 or 10000 do not
    // overflow on the way.
    return WideTime(sys_seconds(sys_days(year{y} / month{mo} / day{d})) + hours(h) + minutes(mi) +
                    seconds(s));
  };
  // The 1969 row is one nanosecond before the epoch: it must round down to 23:59:59, where cutting
  // toward zero would give 1970-01-01T00:00:00Z. In year -1 the sign takes one of the four places,
  // giving "-001".
  const struct {
    WideTime at;
    const char* want;
  } cases[] = {
      {wide(1, 1, 1, 0, 0, 0), "0001-01-01T00:00:00Z"},
      {At(1969, 12, 31, 23, 59, 59, 999'999'999), "1969-12-31T23:59:59Z"},
      {wide(999, 2, 3, 4, 5, 6), "0999-02-03T04:05:06Z"},
      {wide(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59Z"},
      {wide(10000, 1, 1, 0, 0, 0), "10000-01-01T00:00:00Z"},
      {wide(-1, 7, 8, 9, 10, 11), "-001-07-08T09:10:11Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(timefmt::ISO8601Seconds(c.at), c.want) << c.want;
}

// The three forms of an HTTP date, each with its own day names; RFC 850 writes two-digit years.
TEST(TimeFormatTest, HttpDateForms) {
  // Day name and date layout must match: a short name goes with spaces and a four-digit year, a
  // full name with dashes and a two-digit one. "UTC" is accepted in the first layout but not in
  // the dashed one. Two-digit 24 reads as 2024 and 70 as 1970.
  const struct {
    const char* in;
    std::optional<SysTime> want;  // nullopt: refused
  } cases[] = {
      {"Tue, 05 Mar 2024 06:07:08 GMT", At(2024, 3, 5, 6, 7, 8)},
      {"Tue, 05 Mar 2024 06:07:08 UTC", At(2024, 3, 5, 6, 7, 8)},
      {"Tuesday, 05-Mar-24 06:07:08 GMT", At(2024, 3, 5, 6, 7, 8)},
      {"Thursday, 01-Jan-70 00:00:00 GMT", At(1970, 1, 1, 0, 0, 0)},
      {"Tue Mar  5 06:07:08 2024", At(2024, 3, 5, 6, 7, 8)},
      {"Xyz, 05 Mar 2024 06:07:08 GMT", std::nullopt},
      {"Tuesday, 05 Mar 2024 06:07:08 GMT", std::nullopt},
      {"Tue, 05-Mar-24 06:07:08 GMT", std::nullopt},
      {"Someday, 05-Mar-24 06:07:08 GMT", std::nullopt},
      {"Tuesday, 05-Mar-24 06:07:08 UTC", std::nullopt},
      {"Xyz Mar  5 06:07:08 2024", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = timefmt::ParseHTTPDate(c.in);
    if (c.want) {
      ASSERT_TRUE(t.has_value()) << c.in << ": " << t.error().message();
      EXPECT_EQ(*t, *c.want) << c.in;
    } else {
      EXPECT_FALSE(t.has_value()) << c.in;
    }
  }
}

TEST(TimeFormatTest, MetricStatisticsKeepTheirOwnZone) {
  // 15:04:59 in a zone nine hours ahead of UTC.
  const Time t{At(2024, 3, 5, 6, 4, 59), hours(9)};
  // The input's name picks the format. This one prints local time, 06:04:59 + 9 h = 15:04, with
  // the seconds cut and no zone; the other name below gives UTC.
  EXPECT_EQ(timefmt::FormatGetMetricStatisticsDateTime("UlmixGetMetricStatisticsInput", t),
            "2024-03-05 15:04");
  EXPECT_EQ(timefmt::FormatGetMetricStatisticsDateTime("DescribeEventsInput", t),
            "2024-03-05T06:04:59Z");
}

TEST(TimeFormatTest, ParseDateTimeForms) {
  struct Case {
    std::string in;
    SysTime want;
  };
  // A missing zone means UTC, and an offset is subtracted: 03:04:05+09:00 is 18:04:05 the day
  // before. A comma may start the fraction, digits past the ninth are dropped, and the hour may
  // have one digit.
  const std::vector<Case> ok = {
      {"2024-01-02T03:04:05Z", At(2024, 1, 2, 3, 4, 5)},
      {"2024-01-02T03:04:05", At(2024, 1, 2, 3, 4, 5)},
      {"2024-01-02T03:04:05+09:00", At(2024, 1, 1, 18, 4, 5)},
      {"2024-01-02T03:04:05.5Z", At(2024, 1, 2, 3, 4, 5, 500'000'000)},
      {"2024-01-02T03:04:05,25Z", At(2024, 1, 2, 3, 4, 5, 250'000'000)},
      {"2024-01-02T03:04:05.1234567891Z", At(2024, 1, 2, 3, 4, 5, 123'456'789)},
      {"2024-01-02T3:04:05Z", At(2024, 1, 2, 3, 4, 5)},
      {"2024-01-02T3:04:05-01:00", At(2024, 1, 2, 4, 4, 5)},
  };
  for (const auto& c : ok) {
    auto t = timefmt::ParseDateTime(c.in);
    ASSERT_TRUE(t.has_value()) << c.in;
    EXPECT_EQ(t->Instant, c.want) << c.in;
  }
  for (std::string bad : {"", "2024-13-02T03:04:05Z", "2024-01-02 03:04:05",
                          "2024-01-02T03:04:05+9", "2024-01-02T003:04:05Z"}) {
    auto t = timefmt::ParseDateTime(bad);
    ASSERT_FALSE(t.has_value()) << bad;
    // Only the start of the message is fixed here, so the list of parse errors after it may
    // change.
    EXPECT_TRUE(t.error().message().starts_with("unable to parse time string, parse errors:\n * "));
  }
}

// "Never" values and other times outside the years 1677 to 2262, which a count of nanoseconds
// cannot hold: they once wrapped ("9999-12-31T23:59:59Z" read as 1816-03-30).
TEST(TimeFormatTest, DateTimesOutsideTheNanosecondClock) {
  // The nanoseconds count forward from the seconds even before the epoch, so year 0 plus a quarter
  // second keeps +250'000'000. The 2262 row lies about 763 s past the largest 64-bit nanosecond
  // count, 9'223'372'036 s.
  const struct {
    const char* in;
    std::int64_t seconds;
    std::int32_t nanos;
    const char* millis;
  } cases[] = {
      {"9999-12-31T23:59:59Z", 253'402'300'799, 0, "9999-12-31T23:59:59Z"},
      {"9999-12-31T23:59:59.999999999Z", 253'402'300'799, 999'999'999, "9999-12-31T23:59:59.999Z"},
      {"9999-12-31T22:59:59-01:00", 253'402'300'799, 0, "9999-12-31T23:59:59Z"},
      {"2262-04-12T00:00:00Z", 9'223'372'800, 0, "2262-04-12T00:00:00Z"},
      {"1677-09-21T00:00:00Z", -9'223'372'800, 0, "1677-09-21T00:00:00Z"},
      {"0000-01-01T00:00:00.25Z", -62'167'219'200, 250'000'000, "0000-01-01T00:00:00.25Z"},
  };
  for (const auto& c : cases) {
    auto t = timefmt::ParseDateTime(c.in);
    ASSERT_TRUE(t.has_value()) << c.in;
    EXPECT_EQ(t->Instant, WideTime(c.seconds, c.nanos)) << c.in;
    EXPECT_EQ(timefmt::ISO8601Millis(t->Instant), c.millis) << c.in;
  }
  // An offset that moves the time out of the years a text can write would print a text that
  // cannot be read back ("10000-01-01T23:58:59Z"): refused when read.
  for (const char* beyond : {"9999-12-31T23:59:59-23:59", "0000-01-01T00:00:00+00:01"}) {
    auto t = timefmt::ParseDateTime(beyond);
    ASSERT_FALSE(t.has_value()) << beyond;
    EXPECT_EQ(t.error().message(),
              fmt::format("unable to parse time string, \"{}\" is outside the years 0000 to 9999 "
                          "in UTC",
                          beyond));
  }
  const WideTime never = timefmt::ParseDateTime("9999-12-31T23:59:59Z")->Instant;
  EXPECT_EQ(timefmt::HTTPDate(never), "Fri, 31 Dec 9999 23:59:59 GMT");
  // The narrowing reports a time that does not fit as empty instead of wrapping.
  EXPECT_FALSE(never.ToSysTime().has_value());
  EXPECT_GT(never, WideTime(Now()));
  EXPECT_EQ(WideTime(At(2024, 3, 5, 6, 7, 8, 9)).ToSysTime(), At(2024, 3, 5, 6, 7, 8, 9));
  // A quarter second into the last second of 1969 is -0.75 s, held as -1 s plus 250'000'000 ns.
  // Equality needs this single form for both ways of building the value.
  EXPECT_EQ(WideTime(At(1969, 12, 31, 23, 59, 59, 250'000'000)), WideTime(-1, 250'000'000));

  // A server's Date header is read on the nanosecond clock: beyond it, an error.
  for (const char* far : {"Fri, 31 Dec 9999 23:59:59 GMT", "Wed, 31 Dec 1969 23:59:59 GMT"}) {
    auto d = timefmt::ParseHTTPDate(far);
    ASSERT_FALSE(d.has_value()) << far;
    EXPECT_EQ(d.error().message(), fmt::format("HTTP date \"{}\" is out of range", far));
  }
  // The epoch itself is the earliest date accepted; one second earlier is refused above.
  EXPECT_TRUE(timefmt::ParseHTTPDate("Thu, 01 Jan 1970 00:00:00 GMT").has_value());

  // Seconds since the epoch, as JSON numbers give them.
  EXPECT_EQ(timefmt::FromEpochSeconds(1.5).value(), WideTime(1, 500'000'000));
  EXPECT_EQ(timefmt::FromEpochSeconds(253'402'300'799.0).value(), never);
  // 1e19 does not fit a 64-bit integer, and the next two finite values lie one second outside the
  // years 0000 to 9999. NaN compares false with every bound, so a plain "below or above" check
  // would let it through.
  for (double bad : {1e19, -1e19, 253'402'300'800.0, -62'167'219'201.0,
                     std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_FALSE(timefmt::FromEpochSeconds(bad).has_value()) << bad;
  }
}

// The context is cancelled before the call, so the hour must not be slept. A negative duration on
// a live context counts as a finished sleep, not an error.
TEST(TimeFormatTest, SleepWithContextEndsWithTheContext) {
  auto done = Context::Background().WithCancel();
  done.Cancel();
  auto st = SleepWithContext(done, hours(1));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "context canceled");
  EXPECT_TRUE(SleepWithContext(Context::Background(), -seconds(1)).has_value());
}

}  // namespace timefmt_test
}  // namespace skelvane::sdk
