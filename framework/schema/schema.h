// Schemas of providers, resources and data sources, and the callbacks a resource author writes.
//
// A resource is a map of attribute schemas plus create/read/update/delete callbacks; the
// framework turns it into Terraform's protocol form, plans changes with the classic semantics
// (computed values unknown until known, defaults, force-new, state functions, diff
// suppression) and calls the callbacks on apply, refresh and import.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/validation.h"

namespace skelvane::schema {

class ResourceData;
class ResourceDiff;
struct Resource;
struct Schema;

// The value the provider's configure step returns, handed to every callback unchanged.
using Meta = std::shared_ptr<void>;

// Convenience for callbacks: the meta value as the type the provider put in.
template <typename T>
T* MetaAs(const Meta& meta) {
  return static_cast<T*>(meta.get());
}

// kObject: one nested resource (`elem_resource`), written as a single block.
enum class ValueType { kInvalid, kBool, kInt, kFloat, kString, kList, kSet, kMap, kObject };

// Attribute name -> schema. Ordered, so every walk over a schema is deterministic.
using SchemaMap = std::map<std::string, Schema, std::less<>>;

// A default computed when asked (e.g. from an environment variable); nullopt = no default.
using DefaultFunc = std::function<std::expected<std::optional<cty::Value>, std::string>()>;
// Maps a configured value to the text kept in the state (converted back to the attribute's
// type).
using StateFunc = std::function<std::string(const cty::Value& value)>;
// True hides the difference between the stored and the planned value (both in their text form;
// "" for an absent value).
using DiffSuppressFunc = std::function<bool(std::string_view key, std::string_view old_value,
                                            std::string_view new_value, const ResourceData& d)>;
// The hash of a set element; elements with equal hashes are the same element.
using SetHashFunc = std::function<size_t(const cty::Value& element)>;

// Which object holds a name in the cloud now: the ID of the one object under `name`, nullopt when
// none does, or the text of a failed look-up.
using HeldByFunc = std::function<std::expected<std::optional<std::string>, std::string>(
    const Context& ctx, std::string_view name, const std::shared_ptr<void>& meta)>;

// An instant of the clock every machine of a team agrees on (a cloud's, which its answers carry),
// as far as a process can tell it: at or after `lo`, before `hi` (microseconds since the Unix
// epoch).
struct SharedTime {
  int64_t lo = 0, hi = 0;
};

// An object of another resource type that an attribute names: a text, a list or set of texts, or
// a text in a set or list of blocks. Declared on the attribute that names it; `type` empty: the
// attribute names no neighbour.
//
// A renamable neighbour changes `attribute` in place, and stays the same neighbour. Where the
// attribute names it with no ID beside it, the framework takes the state's names to where the
// neighbour is now before every read (the refresh of a plan's too), update and delete, and so
// before each wait these make; and it makes the call again from there where the neighbour moved
// while it ran: along the renames of the state's own objects since the state
// chose the name (a rename an apply of this run noted, or one the renamed object keeps in its
// private data, which a run learns from its read, plan or apply before the resources that name it
// are read), never along one that came before that (told by the shared clock,
// Provider::shared_clock, or by what the runs knew; where nothing tells, by none, and a warning
// says so), never along another configuration's. A rename known to have landed is followed
// without asking; one that may not have landed yet only where the cloud (`held_by`) holds the new
// name. What one run notes for itself is read by that run alone (internal::NameLedger). A type
// follows no rename by hand.
struct Neighbour {
  // The resource type whose objects the attribute names ("skelvane_security_group").
  std::string type{};
  // The attribute of `type` whose value this one is: the object's name or its ID.
  std::string attribute{};
  // The object changes `attribute` in place (a rename) and stays the same object.
  bool renamable = false;
  // For a renamable name: the attribute beside it (in the resource, or in the same set element)
  // that names the object by its ID, which never changes. The two are one pair: where the plan
  // changes one side or cannot know it yet, the other, computed and left unset, is planned
  // unknown (the read says it), never the look-up's answer below: the same apply may make,
  // replace or rename the object that holds a name before this resource's turn. A changed name is
  // another object's or the same object's new name; `held_by` tells which at plan time. Where the
  // plan takes it for a rename (the cloud's holder of the new name is the object named before, or
  // no object holds it yet: a rename in this apply), it plans the change in place (a replacement
  // it would force is excused) and the apply asks the read, under the planned configuration,
  // whether the object already holds what is planned: then nothing is sent for it and the state
  // takes the new name; otherwise the update sends it (or, where it would have forced a
  // replacement, the apply fails and says so). Another holder is a move: planned like any other
  // change. Empty, with a look-up (`held_by`), a renamable top-level text (a server's security
  // group) is a name the cloud carries the object's rename over to: the apply asks the read,
  // under the planned configuration, whether the cloud already holds a change of it; then the
  // update sees none and sends nothing for it.
  std::string id{};
  // The object of `type` that holds a name now. Called at plan time for a name beside an ID that
  // the plan changes (unset: the plan cannot tell, and takes every change of names alone for a
  // rename), and wherever a renamed neighbour is looked for. Terraform plans each resource once
  // more in the apply, after what it depends on is applied, and that plan must match the first:
  // where this process's applies made, removed or renamed an object of `type` under the name, the
  // plan's look-up answers as the cloud stood before them (`Resource::name_attribute`).
  HeldByFunc held_by{};
  // The cloud carries the neighbour's rename over to what this attribute names (the relation is
  // the neighbour's own: a group's rules, a server's group). False: the reference may keep the
  // name it was given, take the new one, or be dropped, as the cloud decides (a DB group's entry
  // for a computing group, a balancer's servers): the state keeps it as the read finds it, and
  // once a rename of a name it holds is known, an update or a delete starts from a read.
  bool carried = true;
  // The neighbour holds this object (a group its rules, a balancer its listeners, a runner its
  // registrations): a read finds the object only through the neighbour's name. A read that finds
  // neither the object nor any neighbour under that name, while no rename of it is known and this
  // run has not read the neighbour gone, cannot tell a renamed neighbour from a gone one: the
  // state keeps the object until the plan or the apply can tell (see
  // internal::Private::unheld_neighbours).
  bool holding = false;

