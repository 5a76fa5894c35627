// Implied types, zero values, conversion to the schema's types, keys, durations and private
// data.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "framework/schema/internal.h"

namespace skelvane::schema {

// A computed-only list, set or object with an element resource does not count as a block. It is
// then a plain attribute, null when unset, where an unset block list or set is empty. Optional and
// computed together still make a block.
bool Schema::IsBlock() const {
  return (type == ValueType::kList || type == ValueType::kSet || type == ValueType::kObject) &&
         elem_resource && !(computed && !optional);
}

namespace {
Schema Prim(ValueType t) {
  Schema s;
  s.type = t;
  return s;
}
// The element sits behind a shared pointer to const, so copies of the returned schema share one
// element and none of them can change it for the others.
Schema Coll(ValueType t, Schema elem) {
  Schema s;
  s.type = t;
  s.elem = std::make_shared<const Schema>(std::move(elem));
  return s;
}
Schema Blocks(ValueType t, Resource elem) {
  Schema s;
  s.type = t;
  s.elem_resource = std::make_shared<const Resource>(std::move(elem));
  return s;
}
}  // namespace

Schema String() {
  return Prim(ValueType::kString);
}
Schema Int() {
  return Prim(ValueType::kInt);
}
Schema Float() {
  return Prim(ValueType::kFloat);
}
Schema Bool() {
  return Prim(ValueType::kBool);
}
Schema ListOf(Schema elem) {
  return Coll(ValueType::kList, std::move(elem));
}
Schema SetOf(Schema elem) {
  return Coll(ValueType::kSet, std::move(elem));
}
Schema MapOf(Schema elem) {
  return Coll(ValueType::kMap, std::move(elem));
}
Schema ListOfBlocks(Resource elem) {
  return Blocks(ValueType::kList, std::move(elem));
}
Schema SetOfBlocks(Resource elem) {
  return Blocks(ValueType::kSet, std::move(elem));
}
Schema SingleBlock(Resource elem) {
  return Blocks(ValueType::kObject, std::move(elem));
}

Importer ImportPassthrough() {
  return Importer{};
}

namespace internal {

namespace {
const Schema& StringSchema() {
  static const Schema s = String();
  return s;
}
// The schema of an element of a primitive collection.
const Schema& ElemSchema(const Schema& s) {
  // A collection declared without an element schema holds strings. AttrType, ConformAttr and
  // ResolveKey all go through here, so they agree on that.
  return s.elem ? *s.elem : StringSchema();
}
}  // namespace

// Maps a schema to the cty type its values carry. kInt and kFloat share the one number type, so
// the type alone cannot tell 1.5 from a valid kInt; ConformAttr and PrimitiveFromText check
// wholeness themselves. AttrType and BlockType call each other to descend through nested blocks.
cty::Type AttrType(const Schema& s) {
  switch (s.type) {
    case ValueType::kBool:
      return cty::Type::Bool();
    case ValueType::kInt:
    case ValueType::kFloat:
      return cty::Type::Number();
    case ValueType::kString:
      return cty::Type::String();
    case ValueType::kList:
    case ValueType::kSet:
    case ValueType::kMap: {
      cty::Type e = s.elem_resource ? BlockType(s.elem_resource->schema) : AttrType(ElemSchema(s));
      if (s.type == ValueType::kList) return cty::Type::List(e);
      if (s.type == ValueType::kSet) return cty::Type::Set(e);
      return cty::Type::Map(e);
    }
    case ValueType::kObject:
      if (s.elem_resource) return BlockType(s.elem_resource->schema);
      break;
    case ValueType::kInvalid:
      break;
  }
  // Reached for kInvalid and for an object without an element resource: neither has a shape to
  // describe.
  return cty::Type::Dynamic();
}

// Attributes are listed in the map's iteration order. EmptyObject and ConformBlock push their
// values in that same order, so the three must keep walking the map the same way.
cty::Type BlockType(const SchemaMap& m) {
  std::vector<std::pair<std::string, cty::Type>> attrs;
  attrs.reserve(m.size());
  for (const auto& [name, s] : m) attrs.emplace_back(name, AttrType(s));
  return cty::Type::Object(std::move(attrs));
}

// The argument is not looked at: every resource gets the same five optional strings, whichever
// timeouts it declares. ResolveTimeouts reads the block by these names, so its field table has to
// match this list.
const SchemaMap& TimeoutsSchema(const ResourceTimeouts&) {
  static const SchemaMap m = [] {
    SchemaMap out;
    for (const char* k : {"create", "read", "update", "delete", "default"}) {
      Schema s = String();
      s.optional = true;
      out.emplace(k, std::move(s));
    }
    return out;
  }();
  return m;
}

const Schema& IdSchema() {
  static const Schema id = [] {
    Schema s = String();
    s.optional = true;
    s.computed = true;
    return s;
  }();
  return id;
}

namespace {

cty::Type TimeoutsType(const ResourceTimeouts& t) {
  return BlockType(TimeoutsSchema(t));
}

// The object of a resource with nothing set (blocks empty, everything else null).
cty::Value MakeEmptyResourceObject(const ResourceInfo& info) {
  // The values follow the attributes of the type rather than the schema, because the timeouts
  // attribute is in the type but not in info.schema. It is not found there and so becomes null.
  std::vector<cty::Value> values;
  for (const auto& a : info.type.Attributes()) {
    auto it = info.schema.find(a.name);
    values.push_back(it != info.schema.end() && it->second.IsBlock() ? ZeroValue(it->second)
                                                                     : cty::NullVal(a.type));
  }
  return cty::ObjectVal(info.type, std::move(values));
}

}  // namespace

// Works out once what later calls need for a resource type. The steps build on each other: the
// schema gets its id before the type is made from it, and the type and has_timeouts must be set
// before the empty object and the declared timeouts are derived.
std::shared_ptr<const ResourceInfo> BuildInfo(const Resource& r, bool with_timeouts,
                                              std::string type_name,
                                              Context::Clock::duration shown_within) {
  auto info = std::make_shared<ResourceInfo>();
  // A plain pointer, not a copy: the Resource must outlive the info, since ResolveTimeouts and
  // LeavingOf read through it later.
  info->resource = &r;
  info->type_name = std::move(type_name);
  info->shown_within = shown_within;
  // A copy, so that adding the id below leaves the resource's own declaration alone. A resource
  // that declares its own id keeps it.
  info->schema = r.schema;
  if (!info->schema.contains(kIdName)) info->schema.emplace(std::string(kIdName), IdSchema());
  info->has_timeouts = with_timeouts && r.timeouts.has_value();
  std::vector<std::pair<std::string, cty::Type>> attrs;
  for (const auto& [name, s] : info->schema) attrs.emplace_back(name, AttrType(s));
  if (info->has_timeouts) attrs.emplace_back(std::string(kTimeoutsName), TimeoutsType(*r.timeouts));
  info->type = cty::Type::Object(std::move(attrs));
  info->empty = MakeEmptyResourceObject(*info);
  // A null configuration makes ResolveTimeouts return the declared values alone, before it parses
  // any text.
  if (auto declared = ResolveTimeouts(*info, cty::NullVal(info->type))) {
    info->declared_timeouts = *declared;
  }
  // The private data of an object with nothing of its own to note: the declared timeouts, if the
  // resource takes them, and the schema version. With neither, it is the empty string.
  Private p;
  if (info->has_timeouts) p.timeouts = info->declared_timeouts;
  p.schema_version = r.schema_version;
  info->declared_private = EncodePrivate(p);
  return info;
}

// What an unset attribute reads as: false, 0, the empty string or an empty collection. An object
// has no such value and gives null, so a caller must be ready for null even here.
cty::Value ZeroValue(const Schema& s) {
  switch (s.type) {
    case ValueType::kBool:
      return cty::BoolVal(false);
    case ValueType::kInt:
    case ValueType::kFloat:
      return cty::NumberIntVal(0);
    case ValueType::kString:
      return cty::StringVal("");
    case ValueType::kList:
      return cty::ListValEmpty(AttrType(s).ElementType());
    case ValueType::kSet:
      return cty::SetValEmpty(AttrType(s).ElementType());
    case ValueType::kMap:
      return cty::MapValEmpty(AttrType(s).ElementType());
    case ValueType::kObject:
      return cty::NullVal(AttrType(s));
    case ValueType::kInvalid:
      break;
  }
  return cty::NullVal(cty::Type::Dynamic());
}

// Unknown lists and sets become empty, while an unknown of another type, a map included, becomes
// null. For example, an object with name "a", an unknown map tags and an unknown list zones turns
// into name "a", tags null and zones empty.
cty::Value UnknownsToNull(const cty::Value& v) {
  if (v.IsWhollyKnown()) return v;
  const cty::Type& t = v.type();
  if (!v.IsKnown()) {
    if (t.IsList()) return cty::ListValEmpty(t.ElementType());
    if (t.IsSet()) return cty::SetValEmpty(t.ElementType());
    return cty::NullVal(t);
  }
  // Known but holding an unknown: a collection or an object, rebuilt from its parts.
  std::vector<cty::Value> elems;
  for (const cty::Value& e : v.Elements()) elems.push_back(UnknownsToNull(e));
  if (t.IsObject()) return cty::ObjectVal(t, std::move(elems));
  if (t.IsList()) return cty::ListVal(t.ElementType(), std::move(elems));
  if (t.IsSet()) return cty::SetVal(t.ElementType(), std::move(elems));
  if (t.IsMap()) {
    std::vector<std::pair<std::string, cty::Value>> entries;
    const auto keys = v.MapKeys();
    // Pairs keys with rebuilt elements by position, which relies on MapKeys and Elements giving
    // the entries in the same order.
    for (size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], std::move(elems[i]));
    return cty::MapVal(t.ElementType(), std::move(entries));
  }
  return cty::TupleVal(std::move(elems));
}

// Like ZeroValue for a whole block, except that attributes which are not blocks stay null instead
// of taking their zero, so that "not set" remains visible.
cty::Value EmptyObject(const SchemaMap& m) {
  std::vector<cty::Value> values;
  values.reserve(m.size());
  for (const auto& [name, s] : m) {
    values.push_back(s.IsBlock() ? ZeroValue(s) : cty::NullVal(AttrType(s)));
  }
  return cty::ObjectVal(BlockType(m), std::move(values));
}

// Null, unknown and non-primitive values all give the empty string, the same as a real empty
// string does. A caller that must tell them apart checks first, as ConformAttr does.
std::string PrimitiveText(const cty::Value& v) {
  if (v.IsNull() || !v.IsKnown()) return "";
  switch (v.type().kind()) {
    case cty::Kind::kString:
      return std::string(v.AsString());
    case cty::Kind::kNumber:
      return v.AsNumber().String();
    case cty::Kind::kBool:
      return v.AsBool() ? "true" : "false";
    default:
      return "";
  }
}

// The reverse of PrimitiveText for one target type. "1.5" is fine for kFloat and an error for
// kInt; a bool takes exactly "true", "1", "false" and "0", so "yes" or "True" is an error.
std::expected<cty::Value, std::string> PrimitiveFromText(std::string_view text, ValueType type) {
  switch (type) {
    case ValueType::kString:
      return cty::StringVal(text);
    case ValueType::kInt:
    case ValueType::kFloat: {
      auto n = cty::NumberFromDecimal(text);
      if (!n) return std::unexpected("\"" + std::string(text) + "\" is not a number");
      if (type == ValueType::kInt && !n->AsNumber().IsInteger()) {
        return std::unexpected("\"" + std::string(text) + "\" is not a whole number");
      }
      return *n;
    }
    case ValueType::kBool:
      if (text == "true" || text == "1") return cty::BoolVal(true);
      if (text == "false" || text == "0") return cty::BoolVal(false);
      return std::unexpected("\"" + std::string(text) + "\" is not a bool");
    default:
      return std::unexpected("not a primitive type");
  }
}

// Converts a value to exactly the type AttrType gives, or says why it cannot. Null and unknown are
// settled first, because the code after them reads the value's contents. Each level puts its own
// name or index before the error from below, giving for instance: rule: 0: port: "x" is not a
// number.
std::expected<cty::Value, std::string> ConformAttr(const cty::Value& v, const Schema& s) {
  const cty::Type t = AttrType(s);
  // An unset block list or set becomes empty here, while an unset plain attribute stays null with
  // the schema's type.
  if (v.IsNull()) return s.IsBlock() ? ZeroValue(s) : cty::NullVal(t);
  if (!v.IsKnown()) return cty::UnknownVal(t);
  switch (s.type) {
    case ValueType::kString:
    case ValueType::kInt:
    case ValueType::kFloat:
    case ValueType::kBool: {
      const cty::Kind k = v.type().kind();
      if (k != cty::Kind::kString && k != cty::Kind::kNumber && k != cty::Kind::kBool) {
        return std::unexpected("expected a " + t.FriendlyName() + ", got " +
                               v.type().FriendlyName());
      }
      // The type already fits, so no trip through text is needed. A kInt still needs the check for
      // a whole number, because it shares its type with kFloat.
      if (v.type() == t) {
        if (s.type == ValueType::kInt && !v.AsNumber().IsInteger()) {
          return std::unexpected(v.AsNumber().String() + " is not a whole number");
        }
        return v;
      }
      // Must come before the conversion through text: the number 1 would be written as "1", which
      // PrimitiveFromText accepts as true.
      if (s.type == ValueType::kBool && k == cty::Kind::kNumber) {
        return std::unexpected("expected a bool, got number");
      }
      // Other mixes of primitives go through text, so the number 5 becomes "5" for a string and
      // the string "5" becomes 5 for a kInt. A bool for a number fails, as "true" is not a number.
      return PrimitiveFromText(PrimitiveText(v), s.type);
    }
    case ValueType::kList:
    case ValueType::kSet: {
      const cty::Type& vt = v.type();
      // Lists, sets and tuples are interchangeable as input; the schema alone decides whether a
      // list or a set comes out.
      if (!vt.IsList() && !vt.IsSet() && !vt.IsTuple()) {
        return std::unexpected("expected a " + t.FriendlyName() + ", got " + vt.FriendlyName());
      }
      std::vector<cty::Value> out;
      out.reserve(v.Length());
      int64_t i = 0;
      for (const cty::Value& e : v.Elements()) {
        auto c = s.elem_resource ? ConformBlock(e, s.elem_resource->schema)
                                 : ConformAttr(e, ElemSchema(s));
        if (!c) return std::unexpected(std::to_string(i) + ": " + c.error());
        out.push_back(std::move(*c));
        ++i;
      }
      if (s.type == ValueType::kList) return cty::ListVal(t.ElementType(), std::move(out));
      return cty::SetVal(t.ElementType(), std::move(out));
    }
    case ValueType::kMap: {
      const cty::Type& vt = v.type();
      std::vector<std::pair<std::string, cty::Value>> out;
      // Shared by the two inputs a map accepts, a map and an object. It returns the error text, or
      // nothing once the entry is added.
      auto add = [&](const std::string& key, const cty::Value& e) -> std::optional<std::string> {
        auto c = s.elem_resource ? ConformBlock(e, s.elem_resource->schema)
                                 : ConformAttr(e, ElemSchema(s));
        if (!c) return key + ": " + c.error();
        out.emplace_back(key, std::move(*c));
        return std::nullopt;
      };
      if (vt.IsMap()) {
        auto keys = v.MapKeys();
        auto vals = v.Elements();
        for (size_t i = 0; i < keys.size(); ++i) {
          if (auto err = add(keys[i], vals[i])) return std::unexpected(*err);
        }
      } else if (vt.IsObject()) {
        auto attrs = vt.Attributes();
        auto vals = v.Elements();
        for (size_t i = 0; i < attrs.size(); ++i) {
          if (auto err = add(attrs[i].name, vals[i])) return std::unexpected(*err);
        }
      } else {
        return std::unexpected("expected a " + t.FriendlyName() + ", got " + vt.FriendlyName());
      }
      return cty::MapVal(t.ElementType(), std::move(out));
    }
    case ValueType::kObject:
      if (s.elem_resource) return ConformBlock(v, s.elem_resource->schema);
      break;
    case ValueType::kInvalid:
      break;
  }
  return std::unexpected("attribute has no type");
}

// Converts an object or a map to the block's type. Names the schema lacks are an error, and names
// the input lacks are taken as null, so the result has every attribute of the schema.
std::expected<cty::Value, std::string> ConformBlock(const cty::Value& v, const SchemaMap& m) {
  const cty::Type t = BlockType(m);
  if (v.IsNull()) return cty::NullVal(t);
  if (!v.IsKnown()) return cty::UnknownVal(t);
  if (!v.type().IsObject() && !v.type().IsMap()) {
    return std::unexpected("expected an object, got " + v.type().FriendlyName());
  }
  // Unknown names are looked for before any conversion. The loop further down walks the schema and
  // would pass over an extra name without noticing it.
  if (v.type().IsObject()) {
    for (const auto& a : v.type().Attributes()) {
      if (!m.contains(a.name)) return std::unexpected("unsupported attribute \"" + a.name + "\"");
    }
  } else {
    for (const auto& k : v.MapKeys()) {
      if (!m.contains(k)) return std::unexpected("unsupported attribute \"" + k + "\"");
    }
  }
  std::vector<cty::Value> values;
  values.reserve(m.size());
  for (const auto& [name, s] : m) {
    cty::Value e = v.type().IsObject() ? v.GetAttr(name) : v.Index(std::string_view(name));
    if (v.type().IsObject() && !v.type().HasAttribute(name)) e = cty::NullVal(AttrType(s));
    if (v.type().IsMap() && !v.HasKey(name)) e = cty::NullVal(AttrType(s));
    // A missing attribute goes through ConformAttr as a null too, which is what turns a missing
    // block list into an empty one.
    auto c = ConformAttr(e, s);
    if (!c) return std::unexpected(name + ": " + c.error());
    values.push_back(std::move(*c));
  }
  return cty::ObjectVal(t, std::move(values));
}

// Turns a dotted key into a path and what the schema says is there. At each turn either `block` is
// set and the segment names an attribute, or `attr` is set and the segment steps into it.
// "rule.0.port" gives attribute rule, index 0, attribute port. The result points into `root`,
// which must outlive it.
std::expected<KeyTarget, std::string> ResolveKey(const SchemaMap& root, std::string_view key) {
  KeyTarget out;
  const SchemaMap* block = &root;
  const Schema* attr = nullptr;
  bool element_of_primitive = false;
  size_t pos = 0;
  // The bound is inclusive so that a trailing dot is seen: for "a." the second turn starts at the
  // end, finds an empty segment and fails. After the last segment `pos` is size + 1, which ends
  // the loop. An empty key fails the same way.
  while (pos <= key.size()) {
    size_t dot = key.find('.', pos);
    std::string_view seg = key.substr(pos, dot == std::string_view::npos ? key.npos : dot - pos);
    pos = dot == std::string_view::npos ? key.size() + 1 : dot + 1;
    if (seg.empty()) return std::unexpected("invalid key \"" + std::string(key) + "\"");
    if (block) {
      auto it = block->find(seg);
      if (it == block->end()) {
        return std::unexpected("\"" + std::string(key) + "\": no attribute \"" + std::string(seg) +
                               "\" in the schema");
      }
      out.path.Push(cty::PathStep::Attr(seg));
      attr = &it->second;
      block = nullptr;
      continue;
    }
    // A single block has no index in its key. For "log.bucket" the segment "bucket" arrives while
    // `attr` is the block; the code switches to the block's schema and reads "bucket" again, so
    // the path gets no extra step.
    if (attr != nullptr && attr->type == ValueType::kObject && attr->elem_resource) {
      block = &attr->elem_resource->schema;
      attr = nullptr;
      pos = seg.data() - key.data();  // the same segment names an attribute of the block
      continue;
    }
    if (element_of_primitive || attr == nullptr) {
      return std::unexpected("\"" + std::string(key) + "\": cannot step into a primitive value");
    }
    if (attr->type == ValueType::kList || attr->type == ValueType::kSet) {
      int64_t idx = 0;
      auto [p, ec] = std::from_chars(seg.data(), seg.data() + seg.size(), idx);
      // The whole segment must be a number that is not negative: "1x" stops parsing early and "-1"
      // is below zero, so both are refused. Whether the index exists in a value is left to whoever
      // applies the path.
      if (ec != std::errc() || p != seg.data() + seg.size() || idx < 0) {
        return std::unexpected("\"" + std::string(key) + "\": \"" + std::string(seg) +
                               "\" is not an index");
      }
      out.path.Push(cty::PathStep::Index(idx));
    } else if (attr->type == ValueType::kMap) {
      out.path.Push(cty::PathStep::Key(seg));
    } else {
      return std::unexpected("\"" + std::string(key) + "\": cannot step into a primitive value");
    }
    if (attr->elem_resource) {
      // The key may end here, as "rule.0" does. The result then names a block and no schema, which
      // ReadKey has to tell apart.
      block = &attr->elem_resource->schema;
      attr = nullptr;
    } else {
      attr = &ElemSchema(*attr);
      element_of_primitive = true;
    }
  }
  // Exactly one of the two is set: `schema` for an attribute or a primitive element, `block` for
  // one element of a list, set or map of blocks.
  out.schema = attr;
  out.block = block;
  return out;
}

// Returns a copy of `root` with the value at `path` replaced. For rule.0.port the stack holds the
// root, the rule list and its element 0; the second loop then makes a new element, a new list and
// a new root. An empty path gives `v` itself.
std::expected<cty::Value, std::string> SetAt(const cty::Value& root, const cty::Path& path,
                                             const cty::Value& v) {
  // Walk down, remembering each container, then rebuild bottom-up.
  std::vector<cty::Value> stack{root};
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    auto next = stack.back().At(cty::Path({path[i]}));
    if (!next) return std::unexpected("\"" + path.String() + "\" does not exist");
    stack.push_back(*next);
  }
  cty::Value child = v;
  for (size_t i = path.size(); i-- > 0;) {
    const cty::Value& parent = stack[i];
    const cty::PathStep& st = path[i];
    const cty::Type& pt = parent.type();
    if (!parent.IsKnown() || parent.IsNull()) {
      // A null object is the one unset container that can be written into; its other attributes
      // start out null. A null list, set or map, or an unknown container, is refused.
      if (!(pt.IsObject() && st.kind == cty::PathStep::Kind::kAttr && parent.IsKnown())) {
        return std::unexpected("\"" + path.String() + "\": the value around it is not set");
      }
    }
    if (pt.IsObject() && st.kind == cty::PathStep::Kind::kAttr) {
      auto idx = pt.AttributeIndex(st.name);
      if (!idx) return std::unexpected("\"" + path.String() + "\": no such attribute");
      std::vector<cty::Value> vals;
      if (parent.IsNull()) {
        for (const auto& a : pt.Attributes()) vals.push_back(cty::NullVal(a.type));
      } else {
        vals.assign(parent.Elements().begin(), parent.Elements().end());
      }
      vals[*idx] = child;
      child = cty::ObjectVal(pt, std::move(vals));
    } else if ((pt.IsList() || pt.IsSet()) && st.kind == cty::PathStep::Kind::kIndex) {
      std::vector<cty::Value> vals(parent.Elements().begin(), parent.Elements().end());
      // An index can replace an element but not append one, unlike a map key, which is added when
      // it is missing.
      if (st.index < 0 || static_cast<size_t>(st.index) >= vals.size()) {
        return std::unexpected("\"" + path.String() + "\": index out of range");
      }
      vals[st.index] = child;
      child = pt.IsList() ? cty::ListVal(pt.ElementType(), std::move(vals))
                          : cty::SetVal(pt.ElementType(), std::move(vals));
    } else if (pt.IsMap() && st.kind == cty::PathStep::Kind::kKey) {
      std::vector<std::pair<std::string, cty::Value>> entries;
      bool found = false;
      auto keys = parent.MapKeys();
      auto vals = parent.Elements();
      for (size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == st.name) {
          entries.emplace_back(keys[k], child);
          found = true;
        } else {
          entries.emplace_back(keys[k], vals[k]);
        }
      }
      if (!found) entries.emplace_back(st.name, child);
      child = cty::MapVal(pt.ElementType(), std::move(entries));
    } else {
      return std::unexpected("\"" + path.String() + "\": path does not fit the value");
    }
  }
  return child;
}

