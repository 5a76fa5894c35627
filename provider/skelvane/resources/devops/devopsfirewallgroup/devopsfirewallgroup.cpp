/*
 * Manages a DevOps firewall group as a Terraform-style resource, from plan checks through create,
 * read, update and delete. A create sends the bare group and then runs the update, which waits for
 * the group to settle, brings the rules in line and ends in a read. Rules are compared as sets:
 * what only the old set holds is revoked by ID, and what only the new set holds is authorized.
 * Requests after the create find the group through the resource ID, which is the group's current
 * name, so the ID may move only after a rename has gone through. Each wait polls the same get
 * request with a different test, and flatten turns its answer into attributes.
 */
#include "provider/skelvane/resources/devops/devopsfirewallgroup/devopsfirewallgroup.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/set.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/resources/devops/devops_common.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/firewallgroups.h"

namespace skelvane::provider::devopsfirewallgroup {
namespace {

using schema::ValueType;

// The error code that tells a missing group from a failed call. The read and both kinds of wait
// get it, so all of them agree on what counts as gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.FirewallGroup";
// A format string with one placeholder for the wait's error. It has to pass through fmt::format;
// appending the error to it would leave the braces in the message.
constexpr std::string_view kWaitAvailable =
    "failed to wait until the DevOps firewall group became available: {}";

// The comparison is exact and case-sensitive: "TCP" passes, while "tcp" is refused at plan time.
schema::Diagnostics CheckProtocol(const cty::Value& v, const cty::Path&) {
  const std::string s(v.AsString());
  if (s == "TCP" || s == "ICMP") return {};
  return devops::WrongValue(
      fmt::format("{} is neither \"TCP\" nor \"ICMP\".", schema::ValuePlace(s, schema::Quote(s))));
}

// A value that does not convert to a 64-bit integer is refused like a wrong port, but the message
// then says "the value", since there is no number to print.
schema::Diagnostics CheckPort(const cty::Value& v, const cty::Path&) {
  const auto port = v.AsInt64();
  if (port && (*port == 22 || *port == 443)) return {};
  return devops::WrongValue(fmt::format(
      "{} is neither 22 nor 443.", port ? schema::ValuePlace(std::to_string(*port)) : "the value"));
}

// The shape of one set element. RuleObject builds values with the same five attributes, so an
// attribute added here has to be added there too. The ID is computed: the service assigns it, and
// UpdateRules needs it to revoke the rule.
schema::Resource RuleBlock() {
  return {
      .schema =
          {
              {"id",
               {
                   .type = ValueType::kString,
                   .computed = true,
                   .description = "ID of the rule.",
               }},
              {"protocol",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "Protocol. Valid values are `TCP` or `ICMP`.",
                   .validate_diag_func = CheckProtocol,
               }},
              {"port",
               {
                   .type = ValueType::kInt,
                   .optional = true,
                   .description = "Port. Valid values are `22` or `443`.",
                   .validate_diag_func = CheckPort,
                   .api_int_bits = 32,
               }},
              {"cidr_ip",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "CIDR block or IPv4 address.",
                   .validate_diag_func =
                       validator::Any({validator::CIDRNetworkAddress, validator::IPAddress}),
               }},
              {"description",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "Description of the rule.",
                   .validate_diag_func = validator::StringRuneCountBetween(0, 40),
               }},
          },
  };
}

// A text of a rule as the configuration holds an unset one: null, so that a rule read back
// from the service is the same set element as the configured one.
cty::Value TextOrNull(const std::optional<std::string>& s) {
  return s && !s->empty() ? cty::StringVal(*s) : cty::NullVal(cty::Type::String());
}

// Turns a rule from the service into a set element. A port of 443 becomes the number 443, while a
// missing port and a port of 0 both become null, as in a configuration that leaves the port out.
// The ID stays a string even when the answer has none, because it is never configured.
cty::Value RuleObject(const sdk::devops::Rules& r) {
  return cty::ObjectVal({
      {"cidr_ip", TextOrNull(r.CidrIp)},
      {"description", TextOrNull(r.Description)},
      {"id", cty::StringVal(r.Id.value_or(""))},
      {"port",
       r.Port && *r.Port != 0 ? cty::NumberIntVal(*r.Port) : cty::NullVal(cty::Type::Number())},
      {"protocol", TextOrNull(r.Protocol)},
  });
}

