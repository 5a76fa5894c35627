// Retry-until-done: poll a function until it reports success, a final error, or time runs out.
//
// The first poll runs at once; the pauses between polls start at 0.5 s and double after each
// poll up to 10 s (0.5, 1, 2, 4, 8, 10, 10, ... seconds). The loop ends at the first success, at
// the first final error (returned as it is), or when the limit passes or the context ends; then
// it returns the last poll's error, or an error of its own when no poll has failed yet; after a
// cancellation, an error of its own that says so and quotes the last poll's. Pauses wake at once
// when the context is cancelled.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "base/context.h"

namespace skelvane::schema {

class RetryError {
 public:
  enum class Kind {
    kRetryable,  // a poll failed; poll again
    kFinal,      // a poll failed for good; stop
    kTimeout,    // the loop's own error: the limit or the context ended before any poll failed
  };

  static RetryError Retryable(std::string message) {
    return {Kind::kRetryable, std::move(message)};
  }
  static RetryError NonRetryable(std::string message) { return {Kind::kFinal, std::move(message)}; }

  Kind kind() const { return kind_; }
  bool retryable() const { return kind_ == Kind::kRetryable; }
  const std::string& message() const { return message_; }

 private:
  RetryError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  friend struct RetryAccess;
  Kind kind_;
  std::string message_;
};

// One poll: success, or a retryable or final error.
using RetryResult = std::expected<void, RetryError>;
using RetryFunc = std::function<RetryResult()>;

// Seams for tests; empty members use the steady clock and Context::SleepFor.
struct RetryHooks {
  std::function<Context::Clock::time_point()> now;
  // Sleeps `d` or until `ctx` ends; returns whether the full time passed.
  std::function<bool(const Context& ctx, Context::Clock::duration d)> sleep;
};

// Polls `fn` under the limit `timeout` (a limit of zero or less still polls once) and the
// context's end, whichever comes first. A poll that is under way when time runs out is awaited
// and its answer honoured.
RetryResult RetryContext(const Context& ctx, Context::Clock::duration timeout, const RetryFunc& fn,
                         const RetryHooks& hooks = {});

// A duration as users read it in messages: "500ms", "20s", "3m20s", "1h0m0s".
std::string FormatDuration(Context::Clock::duration d);

}  // namespace skelvane::schema
