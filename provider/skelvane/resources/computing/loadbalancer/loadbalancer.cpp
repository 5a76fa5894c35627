#include "provider/skelvane/resources/computing/loadbalancer/loadbalancer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/members/members.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_loadbalancers.h"
#include "sdk/service/computing/types/loadbalancers.h"

namespace skelvane::provider::loadbalancer {
namespace {

using schema::ValueType;

// The codes of a describe of one listener whose balancer, or whose port pair, is not there: a
// listener deleted outside Terraform is gone, not an error that blocks every plan.
constexpr std::string_view kNotFound[] = {"Client.InvalidParameterNotFound.LoadBalancerName",
                                          "Client.InvalidParameterNotFound.LoadBalancerPort"};
// The balancer is there, but no listener holds the port pair asked for.
constexpr std::string_view kPortNotFound = kNotFound[1];
// A filter that lets every address through lists this one entry.
constexpr std::string_view kAnyAddress = "*.*.*.*";

std::vector<std::string> Strings(const cty::Value& v) {
  std::vector<std::string> out;
  if (v.IsNull() || !v.IsKnown()) return out;
  for (const cty::Value& e : v.Elements()) {
    if (e.IsKnown() && !e.IsNull()) out.emplace_back(e.AsString());
  }
  return out;
}

// The members of the set `key` that the plan adds and those it removes.
std::pair<std::vector<std::string>, std::vector<std::string>> SetChange(
    const schema::ResourceData& d, std::string_view key) {
  const auto [o, n] = d.GetChange(key);
  const auto before = Strings(o), after = Strings(n);
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const auto& s : after) {
    if (std::ranges::find(before, s) == before.end()) out.first.push_back(s);
  }
  for (const auto& s : before) {
    if (std::ranges::find(after, s) == after.end()) out.second.push_back(s);
  }
  return out;
}

// The servers the cloud lists on the listener now.
sdk::Result<std::vector<std::string>> HeldInstances(const Context& ctx,
                                                    const schema::ResourceData& d,
                                                    const Computing& client) {
  const auto input = expandDescribeLoadBalancersInput(d);
  auto out = client.DescribeLoadBalancers(ctx, &input);
  if (!out) return std::unexpected(out.error());
  // The members sent next are worked out from this answer: one that lists no balancer is no
  // proof of an empty list.
  const auto& result = out->DescribeLoadBalancersResult;
  if (!result || !result->LoadBalancerDescriptions || result->LoadBalancerDescriptions->empty()) {
    return std::unexpected(
        sdk::errors::New("the answer lists no load balancer " + schema::Quote(getLBID(d))));
  }
  std::vector<std::string> held;
  for (const auto& i : result->LoadBalancerDescriptions->front().Instances.value_or(
           std::vector<sdk::computing::Instances>{})) {
    held.push_back(i.InstanceId.value_or(""));
  }
  return held;
}

// A read-back of a registration (`held`: every server of `ids` on the listener) or of a
// deregistration (none of them).
ReadBack HoldsServers(const schema::ResourceData& d, const Computing& client,
                      const std::vector<std::string>& ids, bool held) {
  return [&d, &client, ids, held](const Context& back) -> sdk::Result<bool> {
    auto now = HeldInstances(back, d, client);
    if (!now) return std::unexpected(now.error());
    return std::ranges::all_of(ids, [&](const std::string& i) {
      return (std::ranges::find(*now, i) != now->end()) == held;
    });
  };
}

// A change of an attribute that the cloud fills when the configuration leaves it out: a create
// plans it unknown, which reads as empty and asks for nothing.
bool Changed(const schema::ResourceData& d, std::string_view key) {
  const auto [before, after] = d.GetChange(key);
  return d.HasChange(key) && !before.Equals(after);
}

int32_t Int(const schema::ResourceData& d, std::string_view key) {
  return static_cast<int32_t>(d.GetInt(key));
}

// Fills the three members that name the listener: the balancer's name from the ID, the ports.
template <class Record>
Record Addressed(const schema::ResourceData& d) {
  Record in;
  in.LoadBalancerName = getLBID(d);
  in.LoadBalancerPort = Int(d, "load_balancer_port");
  in.InstancePort = Int(d, "instance_port");
  return in;
}

// "v4" for an IPv4 address (also written as an IPv4-mapped IPv6 address), "v6" for another IPv6
// address, nothing for a host name.
std::optional<std::string> IpVersionOf(std::string_view dns_name) {
  const auto ip = schema::ParseIp(dns_name);
  if (!ip) return std::nullopt;
  if (ip->is_v4) return "v4";
  bool mapped = ip->bytes[10] == 0xff && ip->bytes[11] == 0xff;
  for (int i = 0; i < 10; ++i) mapped = mapped && ip->bytes[i] == 0;
  return mapped ? "v4" : "v6";
}

// Both keys of the SSL policy written as empty texts: the update takes the policy off.
bool PolicyTakenOff(const cty::Value& config) {
  const auto empty = [&](const char* key) {
    const cty::Value v = config.GetAttr(key);
    return v.IsKnown() && !v.IsNull() && v.AsString().empty();
  };
  return empty("ssl_policy_id") && empty("ssl_policy_name");
}

// The name's two checks, both reported.
schema::ValidateFunc NameCheck() {
  return schema::All({
      schema::StringLenBetween(1, 15),
      schema::StringMatch("^[0-9a-zA-Z]+$",
                          "Enter the load_balancer_name within 1-15 characters [0-9a-zA-Z]."),
  });
}

std::vector<int64_t> NetworkVolumes() {
  std::vector<int64_t> out = {10, 20, 30, 40};
  for (int64_t v = 100; v <= 2000; v += 100) out.push_back(v);
  return out;
}

// The ID is the name, so a rename changes it: the plan says so instead of promising the old one.
schema::Diagnostics IdFollowsTheName(const Context&, schema::ResourceDiff& diff,
                                     const schema::Meta&) {
  if (diff.Id().empty() || !diff.HasChange("load_balancer_name")) return {};
  if (auto r = diff.SetNewComputed("id"); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics importState(const Context&, schema::ResourceData& d, const Computing&) {
  auto parts = validateLBImportString(d.Id());
  if (!parts) return schema::ErrorDiag(parts.error());
  if (auto r = populateLBFromImport(d, *parts); !r) return schema::ErrorDiag(r.error());
  d.SetId(parts->name);
  return {};
}

// The one error diagnostic of a failed request: `format` with the error's message.
template <class Result>
schema::Diagnostics Failed(const Result& out, std::string_view format) {
  if (!out) {
    return schema::ErrorDiag(fmt::format(fmt::runtime(format), out.error().message()));
  }
  return {};
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"load_balancer_name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name for the load_balancer.",
           .validate_func = NameCheck(),
       }},
      {"accounting_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Accounting type. (1: monthly, 2: pay per use).",
           .default_value = cty::StringVal("2"),
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"dns_name",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "dns_name",
       }},
      {"filter",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of IP address filter for load balancer",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
       }},
      {"filter_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The filter_type of filter (1: Allow, 2: Deny).",
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"healthy_threshold",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The number of checks before the instance is declared healthy.",
           .default_value = cty::NumberIntVal(1),
           .api_int_bits = 32,
       }},
      {"unhealthy_threshold",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The number of checks before the instance is declared unhealthy.",
           .default_value = cty::NumberIntVal(1),
           .validate_func = schema::IntBetween(1, 10),
           .api_int_bits = 32,
       }},
      {"health_check_target",
       {
           .type = ValueType::kString,
           .optional = true,
           .description =
               "The target of the health check. Valid pattern is ${PROTOCOL}:${PORT} or ICMP.",
           .default_value = cty::StringVal("ICMP"),
       }},
      {"health_check_interval",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The interval between health checks.",
           .default_value = cty::NumberIntVal(5),
           .validate_func = schema::IntBetween(5, 300),
           .api_int_bits = 32,
       }},
      {"instances",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of instance names to place in the load balancer pool.",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
           .neighbour = {.type = "skelvane_instance",
                         .attribute = "instance_id",
                         .renamable = true},
       }},
      {"instance_port",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The port on the instance to route to.",
           .validate_func = schema::IntBetween(1, 65535),
           .api_int_bits = 32,
       }},
      {"load_balancer_port",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The port to listen on for the load balancer.",
           .validate_func = schema::IntBetween(1, 65535),
           .api_int_bits = 32,
       }},
      {"balancing_type",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "Balancing type. (1: Round-Robin, 2: Least-Connection).",
           .default_value = cty::NumberIntVal(1),
           .validate_func = schema::IntInSlice({1, 2}),
           .api_int_bits = 32,
       }},
      {"ssl_certificate_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The id of the SSL certificate you have uploaded to SKELVANE.",
       }},
      // Both written as "" take the policy off the listener (the update's unset step); one alone
      // keeps the policy, which names it both ways.
      {"ssl_policy_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The id of the SSL policy.",
           .empty_text_acts = PolicyTakenOff,
       }},
      {"ssl_policy_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The name of the SSL policy.",
           .empty_text_acts = PolicyTakenOff,
           // Another name is another policy, whose ID the read says.
           .neighbour = {.type = "ssl_policy", .attribute = "name", .id = "ssl_policy_id"},
       }},
      {"session_stickiness_policy_enable",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "The flag of session stickiness policy.",
           .default_value = cty::BoolVal(false),
       }},
      {"session_stickiness_policy_expiration_period",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The session stickiness policy expiration period.",
           .validate_func = schema::IntBetween(3, 60),
           .api_int_bits = 32,
       }},
      {"sorry_page_enable",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "The flag of sorry page.",
           .default_value = cty::BoolVal(false),
       }},
      {"sorry_page_status_code",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The HTTP status code for sorry page.",
           .api_int_bits = 32,
       }},
      {"ip_version",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The load balancer ip version(v4 or v6).",
           .default_value = cty::StringVal("v4"),
           .validate_func = schema::StringInSlice({"v4", "v6"}),
           // Read only from a DNS name that is an IP address: after an import of a balancer
           // whose DNS name is a host name, the configured version is recorded.
           .write_only = true,
       }},
      {"network_volume",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The load balancer max network volume.",
           .default_value = cty::NumberIntVal(10),
           .validate_func = schema::IntInSlice(NetworkVolumes()),
           .api_int_bits = 32,
       }},
      {"policy_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "policy type (standard or ats).",
           .default_value = cty::StringVal("standard"),
           .validate_func = schema::StringInSlice({"standard", "ats"}),
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provide a load_balancer resource",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::Importer{.state = WithClient(importState)},
      .customize_diff = IdFollowsTheName,
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .id_attribute = "load_balancer_name",
      .identity_attributes = {"load_balancer_port", "instance_port"},
      .member_attributes = {"instances"},
      .members_differ = MembersWithClient(instancesDiffer),
  };
}