// Derives the hash from the schema of the rule attribute. The sets in UpdateRules and the one in
// flatten share it, and set difference and intersection make sense only between sets hashed the
// same way.
schema::SetHashFunc RuleHash(const schema::ResourceData& d) {
  return schema::SetHashFor(d.resource().schema.at("rule"));
}

// Polls the group named by the ID with `check` (done, or the message to poll again with) for at
// most the settle limit; an answer without its group has no state to go by and polls again.
template <class Check>
std::expected<void, std::string> Wait(const Context& ctx, const schema::ResourceData& d,
                                      const DevOps& client, Check check) {
  // Both lambdas capture locals by reference, this input among them. That holds because the
  // polling takes place inside the WaitUntil call, before this function returns.
  sdk::devops::GetFirewallGroupInput input;
  input.FirewallGroupName = d.Id();
  return devops::WaitUntil(
      ctx, devops::kSettleLimit, kNotFound, [&] { return client.GetFirewallGroup(ctx, &input); },
      [&](const sdk::devops::GetFirewallGroupOutput& out) {
        return check(out.FirewallGroup.value_or(sdk::devops::FirewallGroup{}));
      });
}

// When anything fails after the intersection was written, the state lacks the rules in flight.
std::expected<void, std::string> SetRules(schema::ResourceData& d, const schema::Set& rules) {
  return d.Set("rule", rules);
}

// Moves the group from the old rules to the new ones. With old rules {A, B} and new rules {B, C},
// it revokes A and waits, records {B}, authorizes C and waits, then records {B, C}. An edited rule
// counts as one rule removed and one added, because it is a different set element.
schema::Diagnostics UpdateRules(const Context& ctx, schema::ResourceData& d, const DevOps& client) {
  const schema::SetHashFunc hash = RuleHash(d);
  const auto [old_value, new_value] = d.GetChange("rule");
  const schema::Set old_rules = schema::Set::FromValue(old_value, hash);
  const schema::Set new_rules = schema::Set::FromValue(new_value, hash);

  std::vector<std::string> revoked;
  // The revoke request names rules by ID alone, so an old rule without an ID cannot be put into it
  // and is passed over.
  for (const cty::Value& rule : old_rules.Difference(new_rules).List()) {
    if (std::string id = schema::ElementString(rule, "id"); !id.empty()) {
      revoked.push_back(std::move(id));
    }
  }
  // With nothing to revoke, both the request and its wait are skipped, and the update goes
  // straight on to the additions.
  if (!revoked.empty()) {
    const auto input = expandRevokeFirewallRulesInput(d, revoked);
    if (auto out = client.RevokeFirewallRules(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed to revoke DevOps firewall rules: {}");
    }
    // The rule attribute has not been written yet at this point, so a failure here returns before
    // the intersection replaces it.
    if (auto r = waitUntilFirewallRulesRevoked(ctx, d, client, revoked); !r) {
      return schema::ErrorDiag(fmt::format(fmt::runtime(kWaitAvailable), r.error()));
    }
  }
  // The rules both sets hold are recorded before anything is authorized. If the authorize step
  // fails, the attribute then claims only rules that were there before and were not revoked.
  schema::Set kept = old_rules.Intersection(new_rules);
  if (auto r = SetRules(d, kept); !r) return schema::ErrorDiag(r.error());

  sdk::devops::AuthorizeFirewallRulesInput authorize;
  authorize.FirewallGroupName = d.Id();
  // The emplace turns the optional list into a present, empty one. The reference points into the
  // request, so each rule pushed below is already part of what gets sent.
  auto& requested = authorize.Rules.emplace();
  // Kept as a vector of its own because the check after a lost answer goes through the same rules
  // again.
  const std::vector<cty::Value> added = new_rules.Difference(old_rules).List();
  for (const cty::Value& rule : added) {
    requested.push_back(expandRequestRules(rule));
    // Only the local set grows here. The attribute gets the larger set at the end, after the
    // service has applied the rules.
    kept.Add(rule);
  }
  // An update that only removes rules has nothing to send and goes on to the final write.
  if (!requested.empty()) {
    // On a create the object exists: a lost answer is read back, and the rules sent again (once
    // the group has applied what it holds) only when the group lists none of them; an update's
    // goes once.
    const auto send = [&] { return StatusOf(client.AuthorizeFirewallRules(ctx, &authorize)); };
    // Answers whether the rules of a lost request arrived: true when they are all listed, false
    // when none is, and an error when the read fails or the list is mixed. The read runs under the
    // context handed in, not the outer one.
    const auto listed = [&](const Context& back) -> sdk::Result<bool> {
      sdk::devops::GetFirewallGroupInput input;
      input.FirewallGroupName = d.Id();
      auto out = client.GetFirewallGroup(back, &input);
      if (!out) return std::unexpected(out.error());
      const auto rules = out->FirewallGroup.value_or(sdk::devops::FirewallGroup{})
                             .Rules.value_or(std::vector<sdk::devops::Rules>{});
      // Compares address, protocol and port only. The request carries no ID to look for, and a
      // difference in description does not count. An unset port is 0 on both sides, so a
      // configured ICMP rule without a port matches a listed one whose port is missing.
      const auto holds = [&](const cty::Value& rule) {
        const cty::Value port = rule.GetAttr("port");
        const int64_t wanted =
            port.IsKnown() && !port.IsNull() ? port.AsInt64().value_or(0) : int64_t{0};
        return std::ranges::any_of(rules, [&](const sdk::devops::Rules& r) {
          return r.CidrIp.value_or("") == schema::ElementString(rule, "cidr_ip") &&
                 r.Protocol.value_or("") == schema::ElementString(rule, "protocol") &&
                 r.Port.value_or(0) == wanted;
        });
      };
      // The added list cannot be empty here, because the request holds one entry for each added
      // rule and was found not empty. Otherwise all_of would be true for no rules at all.
      if (std::ranges::all_of(added, holds)) return true;
      if (std::ranges::none_of(added, holds)) return false;
      // Some of one request's rules: nothing says what a second sending would do.
      return std::unexpected(sdk::errors::New("the group lists some of the rules sent"));
    };
    // Adapts the group wait to the status type of the sending step by wrapping its text in an SDK
    // error.
    const auto applied = [&]() -> sdk::Status {
      if (auto r = waitUntilFirewallGroupApplied(ctx, d, client); !r) {
        return std::unexpected(sdk::errors::New(r.error()));
      }
      return {};
    };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(),
                                    Step::CheckedBy(send, listed).AfterWait(applied));
        !out) {
      return ApiErrorDiag(out.error(), "failed to authorize DevOps firewall rules: {}");
    }
    // The request being accepted is not the end: the new rules are recorded only once the group
    // reports APPLIED.
    if (auto r = waitUntilFirewallGroupApplied(ctx, d, client); !r) {
      return schema::ErrorDiag(fmt::format(fmt::runtime(kWaitAvailable), r.error()));
    }
  }
  // By now this set is the intersection plus the additions, which amounts to the new rules. The
  // read at the end of the update replaces it with the service's list, which brings the assigned
  // IDs.
  if (auto r = SetRules(d, kept); !r) return schema::ErrorDiag(r.error());
  return {};
}

}  // namespace

