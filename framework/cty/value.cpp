/*
 * Builds, compares, queries and rewrites immutable typed values that are null, unknown or known.
 * The constructors lead to a few builders that fill a node once, record whether an unknown sits
 * below it and wrap it in a Value handle. Sets and maps are sorted at that point, and lookup,
 * equality and hashing rely on that order instead of sorting again. MakeSet gets its order from
 * Compare, which recurses through nested values. Conformance checks, walks and transforms descend
 * through Elements() with one shared Path, and transforms go back through the builders so that
 * order and flag are recomputed.
 */
#include <algorithm>

#include "framework/cty/value_internal.h"

namespace skelvane::cty {

using State = Value::Node::State;

namespace {

const Value::Node& N(const Value& v) {
  return ValueAccess::node(v);
}

// Makes a node without contents, for nulls and plain unknowns. A null counts as wholly known,
// since nothing about it is still to be learned.
std::shared_ptr<const Value::Node> NewNode(const Type& t, State s) {
  auto n = std::make_shared<Value::Node>();
  n->type = t;
  n->state = s;
  n->wholly_known = s != State::kUnknown;
  return n;
}

template <typename T>
Value Known(const Type& t, T data) {
  auto n = std::make_shared<Value::Node>();
  n->type = t;
  n->state = State::kKnown;
  n->data = std::move(data);
  return ValueAccess::Make(std::move(n));
}

bool AllKnown(const std::vector<Value>& elems) {
  return std::all_of(elems.begin(), elems.end(), [](const Value& e) { return e.IsWhollyKnown(); });
}

// Shared builder for lists, tuples, objects and already sorted sets. It stores the elements as
// given, so the caller must have put set elements and object attributes in canonical order.
Value Container(const Type& t, std::vector<Value> elems) {
  auto n = std::make_shared<Value::Node>();
  n->type = t;
  n->state = State::kKnown;
  // Must be computed before elems is moved into the node on the next line; afterwards the scan
  // would look at a moved-from vector. Caching the flag here lets IsWhollyKnown answer without a
  // recursive search.
  n->wholly_known = AllKnown(elems);
  n->data = std::move(elems);
  return ValueAccess::Make(std::move(n));
}

// Gives null when the node holds something other than a plain element vector. Maps are among those
// cases, because they keep their values in MapData; Elements() tries both forms.
const std::vector<Value>* Seq(const Value& v) {
  return std::get_if<std::vector<Value>>(&N(v).data);
}
const MapData* Map(const Value& v) {
  return std::get_if<MapData>(&N(v).data);
}

// Puts null before known before unknown, so within one kind the unknown elements of a set end up
// last.
int Rank(State s) {
  return s == State::kNull ? 0 : (s == State::kKnown ? 1 : 2);
}

// Common body of Equals (raw false) and RawEquals (raw true). An unknown string with prefix "a"
// and a plain unknown string are equal under the first and different under the second, and the
// flag is passed down so nested unknowns follow the same rule.
bool EqualsImpl(const Value& a, const Value& b, bool raw) {
  if (ValueAccess::Same(a, b)) return true;
  const Value::Node& x = N(a);
  const Value::Node& y = N(b);
  if (x.state != y.state || !TypesMatch(x.type, y.type)) return false;
  if (x.state == State::kNull) return true;
  if (x.state == State::kUnknown) return !raw || a.refinements() == b.refinements();
  // TypesMatch lets dynamic pair with another type, so matching types do not prove that both nodes
  // store the same form of data. This check is what allows Map(a) and Map(b) to be dereferenced
  // together below.
  if (x.data.index() != y.data.index()) return false;
  switch (x.type.kind()) {
    case Kind::kString:
      return a.AsString() == b.AsString();
    case Kind::kNumber:
      return a.AsNumber() == b.AsNumber();
    case Kind::kBool:
      return a.AsBool() == b.AsBool();
    case Kind::kMap:
      if (Map(a)->keys != Map(b)->keys) return false;
      break;
    default:
      break;
  }
  // Position by position is enough even for sets, because MakeSet has sorted both sides: sets
  // built from (2, 1) and (1, 2) are both stored as 1, 2.
  auto ea = a.Elements();
  auto eb = b.Elements();
  if (ea.size() != eb.size()) return false;
  for (size_t i = 0; i < ea.size(); ++i) {
    if (!EqualsImpl(ea[i], eb[i], raw)) return false;
  }
  return true;
}

}  // namespace

// --- internal builders ---

Value MakeSequence(const Type& type, std::vector<Value> elements) {
  return Container(type, std::move(elements));
}

// Sorting brings equal elements next to each other, so comparing with the last kept one finds the
// repeats. For example 3, unknown, 1, 3 sorts to 1, 3, 3, unknown and is stored as 1, 3, unknown.
Value MakeSet(const Type& type, std::vector<Value> elements) {
  std::stable_sort(elements.begin(), elements.end(),
                   [](const Value& a, const Value& b) { return Compare(a, b) < 0; });
  // Only wholly known elements can be the same element; unknowns stay distinct.
  std::vector<Value> out;
  out.reserve(elements.size());
  for (Value& e : elements) {
    if (!out.empty() && e.IsWhollyKnown() && out.back().IsWhollyKnown() &&
        Compare(out.back(), e) == 0) {
      continue;
    }
    out.push_back(std::move(e));
  }
  return Container(type, std::move(out));
}

// Expects keys to be sorted, without repeats and parallel to values. Index and HasKey use binary
// search on them and would miss entries otherwise.
Value MakeMap(const Type& type, std::vector<std::string> keys, std::vector<Value> values) {
  auto n = std::make_shared<Value::Node>();
  n->type = type;
  n->state = State::kKnown;
  n->wholly_known = AllKnown(values);
  n->data = MapData{std::move(keys), std::move(values)};
  return ValueAccess::Make(std::move(n));
}

// Sorts entries by key and keeps the last value given for a repeated key. With b=1, a=2, b=3 the
// map becomes a=2, b=3 and duplicate, if supplied, receives "b". A caller that passes no duplicate
// pointer gets the merge without a report.
Value MakeMapFromEntries(const Type& type, std::vector<std::pair<std::string, Value>> entries,
                         std::optional<std::string>* duplicate) {
  // The sort has to be stable: entries with the same key must stay in input order for the later
  // one to overwrite the earlier one in the loop.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> keys;
  std::vector<Value> values;
  keys.reserve(entries.size());
  values.reserve(entries.size());
  for (auto& [k, v] : entries) {
    if (!keys.empty() && keys.back() == k) {
      // Records the first repeated key in sorted order, not in input order, and leaves an already
      // filled duplicate alone.
      if (duplicate && !*duplicate) *duplicate = k;
      values.back() = std::move(v);
      continue;
    }
    keys.push_back(std::move(k));
    values.push_back(std::move(v));
  }
  return MakeMap(type, std::move(keys), std::move(values));
}

// Type comparison in which dynamic matches everything, at any depth, so a list of dynamic matches
// a list of string. The relation is not transitive: string matches dynamic and dynamic matches
// number, yet string does not match number.
bool TypesMatch(const Type& a, const Type& b) {
  if (a.IsDynamic() || b.IsDynamic()) return true;
  if (a.kind() != b.kind()) return false;
  if (a.IsPrimitive() || a == b) return true;
  switch (a.kind()) {
    case Kind::kList:
    case Kind::kSet:
    case Kind::kMap:
      return TypesMatch(a.ElementType(), b.ElementType());
    case Kind::kObject: {
      auto x = a.Attributes();
      auto y = b.Attributes();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        // Attributes are paired by position, which works because both types list them in sorted
        // name order.
        if (x[i].name != y[i].name || !TypesMatch(x[i].type, y[i].type)) return false;
      }
      return true;
    }
    case Kind::kTuple: {
      auto x = a.TupleElements();
      auto y = b.TupleElements();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!TypesMatch(x[i], y[i])) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

bool Refinements::Admits(const Value& v) const {
  // Unknown and null are settled before the switch, because the accessors below would report them
  // as an empty string, zero or length 0 and test the wrong thing.
  if (v.IsUnknown()) return true;
  if (v.IsNull()) return !not_null;
  switch (v.type().kind()) {
    case Kind::kString:
      return !string_prefix || v.AsString().starts_with(*string_prefix);
    case Kind::kNumber: {
      const Number& n = v.AsNumber();
      // An inclusive bound rejects only values beyond it, an exclusive one rejects the bound
      // itself too. With a lower bound of 5, the number 5 passes if inclusive and fails if
      // exclusive.
      if (lower && (lower->inclusive ? n < lower->value : n <= lower->value)) return false;
      if (upper && (upper->inclusive ? n > upper->value : n >= upper->value)) return false;
      return true;
    }
    case Kind::kList:
    case Kind::kSet:
    case Kind::kMap:
      return (!length_min || v.Length() >= *length_min) &&
             (!length_max || v.Length() <= *length_max);
    default:
      return true;
  }
}

// --- Value ---

Value::Value() {
  static const std::shared_ptr<const Node> null_dynamic = NewNode(Type(), State::kNull);
  node_ = null_dynamic;
}

const Type& Value::type() const {
  return node_->type;
}
bool Value::IsNull() const {
  return node_->state == State::kNull;
}
bool Value::IsKnown() const {
  return node_->state != State::kUnknown;
}

// Refinements are stored in the node only when UnknownVal was given a non-empty set, so other
// values answer with a shared empty object. The reference may point into the node and must not
// outlive it.
const Refinements& Value::refinements() const {
  static const Refinements none;
  const auto* r = std::get_if<std::unique_ptr<const Refinements>>(&node_->data);
  return r ? **r : none;
}

bool Value::IsWhollyKnown() const {
  return node_->wholly_known;
}

// The view points into the node's own string, so it stays valid only while some Value handle keeps
// that node alive. Copy the text if it must last longer.
std::string_view Value::AsString() const {
  const auto* s = std::get_if<std::string>(&node_->data);
  return s ? std::string_view(*s) : std::string_view();
}

bool Value::AsBool() const {
  const auto* b = std::get_if<bool>(&node_->data);
  return b && *b;
}

const Number& Value::AsNumber() const {
  static const Number zero;
  const auto* n = std::get_if<Number>(&node_->data);
  return n ? *n : zero;
}

namespace {
// Tests unknown and null before the stored type so that the error names the real reason, even when
// the value is also not a number. The returned pointer refers to the number inside v's node.
std::expected<const Number*, Error> CheckedNumber(const Value& v) {
  if (v.IsUnknown()) return std::unexpected(Error("value is not yet known"));
  if (v.IsNull()) return std::unexpected(Error("value is null"));
  const auto* n = std::get_if<Number>(&N(v).data);
  if (!n) return std::unexpected(Error("number required, got " + v.type().FriendlyName()));
  return n;
}
}  // namespace

std::expected<int64_t, Error> Value::AsInt64() const {
  auto n = CheckedNumber(*this);
  if (!n) return std::unexpected(n.error());
  return (*n)->ToInt64();
}

std::expected<double, Error> Value::AsDouble() const {
  auto n = CheckedNumber(*this);
  if (!n) return std::unexpected(n.error());
  return (*n)->ToDouble();
}

size_t Value::Length() const {
  return Elements().size();
}

// The span refers to storage inside the node and must not be used after the last handle to that
// node is gone. Strings, numbers and bools hold no element storage, which is why Length() of a
// string is 0 and not its character count.
std::span<const Value> Value::Elements() const {
  if (const auto* s = Seq(*this)) return *s;
  if (const auto* m = Map(*this)) return m->values;
  return {};
}

std::span<const std::string> Value::MapKeys() const {
  if (const auto* m = Map(*this)) return m->keys;
  return {};
}

Value Value::GetAttr(std::string_view name) const {
  auto i = type().AttributeIndex(name);
  if (!i) return Value();
  const Type& at = type().Attributes()[*i].type;
  if (IsNull()) return NullVal(at);
  if (IsUnknown()) return UnknownVal(at);
  auto e = Elements();
  // An object with fewer stored values than its type has attributes reads the absent ones as nulls
  // of the attribute type.
  return *i < e.size() ? e[*i] : NullVal(at);
}

// A null collection has no elements and so ends as out of range. The result for a missing element
// is itself a null, so callers that must tell "absent" from "present but null" should use At.
Value Value::Index(int64_t i) const {
  const Type& t = type();
  if (!(t.IsList() || t.IsSet() || t.IsTuple()) || i < 0) return Value();
  if (IsUnknown()) {
    // The length of an unknown list or set is not known either, so no non-negative index can be
    // ruled out. A tuple's length is part of its type, so there the range is still checked.
    if (!t.IsTuple()) return UnknownVal(t.ElementType());
    auto te = t.TupleElements();
    return static_cast<size_t>(i) < te.size() ? UnknownVal(te[i]) : Value();
  }
  auto e = Elements();
  if (i < 0 || static_cast<size_t>(i) >= e.size()) return Value();
  return e[static_cast<size_t>(i)];
}

Value Value::Index(std::string_view key) const {
  if (!type().IsMap()) return Value();
  if (IsUnknown()) return UnknownVal(type().ElementType());
  const auto* m = Map(*this);
  if (!m) return Value();
  // Searches the sorted keys directly with the string_view. lower_bound gives the first key not
  // less than the one asked for, so the match has to be confirmed on the next line.
  auto it = std::lower_bound(m->keys.begin(), m->keys.end(), key);
  if (it == m->keys.end() || *it != key) return Value();
  return m->values[static_cast<size_t>(it - m->keys.begin())];
}

bool Value::HasKey(std::string_view key) const {
  auto keys = MapKeys();
  return std::binary_search(keys.begin(), keys.end(), key);
}

// Follows the path one step at a time, with cur holding the value reached so far. An empty path
// returns this value itself.
std::optional<Value> Value::At(const Path& path) const {
  Value cur = *this;
  for (const PathStep& step : path.steps()) {
    // This reference points into cur's node. Assigning to cur below can release that node, so t
    // must not be read after the assignment within the same step.
    const Type& t = cur.type();
    if (t.IsDynamic()) {
      // Only an unknown of unknown type can stand for something deeper.
      if (cur.IsUnknown()) return DynamicVal();
      return std::nullopt;
    }
    switch (step.kind) {
      case PathStep::Kind::kAttr:
      case PathStep::Kind::kKey:
        // Objects accept both attribute and key steps, while a map accepts a key step only.
        // HasAttribute comes first because GetAttr would turn a missing name into a null value
        // instead of nullopt.
        if (t.IsObject()) {
          if (!t.HasAttribute(step.name)) return std::nullopt;
          cur = cur.GetAttr(step.name);
        } else if (t.IsMap() && step.kind == PathStep::Kind::kKey) {
          if (cur.IsUnknown()) {
            cur = UnknownVal(t.ElementType());
          } else if (cur.HasKey(step.name)) {
            cur = cur.Index(std::string_view(step.name));
          } else {
            return std::nullopt;
          }
        } else {
          return std::nullopt;
        }
        break;
      case PathStep::Kind::kIndex: {
        if (!(t.IsList() || t.IsSet() || t.IsTuple()) || step.index < 0) return std::nullopt;
        auto i = static_cast<size_t>(step.index);
        // A known collection needs the index inside its length, and a null one contains no index
        // at all. For an unknown, only a tuple can refuse: index 2 fails on an unknown tuple of
        // two elements but gives an unknown on an unknown list.
        if (cur.IsKnown() ? (cur.IsNull() || i >= cur.Length())
                          : (t.IsTuple() && i >= t.TupleElements().size())) {
          return std::nullopt;
        }
        cur = cur.Index(step.index);
        break;
      }
    }
  }
  return cur;
}

bool Value::Equals(const Value& other) const {
  return EqualsImpl(*this, other, false);
}
bool Value::RawEquals(const Value& other) const {
  return EqualsImpl(*this, other, true);
}

// Returns the same node where there is nothing to strip, and rebuilds only containers that hold an
// unknown somewhere. A wholly known value cannot contain refinements, so it is not searched.
Value Value::StripRefinements() const {
  if (IsUnknown()) return refinements().empty() ? *this : UnknownVal(type());
  if (IsWhollyKnown()) return *this;
  if (const auto* m = Map(*this)) {
    std::vector<Value> vals;
    vals.reserve(m->values.size());
    for (const Value& v : m->values) vals.push_back(v.StripRefinements());
    return MakeMap(type(), m->keys, std::move(vals));
  }
  std::vector<Value> elems;
  for (const Value& v : Elements()) elems.push_back(v.StripRefinements());
  return type().IsSet() ? MakeSet(type(), std::move(elems)) : Container(type(), std::move(elems));
}

// Mixes in the kind but not the element type, because Equals treats a list of dynamic and a list
// of string with the same contents as equal and their hashes must agree.
size_t Value::Hash() const {
  // Nulls hash alike whatever their type, since a dynamic null equals a string null. Using the
  // type here would give equal values different hashes.
  if (IsNull()) return 0x6e756c6cu;
  if (IsUnknown()) return 0x756e6b6eu;
  size_t h = static_cast<size_t>(type().kind()) * 0x100000001b3ULL;
  switch (type().kind()) {
    case Kind::kString:
      return HashMix(h, std::hash<std::string_view>()(AsString()));
    case Kind::kNumber:
      return HashMix(h, AsNumber().Hash());
    case Kind::kBool:
      return HashMix(h, AsBool() ? 1 : 2);
    default:
      break;
  }
  for (const std::string& k : MapKeys()) h = HashMix(h, std::hash<std::string>()(k));
  for (const Attribute& a : type().Attributes()) h = HashMix(h, std::hash<std::string>()(a.name));
  for (const Value& e : Elements()) h = HashMix(h, e.Hash());
  return h;
}

// Compares kind first, then null-ness and known-ness, then contents. Refinements play no part, so
// two unknowns of the same type compare as 0; MakeSet therefore checks IsWhollyKnown before it
// drops an element.
int Compare(const Value& a, const Value& b) {
  if (ValueAccess::Same(a, b)) return 0;
  const Value::Node& x = N(a);
  const Value::Node& y = N(b);
  Kind ka = x.type.kind(), kb = y.type.kind();
  // The order of the Kind enumerators decides the result here, so rearranging them changes the
  // canonical order of sets that mix kinds.
  if (ka != kb) return ka < kb ? -1 : 1;
  int ra = Rank(x.state), rb = Rank(y.state);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (x.state != State::kKnown) return Compare(x.type, y.type);
  switch (ka) {
    case Kind::kString: {
      int c = a.AsString().compare(b.AsString());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Kind::kNumber: {
      auto c = a.AsNumber() <=> b.AsNumber();
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Kind::kBool:
      return static_cast<int>(a.AsBool()) - static_cast<int>(b.AsBool());
    default:
      break;
  }
  auto ea = a.Elements();
  auto eb = b.Elements();
  auto ka_keys = a.MapKeys();
  auto kb_keys = b.MapKeys();
  auto na = x.type.Attributes();
  auto nb = y.type.Attributes();
  // Walks the common length and lets the first difference decide; length matters only when that
  // part is equal. So [1, 9] comes before [2], and [1, 2] before [1, 2, 3].
  size_t n = std::min(ea.size(), eb.size());
  for (size_t i = 0; i < n; ++i) {
    if (i < ka_keys.size() && i < kb_keys.size()) {
      // The key at a position is compared before its value: a=1, b=2 comes before a=1, c=0 because
      // b precedes c, whatever the values are.
      if (int c = ka_keys[i].compare(kb_keys[i])) return c < 0 ? -1 : 1;
    }
    if (i < na.size() && i < nb.size()) {
      if (int c = na[i].name.compare(nb[i].name)) return c < 0 ? -1 : 1;
    }
    if (int c = Compare(ea[i], eb[i])) return c;
  }
  if (ea.size() != eb.size()) return ea.size() < eb.size() ? -1 : 1;
  return 0;
}

// --- construction ---

// Nulls and plain unknowns of the primitive types are shared: decoders make many of them.
namespace {
Value SharedPrimitive(const Type& type, State s) {
  auto make = [](Type t, State st) { return ValueAccess::Make(NewNode(t, st)); };
  static const Value nulls[] = {
      make(Type::Dynamic(), State::kNull), make(Type::String(), State::kNull),
      make(Type::Number(), State::kNull), make(Type::Bool(), State::kNull)};
  static const Value unknowns[] = {
      make(Type::Dynamic(), State::kUnknown), make(Type::String(), State::kUnknown),
      make(Type::Number(), State::kUnknown), make(Type::Bool(), State::kUnknown)};
  // The kind is used as an array index, so both tables must list dynamic, string, number and bool
  // in the numeric order of Kind. Callers must pass one of these types; another kind would read
  // past the end.
  return (s == State::kNull ? nulls : unknowns)[static_cast<int>(type.kind())];
}
}  // namespace

Value NullVal(const Type& type) {
  if (type.IsPrimitive() || type.IsDynamic()) return SharedPrimitive(type, State::kNull);
  return ValueAccess::Make(NewNode(type, State::kNull));
}

Value UnknownVal(const Type& type, Refinements refinements) {
  // Only unrefined unknowns may come from the shared table, since refinements live in the node and
  // would otherwise show up in every value using it.
  if (refinements.empty() && (type.IsPrimitive() || type.IsDynamic())) {
    return SharedPrimitive(type, State::kUnknown);
  }
  auto n = std::make_shared<Value::Node>();
  n->type = type;
  n->state = State::kUnknown;
  n->wholly_known = false;
  if (!refinements.empty()) {
    n->data = std::make_unique<const Refinements>(std::move(refinements));
  }
  return ValueAccess::Make(std::move(n));
}

Value DynamicVal() {
  static const Value v = UnknownVal(Type::Dynamic());
  return v;
}

Value StringVal(std::string_view s) {
  static const Type t = Type::String();
  return Known(t, std::string(s));
}

Value BoolVal(bool b) {
  static const Value t = Known(Type::Bool(), true);
  static const Value f = Known(Type::Bool(), false);
  return b ? t : f;
}

Value NumberVal(Number n) {
  static const Type t = Type::Number();
  return Known(t, std::move(n));
}

Value NumberIntVal(int64_t v) {
  return NumberVal(Number::FromInt64(v));
}
Value NumberUintVal(uint64_t v) {
  return NumberVal(Number::FromUint64(v));
}

Value NumberFloatVal(double v) {
  // This function has no way to return an error, so a failed conversion becomes a null number.
  auto n = Number::FromDoubleShortest(v);
  if (!n) return NullVal(Type::Number());
  return NumberVal(std::move(*n));
}

std::expected<Value, Error> NumberFromDecimal(std::string_view text) {
  auto n = Number::Parse(text);
  if (!n) return std::unexpected(n.error());
  return NumberVal(std::move(*n));
}

Value ListVal(const Type& element, std::vector<Value> elements) {
  return Container(Type::List(element), std::move(elements));
}

Value SetVal(const Type& element, std::vector<Value> elements) {
  return MakeSet(Type::Set(element), std::move(elements));
}

Value MapVal(const Type& element, std::vector<std::pair<std::string, Value>> entries) {
  return MakeMapFromEntries(Type::Map(element), std::move(entries));
}

Value ListVal(std::vector<Value> elements) {
  // Takes a copy of the type, because elements is moved away on the next line. The first element
  // alone decides: a dynamic unknown followed by "a" gives a list of dynamic.
  Type t = elements.empty() ? Type() : elements[0].type();
  return ListVal(t, std::move(elements));
}

Value SetVal(std::vector<Value> elements) {
  Type t = elements.empty() ? Type() : elements[0].type();
  return SetVal(t, std::move(elements));
}

Value MapVal(std::vector<std::pair<std::string, Value>> entries) {
  Type t = entries.empty() ? Type() : entries[0].second.type();
  return MapVal(t, std::move(entries));
}

Value ListValEmpty(const Type& element) {
  return ListVal(element, {});
}
Value SetValEmpty(const Type& element) {
  return SetVal(element, {});
}
Value MapValEmpty(const Type& element) {
  return MapVal(element, {});
}

Value ObjectVal(std::vector<std::pair<std::string, Value>> attributes) {
  std::vector<std::pair<std::string, Type>> types;
  types.reserve(attributes.size());
  // Names and types are copied before the values are moved out below, and v.type() must be read
  // while the value is still in place.
  for (const auto& [name, v] : attributes) types.emplace_back(name, v.type());
  Type t = Type::Object(std::move(types));
  // Same ordering as the type: sorted, last of a repeated name wins.
  std::stable_sort(attributes.begin(), attributes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Value> values;
  values.reserve(attributes.size());
  for (size_t i = 0; i < attributes.size(); ++i) {
    // Skips an entry when the next one has the same name, so the last given survives. With b=1,
    // a=2, b=3 the sorted list is a=2, b=1, b=3 and the stored values are 2, 3. Only the values
    // are moved out, so the names can still be compared.
    if (i + 1 < attributes.size() && attributes[i + 1].first == attributes[i].first) continue;
    values.push_back(std::move(attributes[i].second));
  }
  return Container(t, std::move(values));
}

Value ObjectVal(const Type& type, std::vector<Value> values) {
  auto attrs = type.Attributes();
  // The min means this resize can only shorten the vector; the loop then adds nulls of the proper
  // attribute type. Values must stay parallel to the attributes, because ChildStep names a child
  // by its position. Three attributes and one value end as that value plus two nulls.
  values.resize(std::min(values.size(), attrs.size()));
  for (size_t i = values.size(); i < attrs.size(); ++i) values.push_back(NullVal(attrs[i].type));
  return Container(type, std::move(values));
}

Value EmptyObjectVal() {
  static const Value v = Container(Type::EmptyObject(), {});
  return v;
}

Value TupleVal(std::vector<Value> elements) {
  std::vector<Type> types;
  types.reserve(elements.size());
  // The types have to be collected before elements is moved into the container.
  for (const Value& e : elements) types.push_back(e.type());
  return Container(Type::Tuple(std::move(types)), std::move(elements));
}

Value EmptyTupleVal() {
  static const Value v = Container(Type::EmptyTuple(), {});
  return v;
}

// --- conformance ---

namespace {

Error Required(const Type& t, const Path& p) {
  return Error(t.FriendlyName() + " required", p);
}

// Recursive body of CheckConforms. The path is extended around each child and restored afterwards,
// so an error is built while it names the failing place. A known value is judged by its kind and
// its actual children: a list declared as dynamic that holds strings conforms to a list of string.
std::expected<void, Error> Conforms(const Value& v, const Type& t, Path& path) {
  if (t.IsDynamic()) return {};
  // Nulls and unknowns have no children to inspect, so their declared type is all there is to
  // check.
  if (!v.IsKnown() || v.IsNull()) {
    if (TypesMatch(v.type(), t)) return {};
    return std::unexpected(Required(t, path));
  }
  if (v.type().kind() != t.kind()) return std::unexpected(Required(t, path));
  auto elems = v.Elements();
  auto child = [&](const Value& e, const Type& et, PathStep step) -> std::expected<void, Error> {
    path.Push(std::move(step));
    auto r = Conforms(e, et, path);
    path.Pop();
    return r;
  };
  switch (t.kind()) {
    case Kind::kList:
    case Kind::kSet:
      for (size_t i = 0; i < elems.size(); ++i) {
        if (auto r = child(elems[i], t.ElementType(), PathStep::Index(static_cast<int64_t>(i)));
            !r) {
          return r;
        }
      }
      return {};
    case Kind::kMap: {
      auto keys = v.MapKeys();
      for (size_t i = 0; i < elems.size(); ++i) {
        if (auto r = child(elems[i], t.ElementType(), PathStep::Key(keys[i])); !r) return r;
      }
      return {};
    }
    case Kind::kTuple: {
      auto te = t.TupleElements();
      if (te.size() != elems.size()) {
        return std::unexpected(Error("tuple with " + std::to_string(te.size()) +
                                         " elements required, got " + std::to_string(elems.size()),
                                     path));
      }
      for (size_t i = 0; i < elems.size(); ++i) {
        if (auto r = child(elems[i], te[i], PathStep::Index(static_cast<int64_t>(i))); !r) {
          return r;
        }
      }
      return {};
    }
    case Kind::kObject: {
      auto want = t.Attributes();
      auto have = v.type().Attributes();
      // Unsupported attributes are reported before missing ones, so a misspelt name shows up as
      // the unsupported attribute instead of as the absence of the right one.
      for (const Attribute& a : have) {
        if (!t.HasAttribute(a.name)) {
          return std::unexpected(Error("unsupported attribute \"" + a.name + "\"", path));
        }
      }
      for (const Attribute& a : want) {
        auto i = v.type().AttributeIndex(a.name);
        if (!i) return std::unexpected(Error("attribute \"" + a.name + "\" is required", path));
        // Looks the value up through the index in v's own type, because the wanted type may pair
        // names with different positions.
        if (auto r = child(elems[*i], a.type, PathStep::Attr(a.name)); !r) return r;
      }
      return {};
    }
    // For the primitive kinds the comparison of kinds above has already settled the matter.
    default:
      return {};
  }
}

}  // namespace

std::expected<void, Error> CheckConforms(const Value& v, const Type& t) {
  Path path;
  return Conforms(v, t, path);
}

// --- walking ---

namespace {

// Needs i below Elements().size(). Set elements are addressed by their sorted position, so in a
// set built from 3 and 1 the step with index 0 leads to 1.
PathStep ChildStep(const Value& v, size_t i) {
  if (v.type().IsObject()) return PathStep::Attr(v.type().Attributes()[i].name);
  if (v.type().IsMap()) return PathStep::Key(v.MapKeys()[i]);
  return PathStep::Index(static_cast<int64_t>(i));
}

void WalkImpl(const Value& v, Path& path,
              const std::function<bool(const Path&, const Value&)>& fn) {
  // The callback sees the one path object that the walk keeps changing, so it must copy the path
  // to keep it after returning.
  if (!fn(path, v)) return;
  auto elems = v.Elements();
  for (size_t i = 0; i < elems.size(); ++i) {
    path.Push(ChildStep(v, i));
    WalkImpl(elems[i], path, fn);
    path.Pop();
  }
}

// Rebuilds `v` with its children passed through `each`; returns `v` itself when nothing changed.
template <typename Each>
std::expected<Value, Error> RebuildChildren(const Value& v, Path& path, Each&& each) {
  auto elems = v.Elements();
  if (elems.empty()) return v;
  std::vector<Value> out;
  out.reserve(elems.size());
  bool changed = false;
  for (size_t i = 0; i < elems.size(); ++i) {
    path.Push(ChildStep(v, i));
    auto r = each(elems[i]);
    // The step is removed before the error check, so the path is balanced on the failing route as
    // well.
    path.Pop();
    if (!r) return r;
    // Change is judged by identity and not by content: a transformer that returns its argument
    // lets the parent be reused, while one that builds an equal new value causes a rebuild.
    changed = changed || !ValueAccess::Same(*r, elems[i]);
    out.push_back(std::move(*r));
  }
  if (!changed) return v;
  // The builders recompute the wholly-known flag, so replacing the last unknown in a list makes it
  // wholly known. The type is carried over from v and not derived from the new children.
  if (const auto* m = Map(v)) return MakeMap(v.type(), m->keys, std::move(out));
  // New elements can change order or become equal, so sets are sorted and deduplicated again: if
  // both elements of 1, 2 are turned into 1, the set shrinks to one element.
  if (v.type().IsSet()) return MakeSet(v.type(), std::move(out));
  return Container(v.type(), std::move(out));
}

std::expected<Value, Error> PostOrder(const Value& v, Path& path, const Transformer& fn) {
  auto rebuilt = RebuildChildren(v, path, [&](const Value& e) { return PostOrder(e, path, fn); });
  if (!rebuilt) return rebuilt;
  return fn(path, *rebuilt);
}

// Descends into the value that fn returned, not into v, and the child steps come from it too.
// Replacing a container with a null or an unknown therefore ends the descent there. A parent
// rebuilt from changed children is not passed to fn again.
std::expected<Value, Error> PreOrder(const Value& v, Path& path, const Transformer& fn) {
  auto self = fn(path, v);
  if (!self) return self;
  return RebuildChildren(*self, path, [&](const Value& e) { return PreOrder(e, path, fn); });
}

}  // namespace

void Walk(const Value& v, const std::function<bool(const Path&, const Value&)>& fn) {
  Path path;
  WalkImpl(v, path, fn);
}

std::expected<Value, Error> Transform(const Value& v, const Transformer& fn) {
  Path path;
  return PostOrder(v, path, fn);
}

std::expected<Value, Error> TransformPreOrder(const Value& v, const Transformer& fn) {
  Path path;
  return PreOrder(v, path, fn);
}

}  // namespace skelvane::cty
