// Walks over configuration sources for the dual-stack and FIPS endpoint switches and object
// storage's use-ARN-region switch.
#pragma once

#include <memory>
#include <vector>

#include "sdk/skelvane/config.h"

namespace skelvane::sdk::configsources {

using Sources = std::vector<std::shared_ptr<const ConfigurationSource>>;

// The first source that offers the question and finds a value answers; a source's error ends
// the walk with that error. (0, false) when no source knows.
Result<SourceAnswer> ResolveUseDualStackEndpoint(const Context& ctx, const Sources& sources);
Result<SourceAnswer> ResolveUseFIPSEndpoint(const Context& ctx, const Sources& sources);
Result<SourceAnswer> ResolveUseARNRegion(const Context& ctx, const Sources& sources);

}  // namespace skelvane::sdk::configsources