std::string getLBID(const schema::ResourceData& d) {
  const std::string& id = d.Id();
  return id.substr(0, id.find('_'));
}

std::expected<ImportParts, std::string> validateLBImportString(std::string_view id) {
  const auto fail = [id](std::string_view reason) {
    return std::unexpected(fmt::format(
        "unexpected format of import string ({}), expected LBNAME_LBPORT_INSTANCEPORT: {}",
        schema::Quote(id), reason));
  };
  const std::vector<std::string_view> parts = validator::ImportStringParts(id);
  if (parts.size() != 3) return fail("invalid parts");
  if (parts[0].empty()) return fail("elb id must be required");
  const auto lb_port = validator::ParseSignedDecimal(parts[1]);
  if (!lb_port) return fail("invalid lb port");
  const auto instance_port = validator::ParseSignedDecimal(parts[2]);
  if (!instance_port) return fail("invalid instance port");
  return ImportParts{std::string(parts[0]), *lb_port, *instance_port};
}

std::expected<void, std::string> populateLBFromImport(schema::ResourceData& d,
                                                      const ImportParts& parts) {
  if (auto r = d.Set("load_balancer_port", parts.lb_port); !r) return r;
  if (auto r = d.Set("instance_port", parts.instance_port); !r) return r;
  return d.Set("load_balancer_name", parts.name);
}

