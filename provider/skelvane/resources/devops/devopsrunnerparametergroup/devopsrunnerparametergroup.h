// skelvane_devops_runner_parameter_group: a named set of Docker executor settings that runner
// registrations use. Everything changes in place; a change of any Docker setting rewrites all
// nine with the planned values (under the current name), then a rename or a new description
// follows. Nothing is waited for.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/devopsrunner/types/parametergroups.h"

namespace skelvane::sdk::devopsrunner {
class Client;
}

namespace skelvane::provider::devopsrunnerparametergroup {

schema::Resource New();
schema::SchemaMap newSchema();

using Runner = sdk::devopsrunner::Client;
schema::Diagnostics createRunnerParameterGroup(const Context& ctx, schema::ResourceData& d,
                                               const Runner& client);
schema::Diagnostics readRunnerParameterGroup(const Context& ctx, schema::ResourceData& d,
                                             const Runner& client);
schema::Diagnostics updateRunnerParameterGroup(const Context& ctx, schema::ResourceData& d,
                                               const Runner& client);
schema::Diagnostics deleteRunnerParameterGroup(const Context& ctx, schema::ResourceData& d,
                                               const Runner& client);

sdk::devopsrunner::CreateRunnerParameterGroupInput expandCreateRunnerParameterGroupInput(
    const schema::ResourceData& d);
sdk::devopsrunner::UpdateRunnerParameterGroupInput expandUpdateRunnerParameterGroupInput(
    const schema::ResourceData& d);
// All nine Docker settings, each present (false, 0 or an empty list when unset).
sdk::devopsrunner::UpdateRunnerParameterInput expandUpdateRunnerParameterInput(
    const schema::ResourceData& d);
std::vector<sdk::devopsrunner::RequestExtraHosts> expandRequestExtraHosts(
    const schema::ResourceData& d);
std::vector<std::string> expandRequestVolumes(const schema::ResourceData& d);

// Get answer to resource data: an answer without its group clears the ID; a group of another
// name is an error.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::devopsrunner::GetRunnerParameterGroupOutput& out);

}  // namespace skelvane::provider::devopsrunnerparametergroup