// The key "rule" is also looked up by name in RuleHash, UpdateRules and flatten, so it has to be
// changed in all of them together. The name lacks force_new because the update can rename a group,
// whereas the zone has it because no update request carries a zone.
schema::SchemaMap newSchema() {
  return {
      {"name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the DevOps firewall group.",
           .validate_func = devops::NameCheck(63),
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The availability zone for the DevOps firewall group.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Description of the DevOps firewall group.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"rule",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "List of the DevOps firewall rules.",
           .elem_resource = std::make_shared<const schema::Resource>(RuleBlock()),
       }},
  };
}

// Ties the handlers to the schema. An import needs nothing but the ID, since the read finds the
// group by ID and fills in the remaining attributes.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a DevOps firewall group resource.",
      .create = WithClient(createFirewallGroup),
      .read = WithClient(readFirewallGroup),
      .update = WithClient(updateFirewallGroup),
      .del = WithClient(deleteFirewallGroup),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .id_attribute = "name",
      .leaving_states = passing::kDevopsFirewallGroups.Leaving(),
  };
}

// The rules are not part of the create request: the update adds them once the group settled.
schema::Diagnostics createFirewallGroup(const Context& ctx, schema::ResourceData& d,
                                        const DevOps& client) {
  // The name is always filled in by the expand function, which is why it can be dereferenced below
  // without a test.
  const auto input = expandCreateFirewallGroupInput(d);
  const auto out = client.CreateFirewallGroup(ctx, &input);
  // Points at the name inside the answer, or is null when the call failed or the answer has no
  // group. It stays valid only as long as the answer lives.
  const auto* key = out && out->FirewallGroup ? &out->FirewallGroup->FirewallGroupName : nullptr;
  if (auto diags = devops::TakeCreated(d, *input.FirewallGroupName, out, key,
                                       "a DevOps firewall group", "firewall group");
      !diags.empty()) {
    return diags;
  }
  // For a new resource the update waits for the group, adds the rules, skips the rename request
  // and finishes with the read.
  return updateFirewallGroup(ctx, d, client);
}

