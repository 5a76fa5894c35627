// Typed sets: elements identified by a stable hash of their user-settable fields, listed in a
// deterministic order (by hash), with the usual set algebra.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/cty/value.h"
#include "framework/schema/schema.h"

namespace skelvane::schema {

class Set {
 public:
  explicit Set(SetHashFunc hash);
  // The elements of a cty set, list or tuple; nulls and unknowns are skipped.
  static Set FromValue(const cty::Value& v, SetHashFunc hash);

  void Add(const cty::Value& v);  // replaces an element with the same hash
  void Remove(const cty::Value& v);
  bool Contains(const cty::Value& v) const;
  size_t Len() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // Elements ordered by hash: the same order whatever the insertion order.
  std::vector<cty::Value> List() const;
  std::vector<size_t> HashCodes() const;

  Set Difference(const Set& other) const;    // in this, not in other
  Set Intersection(const Set& other) const;  // in both
  Set Union(const Set& other) const;         // in either (this wins on equal hashes)

  size_t HashOf(const cty::Value& v) const { return hash_(v); }

 private:
  SetHashFunc hash_;
  std::map<size_t, cty::Value> items_;
};

// A text or boolean field of one element of a nested block: "" or false when the element or the
// field is absent, null or not yet known.
std::string ElementString(const cty::Value& element, std::string_view name);
bool ElementBool(const cty::Value& element, std::string_view name);
// A text field of an element that a read builds: an empty text is null, as a field the
// configuration leaves unset is (an element holding "" there would differ from the configured
// one), unless `like` (the same field of the configured element) is the empty text itself.
cty::Value ElementText(std::string_view text, const cty::Value& like);

// Stable hashes (the same in every process and on every platform).
size_t HashString(std::string_view s);
// Hash of a primitive (its text) or of any value (its canonical text).
size_t HashValue(const cty::Value& v);
// Hash of a nested resource element over its user-settable fields (computed-only fields are
// left out, so a value the cloud fills in does not change the element's identity).
SetHashFunc HashResource(const Resource& r);
// The hash an attribute's sets use: its own, else HashResource / HashValue.
SetHashFunc SetHashFor(const Schema& s);

}  // namespace skelvane::schema