// On failure the object comes back unchanged and the error is only in `diags`, so a caller has to
// look there before it relies on the result.
cty::Value WithAttr(const cty::Value& obj, std::string_view name, const cty::Value& v,
                    Diagnostics& diags) {
  auto r = SetAt(obj, cty::Path().Attr(name), v);
  if (r) return *std::move(r);
  diags.AddError("Provider cannot record \"" + std::string(name) + "\"", r.error(),
                 cty::Path().Attr(name));
  return obj;
}

// Reads a key as a plain value: a place that is missing, null or unknown reads as its zero value,
// or as a null block for the element of a block collection. An error means the key does not fit
// the schema, not that the value is absent.
std::expected<cty::Value, std::string> ReadKey(const ResourceInfo& info, const cty::Value& root,
                                               std::string_view key, bool* is_set) {
  auto target = ResolveKey(info.schema, key);
  if (!target) return std::unexpected(target.error());
  auto v = root.At(target->path);
  cty::Value zero =
      target->schema ? ZeroValue(*target->schema) : cty::NullVal(BlockType(*target->block));
  if (!v || v->IsNull() || !v->IsKnown()) {
    if (is_set) *is_set = false;
    return zero;
  }
  cty::Value out = UnknownsToNull(*v);
  // A value equal to its zero counts as not set, even if it was written out: 0, false and "" all
  // give false. A block element that is present has no zero to compare with and counts as set.
  if (is_set) *is_set = target->schema ? !out.Equals(zero) : true;
  return out;
}

