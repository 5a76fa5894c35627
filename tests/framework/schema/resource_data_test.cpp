// ResourceData reads and writes, and typed sets.
#include "framework/schema/resource_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/framework/schema/fixture.h"

namespace skelvane::schema {
namespace resource_data_test {

using testing::FromJson;
using testing::Show;

// The tests read this state through its gaps as much as its values: region, arn and lower are
// absent and the second disk has no serial, so reads of those must cope with null attributes.
constexpr const char* kState =
    R"({"id":"i-1","name":"a","size":20,"tags":{"env":"prod"},
        "disk":[{"size":1,"kind":"ssd","serial":"s1"},{"size":2,"kind":"hdd"}],
        "rule":[{"port":80,"proto":"tcp"}]})";

TEST(ResourceData, GetReadsZeroValuesAndNestedKeys) {
  const Resource r = testing::FixtureResource();
  auto info = internal::BuildInfo(r, true);
  ResourceData d(info, FromJson(kState, info->type));
  EXPECT_EQ(d.Id(), "i-1");
  struct Case {
    const char* key;
    const char* want;
    bool set;
  };
  // Each key is read through GetOk, which returns the value and whether it is set. A missing map
  // key, a null nested attribute and an absent top-level string all read as "" with set false, so
  // callers never meet a null here. For "disk.1" the whole object is read, and its null serial is
  // left out of the shown text: {kind="hdd" size=2}.
  for (const Case& c : std::vector<Case>{
           {"name", R"("a")", true},
           {"region", R"("")", false},
           {"size", "20", true},
           {"tags", R"({env="prod"})", true},
           {"tags.env", R"("prod")", true},
           {"tags.none", R"("")", false},
           {"disk.0.serial", R"("s1")", true},
           {"disk.1.serial", R"("")", false},
           {"disk.1", R"({kind="hdd" size=2})", true},
           {"rule", R"([{port=80 proto="tcp"}])", true},
           {"lower", R"("")", false},
       }) {
    SCOPED_TRACE(c.key);
    auto [v, set] = d.GetOk(c.key);
    EXPECT_EQ(Show(v), c.want);
    EXPECT_EQ(set, c.set);
  }
  // List positions in a key count from zero, so this is the second disk, the one of size 2.
  EXPECT_EQ(d.GetInt("disk.1.size"), 2);
  EXPECT_EQ(d.GetString("tags.env"), "prod");
  EXPECT_THAT(d.GetStringMap("tags"), ::testing::ElementsAre(::testing::Pair("env", "prod")));
  EXPECT_EQ(d.GetList("disk").size(), 2u);
  // An element taken from the list view of the rules must be found again in the set view of the
  // same key, so both views have to yield equal elements.
  EXPECT_TRUE(d.GetSet("rule").Contains(d.GetList("rule")[0]));
}

TEST(ResourceData, SetConvertsAndRejects) {
  const Resource r = testing::FixtureResource();
  auto info = internal::BuildInfo(r, true);
  // With a null prior state and no plan, whatever State returns at the end comes from the writes
  // below.
  ResourceData d(info, cty::NullVal(info->type));
  EXPECT_TRUE(d.Set("name", "x").has_value());
  EXPECT_TRUE(d.Set("size", std::string("42")).has_value());  // numeric text into an int
  EXPECT_TRUE(d.Set("tags", std::map<std::string, std::string>{{"a", "1"}}).has_value());
  // Objects may leave attributes out; the rest become null.
  EXPECT_TRUE(
      d.Set("disk", cty::TupleVal({cty::ObjectVal({{"size", cty::NumberIntVal(3)}})})).has_value());
  // This write needs the one before it: the list must already hold element 0. It changes kind
  // alone and keeps the size of 3, as the final state shows.
  EXPECT_TRUE(d.Set("disk.0.kind", "nvme").has_value());
  struct Bad {
    const char* key;
    cty::Value v;
  };
  // The rejected writes are an undeclared key, text that is no number, a fraction for an int, a
  // string for a list, an undeclared attribute inside an element, an index past the single disk,
  // and a step into a plain string.
  for (const Bad& b : std::vector<Bad>{
           {"nope", cty::StringVal("x")},
           {"size", cty::StringVal("ten")},
           {"size", cty::NumberFloatVal(1.5)},
           {"disk", cty::StringVal("x")},
           {"disk", cty::TupleVal({cty::ObjectVal({{"color", cty::StringVal("red")}})})},
           {"disk.5.kind", cty::StringVal("x")},
           {"name.x", cty::StringVal("x")},
       }) {
    SCOPED_TRACE(b.key);
    EXPECT_FALSE(d.Set(b.key, b.v).has_value());
  }
  EXPECT_TRUE(d.State().IsNull());  // no ID yet
  // The ID is what turns the writes into a state. The text compared next also proves that the
  // rejected writes left nothing behind: size is still 42 and there is still one disk.
  d.SetId("i-2");
  EXPECT_EQ(Show(d.State()),
            R"({disk=[{kind="nvme" size=3}] id="i-2" name="x" size=42 tags={a="1"}})");
}

