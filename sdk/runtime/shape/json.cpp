/*
 * Turns records into JSON and back, and binds an operation's input to an HTTP request, all by
 * walking the member table instead of code written per type. Encoding recurses through EncodeJson
 * and ValueJson, decoding through DecodeObject and DecodeValue, and both end in one scalar
 * function per direction. A member's offset finds its field in the untyped record, so the table
 * passed in must describe the type that the pointer really has. BindRest handles the members
 * located in the path, the query string and the headers, while EncodeJson takes those located in
 * the body. All decoding steps of one answer draw on a single entry budget.
 */
#include "sdk/runtime/shape/json.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "sdk/runtime/form.h"
#include "sdk/runtime/json.h"
#include "sdk/runtime/rest.h"
#include "sdk/runtime/shape/budget.h"
#include "sdk/runtime/timefmt.h"

namespace skelvane::sdk::shape {
namespace {

using Json = nlohmann::json;

// `v` points at the bare value, never at an optional around it. Kinds that are no scalar (record,
// list, map) give JSON null.
Json ScalarJson(Kind kind, const void* v) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      return *static_cast<const std::string*>(v);
    case Kind::kInt32:
      return *static_cast<const std::int32_t*>(v);
    case Kind::kInt64:
      return *static_cast<const std::int64_t*>(v);
    case Kind::kBool:
      return *static_cast<const bool*>(v);
    case Kind::kFloat:
    case Kind::kDouble: {
      const double d =
          kind == Kind::kFloat ? *static_cast<const float*>(v) : *static_cast<const double*>(v);
      // JSON has no literal for NaN or the infinities, and nlohmann would write them as null, so
      // they go out as texts. DecodeScalar accepts the same three texts back.
      if (std::isfinite(d)) return d;
      return form::FormatFloat(d);  // "NaN", "Infinity", "-Infinity"
    }
    case Kind::kTimestamp:
      // Only the instant is written; the offset held by the timestamp does not reach the output.
      return timefmt::ISO8601Millis(static_cast<const Timestamp*>(v)->Instant);
    default:
      return nullptr;
  }
}

// The kind is passed apart from the member because for a list or map entry it is m.elem(), while
// m.kind() would say list or map. The record table, if one is needed, still comes from the member.
Json ValueJson(const MemberInfo& m, Kind kind, const void* v) {
  if (kind == Kind::kRecord) return EncodeJson(*m.record(), v);
  return ScalarJson(kind, v);
}

// Text of a scalar for a path label, query value or header.
std::string JsonScalarText(Kind kind, const void* v) {
  const Json j = ScalarJson(kind, v);
  // Strings are taken out as they are, since dump() would put quotes around them and escape their
  // content. Timestamps and non-finite numbers are strings by now and leave here too.
  if (j.is_string()) return j.get<std::string>();
  if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
  if (j.is_number_float()) return form::FormatFloat(j.get<double>());
  return j.dump();
}

// What the decoders say about a value of the wrong JSON kind (the kind the reader made of it).
Error TypeError(std::string_view want, const Json& got) {
  // Formats twice: the inner call puts the JSON type name into `want`, the outer one wraps the
  // result. With kWantBool and a string value this gives "expected Boolean to be of type *bool,
  // got string instead".
  return errors::New(
      fmt::format("expected {} instead", fmt::format(fmt::runtime(want), got.type_name())));
}
Error NotObjectOrArray(const Json& got) {
  return errors::New("unexpected JSON type " + json::ValueText(got));
}

// Each of these is a format string with exactly one placeholder. TypeError passes them as runtime
// formats, so the compiler does not check them, and a second placeholder would throw when the
// error is built.
constexpr std::string_view kWantString = "String to be of type string, got {}";
constexpr std::string_view kWantInteger = "Integer to be json.Number, got {}";
constexpr std::string_view kWantBool = "Boolean to be of type *bool, got {}";
constexpr std::string_view kWantTimestamp = "Timestamp to be a JSON Number or String, got {}";

Status DecodeValue(const MemberInfo& m, Kind kind, void* out, const Json& v, EntryBudget& budget);
Status DecodeObject(const RecordInfo& info, void* record, const Json& value, EntryBudget& budget);

