/*
 * Checks that log calls from several threads reach the sink whole, one entry each, with the time
 * stamp in front or after a given prefix.
 */
#include "base/stdlog.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace skelvane {
namespace stdlog_test {

TEST(StdLog, OneStampedEntryPerCallEvenFromManyThreads) {
  std::vector<std::string> entries;
  // All threads append to this one vector without a lock, so the test relies on calls to the sink
  // not overlapping.
  stdlog::SetSink([&](std::string_view e) { entries.emplace_back(e); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      for (int j = 0; j < 50; ++j) stdlog::Print("DEBUG Request\nline two");
    });
  }
  for (auto& t : threads) t.join();
  stdlog::PrintWithPrefix("SDK ", "done\n");
  stdlog::SetSink({});
  // 4 threads times 50 entries, plus the prefixed one.
  ASSERT_EQ(entries.size(), 201u);
  const std::regex stamped(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d DEBUG Request\nline two\n$)");
  for (size_t i = 0; i < 200; ++i) EXPECT_TRUE(std::regex_match(entries[i], stamped)) << entries[i];
  EXPECT_TRUE(std::regex_match(entries[200], std::regex(R"(^SDK \d{4}/.* done\n$)")));
}

}  // namespace stdlog_test
}  // namespace skelvane
