#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace skelvane {
namespace context_test {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenButNotParent) {
  Context root = Context::Background();
  Context child = root.WithCancel();
  Context grandchild = child.WithTimeout(1h);
  child.Cancel();
  EXPECT_EQ(grandchild.status(), Context::Status::kCanceled);
  EXPECT_FALSE(root.Done());
  // A child made from an ended parent is born ended.
  EXPECT_TRUE(child.WithCancel().Done());
}

TEST(Context, ChildNeverOutlivesParentDeadline) {
  Context parent = Context::Background().WithTimeout(20ms);
  Context child = parent.WithTimeout(1h);
  ASSERT_TRUE(child.Deadline());
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  EXPECT_FALSE(child.SleepFor(1h));  // wakes at the deadline
  EXPECT_EQ(child.status(), Context::Status::kDeadlineExceeded);
  EXPECT_EQ(*child.Remaining(), Context::Clock::duration::zero());
}

// A context's span is the whole time its deadline gave when it was set, whatever is left of it:
// what a call's own timeout is, for the children that share its deadline too.
TEST(Context, SpanIsTheWholeTimeItsDeadlineGave) {
  EXPECT_FALSE(Context::Background().Span());
  EXPECT_FALSE(Context::Background().WithCancel().Span());
  const Context call = Context::Background().WithTimeout(1h);
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(call.Span(), 1h);
  EXPECT_EQ(call.WithCancel().Span(), 1h);
  // A child whose parent's deadline comes first keeps the parent's; one of its own, its own.
  EXPECT_EQ(call.WithTimeout(2h).Span(), 1h);
  EXPECT_EQ(call.WithTimeout(10min).Span(), 10min);
  const auto deadline = Context::Clock::now() + 20min;
  const auto span = call.WithDeadline(deadline).Span();
  ASSERT_TRUE(span);
  EXPECT_LE(*span, 20min);
  EXPECT_GT(*span, 19min);
  // Outlasting its caller's deadline, it gives that much more.
  EXPECT_EQ(call.Outlasting(15s).Span(), 1h + 15s);
}

TEST(Context, CleanupOutlivesItsCallerButNotItsOwnDeadline) {
  Context call = Context::Background().WithTimeout(1h);
  call.Cancel();
  Context cleanup = call.ForCleanup(20ms);
  EXPECT_FALSE(cleanup.Done());
  ASSERT_TRUE(cleanup.Deadline());
  EXPECT_LE(*cleanup.Remaining(), 20ms);
  EXPECT_FALSE(cleanup.SleepFor(1h));  // wakes at its own deadline
  EXPECT_EQ(cleanup.status(), Context::Status::kDeadlineExceeded);
  // A caller whose deadline passed (the answer it waited for was lost) still gets its cleanup.
  Context timed_out = Context::Background().WithTimeout(0ms);
  EXPECT_FALSE(timed_out.ForCleanup().Done());
}

