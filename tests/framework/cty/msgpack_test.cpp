/*
 * Runs the MessagePack codec in both directions against hand-written bytes and built values.
 * Decoding takes the wire bytes plus an expected type, and encoding takes a value plus the type it
 * must match, so the tests pass the same type to both halves. Results are compared with RawEquals,
 * which also looks at refinements, and then byte for byte after encoding again. Later tests feed
 * damaged, oversized and deeply nested input, where the required outcome is an error value with a
 * message and a path. The last test runs on Linux only and measures stack use at the nesting
 * limit.
 */
#include "framework/cty/msgpack.h"

#include <gtest/gtest.h>

#include "framework/cty/json.h"
#include "tests/framework/cty/bytes.h"
#include "tests/framework/cty/num.h"

namespace skelvane::cty {
namespace msgpack_test {

using testing::Bytes;
using testing::Hex;

// Wire forms a peer may send, what they decode to, and what we send back for that value.
TEST(MsgpackTest, WireVectors) {
  // On the wire these refinements become extension type 0c holding a map of two entries: key 1
  // with c2 (false) for not_null, and key 2 with the prefix. The nine payload bytes are 82 01 c2
  // 02 a4 and the four letters of "pre-", hence the 09 in the header.
  Refinements pre;
  pre.not_null = true;
  pre.string_prefix = "pre-";
  // The flag in each Bound says whether the limit itself is included, so this is 1 <= n < 10. Keys
  // 3 and 4 carry the lower and upper bound as pairs: 92 01 c3 is [1, true] and 92 0a c2 is [10,
  // false].
  Refinements bounds;
  bounds.not_null = true;
  bounds.lower = Refinements::Bound{Number::FromInt64(1), true};
  bounds.upper = Refinements::Bound{Number::FromInt64(10), false};
  // Length limits travel under keys 5 and 6 as plain integers, here 05 01 and 06 03.
  Refinements lengths;
  lengths.not_null = true;
  lengths.length_min = 1;
  lengths.length_max = 3;
  Type ab = Type::Object({{"a", Type::Number()}, {"b", Type::Bool()}});
  Type list_of_strings = Type::List(Type::String());

  // Each case goes from wire to want and then to sent, which differs from wire where the encoder
  // picks another form. Numbers leave in a compact exact form: float64 100 comes back as the
  // single byte 64, 0.5 stays a float64, and 0.1 is sent as text because no double equals it.
  // 18446744073709551615 is beyond int64, so it goes out as text even though it came in as a
  // uint64.
  struct Case {
    const char* name;
    Type type;
    std::string wire;
    Value want;
    std::string sent;  // empty: same as wire
  } cases[] = {
      {"provider config", Type::Object({{"endpoint", Type::String()}}),
       Bytes("81 a8 'endpoint' b2 'http://127.0.0.1:1'"),
       ObjectVal({{"endpoint", StringVal("http://127.0.0.1:1")}}), ""},
      {"unknown", Type::String(), Bytes("d4 00 00"), UnknownVal(Type::String()), ""},
      {"refined unknown string", Type::String(), Bytes("c7 09 0c 82 01 c2 02 a4 'pre-'"),
       UnknownVal(Type::String(), pre), ""},
      {"refined unknown number", Type::Number(), Bytes("c7 0b 0c 83 01 c2 03 92 01 c3 04 92 0a c2"),
       UnknownVal(Type::Number(), bounds), ""},
      {"refined unknown list", list_of_strings, Bytes("c7 07 0c 83 01 c2 05 01 06 03"),
       UnknownVal(list_of_strings, lengths), ""},
      {"any small extension is unknown", Type::Bool(), Bytes("d4 05 00"), UnknownVal(Type::Bool()),
       Bytes("d4 00 00")},
      {"empty ext8 is unknown", Type::Bool(), Bytes("c7 00 07"), UnknownVal(Type::Bool()),
       Bytes("d4 00 00")},
      {"null", ab, Bytes("c0"), NullVal(ab), ""},
      {"dynamic with bin type", Type::Dynamic(), Bytes("92 c4 08 '\"string\"' a2 'hi'"),
       StringVal("hi"), ""},
      {"dynamic with str type", Type::Dynamic(), Bytes("92 a8 '\"number\"' 05"), NumberIntVal(5),
       Bytes("92 c4 08 '\"number\"' 05")},
      {"dynamic null", Type::Dynamic(), Bytes("c0"), NullVal(Type::Dynamic()), ""},
      {"dynamic unknown", Type::Dynamic(), Bytes("d4 00 00"), DynamicVal(), ""},
      {"unknown of unknown type takes no refinements", Type::Dynamic(), Bytes("c7 03 0c 81 01 c2"),
       DynamicVal(), Bytes("d4 00 00")},
      {"string as bin", Type::String(), Bytes("c4 02 'hi'"), StringVal("hi"), Bytes("a2 'hi'")},
      {"str8", Type::String(), Bytes("d9 20") + std::string(32, 'x'),
       StringVal(std::string(32, 'x')), ""},
      {"decimal string", Type::Number(), Bytes("a3 '0.1'"), Num("0.1"), ""},
      {"big decimal", Type::Number(), Bytes("d9 20 '123456789012345678901234567890.5'"),
       Num("123456789012345678901234567890.5"), ""},
      {"uint64 beyond int64", Type::Number(), Bytes("cf ff ff ff ff ff ff ff ff"),
       Num("18446744073709551615"), Bytes("b4 '18446744073709551615'")},
      {"float64 binary fraction", Type::Number(), Bytes("cb 3f e0 00 00 00 00 00 00"), Num("0.5"),
       ""},
      {"float64 tiny binary fraction", Type::Number(), Bytes("cb 3e 10 00 00 00 00 00 00"),
       Num("0.000000000931322574615478515625"), ""},
      {"float32", Type::Number(), Bytes("ca 3f 00 00 00"), Num("0.5"),
       Bytes("cb 3f e0 00 00 00 00 00 00")},
      {"integral float", Type::Number(), Bytes("cb 40 59 00 00 00 00 00 00"), NumberIntVal(100),
       Bytes("64")},
      {"negative fixint", Type::Number(), Bytes("e0"), NumberIntVal(-32), ""},
      {"int8", Type::Number(), Bytes("d0 80"), NumberIntVal(-128), ""},
      {"uint16", Type::Number(), Bytes("cd 01 00"), NumberIntVal(256), ""},
      {"int64 small", Type::Number(), Bytes("d3 ff ff ff ff ff ff ff ff"), NumberIntVal(-1),
       Bytes("ff")},
      {"int64 min", Type::Number(), Bytes("d3 80 00 00 00 00 00 00 00"), NumberIntVal(INT64_MIN),
       ""},
      {"object keys sorted", ab, Bytes("82 a1 'b' c3 a1 'a' 01"),
       ObjectVal({{"a", NumberIntVal(1)}, {"b", BoolVal(true)}}), Bytes("82 a1 'a' 01 a1 'b' c3")},
      {"set repeats collapse", Type::Set(Type::String()), Bytes("93 a1 'b' a1 'a' a1 'b'"),
       SetVal({StringVal("a"), StringVal("b")}), Bytes("92 a1 'a' a1 'b'")},
      {"map keys sorted", Type::Map(Type::Number()), Bytes("82 a1 'z' 01 a1 'a' 02"),
       MapVal({{"a", NumberIntVal(2)}, {"z", NumberIntVal(1)}}), Bytes("82 a1 'a' 02 a1 'z' 01")},
      {"tuple", Type::Tuple({Type::String(), Type::Number()}), Bytes("92 a1 'x' 05"),
       TupleVal({StringVal("x"), NumberIntVal(5)}), ""},
      {"empty object", Type::EmptyObject(), Bytes("80"), EmptyObjectVal(), ""},
  };
  for (const auto& c : cases) {
    auto got = DecodeMsgpack(c.wire, c.type);
    // An ASSERT is needed because the following lines dereference got. It also ends the whole
    // test, so cases after the first one that fails to decode are not run.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().String();
    // Equals would treat two unknowns with different refinements as the same, so only RawEquals
    // can show that a prefix or bound survived decoding.
    EXPECT_TRUE(got->RawEquals(c.want)) << c.name;
    // The decoded value is encoded, not c.want, so the byte comparison covers what a real receive
    // and reply would produce.
    auto sent = EncodeMsgpack(*got, c.type);
    ASSERT_TRUE(sent.has_value()) << c.name << ": " << sent.error().String();
    EXPECT_EQ(Hex(*sent), Hex(c.sent.empty() ? c.wire : c.sent)) << c.name;
  }
}

TEST(MsgpackTest, RoundTripsEveryType) {
  Type inner = Type::Object({{"id", Type::String()}, {"size", Type::Number()}});
  // The attributes are listed out of name order on purpose: the type keeps them sorted by name,
  // and both the wire form and the positional values below follow that order.
  Type schema = Type::Object({
      {"s", Type::String()},
      {"n", Type::Number()},
      {"b", Type::Bool()},
      {"l", Type::List(inner)},
      {"set", Type::Set(Type::Number())},
      {"m", Type::Map(Type::List(Type::String()))},
      {"t", Type::Tuple({Type::String(), Type::Bool()})},
      {"d", Type::Dynamic()},
      {"dl", Type::List(Type::Dynamic())},
  });
  // Values are positional in sorted attribute order: b, d, dl, l, m, n, s, set, t. Among them are
  // a string with an embedded NUL, kept by passing its length of 4, a number too large for a
  // double, an empty map key, and a string of 70000 bytes, which is past the 65535 that a 16-bit
  // length can hold.
  Value full = ObjectVal(
      schema, {
                  BoolVal(false),
                  ObjectVal({{"x", Num("1e400")},
                             {"y", ListVal({StringVal(std::string_view("\xc3\xa9\0x", 4)),
                                            NullVal(Type::String())})}}),
                  ListVal(Type::Dynamic(), {StringVal("a"), NumberIntVal(2)}),
                  ListVal(inner, {ObjectVal(inner, {UnknownVal(Type::String()), Num("-0.25")}),
                                  ObjectVal(inner, {StringVal(std::string(70000, 'z')),
                                                    NullVal(Type::Number())})}),
                  MapVal({{"k", ListValEmpty(Type::String())}, {"", ListVal({StringVal("v")})}}),
                  Num("18446744073709551615.125"),
                  StringVal(""),
                  SetVal({NumberIntVal(3), Num("0.1"), UnknownVal(Type::Number())}),
                  TupleVal({StringVal("t"), UnknownVal(Type::Bool())}),
              });
  // Besides the full value, the object as a whole is tried as null, as unknown, and built from an
  // empty list of attribute values.
  for (const Value& v : {full, NullVal(schema), UnknownVal(schema), ObjectVal(schema, {})}) {
    auto bytes = EncodeMsgpack(v, schema);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().String();
    auto back = DecodeMsgpack(*bytes, schema);
    ASSERT_TRUE(back.has_value()) << back.error().String();
    EXPECT_TRUE(back->RawEquals(v));
    // Encoding must be stable: the decoded value gives the same bytes again. If this second
    // encoding fails, value_or yields an empty string, which cannot match the message that was
    // just decoded.
    EXPECT_EQ(EncodeMsgpack(*back, schema).value_or(""), *bytes);
  }
  // Many elements take the 16- and 32-bit headers.
  std::vector<Value> many;
  // 70000 is above 65535, the largest count a 16-bit array header can hold, so the outer list
  // needs the 32-bit one.
  for (int i = 0; i < 70000; ++i) many.push_back(NumberIntVal(i));
  Value big = ListVal(Type::Number(), std::move(many));
  auto bytes = EncodeMsgpack(big, big.type());
  ASSERT_TRUE(bytes.has_value());
  // The cast matters because char may be signed, and then the byte 0xdd would compare as -35. 0xdd
  // is the array32 marker.
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[0]), 0xdd);
  EXPECT_TRUE(DecodeMsgpack(*bytes, big.type())->RawEquals(big));
}