// The not-found code goes along with the answer so that a group deleted elsewhere can be told from
// a read that failed. Any group that does come back is handled by flatten.
schema::Diagnostics readFirewallGroup(const Context& ctx, schema::ResourceData& d,
                                      const DevOps& client) {
  sdk::devops::GetFirewallGroupInput input;
  input.FirewallGroupName = d.Id();
  return devops::ReadInto(d, client.GetFirewallGroup(ctx, &input), kNotFound,
                          "failed to read a FirewallGroup: ", flatten);
}

// Rules first (revoke, then authorize), under the current name; then name and description.
schema::Diagnostics updateFirewallGroup(const Context& ctx, schema::ResourceData& d,
                                        const DevOps& client) {
  const bool is_new = d.IsNewResource();
  if (is_new) {
    if (auto r = waitUntilFirewallGroupApplied(ctx, d, client); !r) {
      return schema::ErrorDiag(fmt::format(fmt::runtime(kWaitAvailable), r.error()));
    }
  }
  // A failure in the rules returns at once, so neither the rename nor the final read takes place.
  if (d.HasChange("rule")) {
    if (auto diags = UpdateRules(ctx, d, client); !diags.empty()) return diags;
  }
  // A new group already got its name and description in the create request. Without the test for a
  // new resource, those first values would count as changes and be sent a second time.
  if (d.HasChanges("name", "description") && !is_new) {
    const auto input = expandUpdateFirewallGroupInput(d);
    if (auto out = client.UpdateFirewallGroup(ctx, &input); !out) {
      return RenameErrorDiag(d, out.error(), "failed to update a FirewallGroup: {}");
    }
  }
  // This has to follow the request, which takes the old name from the ID. Renaming "web" to "edge"
  // sends "web" as the current name and "edge" as the changed one, and then the ID becomes "edge".
  // The read below needs the new ID, as flatten refuses a group whose name differs from it.
  if (d.HasChange("name")) d.SetId(d.GetString("name"));
  return readFirewallGroup(ctx, d, client);
}

