// A neighbour declared on the attribute that names it: where it is now (the renames the state's
// own objects made since the state chose the name, as this run noted or learnt them, and which of
// the names the cloud holds), the state a read, an update and a delete start from, a call that
// renames landing meanwhile fail, a relation a read cannot find for want of its neighbour, and the
// declarations the definition check refuses.
#include "framework/schema/neighbour.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema/apply.h"
#include "framework/schema/internal.h"
#include "framework/schema/names.h"
#include "framework/schema/plan.h"
#include "framework/schema/read.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "tests/framework/schema/fixture.h"

namespace skelvane::schema {
namespace {

using ::testing::ElementsAre;
using testing::FromJson;
using ::testing::HasSubstr;

constexpr char kGroupType[] = "grp";

// The neighbours' type: a group known by its name, which an update renames in place.
Resource GroupResource() {
  Resource group;
  Schema name = String();
  name.required = true;
  group.schema = {{"group_name", name}};
  group.id_attribute = "group_name";
  group.read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  group.update = group.read;
  return group;
}

cty::Value GroupNamed(const Resource& group, const std::string& name) {
  ResourceData g(group, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(g.Set("group_name", name).has_value());
  g.SetId(name);
  return g.State();
}

// The shared clock, set by each test: at any instant, the second from `now` to `now` + 1.
struct Clock {
  int64_t now = 1;
  internal::NameLedger::SharedClock Fn() {
    return [this](Context::Clock::time_point) { return SharedTime{now, now + 1}; };
  }
};

// A choice of names made at `at` (the shared clock's second from `at`), after the renames `after`.
internal::Moment ChoseAt(int64_t at, std::vector<int64_t> after = {}) {
  return {at, at + 1, std::move(after)};
}

// A temporary folder, removed with everything in it: a run's shared folder.
class Folder {
 public:
  Folder() {
    char folder_template[] = "/tmp/neighbour-test-XXXXXX";
    const char* made = ::mkdtemp(folder_template);
    EXPECT_NE(made, nullptr);
    path_ = made != nullptr ? made : "";
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::function<std::optional<std::string>()> Fn() const {
    return [p = path_] { return std::optional<std::string>(p); };
  }

 private:
  std::string path_;
};

// How an apply's rename of a group ended.
enum class Ended { kLanded, kUnderWay, kAnswerLost, kRefused };

// An apply of this run renames the group `from` to `to` at `at` (after the group's rename at
// `prev`, 0: none): noted before it is sent, settled (unless under way) as `ended` says. The
// rename the group keeps, where it keeps one.
std::optional<internal::FormerName> Rename(internal::NameLedger& ledger, Clock& clock,
                                           const std::string& from, const std::string& to,
                                           int64_t at, Ended ended = Ended::kLanded,
                                           int64_t prev = 0) {
  const Resource group = GroupResource();
  const cty::Value a = GroupNamed(group, from), b = GroupNamed(group, to);
  clock.now = at;
  const auto noted = ledger.Expect(kGroupType, group, a, b, prev);
  if (ended == Ended::kUnderWay) return std::nullopt;
  return ledger.Settle(noted, kGroupType, group, a, ended == Ended::kLanded ? b : a,
                       ended == Ended::kAnswerLost ? internal::NameLedger::Moved{{"group_name", to}}
                                                   : internal::NameLedger::Moved{});
}

// The cloud's groups, by name; a look-up of "broken" fails.
struct Cloud {
  std::set<std::string> groups;
  std::vector<std::string> asked;
  HeldByFunc Holder() {
    return [this](const Context&, std::string_view name,
                  const Meta&) -> std::expected<std::optional<std::string>, std::string> {
      asked.emplace_back(name);
      if (name == "broken") return std::unexpected(std::string("the describe failed"));
      if (!groups.contains(std::string(name))) return std::nullopt;
      return std::string(name);
    };
  }
};

Neighbour GroupNeighbour(Cloud& cloud) {
  return {
      .type = kGroupType, .attribute = "group_name", .renamable = true, .held_by = cloud.Holder()};
}

// Where a group is now for a state that named it `name` since `since`: after the renames of
// `events`, with the cloud holding `cloud`; asked by the process that applied them and by another
// process of the same run. A rename that landed is the state's own object's history and needs no
// look-up; only renames that may not have landed yet are asked of the cloud, the newest first.
TEST(Neighbour, FollowsTheStatesOwnRenamesSinceItChoseTheName) {
  struct Event {
    enum Kind {
      kApplied,         // an apply of this run, ended as `ended` says
      kLearnt,          // kept in the group's private data by an earlier run, and read by this one
      kAnotherRun,      // an apply of another run (another workspace): its own folder
      kAnotherAccount,  // an apply of this run for another provider configuration
      kChosen,          // a read of this run found a state that chose `from` at `at`
    } kind;
    std::string from, to;
    int64_t at;
    Ended ended = Ended::kLanded;
  };
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::set<std::string> cloud;
    std::string name;
    int64_t since;
    std::expected<std::string, std::string> want;
    std::vector<std::string> asked;
    std::vector<int64_t> after{};  // the renames the state's choice knew of (by their `at`)
  };
  using E = Event;
  const auto fails = [](const char* name) {
    return std::unexpected(std::string("cannot tell where the grp \"") + name +
                           "\" is now: the describe failed");
  };
  const std::vector<Case> cases = {
      {"no rename known", {}, {"a"}, "a", 5, "a", {}},
      {"renamed since", {{E::kApplied, "a", "b", 10}}, {"b"}, "a", 5, "b", {}},
      {"renamed a -> b, then a new object holds a",
       {{E::kApplied, "a", "b", 10}},
       {"a", "b"},
       "a",
       5,
       "b",
       {}},
      {"the new object that holds a, named after the rename",
       {{E::kApplied, "a", "b", 10}},
       {"a", "b"},
       "a",
       20,
       "a",
       {}},
      {"renamed before the state chose the name",
       {{E::kApplied, "a", "b", 10}},
       {"b"},
       "a",
       11,
       "a",
       {}},
      // The shared clock counts whole seconds: within one, only what the runs knew tells.
      {"renamed in the second the state chose the name",
       {{E::kApplied, "a", "b", 10}},
       {"a", "b"},
       "a",
       10,
       "a",
       {}},
      {"in that second, the choice knew of the rename",
       {{E::kApplied, "a", "b", 10}},
       {"a", "b"},
       "a",
       10,
       "a",
       {},
       {10}},
      {"in that second, the rename knew of the choice",
       {{E::kChosen, "a", "", 10}, {E::kApplied, "a", "b", 10}},
       {"a", "b"},
       "a",
       10,
       "b",
       {}},
      {"another name's choice known to the rename",
       {{E::kChosen, "x", "", 10}, {E::kApplied, "a", "b", 10}},
       {"a", "b"},
       "a",
       10,
       "a",
       {}},
      {"renamed twice",
       {{E::kApplied, "a", "b", 10}, {E::kApplied, "b", "c", 20}},
       {"c"},
       "a",
       5,
       "c",
       {}},
      {"renamed back",
       {{E::kApplied, "a", "b", 10}, {E::kApplied, "b", "a", 20}},
       {"a"},
       "a",
       5,
       "a",
       {}},
      {"renamed back, the other name reused",
       {{E::kApplied, "a", "b", 10}, {E::kApplied, "b", "a", 20}},
       {"a", "b"},
       "a",
       5,
       "a",
       {}},
      {"renamed back, followed once",
       {{E::kApplied, "a", "b", 10}, {E::kApplied, "b", "a", 20}},
       {"a", "b"},
       "b",
       5,
       "a",
       {}},
      {"the object that held a later renamed too",
       {{E::kApplied, "a", "b", 10}, {E::kApplied, "a", "c", 30}},
       {"b", "c"},
       "a",
       20,
       "c",
       {}},
      {"learnt from the group's private data",
       {{E::kLearnt, "a", "b", 10}},
       {"b"},
       "a",
       5,
       "b",
       {}},
      {"learnt, older than the state's name",
       {{E::kLearnt, "a", "b", 10}},
       {"b"},
       "a",
       15,
       "a",
       {}},
      {"a note from another workspace", {{E::kAnotherRun, "a", "b", 10}}, {"b"}, "a", 5, "a", {}},
      {"a rename for another account",
       {{E::kAnotherAccount, "a", "b", 10}},
       {"b"},
       "a",
       5,
       "a",
       {}},
      {"under way, not landed yet",
       {{E::kApplied, "a", "b", 10, Ended::kUnderWay}},
       {"a"},
       "a",
       5,
       "a",
       {"b"}},
      {"under way, landed",
       {{E::kApplied, "a", "b", 10, Ended::kUnderWay}},
       {"b"},
       "a",
       5,
       "b",
       {"b"}},
      {"two names held at once: the newest wins",
       {{E::kApplied, "a", "b", 10, Ended::kUnderWay},
        {E::kApplied, "b", "c", 20, Ended::kUnderWay}},
       {"a", "c"},
       "a",
       5,
       "c",
       {"c"}},
      {"the first of two under way landed",
       {{E::kApplied, "a", "b", 10, Ended::kUnderWay},
        {E::kApplied, "b", "c", 20, Ended::kUnderWay}},
       {"a", "b"},
       "a",
       5,
       "b",
       {"c", "b"}},
      {"landed, then one under way",
       {{E::kApplied, "a", "b", 10}, {E::kApplied, "b", "c", 20, Ended::kUnderWay}},
       {"a", "b"},
       "a",
       5,
       "b",
       {"c"}},
      {"the answer lost, landed",
       {{E::kApplied, "a", "b", 10, Ended::kAnswerLost}},
       {"b"},
       "a",
       5,
       "b",
       {"b"}},
      {"the answer lost, not landed",
       {{E::kApplied, "a", "b", 10, Ended::kAnswerLost}},
       {"a"},
       "a",
       5,
       "a",
       {"b"}},
      {"refused", {{E::kApplied, "a", "b", 10, Ended::kRefused}}, {"a", "b"}, "a", 5, "a", {}},
      {"the look-up fails",
       {{E::kApplied, "a", "broken", 10, Ended::kUnderWay}},
       {},
       "a",
       5,
       fails("a"),
       {"broken"}},
  };
  for (const bool another_process : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (another_process ? " (another process)" : ""));
      Folder run, other_run;
      Clock clock;
      internal::NameLedger applier(run.Fn(), clock.Fn()), same_run(run.Fn(), clock.Fn());
      internal::NameLedger elsewhere(other_run.Fn(), clock.Fn()), other_account(run.Fn());
      applier.SetScope("east account-1");
      same_run.SetScope("east account-1");
      elsewhere.SetScope("east account-1");
      other_account.SetScope("east account-2");
      // The group's own renames follow one another: each after the one that gave it its name.
      std::map<std::string, int64_t> gave;
      for (const Event& e : c.events) {
        switch (e.kind) {
          case Event::kApplied:
            Rename(applier, clock, e.from, e.to, e.at, e.ended,
                   gave.contains(e.from) ? gave[e.from] : 0);
            gave[e.to] = e.at;
            break;
          case Event::kLearnt:
            applier.Learn(kGroupType, {{e.from, e.to, e.at, true, e.at + 1}});
            break;
          case Event::kChosen:
            applier.NoteChoice(kGroupType, e.from, ChoseAt(e.at));
            break;
          case Event::kAnotherRun:
            Rename(elsewhere, clock, e.from, e.to, e.at);
            break;
          case Event::kAnotherAccount:
            Rename(other_account, clock, e.from, e.to, e.at);
            break;
        }
      }
      Cloud cloud{c.cloud, {}};
      const Neighbour n = GroupNeighbour(cloud);
      EXPECT_EQ(internal::NeighbourNow(Context::Background(), nullptr,
                                       another_process ? &same_run : &applier, n, c.name,
                                       ChoseAt(c.since, c.after)),
                c.want);
      EXPECT_EQ(cloud.asked, c.asked);
    }
  }
}

// What the rename of a group leaves in its private data, and what a later run, on another
// machine, learns from the group's read before the resources that name it are read: a rename
// that landed is followed by a state that named the group before it, never by one that chose the
// old name after it; a rename whose answer was lost is followed while the cloud shows it, and
// forgotten once the group's read shows it never landed.
TEST(Neighbour, ALaterRunLearnsARenameFromTheRenamedObjectsPrivateData) {
  const Resource group = GroupResource();
  const auto group_info = internal::BuildInfo(group, false, kGroupType);
  Cloud cloud{{"b"}, {}};
  Resource dependent;
  Schema on = String();
  on.optional = true;
  on.neighbour = GroupNeighbour(cloud);
  dependent.schema = {{"group", on}};
  std::vector<std::string> read_on;
  dependent.read = [&](const Context&, ResourceData& d, const Meta&) {
    read_on.push_back(d.GetString("group"));
    return Diagnostics{};
  };
  const auto info = internal::BuildInfo(dependent, false, "dep");
  const cty::Value on_a = FromJson(R"({"id":"d-1","group":"a"})", info->type);
  const auto named_at = [](int64_t at) {
    internal::Private p;
    p.SetNamed(ChoseAt(at));
    return internal::EncodePrivate(p);
  };
  const Context ctx = Context::Background();

  // The apply that renames the group: its private data keeps the name it left, and when.
  Clock clock{10};
  internal::NameLedger first(nullptr, clock.Fn());
  const cty::Value a = GroupNamed(group, "a"), b = GroupNamed(group, "b");
  const auto renamed = internal::Apply(ctx, group_info, a, b, b, "", nullptr, &first);
  ASSERT_FALSE(renamed.diags.HasError());
  EXPECT_THAT(internal::DecodePrivate(renamed.private_bytes).former_names,
              ElementsAre(internal::FormerName{"a", "b", 10, true, 11}));

  struct Case {
    const char* what;
    int64_t since;
    bool group_read_first;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"named before the rename", 5, true, "b"},
      {"named after the rename", 15, true, "a"},
      {"the group not read yet", 5, false, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    internal::NameLedger later;  // another machine: nothing but what the state hands back
    if (c.group_read_first) {
      ASSERT_FALSE(internal::Read(ctx, group_info, b, renamed.private_bytes, nullptr, &later)
                       .diags.HasError());
    }
    read_on.clear();
    cloud.groups = {"a", "b"};
    const auto read = internal::Read(ctx, info, on_a, named_at(c.since), nullptr, &later);
    ASSERT_FALSE(read.diags.HasError());
    EXPECT_THAT(read_on, ElementsAre(c.want));
  }

  // The answer of the rename lost: followed while it may have landed, forgotten once the group's
  // read finds it under its old name.
  internal::NameLedger lost_run(nullptr, clock.Fn());
  internal::Private lost;
  lost.moved_to = {{"group_name", "b"}};
  lost.former_names = {{"a", "b", 10, false, 11}};
  internal::NameLedger later;
  later.Learn(kGroupType, lost.former_names);
  cloud.groups = {"b"};
  read_on.clear();
  ASSERT_FALSE(internal::Read(ctx, info, on_a, named_at(5), nullptr, &later).diags.HasError());
  cloud.groups = {"a", "b"};  // the rename never landed; another object holds b
  const auto settled =
      internal::Read(ctx, group_info, a, internal::EncodePrivate(lost), nullptr, &later);
  ASSERT_FALSE(settled.diags.HasError());
  EXPECT_TRUE(internal::DecodePrivate(settled.private_bytes).former_names.empty());
  ASSERT_FALSE(internal::Read(ctx, info, on_a, named_at(5), nullptr, &later).diags.HasError());
  EXPECT_THAT(read_on, ElementsAre("b", "a"));
}

// A resource naming groups every way a neighbour is named: a text, a list of texts, a field of a
// set of blocks; one whose holder keeps the name it was given is left as the state has it.
Resource Dependent(Cloud& cloud, std::vector<cty::Value>& seen) {
  Resource r;
  Schema group = String();
  group.optional = true;
  group.neighbour = GroupNeighbour(cloud);
  Schema groups = ListOf(String());
  groups.optional = true;
  groups.neighbour = GroupNeighbour(cloud);
  Resource entry;
  Schema carried = String();
  carried.optional = true;
  carried.neighbour = GroupNeighbour(cloud);
  Schema kept = String();
  kept.optional = true;
  kept.neighbour = GroupNeighbour(cloud);
  kept.neighbour.carried = false;
  entry.schema = {{"carried", carried}, {"kept", kept}};
  Schema entries = SetOfBlocks(entry);
  entries.optional = true;
  r.schema = {{"group", group}, {"groups", groups}, {"entry", entries}};
  const auto record = [&seen](const Context&, ResourceData& d, const Meta&) {
    seen.push_back(d.core().state);
    return Diagnostics{};
  };
  r.read = record;
  r.update = record;
  r.del = [&seen](const Context&, ResourceData& d, const Meta&) {
    seen.push_back(d.core().state);
    d.SetId("");
    return Diagnostics{};
  };
  return r;
}

constexpr char kOnA[] = R"({"id":"r-1","group":"a","groups":["a","x"],
    "entry":[{"carried":"a","kept":"a"}]})";
