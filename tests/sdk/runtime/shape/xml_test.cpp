#include "sdk/runtime/shape/xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sdk/runtime/shape/built_record.h"
#include "sdk/runtime/strings.h"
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
  // An error quotes a huge value short: a number or date-time of 1 MB makes no 1 MB error.
  for (const std::string leaf : {"total", "at"}) {
    const std::string body =
        "<R><" + leaf + ">" + std::string(1 << 20, '9') + "</" + leaf + "></R>";
    auto out = Decode(body.c_str());
    ASSERT_FALSE(out) << leaf;
    EXPECT_LT(out.error().message().size(), 2048u) << leaf;
    EXPECT_NE(out.error().message().find(std::string(sdk::kQuotedBytes, '9') + "..."),
              std::string::npos)
        << out.error().message();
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
const BuiltRecord kCrowded{
    "Crowded",
    {
        {"a", "a", "abzd", nullptr, offsetof(Crowded, a), Kind::kString},
        {"b", "b", "aczd", nullptr, offsetof(Crowded, b), Kind::kString},
        {"c", "c", "axzd", nullptr, offsetof(Crowded, c), Kind::kString},
        {"first", "first", "Name", nullptr, offsetof(Crowded, first), Kind::kString},
        {"second", "second", "name", nullptr, offsetof(Crowded, second), Kind::kString},
    }};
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

// A text, list and map member of every shape the single-pass decoder reads besides the fixture's:
// maps of texts and of records, a flattened list, a list that may come as text, and one whose
// text means "none"; texts whose names fill the reader's blocks of sixteen bytes and pass them.
struct Mixed {
  std::optional<std::map<std::string, std::string>> labels;
  std::optional<std::map<std::string, fixture::JobState>> states;
  std::optional<std::vector<std::string>> flat, methods, notes;
  std::optional<std::string> n13, n14, n15, n16, n17, n29, n30, n31, n32, n33;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const BuiltRecord kMixed{
    "Mixed",
    {
        {"labels", "labels", "labels", "entry", offsetof(Mixed, labels), Kind::kMap, Kind::kString,
         0, Location::kBody, nullptr, nullptr, &Ops<std::string>::kMap},
        {"states", "states", "states", "entry", offsetof(Mixed, states), Kind::kMap, Kind::kRecord,
         0, Location::kBody, &fixture::JobState::kShape, nullptr, &Ops<fixture::JobState>::kMap},
        {"flat", "flat", "flat", nullptr, offsetof(Mixed, flat), Kind::kList, Kind::kString,
         kFlattened, Location::kBody, nullptr, &Ops<std::string>::kList, nullptr},
        {"methods", "methods", "methods", "member", offsetof(Mixed, methods), Kind::kList,
         Kind::kString, kTextAsEntry, Location::kBody, nullptr, &Ops<std::string>::kList, nullptr},
        {"notes", "notes", "notes", "item", offsetof(Mixed, notes), Kind::kList, Kind::kString,
         kTextAsEmpty, Location::kBody, nullptr, &Ops<std::string>::kList, nullptr},
        {"n13", "n13", "abcdefghijklm", nullptr, offsetof(Mixed, n13), Kind::kString},
        {"n14", "n14", "abcdefghijklmn", nullptr, offsetof(Mixed, n14), Kind::kString},
        {"n15", "n15", "abcdefghijklmno", nullptr, offsetof(Mixed, n15), Kind::kString},
        {"n16", "n16", "abcdefghijklmnop", nullptr, offsetof(Mixed, n16), Kind::kString},
        {"n17", "n17", "abcdefghijklmnopq", nullptr, offsetof(Mixed, n17), Kind::kString},
        {"n29", "n29", "abcdefghijklmnopqrstuvwxyzABC", nullptr, offsetof(Mixed, n29),
         Kind::kString},
        {"n30", "n30", "abcdefghijklmnopqrstuvwxyzABCD", nullptr, offsetof(Mixed, n30),
         Kind::kString},
        {"n31", "n31", "abcdefghijklmnopqrstuvwxyzABCDE", nullptr, offsetof(Mixed, n31),
         Kind::kString},
        {"n32", "n32", "abcdefghijklmnopqrstuvwxyzABCDEF", nullptr, offsetof(Mixed, n32),
         Kind::kString},
        {"n33", "n33", "abcdefghijklmnopqrstuvwxyzABCDEFG", nullptr, offsetof(Mixed, n33),
         Kind::kString},
    }};
#pragma GCC diagnostic pop

// Every member of a record, as text: what two decodings of one answer must agree on.
std::string Dump(const RecordInfo& info, const void* record);
std::string DumpValue(const MemberInfo& m, Kind kind, const void* v) {
  return kind == Kind::kRecord ? Dump(*m.record(), v) : ScalarText(kind, v);
}
std::string Dump(const RecordInfo& info, const void* record) {
  std::string out = "{";
  for (const MemberInfo m : info.members()) {
    const void* field = static_cast<const char*>(record) + m.offset();
    out += m.name();
    out += '=';
    if (m.kind() == Kind::kRecord) {
      out += m.record()->opt()->has(field) ? Dump(*m.record(), m.record()->opt()->get(field)) : "-";
    } else if (m.kind() == Kind::kList) {
      if (!m.list()->has(field)) {
        out += '-';
      } else {
        out += '[';
        for (std::size_t k = 0; k < m.list()->size(field); ++k) {
          out += DumpValue(m, m.elem(), m.list()->at(field, k)) + ",";
        }
        out += ']';
      }
    } else if (m.kind() == Kind::kMap) {
      if (!m.map()->has(field)) {
        out += '-';
      } else {
        std::pair<const MemberInfo*, std::string> ctx{&m, "<"};
        m.map()->each(field, &ctx, [](void* c, const std::string& key, const void* v) {
          auto& [member, text] = *static_cast<std::pair<const MemberInfo*, std::string>*>(c);
          text += key + ":" + DumpValue(*member, member->elem(), v) + ",";
        });
        out += ctx.second + ">";
      }
    } else if (m.kind() == Kind::kEnum) {
      out += *static_cast<const std::string*>(field);
    } else {
      const void* v = ScalarPtr(m.kind(), field);
      out += v ? "'" + ScalarText(m.kind(), v) + "'" : "-";
    }
    out += ' ';
  }
  return out + "}";
}

// One answer decoded by the tree reader (Document::Parse, then DecodeXml) and by the single pass
// over its bytes (DecodeXmlAnswer): the record as text, or the error text.
struct Decoded {
  bool ok = false;
  std::string text;
  bool syntax = false;
};
// Runs `decode` on a new record of the type `info` describes.
template <class F>
void WithRecord(const RecordInfo& info, F decode) {
  if (&info == &kMixed) {
    Mixed r;
    decode(r);
  } else {
    PaintOutput r;
    decode(r);
  }
}
Decoded ByTree(const RecordInfo& info, const std::string& body) {
  auto doc = xml::Document::Parse(body);
  if (!doc) return {false, doc.error().message, true};
  Decoded out;
  WithRecord(info, [&](auto& r) {
    Status s = doc->Root() ? DecodeXml(info, &r, doc->Root(), body.size()) : Status{};
    out = s ? Decoded{true, Dump(info, &r)} : Decoded{false, s.error().message()};
  });
  return out;
}
// Twice: the decoder remembers the order in which each record's elements came and tries those
// tags, as written, before any look-up, so the second pass reads by other paths than the first
// (or than an earlier answer's), and must give the same.
// The bytes are read from a copy of their exact size, so that a read past the answer's end shows
// under AddressSanitizer (a std::string has room beyond its size).
Decoded ByPass(const RecordInfo& info, const std::string& body) {
  const std::unique_ptr<char[]> exact(new char[body.size()]);
  std::copy(body.begin(), body.end(), exact.get());
  const std::string_view bytes(exact.get(), body.size());
  const auto once = [&] {
    Decoded out;
    WithRecord(info, [&](auto& r) {
      auto a = DecodeXmlAnswer(info, &r, bytes);
      out = a ? Decoded{true, Dump(info, &r)}
              : Decoded{false, a.error().error.message(), a.error().syntax};
    });
    return out;
  };
  const Decoded first = once();
  const Decoded second = once();
  if (first.ok != second.ok || first.text != second.text || first.syntax != second.syntax) {
    return {false, "the passes differ: " + first.text + " / " + second.text};
  }
  return second;
}

// Tricky answers through the single pass: each gives the record, or the error, that the tree
// reader gives (syntax errors agree on failing; their texts are the tree reader's own), and the
// expected one.
TEST(DecodeXmlAnswer, AgreesWithTheTreeReader) {
  struct Case {
    const char* name;
    const RecordInfo& info;
    std::string body;
    std::string want;  // part of the record's text, or of the error text
    bool fails = false;
  };
  const RecordInfo& paint = PaintOutput::kShape;
  std::vector<Case> cases = {
      {"the five entities and character references", paint,
       "<R><requestId>a&lt;b&gt;&amp;&quot;&apos;&#65;&#x42;&#x20AC;</requestId></R>",
       "RequestId='a<b>&\"'AB\xE2\x82\xAC'"},
      {"unknown entities and bare ampersands stay as written", paint,
       "<R><requestId>&foo; &amp &#;&#x;</requestId></R>", "RequestId='&foo; &amp &#;&#x;'"},
      {"text split by CDATA sections is one value", paint,
       "<R><requestId>x<![CDATA[<y>&amp;]]>z&amp;<![CDATA[]]></requestId></R>",
       "RequestId='x<y>&amp;z&'"},
      {"line ends read as newlines, in text and CDATA", paint,
       "<R><requestId>a\r\nb\rc<![CDATA[\r\n]]></requestId></R>", "RequestId='a\nb\nc\n'"},
      {"blanks are kept exactly", paint, "<R><requestId> r \n</requestId></R>",
       "RequestId=' r \n'"},
      {"byte-order mark, declaration, document type, comments and instructions around", paint,
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY e 'v'>]><!-- c --><R>"
       "<!--x--><total>3</total><?pi y?>\n<done>true</done></R><!-- after --><?pi?> ",
       "Total='3' Huge=- Done='true'"},
      {"an entity declared in the document is not expanded", paint,
       "<!DOCTYPE R [<!ENTITY e 'v'>]><R><requestId>&e;</requestId></R>", "RequestId='&e;'"},
      {"names in any case, with prefixes, attributes passed over", paint,
       "<ns:R xmlns:ns=\"u\" a='x>y'><ns:REQUESTID c=\"<\">r</ns:REQUESTID><JOBS>\n"
       "<ns:Item><JOBID>j</JOBID><ns:label>L</ns:label></ns:Item></JOBS></ns:R>",
       "RequestId='r' Jobs=[{JobId='j' State=- Port=- Label='L' },]"},
      {"repeated list elements add up; repeated scalars keep the last; records fill again", paint,
       "<R><total>1</total><jobs><item><state><code>1</code></state></item></jobs><total>2</total>"
       "<jobs><item><state><name>a</name></state><state><code>7</code></state></item></jobs></R>",
       "Jobs=[{JobId=- State={Code='1' Name=- } Port=- Label=- },{JobId=- State={Code='7' "
       "Name='a' } Port=- Label=- },] Tags=- Total='2'"},
      {"self-closing elements: an empty list, an empty text, empty entries", paint,
       "<R><tags/><requestId/><jobs><item/><item></item></jobs></R>",
       "RequestId='' Jobs=[{JobId=- State=- Port=- Label=- },{JobId=- State=- Port=- Label=- },] "
       "Tags=[]"},
      {"missing members stay absent; unknown elements are skipped with all they hold", paint,
       "<R><x><jobs><item/></jobs><y><z/></y></x><tags><item>t</item><other><item>no</item>"
       "</other></tags></R>",
       "RequestId=- Jobs=- Tags=[t,] Total=-"},
      {"a list holding a blank reference and a comment is empty", paint,
       "<R><tags>&#32;<!-- none -->\n</tags></R>", "Tags=[]"},
      {"a list holding CDATA but no entry", paint, "<R><tags><![CDATA[ ]]></tags></R>",
       "the tags element holds content but no item entries", true},
      {"a list holding text and an entry", paint, "<R><tags>x<item>a</item></tags></R>",
       "Tags=[a,]"},
      {"a leaf holding an element", paint, "<R><total><x/></total></R>",
       "expected value for total element, got StartElement type {x} instead", true},
      {"a leaf whose text a comment cuts", paint, "<R><requestId>a<!--c\r\n-->b</requestId></R>",
       "expected end element {requestId}, got Comment type <!--c\n--> instead", true},
      {"a leaf whose text an instruction cuts", paint,
       "<R><requestId>a<?pi  data ?></requestId></R>",
       "expected end element {requestId}, got ProcInst type <?pi data ?> instead", true},
      {"a leaf holding an instruction only", paint, "<R><requestId><?pi?></requestId></R>",
       "expected value for requestId element, got ProcInst type <?pi?> instead", true},
      {"a 32-bit integer out of range", paint,
       "<R><jobs><item><port>2147483648</port></item></jobs></R>",
       "parsing \"2147483648\": value out of range for a 32-bit integer", true},
      {"a number written with a reference", paint, "<R><total>&#49;2</total></R>", "Total='12'"},
      {"map entries: value before key, the last value wins, an entry without value adds nothing",
       kMixed,
       "<R><labels><entry><value>v1</value><key>k1</key></entry><ENTRY><key>k2</key><value>v2"
       "</value><value>v3</value></ENTRY><entry><key>k3</key></entry></labels></R>",
       "labels=<k1:v1,k2:v3,>"},
      {"a map of records", kMixed,
       "<R><states><entry><value><code>1</code><x/></value><key>a</key></entry></states></R>",
       "states=<a:{Code='1' Name=- },>"},
      {"a bad value in a map's record", kMixed,
       "<R><states><entry><key>a</key><value><code>x</code></value></entry></states></R>",
       "parsing \"x\": invalid syntax", true},
      {"a map holding content but no entry", kMixed, "<R><labels><key>k</key></labels></R>",
       "the labels element holds content but no entry entries", true},
      {"flattened list entries between other elements", kMixed,
       "<R><flat>a</flat><x/><FLAT>b</FLAT></R>", "flat=[a,b,]"},
      {"a list written as text, or as entries", kMixed,
       "<R><methods>GET</methods><methods><member>PUT</member><member>POST</member></methods>"
       "</R>",
       "methods=[GET,PUT,POST,]"},
      {"a list written as text cut by a comment", kMixed, "<R><methods><!--c-->GET</methods></R>",
       "expected value for methods element, got Comment type <!--c--> instead", true},
      {"a list whose text means none", kMixed, "<R><notes>informational</notes></R>", "notes=[]"},
      {"a list whose text means none, holding another element", kMixed,
       "<R><notes>a<b/></notes></R>", "the notes element holds content but no item entries", true},
      {"names and texts longer than the reader's blocks of sixteen bytes", paint,
       "<R><a-rather-long-namespace.prefix_0:requestId>" + std::string(37, 'x') + "&amp;" +
           std::string(16, 'y') + "\r\n<![CDATA[" + std::string(40, 'z') +
           "]]></a-rather-long-namespace.prefix_0:requestId><abcdefghijklmnopqrstuvw:total>5"
           "</abcdefghijklmnopqrstuvw:total></R>",
       "Total='5'"},
      {"a long value of plain text", paint,
       "<R><requestId>" + std::string(100, 'v') + "</requestId></R>",
       "RequestId='vvvvvvvvvvvvvvvvvvvv"},
      {"no element at all", paint, "  <!-- c --> <?xml version='1.0'?>", "RequestId=- Jobs=-"},
      {"text before the root is passed over", paint, "junk<R><total>4</total></R>", "Total='4'"},
      {"blanks and line ends between elements and inside their tags", paint,
       "<R>\r\n <requestId >r</requestId\n>\n <jobs>\n\t<item><jobId>j</jobId>\r\n</item >\n"
       " </jobs\t>\n <tags>  <item>a</item> \n<item>b</item></tags > <total>1</total\r\n></R>",
       "RequestId='r' Jobs=[{JobId='j' State=- Port=- Label=- },] Tags=[a,b,] Total='1'"},
      {"an empty element, then an element that its record would read", paint,
       "<R><jobs><item><jobId>a</jobId><state><code>1</code></state></item><item/><jobId>j"
       "</jobId><item><state/><code>2</code></item></jobs></R>",
       "Jobs=[{JobId='a' State={Code='1' Name=- } Port=- Label=- },{JobId=- State=- Port=- "
       "Label=- },{JobId=- State={Code=- Name=- } Port=- Label=- },]"},
      {"elements in another order than the last answer's, and the same element twice", paint,
       "<R><total>2</total><jobs><item><label>L</label><jobId>j</jobId><jobId>k</jobId></item>"
       "</jobs><requestId>r</requestId><total>3</total></R>",
       "RequestId='r' Jobs=[{JobId='k' State=- Port=- Label='L' },] Tags=- Total='3'"},
  };
  // Where the reader's blocks of sixteen bytes end: a "<", "&" or carriage return at bytes 14 to
  // 17 and 30 to 33 of a text, and a name of 15 to 17 bytes before a block's end.
  for (const std::size_t at : {14, 15, 16, 17, 30, 31, 32, 33}) {
    const std::string run(at, 'x');
    for (const auto& [stop, value] : {std::pair<std::string, std::string>{"", ""},
                                      {"&amp;", "&"},
                                      {"\r\n", "\n"},
                                      {"<![CDATA[<]]>", "<"}}) {
      cases.push_back({"a text's end at a block's edge", paint,
                       "<R><requestId>" + run + stop + "</requestId></R>",
                       "RequestId='" + run + value + "'"});
    }
    cases.push_back({"a name at a block's edge", paint,
                     "<R><p:" + std::string(at - 2, 'n') + "/><requestId>r</requestId></R>",
                     "RequestId='r'"});
  }
  // Names whose start or end tags fill the reader's blocks of sixteen bytes or pass them, in two
  // orders, their texts ending in the middle of the answer and at its end (where fewer than 32
  // bytes are left).
  const std::vector<std::string> long_names = [] {
    std::vector<std::string> names;
    for (const std::size_t n : {13, 14, 15, 16, 17, 29, 30, 31, 32, 33}) {
      names.push_back(std::string("abcdefghijklmnopqrstuvwxyzABCDEFG").substr(0, n));
    }
    return names;
  }();
  for (const bool reversed : {false, true}) {
    std::string body = "<R>";
    for (std::size_t i = 0; i < long_names.size(); ++i) {
      const std::string& n = long_names[reversed ? long_names.size() - 1 - i : i];
      body += "<" + n + ">" + n.substr(0, n.size() / 2) + "</" + n + ">";
    }
    cases.push_back({"names that fill the reader's blocks or pass them", kMixed, body + "</R>",
                     "n13='abcdef' n14='abcdefg' n15='abcdefg' n16='abcdefgh' n17='abcdefgh' "
                     "n29='abcdefghijklmn' n30='abcdefghijklmno' n31='abcdefghijklmno' "
                     "n32='abcdefghijklmnop' n33='abcdefghijklmnop'"});
  }
  for (const Case& c : cases) {
    const Decoded tree = ByTree(c.info, c.body);
    const Decoded pass = ByPass(c.info, c.body);
    EXPECT_EQ(pass.ok, tree.ok) << c.name << ": " << pass.text << " / " << tree.text;
    EXPECT_EQ(pass.text, tree.text) << c.name;
    EXPECT_EQ(pass.ok, !c.fails) << c.name << ": " << pass.text;
    EXPECT_NE(pass.text.find(c.want), std::string::npos) << c.name << ": " << pass.text;
  }
}

// An answer read along the paths that another answer taught, where it leaves them deep inside
// nested records and lists: the decoder reads on from there by the tokens and takes the learnt
// paths again after the element that left them, and gives what the tree reader gives.
TEST(DecodeXmlAnswer, LeavesLearntPathsDeepInsideAndTakesThemAgain) {
  const auto job = [](const std::string& id, const std::string& state, const std::string& rest) {
    return "<item><jobId>" + id + "</jobId><state>" + state + "</state>" + rest + "</item>";
  };
  const auto answer = [&](const std::string& jobs, const std::string& tags) {
    return "<R><requestId>r</requestId><jobs>" + jobs + "</jobs><tags>" + tags +
           "</tags><total>3</total></R>";
  };
  const std::string usual_state = "<code>1</code><name>n</name>";
  const std::string usual_rest = "<port>8</port><label>L</label>";
  const std::string usual_job = job("a", usual_state, usual_rest);
  const std::string usual_tags = "<item>t</item><item>u</item>";
  const std::string learnt = answer(usual_job + job("b", usual_state, usual_rest), usual_tags);
  struct Case {
    const char* name;
    std::string body;
    bool fails = false;
  };
  const std::vector<Case> cases = {
      {"the answer learnt", learnt},
      {"a comment in a nested record",
       answer(job("a", "<code>1</code><!--c--><name>n</name>", usual_rest) + usual_job,
              usual_tags)},
      {"an attribute on a list's entry",
       answer("<item k='v'><jobId>a</jobId></item>" + usual_job, usual_tags)},
      {"an unknown element holding known ones in a nested record",
       answer(
           job("a", "<code>1</code><x><name>no</name></x><name>n</name>", usual_rest) + usual_job,
           usual_tags)},
      {"an empty element as an entry, then the usual ones",
       answer("<item/>" + usual_job + usual_job, usual_tags)},
      {"fewer and more entries than learnt", answer(usual_job,
                                                    "<item>t</item><item>u</item>"
                                                    "<item>v</item>")},
      {"names in another case deep inside",
       answer(
           job("a", "<CODE>1</CODE><name>n</name>", "<Port>8</Port><label>L</label>") + usual_job,
           "<ITEM>t</ITEM><item>u</item>")},
      {"a reference and CDATA in nested leaves",
       answer(job("a&amp;b", "<code>1</code><name><![CDATA[n]]></name>", usual_rest), usual_tags)},
      {"another order inside a nested record",
       answer(job("a", "<name>n</name><code>1</code>", usual_rest) + usual_job, usual_tags)},
      {"a nested record without members and a list without entries",
       answer(job("a", "", usual_rest), "")},
      {"blanks and line ends everywhere",
       "<R>\n <requestId>r</requestId>\n <jobs>\n  <item>\n   <jobId>a</jobId>\n   <state>\n    "
       "<code>1</code>\n    <name>n</name>\n   </state>\n  </item>\n </jobs>\n</R>\n"},
      {"a bad value deep inside", answer(job("a", "<code>x</code><name>n</name>", ""), ""), true},
      {"an end tag that does not match deep inside",
       answer(job("a", "<code>1</code><name>n</name></stat>", "") + "</item>", ""), true},
      {"the answer cut inside a nested record", learnt.substr(0, learnt.find("<name>") + 8), true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ByPass(PaintOutput::kShape, learnt).ok);
    const Decoded tree = ByTree(PaintOutput::kShape, c.body);
    const Decoded pass = ByPass(PaintOutput::kShape, c.body);
    EXPECT_EQ(pass.ok, tree.ok) << c.name << ": " << pass.text << " / " << tree.text;
    EXPECT_EQ(pass.ok, !c.fails) << c.name << ": " << pass.text;
    // A syntax error's text is the tree reader's own (the caller parses such an answer again).
    EXPECT_EQ(pass.syntax, tree.syntax) << c.name << ": " << pass.text;
    if (!tree.syntax) {
      EXPECT_EQ(pass.text, tree.text) << c.name;
    }
  }
}

// A list makes room at its first entry for as many entries as it held the last time, but not for
// more than a share of the rest of the answer: a short answer after a long one keeps a small list
// (the room learnt from the long one would be many times the short answer).
TEST(DecodeXmlAnswer, ListRoomLearntFromALongAnswerStaysWithinAShortOne) {
  const auto answer = [](int jobs) {
    std::string b = "<R><jobs>";
    for (int i = 0; i < jobs; ++i) b += "<item><jobId>j</jobId></item>";
    return b + "</jobs></R>";
  };
  for (const int jobs : {2000, 2000, 3, 1}) {
    const std::string body = answer(jobs);
    PaintOutput r;
    auto a = DecodeXmlAnswer(PaintOutput::kShape, &r, body);
    ASSERT_TRUE(a) << a.error().error.message();
    ASSERT_EQ(r.Jobs->size(), std::size_t(jobs));
    // Growth by doubling leaves less than twice the entries; the room learnt from the long
    // answer would be 2000.
    EXPECT_LT(r.Jobs->capacity(), 2 * std::size_t(jobs) + 2) << jobs << " entries";
  }
}

// Documents that are not well formed fail in both readers; the single pass stops at nesting no
// answer has, where the tree reader would go on.
TEST(DecodeXmlAnswer, RefusesMalformedAndHostileDocuments) {
  const std::string malformed[] = {
      "<R><requestId>r</requestId>",  // cut short
      "<R><requestId>r</requestId",
      "<R><requestId>r",
      "<R><a></b></R>",
      "<R></r>",
      "<R/><R/>",
      "<R/>x",
      "<R/><![CDATA[x]]>",
      "<R a=1/>",
      "<R a='1'b='2'/>",
      "<R a/>",
      "<R / >",
      "<R><!x></R>",
      "<R></R><",
      "<R><!-- c </R>",
      "<R><![CDATA[x</R>",
      "<R><?pi </R>",
      "<1R/>",
      "<R><total>1</total></R>&amp;",
      // End tags that differ from their start tag only a little, after answers that taught the
      // decoder these elements.
      "<R><requestId>r</requestid></R>",
      "<R><requestId>r</requestIdx></R>",
      "<R><tags><item>a</ITEM></tags></R>",
      "<R><jobs><item></item></jobS></R>",
      "<R><jobs><item><jobId>j</jobId></item></jobs></R",
  };
  for (const std::string& body : malformed) {
    const Decoded pass = ByPass(PaintOutput::kShape, body);
    EXPECT_FALSE(pass.ok) << body;
    EXPECT_TRUE(pass.syntax) << body << ": " << pass.text;
    EXPECT_FALSE(ByTree(PaintOutput::kShape, body).ok) << body;
  }
  // End tags of long names that differ from their start tag in one letter, at the edges of the
  // reader's blocks, once the decoder knows these names; with room for a whole block after them,
  // and at the end of the answer.
  for (const char* name :
       {"abcdefghijklmn", "abcdefghijklmnop", "abcdefghijklmnopq", "abcdefghijklmnopqrstuvwxyzABCD",
        "abcdefghijklmnopqrstuvwxyzABCDEF", "abcdefghijklmnopqrstuvwxyzABCDEFG"}) {
    const std::string start = name;
    ASSERT_TRUE(ByPass(kMixed, "<R><" + start + ">x</" + start + "></R>").ok) << name;
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{13}, std::size_t{14}, std::size_t{15}, std::size_t{16},
          std::size_t{29}, std::size_t{30}, start.size() - 1}) {
      if (at >= start.size()) continue;
      std::string end = start;
      end[at] ^= 0x20;  // the other letter case
      for (const std::string& after :
           {std::string(), "<flat>" + std::string(40, 'f') + "</flat>"}) {
        const std::string body = "<R><" + start + ">x</" + end + ">" + after + "</R>";
        const Decoded pass = ByPass(kMixed, body);
        EXPECT_FALSE(pass.ok) << body;
        EXPECT_TRUE(pass.syntax) << body << ": " << pass.text;
      }
    }
  }
  // Deep nesting, inside an unknown element and inside a record that holds itself: refused
  // without recursion or a stack of that depth, closed or not.
  for (const std::size_t depth : {std::size_t{300}, std::size_t{1'000'000}}) {
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) open += "<a>";
    for (std::size_t i = 0; i < depth; ++i) close += "</a>";
    for (const std::string& body : {"<R>" + open + close + "</R>", "<R>" + open}) {
      const Decoded pass = ByPass(PaintOutput::kShape, body);
      EXPECT_FALSE(pass.ok);
      EXPECT_TRUE(pass.syntax);
      EXPECT_NE(pass.text.find("nested too deep"), std::string::npos) << pass.text;
    }
  }
  std::string nested = "<R>";
  for (int i = 0; i < 1000; ++i) nested += "<jobs><item><state>";
  const Decoded pass = ByPass(PaintOutput::kShape, nested);
  EXPECT_FALSE(pass.ok);
}

