#include "provider/skelvane/resources/devops/devopsrunnerregistration/devopsrunnerregistration.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/resources/devops/devopsrunner/devopsrunner.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/api_op_runners.h"

namespace skelvane::provider::devopsrunnerregistration {
namespace {

using schema::ValueType;

// The code the service answers with when the runner is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.Runner";
// GitLab's prefix of runner authentication tokens.
constexpr std::string_view kTokenPrefix = "glrt-";
constexpr char kListMessage[] = "failed to read a list of DevOps Runner registrations: ";
constexpr char kWaitMessage[] = "failed to wait for the DevOps Runner to become ready: ";

std::string Ids(const std::vector<sdk::devopsrunner::Registrations>& regs) {
  std::string out;
  for (const auto& r : regs) out += (out.empty() ? "" : ", ") + r.RegistrationId.value_or("");
  return out;
}

// The ID of the one registration of the runner that the configuration describes; nullopt when
// there is none. Several are an error that names them: which one is this resource's is for the
// user to say, by importing it.
std::expected<std::optional<std::string>, std::string> FindOwn(const Context& ctx,
                                                               const schema::ResourceData& d,
                                                               const Runner& client) {
  const auto input = expandListRunnerRegistrationsInput(d);
  auto out = client.ListRunnerRegistrations(ctx, &input);
  if (!out) return std::unexpected(kListMessage + out.error().message());
  if (!out->Registrations) {
    return std::unexpected(std::string(kListMessage) + "the answer holds no registrations");
  }
  const auto found = Matching(d, *out);
  if (found.empty()) return std::nullopt;
  if (found.size() > 1) {
    return std::unexpected(fmt::format(
        "the DevOps Runner {} has several registrations to {} with the parameter group {} ({}); "
        "import the one this resource manages as {}_<registration ID>",
        d.GetString("runner_name"), d.GetString("gitlab_url"),
        schema::Quote(d.GetString("parameter_group_name")), Ids(found),
        d.GetString("runner_name")));
  }
  return found.front().RegistrationId.value_or("");
}

schema::Diagnostics Import(const Context&, schema::ResourceData& d, const schema::Meta&) {
  auto parts = validateRunnerRegistrationImportString(d.Id());
  if (!parts) return schema::ErrorDiag(parts.error());
  if (auto r = populateRunnerRegistrationFromImport(d, *parts); !r) {
    return schema::ErrorDiag(r.error());
  }
  return {};
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The name of the DevOps Runner registration.",
       }},
      {"runner_name",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The name of the DevOps Runner to register.",
       }},
      {"gitlab_url",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "GitLab URL.",
           .state_func =
               [](const cty::Value& v) {
                 return NormalizeGitlabUrl(v.IsNull() || !v.IsKnown() ? "" : v.AsString());
               },
       }},
      {"parameter_group_name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the DevOps Runner parameter group to associate.",
       }},
      {"token",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .sensitive = true,
           .description = "GitLab Runner token.",
           .diff_suppress =
               [](std::string_view, std::string_view old_value, std::string_view new_value,
                  const schema::ResourceData&) {
                 return TokenKey(old_value) == TokenKey(new_value);
               },
           .validate_diag_func = ValidateToken,
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a DevOps Runner registration resource.",
      .create = WithClient(createRunnerRegistration),
      .read = WithClient(readRunnerRegistration),
      .update = WithClient(updateRunnerRegistration),
      .del = WithClient(deleteRunnerRegistration),
      .importer = schema::Importer{.state = Import},
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

schema::Diagnostics createRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                             const Runner& client) {
  // A registration an earlier apply made but could not record is taken, not made again.
  auto earlier = FindOwn(ctx, d, client);
  if (!earlier) return schema::ErrorDiag(earlier.error());
  schema::Diagnostics diags;
  if (*earlier) {
    d.SetId(**earlier);
    diags.AddWarning(fmt::format("took the registration {} of the DevOps Runner {}", **earlier,
                                 d.GetString("runner_name")),
                     "A registration to this GitLab URL with this parameter group and token "
                     "existed already (an earlier apply made it but could not record it); it is "
                     "recorded instead of registering the runner again.");
    if (auto w = waitUntilRunnerRunning(ctx, d, client); !w) {
      diags.AddError(kWaitMessage + w.error());
      return diags;
    }
    diags += readRunnerRegistration(ctx, d, client);
    return diags;
  }

  const auto input = expandRegisterRunnerInput(d);
  if (auto out = client.RegisterRunner(ctx, &input); !out) {
    return ApiErrorDiag(out.error(),
                        "failed to register the DevOps Runner to a GitLab instance: {}");
  }
  if (auto w = waitUntilRunnerRunning(ctx, d, client); !w) {
    // Recorded when it can be told apart, so that Terraform replaces it rather than losing it;
    // otherwise the next apply finds it before registering.
    if (auto own = FindOwn(ctx, d, client); own && *own) d.SetId(**own);
    return schema::ErrorDiag(kWaitMessage + w.error());
  }
  auto own = FindOwn(ctx, d, client);
  if (!own) return schema::ErrorDiag(own.error());
  if (!*own) {
    return schema::ErrorDiag(fmt::format(
        "{}the DevOps Runner {} lists no registration to {} with the parameter group {}",
        kListMessage, d.GetString("runner_name"), d.GetString("gitlab_url"),
        schema::Quote(d.GetString("parameter_group_name"))));
  }
  d.SetId(**own);
  return readRunnerRegistration(ctx, d, client);
}

