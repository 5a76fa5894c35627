#include "provider/skelvane/internal/mutexkv/mutexkv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace skelvane::provider::mutexkv {
namespace {

using ::testing::ElementsAre;

// A one-shot signal between threads, so the tests order events without sleeping.
class Latch {
 public:
  void Open() {
    {
      std::lock_guard lk(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Await() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Many threads incrementing a plain counter under one key: the lock alone makes it exact (and
// ThreadSanitizer sees no race).
TEST(MutexKV, SameKeySerialises) {
  auto kv = NewMutexKV();
  int counter = 0;
  int inside = 0, most_inside = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        kv->Lock("rtr-1");
        most_inside = std::max(most_inside, ++inside);
        ++counter;
        --inside;
        kv->Unlock("rtr-1");
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8 * 500);
  EXPECT_EQ(most_inside, 1);
}

// A holder of one key never blocks another key: the second thread gets its key while the first
// still holds its own, then releases it for the first.
TEST(MutexKV, DifferentKeysDoNotBlockEachOther) {
  auto kv = NewMutexKV();
  Latch a_held, b_done;
  std::thread other([&] {
    a_held.Await();
    kv->Lock("net-b");
    kv->Unlock("net-b");
    b_done.Open();
  });
  kv->Lock("net-a");
  a_held.Open();
  b_done.Await();  // would hang if "net-b" waited for "net-a"
  kv->Unlock("net-a");
  other.join();
}

// Released by another thread than the one that took it (a key handed from a task to its
// callback), and releasing a free key is harmless.
TEST(MutexKV, UnlockFromAnotherThreadAndOfAFreeKey) {
  auto kv = NewMutexKV();
  kv->Unlock("never-locked");
  kv->Lock("sg-web");
  std::thread([&] { kv->Unlock("sg-web"); }).join();
  kv->Lock("sg-web");  // free again
  kv->Unlock("sg-web");
}

TEST(KeyLocks, TakesEachKeyOnceSortedAndReleasesOnEveryWayOut) {
  auto kv = NewMutexKV();
  {
    KeyLocks held = kv->LockAll({"rtr-2", "rtr-1", "rtr-2", "", "rtr-10"});
    EXPECT_THAT(std::vector<std::string>(held.keys().begin(), held.keys().end()),
                ElementsAre("", "rtr-1", "rtr-10", "rtr-2"));
    KeyLocks moved = std::move(held);  // ownership moves; nothing is released twice
    EXPECT_TRUE(held.keys().empty());
  }
  // All free again: a second guard over the same keys returns at once.
  KeyLocks again = kv->LockAll({"rtr-1", "rtr-2", "rtr-10", ""});
  again.Release();
  again.Release();
  EXPECT_TRUE(again.keys().empty());

  auto fails = [&] {
    KeyLocks g = kv->LockOne("sg-db");
    throw std::runtime_error("request failed");
  };
  EXPECT_THROW(fails(), std::runtime_error);
  kv->LockOne("sg-db").Release();  // released by the unwinding above
}

// Two tasks asking for the same two keys in opposite orders, over and over. Taking the keys one
// by one in the asked order deadlocks within a few rounds; LockAll takes them in one order.
TEST(KeyLocks, OppositeOrdersDoNotDeadlock) {
  auto kv = NewMutexKV();
  int shared = 0;
  auto worker = [&](std::vector<std::string> keys) {
    for (int i = 0; i < 2000; ++i) {
      KeyLocks held = kv->LockAll(keys);
      ++shared;
    }
  };
  std::thread a(worker, std::vector<std::string>{"rtr-a", "rtr-b"});
  std::thread b(worker, std::vector<std::string>{"rtr-b", "rtr-a"});
  a.join();
  b.join();
  EXPECT_EQ(shared, 4000);
}

}  // namespace
}  // namespace skelvane::provider::mutexkv
