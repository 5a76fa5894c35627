// The type-directed walk both encoders share: it checks that a value conforms to the type it is
// written as (with the path of any mismatch) and tells a format-specific sink what to write.
// Internal to this library.
#pragma once

#include <optional>

#include "framework/cty/msgpack.h"  // kMaxNesting
#include "framework/cty/value_internal.h"

namespace skelvane::cty {

// Sink interface (all return void unless noted):
//   static constexpr bool kNullBeforeDynamic  // null in a dynamic slot: plain null, or wrapped
//   std::optional<std::string> Unknown(const Value&, const Type&)  // error text, if any
//   Null(); String(std::string_view); Bool(bool);
//   std::optional<std::string> Number(const Number&)
//   BeginDynamic(const Type& concrete); EndDynamic(const Type& concrete);
//   BeginArray(size_t n); Item(size_t i); EndArray();
//   BeginMap(size_t n); Key(size_t i, std::string_view key); EndMap();
template <typename Sink>
class EncodeWalk {
 public:
  explicit EncodeWalk(Sink& sink) : sink_(sink) {}

  std::expected<void, Error> Run(const Value& v, const Type& t) { return Encode(v, t, 0); }

 private:
  std::expected<void, Error> Encode(const Value& v, const Type& t, int depth) {
    if (depth > kMaxNesting) return Fail("value is nested too deeply");
    if (v.IsUnknown()) {
      if (!TypesMatch(v.type(), t)) return Mismatch(t, v);
      if (auto err = sink_.Unknown(v, t)) return Fail(*err);
      return {};
    }
    bool wrap = t.IsDynamic() && !v.type().IsDynamic();
    if (wrap && !(Sink::kNullBeforeDynamic && v.IsNull())) {
      sink_.BeginDynamic(v.type());
      if (auto r = Encode(v, v.type(), depth + 1); !r) return r;
      sink_.EndDynamic(v.type());
      return {};
    }
    if (v.IsNull()) {
      if (!TypesMatch(v.type(), t)) return Mismatch(t, v);
      sink_.Null();
      return {};
    }
    if (v.type().kind() != t.kind()) return Mismatch(t, v);
    auto elems = v.Elements();
    switch (t.kind()) {
      case Kind::kString:
        sink_.String(v.AsString());
        return {};
      case Kind::kNumber:
        if (auto err = sink_.Number(v.AsNumber())) return Fail(*err);
        return {};
      case Kind::kBool:
        sink_.Bool(v.AsBool());
        return {};
      case Kind::kList:
      case Kind::kSet:
      case Kind::kTuple: {
        auto tuple = t.TupleElements();
        if (t.IsTuple() && tuple.size() != elems.size()) {
          return Fail("tuple with " + std::to_string(tuple.size()) + " elements required, got " +
                      std::to_string(elems.size()));
        }
        sink_.BeginArray(elems.size());
        for (size_t i = 0; i < elems.size(); ++i) {
          sink_.Item(i);
          auto r = Child(PathStep::Index(static_cast<int64_t>(i)), elems[i],
                         t.IsTuple() ? tuple[i] : t.ElementType(), depth);
          if (!r) return r;
        }
        sink_.EndArray();
        return {};
      }
      case Kind::kMap: {
        auto keys = v.MapKeys();
        sink_.BeginMap(elems.size());
        for (size_t i = 0; i < elems.size(); ++i) {
          sink_.Key(i, keys[i]);
          if (auto r = Child(PathStep::Key(keys[i]), elems[i], t.ElementType(), depth); !r) {
            return r;
          }
        }
        sink_.EndMap();
        return {};
      }
      case Kind::kObject: {
        // Every attribute of the type is written, in its (sorted) order.
        const Type& vt = v.type();
        bool same = vt == t;
        if (!same) {
          for (const Attribute& a : vt.Attributes()) {
            if (!t.HasAttribute(a.name)) return Fail("unsupported attribute \"" + a.name + "\"");
          }
        }
        auto want = t.Attributes();
        sink_.BeginMap(want.size());
        for (size_t i = 0; i < want.size(); ++i) {
          auto idx = same ? std::optional<size_t>(i) : vt.AttributeIndex(want[i].name);
          if (!idx || *idx >= elems.size()) {
            return Fail("attribute \"" + want[i].name + "\" is required");
          }
          sink_.Key(i, want[i].name);
          if (auto r = Child(PathStep::Attr(want[i].name), elems[*idx], want[i].type, depth); !r) {
            return r;
          }
        }
        sink_.EndMap();
        return {};
      }
      case Kind::kDynamic:
        break;
    }
    return Fail("unsupported type");
  }

  std::expected<void, Error> Child(PathStep step, const Value& v, const Type& t, int depth) {
    path_.Push(std::move(step));
    auto r = Encode(v, t, depth + 1);
    path_.Pop();
    return r;
  }
  std::unexpected<Error> Fail(std::string msg) const {
    return std::unexpected(Error(std::move(msg), path_));
  }
  std::unexpected<Error> Mismatch(const Type& t, const Value& v) const {
    return Fail(t.FriendlyName() + " required, got " + v.type().FriendlyName());
  }

  Sink& sink_;
  Path path_;
};

}  // namespace skelvane::cty