TEST(ResourceData, ChangesCompareStateWithPlan) {
  const Resource r = testing::FixtureResource();
  auto info = internal::BuildInfo(r, true);
  cty::Value state = FromJson(kState, info->type);
  // SetAt hands back a changed value and leaves its input alone, so state keeps the size 20 while
  // planned holds 30. GetChange below depends on the two staying apart.
  cty::Value planned = *internal::SetAt(state, cty::Path().Attr("size"), cty::NumberIntVal(30));
  planned =
      *internal::SetAt(planned, cty::Path().Attr("arn"), cty::UnknownVal(cty::Type::String()));
  ResourceData d(info, state, planned);
  EXPECT_TRUE(d.HasChange("size"));
  // The state has no arn and the plan has an unknown one; null against unknown counts as a change,
  // though the final value isn't known yet.
  EXPECT_TRUE(d.HasChange("arn"));
  EXPECT_FALSE(d.HasChange("name"));
  // One changed key is enough: name is equal on both sides, but size went from 20 to 30.
  EXPECT_TRUE(d.HasChanges("name", "size"));
  EXPECT_FALSE(d.HasChanges("name", "tags"));
  auto [o, n] = d.GetChange("size");
  EXPECT_EQ(Show(o), "20");
  EXPECT_EQ(Show(n), "30");
  // A write is what reads see, but not a change.
  (void)d.Set("name", "z");
  EXPECT_EQ(d.GetString("name"), "z");
  EXPECT_FALSE(d.HasChange("name"));

  // On create everything set counts as changed; "" and unset are the same.
  ResourceData fresh(info, cty::NullVal(info->type),
                     FromJson(R"({"name":"a","lower":""})", info->type));
  EXPECT_TRUE(fresh.HasChange("name"));
  EXPECT_FALSE(fresh.HasChange("lower"));
  // Without a prior state the old side of an int reads as its zero value, not as null.
  EXPECT_EQ(Show(fresh.GetChange("size").first), "0");
}

// A plan that leaves the ID to the apply keeps the stored ID for the callbacks to address the
// object with; on create there is none.
TEST(ResourceData, UnknownPlannedIdReadsTheStoredOne) {
  const Resource r = testing::FixtureResource();
  auto info = internal::BuildInfo(r, true);
  cty::Value state = FromJson(kState, info->type);
  const cty::Value unknown_id =
      *internal::SetAt(state, cty::Path().Attr("id"), cty::UnknownVal(cty::Type::String()));
  EXPECT_EQ(ResourceData(info, state, unknown_id).Id(), "i-1");
  EXPECT_EQ(ResourceData(info, cty::NullVal(info->type), unknown_id).Id(), "");
}

TEST(TypedSet, AlgebraInStableOrder) {
  auto v = [](int i) { return cty::NumberIntVal(i); };
  Set a(HashValue), b(HashValue);
  for (int i : {5, 1, 3}) a.Add(v(i));
  for (int i : {3, 4, 5}) b.Add(v(i));
  // The set's own order need not be numeric, so the texts are sorted before they are compared. The
  // three operations are checked by content here, and the order itself by HashCodes further down.
  auto show = [](const Set& s) {
    std::vector<std::string> out;
    for (const auto& e : s.List()) out.push_back(Show(e));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_THAT(show(a.Union(b)), ::testing::ElementsAre("1", "3", "4", "5"));
  EXPECT_THAT(show(a.Difference(b)), ::testing::ElementsAre("1"));
  EXPECT_THAT(show(a.Intersection(b)), ::testing::ElementsAre("3", "5"));
  // The order depends on the elements only, not on how they were added.
  Set c(HashValue);
  for (int i : {3, 5, 1}) c.Add(v(i));
  EXPECT_EQ(c.HashCodes(), a.HashCodes());
  // A resource hash ignores what the cloud computes.
  const Resource r = testing::FixtureResource();
  auto rule = r.schema.at("rule");
  SetHashFunc h = SetHashFor(rule);
  // The two elements differ in rid alone, so equal hashes mean that rid is left out. If it
  // counted, a rule known before its rid exists would not match the same rule read back later.
  auto elem = [&](const char* rid) {
    return cty::ObjectVal(
        {{"port", v(80)}, {"proto", cty::StringVal("tcp")}, {"rid", cty::StringVal(rid)}});
  };
  EXPECT_EQ(h(elem("r1")), h(elem("r2")));
  // Only repeatability is checked: equal text gives an equal code, whatever that code is.
  EXPECT_EQ(HashString("abc"), HashString("abc"));
}

}  // namespace resource_data_test
}  // namespace skelvane::schema
