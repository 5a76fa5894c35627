/*
 * Builds immutable type nodes and answers questions about them. The factories fill a fresh node
 * and pass it through Finish, which caches its hash and whether it contains the dynamic type;
 * after that the node is reachable only as const and can be shared between handles. Lookups rely
 * on the attribute order set up by Object, and equality uses the cached hash before falling back
 * on the structural Compare.
 */
#include "framework/cty/type.h"

#include <algorithm>
#include <functional>

namespace skelvane::cty {

struct Type::Node {
  Kind kind = Kind::kDynamic;
  bool has_dynamic = false;
  size_t hash = 0;
  std::vector<Type> children;         // element type (list/set/map) or tuple elements
  std::vector<Attribute> attributes;  // objects, sorted by name
  std::vector<std::string> optional;  // objects, sorted
};

namespace {

// Must run after the node's other fields are set, since nothing recomputes the cached values. It
// reads the children's own cached results, so the cost depends on the direct members and not on
// the depth of the type.
std::shared_ptr<const Type::Node> Finish(std::shared_ptr<Type::Node> n) {
  size_t h = static_cast<size_t>(n->kind) * 1000003u;
  bool dyn = n->kind == Kind::kDynamic;
  for (const Type& c : n->children) {
    h = HashMix(h, c.Hash());
    dyn = dyn || c.HasDynamic();
  }
  for (const Attribute& a : n->attributes) {
    h = HashMix(h, std::hash<std::string>()(a.name));
    h = HashMix(h, a.type.Hash());
    dyn = dyn || a.type.HasDynamic();
  }
  for (const std::string& o : n->optional) h = HashMix(h, std::hash<std::string>()(o) * 31);
  n->hash = h;
  n->has_dynamic = dyn;
  return n;
}

std::shared_ptr<const Type::Node> Primitive(Kind k) {
  auto n = std::make_shared<Type::Node>();
  n->kind = k;
  return Finish(std::move(n));
}

std::shared_ptr<const Type::Node> WithChildren(Kind k, std::vector<Type> children) {
  auto n = std::make_shared<Type::Node>();
  n->kind = k;
  n->children = std::move(children);
  return Finish(std::move(n));
}

// The array is indexed by the enum value, so its order must match the first four Kind enumerators,
// and no other kind may be passed. The nodes are created once, on first use.
const std::shared_ptr<const Type::Node>& PrimitiveNode(Kind k) {
  static const std::shared_ptr<const Type::Node> nodes[] = {
      Primitive(Kind::kDynamic), Primitive(Kind::kString), Primitive(Kind::kNumber),
      Primitive(Kind::kBool)};
  return nodes[static_cast<int>(k)];
}

}  // namespace

Type::Type() : node_(PrimitiveNode(Kind::kDynamic)) {}
Type Type::String() {
  return Type(PrimitiveNode(Kind::kString));
}
Type Type::Number() {
  return Type(PrimitiveNode(Kind::kNumber));
}
Type Type::Bool() {
  return Type(PrimitiveNode(Kind::kBool));
}
Type Type::Dynamic() {
  return Type(PrimitiveNode(Kind::kDynamic));
}
Type Type::List(Type element) {
  return Type(WithChildren(Kind::kList, {std::move(element)}));
}
Type Type::Set(Type element) {
  return Type(WithChildren(Kind::kSet, {std::move(element)}));
}
Type Type::Map(Type element) {
  return Type(WithChildren(Kind::kMap, {std::move(element)}));
}
Type Type::Tuple(std::vector<Type> elements) {
  return Type(WithChildren(Kind::kTuple, std::move(elements)));
}

Type Type::Object(std::vector<std::pair<std::string, Type>> attributes,
                  std::vector<std::string> optional) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::kObject;
  // Stable sort, then keep the last of each name.
  std::stable_sort(attributes.begin(), attributes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  n->attributes.reserve(attributes.size());
  // Sorting has placed repeated names side by side in their given order, so overwriting the last
  // entry keeps the latest type: b:string, a:number, b:bool becomes a:number, b:bool.
  // AttributeIndex needs the sorted, duplicate-free result for its binary search.
  for (auto& [name, type] : attributes) {
    if (!n->attributes.empty() && n->attributes.back().name == name) {
      n->attributes.back().type = std::move(type);
    } else {
      n->attributes.push_back({std::move(name), std::move(type)});
    }
  }
  std::sort(optional.begin(), optional.end());
  optional.erase(std::unique(optional.begin(), optional.end()), optional.end());
  n->optional = std::move(optional);
  return Type(Finish(std::move(n)));
}

Type Type::EmptyObject() {
  static const Type t = Object({});
  return t;
}

Type Type::EmptyTuple() {
  static const Type t = Tuple({});
  return t;
}

Kind Type::kind() const {
  return node_->kind;
}

bool Type::IsPrimitive() const {
  Kind k = kind();
  return k == Kind::kString || k == Kind::kNumber || k == Kind::kBool;
}

bool Type::IsCollection() const {
  Kind k = kind();
  return k == Kind::kList || k == Kind::kSet || k == Kind::kMap;
}

bool Type::HasDynamic() const {
  return node_->has_dynamic;
}

const Type& Type::ElementType() const {
  static const Type dynamic;
  // Reading children[0] relies on List, Set and Map storing exactly one child. The static fallback
  // lets other kinds return a reference that stays valid.
  return IsCollection() ? node_->children[0] : dynamic;
}

std::span<const Attribute> Type::Attributes() const {
  return node_->attributes;
}

std::optional<size_t> Type::AttributeIndex(std::string_view name) const {
  const auto& attrs = node_->attributes;
  auto it = std::lower_bound(attrs.begin(), attrs.end(), name,
                             [](const Attribute& a, std::string_view n) { return a.name < n; });
  // lower_bound yields the first name not less than the one sought, so the name must still be
  // checked: looking up "b" among "a" and "c" lands on "c". Kinds without attributes reach the end
  // at once.
  if (it == attrs.end() || it->name != name) return std::nullopt;
  return static_cast<size_t>(it - attrs.begin());
}

const Type* Type::AttributeType(std::string_view name) const {
  auto i = AttributeIndex(name);
  // The pointer leads into the shared node, so it is valid only while some Type still holds that
  // node.
  return i ? &node_->attributes[*i].type : nullptr;
}

std::span<const std::string> Type::OptionalAttributes() const {
  return node_->optional;
}

std::span<const Type> Type::TupleElements() const {
  // Collections keep their element type in the same vector; without this check a list of string
  // would look like a tuple of one string.
  if (kind() != Kind::kTuple) return {};
  return node_->children;
}

std::string Type::FriendlyName() const {
  switch (kind()) {
    case Kind::kDynamic:
      return "dynamic";
    case Kind::kString:
      return "string";
    case Kind::kNumber:
      return "number";
    case Kind::kBool:
      return "bool";
    case Kind::kList:
      return "list of " + ElementType().FriendlyName();
    case Kind::kSet:
      return "set of " + ElementType().FriendlyName();
    case Kind::kMap:
      return "map of " + ElementType().FriendlyName();
    case Kind::kObject:
      return "object";
    case Kind::kTuple:
      return "tuple";
  }
  return "dynamic";
}

size_t Type::Hash() const {
  return node_->hash;
}

bool operator==(const Type& a, const Type& b) {
  if (a.node_ == b.node_) return true;
  // Different hashes prove the types differ, but equal hashes may be a collision, so Compare has
  // the final word.
  if (a.node_->hash != b.node_->hash) return false;
  return Compare(a, b) == 0;
}

int Compare(const Type& a, const Type& b) {
  if (a.node_ == b.node_) return 0;
  const Type::Node& x = *a.node_;
  const Type::Node& y = *b.node_;
  if (x.kind != y.kind) return x.kind < y.kind ? -1 : 1;
  // Sizes are compared before contents, here and for attributes, so the loops can index both sides
  // with one counter. A shorter tuple therefore sorts first whatever its elements are.
  if (x.children.size() != y.children.size()) return x.children.size() < y.children.size() ? -1 : 1;
  for (size_t i = 0; i < x.children.size(); ++i) {
    if (int c = Compare(x.children[i], y.children[i])) return c;
  }
  if (x.attributes.size() != y.attributes.size()) {
    return x.attributes.size() < y.attributes.size() ? -1 : 1;
  }
  for (size_t i = 0; i < x.attributes.size(); ++i) {
    if (int c = x.attributes[i].name.compare(y.attributes[i].name)) return c < 0 ? -1 : 1;
    if (int c = Compare(x.attributes[i].type, y.attributes[i].type)) return c;
  }
  // Optional names count towards identity: two objects with the same attributes but different
  // optional lists are unequal. Both lists were sorted and deduplicated by Object, so the order
  // they were given in has no effect.
  if (x.optional != y.optional) return x.optional < y.optional ? -1 : 1;
  return 0;
}

}  // namespace skelvane::cty
