#include "sdk/runtime/shape/xml.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <pugixml.hpp>

namespace skelvane::sdk::shape {
namespace {

Error NumberError(std::string_view text, const char* why) {
  return errors::New(fmt::format("parsing \"{}\": {}", text, why));
}

Status DecodeValue(const MemberInfo& m, Kind kind, void* value, const pugi::xml_node& node);

Status DecodeScalar(Kind kind, void* value, const pugi::xml_node& node) {
  auto text = LeafText(node);
  if (!text) return std::unexpected(text.error());
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      *static_cast<std::string*>(value) = std::move(*text);
      return {};
    case Kind::kBool: {
      auto b = ParseBool(*text);
      if (!b) return std::unexpected(b.error());
      *static_cast<bool*>(value) = *b;
      return {};
    }
    case Kind::kInt32:
    case Kind::kInt64: {
      auto n = ParseInt(*text, kind);
      if (!n) return std::unexpected(n.error());
      if (kind == Kind::kInt32) {
        *static_cast<std::int32_t*>(value) = static_cast<std::int32_t>(*n);
      } else {
        *static_cast<std::int64_t*>(value) = *n;
      }
      return {};
    }
    case Kind::kFloat:
    case Kind::kDouble: {
      auto d = ParseDouble(*text);
      if (!d) return std::unexpected(d.error());
      if (kind == Kind::kFloat) {
        if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max()) {
          return std::unexpected(NumberError(*text, "value out of range"));
        }
        *static_cast<float*>(value) = static_cast<float>(*d);
      } else {
        *static_cast<double*>(value) = *d;
      }
      return {};
    }
    case Kind::kTimestamp: {
      auto t = ParseTimestamp(*text);
      if (!t) return std::unexpected(t.error());
      *static_cast<Timestamp*>(value) = *t;
      return {};
    }
    default:
      return {};
  }
}

// One entry of a list (or one list element for flattened lists) from `node`.
Status DecodeEntry(const MemberInfo& m, void* entry, const pugi::xml_node& node) {
  if (m.elem == Kind::kRecord) return DecodeXml(*m.record, entry, node);
  return DecodeScalar(m.elem, entry, node);
}

Status DecodeList(const MemberInfo& m, void* field, const pugi::xml_node& node) {
  if (m.flattened()) return DecodeEntry(m, m.list->push(field), node);
  m.list->emplace(field);  // a present container without entries is a present, empty list
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || !EqualFold(LocalName(c.name()), m.entry)) continue;
    if (auto s = DecodeEntry(m, m.list->push(field), c); !s) return s;
  }
  return {};
}

Status DecodeMap(const MemberInfo& m, void* field, const pugi::xml_node& node) {
  m.map->emplace(field);
  auto one = [&](const pugi::xml_node& e) -> Status {
    std::string key;
    pugi::xml_node value;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (EqualFold(LocalName(c.name()), "key")) {
        auto t = LeafText(c);
        if (!t) return std::unexpected(t.error());
        key = std::move(*t);
      } else if (EqualFold(LocalName(c.name()), "value")) {
        value = c;
      }
    }
    if (!value) return {};
    return DecodeValue(m, m.elem, m.map->slot(field, key), value);
  };
  if (m.flattened()) return one(node);
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || !EqualFold(LocalName(c.name()), m.entry)) continue;
    if (auto s = one(c); !s) return s;
  }
  return {};
}

// `value` is the bare value (not an optional) for scalars and records.
Status DecodeValue(const MemberInfo& m, Kind kind, void* value, const pugi::xml_node& node) {
  if (kind == Kind::kRecord) return DecodeXml(*m.record, value, node);
  return DecodeScalar(kind, value, node);
}

int Digits(std::string_view s, std::size_t& i, int n) {
  int v = 0;
  for (int k = 0; k < n; ++k, ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

Result<std::string> LeafText(const pugi::xml_node& node) {
  std::string text;
  bool seen_text = false;
  const auto name = LocalName(node.name());
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      text += c.value();
      seen_text = true;
      continue;
    }
    if (c.type() != pugi::node_element) continue;  // comments, processing instructions
    if (!seen_text) {
      return std::unexpected(errors::New(fmt::format(
          "expected value for {} element, got xml.StartElement type <{}> instead", name, c.name())));
    }
    return std::unexpected(errors::New(fmt::format(
        "expected end element {}, got xml.StartElement type <{}> instead", name, c.name())));
  }
  return text;
}

Result<bool> ParseBool(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") return true;
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
    return false;
  }
  return std::unexpected(errors::New("expected Boolean to be of type *bool, got string instead"));
}

