// Terraform values: null (typed), unknown (typed, optionally refined) or known.
//
// A Value is a handle to an immutable, shared node; copying it is a reference-count bump.
// Collections are stored canonically: map entries sorted by key, set elements deduplicated and
// sorted, object attributes in the (sorted) order of their type. Accessors never throw; using
// one on the wrong kind of value gives an empty/zero/null result, while the checked forms
// (`At`, `AsInt64`, ...) report absence or an error.
//
// Values built by the constructors below trust their caller for element types; a value from
// elsewhere can be checked against a type with `CheckConforms`. The codecs check as they go.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/cty/number.h"
#include "framework/cty/path.h"
#include "framework/cty/type.h"

namespace skelvane::cty {

class Value;

// What is known about an unknown value. Empty refinements = a plain unknown.
struct Refinements {
  struct Bound {
    Number value;
    bool inclusive = false;
    friend bool operator==(const Bound&, const Bound&) = default;
  };
  bool not_null = false;                           // definitely not null
  std::optional<std::string> string_prefix;        // strings: known leading text
  std::optional<Bound> lower, upper;               // numbers
  std::optional<uint64_t> length_min, length_max;  // collections

  bool empty() const {
    return !not_null && !string_prefix && !lower && !upper && !length_min && !length_max;
  }
  // Whether `v` could be what an unknown with these refinements turns out to be (an unknown
  // `v` always could). Refinements that do not apply to v's kind are ignored.
  bool Admits(const Value& v) const;
  friend bool operator==(const Refinements&, const Refinements&) = default;
};

class Value {
 public:
  // A null of the dynamic type.
  Value();

  const Type& type() const;
  bool IsNull() const;
  bool IsKnown() const;  // a null value is known
  bool IsUnknown() const { return !IsKnown(); }
  // Refinements of an unknown value (empty for others).
  const Refinements& refinements() const;

  // True when no unknown appears anywhere in the value.
  bool IsWhollyKnown() const;
  bool ContainsUnknown() const { return !IsWhollyKnown(); }

  // --- primitives (known, non-null values of the right type; else "", false, zero) ---
  std::string_view AsString() const;
  bool AsBool() const;
  const Number& AsNumber() const;
  // Checked conversions; errors for a non-number, null, unknown, fraction or range overflow.
  std::expected<int64_t, Error> AsInt64() const;
  std::expected<double, Error> AsDouble() const;

  // --- collections and structures ---
  // Element count of a known list, set, map, tuple or object (attribute count); 0 otherwise.
  size_t Length() const;
  // Elements of a known list/set/tuple; map values in key order; object attribute values in the
  // order of type().Attributes(). Empty for null, unknown and primitives.
  std::span<const Value> Elements() const;
  // Keys of a known map, sorted, parallel to Elements().
  std::span<const std::string> MapKeys() const;

  // Attribute `name` of an object: its value; a null (unknown) of the attribute type when the
  // object is null (unknown); a null dynamic value when there is no such attribute.
  Value GetAttr(std::string_view name) const;
  // Element `i` of a list, tuple or set (canonical order), or a null dynamic value when out of
  // range; an unknown of the element type when the collection is unknown.
  Value Index(int64_t i) const;
  // Map element by key; a null dynamic value when absent.
  Value Index(std::string_view key) const;
  bool HasKey(std::string_view key) const;

  // The value at `path`, or nullopt when the path does not exist in this value (no such
  // attribute, index out of range, missing map key). Stepping into a null object yields a null
  // of the attribute type (present, null); into an unknown yields an unknown.
  std::optional<Value> At(const Path& path) const;

  // --- comparisons ---
  // Deep equality: same type (dynamic matches any type), same null-ness and known-ness, equal
  // contents; numbers compare numerically, sets order-independently; two unknowns of the same
  // type are equal whatever their refinements.
  bool Equals(const Value& other) const;
  // As Equals, but unknowns must also carry the same refinements.
  bool RawEquals(const Value& other) const;

  // A copy with every refinement removed, at every depth.
  Value StripRefinements() const;

  // A stable hash consistent with Equals for wholly known values.
  size_t Hash() const;

  struct Node;  // implementation detail

 private:
  explicit Value(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;  // never null
  friend struct ValueAccess;
};

// A total order over values, used for the canonical order of set elements: by type, then null
// < known < unknown, then contents (numbers numerically, strings bytewise).
int Compare(const Value& a, const Value& b);

// --- construction ---
Value NullVal(const Type& type);
Value UnknownVal(const Type& type, Refinements refinements = {});
// Unknown of the dynamic type: "anything, not yet known".
Value DynamicVal();

Value StringVal(std::string_view s);
Value BoolVal(bool b);
Value NumberVal(Number n);
Value NumberIntVal(int64_t v);
Value NumberUintVal(uint64_t v);
// The shortest decimal that reads back as `v` (0.1 is 0.1). NaN gives a null number.
Value NumberFloatVal(double v);
// Decimal text as Number::Parse reads it.
std::expected<Value, Error> NumberFromDecimal(std::string_view text);

// Lists, sets and maps with an explicit element type (works for empty ones too).
Value ListVal(const Type& element, std::vector<Value> elements);
Value SetVal(const Type& element, std::vector<Value> elements);
Value MapVal(const Type& element, std::vector<std::pair<std::string, Value>> entries);
// Element type taken from the first element; empty input gives a collection of dynamic.
Value ListVal(std::vector<Value> elements);
Value SetVal(std::vector<Value> elements);
Value MapVal(std::vector<std::pair<std::string, Value>> entries);
Value ListValEmpty(const Type& element);
Value SetValEmpty(const Type& element);
Value MapValEmpty(const Type& element);

// Object from named attributes (any order; type built from the values' types).
Value ObjectVal(std::vector<std::pair<std::string, Value>> attributes);
// Object of a given type from attribute values in the order of type.Attributes(). A missing
// tail is filled with nulls; extra values are dropped.
Value ObjectVal(const Type& type, std::vector<Value> values);
Value EmptyObjectVal();
Value TupleVal(std::vector<Value> elements);
Value EmptyTupleVal();

// Checks that `v` is a value of type `t` (dynamic accepts any type), recursively. Unknowns and
// nulls conform to their own type.
std::expected<void, Error> CheckConforms(const Value& v, const Type& t);

// A compact rendering for messages and test output: JSON-like, unknowns as `<unknown>`
// (`<unknown, refined>` when refined), e.g. {"id": <unknown>, "ports": [80, 443]}.
std::string DebugString(const Value& v);
// Test frameworks print values and types with these (DebugString and the JSON type syntax).
void PrintTo(const Value& v, std::ostream* os);
void PrintTo(const Type& t, std::ostream* os);

// --- walking and rebuilding ---
// Visits `v` and every nested value depth-first, parent before children. Returning false from
// `fn` skips the children of that value.
void Walk(const Value& v, const std::function<bool(const Path&, const Value&)>& fn);

// Rebuilds `v` bottom-up: children are transformed first, then `fn` is called on the value
// rebuilt from the transformed children (sets are re-deduplicated). The first error stops the
// walk and is returned.
using Transformer = std::function<std::expected<Value, Error>(const Path&, const Value&)>;
std::expected<Value, Error> Transform(const Value& v, const Transformer& fn);

// Same walk, but `fn` is called before descending: the value it returns is then descended
// into (for a plan engine that decides at a parent what happens to the children).
std::expected<Value, Error> TransformPreOrder(const Value& v, const Transformer& fn);

}  // namespace skelvane::cty
