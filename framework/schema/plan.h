// The plan on decoded values, separate from the wire so that tests can drive it with tables; and
// the rules of what it records, which the apply keeps. The apply is in apply.h, the reads in
// read.h, the renames in rename.h, the neighbours in neighbour.h.
//
// The rules a plan applies for every type, each with when it applies, when it ends, and what it
// does with a value unknown at plan time (which is always taken on the safe side: it may
// contradict, so a forced-new attribute replaces; it may change, so the planned value is unknown).
//
// - Unset is zero (NullOrZeroAlike): an optional primitive or collection left unset and its zero
//   value ("", 0, false, empty) are one value, in the diff and in set identity. Always; never
//   ends. Unknown: never alike, a difference.
// - An empty text is unset: "" on an optional text with a default or computed plans the default,
//   or keeps the value the service chose; unless the type's `empty_text_acts` says the update acts
//   on it, then "" is planned and sent. Always. Unknown: a configuration that holds a value unknown
//   at plan time may turn the answer of `empty_text_acts` either way; where the two readings plan
//   different values, the value is unknown.
// - An optional+computed block left out of the configuration keeps what the read found. Always.
//   Unknown: a block the configuration gives as unknown is planned unknown.
// - Diff suppression and state functions: on known values only; an unknown one is planned as is.
// - A set element is the prior element it is alike to (equal on every settable field; an unset
//   field its `alternate_of` gives is the prior's to hold; a field that `stands_for` the recorded
//   value, only on an element an import recorded). Always. Unknown: a configured element that
//   holds a value unknown at plan time in a field users set is no prior element, it is new.
// - A write-only value is recorded: a write-only attribute that forces new, planned over a prior
//   null (or over the default that an import's read filled in, which the mark of the import names)
//   is recorded in the state in place, without a replacement and without a call, where nothing the
//   service reports contradicts it (`contradicted_by`); every plan that records one says so in a
//   warning naming the attribute. Only while the state is an import's reading: the mark is set by
//   the import's read and ends with the first apply that sends a change to the cloud (Terraform
//   keeps no private data for a plan without changes, so the plan that adopts the import cannot be
//   told from later ones: hence the warning). A write-only attribute that the update takes in
//   place is never recorded: a configured value over a prior that does not hold it is an update,
//   which sends it, after an import too. Unknown: never recorded; the attribute replaces.
// - A write-only block holding nothing the service answers (the request is alike with and without
//   it) is recorded in place over none. Only while the state is an import's reading. Unknown: not
//   recorded; a change like any other.
// - Defaults after an import: the import's first read gives an attribute with a default that the
//   service did not report its default, as a create would have planned it; for a write-only one
//   the mark names it (see above). Only on that read.
// - A failed update records only what reached the cloud: an attribute the update neither wrote
//   (Set, as a read does) nor marked as sent (ResourceData::MarkSent, after its request was
//   answered) keeps its prior value, so that a refused change stays planned, also for a plan
//   that does not refresh, and the name ledger records no refused rename. Always, on every
//   failed update.
// - A failed update keeps the prior write-only values, so that the change stays planned; those
//   nested in blocks too, each from the same element before the update (a list's at its index, a
//   set's alike on all but its write-only fields; an element the update added holds none).
// - An attribute the create needs (`Schema::required_at_create`) left unset is refused by a plan
//   that creates the object (new, or a replacement), at the attribute, and by the apply before
//   the create. Only where the object is created: one that exists keeps the value the cloud
//   holds. Unknown: plans; the apply's plan, made once the value is known, checks it.
// - An integer beyond its API member's range is refused. On known values; an unknown one is
//   checked by the plan that the apply makes once it is known.
// - The ID follows what it is made of: over an object that has an ID, a plan that changes
//   `Resource::id_attribute` (the name that is the ID) or one of `Resource::id_parts` plans the
//   ID unknown, and the update sets it. After the custom diff, which may change those values too.
//   Unknown: a value not known yet is a change, and the ID is unknown.
// - A change of names alone (`Neighbour::id`): a changed name is looked up in the cloud
//   (`Neighbour::held_by`); the object named before, or none yet, makes it a rename, planned in
//   place and settled by the apply (PlanRenames, SettleRenames); another object makes it a move,
//   planned as any change. The side of the pair beside a changed side is planned unknown, never as
//   the look-up's answer: the same apply may make, replace or rename the holder before this
//   resource's turn, and the final plan would then differ. Only where a name changed. Unknown:
//   a name not known yet is no rename (no look-up); the other side is unknown. In the apply's
//   own plan a name this process's applies made, removed or renamed is looked up as it stood
//   before them (NameLedger), so the verdict is the first plan's; a rename that the apply finds
//   to be a move fails it before any update where the name forces new or the custom diff kept
//   what follows from the rename (ResourceDiff::Renamed). A name with no ID beside it
//   (`Neighbour::renamable`, no ID) that the read under the planned configuration finds held is no
//   change to the update. Unknown: not looked at; the update gets it.
// - A relation a read could not find for want of its neighbour (Private::unheld_neighbours: a
// neighbour that
//   holds the object, under a name no object holds, with no rename known): the plan reads again,
//   and where it still cannot find it takes the neighbour as gone and warns: the object is made
//   anew where the read finds it gone, else updated in place (its ID unknown) from a read. Only
//   over such a mark, which the next read that finds the relation ends.
// - A rename of a neighbour's name that nothing orders against the state's choice of it
//   (NameLedger::Way::untold: within one second of the shared clock, by runs that knew nothing
//   of each other): nothing is moved. The read warns and keeps what it cannot find under that
//   name; a plan or an apply that would change or delete the object refuses, and says that an
//   import of it settles it. For as long as the run knows of such a rename; an import, or a move
//   to other names, chooses anew.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "framework/cty/path.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/internal.h"

