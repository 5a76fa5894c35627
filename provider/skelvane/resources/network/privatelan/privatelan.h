// skelvane_private_lan: a private network with a CIDR block in one availability zone, known by its
// network ID. Its attributes change in place one modify request each; only the zone replaces it.
// A delete waits until the LAN is gone (mutexkv::PrivateLanGone); nothing else here waits or
// locks: resources that attach to the LAN wait for it under the private-LAN lock.
#pragma once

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

namespace skelvane::provider::privatelan {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::UlmixCreatePrivateLanInput expandUlmixCreatePrivateLanInput(
    const schema::ResourceData& d);
// The modify request of one attribute ("privateLanName", "cidrBlock", "accountingType" or
// "description"), on the network ID the last read recorded.
sdk::computing::UlmixModifyPrivateLanAttributeInput expandUlmixModifyPrivateLanAttributeInput(
    const schema::ResourceData& d, const char* attribute, const char* key);

// Describe answer to resource data. `out` null or an empty LAN list: the LAN is gone; an answer
// without its LAN list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::UlmixDescribePrivateLansOutput* out);

}  // namespace skelvane::provider::privatelan
