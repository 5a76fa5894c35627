/*
 * Collects the unset required members of a request record, going down through nested records,
 * lists and maps of records. Validate picks the members worth a visit, sorts them by name, then
 * calls itself for each record inside and files that error under the member's name.
 */
#include "sdk/runtime/shape/validate.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace skelvane::sdk::shape {
namespace {

// The kind is tested first, so record() is followed only for members that hold records.
bool HasCheck(const MemberInfo& m) {
  return (m.kind() == Kind::kRecord ||
          ((m.kind() == Kind::kList || m.kind() == Kind::kMap) && m.elem() == Kind::kRecord)) &&
         m.record()->validates;
}

}  // namespace

std::optional<InvalidParamsError> Validate(const RecordInfo& info, const void* record) {
  std::vector<MemberInfo> visit;
  for (const MemberInfo m : info.members()) {
    if (m.required() || HasCheck(m)) visit.push_back(m);
  }
  // Names in alphabetical order, letter case aside ("MasterUsername" before
  // "MasterUserPassword"), then in byte order.
  std::sort(visit.begin(), visit.end(), [](const MemberInfo& a, const MemberInfo& b) {
    const std::string_view x(a.name()), y(b.name());
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF.
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                     [&](char p, char q) { return lower(p) < lower(q); })) {
      return true;
    }
    if (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(),
                                     [&](char p, char q) { return lower(p) < lower(q); })) {
      return false;
    }
    // Reached only when the names differ in case at most: "ID" sorts before "Id".
    return x < y;
  });

  InvalidParamsError err;
  err.Context = info.name();
  for (const MemberInfo& m : visit) {
    if (!Present(m, record)) {
      if (m.required()) err.AddMissing(m.name());
      // An absent optional member is no error, and skipping it here keeps get() below from reading
      // an empty optional.
      continue;
    }
    if (!HasCheck(m)) continue;
    const void* field = static_cast<const char*>(record) + m.offset();
    if (m.kind() == Kind::kRecord) {
      if (auto nested = Validate(*m.record(), m.record()->opt()->get(field))) {
        err.AddNested(m.name(), *nested);
      }
    } else if (m.kind() == Kind::kList) {
      // The list gets an error layer of its own: a fault in the third Entry is filed under "[2]"
      // in the context "ListOfEntry".
      InvalidParamsError list;
      list.Context = std::string("ListOf") + m.record()->name();
      for (std::size_t i = 0, n = m.list()->size(field); i < n; ++i) {
        if (auto nested = Validate(*m.record(), m.list()->at(field, i))) {
          list.AddNested("[" + std::to_string(i) + "]", *nested);
        }
      }
      if (!list.empty()) err.AddNested(m.name(), list);
    } else {
      struct Ctx {
        const RecordInfo* rec;
        InvalidParamsError* out;
      } ctx{m.record(), nullptr};
      InvalidParamsError map;
      map.Context = std::string("MapOf") + m.record()->name();
      ctx.out = &map;
      m.map()->each(field, &ctx, [](void* c, const std::string& key, const void* v) {
        auto* x = static_cast<Ctx*>(c);
        // Map entries are filed under their key in brackets, where list entries use their index.
        if (auto nested = Validate(*x->rec, v)) x->out->AddNested("[" + key + "]", *nested);
      });
      if (!map.empty()) err.AddNested(m.name(), map);
    }
  }
  if (err.empty()) return std::nullopt;
  return err;
}

}  // namespace skelvane::sdk::shape
