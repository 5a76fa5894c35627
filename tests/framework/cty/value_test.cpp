/*
 * Tests the type and value model that the codecs build on: types, values, refinements, paths and
 * the functions that walk or rebuild a value. Object types sort their attributes and sets sort and
 * merge their elements when built, and the equality, printing and path expectations rely on that
 * order. Two kinds of equality run through the tests, Equals, which ignores refinements, and
 * RawEquals, which does not. Paths tie the rest together, since lookup, conformance errors and the
 * transform callbacks all name a place inside a value by its path.
 */
#include "framework/cty/value.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "tests/framework/cty/num.h"

namespace skelvane::cty {
namespace value_test {

// Sets the prefix and nothing else. Tests that also need to rule out null set not_null themselves.
Refinements Prefix(std::string p) {
  Refinements r;
  r.string_prefix = std::move(p);
  return r;
}

TEST(TypeTest, FriendlyNamesAndStructuralEquality) {
  EXPECT_EQ(Type::List(Type::Map(Type::Number())).FriendlyName(), "list of map of number");
  EXPECT_EQ(Type::Set(Type::Object({})).FriendlyName(), "set of object");
  EXPECT_EQ(Type::Tuple({Type::String()}).FriendlyName(), "tuple");
  // A default-constructed Type is the dynamic type, which is why NullVal(Type()) below means a
  // null of no particular type.
  EXPECT_EQ(Type().FriendlyName(), "dynamic");

  Type a = Type::Object({{"b", Type::Bool()}, {"a", Type::String()}});
  Type b = Type::Object({{"a", Type::String()}, {"b", Type::Number()}, {"b", Type::Bool()}});
  EXPECT_EQ(a, b);  // order-free; a repeated name keeps the last type
  EXPECT_EQ(a.Hash(), b.Hash());
  // Attributes come out sorted by name although "b" was given first. Code that passes attribute
  // values by position depends on this order.
  EXPECT_EQ(a.Attributes()[0].name, "a");
  EXPECT_NE(a, Type::Object({{"a", Type::String()}}));
  EXPECT_NE(Type::List(Type::String()), Type::Set(Type::String()));
  // The search goes through nested types: here the dynamic sits in a tuple inside a map.
  EXPECT_TRUE(Type::Map(Type::Tuple({Type::Dynamic()})).HasDynamic());
  EXPECT_FALSE(a.HasDynamic());
}

TEST(ValueTest, Equality) {
  Type obj = Type::Object({{"a", Type::Number()}});
  // equals and raw_equals differ in just the two cases with refinements, one at the top and one
  // inside a list. An unknown is not equal to a known value, not even to an empty string, but a
  // typed null equals a dynamic null.
  struct Case {
    const char* name;
    Value a, b;
    bool equals, raw_equals;
  } cases[] = {
      {"numbers numerically", NumberIntVal(1), Num("1.0"), true, true},
      {"float and decimal", NumberFloatVal(0.1), Num("0.1"), true, true},
      {"strings", StringVal("a"), StringVal("b"), false, false},
      {"null matches dynamic null", NullVal(Type::String()), NullVal(Type()), true, true},
      {"nulls of other types", NullVal(Type::String()), NullVal(Type::Number()), false, false},
      {"null vs known", NullVal(Type::String()), StringVal(""), false, false},
      {"unknown refinements", UnknownVal(Type::String()), UnknownVal(Type::String(), Prefix("x")),
       true, false},
      {"unknown vs known", UnknownVal(Type::String()), StringVal(""), false, false},
      {"sets ignore order and repeats", SetVal({NumberIntVal(1), NumberIntVal(2)}),
       SetVal({NumberIntVal(2), Num("1.0"), NumberIntVal(2)}), true, true},
      {"lists keep order", ListVal({NumberIntVal(1), NumberIntVal(2)}),
       ListVal({NumberIntVal(2), NumberIntVal(1)}), false, false},
      {"list vs tuple", ListVal({StringVal("x")}), TupleVal({StringVal("x")}), false, false},
      {"maps by key", MapVal({{"k", StringVal("v")}}), MapVal({{"k", StringVal("v")}}), true, true},
      {"maps differ in key", MapVal({{"k", StringVal("v")}}), MapVal({{"j", StringVal("v")}}),
       false, false},
      {"objects deep", ObjectVal({{"a", NumberIntVal(5)}}), ObjectVal(obj, {Num("5.00")}), true,
       true},
      {"nested unknown refinements", ListVal({UnknownVal(Type::String(), Prefix("p"))}),
       ListVal({UnknownVal(Type::String())}), true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Equals(c.b), c.equals) << c.name;
    // Checks symmetry, so the operand holding the refinements or the dynamic null may be on either
    // side.
    EXPECT_EQ(c.b.Equals(c.a), c.equals) << c.name;
    EXPECT_EQ(c.a.RawEquals(c.b), c.raw_equals) << c.name;
    // Equal values must share a hash if they are to work as keys. The check is limited to wholly
    // known values, so nothing is demanded here of unknowns that differ only in their refinements.
    if (c.equals && c.a.IsWhollyKnown()) {
      EXPECT_EQ(c.a.Hash(), c.b.Hash()) << c.name;
    }
  }
}

TEST(ValueTest, SetsAreCanonical) {
  // Five elements go in and three remain: the second "b" and the second null merge, and the null
  // sorts before the strings.
  Value s = SetVal({StringVal("b"), StringVal("a"), StringVal("b"), NullVal(Type::String()),
                    NullVal(Type::String())});
  ASSERT_EQ(s.Length(), 3u);
  EXPECT_TRUE(s.Elements()[0].IsNull());
  EXPECT_EQ(s.Elements()[1].AsString(), "a");
  EXPECT_EQ(s.Elements()[2].AsString(), "b");

  // Unknown elements may turn out to be anything, so none of them collapses.
  Value u = SetVal({UnknownVal(Type::String()), UnknownVal(Type::String()), StringVal("a")});
  EXPECT_EQ(u.Length(), 3u);
  EXPECT_TRUE(u.ContainsUnknown());
  // The same holds when the unknown is buried in an object: the two objects look identical, but
  // their ids may turn out different, so both stay.
  Value objs = SetVal({ObjectVal({{"id", UnknownVal(Type::String())}}),
                       ObjectVal({{"id", UnknownVal(Type::String())}})});
  EXPECT_EQ(objs.Length(), 2u);

  // With no element to take a type from, the element type must be given explicitly.
  EXPECT_EQ(SetValEmpty(Type::Number()).type(), Type::Set(Type::Number()));
  EXPECT_EQ(SetValEmpty(Type::Number()).Length(), 0u);
}

TEST(ValueTest, KnownnessAndRefinements) {
  Refinements r = Prefix("pre-");
  r.not_null = true;
  Value v = ObjectVal({{"list", ListVal({StringVal("x"), UnknownVal(Type::String(), r)})},
                       {"set", SetVal({UnknownVal(Type::String(), r)})},
                       {"n", NumberIntVal(3)}});
  EXPECT_FALSE(v.IsWhollyKnown());
  // IsKnown looks at the value itself and is true for this object, while IsWhollyKnown also looks
  // at the nested values and finds the unknown strings.
  EXPECT_TRUE(v.IsKnown());
  EXPECT_TRUE(v.GetAttr("n").IsWhollyKnown());
  EXPECT_EQ(v.GetAttr("list").Index(1).refinements(), r);

  // Stripping returns a new value and leaves v as it was, which the two comparisons below rely on:
  // equal apart from refinements, but not raw equal.
  Value stripped = v.StripRefinements();
  EXPECT_TRUE(stripped.GetAttr("list").Index(1).refinements().empty());
  EXPECT_TRUE(stripped.GetAttr("set").Index(0).refinements().empty());
  EXPECT_TRUE(stripped.Equals(v));
  EXPECT_FALSE(stripped.RawEquals(v));
  EXPECT_TRUE(NumberIntVal(1).StripRefinements().RawEquals(NumberIntVal(1)));
}

TEST(ValueTest, RefinementsAdmit) {
  Refinements prefix = Prefix("pre-");
  prefix.not_null = true;
  Refinements range;
  // The range is 1 <= n < 10, so 1 and 9.999 are admitted while 10 and 0.5 are not.
  range.lower = Refinements::Bound{Number::FromInt64(1), true};
  range.upper = Refinements::Bound{Number::FromInt64(10), false};
  Refinements length;
  // Lengths are counted after a set has merged its repeats: two copies of "a" make a set of length
  // 1, which fits 1 to 2. Three map entries do not fit.
  length.length_min = 1;
  length.length_max = 2;
  struct Case {
    // Held by reference, so the refinements declared above must outlive the table. Null is refused
    // only where not_null is set, as the range cases show by admitting it. An unknown is admitted
    // because it may still turn out to fit.
    const Refinements& r;
    Value v;
    bool admits;
  } cases[] = {
      {prefix, StringVal("pre-x"), true},
      {prefix, StringVal("pr"), false},
      {prefix, NullVal(Type::String()), false},
      {prefix, UnknownVal(Type::String()), true},
      {range, NumberIntVal(1), true},
      {range, Num("9.999"), true},
      {range, NumberIntVal(10), false},
      {range, Num("0.5"), false},
      {range, NullVal(Type::Number()), true},
      {length, ListValEmpty(Type::String()), false},
      {length, SetVal({StringVal("a"), StringVal("a")}), true},
      {length, MapVal({{"a", BoolVal(true)}, {"b", BoolVal(true)}, {"c", BoolVal(true)}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.r.Admits(c.v), c.admits) << DebugString(c.v);
}

TEST(ValueTest, CheckedAccess) {
  EXPECT_EQ(NumberIntVal(-7).AsInt64().value_or(0), -7);
  EXPECT_EQ(Num("2.5").AsDouble().value_or(0), 2.5);
  // One value for each reason to refuse: unknown, null, a string that merely looks like a number,
  // a fraction, and an integer too large for int64.
  for (const Value& bad : {UnknownVal(Type::Number()), NullVal(Type::Number()), StringVal("1"),
                           Num("1.5"), Num("1e30")}) {
    EXPECT_FALSE(bad.AsInt64().has_value());
  }
  // Unchecked accessors on the wrong kind give empty results rather than failing.
  EXPECT_EQ(NumberIntVal(1).AsString(), "");
  EXPECT_EQ(StringVal("x").Elements().size(), 0u);
  // A missing attribute and an index past the end both read as null. Code that must tell absent
  // from null uses At instead, tested below.
  EXPECT_TRUE(StringVal("x").GetAttr("a").IsNull());
  EXPECT_TRUE(ListVal({StringVal("x")}).Index(5).IsNull());
  // A Number cannot hold NaN, so the constructor falls back to a null value.
  EXPECT_TRUE(NumberFloatVal(std::nan("")).IsNull());
}

TEST(ValueTest, DebugString) {
  Refinements r = Prefix("p");
  // Keys are given out of order and print sorted. 80.0 prints as 80 and comes before 443, since
  // sets order numbers by value, and the quote inside the map key is escaped.
  Value v = ObjectVal({{"id", UnknownVal(Type::String())},
                       {"name", UnknownVal(Type::String(), r)},
                       {"ports", SetVal({NumberIntVal(443), Num("80.0")})},
                       {"tags", MapVal({{"k\"", StringVal("v")}})},
                       {"gone", NullVal(Type::Bool())}});
  EXPECT_EQ(DebugString(v),
            R"({"gone": null, "id": <unknown>, "name": <unknown, refined>, "ports": [80, 443], )"
            R"("tags": {"k\"": "v"}})");
  // The test library prints values and types through the same readable forms, so a failed
  // comparison shows the content and not raw bytes.
  EXPECT_EQ(::testing::PrintToString(v.GetAttr("ports")), "[80, 443]");
  EXPECT_EQ(::testing::PrintToString(Type::List(Type::String())), R"(["list","string"])");
}

TEST(PathTest, UserForm) {
  Path p = Path().Attr("network_interface").Index(0).Attr("network_id");
  EXPECT_EQ(p.String(), "network_interface.0.network_id");
  EXPECT_EQ(Path().Attr("tags").Key("Name").String(), "tags.Name");
  EXPECT_EQ(Path().String(), "");
  EXPECT_TRUE(p.HasPrefix(Path().Attr("network_interface")));
  // Prefixes are compared step by step, not letter by letter: "network" is the start of the text
  // "network_interface" but is a different step.
  EXPECT_FALSE(p.HasPrefix(Path().Attr("network")));
  // A non-empty path is put before the message, separated by a colon.
  EXPECT_EQ(Error("boom", p).String(), "network_interface.0.network_id: boom");
}

TEST(ValueTest, AtTellsAbsentFromNull) {
  Type block = Type::Object({{"x", Type::String()}});
  Value v = ObjectVal({
      {"network_interface", ListVal({ObjectVal({{"network_id", StringVal("n1")}})})},
      {"tags", MapVal({{"k", StringVal("v")}})},
      {"nothing", NullVal(block)},
      {"later", UnknownVal(Type::List(Type::String()))},
      {"pair", TupleVal({StringVal("a"), NumberIntVal(1)})},
  });
  // want is ignored when present is false. Below a null object, a declared attribute is present as
  // a null of its own type, while the undeclared "y" is absent. Below an unknown list, any index
  // that is not negative may exist, so Index(3) gives an unknown string and Index(-1) gives
  // nothing.
  struct Case {
    Path path;
    bool present;
    Value want;
  } cases[] = {
      {Path().Attr("network_interface").Index(0).Attr("network_id"), true, StringVal("n1")},
      {Path().Attr("network_interface").Index(1), false, {}},
      {Path().Attr("network_interface").Index(-1), false, {}},
      {Path().Attr("network_interface").Attr("network_id"), false, {}},
      {Path().Attr("tags").Key("k"), true, StringVal("v")},
      {Path().Attr("tags").Key("zz"), false, {}},
      {Path().Attr("nothing").Attr("x"), true, NullVal(Type::String())},
      {Path().Attr("nothing").Attr("y"), false, {}},
      {Path().Attr("later").Index(3), true, UnknownVal(Type::String())},
      {Path().Attr("later").Index(-1), false, {}},
      {Path().Attr("pair").Index(1), true, NumberIntVal(1)},
      {Path().Attr("missing"), false, {}},
      {Path(), true, v},
  };
  for (const auto& c : cases) {
    auto got = v.At(c.path);
    // Must stop here on a mismatch, because got is dereferenced below.
    ASSERT_EQ(got.has_value(), c.present) << c.path.String();
    if (c.present) {
      EXPECT_TRUE(got->RawEquals(c.want)) << c.path.String();
    }
  }
}

TEST(ValueTest, CheckConforms) {
  Type t = Type::Object({{"name", Type::String()}, {"ports", Type::List(Type::Number())}});
  // Messages are compared in full here. A missing or extra attribute is reported at the path of
  // the object that should or should not have it, so those paths are empty, while a wrong element
  // is reported at its own place, ports.1. A dynamic null is accepted for a string, and an unknown
  // for a list of the right type.
  struct Case {
    Value v;
    std::string error;  // empty = conforms
    std::string path;
  } cases[] = {
      {ObjectVal({{"name", StringVal("a")}, {"ports", ListVal({NumberIntVal(1)})}}), "", ""},
      {ObjectVal({{"name", NullVal(Type())}, {"ports", UnknownVal(Type::List(Type::Number()))}}),
       "", ""},
      {NullVal(t), "", ""},
      {ObjectVal({{"name", StringVal("a")}}), "attribute \"ports\" is required", ""},
      {ObjectVal({{"name", StringVal("a")},
                  {"ports", ListValEmpty(Type::Number())},
                  {"extra", BoolVal(true)}}),
       "unsupported attribute \"extra\"", ""},
      {ObjectVal({{"name", StringVal("a")},
                  {"ports", ListVal(Type::Number(), {NumberIntVal(1), StringVal("x")})}}),
       "number required", "ports.1"},
      {StringVal("x"), "object required", ""},
  };
  for (const auto& c : cases) {
    auto r = CheckConforms(c.v, t);
    if (c.error.empty()) {
      // The streamed message is evaluated only if the check fails, so error() is not called on a
      // success.
      EXPECT_TRUE(r.has_value()) << r.error().String();
    } else {
      ASSERT_FALSE(r.has_value()) << c.error;
      EXPECT_EQ(r.error().message, c.error);
      EXPECT_EQ(r.error().path.String(), c.path);
    }
  }
  // A dynamic type accepts a value of another type, here a string.
  EXPECT_TRUE(CheckConforms(StringVal("x"), Type::Dynamic()).has_value());
}

TEST(TransformTest, RebuildsBottomUpAndStopsAtErrors) {
  Value v = ObjectVal({{"names", SetVal({StringVal("a"), StringVal("A")})},
                       {"nested", ListVal({ObjectVal({{"n", NullVal(Type::Number())}})})}});
  // Records the callback order, so the test can prove that children are visited before their
  // parents.
  std::vector<std::string> visited;
  auto upper = [&](const Path& p, const Value& x) -> std::expected<Value, Error> {
    visited.push_back(p.String());
    // Unknown and null strings have no text to change, so they are left to the final return.
    if (x.type() == Type::String() && x.IsKnown() && !x.IsNull()) {
      std::string s(x.AsString());
      // toupper is undefined for negative arguments, and char may be signed, hence the cast to
      // unsigned char first.
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return StringVal(s);
    }
    if (x.type() == Type::Number() && x.IsNull()) return NumberIntVal(0);
    return x;
  };
  auto out = Transform(v, upper);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->GetAttr("names").Length(), 1u);  // "a" and "A" became one element
  // The fallback is -1 so that a failed read cannot be mistaken for the expected 0.
  EXPECT_EQ(out->At(Path().Attr("nested").Index(0).Attr("n"))->AsInt64().value_or(-1), 0);
  EXPECT_EQ(visited.back(), "");  // the root comes last
  // Attributes are taken in name order and the deepest values first, so the first element of
  // "names" precedes the set that holds it.
  EXPECT_EQ(visited.front(), "names.0");

  // The callback receives the path of the value it is given, and its error comes back unchanged.
  // The only null in v is nested.0.n.
  auto failing = Transform(v, [](const Path& p, const Value& x) -> std::expected<Value, Error> {
    if (x.IsNull()) return std::unexpected(Error("no nulls here", p));
    return x;
  });
  ASSERT_FALSE(failing.has_value());
  EXPECT_EQ(failing.error().path.String(), "nested.0.n");

  // Pre-order: a parent's replacement is what gets descended into.
  Type elem = Type::Object({{"n", Type::Number()}});
  // "blocks" starts as null and so has no children. Only because the callback's list replaces it
  // before the descent is blocks.0.n ever visited and set to 9. A bottom-up pass would have
  // finished with the children before the list existed.
  auto pre = TransformPreOrder(ObjectVal({{"blocks", NullVal(Type::List(elem))}}),
                               [&](const Path& p, const Value& x) -> std::expected<Value, Error> {
                                 if (p.String() == "blocks")
                                   return ListVal(elem, {ObjectVal(elem, {})});
                                 if (p.String() == "blocks.0.n") return NumberIntVal(9);
                                 return x;
                               });
  ASSERT_TRUE(pre.has_value());
  EXPECT_EQ(pre->At(Path().Attr("blocks").Index(0).Attr("n"))->AsInt64().value_or(0), 9);

  size_t count = 0;
  // Returning false skips the children of the current value, not the value itself. The comma
  // expression counts first, so "nested" is included. v has seven values in all, and the two below
  // "nested" are left out.
  Walk(v, [&](const Path& p, const Value&) { return ++count, p.String() != "nested"; });
  EXPECT_EQ(count, 5u);  // root, names, its two elements, nested (children skipped)
}

}  // namespace value_test
}  // namespace skelvane::cty