// The name is the ID, known before the call: a lost answer keeps it, so Terraform taints the
// resource instead of losing the balancer; a refusal (such as a name taken) keeps nothing.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = expandCreateLoadBalancerInput(d);
  const std::string& name = *input.LoadBalancerName;
  if (auto out = client.CreateLoadBalancer(ctx, &input); !out) {
    return CreateErrorDiag(d, name, out.error(), "failed creating load_balancer: {}");
  }
  d.SetId(name);
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  return readListener(ctx, d, client, true);
}

namespace {

// The listener this resource manages among those the balancer holds, when it no longer holds the
// state's port pair: the cloud keys a listener by its balancer and its load-balancer port, so the
// one on the state's load-balancer port is this one with its instance port changed; a balancer
// with one listener holds its own. Its ports are written (the read reports them as drift).
// Found nowhere: nullopt, with the listeners the balancer holds in `held`.
sdk::Result<bool> FollowListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client, bool balancer,
                                 std::vector<std::string>& held) {
  sdk::computing::DescribeLoadBalancersInput whole;
  whole.LoadBalancerNames.emplace().Member.emplace().emplace_back().LoadBalancerName = getLBID(d);
  auto out = ReadStepOnCreate(ctx, d.IsNewResource(),
                              [&] { return client.DescribeLoadBalancers(ctx, &whole); });
  if (!out) return std::unexpected(out.error());
  std::vector<const sdk::computing::Listener*> listeners;
  if (const auto& result = out->DescribeLoadBalancersResult;
      result && result->LoadBalancerDescriptions) {
    for (const auto& lb : *result->LoadBalancerDescriptions) {
      if (lb.LoadBalancerName.value_or("") != getLBID(d) || !lb.ListenerDescriptions) continue;
      for (const auto& entry : *lb.ListenerDescriptions) {
        if (entry.Listener) listeners.push_back(&*entry.Listener);
      }
    }
  }
  const auto same_port = std::ranges::find_if(listeners, [&](const auto* l) {
    return l->LoadBalancerPort.value_or(0) == d.GetInt("load_balancer_port");
  });
  const auto* found = same_port != listeners.end()        ? *same_port
                      : balancer && listeners.size() == 1 ? listeners.front()
                                                          : nullptr;
  if (found == nullptr) {
    for (const auto* l : listeners) {
      held.push_back(fmt::format("{}_{}_{}", getLBID(d), l->LoadBalancerPort.value_or(0),
                                 l->InstancePort.value_or(0)));
    }
    return false;
  }
  if (auto r = d.Set("load_balancer_port", found->LoadBalancerPort.value_or(0)); !r) {
    return std::unexpected(sdk::errors::New(r.error()));
  }
  if (auto r = d.Set("instance_port", found->InstancePort.value_or(0)); !r) {
    return std::unexpected(sdk::errors::New(r.error()));
  }
  return true;
}

}  // namespace