namespace skelvane::schema::internal {

struct PlanResult {
  cty::Value planned;
  std::vector<cty::Path> requires_replace;
  std::string planned_private;
  Diagnostics diags;
  // The renames the custom diff was told of (ResourceDiff::Renamed), kept in the plan's private
  // data: the apply fails, before any update, where one of them turns out to be a move.
  std::vector<std::string> relied_on_renames;
};
// The plan of `proposed` (Terraform's proposed new state) over `prior`, by the rules above, with
// the configuration as written (`config`). `names`: what this run's applies did to names, and the
// renames it learnt of (the plan learns the object's own).
PlanResult Plan(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                const cty::Value& prior, const cty::Value& proposed, const cty::Value& config,
                std::string_view prior_private, const Meta& meta, NameLedger* names = nullptr);

// The rules of what a plan records that the apply keeps too.

// The prior state with what a plan over an import's reading only records: the write-only values
// over its nulls, and the configured forms that stand for recorded values. The update compares
// the plan with this (so it sends neither), and a plan that equals it asks nothing of the cloud.
cty::Value Recorded(const ResourceInfo& info, const cty::Value& prior, const cty::Value& planned,
                    Diagnostics& diags);

// The private data a plan or an apply writes: the timeouts and the schema version. `mark`: a
// plan keeps the mark of an import's reading for its apply, which ends it when it sends a
// change to the cloud. `moved_to`: what an update whose answer was lost may have made of
// the object's identity.
std::string PrivateFor(const ResourceInfo& info, const Timeouts& t, const Private* mark = nullptr,
                       Moved moved_to = {}, std::vector<std::string> relied_on_renames = {});

// The identity noted in private data by an update whose answer was lost (empty: none).
Moved Noted(std::string_view private_bytes);

// The mark of a state that an import's read wrote (`read_by_import` false: none).
Private ImportMarkOf(std::string_view private_bytes);

// The prior state as an import's reading knows it: the write-only attributes that its read gave
// their defaults hold nothing the service reported, so they are null here.
cty::Value ImportPrior(const ResourceInfo& info, const cty::Value& prior, const Private& mark,
                       Diagnostics& diags);

// The attributes a create needs (`Schema::required_at_create`) that `config` leaves unset, for
// a plan or an apply that creates the object. An unknown value is not unset.
Diagnostics MissingForCreate(const ResourceInfo& info, const cty::Value& config);

}  // namespace skelvane::schema::internal