// A context that outlasts its caller: it lasts as long as the caller, then its budget more,
// whether the caller is cancelled (a stop) or its deadline passes; its children follow it. What
// matters is the time after the stop (the read that names what a create made runs in it), so
// the checks look at what happens after the caller's end, in order: the outlasting context and
// its children are still active once the caller's cancellation has run, their end lies the
// budget beyond it, and a wait under way through the stop is ended by that budget (a deadline),
// never by the stop (a cancellation).
TEST(Context, OutlastingEndsItsBudgetAfterItsCaller) {
  {
    Context call = Context::Background().WithCancel();
    Context look = call.Outlasting(1h);
    Context child = look.WithTimeout(2h);
    EXPECT_FALSE(look.Deadline()) << "an end while the caller lasts";
    const auto before_stop = Context::Clock::now();
    call.Cancel();  // runs the caller's hooks before it returns
    EXPECT_EQ(call.status(), Context::Status::kCanceled);
    EXPECT_FALSE(look.Done()) << "the stop ended the context that outlasts it";
    EXPECT_FALSE(child.Done());
    ASSERT_TRUE(look.Deadline());
    EXPECT_GE(*look.Deadline(), before_stop + 1h) << "less than the budget after the stop";
    ASSERT_TRUE(child.Deadline());
    EXPECT_EQ(*child.Deadline(), *look.Deadline());
  }
  {
    Context call = Context::Background().WithCancel();
    Context look = call.Outlasting(50ms);
    Context child = look.WithTimeout(1h);
    std::atomic<bool> stopped{false};
    bool woke_after_stop = false;
    Context::Status woke_with = Context::Status::kActive;
    std::thread waiter([&] {
      child.SleepFor(1h);
      woke_after_stop = stopped.load();
      woke_with = child.status();
    });
    stopped = true;
    call.Cancel();
    waiter.join();
    EXPECT_TRUE(woke_after_stop) << "the wait ended before the stop";
    EXPECT_EQ(woke_with, Context::Status::kDeadlineExceeded) << "the stop ended the wait";
    EXPECT_EQ(look.status(), Context::Status::kDeadlineExceeded);
  }
  // A deadline: the budget after it. A caller that has ended: the budget from now.
  Context timed = Context::Background().WithTimeout(1h);
  ASSERT_TRUE(timed.Outlasting(1min).Deadline());
  EXPECT_EQ(*timed.Outlasting(1min).Deadline(), *timed.Deadline() + 1min);
  Context call = Context::Background().WithCancel();
  call.Cancel();
  Context ended = call.Outlasting(1h);
  EXPECT_FALSE(ended.Done());
  ASSERT_TRUE(ended.Deadline());
  EXPECT_GT(*ended.Remaining(), 30min);
}

// Notes of what a call waited for after its end reach the nearest collector above, through
// children and contexts that outlast them; a collector below keeps its own, and without one a
// note is dropped.
TEST(Context, EndNotesGoToTheNearestCollectorAbove) {
  const Context call = Context::Background().WithEndNotes();
  call.WithTimeout(1h).WithCancel().NoteAfterEnd("child");
  call.Outlasting(1min).NoteAfterEnd("outlasting");
  const Context inner = call.WithCancel().WithEndNotes();
  inner.NoteAfterEnd("inner");
  Context::Background().NoteAfterEnd("dropped");
  EXPECT_EQ(call.EndNotes(), (std::vector<std::string>{"child", "outlasting"}));
  EXPECT_EQ(inner.EndNotes(), std::vector<std::string>{"inner"});
  EXPECT_EQ(Context::Background().EndNotes(), std::vector<std::string>{});
}

// A registration that ends while its callback runs on another thread (the cancel) waits for it:
// what the callback touches (a transfer it wakes) may be gone once the registration is.
TEST(Context, ARegistrationEndsAfterItsRunningCallback) {
  Context ctx = Context::Background().WithCancel();
  std::atomic<bool> started{false}, finished{false};
  auto reg = ctx.OnDone([&] {
    started = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread canceller([&] { ctx.Cancel(); });
  while (!started) std::this_thread::yield();
  reg.reset();
  EXPECT_TRUE(finished);
  canceller.join();
  // A callback that ends its own registration does not wait for itself.
  Context other = Context::Background().WithCancel();
  std::unique_ptr<Context::Registration> own;
  own = other.OnDone([&] { own.reset(); });
  other.Cancel();
  EXPECT_EQ(own, nullptr);
}

TEST(Context, SleepWakesOnCancelFromAnotherThread) {
  Context ctx = Context::Background().WithCancel();
  std::atomic<bool> fired{false};
  auto reg = ctx.OnDone([&] { fired = true; });
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    ctx.Cancel();
  });
  const auto start = Context::Clock::now();
  EXPECT_FALSE(ctx.SleepFor(1h));
  t.join();
  EXPECT_LT(Context::Clock::now() - start, 10s);
  EXPECT_TRUE(fired);
  EXPECT_TRUE(Context::Background().SleepFor(1ms));
}

}  // namespace context_test
}  // namespace skelvane

namespace skelvane {
namespace context_test {

TEST(Context, CancelReachesAChildOfATemporary) {
  Context root = Context::Background().WithCancel();
  Context leaf = root.WithCancel().WithTimeout(std::chrono::hours(1));
  root.Cancel();
  EXPECT_EQ(leaf.status(), Context::Status::kCanceled);
}

}  // namespace context_test
}  // namespace skelvane
