// skelvane_multi_ip_address_group: a named group of IP addresses secured in one availability
// zone, which servers can join by the group's ID.
//
// Every change is followed by a wait until the cloud reports the group available again, and the
// delete by a wait until the cloud no longer lists it. Each wait is bounded by a fixed five
// minutes (and by the callback's deadline, whichever comes first).
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::multiipaddressgroup {

// The bound of every wait of the resource.
inline constexpr std::chrono::minutes kWaitBound{5};

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::CreateMultiIpAddressGroupInput expandCreateMultiIPAddressGroupInput(
    const schema::ResourceData& d);
sdk::computing::ModifyMultiIpAddressGroupAttributeInput
expandModifyMultiIPAddressGroupAttributeForNameInput(const schema::ResourceData& d);
sdk::computing::ModifyMultiIpAddressGroupAttributeInput
expandModifyMultiIPAddressGroupAttributeForDescriptionInput(const schema::ResourceData& d);

// Describe answer to resource data. `out` null or an empty group list: the group is gone; an
// answer without its group list is an error.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::DescribeMultiIpAddressGroupsOutput* out);

}  // namespace skelvane::provider::multiipaddressgroup
