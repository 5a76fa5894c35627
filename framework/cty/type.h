// Types of Terraform values.
//
// A Type is a handle to an immutable, shared node: copying is a reference-count bump and the
// primitive types never allocate. Object attributes are kept sorted by name, which is the order
// of the wire encodings and of Value::Elements() for objects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skelvane::cty {

enum class Kind : uint8_t { kDynamic, kString, kNumber, kBool, kList, kSet, kMap, kObject, kTuple };

class Type;

struct Attribute;

class Type {
 public:
  // The dynamic pseudo-type ("any type").
  Type();

  static Type String();
  static Type Number();
  static Type Bool();
  static Type Dynamic();
  static Type List(Type element);
  static Type Set(Type element);
  static Type Map(Type element);
  // Attributes in any order; they are sorted by name. A repeated name keeps the last type.
  // `optional` names attributes that are optional in a type constraint (kept for the JSON type
  // syntax only; values of the type still carry every attribute).
  static Type Object(std::vector<std::pair<std::string, Type>> attributes,
                     std::vector<std::string> optional = {});
  static Type Tuple(std::vector<Type> elements);
  static Type EmptyObject();
  static Type EmptyTuple();

  Kind kind() const;
  bool IsPrimitive() const;   // string, number, bool
  bool IsCollection() const;  // list, set, map
  bool IsDynamic() const { return kind() == Kind::kDynamic; }
  bool IsList() const { return kind() == Kind::kList; }
  bool IsSet() const { return kind() == Kind::kSet; }
  bool IsMap() const { return kind() == Kind::kMap; }
  bool IsObject() const { return kind() == Kind::kObject; }
  bool IsTuple() const { return kind() == Kind::kTuple; }
  // True when the dynamic pseudo-type appears anywhere in this type.
  bool HasDynamic() const;

  // Element type of a list, set or map; the dynamic type for any other kind.
  const Type& ElementType() const;

  // Object attributes sorted by name; empty for other kinds.
  std::span<const Attribute> Attributes() const;
  // Index into Attributes(), or nullopt when absent (or not an object).
  std::optional<size_t> AttributeIndex(std::string_view name) const;
  bool HasAttribute(std::string_view name) const { return AttributeIndex(name).has_value(); }
  // Type of attribute `name`; nullptr when absent.
  const Type* AttributeType(std::string_view name) const;
  // Names marked optional (sorted); empty unless the type came from a type constraint.
  std::span<const std::string> OptionalAttributes() const;

  // Tuple element types; empty for other kinds.
  std::span<const Type> TupleElements() const;

  // Human wording for messages: "string", "list of number", "map of object", "object",
  // "tuple", "dynamic".
  std::string FriendlyName() const;

  // A stable hash consistent with ==.
  size_t Hash() const;

  friend bool operator==(const Type& a, const Type& b);
  // A total order (kind first, then structure), for deterministic sorting.
  friend int Compare(const Type& a, const Type& b);

  struct Node;  // implementation detail

 private:
  explicit Type(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;  // never null
};

struct Attribute {
  std::string name;
  Type type;
};

// Folds `v` into the hash `h`: the one mixing step of the types' and the values' hashes.
inline size_t HashMix(size_t h, size_t v) {
  return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

}  // namespace skelvane::cty
