// skelvane_db_parameter_group: a named group of database parameters for one parameter group
// family. Name, family and description are fixed at creation; the parameters are a set changed
// in place: arrived or changed parameters are set, parameters that left go back to their
// defaults, both in batches of at most 20. The read lists the parameters the user set (source
// "user"), so one set outside the configuration shows up and is reset by the next apply. The
// service spells parameter names and values without regard to case: the read keeps the
// configured spelling of a parameter the service reports the same but for case. The resource ID
// is the group's name.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "framework/schema/set.h"
#include "sdk/service/rdb/types/fwd.h"

namespace skelvane::sdk::rdb {
class Client;
}

namespace skelvane::provider::dbparametergroup {

schema::Resource New();
schema::SchemaMap newSchema();

using RDB = sdk::rdb::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const RDB& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const RDB& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const RDB& client);
schema::Diagnostics deletegroup(const Context& ctx, schema::ResourceData& d, const RDB& client);

sdk::rdb::CreateDBParameterGroupInput expandCreateDBParameterGroupInput(
    const schema::ResourceData& d);
// The listing of the user's parameters; `marker` only when not empty.
sdk::rdb::DescribeDBParametersInput expandDescribeDBParametersInput(const schema::ResourceData& d,
                                                                    const std::string& marker);

// The elements of `after` that `before` lacks (whole-element comparison), without those whose
// name is empty.
std::vector<sdk::rdb::RequestParameters> getParametersToModify(const schema::Set& before,
                                                               const schema::Set& after);
// The names of `before` that `after` no longer names, each with its former apply method. Names
// compare without regard to case, as the service takes them: a parameter whose spelling alone
// changed is set by the modify, never reset after it.
std::vector<sdk::rdb::RequestParametersOfResetDBParameterGroup> getParametersToReset(
    const schema::Set& before, const schema::Set& after);

// Writes the group and `parameters` (every page of the listing). `groups` null = no answer: the
// group is gone, as with an empty group list; an answer without its group list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::rdb::DescribeDBParameterGroupsOutput* groups,
                                         const std::vector<sdk::rdb::Parameters>& parameters);
// The `parameter` elements of listed records (records without a name are dropped). `configured`
// are the elements the resource data holds: their apply method stands for a parameter of the
// same name, and their spelling for a name or value the service reports in other case.
std::vector<cty::Value> flattenParameters(const std::vector<sdk::rdb::Parameters>& parameters,
                                          const std::vector<cty::Value>& configured);

}  // namespace skelvane::provider::dbparametergroup
