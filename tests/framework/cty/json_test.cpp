/*
 * Checks the JSON forms of types and values: type specs are parsed and printed, and values are
 * decoded against a type and encoded again. Much rests on round trips, where the decoded value
 * must be RawEquals to the first, in places through MessagePack as well. Failures are judged by a
 * piece of the message and by the path to the offending part. The last test feeds the decoder
 * truncated and randomly altered input.
 */
#include "framework/cty/json.h"

#include <gtest/gtest.h>

#include "framework/cty/msgpack.h"
#include "tests/framework/cty/num.h"

namespace skelvane::cty {
namespace json_test {

// Each good spec must be printed back byte for byte, so they are written the way TypeJson prints:
// no spaces, attributes sorted by name, and the names of optional attributes as a third element
// only if there are some.
TEST(TypeJsonTest, RoundTripsAndRejectsBadSpecs) {
  for (std::string_view spec : {
           R"("string")",
           R"("dynamic")",
           R"(["list","number"])",
           R"(["set",["map","bool"]])",
           R"(["object",{}])",
           R"(["object",{"a":"string","b":["set","bool"],"c\"q":"number"}])",
           R"(["object",{"a":"string","b":"number"},["b"]])",
           R"(["tuple",["string","dynamic"]])",
           R"(["tuple",[]])",
       }) {
    auto t = ParseTypeJson(spec);
    ASSERT_TRUE(t.has_value()) << spec << ": " << t.error().message;
    EXPECT_EQ(TypeJson(*t), spec);
  }
  // Spaces are accepted and order is not kept: b before a comes back as a before b.
  auto pretty = ParseTypeJson(" [ \"object\" , { \"b\" : \"number\", \"a\" : \"bool\" } ] ");
  ASSERT_TRUE(pretty.has_value());
  EXPECT_EQ(TypeJson(*pretty), R"(["object",{"a":"bool","b":"number"}])");

  // The first ten are sound JSON of the wrong shape, such as an optional name that is no attribute
  // or a name given twice. The last three are broken as text: empty, followed by a stray x, and
  // cut off.
  for (std::string_view bad : {
           R"("foo")",
           R"(["list"])",
           R"(["list","string","x"])",
           R"([1,2])",
           R"({})",
           R"(["object",{"a":"string"},["b"]])",
           R"(["object",{"a":"string","a":"bool"}])",
           R"(["object",["a"]])",
           R"(["tuple","string"])",
           R"(["thing","string"])",
           "",
           R"(["list","string"] x)",
           "[\"list\",",
       }) {
    EXPECT_FALSE(ParseTypeJson(bad).has_value()) << bad;
  }
}

// Inputs that took minutes while each name was compared with every earlier one.
TEST(TypeJsonTest, ObjectOfManyAttributesIsCheckedInLinearTime) {
  // Comparing each name with all earlier ones would take about 20 billion comparisons at this
  // size. No time is measured, so a quadratic check shows as a test that hardly ends.
  constexpr int kAttributes = 200'000;
  std::string attrs, names;
  for (int i = 0; i < kAttributes; ++i) {
    const std::string name = "\"a" + std::to_string(i) + "\"";
    attrs += (i ? "," : "") + name + ":\"string\"";
    names += (i ? "," : "") + name;
  }
  auto t = ParseTypeJson("[\"object\",{" + attrs + "},[" + names + "]]");
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(t->Attributes().size(), std::size_t{kAttributes});
  EXPECT_EQ(t->OptionalAttributes().size(), std::size_t{kAttributes});

  // The repeated a17 and the unknown b come after all the other names, so both errors must be
  // found with the full set in place.
  auto dup = ParseTypeJson("[\"object\",{" + attrs + ",\"a17\":\"bool\"}]");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().message, "invalid type: duplicate attribute \"a17\"");
  auto unknown = ParseTypeJson("[\"object\",{" + attrs + "},[" + names + ",\"b\"]]");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "invalid type: optional attribute \"b\" is not an attribute");
}

