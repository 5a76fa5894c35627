// skelvane_devops_runner_registration: registers an existing DevOps runner with a GitLab instance
// (its URL and a runner authentication token) under a runner parameter group, known by the
// registration ID the service gives it. Only the parameter group changes in place; every change
// and the removal are followed by a wait until the runner is RUNNING again.
//
// The register answer carries no registration ID and a registration has no name, so only the ID
// proves a registration a create's own. The create goes through the one create path of the listed
// kinds: it lists the runner's registrations before its call (one create per runner at a time).
// After a success answer the call's registration is the one new registration of its URL,
// parameter group and token (never an earlier one, which another state may hold, nor a guess
// between several); a wait that fails after it still records it (Terraform keeps it tainted).
// After a lost answer the state keeps nothing: another configuration may have registered alike
// meanwhile, so the error names the new registrations that agree, with how to import them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/devopsrunner/types/runners.h"

namespace skelvane::sdk::devopsrunner {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::devopsrunnerregistration {

schema::Resource New();
schema::SchemaMap newSchema();

using Runner = sdk::devopsrunner::Client;
schema::Diagnostics createRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                             const Runner& client, RunListings& run);
schema::Diagnostics readRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                           const Runner& client);
schema::Diagnostics updateRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                             const Runner& client);
schema::Diagnostics deleteRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                             const Runner& client);

// "RUNNERNAME_REGISTRATIONID" split at every "_" (parts after the second are ignored).
std::expected<std::vector<std::string>, std::string> validateRunnerRegistrationImportString(
    std::string_view id);
std::expected<void, std::string> populateRunnerRegistrationFromImport(
    schema::ResourceData& d, const std::vector<std::string>& parts);

sdk::devopsrunner::GetRunnerInput expandGetRunnerInput(const schema::ResourceData& d);
sdk::devopsrunner::ListRunnerRegistrationsInput expandListRunnerRegistrationsInput(
    const schema::ResourceData& d);
sdk::devopsrunner::RegisterRunnerInput expandRegisterRunnerInput(const schema::ResourceData& d);
sdk::devopsrunner::UpdateRunnerRegistrationInput expandUpdateRunnerRegistrationInput(
    const schema::ResourceData& d);
sdk::devopsrunner::UnregisterRunnerInput expandUnregisterRunnerInput(const schema::ResourceData& d);

// The GitLab URL as plans and the state hold it: with a trailing "/".
std::string NormalizeGitlabUrl(std::string_view url);
// The part of a token two values are compared by: bytes 6 to 14 of a token of 15 bytes or more
// (the service reports only those), else the whole token.
std::string_view TokenKey(std::string_view token);
// The token check: GitLab's runner-token prefix, without repeating the value.
schema::Diagnostics ValidateToken(const cty::Value& value, const cty::Path& path);

// The registrations of `out` that this resource's configuration describes: the same URL, the
// same parameter group and (where the service reports one) the same token.
std::vector<sdk::devopsrunner::Registrations> Matching(
    const schema::ResourceData& d, const sdk::devopsrunner::ListRunnerRegistrationsOutput& out);

std::expected<void, std::string> flattenRunnerName(schema::ResourceData& d,
                                                   const sdk::devopsrunner::GetRunnerOutput& out);
// The registration with the resource's ID; a present list without it clears the ID, an answer
// without its list leaves the state as it is.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::devopsrunner::ListRunnerRegistrationsOutput& out);

std::expected<void, std::string> waitUntilRunnerRunning(const Context& ctx,
                                                        const schema::ResourceData& d,
                                                        const Runner& client);

}  // namespace skelvane::provider::devopsrunnerregistration
