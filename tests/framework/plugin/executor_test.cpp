#include "framework/plugin/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace skelvane::plugin {
namespace executor_test {

using namespace std::chrono_literals;

// A gate the tasks wait at until the test opens it, counting who arrived.
class Gate {
 public:
  void Arrive() {
    std::unique_lock lk(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return open_; });
  }
  // Waits until `n` tasks wait at the gate (or a generous limit passes: then the test fails on
  // its count rather than hanging).
  int WaitFor(int n) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, 60s, [&] { return arrived_ >= n; });
    return arrived_;
  }
  void Open() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

// Threads follow the work in flight: blocked tasks each hold a thread up to the cap, the rest
// wait in arrival order, and work that comes one task at a time reuses an idle thread.
TEST(PluginExecutor, ThreadsFollowTheWorkInFlight) {
  struct Case {
    int cap, tasks, threads;
  };
  const Case cases[] = {{8, 5, 5}, {2, 5, 2}, {1, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cap " << c.cap << ", tasks " << c.tasks);
    Executor ex(c.cap, 60s);
    Gate gate;
    std::mutex mu;
    std::vector<int> order;
    for (int i = 0; i < c.tasks; ++i) {
      ex.Run([&, i] {
        {
          std::lock_guard lk(mu);
          order.push_back(i);
        }
        gate.Arrive();
      });
    }
    EXPECT_EQ(gate.WaitFor(c.threads), c.threads);
    EXPECT_EQ(ex.Threads(), static_cast<size_t>(c.threads));
    gate.Open();
    EXPECT_EQ(gate.WaitFor(c.tasks), c.tasks);
    // Started in arrival order: the queued tasks too.
    {
      std::lock_guard lk(mu);
      if (c.threads == 1) {
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
      }
      EXPECT_EQ(order.size(), static_cast<size_t>(c.tasks));
    }

    // One task at a time, once every thread is idle again: no new thread, however many tasks.
    for (int i = 0; i < 6000 && ex.IdleThreads() < static_cast<size_t>(c.threads); ++i)
      std::this_thread::sleep_for(10ms);
    for (int i = 0; i < 50; ++i) {
      std::atomic<bool> done = false;
      std::mutex m;
      std::condition_variable cv;
      ex.Run([&] {
        std::lock_guard lk(m);
        done = true;
        cv.notify_all();
      });
      std::unique_lock lk(m);
      cv.wait(lk, [&] { return done.load(); });
    }
    EXPECT_LE(ex.Threads(), static_cast<size_t>(c.threads));
  }
}

TEST(PluginExecutor, IdleThreadsEndAndQueuedWorkRunsBeforeTheEnd) {
  std::atomic<int> ran = 0;
  {
    Executor ex(4, 1ms);
    for (int i = 0; i < 20; ++i) ex.Run([&] { ++ran; });
    // Idle threads end by themselves.
    for (int i = 0; i < 6000 && ex.Threads() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ex.Threads(), 0u);
    EXPECT_EQ(ran, 20);

    // A task may queue more work; the executor's end still runs all of it.
    ex.Run([&] {
      ++ran;
      ex.Run([&] { ++ran; });
    });
  }
  EXPECT_EQ(ran, 22);
}

}  // namespace executor_test
}  // namespace skelvane::plugin
