#include "provider/skelvane/resources/computing/securitygroup/securitygroup.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/retry.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_securitygroups.h"
#include "sdk/service/computing/types/securitygroups.h"

namespace skelvane::provider::securitygroup {
namespace {

using schema::ValueType;

// The code the cloud answers with when the group is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.SecurityGroup";
// A group that instances or other objects still use cannot be deleted yet.
constexpr std::string_view kInUse = "Client.Inoperable.SecurityGroup.InUse";
// A revoke of rules that are already gone.
constexpr std::string_view kRulesGone = "Client.InvalidParameterNotFound.SecurityGroupIngress";
constexpr std::string_view kWaitApplied = "failed wait until securityGroup applied: {}";

sdk::computing::DescribeSecurityGroupsInput DescribeInput(const schema::ResourceData& d) {
  sdk::computing::DescribeSecurityGroupsInput in;
  in.GroupName = std::vector<std::string>{d.Id()};
  return in;
}

// Waits until the cloud has applied the last change to the group named by the ID, for as long
// as the callback has left.
sdk::Status WaitApplied(const Context& ctx, const schema::ResourceData& d,
                        const Computing& client) {
  const sdk::computing::SecurityGroupAppliedWaiter waiter(client);
  return waiter.Wait(ctx, DescribeInput(d), TimeLeft(ctx));
}

schema::Diagnostics WaitAppliedDiag(const Context& ctx, const schema::ResourceData& d,
                                    const Computing& client) {
  if (auto s = WaitApplied(ctx, d, client); !s) return ApiErrorDiag(s.error(), kWaitApplied);
  return {};
}

std::string Text(const cty::Value& v) {
  return v.IsKnown() && !v.IsNull() ? std::string(v.AsString()) : std::string();
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"group_name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name for the security group.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 15),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the group_name within 1-15 characters [0-9a-zA-Z]."),
           }),
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The security group description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The availability zone.",
       }},
      {"log_limit",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The number of log data for security group.",
           .default_value = cty::NumberIntVal(1000),
           .validate_func = schema::IntInSlice({1000, 100000}),
           .api_int_bits = 32,
       }},
      {"revoke_rules_on_delete",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "Instruct Terraform to revoke all of the Security Groups attached In and "
                          "Out rules before deleting the rule itself. ",
           .default_value = cty::BoolVal(true),
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a security group resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.del = std::chrono::minutes(10),
                                           .default_ = std::chrono::minutes(5)},
      .id_attribute = "group_name",
      .leaving_states = passing::kSecurityGroups.Leaving(),
  };
}

// The name is the ID, known before the call: when the answer is lost the group may exist, so
// the name is kept and Terraform taints the resource instead of losing the group.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = expandCreateSecurityGroupInput(d);
  const std::string& name = *input.GroupName;
  if (auto out = client.CreateSecurityGroup(ctx, &input); !out) {
    return CreateErrorDiag(d, name, out.error(), "failed creating SecurityGroup: {}");
  }
  d.SetId(name);
  if (auto diags = WaitAppliedDiag(ctx, d, client); !diags.empty()) return diags;
  // The cloud starts every group with its own log limit: the configured one always goes out.
  // The group exists: the update goes again through what may pass, and one whose answer was lost
  // counts as done when the cloud holds the limit (Step::CheckedBy).
  const auto limit = expandUpdateSecurityGroupInputForLogLimit(d);
  const auto send = [&] { return StatusOf(client.UpdateSecurityGroup(ctx, &limit)); };
  const auto holds = [&](const Context& back) -> sdk::Result<bool> {
    const auto input = DescribeInput(d);
    auto out = client.DescribeSecurityGroups(back, &input);
    if (!out) return std::unexpected(out.error());
    return out->SecurityGroupInfo && !out->SecurityGroupInfo->empty() &&
           out->SecurityGroupInfo->front().GroupLogLimit == *limit.GroupLogLimitUpdate;
  };
  if (auto sent = SendStep(ctx, Step::CheckedBy(send, holds)); !sent) {
    return ApiErrorDiag(sent.error(), "failed updating SecurityGroup: {}");
  }
  return read(ctx, d, client);
}