// Adds up number and unit pairs: "1h30m" is 3600e9 + 30 * 60e9 = 5.4e12 nanoseconds. A leading
// sign applies to the whole sum. Each number needs a unit, "0" alone excepted, so "5" fails with
// an empty unit.
std::expected<std::chrono::nanoseconds, std::string> ParseDuration(std::string_view s) {
  const std::string orig(s);
  auto bad = [&] { return std::unexpected("invalid duration \"" + orig + "\""); };
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return bad();
  long double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    if (i == 0) return bad();
    std::string num(s.substr(0, i));
    if (std::count(num.begin(), num.end(), '.') > 1 || num == ".") return bad();
    long double value = std::strtold(num.c_str(), nullptr);
    s.remove_prefix(i);
    size_t j = 0;
    while (j < s.size() && !std::isdigit(static_cast<unsigned char>(s[j])) && s[j] != '.') ++j;
    std::string_view unit = s.substr(0, j);
    s.remove_prefix(j);
    long double scale = 0;
    if (unit == "ns")
      scale = 1;
    else if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs")
      scale = 1e3;
    else if (unit == "ms")
      scale = 1e6;
    else if (unit == "s")
      scale = 1e9;
    else if (unit == "m")
      scale = 60e9;
    else if (unit == "h")
      scale = 3600e9;
    else
      return std::unexpected("invalid duration \"" + orig + "\": unknown unit \"" +
                             std::string(unit) + "\"");
    total += value * scale;
    // The limit is just under the largest 64-bit integer, about 9.22e18, so the cast at the end
    // cannot overflow. It is about 292 years. What is left below one nanosecond is cut off by the
    // cast.
    if (total > 9.2e18L) return std::unexpected("invalid duration \"" + orig + "\": too long");
  }
  return std::chrono::nanoseconds(static_cast<int64_t>(neg ? -total : total));
}