Result<std::int64_t> ParseInt(std::string_view text, Kind kind) {
  std::string_view t = text;
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t[0] == '+' || (t[0] == '-' && t.size() == 1)) {
    return std::unexpected(NumberError(text, "invalid syntax"));
  }
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(NumberError(text, "value out of range"));
  }
  if (ec != std::errc() || p != t.data() + t.size()) {
    return std::unexpected(NumberError(text, "invalid syntax"));
  }
  // A value that does not fit its member is an error, never silently cut to its low bits.
  if (kind == Kind::kInt32 && (v < std::numeric_limits<std::int32_t>::min() ||
                               v > std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(NumberError(text, "value out of range for a 32-bit integer"));
  }
  return v;
}

Result<double> ParseDouble(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
      text.front() == '\r') {
    return std::unexpected(NumberError(text, "invalid syntax"));
  }
  std::string s(text);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::unexpected(NumberError(text, "invalid syntax"));
  if (errno == ERANGE && std::isinf(v)) {
    return std::unexpected(NumberError(text, "value out of range"));
  }
  return v;
}

Result<Timestamp> ParseTimestamp(std::string_view s) {
  using namespace std::chrono;
  auto fail = [&](const char* why) -> Result<Timestamp> {
    std::string msg = "unable to parse time string, parse errors:";
    for (const char* form : {"2006-01-02T15:04:05.999999999Z", "2006-01-02T15:04:05.999999999",
                             "2006-01-02T15:04:05.999999999Z07:00", "2006-01-02T15:04:05Z07:00"}) {
      msg += fmt::format("\n * \"{}\": cannot parse \"{}\": {}", form, s, why);
    }
    return std::unexpected(errors::New(std::move(msg)));
  };
  std::size_t i = 0;
  int y = Digits(s, i, 4);
  if (y < 0 || i >= s.size() || s[i++] != '-') return fail("bad date");
  int mo = Digits(s, i, 2);
  if (mo < 0 || i >= s.size() || s[i++] != '-') return fail("bad date");
  int d = Digits(s, i, 2);
  if (d < 0 || i >= s.size() || s[i++] != 'T') return fail("bad date");
  int h = Digits(s, i, 2);
  if (h < 0 || i >= s.size() || s[i++] != ':') return fail("bad time");
  int mi = Digits(s, i, 2);
  if (mi < 0 || i >= s.size() || s[i++] != ':') return fail("bad time");
  int se = Digits(s, i, 2);
  if (se < 0) return fail("bad time");
  const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return fail("value out of range");
  long long frac = 0;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    int n = 0;
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (n < 9) {
        frac = frac * 10 + (s[i] - '0');
        ++n;
      }
      ++i;
    }
    if (i == start) return fail("bad fraction");
    for (; n < 9; ++n) frac *= 10;
  }
  seconds offset{0};
  if (i < s.size()) {
    if (s[i] == 'Z' && i + 1 == s.size()) {
      ++i;
    } else if ((s[i] == '+' || s[i] == '-') && s.size() - i == 6 && s[i + 3] == ':') {
      const int sign = s[i] == '-' ? -1 : 1;
      std::size_t j = i + 1;
      int oh = Digits(s, j, 2);
      ++j;
      int om = Digits(s, j, 2);
      if (oh < 0 || om < 0 || oh > 23 || om > 59) return fail("bad zone");
      offset = seconds{sign * (oh * 3600 + om * 60)};
      i = s.size();
    } else {
      return fail("extra text");
    }
  }
  const auto local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{se};
  return Timestamp{local - offset} + nanoseconds{frac};
}

Status DecodeXml(const RecordInfo& info, void* record, const pugi::xml_node& node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const auto name = LocalName(c.name());
    const MemberInfo* m = nullptr;
    for (std::size_t i = 0; i < info.count; ++i) {
      if (EqualFold(name, info.members[i].element)) {
        m = &info.members[i];
        break;
      }
    }
    if (!m) continue;  // not ours: skipped with everything inside
    void* field = static_cast<char*>(record) + m->offset;
    Status s;
    switch (m->kind) {
      case Kind::kRecord:
        s = DecodeXml(*m->record, m->record->opt->emplace(field), c);
        break;
      case Kind::kList:
        s = DecodeList(*m, field, c);
        break;
      case Kind::kMap:
        s = DecodeMap(*m, field, c);
        break;
      case Kind::kEnum:
        s = DecodeScalar(Kind::kString, field, c);
        break;
      default:
        s = DecodeScalar(m->kind, EmplaceScalar(m->kind, field), c);
    }
    if (!s) return s;
  }
  return {};
}

}  // namespace skelvane::sdk::shape
