#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "framework/schema/validators.h"
#include "provider/skelvane/resources/computing/keypair/keypair.h"
#include "sdk/runtime/shape/shape.h"
#include "sdk/service/computing/types/keypairs.h"

namespace skelvane::provider::keypair {
namespace {

namespace shape = sdk::shape;

// Renders answer records in a source-like notation: list and record types, members by name,
// optional scalars and records as typed addresses. It shows what the cloud answered when the
// answer does not fit the resource, without depending on any one record's layout.
class SourceNotation {
 public:
  std::string Member(const shape::MemberInfo& m, const void* record) {
    Field(m, static_cast<const char*>(record) + m.offset);
    return std::move(out_);
  }

 private:
  static std::string ScalarType(shape::Kind k) {
    switch (k) {
      case shape::Kind::kString:
      case shape::Kind::kEnum:
        return "string";
      case shape::Kind::kBlob:
        return "[]uint8";
      case shape::Kind::kInt32:
        return "int32";
      case shape::Kind::kInt64:
        return "int64";
      case shape::Kind::kBool:
        return "bool";
      case shape::Kind::kFloat:
        return "float32";
      case shape::Kind::kDouble:
        return "float64";
      case shape::Kind::kTimestamp:
        return "time.Time";
      default:
        return "interface {}";
    }
  }

  static std::string TypeOf(shape::Kind k, const shape::RecordInfo* rec) {
    if (k == shape::Kind::kRecord && rec != nullptr) return std::string("types.") + rec->name;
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
    out_ += present ? "{" : "(nil)";
    return present;
  }

  void Bytes(const std::string& b) {
    out_ += "[]uint8{";
    for (size_t i = 0; i < b.size(); ++i) {
      if (i > 0) out_ += ", ";
      out_ += fmt::format("{:#x}", static_cast<unsigned char>(b[i]));
    }
    out_ += '}';
  }

  // A value held directly (a list entry or map value), not behind an optional.
  void Value(shape::Kind k, const shape::RecordInfo* rec, const void* v) {
    switch (k) {
      case shape::Kind::kString:
      case shape::Kind::kEnum:
        out_ += schema::Quote(*static_cast<const std::string*>(v));
        return;
      case shape::Kind::kBlob:
        Bytes(*static_cast<const std::string*>(v));
        return;
      case shape::Kind::kInt32:
        out_ += std::to_string(*static_cast<const std::int32_t*>(v));
        return;
      case shape::Kind::kInt64:
        out_ += std::to_string(*static_cast<const std::int64_t*>(v));
        return;
      case shape::Kind::kBool:
        out_ += *static_cast<const bool*>(v) ? "true" : "false";
        return;
      case shape::Kind::kFloat:
        out_ += fmt::format("{}", *static_cast<const float*>(v));
        return;
      case shape::Kind::kDouble:
        out_ += fmt::format("{}", *static_cast<const double*>(v));
        return;
      case shape::Kind::kRecord:
        if (rec != nullptr) Record(*rec, v);
        return;
      default:
        Address(ScalarType(k), v);
        return;
    }
  }

  void Record(const shape::RecordInfo& info, const void* rec) {
    out_ += fmt::format("types.{}{{", info.name);
    for (size_t i = 0; i < info.count; ++i) {
      const auto& m = info.members[i];
      if (i > 0) out_ += ", ";
      out_ += m.name;
      out_ += ':';
      Field(m, static_cast<const char*>(rec) + m.offset);
    }
    out_ += '}';
  }

  void Field(const shape::MemberInfo& m, const void* field) {
    switch (m.kind) {
      case shape::Kind::kEnum:
        out_ += schema::Quote(*static_cast<const std::string*>(field));
        return;
      case shape::Kind::kBlob: {
        const auto* b = static_cast<const std::string*>(shape::ScalarPtr(m.kind, field));
        if (b == nullptr) {
          out_ += "[]uint8(nil)";
        } else {
          Bytes(*b);
        }
        return;
      }
      case shape::Kind::kRecord: {
        const bool has = m.record->opt->has(field);
        Address(TypeOf(m.kind, m.record), has ? m.record->opt->get(field) : nullptr);
        return;
      }
      case shape::Kind::kList: {
        if (!Open("[]" + TypeOf(m.elem, m.record), m.list->has(field))) return;
        for (size_t i = 0, n = m.list->size(field); i < n; ++i) {
          if (i > 0) out_ += ", ";
          Value(m.elem, m.record, m.list->at(field, i));
        }
        out_ += '}';
        return;
      }
      case shape::Kind::kMap: {
        if (!Open("map[string]" + TypeOf(m.elem, m.record), m.map->has(field))) return;
        struct Walk {
          SourceNotation* self;
          const shape::MemberInfo* m;
          bool first = true;
        } walk{this, &m};
        m.map->each(field, &walk, [](void* ctx, const std::string& key, const void* v) {
          auto* w = static_cast<Walk*>(ctx);
          if (!w->first) w->self->out_ += ", ";
          w->first = false;
          w->self->out_ += schema::Quote(key) + ':';
          w->self->Value(w->m->elem, w->m->record, v);
        });
        out_ += '}';
        return;
      }
      default:
        Address(ScalarType(m.kind), shape::ScalarPtr(m.kind, field));
        return;
    }
  }

  std::string out_;
};

}  // namespace

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeKeyPairsOutput* out) {
  if (out == nullptr || !out->KeySet || out->KeySet->empty()) {
    d.SetId("");
    return {};
  }
  const auto& key = out->KeySet->front();
  if (key.KeyName.value_or("") != d.Id()) {
    const auto* list = sdk::computing::DescribeKeyPairsOutput::kShape.Find("KeySet");
    return std::unexpected("unable to find key pair within: " +
                           SourceNotation().Member(*list, out));
  }
  if (auto r = d.Set("key_name", key.KeyName.value_or("")); !r) return r;
  if (auto r = d.Set("fingerprint", key.KeyFingerprint.value_or("")); !r) return r;
  return d.Set("description", key.Description.value_or(""));
}

}  // namespace skelvane::provider::keypair