// A number written compactly in a state stays compact in both encodings: 20,000 copies of
// "1e100000" once took gigabytes to encode.
TEST(JsonTest, CompactNumbersAreEncodedWithoutExpansion) {
  const Type list = Type::List(Type::Number());
  std::vector<Value> many(20'000, Num("1e100000"));
  many.push_back(Num("-2.5e-99999"));
  many.push_back(Num("0.1"));
  const Value v = ListVal(many);
  auto json = EncodeJson(v, list);
  ASSERT_TRUE(json.has_value()) << json.error().String();
  // "1e+100000" has 9 characters, 10 with its comma, so the copies take about 200,000 bytes; 12
  // for each leaves room for the brackets and the last two numbers. Written out, a single copy
  // would need 100,001 digits.
  EXPECT_LT(json->size(), 20'000u * 12);
  EXPECT_TRUE(json->starts_with("[1e+100000,1e+100000,"));
  EXPECT_TRUE(json->ends_with(",-2.5e-99999,0.1]")) << json->substr(json->size() - 40);
  auto back = DecodeJson(*json, list);
  ASSERT_TRUE(back.has_value()) << back.error().String();
  EXPECT_TRUE(back->RawEquals(v));

  auto packed = EncodeMsgpack(v, list);
  ASSERT_TRUE(packed.has_value()) << packed.error().String();
  // Again 10 bytes for each copy: the header a9, a string of 9 bytes, and the text. The literal
  // below is split after the header because a hex escape would otherwise run on into the digits
  // that follow.
  EXPECT_LT(packed->size(), 20'000u * 12);
  // A MessagePack string of the text, as for any number that is neither int64 nor float64.
  EXPECT_NE(packed->find("\xa9"
                         "1e+100000"),
            std::string::npos);
  auto unpacked = DecodeMsgpack(*packed, list);
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().String();
  EXPECT_TRUE(unpacked->RawEquals(v));
}

// The wanted type decides how a token is read: 12.50 keeps its text as a string, while "12.50" as
// a number equals 12.5. A set drops the second "b", and a lone surrogate becomes the replacement
// character U+FFFD. A dynamic value is wrapped with its type, and the two keys may come in either
// order, so the value may have to wait until its type is known.
TEST(JsonTest, DecodeRules) {
  Type ab = Type::Object({{"a", Type::String()}, {"b", Type::Number()}});
  struct Case {
    const char* name;
    Type type;
    std::string_view json;
    Value want;
  } cases[] = {
      {"missing attribute is null", ab, R"({"a":"x"})",
       ObjectVal(ab, {StringVal("x"), NullVal(Type::Number())})},
      {"pretty printed", ab, "{\n  \"b\": 2,\n  \"a\": null\n}\n",
       ObjectVal(ab, {NullVal(Type::String()), NumberIntVal(2)})},
      {"number from string", Type::Number(), R"("12.50")", Num("12.5")},
      {"number keeps precision", Type::Number(), "18446744073709551615.5",
       Num("18446744073709551615.5")},
      {"huge exponent", Type::Number(), "1e400", Num("1e400")},
      {"bool from string", Type::Bool(), R"("false")", BoolVal(false)},
      {"string from number keeps the text", Type::String(), "12.50", StringVal("12.50")},
      {"string from bool", Type::String(), "true", StringVal("true")},
      {"escapes", Type::String(), R"("\u00e9\ud83d\ude00\n\"\\\/")",
       StringVal("\xc3\xa9\xf0\x9f\x98\x80\n\"\\/")},
      {"lone surrogate", Type::String(), R"("\ud800x")", StringVal("\xef\xbf\xbdx")},
      {"set", Type::Set(Type::String()), R"(["b","a","b"])",
       SetVal({StringVal("a"), StringVal("b")})},
      {"map", Type::Map(Type::Bool()), R"({"z":true,"a":false})",
       MapVal({{"a", BoolVal(false)}, {"z", BoolVal(true)}})},
      {"tuple", Type::Tuple({Type::String(), Type::Number()}), R"(["x",1])",
       TupleVal({StringVal("x"), NumberIntVal(1)})},
      {"null", ab, "null", NullVal(ab)},
      {"dynamic", Type::Dynamic(),
       R"({"value":{"a":1,"b":"two"},"type":["object",{"a":"number","b":"string"}]})",
       ObjectVal({{"a", NumberIntVal(1)}, {"b", StringVal("two")}})},
      {"dynamic type first", Type::Dynamic(), R"({"type":"string","value":"v"})", StringVal("v")},
      {"dynamic null", Type::Dynamic(), "null", NullVal(Type::Dynamic())},
  };
  for (const auto& c : cases) {
    auto got = DecodeJson(c.json, c.type);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().String();
    EXPECT_TRUE(got->RawEquals(c.want)) << c.name;
  }
}

// Messages are matched by a fragment, but the path must be equal: "ports.1" is the element at
// index 1 of ports, and an empty path is the outermost value. A duplicate or unsupported attribute
// is reported at the object that holds it, hence the empty paths there.
TEST(JsonTest, MalformedInputIsAnError) {
  Type t = Type::Object({{"name", Type::String()}, {"ports", Type::List(Type::Number())}});
  // Two cases are less plain than they look. "01" fails for its trailing text, because a JSON
  // number ends after a leading zero. The 100,000 open brackets must be stopped by a depth limit,
  // before recursion could use up the stack.
  struct Case {
    const char* name;
    Type type;
    std::string json;
    std::string error;
    std::string path;
  } cases[] = {
      {"unsupported attribute", t, R"({"nmae":"x"})", "unsupported attribute \"nmae\"", ""},
      {"duplicate attribute", t, R"({"name":"x","name":"y"})", "duplicate attribute", ""},
      {"wrong element", t, R"({"ports":[1,"x"]})", "invalid number", "ports.1"},
      {"object for list", t, R"({"ports":{}})", "list of number required, found JSON object",
       "ports"},
      {"bool from other text", Type::Bool(), R"("yes")", "bool required", ""},
      {"string from array", Type::String(), "[]", "string required", ""},
      {"duplicate map key", Type::Map(Type::String()), R"({"a":"1","a":"2"})", "duplicate map key",
       ""},
      {"tuple length", Type::Tuple({Type::String()}), R"([])", "tuple with 1 elements", ""},
      {"dynamic without type", Type::Dynamic(), R"({"value":1})", "missing type", ""},
      {"dynamic without value", Type::Dynamic(), R"({"type":"number"})", "missing value", ""},
      {"dynamic extra key", Type::Dynamic(), R"({"value":1,"type":"number","x":1})",
       "invalid key \"x\"", ""},
      {"dynamic bad type", Type::Dynamic(), R"({"value":1,"type":"nope"})", "invalid type", ""},
      {"trailing text", Type::Number(), "1 2", "unexpected text after the value", ""},
      {"truncated", t, R"({"name":"x)", "unterminated string", ""},
      {"control character", Type::String(), "\"a\tb\"", "control character", ""},
      {"bad escape", Type::String(), R"("\q")", "invalid escape", ""},
      {"bad number token", Type::Number(), "01", "unexpected text after the value", ""},
      {"leading plus", Type::Number(), "+1", "unexpected character", ""},
      {"empty", Type::Number(), "", "unexpected end of input", ""},
      {"deep nesting", Type::Dynamic(), std::string(100000, '['), "nested too deeply", ""},
  };
  for (const auto& c : cases) {
    auto got = DecodeJson(c.json, c.type);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_NE(got.error().message.find(c.error), std::string::npos)
        << c.name << ": " << got.error().message;
    EXPECT_EQ(got.error().path.String(), c.path) << c.name;
  }
}

// Attributes are written in name order, whatever order the type was given in. A dynamic attribute
// is wrapped together with its type, even when it is null: nd is a null of type string, and
// without the wrapper its type would be lost on the way back.
TEST(JsonTest, Encode) {
  Type t = Type::Object({{"b", Type::Number()},
                         {"a", Type::String()},
                         {"d", Type::Dynamic()},
                         {"nd", Type::Dynamic()},
                         {"m", Type::Map(Type::String())}});
  // Values in attribute order: a, b, d, m, nd.
  Value v = ObjectVal(
      t, {StringVal("q\"\n\x01"), Num("-1.50"), ObjectVal({{"x", ListVal({NumberIntVal(1)})}}),
          MapVal({{"k", StringVal("v")}}), NullVal(Type::String())});
  auto json = EncodeJson(v, t);
  ASSERT_TRUE(json.has_value()) << json.error().String();
  EXPECT_EQ(
      *json,
      R"({"a":"q\"\n\u0001","b":-1.5,"d":{"value":{"x":[1]},"type":["object",{"x":["list","number"]}]},"m":{"k":"v"},"nd":{"value":null,"type":"string"}})");
  auto back = DecodeJson(*json, t);
  ASSERT_TRUE(back.has_value()) << back.error().String();
  EXPECT_TRUE(back->RawEquals(v));
  // The same value goes through MessagePack unchanged too.
  EXPECT_TRUE(DecodeMsgpack(EncodeMsgpack(*back, t).value(), t)->RawEquals(v));

  // A null that is itself of dynamic type has no type worth recording, so it is written bare,
  // unlike nd above.
  EXPECT_EQ(EncodeJson(NullVal(Type::Dynamic()), Type::Dynamic()).value_or(""), "null");
  // A number of this size is written out in full, without an exponent; 1e100000 in the test above
  // is not.
  EXPECT_EQ(EncodeJson(Num("1e30"), Type::Number()).value_or(""),
            "1000000000000000000000000000000");

  // JSON has no form for the first two, an unknown value and infinity. The third is a string where
  // the list's type asks for bool, reported at index 0.
  struct Bad {
    Value v;
    Type type;
    std::string error, path;
  } bad[] = {
      {ObjectVal({{"x", UnknownVal(Type::String())}}), Type::Object({{"x", Type::String()}}),
       "not yet known", "x"},
      {NumberVal(Number::Infinity()), Type::Number(), "infinity", ""},
      {ListVal({StringVal("x")}), Type::List(Type::Bool()), "bool required, got string", "0"},
  };
  for (const auto& b : bad) {
    auto got = EncodeJson(b.v, b.type);
    ASSERT_FALSE(got.has_value()) << b.error;
    EXPECT_NE(got.error().message.find(b.error), std::string::npos) << got.error().message;
    EXPECT_EQ(got.error().path.String(), b.path);
  }
}

}  // namespace json_test
}  // namespace skelvane::cty