  bool Declared() const { return !type.empty(); }
};

// Schemas, resources and providers are written as literals with designated initializers, one
// member per line in the order below; every member has an initializer of its own, so the
// compiler does not ask for the ones a literal leaves out.
struct Schema {
  ValueType type = ValueType::kInvalid;

  bool optional = false;
  bool required = false;
  bool computed = false;
  bool force_new = false;
  bool sensitive = false;

  std::string description{};
  // Non-empty: using the attribute gives a warning with this text.
  std::string deprecated{};

  // Default for an unset attribute (a value of the attribute's type, e.g. cty::StringVal).
  std::optional<cty::Value> default_value{};
  // Read each time the default is needed (environment defaults).
  DefaultFunc default_func{};

  // Element of a list, set or map: a primitive schema (only its type and validators count), or
  // a nested resource, which makes the attribute a block (unless computed-only).
  std::shared_ptr<const Schema> elem{};
  std::shared_ptr<const Resource> elem_resource{};
  // Item limits of lists and sets (0 = none).
  int min_items = 0;
  int max_items = 0;
  // Hash of set elements; empty = a hash of the elements' user-settable fields.
  SetHashFunc set_hash{};

  // Keys as users write them ("network_interface.0.ip"), from the root of the configuration.
  std::vector<std::string> conflicts_with{};
  std::vector<std::string> required_with{};
  std::vector<std::string> exactly_one_of{};
  std::vector<std::string> at_least_one_of{};

  // Non-empty: an optional attribute of the resource that its create needs, though an existing
  // object does without it in the configuration (the cloud finds the new object by it; one that
  // exists keeps the value the cloud holds): why, as a clause ("the cloud answers a create
  // without the balancer's ID, and the new balancer is found by its name"). A plan that creates
  // the object (new, or replaced) with the attribute unset fails at the attribute, and the apply
  // never calls the create without it. A value unknown at plan time plans; the apply's own plan,
  // made once it is known, checks it.
  // On an optional field of the elements of one of the resource's blocks: the request that adds
  // an element needs it, and the cloud holds no element without it, so every element the
  // configuration holds needs it (a rule's protocol): `terraform validate` refuses an element
  // that leaves it unset, at the field. A value not known yet passes; the request's own check
  // meets it once it is known.
  std::string required_at_create{};

