// Typed sets with stable hashes.
#include "framework/schema/set.h"

#include <string>

#include "framework/schema/internal.h"

namespace skelvane::schema {

namespace {

// Appends a text form of `v` that HashValue hashes. Null and unknown get marks of their own, and
// each kind of container its own brackets, so an empty list ("[]") and an empty map ("{}") differ.
void Canonical(const cty::Value& v, std::string& out) {
  if (v.IsNull()) {
    out += "~";
    return;
  }
  if (!v.IsKnown()) {
    out += "?";
    return;
  }
  const cty::Type& t = v.type();
  if (t.IsPrimitive()) {
    out += internal::PrimitiveText(v);
    out += ';';
    return;
  }
  if (t.IsMap()) {
    out += '{';
    // Keys and elements are paired by index, so both calls must walk the map in the same order.
    auto keys = v.MapKeys();
    auto vals = v.Elements();
    for (size_t i = 0; i < keys.size(); ++i) {
      out += keys[i];
      out += '=';
      Canonical(vals[i], out);
    }
    out += '}';
    return;
  }
  if (t.IsObject()) {
    out += '<';
    auto attrs = t.Attributes();
    auto vals = v.Elements();
    for (size_t i = 0; i < attrs.size(); ++i) {
      out += attrs[i].name;
      out += '=';
      Canonical(vals[i], out);
    }
    out += '>';
    return;
  }
  out += '[';
  for (const cty::Value& e : v.Elements()) Canonical(e, out);
  out += ']';
}

void SerializeBlock(const cty::Value& v, const SchemaMap& m, std::string& out);

// Nested blocks go back through their schema instead of Canonical, so the fields SerializeBlock
// skips are left out at every depth.
void SerializeAttr(const cty::Value& v, const Schema& s, std::string& out) {
  // Must come before the test below, which a single block also passes: its attribute values would
  // then be walked as if each were a block.
  if (s.type == ValueType::kObject && s.elem_resource) {
    SerializeBlock(v, s.elem_resource->schema, out);
    return;
  }
  if (s.elem_resource && v.IsKnown() && !v.IsNull()) {
    out += '[';
    for (const cty::Value& e : v.Elements()) {
      SerializeBlock(e, s.elem_resource->schema, out);
      out += ';';
    }
    out += ']';
    return;
  }
  Canonical(v, out);
}

// Writes the fields that identify a block, in the name order of SchemaMap. With "80" as the
// number's text, a port of 80 beside an empty description gives "port:80;;", the same as with the
// description unset. A null or unknown block adds nothing.
void SerializeBlock(const cty::Value& v, const SchemaMap& m, std::string& out) {
  if (v.IsNull() || !v.IsKnown()) return;
  for (const auto& [name, s] : m) {
    if (s.computed && !s.optional) continue;  // the cloud's values do not identify an element
    cty::Value a = v.GetAttr(name);
    // An unset field and its zero value ("", 0, false, empty) are one value: neither identifies
    // the element.
    if (a.IsNull() || !a.IsKnown() || internal::IsZeroValue(a)) continue;
    out += name;
    out += ':';
    SerializeAttr(a, s, out);
    out += ';';
  }
}

}  // namespace

size_t HashString(std::string_view s) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a: the same value everywhere
  // Unsigned, because a sign-extended byte above 127 would also flip the high bits of `h`.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

// Unlike the block hashes, this counts every field: null and "" give different texts.
size_t HashValue(const cty::Value& v) {
  std::string s;
  Canonical(v, s);
  return HashString(s);
}

// The returned function shares ownership of a copy of `r`, so it may outlive the argument.
SetHashFunc HashResource(const Resource& r) {
  auto res = std::make_shared<const Resource>(r);
  return [res](const cty::Value& v) {
    std::string s;
    SerializeBlock(v, res->schema, s);
    return HashString(s);
  };
}

// The schema's own hash wins, then the block form, then HashValue. The result holds no reference
// to `s`.
SetHashFunc SetHashFor(const Schema& s) {
  if (s.set_hash) return s.set_hash;
  if (s.elem_resource) {
    auto res = s.elem_resource;
    return [res](const cty::Value& v) {
      std::string out;
      SerializeBlock(v, res->schema, out);
      return HashString(out);
    };
  }
  return HashValue;
}

// An empty `hash` becomes HashValue, since the other methods call `hash_` without a check.
Set::Set(SetHashFunc hash) : hash_(hash ? std::move(hash) : SetHashFunc(HashValue)) {}

// A null or unknown `v` gives an empty set, and such elements are dropped, so callers who must
// tell unknown from empty check `v` first.
Set Set::FromValue(const cty::Value& v, SetHashFunc hash) {
  Set s(std::move(hash));
  if (v.IsNull() || !v.IsKnown()) return s;
  for (const cty::Value& e : v.Elements()) {
    if (!e.IsNull() && e.IsKnown()) s.Add(e);
  }
  return s;
}

// An element with an equal hash is replaced, so the last one added stays.
void Set::Add(const cty::Value& v) {
  items_.insert_or_assign(hash_(v), v);
}
void Set::Remove(const cty::Value& v) {
  items_.erase(hash_(v));
}
bool Set::Contains(const cty::Value& v) const {
  return items_.contains(hash_(v));
}

std::vector<cty::Value> Set::List() const {
  std::vector<cty::Value> out;
  out.reserve(items_.size());
  for (const auto& [h, v] : items_) out.push_back(v);
  return out;
}

// Same walk as List, so on an unchanged set the two results match index by index.
std::vector<size_t> Set::HashCodes() const {
  std::vector<size_t> out;
  out.reserve(items_.size());
  for (const auto& [h, v] : items_) out.push_back(h);
  return out;
}

// Compares the stored hashes without rehashing, so both sets need the same hash function; this
// holds for Intersection and Union too.
Set Set::Difference(const Set& other) const {
  Set out(hash_);
  for (const auto& [h, v] : items_) {
    if (!other.items_.contains(h)) out.items_.emplace(h, v);
  }
  return out;
}

Set Set::Intersection(const Set& other) const {
  Set out(hash_);
  for (const auto& [h, v] : items_) {
    if (other.items_.contains(h)) out.items_.emplace(h, v);
  }
  return out;
}

// On equal hashes emplace keeps this set's value, whereas Add would overwrite it.
Set Set::Union(const Set& other) const {
  Set out = *this;
  for (const auto& [h, v] : other.items_) out.items_.emplace(h, v);
  return out;
}

std::string ElementString(const cty::Value& element, std::string_view name) {
  if (element.IsNull() || !element.IsKnown()) return "";
  const cty::Value v = element.GetAttr(name);
  if (v.IsNull() || !v.IsKnown()) return "";
  return std::string(v.AsString());
}

bool ElementBool(const cty::Value& element, std::string_view name) {
  if (element.IsNull() || !element.IsKnown()) return false;
  const cty::Value v = element.GetAttr(name);
  return !v.IsNull() && v.IsKnown() && v.AsBool();
}

// Empty text becomes "" when `like` is a known string, even a non-empty one, and a null string
// otherwise: "" with `like` "web" gives "", with a null `like` null.
cty::Value ElementText(std::string_view text, const cty::Value& like) {
  if (!text.empty()) return cty::StringVal(std::string(text));
  const bool empty_configured = !like.IsNull() && like.IsKnown() && like.type().IsPrimitive() &&
                                like.type().kind() == cty::Kind::kString;
  return empty_configured ? cty::StringVal("") : cty::NullVal(cty::Type::String());
}

}  // namespace skelvane::schema
