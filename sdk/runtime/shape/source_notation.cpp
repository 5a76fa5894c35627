/*
 * Renders a record, or one of its members, as source-like text by walking the member table. Each
 * entry point makes a Printer for one call; Record, Member, Field and Value then call one another
 * down through nested records, lists and maps, and all append to the same string. Field takes the
 * address of a member's field, which may be an optional, while Value takes the address of a bare
 * value. Take hands the text over at the end.
 */
#include "sdk/runtime/shape/source_notation.h"

#include <fmt/format.h>

#include <cstdint>

#include "sdk/runtime/shape/mask.h"
#include "sdk/runtime/timefmt.h"

namespace skelvane::sdk::shape {
namespace {

// Writes one rendering into out_.
class Printer {
 public:
  explicit Printer(QuoteFn quote) : quote_(quote) {}

  // Moves the text out, so it has to be the last call on a Printer.
  std::string Take() { return std::move(out_); }

  // Record sends its members through here at every depth, so masking also covers records inside
  // lists and maps. An absent secret goes on to Field, where an unset string prints as nil rather
  // than as the mask.
  void Member(const MemberInfo& m, const void* record) {
    const void* field = static_cast<const char*>(record) + m.offset();
    if (m.secret() && Present(m, record)) {
      out_ += kMask;
    } else {
      Field(m, field);
    }
  }

  static std::string ScalarType(Kind k) {
    switch (k) {
      case Kind::kString:
      case Kind::kEnum:
        return "string";
      case Kind::kBlob:
        return "[]uint8";
      case Kind::kInt32:
        return "int32";
      case Kind::kInt64:
        return "int64";
      case Kind::kBool:
        return "bool";
      case Kind::kFloat:
        return "float32";
      case Kind::kDouble:
        return "float64";
      case Kind::kTimestamp:
        return "time.Time";
      default:
        return "interface {}";
    }
  }

  // A list of records named Entry is headed "[]types.Entry". Without a record description the kind
  // falls through to "interface {}".
  static std::string TypeOf(Kind k, const RecordInfo* rec) {
    if (k == Kind::kRecord && rec != nullptr) return std::string("types.") + rec->name();
    return ScalarType(k);
  }

  void Address(const std::string& type, const void* p) {
    out_ += fmt::format("(*{})(", type);
    out_ += p != nullptr ? fmt::format("{}", p) : "nil";
    out_ += ')';
  }

  // Starts a present collection ("type{") and returns true, or writes an absent one as nil.
  bool Open(const std::string& type, bool present) {
    out_ += type;
    // An absent list of strings is complete here as "[]string(nil)". A present, empty one becomes
    // "[]string{}", because the caller adds the closing brace only after a true return.
    out_ += present ? "{" : "(nil)";
    return present;
  }

  void Bytes(const std::string& b) {
    out_ += "[]uint8{";
    for (size_t i = 0; i < b.size(); ++i) {
      if (i > 0) out_ += ", ";
      // The cast gives a number from 0 to 255 whatever the sign of char: the two bytes of "A\n"
      // print as 0x41, 0xa.
      out_ += fmt::format("{:#x}", static_cast<unsigned char>(b[i]));
    }
    out_ += '}';
  }

  // A value held directly (a list entry or map value), not behind an optional.
  void Value(Kind k, const RecordInfo* rec, const void* v) {
    switch (k) {
      case Kind::kString:
      case Kind::kEnum:
        out_ += quote_(*static_cast<const std::string*>(v));
        return;
      case Kind::kBlob:
        Bytes(*static_cast<const std::string*>(v));
        return;
      case Kind::kInt32:
        out_ += std::to_string(*static_cast<const std::int32_t*>(v));
        return;
      case Kind::kInt64:
        out_ += std::to_string(*static_cast<const std::int64_t*>(v));
        return;
      case Kind::kBool:
        out_ += *static_cast<const bool*>(v) ? "true" : "false";
        return;
      case Kind::kFloat:
        // Formatted as a float, not widened first: 0.1f prints as 0.1, where the double made from
        // it would print as 0.10000000149011612.
        out_ += fmt::format("{}", *static_cast<const float*>(v));
        return;
      case Kind::kDouble:
        out_ += fmt::format("{}", *static_cast<const double*>(v));
        return;
      case Kind::kRecord:
        // No '&' here, since the entry lies in the list or map itself; Field writes one for an
        // optional record.
        if (rec != nullptr) Record(*rec, v);
        return;
      case Kind::kTimestamp:
        out_ += quote_(timefmt::ISO8601Millis(static_cast<const Timestamp*>(v)->Instant));
        return;
      default:
        Address(ScalarType(k), v);
        return;
    }
  }

