// skelvane_devops_firewall_group: a firewall group of the DevOps service and the rules in it.
// The service applies every change after a while, so creation and every change of rules are
// followed by a wait; a changed rule is revoked under its old ID and authorized anew. Name and
// description change in place (the ID is the name and follows a rename); the zone is fixed.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/devops/types/fwd.h"

namespace skelvane::sdk::devops {
class Client;
}

namespace skelvane::provider::devopsfirewallgroup {

schema::Resource New();
schema::SchemaMap newSchema();

using DevOps = sdk::devops::Client;
schema::Diagnostics createFirewallGroup(const Context& ctx, schema::ResourceData& d,
                                        const DevOps& client);
schema::Diagnostics readFirewallGroup(const Context& ctx, schema::ResourceData& d,
                                      const DevOps& client);
schema::Diagnostics updateFirewallGroup(const Context& ctx, schema::ResourceData& d,
                                        const DevOps& client);
schema::Diagnostics deleteFirewallGroup(const Context& ctx, schema::ResourceData& d,
                                        const DevOps& client);

sdk::devops::CreateFirewallGroupInput expandCreateFirewallGroupInput(const schema::ResourceData& d);
sdk::devops::UpdateFirewallGroupInput expandUpdateFirewallGroupInput(const schema::ResourceData& d);
sdk::devops::RevokeFirewallRulesInput expandRevokeFirewallRulesInput(
    const schema::ResourceData& d, const std::vector<std::string>& ids);
// One rule block as a rule to add: the address and protocol always, the description and port
// only when set.
sdk::devops::RequestRules expandRequestRules(const cty::Value& rule);

// The get answer into the attributes; an answer without its group clears the ID.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devops::GetFirewallGroupOutput* out);

// The waits, each polling the group named by the ID for at most 200 seconds.
std::expected<void, std::string> waitUntilFirewallGroupApplied(const Context& ctx,
                                                               const schema::ResourceData& d,
                                                               const DevOps& client);
std::expected<void, std::string> waitUntilFirewallGroupDeleted(const Context& ctx,
                                                               const schema::ResourceData& d,
                                                               const DevOps& client);
std::expected<void, std::string> waitUntilFirewallRulesRevoked(const Context& ctx,
                                                               const schema::ResourceData& d,
                                                               const DevOps& client,
                                                               const std::vector<std::string>& ids);

}  // namespace skelvane::provider::devopsfirewallgroup
