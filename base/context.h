// Context: a deadline and cancellation that flow from the caller down to every wait.
//
// A Context is a cheap handle (shared state). Children see their parent's cancellation and
// never outlive its deadline; cancelling a child leaves the parent alone. Sleeps wake early
// when the context ends, so no wait can outlast a Stop from the host or a callback's timeout.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skelvane {

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Status { kActive, kCanceled, kDeadlineExceeded };

  // A context that never ends by itself and has no deadline.
  static Context Background();

  // Children. The deadline of a child is the earlier of its own and its parent's.
  Context WithCancel() const;
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;

  // The time that the work ending an unknown outcome (the listing after a lost create, the
  // read-back of a lost write) gets after its caller has ended.
  static constexpr Clock::duration kCleanupTime = std::chrono::seconds(15);

  // A context for cleanup: the work that settles what this context's call left unknown. Neither
  // this context's cancellation (Terraform's stop) nor its deadline (the call timed out, which is
  // how its answer was lost) ends it; its own deadline, `budget` from now, does.
  Context ForCleanup(Clock::duration budget = kCleanupTime) const;

  // A context for work that settles what this context's call did while the call may still be
  // under way (the read that learns which object a create's answer left unnamed): it lasts as
  // long as this context, then `budget` more. Neither this context's cancellation nor its
  // deadline ends it; either one starts its own end, `budget` after it (ForCleanup starts that
  // budget at once).
  Context Outlasting(Clock::duration budget = kCleanupTime) const;

  // What a call went on waiting for after its context ended (a write on the wire carried to its
  // answer past a stop), one sentence each, for the call's error: a child of this context that
  // collects the notes of its descendants (and of contexts that outlast them), read by EndNotes.
  // NoteAfterEnd adds one to the nearest such context; without one it is dropped. Safe from any
  // thread.
  Context WithEndNotes() const;
  void NoteAfterEnd(std::string note) const;
  std::vector<std::string> EndNotes() const;

  // Ends this context and all its children. Safe from any thread, idempotent.
  void Cancel() const;

  Status status() const;
  bool Done() const { return status() != Status::kActive; }
  std::optional<Clock::time_point> Deadline() const;
  // How long the deadline gave when it was set (for a callback's context, the whole time its
  // timeout gives the call, however much of it is left): the deadline less the moment it was set
  // by WithDeadline or WithTimeout, in this context or the ancestor it came from; nullopt without
  // a deadline.
  std::optional<Clock::duration> Span() const;
  // Time until the deadline (zero when passed); nullopt without a deadline.
  std::optional<Clock::duration> Remaining() const;

  // Sleeps for `d`, or less when the context ends first. True when the full time passed.
  bool SleepFor(Clock::duration d) const;

  // Runs `fn` once when the context is cancelled (at once when it has ended already); a passing
  // deadline is seen by Done() and the sleeps, not by this hook. The returned handle
  // unregisters on destruction, and waits for `fn` when it is running on another thread, so
  // that nothing `fn` touches is used after the handle is gone; `fn` must not call back into
  // this context's Cancel.
  class Registration;
  [[nodiscard]] std::unique_ptr<Registration> OnDone(std::function<void()> fn) const;

  // Text for errors: "context canceled" or "context deadline exceeded".
  static const char* StatusText(Status s);

  struct State;  // implementation detail, public so that Registration can name it

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class Context::Registration {
 public:
  Registration(std::weak_ptr<State> s, std::uint64_t id) : state_(std::move(s)), id_(id) {}
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  std::weak_ptr<State> state_;
  std::uint64_t id_;
};

}  // namespace skelvane
