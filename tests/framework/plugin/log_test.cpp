#include "framework/plugin/log.h"

#include <grpc/support/log.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace skelvane::plugin {
namespace log_test {

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t p; (p = s.find('\n', start)) != std::string::npos; start = p + 1)
    out.push_back(s.substr(start, p - start));
  EXPECT_EQ(start, s.size()) << "output must end with a newline";
  return out;
}

TEST(PluginLog, LevelFromHostSetting) {
  const std::pair<const char*, LogLevel> cases[] = {
      {"", LogLevel::kOff},          {"OFF", LogLevel::kOff},     {"off", LogLevel::kOff},
      {"TRACE", LogLevel::kTrace},   {"debug", LogLevel::kDebug}, {"INFO", LogLevel::kInfo},
      {"WARN", LogLevel::kWarn},     {"ERROR", LogLevel::kError}, {"JSON", LogLevel::kTrace},
      {"verbose", LogLevel::kTrace},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseLogLevel(text), want) << text;
}

TEST(PluginLog, ThresholdFilters) {
  SetLogLevel(LogLevel::kWarn);
  EXPECT_FALSE(LogEnabled(LogLevel::kInfo));
  EXPECT_TRUE(LogEnabled(LogLevel::kWarn));
  EXPECT_TRUE(LogEnabled(LogLevel::kError));
  SetLogLevel(LogLevel::kOff);
  EXPECT_FALSE(LogEnabled(LogLevel::kError));
}

// Every record must stay one valid JSON line whose @level/@message/@timestamp are strings,
// whatever the message holds: the host type-asserts them.
TEST(PluginLog, RecordsStayValidJsonLines) {
  const std::string kBad = "\xef\xbf\xbd";  // U+FFFD
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"quote \" backslash \\ newline \n tab \t cr \r",
       "quote \" backslash \\ newline \n tab \t cr \r"},
      {std::string("nul \0 bell \x07 del \x7f", 18), std::string("nul \0 bell \x07 del \x7f", 18)},
      {"utf-8 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "utf-8 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // A lone lead byte, an invalid byte and an encoded surrogate become U+FFFD.
      {"broken \xc3 \xff \xed\xa0\x80 end",
       "broken " + kBad + " " + kBad + " " + kBad + kBad + kBad + " end"},
      {"", ""},
  };
  for (const auto& [msg, want] : cases) {
    auto lines = Lines(FormatLogRecords(LogLevel::kDebug, msg));
    ASSERT_EQ(lines.size(), 1u);
    auto j = nlohmann::json::parse(lines[0]);  // throws (fails the test) on invalid JSON
    EXPECT_EQ(j["@level"], "debug");
    ASSERT_TRUE(j["@message"].is_string());
    ASSERT_TRUE(j["@timestamp"].is_string());
    EXPECT_EQ(j["@timestamp"].get<std::string>().size(), 27u);  // 2006-01-02T15:04:05.000000Z
    EXPECT_EQ(j["@message"].get<std::string>(), want);
  }
}

TEST(PluginLog, LongMessageIsSplitNeverCut) {
  // Control characters grow sixfold when escaped: the worst case for line length.
  std::string msg(200000, '\x01');
  msg += "\xe2\x82\xac tail";
  auto lines = Lines(FormatLogRecords(LogLevel::kInfo, msg));
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LT(line.size(), 64u * 1024u);
    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["@level"], "info");
    joined += j["@message"].get<std::string>();
  }
  EXPECT_EQ(joined, msg);
}

TEST(PluginLog, StandardLoggerEntries) {
  struct Case {
    const char* entry;
    LogLevel level;
    const char* message;
  };
  const Case cases[] = {
      {"2026/12/16 19:40:10 [DEBUG] request sent\n", LogLevel::kDebug, "request sent"},
      {"2026/12/16 19:40:10 [WARN]  slow\n", LogLevel::kWarn, "slow"},
      {"2026/12/16 19:40:10 [ERROR] failed", LogLevel::kError, "failed"},
      {"2026/12/16 19:40:10 [TRACE] t\n", LogLevel::kTrace, "t"},
      {"2026/12/16 19:40:10 [INFO] i\n", LogLevel::kInfo, "i"},
      // The client loggers write a bare classification word: no tag, so debug, as the host
      // reads untagged plugin output (request dumps must not show at TF_LOG=INFO).
      {"2026/12/16 19:40:10 DEBUG Request\nPOST / HTTP/1.1\n", LogLevel::kDebug,
       "DEBUG Request\nPOST / HTTP/1.1"},
      {"SDK 2026/12/16 19:40:10 [DEBUG] x\n", LogLevel::kDebug, "SDK x"},
      {"2026/12/16 19:40:10 [custom] y\n", LogLevel::kDebug, "[custom] y"},
      {"no stamp at all\n", LogLevel::kDebug, "no stamp at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    StdlogRecord r = ParseStdlogEntry(c.entry);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.message, c.message);
  }
}

// gRPC's error reports are held back while a hold lives, for the caller to log at the level the
// outcome calls for: a port another plugin took between the probe and the bind is no error when
// the next port is bound.
TEST(PluginLog, GrpcErrorsHeldBackWhileAHoldLives) {
  gpr_log_verbosity_init();  // as gRPC's start does: errors pass gRPC's own filter
  InstallLogForwarding();
  SetLogLevel(LogLevel::kTrace);
  ::testing::internal::CaptureStderr();
  {
    GrpcErrorHold hold;
    gpr_log(GPR_ERROR, "bind: %s", "Address already in use");
    gpr_log(GPR_ERROR, "No address added");
    EXPECT_EQ(hold.Release(),
              (std::vector<std::string>{"bind: Address already in use", "No address added"}));
    EXPECT_EQ(hold.Release(), std::vector<std::string>{});
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  gpr_log(GPR_ERROR, "after the hold");
  const auto lines = Lines(::testing::internal::GetCapturedStderr());
  SetLogLevel(LogLevel::kOff);
  ASSERT_EQ(lines.size(), 1u);
  const auto j = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(j["@level"], "error");
  EXPECT_EQ(j["@message"], "grpc: after the hold");
}

}  // namespace log_test
}  // namespace skelvane::plugin
