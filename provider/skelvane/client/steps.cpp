#include "provider/skelvane/client/steps.h"

#include <algorithm>

#include "provider/skelvane/client/client.h"

namespace skelvane::provider {

namespace steps_internal {

void Repeat(const Context& ctx, const std::function<const sdk::Error*()>& attempt,
            bool (*again)(const sdk::Error&), const StepHooks& hooks) {
  bool attempted = false;
  // The attempts' own failures are kept by the caller: the loop's verdict adds nothing.
  (void)schema::RetryContext(
      ctx, TimeLeft(ctx),
      [&]() -> schema::RetryResult {
        attempted = true;
        const sdk::Error* err = attempt();
        if (err == nullptr) return {};
        if (again(*err)) return std::unexpected(schema::RetryError::Retryable(err->message()));
        return std::unexpected(schema::RetryError::NonRetryable(err->message()));
      },
      hooks.retry);
  // A context that had already ended: the call still runs once and reports how it ended.
  if (!attempted) (void)attempt();
}

}  // namespace steps_internal

sdk::Status SendStep(const Context& ctx, const std::function<sdk::Status()>& send,
                     const ReadBack& took, const StepHooks& hooks) {
  sdk::Status sent = steps_internal::Repeated(ctx, send, steps_internal::SendAgain, hooks);
  if (sent || !took || OutcomeOf(sent.error()) != schema::CreateOutcome::kMayExist) return sent;
  // The request may have taken effect: sent again, it could act twice.
  const Context cleanup = ctx.ForCleanup();
  if (auto held = ReadThrough(
          cleanup, [&] { return took(cleanup); }, hooks);
      held && *held) {
    return {};
  }
  return sent;
}

sdk::Result<Passed> WaitOutPassing(std::string_view current,
                                   std::initializer_list<PassingState> passing) {
  const auto match = std::find_if(passing.begin(), passing.end(),
                                  [&](const PassingState& p) { return p.state == current; });
  if (match == passing.end()) return Passed::kReady;
  if (auto s = match->wait(); !s) return std::unexpected(s.error());
  return match->ends ? Passed::kGone : Passed::kReady;
}

}  // namespace skelvane::provider
