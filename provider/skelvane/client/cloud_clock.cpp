#include "provider/skelvane/client/cloud_clock.h"

#include <algorithm>
#include <memory>

namespace skelvane::provider {
namespace {

int64_t Micros(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

constexpr int64_t kSecond = 1000 * 1000;

}  // namespace

sdk::middleware::ApiOption CloudClock::Feeding() {
  return [this](sdk::middleware::Stack& stack) {
    // First of the answer's steps: it sees the answer after every other one has, the time the
    // answer's "Date" header gives among them.
    return stack.Add(
        sdk::middleware::Phase::kDeserialize,
        sdk::middleware::Step(
            "CloudClock",
            [this](sdk::middleware::Call& call, const sdk::middleware::Next& next) {
              const Context::Clock::time_point sent = Context::Clock::now();
              sdk::Status st = next(call);
              if (const auto* server = call.metadata.Get(sdk::middleware::keys::kServerTime)) {
                Heard(sent, Context::Clock::now(), *server);
              }
              return st;
            }),
        sdk::middleware::Position::kBefore);
  };
}

void CloudClock::Heard(Context::Clock::time_point sent, Context::Clock::time_point came,
                       std::chrono::system_clock::time_point server) {
  const int64_t date =
      std::chrono::duration_cast<std::chrono::microseconds>(server.time_since_epoch()).count();
  // The cloud wrote its answer after the request went out and before the answer came, within the
  // second its "Date" names.
  const int64_t lo = date - Micros(came), hi = date + kSecond - Micros(sent);
  std::lock_guard lock(mu_);
  const int64_t both_lo = std::max(lo, lo_), both_hi = std::min(hi, hi_);
  if (!known_ || both_lo >= both_hi) {
    // The first answer, or one no earlier answer agrees with (the cloud's clock was set, or its
    // servers differ): from it alone.
    lo_ = lo;
    hi_ = hi;
  } else {
    lo_ = both_lo;
    hi_ = both_hi;
  }
  known_ = true;
}

std::optional<schema::SharedTime> CloudClock::At(Context::Clock::time_point at) const {
  std::lock_guard lock(mu_);
  if (!known_) return std::nullopt;
  return schema::SharedTime{Micros(at) + lo_, Micros(at) + hi_};
}

}  // namespace skelvane::provider
