// A group of tasks that run on threads of their own under one shared child Context.
//
// The first task to fail cancels the group's context, so the other tasks' waits end early; Wait
// joins every task and then returns that first error (WaitAll: every task's error, the first
// one first). Tasks that are already past their waits
// (a request in flight under another context) run to their end: cancellation is cooperative.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"

namespace skelvane::schema {

namespace internal {

// The untyped part of a task group: the child context and the threads.
class TaskGroupCore {
 public:
  explicit TaskGroupCore(const Context& parent) : ctx_(parent.WithCancel()) {}
  // Cancels the context and joins whatever still runs, so no task outlives its group.
  ~TaskGroupCore();
  TaskGroupCore(const TaskGroupCore&) = delete;
  TaskGroupCore& operator=(const TaskGroupCore&) = delete;

  const Context& context() const { return ctx_; }
  // Runs `body` on a new thread (on the calling one when no thread can be started). An exception
  // escaping `body` is kept for Join and counts as a failure, cancelling the context.
  void Spawn(std::function<void()> body);
  // Joins every started thread, then cancels the context. Returns the first kept exception.
  std::exception_ptr Join();

 private:
  void Run(const std::function<void()>& body);

  Context ctx_;
  std::mutex mu_;
  std::vector<std::thread> threads_;
  std::exception_ptr exception_;
};

}  // namespace internal

// E is the tasks' error type; the first error is handed back unchanged, so a caller can still
// look through it (for an API error code, say).
template <class E>
class TaskGroup {
 public:
  using Task = std::function<std::expected<void, E>(const Context&)>;

  // The group's context is a child of `parent`: cancelling the parent cancels the tasks too.
  explicit TaskGroup(const Context& parent) : core_(parent) {}

  // The context every task receives; cancelled at the first error and once Wait has joined.
  const Context& context() const { return core_.context(); }

  // Starts `task` at once on its own thread.
  void Go(Task task) {
    core_.Spawn([this, task = std::move(task)] {
      auto result = task(core_.context());
      if (result) return;
      {
        std::lock_guard lk(mu_);
        errors_.push_back(std::move(result.error()));
      }
      core_.context().Cancel();
    });
  }

  // Waits until every task has ended and returns the first error, if any. Tasks must not throw;
  // one that does has its exception rethrown here, on the caller's thread, instead of ending
  // the process.
  std::expected<void, E> Wait() {
    auto errors = WaitAll();
    if (!errors.empty()) return std::unexpected(std::move(errors.front()));
    return {};
  }

  // As Wait, with the error of every task that failed, in the order they failed: a caller whose
  // tasks each made a call reports each call's failure (a task the first failure cancelled ends
  // with its own error too).
  std::vector<E> WaitAll() {
    if (auto ex = core_.Join()) std::rethrow_exception(ex);
    std::lock_guard lk(mu_);
    return errors_;
  }

 private:
  std::mutex mu_;
  std::vector<E> errors_;
  // Declared last so that it is destroyed first: its destructor joins the threads while the
  // members they write are still alive.
  internal::TaskGroupCore core_;
};

}  // namespace skelvane::schema
