#include "provider/skelvane/resources/computing/securitygrouprule/securitygrouprule.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/retry.h"
#include "framework/schema/taskgroup.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/shared.h"
#include "provider/skelvane/internal/mutexkv/mutexkv.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_securitygroups.h"
#include "sdk/service/computing/types/securitygroups.h"

namespace skelvane::provider::securitygrouprule {
namespace {

using schema::ValueType;
using sdk::computing::AuthorizeSecurityGroupIngressInput;
using sdk::computing::DescribeSecurityGroupsOutput;
using sdk::computing::RevokeSecurityGroupIngressInput;
using Names = std::vector<std::string>;
// A task's failure keeps the call's error as a value (CallErrorDiag): a refusal that names a
// group no object holds reaches the framework, which points at the attribute naming it.
using TaskResult = std::expected<void, schema::Diagnostics>;

// The read's code for a named group that is gone.
constexpr std::string_view kGroupNotFound = "Client.InvalidParameterNotFound.SecurityGroup";
// The revoke's code for a group that no longer holds the rule: the removal is done.
constexpr std::string_view kRuleNotFound = "Client.InvalidParameterNotFound.SecurityGroupIngress";
// The authorize's code for a group that holds the permission already.
constexpr std::string_view kRuleHeld = "Client.InvalidParameterDuplicate.IpPermissions";
// The type, as advices name its addresses.
constexpr std::string_view kRuleType = "skelvane_security_group_rule";
constexpr std::string_view kImportFormat = "TYPE_PROTOCOL_FROMPORT_TOPORT_SOURCE_SECURITYGROUPNAME";

// Security group names: the groups' one table, which the servers' group changes take too. A
// callback takes the names of all the groups it changes at once, sorted, so two rules sharing
// groups cannot wait for each other whatever order their lists have.
mutexkv::MutexKV& RuleLocks() {
  return shared::kSecurityGroups.table();
}
[[maybe_unused]] const auto& kMadeAtStart = RuleLocks();

schema::ValidateFunc GroupNameCheck(const std::string& attribute) {
  return schema::All({
      schema::StringLenBetween(1, 15),
      schema::StringMatch("^[0-9a-zA-Z]+$",
                          "Enter the " + attribute + " within 1-15 characters [0-9a-zA-Z]."),
  });
}

// Ports go with TCP and UDP only: a rule of any other protocol sends none.
bool SendsPorts(std::string_view protocol) {
  return protocol == "TCP" || protocol == "UDP";
}

// The range a TCP or UDP rule sends ends at or after its start: the configuration alone shows a
// range the cloud refuses, so the plan says it, at `to_port`. A `to_port` left unset or 0 is not
// sent, and an unset `from_port` goes as 0. Values: to_port, from_port, protocol.
schema::Diagnostics PortRange(std::span<const cty::Value> v) {
  const int64_t to = v[0].IsNull() ? 0 : *v[0].AsInt64();
  const int64_t from = v[1].IsNull() ? 0 : *v[1].AsInt64();
  if (to == 0 || to >= from || v[2].IsNull() || !SendsPorts(v[2].AsString())) return {};
  const std::string to_text = std::to_string(to), from_text = std::to_string(from);
  return schema::ErrorDiag(
      fmt::format("Invalid port range: to_port ({}) is below from_port ({})",
                  schema::ValuePlace(to_text), schema::ValuePlace(from_text)),
      fmt::format("A {} rule's port range ends at or after its start: set to_port to {} or above, "
                  "or from_port to {} or below.",
                  v[2].AsString(), schema::ValuePlace(from_text), schema::ValuePlace(to_text)));
}

// The one permission every request of a callback carries.
sdk::computing::RequestIpPermissions Permission(const schema::ResourceData& d) {
  sdk::computing::RequestIpPermissions p;
  p.IpProtocol = d.GetString("protocol");
  p.InOut = d.GetString("type");
  p.Description = d.GetString("description");
  if (SendsPorts(p.IpProtocol)) {
    p.FromPort = static_cast<std::int32_t>(d.GetInt("from_port"));
    if (const int64_t to = d.GetInt("to_port"); to != 0) p.ToPort = static_cast<std::int32_t>(to);
  }
  if (auto cidr = d.GetString("cidr_ip"); !cidr.empty()) {
    p.ListOfRequestIpRanges.emplace(1).front().CidrIp = std::move(cidr);
  }
  if (auto source = d.GetString("source_security_group_name"); !source.empty()) {
    p.ListOfRequestGroups.emplace(1).front().GroupName = std::move(source);
  }
  return p;
}

std::vector<AuthorizeSecurityGroupIngressInput> AuthorizeInputs(const schema::ResourceData& d,
                                                                const Names& names) {
  const auto permission = Permission(d);
  std::vector<AuthorizeSecurityGroupIngressInput> out(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    out[i].GroupName = names[i];
    out[i].IpPermissions.emplace(1, permission);
  }
  return out;
}

std::vector<RevokeSecurityGroupIngressInput> RevokeInputs(const schema::ResourceData& d,
                                                          const Names& names) {
  const auto full = Permission(d);
  sdk::computing::RequestIpPermissionsOfRevokeSecurityGroupIngress p;
  p.IpProtocol = std::string(full.IpProtocol);
  p.InOut = std::string(full.InOut);
  p.FromPort = full.FromPort;
  p.ToPort = full.ToPort;
  p.ListOfRequestIpRanges = full.ListOfRequestIpRanges;
  p.ListOfRequestGroups = full.ListOfRequestGroups;
  std::vector<RevokeSecurityGroupIngressInput> out(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    out[i].GroupName = names[i];
    out[i].IpPermissions.emplace(1, p);
  }
  return out;
}

sdk::computing::DescribeSecurityGroupsInput DescribeInput(const Names& names) {
  sdk::computing::DescribeSecurityGroupsInput in;
  in.GroupName = names;
  return in;
}

const sdk::computing::SecurityGroupInfo* FindGroup(const DescribeSecurityGroupsOutput& out,
                                                   std::string_view name) {
  if (!out.SecurityGroupInfo) return nullptr;
  for (const auto& g : *out.SecurityGroupInfo) {
    if (g.GroupName.value_or("") == name) return &g;
  }
  return nullptr;
}

// Waits on `wait_ctx` (the task group's) until the group `name` is applied, for at most the time
// left until the callback's deadline.
TaskResult WaitApplied(const Context& wait_ctx, const Computing& client, const std::string& name) {
  if (auto s = shared::kSecurityGroups.ready(wait_ctx, client, name); !s) {
    return std::unexpected(ApiErrorDiag(s.error(), "failed wait until securityGroup applied: {}"));
  }
  return {};
}

// The cloud's permission X matches the rule's permission R, of an authorize or a revoke (ports
// only where both have them; the description takes no part).
template <class RequestPermission>
bool Matches(const sdk::computing::IpPermissions& x, const RequestPermission& r) {
  if (x.ToPort && r.ToPort && *x.ToPort != *r.ToPort) return false;
  if (x.FromPort && r.FromPort && *x.FromPort != *r.FromPort) return false;
  if (x.IpProtocol.value_or("") != std::string_view(r.IpProtocol)) return false;
  if (x.InOut.value_or("") != std::string_view(r.InOut)) return false;
  if (r.ListOfRequestIpRanges && !r.ListOfRequestIpRanges->empty()) {
    const std::string& cidr = r.ListOfRequestIpRanges->front().CidrIp.value_or("");
    for (const auto& range : x.IpRanges.value_or(std::vector<sdk::computing::IpRanges>{})) {
      if (range.CidrIp.value_or("") == cidr) return true;
    }
  }
  if (r.ListOfRequestGroups && !r.ListOfRequestGroups->empty()) {
    const std::string& source = r.ListOfRequestGroups->front().GroupName.value_or("");
    for (const auto& g : x.Groups.value_or(std::vector<sdk::computing::Groups>{})) {
      if (g.GroupName.value_or("") == source) return true;
    }
  }
  return false;
}

// Whether the described group holds the permission; nullopt when the answer lists none of its
// permissions, which says nothing.
template <class RequestPermission>
std::optional<bool> Holds(const sdk::computing::SecurityGroupInfo& group,
                          const RequestPermission& r) {
  if (!group.IpPermissions) return std::nullopt;
  return std::ranges::any_of(*group.IpPermissions,
                             [&](const sdk::computing::IpPermissions& x) { return Matches(x, r); });
}

// Adds the rule to one group. `may_hold` tells afterwards whether the group may hold the rule
// now: set once the authorize succeeded, or failed without a known outcome; `refused_as_held`
// whether the cloud refused it as a rule the group holds already. With `take_held`, a group that
// holds the rule already is recorded as it is, and nothing is sent.
TaskResult AddToGroup(const Context& call_ctx, const Context& group_ctx, const Computing& client,
                      const std::shared_ptr<const DescribeSecurityGroupsOutput>& described,
                      const AuthorizeSecurityGroupIngressInput& in, bool take_held, bool& may_hold,
                      bool& refused_as_held) {
  const std::string& name = *in.GroupName;
  const auto* group = FindGroup(*described, name);
  if (group == nullptr) {
    return std::unexpected(schema::ErrorDiag(securityGroupNotFound{name, described}.Error()));
  }
  if (take_held && Holds(*group, in.IpPermissions->front()) == true) {
    may_hold = true;
    return {};
  }
  if (auto r = WaitApplied(group_ctx, client, name); !r) return r;
  // Under the callback's context: another task's failure must not cut a request under way.
  if (auto out = client.AuthorizeSecurityGroupIngress(call_ctx, &in); !out) {
    may_hold = OutcomeOf(out.error()) == schema::CreateOutcome::kMayExist;
    refused_as_held = HasApiCode(out.error(), kRuleHeld);
    return std::unexpected(ApiErrorDiag(out.error(), "failed creating securityGroup rule: {}"));
  }
  may_hold = true;
  return WaitApplied(group_ctx, client, name);
}

sdk::Result<DescribeSecurityGroupsOutput> DescribeNamed(const Context& ctx, const Computing& client,
                                                        const Names& names, bool skip_gone);

// After the cloud refused a revoke with the group not-found code (the group, or the rule's
// source, gone under the name sent): whether the group's own describe still lists the rule. A
// group that is gone, or lists the rule no more, is rid of it; one that lists it keeps it, and the
// delete fails saying why and what to do: the cloud revokes no rule whose source group is gone.
TaskResult StillHeld(const Context& call_ctx, const Computing& client,
                     const RevokeSecurityGroupIngressInput& in, const sdk::Error& refused) {
  const std::string& group = *in.GroupName;
  auto out = DescribeNamed(call_ctx, client, {group}, true);
  if (!out) {
    return std::unexpected(schema::ErrorDiag(
        "failed deleting securityGroup rule: the cloud refused its revoke (" + refused.message() +
        "), and the describe of \"" + group +
        "\" that would tell whether it still holds the rule failed: " + out.error().message()));
  }
  const auto* held = out->SecurityGroupInfo ? FindGroup(*out, group) : nullptr;
  if (out->SecurityGroupInfo && held == nullptr) return {};
  const auto& permission = in.IpPermissions->front();
  if (held != nullptr && Holds(*held, permission) == false) return {};
  const std::string source =
      permission.ListOfRequestGroups && !permission.ListOfRequestGroups->empty()
          ? permission.ListOfRequestGroups->front().GroupName.value_or("")
          : std::string();
  return std::unexpected(schema::ErrorDiag(
      "failed deleting securityGroup rule: the security group \"" + group +
      "\" still holds the rule, and the cloud refuses to revoke it (" + refused.message() + ")" +
      (source.empty() ? std::string(".")
                      : ": its source group \"" + source +
                            "\" no longer exists, and the cloud revokes no rule whose source "
                            "group is gone.") +
      " Nothing was removed, and the state keeps the rule. To remove it, make a security group "
      "named \"" +
      (source.empty() ? std::string("<source>") : source) +
      "\" again (`terraform apply` makes it where the configuration still holds it) and run this "
      "command again; or let the rule go with its group: `terraform state rm` this rule, then "
      "destroy \"" +
      group + "\", whose removal takes its rules with it."));
}

// Removes the rule from one group; afterwards `done` tells whether the group is known not to
// hold it. A group the answer lacks holds nothing to remove; a revoke refused with the group
// not-found code is judged by the group's own describe (StillHeld). A renamed group is the same
// group: the framework starts the call from where the groups are now, and makes it again where a
// group went while it ran.
TaskResult RemoveFromGroup(const Context& call_ctx, const Context& group_ctx,
                           const Computing& client, const DescribeSecurityGroupsOutput& described,
                           const RevokeSecurityGroupIngressInput& in,
                           Context::Clock::duration limit, bool& done) {
  const std::string& group = *in.GroupName;
  if (FindGroup(described, group) == nullptr) {
    done = true;
    return {};
  }
  if (auto waited = WaitApplied(group_ctx, client, group); !waited) return waited;
  std::optional<sdk::Error> refused;
  auto revoked = schema::RetryContext(group_ctx, limit, [&]() -> schema::RetryResult {
    auto out = client.RevokeSecurityGroupIngress(call_ctx, &in);
    if (out || HasApiCode(out.error(), kRuleNotFound)) return {};
    if (HasApiCode(out.error(), kGroupNotFound)) {
      refused = out.error();
      return {};
    }
    // Sent again only through what may pass; a revoke that took effect is answered not-found.
    return std::unexpected(PollFailure(out.error(), out.error().message()));
  });
  if (!revoked) {
    return std::unexpected(
        schema::ErrorDiag("failed deleting securityGroup rule: " + revoked.error().message()));
  }
  if (refused) {
    if (auto kept = StillHeld(call_ctx, client, in, *refused); !kept) return kept;
  }
  done = true;
  return {};
}

// What a run of tasks left: the first error, and per group whether it (may) hold the rule
// (adding) or is known to be rid of it (removing), and (adding) whether the cloud refused the
// rule as one the group holds already.
struct Outcome {
  TaskResult result;
  std::vector<char> flags;
  std::vector<char> refused_as_held = {};
};

// The groups of `names` in one describe. The service refuses the whole describe when one of them
// is gone: with `skip_gone` each is then described alone and the gone ones are left out (a
// single gone group gives an empty list). An answer without its list is passed on as it is.
sdk::Result<DescribeSecurityGroupsOutput> DescribeNamed(const Context& ctx, const Computing& client,
                                                        const Names& names, bool skip_gone) {
  const auto input = DescribeInput(names);
  auto out = client.DescribeSecurityGroups(ctx, &input);
  if (out || !skip_gone || !HasApiCode(out.error(), kGroupNotFound)) return out;
  DescribeSecurityGroupsOutput each;
  each.SecurityGroupInfo.emplace();
  if (names.size() == 1) return each;
  for (const auto& name : names) {
    const auto one = DescribeInput({name});
    auto got = client.DescribeSecurityGroups(ctx, &one);
    if (!got && HasApiCode(got.error(), kGroupNotFound)) continue;
    if (!got || !got->SecurityGroupInfo) return got;
    for (auto& g : *got->SecurityGroupInfo) each.SecurityGroupInfo->push_back(std::move(g));
  }
  return each;
}

// One describe of every group of `inputs`, shared read-only by their tasks.
template <class Input>
std::expected<std::shared_ptr<const DescribeSecurityGroupsOutput>, schema::Diagnostics>
DescribeGroups(const Context& ctx, const Computing& client, const std::vector<Input>& inputs,
               bool skip_gone) {
  Names names;
  for (const auto& in : inputs) names.push_back(*in.GroupName);
  auto out = DescribeNamed(ctx, client, names, skip_gone);
  if (!out)
    return std::unexpected(ApiErrorDiag(out.error(), "failed describe security groups: {}"));
  return std::make_shared<const DescribeSecurityGroupsOutput>(std::move(*out));
}

// Describes the groups, then runs one adding task per group on a task group that stops at the
// first error. A failed describe starts no task and flags nothing.
Outcome AddAll(const Context& ctx, const Computing& client,
               const std::vector<AuthorizeSecurityGroupIngressInput>& inputs,
               bool take_held = false) {
  Outcome o{{}, std::vector<char>(inputs.size(), 0), std::vector<char>(inputs.size(), 0)};
  const auto described = DescribeGroups(ctx, client, inputs, false);
  if (!described) {
    o.result = std::unexpected(described.error());
    return o;
  }
  schema::TaskGroup<schema::Diagnostics> tasks(ctx);
  for (size_t i = 0; i < inputs.size(); ++i) {
    tasks.Go([&, i](const Context& group_ctx) {
      bool may_hold = false, held = false;
      auto r = AddToGroup(ctx, group_ctx, client, *described, inputs[i], take_held, may_hold, held);
      o.flags[i] = may_hold;
      o.refused_as_held[i] = held;
      return r;
    });
  }
  o.result = tasks.Wait();
  return o;
}

// As AddAll, with removing tasks whose revoke retries for at most `limit`. A group that is gone
// holds nothing to remove.
Outcome RemoveAll(const Context& ctx, const Computing& client,
                  const std::vector<RevokeSecurityGroupIngressInput>& inputs,
                  Context::Clock::duration limit) {
  Outcome o{{}, std::vector<char>(inputs.size(), 0)};
  const auto described = DescribeGroups(ctx, client, inputs, true);
  if (!described) {
    o.result = std::unexpected(described.error());
    return o;
  }
  schema::TaskGroup<schema::Diagnostics> tasks(ctx);
  for (size_t i = 0; i < inputs.size(); ++i) {
    tasks.Go([&, i](const Context& group_ctx) {
      bool done = false;
      auto r = RemoveFromGroup(ctx, group_ctx, client, **described, inputs[i], limit, done);
      o.flags[i] = done;
      return r;
    });
  }
  o.result = tasks.Wait();
  return o;
}

bool Contains(const Names& names, std::string_view name);

// The text of a task's failure: its first error's summary.
std::string Summary(const schema::Diagnostics& diags) {
  for (const schema::Diagnostic& d : diags) {
    if (d.IsError()) return d.summary;
  }
  return {};
}

Names Flagged(const Names& names, const std::vector<char>& flags, bool want) {
  Names out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (static_cast<bool>(flags[i]) == want) out.push_back(names[i]);
  }
  return out;
}

bool Contains(const Names& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Writes the groups that hold (or may hold) the rule after a failed change, and the ID they make,
// so that the state never claims a group the rule is not on, nor forgets one it is on.
schema::Diagnostics Keep(schema::ResourceData& d, const Names& holding, schema::Diagnostics diags) {
  if (holding.empty()) {
    d.SetId("");
    return diags;
  }
  if (auto r = d.Set("security_group_names", holding); !r) return schema::ErrorDiag(r.error());
  d.SetId(idHash(AuthorizeInputs(d, holding)));
  return diags;
}

// A decimal integer with an optional sign, as the import string writes ports.
std::optional<int64_t> ParseInt(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    const size_t at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// CRC-32 (IEEE 802.3, reflected, as zlib computes it); the keys are short.
std::uint32_t Crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Whether the cloud's permission X is exactly the rule R: it matches, with the same description
// and port range (a rule without a to-port covers its from-port alone).
bool Exactly(const sdk::computing::IpPermissions& x,
             const sdk::computing::RequestIpPermissions& r) {
  if (!Matches(x, r) || x.Description.value_or("") != r.Description.value_or("")) return false;
  if (!r.FromPort) return !x.FromPort && !x.ToPort;
  return x.FromPort.value_or(*r.FromPort) == *r.FromPort &&
         x.ToPort.value_or(*r.FromPort) == r.ToPort.value_or(*r.FromPort);
}

// The rule as the import string writes it, on `groups`: the configured ports ("-" for one not
// given) and source.
std::string ImportString(const schema::ResourceData& d, const Names& groups) {
  const auto port = [&](const char* key) {
    const int64_t v = d.GetInt(key);
    return v == 0 ? std::string("-") : std::to_string(v);
  };
  std::string source = d.GetString("cidr_ip");
  if (source.empty()) source = d.GetString("source_security_group_name");
  return fmt::format("{}_{}_{}_{}_{}_{}", d.GetString("type"), d.GetString("protocol"),
                     port("from_port"), port("to_port"), source, fmt::join(groups, "_"));
}

// What to do about a create the cloud refused because a group holds the rule already: of the
// groups the create did not add it to (`untouched`: a task cut short by the refusal included),
// those that hold exactly this rule (one describe) are named, with the import command that adopts
// it there. Empty when none does or the describe fails.
std::string HeldRuleAdvice(const Context& ctx, const Computing& client,
                           const schema::ResourceData& d, const Names& untouched) {
  if (untouched.empty()) return {};
  const auto out = DescribeNamed(ctx, client, untouched, true);
  if (!out || !out->SecurityGroupInfo) return {};
  const auto rule = Permission(d);
  Names held;
  for (const auto& name : untouched) {
    const auto* group = FindGroup(*out, name);
    if (group == nullptr || !group->IpPermissions) continue;
    if (std::ranges::any_of(*group->IpPermissions,
                            [&](const auto& x) { return Exactly(x, rule); })) {
      held.push_back(name);
    }
  }
  if (held.empty()) return {};
  Names quoted;
  for (const auto& name : held) quoted.push_back(schema::Quote(name));
  const std::string where = fmt::format(
      "The security group{} {} already hold{} exactly this rule, so the cloud refused to add it "
      "again. The rule there may be another configuration's, or this configuration's own that the "
      "state lost (a group renamed, or a run stopped, while the rule was being changed).",
      held.size() == 1 ? "" : "s", fmt::join(quoted, ", "), held.size() == 1 ? "s" : "");
  if (std::string_view(rule.IpProtocol) == "ESP") {
    return where +
           " ESP rules cannot be imported: if it is this configuration's, revoke it in "
           "the cloud and apply again; otherwise leave the group out of "
           "security_group_names.";
  }
  // The import command and what <ADDRESS> stands for, worded as the client's duplicate-name
  // advice words them.
  return fmt::format(
      "{} Only if it is this configuration's, adopt it instead of creating it: `terraform import "
      "<ADDRESS> {}`; otherwise leave the group out of security_group_names. (<ADDRESS>: this "
      "resource's address, as `terraform state list` shows addresses and the error's \"with\" "
      "line names it: {}.<NAME>, or module.<MODULE>.{}.<NAME> inside a module.)",
      where, schema::Quote(ImportString(d, held)), kRuleType, kRuleType);
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"type",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The type of rule being created. Valid options are IN (Incoming) or OUT "
                          "(Outgoing).",
           .default_value = cty::StringVal("IN"),
           .validate_func = schema::StringInSlice({"IN", "OUT"}),
       }},
      {"cidr_ip",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description =
               "The CIDR IP Address. Cannot be specified with `source_security_group_name` .",
           .validate_diag_func =
               validator::Any({validator::CIDRNetworkAddress, validator::IPAddress}),
       }},
      {"from_port",
       {
           .type = ValueType::kInt,
           .optional = true,
           .force_new = true,
           .description = "The start port",
           .validate_func = schema::IntBetween(0, 65535),
           .api_int_bits = 32,
       }},
      {"protocol",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The protocol.",
           .default_value = cty::StringVal("TCP"),
           .validate_func = schema::StringInSlice(
               {"ANY", "TCP", "UDP", "ICMP", "GRE", "ESP", "AH", "VRRP", "ICMPv6-all"}),
       }},
      {"security_group_names",
       {
           .type = ValueType::kList,
           .required = true,
           .description = "The security group name list to apply this rule.",
           .elem = std::make_shared<const schema::Schema>(schema::Schema{
               .type = ValueType::kString,
               .validate_func = GroupNameCheck("security_group_names"),
           }),
           // The ID is made from the first request of the list: a rule needs one group.
           .min_items = 1,
           // The rule is the group's: a renamed group holds it under its new name.
           .neighbour = neighbours::kSecurityGroup.Holding(),
       }},
      {"source_security_group_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description =
               "The security group name that allow access. Cannot be specified with `cidr_ip` .",
           .conflicts_with = {"cidr_ip"},
           .validate_func = GroupNameCheck("source_security_group_name"),
           // The cloud carries a source group's rename over to the rules that name it.
           .neighbour = neighbours::kSecurityGroup.Named(),
       }},
      {"to_port",
       {
           .type = ValueType::kInt,
           .optional = true,
           .force_new = true,
           .description = "The end port",
           .validate_func = schema::IntBetween(0, 65535),
           .agreements = {{.with = {"from_port", "protocol"}, .check = PortRange}},
           .api_int_bits = 32,
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The security group rule description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description =
          "Provides a security group rule resource. Represents a single in or out "
          "group rule, which can be added to external Security Groups.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::Importer{.state = WithClient(importState)},
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(10)},
      // The ID is made of the groups' names in any order (idHash), and of settings that force new.
      .id_parts = {{.attribute = "security_group_names", .any_order = true}},
  };
}

