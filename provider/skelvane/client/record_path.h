// Paths to the members of generated records, named by the member pointers that read them.
//
// A description that reads an answer's member (a listing's records, the new ID in a create's
// answer) names it once, by its member pointer; the member's field and wire names come from the
// record's generated member table (matched by the member's offset), so that the name in an error
// ("the answer holds no routerSet element") and the code that reads the member cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sdk/runtime/shape/shape.h"

namespace skelvane::provider {

namespace record_path {

template <class Record, class Value>
Record ClassOf(std::optional<Value> Record::*);
template <class Record, class Value>
Value ValueOf(std::optional<Value> Record::*);

// The row of `Record`'s member table for the member `member` points at; nullopt where the table
// has none (a hand-made record, or a member pointer into another record's base): a fault of the
// description that names it, which MemberPath::Named tells and the listed kinds' test checks for
// every kind, never a silent stand-in row.
template <class Record, class Value>
std::optional<sdk::shape::MemberInfo> MemberOf(std::optional<Value> Record::*member) {
  static const Record blank{};  // only its layout is read
  const auto at = static_cast<std::uint32_t>(reinterpret_cast<const char*>(&(blank.*member)) -
                                             reinterpret_cast<const char*>(&blank));
  for (const sdk::shape::MemberInfo m : Record::kShape.members()) {
    if (m.offset() == at) return m;
  }
  return std::nullopt;
}

// The value at the end of `r.*M->*Rest...`, or null where a member on the way is absent.
template <auto M, auto... Rest>
const auto* Follow(const decltype(ClassOf(M))& r) {
  const auto& member = r.*M;
  if constexpr (sizeof...(Rest) == 0) {
    return member ? &*member : nullptr;
  } else {
    using Leaf = decltype(Follow<Rest...>(*member));
    return member ? Follow<Rest...>(*member) : Leaf{nullptr};
  }
}

template <auto First, auto... Rest>
constexpr auto kFirst = First;
template <auto... Members>
constexpr auto kLast = (Members, ...);

}  // namespace record_path

// A path from a record `Root` through optional members (records on the way) to an optional
// member of type `Leaf`. An empty path (`get` null) reads nothing.
template <class Root, class Leaf>
struct MemberPath {
  // The value at the end of the path in `r`; null where it or a record on the way is absent.
  const Leaf* (*get)(const Root& r) = nullptr;
  // The path's first member, in `Root`'s table (its field name finds it there), and its last, in
  // the table of the record that holds it (its element is the name the answer writes it under);
  // nullopt for a member without a row in its table (record_path::MemberOf).
  std::optional<sdk::shape::MemberInfo> (*first)() = nullptr;
  std::optional<sdk::shape::MemberInfo> (*last)() = nullptr;

  explicit operator bool() const { return get != nullptr; }

  // Whether both ends of the path have their rows, so that texts can name them.
  bool Named() const { return first() && last(); }

  // The name the answer writes the last member under (its field name where the table has none);
  // for a member without a row, a text that says so instead of naming another member.
  std::string_view Element() const {
    const std::optional<sdk::shape::MemberInfo> m = last();
    if (!m) return "(a member missing from its record's table)";
    return m->element() != nullptr ? m->element() : m->name();
  }
};

// The path through the members `Members` (member pointers, each into the record the one before
// it holds): `Path<&Out::RouterSet>`, `Path<&Out::Result, &Result::Descriptions>`.
template <auto... Members>
constexpr MemberPath<decltype(record_path::ClassOf(record_path::kFirst<Members...>)),
                     decltype(record_path::ValueOf(record_path::kLast<Members...>))>
    Path = {
        .get =
            [](const decltype(record_path::ClassOf(record_path::kFirst<Members...>))& r) {
              return record_path::Follow<Members...>(r);
            },
        .first = [] { return record_path::MemberOf(record_path::kFirst<Members...>); },
        .last = [] { return record_path::MemberOf(record_path::kLast<Members...>); },
};

}  // namespace skelvane::provider