// A new group is read only once the log-limit change is applied.
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.IsNewResource()) {
    if (auto diags = WaitAppliedDiag(ctx, d, client); !diags.empty()) return diags;
  }
  const auto input = DescribeInput(d);
  auto out = client.DescribeSecurityGroups(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// Name, description, then log limit, one request each, each followed by the applied wait; the
// requests after a rename name the group by its new name.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.HasChange("group_name")) {
    const auto input = expandUpdateSecurityGroupInputForName(d);
    if (auto out = client.UpdateSecurityGroup(ctx, &input); !out) {
      return RenameErrorDiag(d, out.error(), "failed updating securityGroup name: {}");
    }
    d.SetId(*input.GroupNameUpdate);
    if (auto diags = WaitAppliedDiag(ctx, d, client); !diags.empty()) return diags;
  }
  if (d.HasChange("description")) {
    const auto input = expandUpdateSecurityGroupInputForDescription(d);
    if (auto out = client.UpdateSecurityGroup(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating securityGroup description: {}");
    }
    if (auto diags = WaitAppliedDiag(ctx, d, client); !diags.empty()) return diags;
  }
  if (d.HasChange("log_limit")) {
    const auto input = expandUpdateSecurityGroupInputForLogLimit(d);
    if (auto out = client.UpdateSecurityGroup(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating securityGroup log_limit: {}");
    }
    if (auto diags = WaitAppliedDiag(ctx, d, client); !diags.empty()) return diags;
  }
  return read(ctx, d, client);
}

// The cloud refuses to delete a group while something still uses it: the delete is sent again
// until it goes through, the group is found gone, or the delete timeout passes.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.GetBool("revoke_rules_on_delete")) {
    if (auto r = forceRevokeSecurityGroupRules(ctx, client, d); !r) {
      return schema::ErrorDiag("failed revoke_rules_on_delete: " + r.error());
    }
  }
  sdk::computing::DeleteSecurityGroupInput input;
  input.GroupName = d.Id();
  const auto deleted = schema::RetryContext(
      ctx, d.Timeout(schema::TimeoutKey::kDelete), [&]() -> schema::RetryResult {
        auto out = client.DeleteSecurityGroup(ctx, &input);
        if (out || HasApiCode(out.error(), kNotFound)) return {};
        return std::unexpected(PollFailure(out.error(), out.error().message(), {kInUse}));
      });
  if (!deleted) return schema::ErrorDiag("failed deleting: " + deleted.error().message());

  // The deleted waiter polls again after any failed poll (an answer without the group list
  // included) and its time-out names the last one, so that a lost permission does not read as a
  // group slow to go. Only a present, empty list (or the not-found code) means gone.
  const sdk::computing::SecurityGroupDeletedWaiter waiter(client);
  if (auto s = waiter.Wait(ctx, DescribeInput(d), TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(),
                        "failed deleting for wait until deleted security group error: {}");
  }
  d.SetId("");
  return {};
}

// The description always goes out, an unset one as an empty value.
sdk::computing::CreateSecurityGroupInput expandCreateSecurityGroupInput(
    const schema::ResourceData& d) {
  sdk::computing::CreateSecurityGroupInput in;
  in.GroupName = d.GetString("group_name");
  in.GroupDescription = d.GetString("description");
  in.Placement.emplace().AvailabilityZone = d.GetString("availability_zone");
  return in;
}

// The old name from the prior state, the new one from the plan.
sdk::computing::UpdateSecurityGroupInput expandUpdateSecurityGroupInputForName(
    const schema::ResourceData& d) {
  const auto [before, after] = d.GetChange("group_name");
  sdk::computing::UpdateSecurityGroupInput in;
  in.GroupName = Text(before);
  in.GroupNameUpdate = Text(after);
  return in;
}

// A removed description is sent as an empty value, which clears it.
sdk::computing::UpdateSecurityGroupInput expandUpdateSecurityGroupInputForDescription(
    const schema::ResourceData& d) {
  sdk::computing::UpdateSecurityGroupInput in;
  in.GroupName = d.Id();
  in.GroupDescriptionUpdate = d.GetString("description");
  return in;
}