// Zero or less means "not given". The order is the action's own timeout, then the default, then 20
// minutes. kDefault leaves `v` at 0 and so starts at the second step.
int64_t Timeouts::Get(TimeoutKey k) const {
  int64_t v = 0;
  switch (k) {
    case TimeoutKey::kCreate:
      v = create;
      break;
    case TimeoutKey::kRead:
      v = read;
      break;
    case TimeoutKey::kUpdate:
      v = update;
      break;
    case TimeoutKey::kDelete:
      v = del;
      break;
    case TimeoutKey::kDefault:
      break;
  }
  if (v > 0) return v;
  if (default_ > 0) return default_;
  return std::chrono::nanoseconds(std::chrono::minutes(20)).count();
}

// Merges the declared timeouts with the configuration's block. Say create 30m is declared and the
// configuration has default 10m and delete 5m: the default clears all four actions, delete is set
// again, and Get then gives 10m for create and 5m for delete.
std::expected<Timeouts, std::string> ResolveTimeouts(const ResourceInfo& info,
                                                     const cty::Value& config) {
  Timeouts t;
  if (const auto& d = info.resource->timeouts) {
    auto ns = [](const std::optional<std::chrono::nanoseconds>& o) {
      return o ? o->count() : int64_t{0};
    };
    t.create = ns(d->create);
    t.read = ns(d->read);
    t.update = ns(d->update);
    t.del = ns(d->del);
    t.default_ = ns(d->default_);
  }
  if (!info.has_timeouts || config.IsNull() || !config.IsKnown()) return t;
  cty::Value block = config.GetAttr(kTimeoutsName);
  if (block.IsNull() || !block.IsKnown()) return t;
  // The configuration's own default beats the declared per-action timeouts it does not name.
  Timeouts cfg{};
  // Ties each attribute name to its member, so that parsing and merging run over the same list.
  // The member for "delete" is `del`.
  struct Field {
    const char* name;
    int64_t Timeouts::*member;
  };
  static constexpr Field kFields[] = {{"create", &Timeouts::create},
                                      {"read", &Timeouts::read},
                                      {"update", &Timeouts::update},
                                      {"delete", &Timeouts::del},
                                      {"default", &Timeouts::default_}};
  for (const auto& f : kFields) {
    cty::Value v = block.GetAttr(f.name);
    if (v.IsNull() || !v.IsKnown()) continue;
    auto d = ParseDuration(v.AsString());
    if (!d) return std::unexpected(std::string("timeouts.") + f.name + ": " + d.error());
    cfg.*(f.member) = d->count();
  }
  if (cfg.default_ > 0) {
    t.default_ = cfg.default_;
    // Cleared rather than overwritten with the default: Get falls back to default_ for a zero.
    // This must precede the loop below, which puts back the actions the configuration names.
    t.create = t.read = t.update = t.del = 0;
  }
  for (const auto& f : kFields) {
    // Only positive durations count, so "0s" or a negative one in the configuration leaves the
    // earlier value in place.
    if (cfg.*(f.member) > 0) t.*(f.member) = cfg.*(f.member);
  }
  return t;
}

