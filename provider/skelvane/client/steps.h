// What a callback does around its calls on an object that already exists: the writes of a create
// after the object is made, and calls on an object that the cloud holds in a passing state.
//
// A read needs nothing here: the client takes every read (a describe, a listing, a waiter's poll,
// a read-back) on through what may pass until its call's deadline by itself (sdk::ReadCourse, in
// the client's retry step), on a create, an update and a plain read alike, and ends it at once at
// what no attempt within the run changes (a refusal, a certificate, a setting). A type calls the
// read once.
//
// The client sends every write once. A create whose object exists does not throw it away over an
// answer that says nothing about the object: its writes go again through what may pass until the
// callback's deadline; the failure table (sdk/runtime/verdict.h) says which is which. A write
// that was not acted on (a throttle, a request that never reached the server, within the few
// attempts that an endpoint which never answered gets) goes again as it is. A write whose answer
// was lost (a 5xx answer, a cut connection: the request reached the cloud) is never sent twice
// blindly: each step says what settles it. One whose effect a read-back tells is read back first
// and sent again only when the cloud does not hold it; one that sets a value (a second sending of
// the same setting changes nothing more) goes again; any other fails with the lost answer's
// error, and the object stays tainted. A lost answer that asking again cannot pass (a stop, a
// 501) is settled by the read-back alone. Before a step goes again after a lost answer, and after
// the cloud refused it because the object is in a passing state, the step's wait for the state it
// needs runs: the first sending may have set the object changing. An update sends each write once.
//
// A call on an object in a passing state (creating, modifying, detaching, shutting down,
// deleting...) would be refused: the callback first waits, with the type's own waiter, for the
// state that the passing one leads to, as its kind's one description says (client/passing.h); a
// delete of an object already on its way out waits for the end and sends nothing.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "framework/schema/retry.h"
#include "framework/schema/schema.h"
#include "provider/skelvane/client/passing.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/verdict.h"

namespace skelvane::provider {

// Seams for tests: the pauses between attempts (RetryContext's, by default).
struct StepHooks {
  schema::RetryHooks retry;
};

// A call's outcome without its answer (a step whose answer is not read).
template <class Out>
sdk::Status StatusOf(const sdk::Result<Out>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// A read-back: whether the cloud holds what a write sent, read under the context it is given.
using ReadBack = std::function<sdk::Result<bool>(const Context& ctx)>;

// One write of a callback's steps on an object that exists, with what settles it when its answer
// is lost. Made by one of the three constructors below, which say which applies to the step.
struct Step {
  std::function<sdk::Status()> send;
  // Whether the cloud holds what the step sent, read under the context it is given. It settles
  // what a lost answer left unknown, so it runs on a cleanup context (Context::ForCleanup), its
  // reads going on through what may pass within it: neither Terraform's stop nor the deadline
  // that cut the answer makes it a guess. True ends the step as done; false sends it again; its
  // failure fails the step.
  ReadBack took{};
  // A second sending of the same setting changes nothing more: after a lost answer it goes again.
  bool sets_value = false;
  // The wait for the state the step needs (the type's own waiter, within the deadline): run
  // before the step goes again after a lost answer, and after a refusal with one of `passing`.
  std::function<sdk::Status()> ready{};
  // The cloud's codes for a call refused while the object is in a passing state (it is still
  // configuring): nothing was done, and the step goes again once `ready` has waited it out. The
  // cloud may give the same code for a state the object stays in: refused again right after the
  // wait, the step fails.
  std::vector<std::string_view> passing{};

  // The step sets a value: sent again after a lost answer.
  static Step SetsValue(std::function<sdk::Status()> send);
  // The step's effect is read back after a lost answer; it goes again only when the cloud does
  // not hold it.
  static Step CheckedBy(std::function<sdk::Status()> send, ReadBack took);
  // The step neither sets a value nor can be read back (a second sending would act twice, or be
  // refused for what the first did): a lost answer fails it.
  static Step Once(std::function<sdk::Status()> send);
  // The step waits with `wait` for the state it needs where a lost answer or a refusal with one
  // of `codes` says the object may be changing.
  Step AfterWait(std::function<sdk::Status()> wait,
                 std::initializer_list<std::string_view> codes = {}) &&;
};

// A write in the steps of a create after its object exists: sent, and sent again, as `step` says,
// until it succeeds, fails for good, or the callback's deadline passes. A refusal ends it at once
// with the cloud's error; so does a lost answer that nothing settles.
sdk::Status SendStep(const Context& ctx, const Step& step, const StepHooks& hooks = {});

// A write that a create sends after its object exists (SendStep) and that an update, which shares
// the code, sends once (an update waits for the state it needs before its first call).
sdk::Status SendStepOnCreate(const Context& ctx, bool creating, const Step& step,
                             const StepHooks& hooks = {});

// A call's wait for the state that a passing state of its kind leads to (client/passing.h): a
// settled state, passing::kAsMade, or passing::kEnd (the object's end).
struct WaitFor {
  std::string_view leads_to;
  // The type's waiter for that state, within the callback's deadline.
  std::function<sdk::Status()> wait;
};

// What a call met: the object ready for it (after any wait), or gone (an object that was on its
// way out, waited for until its end).
enum class Passed { kReady, kGone };

// Waits out `current` where `kind` lists it as a passing state, with the wait of `waits` for what
// it leads to. In a settled state (or one no table names) the call goes at once: a state the cloud
// refuses the call in gets the cloud's own refusal. So does a passing state whose outcome the call
// gives no wait for: an update gives none for the end (the cloud's refusal says the object is
// going, and the next plan makes it anew), a call that waits for its object's readiness anyway
// gives none for the states on the way to it. A failed wait is returned as it is.
sdk::Result<Passed> WaitOutPassing(std::string_view current, const passing::Kind& kind,
                                   std::initializer_list<WaitFor> waits);

// The delete `del` of an object of `kind`, which first reads what the cloud holds with `read`
// (the type's own read: the state Terraform hands a delete may be older than the cloud's, as
// after `terraform destroy -refresh=false` following a destroy that a stop cut short):
//   gone: nothing to delete, nothing is sent;
//   in a state that leads to its end (the cloud is removing it already): nothing is sent, and it
//     is read again after each pause until it is gone, which is the delete's success;
//   in any other state: `del`, which waits out a passing state that leads to a settled one with
//     the type's own waiter before its first call (WaitOutPassing): what such a state means for
//     the delete is the type's (a volume detaching needs no detach of its own).
// Found in another state on its way out, it is deleted as any other. A failed read fails the
// delete with nothing sent; so does the delete's deadline, or a stop, while the object is on its
// way out, saying that it stays in the state.
schema::CrudFunc ReadBeforeDelete(const passing::Kind& kind, schema::CrudFunc read,
                                  schema::CrudFunc del, StepHooks hooks = {});

// Gives every resource type of `p` whose kind the passing-state table holds its delete read first
// (ReadBeforeDelete), so that no type's delete sends its call to an object the cloud is removing.
void ReadBeforeDeletes(schema::Provider& p);

}  // namespace skelvane::provider
