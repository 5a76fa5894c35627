/*
 * Decides whether, when and how often a failed call is attempted again. Retryers give out tokens:
 * a caller takes one before an attempt or a retry, then calls the returned release with the
 * attempt's error or null, which moves the quota and, in the adaptive retryer, the send rate.
 * ReadCourse is separate: it uses the failure verdict and the context's deadline, not a quota, to
 * choose the next pause, and words the log line for it. Token state is guarded by mutexes, while a
 * ReadCourse keeps its growing pause without a lock.
 */
#include "sdk/runtime/retry.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/timefmt.h"
#include "sdk/runtime/verdict.h"
#include "sdk/runtime/waiter.h"

namespace skelvane::sdk {
namespace {

// Tokens are still granted, with releases that do nothing, so a caller can run the same steps as
// with a real retryer; the single attempt and the refused delay are what stop a second try.
class Nop final : public Retryer {
 public:
  bool IsErrorRetryable(const Error&) const override { return false; }
  int MaxAttempts() const override { return 1; }
  Result<Duration> RetryDelay(int, const Error&) const override {
    return std::unexpected(errors::New("not retrying any attempt errors"));
  }
  Result<Release> GetRetryToken(const Context&, const Error&) override {
    return Release([](const Error*) {});
  }
  Result<Release> GetAttemptToken(const Context&) override {
    return Release([](const Error*) {});
  }
};

// Used only to pick the retry cost: a service-reported timeout takes RetryTimeoutCost from the
// quota. An error without an ApiError in it counts as no timeout.
bool IsTimeout(const Error& err) {
  const auto* api = errors::as<ApiError>(err);
  return api && (api->Code == "RequestTimeout" || api->Code == "RequestTimeoutException");
}

// Uniform in [0, 1): the shift keeps 53 bits, as many as a double holds exactly, and dividing by
// 2^53 keeps the result below 1. If the random source fails, 0.5 gives half the back-off ceiling
// rather than no pause.
double RandomUnit() {
  std::uint64_t r = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) return 0.5;
  return static_cast<double>(r >> 11) / static_cast<double>(1ull << 53);
}

}  // namespace

bool IsThrottle(const Error& err) {
  return FailureOf(err) == Failure::kThrottle;
}

bool IsTransient(const Error& err) {
  return VerdictOf(err).attempted_again;
}

namespace {

// The quota is shared by all calls that use this object, so a run of failures in one reduces the
// retries left to the others. Releases capture `this`, so the retryer must outlive every release
// it handed out.
class Standard : public Retryer {
 public:
  explicit Standard(StandardRetryerOptions o) : o_(o), quota_(o.QuotaCapacity) {}

  bool IsErrorRetryable(const Error& err) const override { return IsTransient(err); }

  int MaxAttempts() const override { return o_.MaxAttempts; }

  Result<Duration> RetryDelay(int attempt, const Error&) const override {
    // Exponential back-off with full jitter, capped.
    const double cap = std::chrono::duration<double>(o_.MaxBackoff).count();
    // The ceiling is 2^attempt seconds: attempt 3 gives up to 8 s, and attempt 5 would give 32 s
    // but stops at the default cap of 20 s. Limiting the exponent to 30 keeps the power small for
    // huge attempt numbers.
    const double ceiling = std::min(cap, std::ldexp(1.0, std::min(attempt, 30)));
    return std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(RandomUnit() * ceiling));
  }

  // The cost comes back only if the release is told of success; a failed retry leaves it spent.
  // With the default options, 500 / 5 = 100 failed retries use up a full quota, or 50 when each
  // follows a timeout.
  Result<Release> GetRetryToken(const Context&, const Error& err) override {
    const int cost = IsTimeout(err) ? o_.RetryTimeoutCost : o_.RetryCost;
    std::lock_guard lock(mu_);
    if (quota_ < cost) return std::unexpected(errors::New("retry quota exceeded"));
    quota_ -= cost;
    return Release([this, cost](const Error* e) {
      if (e) return;
      std::lock_guard l(mu_);
      quota_ = std::min(o_.QuotaCapacity, quota_ + cost);
    });
  }