TEST(MsgpackTest, RefinementsCanBeDropped) {
  Refinements r;
  r.string_prefix = "x";
  // With refinements switched off, the prefix is left out and the unknown takes its plain form, a
  // one-byte extension of type 0.
  EXPECT_EQ(Hex(EncodeMsgpack(UnknownVal(Type::String(), r), Type::String(), {.refinements = false})
                    .value()),
            "d4 00 00");
  // Refinements that do not apply to the type never produce an empty refined map.
  r.string_prefix.reset();
  // A minimum length is written for lists but has no meaning for a string, so no entry is left to
  // write. The encoder must then fall back to the plain unknown and not send a 0c extension around
  // an empty map.
  r.length_min = 2;
  EXPECT_EQ(Hex(EncodeMsgpack(UnknownVal(Type::String(), r), Type::String()).value()), "d4 00 00");
}

TEST(MsgpackTest, MalformedInputIsAnError) {
  Type ab = Type::Object({{"a", Type::Number()}, {"b", Type::Number()}});
  Type nested = Type::Object({{"list", Type::List(Type::Number())}});
  // The message is matched as a substring but the path must match exactly, so an empty path also
  // asserts that the error is reported at the root. In 81 a4 'list' 92 01 a3 'abc' the first
  // element is fine and the second is not a number, which gives list.1. For array32 and map32 the
  // expected text names the length, not a plain end of data: a count of 4294967295 with one byte
  // behind it has to be refused as a count.
  struct Case {
    const char* name;
    Type type;
    std::string wire;
    std::string error;  // expected substring
    std::string path;
  } cases[] = {
      {"empty", Type::String(), "", "unexpected end", ""},
      {"truncated str", Type::String(), Bytes("a5 'ab'"), "unexpected end", ""},
      {"truncated int", Type::Number(), Bytes("cd 01"), "unexpected end", ""},
      {"str32 length beyond data", Type::String(), Bytes("db ff ff ff ff 'x'"), "unexpected end",
       ""},
      {"array32 count beyond data", Type::List(Type::Number()), Bytes("dd ff ff ff ff 01"),
       "longer than the data", ""},
      {"map32 count beyond data", Type::Map(Type::Number()), Bytes("df 7f ff ff ff a1 'a' 01"),
       "longer than the data", ""},
      {"ext32 length beyond data", Type::String(), Bytes("c9 ff ff ff ff 0c 80"), "unexpected end",
       ""},
      {"never-used byte", Type::String(), Bytes("c1"), "invalid MessagePack byte 0xc1", ""},
      {"attribute count", ab, Bytes("81 a1 'a' 01"),
       "an object with 2 attributes is required (1 given)", ""},
      {"empty map for object", ab, Bytes("80"), "an object with 2 attributes", ""},
      {"unsupported attribute", ab, Bytes("82 a1 'a' 01 a1 'c' 02"), "unsupported attribute \"c\"",
       ""},
      {"duplicate attribute", ab, Bytes("82 a1 'a' 01 a1 'a' 02"), "duplicate attribute", ""},
      {"duplicate map key", Type::Map(Type::Number()), Bytes("82 a1 'a' 01 a1 'a' 02"),
       "duplicate map key", ""},
      {"map key not a string", Type::Map(Type::Number()), Bytes("81 01 02"),
       "map key must be a string", ""},
      {"wrong kind", Type::String(), Bytes("01"), "string required", ""},
      {"bool from int", Type::Bool(), Bytes("01"), "bool required", ""},
      {"error path", nested, Bytes("81 a4 'list' 92 01 a3 'abc'"), "invalid number", "list.1"},
      {"error path through a map, attributes out of order",
       Type::Object({{"a", Type::Map(Type::List(Type::Bool()))}, {"b", Type::Number()}}),
       Bytes("82 a1 'b' 01 a1 'a' 81 a1 'k' 92 c3 01"), "bool required", "a.k.1"},
      {"error path inside a refined unknown", Type::List(Type::Number()),
       Bytes("92 01 c7 03 0c 81 03 01"), "invalid refinements", "1"},
      {"tuple length", Type::Tuple({Type::Number(), Type::Number()}), Bytes("91 01"),
       "tuple with 2 elements required", ""},
      {"NaN", Type::Number(), Bytes("cb 7f f8 00 00 00 00 00 00"), "NaN", ""},
      {"absurd exponent", Type::Number(), Bytes("aa '1e99999999'"), "out of the supported range",
       ""},
      {"foreign extension", Type::String(), Bytes("d5 07 00 00"),
       "unsupported MessagePack extension type 7", ""},
      {"truncated refinements", Type::String(), Bytes("c7 02 0c 81 01"), "invalid refinements", ""},
      {"refinements not a map", Type::String(), Bytes("d5 0c 91 01"), "invalid refinements", ""},
      {"bad bound", Type::Number(), Bytes("c7 03 0c 81 03 01"), "invalid refinements", ""},
      {"dynamic not an array", Type::Dynamic(), Bytes("a1 'x'"), "dynamic value must be", ""},
      {"dynamic bad type", Type::Dynamic(), Bytes("92 a3 'foo' 01"), "invalid type", ""},
      {"dynamic type not text", Type::Dynamic(), Bytes("92 01 01"), "must be JSON text", ""},
      {"trailing bytes", Type::Number(), Bytes("01 02"), "unexpected data after", ""},
  };
  for (const auto& c : cases) {
    auto got = DecodeMsgpack(c.wire, c.type);
    // A decoded value has no error to read, so the test must stop here before error() is called
    // below.
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_NE(got.error().message.find(c.error), std::string::npos)
        << c.name << ": " << got.error().message;
    EXPECT_EQ(got.error().path.String(), c.path) << c.name;
  }
}