Status DecodeScalar(const MemberInfo& m, Kind kind, void* out, const Json& v) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      if (!v.is_string()) return std::unexpected(TypeError(kWantString, v));
      *static_cast<std::string*>(out) = v.get<std::string>();
      return {};
    case Kind::kBool:
      if (!v.is_boolean()) return std::unexpected(TypeError(kWantBool, v));
      *static_cast<bool*>(out) = v.get<bool>();
      return {};
    case Kind::kInt32:
    case Kind::kInt64: {
      if (!v.is_number()) return std::unexpected(TypeError(kWantInteger, v));
      // nlohmann's parser stores an integer literal too large for 64 bits as a floating-point
      // number, so such a value is refused here as well, before the range check.
      if (!v.is_number_integer()) {
        // A fraction or an exponent is no integer, whatever its value.
        return std::unexpected(
            errors::New(fmt::format("invalid integer {}: not a whole number", v.dump())));
      }
      // The unsigned case is compared as unsigned because reading it as int64 first could turn a
      // huge value negative and let it pass. For example, 3000000000 exceeds 2147483647 and fails
      // for kInt32 but fits kInt64, while 9223372036854775808 fails for both. A signed value
      // always fits kInt64, so only kInt32 needs its two bounds tested.
      const bool fits =
          v.is_number_unsigned()
              ? v.get<std::uint64_t>() <=
                    static_cast<std::uint64_t>(kind == Kind::kInt32
                                                   ? std::numeric_limits<std::int32_t>::max()
                                                   : std::numeric_limits<std::int64_t>::max())
              : (kind == Kind::kInt64 ||
                 (v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                  v.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max()));
      if (!fits) {
        return std::unexpected(
            errors::New(fmt::format("value {} of {} is out of range", v.dump(), m.element())));
      }
      // The range check above makes both conversions exact; without it the cast to 32 bits could
      // change the value.
      if (kind == Kind::kInt32) {
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(v.get<std::int64_t>());
      } else {
        *static_cast<std::int64_t*>(out) = v.get<std::int64_t>();
      }
      return {};
    }
    case Kind::kFloat:
    case Kind::kDouble: {
      double d = 0;
      if (v.is_number()) {
        d = v.get<double>();
      } else if (v.is_string() && (v == "NaN" || v == "Infinity" || v == "-Infinity")) {
        d = v == "NaN" ? std::nan("") : (v == "Infinity" ? 1 : -1) * HUGE_VAL;
      } else if (v.is_string()) {
        return std::unexpected(errors::New("unknown JSON number value: " + json::ValueText(v)));
      } else {
        return std::unexpected(errors::New(
            fmt::format("expected Double to be a JSON Number, got {} instead", v.type_name())));
      }
      // Narrowing can fail, so the field is assigned only after the result has been checked.
      if (kind == Kind::kFloat) {
        auto f = NarrowToFloat(d, v.dump());
        if (!f) return std::unexpected(f.error());
        *static_cast<float*>(out) = *f;
      } else {
        *static_cast<double*>(out) = d;
      }
      return {};
    }
    case Kind::kTimestamp: {
      auto* t = static_cast<Timestamp*>(out);
      if (v.is_number()) {
        // Seconds since the epoch; beyond the years a time can have, an error, never a wrap.
        auto at = timefmt::FromEpochSeconds(v.get<double>());
        if (!at) return std::unexpected(at.error());
        t->Instant = *at;
        // A number of seconds carries no zone, so the offset is reset; only the text form below
        // can bring one.
        t->Offset = {};
        return {};
      }
      if (!v.is_string()) return std::unexpected(TypeError(kWantTimestamp, v));
      auto parsed = timefmt::ParseDateTime(v.get<std::string>());
      if (!parsed) return std::unexpected(parsed.error());
      *t = *parsed;
      return {};
    }
    default:
      return {};
  }
}

Status DecodeValue(const MemberInfo& m, Kind kind, void* out, const Json& v, EntryBudget& budget) {
  if (kind == Kind::kRecord) return DecodeObject(*m.record(), out, v, budget);
  return DecodeScalar(m, kind, out, v);
}

