/*
 * Manages a load balancer together with the listener it is created with, through callbacks that
 * New ties to the schema. create sends the balancer and one listener, sets the ID and continues in
 * update, which applies the listener's settings and ends in read, so a successful create or update
 * finishes by storing what the cloud reports. The expand functions turn resource data into
 * requests, and the listener half of schema, settings and read-back comes from the shared
 * listeners::lb functions. The ID has to follow the balancer's current name, and del empties it
 * once the balancer is gone.
 */
#include "provider/skelvane/resources/computing/loadbalancer/loadbalancer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/listeners/load_balancer.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_loadbalancers.h"
#include "sdk/service/computing/types/loadbalancers.h"

namespace skelvane::provider::loadbalancer {
namespace {

using listeners::lb::getLBID;
using schema::ValueType;

// Narrows without a range check, so the value under the key must fit 32 bits; the largest
// network_volume the schema accepts is 2000.
int32_t Int(const schema::ResourceData& d, std::string_view key) {
  return static_cast<int32_t>(d.GetInt(key));
}

std::vector<int64_t> NetworkVolumes() {
  std::vector<int64_t> out = {10, 20, 30, 40};
  // The upper bound is included: 100, 200 and so on up to 2000, which with the four small sizes
  // makes 24 accepted values. 50 or 150 is refused.
  for (int64_t v = 100; v <= 2000; v += 100) out.push_back(v);
  return out;
}

schema::Diagnostics importState(const Context&, schema::ResourceData& d, const Computing&) {
  auto parts = listeners::lb::validateLBImportString(d.Id());
  if (!parts) return schema::ErrorDiag(parts.error());
  if (auto r = listeners::lb::populateLBFromImport(d, *parts); !r)
    return schema::ErrorDiag(r.error());
  // The ID arrives as the import string and is cut down to the name here, after the parsed parts
  // have been put into the resource data; from then on it has the same form as the ID create sets.
  d.SetId(parts->name);
  return {};
}

// The balancer's own attributes, beside its listener's.
std::expected<void, std::string> BalancerAttributes(
    schema::ResourceData& d, const sdk::computing::LoadBalancerDescriptions& lb) {
  // A value missing from the answer is stored as an empty string or 0, which replaces what the
  // state held. The first Set that fails ends the function, so the attributes after it stay as
  // they were.
  if (auto r = d.Set("accounting_type", lb.NextMonthAccountingType.value_or("")); !r) return r;
  if (auto r = d.Set("dns_name", lb.DNSName.value_or("")); !r) return r;
  return d.Set("network_volume", lb.NetworkVolume.value_or(0));
}

}  // namespace

schema::SchemaMap newSchema() {
  schema::SchemaMap s = listeners::lb::listenerSchema();
  s.merge(schema::SchemaMap{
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
  });
  return s;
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
      .customize_diff = listeners::lb::PolicyNamedTwoWays,
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .id_attribute = "load_balancer_name",
      .identity_attributes = {"load_balancer_port", "instance_port"},
      .member_attributes = {"instances"},
      .members_differ = MembersWithClient(listeners::lb::instancesDiffer),
  };
}

// The name is the ID, known before the call: a lost answer keeps it, so Terraform taints the
// resource instead of losing the balancer; a refusal (such as a name taken) keeps nothing.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // Must outlive the call and the error path, since name refers into it.
  const auto input = expandCreateLoadBalancerInput(d);
  const std::string& name = *input.LoadBalancerName;
  if (auto out = client.CreateLoadBalancer(ctx, &input); !out) {
    return CreateErrorDiag(d, name, out.error(), "failed creating load_balancer: {}");
  }
  // Set before the settings are applied: if update fails, the resource data already names the
  // balancer that now exists.
  d.SetId(name);
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // BalancerAttributes is handed along so that the shared listener read also fills in the
  // balancer's own attributes.
  return listeners::lb::readListener(ctx, d, client, BalancerAttributes);
}

// The balancer's own changes in one request, then the listener's settings, then the read.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // A new resource skips this block because the create request already carried these values.
  // ip_version and policy_type are not listed, as a change of either forces a replacement.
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
    // Without a rename this sets the same name again. After a rename from web001 to web002 the ID
    // becomes web002 before the settings step, so a failure there does not leave the old name
    // behind.
    d.SetId(d.GetString("load_balancer_name"));
  }
  if (auto diags = listeners::lb::applyListenerSettings(ctx, d, client); !diags.empty())
    return diags;
  return read(ctx, d, client);
}