  StateFunc state_func{};
  DiffSuppressFunc diff_suppress{};
  ValidateFunc validate_func{};
  ValidateDiagFunc validate_diag_func{};
  // Rules the value keeps with the attributes beside it (`Agreement`): refused at validate and
  // plan, at this attribute, once every value involved is known.
  std::vector<Agreement> agreements{};

  // The service never returns the value (a write-only secret): reads keep what the state holds,
  // and a failed update keeps the prior value, so the change stays planned. A value the update
  // takes in place is planned over a prior that does not hold it as an update, which sends it,
  // after an import too. One that forces new, planned over the null of an import's reading (which
  // cannot know it), is recorded in place, without a replacement and without a call to the cloud,
  // and the plan warns that it does; anywhere else a value added later is a change like any other.
  // On a block: the service may leave the block out of its answers; while the state is an
  // import's reading, a configured block over none that holds nothing the service answers (only
  // unset values) is recorded in place the same way. Inside a block, a value the update takes in
  // place (never a block, nor one that forces new) is only kept by a failed update, element by
  // element. The rules in full: plan.h.
  bool write_only = false;
  // For a write-only attribute: true when what the service reports (the prior state, `state`,
  // the whole object) contradicts the configured value, so that it cannot be recorded after an
  // import (a key whose fingerprint is not the one reported). It is then planned as a change.
  std::function<bool(const cty::Value& configured, const cty::Value& state)> contradicted_by{};
  // For an optional+computed text whose empty value the update acts on (it unsets or removes what
  // the attribute holds): true when the configuration (the whole object as written) asks for that
  // step, and "" is then planned and sent like any other value, not taken as the attribute left
  // unset with the service's value kept. Unset (or false): "" keeps the service's value.
  std::function<bool(const cty::Value& config)> empty_text_acts{};
  // The width in bits of the API member an integer attribute (or each integer of a collection) is
  // sent in: a value outside that member's range is refused at plan, never cut down. 64 = none
  // narrower.
  int api_int_bits = 64;
  // Another attribute of the same set element that names the same object another way (a network
  // by its ID or by its name). A configured element that gives only that other attribute is the
  // prior element that holds both and agrees on it: the read of an import, which knows no
  // configuration, records both, and the plan keeps that element rather than re-creating it.
  std::string alternate_of{};
  // A field of a set element whose configured form the answer does not keep (an address asked
  // for by DHCP or by a word comes back as the address itself): true when `configured` (null
  // when unset) may stand for what the read recorded. It counts only where no configuration
  // shaped the prior element: a state that an import's read wrote (until an apply writes it), or
  // an element that names its object both ways (`alternate_of`) while the configured one names
  // it one way (only an import's read records such an element in a type that refuses elements
  // naming both). The configured element is then that element.
  std::function<bool(const cty::Value& configured, const cty::Value& recorded)> stands_for{};
  // The object the attribute names (a group, a LAN, a server): declared once, here, the way a
  // plan modifier sits on one attribute. When the framework follows a renamed neighbour, and the
  // rules in full: at `Neighbour`.
  Neighbour neighbour{};