namespace {
// The member the timeouts are stored under. EncodePrivate and DecodePrivate both use it, so
// changing it would make timeouts in stored data unreadable.
constexpr const char* kTimeoutKey = "e2bfb730-ecaa-11e6-8f88-34363bc7c4c0";
}

std::string EncodePrivate(const Private& p) {
  // With nothing to note the result is the empty string rather than "{}". DecodePrivate reads that
  // back as a default Private.
  if (!p.timeouts && p.schema_version == 0 && !p.import_before_read && !p.read_by_import &&
      p.moved_to.empty() && p.import_defaults.empty() && p.relied_on_renames.empty() &&
      p.shown_by == 0 && p.former_names.empty() && !p.renames_from.Set() && p.named_at == 0 &&
      p.named_by == 0 && p.unheld_neighbours.empty() && p.leaving.empty() && p.place.empty()) {
    return "";
  }
  // Every plan writes this, so it is put together directly, in the form a JSON library gives
  // it (members sorted by key, no spaces): what earlier releases stored reads the same.
  std::string out = "{";
  // Adds the comma unless the text ends in an opening brace, so it serves the nested timeouts
  // object as well. It does not sort: the blocks below have to stay in key order, with the names
  // that start with a dot first, then the timeouts and schema_version.
  auto member = [](std::string& o, std::string_view key) {
    if (o.back() != '{') o += ',';
    o += '"';
    o += key;
    o += "\":";
  };
  auto number = [](std::string& o, int64_t v) {
    char buf[24];
    o.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  };
  if (!p.former_names.empty()) {
    member(out, ".former_names");
    nlohmann::json names = nlohmann::json::array();
    for (size_t i = 0; i < p.former_names.size(); ++i) {
      const FormerName& f = p.former_names[i];
      nlohmann::json e = {{"at", f.at}, {"name", f.name}, {"settled", f.settled}};
      if (!f.after.empty()) e["after"] = f.after;
      // `after` and `by` are left out when empty or zero, which is what DecodePrivate assumes when
      // they are missing.
      if (f.by != 0) e["by"] = f.by;
      // The next entry's name says where this one went.
      if (i + 1 == p.former_names.size() || p.former_names[i + 1].name != f.to) e["to"] = f.to;
      // With a to b followed by b to c, the first entry is stored without `to` and the second with
      // "c". The last entry carries its `to` in every case, having no next one to take it from.
      names.push_back(std::move(e));
    }
    out += names.dump();
  }
  if (p.import_before_read) {
    member(out, ".import_before_read");
    out += "true";
  }
  if (!p.import_defaults.empty()) {
    // Attribute names: identifiers, nothing to escape.
    member(out, ".import_defaults");
    out += '[';
    for (const std::string& name : p.import_defaults) {
      if (out.back() != '[') out += ',';
      out += '"';
      out += name;
      out += '"';
    }
    out += ']';
  }
  if (!p.leaving.empty()) {
    member(out, ".leaving");
    out += nlohmann::json(p.leaving).dump();
  }
  if (!p.moved_to.empty()) {
    member(out, ".moved_to");
    out += nlohmann::json(p.moved_to).dump();
  }
  if (!p.named_after.empty()) {
    member(out, ".named_after");
    out += nlohmann::json(p.named_after).dump();
  }
  if (p.named_at != 0) {
    member(out, ".named_at");
    number(out, p.named_at);
  }
  if (p.named_by != 0) {
    member(out, ".named_by");
    number(out, p.named_by);
  }
  if (!p.place.empty()) {
    member(out, ".place");
    out += nlohmann::json(p.place).dump();
  }
  if (p.read_by_import) {
    member(out, ".read_by_import");
    out += "true";
  }
  if (!p.relied_on_renames.empty()) {
    member(out, ".relied_on_renames");
    out += nlohmann::json(p.relied_on_renames).dump();
  }
  if (p.renames_from.Set()) {
    // `why` is stored as the single character of its enum value. DecodePrivate knows "c" and "l"
    // and takes everything else as an import.
    member(out, ".renames_from");
    const Moment& m = p.renames_from.from;
    nlohmann::json from = {{"at", m.at},
                           {"why", std::string(1, static_cast<char>(p.renames_from.why))}};
    if (m.by != 0) from["by"] = m.by;
    if (!m.after.empty()) from["after"] = m.after;
    out += from.dump();
  }
  if (!p.unheld_neighbours.empty()) {
    // The stored names differ from the fields: unheld_neighbours is kept as ".unseen" and shown_by
    // as ".unseen_until". Stored data depends on the former, so renaming a field must not change
    // them.
    member(out, ".unseen");
    out += nlohmann::json(p.unheld_neighbours).dump();
  }
  if (p.shown_by != 0) {
    member(out, ".unseen_until");
    number(out, p.shown_by);
  }
  if (p.timeouts) {
    member(out, kTimeoutKey);
    out += '{';
    const Timeouts& x = *p.timeouts;
    const std::pair<std::string_view, int64_t> sorted[] = {{"create", x.create},
                                                           {"default", x.default_},
                                                           {"delete", x.del},
                                                           {"read", x.read},
                                                           {"update", x.update}};
    for (const auto& [key, v] : sorted) {
      // Zero timeouts are left out and read back as 0. The object itself is written even if it
      // ends up empty, so timeouts that are present but all zero stay distinct from no timeouts at
      // all.
      if (v == 0) continue;
      member(out, key);
      number(out, v);
    }
    out += '}';
  }
  if (p.schema_version > 0) {
    member(out, "schema_version");
    // Written as a quoted string, and DecodePrivate accepts only a string here; a bare number
    // would be ignored and the version read as its default.
    out += '"';
    number(out, p.schema_version);
    out += '"';
  }
  out += '}';
  return out;
}

