#include "provider/skelvane/resources/computing/loadbalancerlistener/loadbalancerlistener.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/listeners/load_balancer.h"
#include "provider/skelvane/client/neighbours.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_loadbalancers.h"
#include "sdk/service/computing/types/loadbalancers.h"

namespace skelvane::provider::loadbalancerlistener {
namespace {

using schema::ValueType;

int32_t Int(const schema::ResourceData& d, std::string_view key) {
  return static_cast<int32_t>(d.GetInt(key));
}

std::string ListenerId(const schema::ResourceData& d) {
  return listeners::lb::importId(d.GetString("load_balancer_name"), d.GetInt("load_balancer_port"),
                                 d.GetInt("instance_port"));
}

// The SSL policy is named two ways (PolicyNamedTwoWays); and a configured policy type must be the
// balancer's, which the state holds once the listener was read (before that, the balancer is asked
// when it exists already).
schema::Diagnostics CustomizeDiff(const Context& ctx, schema::ResourceDiff& diff,
                                  const schema::Meta& meta) {
  if (auto diags = listeners::lb::PolicyNamedTwoWays(ctx, diff, meta); diags.HasError()) {
    return diags;
  }
  const auto [prior, planned] = diff.GetChange("policy_type");
  if (!planned.IsKnown() || planned.IsNull() || planned.AsString().empty()) return {};
  const std::string configured(planned.AsString());
  const cty::Value name = diff.Get("load_balancer_name");
  if (!name.IsKnown() || name.IsNull()) return {};
  std::optional<std::string> balancers;
  if (!diff.Id().empty()) {
    if (prior.IsKnown() && !prior.IsNull() && !prior.AsString().empty()) {
      balancers = std::string(prior.AsString());
    }
  } else if (const Client* set = schema::MetaAs<Client>(meta); set && set->Computing) {
    balancers = balancerPolicyType(ctx, *set->Computing, std::string(name.AsString()));
  }
  if (balancers && *balancers != configured) {
    return schema::ErrorDiag(
        policyTypeMismatch(std::string(name.AsString()), configured, *balancers));
  }
  return {};
}

schema::Diagnostics importState(const Context&, schema::ResourceData& d, const Computing&) {
  auto parts = listeners::lb::validateLBImportString(d.Id());
  if (!parts) return schema::ErrorDiag(parts.error());
  if (auto r = listeners::lb::populateLBFromImport(d, *parts); !r) {
    return schema::ErrorDiag(r.error());
  }
  return {};
}

}  // namespace

schema::SchemaMap newSchema() {
  schema::SchemaMap s = listeners::lb::listenerSchema();
  s["load_balancer_name"].force_new = true;
  // The listener is the balancer's: a renamed balancer holds it under its new name.
  s["load_balancer_name"].neighbour = neighbours::kLoadBalancer.Holding();
  s["ip_version"] = {
      .type = ValueType::kString,
      .computed = true,
      .description = "The load balancer ip version(v4 or v6).",
  };
  // Taken from the balancer: left out, it reads the balancer's; configured, it must match.
  s["policy_type"] = {
      .type = ValueType::kString,
      .optional = true,
      .computed = true,
      .force_new = true,
      .description = "policy type (standard or ats).",
      .validate_func = schema::StringInSlice({"standard", "ats"}),
  };
  return s;
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provide a load_balancer_listener resource",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::Importer{.state = WithClient(importState)},
      .customize_diff = CustomizeDiff,
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      // The read asks for the listener by its ports, which an update changes in place.
      .identity_attributes = {"load_balancer_port", "instance_port"},
      // The ID holds them too.
      .id_parts = {{"load_balancer_port"}, {"instance_port"}},
      .member_attributes = {"instances"},
      .members_differ = MembersWithClient(listeners::lb::instancesDiffer),
  };
}

