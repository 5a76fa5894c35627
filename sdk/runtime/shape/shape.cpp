/*
 * Reads and writes record fields by kind and byte offset, for code that holds a record only as an
 * untyped pointer. A member row supplies both; scalars are then cast to the optional type listed
 * for their kind, while records, lists and maps go through their operation tables. Nothing checks
 * the casts, so the row must describe the very record passed in.
 */
#include "sdk/runtime/shape/shape.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "sdk/runtime/shape/operation.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::shape {

std::optional<MemberInfo> RecordInfo::Find(std::string_view n) const {
  for (MemberInfo m : members()) {
    if (n == m.name()) return m;
  }
  return std::nullopt;
}

bool SetText(const RecordInfo& info, void* record, std::string_view name, std::string value) {
  const std::optional<MemberInfo> m = info.Find(name);
  // Enumeration members are refused too: their field is a bare text, not the optional written
  // below.
  if (!m || m->kind() != Kind::kString) return false;
  Field<std::optional<std::string>>(record, *m) = std::move(value);
  return true;
}

// Pairs each kind with the type inside its optional; both switches below expand it, so a reader
// and a writer cannot disagree on a field's type.
#define SHAPE_SCALAR_CASES(X)   \
  X(Kind::kString, std::string) \
  X(Kind::kBlob, std::string)   \
  X(Kind::kInt32, std::int32_t) \
  X(Kind::kInt64, std::int64_t) \
  X(Kind::kBool, bool)          \
  X(Kind::kFloat, float)        \
  X(Kind::kDouble, double)      \
  X(Kind::kTimestamp, Timestamp)

const void* ScalarPtr(Kind kind, const void* field) {
  switch (kind) {
#define X(K, T)                                                   \
  case K: {                                                       \
    const auto& o = *static_cast<const std::optional<T>*>(field); \
    return o.has_value() ? &*o : nullptr;                         \
  }
    SHAPE_SCALAR_CASES(X)
#undef X
    default:
      return nullptr;
  }
}

void* EmplaceScalar(Kind kind, void* field) {
  switch (kind) {
#define X(K, T)                                       \
  case K: {                                           \
    auto& o = *static_cast<std::optional<T>*>(field); \
    if (!o.has_value()) o.emplace();                  \
    return &*o;                                       \
  }
    SHAPE_SCALAR_CASES(X)
#undef X
    default:
      return nullptr;
  }
}

bool Present(const MemberInfo& m, const void* record) {
  const void* field = static_cast<const char*>(record) + m.offset();
  switch (m.kind()) {
    case Kind::kEnum:
      // An enumeration has no optional around it, so ScalarPtr would return null even for a set
      // one.
      return !static_cast<const std::string*>(field)->empty();
    case Kind::kRecord:
      return m.record()->opt()->has(field);
    case Kind::kList:
      return m.list()->has(field);
    case Kind::kMap:
      return m.map()->has(field);
    default:
      return ScalarPtr(m.kind(), field) != nullptr;
  }
}

std::vector<EnumText> EnumValues(std::string_view block) {
  std::vector<EnumText> out;
  for (std::size_t at = 0; at < block.size();) {
    // The bound ends a last text that lacks its '\0'. For "a\0b\0" (4 bytes) the ends are 1 and 3,
    // then `at` is 4 and no empty entry follows.
    const std::size_t end = std::min(block.find('\0', at), block.size());
    out.emplace_back(block.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

void* OutputRecord(std::any& output) {
  // The pointer form of any_cast gives null for an empty output or another type instead of
  // throwing.
  auto* held = std::any_cast<middleware::HeldOutput>(&output);
  return held ? held->record.get() : nullptr;
}

}  // namespace skelvane::sdk::shape

namespace skelvane::sdk::shape {

Result<float> NarrowToFloat(double value, std::string_view text) {
  // Tested before the cast, while the excess is still visible: 1e39 fails, but 1e-50 passes and
  // becomes 0.
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::unexpected(
        errors::New(fmt::format("parsing \"{}\": value out of range", Quoted(text))));
  }
  return static_cast<float>(value);
}

}  // namespace skelvane::sdk::shape