// The balancer lives while it has a listener: deleting only this resource's own port pair while
// other listeners hold it would leave the name taken, so a replacement's create would fail and
// the balancer drop out of the state. Such a delete is refused before anything changes; the
// listener resources that name the balancer by its `id` are replaced with it, and so deleted
// first.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DescribeLoadBalancersInput whole;
  // Each optional layer has to be filled before the one inside it can be reached; the result is a
  // name list with a single entry.
  whole.LoadBalancerNames.emplace().Member.emplace().emplace_back().LoadBalancerName = getLBID(d);
  auto described = client.DescribeLoadBalancers(ctx, &whole);
  if (!described) {
    if (listeners::lb::gone(described.error())) {
      d.SetId("");
      return {};
    }
    // Without the list of listeners the check below cannot be made, so any other failure ends the
    // delete and keeps the ID.
    return ApiErrorDiag(described.error(), "failed deleting load_balancer: {}");
  }
  std::vector<std::string> others;
  if (const auto& result = described->DescribeLoadBalancersResult;
      result && result->LoadBalancerDescriptions) {
    for (const auto& lb : *result->LoadBalancerDescriptions) {
      // Only the balancer with exactly this name counts, whatever else the answer holds.
      if (lb.LoadBalancerName.value_or("") != getLBID(d)) continue;
      for (const auto& entry :
           lb.ListenerDescriptions.value_or(std::vector<sdk::computing::ListenerDescriptions>{})) {
        if (!entry.Listener) continue;
        const int64_t port = entry.Listener->LoadBalancerPort.value_or(0);
        const int64_t instance_port = entry.Listener->InstancePort.value_or(0);
        // A listener is this resource's own only if both ports match. With 80 and 8080 configured,
        // an entry of 80 and 8081 is collected as another listener. A port missing from the answer
        // is compared as 0.
        if (port != d.GetInt("load_balancer_port") || instance_port != d.GetInt("instance_port")) {
          others.push_back(listeners::lb::importId(getLBID(d), port, instance_port));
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
  // The request names the port pair as well as the balancer. An answer without descriptions leaves
  // the list above empty, so the delete is still sent then.
  sdk::computing::DeleteLoadBalancerInput input;
  input.LoadBalancerName = getLBID(d);
  input.LoadBalancerPort = Int(d, "load_balancer_port");
  input.InstancePort = Int(d, "instance_port");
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
  // Exactly one listener goes into the request; its remaining settings follow through update once
  // the balancer exists.
  auto& listener = in.Listeners.emplace().Member.emplace().emplace_back();
  listener.BalancingType = Int(d, "balancing_type");
  listener.InstancePort = Int(d, "instance_port");
  listener.LoadBalancerPort = Int(d, "load_balancer_port");
  in.NetworkVolume = Int(d, "network_volume");
  in.IpVersion = d.GetString("ip_version");
  in.PolicyType = d.GetString("policy_type");
  return in;
}

sdk::computing::UpdateLoadBalancerInput expandUpdateLoadBalancer(const schema::ResourceData& d) {
  sdk::computing::UpdateLoadBalancerInput in;
  in.LoadBalancerName = d.GetString("load_balancer_name");
  if (d.HasChange("load_balancer_name")) {
    const cty::Value prior = d.GetChange("load_balancer_name").first;
    // The request must address the balancer by the name the cloud still knows. Renaming web001 to
    // web002 sends web001 as LoadBalancerName and web002 as LoadBalancerNameUpdate. An unknown or
    // null prior value leaves the planned name in place.
    if (prior.IsKnown() && !prior.IsNull()) in.LoadBalancerName = std::string(prior.AsString());
    in.LoadBalancerNameUpdate = d.GetString("load_balancer_name");
  }
  if (d.HasChange("accounting_type")) {
    // The schema keeps this as text and create sends it so, but the update field is an integer:
    // "1" is sent as 1. Text that does not parse leaves the field unset.
    if (const auto v = validator::ParseSignedDecimal(d.GetString("accounting_type"))) {
      in.AccountingTypeUpdate = static_cast<int32_t>(*v);
    }
  }
  if (d.HasChange("network_volume")) in.NetworkVolumeUpdate = Int(d, "network_volume");
  // One changed value is enough to send the listener part; when only the name, accounting type or
  // volume changes, it is left out of the request.
  if (d.HasChanges("balancing_type", "load_balancer_port", "instance_port")) {
    in.ListenerUpdate = listeners::lb::expandListenerUpdate(d);
  }
  return in;
}

}  // namespace skelvane::provider::loadbalancer
