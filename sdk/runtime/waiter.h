// The waiter loop every generated waiter runs: poll at once, then sleep with growing,
// randomised delays between MinDelay and MaxDelay until the acceptors say success or failure,
// the maximum wait is used up, or the context ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/middleware.h"

namespace skelvane::sdk::waiter {

using Duration = std::chrono::nanoseconds;

// The fields every waiter options record shares (the generated records add Retryable).
struct Settings {
  std::vector<middleware::ApiOption> APIOptions;
  Duration MinDelay = std::chrono::seconds(20);
  Duration MaxDelay = std::chrono::seconds(120);
  bool LogWaitAttempts = false;
  // When set, a wait that runs out of time after a failed poll says so and keeps that poll's
  // error as its cause ("exceeded max wait time for X waiter, last poll error: ..."): an
  // authentication failure or an unknown name then does not read as a slow resource.
  bool KeepLastError = false;
  // When set, a poll that failed with an error for which this is true ends the wait with that
  // error, unless the acceptors settle it (a "deleted" waiter's not-found): a refusal that will
  // not pass by itself does not hold the wait until its deadline.
  std::function<bool(const Error& err)> EndsOn;
};

// Clock, sleep and random source, injectable for tests.
struct Hooks {
  // Monotonic now.
  std::function<Context::Clock::time_point()> now;
  // Sleeps on `ctx`; true when the full time passed, false when the context ended first.
  std::function<bool(const Context& ctx, Duration d)> sleep;
  // Uniform in [0, bound) from a cryptographic source; bound > 0.
  std::function<Result<std::int64_t>(std::int64_t bound)> random;
};
// Steady clock, Context::SleepFor, OpenSSL's RAND_bytes.
Hooks DefaultHooks();

// Delay before the next poll: attempt n, min m, max M, remaining R (see waiter design).
// Errors: "minDelay must be greater than zero when computing Delay", "maxDelay must be greater
// than zero when computing Delay", "error computing retry jitter, %w".
Result<Duration> ComputeDelay(int attempt, Duration min_delay, Duration max_delay,
                              Duration remaining, const Hooks& hooks);

// One poll: call the describe operation on `ctx` with `api_options` appended to the call's
// APIOptions, judge the answer with the waiter's Retryable, and return its verdict:
// true = poll again, false = done with success, error = the wait fails with it.
using Poll = std::function<Result<bool>(const Context& ctx,
                                        const std::vector<middleware::ApiOption>& api_options)>;

// Runs the wait. `name` is the waiter's name for the time-out text ("InstanceRunning" gives
// "exceeded max wait time for InstanceRunning waiter"). Before the first poll: "maximum wait
// time for waiter must be greater than zero" and "minimum waiter delay %v must be lesser than or
// equal to maximum waiter delay of %v." (MaxDelay <= 0 is taken as 120 s).
// `last_error`, when given, is where `poll` leaves the error its call met (nullopt when the call
// answered); the time-out reads it when `settings.KeepLastError` is set.
Status Wait(const Context& ctx, std::string_view name, Duration max_wait, Settings settings,
            const Poll& poll, const Hooks& hooks = DefaultHooks(),
            const std::optional<Error>* last_error = nullptr);

// The cap on the pause between two polls that SKELVANE_WAITER_PAUSE_MS gives (`text`, null when
// unset): a whole number of milliseconds above zero. Anything else (empty, zero, negative, not a
// number) gives none, and the waiters keep their own delays. A test against a fake cloud whose
// changes take a second sets it, and spends its time on what it checks rather than on the
// waiters' minimum delay.
std::optional<Duration> PauseCap(const char* text);
// `settings` with both delays at most `cap` (unchanged without one).
Settings CappedPauses(Settings settings, std::optional<Duration> cap);

// Matcher helpers shared by the generated acceptors.
// "waiter state transitioned to Failure"
Error FailureStateError();
// Error-code acceptor: matches when `err` holds an API error with `code`. An error without one
// (a cut connection, an unreadable body) matches no code, so the wait polls again.
Result<bool> MatchErrorCode(const Error& err, std::string_view code);

// Duration in the compact unit form: 20s, 2m0s, 1h0m0s, 1.5s, 500ms, 1µs, 0s.
std::string FormatDuration(Duration d);

}  // namespace skelvane::sdk::waiter
