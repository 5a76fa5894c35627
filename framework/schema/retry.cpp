/*
 * Calls a poll function until it succeeds, fails for good, or the time limit or context ends the
 * wait, and formats durations for messages. The loop keeps the last retryable error so that a wait
 * that runs out can say what was still wrong. Clock and sleep go through the hooks when these are
 * set, so the same loop can run without real waiting.
 */
#include "framework/schema/retry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace skelvane::schema {

// RetryError's constructor is private and its public factories make only the other two kinds; this
// friend is how the loop makes a kTimeout error.
struct RetryAccess {
  static RetryError Own(std::string message) {
    return RetryError(RetryError::Kind::kTimeout, std::move(message));
  }
};

namespace {

using Clock = Context::Clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr Clock::duration kFirstPause = milliseconds(500);
constexpr Clock::duration kMaxPause = std::chrono::seconds(10);

}  // namespace

RetryResult RetryContext(const Context& ctx, Clock::duration timeout, const RetryFunc& fn,
                         const RetryHooks& hooks) {
  const auto now = [&] { return hooks.now ? hooks.now() : Clock::now(); };
  const auto sleep = [&](Clock::duration d) {
    return hooks.sleep ? hooks.sleep(ctx, d) : ctx.SleepFor(d);
  };
  const auto own_error = [&] {
    if (ctx.status() == Context::Status::kCanceled) {
      return RetryAccess::Own(Context::StatusText(Context::Status::kCanceled));
    }
    return RetryAccess::Own(
        fmt::format("timeout while waiting for the operation to finish (timeout: {})",
                    FormatDuration(timeout)));
  };

  if (!fn) return std::unexpected(RetryError::NonRetryable("no poll function to retry"));
  const auto end = now() + std::max(timeout, Clock::duration::zero());
  // A context that has already ended returns here, before `fn` is called even once.
  if (ctx.Done()) return std::unexpected(own_error());

  std::optional<RetryError> last;
  Clock::duration pause = kFirstPause;
  while (true) {
    auto result = fn();
    if (result) return result;
    if (!result.error().retryable()) return result;
    last = std::move(result.error());

    const auto left = end - now();
    if (left <= Clock::duration::zero() || ctx.Done()) break;
    // The last pause is cut to the time left, and no poll follows it. With a limit of 2 s and
    // instant polls, they run at 0, 0.5 and 1.5 s; the next pause is 0.5 s instead of 2 s, and the
    // loop ends.
    sleep(std::min(pause, left));
    if (ctx.Done() || now() >= end) break;
    pause = std::min(pause * 2, kMaxPause);
  }
  // A wait cut by a cancellation (the user's interrupt) says so: its last poll's error alone
  // would read as if the object had failed to get where it was going.
  if (last && ctx.status() == Context::Status::kCanceled) {
    return std::unexpected(RetryAccess::Own(
        fmt::format("the wait was cancelled ({}) before it was done; its last poll: {}",
                    Context::StatusText(Context::Status::kCanceled), last->message())));
  }
  return std::unexpected(last ? std::move(*last) : own_error());
}

std::string FormatDuration(Clock::duration d) {
  // Whole milliseconds; negating them cannot overflow (the count came from nanoseconds).
  int64_t ms = duration_cast<milliseconds>(d).count();
  std::string sign;
  if (ms < 0) sign = "-", ms = -ms;
  // Parts below a millisecond are cut off, so 999 microseconds read as "0ms".
  if (ms < 1000) return fmt::format("{}{}ms", sign, ms);
  const int64_t h = ms / 3'600'000, m = ms / 60'000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  std::string secs = fmt::format("{}", s);
  if (frac != 0) {
    secs += fmt::format(".{:03d}", frac);
    // Trailing zeros go, so 1500 ms gives "1.500" and then "1.5"; `frac` is not zero, so a digit
    // always remains after the point.
    secs.erase(secs.find_last_not_of('0') + 1);
  }
  if (h > 0) return fmt::format("{}{}h{}m{}s", sign, h, m, secs);
  if (m > 0) return fmt::format("{}{}m{}s", sign, m, secs);
  return fmt::format("{}{}s", sign, secs);
}

}  // namespace skelvane::schema