  // Takes nothing from the quota and cannot fail. Each success adds NoRetryIncrement, up to the
  // capacity, so ordinary traffic slowly refills what failed retries spent.
  Result<Release> GetAttemptToken(const Context&) override {
    return Release([this](const Error* e) {
      if (e) return;
      std::lock_guard l(mu_);
      quota_ = std::min(o_.QuotaCapacity, quota_ + o_.NoRetryIncrement);
    });
  }

 protected:
  StandardRetryerOptions o_;
  std::mutex mu_;
  int quota_;
};

// Standard retries plus a client-side send rate that halves on each throttle and grows again
// by one request per second with each success.
class Adaptive final : public Standard {
 public:
  using Standard::Standard;

  Result<Release> GetAttemptToken(const Context& ctx) override {
    Duration wait{};
    {
      // Only the reservation of a send slot happens under the lock; the sleep comes after it, so
      // other callers can queue behind this one. At 10 requests per second, three callers arriving
      // together get waits of 0, 100 and 200 ms.
      std::lock_guard lock(rate_mu_);
      if (rate_ > 0) {
        const auto now = Now();
        const auto interval =
            std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / rate_));
        // A slot in the past is moved up to now, so idle time does not build up into a later
        // burst.
        if (next_send_ < now) next_send_ = now;
        wait = next_send_ - now;
        next_send_ += interval;
      }
    }
    if (wait > Duration::zero()) {
      if (auto st = SleepWithContext(ctx, wait); !st) return std::unexpected(st.error());
    }
    auto base = Standard::GetAttemptToken(ctx);
    if (!base) return base;
    // The base release finishes before rate_mu_ is taken, so the quota lock and the rate lock are
    // never held together and no lock order between them is needed.
    return Release([this, inner = std::move(*base)](const Error* e) {
      inner(e);
      std::lock_guard lock(rate_mu_);
      // The first throttle starts limiting at 10 per second; further ones give 5, 2.5, 1.25, 0.625
      // and then the floor of 0.5, which keeps the rate from reaching 0, the value for unlimited.
      // Errors other than throttles leave the rate as it is.
      if (e && IsThrottle(*e)) {
        rate_ = rate_ > 0 ? std::max(0.5, rate_ / 2) : 10.0;
      } else if (!e && rate_ > 0) {
        rate_ += 1.0;
        if (rate_ > 1000) rate_ = 0;  // back to unlimited
      }
    });
  }

 private:
  std::mutex rate_mu_;
  double rate_ = 0;  // requests per second; 0 = unlimited
  SysTime next_send_{};
};

// Replaces only the attempt limit. Everything else goes to the shared base, so its quota and send
// rate stay common to all wrappers around it.
class WithMaxAttempts final : public Retryer {
 public:
  WithMaxAttempts(std::shared_ptr<Retryer> base, int max) : base_(std::move(base)), max_(max) {}
  bool IsErrorRetryable(const Error& err) const override { return base_->IsErrorRetryable(err); }
  int MaxAttempts() const override { return max_; }
  Result<Duration> RetryDelay(int attempt, const Error& err) const override {
    return base_->RetryDelay(attempt, err);
  }
  Result<Release> GetRetryToken(const Context& ctx, const Error& err) override {
    return base_->GetRetryToken(ctx, err);
  }
  Result<Release> GetAttemptToken(const Context& ctx) override {
    return base_->GetAttemptToken(ctx);
  }

 private:
  std::shared_ptr<Retryer> base_;
  int max_;
};

}  // namespace

std::shared_ptr<Retryer> NopRetryer() {
  return std::make_shared<Nop>();
}

