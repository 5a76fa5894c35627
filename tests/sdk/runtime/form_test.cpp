#include "sdk/runtime/form.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace skelvane::sdk::form {
namespace form_test {

TEST(FormTest, EscapingKeepsOnlyUnreservedBytes) {
  struct Case {
    std::string in, plus, pct20;
  };
  const std::vector<Case> cases = {
      {"a b+c~d*e", "a+b%2Bc~d%2Ae", "a%20b%2Bc~d%2Ae"},
      {"/=&\n", "%2F%3D%26%0A", "%2F%3D%26%0A"},
      {"\xe6\x97\xa5", "%E6%97%A5", "%E6%97%A5"},
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"long-run of text 100%", "long-run+of+text+100%25", "long-run%20of%20text%20100%25"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Escape(c.in), c.plus) << c.in;
    EXPECT_EQ(EscapePercent20(c.in), c.pct20) << c.in;
    EXPECT_EQ(Unescape(c.plus).value(), c.in);
  }
  EXPECT_FALSE(Unescape("%G1").has_value());
  EXPECT_FALSE(Unescape("%4").has_value());
  EXPECT_FALSE(Unescape("abc%").has_value());
  EXPECT_FALSE(Unescape("abc+%4").has_value());
  // The error shows the bad escape alone, never the rest of a value that may be a secret.
  EXPECT_EQ(Unescape("hunter2%zzsecret").error().message(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(Unescape("p%41ss%4").error().message(), "invalid URL escape \"%4\"");
  EXPECT_EQ(Unescape("a%2b%2B+c").value(), "a++ c");

  // Every byte survives both escapings, each at its own place between runs of plain bytes.
  std::string all;
  for (int c = 0; c < 256; ++c) {
    all += "ab";
    all += static_cast<char>(c);
  }
  EXPECT_EQ(Unescape(Escape(all)).value(), all);
  EXPECT_EQ(Unescape(EscapePercent20(all)).value(), all);
  std::string appended = "x=";
  AppendEscape(appended, "a b");
  AppendEscapePercent20(appended, "a b");
  EXPECT_EQ(appended, "x=a+ba%20b");
}

TEST(FormTest, EncodeSortsKeysByBytesAndKeepsValueOrder) {
  Values v;
  v.Set("Version", "3.0");
  v.Set("Action", "StartInstances");
  v.Add("b", "2");
  v.Add("b", "1");
  v.Set("AccountingType", "2");
  for (int i = 1; i <= 11; ++i) v.Set("X." + std::to_string(i), "");
  EXPECT_EQ(v.Encode(),
            "AccountingType=2&Action=StartInstances&Version=3.0&X.1=&X.10=&X.11=&X.2=&X.3=&X.4=&"
            "X.5=&X.6=&X.7=&X.8=&X.9=&b=2&b=1");
}

// Forms of many keys: every lookup once scanned all the keys before it (100,000 keys took 20 s).
TEST(FormTest, ManyKeysStayLinear) {
  constexpr std::size_t kKeys = 400'000;
  std::string body;
  for (std::size_t i = 0; i < kKeys; ++i) body += "k" + std::to_string(i) + "=v&";
  body += "k7=again";
  auto parsed = Parse(body);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_EQ(parsed->Keys().size(), kKeys);
  EXPECT_EQ(*parsed->Get("k7"), (std::vector<std::string>{"v", "again"}));
  EXPECT_EQ(parsed->First("k399999"), "v");

  // Lists written one by one: each sets its bare key and deletes it again.
  Values built;
  ObjectWriter top(built, "");
  for (std::size_t i = 0; i < kKeys / 2; ++i) {
    top.Key("L" + std::to_string(i)).Array().Value().String("x");
  }
  top.Key("Empty").Array();
  EXPECT_EQ(built.Keys().size(), kKeys / 2 + 1);
  EXPECT_FALSE(built.Has("L5"));
  EXPECT_EQ(built.First("L5.1"), "x");
  EXPECT_TRUE(built.Encode().starts_with("Empty=&L0.1=x&L1.1=x&L10.1=x&"));
}

// A form keeps its keys' bytes in blocks of its own: a copy, a move, or an assignment must hold
// its keys whatever then happens to the form it came from.
TEST(FormTest, CopiesAndMovesKeepTheirKeys) {
  for (int size : {3, 40}) {
    std::string want;
    std::optional<Values> original(std::in_place);
    for (int i = 0; i < size; ++i) {
      const std::string key = "NetworkInterface." + std::to_string(100 + i) + ".SecurityGroupId";
      original->Add(key, "v");
      want += (want.empty() ? "" : "&") + key + "=v";
    }
    Values copy = *original;
    Values assigned;
    assigned.Set("old", "x");
    assigned = *original;
    Values moved = std::move(*original);
    original.reset();
    for (Values* v : {&copy, &assigned, &moved}) {
      EXPECT_EQ(v->Encode(), want) << size;
      EXPECT_EQ(v->First("NetworkInterface.101.SecurityGroupId"), "v") << size;
      v->Add("z", "1");
      EXPECT_TRUE(v->Encode().ends_with("&z=1")) << size;
    }
    EXPECT_FALSE(assigned.Has("old"));
  }
}

TEST(FormTest, DeletedKeysComeBackLastInSmallAndLargeForms) {
  for (int size : {3, 40}) {
    Values v;
    for (int i = 0; i < size; ++i) v.Add("k" + std::to_string(i), "v");
    v.Del("k1");
    v.Del("missing");
    EXPECT_FALSE(v.Has("k1")) << size;
    EXPECT_EQ(v.Keys().size(), std::size_t(size - 1)) << size;
    v.Add("k1", "again");
    EXPECT_EQ(v.Keys().back(), "k1") << size;
    EXPECT_EQ(*v.Get("k1"), std::vector<std::string>{"again"}) << size;
    for (int i = 0; i < size; ++i) v.Del("k" + std::to_string(i));
    EXPECT_TRUE(v.empty()) << size;
    EXPECT_EQ(v.Encode(), "") << size;
    v.Set("z", "1");
    EXPECT_EQ(v.Encode(), "z=1") << size;
  }
}

TEST(FormTest, WritersNameNestedKeysAndLists) {
  Values v;
  ObjectWriter top(v, "");
  top.Key("Action").String("StartInstances");
  auto ids = top.Key("InstanceId").Array();
  ids.Value().String("web01");
  ids.Value().String("web02");
  top.Key("InstanceType").Array();  // present but empty: the bare key
  top.Key("Description").String("web server");
  top.Key("Placement").Object().Key("AvailabilityZone").String("jp-east-11a");
  auto nics = top.Key("NetworkInterface").Array();
  nics.Value().Object().Key("SecurityGroupId").Array().Value().String("sg");
  top.Key("AvailabilityZones").Array("member").Value().String("z1");
  auto empty_records = top.Key("License").Array();
  empty_records.Value();  // an element with nothing written removes the bare key too
  EXPECT_EQ(v.Encode(),
            "Action=StartInstances&AvailabilityZones.member.1=z1&Description=web+server&"
            "InstanceId.1=web01&InstanceId.2=web02&InstanceType=&"
            "NetworkInterface.1.SecurityGroupId.1=sg&Placement.AvailabilityZone=jp-east-11a");
}

TEST(FormTest, ScalarTexts) {
  EXPECT_EQ(FormatFloat(100), "100");
  EXPECT_EQ(FormatFloat(0.1), "0.1");
  EXPECT_EQ(FormatFloat(0.5), "0.5");
  EXPECT_EQ(FormatFloat(1e21), "1000000000000000000000");
  EXPECT_EQ(FormatFloat(1e-7), "0.0000001");
  EXPECT_EQ(FormatFloat(std::nan("")), "NaN");
  EXPECT_EQ(FormatFloat(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(FormatFloat(-std::numeric_limits<double>::infinity()), "-Infinity");
  EXPECT_EQ(FormatInt(-42), "-42");
  EXPECT_EQ(FormatBool(false), "false");
}

TEST(FormTest, ParseRejectsSemicolonsAndBadEscapes) {
  auto ok = Parse("b=2&a=1&a=x+y");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->Encode(), "a=1&a=x+y&b=2");
  EXPECT_FALSE(Parse("a=1;b=2").has_value());
  EXPECT_FALSE(Parse("a=%zz").has_value());
}

// A form keeps one value of a key in place and moves to a list at the second: every way of
// giving, replacing and removing values must read back and encode as before, and the spans a
// sealed form keeps must frame each key's pairs in the body, the first pair apart.
TEST(FormTest, ValuesReadBackAndSpansFrameEachKey) {
  using Op = std::pair<std::string, std::string>;  // key, value
  const struct {
    const char* name;
    std::vector<std::pair<char, Op>> ops;  // 'S'et, 'A'dd or 'D'el
    std::string body;
  } cases[] = {
      {"blanks, plus and tilde",
       {{'S', {"a b", "x y"}}, {'S', {"p+q", "+"}}, {'S', {"t~", "~"}}},
       "a+b=x+y&p%2Bq=%2B&t~=~"},
      {"empty keys and values", {{'A', {"", ""}}, {'A', {"e", ""}}, {'A', {"", "v"}}}, "=&=v&e="},
      {"utf-8",
       {{'S', {"\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac"}}, {'S', {"A", "1"}}},
       "A=1&%C3%A9t%C3%A9=%E6%97%A5%E6%9C%AC"},
      {"repeated keys keep their order",
       {{'A', {"k", "2"}}, {'A', {"j", "0"}}, {'A', {"k", "1"}}, {'A', {"k", ""}}},
       "j=0&k=2&k=1&k="},
      {"set after add leaves one value",
       {{'A', {"k", "1"}}, {'A', {"k", "2"}}, {'S', {"k", "3"}}, {'A', {"k", "4"}}},
       "k=3&k=4"},
      {"deleted and given again",
       {{'A', {"k", "1"}},
        {'A', {"k", "2"}},
        {'D', {"k", ""}},
        {'A', {"m", "x"}},
        {'A', {"k", "5"}}},
       "k=5&m=x"},
      {"list entries past nine sort by bytes",
       {{'S', {"L.9", "9"}}, {'S', {"L.10", "10"}}, {'S', {"L.2", "2"}}, {'S', {"L.1", "1"}}},
       "L.1=1&L.10=10&L.2=2&L.9=9"},
      {"long values past a block",
       {{'S', {"UserData", std::string(40, 'a') + " /+=" + std::string(17, 'b')}}},
       "UserData=" + std::string(40, 'a') + "+%2F%2B%3D" + std::string(17, 'b')},
  };
  for (const auto& c : cases) {
    Values v;
    std::map<std::string, std::vector<std::string>> want;
    for (const auto& [op, kv] : c.ops) {
      const auto& [key, value] = kv;
      if (op == 'S') {
        v.Set(key, value);
        want[key] = {value};
      } else if (op == 'A') {
        v.Add(key, value);
        want[key].push_back(value);
      } else {
        v.Del(key);
        want.erase(key);
      }
    }
    EXPECT_EQ(v.Encode(), c.body) << c.name;
    for (const auto& [key, values] : want) {
      ASSERT_NE(v.Get(key), nullptr) << c.name << ": " << key;
      EXPECT_EQ(*v.Get(key), values) << c.name << ": " << key;
      EXPECT_EQ(v.First(key), values.front()) << c.name << ": " << key;
    }
    const Values copy = v;
    EXPECT_EQ(copy.Encode(), c.body) << c.name;

    Encoded sealed;
    sealed.values = v;
    sealed.Seal();
    EXPECT_EQ(sealed.body, c.body) << c.name;
    ASSERT_EQ(sealed.spans.size(), sealed.sorted.size()) << c.name;
    for (std::size_t i = 0; i < sealed.sorted.size(); ++i) {
      const auto& [key, values] = sealed.sorted[i];
      const PairSpan& span = sealed.spans[i];
      std::string pairs;
      for (const std::string& value : *values) {
        pairs += (pairs.empty() ? "" : "&") + Escape(key) + "=" + Escape(value);
      }
      const std::string first = Escape(key) + "=" + Escape(values->front());
      EXPECT_EQ(sealed.body.substr(span.begin, span.end - span.begin), pairs) << c.name;
      EXPECT_EQ(sealed.body.substr(span.begin, span.first_end - span.begin), first) << c.name;
    }
  }
}

// The serializer's builder appends without looking keys up and settles order and repeated keys
// when sealed: what it seals must be what the same writes into Values seal to, byte for byte.
TEST(FormTest, BuilderSealsAsValuesDo) {
  using Op = std::pair<char, std::pair<std::string, std::string>>;  // 'S'et or 'A'dd, key, value
  const auto numbered = [](int from, int to, int step) {
    std::vector<Op> ops;
    for (int i = from; i != to; i += step) {
      const std::string n = std::to_string(i);
      ops.push_back({'S', {"Disk." + n + ".Name", "d" + n}});
      ops.push_back({'S', {"Disk." + n + ".Size", n}});
    }
    return ops;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::string body;  // "" where only the comparison with Values tells
  };
  std::vector<Case> cases = {
      {"a key written twice keeps its last value",
       {{'S', {"Action", "Run"}},
        {'S', {"Version", "3.0"}},
        {'S', {"ImageId", "1"}},
        {'S', {"Action", "Mine"}}},
       "Action=Mine&ImageId=1&Version=3.0"},
      {"a key ahead of its place written again there",
       {{'S', {"Version", "1"}},
        {'S', {"A", "a"}},
        {'S', {"B", "b"}},
        {'S', {"Version", "2"}},
        {'S', {"C", "c"}}},
       "A=a&B=b&C=c&Version=2"},
      {"set after adds leaves one value, adds after it stay",
       {{'A', {"k", "1"}},
        {'A', {"k", "2"}},
        {'S', {"k", "3"}},
        {'A', {"k", "4"}},
        {'A', {"j", "0"}}},
       "j=0&k=3&k=4"},
      {"adds alone keep every value in order",
       {{'A', {"k", "2"}}, {'A', {"j", "0"}}, {'A', {"k", "1"}}, {'A', {"k", ""}}},
       "j=0&k=2&k=1&k="},
      {"empty keys and values", {{'A', {"", ""}}, {'A', {"e", ""}}, {'A', {"", "v"}}}, "=&=v&e="},
      {"escaped keys and values",
       {{'S', {"a b", "x+y"}}, {'S', {"A", "/="}}},
       "A=%2F%3D&a+b=x%2By"},
      {"list entries 10 and up", numbered(1, 13, 1), ""},
      {"far from sorted", numbered(40, 0, -1), ""},
  };
  // Far from sorted with a key given twice: the full sort keeps the order of equal keys.
  cases.back().ops.push_back({'S', {"Disk.7.Name", "again"}});
  cases.back().ops.insert(cases.back().ops.begin(), {'A', {"Disk.7.Name", "dropped"}});

  for (const Case& c : cases) {
    Values values;
    Builder built;
    for (const auto& [op, kv] : c.ops) {
      if (op == 'S') {
        values.Set(kv.first, kv.second);
        built.Set(kv.first, kv.second);
      } else {
        values.Add(kv.first, kv.second);
        built.Add(kv.first, kv.second);
      }
    }
    Encoded want;
    want.values = values;
    want.Seal();
    Encoded got;
    got.Seal(std::move(built));
    if (!c.body.empty()) {
      EXPECT_EQ(want.body, c.body) << c.name;
    }
    EXPECT_EQ(got.body, want.body) << c.name;
    ASSERT_EQ(got.spans.size(), want.spans.size()) << c.name;
    for (std::size_t i = 0; i < got.spans.size(); ++i) {
      const PairSpan& span = got.spans[i];
      EXPECT_EQ(span.key, want.spans[i].key) << c.name;
      EXPECT_EQ(span.begin, want.spans[i].begin) << c.name << ": " << span.key;
      EXPECT_EQ(span.first_end, want.spans[i].first_end) << c.name << ": " << span.key;
      EXPECT_EQ(span.end, want.spans[i].end) << c.name << ": " << span.key;
    }
    // The values read back from the sealed builder, as the masking of an error text reads them.
    EXPECT_EQ(got.Form().Encode(), want.body) << c.name;
  }

  // A hand-written encoder's form, adopted: its keys replace what was written under them, later
  // writes count as usual, and the adopted bytes outlive the form they came in.
  Builder built;
  built.Set("k", "0");
  built.Set("z", "9");
  {
    Values own;
    own.Add("k", "a");
    own.Add("k", std::string(40, 'b'));
    own.Set("m", "x");
    built.Adopt(std::move(own));
  }
  built.Add("k", "3");
  Encoded sealed;
  sealed.Seal(std::move(built));
  EXPECT_EQ(sealed.body, "k=a&k=" + std::string(40, 'b') + "&k=3&m=x&z=9");
}

// Escaping writes whole blocks and finishes the last bytes from a copy: every length around a
// block, with the reserved byte at each place, must come out as escaping byte by byte does.
TEST(FormTest, EscapingEveryLengthAndPlace) {
  const auto by_byte = [](std::string_view s, bool plus) {
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else if (plus && c == ' ') {
        out += '+';
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  };
  for (std::size_t size = 1; size <= 40; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (char reserved : {' ', '\0', '/', '\xff'}) {
        std::string s(size, 'x');
        s[at] = reserved;
        ASSERT_EQ(Escape(s), by_byte(s, true)) << size << " " << at;
        ASSERT_EQ(EscapePercent20(s), by_byte(s, false)) << size << " " << at;
      }
    }
  }
  // A multi-byte character across each block edge and at the end, and several reserved bytes
  // in one block or short piece.
  for (std::size_t size : {15, 16, 17, 31, 32, 33}) {
    for (std::size_t at = 0; at + 3 <= size; ++at) {
      std::string s(size, 'y');
      s.replace(at, 3, "\xe2\x82\xac");
      ASSERT_EQ(Escape(s), by_byte(s, true)) << size << " " << at;
      ASSERT_EQ(EscapePercent20(s), by_byte(s, false)) << size << " " << at;
    }
  }
  // Every byte, in a whole block and in the short piece after it.
  for (int c = 0; c < 256; ++c) {
    std::string s(20, 'k');
    s[3] = s[17] = static_cast<char>(c);
    ASSERT_EQ(Escape(s), by_byte(s, true)) << c;
    ASSERT_EQ(EscapePercent20(s), by_byte(s, false)) << c;
  }
  // Random strings over letters, the unreserved marks, their neighbours in the byte order
  // ("," "/" ":" "@" "[" "`" "{" "}") and high bytes.
  const std::string_view alphabet = "aZ09-_.~,/:@[`{} +=%\x7f\x80\xc3\xa9\xff";
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    std::string s(next() % 70, '\0');
    for (char& c : s) c = alphabet[(next() >> 8) % alphabet.size()];
    ASSERT_EQ(Escape(s), by_byte(s, true)) << s;
    ASSERT_EQ(EscapePercent20(s), by_byte(s, false)) << s;
  }
}

}  // namespace form_test
}  // namespace skelvane::sdk::form