  // A nested resource that users write as blocks (list, set or single), unless computed-only.
  bool IsBlock() const;
};

// --- small builders for readable schema tables ---
Schema String();
Schema Int();
Schema Float();
Schema Bool();
Schema ListOf(Schema elem);
Schema SetOf(Schema elem);
Schema MapOf(Schema elem);
Schema ListOfBlocks(Resource elem);
Schema SetOfBlocks(Resource elem);
Schema SingleBlock(Resource elem);

// Operation timeouts. A declared one is the default when the configuration's `timeouts`
// block does not override it.
enum class TimeoutKey { kCreate, kRead, kUpdate, kDelete, kDefault };
struct ResourceTimeouts {
  std::optional<std::chrono::nanoseconds> create{}, read{}, update{}, del{}, default_{};
};

using CrudFunc = std::function<Diagnostics(const Context& ctx, ResourceData& d, const Meta& meta)>;

// Custom diff: sees the planned change, may reject it, mark values as computed or force a
// replacement. It runs in plan, on the plugin server's own threads: it must not call the cloud
// (the calls a plan makes are the framework's own: the look-up of a changed name,
// `Neighbour::held_by`, made before the custom diff runs and told through ResourceDiff::Renamed,
// and that of members, `Resource::members_differ`, made after it).
using CustomizeDiffFunc =
    std::function<Diagnostics(const Context& ctx, ResourceDiff& diff, const Meta& meta)>;

// Import: `d` holds the import string as its ID; the importer leaves in `d` what the read
// that follows needs.
using ImportFunc = CrudFunc;
struct Importer {
  ImportFunc state{};  // empty = passthrough
};
// The passthrough importer: the import string becomes the ID, the read fills the rest.
Importer ImportPassthrough();

// A state upgrade from version `version` to `version + 1`, on the state's JSON text.
struct StateUpgrader {
  int64_t version = 0;
  std::function<std::expected<std::string, std::string>(const Context& ctx, std::string_view json,
                                                        const Meta& meta)>
      upgrade{};
};

// An attribute the ID is made of (`Resource::id_parts`).
struct IdPart {
  std::string attribute;
  // A list whose elements make the ID in any order: a new order of the same elements keeps it.
  bool any_order = false;
};

struct Resource {
  SchemaMap schema{};
  std::string description{};
  std::string deprecation_message{};
  int64_t schema_version = 0;
  std::vector<StateUpgrader> state_upgraders{};

