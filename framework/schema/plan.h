// The plan, apply, read, import and upgrade steps on decoded values: the heart of the protocol
// server, separate from the wire so that tests can drive it with tables.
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

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "framework/cty/path.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/internal.h"
#include "framework/schema/schema.h"

namespace skelvane::schema::internal {

// What this run's applies did to names, and the renames it learnt of earlier ones: shared by the
// provider processes of one run of Terraform (one per provider configuration, one per phase of a
// command) through a folder of that run, where there is one; else kept by this process alone. No
// other run reads it: the folder stays in the temporary folder until the first process of a later
// run on the machine removes it (plugin::os::HostRunFolder). Each process reads and writes only
// the notes of its own scope (`Provider::name_scope`): a name in another account or region is
// another name. Applies run side by side.
//
// - Which object held a name before this run's applies changed it, per resource type
//   (`Resource::name_attribute`, looked up through `Neighbour::type`). Terraform plans each
//   resource once more in the apply, after what it depends on is applied, and refuses the apply
//   when that plan differs from the one the user saw: a LAN made in the same apply under the
//   name that a gateway moves to must still count as no holder (the first plan's rename), a LAN
//   the apply replaced as the one it replaced. The cloud holds a new name from the moment a
//   request lands, so a name is noted before the request is sent, and forgotten when the apply
//   did not bring it about (a refused rename, a create that failed).
// - The renames of objects in place (the type's `name_attribute`, else its `id_attribute`): each
//   from a name to a name, noted before its request is sent and settled by its answer (landed;
//   forgotten when refused; unsettled while an answer that was lost leaves it open), with its
//   Moment. A rename that came about is kept in the renamed object's own private data
//   (Private::former_names), which Terraform keeps in the state and hands back: a later run, on
//   any machine, learns it (Learn) from the object's read, plan or apply before the resources
//   that name it (they depend on it) need it. What names the object is taken along its renames
//   since it chose the name (Path), never along a rename that came before: a resource made after
//   the rename under the old name names the object that holds it now.
// - The moments at which this run's resources chose their neighbours' names (NoteChoice: as
//   their states hold them when read or planned, and as their applies make them). Which of a
//   rename and a choice came first is told by the shared clock (SharedTime, the cloud's, which
//   every machine agrees on: a machine's own clock never orders them), and where that clock is
//   too coarse (the same second), by what the run knew: a rename sent after a choice's state was
//   read came after it, a choice made by an apply that started after a rename had landed came
//   after that (Moment::after keeps those facts for later runs). Where neither tells
//   (Came::kUntold) nothing is moved, and the read says so.
// - The objects a read of this run found gone (Gone), and whether this run read the state at all
//   (Refreshed).
class NameLedger {
 public:
  // The shared clock at a steady instant of this machine (SharedTime; nullopt: not known yet).
  using SharedClock = std::function<std::optional<SharedTime>(Context::Clock::time_point)>;
  // `folder` gives the run's shared folder on first use (nullopt: this process alone); `clock`
  // the shared clock (none, or nullopt from it: the machine's own clock, taken as
  // kMachineClockOffMicros off either way).
  explicit NameLedger(std::function<std::optional<std::string>()> folder = {},
                      SharedClock clock = {});

  // The scope of this process's notes (its provider configuration's), set when it is configured,
  // before any plan or apply; and the shared clock of that configuration's answers.
  void SetScope(std::string scope);
  void SetClock(SharedClock clock);
  // The moment from this machine's steady instant `from` to now, as the shared clock tells it now.
  Moment Since(Context::Clock::time_point from) const;

