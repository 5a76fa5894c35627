// The glue between the generated waiters and the runtime's waiter loop.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"

namespace skelvane::sdk::computing {

// Polls `client` with `input` until `retryable` decides. On success the output of the last
// poll, or nullopt when the deciding poll failed (the deleted waiters end on a not-found error).
template <class In, class Out, class Settings, class Retryable, class Api>
Result<std::optional<Out>> RunWaiter(const Context& ctx, std::string_view name, const In& input,
                                     waiter::Duration max_wait, const Settings& settings,
                                     const Retryable& retryable, const Api& client) {
  std::optional<Out> last;
  std::optional<Error> last_error;  // for a time-out of a waiter that keeps it
  auto poll = [&](const Context& c,
                  const std::vector<middleware::ApiOption>& api_options) -> Result<bool> {
    std::vector<OptionFn> fns{[&api_options](Options& o) {
      o.APIOptions.insert(o.APIOptions.end(), api_options.begin(), api_options.end());
    }};
    auto out = client(c, &input, std::move(fns));
    if (!out) {
      last.reset();
      last_error = out.error();
      return retryable(c, input, nullptr, &*last_error);
    }
    last_error.reset();
    last = std::move(*out);
    return retryable(c, input, &*last, nullptr);
  };
  const waiter::Settings& base = settings;
  if (auto s = waiter::Wait(ctx, name, max_wait, base, poll, waiter::DefaultHooks(), &last_error);
      !s) {
    return std::unexpected(s.error());
  }
  return last;
}

}  // namespace skelvane::sdk::computing