schema::Diagnostics readListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client, bool balancer) {
  // The read that ends a create polls through answers that say nothing about the balancer.
  const auto describe = [&] {
    const auto input = expandDescribeLoadBalancersInput(d);
    return ReadStepOnCreate(ctx, d.IsNewResource(),
                            [&] { return client.DescribeLoadBalancers(ctx, &input); });
  };
  auto out = describe();
  if (!out && HasApiCode(out.error(), kPortNotFound)) {
    // The describe names the listener by the ports the state holds, which the cloud may hold
    // otherwise (a change outside Terraform, an update whose answer was lost): the balancer is
    // looked up by its name, which is what the cloud keys it by.
    std::vector<std::string> held;
    auto followed = FollowListener(ctx, d, client, balancer, held);
    if (!followed) {
      if (HasApiCode(followed.error(), kNotFound[0])) {
        d.SetId("");
        return {};
      }
      return ApiErrorDiag(followed.error(), "failed reading: {}");
    }
    if (*followed) {
      out = describe();
    } else if (balancer && !held.empty()) {
      return schema::ErrorDiag(
          fmt::format("failed reading: load balancer {} holds no listener on load-balancer port "
                      "{} and instance port {}: it holds {}",
                      schema::Quote(getLBID(d)), d.GetInt("load_balancer_port"),
                      d.GetInt("instance_port"), fmt::join(held, ", ")),
          "To manage the listener this resource was created with, remove the resource from the "
          "state (terraform state rm) and import it with that listener's ports (terraform import "
          "<address> NAME_LBPORT_INSTANCEPORT).");
    }
  }
  if (!out) {
    if (std::ranges::any_of(kNotFound,
                            [&](std::string_view code) { return HasApiCode(out.error(), code); })) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out, balancer); !r) return schema::ErrorDiag(r.error());
  return {};
}

// The balancer's own changes in one request, then the listener's settings, then the read.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (!d.IsNewResource() &&
      d.HasChanges("accounting_type", "network_volume", "balancing_type", "instance_port",
                   "load_balancer_port", "load_balancer_name")) {
    const auto input = expandUpdateLoadBalancer(d);
    if (auto out = client.UpdateLoadBalancer(ctx, &input); !out) {
      return RenameErrorDiag(d, out.error(), "failed updating load balancer {}");
    }
    // The cloud holds these now: a later step that fails leaves them recorded, so that the next
    // read asks for the balancer and its listener as they are.
    d.MarkSent({"accounting_type", "network_volume", "balancing_type", "instance_port",
                "load_balancer_port", "load_balancer_name"});
    d.SetId(d.GetString("load_balancer_name"));
  }
  if (auto diags = applyListenerSettings(ctx, d, client); !diags.empty()) return diags;
  return read(ctx, d, client);
}

std::expected<bool, std::string> instancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Computing& client) {
  auto held = HeldInstances(ctx, d, client);
  if (held) return members::Differ(Strings(d.Get("instances")), *held);
  // A listener gone is the refresh's to tell.
  if (std::ranges::any_of(kNotFound,
                          [&](std::string_view code) { return HasApiCode(held.error(), code); })) {
    return false;
  }
  return std::unexpected("failed reading: " + held.error().message());
}

