#include "provider/skelvane/resources/devops/devopsrunnerregistration/devopsrunnerregistration.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/devops_runner.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/mutexkv/mutexkv.h"
#include "provider/skelvane/validator/validator.h"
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

using Registration = sdk::devopsrunner::Registrations;
using Registrations = sdk::devopsrunner::ListRunnerRegistrationsOutput;

// The creates of one runner's registrations take turns (in this process), each until the runner
// runs again after its call: the runner takes one change at a time, and a create's listing before
// its call then holds the registrations of the creates before it.
mutexkv::MutexKV& RegisterLocks() {
  static mutexkv::MutexKV table;
  return table;
}

// What a registration shows of its token, and what a create sends of it: the part the service
// reports (TokenKey), by its digest.
std::string TokenShown(std::string_view token) {
  return SecretDigest(TokenKey(token));
}

// The settings a registration must agree with to be a create's: the URL (as the service keeps it,
// with its "/"), the parameter group and the token.
constexpr Agreed<Registration> kRegistrationAgreed[] = {
    {.key = "gitlab_url",
     .shown = [](const Registration& r) { return NormalizeGitlabUrl(r.GitlabUrl.value_or("")); },
     .sent =
         [](const schema::ResourceData& d) {
           return NormalizeGitlabUrl(d.GetString("gitlab_url"));
         }},
    {.key = "parameter_group_name", .shown = &Text<&Registration::ParameterGroupName>},
    {.key = "token",
     .shown = [](const Registration& r) { return TokenShown(r.Token.value_or("")); },
     .sent = [](const schema::ResourceData& d) { return TokenShown(d.GetString("token")); }},
};

schema::Diagnostics Registered(const Context& ctx, schema::ResourceData& d, const Runner& client,
                               const ListedCreate& create, const std::vector<Candidate>& before);

// The registrations of one runner, as the create path reads them. The service chooses the
// registration ID and the register answer carries none, and a registration has no name: nothing
// but the ID proves a registration a lost create's own, so such a create keeps nothing and names
// the registrations new since its listing before the call that agree with it, each with its import
// ID (the runner's name, "_" and the ID). After a success answer the call's registration is among
// those, and only the one such registration is it (Registered).
const ListedKind<Runner, Registrations, Registration, sdk::devopsrunner::RegisterRunnerOutput>
    kRegistrations{
        .type = "skelvane_devops_runner_registration",
        .noun = "DevOps Runner registration",
        .list = [](const Context& ctx, const Runner& client, std::string_view,
                   const schema::ResourceData* d) -> sdk::Result<Registrations> {
          if (d == nullptr) {
            return std::unexpected(sdk::errors::New("a registration is listed by its runner"));
          }
          const auto input = expandListRunnerRegistrationsInput(*d);
          auto out = client.ListRunnerRegistrations(ctx, &input);
          if (!out) return std::unexpected(out.error());
          // A runner with no registration yet may answer without its list.
          if (!out->Registrations) out->Registrations.emplace();
          return std::move(*out);
        },
        .records = Path<&Registrations::Registrations>,
        .id = &Text<&Registration::RegistrationId>,
        .agreed = kRegistrationAgreed,
        .import_id =
            [](const Registration& r, const schema::ResourceData* d) {
              if (d == nullptr) return std::string();
              return d->GetString("runner_name") + "_" + r.RegistrationId.value_or("");
            },
        .failed = "failed to register the DevOps Runner to a GitLab instance",
        .scope = [](const schema::ResourceData& d) { return d.GetString("runner_name"); },
        .described =
            [](const schema::ResourceData& d) {
              return fmt::format(
                  "a registration of the DevOps Runner {} to {} with the parameter group {}",
                  d.GetString("runner_name"), d.GetString("gitlab_url"),
                  schema::Quote(d.GetString("parameter_group_name")));
            },
        .taken = &Registered,
    };

// The end of a register call that the service took. The runner is waited for until it runs
// again; then its listing (new since `before`, which holds the IDs the run's creates were
// answered with, and agreeing with every setting sent) holds the registration the call made, and
// when it holds only one, that one is it. A wait that a stop or its deadline cut still lists
// (the listing outlasts the call) and records the one it finds (Terraform keeps it tainted). Where
// it finds none or several (another configuration registered alike meanwhile), nothing proves
// which is the call's: the state keeps none, and the error names them.
schema::Diagnostics Registered(const Context& ctx, schema::ResourceData& d, const Runner& client,
                               const ListedCreate& create, const std::vector<Candidate>& before) {
  const auto waited = waitUntilRunnerRunning(ctx, d, client);
  const auto listed = kRegistrations.Listed(ctx.Outlasting(), client, "", &d);
  std::vector<std::string> made;
  for (const Candidate& c : listed ? *listed : std::vector<Candidate>{}) {
    const bool known =
        std::ranges::any_of(before, [&](const Candidate& b) { return b.id == c.id; });
    if (!c.id.empty() && !known && create.Agrees(c)) made.push_back(c.id);
  }
  if (listed && made.size() == 1) {
    create.Claim(made.front());
    if (waited) {
      d.SetId(made.front());
      return {};
    }
    return schema::FailCreate(d, schema::CreateOutcome::kMayExist, made.front(),
                              schema::ErrorDiag(kWaitMessage + waited.error()));
  }
  std::string summary;
  if (!waited) {
    summary = kWaitMessage + waited.error();
  } else if (!listed) {
    summary = kListMessage + listed.error().message();
  } else {
    summary = fmt::format(
        "{}the DevOps Runner {} lists {} new registration{} to {} with the "
        "parameter group {} and the token sent",
        kListMessage, d.GetString("runner_name"), made.empty() ? "no" : "several",
        made.empty() ? "" : "s", d.GetString("gitlab_url"),
        schema::Quote(d.GetString("parameter_group_name")));
  }
  return create.Unclaimed(ctx, d, before, schema::ErrorDiag(summary));
}