// One definition of well-formed for both readers: what breaks XML's rules in bytes the tree
// parser lets pass (a NUL, a reference to no character, a "<" that ends the body), an instruction
// whose target is no name, markup in a document type declaration that declares nothing. Each is
// refused by the single pass and by the tree reader, wherever it stands; what keeps the rules
// reads the same in both.
TEST(DecodeXmlAnswer, BothReadersRefuseWhatIsNotWellFormed) {
  const std::string nul(1, '\0');
  const std::string refused[] = {
      "<R><requestId>a" + nul + "b</requestId></R>",  // in a text
      "<R><requestId>a</requestId>" + nul + "</R>",   // before an end tag
      "<R><requestId>" + nul + "</requestId></R>",
      "<R/>" + nul,  // after the root
      "<R/>" + nul + "junk",
      nul + "<R/>",                                             // before it
      "<R><!--" + nul + "--></R>",                              // in a comment, a CDATA section, an
      "<R><requestId><![CDATA[" + nul + "]]></requestId></R>",  // instruction, a declaration,
      "<R><?pi " + nul + "?></R>",                              // an attribute value
      "<!DOCTYPE R [<!ENTITY e '" + nul + "'>]><R/>",
      "<R a='" + nul + "'/>",
      "<R/>\n<",  // a "<" that ends the body
      "<R/><!-- c -->\r\n<",
      "<R><?x(l ?></R>",  // an instruction's target that is no name
      "<R><?x?y?></R>",
      "<?x(l?><R/>",
      "<R/><?p[?>",
      "<!DOCTYPE R [<x>]><R/>",  // markup that declares nothing, in a document type
      "<!DOCTYPE R [<]><R/>",
      "<!DOCTYPE R [<!ELEMENT R ANY>",
      "<R/><!DOCTYPE R>",  // a document type after the root, or a second one
      "<!DOCTYPE R><!DOCTYPE R><R/>",
  };
  // References to no XML character, in a text (before the root too) and in an attribute value.
  std::vector<std::string> bodies(std::begin(refused), std::end(refused));
  for (const char* ref : {"&#0;", "&#x0;", "&#1;", "&#x1F;", "&#xD800;", "&#xDFFF;", "&#xFFFE;",
                          "&#xFFFF;", "&#x110000;", "&#1114112;", "&#4294967361;", "&#x100000041;",
                          "&#99999999999999999999999;"}) {
    bodies.push_back(std::string("<R><requestId>a") + ref + "b</requestId></R>");
    bodies.push_back(std::string("<R><requestId>") + ref + "</requestId></R>");
    bodies.push_back(std::string("<R><total>1") + ref + "</total></R>");
    bodies.push_back(std::string("<R a='") + ref + "'><total>1</total></R>");
    bodies.push_back(std::string(ref) + "<R/>");
  }
  for (const std::string& body : bodies) {
    const Decoded tree = ByTree(PaintOutput::kShape, body);
    const Decoded pass = ByPass(PaintOutput::kShape, body);
    EXPECT_FALSE(tree.ok) << body << ": " << tree.text;
    EXPECT_TRUE(tree.syntax) << body << ": " << tree.text;
    EXPECT_FALSE(pass.ok) << body << ": " << pass.text;
    EXPECT_TRUE(pass.syntax) << body << ": " << pass.text;
  }
  // Where the rules hold: the same record from both.
  const std::pair<std::string, std::string> kept[] = {
      {"<R><requestId>&#000000065;&#x000042;&#9;&#xA;&#xD;&#x20;&#xD7FF;&#xE000;&#xFFFD;"
       "&#x10000;&#x10FFFF;</requestId></R>",
       "RequestId='AB\t\n\r \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF'"},
      {"<R><requestId>&#65&#x;&#;&#x41</requestId></R>", "RequestId='&#65&#x;&#;&#x41'"},
      {"<!DOCTYPE R [<!ELEMENT R ANY><!ATTLIST R a CDATA \"<>\"><!-- <x> --><?p <y>?>"
       "<![IGNORE[<z>]]>]><R a='&#65;'><?p-1.x:y data?><total>2</total></R>",
       "Total='2'"},
      {"<R><!-- &#0; --><requestId><![CDATA[&#0;]]></requestId><?p &#0;?></R>", "RequestId='&#0;'"},
      // Tabs and other control bytes below a carriage return's bits end no text.
      {"<R>\t<requestId>\ta\tb\x01\x04\x05\x08\x0C" + std::string(20, 'x') +
           "\t</requestId>\t\n</R>",
       "RequestId='\ta\tb\x01\x04\x05\x08\x0C" + std::string(20, 'x') + "\t'"},
  };
  for (const auto& [body, want] : kept) {
    const Decoded tree = ByTree(PaintOutput::kShape, body);
    const Decoded pass = ByPass(PaintOutput::kShape, body);
    ASSERT_TRUE(tree.ok) << body << ": " << tree.text;
    EXPECT_EQ(pass.ok, tree.ok) << body << ": " << pass.text;
    EXPECT_EQ(pass.text, tree.text) << body;
    EXPECT_NE(pass.text.find(want), std::string::npos) << body << ": " << pass.text;
  }
}