// The ID is cleared only after the wait has seen the group gone. If the request or the wait fails,
// the ID stays and the group remains tracked.
schema::Diagnostics deleteFirewallGroup(const Context& ctx, schema::ResourceData& d,
                                        const DevOps& client) {
  sdk::devops::DeleteFirewallGroupInput input;
  input.FirewallGroupName = d.Id();
  if (auto out = client.DeleteFirewallGroup(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed to delete a DevOps firewall group: {}");
  }
  if (auto r = waitUntilFirewallGroupDeleted(ctx, d, client); !r) {
    return schema::ErrorDiag("failed to wait until the DevOps firewall group is deleted: " +
                             r.error());
  }
  d.SetId("");
  return {};
}

// An unset zone is not sent (the service picks one); an unset description goes out empty.
sdk::devops::CreateFirewallGroupInput expandCreateFirewallGroupInput(
    const schema::ResourceData& d) {
  sdk::devops::CreateFirewallGroupInput in;
  in.FirewallGroupName = d.GetString("name");
  in.AvailabilityZone = d.GetString("availability_zone");
  in.Description = d.GetString("description");
  return in;
}

// Addresses the group by its ID and sends the wanted name beside it. When only the description
// changed, the two names are equal.
sdk::devops::UpdateFirewallGroupInput expandUpdateFirewallGroupInput(
    const schema::ResourceData& d) {
  sdk::devops::UpdateFirewallGroupInput in;
  in.FirewallGroupName = d.Id();
  in.ChangedFirewallGroupName = d.GetString("name");
  in.Description = d.GetString("description");
  return in;
}

sdk::devops::RevokeFirewallRulesInput expandRevokeFirewallRulesInput(
    const schema::ResourceData& d, const std::vector<std::string>& ids) {
  sdk::devops::RevokeFirewallRulesInput in;
  in.FirewallGroupName = d.Id();
  // The IDs travel as one comma-separated string: "a1" and "b2" become "a1,b2". UpdateRules calls
  // this only with at least one ID, so the string is not empty there.
  in.Ids = fmt::format("{}", fmt::join(ids, ","));
  return in;
}

sdk::devops::RequestRules expandRequestRules(const cty::Value& rule) {
  sdk::devops::RequestRules r;
  r.CidrIp = schema::ElementString(rule, "cidr_ip");
  r.Protocol = schema::ElementString(rule, "protocol");
  // An empty description is left out of the request, which agrees with TextOrNull reading an empty
  // one back as null.
  if (std::string description = schema::ElementString(rule, "description"); !description.empty()) {
    r.Description = std::move(description);
  }
  // Null, unknown and 0 all leave the port out. The narrowing cast loses nothing, because
  // CheckPort admits only 22 and 443.
  const cty::Value port = rule.GetAttr("port");
  if (port.IsKnown() && !port.IsNull()) {
    if (auto n = port.AsInt64(); n && *n != 0) r.Port = static_cast<std::int32_t>(*n);
  }
  return r;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devops::GetFirewallGroupOutput* out) {
  if (out == nullptr || !out->FirewallGroup) {
    d.SetId("");
    return {};
  }
  const auto& group = *out->FirewallGroup;
  // Guards the state against an answer about some other group. It is an error rather than a
  // cleared ID, so the resource is not taken for deleted.
  if (group.FirewallGroupName.value_or("") != d.Id()) {
    return std::unexpected(
        "unable to find the DevOps firewall group within: " +
        sdk::shape::SourceNotation(sdk::devops::FirewallGroup::kShape, &group, schema::Quote));
  }
  d.SetCloudState(group.State.value_or(""));
  if (auto r = d.Set("name", group.FirewallGroupName.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone", group.AvailabilityZone.value_or("")); !r) return r;
  if (auto r = d.Set("description", group.Description.value_or("")); !r) return r;
  // A missing rule list gives an empty set, which replaces whatever rules the attribute held, so
  // rules removed outside the configuration show up as a difference.
  schema::Set rules(RuleHash(d));
  for (const auto& rule : group.Rules.value_or(std::vector<sdk::devops::Rules>{})) {
    rules.Add(RuleObject(rule));
  }
  return d.Set("rule", rules);
}

// Only the exact state APPLIED ends this wait with success. A missing state is treated like any
// other and keeps it polling until the limit.
std::expected<void, std::string> waitUntilFirewallGroupApplied(const Context& ctx,
                                                               const schema::ResourceData& d,
                                                               const DevOps& client) {
  return Wait(ctx, d, client,
              [](const sdk::devops::FirewallGroup& g) -> std::optional<std::string> {
                if (g.State.value_or("") == "APPLIED") return std::nullopt;
                return "expected the DevOps firewall group was in state APPLIED";
              });
}

// Every failed read but the not-found code polls again, until the limit.
std::expected<void, std::string> waitUntilFirewallGroupDeleted(const Context& ctx,
                                                               const schema::ResourceData& d,
                                                               const DevOps& client) {
  sdk::devops::GetFirewallGroupInput input;
  input.FirewallGroupName = d.Id();
  // Here the not-found code is the outcome hoped for, which is why this wait does not go through
  // the shared Wait helper.
  return devops::WaitUntilGone(
      ctx, [&] { return client.GetFirewallGroup(ctx, &input); }, kNotFound,
      "expected the DevOps firewall group was deleted", "failed to read a DevOps firewall group: ");
}

// A revoked rule that is gone, or in any state but "REVOKING", counts as revoked.
std::expected<void, std::string> waitUntilFirewallRulesRevoked(
    const Context& ctx, const schema::ResourceData& d, const DevOps& client,
    const std::vector<std::string>& ids) {
  // One listed rule that is still REVOKING keeps the wait going. With IDs a and b, rule a in
  // REVOKING polls again, while a rule c in that state is ignored because this update did not ask
  // for it. A rule without an ID matches nothing, as UpdateRules collects no empty IDs.
  return Wait(ctx, d, client,
              [&ids](const sdk::devops::FirewallGroup& g) -> std::optional<std::string> {
                for (const auto& rule : g.Rules.value_or(std::vector<sdk::devops::Rules>{})) {
                  if (rule.State.value_or("") == "REVOKING" &&
                      std::find(ids.begin(), ids.end(), rule.Id.value_or("")) != ids.end()) {
                    return "expected the DevOps firewall rules have been revoked but were in "
                           "state REVOKING";
                  }
                }
                return std::nullopt;
              });
}

}  // namespace skelvane::provider::devopsfirewallgroup
