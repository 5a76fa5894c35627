// The one waiter engine of the generated clients: a waiter is a row of data (name, delays,
// acceptor table) and `OperationWaiter` runs it over the operation it polls. The generated
// `<Name>Waiter` classes only name their row, so a waiter costs a table, not a class body.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/shape/path.h"
#include "sdk/runtime/verdict.h"
#include "sdk/runtime/waiter.h"

namespace skelvane::sdk::shape {

// One waiter of the model.
struct WaiterInfo {
  const char* name;  // the time-out text names it
  double min_delay;  // seconds
  double max_delay;  // seconds
  std::span<const Acceptor> acceptors;
  const RecordInfo* output;  // the polled operation's output table
  bool keep_last_error;      // the default of the options' KeepLastError
  // The list member an answer must carry (null: none). An answer without it says nothing about
  // the resource, so it counts as a failed poll, never as "none listed".
  const char* listing = nullptr;
  // The wait of the same kind for the object's end (null: none, or this is it). Its success is
  // the kind's notion of gone: a poll it would end with success ends this wait at once with a
  // GoneError, since the state this wait is for will never come. Only where this waiter's own
  // acceptors would poll again: an acceptor of its own that matches the poll's error (a new
  // object the cloud does not list yet), or a verdict that takes the object's end for success,
  // decides first.
  const WaiterInfo* gone = nullptr;
};

// The failure a poll's answer stands for when it lacks the waiter's listing, or nullopt.
inline std::optional<Error> MissingListing(const WaiterInfo& info, const void* output) {
  return MissingList(*info.output, output, info.listing);
}

// The waiter's acceptors on one poll (output null when the poll failed): true = poll again,
// false = success, error = the wait fails. A failure without an API error (a refused or cut
// connection, an unreadable answer) matches no error acceptor, so every waiter polls on through
// it; a waiter that keeps its last poll error names it when the time runs out.
inline Result<bool> Decide(const WaiterInfo& info, const void* output, const Error* err) {
  if (auto missing = MissingListing(info, output)) {
    return RunAcceptors(info.acceptors, *info.output, nullptr, &*missing);
  }
  return RunAcceptors(info.acceptors, *info.output, output, err);
}

// Whether one poll (output null when the poll failed) finds the object gone for `info`'s wait:
// its kind's end-wait would end with success on it, and its own acceptors settle no such error.
inline bool FoundGone(const WaiterInfo& info, const void* output, const Error* err) {
  if (info.gone == nullptr) return false;
  if (err != nullptr && MatchesErrorAcceptor(info.acceptors, *err)) return false;
  const Result<bool> end = Decide(*info.gone, output, err);
  return end.has_value() && !*end;
}

// The failure of `info`'s wait at a poll that found the object gone (`err`: that poll's failure).
inline Error GoneFailure(const WaiterInfo& info, const Error* err) {
  return Error(GoneError{info.name}, err ? std::optional<Error>(*err) : std::nullopt);
}

// The options of the waiters polling one operation: delays, API options, attempt logging and
// the verdict function (the waiter's acceptors unless replaced).
template <class In, class Out>
struct WaiterOptions : waiter::Settings {
  std::function<Result<bool>(const Context&, const In&, const Out*, const Error*)> Retryable;
};

// `ClientOptions` is the service's options record: each poll appends the waiter's API options
// to the call's ones.
template <class ClientOptions, class In, class Out>
class OperationWaiter {
 public:
  using Options = WaiterOptions<In, Out>;
  using OptionFns = std::vector<std::function<void(Options&)>>;
  using Api = std::function<Result<Out>(const Context&, const In*,
                                        std::vector<std::function<void(ClientOptions&)>>)>;
  using Verdict = Result<bool> (*)(const Context&, const In&, const Out*, const Error*);

  // Every waiter ends where the failure table says a poll's failure ends (EndsPolling: a
  // refusal for good, a 501, a stop), unless its acceptors settle that failure; what may pass is
  // polled through. `fns` may replace EndsOn, as any other option.
  OperationWaiter(const WaiterInfo& info, Verdict verdict, Api client, OptionFns fns)
      : info_(&info), client_(std::move(client)) {
    options_.MinDelay =
        std::chrono::duration_cast<waiter::Duration>(std::chrono::duration<double>(info.min_delay));
    options_.MaxDelay =
        std::chrono::duration_cast<waiter::Duration>(std::chrono::duration<double>(info.max_delay));
    options_.Retryable = verdict;
    options_.KeepLastError = info.keep_last_error;
    options_.EndsOn = EndsPolling;
    for (auto& fn : fns) fn(options_);
  }

  // Polls until the acceptors decide or `max_wait` has passed. On success the output of the
  // deciding poll, or nullopt when that poll failed (a "deleted" waiter ends on not-found).
  Result<std::optional<Out>> WaitForOutput(const Context& ctx, const In& input,
                                           waiter::Duration max_wait, OptionFns fns = {}) const {
    Options opts = options_;
    for (auto& fn : fns) fn(opts);
    std::optional<Out> last;
    std::optional<Error> last_error;  // for a time-out of a waiter that keeps it
    auto poll = [&](const Context& c,
                    const std::vector<middleware::ApiOption>& api_options) -> Result<bool> {
      std::vector<std::function<void(ClientOptions&)>> call_fns{[&api_options](ClientOptions& o) {
        o.APIOptions.insert(o.APIOptions.end(), api_options.begin(), api_options.end());
      }};
      auto out = client_(c, &input, std::move(call_fns));
      if (!out) {
        last.reset();
        // A poll cut off by the wait's own end says nothing new: a time-out names the failure
        // before it, when there was one.
        if (!c.Done() || !last_error) last_error = out.error();
        auto again = opts.Retryable(c, input, nullptr, &out.error());
        // A poll that the wait's own end cut is the wait's to judge (its time-out or its stop).
        if (again && *again && !c.Done() && FoundGone(*info_, nullptr, &out.error())) {
          return std::unexpected(GoneFailure(*info_, &out.error()));
        }
        if (again && *again && !c.Done() && opts.EndsOn &&
            !MatchesErrorAcceptor(info_->acceptors, out.error()) && opts.EndsOn(out.error())) {
          return std::unexpected(out.error());
        }
        return again;
      }
      if (auto missing = MissingListing(*info_, &*out)) {
        last.reset();
        last_error = std::move(missing);
        return opts.Retryable(c, input, nullptr, &*last_error);
      }
      last_error.reset();
      last = std::move(*out);
      auto again = opts.Retryable(c, input, &*last, nullptr);
      if (again && *again && FoundGone(*info_, &*last, nullptr)) {
        return std::unexpected(GoneFailure(*info_, nullptr));
      }
      return again;
    };
    const waiter::Settings& base = opts;
    if (auto s = waiter::Wait(ctx, info_->name, max_wait, base, poll, waiter::DefaultHooks(),
                              &last_error);
        !s) {
      return std::unexpected(s.error());
    }
    return last;
  }

  Status Wait(const Context& ctx, const In& input, waiter::Duration max_wait,
              OptionFns fns = {}) const {
    auto out = WaitForOutput(ctx, input, max_wait, std::move(fns));
    if (!out) return std::unexpected(out.error());
    return {};
  }

  const Options& options() const { return options_; }

 private:
  const WaiterInfo* info_;
  Api client_;
  Options options_;
};

}  // namespace skelvane::sdk::shape
