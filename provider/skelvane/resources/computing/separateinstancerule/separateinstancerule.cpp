#include "provider/skelvane/resources/computing/separateinstancerule/separateinstancerule.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/members/members.h"
#include "provider/skelvane/internal/settlepause/settlepause.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/separateinstancerules.h"

namespace skelvane::provider::separateinstancerule {

std::chrono::milliseconds createPause = std::chrono::seconds(5);

namespace {

using schema::ValueType;

// The rule's name and each instance name: both checks run, so a value can fail both.
schema::ValidateFunc NameCheck() {
  return schema::All({
      schema::StringLenBetween(1, 15),
      schema::StringMatch("^[0-9a-zA-Z]+$", "Enter the name within 1-15 characters [0-9a-zA-Z]."),
  });
}

std::vector<std::string> Strings(const cty::Value& v) {
  std::vector<std::string> out;
  if (v.IsNull() || !v.IsKnown()) return out;
  for (const cty::Value& e : v.Elements()) out.emplace_back(e.AsString());
  return out;
}

// The members the cloud lists for the rule now, named as `by_unique_id` picks; nullopt when the
// answer does not list the rule.
sdk::Result<std::optional<std::vector<std::string>>> Held(const Context& ctx,
                                                          const schema::ResourceData& d,
                                                          const Computing& client,
                                                          bool by_unique_id) {
  sdk::computing::UlmixDescribeSeparateInstanceRulesInput input;
  input.SeparateInstanceRuleName = std::vector<std::string>{d.Id()};
  auto out = client.UlmixDescribeSeparateInstanceRules(ctx, &input);
  if (!out) return std::unexpected(out.error());
  const sdk::computing::SeparateInstanceRulesInfo* rule = nullptr;
  if (out->SeparateInstanceRulesInfo) {
    for (const auto& r : *out->SeparateInstanceRulesInfo) {
      if (r.SeparateInstanceRuleName.value_or("") == d.Id()) rule = &r;
    }
  }
  if (rule == nullptr) return std::nullopt;
  std::vector<std::string> held;
  for (const auto& i : rule->InstancesSet.value_or(
           std::vector<sdk::computing::InstancesSetOfUlmixDescribeSeparateInstanceRules>{})) {
    held.push_back((by_unique_id ? i.InstanceUniqueId : i.InstanceId).value_or(""));
  }
  return held;
}

// Moves the members of one instance attribute to the configured ones: deregisters what the
// cloud holds and the configuration leaves out, then registers the rest, each call carrying the
// list in the member that `by_unique_id` picks. The cloud's list is the guide, not the prior
// state (members::Reconcile). An attribute neither configured nor changed names no member.
schema::Diagnostics ChangeInstances(const Context& ctx, schema::ResourceData& d,
                                    const Computing& client, std::string_view key,
                                    bool by_unique_id) {
  const std::vector<std::string> wanted = Strings(d.Get(key));
  if (wanted.empty() && !d.HasChange(key)) return {};
  auto held = Held(ctx, d, client, by_unique_id);
  if (!held) return ApiErrorDiag(held.error(), "failed reading: {}");
  // The calls are worked out from this answer: one that does not list the rule is no proof of
  // an empty list.
  if (!*held) {
    return schema::ErrorDiag("failed reading: the answer lists no separate instance rule " +
                             schema::Quote(d.Id()));
  }
  auto calls = members::Reconcile(wanted, **held);
  if (!calls.deregister.empty()) {
    sdk::computing::UlmixDeregisterInstancesFromSeparateInstanceRuleInput in;
    in.SeparateInstanceRuleName = d.Id();
    (by_unique_id ? in.InstanceUniqueId : in.InstanceId) = std::move(calls.deregister);
    if (auto out = client.UlmixDeregisterInstancesFromSeparateInstanceRule(ctx, &in); !out) {
      return ApiErrorDiag(out.error(),
                          "failed deregistering instances with separate instance rule: {}");
    }
  }
  if (!calls.register_.empty()) {
    sdk::computing::UlmixRegisterInstancesWithSeparateInstanceRuleInput in;
    in.SeparateInstanceRuleName = d.Id();
    (by_unique_id ? in.InstanceUniqueId : in.InstanceId) = std::move(calls.register_);
    if (auto out = client.UlmixRegisterInstancesWithSeparateInstanceRule(ctx, &in); !out) {
      return ApiErrorDiag(out.error(),
                          "failed registering instances with separate instance rule: {}");
    }
  }
  return {};
}

// Whether the members the cloud lists are other than the planned ones, in the attribute that
// names them (neither: nothing is claimed); a rule gone is the refresh's to tell.
std::expected<bool, std::string> MembersDiffer(const Context& ctx, const schema::ResourceData& d,
                                               const Computing& client) {
  for (const bool by_unique_id : {false, true}) {
    const std::vector<std::string> wanted =
        Strings(d.Get(by_unique_id ? "instance_unique_id" : "instance_id"));
    if (wanted.empty()) continue;
    auto held = Held(ctx, d, client, by_unique_id);
    if (!held) return std::unexpected("failed reading: " + held.error().message());
    return *held && members::Differ(wanted, **held);
  }
  return false;
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The separate instance rule name.",
           .validate_func = NameCheck(),
       }},
      {"instance_id",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "The instance name.",
           .elem = std::make_shared<const schema::Schema>(schema::Schema{
               .type = ValueType::kString,
               .validate_func = NameCheck(),
           }),
           .conflicts_with = {"instance_unique_id"},
           // The cloud may carry a server's rename into the list or take the server out of
           // it: once a rename is known, a call starts from a read of what the cloud holds.
           .neighbour = neighbours::kServer.Kept(),
       }},
      {"instance_unique_id",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "The unique ID of instance.",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
           .conflicts_with = {"instance_id"},
           .neighbour = neighbours::kServerUniqueId.Named(),
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The availability zone.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The separate instance rule description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a separate instance rule resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .id_attribute = "name",
      .member_attributes = {"instance_id", "instance_unique_id"},
      .members_differ = MembersWithClient(MembersDiffer),
  };
}