  // (the scope and the type, the name).
  using Key = std::pair<std::string, std::string>;
  // What an apply noted before it sent anything: the entries it added first, and its rename (the
  // line its notes are under, the rename before it in the object's history, when it was sent,
  // and the choices of the name it leaves that the run knew of then).
  struct Noted {
    std::vector<Key> added;
    std::optional<FormerName> rename;
    int64_t line = 0;
    int64_t prev = 0;
    Context::Clock::time_point sent{};
    std::vector<Moment> chosen_before{};
  };
  // An apply of `r` is to take an object from `prior` to `planned` (either null); `prev` the
  // moment (`at`) of the object's last rename before it (0: none kept).
  Noted Expect(const std::string& type, const Resource& r, const cty::Value& prior,
               const cty::Value& planned, int64_t prev = 0);
  // What an update whose answer was lost may have made of the object's identity (attribute ->
  // text; Private::moved_to).
  using Moved = std::map<std::string, std::string, std::less<>>;
  // The apply took it to `after`: notes that, and forgets what `noted` expected that `after`
  // does not hold. A rename whose answer was lost (`moved`) may have landed: it stays, unsettled.
  // The rename the object keeps in its private data: one that landed, or may have.
  std::optional<FormerName> Settle(const Noted& noted, const std::string& type, const Resource& r,
                                   const cty::Value& prior, const cty::Value& after,
                                   const Moved& moved = {});
  // The renames an object of `type` keeps in its private data (oldest first), known to this run
  // from now on; one that no longer holds (`dropped`: a rename whose lost answer turned out not
  // to have landed) is forgotten. `from`: where its kept renames start, for the object that holds
  // `holder` now.
  void Learn(const std::string& type, const std::vector<FormerName>& renames,
             const std::vector<FormerName>& dropped = {}, const RenamesFrom& from = {},
             const std::string& holder = {});
  // The ID of the object of `type` that held `name` before this run first changed it (none:
  // nullopt inside), or nullopt when no apply of this run changed that name.
  std::optional<std::optional<std::string>> Before(const std::string& type,
                                                   const std::string& name) const;

  // A resource of this run names the object of `type` called `name` since the moment `m` (as
  // its state holds it when read or planned, or as its apply makes it).
  void NoteChoice(const std::string& type, const std::string& name, const Moment& m);
  // The renames of `name` (of `type`) known to this run to have landed before this machine's
  // steady instant `t`, that the shared clock cannot put before `m`: by their `at`.
  std::vector<int64_t> LandedBefore(const std::string& type, const std::string& name,
                                    Context::Clock::time_point t, const Moment& m) const;

  // One name on the way of an object's renames, and whether the rename that gave it is known to
  // have landed (the first, the name started from, counts as landed).
  struct Hop {
    std::string name;
    bool settled = true;
    friend bool operator==(const Hop&, const Hop&) = default;
  };
  // The names an object of `type` named `name` took since `since`: the first rename of `name`
  // after it, then the renames of that object that followed (its own history, in order), `name`
  // first; at most kKeptFormerNames renames. `untold`: a rename of `name` that nothing orders
  // against `since` and that may have been the first: then only `name`.
  struct Way {
    std::vector<Hop> hops;
    std::optional<FormerName> untold;
  };
  Way Path(const std::string& type, const std::string& name, const Moment& since) const;

  // Where the renames of some object of `type` start later than they began (an import, the cap)
  // after or about `since`: a rename of a name chosen at `since` may be lost with what is not
  // kept. (the object's name, where its renames start.)
  std::vector<std::pair<std::string, RenamesFrom>> StartsAfter(const std::string& type,
                                                               const Moment& since) const;

  // Whether this process applied any change: its plans are then Terraform's plans within an
  // apply, made after what they depend on was applied (`Resource::members_differ`).
  bool Applied() const { return applied_.load(); }
  // A read of this run: the run's plan has read the state (Refreshed), so every rename the
  // state's objects keep is known to it by the time an apply starts.
  void NoteRead();
  bool Refreshed() const;
  // A read of this run found the object of `type` named `name` gone (Gone): it was not renamed.
  void NoteGone(const std::string& type, const std::string& name);
  bool Gone(const std::string& type, const std::string& name) const;

  // How often a call goes again where its neighbours went while it ran, at most: more is a loop
  // of notes, not renames.
  static constexpr size_t kMaxRenames = 8;

