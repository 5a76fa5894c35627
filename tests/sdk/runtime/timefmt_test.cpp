#include "sdk/runtime/timefmt.h"

#include <gtest/gtest.h>

namespace skelvane::sdk {
namespace {

using namespace std::chrono;

SysTime At(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
  return SysTime(sys_days(year{y} / month{mo} / day{d})) + hours(h) + minutes(mi) + seconds(s) +
         nanoseconds(ns);
}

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
  EXPECT_EQ(timefmt::ParseHTTPDate("Tue Mar  5 06:07:08 2024").value(), At(2024, 3, 5, 6, 7, 8));
  EXPECT_FALSE(timefmt::ParseHTTPDate("yesterday").has_value());
}

TEST(TimeFormatTest, MetricStatisticsKeepTheirOwnZone) {
  // 15:04:59 in a zone nine hours ahead of UTC.
  const Time t{At(2024, 3, 5, 6, 4, 59), hours(9)};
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
  const std::vector<Case> ok = {
      {"2024-01-02T03:04:05Z", At(2024, 1, 2, 3, 4, 5)},
      {"2024-01-02T03:04:05", At(2024, 1, 2, 3, 4, 5)},
      {"2024-01-02T03:04:05+09:00", At(2024, 1, 1, 18, 4, 5)},
      {"2024-01-02T03:04:05.5Z", At(2024, 1, 2, 3, 4, 5, 500'000'000)},
      {"2024-01-02T03:04:05,25Z", At(2024, 1, 2, 3, 4, 5, 250'000'000)},
      {"2024-01-02T03:04:05.1234567891Z", At(2024, 1, 2, 3, 4, 5, 123'456'789)},
  };
  for (const auto& c : ok) {
    auto t = timefmt::ParseDateTime(c.in);
    ASSERT_TRUE(t.has_value()) << c.in;
    EXPECT_EQ(t->Instant, c.want) << c.in;
  }
  for (std::string bad :
       {"", "2024-13-02T03:04:05Z", "2024-01-02 03:04:05", "2024-01-02T03:04:05+9"}) {
    auto t = timefmt::ParseDateTime(bad);
    ASSERT_FALSE(t.has_value()) << bad;
    EXPECT_TRUE(t.error().message().starts_with("unable to parse time string, parse errors:\n * "));
  }
}

TEST(TimeFormatTest, SleepWithContextEndsWithTheContext) {
  auto done = Context::Background().WithCancel();
  done.Cancel();
  auto st = SleepWithContext(done, hours(1));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "context canceled");
  EXPECT_TRUE(SleepWithContext(Context::Background(), -seconds(1)).has_value());
}

}  // namespace
}  // namespace skelvane::sdk
