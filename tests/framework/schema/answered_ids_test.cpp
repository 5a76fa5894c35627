// The answered IDs of a run's creates, shared by the run's processes through the run's folder:
// each process sees the others' answers kind by kind, appends of several processes never mix, and
// nothing but a plain file of the user's own in the folder is read or written.
#include "framework/schema/answered_ids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace skelvane::schema {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/answered-ids-test-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // The folder function of a process of the run.
  std::function<std::optional<std::string>()> Fn() const {
    return [p = path_.string()] { return std::optional<std::string>(p); };
  }

 private:
  fs::path path_;
};

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

// Two processes of one run (two instances on one folder) see each other's answers, kind by kind,
// whatever text an ID holds; a process without the folder keeps its own alone.
TEST(AnsweredIds, TheProcessesOfARunShareTheirAnswersKindByKind) {
  TempFolder run;
  AnsweredIds east(run.Fn()), west(run.Fn()), alone;
  east.Add("route table", "rtb-1");
  west.Add("route table", "rtb-2");
  west.Add("route table", "odd\nid with a line break");
  east.Add("NAT table", "nat-1");
  alone.Add("route table", "rtb-3");
  EXPECT_THAT(east.Of("route table").own,
              UnorderedElementsAreArray({"rtb-1", "rtb-2", "odd\nid with a line break"}));
  EXPECT_THAT(west.Of("NAT table").own, ElementsAre("nat-1"));
  EXPECT_THAT(west.Of("DHCP config").own, IsEmpty());
  EXPECT_THAT(alone.Of("route table").own, ElementsAre("rtb-3"));
  EXPECT_THAT(AnsweredIds(run.Fn()).Of("route table").own,
              ::testing::Not(::testing::Contains("rtb-3")));
}

// An ID names an object only in the place that handed it out: two regions may each hand out
// "eip-1", and one's answer says nothing of the other's object. Within a place, the answers of
// another caller (access key) are told apart from the caller's own, and an ID that both were
// answered with is the caller's own.
TEST(AnsweredIds, AnAnswerHoldsOnlyInItsPlaceAndTellsItsCaller) {
  TempFolder run;
  AnsweredIds west(run.Fn(), {.place = "west", .caller = "k1"}),
      east(run.Fn(), {.place = "east", .caller = "k1"}),
      east_other_key(run.Fn(), {.place = "east", .caller = "k2"});
  west.Add("elastic IP", "eip-1");
  east_other_key.Add("elastic IP", "eip-2");
  east_other_key.Add("elastic IP", "eip-3");
  const AnsweredIds east_again(run.Fn(), {.place = "east", .caller = "k1"});
  EXPECT_THAT(east_again.Of("elastic IP").own, IsEmpty());
  EXPECT_THAT(east_again.Of("elastic IP").others, ElementsAre("eip-2", "eip-3"));
  east.Add("elastic IP", "eip-3");
  EXPECT_THAT(east_again.Of("elastic IP").own, ElementsAre("eip-3"));
  EXPECT_THAT(east_again.Of("elastic IP").others, ElementsAre("eip-2"));
  EXPECT_THAT(AnsweredIds(run.Fn(), {.place = "west", .caller = "k2"}).Of("elastic IP").others,
              ElementsAre("eip-1"));
}

