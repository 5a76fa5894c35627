// A neighbour declared on the attribute that names it: where it is now (the names its renames
// gave it, which of them the cloud holds), in this run, in another process of it and in a later
// run; the state a read, an update and a delete start from; a call that a rename landing meanwhile
// fails; and the declarations the definition check refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema/internal.h"
#include "framework/schema/plan.h"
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
  return group;
}

cty::Value GroupNamed(const Resource& group, const std::string& name) {
  ResourceData g(group, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(g.Set("group_name", name).has_value());
  g.SetId(name);
  return g.State();
}

// An apply of this run renamed the group `from` to `to` (noted before it was sent, settled after).
void Rename(internal::NameLedger& ledger, const std::string& from, const std::string& to) {
  const Resource group = GroupResource();
  const cty::Value a = GroupNamed(group, from), b = GroupNamed(group, to);
  ledger.Settle(ledger.Expect(kGroupType, group, a, b), kGroupType, group, a, b);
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

// A temporary folder, removed with everything in it.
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

// Where the group named first in `renames` is now, asked by this process, by another process of
// the same run, and by a process of a later run (which knows only the lasting notes).
TEST(Neighbour, NowIsTheNewestNameTheCloudHolds) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> renames;  // in the order they were applied
    std::set<std::string> cloud;
    std::string name;
    std::expected<std::string, std::string> want;
    std::vector<std::string> names;  // the names the renames gave it, the given one first
  };
  const std::vector<Case> cases = {
      {"no rename known: asked of no one", {}, {"a"}, "a", "a", {"a"}},
      {"the rename is noted, not landed yet", {{"a", "b"}}, {"a"}, "a", "a", {"a", "b"}},
      {"the rename landed", {{"a", "b"}}, {"b"}, "a", "b", {"a", "b"}},
      {"two renames", {{"a", "b"}, {"b", "c"}}, {"c"}, "a", "c", {"a", "b", "c"}},
      {"the first of two landed", {{"a", "b"}, {"b", "c"}}, {"b"}, "a", "b", {"a", "b", "c"}},
      {"renamed back", {{"a", "b"}, {"b", "a"}}, {"a"}, "a", "a", {"a", "b"}},
      {"another group's rename", {{"x", "y"}}, {"a", "y"}, "a", "a", {"a"}},
      {"no name is held: gone", {{"a", "b"}}, {}, "a", "a", {"a", "b"}},
      {"the look-up fails",
       {{"a", "broken"}},
       {},
       "a",
       std::unexpected(std::string("cannot tell where the grp \"a\" is now: the describe failed")),
       {"a", "broken"}},
  };
  enum class Asker { kThisProcess, kAnotherProcess, kLaterRun };
  for (const Asker asker : {Asker::kThisProcess, Asker::kAnotherProcess, Asker::kLaterRun}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " (asker " + std::to_string(static_cast<int>(asker)) +
                   ")");
      Folder run, lasting;
      internal::NameLedger applier(run.Fn(), lasting.Fn());
      for (const auto& [from, to] : c.renames) Rename(applier, from, to);
      internal::NameLedger same_run(run.Fn(), lasting.Fn());
      internal::NameLedger later_run({}, lasting.Fn());
      const internal::NameLedger* names = asker == Asker::kThisProcess      ? &applier
                                          : asker == Asker::kAnotherProcess ? &same_run
                                                                            : &later_run;
      Cloud cloud{c.cloud, {}};
      const Neighbour n = GroupNeighbour(cloud);
      EXPECT_EQ(internal::NeighbourNames(names, n, c.name), c.names);
      EXPECT_EQ(internal::NeighbourNow(Context::Background(), nullptr, names, n, c.name), c.want);
      if (c.names.size() == 1) {
        EXPECT_TRUE(cloud.asked.empty());
      }
    }
  }
}