// All groups at once, one task each. When one fails, the groups that got the rule (or may have:
// an authorize whose answer was lost) are rid of it again; whatever could not be revoked stays in
// the state, tainted, so nothing is left in the cloud that Terraform does not know. A group the
// cloud refused because it holds exactly this rule already is named, with how to import it.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const Names names = d.GetStringList("security_group_names");
  if (names.empty()) return schema::ErrorDiag("security_group_names must name a security group");
  const auto inputs = AuthorizeInputs(d, names);
  const auto held = RuleLocks().LockAll(names);
  const Outcome added = AddAll(ctx, client, inputs);
  if (added.result) {
    d.SetId(idHash(inputs));
    return read(ctx, d, client);
  }
  const bool refused_as_held = std::ranges::any_of(added.refused_as_held, std::identity{});
  const std::string advice =
      refused_as_held ? HeldRuleAdvice(ctx, client, d, Flagged(names, added.flags, false)) : "";
  const auto fail = [&](const std::string& detail = {}) {
    return WithAdvice(WithAdvice(added.result.error(), detail), advice);
  };
  const Names touched = Flagged(names, added.flags, true);
  if (touched.empty()) return fail();
  const Outcome undone = RemoveAll(ctx, client, RevokeInputs(d, touched), TimeLeft(ctx));
  const Names left = Flagged(touched, undone.flags, false);
  if (left.empty()) return fail();
  return Keep(d, left,
              fail(fmt::format("The rule may remain on the security groups {}; they stay in the "
                               "state, tainted: {}",
                               fmt::join(left, ", "), Summary(undone.result.error()))));
}