namespace skelvane::cty {
namespace json_test {

TEST(JsonTest, MutatedInputNeverCrashes) {
  Type t = ParseTypeJson(R"(["object",{"a":["list",["object",{"x":"number"}]],"d":"dynamic",)"
                         R"("s":["set","string"]}])")
               .value();
  // Holds an exponent, a null, an escape and a wrapped dynamic value, so that the changes below
  // can strike each of these.
  std::string good = R"({"a":[{"x":1.5e3},{"x":null}],"d":{"value":["x",{"k":true}],)"
                     R"("type":["tuple",["string",["map","bool"]]]},"s":["\u00e9","b"]})";
  ASSERT_TRUE(DecodeJson(good, t).has_value());
  // Each shorter prefix lacks at least the closing brace, so none may decode; a cut of 0 is the
  // empty input.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(DecodeJson(good.substr(0, cut), t).has_value()) << cut;
  }
  // The fixed seed gives the same 20,000 inputs on each run, so a failure can be repeated.
  uint32_t seed = 777;
  // Arithmetic wraps at 32 bits. The shift drops the lowest bits, which repeat after a few steps
  // in a generator of this kind and would make the picks below regular.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  const std::string_view alphabet = "[]{}\",:\\u0123456789.eE+-tfnulx ";
  for (int i = 0; i < 20000; ++i) {
    std::string bad = good;
    // Replaces one to three characters. A pick may equal what it replaces or leave the text valid,
    // so failure cannot be demanded here.
    for (int flips = 1 + next() % 3; flips > 0; --flips) {
      bad[next() % bad.size()] = alphabet[next() % alphabet.size()];
    }
    auto got = DecodeJson(bad, t);
    if (got) {
      // Whatever the decoder accepts must also be encodable, so it may not yield a value that
      // EncodeJson refuses, such as an infinity.
      EXPECT_TRUE(EncodeJson(*got, t).has_value());
    }
  }
}

}  // namespace json_test
}  // namespace skelvane::cty
