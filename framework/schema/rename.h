// Renames in place of the names a resource gives its neighbours (`Neighbour::id`, and a renamable
// name the cloud carries over): the plan tells a rename from a move by asking the cloud who holds
// the new name (PlanRenames); the apply reads under the planned configuration which of them the
// cloud holds already (SettleRenames).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "framework/cty/path.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/internal.h"
#include "framework/schema/neighbour.h"

namespace skelvane::schema::internal {

// The names and IDs (`Neighbour::id`) that the plan over `prior` changes. A changed name is
// looked up (`Neighbour::held_by`): the object named before, or none yet, makes it a rename, whose
// replacement is left to the apply (removed from `replace`); another object makes it a move,
// planned as any change. Where one side of a pair changes or is not known yet, the other,
// computed and unset in `config`, becomes unknown in `planned` (the look-up decides the verdict,
// never a planned value).
struct RenamePlan {
  std::vector<std::string> renamed;  // top-level keys whose change is a rename
  Diagnostics diags;                 // failed look-ups
};
RenamePlan PlanRenames(const Context& ctx, const ResourceInfo& info, const cty::Value& prior,
                       const cty::Value& config, cty::Value& planned,
                       std::vector<cty::Path>& replace, const Meta& meta,
                       const NameLedger* names = nullptr, HeldAnswers* answers = nullptr);

// The prior and planned values the update step sees once a read under the planned configuration
// has shown which changes of names alone the cloud already holds (those are then no change), and
// the error of one that would have forced a replacement and names another object.
struct RenameSettlement {
  cty::Value prior, planned;
  Diagnostics diags;
};
RenameSettlement SettleRenames(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                               const cty::Value& prior, const cty::Value& planned,
                               const Timeouts& timeouts, const Meta& meta,
                               const std::vector<std::string>& relied_on = {});

}  // namespace skelvane::schema::internal