// Random bodies of the pieces where the readers once parted (NUL bytes, references to no
// character, instructions, document types, stray markup): both give the same verdict, and the
// same record when they read one.
TEST(DecodeXmlAnswer, AgreesWithTheTreeReaderOnRandomMarkup) {
  const std::string pieces[] = {"<R>",
                                "</R>",
                                "<requestId>",
                                "</requestId>",
                                "<total>1",
                                "</total>",
                                "<a/>",
                                "x",
                                " ",
                                "\n",
                                "\r",
                                "<",
                                ">",
                                "&",
                                "&#0;",
                                "&#65;",
                                "&#x110000;",
                                "&#xD800;",
                                "&amp;",
                                std::string(1, '\0'),
                                "<!--c-->",
                                "<!--",
                                "-->",
                                "<![CDATA[z]]>",
                                "<![CDATA[",
                                "]]>",
                                "<?p x?>",
                                "<?p?>",
                                "<?x(?>",
                                "<?xml v?>",
                                "<?",
                                "?>",
                                "<!DOCTYPE R>",
                                "<!DOCTYPE R [<!ELEMENT R ANY>]>",
                                "<!DOCTYPE R [<x>]>",
                                "<!DOCTYPE R [",
                                "<!ELEMENT",
                                "]>",
                                "[",
                                "]",
                                "'",
                                "\"",
                                "<!",
                                "<a b='&#0;'>",
                                "<a b='<'>",
                                "</a>",
                                "\xEF\xBB\xBF"};
  std::mt19937 rng(20261218);
  int agreed_ok = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string body;
    for (int k = 0, n = static_cast<int>(rng() % 8) + 1; k < n; ++k) {
      body += pieces[rng() % std::size(pieces)];
    }
    const Decoded tree = ByTree(PaintOutput::kShape, body);
    const Decoded pass = ByPass(PaintOutput::kShape, body);
    ASSERT_EQ(pass.ok, tree.ok) << body << "\n" << pass.text << "\n" << tree.text;
    if (tree.ok) {
      ASSERT_EQ(pass.text, tree.text) << body;
    }
    agreed_ok += tree.ok ? 1 : 0;
  }
  EXPECT_GT(agreed_ok, 500);
}

