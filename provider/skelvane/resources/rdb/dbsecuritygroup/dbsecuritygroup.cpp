#include "provider/skelvane/resources/rdb/dbsecuritygroup/dbsecuritygroup.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/ingressrules/ingressrules.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/api_op_securitygroups.h"
#include "sdk/service/rdb/types/securitygroups.h"

namespace skelvane::provider::dbsecuritygroup {
namespace {

using schema::ValueType;

// The code the service answers with when the group is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.DBSecurityGroup";
constexpr std::string_view kNoList = "the answer holds no DBSecurityGroups element";

sdk::rdb::DescribeDBSecurityGroupsInput DescribeInput(const schema::ResourceData& d) {
  sdk::rdb::DescribeDBSecurityGroupsInput in;
  in.DBSecurityGroupName = d.Id();
  return in;
}

std::expected<void, std::string> Message(const sdk::Status& s) {
  if (!s) return std::unexpected(s.error().message());
  return {};
}

template <class Out>
std::expected<void, std::string> Message(const sdk::Result<Out>& r) {
  if (!r) return std::unexpected(r.error().message());
  return {};
}

// The group's rule entries as a describe lists them.
ingressrules::DescribedRules RuleEntries(const Context& ctx, const schema::ResourceData& d,
                                         const RDB& client) {
  const auto input = DescribeInput(d);
  auto out = client.DescribeDBSecurityGroups(ctx, &input);
  if (!out) return std::unexpected(out.error());
  if (!out->DBSecurityGroups) return std::unexpected(sdk::errors::New(std::string(kNoList)));
  if (out->DBSecurityGroups->empty()) return std::nullopt;
  const auto& group = out->DBSecurityGroups->front();
  ingressrules::Entries entries;
  for (const auto& r : group.IPRanges.value_or(std::vector<sdk::rdb::IPRanges>{})) {
    entries.addresses.push_back({r.CIDRIP.value_or(""), r.Status.value_or("")});
  }
  for (const auto& g :
       group.EC2SecurityGroups.value_or(std::vector<sdk::rdb::EC2SecurityGroups>{})) {
    entries.groups.push_back({g.EC2SecurityGroupName.value_or(""), g.Status.value_or("")});
  }
  return entries;
}

// The same for a poll: a failed describe says whether it may pass.
std::expected<std::optional<ingressrules::Entries>, schema::RetryError> Described(
    const Context& ctx, const schema::ResourceData& d, const RDB& client) {
  return ingressrules::ForPoll(RuleEntries(ctx, d, client), PollFailure);
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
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
           .force_new = true,
           .description = "The db security group description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"group_name",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The name for the db security group.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 255),
               schema::StringMatch(
                   "^[a-zA-Z]+[0-9a-zA-Z_-]*$",
                   "Enter the group_name within 1-255 characters [a-zA-Z]+[0-9a-zA-Z_-]."),
           }),
       }},
      {"rule",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of the db security group rule objects.",
           .elem_resource = std::make_shared<const schema::Resource>(
               ingressrules::RuleBlock(neighbours::kSecurityGroup.Kept())),
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a RDB security group resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .customize_diff = ingressrules::PlanRules,
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The name is known before the call: a lost answer keeps it, so Terraform taints the group
// instead of losing it; so does an answer without the group's name.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  const auto input = expandCreateDBSecurityGroupInput(d);
  const std::string& name = *input.DBSecurityGroupName;
  auto out = client.CreateDBSecurityGroup(ctx, &input);
  if (!out) {
    return CreateErrorDiag(d, name, out.error(), "failed creating db security group: {}");
  }
  const std::string id =
      out->DBSecurityGroup ? out->DBSecurityGroup->DBSecurityGroupName.value_or("") : "";
  if (id.empty()) {
    return schema::FailCreate(d, schema::CreateOutcome::kMayExist, name,
                              schema::ErrorDiag("failed creating db security group: the answer "
                                                "holds no DBSecurityGroupName element"));
  }
  d.SetId(id);
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  const auto input = DescribeInput(d);
  auto out = client.DescribeDBSecurityGroups(ctx, &input);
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

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  if (d.IsNewResource()) {
    const sdk::rdb::DBSecurityGroupExistsWaiter waiter(client);
    if (auto s = waiter.Wait(ctx, DescribeInput(d), TimeLeft(ctx)); !s) {
      return ApiErrorDiag(s.error(), "failed wait until db security group available: {}");
    }
  }
  const ingressrules::Steps steps{
      .revoke =
          [&](const cty::Value& rule) {
            const auto in = expandRevokeDBSecurityGroupIngressInput(d, rule);
            return Message(client.RevokeDBSecurityGroupIngress(ctx, &in));
          },
      .wait_revoked =
          [&](const cty::Value& rule) {
            return waitUntilDBSecurityGroupRuleRevoked(ctx, d, client, rule);
          },
      .authorize =
          [&](const cty::Value& rule) {
            const auto in = expandAuthorizeDBSecurityGroupIngressInput(d, rule);
            // On a create the group exists: a lost answer is read back, and the rule sent again
            // only when the group does not list it; an update's goes once.
            const auto listed = [&](const Context& back) {
              return ingressrules::ListsAuthorized(RuleEntries(back, d, client), rule);
            };
            return Message(SendStepOnCreate(
                ctx, d.IsNewResource(),
                Step::CheckedBy(
                    [&] { return StatusOf(client.AuthorizeDBSecurityGroupIngress(ctx, &in)); },
                    listed)));
          },
      .wait_authorized =
          [&](const cty::Value& rule) {
            if (ingressrules::IsAddressRule(rule)) {
              const sdk::rdb::DBSecurityGroupIPRangesAuthorizedWaiter waiter(client);
              return Message(waiter.Wait(ctx, DescribeInput(d), TimeLeft(ctx)));
            }
            const sdk::rdb::DBSecurityGroupEC2SecurityGroupsAuthorizedWaiter waiter(client);
            return Message(waiter.Wait(ctx, DescribeInput(d), TimeLeft(ctx)));
          },
      .revoke_failed = "failed updating db security group to delete rule: {}",
      .authorize_failed = "failed updating db security group to create rule: {}",
      .wait_failed = "failed wait db security group available: {}",
  };
  if (auto diags = ingressrules::Update(d, steps); !diags.empty()) return diags;
  return read(ctx, d, client);
}