// A rename that did not come about (refused, or a create that failed) leaves no note for a later
// run; the newest rename of a name is the one a later run follows.
TEST(Neighbour, ALaterRunFollowsOnlyRenamesThatCameAbout) {
  Folder lasting;
  const Resource group = GroupResource();
  {
    internal::NameLedger applier({}, lasting.Fn());
    const cty::Value a = GroupNamed(group, "a"), b = GroupNamed(group, "b");
    // Refused: the apply leaves the group as it was.
    applier.Settle(applier.Expect(kGroupType, group, a, b), kGroupType, group, a, a);
  }
  Cloud cloud{{"b"}, {}};
  const Neighbour n = GroupNeighbour(cloud);
  internal::NameLedger later({}, lasting.Fn());
  EXPECT_THAT(internal::NeighbourNames(&later, n, "a"), ElementsAre("a"));
  {
    internal::NameLedger applier({}, lasting.Fn());
    Rename(applier, "a", "b");
  }
  {
    internal::NameLedger applier({}, lasting.Fn());
    Rename(applier, "a", "c");
  }
  EXPECT_THAT(internal::NeighbourNames(&later, n, "a"), ElementsAre("a", "c"));
}

// A resource naming groups every way a neighbour is named: a text, a list of texts, a field of a
// set of blocks; one whose holder keeps the name it was given, and one the cloud cannot be asked
// about, are left as the state has them.
Resource Dependent(Cloud& cloud, std::vector<cty::Value>& seen) {
  Resource r;
  Schema group = String();
  group.optional = true;
  group.neighbour = GroupNeighbour(cloud);
  Schema groups = ListOf(String());
  groups.optional = true;
  groups.neighbour = GroupNeighbour(cloud);
  Schema unasked = String();
  unasked.optional = true;
  unasked.neighbour = GroupNeighbour(cloud);
  unasked.neighbour.held_by = nullptr;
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
  r.schema = {{"group", group}, {"groups", groups}, {"unasked", unasked}, {"entry", entries}};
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

constexpr char kOnA[] = R"({"id":"r-1","group":"a","groups":["a","x"],"unasked":"a",
    "entry":[{"carried":"a","kept":"a"}]})";
constexpr char kOnB[] = R"({"id":"r-1","group":"b","groups":["b","x"],"unasked":"a",
    "entry":[{"carried":"b","kept":"a"}]})";

// The read, the update and the delete start from the groups where the cloud holds them now: a
// rename that landed in this run or an earlier one is followed, one not landed yet is not.
TEST(Neighbour, ReadUpdateAndDeleteStartWhereTheNeighbourIsNow) {
  struct Case {
    const char* what;
    std::set<std::string> cloud;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"landed", {"b", "x"}, kOnB},
      {"not landed yet", {"a", "x"}, kOnA},
  };
  for (const bool later_run : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (later_run ? " (a later run)" : ""));
      Folder lasting;
      internal::NameLedger applier({}, lasting.Fn());
      Rename(applier, "a", "b");
      internal::NameLedger later({}, lasting.Fn());
      const internal::NameLedger* names = later_run ? &later : &applier;
      Cloud cloud{c.cloud, {}};
      std::vector<cty::Value> seen;
      const Resource r = Dependent(cloud, seen);
      const auto info = internal::BuildInfo(r, false);
      const cty::Value prior = FromJson(kOnA, info->type);
      const cty::Value want = FromJson(c.want, info->type);
      const Context ctx = Context::Background();

      const auto read = internal::Read(ctx, info, prior, "", nullptr, names);
      ASSERT_FALSE(read.diags.HasError());
      EXPECT_TRUE(read.new_state.RawEquals(want)) << testing::Show(read.new_state);

      Diagnostics faults;
      const cty::Value planned = internal::WithAttr(
          want, "groups", cty::ListVal(cty::Type::String(), {cty::StringVal("x")}), faults);
      ASSERT_FALSE(faults.HasError());
      const auto updated = internal::Apply(ctx, info, prior, planned, planned, "", nullptr, names);
      ASSERT_FALSE(updated.diags.HasError());
      const auto deleted = internal::Apply(ctx, info, prior, cty::NullVal(info->type),
                                           cty::NullVal(info->type), "", nullptr, names);
      ASSERT_FALSE(deleted.diags.HasError());
      ASSERT_EQ(seen.size(), 3u);
      for (const cty::Value& v : seen) EXPECT_TRUE(v.RawEquals(want)) << testing::Show(v);
    }
  }
}

