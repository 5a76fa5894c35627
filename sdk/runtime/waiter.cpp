/*
 * Polls a caller's check on a time budget, pausing between rounds, and holds the helpers for
 * delays, error codes and printed durations. Wait settles its settings first, then loops: the poll
 * runs on a context bounded by the maximum wait, its measured time comes off the budget, and
 * ComputeDelay turns what is left into the next pause. Clock, sleep and randomness come only
 * through Hooks, so the loop's arithmetic can be driven without real time. Failures travel as
 * returned errors.
 */
#include "sdk/runtime/waiter.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "sdk/runtime/steps.h"

namespace skelvane::sdk::waiter {

namespace chr = std::chrono;

Hooks DefaultHooks() {
  return Hooks{
      .now = [] { return Context::Clock::now(); },
      .sleep = [](const Context& ctx, Duration d) { return ctx.SleepFor(d); },
      .random = [](std::int64_t bound) -> Result<std::int64_t> {
        // Rejection sampling keeps the draw uniform over [0, bound).
        const std::uint64_t b = static_cast<std::uint64_t>(bound);
        // The largest multiple of b that fits, so each remainder is equally likely below it. On an
        // 8-bit scale with b = 10 it would be 250, and draws of 250 to 255 are thrown away. The
        // bound must not be zero, since it divides.
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % b;
        for (;;) {
          std::uint64_t r = 0;
          if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) {
            return std::unexpected(errors::New("random source unavailable"));
          }
          if (r < limit) return static_cast<std::int64_t>(r % b);
        }
      },
  };
}

Result<Duration> ComputeDelay(int attempt, Duration min_delay, Duration max_delay,
                              Duration remaining, const Hooks& hooks) {
  if (attempt <= 0 || remaining <= Duration::zero()) return Duration::zero();
  if (min_delay <= Duration::zero()) {
    return std::unexpected(errors::New("minDelay must be greater than zero when computing Delay"));
  }
  if (max_delay <= Duration::zero()) {
    return std::unexpected(errors::New("maxDelay must be greater than zero when computing Delay"));
  }
  const std::int64_t ratio = max_delay.count() / min_delay.count();
  // The last attempt whose doubled delay still fits under the maximum; it also keeps the shift
  // below small however long the wait runs. With 20 s and 120 s the ratio is 6 and the ceiling 3:
  // attempts 1 to 3 give 20, 40 and 80 s, later ones 120 s.
  const int ceiling = ratio > 0 ? static_cast<int>(std::log(double(ratio)) / std::log(2.0) + 1) : 0;
  Duration delay = attempt > ceiling ? max_delay : min_delay * (std::int64_t{1} << (attempt - 1));
  // The jitter picks a point from the minimum up to the computed delay. The first attempt has an
  // empty range and must skip the draw, whose bound has to be positive.
  if (delay != min_delay) {
    auto jitter = hooks.random((delay - min_delay).count());
    if (!jitter) {
      return std::unexpected(
          errors::Wrap("error computing retry jitter, ",
                       errors::Wrap("failed to read random value, ", std::move(jitter.error()))));
    }
    delay = min_delay + Duration(*jitter);
  }
  // Keeps one minimum delay in hand for a last poll: with 50 s remaining and a 40 s delay, the
  // pause becomes 30 s and leaves 20 s.
  if (remaining - delay <= min_delay) delay = remaining - min_delay;
  return delay;
}

std::optional<Duration> PauseCap(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view t(text);
  std::int64_t ms = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), ms);
  // The end check refuses trailing text, so "50ms" gives no cap while "50" does.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || ms <= 0) return std::nullopt;
  return chr::milliseconds(ms);
}

Settings CappedPauses(Settings settings, std::optional<Duration> cap) {
  if (cap) {
    settings.MinDelay = std::min(settings.MinDelay, *cap);
    settings.MaxDelay = std::min(settings.MaxDelay, *cap);
  }
  return settings;
}

