// skelvane_devops_backup_rule: a named rule under which the DevOps service backs up one
// instance. Name and description change in place (the ID is the name and follows a rename); the
// instance is fixed; the service sets the backup time.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/devops/types/fwd.h"

namespace skelvane::sdk::devops {
class Client;
}

namespace skelvane::provider::devopsbackuprule {

schema::Resource New();
schema::SchemaMap newSchema();

using DevOps = sdk::devops::Client;
schema::Diagnostics createBackupRule(const Context& ctx, schema::ResourceData& d,
                                     const DevOps& client);
schema::Diagnostics readBackupRule(const Context& ctx, schema::ResourceData& d,
                                   const DevOps& client);
schema::Diagnostics updateBackupRule(const Context& ctx, schema::ResourceData& d,
                                     const DevOps& client);
schema::Diagnostics deleteBackupRule(const Context& ctx, schema::ResourceData& d,
                                     const DevOps& client);

sdk::devops::CreateBackupRuleInput expandCreateBackupRuleInput(const schema::ResourceData& d);
sdk::devops::UpdateBackupRuleInput expandUpdateBackupRuleInput(const schema::ResourceData& d);

// The get answer into the attributes; an answer without its rule clears the ID.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devops::GetBackupRuleOutput* out);

}  // namespace skelvane::provider::devopsbackuprule
