#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace skelvane {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  Status status = Status::kActive;
  std::optional<Clock::time_point> deadline;
  Clock::time_point deadline_set{};  // when the deadline was set (Span)
  std::vector<std::weak_ptr<State>> children;
  // Keeps the chain to the root alive: a child made from a temporary still hears its
  // grandparent's cancellation.
  std::shared_ptr<State> parent;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t next_id = 1;
  // The callback End is running (0: none), and on which thread: a Registration waits for it.
  std::uint64_t running = 0;
  std::thread::id runner;
  // Of an Outlasting context: its hook on the context it outlasts.
  std::unique_ptr<Registration> outlasted;
  // Where NoteAfterEnd notes go (WithEndNotes); shared with the children.
  struct Notes {
    std::mutex mu;
    std::vector<std::string> texts;
  };
  std::shared_ptr<Notes> notes;

  // Status including the deadline, with `mu` held.
  Status Current() {
    if (status == Status::kActive && deadline && Clock::now() >= *deadline) {
      status = Status::kDeadlineExceeded;
    }
    return status;
  }

  // Moves the deadline to `t` when that is earlier, here and in every child.
  void Shorten(Clock::time_point t) {
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lk(mu);
      if (deadline && *deadline <= t) return;
      deadline = t;
      kids = children;
    }
    cv.notify_all();
    for (auto& w : kids) {
      if (auto k = w.lock()) k->Shorten(t);
    }
  }

  void End(Status why) {
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lk(mu);
      if (status != Status::kActive) return;
      status = why;
      kids.swap(children);
    }
    cv.notify_all();
    // One callback at a time, outside the lock, each marked running so that its registration's
    // end waits for it: what it touches (a transfer to wake) may be gone once that returns.
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lk(mu);
        if (callbacks.empty()) break;
        auto first = callbacks.begin();
        fn = std::move(first->second);
        running = first->first;
        runner = std::this_thread::get_id();
        callbacks.erase(first);
      }
      fn();
      {
        std::lock_guard lk(mu);
        running = 0;
      }
      cv.notify_all();
    }
    for (auto& w : kids) {
      if (auto k = w.lock()) k->End(why);
    }
  }
};

Context Context::Background() {
  return Context(std::make_shared<State>());
}

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->notes = state_->notes;
  Status parent_status;
  {
    std::lock_guard lk(state_->mu);
    parent_status = state_->Current();
    child->deadline = state_->deadline;
    child->deadline_set = state_->deadline_set;
    if (parent_status == Status::kActive) {
      // Drop children that are gone so long-lived parents do not grow without bound.
      auto& c = state_->children;
      c.erase(std::remove_if(c.begin(), c.end(), [](auto& w) { return w.expired(); }), c.end());
      c.push_back(child);
    }
  }
  if (parent_status != Status::kActive) child->status = parent_status;
  return Context(child);
}

namespace {
// `own` (set at `own_set`) moved to `deadline`, set at `now`, when that comes first.
void Earlier(std::optional<Context::Clock::time_point>& own, Context::Clock::time_point& own_set,
             Context::Clock::time_point deadline, Context::Clock::time_point now) {
  if (!own || deadline < *own) {
    own = deadline;
    own_set = now;
  }
}
}  // namespace

Context Context::WithDeadline(Clock::time_point deadline) const {
  Context c = WithCancel();
  std::lock_guard lk(c.state_->mu);
  Earlier(c.state_->deadline, c.state_->deadline_set, deadline, Clock::now());
  return c;
}

Context Context::WithTimeout(Clock::duration timeout) const {
  const Clock::time_point now = Clock::now();
  Context c = WithCancel();
  std::lock_guard lk(c.state_->mu);
  Earlier(c.state_->deadline, c.state_->deadline_set, now + timeout, now);
  return c;
}

Context Context::ForCleanup(Clock::duration budget) const {
  return Background().WithTimeout(budget);
}

Context Context::Outlasting(Clock::duration budget) const {
  auto child = std::make_shared<State>();
  child->notes = state_->notes;
  {
    std::lock_guard lk(state_->mu);
    if (state_->Current() != Status::kActive) {
      child->deadline = Clock::now() + budget;
      child->deadline_set = Clock::now();
      return Context(child);
    }
    if (state_->deadline) child->deadline = *state_->deadline + budget;
    child->deadline_set = state_->deadline_set;
  }
  child->outlasted = OnDone([weak = std::weak_ptr<State>(child), budget] {
    if (auto s = weak.lock()) s->Shorten(Clock::now() + budget);
  });
  return Context(child);
}

Context Context::WithEndNotes() const {
  Context c = WithCancel();
  c.state_->notes = std::make_shared<State::Notes>();
  return c;
}

void Context::NoteAfterEnd(std::string note) const {
  if (!state_->notes) return;
  std::lock_guard lk(state_->notes->mu);
  state_->notes->texts.push_back(std::move(note));
}

std::vector<std::string> Context::EndNotes() const {
  if (!state_->notes) return {};
  std::lock_guard lk(state_->notes->mu);
  return state_->notes->texts;
}

void Context::Cancel() const {
  state_->End(Status::kCanceled);
}

Context::Status Context::status() const {
  std::lock_guard lk(state_->mu);
  return state_->Current();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard lk(state_->mu);
  return state_->deadline;
}

std::optional<Context::Clock::duration> Context::Span() const {
  std::lock_guard lk(state_->mu);
  if (!state_->deadline) return std::nullopt;
  return *state_->deadline - state_->deadline_set;
}

std::optional<Context::Clock::duration> Context::Remaining() const {
  auto d = Deadline();
  if (!d) return std::nullopt;
  return std::max(Clock::duration::zero(), *d - Clock::now());
}

bool Context::SleepFor(Clock::duration d) const {
  const auto until = Clock::now() + d;
  std::unique_lock lk(state_->mu);
  while (true) {
    if (state_->Current() != Status::kActive) return false;
    auto wake = until;
    if (state_->deadline) wake = std::min(wake, *state_->deadline);
    if (Clock::now() >= until) return true;
    state_->cv.wait_until(lk, wake);
  }
}

std::unique_ptr<Context::Registration> Context::OnDone(std::function<void()> fn) const {
  std::uint64_t id;
  {
    std::lock_guard lk(state_->mu);
    if (state_->Current() == Status::kActive) {
      id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(fn));
      return std::make_unique<Registration>(state_, id);
    }
  }
  fn();
  return std::make_unique<Registration>(std::weak_ptr<State>(), 0);
}

Context::Registration::~Registration() {
  if (auto s = state_.lock()) {
    std::unique_lock lk(s->mu);
    s->callbacks.erase(id_);
    // Running on another thread: it ends before the registration does (on this one, the
    // callback itself ends its registration).
    s->cv.wait(lk, [&] { return s->running != id_ || s->runner == std::this_thread::get_id(); });
  }
}

const char* Context::StatusText(Status s) {
  switch (s) {
    case Status::kActive:
      return "context active";
    case Status::kCanceled:
      return "context canceled";
    case Status::kDeadlineExceeded:
      return "context deadline exceeded";
  }
  return "context ended";
}

}  // namespace skelvane