schema::Diagnostics applyListenerSettings(const Context& ctx, schema::ResourceData& d,
                                          const Computing& client) {
  using namespace sdk::computing;

  if (d.HasChanges("session_stickiness_policy_enable",
                   "session_stickiness_policy_expiration_period", "sorry_page_enable",
                   "sorry_page_status_code")) {
    auto in = Addressed<UpdateLoadBalancerOptionInput>(d);
    if (d.HasChanges("session_stickiness_policy_enable",
                     "session_stickiness_policy_expiration_period")) {
      auto& p = in.SessionStickinessPolicyUpdate.emplace();
      p.Enable = d.GetBool("session_stickiness_policy_enable");
      // A period or code left unset is left out (the cloud keeps its own), never sent as 0.
      if (*p.Enable && d.GetOk("session_stickiness_policy_expiration_period").second) {
        p.ExpirationPeriod = Int(d, "session_stickiness_policy_expiration_period");
      }
    }
    if (d.HasChanges("sorry_page_enable", "sorry_page_status_code")) {
      auto& p = in.SorryPageUpdate.emplace();
      p.Enable = d.GetBool("sorry_page_enable");
      if (*p.Enable && d.GetOk("sorry_page_status_code").second) {
        p.StatusCode = Int(d, "sorry_page_status_code");
      }
    }
    if (auto diags =
            Failed(SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                      return StatusOf(client.UpdateLoadBalancerOption(ctx, &in));
                                    })),
                   "failed updating load balancer {}");
        !diags.empty()) {
      return diags;
    }
  }

  // The members are compared with what the listener holds, whether or not the configured names
  // changed (members::Reconcile); a new balancer holds nothing yet.
  if (!d.IsNewResource() || d.HasChange("instances")) {
    std::vector<std::string> held;
    if (!d.IsNewResource()) {
      auto got = HeldInstances(ctx, d, client);
      if (!got) return ApiErrorDiag(got.error(), "failed reading: {}");
      held = std::move(*got);
    }
    const auto calls = members::Reconcile(Strings(d.Get("instances")), held);
    const auto listed = [](const std::vector<std::string>& ids) {
      ListOfRequestInstances list;
      auto& members = list.Member.emplace();
      for (const auto& id : ids) members.emplace_back().InstanceId = id;
      return list;
    };
    if (!calls.register_.empty()) {
      auto in = Addressed<RegisterInstancesWithLoadBalancerInput>(d);
      in.Instances = listed(calls.register_);
      if (auto diags = Failed(
              SendStepOnCreate(
                  ctx, d.IsNewResource(),
                  Step::CheckedBy(
                      [&] { return StatusOf(client.RegisterInstancesWithLoadBalancer(ctx, &in)); },
                      HoldsServers(d, client, calls.register_, true))),
              "failed registering instances with load balancer: {}");
          !diags.empty()) {
        return diags;
      }
    }
    if (!calls.deregister.empty()) {
      auto in = Addressed<DeregisterInstancesFromLoadBalancerInput>(d);
      in.Instances = listed(calls.deregister);
      if (auto diags = Failed(
              SendStepOnCreate(ctx, d.IsNewResource(),
                               Step::CheckedBy(
                                   [&] {
                                     return StatusOf(
                                         client.DeregisterInstancesFromLoadBalancer(ctx, &in));
                                   },
                                   HoldsServers(d, client, calls.deregister, false))),
              "failed deregistering instances with elb: {}");
          !diags.empty()) {
        return diags;
      }
    }
  }

  // The healthy threshold goes out with the rest: the read fills it from the cloud, so a
  // configured value the cloud never heard of would show as a change on every plan.
  if (d.HasChanges("healthy_threshold", "unhealthy_threshold", "health_check_target",
                   "health_check_interval")) {
    auto in = Addressed<ConfigureHealthCheckInput>(d);
    auto& hc = in.HealthCheck.emplace();
    hc.Interval = Int(d, "health_check_interval");
    hc.Target = d.GetString("health_check_target");
    hc.UnhealthyThreshold = Int(d, "unhealthy_threshold");
    hc.HealthyThreshold = Int(d, "healthy_threshold");
    if (auto diags =
            Failed(SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                      return StatusOf(client.ConfigureHealthCheck(ctx, &in));
                                    })),
                   "failed updating load balancer {}");
        !diags.empty()) {
      return diags;
    }
  }

  if (Changed(d, "filter_type") && !d.GetString("filter_type").empty()) {
    auto in = Addressed<SetFilterForLoadBalancerInput>(d);
    in.FilterType = d.GetString("filter_type");
    if (auto diags =
            Failed(SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                      return StatusOf(client.SetFilterForLoadBalancer(ctx, &in));
                                    })),
                   "failed setting load balancer filters {}");
        !diags.empty()) {
      return diags;
    }
  }

  if (d.HasChange("filter")) {
    const auto [added, removed] = SetChange(d, "filter");
    for (const auto& [addresses, add] : {std::pair{added, true}, std::pair{removed, false}}) {
      if (addresses.empty()) continue;
      auto in = Addressed<SetFilterForLoadBalancerInput>(d);
      in.FilterType = d.GetString("filter_type");
      auto& members = in.IPAddresses.emplace().Member.emplace();
      for (const auto& a : addresses) {
        auto& m = members.emplace_back();
        m.IPAddress = a;
        m.AddOnFilter = add;
      }
      if (auto diags =
              Failed(SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                        return StatusOf(client.SetFilterForLoadBalancer(ctx, &in));
                                      })),
                     "failed setting load balancer filters {}");
          !diags.empty()) {
        return diags;
      }
    }
  }

  if (d.HasChange("ssl_certificate_id")) {
    const std::string certificate = d.GetString("ssl_certificate_id");
    schema::Diagnostics diags;
    if (!certificate.empty()) {
      auto in = Addressed<SetLoadBalancerListenerSSLCertificateInput>(d);
      in.SSLCertificateId = certificate;
      diags = Failed(SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                        return StatusOf(
                                            client.SetLoadBalancerListenerSSLCertificate(ctx, &in));
                                      })),
                     "failed setting SSLCertificate with load balancer: {}");
    } else {
      const auto in = Addressed<UnsetLoadBalancerListenerSSLCertificateInput>(d);
      diags =
          Failed(SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                    return StatusOf(
                                        client.UnsetLoadBalancerListenerSSLCertificate(ctx, &in));
                                  })),
                 "failed un setting SSLCertificate with load balancer: {}");
    }
    if (!diags.empty()) return diags;
  }

  const std::string policy_id = d.GetString("ssl_policy_id");
  const std::string policy_name = d.GetString("ssl_policy_name");
  if ((Changed(d, "ssl_policy_name") || Changed(d, "ssl_policy_id")) && policy_id.empty() &&
      policy_name.empty()) {
    const auto in = Addressed<UlmixUnsetLoadBalancerSSLPoliciesOfListenerInput>(d);
    if (auto diags = Failed(
            SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                               return StatusOf(
                                   client.UlmixUnsetLoadBalancerSSLPoliciesOfListener(ctx, &in));
                             })),
            "failed updating load balancer unset {}");
        !diags.empty()) {
      return diags;
    }
  }
  if (Changed(d, "ssl_policy_id") && !policy_id.empty()) {
    auto in = Addressed<UlmixSetLoadBalancerSSLPoliciesOfListenerInput>(d);
    in.SSLPolicyId = policy_id;
    if (auto diags = Failed(SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                               return StatusOf(
                                                   client.UlmixSetLoadBalancerSSLPoliciesOfListener(
                                                       ctx, &in));
                                             })),
                            "failed updating load balancer set ssl_policy_id {}");
        !diags.empty()) {
      return diags;
    }
  }
  if (Changed(d, "ssl_policy_name") && !policy_name.empty()) {
    auto in = Addressed<UlmixSetLoadBalancerSSLPoliciesOfListenerInput>(d);
    in.SSLPolicyName = policy_name;
    if (auto diags = Failed(SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                               return StatusOf(
                                                   client.UlmixSetLoadBalancerSSLPoliciesOfListener(
                                                       ctx, &in));
                                             })),
                            "failed updating load balancer set ssl_policy_name {}");
        !diags.empty()) {
      return diags;
    }
  }
  return {};
}

