// skelvane_nat_table: a NAT table with its source-NAT (`snat`) and destination-NAT (`dnat`)
// rules. The table is created empty; every rule is then created or deleted on its own, named to
// the cloud by its NAT type and number. A rule that changes in any attribute is deleted and
// created again; source-NAT rules are handled before destination-NAT rules. Routers attach a
// table by its ID. Nothing here waits or locks.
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

namespace skelvane::provider::nattable {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// The request that creates one `snat` (or `dnat`) element `rule` in the table: every member of
// the rule's kind is sent, an unset text as empty text and an unset port as 0.
sdk::computing::UlmixCreateNatRuleInput expandUlmixCreateNatRuleInputForSnat(
    const schema::ResourceData& d, const cty::Value& rule);
sdk::computing::UlmixCreateNatRuleInput expandUlmixCreateNatRuleInputForDnat(
    const schema::ResourceData& d, const cty::Value& rule);

// Describe answer to resource data. `out` null or an empty table list: the table is gone; an
// answer without its table list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::UlmixDescribeNatTablesOutput* out);

}  // namespace skelvane::provider::nattable
