/*
 * Keeps a NAS security group and its ingress rules in line with the configuration. Control runs in
 * one chain: a create makes the bare group, sets the ID and goes on into the update, which sends
 * name and description, hands the rule changes to the shared ingress rule code as a set of
 * callbacks, and ends in a read. The ID in the resource data is the shared state: requests to an
 * existing group take its name from there, so it has to be right before each of them is built.
 * Describe answers are used twice, as resource data for the read and as entries with a status for
 * the rule polls.
 */
#include "provider/skelvane/resources/nas/nassecuritygroup/nassecuritygroup.h"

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
#include "sdk/service/nas/api_client.h"
#include "sdk/service/nas/api_op_securitygroups.h"
#include "sdk/service/nas/types/securitygroups.h"

namespace skelvane::provider::nassecuritygroup {
namespace {

using schema::ValueType;

// The code the service answers with when the group is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameter.NotFound.NASSecurityGroupName";
// Shared by the poll path and the read path, so both report an answer without its list in the same
// words.
constexpr std::string_view kNoList = "the answer holds no NASSecurityGroups element";

// Asks for the group under the ID held at the time of the call. After a rename from "web" to
// "web2" an input built before the ID moved would still ask for "web".
sdk::nas::DescribeNASSecurityGroupsInput DescribeInput(const schema::ResourceData& d) {
  sdk::nas::DescribeNASSecurityGroupsInput in;
  in.NASSecurityGroupName = d.Id();
  return in;
}

// Reduces an SDK status to its text, the error form the rule callbacks return. The error code does
// not survive this, so anything that decides by code has to look at the status first.
std::expected<void, std::string> Message(const sdk::Status& s) {
  if (!s) return std::unexpected(s.error().message());
  return {};
}

// Same reduction for a call that has an output; the output itself is dropped, as the rule steps
// need only success or failure.
template <class Out>
std::expected<void, std::string> Message(const sdk::Result<Out>& r) {
  if (!r) return std::unexpected(r.error().message());
  return {};
}

// The group's rule entries as a describe lists them.
ingressrules::DescribedRules RuleEntries(const Context& ctx, const schema::ResourceData& d,
                                         const NAS& client) {
  const auto input = DescribeInput(d);
  auto out = client.DescribeNASSecurityGroups(ctx, &input);
  // The SDK error is passed on whole, not as text, because the poll classifies it through
  // PollFailure.
  if (!out) return std::unexpected(out.error());
  // Kept apart from the empty list below: no value means that the group is gone, and an answer
  // without the element does not prove that.
  if (!out->NASSecurityGroups) return std::unexpected(sdk::errors::New(std::string(kNoList)));
  if (out->NASSecurityGroups->empty()) return std::nullopt;
  const auto& group = out->NASSecurityGroups->front();
  ingressrules::Entries entries;
  // An absent list counts as no rules of that kind, so a group with only address rules yields an
  // empty group list, not an error.
  for (const auto& r : group.IPRanges.value_or(std::vector<sdk::nas::IPRanges>{})) {
    // The status travels with the address because the waits judge a rule by it, not just by its
    // presence.
    entries.addresses.push_back({r.CIDRIP.value_or(""), r.Status.value_or("")});
  }
  for (const auto& g : group.SecurityGroups.value_or(std::vector<sdk::nas::SecurityGroups>{})) {
    entries.groups.push_back({g.SecurityGroupName.value_or(""), g.Status.value_or("")});
  }
  return entries;
}

// The same for a poll: a failed describe says whether it may pass.
std::expected<std::optional<ingressrules::Entries>, schema::RetryError> Described(
    const Context& ctx, const schema::ResourceData& d, const NAS& client) {
  return ingressrules::ForPoll(RuleEntries(ctx, d, client), PollFailure);
}

}  // namespace

// A changed zone replaces the group, while the other attributes reach the update. The name has to
// start with a letter: "web-1" passes, "1-web" is refused. Rules form a set, so their order in the
// configuration carries no meaning.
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
           .description = "The NAS security group description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"group_name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name for the NAS security group.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 255),
               schema::StringMatch(
                   "^[a-zA-Z]+[0-9a-zA-Z_-]*$",
                   "Enter the security_group_name within 1-255 characters [a-zA-Z]+[0-9a-zA-Z_-]."),
           }),
       }},
      {"rule",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of the NAS security group rule objects.",
           .elem_resource = std::make_shared<const schema::Resource>(
               ingressrules::RuleBlock(neighbours::kSecurityGroup.Kept())),
       }},
  };
}

// The ID is the group name, so an import takes that name as its ID and the read fills in the rest.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a NAS security group resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .customize_diff = ingressrules::PlanRules,
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .id_attribute = "group_name",
  };
}

