// skelvane_security_group: a firewall group in one availability zone, with its name,
// description and the number of log entries it keeps. Its rules belong to
// skelvane_security_group_rule; this resource only revokes them all before it deletes the group.
// The cloud applies every change after a while, so each change is followed by a wait until the
// group reads "applied". The resource ID is the group's name and follows a rename.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::securitygroup {

// The resource type whose groups other types name by their names.
inline constexpr std::string_view kType = "skelvane_security_group";

// The resource definition the provider's registry holds.
schema::Resource New();
schema::SchemaMap newSchema();

// The callbacks, each with the computing client of the provider's client set.
using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// Resource data to operation input.
sdk::computing::CreateSecurityGroupInput expandCreateSecurityGroupInput(
    const schema::ResourceData& d);
sdk::computing::UpdateSecurityGroupInput expandUpdateSecurityGroupInputForName(
    const schema::ResourceData& d);
sdk::computing::UpdateSecurityGroupInput expandUpdateSecurityGroupInputForDescription(
    const schema::ResourceData& d);
sdk::computing::UpdateSecurityGroupInput expandUpdateSecurityGroupInputForLogLimit(
    const schema::ResourceData& d);

// Describe answer to resource data. `out` may be null (no answer): the group is gone, as with an
// empty group list; an answer without its group list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeSecurityGroupsOutput* out);

// Revokes every rule the group holds, between two waits until the group is applied; a group
// without rules gets no request and no wait. Errors come back as their message.
std::expected<void, std::string> forceRevokeSecurityGroupRules(const Context& ctx,
                                                               const Computing& client,
                                                               const schema::ResourceData& d);

}  // namespace skelvane::provider::securitygroup
