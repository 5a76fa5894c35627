// skelvane_security_group_rule: one firewall rule (a direction, a protocol, a port range and one
// source) put on every security group of a list. The rule has no object of its own in the cloud:
// its ID is a checksum of its contents and its groups, and it exists where a described group holds
// a matching permission. The groups are worked on in parallel, one task each, under the locks of
// their names in this resource's own table.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::securitygrouprule {

// The resource definition the provider's registry holds.
schema::Resource New();
schema::SchemaMap newSchema();

// The callbacks, each with the computing client of the provider's client set.
using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);
// The importer's step: the ID holds the import string, which becomes the rule's attributes.
schema::Diagnostics importState(const Context& ctx, schema::ResourceData& d,
                                const Computing& client);

// Resource data to operation inputs: one request per entry of `security_group_names`, in list
// order, each with the same permission.
std::vector<sdk::computing::AuthorizeSecurityGroupIngressInput>
expandAuthorizeSecurityGroupIngressInputList(const schema::ResourceData& d);
std::vector<sdk::computing::RevokeSecurityGroupIngressInput>
expandRevokeSecurityGroupIngressInputList(const schema::ResourceData& d);
sdk::computing::DescribeSecurityGroupsInput expandDescribeSecurityGroupsInput(
    const schema::ResourceData& d);

// The rule's ID from its authorize inputs (at least one): "sgrule-" and the CRC-32 of the rule's
// parts and its sorted group names, so the order of the names does not count.
std::string idHash(const std::vector<sdk::computing::AuthorizeSecurityGroupIngressInput>& inputs);

// The import string TYPE_PROTOCOL_FROMPORT_TOPORT_SOURCE_SECURITYGROUPNAME[_NAME...]: its fields,
// or the error that ends the import.
std::expected<std::vector<std::string>, std::string> validateSecurityGroupRuleImportString(
    std::string_view import_string);
std::expected<void, std::string> populateSecurityGroupRuleFromImport(
    schema::ResourceData& d, const std::vector<std::string>& fields);

// Describe answer to resource data. The rule must be on every listed group: the groups that still
// hold it are written back, so a group that lost it shows as a change; a rule that no group holds
// (or an empty answer, or a null `out`) empties the ID. An answer without its group list is an
// error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeSecurityGroupsOutput* out);

// A named group that the describe answer lacks. `described` is that answer (null when there was
// none); the text lists its groups when it has a group list.
struct securityGroupNotFound {
  std::string name;
  std::shared_ptr<const sdk::computing::DescribeSecurityGroupsOutput> described;

  std::string Error() const;
};

}  // namespace skelvane::provider::securitygrouprule