// The name is known before the call: a lost answer keeps it, so Terraform taints the group
// instead of losing it; so does an answer without the group's name.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const NAS& client) {
  const auto input = expandCreateNASSecurityGroupInput(d);
  // A reference into the input, which has to outlive it; the dereference holds because the expand
  // function sets the name on every path.
  const std::string& name = *input.NASSecurityGroupName;
  auto out = client.CreateNASSecurityGroup(ctx, &input);
  if (!out) {
    return CreateErrorDiag(d, name, out.error(), "failed creating NAS security group: {}");
  }
  const std::string id =
      out->NASSecurityGroup ? out->NASSecurityGroup->NASSecurityGroupName.value_or("") : "";
  // An empty ID is how this resource says that the group is gone, so storing one here would drop a
  // group that may exist.
  if (id.empty()) {
    return schema::FailCreate(d, schema::CreateOutcome::kMayExist, name,
                              schema::ErrorDiag("failed creating NAS security group: the answer "
                                                "holds no NASSecurityGroupName element"));
  }
  // Has to come before the update, whose wait, modify and rule requests all address the group by
  // this ID.
  d.SetId(id);
  // The create request carries no rules; they are added by the update.
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const NAS& client) {
  const auto input = DescribeInput(d);
  auto out = client.DescribeNASSecurityGroups(ctx, &input);
  if (!out) {
    // Only this code clears the ID. Any other failure leaves ID and state as they were and is
    // reported.
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading NAS security group: {}");
  }
  // Success here can also mean gone: an empty list makes the flatten clear the ID without an
  // error.
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const NAS& client) {
  // A group just created has to be visible to a describe before it is modified or given rules.
  if (d.IsNewResource()) {
    const sdk::nas::NASSecurityGroupExistsWaiter waiter(client);
    if (auto s = waiter.Wait(ctx, DescribeInput(d), TimeLeft(ctx)); !s) {
      return ApiErrorDiag(s.error(), "failed wait until NAS security group available: {}");
    }
  }
  // Every create sends the description this way (the name counts as changed there, but only a
  // rename of a group that exists carries the new name); the rules then address the group by the
  // name it now has.
  if (d.HasChanges("group_name", "description")) {
    const auto in = expandModifyNASSecurityGroupInput(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] { return StatusOf(client.ModifyNASSecurityGroup(ctx, &in)); };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(send)); !out) {
      return RenameErrorDiag(d, out.error(), "failed updating NAS security group: {}");
    }
    // Moved only after the modify succeeded, so a refused rename leaves the ID on the name the
    // group still has. The rule steps and the final read below depend on the new value.
    d.SetId(d.GetString("group_name"));
  }
  // The callbacks hold references to locals and arguments of this call and build each request when
  // they run, so they must not outlive the update.
  const ingressrules::Steps steps{
      .revoke =
          [&](const cty::Value& rule) {
            const auto in = expandRevokeNASSecurityGroupIngressInput(d, rule);
            return Message(client.RevokeNASSecurityGroupIngress(ctx, &in));
          },
      .wait_revoked =
          [&](const cty::Value& rule) {
            return waitUntilNASSecurityGroupRuleRevoked(ctx, d, client, rule);
          },
      .authorize =
          [&](const cty::Value& rule) {
            const auto in = expandAuthorizeNASSecurityGroupIngressInput(d, rule);
            // On a create the group exists: a lost answer is read back, and the rule sent again
            // only when the group does not list it; an update's goes once.
            const auto listed = [&](const Context& back) {
              // Reads with the context it is handed, not with the outer one.
              return ingressrules::ListsAuthorized(RuleEntries(back, d, client), rule);
            };
            return Message(SendStepOnCreate(
                ctx, d.IsNewResource(),
                Step::CheckedBy(
                    [&] { return StatusOf(client.AuthorizeNASSecurityGroupIngress(ctx, &in)); },
                    listed)));
          },
      .wait_authorized =
          [&](const cty::Value& rule) {
            // Address rules and group rules sit in separate lists of the answer, each with its own
            // waiter. The wait names the group only, not the single rule.
            if (ingressrules::IsAddressRule(rule)) {
              const sdk::nas::NASSecurityGroupIPRangesAuthorizedWaiter waiter(client);
              return Message(waiter.Wait(ctx, DescribeInput(d), TimeLeft(ctx)));
            }
            const sdk::nas::NASSecurityGroupSecurityGroupsAuthorizedWaiter waiter(client);
            return Message(waiter.Wait(ctx, DescribeInput(d), TimeLeft(ctx)));
          },
      .revoke_failed = "failed updating NAS security group to delete rule: {}",
      .authorize_failed = "failed updating NAS security group to create rule: {}",
      .wait_failed = "failed wait NAS security group available: {}",
  };
  // Any diagnostic from the rule steps ends the update here, before the read refreshes the state.
  if (auto diags = ingressrules::Update(d, steps); !diags.empty()) return diags;
  return read(ctx, d, client);
}

