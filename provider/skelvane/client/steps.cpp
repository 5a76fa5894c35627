#include "provider/skelvane/client/steps.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "framework/schema/resource_data.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "sdk/runtime/waiter.h"

namespace skelvane::provider {

Step Step::SetsValue(std::function<sdk::Status()> send) {
  return {.send = std::move(send), .sets_value = true};
}

Step Step::CheckedBy(std::function<sdk::Status()> send, ReadBack took) {
  return {.send = std::move(send), .took = std::move(took)};
}

Step Step::Once(std::function<sdk::Status()> send) {
  return {.send = std::move(send)};
}

Step Step::AfterWait(std::function<sdk::Status()> wait,
                     std::initializer_list<std::string_view> codes) && {
  ready = std::move(wait);
  passing.assign(codes.begin(), codes.end());
  return std::move(*this);
}

namespace {

// What a step does after a failed sending.
enum class Next {
  kFail,       // the failure is the step's
  kDone,       // the read-back found the change: the step is done
  kAgain,      // sent again
  kWaitAgain,  // sent again once the step's wait has run
};

// The failure table's row of a failed sending, the step's codes of a passing state named where
// the step has a wait for them.
sdk::Verdict VerdictOfSending(const Step& step, const sdk::Error& err) {
  if (!step.ready) return sdk::VerdictOf(err);
  return sdk::VerdictOf(err, {.passing = step.passing});
}

bool NamesPassingState(const Step& step, const sdk::Error& err) {
  return VerdictOfSending(step, err).failure == sdk::Failure::kPassingState;
}

Next AfterFailure(const Context& ctx, const Step& step, const sdk::Error& err) {
  const sdk::Verdict verdict = VerdictOfSending(step, err);
  // The object is still changing: nothing was done, and the step goes once the wait is over.
  if (verdict.failure == sdk::Failure::kPassingState) return Next::kWaitAgain;
  // Nothing was done: what may pass (a throttle, a request that never left) goes again as it is.
  if (verdict.effect == sdk::Effect::kNone) return verdict.SendAgain() ? Next::kAgain : Next::kFail;
  // The request reached the cloud and may have taken effect: sent again, it could act twice. A
  // failure that asking again cannot pass (a stop, a 501) is settled by the read-back alone.
  const Next again = verdict.course != sdk::Course::kMayPass ? Next::kFail
                     : step.ready                            ? Next::kWaitAgain
                                                             : Next::kAgain;
  if (step.took) {
    const Context cleanup = ctx.ForCleanup();
    auto held = step.took(cleanup);
    if (!held) return Next::kFail;
    return *held ? Next::kDone : again;
  }
  return step.sets_value ? again : Next::kFail;
}

// Sends `step` until it is done, fails for good or the deadline passes; `next` judges a failure.
sdk::Status Sending(const Context& ctx, const Step& step, const StepHooks& hooks,
                    const std::function<Next(const sdk::Error&)>& next) {
  sdk::Status last;
  bool attempted = false, wait_first = false;
  // The attempts' own failures are kept here: the loop's verdict adds nothing.
  (void)schema::RetryContext(
      ctx, TimeLeft(ctx),
      [&]() -> schema::RetryResult {
        attempted = true;
        if (std::exchange(wait_first, false)) {
          if (auto waited = step.ready(); !waited) {
            last = std::unexpected(waited.error());
            return std::unexpected(schema::RetryError::NonRetryable(waited.error().message()));
          }
        }
        last = step.send();
        if (last) return {};
        switch (next(last.error())) {
          case Next::kDone:
            last = {};
            return {};
          case Next::kWaitAgain:
            wait_first = true;
            [[fallthrough]];
          case Next::kAgain:
            return std::unexpected(schema::RetryError::Retryable(last.error().message()));
          case Next::kFail:
            break;
        }
        return std::unexpected(schema::RetryError::NonRetryable(last.error().message()));
      },
      hooks.retry);
  // A context that had already ended: the step still goes once and reports how it ended.
  if (!attempted) last = step.send();
  return last;
}

}  // namespace

sdk::Status SendStep(const Context& ctx, const Step& step, const StepHooks& hooks) {
  // A refusal that names a passing state is waited out once in a row: refused again after the
  // wait, the object is not passing (the cloud uses the same code for a state it stays in).
  bool waited_out = false;
  return Sending(ctx, step, hooks, [&](const sdk::Error& err) {
    const bool passing = NamesPassingState(step, err);
    if (passing && std::exchange(waited_out, true)) return Next::kFail;
    if (!passing) waited_out = false;
    return AfterFailure(ctx, step, err);
  });
}

sdk::Status SendStepOnCreate(const Context& ctx, bool creating, const Step& step,
                             const StepHooks& hooks) {
  return creating ? SendStep(ctx, step, hooks) : step.send();
}

sdk::Result<Passed> WaitOutPassing(std::string_view current, const passing::Kind& kind,
                                   std::initializer_list<WaitFor> waits) {
  const passing::State* state = kind.Find(current);
  if (state == nullptr) return Passed::kReady;
  const auto wait = std::find_if(waits.begin(), waits.end(),
                                 [&](const WaitFor& w) { return w.leads_to == state->leads_to; });
  if (wait == waits.end()) return Passed::kReady;
  if (auto s = wait->wait(); !s) return std::unexpected(s.error());
  return state->leads_to == passing::kEnd ? Passed::kGone : Passed::kReady;
}

namespace {

// What the reads before a delete found: the object gone, on its way out in `state` still (when
// the wait for its end ended first), or in any other state.
struct Before {
  bool gone = false;
  std::string state;     // the last state read
  bool leaving = false;  // `state` leads to the object's end
  schema::Diagnostics failed;
};

Before ReadWhileLeaving(const Context& ctx, const passing::Kind& kind, const schema::CrudFunc& read,
                        const schema::ResourceData& d, const schema::Meta& meta,
                        const StepHooks& hooks) {
  Before out;
  (void)schema::RetryContext(
      ctx, ctx.Remaining().value_or(Context::Clock::duration::zero()),
      [&]() -> schema::RetryResult {
        schema::ResourceData probe = d.ForRead();
        out.failed = read(ctx, probe, meta);
        if (out.failed.HasError()) {
          return std::unexpected(schema::RetryError::NonRetryable("the read failed"));
        }
        out.gone = probe.Id().empty();
        out.state = probe.CloudState();
        const passing::State* state = out.gone ? nullptr : kind.Find(out.state);
        out.leaving = state != nullptr && state->leads_to == passing::kEnd;
        if (!out.leaving) return {};
        return std::unexpected(
            schema::RetryError::Retryable("still on its way out: " + schema::Quote(out.state)));
      },
      hooks.retry);
  return out;
}

}  // namespace

schema::CrudFunc ReadBeforeDelete(const passing::Kind& kind, schema::CrudFunc read,
                                  schema::CrudFunc del, StepHooks hooks) {
  return [&kind, read = std::move(read), del = std::move(del), hooks = std::move(hooks)](
             const Context& ctx, schema::ResourceData& d, const schema::Meta& meta) {
    Before before = ReadWhileLeaving(ctx, kind, read, d, meta, hooks);
    if (before.failed.HasError()) return before.failed;
    if (before.gone) {
      d.SetId("");
      return schema::Diagnostics{};
    }
    if (before.leaving) {
      return schema::ErrorDiag(
          schema::Quote(d.Id()) + " is still on its way out (" + schema::Quote(before.state) + ")",
          "The cloud was already removing it when this delete read it, so the delete sent "
          "nothing and waited for its end, which had not come when the wait ended. The object "
          "stays in the state: the next destroy waits for it again.");
    }
    return del(ctx, d, meta);
  };
}

void ReadBeforeDeletes(schema::Provider& p) {
  // The wait for an end is a waiter's: the pause cap that the waiters take holds for it too.
  StepHooks hooks;
  if (const auto cap = sdk::waiter::PauseCap(std::getenv("SKELVANE_WAITER_PAUSE_MS"))) {
    hooks.retry.sleep = [cap = *cap](const Context& ctx, Context::Clock::duration d) {
      return ctx.SleepFor(std::min<Context::Clock::duration>(d, cap));
    };
  }
  const auto wrap = [hooks](schema::Resource& r, const passing::Kind& kind) {
    if (r.read && r.del) r.del = ReadBeforeDelete(kind, r.read, std::move(r.del), hooks);
  };
  for (auto& [type, r] : p.resources) {
    if (const passing::Kind* kind = passing::Of(type)) wrap(r, *kind);
  }
  for (auto& [type, make] : p.lazy_resources) {
    const passing::Kind* kind = passing::Of(type);
    if (kind == nullptr) continue;
    make = [make = std::move(make), kind, wrap] {
      schema::Resource r = make();
      wrap(r, *kind);
      return r;
    };
  }
}

}  // namespace skelvane::provider
