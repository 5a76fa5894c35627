// Node layout and raw builders shared by the value model and its codecs (not installed API).
#pragma once

#include <variant>

#include "framework/cty/value.h"

namespace skelvane::cty {

struct MapData {
  std::vector<std::string> keys;  // sorted, unique
  std::vector<Value> values;
};

struct Value::Node {
  enum class State : uint8_t { kNull, kKnown, kUnknown };
  Type type;
  State state = State::kNull;
  bool wholly_known = true;
  // Refinements are rare and large, so they live behind a pointer to keep every node small.
  std::variant<std::monostate, bool, std::string, Number, std::vector<Value>, MapData,
               std::unique_ptr<const Refinements>>
      data;
};

struct ValueAccess {
  static Value Make(std::shared_ptr<const Value::Node> n) { return Value(std::move(n)); }
  static const Value::Node& node(const Value& v) { return *v.node_; }
  static bool Same(const Value& a, const Value& b) { return a.node_ == b.node_; }
};

// Builders that take elements as they are. `type` is the container's type.
// List, tuple or object (attribute values in the type's order).
Value MakeSequence(const Type& type, std::vector<Value> elements);
// Set: sorts and removes duplicates.
Value MakeSet(const Type& type, std::vector<Value> elements);
// Map: `keys` must be sorted and unique.
Value MakeMap(const Type& type, std::vector<std::string> keys, std::vector<Value> values);
// Map from unsorted entries; a repeated key is reported through `duplicate` (if given) or
// keeps the last value.
Value MakeMapFromEntries(const Type& type, std::vector<std::pair<std::string, Value>> entries,
                         std::optional<std::string>* duplicate = nullptr);

// ParseTypeJson with a smaller nesting budget, for a type met inside an already nested value.
std::expected<Type, Error> ParseTypeJsonNested(std::string_view text, int max_depth);

// Types equal, with the dynamic type matching anything at any depth.
bool TypesMatch(const Type& a, const Type& b);

}  // namespace skelvane::cty
