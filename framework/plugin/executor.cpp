/*
 * Runs queued tasks on detached threads that share one mutex, one queue and two counters. Nothing
 * joins the threads, so the destructor waits for the thread count to reach zero.
 */
#include "framework/plugin/executor.h"

#include <thread>
#include <utility>

namespace skelvane::plugin {

Executor::Executor(std::size_t max_threads, std::chrono::milliseconds idle)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_(idle) {}

Executor::~Executor() {
  std::unique_lock lk(mu_);
  ending_ = true;
  work_cv_.notify_all();
  done_cv_.wait(lk, [&] { return threads_ == 0; });
}

void Executor::Run(std::function<void()> task) {
  std::unique_lock lk(mu_);
  // The idle count drops only once a woken thread holds the lock again, so tasks already promised
  // still count in the queue: one idle thread and two queued tasks start another thread.
  queue_.push_back(std::move(task));
  // An idle thread takes it; otherwise a new one does, if the cap allows.
  if (idle_threads_ >= queue_.size()) {
    work_cv_.notify_one();
    return;
  }
  if (threads_ >= max_threads_) return;
  ++threads_;
  lk.unlock();
  std::thread([this] { Work(); }).detach();
}

std::size_t Executor::Threads() {
  std::lock_guard lk(mu_);
  return threads_;
}

std::size_t Executor::IdleThreads() {
  std::lock_guard lk(mu_);
  return idle_threads_;
}

void Executor::Work() {
  std::unique_lock lk(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (ending_) break;
      ++idle_threads_;
      const bool woken = work_cv_.wait_for(lk, idle_, [&] { return !queue_.empty() || ending_; });
      --idle_threads_;
      // Timed out with the queue empty and the lock held, so no task is left behind.
      if (!woken) break;
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    task();
    task = nullptr;  // what the task holds is released outside the lock
    lk.lock();
  }
  --threads_;
  done_cv_.notify_all();
}

}  // namespace skelvane::plugin