// The schema allows only 1000 and 100000, so the limit fits the 32-bit member.
sdk::computing::UpdateSecurityGroupInput expandUpdateSecurityGroupInputForLogLimit(
    const schema::ResourceData& d) {
  sdk::computing::UpdateSecurityGroupInput in;
  in.GroupName = d.Id();
  in.GroupLogLimitUpdate = static_cast<std::int32_t>(d.GetInt("log_limit"));
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeSecurityGroupsOutput* out) {
  if (out == nullptr || (out->SecurityGroupInfo && out->SecurityGroupInfo->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the group.
  if (!out->SecurityGroupInfo) {
    return std::unexpected("failed reading: the answer holds no securityGroupInfo element");
  }
  const auto& group = out->SecurityGroupInfo->front();
  if (group.GroupName.value_or("") != d.Id()) {
    const auto list =
        sdk::computing::DescribeSecurityGroupsOutput::kShape.Find("SecurityGroupInfo");
    return std::unexpected("unable to find security group within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  d.SetCloudState(group.GroupStatus.value_or(""));
  if (auto r = d.Set("group_name", group.GroupName.value_or("")); !r) return r;
  if (auto r = d.Set("description", group.GroupDescription.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone", group.AvailabilityZone.value_or("")); !r) return r;
  return d.Set("log_limit", group.GroupLogLimit.value_or(0));
}

namespace {

// `permissions` without the source groups the cloud no longer holds (one listing of every group),
// and without a permission left with no source; whether any was taken out.
std::expected<bool, std::string> WithoutGoneSources(
    const Context& ctx, const Computing& client,
    std::vector<sdk::computing::RequestIpPermissionsOfRevokeSecurityGroupIngress>& permissions) {
  const sdk::computing::DescribeSecurityGroupsInput every;
  auto listed = client.DescribeSecurityGroups(ctx, &every);
  if (!listed) return std::unexpected(listed.error().message());
  if (!listed->SecurityGroupInfo) {
    return std::unexpected(std::string("the answer holds no securityGroupInfo element"));
  }
  std::vector<std::string> held;
  for (const auto& g : *listed->SecurityGroupInfo) held.push_back(g.GroupName.value_or(""));
  const auto gone = [&](const sdk::computing::RequestGroups& g) {
    return std::find(held.begin(), held.end(), g.GroupName.value_or("")) == held.end();
  };
  bool taken = false;
  for (auto& p : permissions) {
    if (!p.ListOfRequestGroups) continue;
    taken |= std::erase_if(*p.ListOfRequestGroups, gone) > 0;
    if (p.ListOfRequestGroups->empty()) p.ListOfRequestGroups.reset();
  }
  std::erase_if(permissions, [](const auto& p) {
    return !p.ListOfRequestGroups && (!p.ListOfRequestIpRanges || p.ListOfRequestIpRanges->empty());
  });
  return taken;
}

}  // namespace

std::expected<void, std::string> forceRevokeSecurityGroupRules(const Context& ctx,
                                                               const Computing& client,
                                                               const schema::ResourceData& d) {
  const auto describe = DescribeInput(d);
  auto out = client.DescribeSecurityGroups(ctx, &describe);
  if (!out) return std::unexpected(out.error().message());
  if (!out->SecurityGroupInfo) {
    return std::unexpected(std::string("the answer holds no securityGroupInfo element"));
  }
  if (out->SecurityGroupInfo->empty()) return {};
  const auto& group = out->SecurityGroupInfo->front();
  if (!group.IpPermissions || group.IpPermissions->empty()) return {};

  sdk::computing::RevokeSecurityGroupIngressInput revoke;
  revoke.GroupName = d.Id();
  auto& permissions = revoke.IpPermissions.emplace();
  for (const auto& rule : *group.IpPermissions) {
    sdk::computing::RequestIpPermissionsOfRevokeSecurityGroupIngress p;
    p.FromPort = rule.FromPort;
    p.ToPort = rule.ToPort;
    p.InOut = rule.InOut.value_or("");
    p.IpProtocol = rule.IpProtocol.value_or("");
    // A rule without ranges (or groups) sends no such list, not an empty key.
    if (rule.IpRanges && !rule.IpRanges->empty()) {
      auto& ranges = p.ListOfRequestIpRanges.emplace();
      for (const auto& r : *rule.IpRanges) ranges.emplace_back().CidrIp = r.CidrIp;
    }
    if (rule.Groups && !rule.Groups->empty()) {
      auto& groups = p.ListOfRequestGroups.emplace();
      for (const auto& g : *rule.Groups) groups.emplace_back().GroupName = g.GroupName;
    }
    permissions.push_back(std::move(p));
  }

  if (auto s = WaitApplied(ctx, d, client); !s) return std::unexpected(s.error().message());
  auto done = client.RevokeSecurityGroupIngress(ctx, &revoke);
  // The cloud refuses the whole revoke when a rule's source group is gone; the rules whose
  // sources stand are revoked without it, and the group's removal takes the others with it.
  if (!done && HasApiCode(done.error(), kNotFound)) {
    auto kept = WithoutGoneSources(ctx, client, permissions);
    if (!kept) return std::unexpected(kept.error());
    if (*kept) {
      if (permissions.empty()) return {};
      done = client.RevokeSecurityGroupIngress(ctx, &revoke);
    }
  }
  if (!done) {
    if (HasApiCode(done.error(), kRulesGone)) return {};
    return std::unexpected(fmt::format("Error revoking security group {} rules: {}",
                                       group.GroupName.value_or(""), done.error().message()));
  }
  if (auto s = WaitApplied(ctx, d, client); !s) return std::unexpected(s.error().message());
  return {};
}

}  // namespace skelvane::provider::securitygroup
