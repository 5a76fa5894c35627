#include "provider/skelvane/client/lost_create.h"

#include <map>
#include <utility>

#include "provider/skelvane/client/client.h"

namespace skelvane::provider {

schema::Diagnostics ListedCreate::Fail(schema::ResourceData& d,
                                       const std::vector<std::string>& before,
                                       schema::CreateOutcome outcome,
                                       schema::Diagnostics diags) const {
  if (outcome != schema::CreateOutcome::kMayExist) {
    return schema::FailCreate(d, outcome, "", std::move(diags));
  }
  // The object may be listed already: then it is kept under its ID.
  if (const auto now = alike()) {
    if (const auto made = schema::MadeByCreate(before, *now, ""); made && !made->empty()) {
      return schema::FailCreate(d, outcome, *made, std::move(diags));
    }
  }
  return schema::FailCreate(d, outcome, schema::UnconfirmedId(before), std::move(diags), described);
}

bool ListedCreate::Resolve(schema::ResourceData& d, schema::Diagnostics& diags) const {
  const auto before = schema::UnconfirmedBefore(d.Id());
  if (!before) return false;
  auto now = alike();
  if (!now) {
    diags = ApiErrorDiag(now.error(), "failed reading: {}");
    return true;
  }
  auto made = schema::MadeByCreate(*before, *now, described);
  if (!made) {
    diags = schema::ErrorDiag("failed reading: " + made.error());
    return true;
  }
  d.SetId(*made);
  return made->empty();
}

std::unique_lock<std::mutex> CreateTurn(std::string_view kind) {
  static std::mutex table_mutex;
  static std::map<std::string, std::mutex, std::less<>> table;
  std::mutex* turn = nullptr;
  {
    const std::lock_guard lock(table_mutex);
    turn = &table[std::string(kind)];
  }
  return std::unique_lock(*turn);
}

}  // namespace skelvane::provider
