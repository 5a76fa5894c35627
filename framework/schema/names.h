// The run's ledger of names: what this run's applies did to names, and the renames it learnt of
// earlier ones (NameLedger), read by the neighbour rules, the plan and the apply.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/internal.h"
#include "framework/schema/schema.h"

namespace skelvane::schema::internal {

// A value that gives something: known, not null and not its zero value ("" is no name).
inline bool Given(const cty::Value& v) {
  return v.IsKnown() && !v.IsNull() && !IsZeroValue(v);
}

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
  // What an update whose answer was lost may have made of the object's identity.
  using Moved = internal::Moved;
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

// The name by which the provider's other types name the object `state` (the one its renames
// change: `Resource::name_attribute`, else `id_attribute`), or "".
std::string RenamedName(const ResourceInfo& info, const cty::Value& state);
// A moment from this machine's steady instant `from` to now on its own clock alone, taken as
// kMachineClockOffMicros off either way (where no shared clock is at hand).
Moment MachineMoment(Context::Clock::time_point from);

}  // namespace skelvane::schema::internal
