/*
 * Manages a DevOps backup rule through create, read, update and delete callbacks that New hands to
 * the provider framework. The resource ID is the rule's name, and every request after the create
 * finds the rule by it. Create runs on into update and update into read, so all three finish in
 * flatten, which writes the cloud's answer into the attributes. The ID must therefore be right
 * before each next step: create takes it from the answer, and update moves it to the new name once
 * the request has succeeded.
 */
#include "provider/skelvane/resources/devops/devopsbackuprule/devopsbackuprule.h"

#include <chrono>
#include <string>
#include <string_view>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/resources/devops/devops_common.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/backups.h"

namespace skelvane::provider::devopsbackuprule {
namespace {

using schema::ValueType;

// Passed to ReadInto, which on this code clears the ID without an error; any other failure of the
// read is reported.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.BackupRule";

}  // namespace

// A changed name carries no force_new and so reaches updateBackupRule, while a changed instance_id
// replaces the rule, which is why the update request has no instance member. backup_time is
// computed only: no request sends it and flatten alone fills it.
schema::SchemaMap newSchema() {
  return {
      {"name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the DevOps backup rule.",
           .validate_func = devops::NameCheck(63),
       }},
      {"instance_id",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The name of the DevOps instance.",
           .validate_func = devops::NameCheck(30),
           .neighbour = neighbours::kDevOpsInstance.Named(),
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Description of the DevOps backup rule.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"backup_time",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "Cron expression for backup time.",
       }},
  };
}

// Passthrough import is enough because the read needs nothing but the ID, and flatten fills all
// four attributes from the answer.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a DevOps backup rule resource.",
      .create = WithClient(createBackupRule),
      .read = WithClient(readBackupRule),
      .update = WithClient(updateBackupRule),
      .del = WithClient(deleteBackupRule),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .id_attribute = "name",
  };
}

// The name is chosen before the call: when the answer is lost the rule may exist, so the name is
// kept and Terraform taints the resource instead of losing the rule.
schema::Diagnostics createBackupRule(const Context& ctx, schema::ResourceData& d,
                                     const DevOps& client) {
  const auto input = expandCreateBackupRuleInput(d);
  const auto out = client.CreateBackupRule(ctx, &input);
  // Points into out, so it is valid only while out lives. It is null both for a failed call and
  // for an answer without its rule; TakeCreated tells them apart by testing out first.
  const auto* key = out && out->BackupRule ? &out->BackupRule->BackupRuleName : nullptr;
  if (auto diags = devops::TakeCreated(d, *input.BackupRuleName, out, key, "a DevOps backup rule",
                                       "backup rule");
      !diags.empty()) {
    // The ID may already be set here: TakeCreated keeps the chosen name when the answer holds no
    // rule or no name.
    return diags;
  }
  // Relies on the ID TakeCreated has just set, since the update request is keyed by it. The read
  // at its end brings in backup_time.
  return updateBackupRule(ctx, d, client);
}

schema::Diagnostics readBackupRule(const Context& ctx, schema::ResourceData& d,
                                   const DevOps& client) {
  sdk::devops::GetBackupRuleInput input;
  input.BackupRuleName = d.Id();
  return devops::ReadInto(d, client.GetBackupRule(ctx, &input), kNotFound,
                          "failed to read a DevOps backup rule: ", flatten);
}

// Also runs for a new rule: its name counts as changed, so the description goes out once more.
schema::Diagnostics updateBackupRule(const Context& ctx, schema::ResourceData& d,
                                     const DevOps& client) {
  if (d.HasChanges("name", "description")) {
    const auto input = expandUpdateBackupRuleInput(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] { return StatusOf(client.UpdateBackupRule(ctx, &input)); };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(send)); !out) {
      return RenameErrorDiag(d, out.error(), "failed to update a DevOps backup rule: {}");
    }
  }
  // Has to stand between the request and the read. Renaming "nightly" to "weekly" sends
  // BackupRuleName "nightly" with ChangedBackupRuleName "weekly"; only then does the ID become
  // "weekly", which the read asks for and flatten compares with the answer.
  if (d.HasChange("name")) d.SetId(d.GetString("name"));
  return readBackupRule(ctx, d, client);
}

schema::Diagnostics deleteBackupRule(const Context& ctx, schema::ResourceData& d,
                                     const DevOps& client) {
  sdk::devops::DeleteBackupRuleInput input;
  input.BackupRuleName = d.Id();
  if (auto out = client.DeleteBackupRule(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed to delete a DevOps backup rule: {}");
  }
  // Reached only when the call succeeded; a failure returns above without this line clearing the
  // ID.
  d.SetId("");
  return {};
}

// Every member from an attribute is present; an unset description goes out empty.
sdk::devops::CreateBackupRuleInput expandCreateBackupRuleInput(const schema::ResourceData& d) {
  sdk::devops::CreateBackupRuleInput in;
  in.BackupRuleName = d.GetString("name");
  in.InstanceId = d.GetString("instance_id");
  in.Description = d.GetString("description");
  return in;
}

// Keyed by the current name (the ID); the planned name is the changed one.
sdk::devops::UpdateBackupRuleInput expandUpdateBackupRuleInput(const schema::ResourceData& d) {
  sdk::devops::UpdateBackupRuleInput in;
  in.BackupRuleName = d.Id();
  // Filled even when only the description changed; it then equals BackupRuleName. In the same way
  // a pure rename sends the unchanged description along.
  in.ChangedBackupRuleName = d.GetString("name");
  in.Description = d.GetString("description");
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devops::GetBackupRuleOutput* out) {
  // Clearing the ID without an error marks the rule as gone, the same result ReadInto gives for
  // the not-found code.
  if (out == nullptr || !out->BackupRule) {
    d.SetId("");
    return {};
  }
  const auto& rule = *out->BackupRule;
  // An answer for another rule must not overwrite this one's attributes, so the check comes before
  // the first Set. A missing name counts as empty and fails against any non-empty ID.
  if (rule.BackupRuleName.value_or("") != d.Id()) {
    return std::unexpected(
        "unable to find the DevOps backup rule within: " +
        sdk::shape::SourceNotation(sdk::devops::BackupRule::kShape, &rule, schema::Quote));
  }
  // Members the answer lacks are written as empty strings, replacing older values. The first Set
  // that fails ends the function, with the attributes before it already written.
  if (auto r = d.Set("name", rule.BackupRuleName.value_or("")); !r) return r;
  if (auto r = d.Set("instance_id", rule.InstanceId.value_or("")); !r) return r;
  if (auto r = d.Set("description", rule.Description.value_or("")); !r) return r;
  return d.Set("backup_time", rule.BackupTime.value_or(""));
}

}  // namespace skelvane::provider::devopsbackuprule