// Gives the state back only if the resource lists it among its leaving states. An empty result
// therefore means "not leaving", which also covers an empty state.
std::string LeavingOf(const ResourceInfo& info, std::string_view cloud_state) {
  const auto& states = info.resource->leaving_states;
  if (cloud_state.empty() || std::find(states.begin(), states.end(), cloud_state) == states.end()) {
    return {};
  }
  return std::string(cloud_state);
}

// Reading does not report errors: text that is not a JSON object gives a default Private, and a
// member of the wrong type is passed over while the others are still read. New members can thus be
// added without making older stored data unreadable.
Private DecodePrivate(std::string_view bytes) {
  Private p;
  if (bytes.empty()) return p;
  nlohmann::json j = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return p;
  if (auto it = j.find(kTimeoutKey); it != j.end() && it->is_object()) {
    Timeouts t;
    auto get = [&](const char* k) -> int64_t {
      auto f = it->find(k);
      // A missing or non-integer timeout reads as 0, which matches EncodePrivate leaving zeros
      // out.
      return f != it->end() && f->is_number_integer() ? f->get<int64_t>() : 0;
    };
    t.create = get("create");
    t.read = get("read");
    t.update = get("update");
    t.del = get("delete");
    t.default_ = get("default");
    p.timeouts = t;
  }
  if (auto it = j.find("schema_version"); it != j.end() && it->is_string()) {
    const std::string s = it->get<std::string>();
    std::from_chars(s.data(), s.data() + s.size(), p.schema_version);
  }
  if (auto it = j.find(".import_before_read"); it != j.end() && it->is_boolean()) {
    p.import_before_read = it->get<bool>();
  }
  if (auto it = j.find(".read_by_import"); it != j.end() && it->is_boolean()) {
    p.read_by_import = it->get<bool>();
  }
  if (auto it = j.find(".moved_to"); it != j.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      if (value.is_string()) p.moved_to.emplace(key, value.get<std::string>());
    }
  }
  if (auto it = j.find(".import_defaults"); it != j.end() && it->is_array()) {
    for (const auto& name : *it) {
      if (name.is_string()) p.import_defaults.push_back(name.get<std::string>());
    }
    std::sort(p.import_defaults.begin(), p.import_defaults.end());
  }
  if (auto it = j.find(".relied_on_renames"); it != j.end() && it->is_array()) {
    for (const auto& key : *it) {
      if (key.is_string()) p.relied_on_renames.push_back(key.get<std::string>());
    }
    std::sort(p.relied_on_renames.begin(), p.relied_on_renames.end());
  }
  if (auto it = j.find(".unseen_until"); it != j.end() && it->is_number_integer()) {
    p.shown_by = it->get<int64_t>();
  }
  // The ids of moments (Moment::after): whole numbers.
  const auto ids = [](const nlohmann::json& obj, const char* key) {
    std::vector<int64_t> out;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_array()) return out;
    for (const auto& v : *it) {
      if (v.is_number_integer()) out.push_back(v.get<int64_t>());
    }
    return out;
  };
  const auto number = [](const nlohmann::json& obj, const char* key) -> int64_t {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  };
  if (auto it = j.find(".former_names"); it != j.end() && it->is_array()) {
    const nlohmann::json& list = *it;
    for (size_t i = 0; i < list.size(); ++i) {
      const nlohmann::json& f = list[i];
      if (!f.is_object()) continue;
      const auto name = f.find("name"), to = f.find("to"), at = f.find("at");
      const auto settled = f.find("settled");
      // Without a `to` of its own, an entry went where the next one starts.
      std::optional<std::string> went;
      if (to != f.end() && to->is_string()) {
        went = to->get<std::string>();
      } else if (to == f.end() && i + 1 < list.size() && list[i + 1].is_object()) {
        const auto next = list[i + 1].find("name");
        if (next != list[i + 1].end() && next->is_string()) went = next->get<std::string>();
      }
      // An entry needs a name, a destination and a time; without one of them it is skipped. A
      // missing `settled` counts as true.
      if (name == f.end() || !name->is_string() || !went || at == f.end() ||
          !at->is_number_integer()) {
        continue;
      }
      p.former_names.push_back(
          {name->get<std::string>(), std::move(*went), at->get<int64_t>(),
           settled == f.end() || !settled->is_boolean() || settled->get<bool>(), number(f, "by"),
           ids(f, "after")});
    }
  }
  if (auto it = j.find(".leaving"); it != j.end() && it->is_string()) {
    p.leaving = it->get<std::string>();
  }
  if (auto it = j.find(".renames_from"); it != j.end() && it->is_object()) {
    const auto why = it->find("why");
    const std::string w = why != it->end() && why->is_string() ? why->get<std::string>() : "i";
    p.renames_from = {{number(*it, "at"), number(*it, "by"), ids(*it, "after")},
                      w == "c"   ? RenamesFrom::Why::kCut
                      : w == "l" ? RenamesFrom::Why::kLost
                                 : RenamesFrom::Why::kImport};
  }
  p.named_at = number(j, ".named_at");
  p.named_by = number(j, ".named_by");
  p.named_after = ids(j, ".named_after");
  if (auto it = j.find(".unseen"); it != j.end() && it->is_array()) {
    for (const auto& e : *it) {
      // Only arrays of exactly two strings are taken, the shape in which EncodePrivate writes the
      // pairs.
      if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string()) {
        p.unheld_neighbours.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
      }
    }
  }
  if (auto it = j.find(".place"); it != j.end() && it->is_string()) {
    p.place = it->get<std::string>();
  }
  return p;
}