// The same entry budget as the XML decoder: a list of many empty objects fails before its
// entries are made, instead of taking a hundred times the answer.
Status DecodeObject(const RecordInfo& info, void* record, const Json& value, EntryBudget& budget) {
  // Null counts as an object with nothing set, also for the whole body: the call succeeds and the
  // record stays as it was.
  if (value.is_null()) return {};
  if (!value.is_object()) return std::unexpected(NotObjectOrArray(value));
  // Walks the table, not the keys of the answer, which is why unknown keys cost no error. The
  // first failure returns at once, and members decoded before it stay filled, so a record is not
  // to be used after an error.
  for (std::size_t i = 0; i < info.size(); ++i) {
    const MemberInfo m = info.member(i);
    auto it = value.find(m.element());
    // Checked before any field is touched, because the cases below create the member's value
    // before they decode into it.
    if (it == value.end() || it->is_null()) continue;
    void* field = static_cast<char*>(record) + m.offset();
    Status s;
    switch (m.kind()) {
      case Kind::kRecord:
        s = DecodeObject(*m.record(), m.record()->opt()->emplace(field), *it, budget);
        break;
      case Kind::kEnum:
        // An enumeration is a plain string in the record, with no optional to create, and its text
        // is not compared with a set of known values.
        s = DecodeScalar(m, Kind::kString, field, *it);
        break;
      case Kind::kList:
        if (!it->is_array()) return std::unexpected(NotObjectOrArray(*it));
        // The budget is charged before room is reserved, so an oversized array fails before memory
        // is taken for its entries. This break leaves the switch, and the check behind it returns
        // the error.
        if (s = budget.Take(it->size(), m.list()->entry_size); !s) break;
        // Exactly the room of the entries: no spare capacity, no copy of each entry on growth.
        m.list()->reserve(field, m.list()->size(field) + it->size());
        for (const Json& e : *it) {
          // A null entry stays in its place: an entry with nothing set (an empty text, a record
          // with every member absent).
          void* entry = m.list()->push(field);
          if (e.is_null()) continue;
          if (s = DecodeValue(m, m.elem(), entry, e, budget); !s) break;
        }
        break;
      case Kind::kMap:
        if (!it->is_object()) return std::unexpected(NotObjectOrArray(*it));
        if (s = budget.Take(it->size(), m.map()->entry_size); !s) break;
        // Created ahead of the loop, so that an empty object also gets its map made. Unlike in a
        // list, a null value here is not skipped: it fails for a scalar kind and leaves a record
        // entry as created.
        m.map()->emplace(field);
        for (const auto& [k, e] : it->items()) {
          if (s = DecodeValue(m, m.elem(), m.map()->slot(field, k), e, budget); !s) break;
        }
        break;
      default:
        s = DecodeScalar(m, m.kind(), EmplaceScalar(m.kind(), field), *it);
    }
    if (!s) return s;
  }
  return {};
}

}  // namespace

Json EncodeJson(const RecordInfo& info, const void* record) {
  Json out = Json::object();
  for (std::size_t i = 0; i < info.size(); ++i) {
    const MemberInfo m = info.member(i);
    // Members bound elsewhere are left out so that they are not sent twice. The same test applies
    // in nested records, since they come through this function too.
    if (m.location() != Location::kBody || !Present(m, record)) continue;
    const void* field = static_cast<const char*>(record) + m.offset();
    switch (m.kind()) {
      case Kind::kRecord:
        out[m.key()] = EncodeJson(*m.record(), m.record()->opt()->get(field));
        break;
      case Kind::kEnum:
        out[m.key()] = *static_cast<const std::string*>(field);
        break;
      case Kind::kList: {
        Json arr = Json::array();
        for (std::size_t k = 0, n = m.list()->size(field); k < n; ++k) {
          arr.push_back(ValueJson(m, m.elem(), m.list()->at(field, k)));
        }
        // Assigned after the loop and not from inside it, so a present list without entries still
        // puts [] under its key.
        out[m.key()] = std::move(arr);
        break;
      }
      case Kind::kMap: {
        // The map's visitor takes a plain callback and an untyped context pointer, so the lambda
        // can capture nothing, and the member and the object being built travel in this struct.
        struct Ctx {
          const MemberInfo* m;
          Json obj = Json::object();
        } ctx{&m};
        m.map()->each(field, &ctx, [](void* c, const std::string& k, const void* v) {
          auto* x = static_cast<Ctx*>(c);
          x->obj[k] = ValueJson(*x->m, x->m->elem(), v);
        });
        out[m.key()] = std::move(ctx.obj);
        break;
      }
      default:
        out[m.key()] = ScalarJson(m.kind(), ScalarPtr(m.kind(), field));
    }
  }
  return out;
}