constexpr char kOnB[] = R"({"id":"r-1","group":"b","groups":["b","x"],
    "entry":[{"carried":"b","kept":"a"}]})";

// The read, the update and the delete start from the groups where the cloud holds them now: a
// rename that landed is followed, one under way only once the cloud shows it.
TEST(Neighbour, ReadUpdateAndDeleteStartWhereTheNeighbourIsNow) {
  struct Case {
    const char* what;
    Ended ended;
    std::set<std::string> cloud;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"landed", Ended::kLanded, {"b", "x"}, kOnB},
      {"under way, landed", Ended::kUnderWay, {"b", "x"}, kOnB},
      {"under way, not landed yet", Ended::kUnderWay, {"a", "x"}, kOnA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clock clock;
    internal::NameLedger names(nullptr, clock.Fn());
    Rename(names, clock, "a", "b", 10, c.ended);
    Cloud cloud{c.cloud, {}};
    std::vector<cty::Value> seen;
    const Resource r = Dependent(cloud, seen);
    const auto info = internal::BuildInfo(r, false, "dep");
    const cty::Value prior = FromJson(kOnA, info->type);
    const cty::Value want = FromJson(c.want, info->type);
    const Context ctx = Context::Background();

    const auto read = internal::Read(ctx, info, prior, "", nullptr, &names);
    ASSERT_FALSE(read.diags.HasError());
    EXPECT_TRUE(read.new_state.RawEquals(want)) << testing::Show(read.new_state);

    Diagnostics faults;
    const cty::Value planned = internal::WithAttr(
        want, "groups", cty::ListVal(cty::Type::String(), {cty::StringVal("x")}), faults);
    ASSERT_FALSE(faults.HasError());
    const auto updated = internal::Apply(ctx, info, prior, planned, planned, "", nullptr, &names);
    ASSERT_FALSE(updated.diags.HasError());
    const auto deleted = internal::Apply(ctx, info, prior, cty::NullVal(info->type),
                                         cty::NullVal(info->type), "", nullptr, &names);
    ASSERT_FALSE(deleted.diags.HasError());
    // The update starts from a read where the reference keeps the name or takes the new one.
    ASSERT_EQ(seen.size(), 5u);
    for (const cty::Value& v : seen) EXPECT_TRUE(v.RawEquals(want)) << testing::Show(v);
  }
}