// Every listed group must hold the rule: one that lost it reads as a change of the list.
// A gone group fails the describe of them all: when several are listed, each is described alone,
// so that the rule on the others stays known (a gone group then counts as one without the rule).
// Only a present, empty list means gone; flatten says so for an answer without one.
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  auto out = DescribeNamed(ctx, client, d.GetStringList("security_group_names"), true);
  if (!out) return ApiErrorDiag(out.error(), "failed reading: {}");
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// Adds the rule to the new groups, then takes it off the dropped ones. A new group that holds
// the rule already is that rule (a group renamed meanwhile: the service moved the rule with it,
// and the old name is gone): it is recorded and nothing is sent for it. The prior groups are
// where the cloud holds them now (the framework follows their renames). On a failure the state
// keeps the groups that hold the rule at that point: the prior ones, those added, less those it
// was taken off.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (!d.HasChange("security_group_names")) return read(ctx, d, client);
  const auto [o, n] = d.GetChange("security_group_names");
  Names old_names, new_names;
  for (const auto& e : o.Elements()) old_names.emplace_back(e.AsString());
  for (const auto& e : n.Elements()) new_names.emplace_back(e.AsString());
  Names added, removed;
  for (const auto& name : new_names) {
    if (!Contains(old_names, name)) added.push_back(name);
  }
  for (const auto& name : old_names) {
    if (!Contains(new_names, name)) removed.push_back(name);
  }
  const auto inputs = AuthorizeInputs(d, new_names);
  Names all = added;
  all.insert(all.end(), removed.begin(), removed.end());
  const auto held = RuleLocks().LockAll(all);

  if (!added.empty()) {
    const Outcome a = AddAll(ctx, client, AuthorizeInputs(d, added), true);
    if (!a.result) {
      Names holding = old_names;
      for (const auto& name : Flagged(added, a.flags, true)) holding.push_back(name);
      return Keep(d, holding, a.result.error());
    }
  }
  if (!removed.empty()) {
    const Outcome r =
        RemoveAll(ctx, client, RevokeInputs(d, removed), d.Timeout(schema::TimeoutKey::kDelete));
    if (!r.result) {
      Names holding;
      for (const auto& name : old_names) {
        const auto at = std::ranges::find(removed, name);
        if (at == removed.end() || !r.flags[at - removed.begin()]) holding.push_back(name);
      }
      for (const auto& name : added) {
        if (!Contains(holding, name)) holding.push_back(name);
      }
      return Keep(d, holding, r.result.error());
    }
  }
  d.SetId(idHash(inputs));
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto held = RuleLocks().LockAll(d.GetStringList("security_group_names"));
  const Outcome r = RemoveAll(ctx, client, expandRevokeSecurityGroupIngressInputList(d),
                              d.Timeout(schema::TimeoutKey::kDelete));
  // A failed delete keeps the prior state whole: the framework stores it again.
  if (!r.result) return r.result.error();
  d.SetId("");
  return {};
}