// A create on the wire is waited for by the run's lost creates of its kind and place, in any
// process of the run, until its mark ends: not its own create's, not another kind's or place's,
// and not one whose process has ended (it will never have an answer), nor one whose note the
// caller says cannot matter to it. A wait whose context has ended returns at once with what it
// found on the wire, and the notes of those still on it.
TEST(AnsweredIds, ALostCreateWaitsOnlyForTheCreatesOnTheWireThatMayHaveMadeWhatItLists) {
  TempFolder run;
  // A wait that a fault would leave hanging ends all the same (and the count says so).
  const auto kBounded = [] { return Context::Background().WithTimeout(std::chrono::seconds(10)); };
  const Context ended = [] {
    Context c = Context::Background().WithCancel();
    c.Cancel();
    return c;
  }();
  AnsweredIds east(run.Fn(), {.place = "east", .caller = "k1"}),
      east_other_key(run.Fn(), {.place = "east", .caller = "k2"}),
      west(run.Fn(), {.place = "west", .caller = "k1"}), alone({}, {.place = "east"});
  {
    AnsweredIds::Flight on_wire = east_other_key.Depart("route table", "sent\nby b");
    AnsweredIds::Flight own = east.Depart("route table", "mine");
    AnsweredIds::Flight elsewhere = west.Depart("route table", "west");
    AnsweredIds::Flight other_kind = east.Depart("NAT table", "nat");
    const AnsweredIds::Waited cut = east.AwaitFlights(ended, "route table", &own);
    EXPECT_EQ(cut.count, 1u);
    EXPECT_THAT(cut.unanswered, ElementsAre("sent\nby b"));
    // A create whose note says it cannot matter to the caller is not waited for.
    const AnsweredIds::Waited apart =
        east.AwaitFlights(kBounded(), "route table", &own,
                          [](std::string_view note) { return note != "sent\nby b"; });
    EXPECT_EQ(apart.count, 0u);
    EXPECT_THAT(apart.unanswered, IsEmpty());
    on_wire.End();
    EXPECT_EQ(east.AwaitFlights(ended, "route table", &own).count, 0u);
    // Ended flights, and a wait that ends with them, wait no more; one answered before the wait
    // ended leaves no note.
    AnsweredIds::Flight late = east_other_key.Depart("route table", "late");
    std::thread answer([&] { late.End(); });
    const AnsweredIds::Waited waited = east.AwaitFlights(kBounded(), "route table", &own);
    EXPECT_LE(waited.count, 1u);
    EXPECT_THAT(waited.unanswered, IsEmpty());
    answer.join();
  }
  EXPECT_THAT(FilesIn(run.path()), IsEmpty());

  // A process that ended with its create on the wire.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static AnsweredIds ids(run.Fn(), {.place = "east", .caller = "k1"});
    static AnsweredIds::Flight left = ids.Depart("route table");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(FilesIn(run.path()).size(), 1u);
  EXPECT_EQ(east.AwaitFlights(kBounded(), "route table", nullptr).count, 0u);

  // Without a folder, this process's creates alone.
  AnsweredIds::Flight mine = alone.Depart("route table", "alone");
  const AnsweredIds::Waited alone_cut = alone.AwaitFlights(ended, "route table", nullptr);
  EXPECT_EQ(alone_cut.count, 1u);
  EXPECT_THAT(alone_cut.unanswered, ElementsAre("alone"));
  EXPECT_EQ(alone.AwaitFlights(ended, "route table", &mine).count, 0u);
  mine.End();
  EXPECT_EQ(alone.AwaitFlights(kBounded(), "route table", nullptr).count, 0u);
}

// Creates in two processes and in several threads of each append at once, while a lost create
// reads: every ID read is whole (a line still being written is not read), and at the end every
// answer is there.
TEST(AnsweredIds, AppendsOfSeveralProcessesNeverMix) {
  TempFolder run;
  constexpr int kEach = 300;
  const auto add = [&](const std::string& who) {
    AnsweredIds ids(run.Fn());
    for (int i = 0; i < kEach; ++i) ids.Add("kind", who + "-" + std::to_string(i) + "-xxxxxxxx");
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    add("child");
    ::_exit(0);
  }
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    const std::regex whole("(child|a|b)-[0-9]+-xxxxxxxx");
    const AnsweredIds ids(run.Fn());
    while (!done.load()) {
      for (const std::string& id : ids.Of("kind").own) torn += !std::regex_match(id, whole);
    }
  });
  std::thread a([&] { add("a"); }), b([&] { add("b"); });
  a.join();
  b.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(AnsweredIds(run.Fn()).Of("kind").own.size(), 3u * kEach);
  // A line still being written (no end yet) is not read.
  const auto files = FilesIn(run.path());
  ASSERT_EQ(files.size(), 1u);
  std::ofstream(files[0], std::ios::app) << "7061727469 ";
  const auto read = AnsweredIds(run.Fn()).Of("kind").own;
  EXPECT_EQ(read.size(), 3u * kEach);
  EXPECT_THAT(read, ::testing::Not(::testing::Contains("parti")));
}

// What stands in the folder under a kind's file name is used only as a plain file of the user's
// with no other name: a link is not followed, a file with a second name is neither written nor
// read. The process still knows its own answers.
TEST(AnsweredIds, UsesOnlyAPlainFileOfItsOwn) {
  const struct {
    const char* what;
    void (*put)(const fs::path& at, const fs::path& elsewhere);
  } cases[] = {
      {"a link to a file elsewhere",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere, at); }},
      {"a file with a second name elsewhere",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_hard_link(elsewhere, at); }},
      // Only one who may give a file away (root) can make it; elsewhere the case says so.
      {"a file of another user's",
       [](const fs::path& at, const fs::path& elsewhere) {
         fs::copy_file(elsewhere, at);
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string_view(c.what) == "a file of another user's" && ::geteuid() != 0) {
      std::cout << "not tried without root: " << c.what << "\n";
      continue;
    }
    TempFolder run, outside;
    const fs::path elsewhere = outside.path() / "users-file";
    // A line that reads as the ID "theirs".
    std::ofstream(elsewhere) << "746865697273 \n";
    AnsweredIds(run.Fn()).Add("kind", "first");
    const auto files = FilesIn(run.path());
    ASSERT_EQ(files.size(), 1u);
    fs::remove(files[0]);
    c.put(files[0], elsewhere);

    AnsweredIds ids(run.Fn());
    ids.Add("kind", "mine");
    EXPECT_THAT(ids.Of("kind").own, ElementsAre("mine"));
    EXPECT_THAT(AnsweredIds(run.Fn()).Of("kind").own, IsEmpty());
    std::ifstream in(elsewhere);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "746865697273 \n");
  }
}

}  // namespace
}  // namespace skelvane::schema