// The runner that holds this registration now, when its runner no longer answers to the stored
// name: a runner renamed after the registration was recorded takes it along (with
// create_before_destroy a deposed copy is removed after such a rename). The runner whose list
// holds this ID with this URL, group and token; nullopt when none does (the runner went, and its
// registrations with it).
std::expected<std::optional<std::string>, std::string> RunnerHoldingIt(
    const Context& ctx, const schema::ResourceData& d, const Runner& client) {
  const sdk::devopsrunner::ListRunnersInput input;
  auto runners = client.ListRunners(ctx, &input);
  if (!runners)
    return std::unexpected("failed to read a list of DevOps Runners: " + runners.error().message());
  std::vector<std::string> holders;
  for (const auto& runner : runners->Runners.value_or(std::vector<sdk::devopsrunner::Runners>{})) {
    const std::string name = runner.RunnerName.value_or("");
    if (name.empty() || name == d.GetString("runner_name")) continue;
    const sdk::devopsrunner::ListRunnerRegistrationsInput list{.RunnerName = name};
    auto regs = client.ListRunnerRegistrations(ctx, &list);
    if (!regs) return std::unexpected(kListMessage + regs.error().message());
    for (const auto& reg : Matching(d, *regs)) {
      if (reg.RegistrationId == d.Id()) holders.push_back(name);
    }
  }
  if (holders.empty()) return std::nullopt;
  if (holders.size() > 1) {
    return std::unexpected(fmt::format(
        "the DevOps Runner {} is gone and the runners {} each hold a registration {} to {}",
        d.GetString("runner_name"), fmt::join(holders, ", "), d.Id(), d.GetString("gitlab_url")));
  }
  return holders.front();
}

// Runs `call`, a request under the stored runner name; when that runner is not found, follows the
// registration to the runner that holds it now and runs `call` again. nullopt when no runner holds
// it: it went with its runner.
template <class Call>
auto UnderItsRunner(const Context& ctx, schema::ResourceData& d, const Runner& client, Call call)
    -> std::expected<std::optional<decltype(call())>, std::string> {
  auto out = call();
  if (out || !HasApiCode(out.error(), kNotFound)) return out;
  auto holder = RunnerHoldingIt(ctx, d, client);
  if (!holder) return std::unexpected(holder.error());
  if (!*holder) return std::nullopt;
  if (auto r = d.Set("runner_name", **holder); !r) return std::unexpected(r.error());
  return call();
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
           .neighbour = neighbours::kDevOpsRunner.Named(),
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
           .neighbour = neighbours::kDevOpsRunnerParameterGroup.Named(),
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

// The register answer carries no registration ID: the one create path of the listed kinds
// (kRegistrations) lists the runner's registrations before the call and settles which one it made.
// A lost answer keeps nothing in the state and names the registrations that may be its.
schema::Diagnostics createRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                             const Runner& client, RunListings& run) {
  const mutexkv::KeyLocks held = RegisterLocks().LockOne(d.GetString("runner_name"));
  const auto input = expandRegisterRunnerInput(d);
  if (auto diags = Listing(kRegistrations, d, client, run)
                       .Create(ctx, d, [&] { return client.RegisterRunner(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  return readRunnerRegistration(ctx, d, client);
}

schema::Diagnostics readRunnerRegistration(const Context& ctx, schema::ResourceData& d,
                                           const Runner& client) {
  auto followed = UnderItsRunner(ctx, d, client, [&] {
    const auto get = expandGetRunnerInput(d);
    return client.GetRunner(ctx, &get);
  });
  if (!followed) return schema::ErrorDiag(followed.error());
  if (!*followed || (!**followed && HasApiCode((**followed).error(), kNotFound))) {
    d.SetId("");
    return {};
  }
  const auto& runner = **followed;
  if (!runner) return ApiErrorDiag(runner.error(), "failed to read a DevOps Runner: {}");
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
  // A runner that went took its registrations along.
  auto followed = UnderItsRunner(ctx, d, client, [&] {
    const auto input = expandUnregisterRunnerInput(d);
    return client.UnregisterRunner(ctx, &input);
  });
  if (!followed) return schema::ErrorDiag(followed.error());
  if (!*followed) {
    d.SetId("");
    return {};
  }
  if (const auto& out = **followed; !out) {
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
  const std::vector<std::string_view> split = validator::ImportStringParts(id);
  std::vector<std::string> parts(split.begin(), split.end());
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
  // An answer without its list holds no registration, but only a present list tells that this
  // one is gone: the state stays as it is.
  if (!out.Registrations) return {};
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
  return devopsrunners::WaitUntilRunning(ctx, client, d.GetString("runner_name"));
}

}  // namespace skelvane::provider::devopsrunnerregistration
