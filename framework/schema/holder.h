// The object that holds what a refused create was to be known by (its name, its ID), judged
// against this configuration.
//
// A type whose ID is known before its create (a name the user chooses) meets a refusal when an
// object holds that ID already: one that a stopped run of this configuration left, or another
// configuration's. Importing it is right only in the first case; in the second, the next plan
// would change or replace another configuration's object. So the framework judges the holder as
// a plan after `terraform import` of it would: it imports and reads it with the type's own
// importer and read (one read per refused create), then plans this configuration over that
// reading with the plan's own rules (defaults, state functions, sets, the write-only values an
// import records). Where that plan would change or replace a setting the cloud holds, the holder
// contradicts this configuration there, and is another's. What cannot be compared (a write-only
// value the plan would send, a value not known yet) is taken on the safe side: it cannot agree.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/schema.h"

namespace skelvane::schema {

class ResourceData;

// One attribute at which the plan of this configuration over the holder differs from it.
struct HolderFinding {
  enum class Kind {
    kChanges,        // the holder shows it otherwise: the plan changes it in place
    kReplaces,       // the plan replaces the holder for it
    kUnknown,        // the configuration's value is not known yet: it cannot be compared
    kNeverReported,  // write-only: the cloud never reports it, and the plan sends it
    kRecorded,       // write-only: the plan records the configured value, nothing contradicting it
    kNotHeld,  // the read reports nothing of it (a setting of the provider's own): the plan changes
               // only the state
  };
  std::string attribute;
  Kind kind = Kind::kChanges;
  // For a primitive: what the holder shows and what this configuration gives, as the user writes
  // them ("unset" for none; "(sensitive value)" for a sensitive attribute); empty otherwise.
  std::string held = {}, given = {};
};

struct HolderJudgement {
  enum class Verdict {
    kAgrees,       // the plan after its import changes nothing the cloud holds
    kContradicts,  // it would change or replace the holder: it is another configuration's
    kUncompared,   // nothing contradicts it, but a value could not be compared
    kGone,         // the read finds no such object
    kUnread,       // the read or the plan failed, or a stop ended the look (`why`)
  };
  Verdict verdict = Verdict::kUnread;
  // The resource type ("skelvane_key_pair").
  std::string type = {};
  // The import ID the look used, and the holder's own, from what its read found.
  std::string import_id = {}, own_import_id = {};
  std::vector<HolderFinding> findings = {};
  // Why the look failed (kUnread): the first error's summary, or that a stop ended it.
  std::string why = {};
  // The state the read found the holder in where the cloud is removing it
  // (Resource::leaving_states): it keeps the name until its end, and an import of it is planned
  // anew. Empty otherwise.
  std::string leaving = {};

  // The findings of `kind`.
  std::vector<HolderFinding> Of(HolderFinding::Kind kind) const;
};

// How a create refused because an object holds what identifies it is judged and told.
struct Held {
  // The import ID that finds the holder (the ID the create was to give its object, or what the
  // type's importer takes to find it).
  std::string import_id;
  // The holder's own import ID, from what its read found; unset: its ID.
  std::function<std::string(const ResourceData& holder)> own_import_id = {};
  // The advice for the judgement, added to the detail of each error of the create.
  std::function<std::string(const HolderJudgement&)> advise = {};
};

// Ends a create that the cloud refused because an object holds what identifies it, with `diags`
// (which hold an error): `d` keeps no ID, and once the create step has returned, the framework
// judges the holder against this configuration (internal::JudgeHolder) and adds
// `held.advise(judgement)` to the detail of each error, after the system's own text.
Diagnostics FailCreateHeld(ResourceData& d, Held held, Diagnostics diags);

namespace internal {

struct ResourceInfo;

// Terraform's proposed new state for a plan over `prior` of `config`: an attribute the protocol
// marks computed (an optional one with a default too, and an optional+computed list or set of
// blocks) left out of the configuration keeps its prior value; a single or list block merges
// with the prior one at its index, an element of a set of blocks with a prior element it matches
// on everything the configuration sets.
cty::Value ProposedNew(const SchemaMap& m, const cty::Value& prior, const cty::Value& config);

// The holder of `held.import_id`, as a plan of `config` after `terraform import` of it would see
// it: imported and read (the look runs on `ctx`: a stop ends it), then planned over. A value the
// configuration does not know yet cannot agree.
HolderJudgement JudgeHolder(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                            const Held& held, const cty::Value& config, const Meta& meta);

}  // namespace internal
}  // namespace skelvane::schema