std::shared_ptr<Retryer> NewStandardRetryer(StandardRetryerOptions opts) {
  // A limit of zero or less becomes 1, so the first attempt is always allowed for.
  if (opts.MaxAttempts < 1) opts.MaxAttempts = 1;
  return std::make_shared<Standard>(opts);
}

std::shared_ptr<Retryer> NewAdaptiveRetryer(StandardRetryerOptions opts) {
  if (opts.MaxAttempts < 1) opts.MaxAttempts = 1;
  return std::make_shared<Adaptive>(opts);
}

std::shared_ptr<Retryer> AddWithMaxAttempts(std::shared_ptr<Retryer> base, int max_attempts) {
  // A null base gets a new standard retryer, with a quota of its own that no other call shares.
  if (!base) base = NewStandardRetryer();
  return std::make_shared<WithMaxAttempts>(std::move(base), std::max(1, max_attempts));
}

// Each returned pause advances the schedule, so call this once per failure. Pauses run 0.5, 1, 2,
// 4, 8, 10, 10 s; a nullopt leaves the schedule where it was.
std::optional<ReadCourse::Clock::duration> ReadCourse::PauseAfter(const Error& err) {
  const std::optional<Clock::time_point> end = ctx_.Deadline();
  const Verdict verdict = VerdictOf(err);
  if (!end || ctx_.Done() || !(write_ ? verdict.written_again : verdict.ReadAgain())) {
    return std::nullopt;
  }
  // The environment is read once per process, on the first failure that gets this far; later
  // changes to the variable have no effect.
  static const std::optional<waiter::Duration> cap =
      waiter::PauseCap(std::getenv("SKELVANE_WAITER_PAUSE_MS"));
  Clock::duration pause = next_;
  // The cap shortens this pause but not the schedule: with a cap of 3 s the pauses are 0.5, 1, 2,
  // 3, 3 s.
  if (cap) pause = std::min(pause, std::chrono::duration_cast<Clock::duration>(*cap));
  const Clock::time_point now = Clock::now();
  // A pause that the end would cut says nothing new: the read ends with what it met.
  if (now + pause >= *end) return std::nullopt;
  next_ = std::min(next_ * 2, kMaxPause);
  // An endpoint that has not answered: the next attempt comes no later than its budget's end.
  if (const auto* t = errors::as<TransportError>(err);
      t != nullptr && t->Reach.History == EndpointHistory::kUnanswered) {
    // With 3 s left until GiveUpAt, a pause of 8 s becomes 3 s. When that time has passed, the
    // lower bound of zero makes the next attempt immediate instead of giving a negative pause.
    pause = std::clamp(t->Reach.GiveUpAt - now, Clock::duration::zero(), pause);
  }
  return pause;
}

