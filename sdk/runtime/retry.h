// Retryers: the no-op one (one attempt), the standard one (exponential back-off with jitter and
// a retry quota) and the adaptive one (standard plus client-side rate limiting on throttles);
// and the course every read takes beyond what its retryer allows.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "sdk/runtime/errors.h"

namespace skelvane::sdk {

class Retryer {
 public:
  using Duration = std::chrono::nanoseconds;
  // Gives back what a token took from the quota; the argument is the attempt's error (or null).
  using Release = std::function<void(const Error* err)>;

  virtual ~Retryer() = default;
  virtual bool IsErrorRetryable(const Error& err) const = 0;
  virtual int MaxAttempts() const = 0;
  virtual Result<Duration> RetryDelay(int attempt, const Error& err) const = 0;
  // Taken before every retry; fails when the retry quota is spent.
  virtual Result<Release> GetRetryToken(const Context& ctx, const Error& err) = 0;
  // Taken before every attempt (the adaptive retryer waits here for its rate limiter).
  virtual Result<Release> GetAttemptToken(const Context& ctx) = 0;
};

// Whether the service refused the call for its rate (the throttle row of the failure table,
// verdict.h: a throttling code at any status, or a 429 answer): such a request was not acted on.
bool IsThrottle(const Error& err);

// Whether the standard retryer makes a later attempt of the same call (the failure table's
// column for it, verdict.h): a request that never reached the server or got no answer, a
// throttle, a server error, a code the cloud gives for a passing fault. A cancelled call, a
// refusal, a 501 and an answer read whole that could not be decoded are not: the retryer cannot
// tell a read from a write, and a write the cloud carried out would be carried out again.
bool IsTransient(const Error& err);

// Never retries: one attempt, every error final.
std::shared_ptr<Retryer> NopRetryer();

struct StandardRetryerOptions {
  int MaxAttempts = 3;
  Retryer::Duration MaxBackoff = std::chrono::seconds(20);
  int RetryCost = 5;
  int RetryTimeoutCost = 10;
  int NoRetryIncrement = 1;
  int QuotaCapacity = 500;
};
std::shared_ptr<Retryer> NewStandardRetryer(StandardRetryerOptions opts = {});
std::shared_ptr<Retryer> NewAdaptiveRetryer(StandardRetryerOptions opts = {});

// `base` allowing exactly `max_attempts` attempts (a per-call RetryMaxAttempts).
std::shared_ptr<Retryer> AddWithMaxAttempts(std::shared_ptr<Retryer> base, int max_attempts);

// Retryer by mode name: "standard" or "adaptive"; anything else gives standard.
std::shared_ptr<Retryer> RetryerForMode(std::string_view mode, int max_attempts);

// The course of one read: a request that changes nothing on the server (a describe, a listing, a
// waiter's poll; HttpRequest::MayChangeState) goes on through every failure that the failure
// table says may pass (Verdict::ReadAgain: a throttle, no answer, a 5xx answer, an unreadable
// answer, an outage of an endpoint that answered before), whatever its retryer allows, until the
// call's deadline. A call without a deadline has no end to go on until: its retryer alone decides
// (every callback of the provider has one, its operation's timeout). Anything else (a refusal, a
// 501, a stop, what no attempt within the run changes: a certificate, a name that does not
// resolve, a proxy's refusal) ends it at once. An endpoint that has not answered this run
// yet and cannot be reached is given up by the transport once its budget has passed
// (HttpClientOptions::UnansweredBudget): the read goes on only within it, and its last pause ends
// at the budget's end, where the next attempt learns that the endpoint was given up.
// The pauses are those of the provider's polls, 0.5 s doubling up to 10 s, and never longer than
// the waiters' pause cap (waiter::PauseCap); each one wakes at once when the call's context ends.
// A write goes on the same course only through what never reached the server and may pass
// (Verdict::written_again: an outage's refused connection): anything else, a throttle and an
// unknown outcome included, its retryer and its caller's rule decide.
class ReadCourse {
 public:
  using Clock = Context::Clock;
  static constexpr Clock::duration kFirstPause = std::chrono::milliseconds(500);
  static constexpr Clock::duration kMaxPause = std::chrono::seconds(10);

  // `write`: the course of a request that may change state.
  explicit ReadCourse(const Context& ctx, bool write = false) : ctx_(ctx), write_(write) {}

  // The pause before the read goes again after `err`, or nullopt when `err` ends it: a failure
  // that does not pass, a context that has ended or has no deadline, or a deadline that comes
  // before the pause would end.
  std::optional<Clock::duration> PauseAfter(const Error& err);

  // The log's line for the pause `pause` after `err`: what the attempt met (from the error's
  // fields: its status and code, or where the transport failed; never a text the answer or the
  // request carried), and what the read waits for.
  std::string PauseLine(const Error& err, Clock::duration pause) const;

 private:
  const Context& ctx_;
  bool write_;
  Clock::duration next_ = kFirstPause;
};

}  // namespace skelvane::sdk