// A call on a neighbour made while its rename lands: it fails under the old name and goes once
// more under the new one; a failure with no rename behind it is the call's own.
TEST(Neighbour, ACallFollowsARenameThatLandsMeanwhile) {
  Cloud cloud{{"a"}, {}};
  std::vector<cty::Value> seen;
  const auto info = internal::BuildInfo(Dependent(cloud, seen), false);
  internal::NameLedger ledger;
  Rename(ledger, "a", "b");
  ResourceData d(info, FromJson(kOnA, info->type));
  d.core().names = &ledger;
  std::vector<std::string> calls;
  const auto call = [&](const std::string& name) -> std::expected<void, std::string> {
    calls.push_back(name);
    // The rename lands while the first call is under way.
    cloud.groups = {"b"};
    if (name == "a") return std::unexpected(std::string("'a' does not exist"));
    return {};
  };
  std::string name = "a";
  EXPECT_TRUE(FollowNeighbour(Context::Background(), d, "group", name, call).has_value());
  EXPECT_THAT(calls, ElementsAre("a", "b"));
  EXPECT_EQ(name, "b");

  calls.clear();
  cloud.groups = {"a"};
  name = "a";
  const auto refused = [&](const std::string& name) -> std::expected<void, std::string> {
    calls.push_back(name);
    return std::unexpected(std::string("refused"));
  };
  EXPECT_EQ(FollowNeighbour(Context::Background(), d, "group", name, refused).error(), "refused");
  EXPECT_THAT(calls, ElementsAre("a"));
  EXPECT_EQ(name, "a");

  // Inside a block, by its key there; a key that declares none is a misuse the step reports.
  EXPECT_EQ(d.NeighbourNow(Context::Background(), "entry.carried", "a"), "a");
  EXPECT_THAT(d.NeighbourNames("entry.kept", "a"), ElementsAre("a", "b"));
  EXPECT_TRUE(d.core().misuse.empty());
  EXPECT_EQ(d.NeighbourNow(Context::Background(), "size", "a"), "a");
  EXPECT_THAT(d.core().misuse, ElementsAre(HasSubstr("\"size\" declares no neighbour")));

  // The rename is noted and lands while the call runs (the neighbour's apply started after it).
  calls.clear();
  internal::NameLedger later;
  ResourceData late(info, FromJson(kOnA, info->type));
  late.core().names = &later;
  name = "a";
  const auto raced = [&](const std::string& name) -> std::expected<void, std::string> {
    calls.push_back(name);
    if (calls.size() == 1) {
      Rename(later, "a", "b");
      cloud.groups = {"b"};
    }
    if (name == "a") return std::unexpected(std::string("'a' does not exist"));
    return {};
  };
  EXPECT_TRUE(FollowNeighbour(Context::Background(), late, "group", name, raced).has_value());
  EXPECT_THAT(calls, ElementsAre("a", "b"));
}

// The definition check refuses declarations whose rules cannot hold.
TEST(Neighbour, TheDefinitionCheckRefusesWhatCannotHold) {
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
  const std::vector<Case> cases = {
      {"a text", on("group", group), nullptr},
      {"a list of texts", on("groups", group), nullptr},
      {"no type", on("group", {.attribute = "group_name", .renamable = true}),
       "a neighbour's rules go with its type"},
      {"no attribute there", on("group", {.type = kGroupType}),
       "a neighbour names the attribute it is there"},
      {"a number", on("size", group), "a neighbour is named by a text or a list or set of texts"},
      {"an ID beside it that is no text of the block",
       on("group",
          {.type = kGroupType, .attribute = "group_name", .renamable = true, .id = "size"}),
       "the ID a name stands for must be another optional text of the same block"},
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
    r.schema = {{"group", text}, {"groups", texts}, {"size", size}};
    r.create = r.read = r.update =
        r.del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
    c.declare(r);
    Provider p;
    p.resources.emplace("thing", r);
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