// A call on a neighbour made while its renames land (a read, an update that takes the resource off
// it, a delete): it goes again from where the neighbour is once it ends, as often as the neighbour
// moved while it ran (two renames landing in one call, or one in each, or a rename noted and
// landing while the call runs); a call during which nothing moved is not made again.
TEST(Neighbour, ACallGoesAgainWhereItsNeighbourWentWhileItRan) {
  struct Case {
    const char* what;
    // Per call, the renames that are noted and land while it runs.
    std::vector<std::vector<std::pair<std::string, std::string>>> during;
    bool noted_before;  // the first rename was noted (under way) before the call began
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"nothing moves", {}, false, {"a"}},
      {"a rename under way lands", {{}}, true, {"a", "b"}},
      {"a rename noted and landed meanwhile", {{{"a", "b"}}}, false, {"a", "b"}},
      {"two renames in one call", {{{"a", "b"}, {"b", "c"}}}, false, {"a", "c"}},
      {"a rename in each of two calls", {{{"a", "b"}}, {{"b", "c"}}}, false, {"a", "b", "c"}},
  };
  for (const char* step : {"read", "update", "delete"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " (" + step + ")");
      Clock clock{100};
      internal::NameLedger names(nullptr, clock.Fn());
      Cloud cloud{{"a", "x"}, {}};
      // The group's own renames follow one another: each after the one that gave it its name.
      std::map<std::string, int64_t> gave;
      if (c.noted_before) {
        Rename(names, clock, "a", "b", 100, Ended::kUnderWay);
        gave["b"] = 100;
      }
      std::vector<std::string> calls;
      Resource r;
      Schema group = String();
      group.optional = true;
      group.neighbour = GroupNeighbour(cloud);
      Schema size = Int();
      size.optional = true;
      r.schema = {{"group", group}, {"size", size}};
      const auto call = [&](const Context&, ResourceData& d, const Meta&) {
        const std::string on = std::string(step) == "update"
                                   ? std::string(d.GetChange("group").first.AsString())
                                   : d.GetString("group");
        const size_t i = calls.size();
        calls.push_back(on);
        if (c.noted_before && i == 0) cloud.groups = {"b", "x"};
        if (i < c.during.size()) {
          for (const auto& [from, to] : c.during[i]) {
            const int64_t at = clock.now + 1;
            Rename(names, clock, from, to, at, Ended::kLanded,
                   gave.contains(from) ? gave[from] : 0);
            gave[to] = at;
            cloud.groups.erase(from);
            cloud.groups.insert(to);
          }
        }
        // Under a name no group holds the call finds nothing: for a read, the object gone.
        if (!cloud.groups.contains(on) && std::string(step) == "read") d.SetId("");
        if (std::string(step) == "delete") d.SetId("");
        return Diagnostics{};
      };
      r.read = call;
      r.update = call;
      r.del = call;
      const auto info = internal::BuildInfo(r, false, "dep");
      const cty::Value prior = FromJson(R"({"id":"r-1","group":"a","size":1})", info->type);
      // The update takes the resource off the group.
      const cty::Value planned = FromJson(R"({"id":"r-1","group":null,"size":2})", info->type);
      const Context ctx = Context::Background();
      internal::ApplyResult out;
      if (std::string(step) == "read") {
        out = internal::Read(ctx, info, prior, "", nullptr, &names);
      } else if (std::string(step) == "update") {
        out = internal::Apply(ctx, info, prior, planned, planned, "", nullptr, &names);
      } else {
        out = internal::Apply(ctx, info, prior, cty::NullVal(info->type), cty::NullVal(info->type),
                              "", nullptr, &names);
      }
      EXPECT_FALSE(out.diags.HasError());
      EXPECT_EQ(calls, c.calls);
      if (std::string(step) == "read") {
        EXPECT_FALSE(out.new_state.IsNull());
        if (!out.new_state.IsNull()) {
          EXPECT_EQ(out.new_state.GetAttr("group").AsString(), c.calls.back());
        }
      }
    }
  }
}

