// A type's callback run as a step of the framework (its context, its timeouts, the notes of its
// writes carried past its end), and the reads of one object that the apply and the refresh both
// make: by the state's identity or by the one a lost answer may have left.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/internal.h"
#include "framework/schema/schema.h"

namespace skelvane::schema::internal {

// What a step leaves: the new state, the private data beside it, and what it said.
struct ApplyResult {
  cty::Value new_state;
  std::string private_bytes;
  Diagnostics diags;
};

// The timeouts a plan resolved, else those of the `timeouts` block in `with_block`; a block the
// plan never checked (a state written by hand) that does not read gives the defaults, and says so.
Timeouts TimeoutsFor(const ResourceInfo& info, const cty::Value& with_block,
                     std::string_view private_bytes, Diagnostics& diags);

// Reads write the zero value of an attribute ("" / 0 / false / empty) where the cloud has
// nothing, or null where the configuration holds the zero value; the two are one value, and the
// form of the reference (the plan, or the prior state) is kept, so neither shows a difference
// nor breaks the plan's promise. Elements of sets of blocks are matched to the reference's
// elements they are alike to.
cty::Value NormalizeNulls(const SchemaMap& m, const cty::Value& v, const cty::Value& ref);

// `ctx` ending `d` from now at the latest (a step's timeout).
Context WithTimeout(const Context& ctx, std::chrono::nanoseconds d);

// Runs a step. What it went on waiting for after its context ended (a write on the wire carried to
// its answer, Context::NoteAfterEnd) goes to `notes` where given (a create, update or delete:
// TellWhereItIs says it with where the object is then); a read's errors say it at once.
Diagnostics Run(const CrudFunc& fn, const char* what, const Context& ctx, ResourceData& d,
                const Meta& meta, std::vector<std::string>* notes = nullptr);

// What the read finds of the object `state` stands for, or, with `moved`, of the object those
// attributes identify (a new name is the ID too): null when the read finds it gone; `state` itself
// when the read fails.
struct Found {
  cty::Value state;
  Diagnostics diags;
  std::string cloud_state;  // as the read found the object (ResourceData::SetCloudState)
};
Found ReadNamed(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                const cty::Value& state, const Moved& moved, const Timeouts& timeouts,
                const Meta& meta);

// ReadNamed on `ctx`, asked again while its errors may pass on their own (a throttle, no answer:
// Diagnostics::ErrorsMayPass), until the context's deadline: the look that settles an unknown
// outcome does not give up at an answer that says nothing about the object.
Found ReadNamedThrough(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                       const cty::Value& state, const Moved& moved, const Timeouts& timeouts,
                       const Meta& meta);

// After an update whose answer was lost, the object stands as the state says (its ID) or as the
// noted identity: the read of the one, and when that finds nothing, the read of the other, says
// which. The note stays while a read fails; an object neither read finds is gone (a null state).
struct Settled {
  cty::Value state;
  Moved moved_to;
  Diagnostics diags;
};
Settled SettleName(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                   const cty::Value& state, const Moved& moved_to, const Timeouts& timeouts,
                   const Meta& meta);

}  // namespace skelvane::schema::internal
