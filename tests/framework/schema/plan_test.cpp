// The plan engine on tables of (prior state, configuration) -> (planned state, replace paths),
// and the apply / read / import / upgrade steps around it.
#include "framework/schema/plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>

#include "framework/schema/apply.h"
#include "framework/schema/create_outcome.h"
#include "framework/schema/holder.h"
#include "framework/schema/names.h"
#include "framework/schema/read.h"
#include "framework/schema/validate.h"
#include "framework/schema/validators.h"
#include "tests/framework/schema/fixture.h"

namespace skelvane::schema {
namespace plan_test {

using testing::FromJson;
using testing::Show;

// Terraform's proposed new state, as the framework makes it for its own plans over a holder.
using internal::ProposedNew;

// Absent blocks arrive as empty collections.
cty::Value Config(const internal::ResourceInfo& info, const std::string& json) {
  cty::Value v = FromJson(json, info.type);
  for (const auto& [name, s] : info.schema) {
    if (s.IsBlock() && v.GetAttr(name).IsNull()) {
      v = *internal::SetAt(v, cty::Path().Attr(name), internal::ZeroValue(s));
    }
  }
  return v;
}

// `v` with the value at `at` ("nic.0.ip": names and indexes) unknown, as a configuration that
// refers to a value known only after an apply; `at` null: `v` itself.
cty::Value UnknownAt(const cty::Value& v, const char* at) {
  if (at == nullptr) return v;
  cty::Path path;
  cty::Value here = v;
  std::string_view rest = at;
  while (!rest.empty()) {
    const size_t dot = rest.find('.');
    const std::string_view step = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? "" : rest.substr(dot + 1);
    if (!step.empty() && std::isdigit(static_cast<unsigned char>(step[0]))) {
      const int64_t i = std::stoll(std::string(step));
      path = path.Index(i);
      here = here.Elements()[i];
    } else {
      path = path.Attr(step);
      here = here.GetAttr(step);
    }
  }
  return *internal::SetAt(v, path, cty::UnknownVal(here.type()));
}

// The plan of the configuration `json` over `prior`, as Terraform asks for it; `unknown`: the
// configured value there is unknown yet.
internal::PlanResult PlanOver(const std::shared_ptr<const internal::ResourceInfo>& info,
                              const cty::Value& prior, const std::string& json,
                              const char* unknown = nullptr) {
  cty::Value config = UnknownAt(Config(*info, json), unknown);
  return internal::Plan(Context::Background(), info, prior,
                        ProposedNew(info->schema, prior, config), config, "", nullptr);
}

// A block's network, named by its ID or by its name (each the other's alternate), and `more`.
SchemaMap NetworkNamedEitherWay(SchemaMap more) {
  Schema net_id = String();
  net_id.optional = true;
  net_id.alternate_of = "network_name";
  Schema net_name = String();
  net_name.optional = true;
  net_name.alternate_of = "network_id";
  more.emplace("network_id", net_id);
  more.emplace("network_name", net_name);
  return more;
}

struct PlanCase {
  const char* name;
  const char* prior;   // JSON or "null"
  const char* config;  // JSON
  const char* want;    // Show() of the planned state
  std::vector<std::string> replace;
};

constexpr const char* kPrior =
    R"({"id":"i-1","name":"a","size":20,"region":"r1","arn":"arn:1","lower":"abc","token":"abc-1",
        "disk":[{"size":1,"kind":"ssd","serial":"s1"}],
        "rule":[{"port":80,"proto":"tcp","rid":"r80"}]})";
constexpr const char* kSame =
    R"({"name":"a","size":20,"lower":"abc","token":"abc-1","disk":[{"size":1}],
        "rule":[{"port":80}]})";
constexpr const char* kPriorShown =
    R"({arn="arn:1" disk=[{kind="ssd" serial="s1" size=1}] id="i-1" lower="abc" name="a" region="r1" rule=[{port=80 proto="tcp" rid="r80"}] size=20 token="abc-1"})";