// Nothing is waited for; a group that is already gone fails like any other error.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const NAS& client) {
  sdk::nas::DeleteNASSecurityGroupInput input;
  input.NASSecurityGroupName = d.Id();
  if (auto out = client.DeleteNASSecurityGroup(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting NAS security group: {}");
  }
  // Reached only after a successful delete; a failed one keeps the ID, so the group stays managed.
  d.SetId("");
  return {};
}

// The description always goes out, an unset one as an empty value.
sdk::nas::CreateNASSecurityGroupInput expandCreateNASSecurityGroupInput(
    const schema::ResourceData& d) {
  sdk::nas::CreateNASSecurityGroupInput in;
  in.AvailabilityZone = d.GetString("availability_zone");
  in.NASSecurityGroupName = d.GetString("group_name");
  in.NASSecurityGroupDescription = d.GetString("description");
  return in;
}

// Addresses the group by its current ID, which during a rename is still the old name: from "web"
// to "web2" it sends "web" as the name and "web2" as the new name. The description goes along even
// when only the name changes, and a removed one goes as empty text.
sdk::nas::ModifyNASSecurityGroupInput expandModifyNASSecurityGroupInput(
    const schema::ResourceData& d) {
  sdk::nas::ModifyNASSecurityGroupInput in;
  in.NASSecurityGroupName = d.Id();
  in.NASSecurityGroupDescription = d.GetString("description");
  if (d.HasChange("group_name") && !d.IsNewResource()) {
    in.NewNASSecurityGroupName = d.GetString("group_name");
  }
  return in;
}

// Both rule members always go out, the one the rule leaves unset as an empty value.
sdk::nas::AuthorizeNASSecurityGroupIngressInput expandAuthorizeNASSecurityGroupIngressInput(
    const schema::ResourceData& d, const cty::Value& rule) {
  sdk::nas::AuthorizeNASSecurityGroupIngressInput in;
  in.NASSecurityGroupName = d.Id();
  in.CIDRIP = schema::ElementString(rule, "cidr_ip");
  in.SecurityGroupName = schema::ElementString(rule, "security_group_name");
  return in;
}

// Has to name the rule by the same two members as the authorize request, since no rule ID is
// involved.
sdk::nas::RevokeNASSecurityGroupIngressInput expandRevokeNASSecurityGroupIngressInput(
    const schema::ResourceData& d, const cty::Value& rule) {
  sdk::nas::RevokeNASSecurityGroupIngressInput in;
  in.NASSecurityGroupName = d.Id();
  in.CIDRIP = schema::ElementString(rule, "cidr_ip");
  in.SecurityGroupName = schema::ElementString(rule, "security_group_name");
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::nas::DescribeNASSecurityGroupsOutput* out) {
  // The null test comes first, as everything below dereferences the answer.
  if (out == nullptr || (out->NASSecurityGroups && out->NASSecurityGroups->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the group.
  if (!out->NASSecurityGroups)
    return std::unexpected("failed reading NAS security group: " + std::string(kNoList));
  const auto& group = out->NASSecurityGroups->front();
  // Checked before anything is written: with ID "web", an answer whose first group is "web2" fails
  // and leaves the resource data untouched.
  if (group.NASSecurityGroupName.value_or("") != d.Id()) {
    const auto list = sdk::nas::DescribeNASSecurityGroupsOutput::kShape.Find("NASSecurityGroups");
    return std::unexpected("unable to find NAS security group within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  if (auto r = d.Set("group_name", group.NASSecurityGroupName.value_or("")); !r) return r;
  // Uses the hash of the "rule" schema, so that an element built from the answer matches the same
  // rule coming from the configuration.
  schema::Set rules(schema::SetHashFor(d.resource().schema.find("rule")->second));
  // Each range becomes an element with an empty group name, and each group below one with an empty
  // address. The status is left out, so a rule still in transition is recorded like a settled one.
  for (const auto& range : group.IPRanges.value_or(std::vector<sdk::nas::IPRanges>{})) {
    rules.Add(ingressrules::RuleElement(range.CIDRIP.value_or(""), ""));
  }
  for (const auto& sg : group.SecurityGroups.value_or(std::vector<sdk::nas::SecurityGroups>{})) {
    rules.Add(ingressrules::RuleElement("", sg.SecurityGroupName.value_or("")));
  }
  // Set even when empty, so rules removed outside Terraform show up as a difference.
  if (auto r = d.Set("rule", rules); !r) return r;
  if (auto r = d.Set("availability_zone", group.AvailabilityZone.value_or("")); !r) return r;
  return d.Set("description", group.NASSecurityGroupDescription.value_or(""));
}

std::expected<void, std::string> waitUntilNASSecurityGroupRuleRevoked(const Context& ctx,
                                                                      const schema::ResourceData& d,
                                                                      const NAS& client,
                                                                      const cty::Value& rule) {
  // The callback describes the group afresh whenever it is called, so the wait sees current
  // statuses and not one saved answer.
  return ingressrules::WaitRevoked(ctx, rule, [&] { return Described(ctx, d, client); });
}

}  // namespace skelvane::provider::nassecuritygroup