  CrudFunc create{}, read{}, update{}, del{};
  std::optional<Importer> importer{};
  CustomizeDiffFunc customize_diff{};
  // Declared timeouts; when any is set the schema gets a `timeouts` block.
  std::optional<ResourceTimeouts> timeouts{};
  // The attribute that holds the name which is also the resource's ID (a name the user chooses
  // and an update renames in place). A rename whose outcome is unknown (FailRename) then never
  // loses the object: the apply looks for it under the new name at once, and while that finds
  // nothing the state keeps the old ID and notes the new name, which every later read, update
  // and delete tries before it takes the object as gone under the old one.
  std::string id_attribute{};
  // Attributes that, beside the ID, say which object the read asks for (a balancer's listener
  // ports), and that an update changes in place: one whose outcome is unknown (FailRename) is
  // looked for as the update planned them, the same way; one the cloud refused keeps them as
  // they were, so that the next read asks for the object that is there.
  std::vector<std::string> identity_attributes{};
  // The passing states that lead to the object's end ("shutting-down", "deleting"), as the
  // type's read reports the cloud's state (ResourceData::SetCloudState). A read that finds the
  // object in one keeps it in the state, marked as on its way out: the plan of a configuration
  // that keeps it replaces it (the object the configuration describes is made anew, never "no
  // changes"), and a delete, of a destroy or of that replacement, waits for the end the cloud is
  // on without sending anything.
  std::vector<std::string> leaving_states{};
  // The ID of an object that stays follows what it is made of: `id_attribute`, and the attributes
  // listed here where the type makes its ID of its settings (a listener's ports, a rule's groups).
  // A plan that changes one of them in place, or does not know it yet, plans the ID unknown (the
  // update sets it) instead of promising the one held. Attributes that force a replacement need
  // no entry: a new object has a new ID anyway.
  std::vector<IdPart> id_parts{};
  // The attribute holding the name by which other types name the object (`Neighbour::type`),
  // when that is not the ID: the applies note which object held a name before they changed it.
  std::string name_attribute{};
  // Attributes that name other objects this one holds or belongs to (a balancer's servers, a
  // volume's server), which the cloud changes without the configuration or the state changing: a
  // server replaced under its name comes back outside every list. Terraform plans each resource
  // once more in the apply, after what it depends on is applied, and skips it when that plan
  // shows no change; so for an object that stays, a plan in which one of these is not known yet,
  // or one within the apply that changes nothing while `members_differ` says the cloud's members
  // are not the planned ones, changes the object in place (its ID planned unknown, which the
  // update sets again), and the update compares them with the cloud.
  std::vector<std::string> member_attributes{};
  // For `member_attributes`: whether the cloud's members differ from the planned ones, given
  // the planned values under the prior ID; the text of a failed look-up fails the plan. Called
  // only for Terraform's plans within an apply (the process has applied a change) that would
  // otherwise leave the object as it is, its members known; a plan before that follows the
  // refresh.
  std::function<std::expected<bool, std::string>(const Context& ctx, const ResourceData& d,
                                                 const Meta& meta)>
      members_differ{};
};

// The provider's configure step: returns the meta value.
using ConfigureFunc =
    std::function<std::expected<Meta, Diagnostics>(const Context& ctx, ResourceData& d)>;

// Makes a type's definition; called when the type is first needed.
using ResourceFactory = std::function<Resource()>;

struct Provider {
  SchemaMap schema{};
  std::map<std::string, Resource, std::less<>> resources{};
  std::map<std::string, Resource, std::less<>> data_sources{};
  // Types made when a call first names them or the whole schema is asked for, not when the
  // provider is made: a process pays for the types it is asked about (Terraform starts one per
  // phase of a command), not for every type. A name is in one map of its kind, not in both.
  std::map<std::string, ResourceFactory, std::less<>> lazy_resources{};
  std::map<std::string, ResourceFactory, std::less<>> lazy_data_sources{};
  ConfigureFunc configure{};
  // What sets the objects of one configuration of the provider apart from another's in the same
  // run of Terraform (for a cloud: its endpoint, region and account), as a short text that holds
  // no secret: the run's processes share what their applies did to names (which object held a
  // name before) only within one scope. Called with the configuration once it is configured;
  // none: one scope for every configuration.
  std::function<std::string(const ResourceData& config)> name_scope{};
  // Where the objects of a type are made under this configuration (for a cloud: the endpoint its
  // calls go to), as a short text that holds no secret ("": it cannot tell). Each object that a
  // read, an apply or an import found keeps it in its private data, which Terraform keeps in the
  // state: a later run learns from the state where its objects were made. Called after the
  // type's callbacks of the call ran.
  std::function<std::string(const Meta& meta, const Resource& type)> place{};
  // Told, before a call's callbacks run, of the place that the object Terraform hands in (its
  // state, or its plan) was last found at: what the state proves answered before.
  std::function<void(const Meta& meta, std::string_view place)> placed{};
  // How long the service may take, once a create has answered, to show the new object to its
  // reads: a read that follows a create cut short by Terraform's stop looks for the object this
  // long at most, from the stop (never past the create's own deadline). Zero: until the create's
  // deadline.
  Context::Clock::duration shown_within{};
  // The shared clock at this process's steady instant `at`, as the answers it has had so far tell
  // it (nullopt before the first): what orders a neighbour's rename and the moment a resource
  // chose its name, whichever machines made them. None: the machine's own clock, taken to be up to
  // 15 minutes off.
  std::function<std::optional<SharedTime>(const Meta& meta, Context::Clock::time_point at)>
      shared_clock{};
};

// Checks a provider definition for mistakes a protocol peer would reject (bad flag
// combinations, block names, item limits). Empty on success.
Diagnostics InternalValidate(const Provider& p);

// The neighbours that the provider's resource types declare (`Schema::neighbour`), as one JSON
// object: resource type -> [{"path": "name" or "block.field", "type", "attribute", "renamable",
// "carried", "id", "looked_up" (it has `held_by`), "holding", "followed" (the framework takes the
// state to where it is now)}], in the order of the schemas. What tools read that generate a check per declared neighbour.
std::string NeighbourTable(const Provider& p);

// A validation helper for custom diffs: fails the plan when `fn(old, new)` returns an error
// text.
CustomizeDiffFunc ValidateChange(
    std::string key,
    std::function<std::optional<std::string>(const cty::Value& old_value,
                                             const cty::Value& new_value, const Meta& meta)>
        fn);

// A custom diff for computed attributes that follow others: on an existing resource, a planned
// change of the first key of a pair leaves the second (computed, and left out of the
// configuration) one unknown until the apply (an association ID that a new table replaces, an
// object's ID beside its changed name), instead of promising the value held.
CustomizeDiffFunc ComputedWhenChanged(std::vector<std::pair<std::string, std::string>> follows);

}  // namespace skelvane::schema