// Nesting can come from the data alone or from the type and the data together, and the decoder has
// to limit both.
TEST(MsgpackTest, NestingIsBounded) {
  // Dynamic wrappers nest without needing a deep type.
  std::string wire;
  // Each round adds a two-element array: the type "dynamic" as nine bytes of JSON, then the value,
  // which is again a dynamic and therefore the next wrapper.
  for (int i = 0; i < 5000; ++i) wire += Bytes("92 c4 09 '\"dynamic\"'");
  // A bare 01 is not a valid dynamic value either, so this input would fail even without a depth
  // limit. That is why the message is checked below and not just the failure.
  wire += Bytes("01");
  auto got = DecodeMsgpack(wire, Type::Dynamic());
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message.find("nested too deeply"), std::string::npos);

  Type deep = Type::Number();
  std::string arrays;
  // Type and data grow together, one list level and one single-element array (91) per round, so
  // the depth is the only thing wrong with the message.
  for (int i = 0; i < kMaxNesting + 5; ++i) {
    deep = Type::List(deep);
    arrays += Bytes("91");
  }
  EXPECT_FALSE(DecodeMsgpack(arrays + Bytes("01"), deep).has_value());
}

TEST(MsgpackTest, EncodeChecksTheType) {
  Type ab = Type::Object({{"a", Type::Number()}, {"b", Type::Number()}});
  // These values are well formed but do not match the type passed to the encoder. A null counts
  // too: a null string is refused where a number is expected, since its own type is compared.
  struct Case {
    Value v;
    Type type;
    std::string error;
  } cases[] = {
      {StringVal("x"), Type::Number(), "number required, got string"},
      {ObjectVal({{"a", NumberIntVal(1)}}), ab, "attribute \"b\" is required"},
      {ObjectVal({{"a", NumberIntVal(1)}, {"b", NumberIntVal(1)}, {"c", NumberIntVal(1)}}), ab,
       "unsupported attribute \"c\""},
      {TupleVal({StringVal("x")}), Type::Tuple({}), "tuple with 0 elements required"},
      {NullVal(Type::String()), Type::Number(), "number required"},
  };
  for (const auto& c : cases) {
    auto got = EncodeMsgpack(c.v, c.type);
    ASSERT_FALSE(got.has_value()) << c.error;
    EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
  }
}

}  // namespace msgpack_test
}  // namespace skelvane::cty

