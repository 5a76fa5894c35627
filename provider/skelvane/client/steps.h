// What a callback does around its calls on an object that already exists: the steps of a create
// after the object is made, and calls on an object that the cloud holds in a passing state.
//
// The client sends every request once. A create whose object exists does not throw it away over
// an answer that says nothing about the object: its reads poll on through failures that may pass
// (no answer, a throttle, a 5xx answer, an unreadable answer), as the waiters do, and its writes
// go again after a failure that did nothing and may pass (a throttle, a request that never
// reached the server), until the callback's deadline; the failure table (sdk/runtime/verdict.h)
// says which is which. A write whose answer was lost (a 5xx answer, a cut connection) is never
// sent twice: what the cloud now holds decides whether it took effect.
//
// A call on an object in a passing state (creating, modifying, detaching, shutting down,
// deleting...) would be refused: the callback first waits, with the type's own waiter, for the
// state that the passing one leads to; a delete of an object already on its way out waits for
// the end and sends nothing.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "framework/schema/retry.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/verdict.h"

namespace skelvane::provider {

// Seams for tests: the pauses between attempts (RetryContext's, by default).
struct StepHooks {
  schema::RetryHooks retry;
};

namespace steps_internal {
// Runs `attempt` (null: success; otherwise its failure) until it succeeds, fails with an error
// for which `again` is false, or the context's deadline passes; at least once.
void Repeat(const Context& ctx, const std::function<const sdk::Error*()>& attempt,
            bool (*again)(const sdk::Error&), const StepHooks& hooks);

// `call` through Repeat; its last result.
template <class Call>
auto Repeated(const Context& ctx, Call&& call, bool (*again)(const sdk::Error&),
              const StepHooks& hooks) -> decltype(call()) {
  std::optional<decltype(call())> last;
  Repeat(
      ctx,
      [&]() -> const sdk::Error* {
        last.emplace(call());
        return *last ? nullptr : &last->error();
      },
      again, hooks);
  return std::move(*last);
}

// The failure table's word on asking again: a read (ReadThrough), a write (SendStep).
inline bool ReadAgain(const sdk::Error& err) {
  return sdk::VerdictOf(err).ReadAgain();
}
inline bool SendAgain(const sdk::Error& err) {
  return sdk::VerdictOf(err).SendAgain();
}
}  // namespace steps_internal

// A read made while the object exists (a step of its create), or one that settles an unknown
// outcome (a listing after a lost create, a read-back): polled again through failures that may
// pass (the failure table: no answer, a throttle, a 5xx answer, an unreadable answer) until the
// context's deadline; a refusal ends it at once.
template <class Call>
auto ReadThrough(const Context& ctx, Call&& call, const StepHooks& hooks = {}) -> decltype(call()) {
  return steps_internal::Repeated(ctx, call, steps_internal::ReadAgain, hooks);
}

// A read that a create makes in its steps (ReadThrough) and that an update or a plain read, which
// share the code, make once.
template <class Call>
auto ReadStepOnCreate(const Context& ctx, bool creating, Call&& call) -> decltype(call()) {
  return creating ? ReadThrough(ctx, call) : call();
}

// A call's outcome without its answer (a step whose answer is not read).
template <class Out>
sdk::Status StatusOf(const sdk::Result<Out>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// A read-back: whether the cloud holds what a write sent, read under the context it is given.
using ReadBack = std::function<sdk::Result<bool>(const Context& ctx)>;

// A write in the steps of a create after its object exists: sent again after a failure that did
// nothing and may pass (a throttle, a request that never reached the server) until the deadline.
// Any other failure is the step's; when the answer was lost (the request may have taken effect),
// `took` (run through ReadThrough) says whether the cloud holds the change: true ends the step as
// done, false or its failure returns the lost answer's error. The read-back settles what the lost
// answer left unknown, so it runs on a cleanup context (Context::ForCleanup): neither Terraform's
// stop nor the deadline that cut the answer makes it a guess. Without `took` the failure is
// returned as it is.
sdk::Status SendStep(const Context& ctx, const std::function<sdk::Status()>& send,
                     const ReadBack& took = {}, const StepHooks& hooks = {});

// A write that a create sends after its object exists (SendStep, without a read-back: a lost
// answer fails as it is) and that an update, which shares the code, sends once.
inline sdk::Status SendStepOnCreate(const Context& ctx, bool creating,
                                    const std::function<sdk::Status()>& send) {
  return creating ? SendStep(ctx, send) : send();
}

// One passing state of a type and what a call waits for when it meets it.
struct PassingState {
  std::string_view state;  // as the cloud reports it
  // The type's waiter for the state that this one leads to, within the callback's deadline.
  std::function<sdk::Status()> wait;
  bool ends = false;  // the state leads to the object's end (deleting, shutting down)
};

// What a call met: the object ready for it (after any wait), or gone (an object that was on its
// way out, waited for until its end).
enum class Passed { kReady, kGone };

// Waits out `current` when `passing` lists it. In any other state the call goes at once: a state
// the cloud refuses the call in and that no table names gets the cloud's own refusal. A failed
// wait is returned as it is.
sdk::Result<Passed> WaitOutPassing(std::string_view current,
                                   std::initializer_list<PassingState> passing);

}  // namespace skelvane::provider