// A rule on groups whose read keeps the groups that hold it, as the cloud holds them.
struct RuleCloud {
  std::set<std::string> groups;  // the groups; each holds the rule
  std::vector<std::vector<std::string>> deleted_from;
  Cloud holders;
};

Resource RuleResource(RuleCloud& cloud) {
  Resource r;
  Schema groups = ListOf(String());
  groups.optional = true;
  groups.neighbour = GroupNeighbour(cloud.holders);
  groups.neighbour.holding = true;
  r.schema = {{"groups", groups}};
  r.read = [&cloud](const Context&, ResourceData& d, const Meta&) {
    std::vector<std::string> holding;
    for (const std::string& g : d.GetStringList("groups")) {
      if (cloud.groups.contains(g)) holding.push_back(g);
    }
    if (holding.empty()) {
      d.SetId("");
      return Diagnostics{};
    }
    (void)d.Set("groups", holding);
    return Diagnostics{};
  };
  r.update = r.read;
  r.del = [&cloud](const Context&, ResourceData& d, const Meta&) {
    cloud.deleted_from.push_back(d.GetStringList("groups"));
    d.SetId("");
    return Diagnostics{};
  };
  return r;
}

// A read that cannot find the rule on a group that no group holds under the state's name, while
// no rename of it is known (Terraform reads a resource taken out of the configuration at once,
// beside the groups it named): the state keeps the rule, marked, and the delete at the apply takes
// it off the group where the run learnt that it went; where the run read nothing (a saved plan's
// apply) it refuses rather than leave a port open. Terraform hands the delete the private data of
// before the read: the delete tells by itself. A plan of the rule in the configuration, made after
// its groups' reads, still not finding the group takes it as gone and says so.
TEST(Neighbour, ARelationUnseenForWantOfItsNeighbourStaysUntilItCanBeTold) {
  const Context ctx = Context::Background();
  struct Case {
    const char* what;
    std::set<std::string> groups;      // the cloud's
    bool learnt;                       // the run learnt a -> b before the apply
    bool refreshed;                    // the run read the state
    std::vector<std::string> deleted;  // where the delete took the rule off; empty: refused
  };
  const std::vector<Case> cases = {
      {"renamed, learnt after the read", {"b", "x"}, true, true, {"b", "x"}},
      {"gone for good", {"x"}, false, true, {"a", "x"}},
      {"a saved plan's apply", {"b", "x"}, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuleCloud cloud{c.groups, {}, {}};
    cloud.holders.groups = c.groups;
    const Resource r = RuleResource(cloud);
    const auto info = internal::BuildInfo(r, false, "rule");
    const cty::Value on_a = FromJson(R"({"id":"r-1","groups":["a","x"]})", info->type);
    Clock clock{100};
    internal::NameLedger plan_run(nullptr, clock.Fn());
    const auto read = internal::Read(ctx, info, on_a, "", nullptr, &plan_run);
    ASSERT_FALSE(read.diags.HasError());
    EXPECT_TRUE(read.new_state.RawEquals(on_a)) << testing::Show(read.new_state);
    EXPECT_THAT(internal::DecodePrivate(read.private_bytes).unheld_neighbours,
                ElementsAre(std::pair<std::string, std::string>{"groups", "a"}));

    internal::NameLedger apply_run(nullptr, clock.Fn());
    internal::NameLedger& names = c.refreshed ? plan_run : apply_run;
    if (c.learnt) names.Learn(kGroupType, {{"a", "b", 50, true}});
    const auto deleted = internal::Apply(ctx, info, read.new_state, cty::NullVal(info->type),
                                         cty::NullVal(info->type), "", nullptr, &names);
    if (c.deleted.empty()) {
      ASSERT_TRUE(deleted.diags.HasError());
      EXPECT_THAT(deleted.diags[0].summary, HasSubstr("no object holds the name \"a\""));
      EXPECT_TRUE(cloud.deleted_from.empty());
      EXPECT_TRUE(deleted.new_state.RawEquals(on_a));
    } else {
      ASSERT_FALSE(deleted.diags.HasError()) << deleted.diags[0].summary;
      EXPECT_THAT(cloud.deleted_from, ElementsAre(c.deleted));
    }
  }

  // A group this run's read found gone was not renamed: the rule's read takes it off the group
  // at once, with nothing kept for want of it.
  {
    RuleCloud cloud{{"x"}, {}, {}};
    cloud.holders.groups = {"x"};
    const Resource r = RuleResource(cloud);
    const auto info = internal::BuildInfo(r, false, "rule");
    internal::NameLedger names;
    names.NoteGone(kGroupType, "a");
    const auto read = internal::Read(
        ctx, info, FromJson(R"({"id":"r-1","groups":["a","x"]})", info->type), "", nullptr, &names);
    ASSERT_FALSE(read.diags.HasError());
    EXPECT_TRUE(internal::DecodePrivate(read.private_bytes).unheld_neighbours.empty());
    EXPECT_TRUE(read.new_state.RawEquals(FromJson(R"({"id":"r-1","groups":["x"]})", info->type)))
        << testing::Show(read.new_state);
  }

  // In the configuration: the plan reads again; a group still unseen is taken as gone, with a
  // warning: the rule updated in place from what the cloud holds, or made again where the cloud
  // holds none of it. A group the run learnt of meanwhile plans as any other.
  struct Planned {
    const char* what;
    std::set<std::string> groups;
    bool learnt;
    bool warns, replaces;
  };
  const std::vector<Planned> planned = {
      {"still unseen, the rule on another group", {"x"}, false, true, false},
      {"still unseen, the rule nowhere", {}, false, true, true},
      {"learnt meanwhile", {"b", "x"}, true, false, false},
  };
  for (const Planned& c : planned) {
    SCOPED_TRACE(c.what);
    RuleCloud cloud{c.groups, {}, {}};
    cloud.holders.groups = c.groups;
    const Resource r = RuleResource(cloud);
    const auto info = internal::BuildInfo(r, false, "rule");
    const cty::Value on_a = FromJson(R"({"id":"r-1","groups":["a","x"]})", info->type);
    internal::NameLedger names;
    const auto read = internal::Read(ctx, info, on_a, "", nullptr, &names);
    if (c.learnt) names.Learn(kGroupType, {{"a", "b", 50, true}});
    const cty::Value config = FromJson(R"({"groups":["a","x"]})", info->type);
    const auto plan = internal::Plan(ctx, info, read.new_state, read.new_state, config,
                                     read.private_bytes, nullptr, &names);
    ASSERT_FALSE(plan.diags.HasError()) << plan.diags[0].summary;
    std::vector<std::string> warnings;
    for (const Diagnostic& d : plan.diags) warnings.push_back(d.summary);
    EXPECT_EQ(!warnings.empty(), c.warns);
    if (c.warns) {
      EXPECT_THAT(warnings, ::testing::Contains("\"groups\" names \"a\", which no grp holds now"));
    }
    EXPECT_EQ(!plan.planned.GetAttr("id").IsKnown(), c.warns);
    EXPECT_EQ(plan.requires_replace.size(), c.replaces ? 1u : 0u);
  }
}

// A resource naming groups (with a look-up) and LANs (without one), at the top, in a list and in a
// list of blocks.
Resource NamingResource(Cloud& cloud) {
  Resource r;
  Schema group = String();
  group.optional = true;
  group.neighbour = GroupNeighbour(cloud);
  Schema groups = ListOf(String());
  groups.optional = true;
  groups.neighbour = GroupNeighbour(cloud);
  Schema lan = String();
  lan.optional = true;
  lan.neighbour = {.type = "lan", .attribute = "network_id"};
  Resource nic;
  nic.schema = {{"lan", lan}};
  Schema nics = ListOf(String());
  nics.elem = nullptr;
  nics.elem_resource = std::make_shared<const Resource>(std::move(nic));
  nics.optional = true;
  r.schema = {{"group", group}, {"groups", groups}, {"lan", lan}, {"nic", nics}};
  return r;
}

// A refusal that an object of a type the call named does not exist points at the attribute that
// names the one no object holds: a name the text quotes counts only where it was sent, and where
// the type's look-up can tell, only where it finds no object (quoted or not); without its word, a
// quoted name sent, or else the only name sent of the type. An error that points somewhere
// already, or a warning, is left as it is.
TEST(Neighbour, ARefusalPointsAtTheAttributeNamingTheOneNoObjectHolds) {
  Cloud cloud;
  const auto info = internal::BuildInfo(NamingResource(cloud), false, "thing");
  struct Case {
    const char* what;
    const char* planned;
    std::string type;
    std::vector<std::string> quoted;
    std::set<std::string> held;
    const char* path;    // nullptr: pointed nowhere
    const char* advice;  // the name and attribute the advice names
    Severity severity = Severity::kError;
    bool placed = false;  // the error points somewhere already
  };
  // clang-format off
  const Case cases[] = {
      {"quoted, and no group holds it", R"({"group":"g1"})", kGroupType, {"g1"}, {}, "group",
       "`group` names \"g1\""},
      {"the text quotes another name first", R"({"group":"g1","groups":["g2","g3"]})",
       kGroupType, {"thing", "g1", "g3"}, {"g1", "g2"}, "groups", "`groups` names \"g3\""},
      {"quoting nothing: the one the look-up finds no group under",
       R"({"group":"g1","groups":["g2"]})", kGroupType, {}, {"g1"}, "groups",
       "`groups` names \"g2\""},
      {"quoted, but a group holds it: the refusal is of something else", R"({"group":"g1"})",
       kGroupType, {"g1"}, {"g1"}, nullptr, nullptr},
      {"quoted, and the look-up fails", R"({"group":"broken"})", kGroupType, {"broken"}, {},
       "group", "`group` names \"broken\""},
      {"a look-up that fails and quotes nothing", R"({"group":"broken","groups":["g2"]})",
       kGroupType, {}, {"g2"}, nullptr, nullptr},
      {"no look-up, the only LAN sent", R"({"lan":"net-1"})", "lan", {}, {}, "lan",
       "`lan` names \"net-1\""},
      {"no look-up, two LANs, the text quotes one", R"({"lan":"net-1","nic":[{"lan":"net-2"}]})",
       "lan", {"net-2"}, {}, "nic.1.lan", "`nic.lan` names \"net-2\""},
      {"no look-up, two LANs, no quote", R"({"lan":"net-1","nic":[{"lan":"net-2"}]})", "lan",
       {}, {}, nullptr, nullptr},
      {"another type's refusal", R"({"group":"g1"})", "router", {"g1"}, {}, nullptr, nullptr},
      {"no type said", R"({"group":"g1"})", "", {"g1"}, {}, nullptr, nullptr},
      {"a warning", R"({"group":"g1"})", kGroupType, {"g1"}, {}, nullptr, nullptr,
       Severity::kWarning},
      {"pointed somewhere already", R"({"group":"g1"})", kGroupType, {"g1"}, {}, "lan", nullptr,
       Severity::kError, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.groups = c.held;
    cloud.asked.clear();
    Diagnostic refused{c.severity, "refused", "", c.placed ? cty::Path().Attr("lan") : cty::Path()};
    refused.missing_type = c.type;
    refused.missing_names = c.quoted;
    Diagnostics diags(refused);
    // The list of blocks' element 1 of the planned value: "nic":[{...}] puts it at 0.
    std::string planned = c.planned;
    if (planned.find(R"("nic":[)") != std::string::npos) {
      planned.replace(planned.find(R"("nic":[)"), 7, R"("nic":[{"lan":"net-0"},)");
    }
    internal::PointAtMissingNeighbour(Context::Background(), *info, FromJson(planned, info->type),
                                      nullptr, diags);
    ASSERT_EQ(diags.size(), 1u);
    const Diagnostic& d = diags[0];
    EXPECT_EQ(d.attribute_path.String(), c.path ? c.path : "");
    if (c.advice != nullptr) {
      EXPECT_THAT(d.detail, HasSubstr(c.advice));
      EXPECT_THAT(d.detail, HasSubstr("and the cloud holds no " + c.type + " of that name"));
    } else {
      EXPECT_EQ(d.detail, "");
    }
  }
}

// The plan warns at an attribute with a look-up that newly names a name no object holds (at the
// element's place in a list of blocks; never an error), asking each name once a plan: not for a
// name the state had there, nor one this run's applies changed (the plan before the apply saw it
// as the cloud stood then), nor one the plan's rename judgement asked already. A look-up that
// fails warns of nothing.
TEST(Neighbour, APlanWarnsWhereANewNameNamesNoObject) {
  Cloud cloud;
  cloud.groups = {"held"};
  const auto info = internal::BuildInfo(NamingResource(cloud), false, "thing");
  struct Case {
    const char* what;
    const char* prior;  // nullptr: a create
    const char* planned;
    std::vector<std::string> warned;  // the names warned of
    std::vector<std::string> asked;
    bool changed_by_this_run = false;
    bool answered_by_the_plan = false;
  };
  // clang-format off
  const Case cases[] = {
      {"a create naming no group", nullptr, R"({"group":"nope"})", {"nope"}, {"nope"}},
      {"a create naming a held group", nullptr, R"({"group":"held"})", {}, {"held"}},
      {"a look-up that fails", nullptr, R"({"group":"broken"})", {}, {"broken"}},
      {"one name of a type is asked once", nullptr,
       R"({"group":"nope","groups":["nope","held"]})", {"nope", "nope"}, {"nope", "held"}},
      {"a type without a look-up", nullptr, R"({"lan":"net-9"})", {}, {}},
      {"the state's own name", R"({"id":"t","group":"nope"})", R"({"id":"t","group":"nope"})",
       {}, {}},
      {"a changed name", R"({"id":"t","group":"held"})", R"({"id":"t","group":"nope"})",
       {"nope"}, {"nope"}},
      {"a name this run's applies changed", nullptr, R"({"group":"nope"})", {}, {}, true},
      {"a name the plan asked already", nullptr, R"({"group":"nope"})", {"nope"}, {}, false,
       true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.asked.clear();
    internal::NameLedger names;
    if (c.changed_by_this_run) {
      // An apply of this run made a group under the name (its plan saw none hold it).
      Resource group = GroupResource();
      group.id_attribute.clear();
      group.name_attribute = "group_name";
      const cty::Value before = cty::NullVal(internal::BuildInfo(group, false)->type);
      const cty::Value after = GroupNamed(group, "nope");
      names.Settle(names.Expect(kGroupType, group, before, after), kGroupType, group, before,
                   after);
    }
    internal::HeldAnswers answers;
    if (c.answered_by_the_plan) answers[{&info->schema.at("group"), "nope"}] = std::nullopt;
    const cty::Value prior = c.prior ? FromJson(c.prior, info->type) : cty::NullVal(info->type);
    const Diagnostics diags =
        internal::WarnUnheld(Context::Background(), *info, prior, FromJson(c.planned, info->type),
                             nullptr, &names, answers);
    std::vector<std::string> warned;
    for (const Diagnostic& d : diags) {
      EXPECT_FALSE(d.IsError());
      EXPECT_THAT(d.summary, HasSubstr("which no grp holds now"));
      EXPECT_FALSE(d.attribute_path.String().empty());
      warned.push_back(
          d.summary.substr(d.summary.find("names \"") + 7,
                           d.summary.find("\", which") - d.summary.find("names \"") - 7));
    }
    EXPECT_EQ(warned, c.warned);
    EXPECT_EQ(cloud.asked, c.asked);
  }
}

// Which of a rename and a choice of names came first, from what every machine agrees on: the
// shared clock's seconds, and what the run that came second knew; notes of an earlier release
// (`by` 0, the machine's own clock) against each other as that release ordered them, against a new
// one as far as a machine's clock may be off (15 minutes).
TEST(Neighbour, OrdersARenameAndAChoiceByWhatEveryMachineAgreesOn) {
  using internal::Came;
  using internal::Moment;
  const int64_t minute = int64_t{60} * 1000 * 1000;
  struct Case {
    const char* what;
    Moment rename, choice;
    Came want;
  };
  const std::vector<Case> cases = {
      {"the choice a second before", {10, 11}, {5, 6}, Came::kChoiceFirst},
      {"the rename a second before", {5, 6}, {10, 11}, Came::kRenameFirst},
      {"within one second", {10, 11}, {10, 11}, Came::kUntold},
      {"overlapping", {10, 13}, {12, 14}, Came::kUntold},
      {"within one second, the rename knew of the choice",
       {10, 11, {10}},
       {10, 11},
       Came::kChoiceFirst},
      {"within one second, the choice knew of the rename",
       {10, 11},
       {10, 11, {10}},
       Came::kRenameFirst},
      {"a state from before choices were kept", {10, 11}, {}, Came::kChoiceFirst},
      {"two notes of an earlier release, the rename later", {10, 0}, {5, 0}, Came::kChoiceFirst},
      {"two notes of an earlier release, the choice later", {5, 0}, {10, 0}, Came::kRenameFirst},
      {"an earlier release's rename, ten minutes before",
       {0, 0},
       {10 * minute, 10 * minute + 1},
       Came::kUntold},
      {"an earlier release's rename, twenty minutes before",
       {minute, 0},
       {21 * minute + 1, 21 * minute + 2},
       Came::kRenameFirst},
      {"an earlier release's choice, twenty minutes after",
       {minute, minute + 1},
       {21 * minute + 2, 0},
       Came::kRenameFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(internal::Order(c.rename, c.choice), c.want);
  }
}

// A resource whose read finds it on the groups the cloud says (`on`), made and moved in place.
struct Placed {
  std::string on = "a";
  Resource resource;
  explicit Placed(Cloud& cloud) {
    Schema group = String();
    group.optional = true;
    group.neighbour = GroupNeighbour(cloud);
    resource.schema = {{"group", group}};
    resource.create = [this](const Context&, ResourceData& d, const Meta&) {
      d.SetId("d-1");
      return Diagnostics{};
    };
    resource.read = [this](const Context&, ResourceData& d, const Meta&) {
      (void)d.Set("group", on);
      return Diagnostics{};
    };
    resource.update = resource.read;
    resource.del = [](const Context&, ResourceData& d, const Meta&) {
      d.SetId("");
      return Diagnostics{};
    };
    resource.importer = Importer{};
  }
};

// Within one second of the shared clock, what the runs knew orders a rename and a choice: a rename
// sent once the run had read a state that named the group came after that state's choice (a later
// run follows it); a resource made by an apply that began after a rename had landed came after it
// (never follows it). A moment of choosing is made by a create, by an update that moves the
// resource to other names, and by an import's read; each renames only what came after it.
TEST(Neighbour, AChoiceOfNamesIsMadeByACreateAMoveAndAnImport) {
  const Context ctx = Context::Background();
  const Resource group = GroupResource();
  const auto group_info = internal::BuildInfo(group, false, kGroupType);
  Cloud cloud{{"a", "b", "x", "y"}, {}};
  Placed placed(cloud);
  const auto info = internal::BuildInfo(placed.resource, false, "dep");
  const auto on = [&](const char* name) {
    return FromJson(std::string(R"({"id":"d-1","group":")") + name + "\"}", info->type);
  };
  const auto renamed = [&](internal::NameLedger& names, const char* from, const char* to) {
    const auto r = internal::Apply(ctx, group_info, GroupNamed(group, from), GroupNamed(group, to),
                                   GroupNamed(group, to), "", nullptr, &names);
    EXPECT_FALSE(r.diags.HasError());
    return r.private_bytes;
  };
  // Where a later run, which knows nothing but the group's private data, puts the resource.
  const auto later = [&](const std::string& group_private, const char* to,
                         const std::string& dep_private, const char* name) {
    internal::NameLedger next;
    EXPECT_FALSE(
        internal::Read(ctx, group_info, GroupNamed(group, to), group_private, nullptr, &next)
            .diags.HasError());
    return next.Path(kGroupType, name, internal::DecodePrivate(dep_private).Named());
  };
  Clock clock{100};

  // The run reads the resource's state (chosen in this second), then renames its group.
  {
    internal::NameLedger run(nullptr, clock.Fn());
    internal::Private chosen;
    chosen.SetNamed(ChoseAt(100));
    const std::string dep = internal::EncodePrivate(chosen);
    ASSERT_FALSE(internal::Read(ctx, info, on("a"), dep, nullptr, &run).diags.HasError());
    const std::string g = renamed(run, "a", "b");
    EXPECT_THAT(internal::DecodePrivate(g).former_names[0].after, ElementsAre(100));
    const auto way = later(g, "b", dep, "a");
    EXPECT_FALSE(way.untold.has_value());
    EXPECT_THAT(way.hops,
                ElementsAre(internal::NameLedger::Hop{"a"}, internal::NameLedger::Hop{"b"}));
  }
  // The group renamed, then the resource made under the name it left, in the same second.
  {
    internal::NameLedger run(nullptr, clock.Fn());
    const std::string g = renamed(run, "a", "b");
    const auto made =
        internal::Apply(ctx, info, cty::NullVal(info->type), on("a"), on("a"), "", nullptr, &run);
    ASSERT_FALSE(made.diags.HasError());
    const auto way = later(g, "b", made.private_bytes, "a");
    EXPECT_FALSE(way.untold.has_value());
    EXPECT_THAT(way.hops, ElementsAre(internal::NameLedger::Hop{"a"}));
  }
  // Made at 5, moved in place to "x" at 20: the rename of "x" at 10 came before the move.
  {
    internal::NameLedger run(nullptr, clock.Fn());
    clock.now = 5;
    const auto made =
        internal::Apply(ctx, info, cty::NullVal(info->type), on("a"), on("a"), "", nullptr, &run);
    clock.now = 10;
    const std::string g = renamed(run, "x", "y");
    clock.now = 20;
    placed.on = "x";
    const auto moved =
        internal::Apply(ctx, info, on("a"), on("x"), on("x"), made.private_bytes, nullptr, &run);
    ASSERT_FALSE(moved.diags.HasError());
    EXPECT_THAT(later(g, "y", moved.private_bytes, "x").hops,
                ElementsAre(internal::NameLedger::Hop{"x"}));
  }
  // Imported at 20, its read finds it on "a": the rename of "a" at 10 is older than that.
  {
    internal::NameLedger run(nullptr, clock.Fn());
    clock.now = 10;
    const std::string g = renamed(run, "a", "b");
    clock.now = 20;
    placed.on = "a";
    const auto imported = internal::Import(ctx, info, "d-1", nullptr);
    ASSERT_FALSE(imported.diags.HasError());
    const auto read =
        internal::Read(ctx, info, imported.new_state, imported.private_bytes, nullptr, &run);
    ASSERT_FALSE(read.diags.HasError());
    EXPECT_EQ(internal::DecodePrivate(read.private_bytes).Named().at, 20);
    EXPECT_THAT(later(g, "b", read.private_bytes, "a").hops,
                ElementsAre(internal::NameLedger::Hop{"a"}));
    // An imported group's renames start at its import: before it, another state's.
    Resource importable = GroupResource();
    importable.importer = Importer{};
    importable.read = [](const Context&, ResourceData& d, const Meta&) {
      (void)d.Set("group_name", d.Id());
      return Diagnostics{};
    };
    const auto importable_info = internal::BuildInfo(importable, false, kGroupType);
    const auto group_imported = internal::Import(ctx, importable_info, "b", nullptr);
    const auto group_read = internal::Read(ctx, importable_info, group_imported.new_state,
                                           group_imported.private_bytes, nullptr, &run);
    const auto from = internal::DecodePrivate(group_read.private_bytes).renames_from;
    EXPECT_EQ(from.why, internal::RenamesFrom::Why::kImport);
    EXPECT_EQ(from.from.at, 20);
  }
}

// An object keeps its newest renames (kKeptFormerNames), each without the name the next one
// starts from, and where they start once the oldest are cut: a resource that named one of the
// kept names follows the object to where it is now, one that named a cut name is told why it
// cannot. An apply or a plan that changes something else of the object keeps them all.
TEST(Neighbour, TheRenamesAnObjectKeepsAreItsNewestAndLastThroughItsOtherChanges) {
  const Context ctx = Context::Background();
  Resource group = GroupResource();
  Schema description = String();
  description.optional = true;
  group.schema.emplace("description", description);
  const auto group_info = internal::BuildInfo(group, false, kGroupType);
  const auto named = [&](const std::string& name, const char* description = "") {
    return FromJson(R"({"id":")" + name + R"(","group_name":")" + name + R"(","description":")" +
                        description + "\"}",
                    group_info->type);
  };
  Clock clock;
  internal::NameLedger run(nullptr, clock.Fn());
  std::string kept;
  const size_t renames = internal::kKeptFormerNames + 2;
  for (size_t i = 1; i <= renames; ++i) {
    clock.now = static_cast<int64_t>(i) * 10;
    const cty::Value to = named("g" + std::to_string(i));
    const auto r = internal::Apply(ctx, group_info, named("g" + std::to_string(i - 1)), to, to,
                                   kept, nullptr, &run);
    ASSERT_FALSE(r.diags.HasError());
    kept = r.private_bytes;
  }
  const cty::Value now = named("g" + std::to_string(renames));
  // Something else of it changes, by a plan and an apply of its own.
  clock.now = 1000;
  const cty::Value described = named("g" + std::to_string(renames), "web");
  const auto plan = internal::Plan(ctx, group_info, now, described, described, kept, nullptr, &run);
  ASSERT_FALSE(plan.diags.HasError());
  EXPECT_EQ(internal::DecodePrivate(plan.planned_private).former_names,
            internal::DecodePrivate(kept).former_names);
  const auto applied = internal::Apply(ctx, group_info, now, described, described,
                                       plan.planned_private, nullptr, &run);
  ASSERT_FALSE(applied.diags.HasError());
  const internal::Private p = internal::DecodePrivate(applied.private_bytes);
  EXPECT_EQ(p.former_names, internal::DecodePrivate(kept).former_names);
  ASSERT_EQ(p.former_names.size(), internal::kKeptFormerNames);
  EXPECT_EQ(p.former_names.front().name, "g2");
  EXPECT_EQ(p.former_names.back().to, "g" + std::to_string(renames));
  EXPECT_EQ(p.renames_from.why, internal::RenamesFrom::Why::kCut);
  EXPECT_EQ(p.renames_from.from.at, 20);  // g1 -> g2, the newest it cut
  // One `to` in all: the last one's, where the object went.
  size_t tos = 0;
  for (size_t at = 0; (at = applied.private_bytes.find("\"to\"", at)) != std::string::npos; ++at) {
    ++tos;
  }
  EXPECT_EQ(tos, 1u);

  // A later run learns them from the object's read alone.
  internal::NameLedger next;
  ASSERT_FALSE(internal::Read(ctx, group_info, described, applied.private_bytes, nullptr, &next)
                   .diags.HasError());
  Cloud cloud{{"g" + std::to_string(renames)}, {}};
  const Neighbour n = GroupNeighbour(cloud);
  EXPECT_EQ(internal::NeighbourNow(ctx, nullptr, &next, n, "g4", ChoseAt(45)),
            "g" + std::to_string(renames));
  EXPECT_EQ(internal::NeighbourNow(ctx, nullptr, &next, n, "g0", ChoseAt(5)), "g0");
  EXPECT_THAT(internal::LostRenames(&next, kGroupType, "g0", ChoseAt(5)),
              HasSubstr("after its oldest were cut (it keeps the 16 newest)"));
  EXPECT_EQ(internal::LostRenames(&next, kGroupType, "g3", ChoseAt(25)), "");
}

// A rename and a choice that nothing orders (the same second of the shared clock, runs that knew
// nothing of each other): nothing is moved. The read warns and keeps what it cannot find under
// the state's name; a plan that would change or delete the resource, and the apply, refuse, for
// what they would act on may be another's.
TEST(Neighbour, ARenameNothingOrdersAgainstTheChoiceMovesNothing) {
  const Context ctx = Context::Background();
  RuleCloud cloud{{"b", "x"}, {}, {}};
  cloud.holders.groups = {"b", "x"};
  const Resource r = RuleResource(cloud);
  const auto info = internal::BuildInfo(r, false, "rule");
  const cty::Value on_a = FromJson(R"({"id":"r-1","groups":["a","x"]})", info->type);
  Clock clock{100};
  internal::NameLedger names(nullptr, clock.Fn());
  Rename(names, clock, "a", "b", 100);
  internal::Private chosen;
  chosen.SetNamed(ChoseAt(100));
  const std::string dep = internal::EncodePrivate(chosen);

  const auto read = internal::Read(ctx, info, on_a, dep, nullptr, &names);
  ASSERT_FALSE(read.diags.HasError());
  EXPECT_TRUE(read.new_state.RawEquals(on_a)) << testing::Show(read.new_state);
  ASSERT_FALSE(read.diags.empty());
  EXPECT_EQ(read.diags[0].summary,
            "\"groups\" names \"a\": cannot tell whether it follows the rename to \"b\"");
  EXPECT_THAT(read.diags[0].detail, HasSubstr("terraform import"));

  const cty::Value config = FromJson(R"({"groups":["x"]})", info->type);
  const auto changed = internal::Plan(ctx, info, on_a, config, config, dep, nullptr, &names);
  EXPECT_TRUE(changed.diags.HasError());
  const cty::Value none = cty::NullVal(info->type);
  EXPECT_TRUE(internal::Plan(ctx, info, on_a, none, none, dep, nullptr, &names).diags.HasError());
  const auto deleted = internal::Apply(ctx, info, on_a, none, none, dep, nullptr, &names);
  EXPECT_TRUE(deleted.diags.HasError());
  EXPECT_TRUE(deleted.new_state.RawEquals(on_a));
  EXPECT_TRUE(cloud.deleted_from.empty());
  // The same plan with the state's choice a second after the rename: planned as any change.
  internal::Private after;
  after.SetNamed(ChoseAt(101));
  EXPECT_FALSE(internal::Plan(ctx, info, on_a, config, config, internal::EncodePrivate(after),
                              nullptr, &names)
                   .diags.HasError());
}

// The definition check refuses a declaration the framework cannot act on, with the reason.
TEST(Neighbour, TheDefinitionCheckRefusesWhatCannotBeActedOn) {
  Cloud cloud;
  struct Case {
    const char* what;
    std::function<void(Resource&)> declare;
    const char* error;  // nullptr: accepted
  };
  const auto on = [](const char* key, Neighbour n) {
    return [key, n](Resource& r) { r.schema.at(key).neighbour = n; };
  };
  const Neighbour group = GroupNeighbour(cloud);
  Neighbour unasked = group;
  unasked.held_by = nullptr;
  Neighbour kept = unasked;
  kept.carried = false;
  Neighbour elsewhere = group;
  elsewhere.type = "policy";
  Neighbour by_id = unasked;
  by_id.id = "group_id";
  Neighbour other_attribute = group;
  other_attribute.attribute = "description";
  Neighbour holding = group;
  holding.holding = true;
  Neighbour holding_kept = holding;
  holding_kept.carried = false;
  Neighbour holding_unasked = holding;
  holding_unasked.held_by = nullptr;
  Neighbour holding_by_id = holding;
  holding_by_id.id = "group_id";
  Neighbour by_its_id = {.type = kGroupType, .attribute = "id"};
  Neighbour renames_nothing = unasked;
  renames_nothing.type = "plain";
  const auto in_block = [](Neighbour n) {
    return [n](Resource& r) {
      Schema field = String();
      field.optional = true;
      field.neighbour = n;
      Resource block;
      block.schema = {{"group", field}};
      Schema blocks = ListOf(String());
      blocks.elem = nullptr;
      blocks.elem_resource = std::make_shared<const Resource>(std::move(block));
      blocks.optional = true;
      r.schema.emplace("rule", blocks);
    };
  };
  const std::vector<Case> cases = {
      {"a text", on("group", group), nullptr},
      {"a list of texts", on("groups", group), nullptr},
      {"kept by the reference, without a look-up", on("group", kept), nullptr},
      {"a name beside its ID, without a look-up", on("group", by_id), nullptr},
      {"no type", on("group", {.attribute = "group_name", .renamable = true}),
       "a neighbour's rules go with its type"},
      {"no attribute there", on("group", {.type = kGroupType}),
       "a neighbour names the attribute it is there"},
      {"a number", on("size", group), "a neighbour is named by a text or a list or set of texts"},
      {"an ID beside it that is no text of the block",
       on("group",
          {.type = kGroupType, .attribute = "group_name", .renamable = true, .id = "size"}),
       "the ID a name stands for must be another optional text of the same block"},
      {"renamable, with neither an ID nor a look-up", on("group", unasked),
       "a renamable name with no ID beside it needs a look-up (held_by)"},
      {"no type of the provider", on("group", elsewhere),
       "names no resource type of the "
       "provider"},
      {"an attribute the renames of which are never noted", on("group", other_attribute),
       "its renames change group_name"},
      // Each flag without a type, and each that holding the object rules out.
      {"a look-up without a type", on("group", {.held_by = cloud.Holder()}),
       "a neighbour's rules go with its type"},
      {"an ID without a type", on("group", {.id = "group_id"}),
       "a neighbour's rules go with its type"},
      {"not carried, without a type", on("group", {.carried = false}),
       "a neighbour's rules go with its type"},
      {"holding, without a type", on("group", {.holding = true}),
       "a neighbour's rules go with its type"},
      {"holding the object", on("groups", holding), nullptr},
      {"holding the object, but not carried", on("groups", holding_kept),
       "a neighbour that holds the object is a renamable name at the top of the resource"},
      {"holding the object, without a look-up", on("groups", holding_unasked),
       "a neighbour that holds the object is a renamable name at the top of the resource"},
      {"holding the object, named beside its ID", on("group", holding_by_id),
       "a neighbour that holds the object is a renamable name at the top of the resource"},
      {"holding the object, from a block", in_block(holding),
       "a neighbour that holds the object is a renamable name at the top of the resource"},
      {"a name in a block", in_block(group), nullptr},
      {"not renamable, by its ID", on("group", by_its_id), nullptr},
      {"renamable, of a type that renames nothing", on("group", renames_nothing),
       "renames nothing in place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Resource r;
    Schema text = String();
    text.optional = true;
    Schema texts = ListOf(String());
    texts.optional = true;
    Schema size = Int();
    size.optional = true;
    r.schema = {{"group", text}, {"group_id", text}, {"groups", texts}, {"size", size}};
    r.create = r.read = r.update =
        r.del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
    c.declare(r);
    Provider p;
    p.resources.emplace("thing", r);
    Resource group_type = GroupResource();
    group_type.create = group_type.del = group_type.read;
    Schema description = String();
    description.optional = true;
    group_type.schema.emplace("description", description);
    p.resources.emplace(kGroupType, group_type);
    // A type that renames nothing in place.
    Resource policy = group_type;
    policy.id_attribute.clear();
    p.resources.emplace("plain", policy);
    std::vector<std::string> details;
    for (const Diagnostic& d : InternalValidate(p)) details.push_back(d.detail);
    if (c.error == nullptr) {
      EXPECT_THAT(details, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(details, ::testing::Contains(HasSubstr(c.error)));
    }
  }
}

}  // namespace
}  // namespace skelvane::schema
