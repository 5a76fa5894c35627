// skelvane_route_table: a route table and the static routes in it. The table has no settable
// attributes of its own; the resource keeps the table's routes equal to the configured set by
// deleting and creating single routes (a route that changes is deleted, then created again).
// Routers attach a table by its ID. Nothing here waits or locks.
#pragma once

#include <expected>
#include <string>

#include "framework/cty/value.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::routetable {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// The request that adds the `route` element `route` to the table; every member is sent, a target
// the element leaves unset as empty text.
sdk::computing::CreateRouteInput expandCreateRouteInput(const schema::ResourceData& d,
                                                        const cty::Value& route);

// Describe answer to resource data. `out` null or an empty table list: the table is gone; an
// answer without its table list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeRouteTablesOutput* out);

}  // namespace skelvane::provider::routetable