 private:
  Key KeyOf(const std::string& type, std::string name) const;
  // The key under which the renames of the object that held `name` are noted.
  Key RenameKeyOf(const std::string& type, std::string name) const;
  // The value noted under `key`: nullopt when none is, the noted text (or none) otherwise.
  std::optional<std::optional<std::string>> Lookup(const Key& key) const;
  // The entries an apply from `prior` to `after` stands for: (key, the ID that held it before).
  std::vector<std::pair<Key, std::optional<std::string>>> Entries(const std::string& type,
                                                                  const Resource& r,
                                                                  const cty::Value& prior,
                                                                  const cty::Value& after) const;
  // The rename in place an apply from `prior` to `after` (or, where its answer was lost, to what
  // `moved` names) stands for: (the old name, the new one).
  std::optional<std::pair<std::string, std::string>> RenameOf(const Resource& r,
                                                              const cty::Value& prior,
                                                              const cty::Value& after,
                                                              const Moved& moved = {}) const;
  // Adds an entry unless one is there; true when this call added it.
  bool Add(const Key& key, const std::optional<std::string>& held_by);
  void Forget(const Key& key);
  const std::optional<std::string>& Folder() const;
  std::string PathOf(const Key& key) const;
  // The lines noted under `key`, each whole, in the order they were noted; and one more.
  std::vector<std::string> Texts(const Key& key) const;
  void Append(const Key& key, const std::string& line);
  // The shared clock at the steady instant `t` as it is known now; the machine's clock, taken as
  // kMachineClockOffMicros off, where it is not.
  SharedTime At(Context::Clock::time_point t) const;

  // A rename's note: the line it is under, when this run wrote it (steady microseconds), its
  // moment, how it stands, the rename before it in its object's history, and its new name.
  enum class Standing : char { kNoted = 'n', kLanded = 'l', kOpen = 'u', kDropped = 'x' };
  struct Line {
    int64_t id = 0, written = 0;
    Moment when{};
    Standing standing = Standing::kNoted;
    int64_t prev = 0;
    std::string to;
  };
  // Each rename noted under `key`, as its last line says it stands.
  std::vector<Line> Lines(const Key& key) const;
  void Write(const Key& key, const Line& line);
  // The choices of `name` noted (Moment, and when this run wrote it).
  std::vector<std::pair<Moment, int64_t>> Chosen(const std::string& type,
                                                 const std::string& name) const;