// Nothing is waited for; a group that is already gone fails like any other error.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  sdk::rdb::DeleteDBSecurityGroupInput input;
  input.DBSecurityGroupName = d.Id();
  if (auto out = client.DeleteDBSecurityGroup(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  d.SetId("");
  return {};
}

// The operation requires all three members: an unset description goes out empty.
sdk::rdb::CreateDBSecurityGroupInput expandCreateDBSecurityGroupInput(
    const schema::ResourceData& d) {
  sdk::rdb::CreateDBSecurityGroupInput in;
  in.UlmixAvailabilityZone = d.GetString("availability_zone");
  in.DBSecurityGroupName = d.GetString("group_name");
  in.DBSecurityGroupDescription = d.GetString("description");
  return in;
}

// Both rule members always go out, the one the rule leaves unset as an empty value.
sdk::rdb::AuthorizeDBSecurityGroupIngressInput expandAuthorizeDBSecurityGroupIngressInput(
    const schema::ResourceData& d, const cty::Value& rule) {
  sdk::rdb::AuthorizeDBSecurityGroupIngressInput in;
  in.DBSecurityGroupName = d.Id();
  in.CIDRIP = schema::ElementString(rule, "cidr_ip");
  in.EC2SecurityGroupName = schema::ElementString(rule, "security_group_name");
  return in;
}

sdk::rdb::RevokeDBSecurityGroupIngressInput expandRevokeDBSecurityGroupIngressInput(
    const schema::ResourceData& d, const cty::Value& rule) {
  sdk::rdb::RevokeDBSecurityGroupIngressInput in;
  in.DBSecurityGroupName = d.Id();
  in.CIDRIP = schema::ElementString(rule, "cidr_ip");
  in.EC2SecurityGroupName = schema::ElementString(rule, "security_group_name");
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::rdb::DescribeDBSecurityGroupsOutput* out) {
  if (out == nullptr || (out->DBSecurityGroups && out->DBSecurityGroups->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the group.
  if (!out->DBSecurityGroups) return std::unexpected("failed reading: " + std::string(kNoList));
  const auto& group = out->DBSecurityGroups->front();
  if (group.DBSecurityGroupName.value_or("") != d.Id()) {
    const auto list = sdk::rdb::DescribeDBSecurityGroupsOutput::kShape.Find("DBSecurityGroups");
    return std::unexpected("unable to find db security group within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  if (auto r = d.Set("group_name", group.DBSecurityGroupName.value_or("")); !r) return r;
  schema::Set rules(schema::SetHashFor(d.resource().schema.find("rule")->second));
  for (const auto& range : group.IPRanges.value_or(std::vector<sdk::rdb::IPRanges>{})) {
    rules.Add(ingressrules::RuleElement(range.CIDRIP.value_or(""), ""));
  }
  for (const auto& sg :
       group.EC2SecurityGroups.value_or(std::vector<sdk::rdb::EC2SecurityGroups>{})) {
    rules.Add(ingressrules::RuleElement("", sg.EC2SecurityGroupName.value_or("")));
  }
  if (auto r = d.Set("rule", rules); !r) return r;
  if (auto r = d.Set("availability_zone", group.UlmixAvailabilityZone.value_or("")); !r) return r;
  return d.Set("description", group.DBSecurityGroupDescription.value_or(""));
}

std::expected<void, std::string> waitUntilDBSecurityGroupRuleRevoked(const Context& ctx,
                                                                     const schema::ResourceData& d,
                                                                     const RDB& client,
                                                                     const cty::Value& rule) {
  return ingressrules::WaitRevoked(ctx, rule, [&] { return Described(ctx, d, client); });
}

}  // namespace skelvane::provider::dbsecuritygroup
