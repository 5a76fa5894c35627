// Validation of configurations, and the upgrade of a stored state to the type's schema version.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/internal.h"
#include "framework/schema/schema.h"

namespace skelvane::schema::internal {

// JSON state of schema version `version` -> a value of the current type.
std::expected<cty::Value, Diagnostics> UpgradeState(const Context& ctx, const ResourceInfo& info,
                                                    int64_t version, std::string_view json,
                                                    const Meta& meta);

// Validation of a configuration (resource, data source or provider).
Diagnostics Validate(const SchemaMap& m, const cty::Value& config, bool has_timeouts);

}  // namespace skelvane::schema::internal
