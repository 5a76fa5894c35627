// skelvane_devops_runner: a host of the DevOps runner service on which GitLab runner jobs run,
// known by its name. The name, instance type, concurrency and description change in place (the
// type change is waited for under the old name before a rename); the zone and the private-LAN
// connection replace it. Creates and type changes wait until the runner is RUNNING, deletes
// until the service no longer knows it.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/devopsrunner/types/fwd.h"

namespace skelvane::sdk::devopsrunner {
class Client;
}

namespace skelvane::provider::devopsrunner {

schema::Resource New();
schema::SchemaMap newSchema();

using Runner = sdk::devopsrunner::Client;
schema::Diagnostics createRunner(const Context& ctx, schema::ResourceData& d, const Runner& client);
schema::Diagnostics readRunner(const Context& ctx, schema::ResourceData& d, const Runner& client);
schema::Diagnostics updateRunner(const Context& ctx, schema::ResourceData& d, const Runner& client);
schema::Diagnostics deleteRunner(const Context& ctx, schema::ResourceData& d, const Runner& client);

sdk::devopsrunner::CreateRunnerInput expandCreateRunnerInput(const schema::ResourceData& d);
sdk::devopsrunner::UpdateRunnerInput expandUpdateRunnerInput(const schema::ResourceData& d);
sdk::devopsrunner::ModifyRunnerInstanceTypeInput expandModifyRunnerInstanceTypeInput(
    const schema::ResourceData& d);
// Absent when neither network_id nor private_address is set; otherwise both members, one of
// them possibly empty.
std::optional<sdk::devopsrunner::RequestNetworkConfig> expandNetworkConfig(
    const schema::ResourceData& d);

// Get answer to resource data: an answer without its runner clears the ID; a runner of another
// name is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devopsrunner::GetRunnerOutput& out);

// The waits of the runner's create and changes (devopsrunners::WaitUntilRunning) and of its
// delete.
inline constexpr std::chrono::seconds kDeletedLimit{200};
std::expected<void, std::string> waitUntilRunnerRunning(const Context& ctx,
                                                        const schema::ResourceData& d,
                                                        const Runner& client);
std::expected<void, std::string> waitUntilRunnerDeleted(const Context& ctx,
                                                        const schema::ResourceData& d,
                                                        const Runner& client);

}  // namespace skelvane::provider::devopsrunner
