/*
 * Checks the conversion between records and JSON in both directions, and the binding of a record
 * to an HTTP request. DecodeJson takes a shape, the address of a record and an already parsed
 * document, fills the record through the shape, and returns a status whose message the failing
 * rows search. EncodeJson gives the body alone, while BindRest puts other members of the same
 * input into the path, query and headers. Most records come from the fixture; Floats is described
 * by hand to reach a float member.
 */
#include "sdk/runtime/shape/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "sdk/runtime/shape/built_record.h"
#include "tests/codegen/fixture/types/responses.h"
#include "tests/codegen/fixture/types/rest.h"

namespace skelvane::sdk::shape {
namespace json_test {

using fixture::PutZoneInput;
using fixture::ZoneOutput;

TEST(Json, EncodesBodyMembersOnly) {
  PutZoneInput in;
  // ZoneID and MaxItems are set here only to prove that they stay out of the body; BindRest sends
  // them in the path and the query.
  in.ZoneID = "z1";
  in.MaxItems = 5;
  in.Description = "";
  // Zero, the empty Description and the empty Tags are all written because they are set.
  in.Size = 0;
  in.Config = fixture::ZoneConfig{.NetworkId = "net", .Ratio = 0.5};
  in.Tags.emplace();
  in.Labels = std::map<std::string, std::string>{{"env", "prod"}};
  // An empty Kind is left out of the body, unlike the empty Description above.
  in.Kind = "";
  // The keys come out in alphabetical order because nlohmann::json keeps its objects sorted, not
  // because of the order of the members.
  EXPECT_EQ(EncodeJson(PutZoneInput::kShape, &in).dump(),
            R"({"config":{"networkId":"net","ratio":0.5},"description":"","labels":{"env":"prod"},)"
            R"("size":0,"tags":[]})");
}

TEST(Json, Decodes) {
  const struct {
    std::string body;
    std::function<void(const ZoneOutput&)> check;  // null: must fail
    const char* error = "";
  } cases[] = {
      {R"({"id":"z","count":3,"active":true,"items":[{"networkId":"a"},{}],"labels":{"x":4294967297},)"
       R"("unknown":{"deep":[1]},"at":"2024-01-02T03:04:05Z"})",
       [](const ZoneOutput& o) {
         // The body also holds a key the shape does not know, with nested content; it is passed
         // over without an error.
         EXPECT_EQ(o.Id, "z");
         EXPECT_EQ(o.Count, 3);
         EXPECT_EQ(o.Active, true);
         ASSERT_EQ(o.Items->size(), 2u);
         EXPECT_EQ((*o.Items)[0].NetworkId, "a");
         // 4294967297 is 2 to the power of 32 plus 1: it fits a label's 64 bits, while the same
         // number is refused for Count further down.
         EXPECT_EQ(o.Labels->at("x"), 4294967297LL);
         EXPECT_TRUE(o.At);
       }},
      {R"({"id":null,"items":[]})",
       [](const ZoneOutput& o) {
         // A JSON null leaves the member unset, whereas an empty array gives a list that is
         // present and has no entries.
         EXPECT_FALSE(o.Id);
         ASSERT_TRUE(o.Items);
         EXPECT_TRUE(o.Items->empty());
       }},
      // Numeric timestamps are seconds since the epoch; far ones hold, absurd ones fail.
      {R"({"at":253402300799.5})",
       [](const ZoneOutput& o) {
         // The fraction becomes nanoseconds counted forward from the whole second below, so .5 is
         // 500'000'000 here, and -1.25 in the next row is second -2 plus 750'000'000.
         EXPECT_EQ(o.At->Instant, WideTime(253'402'300'799, 500'000'000));  // 9999-12-31
         // Trailing zeros of the fraction are dropped: .5Z and not .500Z.
         EXPECT_EQ(timefmt::ISO8601Millis(o.At->Instant), "9999-12-31T23:59:59.5Z");
       }},
      {R"({"at":-1.25})",
       [](const ZoneOutput& o) { EXPECT_EQ(o.At->Instant, WideTime(-2, 750'000'000)); }},
      {R"({"at":1e300})", nullptr, "timestamp 1e+300 is out of range"},
      {R"({"at":-1e19})", nullptr, "out of range"},
      {R"({"count":4294967297})", nullptr, "out of range"},
      {R"({"count":"3"})", nullptr, "expected Integer to be json.Number, got string instead"},
      {R"({"items":{}})", nullptr, "unexpected JSON type {}"},
      // A value that holds something is named by its kind only: it may be large, or hold what
      // no error text shows.
      {R"([1])", nullptr, "unexpected JSON type array"},
      {R"({"items":[{"networkId":"a"}, [3, 4]]})", nullptr, "unexpected JSON type array"},
      {R"({"items":{"networkId":"secret"}})", nullptr, "unexpected JSON type object"},
      {R"({"items":[2]})", nullptr, "unexpected JSON type 2"},
      {R"({"items":")" + std::string(65, 'x') + R"("})", nullptr, "unexpected JSON type string"},
  };
  for (const auto& c : cases) {
    ZoneOutput out;
    // Parsing throws on malformed text, so each body in the table has to be valid JSON; the
    // failures expected here come from the shape's rules alone.
    auto s = DecodeJson(ZoneOutput::kShape, &out, nlohmann::json::parse(c.body));
    if (c.check) {
      // Stops before check runs, since the checks dereference members that a failed decode may
      // have left unset.
      ASSERT_TRUE(s) << c.body << ": " << s.error().message();
      c.check(out);
    } else {
      ASSERT_FALSE(s) << c.body;
      // The expected text may be just a part of the message, so rows can give only the words that
      // matter.
      EXPECT_NE(s.error().message().find(c.error), std::string::npos) << s.error().message();
    }
  }
}

TEST(Json, ListsTakeExactlyTheRoomOfTheirEntries) {
  ZoneOutput out;
  ASSERT_TRUE(DecodeJson(ZoneOutput::kShape, &out,
                         nlohmann::json::parse(R"({"items":[{},{"networkId":"b"},{},{},{}]})")));
  ASSERT_EQ(out.Items->size(), 5u);
  // Equal capacity shows that the room was taken once for the known number of entries; growth by
  // doubling would end at 8 for these five.
  EXPECT_EQ(out.Items->capacity(), 5u);
  EXPECT_EQ((*out.Items)[1].NetworkId, "b");
}

// The XML decoder's budget holds here too: "[{},{},...]" once took some 800 times the answer.
TEST(Json, ListEntriesStayWithinTheAnswersBudget) {
  const auto decode = [](std::size_t n) -> Status {
    std::string body = R"({"jobs":[)";
    // The first entry takes two bytes and each later one three with its comma, so the body has 3n
    // + 10 bytes: 16 for two entries.
    for (std::size_t i = 0; i < n; ++i) body += i ? ",{}" : "{}";
    body += "]}";
    fixture::PaintOutput out;
    // The last argument is the size of the answer, from which the budget for list entries is
    // reckoned.
    return DecodeJson(fixture::PaintOutput::kShape, &out, nlohmann::json::parse(body), body.size());
  };
  // Entries of sizeof(Job) bytes from 3 bytes each: past the allowance and the multiple.
  const std::size_t n =
      kDecodeAllowance / (sizeof(fixture::Job) - 3 * kDecodeBytesPerInputByte) + 10;
  // n solves n * sizeof(Job) = allowance + 3n * bytes allowed per input byte, and the 10 added
  // goes past the division's rounding down. This needs sizeof(Job) to be larger than three times
  // that multiple, or the unsigned subtraction would wrap.
  auto too_many = decode(n);
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().message().find("lists hold more entries than its size can account"),
            std::string::npos)
      << too_many.error().message();
  // A quarter of the entries stays under the allowance, so the limit does not refuse moderately
  // long lists of empty objects.
  EXPECT_TRUE(decode(n / 4));
}

// A float member takes a JSON number only within the float range: a cast of a larger double
// is undefined behaviour.
struct Floats {
  std::optional<float> f;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// The decoder reaches the member by its byte offset, so the kind given here has to match the type
// of Floats::f.
const BuiltRecord kFloats{"Floats",
                          {
                              {"F", "f", "f", nullptr, offsetof(Floats, f), Kind::kFloat},
                          }};
#pragma GCC diagnostic pop

TEST(Json, FloatMembersWithinTheFloatRange) {
  // The largest float is about 3.403e38, so -3.4e38 fits and -3.5e38 does not. Infinity comes as a
  // string, as JSON has no number for it, and is accepted.
  const struct {
    const char* body;
    std::optional<float> want;  // nullopt: refused
  } cases[] = {
      {R"({"f":0.5})", 0.5f},
      {R"({"f":-3.4e38})", -3.4e38f},
      {R"({"f":"Infinity"})", HUGE_VALF},
      {R"({"f":1e300})", std::nullopt},
      {R"({"f":-3.5e38})", std::nullopt},
  };
  for (const auto& c : cases) {
    Floats out;
    auto s = DecodeJson(kFloats, &out, nlohmann::json::parse(c.body));
    if (c.want) {
      ASSERT_TRUE(s) << c.body << ": " << s.error().message();
      EXPECT_EQ(out.f, c.want) << c.body;
    } else {
      ASSERT_FALSE(s) << c.body;
      EXPECT_NE(s.error().message().find("out of range"), std::string::npos) << s.error().message();
    }
  }
}

TEST(Json, BindsRestMembers) {
  // {Path+} takes several path segments, so the slash in "dir/f x" stays a slash even in the
  // escaped path.
  const BuiltOperation op({.name = "PutZone",
                           .input = &PutZoneInput::kShape,
                           .http_method = "PUT",
                           .http_uri = "/v1/zones/{ZoneID}/files/{Path+}"});
  PutZoneInput in;
  in.ZoneID = "a b";
  in.Path = "dir/f x";
  in.MaxItems = 10;
  // Deliberately out of order: repeated query values keep the order of the list, n2 before n1.
  in.Names = std::vector<std::string>{"n2", "n1"};
  in.Trace = "t-1";
  HttpRequest req;
  // Set before binding, because BindRest adds to the path already there; the base's closing slash
  // and the template's opening one become a single slash.
  ASSERT_TRUE(req.SetURL("https://h.example/base/"));
  ASSERT_TRUE(BindRest(op, &in, req));
  EXPECT_EQ(req.Method, "PUT");
  EXPECT_EQ(req.Path, "/base/v1/zones/a b/files/dir/f x");
  EXPECT_EQ(req.EscapedPath(), "/base/v1/zones/a%20b/files/dir/f%20x");
  EXPECT_EQ(req.RawQuery, "maxitems=10&name=n2&name=n1");
  EXPECT_EQ(req.Header.Get("X-Trace"), "t-1");

  // A member of the path cannot be skipped like an unset query member, since the URL would lose a
  // segment; the error names it.
  in.ZoneID.reset();
  HttpRequest again;
  auto s = BindRest(op, &in, again);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "input member ZoneID must not be empty");
}

}  // namespace json_test
}  // namespace skelvane::sdk::shape