std::string PlaceOf(std::string_view private_bytes) {
  // A plain text search spares parsing the JSON when there is no place. A match only means that
  // decoding is worthwhile; the answer still comes from DecodePrivate.
  if (private_bytes.find("\".place\"") == std::string_view::npos) return {};
  return DecodePrivate(private_bytes).place;
}

std::string WithPlace(std::string_view private_bytes, std::string_view place) {
  // An unchanged place returns the bytes exactly as they were, without decoding and writing them
  // again. Setting an empty place removes the member, and the result is empty if nothing else was
  // noted.
  if (PlaceOf(private_bytes) == place) return std::string(private_bytes);
  Private p = DecodePrivate(private_bytes);
  p.place = place;
  return EncodePrivate(p);
}

// Has three outcomes: an error, no default (an empty optional), or a value already converted to
// the schema's type, so a default of 5 on a string attribute comes out as "5". A fixed default
// wins over a function.
std::expected<std::optional<cty::Value>, std::string> DefaultOf(const Schema& s) {
  if (s.default_value) {
    auto v = ConformAttr(*s.default_value, s);
    if (!v) return std::unexpected("default: " + v.error());
    return std::optional<cty::Value>(*v);
  }
  if (s.default_func) {
    auto v = s.default_func();
    if (!v) return std::unexpected(v.error());
    // The function ran but has nothing to offer, which is the same to the caller as no default at
    // all.
    if (!*v) return std::optional<cty::Value>();
    auto c = ConformAttr(**v, s);
    if (!c) return std::unexpected("default: " + c.error());
    return std::optional<cty::Value>(*c);
  }
  return std::optional<cty::Value>();
}

