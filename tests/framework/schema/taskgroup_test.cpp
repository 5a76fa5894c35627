#include "framework/schema/taskgroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

namespace skelvane::schema {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroup, AllSucceedAndEveryTaskRuns) {
  TaskGroup<std::string> group(Context::Background());
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i) {
    group.Go([&](const Context&) -> std::expected<void, std::string> {
      ++ran;
      return {};
    });
  }
  EXPECT_TRUE(group.Wait().has_value());
  EXPECT_EQ(ran.load(), 8);
  // Once joined, the group's context is over, so nothing can keep waiting on it.
  EXPECT_TRUE(group.context().Done());
}

// The first failure cancels the shared context: tasks blocked in a wait wake and end, and Wait
// returns the first error only after every task has ended.
TEST(TaskGroup, FirstErrorCancelsTheOthers) {
  TaskGroup<std::string> group(Context::Background());
  std::atomic<int> woken{0};
  for (int i = 0; i < 3; ++i) {
    group.Go([&](const Context& ctx) -> std::expected<void, std::string> {
      // Would sleep for an hour unless the group is cancelled.
      if (!ctx.SleepFor(1h)) ++woken;
      return std::unexpected("cancelled " + std::to_string(woken.load()));
    });
  }
  group.Go([](const Context&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("first"));
  });
  auto result = group.Wait();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "first");
  EXPECT_EQ(woken.load(), 3);
  // Every task's error is kept, the first one first.
  const auto errors = group.WaitAll();
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors.front(), "first");
  for (size_t i = 1; i < errors.size(); ++i) EXPECT_EQ(errors[i].rfind("cancelled", 0), 0u);
}

TEST(TaskGroup, ParentCancellationReachesTasksButNotTheReverse) {
  Context parent = Context::Background().WithCancel();
  {
    TaskGroup<std::string> group(parent);
    group.Go([](const Context& ctx) -> std::expected<void, std::string> {
      if (!ctx.SleepFor(1h)) return std::unexpected(std::string(Context::StatusText(ctx.status())));
      return {};
    });
    parent.Cancel();
    auto result = group.Wait();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "context canceled");
  }
  Context other = Context::Background().WithCancel();
  {
    TaskGroup<std::string> group(other);
    group.Go([](const Context&) -> std::expected<void, std::string> {
      return std::unexpected(std::string("boom"));
    });
    EXPECT_FALSE(group.Wait().has_value());
  }
  EXPECT_FALSE(other.Done());
}

// Leaving the scope without Wait (an early return) cancels and joins: no task outlives the group.
TEST(TaskGroup, DestructionCancelsAndJoins) {
  std::atomic<bool> ended{false};
  {
    TaskGroup<std::string> group(Context::Background());
    group.Go([&](const Context& ctx) -> std::expected<void, std::string> {
      ctx.SleepFor(1h);
      ended = true;
      return {};
    });
  }
  EXPECT_TRUE(ended.load());
}

TEST(TaskGroup, ThrownExceptionReachesTheWaiterInsteadOfEndingTheProcess) {
  TaskGroup<std::string> group(Context::Background());
  group.Go([](const Context&) -> std::expected<void, std::string> {
    throw std::runtime_error("escaped");
  });
  group.Go([](const Context& ctx) -> std::expected<void, std::string> {
    ctx.SleepFor(1h);  // woken by the failure of the other task
    return {};
  });
  EXPECT_THROW((void)group.Wait(), std::runtime_error);
}

}  // namespace
}  // namespace skelvane::schema