schema::Diagnostics importState(const Context&, schema::ResourceData& d, const Computing&) {
  auto fields = validateSecurityGroupRuleImportString(d.Id());
  if (!fields) return schema::ErrorDiag(fields.error());
  if (auto r = populateSecurityGroupRuleFromImport(d, *fields); !r) {
    return schema::ErrorDiag(r.error());
  }
  return {};
}

std::vector<AuthorizeSecurityGroupIngressInput> expandAuthorizeSecurityGroupIngressInputList(
    const schema::ResourceData& d) {
  return AuthorizeInputs(d, d.GetStringList("security_group_names"));
}

std::vector<RevokeSecurityGroupIngressInput> expandRevokeSecurityGroupIngressInputList(
    const schema::ResourceData& d) {
  return RevokeInputs(d, d.GetStringList("security_group_names"));
}

sdk::computing::DescribeSecurityGroupsInput expandDescribeSecurityGroupsInput(
    const schema::ResourceData& d) {
  return DescribeInput(d.GetStringList("security_group_names"));
}

std::string idHash(const std::vector<AuthorizeSecurityGroupIngressInput>& inputs) {
  std::string key;
  const auto& p = inputs.front().IpPermissions->front();
  if (p.FromPort && *p.FromPort > 0) key += fmt::format("{}-", *p.FromPort);
  if (p.ToPort && *p.ToPort > 0) key += fmt::format("{}-", *p.ToPort);
  key += fmt::format("{}-{}-{}-", std::string_view(p.IpProtocol), std::string_view(p.InOut),
                     p.Description.value_or(""));
  Names groups;
  for (const auto& in : inputs) groups.push_back(in.GroupName.value_or(""));
  std::ranges::sort(groups);
  for (const auto& g : groups) key += g + "-";
  if (p.ListOfRequestIpRanges && !p.ListOfRequestIpRanges->empty()) {
    key += p.ListOfRequestIpRanges->front().CidrIp.value_or("") + "-";
  }
  if (p.ListOfRequestGroups && !p.ListOfRequestGroups->empty()) {
    key += p.ListOfRequestGroups->front().GroupName.value_or("") + "-";
  }
  return fmt::format("sgrule-{}", Crc32(key));
}

