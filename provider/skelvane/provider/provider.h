// The provider description: the six settings, the registry of resource and data-source types,
// and the configure step.
#pragma once

#include "framework/schema/schema.h"

namespace skelvane::provider {

// Builds a fresh description each call; cannot fail.
schema::Provider Provider();

}  // namespace skelvane::provider