namespace skelvane::cty {
namespace msgpack_test {

// Truncations and byte flips of valid messages must decode to a value or an error, never crash
// or hang (run under the sanitizers to catch out-of-bounds reads).
TEST(MsgpackTest, MutatedInputNeverCrashes) {
  Type block = Type::Object({{"id", Type::String()}, {"n", Type::Number()}});
  // The mix gives the mutations different decoders to hit: lists of objects, a dynamic whose type
  // travels as JSON inside the message, a map of sets, and a refined unknown.
  Type t = Type::Object({{"blocks", Type::List(block)},
                         {"d", Type::Dynamic()},
                         {"m", Type::Map(Type::Set(Type::Number()))},
                         {"u", Type::String()}});
  Refinements r;
  r.string_prefix = "pre-";
  // The values follow the sorted attribute order blocks, d, m, u.
  Value v = ObjectVal(
      t, {ListVal(block, {ObjectVal(block, {StringVal("a"), Num("0.1")}),
                          ObjectVal(block, {NullVal(Type::String()), NumberIntVal(-70000)})}),
          TupleVal({StringVal("x"), ListVal({BoolVal(true)})}),
          MapVal({{"k", SetVal({NumberIntVal(1), Num("1e40")})}}), UnknownVal(Type::String(), r)});
  std::string good = EncodeMsgpack(v, t).value();
  // A fixed seed makes every run produce the same mutations, so a failing input can be reproduced.
  uint32_t seed = 12345;
  // A linear congruential generator whose uint32_t arithmetic wraps by definition. The comma
  // expression first updates seed and then returns it without its low 8 bits, which repeat
  // quickly: the lowest bit merely alternates, because multiplier and increment are both odd.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  // The loop stops short of the full size, so it tries each proper prefix, starting with the empty
  // one. All must fail, because headers announce their lengths and counts before the content.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(DecodeMsgpack(good.substr(0, cut), t).has_value()) << cut;
  }
  for (int i = 0; i < 20000; ++i) {
    std::string bad = good;
    // One to three bytes are replaced. Two picks may land on the same position, or a new byte may
    // equal the old one, so bad can still be identical to good.
    for (int flips = 1 + next() % 3; flips > 0; --flips) {
      bad[next() % bad.size()] = static_cast<char>(next());
    }
    auto got = DecodeMsgpack(bad, t);
    // Both outcomes are accepted, but a value that does decode must conform to t well enough to be
    // encoded again.
    if (got) {
      EXPECT_TRUE(EncodeMsgpack(*got, t).has_value());
    }
  }
}

}  // namespace msgpack_test
}  // namespace skelvane::cty