  std::function<std::optional<std::string>()> folder_fn_;
  mutable std::once_flag folder_once_;
  mutable std::optional<std::string> folder_;
  std::atomic<bool> applied_{false};
  std::atomic<bool> read_{false};
  mutable std::mutex mu_;
  SharedClock clock_;                                 // guarded by mu_
  std::string scope_;                                 // guarded by mu_
  std::map<Key, std::optional<std::string>> before_;  // without a folder
  std::map<Key, std::vector<std::string>> texts_;     // without a folder
};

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
// Whether `state` (chosen at `since`) names a neighbour the reference of which the cloud may or may
// not carry (MaybeCarried) under a name a rename is known of: a call then starts from a read of the
// object.
bool NamesRenamedMaybeCarried(const ResourceInfo& info, const cty::Value& state,
                              const Moment& since, const NameLedger* names);
// Whether the type names neighbours whose renames it takes along (Followed or MaybeCarried): its
// private data then holds when the configuration chose their names (Private::Named).
bool NamesRenamable(const ResourceInfo& info);
// Whether `planned` chooses other names than `prior` for such neighbours.
bool ChoosesNames(const ResourceInfo& info, const cty::Value& prior, const cty::Value& planned);
// The name by which the provider's other types name the object `state` (the one its renames
// change: `Resource::name_attribute`, else `id_attribute`), or "".
std::string RenamedName(const ResourceInfo& info, const cty::Value& state);
// What the private data `p` of the object `state` keeps of names, known to the run from now on:
// its renames and where they start (NameLedger::Learn), and the choice of its neighbours' names
// (NoteChoices).
void LearnNotes(const ResourceInfo& info, const Private& p, const cty::Value& state,
                NameLedger* names);
// A moment from this machine's steady instant `from` to now on its own clock alone, taken as
// kMachineClockOffMicros off either way (where no shared clock is at hand).
Moment MachineMoment(Context::Clock::time_point from);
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
// `to` (private data) with the neighbour notes of `from` (Private::former_names, renames_from,
// the choice's moment, unheld neighbours) that `to` does not hold itself.
std::string KeepNeighbourNotes(std::string_view from, std::string to);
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

struct PlanResult {
  cty::Value planned;
  std::vector<cty::Path> requires_replace;
  std::string planned_private;
  Diagnostics diags;
  // The renames the custom diff was told of (ResourceDiff::Renamed), kept in the plan's private
  // data: the apply fails, before any update, where one of them turns out to be a move.
  std::vector<std::string> relied_on_renames;
};
PlanResult Plan(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                const cty::Value& prior, const cty::Value& proposed, const cty::Value& config,
                std::string_view prior_private, const Meta& meta, NameLedger* names = nullptr);

struct ApplyResult {
  cty::Value new_state;
  std::string private_bytes;
  Diagnostics diags;
};
// `names`: what this run's applies did to names, and the renames it learnt of; the apply notes
// its own there (NameLedger::Expect, Settle) and keeps the rename it made in the object's private
// data. The update and the delete start from the neighbours where they are now
// (FollowingNeighbours).
ApplyResult Apply(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                  const cty::Value& prior, const cty::Value& planned, const cty::Value& config,
                  std::string_view planned_private, const Meta& meta, NameLedger* names = nullptr);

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

// `names`: what this run's applies did to names, and the renames it learnt of (it learns the
// object's own); the neighbours the state names are read where they are now
// (FollowingNeighbours), and a relation the read cannot find for a neighbour that no object holds
// under its name stays in the state (Private::unheld_neighbours). An object that a create cut short
// by Terraform's stop made may not be shown by the cloud yet (the stop cut the create's wait for
// it): for as long as the cloud takes to show a new object (Provider::shown_within, never past the
// create's deadline), a read that finds it gone reads again (Private::shown_by).
ApplyResult Read(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                 const cty::Value& state, std::string_view private_bytes, const Meta& meta,
                 NameLedger* names = nullptr);
// The read of `stored` again, as the cloud holds the object now (its neighbours taken where they
// are now, no relation kept for want of one: `read`), where it started (`from`), and the names of
// Private::unheld_neighbours it still cannot find (UnheldNeighbours).
struct Reread {
  ApplyResult read;
  cty::Value from;
  std::vector<std::pair<std::string, std::string>> unheld;
};
Reread ReadAgain(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                 const cty::Value& stored, std::string_view private_bytes, const Meta& meta,
                 const NameLedger* names);

ApplyResult Import(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                   std::string_view id, const Meta& meta);
// What `terraform import` of `id` leaves in the state: the import, then the read of what it gave
// (as the ReadResource that Terraform sends after it). `reported`, where given, gets the top-level
// attributes the type's read wrote: what the cloud reports of the object.
ApplyResult ImportRead(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                       std::string_view id, const Meta& meta,
                       std::set<std::string, std::less<>>* reported = nullptr);

ApplyResult ReadDataSource(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                           const cty::Value& config, const Meta& meta);

// JSON state of schema version `version` -> a value of the current type.
std::expected<cty::Value, Diagnostics> UpgradeState(const Context& ctx, const ResourceInfo& info,
                                                    int64_t version, std::string_view json,
                                                    const Meta& meta);

// Defaults of top-level attributes filled in where the configuration leaves them null.
std::expected<cty::Value, Diagnostics> FillDefaults(const SchemaMap& m, const cty::Value& config);

// Validation of a configuration (resource, data source or provider).
Diagnostics Validate(const SchemaMap& m, const cty::Value& config, bool has_timeouts);

// The default of an attribute, if it has one now.
std::expected<std::optional<cty::Value>, std::string> DefaultOf(const Schema& s);

// Shared by the plan (plan.cpp) and the apply (apply.cpp).

// Attribute -> the text form of the value an update whose answer was lost may have given it.
using Moved = std::map<std::string, std::string, std::less<>>;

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
