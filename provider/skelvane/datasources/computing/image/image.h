// Data source skelvane_image: finds exactly one server image by its name, optionally narrowed by
// its owner, and gives its ID.
#pragma once

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::image {

// The data-source definition the provider's registry holds.
schema::Resource New();

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d,
                         const sdk::computing::Client& client);

}  // namespace skelvane::provider::image