#if defined(__linux__)
#include <pthread.h>

namespace skelvane::cty {
namespace msgpack_test {

// The deepest nesting the codecs accept must fit in a 1 MiB thread stack (the smallest default
// among the platforms the provider ships for), where requests are served.
TEST(MsgpackTest, DeepestAcceptedNestingFitsASmallThreadStack) {
  // Holds the work and its result for the second thread. ok starts as false and becomes true only
  // if every step in Run succeeds.
  struct Work {
    bool ok = false;
    void Run() {
      Type list = Type::Number(), object = Type::String();
      std::string wire, json, dynamic;
      // Builds exactly kMaxNesting levels, the deepest that should be accepted. NestingIsBounded
      // covers the other side with five more.
      for (int i = 0; i < kMaxNesting; ++i) {
        list = Type::List(list);
        object = Type::Object({{"a", object}});
        wire += '\x91';
        json += "{\"a\":";
        // The first round is skipped because the innermost wrapper, with type "number", is
        // appended at the decode call. That makes kMaxNesting - 1 outer wrappers plus one,
        // kMaxNesting in total.
        if (i) dynamic += Bytes("92 c4 09 '\"dynamic\"'");
      }
      wire += '\x01';
      json += "\"x\"" + std::string(kMaxNesting, '}');
      auto l = DecodeMsgpack(wire, list);
      auto o = DecodeJson(json, object);
      auto d = DecodeMsgpack(dynamic + Bytes("92 c4 08 '\"number\"' 01"), Type::Dynamic());
      // The chain runs left to right and stops at the first failure, so l, o and d are known to
      // hold values before they are dereferenced. It then walks the deep values with each
      // recursive operation: encoding, conformance, equality, stripping, comparison and
      // transformation.
      ok = l && o && d && EncodeMsgpack(*l, list) && EncodeJson(*l, list) &&
           EncodeMsgpack(*o, object) && EncodeJson(*o, object) && CheckConforms(*o, object) &&
           l->Equals(l->StripRefinements()) && Compare(*o, *o) == 0 &&
           Transform(*o,
                     [](const Path&, const Value& v) -> std::expected<Value, Error> { return v; });
    }
  } work;
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr size_t kStack = 1 << 20;
#else
  constexpr size_t kStack = 32 << 20;  // unoptimized or instrumented frames are much larger
#endif
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack size is set through pthreads because std::thread offers no way to choose it. An
  // overflow would kill the process and not show up as a failed expectation.
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthreads needs, and
  // work reaches it through the void pointer.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* w) -> void* { return static_cast<Work*>(w)->Run(), nullptr; }, &work),
            0);
  // work lives on this function's stack, so the thread has to finish before the function returns.
  // The join also makes the thread's write to ok visible to the check below.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(work.ok);
}

}  // namespace msgpack_test
}  // namespace skelvane::cty
#endif
