// The type-directed walk both encoders share: it checks that a value conforms to the type it is
// written as (with the path of any mismatch) and tells a format-specific sink what to write.
// Internal to this library.
#pragma once

#include <optional>

#include "framework/cty/msgpack.h"  // kMaxNesting
#include "framework/cty/value_internal.h"

// Keeps a function out of its caller's frame: the recursive paths of the codecs stay small, so
// that the deepest accepted nesting fits well within a 1 MiB thread stack.
#define CTY_OUTLINE [[gnu::noinline]]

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
  using Result = std::expected<void, Error>;

  Result Encode(const Value& v, const Type& t, int depth) {
    if (depth > kMaxNesting) return Fail("value is nested too deeply");
    if (v.IsKnown() && !v.IsNull()) {
      if (t.IsDynamic()) return Dynamic(v, depth);
      if (v.type().kind() == t.kind()) {
        switch (t.kind()) {
          case Kind::kList:
          case Kind::kSet:
          case Kind::kTuple:
            return Sequence(v, t, depth);
          case Kind::kMap:
            return Map(v, t, depth);
          case Kind::kObject:
            return Object(v, t, depth);
          default:
            break;
        }
      }
    } else if (v.IsNull() && !Sink::kNullBeforeDynamic && t.IsDynamic() && !v.type().IsDynamic()) {
      return Dynamic(v, depth);
    }
    return Leaf(v, t);
  }

  // Unknowns, nulls and primitives.
  CTY_OUTLINE Result Leaf(const Value& v, const Type& t) {
    if (!v.IsKnown() || v.IsNull()) {
      if (!TypesMatch(v.type(), t)) return Mismatch(t, v);
      if (v.IsNull()) {
        sink_.Null();
      } else if (auto err = sink_.Unknown(v, t)) {
        return Fail(*err);
      }
      return {};
    }
    if (v.type().kind() != t.kind()) return Mismatch(t, v);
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
      default:
        return Fail("unsupported type");
    }
  }

  // A value in a dynamic slot: wrapped with its concrete type.
  CTY_OUTLINE Result Dynamic(const Value& v, int depth) {
    sink_.BeginDynamic(v.type());
    if (auto r = Encode(v, v.type(), depth + 1); !r) return r;
    sink_.EndDynamic(v.type());
    return {};
  }

  CTY_OUTLINE Result Sequence(const Value& v, const Type& t, int depth) {
    auto elems = v.Elements();
    auto tuple = t.TupleElements();
    if (t.IsTuple() && tuple.size() != elems.size()) return TupleLength(tuple.size(), elems.size());
    sink_.BeginArray(elems.size());
    for (size_t i = 0; i < elems.size(); ++i) {
      sink_.Item(i);
      path_.Push(PathStep::Index(static_cast<int64_t>(i)));
      if (auto r = Encode(elems[i], t.IsTuple() ? tuple[i] : t.ElementType(), depth + 1); !r) {
        return r;
      }
      path_.Pop();
    }
    sink_.EndArray();
    return {};
  }

  CTY_OUTLINE Result Map(const Value& v, const Type& t, int depth) {
    auto elems = v.Elements();
    auto keys = v.MapKeys();
    sink_.BeginMap(elems.size());
    for (size_t i = 0; i < elems.size(); ++i) {
      sink_.Key(i, keys[i]);
      path_.Push(PathStep::Key(keys[i]));
      if (auto r = Encode(elems[i], t.ElementType(), depth + 1); !r) return r;
      path_.Pop();
    }
    sink_.EndMap();
    return {};
  }

  // Every attribute of the type is written, in its (sorted) order.
  CTY_OUTLINE Result Object(const Value& v, const Type& t, int depth) {
    auto elems = v.Elements();
    const Type& vt = v.type();
    bool same = vt == t;
    if (!same) {
      if (auto r = SameAttributes(vt, t); !r) return r;
    }
    auto want = t.Attributes();
    sink_.BeginMap(want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      auto idx = same ? std::optional<size_t>(i) : vt.AttributeIndex(want[i].name);
      if (!idx || *idx >= elems.size())
        return Fail("attribute \"" + want[i].name + "\" is required");
      sink_.Key(i, want[i].name);
      path_.Push(PathStep::Attr(want[i].name));
      if (auto r = Encode(elems[*idx], want[i].type, depth + 1); !r) return r;
      path_.Pop();
    }
    sink_.EndMap();
    return {};
  }

  CTY_OUTLINE Result SameAttributes(const Type& have, const Type& want) const {
    for (const Attribute& a : have.Attributes()) {
      if (!want.HasAttribute(a.name)) return Fail("unsupported attribute \"" + a.name + "\"");
    }
    for (const Attribute& a : want.Attributes()) {
      if (!have.HasAttribute(a.name)) return Fail("attribute \"" + a.name + "\" is required");
    }
    return {};
  }

  CTY_OUTLINE std::unexpected<Error> Fail(std::string msg) const {
    return std::unexpected(Error(std::move(msg), path_));
  }
  CTY_OUTLINE std::unexpected<Error> Mismatch(const Type& t, const Value& v) const {
    return Fail(t.FriendlyName() + " required, got " + v.type().FriendlyName());
  }
  CTY_OUTLINE std::unexpected<Error> TupleLength(size_t want, size_t got) const {
    return Fail("tuple with " + std::to_string(want) + " elements required, got " +
                std::to_string(got));
  }

  Sink& sink_;
  Path path_;
};

}  // namespace skelvane::cty
