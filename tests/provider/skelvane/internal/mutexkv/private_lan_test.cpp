// The private-LAN locks over a stand-in for UlmixDescribePrivateLans: what is locked, what is
// asked of the cloud and when, what a failed wait or look-up leaves held, and callers that name
// the same LANs in opposite orders or one LAN twice (also run under ThreadSanitizer).
#include "provider/skelvane/internal/mutexkv/private_lan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skelvane::provider::mutexkv {
namespace {

namespace computing = sdk::computing;
using std::chrono::seconds;
using ::testing::ElementsAre;

// A stand-in for the describe call: every LAN asked for is in `state` (by network ID or name),
// and every call is recorded. Safe to share between threads.
class FakeLans {
 public:
  explicit FakeLans(std::string state = "available") : state_(std::move(state)) {}

  computing::UlmixDescribePrivateLansAPIClient Api() {
    return [this](const Context&, const computing::UlmixDescribePrivateLansInput* in,
                  std::vector<computing::OptionFn>)
               -> sdk::Result<computing::UlmixDescribePrivateLansOutput> {
      std::lock_guard lk(mu_);
      std::string asked;
      if (in->NetworkId) asked = "id:" + in->NetworkId->at(0);
      if (in->PrivateLanName) asked = "name:" + in->PrivateLanName->at(0);
      calls_.push_back(asked);
      if (failure_) return std::unexpected(*failure_);
      if (answer_) return *answer_;
      computing::UlmixDescribePrivateLansOutput out;
      auto& lan = out.PrivateLanSet.emplace().emplace_back();
      lan.NetworkId = in->NetworkId ? in->NetworkId->at(0) : "net-" + in->PrivateLanName->at(0);
      lan.State = state_;
      return out;
    };
  }
  void Answer(computing::UlmixDescribePrivateLansOutput out) { answer_ = std::move(out); }
  void Fail(sdk::Error err) { failure_ = std::move(err); }
  std::vector<std::string> calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::string state_;
  std::vector<std::string> calls_;
  std::optional<computing::UlmixDescribePrivateLansOutput> answer_;
  std::optional<sdk::Error> failure_;
};

Context WithDeadline() {
  return Context::Background().WithTimeout(seconds(5));
}

// True when another thread can take `key` of the private-LAN table right now (it is free).
bool FreeNow(const std::string& key) {
  std::atomic<bool> got{false};
  std::thread probe([&] {
    KeyLocks k = PrivateLanLocks().LockOne(key);
    got = true;
  });
  // The probe finishes only when the key is free; a held key is released by the caller first.
  probe.join();
  return got;
}

// Runs `fn` on another thread and reports whether it got past taking `key` before `release` is
// called: the thread waits on the key, the caller releases, then the thread goes on.
struct Waiter {
  std::atomic<bool> through{false};
  std::thread thread;
  explicit Waiter(std::string key)
      : thread([this, key] {
          KeyLocks k = PrivateLanLocks().LockOne(key);
          through = true;
        }) {}
  ~Waiter() {
    if (thread.joinable()) thread.join();
  }
};

TEST(PrivateLanLock, SharedNetworksAreLockedButNeverAsked) {
  FakeLans lans("pending");
  for (const char* id : {"net-COMMON_PRIVATE", "net-COMMON_GLOBAL"}) {
    // No deadline at all: a wait would fail, and none is made.
    PrivateLanLock lock = LockPrivateLan(Context::Background(), id, lans.Api());
    ASSERT_TRUE(lock.ok()) << lock.status.error().message();
    EXPECT_EQ(lock.network_id(), id);
    Waiter second(id);
    EXPECT_FALSE(second.through);  // cannot get past the held key
    UnlockPrivateLan(lock);
    second.thread.join();
    EXPECT_TRUE(second.through);
  }
  EXPECT_TRUE(lans.calls().empty());
}

TEST(PrivateLanLock, AvailableLanOneCallThenHeld) {
  FakeLans lans;
  PrivateLanLock lock = LockPrivateLan(WithDeadline(), "net-avail", lans.Api());
  ASSERT_TRUE(lock.ok()) << lock.status.error().message();
  EXPECT_THAT(lans.calls(), ElementsAre("id:net-avail"));
  Waiter second("net-avail");
  EXPECT_FALSE(second.through);
  UnlockPrivateLan(lock);
  UnlockPrivateLan(lock);  // a second release does nothing
  second.thread.join();
  EXPECT_TRUE(second.through);
}

TEST(PrivateLanLock, FailedWaitKeepsTheKeyUntilReleased) {
  const struct {
    const char* name;
    Context ctx;
    const char* message;
  } cases[] = {
      // Less time left than the 20 s between polls: one poll, then the time-out.
      {"NotAvailableInTime", WithDeadline(),
       "exceeded max wait time for PrivateLanAvailable waiter"},
      {"NoDeadline", Context::Background(),
       "maximum wait time for waiter must be greater than zero"},
  };
  for (const auto& c : cases) {
    FakeLans lans("pending");
    const std::string id = std::string("net-") + c.name;
    {
      PrivateLanLock lock = LockPrivateLan(c.ctx, id, lans.Api());
      ASSERT_FALSE(lock.ok()) << c.name;
      EXPECT_EQ(lock.status.error().message(), c.message);
      EXPECT_EQ(lock.network_id(), id);
      Waiter second(id);
      EXPECT_FALSE(second.through) << c.name;
      lock.held.Release();  // before `second` is joined at the end of the block
    }
    EXPECT_TRUE(FreeNow(id));
  }
}

TEST(PrivateLanLock, ByNameLocksTheOneMatch) {
  FakeLans lans;
  PrivateLanLock lock = LockPrivateLanByName(WithDeadline(), "office", lans.Api());
  ASSERT_TRUE(lock.ok()) << lock.status.error().message();
  EXPECT_EQ(lock.network_id(), "net-office");
  EXPECT_THAT(lans.calls(), ElementsAre("name:office", "id:net-office"));
}

TEST(PrivateLanLock, ByNameTakesNoKeyWhenTheLookUpFails) {
  using Ids = std::vector<std::optional<std::string>>;
  auto lans_with = [](std::optional<Ids> ids) {
    computing::UlmixDescribePrivateLansOutput out;
    if (ids) {
      out.PrivateLanSet.emplace();
      for (const auto& id : *ids) out.PrivateLanSet->emplace_back().NetworkId = id;
    }
    return out;
  };
  const struct {
    const char* name;
    std::optional<computing::UlmixDescribePrivateLansOutput> answer;  // nullopt: the call fails
    const char* message;
  } cases[] = {
      {"TwoMatches", lans_with(Ids{"net-a", "net-b"}), "the privateLan not found: office"},
      {"NoMatch", lans_with(Ids{}), "the privateLan not found: office"},
      {"NoList", lans_with(std::nullopt),
       "describing the private LAN office: the answer holds no privateLanSet"},
      {"NoNetworkId", lans_with(Ids{std::nullopt}),
       "describing the private LAN office: the answer holds no networkId"},
      {"EmptyNetworkId", lans_with(Ids{""}),
       "describing the private LAN office: the answer holds no networkId"},
      {"CallFails", std::nullopt, "Server.Busy: try later"},
  };
  for (const auto& c : cases) {
    FakeLans lans;
    if (c.answer) {
      lans.Answer(*c.answer);
    } else {
      lans.Fail(sdk::errors::MakeApiError("Server.Busy", "try later"));
    }
    PrivateLanLock lock = LockPrivateLanByName(WithDeadline(), "office", lans.Api());
    ASSERT_FALSE(lock.ok()) << c.name;
    EXPECT_THAT(lock.status.error().message(), ::testing::HasSubstr(c.message)) << c.name;
    EXPECT_TRUE(lock.held.keys().empty()) << c.name;
    EXPECT_THAT(lans.calls(), ElementsAre("name:office")) << c.name;  // no wait either
    EXPECT_TRUE(FreeNow("")) << c.name;
  }
}

TEST(PrivateLanLocks, SeveralLansSortedOnceEachAndWaitedInThatOrder) {
  FakeLans lans;
  PrivateLanLock lock = LockPrivateLans(
      WithDeadline(), {"net-z", "net-COMMON_GLOBAL", "net-a", "net-z", "net-m"}, lans.Api());
  ASSERT_TRUE(lock.ok()) << lock.status.error().message();
  EXPECT_THAT(std::vector<std::string>(lock.held.keys().begin(), lock.held.keys().end()),
              ElementsAre("net-COMMON_GLOBAL", "net-a", "net-m", "net-z"));
  EXPECT_THAT(lans.calls(), ElementsAre("id:net-a", "id:net-m", "id:net-z"));
}

TEST(PrivateLanLocks, FirstFailedWaitEndsTheWaitsWithEveryKeyHeld) {
  FakeLans lans("pending");
  PrivateLanLock lock = LockPrivateLans(WithDeadline(), {"net-y", "net-x"}, lans.Api());
  ASSERT_FALSE(lock.ok());
  EXPECT_THAT(lans.calls(), ElementsAre("id:net-x"));
  EXPECT_EQ(lock.held.keys().size(), 2u);
  UnlockPrivateLan(lock);
  EXPECT_TRUE(FreeNow("net-x"));
  EXPECT_TRUE(FreeNow("net-y"));
}

// Callers that take the same LANs one by one in their own order wait for each other forever
// within a few rounds; through the one sorted path they never do, and each LAN's work stays
// exclusive.
TEST(PrivateLanLocks, OppositeOrdersAndRepeatedLansDoNotDeadlock) {
  FakeLans lans;
  int inside_a = 0, inside_b = 0, most = 0, rounds = 0;
  std::mutex stats;
  auto worker = [&](std::vector<std::string> ids) {
    for (int i = 0; i < 300; ++i) {
      PrivateLanLock lock = LockPrivateLans(WithDeadline(), ids, lans.Api());
      ASSERT_TRUE(lock.ok()) << lock.status.error().message();
      // Plain counters, guarded only by the LAN keys: ThreadSanitizer sees any gap.
      ++inside_a;
      ++inside_b;
      {
        std::lock_guard lk(stats);
        most = std::max({most, inside_a, inside_b});
        ++rounds;
      }
      --inside_a;
      --inside_b;
    }
  };
  std::thread t1(worker, std::vector<std::string>{"net-pa", "net-pb"});
  std::thread t2(worker, std::vector<std::string>{"net-pb", "net-pa"});
  std::thread t3(worker, std::vector<std::string>{"net-pa", "net-pb", "net-pa"});
  t1.join();
  t2.join();
  t3.join();
  EXPECT_EQ(rounds, 900);
  EXPECT_EQ(most, 1);
}

// The wait on a LAN's router ends when the router is gone, by the router's own notion of gone:
// the not-found code or a present, empty list (what the service answers after a delete). An
// answer without the list, or another failure, is polled on until the wait runs out.
TEST(RouterGoneEndsWait, GoneIsTheDeletedWaitersNotion) {
  using Out = computing::UlmixDescribeRoutersOutput;
  const auto router = [](const char* state) {
    Out out;
    out.RouterSet.emplace().emplace_back().State = state;
    return out;
  };
  struct Case {
    const char* what;
    std::vector<sdk::Result<Out>> answers;  // the last one repeats
    bool ends_ok;
  };
  const Out empty_list = [] {
    Out out;
    out.RouterSet.emplace();
    return out;
  }();
  for (const Case& c : std::vector<Case>{
           {"empty list", {router("configuring"), empty_list}, true},
           {"not-found code",
            {router("deleting"), std::unexpected(sdk::errors::MakeApiError(
                                     "Client.InvalidParameterNotFound.RouterId", "gone"))},
            true},
           {"available", {router("pending"), router("available")}, true},
           {"no list element", {Out{}}, false},
           {"other failure",
            {std::unexpected(sdk::errors::MakeApiError("Server.Busy", "later"))},
            false},
       }) {
    SCOPED_TRACE(c.what);
    std::size_t polls = 0;
    const computing::UlmixDescribeRoutersAPIClient describe =
        [&](const Context&, const computing::UlmixDescribeRoutersInput*,
            std::vector<computing::OptionFn>) -> sdk::Result<Out> {
      return c.answers[std::min(polls++, c.answers.size() - 1)];
    };
    const computing::RouterAvailableWaiter waiter(
        describe, {RouterGoneEndsWait, [](computing::RouterAvailableWaiterOptions& o) {
                     o.MinDelay = o.MaxDelay = std::chrono::milliseconds(1);
                   }});
    computing::UlmixDescribeRoutersInput in;
    in.RouterId = std::vector<std::string>{"rtr-1"};
    const auto s = waiter.Wait(Context::Background(), in, std::chrono::milliseconds(200));
    EXPECT_EQ(s.has_value(), c.ends_ok) << (s ? "" : s.error().message());
    EXPECT_GE(polls, c.answers.size());
  }
}

// A lock on a LAN that is gone, by the LAN's own notion (the not-found code, or a present, empty
// list), ends its wait without an error, the key held: nothing is left to wait for. An answer
// without the list, or another failure, is polled on until the wait runs out.
TEST(PrivateLanGoneEndsWait, ALockOnALanThatIsGoneIsNoError) {
  using Out = computing::UlmixDescribePrivateLansOutput;
  const auto lan = [](const char* state) {
    Out out;
    out.PrivateLanSet.emplace().emplace_back().State = state;
    return out;
  };
  const Out empty_list = [] {
    Out out;
    out.PrivateLanSet.emplace();
    return out;
  }();
  const sdk::Error not_found =
      sdk::errors::MakeApiError("Client.InvalidParameterNotFound.NetworkId", "gone");
  struct Case {
    const char* what;
    std::vector<sdk::Result<Out>> answers;  // the last one repeats
    bool ends_ok;
  };
  for (const Case& c : std::vector<Case>{
           {"not-found code", {std::unexpected(not_found)}, true},
           {"empty list", {lan("pending"), empty_list}, true},
           {"available", {lan("pending"), lan("available")}, true},
           {"no list element", {Out{}}, false},
           {"other failure",
            {std::unexpected(sdk::errors::MakeApiError("Server.Busy", "later"))},
            false},
       }) {
    SCOPED_TRACE(c.what);
    std::size_t polls = 0;
    const computing::UlmixDescribePrivateLansAPIClient describe =
        [&](const Context&, const computing::UlmixDescribePrivateLansInput*,
            std::vector<computing::OptionFn>) -> sdk::Result<Out> {
      return c.answers[std::min(polls++, c.answers.size() - 1)];
    };
    const std::string id = std::string("net-gone-") + c.what;
    PrivateLanLock lock =
        LockPrivateLan(Context::Background().WithTimeout(std::chrono::milliseconds(200)), id,
                       describe, {[](computing::PrivateLanAvailableWaiterOptions& o) {
                         o.MinDelay = o.MaxDelay = std::chrono::milliseconds(1);
                       }});
    EXPECT_EQ(lock.ok(), c.ends_ok) << (lock.ok() ? "" : lock.status.error().message());
    EXPECT_EQ(lock.network_id(), id);
    EXPECT_GE(polls, c.answers.size());
  }
}

// The routers behind LANs: each once, in the order of the LANs and their lists. A LAN that is gone
// has none: the cloud refuses a describe that names it among others, and each LAN is then asked
// for alone (once). An answer without its list, or another failure, is an error.
TEST(RoutersOfLans, ALanThatIsGoneHasNoRouters) {
  using Out = computing::UlmixDescribePrivateLansOutput;
  const sdk::Error not_found =
      sdk::errors::MakeApiError("Client.InvalidParameterNotFound.NetworkId", "'net-gone' gone");
  const sdk::Error busy = sdk::errors::MakeApiError("Server.Busy", "later");
  // The LANs that exist and their routers; "net-empty" answers alone with an empty list.
  const std::map<std::string, std::vector<std::string>> lans = {
      {"net-a", {"rtr-1", "rtr-2"}}, {"net-b", {"rtr-2", "rtr-3"}}, {"net-c", {}}};
  struct Case {
    const char* what;
    std::vector<std::string> ids;
    std::string broken;  // a LAN whose answer alone is "nolist" or "busy"
    std::vector<std::string> want;
    std::vector<std::string> calls;  // the LANs of each describe
    const char* error = nullptr;
  };
  const Case cases[] = {
      {"every LAN there", {"net-a", "net-b"}, "", {"rtr-1", "rtr-2", "rtr-3"}, {"net-a,net-b"}},
      {"one gone among them",
       {"net-a", "net-gone", "net-b"},
       "",
       {"rtr-1", "rtr-2", "rtr-3"},
       {"net-a,net-gone,net-b", "net-a", "net-gone", "net-b"}},
      {"one gone, named twice",
       {"net-gone", "net-a", "net-gone"},
       "",
       {"rtr-1", "rtr-2"},
       {"net-gone,net-a,net-gone", "net-gone", "net-a"}},
      {"one answering alone with an empty list",
       {"net-a", "net-empty"},
       "",
       {"rtr-1", "rtr-2"},
       {"net-a,net-empty", "net-a", "net-empty"}},
      {"the only one gone", {"net-gone"}, "", {}, {"net-gone"}},
      {"a LAN without routers", {"net-c"}, "", {}, {"net-c"}},
      {"none", {}, "", {}, {}},
      {"an answer without its list", {"net-a"}, "nolist", {}, {"net-a"}, "holds no privateLanSet"},
      {"another failure", {"net-a", "net-gone"}, "busy", {}, {"net-a,net-gone"}, "later"},
      {"one answering alone without its list",
       {"net-a", "net-gone"},
       "nolist-alone",
       {},
       {"net-a,net-gone", "net-a"},
       "holds no privateLanSet"},
      {"one failing alone",
       {"net-gone", "net-b"},
       "busy-alone",
       {},
       {"net-gone,net-b", "net-gone", "net-b"},
       "later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> calls;
    const computing::UlmixDescribePrivateLansAPIClient describe =
        [&](const Context&, const computing::UlmixDescribePrivateLansInput* in,
            std::vector<computing::OptionFn>) -> sdk::Result<Out> {
      const auto& ids = *in->NetworkId;
      std::string asked;
      for (const auto& id : ids) asked += (asked.empty() ? "" : ",") + id;
      calls.push_back(asked);
      const bool alone = ids.size() == 1 && c.ids.size() > 1;
      if (c.broken == "busy" || (c.broken == "busy-alone" && alone && ids[0] == "net-b")) {
        return std::unexpected(busy);
      }
      Out out;
      if (c.broken == "nolist" || (c.broken == "nolist-alone" && alone)) return out;
      auto& set = out.PrivateLanSet.emplace();
      for (const auto& id : ids) {
        // Gone: refused among others by its not-found code, or alone, for "net-empty", answered
        // with an empty list.
        const auto lan = lans.find(id);
        if (lan == lans.end() && id == "net-empty" && ids.size() == 1) return out;
        if (lan == lans.end()) return std::unexpected(not_found);
        auto& entry = set.emplace_back();
        entry.NetworkId = id;
        auto& routers = entry.RouterSet.emplace();
        for (const auto& r : lan->second) routers.emplace_back().RouterId = r;
      }
      return out;
    };
    const auto got = RoutersOfLans(Context::Background(), c.ids, describe);
    if (c.error != nullptr) {
      ASSERT_FALSE(got.has_value());
      EXPECT_THAT(got.error().message(), ::testing::HasSubstr(c.error));
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

}  // namespace
}  // namespace skelvane::provider::mutexkv
