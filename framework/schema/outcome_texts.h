// The texts a step's errors say of where its object is and what came of it: what a stop or a
// deadline cut short, the values a lost answer may have left, the detail added to every error.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/internal.h"

namespace skelvane::schema::internal {

// `moved` as the user reads it: `name = "b", port = 81`.
std::string Shown(const ResourceInfo& info, const Moved& moved);

// `note` added to the detail of every error in `diags`.
void AddDetail(Diagnostics& diags, const std::string& note);

// `v` in double quotes, as an error names the object it is the ID of ("" where not known).
std::string Quoted(const cty::Value& v);

// The rule of every create, update and delete that Terraform's stop (`ctx`, the apply's context,
// cancelled) cut short, in a wait, a pause, a read or a write carried to its answer, or whose own
// deadline came while a write was on the wire: its errors keep what they say and add what came of
// the step (the writes carried to their answers, `notes`; otherwise that none was on the wire),
// where the object is (`state`, the state the apply leaves: its ID, kept or not, tainted or not)
// and what the next apply does with it (WhereItIs), but where the step's own error said that
// already (`told`).
void TellWhereItIs(Diagnostics& diags, Step step, const Context& ctx,
                   const std::vector<std::string>& notes, const cty::Value& state, bool told);

}  // namespace skelvane::schema::internal