namespace {

// "host:port" of a URL ("https://h:8443/p" -> "h:8443").
std::string_view Authority(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  return url.substr(0, url.find_first_of("/?#"));
}

// What a failed attempt met, from the error's fields alone.
std::string WhatFailed(const Error& err) {
  // An HTTP response is looked for first, since its status says more than any transport detail. A
  // status below 300 on a failed attempt is described as an answer that could not be read.
  if (const auto* resp = errors::as<ResponseError>(err)) {
    const auto* api = errors::as<ApiError>(err);
    std::string out = fmt::format("the answer was HTTP {}", resp->StatusCode);
    if (api != nullptr && api->Code != "UnknownError") out += " " + api->Code;
    if (resp->StatusCode < 300) out += ", which could not be read";
    return out;
  }
  const auto* t = errors::as<TransportError>(err);
  // Past this check the error is a transport error whose request never went out, so the texts
  // below can name the connection step without leaving open whether the server acted.
  if (t == nullptr || !errors::NeverSent(err)) {
    if (errors::as<DeserializationError>(err) != nullptr) return "the answer could not be read";
    return errors::NeverSent(err) ? "the request could not be sent" : "no answer came";
  }
  const std::string at(Authority(t->URL));
  // A connection that could not be made goes to the proxy, when one is in use.
  const std::string to = t->Proxy.empty() || t->Phase != TransportPhase::kConnect
                             ? at
                             : "the proxy " + MaskProxyCredentials(t->Proxy);
  std::string out;
  // Faults with a clear cause get their own text; the grouped ones are told apart only by the
  // phase they happened in. There is no default, so compilers that check enum switches can point
  // out an unhandled fault.
  switch (t->Fault) {
    case TransportFault::kRefused:
      out = fmt::format("the connection to {} was refused", to);
      break;
    case TransportFault::kNoSuchHost:
      out = fmt::format("the host name of {} did not resolve", at);
      break;
    case TransportFault::kNoSuchProxy:
      out = fmt::format("the host name of {} did not resolve", to);
      break;
    case TransportFault::kTunnelRefused:
      out = fmt::format("the proxy answered the request for a tunnel to {} with HTTP {}", at,
                        t->ProxyStatus);
      break;
    case TransportFault::kUntrustedPeer:
    case TransportFault::kProxySetting:
    case TransportFault::kRedirectRefused:
    case TransportFault::kOther:
      if (t->Phase == TransportPhase::kTls) {
        out = fmt::format("the TLS handshake with {} failed", at);
      } else if (t->Phase == TransportPhase::kConnect) {
        out = fmt::format("no connection to {} could be made", to);
      } else {
        out = fmt::format("the connection to {} closed before the request went out", at);
      }
      break;
  }
  // The history decides how the failure reads: an endpoint that answered earlier is called an
  // outage, otherwise the count of failed attempts is given.
  if (t->Reach.History == EndpointHistory::kAnswered) {
    return out + "; it answered this run before: an outage, which may pass";
  }
  return out + fmt::format("; it has not answered this run yet ({} failed)",
                           t->Reach.Attempts == 1 ? std::string("1 attempt")
                                                  : fmt::format("{} attempts", t->Reach.Attempts));
}

// A pause as the log gives it, to the millisecond.
std::string Rounded(Context::Clock::duration d) {
  return waiter::FormatDuration(std::chrono::round<std::chrono::milliseconds>(d));
}

}  // namespace

// Expects the pause that PauseAfter returned for the same error, and follows the same split: an
// unanswered endpoint is bounded by its budget, anything else by the deadline. GiveUpAt minus
// Since is the whole length of the budget, not what is left of it, whereas the deadline is given
// as time remaining.
std::string ReadCourse::PauseLine(const Error& err, Clock::duration pause) const {
  const std::string what = WhatFailed(err);
  if (const auto* t = errors::as<TransportError>(err);
      t != nullptr && t->Reach.History == EndpointHistory::kUnanswered) {
    return fmt::format(
        "{}: {} again in {}; the endpoint is given up unless it answers within {} of its "
        "first failure",
        what, write_ ? "sending" : "reading", Rounded(pause),
        Rounded(t->Reach.GiveUpAt - t->Reach.Since));
  }
  const auto end = ctx_.Deadline();
  // PauseAfter gives no pause without a deadline, so the zero here only covers a call made without
  // one.
  return fmt::format("{}: {} again in {}, until the {}'s deadline ({} from now)", what,
                     write_ ? "sending" : "reading", Rounded(pause), write_ ? "write" : "read",
                     Rounded(end ? *end - Clock::now() : Clock::duration::zero()));
}

std::shared_ptr<Retryer> RetryerForMode(std::string_view mode, int max_attempts) {
  StandardRetryerOptions opts;
  // Zero or less means no limit was given and keeps the default of 3. The mode is compared
  // exactly, so "Adaptive" gives the standard retryer.
  if (max_attempts > 0) opts.MaxAttempts = max_attempts;
  return mode == "adaptive" ? NewAdaptiveRetryer(opts) : NewStandardRetryer(opts);
}

}  // namespace skelvane::sdk
