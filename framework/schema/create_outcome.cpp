#include "framework/schema/create_outcome.h"

#include "framework/schema/internal.h"

namespace skelvane::schema {

Diagnostics FailCreate(ResourceData& d, CreateOutcome outcome, const std::string& known_id,
                       Diagnostics diags, std::string_view described) {
  if (outcome != CreateOutcome::kMayExist || known_id.empty()) {
    d.SetId("");
    return diags;
  }
  d.SetId(known_id);
  const std::string note =
      "The request may have reached the cloud before its answer was lost, "
      "so " +
      (described.empty() ? "\"" + known_id + "\"" : std::string(described)) +
      " may exist. It is kept in the state as "
      "tainted: the next apply replaces it, or forgets it if it is gone.";
  Diagnostics out;
  for (Diagnostic diag : diags) {
    if (diag.IsError()) diag.detail = diag.detail.empty() ? note : diag.detail + "\n\n" + note;
    out.Add(std::move(diag));
  }
  return out;
}

Diagnostics FailRename(ResourceData& d, CreateOutcome outcome, Diagnostics diags) {
  if (outcome == CreateOutcome::kMayExist) d.core().rename_unknown = true;
  return diags;
}

}  // namespace skelvane::schema
