#include "provider/skelvane/internal/settlepause/settlepause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace skelvane::provider::settlepause {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The cap only ever shortens a pause, and only a whole, non-negative number of milliseconds
// counts: a mistyped value must not turn the pauses off.
TEST(SettlePause, TheVariableCapsThePauseOnlyWhenItIsAWholeNumberOfMilliseconds) {
  struct Case {
    const char* cap;
    std::chrono::nanoseconds pause;
    std::chrono::nanoseconds want;
  };
  const Case cases[] = {
      {nullptr, seconds(30), seconds(30)},
      {"0", seconds(30), milliseconds(0)},
      {"1500", seconds(30), milliseconds(1500)},
      {"1500", seconds(1), seconds(1)},
      {"3000", seconds(3), seconds(3)},
      {"99999999999999999999999", seconds(30), seconds(30)},
      {"", seconds(30), seconds(30)},
      {"-1", seconds(30), seconds(30)},
      {"10s", seconds(30), seconds(30)},
      {" 0", seconds(30), seconds(30)},
      {"zero", seconds(5), seconds(5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap == nullptr ? "(unset)" : c.cap);
    EXPECT_EQ(Capped(c.pause, c.cap), c.want);
  }
}

// Terraform's stop ends a pause: the pause of an hour returns once the context is cancelled (held
// up to its end, the test would run into its time limit).
TEST(SettlePause, AStopEndsThePause) {
  unsetenv(kCapVariable);
  const Context ctx = Context::Background().WithCancel();
  std::thread stop([ctx] {
    std::this_thread::sleep_for(milliseconds(50));
    ctx.Cancel();
  });
  Sleep(ctx, std::chrono::hours(1));
  stop.join();
  EXPECT_TRUE(ctx.Done());
}

}  // namespace
}  // namespace skelvane::provider::settlepause