// A record that holds itself through a list: the nesting bound holds on the decoder's shortcut
// paths too (tags it has met before, tried as written), once they are learnt.
struct Nest {
  std::optional<std::vector<Nest>> nest;
  std::optional<std::string> v;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
extern const BuiltRecord kNest;
const BuiltRecord kNest{"Nest",
                        {
                            {"nest", "nest", "nest", "item", offsetof(Nest, nest), Kind::kList,
                             Kind::kRecord, 0, Location::kBody, &kNest, &Ops<Nest>::kList, nullptr},
                            {"v", "v", "v", nullptr, offsetof(Nest, v), Kind::kString},
                        }};
#pragma GCC diagnostic pop

TEST(DecodeXmlAnswer, NestingBoundHoldsOnLearntPaths) {
  const auto body = [](std::size_t levels) {
    std::string b = "<R>";
    for (std::size_t i = 0; i < levels; ++i) b += "<nest><item>";
    b += "<v>x</v>";
    for (std::size_t i = 0; i < levels; ++i) b += "</item></nest>";
    return b + "</R>";
  };
  // Within the bound (the root and 127 pairs below it, the leaf at 256): read, twice.
  for (int pass = 0; pass < 2; ++pass) {
    Nest out;
    auto a = DecodeXmlAnswer(kNest, &out, body(127));
    ASSERT_TRUE(a) << a.error().error.message();
    const Nest* n = &out;
    for (int i = 0; i < 127; ++i) n = &(*n->nest)[0];
    EXPECT_EQ(n->v, "x");
  }
  // Far beyond it too (200,000 levels, 2.6 MB): a failure, no overflow of the stack, and the
  // tree reader that reads a failed answer again takes it as well.
  for (const std::size_t levels : {std::size_t{128}, std::size_t{200}, std::size_t{100'000}}) {
    if (levels == 100'000) { EXPECT_NO_FATAL_FAILURE((void)xml::Document::Parse(body(levels))); }
    for (int pass = 0; pass < 2; ++pass) {
      Nest out;
      auto a = DecodeXmlAnswer(kNest, &out, body(levels));
      ASSERT_FALSE(a) << levels;
      EXPECT_TRUE(a.error().syntax);
      EXPECT_NE(a.error().error.message().find("nested too deep"), std::string::npos)
          << a.error().error.message();
    }
  }
}

// Random answers built of the fixture's elements in random letter case, with comments, CDATA,
// references, blanks, unknown and repeated elements between them: the single pass agrees with
// the tree reader on every one, record or error.
TEST(DecodeXmlAnswer, AgreesWithTheTreeReaderOnRandomAnswers) {
  std::mt19937 rng(20261217);
  auto pick = [&](std::initializer_list<const char*> options) {
    return std::string(options.begin()[rng() % options.size()]);
  };
  auto name = [&](std::string n) {
    for (char& ch : n) {
      if (rng() % 4 == 0) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return rng() % 8 == 0 ? "p:" + n : n;
  };
  auto text = [&] {
    std::string t;
    for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) {
      t += pick({"7", "-3", "x", " ", "\n", "&amp;", "&#49;", "<![CDATA[5]]>", "<!--c-->", "true",
                 "2024-01-02T03:04:05Z", "1.5", "99999999999", "<?p?>", "<u/>", "\r\n"});
    }
    return t;
  };
  std::function<std::string(const RecordInfo&, int)> record = [&](const RecordInfo& info,
                                                                  int depth) {
    std::string out;
    for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) {
      const MemberInfo m = info.member(rng() % info.size());
      const std::string tag = rng() % 10 == 0 ? name("unknown") : name(m.element());
      std::string inner;
      if (m.kind() == Kind::kRecord && depth < 4) {
        inner = record(*m.record(), depth + 1);
      } else if (m.kind() == Kind::kList && depth < 4) {
        for (int k = 0, e = static_cast<int>(rng() % 3); k < e; ++k) {
          const std::string entry = rng() % 6 == 0 ? name("other") : name(m.entry());
          const std::string value =
              m.elem() == Kind::kRecord ? record(*m.record(), depth + 1) : text();
          inner += "<" + entry + ">" + value + "</" + entry + ">" + pick({"", " ", "<!--c-->"});
        }
        if (rng() % 5 == 0) inner += text();
      } else {
        inner = text();
      }
      out += rng() % 6 == 0 && inner.empty() ? "<" + tag + "/>"
                                             : "<" + tag + ">" + inner + "</" + tag + ">";
      out += pick({"", "\n  ", "<!-- x -->", "<?pi x?>", "t"});
    }
    return out;
  };
  int agreed_ok = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string body = "<R xmlns:p='u'>" + record(PaintOutput::kShape, 0) + "</R>";
    const Decoded tree = ByTree(PaintOutput::kShape, body);
    const Decoded pass = ByPass(PaintOutput::kShape, body);
    ASSERT_EQ(pass.ok, tree.ok) << body << "\n" << pass.text << "\n" << tree.text;
    ASSERT_EQ(pass.text, tree.text) << body;
    agreed_ok += pass.ok ? 1 : 0;
  }
  // Both outcomes were exercised, not only failures.
  EXPECT_GT(agreed_ok, 100);
}

// The element orders a record's decoding learns are shared by every thread that decodes: threads
// that decode the same records in different orders at once each get their own answer's record.
TEST(DecodeXmlAnswer, ThreadsThatLearnDifferentOrdersAgree) {
  const std::string bodies[] = {
      "<R><requestId>r</requestId><total>3</total><jobs><item><jobId>a</jobId><label>L</label>"
      "</item><item><label>M</label><jobId>b</jobId></item></jobs><tags><item>t</item></tags></R>",
      "<R><tags><item>u</item><item>v</item></tags><jobs><item><label>N</label><jobId>c</jobId>"
      "</item></jobs><total>4</total><requestId>s</requestId></R>",
      "<R><JOBS><ITEM><JOBID>d</JOBID></ITEM></JOBS><requestId>q</requestId></R>",
  };
  std::vector<std::string> expected;
  for (const auto& body : bodies) {
    const Decoded tree = ByTree(PaintOutput::kShape, body);
    ASSERT_TRUE(tree.ok) << tree.text;
    expected.push_back(tree.text);
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 300; ++i) {
        const std::size_t which = (i + t) % std::size(bodies);
        PaintOutput r;
        auto a = DecodeXmlAnswer(PaintOutput::kShape, &r, bodies[which]);
        if (!a || Dump(PaintOutput::kShape, &r) != expected[which]) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(DecodeXmlAnswer, WrapperAndErrorFrames) {
  PaintOutput out;
  auto a = DecodeXmlAnswer(PaintOutput::kShape, &out,
                           "<Resp><Errors/><other><requestId>no</requestId></other><paintresult>"
                           "<requestId>r</requestId></paintresult><PaintResult><requestId>second"
                           "</requestId></PaintResult></Resp>",
                           "PaintResult");
  ASSERT_TRUE(a) << a.error().error.message();
  EXPECT_TRUE(a->rooted && a->wrapped);
  EXPECT_EQ(out.RequestId, "r");
  EXPECT_TRUE(a->error_frame) << "an Errors element beside the wrapper";

  const struct {
    const char* body;
    const char* wrapper;
    bool rooted, wrapped, error_frame;
  } frames[] = {
      {"<R><requestId>r</requestId></R>", nullptr, true, false, false},
      {"<R><requestId>r</requestId></R>", "Result", true, false, false},
      {"<Response><Errors><Error><Code>c</Code></Error></Errors></Response>", nullptr, true, false,
       true},
      {"<Response><x><Errors/></x></Response>", nullptr, true, false, false},
      {"<error><Code>c</Code></error>", nullptr, true, false, true},
      {"<ErrorResponse><Error/></ErrorResponse>", "Result", true, false, true},
      {"", "Result", false, false, false},
  };
  for (const auto& f : frames) {
    PaintOutput o;
    auto r = DecodeXmlAnswer(PaintOutput::kShape, &o, f.body, f.wrapper);
    ASSERT_TRUE(r) << f.body;
    EXPECT_EQ(r->rooted, f.rooted) << f.body;
    EXPECT_EQ(r->wrapped, f.wrapped) << f.body;
    EXPECT_EQ(r->error_frame, f.error_frame) << f.body;
  }
}

}  // namespace xml_test
}  // namespace skelvane::sdk::shape
