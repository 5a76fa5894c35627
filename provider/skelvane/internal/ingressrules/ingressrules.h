// The ingress rules of the DB and NAS security groups: one rule block (an address or a computing
// security group), the rule update both groups share, and the wait until a revoked rule no
// longer shows "revoking".
//
// The update revokes the rules that left one at a time, each followed by its wait, records the
// kept rules, then authorizes the new ones one at a time, each followed by its wait and recorded
// once done: a failure leaves in the state exactly the rules the cloud holds for certain.
// Header-only: the two resource types that use it are compiled in one batch or apart. It sits below
// them and the client helpers: what it needs of those (the failure table's verdict on a poll) its
// callers hand it.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/retry.h"
#include "framework/schema/schema.h"
#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/errors.h"

namespace skelvane::provider::ingressrules {

// The `rule` block: `cidr_ip` or `security_group_name` (PlanRules refuses a rule with both).
// `group` declares what `security_group_name` names: a computing security group, whose entry here
// keeps the name it was given, or takes the group's new one, as the service decides (the caller's
// declaration of that kind: once a rename of it is known, a call on the group starts from a read
// of it).
inline schema::Resource RuleBlock(schema::Neighbour group) {
  return {
      .schema =
          {
              {"cidr_ip",
               {
                   .type = schema::ValueType::kString,
                   .optional = true,
                   .description = "The CIDR IP Address that allow access. Cannot be specified "
                                  "with `security_group_name` .",
                   .validate_diag_func =
                       validator::Any({validator::CIDRNetworkAddress, validator::IPAddress}),
               }},
              {"security_group_name",
               {
                   .type = schema::ValueType::kString,
                   .optional = true,
                   .description = "The security group name that allow access. Cannot be "
                                  "specified with `cidr_ip` .",
                   .validate_func = schema::All({
                       schema::StringLenBetween(1, 15),
                       schema::StringMatch(
                           "^[0-9a-zA-Z]+$",
                           "Enter the security_group_name within 1-15 characters [0-9a-zA-Z]."),
                   }),
                   .neighbour = std::move(group),
               }},
          },
  };
}

// A rule names an address or a computing security group, never both: the service would record
// one of the two, the plan would never settle, and revoking the pair fails. Refused at plan time
// (values known only at apply are let through).
inline schema::Diagnostics PlanRules(const Context&, schema::ResourceDiff& diff,
                                     const schema::Meta&) {
  const cty::Value rules = diff.GetPlanned("rule");
  if (!rules.IsKnown() || rules.IsNull()) return {};
  const auto text = [](const cty::Value& rule, const char* name) -> std::string {
    const cty::Value v = rule.GetAttr(name);
    return v.IsKnown() && !v.IsNull() ? std::string(v.AsString()) : std::string();
  };
  for (const cty::Value& rule : rules.Elements()) {
    if (!rule.IsKnown() || rule.IsNull()) continue;
    const std::string cidr = text(rule, "cidr_ip"), group = text(rule, "security_group_name");
    if (cidr.empty() || group.empty()) continue;
    return schema::ErrorDiag(
        fmt::format("a rule names either cidr_ip or security_group_name, not both: got cidr_ip {} "
                    "and security_group_name {}; write them as two rules",
                    schema::Quote(cidr), schema::Quote(group)),
        "", cty::Path().Attr("rule"));
  }
  return {};
}

// One rule as the read records it: the member the cloud lists it under, the other one unset (as
// a configuration that leaves it out has it).
inline cty::Value RuleElement(const std::string& cidr_ip, const std::string& security_group_name) {
  const auto text = [](const std::string& s) {
    return s.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(s);
  };
  return cty::ObjectVal(
      {{"cidr_ip", text(cidr_ip)}, {"security_group_name", text(security_group_name)}});
}

// A rule with an address is an address rule, whatever else it names.
inline bool IsAddressRule(const cty::Value& rule) {
  return !schema::ElementString(rule, "cidr_ip").empty();
}

// What one group's rule update calls. Each step returns the cause's message on failure; the
// messages are the group's own texts with one placeholder for it.
struct Steps {
  std::function<std::expected<void, std::string>(const cty::Value& rule)> revoke;
  std::function<std::expected<void, std::string>(const cty::Value& rule)> wait_revoked;
  std::function<std::expected<void, std::string>(const cty::Value& rule)> authorize;
  // Not called for a rule that names neither an address nor a group.
  std::function<std::expected<void, std::string>(const cty::Value& rule)> wait_authorized;
  std::string_view revoke_failed;
  std::string_view authorize_failed;
  std::string_view wait_failed;
};

inline schema::Diagnostics Failed(std::string_view format, const std::string& cause) {
  return schema::ErrorDiag(fmt::format(fmt::runtime(format), cause));
}

// Applies the planned change of `rule` (nothing when it has none). The prior rules are as the
// cloud holds them: where a computing group a rule lets in was renamed, the framework reads the
// group before the update, and the rule then names the group as the service keeps it (under the
// name it was given, or the group's new one).
inline schema::Diagnostics Update(schema::ResourceData& d, const Steps& steps) {
  if (!d.HasChange("rule")) return {};
  const auto hash = schema::SetHashFor(d.resource().schema.find("rule")->second);
  const auto [old_value, new_value] = d.GetChange("rule");
  const schema::Set before = schema::Set::FromValue(old_value, hash);
  const schema::Set after = schema::Set::FromValue(new_value, hash);
  const schema::Set added = after.Difference(before);
  schema::Set kept = before.Intersection(after);
  for (const cty::Value& rule : before.Difference(after).List()) {
    if (auto r = steps.revoke(rule); !r) return Failed(steps.revoke_failed, r.error());
    if (auto r = steps.wait_revoked(rule); !r) return Failed(steps.wait_failed, r.error());
  }
  if (auto r = d.Set("rule", kept); !r) return schema::ErrorDiag(r.error());
  for (const cty::Value& rule : added.List()) {
    if (auto r = steps.authorize(rule); !r) return Failed(steps.authorize_failed, r.error());
    if (IsAddressRule(rule) || !schema::ElementString(rule, "security_group_name").empty()) {
      if (auto r = steps.wait_authorized(rule); !r) return Failed(steps.wait_failed, r.error());
    }
    kept.Add(rule);
    if (auto r = d.Set("rule", kept); !r) return schema::ErrorDiag(r.error());
  }
  return {};
}

// The entry statuses of one group as a describe lists them.
struct Entry {
  std::string name;  // the address, or the computing security group's name
  std::string status;
};
struct Entries {
  std::vector<Entry> addresses, groups;
};

// Whether `entries` list `rule` (looked for among the addresses for an address rule, else among
// the groups; values compared byte for byte) with a status that `fits`.
template <class Fits>
bool Lists(const Entries& entries, const cty::Value& rule, Fits&& fits) {
  const bool address = IsAddressRule(rule);
  const std::string wanted =
      schema::ElementString(rule, address ? "cidr_ip" : "security_group_name");
  const std::vector<Entry>& listed = address ? entries.addresses : entries.groups;
  return std::any_of(listed.begin(), listed.end(),
                     [&](const Entry& e) { return e.name == wanted && fits(e.status); });
}

// Whether `entries` still show `rule` as "revoking".
inline bool Revoking(const Entries& entries, const cty::Value& rule) {
  return Lists(entries, rule, [](const std::string& status) { return status == "revoking"; });
}

// Whether `entries` list `rule` as authorized (or on its way there): found, and not revoking.
inline bool Authorized(const Entries& entries, const cty::Value& rule) {
  return Lists(entries, rule, [](const std::string& status) { return status != "revoking"; });
}

// What a group's describe gives: its rule entries; nullopt when the group is gone.
using DescribedRules = sdk::Result<std::optional<Entries>>;

// The failure table's verdict on a failed poll (the client helpers' PollFailure).
using PollJudge = schema::RetryError (*)(const sdk::Error& err, std::string message,
                                         std::initializer_list<std::string_view> passing);

// The entries for a poll: a failed describe says whether it may pass (`judge`).
inline std::expected<std::optional<Entries>, schema::RetryError> ForPoll(DescribedRules entries,
                                                                         PollJudge judge) {
  if (!entries) return std::unexpected(judge(entries.error(), entries.error().message(), {}));
  return std::move(*entries);
}

// A read-back of an authorize: whether the entries list `rule` as authorized (a group that is
// gone lists nothing).
inline sdk::Result<bool> ListsAuthorized(const DescribedRules& entries, const cty::Value& rule) {
  if (!entries) return std::unexpected(entries.error());
  return *entries && Authorized(**entries, rule);
}

// How long the revoked wait polls at most (the callback's deadline may end it sooner).
inline constexpr std::chrono::seconds kRevokeLimit{200};

// Polls `describe` (the first listed group's entries; nullopt when none is listed, which ends the
// wait: a group that is gone holds no rule) until the rule no longer shows "revoking". A failed
// describe says whether it may pass (PollFailure): one that may is polled again, any other ends
// the wait with its message; still "revoking" when the time is up ends it with the last check's
// message.
inline std::expected<void, std::string> WaitRevoked(
    const Context& ctx, const cty::Value& rule,
    const std::function<std::expected<std::optional<Entries>, schema::RetryError>()>& describe) {
  auto done = schema::RetryContext(ctx, kRevokeLimit, [&]() -> schema::RetryResult {
    auto entries = describe();
    if (!entries) return std::unexpected(std::move(entries.error()));
    if (*entries && Revoking(**entries, rule)) {
      return std::unexpected(
          schema::RetryError::Retryable("Ecpected rule to revoked but was in state revoking"));
    }
    return {};
  });
  if (!done) return std::unexpected(done.error().message());
  return {};
}

}  // namespace skelvane::provider::ingressrules