Status Wait(const Context& ctx, std::string_view name, Duration max_wait, Settings settings,
            const Poll& poll, const Hooks& hooks, const std::optional<Error>* last_error) {
  if (max_wait <= Duration::zero()) {
    return std::unexpected(errors::New("maximum wait time for waiter must be greater than zero"));
  }
  // Must come before the order check, which a MaxDelay left at zero would otherwise fail.
  if (settings.MaxDelay <= Duration::zero()) settings.MaxDelay = chr::seconds(120);
  if (settings.MinDelay > settings.MaxDelay) {
    return std::unexpected(errors::New(fmt::format(
        "minimum waiter delay {} must be lesser than or equal to maximum waiter delay of {}.",
        FormatDuration(settings.MinDelay), FormatDuration(settings.MaxDelay))));
  }
  // Read once per process, at the first wait that gets here; later changes of the variable have no
  // effect.
  static const std::optional<Duration> cap = PauseCap(std::getenv("SKELVANE_WAITER_PAUSE_MS"));
  // One cap on both delays keeps their order: 20 s and 120 s under 500 ms become 500 ms each.
  settings = CappedPauses(std::move(settings), cap);
  const Context wctx = ctx.WithTimeout(max_wait);
  struct Release {
    const Context& c;
    ~Release() { c.Cancel(); }
  } release{wctx};

  auto timed_out = [&]() -> Status {
    std::string text = fmt::format("exceeded max wait time for {} waiter", name);
    if (settings.KeepLastError && last_error && last_error->has_value()) {
      return std::unexpected(errors::Wrap(text + ", last poll error: ", **last_error));
    }
    return std::unexpected(errors::New(std::move(text)));
  };
  Duration remaining = max_wait;
  for (int attempt = 1;; ++attempt) {
    const auto start = hooks.now();
    // A fresh copy each round, so that the loggers of earlier attempts do not pile up.
    std::vector<middleware::ApiOption> api_options = settings.APIOptions;
    if (settings.LogWaitAttempts) {
      api_options.push_back(
          [attempt](middleware::Stack& s) { return middleware::AddWaiterLogger(s, attempt); });
    }
    auto verdict = poll(wctx, api_options);
    if (!verdict) return std::unexpected(std::move(verdict.error()));
    if (!*verdict) return {};

    remaining -= chr::duration_cast<Duration>(hooks.now() - start);
    // The second test counts when MinDelay is zero or less: a spent budget would otherwise get a
    // zero delay and another poll.
    if (remaining < settings.MinDelay || remaining <= Duration::zero()) return timed_out();
    auto delay = ComputeDelay(attempt, settings.MinDelay, settings.MaxDelay, remaining, hooks);
    if (!delay) {
      return std::unexpected(errors::Wrap("error computing waiter delay, ", delay.error()));
    }
    remaining -= *delay;
    if (!hooks.sleep(wctx, *delay)) {
      // A sleep that overran the wait's own end (a busy machine) is the wait timing out; only
      // the caller's cancellation or deadline is a cancellation.
      if (!ctx.Done()) return timed_out();
      return std::unexpected(
          errors::Wrap("request cancelled while waiting, ", errors::FromContext(wctx)));
    }
  }
}

Error FailureStateError() {
  return errors::New("waiter state transitioned to Failure");
}

Result<bool> MatchErrorCode(const Error& err, std::string_view code) {
  const auto* api = errors::as<ApiError>(err);
  return api != nullptr && api->Code == code;
}

std::string FormatDuration(Duration d) {
  if (d == Duration::zero()) return "0s";
  std::string sign = d < Duration::zero() ? "-" : "";
  // Magnitude as unsigned so that the most negative value prints too.
  std::uint64_t ns = d < Duration::zero() ? 0 - static_cast<std::uint64_t>(d.count())
                                          : static_cast<std::uint64_t>(d.count());
  auto frac = [](std::uint64_t whole, std::uint64_t part, int digits) {
    std::string out = std::to_string(whole);
    if (part == 0) return out;
    // Padding keeps the leading zeros: 1050000 ns has the part 50000, written "050000" and trimmed
    // to "05", which gives "1.05ms".
    std::string p = fmt::format("{:0{}}", part, digits);
    while (!p.empty() && p.back() == '0') p.pop_back();
    return out + "." + p;
  };
  if (ns < 1000) return sign + std::to_string(ns) + "ns";
  if (ns < 1000000) return sign + frac(ns / 1000, ns % 1000, 3) + "µs";
  if (ns < 1000000000) return sign + frac(ns / 1000000, ns % 1000000, 6) + "ms";
  const std::uint64_t secs = ns / 1000000000, sub = ns % 1000000000;
  const std::uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  return out + frac(s, sub, 9) + "s";
}

}  // namespace skelvane::sdk::waiter
