// The cloud's own clock, as this process's answers tell it: the one clock every machine of a team
// agrees on (a machine's own may be minutes off, within what the cloud's signature check
// accepts). Each answer carries the cloud's time in its "Date" header, in whole seconds; together
// with when the request went out and when the answer came, on this machine's steady clock, each
// narrows how far the cloud's time lies from the steady clock. The framework orders a neighbour's
// rename and a resource's choice of its name by it (schema::Provider::shared_clock).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/context.h"
#include "framework/schema/schema.h"
#include "sdk/runtime/middleware.h"

namespace skelvane::provider {

class CloudClock {
 public:
  // The step that feeds the clock from every answer of a client made with it (its config's
  // APIOptions).
  sdk::middleware::ApiOption Feeding();
  // The cloud's time at this process's steady instant `at`; nullopt before the first answer.
  std::optional<schema::SharedTime> At(Context::Clock::time_point at) const;
  // An answer to a request sent at `sent` came at `came` (steady instants), carrying the cloud's
  // time `server` (a "Date" header: whole seconds).
  void Heard(Context::Clock::time_point sent, Context::Clock::time_point came,
             std::chrono::system_clock::time_point server);

 private:
  mutable std::mutex mu_;
  bool known_ = false;
  // The cloud's time less the steady clock, in microseconds: at least `lo_`, less than `hi_`.
  int64_t lo_ = 0, hi_ = 0;
};

}  // namespace skelvane::provider