std::optional<std::string> balancerPolicyType(const Context& ctx, const Computing& client,
                                              const std::string& name) {
  sdk::computing::DescribeLoadBalancersInput in;
  in.LoadBalancerNames.emplace().Member.emplace().emplace_back().LoadBalancerName = name;
  auto out = client.DescribeLoadBalancers(ctx, &in);
  if (!out || !out->DescribeLoadBalancersResult ||
      !out->DescribeLoadBalancersResult->LoadBalancerDescriptions) {
    return std::nullopt;
  }
  for (const auto& lb : *out->DescribeLoadBalancersResult->LoadBalancerDescriptions) {
    if (lb.LoadBalancerName == name && lb.PolicyType && !lb.PolicyType->empty()) {
      return *lb.PolicyType;
    }
  }
  return std::nullopt;
}

std::string policyTypeMismatch(const std::string& name, const std::string& configured,
                               const std::string& balancers) {
  return fmt::format(
      "policy_type {} differs from the policy type {} of load balancer {}: a listener takes the "
      "policy type of its load balancer (leave policy_type out, or set it to {})",
      schema::Quote(configured), schema::Quote(balancers), schema::Quote(name),
      schema::Quote(balancers));
}

// The port pair is registered first; the settings follow through update, which reads back. A
// configured policy type is checked against the balancer before anything is registered.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const std::string name = d.GetString("load_balancer_name");
  if (const std::string wanted = d.GetString("policy_type"); !wanted.empty()) {
    if (const auto has = balancerPolicyType(ctx, client, name); has && *has != wanted) {
      return schema::ErrorDiag(policyTypeMismatch(name, wanted, *has));
    }
  }
  const auto input = expandRegisterPortWithLoadBalancerInput(d);
  if (auto out = client.RegisterPortWithLoadBalancer(ctx, &input); !out) {
    return CreateErrorDiag(d, ListenerId(d), out.error(), "failed creating load_balancer: {}");
  }
  d.SetId(ListenerId(d));
  return update(ctx, d, client);
}

// The ID follows the ports the listener is found by (after an update whose answer was lost, the
// ones it planned).
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  auto diags = listeners::lb::readListener(ctx, d, client);
  if (!diags.HasError() && !d.Id().empty()) d.SetId(ListenerId(d));
  return diags;
}

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (!d.IsNewResource() && d.HasChanges("balancing_type", "instance_port", "load_balancer_port")) {
    const auto input = expandUpdateLoadBalancer(d);
    if (auto out = client.UpdateLoadBalancer(ctx, &input); !out) {
      return RenameErrorDiag(d, out.error(), "failed updating load balancer {}");
    }
    // Recorded should a later step fail: the ID and the next read follow the listener.
    d.MarkSent({"balancing_type", "instance_port", "load_balancer_port"});
    d.SetId(ListenerId(d));
  }
  if (auto diags = listeners::lb::applyListenerSettings(ctx, d, client); !diags.empty()) {
    return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DeleteLoadBalancerInput in;
  in.LoadBalancerName = listeners::lb::getLBID(d);
  in.LoadBalancerPort = Int(d, "load_balancer_port");
  in.InstancePort = Int(d, "instance_port");
  if (auto out = client.DeleteLoadBalancer(ctx, &in); !out) {
    // A balancer that went took the listener along; one deleted outside is gone too.
    if (auto gone = listeners::lb::goneAfterRefusal(ctx, d, client); gone && *gone) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed deleting load_balancer: {}");
  }
  d.SetId("");
  return {};
}

sdk::computing::RegisterPortWithLoadBalancerInput expandRegisterPortWithLoadBalancerInput(
    const schema::ResourceData& d) {
  sdk::computing::RegisterPortWithLoadBalancerInput in;
  in.LoadBalancerName = d.GetString("load_balancer_name");
  auto& listener = in.Listeners.emplace().Member.emplace().emplace_back();
  listener.BalancingType = Int(d, "balancing_type");
  listener.InstancePort = Int(d, "instance_port");
  listener.LoadBalancerPort = Int(d, "load_balancer_port");
  return in;
}

sdk::computing::UpdateLoadBalancerInput expandUpdateLoadBalancer(const schema::ResourceData& d) {
  sdk::computing::UpdateLoadBalancerInput in;
  in.LoadBalancerName = d.GetString("load_balancer_name");
  in.ListenerUpdate = listeners::lb::expandListenerUpdate(d);
  return in;
}

}  // namespace skelvane::provider::loadbalancerlistener
