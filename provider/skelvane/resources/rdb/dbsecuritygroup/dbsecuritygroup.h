// skelvane_db_security_group: a DB security group in one availability zone whose ingress rules
// admit an address (a CIDR network or one IP address) or a computing security group. Name, zone
// and description are fixed at creation; the rules are a set changed in place, one revoke or
// authorize at a time, each followed by a wait until the cloud shows it done. The resource ID is
// the group's name.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/rdb/types/fwd.h"

namespace skelvane::sdk::rdb {
class Client;
}

namespace skelvane::provider::dbsecuritygroup {

schema::Resource New();
schema::SchemaMap newSchema();

using RDB = sdk::rdb::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const RDB& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const RDB& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const RDB& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const RDB& client);

sdk::rdb::CreateDBSecurityGroupInput expandCreateDBSecurityGroupInput(
    const schema::ResourceData& d);
sdk::rdb::AuthorizeDBSecurityGroupIngressInput expandAuthorizeDBSecurityGroupIngressInput(
    const schema::ResourceData& d, const cty::Value& rule);
sdk::rdb::RevokeDBSecurityGroupIngressInput expandRevokeDBSecurityGroupIngressInput(
    const schema::ResourceData& d, const cty::Value& rule);

// Describe answer to resource data. `out` null (no answer) or a present, empty list: the group
// is gone; an answer without its group list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::rdb::DescribeDBSecurityGroupsOutput* out);

// Waits until the revoked `rule` no longer shows "revoking" (at most 200 seconds).
std::expected<void, std::string> waitUntilDBSecurityGroupRuleRevoked(const Context& ctx,
                                                                     const schema::ResourceData& d,
                                                                     const RDB& client,
                                                                     const cty::Value& rule);

}  // namespace skelvane::provider::dbsecuritygroup
