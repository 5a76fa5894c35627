// Internals shared by the framework's translation units: implied types, zero values, value
// conversion, keys, timeouts and private data. Not for resource authors.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/cty/path.h"
#include "framework/cty/type.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/schema.h"

namespace skelvane::schema {
struct Held;
}  // namespace skelvane::schema

namespace skelvane::schema::internal {

inline constexpr std::string_view kTimeoutsName = "timeouts";
inline constexpr std::string_view kIdName = "id";

// Resolved timeouts of one instance (nanoseconds per action; 0 = not set).
struct Timeouts {
  int64_t create = 0, read = 0, update = 0, del = 0, default_ = 0;
  int64_t Get(TimeoutKey k) const;
  friend bool operator==(const Timeouts&, const Timeouts&) = default;
};

// A resource with the attributes the framework adds (`id`; `timeouts` when declared) and its
// value type, computed once.
struct ResourceInfo {
  const Resource* resource = nullptr;
  // The type's name ("skelvane_security_group"): what neighbours name its objects by.
  std::string type_name;
  SchemaMap schema;           // the resource's, plus `id` when it lacks one
  bool has_timeouts = false;  // a `timeouts` single block follows the schema's attributes
  cty::Type type;
  // The object with nothing set (blocks empty, everything else null), made once with the type's
  // tables.
  cty::Value empty;
  // The timeouts the type declares, and the private data a plan with them writes (most
  // configurations set none: every instance's is the same).
  Timeouts declared_timeouts;
  std::string declared_private;
  // The provider's Provider::shown_within.
  Context::Clock::duration shown_within{};
};
std::shared_ptr<const ResourceInfo> BuildInfo(const Resource& r, bool with_timeouts,
                                              std::string type_name = {},
                                              Context::Clock::duration shown_within = {});
// The `id` a type without one of its own gets: an optional, computed string.
const Schema& IdSchema();

// The block of the `timeouts` attribute: optional strings per declared action.
const SchemaMap& TimeoutsSchema(const ResourceTimeouts& t);

cty::Type AttrType(const Schema& s);
cty::Type BlockType(const SchemaMap& m);  // an object type

// Zero value of an attribute: "", 0, false, empty collection.
cty::Value ZeroValue(const Schema& s);
// A known value that is its type's zero value ("", 0, false, empty collection).
bool IsZeroValue(const cty::Value& v);
// Null on one side, the zero value of a primitive or collection on the other: for an optional
// attribute the two are one value (set identity, the diff), as users of the classic provider
// model expect.
bool NullOrZeroAlike(const cty::Value& a, const cty::Value& b);
// Every unknown replaced by null (collections of blocks: empty), recursively.
cty::Value UnknownsToNull(const cty::Value& v);
// A null object of `m` with its list/set blocks empty (what a fresh resource looks like).
cty::Value EmptyObject(const SchemaMap& m);

// Converts a loosely built value to the attribute's type: numbers and strings into each
// other where exact, objects with missing attributes (null / empty), lists into sets.
std::expected<cty::Value, std::string> ConformAttr(const cty::Value& v, const Schema& s);
std::expected<cty::Value, std::string> ConformBlock(const cty::Value& v, const SchemaMap& m);

// A resolved key: the cty path and what is there. `schema` is the attribute's schema for an
// attribute (or element of a primitive collection: its elem schema); `block` is set when the
// key names one element of a nested block list/set.
struct KeyTarget {
  cty::Path path;
  const Schema* schema = nullptr;
  const SchemaMap* block = nullptr;
};
std::expected<KeyTarget, std::string> ResolveKey(const SchemaMap& root, std::string_view key);

// `root` with the value at `path` replaced (objects, lists, maps; sets by index).
std::expected<cty::Value, std::string> SetAt(const cty::Value& root, const cty::Path& path,
                                             const cty::Value& v);

// `obj` with its attribute `name` replaced by `v`. Where that cannot be done (`obj` is no known
// object holding `name`: a fault of the caller), `obj` stays as it is and `diags` says why.
cty::Value WithAttr(const cty::Value& obj, std::string_view name, const cty::Value& v,
                    Diagnostics& diags);

// The default of an attribute, if it has one now.
std::expected<std::optional<cty::Value>, std::string> DefaultOf(const Schema& s);
// Defaults of top-level attributes filled in where the configuration leaves them null.
std::expected<cty::Value, Diagnostics> FillDefaults(const SchemaMap& m, const cty::Value& config);

// Text form of a primitive (numbers canonical, bools "true"/"false", null/unknown "").
std::string PrimitiveText(const cty::Value& v);
// A primitive of `type` from its text form.
std::expected<cty::Value, std::string> PrimitiveFromText(std::string_view text, ValueType type);

// Durations in Go's syntax ("20m", "1h30m", "90s", "1.5h").
std::expected<std::chrono::nanoseconds, std::string> ParseDuration(std::string_view s);

// The declared timeouts, overridden by the `timeouts` block of `config` (null/absent = none).
std::expected<Timeouts, std::string> ResolveTimeouts(const ResourceInfo& info,
                                                     const cty::Value& config);

// When a rename, or a resource's choice of the names of its neighbours, came about, in what every
// machine of a team agrees on: the shared clock (the cloud's: SharedTime), in microseconds since
// the Unix epoch, from `at` to before `by`; and `after`, the moments of the other kind (a choice's
// renames, a rename's choices, each by its `at`) that the run knew of before it came about, which
// came first whatever the clock says. `by` 0: a note of an earlier release, whose `at` is the
// machine's own clock at the time.
struct Moment {
  int64_t at = 0, by = 0;
  std::vector<int64_t> after{};
  friend bool operator==(const Moment&, const Moment&) = default;
};
// How far a machine's clock may be off the shared one: the cloud refuses a request signed further
// off, so a moment a machine's clock noted lies within this of the shared clock's.
inline constexpr int64_t kMachineClockOffMicros = int64_t{15} * 60 * 1000 * 1000;
// Which of a rename and a choice of names came first, as far as anything every machine agrees on
// tells (Moment): `kUntold` where neither does.
enum class Came { kRenameFirst, kChoiceFirst, kUntold };
Came Order(const Moment& rename, const Moment& choice);

// A name a renamed object held before: it left `name` for `to` (Moment `at`, `by`, `after`: from
// before the request was sent to its answer), `settled` once the rename is known to have landed
// (one whose answer was lost may not have). The moment's `at` names the rename.
struct FormerName {
  std::string name, to;
  int64_t at = 0;
  bool settled = true;
  int64_t by = 0;
  std::vector<int64_t> after{};
  Moment When() const { return {at, by, after}; }
  friend bool operator==(const FormerName&, const FormerName&) = default;
};
// How many former names an object keeps: the newest. A resource whose neighbour took more renames
// than this in runs that did not read it cannot follow it (the warning says so).
inline constexpr size_t kKeptFormerNames = 16;
// Where an object's kept renames start: before `from` none is kept, for it was imported then (its
// renames before are another state's), its oldest were cut at kKeptFormerNames, or Terraform kept
// none of its private data (an apply cut off by a second Ctrl-C: Terraform keeps the prior state
// and drops what the provider keeps with it).
struct RenamesFrom {
  enum class Why : char { kImport = 'i', kCut = 'c', kLost = 'l' };
  Moment from{};
  Why why = Why::kImport;
  bool Set() const { return from.at != 0 || from.by != 0; }
  friend bool operator==(const RenamesFrom&, const RenamesFrom&) = default;
};

// Attribute -> the text form of the value an update whose answer was lost may have given it
// (Private::moved_to).
using Moved = std::map<std::string, std::string, std::less<>>;

// Private data: timeouts and the schema version, as JSON.
struct Private {
  std::optional<Timeouts> timeouts{};
  int64_t schema_version = 0;
  bool import_before_read = false;
  // The state is what an import's read found, with no configuration behind it; the next apply
  // that sends a change to the cloud ends it.
  bool read_by_import = false;
  // What an update whose answer was lost may have made of the attributes that identify the
  // object (Resource::id_attribute, identity_attributes), each in its text form; empty once a
  // read has found which way the object stands.
  Moved moved_to{};
  // Write-only attributes the import's read filled with their defaults (the service reports
  // nothing for them), sorted: while the mark holds, a configured value over one is recorded as
  // over a null, and the default is no fact about the object.
  std::vector<std::string> import_defaults{};
  // A plan's: the renames its custom diff was told of (ResourceDiff::Renamed), sorted.
  std::vector<std::string> relied_on_renames{};
  // A create that Terraform's stop cut after it had made the object (the state keeps its ID)
  // may have cut the wait for the cloud to show it: until this time (Unix seconds, where the
  // create's own deadline was) a read that finds the object gone reads again. 0: none. The
  // first read that finds the object ends it. Stored under ".unseen_until", the key the states
  // written so far hold.
  int64_t shown_by = 0;
  // A renamed object's: the names it held before, oldest first (at most kKeptFormerNames). What
  // names it elsewhere (a rule its group, in the same state) follows it from them. Encoded without
  // the `to` that repeats the next entry's name.
  std::vector<FormerName> former_names{};
  // Where those start, where some before them are not kept (an import, the cap).
  RenamesFrom renames_from{};
  // An object that names renamable neighbours: when the configuration last chose those names (a
  // create, an update that changed them, an import's read), as a Moment (`named_at`, `named_by`,
  // `named_after`); 0 for a state written before it was kept. Only a rename after it moves them.
  int64_t named_at = 0;
  int64_t named_by = 0;
  std::vector<int64_t> named_after{};
  Moment Named() const { return {named_at, named_by, named_after}; }
  void SetNamed(const Moment& m) {
    named_at = m.at;
    named_by = m.by;
    named_after = m.after;
  }
  // Names of neighbours a read could not find the object's relation to, and that no object held
  // then, while no rename of them was known: (attribute, name). The neighbour may have been
  // renamed by an apply whose note this run had not read yet (Terraform reads a resource taken
  // out of the configuration at once, beside the ones it named): the state keeps them until the
  // plan or the apply can tell. Stored under ".unseen", the key the states written so far hold.
  std::vector<std::pair<std::string, std::string>> unheld_neighbours{};
  // The state the last read found the object in, where that state leads to its end
  // (Resource::leaving_states); empty otherwise. The plan of a configuration that keeps the
  // object makes it anew, and a delete waits for the end the cloud is already on.
  std::string leaving{};
  // Where the object was last found, as the provider names it (Provider::place): what the state
  // proves of that place in a later run.
  std::string place{};
};
std::string EncodePrivate(const Private& p);
// Whether private data may hold the notes of renames and neighbours (Private::former_names,
// renames_from, the choice's moment, unheld neighbours): without them it need not be decoded for
// them.
inline bool HasNeighbourNotes(std::string_view bytes) {
  for (const std::string_view key : {".former_names", ".named_", ".renames_from", ".unseen"}) {
    if (bytes.find(key) != std::string_view::npos) return true;
  }
  return false;
}
// `cloud_state` where the type's `Resource::leaving_states` lists it (the object is on its way
// out), else empty.
std::string LeavingOf(const ResourceInfo& info, std::string_view cloud_state);
// The place kept in `private_bytes` ("" for none), and `private_bytes` keeping `place` instead
// (none when empty).
std::string PlaceOf(std::string_view private_bytes);
std::string WithPlace(std::string_view private_bytes, std::string_view place);

// A create, update or delete, in what its errors say of where its object is.
enum class Step { kCreate, kUpdate, kDelete };
// Where the object of a `step` that failed is, as the state after it holds it (`id`: the ID the
// state keeps; "" for none), and what the next apply does with it: the one text of every error that
// says so (a create whose answer was lost, a step that a stop or its deadline cut short).
std::string WhereItIs(Step step, std::string_view id);
Private DecodePrivate(std::string_view bytes);  // tolerant: unreadable bytes give {}

// Data core behind ResourceData and ResourceDiff.
class NameLedger;

struct DataCore {
  std::shared_ptr<const ResourceInfo> info;
  cty::Value state;                   // prior (null object when none)
  std::optional<cty::Value> planned;  // the plan, when there is one
  cty::Value current;                 // what reads see; writes go here
  std::string id;
  bool is_new = false;
  Timeouts timeouts;
  std::vector<cty::Path> forced;  // ForceNew from a custom diff
  // During create and update: the configured values of attributes whose state function stores
  // something else. Reads see what the user wrote (a key goes to the cloud as configured, the
  // state keeps its normalised form) until the callback sets the attribute itself.
  std::map<std::string, cty::Value, std::less<>> configured;
  // During a plan: the configuration as written (null otherwise), for a custom diff that must tell
  // a configured value from a default.
  cty::Value config = cty::NullVal(cty::Type::Dynamic());
  // During an update: a request that may change what identifies the object failed
  // (FailRename), and whether its outcome is unknown.
  bool rename_failed = false;
  bool rename_unknown = false;
  // During a create: its error says already where the object is and what the next apply does with
  // it (FailCreate), so the stop's rule (WhereItIs) does not say it again.
  bool where_told = false;
  // During a create: the cloud refused it because an object holds what identifies it
  // (FailCreateHeld): the apply judges that holder once the create step has returned.
  std::shared_ptr<const Held> held;
  // During an update: the top-level attributes a callback wrote (Set) or marked as sent
  // (ResourceData::MarkSent). When the update fails, every other attribute it was to change
  // keeps its prior value: a refused request records nothing.
  std::set<std::string, std::less<>> written;
  // During a plan: the top-level keys whose change the plan took for a rename of the same
  // objects (`Neighbour::id`).
  std::vector<std::string> renamed;
  // Those of `renamed` the custom diff asked about (what it kept known may hang on them).
  mutable std::vector<std::string> relied_on;
  // What a callback asked that cannot be answered (a key the schema lacks, a number its type
  // cannot hold): the reads give zero values, and the step that ran the callback fails with
  // these (MisuseDiags), so that no fault of a type passes silently.
  mutable std::vector<std::string> misuse;
  // During a read: the state the cloud reports the object in (ResourceData::SetCloudState).
  std::string cloud_state;
  // During a read or an apply: the provider's meta value.
  std::shared_ptr<void> meta;
  const cty::Value& OldRoot() const { return state; }
  const cty::Value& NewRoot() const { return planned ? *planned : current; }
};

// The errors of `core.misuse` (none when empty), as the failure of the step `what`.
Diagnostics MisuseDiags(const DataCore& core, std::string_view what);

// Reads `key` from `root` (zero value when unset or unknown).
std::expected<cty::Value, std::string> ReadKey(const ResourceInfo& info, const cty::Value& root,
                                               std::string_view key, bool* is_set);

}  // namespace skelvane::schema::internal
