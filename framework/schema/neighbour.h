// Declared neighbours (`Schema::neighbour`): where a renamed neighbour is now, the choice of its
// names and the renames nothing orders against it, the relations a read cannot find for want of
// one, and the warnings and pointers at attributes naming one no object holds.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/internal.h"
#include "framework/schema/names.h"
#include "framework/schema/schema.h"

namespace skelvane::schema::internal {

// Whether the framework takes the state's names of the neighbour `n` to where it is now before a
// call: renamable, with no ID beside it (the ID is the link there), carried over by the cloud to
// this reference, and with a look-up that tells whether a rename landed.
inline bool Followed(const Neighbour& n) {
  return n.Declared() && n.renamable && n.carried && n.id.empty() && n.held_by;
}
// Whether the reference keeps the name it was given, or takes the neighbour's new one, as the
// cloud decides (`Neighbour::carried` false): a call on the object starts from a read of it once
// a rename of a name it holds is known.
inline bool MaybeCarried(const Neighbour& n) {
  return n.Declared() && n.renamable && !n.carried && n.id.empty();
}
// Where the neighbour named `name` (by a state whose names were chosen at `since`) is now: the
// newest name its renames since then gave it whose rename is known to have landed, or a newer one
// the cloud holds (`Neighbour::held_by`) of those whose renames may not have landed yet (the
// newest first); `name` where no rename of it is known. The text of a failed look-up otherwise.
std::expected<std::string, std::string> NeighbourNow(const Context& ctx, const Meta& meta,
                                                     const NameLedger* names, const Neighbour& n,
                                                     const std::string& name, const Moment& since);
// The schema at `key` ("name", or "block.field"); nullptr when there is none.
const Schema* NeighbourAt(const SchemaMap& m, std::string_view key);
// `state` (whose names were chosen at `since`) with the names of each neighbour the framework
// follows (Followed; a text, a list or set of texts, or such a field of a list or set of blocks)
// taken to where the neighbour is now. Where a look-up fails the name stays: the call that follows
// meets the cloud as it is.
cty::Value WithNeighboursNow(const Context& ctx, const ResourceInfo& info, const cty::Value& state,
                             const Moment& since, const Meta& meta, const NameLedger* names);
// What one plan's look-ups (`Neighbour::held_by`) answered, by attribute and name: each is asked
// once a plan.
using HeldAnswers = std::map<std::pair<const Schema*, std::string>, std::optional<std::string>>;
// The warnings of a plan whose `planned` names, on an attribute with a look-up
// (`Neighbour::held_by`), a name that `prior` did not name there and that no object holds now:
// one at each such attribute. Never an error: another resource of the same apply may make the
// object first. A look-up that fails warns of nothing, and so does a name this run's applies
// changed (NameLedger::Before): the plan within an apply sees it as the plan before it did.
Diagnostics WarnUnheld(const Context& ctx, const ResourceInfo& info, const cty::Value& prior,
                       const cty::Value& planned, const Meta& meta, const NameLedger* names,
                       HeldAnswers& answers);
// `diags` of a create or update (of `planned`) whose errors the cloud refused because an object of
// a type that it names does not exist (Diagnostic::missing_type): each such error that points
// nowhere yet points at the attribute, declared to name that type's objects, that names the one
// no object holds (its look-up, `Neighbour::held_by`, asked where it can tell), and says how to
// mend it.
void PointAtMissingNeighbour(const Context& ctx, const ResourceInfo& info,
                             const cty::Value& planned, const Meta& meta, Diagnostics& diags);
// Whether the type names neighbours whose renames it takes along (Followed or MaybeCarried): its
// private data then holds when the configuration chose their names (Private::Named).
bool NamesRenamable(const ResourceInfo& info);
// What the private data `p` of the object `state` keeps of names, known to the run from now on:
// its renames and where they start (NameLedger::Learn), and the choice of its neighbours' names
// (NoteChoices).
void LearnNotes(const ResourceInfo& info, const Private& p, const cty::Value& state,
                NameLedger* names);
// Each name `state` gives a neighbour whose renames the resource takes along (Followed or
// MaybeCarried): where it is (the attribute, or "block.field"), its schema, and the name.
struct NamedNeighbour {
  std::string key;
  const Schema* schema = nullptr;
  std::string name;
};
std::vector<NamedNeighbour> RenamableNames(const ResourceInfo& info, const cty::Value& state);
// Notes in the run's ledger that `state` names its neighbours (Followed or MaybeCarried) since
// `since` (NameLedger::NoteChoice).
void NoteChoices(const ResourceInfo& info, const cty::Value& state, const Moment& since,
                 NameLedger* names);
// The moment a choice of the names `state` gives came about: from the steady instant `from` (the
// apply's start) to now, after the renames of those names the run knew had landed by then and
// the shared clock cannot put before it (Moment::after).
Moment ChoiceMoment(const ResourceInfo& info, const cty::Value& state,
                    Context::Clock::time_point from, const NameLedger* names);
// The names of neighbours the framework follows in `state` (chosen at `since`) that have a rename
// nothing orders against `since` (NameLedger::Way::untold): (key, name). Nothing is moved for
// them, and the object is neither changed nor deleted until that is settled: for all it can tell,
// what it would act on is another's.
std::vector<std::pair<std::string, std::string>> UntoldNames(const ResourceInfo& info,
                                                             const cty::Value& state,
                                                             const Moment& since,
                                                             const NameLedger* names);
// For each of those, a warning (a read: the state stays) or an error (`refuse`: a plan or an
// apply that would change or delete the object), which says how to settle it.
Diagnostics UntoldRenames(const ResourceInfo& info, const cty::Value& state, const Moment& since,
                          const NameLedger* names, bool refuse);
// Where the renames the run knows of for `type` may miss one of `name` made after `since` (an
// object of `type` imported, or whose oldest renames were cut at the cap, after or about it):
// the sentences that say so and what to run; empty where none may.
std::string LostRenames(const NameLedger* names, const std::string& type, const std::string& name,
                        const Moment& since);
// The names `read` lacks, of those that the followed neighbours holding the object
// (`Neighbour::holding`) had in `from`, that no object holds now while no rename of them is
// known and no read of this run found them gone (Private::unheld_neighbours): the read cannot tell
// whether the object is gone or its neighbour was renamed by an apply this run has not learnt of
// yet. A name the read replaced by another (the cloud tells where the neighbour went) is none. Only
// those at the top of the resource; a look-up that fails counts as held.
std::vector<std::pair<std::string, std::string>> UnheldNeighbours(
    const Context& ctx, const ResourceInfo& info, const cty::Value& from, const cty::Value& read,
    const Meta& meta, const NameLedger* names);
// Of the names `unheld` (Private::unheld_neighbours) that `state` still names, those no object
// holds now.
std::vector<std::pair<std::string, std::string>> StillUnheld(
    const Context& ctx, const ResourceInfo& info, const cty::Value& state,
    const std::vector<std::pair<std::string, std::string>>& unheld, const Meta& meta,
    const NameLedger* names);
// Runs `call(state)` from `stored` (chosen at `since`) with its neighbours taken to where they
// are now, and while one of them moved during the call (a rename landed, or was noted, while it
// ran) once more from where they are then, as often as they move (at most
// NameLedger::kMaxRenames times). `from` is where the last call started.
template <class Call>
auto FollowingNeighbours(const Context& ctx, const ResourceInfo& info, const cty::Value& stored,
                         const Moment& since, const Meta& meta, const NameLedger* names,
                         cty::Value& from, Call&& call) {
  from = WithNeighboursNow(ctx, info, stored, since, meta, names);
  auto result = call(from);
  for (size_t again = 0; names != nullptr && again < NameLedger::kMaxRenames; ++again) {
    cty::Value now = WithNeighboursNow(ctx, info, stored, since, meta, names);
    if (now.RawEquals(from)) break;
    from = std::move(now);
    result = call(from);
  }
  return result;
}

}  // namespace skelvane::schema::internal
