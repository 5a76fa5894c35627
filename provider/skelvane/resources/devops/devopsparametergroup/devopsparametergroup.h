// skelvane_devops_parameter_group: a named set of GitLab settings of the DevOps service. The
// configuration names the settings it controls, plain ones in `parameter` and secret ones in
// `sensitive_parameter`; the service keeps every other setting as it is. Name, description and
// settings change in place (the ID is the name and follows a rename).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "framework/schema/set.h"
#include "sdk/service/devops/types/fwd.h"

namespace skelvane::sdk::devops {
class Client;
}

namespace skelvane::provider::devopsparametergroup {

schema::Resource New();
schema::SchemaMap newSchema();

using DevOps = sdk::devops::Client;
schema::Diagnostics createParameterGroup(const Context& ctx, schema::ResourceData& d,
                                         const DevOps& client);
schema::Diagnostics readParameterGroup(const Context& ctx, schema::ResourceData& d,
                                       const DevOps& client);
schema::Diagnostics updateParameterGroup(const Context& ctx, schema::ResourceData& d,
                                         const DevOps& client);
schema::Diagnostics deleteParameterGroup(const Context& ctx, schema::ResourceData& d,
                                         const DevOps& client);

// A setting's name and value.
using Pair = std::pair<std::string, std::string>;

sdk::devops::CreateParameterGroupInput expandCreateParameterGroupInput(
    const schema::ResourceData& d);
sdk::devops::UpdateParameterGroupInput expandUpdateParameterGroupInput(
    const schema::ResourceData& d, std::optional<sdk::devops::RequestParameters> parameters);

// The request member of a setting's name: the name in Pascal case ("ldap_servers_bind_dn_2" is
// LdapServersBindDn2).
std::string PascalCase(std::string_view name);

// The settings document carrying `pairs`, each set by the member its name maps to; the error
// names the first setting that maps to no member.
std::expected<sdk::devops::RequestParameters, std::string> expandUpdateParameterGroupParameters(
    const std::vector<Pair>& pairs);

// What an update sends, from the settings the service reports (`current`, in its order), the
// configured entries before (`old_entries`) and after (`new_entries`) the change: the settings
// whose entry was added or changed, with the configured value, and those whose entry was removed,
// emptied. Settings the configuration does not name are left out, so the service keeps them
// (secrets set elsewhere included). A configured setting that the service does not report is an
// error naming it.
std::expected<std::vector<Pair>, std::string> getParametersToUpdate(
    const std::vector<Pair>& current, const std::vector<Pair>& old_entries,
    const std::vector<Pair>& new_entries);

// The get answer into the attributes; an answer without its group clears the ID.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devops::GetParameterGroupOutput* out);

}  // namespace skelvane::provider::devopsparametergroup