TEST(Plan, Table) {
  const Resource r = testing::FixtureResource();
  auto info = internal::BuildInfo(r, true);
  const std::vector<PlanCase> cases = {
      {"create: computed unknown, defaults applied",
       "null",
       R"({"name":"a"})",
       R"({arn=? id=? name="a" region=? size=10})",
       {}},
      {"create: computed inside new blocks, defaults inside blocks",
       "null",
       R"({"name":"a","disk":[{"size":1}],"rule":[{"port":80}]})",
       R"({arn=? disk=[{kind=? serial=? size=1}] id=? name="a" region=? rule=[{port=80 proto="tcp" rid=?}] size=10})",
       {}},
      {"no change keeps the prior state", kPrior, kSame, kPriorShown, {}},
      {"force-new attribute",
       kPrior,
       R"({"name":"b","size":20,"lower":"abc","token":"abc-1","disk":[{"size":1}],"rule":[{"port":80}]})",
       R"({arn="arn:1" disk=[{kind="ssd" serial="s1" size=1}] id="i-1" lower="abc" name="b" region="r1" rule=[{port=80 proto="tcp" rid="r80"}] size=20 token="abc-1"})",
       {"name"}},
      {"state function maps the configured value",
       kPrior,
       R"({"name":"a","size":20,"lower":"ABC","token":"abc-1","disk":[{"size":1}],"rule":[{"port":80}]})",
       kPriorShown,
       {}},
      {"suppressed difference keeps the stored value",
       kPrior,
       R"({"name":"a","size":20,"lower":"abc","token":"abc-2","disk":[{"size":1}],"rule":[{"port":80}]})",
       kPriorShown,
       {}},
      {"default returns when the attribute is removed",
       kPrior,
       R"({"name":"a","lower":"abc","token":"abc-1","disk":[{"size":1}],"rule":[{"port":80}]})",
       R"({arn="arn:1" disk=[{kind="ssd" serial="s1" size=1}] id="i-1" lower="abc" name="a" region="r1" rule=[{port=80 proto="tcp" rid="r80"}] size=10 token="abc-1"})",
       {}},
      {"force-new inside a list block",
       kPrior,
       R"({"name":"a","size":20,"lower":"abc","token":"abc-1","disk":[{"size":2}],"rule":[{"port":80}]})",
       R"({arn="arn:1" disk=[{kind="ssd" serial="s1" size=2}] id="i-1" lower="abc" name="a" region="r1" rule=[{port=80 proto="tcp" rid="r80"}] size=20 token="abc-1"})",
       {"disk.0.size"}},
      {"new set element: computed unknown, the whole set forces new",
       kPrior,
       R"({"name":"a","size":20,"lower":"abc","token":"abc-1","disk":[{"size":1}],"rule":[{"port":80},{"port":443}]})",
       R"({arn="arn:1" disk=[{kind="ssd" serial="s1" size=1}] id="i-1" lower="abc" name="a" region="r1" rule=[{port=80 proto="tcp" rid="r80"} {port=443 proto="tcp" rid=?}] size=20 token="abc-1"})",
       {"rule"}},
      {"set element changed only in a field that does not force new",
       kPrior,
       R"({"name":"a","size":20,"lower":"abc","token":"abc-1","disk":[{"size":1}],"rule":[{"port":80,"proto":"udp"}]})",
       R"({arn="arn:1" disk=[{kind="ssd" serial="s1" size=1}] id="i-1" lower="abc" name="a" region="r1" rule=[{port=80 proto="udp" rid=?}] size=20 token="abc-1"})",
       {}},
      {"optional+computed left out keeps the stored value",
       kPrior,
       R"({"name":"a","size":20,"lower":"abc","token":"abc-1","disk":[{"size":1}],"rule":[{"port":80}],"tags":{"k":"v"}})",
       R"({arn="arn:1" disk=[{kind="ssd" serial="s1" size=1}] id="i-1" lower="abc" name="a" region="r1" rule=[{port=80 proto="tcp" rid="r80"}] size=20 tags={k="v"} token="abc-1"})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cty::Value prior = FromJson(c.prior, info->type);
    cty::Value config = Config(*info, c.config);
    cty::Value proposed = ProposedNew(info->schema, prior, config);
    auto res = internal::Plan(Context::Background(), info, prior, proposed, config, "", nullptr);
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    EXPECT_EQ(Show(res.planned), c.want);
    std::vector<std::string> replace;
    for (const auto& p : res.requires_replace) replace.push_back(p.String());
    EXPECT_THAT(replace, ::testing::UnorderedElementsAreArray(c.replace));
  }
}

TEST(Plan, SingleBlock) {
  const Resource r = testing::FixtureResource();
  auto info = internal::BuildInfo(r, true);
  struct Case {
    const char* prior;
    const char* config;
    const char* want_boot;
    std::vector<std::string> replace;
  };
  const char* prior = R"({"id":"i-1","name":"a","size":10,"boot":{"disk_gb":8,"label":"l"}})";
  for (const Case& c : std::vector<Case>{
           {"null", R"({"name":"a","boot":{"disk_gb":8}})", "{disk_gb=8 label=?}", {}},
           {prior, R"({"name":"a","boot":{"disk_gb":8}})", R"({disk_gb=8 label="l"})", {}},
           {prior,
            R"({"name":"a","boot":{"disk_gb":9}})",
            R"({disk_gb=9 label="l"})",
            {"boot.disk_gb"}},
           {prior, R"({"name":"a"})", "null", {"boot"}},
       }) {
    SCOPED_TRACE(c.config);
    cty::Value p = FromJson(c.prior, info->type);
    cty::Value config = Config(*info, c.config);
    auto res = internal::Plan(Context::Background(), info, p, ProposedNew(info->schema, p, config),
                              config, "", nullptr);
    EXPECT_EQ(Show(res.planned.GetAttr("boot")), c.want_boot);
    std::vector<std::string> replace;
    for (const auto& path : res.requires_replace) replace.push_back(path.String());
    EXPECT_THAT(replace, ::testing::ElementsAreArray(c.replace));
  }
  ResourceData d(info, FromJson(prior, info->type));
  EXPECT_EQ(d.GetInt("boot.disk_gb"), 8);
  EXPECT_TRUE(d.Set("boot.label", "m").has_value());
  EXPECT_EQ(d.GetString("boot.label"), "m");
}

TEST(Plan, UnknownConfigurationForcesNewAndStaysUnknown) {
  const Resource r = testing::FixtureResource();
  auto info = internal::BuildInfo(r, true);
  cty::Value prior = FromJson(kPrior, info->type);
  cty::Value config = *internal::SetAt(Config(*info, kSame), cty::Path().Attr("name"),
                                       cty::UnknownVal(cty::Type::String()));
  auto res = internal::Plan(Context::Background(), info, prior,
                            ProposedNew(info->schema, prior, config), config, "", nullptr);
  EXPECT_FALSE(res.planned.GetAttr("name").IsKnown());
  ASSERT_EQ(res.requires_replace.size(), 1u);
  EXPECT_EQ(res.requires_replace[0].String(), "name");
}

// Private data is stored in the state: its form stays what earlier releases wrote (a JSON
// object with its members sorted, no spaces) and reads back as it was written.
TEST(Plan, PrivateDataKeepsItsStoredForm) {
  const std::string t = "\"e2bfb730-ecaa-11e6-8f88-34363bc7c4c0\":";
  struct Case {
    const char* name;
    internal::Private p;
    std::string stored;
  } cases[] = {
      {"nothing", {}, ""},
      {"timeouts and version",
       {internal::Timeouts{.create = 5400000000000, .default_ = 120000000000}, 2, false},
       "{" + t + R"({"create":5400000000000,"default":120000000000},"schema_version":"2"})"},
      {"every member",
       {internal::Timeouts{.create = 1, .read = 2, .update = 3, .del = 4, .default_ = 5}, 0, true},
       R"({".import_before_read":true,)" + t +
           R"({"create":1,"default":5,"delete":4,"read":2,"update":3}})"},
      {"timeouts none set",
       {internal::Timeouts{}, 12, false},
       "{" + t + R"({},"schema_version":"12"})"},
      {"import only", {std::nullopt, 0, true}, R"({".import_before_read":true})"},
      {"an import's reading and the defaults its read filled in",
       {.read_by_import = true, .import_defaults = {"ip_version", "zone"}},
       R"({".import_defaults":["ip_version","zone"],".read_by_import":true})"},
      {"an object a stopped create made, not shown yet",
       {.schema_version = 1, .shown_by = 1798479482},
       R"({".unseen_until":1798479482,"schema_version":"1"})"},
      {"an object a read found on its way out",
       {.read_by_import = true, .leaving = "shutting-down"},
       R"({".leaving":"shutting-down",".read_by_import":true})"},
      // Each rename without the `to` the next one's name repeats; the moments of the shared clock.
      {"renames, where they start, and a choice of names",
       {.former_names = {{"a", "b", 10, true, 11, {7}}, {"b", "c", 20, false, 21}},
        .renames_from = {{5, 6}, internal::RenamesFrom::Why::kCut},
        .named_at = 30,
        .named_by = 31,
        .named_after = {20}},
       R"({".former_names":[{"after":[7],"at":10,"by":11,"name":"a","settled":true},)"
       R"({"at":20,"by":21,"name":"b","settled":false,"to":"c"}],".named_after":[20],)"
       R"(".named_at":30,".named_by":31,".renames_from":{"at":5,"by":6,"why":"c"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::EncodePrivate(c.p), c.stored) << c.name;
    internal::Private back = internal::DecodePrivate(c.stored);
    EXPECT_EQ(back.schema_version, c.p.schema_version) << c.name;
    EXPECT_EQ(back.import_before_read, c.p.import_before_read) << c.name;
    EXPECT_EQ(back.read_by_import, c.p.read_by_import) << c.name;
    EXPECT_EQ(back.import_defaults, c.p.import_defaults) << c.name;
    EXPECT_EQ(back.shown_by, c.p.shown_by) << c.name;
    EXPECT_EQ(back.former_names, c.p.former_names) << c.name;
    EXPECT_EQ(back.renames_from, c.p.renames_from) << c.name;
    EXPECT_EQ(back.Named(), c.p.Named()) << c.name;
    EXPECT_EQ(back.leaving, c.p.leaving) << c.name;
    ASSERT_EQ(back.timeouts.has_value(), c.p.timeouts.has_value()) << c.name;
    if (back.timeouts) {
      EXPECT_EQ(back.timeouts->create, c.p.timeouts->create) << c.name;
      EXPECT_EQ(back.timeouts->read, c.p.timeouts->read) << c.name;
      EXPECT_EQ(back.timeouts->update, c.p.timeouts->update) << c.name;
      EXPECT_EQ(back.timeouts->del, c.p.timeouts->del) << c.name;
      EXPECT_EQ(back.timeouts->default_, c.p.timeouts->default_) << c.name;
    }
  }
}

// What the earlier release wrote of renames (every `to`, times of the machine's clock) reads as
// its notes: each rename whole, `by` 0.
TEST(Plan, RenameNotesOfTheEarlierReleaseRead) {
  const internal::Private p =
      internal::DecodePrivate(R"({".former_names":[{"at":10,"name":"a","settled":true,"to":"b"},)"
                              R"({"at":20,"name":"b","settled":true,"to":"c"}],".named_at":30})");
  EXPECT_EQ(p.former_names, (std::vector<internal::FormerName>{{"a", "b", 10}, {"b", "c", 20}}));
  EXPECT_EQ(p.Named(), (internal::Moment{30, 0}));
}

TEST(Plan, PrivateCarriesTimeoutsAndCustomDiffRuns) {
  Resource r = testing::FixtureResource();
  r.schema_version = 2;
  r.customize_diff = ValidateChange(
      "size",
      [](const cty::Value& o, const cty::Value& n, const Meta&) -> std::optional<std::string> {
        if (*n.AsInt64() < *o.AsInt64())
          return "size may only grow, was " + internal::PrimitiveText(o);
        return std::nullopt;
      });
  auto info = internal::BuildInfo(r, true);
  cty::Value config =
      Config(*info, R"({"name":"a","size":5,"timeouts":{"create":"90m","default":"2m"}})");
  auto create = internal::Plan(Context::Background(), info, cty::NullVal(info->type),
                               ProposedNew(info->schema, cty::NullVal(info->type), config), config,
                               "", nullptr);
  ASSERT_FALSE(create.diags.HasError());
  internal::Private p = internal::DecodePrivate(create.planned_private);
  ASSERT_TRUE(p.timeouts.has_value());
  EXPECT_EQ(p.timeouts->create, 90LL * 60 * 1000000000);
  EXPECT_EQ(p.timeouts->Get(TimeoutKey::kDelete), 2LL * 60 * 1000000000);
  EXPECT_EQ(p.schema_version, 2);

  cty::Value prior = FromJson(kPrior, info->type);  // size 20
  cty::Value shrink = Config(*info, R"({"name":"a","size":5})");
  auto res = internal::Plan(Context::Background(), info, prior,
                            ProposedNew(info->schema, prior, shrink), shrink, "", nullptr);
  ASSERT_TRUE(res.diags.HasError());
  EXPECT_EQ(res.diags[0].summary, "size may only grow, was 20");
}

// A computed attribute that follows another is unknown in the plan of a change of that one, and
// kept otherwise (also for a new resource, whose computed values are unknown anyway).
TEST(Plan, ComputedWhenChangedLeavesTheFollowerUnknown) {
  Resource r = testing::FixtureResource();
  r.customize_diff = ComputedWhenChanged({{"size", "arn"}});
  auto info = internal::BuildInfo(r, true);
  cty::Value prior = FromJson(kPrior, info->type);  // size 20, arn "arn:1"
  for (const auto& [config_json, known] : std::vector<std::pair<const char*, bool>>{
           {R"({"name":"a","size":30})", false}, {R"({"name":"a","size":20})", true}}) {
    SCOPED_TRACE(config_json);
    cty::Value config = Config(*info, config_json);
    auto res = internal::Plan(Context::Background(), info, prior,
                              ProposedNew(info->schema, prior, config), config, "", nullptr);
    ASSERT_FALSE(res.diags.HasError());
    EXPECT_EQ(res.planned.GetAttr("arn").IsKnown(), known);
  }
}

// The ID follows what it is made of: over an object that has one, a plan that changes the name
// that is the ID (`id_attribute`) or a part of it (`id_parts`), or does not know it yet, plans the
// ID unknown; a list taken in any order changes it only where its elements do. A type that
// declares neither keeps its ID through any change, and nothing else of the plan moves.
TEST(Plan, TheIdFollowsWhatItIsMadeOf) {
  Resource base;
  base.schema = {{"name", String()}, {"port", Int()}, {"groups", ListOf(String())}};
  for (auto& [n, s] : base.schema) s.optional = true;
  base.create = base.read = base.update =
      base.del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  Resource by_name = base;
  by_name.id_attribute = "name";
  Resource by_parts = base;
  by_parts.id_parts = {{"port"}, {.attribute = "groups", .any_order = true}};
  constexpr const char* kHeld = R"({"id":"a","name":"a","port":80,"groups":["x","y"]})";
  struct Case {
    const char* what;
    const Resource* type;
    const char* config;
    const char* unknown;  // the configured value there is not known yet
    bool id_known;
  };
  for (const Case& c : std::vector<Case>{
           {"renamed", &by_name, R"({"name":"b","port":80,"groups":["x","y"]})", nullptr, false},
           {"name kept, another change", &by_name, R"({"name":"a","port":81,"groups":["x","y"]})",
            nullptr, true},
           {"name not known yet", &by_name, R"({"name":"a","port":80,"groups":["x","y"]})", "name",
            false},
           {"renamed, no declaration", &base, R"({"name":"b","port":81,"groups":["y"]})", "port",
            true},
           {"a part changed", &by_parts, R"({"name":"a","port":81,"groups":["x","y"]})", nullptr,
            false},
           {"a part not known yet", &by_parts, R"({"name":"a","port":80,"groups":["x","y"]})",
            "port", false},
           {"no part changed", &by_parts, R"({"name":"b","port":80,"groups":["x","y"]})", nullptr,
            true},
           {"the list in another order", &by_parts, R"({"name":"a","port":80,"groups":["y","x"]})",
            nullptr, true},
           {"the list holds another element", &by_parts,
            R"({"name":"a","port":80,"groups":["x","z"]})", nullptr, false},
           {"the list one element shorter", &by_parts, R"({"name":"a","port":80,"groups":["x"]})",
            nullptr, false},
           {"an element not known yet", &by_parts, R"({"name":"a","port":80,"groups":["y","x"]})",
            "groups.1", false},
       }) {
    SCOPED_TRACE(c.what);
    auto info = internal::BuildInfo(*c.type, false);
    const cty::Value prior = FromJson(kHeld, info->type);
    const auto res = PlanOver(info, prior, c.config, c.unknown);
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    EXPECT_TRUE(res.requires_replace.empty());
    const cty::Value id = res.planned.GetAttr("id");
    EXPECT_EQ(id.IsKnown(), c.id_known);
    if (c.id_known) {
      EXPECT_EQ(Show(id), "\"a\"");
    }
    // Only the ID is the rule's: what the configuration gives is planned as before.
    for (const char* key : {"name", "port", "groups"}) {
      const cty::Value configured = UnknownAt(Config(*info, c.config), c.unknown).GetAttr(key);
      EXPECT_TRUE(res.planned.GetAttr(key).RawEquals(configured)) << key;
    }
  }
  // A new object: its ID is unknown until the create, whatever it is made of.
  auto info = internal::BuildInfo(by_name, false);
  const auto created = PlanOver(info, cty::NullVal(info->type), R"({"name":"a"})");
  ASSERT_FALSE(created.diags.HasError());
  EXPECT_FALSE(created.planned.GetAttr("id").IsKnown());
}

// Members the cloud may change behind a settled plan: a plan whose members are not known yet
// plans the ID unknown (without a look-up); one that changes nothing asks the cloud, and plans
// the ID unknown when its members differ (so that Terraform applies it); one that changes
// something else applies anyway and asks nothing. A failed look-up fails the plan.
TEST(Plan, MembersTheCloudHoldsOtherwiseChangeTheObjectInPlace) {
  Resource r = testing::FixtureResource();
  r.member_attributes = {"lower"};
  int asked = 0;
  std::expected<bool, std::string> answer = false;
  r.members_differ = [&](const Context&, const ResourceData& d,
                         const Meta&) -> std::expected<bool, std::string> {
    ++asked;
    EXPECT_EQ(d.Id(), "i-1");
    EXPECT_EQ(d.GetString("lower"), "abc");
    return answer;
  };
  auto info = internal::BuildInfo(r, true);
  const cty::Value prior = FromJson(kPrior, info->type);  // lower "abc", size 20
  // The prior object as configured, and with another size.
  const std::string kSame =
      R"({"name":"a","size":20,"lower":"abc","token":"abc-1","disk":[{"size":1}],)"
      R"("rule":[{"port":80}]})";
  std::string kResized = kSame;
  kResized.replace(kResized.find("20"), 2, "30");
  // Within an apply: this process has applied a change.
  internal::NameLedger ledger;
  ledger.Settle({}, "other", testing::FixtureResource(), cty::NullVal(info->type), prior);
  const auto PlanWithin = [&](const std::string& json, const char* unknown) {
    cty::Value config = UnknownAt(Config(*info, json), unknown);
    return internal::Plan(Context::Background(), info, prior,
                          ProposedNew(info->schema, prior, config), config, "", nullptr, &ledger);
  };
  struct Case {
    const char* what;
    std::string config;
    const char* unknown;
    std::expected<bool, std::string> answer;
    int asked;
    bool id_known;
  };
  for (const Case& c : std::vector<Case>{
           {"unchanged, the cloud agrees", kSame, nullptr, false, 1, true},
           {"unchanged, the cloud differs", kSame, nullptr, true, 1, false},
           {"not known yet", kSame, "lower", false, 0, false},
           {"another change", kResized, nullptr, true, 0, true},
           {"a failed look-up", kSame, nullptr, std::unexpected("no answer"), 1, true},
       }) {
    SCOPED_TRACE(c.what);
    asked = 0;
    answer = c.answer;
    const auto res = PlanWithin(c.config, c.unknown);
    EXPECT_EQ(asked, c.asked);
    if (!c.answer) {
      ASSERT_TRUE(res.diags.HasError());
      EXPECT_EQ(res.diags[0].summary, "no answer");
      continue;
    }
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    EXPECT_EQ(res.planned.GetAttr("id").IsKnown(), c.id_known);
    EXPECT_EQ(res.planned.RawEquals(prior), c.id_known && c.asked == 1);
  }

  // Before any apply the plan follows the refresh (or -refresh=false): nothing is asked.
  asked = 0;
  answer = true;
  const auto plan = PlanOver(info, prior, kSame);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(plan.planned.RawEquals(prior));
}

// A resource whose callbacks record what they saw.
struct Recorder {
  bool create_saw_new = false, read_saw_new = false;
  std::chrono::nanoseconds create_timeout{};
  Resource Make() {
    Resource r = testing::FixtureResource();
    r.create = [this](const Context& ctx, ResourceData& d, const Meta& m) {
      create_saw_new = d.IsNewResource();
      create_timeout = d.Timeout(TimeoutKey::kCreate);
      d.SetId("i-" + d.GetString("name"));
      (void)d.Set("arn", "arn:" + d.GetString("name"));
      return r_read(ctx, d, m);
    };
    r_read = [this](const Context&, ResourceData& d, const Meta&) {
      read_saw_new = d.IsNewResource();
      (void)d.Set("region", "r1");
      return Diagnostics{};
    };
    r.read = r_read;
    r.update = [](const Context&, ResourceData& d, const Meta&) {
      if (d.HasChange("size")) return ErrorDiag("cannot resize");
      return Diagnostics{};
    };
    r.del = [](const Context&, ResourceData& d, const Meta&) {
      d.SetId("");
      return Diagnostics{};
    };
    return r;
  }
  CrudFunc r_read;
};

TEST(Apply, CreateUpdateDeleteRead) {
  Recorder rec;
  const Resource r = rec.Make();
  auto info = internal::BuildInfo(r, true);
  cty::Value null = cty::NullVal(info->type);
  cty::Value config =
      Config(*info, R"({"name":"a","disk":[{"size":1}],"timeouts":{"create":"7m"}})");
  auto plan = internal::Plan(Context::Background(), info, null,
                             ProposedNew(info->schema, null, config), config, "", nullptr);
  auto created = internal::Apply(Context::Background(), info, null, plan.planned, config,
                                 plan.planned_private, nullptr);
  ASSERT_FALSE(created.diags.HasError());
  EXPECT_TRUE(rec.create_saw_new);
  EXPECT_TRUE(rec.read_saw_new);
  EXPECT_EQ(rec.create_timeout, std::chrono::minutes(7));
  EXPECT_TRUE(created.new_state.IsWhollyKnown());
  EXPECT_EQ(
      Show(created.new_state),
      R"({arn="arn:a" disk=[{size=1}] id="i-a" name="a" region="r1" size=10 timeouts={create="7m"}})");

  // A failed update keeps the object (Terraform saves what the provider returns).
  cty::Value grow = Config(*info, R"({"name":"a","size":30,"disk":[{"size":1}]})");
  auto plan2 = internal::Plan(Context::Background(), info, created.new_state,
                              ProposedNew(info->schema, created.new_state, grow), grow,
                              created.private_bytes, nullptr);
  auto updated = internal::Apply(Context::Background(), info, created.new_state, plan2.planned,
                                 grow, plan2.planned_private, nullptr);
  ASSERT_TRUE(updated.diags.HasError());
  EXPECT_EQ(updated.new_state.GetAttr("id").AsString(), "i-a");

  auto read = internal::Read(Context::Background(), info, created.new_state, created.private_bytes,
                             nullptr);
  EXPECT_FALSE(rec.read_saw_new);
  EXPECT_EQ(read.private_bytes, created.private_bytes);
  EXPECT_TRUE(read.new_state.Equals(created.new_state));

  auto deleted = internal::Apply(Context::Background(), info, created.new_state, null, null,
                                 created.private_bytes, nullptr);
  EXPECT_FALSE(deleted.diags.HasError());
  EXPECT_TRUE(deleted.new_state.IsNull());
}

// A resource without an update step still takes an in-place change the cloud never sees.
// A state function changes what is stored, not what the callbacks send: create and update read
// the configured text, and the state keeps the normalised one (as planned).
TEST(Apply, CallbacksReadTheConfiguredValueOfAStateFunctionAttribute) {
  std::vector<std::string> sent;
  Resource r;
  Schema key = String();
  key.required = true;
  key.state_func = [](const cty::Value& v) {
    std::string s(v.AsString());
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  r.schema.emplace("key", key);
  Schema note = String();
  note.optional = true;
  r.schema.emplace("note", note);
  auto send = [&sent](const Context&, ResourceData& d, const Meta&) -> Diagnostics {
    sent.push_back(d.GetString("key"));
    if (d.Id().empty()) d.SetId("k1");
    return {};
  };
  r.create = send;
  r.update = send;
  r.read = [](const Context&, ResourceData&, const Meta&) -> Diagnostics { return {}; };
  auto info = internal::BuildInfo(r, true);
  const cty::Value null = cty::NullVal(info->type);

  const cty::Value config = Config(*info, R"({"key":"AAA\n"})");
  auto plan = internal::Plan(Context::Background(), info, null,
                             ProposedNew(info->schema, null, config), config, "", nullptr);
  auto created = internal::Apply(Context::Background(), info, null, plan.planned, config,
                                 plan.planned_private, nullptr);
  ASSERT_FALSE(created.diags.HasError());
  EXPECT_EQ(created.new_state.GetAttr("key").AsString(), "AAA");

  const cty::Value changed = Config(*info, R"({"key":"AAA\n","note":"n"})");
  auto plan2 = internal::Plan(Context::Background(), info, created.new_state,
                              ProposedNew(info->schema, created.new_state, changed), changed,
                              created.private_bytes, nullptr);
  auto updated = internal::Apply(Context::Background(), info, created.new_state, plan2.planned,
                                 changed, plan2.planned_private, nullptr);
  ASSERT_FALSE(updated.diags.HasError());
  EXPECT_EQ(updated.new_state.GetAttr("key").AsString(), "AAA");
  EXPECT_EQ(sent, (std::vector<std::string>{"AAA\n", "AAA\n"}));
}

TEST(Apply, TimeoutsChangeWithoutUpdateStep) {
  Recorder rec;
  Resource r = rec.Make();
  r.update = nullptr;
  auto info = internal::BuildInfo(r, true);
  cty::Value prior = FromJson(R"({"id":"i-1","name":"a","size":10})", info->type);
  cty::Value config = Config(*info, R"({"name":"a","timeouts":{"delete":"1h"}})");
  auto plan = internal::Plan(Context::Background(), info, prior,
                             ProposedNew(info->schema, prior, config), config, "", nullptr);
  ASSERT_TRUE(plan.requires_replace.empty());
  auto applied = internal::Apply(Context::Background(), info, prior, plan.planned, config,
                                 plan.planned_private, nullptr);
  ASSERT_FALSE(applied.diags.HasError());
  EXPECT_EQ(Show(applied.new_state), R"({id="i-1" name="a" size=10 timeouts={delete="1h"}})");
  EXPECT_EQ(internal::DecodePrivate(applied.private_bytes).timeouts->del, 3600LL * 1000000000);
}

// A create that fails after the object may have been made returns its state with the error,
// which Terraform saves as tainted; one the cloud refused returns no state at all.
// An attribute the create needs (the cloud finds the new object by it) and that an existing
// object does without: a plan that creates the object without it, new or replaced, fails at the
// attribute before anything is sent; one that keeps the object, or whose value is not known yet,
// plans. The apply never calls the create without it, whatever the plan was.
TEST(Plan, AnAttributeTheCreateNeedsIsRefusedWhenTheObjectIsToBeCreatedWithoutIt) {
  int creates = 0;
  const Resource r{
      .schema = {{"name",
                  {.type = ValueType::kString,
                   .optional = true,
                   .computed = true,
                   .required_at_create = "the new object is found by its name"}},
                 {"size", {.type = ValueType::kInt, .optional = true, .force_new = true}}},
      .create =
          [&creates](const Context&, ResourceData& d, const Meta&) {
            ++creates;
            d.SetId("i-1");
            return Diagnostics{};
          },
      .read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
      .del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
  };
  auto info = internal::BuildInfo(r, true);
  const cty::Value null = cty::NullVal(info->type);
  const cty::Value prior = FromJson(R"({"id":"i-1","name":"n1","size":1})", info->type);
  const std::string refused =
      "name: The argument \"name\" is required to create this object: Set name: the new object "
      "is found by its name. An object that exists already keeps the value the cloud holds.";
  struct Case {
    const char* what;
    bool exists;
    const char* config;
    const char* unknown;
    std::string want;  // "path: summary: detail" of the error, "" for none
  };
  const Case cases[] = {
      {"new without the name", false, R"({"size":1})", nullptr, refused},
      {"new with the name", false, R"({"name":"n1","size":1})", nullptr, ""},
      {"new with a name not known yet", false, R"({"name":"n1","size":1})", "name", ""},
      {"kept without the name (an import's configuration)", true, R"({"size":1})", nullptr, ""},
      {"replaced without the name", true, R"({"size":2})", nullptr, refused},
      {"replaced with the name", true, R"({"name":"n1","size":2})", nullptr, ""},
      {"replaced with a name not known yet", true, R"({"name":"n1","size":2})", "name", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = PlanOver(info, c.exists ? prior : null, c.config, c.unknown);
    std::vector<std::string> got;
    for (const auto& d : res.diags) {
      got.push_back(d.attribute_path.String() + ": " + d.summary + ": " + d.detail);
    }
    EXPECT_EQ(got, c.want.empty() ? std::vector<std::string>{} : std::vector{c.want});
  }

  // The apply of a create whose configuration lacks the name (a plan made without the check)
  // refuses it before the create runs.
  const cty::Value config = Config(*info, R"({"size":1})");
  auto created = internal::Apply(Context::Background(), info, null,
                                 ProposedNew(info->schema, null, config), config, "", nullptr);
  ASSERT_EQ(created.diags.size(), 1u);
  EXPECT_EQ(created.diags[0].attribute_path.String() + ": " + created.diags[0].summary + ": " +
                created.diags[0].detail,
            refused);
  EXPECT_TRUE(created.new_state.IsNull());
  EXPECT_EQ(creates, 0);
}

// A field that the request adding its element needs, in a set or a list of blocks: every
// element the configuration holds needs it, so validate refuses one without it at the field,
// whether the object is new or not; a value not known yet passes. At the top of the resource the
// same declaration is the plan's to judge (an object that exists does without it).
TEST(Validate, AFieldTheRequestAddingItsElementNeedsIsRefusedInEachElementWithoutIt) {
  Resource rule;
  Schema proto = String();
  proto.optional = true;
  proto.required_at_create = "the service takes no rule without it";
  Schema port = Int();
  port.optional = true;
  rule.schema = {{"proto", proto}, {"port", port}};
  Resource nic;
  Schema ip = String();
  ip.optional = true;
  ip.required_at_create = "the address is the interface's";
  nic.schema = {{"ip", ip}};
  Schema rules = SetOfBlocks(rule);
  rules.optional = true;
  Schema nics = ListOfBlocks(nic);
  nics.optional = true;
  Schema name = String();
  name.optional = name.computed = true;
  name.required_at_create = "the new object is found by its name";
  Resource r;
  r.schema = {{"name", name}, {"nic", nics}, {"rule", rules}};
  auto info = internal::BuildInfo(r, false);
  const std::string no_proto =
      ": The argument \"proto\" is required in each rule block | Set proto in every rule block: "
      "the service takes no rule without it.";
  struct Case {
    const char* what;
    const char* config;
    const char* unknown;
    std::vector<std::string> want;  // "path: summary | detail"
  };
  const Case cases[] = {
      {"a rule without it", R"({"rule":[{"port":22}]})", nullptr, {"rule.0.proto" + no_proto}},
      {"a rule with it", R"({"rule":[{"proto":"tcp","port":22}]})", nullptr, {}},
      {"a rule whose value is not known yet", R"({"rule":[{"proto":"tcp"}]})", "rule.0.proto", {}},
      {"the second of two rules without it",
       R"({"rule":[{"proto":"tcp","port":22},{"port":443}]})",
       nullptr,
       {"rule.1.proto" + no_proto}},
      {"an interface in a list without it",
       R"({"nic":[{"ip":"10.0.0.1"},{}]})",
       nullptr,
       {"nic.1.ip: The argument \"ip\" is required in each nic block | Set ip in every nic block: "
        "the address is the interface's."}},
      {"the resource's own attribute left unset", R"({})", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> got;
    const cty::Value config = UnknownAt(Config(*info, c.config), c.unknown);
    for (const auto& d : internal::Validate(info->schema, config, false)) {
      got.push_back(d.attribute_path.String() + ": " + d.summary + " | " + d.detail);
    }
    EXPECT_THAT(got, ::testing::ElementsAreArray(c.want));
  }
}

// A rule that an attribute keeps with others beside it is told at validate (and so at every
// plan), at the attribute: with the values as planned (an unset one is its default), in the
// resource and in each block element, only once every value involved is known, and a secret among
// them shown by its length.
TEST(Validate, AnAgreementBetweenAttributesIsRefusedAtTheAttributeOnceItsValuesAreKnown) {
  const auto below = [](std::span<const cty::Value> v) {
    Diagnostics out;
    if (v[0].IsNull() || v[1].IsNull() || (v.size() > 2 && v[2].AsString() != "tcp")) return out;
    const int64_t end = *v[0].AsInt64(), start = *v[1].AsInt64();
    if (end < start) {
      out.AddError(std::to_string(end) + " is below " + ValuePlace(std::to_string(start)));
    }
    return out;
  };
  Schema from = Int();
  from.optional = true;
  Schema to = Int();
  to.optional = true;
  to.agreements = {{.with = {"from", "proto"}, .check = below}};
  Schema proto = String();
  proto.optional = true;
  proto.default_value = cty::StringVal("tcp");
  Schema pin = Int();
  pin.optional = pin.sensitive = true;
  Schema low = Int();
  low.optional = true;
  low.agreements = {{.with = {"pin"}, .check = below}};
  Schema first = Int();
  first.required = true;
  Schema last = Int();
  last.required = true;
  last.agreements = {{.with = {"first"}, .check = below}};
  Resource range;
  range.schema = {{"first", first}, {"last", last}};
  Schema ranges = ListOfBlocks(range);
  ranges.optional = true;
  Resource r;
  r.schema = {{"from", from}, {"to", to},   {"proto", proto},
              {"pin", pin},   {"low", low}, {"range", ranges}};
  auto info = internal::BuildInfo(r, false);
  struct Case {
    const char* what;
    const char* config;
    const char* unknown;
    std::vector<std::string> want;  // "path: summary"
  };
  const Case cases[] = {
      {"an end below its start", R"({"from":500,"to":22})", nullptr, {"to: 22 is below 500"}},
      {"an end at its start", R"({"from":22,"to":22})", nullptr, {}},
      {"an end above its start", R"({"from":22,"to":500})", nullptr, {}},
      {"another protocol, which the rule leaves alone",
       R"({"from":500,"to":22,"proto":"udp"})",
       nullptr,
       {}},
      {"the protocol's default, which the rule takes",
       R"({"from":500,"to":22,"proto":null})",
       nullptr,
       {"to: 22 is below 500"}},
      {"a start left unset", R"({"to":22})", nullptr, {}},
      {"a start not known yet", R"({"from":500,"to":22})", "from", {}},
      {"an end not known yet", R"({"from":500,"to":22})", "to", {}},
      {"the second element of a block",
       R"({"range":[{"first":1,"last":2},{"first":9,"last":3}]})",
       nullptr,
       {"range.1.last: 3 is below 9"}},
      {"an element whose start is not known yet",
       R"({"range":[{"first":9,"last":3}]})",
       "range.0.first",
       {}},
      {"a secret in the rule",
       R"({"pin":4321,"low":7})",
       nullptr,
       {"low: 7 is below (sensitive value of length 4)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> got;
    const cty::Value config = UnknownAt(Config(*info, c.config), c.unknown);
    for (const auto& d : internal::Validate(info->schema, config, false)) {
      got.push_back(d.attribute_path.String() + ": " + d.summary);
    }
    EXPECT_THAT(got, ::testing::ElementsAreArray(c.want));
  }
}

// Every create, update and delete that Terraform's stop cut short, or whose deadline came while a
// write was on the wire, says in its errors (beside their own texts) what came of it (the write
// carried to its answer, or that none was on the wire) and where the object is (its ID, kept or
// not, tainted or not) with what the next apply does with it: one rule for every step. A step that
// ends well says nothing, nor one that failed without a stop or a write carried; a create whose own
// error says where its object is already (FailCreate) is not told twice.
TEST(Apply, EveryStepTheStopCutSaysWhereTheObjectIs) {
  const std::string waited = "The stop came while computing CreateThing was on the wire.";
  const std::string idle = [](const char* step) {
    return std::string("The stop came while this ") + step +
           " had no write on the wire (it was waiting, pausing or reading), and ended it there.";
  }("create");
  const std::string kept_tainted =
      " The object is kept in the state as \"i-1\", tainted: the next apply replaces it (a read "
      "that finds it gone forgets it, and the apply creates it anew).";
  const std::string none_kept =
      " The state keeps no object for this resource: the next apply creates one (where this "
      "error names an object that may be this create's, import that first).";
  const std::string updated =
      " The object stays in the state as \"i-1\", not tainted, with what this update sent: the "
      "next apply reads it and makes the changes still left.";
  const std::string deleting =
      " The object stays in the state as \"i-1\": the next apply or destroy that removes it "
      "reads it first, forgets it if it is gone, and deletes it otherwise.";
  enum class Cut { kNone, kWrite, kStop };  // what the step met: nothing, a write carried, a stop
  enum class Kind { kCreate, kUpdate, kDelete };
  struct Case {
    const char* what;
    Kind kind;
    Cut cut;
    bool made;  // a create set its ID
    bool fail;
    bool told;         // the create's own error says where its object is (FailCreate)
    std::string want;  // the error's detail; "": no error
  };
  const std::string lost = "lost read\n\n";
  const Case cases[] = {
      {"a create whose write was carried, then failed", Kind::kCreate, Cut::kWrite, true, true,
       false, lost + waited + kept_tainted},
      {"a create whose write was carried, with nothing made", Kind::kCreate, Cut::kWrite, false,
       true, false, lost + waited + none_kept},
      {"a create the stop cut in its wait", Kind::kCreate, Cut::kStop, true, true, false,
       lost + idle + kept_tainted},
      {"a create the stop cut before anything was made", Kind::kCreate, Cut::kStop, false, true,
       false, lost + idle + none_kept},
      {"a create whose own error said where its object is", Kind::kCreate, Cut::kStop, true, true,
       true, ""},
      {"an update whose write was carried, then failed", Kind::kUpdate, Cut::kWrite, true, true,
       false, lost + waited + updated},
      {"an update the stop cut in its wait", Kind::kUpdate, Cut::kStop, true, true, false,
       lost +
           "The stop came while this update had no write on the wire (it was waiting, pausing "
           "or reading), and ended it there." +
           updated},
      {"a delete the stop cut in its wait", Kind::kDelete, Cut::kStop, true, true, false,
       lost +
           "The stop came while this delete had no write on the wire (it was waiting, pausing "
           "or reading), and ended it there." +
           deleting},
      {"a delete whose write was carried, then failed", Kind::kDelete, Cut::kWrite, true, true,
       false, lost + waited + deleting},
      {"a create that waited and ended well", Kind::kCreate, Cut::kWrite, true, false, false, ""},
      {"a delete the stop cut that ended well", Kind::kDelete, Cut::kStop, true, false, false, ""},
      {"a create that failed without a stop", Kind::kCreate, Cut::kNone, true, true, false,
       "lost read"},
      {"an update that failed without a stop", Kind::kUpdate, Cut::kNone, true, true, false,
       "lost read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Context apply = Context::Background().WithCancel();
    const auto step = [&c, &waited, &apply](const Context& ctx, ResourceData& d, const Meta&) {
      if (c.made && d.Id().empty()) d.SetId("i-1");
      if (c.cut == Cut::kWrite) ctx.WithTimeout(std::chrono::hours(1)).NoteAfterEnd(waited);
      if (c.cut == Cut::kStop) apply.Cancel();
      if (!c.fail) return Diagnostics{};
      Diagnostics diags = ErrorDiag("failed reading", "lost read");
      if (c.told) diags = FailCreate(d, CreateOutcome::kMayExist, "i-1", std::move(diags));
      return diags;
    };
    const Resource r{
        .schema = {{"name", {.type = ValueType::kString, .optional = true}}},
        .create = step,
        .read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
        .update = step,
        .del = step,
    };
    auto info = internal::BuildInfo(r, true);
    const cty::Value prior = c.kind != Kind::kCreate
                                 ? FromJson(R"({"id":"i-1","name":"a"})", info->type)
                                 : cty::NullVal(info->type);
    const cty::Value config =
        c.kind == Kind::kDelete ? cty::NullVal(info->type) : Config(*info, R"({"name":"b"})");
    const cty::Value planned = c.kind == Kind::kDelete ? cty::NullVal(info->type)
                                                       : ProposedNew(info->schema, prior, config);
    auto res = internal::Apply(apply, info, prior, planned, config, "", nullptr);
    if (c.want.empty() && !c.told) {
      EXPECT_FALSE(res.diags.HasError());
      continue;
    }
    ASSERT_EQ(res.diags.size(), 1u);
    if (c.told) {
      // What came of the step, and where the object is said once, as the create's error said it.
      const std::string& detail = res.diags[0].detail;
      EXPECT_THAT(detail, ::testing::EndsWith(idle));
      const size_t at = detail.find(kept_tainted.substr(1));
      ASSERT_NE(at, std::string::npos) << detail;
      EXPECT_EQ(detail.find(kept_tainted.substr(1), at + 1), std::string::npos) << detail;
      continue;
    }
    EXPECT_EQ(res.diags[0].detail, c.want);
  }
}

// A delete that failed while its object went all the same (an earlier delete, cut short by a stop,
// ending meanwhile) is done where the type's read finds the object gone: the state forgets it and
// the failure is told as a warning. An object the read still finds, a read that fails, or a delete
// that the stop ended (no read then) keeps the error and the object.
TEST(Apply, AFailedDeleteWhoseObjectTheReadFindsGoneIsDone) {
  struct Case {
    const char* what;
    const char* read;  // "gone", "there" or "fails"
    bool stopped;
    bool done;
  };
  const Case cases[] = {
      {"the read finds it gone", "gone", false, true},
      {"the read finds it there", "there", false, false},
      {"the read fails", "fails", false, false},
      {"the stop ended the delete", "gone", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Context apply = Context::Background().WithCancel();
    int reads = 0;
    const Resource r{
        .schema = {{"name", {.type = ValueType::kString, .optional = true}}},
        .create = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
        .read =
            [&](const Context&, ResourceData& d, const Meta&) {
              ++reads;
              if (std::string_view(c.read) == "fails") return ErrorDiag("failed reading");
              if (std::string_view(c.read) == "gone") d.SetId("");
              return Diagnostics{};
            },
        .del =
            [&](const Context&, ResourceData&, const Meta&) {
              if (c.stopped) apply.Cancel();
              return ErrorDiag("failed deleting thing: NotFound", "the cloud's text");
            },
    };
    auto info = internal::BuildInfo(r, true);
    const cty::Value prior = FromJson(R"({"id":"t-1","name":"a"})", info->type);
    auto res = internal::Apply(apply, info, prior, cty::NullVal(info->type),
                               cty::NullVal(info->type), "", nullptr);
    ASSERT_EQ(res.diags.size(), 1u);
    EXPECT_EQ(res.diags[0].summary, "failed deleting thing: NotFound");
    EXPECT_THAT(res.diags[0].detail, ::testing::StartsWith("the cloud's text"));
    EXPECT_EQ(res.diags.HasError(), !c.done);
    EXPECT_EQ(res.new_state.IsNull(), c.done);
    EXPECT_EQ(reads, c.stopped ? 0 : 1);
    if (c.done) {
      EXPECT_THAT(res.diags[0].detail, ::testing::HasSubstr("finds \"t-1\" gone"));
    }
  }
}

// An object a read finds on its way out (a state of the type's `leaving_states`) stays in the
// state, marked: the plan of a configuration that keeps it replaces it, never "no change", and the
// replacement's delete (or a destroy's) sends nothing and waits until the read finds it gone. A
// state that leads nowhere near the end is no mark; an object found settled again is deleted.
TEST(Apply, AnObjectOnItsWayOutIsMadeAnewAndItsEndAwaited) {
  struct Case {
    const char* what;
    const char* found;    // the state the refresh finds the object in
    int reads_till_gone;  // the delete's reads before the object is gone (-1: settled again)
    bool replaced;        // the plan replaces it
    int deletes;          // the type's delete steps the apply runs
  };
  const Case cases[] = {
      {"on its way out", "deleting", 1, true, 0},
      {"in a passing state that leads back", "modifying", 0, false, 1},
      {"settled again before the delete", "deleting", -1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string now = c.found;
    int reads = 0, deletes = 0;
    const Resource r{
        .schema = {{"name", {.type = ValueType::kString, .required = true}}},
        .create =
            [](const Context&, ResourceData& d, const Meta&) {
              d.SetId("g-1");
              return Diagnostics{};
            },
        .read =
            [&](const Context&, ResourceData& d, const Meta&) {
              d.SetCloudState(now);
              if (now == "deleting" && reads++ >= c.reads_till_gone && c.reads_till_gone >= 0) {
                d.SetId("");
              }
              if (c.reads_till_gone < 0 && reads > 0) now = "available";
              return Diagnostics{};
            },
        .update = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
        .del =
            [&](const Context&, ResourceData& d, const Meta&) {
              ++deletes;
              d.SetId("");
              return Diagnostics{};
            },
        .leaving_states = {"shutting-down", "deleting"},
    };
    auto info = internal::BuildInfo(r, true);
    const cty::Value stored = FromJson(R"({"id":"g-1","name":"g"})", info->type);
    auto read = internal::Read(Context::Background(), info, stored, "", nullptr);
    ASSERT_FALSE(read.diags.HasError());
    ASSERT_EQ(Show(read.new_state), R"({id="g-1" name="g"})");
    EXPECT_EQ(internal::DecodePrivate(read.private_bytes).leaving,
              c.replaced ? std::string(c.found) : std::string());
    reads = 0;
    const cty::Value config = Config(*info, R"({"name":"g"})");
    auto plan = internal::Plan(Context::Background(), info, read.new_state,
                               ProposedNew(info->schema, read.new_state, config), config,
                               read.private_bytes, nullptr);
    ASSERT_FALSE(plan.diags.HasError());
    EXPECT_EQ(!plan.requires_replace.empty(), c.replaced);
    if (!c.replaced) {
      EXPECT_TRUE(plan.planned.RawEquals(read.new_state));
      continue;
    }
    EXPECT_FALSE(plan.planned.GetAttr("id").IsKnown());
    // The replacement's delete, with the mark the plan carries.
    auto gone =
        internal::Apply(Context::Background(), info, read.new_state, cty::NullVal(info->type),
                        cty::NullVal(info->type), plan.planned_private, nullptr);
    EXPECT_FALSE(gone.diags.HasError());
    EXPECT_TRUE(gone.new_state.IsNull());
    EXPECT_EQ(deletes, c.deletes);
  }
}

// The mark of an object on its way out says what the latest read found: a read that finds the
// object settled again (the cloud took it back) ends it, and the plan then changes nothing; one
// that finds it on its way out sets it, the first read of an import too; a read that fails knows
// nothing new and keeps it; a read that finds the object gone drops it with the object.
TEST(Read, TheMarkOfAnObjectOnItsWayOutIsWhatTheLatestReadFound) {
  struct Case {
    const char* what;
    const char* marked;  // the mark the stored private data holds ("": none)
    const char* found;   // the state the read finds the object in; "gone", "fails"
    bool import;         // the read is an import's first
    const char* mark;    // the mark after the read
    bool replaced;       // the plan after it replaces the object
  };
  const Case cases[] = {
      {"settled again", "deleting", "available", false, "", false},
      {"still on its way out", "deleting", "deleting", false, "deleting", true},
      {"on its way out at last", "", "shutting-down", false, "shutting-down", true},
      {"imported on its way out", "", "deleting", true, "deleting", true},
      {"imported settled", "", "available", true, "", false},
      {"the read fails", "deleting", "fails", false, "deleting", true},
      {"gone", "deleting", "gone", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string found = c.found;
    const Resource r{
        .schema = {{"name", {.type = ValueType::kString, .optional = true}}},
        .read =
            [&](const Context&, ResourceData& d, const Meta&) {
              if (found == "fails") return ErrorDiag("failed reading: the cloud refused");
              if (found == "gone") {
                d.SetId("");
                return Diagnostics{};
              }
              d.SetCloudState(found);
              (void)d.Set("name", "g");
              return Diagnostics{};
            },
        .del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
        .importer = ImportPassthrough(),
        .leaving_states = {"shutting-down", "deleting"},
    };
    auto info = internal::BuildInfo(r, true);
    const cty::Value stored = FromJson(R"({"id":"g-1","name":"g"})", info->type);
    internal::Private p;
    p.leaving = c.marked;
    const internal::ApplyResult read =
        c.import ? internal::ImportRead(Context::Background(), info, "g-1", nullptr)
                 : internal::Read(Context::Background(), info, stored, internal::EncodePrivate(p),
                                  nullptr);
    EXPECT_EQ(read.diags.HasError(), found == "fails");
    if (found == "gone") {
      EXPECT_TRUE(read.new_state.IsNull());
      continue;
    }
    const cty::Value state = read.diags.HasError() ? stored : read.new_state;
    const std::string& kept =
        read.diags.HasError() ? internal::EncodePrivate(p) : read.private_bytes;
    EXPECT_EQ(internal::DecodePrivate(read.private_bytes).leaving, std::string(c.mark));
    const cty::Value config = Config(*info, R"({"name":"g"})");
    auto plan = internal::Plan(Context::Background(), info, state,
                               ProposedNew(info->schema, state, config), config, kept, nullptr);
    ASSERT_FALSE(plan.diags.HasError());
    EXPECT_EQ(!plan.requires_replace.empty(), c.replaced);
  }
}

// A create that the stop cut after it had made its object (the state keeps its ID) may have cut
// its wait for the cloud to show the new object: until the create's deadline, the next reads take
// "gone" for "not shown yet" and read again, until the object shows; the first read that finds it
// ends that. A create that failed without a stop had its waits, and a note whose time has passed
// says nothing: there "gone" is gone at once. A stop of the read before the object shows keeps
// the state, with the note, and says why.
TEST(Read, AnObjectAStoppedCreateMadeIsGoneOnlyOnceTheCloudHadTimeToShowIt) {
  struct Case {
    const char* what;
    bool stopped;       // the create's apply was stopped after the object was made
    bool expired;       // the note's time has passed (as if the create's deadline had)
    int hidden;         // the reads that find the object gone before the cloud shows it
    bool read_stopped;  // the read is stopped at its first read
    const char* want;   // the state after the read ("null": gone)
    int reads;          // the reads made
    bool note_after;    // the private data still holds the note
  };
  const Case cases[] = {
      {"stopped, shown at the third read", true, false, 2, false, R"({id="g-1" name="g"})", 3,
       false},
      {"stopped, shown at once", true, false, 0, false, R"({id="g-1" name="g"})", 1, false},
      {"failed without a stop", false, false, 2, false, "null", 1, false},
      {"stopped, the note's time passed", true, true, 2, false, "null", 1, false},
      {"stopped, the read stopped too", true, false, 2, true, R"({id="g-1" name="g"})", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Context apply = Context::Background().WithCancel();
    const Context refresh = Context::Background().WithCancel();
    int reads = 0;
    const Resource r{
        .schema = {{"name", {.type = ValueType::kString, .required = true, .force_new = true}}},
        .create =
            [&](const Context&, ResourceData& d, const Meta&) {
              d.SetId("g-1");
              if (c.stopped) apply.Cancel();
              return ErrorDiag("failed waiting for the group");
            },
        .read =
            [&](const Context&, ResourceData& d, const Meta&) {
              if (c.read_stopped) refresh.Cancel();
              if (reads++ < c.hidden) d.SetId("");
              return Diagnostics{};
            },
        .del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
        .timeouts = ResourceTimeouts{.create = std::chrono::seconds(30)},
    };
    auto info = internal::BuildInfo(r, true);
    const cty::Value null = cty::NullVal(info->type);
    const cty::Value config = Config(*info, R"({"name":"g"})");
    auto plan = internal::Plan(Context::Background(), info, null,
                               ProposedNew(info->schema, null, config), config, "", nullptr);
    auto created =
        internal::Apply(apply, info, null, plan.planned, config, plan.planned_private, nullptr);
    ASSERT_TRUE(created.diags.HasError());
    ASSERT_EQ(Show(created.new_state), R"({id="g-1" name="g"})");
    internal::Private noted = internal::DecodePrivate(created.private_bytes);
    EXPECT_EQ(noted.shown_by != 0, c.stopped);
    if (c.expired) {
      noted.shown_by = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() -
                       1;
    }
    auto read =
        internal::Read(refresh, info, created.new_state, internal::EncodePrivate(noted), nullptr);
    EXPECT_EQ(read.new_state.IsNull() ? "null" : Show(read.new_state), c.want);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(read.diags.HasError(), c.read_stopped);
    EXPECT_EQ(internal::DecodePrivate(read.private_bytes).shown_by != 0, c.note_after);
  }
}

// The note of a stopped create lasts as long as the cloud takes to show a new object, from the
// stop, not the rest of the create's time (a server's create has an hour): a read right after
// looks for the object that long at most. Without such a time, the create's deadline.
TEST(Apply, TheNoteOfAStoppedCreateLastsAsLongAsTheCloudTakesToShowAnObject) {
  using std::chrono::seconds;
  const struct {
    Context::Clock::duration shown_within;
    seconds at_least, at_most;  // how far ahead of the stop the note ends
  } cases[] = {
      {seconds(90), seconds(30), seconds(92)},
      {Context::Clock::duration::zero(), seconds(3000), seconds(3602)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<seconds>(c.shown_within).count());
    const Context apply = Context::Background().WithCancel();
    const Resource r{
        .schema = {{"name", {.type = ValueType::kString, .required = true, .force_new = true}}},
        .create =
            [&](const Context&, ResourceData& d, const Meta&) {
              d.SetId("g-1");
              apply.Cancel();
              return ErrorDiag("failed waiting for the group");
            },
        .read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
        .del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
        .timeouts = ResourceTimeouts{.create = std::chrono::hours(1)},
    };
    auto info = internal::BuildInfo(r, true, "", c.shown_within);
    const cty::Value null = cty::NullVal(info->type);
    const cty::Value config = Config(*info, R"({"name":"g"})");
    auto plan = internal::Plan(Context::Background(), info, null,
                               ProposedNew(info->schema, null, config), config, "", nullptr);
    const int64_t stopped =
        std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    auto created =
        internal::Apply(apply, info, null, plan.planned, config, plan.planned_private, nullptr);
    const int64_t ahead = internal::DecodePrivate(created.private_bytes).shown_by - stopped;
    EXPECT_GE(ahead, c.at_least.count());
    EXPECT_LE(ahead, c.at_most.count());
  }
}

TEST(Apply, AFailedCreateKeepsItsIdOnlyWhenTheObjectMayExist) {
  for (const CreateOutcome outcome : {CreateOutcome::kMayExist, CreateOutcome::kNotCreated}) {
    const Resource r{
        .schema = {{"name", {.type = ValueType::kString, .required = true, .force_new = true}},
                   {"arn", {.type = ValueType::kString, .computed = true}}},
        .create =
            [outcome](const Context&, ResourceData& d, const Meta&) {
              return FailCreate(d, outcome, d.GetString("name"),
                                ErrorDiag("failed creating: lost"));
            },
        .read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
        .del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; },
    };
    auto info = internal::BuildInfo(r, true);
    const cty::Value null = cty::NullVal(info->type);
    const cty::Value config = Config(*info, R"({"name":"n1"})");
    auto plan = internal::Plan(Context::Background(), info, null,
                               ProposedNew(info->schema, null, config), config, "", nullptr);
    auto created = internal::Apply(Context::Background(), info, null, plan.planned, config,
                                   plan.planned_private, nullptr);
    ASSERT_EQ(created.diags.size(), 1u);
    EXPECT_EQ(created.diags[0].summary, "failed creating: lost");
    if (outcome == CreateOutcome::kMayExist) {
      EXPECT_EQ(Show(created.new_state), R"({id="n1" name="n1"})");
      EXPECT_THAT(created.diags[0].detail, ::testing::HasSubstr("\"n1\" may exist"));
    } else {
      EXPECT_TRUE(created.new_state.IsNull());
      EXPECT_EQ(created.diags[0].detail, "");
    }
  }
}

// A type whose ID is its name, over a cloud of name -> size. The update renames first and, when
// the rename call fails, stops there; every read and delete logs the name it asks for.
struct NamedCloud {
  enum class Rename { kLostAfter, kLostBefore, kRefused };
  std::map<std::string, int64_t> objects;
  std::vector<std::string> reads, deletes;
  std::vector<std::pair<std::string, int64_t>> resizes;
  Rename rename = Rename::kLostAfter;
  // The failures of the next reads, one each (after it is logged).
  std::deque<Diagnostic> read_failures;

  Resource Make() {
    return {
        .schema = {{"name", {.type = ValueType::kString, .required = true}},
                   {"size", {.type = ValueType::kInt, .optional = true}}},
        .read =
            [this](const Context&, ResourceData& d, const Meta&) {
              reads.push_back(d.Id());
              if (!read_failures.empty()) {
                Diagnostics failed = read_failures.front();
                read_failures.pop_front();
                return failed;
              }
              auto it = objects.find(d.Id());
              if (it == objects.end()) {
                d.SetId("");
                return Diagnostics{};
              }
              (void)d.Set("name", it->first);
              (void)d.Set("size", it->second);
              return Diagnostics{};
            },
        .update =
            [this](const Context&, ResourceData& d, const Meta&) {
              if (d.HasChange("name")) {
                const std::string to = d.GetString("name");
                if (rename == Rename::kLostAfter)
                  objects.emplace(to, objects.extract(d.Id()).mapped());
                return FailRename(d,
                                  rename == Rename::kRefused ? CreateOutcome::kNotCreated
                                                             : CreateOutcome::kMayExist,
                                  ErrorDiag("failed renaming"));
              }
              resizes.emplace_back(d.Id(), d.GetInt("size"));
              objects[d.Id()] = d.GetInt("size");
              return Diagnostics{};
            },
        .del =
            [this](const Context&, ResourceData& d, const Meta&) {
              deletes.push_back(d.Id());
              objects.erase(d.Id());
              return Diagnostics{};
            },
        .customize_diff = ComputedWhenChanged({{"name", "id"}}),
        .id_attribute = "name",
    };
  }
};

constexpr const char* kNamedA = R"({"id":"a","name":"a","size":1})";

// The name noted in private data after a lost answer ("": none).
std::string NotedName(std::string_view private_bytes) {
  const auto moved = internal::DecodePrivate(private_bytes).moved_to;
  const auto it = moved.find("name");
  return it == moved.end() ? "" : it->second;
}

// The apply of a plan that renames `cloud`'s object "a" (size 1) to "b" and resizes it to 2.
internal::ApplyResult RenameAToB(NamedCloud& cloud) {
  const Resource r = cloud.Make();
  auto info = internal::BuildInfo(r, false);
  const cty::Value prior = FromJson(kNamedA, info->type);
  const cty::Value config = Config(*info, R"({"name":"b","size":2})");
  auto plan = PlanOver(info, prior, R"({"name":"b","size":2})");
  return internal::Apply(Context::Background(), info, prior, plan.planned, config,
                         plan.planned_private, nullptr);
}

// A rename whose answer is lost is looked for under the new name at once: found, the state follows
// it; not found, the state keeps the old name and notes the new one. A refused rename never reads
// the new name, which another object may hold.
TEST(Apply, ARenameWhoseAnswerIsLostIsLookedForUnderTheNewName) {
  using Rename = NamedCloud::Rename;
  struct Case {
    Rename rename;
    const char* state;
    const char* noted;
    std::vector<std::string> reads;
    const char* detail;
  };
  const Case cases[] = {
      {Rename::kLostAfter,
       R"({id="b" name="b" size=1})",
       "",
       {"b"},
       "now stands as the update planned it (name = \"b\")"},
      {Rename::kLostBefore, R"({id="a" name="a" size=1})", "b", {"b"}, "looks for it both ways"},
      {Rename::kRefused, R"({id="a" name="a" size=1})", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    NamedCloud cloud;
    cloud.rename = c.rename;
    cloud.objects = {{"a", 1}, {"c", 5}};
    if (c.rename == Rename::kRefused) cloud.objects.emplace("b", 7);  // another object
    auto applied = RenameAToB(cloud);
    ASSERT_EQ(applied.diags.size(), 1u);
    EXPECT_EQ(applied.diags[0].summary, "failed renaming");
    EXPECT_THAT(applied.diags[0].detail, ::testing::HasSubstr(c.detail));
    EXPECT_EQ(Show(applied.new_state), c.state);
    EXPECT_EQ(NotedName(applied.private_bytes), c.noted);
    EXPECT_EQ(cloud.reads, c.reads);
    EXPECT_TRUE(cloud.resizes.empty());
  }
}

// The look under the new name after a lost rename settles an unknown outcome: a read that fails
// with what may pass on its own (a throttle, no answer) is asked again, and the state follows the
// object it finds; a read that fails for good is not asked again, and the state keeps the old
// name with the new one noted.
TEST(Apply, TheLookAfterALostRenameAsksAgainThroughWhatMayPass) {
  Diagnostic throttled = Diagnostic::Error("failed reading: throttled");
  throttled.may_pass = true;
  const Diagnostic refused = Diagnostic::Error("failed reading: refused");
  struct Case {
    const char* what;
    std::vector<Diagnostic> failures;
    const char* state;
    const char* noted;
    std::vector<std::string> reads;
  };
  const Case cases[] = {
      {"throttled twice",
       {throttled, throttled},
       R"({id="b" name="b" size=1})",
       "",
       {"b", "b", "b"}},
      {"refused", {refused, throttled}, R"({id="a" name="a" size=1})", "b", {"b"}},
      {"throttled, then refused",
       {throttled, refused},
       R"({id="a" name="a" size=1})",
       "b",
       {"b", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamedCloud cloud;
    cloud.objects = {{"a", 1}};
    cloud.read_failures = {c.failures.begin(), c.failures.end()};
    auto applied = RenameAToB(cloud);
    ASSERT_TRUE(applied.diags.HasError());
    EXPECT_EQ(Show(applied.new_state), c.state);
    EXPECT_EQ(NotedName(applied.private_bytes), c.noted);
    EXPECT_EQ(cloud.reads, c.reads);
  }
}

// A listener-like type whose ID the cloud chose and whose read asks by a port that the update
// changes in place (an identity attribute): a failed port change leaves the state with the port
// the object has, so that the next refresh finds it instead of dropping it.
TEST(Apply, AFailedChangeOfAnIdentityAttributeKeepsTheObjectFindable) {
  using Rename = NamedCloud::Rename;
  struct Case {
    Rename outcome;
    std::set<int64_t> after;  // the ports the cloud holds after the call
    const char* state;
    const char* noted;
  };
  const Case cases[] = {
      {Rename::kLostAfter, {2}, R"({id="x" port=2})", ""},
      {Rename::kLostBefore, {1}, R"({id="x" port=1})", "2"},
      {Rename::kRefused, {1, 2}, R"({id="x" port=1})", ""},  // port 2 is another listener's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::set<int64_t> ports = {1};
    const Resource r{
        .schema = {{"port", {.type = ValueType::kInt, .required = true}}},
        .read =
            [&](const Context&, ResourceData& d, const Meta&) {
              if (ports.count(d.GetInt("port")) == 0) d.SetId("");
              return Diagnostics{};
            },
        .update =
            [&](const Context&, ResourceData& d, const Meta&) {
              ports = c.after;
              return FailRename(d,
                                c.outcome == Rename::kRefused ? CreateOutcome::kNotCreated
                                                              : CreateOutcome::kMayExist,
                                ErrorDiag("failed changing the port"));
            },
        .identity_attributes = {"port"},
    };
    auto info = internal::BuildInfo(r, false);
    const cty::Value prior = FromJson(R"({"id":"x","port":1})", info->type);
    const cty::Value config = Config(*info, R"({"port":2})");
    auto plan = PlanOver(info, prior, R"({"port":2})");
    auto applied = internal::Apply(Context::Background(), info, prior, plan.planned, config,
                                   plan.planned_private, nullptr);
    ASSERT_TRUE(applied.diags.HasError());
    EXPECT_EQ(Show(applied.new_state), c.state);
    const auto moved = internal::DecodePrivate(applied.private_bytes).moved_to;
    EXPECT_EQ(moved.count("port") ? moved.at("port") : "", c.noted);
    auto read = internal::Read(Context::Background(), info, applied.new_state,
                               applied.private_bytes, nullptr);
    ASSERT_FALSE(read.diags.HasError());
    EXPECT_EQ(Show(read.new_state),
              c.outcome == Rename::kLostAfter ? R"({id="x" port=2})" : R"({id="x" port=1})");
  }
}

// While a new name is noted, the next read, update or delete finds the object under the name it
// holds, whether or not Terraform refreshed first; gone under both names means gone.
TEST(Apply, ANotedNameIsSettledByTheNextReadUpdateOrDelete) {
  constexpr const char* kNoted = R"({".moved_to":{"name":"b"}})";
  struct Case {
    std::map<std::string, int64_t> cloud;
    const char* read;  // Show() of the state the read gives
    std::vector<std::string> reads;
  };
  const Case cases[] = {
      {{{"a", 1}}, R"({id="a" name="a" size=1})", {"a"}},
      {{{"b", 3}}, R"({id="b" name="b" size=3})", {"a", "b"}},  // the rename landed late
      {{}, "null", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    NamedCloud cloud;
    cloud.objects = c.cloud;
    const Resource r = cloud.Make();
    auto info = internal::BuildInfo(r, false);
    const cty::Value prior = FromJson(kNamedA, info->type);

    auto read = internal::Read(Context::Background(), info, prior, kNoted, nullptr);
    ASSERT_FALSE(read.diags.HasError());
    EXPECT_EQ(Show(read.new_state), c.read);
    EXPECT_EQ(NotedName(read.private_bytes), "");
    EXPECT_EQ(cloud.reads, c.reads);

    // Without a refresh: the plan keeps the note for the apply, which settles it first.
    cloud.reads.clear();
    const cty::Value config = Config(*info, R"({"name":"b","size":2})");
    auto plan = internal::Plan(Context::Background(), info, prior,
                               ProposedNew(info->schema, prior, config), config, kNoted, nullptr);
    EXPECT_EQ(NotedName(plan.planned_private), "b");
    auto updated = internal::Apply(Context::Background(), info, prior, plan.planned, config,
                                   plan.planned_private, nullptr);
    EXPECT_EQ(NotedName(updated.private_bytes), "");
    if (c.cloud.count("b") != 0) {
      // Found under the new name: no rename is sent, only the size, under the new name.
      ASSERT_FALSE(updated.diags.HasError()) << updated.diags[0].summary;
      EXPECT_EQ((cloud.resizes), (std::vector<std::pair<std::string, int64_t>>{{"b", 2}}));
      EXPECT_EQ(Show(updated.new_state), R"({id="b" name="b" size=2})");
    } else if (c.cloud.empty()) {
      ASSERT_TRUE(updated.diags.HasError());
      EXPECT_EQ(updated.diags[0].summary,
                "\"a\" is gone: the cloud holds it neither as the state has it nor as an update "
                "whose answer was lost may have left it (name = \"b\")");
      EXPECT_TRUE(updated.new_state.IsNull());
    }

    cloud.objects = c.cloud;
    auto destroyed = internal::Apply(Context::Background(), info, prior, cty::NullVal(info->type),
                                     cty::NullVal(info->type), kNoted, nullptr);
    ASSERT_FALSE(destroyed.diags.HasError());
    EXPECT_TRUE(destroyed.new_state.IsNull());
    EXPECT_TRUE(cloud.objects.empty());
    EXPECT_EQ(cloud.deletes, c.cloud.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{c.cloud.begin()->first});
  }
}

TEST(Apply, ImportPassthroughAndCustom) {
  Recorder rec;
  Resource r = rec.Make();
  r.importer = ImportPassthrough();
  auto info = internal::BuildInfo(r, true);
  auto imp = internal::Import(Context::Background(), info, "i-9", nullptr);
  ASSERT_FALSE(imp.diags.HasError());
  EXPECT_EQ(Show(imp.new_state), R"({id="i-9"})");
  EXPECT_TRUE(internal::DecodePrivate(imp.private_bytes).import_before_read);
  auto read =
      internal::Read(Context::Background(), info, imp.new_state, imp.private_bytes, nullptr);
  EXPECT_FALSE(internal::DecodePrivate(read.private_bytes).import_before_read);
  // The read reports no size: the import takes its default, as a create would have planned.
  EXPECT_EQ(Show(read.new_state), R"({id="i-9" region="r1" size=10})");

  r.importer = Importer{[](const Context&, ResourceData& d, const Meta&) -> Diagnostics {
    auto pos = d.Id().find('/');
    if (pos == std::string::npos) return ErrorDiag("expected NAME/ID, got \"" + d.Id() + "\"");
    (void)d.Set("name", d.Id().substr(0, pos));
    d.SetId(d.Id().substr(pos + 1));
    return {};
  }};
  info = internal::BuildInfo(r, true);
  auto custom = internal::Import(Context::Background(), info, "web/i-3", nullptr);
  EXPECT_EQ(Show(custom.new_state), R"({id="i-3" name="web"})");
  auto bad = internal::Import(Context::Background(), info, "nope", nullptr);
  ASSERT_TRUE(bad.diags.HasError());
  EXPECT_EQ(bad.diags[0].summary, "expected NAME/ID, got \"nope\"");
}

// A zero value read for an attribute that is null in the prior state (after an import) stays
// null, unless the attribute has a default: then it is kept, or the next plan would set it.
// The first read of an import: a zero value read for an attribute with a default is kept, and
// an attribute with a default that the service does not report takes its default (what a create
// would have planned); later reads leave nulls alone.
TEST(Apply, ReadAfterImportKeepsAZeroValueThatHasADefaultAndFillsUnreportedDefaults) {
  Resource r{
      .schema =
          {
              {"protect",
               {.type = ValueType::kBool, .optional = true, .default_value = cty::BoolVal(false)}},
              {"skip",
               {.type = ValueType::kBool, .optional = true, .default_value = cty::BoolVal(true)}},
              {"note", {.type = ValueType::kString, .optional = true}},
              // Never null in a configuration: the zero value read is its form.
              {"private", {.type = ValueType::kBool, .required = true}},
          },
      .read = [](const Context&, ResourceData& d, const Meta&) -> Diagnostics {
        (void)d.Set("protect", false);
        (void)d.Set("note", "");
        (void)d.Set("private", false);
        return {};
      },
      .importer = ImportPassthrough(),
  };
  auto info = internal::BuildInfo(r, true);
  auto imp = internal::Import(Context::Background(), info, "i-1", nullptr);
  auto read =
      internal::Read(Context::Background(), info, imp.new_state, imp.private_bytes, nullptr);
  EXPECT_EQ(Show(read.new_state), R"({id="i-1" private=false protect=false skip=true})");
  const cty::Value unset =
      *internal::SetAt(read.new_state, cty::Path().Attr("skip"), cty::NullVal(cty::Type::Bool()));
  auto again = internal::Read(Context::Background(), info, unset, read.private_bytes, nullptr);
  EXPECT_EQ(Show(again.new_state), R"({id="i-1" private=false protect=false})");
}

// A write-only attribute with a default, which the service does not report: the import's read
// fills the default (a plan of a configuration that leaves it out changes nothing) and the mark
// names it, so that a configured value over it is recorded as over a null, with a warning, not
// replaced. Recorded, or once an apply has reached the cloud, it is the object's value like any
// other.
TEST(Apply, AWriteOnlyDefaultAnImportFilledIsNoFactAboutTheObject) {
  Resource r;
  Schema version = String();
  version.optional = version.force_new = version.write_only = true;
  version.default_value = cty::StringVal("v4");
  Schema note = String();
  note.optional = true;
  r.schema = {{"version", version}, {"note", note}};
  r.importer = ImportPassthrough();
  r.read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  int updates = 0;
  r.update = [&updates](const Context&, ResourceData&, const Meta&) {
    ++updates;
    return Diagnostics{};
  };
  auto info = internal::BuildInfo(r, false);
  const Context& ctx = Context::Background();
  auto imp = internal::Import(ctx, info, "lb-1", nullptr);
  auto read = internal::Read(ctx, info, imp.new_state, imp.private_bytes, nullptr);
  EXPECT_EQ(Show(read.new_state), R"({id="lb-1" version="v4"})");
  EXPECT_THAT(internal::DecodePrivate(read.private_bytes).import_defaults,
              ::testing::ElementsAre("version"));
  const auto plan = [&](const cty::Value& prior, const std::string& private_bytes,
                        const char* json) {
    const cty::Value config = Config(*info, json);
    return internal::Plan(ctx, info, prior, ProposedNew(info->schema, prior, config), config,
                          private_bytes, nullptr);
  };
  const auto apply = [&](const cty::Value& prior, const internal::PlanResult& p, const char* json) {
    return internal::Apply(ctx, info, prior, p.planned, Config(*info, json), p.planned_private,
                           nullptr);
  };
  const auto replaced = [](const internal::PlanResult& p) {
    std::vector<std::string> out;
    for (const auto& path : p.requires_replace) out.push_back(path.String());
    return out;
  };

  auto same = plan(read.new_state, read.private_bytes, "{}");
  EXPECT_TRUE(same.planned.RawEquals(read.new_state)) << Show(same.planned);
  EXPECT_TRUE(same.diags.empty());

  auto v6 = plan(read.new_state, read.private_bytes, R"({"version":"v6"})");
  EXPECT_THAT(replaced(v6), ::testing::IsEmpty());
  ASSERT_EQ(v6.diags.size(), 1u);
  EXPECT_EQ(v6.diags[0].attribute_path.String(), "version");
  auto recorded = apply(read.new_state, v6, R"({"version":"v6"})");
  ASSERT_FALSE(recorded.diags.HasError());
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(Show(recorded.new_state), R"({id="lb-1" version="v6"})");
  const internal::Private kept = internal::DecodePrivate(recorded.private_bytes);
  EXPECT_TRUE(kept.read_by_import);
  EXPECT_THAT(kept.import_defaults, ::testing::IsEmpty());
  EXPECT_THAT(replaced(plan(recorded.new_state, recorded.private_bytes, R"({"version":"v4"})")),
              ::testing::ElementsAre("version"));

  auto noted = plan(read.new_state, read.private_bytes, R"({"note":"n"})");
  auto sent = apply(read.new_state, noted, R"({"note":"n"})");
  ASSERT_FALSE(sent.diags.HasError());
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(internal::DecodePrivate(sent.private_bytes).read_by_import);
  auto after = plan(sent.new_state, sent.private_bytes, R"({"note":"n"})");
  EXPECT_TRUE(after.planned.RawEquals(sent.new_state)) << Show(after.planned);
  EXPECT_THAT(replaced(plan(sent.new_state, sent.private_bytes, R"({"version":"v6"})")),
              ::testing::ElementsAre("version"));
}

TEST(Upgrade, DropsUnknownAttributesKeepsDigitsAndEmptiesNullBlocks) {
  Resource r = testing::FixtureResource();
  r.schema_version = 1;
  r.state_upgraders.push_back({0,
                               [](const Context&, std::string_view json,
                                  const Meta&) -> std::expected<std::string, std::string> {
                                 std::string s(json);
                                 auto pos = s.find("\"old_name\"");
                                 if (pos == std::string::npos)
                                   return std::unexpected("no old_name");
                                 s.replace(pos, 10, "\"name\"");
                                 return s;
                               }});
  auto info = internal::BuildInfo(r, true);
  auto v = internal::UpgradeState(
      Context::Background(), *info, 0,
      R"({"old_name":"a", "gone": {"x": [1, 2]}, "size": 123456789012345678901234567890,
          "disk": null, "rule": [{"port": 80, "legacy": true}], "timeouts": null})",
      nullptr);
  ASSERT_TRUE(v.has_value()) << v.error()[0].detail;
  EXPECT_EQ(Show(*v), R"({name="a" rule=[{port=80}] size=123456789012345678901234567890})");
  EXPECT_EQ(v->GetAttr("disk").Length(), 0u);
  EXPECT_FALSE(v->GetAttr("disk").IsNull());

  for (const char* bad : {"", "[1]", R"({"name":)", R"({"name":"a"} x)", R"({"size":"big"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(internal::UpgradeState(Context::Background(), *info, 1, bad, nullptr).has_value());
  }
  EXPECT_FALSE(internal::UpgradeState(Context::Background(), *info, 2, "{}", nullptr).has_value());
}

TEST(Validate, Table) {
  Resource r;
  Schema a = String();
  a.optional = true;
  a.conflicts_with = {"b"};
  a.validate_func = [](const cty::Value& v, std::string_view key) {
    ValidateResult out;
    if (v.AsString().size() > 3)
      out.errors.push_back("expected length of " + std::string(key) + " to be at most 3");
    return out;
  };
  Schema b = String();
  b.optional = true;
  b.required_with = {"c"};
  Schema c = Int();
  c.optional = true;
  c.exactly_one_of = {"c", "d"};
  Schema d = Int();
  d.optional = true;
  Resource nic;
  Schema ip = String();
  ip.optional = true;
  ip.validate_diag_func = [](const cty::Value& v, const cty::Path&) {
    return v.AsString() == "bad" ? ErrorDiag("invalid ip") : Diagnostics{};
  };
  nic.schema = {{"ip", ip}};
  Schema nics = ListOfBlocks(nic);
  nics.optional = true;
  nics.max_items = 2;
  Schema old = Bool();
  old.optional = true;
  old.deprecated = "use something else";
  r.schema = {{"a", a}, {"b", b}, {"c", c}, {"d", d}, {"nic", nics}, {"old", old}};
  r.timeouts = ResourceTimeouts{.default_ = std::chrono::minutes(1)};
  auto info = internal::BuildInfo(r, true);

  struct Case {
    const char* config;
    std::vector<std::string> want;  // "path: summary"
  };
  const std::vector<Case> cases = {
      {R"({"c":1})", {}},
      {R"({"c":1,"a":"x","b":"y"})",
       {"a: Conflicting configuration arguments: \"a\": conflicts with b"}},
      {R"({"b":"y","d":1})", {"b: Missing required argument: \"b\": all of `c` must be specified"}},
      {R"({})", {"c: Invalid combination of arguments: \"c\": one of `c,d` must be specified"}},
      {R"({"c":1,"d":2})",
       {"c: Invalid combination of arguments: \"c\": only one of `c,d` can be specified, but `c,d` "
        "were specified."}},
      {R"({"c":1,"a":"long"})", {"a: expected length of a to be at most 3"}},
      {R"({"c":1,"nic":[{"ip":"ok"},{"ip":"bad"}]})", {"nic.1.ip: invalid ip"}},
      {R"({"c":1,"nic":[{},{},{}]})",
       {"nic: Too many list items: \"nic\": attribute supports 2 item maximum, but config has 3 "
        "declared"}},
      {R"({"c":1,"old":true})", {"old: Argument is deprecated"}},
      {R"({"c":1,"timeouts":{"create":"5 minutes"}})",
       {"timeouts.create: invalid duration \"5 minutes\": unknown unit \" minutes\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    cty::Value config = Config(*info, c.config);
    std::vector<std::string> got;
    for (const auto& dg : internal::Validate(info->schema, config, true)) {
      got.push_back(dg.attribute_path.String() + ": " + dg.summary);
    }
    EXPECT_THAT(got, ::testing::ElementsAreArray(c.want));
  }
  // Unknown values are validated later, once known.
  cty::Value unknown = *internal::SetAt(Config(*info, R"({"c":1})"), cty::Path().Attr("a"),
                                        cty::UnknownVal(cty::Type::String()));
  EXPECT_TRUE(internal::Validate(info->schema, unknown, true).empty());
}

// A type that exercises Terraform's rules the framework keeps for every type: an optional+computed
// block, zero values of optional primitives in blocks and sets, a computed-only attribute, a
// write-only secret and integers sent in 32-bit members.
Resource RulesResource() {
  Resource r;
  Resource versioning;
  Schema enabled = Bool();
  enabled.required = true;
  versioning.schema = {{"enabled", enabled}};
  Schema versionings = ListOfBlocks(versioning);
  versionings.optional = versionings.computed = true;
  versionings.max_items = 1;
  Schema settings = SingleBlock(versioning);
  settings.optional = settings.computed = true;

  Resource user;
  Schema uname = String();
  uname.required = true;
  Schema udesc = String();
  udesc.optional = true;
  Schema uport = Int();
  uport.optional = true;
  uport.api_int_bits = 32;
  user.schema = {{"name", uname}, {"description", udesc}, {"port", uport}};
  Schema users = SetOfBlocks(user);
  users.optional = true;

  Resource nic;
  Schema ip = String();
  ip.optional = true;
  Schema primary = Bool();
  primary.optional = true;
  nic.schema = {{"ip", ip}, {"primary", primary}};
  Schema nics = ListOfBlocks(nic);
  nics.optional = true;

  Schema dns = String();
  dns.computed = true;
  Schema password = String();
  password.required = password.force_new = password.sensitive = password.write_only = true;
  Schema port = Int();
  port.optional = true;
  port.api_int_bits = 32;
  Schema ports = ListOf(Int());
  ports.optional = true;
  Schema narrow = Int();
  narrow.api_int_bits = 32;
  ports.elem = std::make_shared<const Schema>(narrow);
  Schema zone = String();
  zone.optional = zone.computed = zone.force_new = true;
  r.schema = {{"zone", zone},         {"versioning", versionings},
              {"settings", settings}, {"user", users},
              {"nic", nics},          {"dns", dns},
              {"password", password}, {"port", port},
              {"ports", ports}};
  return r;
}

struct RulesCase {
  const char* name;
  const char* prior;
  const char* config;
  const char* want;  // Show() of the plan, or "no change" when it is the prior state itself
  std::vector<std::string> replace;
  const char* unknown = nullptr;  // a configured value unknown at plan time
};

TEST(Plan, TerraformRulesHoldForEveryType) {
  const Resource r = RulesResource();
  auto info = internal::BuildInfo(r, false);
  constexpr const char* kRead =
      R"({"id":"x-1","dns":"d","password":"pw","versioning":[{"enabled":false}],
          "settings":{"enabled":true},"user":[{"name":"u","description":null,"port":null}],
          "nic":[{"ip":"","primary":false}],"zone":"east-11"})";
  const std::vector<RulesCase> cases = {
      {"optional+computed blocks left out keep what the read found",
       kRead,
       R"({"password":"pw","user":[{"name":"u"}],"nic":[{}]})",
       "no change",
       {}},
      {"an empty text and a false flag are the unset ones, in sets and in lists",
       kRead,
       R"({"password":"pw","user":[{"name":"u","description":"","port":0}],
           "nic":[{"ip":null,"primary":null}]})",
       "no change",
       {}},
      {"an empty collection is the unset one, an empty text on an optional+computed attribute "
       "keeps the service's value",
       kRead,
       R"({"password":"pw","user":[{"name":"u"}],"nic":[{}],"ports":[],"zone":""})",
       "no change",
       {}},
      {"a configured block still plans its change",
       kRead,
       R"({"password":"pw","versioning":[{"enabled":true}],"user":[{"name":"u"}],"nic":[{}]})",
       R"({dns="d" id="x-1" nic=[{ip="" primary=false}] password="pw" settings={enabled=true} user=[{name="u"}] versioning=[{enabled=true}] zone="east-11"})",
       {}},
      {"a text that is set is no zero value",
       kRead,
       R"({"password":"pw","user":[{"name":"u","description":"d"}],"nic":[{}]})",
       R"({dns="d" id="x-1" nic=[{ip="" primary=false}] password="pw" settings={enabled=true} user=[{description="d" name="u"}] versioning=[{enabled=false}] zone="east-11"})",
       {}},
      {"a write-only secret added to a state a configuration wrote forces new as marked",
       R"({"id":"x-1","dns":"d","versioning":[{"enabled":false}]})",
       R"({"password":"pw"})",
       R"({dns="d" id="x-1" password="pw" versioning=[{enabled=false}]})",
       {"password"}},
      {"a changed write-only secret still replaces",
       kRead,
       R"({"password":"other","user":[{"name":"u"}],"nic":[{}]})",
       R"({dns="d" id="x-1" nic=[{ip="" primary=false}] password="other" settings={enabled=true} user=[{name="u"}] versioning=[{enabled=false}] zone="east-11"})",
       {"password"}},
      {"a text unknown at plan time is no zero value the read found",
       kRead,
       R"({"password":"pw","user":[{"name":"u"}],"nic":[{"ip":""}]})",
       R"({dns="d" id="x-1" nic=[{ip=? primary=false}] password="pw" settings={enabled=true} user=[{name="u"}] versioning=[{enabled=false}] zone="east-11"})",
       {},
       "nic.0.ip"},
      {"a set element holding a value unknown at plan time is no prior element",
       kRead,
       R"({"password":"pw","user":[{"name":"u","description":""}],"nic":[{}]})",
       R"({dns="d" id="x-1" nic=[{ip="" primary=false}] password="pw" settings={enabled=true} user=[{description=? name="u"}] versioning=[{enabled=false}] zone="east-11"})",
       {},
       "user.0.description"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cty::Value prior = FromJson(c.prior, info->type);
    ASSERT_FALSE(prior.IsNull());
    cty::Value config = UnknownAt(Config(*info, c.config), c.unknown);
    auto res = internal::Plan(Context::Background(), info, prior,
                              ProposedNew(info->schema, prior, config), config, "", nullptr);
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    EXPECT_EQ(res.planned.RawEquals(prior) ? "no change" : Show(res.planned), std::string(c.want));
    std::vector<std::string> replace;
    for (const auto& p : res.requires_replace) replace.push_back(p.String());
    EXPECT_THAT(replace, ::testing::ElementsAreArray(c.replace));
  }
}

// An empty text where a default stands is the text left unset: the default is planned (and sent),
// never "" that the service would refuse or answer with its default, planning again forever. On an
// optional+computed text it keeps the service's value, unless the update gives "" a meaning of its
// own (it takes a policy off): then it is planned like any other value.
TEST(Plan, AnEmptyTextPlansTheDefault) {
  Resource r;
  Schema tier = String();
  tier.optional = true;
  tier.default_value = cty::StringVal("mini");
  Schema note = String();
  note.optional = true;
  Schema zone = String();
  zone.optional = zone.computed = true;
  Schema policy = String();
  policy.optional = policy.computed = true;
  // "" takes the policy off when the zone is emptied too (a pair of keys of one policy).
  policy.empty_text_acts = [](const cty::Value& config) {
    return internal::IsZeroValue(config.GetAttr("zone"));
  };
  r.schema = {{"tier", tier}, {"note", note}, {"zone", zone}, {"policy", policy}};
  auto info = internal::BuildInfo(r, false);
  const cty::Value null = cty::NullVal(info->type);
  const cty::Value applied =
      FromJson(R"({"id":"x-1","tier":"mini","note":null,"zone":"z","policy":"p-1"})", info->type);
  const cty::Value unset = FromJson(R"({"id":"x-1","tier":"mini","zone":"z"})", info->type);
  struct Case {
    const cty::Value& prior;
    const char* config;
    const char* want;
    const char* unknown = nullptr;
  };
  const Case cases[] = {
      {null, R"({"tier":"","note":""})", R"({id=? note="" policy=? tier="mini" zone=?})"},
      // Whether "" takes the policy off waits for the zone: the apply may do either.
      {applied, R"({"zone":"","policy":""})", R"({id="x-1" policy=? tier="mini" zone=?})", "zone"},
      {applied, R"({"tier":""})", "no change"},
      {applied, R"({"tier":"large"})", R"({id="x-1" policy="p-1" tier="large" zone="z"})"},
      {applied, R"({"zone":""})", "no change"},
      {applied, R"({"zone":"","policy":""})", R"({id="x-1" policy="" tier="mini" zone="z"})"},
      {applied, R"({"policy":""})", "no change"},
      {unset, R"({"zone":"","policy":""})", "no change"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    auto res = PlanOver(info, c.prior, c.config, c.unknown);
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    EXPECT_EQ(res.planned.RawEquals(c.prior) ? "no change" : Show(res.planned),
              std::string(c.want));
  }
}

// A route names its network by ID or by name. An import's read knows no configuration and records
// both; the configuration that names one of them is that route, not a new one.
TEST(Plan, ASetElementNamedByItsAlternateKeepsThePriorOne) {
  Resource route;
  Schema cidr = String();
  cidr.required = true;
  Schema gateway = String();
  gateway.optional = true;
  route.schema = NetworkNamedEitherWay({{"cidr", cidr}, {"gateway", gateway}});
  Schema routes = SetOfBlocks(route);
  routes.optional = true;
  routes.force_new = true;
  Resource r;
  r.schema = {{"route", routes}};
  auto info = internal::BuildInfo(r, false);
  const cty::Value imported = FromJson(
      R"({"id":"t-1","route":[{"cidr":"10.0.0.0/16","network_id":"net-1","network_name":"lan"}]})",
      info->type);
  const cty::Value by_id =
      FromJson(R"({"id":"t-1","route":[{"cidr":"10.0.0.0/16","network_id":"net-1"}]})", info->type);
  struct Case {
    const cty::Value& prior;
    const char* config;
    const char* want;
    const char* unknown = nullptr;
  };
  const Case cases[] = {
      {imported, R"({"route":[{"cidr":"10.0.0.0/16","network_name":"lan"}]})", "no change"},
      // A name unknown at plan time may name another network.
      {imported, R"({"route":[{"cidr":"10.0.0.0/16","network_name":"lan"}]})",
       R"({id="t-1" route=[{cidr="10.0.0.0/16" network_name=?}]})", "route.0.network_name"},
      {imported, R"({"route":[{"cidr":"10.0.0.0/16","network_id":"net-1"}]})", "no change"},
      {imported, R"({"route":[{"cidr":"10.0.0.0/16","network_name":"lan2"}]})",
       R"({id="t-1" route=[{cidr="10.0.0.0/16" network_name="lan2"}]})"},
      {imported, R"({"route":[{"cidr":"10.0.0.0/16","network_name":"lan","gateway":"g"}]})",
       R"({id="t-1" route=[{cidr="10.0.0.0/16" gateway="g" network_name="lan"}]})"},
      // A prior element that names no network by name cannot be told to be the named one.
      {by_id, R"({"route":[{"cidr":"10.0.0.0/16","network_name":"lan"}]})",
       R"({id="t-1" route=[{cidr="10.0.0.0/16" network_name="lan"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    auto res = PlanOver(info, c.prior, c.config, c.unknown);
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    EXPECT_EQ(res.planned.RawEquals(c.prior) ? "no change" : Show(res.planned),
              std::string(c.want));
    EXPECT_EQ(res.requires_replace.empty(), std::string(c.want) == "no change");
  }
}

// An address asked for by DHCP or by the word "static" comes back as the address itself. On an
// element an import recorded (its network named both ways) a configured interface whose address
// may stand for the recorded one is that element; on one a configuration wrote, leaving the
// address out is a change (to DHCP), and so is another address anywhere.
TEST(Plan, AFieldThatStandsForTheImportedValueKeepsTheImportedElement) {
  Resource nic;
  Schema ip = String();
  ip.optional = true;
  ip.stands_for = [](const cty::Value& configured, const cty::Value& recorded) {
    return configured.IsNull() || configured.AsString() == "static" || configured.Equals(recorded);
  };
  nic.schema = NetworkNamedEitherWay({{"ip", ip}});
  Schema nics = SetOfBlocks(nic);
  nics.required = true;
  Resource r;
  r.schema = {{"nic", nics}};
  auto info = internal::BuildInfo(r, false);
  const cty::Value imported = FromJson(
      R"({"id":"i-1","nic":[{"network_id":"net-1","network_name":"lan","ip":"10.0.0.5"}]})",
      info->type);
  const cty::Value written =
      FromJson(R"({"id":"i-1","nic":[{"network_name":"lan","ip":"10.0.0.5"}]})", info->type);
  struct Case {
    const cty::Value& prior;
    const char* config;
    bool changes;
    const char* unknown = nullptr;
  };
  const Case cases[] = {
      {imported, R"({"nic":[{"network_name":"lan"}]})", false},
      // An address unknown at plan time may be another one.
      {imported, R"({"nic":[{"network_name":"lan","ip":"static"}]})", true, "nic.0.ip"},
      {imported, R"({"nic":[{"network_id":"net-1","ip":"static"}]})", false},
      {imported, R"({"nic":[{"network_name":"lan","ip":"10.0.0.5"}]})", false},
      {imported, R"({"nic":[{"network_name":"lan","ip":"10.0.0.9"}]})", true},
      {imported, R"({"nic":[{"network_name":"lan2"}]})", true},
      {written, R"({"nic":[{"network_name":"lan"}]})", true},
      {written, R"({"nic":[{"network_name":"lan","ip":"static"}]})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    auto res = PlanOver(info, c.prior, c.config, c.unknown);
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    EXPECT_EQ(!res.planned.RawEquals(c.prior), c.changes) << Show(res.planned);
    EXPECT_TRUE(res.requires_replace.empty());
  }
}

// A state that an import's read wrote is marked so until an apply writes the state: while it is,
// a field that stands for the recorded value keeps the element (here a common network, which the
// answer gives by ID alone, with no word for how its address was asked for).
TEST(Plan, AStateReadByAnImportLetsAFieldStandForTheRecordedValue) {
  Resource nic;
  Schema net = String();
  net.optional = true;
  Schema ip = String();
  ip.optional = true;
  ip.stands_for = [](const cty::Value& configured, const cty::Value&) {
    return configured.IsNull() || configured.AsString() == "static";
  };
  nic.schema = {{"network_id", net}, {"ip", ip}};
  Schema nics = SetOfBlocks(nic);
  nics.optional = true;
  Schema note = String();
  note.optional = true;
  Resource r;
  r.schema = {{"nic", nics}, {"note", note}};
  r.importer = ImportPassthrough();
  r.read = [](const Context&, ResourceData& d, const Meta&) {
    (void)d.Set("nic", cty::SetVal({cty::ObjectVal({{"network_id", cty::StringVal("net-G")},
                                                    {"ip", cty::NullVal(cty::Type::String())}})}));
    return Diagnostics{};
  };
  auto info = internal::BuildInfo(r, false);
  auto imp = internal::Import(Context::Background(), info, "i-1", nullptr);
  auto read =
      internal::Read(Context::Background(), info, imp.new_state, imp.private_bytes, nullptr);
  ASSERT_FALSE(read.diags.HasError());
  EXPECT_TRUE(internal::DecodePrivate(read.private_bytes).read_by_import);
  // A later refresh keeps the mark.
  auto again =
      internal::Read(Context::Background(), info, read.new_state, read.private_bytes, nullptr);
  EXPECT_EQ(again.private_bytes, read.private_bytes);

  const auto plan = [&](const std::string& private_bytes, const char* json) {
    cty::Value config = Config(*info, json);
    return internal::Plan(Context::Background(), info, read.new_state,
                          ProposedNew(info->schema, read.new_state, config), config, private_bytes,
                          nullptr);
  };
  const char* kStatic = R"({"nic":[{"network_id":"net-G","ip":"static"}]})";
  auto kept = plan(read.private_bytes, kStatic);
  EXPECT_TRUE(kept.planned.RawEquals(read.new_state)) << Show(kept.planned);
  EXPECT_EQ(kept.planned_private, read.private_bytes);
  // The same state without the mark (a configuration wrote it): "static" is a change.
  EXPECT_FALSE(plan("", kStatic).planned.RawEquals(read.new_state));
  // A plan that changes something carries the configured form, so that what is stored and sent
  // follows the configuration; its update sees no change of the interfaces, and the apply ends
  // the mark.
  const char* kNoted = R"({"nic":[{"network_id":"net-G","ip":"static"}],"note":"n"})";
  auto changed = plan(read.private_bytes, kNoted);
  EXPECT_EQ(Show(changed.planned), R"({id="i-1" nic=[{ip="static" network_id="net-G"}] note="n"})");
  EXPECT_TRUE(internal::DecodePrivate(changed.planned_private).read_by_import);
  Resource updating = r;
  std::vector<std::string> changes;
  updating.update = [&changes](const Context&, ResourceData& d, const Meta&) {
    for (const char* k : {"nic", "note"}) {
      if (d.HasChange(k)) changes.push_back(k);
    }
    return Diagnostics{};
  };
  auto updating_info = internal::BuildInfo(updating, false);
  auto applied =
      internal::Apply(Context::Background(), updating_info, read.new_state, changed.planned,
                      Config(*info, kNoted), changed.planned_private, nullptr);
  ASSERT_FALSE(applied.diags.HasError());
  EXPECT_THAT(changes, ::testing::ElementsAre("note"));
  EXPECT_TRUE(applied.new_state.RawEquals(changed.planned)) << Show(applied.new_state);
  EXPECT_FALSE(internal::DecodePrivate(applied.private_bytes).read_by_import);
  // The next plan of the same configuration, without the mark, changes nothing.
  auto next = internal::Plan(Context::Background(), updating_info, applied.new_state,
                             ProposedNew(info->schema, applied.new_state, Config(*info, kNoted)),
                             Config(*info, kNoted), applied.private_bytes, nullptr);
  EXPECT_TRUE(next.planned.RawEquals(applied.new_state)) << Show(next.planned);
}

// A block the service may leave out of its answers (write-only) that an import's read could not
// find: configured with nothing the service answers (an empty block, which the request sends
// alike with or without it) it is recorded in place; with an answered value it is a change the
// cloud contradicts, and replaces; without the import mark an empty block still replaces.
TEST(Plan, AWriteOnlyBlockHoldingNothingAnsweredIsRecordedAfterAnImport) {
  Resource policy;
  Schema weight = Int();
  weight.optional = weight.force_new = true;
  Resource check;
  Schema port = Int();
  port.optional = port.force_new = true;
  check.schema = {{"port", port}};
  Schema checks = ListOfBlocks(check);
  checks.optional = checks.force_new = true;
  checks.max_items = 1;
  policy.schema = {{"weight", weight}, {"check", checks}};
  Schema policies = ListOfBlocks(policy);
  policies.optional = policies.force_new = policies.write_only = true;
  policies.max_items = 1;
  Resource r;
  r.schema = {{"policy", policies}};
  auto info = internal::BuildInfo(r, false);
  const cty::Value imported = FromJson(R"({"id":"s-1","policy":[]})", info->type);
  internal::Private mark;
  mark.read_by_import = true;
  const std::string marked = internal::EncodePrivate(mark);
  struct Case {
    const char* config;
    const std::string& private_bytes;
    bool replaces;
    const char* unknown = nullptr;
  };
  const std::string unmarked;
  const Case cases[] = {
      {R"({"policy":[{}]})", marked, false},
      {R"({"policy":[{"weight":0,"check":[]}]})", marked, false},
      {R"({"policy":[{"weight":10}]})", marked, true},
      {R"({"policy":[{"check":[{"port":80}]}]})", marked, true},
      {R"({"policy":[{}]})", unmarked, true},
      // A weight unknown at plan time may be one the service answers.
      {R"({"policy":[{"weight":0,"check":[]}]})", marked, true, "policy.0.weight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config) + (c.private_bytes.empty() ? "" : " (import mark)"));
    cty::Value config = UnknownAt(Config(*info, c.config), c.unknown);
    auto res = internal::Plan(Context::Background(), info, imported,
                              ProposedNew(info->schema, imported, config), config, c.private_bytes,
                              nullptr);
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    EXPECT_FALSE(res.planned.RawEquals(imported));
    EXPECT_EQ(!res.requires_replace.empty(), c.replaces);
  }
}

TEST(Plan, RefusesIntegersBeyondTheirApiMember) {
  const Resource r = RulesResource();
  auto info = internal::BuildInfo(r, false);
  Resource secret = RulesResource();
  secret.schema["port"].sensitive = true;
  auto secret_info = internal::BuildInfo(secret, false);
  const cty::Value null = cty::NullVal(info->type);
  struct Case {
    const char* config;
    std::vector<std::string> want;  // "path: detail"
  };
  const Case cases[] = {
      {R"({"password":"p","port":2147483647,"ports":[-2147483648]})", {}},
      {R"({"password":"p","port":4294967297})",
       {"port: expected port to be in the range (-2147483648 - 2147483647), got 4294967297"}},
      {R"({"password":"p","port":1e30})",
       {"port: expected port to be in the range (-2147483648 - 2147483647), got "
        "1000000000000000000000000000000"}},
      {R"({"password":"p","ports":[1,-2147483649]})",
       {"ports: expected ports to be in the range (-2147483648 - 2147483647), got -2147483649"}},
      {R"({"password":"p","user":[{"name":"u","port":2147483648}]})",
       {"user.port: expected user.port to be in the range (-2147483648 - 2147483647), got "
        "2147483648"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    cty::Value config = Config(*info, c.config);
    auto res = internal::Plan(Context::Background(), info, null,
                              ProposedNew(info->schema, null, config), config, "", nullptr);
    std::vector<std::string> got;
    for (const auto& d : res.diags) {
      EXPECT_EQ(d.summary, "Value out of range");
      got.push_back(d.attribute_path.String() + ": " + d.detail);
    }
    EXPECT_THAT(got, ::testing::ElementsAreArray(c.want));
  }
  // A sensitive value is not quoted.
  const cty::Value config = Config(*secret_info, R"({"password":"p","port":4294967297})");
  auto res = internal::Plan(Context::Background(), secret_info, null,
                            ProposedNew(secret_info->schema, null, config), config, "", nullptr);
  ASSERT_EQ(res.diags.size(), 1u);
  EXPECT_EQ(res.diags[0].detail,
            "expected port to be in the range (-2147483648 - 2147483647), got (sensitive value)");
}

// The private data of a state that an import's read wrote.
std::string ImportMark() {
  internal::Private p;
  p.read_by_import = true;
  return internal::EncodePrivate(p);
}

// A write-only value (which the service never returns) that forces new is recorded in place over a
// prior null only while the state is an import's reading, its value is known and nothing the
// service reports contradicts it; the plan says so in a warning naming it. Anywhere else it is a
// change as the schema marks it, planned and sent; one the update takes is sent after an import
// too. A failed update keeps the prior write-only values, so that the change stays planned.
TEST(Apply, AWriteOnlyValueIsRecordedOnlyOverAnImportsReading) {
  Resource r = RulesResource();
  // A key whose reported trace (its fingerprint) may contradict it; a hint that changes in place.
  Schema key = String();
  key.optional = key.force_new = key.write_only = true;
  key.contradicted_by = [](const cty::Value& configured, const cty::Value& state) {
    const cty::Value fp = state.GetAttr("fingerprint");
    return !fp.IsNull() && !fp.AsString().empty() &&
           fp.AsString() != "fp-" + std::string(configured.AsString());
  };
  r.schema.emplace("key", key);
  Schema fingerprint = String();
  fingerprint.computed = true;
  r.schema.emplace("fingerprint", fingerprint);
  Schema hint = String();
  hint.optional = hint.write_only = true;
  r.schema.emplace("hint", hint);
  std::vector<std::string> sent;
  bool fail = false;
  r.update = [&](const Context&, ResourceData& d, const Meta&) {
    sent.push_back("update");
    if (d.HasChange("hint")) sent.push_back("hint=" + d.GetString("hint"));
    if (d.HasChange("port")) sent.push_back("port=" + std::to_string(d.GetInt("port")));
    if (fail) return ErrorDiag("modify failed");
    return Diagnostics{};
  };
  r.read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  auto info = internal::BuildInfo(r, false);
  const std::string mark = ImportMark();
  constexpr const char* kImported =
      R"({"id":"x-1","dns":"d","versioning":[{"enabled":false}],"fingerprint":"fp-A"})";
  constexpr const char* kNoTrace = R"({"id":"x-1","dns":"d","versioning":[{"enabled":false}]})";
  constexpr const char* kWritten =
      R"({"id":"x-1","dns":"d","versioning":[{"enabled":false}],"password":"pw"})";
  struct Case {
    const char* name;
    const char* prior;
    const std::string& private_bytes;
    const char* config;
    std::vector<std::string> replace;
    std::vector<std::string> sent;      // "update" when it ran, then what it saw change
    std::vector<std::string> warned{};  // the attributes the plan warns it records
    const char* unknown = nullptr;      // a configured value unknown at plan time
  };
  const std::string none;
  const Case cases[] = {
      {"an import's reading records the secret",
       kImported,
       mark,
       R"({"password":"pw"})",
       {},
       {},
       {"password"}},
      {"a state a configuration wrote replaces",
       kNoTrace,
       none,
       R"({"password":"pw"})",
       {"password"},
       {}},
      {"a key the reported fingerprint confirms is recorded",
       kImported,
       mark,
       R"({"password":"pw","key":"A"})",
       {},
       {},
       {"key", "password"}},
      {"a key without a reported trace is recorded",
       kNoTrace,
       mark,
       R"({"password":"pw","key":"B"})",
       {},
       {},
       {"key", "password"}},
      {"a key unknown at plan time may be one the fingerprint contradicts: it replaces",
       kImported,
       mark,
       R"({"password":"pw","key":"A"})",
       {"key"},
       {},
       {},
       "key"},
      {"a key the reported fingerprint contradicts replaces",
       kImported,
       mark,
       R"({"password":"pw","key":"B"})",
       {"key"},
       {}},
      {"a write-only value added later changes in place and reaches the update",
       kWritten,
       none,
       R"({"password":"pw","hint":"h"})",
       {},
       {"update", "hint=h"}},
      {"after an import, one the update takes is sent too",
       kImported,
       mark,
       R"({"password":"pw","hint":"h"})",
       {},
       {"update", "hint=h"},
       {"password"}},
      {"a recorded value is no change to an update that runs for another",
       kImported,
       mark,
       R"({"password":"pw","port":8})",
       {},
       {"update", "port=8"},
       {"password"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cty::Value prior = Config(*info, c.prior);
    const cty::Value config = UnknownAt(Config(*info, c.config), c.unknown);
    auto plan =
        internal::Plan(Context::Background(), info, prior, ProposedNew(info->schema, prior, config),
                       config, c.private_bytes, nullptr);
    ASSERT_FALSE(plan.diags.HasError());
    std::vector<std::string> replace;
    for (const auto& p : plan.requires_replace) replace.push_back(p.String());
    EXPECT_THAT(replace, ::testing::ElementsAreArray(c.replace));
    std::vector<std::string> warned;
    for (const auto& d : plan.diags) {
      EXPECT_THAT(d.summary, ::testing::HasSubstr("\"" + d.attribute_path.String() + "\""));
      warned.push_back(d.attribute_path.String());
    }
    EXPECT_THAT(warned, ::testing::ElementsAreArray(c.warned));
    if (!c.replace.empty()) continue;
    sent.clear();
    auto applied = internal::Apply(Context::Background(), info, prior, plan.planned, config,
                                   plan.planned_private, nullptr);
    ASSERT_FALSE(applied.diags.HasError());
    EXPECT_THAT(sent, ::testing::ElementsAreArray(c.sent));
    EXPECT_TRUE(applied.new_state.RawEquals(plan.planned)) << Show(applied.new_state);
    // An apply that reaches the cloud ends the mark; one that only records keeps it.
    EXPECT_EQ(internal::DecodePrivate(applied.private_bytes).read_by_import,
              &c.private_bytes == &mark && c.sent.empty());
  }

  // A failed update keeps the values it could not send, the write-only ones among them.
  const cty::Value prior = Config(*info, R"({"id":"x-1","password":"pw","hint":"old"})");
  const cty::Value config = Config(*info, R"({"password":"pw","hint":"new","port":9})");
  auto plan = internal::Plan(Context::Background(), info, prior,
                             ProposedNew(info->schema, prior, config), config, "", nullptr);
  fail = true;
  auto failed = internal::Apply(Context::Background(), info, prior, plan.planned, config,
                                plan.planned_private, nullptr);
  ASSERT_TRUE(failed.diags.HasError());
  EXPECT_EQ(failed.new_state.GetAttr("hint").AsString(), "old");
  EXPECT_EQ(Show(failed.new_state.GetAttr("port")), "null");
  auto again = internal::Plan(Context::Background(), info, failed.new_state,
                              ProposedNew(info->schema, failed.new_state, config), config,
                              failed.private_bytes, nullptr);
  EXPECT_EQ(again.planned.GetAttr("hint").AsString(), "new");
  EXPECT_FALSE(again.planned.RawEquals(failed.new_state));
}

// A secret nested in a block that no read returns: a failed update keeps, in each element, the
// value of the same element before the update (a list's at its index, a set's alike on all but
// the secret, a single block's), so the next plan changes it again and the next update sends it.
// An element the update added has no secret before it: it holds none.
TEST(Apply, AFailedUpdateKeepsTheSecretsNestedInBlocks) {
  const auto block = [](const char* name, Schema (*make)(Resource)) {
    Resource elem;
    Schema key = String();
    key.required = true;
    Schema note = String();
    note.optional = true;
    Schema secret = String();
    secret.optional = secret.sensitive = secret.write_only = true;
    elem.schema = {{"name", key}, {"note", note}, {"secret", secret}};
    Schema s = make(std::move(elem));
    s.optional = true;
    return std::pair<std::string, Schema>(name, s);
  };
  Resource r;
  r.schema = {block("keys", ListOfBlocks), block("users", SetOfBlocks),
              block("admin", SingleBlock)};
  std::vector<std::string> sent;
  bool fail = true;
  r.create = [](const Context&, ResourceData& d, const Meta&) {
    d.SetId("x-1");
    return Diagnostics{};
  };
  r.read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  r.update = [&](const Context&, ResourceData& d, const Meta&) {
    // Each block reaches the cloud, and a later step fails.
    for (const char* name : {"admin", "keys", "users"}) {
      if (!d.HasChange(name)) continue;
      sent.push_back(name + ("=" + Show(d.Get(name))));
      d.MarkSent(name);
    }
    return fail ? ErrorDiag("modify failed") : Diagnostics{};
  };
  r.del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  auto info = internal::BuildInfo(r, false);
  struct Case {
    const char* name;
    const char* prior;
    const char* config;
    const char* kept;  // Show() of the block after the failed update
  };
  const Case cases[] = {
      {"a list element keeps its secret",
       R"({"keys":[{"name":"a","secret":"old"},{"name":"b","secret":"b1"}]})",
       R"({"keys":[{"name":"a","secret":"new"},{"name":"b","secret":"b1"}]})",
       R"([{name="a" secret="old"} {name="b" secret="b1"}])"},
      {"a list element added holds none", R"({"keys":[{"name":"a","secret":"old"}]})",
       R"({"keys":[{"name":"a","secret":"old"},{"name":"b","secret":"b1"}]})",
       R"([{name="a" secret="old"} {name="b"}])"},
      {"a set element keeps the secret of the element it is",
       R"({"users":[{"name":"a","secret":"a1"},{"name":"b","note":"n","secret":"b1"}]})",
       R"({"users":[{"name":"a","secret":"a2"},{"name":"b","note":"n","secret":"b2"}]})",
       R"([{name="a" secret="a1"} {name="b" note="n" secret="b1"}])"},
      {"a set element added holds none", R"({"users":[{"name":"a","secret":"a1"}]})",
       R"({"users":[{"name":"a","secret":"a1"},{"name":"b","secret":"b1"}]})",
       R"([{name="a" secret="a1"} {name="b"}])"},
      {"a set element whose other fields change too is another element",
       R"({"users":[{"name":"a","secret":"a1"}]})",
       R"({"users":[{"name":"a","note":"n","secret":"a2"}]})", R"([{name="a" note="n"}])"},
      {"a single block keeps its secret", R"({"admin":{"name":"root","secret":"s1"}})",
       R"({"admin":{"name":"root","secret":"s2"}})", R"({name="root" secret="s1"})"},
      {"a single block added holds none", R"({})", R"({"admin":{"name":"root","secret":"s2"}})",
       R"({name="root"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cty::Value config = Config(*info, c.config);
    cty::Value prior = Config(*info, c.prior);
    prior = *internal::SetAt(prior, cty::Path().Attr("id"), cty::StringVal("x-1"));
    auto plan = internal::Plan(Context::Background(), info, prior,
                               ProposedNew(info->schema, prior, config), config, "", nullptr);
    ASSERT_FALSE(plan.diags.HasError());
    fail = true;
    sent.clear();
    auto failed = internal::Apply(Context::Background(), info, prior, plan.planned, config,
                                  plan.planned_private, nullptr);
    ASSERT_TRUE(failed.diags.HasError());
    ASSERT_EQ(sent.size(), 1u);
    const std::string changed = sent[0].substr(0, sent[0].find('='));
    EXPECT_EQ(Show(failed.new_state.GetAttr(changed)), c.kept);
    // The next plan changes it again, and the update that follows sends the configured value.
    auto again = internal::Plan(Context::Background(), info, failed.new_state,
                                ProposedNew(info->schema, failed.new_state, config), config,
                                failed.private_bytes, nullptr);
    ASSERT_FALSE(again.diags.HasError());
    EXPECT_TRUE(again.planned.GetAttr(changed).RawEquals(config.GetAttr(changed)))
        << Show(again.planned.GetAttr(changed));
    fail = false;
    sent.clear();
    auto applied = internal::Apply(Context::Background(), info, failed.new_state, again.planned,
                                   config, again.planned_private, nullptr);
    ASSERT_FALSE(applied.diags.HasError());
    EXPECT_THAT(sent, ::testing::ElementsAre(changed + "=" + Show(config.GetAttr(changed))));
  }
}

// An update that sends one request per attribute and is refused part way records only what
// reached the cloud: the attributes it marked as sent, or wrote, take their new values; the one
// refused, those never sent and a computed value the plan left unknown keep their prior ones.
// So a plan over that state (a plan that does not refresh) still shows every change not made.
TEST(Apply, ARefusedUpdateRecordsOnlyWhatReachedTheCloud) {
  Resource r;
  for (const char* name : {"a", "b", "c", "d"}) {
    Schema s = String();
    s.optional = true;
    r.schema.emplace(name, s);
  }
  Schema state = String();
  state.computed = true;
  r.schema.emplace("state", state);
  r.customize_diff = ComputedWhenChanged({{"a", "state"}});
  std::string refused;  // the attribute the cloud refuses ("": none)
  std::vector<std::string> sent;
  r.create = [](const Context&, ResourceData& d, const Meta&) {
    d.SetId("x-1");
    return Diagnostics{};
  };
  r.read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  r.update = [&](const Context&, ResourceData& d, const Meta&) {
    for (const char* name : {"a", "b", "c"}) {
      if (!d.HasChange(name)) continue;
      if (name == refused) return ErrorDiag(std::string("refused ") + name);
      sent.push_back(name);
      d.MarkSent(name);
    }
    // "d" goes with what the cloud answers, which the update writes.
    if (d.HasChange("d")) {
      if (auto w = d.Set("d", "as-read"); !w) return ErrorDiag(w.error());
    }
    return refused.empty() ? Diagnostics{} : ErrorDiag("refused later");
  };
  r.del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  auto info = internal::BuildInfo(r, false);
  const cty::Value prior =
      FromJson(R"({"id":"x-1","a":"a0","b":"b0","c":"c0","d":"d0","state":"ok"})", info->type);
  const cty::Value config = Config(*info, R"({"a":"a1","b":"b1","c":"c1","d":"d1"})");
  struct Case {
    const char* refused;
    const char* state;   // after the failed update
    const char* replan;  // the attributes a plan over it changes
  };
  const Case cases[] = {
      {"a", R"({a="a0" b="b0" c="c0" d="d0" id="x-1" state="ok"})", "a b c d"},
      {"b", R"({a="a1" b="b0" c="c0" d="d0" id="x-1" state="ok"})", "b c d"},
      {"none", R"({a="a1" b="b1" c="c1" d="as-read" id="x-1" state="ok"})", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    refused = c.refused == std::string("none") ? "" : c.refused;
    if (refused.empty()) refused = "later";  // every request answered, a later step fails
    sent.clear();
    auto plan = internal::Plan(Context::Background(), info, prior,
                               ProposedNew(info->schema, prior, config), config, "", nullptr);
    ASSERT_FALSE(plan.diags.HasError());
    ASSERT_FALSE(plan.planned.GetAttr("state").IsKnown());
    auto failed = internal::Apply(Context::Background(), info, prior, plan.planned, config,
                                  plan.planned_private, nullptr);
    ASSERT_TRUE(failed.diags.HasError());
    EXPECT_EQ(Show(failed.new_state), c.state);
    auto again = internal::Plan(Context::Background(), info, failed.new_state,
                                ProposedNew(info->schema, failed.new_state, config), config,
                                failed.private_bytes, nullptr);
    std::string changed;
    for (const char* name : {"a", "b", "c", "d"}) {
      if (again.planned.GetAttr(name).RawEquals(failed.new_state.GetAttr(name))) continue;
      changed += changed.empty() ? name : std::string(" ") + name;
    }
    EXPECT_EQ(changed, c.replan);
  }
}

// A type whose ID is its name (`id_attribute`): an update that renames the object (and moves its
// ID to the new name) and then fails at a later step records the new name with the new ID, so
// that the state names the object one way; a rename that did not take (the ID kept) records
// nothing.
TEST(Apply, AFailedUpdateRecordsTheNameItsIdMovedTo) {
  Resource r;
  for (const char* name : {"name", "note"}) {
    Schema s = String();
    s.optional = true;
    r.schema.emplace(name, s);
  }
  r.id_attribute = "name";
  bool renamed = true;
  r.create = [](const Context&, ResourceData& d, const Meta&) {
    d.SetId(d.GetString("name"));
    return Diagnostics{};
  };
  r.read = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  r.update = [&](const Context&, ResourceData& d, const Meta&) {
    if (!renamed) return ErrorDiag("rename refused");
    d.SetId(d.GetString("name"));
    return ErrorDiag("note refused");
  };
  r.del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  auto info = internal::BuildInfo(r, false);
  const cty::Value prior = FromJson(R"({"id":"lb1","name":"lb1","note":"n0"})", info->type);
  const cty::Value config = Config(*info, R"({"name":"lb2","note":"n1"})");
  for (const auto& [took, state] : {std::pair{true, R"({id="lb2" name="lb2" note="n0"})"},
                                    std::pair{false, R"({id="lb1" name="lb1" note="n0"})"}}) {
    SCOPED_TRACE(took);
    renamed = took;
    auto plan = internal::Plan(Context::Background(), info, prior,
                               ProposedNew(info->schema, prior, config), config, "", nullptr);
    ASSERT_FALSE(plan.diags.HasError());
    auto failed = internal::Apply(Context::Background(), info, prior, plan.planned, config,
                                  plan.planned_private, nullptr);
    ASSERT_TRUE(failed.diags.HasError());
    EXPECT_EQ(Show(failed.new_state), state);
  }
}

// A read that writes null where the plan holds the zero value (or the other way round) keeps
// the plan's form, in lists and in sets of blocks alike: the apply keeps its promise.
TEST(Apply, AReadKeepsThePlannedFormOfZeroValues) {
  Resource r = RulesResource();
  std::shared_ptr<const internal::ResourceInfo> info;
  r.create = [&info](const Context&, ResourceData& d, const Meta&) {
    d.SetId("x-1");
    const cty::Value read = FromJson(
        R"({"user":[{"name":"u","description":null,"port":null},{"name":"v","description":""}],
            "nic":[{"ip":null,"primary":false}],"password":"pw"})",
        info->type);
    for (const char* key : {"user", "nic"}) {
      if (auto set = d.Set(key, read.GetAttr(key)); !set) return ErrorDiag(set.error());
    }
    return Diagnostics{};
  };
  info = internal::BuildInfo(r, false);
  const cty::Value null = cty::NullVal(info->type);
  cty::Value config =
      Config(*info,
             R"({"password":"pw","user":[{"name":"u","description":"","port":0},{"name":"v"}],
          "nic":[{"ip":"","primary":null}]})");
  auto plan = internal::Plan(Context::Background(), info, null,
                             ProposedNew(info->schema, null, config), config, "", nullptr);
  ASSERT_FALSE(plan.diags.HasError());
  auto created = internal::Apply(Context::Background(), info, null, plan.planned, config,
                                 plan.planned_private, nullptr);
  ASSERT_FALSE(created.diags.HasError());
  EXPECT_EQ(Show(created.new_state.GetAttr("user")),
            R"([{name="v"} {description="" name="u" port=0}])");
  EXPECT_EQ(Show(created.new_state.GetAttr("nic")), R"([{ip=""}])");
}

// A resource on a network it names by ID or by a name the network can change (`Neighbour::id`), at
// the root (the ID computed too) and in a set of interfaces; `force_new` on both.
Resource RenamableResource(bool force_new) {
  Resource nic;
  Schema ip = String();
  ip.optional = true;
  ip.stands_for = [](const cty::Value& configured, const cty::Value& recorded) {
    return configured.IsNull() || configured.Equals(recorded);
  };
  Schema attachment = String();
  attachment.computed = true;
  Schema nic_id = String();
  nic_id.optional = true;
  Schema nic_name = String();
  nic_name.optional = true;
  nic_name.neighbour = {.type = "lan", .attribute = "name", .renamable = true, .id = "network_id"};
  nic.schema = {
      {"ip", ip}, {"attachment", attachment}, {"network_id", nic_id}, {"network_name", nic_name}};
  Schema nics = SetOfBlocks(nic);
  nics.optional = true;
  nics.force_new = force_new;
  Schema id = String();
  id.optional = id.computed = true;
  id.force_new = force_new;
  Schema name = String();
  name.optional = name.computed = true;
  name.force_new = force_new;
  name.neighbour = {.type = "lan", .attribute = "name", .renamable = true, .id = "network_id"};
  Schema size = Int();
  size.optional = true;
  Resource r;
  r.schema = {{"nic", nics}, {"network_id", id}, {"network_name", name}, {"size", size}};
  return r;
}

constexpr const char* kOnLan =
    R"({"id":"x-1","network_id":"net-1","network_name":"lan","size":1,
        "nic":[{"network_name":"lan","attachment":"a-1"},{"network_id":"net-G"}]})";

// A plan cannot tell a new name from another network: a change of names alone is planned in
// place, the ID beside the resource's name left to the read; any other change (another ID, whose
// name is then the read's to say, or a field beside the name) forces the replacement as before.
TEST(Plan, AChangeOfNamesAloneIsPlannedInPlace) {
  const Resource r = RenamableResource(true);  // the info points at it: it must outlive the info
  auto info = internal::BuildInfo(r, false);
  const cty::Value prior = FromJson(kOnLan, info->type);
  struct Case {
    const char* config;
    const char* want;
    std::vector<std::string> replace;
  };
  const Case cases[] = {
      {R"({"network_name":"lan2","size":1,
           "nic":[{"network_name":"lan2"},{"network_id":"net-G"}]})",
       R"({id="x-1" network_id=? network_name="lan2" nic=[{network_id="net-G"} {attachment=? network_name="lan2"}] size=1})",
       {}},
      {R"({"network_name":"lan","size":2,"nic":[{"network_id":"net-1"},{"network_id":"net-G"}]})",
       R"({id="x-1" network_id="net-1" network_name="lan" nic=[{network_id="net-G"} {attachment=? network_id="net-1"}] size=2})",
       {}},
      {R"({"network_id":"net-2","size":1,"nic":[{"network_name":"lan"},{"network_id":"net-G"}]})",
       R"({id="x-1" network_id="net-2" network_name=? nic=[{network_id="net-G"} {attachment="a-1" network_name="lan"}] size=1})",
       {"network_id"}},
      {R"({"network_name":"lan","size":1,
           "nic":[{"network_name":"lan2","ip":"10.0.0.9"},{"network_id":"net-G"}]})",
       "",
       {"nic"}},
      {R"({"network_name":"lan","size":1,"nic":[{"network_name":"lan2"}]})", "", {"nic"}},
      // Replaced anyway: the new names force it too.
      {R"({"network_name":"lan2","size":1,
           "nic":[{"network_name":"lan2","ip":"10.0.0.9"},{"network_id":"net-G"}]})",
       "",
       {"network_name", "nic"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    auto res = PlanOver(info, prior, c.config);
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    if (*c.want) {
      EXPECT_EQ(Show(res.planned), c.want);
    }
    std::vector<std::string> replace;
    for (const auto& p : res.requires_replace) replace.push_back(p.String());
    std::sort(replace.begin(), replace.end());
    EXPECT_EQ(replace, c.replace);
  }
  // An element an import recorded (its LAN named both ways, with the address the cloud gave) is
  // renamed too when the block leaves the address out, as the import's rule lets it; one a
  // configuration wrote with an address is not, when the address goes.
  const std::pair<const char*, std::vector<std::string>> priors[] = {
      {R"({"network_id":"net-1","network_name":"lan","ip":"10.0.0.9"})", {}},
      {R"({"network_name":"lan","ip":"10.0.0.9"})", {"nic"}},
  };
  for (const auto& [nic, replace] : priors) {
    SCOPED_TRACE(nic);
    const cty::Value with_ip =
        FromJson(std::string(R"({"id":"x-1","network_id":"net-1","network_name":"lan","nic":[)") +
                     nic + "]}",
                 info->type);
    auto res = PlanOver(info, with_ip, R"({"network_name":"lan","nic":[{"network_name":"lan2"}]})");
    ASSERT_FALSE(res.diags.HasError());
    std::vector<std::string> got;
    for (const auto& p : res.requires_replace) got.push_back(p.String());
    EXPECT_EQ(got, replace);
  }
}

// The cloud of a renamable resource: it and its LAN interface on net-1 under the LAN's name
// `cloud`, shaped after the block that names it so, else recorded by ID and name.
CrudFunc ReadOnLan(const std::string& cloud,
                   const std::shared_ptr<const internal::ResourceInfo>& info) {
  return [&](const Context&, ResourceData& d, const Meta&) {
    (void)d.Set("network_id", "net-1");
    (void)d.Set("network_name", cloud);
    const auto by_name = [&](const cty::Value& el) {
      return ElementString(el, "network_name") == cloud;
    };
    const auto blocks = d.GetSet("nic").List();
    const std::string nic =
        std::any_of(blocks.begin(), blocks.end(), by_name)
            ? R"({"network_name":")" + cloud + R"(","attachment":"a-1"})"
            : R"({"network_id":"net-1","network_name":")" + cloud + R"(","attachment":"a-1"})";
    const cty::Value v = FromJson(R"({"nic":[)" + nic + R"(,{"network_id":"net-G"}]})", info->type);
    (void)d.Set("nic", v.GetAttr("nic"));
    return Diagnostics{};
  };
}

// The apply asks the read, under the planned configuration, whether the cloud already holds a
// change of names alone: then the update sees no change there (nothing is sent) and the state
// takes the new name; otherwise the update gets the change, or, where it would have forced a
// replacement, the apply fails before any update.
// A type without an update step (every argument forces new) settles a rename the same way.
TEST(Apply, ARenameTheCloudHoldsReachesNoUpdate) {
  constexpr const char* kRenamed =
      R"({"network_name":"lan2","size":2,"nic":[{"network_name":"lan2"},{"network_id":"net-G"}]})";
  constexpr const char* kRenamedAlone =
      R"({"network_name":"lan2","size":1,"nic":[{"network_name":"lan2"},{"network_id":"net-G"}]})";
  struct Case {
    bool force_new;
    const char* cloud;  // the LAN's name now
    bool held;
    const char* config = kRenamed;
    std::vector<std::string> sent = {"nic", "network_name", "size"};  // when not held
    bool has_update = true;
    // The plan looked the new names up and took them for a rename, and the custom diff kept
    // what follows from the rename (ResourceDiff::Renamed): a move found in the apply fails it
    // even where the update could send it.
    bool looked_up = false;
    // What holds the new name when the apply asks (null: none, so the error says so).
    const char* holder_at_apply = "net-9";
  };
  const Case cases[] = {
      {false, "lan2", true},
      {false, "lan", false},
      {true, "lan2", true},
      {true, "lan", false},
      // Another ID: its name, left to the read, is not the update's to send.
      {false,
       "lan",
       false,
       R"({"network_id":"net-2","size":2,"nic":[{"network_name":"lan"},{"network_id":"net-G"}]})",
       {"network_id", "size"}},
      {true, "lan2", true, kRenamedAlone, {}, false},
      {true, "lan", false, kRenamedAlone, {}, false},
      {false, "lan2", true, kRenamed, {}, true, true},
      {false, "lan", false, kRenamed, {}, true, true},
      {false, "lan", false, kRenamed, {}, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.force_new ? "force-new, " : "") +
                 (c.has_update ? "" : "no update, ") + (c.looked_up ? "looked up, " : "") +
                 "the cloud says " + c.cloud + ": " + c.config +
                 (c.holder_at_apply ? "" : ", no holder at apply"));
    Resource r = RenamableResource(c.force_new);
    std::optional<std::string> holder;
    r.schema.at("size").force_new = !c.has_update;
    if (c.looked_up) {
      // No LAN holds the new name at plan time: a rename in this apply.
      const auto none = [&holder](const Context&, std::string_view, const Meta&)
          -> std::expected<std::optional<std::string>, std::string> { return holder; };
      r.schema.at("network_name").neighbour.held_by = none;
      Resource nic = *r.schema.at("nic").elem_resource;
      nic.schema.at("network_name").neighbour.held_by = none;
      r.schema.at("nic").elem_resource = std::make_shared<const Resource>(std::move(nic));
      r.customize_diff = [](const Context&, ResourceDiff& diff, const Meta&) {
        EXPECT_TRUE(diff.Renamed("network_name") && diff.Renamed("nic"));
        return Diagnostics{};
      };
    }
    std::shared_ptr<const internal::ResourceInfo> info;
    std::vector<std::string> seen;  // what each update saw change
    std::string cloud = c.cloud;
    r.read = ReadOnLan(cloud, info);
    r.update = [&](const Context& ctx, ResourceData& d, const Meta& meta) {
      for (const char* key : {"nic", "network_id", "network_name", "size"}) {
        if (d.HasChange(key)) seen.push_back(key);
      }
      return r.read(ctx, d, meta);
    };
    if (!c.has_update) r.update = nullptr;
    info = internal::BuildInfo(r, false);
    const cty::Value prior = FromJson(kOnLan, info->type);
    cty::Value config = Config(*info, c.config);
    auto plan = internal::Plan(Context::Background(), info, prior,
                               ProposedNew(info->schema, prior, config), config, "", nullptr);
    ASSERT_FALSE(plan.diags.HasError());
    EXPECT_TRUE(plan.requires_replace.empty());
    if (c.holder_at_apply) holder = c.holder_at_apply;
    auto applied = internal::Apply(Context::Background(), info, prior, plan.planned, config,
                                   plan.planned_private, nullptr);
    if (!c.holder_at_apply) {
      ASSERT_TRUE(applied.diags.HasError());
      EXPECT_EQ(applied.diags[0].summary,
                "\"network_name\" names no lan: none holds the name \"lan2\"");
      EXPECT_THAT(applied.diags[0].detail, ::testing::HasSubstr("left out of this apply"));
      EXPECT_TRUE(seen.empty());
      EXPECT_TRUE(applied.new_state.RawEquals(prior));
    } else if (c.held) {
      ASSERT_FALSE(applied.diags.HasError()) << applied.diags[0].summary;
      EXPECT_EQ(seen, c.has_update ? std::vector<std::string>{"size"} : std::vector<std::string>{});
      EXPECT_EQ(
          Show(applied.new_state),
          std::string(
              R"({id="x-1" network_id="net-1" network_name="lan2" nic=[{network_id="net-G"} {attachment="a-1" network_name="lan2"}] size=)") +
              (c.has_update ? "2}" : "1}"));
    } else if (c.force_new || c.looked_up) {
      ASSERT_TRUE(applied.diags.HasError());
      EXPECT_EQ(applied.diags[0].summary,
                "\"network_name\" names another object than the one the resource is on");
      EXPECT_THAT(applied.diags[0].detail,
                  ::testing::EndsWith(c.force_new ? "the plan replaces the resource."
                                                  : "the plan shows the move."));
      EXPECT_TRUE(seen.empty());
      EXPECT_TRUE(applied.new_state.RawEquals(prior));
    } else {
      // The update sends the new names; the ID the read gives is not its to send.
      EXPECT_EQ(seen, c.sent);
    }
  }
}

// A changed name is looked up in the cloud (`Neighbour::held_by`): held by the object named before,
// or by none yet (a rename in this apply), the change is planned in place as a rename; held by
// another object it is a move, planned as any change. Where one side of a pair changes or is not
// known yet, the other (computed, unset) is unknown, whatever the look-up answered: the apply may
// change which object holds the name before the final plan asks again. The custom diff hears which
// keys the plan took for renames.
TEST(Plan, AChangedNameIsLookedUpAndItsPairFollows) {
  // Holders of names in the cloud: "" for none; "!" fails the look-up.
  std::map<std::string, std::string> cloud;
  std::vector<std::string> asked;
  std::vector<std::string> renamed;
  Resource r = RenamableResource(true);
  const auto held_by = [&](const Context&, std::string_view name,
                           const Meta&) -> std::expected<std::optional<std::string>, std::string> {
    asked.emplace_back(name);
    const std::string holder = cloud.contains(std::string(name)) ? cloud.at(std::string(name)) : "";
    if (holder == "!") return std::unexpected(std::string("the describe failed"));
    if (holder.empty()) return std::nullopt;
    return holder;
  };
  r.schema.at("network_name").neighbour.held_by = held_by;
  {
    Resource nic = *r.schema.at("nic").elem_resource;
    nic.schema.at("network_name").neighbour.held_by = held_by;
    r.schema.at("nic").elem_resource = std::make_shared<const Resource>(std::move(nic));
  }
  r.customize_diff = [&](const Context&, ResourceDiff& diff, const Meta&) {
    for (const char* key : {"network_name", "network_id", "nic", "size"}) {
      if (diff.Renamed(key)) renamed.emplace_back(key);
    }
    return Diagnostics{};
  };
  auto info = internal::BuildInfo(r, false);
  const cty::Value prior = FromJson(kOnLan, info->type);
  constexpr const char* kRenamedRoot =
      R"({"network_name":"lan2","size":1,"nic":[{"network_name":"lan"},{"network_id":"net-G"}]})";
  constexpr const char* kRenamedNic =
      R"({"network_name":"lan","size":1,"nic":[{"network_name":"lan2"},{"network_id":"net-G"}]})";
  constexpr const char* kSized =
      R"({"network_name":"lan","size":2,"nic":[{"network_name":"lan"},{"network_id":"net-G"}]})";
  constexpr const char* kUnnamed =
      R"({"size":1,"nic":[{"network_name":"lan"},{"network_id":"net-G"}]})";
  struct Case {
    const char* what;
    std::map<std::string, std::string> cloud;
    const char* config;
    const char* unknown_key;  // configured as not known yet
    const char* network_id;   // planned, "?" for unknown
    const char* network_name;
    std::vector<std::string> replace, renamed, asked;
    const char* error = "";
  };
  // clang-format off
  const Case cases[] = {
      // what, cloud, config, unknown_key, network_id, network_name, replace, renamed, asked
      {"a rename in this apply", {}, kRenamedRoot, "", "?", "lan2", {}, {"network_name"}, {"lan2"}},
      {"renamed already", {{"lan2", "net-1"}}, kRenamedRoot, "", "?", "lan2", {},
       {"network_name"}, {"lan2"}},
      {"a move", {{"lan2", "net-2"}, {"lan", "net-1"}}, kRenamedRoot, "", "?", "lan2",
       {"network_name"}, {}, {"lan2"}},
      {"a failed look-up", {{"lan2", "!"}}, kRenamedRoot, "", "", "", {}, {}, {"lan2"},
       "\"network_name\": cannot tell which object holds the name \"lan2\""},
      {"an ID not known yet", {}, kUnnamed, "network_id", "?", "?", {"network_id"}, {}, {}},
      {"a name not known yet", {}, kSized, "network_name", "?", "?", {"network_name"}, {}, {}},
      {"no name changed: no look-up", {{"lan", "!"}}, kSized, "", "net-1", "lan", {}, {}, {}},
      // In a set element without the ID it had, the old name tells the object named before.
      {"an element renamed in this apply", {{"lan", "net-1"}}, kRenamedNic, "", "net-1", "lan",
       {}, {"nic"}, {"lan2"}},
      {"an element renamed already", {{"lan2", "net-1"}}, kRenamedNic, "", "net-1", "lan", {},
       {"nic"}, {"lan2", "lan"}},
      {"an element moved", {{"lan2", "net-2"}, {"lan", "net-1"}}, kRenamedNic, "", "net-1", "lan",
       {"nic"}, {}, {"lan2", "lan"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cloud = c.cloud;
    asked.clear();
    renamed.clear();
    cty::Value config = Config(*info, c.config);
    if (*c.unknown_key) {
      config = *internal::SetAt(config, cty::Path().Attr(c.unknown_key),
                                cty::UnknownVal(cty::Type::String()));
    }
    auto res = internal::Plan(Context::Background(), info, prior,
                              ProposedNew(info->schema, prior, config), config, "", nullptr);
    EXPECT_EQ(asked, c.asked);
    if (*c.error) {
      ASSERT_TRUE(res.diags.HasError());
      EXPECT_EQ(res.diags[0].summary, c.error);
      EXPECT_EQ(res.diags[0].detail, "the describe failed");
      continue;
    }
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    EXPECT_EQ(Show(res.planned.GetAttr("network_id")),
              std::string(c.network_id) == "?" ? "?" : "\"" + std::string(c.network_id) + "\"");
    EXPECT_EQ(Show(res.planned.GetAttr("network_name")),
              std::string(c.network_name) == "?" ? "?" : "\"" + std::string(c.network_name) + "\"");
    std::vector<std::string> replace;
    for (const auto& p : res.requires_replace) replace.push_back(p.String());
    std::sort(replace.begin(), replace.end());
    EXPECT_EQ(replace, c.replace);
    EXPECT_EQ(renamed, c.renamed);
  }
}

// The ledgers of one case: this process's, and the one its applies note in: with a run's shared
// `folder`, another process's (one of the configuration of scope `elsewhere` where given), else
// this process's own. The folder is emptied when the case ends.
class CaseLedgers {
 public:
  CaseLedgers(const std::optional<std::string>& folder, const char* elsewhere)
      : folder_(folder), mine_(InFolder()), other_(InFolder()) {
    mine_.SetScope("jp-east-1 account-1");
    other_.SetScope(elsewhere != nullptr ? elsewhere : "jp-east-1 account-1");
  }
  ~CaseLedgers() {
    if (!folder_) return;
    for (const auto& e : std::filesystem::directory_iterator(*folder_)) {
      std::filesystem::remove(e.path());
    }
  }
  internal::NameLedger& mine() { return mine_; }
  internal::NameLedger& applier() { return folder_ ? other_ : mine_; }

 private:
  std::function<std::optional<std::string>()> InFolder() const {
    if (!folder_) return nullptr;
    return [f = *folder_] { return std::optional<std::string>(f); };
  }
  std::optional<std::string> folder_;
  internal::NameLedger mine_, other_;
};

// Runs `each(c, ledgers)` for every case of `cases`, with this process's ledger alone and through
// a run's shared folder (a case of another configuration, `applied_scope`, only there).
template <class Cases, class Each>
void ForEachRun(const Cases& cases, const Each& each) {
  char folder_template[] = "/tmp/name-ledger-test-XXXXXX";
  const char* made = ::mkdtemp(folder_template);
  ASSERT_NE(made, nullptr);
  const std::string folder = made;
  for (const bool shared : {false, true})
    for (const auto& c : cases) {
      if (c.applied_scope != nullptr && !shared) continue;
      SCOPED_TRACE(std::string(c.what) + (shared ? " (shared folder)" : ""));
      CaseLedgers ledgers(shared ? std::optional(folder) : std::nullopt, c.applied_scope);
      each(c, ledgers);
    }
  std::filesystem::remove_all(folder);
}

// Terraform plans each resource once more in the apply, after what it depends on is applied,
// and refuses the apply when that plan differs from the first. A name that this run's applies
// made, removed or moved is looked up as it stood before them (the ledger), so a LAN made in the
// same apply under the new name is still no holder (a rename, as the first plan said), and a LAN
// replaced under it is still the one it replaced (a move); a rename the cloud refused is no change
// of the name. The same through a run's shared folder, where another process applied the LAN;
// but not where that process works for another configuration (another account or region): its
// names are not this one's, so the cloud tells.
TEST(Plan, TheApplysOwnPlanSeesNamesAsThePlanBeforeIt) {
  std::map<std::string, std::string> cloud;  // name -> the LAN holding it now
  std::vector<std::string> asked;
  Resource r = RenamableResource(true);
  r.schema.at("network_name").neighbour.held_by =
      [&](const Context&, std::string_view name,
          const Meta&) -> std::expected<std::optional<std::string>, std::string> {
    asked.emplace_back(name);
    const auto it = cloud.find(std::string(name));
    if (it == cloud.end()) return std::nullopt;
    return it->second;
  };
  r.schema.at("network_name").neighbour.type = "lan";
  auto info = internal::BuildInfo(r, false);
  Resource lan;
  Schema lan_name = String();
  lan_name.optional = true;
  lan.schema = {{"name", lan_name}};
  lan.name_attribute = "name";
  auto lan_info = internal::BuildInfo(lan, false);
  const auto lan_at = [&](const char* id, const char* name) {
    if (id == nullptr) return cty::NullVal(lan_info->type);
    return FromJson(std::string(R"({"id":")") + id + R"(","name":")" + name + R"("})",
                    lan_info->type);
  };
  const cty::Value prior = FromJson(kOnLan, info->type);
  struct Applied {
    const char* type;
    const char *prior_id, *prior_name, *after_id, *after_name;  // null ID: no object
    bool refused = false;  // the apply failed and the object stayed as it was
  };
  struct Case {
    const char* what;
    std::vector<Applied> applied;
    std::map<std::string, std::string> cloud;
    bool move;
    std::vector<std::string> asked;
    // The scope of the configuration whose applies these were (shared only; null: this one's).
    const char* applied_scope = nullptr;
  };
  // clang-format off
  const Case cases[] = {
      {"nothing applied: the cloud tells", {}, {{"lan2", "net-2"}}, true, {"lan2"}},
      {"made in this apply under the name", {{"lan", nullptr, "", "net-9", "lan2"}},
       {{"lan2", "net-9"}}, false, {}},
      {"replaced in this apply under the name",
       {{"lan", "net-2", "lan2", nullptr, ""}, {"lan", nullptr, "", "net-3", "lan2"}},
       {{"lan2", "net-3"}}, true, {}},
      {"renamed to it in this apply", {{"lan", "net-1", "lan", "net-1", "lan2"}},
       {{"lan2", "net-1"}}, false, {}},
      {"another type's name", {{"router", nullptr, "", "rtr-1", "lan2"}}, {{"lan2", "net-2"}},
       true, {"lan2"}},
      {"an apply that kept the name", {{"lan", "net-2", "lan2", "net-2", "lan2"}},
       {{"lan2", "net-2"}}, true, {"lan2"}},
      {"a rename to it that the cloud refused", {{"lan", "net-1", "lan", "net-1", "lan2", true}},
       {{"lan2", "net-2"}}, true, {"lan2"}},
      {"a create under it that failed", {{"lan", nullptr, "", "net-9", "lan2", true}},
       {{"lan2", "net-2"}}, true, {"lan2"}},
      {"renamed to it in another region", {{"lan", "net-1", "lan", "net-1", "lan2"}},
       {{"lan2", "net-2"}}, true, {"lan2"}, "jp-west-1 account-1"},
      {"made under it in another region", {{"lan", nullptr, "", "net-9", "lan2"}},
       {{"lan2", "net-2"}}, true, {"lan2"}, "jp-west-1 account-1"},
      {"renamed to it under another access key", {{"lan", "net-1", "lan", "net-1", "lan2"}},
       {{"lan2", "net-2"}}, true, {"lan2"}, "jp-east-1 account-2"},
      {"made under it under another access key", {{"lan", nullptr, "", "net-9", "lan2"}},
       {{"lan2", "net-2"}}, true, {"lan2"}, "jp-east-1 account-2"},
  };
  // clang-format on
  // Where the run shares a folder, another process's ledger applied the LAN.
  ForEachRun(cases, [&](const Case& c, CaseLedgers& ledgers) {
    internal::NameLedger& ledger = ledgers.mine();
    internal::NameLedger& applied = ledgers.applier();
    for (const Applied& a : c.applied) {
      const cty::Value before = lan_at(a.prior_id, a.prior_name);
      const auto noted = applied.Expect(a.type, lan, before, lan_at(a.after_id, a.after_name));
      applied.Settle(noted, a.type, lan, before,
                     a.refused ? before : lan_at(a.after_id, a.after_name));
    }
    cloud = c.cloud;
    asked.clear();
    const cty::Value config = Config(*info, R"({"network_name":"lan2","size":1,
        "nic":[{"network_name":"lan"},{"network_id":"net-G"}]})");
    auto res =
        internal::Plan(Context::Background(), info, prior, ProposedNew(info->schema, prior, config),
                       config, "", nullptr, &ledger);
    ASSERT_FALSE(res.diags.HasError()) << res.diags[0].summary;
    std::vector<std::string> replace;
    for (const auto& p : res.requires_replace) replace.push_back(p.String());
    EXPECT_EQ(replace,
              c.move ? std::vector<std::string>{"network_name"} : std::vector<std::string>{});
    EXPECT_EQ(asked, c.asked);
  });
}

// What others name an object by follows it through a rename of this run: the ledger notes where
// the object that held a name when the run began went (its name attribute, else its ID
// attribute), from before the request is sent until the apply shows it did not come about. The
// same through a run's shared folder, but never across configurations.
TEST(NameLedger, FollowsARenameOfThisRunToWhereItWent) {
  Resource group;
  Schema group_name = String();
  group_name.required = true;
  group.schema = {{"group_name", group_name}};
  group.id_attribute = "group_name";  // the name is its ID
  auto group_info = internal::BuildInfo(group, false);
  const auto group_at = [&](const char* name) {
    if (name == nullptr) return cty::NullVal(group_info->type);
    return FromJson(std::string(R"({"id":")") + name + R"(","group_name":")" + name + R"("})",
                    group_info->type);
  };
  struct Applied {
    const char* type;
    const char *prior, *after;  // null: no object
    enum { kDone, kRefused, kUnderWay, kAnswerLost } outcome = kDone;
  };
  struct Case {
    const char* what;
    std::vector<Applied> applied;
    std::map<std::string, std::optional<std::string>> asked;  // name -> where it went
    const char* applied_scope = nullptr;                      // as in the case above
  };
  const auto none = std::optional<std::string>();
  // clang-format off
  const Case cases[] = {
      {"renamed", {{"group", "app1", "app2"}}, {{"app1", "app2"}, {"app2", none}}},
      {"a rename under way", {{"group", "app1", "app2", Applied::kUnderWay}},
       {{"app1", "app2"}}},
      {"a rename the cloud refused", {{"group", "app1", "app2", Applied::kRefused}},
       {{"app1", none}}},
      {"a rename whose answer was lost", {{"group", "app1", "app2", Applied::kAnswerLost}},
       {{"app1", "app2"}}},
      {"made and deleted", {{"group", nullptr, "app1"}, {"group", "web", nullptr}},
       {{"app1", none}, {"web", none}}},
      {"another type's rename", {{"router", "app1", "app2"}}, {{"app1", none}}},
      {"another object renamed into the freed name",
       {{"group", "app1", "app2"}, {"group", "web", "app1"}},
       {{"app1", "app2"}, {"web", "app1"}}},
      {"renamed in another region", {{"group", "app1", "app2"}}, {{"app1", none}},
       "jp-west-1 account-1"},
      {"renamed under another access key", {{"group", "app1", "app2"}}, {{"app1", none}},
       "jp-east-1 account-2"},
  };
  // clang-format on
  ForEachRun(cases, [&](const Case& c, CaseLedgers& ledgers) {
    internal::NameLedger& applied = ledgers.applier();
    for (const Applied& a : c.applied) {
      const cty::Value before = group_at(a.prior);
      const auto noted = applied.Expect(a.type, group, before, group_at(a.after));
      if (a.outcome == Applied::kUnderWay) continue;
      // A lost answer keeps the state as it was and notes where the object may be now.
      const bool lost = a.outcome == Applied::kAnswerLost;
      applied.Settle(noted, a.type, group, before,
                     a.outcome == Applied::kDone ? group_at(a.after) : before,
                     lost ? internal::NameLedger::Moved{{"group_name", a.after}}
                          : internal::NameLedger::Moved{});
    }
    for (const auto& [name, went] : c.asked) {
      const auto path = ledgers.mine().Path("group", name, internal::Moment{}).hops;
      EXPECT_EQ(path.size() > 1 ? std::optional(path[1].name) : std::nullopt, went) << name;
    }
  });
}

TEST(Validate, RefusesComputedOnlyValuesAndNeverQuotesASecret) {
  Resource r = RulesResource();
  Schema secret = String();
  secret.optional = secret.sensitive = true;
  secret.validate_func = All({StringLenBetween(1, 8), StringMatch("^[a-z]+$")});
  r.schema.emplace("secret", secret);
  Schema keys = ListOf(String());
  keys.optional = keys.sensitive = true;
  keys.elem = std::make_shared<const Schema>(
      Schema{.type = ValueType::kString, .validate_func = StringLenBetween(1, 4)});
  r.schema.emplace("keys", keys);
  Schema plain = String();
  plain.optional = true;
  plain.validate_func = StringLenBetween(1, 2);
  r.schema.emplace("plain", plain);
  Resource listener;
  Schema version = String();
  version.computed = true;
  listener.schema = {{"ip_version", version}};
  Schema listeners = ListOfBlocks(listener);
  listeners.optional = true;
  r.schema.emplace("listener", listeners);
  auto info = internal::BuildInfo(r, false);
  struct Case {
    const char* config;
    std::vector<std::string> want;  // "path: summary | detail"
  };
  const Case cases[] = {
      {R"({"password":"p","dns":"x"})",
       {"dns: Value for unconfigurable attribute | Can't configure a value for \"dns\": its value "
        "will be decided automatically based on the result of applying this configuration."}},
      {R"({"password":"p","listener":[{"ip_version":"ipv4"}]})",
       {"listener.0.ip_version: Value for unconfigurable attribute | Can't configure a value for "
        "\"listener.0.ip_version\": its value will be decided automatically based on the result "
        "of applying this configuration."}},
      {R"({"password":"p","secret":"SECRETPW9"})",
       {"secret: expected length of secret to be in the range (1 - 8), got (sensitive value of "
        "length 9) | ",
        "secret: expected value of secret to match regular expression \"^[a-z]+$\", got "
        "(sensitive value of length 9) | "}},
      {R"({"password":"p","keys":["ok","abcde"]})",
       {"keys.1: expected length of keys.1 to be in the range (1 - 4), got (sensitive value of "
        "length 5) | "}},
      {R"({"password":"p","secret":"s3cr3t"})",
       {"secret: expected value of secret to match regular expression \"^[a-z]+$\", got "
        "(sensitive value of length 6) | "}},
      {R"({"password":"p","plain":"abc"})",
       {"plain: expected length of plain to be in the range (1 - 2), got abc | "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    std::vector<std::string> got;
    for (const auto& d : internal::Validate(info->schema, Config(*info, c.config), false)) {
      got.push_back(d.attribute_path.String() + ": " + d.summary + " | " + d.detail);
    }
    EXPECT_THAT(got, ::testing::ElementsAreArray(c.want));
  }
  // A computed-only value that is not known yet is refused as well.
  cty::Value unknown =
      *internal::SetAt(Config(*info, R"({"password":"p"})"), cty::Path().Attr("dns"),
                       cty::UnknownVal(cty::Type::String()));
  EXPECT_EQ(internal::Validate(info->schema, unknown, false).size(), 1u);
}

// A validator marks where the value stands in its message: a secret is shown there by its length
// and nowhere else, so a refused "32" leaves the range "(6 - 32)" as written and the message for
// one secret reads exactly like the one for another of its length. An integer attribute given a
// fraction is told that a whole number is expected.
TEST(Validate, ShowsASecretOnlyWhereItsValueStands) {
  Resource r;
  Schema pin = String();
  pin.optional = pin.sensitive = true;
  pin.validate_func = All({StringLenBetween(6, 32), StringMatch("^[0-9a-zA-Z]+$")});
  Schema plain = String();
  plain.optional = true;
  plain.validate_func = StringLenBetween(6, 32);
  Schema count = Int();
  count.optional = true;
  count.validate_func = IntBetween(1, 10);
  Schema code = Int();
  code.optional = code.sensitive = true;
  r.schema = {{"pin", pin}, {"plain", plain}, {"count", count}, {"code", code}};
  auto info = internal::BuildInfo(r, false);
  const auto errors = [&](const char* config) {
    std::vector<std::string> got;
    for (const auto& d : internal::Validate(info->schema, Config(*info, config), false)) {
      got.push_back(d.attribute_path.String() + ": " + d.summary);
    }
    return got;
  };
  const struct {
    const char* config;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"pin":"32"})",
       {"pin: expected length of pin to be in the range (6 - 32), got (sensitive value of length "
        "2)"}},
      {R"({"pin":"a-"})",
       {"pin: expected length of pin to be in the range (6 - 32), got (sensitive value of length "
        "2)",
        "pin: expected value of pin to match regular expression \"^[0-9a-zA-Z]+$\", got "
        "(sensitive value of length 2)"}},
      {R"({"plain":"32"})",
       {"plain: expected length of plain to be in the range (6 - 32), got 32"}},
      {R"({"count":2.5})", {"count: expected count to be a whole number, got 2.5"}},
      {R"({"count":12})", {"count: expected count to be in the range (1 - 10), got 12"}},
      {R"({"code":0.5})",
       {"code: expected code to be a whole number, got (sensitive value of length 3)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_THAT(errors(c.config), ::testing::ElementsAreArray(c.want));
  }
  // Two secrets of one length: one message.
  EXPECT_EQ(errors(R"({"pin":"pw"})"), errors(R"({"pin":"32"})"));
  EXPECT_EQ(errors(R"({"pin":"(6"})"), errors(R"({"pin":"##"})"));
}

// A value place holds the shown text and the value's length: a value of any content (the mark
// itself, quotes, several characters in one) comes out whole, or as its length alone.
TEST(ShowValuePlaces, WritesTheValueOrItsLengthOnly) {
  const std::string odd =
      "a\x1e"
      "2:9:b";  // looks like a mark inside the value
  const struct {
    std::string message;
    const char* shown;
    const char* secret;
  } cases[] = {
      {"got " + ValuePlace("hunter2"), "got hunter2", "got (sensitive value of length 7)"},
      {ValuePlace("a\"b", Quote("a\"b")) + " is bad", "\"a\\\"b\" is bad",
       "(sensitive value of length 3) is bad"},
      {"in (6 - 32), got " + ValuePlace("32"), "in (6 - 32), got 32",
       "in (6 - 32), got (sensitive value of length 2)"},
      {"got " + ValuePlace("\u3042\u3042") + " and " + ValuePlace("x"), "got \u3042\u3042 and x",
       "got (sensitive value of length 2) and (sensitive value of length 1)"},
      {"got " + ValuePlace(odd) + ".",
       "got a\x1e"
       "2:9:b.",
       "got (sensitive value of length 7)."},
      {"no place", "no place", "no place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_TRUE(HasValuePlace(c.message) || c.message == "no place");
    EXPECT_EQ(ShowValuePlaces(c.message, false), c.shown);
    EXPECT_EQ(ShowValuePlaces(c.message, true), c.secret);
  }
  // A mark no validator wrote shows nothing after it for a secret.
  EXPECT_EQ(ShowValuePlaces("got \x1e"
                            "9:99:ab",
                            true),
            "got ");
}

}  // namespace plan_test
}  // namespace skelvane::schema
