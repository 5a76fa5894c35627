#include "sdk/runtime/shape/xml.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>

#include "tests/codegen/fixture/types/requests.h"
#include "tests/codegen/fixture/types/responses.h"

namespace skelvane::sdk::shape {
namespace xml_test {

using fixture::PaintOutput;

Result<PaintOutput> Decode(const std::string& body) {
  auto doc = xml::Document::Parse(body);
  if (!doc) return std::unexpected(errors::New(doc.error().message));
  PaintOutput out;
  if (auto s = DecodeXml(PaintOutput::kShape, &out, doc->Root()); !s) {
    return std::unexpected(s.error());
  }
  return out;
}

struct Case {
  const char* name;
  const char* body;
  std::function<void(const PaintOutput&)> check;  // null when the decoding must fail
  const char* error = "";                         // part of the error text
};

TEST(DecodeXml, Documents) {
  const Case cases[] = {
      {"names match in any case, lists collect repeated containers",
       "<R><REQUESTID>r-1</REQUESTID><jobs><item><jobId>a</jobId></item></jobs>"
       "<Jobs><ITEM><JobId>b</JobId></ITEM><other/></Jobs></R>",
       [](const PaintOutput& o) {
         EXPECT_EQ(o.RequestId, "r-1");
         ASSERT_TRUE(o.Jobs);
         ASSERT_EQ(o.Jobs->size(), 2u);
         EXPECT_EQ((*o.Jobs)[1].JobId, "b");
       }},
      {"present empty list, absent list, empty text", "<R><jobs/><requestId></requestId></R>",
       [](const PaintOutput& o) {
         ASSERT_TRUE(o.Jobs);
         EXPECT_TRUE(o.Jobs->empty());
         EXPECT_FALSE(o.Tags);
         EXPECT_EQ(o.RequestId, "");
       }},
      {"unknown elements are skipped with their content; later ones still read",
       "<R><x:skip xmlns:x='u'><jobs><item><jobId>no</jobId></item></jobs></x:skip>"
       "<tags><item>t1</item><member>no</member><item>t2</item></tags></R>",
       [](const PaintOutput& o) {
         EXPECT_FALSE(o.Jobs);
         EXPECT_EQ(o.Tags, (std::vector<std::string>{"t1", "t2"}));
       }},
      {"repeated scalar keeps the last; repeated record is filled again",
       "<R><total>1</total><total>2</total><jobs><item><state><code>16</code></state>"
       "<state><name>running</name></state><label>L</label></item></jobs></R>",
       [](const PaintOutput& o) {
         EXPECT_EQ(o.Total, 2);
         const auto& job = (*o.Jobs)[0];
         EXPECT_EQ(job.State->Code, 16);
         EXPECT_EQ(job.State->Name, "running");
         EXPECT_EQ(job.Label, "L");
       }},
      {"booleans, 64-bit integers, doubles",
       "<R><done>True</done><huge>4294967297</huge><score>-1.5e3</score></R>",
       [](const PaintOutput& o) {
         EXPECT_EQ(o.Done, true);
         EXPECT_EQ(o.Huge, 4294967297LL);
         EXPECT_EQ(o.Score, -1500);
       }},
      {"date-time with offset", "<R><at>2024-01-02T03:04:05+09:00</at></R>",
       [](const PaintOutput& o) {
         using namespace std::chrono;
         EXPECT_EQ(o.At->Instant, sys_days{2024y / 1 / 1} + 18h + 4min + 5s);
       }},
      {"a date-time beyond the nanosecond clock (1677 to 2262) keeps its value",
       "<R><at>9999-12-31T23:59:59Z</at></R>",
       [](const PaintOutput& o) {
         EXPECT_EQ(timefmt::ISO8601Millis(o.At->Instant), "9999-12-31T23:59:59Z");
         EXPECT_EQ(o.At->Instant.Seconds, 253'402'300'799);
         EXPECT_FALSE(o.At->Instant.ToSysTime());
         EXPECT_GT(o.At->Instant, WideTime(Now()));
       }},
      {"a date-time before the nanosecond clock keeps its value",
       "<R><at>0001-01-01T00:00:00.5Z</at></R>",
       [](const PaintOutput& o) {
         EXPECT_EQ(timefmt::ISO8601Millis(o.At->Instant), "0001-01-01T00:00:00.5Z");
         EXPECT_LT(o.At->Instant, WideTime(Now()));
       }},
      {"32-bit integer out of range is an error, not its low bits",
       "<R><total>4294967297</total></R>", nullptr, "out of range"},
      {"integer with trailing letters", "<R><total>12a</total></R>", nullptr, "invalid syntax"},
      {"empty integer", "<R><total></total></R>", nullptr, "invalid syntax"},
      {"list entry integer out of range",
       "<R><jobs><item><port>2147483648</port></item></jobs></R>", nullptr, "out of range"},
      {"boolean spelled yes", "<R><done>yes</done></R>", nullptr,
       "expected Boolean to be of type *bool, got string instead"},
      {"leaf holding an element", "<R><total><x/></total></R>", nullptr,
       "expected value for total element"},
      {"bad date-time", "<R><at>yesterday</at></R>", nullptr, "unable to parse time string"},
      // A list element holds its entries or nothing (blanks and comments are nothing): read as an
      // empty list, other content would make a live object look gone.
      {"list element with blanks and a comment only", "<R><jobs> <!-- none -->\n</jobs></R>",
       [](const PaintOutput& o) {
         ASSERT_TRUE(o.Jobs);
         EXPECT_TRUE(o.Jobs->empty());
       }},
      {"list element holding another element but no entry", "<R><jobs><jobId>j</jobId></jobs></R>",
       nullptr, "the jobs element holds content but no item entries"},
      {"list element holding text", "<R><tags>t</tags></R>", nullptr,
       "the tags element holds content but no item entries"},
  };
  for (const Case& c : cases) {
    auto out = Decode(c.body);
    if (c.check) {
      ASSERT_TRUE(out) << c.name << ": " << out.error().message();
      c.check(*out);
    } else {
      ASSERT_FALSE(out) << c.name;
      EXPECT_NE(out.error().message().find(c.error), std::string::npos)
          << c.name << ": " << out.error().message();
    }
  }
}

// A list of many empty entries once took some 43 times the answer in memory; now its entries
// take exactly their room, and beyond the answer's budget the decoding fails before making them.
TEST(DecodeXml, ListEntriesStayWithinTheAnswersBudget) {
  const auto body = [](std::size_t n, const char* entry) {
    std::string b = "<R><jobs>";
    for (std::size_t i = 0; i < n; ++i) b += entry;
    return b + "</jobs></R>";
  };
  const auto decode = [](const std::string& text) -> Result<PaintOutput> {
    auto doc = xml::Document::Parse(text);
    if (!doc) return std::unexpected(errors::New(doc.error().message));
    PaintOutput out;
    if (auto s = DecodeXml(PaintOutput::kShape, &out, doc->Root(), text.size()); !s) {
      return std::unexpected(s.error());
    }
    return out;
  };
  const std::string fine = body(50'000, "<item><jobId>j</jobId></item>");
  auto ok = decode(fine);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->Jobs->size(), 50'000u);
  EXPECT_EQ(ok->Jobs->capacity(), 50'000u);
  EXPECT_EQ((*ok->Jobs)[49'999].JobId, "j");

  // Entries of sizeof(Job) bytes from 7 bytes each: past the allowance and the multiple.
  const std::size_t n =
      kDecodeAllowance / (sizeof(fixture::Job) - 7 * kDecodeBytesPerInputByte) + 10;
  auto too_many = decode(body(n, "<item/>"));
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().message().find("lists hold more entries than its size can account"),
            std::string::npos)
      << too_many.error().message();
  EXPECT_TRUE(decode(body(n / 4, "<item/>")));
}

// Each repeated list element once reserved the exact new size, so every one moved all the
// entries so far (quadratic in the answer): the list now grows by doubling after the first.
TEST(DecodeXml, RepeatedListElementsGrowTheListGeometrically) {
  std::string body = "<R>";
  for (int i = 0; i < 1000; ++i) body += "<jobs><item><jobId>j</jobId></item></jobs>";
  body += "</R>";
  auto out = Decode(body);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->Jobs->size(), 1000u);
  EXPECT_GT(out->Jobs->capacity(), out->Jobs->size()) << "grown to the exact size each time";
}

TEST(DecodeXml, LoadBalancerStyle) {
  auto doc = xml::Document::Parse(
      "<BalancerResponse><BalancerResult><Names><member>a</member><item>no</item>"
      "<member>b</member></Names><DNSName>lb.example</DNSName></BalancerResult>"
      "<ResponseMetadata><requestId>r-9</requestId></ResponseMetadata></BalancerResponse>");
  ASSERT_TRUE(doc);
  fixture::BalancerOutput out;
  ASSERT_TRUE(DecodeXml(fixture::BalancerOutput::kShape, &out, doc->Root()));
  EXPECT_EQ(out.BalancerResult->Names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(out.BalancerResult->DNSName, "lb.example");
  EXPECT_EQ(out.ResponseMetadata->RequestId, "r-9");
}

// Names that meet in the element table (same length, same first, middle and last letters) and
// names that differ only in case: each element still reaches its own member, and of two members
// with one name the first takes it, as a walk of the members in order would.
struct Crowded {
  std::optional<std::string> a, b, c, first, second;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr MemberInfo kCrowdedMembers[] = {
    {"a", "a", "abzd", nullptr, offsetof(Crowded, a), Kind::kString},
    {"b", "b", "aczd", nullptr, offsetof(Crowded, b), Kind::kString},
    {"c", "c", "axzd", nullptr, offsetof(Crowded, c), Kind::kString},
    {"first", "first", "Name", nullptr, offsetof(Crowded, first), Kind::kString},
    {"second", "second", "name", nullptr, offsetof(Crowded, second), Kind::kString},
};
const RecordInfo kCrowded{"Crowded", kCrowdedMembers, std::size(kCrowdedMembers)};
#pragma GCC diagnostic pop

TEST(DecodeXml, ElementTableKeepsNamesApart) {
  auto doc = xml::Document::Parse(
      "<R><AXZD>3</AXZD><aczd>2</aczd><ABZD>1</ABZD><abyd>no</abyd><nAME>n</nAME></R>");
  ASSERT_TRUE(doc);
  Crowded out;
  ASSERT_TRUE(DecodeXml(kCrowded, &out, doc->Root()));
  EXPECT_EQ(out.a, "1");
  EXPECT_EQ(out.b, "2");
  EXPECT_EQ(out.c, "3");
  EXPECT_EQ(out.first, "n");
  EXPECT_FALSE(out.second);
}

TEST(EncodeXml, RequestBody) {
  fixture::PaintInput in;
  in.Name = "a<b&c";
  in.Colour = "";
  in.Count = 3;
  in.Ids = std::vector<std::string>{"x", "y"};
  in.Disk = fixture::RequestDisk{.Size = 10, .Kind = {}};
  in.Layers = std::vector<fixture::RequestLayer>{{.Coat = "c", .Values = {}}};
  xml::Writer out;
  out.Start("PaintRequest");
  EncodeXml(fixture::PaintInput::kShape, &in, out);
  out.End();
  EXPECT_EQ(out.str(),
            "<PaintRequest><Name>a&lt;b&amp;c</Name><Count>3</Count><Ids><item>x</item><item>y"
            "</item></Ids><Ebs><Size>10</Size></Ebs><Layers><item><Coat>c</Coat></item></Layers>"
            "</PaintRequest>");
}

}  // namespace xml_test
}  // namespace skelvane::sdk::shape