// Null is not zero here, and neither is an unknown. Objects and tuples are never zero, whatever
// they hold.
bool IsZeroValue(const cty::Value& v) {
  if (v.IsNull() || !v.IsKnown()) return false;
  switch (v.type().kind()) {
    case cty::Kind::kString:
      return v.AsString().empty();
    case cty::Kind::kBool:
      return !v.AsBool();
    case cty::Kind::kNumber:
      return v.AsNumber().IsZero();
    case cty::Kind::kList:
    case cty::Kind::kSet:
    case cty::Kind::kMap:
      return v.Length() == 0;
    default:
      return false;
  }
}

// True only when exactly one side is null and the other is a zero: null against "" or against an
// empty list. Two nulls give false, as do two equal zeros, so this complements an equality test
// and does not replace it.
bool NullOrZeroAlike(const cty::Value& a, const cty::Value& b) {
  if (!a.IsKnown() || !b.IsKnown() || a.type().IsObject() || b.type().IsObject()) return false;
  return (a.IsNull() && IsZeroValue(b)) || (b.IsNull() && IsZeroValue(a));
}

// Fills only the attributes of this level that are null; it does not go into nested blocks. An
// explicit "" or 0 is not null and is kept. A null or unknown configuration comes back as it is,
// and the first failing default ends the work with an error on its attribute.
std::expected<cty::Value, Diagnostics> FillDefaults(const SchemaMap& m, const cty::Value& config) {
  if (config.IsNull() || !config.IsKnown()) return config;
  cty::Value out = config;
  for (const auto& [name, s] : m) {
    // The first test keeps GetAttr from being asked for a schema name that the configuration's
    // type does not have.
    if (!config.type().HasAttribute(name) || !config.GetAttr(name).IsNull()) continue;
    auto def = DefaultOf(s);
    if (!def) return std::unexpected(ErrorDiag(def.error(), "", cty::Path().Attr(name)));
    if (!*def) continue;
    Diagnostics diags;
    out = WithAttr(out, name, **def, diags);
    if (diags.HasError()) return std::unexpected(std::move(diags));
  }
  return out;
}

}  // namespace internal
}  // namespace skelvane::schema