// The balancer lives while it has a listener: deleting only this resource's own port pair while
// other listeners hold it would leave the name taken, so a replacement's create would fail and
// the balancer drop out of the state. Such a delete is refused before anything changes; the
// listener resources that name the balancer by its `id` are replaced with it, and so deleted
// first.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DescribeLoadBalancersInput whole;
  whole.LoadBalancerNames.emplace().Member.emplace().emplace_back().LoadBalancerName = getLBID(d);
  auto described = client.DescribeLoadBalancers(ctx, &whole);
  if (!described) {
    if (HasApiCode(described.error(), kNotFound[0])) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(described.error(), "failed deleting load_balancer: {}");
  }
  std::vector<std::string> others;
  if (const auto& result = described->DescribeLoadBalancersResult;
      result && result->LoadBalancerDescriptions) {
    for (const auto& lb : *result->LoadBalancerDescriptions) {
      if (lb.LoadBalancerName.value_or("") != getLBID(d)) continue;
      for (const auto& entry :
           lb.ListenerDescriptions.value_or(std::vector<sdk::computing::ListenerDescriptions>{})) {
        if (!entry.Listener) continue;
        const int64_t port = entry.Listener->LoadBalancerPort.value_or(0);
        const int64_t instance_port = entry.Listener->InstancePort.value_or(0);
        if (port != d.GetInt("load_balancer_port") || instance_port != d.GetInt("instance_port")) {
          others.push_back(fmt::format("{}_{}_{}", getLBID(d), port, instance_port));
        }
      }
    }
  }
  if (!others.empty()) {
    return schema::ErrorDiag(fmt::format(
        "failed deleting load_balancer: load balancer {} still has the listeners {}: delete them "
        "first (a skelvane_load_balancer_listener whose load_balancer_name is the balancer's id "
        "is replaced together with the balancer)",
        schema::Quote(getLBID(d)), fmt::join(others, ", ")));
  }
  const auto input = Addressed<sdk::computing::DeleteLoadBalancerInput>(d);
  if (auto out = client.DeleteLoadBalancer(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting load_balancer: {}");
  }
  d.SetId("");
  return {};
}

