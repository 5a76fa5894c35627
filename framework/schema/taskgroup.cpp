/*
 * Runs each task on its own thread, keeps the first exception that escapes one and cancels the
 * shared context on it. Join collects the threads and hands that exception back.
 */
#include "framework/schema/taskgroup.h"

#include <memory>
#include <system_error>

namespace skelvane::schema::internal {

TaskGroupCore::~TaskGroupCore() {
  ctx_.Cancel();
  (void)Join();
}

void TaskGroupCore::Run(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    {
      std::lock_guard lk(mu_);
      if (!exception_) exception_ = std::current_exception();
    }
    ctx_.Cancel();
  }
}

void TaskGroupCore::Spawn(std::function<void()> body) {
  // Shared ownership keeps the body usable for the fallback when the thread fails to start.
  auto shared = std::make_shared<std::function<void()>>(std::move(body));
  {
    std::lock_guard lk(mu_);
    try {
      threads_.emplace_back([this, shared] { Run(*shared); });
      return;
    } catch (const std::system_error&) {
      // Out of threads: the task still runs, only without parallelism.
    }
  }
  // Runs after the lock is released, because Run locks `mu_` itself when the body throws.
  Run(*shared);
}

std::exception_ptr TaskGroupCore::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(mu_);
    threads.swap(threads_);
  }
  // Joined without holding `mu_`: a failing task needs it to store its exception, and would
  // deadlock with this join.
  for (auto& t : threads) t.join();
  ctx_.Cancel();
  std::lock_guard lk(mu_);
  return exception_;
}

}  // namespace skelvane::schema::internal