  void Record(const RecordInfo& info, const void* rec) {
    // The doubled brace is fmt's escape for a single one. Absent members are listed too, as in
    // types.Entry{Size:nil}.
    out_ += fmt::format("types.{}{{", info.name());
    for (size_t i = 0; i < info.size(); ++i) {
      const auto& m = info.member(i);
      if (i > 0) out_ += ", ";
      out_ += m.name();
      out_ += ':';
      Member(m, rec);
    }
    out_ += '}';
  }

  void Field(const MemberInfo& m, const void* field) {
    switch (m.kind()) {
      case Kind::kEnum:
        // An enum field is a plain string without an optional around it, so an empty one prints as
        // quoted empty text, not nil.
        out_ += quote_(*static_cast<const std::string*>(field));
        return;
      case Kind::kBlob: {
        const auto* b = static_cast<const std::string*>(ScalarPtr(m.kind(), field));
        if (b == nullptr) {
          // Keeps an absent blob apart from a present, empty one, which Bytes writes as
          // "[]uint8{}".
          out_ += "[]uint8(nil)";
        } else {
          Bytes(*b);
        }
        return;
      }
      case Kind::kRecord: {
        if (!m.record()->opt()->has(field)) {
          out_ += "nil";
          return;
        }
        out_ += '&';
        Record(*m.record(), m.record()->opt()->get(field));
        return;
      }
      case Kind::kList: {
        if (!Open("[]" + TypeOf(m.elem(), m.record()), m.list()->has(field))) return;
        for (size_t i = 0, n = m.list()->size(field); i < n; ++i) {
          if (i > 0) out_ += ", ";
          Value(m.elem(), m.record(), m.list()->at(field, i));
        }
        out_ += '}';
        return;
      }
      case Kind::kMap: {
        if (!Open("map[string]" + TypeOf(m.elem(), m.record()), m.map()->has(field))) return;
        // The callback captures nothing, so the printer, the member and the first-entry flag reach
        // it through the context pointer.
        struct Walk {
          Printer* self;
          const MemberInfo* m;
          bool first = true;
        } walk{this, &m};
        m.map()->each(field, &walk, [](void* ctx, const std::string& key, const void* v) {
          auto* w = static_cast<Walk*>(ctx);
          if (!w->first) w->self->out_ += ", ";
          w->first = false;
          w->self->out_ += w->self->quote_(key) + ':';
          w->self->Value(w->m->elem(), w->m->record(), v);
        });
        out_ += '}';
        return;
      }
      default: {
        // An optional scalar: its value, or nil when absent (never its address, which tells a
        // reader nothing).
        const void* v = ScalarPtr(m.kind(), field);
        if (v == nullptr) {
          out_ += "nil";
        } else {
          // The null record description is never needed: records have their own case above.
          Value(m.kind(), nullptr, v);
        }
        return;
      }
    }
  }

  // Called without a null check, so callers must pass a real function.
  QuoteFn quote_;
  std::string out_;
};

}  // namespace

std::string SourceNotation(const RecordInfo& info, const void* record, QuoteFn quote) {
  Printer p(quote);
  p.Record(info, record);
  return p.Take();
}

// Takes the record that holds the member, not the field's address, and writes the value without
// the member's name.
std::string SourceNotation(const MemberInfo& member, const void* record, QuoteFn quote) {
  Printer p(quote);
  p.Member(member, record);
  return p.Take();
}

}  // namespace skelvane::sdk::shape
