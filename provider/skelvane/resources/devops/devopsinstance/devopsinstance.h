// skelvane_devops_instance: a hosted GitLab instance of the DevOps service, with its type and
// disk, the firewall and parameter groups it uses, an optional private network, optional object
// storage and an alert address. Every change is followed by a wait until the instance runs
// again. The ID is the instance ID the user gives.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/devops/types/fwd.h"

namespace skelvane::sdk::devops {
class Client;
}

namespace skelvane::provider::devopsinstance {

schema::Resource New();
schema::SchemaMap newSchema();

using DevOps = sdk::devops::Client;
schema::Diagnostics createInstance(const Context& ctx, schema::ResourceData& d,
                                   const DevOps& client);
schema::Diagnostics readInstance(const Context& ctx, schema::ResourceData& d, const DevOps& client);
schema::Diagnostics updateInstance(const Context& ctx, schema::ResourceData& d,
                                   const DevOps& client);
schema::Diagnostics deleteInstance(const Context& ctx, schema::ResourceData& d,
                                   const DevOps& client);

sdk::devops::CreateInstanceInput expandCreateInstanceInput(const schema::ResourceData& d);
// Absent when neither network_id nor private_address is set; else both members, an unset one
// empty.
std::optional<sdk::devops::RequestNetworkConfig> expandNetworkConfig(const schema::ResourceData& d);
// Present only when both the account and the region are set.
std::optional<sdk::devops::RequestObjectStorageConfig> expandObjectStorageConfig(
    const schema::ResourceData& d);
sdk::devops::UpdateInstanceInput expandUpdateInstanceInput(const schema::ResourceData& d);
sdk::devops::UpdateNetworkInterfaceInput expandUpdateNetworkInterfaceInput(
    const schema::ResourceData& d);
sdk::devops::SetupAlertInput expandSetupAlertInput(const schema::ResourceData& d);

// The get answer into the attributes; an answer without its instance clears the ID. The root
// password is never read back.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devops::GetInstanceOutput* out);

// Until the instance runs (at most 3600 s), and until it is gone (at most 200 s).
std::expected<void, std::string> waitUntilInstanceRunning(const Context& ctx,
                                                          const schema::ResourceData& d,
                                                          const DevOps& client);
std::expected<void, std::string> waitUntilInstanceDeleted(const Context& ctx,
                                                          const schema::ResourceData& d,
                                                          const DevOps& client);

}  // namespace skelvane::provider::devopsinstance
