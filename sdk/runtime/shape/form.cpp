#include "sdk/runtime/shape/form.h"

namespace skelvane::sdk::shape {
namespace {

std::string Join(const std::string& prefix, std::string_view key) {
  if (prefix.empty()) return std::string(key);
  std::string out = prefix;
  out += '.';
  out += key;
  return out;
}

void EncodeValue(const MemberInfo& m, Kind kind, const void* value, form::Values& out,
                 const std::string& key, FormStyle style);

void EncodeList(const MemberInfo& m, const void* opt, form::Values& out, const std::string& key,
                FormStyle style) {
  const std::size_t n = m.list->size(opt);
  if (n == 0) {
    // A present but empty list still tells the service "empty": the bare key.
    out.Set(style == FormStyle::kQuery && !m.flattened() ? Join(key, m.entry) : key, "");
    return;
  }
  const std::string base = style == FormStyle::kQuery && !m.flattened() ? Join(key, m.entry) : key;
  for (std::size_t i = 0; i < n; ++i) {
    EncodeValue(m, m.elem, m.list->at(opt, i), out, Join(base, std::to_string(i + 1)), style);
  }
}

void EncodeMap(const MemberInfo& m, const void* opt, form::Values& out, const std::string& key,
               FormStyle style) {
  struct Ctx {
    const MemberInfo* m;
    form::Values* out;
    std::string base;
    FormStyle style;
    int n = 0;
  } ctx{&m, &out, m.flattened() ? key : Join(key, m.entry), style};
  if (m.map->size(opt) == 0) {
    out.Set(ctx.base, "");
    return;
  }
  m.map->each(opt, &ctx, [](void* c, const std::string& k, const void* v) {
    auto* x = static_cast<Ctx*>(c);
    const std::string at = Join(x->base, std::to_string(++x->n));
    x->out->Set(Join(at, "key"), std::string(k));
    EncodeValue(*x->m, x->m->elem, v, *x->out, Join(at, "value"), x->style);
  });
}

// `value` points at the bare value (a std::string, an int, a record...), not at an optional.
void EncodeValue(const MemberInfo& m, Kind kind, const void* value, form::Values& out,
                 const std::string& key, FormStyle style) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      out.Set(key, *static_cast<const std::string*>(value));
      break;
    case Kind::kInt32:
      out.Set(key, form::FormatInt(*static_cast<const std::int32_t*>(value)));
      break;
    case Kind::kInt64:
      out.Set(key, form::FormatInt(*static_cast<const std::int64_t*>(value)));
      break;
    case Kind::kBool:
      out.Set(key, form::FormatBool(*static_cast<const bool*>(value)));
      break;
    case Kind::kFloat:
      out.Set(key, form::FormatFloat(*static_cast<const float*>(value)));
      break;
    case Kind::kDouble:
      out.Set(key, form::FormatFloat(*static_cast<const double*>(value)));
      break;
    case Kind::kTimestamp:
      out.Set(key, timefmt::ISO8601Millis(static_cast<const Timestamp*>(value)->Instant));
      break;
    case Kind::kRecord:
      EncodeForm(*m.record, value, out, key, style);
      break;
    case Kind::kList:
    case Kind::kMap:
      break;  // lists of lists do not occur in these protocols
  }
}

}  // namespace

void EncodeForm(const RecordInfo& info, const void* record, form::Values& out,
                const std::string& prefix, FormStyle style) {
  if (info.encoder) {
    info.encoder(record, out, prefix);
    return;
  }
  for (std::size_t i = 0; i < info.count; ++i) {
    const MemberInfo& m = info.members[i];
    const void* field = static_cast<const char*>(record) + m.offset;
    const std::string key = Join(prefix, m.key);
    switch (m.kind) {
      case Kind::kEnum:
        if (!static_cast<const std::string*>(field)->empty())
          EncodeValue(m, m.kind, field, out, key, style);
        break;
      case Kind::kRecord:
        if (m.record->opt->has(field)) {
          EncodeValue(m, m.kind, m.record->opt->get(field), out, key, style);
        }
        break;
      case Kind::kList:
        if (m.list->has(field)) EncodeList(m, field, out, key, style);
        break;
      case Kind::kMap:
        if (m.map->has(field)) EncodeMap(m, field, out, key, style);
        break;
      default:
        if (const void* v = ScalarPtr(m.kind, field)) EncodeValue(m, m.kind, v, out, key, style);
    }
  }
}

}  // namespace skelvane::sdk::shape