sdk::computing::CreateLoadBalancerInput expandCreateLoadBalancerInput(
    const schema::ResourceData& d) {
  sdk::computing::CreateLoadBalancerInput in;
  in.LoadBalancerName = d.GetString("load_balancer_name");
  in.AccountingType = d.GetString("accounting_type");
  auto& listener = in.Listeners.emplace().Member.emplace().emplace_back();
  listener.BalancingType = Int(d, "balancing_type");
  listener.InstancePort = Int(d, "instance_port");
  listener.LoadBalancerPort = Int(d, "load_balancer_port");
  in.NetworkVolume = Int(d, "network_volume");
  in.IpVersion = d.GetString("ip_version");
  in.PolicyType = d.GetString("policy_type");
  return in;
}

sdk::computing::DescribeLoadBalancersInput expandDescribeLoadBalancersInput(
    const schema::ResourceData& d) {
  sdk::computing::DescribeLoadBalancersInput in;
  auto& name = in.LoadBalancerNames.emplace().Member.emplace().emplace_back();
  name.LoadBalancerName = getLBID(d);
  name.LoadBalancerPort = Int(d, "load_balancer_port");
  name.InstancePort = Int(d, "instance_port");
  return in;
}

sdk::computing::RequestListenerUpdate expandListenerUpdate(const schema::ResourceData& d) {
  const auto prior = [&](std::string_view key) {
    const cty::Value v = d.GetChange(key).first;
    if (v.IsKnown() && !v.IsNull()) {
      if (auto n = v.AsInt64()) return static_cast<int32_t>(*n);
    }
    return Int(d, key);
  };
  sdk::computing::RequestListenerUpdate update;
  update.LoadBalancerPort = prior("load_balancer_port");
  update.InstancePort = prior("instance_port");
  auto& next = update.RequestListener.emplace();
  if (d.HasChange("balancing_type")) next.BalancingType = Int(d, "balancing_type");
  if (d.HasChange("load_balancer_port")) next.LoadBalancerPort = Int(d, "load_balancer_port");
  if (d.HasChange("instance_port")) next.InstancePort = Int(d, "instance_port");
  return update;
}