std::expected<std::vector<std::string>, std::string> validateSecurityGroupRuleImportString(
    std::string_view import_string) {
  const auto fail = [&](std::string_view reason) {
    return std::unexpected(fmt::format("unexpected format of import string ({}), expected {}: {}",
                                       schema::Quote(import_string), kImportFormat, reason));
  };
  auto fields = Split(import_string, '_');
  if (fields.size() < 6) return fail("invalid parts");
  if (fields[0] != "IN" && fields[0] != "OUT") return fail("expecting 'IN' or 'OUT'");
  static constexpr std::string_view kProtocols[] = {"ANY", "TCP", "UDP",  "ICMP",
                                                    "GRE", "AH",  "VRRP", "ICMPv6-all"};
  if (std::ranges::find(kProtocols, fields[1]) == std::end(kProtocols)) {
    return fail("protocol must be ANY/TCP/UDP/ICMP/GRE/AH/VRRP/ICMPv6-all");
  }
  if (fields[2] != "-" && fields[3] != "-") {
    const auto from = ParseInt(fields[2]);
    const auto to = ParseInt(fields[3]);
    if (!from || !to || *to < *from) return fail("invalid port");
  }
  if (fields[4].empty()) return fail("source must be required");
  return fields;
}

std::expected<void, std::string> populateSecurityGroupRuleFromImport(
    schema::ResourceData& d, const std::vector<std::string>& fields) {
  if (auto r = d.Set("type", fields[0]); !r) return r;
  if (auto r = d.Set("protocol", fields[1]); !r) return r;
  for (const auto& [field, key] : {std::pair{&fields[2], "from_port"}, {&fields[3], "to_port"}}) {
    if (*field == "-") continue;
    const auto port = ParseInt(*field);
    if (!port)
      return std::unexpected(fmt::format("{} {} is no integer", key, schema::Quote(*field)));
    // The ports go into 32-bit request members: refuse what the schema would refuse.
    if (*port < 0 || *port > 65535) {
      return std::unexpected(
          fmt::format("expected {} to be in the range (0 - 65535), got {}", key, *port));
    }
    if (auto r = d.Set(key, *port); !r) return r;
  }
  const std::string& source = fields[4];
  const bool is_address = source.find_first_of(".:") != std::string::npos;
  if (auto r = d.Set(is_address ? "cidr_ip" : "source_security_group_name", source); !r) return r;
  return d.Set("security_group_names", Names(fields.begin() + 5, fields.end()));
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const DescribeSecurityGroupsOutput* out) {
  if (out == nullptr || (out->SecurityGroupInfo && out->SecurityGroupInfo->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the rule.
  if (!out->SecurityGroupInfo) {
    return std::unexpected("failed reading: the answer holds no securityGroupInfo element");
  }
  const auto rule = Permission(d);
  Names holding;
  const sdk::computing::IpPermissions* found = nullptr;
  for (const auto& group : *out->SecurityGroupInfo) {
    if (!group.IpPermissions) continue;
    for (const auto& x : *group.IpPermissions) {
      if (!Matches(x, rule)) continue;
      holding.push_back(group.GroupName.value_or(""));
      if (found == nullptr) found = &x;
      break;
    }
  }
  if (found == nullptr) {
    d.SetId("");
    return {};
  }
  const auto& x = *found;
  if (auto r = d.Set("security_group_names", holding); !r) return r;
  if (auto r = d.Set("type", x.InOut.value_or("")); !r) return r;
  if (x.IpRanges && !x.IpRanges->empty()) {
    if (auto r = d.Set("cidr_ip", x.IpRanges->front().CidrIp.value_or("")); !r) return r;
  }
  if (x.FromPort) {
    if (auto r = d.Set("from_port", *x.FromPort); !r) return r;
  }
  if (auto r = d.Set("protocol", x.IpProtocol.value_or("")); !r) return r;
  if (x.Groups && !x.Groups->empty()) {
    if (auto r = d.Set("source_security_group_name", x.Groups->front().GroupName.value_or(""));
        !r) {
      return r;
    }
  }
  // A permission without a description has none: the cloud's, not what the state held.
  if (auto r = d.Set("description", x.Description.value_or("")); !r) return r;
  // After an import the ID is still the import string: the rule's own ID replaces it.
  if (d.Id().find('_') != std::string::npos) {
    d.SetId(idHash(expandAuthorizeSecurityGroupIngressInputList(d)));
  }
  return {};
}

std::string securityGroupNotFound::Error() const {
  if (!described || !described->SecurityGroupInfo) {
    return fmt::format("No security group with name {}", schema::Quote(name));
  }
  const auto list = DescribeSecurityGroupsOutput::kShape.Find("SecurityGroupInfo");
  return fmt::format("Expected to find one security group with name {}, got: {}",
                     schema::Quote(name),
                     sdk::shape::SourceNotation(*list, described.get(), schema::Quote));
}

}  // namespace skelvane::provider::securitygrouprule
