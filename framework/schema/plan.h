// The plan, apply, read, import and upgrade steps on decoded values: the heart of the protocol
// server, separate from the wire so that tests can drive it with tables.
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
#include "framework/schema/schema.h"

namespace skelvane::schema::internal {

struct PlanResult {
  cty::Value planned;
  std::vector<cty::Path> requires_replace;
  std::string planned_private;
  Diagnostics diags;
};
PlanResult Plan(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                const cty::Value& prior, const cty::Value& proposed, const cty::Value& config,
                std::string_view prior_private, const Meta& meta);

struct ApplyResult {
  cty::Value new_state;
  std::string private_bytes;
  Diagnostics diags;
};
ApplyResult Apply(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                  const cty::Value& prior, const cty::Value& planned, const cty::Value& config,
                  std::string_view planned_private, const Meta& meta);

// The names and IDs (`Schema::name_for`) that the plan over `prior` changes. A changed name is
// looked up (`Schema::held_by`): the object named before, or none yet, makes it a rename, whose
// replacement is left to the apply (removed from `replace`); another object makes it a move,
// planned as any change. Where one side of a pair changes or is not known yet, the other,
// computed and unset in `config`, becomes unknown in `planned` unless the look-up tells it.
struct RenamePlan {
  std::vector<std::string> renamed;  // top-level keys whose change is a rename
  Diagnostics diags;                 // failed look-ups
};
RenamePlan PlanRenames(const Context& ctx, const ResourceInfo& info, const cty::Value& prior,
                       const cty::Value& config, cty::Value& planned,
                       std::vector<cty::Path>& replace, const Meta& meta);

// The prior and planned values the update step sees once a read under the planned configuration
// has shown which changes of names alone the cloud already holds (those are then no change), and
// the error of one that would have forced a replacement and names another object.
struct RenameSettlement {
  cty::Value prior, planned;
  Diagnostics diags;
};
RenameSettlement SettleRenames(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                               const cty::Value& prior, const cty::Value& planned,
                               const cty::Value& config, const Timeouts& timeouts,
                               const Meta& meta);

ApplyResult Read(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                 const cty::Value& state, std::string_view private_bytes, const Meta& meta);

ApplyResult Import(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                   std::string_view id, const Meta& meta);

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

}  // namespace skelvane::schema::internal
