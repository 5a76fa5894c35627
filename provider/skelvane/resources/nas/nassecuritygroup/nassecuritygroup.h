// skelvane_nas_security_group: a NAS security group in one availability zone whose ingress rules
// admit an address (a CIDR network or one IP address) or a computing security group. The zone is
// fixed at creation; name and description change in place (a rename moves the ID, which is the
// group's name, along); the rules are a set changed in place, one revoke or authorize at a time,
// each followed by a wait until the cloud shows it done.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/nas/types/fwd.h"

namespace skelvane::sdk::nas {
class Client;
}

namespace skelvane::provider::nassecuritygroup {

schema::Resource New();
schema::SchemaMap newSchema();

using NAS = sdk::nas::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const NAS& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const NAS& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const NAS& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const NAS& client);

sdk::nas::CreateNASSecurityGroupInput expandCreateNASSecurityGroupInput(
    const schema::ResourceData& d);
// The new name only when `group_name` changes on a group that exists already.
sdk::nas::ModifyNASSecurityGroupInput expandModifyNASSecurityGroupInput(
    const schema::ResourceData& d);
sdk::nas::AuthorizeNASSecurityGroupIngressInput expandAuthorizeNASSecurityGroupIngressInput(
    const schema::ResourceData& d, const cty::Value& rule);
sdk::nas::RevokeNASSecurityGroupIngressInput expandRevokeNASSecurityGroupIngressInput(
    const schema::ResourceData& d, const cty::Value& rule);

// Describe answer to resource data. `out` null (no answer) or a present, empty list: the group
// is gone; an answer without its group list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::nas::DescribeNASSecurityGroupsOutput* out);

// Waits until the revoked `rule` no longer shows "revoking" (at most 200 seconds).
std::expected<void, std::string> waitUntilNASSecurityGroupRuleRevoked(const Context& ctx,
                                                                      const schema::ResourceData& d,
                                                                      const NAS& client,
                                                                      const cty::Value& rule);

}  // namespace skelvane::provider::nassecuritygroup
