// Retryers: the no-op one (one attempt), the standard one (exponential back-off with jitter and
// a retry quota) and the adaptive one (standard plus client-side rate limiting on throttles).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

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

}  // namespace skelvane::sdk