// The balancer by its prior name, with the changes of its name, charging, network volume and
// listener.
sdk::computing::UpdateLoadBalancerInput expandUpdateLoadBalancer(const schema::ResourceData& d) {
  sdk::computing::UpdateLoadBalancerInput in;
  in.LoadBalancerName = d.GetString("load_balancer_name");
  if (d.HasChange("load_balancer_name")) {
    const cty::Value prior = d.GetChange("load_balancer_name").first;
    if (prior.IsKnown() && !prior.IsNull()) in.LoadBalancerName = std::string(prior.AsString());
    in.LoadBalancerNameUpdate = d.GetString("load_balancer_name");
  }
  if (d.HasChange("accounting_type")) {
    if (const auto v = validator::ParseSignedDecimal(d.GetString("accounting_type"))) {
      in.AccountingTypeUpdate = static_cast<int32_t>(*v);
    }
  }
  if (d.HasChange("network_volume")) in.NetworkVolumeUpdate = Int(d, "network_volume");
  if (d.HasChanges("balancing_type", "load_balancer_port", "instance_port")) {
    in.ListenerUpdate = expandListenerUpdate(d);
  }
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeLoadBalancersOutput* out,
                                         bool balancer) {
  if (out == nullptr) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the
  // balancer.
  const auto& result = out->DescribeLoadBalancersResult;
  if (!result || !result->LoadBalancerDescriptions) {
    return std::unexpected("failed reading: the answer holds no LoadBalancerDescriptions element");
  }
  if (result->LoadBalancerDescriptions->empty()) {
    d.SetId("");
    return {};
  }
  const auto& lb = result->LoadBalancerDescriptions->front();
  const std::string name = lb.LoadBalancerName.value_or("");
  if (name != d.GetString("load_balancer_name")) {
    return std::unexpected("unable to find load balancer within: " + schema::Quote(name));
  }
  if (!lb.ListenerDescriptions || lb.ListenerDescriptions->empty() ||
      !lb.ListenerDescriptions->front().Listener) {
    return std::unexpected("failed reading: the description of load balancer " +
                           schema::Quote(name) + " holds no listener");
  }
  const auto& listener = *lb.ListenerDescriptions->front().Listener;

  std::vector<std::string> instances;
  for (const auto& i : lb.Instances.value_or(std::vector<sdk::computing::Instances>{})) {
    instances.push_back(i.InstanceId.value_or(""));
  }
  std::vector<std::string> filter;
  std::string filter_type;
  if (lb.Filter) {
    for (const auto& a :
         lb.Filter->IPAddresses.value_or(std::vector<sdk::computing::IPAddresses>{})) {
      if (a.IPAddress.value_or("") != kAnyAddress) filter.push_back(a.IPAddress.value_or(""));
    }
    filter_type = lb.Filter->FilterType.value_or("");
  }
  const sdk::computing::HealthCheckOfDescribeLoadBalancers hc =
      lb.HealthCheck.value_or(sdk::computing::HealthCheckOfDescribeLoadBalancers{});

  if (auto r = d.Set("load_balancer_name", name); !r) return r;
  if (auto r = d.Set("instances", instances); !r) return r;
  if (auto r = d.Set("filter", filter); !r) return r;
  if (auto r = d.Set("filter_type", filter_type); !r) return r;
  if (auto r = d.Set("healthy_threshold", hc.HealthyThreshold.value_or(0)); !r) return r;
  if (auto r = d.Set("unhealthy_threshold", hc.UnhealthyThreshold.value_or(0)); !r) return r;
  if (auto r = d.Set("health_check_target", hc.Target.value_or("")); !r) return r;
  if (auto r = d.Set("health_check_interval", hc.Interval.value_or(0)); !r) return r;
  if (balancer) {
    if (auto r = d.Set("accounting_type", lb.NextMonthAccountingType.value_or("")); !r) return r;
    if (auto r = d.Set("dns_name", lb.DNSName.value_or("")); !r) return r;
  }
  if (const auto v = IpVersionOf(lb.DNSName.value_or(""))) {
    if (auto r = d.Set("ip_version", *v); !r) return r;
  }
  if (auto r = d.Set("instance_port", listener.InstancePort.value_or(0)); !r) return r;
  if (auto r = d.Set("load_balancer_port", listener.LoadBalancerPort.value_or(0)); !r) return r;
  if (auto r = d.Set("balancing_type", listener.BalancingType.value_or(0)); !r) return r;
  if (auto r = d.Set("ssl_certificate_id", listener.SSLCertificateId.value_or("")); !r) return r;
  if (balancer) {
    if (auto r = d.Set("network_volume", lb.NetworkVolume.value_or(0)); !r) return r;
  }
  if (auto r = d.Set("policy_type", lb.PolicyType.value_or("")); !r) return r;
  if (listener.SSLPolicy) {
    if (auto r = d.Set("ssl_policy_id", listener.SSLPolicy->SSLPolicyId.value_or("")); !r) {
      return r;
    }
    if (auto r = d.Set("ssl_policy_name", listener.SSLPolicy->SSLPolicyName.value_or("")); !r) {
      return r;
    }
  }
  // A switched-off feature has no period or status code of its own (the cloud sends none, or
  // its fixed placeholder): those keep their values, so an unset one stays unset.
  if (lb.Option && lb.Option->SessionStickinessPolicy) {
    const auto& p = *lb.Option->SessionStickinessPolicy;
    const bool on = p.Enabled.value_or(false);
    if (auto r = d.Set("session_stickiness_policy_enable", on); !r) return r;
    if (on) {
      if (auto r =
              d.Set("session_stickiness_policy_expiration_period", p.ExpirationPeriod.value_or(0));
          !r) {
        return r;
      }
    }
  }
  if (lb.Option && lb.Option->SorryPage) {
    const auto& p = *lb.Option->SorryPage;
    const bool on = p.Enabled.value_or(false);
    if (auto r = d.Set("sorry_page_enable", on); !r) return r;
    if (on) {
      if (auto r = d.Set("sorry_page_status_code", p.StatusCode.value_or(0)); !r) return r;
    }
  }
  return {};
}

}  // namespace skelvane::provider::loadbalancer
