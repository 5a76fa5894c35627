// Executor: threads for provider work that may block (calls that wait for the cloud), so that
// the server's own threads keep reading, writing and answering other calls meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace skelvane::plugin {

// A thread is started when work arrives and no thread is idle, up to `max_threads`; past that,
// work waits in arrival order. A thread that finds no work for `idle` ends. Its threads thus
// follow the work in flight, not the amount of work done: an apply of 1,000 resources with ten
// calls at a time runs on about ten threads. Run is safe from any thread, also from a task;
// tasks must not throw.
class Executor {
 public:
  Executor(std::size_t max_threads, std::chrono::milliseconds idle);
  // Lets the queued work run, then waits for every thread to end.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void Run(std::function<void()> task);

  // Threads alive right now (working or idle), and the idle ones among them.
  std::size_t Threads();
  std::size_t IdleThreads();

 private:
  void Work();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_;
  std::mutex mu_;
  std::condition_variable work_cv_;  // work queued, or the executor is ending
  std::condition_variable done_cv_;  // a thread ended
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_threads_ = 0;
  bool ending_ = false;
};

}  // namespace skelvane::plugin