schema::Diagnostics readRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                           const Runner& client) {
  const auto get = expandGetRunnerInput(d);
  auto runner = client.GetRunner(ctx, &get);
  if (!runner) {
    if (HasApiCode(runner.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(runner.error(), "failed to read a DevOps Runner: {}");
  }
  if (auto r = flattenRunnerName(d, *runner); !r) return schema::ErrorDiag(r.error());
  if (d.Id().empty()) return {};
  const auto list = expandListRunnerRegistrationsInput(d);
  auto regs = client.ListRunnerRegistrations(ctx, &list);
  if (!regs) return schema::ErrorDiag(kListMessage + regs.error().message());
  if (auto r = flatten(d, *regs); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics updateRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                             const Runner& client) {
  if (d.HasChange("parameter_group_name")) {
    const auto input = expandUpdateRunnerRegistrationInput(d);
    if (auto out = client.UpdateRunnerRegistration(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed to update a DevOps Runner registration: {}");
    }
    if (auto w = waitUntilRunnerRunning(ctx, d, client); !w) {
      return schema::ErrorDiag(kWaitMessage + w.error());
    }
  }
  return readRunnerRegistration(ctx, d, client);
}

schema::Diagnostics deleteRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                             const Runner& client) {
  const auto input = expandUnregisterRunnerInput(d);
  if (auto out = client.UnregisterRunner(ctx, &input); !out) {
    return ApiErrorDiag(out.error(),
                        "failed to unregister the DevOps runner from a GitLab instance: {}");
  }
  if (auto w = waitUntilRunnerRunning(ctx, d, client); !w) {
    return schema::ErrorDiag(kWaitMessage + w.error());
  }
  d.SetId("");
  return {};
}

std::expected<std::vector<std::string>, std::string> validateRunnerRegistrationImportString(
    std::string_view id) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = id.find('_', start);
    parts.emplace_back(id.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const char* reason = parts.size() < 2   ? "invalid parts"
                       : parts[0].empty() ? "runner_name must be required"
                       : parts[1].empty() ? "id must be required"
                                          : nullptr;
  if (reason != nullptr) {
    return std::unexpected(fmt::format(
        "unexpected format of import string ({}), expected RUNNERNAME_REGISTRATIONID: {}",
        schema::Quote(id), reason));
  }
  return parts;
}

std::expected<void, std::string> populateRunnerRegistrationFromImport(
    schema::ResourceData& d, const std::vector<std::string>& parts) {
  if (auto r = d.Set("runner_name", parts[0]); !r) return r;
  d.SetId(parts[1]);
  return {};
}

sdk::devopsrunner::GetRunnerInput expandGetRunnerInput(const schema::ResourceData& d) {
  return {.RunnerName = d.GetString("runner_name")};
}

sdk::devopsrunner::ListRunnerRegistrationsInput expandListRunnerRegistrationsInput(
    const schema::ResourceData& d) {
  return {.RunnerName = d.GetString("runner_name")};
}

// The URL goes out as configured; the default Docker image, extra hosts and privileged flag of
// the request are never set.
sdk::devopsrunner::RegisterRunnerInput expandRegisterRunnerInput(const schema::ResourceData& d) {
  sdk::devopsrunner::RegisterRunnerInput in;
  in.AuthenticationToken = d.GetString("token");
  // Reads see the URL as configured, before the state function adds its "/".
  in.GitlabUrl = d.GetString("gitlab_url");
  in.RunnerName = d.GetString("runner_name");
  in.ParameterGroupName = d.GetString("parameter_group_name");
  return in;
}

sdk::devopsrunner::UpdateRunnerRegistrationInput expandUpdateRunnerRegistrationInput(
    const schema::ResourceData& d) {
  return {.ParameterGroupName = d.GetString("parameter_group_name"),
          .RegistrationId = d.Id(),
          .RunnerName = d.GetString("runner_name")};
}

sdk::devopsrunner::UnregisterRunnerInput expandUnregisterRunnerInput(
    const schema::ResourceData& d) {
  return {.RegistrationId = d.Id(),
          .RunnerName = d.GetString("runner_name"),
          .DisableTokenRevocation = true};
}

std::string NormalizeGitlabUrl(std::string_view url) {
  std::string out(url);
  if (!out.ends_with('/')) out += '/';
  return out;
}

std::string_view TokenKey(std::string_view token) {
  return token.size() >= 15 ? token.substr(5, 9) : token;
}

schema::Diagnostics ValidateToken(const cty::Value& value, const cty::Path&) {
  if (value.IsNull() || !value.IsKnown() || !value.type().IsPrimitive()) return {};
  if (value.AsString().starts_with(kTokenPrefix)) return {};
  return schema::Diagnostic::Error(
      "wrong value", fmt::format("the token does not start with the prefix \"{}\" that GitLab "
                                 "gives to runner authentication tokens",
                                 kTokenPrefix));
}

std::vector<sdk::devopsrunner::Registrations> Matching(
    const schema::ResourceData& d, const sdk::devopsrunner::ListRunnerRegistrationsOutput& out) {
  const std::string url = NormalizeGitlabUrl(d.GetString("gitlab_url"));
  const std::string group = d.GetString("parameter_group_name");
  const std::string token = d.GetString("token");
  std::vector<sdk::devopsrunner::Registrations> found;
  for (const auto& reg :
       out.Registrations.value_or(std::vector<sdk::devopsrunner::Registrations>{})) {
    if (!reg.RegistrationId || reg.RegistrationId->empty()) continue;
    if (NormalizeGitlabUrl(reg.GitlabUrl.value_or("")) != url) continue;
    if (reg.ParameterGroupName.value_or("") != group) continue;
    if (reg.Token && TokenKey(*reg.Token) != TokenKey(token)) continue;
    found.push_back(reg);
  }
  return found;
}

std::expected<void, std::string> flattenRunnerName(schema::ResourceData& d,
                                                   const sdk::devopsrunner::GetRunnerOutput& out) {
  if (!out.Runner) {
    d.SetId("");
    return {};
  }
  if (out.Runner->RunnerName.value_or("") != d.GetString("runner_name")) {
    return std::unexpected(
        "unable to find the DevOps Runner within: " +
        sdk::shape::SourceNotation(sdk::devopsrunner::Runner::kShape, &*out.Runner, schema::Quote));
  }
  return d.Set("runner_name", *out.Runner->RunnerName);
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::devopsrunner::ListRunnerRegistrationsOutput& out) {
  if (!out.Registrations) {
    return std::unexpected(std::string(kListMessage) + "the answer holds no registrations");
  }
  const sdk::devopsrunner::Registrations* own = nullptr;
  for (const auto& reg : *out.Registrations) {
    if (reg.RegistrationId == d.Id()) own = &reg;
  }
  // Gone from the runner's list: Terraform plans it again.
  if (own == nullptr) {
    d.SetId("");
    return {};
  }
  if (auto r = d.Set("gitlab_url", NormalizeGitlabUrl(own->GitlabUrl.value_or(""))); !r) return r;
  if (auto r = d.Set("parameter_group_name", own->ParameterGroupName.value_or("")); !r) return r;
  // The service reports only a part of the token: a stored token it matches stays as it is.
  const std::string stored = d.GetString("token");
  if (!own->Token || (!stored.empty() && TokenKey(*own->Token) == TokenKey(stored))) return {};
  return d.Set("token", *own->Token);
}

std::expected<void, std::string> waitUntilRunnerRunning(const Context& ctx,
                                                        const schema::ResourceData& d,
                                                        const Runner& client) {
  return devopsrunner::WaitUntilRunning(ctx, client, d.GetString("runner_name"));
}

}  // namespace skelvane::provider::devopsrunnerregistration
