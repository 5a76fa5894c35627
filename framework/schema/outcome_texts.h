// The texts a step's errors say of where its object is and what came of it: what a stop or a
// deadline cut short, the values a lost answer may have left, the detail added to every error.
#pragma once

#include <string>
#include <string_view>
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

// The errors of a delete (`failed`) whose object `target` the read after it finds gone, as
// warnings that say so: the object is deleted all the same.
Diagnostics DeletedAfterAll(const Diagnostics& failed, const cty::Value& target);

// The errors of an update (`failed`) on `base` that the read after it finds gone: one error that
// says so, and what the next plan does; the warnings as they were.
Diagnostics GoneAtUpdate(const Diagnostics& failed, const cty::Value& base);

// The summary of an update's error where the cloud holds `prior` neither as the state has it nor
// as a lost answer may have left it (`noted`).
std::string GoneBothWays(const ResourceInfo& info, const cty::Value& prior, const Moved& noted);

// What a failed rename whose answer was lost adds to its errors: the object found as the update
// planned it (`planned_as`), which the state follows; or not found so yet, and kept as it was.
std::string FollowedLostRename(const ResourceInfo& info, const Moved& planned_as);
std::string KeptAfterLostRename(const ResourceInfo& info, const Moved& planned_as);

// The error of a delete's wait for the end of an object the cloud was removing already
// (`leaving`, as a read found it) that the wait saw still on its way out (`now`).
Diagnostic StillLeaving(const cty::Value& state, std::string_view leaving, std::string_view now);

// The error of a read, after a create that a stop cut short, that a stop ended before the cloud
// showed the new object `state`: the state keeps it.
Diagnostic NotShownYet(const cty::Value& state);

// The error of an update whose read before it finds `stored` gone.
Diagnostic GoneBeforeUpdate(const cty::Value& stored);

// The error of a delete that cannot tell where the neighbour holding the object is: `key` names
// `name`, which no object holds and of which no rename is known.
Diagnostic UnheldAtDeleteError(const std::string& key, const std::string& name);

}  // namespace skelvane::schema::internal
