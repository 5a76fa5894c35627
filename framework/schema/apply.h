// The apply of a plan: the type's create, update or delete on the values the plan decided, from
// the neighbours where they are now, with the notes of names it makes and keeps.
#pragma once

#include <memory>
#include <string_view>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/internal.h"
#include "framework/schema/step.h"

namespace skelvane::schema::internal {

// `names`: what this run's applies did to names, and the renames it learnt of; the apply notes
// its own there (NameLedger::Expect, Settle) and keeps the rename it made in the object's private
// data. The update and the delete start from the neighbours where they are now
// (FollowingNeighbours).
ApplyResult Apply(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                  const cty::Value& prior, const cty::Value& planned, const cty::Value& config,
                  std::string_view planned_private, const Meta& meta, NameLedger* names = nullptr);

}  // namespace skelvane::schema::internal