Status DecodeJson(const RecordInfo& info, void* record, const Json& value, std::size_t input_size) {
  // One budget for the whole answer, passed down by reference: nested lists and maps use up the
  // same allowance instead of each starting afresh.
  EntryBudget budget(input_size);
  return DecodeObject(info, record, value, budget);
}

Status BindRest(const OperationInfo& op, const void* input, HttpRequest& req) {
  // Trailing slashes are dropped so that the join does not double them: "/base/" and
  // "/things/{Id}" give "/base/things/{Id}".
  std::string base = req.Path;
  while (!base.empty() && base.back() == '/') base.pop_back();
  req.Path = base + (op.http_uri() ? op.http_uri() : "/");
  // The earlier raw path belongs to the path before the join and would no longer match it.
  req.RawPath.clear();
  req.Method = op.http_method() ? op.http_method() : "POST";
  // Must follow the changes to path and method, since the encoder starts from the request as it
  // stands now. An error from here on leaves the request with the joined template in its path.
  auto enc = rest::Encoder::From(req);
  if (!enc) return std::unexpected(enc.error());
  const RecordInfo& info = *op.input();
  for (std::size_t i = 0; i < info.size(); ++i) {
    const MemberInfo m = info.member(i);
    const void* field = static_cast<const char*>(input) + m.offset();
    const bool present = Present(m, input);
    switch (m.location()) {
      case Location::kUri: {
        const void* v = m.kind() == Kind::kEnum ? field : ScalarPtr(m.kind(), field);
        // An absent label is passed on as an empty text instead of being skipped, so that SetURI
        // reports it and no request goes out with an unfilled label.
        if (auto s = enc->SetURI(m.key(), present && v ? JsonScalarText(m.kind(), v) : ""); !s)
          return s;
        break;
      }
      case Location::kQuery:
      case Location::kHeader:
        if (!present) break;
        if (m.kind() == Kind::kList) {
          // One Add call per entry, so a list of "a" and "b" is handed over as two values under
          // the same key. A present but empty list adds nothing.
          for (std::size_t k = 0, n = m.list()->size(field); k < n; ++k) {
            std::string text = JsonScalarText(m.elem(), m.list()->at(field, k));
            if (m.location() == Location::kQuery) {
              enc->AddQuery(m.key(), std::move(text));
            } else {
              enc->AddHeader(m.key(), std::move(text));
            }
          }
        } else {
          const void* v = m.kind() == Kind::kEnum ? field : ScalarPtr(m.kind(), field);
          if (m.location() == Location::kQuery) {
            enc->SetQuery(m.key(), JsonScalarText(m.kind(), v));
          } else {
            enc->SetHeader(m.key(), JsonScalarText(m.kind(), v));
          }
        }
        break;
      case Location::kHeaders:
        if (present && m.kind() == Kind::kMap) {
          struct Ctx {
            rest::Encoder* enc;
            const MemberInfo* m;
          } ctx{&*enc, &m};
          m.map()->each(field, &ctx, [](void* c, const std::string& k, const void* v) {
            auto* x = static_cast<Ctx*>(c);
            // The member's key serves as a prefix to each map key: "x-tag-" with the entry "color"
            // sets the header "x-tag-color".
            x->enc->SetHeader(std::string(x->m->key()) + k, JsonScalarText(x->m->elem(), v));
          });
        }
        break;
      default:
        break;
    }
  }
  // Labels, query values and headers have been gathered in the encoder until now; this step writes
  // them into the request.
  return enc->Encode(req);
}

}  // namespace skelvane::sdk::shape