// The name is the ID, known before the call: when the answer is lost the rule may exist, so the
// name is kept and Terraform taints the resource instead of losing the rule.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = expandUlmixCreateSeparateInstanceRuleInput(d);
  const std::string& name = *input.SeparateInstanceRuleName;
  if (auto out = client.UlmixCreateSeparateInstanceRule(ctx, &input); !out) {
    return CreateErrorDiag(d, name, out.error(), "failed creating SeparateInstanceRule: {}");
  }
  d.SetId(name);
  // The cloud lists a new rule only after a moment; a stop ends the pause, and the read after it.
  settlepause::Sleep(ctx, createPause);
  return read(ctx, d, client);
}

// A describe error, whatever its code, is reported: only an empty rule list means gone.
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::UlmixDescribeSeparateInstanceRulesInput input;
  input.SeparateInstanceRuleName = std::vector<std::string>{d.Id()};
  auto out = client.UlmixDescribeSeparateInstanceRules(ctx, &input);
  if (!out) return ApiErrorDiag(out.error(), "failed reading: {}");
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// The description first, then the name (later calls address the rule by its new name), then the
// members; the first failure ends the update with the earlier steps applied.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.HasChange("description")) {
    const auto input = expandUlmixUpdateSeparateInstanceRuleInputForDescription(d);
    if (auto out = client.UlmixUpdateSeparateInstanceRule(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating separate instance rule description: {}");
    }
  }
  if (d.HasChange("name")) {
    const auto input = expandUlmixUpdateSeparateInstanceRuleInputForName(d);
    if (auto out = client.UlmixUpdateSeparateInstanceRule(ctx, &input); !out) {
      return RenameErrorDiag(d, out.error(), "failed updating separate instance rule name {}");
    }
    d.SetId(*input.SeparateInstanceRuleNameUpdate);
  }
  if (auto diags = ChangeInstances(ctx, d, client, "instance_id", false); !diags.empty()) {
    return diags;
  }
  if (auto diags = ChangeInstances(ctx, d, client, "instance_unique_id", true); !diags.empty()) {
    return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::UlmixDeleteSeparateInstanceRuleInput input;
  input.SeparateInstanceRuleName = d.Id();
  if (auto out = client.UlmixDeleteSeparateInstanceRule(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  d.SetId("");
  return {};
}

// The description always goes out, empty when unset; an empty instance set sends no member.
sdk::computing::UlmixCreateSeparateInstanceRuleInput expandUlmixCreateSeparateInstanceRuleInput(
    const schema::ResourceData& d) {
  sdk::computing::UlmixCreateSeparateInstanceRuleInput in;
  in.SeparateInstanceRuleName = d.GetString("name");
  in.SeparateInstanceRuleDescription = d.GetString("description");
  if (auto ids = d.GetStringList("instance_id"); !ids.empty()) in.InstanceId = std::move(ids);
  if (auto ids = d.GetStringList("instance_unique_id"); !ids.empty()) {
    in.InstanceUniqueId = std::move(ids);
  }
  in.Placement.emplace().AvailabilityZone = d.GetString("availability_zone");
  return in;
}

sdk::computing::UlmixUpdateSeparateInstanceRuleInput
expandUlmixUpdateSeparateInstanceRuleInputForName(const schema::ResourceData& d) {
  sdk::computing::UlmixUpdateSeparateInstanceRuleInput in;
  in.SeparateInstanceRuleName = d.Id();
  in.SeparateInstanceRuleNameUpdate = d.GetString("name");
  return in;
}

// A removed description is sent as an empty value, which clears it.
sdk::computing::UlmixUpdateSeparateInstanceRuleInput
expandUlmixUpdateSeparateInstanceRuleInputForDescription(const schema::ResourceData& d) {
  sdk::computing::UlmixUpdateSeparateInstanceRuleInput in;
  in.SeparateInstanceRuleName = d.Id();
  in.SeparateInstanceRuleDescriptionUpdate = d.GetString("description");
  return in;
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::UlmixDescribeSeparateInstanceRulesOutput* out) {
  if (out == nullptr ||
      (out->SeparateInstanceRulesInfo && out->SeparateInstanceRulesInfo->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the rule.
  if (!out->SeparateInstanceRulesInfo) {
    return std::unexpected("failed reading: the answer holds no separateInstanceRulesInfo element");
  }
  const auto& rule = out->SeparateInstanceRulesInfo->front();
  if (auto r = d.Set("name", rule.SeparateInstanceRuleName.value_or("")); !r) return r;
  if (auto r = d.Set("description", rule.SeparateInstanceRuleDescription.value_or("")); !r) {
    return r;
  }
  if (auto r = d.Set("availability_zone", rule.AvailabilityZone.value_or("")); !r) return r;
  // The members go back to the attribute that holds them; after an import neither does, and
  // the instance names are the ones a user writes.
  const bool by_unique_id = !d.GetStringList("instance_unique_id").empty();
  const char* key = by_unique_id ? "instance_unique_id" : "instance_id";
  std::vector<std::string> members;
  if (rule.InstancesSet) {
    for (const auto& i : *rule.InstancesSet) {
      members.push_back((by_unique_id ? i.InstanceUniqueId : i.InstanceId).value_or(""));
    }
  }
  // Members all removed outside Terraform: the emptied set plans their registration again. A
  // rule that never had any keeps its attribute unset.
  if (members.empty() && d.GetStringList(key).empty()) return {};
  return d.Set(key, members);
}

std::pair<std::vector<std::string>, std::vector<std::string>> instanceChangeList(
    const std::vector<std::string>& old_set, const std::vector<std::string>& new_set) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const auto& o : old_set) {
    if (std::ranges::find(new_set, o) == new_set.end()) out.first.push_back(o);
  }
  for (const auto& n : new_set) {
    if (std::ranges::find(old_set, n) == old_set.end()) out.second.push_back(n);
  }
  return out;
}

}  // namespace skelvane::provider::separateinstancerule
