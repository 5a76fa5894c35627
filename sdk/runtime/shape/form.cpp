#include "sdk/runtime/shape/form.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace skelvane::sdk::shape {
namespace {

std::string Join(const std::string& prefix, std::string_view key) {
  if (prefix.empty()) return std::string(key);
  std::string out = prefix;
  out += '.';
  out += key;
  return out;
}

template <class F>
std::string ShortestFixed(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void EncodeValue(const MemberInfo& m, Kind kind, const void* value, FormWriter& form,
                 const std::string& key, FormStyle style);

void EncodeList(const MemberInfo& m, const void* opt, FormWriter& form, const std::string& key,
                FormStyle style) {
  const std::size_t n = m.list->size(opt);
  if (n == 0) {
    // A present but empty list still tells the service "empty": the bare key.
    form.Set(style == FormStyle::kQuery && !m.flattened() ? Join(key, m.entry) : key, "");
    return;
  }
  const std::string base = style == FormStyle::kQuery && !m.flattened() ? Join(key, m.entry) : key;
  for (std::size_t i = 0; i < n; ++i) {
    EncodeValue(m, m.elem, m.list->at(opt, i), form, Join(base, std::to_string(i + 1)), style);
  }
}

void EncodeMap(const MemberInfo& m, const void* opt, FormWriter& form, const std::string& key,
               FormStyle style) {
  struct Ctx {
    const MemberInfo* m;
    FormWriter* form;
    std::string base;
    FormStyle style;
    int n = 0;
  } ctx{&m, &form, m.flattened() ? key : Join(key, m.entry), style};
  if (m.map->size(opt) == 0) {
    form.Set(ctx.base, "");
    return;
  }
  m.map->each(opt, &ctx, [](void* c, const std::string& k, const void* v) {
    auto* x = static_cast<Ctx*>(c);
    const std::string at = Join(x->base, std::to_string(++x->n));
    x->form->Set(Join(at, "key"), k);
    EncodeValue(*x->m, x->m->elem, v, *x->form, Join(at, "value"), x->style);
  });
}

// `value` points at the bare value (a std::string, an int, a record...), not at an optional.
void EncodeValue(const MemberInfo& m, Kind kind, const void* value, FormWriter& form,
                 const std::string& key, FormStyle style) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      form.Set(key, *static_cast<const std::string*>(value));
      break;
    case Kind::kInt32:
      form.Set(key, std::to_string(*static_cast<const std::int32_t*>(value)));
      break;
    case Kind::kInt64:
      form.Set(key, std::to_string(*static_cast<const std::int64_t*>(value)));
      break;
    case Kind::kBool:
      form.Set(key, *static_cast<const bool*>(value) ? "true" : "false");
      break;
    case Kind::kFloat:
      form.Set(key, FormatFloat(*static_cast<const float*>(value)));
      break;
    case Kind::kDouble:
      form.Set(key, FormatDouble(*static_cast<const double*>(value)));
      break;
    case Kind::kTimestamp:
      form.Set(key, FormatTimestamp(*static_cast<const Timestamp*>(value)));
      break;
    case Kind::kRecord:
      EncodeForm(*m.record, value, form, key, style);
      break;
    case Kind::kList:
    case Kind::kMap:
      break;  // lists of lists do not occur in these protocols
  }
}

}  // namespace

std::string FormatDouble(double v) { return ShortestFixed(v); }
std::string FormatFloat(float v) { return ShortestFixed(v); }

std::string FormatTimestamp(const Timestamp& t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()),
                        unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                        int(hms.minutes().count()), int(hms.seconds().count()));
  std::string out(buf, n);
  if (auto ns = hms.subseconds().count(); ns != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(ns));
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  out += 'Z';
  return out;
}

void AppendQueryEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

std::string FormWriter::Render() const {
  std::string out;
  for (const auto& [k, v] : values_) {
    if (!out.empty()) out += '&';
    AppendQueryEscaped(out, k);
    out += '=';
    AppendQueryEscaped(out, v);
  }
  return out;
}

void EncodeForm(const RecordInfo& info, const void* record, FormWriter& form,
                const std::string& prefix, FormStyle style) {
  if (info.encoder) {
    info.encoder(record, form, prefix);
    return;
  }
  for (std::size_t i = 0; i < info.count; ++i) {
    const MemberInfo& m = info.members[i];
    const void* field = static_cast<const char*>(record) + m.offset;
    const std::string key = Join(prefix, m.key);
    switch (m.kind) {
      case Kind::kEnum:
        if (!static_cast<const std::string*>(field)->empty()) EncodeValue(m, m.kind, field, form, key, style);
        break;
      case Kind::kRecord:
        if (m.record->opt->has(field)) {
          EncodeValue(m, m.kind, m.record->opt->get(field), form, key, style);
        }
        break;
      case Kind::kList:
        if (m.list->has(field)) EncodeList(m, field, form, key, style);
        break;
      case Kind::kMap:
        if (m.map->has(field)) EncodeMap(m, field, form, key, style);
        break;
      default:
        if (const void* v = ScalarPtr(m.kind, field)) EncodeValue(m, m.kind, v, form, key, style);
      }
    }
  }
}

}  // namespace skelvane::sdk::shape
